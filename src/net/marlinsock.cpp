/*
 * TMarlinSocket wraps one non-blocking IPv4 TCP socket on an EventLoop and turns readiness into
 * owner events: connect, accept, read, write, close, timeout, host resolved and user message.
 * Interest is one-shot per kind: readArmed_, writeArmed_ and acceptArmed_ are cleared when their
 * event is raised, and a later receive, a send that would block, or an AcceptFrom sets them again;
 * updateWatch turns these flags into one loop watch. Host lookups run getaddrinfo on a detached
 * thread and post the result back. Deferred callbacks check a weak pointer to alive_, and the
 * socket ones also a generation_ counter, so they do nothing once the object is destroyed or its
 * socket closed or replaced.
 */
#include "net/marlinsock.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include "base/Text.h"

namespace kestrel {

// One pending lookup. The helper thread holds it too: it may post only while `loop` is set,
// and the loop-side callback acts only while `cancelled` is clear (read and written on the loop
// thread only).
struct TMarlinSocket::Lookup {
    // The helper thread holds this lock while it posts, and cancelLookup holds it while clearing
    // loop, so no new post can start once cancelLookup has cleared it.
    std::mutex mutex;
    EventLoop* loop = nullptr;
    bool cancelled = false;
    // Compared with LookupHandle in lookupDone, so a result from a superseded lookup is dropped.
    int handle = 0;
};

namespace {

// RFC 6761: names under .invalid never resolve, so no resolver is asked (and nobody waits for
// a DNS server that is not there).
bool isReservedInvalid(std::string name) {
    name = lowerCase(name);
    while (!name.empty() && name.back() == '.') name.pop_back();
    // "Host.INVALID." becomes "host.invalid", which matches; ".invalid" alone is 8 characters and
    // does not.
    return name == "invalid" || (name.size() > 8 && name.ends_with(".invalid"));
}

std::pair<std::uint16_t, std::uint32_t> resolveIPv4(const std::string& name) {
    // Empty names fail without asking any resolver.
    if (name.empty() || isReservedInvalid(name)) return {WSAHOST_NOT_FOUND, 0};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (rc != 0) return {wsaFromLookup(rc), 0};
    std::uint32_t address = 0;
    // WSANO_DATA remains when the answer holds no IPv4 entry with an address.
    std::uint16_t error = WSANO_DATA;
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            // Kept in network byte order, as getaddrinfo gave it.
            address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            error = 0;
            break;
        }
    }
    ::freeaddrinfo(result);
    return {error, address};
}

std::string dotted(std::uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = networkOrder;
    // Empty text when conversion fails.
    if (!::inet_ntop(AF_INET, &a, text, sizeof text)) return {};
    return text;
}

}  // namespace

// Every deferred callback watches alive_ through a weak pointer; resetting it makes all of them
// expire.
TMarlinSocket::TMarlinSocket(EventLoop& loop) : loop_(loop), alive_(std::make_shared<char>(0)) {
    SockAddr.sin_family = AF_INET;
}

TMarlinSocket::~TMarlinSocket() {
    CloseSocket();
    // Reset after CloseSocket, so callbacks still queued in the loop find it expired.
    alive_.reset();
}

bool TMarlinSocket::StartWinsock() {
    // The fields are filled only on the first start; later calls keep them.
    if (!WinsockStarted) {
        WinsockStarted = true;
        WinsockDescription = "POSIX sockets";
        WinsockStatus = "Running";
        rlimit limit{};
        // The open-file limit is capped at 32767 so the int cast holds; when getrlimit fails, the
        // value is 1024.
        MaxSockets = ::getrlimit(RLIMIT_NOFILE, &limit) == 0
                         ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 32767))
                         : 1024;
    }
    return WinsockStarted;
}

void TMarlinSocket::StopWinsock() {
    WinsockStarted = false;
}

void TMarlinSocket::UnloadWinsock() {
    StopWinsock();
}

void TMarlinSocket::SetWinsockStarted(bool on) {
    if (on)
        StartWinsock();
    else
        UnloadWinsock();
}

