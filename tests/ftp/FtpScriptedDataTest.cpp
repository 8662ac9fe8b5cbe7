// Listings, transfers and the probe against the scripted server, in active and passive mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "FtpTestClient.h"
#include "support/ScriptedFtpServer.h"
#include "support/TempDir.h"

using namespace kestrel;
using namespace kestrel::test;
using namespace std::chrono_literals;
using Session = ScriptedFtpServer::Session;
using Events = std::vector<std::string>;

namespace {

using Scripted = ScriptedClient;

// Each test loops over kModes so one body runs once with the active data connection and once with
// the passive one; `name` only labels the assertion messages.
struct Mode {
    bool passive;
    const char* name;
};
// A fresh Scripted is built inside every loop iteration, so the two modes share no server, client
// or event log.
const Mode kModes[] = {{false, "active"}, {true, "passive"}};

// A ternary used as a statement picks the passive or active entry point. Tables can then carry a
// plain bool instead of a member pointer.
void listDir(TFTPmarlin& ftp, bool passive) {
    passive ? ftp.ListDirPasv() : ftp.ListDir();
}
void retrieve(TFTPmarlin& ftp, bool passive) {
    passive ? ftp.RetrieveFilePasv() : ftp.RetrieveFile();
}
void store(TFTPmarlin& ftp, bool passive) {
    passive ? ftp.StoreFilePasv() : ftp.StoreFile();
}

}  // namespace

// Checks both orders of the final 226 and the data close. Each order is tried in each mode, and
// every run expects exactly one ListingDone.
TEST(FtpScriptedData, FinalReplyBeforeOrAfterTheDataCloseCompletesOnce) {
    for (const auto& mode : kModes) {
        for (const bool replyFirst : {true, false}) {
            Scripted s;
            // 150 comes first either way. With replyFirst the 226 precedes the data and the close.
            // Otherwise it follows the close after a 100 ms pause, so the reply and the close
            // cannot arrive in one read.
            s.server.on("LIST", [replyFirst](Session& session, const std::string&) {
                session.openData();
                session.send("150 Here\r\n");
                if (replyFirst) session.send("226 Done\r\n");
                session.pause(100ms);
                session.sendData("one\r\ntwo\r\n");
                session.closeData();
                if (!replyFirst) {
                    session.pause(100ms);
                    session.send("226 Done\r\n");
                }
            });
            // loggedIn() returns a mark in the event log. since(mark) then yields only what
            // happened after log-in, so log-in events never enter the comparison.
            const auto mark = s.loggedIn();
            listDir(s.ftp, mode.passive);
            ASSERT_TRUE(s.waitDone()) << mode.name;
            // flush() runs before since(mark) is read, so the expected list also holds the events
            // that follow the listing's own ready/ListingDone/done.
            s.flush();
            const std::string label = std::string(mode.name) + (replyFirst ? " first" : " last");
            EXPECT_EQ(s.since(mark), (Events{"ready", "ListingDone", "done", "ready", "done"}))
                << label;
            EXPECT_TRUE(s.ftp.Success()) << label;
            EXPECT_EQ(s.ftp.ListingLines, (Events{"one", "two"})) << label;
            // Only the active listing takes the directory from its PWD reply.
            EXPECT_EQ(s.ftp.InitialDirectory, mode.passive ? "" : "/") << label;
        }
    }
}

