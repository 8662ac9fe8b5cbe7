#include "support/ScriptedFtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace kestrel::test {

namespace {

// Every poll loop waits this long per round, so a set stop_ is noticed within about this time.
constexpr int kPollMs = 20;
// How long openData() waits for the client to connect to the passive listener, and how long
// receiveData() waits for each further chunk before it treats the upload as finished.
constexpr int kDataWaitMs = 5000;

// Binding port 0 lets the kernel choose a free port, which getsockname() reads back into `port`.
// Returns -1 if bind or listen fails, and `port` is then left unchanged.
int listenLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Both a timeout and a poll error give false. A peer that has closed also makes the fd readable,
// and recv() then returns 0, which the callers treat as the end.
bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// send() may write only part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error instead of a SIGPIPE that would kill the test process. On any error the rest
// of the bytes are dropped without a report.
void writeAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Resetting to -1 makes a second call a no-op, so the handlers, usePort() and the destructor may
// all close the same descriptor.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Session

ScriptedFtpServer::Session::~Session() {
    closeFd(data_);
    closeFd(passive_);
    closeFd(control_);
}

void ScriptedFtpServer::Session::send(const std::string& raw) {
    if (control_ >= 0) writeAll(control_, raw);
}

void ScriptedFtpServer::Session::pause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

// Any earlier passive listener is dropped. Clearing portPort_ makes openData() take the passive
// branch. If listening fails, passive_ is -1 and the returned port is 0.
std::uint16_t ScriptedFtpServer::Session::listenPassive() {
    closeFd(passive_);
    std::uint16_t port = 0;
    passive_ = listenLoopback(port);
    portPort_ = 0;
    return port;
}

// A pending passive listener takes precedence over a PORT address. The listener is closed after
// one accept, so each transfer needs a fresh PASV. With neither a listener nor a PORT address the
// call fails.
bool ScriptedFtpServer::Session::openData() {
    closeFd(data_);
    if (passive_ >= 0) {
        if (!readable(passive_, kDataWaitMs)) return false;
        data_ = ::accept4(passive_, nullptr, nullptr, SOCK_CLOEXEC);
        closeFd(passive_);
        return data_ >= 0;
    }
    if (portPort_ == 0) return false;
    data_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(portPort_);
    ::inet_pton(AF_INET, portAddress_.c_str(), &a.sin_addr);
    if (::connect(data_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        closeFd(data_);
        return false;
    }
    return true;
}

void ScriptedFtpServer::Session::sendData(const std::string& bytes) {
    if (data_ >= 0) writeAll(data_, bytes);
}

// Reads until the client closes the data connection (recv returns 0) or until nothing arrives for
// kDataWaitMs, and returns whatever arrived, possibly empty.
std::string ScriptedFtpServer::Session::receiveData() {
    std::string received;
    char buf[65536];
    while (data_ >= 0 && readable(data_, kDataWaitMs)) {
        const ssize_t n = ::recv(data_, buf, sizeof buf, 0);
        if (n <= 0) break;
        received.append(buf, static_cast<std::size_t>(n));
    }
    return received;
}

void ScriptedFtpServer::Session::closeData() {
    closeFd(data_);
}

// Closing the passive listener is what makes the next openData() connect out instead of accepting.
void ScriptedFtpServer::Session::usePort(const std::string& address, std::uint16_t port) {
    closeFd(passive_);
    portAddress_ = address;
    portPort_ = port;
}

void ScriptedFtpServer::Session::closeControl() {
    closeFd(control_);
}

// MSG_PEEK only looks at a byte without taking it, so pending commands stay unread and unanswered.
// The loop ends when the client closes, stop_ is set or 20 s pass. After that, runSession() goes
// on reading the commands that were left in place.
void ScriptedFtpServer::Session::stall() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (control_ >= 0 && !server_.stop_ && std::chrono::steady_clock::now() < until) {
        if (!readable(control_, kPollMs)) continue;
        char byte;
        if (::recv(control_, &byte, 1, MSG_PEEK) <= 0) return;  // closed by the client
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));  // unread command
    }
}

// ---------------------------------------------------------------------------------------------
// Server