void TMarlinSocket::SetServer(const std::string& text) {
    server_ = text;
    if (text.empty()) return;
    if (text[0] >= '0' && text[0] <= '9') {
        ServerAddress = text;
        ServerName.clear();
    } else {
        ServerName = text;
        ServerAddress.clear();
    }
}

void TMarlinSocket::CreateSocket() {
    // A socket that is already open is kept as it is.
    if (SocketHandle != kInvalidSocket) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LastError = wsaFromErrno(errno);
        return;
    }
    LastError = 0;
    SocketHandle = fd;
    // A new generation, so callbacks left from a previous socket ignore this one.
    ++generation_;
    connecting_ = listening_ = readArmed_ = writeArmed_ = acceptArmed_ = eofSeen_ = false;
    watched_ = 0;
}

void TMarlinSocket::SetAddress(const std::string& text) {
    SockAddr.sin_addr.s_addr = ::inet_addr(text.c_str());
}

void TMarlinSocket::SetPort(std::uint16_t port) {
    SockAddr.sin_port = htons(port);
}

std::string TMarlinSocket::AddressString() const {
    return dotted(SockAddr.sin_addr.s_addr);
}

void TMarlinSocket::ResolveHost(const std::string& name) {
    // Only one lookup at a time: a call while one is pending does nothing.
    if (LookupHandle != 0) return;
    // Incremented before use, so handles start at 1 and 0 can mean that no lookup is pending.
    static int nextHandle = 0;
    auto state = std::make_shared<Lookup>();
    state->loop = &loop_;
    state->handle = ++nextHandle;
    std::weak_ptr<char> alive = alive_;
    try {
        std::thread([state, name, alive, this] {
            // Plain names rather than a structured binding: clang 14 cannot capture those.
            const auto result = resolveIPv4(name);
            const std::uint16_t error = result.first;
            const std::uint32_t address = result.second;
            // Taken before the loop is read, so the check and the post are one step against
            // cancelLookup.
            std::lock_guard<std::mutex> lock(state->mutex);
            if (!state->loop) return;
            state->loop->post([state, error, address, alive, this] {
                // cancelled is read on the loop thread; an expired alive means the socket object
                // was destroyed.
                if (state->cancelled || alive.expired()) return;
                lookupDone(state->handle, error, address);
            });
        }).detach();
    } catch (...) {
        // std::thread throws when no thread can be started; that is reported as WSAENOBUFS, and no
        // lookup is recorded.
        LastError = WSAENOBUFS;
        return;
    }
    LastError = 0;
    lookup_ = std::move(state);
    LookupHandle = lookup_->handle;
    // When TimeOutArp runs out, onTimerTick closes the socket, which cancels the lookup, and
    // raises OnSocketTimeout.
    StartTimeout(TimeOutArp);
}

void TMarlinSocket::lookupDone(int handle, std::uint16_t error, std::uint32_t address) {
    if (handle != LookupHandle) return;
    stopTimer();
    LastError = error;
    if (error == 0) ResolvedAddress = address;
    // Cleared before HostResolved, so the handler may start another lookup.
    LookupHandle = 0;
    lookup_.reset();
    HostResolved();
}

void TMarlinSocket::HostResolved() {
    if (OnHostResolved) OnHostResolved(*this);
}

void TMarlinSocket::cancelLookup() {
    if (!lookup_) return;
    {
        std::lock_guard<std::mutex> lock(lookup_->mutex);
        // After this point the helper thread posts nothing.
        lookup_->loop = nullptr;
    }
    // Stops a result that was posted but has not run yet.
    lookup_->cancelled = true;
    lookup_.reset();
    LookupHandle = 0;
}

