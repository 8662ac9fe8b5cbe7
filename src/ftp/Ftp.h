// TFTPmarlin: the event-driven FTP client. Its own socket is the control connection; two
// further sockets carry data connections (active: PORT, we listen; passive: PASV, we connect).
//
// Contract:
// - One operation at a time. A method starts it (checks: not connected -> OnFtpInfo
//   (fiDisconnected, ""), busy -> OnFtpInfo(fiBusy); else Busy := true); the server's replies
//   drive the state table; the end is posted to the loop and raised from there as OnFtpReady,
//   the operation's own event, OnFtpInfo(fiOperationDone). Busy is false before OnFtpReady, so
//   the operation's own event may start the next operation (OnFtpReady must not).
// - Success tells the outcome of the last operation. A refused command clears it and keeps the
//   session; a fatal error (AbortSession) closes every connection, raises OnFtpError and posts
//   the end of the session (OnFtpQuit). After a socket failure (SocketFailed) nothing is sent
//   or read until the owner calls ResetSession.
// - Sending a command lets the loop run while the line goes out, and so does the upload
//   sender between blocks; the reply reader ignores its own re-entry.
// - An operation started while the reply to a keep-alive Noop is still outstanding is held
//   and started once that reply is in; any other call while Busy raises fiBusy and changes
//   nothing about the running operation.
// - No command line containing CR or LF is ever sent: such an operation completes with
//   Success false and OnFtpInfo(fiCommandFailed) (during log-in it counts as a refused log-in).
// - Nothing counts as done that the server did not confirm: an operation under way when the
//   control connection closes completes with Success false, and a binary retrieve succeeds only
//   when the bytes received equal the size its 1xx reply announced (where it announced one).
// - Reply lines, listing lines and multi-line replies have a size limit; a server that
//   exceeds it ends the session with feProtocol.
// - Byte counters and sizes are 64-bit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "ftp/FtpTypes.h"
#include "net/marlinsock.h"

namespace kestrel {

class TFTPmarlin : public TMarlinSocket {
  public:
    using NotifyEvent = std::function<void()>;
    using InfoEvent = std::function<void(FtpInfo info, const std::string& addinfo)>;
    using ErrorEvent = std::function<void(FtpError error, const std::string& addinfo)>;
    // For niUser/niPassword/niAccount `value` is the property itself, filled in place.
    using InfoNeededEvent = std::function<void(TFTPmarlinInfoNeeded need, std::string& value)>;
    using CheckFileSentEvent = std::function<void(TDateTime time, bool error)>;

    explicit TFTPmarlin(EventLoop& loop);
    ~TFTPmarlin() override;

    // --- Published properties ---
    void SetFtpServer(const std::string& server) { SetServer(server); }
    const std::string& FtpServer() const { return Server(); }
    void SetFtpPort(std::uint16_t port) { SetServerPort(port); }
    std::uint16_t FtpPort() const { return Port(); }
    std::string UserName;
    std::string UserPassword;
    std::string UserAccount;
    std::string LocalFile;
    std::string RemoteFile;  // for the clock probe: the remote directory
    std::string Ftp_URL;     // stored only
    TTransferType TransferMode = BinaryTransfer;
    std::string InitialDirectory;
    const std::string& Version() const { return version_; }
    void SetVersion(const std::string& v) { writtenVersion_ = v; }  // never changes Version()
    bool Success() const { return success_; }
    TFTPmarlinServerType ServerType() const { return serverType_; }
    int DataRxTxTimeout = 0;  // idle seconds; the owner counts it up, every receive resets it
    // WinsockStarted, SetWinsockStarted, TimeOutConnect and TimeOutArp come from TMarlinSocket.

    // --- Public fields ---
    bool Connected = false;
    bool Busy = false;
    bool SocketFailed = false;
    std::int64_t BytesTransferred = 0;
    std::uint16_t DataErrorCode = 0;
    std::string DataErrorWhere;
    std::vector<std::string> ListingLines;
    std::string SystemType;
    std::string LastReply;  // the last reply's final line, as the server sent it
    FtpError LastFtpError() const { return lastError_; }

    // --- Events ---
    InfoEvent OnFtpInfo;
    ErrorEvent OnFtpError;  // addinfo is always "Error"
    InfoNeededEvent OnFtpNeedInfo;
    NotifyEvent OnFtpReady;
    NotifyEvent OnLoggedIn;
    NotifyEvent OnDirectoryChanged;
    NotifyEvent OnDirectoryCreated;
    NotifyEvent OnDirectoryDeleted;
    NotifyEvent OnFileDeleted;
    NotifyEvent OnFileReceived;
    NotifyEvent OnFileStored;
    NotifyEvent OnListingDone;
    NotifyEvent OnCommandIssued;
    NotifyEvent OnFtpQuit;
    CheckFileSentEvent OnCheckFileSent;

    // --- Operations ---
    void Connect();
    void Quit();
    void Noop();
    void ChangeDir(const std::string& dir);
    void MakeDir(const std::string& dir);
    void RemoveDir(const std::string& dir, const std::string& verb = "");
    void DeleteFile(const std::string& fileName);
    void Quote(const std::string& command);
    void ListDir();
    void ListDirPasv();
    void RetrieveFile();
    void RetrieveFilePasv();
    void StoreFile();
    void StoreFilePasv();
    void SendCheckFile(const std::string& dir);
    void SendCheckFilePasv(const std::string& dir);
    void AbortTransfer();
    void CloseLocalFile();
    void AbortSession(FtpError error);
    void ResetSession();

