// The FTP client against real servers (pyftpdlib and pure-ftpd) on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FtpTestClient.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"

using namespace kestrel;
using namespace kestrel::test;
using Events = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Fills `size` bytes deterministically from `seed`: each 64-bit draw supplies eight bytes, lowest
// byte first. For example, size 10 takes two draws, and only the two low bytes of the second are
// used. The same seed always gives the same content, so the store and retrieve comparisons can be
// repeated.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const auto v = rng();
        // The `i + j < size` bound truncates the last draw when `size` is not a multiple of 8.
        for (std::size_t j = 0; j < 8 && i + j < size; ++j)
            out[i + j] = static_cast<char>(v >> (8 * j));
    }
    return out;
}

// Reads the whole file in binary mode, so no newline translation happens on the local side. A file
// that cannot be opened yields an empty string.
std::string readLocal(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool anyLineEndsWith(const std::vector<std::string>& lines, const std::string& suffix) {
    // The size check comes first because `l.size() - suffix.size()` would wrap around for a line
    // shorter than the suffix.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.size() >= suffix.size() &&
               l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
}

// Parameterised by server kind, so each test gets a freshly started server, a new client and its
// own temporary local directory.
class FtpServerTest : public ::testing::TestWithParam<FtpServerKind> {
  protected:
    void SetUp() override {
        server = startFtpServer(GetParam());
        // An ASSERT in SetUp ends the test before any body runs against a server that failed to
        // start. The client's target is set only after this, from that server's host, port and
        // credentials.
        ASSERT_TRUE(server->ok()) << server->error();
        client.target(server->host(), server->port(), server->user(), server->password());
    }
    std::size_t login() {
        // The server log is attached so that a failed login shows the server's side. The returned
        // event count lets callers look at the events from the login onwards.
        EXPECT_TRUE(client.login()) << server->log();
        return client.events.size();
    }
    // Runs one operation to its end and tells whether it succeeded.
    template <typename F>
    bool run(F&& call) {
        // The lambda only starts the operation. `waitDone` then runs the loop for up to 120 s
        // until one more operation completes or the session ends, and `Success()` is read after
        // that.
        call(client.ftp);
        EXPECT_TRUE(client.waitDone(std::chrono::seconds(120)));
        return client.ftp.Success();
    }
    bool storeFile(const fs::path& local, const std::string& remote, bool passive) {
        // LocalFile and RemoteFile must be set before the call starts, because the transfer is
        // driven by these two fields.
        client.ftp.LocalFile = local.string();
        client.ftp.RemoteFile = remote;
        return run([&](TFTPmarlin& f) { passive ? f.StoreFilePasv() : f.StoreFile(); });
    }
    bool retrieveFile(const std::string& remote, const fs::path& local, bool passive) {
        client.ftp.LocalFile = local.string();
        client.ftp.RemoteFile = remote;
        const bool ok =
            run([&](TFTPmarlin& f) { passive ? f.RetrieveFilePasv() : f.RetrieveFile(); });
        // The local file is closed before returning, so callers read back the retrieved copy only
        // after the client has closed it.
        client.ftp.CloseLocalFile();
        return ok;
    }

    std::unique_ptr<FtpServer> server;
    FtpTestClient client;
    TempDir local;
    // Set before each aborted transfer. The OnFtpInfo hook clears it on the first progress report,
    // so AbortTransfer is called at most once per transfer.
    bool abortArmed = false;
};

// Gives each instantiated test a suffix naming its server kind.
std::string kindName(const ::testing::TestParamInfo<FtpServerKind>& info) {
    return ftpServerKindName(info.param);
}

}  // namespace

