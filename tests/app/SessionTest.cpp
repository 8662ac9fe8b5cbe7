// The session against real FTP servers: connect, log in, probe the clock, walk the remote
// tree; the cache on the second connect; refusals, time-outs and Stop.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>

#include "app/MainForm.h"
#include "config/ConfigHome.h"
#include "net/PollEventLoop.h"
#include "support/FtpServers.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedFtpServer.h"
#include "support/SessionRig.h"
#include "support/TempDir.h"

using namespace kestrel;
using namespace std::chrono_literals;
using kestrel::test::SessionRig;

namespace {

// (kind, size) of every node by relative path; a listing's directory sizes mean nothing.
std::map<std::string, std::pair<int, std::int64_t>> treeContents(const FileTree& tree) {
    // Maps each node's relative path to its kind and size. Directory sizes are forced to 0 because
    // servers report values like 4096 for them.
    std::map<std::string, std::pair<int, std::int64_t>> out;
    for (TreeNode* n = tree.first(); n; n = tree.next(n))
        out[n->detail.relativePath()] = {n->detail.kind,
                                         n->detail.isDirectory() ? 0 : n->detail.size};
    return out;
}

// The same small site for every server: three files of 17, 1234 and 2 bytes in nested directories,
// plus one empty directory.
void fillServer(const test::FtpServer& server, const std::string& base) {
    server.writeFile(base + "index.html", "<html>home</html>");
    server.writeFile(base + "images/a.gif", std::string(1234, 'a'));
    server.writeFile(base + "images/icons/b.gif", "bb");
    server.makeDir(base + "empty");
}

// Runs each TEST_P once per server kind from allFtpServerKinds(), as instantiated below.
class SessionWithServer : public ::testing::TestWithParam<test::FtpServerKind> {};

}  // namespace

// The remote directory is /www, so the server's www/index.html appears in the tree as /index.html.
TEST_P(SessionWithServer, LoginProbeAndWalkBuildTheServersTree) {
    auto server = test::startFtpServer(GetParam());
    ASSERT_TRUE(server->ok()) << server->error();
    fillServer(*server, "www/");
    SessionRig rig;
    rig.addSite(server->host(), server->port(), server->user(), server->password(), "/www");

    ASSERT_TRUE(rig.connectAndWait()) << server->log();
    EXPECT_TRUE(rig.sawStatus("Connected"));
    EXPECT_EQ(rig.form.ui.connectBtn.caption(), "D&isconnect");
    EXPECT_TRUE(rig.form.run.remoteListComplete);
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Remote Refresh Done");

    const std::map<std::string, std::pair<int, std::int64_t>> expected = {
        {"/empty", {kindDirectory, 0}},        {"/images", {kindDirectory, 0}},
        {"/images/icons", {kindDirectory, 0}}, {"/images/icons/b.gif", {kindFile, 2}},
        {"/images/a.gif", {kindFile, 1234}},   {"/index.html", {kindFile, 17}},
    };
    EXPECT_EQ(treeContents(rig.form.remoteTree), expected);
    // Every directory is entered by its full path from the remote directory.
    EXPECT_EQ(rig.countLog("CWD /www/images/icons"), 1);
    // Joining the remote directory with a child name must never produce a doubled slash.
    EXPECT_EQ(rig.countLog("CWD //"), 0);
    // The probe's two times are on record for the compare.
    EXPECT_NE(rig.form.site().checkPCTime, 0);
    EXPECT_NE(rig.form.site().checkServerTime, 0);
    // The PC and server times must be less than 1/24 apart in the unit they are kept in.
    EXPECT_LT(std::abs(rig.form.site().checkPCTime - rig.form.site().checkServerTime), 1.0 / 24);

    ASSERT_TRUE(rig.disconnectAndWait());
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Kestrel is no longer connected to the FTP server");
    EXPECT_EQ(rig.form.ui.connectBtn.caption(), "&Connect");
    EXPECT_TRUE(rig.form.ui.connectBtn.enabled());
}