TEST(FtpScriptedData, ListingKeepsItsLastLineAndEveryByteButTheLineEnd) {
    for (const auto& mode : kModes) {
        Scripted s;
        // The explicit length keeps the embedded NUL, which the literal-only constructor would
        // stop at. Counted: "a\r\n" 3, "b\0c\r\n" 5, "\r\n" 2, "d\re\r\n" 5, "last" 4, which makes
        // 19.
        s.server.setListing(std::string("a\r\nb\0c\r\n\r\nd\re\r\nlast", 19));
        s.loggedIn();
        listDir(s.ftp, mode.passive);
        ASSERT_TRUE(s.waitDone()) << mode.name;
        // Only CRLF splits lines. The lone CR stays inside "d\re", the empty line stays as "", the
        // NUL stays in "b\0c", and the unterminated "last" is still delivered.
        EXPECT_EQ(s.ftp.ListingLines, (Events{"a", std::string("b\0c", 3), "", "d\re", "last"}))
            << mode.name;
        // Every line is also raised as a fiListingLine info in the same order, and "Listing ready"
        // is raised once.
        EXPECT_EQ(s.infoTexts(fiListingLine), s.ftp.ListingLines) << mode.name;
        EXPECT_EQ(s.infoTexts(fiListingReady), (Events{"Listing ready"}));
        // The count covers all 19 received bytes, including the CRLFs that were stripped from the
        // lines.
        EXPECT_EQ(s.ftp.BytesTransferred, 19);
    }
}

// A 550 to LIST yields "failed" and still raises ListingDone, and the control connection stays up.
TEST(FtpScriptedData, RefusedListEndsTheListingButKeepsTheSession) {
    for (const auto& mode : kModes) {
        Scripted s;
        s.server.reply("LIST", "550 No files found\r\n");
        const auto mark = s.loggedIn();
        listDir(s.ftp, mode.passive);
        ASSERT_TRUE(s.waitDone()) << mode.name;
        EXPECT_EQ(s.since(mark), (Events{"failed", "ready", "ListingDone", "done"})) << mode.name;
        EXPECT_FALSE(s.ftp.Success());
        EXPECT_TRUE(s.ftp.ListingLines.empty());
        // flush() lets any late close from either side arrive before Connected is checked.
        s.flush();
        EXPECT_TRUE(s.ftp.Connected) << mode.name;
    }
}

// Each case makes the data setup or LIST reply unusable. That ends the whole session with error 13
// instead of completing the listing.
TEST(FtpScriptedData, ProtocolErrorsEndTheSession) {
    struct Case {
        const char* verb;
        const char* reply;
        bool passive;
    };
    // Cases: a refused TYPE, PORT or PASV; a 227 whose port field is not a number; a 227 without
    // any address; and a 331, which is not a valid answer to LIST.
    const Case cases[] = {
        {"TYPE", "500 Unknown type\r\n", false},
        {"PORT", "500 Not allowed\r\n", false},
        {"PASV", "500 Not allowed\r\n", true},
        {"PASV", "227 Entering Passive Mode (127,0,0,1,x,1)\r\n", true},
        {"PASV", "227 Entering Passive Mode\r\n", true},
        {"LIST", "331 What?\r\n", false},
    };
    for (const auto& c : cases) {
        Scripted s;
        s.server.reply(c.verb, c.reply);
        const auto mark = s.loggedIn();
        listDir(s.ftp, c.passive);
        // waitQuit rather than waitDone, because the session is expected to close.
        ASSERT_TRUE(s.waitQuit()) << c.reply;
        const auto after = s.since(mark);
        // Guards the front() call below, which would be undefined on an empty vector.
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.front(), "error:13") << c.reply;
        EXPECT_EQ(s.count("ListingDone"), 0) << c.reply;
        EXPECT_FALSE(s.ftp.Connected);
    }
}

// The 227 has blanks after "(", after each comma and before ")", and must still be parsed.
TEST(FtpScriptedData, PassiveReplyWithBlanksConnects) {
    Scripted s;
    s.server.on("PASV", [](Session& session, const std::string&) {
        const std::uint16_t port = session.listenPassive();
        // The port is split into its high and low bytes. For example, 50000 gives 195 and 80,
        // since 195*256 + 80 = 50000.
        session.send("227 Entering Passive Mode ( 127, 0, 0, 1, " + std::to_string(port / 256) +
                     " , " + std::to_string(port % 256) + " )\r\n");
    });
    s.server.setListing("entry\r\n");
    s.loggedIn();
    s.ftp.ListDirPasv();
    ASSERT_TRUE(s.waitDone());
    EXPECT_TRUE(s.ftp.Success());
    EXPECT_EQ(s.ftp.ListingLines, (Events{"entry"}));
}

