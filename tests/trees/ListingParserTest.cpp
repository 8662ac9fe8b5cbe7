/*
 * Tests the remote directory-listing parser: first the text helpers that find the month column,
 * cut a line down to its size column, pick out fields and map month texts to numbers, then
 * parseListing itself. Each parser test builds a ParseRun, which owns a remote FileTree, options
 * with a fixed start year and "today", and a ListingState, and records status and log lines
 * through the WorkContext callbacks. The checks cover each added node's kind, name, size and time,
 * the report's notUnderstood and refusedNames lists, the incomplete-listing flags, the probe file,
 * sorting, progress texts, loop passes and stopping. Values that outlive one parse, such as
 * decodeError and the oldest remote date, live in the state object passed to every call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/Text.h"
#include "net/PollEventLoop.h"
#include "trees/ListingParser.h"

using namespace kestrel;

namespace {

// Renders a TDateTime to the minute, the form every expected date here uses, so seconds never take
// part in a comparison.
std::string stamp(TDateTime dt) {
    return formatDateTime("yyyy-mm-dd hh:nn", dt);
}

// One parse into a fresh remote tree with "today" fixed, recording status and log lines.
struct ParseRun {
    // The remote tag makes this a remote tree; top-level entries go under a null parent.
    FileTree tree{FileTree::remoteTag};
    ListingOptions options;
    // Holds decodeError and oldestRemoteDate, which parse() leaves in place for later calls on the
    // same run.
    ListingState state;
    std::vector<std::string> statuses, logs;
    // Only setStatus and writeLog are filled in here; loop and stopRequested stay at their
    // defaults unless a test sets them.
    form::WorkContext work;

    // With the defaults, today is June of the start year, so months up to June keep the start year
    // and later months fall into the year before (see the Mar cases below).
    explicit ParseRun(int startYear = 2026, int todayYear = 2026, int todayMonth = 6) {
        options.startYear = startYear;
        options.todayYear = todayYear;
        options.todayMonth = todayMonth;
        // The lambdas capture this, so a ParseRun must stay where it was built; a copy would still
        // push into the original's vectors.
        work.setStatus = [this](const std::string& t) { statuses.push_back(t); };
        work.writeLog = [this](int, const std::string& t) { logs.push_back(t); };
    }
    // Reads options and state at call time, so a test may change options after construction; a
    // null parent means the root level.
    ListingReport parse(std::vector<std::string> lines, TreeNode* parent = nullptr) {
        return parseListing(tree, parent, lines, options, state, work);
    }
    // Returns the children in tree order, which is the parser's sorted order, so tests check both
    // which entries were kept and how they were ordered.
    std::vector<std::string> names(TreeNode* parent = nullptr) const {
        std::vector<std::string> out;
        for (int i = 0; i < tree.childCount(parent); ++i)
            out.push_back(tree.childAt(parent, i)->detail.name);
        return out;
    }
};

// findMonthColumn tries every slice of the table and keeps the smallest position found; 9999 means
// no slice matched.
TEST(ListingText, FindMonthColumnTakesTheSmallestPositionOfAnySlice) {
    // DEC appears before JAN in the line, so its column is the one returned.
    EXPECT_EQ(findMonthColumn(kColumnTables[0], "X 12 DEC  1 JAN 5"), 5);
    EXPECT_EQ(findMonthColumn(kColumnTables[0], "JAN 5"), 9999);  // needs a space each side
    EXPECT_EQ(findMonthColumn(kColumnTables[0], ""), 9999);
    // The 49-byte table: slice 9 is four bytes long, slices 10 and 11 are empty.
    EXPECT_EQ(findMonthColumn(kColumnTables[3], "ab12\xD4 x"), 3);
}

// cutToSizeColumn drops permissions, link count, owner and group and returns the text from the
// size field on; it returns empty when no month is found or when there is no room before the month
// for a size.
TEST(ListingText, CutToSizeColumnKeepsSizeMonthDayTimeAndName) {
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"drwxr-xr-x   2 web  web   512 Mar  3 12:01 images", "512 Mar  3 12:01 images"},
        {"lrwxrwxrwx 1 web web 9 Jan  5  2001 site", "9 Jan  5  2001 site"},  // one-digit size
        {"-rw-r--r-- 1 a b 100 okt 11 2003 x", "100 okt 11 2003 x"},          // Scandinavian
        {"-rw-r--r-- 1 a b 100 d\x82"
         "c 11 2003 x",
         "100 d\x82"
         "c 11 2003 x"},  // French: ASCII letters are upper-cased, 0x82 stays
        {"-rw-r--r-- 1 a b 100 m\xE4r 11 2003 x", ""},  // 0xE4 is not upper-cased to 0xC4
        {"9 Jan 5 2001 f", ""},  // no space two or more back from the month column
        {"no month here", ""},
    };
    // Streaming the line names the failing case in the test output.
    for (const Case& c : cases) EXPECT_EQ(cutToSizeColumn(c.line), c.expected) << c.line;
}

// listingField counts words from 1; with toEnd it returns the rest of the line from that word,
// keeping inner and trailing spaces. textAfterWords skips n words and the spaces after them.
TEST(ListingText, ListingFieldAndTextAfterWords) {
    struct Case {
        const char* text;
        int n;
        bool toEnd;
        const char* expected;
    } cases[] = {
        {"512 Mar  3 12:01 images", 1, false, "512"},
        {"512 Mar  3 12:01 images", 3, false, "3"},
        {"512 Mar  3 12:01 images", 5, false, "images"},
        {"512 Mar  3 12:01 old  file.htm ", 5, true, "old  file.htm "},
        {"512 Mar  3 12:01", 5, true, ""},  // past the end: no such field
        {"512 Mar  3 12:01", 4, false, "12:01"},
        {"single", 1, true, "single"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listingField(c.text, c.n, c.toEnd), c.expected) << c.text << " field " << c.n;

    // Skipping three words (date, time and <DIR>) leaves the DOS name with its inner space intact.
    EXPECT_EQ(textAfterWords("12-31-98  10:30PM       <DIR>          Old Stuff", 3), "Old Stuff");
    EXPECT_EQ(textAfterWords("01-02-05  09:15AM  1234 a.htm", 1), "09:15AM  1234 a.htm");
    // Asking to skip more words than the text has gives an empty result.
    EXPECT_EQ(textAfterWords("a b", 5), "");
    // Long names stay whole.
    EXPECT_EQ(textAfterWords("a b c " + std::string(300, 'n'), 3).size(), 300u);
}

// listingMonthNumber maps upper-case month texts of several languages to 1 to 12; unknown text and
// the empty string both give 1 rather than an error.
TEST(ListingText, MonthTextsOfEveryLanguageMapToTheirMonth) {
    struct Case {
        std::string text;
        int month;
    } cases[] = {
        {"JAN", 1},
        {"MAY", 5},
        {"DEC", 12},
        {"F\x82V", 2},
        {"AVR", 4},
        {"AO\x96", 8},
        {"D\x82"
         "C",
         12},
        {"MAJ", 5},
        {"OKT", 10},
        {"M\xC4R", 3},
        {"ARP", 4},
        {"DEZ", 12},
        {"1\xD4\xC2", 1},
        {"3\xD4\xC2", 3},
        {"9\xD4\xC2", 9},
        {"10\xD4", 10},
        {"11\xD4", 11},
        {"12\xD4", 12},
        {"XYZ", 1},
        {"", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(listingMonthNumber(c.text), c.month) << c.text;
}

TEST(ListingText, TablesHaveTheirExactLengths) {
    // Every column table is 60 bytes except table 3 at 49, and every number table is 36 bytes, so
    // a changed table fails here before it shows up in parse results.
    const std::size_t columns[] = {60, 60, 60, 49, 60};
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(kColumnTables[t].size(), columns[t]) << t;
        EXPECT_EQ(kNumberTables[t].size(), 36u) << t;
    }
}

// kind is 1 for a directory and 2 for a file, as the state check in the loop below relies on; the
// three year fields feed ParseRun.
struct EntryCase {
    const char* line;
    int startYear, todayYear, todayMonth;
    int kind;
    const char* name;
    long long size;
    const char* date;
};

// Unix lines with a time and no year take the year from the month: with todayMonth 2, March is
// later, so the previous year is used; with todayMonth 3 it is the same year. Unix lines with a
// year give midnight.
TEST(ListingParser, ExampleLinesGiveTheirEntries) {
    // DOS names are lower-cased while Unix names are not; a link name is cut before " -> "; sizes
    // past 32 bits survive. A DOS time is kept only when the entry's year matches the run's year
    // (start and today are equal in these cases): 12:00AM gives 00:00, 12:30PM gives 12:30 and
    // 10:30PM gives 22:30.
    const EntryCase cases[] = {
        {"drwxr-xr-x   2 web  web   512 Mar  3 12:01 images", 2026, 2026, 6, 1, "images", 512,
         "2026-03-03 12:01"},
        // March lies after February: last year. The current month stays in this year.
        {"drwxr-xr-x   2 web  web   512 Mar  3 12:01 images", 2026, 2026, 2, 1, "images", 512,
         "2025-03-03 12:01"},
        {"drwxr-xr-x   2 web  web   512 Mar  3 12:01 images", 2026, 2026, 3, 1, "images", 512,
         "2026-03-03 12:01"},
        {"-rw-r--r--   1 web  web  20480 Dec 24  1998 old file.htm", 2026, 2026, 6, 2,
         "old file.htm", 20480, "1998-12-24 00:00"},
        {"lrwxrwxrwx   1 web  web   9 Jan  5  2001 site -> /var/www", 2026, 2026, 6, 2, "site", 9,
         "2001-01-05 00:00"},
        {"crw-r--r--   1 root root  0 Jan  5  2001 tty", 2026, 2026, 6, 2, "tty", 0,
         "2001-01-05 00:00"},
        {"-rw-r--r-- 1 u g 3000000000 Feb  1  2010 big.iso", 2026, 2026, 6, 2, "big.iso",
         3000000000LL, "2010-02-01 00:00"},
        {"12-31-98  10:30PM       <DIR>          Old Stuff", 2026, 2026, 6, 1, "old stuff", 0,
         "1998-12-31 00:00"},
        {"01-02-05  09:15AM  1234 a.htm", 2006, 2006, 6, 2, "a.htm", 1234, "2005-01-02 00:00"},
        {"01-02-05  09:15AM  1234 a.htm", 2005, 2005, 6, 2, "a.htm", 1234, "2005-01-02 09:15"},
        {"01-02-05  12:00AM  1 a.htm", 2005, 2005, 6, 2, "a.htm", 1, "2005-01-02 00:00"},
        {"01-02-05  12:30PM  1 a.htm", 2005, 2005, 6, 2, "a.htm", 1, "2005-01-02 12:30"},
        {"01-02-05  10:30PM  1 a.htm", 2005, 2005, 6, 2, "a.htm", 1, "2005-01-02 22:30"},
        // Four-digit DOS years, with and without a time shown.
        {"10-19-2012  08:52PM  77 B.htm", 2013, 2013, 6, 2, "b.htm", 77, "2012-10-19 00:00"},
        {"10-19-2012  08:52PM  77 B.htm", 2012, 2012, 11, 2, "b.htm", 77, "2012-10-19 20:52"},
        // Localised months.
        {"-rw-r--r-- 1 a b 10 maj  7  2004 s.htm", 2026, 2026, 6, 2, "s.htm", 10,
         "2004-05-07 00:00"},
        {"-rw-r--r-- 1 a b 10 okt  7  2004 s.htm", 2026, 2026, 6, 2, "s.htm", 10,
         "2004-10-07 00:00"},
        {"-rw-r--r-- 1 a b 10 Dez  7  2004 s.htm", 2026, 2026, 6, 2, "s.htm", 10,
         "2004-12-07 00:00"},
        {"-rw-r--r-- 1 a b 10 F\x82V  7  2004 s.htm", 2026, 2026, 6, 2, "s.htm", 10,
         "2004-02-07 00:00"},
        {"-rw-r--r-- 1 a b 10 1\xD4\xC2 7 2004 s.htm", 2026, 2026, 6, 2, "s.htm", 10,
         "2004-01-07 00:00"},
        {"-rw-r--r-- 1 a b 10 11\xD4 7 2004 s.htm", 2026, 2026, 6, 2, "s.htm", 10,
         "2004-11-07 00:00"},
        // Dates that do not exist fall back to the day before.
        {"-rw-r--r-- 1 a b 1 Feb 29 10:00 leap.htm", 2026, 2026, 6, 2, "leap.htm", 1,
         "2026-02-28 10:00"},
        {"-rw-r--r-- 1 a b 1 Apr 31  2003 apr.htm", 2026, 2026, 6, 2, "apr.htm", 1,
         "2003-04-30 00:00"},
    };
    for (const EntryCase& c : cases) {
        ParseRun run(c.startYear, c.todayYear, c.todayMonth);
        // Each case parses a single line into a fresh run, so the tree holds at most that one
        // entry.
        const ListingReport report = run.parse({c.line});
        // ASSERT stops the case before first() could be dereferenced on an empty tree.
        ASSERT_EQ(run.tree.count(), 1u) << c.line;
        const TreeNode* node = run.tree.first();
        EXPECT_EQ(node->detail.kind, c.kind) << c.line;
        EXPECT_EQ(node->detail.name, c.name) << c.line;
        EXPECT_EQ(node->text(), c.name) << c.line;
        EXPECT_EQ(node->detail.size, c.size) << c.line;
        EXPECT_EQ(stamp(node->detail.dateTime), c.date) << c.line;
        // Kind 1 must give the directory state and anything else the file state.
        EXPECT_EQ(node->stateIndex(), c.kind == 1 ? stateDirectory : stateFile) << c.line;
        // compareState starts out equal to the node's state index.
        EXPECT_EQ(node->detail.compareState, node->stateIndex()) << c.line;
        EXPECT_FALSE(run.state.decodeError) << c.line;
        EXPECT_TRUE(report.notUnderstood.empty()) << c.line;
    }
}

// A "total" line, a blank line and the "." and ".." entries in both dialects are skipped without a
// node, a log line or an incomplete flag.
TEST(ListingParser, HarmlessLinesGiveNothingAndLeaveTheListingComplete) {
    ParseRun run;
    const ListingReport report = run.parse({
        "total 48",
        "",
        "drwxr-xr-x   2 web  web   512 Mar  3 12:01 .",
        "drwxr-xr-x   2 web  web   512 Mar  3 12:01 ..",
        "12-31-98  10:30PM       <DIR>          .",
    });
    EXPECT_EQ(run.tree.count(), 0u);
    EXPECT_FALSE(report.incomplete());
    EXPECT_FALSE(run.tree.rootListingIncomplete());
    EXPECT_TRUE(run.logs.empty());
}

// Three lines are not understood (prose, an ls error and a DOS line with no name), yet the good
// line is still added under the given parent.
TEST(ListingParser, LinesNotUnderstoodAreCountedLoggedAndMarkTheDirectoryIncomplete) {
    ParseRun run;
    TreeNode* dir = run.tree.addChild(nullptr, TDetail{}, "sub", stateDirectory);
    run.options.currentPath = "/sub";
    const ListingReport report = run.parse(
        {
            "-rw-r--r-- 1 web web 10 Jan  5  2001 kept.htm", "this server speaks another dialect",
            "ls: .: Permission denied",
            "12-31-98  10:30PM       <DIR>",  // a DOS line without a name
        },
        dir);
    EXPECT_EQ(run.names(dir), std::vector<std::string>{"kept.htm"});
    // The entry's path comes from options.currentPath.
    EXPECT_EQ(run.tree.childAt(dir, 0)->detail.path, "/sub");
    ASSERT_EQ(report.notUnderstood.size(), 3u);
    // The incomplete flag lands on the parent that was parsed into, not on the root.
    EXPECT_TRUE(dir->listingIncomplete());
    EXPECT_FALSE(run.tree.rootListingIncomplete());
    ASSERT_EQ(run.logs.size(), 3u);
    EXPECT_EQ(run.logs[0], "Listing line not understood: \"this server speaks another dialect\"");
}

// Names holding '/', CR or NUL are left out of the tree, listed in refusedNames and logged, with
// control bytes written as \xHH (CR appears as \x0D).
TEST(ListingParser, UnsafeNamesAreRefusedAndLogged) {
    ParseRun run;
    // The NUL line is built by concatenating std::string pieces, since a literal would end at the
    // embedded '\0'.
    const ListingReport report = run.parse({
        "-rw-r--r-- 1 web web 10 Jan  5  2001 a/b",
        std::string("-rw-r--r-- 1 web web 10 Jan  5  2001 cr\rname"),
        std::string("-rw-r--r-- 1 web web 10 Jan  5  2001 nul") + '\0' + "name",
        "-rw-r--r-- 1 web web 10 Jan  5  2001 good",
    });
    EXPECT_EQ(run.names(), std::vector<std::string>{"good"});
    EXPECT_EQ(report.refusedNames.size(), 3u);
    ASSERT_EQ(run.logs.size(), 3u);
    EXPECT_EQ(run.logs[0], "Remote name refused: \"a/b\"");
    EXPECT_EQ(run.logs[1], "Remote name refused: \"cr\\x0Dname\"");
}

// Directories come before files and each group is compared without regard to case: adir before
// Zdir, A.htm before b.htm; "total 4" adds nothing.
TEST(ListingParser, SortsDirectoriesFirstThenFilesIgnoringCase) {
    ParseRun run;
    run.parse({
        "-rw-r--r-- 1 w w 1 Jan  5  2001 b.htm",
        "drwxr-xr-x 2 w w 1 Jan  5  2001 Zdir",
        "-rw-r--r-- 1 w w 1 Jan  5  2001 A.htm",
        "drwxr-xr-x 2 w w 1 Jan  5  2001 adir",
        "total 4",
    });
    EXPECT_EQ(run.names(), (std::vector<std::string>{"adir", "Zdir", "A.htm", "b.htm"}));
}

// A field that will not convert sets decodeError but the entry is still added: a bad size gives 0,
// a bad or out-of-range day leaves the whole date at zero with no day-before fallback, and a bad
// time keeps the date at midnight.
TEST(ListingParser, FieldsThatDoNotConvertSetDecodeErrorButStillAdd) {
    struct Case {
        const char* line;
        long long size;
        const char* date;
    } cases[] = {
        {"-rw-r--r-- 1 web web abc Jan  5  2001 f", 0, "2001-01-05 00:00"},
        {"-rw-r--r-- 1 web web 7 Jan xx  2001 f", 7, "1899-12-30 00:00"},  // day 0, no fallback
        {"-rw-r--r-- 1 web web 7 Jan 40  2001 f", 7, "1899-12-30 00:00"},
        {"-rw-r--r-- 1 web web 7 Jan  5 ab:cd f", 7, "2026-01-05 00:00"},
        {"-rw-r--r-- 1 web web 7 Jan  5 25:00 f", 7, "2026-01-05 00:00"},  // no such hour
    };
    for (const Case& c : cases) {
        ParseRun run;
        run.parse({c.line});
        ASSERT_EQ(run.tree.count(), 1u) << c.line;
        EXPECT_EQ(run.tree.first()->detail.size, c.size) << c.line;
        EXPECT_EQ(stamp(run.tree.first()->detail.dateTime), c.date) << c.line;
        EXPECT_TRUE(run.state.decodeError) << c.line;
    }
}

// The probe file is never added. Its time goes into *checkServerTime and storeSite runs once only
// when the listing is at the root (empty path) and the PC time is nonzero; the other two cases
// store nothing.
TEST(ListingParser, ProbeFileFeedsTheSiteClockAndIsNeverAdded) {
    const std::string probe = "-rw-r--r-- 1 web web 5 Mar  3 12:01 kestrel.chk";
    struct Case {
        const char* path;
        TDateTime pcTime;
        bool stored;
    } cases[] = {{"", 46000.5, true}, {"", 0, false}, {"/sub", 46000.5, false}};
    for (const Case& c : cases) {
        ParseRun run;
        // server starts at 0, so a nonzero value afterwards shows the parser wrote it.
        TDateTime pc = c.pcTime, server = 0;
        int stores = 0;
        run.options.currentPath = c.path;
        run.options.checkPCTime = &pc;
        run.options.checkServerTime = &server;
        run.options.storeSite = [&] { ++stores; };
        run.parse({probe, "-rw-r--r-- 1 web web 5 Mar  3  2001 other"});
        EXPECT_EQ(run.names(), std::vector<std::string>{"other"}) << c.path;
        EXPECT_EQ(stores, c.stored ? 1 : 0) << c.path;
        EXPECT_EQ(server != 0, c.stored) << c.path;
        if (c.stored) {
            EXPECT_EQ(stamp(server), "2026-03-03 12:01");
        }
    }
}

// oldestRemoteDate is the minimum over the entries and the probe; the line with day 99 has a zero
// date and is skipped, otherwise zero would always be the oldest.
TEST(ListingParser, OldestRemoteDateFollowsEntriesAndProbeButNotUnreadableDates) {
    ParseRun run;
    run.parse({
        "-rw-r--r-- 1 web web 5 Mar  3  2001 kestrel.chk",
        "-rw-r--r-- 1 web web 5 Mar  3  2005 a",
        "-rw-r--r-- 1 web web 5 Mar 99  1990 bad",
    });
    EXPECT_EQ(stamp(run.state.oldestRemoteDate), "2001-03-03 00:00");
    ParseRun untouched;
    untouched.parse({"total 0"});
    // A listing with no dated entries leaves the oldest date at kNoRemoteDate.
    EXPECT_EQ(untouched.state.oldestRemoteDate, form::kNoRemoteDate);
}

// One form::RunState is passed to two parseListing calls: decodeError from the first survives the
// second, the oldest date moves to the second listing's older entry, and the path comes from
// state.currentPath.
TEST(ListingParser, RunStateCarriesPathDecodeErrorAndOldestDateAcrossListings) {
    ParseRun run;
    form::RunState state;
    state.currentPath = "/docs";
    std::vector<std::string> first = {"-rw-r--r-- 1 w w x Jan  5  2001 a"};
    parseListing(run.tree, nullptr, first, run.options, state, run.work);
    std::vector<std::string> second = {"-rw-r--r-- 1 w w 1 Jan  5  1990 b"};
    parseListing(run.tree, nullptr, second, run.options, state, run.work);
    EXPECT_TRUE(state.decodeError);  // set by the first listing, kept by the second
    EXPECT_EQ(stamp(state.oldestRemoteDate), "1990-01-05 00:00");
    EXPECT_EQ(run.tree.first()->detail.path, "/docs");
}

// conversion.fileName is applied to entry names and conversion.dirName to the current path, so
// "/x" is stored as "/X".
TEST(ListingParser, IgnoreTestAndNameConversionApply) {
    ParseRun run;
    run.options.tree.conversion.fileName = [](const std::string& n) { return lowerCase(n); };
    run.options.tree.conversion.dirName = [](const std::string& p) { return upperCase(p); };
    run.options.currentPath = "/x";
    run.parse({"-rw-r--r-- 1 w w 1 Jan  5  2001 PAGE.Htm"});
    EXPECT_EQ(run.names(), std::vector<std::string>{"page.htm"});
    EXPECT_EQ(run.tree.first()->detail.path, "/X");

    // The isIgnored filter is consulted because refreshIgnore is on; here it drops every
    // directory.
    ParseRun ignoring;
    ignoring.options.refreshIgnore = true;
    ignoring.options.isIgnored = [](const TDetail& d) { return d.isDirectory(); };
    ignoring.parse({
        "drwxr-xr-x 2 w w 1 Jan  5  2001 _vti_cnf",
        "-rw-r--r-- 1 w w 1 Jan  5  2001 page",
    });
    EXPECT_EQ(ignoring.names(), std::vector<std::string>{"page"});
}

// 70000 entries plus one 300-byte name check that neither the entry count nor the name length is
// cut short, and that the final status counts all 70001.
TEST(ListingParser, LongNamesAndLongListingsStayWhole) {
    ParseRun run;
    const std::string longName(300, 'n');
    std::vector<std::string> lines;
    const int count = 70000;
    for (int i = 0; i < count; ++i)
        lines.push_back("-rw-r--r-- 1 w w 1 Jan  5  2001 f" + std::to_string(i));
    lines.push_back("-rw-r--r-- 1 w w 1 Jan  5  2001 " + longName);
    run.parse(lines);
    EXPECT_EQ(run.tree.count(), static_cast<std::size_t>(count) + 1);
    EXPECT_EQ(run.tree.last()->detail.name, longName);
    EXPECT_EQ(run.statuses.back(), "Processed: 70001 files. Total files: 70001");
}

TEST(ListingParser, StatusTextsAndALoopPassEveryFiftyLines) {
    ParseRun run;
    PollEventLoop loop;
    run.work.loop = &loop;
    int passes = 0;
    // tick posts itself again, so one is always pending and passes counts exactly how often the
    // parser pumped the loop; the std::function is captured by reference so it can refer to
    // itself.
    std::function<void()> tick = [&] {
        ++passes;
        loop.post(tick);
    };
    loop.post(tick);
    // Duplicate names are fine here; only the statuses and loop passes are checked.
    std::vector<std::string> lines(120, "-rw-r--r-- 1 w w 1 Jan  5  2001 same");
    run.parse(lines);
    EXPECT_EQ(passes, 2);  // after lines 50 and 100
    EXPECT_EQ(run.statuses.front(), "Processing directory listing: 1 of 120 files");
    // One "N of total" status per line, so index 119 is the 120th; the summary status follows it.
    EXPECT_EQ(run.statuses[119], "Processing directory listing: 120 of 120 files");
    EXPECT_EQ(run.statuses.back(), "Processed: 120 files. Total files: 120");
    // The tree is out of update mode when the parse returns.
    EXPECT_FALSE(run.tree.updating());
}

// stopRequested is checked between lines and turns true once three statuses are recorded, so three
// entries are kept, report.stopped is set and the root listing is flagged incomplete.
TEST(ListingParser, StopEndsTheParseBetweenLinesAndLeavesTheListingIncomplete) {
    ParseRun run;
    run.work.stopRequested = [&] { return run.statuses.size() >= 3; };
    std::vector<std::string> lines;
    for (int i = 0; i < 10; ++i)
        lines.push_back("-rw-r--r-- 1 w w 1 Jan  5  2001 f" + std::to_string(i));
    const ListingReport report = run.parse(lines);
    EXPECT_EQ(run.tree.count(), 3u);
    EXPECT_TRUE(report.stopped);
    EXPECT_TRUE(run.tree.rootListingIncomplete());
}

}  // namespace