// With "/" as the remote directory, "/" joined with "images" must give "/images", not "//images".
TEST_P(SessionWithServer, RootRemoteDirectoryNeverDoublesTheSlash) {
    auto server = test::startFtpServer(GetParam());
    ASSERT_TRUE(server->ok()) << server->error();
    fillServer(*server, "");
    SessionRig rig;
    rig.addSite(server->host(), server->port(), server->user(), server->password(), "/");
    ASSERT_TRUE(rig.connectAndWait()) << server->log();
    EXPECT_EQ(rig.countLog("CWD /images/icons"), 1);
    EXPECT_EQ(rig.countLog("CWD //"), 0);
    EXPECT_EQ(treeContents(rig.form.remoteTree).count("/images/icons/b.gif"), 1u);
    rig.disconnectAndWait();
}

// The first connect lists the server and the disconnect saves the cache. The second connect must
// issue no LIST and still rebuild the same tree. Setting forceRerfesh makes the third connect list
// again.
TEST_P(SessionWithServer, SecondConnectOfAnUploadSiteUsesTheCache) {
    auto server = test::startFtpServer(GetParam());
    ASSERT_TRUE(server->ok()) << server->error();
    fillServer(*server, "www/");
    SessionRig rig;
    rig.addSite(server->host(), server->port(), server->user(), server->password(), "/www");
    ASSERT_TRUE(rig.connectAndWait());
    const auto listed = treeContents(rig.form.remoteTree);
    ASSERT_TRUE(rig.disconnectAndWait());  // saves the cache

    // The log is cleared so that countLog below only sees the next connect.
    rig.logLines.clear();
    ASSERT_TRUE(rig.connectAndWait());
    EXPECT_EQ(rig.countLog("LIST"), 0);
    EXPECT_EQ(treeContents(rig.form.remoteTree), listed);
    ASSERT_TRUE(rig.disconnectAndWait());

    rig.form.settings.options.forceRerfesh = true;
    rig.logLines.clear();
    ASSERT_TRUE(rig.connectAndWait());
    EXPECT_GT(rig.countLog("LIST"), 0);
    rig.disconnectAndWait();
}

// A wrong password logs exactly one access-denied line, shows the status text, and re-enables
// Connect without leaving the form connected.
TEST_P(SessionWithServer, WrongPasswordIsReportedAndConnectComesBack) {
    auto server = test::startFtpServer(GetParam());
    ASSERT_TRUE(server->ok()) << server->error();
    SessionRig rig;
    rig.addSite(server->host(), server->port(), server->user(), "wrong", "/");
    rig.form.connectBtnClick();
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.form.run.sessionEnded; }, 20s));
    EXPECT_EQ(rig.countLog("FTP ERROR: Access Denied"), 1);
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Access Denied. Incorrect username or password.");
    EXPECT_TRUE(rig.form.ui.connectBtn.enabled());
    EXPECT_FALSE(rig.form.run.connected);
}

// An empty stored password makes the form ask for one through the input dialog. The answer is
// queued before the connect, and the entered value is kept in run.sessionPassword.
TEST_P(SessionWithServer, MissingPasswordIsAskedForAndKeptForTheSession) {
    auto server = test::startFtpServer(GetParam());
    ASSERT_TRUE(server->ok()) << server->error();
    SessionRig rig;
    rig.addSite(server->host(), server->port(), server->user(), "", "/");
    rig.dialogs.inputAnswers.push_back(server->password());
    ASSERT_TRUE(rig.connectAndWait());
    EXPECT_TRUE(rig.dialogs.saw("input", "Please enter the login password:"));
    EXPECT_EQ(rig.form.run.sessionPassword, server->password());
    rig.disconnectAndWait();
}

TEST_P(SessionWithServer, AfterLoginCommandGoesBeforeTheProbe) {
    auto server = test::startFtpServer(GetParam());
    ASSERT_TRUE(server->ok()) << server->error();
    SessionRig rig;
    rig.addSite(server->host(), server->port(), server->user(), server->password(), "/");
    ASSERT_TRUE(rig.form.sites.setAfterLogin(0, "NOOP"));
    ASSERT_TRUE(rig.connectAndWait());
    // NOOP must appear in the log before the first line that starts with STOR, which the test
    // takes as the probe's upload. rfind with position 0 only matches at the start of the line.
    const auto noop = std::find(rig.logLines.begin(), rig.logLines.end(), "NOOP");
    const auto stor = std::find_if(rig.logLines.begin(), rig.logLines.end(),
                                   [](auto& l) { return l.rfind("STOR", 0) == 0; });
    ASSERT_NE(noop, rig.logLines.end());
    ASSERT_NE(stor, rig.logLines.end());
    EXPECT_LT(noop, stor);
    rig.disconnectAndWait();
}

