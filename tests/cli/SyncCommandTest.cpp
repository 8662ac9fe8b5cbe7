// kestrel-cli sync without transferring: the dry run's summary, what a run writes back to the
// settings directory, and the exit status of failed runs and bad usage. Real binary, real
// server.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

// The nickname on the line `sites --tab` marks with "*".
std::string activeSite(const std::string& table) {
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.back() == '*') return line.substr(0, line.find('\t'));
    return "";
}

}  // namespace

TEST(SyncCommand, DryRunPrintsTheSummaryAndWritesBackOnlyWhatChanged) {
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    server->writeFile("same.txt", "same");
    server->writeFile("stale.txt", "only on the server");
    test::TempDir local;
    local.write("same.txt", "same");
    local.write("docs/new.txt", "only here");
    test::CliHome cli;
    cli.addSite("web", *server, local.str(), "/", server->password());
    cli.addSite("other", *server, local.str(), "/", server->password());
    ASSERT_EQ(cli.run({"site", "select", "other"}).exitCode, 0);
    const fs::file_time_type added = fs::last_write_time(cli.file("KESTREL.FTP"));

    test::CliResult r = cli.run({"sync", "-v", "WEB", "--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.err << server->log();
    EXPECT_EQ(r.out,
              "Comparison Summary: web (Upload)\n"
              "  local   CREATE  /docs\n"
              "  local   UPLOAD  /docs/new.txt\n"
              "  remote  DELETE  /stale.txt\n"
              "  1 to delete, 1 to create, 1 to transfer\n");
    EXPECT_NE(r.err.find("LIST"), std::string::npos) << "-v shows the FTP log";
    EXPECT_NE(r.err.find("QUIT"), std::string::npos);
    EXPECT_EQ(server->readFile("stale.txt"), "only on the server");
    EXPECT_FALSE(fs::exists(server->root() / "docs"));

    // The clock measurement is kept in the site list; the active site is not changed by it.
    EXPECT_NE(fs::last_write_time(cli.file("KESTREL.FTP")), added);
    EXPECT_EQ(activeSite(cli.run({"sites", "--tab"}).out), "other");
    EXPECT_FALSE(fs::exists(cli.file("KESTREL.INI")));

    // The complete listing was cached: the next run compares without listing or probing, so
    // nothing in the settings directory is written.
    const fs::file_time_type measured = fs::last_write_time(cli.file("KESTREL.FTP"));
    r = cli.run({"sync", "-v", "web", "--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("LIST"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("1 to delete, 1 to create, 1 to transfer"), std::string::npos);
    EXPECT_EQ(fs::last_write_time(cli.file("KESTREL.FTP")), measured);
    // --refresh lists again, for this run only.
    r = cli.run({"sync", "-v", "web", "--dry-run", "--refresh"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("LIST"), std::string::npos);
    EXPECT_FALSE(fs::exists(cli.file("KESTREL.INI")));
}

TEST(SyncCommand, ExitStatusTellsFailuresAndUsageErrors) {
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    test::TempDir local, missing;
    local.write("index.html", "x");
    test::CliHome cli;
    cli.addSite("good", *server, local.str(), "/", server->password());
    cli.addSite("refused", *server, local.str(), "/", "wrong password");
    cli.addSite("nodir", *server, missing.str() + "/gone", "/", server->password());
    cli.addSite("excluded", *server, local.str(), "/", server->password(), {"--inactive"});
    cli.addSite("noremote", *server, local.str(), "/not/there", server->password());
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } const cases[] = {
        {{"sync", "good", "--dry-run"}, 0},
        {{"sync", "refused", "--dry-run"}, 1},
        {{"sync", "nodir", "--dry-run"}, 1},
        {{"sync", "noremote", "--dry-run"}, 1},  // a remote directory that cannot be entered
        {{"sync", "noremote"}, 1},
        {{"sync", "nobody"}, 1},
        {{"sync", "good", "refused"}, 2},
        {{"sync", "--bogus"}, 2},
        {{"sync", "--all", "--dry-run"}, 2},
        {{"sync", "--all", "good"}, 2},
        {{"-auto", "extra"}, 2},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const test::CliResult r = cli.run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    }
    EXPECT_FALSE(fs::exists(server->root() / "index.html"));
}

TEST(SyncCommand, MultiSiteUpdateWithoutActiveSitesFails) {
    test::TempDir local;
    test::CliHome cli;
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    cli.addSite("a", *server, local.str(), "/", server->password(), {"--inactive"});
    const test::CliResult r = cli.run({"-Auto"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("There are no active FTP sites in your setup"), std::string::npos);
}

TEST(SyncCommand, OnATerminalAsksForAMissingPasswordAndShowsItsStatus) {
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    server->writeFile("old.txt", "x");
    test::TempDir local;
    test::CliHome cli;
    cli.addSite("tty", *server, local.str(), "/", "");  // asked for at connect time
    const std::string shown =
        test::runOnTerminal(cli.home.str(), {"sync", "--dry-run"},
                            "Please enter the login password:", server->password());
    EXPECT_NE(shown.find("  remote  DELETE  /old.txt"), std::string::npos) << shown;
    // The status is one line rewritten in place; the question, the log lines and the summary
    // each start on a line of their own.
    EXPECT_NE(shown.find("\r\033[K"), std::string::npos) << shown;
    for (const char* text : {"Please enter the login password:", "Remote Refresh Done\r\n",
                             "Comparison Summary: tty (Upload)"}) {
        const std::size_t at = shown.find(text);
        ASSERT_NE(at, std::string::npos) << text << "\n" << shown;
        EXPECT_TRUE(at == 0 || shown[at - 1] == '\n' || shown.compare(at - 3, 3, "\033[K") == 0)
            << text << "\n"
            << shown;
    }
    EXPECT_EQ(shown.find(server->password()), std::string::npos) << "the password is not echoed";
}