void TMarlinSocket::ConnectSocket() {
    if (SocketHandle == kInvalidSocket) {
        LastError = WSAENOTSOCK;
        return;
    }
    const int rc =
        ::connect(SocketHandle, reinterpret_cast<const sockaddr*>(&SockAddr), sizeof SockAddr);
    // EINPROGRESS is the usual answer on a non-blocking socket; the outcome comes later as
    // writability.
    if (rc != 0 && errno != EINPROGRESS) {
        LastError = wsaFromErrno(errno);
        return;
    }
    // Even an immediate success is reported through the loop, like every other connect.
    LastError = 0;
    connecting_ = true;
    updateWatch();
    StartTimeout(TimeOutConnect);
}

void TMarlinSocket::StartListening() {
    if (SocketHandle == kInvalidSocket) {
        LastError = WSAENOTSOCK;
        return;
    }
    if (::bind(SocketHandle, reinterpret_cast<const sockaddr*>(&SockAddr), sizeof SockAddr) != 0 ||
        ::listen(SocketHandle, 2) != 0) {
        LastError = wsaFromErrno(errno);
        return;
    }
    LastError = 0;
    listening_ = true;
    // Armed at once, so the first incoming connection raises OnSocketAccept.
    acceptArmed_ = true;
    updateWatch();
}

void TMarlinSocket::AcceptFrom(TMarlinSocket& listener) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listener.SocketHandle, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Saved before updateWatch can change errno.
    const int err = errno;
    // The listener is re-armed whether or not accept succeeded, so a failed accept does not end
    // further accept events.
    if (listener.listening_) {
        listener.acceptArmed_ = true;
        listener.updateWatch();
    }
    if (fd < 0) {
        LastError = wsaFromErrno(err);
        return;
    }
    // A socket this object already had is closed first.
    if (SocketHandle != kInvalidSocket) CloseSocket();
    SocketHandle = fd;
    ++generation_;
    SockAddr = peer;
    IsConnected = true;
    LastError = 0;
    connecting_ = listening_ = acceptArmed_ = eofSeen_ = false;
    // Both directions are armed, so the owner gets a write event at once and a read event for data
    // already waiting.
    readArmed_ = writeArmed_ = true;
    watched_ = 0;
    updateWatch();
}

long TMarlinSocket::SendBuf(const void* buffer, std::size_t length) {
    return transfer(false, const_cast<void*>(buffer), length, 0);
}

long TMarlinSocket::SendUrgent(const void* buffer, std::size_t length) {
    return transfer(false, const_cast<void*>(buffer), length, MSG_OOB);
}

long TMarlinSocket::ReceiveBuf(void* buffer, std::size_t length) {
    return transfer(true, buffer, length, 0);
}

long TMarlinSocket::transfer(bool receive, void* buffer, std::size_t length, int flags) {
    if (SocketHandle == kInvalidSocket) {
        LastError = WSAENOTSOCK;
        return 0;
    }
    const ssize_t n = receive ? ::recv(SocketHandle, buffer, length, flags)
                              : ::send(SocketHandle, buffer, length, flags | MSG_NOSIGNAL);
    const int err = errno;
    if (n > 0) {
        LastError = 0;
        // Data re-arms reading unless end of file was seen, so the next arrival raises
        // OnSocketRead again.
        if (receive && !readArmed_ && !eofSeen_) {
            readArmed_ = true;
            updateWatch();
        }
        return static_cast<long>(n);
    }
    if (n == 0 || err == EAGAIN || err == EWOULDBLOCK) {
        LastError = 0;
        // A receive with length 0 also returns 0, so it is not taken for the peer's close.
        if (receive && n == 0 && length > 0) {
            // The peer's close becomes its own notification, after this call returns.
            if (!eofSeen_) {
                eofSeen_ = true;
                readArmed_ = false;
                updateWatch();
                std::weak_ptr<char> alive = alive_;
                // The close posted below is dropped if this socket is closed or replaced before it
                // runs.
                const unsigned generation = generation_;
                loop_.post([this, alive, generation] {
                    if (!alive.expired() && generation == generation_) raiseClose(0);
                });
            }
        } else if (receive) {
            // A receive that would block re-arms reading, so the owner hears when data comes.
            if (!readArmed_ && !eofSeen_) {
                readArmed_ = true;
                updateWatch();
            }
        } else if (n < 0) {
            // A send that would block arms writing, so OnSocketWrite tells the owner when to try
            // again.
            writeArmed_ = true;
            updateWatch();
        }
        return 0;
    }
    LastError = wsaFromErrno(err);
    if (receive && !eofSeen_) {
        // A reset: the close notification carries the error, as it would from the select model.
        eofSeen_ = true;
        readArmed_ = false;
        updateWatch();
        std::weak_ptr<char> alive = alive_;
        const unsigned generation = generation_;
        // Copied now, because LastError may change before the posted close runs.
        const std::uint16_t error = LastError;
        loop_.post([this, alive, generation, error] {
            if (!alive.expired() && generation == generation_) raiseClose(error);
        });
    }
    return 0;
}

