// The download site: local deletions and new local directories in one call that lets the
// loop run between nodes, then one RETR per new or changed file. Each file is received into a
// temporary file beside its target, stamped with the remote time in PC time, and only then
// renamed over the target.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "transfer/TimeStamp.h"
#include "transfer/TransferSequencer.h"

namespace kestrel {
namespace {

// The stat must succeed and report a directory, so a plain file with the same name does not count.
bool isDirectoryPath(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Both local phases keep looping only while this holds. They stop on an error, a stop request, a
// lost connection, or when the active run is no longer a download, for example after a session
// ended during letLoopRun.
bool TransferSequencer::localPhaseGoesOn() const {
    return !run_.errorSeen && !run_.stopRequested && run_.connected && active_ == Run::download;
}

// The phases run in a fixed order: local deletions, then new local directories, then the file
// transfers. Each phase lets the loop run, so the run may have ended by the time a phase returns;
// active_ is checked after each phase before anything else is touched.
void TransferSequencer::startDownloadSite() {
    beginRun(form::opLocalPhases, true);
    active_ = Run::download;
    deleteLocalPhase();
    if (active_ != Run::download) return;  // the session ended meanwhile
    progress_.setProgress(100);
    if (!run_.stopRequested) work_.status("Creating New Directories");
    createLocalPhase();
    if (active_ != Run::download) return;
    progress_.setProgress(100);
    run_.createDone = true;
    progress_.showFileLabels();
    run_.uploading = false;
    run_.downloading = true;
    run_.currentNode = remoteTree_.first();
    run_.remoteRoot = remoteDirText_;
    // A stop requested during the local phases ends the run before any RETR is issued.
    if (run_.stopRequested) {
        endDownload();
        return;
    }
    work_.status("Download files - 0% complete");
    downloadNext();
}

// Walks the local tree backward from its last node. The count of pending deletions is taken first,
// so the progress can be given as a share of them.
void TransferSequencer::deleteLocalPhase() {
    int total = 0;
    for (TreeNode* n = localTree_.first(); n; n = localTree_.next(n))
        if (isDeletion(n)) ++total;
    work_.status("Deleting " + std::to_string(total) + " Old Files and Directories");
    const std::string localDir = host.localDir ? host.localDir() : std::string();
    int done = 0;
    TreeNode* n = localTree_.last();
    while (n && localPhaseGoesOn()) {
        // The guard avoids a division by zero and skips the zero percentage. For example, 3 of 8
        // deletions done gives 37.
        if (total > 0 && done > 0)
            progress_.setProgress(static_cast<int>(std::trunc(double(done) / total * 100)));
        run_.currentNode = n;
        // The previous node is taken before n can be removed, because the walk continues from it.
        TreeNode* before = localTree_.prev(n);
        // Nodes marked for deletion are left alone unless the delete option is on.
        if (isDeletion(n) && settings_.options.delete_) {
            int answer = form::promptYes;
            if (settings_.options.confirmDelete) {
                run_.blinkNode = true;
                answer = host.showPrompt(3, "Confirm deletion",
                                         "Really delete: " + n->detail.relativePath());
                run_.blinkNode = false;
            }
            // Cancel restores the node's plain state and sets the stop flags, which ends this loop
            // at its next check. No also restores the node, but it counts it as done and the walk
            // goes on.
            if (answer == form::promptCancel) {
                localTree_.setStateIndex(n, plainState(n));
                run_.stopRequested = run_.cancelTransfer = true;
            } else if (answer == form::promptNo) {
                localTree_.setStateIndex(n, plainState(n));
                ++done;
            } else {
                // A file or directory the system refuses to delete leaves the tree all the same,
                // and is reported as a failed item.
                const std::string path = joinLocalPath(localDir, n->detail.relativePath());
                const bool directory = n->detail.reason == reasonRemoveDir;
                issued(directory ? TransferAction::removeLocalDir : TransferAction::deleteLocal,
                       n->detail, path);
                const int result = directory ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
                // A path that is already gone counts as deleted. errno is read only when the call
                // failed.
                if (result == 0 || errno == ENOENT)
                    itemDone();
                else
                    itemFailed(std::strerror(errno));
                localTree_.remove(n);
                run_.currentNode = before;
                scrollNodeIntoView(before, localTree_);
                ++done;
            }
        }
        // Events, including a disconnect, may run here; the loop condition re-checks
        // localPhaseGoesOn before the next node.
        work_.letLoopRun();
        n = before;
    }
}

// Walks the remote tree forward and creates a local directory for each node marked for creation.
void TransferSequencer::createLocalPhase() {
    const std::string localDir = host.localDir ? host.localDir() : std::string();
    const std::size_t count = remoteTree_.count();
    std::size_t visited = 0;
    TreeNode* n = remoteTree_.first();
    while (n && localPhaseGoesOn()) {
        // Progress is visited out of count minus 1. For example, with 5 nodes, the third node
        // shows 50 and the last shows 100. The guard avoids a division by zero for a tree of one
        // node.
        if (count > 1)
            progress_.setProgress(
                static_cast<int>(std::trunc(double(visited) / double(count - 1) * 100)));
        ++visited;
        if (n->detail.reason == reasonCreateDir) {
            const std::string path =
                joinLocalPath(localDir, pathInTree(localTree_, n->detail.relativePath()));
            issued(TransferAction::makeLocalDir, n->detail, path);
            // If the directory already exists, that counts as success. A file with the same name
            // still fails, with the EEXIST text.
            if (::mkdir(path.c_str(), 0777) != 0 && !(errno == EEXIST && isDirectoryPath(path))) {
                itemFailed(std::strerror(errno));
                work_.status("Error: could not create directory on PC");
            } else {
                itemDone();
                // The copy mirrored into the local tree has its reasons cleared, and the remote
                // node is then shown as a plain directory.
                TDetail copy = n->detail;
                copy.reason = reasonNone;
                copy.compareReason = reasonNone;
                mirrorDetailNode(localTree_, copy, treeOptions(false));
                remoteTree_.setStateIndex(n, stateDirectory);
            }
        }
        // The next node is taken before the loop runs, and it is used only if the phase is still
        // going on.
        TreeNode* after = remoteTree_.next(n);
        work_.letLoopRun();
        // A session that ended during that pass has cleared the remote tree.
        if (!localPhaseGoesOn()) break;
        n = after;
    }
}

// Skips, and resets the display of, every node that is not a transfer. When none is left, or the
// transfer was cancelled, it ends the download. Otherwise it starts one RETR. Its completion
// arrives in FTPmarlin1FileReceived, which advances the node and calls this method again.
void TransferSequencer::downloadNext() {
    run_.operation = form::opTransferFiles;
    TreeNode* n = run_.currentNode;
    while (n && !isTransfer(n)) {
        remoteTree_.setStateIndex(n, plainState(n));
        n = remoteTree_.next(n);
    }
    run_.currentNode = n;
    run_.transferDone = n == nullptr;
    if (!n || run_.cancelTransfer) {
        endDownload();
        return;
    }
    const TDetail& d = n->detail;
    clearFileLabels();
    const std::string relative = d.relativePath();
    run_.currentFileName = d.name;
    progress_.setFileSize(d.size);
    ui_.panel.Label13.setCaption(" " + std::to_string(d.size));
    ui_.panel.Label9.setCaption(" 0");
    scrollNodeIntoView(n, remoteTree_);
    if (host.chooseTransferMode) host.chooseTransferMode(d.name);
    ui_.panel.Label37.setCaption(" " + d.name);

    // The fileGet text is appended to the remote name. It is added to the local target only when
    // saveExt is on.
    const std::string& fileGet = settings_.options.fileGet;
    // The local file the compare paired it with, as spelt on disk.
    targetPath_ = joinLocalPath(host.localDir ? host.localDir() : std::string(),
                                pathInTree(localTree_, relative)) +
                  (settings_.options.saveExt ? fileGet : std::string());
    // Data is written to the temporary path, so the existing target stays untouched until the
    // rename in finishDownloadedFile.
    tempPath_ = downloadTempPath(targetPath_);
    ftp_.LocalFile = tempPath_;
    ftp_.RemoteFile = fullRemotePath(run_.remoteRoot, relative) + fileGet;
    progress_.startFileMeasure();
    issued(TransferAction::download, d, ftp_.RemoteFile);
    if (sites_.currentProfile().passive)
        ftp_.RetrieveFilePasv();
    else
        ftp_.RetrieveFile();
}

// Does nothing when no temporary file is pending. A file that is already gone is not logged.
// Clearing the path makes later calls do nothing.
void TransferSequencer::dropTempFile() {
    if (tempPath_.empty()) return;
    if (::unlink(tempPath_.c_str()) != 0 && errno != ENOENT)
        work_.log(2, "KESTREL: could not delete file from PC");
    tempPath_.clear();
}

// Runs when a RETR completes. A completion that arrives after the run ended only removes its
// temporary file.
void TransferSequencer::FTPmarlin1FileReceived() {
    if (active_ != Run::download) {
        dropTempFile();  // a late completion after the run ended
        return;
    }
    if (leftByDisconnect()) return;
    TreeNode* n = run_.currentNode;
    // The size is compared only after a reported success on a known node; an empty result means
    // the size matched or could not be judged.
    const std::string cutOff = n && ftp_.Success() ? sizeMismatch(n->detail) : std::string();
    if (!ftp_.Success() || !n || !cutOff.empty()) {
        itemFailed(cutOff.empty() ? serverReply() : cutOff);
        transferErrorPrompt("Could not download: " + run_.currentFileName);
        ftp_.CloseLocalFile();
        dropTempFile();
    } else if (run_.stopPressed) {
        inFlight_.reset();
        dropTempFile();
    } else {
        finishDownloadedFile(n);
    }
    // The error prompt or the finishing steps may have ended the run, so the walk continues only
    // while the download is still active. downloadNext skips ahead to the next transfer node.
    if (active_ != Run::download) return;
    if (run_.currentNode) run_.currentNode = remoteTree_.next(run_.currentNode);
    phaseText("Downloading - ", run_.counters.transferCount, run_.counters.transferRemaining);
    downloadNext();
}

// A binary download that brought fewer or more bytes than the listing gave: the server's
// "complete" reply is not enough when the data connection was cut (a 226 sent after half the
// file). Text transfers may change line ends, and inexact listed sizes prove nothing.
std::string TransferSequencer::sizeMismatch(const TDetail& listed) {
    // For example, an exact listed size of 1000 bytes with 500 received, in binary mode, logs and
    // returns "received 500 of 1000 bytes", and the caller treats that as the failure reason.
    if (ftp_.TransferMode != BinaryTransfer || !listed.sizeExact) return "";
    if (ftp_.BytesTransferred == listed.size) return "";
    const std::string what = "received " + std::to_string(ftp_.BytesTransferred) + " of " +
                             std::to_string(listed.size) + " bytes";
    work_.log(2, "KESTREL: " + run_.currentFileName + ": " + what);
    return what;
}

// The received file: stamped, given the old copy's permissions, renamed over the target.
void TransferSequencer::finishDownloadedFile(TreeNode* node) {
    work_.sound(9);
    // The remote time plus the site offset is stamped on the temporary file before the rename, so
    // the target appears with that time.
    const TDateTime stamped = node->detail.dateTime + siteOffset();
    const StampResult stamp = stampFileTime(
        tempPath_, stamped, [this](int kind, const std::string& text) { work_.log(kind, text); });
    struct stat old {};
    // An existing regular target lends its permission bits to the replacement.
    if (::stat(targetPath_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::chmod(tempPath_.c_str(), old.st_mode & 07777);
    // If the rename fails, the temporary file is removed and the old target stays. The remote node
    // keeps its state, and the remaining count is not lowered.
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
        itemFailed(std::string("could not replace the local file: ") + std::strerror(errno));
        work_.log(2, "KESTREL: could not replace local file: " + targetPath_);
        transferErrorPrompt("Could not download: " + run_.currentFileName);
        dropTempFile();
        return;
    }
    // The temporary file is now the target, so clearing the path keeps endDownload and
    // dropTempFile from deleting it.
    tempPath_.clear();
    itemDone();
    if (stamp != StampResult::openFailed) logs_.writeDownloadLog(targetPath_);
    TDetail copy = node->detail;
    copy.reason = reasonNone;
    copy.compareReason = reasonNone;
    copy.compareState = -1;
    // The local copy as it now is: the record of what was received.
    struct stat received {};
    // If the target cannot be stat'ed, an empty SentState is recorded.
    const SentState state = ::stat(targetPath_.c_str(), &received) == 0
                                ? SentState{modificationTimeNs(received), received.st_size}
                                : SentState{};
    // The local node takes the stamped time and the modification time actually found on disk.
    if (TreeNode* local = mirrorDetailNode(localTree_, copy, treeOptions(false))) {
        local->detail.dateTime = stamped;
        local->detail.mtimeNs = state.mtimeNs;
    }
    if (sentRecord) sentRecord->remember(sentRecordKey(node->detail), state);
    remoteTree_.setStateIndex(node, stateFile);
    --run_.counters.transferRemaining;
}

// Only ends a download run that is still active. A non-empty temporary path means the run stopped
// mid-file, so the local file is closed before it is unlinked.
void TransferSequencer::endDownload() {
    if (active_ != Run::download) return;
    if (!tempPath_.empty()) {  // stopped in the middle of a file
        ftp_.CloseLocalFile();
        dropTempFile();
    }
    finishRun("Download Complete", false);
}

}  // namespace kestrel
