// TForm1's session: the Connect button's checks, the FTP client's set-up, the after-login
// step, Disconnect, Stop, the end of a session (once, however it ends), the connect and data
// time-outs, and the handlers of the client's error, information and need-information events.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "app/MainForm.h"
#include "base/Text.h"
#include "net/marlinsock.h"
#include "trees/TreeOps.h"

namespace kestrel {
namespace {

const char* const kErrorTexts[] = {
    "",  // 0
    "Winsock not initialised",
    "Network down",
    "Invalid address",
    "",  // 4: reported as a communication error instead
    "General winsock error",
    "connection aborted",
    "connection reset",
    "connection timeout",
    "out of sockets",
    "network unreachable",
    "address not available",
    "connection refused",
    "protocol error",
    "canceled",
    "unknown error",
    "Host not found. Perhaps check internet connection/dial-up connection.",
    "Premature disconnect",
    "Host unreachable",
    "No server",
    "Bad URL",
    "File open",
    "File write",
    "File read",
    "File not found",
    "Timeout",
    "The FTP server may be down",
    "Access Denied",
};

}  // namespace

std::string TForm1::ftpErrorText(int error) {
    if (error >= 0 && error < static_cast<int>(std::size(kErrorTexts))) return kErrorTexts[error];
    return "";
}

void TForm1::connectBtnClick() {
    if (run.connected)
        disconnect();
    else
        connectSession();
}

bool TForm1::preConnectChecks() {
    if (run.multiSiteActive) {
        sites.selectSite(run.multiSiteIndex);
        ui.localDirLabel.setCaption(site().localDir);
        ui.remoteDirEdit.setText(site().remoteDir);
        ui.nickNameCombo.setItemIndex(ui.nickNameCombo.indexOf(site().nickname));
        updateCaption();
        localScan.localRoot = site().localDir;
        // A directory that cannot be scanned skips this site; the scan's Stop must not end
        // the whole update.
        if (!localScan.loadLocalTree()) {
            run.multiSiteActive = true;
            return false;
        }
    }
    struct Check {
        bool missing;
        const char* status;
        const char* message;
    } const checks[] = {
        {localDir().empty(), "No local directory entered",
         "Please press 'change' to select a local directory"},
        {site().server.empty(), "No FTP server name",
         "Please enter a FTP server name under the configuration menu"},
        {site().user.empty(), "No username details",
         "Please enter your username under the configuration menu"},
    };
    for (const Check& c : checks) {
        if (!c.missing) continue;
        setStatus(c.status);
        dialogs.messageBox(c.message);
        return false;
    }
    run.sessionPassword = site().password;
    return true;
}

bool TForm1::connectSession() {
    const bool ready = preConnectChecks();
    // The site is chosen now (the multi-site update chose it in the checks).
    record.begin(site().nickname, site().download);
    quitRequested_ = listingReached_ = listingReported_ = false;
    cacheStale_ = transferRunning_ = staleNoticeShown_ = false;
    lastReply_.clear();
    replyBuffer_.clear();
    run.incompleteDirectories = 0;
    record.tell([](RunObserver& o, const SessionOutcome& s) { o.sessionStarted(s); });
    if (!ready) {
        record.current().end = SessionEnd::notStarted;
        if (!run.multiSiteActive)
            record.tell([](RunObserver& o, const SessionOutcome& s) { o.sessionEnded(s); });
        if (run.multiSiteActive) {
            run.sessionEnded = false;
            run.operation = form::opNone;
            sessionEnd();
        }
        return false;
    }
    run.stopPressed = false;
    run.stopRequested = false;
    run.remoteLoading = false;
    run.lastError.clear();
    resetSessionState();
    allButtonsOff();

    clearTree(remoteTree, work);
    run.listingCopy.clear();
    run.remoteListComplete = false;
    log.ClearFTPlog1Click();
    if (!site().download && !settings.options.forceRerfesh) {
        setStatus("Loading Cached FTP File List");
        prepareListingCache();
        listingCache.loadListingCache();
    }

    const ProxySettings& proxy = settings.proxy;
    if (proxy.active) {
        if (proxy.connectType == 0 || proxy.connectType == 1) {
            FTPmarlin1.SetFtpServer(proxy.server);
            FTPmarlin1.UserName =
                proxy.connectType == 1 ? site().user + "@" + site().server : site().user;
            FTPmarlin1.UserPassword = run.sessionPassword;
            FTPmarlin1.SetFtpPort(static_cast<std::uint16_t>(proxy.port));
        }
    } else {
        FTPmarlin1.SetFtpServer(site().server);
        FTPmarlin1.UserName = site().user;
        FTPmarlin1.UserPassword = run.sessionPassword;
        FTPmarlin1.SetFtpPort(static_cast<std::uint16_t>(site().port));
    }
    FTPmarlin1.InitialDirectory.clear();

    run.sessionEnded = false;
    run.dataTimedOut = false;
    run.operation = form::opConnecting;
    run.connectCountdown = settings.options.connectTimeOut;
    FTPmarlin1.Connect();
    // A connect that fails at once has already ended the session; Stop stays off then.
    if (!run.sessionEnded) ui.stopBtn.setEnabled(true);
    return true;
}

void TForm1::resetSessionState() {
    run.errorSeen = false;
    setStatus("");
    progress.hideTransferPanel();
    ui.updateBtn.setEnabled(false);
    ui.compareBtn.setEnabled(false);
    run.refreshCanceled = false;
    run.changeDirFailed = false;
    run.cancelTransfer = false;
}

void TForm1::FTPmarlin1LoggedIn() {
    run.connected = true;
    if (record.active()) record.current().loggedIn = true;
    setStatus("Connected");
    ui.StatusBar1.setPanel(0, site().server);
    setConnectButtonCaption(1);
    ui.nickNameCombo.setEnabled(false);
    playEventSound(2);
    if (!site().afterLogin.empty()) {
        run.pendingCommand = form::pendingAfterLogin;
        FTPmarlin1.Quote(site().afterLogin);
    } else {
        afterLoginStep();
    }
}

void TForm1::afterLoginStep() {
    allButtonsOff();
    run.decodeError = false;
    run.operation = form::opAfterLogin;
    listingReached_ = true;
    listingReported_ = false;
    // Only a cache that loaded completely stands in for a listing; a partial one is replaced.
    if (!remoteTree.empty() && !settings.options.forceRerfesh && run.remoteListComplete) {
        if (record.active()) record.current().listingFromCache = true;
        refresh.refreshFinished();
        return;
    }
    refresh.startRemoteRefresh();
}

void TForm1::FTPmarlin1CommandIssued() {
    const int pending = run.pendingCommand;
    run.pendingCommand = form::pendingNone;
    switch (pending) {
        case form::pendingUploadNext:
            if (hooks.uploadNextAfter) hooks.uploadNextAfter();
            break;
        case form::pendingCreateNext:
            if (hooks.createNextAfter) hooks.createNextAfter();
            break;
        case form::pendingAfterLogin:
            afterLoginStep();
            break;
        default:
            break;
    }
}

void TForm1::disconnect() {
    run.stopPressed = true;
    run.stopRequested = true;
    if (run.uploading || run.downloading) FTPmarlin1.AbortTransfer();
    saveCache();
    disconnectReset();
    setStatus("Preparing to disconnect");
    quitSession();
    mainButtonsOn();
}

void TForm1::quitSession() {
    quitRequested_ = true;
    FTPmarlin1.Quit();
}

void TForm1::saveCache() {
    // Nothing was listed in this session: there is nothing to save, and nothing to say.
    // A download site keeps no cache at all.
    if (!listingReached_ || site().download) return;
    if (transferRunning_ || cacheStale_) {
        if (!staleNoticeShown_)
            writeLog(logHint, "Cached list not saved - the transfer did not complete");
        staleNoticeShown_ = true;
        return;
    }
    prepareListingCache();
    listingCache.saveListingCache();
}

// A transfer is about to change the server: until it has ended cleanly the cached listing may
// claim files the server no longer has (or lacks files it has), so the file goes now. Killing
// the program at any point from here on leaves no cache, and the next run lists the server.
void TForm1::transferStarting() {
    transferRunning_ = true;
    if (site().download) return;
    prepareListingCache();
    const std::string file = listingCache.fileName();
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        writeLog(logError,
                 "Could not remove the cached FTP file list " + file + ": " + std::strerror(errno));
        cacheStale_ = true;
    }
}

