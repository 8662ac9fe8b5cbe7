// Every wait of the FTP client ends when its owner's idle time-out runs out: a server that goes
// silent at any point of a session must not hold it for ever.
//
// The owner's side of the contract, as the main form's one-second timer keeps it: while the
// client is Busy, every tick adds one to DataRxTxTimeout, and past the limit the owner ends the
// session. The client's side: it stays Busy through every wait, and only real traffic sets the
// count back to 0. Here the tick is a fast loop timer, so no test waits for seconds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FtpTestClient.h"
#include "support/ScriptedFtpServer.h"

using namespace kestrel;
using namespace kestrel::test;
using namespace std::chrono_literals;
using Session = ScriptedFtpServer::Session;

namespace {

constexpr int kTickMs = 20;
constexpr int kIdleLimit = 5;  // ticks

struct IdleWatch {
    FtpTestClient& client;
    bool timedOut = false;
    EventLoop::TimerId timer;

    explicit IdleWatch(FtpTestClient& c) : client(c) {
        timer = client.loop.startTimer(kTickMs, [this] { tick(); });
    }
    ~IdleWatch() { client.loop.stopTimer(timer); }
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;

    void tick() {
        if (!client.ftp.Busy || timedOut) return;
        if (++client.ftp.DataRxTxTimeout > kIdleLimit) {
            timedOut = true;
            client.ftp.AbortSession(feNone);
        }
    }
};

void stall(Session& s, const std::string&) {
    s.stall();
}

struct Stall {
    const char* name;
    bool passive;
    std::function<void(ScriptedFtpServer&)> script;
    std::function<void(ScriptedClient&)> start;  // after the fixture is ready
};

void connectOnly(ScriptedClient& c) {
    c.ftp.Connect();
}

}  // namespace

TEST(FtpStall, EverySilentWaitEndsByTheIdleTimeOut) {
    const std::string big(24 * 1024 * 1024, 'u');  // more than the socket buffers take
    auto listAfterLogIn = [](bool passive) {
        return [passive](ScriptedClient& c) {
            c.loggedIn();
            passive ? c.ftp.ListDirPasv() : c.ftp.ListDir();
        };
    };
    auto retrieveAfterLogIn = [](bool passive) {
        return [passive](ScriptedClient& c) {
            c.loggedIn();
            c.ftp.RemoteFile = "page.bin";
            c.ftp.LocalFile = (c.local.path() / "page.bin").string();
            passive ? c.ftp.RetrieveFilePasv() : c.ftp.RetrieveFile();
        };
    };
    auto storeAfterLogIn = [&big](bool passive) {
        return [passive, &big](ScriptedClient& c) {
            c.ftp.LocalFile = c.local.write("big.bin", big).string();
            c.ftp.RemoteFile = "big.bin";
            c.loggedIn();
            passive ? c.ftp.StoreFilePasv() : c.ftp.StoreFile();
        };
    };
    std::vector<Stall> cases = {
        {"no greeting", false, [](ScriptedFtpServer& s) { s.setGreeting(""); }, connectOnly},
        {"silent after USER", false, [](ScriptedFtpServer& s) { s.on("USER", stall); },
         connectOnly},
        {"silent after PASS", false, [](ScriptedFtpServer& s) { s.on("PASS", stall); },
         connectOnly},
        {"silent after CWD", false, [](ScriptedFtpServer& s) { s.on("CWD", stall); },
         [](ScriptedClient& c) {
             c.loggedIn();
             c.ftp.ChangeDir("www");
         }},
    };
    for (const bool passive : {false, true}) {
        cases.push_back({"silent after LIST", passive,
                         [](ScriptedFtpServer& s) { s.on("LIST", stall); },
                         listAfterLogIn(passive)});
        cases.push_back({"150 but the data connection never comes", passive,
                         [](ScriptedFtpServer& s) {
                             s.on("LIST", [](Session& session, const std::string&) {
                                 session.send("150 Here it comes\r\n");
                                 session.stall();
                             });
                         },
                         listAfterLogIn(passive)});
        cases.push_back({"stall mid-RETR", passive,
                         [](ScriptedFtpServer& s) {
                             s.on("RETR", [](Session& session, const std::string&) {
                                 session.openData();
                                 session.send("150 Opening (1000000 bytes)\r\n");
                                 session.sendData(std::string(64 * 1024, 'r'));
                                 session.stall();
                             });
                         },
                         retrieveAfterLogIn(passive)});
        cases.push_back({"stall mid-STOR", passive,
                         [](ScriptedFtpServer& s) {
                             s.on("STOR", [](Session& session, const std::string&) {
                                 session.openData();
                                 session.send("150 Ok to send data\r\n");
                                 session.stall();  // never reads the data connection
                             });
                         },
                         storeAfterLogIn(passive)});
    }
    for (const auto& c : cases) {
        const std::string label = std::string(c.name) + (c.passive ? " (passive)" : " (active)");
        ScriptedClient client;
        c.script(client.server);
        IdleWatch watch(client);
        c.start(client);
        ASSERT_TRUE(client.waitQuit(10s)) << label;
        EXPECT_TRUE(watch.timedOut) << label;
        EXPECT_FALSE(client.ftp.Connected) << label;
        EXPECT_FALSE(client.ftp.Busy) << label;
        for (const char* done : {"ListingDone", "FileReceived", "FileStored", "DirectoryChanged"})
            EXPECT_EQ(client.count(done), 0) << label << ": " << done;
    }
}

TEST(FtpStall, SlowButMovingTransfersDoNotTimeOut) {
    // Data every two ticks for far longer than the limit: traffic keeps the count low.
    for (const bool passive : {false, true}) {
        ScriptedClient client;
        client.server.on("RETR", [](Session& session, const std::string&) {
            session.openData();
            session.send("150 Opening (40 bytes)\r\n");
            for (int i = 0; i < 20; ++i) {
                session.pause(std::chrono::milliseconds(2 * kTickMs));
                session.sendData("ok");
            }
            session.closeData();
            session.send("226 Done\r\n");
        });
        IdleWatch watch(client);
        client.loggedIn();
        client.ftp.RemoteFile = "slow.bin";
        client.ftp.LocalFile = (client.local.path() / "slow.bin").string();
        passive ? client.ftp.RetrieveFilePasv() : client.ftp.RetrieveFile();
        ASSERT_TRUE(client.waitDone(10s));
        EXPECT_FALSE(watch.timedOut);
        EXPECT_TRUE(client.ftp.Success());
    }
}