TEST_P(FtpServerTest, LogInSystAndDirectoryCommands) {
    server->writeFile("old.txt", "x");
    const auto mark = login();
    // A login ends with these four events, so `since(mark - 4)` checks the tail of the login
    // sequence.
    EXPECT_EQ(client.since(mark - 4), (Events{"loggedIn", "ready", "LoggedIn", "done"}));
    EXPECT_EQ(client.ftp.ServerType(), ftpstUNIX);
    EXPECT_NE(client.ftp.SystemType.find("UNIX"), std::string::npos);

    EXPECT_TRUE(run([](TFTPmarlin& f) { f.MakeDir("site"); }));
    EXPECT_TRUE(fs::is_directory(server->root() / "site"));
    EXPECT_TRUE(run([](TFTPmarlin& f) { f.ChangeDir("/site"); }));
    // InitialDirectory follows a successful ChangeDir.
    EXPECT_EQ(client.ftp.InitialDirectory, "/site");
    EXPECT_TRUE(run([](TFTPmarlin& f) { f.MakeDir("sub"); }));
    EXPECT_TRUE(fs::is_directory(server->root() / "site/sub"));
    EXPECT_TRUE(run([](TFTPmarlin& f) { f.RemoveDir("sub"); }));
    EXPECT_FALSE(fs::exists(server->root() / "site/sub"));
    EXPECT_TRUE(run([](TFTPmarlin& f) { f.DeleteFile("/old.txt"); }));
    EXPECT_FALSE(fs::exists(server->root() / "old.txt"));
    EXPECT_FALSE(run([](TFTPmarlin& f) { f.ChangeDir("/no-such-dir"); }));
    EXPECT_FALSE(run([](TFTPmarlin& f) { f.DeleteFile("no-such-file"); }));
    EXPECT_TRUE(run([](TFTPmarlin& f) { f.Quote("NOOP"); }));
    // An unknown command is refused and counted once as quoteFailed, while the NOOP before it
    // succeeded and added none.
    EXPECT_FALSE(run([](TFTPmarlin& f) { f.Quote("XYZZY"); }));
    EXPECT_EQ(client.count("quoteFailed"), 1);
    const auto beforeNoop = client.events.size();
    run([](TFTPmarlin& f) { f.Noop(); });
    // Noop raises only the ready and done events and no completion event.
    EXPECT_EQ(client.since(beforeNoop), (Events{"ready", "done"}));

    client.ftp.Quit();
    ASSERT_TRUE(client.waitQuit());
    EXPECT_FALSE(client.ftp.Connected);
    EXPECT_EQ(client.count("error:0"), 0);  // QUIT was answered with 2xx
}

TEST_P(FtpServerTest, WrongPasswordIsRefusedAndTheSessionEnds) {
    // The wrong password is set before Connect. The session must end with error 27 as its first
    // event and a QUIT sent.
    client.ftp.UserPassword = "wrong";
    client.ftp.Connect();
    ASSERT_TRUE(client.waitQuit());
    ASSERT_FALSE(client.events.empty());
    EXPECT_EQ(client.events.front(), "error:27");
    EXPECT_TRUE(client.sentLine("QUIT"));
    EXPECT_EQ(client.count("LoggedIn"), 0);
    EXPECT_FALSE(client.ftp.Connected);
}

TEST_P(FtpServerTest, ListingInBothModes) {
    server->writeFile("a.txt", "abc");
    server->writeFile("sub/b.txt", "b");
    login();
    for (const bool passive : {false, true}) {
        EXPECT_TRUE(run([&](TFTPmarlin& f) { passive ? f.ListDirPasv() : f.ListDir(); }));
        EXPECT_TRUE(anyLineEndsWith(client.ftp.ListingLines, " a.txt")) << passive;
        EXPECT_TRUE(anyLineEndsWith(client.ftp.ListingLines, " sub")) << passive;
        // The fiListingLine infos accumulate over both passes. For example, three lines per
        // listing give 6 texts after the second pass, and 6 % 3 == 0.
        EXPECT_EQ(client.infoTexts(fiListingLine).size() % client.ftp.ListingLines.size(), 0u);
    }
    EXPECT_EQ(client.ftp.InitialDirectory, "/");  // the active listing's PWD
}