void TForm1::transferEnded(const TransferOutcome& outcome) {
    transferRunning_ = false;
    // After a failed, canceled or interrupted transfer the server's state is not known item by
    // item: this session writes no cache, so the next one lists the server.
    if (!outcome.clean()) cacheStale_ = true;
}

void TForm1::disconnectReset() {
    ui.refreshRemoteBtn.setEnabled(false);
    ui.compareBtn.setEnabled(false);
    run.remoteLoading = false;
    clearTree(remoteTree, work);
    run.listingCopy.clear();
    resetSessionState();
    setConnectButtonCaption(0);
    ui.nickNameCombo.setEnabled(true);
    ui.StatusBar1.setPanel(0, "");
    ui.StatusBar1.setPanel(1, "");
    ui.connectBtn.setEnabled(true);
    ui.stopBtn.setEnabled(false);
}

void TForm1::FTPmarlin1FtpQuit() {
    sessionEnd();
}

void TForm1::sessionEnd() {
    if (run.sessionEnded) return;
    run.sessionEnded = true;
    recordSessionEnd();
    if (run.operation == form::opConnecting && !run.multiSiteActive && settings.options.exit)
        run.exitPending = true;
    run.operation = form::opNone;
    if (run.connected && !settings.sound.enabled[6]) sounds.defaultBeep();
    const bool loginRefused = !run.connected && run.lastError == ftpErrorText(feAccessDenied);
    transfer.sessionLost();  // no completion event will come for a step under way
    saveCache();
    run.connected = false;
    disconnectReset();
    setStatus("Kestrel is no longer connected to the FTP server");
    // A refused log-in is something the user must act on: keep it on the status line.
    if (loginRefused) setStatus("Access Denied. Incorrect username or password.");
    playEventSound(6);
    FTPmarlin1.ResetSession();
    record.tell([](RunObserver& o, const SessionOutcome& s) { o.sessionEnded(s); });
    if (run.multiSiteActive && hooks.multiSiteNext) hooks.multiSiteNext();
    if (run.exitPending && hooks.closeWindow) hooks.closeWindow();
}

