// kestrel-cli sync tells the truth about how a run ended: silent servers time out, every failed
// item is printed and fails the run, names cannot forge output lines, a refused log-in shows the
// server's reply, an incomplete listing or a lost session is never success, the listing cache
// is not trusted after a transfer that did not end cleanly, and SIGINT/SIGTERM stop the run the
// way the Stop button does. Real binary against a scripted server (or pyftpdlib).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "support/FtpServers.h"
#include "support/ScriptedFtpServer.h"
#include "support/TempDir.h"

using namespace kestrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::ScriptedFtpServer;

namespace {

// A passive upload (or download) site on the scripted server, in a settings directory of its
// own, with the clock probe switched off so that every STOR the server sees is a transfer.
struct ScriptedSite {
    ScriptedFtpServer server;
    test::TempDir local;
    test::CliHome cli;

    explicit ScriptedSite(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"site",
                                         "add",
                                         "web",
                                         "--server",
                                         "127.0.0.1",
                                         "--port",
                                         std::to_string(server.port()),
                                         "--user",
                                         "tester",
                                         "--local",
                                         local.str(),
                                         "--remote",
                                         "/",
                                         "--passive",
                                         "--password-stdin"};
        args.insert(args.end(), more.begin(), more.end());
        const test::CliResult added = cli.run(args, "secret\n");
        EXPECT_EQ(added.exitCode, 0) << added.err;
        set("Options/timeOffset", "1");
    }
    void set(const std::string& key, const std::string& value) const {
        const test::CliResult r = cli.run({"config", "set", key, value});
        EXPECT_EQ(r.exitCode, 0) << key << ": " << r.err;
    }
    bool sawCommand(const std::string& line) const {
        for (const std::string& c : server.commands())
            if (c == line) return true;
        return false;
    }
    bool sawVerb(const std::string& verb) const {
        for (const std::string& c : server.commands())
            if (c.rfind(verb, 0) == 0) return true;
        return false;
    }
    // The listing cache (SITEID.kdx), not the record of files sent beside it (.sent.kdx).
    bool hasCache() const {
        for (const auto& e : fs::directory_iterator(local.path()))
            if (e.path().extension() == ".kdx" && e.path().stem().extension() != ".sent")
                return true;
        return false;
    }
    // Waits until the server has received a command that starts with `prefix`.
    bool waitForCommand(const std::string& prefix, std::chrono::seconds limit = 20s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (sawVerb(prefix)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

constexpr const char* kOldFile = "-rw-r--r--   1 web  web         3 Jan 10  2020 old.txt\r\n";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(SyncOutcome, SilentServerEndsTheRunWithTheConnectTimeOut) {
    struct Case {
        const char* silentAfter;  // "" : the server accepts and never greets
    } const cases[] = {{""}, {"USER"}, {"PASS"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("silent after ") + c.silentAfter);
        ScriptedSite site;
        site.set("Options/connectTimeOut", "1");
        site.local.write("index.html", "x");
        if (*c.silentAfter == '\0')
            site.server.setGreeting("");
        else
            site.server.on(c.silentAfter, [](ScriptedFtpServer::Session&, const std::string&) {});
        test::CliProcess cli(site.cli.home.str(), {"sync", "web"});
        const test::CliResult r = cli.finish(60s);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "Timeout connecting to: 127.0.0.1")) << r.err;
        EXPECT_TRUE(contains(r.err, "no log-in within the connect time-out")) << r.err;
    }
}

// The data time-out cannot be set below 60 seconds, so both stall points run side by side.
TEST(SyncOutcome, ServerSilentAfterCwdOrListEndsTheRunWithTheDataTimeOut) {
    const char* stalls[] = {"CWD", "LIST"};
    std::vector<std::unique_ptr<ScriptedSite>> sites;
    std::vector<std::unique_ptr<test::CliProcess>> runs;
    for (const char* verb : stalls) {
        auto& site = *sites.emplace_back(std::make_unique<ScriptedSite>());
        site.set("Options/dataTimeOut", "60");
        site.server.on(verb, [](ScriptedFtpServer::Session&, const std::string&) {});
        runs.push_back(std::make_unique<test::CliProcess>(
            site.cli.home.str(), std::vector<std::string>{"sync", "web", "--dry-run"}));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(std::string("silent after ") + stalls[i]);
        const test::CliResult r = runs[i]->finish(150s);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "Timeout on data Tx/Rx")) << r.err;
        EXPECT_TRUE(contains(r.err, "the server did not answer within the data time-out")) << r.err;
    }
}

