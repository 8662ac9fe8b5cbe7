/*
 * Tests for the listing cache, which saves a remote file tree to an index file named after the
 * site in the local directory and loads it back. A CacheRun fixture ties a FileTree, run state and
 * a WorkContext together; the context's callbacks record statuses, logs and sounds. Each test
 * builds a tree with add, calls saveListingCache or loadListingCache, then compares the exact file
 * text, the recorded messages or the tree's shape. The cases cover the file name, the header, the
 * indented entry lines, a round trip, refusals to save, damaged files, a stop request and ignored
 * directories.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "config/cipher.h"
#include "support/TempDir.h"
#include "trees/ListingCache.h"
#include "trees/ListingParser.h"
#include "trees/LocalScan.h"

using namespace kestrel;
using kestrel::test::TempDir;

namespace {

// Only kind, name, size and date are set here, and CacheRun::add fills in the path. The expected
// output shows kind 1 written as D and kind 2 as F.
TDetail record(int kind, const std::string& name, long long size, TDateTime dt) {
    TDetail d;
    d.kind = static_cast<std::uint8_t>(kind);
    d.name = name;
    d.size = size;
    d.dateTime = dt;
    return d;
}

// A remote tree and a cache file in a temporary local directory.
struct CacheRun {
    // The site's localDir points at this directory, so every cache file these tests write or read
    // lives inside it.
    TempDir dir;
    FileTree tree{FileTree::remoteTag};
    form::RunState run;
    std::vector<std::string> statuses, logs;
    std::vector<int> logKinds, sounds;
    form::WorkContext work;
    // Members are built in declaration order, so tree, run and work exist before the cache is
    // built from them.
    ListingCache cache{tree, run, work};

    CacheRun() {
        // Each callback only records what it receives, so a test can compare the exact order of
        // status texts, log lines with their kinds, and sound numbers.
        work.setStatus = [this](const std::string& t) { statuses.push_back(t); };
        work.writeLog = [this](int kind, const std::string& t) {
            logKinds.push_back(kind);
            logs.push_back(t);
        };
        work.playEventSound = [this](int n) { sounds.push_back(n); };
        // The cache file name joins localDir and siteId. Server, user and remoteDir become header
        // lines of the saved file.
        cache.site.localDir = dir.str();
        cache.site.siteId = "0A1B2C3D";
        cache.site.server = "ftp.example.org";
        cache.site.user = "webmaster";
        cache.site.remoteDir = "/www";
        // A save is refused when the remote listing is incomplete, so the fixture starts it as
        // complete and tests that need otherwise clear it.
        run.remoteListComplete = true;
    }
    // The path comes from the parent's relative path, or is empty at top level. For example, a
    // child added under "images" gets path "/images" and relative path "/images/icons".
    TreeNode* add(TreeNode* parent, const TDetail& d) {
        TDetail copy = d;
        copy.path = parent ? parent->detail.relativePath() : "";
        return addDetailNode(tree, parent, copy, TreeOptions{});
    }
    std::string cacheFile() const { return dir.read("0A1B2C3D.kdx"); }
    void writeCache(const std::string& body) {
        // Four placeholder header lines, the third empty as the saver writes it, let load tests
        // supply only the entry lines.
        dir.write("0A1B2C3D.kdx", "h1\r\nh2\r\n\r\nh4\r\n" + body);
    }
    // "relative path kind size date" of every node, in tree order.
    std::vector<std::string> shape() const {
        // Walking first and next yields one string per node, such as "/d/good F 1 2001-01-01
        // 00:00:00", so a single vector comparison checks nesting, kind, size and time together.
        std::vector<std::string> out;
        for (const TreeNode* n = tree.first(); n; n = tree.next(n))
            out.push_back(n->detail.relativePath() + (n->detail.isDirectory() ? " D " : " F ") +
                          std::to_string(n->detail.size) + " " +
                          formatDateTime("yyyy-mm-dd hh:nn:ss", n->detail.dateTime));
        return out;
    }
};

// A trailing slash is not doubled: "/home/web/" and "/home/web" give the same name, and "/" gives
// "/0A1B2C3D.kdx".
TEST(ListingCache, FileNameNeverDoublesTheSeparator) {
    struct Case {
        const char* dir;
        const char* expected;
    } cases[] = {
        {"/", "/0A1B2C3D.kdx"},
        {"/home/web", "/home/web/0A1B2C3D.kdx"},
        {"/home/web/", "/home/web/0A1B2C3D.kdx"},
    };
    for (const Case& c : cases) EXPECT_EQ(listingCacheFileName(c.dir, "0A1B2C3D"), c.expected);
}

TEST(ListingCache, WritesHeaderAndIndentedLinesInTreeOrder) {
    CacheRun c;
    // Wrapping text in angle brackets makes the enciphered header lines readable in the expected
    // text. The third header line stays empty and is not wrapped.
    c.cache.options.encipher = [](std::string_view s) { return "<" + std::string(s) + ">"; };
    TreeNode* images =
        c.add(nullptr, record(1, "images", 512, encodeDateTime(1999, 3, 15, 10, 20, 0)));
    TreeNode* icons = c.add(images, record(1, "icons", 0, encodeDateTime(1999, 3, 1, 0, 0, 0)));
    c.add(icons, record(2, "a.gif", 7, encodeDateTime(1999, 3, 2, 1, 2, 3)));
    c.add(images, record(2, "logo.gif", 1234, encodeDateTime(1999, 2, 2, 8, 0, 0)));
    c.add(nullptr, record(2, "index.htm", 5120, encodeDateTime(1999, 3, 20, 17, 45, 0)));

    c.cache.saveListingCache();
    // Each entry is the kind letter, the name, a tab, the date as dd/mm/yyyy hh:nn:ss, a space and
    // the size. Top-level entries have no leading tab, children of a top-level directory have two,
    // and each deeper level adds one more.
    EXPECT_EQ(c.cacheFile(),
              "<ftp.example.org>\r\n<webmaster>\r\n\r\n</www>\r\n"
              "Dimages\t15/03/1999 10:20:00 512\r\n"
              "\t\tDicons\t01/03/1999 00:00:00 0\r\n"
              "\t\t\tFa.gif\t02/03/1999 01:02:03 7\r\n"
              "\t\tFlogo.gif\t02/02/1999 08:00:00 1234\r\n"
              "Findex.htm\t20/03/1999 17:45:00 5120\r\n");
    EXPECT_EQ(c.statuses,
              (std::vector<std::string>{"Saving Cached FTP File List", "Remote Index File Saved"}));
    // No 0A1B2C3D.kdx.tmp may be left beside the saved file.
    EXPECT_FALSE(std::filesystem::exists(c.dir.path() / "0A1B2C3D.kdx.tmp"));
}

TEST(ListingCache, HeaderIsEncipheredWithTheProgramCipherAndHoldsNoPassword) {
    CacheRun c;
    c.add(nullptr, record(2, "a", 1, encodeDate(2001, 1, 1)));
    c.cache.saveListingCache();
    const std::string file = c.cacheFile();
    std::vector<std::string> lines;
    // The loop stops at the last CRLF, so any text after it would be ignored.
    for (std::size_t p = 0, e; (e = file.find("\r\n", p)) != std::string::npos; p = e + 2)
        lines.push_back(file.substr(p, e - p));
    ASSERT_GE(lines.size(), 5u);
    // With default options the header goes through storedStringCipher, so decryptString recovers
    // each field. The third line stays empty.
    const TCipher& cipher = storedStringCipher();
    EXPECT_NE(lines[0], "ftp.example.org");
    EXPECT_EQ(cipher.decryptString(lines[0]), "ftp.example.org");
    EXPECT_EQ(cipher.decryptString(lines[1]), "webmaster");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(cipher.decryptString(lines[3]), "/www");
}

// Entries are saved and loaded back into a fresh fixture. The 5000000000 size checks that sizes
// above 32 bits survive the trip.
TEST(ListingCache, SavedTreeLoadsBackWithSameShapeSizesAndTimes) {
    CacheRun c;
    TreeNode* top = c.add(nullptr, record(1, "top dir", 4096, encodeDateTime(2001, 5, 6, 7, 8, 0)));
    TreeNode* sub = c.add(top, record(1, "sub", 0, encodeDateTime(2002, 1, 1, 0, 0, 0)));
    c.add(sub, record(2, "big.iso", 5000000000LL, encodeDateTime(1999, 12, 31, 23, 59, 0)));
    c.add(sub, record(2, "x.htm", 1234567, encodeDateTime(2010, 2, 28, 12, 0, 0)));
    c.add(top, record(2, "file with spaces.htm", 1, encodeDateTime(2003, 3, 3, 3, 3, 0)));
    c.add(nullptr, record(1, "empty", 0, encodeDateTime(2004, 4, 4, 4, 4, 0)));
    c.add(nullptr, record(2, "z", 0, encodeDateTime(2005, 5, 5, 5, 5, 0)));
    c.cache.saveListingCache();

    CacheRun loaded;
    loaded.cache.site = c.cache.site;
    // The flag is cleared first so that the later check proves a successful load sets it.
    loaded.run.remoteListComplete = false;
    std::filesystem::copy_file(c.dir.path() / "0A1B2C3D.kdx", loaded.dir.path() / "0A1B2C3D.kdx");
    loaded.cache.site.localDir = loaded.dir.str();
    // This node is present before the load and absent from the expected shape, so loading replaces
    // what the tree held.
    loaded.add(nullptr, record(2, "stale", 1, 1000));  // replaced by the load
    EXPECT_EQ(loaded.cache.loadListingCache(), ListingCache::loadRead);
    // Directory sizes are not restored: "top dir" was saved with 4096 and loads with 0.
    EXPECT_EQ(loaded.shape(), (std::vector<std::string>{
                                  "/top dir D 0 2001-05-06 07:08:00",
                                  "/top dir/sub D 0 2002-01-01 00:00:00",
                                  "/top dir/sub/big.iso F 5000000000 1999-12-31 23:59:00",
                                  "/top dir/sub/x.htm F 1234567 2010-02-28 12:00:00",
                                  "/top dir/file with spaces.htm F 1 2003-03-03 03:03:00",
                                  "/empty D 0 2004-04-04 04:04:00",
                                  "/z F 0 2005-05-05 05:05:00",
                              }));
    EXPECT_EQ(loaded.tree.first()->detail.path, "");
    EXPECT_EQ(loaded.tree.first()->firstChild()->detail.path, "/top dir");
    EXPECT_TRUE(loaded.run.remoteListComplete);
    EXPECT_FALSE(loaded.tree.rootListingIncomplete());
    // The oldest remote date is the earliest entry date, here big.iso's 1999-12-31 23:59, which is
    // older than every directory's date.
    EXPECT_EQ(formatDateTime("yyyy-mm-dd hh:nn", loaded.run.oldestRemoteDate), "1999-12-31 23:59");
    EXPECT_EQ(loaded.statuses.back(), "Cached FTP File List Loaded");
    EXPECT_TRUE(loaded.logs.empty());
}

// In each case the earlier file text "previous" must survive. Only the incomplete listing logs a
// line (kind 5); a download site or an empty tree skips silently.
TEST(ListingCache, NothingIsWrittenUnlessTheTreeIsCompleteAndOfAnUploadSite) {
    struct Case {
        bool complete, download, empty;
        std::vector<std::string> logs;
    } cases[] = {
        {false, false, false, {"Cached list not saved - remote directory not fully listed"}},
        {true, true, false, {}},
        {true, false, true, {}},
    };
    for (const Case& k : cases) {
        CacheRun c;
        c.dir.write("0A1B2C3D.kdx", "previous");
        c.run.remoteListComplete = k.complete;
        c.cache.site.downloadSite = k.download;
        if (!k.empty) c.add(nullptr, record(2, "a", 1, encodeDate(2001, 1, 1)));
        c.cache.saveListingCache();
        EXPECT_EQ(c.cacheFile(), "previous");
        EXPECT_EQ(c.logs, k.logs);
        if (!k.logs.empty()) {
            EXPECT_EQ(c.logKinds[0], 5);
        }
    }
}

// Pointing localDir at a missing subdirectory makes file creation fail. Status and log carry the
// same text, the log kind is 2, and sound 8 plays only when errorSound is set.
TEST(ListingCache, ASaveThatCannotCreateTheFileIsReported) {
    for (bool sound : {true, false}) {
        CacheRun c;
        c.cache.site.localDir = (c.dir.path() / "missing").string();
        c.cache.options.errorSound = sound;
        c.add(nullptr, record(2, "a", 1, encodeDate(2001, 1, 1)));
        c.cache.saveListingCache();
        EXPECT_EQ(c.statuses.back(), "Could not save Kestrel index file to disc");
        EXPECT_EQ(c.logs, std::vector<std::string>{"Could not save Kestrel index file to disc"});
        EXPECT_EQ(c.logKinds, std::vector<int>{2});
        EXPECT_EQ(c.sounds, sound ? std::vector<int>{8} : std::vector<int>{});
    }
}

// With no file the load returns loadNoFile, keeps the one existing node and leaves the
// completeness flag false.
TEST(ListingCache, MissingFileLeavesTheTreeAlone) {
    CacheRun c;
    c.add(nullptr, record(2, "kept", 1, encodeDate(2001, 1, 1)));
    c.run.remoteListComplete = false;
    EXPECT_EQ(c.cache.loadListingCache(), ListingCache::loadNoFile);
    EXPECT_EQ(c.tree.count(), 1u);
    EXPECT_FALSE(c.run.remoteListComplete);
}

// Unreadable lines are skipped and later lines still load. A day of 41, a month of 13, a missing
// kind letter or a cut date marks the enclosing directory incomplete. A final line without CRLF
// still loads. A name with a slash gives no entry.
TEST(ListingCache, DamagedFilesLoadWhatTheyHoldAndDoNotCountAsComplete) {
    struct Case {
        const char* name;
        std::string body;  // after the four header lines ("" header: see below)
        std::vector<std::string> shape;
        bool subIncomplete;
    } cases[] = {
        {"unparsable line in a directory",
         "Dd\t01/01/2001 00:00:00 0\r\n"
         "\t\tFgood\t01/01/2001 00:00:00 1\r\n"
         "\t\tFbad date\t41/13/2001 00:00:00 1\r\n"
         "\t\tno kind at all\r\n"
         "\t\tFok\t02/01/2001 00:00:00 2\r\n"
         "Ftop\t03/01/2001 00:00:00 3\r\n",
         {"/d D 0 2001-01-01 00:00:00", "/d/good F 1 2001-01-01 00:00:00",
          "/d/ok F 2 2001-01-02 00:00:00", "/top F 3 2001-01-03 00:00:00"},
         true},
        {"cut in the middle of a line",
         "Dd\t01/01/2001 00:00:00 0\r\n"
         "\t\tFgood\t01/01/2001 00:00:00 1\r\n"
         "\t\tFcut\t01/01/20",
         {"/d D 0 2001-01-01 00:00:00", "/d/good F 1 2001-01-01 00:00:00"},
         true},
        {"last line without its line end",
         "Fa\t01/01/2001 00:00:00 1",
         {"/a F 1 2001-01-01 00:00:00"},
         false},
        {"unsafe name", "Fa/b\t01/01/2001 00:00:00 1\r\n", {}, false},
    };
    for (const Case& k : cases) {
        CacheRun c;
        // The flag is set first, so finding it false afterwards shows that each damaged file
        // clears it, even the one whose lines all loaded.
        c.run.remoteListComplete = true;
        c.writeCache(k.body);
        EXPECT_EQ(c.cache.loadListingCache(), ListingCache::loadRead) << k.name;
        EXPECT_EQ(c.shape(), k.shape) << k.name;
        EXPECT_FALSE(c.run.remoteListComplete) << k.name;
        if (c.tree.first() && c.tree.first()->detail.isDirectory()) {
            EXPECT_EQ(c.tree.first()->listingIncomplete(), k.subIncomplete) << k.name;
        }
    }

    // A file holding only two header lines still returns loadRead, but leaves the tree empty and
    // the listing not complete.
    CacheRun header;
    header.dir.write("0A1B2C3D.kdx", "h1\r\nh2\r\n");
    EXPECT_EQ(header.cache.loadListingCache(), ListingCache::loadRead);
    EXPECT_TRUE(header.tree.empty());
    EXPECT_FALSE(header.run.remoteListComplete);
}

TEST(ListingCache, StopEndsTheLoadAndTheTreeIsNotComplete) {
    CacheRun c;
    c.writeCache(
        "Fa\t01/01/2001 00:00:00 1\r\n"
        "Fb\t01/01/2001 00:00:00 1\r\n"
        "Fc\t01/01/2001 00:00:00 1\r\n");
    // The hook requests a stop when the progress text reports two files. Loading then ends with
    // two of the three entries, and the listing is not marked complete.
    c.work.setStatus = [&](const std::string& t) {
        c.statuses.push_back(t);
        if (t == "Loading Cached FTP File List -  - [2 files]") c.run.stopRequested = true;
    };
    c.cache.loadListingCache();
    EXPECT_EQ(c.tree.count(), 2u);
    EXPECT_FALSE(c.run.remoteListComplete);
}

// With refreshIgnore on, the matching directory and its inner line are left out. This is not
// damage, so the listing stays complete.
TEST(ListingCache, IgnoredDirectoriesAreLeftOutWithTheirContents) {
    CacheRun c;
    c.cache.options.refreshIgnore = true;
    c.cache.options.isIgnored = [](const TDetail& d) { return d.name == "_vti_cnf"; };
    c.writeCache(
        "D_vti_cnf\t01/01/2001 00:00:00 0\r\n"
        "\t\tFinner\t01/01/2001 00:00:00 1\r\n"
        "Fkept\t01/01/2001 00:00:00 1\r\n");
    c.cache.loadListingCache();
    EXPECT_EQ(c.shape(), std::vector<std::string>{"/kept F 1 2001-01-01 00:00:00"});
    EXPECT_TRUE(c.run.remoteListComplete);
}

}  // namespace

namespace {

// Each pass sets the flags to opposite values, so a setting copied into the wrong field fails in
// one of the two passes.
TEST(TreeFillingOptions, SettingsReachEveryFiller) {
    for (bool on : {true, false}) {
        Settings s;
        s.options.refreshIgnore = on;
        s.options.expandTree = !on;
        s.options.errorPrompt = on;
        s.sound.enabled[8] = on;
        s.sound.enabled[7] = !on;
        // The year passed in reaches the listing options unchanged as startYear.
        const ListingOptions listing = listingOptions(s.options, 2026);
        EXPECT_EQ(listing.refreshIgnore, on);
        EXPECT_EQ(listing.tree.expandTree, !on);
        EXPECT_EQ(listing.startYear, 2026);
        const LocalScanOptions scan = localScanOptions(s.options);
        EXPECT_EQ(scan.errorPrompt, on);
        EXPECT_EQ(scan.refreshIgnore, on);
        EXPECT_EQ(scan.tree.expandTree, !on);
        const ListingCacheOptions cache = listingCacheOptions(s);
        EXPECT_EQ(cache.refreshIgnore, on);
        EXPECT_EQ(cache.tree.expandTree, !on);
        EXPECT_EQ(cache.errorSound, on);  // the Error sound is event 8
    }
}

}  // namespace
