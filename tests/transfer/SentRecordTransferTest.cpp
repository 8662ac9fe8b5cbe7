// The record of files sent is written by the transfer, and only for what the server confirmed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "support/ScriptedFtpServer.h"
#include "support/SessionRig.h"
#include "transfer/TimeStamp.h"
#include "transfer/TransferFixtures.h"

using namespace kestrel;
using test::SessionRig;

namespace {

// The local file as it is on disk, as the record keeps it.
SentState onDisk(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return {modificationTimeNs(st), st.st_size};
}

// Refuses the named file, serves every other one like a plain server.
test::ScriptedFtpServer::Handler refusing(const std::string& name, bool store) {
    return [name, store](test::ScriptedFtpServer::Session& s, const std::string& argument) {
        if (argument.find(name) != std::string::npos) return s.send("550 Permission denied\r\n");
        if (!s.openData()) return s.send("425 No data connection\r\n");
        s.send("150 Ok\r\n");
        if (store)
            s.server().keepUpload(s.receiveData());
        else
            s.sendData(s.server().file());
        s.closeData();
        s.send("226 Transfer complete\r\n");
    };
}

// The exact time the tree holds for a node (-1 when the tree has no such node).
std::int64_t treeTime(const FileTree& tree, const std::string& relativePath) {
    for (TreeNode* n = tree.first(); n; n = tree.next(n))
        if (n->detail.relativePath() == relativePath) return n->detail.mtimeNs;
    return -1;
}

}  // namespace

TEST(SentRecordTransfer, AnUploadIsRecordedOnlyWhenTheServerConfirmedIt) {
    test::ScriptedFtpServer server;
    server.on("STOR", refusing("a.txt", true));
    SessionRig rig;
    rig.local.write("a.txt", "refused");
    rig.local.write("b.txt", "stored");
    rig.addSite("127.0.0.1", server.port(), "u", "p", "/");
    rig.form.settings.options.timeOffset = true;  // no clock probe
    rig.dialogs.promptAnswers = {form::promptYes};
    ASSERT_TRUE(rig.loadLocal());
    ASSERT_TRUE(rig.connectAndWait());
    // A record of a.txt from before: the refused upload must not pass for a confirmed one.
    rig.form.sentRecord.remember("/a.txt", {123, 4});
    ASSERT_TRUE(rig.compareAndTransfer()) << rig.logText();
    EXPECT_EQ(server.uploaded(), "stored");
    rig.disconnectAndWait();

    SentRecord reloaded;
    reloaded.locate = [&] {
        return sentRecordFileName(rig.local.str(), rig.form.sites.currentSiteId());
    };
    // What the server holds of a.txt is not known: it stays marked as unconfirmed, so that the
    // next run sends it again.
    ASSERT_NE(reloaded.find("/a.txt"), nullptr);
    EXPECT_TRUE(reloaded.find("/a.txt")->sending());
    ASSERT_NE(reloaded.find("/b.txt"), nullptr);
    EXPECT_EQ(*reloaded.find("/b.txt"), onDisk(rig.local.path() / "b.txt"));
}

TEST(SentRecordTransfer, ADownloadIsRecordedAsTheLocalCopyItLeft) {
    test::ScriptedFtpServer server;
    char date[32];
    const std::time_t yesterday = std::time(nullptr) - 24 * 3600;
    std::strftime(date, sizeof date, "%b %d %H:%M", std::localtime(&yesterday));
    server.setFile("served");
    server.setListing(std::string("-rw-r--r--   1 web web 6 ") + date + " got.txt\r\n" +
                      "-rw-r--r--   1 web web 6 " + date + " refused.txt\r\n");
    server.on("RETR", refusing("refused.txt", false));
    SessionRig rig;
    rig.addSite("127.0.0.1", server.port(), "u", "p", "/", true);
    rig.form.settings.options.timeOffset = true;
    rig.dialogs.promptAnswers = {form::promptYes};
    ASSERT_TRUE(rig.loadLocal());
    ASSERT_TRUE(rig.connectAndWait());
    ASSERT_TRUE(rig.compareAndTransfer()) << rig.logText();
    EXPECT_EQ(rig.local.read("got.txt"), "served");
    // The stamped copy is what the record and the local tree now hold.
    const SentState got = onDisk(rig.local.path() / "got.txt");
    ASSERT_NE(rig.form.sentRecord.find("/got.txt"), nullptr);
    EXPECT_EQ(*rig.form.sentRecord.find("/got.txt"), got);
    EXPECT_EQ(treeTime(rig.form.localTree, "/got.txt"), got.mtimeNs);
    EXPECT_EQ(rig.form.sentRecord.find("/refused.txt"), nullptr);
    rig.disconnectAndWait();
}

TEST(SentRecordTransfer, TimeAdjustForgetsTheRecordOnlyWhenTheFilesAreStamped) {
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "OK" : "Cancel");
        test::TempDir dir;
        dir.write("index.html", "home");
        FileTree localTree(FileTree::localTag), remoteTree(FileTree::remoteTag);
        TDetail file;
        file.kind = kindFile;
        file.name = "index.html";
        localTree.addChild(nullptr, file, "index.html", stateFile);
        remoteTree.addChild(nullptr, file, "index.html", stateFile);
        SentRecord record;
        record.locate = [&] { return sentRecordFileName(dir.str(), "0A1B2C3D"); };
        record.remember("/index.html", onDisk(dir.path() / "index.html"));

        TimeAdjustContext c;
        c.localTree = &localTree;
        c.remoteTree = &remoteTree;
        c.localDir = dir.str();
        c.oldestRemoteDate = encodeDateTime(1999, 3, 1, 12, 0, 0);
        c.showDialog = [&](TimeAdjustDialog&) { return confirmed; };
        c.sentRecord = &record;
        EXPECT_EQ(Special1Click(c), confirmed);
        // Stamped files would all differ from their records and be sent again, though the
        // point of the stamp is that the server's copies count as current.
        EXPECT_EQ(record.count(), confirmed ? 0u : 1u);
    }
}