TEST(FtpScriptedData, PassiveDataConnectionGoesToTheControlPeerNotTheAnnouncedAddress) {
    // The server listens on 127.0.0.1 only; 127.0.0.2 would refuse the connection.
    Scripted s;
    s.server.on("PASV", [](Session& session, const std::string&) {
        const std::uint16_t port = session.listenPassive();
        session.send("227 Entering Passive Mode (127,0,0,2," + std::to_string(port / 256) + "," +
                     std::to_string(port % 256) + ")\r\n");
    });
    s.server.setListing("entry\r\n");
    s.loggedIn();
    s.ftp.ListDirPasv();
    ASSERT_TRUE(s.waitDone());
    EXPECT_TRUE(s.ftp.Success());
    EXPECT_EQ(s.ftp.ListingLines, (Events{"entry"}));
    // No error 28 is raised for the swapped address, and the swap is recorded as a trace line.
    EXPECT_EQ(s.count("error:28"), 0);
    const auto traces = s.infoTexts(fiTrace);
    EXPECT_NE(std::find(traces.begin(), traces.end(),
                        "-> PASV address 127.0.0.2 replaced by 127.0.0.1"),
              traces.end());
}

// "hello\r\nworld" is 5 + 2 + 5 = 12 bytes. The default reply's "(12 bytes)" yields one fiFileSize
// info. The custom opening has no size, so it yields none.
TEST(FtpScriptedData, RetrieveAnnouncesSizeAndWritesTheFile) {
    struct Case {
        const char* opening;  // nullptr: the default reply with "(N bytes)"
        std::vector<std::string> sizes;
    };
    const Case cases[] = {
        {nullptr, {"12"}},
        {"150 Opening BINARY mode data connection\r\n", {}},
    };
    for (const auto& mode : kModes) {
        for (const auto& c : cases) {
            Scripted s;
            s.server.setFile("hello\r\nworld");
            // Only the second case replaces the RETR handler; the first keeps the server's default
            // reply.
            if (c.opening) {
                const std::string opening = c.opening;
                s.server.on("RETR", [opening](Session& session, const std::string&) {
                    session.openData();
                    session.send(opening);
                    session.sendData("hello\r\nworld");
                    session.closeData();
                    session.send("226 Done\r\n");
                });
            }
            const auto mark = s.loggedIn();
            s.ftp.RemoteFile = "file.txt";
            s.ftp.LocalFile = (s.local.path() / "got.txt").string();
            retrieve(s.ftp, mode.passive);
            ASSERT_TRUE(s.waitDone()) << mode.name;
            EXPECT_EQ(s.since(mark), (Events{"ready", "FileReceived", "done"})) << mode.name;
            EXPECT_TRUE(s.ftp.Success());
            EXPECT_EQ(s.infoTexts(fiFileSize), c.sizes) << mode.name;
            EXPECT_TRUE(s.sawCommand("TYPE I"));
            EXPECT_TRUE(s.sawCommand("RETR file.txt"));
            // Closes the client's handle on the local file before the file is read back.
            s.ftp.CloseLocalFile();
            EXPECT_EQ(s.local.read("got.txt"), "hello\r\nworld") << mode.name;
            EXPECT_EQ(s.ftp.BytesTransferred, 12);
        }
    }
}

