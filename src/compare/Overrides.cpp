/*
 * Turns a node's reason and shown state into the status-line and details-panel texts, finds the
 * same item in the other tree, and applies a user's override to a node together with its subtree.
 * hintText, actionText and typeText are plain lookups with no state. applyOverride walks from the
 * node up to the node afterSubtree returns, in tree order, rewriting reason and setting the shown
 * state index through the tree; for restore it also takes user deletions back out of the shared
 * counters.
 */
#include "compare/Overrides.h"

#include "base/Text.h"

namespace kestrel::compare {

namespace {

constexpr const char* changedHint = "File has changed and will be updated";
constexpr const char* sizeHint = "File size does not match and will updated";

// The node that follows the subtree of `node` in tree order (nullptr at the end).
TreeNode* afterSubtree(const TreeNode& node) {
    for (const TreeNode* n = &node; n; n = n->parent())
        if (TreeNode* s = n->nextSibling()) return s;
    return nullptr;
}

bool isDeletion(int reason) {
    return reason == reasonDeleteFile || reason == reasonRemoveDir;
}

}  // namespace

std::string hintText(int reason, int stateIndex, int kind) {
    switch (reason) {
        case reasonNone:
        case reasonNoTransfer:
            switch (stateIndex) {
                case stateNewerFile:
                    return changedHint;
                case stateSizeChanged:
                    return sizeHint;
                case stateIgnoredDir:
                    return "Directory is ignored";
                case stateIgnoredFile:
                    return "File is ignored";
                default:
                    // A file showing any state other than plain stateFile (current, for example)
                    // reads as up to date; a directory, or a file with the plain state, gets no
                    // hint.
                    if (kind != kindDirectory && stateIndex != stateFile)
                        return "No transfer required - file is current";
                    return "";
            }
        case reasonDeleteFile:
            return "File is not in other list and will be deleted";
        case reasonNewFile:
            return "File is new and will be transferred";
        case reasonChangedFile:
            if (stateIndex == stateNewerFile || stateIndex == stateUploadSource ||
                stateIndex == stateDownloadSource)
                return changedHint;
            if (stateIndex == stateSizeChanged) return sizeHint;
            return "";
        case reasonCreateDir:
            return "Directory will be created";
        case reasonRemoveDir:
            return "Directory is not in other list and will be removed";
        default:
            return "";
    }
}

std::string actionText(int stateIndex, int reason) {
    switch (stateIndex) {
        case stateCreateDir:
            return "CREATE";
        case stateNewerFile:
        case stateSizeChanged:
            return "REFRESH";
        case stateDelete:
            // Any reason other than reasonDeleteFile, such as reasonRemoveDir on a directory,
            // reads REMOVE.
            return reason == reasonDeleteFile ? "DELETE" : "REMOVE";
        case stateCurrent:
        case stateIgnoredDir:
        case stateIgnoredFile:
            return "NONE";
        case stateUploadSource:
            return "UPLOAD";
        case stateDownloadSource:
            return "DOWNLOAD";
        default:
            return "";
    }
}

std::string typeText(int kind) {
    switch (kind) {
        case kindDirectory:
            return "DIRECTORY";
        case kindFile:
            return "FILE";
        default:
            return "unknown";
    }
}

TreeNode* findCounterpart(const FileTree& other, const TreeNode& node) {
    // Scans the whole other tree in order and returns the first match, so each lookup costs one
    // full pass; because the key is lower-cased, names differing only in case match.
    const std::string key = compareKey(node.detail);
    for (TreeNode* n = other.first(); n; n = other.next(n))
        if (compareKey(n->detail) == key) return n;
    return nullptr;
}

int applyOverride(TreeNode& node, OverrideMode mode, WorkCounters& counters) {
    FileTree& tree = *node.tree();
    const TreeNode* end = afterSubtree(node);
    int count = 0;
    // The end node lies outside the subtree, so the loop stops just past the last descendant; a
    // null end runs the loop to the end of the tree.
    for (TreeNode* n = &node; n && n != end; n = tree.next(n)) {
        TDetail& d = n->detail;
        const bool dir = d.isDirectory();
        int shown = n->stateIndex();
        switch (mode) {
            case OverrideMode::ignore:
                d.reason = reasonNoTransfer;
                shown = dir ? stateIgnoredDir : stateIgnoredFile;
                ++count;
                break;
            case OverrideMode::deleteItem: {
                const std::uint8_t reason = dir ? reasonRemoveDir : reasonDeleteFile;
                // Only nodes not already carrying this deletion reason are counted: deleting a
                // directory holding two files, one already marked DELETE, counts the directory and
                // the other file, giving 2.
                if (d.reason != reason) ++count;
                d.reason = reason;
                shown = stateDelete;
                break;
            }
            case OverrideMode::transfer:
                d.reason = dir ? reasonCreateDir : reasonNewFile;
                shown = dir ? stateCreateDir : stateNewFile;
                ++count;
                break;
            case OverrideMode::restore:
                // Only deletions the user added are taken back out of the counters; a deletion the
                // compare chose itself stays counted, because compareReason puts that deletion
                // back.
                if (isDeletion(d.reason) && !isDeletion(d.compareReason)) {
                    --counters.deleteCount;
                    --counters.deleteRemaining;
                    --count;
                }
                d.reason = d.compareReason;
                // A node that was never marked shows its plain state.
                shown = d.compareState >= 0 ? d.compareState : (dir ? stateDirectory : stateFile);
                break;
        }
        tree.setStateIndex(n, shown);
    }
    return count;
}

}  // namespace kestrel::compare
