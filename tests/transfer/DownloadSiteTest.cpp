// A download site, driven through the main window: the local deletions and directories, the
// RETR loop, the stamping of each file, and what a failed or stopped download leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>

#include "base/DateTime.h"
#include "support/FtpServers.h"
#include "support/ScriptedFtpServer.h"
#include "support/SessionRig.h"
#include "transfer/TimeStamp.h"
#include "transfer/TransferFixtures.h"

using namespace kestrel;
using namespace std::chrono_literals;
using test::SessionRig;
namespace fs = std::filesystem;

namespace {

// Each TEST_P runs once for every server kind listed by allFtpServerKinds().
class DownloadSite : public ::testing::TestWithParam<test::FtpServerKind> {};

// Names in the local directory other than the listing cache.
std::vector<std::string> localNames(const test::TempDir& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() != ".kdx") out.push_back(e.path().filename().string());
    // Sorted so that comparisons do not depend on the order of directory iteration.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST_P(DownloadSite, MirrorsTheServerWithListedTimesThenHasNothingToDo) {
    auto server = test::startFtpServer(GetParam());
    ASSERT_TRUE(server->ok()) << server->error();
    // Three days ago on a whole minute: recent enough to be listed with its time of day.
    const std::time_t listed = (std::time(nullptr) - 3 * 24 * 3600) / 60 * 60;
    // The files cover a nested path, a 1.5 MiB pattern, a name with a space and non-ASCII bytes,
    // and an empty file. All of them get the same listed time.
    for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
             {"site/a.txt", "alpha"},
             {"site/sub/b.bin", test::patternBytes(1536 * 1024, 3)},
             {"site/sp ace \xC3\xBC.txt", "utf-8"},
             {"site/sub/zero.txt", ""}})
        test::setMtime(server->writeFile(name, content), listed);
    // An empty directory checks that directories with no files in them are still created locally.
    server->makeDir("site/sub/empty");

    SessionRig rig;
    rig.addSite(server->host(), server->port(), server->user(), server->password(), "/site", true);
    ASSERT_TRUE(rig.loadLocal());
    ASSERT_TRUE(rig.connectAndWait()) << server->log();
    ASSERT_TRUE(rig.compareAndTransfer()) << server->log();
    EXPECT_TRUE(rig.sawStatus("Deleting 0 Old Files and Directories"));
    EXPECT_TRUE(rig.sawStatus("Creating New Directories"));
    EXPECT_TRUE(rig.sawStatus("Download files - 0% complete"));
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Download Complete");
    // The whole local tree must equal the server's site directory.
    EXPECT_EQ(test::snapshot(rig.local.path()), test::snapshot(server->root() / "site"));

    // Each file carries its listed time moved into PC time by the site's offset.
    const TFTPprofile& site = rig.form.site();
    const TDateTime offset = siteTimeOffset(site.checkPCTime, site.checkServerTime, false);
    int files = 0;
    for (TreeNode* n = rig.form.remoteTree.first(); n; n = rig.form.remoteTree.next(n)) {
        // Directories and kestrel.chk are skipped, so `files` counts only the four files written
        // above.
        if (n->detail.isDirectory() || n->text() == "kestrel.chk") continue;
        ++files;
        // relativePath() starts with '/'. Dropping it matters because joining an absolute path
        // with operator/ would replace the local root.
        const fs::path local = rig.local.path() / n->detail.relativePath().substr(1);
        const std::time_t stamped = test::mtimeOf(local);
        // The stamp must match the listed time shifted by the site offset to within 1 s.
        EXPECT_LE(std::llabs(stamped - toUnixTime(n->detail.dateTime + offset)), 1) << local;
        EXPECT_LE(std::llabs(stamped - listed), 61) << local;  // the probe's minute of error
    }
    EXPECT_EQ(files, 4);
    ASSERT_TRUE(rig.disconnectAndWait());

    // A new session sees every local file as current.
    ASSERT_TRUE(rig.loadLocal());
    // Clearing the log lines makes countCommands() see only the second session.
    rig.logLines.clear();
    ASSERT_TRUE(rig.connectAndWait()) << server->log();
    ASSERT_TRUE(rig.compareAndTransfer());
    EXPECT_EQ(test::countCommands(rig.logLines, "RETR"), 0);
    EXPECT_EQ(rig.form.run.counters.transferCount, 0);
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Download Complete");
    rig.disconnectAndWait();
}

