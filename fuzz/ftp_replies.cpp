// The FTP client's reply reader, driven through a real control connection on 127.0.0.1: this
// process plays the server with the input's bytes. Nothing here connects anywhere else: the
// client is given this listener's address, and data connections are only ever made by this
// server to the port the client announces with PORT (passive mode is not used, so a reply
// cannot send the client to another address).
//
// Input layout:
//   byte 0   flags: bit 0 turn by turn (else one stream), bits 1-3 the size of the pieces a
//            stream is written in (1-8 bytes, 8 meaning all at once), bit 4 ASCII transfers
//   byte 1   the number of operations that follow (0-7)
//   ...      one byte per operation, run in turn once logged in (see Operation)
//   rest     the server's bytes. One stream: written piece by piece whenever the client waits,
//            then the server closes. Turn by turn: split at NUL bytes; the first turn is the
//            greeting and each command line the client sends is answered by the next turn,
//            written one line at a time (the next line whenever the client waits). For LIST
//            and RETR the next turn goes over the data connection first. When the client
//            waits and nothing is queued, the server sends the next turn anyway; when no turn
//            is left it closes the connection.
//
// Beyond not crashing or hanging, the client must keep its contract: every command line it
// sends is one line ending in CR LF, an operation completes at most once, and a session whose
// connection is gone ends (OnFtpQuit) and leaves the client neither connected nor busy, and
// (turn by turn, where the order of lines and commands is known) no transfer counts as a
// success that the server did not confirm with a 2xx line after the transfer command.
// KESTREL_FUZZ_TRACE=1 prints the conversation to stderr.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "ftp/Ftp.h"
#include "ftp/FtpTypes.h"
#include "net/PollEventLoop.h"

using namespace kestrel;

namespace {

// A listening socket on 127.0.0.1 for the whole run; one client connects per input.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd, 16) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            std::perror("ftp fuzz: listener");
            std::abort();
        }
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
};

bool envFlag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::string_view(v) != "0";
}

const bool kTrace = envFlag("KESTREL_FUZZ_TRACE");

void trace(const char* who, std::string_view bytes) {
    if (kTrace) std::fprintf(stderr, "%s %s\n", who, fuzz::escaped(bytes).c_str());
}

PollEventLoop& loop() {
    static PollEventLoop instance;
    return instance;
}

Listener& listener() {
    static Listener instance;
    return instance;
}

void noDelay(int fd) {
    const int on = 1;
    if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Closes on destruction.
struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int to = -1) {
        if (fd >= 0) ::close(fd);
        fd = to;
    }
    explicit operator bool() const { return fd >= 0; }
};

enum Operation : std::uint8_t {
    opNoop,
    opChangeDir,
    opMakeDir,
    opRemoveDir,
    opDeleteFile,
    opQuote,
    opList,
    opRetrieve,
    opStore,
    opCheckFile,
    opQuit,
    opAbortNextTransfer,  // not a client operation: the next LIST, RETR or STOR is aborted
    kOperations,          // once its command went out
};

bool isTransferCommand(std::string_view verb) {
    return verb == "LIST" || verb == "RETR" || verb == "STOR";
}

class Session {
  public:
    Session(std::uint8_t flags, std::vector<Operation> ops, std::string_view script)
        : ftp_(loop()),
          turnByTurn_(flags & 1),
          piece_(((flags >> 1) & 7) + 1),
          ops_(std::move(ops)) {
        if (turnByTurn_) {
            std::size_t from = 0;
            for (;;) {
                const std::size_t nul = script.find('\0', from);
                turns_.emplace_back(script.substr(from, nul - from));
                if (nul == std::string_view::npos) break;
                from = nul + 1;
            }
        } else {
            stream_ = script;
        }
        ftp_.SetFtpServer("127.0.0.1");
        ftp_.SetFtpPort(listener().port);
        ftp_.UserName = "web";
        ftp_.UserPassword = "secret";
        ftp_.UserAccount = "acct";
        ftp_.TransferMode = (flags & 16) ? AsciiTransfer : BinaryTransfer;
        ftp_.OnFtpInfo = [this](FtpInfo info, const std::string& text) {
            ++progress_;
            if (kTrace) trace(("  info " + std::to_string(info) + ":").c_str(), text);
        };
        ftp_.OnFtpError = [this](FtpError error, const std::string&) {
            ++progress_;
            if (kTrace) trace("  error", std::to_string(error));
        };
        ftp_.OnFtpReady = [this] { operationReady(); };
        ftp_.OnFtpQuit = [this] {
            ++progress_;
            ended_ = true;
        };
        fuzz::writeFile(fuzz::scratchPath("upload"), std::string(3000, 'u'));
    }

