/*
 * Exercises FileTree both as a walkable tree and as a model that notifies views. The helpers build
 * directory records and read the walk forward with first/next and backward with last/prev, so both
 * link directions are checked after inserts, moves and removals. RecordingObserver turns each
 * notification into a line of text, so a test can compare the exact sequence a view receives. That
 * includes how inserts made between beginUpdate and endUpdate are held back and later reported as
 * one range per parent. The other tests cover record defaults, clearing very deep trees, and
 * expanding or collapsing a chain of directories.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trees/FileTree.h"

using namespace kestrel;

namespace {

// Only kind and name are set; every other field keeps the TDetail default.
TDetail dir(const std::string& name) {
    TDetail d;
    d.kind = kindDirectory;
    d.name = name;
    return d;
}

// next walks depth-first, each parent before its children and those children before the parent's
// next sibling, as the expected vectors below show.
std::vector<std::string> treeOrder(const FileTree& t) {
    std::vector<std::string> out;
    for (TreeNode* n = t.first(); n; n = t.next(n)) out.push_back(n->text());
    return out;
}

// Inserting at the front makes the backward walk read in forward order, so equality with treeOrder
// proves that prev exactly mirrors next.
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
    // Under the default record this yields "/" followed by the default name, so even an unfilled
    // record has a well-formed relative path.
    EXPECT_EQ(d.relativePath(), "/unknown");
}

TEST(FileTree, TreeOrderForwardAndBackwardAgreeAfterEdits) {
    FileTree t(FileTree::remoteTag);
    TreeNode* www = t.addChild(nullptr, dir("www"), "www", stateDirectory);
    TreeNode* img = t.addChild(www, dir("img"), "img", stateDirectory);
    t.addChild(img, TDetail{}, "a.gif", stateFile);
    t.addChild(www, TDetail{}, "index.htm", stateFile);
    t.addChild(nullptr, TDetail{}, "top.txt", stateFile);
    // insertBefore places b under img's parent www, directly in front of img, not at the top
    // level.
    TreeNode* b = t.insertBefore(img, dir("b"), "b", stateDirectory);
    t.addFirstChild(nullptr, TDetail{}, "first", stateFile);
    const std::vector<std::string> expected = {"first", "www",       "b",      "img",
                                               "a.gif", "index.htm", "top.txt"};
    EXPECT_EQ(treeOrder(t), expected);
    EXPECT_EQ(reverseOrder(t), expected);
    // count covers nodes at every depth: 4 top-level and nested entries plus b, first and top.txt
    // give 7.
    EXPECT_EQ(t.count(), 7u);

    // A null target moves b to the end of its own parent's children, so it lands after index.htm
    // inside www rather than at the top level.
    t.moveBefore(b, nullptr);  // to the end of its level
    EXPECT_EQ(treeOrder(t), (std::vector<std::string>{"first", "www", "img", "a.gif", "index.htm",
                                                      "b", "top.txt"}));
    // img's child a.gif goes with it, so 7 - 2 leaves 5 nodes.
    t.remove(img);  // with its child
    EXPECT_EQ(t.count(), 5u);
    EXPECT_EQ(reverseOrder(t),
              (std::vector<std::string>{"first", "www", "index.htm", "b", "top.txt"}));
    // index is 0-based within the parent: www now holds index.htm at 0 and b at 1.
    EXPECT_EQ(b->index(), 1);
    EXPECT_EQ(b->prevSibling()->text(), "index.htm");
}

// Writes down what a view hears, and checks on every "about to insert" that the rows are
// still absent as far as a view can tell (held-back rows do not count).
struct RecordingObserver : TreeObserver {
    // The observer registers itself on construction and unregisters in its destructor, so the tree
    // stops calling it once the test's scope ends.
    explicit RecordingObserver(FileTree& t) : tree(t) { tree.addObserver(this); }
    ~RecordingObserver() override { tree.removeObserver(this); }
    static std::string name(const TreeNode* n) { return n ? n->text() : "top"; }
    // Rows a view can already know about are the children minus those still held back; for
    // example, 41 children with 41 pending gives 0.
    int shownRows(const TreeNode* parent) const {
        return tree.childCount(parent) - tree.pendingInsertsUnder(parent).count;
    }
    void rowsAboutToBeInserted(TreeNode* parent, int first, int last) override {
        // The count is taken just before the rows arrive, so rowsInserted can check the growth
        // against it.
        shownBefore = shownRows(parent);
        (void)first, (void)last;
    }
    void rowsInserted(TreeNode* parent, int first, int last) override {
        events.push_back("insert " + name(parent) + " " + std::to_string(first) + ".." +
                         std::to_string(last));
        // The shown count must grow by exactly the range size; for "0..40" that is 40 - 0 + 1 = 41
        // rows, proving the held-back rows were released in the same step.
        EXPECT_EQ(shownRows(parent), shownBefore + last - first + 1);
    }
    void rowsRemoved(TreeNode* parent, int first, int last) override {
        events.push_back("remove " + name(parent) + " " + std::to_string(first) + ".." +
                         std::to_string(last));
    }
    void rowAboutToBeMoved(TreeNode* parent, int from, int before) override {
        events.push_back("move " + name(parent) + " " + std::to_string(from) + " before " +
                         std::to_string(before));
    }
    void nodeChanged(TreeNode* node) override { events.push_back("changed " + name(node)); }
    void reset() override { events.push_back("reset"); }
    void expansionRequested(TreeNode* node, bool expanded) override {
        events.push_back((expanded ? "expand " : "collapse ") + name(node));
    }
    FileTree& tree;
    std::vector<std::string> events;
    int shownBefore = 0;
};

using Events = std::vector<std::string>;

TEST(FileTreeObserver, InsertsDuringAnUpdateArriveAsOneRangePerDirectory) {
    FileTree t(FileTree::remoteTag);
    RecordingObserver view(t);
    TreeNode* www = t.addChild(nullptr, dir("www"), "www", stateDirectory);
    TreeNode* img = t.addChild(nullptr, dir("img"), "img", stateDirectory);
    // Outside an update, each addChild is reported at once as a one-row range.
    EXPECT_EQ(view.events, (Events{"insert top 0..0", "insert top 1..1"}));
    view.events.clear();

    t.beginUpdate();
    // These 40 rows are held back until endUpdate rather than reported one at a time.
    for (int i = 0; i < 40; ++i) t.addChild(www, TDetail{}, "f" + std::to_string(i), stateFile);
    t.setStateIndex(www->child(3), stateNewFile);  // not shown yet: nothing to report
    // img is already shown, so its change is reported immediately; that is why "changed img" comes
    // before both insert ranges.
    t.setStateIndex(img, stateIgnoredDir);         // shown: reported at once
    // The front insert joins the pending range under www, which then covers 41 rows, 0..40.
    t.insertBefore(www->child(0), TDetail{}, "a", stateFile);  // joins the range
    t.addChild(img, TDetail{}, "logo.gif", stateFile);         // another directory
    t.addChild(img, TDetail{}, "top.gif", stateFile);
    t.endUpdate();
    EXPECT_EQ(view.events,
              (Events{"changed img", "insert www 0..40", "insert img 0..1"}));
    EXPECT_FALSE(t.hasPendingInserts());
}

TEST(FileTreeObserver, OtherChangesReportHeldBackRowsFirstAndNeverReset) {
    FileTree t(FileTree::localTag);
    TreeNode* a = t.addChild(nullptr, dir("a"), "a", stateDirectory);
    TreeNode* b = t.addChild(nullptr, dir("b"), "b", stateDirectory);
    TreeNode* z = t.addChild(a, TDetail{}, "z", stateFile);
    RecordingObserver view(t);
    RecordingObserver second(t);  // several views hear the same

    t.beginUpdate();
    t.addChild(b, TDetail{}, "x", stateFile);
    // Removing z under a forces the held-back insert under b to be reported first, so the indexes
    // in the removal and in later events refer to rows the view already has.
    t.remove(z);  // the held-back insert is told first
    t.addChild(b, TDetail{}, "y", stateFile);
    // Only y is still pending at this point, so the flush reports the single range 1..1.
    t.flushPendingInserts();  // a view asking to see the rows so far
    t.addChild(b, TDetail{}, "w", stateFile);
    // child(2) is w; moving it before child(0) makes it b's first child, which the check on w
    // below confirms.
    t.moveBefore(b->child(2), b->child(0));
    t.setExpanded(a, true);  // view state: a request, not a data change
    t.endUpdate();
    const Events expected{"insert b 0..0", "remove a 0..0", "insert b 1..1", "insert b 2..2",
                          "move b 2 before 0", "expand a"};
    EXPECT_EQ(view.events, expected);
    EXPECT_EQ(second.events, expected);
    EXPECT_EQ(b->child(0)->text(), "w");

    t.removeObserver(&second);
    second.events.clear();
    // clear sends reset only to observers still registered; second was removed just before, so its
    // list stays empty.
    t.clear();
    EXPECT_EQ(view.events.back(), "reset");
    EXPECT_TRUE(second.events.empty());
}

// A view that paints at its own pace keeps the rows of several listings for its next flush:
// one range per directory, a new directory's own row before the rows inside it.
TEST(FileTreeObserver, AViewMayCollectSeveralDirectoriesForOneFlush) {
    FileTree t(FileTree::remoteTag);
    TreeNode* a = t.addChild(nullptr, dir("a"), "a", stateDirectory);
    TreeNode* b = t.addChild(nullptr, dir("b"), "b", stateDirectory);
    RecordingObserver view(t);
    // While inserts are held for the view, endUpdate no longer reports them; they stay pending
    // until an explicit flush.
    t.holdInsertsForView(true);
    for (TreeNode* parent : {a, b}) {
        t.beginUpdate();
        for (int i = 0; i < 3; ++i) t.addChild(parent, TDetail{}, "f" + std::to_string(i), stateFile);
        t.endUpdate();
    }
    t.beginUpdate();
    // c becomes top-level row 2, after a and b; its own row and its child are both pending.
    TreeNode* c = t.addChild(nullptr, dir("c"), "c", stateDirectory);
    t.addChild(c, TDetail{}, "inner", stateFile);
    t.endUpdate();
    EXPECT_TRUE(view.events.empty());
    EXPECT_EQ(t.pendingInsertsUnder(a).count, 3);
    EXPECT_TRUE(t.isPending(c->firstChild()));
    // The flush reports parents in the order their rows were added, and c's own top-level row
    // comes before the row inside it.
    t.flushPendingInserts();
    EXPECT_EQ(view.events,
              (Events{"insert a 0..2", "insert b 0..2", "insert top 2..2", "insert c 0..0"}));
    // Once the hold is released, endUpdate reports again: late is child 3 after the three rows
    // already flushed.
    t.holdInsertsForView(false);
    t.beginUpdate();
    t.addChild(a, TDetail{}, "late", stateFile);
    t.endUpdate();  // nobody holds them now
    EXPECT_EQ(view.events.back(), "insert a 3..3");
}

TEST(FileTreeObserver, ChangesBelowHeldBackRowsWaitForTheirRange) {
    FileTree t(FileTree::localTag);
    RecordingObserver view(t);
    t.beginUpdate();
    TreeNode* d = t.addChild(nullptr, dir("d"), "d", stateDirectory);
    // d is still pending, so neither this state change nor the expansion below is reported
    // separately; the view reads both when the row arrives.
    t.setStateIndex(d, stateCreateDir);
    t.setExpanded(d, true);
    EXPECT_TRUE(t.isPending(d));
    EXPECT_TRUE(view.events.empty());
    t.endUpdate();
    EXPECT_EQ(view.events, (Events{"insert top 0..0"}));
    EXPECT_TRUE(d->expanded());  // the view reads it when the row arrives
}

TEST(FileTree, VeryDeepTreeClearsWithoutRecursion) {
    FileTree t(FileTree::localTag);
    TreeNode* n = nullptr;
    // Each new node is added under the previous one, giving a chain 100000 levels deep.
    for (int i = 0; i < 100000; ++i) n = t.addChild(n, dir("d"), "d", stateDirectory);
    // The selection points into the chain, so clear must also reset it to null.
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
    // makeVisible expands every ancestor of c, here a and b.
    t.makeVisible(c);
    EXPECT_TRUE(a->expanded());
    EXPECT_TRUE(b->expanded());
    // collapseAll collapses a together with the directories below it.
    t.collapseAll(a);
    EXPECT_FALSE(a->expanded());
    EXPECT_FALSE(b->expanded());
}