TEST(SyncOutcome, EveryFailedItemIsPrintedWithTheServersReplyAndFailsTheRun) {
    for (const char* errorPrompt : {"0", "1"}) {
        SCOPED_TRACE(std::string("Options/errorPrompt ") + errorPrompt);
        ScriptedSite site;
        site.set("Options/errorPrompt", errorPrompt);
        site.server.setListing(kOldFile);
        site.local.write("new.txt", "new");
        site.local.write("dir/inner.txt", "inner");
        // A first, clean dry run caches the complete listing.
        test::CliResult r = site.cli.run({"sync", "web", "--dry-run"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_TRUE(site.hasCache());

        site.server.reply("DELE", "550 Delete refused.\r\n");
        site.server.reply("MKD", "550 Create refused.\r\n");
        site.server.on("STOR", [](ScriptedFtpServer::Session& s, const std::string&) {
            s.openData();
            s.closeData();
            s.send("553 Store refused.\r\n");
        });
        r = site.cli.run({"sync", "web"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        for (const char* line :
             {"kestrel-cli: web: could not delete /old.txt: 550 Delete refused.",
              "kestrel-cli: web: could not create directory /dir: 550 Create "
              "refused.",
              "kestrel-cli: web: could not upload /new.txt: 553 Store refused.",
              "kestrel-cli: web: could not upload /dir/inner.txt: 553 Store "
              "refused.",
              "Remote Site Update Complete - 4 items failed", "kestrel-cli: web: 4 items failed"})
            EXPECT_TRUE(contains(r.err, line)) << line << "\n" << r.err;
        EXPECT_FALSE(contains(r.err, "Remote Site Update Complete\n")) << r.err;

        // After failures the cache no longer stands for the server: the next run lists it.
        EXPECT_FALSE(site.hasCache());
        r = site.cli.run({"sync", "web", "--dry-run", "-v"});
        EXPECT_TRUE(contains(r.err, "LIST")) << r.err;
    }
}

TEST(SyncOutcome, ControlCharactersInNamesCannotForgeOutputLines) {
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    test::TempDir local;
    local.write("evil\nComparison Summary: forged", "x");
    local.write("esc\x1b[2Jname.txt", "y");
    test::CliHome cli;
    cli.addSite("web", *server, local.str(), "/", server->password());

    const test::CliResult r = cli.run({"sync", "web"});
    EXPECT_EQ(r.exitCode, 1) << r.err;  // the name with a line break cannot be sent
    for (const std::string* text : {&r.out, &r.err}) {
        EXPECT_FALSE(contains(*text, "\x1b")) << *text;
        EXPECT_FALSE(contains(*text, "\nComparison Summary: forged")) << *text;
    }
    // A real run prints each item as it completes; the plan shows the one left over.
    EXPECT_TRUE(contains(r.out, "/esc\\e[2Jname.txt 1 B")) << r.out;
    const test::CliResult plan = cli.run({"sync", "web", "--dry-run"});
    EXPECT_FALSE(contains(plan.out, "\x1b")) << plan.out;
    EXPECT_TRUE(contains(plan.out, "UPLOAD  /evil\\nComparison Summary: forged")) << plan.out;
    EXPECT_TRUE(contains(r.err,
                         "could not upload /evil\\nComparison Summary: forged: the name "
                         "holds a line break"))
        << r.err;
    EXPECT_EQ(server->readFile("esc\x1b[2Jname.txt"), "y");
}

TEST(SyncOutcome, RefusedLogInShowsTheServersReplyAndNoCacheNotice) {
    ScriptedSite site;
    site.local.write("index.html", "x");
    site.server.reply("PASS", "530 Non-anonymous sessions must use encryption.\r\n");
    const test::CliResult r = site.cli.run({"sync", "web"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "FTP ERROR: Access Denied")) << r.err;
    EXPECT_TRUE(contains(r.err, "530 Non-anonymous sessions must use encryption.")) << r.err;
    EXPECT_FALSE(contains(r.err, "Cached list")) << r.err;
}

TEST(SyncOutcome, SessionLostMidListingFails) {
    ScriptedSite site;
    site.server.on("LIST", [](ScriptedFtpServer::Session& s, const std::string&) {
        s.openData();
        s.send("150 Here comes the listing\r\n");
        s.sendData("-rw-r--r--   1 web  web         3 Jan 10  2020 a.txt\r\n-rw-r--r--   1");
        s.closeControl();
        s.closeData();
    });
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sync", "web", "--dry-run", "-v"}, {"sync", "web", "-v"}}) {
        const test::CliResult r = site.cli.run(args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "the connection to the server was lost")) << r.err;
        EXPECT_FALSE(contains(r.err, "Remote Site Update Complete")) << r.err;
    }
}

// A subdirectory that cannot be entered leaves the listing incomplete. Without a terminal the
// run still transfers new and changed files and exits 1 with the reason; on a terminal a
// declined compare says so and transfers nothing.
TEST(SyncOutcome, IncompleteListingIsComparedUnattendedAndDeclinedOnATerminal) {
    ScriptedSite site;
    site.server.setListing(std::string("drwxr-xr-x   2 web  web      4096 Jan 10  2020 sub\r\n") +
                           kOldFile);
    site.server.on("CWD", [](ScriptedFtpServer::Session& s, const std::string& dir) {
        s.send(dir == "/sub" ? "550 Permission denied.\r\n" : "250 Directory changed\r\n");
    });
    site.local.write("new.txt", "new");
    site.local.write("sub/local.txt", "below the unknown directory");

    int exitCode = -1;
    const std::string shown =
        test::runOnTerminal(site.cli.home.str(), {"sync", "web"},
                            "Do you wish to continue with the compare?", "n", &exitCode);
    EXPECT_EQ(exitCode, 1) << shown;
    EXPECT_TRUE(contains(shown, "the compare was declined, nothing was transferred")) << shown;
    for (const char* text : {"Comparison Summary", "to transfer", "Remote Site Update Complete"})
        EXPECT_FALSE(contains(shown, text)) << text << "\n" << shown;
    EXPECT_FALSE(site.sawVerb("STOR"));
    EXPECT_FALSE(site.sawVerb("DELE"));

    const test::CliResult r = site.cli.run({"sync", "web"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(contains(r.err,
                         "the remote listing is not complete (1 directory not fully "
                         "listed); nothing was deleted where the contents are unknown"))
        << r.err;
    EXPECT_TRUE(site.sawCommand("STOR /new.txt"));
    EXPECT_TRUE(site.sawCommand("STOR /sub/local.txt"));
    EXPECT_FALSE(site.sawVerb("RMD"));
    EXPECT_FALSE(site.hasCache());

    // Gone locally, the directory whose contents are unknown is still not removed.
    fs::remove_all(site.local.path() / "sub");
    const test::CliResult again = site.cli.run({"sync", "web"});
    EXPECT_EQ(again.exitCode, 1) << again.err;
    EXPECT_FALSE(site.sawVerb("RMD"));
}

TEST(SyncOutcome, KillingTheRunMidTransferLeavesNoCacheBehind) {
    ScriptedSite site;
    site.server.setListing(kOldFile);
    site.local.write("old.txt", "old");
    test::CliResult r = site.cli.run({"sync", "web", "--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(site.hasCache());

    std::atomic<bool> released{false};
    site.server.on("STOR", [&released](ScriptedFtpServer::Session& s, const std::string&) {
        s.openData();
        s.send("150 Ok to send data\r\n");
        while (!released) s.pause(10ms);
        s.receiveData();
        s.send("226 Transfer complete\r\n");
    });
    site.local.write("new.txt", "new");
    {
        test::CliProcess cli(site.cli.home.str(), {"sync", "web"});
        ASSERT_TRUE(site.waitForCommand("STOR /new.txt"));
        cli.signal(SIGKILL);
        cli.finish();
    }
    released = true;
    EXPECT_FALSE(site.hasCache());
    r = site.cli.run({"sync", "web", "--dry-run", "-v"});
    EXPECT_TRUE(contains(r.err, "LIST")) << r.err;
    EXPECT_TRUE(contains(r.out, "UPLOAD  /new.txt")) << r.out;
}

TEST(SyncOutcome, SigintAndSigtermStopTheRunLikeTheStopButton) {
    struct Case {
        int signal;
        int exitCode;
    } const cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        ScriptedSite site;
        site.server.setListing(kOldFile);
        site.local.write("old.txt", "old");
        ASSERT_EQ(site.cli.run({"sync", "web", "--dry-run"}).exitCode, 0);
        // A file larger than the socket buffers: the client is still sending when stopped.
        site.local.write("big.bin", std::string(48 << 20, 'b'));
        std::atomic<bool> released{false};
        site.server.on("STOR", [&released](ScriptedFtpServer::Session& s, const std::string&) {
            s.openData();
            s.send("150 Ok to send data\r\n");
            while (!released) s.pause(10ms);
            s.receiveData();
            s.send("426 Transfer aborted\r\n");
        });
        site.server.reply("ABOR", "226 Abort successful\r\n");
        test::CliProcess cli(site.cli.home.str(), {"sync", "web", "-v"});
        ASSERT_TRUE(site.waitForCommand("STOR /big.bin"));
        std::this_thread::sleep_for(200ms);
        cli.signal(c.signal);
        std::this_thread::sleep_for(300ms);
        released = true;
        const test::CliResult r = cli.finish(60s);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_TRUE(contains(r.err, "Transfer canceled")) << r.err;
        EXPECT_TRUE(contains(r.err, "\nABOR\n")) << r.err;  // the FTP log of -v
        EXPECT_TRUE(site.sawCommand("QUIT"));
        EXPECT_FALSE(site.hasCache());
    }
}

TEST(SyncOutcome, SecondSigintEndsAtOnce) {
    ScriptedSite site;
    site.local.write("index.html", "x");
    // The listing never comes, so the first stop has to wait for the server.
    site.server.on("LIST", [](ScriptedFtpServer::Session&, const std::string&) {});
    test::CliProcess cli(site.cli.home.str(), {"sync", "web"});
    ASSERT_TRUE(site.waitForCommand("LIST"));
    cli.signal(SIGINT);
    std::this_thread::sleep_for(300ms);
    cli.signal(SIGINT);
    const test::CliResult r = cli.finish(10s);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 130) << r.err;
}
