/*
 * Builds the main window's logic and the small helpers it shares with its engines. The constructor
 * fills the work context and the refresh engine's host callbacks with lambdas that call back into
 * this window. It then binds the FTP client's events, the tree engines, start-up, transfer and the
 * sent record, so each engine reaches the window only through those callbacks. Each compare
 * gathers its environment afresh from the live trees, settings and run state, then records how it
 * ended in the run record. The listing's hand-over is recorded at most once per session, before
 * either the compare or the return to the idle window.
 */
#include "app/MainForm.h"

#include "KestrelVersion.h"
#include "compare/CompareEngine.h"
#include "trees/TreeOps.h"

namespace kestrel {

// The refresh engine takes references to members declared before it in the class, so they already
// exist when it is built; its callbacks are filled in the body.
TForm1::TForm1(EventLoop& eventLoop, form::Dialogs& dialogBoxes)
    : loop(eventLoop),
      dialogs(dialogBoxes),
      refresh(FTPmarlin1, remoteTree, run, settings, sites, ignoreLists, ui.remoteDirEdit,
              ui.stopBtn, work) {
    work.loop = &loop;
    work.dialogs = &dialogs;
    work.setStatus = [this](const std::string& text) { setStatus(text); };
    work.writeLog = [this](int kind, const std::string& text) { writeLog(kind, text); };
    // The percentage is worked out in 64 bits so a large position cannot overflow: position 3 of
    // max 8 gives 37 by integer division. A max of zero or less passes the position through
    // unchanged.
    work.setProgress = [this](int position, int max) {
        progress.setProgress(
            max > 0 ? static_cast<int>(static_cast<long long>(position) * 100 / max) : position);
    };
    work.playEventSound = [this](int event) { playEventSound(event); };
    // Read on every call, so an engine sees a Stop pressed while it runs.
    work.stopRequested = [this] { return run.stopRequested; };

    refresh.host.allButtonsOff = [this] { allButtonsOff(); };
    // The refresh hands its listing over either to the compare or, without one, to the idle
    // window; either way the listing is finished.
    refresh.host.mainButtonsOn = [this] {
        // The hand-over is recorded before the buttons come back; since it returns early once
        // reported, calling it from both this hook and runCompare records it only once.
        recordListingHandOver();
        mainButtonsOn();
    };
    refresh.host.resetSessionState = [this] {
        resetSessionState();
        listingReported_ = false;  // the Refresh button lists again
    };
    refresh.host.hideTransferPanel = [this] { progress.hideTransferPanel(); };
    refresh.host.playEventSound = [this](int event) { playEventSound(event); };
    refresh.host.messageDialog = [this](const std::string& text) { dialogs.messageBox(text); };
    refresh.host.runCompare = [this] {
        recordListingHandOver();
        runCompare();
    };
    refresh.host.startTransfer = [this] {
        // The direction is chosen from the current site when the hook is called; an unset start
        // hook does nothing.
        const auto& start = site().download ? hooks.startDownloadSite : hooks.startUploadSite;
        if (start) start();
    };
    bindFtpEvents();
    // DOS listings show two-digit years, read against the year the program started in.
    refresh.startYear = programStartYear();
    bindTreeEngines();
    bindStartup();
    bindTransfer();
    bindSentRecord();
}

// Uploads and downloads are remembered, listings prune the record, the compare consults it.
void TForm1::bindSentRecord() {
    // Gives an empty name when either the local directory or the site id is empty, otherwise the
    // record file built from both.
    sentRecord.locate = [this] {
        if (localDir().empty() || sites.currentSiteId().empty()) return std::string();
        return sentRecordFileName(localDir(), sites.currentSiteId());
    };
    sentRecord.writeLog = [this](int kind, const std::string& text) { writeLog(kind, text); };
    // The transfer and the refresh share this one record, so what one writes the other sees.
    transfer.sentRecord = &sentRecord;
    refresh.sentRecord = &sentRecord;
}

void TForm1::bindTreeEngines() {
    LocalScanWindow& w = localScan.window;
    w.allButtonsOff = [this] { allButtonsOff(); };
    w.mainButtonsOn = [this] { mainButtonsOn(); };
    w.enableStopBtn = [this](bool on) { ui.stopBtn.setEnabled(on); };
    w.stopBtnClick = [this] { stopBtnClick(); };
    w.resetSessionState = [this] { resetSessionState(); };
    // The label caption is what localDir() returns, so the label and the site entry are updated
    // together here.
    w.setLocalDirectory = [this](const std::string& dir) {
        ui.localDirLabel.setCaption(dir);
        sites.entry.localDir = dir;
    };
    w.saveListingCache = [this] { saveCache(); };
    // The cache's site and options are refreshed first so the load follows the current site and
    // live settings.
    w.loadListingCache = [this] {
        prepareListingCache();
        listingCache.loadListingCache();
    };
    w.downloadSite = [this] { return site().download; };

    ListingCacheWindow& c = listingCache.window;
    c.showTransferPanel = [this] { progress.showTransferPanel(); };
    c.hideTransferPanel = [this] { progress.hideTransferPanel(); };
    c.resetSessionState = [this] { resetSessionState(); };
    c.enableStopBtn = [this](bool on) { ui.stopBtn.setEnabled(on); };
}

// The cache file and its options follow the current site and the live settings.
void TForm1::prepareListingCache() {
    ListingCacheSite& s = listingCache.site;
    s.localDir = localDir();
    s.siteId = sites.currentSiteId();
    s.downloadSite = site().download;
    s.server = site().server;
    s.user = site().user;
    s.remoteDir = site().remoteDir;
    ListingCacheOptions& o = listingCache.options;
    o.refreshIgnore = settings.options.refreshIgnore;
    // The ignore test is built afresh from the current ignore lists on every call.
    o.isIgnored = compare::ignoreTest(ignoreLists);
    o.tree = treeOptions(settings, extensionTable);
    o.errorSound = settings.sound.enabled[8];

    LocalScanOptions& l = localScan.options;
    l.errorPrompt = settings.options.errorPrompt;
    l.refreshIgnore = settings.options.refreshIgnore;
    // The local scan reuses the cache's ignore test and tree options, so both trees are filtered
    // alike.
    l.isIgnored = o.isIgnored;
    l.tree = o.tree;
}

// Stopping the timer here keeps the loop from calling Timer1Timer on a destroyed window.
TForm1::~TForm1() {
    stopTimer();
}

void TForm1::bindFtpEvents() {
    FTPmarlin1.OnLoggedIn = [this] { FTPmarlin1LoggedIn(); };
    FTPmarlin1.OnCommandIssued = [this] { FTPmarlin1CommandIssued(); };
    FTPmarlin1.OnFtpQuit = [this] { FTPmarlin1FtpQuit(); };
    FTPmarlin1.OnFtpError = [this](FtpError e, const std::string& a) { FTPmarlin1FtpError(e, a); };
    FTPmarlin1.OnFtpInfo = [this](FtpInfo i, const std::string& a) { FTPmarlin1FtpInfo(i, a); };
    FTPmarlin1.OnFtpNeedInfo = [this](TFTPmarlinInfoNeeded n, std::string& v) {
        FTPmarlin1FtpNeedInfo(n, v);
    };
    FTPmarlin1.OnCheckFileSent = [this](TDateTime t, bool e) {
        refresh.FTPmarlin1CheckFileSent(t, e);
    };
    FTPmarlin1.OnDirectoryChanged = [this] { refresh.FTPmarlin1DirectoryChanged(); };
    FTPmarlin1.OnListingDone = [this] { refresh.FTPmarlin1ListingDone(); };
}

void TForm1::startTimer() {
    // Starts a one-second timer only when none is running, so repeated calls never add a second
    // one.
    if (!timer_) timer_ = loop.startTimer(1000, [this] { Timer1Timer(); });
}

void TForm1::stopTimer() {
    if (timer_) loop.stopTimer(timer_);
    // A zero id marks "no timer", which is what startTimer checks.
    timer_ = 0;
}

void TForm1::updateCaption() {
    std::string caption = "Kestrel - " KESTREL_VERSION;
    const int index = ui.nickNameCombo.itemIndex();
    // An index of -1 means no nickname is chosen and the title is just the program and version;
    // with items "home" and "work" and index 1 it ends in " - work".
    if (index >= 0) caption += " - " + ui.nickNameCombo.items()[static_cast<std::size_t>(index)];
    ui.Form1.setCaption(caption);
}

void TForm1::setTransferButtonCaption() {
    if (site().download) {
        ui.updateBtn.setCaption("&Download");
        ui.updateBtn.setHint("Transfer files to your PC");
    } else {
        ui.updateBtn.setCaption("&Upload");
        ui.updateBtn.setHint("Transfer files to your FTP server");
    }
}

// Any state other than 0 or 1 leaves the caption and hint as they were.
void TForm1::setConnectButtonCaption(int state) {
    if (state == 0) {
        ui.connectBtn.setCaption("&Connect");
        ui.connectBtn.setHint("Connect to the FTP server");
    } else if (state == 1) {
        ui.connectBtn.setCaption("D&isconnect");
        ui.connectBtn.setHint("Disconnect from the FTP server");
    }
}

// While work runs, every main button and the nickname combo are locked.
void TForm1::allButtonsOff() {
    for (form::Control* c : {&ui.connectBtn, &ui.compareBtn, &ui.updateBtn, &ui.stopBtn,
                             &ui.changeLocalBtn, &ui.refreshRemoteBtn, &ui.refreshLocalBtn})
        c->setEnabled(false);
    ui.nickNameCombo.setEnabled(false);
}

// The transfer button is left as it is, and Stop is disabled. Remote refresh is enabled only while
// connected, and the nickname combo is locked then so the site cannot change mid-session.
void TForm1::mainButtonsOn() {
    for (form::Control* c :
         {&ui.compareBtn, &ui.refreshLocalBtn, &ui.changeLocalBtn, &ui.connectBtn})
        c->setEnabled(true);
    ui.stopBtn.setEnabled(false);
    if (run.connected) {
        ui.refreshRemoteBtn.setEnabled(true);
        ui.nickNameCombo.setEnabled(false);
    } else {
        ui.nickNameCombo.setEnabled(true);
    }
    ui.remoteDirEdit.setEnabled(true);
}

// The Compare button hides the transfer panel once the compare has returned.
void TForm1::analyseButtonClick() {
    runCompare();
    progress.hideTransferPanel();
}

void TForm1::runCompare() {
    compare::CompareEnv env;
    env.localTree = &localTree;
    env.remoteTree = &remoteTree;
    env.view = &compareView;
    env.counters = &run.counters;
    env.ctx = &work;
    env.updateBtn = &ui.updateBtn;
    env.stopBtn = &ui.stopBtn;
    env.operation = &run.operation;
    // Options combine the global settings with the current site's direction and its time checks.
    env.options = compare::compareOptions(settings.options, site().download, site().checkPCTime,
                                          site().checkServerTime);
    env.remoteListComplete = run.remoteListComplete;
    env.sentRecord = &sentRecord;
    env.connected = [this] { return run.connected; };
    env.clearStopRequest = [this] { run.stopRequested = false; };
    env.isIgnored = compare::ignoreTest(ignoreLists);
    env.ftpConnected = [this] { return FTPmarlin1.Connected; };
    env.noop = [this] { FTPmarlin1.Noop(); };
    env.showTransferPanel = [this] { progress.showTransferPanel(); };
    env.hideTransferPanel = [this] { progress.hideTransferPanel(); };
    env.allButtonsOff = [this] { allButtonsOff(); };
    env.mainButtonsOn = [this] { mainButtonsOn(); };
    const compare::CompareResult result = compare::runCompare(env);
    if (!result.completed) {
        // A compare that was declined or did not finish leaves no plan to carry out: nothing
        // is transferred after it, and a multi-site update moves on to its next site.
        run.stopRequested = true;
        // Only a compare that never ran gets its buttons turned back on here.
        if (!result.ran) mainButtonsOn();
        // In a multi-site update, a still-connected session is quit so the update can go on.
        if (run.multiSiteActive && FTPmarlin1.Connected) quitSession();
    }
    // Nothing is recorded unless a session record is active and still running.
    if (!record.active() || record.current().end != SessionEnd::running) return;
    SessionOutcome& s = record.current();
    // ran false gives declined; ran and completed gives completed; ran but not completed gives
    // stopped.
    s.compare = !result.ran        ? CompareEnd::declined
                : result.completed ? CompareEnd::completed
                                   : CompareEnd::stopped;
    // The planned work is the counters as the compare left them.
    s.planned = run.counters;
    s.unreadableLocalDirectories = localScan.unreadableDirectories();
    record.tell([](RunObserver& o, const SessionOutcome& s) { o.compareFinished(s); });
}

void TForm1::recordListingHandOver() {
    // Records only once per session, only after the session reached a listing or the cache, and
    // only while a record is active.
    if (!listingReached_ || listingReported_ || !record.active()) return;
    listingReported_ = true;
    SessionOutcome& s = record.current();
    // A walk that ended because the control connection went away may have ended on a cut-off
    // listing: it is not complete, whatever its last step reported.
    if (!s.listingFromCache && !FTPmarlin1.Connected && run.remoteListComplete) {
        run.remoteListComplete = false;
        writeLog(logHint, "Remote listing not complete - the connection to the server was lost");
    }
    s.listingDone = true;
    s.listingComplete = run.remoteListComplete;
    s.incompleteDirectories = run.incompleteDirectories;
    record.tell([](RunObserver& o, const SessionOutcome& s) { o.listingFinished(s); });
}

// noPromptOpen is false only while the dialog is open, and is set back when it returns.
int TForm1::showPrompt(int kind, const std::string& line1, const std::string& line2) {
    run.noPromptOpen = false;
    const int answer = dialogs.prompt(kind, line1, line2);
    run.noPromptOpen = true;
    return answer;
}

}  // namespace kestrel
