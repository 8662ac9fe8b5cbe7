/*
 * Checks date stamping of local files: stampFileTime sets one file's modification time,
 * stampDownloadedFile adds the offset from siteTimeOffset to a listed time, and Special1Click
 * stamps every file in the local tree. Results are read back from disk through stat, and log lines
 * are captured through the StampLog callback. TimeAdjustTest builds a local FileTree that matches
 * files written to a temporary directory, plus a one-node remote tree. It also builds a
 * TimeAdjustContext that counts refreshes and answers dialogs from scripted replies.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "form/RunState.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "transfer/TimeStamp.h"
#include "trees/FileTree.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

struct LogLine {
    int kind;
    std::string text;
};

// Returns -1 when stat fails. Only whole seconds are converted from st_mtime, so the expected
// times used with it fall on whole seconds.
TDateTime modifiedAt(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return -1;
    return fromUnixTime(st.st_mtime);
}

// `path` is the parent's relative path with a leading slash, empty for entries at the root of the
// tree.
TDetail detail(DetailKind kind, const std::string& path, const std::string& name) {
    TDetail d;
    d.kind = kind;
    d.path = path;
    d.name = name;
    return d;
}

class StampTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::vector<LogLine> log;
    StampLog writeLog = [this](int kind, const std::string& text) { log.push_back({kind, text}); };
};

}  // namespace

// Times are checked back through fromUnixTime, so each date must survive the local-time round
// trip, including one inside summer time.
TEST_F(StampTest, SetsTheModificationTimeInLocalTime) {
    const fs::path file = dir.write("index.html", "<html>");
    const std::vector<TDateTime> times = {
        encodeDateTime(1999, 2, 28, 12, 0, 0),
        encodeDateTime(2026, 7, 1, 23, 59, 0),  // summer time where the zone has one
        encodeDateTime(2026, 1, 15, 0, 1, 0),
    };
    for (TDateTime t : times) {
        SCOPED_TRACE(formatAdjustDate(t));
        EXPECT_EQ(stampFileTime(file.string(), t, writeLog), StampResult::stamped);
        EXPECT_DOUBLE_EQ(modifiedAt(file), t);
    }
    EXPECT_EQ(dir.read("index.html"), "<html>");  // opened for writing, never changed
    EXPECT_TRUE(log.empty());
}

// The fourth argument is the log kind passed through to the one line written when opening fails.
TEST_F(StampTest, FileThatCannotBeOpenedIsLoggedWithTheGivenKind) {
    fs::create_directory(dir.path() / "subdir");
    const std::vector<std::string> paths = {
        (dir.path() / "missing.html").string(),
        (dir.path() / "subdir").string(),  // a directory cannot be opened for writing
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p);
        log.clear();
        EXPECT_EQ(stampFileTime(p, encodeDateTime(2000, 1, 1, 0, 0, 0), writeLog, 1),
                  StampResult::openFailed);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].kind, 1);
        EXPECT_EQ(log[0].text, "KESTREL: could not open local file for date stamp");
    }
    // Opening the file to stamp it does not create a missing file.
    EXPECT_FALSE(fs::exists(dir.path() / "missing.html"));  // never created
}

// The PC probe reads 10:05 and the server 9:05, so the server is an hour behind and the listed
// 14:00 becomes 15:00. Swapping the two probe times gives 13:00. A zero probe time, or the option
// set to true, leaves the listed time as it is.
TEST_F(StampTest, DownloadedFileGetsTheListedTimePlusTheSiteOffset) {
    const TDateTime day = encodeDate(2026, 3, 14);
    const TDateTime pc = day + encodeTime(10, 5, 0);
    const TDateTime server = day + encodeTime(9, 5, 0);
    const TDateTime listed = day + encodeTime(14, 0, 0);
    struct Case {
        const char* what;
        TDateTime checkPC, checkServer;
        bool timeOffsetOption;
        TDateTime stamped;
    };
    const std::vector<Case> cases = {
        {"server an hour behind", pc, server, false, day + encodeTime(15, 0, 0)},
        {"server an hour ahead", server, pc, false, day + encodeTime(13, 0, 0)},
        {"no PC probe time", 0, server, false, listed},
        {"no server probe time", pc, 0, false, listed},
        {"offset switched off", pc, server, true, listed},
    };
    const fs::path file = dir.write("www/page.html", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TDateTime offset = siteTimeOffset(c.checkPC, c.checkServer, c.timeOffsetOption);
        EXPECT_EQ(stampDownloadedFile(file.string(), listed, offset, writeLog),
                  StampResult::stamped);
        // A near comparison, because modifiedAt drops everything below a second.
        EXPECT_NEAR(modifiedAt(file), c.stamped, 1.0 / 86400);
    }
}

// The local tree holds img, img/deep and three files, all present on disk. The remote tree holds
// only index.html, which is enough to count as connected.
class TimeAdjustTest : public StampTest {
  protected:
    FileTree localTree{FileTree::localTag};
    FileTree remoteTree{FileTree::remoteTag};
    test::ScriptedDialogs dialogs;
    int refreshes = 0;
    TDateTime oldest = encodeDateTime(1999, 3, 1, 12, 0, 0);
    TDateTime dirTime = encodeDateTime(2020, 5, 5, 5, 5, 0);

    void SetUp() override {
        dir.write("index.html", "a");
        dir.write("img/logo.gif", "b");
        dir.write("img/deep/x.css", "c");
        TreeNode* img =
            localTree.addChild(nullptr, detail(kindDirectory, "", "img"), "img", stateDirectory);
        TreeNode* deep =
            localTree.addChild(img, detail(kindDirectory, "/img", "deep"), "deep", stateDirectory);
        localTree.addChild(deep, detail(kindFile, "/img/deep", "x.css"), "x.css", stateFile);
        localTree.addChild(img, detail(kindFile, "/img", "logo.gif"), "logo.gif", stateFile);
        localTree.addChild(nullptr, detail(kindFile, "", "index.html"), "index.html", stateFile);
        remoteTree.addChild(nullptr, detail(kindFile, "", "index.html"), "index.html", stateFile);
        // Set last, because writing files into img during setup would move its modification time.
        setDirTime(dir.path() / "img");
    }
    void setDirTime(const fs::path& p) {
        // UTIME_OMIT leaves the access time alone; the second entry sets the modification time to
        // dirTime with zero nanoseconds.
        timespec times[2] = {{0, UTIME_OMIT}, {toUnixTime(dirTime), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    TimeAdjustContext context() {
        TimeAdjustContext c;
        c.localTree = &localTree;
        c.remoteTree = &remoteTree;
        c.localDir = dir.str() + "/";
        c.oldestRemoteDate = oldest;
        c.dialogs = &dialogs;
        c.writeLog = writeLog;
        c.refreshLocal = [this] { ++refreshes; };
        return c;
    }
};

// The dialog shows the oldest remote date; files are stamped one day earlier, to 28 Feb 1999
// 12:00. One kind-3 summary line is logged and the local view is refreshed once.
TEST_F(TimeAdjustTest, StampsEveryLocalFileADayBeforeTheOldestRemoteEntry) {
    TimeAdjustDialog shown;
    TimeAdjustContext c = context();
    c.showDialog = [&](TimeAdjustDialog& d) {
        shown = d;
        return true;
    };
    EXPECT_TRUE(Special1Click(c));
    EXPECT_EQ(shown.dateTimeLabel, "Monday, 01 Mar 1999 - 12:00:00");
    const TDateTime want = encodeDateTime(1999, 2, 28, 12, 0, 0);
    for (const char* f : {"index.html", "img/logo.gif", "img/deep/x.css"}) {
        SCOPED_TRACE(f);
        EXPECT_DOUBLE_EQ(modifiedAt(dir.path() / f), want);
    }
    EXPECT_DOUBLE_EQ(modifiedAt(dir.path() / "img"), dirTime);  // directories untouched
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, 3);
    EXPECT_EQ(log[0].text, "Local file dates changed to: Monday, 01 Mar 1999 - 12:00:00");
    EXPECT_EQ(refreshes, 1);
}

// With showDialog left unset, the question goes through dialogs.confirm, carrying the oldest date
// and the warning about all local files.
TEST_F(TimeAdjustTest, WithoutAFrontEndDialogTheTextIsConfirmedThroughDialogs) {
    dialogs.confirmAnswers = {true};
    EXPECT_TRUE(Special1Click(context()));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, "confirm");
    EXPECT_TRUE(dialogs.saw("confirm",
                            "the date/time of the oldest file on your FTP server is:\n"
                            "Monday, 01 Mar 1999 - 12:00:00"));
    EXPECT_TRUE(dialogs.saw("confirm", "Press OK to alter the date/time on ALL local files"));
    EXPECT_DOUBLE_EQ(modifiedAt(dir.path() / "index.html"), encodeDateTime(1999, 2, 28, 12, 0, 0));
}

TEST_F(TimeAdjustTest, RefusesOrStopsWithoutTouchingAnyFile) {
    const TDateTime before = modifiedAt(dir.path() / "index.html");
    struct Case {
        const char* what;
        bool emptyRemote;
        TDateTime oldestDate;
        bool answer;
        const char* message;  // nullptr: no message box
    };
    // An empty remote tree or kNoRemoteDate ends with a message box and no question. A refused
    // dialog ends with no dialog call at all.
    const std::vector<Case> cases = {
        {"not connected", true, oldest, true, kTimeAdjustNeedsConnection},
        {"no remote date listed", false, form::kNoRemoteDate, true, kTimeAdjustNoRemoteDate},
        {"cancelled", false, oldest, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.calls.clear();
        if (c.emptyRemote) remoteTree.clear();
        TimeAdjustContext ctx = context();
        ctx.oldestRemoteDate = c.oldestDate;
        bool asked = false;
        ctx.showDialog = [&](TimeAdjustDialog&) {
            asked = true;
            return c.answer;
        };
        EXPECT_FALSE(Special1Click(ctx));
        if (c.message) {
            EXPECT_FALSE(asked);
            EXPECT_EQ(dialogs.texts("message"), std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(asked);
            EXPECT_TRUE(dialogs.calls.empty());
        }
        EXPECT_DOUBLE_EQ(modifiedAt(dir.path() / "index.html"), before);
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(refreshes, 0);
        // The fixture's remote tree is shared across iterations, so its node is put back after the
        // case that cleared it.
        if (c.emptyRemote)
            remoteTree.addChild(nullptr, detail(kindFile, "", "index.html"), "index.html",
                                stateFile);
    }
}

// The missing file gives one kind-2 line before the kind-3 summary, and the files that remain are
// still stamped.
TEST_F(TimeAdjustTest, AFileThatCannotBeOpenedIsLoggedAndTheRestAreStamped) {
    fs::remove(dir.path() / "img/logo.gif");
    dialogs.confirmAnswers = {true};
    EXPECT_TRUE(Special1Click(context()));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, 2);
    EXPECT_EQ(log[0].text, "KESTREL: could not open local file for date stamp");
    EXPECT_EQ(log[1].kind, 3);
    const TDateTime want = encodeDateTime(1999, 2, 28, 12, 0, 0);
    EXPECT_DOUBLE_EQ(modifiedAt(dir.path() / "img/deep/x.css"), want);
    EXPECT_DOUBLE_EQ(modifiedAt(dir.path() / "index.html"), want);
}