// The name generator turns each server kind into a readable test name suffix.
INSTANTIATE_TEST_SUITE_P(Servers, DownloadSite, ::testing::ValuesIn(test::allFtpServerKinds()),
                         [](const auto& info) { return test::ftpServerKindName(info.param); });

namespace {

// One remote file, newer than the local copy, on a scripted server.
class DownloadScripted : public ::testing::Test {
  protected:
    void SetUp() override {
        // Formats yesterday's local time in the ls style that shows the time of day, so the listed
        // file is newer than the local copy.
        char date[32];
        const std::time_t yesterday = std::time(nullptr) - 24 * 3600;
        std::strftime(date, sizeof date, "%b %d %H:%M", std::localtime(&yesterday));
        // 1024*1024 bytes, so the listed size is 1048576.
        remote = test::patternBytes(1024 * 1024, 4);
        server.setFile(remote);
        // A single ls-style line for page.html, with the exact size of `remote`, which the client
        // can check after a transfer.
        server.setListing("-rw-r--r--   1 web web " + std::to_string(remote.size()) + " " + date +
                          " page.html\r\n");
        rig.local.write("page.html", "old copy");
        // A stamp older than yesterday, so the compare marks the remote file as newer and fetches
        // it.
        test::setMtime(rig.local.path() / "page.html", 1577836800);  // 2020
        rig.addSite("127.0.0.1", server.port(), "u", "p", "/", true);
        rig.form.settings.options.timeOffset = true;  // no clock probe
    }
    void connect() {
        ASSERT_TRUE(rig.loadLocal());
        ASSERT_TRUE(rig.connectAndWait());
    }
    // Content, stamp and the directory listing together show that no partial or temporary file was
    // left beside the old copy.
    void expectOldCopyAlone() {
        EXPECT_EQ(rig.local.read("page.html"), "old copy");
        EXPECT_EQ(test::mtimeOf(rig.local.path() / "page.html"), 1577836800);
        EXPECT_EQ(localNames(rig.local), std::vector<std::string>{"page.html"});
    }
    void interruptDownload(const std::function<void()>& press);
    test::ScriptedFtpServer server;
    SessionRig rig;
    std::string remote;
};

}  // namespace

TEST_F(DownloadScripted, ChangedFileReplacesTheOldCopy) {
    connect();
    ASSERT_TRUE(rig.compareAndTransfer());
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Download Complete");
    EXPECT_EQ(rig.local.read("page.html"), remote);
    EXPECT_EQ(localNames(rig.local), std::vector<std::string>{"page.html"});
    EXPECT_EQ(rig.form.run.counters.transferRemaining, 0);
    rig.disconnectAndWait();
}

TEST_F(DownloadScripted, DroppedDataConnectionKeepsTheOldCopy) {
    // Sends half the file, closes the data connection and reports 426, so the client sees a failed
    // transfer.
    server.on("RETR", [this](test::ScriptedFtpServer::Session& s, const std::string&) {
        if (!s.openData()) return s.send("425 No data connection\r\n");
        s.send("150 Opening BINARY connection\r\n");
        s.sendData(remote.substr(0, remote.size() / 2));
        s.closeData();
        s.send("426 Connection closed; transfer aborted.\r\n");
    });
    // The one prompt is answered No, which ends the transfer, hence the canceled status.
    rig.dialogs.promptAnswers = {form::promptNo};
    connect();
    ASSERT_TRUE(rig.compareAndTransfer());
    EXPECT_EQ(
        rig.dialogs.texts("prompt"),
        std::vector<std::string>{"Could not download: page.html\nTry to continue with transfer?"});
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Transfer canceled");
    expectOldCopyAlone();
    rig.disconnectAndWait();
}