// A 550 to RETR completes with FileReceived and Success false. AsciiTransfer makes the client send
// TYPE A.
TEST(FtpScriptedData, RefusedRetrieveCompletesWithSuccessFalse) {
    for (const auto& mode : kModes) {
        Scripted s;
        s.server.reply("RETR", "550 No such file\r\n");
        const auto mark = s.loggedIn();
        s.ftp.RemoteFile = "missing.txt";
        s.ftp.LocalFile = (s.local.path() / "got.txt").string();
        s.ftp.TransferMode = AsciiTransfer;
        retrieve(s.ftp, mode.passive);
        ASSERT_TRUE(s.waitDone()) << mode.name;
        EXPECT_EQ(s.since(mark), (Events{"failed", "ready", "FileReceived", "done"})) << mode.name;
        EXPECT_FALSE(s.ftp.Success());
        EXPECT_TRUE(s.sawCommand("TYPE A"));
        s.flush();
        EXPECT_TRUE(s.ftp.Connected);
    }
}

// The parent directory does not exist, so opening the local file fails. Error 21 is raised before
// RETR is ever sent, and FileReceived still completes the operation.
TEST(FtpScriptedData, RetrieveIntoAnUncreatableFileReportsFileOpen) {
    Scripted s;
    const auto mark = s.loggedIn();
    s.ftp.RemoteFile = "file.txt";
    s.ftp.LocalFile = (s.local.path() / "no-such-dir" / "got.txt").string();
    s.ftp.RetrieveFile();
    ASSERT_TRUE(s.waitDone());
    EXPECT_EQ(s.since(mark), (Events{"error:21", "ready", "FileReceived", "done"}));
    EXPECT_FALSE(s.sawCommand("RETR file.txt"));
}

// 2*kBlockSize+1 bytes force two full blocks and a 1-byte tail. Each byte is (i*7+3) truncated to
// char, so every block differs in content.
TEST(FtpScriptedData, UploadGoesInBlocksWithProgress) {
    const std::size_t block = TFTPmarlin::kBlockSize;
    std::string content(2 * block + 1, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
    for (const auto& mode : kModes) {
        Scripted s;
        s.ftp.LocalFile = s.local.write("big.bin", content).string();
        s.ftp.RemoteFile = "big.bin";
        const auto mark = s.loggedIn();
        store(s.ftp, mode.passive);
        ASSERT_TRUE(s.waitDone()) << mode.name;
        EXPECT_EQ(s.since(mark), (Events{"ready", "FileStored", "done"})) << mode.name;
        EXPECT_TRUE(s.ftp.Success());
        EXPECT_EQ(s.server.uploaded(), content) << mode.name;
        EXPECT_EQ(s.ftp.BytesTransferred, static_cast<std::int64_t>(content.size()));
        // fiFileSize reports the local file's size once, before the blocks go out.
        EXPECT_EQ(s.infoTexts(fiFileSize), (Events{std::to_string(content.size())}));
        std::vector<std::string> reads;
        for (const auto& t : s.infoTexts(fiTrace))
            if (t.rfind("-> Disk Read", 0) == 0) reads.push_back(t);
        const std::string b = std::to_string(block);
        // One Disk Read trace per block, with running totals block, 2*block and 2*block+1. The
        // last trace's "1  -" has two spaces and is matched literally.
        EXPECT_EQ(reads,
                  (Events{"-> Disk Read: " + b + " - Total Read: " + b,
                          "-> Disk Read: " + b + " - Total Read: " + std::to_string(2 * block),
                          "-> Disk Read: 1  - Total Read: " + std::to_string(2 * block + 1)}))
            << mode.name;
        // One progress info per block read, so three.
        EXPECT_EQ(s.infoTexts(fiProgress).size(), 3u);
    }
}

// An empty file still sends STOR, uploads nothing, and raises no progress info because no block is
// read.
TEST(FtpScriptedData, EmptyFileUploadsNoBlock) {
    for (const auto& mode : kModes) {
        Scripted s;
        s.ftp.LocalFile = s.local.write("empty.txt", "").string();
        s.ftp.RemoteFile = "empty.txt";
        s.loggedIn();
        store(s.ftp, mode.passive);
        ASSERT_TRUE(s.waitDone()) << mode.name;
        EXPECT_TRUE(s.ftp.Success());
        EXPECT_TRUE(s.sawCommand("STOR empty.txt"));
        EXPECT_EQ(s.server.uploaded(), "");
        EXPECT_TRUE(s.infoTexts(fiProgress).empty());
    }
}

TEST(FtpScriptedData, StoreFailuresBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        std::string remote;
        std::string local;  // relative to the temp dir; "" for none
        const char* error;
    };
    const Case cases[] = {
        {"no remote name", "", "up.txt", "error:24"},
        {"no local name", "up.txt", "", "error:21"},
        {"missing local file", "up.txt", "missing.txt", "error:29"},
    };
    for (const auto& c : cases) {
        Scripted s;
        // up.txt exists in every case, so only the third case's path points at a missing file.
        s.local.write("up.txt", "x");
        s.ftp.RemoteFile = c.remote;
        // An empty local name stays empty instead of becoming the temp directory's path.
        s.ftp.LocalFile = c.local.empty() ? "" : (s.local.path() / c.local).string();
        const auto mark = s.loggedIn();
        s.ftp.StoreFile();
        ASSERT_TRUE(s.waitDone()) << c.name;
        EXPECT_EQ(s.since(mark), (Events{c.error, "ready", "FileStored", "done"})) << c.name;
        EXPECT_FALSE(s.ftp.Success());
        EXPECT_FALSE(s.sawCommand("TYPE I")) << c.name;
    }
}

