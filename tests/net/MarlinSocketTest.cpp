/*
 * Exercises TMarlinSocket, a socket class that reports its events through callback members
 * (connect, read, write, close, timeout, host resolved) run by a PollEventLoop and keeps
 * Winsock-style numbers in LastError. Events arrive while loop.runUntil runs, which each test
 * drives with a predicate and a time limit. The Connection helper builds a listener, a client and
 * the accepted server side, and most tests start from it. The tests cover how server text is
 * split, the errno and lookup mapping, the order of events across connect, data, close and reset,
 * send back-pressure, refused and timed-out connects, and asynchronous host lookup with its
 * cancellation.
 */
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/PollEventLoop.h"
#include "net/marlinsock.h"

using namespace kestrel;
using namespace std::chrono_literals;

namespace {

// A port on 127.0.0.1 where nothing listens (bound once, then released).
std::uint16_t closedPort() {
    // Binding to port 0 lets the system pick a free port; getsockname reads it back and closing
    // frees it, so a connect to it soon after normally finds no listener.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A listener, a client connected to it and the accepted server side, all TMarlinSockets.
struct Connection {
    // The loop is declared first because every socket holds it by reference; the sockets are
    // destroyed before it, in reverse order.
    PollEventLoop loop;
    TMarlinSocket listener{loop};
    TMarlinSocket client{loop};
    TMarlinSocket server{loop};
    std::vector<std::string> clientEvents;
    // Starts at 0xFFFF, a value no test expects, so a 0 here can only come from the connect
    // callback.
    std::uint16_t connectError = 0xFFFF;

    void open() {
        listener.CreateSocket();
        listener.SetAddress("127.0.0.1");
        // Port 0 means any free port; the client reads the real one back through LocalPort().
        listener.SetPort(0);
        listener.StartListening();
        ASSERT_EQ(listener.LastError, 0);
        // The accepted connection moves into server and the listener is closed at once, so each
        // Connection has exactly one server side and the listener's handle ends invalid.
        listener.OnSocketAccept = [this](TMarlinSocket& l) {
            server.AcceptFrom(l);
            l.CloseSocket();
        };
        client.OnSocketConnect = [this](TMarlinSocket& s) {
            clientEvents.push_back("connect");
            connectError = s.LastError;
        };
        client.OnSocketWrite = [this](TMarlinSocket&) { clientEvents.push_back("write"); };
        client.CreateSocket();
        client.SetAddress("127.0.0.1");
        client.SetPort(listener.LocalPort());
        client.ConnectSocket();
        ASSERT_EQ(client.LastError, 0);
        // Ready once the server side is connected and the client has seen two events, connect then
        // write, the order the exchange test checks.
        ASSERT_TRUE(
            loop.runUntil([&] { return server.IsConnected && clientEvents.size() >= 2; }, 5s));
    }
};

}  // namespace

TEST(MarlinSocket, ServerTextChoosesAddressOrName) {
    struct Case {
        const char* text;
        const char* address;
        const char* name;
    };
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.1", ""},
        {"fileserver", "", "fileserver"},
        {"1host", "1host", ""},  // a leading digit counts as an address, passed on unchanged
    };
    PollEventLoop loop;
    for (const auto& c : cases) {
        TMarlinSocket s(loop);
        s.SetServer(c.text);
        EXPECT_EQ(s.ServerAddress, c.address) << c.text;
        EXPECT_EQ(s.ServerName, c.name) << c.text;
        EXPECT_EQ(s.Server(), c.text);
    }
    TMarlinSocket s(loop);
    s.SetServer("fileserver");
    // An empty text clears only Server(); the earlier ServerName stays.
    s.SetServer("");  // an empty text changes only the stored server text
    EXPECT_EQ(s.ServerName, "fileserver");
    EXPECT_EQ(s.Server(), "");
}

