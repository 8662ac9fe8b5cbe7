// The upload site's three phases against the server: delete (DELE / RMD, walking the remote
// tree backwards), create (MKD, optionally SITE CHMOD), upload (STOR, optionally SITE CHMOD).
#include "transfer/TransferSequencer.h"

namespace kestrel {
namespace {

// The record as it goes into the other tree: what it was marked for does not travel with it.
TDetail mirroredCopy(const TDetail& d) {
    // Every field except the three marking fields is kept; those are reset so the node added to
    // the other tree starts unmarked, with compareState at -1.
    TDetail copy = d;
    copy.reason = reasonNone;
    copy.compareReason = reasonNone;
    copy.compareState = -1;
    return copy;
}

// Used only for log lines: each CR or LF becomes '?', so a name like "a\nb" is logged as "a?b" on
// a single line.
std::string visibleName(std::string name) {
    for (char& c : name)
        if (c == '\r' || c == '\n') c = '?';
    return name;
}

}  // namespace

void TransferSequencer::startUploadSite() {
    beginRun(form::opDeleteRemote, false);
    active_ = Run::upload;
    run_.remoteRoot = remoteDirText_;
    // last() is the final node in pre-order (the deepest last descendant), so walking back with
    // prev() reaches every file of a directory before the directory itself; the walk stops at the
    // last node marked for deletion.
    TreeNode* n = remoteTree_.last();
    while (n && !isDeletion(n)) n = remoteTree_.prev(n);
    run_.currentNode = n;
    const form::WorkCounters& c = run_.counters;
    phaseText("Deleting - ", c.deleteCount, c.deleteRemaining);
    progress_.setProgress(0);
    deleteNextRemote();
}

// Answers of No are handled inside the loop without a server round trip. The function returns once
// a DELE or RMD goes out, and that command's completion re-enters through FTPmarlin1FileDeleted.
void TransferSequencer::deleteNextRemote() {
    form::WorkCounters& c = run_.counters;
    for (;;) {
        // Keeps the total at least as large as what remains, so the progress never shows more
        // remaining than total.
        if (c.deleteRemaining > c.deleteCount) c.deleteCount = c.deleteRemaining;
        TreeNode* n = run_.currentNode;
        // With deletion turned off the walk finds nothing, and the run moves straight on to the
        // create phase.
        if (!settings_.options.delete_) n = nullptr;  // nothing qualifies
        while (n && !isDeletion(n)) n = remoteTree_.prev(n);
        // Each of the three exits starts the create phase. When cancelTransfer is set, the create
        // and upload phases issue nothing and fall through to endUpload.
        if (c.deleteRemaining < 1 || run_.cancelTransfer || !n) {
            startCreatePhase();
            return;
        }
        run_.currentNode = n;
        run_.currentFileName = n->detail.name;
        // A changed file is marked for deletion too, so it is deleted here as a file; only
        // reasonRemoveDir uses RMD.
        const bool directory = n->detail.reason == reasonRemoveDir;
        int answer = form::promptYes;
        if (settings_.options.confirmDelete) {
            if (!directory) scrollNodeIntoView(n, remoteTree_);
            // Set only while the prompt is open, so the node blinks just during the question.
            run_.blinkNode = true;
            answer = host.showPrompt(
                3, directory ? "Confirm directory deletion" : "Confirm file deletion",
                "Really delete: " + n->detail.relativePath());
            run_.blinkNode = false;
        }
        // Cancel restores the node's plain icon and ends the whole run at once: no create or
        // upload phase follows.
        if (answer == form::promptCancel) {
            remoteTree_.setStateIndex(n, plainState(n));
            run_.cancelTransfer = true;
            endUpload();
            return;
        }
        // No skips the node as if it were done: the remaining count goes down and the walk carries
        // on from the previous node.
        if (answer == form::promptNo) {
            remoteTree_.setStateIndex(n, plainState(n));
            --c.deleteRemaining;
            run_.currentNode = remoteTree_.prev(n);
            if (run_.currentNode) scrollNodeIntoView(run_.currentNode, remoteTree_);
            continue;
        }
        // A remote node carries the server's own name: delete that one, not a converted one.
        const std::string path = fullRemotePath(run_.remoteRoot, n->detail.relativePath());
        // Registered before the command goes out, so its completion, or the session's end, settles
        // it.
        issued(directory ? TransferAction::removeRemoteDir : TransferAction::deleteRemote,
               n->detail, path);
        if (directory)
            ftp_.RemoveDir(path, settings_.options.userRMDIR ? "RMDIR" : "");
        else
            ftp_.DeleteFile(path);
        return;
    }
}

// Serves both file and directory deletions. On failure the node stays in the tree with the
// stateBlinkB icon, and the run still goes on.
void TransferSequencer::FTPmarlin1FileDeleted() {
    if (active_ != Run::upload || leftByDisconnect() || !run_.currentNode) return;
    TreeNode* n = run_.currentNode;
    // Read before remove(n), because remove frees the node and renumbers its siblings.
    TreeNode* before = remoteTree_.prev(n);
    if (ftp_.Success()) {
        itemDone();
        remoteTree_.remove(n);
    } else {
        itemFailed(serverReply());
        transferErrorPrompt("Could not delete: " + run_.currentFileName);
        remoteTree_.setStateIndex(n, stateBlinkB);
    }
    run_.currentNode = before;
    scrollNodeIntoView(before, remoteTree_);
    form::WorkCounters& c = run_.counters;
    // Counted down on failure too, so a refused deletion is not tried again in this run.
    --c.deleteRemaining;
    // Skipped when the total is 0, the case where phaseProgressText would produce "".
    if (c.deleteCount > 0) {
        progress_.setProgress(phasePercent(c.deleteCount, c.deleteRemaining));
        phaseText("Deleting - ", c.deleteCount, c.deleteRemaining);
    }
    deleteNextRemote();
}

void TransferSequencer::startCreatePhase() {
    run_.createStarted = true;
    phaseText("Creating - ", run_.counters.createCount, run_.counters.createRemaining);
    // Walks the local tree forward in pre-order, so a directory is made before any directory below
    // it.
    run_.currentNode = localTree_.first();
    createNext();
}

void TransferSequencer::createNext() {
    TreeNode* n = run_.currentNode;
    for (;;) {
        while (n && n->detail.reason != reasonCreateDir) n = localTree_.next(n);
        if (!n || !hasLineBreak(n->detail.relativePath())) break;
        // No command line may carry such a name; its files are skipped the same way.
        work_.log(2, "KESTREL: not created, the name holds a line break: " +
                         visibleName(n->detail.relativePath()));
        localFailure(TransferAction::makeRemoteDir, n->detail, remotePath(n->detail),
                     "the name holds a line break");
        n = localTree_.next(n);
    }
    run_.currentNode = n;
    // Only true when the walk ran off the end; a cancel leaves it false, and startUploadPhase then
    // sets it anyway.
    run_.createDone = n == nullptr;
    if (n && !run_.cancelTransfer) {
        run_.currentFileName = n->detail.name;
        run_.newDirPath = remotePath(n->detail);
        issued(TransferAction::makeRemoteDir, n->detail, run_.newDirPath);
        ftp_.MakeDir(run_.newDirPath);
        return;
    }
    startUploadPhase();
}

void TransferSequencer::FTPmarlin1DirectoryCreated() {
    // Returns without acting once the run has ended, after a Disconnect, or when no node is
    // current.
    if (active_ != Run::upload || leftByDisconnect() || !run_.currentNode) return;
    TreeNode* n = run_.currentNode;
    if (!ftp_.Success()) {
        itemFailed(serverReply());
        transferErrorPrompt("Could not create: " + run_.currentFileName);
        // Checked only after the error prompt has returned.
        if (run_.cancelTransfer)
            stopAndEnd(true);
        else
            createNextAfter();
        return;
    }
    itemDone();
    // treeOptions() defaults to remote, so the mirrored node gets the converted name that was sent
    // in MKD.
    mirrorDetailNode(remoteTree_, mirroredCopy(n->detail), treeOptions());
    localTree_.setStateIndex(n, stateDirectory);
    scrollNodeIntoView(n, localTree_);
    --run_.counters.createRemaining;
    // Tells the window that the next completion, the SITE CHMOD one, must call createNextAfter.
    // Without CHMOD it is called directly here.
    run_.pendingCommand = form::pendingCreateNext;
    if (settings_.options.useCHMODdir)
        ftp_.Quote("SITE CHMOD " + settings_.options.CHMODcmdDir + " " + run_.newDirPath);
    else
        createNextAfter();
}

// Reached after both success and failure. The guard drops a CHMOD completion that arrives after
// the run has ended; the step past the current node means a failed directory is not retried.
void TransferSequencer::createNextAfter() {
    if (active_ != Run::upload || leftByDisconnect()) return;
    run_.pendingCommand = form::pendingNone;
    if (run_.currentNode) run_.currentNode = localTree_.next(run_.currentNode);
    const form::WorkCounters& c = run_.counters;
    if (c.createCount > 0) {
        progress_.setProgress(phasePercent(c.createCount, c.createRemaining));
        phaseText("Creating - ", c.createCount, c.createRemaining);
    }
    createNext();
}

// Also reached when the create phase stopped on a cancel; uploadNext then ends the run at once.
void TransferSequencer::startUploadPhase() {
    run_.createDone = true;
    progress_.showFileLabels();
    run_.uploading = true;
    run_.downloading = false;
    run_.currentNode = localTree_.first();
    phaseText("Uploading - ", run_.counters.transferCount, run_.counters.transferRemaining);
    run_.operation = form::opTransferFiles;
    uploadNext();
}

void TransferSequencer::uploadNext() {
    TreeNode* n = run_.currentNode;
    for (;;) {
        // Every node passed over, directories and unmarked files alike, gets its plain icon back.
        while (n && !isTransfer(n)) {
            localTree_.setStateIndex(n, plainState(n));
            n = localTree_.next(n);
        }
        if (!n || !hasLineBreak(n->detail.relativePath())) break;
        work_.log(2, "KESTREL: not uploaded, the name holds a line break: " +
                         visibleName(n->detail.relativePath()));
        localFailure(TransferAction::upload, n->detail, localPathOf(n->detail),
                     "the name holds a line break");
        n = localTree_.next(n);
    }
    run_.currentNode = n;
    run_.transferDone = n == nullptr;
    if (!n || run_.cancelTransfer) {
        endUpload();
        return;
    }
    clearFileLabels();
    // LocalFile and RemoteFile must be set on the client before StoreFile. RemoteFile is read
    // again in FTPmarlin1FileStored for the SITE CHMOD.
    ftp_.LocalFile = localPathOf(n->detail);
    run_.currentFileName = n->detail.name;
    scrollNodeIntoView(n, localTree_);
    if (host.chooseTransferMode) host.chooseTransferMode(n->detail.name);
    ui_.panel.Label37.setCaption(" " + n->detail.name);
    ftp_.RemoteFile = remotePath(n->detail);
    progress_.startFileMeasure();
    // Reset for each file, so an open error from an earlier file cannot colour this one.
    openFailed_ = false;
    issued(TransferAction::upload, n->detail, ftp_.RemoteFile);
    // Until the server confirms the file, its copy there may be cut short.
    if (sentRecord) sentRecord->markSending(sentRecordKey(n->detail), n->detail.mtimeNs);
    // Passive or active data connection comes from the current site profile.
    if (sites_.currentProfile().passive)
        ftp_.StoreFilePasv();
    else
        ftp_.StoreFile();
}

void TransferSequencer::uploadFileOpenFailed() {
    if (active_ != Run::upload) return;
    transferErrorPrompt("Kestrel could not open file: " + ftp_.LocalFile);
    work_.status("");
    // No failure is recorded here, so the item is settled once, in FTPmarlin1FileStored, which
    // also skips a second prompt.
    openFailed_ = true;  // the store's completion follows and decides what comes next
}

void TransferSequencer::FTPmarlin1FileStored() {
    if (active_ != Run::upload || leftByDisconnect() || !run_.currentNode) return;
    TreeNode* n = run_.currentNode;
    if (!ftp_.Success()) {
        // Example: for an open failure the reason is "could not open the local file C:\x.txt";
        // otherwise it is the server's reply.
        itemFailed(openFailed_ ? "could not open the local file " + ftp_.LocalFile : serverReply());
        if (!openFailed_) transferErrorPrompt("Could not upload: " + run_.currentFileName);
        openFailed_ = false;
        if (run_.cancelTransfer)
            stopAndEnd(true);
        else
            uploadNextAfter();
        return;
    }
    // The server confirmed the file: remember the local file as it was scanned and sent.
    if (sentRecord)
        sentRecord->remember(sentRecordKey(n->detail), {n->detail.mtimeNs, n->detail.size});
    // After Stop the file stays remembered, but this handler does nothing more: no item report, no
    // mirroring and no next step.
    if (run_.stopPressed) return;
    itemDone();
    work_.sound(9);
    // The remote tree holds server times: the local time less the site's offset.
    TDetail copy = mirroredCopy(n->detail);
    // Example: a local time of 14:00 with a site offset of two hours shows as 12:00 in the remote
    // tree.
    copy.dateTime -= siteOffset();
    mirrorDetailNode(remoteTree_, copy, treeOptions());
    localTree_.setStateIndex(n, stateFile);
    --run_.counters.transferRemaining;
    // Logs the unconverted relative path under the directory text captured at the start, not the
    // converted RemoteFile.
    logs_.writeUploadLog(fullRemotePath(remoteDirText_, n->detail.relativePath()));
    run_.pendingCommand = form::pendingUploadNext;
    if (settings_.options.useCHMOD)
        ftp_.Quote("SITE CHMOD " + settings_.options.CHMODcmd + " " + ftp_.RemoteFile);
    else
        uploadNextAfter();
}

// Like createNextAfter: reached after both a stored and a failed file, and a late CHMOD completion
// is ignored once the run is over.
void TransferSequencer::uploadNextAfter() {
    if (active_ != Run::upload || leftByDisconnect()) return;
    run_.pendingCommand = form::pendingNone;
    if (run_.currentNode) run_.currentNode = localTree_.next(run_.currentNode);
    phaseText("Uploading - ", run_.counters.transferCount, run_.counters.transferRemaining);
    uploadNext();
}

void TransferSequencer::endUpload() {
    // Acts only while an upload run is active.
    if (active_ != Run::upload) return;
    finishRun("Remote Site Update Complete", true);
}

}  // namespace kestrel
