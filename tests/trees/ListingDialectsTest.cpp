// The listing dialects real servers send, beyond the plain UNIX and DOS forms: one table per
// dialect (name, kind, size and date of the entry each line gives), the lines that must give
// nothing, and a seeded property test over malformed input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "trees/ListingParser.h"

using namespace kestrel;

namespace {

// "Today" is 15 June 2026 for every case; the program started in 2026.
struct Parsed {
    FileTree tree{FileTree::remoteTag};
    ListingState state;
    ListingReport report;
    explicit Parsed(std::vector<std::string> lines, int startYear = 2026) {
        ListingOptions options;
        options.startYear = startYear;
        options.todayYear = 2026;
        options.todayMonth = 6;
        form::WorkContext work;
        report = parseListing(tree, nullptr, lines, options, state, work);
    }
};

struct Expected {
    std::string line;
    int kind;  // 1 directory, 2 file
    std::string name;
    long long size;
    const char* date;
};

void expectEntries(const std::vector<Expected>& cases, int startYear = 2026) {
    for (const Expected& c : cases) {
        Parsed p({c.line}, startYear);
        ASSERT_EQ(p.tree.count(), 1u) << c.line;
        const TDetail& d = p.tree.first()->detail;
        EXPECT_EQ(d.kind, c.kind) << c.line;
        EXPECT_EQ(d.name, c.name) << c.line;
        EXPECT_EQ(d.size, c.size) << c.line;
        EXPECT_EQ(formatDateTime("yyyy-mm-dd hh:nn", d.dateTime), c.date) << c.line;
        EXPECT_FALSE(p.state.decodeError) << c.line;
        EXPECT_FALSE(p.report.incomplete()) << c.line;
    }
}

TEST(ListingDialects, UnixLinesWithNumericDates) {
    expectEntries({
        {"-rw-r--r-- 1 anna staff 4821 2019-06-21 14:05 notes.txt", 2, "notes.txt", 4821,
         "2019-06-21 14:05"},
        {"drwxr-xr-x 3 anna staff 96 2021-11-02 08:30:59.123456789 +0100 photos", 1, "photos", 96,
         "2021-11-02 08:30"},
        {"-rw-r--r-- 1 u g 77 2018/03/09 23:10 a b.txt", 2, "a b.txt", 77, "2018-03-09 23:10"},
        {"-rw-r--r-- 1 u g 61 2017.12.01 inventory.csv", 2, "inventory.csv", 61,
         "2017-12-01 00:00"},
        // ls's iso style: a date-only column is followed by two spaces.
        {"-rw-r--r-- 1 u g 12 2014-05-06  old.txt", 2, "old.txt", 12, "2014-05-06 00:00"},
        {"-rw-r--r-- 1 u g 3 15-08-2016 10:00 report.pdf", 2, "report.pdf", 3,
         "2016-08-15 10:00"},
        {"-rw-r--r-- 1 u g 5 04-30 2015 legacy.dat", 2, "legacy.dat", 5, "2015-04-30 00:00"},
        // A time instead of a year: this year, or last year for a month after this one.
        {"-rw-r--r-- 1 u g 5 04-30 17:45 fresh.dat", 2, "fresh.dat", 5, "2026-04-30 17:45"},
        {"-rw-r--r-- 1 u g 900 7 14 09:30 july.log", 2, "july.log", 900, "2025-07-14 09:30"},
        {"-rw-r--r-- 1 u g 902 03-Feb-19 memo.txt", 2, "memo.txt", 902, "2019-02-03 00:00"},
        {"-rw-r--r-- 1 u g 903 28-Aug-2008 11:11 memo2.txt", 2, "memo2.txt", 903,
         "2008-08-28 11:11"},
        {"-rw-r--r-- 1 u g 88 Jun 21, 2019 14:05 june.txt", 2, "june.txt", 88,
         "2019-06-21 14:05"},
        // 24:00 is midnight at the end of the day.
        {"-rw-r--r-- 1 u g 5 2019-12-31 24:00 midnight.txt", 2, "midnight.txt", 5,
         "2020-01-01 00:00"},
    });
}

TEST(ListingDialects, UnixLinesWithTheDayBeforeTheMonth) {
    expectEntries({
        {"-rw-r--r-- 1 u g 300 14 Mar 10:05 daymonth.txt", 2, "daymonth.txt", 300,
         "2026-03-14 10:05"},
        {"drwxr-xr-x 2 u g 4096 07 nov 2011 archive", 1, "archive", 4096, "2011-11-07 00:00"},
        {"-rw-r--r-- 1 u g 301 17 Sep 08:05 2019 both.txt", 2, "both.txt", 301,
         "2019-09-17 08:05"},
        {"-rw-r--r-- 1 u g 302 30. Jan. 2003 punkt.txt", 2, "punkt.txt", 302,
         "2003-01-30 00:00"},
        {"-rw-r--r-- 1 u g 303 2. Okt. 09:40 oktober.txt", 2, "oktober.txt", 303,
         "2025-10-02 09:40"},
    });
}

TEST(ListingDialects, LocalisedMonthNamesInUtf8AndLatin1) {
    expectEntries({
        // German
        {"-rw-r--r-- 1 u g 10 M\xC3\xA4r  3 11:00 utf8.htm", 2, "utf8.htm", 10,
         "2026-03-03 11:00"},
        {"-rw-r--r-- 1 u g 11 M\xE4r  4  2007 latin1.htm", 2, "latin1.htm", 11, "2007-03-04 00:00"},
        {"-rw-r--r-- 1 u g 12 Mai 12  2004 mai.htm", 2, "mai.htm", 12, "2004-05-12 00:00"},
        {"-rw-r--r-- 1 u g 13 Dez 31  1999 dez.htm", 2, "dez.htm", 13, "1999-12-31 00:00"},
        // French, with and without the abbreviation's dot
        {"-rw-r--r-- 1 u g 14 f\xC3\xA9vr. 11  2012 fevrier.txt", 2, "fevrier.txt", 14,
         "2012-02-11 00:00"},
        {"-rw-r--r-- 1 u g 15 avr.  1 08:00 avril.txt", 2, "avril.txt", 15, "2026-04-01 08:00"},
        {"-rw-r--r-- 1 u g 16 juil. 22  2016 juillet.txt", 2, "juillet.txt", 16,
         "2016-07-22 00:00"},
        {"-rw-r--r-- 1 u g 17 ao\xC3\xBBt  9  2013 aout.txt", 2, "aout.txt", 17,
         "2013-08-09 00:00"},
        {"-rw-r--r-- 1 u g 18 ao\xFBt 10  2013 aout1.txt", 2, "aout1.txt", 18, "2013-08-10 00:00"},
        {"-rw-r--r-- 1 u g 19 d\xC3\xA9"
         "c. 25  2015 noel.txt",
         2, "noel.txt", 19, "2015-12-25 00:00"},
        // Hungarian, Spanish, Italian, Dutch
        {"-rw-r--r-- 1 u g 20 szept  5  2009 szept.txt", 2, "szept.txt", 20, "2009-09-05 00:00"},
        {"-rw-r--r-- 1 u g 21 okt. 20  2008 okt.txt", 2, "okt.txt", 21, "2008-10-20 00:00"},
        {"-rw-r--r-- 1 u g 22 m\xC3\xA1rc 2  2011 marc.txt", 2, "marc.txt", 22,
         "2011-03-02 00:00"},
        {"-rw-r--r-- 1 u g 23 dic 24  2010 dic.txt", 2, "dic.txt", 23, "2010-12-24 00:00"},
        {"-rw-r--r-- 1 u g 24 gen  7  2010 gen.txt", 2, "gen.txt", 24, "2010-01-07 00:00"},
        {"-rw-r--r-- 1 u g 25 mrt 19  2010 mrt.txt", 2, "mrt.txt", 25, "2010-03-19 00:00"},
    });
}

TEST(ListingDialects, CjkDatesInUtf8AndLegacyEncodings) {
    expectEntries({
        {"-rw-r--r-- 1 u g 30 3\xE6\x9C\x88 2\xE6\x97\xA5 10:05 jp.txt", 2, "jp.txt", 30,
         "2026-03-02 10:05"},
        {"-rw-r--r-- 1 u g 31 6\xE6\x9C\x88 3\xE6\x97\xA5 2003\xE5\xB9\xB4 old.txt", 2, "old.txt",
         31, "2003-06-03 00:00"},
        {"-rw-r--r-- 1 u g 32 3\xE6\x9C\x88  9 23:59 nodaysign.txt", 2, "nodaysign.txt", 32,
         "2026-03-09 23:59"},
        // Korean: month-day, and year first
        {"-rw-r--r-- 1 u g 33 1\xEC\x9B\x94 6\xEC\x9D\xBC 10:05 kr.txt", 2, "kr.txt", 33,
         "2026-01-06 10:05"},
        {"-rw-r--r-- 1 u g 34 2005\xEB\x85\x84 1\xEC\x9B\x94 6\xEC\x9D\xBC kr2.txt", 2, "kr2.txt",
         34, "2005-01-06 00:00"},
        // Shift_JIS, EUC-KR, GBK
        {"-rw-r--r-- 1 u g 35 4\x8C\x8E 1\x93\xFA 07:07 sjis.txt", 2, "sjis.txt", 35,
         "2026-04-01 07:07"},
        {"-rw-r--r-- 1 u g 36 12\xBF\xF9 5\xC0\xCF 2004 euckr.txt", 2, "euckr.txt", 36,
         "2004-12-05 00:00"},
        {"-rw-r--r-- 1 u g 37 11\xD4\xC2 30\xC8\xD5 2001\xC4\xEA gbk.txt", 2, "gbk.txt", 37,
         "2001-11-30 00:00"},
    });
}

TEST(ListingDialects, NamesKeepTheirSpacesAndOddColumnsStillRead) {
    expectEntries({
        {"-rw-r--r-- 1 u g 5 Jan  5  2001  leading.txt", 2, " leading.txt", 5,
         "2001-01-05 00:00"},
        {"-rw-r--r-- 1 u g 6 Jan  5 12:00 trailing.txt  ", 2, "trailing.txt  ", 6,
         "2026-01-05 12:00"},
        {"-rw-r--r-- 1 u g 7 Jan  5 12:00    ", 2, "   ", 7, "2026-01-05 12:00"},
        {"drwxr-xr-x 2 u g 8 2020-02-02 02:02   two spaces  ", 1, "  two spaces  ", 8,
         "2020-02-02 02:02"},
        // A group name that fills its column runs into the size.
        {"-rw-r--r-- 1 webadmin webadmin7340032 Feb  2  2020 video.mp4", 2, "video.mp4", 7340032,
         "2020-02-02 00:00"},
        {"-rw-r--r-- 1 owner webadm127340032 Feb  2  2020 clip.mp4", 2, "clip.mp4", 7340032,
         "2020-02-02 00:00"},
        // Sizes above 2^63 - 1 saturate; units and separators are read.
        {"-rw-r--r-- 1 u g 18446744073709551615 Feb  2  2020 huge2.img", 2, "huge2.img",
         9223372036854775807LL, "2020-02-02 00:00"},
        {"-rw-r--r-- 1 u g 12.5k Feb  2  2020 unit.txt", 2, "unit.txt", 12800, "2020-02-02 00:00"},
        {"-rw-r--r-- 1 u g 3M Feb  2  2020 m.bin", 2, "m.bin", 3145728, "2020-02-02 00:00"},
        {"-rw-r--r-- 1 u g 1,048,576 Feb  2  2020 sep.bin", 2, "sep.bin", 1048576,
         "2020-02-02 00:00"},
        // Owner and group that look like a month and a day.
        {"-rw-r--r-- 1 jan 20 2048 Jan  5  2001 owner.txt", 2, "owner.txt", 2048,
         "2001-01-05 00:00"},
        {"-rw-r--r-- 1 12 set 2010 Jan  5  2001 group.txt", 2, "group.txt", 2010,
         "2001-01-05 00:00"},
        // A name holding a month word, a date or the arrow of a link.
        {"-rw-r--r-- 1 u g 40 2019-06-21 14:05 report Jan 2019.pdf", 2, "report Jan 2019.pdf",
         40, "2019-06-21 14:05"},
        {"lrwxrwxrwx 1 u g 9 2019-06-21 14:05 www -> /srv/www", 2, "www", 9,
         "2019-06-21 14:05"},
    });
}

TEST(ListingDialects, DosIisAndOs2Lines) {
    expectEntries({
        // OS/2: size, attributes, date, time, name.
        {"     0           DIR   05-14-03   09:41  Programs", 1, "programs", 0,
         "2003-05-14 00:00"},
        {"  4521      A          11-02-25   17:20  README.TXT", 2, "readme.txt", 4521,
         "2025-11-02 00:00"},
        // 24-hour times, thousands separators, ISO dates.
        {"06-21-19  14:05  12,345 report.xlsx", 2, "report.xlsx", 12345, "2019-06-21 00:00"},
        {"2019-06-21  14:05  <DIR>  assets", 1, "assets", 0, "2019-06-21 00:00"},
        {"2019-06-21  14:05       1.234.567 data.bin", 2, "data.bin", 1234567,
         "2019-06-21 00:00"},
        {"01-02-05  09:15AM       1,234,567 big.zip", 2, "big.zip", 1234567, "2005-01-02 00:00"},
        {"01-02-05  09:15 AM  10 apart.htm", 2, "apart.htm", 10, "2005-01-02 00:00"},
        // This year's dates keep their time; 12:30 on a 24-hour clock is noon.
        {"02-10-26  12:30  77 noon.htm", 2, "noon.htm", 77, "2026-02-10 12:30"},
        {"02-10-2026  00:05  78 early.htm", 2, "early.htm", 78, "2026-02-10 00:05"},
        // IIS pads "<DIR>" with ten spaces: an eleventh belongs to the name.
        {"04-01-26  03:15PM       <DIR>           spaced dir", 1, " spaced dir", 0,
         "2026-04-01 15:15"},
        {"04-01-26  03:15PM                 5 tail ", 2, "tail ", 5, "2026-04-01 15:15"},
        // A name that holds a month word is still a DOS name.
        {"01-02-05  09:15AM  99 plan Jan 2005.doc", 2, "plan jan 2005.doc", 99,
         "2005-01-02 00:00"},
    });
}

TEST(ListingDialects, LinesThatGiveNothing) {
    struct Case {
        std::string line;
        bool notUnderstood;  // harmless lines leave the listing complete
    } cases[] = {
        {"total 1234", false},
        {"insgesamt 56", false},
        {"\xE5\x90\x88\xE8\xA8\x88 8", false},
        {"", false},
        {"drwxr-xr-x 2 u g 4096 2019-06-21 14:05 .", false},
        {"drwxr-xr-x 2 u g 4096 14 Mar 10:05 ..", false},
        {"06-21-19  14:05  <DIR>  ..", false},
        {"     0           DIR   05-14-03   09:41  .", false},
        {"550 No files found.", true},
        {"ls: cannot access '*.htm': No such file or directory", true},
        {"ls: .: Permission denied", true},
        {"Access denied", true},
        {"-rw-r--r-- 1 u g 5 2019-06-21 14:05", true},  // no name
        {"total", true},
    };
    for (const Case& c : cases) {
        Parsed p({c.line});
        EXPECT_EQ(p.tree.count(), 0u) << c.line;
        EXPECT_EQ(p.report.incomplete(), c.notUnderstood) << c.line;
    }
}

TEST(ListingDialects, OneListingMixesDialectsAndSortsDirectoriesFirst) {
    Parsed p({
        "-rw-r--r-- 1 u g 1 2019-06-21 14:05 b.txt",
        "06-21-19  02:05PM  <DIR>  Zeta",
        "drwxr-xr-x 2 u g 4096 14 Mar 10:05 alpha",
        "-rw-r--r-- 1 u g 2 M\xC3\xA4r  3 11:00 A.txt",
    });
    std::vector<std::string> names;
    for (const TreeNode* n = p.tree.first(); n; n = p.tree.next(n)) names.push_back(n->detail.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "zeta", "A.txt", "b.txt"}));
}

