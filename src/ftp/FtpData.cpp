// Data connections: the listing and transfer states of the control connection, PORT and PASV,
// opening, reading and ending a data connection.
#include <unistd.h>

#include <cerrno>

#include "ftp/Ftp.h"

namespace kestrel {

namespace {

constexpr std::size_t kMaxListingLine = 64 * 1024;  // no real listing line comes near it

}  // namespace

void TFTPmarlin::startTransfer() {
    ReplyDone = false;
    DataDone = false;
    DataClosing = false;
    AbortRequested = false;
    uploadAccepted_ = false;
    abortPhase_ = AbortPhase::none;
    announcedSize_ = -1;
}

void TFTPmarlin::completeIfFinished() {
    // After an abort only the reply to ABOR ends the transfer (see consumeAbortReply).
    if (!ReplyDone || !DataDone || abortPhase_ != AbortPhase::none) return;
    if (completion_ == Completion::fileReceived) checkReceivedSize();
    complete();
}

void TFTPmarlin::checkReceivedSize() {
    // A data connection that ends early looks like the end of the file, and some servers
    // confirm it all the same. Only a binary transfer must match: in ASCII mode servers
    // announce the size on disk, not what the line-end conversion sends.
    if (announcedSize_ < 0 || TransferMode != BinaryTransfer || BytesTransferred == announcedSize_)
        return;
    info(fiTrace, "-> RETR received " + std::to_string(BytesTransferred) + " of " +
                      std::to_string(announcedSize_) + " bytes");
    info(fiCommandFailed);
    success_ = false;
}

void TFTPmarlin::handleDataReply(const std::string& line) {
    if (AbortRequested && !transferCommandSent()) {
        // Aborted before the transfer command went out: nothing to ABOR, just stop here.
        endAbortedTransfer();
        return;
    }
    switch (state_) {
        case ReplyState::afterListPwd:
        case ReplyState::afterListType:
        case ReplyState::afterListPort:
        case ReplyState::afterList:
        case ReplyState::afterPasvListPwd:
        case ReplyState::afterPasvListType:
        case ReplyState::afterListPasv:
            handleListingReply(line);
            return;
        case ReplyState::afterRetrieveType:
        case ReplyState::afterRetrievePort:
        case ReplyState::afterRetr:
        case ReplyState::afterPasvRetrieveType:
        case ReplyState::afterRetrievePasv:
        case ReplyState::afterPasvRetr:
            handleRetrieveReply(line);
            return;
        case ReplyState::afterStoreType:
        case ReplyState::afterStorePort:
        case ReplyState::afterStor:
        case ReplyState::afterPasvStoreType:
        case ReplyState::afterStorePasv:
        case ReplyState::afterPasvStor:
        case ReplyState::afterProbePasv:
        case ReplyState::afterPasvProbeType:
            handleStoreReply(line);
            return;
        default:
            return;
    }
}

void TFTPmarlin::handleListingReply(const std::string& line) {
    const char code = line[0];
    switch (state_) {
        case ReplyState::afterListPwd:
            InitialDirectory = quotedDirectory(line);
            sendCommand("TYPE A", ReplyState::afterListType);
            return;
        case ReplyState::afterPasvListPwd:
            sendCommand("TYPE A", ReplyState::afterPasvListType);
            return;
        case ReplyState::afterList:
            if (code == '1') return;
            if (code == '2') {
                ReplyDone = true;
                completeIfFinished();
            } else if (code == '4' || code == '5') {
                // Some servers answer LIST of an empty directory this way: the listing ends
                // unsuccessfully and the caller decides; the session stays.
                failTransferCommand(true);
            } else {
                AbortSession(feProtocol);
            }
            return;
        default:
            break;
    }
    if (code != '2') {
        AbortSession(feProtocol);
        return;
    }
    switch (state_) {
        case ReplyState::afterListType:
            sendPort(ReplyState::afterListPort, Reader::listing);
            return;
        case ReplyState::afterListPort:
            ListingLines.clear();
            sendCommand("LIST", ReplyState::afterList);
            return;
        case ReplyState::afterPasvListType:
            sendCommand("PASV", ReplyState::afterListPasv);
            return;
        case ReplyState::afterListPasv:
            if (!connectPassive(line, Reader::listing)) return;
            ListingLines.clear();
            sendCommand("LIST", ReplyState::afterList);
            return;
        default:
            return;
    }
}

void TFTPmarlin::handleRetrieveReply(const std::string& line) {
    const char code = line[0];
    if (state_ == ReplyState::afterRetr || state_ == ReplyState::afterPasvRetr) {
        if (code == '1') {
            if (const auto size = announcedSize(line)) {
                info(fiFileSize, *size);
                info(fiTrace, "-> RETR expecting size: " + *size);
                announcedSize_ = byteCount(*size);
            }
        } else if (code == '2') {
            ReplyDone = true;
            completeIfFinished();
            setState(ReplyState::idle);
        } else {
            failTransferCommand(state_ == ReplyState::afterRetr);
        }
        return;
    }
    if (code != '2') {
        AbortSession(feProtocol);
        return;
    }
    switch (state_) {
        case ReplyState::afterRetrieveType:
            sendPort(ReplyState::afterRetrievePort, Reader::retrieve);
            return;
        case ReplyState::afterRetrievePort:
            sendCommand("RETR " + RemoteFile, ReplyState::afterRetr);
            return;
        case ReplyState::afterPasvRetrieveType:
            sendCommand("PASV", ReplyState::afterRetrievePasv);
            return;
        case ReplyState::afterRetrievePasv:
            if (!connectPassive(line, Reader::retrieve)) return;
            sendCommand("RETR " + RemoteFile, ReplyState::afterPasvRetr);
            return;
        default:
            return;
    }
}

void TFTPmarlin::handleStoreReply(const std::string& line) {
    const char code = line[0];
    if (state_ == ReplyState::afterStor) {
        if (code == '1') return;
        if (code == '2') {
            CheckFileDone = true;
            ReplyDone = true;
            completeIfFinished();
            return;
        }
        CheckFileDone = true;
        CheckFileError = true;
        failTransferCommand(true);
        return;
    }
    if (state_ == ReplyState::afterPasvStor) {
        CheckFileError = false;
        if (code == '1') {
            if (CheckFileMode)
                sendCheckFileData(ListenSocket, true);
            else
                runUploadSender(ListenSocket);
            return;
        }
        if (code == '2') {
            CheckFileDone = true;
            ReplyDone = true;
            completeIfFinished();
            return;
        }
        // A 4xx refusal of the probe is no error of the probe: the listing just shows no new
        // time. Either way nothing was stored, which the operation must not report as success.
        CheckFileDone = true;
        CheckFileError = code != '4';
        ReplyDone = true;
        DataDone = true;
        failTransferCommand(false);
        return;
    }
    if (code != '2') {
        AbortSession(feProtocol);
        return;
    }
    switch (state_) {
        case ReplyState::afterStoreType:
            sendPort(ReplyState::afterStorePort, Reader::none);
            return;
        case ReplyState::afterStorePort: {
            sendCommand(CheckFileMode ? checkFileCommand(RemoteFile) : "STOR " + RemoteFile, ReplyState::afterStor);
            info(fiTrace, "-> STOR issued: " + RemoteFile);
            if (uploadAccepted_ && state_ == ReplyState::afterStor) startActiveUpload();
            return;
        }
        case ReplyState::afterPasvStoreType:
            sendCommand("PASV", ReplyState::afterStorePasv);
            return;
        case ReplyState::afterStorePasv:
            if (!connectPassive(line, Reader::none)) return;
            sendCommand("STOR " + RemoteFile, ReplyState::afterPasvStor);
            info(fiTrace, "-> STOR issued: " + RemoteFile);
            return;
        case ReplyState::afterPasvProbeType:
            ReplyDone = false;
            DataDone = false;
            sendCommand("PASV", ReplyState::afterProbePasv);
            return;
        case ReplyState::afterProbePasv:
            CheckFileMode = true;
            if (!connectPassive(line, Reader::none)) return;
            sendCommand(checkFileCommand(RemoteFile), ReplyState::afterPasvStor);
            return;
        default:
            return;
    }
}

void TFTPmarlin::failTransferCommand(bool closeDataSocket) {
    if (closeDataSocket) DataSocket.CloseSocket();
    ListenSocket.CloseSocket();
    closeStoreFile();
    info(fiCommandFailed);
    success_ = false;
    complete();
}

bool TFTPmarlin::sendPort(ReplyState next, Reader reader) {
    const std::string local = LocalAddress();
    ListenSocket.CloseSocket();
    DataSocket.CloseSocket();
    ListenSocket.SetAddress(local);
    ListenSocket.SetPort(0);
    PendingListing.clear();
    ListenSocket.CreateSocket();
    if (ListenSocket.LastError == 0) ListenSocket.StartListening();
    if (ListenSocket.LastError != 0) {
        // Without a listening socket there is nothing the server could connect to.
        DataErrorCode = ListenSocket.LastError;
        ListenSocket.CloseSocket();
        AbortSession(feProtocol);
        return false;
    }
    // Some servers connect as soon as they accept PORT, before they answer it: the handlers
    // must be in place before the command goes out.
    bindDataSocket(DataSocket, reader, reader == Reader::listing);
    bindAccept(reader == Reader::none);
    const std::string address = ListenSocket.LocalAddress();
    const std::uint16_t port = ListenSocket.LocalPort();
    sendCommand("PORT " + portArgument(address, port), next);
    return true;
}

bool TFTPmarlin::connectPassive(const std::string& reply, Reader reader) {
    std::string address;
    std::uint16_t port = 0;
    if (!parsePasvReply(reply, address, port)) {
        AbortSession(feProtocol);
        return false;
    }
    const std::string target = passiveTarget(address, PeerAddress());
    if (target != address) {
        info(fiTrace, "-> PASV address " + address + " replaced by " + target);
        address = target;
    }
    ListenSocket.CloseSocket();
    DataSocket.CloseSocket();
    ListenSocket.SetAddress(address);
    ListenSocket.SetPort(port);
    PendingListing.clear();
    bindDataSocket(ListenSocket, reader, reader == Reader::listing);
    ListenSocket.OnSocketConnect = [this](TMarlinSocket& s) { dataOpened(s); };
    ListenSocket.CreateSocket();
    if (ListenSocket.LastError == 0) ListenSocket.ConnectSocket();
    if (ListenSocket.LastError != 0) {
        dataOpened(ListenSocket);  // reports the failed connect
        return !SocketFailed && Connected;
    }
    return true;
}

void TFTPmarlin::bindDataSocket(TMarlinSocket& socket, Reader reader, bool listing) {
    socket.OnSocketConnect = nullptr;
    socket.OnSocketAccept = nullptr;
    socket.OnSocketWrite = nullptr;
    if (reader == Reader::listing)
        socket.OnSocketRead = [this](TMarlinSocket& s) { listingRead(s); };
    else if (reader == Reader::retrieve)
        socket.OnSocketRead = [this](TMarlinSocket& s) { retrieveRead(s); };
    else
        socket.OnSocketRead = nullptr;
    if (listing)
        socket.OnSocketClose = [this](TMarlinSocket& s) { listingClosed(s); };
    else
        socket.OnSocketClose = [this](TMarlinSocket& s) { transferClosed(s); };
}

void TFTPmarlin::bindAccept(bool upload) {
    if (upload)
        ListenSocket.OnSocketAccept = [this](TMarlinSocket&) { uploadAccepted(); };
    else
        ListenSocket.OnSocketAccept = [this](TMarlinSocket&) { dataAccepted(); };
}

void TFTPmarlin::dataAccepted() {
    DataSocket.AcceptFrom(ListenSocket);
    ListenSocket.CloseSocket();
    dataOpened(DataSocket);
}

void TFTPmarlin::dataOpened(TMarlinSocket& socket) {
    DataClosing = false;
    if (socket.LastError != 0) {
        DataErrorCode = socket.LastError;
        info(fiTrace, "-> Data socket connect error: " + std::to_string(DataErrorCode));
        DataErrorWhere = "DataListConnected";
        if (!AbortRequested) AbortSession(feDataError);
        return;
    }
    BytesTransferred = 0;
    if (!AbortRequested) success_ = true;
    PendingListing.clear();
    info(fiTrace, "-> Data socket connected");
}

bool TFTPmarlin::receiveData(TMarlinSocket& socket, const char* where, long& count) {
    count = socket.ReceiveBuf(TransferBuffer.data(), kBlockSize);
    if (count > 0) DataRxTxTimeout = 0;
    if (socket.LastError == 0) return true;
    DataErrorCode = socket.LastError;
    DataErrorWhere = where;
    if (!AbortRequested && !DataClosing) AbortSession(feDataError);
    return false;
}

void TFTPmarlin::listingRead(TMarlinSocket& socket) {
    long n = 0;
    if (!receiveData(socket, "DataDoListing", n) || n <= 0) return;
    BytesTransferred += n;
    // Every byte stays, CR and NUL inside a line too: a name holding one is refused by the
    // parser, where dropping the byte would ask the server for a file it never listed.
    PendingListing.append(TransferBuffer.data(), static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = PendingListing.find('\n')) != std::string::npos) {
        if (end > kMaxListingLine) return replyTooLong("a listing line");
        std::string line = PendingListing.substr(0, end);
        PendingListing.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        deliverListingLine(line);
    }
    if (PendingListing.size() > kMaxListingLine) replyTooLong("a listing line");
}

