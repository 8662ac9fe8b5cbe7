// The file trees: TDetail records in a tree of nodes, the model behind both tree views.
//
// A FileTree owns its nodes; each node owns its TDetail. Siblings keep the order they were
// inserted in (the engines insert in sorted order). Navigation follows the tree views' "tree
// order": a node, then its children, then its next sibling (pre-order).
// Views follow changes through TreeObservers (any number): rows inserted, removed or moved under
// one parent, a node's data changed, the whole tree reset. Between beginUpdate() and endUpdate()
// consecutive inserts under a parent are held back and reported as one range per parent, at
// endUpdate(), before any other change, or when a view calls flushPendingInserts(); until then
// a view counts those rows as absent (pendingInsertsUnder() tells which they are). A view that
// paints at its own pace may ask for held-back rows to wait past endUpdate() for its next
// flushPendingInserts() (holdInsertsForView), so a refresh listing hundreds of small directories
// a second reaches the screen a few times a second.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/DateTime.h"

namespace kestrel {

enum DetailKind : std::uint8_t { kindNone = 0, kindDirectory = 1, kindFile = 2 };

// State indices (action codes) shown before each node.
enum StateIndex : int {
    stateDirectory = 1,    // directory, no action
    stateCreateDir = 2,    // directory to be created
    stateNewFile = 3,      // new file, to be transferred
    stateNewerFile = 4,    // changed file (date), to be transferred
    stateSizeChanged = 5,  // file whose size differs, to be transferred
    stateDelete = 6,       // file to delete / directory to remove
    stateFile = 7,         // file, no action
    stateCurrent = 8,      // current, no transfer needed
    stateIgnoredDir = 9,
    stateIgnoredFile = 10,
    stateBlinkA = 12,
    stateBlinkB = 13,          // also: a deletion failed
    stateUploadSource = 14,    // 4/5 shown on the local tree of an upload site
    stateDownloadSource = 15,  // 4/5 shown on the remote tree of a download site
};

// Reason codes.
enum ReasonCode : std::uint8_t {
    reasonNone = 0,
    reasonNoTransfer = 1,
    reasonDeleteFile = 2,
    reasonNewFile = 3,
    reasonChangedFile = 4,
    reasonCreateDir = 5,
    reasonRemoveDir = 6,
};

struct TDetail {
    std::uint8_t kind = kindNone;
    std::uint8_t listed = 0;
    std::uint8_t reason = reasonNone;
    std::uint8_t compareReason = reasonNone;
    std::int32_t compareState = -1;
    std::string name = "unknown";
    std::string path;  // "" at the top level, else "/dir/sub"
    std::int64_t size = 0;
    TDateTime dateTime = 0;
    // A scanned local file's exact modification time, nanoseconds since the epoch (0 when not
    // known); dateTime holds it cut to the minute for the date rules.
    std::int64_t mtimeNs = 0;
    // False where a listing gave no exact byte count (a link's own size, "12.5k"): a download
    // is then not checked against it.
    bool sizeExact = true;

    bool isDirectory() const { return kind == kindDirectory; }
    // "/" + name at the top level, path + "/" + name below.
    std::string relativePath() const { return path + "/" + name; }
};

class FileTree;
class TreeNode;

// What a view of a tree hears. Rows are children of `parent` (nullptr: the top level), first to
// last inclusive. "About to" events come before the tree changes and number the rows as they
// are then; the others come after, numbered as they are now. Expansion and the top item are
// the view's own state; the tree only passes on what an engine asks for.
class TreeObserver {
  public:
    virtual ~TreeObserver() = default;
    virtual void rowsAboutToBeInserted(TreeNode* /*parent*/, int /*first*/, int /*last*/) {}
    virtual void rowsInserted(TreeNode* /*parent*/, int /*first*/, int /*last*/) {}
    // An update started holding back inserts (see FileTree::flushPendingInserts()).
    virtual void insertsHeldBack() {}
    virtual void rowsAboutToBeRemoved(TreeNode* /*parent*/, int /*first*/, int /*last*/) {}
    virtual void rowsRemoved(TreeNode* /*parent*/, int /*first*/, int /*last*/) {}
    // One row moves within its level; `before` is the row it goes in front of, numbered as
    // before the move (the level's count for the end).
    virtual void rowAboutToBeMoved(TreeNode* /*parent*/, int /*from*/, int /*before*/) {}
    virtual void rowMoved(TreeNode* /*parent*/, int /*from*/, int /*to*/) {}
    // Text or state index of one node.
    virtual void nodeChanged(TreeNode* /*node*/) {}
    virtual void aboutToReset() {}
    virtual void reset() {}
    virtual void expansionRequested(TreeNode* /*node*/, bool /*expanded*/) {}
    virtual void topItemRequested(TreeNode* /*node*/) {}
};

class TreeNode {
  public:
    TDetail detail;

    const std::string& text() const { return text_; }
    int stateIndex() const { return stateIndex_; }
    bool expanded() const { return expanded_; }
    // A remote directory whose listing is unknown or incomplete (could not be entered or
    // listed, or held lines that were not understood). The compare never deletes below it.
    bool listingIncomplete() const { return listingIncomplete_; }
    void setListingIncomplete(bool v) { listingIncomplete_ = v; }

