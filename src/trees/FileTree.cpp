/*
 * Keeps a tree of nodes in which each parent owns its children in a vector, and each child stores
 * its parent and its cached index; top-level nodes hang under an internal root. next and prev give
 * a pre-order walk, which the transfer code uses to visit directories before or after their
 * contents. Observers hear every insert, removal, move and change as "about to"/"done" pairs.
 * While an update is open, inserts are held back as contiguous ranges per parent and reported
 * later by flushPendingInserts. Every other structural change calls that flush first, and changes
 * to held-back rows are not reported separately.
 */
#include "trees/FileTree.h"

#include <algorithm>
#include <utility>

namespace kestrel {

TreeNode* TreeNode::nextSibling() const {
    // Top-level nodes have a null parent_ and live in root_'s children; index_ is kept correct by
    // renumber.
    const TreeNode& holder = parent_ ? *parent_ : tree_->root_;
    const auto i = static_cast<std::size_t>(index_) + 1;
    return i < holder.children_.size() ? holder.children_[i].get() : nullptr;
}

TreeNode* TreeNode::prevSibling() const {
    const TreeNode& holder = parent_ ? *parent_ : tree_->root_;
    return index_ > 0 ? holder.children_[static_cast<std::size_t>(index_) - 1].get() : nullptr;
}

template <typename F>
void FileTree::notify(F&& f) {
    // A copy: an observer may remove itself (or another) while it is told.
    if (observers_.empty()) return;
    const std::vector<TreeObserver*> observers = observers_;
    for (TreeObserver* o : observers)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end()) f(*o);
}

FileTree::FileTree(int tag) : tag_(tag) {
    // Lets top-level nodes reach root_ through tree_ when they look up their siblings.
    root_.tree_ = this;
}

FileTree::~FileTree() {
    freeAll();
}

TreeNode* FileTree::first() const {
    return root_.firstChild();
}

TreeNode* FileTree::last() const {
    TreeNode* node = root_.lastChild();
    while (node && node->hasChildren()) node = node->lastChild();
    return node;
}

TreeNode* FileTree::next(const TreeNode* node) const {
    if (!node) return nullptr;
    // Pre-order: the first child if there is one, else the next sibling of the node or of its
    // nearest ancestor that has one. For a/{b,c} followed by d, next(c) climbs to a and returns d.
    if (node->hasChildren()) return node->firstChild();
    for (; node; node = node->parent_)
        if (TreeNode* sibling = node->nextSibling()) return sibling;
    return nullptr;
}

TreeNode* FileTree::prev(const TreeNode* node) const {
    if (!node) return nullptr;
    TreeNode* sibling = node->prevSibling();
    // Reverse pre-order: the parent when there is no earlier sibling, else that sibling's deepest
    // last descendant. On the first top-level node this returns null.
    if (!sibling) return node->parent_;
    while (sibling->hasChildren()) sibling = sibling->lastChild();
    return sibling;
}

int FileTree::childCount(const TreeNode* parent) const {
    return holder(parent).childCount();
}

TreeNode* FileTree::childAt(const TreeNode* parent, int i) const {
    return holder(parent).child(i);
}

TreeNode* FileTree::addChild(TreeNode* parent, TDetail detail, std::string text, int stateIndex) {
    return insertAt(parent, holder(parent).childCount(), std::move(detail), std::move(text),
                    stateIndex);
}

TreeNode* FileTree::addFirstChild(TreeNode* parent, TDetail detail, std::string text,
                                  int stateIndex) {
    return insertAt(parent, 0, std::move(detail), std::move(text), stateIndex);
}

TreeNode* FileTree::insertBefore(TreeNode* sibling, TDetail detail, std::string text,
                                 int stateIndex) {
    return insertAt(sibling->parent_, sibling->index_, std::move(detail), std::move(text),
                    stateIndex);
}

