// The transfer sequencer: carries out what the compare marked, one FTP operation at a time.
//
// Upload site: delete phase (walking the remote tree backwards, so a directory's contents go
// before the directory), create phase (MKD, optionally SITE CHMOD), upload phase (STOR,
// optionally SITE CHMOD), endUpload. Download site: the local deletions and directories in one
// call that lets the loop run between nodes, then the RETR loop, endDownload. Each step starts
// from the FTP client's completion event of the step before; the window forwards those events
// (and the permission command's completion, by pendingCommand) to the handlers below.
//
// A download is written to a hidden temporary file beside its target and renamed over the
// target only once complete and stamped, so a failed or stopped download leaves the previous
// copy as it was. A local file whose name holds CR or LF is never uploaded.
// Once a run has ended (endUpload / endDownload), late events of that run only clean up.
//
// Every item ends either confirmed (the server's 2xx, or the local operation succeeded) or
// failed; both are reported through `events` and counted in outcome(), with the server's reply
// for a refused command. An item under way when the session ends counts as failed.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/Settings.h"
#include "config/SiteList.h"
#include "form/Controls.h"
#include "form/RunState.h"
#include "form/WorkContext.h"
#include "ftp/Ftp.h"
#include "transfer/Progress.h"
#include "transfer/TransferLogs.h"
#include "transfer/TransferOutcome.h"
#include "trees/FileTree.h"
#include "trees/SentRecord.h"
#include "trees/TreeOps.h"

namespace kestrel {

// Makes `node` show about half-way down its tree's view: the top item becomes the node
// (viewHeight div 16) div 2 rows before it, or the tree's first node when there are fewer.
void scrollNodeIntoView(TreeNode* node, FileTree& tree);

// "Uploading - 40% complete  [5 total, 3 remain]"; "" when total is not above 0.
std::string phaseProgressText(const std::string& phase, int total, int remaining);
int phasePercent(int total, int remaining);

// Local directory + relative path, with no doubled separator.
std::string joinLocalPath(const std::string& localDir, const std::string& relative);
// The remote directory + relative path; the root "/" is not doubled.
std::string fullRemotePath(const std::string& remoteRoot, const std::string& relative);
// The hidden file beside `target` that a download is written to first.
std::string downloadTempPath(const std::string& target);

// What a node's reason asks of the sequencer, and the plain icon it gets back afterwards.
inline bool isDeletion(const TreeNode* n) {
    const int r = n->detail.reason;
    return r == reasonDeleteFile || r == reasonChangedFile || r == reasonRemoveDir;
}
inline bool isTransfer(const TreeNode* n) {
    const int r = n->detail.reason;
    return r == reasonNewFile || r == reasonChangedFile;
}
inline int plainState(const TreeNode* n) {
    return n->detail.isDirectory() ? stateDirectory : stateFile;
}

class TransferSequencer {
  public:
    // What the sequencer needs of its window.
    struct Host {
        std::function<void()> allButtonsOff, mainButtonsOn;
        std::function<void()> stopBtnClick;        // presses Stop
        std::function<void()> applyRemoteDirEdit;  // the remote directory box into the site
        // The yes/no(/cancel) prompt: kind 2 Yes/No, 3 Yes/No/Cancel; 0 Yes, 1 No, 2 Cancel.
        std::function<int(int kind, const std::string&, const std::string&)> showPrompt;
        std::function<std::string()> localDir;  // localDirLabel's directory
        // Sets the client's TransferMode and the mode label for a file name.
        std::function<void(const std::string& name)> chooseTransferMode;
        // The server's last final reply line ("550 No such file"), for failed items.
        std::function<std::string()> lastReply;
        // Ends the session (QUIT) once the run is over; the client's Quit when empty.
        std::function<void()> quit;
    };

    // What the run reports as it goes; empty members are skipped.
    struct Events {
        std::function<void()> started;
        std::function<void(const TransferItem&)> itemDone;
        std::function<void(const TransferFailure&)> itemFailed;
        std::function<void(const TransferOutcome&)> finished;  // completed, canceled or lost
    };

