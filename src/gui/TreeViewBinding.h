// Ties a QTreeView to its FileTreeModel's tree. Expansion and the top item are view state:
// the engine's requests (expand a node, scroll a node to the top) reach the view, and the
// user's expanding, collapsing, scrolling and selecting reach the tree, where the engines read
// them. A change that came from the tree is not echoed back to it.
#pragma once

class QTreeView;

namespace kestrel::gui {

class FileTreeModel;

// Sets the model on the view and keeps both sides in step for the view's lifetime.
void bindTreeView(QTreeView* view, FileTreeModel* model);

}  // namespace kestrel::gui
