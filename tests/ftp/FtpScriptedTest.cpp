// The FTP client against the scripted server: replies real servers do not give on demand.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FtpTestClient.h"
#include "support/FtpServers.h"
#include "support/ScriptedFtpServer.h"
#include "support/TempDir.h"

using namespace kestrel;
using namespace kestrel::test;
using namespace std::chrono_literals;
using Session = ScriptedFtpServer::Session;
using Events = std::vector<std::string>;

namespace {

using Scripted = ScriptedClient;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Log-in

TEST(FtpScripted, GreetingOtherThan2xxEndsTheSessionWithServerDown) {
    // A 120 greeting is not 2xx, so the client raises error 26 and sends nothing. It also ends up
    // neither connected nor busy.
    Scripted s;
    s.server.setGreeting("120 Service ready in 5 minutes\r\n");
    s.ftp.Connect();
    ASSERT_TRUE(s.waitQuit());
    ASSERT_FALSE(s.events.empty());
    EXPECT_EQ(s.events.front(), "error:26");
    EXPECT_TRUE(s.sent.empty());
    EXPECT_FALSE(s.ftp.Connected);
    EXPECT_FALSE(s.ftp.Busy);
}

TEST(FtpScripted, MultiLineReplyEndsOnlyAtItsCodeAndABlank) {
    Scripted s;
    // "230-" opens the reply. "2301" has the code's digits but no blank after them, and "230-more"
    // continues the reply, so only "230 done" ends it.
    s.server.reply("PASS", "230-Welcome\r\n2301 is not the end\r\n230-more\r\n230 done\r\n");
    ASSERT_TRUE(s.login());
    // Had "2301" or "230-more" ended the reply, SYST would have been answered by "230 done".
    EXPECT_EQ(s.ftp.ServerType(), ftpstUNIX);
    EXPECT_EQ(s.ftp.SystemType, "UNIX TYPE: L8");
    // Exactly USER, PASS and SYST were sent, so no reply line was taken as an answer to an extra
    // command.
    EXPECT_EQ(s.server.commands(), (Events{"USER tester", "PASS kestrel-pw", "SYST"}));
    EXPECT_EQ(s.events, (Events{"loggedIn", "ready", "LoggedIn", "done"}));
}

TEST(FtpScripted, ReplySplitAcrossReadsIsHandledOnceItsLineIsComplete) {
    Scripted s;
    // The reply arrives as "23", then the rest after 100 ms. The client must hold the partial line
    // until its CRLF arrives.
    s.server.on("PASS", [](Session& session, const std::string&) {
        session.send("23");
        session.pause(100ms);
        session.send("0 Logged in\r\n");
    });
    ASSERT_TRUE(s.login());
    // The joined 230 is handled once, so SYST goes out exactly once.
    EXPECT_EQ(s.countCommand("SYST"), 1);
    EXPECT_EQ(s.ftp.ServerType(), ftpstUNIX);  // SYST's own reply classified the server
    EXPECT_EQ(s.count("LoggedIn"), 1);
}

TEST(FtpScripted, RefusedPasswordReportsAccessDeniedQuitsAndEndsTheSession) {
    Scripted s;
    // A 530 to PASS gives error 27. The client then sends QUIT and ends with "quit", leaving
    // LastFtpError at feAccessDenied.
    s.server.reply("PASS", "530 Login incorrect\r\n");
    s.ftp.Connect();
    ASSERT_TRUE(s.waitQuit());
    EXPECT_EQ(s.events, (Events{"error:27", "disconnected:Disconnected", "ready", "done", "quit"}));
    EXPECT_EQ(s.server.commands().back(), "QUIT");
    EXPECT_EQ(s.ftp.LastFtpError(), feAccessDenied);
    EXPECT_FALSE(s.ftp.Connected);
    EXPECT_FALSE(s.ftp.Busy);
}

TEST(FtpScripted, AskedLogInValuesAndAccount) {
    Scripted s;
    // Empty credentials make the client ask through OnFtpNeedInfo. The 332 reply then makes it ask
    // for an account and send ACCT.
    s.ftp.UserName.clear();
    s.ftp.UserPassword.clear();
    s.server.reply("PASS", "332 Need account\r\n");
    s.server.reply("ACCT", "230 Account ok\r\n");
    std::vector<TFTPmarlinInfoNeeded> asked;
    s.ftp.OnFtpNeedInfo = [&](TFTPmarlinInfoNeeded need, std::string& value) {
        asked.push_back(need);
        // The value depends on which item is asked for, so the commands show which answer went
        // where.
        value = need == niUser ? "asked-user" : need == niPassword ? "asked-pw" : "acct-1";
    };
    ASSERT_TRUE(s.login());
    EXPECT_EQ(asked, (std::vector<TFTPmarlinInfoNeeded>{niUser, niPassword, niAccount}));
    EXPECT_EQ(s.server.commands(),
              (Events{"USER asked-user", "PASS asked-pw", "ACCT acct-1", "SYST"}));
    EXPECT_EQ(s.ftp.UserPassword, "asked-pw");  // filled in place
}

TEST(FtpScripted, SystRefusedGivesDefaultTypeAndLogInStillCompletes) {
    Scripted s;
    // A refused SYST leaves the server type at ftpstDefault and does not stop log-in.
    s.server.reply("SYST", "500 Unknown command\r\n");
    ASSERT_TRUE(s.login());
    EXPECT_EQ(s.ftp.ServerType(), ftpstDefault);
    EXPECT_EQ(s.count("LoggedIn"), 1);
}

TEST(FtpScripted, InitialDirectoryIsEnteredAfterLogInEvenWhenRefused) {
    Scripted s;
    s.ftp.InitialDirectory = "/www";
    // The CWD runs after SYST and is the last command. Its refusal raises "failed" before
    // loggedIn, yet log-in still completes.
    s.server.reply("CWD", "550 No such directory\r\n");
    ASSERT_TRUE(s.login());
    EXPECT_EQ(s.server.commands().back(), "CWD /www");
    EXPECT_EQ(s.events, (Events{"failed", "loggedIn", "ready", "LoggedIn", "done"}));
}

// ---------------------------------------------------------------------------------------------
// Simple commands and the checks

TEST(FtpScripted, RefusedCommandsCompleteWithSuccessFalseAndKeepTheSession) {
    // Each case pairs a refused verb with its completion event. Quote reports "quoteFailed" where
    // the others report "failed".
    struct Case {
        const char* verb;
        std::function<void(TFTPmarlin&)> call;
        const char* event;
        const char* failure;
    };
    const Case cases[] = {
        {"MKD", [](TFTPmarlin& f) { f.MakeDir("x"); }, "DirectoryCreated", "failed"},
        {"CWD", [](TFTPmarlin& f) { f.ChangeDir("x"); }, "DirectoryChanged", "failed"},
        {"RMD", [](TFTPmarlin& f) { f.RemoveDir("x"); }, "DirectoryDeleted", "failed"},
        {"DELE", [](TFTPmarlin& f) { f.DeleteFile("x"); }, "FileDeleted", "failed"},
        {"SITE", [](TFTPmarlin& f) { f.Quote("SITE CHMOD 644 x"); }, "CommandIssued",
         "quoteFailed"},
    };
    for (const auto& c : cases) {
        Scripted s;
        s.server.reply(c.verb, "550 Refused\r\n");
        const auto mark = s.loggedIn();
        c.call(s.ftp);
        ASSERT_TRUE(s.waitDone()) << c.verb;
        EXPECT_EQ(s.since(mark), (Events{c.failure, "ready", c.event, "done"})) << c.verb;
        EXPECT_FALSE(s.ftp.Success()) << c.verb;
        EXPECT_TRUE(s.ftp.Connected) << c.verb;
    }
}

TEST(FtpScripted, AbortDropsAnOperationHeldBehindAKeepAlive) {
    // Stop pressed while the first transfer step waits for the keep-alive's reply: that step
    // must not go out afterwards.
    Scripted s;
    // The NOOP reply is held for 200 ms, so DeleteFile is queued and AbortTransfer runs while it
    // waits.
    s.server.on("NOOP", [](Session& session, const std::string&) {
        session.pause(200ms);
        session.send("200 NOOP ok\r\n");
    });
    s.loggedIn();
    s.ftp.Noop();
    s.ftp.DeleteFile("old.txt");
    s.ftp.AbortTransfer();
    ASSERT_TRUE(s.waitDone());
    // settle() leaves time for a DELE that was wrongly released after the NOOP's reply to appear.
    s.settle();
    EXPECT_EQ(s.countCommand("DELE"), 0);
    EXPECT_EQ(s.count("FileDeleted"), 0);
    EXPECT_FALSE(s.ftp.Busy);
}

TEST(FtpScripted, PreliminaryReplyWaitsForTheFinalOneOfItsOwnCommand) {
    // A 1xx reply announces another; the command after it must not be answered by that one.
    struct Case {
        const char* verb;
        std::function<void(TFTPmarlin&)> call;
        const char* event;  // nullptr: the operation has no event of its own
    };
    const Case cases[] = {
        {"DELE", [](TFTPmarlin& f) { f.DeleteFile("x"); }, "FileDeleted"},
        {"SITE", [](TFTPmarlin& f) { f.Quote("SITE CHMOD 644 x"); }, "CommandIssued"},
        {"NOOP", [](TFTPmarlin& f) { f.Noop(); }, nullptr},
    };
    for (const auto& c : cases) {
        Scripted s;
        // The 150 and the final 250 are 100 ms apart, so the client must keep waiting after the
        // preliminary reply.
        s.server.on(c.verb, [](Session& session, const std::string&) {
            session.send("150 Working on it\r\n");
            session.pause(100ms);
            session.send("250 Done\r\n");
        });
        // MKD is refused, so a false outcome proves MKD was answered by its own 550 and not by the
        // earlier command's 250.
        s.server.reply("MKD", "550 Refused\r\n");
        std::vector<bool> mkdOutcome;
        s.ftp.OnDirectoryCreated = [&] { mkdOutcome.push_back(s.ftp.Success()); };
        const auto mark = s.loggedIn();
        c.call(s.ftp);
        // NOOP has no event, so MakeDir is issued right after it while the 250 is still pending.
        if (c.event) {
            ASSERT_TRUE(s.waitDone()) << c.verb;
            EXPECT_TRUE(s.ftp.Success()) << c.verb;  // the final 250, not the 150
            EXPECT_EQ(s.since(mark), (Events{"ready", c.event, "done"})) << c.verb;
        }
        s.ftp.MakeDir("next");  // after the NOOP: held until its final reply
        ASSERT_TRUE(s.loop.runUntil([&] { return !mkdOutcome.empty(); }, 10s)) << c.verb;
        s.settle();
        EXPECT_EQ(mkdOutcome, std::vector<bool>{false}) << c.verb;  // MKD's own 550
        EXPECT_EQ(s.countCommand("MKD"), 1) << c.verb;
    }
}

TEST(FtpScripted, CommandCutOffByTheServersCloseCompletesAsFailed) {
    struct Case {
        const char* verb;
        std::function<void(TFTPmarlin&)> call;
    };
    const Case cases[] = {
        {"DELE", [](TFTPmarlin& f) { f.DeleteFile("x"); }},
        {"MKD", [](TFTPmarlin& f) { f.MakeDir("x"); }},
        {"RMD", [](TFTPmarlin& f) { f.RemoveDir("x"); }},
        {"SITE", [](TFTPmarlin& f) { f.Quote("SITE CHMOD 644 x"); }},
    };
    for (const auto& c : cases) {
        Scripted s;
        // The server closes the control connection instead of replying.
        s.server.on(c.verb, [](Session& session, const std::string&) { session.closeControl(); });
        std::vector<bool> outcomes;
        // Every completion event records Success, so exactly one false entry shows that one event
        // fired and reported failure.
        for (auto* event : {&s.ftp.OnFileDeleted, &s.ftp.OnDirectoryCreated,
                            &s.ftp.OnDirectoryDeleted, &s.ftp.OnCommandIssued})
            *event = [&] { outcomes.push_back(s.ftp.Success()); };
        s.loggedIn();
        c.call(s.ftp);
        ASSERT_TRUE(s.waitQuit()) << c.verb;
        EXPECT_EQ(outcomes, std::vector<bool>{false}) << c.verb;
    }
}

TEST(FtpScripted, RemoveDirUsesTheGivenVerb) {
    Scripted s;
    s.server.reply("RMDIR", "250 Gone\r\n");
    s.loggedIn();
    // The second argument replaces the default verb in the command line.
    s.ftp.RemoveDir("old", "RMDIR");
    ASSERT_TRUE(s.waitDone());
    EXPECT_EQ(s.server.commands().back(), "RMDIR old");
    EXPECT_TRUE(s.ftp.Success());
}

TEST(FtpScripted, CallsWhileBusyOrDisconnectedSendNothingAndLeaveTheRunningOperation) {
    Scripted s;
    // Quit on a client that never connected raises only "disconnected:" with empty text.
    s.ftp.Quit();
    EXPECT_EQ(s.events, (Events{"disconnected:"}));
    s.server.on("CWD", [](Session& session, const std::string&) {
        session.pause(200ms);
        session.send("550 No such directory\r\n");
    });
    const auto mark = s.loggedIn();
    s.ftp.ChangeDir("missing");
    // MakeDir is called while the delayed CWD is running. It raises "busy" and sends no MKD.
    s.ftp.MakeDir("never");
    ASSERT_TRUE(s.waitDone());
    s.settle();
    // The refused call neither takes over the running operation's event nor its outcome.
    EXPECT_EQ(s.since(mark), (Events{"busy", "failed", "ready", "DirectoryChanged", "done"}));
    EXPECT_FALSE(s.ftp.Success());
    EXPECT_EQ(s.countCommand("MKD"), 0);
}

TEST(FtpScripted, OperationStartedDuringAKeepAliveGoesOutAfterItsReply) {
    // The keep-alive NOOP has no event of its own to wait for: an operation started while its
    // reply is outstanding must be sent and answered by its own reply, never by the NOOP's.
    struct Case {
        const char* verb;
        const char* reply;  // nullptr: the default handler
        std::function<void(Scripted&)> call;
        const char* event;
        bool success;
    };
    const Case cases[] = {
        {"DELE", "550 Permission denied\r\n", [](Scripted& s) { s.ftp.DeleteFile("old.txt"); },
         "FileDeleted", false},
        {"MKD", nullptr, [](Scripted& s) { s.ftp.MakeDir("new"); }, "DirectoryCreated", true},
        {"STOR", nullptr,
         [](Scripted& s) {
             s.ftp.LocalFile = s.local.write("up.txt", "new file").string();
             s.ftp.RemoteFile = "up.txt";
             s.ftp.StoreFilePasv();
             // Changing both names after the call must not affect the queued store. The assertions
             // expect "STOR up.txt" and the original content.
             s.ftp.LocalFile = s.ftp.RemoteFile = "changed after the call";
         },
         "FileStored", true},
    };
    for (const auto& c : cases) {
        Scripted s;
        s.server.on("NOOP", [](Session& session, const std::string&) {
            session.pause(200ms);
            session.send("200 NOOP ok\r\n");
        });
        if (c.reply) s.server.reply(c.verb, c.reply);
        const auto mark = s.loggedIn();
        s.ftp.Noop();
        c.call(s);
        const std::string event = c.event;
        ASSERT_TRUE(s.loop.runUntil([&] { return s.count(event) > 0; }, 10s)) << c.verb;
        s.settle();
        EXPECT_EQ(s.countCommand(c.verb), 1) << c.verb;
        EXPECT_EQ(s.count(c.event), 1) << c.verb;
        EXPECT_EQ(s.ftp.Success(), c.success) << c.verb;
        // The queued operation was held, not refused as busy.
        EXPECT_EQ(s.count("busy"), 0) << c.verb;
        const auto after = s.since(mark);
        ASSERT_GE(after.size(), 2u);
        // The first two events after log-in are the NOOP's own ready/done, so the operation
        // completed only after them.
        EXPECT_EQ((Events{after[0], after[1]}), (Events{"ready", "done"})) << c.verb;
        // USER, PASS and SYST occupy indices 0 to 2, so NOOP at index 3 went out before the queued
        // command.
        EXPECT_EQ(s.server.commands()[3], "NOOP") << c.verb;
        if (std::string(c.verb) == "STOR") {
            EXPECT_TRUE(s.sawCommand("STOR up.txt"));
            EXPECT_EQ(s.server.uploaded(), "new file");
        }
    }
}

TEST(FtpScripted, CommandTextsWithLineBreaksAreNeverSent) {
    struct Case {
        const char* name;
        std::function<void(TFTPmarlin&)> call;
        const char* event;
    };
    // Each text embeds a CR and/or LF followed by a DELE. The call must fail with "failed" and
    // send nothing.
    const Case cases[] = {
        {"ChangeDir", [](TFTPmarlin& f) { f.ChangeDir("x\r\nDELE victim"); }, "DirectoryChanged"},
        {"DeleteFile", [](TFTPmarlin& f) { f.DeleteFile("x\nDELE victim"); }, "FileDeleted"},
        {"Quote", [](TFTPmarlin& f) { f.Quote("NOOP\rDELE victim"); }, "CommandIssued"},
        {"Retrieve",
         [](TFTPmarlin& f) {
             f.RemoteFile = "a\nDELE victim";
             f.RetrieveFile();
         },
         "FileReceived"},
        {"Store",
         [](TFTPmarlin& f) {
             f.RemoteFile = "a\nDELE victim";
             f.StoreFilePasv();
         },
         "FileStored"},
    };
    for (const auto& c : cases) {
        Scripted s;
        s.ftp.LocalFile = s.local.write("up.txt", "data").string();
        const auto mark = s.loggedIn();
        c.call(s.ftp);
        ASSERT_TRUE(s.waitDone()) << c.name;
        EXPECT_EQ(s.since(mark), (Events{"failed", "ready", c.event, "done"})) << c.name;
        EXPECT_FALSE(s.ftp.Success()) << c.name;
        // A following NOOP, sent and answered as the last command, shows the control connection
        // was not left in a broken state.
        s.ftp.Noop();
        ASSERT_TRUE(s.waitDone()) << c.name;
        EXPECT_EQ(s.countCommand("DELE"), 0) << c.name;
        EXPECT_EQ(s.server.commands().back(), "NOOP") << c.name;  // the session is still fine
    }
}

TEST(FtpScripted, RetrieveWithoutRemoteNameReportsFileNotFound) {
    Scripted s;
    const auto mark = s.loggedIn();
    s.ftp.RemoteFile.clear();
    s.ftp.LocalFile = (s.local.path() / "x").string();
    // An empty RemoteFile gives error 24 before any command, then the normal FileReceived
    // completion.
    s.ftp.RetrieveFile();
    ASSERT_TRUE(s.waitDone());
    EXPECT_EQ(s.since(mark), (Events{"error:24", "ready", "FileReceived", "done"}));
    EXPECT_FALSE(s.ftp.Success());
}

TEST(FtpScripted, RefusedConnectAndUnknownHostEndTheSessionAtOnce) {
    struct Case {
        std::string host;
        std::uint16_t port;
        const char* error;
    };
    // freeLoopbackPort gives a port where the connection is refused (error 12). The reserved
    // .invalid name never resolves (error 16).
    const Case cases[] = {
        {"127.0.0.1", freeLoopbackPort(), "error:12"},
        {"no-such-host.invalid", 21, "error:16"},
    };
    for (const auto& c : cases) {
        // A plain FtpTestClient is used because no scripted server is involved.
        FtpTestClient client;
        client.target(c.host, c.port);
        client.ftp.Connect();
        ASSERT_TRUE(client.waitQuit()) << c.host;
        ASSERT_FALSE(client.events.empty());
        EXPECT_EQ(client.events.front(), c.error) << c.host;
        EXPECT_FALSE(client.ftp.Connected);
        EXPECT_FALSE(client.ftp.Busy);
        EXPECT_EQ(client.count("LoggedIn"), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Replies without end

TEST(FtpScripted, EndlessRepliesEndTheSessionWithAProtocolErrorInsteadOfGrowing) {
    // The server streams up to 4 MiB; the client must give up long before.
    const std::size_t streamed = 4 * 1024 * 1024;
    // The two PASS cases never finish the log-in reply. The LIST case sends one endless listing
    // line over the data connection.
    struct Case {
        const char* name;
        const char* verb;
        std::function<void(Session&)> stream;
    };
    const Case cases[] = {
        {"reply line without a line feed", "PASS",
         [&](Session& s) {
             s.send("230 ");
             // 4 MiB is sent in 4096-byte chunks, 1024 sends in all, after "230 " and with no line
             // feed.
             for (std::size_t n = 0; n < streamed; n += 4096) s.send(std::string(4096, 'x'));
         }},
        {"multi-line reply without its last line", "PASS",
         [&](Session& s) {
             s.send("230-Welcome\r\n");
             for (std::size_t n = 0; n < streamed; n += 4096) {
                 std::string lines;
                 while (lines.size() < 4096) lines += " more of the banner\r\n";
                 s.send(lines);
             }
         }},
        {"listing line without a line feed", "LIST",
         [&](Session& s) {
             s.openData();
             s.send("150 Here comes the listing\r\n");
             for (std::size_t n = 0; n < streamed; n += 4096) s.sendData(std::string(4096, 'y'));
             s.closeData();
             s.send("226 Done\r\n");
         }},
    };
    for (const auto& c : cases) {
        Scripted s;
        // c is captured by reference and stays alive in cases for the whole loop body.
        s.server.on(c.verb, [&c](Session& session, const std::string&) { c.stream(session); });
        s.ftp.Connect();
        // The listing case must finish logging in before ListDirPasv can start.
        if (std::string(c.verb) == "LIST") {
            ASSERT_TRUE(s.waitDone()) << c.name;
            s.ftp.ListDirPasv();
        }
        ASSERT_TRUE(s.waitQuit()) << c.name;
        EXPECT_EQ(s.count("error:13"), 1) << c.name;
        EXPECT_EQ(s.count("ListingDone"), 0) << c.name;
        EXPECT_FALSE(s.ftp.Connected) << c.name;
        // The reply text and the listing bytes together must stay under streamed/4, which is 1
        // MiB, so the client stopped well before the stream ended.
        std::size_t read = 0;
        for (const auto& text : s.infoTexts(fiReplyText)) read += text.size();
        EXPECT_LT(read + s.ftp.BytesTransferred, streamed / 4) << c.name;
    }
}