void TFTPmarlin::deliverListingLine(const std::string& line) {
    info(fiProgress, line);
    ListingLines.push_back(line);
    info(fiListingLine, line);
}

void TFTPmarlin::listingClosed(TMarlinSocket& socket) {
    DataClosing = true;
    listingRead(socket);
    if (!Connected) return;  // the rest of the listing ended the session
    if (!PendingListing.empty()) {
        // The last line may lack its line feed; it is part of the listing all the same.
        std::string line = std::move(PendingListing);
        PendingListing.clear();
        if (line.back() == '\r') line.pop_back();
        if (!line.empty()) deliverListingLine(line);
    }
    socket.CloseSocket();
    info(fiListingReady, "Listing ready");
    info(fiTransferDone, "Transfer done");
    DataDone = true;
    completeIfFinished();
}

void TFTPmarlin::retrieveRead(TMarlinSocket& socket) {
    long n = 0;
    if (!receiveData(socket, "DataRetrFile", n) || n <= 0) return;
    BytesTransferred += n;
    info(fiTrace, "-> Data Socket Received: " + std::to_string(n) +
                      "   - Total Bytes Received: " + std::to_string(BytesTransferred));
    info(fiProgress, "");
    if (!FileIsOpen) return;  // after a write failure the rest is received and dropped
    long written = 0;
    while (written < n) {
        const ssize_t w = ::write(retrieveFd_, TransferBuffer.data() + written,
                                  static_cast<std::size_t>(n - written));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        written += w;
    }
    if (written < n) {
        info(fiTrace, "-> File write error: n<>transferred");
        doFtpError(feFileWrite);
        CloseLocalFile();
    }
}

void TFTPmarlin::transferClosed(TMarlinSocket& socket) {
    info(fiTrace, "-> Data socket CLOSED");
    // The server (or the network) ended the data connection of an upload that was still being
    // sent: whatever the final reply says, the server does not hold the whole file.
    if (storeFd_ >= 0) {
        success_ = false;
        info(fiTrace, "-> Data connection closed before the whole file was sent");
    }
    DataClosing = true;
    const auto reader = socket.OnSocketRead;
    if (reader) reader(socket);
    socket.CloseSocket();
    info(fiTrace, "-> Data socket DISCONNECTED");
    if (FileIsOpen) CloseLocalFile();
    info(fiTrace, "-> File CLOSED");
    info(fiTransferDone, "Transfer done");
    if (&socket == &ListenSocket) CheckFileDone = true;
    DataDone = true;
    completeIfFinished();
}

}  // namespace kestrel
