// The record of files sent: its side file, when it calls a local file changed, and what a
// listing drops from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "trees/SentRecord.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

// A record bound to one side file in a temporary directory, the way the window binds it to
// the current site's.
struct RecordFixture {
    // Declared before file, so the directory exists by the time file's initializer calls
    // dir.str().
    test::TempDir dir;
    std::string file = sentRecordFileName(dir.str(), "0A1B2C3D");

    // Each call gives a new record pointing at the same side file. A second open therefore reads
    // only what earlier records wrote, as a later run of the program would.
    SentRecord open() const {
        SentRecord r;
        // Captures the path by value, so the returned record does not refer back to the fixture.
        r.locate = [f = file] { return f; };
        return r;
    }
};

// mtimeNs defaults to 0, which these tests use for a local time that is not known.
TDetail fileDetail(const std::string& path, const std::string& name, std::int64_t size,
                   std::int64_t mtimeNs = 0) {
    TDetail d;
    d.kind = kindFile;
    d.path = path;
    d.name = name;
    d.size = size;
    d.mtimeNs = mtimeNs;
    return d;
}

}  // namespace

// The file name is the directory, a slash, the site key and ".sent.kdx". A root of "/" gives no
// doubled slash. The key joins path and name and lower-cases them, so "/Img" with "Logo.GIF" gives
// "/img/logo.gif".
TEST(SentRecord, FileLivesBesideTheListingCacheAndIsHiddenLikeIt) {
    EXPECT_EQ(sentRecordFileName("/home/web", "0A1B2C3D"), "/home/web/0A1B2C3D.sent.kdx");
    EXPECT_EQ(sentRecordFileName("/", "0A1B2C3D"), "/0A1B2C3D.sent.kdx");
    // The local scan leaves out every name holding ".kdx"; the key pairs names as the compare.
    EXPECT_EQ(sentRecordKey(fileDetail("/Img", "Logo.GIF", 1)), "/img/logo.gif");
}

// /index.html is sent twice and the second state must win. /gone.txt is remembered and then
// forgotten, so the reloaded count is 2.
TEST(SentRecord, SurvivesAReloadWithTheLastStateOfEachFile) {
    RecordFixture f;
    {
        SentRecord r = f.open();
        // The nanosecond digits must come back exactly after a reload, so times are compared as
        // whole 64-bit integers.
        r.remember("/index.html", {1700000000123456789, 10});
        r.remember("/img/a b.gif", {1700000001000000000, 20});
        r.remember("/index.html", {1700000002000000001, 11});  // sent again later
        r.remember("/gone.txt", {1700000003000000000, 30});
        r.forget("/gone.txt");
    }
    SentRecord again = f.open();
    EXPECT_EQ(again.count(), 2u);
    ASSERT_NE(again.find("/index.html"), nullptr);
    EXPECT_EQ(*again.find("/index.html"), (SentState{1700000002000000001, 11}));
    ASSERT_NE(again.find("/img/a b.gif"), nullptr);  // a key may hold spaces
    EXPECT_EQ(*again.find("/img/a b.gif"), (SentState{1700000001000000000, 20}));
    EXPECT_EQ(again.find("/gone.txt"), nullptr);

    // A transfer whose local time is unknown leaves no claim about that file.
    again.remember("/index.html", {0, 11});
    EXPECT_EQ(f.open().find("/index.html"), nullptr);

    // Clearing everything deletes the side file itself, and the next open starts empty.
    again.forgetAll();
    EXPECT_FALSE(fs::exists(f.file));
    EXPECT_EQ(f.open().count(), 0u);
}

// locate is asked again at each call and captures site by reference. Changing site between calls
// therefore switches files, and entries must not leak from one site to the other.
TEST(SentRecord, EachSiteHasItsOwnFile) {
    test::TempDir dir;
    std::string site = "11111111";
    SentRecord r;
    r.locate = [&] { return sentRecordFileName(dir.str(), site); };
    r.remember("/a.txt", {5, 1});
    site = "22222222";
    EXPECT_EQ(r.find("/a.txt"), nullptr);
    r.remember("/b.txt", {6, 2});
    site = "11111111";
    EXPECT_NE(r.find("/a.txt"), nullptr);
    EXPECT_EQ(r.find("/b.txt"), nullptr);

    // An empty path from locate means remember stores nothing and find returns null.
    SentRecord none;  // no site (no local directory): nothing is kept, nothing breaks
    none.locate = [] { return std::string(); };
    none.remember("/a.txt", {5, 1});
    EXPECT_EQ(none.find("/a.txt"), nullptr);
}

