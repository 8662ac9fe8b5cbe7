// The upload sender, the clock probe's data and AbortTransfer.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ftp/Ftp.h"

namespace kestrel {

namespace {

constexpr std::size_t kCheckFileLength = 30;
static_assert(sizeof("Kestrel date/time check file\r\n") - 1 == kCheckFileLength);

}  // namespace

void TFTPmarlin::uploadAccepted() {
    DataSocket.AcceptFrom(ListenSocket);
    ListenSocket.CloseSocket();
    if (DataSocket.LastError != 0) {
        DataErrorCode = DataSocket.LastError;
        info(fiTrace, "-> Data socket connect error: " + std::to_string(DataErrorCode));
        DataErrorWhere = CheckFileMode ? "DataStorConnectedCheckFile" : "DataStorConnected";
        if (CheckFileMode) CheckFileError = true;
        if (!AbortRequested) AbortSession(feDataError);
        return;
    }
    uploadAccepted_ = true;
    // A server that connected before STOR was sent gets its data once STOR is out.
    if (state_ == ReplyState::afterStor) startActiveUpload();
}

void TFTPmarlin::startActiveUpload() {
    uploadAccepted_ = false;
    if (CheckFileMode)
        sendCheckFileData(DataSocket, false);
    else
        runUploadSender(DataSocket);
}

bool TFTPmarlin::waitForDataConnect(TMarlinSocket& socket) {
    // In passive mode the 1xx reply may be read before our own connect was reported.
    while (!socket.IsConnected && socket.SocketHandle != kInvalidSocket && !SocketFailed &&
           Connected)
        Loop().waitAndProcess(1000);
    return socket.IsConnected && socket.SocketHandle != kInvalidSocket && !SocketFailed &&
           Connected;
}

void TFTPmarlin::runUploadSender(TMarlinSocket& socket) {
    if (&socket == &ListenSocket && !waitForDataConnect(socket)) {
        closeStoreFile();
        return;
    }
    BytesTransferred = 0;
    struct stat st {};
    const std::int64_t size =
        (storeFd_ >= 0 && ::fstat(storeFd_, &st) == 0) ? static_cast<std::int64_t>(st.st_size) : 0;
    info(fiFileSize, std::to_string(size));
    info(fiTrace, "-> Data Socket Connected. FileSize: " + std::to_string(size));

    const auto block = static_cast<std::int64_t>(kBlockSize);
    const std::int64_t fullBlocks = size / block;
    const std::int64_t blocks = fullBlocks + (size % block != 0 ? 1 : 0);
    for (std::int64_t i = 0; i < blocks; ++i) {
        if (AbortRequested) {
            success_ = false;
            break;
        }
        // The transfer was ended while the loop ran (refused, aborted and completed, session
        // dropped): stop without touching what belongs to the next operation.
        if (storeFd_ < 0 || socket.SocketHandle == kInvalidSocket) {
            closeStoreFile();
            return;
        }
        const auto want = static_cast<std::size_t>(i < fullBlocks ? block : size % block);
        std::size_t got = 0;
        while (got < want) {
            const ssize_t r = ::read(storeFd_, TransferBuffer.data() + got, want - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        if (got < want) {
            // The file shrank or cannot be read: what was sent is not the file.
            info(fiTrace, "-> Disk Read error after " + std::to_string(BytesTransferred));
            doFtpError(feFileRead);
            break;
        }
        BytesTransferred += static_cast<std::int64_t>(got);
        if (i < fullBlocks)
            info(fiTrace, "-> Disk Read: " + std::to_string(got) +
                              " - Total Read: " + std::to_string(BytesTransferred));
        else
            info(fiTrace, "-> Disk Read: " + std::to_string(got) +
                              "  - Total Read: " + std::to_string(BytesTransferred));
        if (!sendBlock(socket, TransferBuffer.data(), got)) {
            closeStoreFile();
            return;
        }
        info(fiProgress, "");
    }
    finishUpload(socket);
}

bool TFTPmarlin::sendBlock(TMarlinSocket& socket, const char* data, std::size_t length) {
    std::size_t sent = 0;
    while (sent < length) {
        waitForWrite(socket);
        // The session was dropped or the data connection ended while the loop ran.
        if (SocketFailed || !Connected || socket.SocketHandle == kInvalidSocket) return false;
        const long n = socket.SendBuf(data + sent, length - sent);
        // Only bytes that went out count as activity: a server that stopped reading leaves the
        // send buffer full, and the owner's idle count must then run up to its time-out.
        if (n > 0) DataRxTxTimeout = 0;
        if (socket.LastError != 0) {
            DataErrorCode = socket.LastError;
            DataErrorWhere = "DataStorConnected";
            if (!AbortRequested) AbortSession(feDataError);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void TFTPmarlin::finishUpload(TMarlinSocket& socket) {
    socket.CloseSocket();
    info(fiTrace, "-> Data Socket Disconnected");
    closeStoreFile();
    FileIsOpen = false;
    info(fiTrace, "-> Transfer complete. File Closed.");
    info(fiTransferDone, "Transfer done");
    DataDone = true;
    completeIfFinished();
}

void TFTPmarlin::sendCheckFileData(TMarlinSocket& socket, bool passive) {
    if (passive) {
        if (!waitForDataConnect(socket)) return;
        success_ = true;
    } else {
        BytesTransferred = 0;
    }
    DataRxTxTimeout = 0;
    socket.SendBuf(kCheckFileText, kCheckFileLength);
    if (socket.LastError != 0) {
        DataErrorCode = socket.LastError;
        DataErrorWhere = passive ? "DataStorConnectedPASVCheckFile" : "DataStorConnectedCheckFile";
        success_ = false;
        if (!passive) CheckFileError = true;
        if (!AbortRequested) AbortSession(feDataError);
        return;
    }
    socket.CloseSocket();
    if (!passive) {
        info(fiTrace, "-> Data Socket Disconnected");
        FileIsOpen = false;
        info(fiTrace, "-> Transfer complete. File Closed.");
        info(fiTransferDone, "Transfer done");
    }
    DataDone = true;
    completeIfFinished();
}

bool TFTPmarlin::transferCommandSent() const {
    switch (state_) {
        case ReplyState::afterList:
        case ReplyState::afterRetr:
        case ReplyState::afterPasvRetr:
        case ReplyState::afterStor:
        case ReplyState::afterPasvStor:
            return true;
        case ReplyState::idle:
            return ReplyDone && !DataDone;  // RETR answered, data still flowing
        default:
            return false;
    }
}

void TFTPmarlin::AbortTransfer() {
    deferred_.clear();  // operations held behind a keep-alive never start after a stop
    if (AbortRequested || !Connected || SocketFailed || !Busy) return;
    AbortRequested = true;
    success_ = false;                    // an aborted transfer never counts as complete
    if (!transferCommandSent()) return;  // the operation ends at its next reply
    // Servers answer an abort with one or two replies (the transfer command's and ABOR's own),
    // depending on how far the transfer got, and some drop what else arrives while they
    // abort. So: wait for the first final reply, then send a NOOP; every reply up to its 200
    // belongs to this operation and none is left over for the next command.
    abortPhase_ = ReplyDone ? AbortPhase::awaitingNoop : AbortPhase::awaitingReply;
    static const char interrupt[] = {'\xff', '\xf4'};
    static const char synch[] = {'\xff', '\xf2'};
    if (!sendBytes(interrupt, sizeof interrupt, false)) return;
    if (!sendBytes(synch, sizeof synch, true)) return;
    // Interrupt, then the Synch as urgent data, then the command. A further Synch after ABOR,
    // as some old clients send it, ends up in front of the next command line and makes
    // servers refuse that command; it is not sent.
    const std::string abor = "ABOR\r\n";
    info(fiCommandSent, abor);
    if (!sendBytes(abor.data(), abor.size(), false)) return;
    if (abortPhase_ == AbortPhase::awaitingNoop) sendAbortMarker();
}

void TFTPmarlin::sendAbortMarker() {
    const std::string noop = "NOOP\r\n";
    info(fiCommandSent, noop);
    sendBytes(noop.data(), noop.size(), false);
}

void TFTPmarlin::consumeAbortReply(const std::string& line) {
    if (abortPhase_ == AbortPhase::awaitingReply) {
        // The server has given up the transfer: whatever the data connection still holds is
        // not wanted.
        ListenSocket.CloseSocket();
        DataSocket.CloseSocket();
        DataDone = true;
        abortPhase_ = AbortPhase::awaitingNoop;
        sendAbortMarker();
        return;
    }
    if (line.compare(0, 3, "200") == 0) endAbortedTransfer();
}

void TFTPmarlin::endAbortedTransfer() {
    abortPhase_ = AbortPhase::none;
    ListenSocket.CloseSocket();
    DataSocket.CloseSocket();
    CloseLocalFile();
    closeStoreFile();
    success_ = false;
    CheckFileDone = true;
    CheckFileError = true;
    ReplyDone = true;
    DataDone = true;
    complete();
}

}  // namespace kestrel
