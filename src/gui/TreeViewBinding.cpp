/*
 * Connects a QTreeView and a FileTreeModel in both directions. The model's requests to expand a
 * node or to scroll it to the top are applied inside fromTree, which raises a per-view EchoGuard
 * flag so that the expanded, collapsed and scroll signals they cause are not written back to the
 * tree. While the flag is clear, the user's expanding, collapsing, scrolling and current-item
 * changes are copied into the FileTree. The guard is parented to the view, so it and the
 * connections that use it as context end with the view.
 */
#include "gui/TreeViewBinding.h"

#include <QScrollBar>
#include <QTreeView>

#include "gui/FileTreeModel.h"

namespace kestrel::gui {

namespace {
// The guard lives with the view: one flag per view.
class EchoGuard : public QObject {
  public:
    using QObject::QObject;
    // Set only while one change runs; the view-to-tree handlers ignore every signal that arrives
    // during that span.
    bool active = false;
};
}  // namespace

void bindTreeView(QTreeView* view, FileTreeModel* model) {
    view->setModel(model);
    auto* guard = new EchoGuard(view);
    FileTree& tree = model->tree();
    const auto fromTree = [guard](auto&& change) {
        guard->active = true;
        change();
        guard->active = false;
    };
    QObject::connect(model, &FileTreeModel::viewExpansionRequested, view,
                     [view, fromTree](const QModelIndex& index, bool expanded) {
                         if (index.isValid()) fromTree([&] { view->setExpanded(index, expanded); });
                     });
    QObject::connect(model, &FileTreeModel::viewTopItemRequested, view,
                     [view, fromTree](const QModelIndex& index) {
                         if (index.isValid())
                             fromTree([&] {
                                 view->scrollTo(index, QAbstractItemView::PositionAtTop);
                             });
                     });
    QObject::connect(view, &QTreeView::expanded, guard,
                     [guard, model, &tree](const QModelIndex& index) {
                         if (guard->active) return;
                         if (TreeNode* n = model->node(index)) tree.setExpanded(n, true);
                     });
    QObject::connect(view, &QTreeView::collapsed, guard,
                     [guard, model, &tree](const QModelIndex& index) {
                         if (guard->active) return;
                         if (TreeNode* n = model->node(index)) tree.setExpanded(n, false);
                     });
    QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged, guard,
                     [guard, view, model, &tree] {
                         if (guard->active) return;
                         // Raised here as well, so that a scroll caused while the tree is being
                         // updated does not run this handler again.
                         guard->active = true;
                         // The item at the viewport's top-left corner becomes the tree's top item.
                         tree.setTopItem(model->node(view->indexAt(QPoint(0, 0))));
                         tree.setViewHeight(view->viewport()->height());
                         guard->active = false;
                     });
    // This handler does not check the guard, so selection changes reach the tree even while a
    // change from the tree is in progress.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, guard,
                     [model, &tree](const QModelIndex& current) {
                         tree.setSelected(model->node(current));
                     });
    QObject::connect(model, &QAbstractItemModel::modelReset, guard,
                     [view, &tree] { tree.setViewHeight(view->viewport()->height()); });
}

}  // namespace kestrel::gui