// Lines are read as time, size and key. In the first case only "100 5 /ok.txt" is valid. The other
// lines fail for these reasons: no fields, a non-numeric size, a zero time, a negative size, or a
// key without a leading slash. A last line with no newline is dropped. Without the header line,
// nothing loads at all.
TEST(SentRecord, DamagedFilesLoadWhatParsesAndAreRepairedByTheNextWrite) {
    struct Case {
        const char* what;
        std::string content;
        std::size_t loaded;
    };
    const Case cases[] = {
        {"lines that do not parse",
         "Kestrel sent files 1\n100 5 /ok.txt\nnonsense\n7 x /bad\n"
         "0 5 /zero-time\n8 -2 /negative\n9 9 no-slash\n",
         1},
        {"a last line cut short", "Kestrel sent files 1\n100 5 /ok.txt\n200 7 /cut.t", 1},
        {"no header of ours", "100 5 /ok.txt\n", 0},
        {"an empty file", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordFixture f;
        // Writes the damaged content at exactly the path that open() will read.
        f.dir.write(fs::path(f.file).filename().string(), c.content);
        SentRecord r = f.open();
        EXPECT_EQ(r.count(), c.loaded);
        if (c.loaded) {
            ASSERT_NE(r.find("/ok.txt"), nullptr);
            EXPECT_EQ(*r.find("/ok.txt"), (SentState{100, 5}));
        }
        EXPECT_EQ(r.find("/cut.t"), nullptr);
        // A new record must not be glued to a cut line or hidden behind a foreign header.
        r.remember("/new.txt", {300, 3});
        SentRecord again = f.open();
        EXPECT_EQ(again.count(), c.loaded + 1);
        ASSERT_NE(again.find("/new.txt"), nullptr);
        EXPECT_EQ(*again.find("/new.txt"), (SentState{300, 3}));
    }
}

// Written as is, the newline would start a second line, "100 1 /forged". The key is expected to be
// skipped, so only /ok.txt reaches the file.
TEST(SentRecord, AKeyWithALineBreakIsNeverWritten) {
    RecordFixture f;
    SentRecord r = f.open();
    r.remember("/a\n100 1 /forged", {100, 1});
    r.remember("/ok.txt", {100, 1});
    SentRecord again = f.open();
    EXPECT_EQ(again.count(), 1u);
    EXPECT_EQ(again.find("/forged"), nullptr);
}

// The record holds sentAt and size 10. Each case varies the local file, the server copy, or both.
TEST(SentRecord, ChangedSinceSentOnlyWhenTheLocalFileDiffersAndTheServerCopyIsOurs) {
    RecordFixture f;
    SentRecord r = f.open();
    // Being half a second off a whole second, any comparison that rounds to seconds would miss the
    // one-nanosecond changes below.
    constexpr std::int64_t sentAt = 1700000000500000000;  // half a second past a whole second
    r.remember("/site/page.html", {sentAt, 10});
    // A directory with the same path and name as the recorded file, so a match by key alone is not
    // enough.
    TDetail remoteDir;
    remoteDir.kind = kindDirectory;
    remoteDir.path = "/site";
    remoteDir.name = "page.html";

    struct Case {
        const char* what;
        TDetail local, remote;
        bool changed;
    };
    const Case cases[] = {
        {"as sent", fileDetail("/site", "page.html", 10, sentAt),
         fileDetail("/site", "page.html", 10), false},
        {"edited a nanosecond later", fileDetail("/site", "page.html", 10, sentAt + 1),
         fileDetail("/site", "page.html", 10), true},
        {"touched back to an earlier time", fileDetail("/site", "page.html", 10, sentAt - 1),
         fileDetail("/site", "page.html", 10), true},
        {"same time, other size", fileDetail("/site", "page.html", 12, sentAt),
         fileDetail("/site", "page.html", 10), true},
        {"server copy replaced (other size)", fileDetail("/site", "page.html", 10, sentAt + 1),
         fileDetail("/site", "page.html", 11), false},
        {"local time not known", fileDetail("/site", "page.html", 12, 0),
         fileDetail("/site", "page.html", 10), false},
        {"a directory on the server", fileDetail("/site", "page.html", 12, sentAt + 1), remoteDir,
         false},
        {"no record", fileDetail("/site", "other.html", 12, sentAt + 1),
         fileDetail("/site", "other.html", 10), false},
    };
    // A local change counts only when the local time or size differs from the record while the
    // server copy is a file of the recorded size. A local time of 0 and a missing record never
    // count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.changedSinceSent(sentRecordKey(c.local), c.local, c.remote), c.changed);
    }
}

