// The operations a caller starts: each runs the checks and sends its first command.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ftp/Ftp.h"

namespace kestrel {

void TFTPmarlin::Quit() {
    if (deferBehindKeepAlive([this] { Quit(); })) return;
    if (!checks()) return;
    sendCommand("QUIT", 60);
}

void TFTPmarlin::Noop() {
    if (deferBehindKeepAlive([this] { Noop(); })) return;
    if (!checks()) return;
    CompletionEvent = ceNone;
    keepAlive_ = true;
    sendCommand("NOOP", 90);
}

void TFTPmarlin::ChangeDir(const std::string& dir) {
    if (deferBehindKeepAlive([this, dir] { ChangeDir(dir); })) return;
    if (!checks()) return;
    success_ = true;
    CompletionEvent = ceDirectoryChanged;
    if (hasLineBreak(dir)) {
        rejectCommand();
        return;
    }
    InitialDirectory = dir;
    sendCommand("CWD " + dir, 50);
}

void TFTPmarlin::MakeDir(const std::string& dir) {
    if (deferBehindKeepAlive([this, dir] { MakeDir(dir); })) return;
    if (!checks()) return;
    success_ = true;
    CompletionEvent = ceDirectoryCreated;
    sendCommand("MKD " + dir, 50);
}

void TFTPmarlin::RemoveDir(const std::string& dir, const std::string& verb) {
    if (deferBehindKeepAlive([this, dir, verb] { RemoveDir(dir, verb); })) return;
    if (!checks()) return;
    success_ = true;
    CompletionEvent = ceDirectoryDeleted;
    sendCommand((verb.empty() ? std::string("RMD") : verb) + " " + dir, 50);
}

void TFTPmarlin::DeleteFile(const std::string& fileName) {
    if (deferBehindKeepAlive([this, fileName] { DeleteFile(fileName); })) return;
    if (!checks()) return;
    success_ = true;
    CompletionEvent = ceFileDeleted;
    sendCommand("DELE " + fileName, 50);
}

void TFTPmarlin::Quote(const std::string& command) {
    if (deferBehindKeepAlive([this, command] { Quote(command); })) return;
    if (!checks()) return;
    success_ = true;
    CompletionEvent = ceCommandIssued;
    sendCommand(command, 51);
}

void TFTPmarlin::ListDir() {
    if (deferBehindKeepAlive([this] { ListDir(); })) return;
    if (!checks()) return;
    CompletionEvent = ceListingDone;
    startTransfer();
    sendCommand("PWD", 7);
}

void TFTPmarlin::ListDirPasv() {
    if (deferBehindKeepAlive([this] { ListDirPasv(); })) return;
    if (!checks()) return;
    CompletionEvent = ceListingDone;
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
    if (deferBehindKeepAlive(
            [this, passive, local = LocalFile, remote = RemoteFile, mode = TransferMode] {
                LocalFile = local;
                RemoteFile = remote;
                TransferMode = mode;
                startStore(passive);
            }))
        return;
    if (!Connected && !Busy) {
        info(fiDisconnected, "");
        CompletionEvent = ceFileStored;
        success_ = false;  // nothing was stored
        postCompletion();
        return;
    }
    if (!checks()) return;
    success_ = true;
    CompletionEvent = ceFileStored;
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
    if (deferBehindKeepAlive([this, dir] { SendCheckFile(dir); })) return;
    if (!Connected && !Busy) {
        info(fiDisconnected, "");
        CompletionEvent = ceCheckFileSent;
        success_ = false;
        lastError_ = feNone;
        postCompletion();
        return;
    }
    if (!checks()) return;
    CompletionEvent = ceCheckFileSent;
    success_ = true;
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
    if (deferBehindKeepAlive([this, dir] { SendCheckFilePasv(dir); })) return;
    if (!checks()) return;
    CompletionEvent = ceCheckFileSent;
    success_ = true;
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