// A 553 to STOR completes with FileStored and Success false, and the session stays connected.
TEST(FtpScriptedData, RefusedStoreCompletesWithSuccessFalse) {
    for (const auto& mode : kModes) {
        Scripted s;
        s.server.reply("STOR", "553 Not allowed\r\n");
        s.ftp.LocalFile = s.local.write("up.txt", "data").string();
        s.ftp.RemoteFile = "up.txt";
        const auto mark = s.loggedIn();
        store(s.ftp, mode.passive);
        ASSERT_TRUE(s.waitDone()) << mode.name;
        EXPECT_EQ(s.since(mark), (Events{"failed", "ready", "FileStored", "done"})) << mode.name;
        EXPECT_FALSE(s.ftp.Success()) << mode.name;
        s.flush();
        EXPECT_TRUE(s.ftp.Connected);
    }
}

// The probe uploads a fixed 30-byte text. checkFileSent records (time, error) once per probe.
TEST(FtpScriptedData, ProbeUploadsThirtyBytesAndReportsTheTime) {
    for (const auto& mode : kModes) {
        Scripted s;
        s.ftp.TransferMode = AsciiTransfer;  // the probe always goes binary
        const auto mark = s.loggedIn();
        const TDateTime before = nowDateTime();
        // The directory and "kestrel.chk" are joined with a "/" without normalising, so "/www/"
        // yields "/www//kestrel.chk".
        mode.passive ? s.ftp.SendCheckFilePasv("/www/") : s.ftp.SendCheckFile("/www/");
        ASSERT_TRUE(s.waitDone()) << mode.name;
        EXPECT_EQ(s.since(mark), (Events{"ready", "CheckFileSent", "done"})) << mode.name;
        EXPECT_TRUE(s.sawCommand("TYPE I"));
        EXPECT_TRUE(s.sawCommand("STOR /www//kestrel.chk")) << mode.name;
        EXPECT_EQ(s.server.uploaded(), "Kestrel date/time check file\r\n");
        ASSERT_EQ(s.checkFileSent.size(), 1u);
        EXPECT_FALSE(s.checkFileSent[0].second);
        // The reported time must fall between the moments taken just before the call and just
        // after completion.
        EXPECT_GE(s.checkFileSent[0].first, before);
        EXPECT_LE(s.checkFileSent[0].first, nowDateTime());
    }
}