// The server now lists /dir/Replaced.TXT at 21 bytes against the recorded 20, and SAME.txt at the
// recorded 10. /now-a-dir is now a directory. /vanished.txt is not listed at all.
TEST(SentRecord, AListingDropsReplacedFilesAndACompleteOneAlsoVanishedFiles) {
    for (const bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "complete listing" : "incomplete listing");
        RecordFixture f;
        {
            SentRecord r = f.open();
            r.remember("/same.txt", {100, 10});
            r.remember("/dir/replaced.txt", {200, 20});
            r.remember("/vanished.txt", {300, 30});
            r.remember("/now-a-dir", {400, 40});
        }
        FileTree remote(FileTree::remoteTag);
        TDetail dir;
        dir.kind = kindDirectory;
        dir.name = "dir";
        TreeNode* d = remote.addChild(nullptr, dir, "dir", stateDirectory);
        TDetail nowDir = dir;
        nowDir.name = "now-a-dir";
        remote.addChild(nullptr, nowDir, "now-a-dir", stateDirectory);
        remote.addChild(d, fileDetail("/dir", "Replaced.TXT", 21), "Replaced.TXT", stateFile);
        // An empty path puts the file at the top level, and its key lower-cases to /same.txt,
        // matching the record.
        remote.addChild(nullptr, fileDetail("", "SAME.txt", 10), "SAME.txt", stateFile);

        SentRecord r = f.open();
        r.pruneAfterListing(remote, complete);
        SentRecord reloaded = f.open();
        // Both the pruned record in memory and a reload of its file must agree, so pruning has to
        // be written out.
        for (SentRecord* rec : {&r, &reloaded}) {
            EXPECT_NE(rec->find("/same.txt"), nullptr);
            EXPECT_EQ(rec->find("/dir/replaced.txt"), nullptr);
            // Unseen files may sit in a directory the listing could not read.
            EXPECT_EQ(rec->find("/vanished.txt") != nullptr, !complete);
            EXPECT_EQ(rec->find("/now-a-dir") != nullptr, !complete);
        }
    }
}

// The directory "missing" is never created, so all three writes fail. Only one line of kind 2 is
// expected.
TEST(SentRecord, AFileThatCannotBeWrittenIsReportedOnceAndCostsOnlyTheRecord) {
    test::TempDir dir;
    SentRecord r;
    r.locate = [&] { return sentRecordFileName((dir.path() / "missing").string(), "0A1B2C3D"); };
    std::vector<std::string> log;
    r.writeLog = [&](int kind, const std::string& text) {
        log.push_back(std::to_string(kind) + " " + text);
    };
    r.remember("/a.txt", {100, 1});
    r.remember("/b.txt", {200, 2});
    r.forget("/a.txt");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "2 KESTREL: could not write the record of files sent: " + dir.str() +
                          "/missing/0A1B2C3D.sent.kdx");
    // This session still knows what it sent.
    ASSERT_NE(r.find("/b.txt"), nullptr);
    EXPECT_EQ(*r.find("/b.txt"), (SentState{200, 2}));
}

// A sending mark stores the local time before the upload is known to be complete. A later run
// reading the mark back must still call the file changed, even after a complete listing shows a
// 100-byte copy against 900 bytes locally.
TEST(SentRecord, AnUnconfirmedUploadMakesTheFileChangedUntilTheServerConfirmsIt) {
    RecordFixture f;
    const TDetail local = fileDetail("", "big.bin", 900, 1700000000000000000);
    // A cut-off upload leaves a shorter copy on the server, listed later than the local file.
    const TDetail cutOff = fileDetail("", "big.bin", 100);
    {
        SentRecord r = f.open();
        r.markSending("/big.bin", local.mtimeNs);
    }
    FileTree remote(FileTree::remoteTag);
    remote.addChild(nullptr, cutOff, "big.bin", stateFile);
    SentRecord r = f.open();  // the next run: a new process reads the mark back
    r.pruneAfterListing(remote, true);
    EXPECT_TRUE(r.changedSinceSent("/big.bin", local, cutOff)) << "the mark survives a listing";

    // Only a remembered full state, matched by a 900-byte server copy, makes the file current
    // again.
    r.remember("/big.bin", {local.mtimeNs, local.size});
    const TDetail whole = fileDetail("", "big.bin", 900);
    EXPECT_FALSE(f.open().changedSinceSent("/big.bin", local, whole));
}
