// What a compare mark means to the user and how the user changes it: the hint and action
// texts of a node, the search for the same item in the other tree, and the manual overrides
// that ignore, transfer, delete or restore a node together with everything below it.
// Overrides change `reason` and the shown state index only; compareReason and compareState keep
// what the compare (or the ignore test) set, so Restore always returns to it.
#pragma once

#include <string>

#include "compare/CompareEngine.h"
#include "trees/FileTree.h"

namespace kestrel::compare {

// The status-line hint for a node's reason and shown state index; "" when there is none.
std::string hintText(int reason, int stateIndex, int kind);
// The details panel's "Action:" text for a shown state index.
std::string actionText(int stateIndex, int reason);
// The details panel's "Type:" text.
std::string typeText(int kind);

// The node of `other` with the same compare key (lower-cased path + "/" + name), or nullptr.
TreeNode* findCounterpart(const FileTree& other, const TreeNode& node);

enum class OverrideMode { ignore, deleteItem, transfer, restore };

// Applies the override to the node and its whole subtree and returns the count: every node for
// ignore and transfer, the nodes newly marked for deletion for delete, and minus the user's
// deletions taken back for restore (those also lower deleteCount and deleteRemaining).
int applyOverride(TreeNode& node, OverrideMode mode, WorkCounters& counters);

}  // namespace kestrel::compare