TreeNode* FileTree::insertAt(TreeNode* parent, int index, TDetail detail, std::string text,
                             int stateIndex) {
    // index must lie in 0..childCount. The new node is owned by its parent's vector, and the
    // returned pointer stays valid until the node is removed or the tree is cleared.
    TreeNode& h = holder(parent);
    auto node = std::make_unique<TreeNode>();
    node->detail = std::move(detail);
    node->text_ = std::move(text);
    node->stateIndex_ = stateIndex;
    node->tree_ = this;
    node->parent_ = parent;
    TreeNode* raw = node.get();
    // During an update, an insert that extends its parent's held-back range joins it, one
    // under a parent without such a range starts one; any other insert reports them all first.
    PendingInserts* range = nullptr;
    if (updating_) {
        for (PendingInserts& r : pending_)
            if (r.parent == parent) range = &r;
        // A range joins only inside or directly after itself. For a range first 2, count 3 (rows
        // 2-4), an insert at 5 joins and makes count 4, while an insert at 7 or at 1 flushes and
        // then starts a new range.
        if (range && (index < range->first || index > range->first + range->count)) {
            flushPendingInserts();
            range = nullptr;
        }
    } else {
        // Outside an update, any held-back rows are reported first so observers see rows in order.
        flushPendingInserts();
    }
    const bool joins = range != nullptr;
    if (!updating_) notify([&](TreeObserver& o) { o.rowsAboutToBeInserted(parent, index, index); });
    h.children_.insert(h.children_.begin() + index, std::move(node));
    // Siblings from index onward shift up by one.
    renumber(h, index);
    ++count_;
    if (!updating_)
        notify([&](TreeObserver& o) { o.rowsInserted(parent, index, index); });
    else if (joins)
        ++range->count;
    else {
        pending_.push_back({parent, index, 1});
        // Observers hear insertsHeldBack only once, when the first range is queued.
        if (pending_.size() == 1) notify([](TreeObserver& o) { o.insertsHeldBack(); });
    }
    return raw;
}

// In the order the ranges began: a directory's own row is reported before the rows under it.
void FileTree::flushPendingInserts() {
    while (!pending_.empty()) {
        // Copied because it is erased before the second notification.
        const PendingInserts range = pending_.front();
        const int last = range.first + range.count - 1;
        // Observers still count the held-back rows as absent while they hear "about to".
        notify([&](TreeObserver& o) { o.rowsAboutToBeInserted(range.parent, range.first, last); });
        // Dropped before rowsInserted, so isPending is already false for these rows while
        // observers handle it.
        pending_.erase(pending_.begin());
        notify([&](TreeObserver& o) { o.rowsInserted(range.parent, range.first, last); });
    }
}

FileTree::PendingInserts FileTree::pendingInsertsUnder(const TreeNode* parent) const {
    for (const PendingInserts& r : pending_)
        if (r.parent == parent) return r;
    // A range found by this has count 0, which isPending treats as no range.
    return {};
}

bool FileTree::isPending(const TreeNode* node) const {
    if (pending_.empty()) return false;
    // A node counts as pending when it, or any ancestor, lies inside its parent's held-back range;
    // rows under an unreported row are unreported too.
    for (const TreeNode* n = node; n; n = n->parent_) {
        const PendingInserts r = pendingInsertsUnder(n->parent_);
        if (r.count > 0 && n->index_ >= r.first && n->index_ < r.first + r.count) return true;
    }
    return false;
}

void FileTree::moveBefore(TreeNode* node, TreeNode* sibling) {
    flushPendingInserts();
    TreeNode* parent = node->parent_;
    TreeNode& h = holder(parent);
    const int from = node->index_;
    // A null sibling moves the node to the end.
    const int before = sibling ? sibling->index_ : h.childCount();
    if (before == from || before == from + 1) return;  // already there
    notify([&](TreeObserver& o) { o.rowAboutToBeMoved(parent, from, before); });
    auto owned = std::move(h.children_[static_cast<std::size_t>(from)]);
    h.children_.erase(h.children_.begin() + from);
    // Example: moving index 1 before index 4 erases it first, so it lands at 3.
    const int to = before > from ? before - 1 : before;
    h.children_.insert(h.children_.begin() + to, std::move(owned));
    renumber(h, std::min(from, to));
    notify([&](TreeObserver& o) { o.rowMoved(parent, from, to); });
}

void FileTree::remove(TreeNode* node) {
    if (!node) return;
    flushPendingInserts();
    // The selection and top item are dropped if they lie anywhere in the removed subtree.
    if (contains(node, selected_)) selected_ = nullptr;
    if (contains(node, topItem_)) topItem_ = nullptr;
    TreeNode* parent = node->parent_;
    TreeNode& h = holder(parent);
    const int index = node->index_;
    notify([&](TreeObserver& o) { o.rowsAboutToBeRemoved(parent, index, index); });
    // Counted before the erase, because subtreeSize walks the links that the erase destroys.
    count_ -= subtreeSize(*node);
    h.children_.erase(h.children_.begin() + index);
    renumber(h, index);
    notify([&](TreeObserver& o) { o.rowsRemoved(parent, index, index); });
}