void TForm1::Timer1Timer() {
    // Data time-out: the client resets DataRxTxTimeout on every receive and send. The wait for
    // the answer to our QUIT has the same limit, so a server that goes silent then cannot hold
    // the program for ever.
    const bool working = run.operation != form::opNone && run.operation != form::opConnecting;
    const bool quitting = quitRequested_ && run.operation == form::opNone && FTPmarlin1.Connected;
    if ((working || quitting) && FTPmarlin1.Busy && !run.dataTimedOut) {
        const int limit = settings.options.dataTimeOut;
        ui.transfer.timeoutLabel.setCaption(std::to_string(limit - FTPmarlin1.DataRxTxTimeout));
        ++FTPmarlin1.DataRxTxTimeout;
        if (limit < FTPmarlin1.DataRxTxTimeout) {
            writeLog(2,
                     "Timeout on data Tx/Rx. Kestrel will now quit. Check your network "
                     "connection.");
            run.dataTimedOut = true;
            if (record.active() && record.current().end == SessionEnd::running)
                record.current().end = SessionEnd::dataTimedOut;
            FTPmarlin1.AbortSession(feNone);
            FTPmarlin1.SocketFailed = false;
            saveCache();
            disconnectReset();
            mainButtonsOn();
            sessionEnd();
        }
    }
    // Connect time-out.
    if (run.operation == form::opConnecting) {
        if (run.connectCountdown < 1) {
            writeLog(2, "Timeout connecting to: " + site().server);
            if (record.active() && record.current().end == SessionEnd::running)
                record.current().end = SessionEnd::connectTimedOut;
            sessionEnd();  // its ResetSession closes the attempt
        } else {
            --run.connectCountdown;
            setStatus(std::string("Connecting ") + (settings.proxy.active ? "via Proxy " : "") +
                      "to: " + site().server +
                      "  Timeout: " + std::to_string(run.connectCountdown));
        }
    }
    // The node in work blinks while the transfer waits for a confirmation.
    if (run.blinkNode && run.currentNode) {
        FileTree* tree = run.currentNode->tree();
        tree->setStateIndex(run.currentNode, run.currentNode->stateIndex() != stateBlinkA
                                                 ? stateBlinkA
                                                 : stateBlinkB);
    }
    if (hooks.versionCountdown) hooks.versionCountdown();
}