namespace {

// A server that accepts connections (the kernel completes the handshake) but never greets.
struct SilentServer {
    // The socket is made in the member initialiser. The address is zero-initialised, so it binds
    // port 0 on loopback and getsockname reads back the port the kernel chose. If any step fails,
    // port stays 0, which the tests check before use. It never accepts, so no greeting is ever
    // sent.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    std::uint16_t port = 0;
    SilentServer() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
    }
    ~SilentServer() { ::close(fd); }
    // Copying is deleted so the descriptor is closed by exactly one destructor.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
};

}  // namespace

// Test names come from ftpServerKindName, so each server kind shows up by name in the results.
INSTANTIATE_TEST_SUITE_P(Servers, SessionWithServer, ::testing::ValuesIn(test::allFtpServerKinds()),
                         [](const auto& info) { return test::ftpServerKindName(info.param); });

// With a time-out of 3, the status counts 2, 1, 0 on the first three ticks. The fourth tick logs
// the time-out and ends the session, so a time-out of N ends on tick N+1.
TEST(Session, ConnectTimeOutCountsDownThenGivesUp) {
    SilentServer server;
    ASSERT_NE(server.port, 0);
    SessionRig rig;
    rig.addSite("127.0.0.1", server.port, "u", "p", "/");
    rig.form.settings.options.connectTimeOut = 3;
    rig.form.connectBtnClick();
    rig.loop.runUntil([] { return false; }, 200ms);  // the TCP connect completes
    // The socket is connected but no greeting has come, so the form is still in its connecting
    // state.
    ASSERT_EQ(rig.form.run.operation, form::opConnecting);
    for (int expected : {2, 1, 0}) {
        rig.form.Timer1Timer();
        EXPECT_EQ(rig.form.ui.StatusBar1.text(),
                  "Connecting to: 127.0.0.1  Timeout: " + std::to_string(expected));
    }
    EXPECT_EQ(rig.countLog("Timeout connecting to: "), 0);
    rig.form.Timer1Timer();  // the (N+1)-th tick
    EXPECT_EQ(rig.countLog("Timeout connecting to: 127.0.0.1"), 1);
    EXPECT_TRUE(rig.form.run.sessionEnded);
    EXPECT_TRUE(rig.form.ui.connectBtn.enabled());
}

// Nothing listens on the chosen port, so the refusal alone ends the session within 5 s without any
// timer tick, and Stop is disabled again.
TEST(Session, RefusedConnectEndsTheSessionAtOnce) {
    SessionRig rig;
    rig.addSite("127.0.0.1", test::freeLoopbackPort(), "u", "p", "/");
    rig.form.connectBtnClick();
    EXPECT_TRUE(rig.loop.runUntil([&] { return rig.form.run.sessionEnded; }, 5s));
    EXPECT_EQ(rig.countLog("FTP ERROR: connection refused"), 1);
    EXPECT_FALSE(rig.form.ui.stopBtn.enabled());
}

// Stop takes effect at once: the operation is cleared and the cancel is logged before the loop
// runs again. The session end and the re-enabled Connect follow within 2 s.
TEST(Session, StopWhileConnectingCancelsTheAttempt) {
    SilentServer server;
    ASSERT_NE(server.port, 0);
    SessionRig rig;
    rig.addSite("127.0.0.1", server.port, "u", "p", "/");
    rig.form.connectBtnClick();
    rig.loop.runUntil([] { return false; }, 100ms);
    rig.form.stopBtnClick();
    EXPECT_EQ(rig.form.run.operation, form::opNone);
    EXPECT_EQ(rig.countLog("Connection attempt canceled"), 1);
    rig.loop.runUntil([&] { return rig.form.run.sessionEnded; }, 2s);
    EXPECT_TRUE(rig.form.ui.connectBtn.enabled());
}