TEST_F(DownloadScripted, HalfAFileWithAFalseCompleteReplyKeepsTheOldCopy) {
    // The data connection was cut, yet the server says 226: the listing's size tells.
    server.on("RETR", [this](test::ScriptedFtpServer::Session& s, const std::string&) {
        if (!s.openData()) return s.send("425 No data connection\r\n");
        s.send("150 Opening BINARY connection\r\n");
        s.sendData(remote.substr(0, remote.size() / 2));
        s.closeData();
        s.send("226 Transfer complete\r\n");
    });
    // The 226 reply claims success, so only the size mismatch can cause the prompt that is
    // answered here.
    rig.dialogs.promptAnswers = {form::promptNo};
    connect();
    ASSERT_TRUE(rig.compareAndTransfer());
    EXPECT_EQ(
        rig.dialogs.texts("prompt"),
        std::vector<std::string>{"Could not download: page.html\nTry to continue with transfer?"});
    expectOldCopyAlone();
    rig.disconnectAndWait();
}

// A RETR that pauses half-way; `press` is clicked from the loop once data has arrived.
void DownloadScripted::interruptDownload(const std::function<void()>& press) {
    // Half the file, then a 1.5 s pause while the data connection stays open, which gives the
    // timer time to press during the download.
    server.on("RETR", [this](test::ScriptedFtpServer::Session& s, const std::string&) {
        if (!s.openData()) return s.send("425 No data connection\r\n");
        s.send("150 Opening BINARY connection\r\n");
        s.sendData(remote.substr(0, remote.size() / 2));
        s.pause(1500ms);
        s.sendData(remote.substr(remote.size() / 2));
        s.closeData();
        s.send("226 Transfer complete\r\n");
    });
    connect();
    bool pressed = false;
    const auto timer = rig.loop.startTimer(
        20,
        [&] {
            // `pressed` makes sure `press` runs once, and only after some bytes of the download
            // have arrived.
            if (!pressed && rig.form.run.downloading && rig.form.FTPmarlin1.BytesTransferred > 0) {
                pressed = true;
                press();
            }
        },
        true);
    // The steps of compareAndTransfer() are done by hand, because the wait here must also require
    // that the press happened.
    rig.form.runCompare();
    rig.form.transfer.updateBtnClick();
    ASSERT_TRUE(rig.loop.runUntil([&] { return pressed && !rig.form.transfer.active(); }, 20s));
    // The timer's callback captures locals by reference, so it must be stopped before this
    // function returns.
    rig.loop.stopTimer(timer);
}

TEST_F(DownloadScripted, StopDuringADownloadKeepsTheOldCopy) {
    interruptDownload([this] { rig.form.stopBtnClick(); });
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Transfer canceled");
    EXPECT_FALSE(rig.form.run.downloading);
    EXPECT_EQ(rig.form.ui.transfer.Label37.caption(), "");
    EXPECT_EQ(rig.form.ui.transfer.Label13.caption(), "");
    expectOldCopyAlone();
    // The rest of the data and the final reply change nothing.
    rig.loop.runUntil([] { return false; }, 2500ms);
    expectOldCopyAlone();
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Transfer canceled");
    rig.disconnectAndWait();
}

TEST_F(DownloadScripted, DisconnectDuringADownloadKeepsTheOldCopy) {
    interruptDownload([this] { rig.form.connectBtnClick(); });
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.form.run.sessionEnded; }, 20s));
    // Runs past the server's pause, so that late data cannot touch the old copy after the
    // disconnect.
    rig.loop.runUntil([] { return false; }, 2500ms);
    EXPECT_FALSE(rig.form.run.downloading);
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Kestrel is no longer connected to the FTP server");
    expectOldCopyAlone();
}

