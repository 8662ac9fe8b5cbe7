// An upload site against real servers, driven through the main window: compare, then the
// Upload button; the server's files are checked on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>

#include "support/FtpServers.h"
#include "support/ScriptedFtpServer.h"
#include "support/SessionRig.h"
#include "transfer/TransferFixtures.h"

using namespace kestrel;
using namespace std::chrono_literals;
using test::SessionRig;
namespace fs = std::filesystem;

namespace {

// Taken once from the wall clock when the test binary starts, so every file stamped with it has
// the same time: 2 * 24 * 3600 = 172800 seconds before that moment.
const std::time_t kTwoDaysAgo = std::time(nullptr) - 2 * 24 * 3600;

// Nested directories, an empty directory, a 0-byte and a multi-megabyte file, names with
// spaces and UTF-8; every file two days old, so a later change is newer.
void writeSite(const test::TempDir& local) {
    local.write("index.html", "<html>home</html>");
    local.write("docs/readme.txt", "version 1\n");
    local.write("docs/zero.bin", "");
    // 3 * 1024 * 1024 + 17 = 3145745 bytes, an odd size, so it is not a whole multiple of any
    // power-of-two buffer and the last block is a partial one.
    local.write("docs/deep/nested/big.bin", test::patternBytes(3 * 1024 * 1024 + 17, 1));
    // The UTF-8 bytes are split into two literals because "\x9Fe" would otherwise be read as a
    // single hex escape that swallows the 'e'.
    local.write(
        "photos/Gr\xC3\xBC\xC3\x9F"
        "e caf\xC3\xA9.txt",
        "utf-8 name");
    // This file and old/stale.txt are the entries the first test later removes locally.
    local.write("remove me.txt", "to be deleted");
    local.write("old/stale.txt", "in a directory to be removed");
    // An empty directory has no file for write to create, so it is made directly.
    fs::create_directories(local.path() / "empty dir");
    // The recursive walk visits directories as well as files, so both get the same old time.
    for (const auto& e : fs::recursive_directory_iterator(local.path()))
        test::setMtime(e.path(), kTwoDaysAgo);
}

// Each TEST_P below runs once per server kind listed by allFtpServerKinds, against a freshly
// started server.
class UploadSite : public ::testing::TestWithParam<test::FtpServerKind> {
  protected:
    void SetUp() override {
        // A new server per test keeps each test's remote files separate from the others.
        server = test::startFtpServer(GetParam());
        ASSERT_TRUE(server->ok()) << server->error();
        // www is the remote root that connect hands to addSite as "/www".
        server->makeDir("www");
    }
    void connect(SessionRig& rig) {
        // The local tree must be loaded before connecting, so the compare started later has both
        // sides to work with.
        rig.addSite(server->host(), server->port(), server->user(), server->password(), "/www");
        ASSERT_TRUE(rig.loadLocal());
        ASSERT_TRUE(rig.connectAndWait()) << server->log();
    }
    std::unique_ptr<test::FtpServer> server;
};

}  // namespace

TEST_P(UploadSite, MirrorsTheSiteThenMakesExactlyTheLocalChanges) {
    SessionRig rig;
    writeSite(rig.local);
    connect(rig);

    // The first run has an empty www, so every local item is uploaded; the snapshots must then
    // match, and the counters and buttons must show the run finished.
    ASSERT_TRUE(rig.compareAndTransfer()) << server->log();
    ASSERT_EQ(rig.form.ui.StatusBar1.text(), "Remote Site Update Complete") << rig.logText();
    EXPECT_EQ(test::snapshot(server->root() / "www"), test::snapshot(rig.local.path()));
    EXPECT_EQ(rig.form.run.counters.transferRemaining, 0);
    EXPECT_FALSE(rig.form.run.uploading);
    EXPECT_FALSE(rig.form.ui.stopBtn.enabled());
    EXPECT_FALSE(rig.form.ui.updateBtn.enabled());

    // One file changed, one added, one deleted, one directory removed.
    rig.local.write("docs/readme.txt", "version 2, longer\n");
    rig.local.write("docs/new file.txt", "added");
    fs::remove(rig.local.path() / "remove me.txt");
    fs::remove_all(rig.local.path() / "old");
    // The local tree is reloaded so the second compare sees the edits, and the log is cleared so
    // the counts below cover only the second run.
    ASSERT_TRUE(rig.loadLocal());
    rig.logLines.clear();

    ASSERT_TRUE(rig.compareAndTransfer()) << server->log();
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Remote Site Update Complete");
    // Two stores: the changed readme and the new file.
    EXPECT_EQ(test::countCommands(rig.logLines, "STOR"), 2);
    EXPECT_EQ(test::countCommands(rig.logLines, "DELE"), 2);  // remove me.txt, old/stale.txt
    // One RMD for old, after its file has been deleted.
    EXPECT_EQ(test::countCommands(rig.logLines, "RMD"), 1);
    // No MKD, because the first run already created every directory that still exists.
    EXPECT_EQ(test::countCommands(rig.logLines, "MKD"), 0);
    EXPECT_EQ(test::snapshot(server->root() / "www"), test::snapshot(rig.local.path()));
    rig.disconnectAndWait();
}

