/*
 * Tests LocalScan, which walks a local site directory into a local FileTree. ScanRun ties a
 * temporary directory, a RunState, scripted dialogs and recording callbacks for status, log and
 * window actions to one scan, so each test can check the tree's shape, the exact order of window
 * calls, the flags and the messages. The cases cover ordering, hidden entries, left-out cache
 * files, the ignore filter, minute-cut local times, symlinks inside and outside the site,
 * unreadable directories (made to fail through options.openDirectory or through real permissions
 * in a child process), progress steps, stopping, a missing or file root, refusal while another
 * load runs, and the refresh and change-directory buttons.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "trees/LocalScan.h"

using namespace kestrel;
namespace fs = std::filesystem;
using kestrel::test::ScriptedDialogs;
using kestrel::test::TempDir;

namespace {

// Local time 2020-05-17 10:15:59.
std::time_t sampleTime() {
    // tm_year counts from 1900 and tm_mon from zero, which is how these values give the time named
    // above.
    std::tm tm{};
    tm.tm_year = 120;
    tm.tm_mon = 4;
    tm.tm_mday = 17;
    tm.tm_hour = 10;
    tm.tm_min = 15;
    tm.tm_sec = 59;
    // -1 lets mktime decide daylight saving, so the result is that local wall-clock time in
    // whatever zone the tests run.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Returns void because gtest's ASSERT macros can only be used in a void function.
void setTime(const fs::path& p, std::time_t t) {
    // Access and modification times are both set; AT_SYMLINK_NOFOLLOW makes a link's own times
    // change rather than its target's.
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// A local scan of a temporary directory with a recording window.
struct ScanRun {
    // Declared first, so it is destroyed last and the directory outlives the scan that reads it.
    TempDir dir;
    FileTree tree{FileTree::localTag};
    form::RunState run;
    ScriptedDialogs dialogs;
    std::vector<std::string> statuses, logs, calls;
    form::WorkContext work;
    // Declared after tree, run and work because it is built from them and members are initialised
    // in declaration order.
    LocalScan scan{tree, run, work};
    // Recorded before any scan; the destructor restores it even if a test fails part-way.
    fs::path savedCwd = fs::current_path();

    ScanRun() {
        work.dialogs = &dialogs;
        work.setStatus = [this](const std::string& t) { statuses.push_back(t); };
        work.writeLog = [this](int, const std::string& t) { logs.push_back(t); };
        // The scan's root is the temporary directory, so every relative path starts under it.
        scan.localRoot = dir.str();
        // Each window callback records a short token, letting tests compare the exact order of
        // window actions.
        scan.window.allButtonsOff = [this] { calls.push_back("off"); };
        scan.window.mainButtonsOn = [this] { calls.push_back("on"); };
        scan.window.stopBtnClick = [this] { calls.push_back("stop"); };
        scan.window.enableStopBtn = [this](bool on) { calls.push_back(on ? "stop+" : "stop-"); };
        scan.window.resetSessionState = [this] { calls.push_back("reset"); };
        scan.window.saveListingCache = [this] { calls.push_back("save"); };
        scan.window.loadListingCache = [this] { calls.push_back("load"); };
        scan.window.setLocalDirectory = [this](const std::string& d) {
            calls.push_back("dir " + d);
        };
    }
    ~ScanRun() { fs::current_path(savedCwd); }

    // "path/name kind size" for every node in tree order.
    std::vector<std::string> shape() const {
        std::vector<std::string> out;
        for (const TreeNode* n = tree.first(); n; n = tree.next(n))
            out.push_back(n->detail.relativePath() + (n->detail.isDirectory() ? " D " : " F ") +
                          std::to_string(n->detail.size));
        return out;
    }
    int countStatuses(const std::string& prefix) const {
        int n = 0;
        // rfind with position 0 is a starts-with test; the bool adds as 0 or 1.
        for (const std::string& s : statuses) n += s.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST(LocalScan, LoadsDirectoriesFirstThenFilesByNameWithHiddenItemsAndNoCacheFiles) {
    ScanRun s;
    s.dir.write("B.htm", "bb");
    s.dir.write("a.htm", "a");
    s.dir.write(".htaccess", "xyz");
    s.dir.write("0A1B2C3D.kdx", "cache");
    s.dir.write("old.KDX.bak", "cache");
    s.dir.write("sub/inner.htm", "1234");
    s.dir.write("sub/deeper/z.gif", "12345");
    s.dir.write(".hiddenDir/h.txt", "h");
    s.dir.write("_vti_cnf/x.htm", "x");
    fs::create_directory(s.dir.path() / "empty");
    s.scan.options.refreshIgnore = true;
    s.scan.options.isIgnored = [](const TDetail& d) { return d.name == "_vti_cnf"; };

    ASSERT_TRUE(s.scan.loadLocalTree());
    EXPECT_EQ(s.shape(), (std::vector<std::string>{
                             "/.hiddenDir D 0",
                             "/.hiddenDir/h.txt F 1",
                             "/empty D 0",
                             "/sub D 0",
                             "/sub/deeper D 0",
                             "/sub/deeper/z.gif F 5",
                             "/sub/inner.htm F 4",
                             "/.htaccess F 3",
                             "/a.htm F 1",
                             "/B.htm F 2",
                         }));
    EXPECT_EQ(s.statuses.back(), "Local Directory Loaded");
    // Buttons off, stop enabled during the walk, stop disabled, buttons back on.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"off", "stop+", "stop-", "on"}));
    EXPECT_EQ(fs::current_path(), s.savedCwd);
    EXPECT_EQ(s.scan.unreadableDirectories(), 0);
    EXPECT_FALSE(s.tree.rootListingIncomplete());
    EXPECT_FALSE(s.run.localLoading);
    // The ignored directory was never entered.
    EXPECT_EQ(s.countStatuses("Loading Local Directory - /_vti_cnf"), 0);
    EXPECT_GT(s.countStatuses("Loading Local Directory - /sub/deeper - ["), 0);
}

// The scan drops seconds (10:15:59 becomes 10:15:00) and reads local time, matching mktime in
// sampleTime.
TEST(LocalScan, TimesAreLocalAndCutToTheMinute) {
    ScanRun s;
    setTime(s.dir.write("f.htm", "x"), sampleTime());
    ASSERT_TRUE(s.scan.loadLocalTree());
    ASSERT_NE(s.tree.first(), nullptr);
    EXPECT_EQ(formatDateTime("yyyy-mm-dd hh:nn:ss", s.tree.first()->detail.dateTime),
              "2020-05-17 10:15:00");
}

// Links count as their targets: file-link is a 10-byte file and dir-link is walked like data.
// back-to-root points at the root, so it stays an unentered directory, logged once each time it is
// met; the dangling link and the FIFO are left out.
TEST(LocalScan, LinksCountAsWhatTheyPointToAndLoopsAreNotFollowed) {
    ScanRun s;
    const fs::path target = s.dir.write("data/target.bin", "0123456789");
    setTime(target, sampleTime());
    fs::create_symlink(target, s.dir.path() / "file-link");
    fs::create_symlink(s.dir.path() / "data", s.dir.path() / "dir-link");
    fs::create_symlink(s.dir.path(), s.dir.path() / "data" / "back-to-root");
    fs::create_symlink(s.dir.path() / "nowhere", s.dir.path() / "dangling");
    ::mkfifo((s.dir.path() / "pipe").c_str(), 0600);

    ASSERT_TRUE(s.scan.loadLocalTree());
    EXPECT_EQ(s.shape(), (std::vector<std::string>{
                             "/data D 0",
                             "/data/back-to-root D 0",
                             "/data/target.bin F 10",
                             "/dir-link D 0",
                             "/dir-link/back-to-root D 0",
                             "/dir-link/target.bin F 10",
                             "/file-link F 10",
                         }));
    // The last node in tree order is /file-link, whose time is the target's.
    const TreeNode* link = s.tree.last();
    EXPECT_EQ(formatDateTime("hh:nn", link->detail.dateTime), "10:15");
    EXPECT_EQ(s.logs.size(), 2u);  // each back-to-root once
}

// Links that leave the site directory are never followed: a link to "/" must not walk the
// whole system. A directory link stays as a directory whose contents are unknown; a file link
// is left out and its directory counts as not fully read, so nothing is deleted for it.
TEST(LocalScan, LinksLeavingTheSiteAreNotFollowed) {
    ScanRun s;
    TempDir outside;
    const fs::path secret = outside.write("secret.txt", "do not send");
    outside.write("shared/pic.gif", "gif");
    s.dir.write("index.htm", "home");
    s.dir.write("sub/page.htm", "page");
    // An absolute link to "/" leaves the site; it must appear as a directory flagged incomplete
    // and not be walked.
    fs::create_symlink("/", s.dir.path() / "everything");
    fs::create_symlink(outside.path() / "shared", s.dir.path() / "shared");
    fs::create_symlink(secret, s.dir.path() / "sub" / "secret.txt");
    // A relative link resolves from its own directory, so it lands on index.htm inside the site
    // and is followed.
    fs::create_symlink("../index.htm", s.dir.path() / "sub" / "home.htm");  // inside: followed

    ASSERT_TRUE(s.scan.loadLocalTree());
    EXPECT_EQ(s.shape(), (std::vector<std::string>{
                             "/everything D 0",
                             "/shared D 0",
                             "/sub D 0",
                             "/sub/home.htm F 4",
                             "/sub/page.htm F 4",
                             "/index.htm F 4",
                         }));
    std::map<std::string, bool> incomplete;
    for (const TreeNode* n = s.tree.first(); n; n = s.tree.next(n))
        incomplete[n->detail.relativePath()] = n->listingIncomplete();
    EXPECT_TRUE(incomplete["/everything"]);
    EXPECT_TRUE(incomplete["/shared"]);
    EXPECT_TRUE(incomplete["/sub"]);  // its secret.txt link was left out
    EXPECT_FALSE(s.tree.rootListingIncomplete());
    // The three unfollowed links are everything, shared and secret.txt, one log line each.
    EXPECT_EQ(s.scan.linksNotFollowed(), 3);
    EXPECT_EQ(s.scan.unreadableDirectories(), 0);
    EXPECT_EQ(s.logs.size(), 3u);
}

// A directory that cannot be opened, or whose reading fails part-way, is flagged like an
// unlisted remote directory and reported; the rest of the walk goes on.
TEST(LocalScan, UnreadableDirectoriesAreFlaggedCountedAndLogged) {
    struct Case {
        const char* name;
        std::string failing;  // relative path whose open fails ("" : none)
        int error;
        std::vector<std::string> flagged;
        bool rootFlagged;
    };
    const std::vector<Case> cases = {
        {"Denied", "/locked", EACCES, {"/locked"}, false},
        {"DeniedDeep", "/open/inner", EACCES, {"/open/inner"}, false},
        {"IoError", "/open", EIO, {"/open"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRun s;
        s.dir.write("locked/a.htm", "a");
        s.dir.write("open/inner/b.htm", "b");
        s.dir.write("open/c.htm", "c");
        s.dir.write("top.htm", "t");
        // The hook compares full paths, so the relative failing path is joined to the temp
        // directory.
        const std::string failing = s.dir.str() + c.failing;
        s.scan.options.openDirectory = [failing, &c](const std::string& path) {
            if (path == failing) {
                errno = c.error;
                return -1;
            }
            // Every other path gets a real descriptor; O_DIRECTORY makes open fail on anything
            // that is not a directory, and O_CLOEXEC keeps it out of child processes.
            return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        };
        ASSERT_TRUE(s.scan.loadLocalTree());
        std::vector<std::string> flagged;
        for (const TreeNode* n = s.tree.first(); n; n = s.tree.next(n))
            if (n->listingIncomplete()) flagged.push_back(n->detail.relativePath());
        EXPECT_EQ(flagged, c.flagged);
        EXPECT_EQ(s.tree.rootListingIncomplete(), c.rootFlagged);
        EXPECT_EQ(s.scan.unreadableDirectories(), 1);
        ASSERT_EQ(s.logs.size(), 1u);
        // The log text carries the strerror message and the full failing path.
        EXPECT_NE(s.logs[0].find("Local directory could not be read (" +
                                 std::string(std::strerror(c.error)) +
                                 "); nothing will be deleted below it: " + failing),
                  std::string::npos)
            << s.logs[0];
        // Everything outside the failing directory was read.
        const std::vector<std::string> shape = s.shape();
        EXPECT_NE(std::find(shape.begin(), shape.end(), "/top.htm F 1"), shape.end());
    }
}

// The same with real permissions: a directory the scanning user may not read. Root reads
// everything, so the scan then runs in a child process under an unprivileged user.
TEST(LocalScan, DirectoryWithoutReadPermissionIsFlagged) {
    ScanRun s;
    s.dir.write("private/a.htm", "a");
    s.dir.write("public/b.htm", "b");
    // The site root gets owner rwx and read-and-enter for others, so an unprivileged user can walk
    // it; private then gets no permissions at all.
    fs::permissions(s.dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    fs::permissions(s.dir.path() / "private", fs::perms::none);

    // The result is reduced to one string so the child process can send it back through the pipe;
    // "!" marks a node flagged incomplete.
    const auto scanAndReport = [&s]() -> std::string {
        const bool loaded = s.scan.loadLocalTree();
        std::string report = loaded ? "loaded" : "failed";
        for (const TreeNode* n = s.tree.first(); n; n = s.tree.next(n))
            report += " " + n->detail.relativePath() + (n->listingIncomplete() ? "!" : "");
        return report + " unreadable=" + std::to_string(s.scan.unreadableDirectories());
    };
    std::string report;
    // A non-root user is already refused by the permissions, so the scan runs in this process.
    if (::geteuid() != 0) {
        report = scanAndReport();
    } else {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            // The child drops group before user, since after setuid it could no longer change its
            // group; exit code 3 means the switch failed.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            const std::string r = scanAndReport();
            // _exit keeps the child from running destructors and exit handlers copied from the
            // parent; exit code 4 means a short write.
            const bool written = ::write(fds[1], r.data(), r.size()) == ssize_t(r.size());
            ::_exit(written ? 0 : 4);
        }
        ::close(fds[1]);
        char buf[512];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) report.append(buf, std::size_t(n));
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Permissions are restored so the temporary directory can be removed afterwards.
    fs::permissions(s.dir.path() / "private", fs::perms::owner_all);
    EXPECT_EQ(report, "loaded /private! /public /public/b.htm unreadable=1");
}

// With 999 files the loop reports every 50 entries, 20 times; with 1000 it reports every 200, 5
// times; each is followed by one final progress status.
TEST(LocalScan, ProgressEveryFiftyOrTwoHundredEntries) {
    struct Case {
        int files;
        int steps;  // statuses inside the loop, then one final
        const char* last;
    } cases[] = {
        {999, 20, "Loading Local Directory - top - [999 of 999 files]"},
        {1000, 5, "Loading Local Directory - top - [1000 of 1000 files]"},
    };
    for (const Case& c : cases) {
        ScanRun s;
        for (int i = 0; i < c.files; ++i) s.dir.write("f" + std::to_string(i), "");
        ASSERT_TRUE(s.scan.loadLocalTree());
        EXPECT_EQ(s.countStatuses("Loading Local Directory - top - ["), c.steps + 1) << c.files;
        // The very last status is the load-finished message, so the final progress line is the
        // second to last.
        EXPECT_EQ(s.statuses[s.statuses.size() - 2], c.last);
        EXPECT_EQ(s.tree.count(), static_cast<std::size_t>(c.files));
    }
}

// The replaced setStatus sets stopRequested at the first top-level progress status; the walk stops
// between entries, keeps the /a directory already added without its contents, and still reports
// success.
TEST(LocalScan, StopEndsTheWalkBetweenEntriesAndKeepsWhatWasAdded) {
    ScanRun s;
    s.dir.write("a/1", "");
    s.dir.write("b/2", "");
    s.dir.write("c", "");
    s.work.setStatus = [&](const std::string& t) {
        s.statuses.push_back(t);
        if (t.rfind("Loading Local Directory - top", 0) == 0) s.run.stopRequested = true;
    };
    EXPECT_TRUE(s.scan.loadLocalTree());
    EXPECT_EQ(s.shape(), std::vector<std::string>{"/a D 0"});
}

// With the prompt on, "yes" creates and loads the root while "no" fails without creating it; with
// the prompt off nothing is asked and the load fails.
TEST(LocalScan, MissingRootIsCreatedOnRequestOrReported) {
    struct Case {
        bool errorPrompt;
        bool answer;
        bool loaded;
        bool created;
        int prompts;
    } cases[] = {
        {true, true, true, true, 1},
        {true, false, false, false, 1},
        {false, true, false, false, 0},
    };
    for (const Case& c : cases) {
        ScanRun s;
        const std::string root = (s.dir.path() / "site").string();
        s.scan.localRoot = root;
        s.scan.options.errorPrompt = c.errorPrompt;
        // The answer is queued in every case; it simply goes unused when no prompt is shown.
        s.dialogs.confirmAnswers.push_back(c.answer);
        EXPECT_EQ(s.scan.loadLocalTree(), c.loaded);
        EXPECT_EQ(fs::is_directory(root), c.created);
        ASSERT_EQ(static_cast<int>(s.dialogs.texts("confirm").size()), c.prompts);
        if (c.prompts) {
            EXPECT_EQ(s.dialogs.texts("confirm")[0],
                      "The local directory \"" + root +
                          "\" on your PC does not exist. Would you like Kestrel to create the "
                          "directory now?");
        }
        // The process's working directory is never changed: file dialogs and relative
        // paths elsewhere depend on it.
        EXPECT_EQ(fs::current_path(), s.savedCwd);
        if (c.loaded) {
            EXPECT_EQ(s.statuses.back(), "Local Directory Loaded");
        } else {
            EXPECT_EQ(s.statuses.back(), "Could not change to local directory: " + root);
            // A failed load leaves the buttons through off, stop and on.
            EXPECT_EQ(s.calls, (std::vector<std::string>{"off", "stop", "on"}));
        }
    }
}

// A root that exists as a regular file fails the load without any dialog.
TEST(LocalScan, ARootThatIsAFileIsNeverOfferedForCreation) {
    ScanRun s;
    s.scan.localRoot = s.dir.write("plain", "x").string();
    EXPECT_FALSE(s.scan.loadLocalTree());
    EXPECT_TRUE(s.dialogs.calls.empty());
}

// While a remote load runs, the call returns true yet adds nothing and only switches the buttons
// off.
TEST(LocalScan, ALoadIsRefusedWhileAnotherRuns) {
    ScanRun s;
    s.dir.write("a", "");
    s.run.remoteLoading = true;
    EXPECT_TRUE(s.scan.loadLocalTree());
    EXPECT_EQ(s.tree.count(), 0u);
    EXPECT_EQ(s.calls, std::vector<std::string>{"off"});
}

// Refresh starts with its own status and ends with the node count: d, d/x and y make 3.
TEST(LocalScan, RefreshButtonReloadsAndCountsTheNodes) {
    ScanRun s;
    s.dir.write("d/x", "");
    s.dir.write("y", "");
    s.scan.refreshLocalBtnClick();
    EXPECT_EQ(s.statuses.front(), "Refreshing Local Directory");
    EXPECT_EQ(s.statuses.back(), "Local Directory Loaded: 3");
    s.dir.write("z", "");
    s.scan.refreshLocalBtnClick();  // rebuilt from scratch, nothing doubled
    // The second refresh rebuilds the tree from scratch, giving 4 nodes rather than 7.
    EXPECT_EQ(s.tree.count(), 4u);
}

// The order is: buttons off, save the cache when connected, set the directory, reset the session,
// a full load, reload the cache only when connected and not downloading, then buttons on.
TEST(LocalScan, ChangeButtonSwitchesDirectoryAndHandlesTheCache) {
    struct Case {
        bool connected, download;
        std::vector<std::string> calls;
    } cases[] = {
        {false, false, {"off", "dir NEW", "reset", "off", "stop+", "stop-", "on", "on"}},
        {true,
         false,
         {"off", "save", "dir NEW", "reset", "off", "stop+", "stop-", "on", "load", "on"}},
        {true, true, {"off", "save", "dir NEW", "reset", "off", "stop+", "stop-", "on", "on"}},
    };
    for (const Case& c : cases) {
        ScanRun s;
        // The parent of the written file becomes the new local root.
        const std::string other = s.dir.write("other/file.htm", "x").parent_path().string();
        s.run.connected = c.connected;
        s.scan.window.downloadSite = [&] { return c.download; };
        s.dialogs.folderAnswers.push_back(other);
        s.scan.changeLocalBtnClick();
        std::vector<std::string> expected = c.calls;
        // "dir NEW" stands in for the chosen path, which is only known once the temporary
        // directory exists.
        for (std::string& e : expected)
            if (e == "dir NEW") e = "dir " + other;
        EXPECT_EQ(s.calls, expected);
        EXPECT_EQ(s.scan.localRoot, other);
        EXPECT_EQ(s.shape(), std::vector<std::string>{"/file.htm F 1"});
        EXPECT_EQ(s.statuses.back(), "Local Directory Loaded: 1");
        EXPECT_TRUE(s.dialogs.saw("folder", "Select a path to use for your local directory..."));
    }
}

// With no scripted folder answer the dialog acts as cancelled and no window call is made; with a
// remote load running, the second click returns before asking, so the dialog count stays at the
// first click's one.
TEST(LocalScan, ChangeButtonDoesNothingOnCancelOrDuringARefresh) {
    ScanRun s;
    s.scan.changeLocalBtnClick();  // no scripted answer: cancel
    EXPECT_TRUE(s.calls.empty());
    s.run.remoteLoading = true;
    s.dialogs.folderAnswers.push_back(s.dir.str());
    s.scan.changeLocalBtnClick();
    EXPECT_EQ(s.dialogs.texts("folder").size(), 1u);  // only the first click asked
    EXPECT_TRUE(s.calls.empty());
}

}  // namespace
