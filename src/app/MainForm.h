// TForm1: the main window's logic, without a toolkit. It owns the window's state, its controls
// on the form model, both trees, the settings, the site list and the FTP client, and wires the
// engines together. The class is split by concern over several files:
//   MainForm.cpp  creation, caption, button helpers, the prompt, the work context
//   Session.cpp   connect, log-in, disconnect, stop, time-outs, the FTP client's events
//   Startup.cpp   FormCreate, the deferred start-up, the command line, the nickname combo,
//                 closing and the saves at shutdown, Exit, the multi-site menu item
// The refresh, compare, transfer and automation engines are collaborators; where a step of
// the session hands over to one of them, it calls one of the hooks below, which the code that
// builds the window fills.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FtpLog.h"
#include "app/MainControls.h"
#include "app/RunOutcome.h"
#include "automation/MultiSite.h"
#include "compare/CompareView.h"
#include "config/ExtensionTable.h"
#include "config/Settings.h"
#include "config/SiteList.h"
#include "form/Dialogs.h"
#include "form/RunState.h"
#include "form/WorkContext.h"
#include "ftp/Ftp.h"
#include "net/EventLoop.h"
#include "services/EventSounds.h"
#include "transfer/Progress.h"
#include "transfer/TransferSequencer.h"
#include "trees/FileTree.h"
#include "trees/IgnoreLists.h"
#include "trees/ListingCache.h"
#include "trees/LocalScan.h"
#include "trees/RemoteRefresh.h"
#include "trees/SentRecord.h"

namespace kestrel {

class TForm1 {
  public:
    TForm1(EventLoop& loop, form::Dialogs& dialogs);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // ---- what the window holds ----
    EventLoop& loop;
    form::Dialogs& dialogs;
    Settings settings;
    SiteList sites;
    IgnoreLists ignoreLists;
    FileTree localTree{FileTree::localTag};
    FileTree remoteTree{FileTree::remoteTag};
    MainControls ui;
    FtpLog log{ui.ftpLogMemo};
    TransferProgress progress{ui.StatusBar1, ui.transfer};
    EventSounds sounds{settings.sound};
    TFTPmarlin FTPmarlin1{loop};
    form::RunState run;
    form::WorkContext work;
    RemoteRefresh refresh;
    compare::CompareView compareView;
    LocalScan localScan{localTree, run, work};
    ListingCache listingCache{remoteTree, run, work};
    SentRecord sentRecord;  // what was sent, beside the listing cache of the current site
    TransferSequencer transfer{
        FTPmarlin1, localTree,
        remoteTree, run,
        settings,   sites,
        progress,   {ui.remoteDirEdit, ui.updateBtn, ui.stopBtn, ui.transfer},
        work};

    // ---- hooks filled by the engines above the session ----
    struct Hooks {
        std::function<void()> startUploadSite;  // the transfer sequences
        std::function<void()> startDownloadSite;
        std::function<void()> endUpload, endDownload;
        std::function<void()> uploadNextAfter;       // after a file permission command
        std::function<void()> createNextAfter;       // after a directory permission command
        std::function<void()> uploadFileOpenFailed;  // an upload's local file cannot be opened
        std::function<void()> multiSiteNext;         // a finished site of the multi-site update
        std::function<void()> closeWindow;           // the front end closes the window
        std::function<void()> versionCountdown;      // one tick of the version check
    } hooks;

    // ---- start-up and frame ----
    void updateCaption();
    void setTransferButtonCaption();
    void setConnectButtonCaption(int state);
    void allButtonsOff();
    void mainButtonsOn();
    int showPrompt(int kind, const std::string& line1, const std::string& line2);
    void setStatus(const std::string& text) { progress.setStatus(text); }
    void writeLog(int kind, const std::string& text) { log.writeLog(kind, text); }
    void playEventSound(int event) { sounds.playEventSound(event); }
    const TFTPprofile& site() const { return sites.currentProfile(); }
    TFTPprofile& site() { return sites.currentProfile(); }
    const std::string& localDir() const { return ui.localDirLabel.caption(); }

    // ---- how the run's sessions went (RunOutcome.h) ----
    RunRecord record;
    // The server's last final reply line, kept for the failures it explains.
    const std::string& lastReply() const { return lastReply_; }
    // Stop from outside the window (a signal to the console front end): stops what runs as the
    // Stop button does, then ends the session and closes, as Exit does.
    void stopAndExit();

    // ---- compare ----
    void analyseButtonClick();  // the Compare button
    void runCompare();

    // ---- session (connect, log-in, disconnect, stop, time-outs) ----
    void connectBtnClick();
    bool connectSession();
    bool preConnectChecks();
    void resetSessionState();
    void disconnectReset();
    void sessionEnd();
    void afterLoginStep();
    void stopBtnClick();
    void ResetFTP1Click();
    void Timer1Timer();
    void FTPmarlin1LoggedIn();
    void FTPmarlin1CommandIssued();
    void FTPmarlin1FtpQuit();
    void FTPmarlin1FtpError(FtpError error, const std::string& addinfo);
    void FTPmarlin1FtpInfo(FtpInfo info, const std::string& addinfo);
    void FTPmarlin1FtpNeedInfo(TFTPmarlinInfoNeeded need, std::string& value);
    static std::string ftpErrorText(int error);

    // ---- start-up, site choice and closing (Startup.cpp) ----
    std::vector<std::string> commandLine;  // the program's arguments after its name
    ExtensionTable extensionTable;         // KESTREL.CAS, loaded at start-up, saved at closing
    MultiSite multiSite{sites, run, settings.options, dialogs};
    std::vector<Tnickname> nicknames;  // the nickname combo's entries, in its order
    bool windowClosed = false;         // FormClose has run
    void FormCreate();                 // posts the deferred start-up as its last step
    void deferredStartup();            // startupLoad, then startupFirstAction
    void startupLoad();                // settings, side files, site list, command line, captions
    void startupFirstAction();
    void applyCommandLine();
    bool scanLocalTree();
    void fillNickNameCombo();
    void nickNameComboChange();
    bool FormCloseQuery();  // true when the window may close now
    bool FormClose();       // the saves; false (after its message) at the first failed save
    bool Close();           // the window's close request: FormCloseQuery, then FormClose
    void Exit1Click();
    void AutoTransfer1Click() { multiSite.AutoTransfer1Click(); }

    // Starts and stops the one-second timer (the front end may drive Timer1Timer itself).
    void startTimer();
    void stopTimer();

  private:
    void bindFtpEvents();
    void bindTreeEngines();
    void bindStartup();
    void bindTransfer();  // TransferBinding.cpp
    void bindSentRecord();
    void prepareListingCache();
    void disconnect();
    void saveCache();
    void quitSession();  // QUIT, noted so the session's end counts as ours
    void trackReply(const std::string& chunk);
    void recordListingHandOver();
    void recordFtpError(FtpError error, const std::string& text);
    void recordSessionEnd();
    void transferStarting();
    void transferEnded(const TransferOutcome& outcome);
    EventLoop::TimerId timer_ = 0;
    std::string lastReply_, replyBuffer_;
    bool quitRequested_ = false;
    bool listingReached_ = false;   // this session got as far as a listing or the cache
    bool listingReported_ = false;  // the listing's hand-over was recorded
    bool transferRunning_ = false;
    // A transfer of this session did not end cleanly: the cached listing may not match the
    // server, so it is not written again in this session.
    bool cacheStale_ = false;
    bool staleNoticeShown_ = false;
};

}  // namespace kestrel
