// The sequencer's own rules that need no server: phase texts, paths, the temporary download
// name and scrolling a node half-way into view.
#include "transfer/TransferSequencer.h"

#include <gtest/gtest.h>

using namespace kestrel;

TEST(TransferTexts, PhaseProgress) {
    struct Case {
        const char* phase;
        int total, remaining;
        const char* text;
    } const cases[] = {
        {"Uploading - ", 5, 3, "Uploading - 40% complete  [5 total, 3 remain]"},
        {"Deleting - ", 3, 1, "Deleting - 66% complete  [3 total, 1 remain]"},  // truncated
        {"Creating - ", 1, 0, "Creating - 100% complete  [1 total, 0 remain]"},
        {"Downloading - ", 0, 0, ""},  // no total: no text
    };
    for (const Case& c : cases)
        EXPECT_EQ(phaseProgressText(c.phase, c.total, c.remaining), c.text) << c.text;
}

TEST(TransferPaths, RemoteLocalAndTemporary) {
    EXPECT_EQ(fullRemotePath("/", "/index.html"), "/index.html");  // never "//"
    EXPECT_EQ(fullRemotePath("/www", "/a/b.txt"), "/www/a/b.txt");
    EXPECT_EQ(fullRemotePath("/www/", "/a/b.txt"), "/www/a/b.txt");
    EXPECT_EQ(joinLocalPath("/home/me/site", "/a/b.txt"), "/home/me/site/a/b.txt");
    EXPECT_EQ(joinLocalPath("/home/me/site/", "/a/b.txt"), "/home/me/site/a/b.txt");
    EXPECT_EQ(joinLocalPath("/", "/a.txt"), "/a.txt");
    // The temporary file lies beside its target, so the rename never crosses file systems.
    EXPECT_EQ(downloadTempPath("/d/sub/page.html"), "/d/sub/.page.html.kestrel-part");
    const std::string longName(250, 'n');
    const std::string temp = downloadTempPath("/d/" + longName);
    EXPECT_EQ(temp.rfind("/d/.", 0), 0u);
    EXPECT_LE(temp.size() - 3, 255u);
}

namespace {

// a, a/1 .. a/3, b, c .. j at the top level; a expanded or not.
struct Tree {
    FileTree tree{FileTree::remoteTag};
    std::vector<TreeNode*> top;
    std::vector<TreeNode*> inA;
    explicit Tree(bool expandA) {
        for (char c = 'a'; c <= 'j'; ++c) {
            TDetail d;
            d.kind = c == 'a' ? kindDirectory : kindFile;
            d.name = std::string(1, c);
            top.push_back(tree.addChild(nullptr, d, d.name, stateFile));
        }
        for (int i = 1; i <= 3; ++i) {
            TDetail d;
            d.kind = kindFile;
            d.name = std::to_string(i);
            inA.push_back(tree.addChild(top[0], d, d.name, stateFile));
        }
        tree.setExpanded(top[0], expandA);
    }
};

}  // namespace

TEST(ScrollNodeIntoView, PutsTheNodeHalfWayDownTheView) {
    struct Case {
        bool expandA;
        int height;       // pixels; 16 per row
        char node;        // top-level node scrolled to
        std::string top;  // expected top item's text
    } const cases[] = {
        {false, 160, 'h', "c"},  // 10 rows: 5 rows before h
        {true, 160, 'e', "2"},   // the rows of the expanded directory count
        {false, 160, 'c', "a"},  // fewer rows before it: the first node
        {false, 0, 'f', "f"},    // no height known: the node itself
        {false, 40, 'f', "e"},   // 2 rows: 1 before
    };
    for (const Case& c : cases) {
        Tree t(c.expandA);
        t.tree.setViewHeight(c.height);
        scrollNodeIntoView(t.top[static_cast<std::size_t>(c.node - 'a')], t.tree);
        ASSERT_NE(t.tree.topItem(), nullptr);
        EXPECT_EQ(t.tree.topItem()->text(), c.top) << c.node << " height " << c.height;
    }
}

TEST(ScrollNodeIntoView, RemovedTopItemIsForgotten) {
    Tree t(true);
    t.tree.setViewHeight(32);
    scrollNodeIntoView(t.inA[1], t.tree);
    ASSERT_EQ(t.tree.topItem(), t.inA[0]);
    t.tree.remove(t.top[0]);  // with its children
    EXPECT_EQ(t.tree.topItem(), nullptr);
}
