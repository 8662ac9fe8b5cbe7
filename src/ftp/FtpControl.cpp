// The control connection: connecting, the reply reader, the log-in states, sending command
// lines, completion and session failure.
#include <unistd.h>

#include "base/Text.h"
#include "ftp/Ftp.h"

namespace kestrel {

namespace {

// Marks the reply reader as running for as long as it lives.
class ReaderGuard {
  public:
    // The flag is a reference to readerActive_; clearing it in the destructor covers every return
    // path of controlRead, so a nested call made while a handler runs the loop returns at once
    // instead of reading into the same buffers.
    explicit ReaderGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~ReaderGuard() { flag_ = false; }
    ReaderGuard(const ReaderGuard&) = delete;
    ReaderGuard& operator=(const ReaderGuard&) = delete;

  private:
    bool& flag_;
};

// Size of each control-socket read; controlBuffer_ is allocated to it.
constexpr std::size_t kControlChunk = 16384;
// Far beyond any real reply: a server that goes past these is broken or hostile, and reading
// on would only grow memory or keep the session busy for ever.
constexpr std::size_t kMaxReplyLine = 64 * 1024;
// Counted by multilineLines_ in handleReplyLine; the first line of a multi-line reply counts as
// one.
constexpr int kMaxMultilineLines = 10000;

}  // namespace

TFTPmarlin::TFTPmarlin(EventLoop& loop)
    : TMarlinSocket(loop),
      controlBuffer_(kControlChunk),
      ListenSocket(loop),
      DataSocket(loop),
      TransferBuffer(kBlockSize + 1) {
    SetServerPort(21);
    // Completion and session end arrive as posted user messages, so their handlers run from the
    // event loop after the reply handler that posted them has returned.
    OnUserMessage = [this](int message) { onUserMessage(message); };
    ListenSocket.StartWinsock();
    DataSocket.StartWinsock();
    StartWinsock();
}

TFTPmarlin::~TFTPmarlin() {
    // Data sockets and both files go before the control socket.
    ListenSocket.CloseSocket();
    DataSocket.CloseSocket();
    CloseLocalFile();
    closeStoreFile();
    CloseSocket();
}

void TFTPmarlin::info(FtpInfo what, const std::string& text) {
    if (OnFtpInfo) OnFtpInfo(what, text);
}

void TFTPmarlin::doFtpError(FtpError error) {
    // Records the error but does not end the operation; callers follow with complete() where it
    // must stop.
    success_ = false;
    lastError_ = error;
    if (OnFtpError) OnFtpError(error, "Error");
}

bool TFTPmarlin::deferBehindKeepAlive(std::function<void()> call) {
    // Any busy state other than a keep-alive falls through to checks(), which reports fiBusy.
    if (!keepAlive_ || !Busy) return false;
    deferred_.push_back(std::move(call));
    return true;
}

void TFTPmarlin::runDeferredCalls() {
    // Moving the queue out first means calls that defer themselves again, after a replayed Noop
    // sets keepAlive_, land in a fresh queue rather than the one being iterated.
    auto calls = std::move(deferred_);
    deferred_.clear();
    for (auto& call : calls) call();
}

bool TFTPmarlin::checks() {
    if (!Connected) {
        info(fiDisconnected, "");
        return false;
    }
    if (Busy) {
        info(fiBusy);
        return false;
    }
    // Reset here so each operation reports only its own error.
    lastError_ = feNone;
    Busy = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Connecting

void TFTPmarlin::Connect() {
    if (Busy) {
        info(fiBusy);
        return;
    }
    // A timeout at any later point also ends the whole session, since the handler stays set.
    OnSocketTimeout = [this](TMarlinSocket&) { AbortSession(feConnectTimeout); };
    lastError_ = feNone;
    success_ = true;
    if (!StartWinsock()) {
        doFtpError(feWinsockNotInitialised);
        return;
    }
    // OnFtpNeedInfo may supply the missing server; if it stays empty, Connect fails with
    // feNoServer before Busy is set.
    if (FtpServer().empty()) {
        std::string answer;
        if (OnFtpNeedInfo) OnFtpNeedInfo(niServer, answer);
        if (!answer.empty()) SetFtpServer(answer);
        if (FtpServer().empty()) {
            doFtpError(feNoServer);
            return;
        }
    }
    // Port 0 falls back to 21.
    if (FtpPort() == 0) SetFtpPort(21);
    // Multi-line state left from an earlier session must not swallow the new greeting.
    InMultiline = false;
    MultilineCode.clear();
    setState(ReplyState::awaitingGreeting);
    OnSocketConnect = [this](TMarlinSocket&) { controlConnected(); };
    OnSocketRead = [this](TMarlinSocket&) { controlRead(); };
    OnSocketClose = [this](TMarlinSocket&) { controlClosed(); };
    // Set before the socket is created; a failure ends the session through AbortSession, whose
    // posted session end clears Busy again.
    Busy = true;
    CreateSocket();
    if (!checkSocketError()) return;
    // A known address connects at once; otherwise resolution runs and HostResolved continues with
    // the result.
    if (!ServerAddress.empty()) {
        SetAddress(ServerAddress);
        SetPort(FtpPort());
        ConnectSocket();
    } else {
        info(fiResolving, ServerName);
        ResolveHost(ServerName);
    }
    checkSocketError();
}

void TFTPmarlin::HostResolved() {
    if (!checkSocketError()) return;
    SockAddr.sin_addr.s_addr = ResolvedAddress;
    SetPort(FtpPort());
    // Kept so a later Connect skips name resolution.
    ServerAddress = AddressString();
    info(fiResolved, ServerAddress);
    ConnectSocket();
    checkSocketError();
}

void TFTPmarlin::controlConnected() {
    // A refused or unreachable connect ends the session at once with its error instead of
    // leaving the caller to wait for a greeting that cannot come.
    if (LastError != 0) {
        checkSocketError();
        return;
    }
    setState(ReplyState::awaitingGreeting);
    info(fiConnected, AddressString());
    // Connected is set only here; the greeting reply then starts the log-in in handleLogInReply.
    Connected = true;
    // Leftover bytes of an earlier connection must not prefix the greeting.
    PendingLine.clear();
}

void TFTPmarlin::controlClosed() {
    // completionPosted_ means the operation already finished and its completion is queued; only an
    // unfinished one is failed here.
    if (Busy && !completionPosted_) {
        // The operation under way was never confirmed; whatever its data connection still
        // holds is not wanted.
        success_ = false;
        ListenSocket.CloseSocket();
        DataSocket.CloseSocket();
        CloseLocalFile();
        closeStoreFile();
    }
    info(fiDisconnected, "Disconnected");
    // Posted even with nothing pending; with completion_ none the handler raises no operation
    // event.
    postCompletion();
    PostUserMessage(kMsgSessionEnd);
    // Cleared after posting, so the handlers that run later see the session disconnected.
    Connected = false;
}

// ---------------------------------------------------------------------------------------------
// Reading replies

void TFTPmarlin::controlRead() {
    // SocketFailed means checkSocketError has already torn the session down.
    if (readerActive_ || SocketFailed) return;
    ReaderGuard guard(readerActive_);
    for (;;) {
        if (SocketHandle == kInvalidSocket) return;  // closed by a handler meanwhile
        const long n = ReceiveBuf(controlBuffer_.data(), controlBuffer_.size());
        if (LastError != 0) {
            checkSocketError();
            return;
        }
        // The loop reads until nothing is left, so one read event drains everything buffered.
        if (n <= 0) return;
        DataRxTxTimeout = 0;
        const std::string chunk(controlBuffer_.data(), static_cast<std::size_t>(n));
        info(fiReplyText, chunk);
        PendingLine += chunk;
        std::size_t end;
        // Lines split on LF and every CR in them is removed, e.g. "226 Done\r\n" gives "226 Done".
        while ((end = PendingLine.find('\n')) != std::string::npos) {
            // end is the length of the line before its LF.
            if (end > kMaxReplyLine) return replyTooLong("a reply line");
            std::string line = PendingLine.substr(0, end);
            PendingLine.erase(0, end + 1);
            std::erase(line, '\r');
            handleReplyLine(line);
            // A handler may have ended the session; the rest of PendingLine is left unparsed.
            if (SocketFailed || !Connected) return;
        }
        // Checked after splitting, so only the unterminated remainder counts.
        if (PendingLine.size() > kMaxReplyLine) return replyTooLong("a reply line");
    }
}

void TFTPmarlin::replyTooLong(const std::string& what) {
    info(fiTrace, "-> The server sent " + what + " beyond the limit; ending the session");
    // Both buffers are cleared before the session ends with feProtocol.
    PendingLine.clear();
    PendingListing.clear();
    AbortSession(feProtocol);
}

void TFTPmarlin::handleReplyLine(const std::string& line) {
    // Blank lines are skipped and do not count toward the multi-line limit.
    if (line.empty()) return;
    if (InMultiline) {
        // Only the code followed by a blank ends the reply ("2301..." does not end "230-").
        if (line.size() < 4 || line.compare(0, 3, MultilineCode) != 0 || line[3] != ' ') {
            if (++multilineLines_ > kMaxMultilineLines) replyTooLong("a multi-line reply");
            return;
        }
    } else if (line.size() >= 4 && line[3] == '-') {
        InMultiline = true;
        MultilineCode = line.substr(0, 3);
        multilineLines_ = 1;
        return;
    }
    // Only the last line of a reply reaches handleReply, which relies on it being non-empty for
    // line[0].
    InMultiline = false;
    handleReply(line);
}

void TFTPmarlin::handleReply(const std::string& line) {
    LastReply = line;
    // Only the first digit is used: 1 preliminary, 2 done, 3 more needed, 4 and 5 refused.
    const char code = line[0];
    // During an abort every final reply goes to consumeAbortReply; 1xx replies still reach the
    // state handlers.
    if (abortPhase_ != AbortPhase::none && code != '1') {
        consumeAbortReply(line);
        return;
    }
    switch (state_) {
        case ReplyState::awaitingGreeting:
        case ReplyState::afterUser:
        case ReplyState::afterPass:
        case ReplyState::afterAcct:
        case ReplyState::afterSyst:
        case ReplyState::afterLogInCwd:
            handleLogInReply(line);
            return;
        case ReplyState::afterSimpleCommand:
        case ReplyState::afterQuote:
        case ReplyState::afterQuit:
        case ReplyState::afterNoop:
            // A preliminary reply is followed by the final one; ending the operation here
            // would leave that reply to answer whatever command comes next.
            if (code == '1') return;
            break;
        default:
            break;
    }
    switch (state_) {
        case ReplyState::afterSimpleCommand:
            if (code != '2') {
                info(fiCommandFailed);
                success_ = false;
            }
            complete();
            return;
        case ReplyState::afterQuote:
            if (code != '2') {
                info(fiQuoteFailed);
                success_ = false;
            }
            complete();
            return;
        case ReplyState::afterQuit:
            // A non-2xx reply to QUIT tears the session down; after a 2xx the server's close ends
            // it through controlClosed.
            if (code != '2') AbortSession(feNone);
            setState(ReplyState::idle);
            return;
        case ReplyState::afterNoop:
            // NOOP completes whatever the reply code.
            complete();
            return;
        case ReplyState::idle:
            return;
        default:
            handleDataReply(line);
    }
}

void TFTPmarlin::askIfEmpty(TFTPmarlinInfoNeeded need, std::string& value) {
    // Asks only for an empty value; a handler that leaves it empty makes the command go out with
    // an empty argument, as "USER ".
    if (value.empty() && OnFtpNeedInfo) OnFtpNeedInfo(need, value);
}

void TFTPmarlin::handleLogInReply(const std::string& line) {
    const char code = line[0];
    switch (state_) {
        case ReplyState::awaitingGreeting:
            // A non-2xx greeting, such as 421, ends the session with feServerDown.
            if (code != '2') {
                AbortSession(feServerDown);
                return;
            }
            askIfEmpty(niUser, UserName);
            sendCommand("USER " + UserName, ReplyState::afterUser);
            return;
        case ReplyState::afterUser:
        case ReplyState::afterPass:
        case ReplyState::afterAcct:
            // A 2xx to USER, PASS or ACCT means logged in; a 3xx asks for the next item (PASS
            // after USER, ACCT after PASS); anything else, a 3xx after ACCT too, goes to refuse.
            if (code == '2') {
                sendCommand("SYST", ReplyState::afterSyst);
            } else if (code == '3' && state_ == ReplyState::afterUser) {
                askIfEmpty(niPassword, UserPassword);
                sendCommand("PASS " + UserPassword, ReplyState::afterPass);
            } else if (code == '3' && state_ == ReplyState::afterPass) {
                askIfEmpty(niAccount, UserAccount);
                sendCommand("ACCT " + UserAccount, ReplyState::afterAcct);
            } else {
                refuse();
            }
            return;
        case ReplyState::afterSyst:
            completion_ = Completion::loggedIn;
            serverType_ = ftpstDefault;
            // A 5xx to SYST leaves ftpstDefault and the log-in goes on.
            if (code != '5') {
                // Text after the code and blank, at most 99 characters, upper-cased: "215 UNIX
                // Type: L8" gives "UNIX TYPE: L8".
                SystemType = upperCase(line.size() > 4 ? line.substr(4, 99) : std::string());
                serverType_ = classifySystem(SystemType);
            }
            if (!InitialDirectory.empty()) {
                sendCommand("CWD " + InitialDirectory, ReplyState::afterLogInCwd);
            } else {
                info(fiLoggedIn, "Logged in");
                complete();
            }
            return;
        case ReplyState::afterLogInCwd:
            // A failed initial CWD is reported, but the log-in still completes.
            if (code != '2') info(fiCommandFailed);
            info(fiLoggedIn, "Logged in");
            complete();
            return;
        default:
            return;
    }
}

void TFTPmarlin::refuse() {
    // The QUIT reply then lands in afterQuit, where a non-2xx answer ends the session.
    doFtpError(feAccessDenied);
    sendCommand("QUIT", state_);  // the state changes only below, after QUIT went out
    setState(ReplyState::afterQuit);
}

// ---------------------------------------------------------------------------------------------
// Sending

void TFTPmarlin::sendCommand(const std::string& text, ReplyState next) {
    // The last check before bytes go out, whatever the caller checked.
    if (hasLineBreak(text)) {
        rejectCommand();
        return;
    }
    // After a socket failure nothing is sent and the state stays as it was.
    if (SocketFailed) return;
    const std::string line = text + "\r\n";
    info(fiCommandSent, line);
    // The state advances only if the whole line went out; a failed send has already ended the
    // session through checkSocketError.
    if (sendBytes(line.data(), line.size(), false)) setState(next);
}

void TFTPmarlin::setState(ReplyState next) {
    // refuse relies on this: passing the current state to sendCommand changes nothing.
    if (next == state_) return;
    state_ = next;
    info(fiTrace, std::string("-> Reply state: ") + replyStateName(next));
}

void TFTPmarlin::rejectCommand() {
    if (isLogInState(state_)) {
        refuse();  // a log-in value that would split the line: treat as a refused log-in
        return;
    }
    // afterSyst is the state while the log-in's CWD with InitialDirectory is built; a line break
    // there counts as a failed CWD and the log-in completes.
    if (state_ == ReplyState::afterSyst) {  // the initial directory: as if its CWD had failed
        info(fiCommandFailed);
        info(fiLoggedIn, "Logged in");
        complete();
        return;
    }
    // Any other operation drops its data connection and upload file and completes as failed.
    ListenSocket.CloseSocket();
    DataSocket.CloseSocket();
    closeStoreFile();
    success_ = false;
    info(fiCommandFailed);
    complete();
}

bool TFTPmarlin::sendBytes(const char* data, std::size_t length, bool urgent) {
    std::size_t sent = 0;
    // SendBuf or SendUrgent (out-of-band when urgent) may send only part, so this loops; each pass
    // first lets the loop run.
    while (sent < length) {
        waitForWrite(*this);
        // Handlers run inside waitForWrite may have closed the socket or failed the session.
        if (SocketFailed || SocketHandle == kInvalidSocket) return false;
        const long n =
            urgent ? SendUrgent(data + sent, length - sent) : SendBuf(data + sent, length - sent);
        if (LastError != 0) {
            checkSocketError();
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void TFTPmarlin::waitForWrite(TMarlinSocket& socket) {
    // Lets the loop run; when the socket's buffer is full this waits in the loop until it
    // drains (or anything else is due) rather than spinning on empty passes.
    if (socket.WaitingForWrite())
        Loop().waitAndProcess(1000);
    else
        Loop().processPending();
}

// ---------------------------------------------------------------------------------------------
// Completion and failure

void TFTPmarlin::complete() {
    // Idle makes handleReply ignore any further replies until a new command sets a state.
    setState(ReplyState::idle);
    postCompletion();
}

void TFTPmarlin::postCompletion() {
    // Stays true until handleCompletion, telling controlClosed the operation already finished.
    completionPosted_ = true;
    PostUserMessage(kMsgCompletion);
}

void TFTPmarlin::onUserMessage(int message) {
    if (message == kMsgCompletion) {
        handleCompletion();
    } else if (message == kMsgSessionEnd) {
        // Cleared before OnFtpQuit so its handler can Connect again.
        Busy = false;
        if (OnFtpQuit) OnFtpQuit();
    }
}

void TFTPmarlin::handleCompletion() {
    // Busy and completionPosted_ are cleared before any callback, so OnFtpReady or the completion
    // event may start the next operation.
    Busy = false;
    completionPosted_ = false;
    // Clearing keepAlive_ first means replayed calls are not queued again but go through checks().
    const bool keepAliveDone = keepAlive_;
    keepAlive_ = false;
    if (OnFtpReady) OnFtpReady();
    if (AbortRequested) {
        ListenSocket.CloseSocket();
        DataSocket.CloseSocket();
        AbortRequested = false;
    }
    raiseCompletionEvent();
    info(fiOperationDone);
    // The first replayed call takes the session; later ones then get fiBusy from checks, unless
    // the first is itself a Noop, which queues them again.
    if (keepAliveDone) runDeferredCalls();
}

void TFTPmarlin::raiseCompletionEvent() {
    const NotifyEvent* event = nullptr;
    // completion_ is reset to none before the event runs, so an operation started from the handler
    // keeps its own completion.
    switch (completion_) {
        case Completion::loggedIn:
            event = &OnLoggedIn;
            break;
        case Completion::directoryChanged:
            event = &OnDirectoryChanged;
            break;
        case Completion::directoryCreated:
            event = &OnDirectoryCreated;
            break;
        case Completion::directoryDeleted:
            event = &OnDirectoryDeleted;
            break;
        case Completion::fileDeleted:
            event = &OnFileDeleted;
            break;
        case Completion::fileReceived:
            event = &OnFileReceived;
            break;
        case Completion::fileStored:
            event = &OnFileStored;
            break;
        case Completion::listingDone:
            event = &OnListingDone;
            break;
        case Completion::commandIssued:
            event = &OnCommandIssued;
            break;
        case Completion::checkFileSent:
            // Without CheckFileDone nothing is raised and completion_ stays checkFileSent.
            if (CheckFileDone) {
                completion_ = Completion::none;
                if (OnCheckFileSent) OnCheckFileSent(nowDateTime(), CheckFileError);
            }
            return;
        default:
            return;
    }
    completion_ = Completion::none;
    if (*event) (*event)();
}

void TFTPmarlin::closeAllSockets() {
    ListenSocket.CloseSocket();
    DataSocket.CloseSocket();
    // The control socket goes last, after both data sockets.
    CloseSocket();
}

void TFTPmarlin::AbortSession(FtpError error) {
    // Once SocketFailed is set the session has already been torn down, so this does nothing.
    if (SocketFailed) return;
    closeAllSockets();
    CloseLocalFile();
    closeStoreFile();
    setState(ReplyState::idle);
    abortPhase_ = AbortPhase::none;
    keepAlive_ = false;
    deferred_.clear();  // the session end (OnFtpQuit) answers them
    Connected = false;
    success_ = false;
    lastError_ = error;
    if (OnFtpError) OnFtpError(error, "Error");
    // Its handler clears Busy and calls OnFtpQuit.
    PostUserMessage(kMsgSessionEnd);
}

bool TFTPmarlin::checkSocketError() {
    // Once the session has failed, callers get false without any further teardown.
    if (SocketFailed) return false;
    if (LastError == 0) {
        lastError_ = feNone;
        return true;
    }
    bool internal = false;
    // internal asks for the raw socket code to be kept in DataErrorCode.
    const FtpError error = ftpErrorFromWinsock(LastError, &internal);
    if (internal) DataErrorCode = LastError;
    AbortSession(error);
    // Set after AbortSession has run, which needs it clear; from here on reads, sends and aborts
    // are skipped.
    SocketFailed = true;
    closeAllSockets();
    PostUserMessage(kMsgSessionEnd);
    return false;
}

void TFTPmarlin::ResetSession() {
    // Clears SocketFailed, which Connect does not, so a failed session must pass through here
    // before it can connect again.
    closeAllSockets();
    CloseLocalFile();
    closeStoreFile();
    Connected = false;
    success_ = false;
    AbortRequested = false;
    Busy = false;
    lastError_ = feNone;
    SocketFailed = false;
    completionPosted_ = false;
    setState(ReplyState::idle);
    abortPhase_ = AbortPhase::none;
    keepAlive_ = false;
    deferred_.clear();
    InMultiline = false;
    PendingLine.clear();
}

}  // namespace kestrel