void TForm1::stopBtnClick() {
    if (record.active() && record.current().end == SessionEnd::running) {
        record.current().stoppedByUser = true;
        if (run.operation == form::opConnecting) record.current().end = SessionEnd::stopped;
    }
    run.stopPressed = true;
    run.stopRequested = true;
    run.createStarted = run.createDone = run.transferDone = run.cancelTransfer = true;
    run.multiSiteActive = false;
    run.refreshCanceled = true;
    switch (run.operation) {
        case form::opRefresh:
        case form::opChangeDir:
            refresh.refreshFinished();
            break;
        case form::opTransferFiles: {
            FTPmarlin1.AbortTransfer();
            const auto& end = run.downloading ? hooks.endDownload : hooks.endUpload;
            if (end) end();
            FTPmarlin1.SocketFailed = false;
            FTPmarlin1.Busy = false;
            break;
        }
        case form::opConnecting:
            FTPmarlin1.AbortSession(feNone);
            FTPmarlin1.SocketFailed = false;
            mainButtonsOn();
            setStatus("Connection attempt canceled");
            writeLog(1, "Connection attempt canceled");
            break;
        default:
            break;
    }
    run.operation = form::opNone;
}

void TForm1::ResetFTP1Click() {
    FTPmarlin1.AbortSession(feNone);
    FTPmarlin1.SocketFailed = false;
    writeLog(3, "Kestrel disconnected.");
}

void TForm1::FTPmarlin1FtpError(FtpError error, const std::string&) {
    run.errorSeen = true;
    std::string text = ftpErrorText(error);
    switch (error) {
        case feInternal:
            recordFtpError(error, "communication error " + wsaErrorName(FTPmarlin1.DataErrorCode));
            writeLog(2, "FTP Communication Error: " + wsaErrorName(FTPmarlin1.DataErrorCode));
            FTPmarlin1.SocketFailed = false;
            run.lastError.clear();
            return;
        case feAccessDenied:
            setStatus("Access Denied. Incorrect username or password.");
            ui.connectBtn.setEnabled(true);
            ui.nickNameCombo.setEnabled(true);
            ui.stopBtn.setEnabled(false);
            break;
        case feDataError:
            text = "Data error number: " + std::to_string(FTPmarlin1.DataErrorCode) + " in '" +
                   FTPmarlin1.DataErrorWhere + "'";
            break;
        case feUploadFileOpen:
            // The upload's local file cannot be opened: the transfer decides what follows.
            if (hooks.uploadFileOpenFailed) hooks.uploadFileOpenFailed();
            text.clear();
            break;
        default:
            break;
    }
    run.lastError = text;
    if (text.empty()) return;
    recordFtpError(error, text);
    writeLog(2, "FTP ERROR: " + text);
    playEventSound(8);
}

