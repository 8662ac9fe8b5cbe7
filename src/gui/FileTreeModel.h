// A QAbstractItemModel over one FileTree, driven by the tree's observer: inserted, removed and
// moved rows become the model's row signals, a reset a model reset, a node's change a
// dataChanged. Both tree views use one of these each.
//
// Cost control for big trees: inserts held back by an update are asked for at most every
// 33 ms (so a long scan shows its rows as it goes), and data changes are collected and sent
// at most every 33 ms, as single rows when few, as one layout change when many; a view then
// repaints at most ~30 times a second however fast the engine marks nodes.
// Expansion and the top item are view state: the model passes the engine's requests on as
// signals and the view's changes back to the tree (see TreeViewBinding.h).
#pragma once

#include <QAbstractItemModel>
#include <QTimer>
#include <functional>
#include <unordered_set>

#include "trees/FileTree.h"

namespace kestrel::gui {

class FileTreeModel final : public QAbstractItemModel, private TreeObserver {
    Q_OBJECT
  public:
    enum Column { nameColumn, sizeColumn, dateColumn, actionColumn, columnCount_ };
    static constexpr int kRepaintMs = 33;

    explicit FileTreeModel(FileTree& tree, QObject* parent = nullptr);
    ~FileTreeModel() override;

    FileTree& tree() const { return tree_; }
    TreeNode* node(const QModelIndex& index) const;
    QModelIndex indexOf(const TreeNode* node, int column = 0) const;
    // The Action column names uploads or downloads by the site's direction.
    void setDownloadSite(std::function<bool()> downloadSite) { downloadSite_ = std::move(downloadSite); }
    // Sends collected changes and held-back rows now (tests and benchmarks).
    void flush();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  signals:
    void viewExpansionRequested(const QModelIndex& index, bool expanded);
    void viewTopItemRequested(const QModelIndex& index);

  private:
    void rowsAboutToBeInserted(TreeNode* parent, int first, int last) override;
    void rowsInserted(TreeNode* parent, int first, int last) override;
    void insertsHeldBack() override;
    void rowsAboutToBeRemoved(TreeNode* parent, int first, int last) override;
    void rowsRemoved(TreeNode* parent, int first, int last) override;
    void rowAboutToBeMoved(TreeNode* parent, int from, int before) override;
    void rowMoved(TreeNode* parent, int from, int to) override;
    void nodeChanged(TreeNode* node) override;
    void aboutToReset() override;
    void reset() override;
    void expansionRequested(TreeNode* node, bool expanded) override;
    void topItemRequested(TreeNode* node) override;

    QModelIndex parentIndex(TreeNode* parent) const;
    TreeNode* nodeAt(TreeNode* parent, int row) const;
    int rowOf(const TreeNode* node) const;
    int shownChildren(const TreeNode* parent) const;
    void sendChanges();

    FileTree& tree_;
    std::function<bool()> downloadSite_;
    bool frozen_ = false;  // between aboutToReset and reset: nodes may be gone
    std::unordered_set<TreeNode*> dirty_;
    QTimer changeTimer_, insertTimer_;
};

}  // namespace kestrel::gui