std::string TMarlinSocket::LocalAddress() {
    if (SocketHandle == kInvalidSocket) return {};
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(SocketHandle, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        LastError = wsaFromErrno(errno);
        return {};
    }
    LastError = 0;
    return dotted(local.sin_addr.s_addr);
}

std::uint16_t TMarlinSocket::LocalPort() {
    if (SocketHandle == kInvalidSocket) return 0;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(SocketHandle, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        LastError = wsaFromErrno(errno);
        return 0;
    }
    LastError = 0;
    return ntohs(local.sin_port);
}

std::string TMarlinSocket::PeerAddress() {
    if (SocketHandle == kInvalidSocket) return {};
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // A failing getpeername leaves LastError untouched.
    if (::getpeername(SocketHandle, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
    return dotted(peer.sin_addr.s_addr);
}

std::string TMarlinSocket::LocalHostName() {
    char name[256] = {};
    // Passing 255 of the 256 zeroed bytes keeps the name terminated even when it is cut short.
    if (::gethostname(name, 255) != 0) {
        LastError = wsaFromErrno(errno);
        return {};
    }
    return name;
}

void TMarlinSocket::CloseSocket() {
    // Ends any lookup and timeout even when no socket is open.
    cancelLookup();
    stopTimer();
    if (SocketHandle == kInvalidSocket) return;
    // The loop is asked to unwatch only when something is watched.
    if (watched_) loop_.unwatch(SocketHandle);
    LastError = ::close(SocketHandle) == 0 ? 0 : wsaFromErrno(errno);
    SocketHandle = kInvalidSocket;
    IsConnected = false;
    // Pending socket callbacks of the closed socket now carry an old generation and do nothing.
    ++generation_;
    connecting_ = listening_ = readArmed_ = writeArmed_ = acceptArmed_ = eofSeen_ = false;
    watched_ = 0;
}

void TMarlinSocket::StartTimeout(int seconds) {
    stopTimer();
    // Zero or negative seconds leave no timeout running.
    if (seconds <= 0) return;
    TimerCountdown = seconds;
    std::weak_ptr<char> alive = alive_;
    // Ticks every second; StartTimeout(3) closes on the third tick, when TimerCountdown reaches 0.
    TimerId = loop_.startTimer(1000, [this, alive] {
        if (!alive.expired()) onTimerTick();
    });
}

void TMarlinSocket::stopTimer() {
    if (TimerId == 0) return;
    loop_.stopTimer(TimerId);
    TimerId = 0;
}

void TMarlinSocket::onTimerTick() {
    if (--TimerCountdown > 0) return;
    CloseSocket();
    // The socket is closed first, so the timeout handler already sees it closed.
    raise(OnSocketTimeout);
}

void TMarlinSocket::PostUserMessage(int message) {
    std::weak_ptr<char> alive = alive_;
    loop_.post([this, alive, message] {
        if (!alive.expired() && OnUserMessage) OnUserMessage(message);
    });
}

bool TMarlinSocket::raise(const SocketEvent& event) {
    std::weak_ptr<char> alive = alive_;
    const unsigned generation = generation_;
    if (event) event(*this);
    // False when the handler destroyed the object or closed or replaced its socket; callers stop
    // there.
    return !alive.expired() && generation == generation_;
}

void TMarlinSocket::updateWatch() {
    if (SocketHandle == kInvalidSocket) return;
    unsigned want = 0;
    // While connecting only writability counts; a listener wants read only while accepting is
    // armed.
    if (connecting_)
        want = ioWrite;
    else if (listening_)
        want = acceptArmed_ ? unsigned{ioRead} : 0u;
    else
        want = (readArmed_ ? unsigned{ioRead} : 0u) | (writeArmed_ ? unsigned{ioWrite} : 0u);
    // With unchanged interest, the loop is not called.
    if (want == watched_) return;
    watched_ = want;
    if (want == 0) {
        loop_.unwatch(SocketHandle);
        return;
    }
    std::weak_ptr<char> alive = alive_;
    const unsigned generation = generation_;
    // Watching the same descriptor again replaces the previous watch in the loop.
    loop_.watch(SocketHandle, want, [this, alive, generation](int, unsigned events) {
        if (!alive.expired() && generation == generation_) onIo(events);
    });
}

void TMarlinSocket::onIo(unsigned events) {
    // Any event while connecting, an error included, ends the connect.
    if (connecting_) {
        finishConnect();
        return;
    }
    if (listening_) {
        // Any accept, read or connect event ends the pending timeout.
        stopTimer();
        acceptArmed_ = false;  // until the owner accepts
        updateWatch();
        LastError = 0;
        raise(OnSocketAccept);
        return;
    }
    // ioError counts as readable, so the owner's receive reports the close or the reset.
    if ((events & (ioRead | ioError)) && readArmed_) {
        stopTimer();
        readArmed_ = false;  // until the owner reads
        updateWatch();
        LastError = 0;
        if (OnSocketRead) {
            // Nothing more is done if the read handler destroyed the object or closed or replaced
            // its socket.
            if (!raise(OnSocketRead)) return;
        } else {
            // Nobody reads this connection: drop what arrives so that its close is still seen.
            char scratch[4096];
            // Reads until 0 or would-block; a 0 posts the close through transfer.
            while (ReceiveBuf(scratch, sizeof scratch) > 0) {
            }
        }
    } else if ((events & ioError) && !(events & ioWrite)) {
        // A hang-up while the owner has not read yet: stop polling until it does.
        watched_ = 0;
        // The socket stays unwatched until a later receive re-arms reading through transfer.
        loop_.unwatch(SocketHandle);
        return;
    }
    // Write readiness can be handled in the same call as read readiness.
    if ((events & ioWrite) && writeArmed_ && SocketHandle != kInvalidSocket) {
        writeArmed_ = false;
        updateWatch();
        LastError = 0;
        raise(OnSocketWrite);
    }
}

void TMarlinSocket::finishConnect() {
    int err = 0;
    socklen_t length = sizeof err;
    // SO_ERROR holds the result of the connect; when getsockopt itself fails, its errno is used
    // instead.
    if (::getsockopt(SocketHandle, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
    stopTimer();
    connecting_ = false;
    IsConnected = true;
    LastError = wsaFromErrno(err);
    // Only a successful connect arms read and write, which gives an immediate write event.
    if (err == 0) readArmed_ = writeArmed_ = true;
    updateWatch();
    raise(OnSocketConnect);
}

void TMarlinSocket::raiseClose(std::uint16_t error) {
    stopTimer();
    LastError = error;
    // If the close handler destroyed the object or closed or replaced the socket, nothing more is
    // done.
    if (!raise(OnSocketClose)) return;
    // Otherwise the socket is closed here with no further event, and LastError keeps the close's
    // error.
    if (SocketHandle != kInvalidSocket) {
        if (watched_) loop_.unwatch(SocketHandle);
        ::close(SocketHandle);
        SocketHandle = kInvalidSocket;
        ++generation_;
        connecting_ = listening_ = readArmed_ = writeArmed_ = acceptArmed_ = eofSeen_ = false;
        watched_ = 0;
    }
    IsConnected = false;
}

}  // namespace kestrel
