/*
 * Implements the tree views' handlers against the Env callbacks. Each optional callback is checked
 * before use and has a fallback: the tree's own makeVisible, the system clock, a remote root of
 * "/". Node details and state indexes are written into the CompareView's hint panel and labels,
 * status text goes through the WorkContext, and overrides go through applyOverride and the shared
 * WorkCounters. Deleting a remote file now takes two calls: DeleteFileNOW1Click records the
 * relative path and sets the operation code, then remoteFileDeleted finds the node again by that
 * path, removes or marks it, and resets the operation to 0.
 */
#include "compare/ActionDisplay.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "base/DateTime.h"

namespace kestrel::compare {

namespace {

// The taller height is used only when showDetails also fills the actual date, actual time and
// clock difference rows.
constexpr int panelHeight = 100;
constexpr int panelHeightWithOffset = 158;
constexpr const char* longTimeFormat = "hh:nn:ss";

// The panel's value texts stand one blank off their captions.
std::string spaced(const std::string& text) {
    std::string out = " ";
    out += text;
    return out;
}

// A clock difference as a time of day; a server ahead of the PC gets a minus sign.
std::string formatOffset(double days) {
    // Example: with the server 30 minutes ahead, days is -1/48 and the text is "-00:30:00".
    const std::string text = formatDateTime(longTimeFormat, std::fabs(days));
    return days < 0 ? "-" + text : text;
}

}  // namespace

void ActionDisplay::status(const std::string& text) const {
    if (env_.ctx) env_.ctx->status(text);
}

void ActionDisplay::scrollTo(FileTree& tree, TreeNode* node) const {
    if (!node) return;
    if (env_.scrollNodeIntoView)
        env_.scrollNodeIntoView(tree, node);
    else
        tree.makeVisible(node);
}

void ActionDisplay::hoverOnce() {
    CompareView& v = *env_.view;
    if (!v.hintPanel.visible()) return;
    // showDetails resets the count to 0, so the panel stays up for one move event and hides on the
    // second.
    if (++v.hoverCount > 1) v.hintPanel.setVisible(false);
}

void ActionDisplay::compareDoneStatus() const {
    status(compareDoneText(*env_.counters));
}

TreeNode* ActionDisplay::pendingNode() const {
    // Looked up by path, not kept as a pointer: the tree may have been rebuilt while the
    // server worked, and a freed node's address may belong to another node by now.
    const FileTree& tree = *env_.remoteTree;
    // A linear scan that returns the first node whose relative path matches.
    for (TreeNode* n = tree.first(); n; n = tree.next(n))
        if (n->detail.relativePath() == pendingPath_) return n;
    return nullptr;
}

void ActionDisplay::removeNode(FileTree& tree, TreeNode* node) {
    // Summary rows point at their node; a row must not outlive it.
    const auto data = reinterpret_cast<std::intptr_t>(node);
    // Every row holding the node's address is removed from both list views before the tree frees
    // the node.
    for (form::ListView* v : {&env_.view->localListView, &env_.view->remoteListView})
        for (int i = v->findData(data); i >= 0; i = v->findData(data)) v->remove(i);
    tree.remove(node);
}

void ActionDisplay::treeMouseMove(int tag, TreeNode* node, bool idle) {
    hoverOnce();
    // Over the panel, or while an operation runs, a move only counts toward hiding the panel and
    // leaves the status line alone.
    if (!idle || tag == 0 || !node) return;
    const TDetail& d = node->detail;
    const std::string hint = hintText(d.reason, node->stateIndex(), d.kind);
    status(hint.empty() ? std::string() : "[" + d.name + "] - " + hint);
}

void ActionDisplay::treeMouseUp(int tag, TreeNode* node, int x, int y, bool alt, bool idle) {
    if (alt)
        findCounterpartClick(tag, node, idle);
    else
        showDetails(tag, node, x, y);
}

void ActionDisplay::showDetails(int tag, TreeNode* node, int x, int y) {
    CompareView& v = *env_.view;
    const PanelGeometry g = env_.geometry ? env_.geometry() : PanelGeometry{};
    v.hintPanel.setHeight(panelHeight);
    // The local tree anchors the panel to panel8's left edge and the remote tree to the middle
    // splitter; the mouse point comes from the tree.
    v.hintPanelLeft = tag == 1 ? g.panel8Left + x - 5 : g.middleSplitLeft + x + 72;
    v.hintPanelTop = g.panel8Top + y + 10;
    // Without a node the panel is placed and resized but not shown.
    if (!node) return;

    const TDetail& d = node->detail;
    v.nameLbl.setCaption(spaced(d.name));
    v.dirLbl.setCaption(spaced(d.path));
    v.sizeLbl.setCaption(spaced(std::to_string(d.size)));
    v.GMTlabel.setVisible(false);
    v.GMTPanelLabel.setVisible(false);

    TDateTime date = d.dateTime;
    if (tag == 2) {
        const CompareOptions o = env_.options ? env_.options() : CompareOptions{};
        const TDateTime now = env_.now ? env_.now() : nowDateTime();
        // The correction applies only to remote dates, only when both clock probe values are set
        // and the timeOffset option is off, and only for dates in the current year. Example: PC
        // minus server is +1/24, so a remote 10:00 is shown as 11:00, with 10:00 in the actual
        // time row.
        if (o.checkPCTime != 0 && o.checkServerTime != 0 && !o.timeOffset &&
            decodeDateTime(date).year == decodeDateTime(now).year) {
            v.actualDateLbl.setCaption(spaced(formatDateTime("dddd, dd mmm yyyy", date)));
            v.actualTimeLbl.setCaption(spaced(formatDateTime(longTimeFormat, date)));
            v.hintPanel.setHeight(panelHeightWithOffset);
            const double offset = o.checkPCTime - o.checkServerTime;
            v.timeDiffLbl.setCaption(spaced(formatOffset(offset)));
            date += offset;
        }
    }
    v.dateLbl.setCaption(spaced(formatDateTime(" dddd, dd mmm yyyy", date)));
    // A date with a time part of exactly 0, as from a listing that gives only the day, shows "Not
    // available" instead of midnight.
    v.timeLbl.setCaption(timePart(date) == 0 ? " Not available"
                                             : spaced(formatDateTime(longTimeFormat, date)));
    v.typeLbl.setCaption(typeText(d.kind));
    v.actionLbl.setCaption(actionText(node->stateIndex(), d.reason));
    v.actionImage = node->stateIndex();
    v.hintPanel.setVisible(true);
    // Counting restarts here, so hoverOnce hides the panel on the second move after it was shown.
    v.hoverCount = 0;
}

void ActionDisplay::findCounterpartClick(int tag, TreeNode* node, bool idle) {
    if (!node) return;
    FileTree& own = treeByTag(tag);
    FileTree& other = treeByTag(tag == 1 ? 2 : 1);
    TreeNode* found = findCounterpart(other, *node);
    if (!found) {
        if (idle) status("No match");
        return;
    }
    if (idle) status("Match: " + node->detail.name);
    // Both trees are scrolled, so the item and its counterpart come into view together.
    scrollTo(own, node);
    scrollTo(other, found);
}

void ActionDisplay::treeMouseDown(int tag, TreeNode* node, bool rightButton) {
    if (rightButton && node) treeByTag(tag).setSelected(node);
}

bool ActionDisplay::treeDragOver(bool sourceIsTree) {
    if (!sourceIsTree) return false;
    hoverOnce();
    return true;
}

void ActionDisplay::PopupMenu1Popup() {
    const TreeNode* n = env_.localTree->selected();
    env_.view->DeleteNow1.setEnabled(n && !n->detail.isDirectory());
}

void ActionDisplay::PopupMenu2Popup() {
    const TreeNode* n = env_.remoteTree->selected();
    env_.view->DeleteFileNOW1.setEnabled(n && !n->detail.isDirectory());
}

void ActionDisplay::Ignore1Click(int tag) {
    if (TreeNode* n = treeByTag(tag).selected())
        applyOverride(*n, OverrideMode::ignore, *env_.counters);
}

void ActionDisplay::Upload1Click() {
    if (TreeNode* n = env_.localTree->selected())
        applyOverride(*n, OverrideMode::transfer, *env_.counters);
}

void ActionDisplay::Download1Click() {
    if (TreeNode* n = env_.remoteTree->selected())
        applyOverride(*n, OverrideMode::transfer, *env_.counters);
}

void ActionDisplay::Delete2Click() {
    int count = 0;
    if (TreeNode* n = env_.remoteTree->selected())
        count = applyOverride(*n, OverrideMode::deleteItem, *env_.counters);
    // applyOverride's count goes into both the total and the remaining deletes; with no selection
    // it is 0 and only the status text is refreshed.
    env_.counters->deleteCount += count;
    env_.counters->deleteRemaining += count;
    compareDoneStatus();
}

void ActionDisplay::Restore1Click(int tag) {
    if (TreeNode* n = treeByTag(tag).selected())
        applyOverride(*n, OverrideMode::restore, *env_.counters);
    compareDoneStatus();
}

void ActionDisplay::DeleteNow1Click() {
    FileTree& tree = *env_.localTree;
    TreeNode* n = tree.selected();
    if (!n || n->detail.isDirectory()) return;
    const std::string root = env_.localDirectory ? env_.localDirectory() : std::string();
    // Without a local directory the path would point into the file system's root.
    if (root.empty()) return;
    std::error_code ignored;  // the node leaves the tree whether or not the file could go
    std::filesystem::remove(root + n->detail.relativePath(), ignored);
    // The previous node is taken before removal so the view can settle on it; on the first node it
    // is null and scrollTo does nothing.
    TreeNode* before = tree.prev(n);
    removeNode(tree, n);
    scrollTo(tree, before);
}

void ActionDisplay::DeleteFileNOW1Click() {
    // A remote delete starts only when no other operation is under way, and never when there is no
    // operation code to set.
    if (!env_.operation || *env_.operation != 0) return;
    TreeNode* n = env_.remoteTree->selected();
    if (!n) return;
    currentNode_ = n;
    if (n->detail.isDirectory()) return;
    pendingPath_ = n->detail.relativePath();
    // The remote tree holds the server's own names; a converted one might not exist there.
    const std::string relative = n->detail.relativePath();
    currentFileName_ = n->detail.name;
    // With remoteRoot "/www" and a relative path "/docs/a.html" the command names
    // "/www/docs/a.html"; a root of "/" uses the relative path alone.
    const std::string remoteRoot = env_.remoteDirectory ? env_.remoteDirectory() : "/";
    *env_.operation = operationDeleteNow;
    if (env_.deleteFile) env_.deleteFile(remoteRoot == "/" ? relative : remoteRoot + relative);
}

void ActionDisplay::remoteFileDeleted(bool success) {
    // Completions belonging to other operations are ignored here.
    if (!env_.operation || *env_.operation != operationDeleteNow) return;
    FileTree& tree = *env_.remoteTree;
    TreeNode* node = pendingNode();
    if (node) {
        TreeNode* before = tree.prev(node);
        if (success) {
            removeNode(tree, node);
        } else {
            if (env_.transferErrorPrompt)
                env_.transferErrorPrompt("Could not delete: " + currentFileName_);
            // On failure the node stays in the tree with the stateBlinkB mark, and the error
            // prompt shows the file's name.
            tree.setStateIndex(node, stateBlinkB);
        }
        // The scroll afterwards lands on the node before the deleted one.
        currentNode_ = before;
    } else {
        currentNode_ = nullptr;  // the tree was rebuilt meanwhile
    }
    scrollTo(tree, currentNode_);
    *env_.operation = 0;
}

void ActionDisplay::ViewFile1Click() {
    const TreeNode* n = env_.localTree->selected();
    if (!n || n->detail.isDirectory() || !env_.viewFile) return;
    const std::string root = env_.localDirectory ? env_.localDirectory() : std::string();
    env_.viewFile(root + n->detail.relativePath());
}

}  // namespace kestrel::compare