TEST_P(UploadSite, PermissionCommandsFollowEachStoreAndEachNewDirectory) {
    SessionRig rig;
    rig.local.write("a.txt", "a");
    rig.local.write("dir/b.txt", "b");
    // Options are set on the form before connect, so the run below uses them.
    OptionsSettings& o = rig.form.settings.options;
    o.useCHMOD = true;
    o.CHMODcmd = "640";
    o.useCHMODdir = true;
    o.CHMODcmdDir = "750";
    connect(rig);
    ASSERT_TRUE(rig.compareAndTransfer()) << server->log();
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Remote Site Update Complete");

    // Each permission command comes right after the command it is for.
    std::vector<std::string> sent;
    // Lines naming kestrel.chk are left out, so only the site's own items are compared.
    for (const std::string& l : rig.logLines)
        if (l.rfind("MKD ", 0) == 0 || l.rfind("STOR ", 0) == 0 || l.rfind("SITE ", 0) == 0)
            if (l.find("kestrel.chk") == std::string::npos) sent.push_back(l);
    // The new directory is created and chmodded, then its contents stored, before the top-level
    // file.
    const std::vector<std::string> expected = {
        "MKD /www/dir",        "SITE CHMOD 750 /www/dir",
        "STOR /www/dir/b.txt", "SITE CHMOD 640 /www/dir/b.txt",
        "STOR /www/a.txt",     "SITE CHMOD 640 /www/a.txt",
    };
    EXPECT_EQ(sent, expected);

    struct stat st {};
    ASSERT_EQ(::stat((server->root() / "www/a.txt").c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, dropping the file-type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(::stat((server->root() / "www/dir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    rig.disconnectAndWait();
}

TEST_P(UploadSite, DeletionsAreConfirmedOneByOneBackwards) {
    struct Case {
        const char* name;
        bool deleteOption;
        std::vector<int> answers;          // to the prompts, in order
        std::vector<std::string> prompts;  // expected prompt texts
        std::vector<std::string> kept;     // on the server afterwards
        const char* status;
        int stores;
        int deletions;  // DELE and RMD
    };
    const std::string file = "Confirm file deletion\nReally delete: ";
    const std::string dir = "Confirm directory deletion\nReally delete: ";
    // No to old.txt keeps it, while yes to the file and then its directory deletes both: 2
    // deletions. Cancel at the first prompt also stops the upload of a.txt, so there are 0 stores.
    // With the delete option off, no prompt appears and both remote items stay.
    const Case cases[] = {
        {"no to one file",
         true,
         {form::promptNo, form::promptYes, form::promptYes},
         {file + "/old.txt", file + "/olddir/x.txt", dir + "/olddir"},
         {"old.txt"},
         "Remote Site Update Complete",
         1,
         2},
        {"cancel at once",
         true,
         {form::promptCancel},
         {file + "/old.txt"},
         {"old.txt", "olddir/x.txt"},
         "Transfer canceled",
         0,
         0},
        {"delete option off",
         false,
         {},
         {},
         {"old.txt", "olddir/x.txt"},
         "Remote Site Update Complete",
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // www is rebuilt for each case, so one case's deletions do not affect the next.
        fs::remove_all(server->root() / "www");
        server->writeFile("www/old.txt", "old");
        server->writeFile("www/olddir/x.txt", "x");
        SessionRig rig;
        rig.local.write("a.txt", "new");
        rig.form.settings.options.confirmDelete = true;
        rig.form.settings.options.delete_ = c.deleteOption;
        // The prompt answers are queued in order, one per prompt shown.
        rig.dialogs.promptAnswers.assign(c.answers.begin(), c.answers.end());
        connect(rig);
        ASSERT_TRUE(rig.compareAndTransfer()) << server->log();

        EXPECT_EQ(rig.dialogs.texts("prompt"), c.prompts);
        EXPECT_EQ(rig.form.ui.StatusBar1.text(), c.status);
        EXPECT_EQ(test::countCommands(rig.logLines, "STOR"), c.stores);
        for (const std::string& k : c.kept)
            EXPECT_TRUE(fs::exists(server->root() / "www" / k)) << k;
        EXPECT_EQ(
            test::countCommands(rig.logLines, "DELE") + test::countCommands(rig.logLines, "RMD"),
            c.deletions);
        // A refused deletion shows its node plain again.
        if (std::string(c.name) == "no to one file") {
            // old.txt is expected as the remote tree's last node after the refusal.
            TreeNode* old = rig.form.remoteTree.last();
            ASSERT_NE(old, nullptr);
            EXPECT_EQ(old->text(), "old.txt");
            EXPECT_EQ(old->stateIndex(), stateFile);
            // The refused deletion no longer counts as outstanding.
            EXPECT_EQ(rig.form.run.counters.deleteRemaining, 0);
        }
        rig.disconnectAndWait();
    }
}

// The last argument names each instantiation after its server kind, for readable test names.
INSTANTIATE_TEST_SUITE_P(Servers, UploadSite, ::testing::ValuesIn(test::allFtpServerKinds()),
                         [](const auto& info) { return test::ftpServerKindName(info.param); });

// A scripted server for what real ones will not do on demand.
class UploadScripted : public ::testing::Test {
  protected:
    void connect(SessionRig& rig) {
        // Here the remote root is "/", so the expected paths below carry no site directory.
        rig.addSite("127.0.0.1", server.port(), "u", "p", "/");
        rig.form.settings.options.timeOffset = true;  // no clock probe
        ASSERT_TRUE(rig.loadLocal());
        ASSERT_TRUE(rig.connectAndWait());
    }
    test::ScriptedFtpServer server;
};

TEST_F(UploadScripted, NameWithALineBreakIsSkippedAndLogged) {
    SessionRig rig;
    // A line break is a legal character in a POSIX file name, so the local scan lists this file.
    rig.local.write("bad\nname.txt", "never sent");
    rig.local.write("good.txt", "sent");
    connect(rig);
    ASSERT_TRUE(rig.compareAndTransfer());
    // The log shows the line break as '?', while the failure record below keeps the raw name.
    EXPECT_EQ(rig.countLog("KESTREL: not uploaded, the name holds a line break: /bad?name.txt"), 1);
    EXPECT_EQ(test::countCommands(server.commands(), "STOR"), 1);
    const auto cmds = server.commands();
    // The root remote directory is not doubled in front of the name.
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "STOR /good.txt"), cmds.end());
    EXPECT_EQ(server.uploaded(), "sent");
    // The skipped file is a failed item of the run, not a silent omission.
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Remote Site Update Complete - 1 item failed");
    const TransferOutcome& outcome = rig.form.transfer.outcome();
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].item.path, "/bad\nname.txt");
    EXPECT_EQ(outcome.failures[0].reason, "the name holds a line break");
    EXPECT_EQ(outcome.transferred, 1);
    rig.disconnectAndWait();
}

TEST(UploadRemoveDir, VerbFollowsTheOption) {
    for (bool userRMDIR : {false, true}) {
        test::ScriptedFtpServer server;
        // The post-increment makes only the first LIST return "gone"; later listings are empty, so
        // the remote directory has no matching local item and no contents.
        std::atomic<int> listings{0};  // only the root holds the directory
        server.on("LIST", [&](test::ScriptedFtpServer::Session& s, const std::string&) {
            s.openData();
            s.send("150 Here\r\n");
            if (listings++ == 0) s.sendData("drwxr-xr-x   2 web web 4096 Jan 10 10:00 gone\r\n");
            s.closeData();
            s.send("226 Done\r\n");
        });
        // A success reply for RMDIR, the verb sent when userRMDIR is set.
        server.reply("RMDIR", "250 Removed\r\n");
        SessionRig rig;
        rig.form.settings.options.userRMDIR = userRMDIR;
        rig.addSite("127.0.0.1", server.port(), "u", "p", "/");
        rig.form.settings.options.timeOffset = true;
        ASSERT_TRUE(rig.loadLocal());
        ASSERT_TRUE(rig.connectAndWait());
        ASSERT_TRUE(rig.compareAndTransfer());
        const auto cmds = server.commands();
        const std::string expected = userRMDIR ? "RMDIR /gone" : "RMD /gone";
        EXPECT_NE(std::find(cmds.begin(), cmds.end(), expected), cmds.end()) << expected;
        // A successful removal also takes the node out of the remote tree, leaving it empty.
        EXPECT_EQ(rig.form.remoteTree.count(), 0u);  // removed from the tree on success
        rig.disconnectAndWait();
    }
}

TEST_F(UploadScripted, FailedStoreAsksAndNoEndsTheTransfer) {
    // Every STOR is refused, so the first upload fails and raises the prompt.
    server.reply("STOR", "553 Not allowed\r\n");
    SessionRig rig;
    rig.local.write("a.txt", "a");
    rig.local.write("b.txt", "b");
    rig.dialogs.promptAnswers = {form::promptNo};
    connect(rig);
    ASSERT_TRUE(rig.compareAndTransfer());
    EXPECT_EQ(rig.dialogs.texts("prompt"),
              std::vector<std::string>{"Could not upload: a.txt\nTry to continue with transfer?"});
    EXPECT_EQ(test::countCommands(server.commands(), "STOR"), 1);
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Transfer canceled");
    EXPECT_TRUE(rig.form.ui.connectBtn.enabled());
    // Neither file finished, so both still count as remaining.
    EXPECT_EQ(rig.form.run.counters.transferRemaining, 2);
    rig.disconnectAndWait();
}

TEST_F(UploadScripted, StopDuringAStoreEndsWithTransferCanceled) {
    server.on("STOR", [](test::ScriptedFtpServer::Session& s, const std::string&) {
        if (!s.openData()) return s.send("425 No data connection\r\n");
        s.send("150 Ok to send data\r\n");
        // The server does not read while paused, so a 24 MiB upload cannot finish and the client
        // blocks while the timer fires.
        s.pause(1500ms);  // the client's buffers fill and it waits
        s.receiveData();
        s.closeData();
        s.send("226 Transfer complete\r\n");
    });
    SessionRig rig;
    rig.local.write("big.bin", test::patternBytes(24 * 1024 * 1024, 2));
    rig.local.write("later.txt", "never sent");
    connect(rig);
    // Stop is pressed from the loop while the sender waits for the socket.
    const auto timer = rig.loop.startTimer(
        50,
        [&] {
            if (rig.form.run.uploading && rig.form.FTPmarlin1.BytesTransferred > 0 &&
                rig.form.ui.stopBtn.enabled())
                rig.form.stopBtnClick();
        },
        true);
    ASSERT_TRUE(rig.compareAndTransfer());
    // The timer is stopped after the run returns, so it cannot press Stop during the disconnect.
    rig.loop.stopTimer(timer);
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Transfer canceled");
    EXPECT_FALSE(rig.form.run.uploading);
    EXPECT_EQ(rig.form.ui.transfer.Label37.caption(), "");
    EXPECT_FALSE(rig.form.ui.transfer.Label37.visible());
    // The run ends after the first store, so later.txt is never sent.
    EXPECT_EQ(test::countCommands(server.commands(), "STOR"), 1);
    rig.disconnectAndWait();
}

TEST_F(UploadScripted, LocalFileThatCannotBeOpenedIsReportedOnceAndTheRestGoesOn) {
    SessionRig rig;
    rig.local.write("a-gone.txt", "removed after the scan");
    rig.local.write("b.txt", "sent");
    rig.dialogs.promptAnswers = {form::promptYes};
    connect(rig);
    // The file is removed after connect has loaded the local tree, so the compare still lists it
    // as an upload.
    fs::remove(rig.local.path() / "a-gone.txt");
    ASSERT_TRUE(rig.compareAndTransfer());
    EXPECT_EQ(rig.dialogs.texts("prompt"),
              std::vector<std::string>{"Kestrel could not open file: " + rig.local.str() +
                                       "/a-gone.txt\nTry to continue with transfer?"});
    EXPECT_EQ(server.uploaded(), "sent");
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Remote Site Update Complete - 1 item failed");
    // The file that could not be opened stays counted as remaining.
    EXPECT_EQ(rig.form.run.counters.transferRemaining, 1);
    const TransferOutcome& outcome = rig.form.transfer.outcome();
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].item.action, TransferAction::upload);
    EXPECT_EQ(outcome.failures[0].reason,
              "could not open the local file " + rig.local.str() + "/a-gone.txt");
    rig.disconnectAndWait();
}

TEST(UploadNotConnected, TransferButtonDoesNothing) {
    SessionRig rig;
    rig.addSite("127.0.0.1", 21, "u", "p", "/");
    // No connect was made, so the click only sets the status text and starts no transfer or
    // operation.
    rig.form.transfer.updateBtnClick();
    EXPECT_EQ(rig.form.ui.StatusBar1.text(), "Kestrel not connected");
    EXPECT_FALSE(rig.form.transfer.active());
    EXPECT_EQ(rig.form.run.operation, form::opNone);
}
