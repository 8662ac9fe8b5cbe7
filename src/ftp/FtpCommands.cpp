// The operations a caller starts: each runs the checks and sends its first command.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ftp/Ftp.h"

namespace kestrel {

void TFTPmarlin::Quit() {
    if (!checks()) return;
    sendCommand("QUIT", 60);
}

void TFTPmarlin::Noop() {
    CompletionEvent = ceNone;
    if (!checks()) return;
    sendCommand("NOOP", 90);
}

void TFTPmarlin::ChangeDir(const std::string& dir) {
    success_ = true;
    CompletionEvent = ceDirectoryChanged;
    if (!checks()) return;
    if (hasLineBreak(dir)) {
        rejectCommand();
        return;
    }
    InitialDirectory = dir;
    sendCommand("CWD " + dir, 50);
}

void TFTPmarlin::MakeDir(const std::string& dir) {
    success_ = true;
    CompletionEvent = ceDirectoryCreated;
    if (!checks()) return;
    sendCommand("MKD " + dir, 50);
}

void TFTPmarlin::RemoveDir(const std::string& dir, const std::string& verb) {
    success_ = true;
    CompletionEvent = ceDirectoryDeleted;
    if (!checks()) return;
    sendCommand((verb.empty() ? std::string("RMD") : verb) + " " + dir, 50);
}

void TFTPmarlin::DeleteFile(const std::string& fileName) {
    success_ = true;
    CompletionEvent = ceFileDeleted;
    if (!checks()) return;
    sendCommand("DELE " + fileName, 50);
}

void TFTPmarlin::Quote(const std::string& command) {
    success_ = true;
    CompletionEvent = ceCommandIssued;
    if (!checks()) return;
    sendCommand(command, 51);
}

void TFTPmarlin::ListDir() {
    CompletionEvent = ceListingDone;
    if (!checks()) return;
    startTransfer();
    sendCommand("PWD", 7);
}

void TFTPmarlin::ListDirPasv() {
    CompletionEvent = ceListingDone;
    if (!checks()) return;
    startTransfer();
    sendCommand("PWD", 14);
}

void TFTPmarlin::RetrieveFile() {
    startRetrieve(false);
}

void TFTPmarlin::RetrieveFilePasv() {
    startRetrieve(true);
}

void TFTPmarlin::startRetrieve(bool passive) {
    success_ = true;
    if (!checks()) return;
    CompletionEvent = ceFileReceived;
    if (RemoteFile.empty()) {
        doFtpError(feFileNotFound);
        complete();
        return;
    }
    if (hasLineBreak(RemoteFile)) {
        rejectCommand();
        return;
    }
    if (!openRetrieveFile()) {
        doFtpError(feFileOpen);
        complete();
        return;
    }
    startTransfer();
    sendCommand(TransferMode == AsciiTransfer ? "TYPE A" : "TYPE I", passive ? 25 : 20);
}

void TFTPmarlin::StoreFile() {
    startStore(false);
}

void TFTPmarlin::StoreFilePasv() {
    startStore(true);
}

void TFTPmarlin::startStore(bool passive) {
    success_ = true;
    CompletionEvent = ceFileStored;
    if (!Connected) {
        info(fiDisconnected, "");
        success_ = false;  // nothing was stored
        postCompletion();
        return;
    }
    if (!checks()) return;
    CheckFileMode = false;
    if (!prepareStore()) return;
    startTransfer();
    sendCommand(TransferMode == AsciiTransfer ? "TYPE A" : "TYPE I", passive ? 35 : 30);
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
    closeStoreFile();
    storeFd_ = ::open(LocalFile.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (storeFd_ >= 0 && (::fstat(storeFd_, &st) != 0 || !S_ISREG(st.st_mode))) closeStoreFile();
    if (storeFd_ < 0) {
        doFtpError(feUploadFileOpen);
        complete();
        return false;
    }
    info(fiTrace, "-> File open: " + LocalFile);
    return true;
}

void TFTPmarlin::SendCheckFile(const std::string& dir) {
    CompletionEvent = ceCheckFileSent;
    success_ = true;
    lastError_ = feNone;
    if (!Connected) {
        info(fiDisconnected, "");
        success_ = false;
        postCompletion();
        return;
    }
    if (!checks()) return;
    beginCheckFile(dir);
    CheckFileError = false;
    CheckFileMode = true;
    if (hasLineBreak(dir)) {
        CheckFileDone = CheckFileError = true;
        rejectCommand();
        return;
    }
    startTransfer();
    sendCommand("TYPE I", 30);
}

void TFTPmarlin::SendCheckFilePasv(const std::string& dir) {
    CompletionEvent = ceCheckFileSent;
    success_ = true;
    lastError_ = feNone;
    if (!checks()) return;
    beginCheckFile(dir);
    if (hasLineBreak(dir)) {
        CheckFileDone = CheckFileError = true;
        rejectCommand();
        return;
    }
    startTransfer();
    sendCommand("TYPE I", 39);
}

void TFTPmarlin::beginCheckFile(const std::string& dir) {
    CloseLocalFile();  // the probe writes no local file
    RemoteFile = dir;
    CheckFileDone = false;
}

void TFTPmarlin::CloseLocalFile() {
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
    retrieveFd_ = ::open(LocalFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (retrieveFd_ < 0) return false;
    FileIsOpen = true;
    return true;
}

}  // namespace kestrel
