// What the upload and the download sequences share: the Transfer button, paths, the phase
// progress texts, the error prompt, scrolling, and the start and end of a run.
#include "transfer/TransferSequencer.h"

#include <cmath>
#include <functional>

#include "transfer/TimeStamp.h"

namespace kestrel {

// Scrolls so that node sits about half a view below the top. before is half of viewHeight/16: a
// viewHeight of 320 gives 20, then 10, so the loop walks back ten visible nodes. If the start is
// reached early, the tree's first node becomes the top item. A null node leaves the view
// unchanged.
void scrollNodeIntoView(TreeNode* node, FileTree& tree) {
    if (!node) return;
    const int before = (tree.viewHeight() / 16) / 2;
    TreeNode* top = node;
    for (int i = 0; i < before; ++i) {
        TreeNode* p = tree.prevVisible(top);
        if (!p) {
            top = tree.first();
            break;
        }
        top = p;
    }
    tree.setTopItem(top);
}

// Local and remote variants share one verb. The final return covers values outside the listed
// enumerators.
const char* transferActionText(TransferAction action) {
    switch (action) {
        case TransferAction::deleteRemote:
        case TransferAction::deleteLocal:
            return "delete";
        case TransferAction::removeRemoteDir:
        case TransferAction::removeLocalDir:
            return "remove directory";
        case TransferAction::makeRemoteDir:
        case TransferAction::makeLocalDir:
            return "create directory";
        case TransferAction::upload:
            return "upload";
        case TransferAction::download:
            return "download";
    }
    return "transfer";
}

// The result is truncated, not rounded: total 3 and remaining 1 give 66.67, shown as 66. A total
// of zero or less gives 0 instead of dividing by zero.
int phasePercent(int total, int remaining) {
    if (total <= 0) return 0;
    return static_cast<int>(std::trunc(static_cast<double>(total - remaining) / total * 100.0));
}

// phase is prepended exactly as given, so it must carry its own separator. With total 3 and
// remaining 1 the result is phase + "66% complete  [3 total, 1 remain]". Empty for total <= 0.
std::string phaseProgressText(const std::string& phase, int total, int remaining) {
    if (total <= 0) return {};
    return phase + std::to_string(phasePercent(total, remaining)) + "% complete  [" +
           std::to_string(total) + " total, " + std::to_string(remaining) + " remain]";
}

// Every run of slashes in the joined string collapses to one, wherever it occurs: "/home/u/" and
// "/docs/a.html" give "/home/u/docs/a.html". An empty localDir gives "/docs/a.html".
std::string joinLocalPath(const std::string& localDir, const std::string& relative) {
    std::string joined = localDir + "/" + relative;
    std::string out;
    out.reserve(joined.size());
    for (char c : joined)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
    return out;
}

// relative starts with a slash. A root of "/" or "" returns it unchanged. "/www/" drops relative's
// first character to avoid a double slash, and "/www" joins directly, so both give
// "/www/docs/a.html".
std::string fullRemotePath(const std::string& remoteRoot, const std::string& relative) {
    if (remoteRoot == "/" || remoteRoot.empty()) return relative;
    if (remoteRoot.back() == '/') return remoteRoot + relative.substr(1);
    return remoteRoot + relative;
}

// The partial download is a hidden sibling in the target's directory: "/d/a.html" becomes
// "/d/.a.html.kestrel-part". A target without a slash yields a name with no directory.
std::string downloadTempPath(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    static constexpr const char* suffix = ".kestrel-part";
    // A long name would make the temporary name too long for the file system.
    if (name.size() + 16 > 255)
        return dir + ".kestrel-part-" + std::to_string(std::hash<std::string>{}(name));
    return dir + "." + name + suffix;
}

// logs_ reads settings.options at every write and logs through work by reference, so both settings
// and work must outlive this object.
TransferSequencer::TransferSequencer(TFTPmarlin& ftp, FileTree& localTree, FileTree& remoteTree,
                                     form::RunState& run, const Settings& settings, SiteList& sites,
                                     TransferProgress& progress, Controls controls,
                                     const form::WorkContext& work)
    : ftp_(ftp),
      localTree_(localTree),
      remoteTree_(remoteTree),
      run_(run),
      settings_(settings),
      sites_(sites),
      progress_(progress),
      ui_(controls),
      work_(work),
      logs_(settings.options,
            [&work](int kind, const std::string& text) { work.log(kind, text); }) {}

void TransferSequencer::updateBtnClick() {
    // A pending edit of the remote directory is applied before the connection check, so the run
    // starts from the edited directory. The current profile's download flag then picks which
    // sequence runs.
    if (host.applyRemoteDirEdit) host.applyRemoteDirEdit();
    if (!run_.connected) {
        work_.status("Kestrel not connected");
        return;
    }
    if (sites_.currentProfile().download)
        startDownloadSite();
    else
        startUploadSite();
}

std::string TransferSequencer::remoteRelative(const TDetail& d) const {
    // Directory names and file names go through different conversions. The node's path always goes
    // through the directory conversion and is joined to the name with one slash.
    const std::string name = d.isDirectory() ? conversion.dir(d.name) : conversion.file(d.name);
    return conversion.dir(d.path) + "/" + name;
}

std::string TransferSequencer::remotePath(const TDetail& d) const {
    return fullRemotePath(run_.remoteRoot, remoteRelative(d));
}

std::string TransferSequencer::localPathOf(const TDetail& d) const {
    // Without a localDir callback the directory is empty, so the result starts at the file-system
    // root.
    return joinLocalPath(host.localDir ? host.localDir() : std::string(), d.relativePath());
}

TreeOptions TransferSequencer::treeOptions(bool remote) const {
    TreeOptions o;
    // Only the remote tree gets the name conversion.
    if (remote) o.conversion = conversion;
    o.expandTree = settings_.options.expandTree;
    return o;
}

TDateTime TransferSequencer::siteOffset() const {
    const TFTPprofile& site = sites_.currentProfile();
    return siteTimeOffset(site.checkPCTime, site.checkServerTime, settings_.options.timeOffset);
}

void TransferSequencer::phaseText(const char* phase, int total, int remaining) {
    // Skips the status update when total is zero, where phaseProgressText would return an empty
    // string.
    if (total > 0) work_.status(phaseProgressText(phase, total, remaining));
}

bool TransferSequencer::hasLineBreak(const std::string& s) const {
    return s.find_first_of("\r\n") != std::string::npos;
}

void TransferSequencer::transferErrorPrompt(const std::string& text) {
    work_.status(text);
    work_.sound(8);
    // Status and sound happen on every error. The prompt is skipped after a data time-out, when
    // the error-prompt option is off, or when the run is already canceled. Any answer other than
    // promptYes cancels the rest of the run.
    if (run_.dataTimedOut || !settings_.options.errorPrompt || run_.cancelTransfer) return;
    if (!host.showPrompt) return;
    if (host.showPrompt(2, text, "Try to continue with transfer?") != form::promptYes)
        run_.cancelTransfer = true;
}

void TransferSequencer::beginRun(int operation, bool download) {
    // Every per-run record is reset before the panel opens, so counters and failures describe only
    // this run. The remote directory edit is disabled for the run and its text is kept.
    outcome_ = TransferOutcome{};
    outcome_.download = download;
    outcome_.end = TransferEnd::running;
    inFlight_.reset();
    if (events.started) events.started();
    run_.operation = operation;
    run_.stopPressed = run_.stopRequested = run_.errorSeen = false;
    run_.createStarted = run_.createDone = run_.transferDone = run_.cancelTransfer = false;
    openFailed_ = false;
    progress_.showTransferPanel();
    if (host.allButtonsOff) host.allButtonsOff();
    ui_.stopBtn.setEnabled(true);
    ui_.remoteDirEdit.setEnabled(false);  // shown greyed while disabled
    remoteDirText_ = ui_.remoteDirEdit.text();
}

void TransferSequencer::clearFileLabels() {
    // Blanks the rate, the time left, both byte counts and the file name, and leaves the caption
    // labels unchanged.
    for (form::Label* l : {&ui_.panel.kpsLabel, &ui_.panel.timeRemainLabel, &ui_.panel.Label9,
                           &ui_.panel.Label13, &ui_.panel.Label37})
        l->setCaption("");
}

void TransferSequencer::finishRun(const char* doneText, bool upload) {
    active_ = Run::none;
    // A command still out here was stopped by the user: canceled with the run, not failed.
    inFlight_.reset();
    // The end is decided after the pending item is dropped, so a stopped command counts neither as
    // done nor as failed.
    outcome_.end = run_.cancelTransfer ? TransferEnd::canceled : TransferEnd::completed;
    run_.transferDone = true;
    run_.operation = form::opNone;
    (upload ? run_.uploading : run_.downloading) = false;
    run_.blinkNode = false;
    run_.currentNode = nullptr;
    // There are three endings. A canceled run logs at kind 1. A completed run with failures logs
    // the count at kind 2: doneText "Done" with two failures gives "Done - 2 items failed". A run
    // with no failures logs doneText at kind 3.
    if (run_.cancelTransfer) {
        work_.status("Transfer canceled");
        work_.log(1, "Transfer canceled");
    } else if (!outcome_.failures.empty()) {
        // The run went to its end, but not everything in it was done.
        const std::size_t n = outcome_.failures.size();
        const std::string text = std::string(doneText) + " - " + std::to_string(n) +
                                 (n == 1 ? " item" : " items") + " failed";
        work_.status(text);
        work_.log(2, text);
    } else {
        work_.status(doneText);
        work_.log(3, doneText);
    }
    progress_.hideFileLabels();
    ui_.stopBtn.setEnabled(false);
    ui_.updateBtn.setEnabled(false);
    if (host.mainButtonsOn) host.mainButtonsOn();
    progress_.hideTransferPanel();
    work_.sound(5);
    // The finished event fires after the panel is hidden and the buttons are restored, and before
    // any quit.
    if (events.finished) events.finished(outcome_);
    const auto quit = [this] {
        if (host.quit)
            host.quit();
        else
            ftp_.Quit();
    };
    // A multi-site run always quits here. Otherwise the exit option quits and also marks the exit
    // as pending.
    if (run_.multiSiteActive) {
        quit();
    } else if (settings_.options.exit) {
        run_.exitPending = true;
        quit();
    }
}

// A failed step after which the user chose to stop: Stop's flags, then the end of the run.
// The client is idle here, so nothing is aborted on the wire.
void TransferSequencer::stopAndEnd(bool upload) {
    // The operation is cleared before the host's Stop handler runs and before the run ends.
    run_.operation = form::opNone;
    if (host.stopBtnClick) host.stopBtnClick();
    if (upload)
        endUpload();
    else
        endDownload();
}

bool TransferSequencer::leftByDisconnect() {
    // Applies only to an active run that Stop was pressed on without canceling it. That run is
    // ended as a lost session, and true tells the caller it has ended.
    if (active_ == Run::none || !run_.stopPressed || run_.cancelTransfer) return false;
    sessionLost();
    // The QUIT of the Disconnect was refused while the client was busy with this step; the
    // client is idle now, so the disconnect can complete.
    if (ftp_.Connected && !ftp_.Busy) {
        if (host.quit)
            host.quit();
        else
            ftp_.Quit();
    }
    return true;
}

void TransferSequencer::sessionLost() {
    // Repeated calls do nothing more, because the first call clears active_. The local file is
    // closed before the temporary file is dropped. A command still pending is recorded as failed
    // before the end becomes interrupted, so the finished event sees it among the failures.
    if (active_ == Run::none) return;
    ftp_.CloseLocalFile();
    dropTempFile();
    active_ = Run::none;
    run_.uploading = run_.downloading = false;
    run_.blinkNode = false;
    run_.currentNode = nullptr;
    progress_.hideFileLabels();
    if (inFlight_) itemFailed("the session ended before the server confirmed it");
    outcome_.end = TransferEnd::interrupted;
    if (events.finished) events.finished(outcome_);
}

void TransferSequencer::issued(TransferAction action, const TDetail& d, const std::string& target) {
    // Only one pending item is held. A second call before itemDone or itemFailed replaces the
    // first, which is then counted nowhere.
    inFlight_ = TransferItem{action, d.relativePath(), target};
}

void TransferSequencer::itemDone() {
    // Does nothing without a pending item, so a call after sessionLost or finishRun counts
    // nothing. The item is moved out and cleared before counting, so itemDone handlers see no
    // pending item.
    if (!inFlight_) return;
    const TransferItem item = std::move(*inFlight_);
    inFlight_.reset();
    switch (item.action) {
        case TransferAction::deleteRemote:
        case TransferAction::removeRemoteDir:
        case TransferAction::deleteLocal:
        case TransferAction::removeLocalDir:
            ++outcome_.deleted;
            break;
        case TransferAction::makeRemoteDir:
        case TransferAction::makeLocalDir:
            ++outcome_.created;
            break;
        case TransferAction::upload:
        case TransferAction::download:
            ++outcome_.transferred;
            break;
    }
    if (events.itemDone) events.itemDone(item);
}

void TransferSequencer::itemFailed(std::string reason) {
    if (!inFlight_) return;
    // The failure is copied into outcome_, and the same value is passed to the event.
    TransferFailure failure{std::move(*inFlight_), std::move(reason)};
    inFlight_.reset();
    outcome_.failures.push_back(failure);
    if (events.itemFailed) events.itemFailed(failure);
}

void TransferSequencer::localFailure(TransferAction action, const TDetail& d,
                                     const std::string& target, std::string reason) {
    // Used for local actions that have no server reply: the item is recorded and failed at once,
    // leaving nothing pending.
    issued(action, d, target);
    itemFailed(std::move(reason));
}

std::string TransferSequencer::serverReply() const {
    std::string reply = host.lastReply ? host.lastReply() : std::string();
    // A missing or empty reply becomes a fixed refusal text, so a failure reason is never empty.
    return reply.empty() ? std::string("refused by the server") : reply;
}

}  // namespace kestrel
