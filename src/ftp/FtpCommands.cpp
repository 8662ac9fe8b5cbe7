// The operations a caller starts: each runs the checks and sends its first command.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ftp/Ftp.h"

namespace kestrel {

void TFTPmarlin::Quit() {
    // deferBehindKeepAlive queues this call only while a keep-alive NOOP holds the session
    // (keepAlive_ set and Busy) and returns true so the method stops; handleCompletion replays the
    // queue once that NOOP completes, and the lambda keeps copies of any arguments.
    if (deferBehindKeepAlive([this] { Quit(); })) return;
    // checks() reports a disconnected or busy session through info and returns false; otherwise it
    // sets Busy, so the operation owns the session until its completion message is handled.
    if (!checks()) return;
    // No completion_ is set, and a 2xx reply to QUIT only returns the state to idle; the session
    // ends when the server closes the connection and controlClosed posts completion and session
    // end.
    sendCommand("QUIT", ReplyState::afterQuit);
}

void TFTPmarlin::Noop() {
    if (deferBehindKeepAlive([this] { Noop(); })) return;
    if (!checks()) return;
    // With Completion::none the completion raises no operation event, and keepAlive_ makes public
    // calls made meanwhile queue up instead of failing as busy.
    completion_ = Completion::none;
    keepAlive_ = true;
    sendCommand("NOOP", ReplyState::afterNoop);
}

void TFTPmarlin::ChangeDir(const std::string& dir) {
    if (deferBehindKeepAlive([this, dir] { ChangeDir(dir); })) return;
    if (!checks()) return;
    // success_ starts true; a non-2xx final reply or an error clears it before completion.
    success_ = true;
    completion_ = Completion::directoryChanged;
    // A CR or LF in dir would end the command line early and start another one, so rejectCommand
    // ends the operation as a failed command.
    if (hasLineBreak(dir)) {
        rejectCommand();
        return;
    }
    // Stored before the reply arrives, so it keeps the value even if CWD fails; the log-in
    // sequence sends CWD with this value after SYST.
    InitialDirectory = dir;
    sendCommand("CWD " + dir, ReplyState::afterSimpleCommand);
}

void TFTPmarlin::MakeDir(const std::string& dir) {
    if (deferBehindKeepAlive([this, dir] { MakeDir(dir); })) return;
    if (!checks()) return;
    success_ = true;
    completion_ = Completion::directoryCreated;
    // sendCommand itself refuses text holding a line break, through rejectCommand.
    sendCommand("MKD " + dir, ReplyState::afterSimpleCommand);
}

void TFTPmarlin::RemoveDir(const std::string& dir, const std::string& verb) {
    if (deferBehindKeepAlive([this, dir, verb] { RemoveDir(dir, verb); })) return;
    if (!checks()) return;
    success_ = true;
    completion_ = Completion::directoryDeleted;
    // An empty verb means RMD; any other verb is sent as given, e.g. verb "XRMD" and dir "old"
    // send "XRMD old".
    sendCommand((verb.empty() ? std::string("RMD") : verb) + " " + dir, ReplyState::afterSimpleCommand);
}

void TFTPmarlin::DeleteFile(const std::string& fileName) {
    if (deferBehindKeepAlive([this, fileName] { DeleteFile(fileName); })) return;
    if (!checks()) return;
    success_ = true;
    completion_ = Completion::fileDeleted;
    sendCommand("DELE " + fileName, ReplyState::afterSimpleCommand);
}

void TFTPmarlin::Quote(const std::string& command) {
    if (deferBehindKeepAlive([this, command] { Quote(command); })) return;
    if (!checks()) return;
    success_ = true;
    completion_ = Completion::commandIssued;
    // Sent as given; the afterQuote state waits past 1xx replies, and a non-2xx final reply
    // reports fiQuoteFailed and clears success_.
    sendCommand(command, ReplyState::afterQuote);
}

void TFTPmarlin::ListDir() {
    if (deferBehindKeepAlive([this] { ListDir(); })) return;
    if (!checks()) return;
    completion_ = Completion::listingDone;
    // startTransfer clears ReplyDone and DataDone, so completion waits for both the LIST reply and
    // the close of the data connection.
    startTransfer();
    // The PWD reply's quoted directory goes into InitialDirectory, then TYPE A, PORT and LIST
    // follow.
    sendCommand("PWD", ReplyState::afterListPwd);
}

void TFTPmarlin::ListDirPasv() {
    if (deferBehindKeepAlive([this] { ListDirPasv(); })) return;
    if (!checks()) return;
    completion_ = Completion::listingDone;
    startTransfer();
    // The passive path does not keep the PWD reply's directory; it goes on with TYPE A, PASV and
    // LIST.
    sendCommand("PWD", ReplyState::afterPasvListPwd);
}

void TFTPmarlin::RetrieveFile() {
    // Active mode: the reply states go on with PORT before RETR.
    startRetrieve(false);
}

void TFTPmarlin::RetrieveFilePasv() {
    startRetrieve(true);
}

void TFTPmarlin::startRetrieve(bool passive) {
    // The queued call restores LocalFile, RemoteFile and TransferMode as they were when it was
    // made, so changes a caller makes while the keep-alive runs do not alter this transfer.
    if (deferBehindKeepAlive(
            [this, passive, local = LocalFile, remote = RemoteFile, mode = TransferMode] {
                LocalFile = local;
                RemoteFile = remote;
                TransferMode = mode;
                startRetrieve(passive);
            }))
        return;
    if (!checks()) return;
    success_ = true;
    completion_ = Completion::fileReceived;
    // complete() still posts completion, so OnFileReceived fires with success_ cleared by
    // doFtpError.
    if (RemoteFile.empty()) {
        doFtpError(feFileNotFound);
        complete();
        return;
    }
    if (hasLineBreak(RemoteFile)) {
        rejectCommand();
        return;
    }
    // The local file is created or truncated before any command is sent.
    if (!openRetrieveFile()) {
        doFtpError(feFileOpen);
        complete();
        return;
    }
    startTransfer();
    sendCommand(TransferMode == AsciiTransfer ? "TYPE A" : "TYPE I", passive ? ReplyState::afterPasvRetrieveType : ReplyState::afterRetrieveType);
}

void TFTPmarlin::StoreFile() {
    startStore(false);
}

void TFTPmarlin::StoreFilePasv() {
    startStore(true);
}

void TFTPmarlin::startStore(bool passive) {
    if (deferBehindKeepAlive(
            [this, passive, local = LocalFile, remote = RemoteFile, mode = TransferMode] {
                LocalFile = local;
                RemoteFile = remote;
                TransferMode = mode;
                startStore(passive);
            }))
        return;
    // checks() would only report through info; this posts completion so OnFileStored fires with
    // success_ false.
    if (!Connected && !Busy) {
        info(fiDisconnected, "");
        completion_ = Completion::fileStored;
        success_ = false;  // nothing was stored
        postCompletion();
        return;
    }
    if (!checks()) return;
    success_ = true;
    completion_ = Completion::fileStored;
    // Makes afterStorePort send STOR rather than the probe command.
    CheckFileMode = false;
    // A false return has already completed the operation.
    if (!prepareStore()) return;
    startTransfer();
    sendCommand(TransferMode == AsciiTransfer ? "TYPE A" : "TYPE I", passive ? ReplyState::afterPasvStoreType : ReplyState::afterStoreType);
}

bool TFTPmarlin::prepareStore() {
    if (RemoteFile.empty()) {
        doFtpError(feFileNotFound);
        complete();
        return false;
    }
    if (hasLineBreak(RemoteFile)) {
        rejectCommand();
        return false;
    }
    if (LocalFile.empty()) {
        doFtpError(feFileOpen);
        complete();
        return false;
    }
    // A descriptor left from an earlier upload is closed before it is replaced.
    closeStoreFile();
    storeFd_ = ::open(LocalFile.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A path that opens but fails fstat or is not a regular file (a directory, for instance) is
    // closed and handled as a failed open.
    if (storeFd_ >= 0 && (::fstat(storeFd_, &st) != 0 || !S_ISREG(st.st_mode))) closeStoreFile();
    if (storeFd_ < 0) {
        doFtpError(feUploadFileOpen);
        complete();
        return false;
    }
    // storeFd_ stays open for the upload sender; transferClosed takes a descriptor still open as
    // an upload cut short.
    info(fiTrace, "-> File open: " + LocalFile);
    return true;
}

void TFTPmarlin::SendCheckFile(const std::string& dir) {
    if (deferBehindKeepAlive([this, dir] { SendCheckFile(dir); })) return;
    if (!Connected && !Busy) {
        info(fiDisconnected, "");
        completion_ = Completion::checkFileSent;
        success_ = false;
        // The disconnected case reports no FTP error, only success_ false.
        lastError_ = feNone;
        postCompletion();
        return;
    }
    if (!checks()) return;
    completion_ = Completion::checkFileSent;
    success_ = true;
    beginCheckFile(dir);
    CheckFileError = false;
    // In the active path CheckFileMode makes afterStorePort send checkFileCommand(RemoteFile)
    // instead of STOR.
    CheckFileMode = true;
    if (hasLineBreak(dir)) {
        // CheckFileDone lets raiseCompletionEvent call OnCheckFileSent, which receives
        // CheckFileError as true.
        CheckFileDone = CheckFileError = true;
        rejectCommand();
        return;
    }
    startTransfer();
    // The active probe reuses the store states: afterStoreType sends PORT, then afterStorePort
    // sends the probe command.
    sendCommand("TYPE I", ReplyState::afterStoreType);
}

void TFTPmarlin::SendCheckFilePasv(const std::string& dir) {
    if (deferBehindKeepAlive([this, dir] { SendCheckFilePasv(dir); })) return;
    if (!checks()) return;
    completion_ = Completion::checkFileSent;
    success_ = true;
    beginCheckFile(dir);
    if (hasLineBreak(dir)) {
        CheckFileDone = CheckFileError = true;
        rejectCommand();
        return;
    }
    startTransfer();
    // afterProbePasv sets CheckFileMode and sends the probe command after the passive connect.
    sendCommand("TYPE I", ReplyState::afterPasvProbeType);
}

void TFTPmarlin::beginCheckFile(const std::string& dir) {
    CloseLocalFile();  // the probe writes no local file
    // The probe's target rides in RemoteFile, overwriting the name of any earlier transfer.
    RemoteFile = dir;
    // Until the probe's reply or data close sets it again, an earlier probe's flag cannot trigger
    // OnCheckFileSent.
    CheckFileDone = false;
}

void TFTPmarlin::CloseLocalFile() {
    // Resetting to -1 makes repeated calls harmless; FileIsOpen false makes retrieveRead drop
    // further data.
    if (retrieveFd_ >= 0) ::close(retrieveFd_);
    retrieveFd_ = -1;
    FileIsOpen = false;
}

void TFTPmarlin::closeStoreFile() {
    if (storeFd_ >= 0) ::close(storeFd_);
    storeFd_ = -1;
}

bool TFTPmarlin::openRetrieveFile() {
    CloseLocalFile();
    if (LocalFile.empty()) return false;
    // O_TRUNC discards existing content; mode 0644, reduced by the umask, applies only when the
    // file is created.
    retrieveFd_ = ::open(LocalFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (retrieveFd_ < 0) return false;
    FileIsOpen = true;
    return true;
}

}  // namespace kestrel