ScriptedFtpServer::ScriptedFtpServer() {
    // installDefaults() writes handlers_ without taking mutex_, so it has to run before the server
    // thread exists.
    installDefaults();
    // port_ is set before the thread starts and never changes, which is why port() reads it
    // without the lock. If listening fails, listener_ stays -1 and serve() only polls stop_.
    listener_ = listenLoopback(port_);
    thread_ = std::thread([this] { serve(); });
}

// Setting stop_ makes serve(), readLine() and stall() leave their loops at their next check. A
// handler that is inside pause() delays the join until it returns. The listener is closed only
// after the join, so the thread never polls a closed descriptor.
ScriptedFtpServer::~ScriptedFtpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    closeFd(listener_);
}

void ScriptedFtpServer::setGreeting(std::string raw) {
    std::lock_guard<std::mutex> lock(mutex_);
    greeting_ = std::move(raw);
}

// Replaces any earlier handler for the verb, defaults included. Lookups use the upper-cased verb,
// so a lower-case key is never found.
void ScriptedFtpServer::on(const std::string& verb, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[verb] = std::move(handler);
}

// `raw` is captured by value, so the caller's string need not outlive the server.
void ScriptedFtpServer::reply(const std::string& verb, std::string raw) {
    on(verb, [raw](Session& s, const std::string&) { s.send(raw); });
}

void ScriptedFtpServer::setListing(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    listing_ = std::move(bytes);
}

void ScriptedFtpServer::setFile(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = std::move(bytes);
}

// Returns a copy taken under the lock, because handlers on the server thread read these values
// while the test thread may be setting them.
std::string ScriptedFtpServer::listing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listing_;
}

std::string ScriptedFtpServer::file() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_;
}

std::vector<std::string> ScriptedFtpServer::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void ScriptedFtpServer::keepUpload(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    uploaded_ = std::move(bytes);
}

std::string ScriptedFtpServer::uploaded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return uploaded_;
}

// Returns a copy so the handler runs after the lock is released. Handlers call listing(), file()
// and keepUpload(), which lock mutex_ again and would deadlock if the handler ran under the lock.
// An unknown verb gets a 500 reply.
ScriptedFtpServer::Handler ScriptedFtpServer::handlerFor(const std::string& verb) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = handlers_.find(verb);
    if (it != handlers_.end()) return it->second;
    return [](Session& s, const std::string&) { s.send("500 Unknown command\r\n"); };
}

void ScriptedFtpServer::installDefaults() {
    // The captured const char* points at a string literal, which lives for the whole program.
    auto fixed = [](const char* text) {
        return [text](Session& s, const std::string&) { s.send(text); };
    };
    handlers_["USER"] = fixed("331 Password required\r\n");
    handlers_["PASS"] = fixed("230 Logged in\r\n");
    handlers_["SYST"] = fixed("215 UNIX Type: L8\r\n");
    handlers_["TYPE"] = fixed("200 Type set\r\n");
    handlers_["PWD"] = fixed("257 \"/\" is the current directory\r\n");
    handlers_["CWD"] = fixed("250 Directory changed\r\n");
    handlers_["MKD"] = fixed("257 Created\r\n");
    handlers_["RMD"] = fixed("250 Removed\r\n");
    handlers_["DELE"] = fixed("250 Deleted\r\n");
    handlers_["NOOP"] = fixed("200 NOOP ok\r\n");
    // Closing the control connection makes the runSession() loop condition false, so the session
    // ends right after this reply.
    handlers_["QUIT"] = [](Session& s, const std::string&) {
        s.send("221 Goodbye\r\n");
        s.closeControl();
    };
    handlers_["PORT"] = [](Session& s, const std::string& arg) {
        int h[4], p[2];
        if (std::sscanf(arg.c_str(), "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &p[0],
                        &p[1]) != 6) {
            s.send("501 Bad PORT\r\n");
            return;
        }
        s.portAddress_ = std::to_string(h[0]) + "." + std::to_string(h[1]) + "." +
                         std::to_string(h[2]) + "." + std::to_string(h[3]);
        s.portPort_ = static_cast<std::uint16_t>(p[0] * 256 + p[1]);
        if (s.passive_ >= 0) ::close(s.passive_);
        s.passive_ = -1;
        s.send("200 PORT ok\r\n");
    };
    // Splits the port into its high and low bytes, so 50000 is sent as 195,80. The address sent is
    // always 127,0,0,1.
    handlers_["PASV"] = [](Session& s, const std::string&) {
        const std::uint16_t port = s.listenPassive();
        s.send("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
               std::to_string(port % 256) + ")\r\n");
    };
    // The 150 reply goes out after the data connection is open, and the 226 reply only after it
    // has been closed, so a client sees the final reply after the end of the data.
    handlers_["LIST"] = [](Session& s, const std::string&) {
        if (!s.openData()) return s.send("425 No data connection\r\n");
        s.send("150 Here comes the listing\r\n");
        s.sendData(s.server().listing());
        s.closeData();
        s.send("226 Listing sent\r\n");
    };
    // file() is read once so that the size in the 150 reply equals the bytes that are sent. The
    // argument is ignored: every RETR gets the same content.
    handlers_["RETR"] = [](Session& s, const std::string&) {
        if (!s.openData()) return s.send("425 No data connection\r\n");
        const std::string file = s.server().file();
        s.send("150 Opening BINARY connection (" + std::to_string(file.size()) + " bytes)\r\n");
        s.sendData(file);
        s.closeData();
        s.send("226 Transfer complete\r\n");
    };
    // receiveData() blocks until the client closes the data connection or stays idle for
    // kDataWaitMs. Only then are the bytes stored and the 226 reply sent.
    handlers_["STOR"] = [](Session& s, const std::string&) {
        if (!s.openData()) return s.send("425 No data connection\r\n");
        s.send("150 Ok to send data\r\n");
        s.server().keepUpload(s.receiveData());
        s.closeData();
        s.send("226 Transfer complete\r\n");
    };
}

