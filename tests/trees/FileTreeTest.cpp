#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trees/FileTree.h"

using namespace kestrel;

namespace {

TDetail dir(const std::string& name) {
    TDetail d;
    d.kind = kindDirectory;
    d.name = name;
    return d;
}

std::vector<std::string> treeOrder(const FileTree& t) {
    std::vector<std::string> out;
    for (TreeNode* n = t.first(); n; n = t.next(n)) out.push_back(n->text());
    return out;
}

std::vector<std::string> reverseOrder(const FileTree& t) {
    std::vector<std::string> out;
    for (TreeNode* n = t.last(); n; n = t.prev(n)) out.insert(out.begin(), n->text());
    return out;
}

}  // namespace

TEST(FileTree, FreshRecordDefaults) {
    const TDetail d;
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(d.name, "unknown");
    EXPECT_EQ(d.size, 0);
    EXPECT_EQ(d.compareState, -1);
    EXPECT_EQ(d.relativePath(), "/unknown");
}

TEST(FileTree, TreeOrderForwardAndBackwardAgreeAfterEdits) {
    FileTree t(FileTree::remoteTag);
    TreeNode* www = t.addChild(nullptr, dir("www"), "www", stateDirectory);
    TreeNode* img = t.addChild(www, dir("img"), "img", stateDirectory);
    t.addChild(img, TDetail{}, "a.gif", stateFile);
    t.addChild(www, TDetail{}, "index.htm", stateFile);
    t.addChild(nullptr, TDetail{}, "top.txt", stateFile);
    TreeNode* b = t.insertBefore(img, dir("b"), "b", stateDirectory);
    t.addFirstChild(nullptr, TDetail{}, "first", stateFile);
    const std::vector<std::string> expected = {"first", "www",       "b",      "img",
                                               "a.gif", "index.htm", "top.txt"};
    EXPECT_EQ(treeOrder(t), expected);
    EXPECT_EQ(reverseOrder(t), expected);
    EXPECT_EQ(t.count(), 7u);

    t.moveBefore(b, nullptr);  // to the end of its level
    EXPECT_EQ(treeOrder(t), (std::vector<std::string>{"first", "www", "img", "a.gif", "index.htm",
                                                      "b", "top.txt"}));
    t.remove(img);  // with its child
    EXPECT_EQ(t.count(), 5u);
    EXPECT_EQ(reverseOrder(t),
              (std::vector<std::string>{"first", "www", "index.htm", "b", "top.txt"}));
    EXPECT_EQ(b->index(), 1);
    EXPECT_EQ(b->prevSibling()->text(), "index.htm");
}

TEST(FileTree, ViewSeesOneResetForABatchAndSingleChangesOtherwise) {
    FileTree t(FileTree::localTag);
    int inserts = 0, resets = 0, changes = 0;
    t.observer.inserted = [&](TreeNode*, int) { ++inserts; };
    t.observer.reset = [&] { ++resets; };
    t.observer.changed = [&](TreeNode*) { ++changes; };
    t.beginUpdate();
    for (int i = 0; i < 50; ++i) t.addChild(nullptr, TDetail{}, std::to_string(i), stateFile);
    t.setStateIndex(t.first(), stateNewFile);
    t.endUpdate();
    EXPECT_EQ(inserts, 0);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(changes, 0);
    t.setStateIndex(t.first(), stateCurrent);
    t.addChild(nullptr, TDetail{}, "x", stateFile);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(inserts, 1);
}

TEST(FileTree, VeryDeepTreeClearsWithoutRecursion) {
    FileTree t(FileTree::localTag);
    TreeNode* n = nullptr;
    for (int i = 0; i < 100000; ++i) n = t.addChild(n, dir("d"), "d", stateDirectory);
    t.setSelected(n);
    EXPECT_EQ(t.count(), 100000u);
    t.clear();
    EXPECT_EQ(t.count(), 0u);
    EXPECT_EQ(t.first(), nullptr);
    EXPECT_EQ(t.selected(), nullptr);
    n = nullptr;
    for (int i = 0; i < 100000; ++i) n = t.addChild(n, dir("d"), "d", stateDirectory);
}  // the destructor frees the second deep tree

TEST(FileTree, MakeVisibleAndCollapseAll) {
    FileTree t(FileTree::localTag);
    TreeNode* a = t.addChild(nullptr, dir("a"), "a", stateDirectory);
    TreeNode* b = t.addChild(a, dir("b"), "b", stateDirectory);
    TreeNode* c = t.addChild(b, TDetail{}, "c", stateFile);
    t.makeVisible(c);
    EXPECT_TRUE(a->expanded());
    EXPECT_TRUE(b->expanded());
    t.collapseAll(a);
    EXPECT_FALSE(a->expanded());
    EXPECT_FALSE(b->expanded());
}
