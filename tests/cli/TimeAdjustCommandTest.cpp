// kestrel-cli timeadjust: the local files get the date one day before the oldest remote file,
// only when the question was answered OK (terminal or --yes). Real binary, real server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"

using namespace kestrel;

namespace {

time_t modified(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

time_t localMidnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class TimeAdjustCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
        ASSERT_TRUE(server->ok()) << server->error();
        // Listed with its year only, so the oldest remote date is that day at 00:00 in any
        // time zone of the test machine: noon UTC is the same day from UTC-11 to UTC+11.
        const std::filesystem::path old = server->writeFile("old.html", "old");
        const utimbuf times{920289600, 920289600};  // 1 March 1999 12:00 UTC
        ASSERT_EQ(::utime(old.c_str(), &times), 0);
        server->writeFile("docs/new.html", "new");
        for (const char* name : {"index.html", "docs/a.txt", "docs/deep/b.txt"})
            local.write(name, name);
        cli.addSite("web", *server, local.str(), "/", server->password());
    }
    std::vector<time_t> localTimes() const {
        std::vector<time_t> times;
        for (const char* name : {"index.html", "docs/a.txt", "docs/deep/b.txt"})
            times.push_back(modified(local.path() / name));
        return times;
    }

    std::unique_ptr<test::FtpServer> server;
    test::TempDir local;
    test::CliHome cli;
};

TEST_F(TimeAdjustCommand, StampsEveryLocalFileOnlyWhenAnsweredOk) {
    const std::vector<time_t> before = localTimes();
    const time_t dirBefore = modified(local.path() / "docs");
    const time_t dayBefore = localMidnight(1999, 2, 28);
    const std::vector<time_t> stamped(3, dayBefore);

    // No terminal and no --yes: the dialog's default (Cancel) is taken and said.
    test::CliResult r = cli.run({"timeadjust", "web"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("--yes"), std::string::npos) << r.err;
    EXPECT_EQ(localTimes(), before);

    // On a terminal the question is asked; "n" changes nothing.
    std::string shown = test::runOnTerminal(cli.home.str(), {"timeadjust", "web"},
                                            "Alter the date/time on ALL local files?", "n");
    EXPECT_NE(shown.find("Monday, 01 Mar 1999 - 00:00:00"), std::string::npos) << shown;
    EXPECT_EQ(localTimes(), before);

    shown = test::runOnTerminal(cli.home.str(), {"timeadjust", "web"},
                                "Alter the date/time on ALL local files?", "y");
    EXPECT_NE(shown.find("Local file dates changed to: Monday, 01 Mar 1999 - 00:00:00"),
              std::string::npos)
        << shown;
    EXPECT_EQ(localTimes(), stamped);
    EXPECT_EQ(modified(local.path() / "docs"), dirBefore);  // directories are not touched

    // --yes answers OK without a terminal; the listing now comes from the cache.
    for (const char* name : {"index.html", "docs/a.txt"}) local.write(name, "changed");
    r = cli.run({"timeadjust", "WEB", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "3 of 3 local files set to Sunday, 28 Feb 1999 - 00:00:00\n");
    EXPECT_EQ(localTimes(), stamped);
    EXPECT_EQ(server->readFile("old.html"), "old");
}

// The point of Time Adjust is that the server's copies count as current afterwards: files
// uploaded before, whose times it changed, are not sent again.
TEST_F(TimeAdjustCommand, FilesSentBeforeAreNotSentAgain) {
    test::CliResult r = cli.run({"sync", "web"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = cli.run({"timeadjust", "web", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = cli.run({"sync", "web", "--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("0 to delete, 0 to create, 0 to transfer"), std::string::npos) << r.out;
}

TEST_F(TimeAdjustCommand, FailuresAndUsage) {
    const std::vector<time_t> before = localTimes();
    cli.addSite("refused", *server, local.str(), "/", "wrong password");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } const cases[] = {
        {{"timeadjust", "refused", "--yes"}, 1, "ended before the remote files were listed"},
        {{"timeadjust", "nobody", "--yes"}, 1, "no site named \"nobody\""},
        {{"timeadjust", "#9", "--yes"}, 1, "no site at position #9"},
        {{"timeadjust", "--yes"}, 2, "a NICKNAME is needed"},
        {{"timeadjust", "web", "refused"}, 2, "exactly one NICKNAME"},
        {{"timeadjust", "web", "--force"}, 2, "unknown option \"--force\""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        const test::CliResult r = cli.run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << shown << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\n" << r.err;
    }
    EXPECT_EQ(localTimes(), before);
}

}  // namespace