// Each case leaves out exactly one of local directory, server name or user name. connectSession
// must return false, show that detail's status and message, and never enter the connecting state.
TEST(Session, MissingDetailsStopBeforeAnythingIsSent) {
    struct Case {
        std::string localDir, server, user, status, message;
    } cases[] = {
        {"", "h", "u", "No local directory entered",
         "Please press 'change' to select a local directory"},
        {"/tmp", "", "u", "No FTP server name",
         "Please enter a FTP server name under the configuration menu"},
        {"/tmp", "h", "", "No username details",
         "Please enter your username under the configuration menu"},
    };
    for (const Case& c : cases) {
        SessionRig rig;
        rig.addSite(c.server, 21, c.user, "p", "/");
        rig.form.ui.localDirLabel.setCaption(c.localDir);
        EXPECT_FALSE(rig.form.connectSession());
        EXPECT_EQ(rig.form.ui.StatusBar1.text(), c.status);
        EXPECT_TRUE(rig.dialogs.saw("message", c.message)) << c.status;
        EXPECT_NE(rig.form.run.operation, form::opConnecting);
    }
}

// Feeds error events straight into the handler. Code 10054 with an internal error is logged as a
// communication error naming WSAECONNRESET and not as an FTP ERROR line. A data error is logged
// with its code and where text, and host-not-found sets lastError to the dial-up hint.
TEST(Session, ErrorTextsAndCommunicationErrors) {
    SessionRig rig;
    rig.addSite("h", 21, "u", "p", "/");
    rig.form.FTPmarlin1.DataErrorCode = 10054;
    rig.form.FTPmarlin1FtpError(feInternal, "Error");
    EXPECT_EQ(rig.countLog("FTP Communication Error: WSAECONNRESET"), 1);
    EXPECT_EQ(rig.countLog("FTP ERROR: "), 0);
    rig.form.FTPmarlin1.DataErrorCode = 10060;
    rig.form.FTPmarlin1.DataErrorWhere = "Connect";
    rig.form.FTPmarlin1FtpError(feDataError, "Error");
    EXPECT_EQ(rig.countLog("FTP ERROR: Data error number: 10060 in 'Connect'"), 1);
    rig.form.FTPmarlin1FtpError(feHostNotFound, "Error");
    EXPECT_EQ(rig.form.run.lastError,
              "Host not found. Perhaps check internet connection/dial-up connection.");
}

// CWD into /locked is refused while every other CWD succeeds. LIST returns the three entries only
// for its first call, so both subdirectories are empty.
TEST(Session, DirectoryThatCannotBeEnteredIsFlaggedAndTheWalkGoesOn) {
    test::ScriptedFtpServer server;
    std::atomic<int> listings{0};
    server.setListing(
        "drwxr-xr-x   2 web web 4096 Jan 10 10:00 locked\r\n"
        "drwxr-xr-x   2 web web 4096 Jan 10 10:00 open\r\n"
        "-rw-r--r--   1 web web   12 Jan 10 10:00 a.txt\r\n");
    server.on("CWD", [](test::ScriptedFtpServer::Session& s, const std::string& dir) {
        s.send(dir == "/locked" ? "550 No access\r\n" : "250 OK\r\n");
    });
    server.on("LIST", [&](test::ScriptedFtpServer::Session& s, const std::string&) {
        s.openData();
        s.send("150 Here\r\n");
        // Only the root has entries; subdirectories are empty.
        if (listings++ == 0) s.sendData(s.server().listing());
        s.closeData();
        s.send("226 Done\r\n");
    });
    SessionRig rig;
    rig.addSite("127.0.0.1", server.port(), "u", "p", "/");
    rig.form.settings.options.timeOffset = true;  // no probe file
    ASSERT_TRUE(rig.connectAndWait());
    // The first node of the tree is the locked directory. It is flagged as incomplete, its sibling
    // is not, and the whole listing counts as incomplete.
    TreeNode* locked = rig.form.remoteTree.first();
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->text(), "locked");
    EXPECT_TRUE(locked->listingIncomplete());
    EXPECT_FALSE(locked->nextSibling()->listingIncomplete());
    EXPECT_FALSE(rig.form.run.remoteListComplete);
    EXPECT_TRUE(rig.sawStatus("Could not change directory: locked"));
    // The walk went on to the next directory after the failure.
    const auto cmds = server.commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "CWD /open"), cmds.end());
    rig.disconnectAndWait();
}