TEST(MarlinSocket, ErrnoAndLookupFailuresMapToWinsockNumbersAndNames) {
    struct Case {
        std::uint16_t code;
        std::uint16_t expected;
        const char* name;
    };
    // EPIPE shares ECONNRESET's number 10054, so a broken pipe and a reset read the same to
    // callers; lookup failures use their own range, 11001 and 11002.
    const Case cases[] = {
        {wsaFromErrno(ECONNRESET), 10054, "WSAECONNRESET"},
        {wsaFromErrno(ECONNREFUSED), 10061, "WSAECONNREFUSED"},
        {wsaFromErrno(ETIMEDOUT), 10060, "WSAETIMEDOUT"},
        {wsaFromErrno(EHOSTUNREACH), 10065, "WSAEHOSTUNREACH"},
        {wsaFromErrno(ENETUNREACH), 10051, "WSAENETUNREACH"},
        {wsaFromErrno(EADDRINUSE), 10048, "WSAEADDRINUSE"},
        {wsaFromErrno(EPIPE), 10054, "WSAECONNRESET"},
        {wsaFromErrno(EMFILE), 10024, "WSAEMFILE"},
        {wsaFromLookup(EAI_NONAME), 11001, "WSAHOST_NOT_FOUND"},
        {wsaFromLookup(EAI_AGAIN), 11002, "WSATRY_AGAIN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, c.expected) << c.name;
        EXPECT_EQ(wsaErrorName(c.code), c.name);
    }
    // Zero stays zero, and errno values with no counterpart such as EIO and EDEADLK get an empty
    // name.
    EXPECT_EQ(wsaFromErrno(0), 0);
    EXPECT_EQ(wsaErrorName(wsaFromErrno(EIO)), "");  // no Winsock counterpart, no name
    EXPECT_EQ(wsaErrorName(wsaFromErrno(EDEADLK)), "");
}

TEST(MarlinSocket, ConnectAcceptExchangeAndPeerClose) {
    Connection c;
    ASSERT_NO_FATAL_FAILURE(c.open());
    EXPECT_EQ(c.clientEvents, (std::vector<std::string>{"connect", "write"}));
    EXPECT_EQ(c.connectError, 0);
    EXPECT_TRUE(c.client.IsConnected);
    EXPECT_EQ(c.listener.SocketHandle, kInvalidSocket);
    EXPECT_EQ(c.client.LocalAddress(), "127.0.0.1");
    EXPECT_EQ(c.server.PeerAddress(), "127.0.0.1");
    // The server side never connected itself, yet AddressString already shows the peer because the
    // accept filled it in.
    EXPECT_EQ(c.server.AddressString(), "127.0.0.1");  // the accept fills in the peer

    std::string received;
    int closes = 0;
    c.server.OnSocketRead = [&](TMarlinSocket& s) {
        // The 16-byte "USER anonymous\r\n" needs at least six reads of 3 bytes, so the text only
        // arrives whole if every leftover byte brings a further read event.
        char buf[3];  // small on purpose: more data must bring more read events
        const long n = s.ReceiveBuf(buf, sizeof buf);
        received.append(buf, static_cast<std::size_t>(n));
    };
    c.server.OnSocketClose = [&](TMarlinSocket& s) {
        ++closes;
        EXPECT_EQ(s.LastError, 0);
        // The handle is still open inside the close handler so it can drain, and is invalid once
        // the event is over.
        EXPECT_NE(s.SocketHandle, kInvalidSocket);  // the handler may still drain
    };
    const std::string text = "USER anonymous\r\n";
    ASSERT_EQ(c.client.SendBuf(text.data(), text.size()), static_cast<long>(text.size()));
    // The client side clears its handle and connected flag at once; the server only learns of the
    // close through the loop.
    c.client.CloseSocket();
    EXPECT_EQ(c.client.SocketHandle, kInvalidSocket);
    EXPECT_FALSE(c.client.IsConnected);
    ASSERT_TRUE(c.loop.runUntil([&] { return closes > 0; }, 5s));
    EXPECT_EQ(received, text);  // all data arrives before the close
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(c.server.SocketHandle, kInvalidSocket);
    EXPECT_FALSE(c.server.IsConnected);
}

TEST(MarlinSocket, ReadEventWaitsUntilTheOwnerReads) {
    Connection c;
    ASSERT_NO_FATAL_FAILURE(c.open());
    int reads = 0;
    c.server.OnSocketRead = [&](TMarlinSocket&) { ++reads; };  // reads nothing
    ASSERT_EQ(c.client.SendBuf("abc", 3), 3);
    ASSERT_TRUE(c.loop.runUntil([&] { return reads == 1; }, 5s));
    // An extra 50 ms spin shows no second read event is raised while the three bytes stay unread.
    c.loop.runUntil([] { return false; }, 50ms);
    EXPECT_EQ(reads, 1);  // not raised again while the data waits unread

    char buf[16];
    EXPECT_EQ(c.server.ReceiveBuf(buf, sizeof buf), 3);
    // An empty receive returns 0 with LastError 0, so 0 alone means nothing waiting, not that the
    // peer closed.
    EXPECT_EQ(c.server.ReceiveBuf(buf, sizeof buf), 0);  // nothing left: 0 and no error
    EXPECT_EQ(c.server.LastError, 0);
    ASSERT_EQ(c.client.SendBuf("d", 1), 1);
    EXPECT_TRUE(c.loop.runUntil([&] { return reads == 2; }, 5s));
}

TEST(MarlinSocket, ResetArrivesAsCloseWithItsError) {
    Connection c;
    ASSERT_NO_FATAL_FAILURE(c.open());
    std::vector<std::uint16_t> closeErrors;
    std::vector<std::uint16_t> readErrors;
    c.server.OnSocketRead = [&](TMarlinSocket& s) {
        char buf[16];
        s.ReceiveBuf(buf, sizeof buf);
        readErrors.push_back(s.LastError);
    };
    c.server.OnSocketClose = [&](TMarlinSocket& s) { closeErrors.push_back(s.LastError); };
    // Linger on with a zero timeout makes the close send a reset instead of a normal shutdown.
    linger hard{1, 0};  // close with a reset
    ::setsockopt(c.client.SocketHandle, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    c.client.CloseSocket();
    ASSERT_TRUE(c.loop.runUntil([&] { return !closeErrors.empty(); }, 5s));
    // The reset reaches the server twice, once as the read handler's error and once as the close
    // event's error, both WSAECONNRESET.
    EXPECT_EQ(readErrors, std::vector<std::uint16_t>{WSAECONNRESET});
    EXPECT_EQ(closeErrors, std::vector<std::uint16_t>{WSAECONNRESET});
}

TEST(MarlinSocket, FullSendBufferReturnsZeroThenWriteEventFollows) {
    Connection c;
    ASSERT_NO_FATAL_FAILURE(c.open());
    // Drops the connect and write events from open so only the write event after the drain is
    // counted.
    c.clientEvents.clear();
    const std::string block(64 * 1024, 'x');
    long accepted = 0;
    long total = 0;
    // Sends 64 KiB blocks until SendBuf accepts nothing; a return of 0 means the buffer is full.
    do {
        accepted = c.client.SendBuf(block.data(), block.size());
        total += accepted;
    } while (accepted > 0);
    EXPECT_EQ(c.client.LastError, 0);  // a full buffer is no error
    EXPECT_TRUE(c.client.WaitingForWrite());
    EXPECT_GT(total, 0);

    long drained = 0;
    // The server drains everything it can on each read, letting the client's buffer empty and its
    // single write event fire.
    c.server.OnSocketRead = [&](TMarlinSocket& s) {
        std::vector<char> buf(256 * 1024);
        long n;
        while ((n = s.ReceiveBuf(buf.data(), buf.size())) > 0) drained += n;
    };
    ASSERT_TRUE(c.loop.runUntil([&] { return !c.clientEvents.empty(); }, 5s));
    EXPECT_EQ(c.clientEvents, std::vector<std::string>{"write"});
    EXPECT_FALSE(c.client.WaitingForWrite());
}

TEST(MarlinSocket, RefusedConnectReportsItsError) {
    PollEventLoop loop;
    TMarlinSocket s(loop);
    std::uint16_t error = 0;
    bool connected = false;
    s.OnSocketConnect = [&](TMarlinSocket& sock) {
        connected = true;
        error = sock.LastError;
    };
    s.CreateSocket();
    s.SetAddress("127.0.0.1");
    s.SetPort(closedPort());
    s.ConnectSocket();
    // A refusal may come back at once in LastError or later through the connect callback; both
    // paths must end with WSAECONNREFUSED.
    if (s.LastError == 0) {
        ASSERT_TRUE(loop.runUntil([&] { return connected; }, 5s));
    } else {
        error = s.LastError;  // refused at once is as good as refused by notification
    }
    EXPECT_EQ(error, WSAECONNREFUSED);
    // With both time-outs left at 0, connecting starts no timer, so TimerId stays 0.
    EXPECT_EQ(s.TimerId, 0);  // both time-outs 0: no timer ever ran
}

TEST(MarlinSocket, HostLookupDeliversOnTheLoop) {
    struct Case {
        const char* name;
        std::uint16_t error;
        const char* address;
    };
    const Case cases[] = {
        {"localhost", 0, "127.0.0.1"},
        {"no-such-host.invalid", WSAHOST_NOT_FOUND, ""},
        {"NOWHERE.INVALID.", WSAHOST_NOT_FOUND, ""},
    };
    PollEventLoop loop;
    for (const auto& c : cases) {
        TMarlinSocket s(loop);
        int resolved = 0;
        s.OnHostResolved = [&](TMarlinSocket&) { ++resolved; };
        s.ResolveHost(c.name);
        EXPECT_EQ(s.LastError, 0);
        EXPECT_NE(s.LookupHandle, 0);
        // Lookups always finish on the loop: the call returns with no error and a live
        // LookupHandle, and the callback has not run yet.
        EXPECT_EQ(resolved, 0);  // never inside the call
        ASSERT_TRUE(loop.runUntil([&] { return resolved > 0; }, 10s)) << c.name;
        EXPECT_EQ(s.LastError, c.error) << c.name;
        // Once the result is delivered the handle drops back to 0 and LastError carries the
        // outcome.
        EXPECT_EQ(s.LookupHandle, 0);
        if (c.error == 0) {
            // The resolved address is copied into SockAddr so that AddressString formats it.
            s.SockAddr.sin_addr.s_addr = s.ResolvedAddress;
            EXPECT_EQ(s.AddressString(), c.address);
        }
    }
}

TEST(MarlinSocket, ClosingOrDestroyingDuringALookupSilencesIt) {
    PollEventLoop loop;
    int stale = 0;
    {
        // Destroyed while its lookup may still be running; its handler must never fire afterwards.
        TMarlinSocket doomed(loop);
        doomed.OnHostResolved = [&](TMarlinSocket&) { ++stale; };
        doomed.ResolveHost("localhost");
    }  // destroyed while its helper thread may still run

    TMarlinSocket s(loop);
    int resolved = 0;
    s.OnHostResolved = [&](TMarlinSocket&) { ++resolved; };
    s.ResolveHost("localhost");
    // Closing cancels the pending lookup and clears its handle, so its localhost result must not
    // reach the handler.
    s.CloseSocket();  // cancels the lookup
    EXPECT_EQ(s.LookupHandle, 0);
    s.ResolveHost("gone.invalid");  // a new lookup after the cancel
    ASSERT_TRUE(loop.runUntil([&] { return resolved > 0; }, 10s));
    loop.runUntil([] { return false; }, 100ms);  // give the cancelled results time to arrive
    // Only the second lookup may report: exactly one call, with WSAHOST_NOT_FOUND from
    // "gone.invalid" rather than the 0 a localhost result would give.
    EXPECT_EQ(resolved, 1);
    EXPECT_EQ(s.LastError, WSAHOST_NOT_FOUND);
    EXPECT_EQ(stale, 0);
}

TEST(MarlinSocket, ConnectTimeoutClosesAndRaisesTimeout) {
    PollEventLoop loop;
    // A listener that never accepts and whose queue is full: further connects hang.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A backlog of 0 with no accept lets the queue fill after a few connects, so a later connect
    // stays pending.
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);

    std::vector<std::unique_ptr<TMarlinSocket>> fillers;
    std::unique_ptr<TMarlinSocket> hanging;
    // Up to eight connects are tried; one that has not connected within 300 ms becomes the hanging
    // one, and the completed ones are kept alive so the queue stays full.
    for (int i = 0; i < 8 && !hanging; ++i) {
        auto s = std::make_unique<TMarlinSocket>(loop);
        bool connected = false;
        s->OnSocketConnect = [&](TMarlinSocket&) { connected = true; };
        s->CreateSocket();
        s->SockAddr = a;
        s->ConnectSocket();
        if (loop.runUntil([&] { return connected; }, 300ms))
            fillers.push_back(std::move(s));
        else
            hanging = std::move(s);
    }
    ASSERT_TRUE(hanging) << "every connect completed; cannot provoke a hanging connect";
    bool timedOut = false;
    bool connected = false;
    hanging->OnSocketTimeout = [&](TMarlinSocket&) { timedOut = true; };
    hanging->OnSocketConnect = [&](TMarlinSocket&) { connected = true; };
    // The hanging socket is closed and created again with TimeOutConnect set, so this connect
    // starts a timer, shown by a nonzero TimerId.
    hanging->CloseSocket();
    hanging->TimeOutConnect = 1;
    hanging->CreateSocket();
    hanging->SockAddr = a;
    hanging->ConnectSocket();
    EXPECT_NE(hanging->TimerId, 0);
    ASSERT_TRUE(loop.runUntil([&] { return timedOut || connected; }, 10s));
    EXPECT_TRUE(timedOut);
    // The time-out raised OnSocketTimeout and also closed the socket.
    EXPECT_EQ(hanging->SocketHandle, kInvalidSocket);
    ::close(fd);
}