// Sessions run one after another on this thread. A second client waits in the listen backlog until
// the current session ends. sessions_ counts every accepted connection.
void ScriptedFtpServer::serve() {
    while (!stop_) {
        if (listener_ < 0 || !readable(listener_, kPollMs)) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++sessions_;
        runSession(fd);
    }
}

// `buffer` carries bytes across calls, because one recv() may hold several lines or part of one.
// For example, "USER u\r\nPASS" yields the line "USER u" and leaves "PASS" for the next call.
// Returns false on stop_, on close or on a recv() error.
bool ScriptedFtpServer::readLine(int fd, std::string& buffer, std::string& line) {
    for (;;) {
        const auto end = buffer.find('\n');
        if (end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        if (stop_) return false;
        if (!readable(fd, kPollMs)) continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

void ScriptedFtpServer::runSession(int fd) {
    // The Session destructor closes the control, passive and data descriptors when this function
    // returns.
    Session session(*this, fd);
    std::string greeting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        greeting = greeting_;
    }
    // An empty greeting sends nothing, so a test can check how a client handles a silent server.
    if (!greeting.empty()) session.send(greeting);
    std::string buffer;
    std::string line;
    // The loop ends when a handler has closed the control connection or when readLine() fails.
    while (session.control_ >= 0 && readLine(session.control_, buffer, line)) {
        // Telnet bytes (IAC sequences of an abort) are not part of the command.
        std::string clean;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // A 0xFF byte and the byte after it are both dropped. A 0xFF in the last position
            // falls through to the next test and is dropped there.
            if (static_cast<unsigned char>(line[i]) == 0xFF && i + 1 < line.size()) {
                ++i;
                continue;
            }
            // Every byte at or above 0x80 is dropped, so a UTF-8 name reaches commands() and the
            // handler's argument without its non-ASCII bytes.
            if (static_cast<unsigned char>(line[i]) < 0x80) clean += line[i];
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The cleaned line is recorded before it is dispatched, in its original case.
            commands_.push_back(clean);
        }
        const auto blank = clean.find(' ');
        // With no space, substr(0, npos) takes the whole line as the verb and the argument is
        // empty. Otherwise the argument is everything after the first space, with inner spaces
        // kept: "RETR a b.txt" gives the argument "a b.txt".
        std::string verb = clean.substr(0, blank);
        std::transform(verb.begin(), verb.end(), verb.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        const std::string argument = blank == std::string::npos ? "" : clean.substr(blank + 1);
        handlerFor(verb)(session, argument);
    }
}

}  // namespace kestrel::test