namespace {

// A scripted server whose LIST opens the data connection and then sends nothing at all.
void stallListings(test::ScriptedFtpServer& server) {
    // The data connection opens and the 150 goes out. The 3 s pause then keeps it silent, with no
    // data and no 226.
    server.on("LIST", [](test::ScriptedFtpServer::Session& s, const std::string&) {
        s.openData();
        s.send("150 Here it comes\r\n");
        s.pause(3s);
    });
}

}  // namespace

// With dataTimeOut 60, sixty driven ticks pass without a time-out and the sixty-first logs it. The
// session is then ended, disconnected, and Connect is re-enabled.
TEST(Session, StalledDataConnectionTimesOutAndEndsTheSession) {
    test::ScriptedFtpServer server;
    stallListings(server);
    SessionRig rig;
    rig.addSite("127.0.0.1", server.port(), "u", "p", "/");
    rig.form.settings.options.timeOffset = true;
    rig.form.settings.options.dataTimeOut = 60;
    rig.form.connectBtnClick();
    // Ticks only count while a listing is running and the client is busy, so the test waits for
    // both before driving the timer.
    ASSERT_TRUE(
        rig.loop.runUntil([&] { return rig.form.run.listing && rig.form.FTPmarlin1.Busy; }, 10s));
    rig.loop.runUntil([] { return false; }, 100ms);
    // The one-second timer, driven by the test: 60 seconds of silence are allowed.
    for (int tick = 0; tick < 60; ++tick) rig.form.Timer1Timer();
    EXPECT_EQ(rig.countLog("Timeout on data Tx/Rx"), 0);
    rig.form.Timer1Timer();
    EXPECT_EQ(rig.countLog("Timeout on data Tx/Rx. Kestrel will now quit. Check your network "
                           "connection."),
              1);
    EXPECT_TRUE(rig.form.run.dataTimedOut);
    EXPECT_TRUE(rig.form.run.sessionEnded);
    EXPECT_FALSE(rig.form.run.connected);
    EXPECT_TRUE(rig.form.ui.connectBtn.enabled());
}

TEST(Session, StopDuringARefreshCancelsIt) {
    test::ScriptedFtpServer server;
    stallListings(server);
    SessionRig rig;
    rig.addSite("127.0.0.1", server.port(), "u", "p", "/");
    rig.form.settings.options.timeOffset = true;
    rig.form.connectBtnClick();
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.form.run.listing; }, 10s));
    // Stop during the stalled LIST cancels the refresh at once: status, flags and a single log
    // line are checked without pumping the loop.
    rig.form.stopBtnClick();
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Remote Refresh Canceled");
    EXPECT_FALSE(rig.form.run.remoteListComplete);
    EXPECT_FALSE(rig.form.run.remoteLoading);
    EXPECT_EQ(rig.form.run.operation, form::opNone);
    EXPECT_EQ(rig.countLog("Remote Refresh Canceled"), 1);
    // Nothing of a stopped refresh may be cached.
    rig.form.ResetFTP1Click();
    rig.loop.runUntil([&] { return rig.form.run.sessionEnded; }, 5s);
    EXPECT_FALSE(
        std::filesystem::exists(rig.local.path() / (rig.form.sites.currentSiteId() + ".kdx")));
}

// Both trees keep the names of their own side, whatever the Filter settings' name conversion:
// it makes the names an upload gives the server, and local files keep their names on disk.
TEST(Session, NameConversionLeavesTheNamesOfBothTreesAlone) {
    // Upper-case names on both sides, with the file filter set to 2: the local node stays
    // INDEX.HTML and the remote node stays README.TXT.
    test::ScriptedFtpServer server;
    server.setListing("-rw-r--r--   1 web web   12 Jan 10 10:00 README.TXT\r\n");
    SessionRig rig;
    rig.addSite("127.0.0.1", server.port(), "u", "p", "/");
    rig.local.write("INDEX.HTML", "x");
    rig.form.settings.options.timeOffset = true;
    rig.form.settings.filter.file = 2;  // lower case
    ASSERT_TRUE(rig.form.scanLocalTree());
    ASSERT_NE(rig.form.localTree.first(), nullptr);
    EXPECT_EQ(rig.form.localTree.first()->text(), "INDEX.HTML");
    ASSERT_TRUE(rig.connectAndWait());
    ASSERT_NE(rig.form.remoteTree.first(), nullptr);
    EXPECT_EQ(rig.form.remoteTree.first()->text(), "README.TXT");
    rig.disconnectAndWait();
}