    TreeNode* parent() const { return parent_; }  // nullptr at the top level
    int index() const { return index_; }          // position among its siblings
    int childCount() const { return static_cast<int>(children_.size()); }
    bool hasChildren() const { return !children_.empty(); }
    TreeNode* child(int i) const { return children_[static_cast<std::size_t>(i)].get(); }
    TreeNode* firstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
    TreeNode* lastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
    TreeNode* nextSibling() const;
    TreeNode* prevSibling() const;
    FileTree* tree() const { return tree_; }

  private:
    friend class FileTree;
    FileTree* tree_ = nullptr;
    TreeNode* parent_ = nullptr;  // nullptr for top-level nodes (the hidden root has none too)
    int index_ = 0;
    int stateIndex_ = 0;
    bool expanded_ = false;
    bool listingIncomplete_ = false;
    std::string text_;
    std::vector<std::unique_ptr<TreeNode>> children_;
};

class FileTree {
    friend class TreeNode;

  public:
    // Rows inserted under `parent` during an update and not reported yet: [first, first+count).
    struct PendingInserts {
        TreeNode* parent = nullptr;
        int first = 0;
        int count = 0;
    };

    enum Tag { localTag = 1, remoteTag = 2 };
    explicit FileTree(int tag);
    FileTree(const FileTree&) = delete;
    FileTree& operator=(const FileTree&) = delete;
    ~FileTree();

    int tag() const { return tag_; }
    bool isLocal() const { return tag_ == localTag; }
    std::size_t count() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Tree order.
    TreeNode* first() const;  // the first top-level node
    TreeNode* last() const;   // the last node in tree order
    TreeNode* next(const TreeNode* node) const;
    TreeNode* prev(const TreeNode* node) const;
    int topLevelCount() const { return root_.childCount(); }
    TreeNode* topLevel(int i) const { return root_.child(i); }
    // Children of `parent`, or the top level when parent is nullptr.
    int childCount(const TreeNode* parent) const;
    TreeNode* childAt(const TreeNode* parent, int i) const;

    // Insertion; parent nullptr means the top level. Each returns the new node.
    TreeNode* addChild(TreeNode* parent, TDetail detail, std::string text, int stateIndex);
    TreeNode* addFirstChild(TreeNode* parent, TDetail detail, std::string text, int stateIndex);
    TreeNode* insertBefore(TreeNode* sibling, TDetail detail, std::string text, int stateIndex);
    // Moves a node before `sibling` (a node of the same parent), or to the end of its level
    // when sibling is nullptr.
    void moveBefore(TreeNode* node, TreeNode* sibling);

    void remove(TreeNode* node);  // with all its descendants
    void clear();

    void setStateIndex(TreeNode* node, int stateIndex);
    void setText(TreeNode* node, std::string text);
    void setExpanded(TreeNode* node, bool expanded);
    void makeVisible(TreeNode* node);  // expands every ancestor
    void collapseAll(TreeNode* node);  // the node and all its descendants

    // The listing of the remote root is unknown or incomplete.
    bool rootListingIncomplete() const { return root_.listingIncomplete_; }
    void setRootListingIncomplete(bool v) { root_.listingIncomplete_ = v; }

    TreeNode* selected() const { return selected_; }
    void setSelected(TreeNode* node) { selected_ = node; }

    // The view's first shown row and its height in pixels (rows are 16 pixels high); the
    // engines scroll by setting the top item, a front end follows it and reports its height.
    TreeNode* topItem() const { return topItem_; }
    void setTopItem(TreeNode* node);
    int viewHeight() const { return viewHeight_; }
    void setViewHeight(int pixels) { viewHeight_ = pixels; }
    // The node before `node` among the rows a view shows (every ancestor expanded).
    TreeNode* prevVisible(const TreeNode* node) const;
    bool isVisible(const TreeNode* node) const;

    void beginUpdate() { ++updating_; }
    void endUpdate();
    bool updating() const { return updating_ > 0; }

    // Observers are not owned; one removes itself before it goes away.
    void addObserver(TreeObserver* observer);
    void removeObserver(TreeObserver* observer);
    // The held-back rows under `parent` (count 0 when none).
    PendingInserts pendingInsertsUnder(const TreeNode* parent) const;
    bool hasPendingInserts() const { return !pending_.empty(); }
    // Reports the held-back inserts now (a view showing a long scan calls it at its own pace).
    void flushPendingInserts();
    // While on, endUpdate() leaves held-back rows for the view's flushPendingInserts().
    void holdInsertsForView(bool hold) { holdForView_ = hold; }
    // True for a node inside the held-back rows (or below one): no view knows it yet.
    bool isPending(const TreeNode* node) const;

  private:
    TreeNode* insertAt(TreeNode* parent, int index, TDetail detail, std::string text,
                       int stateIndex);
    TreeNode& holder(TreeNode* parent) { return parent ? *parent : root_; }
    const TreeNode& holder(const TreeNode* parent) const { return parent ? *parent : root_; }
    void freeAll();
    static void renumber(TreeNode& holder, int from);
    std::size_t subtreeSize(const TreeNode& node) const;
    bool contains(const TreeNode* ancestor, const TreeNode* node) const;
    void notifyChanged(TreeNode* node);
    template <typename F>
    void notify(F&& f);

    int tag_;
    TreeNode root_;  // hidden holder of the top-level nodes
    std::size_t count_ = 0;
    int updating_ = 0;
    std::vector<PendingInserts> pending_;  // one range per parent, in the order they began
    bool holdForView_ = false;
    std::vector<TreeObserver*> observers_;
    TreeNode* selected_ = nullptr;
    TreeNode* topItem_ = nullptr;
    int viewHeight_ = 0;
};

}  // namespace kestrel