TEST_P(FtpServerTest, FilesRoundTripByteIdenticalInBothModesAndTypes) {
    const std::string crlfText = "first line\r\nsecond line\r\n\r\nlast\r\n";
    struct File {
        const char* name;
        std::string content;
        bool binaryOnly;
    };
    const std::vector<File> files = {
        {"empty.txt", "", false},
        {"text.txt", crlfText, false},
        {"data.bin", randomBytes(1 << 20, 1), true},
    };
    login();
    for (const bool passive : {false, true}) {
        for (const TTransferType type : {BinaryTransfer, AsciiTransfer}) {
            client.ftp.TransferMode = type;
            for (const auto& file : files) {
                // ASCII mode may translate line endings, so random binary data would not come back
                // byte-identical.
                if (file.binaryOnly && type == AsciiTransfer) continue;
                const std::string label = std::string(file.name) + (passive ? " pasv" : " port") +
                                          (type == AsciiTransfer ? " A" : " I");
                // Names are unique per mode and type, for example "p-A-text.txt", so no case
                // overwrites another's file.
                const std::string remote = std::string(passive ? "p-" : "a-") +
                                           (type == AsciiTransfer ? "A-" : "I-") + file.name;
                const fs::path source = local.write(remote, file.content);
                ASSERT_TRUE(storeFile(source, remote, passive)) << label;
                // The server's copy is compared only in binary mode, since an ASCII store may keep
                // the server's own line endings. The round trip must still restore the original
                // bytes.
                if (type == BinaryTransfer) {
                    EXPECT_EQ(server->readFile(remote), file.content);
                }
                const fs::path back = local.path() / ("back-" + remote);
                ASSERT_TRUE(retrieveFile(remote, back, passive)) << label;
                EXPECT_EQ(readLocal(back), file.content) << label;
            }
        }
    }
}

TEST_P(FtpServerTest, FiftyMegabytesRoundTripInBothModes) {
    // 50,000,000 bytes from seed 7.
    const std::string content = randomBytes(50 * 1000 * 1000, 7);
    const fs::path source = local.write("big.bin", content);
    login();
    for (const bool passive : {false, true}) {
        const std::string remote = passive ? "big-pasv.bin" : "big-port.bin";
        ASSERT_TRUE(storeFile(source, remote, passive)) << remote;
        // After each direction, BytesTransferred counts the whole file.
        EXPECT_EQ(client.ftp.BytesTransferred, static_cast<std::int64_t>(content.size()));
        // EXPECT_TRUE on `==` keeps a failure from printing two 50 MB strings, which EXPECT_EQ
        // would do.
        EXPECT_TRUE(server->readFile(remote) == content) << remote;
        const fs::path back = local.path() / ("back-" + remote);
        ASSERT_TRUE(retrieveFile(remote, back, passive)) << remote;
        EXPECT_EQ(client.ftp.BytesTransferred, static_cast<std::int64_t>(content.size()));
        EXPECT_TRUE(readLocal(back) == content) << remote;
    }
}

TEST_P(FtpServerTest, ProbeFileLandsInTheDirectory) {
    server->makeDir("www");
    login();
    struct Case {
        bool passive;
        const char* dir;
        const char* file;
    };
    // The probe is written to "kestrel.chk" inside the given directory: at the root for "/", and
    // as www/kestrel.chk for "/www".
    const Case cases[] = {{false, "/", "kestrel.chk"}, {true, "/www", "www/kestrel.chk"}};
    for (const auto& c : cases) {
        // Cleared so that the size check counts only this case's OnCheckFileSent.
        client.checkFileSent.clear();
        run([&](TFTPmarlin& f) {
            c.passive ? f.SendCheckFilePasv(c.dir) : f.SendCheckFile(c.dir);
        });
        ASSERT_EQ(client.checkFileSent.size(), 1u) << c.dir;
        // The second member is the error flag.
        EXPECT_FALSE(client.checkFileSent[0].second) << c.dir;
        EXPECT_EQ(server->readFile(c.file), "Kestrel date/time check file\r\n") << c.dir;
    }
}

