/*
 * Runs the kestrel-cli binary through a shell on FTP listing files written to a temporary
 * directory, and checks what its listing command reports. Each listing line gets its number, a
 * kind and, for an entry, the name with its size and date, followed by the counts. --today fixes
 * the date from which missing years are inferred. Bad usage and unreadable files give different
 * exit statuses.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/TempDir.h"

using kestrel::test::TempDir;

namespace {

struct CliRun {
    std::string out;
    // Stays -1 when popen fails or the child did not exit normally.
    int exitCode = -1;
};

// Runs the real kestrel-cli with a shell command line; stdout is captured, stderr dropped.
CliRun runCli(const std::string& arguments) {
    CliRun run;
    // Only the binary path is quoted here; arguments go to the shell as written, so callers quote
    // file paths themselves.
    const std::string command =
        std::string("'") + KESTREL_CLI_PATH + "' " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ListingCommand, PrintsWhatEachLineGaveThenTheCounts) {
    TempDir dir;
    const auto file = dir.write("list.txt",
                                "total 8\r\n"
                                "drwxr-xr-x   2 web  web   512 Mar  3 12:01 images\r\n"
                                "-rw-r--r--   1 web  web  20480 Dec 24  1998 old file.htm\r\n"
                                "this is not a listing line\r\n"
                                "-rw-r--r-- 1 web web 9 Jan  5  2001 a/b\r\n"
                                "-rw-r--r-- 1 web web 9 Jan 40  2001 bad.htm\r\n"
                                "01-02-05  09:15AM  1234 A.htm");  // no line end at the end
    const CliRun run = runCli("listing '" + file.string() + "' --today 2026-02-10");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              "1\tnothing\ttotal 8\n"
              "2\tdir\timages\t512\t2025-03-03 12:01\n"
              "3\tfile\told file.htm\t20480\t1998-12-24 00:00\n"
              "4\tnot understood\tthis is not a listing line\n"
              "5\trefused name\ta/b\n"
              "6\tfile\tbad.htm\t9\t1899-12-30 00:00\tnot all numbers read\n"
              "7\tfile\ta.htm\t1234\t2005-01-02 00:00\n"
              "Entries: 4\n"
              "Lines that gave nothing: 3\n"
              "Not understood: 1\n"
              "Refused names: 1\n"
              "Date decode errors: yes\n"
              "Some lines were not understood: please send this output along, with the name of "
              "the FTP server, so that its listings can be read.\n");
}

// Names are shown as the sync sees them: spaces at either end in quotes, a CR inside a name
// kept (and the name refused), only the CR of the line end taken away.
TEST(ListingCommand, NamesAreShownByteForByte) {
    TempDir dir;
    // The first name follows two spaces, so one space belongs to it and the name is shown quoted;
    // the second line's name holds a CR and is refused, printed as \x0D.
    const auto file = dir.write("list.txt",
                                "-rw-r--r-- 1 w w 5 2019-06-21 14:05  lead.txt\r\n"
                                "-rw-r--r-- 1 w w 5 2019-06-21 14:05 cr\rname\r\n");
    const CliRun run = runCli("listing '" + file.string() + "' --today 2026-02-10");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.substr(0, run.out.find("Entries:")),
              "1\tfile\t\" lead.txt\"\t5\t2019-06-21 14:05\n"
              "2\trefused name\tcr\\x0Dname\n");
}

TEST(ListingCommand, TodayDecidesTheInferredYear) {
    TempDir dir;
    // An entry line with no year and a plain LF line end.
    const auto file = dir.write("list.txt", "-rw-r--r-- 1 w w 1 Nov 30 23:59 x\n");
    struct Case {
        const char* today;
        const char* line;
    } cases[] = {
        {"2026-12-01", "1\tfile\tx\t1\t2026-11-30 23:59\n"},
        {"2026-10-31", "1\tfile\tx\t1\t2025-11-30 23:59\n"},
    };
    // Nov 30 is before a today of 2026-12-01 and so lies in 2026; seen from 2026-10-31 it would
    // lie in the future, so it falls back to 2025.
    for (const Case& c : cases) {
        const CliRun run = runCli("listing '" + file.string() + "' --today " + c.today);
        EXPECT_EQ(run.exitCode, 0) << c.today;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), c.line) << c.today;
    }
}

TEST(ListingCommand, BadUsageAndMissingFilesFail) {
    TempDir dir;
    const auto file = dir.write("list.txt", "total 0\n");
    struct Case {
        std::string arguments;
        int exitCode;
    } cases[] = {
        {"listing", 2},
        {"listing '" + file.string() + "' --today 2026-02-30", 2},
        {"listing '" + file.string() + "' --today", 2},
        {"listing '" + file.string() + "' extra", 2},
        {"listing '" + (dir.path() / "missing.txt").string() + "'", 1},
        {"no-such-command", 2},
    };
    // Usage errors (no FILE argument, an impossible date, --today without a value, an extra
    // argument, an unknown command) exit with 2; a file that is not there exits with 1.
    for (const Case& c : cases) {
        const CliRun run = runCli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    }
}

TEST(CliFrontEnd, VersionAndHelpStillWork) {
    const CliRun version = runCli("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "kestrel-cli 4.1b\n");
    const CliRun help = runCli("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("listing FILE [--today YYYY-MM-DD]"), std::string::npos);
}

}  // namespace