// A refused probe sets the error flag for 5xx replies in both modes and for 4xx in active mode.
// Only passive 450 reports no error. The session stays up in every case.
TEST(FtpScriptedData, RefusedProbeReportsErrorExceptPassive4xx) {
    struct Case {
        bool passive;
        const char* reply;
        bool error;
    };
    const Case cases[] = {
        {false, "553 Not allowed\r\n", true},
        {false, "450 Busy\r\n", true},
        {true, "553 Not allowed\r\n", true},
        {true, "450 Busy\r\n", false},  // the listing simply shows no new probe time
    };
    for (const auto& c : cases) {
        Scripted s;
        s.server.reply("STOR", c.reply);
        s.loggedIn();
        c.passive ? s.ftp.SendCheckFilePasv("/") : s.ftp.SendCheckFile("/");
        ASSERT_TRUE(s.waitDone()) << c.reply;
        EXPECT_TRUE(s.sawCommand("STOR /kestrel.chk"));
        ASSERT_EQ(s.checkFileSent.size(), 1u) << c.reply;
        EXPECT_EQ(s.checkFileSent[0].second, c.error) << c.passive << " " << c.reply;
        EXPECT_TRUE(s.ftp.Connected);
    }
}

TEST(FtpScriptedData, ServerConnectingBeforeItAnswersPortStillTransfers) {
    // Some servers open the active data connection while handling PORT, before replying.
    struct Case {
        const char* name;
        std::function<void(Scripted&)> start;
        const char* event;
    };
    const Case cases[] = {
        {"list", [](Scripted& s) { s.ftp.ListDir(); }, "ListingDone"},
        {"retrieve",
         [](Scripted& s) {
             s.ftp.RemoteFile = "f.txt";
             s.ftp.LocalFile = (s.local.path() / "got.txt").string();
             s.ftp.RetrieveFile();
         },
         "FileReceived"},
        {"store",
         [](Scripted& s) {
             s.ftp.RemoteFile = "up.bin";
             s.ftp.LocalFile = s.local.write("up.bin", "uploaded bytes").string();
             s.ftp.StoreFile();
         },
         "FileStored"},
        {"probe", [](Scripted& s) { s.ftp.SendCheckFile("/"); }, "CheckFileSent"},
    };
    for (const auto& c : cases) {
        Scripted s;
        s.server.setListing("entry\r\n");
        s.server.setFile("content");
        // PORT is answered only after the data connection is open; the transfer command then
        // uses the connection already there.
        s.server.on("PORT", [](Session& session, const std::string& arg) {
            // PORT's argument is h1,h2,h3,h4,p1,p2. The host bytes are read but unused. The port
            // is p1*256+p2, so "127,0,0,1,195,80" gives 50000.
            int h[4], p[2];
            std::sscanf(arg.c_str(), "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]);
            session.usePort("127.0.0.1", static_cast<std::uint16_t>(p[0] * 256 + p[1]));
            // The data connection is opened before the 200 reply is sent.
            session.openData();
            session.send("200 PORT ok, connected\r\n");
        });
        // All three verbs get the handler in every case, so the probe's STOR takes the same path
        // as a plain store.
        for (const char* verb : {"LIST", "RETR", "STOR"}) {
            const std::string v = verb;
            s.server.on(verb, [v](Session& session, const std::string&) {
                // 125 tells the client the data connection is already open, so no new one is
                // awaited.
                session.send("125 Using the open connection\r\n");
                if (v == "STOR") {
                    session.server().keepUpload(session.receiveData());
                } else {
                    session.sendData(v == "LIST" ? session.server().listing()
                                                 : session.server().file());
                }
                session.closeData();
                session.send("226 Done\r\n");
            });
        }
        const auto mark = s.loggedIn();
        c.start(s);
        ASSERT_TRUE(s.waitDone()) << c.name;
        EXPECT_EQ(s.since(mark), (Events{"ready", c.event, "done"})) << c.name;
        EXPECT_TRUE(s.ftp.Success()) << c.name;
        const std::string name = c.name;
        // Each branch checks the result its case produces; "retrieve" falls through to the else
        // branch.
        if (name == "list") {
            EXPECT_EQ(s.ftp.ListingLines, (Events{"entry"}));
        } else if (name == "store") {
            EXPECT_EQ(s.server.uploaded(), "uploaded bytes");
        } else if (name == "probe") {
            EXPECT_EQ(s.server.uploaded(), "Kestrel date/time check file\r\n");
        } else {
            s.ftp.CloseLocalFile();
            EXPECT_EQ(s.local.read("got.txt"), "content");
        }
    }
}

TEST(FtpScriptedData, TransferCountsOnlyWhenTheServerConfirmedAllOfIt) {
    // The announced 200000 bytes matches content's size. The cases send less than that, or drop
    // the control connection before confirming.
    const std::string content(200000, 'k');
    const std::string announced = "150 Opening BINARY connection (200000 bytes)\r\n";
    struct Case {
        const char* name;
        bool upload;
        TTransferType type;
        ScriptedFtpServer::Handler handler;
        bool success;
        bool sessionEnds;
    };
    // Expected results: 50000 bytes then a control drop gives failure and ends the session. 100000
    // bytes with a 226 gives failure but keeps the session. In ASCII, 100002 bytes against 200000
    // announced still succeeds because the sizes are not compared. An upload whose control drops
    // before the 226 fails and ends the session.
    const Case cases[] = {
        {"control dropped mid-download", false, BinaryTransfer,
         [&](Session& s, const std::string&) {
             s.openData();
             s.send(announced);
             s.sendData(content.substr(0, 50000));
             s.pause(100ms);
             s.closeControl();
         },
         false, true},
        {"half a file and a false 226", false, BinaryTransfer,
         [&](Session& s, const std::string&) {
             s.openData();
             s.send(announced);
             s.sendData(content.substr(0, 100000));
             s.closeData();
             s.send("226 Transfer complete\r\n");
         },
         false, false},
        {"ASCII type: the size on disk is announced, the stream differs", false, AsciiTransfer,
         [&](Session& s, const std::string&) {
             s.openData();
             s.send(announced);
             s.sendData(content.substr(0, 100000) + "\r\n");
             s.closeData();
             s.send("226 Transfer complete\r\n");
         },
         true, false},
        {"control dropped before the upload was confirmed", true, BinaryTransfer,
         [](Session& s, const std::string&) {
             s.openData();
             s.send("150 Ok to send data\r\n");
             s.server().keepUpload(s.receiveData());
             s.closeControl();
         },
         false, true},
    };
    for (const auto& mode : kModes) {
        for (const auto& c : cases) {
            const std::string label = std::string(mode.name) + ": " + c.name;
            Scripted s;
            s.server.on(c.upload ? "STOR" : "RETR", c.handler);
            std::vector<bool> outcomes;
            // Completion handlers record Success at the moment each event fires. The
            // single-element expectation below then also proves the event fired exactly once.
            s.ftp.OnFileReceived = [&] { outcomes.push_back(s.ftp.Success()); };
            s.ftp.OnFileStored = [&] { outcomes.push_back(s.ftp.Success()); };
            s.ftp.TransferMode = c.type;
            s.ftp.RemoteFile = "page.bin";
            s.ftp.LocalFile = c.upload ? s.local.write("page.bin", content).string()
                                       : (s.local.path() / "page.bin.part").string();
            s.loggedIn();
            c.upload ? store(s.ftp, mode.passive) : retrieve(s.ftp, mode.passive);
            // Sessions expected to end are awaited with waitQuit; the others with waitDone.
            if (c.sessionEnds)
                ASSERT_TRUE(s.waitQuit()) << label;
            else
                ASSERT_TRUE(s.waitDone()) << label;
            // settle() gives a late second completion the chance to show up in outcomes.
            s.settle();
            EXPECT_EQ(outcomes, std::vector<bool>{c.success}) << label;
            EXPECT_EQ(s.ftp.Connected, !c.sessionEnds) << label;
        }
    }
}