void TForm1::FTPmarlin1FtpInfo(FtpInfo info, const std::string& addinfo) {
    switch (info) {
        case fiReplyText:
            trackReply(addinfo);
            writeLog(0, addinfo);
            break;
        case fiCommandSent:
            writeLog(0, addinfo);
            break;
        case fiProgress:
            if (run.listing && !run.exitPending)
                setStatus("Loading Remote Directory: " + std::to_string(remoteTree.count()) +
                          " files  [" + std::to_string(FTPmarlin1.BytesTransferred) + " bytes]");
            else if (run.uploading || run.downloading)
                progress.updateRate(FTPmarlin1.BytesTransferred);
            break;
        case fiFileSize:
            if (run.uploading) {
                long long size = 0;
                if (parseInt(addinfo, size)) {
                    ui.transfer.Label13.setCaption(" " + addinfo);
                    progress.setFileSize(size);
                } else {
                    ui.transfer.Label13.setCaption("");
                    progress.setFileSize(0);
                }
            }
            break;
        case fiOperationDone:
            if (run.exitPending) quitSession();
            break;
        default:
            break;
    }
}

void TForm1::FTPmarlin1FtpNeedInfo(TFTPmarlinInfoNeeded need, std::string& value) {
    std::string typed;
    if (need == niPassword) {
        setStatus("No password details");
        dialogs.inputQuery("Kestrel FTP Login", "Please enter the login password:", typed, true);
        run.sessionPassword = typed;
    } else {
        setStatus("Need more information");
        dialogs.inputQuery("Information Required",
                           "Please enter the additional information:", typed, false);
    }
    value = typed;
}

}  // namespace kestrel

namespace kestrel {

// Errors that end or refuse the session are kept with it; a local file that cannot be opened
// or written belongs to its transfer item instead.
void TForm1::recordFtpError(FtpError error, const std::string& text) {
    if (!record.active()) return;
    SessionOutcome& s = record.current();
    if (s.end != SessionEnd::running || !s.error.empty()) return;
    switch (error) {
        case feNone:
        case feUploadFileOpen:
        case feFileOpen:
        case feFileWrite:
        case feFileRead:
        case feFileNotFound:
            return;
        default:
            break;
    }
    s.error = text;
    if (error == feAccessDenied) {
        s.end = SessionEnd::loginRefused;
        s.serverReply = lastReply_;
    }
}

void TForm1::recordSessionEnd() {
    if (!record.active()) return;
    SessionOutcome& s = record.current();
    if (s.end == SessionEnd::running) {
        if (!s.error.empty() || !quitRequested_)
            s.end = s.loggedIn ? SessionEnd::connectionLost : SessionEnd::connectFailed;
        else
            s.end = SessionEnd::closed;
    }
    // The server's own words, when its last reply was a refusal.
    if (s.end != SessionEnd::closed && s.serverReply.empty() && !lastReply_.empty() &&
        (lastReply_[0] == '4' || lastReply_[0] == '5'))
        s.serverReply = lastReply_;
}

// Replies arrive in pieces as they were read; the last complete final reply line ("550 ...")
// is kept. A piece without a line end may be a whole line (nothing more follows), so it counts
// until the rest of it arrives.
void TForm1::trackReply(const std::string& chunk) {
    constexpr std::size_t kKeep = 512;
    const auto isFinal = [](const std::string& line) {
        return line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
               std::isdigit(static_cast<unsigned char>(line[1])) &&
               std::isdigit(static_cast<unsigned char>(line[2])) && line[3] == ' ';
    };
    replyBuffer_ += chunk;
    std::size_t end;
    while ((end = replyBuffer_.find('\n')) != std::string::npos) {
        std::string line = replyBuffer_.substr(0, end);
        replyBuffer_.erase(0, end + 1);
        std::erase(line, '\r');
        if (isFinal(line)) lastReply_ = line.substr(0, kKeep);
    }
    if (replyBuffer_.size() > 4 * kKeep) replyBuffer_.erase(kKeep);
    std::string rest = replyBuffer_;
    std::erase(rest, '\r');
    if (isFinal(rest)) lastReply_ = rest.substr(0, kKeep);
}

void TForm1::stopAndExit() {
    if (record.active() && record.current().end == SessionEnd::running)
        record.current().stoppedByUser = true;
    stopBtnClick();
    Exit1Click();
}

}  // namespace kestrel
