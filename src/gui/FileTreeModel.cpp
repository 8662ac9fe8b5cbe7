/*
 * Presents a FileTree to Qt item views as a four-column model and turns the tree's observer
 * callbacks into Qt's insert, remove, move and reset signals. Rows the tree has inserted but holds
 * back are hidden from views: counts and row numbers skip that pending block until a timer asks
 * the tree to release it, and the rows then arrive as an ordinary insert. Node changes are
 * gathered in a set and sent once per timer tick. Between aboutToReset and reset the model answers
 * as empty, so no stale node pointer is read.
 */
#include "gui/FileTreeModel.h"

#include <QDateTime>
#include <QLocale>

#include "base/DateTime.h"
#include "gui/StateIcons.h"

namespace kestrel::gui {

namespace {
constexpr std::size_t kSingleChangesLimit = 256;  // beyond: one layout change is cheaper

// A zero TDateTime means no date and gives an empty cell; any other value is split into its parts
// and shown in the locale's short format.
QString dateText(TDateTime t) {
    if (t == 0) return {};
    const DateParts p = decodeDateTime(t);
    const QDateTime dt(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
    return QLocale().toString(dt, QLocale::ShortFormat);
}
}  // namespace

// Both timers are single-shot, so the first event in a quiet spell starts one kRepaintMs wait and
// later events within it are absorbed into that tick.
FileTreeModel::FileTreeModel(FileTree& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {
    changeTimer_.setSingleShot(true);
    changeTimer_.setInterval(kRepaintMs);
    connect(&changeTimer_, &QTimer::timeout, this, [this] { sendChanges(); });
    insertTimer_.setSingleShot(true);
    insertTimer_.setInterval(kRepaintMs);
    connect(&insertTimer_, &QTimer::timeout, this, [this] { tree_.flushPendingInserts(); });
    tree_.addObserver(this);
    tree_.holdInsertsForView(true);  // this model's timer shows held-back rows
}

// The model stops observing before the final flush, so the insert notifications that flush
// produces do not reach a model being destroyed.
FileTreeModel::~FileTreeModel() {
    tree_.removeObserver(this);
    tree_.holdInsertsForView(false);
    tree_.flushPendingInserts();  // for whoever else watches the tree
}

// Inserts are released first and arrive as row signals; the gathered dataChanged batch follows,
// with its timer stopped.
void FileTreeModel::flush() {
    tree_.flushPendingInserts();
    sendChanges();
}

// ---- rows as a view sees them: held-back inserts do not exist yet ----

int FileTreeModel::shownChildren(const TreeNode* parent) const {
    // Example: 10 children of which 3 are held back gives the view 7 rows.
    return tree_.childCount(parent) - tree_.pendingInsertsUnder(parent).count;
}

// Maps a view row to the tree's child position by stepping over the held-back block. Example:
// pending first 4, count 3; rows 0 to 3 are unchanged and view row 5 becomes tree row 8. With 10
// children, view row 7 maps to 10, which is past childCount and gives null.
TreeNode* FileTreeModel::nodeAt(TreeNode* parent, int row) const {
    const FileTree::PendingInserts p = tree_.pendingInsertsUnder(parent);
    if (p.count > 0 && row >= p.first) row += p.count;
    if (row < 0 || row >= tree_.childCount(parent)) return nullptr;
    return tree_.childAt(parent, row);
}

// The inverse of nodeAt: a node after the held-back block moves up by the block's size. Example:
// first 4, count 3; tree index 8 becomes row 5. Pending nodes are turned away by indexOf before
// this is reached.
int FileTreeModel::rowOf(const TreeNode* node) const {
    const FileTree::PendingInserts p = tree_.pendingInsertsUnder(node->parent());
    int row = node->index();
    if (p.count > 0 && row >= p.first + p.count) row -= p.count;
    return row;
}

// The internal pointer is the TreeNode passed to createIndex. While frozen it is not read, because
// the node may already be gone.
TreeNode* FileTreeModel::node(const QModelIndex& index) const {
    if (frozen_ || !index.isValid()) return nullptr;
    return static_cast<TreeNode*>(index.internalPointer());
}

// Returns an invalid index for null, for a node still held back (views do not know it yet) and
// while frozen; otherwise the row comes from rowOf, so it matches what index() gives.
QModelIndex FileTreeModel::indexOf(const TreeNode* n, int column) const {
    if (frozen_ || !n || tree_.isPending(n)) return {};
    return createIndex(rowOf(n), column, const_cast<TreeNode*>(n));
}

// A null parent is the invisible root, which Qt represents by an invalid index; parent indexes use
// column 0.
QModelIndex FileTreeModel::parentIndex(TreeNode* parent) const {
    return parent ? indexOf(parent) : QModelIndex();
}

// Only column 0 of a parent can have children, as tree views expect; a row out of range yields an
// invalid index because nodeAt returns null.
QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (frozen_ || column < 0 || column >= columnCount_ || (parent.isValid() && parent.column() != 0))
        return {};
    TreeNode* n = nodeAt(node(parent), row);
    return n ? createIndex(row, column, n) : QModelIndex();
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const {
    TreeNode* n = node(child);
    return n ? parentIndex(n->parent()) : QModelIndex();
}

int FileTreeModel::rowCount(const QModelIndex& parent) const {
    // Zero while frozen, so a view never walks into nodes during a reset.
    if (frozen_ || (parent.isValid() && parent.column() != 0)) return 0;
    return shownChildren(node(parent));
}

int FileTreeModel::columnCount(const QModelIndex&) const {
    return columnCount_;
}

// Goes through rowCount, so children that are all held back give no expand arrow until they are
// released.
bool FileTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

// Directories have an empty size cell. The action text depends on the direction from
// downloadSite_, taken as false when no callback is set.
QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
    const TreeNode* n = node(index);
    if (!n) return {};
    const TDetail& d = n->detail;
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case nameColumn:
                    return QString::fromStdString(n->text());
                case sizeColumn:
                    return d.isDirectory() ? QVariant() : QLocale().toString(static_cast<qlonglong>(d.size));
                case dateColumn:
                    return dateText(d.dateTime);
                case actionColumn:
                    return actionText(n->stateIndex(), d.reason, downloadSite_ && downloadSite_());
            }
            return {};
        case Qt::DecorationRole:
            return index.column() == nameColumn ? QVariant(stateIcon(n->stateIndex())) : QVariant();
        case Qt::TextAlignmentRole:
            return index.column() == sizeColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                : QVariant();
        case Qt::ToolTipRole:
            return QString::fromStdString(d.relativePath());
        default:
            return {};
    }
}

