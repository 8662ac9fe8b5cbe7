// TMarlinSocket: one IPv4 TCP socket, non-blocking, whose readiness arrives as events on the
// EventLoop's thread. It moves bytes and nothing else: no buffering, no line assembly.
//
// Contract:
// - Every operation stores the Winsock number of its failure in LastError (0 on success); errno
//   values are mapped to those numbers (wsaFromErrno) so owners and texts stay the same on
//   every platform. Nothing throws.
// - Events arrive from the loop, never from inside a call, in this order of checks per
//   notification: connect, close, read, write, accept. Like the select model they imitate,
//   OnSocketRead is raised once and raised again only after the owner called ReceiveBuf (so an
//   owner that is busy never makes the loop spin); OnSocketWrite follows a connect or accept
//   and every send that was refused for a full buffer; OnSocketAccept is raised again only
//   after an AcceptFrom.
// - OnSocketClose follows the peer's close once all data was read, or a reset; afterwards the
//   socket is closed and the handle invalid.
// - Host lookup runs getaddrinfo on a short-lived helper thread; the result is posted to the
//   loop. A socket closed or destroyed while a lookup runs never hears of it again.
// - Any event handler may close, reuse or destroy the socket it was called for.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/EventLoop.h"

namespace kestrel {

// Winsock numbers used by the socket layer and its owners.
enum : std::uint16_t {
    WSAEINTR = 10004,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAENOTSOCK = 10038,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAENOTCONN = 10057,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSANOTINITIALISED = 10093,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// The Winsock number for an errno value (0 for 0).
std::uint16_t wsaFromErrno(int err);
// The Winsock number for a getaddrinfo result (0 for success).
std::uint16_t wsaFromLookup(int gaiError);
// "WSAECONNREFUSED" for 10061; empty for a number Winsock does not define.
std::string wsaErrorName(int code);

constexpr int kInvalidSocket = -1;
constexpr int WM_USER = 1024;

class TMarlinSocket {
  public:
    using SocketEvent = std::function<void(TMarlinSocket& sender)>;

    explicit TMarlinSocket(EventLoop& loop);
    virtual ~TMarlinSocket();
    TMarlinSocket(const TMarlinSocket&) = delete;
    TMarlinSocket& operator=(const TMarlinSocket&) = delete;

    EventLoop& Loop() const { return loop_; }

    // Fields, in the order of the component they model.
    int SocketHandle = kInvalidSocket;
    sockaddr_in SockAddr{};
    bool IsConnected = false;
    bool WinsockStarted = false;
    std::string WinsockDescription;
    std::string WinsockStatus;
    int MaxSockets = 0;
    // Receives every message given to PostUserMessage, from the loop.
    std::function<void(int message)> OnUserMessage;
    SocketEvent OnHostResolved;
    SocketEvent OnSocketConnect;
    SocketEvent OnSocketClose;
    SocketEvent OnSocketTimeout;
    SocketEvent OnSocketRead;
    SocketEvent OnSocketWrite;
    SocketEvent OnSocketAccept;
    std::uint32_t ResolvedAddress = 0;  // network order
    int LookupHandle = 0;
    int TimeOutConnect = 0;  // seconds, 0 = no limit
    int TimeOutArp = 0;      // seconds, 0 = no limit
    int TimerCountdown = 0;
    EventLoop::TimerId TimerId = 0;
    std::string ServerAddress;
    std::string ServerName;
    std::uint16_t LastError = 0;

    // There is no library to load here; these keep the flag the owners read.
    bool StartWinsock();
    void StopWinsock();
    void UnloadWinsock();
    void SetWinsockStarted(bool on);

    // A first character "0".."9" makes the text the address, anything else a host name.
    void SetServer(const std::string& text);
    const std::string& Server() const { return server_; }
    std::uint16_t Port() const { return port_; }
    void SetServerPort(std::uint16_t port) { port_ = port; }

    void CreateSocket();
    void SetAddress(const std::string& dotted);  // inet_addr semantics
    void SetPort(std::uint16_t port);
    std::string AddressString() const;
    void ResolveHost(const std::string& name);
    void ConnectSocket();
    void StartListening();
    void AcceptFrom(TMarlinSocket& listener);
    long SendBuf(const void* buffer, std::size_t length);
    long SendUrgent(const void* buffer, std::size_t length);
    long ReceiveBuf(void* buffer, std::size_t length);
    std::string LocalAddress();
    std::uint16_t LocalPort();
    // The connected peer's dotted address; empty when there is none.
    std::string PeerAddress();
    std::string LocalHostName();
    void CloseSocket();
    void StartTimeout(int seconds);

    // Posts `message` to this socket's own queue; OnUserMessage receives it from the loop,
    // unless the socket is gone by then.
    void PostUserMessage(int message);

    // True while a send was refused for a full buffer and the socket has not become writable.
    bool WaitingForWrite() const { return writeArmed_; }

  protected:
    // Called when a lookup ends, also on failure (LastError set). Raises OnHostResolved.
    virtual void HostResolved();

  private:
    struct Lookup;

    long transfer(bool receive, void* buffer, std::size_t length, int flags);
    void onIo(unsigned events);
    void finishConnect();
    void raiseClose(std::uint16_t error);
    void updateWatch();
    void stopTimer();
    void onTimerTick();
    void cancelLookup();
    void lookupDone(int handle, std::uint16_t error, std::uint32_t address);
    // Raises `event` and tells whether this socket, in the same incarnation, is still there.
    bool raise(const SocketEvent& event);

    EventLoop& loop_;
    std::string server_;
    std::uint16_t port_ = 0;
    std::shared_ptr<Lookup> lookup_;
    std::shared_ptr<char> alive_;  // weak copies tell posted callbacks whether we still exist
    unsigned generation_ = 0;      // bumped whenever the handle is created or closed
    bool connecting_ = false;
    bool listening_ = false;
    bool readArmed_ = false;
    bool writeArmed_ = false;
    bool acceptArmed_ = false;
    bool eofSeen_ = false;
    unsigned watched_ = 0;  // the interest last given to the loop
};

}  // namespace kestrel