// Whatever bytes a server sends, the parser neither crashes nor adds an entry whose name could
// escape the directory or break a command line.
TEST(ListingDialects, MalformedInputNeverYieldsAnUnsafeName) {
    const std::vector<std::string> seeds = {
        "-rw-r--r-- 1 u g 4821 2019-06-21 14:05 notes.txt",
        "drwxr-xr-x 2 u g 4096 14 Mar 10:05 dir",
        "-rw-r--r-- 1 u g 5 Jan  5  2001  x",
        "-rw-r--r-- 1 u g 10 3\xE6\x9C\x88 2\xE6\x97\xA5 10:05 jp",
        "01-02-05  09:15AM  1234 a.htm",
        "     0           DIR   05-14-03   09:41  os2",
        "2019-06-21  14:05  <DIR>  iis",
        "-rw-r--r-- 1 u g 12.5k Feb  2  2020 unit",
    };
    const std::string specials("/\r\n\t\0 .:-", 9);
    std::mt19937 rng(20261213);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        switch (i % 4) {
            case 0:  // random bytes
                for (std::size_t k = pick(120); k > 0; --k) line += static_cast<char>(rng());
                break;
            case 1:  // a seed with bytes replaced by specials or random bytes
            case 2:
                line = seeds[pick(seeds.size())];
                for (int m = 1 + static_cast<int>(pick(4)); m > 0; --m) {
                    const std::size_t at = pick(line.size() + 1);
                    const char c = pick(2) ? specials[pick(specials.size())] : static_cast<char>(rng());
                    if (at < line.size() && pick(2))
                        line[at] = c;
                    else
                        line.insert(at, 1, c);
                }
                break;
            default:  // a seed cut short, or with a name of specials
                line = seeds[pick(seeds.size())];
                if (pick(2))
                    line.resize(pick(line.size() + 1));
                else
                    line += specials.substr(pick(specials.size()));
        }
        lines.push_back(std::move(line));
    }
    lines.push_back(std::string(200000, 'x'));
    lines.push_back("-rw-r--r-- 1 u g 5 Jan  5  2001 " + std::string(100000, ' '));
    lines.push_back(std::string(100000, ' ') + "1 2 3");
    lines.push_back("-rw-r--r-- 1 u g 5 Jan  5  2001 /etc/passwd");
    lines.push_back("-rw-r--r-- 1 u g 5 Jan  5  2001 ..");
    lines.push_back(std::string("-rw-r--r-- 1 u g 5 Jan  5  2001 a\0b", 35));

    Parsed p(lines);
    EXPECT_GT(p.tree.count(), 1000u);  // the mutated seeds still give many entries
    for (const TreeNode* n = p.tree.first(); n; n = p.tree.next(n)) {
        const std::string& name = n->detail.name;
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        EXPECT_EQ(name.find_first_of(std::string("/\r\n\0", 4)), std::string::npos) << name;
    }
}

}  // namespace