QVariant FileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case nameColumn:
            return tr("Name");
        case sizeColumn:
            return tr("Size");
        case dateColumn:
            return tr("Date");
        case actionColumn:
            return tr("Action");
    }
    return {};
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex& index) const {
    if (!node(index)) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---- the tree's events ----

void FileTreeModel::rowsAboutToBeInserted(TreeNode* parent, int first, int last) {
    // Each before-callback opens the matching Qt begin call and the after-callback closes it, so
    // the tree has to deliver them in pairs.
    beginInsertRows(parentIndex(parent), first, last);
}

void FileTreeModel::rowsInserted(TreeNode* parent, int first, int last) {
    // New indexes only become valid once endInsertRows has run, so the expansion check comes after
    // it.
    endInsertRows();
    // A node that arrives already expanded (the engine asked before the view knew it).
    for (int row = first; row <= last; ++row)
        if (TreeNode* n = nodeAt(parent, row); n && n->expanded() && n->hasChildren())
            emit viewExpansionRequested(indexOf(n), true);
}

// Called when the tree holds rows back. The timer starts only when idle, so a stream of held-back
// inserts is released at most once per kRepaintMs.
void FileTreeModel::insertsHeldBack() {
    if (!insertTimer_.isActive()) insertTimer_.start();
}

void FileTreeModel::rowsAboutToBeRemoved(TreeNode* parent, int first, int last) {
    sendChanges();  // the collected nodes may be among the removed ones
    beginRemoveRows(parentIndex(parent), first, last);
}

void FileTreeModel::rowsRemoved(TreeNode*, int, int) {
    endRemoveRows();
}

void FileTreeModel::rowAboutToBeMoved(TreeNode* parent, int from, int before) {
    const QModelIndex p = parentIndex(parent);
    // A single-row move within one parent; Qt's destination row is the position the row lands
    // before, so 'before' is passed on unchanged.
    beginMoveRows(p, from, from, p, before);
}

void FileTreeModel::rowMoved(TreeNode*, int, int) {
    endMoveRows();
}

void FileTreeModel::nodeChanged(TreeNode* n) {
    // The set merges duplicates, so a node marked many times within one tick is sent once.
    dirty_.insert(n);
    if (!changeTimer_.isActive()) changeTimer_.start();
}

// Stopping the timer first lets flush() call this directly without a second send on timeout.
// Example: 300 dirty nodes exceed 256, so one layout change goes out instead of 300 dataChanged
// signals.
void FileTreeModel::sendChanges() {
    changeTimer_.stop();
    if (dirty_.empty() || frozen_) {
        dirty_.clear();
        return;
    }
    if (dirty_.size() > kSingleChangesLimit) {
        dirty_.clear();
        emit layoutAboutToBeChanged();
        emit layoutChanged();
        return;
    }
    // The set is moved to a local copy, so the loop runs over a stable set even if a dataChanged
    // handler marks nodes again; the clear leaves dirty_ in a known empty state.
    const std::unordered_set<TreeNode*> changed = std::move(dirty_);
    dirty_.clear();
    for (TreeNode* n : changed)
        emit dataChanged(indexOf(n, nameColumn), indexOf(n, actionColumn));
}

// Changes gathered before the reset refer to the old nodes and are dropped. frozen_ is set after
// beginResetModel, so handlers of modelAboutToBeReset still see the old rows.
void FileTreeModel::aboutToReset() {
    dirty_.clear();
    changeTimer_.stop();
    beginResetModel();
    frozen_ = true;
}

void FileTreeModel::reset() {
    // Unfrozen before endResetModel, because views read the rows again during that call.
    frozen_ = false;
    endResetModel();
}

void FileTreeModel::expansionRequested(TreeNode* n, bool expanded) {
    // The engine's request is passed on as an index; a node still held back gives an invalid
    // index.
    emit viewExpansionRequested(indexOf(n), expanded);
}

void FileTreeModel::topItemRequested(TreeNode* n) {
    emit viewTopItemRequested(indexOf(n));
}

}  // namespace kestrel::gui