    // Bytes per upload block and per data receive.
    static constexpr std::size_t kBlockSize = 64 * 1024;

  protected:
    void HostResolved() override;

  private:
    enum class Reader { none, listing, retrieve };
    static constexpr int kMsgSessionEnd = WM_USER + 2;
    static constexpr int kMsgCompletion = WM_USER + 4;

    // Control connection (FtpControl.cpp).
    bool checks();
    bool deferBehindKeepAlive(std::function<void()> call);
    void runDeferredCalls();
    void info(FtpInfo what, const std::string& text = {});
    void doFtpError(FtpError error);
    bool checkSocketError();
    void closeAllSockets();
    void onUserMessage(int message);
    void handleCompletion();
    void raiseCompletionEvent();
    void postCompletion();
    void complete();
    void controlConnected();
    void controlRead();
    void controlClosed();
    void handleReplyLine(const std::string& line);
    void replyTooLong(const std::string& what);
    void handleReply(const std::string& line);
    void handleLogInReply(const std::string& line);
    void askIfEmpty(TFTPmarlinInfoNeeded need, std::string& value);
    void refuse();
    void sendCommand(const std::string& text, ReplyState next);
    void setState(ReplyState next);
    bool sendBytes(const char* data, std::size_t length, bool urgent);
    void waitForWrite(TMarlinSocket& socket);
    void rejectCommand();

    // Operations that open local files (FtpCommands.cpp).
    void startRetrieve(bool passive);
    void startStore(bool passive);

    // Data connections (FtpData.cpp).
    void startTransfer();
    void completeIfFinished();
    void checkReceivedSize();
    void handleDataReply(const std::string& line);
    void handleListingReply(const std::string& line);
    void handleRetrieveReply(const std::string& line);
    void handleStoreReply(const std::string& line);
    bool sendPort(ReplyState next, Reader reader);
    bool connectPassive(const std::string& reply, Reader reader);
    void bindDataSocket(TMarlinSocket& socket, Reader reader, bool listing);
    void bindAccept(bool upload);
    void dataAccepted();
    void dataOpened(TMarlinSocket& socket);
    void listingRead(TMarlinSocket& socket);
    void retrieveRead(TMarlinSocket& socket);
    bool receiveData(TMarlinSocket& socket, const char* where, long& count);
    void deliverListingLine(const std::string& line);
    void listingClosed(TMarlinSocket& socket);
    void transferClosed(TMarlinSocket& socket);
    void failTransferCommand(bool closeDataSocket);
    bool openRetrieveFile();
    void closeStoreFile();

    // Uploads, probe and abort (FtpUpload.cpp).
    bool prepareStore();
    void beginCheckFile(const std::string& dir);
    void uploadAccepted();
    void startActiveUpload();
    void runUploadSender(TMarlinSocket& socket);
    bool sendBlock(TMarlinSocket& socket, const char* data, std::size_t length);
    void finishUpload(TMarlinSocket& socket);
    void sendCheckFileData(TMarlinSocket& socket, bool passive);
    bool waitForDataConnect(TMarlinSocket& socket);
    bool transferCommandSent() const;
    void consumeAbortReply(const std::string& line);
    void sendAbortMarker();
    void endAbortedTransfer();

    std::string version_ = "Kestrel Ftp 4.0";
    std::string writtenVersion_;
    bool success_ = false;
    TFTPmarlinServerType serverType_ = ftpstDefault;
    FtpError lastError_ = feNone;

    ReplyState state_ = ReplyState::idle;       // which reply the client waits for
    Completion completion_ = Completion::none;  // the event that ends the running operation
    bool InMultiline = false;
    std::string MultilineCode;
    std::string PendingLine;
    int multilineLines_ = 0;
    bool readerActive_ = false;
    bool completionPosted_ = false;  // the running operation's end is on its way
    // A keep-alive NOOP has no completion event a caller could wait for, so an operation
    // started while its reply is outstanding waits here and goes out once the reply is in.
    // Answering it with the NOOP's reply would count a command as done that was never sent.
    bool keepAlive_ = false;
    std::vector<std::function<void()>> deferred_;
    std::vector<char> controlBuffer_;

    TMarlinSocket ListenSocket;
    TMarlinSocket DataSocket;
    std::vector<char> TransferBuffer;
    std::string PendingListing;
    bool ReplyDone = false;
    bool DataDone = false;
    bool DataClosing = false;
    bool AbortRequested = false;
    bool FileIsOpen = false;
    bool CheckFileMode = false;
    bool CheckFileDone = false;
    bool CheckFileError = false;
    // After ABOR: waiting for the transfer's final reply, then for the 200 of the NOOP marker.
    enum class AbortPhase { none, awaitingReply, awaitingNoop };
    AbortPhase abortPhase_ = AbortPhase::none;
    bool uploadAccepted_ = false;  // the active data connection is there, STOR may not be
    std::int64_t announcedSize_ = -1;  // what the RETR's 1xx reply said the file holds
    int retrieveFd_ = -1;
    int storeFd_ = -1;
};

}  // namespace kestrel