TEST_P(FtpServerTest, AbortedTransfersEndOnceAndKeepTheSession) {
    const std::string content = randomBytes(50 * 1000 * 1000, 3);
    const fs::path source = local.write("big.bin", content);
    server->writeFile("remote.bin", content);
    login();
    // Abort as soon as the first data has moved.
    client.ftp.OnFtpInfo = [this, previous = client.ftp.OnFtpInfo](FtpInfo info,
                                                                   const std::string& text) {
        previous(info, text);
        if (info == fiProgress && abortArmed) {
            abortArmed = false;
            client.ftp.AbortTransfer();
        }
    };
    struct Case {
        const char* name;
        bool passive;
        bool store;
        const char* event;
    };
    const Case cases[] = {
        {"retrieve-port", false, false, "FileReceived"},
        {"retrieve-pasv", true, false, "FileReceived"},
        {"store-port", false, true, "FileStored"},
        {"store-pasv", true, true, "FileStored"},
    };
    // The next operation starts from the completion event, as the transfer sequencer does, so
    // a reply of the aborted transfer that arrived late would be taken for its answer.
    std::string next;
    bool transferSucceeded = true;
    // Wraps a completion handler so that it captures Success at the moment of completion, before
    // the chained MKD changes it, and then issues the MKD from inside the event itself.
    auto chain = [&](TFTPmarlin::NotifyEvent previous) {
        return [&, previous] {
            previous();
            transferSucceeded = client.ftp.Success();
            if (!next.empty()) client.ftp.MakeDir(next);
        };
    };
    client.ftp.OnFileReceived = chain(client.ftp.OnFileReceived);
    client.ftp.OnFileStored = chain(client.ftp.OnFileStored);
    for (const auto& c : cases) {
        abortArmed = true;
        next = std::string("after-") + c.name;
        const auto mark = client.events.size();
        // The return value is ignored, because the transfer's own result is taken from
        // `transferSucceeded` at its completion event.
        c.store ? storeFile(source, "aborted.bin", c.passive)
                : retrieveFile("remote.bin", local.path() / "partial.bin", c.passive);
        // An aborted transfer must report failure.
        EXPECT_FALSE(transferSucceeded) << c.name;
        ASSERT_TRUE(client.waitDone()) << c.name;  // the chained MKD
        EXPECT_TRUE(client.ftp.Success()) << c.name;
        // The directory name is, for example, "after-retrieve-port", proving the MKD got its own
        // reply.
        EXPECT_TRUE(fs::is_directory(server->root() / next)) << c.name;
        // Cleared so that a late or repeated completion event issues no further MKD.
        next.clear();
        // Every reply is matched with its own command: this one must be refused.
        EXPECT_FALSE(run([](TFTPmarlin& f) { f.Quote("XYZZY"); })) << c.name;
        EXPECT_FALSE(abortArmed) << c.name;
        EXPECT_TRUE(client.sentLine("ABOR")) << c.name;
        const auto after = client.since(mark);
        // The aborted transfer raises its completion event exactly once and never ends the
        // session.
        EXPECT_EQ(std::count(after.begin(), after.end(), c.event), 1) << c.name;
        EXPECT_EQ(std::count(after.begin(), after.end(), "quit"), 0) << c.name;
        // Fewer bytes than the file size shows the abort stopped the transfer partway.
        EXPECT_LT(client.ftp.BytesTransferred, static_cast<std::int64_t>(content.size())) << c.name;
    }
}

// One instantiation per kind returned by `allFtpServerKinds()`, named through `kindName`.
INSTANTIATE_TEST_SUITE_P(Servers, FtpServerTest, ::testing::ValuesIn(allFtpServerKinds()),
                         kindName);
