// The shared operations on both file trees: add a record as a node, bring a transferred item
// into the other tree at its sorted place, mark a node for the compare, clear a tree, reset the
// listed flags.
//
// A tree holds the names of its own side: the local tree the names on disk, the remote tree the
// names the server lists, so every local file operation and every remote command uses a name
// that exists. The extension table's name conversion (case only) makes the names an upload
// gives the server; mirrorDetailNode applies it to a record that crosses to the other tree.
// The compare pairs the two sides by lower-cased paths, so a converted name and the name it
// came from pair up. The conversion and the "expand tree" option come in a TreeOptions value
// so this code needs no settings object. Sibling order is directories first, then files, each
// by compareText of the name. Sizes are 64-bit and names are never shortened.
#pragma once

#include <functional>
#include <string>

#include "config/ExtensionTable.h"
#include "config/Settings.h"
#include "form/Controls.h"
#include "form/WorkContext.h"
#include "trees/FileTree.h"

namespace kestrel {

// Name conversion of the extension table; an empty member leaves names unchanged.
struct NameConversion {
    std::function<std::string(const std::string&)> fileName;
    std::function<std::string(const std::string&)> dirName;

    std::string file(const std::string& name) const { return fileName ? fileName(name) : name; }
    std::string dir(const std::string& name) const { return dirName ? dirName(name) : name; }
};

struct TreeOptions {
    NameConversion conversion;  // used by mirrorDetailNode only
    // On: every added node is made visible (ancestors expanded); off: it is collapsed.
    bool expandTree = false;
};

// The conversion the "Filter" settings and the extension table give. Both are referred to,
// not copied, so edits in the setup dialog apply to the next name at once; they must outlive
// the returned value.
NameConversion nameConversion(const FilterSettings& filter, const ExtensionTable& table);
// That conversion and the "expandTree" option of the live settings.
TreeOptions treeOptions(const Settings& settings, const ExtensionTable& table);

// Adds a copy of `source` (names unchanged) as the last child of `parent` (top level when
// nullptr): state index and compareState 1 for a directory, 7 for a file.
TreeNode* addDetailNode(FileTree& tree, TreeNode* parent, const TDetail& source,
                        const TreeOptions& options);
// As above; nullptr when there is no source record.
TreeNode* addDetailNode(FileTree& tree, TreeNode* parent, const TDetail* source,
                        const TreeOptions& options);

// Brings a transferred file or created directory into `tree` (names converted by
// options.conversion): a node with the same relative path (case ignored) is updated in place
// (date, size, state 7 or 1); otherwise a new node is inserted at its sorted place under the
// deepest existing ancestor.
TreeNode* mirrorDetailNode(FileTree& tree, const TDetail& source, const TreeOptions& options);

// The relative path ("/a/b") as `tree` spells it: each component that exists in the tree
// (case ignored) takes the tree's name, the rest stay as given. A download uses it so that
// a changed file replaces the local file it was paired with, whatever case either side uses.
std::string pathInTree(const FileTree& tree, const std::string& relativePath);

// Where markNode reports: the Comparison Summary list of each tree, and the site direction
// (a changed file shows 14 on the local tree of an upload site, 15 on the remote tree of a
// download site).
struct MarkTarget {
    form::ListView* localListView = nullptr;
    form::ListView* remoteListView = nullptr;
    bool uploadSite = true;
};

// The summary word of a state ("" when the state gets no row).
std::string summaryWord(int state, int reason, bool uploadSite);

// Records reason, compareReason and compareState = state; from reason 2 on adds a row
// (caption: summary word, one sub-item: path + "/" + name, data: the node) to the summary list
// of the node's tree; then shows the state (with the 14/15 rule).
void markNode(TreeNode* node, int reason, int state, int compareReason, const MarkTarget& target);

// Frees every record and node. Above 100 nodes the status line counts down
// ("Clearing PC file list: " / "Clearing FTP file list: " + nodes still to free) whenever that
// number is a multiple of 200, letting the loop run each time, and ends with
// " - Freeing memory...". Handlers that run during those loop passes must leave this tree
// alone (the window's busy flags keep them out).
void clearTree(FileTree& tree, const form::WorkContext& work);

// listed := 0 on every node.
void resetListedFlags(FileTree& tree);

}  // namespace kestrel