TEST_F(DownloadScripted, RetrieveSuffixAndWhereTheFileIsSaved) {
    struct Case {
        bool saveExt;
        const char* savedAs;
    } const cases[] = {{false, "page.html"}, {true, "page.html;1"}};
    // ";1" is added to the name in RETR. saveExt decides whether the saved local file keeps that
    // suffix.
    rig.form.settings.options.fileGet = ";1";
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savedAs);
        rig.form.settings.options.saveExt = c.saveExt;
        // Each case removes the suffixed file and restores the old copy, so every case downloads
        // again.
        fs::remove(rig.local.path() / "page.html;1");
        rig.local.write("page.html", "old copy");
        test::setMtime(rig.local.path() / "page.html", 1577836800);
        ASSERT_TRUE(rig.loadLocal());
        ASSERT_TRUE(rig.compareAndTransfer());
        std::string lastRetrieve;
        for (const std::string& l : server.commands())
            if (l.rfind("RETR", 0) == 0) lastRetrieve = l;
        // The request has the suffix in both cases; only the local name differs.
        EXPECT_EQ(lastRetrieve, "RETR /page.html;1");
        EXPECT_EQ(rig.local.read(c.savedAs), remote);
    }
    rig.disconnectAndWait();
}

TEST_F(DownloadScripted, LocalDeletionsAreConfirmedBackwards) {
    struct Case {
        const char* name;
        std::vector<int> answers;
        std::vector<std::string> prompts;
        std::vector<std::string> left;  // local names afterwards, besides page.html
        const char* status;
        int retrieves;
    };
    // Prompts arrive children first: extra.txt, then olddir/x.txt, then olddir itself.
    const std::string ask = "Confirm deletion\nReally delete: ";
    const Case cases[] = {
        {"yes, no, yes",
         {form::promptYes, form::promptNo, form::promptYes},
         {ask + "/extra.txt", ask + "/olddir/x.txt", ask + "/olddir"},
         {"olddir"},  // refused for its kept file: a failed item, though its node goes
         "Download Complete - 1 item failed",
         1},
        {"cancel",
         {form::promptCancel},
         {ask + "/extra.txt"},
         {"extra.txt", "olddir"},
         "Transfer canceled",
         0},
    };
    rig.form.settings.options.confirmDelete = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.local.write("extra.txt", "not on the server");
        rig.local.write("olddir/x.txt", "neither");
        rig.local.write("page.html", "old copy");
        test::setMtime(rig.local.path() / "page.html", 1577836800);
        rig.dialogs.calls.clear();
        // Only the scripted answers are queued; a prompt beyond them gets the dialog's default.
        rig.dialogs.promptAnswers.assign(c.answers.begin(), c.answers.end());
        // The connection is kept from the first case to the next; only the first case connects.
        if (!rig.form.run.connected) connect();
        ASSERT_TRUE(rig.loadLocal());
        rig.logLines.clear();
        ASSERT_TRUE(rig.compareAndTransfer());
        EXPECT_EQ(rig.dialogs.texts("prompt"), c.prompts);
        EXPECT_EQ(rig.form.ui.StatusBar1.text(), c.status);
        EXPECT_EQ(test::countCommands(rig.logLines, "RETR"), c.retrieves);
        std::vector<std::string> expected = c.left;
        expected.push_back("page.html");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(localNames(rig.local), expected);
        const TransferOutcome& outcome = rig.form.transfer.outcome();
        // Three answers mark the first case: Yes deletes extra.txt, No keeps x.txt, and so the Yes
        // for olddir fails with ENOTEMPTY while the download still runs. In the second case Cancel
        // at the first prompt ends everything, deletes nothing and fetches nothing.
        if (c.answers.size() == 3) {
            ASSERT_EQ(outcome.failures.size(), 1u);
            EXPECT_EQ(outcome.failures[0].item.action, TransferAction::removeLocalDir);
            EXPECT_EQ(outcome.failures[0].item.path, "/olddir");
            EXPECT_EQ(outcome.failures[0].reason, std::strerror(ENOTEMPTY));
            EXPECT_EQ(outcome.deleted, 1);  // extra.txt
        } else {
            EXPECT_TRUE(outcome.failures.empty());
            EXPECT_EQ(outcome.end, TransferEnd::canceled);
        }
    }
    rig.disconnectAndWait();
}