    struct Controls {
        form::Edit& remoteDirEdit;
        form::Button& updateBtn;
        form::Button& stopBtn;
        TransferPanel& panel;
    };

    TransferSequencer(TFTPmarlin& ftp, FileTree& localTree, FileTree& remoteTree,
                      form::RunState& run, const Settings& settings, SiteList& sites,
                      TransferProgress& progress, Controls controls, const form::WorkContext& work);

    Host host;
    Events events;
    NameConversion conversion;  // the extension table's name conversions
    // Where each confirmed transfer is remembered (the local file's time and size). Optional.
    SentRecord* sentRecord = nullptr;

    // The current or last run.
    const TransferOutcome& outcome() const { return outcome_; }

    void updateBtnClick();

    // Upload site.
    void startUploadSite();
    void deleteNextRemote();
    void startCreatePhase();
    void createNext();
    void createNextAfter();
    void startUploadPhase();
    void uploadNext();
    void uploadNextAfter();
    void endUpload();

    // Download site.
    void startDownloadSite();
    void downloadNext();
    void endDownload();

    // The FTP client's completion events during a transfer.
    void FTPmarlin1FileDeleted();  // also OnDirectoryDeleted
    void FTPmarlin1DirectoryCreated();
    void FTPmarlin1FileStored();
    void FTPmarlin1FileReceived();
    // Error 29: the upload's local file could not be opened (its OnFileStored follows).
    void uploadFileOpenFailed();
    // The session ended under the transfer (time-out, lost connection): no event will follow.
    void sessionLost();

    void transferErrorPrompt(const std::string& text);

    bool active() const { return active_ != Run::none; }

  private:
    enum class Run { none, upload, download };

    // Remote relative path of a node (names converted), and the full remote path.
    std::string remoteRelative(const TDetail& d) const;
    std::string remotePath(const TDetail& d) const;
    std::string localPathOf(const TDetail& d) const;
    // Names converted for the remote tree; the local tree keeps the names on disk.
    TreeOptions treeOptions(bool remote = true) const;
    TDateTime siteOffset() const;
    void phaseText(const char* phase, int total, int remaining);
    void beginRun(int operation, bool download);
    // A command for `item` went out; its completion (or the session's end) settles it.
    void issued(TransferAction action, const TDetail& d, const std::string& target);
    void itemDone();
    void itemFailed(std::string reason);
    // An item that failed without a command on the wire (a refused name, a local error).
    void localFailure(TransferAction action, const TDetail& d, const std::string& target,
                      std::string reason);
    std::string serverReply() const;
    void finishRun(const char* doneText, bool upload);
    void stopAndEnd(bool upload);
    void clearFileLabels();
    // Disconnect was pressed under the transfer (Stop also sets cancelTransfer): the session is
    // going away and its trees are being cleared, so an event only ends the run quietly.
    bool leftByDisconnect();
    bool hasLineBreak(const std::string& s) const;
    void deleteLocalPhase();
    void createLocalPhase();
    bool localPhaseGoesOn() const;
    void dropTempFile();
    // "" when a finished download holds its listed size, else what went wrong.
    std::string sizeMismatch(const TDetail& listed);
    void finishDownloadedFile(TreeNode* node);

    TFTPmarlin& ftp_;
    FileTree& localTree_;
    FileTree& remoteTree_;
    form::RunState& run_;
    const Settings& settings_;
    SiteList& sites_;
    TransferProgress& progress_;
    Controls ui_;
    const form::WorkContext& work_;
    TransferLogs logs_;

    Run active_ = Run::none;
    TransferOutcome outcome_;
    std::optional<TransferItem> inFlight_;  // the item whose command awaits its completion
    bool openFailed_ = false;               // error 29 came for the current upload
    std::string remoteDirText_;             // remoteDirEdit's text when the transfer started
    std::string targetPath_;                // the download's final local path
    std::string tempPath_;                  // where the download is written first
};

}  // namespace kestrel