void FileTree::clear() {
    notify([](TreeObserver& o) { o.aboutToReset(); });
    // Cleared before freeing, so no flush ever reports rows that are being destroyed.
    pending_.clear();  // gone with everything else
    freeAll();
    count_ = 0;
    selected_ = nullptr;
    topItem_ = nullptr;
    root_.listingIncomplete_ = false;
    notify([](TreeObserver& o) { o.reset(); });
}

void FileTree::freeAll() {
    // Node by node with an explicit stack: a very deep tree must not exhaust the call stack.
    std::vector<std::unique_ptr<TreeNode>> pending = std::move(root_.children_);
    root_.children_.clear();
    while (!pending.empty()) {
        std::unique_ptr<TreeNode> node = std::move(pending.back());
        pending.pop_back();
        // Children are moved onto the stack before the node itself is destroyed, so each node is
        // freed with an empty child vector.
        for (auto& child : node->children_) pending.push_back(std::move(child));
    }
}

void FileTree::setStateIndex(TreeNode* node, int stateIndex) {
    // The same index again changes nothing and notifies no one.
    if (node->stateIndex_ == stateIndex) return;
    node->stateIndex_ = stateIndex;
    notifyChanged(node);
}

void FileTree::setText(TreeNode* node, std::string text) {
    node->text_ = std::move(text);
    notifyChanged(node);
}

void FileTree::setExpanded(TreeNode* node, bool expanded) {
    if (node->expanded_ == expanded) return;
    node->expanded_ = expanded;
    // The expanded flag is still stored for a held-back node; only the request to observers is
    // withheld.
    if (!isPending(node))
        notify([&](TreeObserver& o) { o.expansionRequested(node, expanded); });
}

void FileTree::makeVisible(TreeNode* node) {
    // Expands every ancestor, but not the node itself.
    for (TreeNode* p = node ? node->parent_ : nullptr; p; p = p->parent_) setExpanded(p, true);
}

void FileTree::setTopItem(TreeNode* node) {
    if (node == topItem_) return;
    topItem_ = node;
    if (!isPending(node)) notify([&](TreeObserver& o) { o.topItemRequested(node); });
}

bool FileTree::isVisible(const TreeNode* node) const {
    for (TreeNode* p = node ? node->parent_ : nullptr; p; p = p->parent_)
        if (!p->expanded_) return false;
    // A null node is never visible, and a top-level node always is.
    return node != nullptr;
}

TreeNode* FileTree::prevVisible(const TreeNode* node) const {
    TreeNode* p = prev(node);
    while (p && !isVisible(p)) p = prev(p);
    return p;
}

void FileTree::collapseAll(TreeNode* node) {
    if (!node) return;
    setExpanded(node, false);
    // Collapses the node and every descendant: the pre-order walk stays inside the subtree while
    // contains holds.
    for (TreeNode* n = next(node); n && contains(node, n); n = next(n)) setExpanded(n, false);
}

void FileTree::endUpdate() {
    // Nested updates are counted; a call with no open update is ignored. With holdForView_ set,
    // ranges stay held after the last endUpdate.
    if (updating_ == 0 || --updating_ > 0) return;
    if (!holdForView_) flushPendingInserts();
}

void FileTree::addObserver(TreeObserver* observer) {
    // Duplicates are ignored, so each observer hears each notification once.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void FileTree::removeObserver(TreeObserver* observer) {
    std::erase(observers_, observer);
}


void FileTree::renumber(TreeNode& h, int from) {
    // A negative start is clamped to 0.
    for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < h.children_.size(); ++i)
        h.children_[i]->index_ = static_cast<int>(i);
}

std::size_t FileTree::subtreeSize(const TreeNode& node) const {
    std::size_t n = 1;
    // Counts the node plus each following pre-order node that still lies under it.
    for (const TreeNode* c = next(&node); c && contains(&node, c); c = next(c)) ++n;
    return n;
}

bool FileTree::contains(const TreeNode* ancestor, const TreeNode* node) const {
    for (const TreeNode* p = node; p; p = p->parent_)
        if (p == ancestor) return true;
    return false;
}

void FileTree::notifyChanged(TreeNode* node) {
    if (isPending(node)) return;  // its row is reported with its current data
    notify([&](TreeObserver& o) { o.nodeChanged(node); });
}

}  // namespace kestrel