    void run() {
        ftp_.Connect();
        ++started_;
        for (int idle = 0, passes = 0; !(ended_ && !serverFd_);) {
            if (++passes > 200000) fuzz::broken("the client never ended the session");
            const unsigned before = progress_;
            loop().processPending();
            serve();
            if (abortNow_) {
                abortNow_ = false;
                ++progress_;
                ftp_.AbortTransfer();
            }
            startNextOperation();
            if (progress_ != before) {
                idle = 0;
                continue;
            }
            if (++idle < 3) continue;
            idle = 0;
            advance();
        }
        if (ftp_.Connected) fuzz::broken("the session ended but the client is still connected");
        if (ftp_.Busy) fuzz::broken("the session ended but the client is still busy");
    }

  private:
    // The server's side of one pass: accept, read command lines, answer them.
    void serve() {
        if (!accepted_) {
            const int fd = ::accept4(listener().fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            serverFd_.reset(fd);
            accepted_ = true;
            // Small writes go out at once on both ends (no waiting for a delayed ACK), so that a
            // pass without progress really means the other side waits.
            noDelay(fd);
            noDelay(ftp_.SocketHandle);
            ++progress_;
            if (turnByTurn_) sendTurn();
            return;
        }
        drainUpload();
        if (!serverFd_) return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(serverFd_.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                ++progress_;
                hangUp();
                return;
            }
            if (n < 0) return;
            ++progress_;
            received_.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = received_.find('\n')) != std::string::npos) {
                const std::string line = received_.substr(0, end + 1);
                received_.erase(0, end + 1);
                command(line);
                if (!serverFd_) return;
            }
        }
    }

    void command(const std::string& line) {
        if (line.size() < 2 || line[line.size() - 2] != '\r' ||
            line.find_first_of("\r\n") != line.size() - 2)
            fuzz::broken("a command line that is not one line ending in CR LF", line);
        trace("C:", line);
        const std::string text = line.substr(0, line.size() - 2);
        const std::string verb = text.substr(0, text.find(' '));
        if (verb == "PORT") rememberPort(text.substr(5));
        if (isTransferCommand(verb)) {
            if (abortArmed_) {
                abortArmed_ = false;
                abortNow_ = true;
            }
            inTransfer_ = true;
            // A line whose first byte went out before the command may still be its reply.
            confirmed_ = !lineStart_ && partialStartsWith2_;
        }
        if (!turnByTurn_) return;
        if (verb == "LIST" || verb == "RETR") {
            openData();
            if (dataFd_) {
                const std::string data = nextTurn();
                trace("D:", data);
                sendAll(dataFd_.fd, data);
                dataFd_.reset();
            }
        } else if (verb == "STOR") {
            openData();
        }
        sendTurn();
    }

    // "127,0,0,1,p1,p2": the client's own listening socket; nothing else is ever connected to.
    void rememberPort(const std::string& argument) {
        unsigned h1, h2, h3, h4, p1, p2;
        dataPort_ = 0;
        if (std::sscanf(argument.c_str(), "%u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
            return;
        if (h1 != 127 || h2 != 0 || h3 != 0 || h4 != 1 || p1 > 255 || p2 > 255) return;
        dataPort_ = static_cast<std::uint16_t>(p1 * 256 + p2);
    }

    void openData() {
        dataFd_.reset();
        if (dataPort_ == 0) return;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(dataPort_);
        dataPort_ = 0;
        if (fd < 0) return;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return;
        }
        noDelay(fd);
        dataFd_.reset(fd);
        ++progress_;
    }

    // An upload's data is read and dropped until the client closes its end.
    void drainUpload() {
        if (!dataFd_) return;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(dataFd_.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                ++progress_;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            ++progress_;
            dataFd_.reset();
            return;
        }
    }

    std::string nextTurn() {
        if (nextTurn_ >= turns_.size()) return {};
        return turns_[nextTurn_++];
    }

    // Queues the next turn line by line and sends its first line.
    void sendTurn() {
        if (nextTurn_ >= turns_.size()) return;
        const std::string turn = nextTurn();
        std::size_t at = 0;
        while (at < turn.size()) {
            const std::size_t nl = turn.find('\n', at);
            const std::size_t end = nl == std::string::npos ? turn.size() : nl + 1;
            queued_.push_back(turn.substr(at, end - at));
            at = end;
        }
        if (queued_.empty()) queued_.emplace_back();  // an empty turn is a turn all the same
        sendQueuedLine();
    }

    void sendQueuedLine() {
        if (queued_.empty()) return;
        const std::string line = std::move(queued_.front());
        queued_.erase(queued_.begin());
        reply(line);
    }

    void reply(const std::string& bytes) {
        if (!serverFd_) return;
        // Line starts, to know whether a transfer was confirmed by a later "2" line.
        for (const char c : bytes) {
            if (lineStart_ && c == '2' && inTransfer_) confirmed_ = true;
            if (lineStart_) partialStartsWith2_ = c == '2';
            lineStart_ = c == '\n';
        }
        trace("S:", bytes);
        sendAll(serverFd_.fd, bytes);
        ++progress_;
    }

    static void sendAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                loop().processPending();  // the client reads while we write
                continue;
            }
            if (n <= 0) return;  // the client has gone
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Nothing happened for a few passes: the client waits for the server.
    void advance() {
        if (!accepted_) return;
        if (serverFd_ && !turnByTurn_ && !stream_.empty()) {
            const std::size_t n = piece_ == 8 ? stream_.size() : std::min(stream_.size(), piece_);
            reply(std::string(stream_.substr(0, n)));
            stream_.remove_prefix(n);
            return;
        }
        if (serverFd_ && !queued_.empty()) {
            sendQueuedLine();
            return;
        }
        if (serverFd_ && turnByTurn_ && nextTurn_ < turns_.size()) {
            sendTurn();
            return;
        }
        if (dataFd_) {
            dataFd_.reset();
            ++progress_;
            return;
        }
        if (serverFd_) {
            hangUp();
            return;
        }
        if (!ended_) fuzz::broken("the server hung up but the client's session did not end");
    }

    void hangUp() {
        trace("S:", "(closes the connection)");
        serverFd_.reset();
        dataFd_.reset();
        ++progress_;
    }

    void operationReady() {
        ++progress_;
        if (++readies_ > started_ + 1) fuzz::broken("more completions than operations started");
        if (inTransfer_) {
            if (turnByTurn_ && ftp_.Success() && !confirmed_)
                fuzz::broken("a transfer succeeded without a 2xx reply after its command");
            inTransfer_ = false;
        }
        operationDone_ = true;
    }

    void startNextOperation() {
        if (!operationDone_ || ftp_.Busy || !ftp_.Connected || nextOp_ >= ops_.size()) return;
        if (ops_[nextOp_] == opAbortNextTransfer) {
            ++nextOp_;
            ++progress_;
            abortArmed_ = true;
            return;
        }
        operationDone_ = false;
        ++started_;
        ++progress_;
        switch (ops_[nextOp_++]) {
            case opNoop:
                ftp_.Noop();
                break;
            case opChangeDir:
                ftp_.ChangeDir("htdocs");
                break;
            case opMakeDir:
                ftp_.MakeDir("images");
                break;
            case opRemoveDir:
                ftp_.RemoveDir("old");
                break;
            case opDeleteFile:
                ftp_.DeleteFile("gone.html");
                break;
            case opQuote:
                ftp_.Quote("SITE CHMOD 644 index.html");
                break;
            case opList:
                ftp_.ListDir();
                break;
            case opRetrieve:
                ftp_.LocalFile = fuzz::scratchPath("download");
                ftp_.RemoteFile = "index.html";
                ftp_.RetrieveFile();
                break;
            case opStore:
                ftp_.LocalFile = fuzz::scratchPath("upload");
                ftp_.RemoteFile = "index.html";
                ftp_.StoreFile();
                break;
            case opCheckFile:
                ftp_.SendCheckFile("/");
                break;
            case opQuit:
            case opAbortNextTransfer:
            case kOperations:
                ftp_.Quit();
                break;
        }
    }

    TFTPmarlin ftp_;
    bool turnByTurn_;
    std::size_t piece_;
    std::vector<Operation> ops_;
    std::vector<std::string> turns_;
    std::size_t nextTurn_ = 0;
    std::string_view stream_;

    Fd serverFd_, dataFd_;
    bool accepted_ = false;
    std::string received_;
    std::uint16_t dataPort_ = 0;
    std::vector<std::string> queued_;  // lines of the current turn not yet sent
    bool inTransfer_ = false, confirmed_ = false;
    bool lineStart_ = true, partialStartsWith2_ = false;

    unsigned progress_ = 0;
    bool ended_ = false;
    bool operationDone_ = false;
    bool abortArmed_ = false, abortNow_ = false;
    std::size_t nextOp_ = 0;
    unsigned started_ = 0, readies_ = 0;
};

// The pure helpers the reply handling is built on, on the same bytes.
void replyHelpers(const std::string& text) {
    std::string address;
    std::uint16_t port = 0;
    if (parsePasvReply(text, address, port)) {
        unsigned a, b, c, d;
        char extra;
        if (std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4 || a > 255 ||
            b > 255 || c > 255 || d > 255)
            fuzz::broken("a 227 reply gave an address that is not dotted quad", address);
    }
    if (const auto size = announcedSize(text); size && size->find('\n') != std::string::npos)
        fuzz::broken("an announced size holds a line break", *size);
    (void)quotedDirectory(text);
    (void)classifySystem(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t flags = data[0];
    const std::size_t count = data[1] % 8;
    if (size < 2 + count) return 0;
    std::vector<Operation> ops;
    for (std::size_t i = 0; i < count; ++i)
        ops.push_back(static_cast<Operation>(data[2 + i] % kOperations));
    const std::string_view script = fuzz::asText(data + 2 + count, size - 2 - count);

    replyHelpers(std::string(script.substr(0, script.find('\n'))));
    Session(flags, std::move(ops), script).run();
    return 0;
}
