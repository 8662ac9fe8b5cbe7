/*
 * Tests how a table of extension rows steers name conversion and transfer mode, and how the table
 * sorts, merges, edits, saves and loads its rows. Each ExtensionRow holds three strings: a
 * transfer type ("0" ASCII, "1" binary), an ending action ("0" keeps the file choice, "1"
 * upper-cases the ending, "2" lower-cases it) and the extension. The table keeps rows sorted with
 * ASCII rows first and merges rows that differ only in extension case. The first matching row in
 * that order decides. Tests that save or load use ConfigHome, so KESTREL.CAS lands in a temporary
 * directory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ConfigHome.h"
#include "config/ExtensionTable.h"

namespace kestrel {
namespace {

using test::ConfigHome;
using Rows = std::vector<ExtensionRow>;

// Builds the table through setRows, so each case's rows are sorted and merged before use.
ExtensionTable tableOf(Rows rows) {
    ExtensionTable t;
    t.setRows(std::move(rows));
    return t;
}

// Sets only the three fields these tests read: file-name case, directory-name case and default
// transfer type.
FilterSettings filter(int file, int directory = 0, int defaultXferType = 0) {
    FilterSettings f;
    f.file = file;
    f.directory = directory;
    f.defaultXferType = defaultXferType;
    return f;
}

// Choice 1 upper-cases and 2 lower-cases, while 0 and 3 leave the name as it is. A byte above 127
// is not lowered.
TEST(NameConversion, DirectoryNames) {
    struct Case {
        int choice;
        const char* name;
        const char* expected;
    };
    for (const Case c : {Case{0, "Images/Sub", "Images/Sub"}, Case{1, "Images/Sub", "IMAGES/SUB"},
                         Case{2, "Images/Sub", "images/sub"}, Case{3, "Images/Sub", "Images/Sub"},
                         Case{2, "\xC4rger", "\xC4rger"}}) {
        EXPECT_EQ(convertDirName(filter(0, c.choice), c.name), c.expected) << c.choice;
    }
}

// The file choice applies first, then a matching row's action re-cases just the ending. Matching
// ignores case ("Index.Htm" hits ".htm") and needs no leading dot. An ending longer than the name
// never matches, so ".html" misses "HTML".
TEST(NameConversion, FileNamesWithEndingActions) {
    struct Case {
        const char* why;
        int fileChoice;
        Rows rows;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"lower case, ending upper", 2, {{"1", "1", ".htm"}}, "INDEX.HTM", "index.HTM"},
        {"lower case, mixed ending", 2, {{"1", "1", ".htm"}}, "Index.Htm", "index.HTM"},
        {"no change, ending lower", 0, {{"1", "2", "htm"}}, "Page.HTM", "Page.htm"},
        {"upper case, ending lower", 1, {{"1", "2", ".gif"}}, "logo.GIF", "LOGO.gif"},
        {"action 0 keeps the file choice", 1, {{"1", "0", ".htm"}}, "a.htm", "A.HTM"},
        {"no match", 2, {{"1", "1", ".htm"}}, "Photo.JPG", "photo.jpg"},
        {"ending longer than name", 2, {{"1", "1", ".html"}}, "HTML", "html"},
        {"whole name matches", 2, {{"1", "1", "readme"}}, "ReadMe", "README"},
        {"empty table: file choice only", 1, {}, "a.htm", "A.HTM"},
        // "0" rows sort first, so the ASCII row's action decides.
        {"first row in sort order wins",
         0,
         {{"1", "2", ".htm"}, {"0", "1", "m"}},
         "A.htm",
         "A.htM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convertFileName(filter(c.fileChoice), tableOf(c.rows), c.name), c.expected)
            << c.why;
    }
}

// A matching row's type "0" picks ASCII and "1" picks binary. With no match, defaultXferType
// decides: 0 gives binary and 1 gives ASCII. Endings must match whole, so ".txt" does not match
// "notes.text".
TEST(NameConversion, TransferType) {
    struct Case {
        const char* why;
        int defaultType;
        Rows rows;
        const char* name;
        TransferChoice expected;
    };
    const Case cases[] = {
        {"ASCII row over binary default",
         0,
         {{"0", "0", ".txt"}},
         "README.TXT",
         TransferChoice::ascii},
        {"similar ending does not match",
         0,
         {{"0", "0", ".txt"}},
         "notes.text",
         TransferChoice::binary},
        {"binary row over ASCII default", 1, {{"1", "0", ".gif"}}, "a.gif", TransferChoice::binary},
        {"ASCII default without a match", 1, {{"1", "0", ".gif"}}, "a.pl", TransferChoice::ascii},
        {"ASCII rows sort first",
         0,
         {{"1", "0", ".htm"}, {"0", "0", "m"}},
         "a.htm",
         TransferChoice::ascii},
        {"empty table", 0, {}, "a.txt", TransferChoice::binary},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseTransferMode(filter(0, 0, c.defaultType), tableOf(c.rows), c.name),
                  c.expected)
            << c.why;
    }
    EXPECT_STREQ(transferModeText(TransferChoice::ascii), "ascii");
    EXPECT_STREQ(transferModeText(TransferChoice::binary), "binary");
}

// ".HTM" merges into the earlier ".htm" and the empty extension is dropped. The two ".txt" rows
// both stay because their actions differ. The order is type, then action, then extension.
TEST(ExtensionTable, SortedWithoutDuplicatesOrEmptyRows) {
    const ExtensionTable t = tableOf({{"1", "0", ".htm"},
                                      {"0", "2", ".txt"},
                                      {"1", "0", ""},
                                      {"1", "0", ".css"},
                                      {"0", "0", ".txt"},
                                      {"1", "0", ".HTM"}});
    EXPECT_EQ(
        t.rows(),
        (Rows{{"0", "0", ".txt"}, {"0", "2", ".txt"}, {"1", "0", ".css"}, {"1", "0", ".htm"}}));
    EXPECT_TRUE(t.deleteEnabled());

    // An empty table still shows one row with an empty extension, and delete is then disabled.
    const ExtensionTable empty;
    EXPECT_EQ(empty.rows().size(), 1u);
    EXPECT_EQ(empty.rows()[0].extension, "");
    EXPECT_FALSE(empty.deleteEnabled());
}

// add refuses an empty extension, accepts a duplicate without adding a row, and keeps the first
// spelling ".HTM". Each saved line is type, action and extension, then "=" and a position counted
// from 1.
TEST(ExtensionTable, AddingTheSameExtensionTwiceKeepsOneRow) {
    ConfigHome home;
    ExtensionTable t;
    EXPECT_FALSE(t.add(""));
    EXPECT_TRUE(t.add(".HTM"));
    EXPECT_TRUE(t.add(".HTM"));
    EXPECT_TRUE(t.add(".htm"));
    EXPECT_EQ(t.rows(), (Rows{{"1", "0", ".HTM"}}));
    ASSERT_TRUE(t.save());
    EXPECT_EQ(home.dir().read("KESTREL.CAS"), "[conversion]\n10.HTM=1\n");

    // The reloaded extension comes back lower-cased.
    ExtensionTable restarted;
    restarted.load();
    EXPECT_EQ(restarted.rows(), (Rows{{"1", "0", ".htm"}}));
}

TEST(ExtensionTable, FileRoundTrip) {
    ConfigHome home;
    // The bare "1" line and the row after the blank line are not loaded. ".HTM" is lower-cased and
    // the rows are resorted, so the saved positions are renumbered 1 and 2.
    home.dir().write("KESTREL.CAS", "[conversion]\n10.gif=1\n02.HTM=2\n1\n\n11.after-blank=3\n");
    ExtensionTable t;
    t.load();
    EXPECT_EQ(t.rows(), (Rows{{"0", "2", ".htm"}, {"1", "0", ".gif"}}));
    ASSERT_TRUE(t.save());
    EXPECT_EQ(home.dir().read("KESTREL.CAS"), "[conversion]\n02.htm=1\n10.gif=2\n");

    // Saving an empty table and reloading it gives the single placeholder row again.
    const ExtensionTable empty;
    ASSERT_TRUE(empty.save());
    ExtensionTable reloaded;
    reloaded.load();
    EXPECT_EQ(reloaded.rows().size(), 1u);
    EXPECT_FALSE(reloaded.deleteEnabled());
}

TEST(ExtensionTable, EditingOperations) {
    ExtensionTable t = tableOf({{"1", "0", ".a"}, {"1", "0", ".b"}, {"1", "0", ".c"}});

    t.toggleCell(2, 0);  // .c to ASCII: it moves to the top
    EXPECT_EQ(t.rows(), (Rows{{"0", "0", ".c"}, {"1", "0", ".a"}, {"1", "0", ".b"}}));
    // Toggling .c back to binary sorts it after .a and .b again.
    t.toggleCell(0, 0);
    EXPECT_EQ(t.rows()[2], (ExtensionRow{"1", "0", ".c"}));

    ExtensionTable one = tableOf({{"1", "0", ".x"}});
    // The action column cycles 0, 1, 2 and back, so starting from 0 it reads 1, 2, 0, 1.
    for (const char* expected : {"1", "2", "0", "1"}) {
        one.toggleCell(0, 1);
        EXPECT_EQ(one.rows()[0].action, expected);
    }
    one.toggleCell(0, 2);  // the extension column is edited, not clicked through
    EXPECT_EQ(one.rows(), (Rows{{"1", "1", ".x"}}));

    t.toggleCell(1, 1);  // .b action 1
    t.toggleCell(0, 0);  // .a ASCII
    // Sets every row back to binary with action 0, undoing both edits.
    t.restoreDefaults();
    EXPECT_EQ(t.rows(), (Rows{{"1", "0", ".a"}, {"1", "0", ".b"}, {"1", "0", ".c"}}));

    // The range is inclusive, so rows 0 and 1 both go.
    t.deleteRows(0, 1);
    EXPECT_EQ(t.rows(), (Rows{{"1", "0", ".c"}}));
    t.deleteRows(-1, 0);  // a selection starting in the header deletes nothing
    EXPECT_EQ(t.rows().size(), 1u);
    // Deleting the last row leaves the empty placeholder row, with delete disabled.
    t.deleteRows(0, 0);
    EXPECT_EQ(t.rows(), (Rows{{"1", "0", ""}}));
    EXPECT_FALSE(t.deleteEnabled());
}

TEST(ExtensionTable, RestoringDefaultsMergesRowsThatBecomeEqual) {
    // The two .htm rows differ in type and action, so all three rows survive sorting.
    ExtensionTable t = tableOf({{"0", "2", ".htm"}, {"1", "1", ".htm"}, {"1", "0", ".txt"}});
    ASSERT_EQ(t.rows().size(), 3u);
    // After the reset both .htm rows read {"1", "0", ".htm"} and merge into one.
    t.restoreDefaults();
    EXPECT_EQ(t.rows(), (Rows{{"1", "0", ".htm"}, {"1", "0", ".txt"}}));
}

}  // namespace
}  // namespace kestrel
