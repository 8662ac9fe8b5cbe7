/*
 * Exercises the settings-file layer: how the environment picks the settings directory, how profile
 * integers are parsed, and how IniFile reads, edits, prints and saves sections and keys. Each test
 * first sets up a ConfigHome, or a TempDir with ScopedEnv, so that bare names such as "A.INI"
 * resolve inside a throwaway directory. An IniFile reads its file when constructed. Writes change
 * only the in-memory text until save(), and text() shows what save() would write. The IniList
 * tests cover loadIniList and saveIniList, which treat one section's keys as an ordered list of
 * items.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/ConfigHome.h"
#include "config/IniFile.h"
#include "config/SettingsDirectory.h"

namespace kestrel {
namespace {

using test::ConfigHome;
using test::ScopedEnv;
using Items = std::vector<std::string>;

// The rows follow an order of precedence. A non-empty KESTREL_HOME wins outright. Otherwise an
// absolute XDG_CONFIG_HOME gets "/kestrel" appended. Otherwise the result is HOME plus
// "/.config/kestrel". Rows 2 and 3 show that an empty KESTREL_HOME counts the same as an unset
// one, and row 5 shows that a relative XDG path is passed over.
TEST(SettingsDirectory, EnvironmentDecidesTheDirectory) {
    struct Case {
        const char* kestrelHome;
        const char* xdg;
        const char* expected;
    };
    const Case cases[] = {
        {"/k/home", "/x/config", "/k/home"},
        {nullptr, "/x/config", "/x/config/kestrel"},
        {"", "/x/config", "/x/config/kestrel"},
        {nullptr, nullptr, "/h/user/.config/kestrel"},
        {nullptr, "relative/dir", "/h/user/.config/kestrel"},
    };
    ScopedEnv home("HOME", "/h/user");
    for (const Case& c : cases) {
        // These ScopedEnv objects live only for one loop pass, so each row starts from its own
        // pair of values rather than the previous row's.
        ScopedEnv k("KESTREL_HOME", c.kestrelHome);
        ScopedEnv x("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(settingsDirectory(), c.expected);
    }
    ScopedEnv k("KESTREL_HOME", "/k/home");
    // settingsPath joins a relative name onto the settings directory but returns an absolute path
    // unchanged.
    EXPECT_EQ(settingsPath("KESTREL.INI"), "/k/home/KESTREL.INI");
    EXPECT_EQ(settingsPath("/elsewhere/KESTREL.INI"), "/elsewhere/KESTREL.INI");
}

// Hex text is taken as a 32-bit pattern: "0xFFFFFFFF" reads as -1, while nine hex digits are
// refused. Decimal text that overflows int is refused. Surrounding spaces are allowed, but
// trailing letters ("12abc"), a bare "0x" and empty text all fail.
TEST(ProfileInteger, DecimalAndHexadecimalText) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"2", true, 2},
        {" 42 ", true, 42},
        {"-5", true, -5},
        {"0x1", true, 1},
        {"0X1f", true, 31},
        {"0xFFFFFFFF", true, -1},
        {"0x", false, 0},
        {"0x123456789", false, 0},
        {"0xG", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"12abc", false, 0},
        {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        // The sentinel is compared only when parsing succeeds, so the failing rows place no rule
        // on what happens to v.
        int v = 12345;
        EXPECT_EQ(parseProfileInteger(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Shows three rules. Section and key lookups ignore case. CRLF endings are accepted. Values are
// trimmed, so "  ?x=1  " reads back as "?x=1". An empty value comes back as "" from readString but
// makes readInteger fall back to its default.
TEST(IniFile, ReadsSectionsAndKeysIgnoringCase) {
    ConfigHome home;
    home.dir().write("A.INI",
                     "; leading comment\r\n"
                     "[Options]\r\n"
                     "connectTimeOut = 45 \r\n"
                     "fileGet=  ?x=1  \r\n"
                     "empty=\r\n"
                     "\r\n"
                     "[proxy]\r\n"
                     "server=host\r\n");
    IniFile ini("A.INI");
    EXPECT_EQ(ini.readInteger("OPTIONS", "connecttimeout", 60), 45);
    EXPECT_EQ(ini.readString("options", "FILEGET", "d"), "?x=1");
    EXPECT_EQ(ini.readString("Options", "empty", "d"), "");
    EXPECT_EQ(ini.readString("Proxy", "server", ""), "host");
    EXPECT_EQ(ini.readString("Proxy", "missing", "dflt"), "dflt");
    EXPECT_EQ(ini.readString("Nowhere", "server", "dflt"), "dflt");
    EXPECT_EQ(ini.readInteger("Options", "empty", 60), 60);
    // keys() returns each key as spelled in the file and in file order, not in the caller's case.
    EXPECT_EQ(ini.keys("options"), (Items{"connectTimeOut", "fileGet", "empty"}));

    // A missing file reads as empty, and neither construction nor reading creates it.
    IniFile missing("NONE.INI");
    EXPECT_EQ(missing.readInteger("Options", "connectTimeOut", 60), 60);
    EXPECT_FALSE(std::filesystem::exists(home.file("NONE.INI")));
}

// readBool behaves as readInteger tested against zero. Any integer other than zero, including -1
// and 0x1, is true. Text that fails to parse ("abc", blank or absent) yields whichever default is
// passed, which is why those rows differ between the two columns.
TEST(IniFile, BoolReadsAsIntegerWithDefault) {
    ConfigHome home;
    home.dir().write("B.INI", "[S]\nt2=2\nhex=0x1\nzero=0\nbad=abc\nneg=-1\nblank=\n");
    IniFile ini("B.INI");
    struct Case {
        const char* key;
        bool whenDefaultFalse;
        bool whenDefaultTrue;
    };
    for (const Case c :
         {Case{"t2", true, true}, Case{"hex", true, true}, Case{"zero", false, false},
          Case{"bad", false, true}, Case{"neg", true, true}, Case{"blank", false, true},
          Case{"absent", false, true}}) {
        EXPECT_EQ(ini.readBool("S", c.key, false), c.whenDefaultFalse) << c.key;
        EXPECT_EQ(ini.readBool("S", c.key, true), c.whenDefaultTrue) << c.key;
    }
}

// After a save and reload, a 1500-character value comes back as its first 1023 characters, while
// exactly 1023 survives whole.
TEST(IniFile, LongValuesComeBackCutTo1023Characters) {
    ConfigHome home;
    IniFile ini("C.INI");
    ini.writeString("S", "long", std::string(1500, 'v'));
    ini.writeString("S", "fits", std::string(1023, 'w'));
    ASSERT_TRUE(ini.save());
    IniFile back("C.INI");
    EXPECT_EQ(back.readString("S", "long", ""), std::string(1023, 'v'));
    EXPECT_EQ(back.readString("S", "fits", ""), std::string(1023, 'w'));
}

// Writing "b" matches the existing "B" and replaces its value in place, keeping the file's
// spelling. A new key goes at the end of its section, before the blank separator line. A new
// section is appended after a blank line. A newline inside a value is stored as a space.
TEST(IniFile, WritesReplaceInPlaceAndAppendNewKeysAndSections) {
    ConfigHome home;
    home.dir().write("D.INI", "[One]\na=1\nB=2\n\n[Two]\nc=3\n");
    IniFile ini("D.INI");
    ini.writeString("one", "b", "20");
    ini.writeInteger("ONE", "new", 7);
    ini.writeBool("Three", "flag", true);
    ini.writeString("Two", "multi", "line1\nline2");
    EXPECT_EQ(ini.text(),
              "[One]\na=1\nB=20\nnew=7\n\n[Two]\nc=3\nmulti=line1 line2\n\n"
              "[Three]\nflag=1\n");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(home.dir().read("D.INI"), ini.text());

    // eraseSection removes the header, its keys and its trailing blank line. eraseKey matches the
    // key ignoring case, as "C" removes "c".
    ini.eraseSection("ONE");
    ini.eraseKey("two", "C");
    EXPECT_EQ(ini.text(), "[Two]\nmulti=line1 line2\n\n[Three]\nflag=1\n");
}

// save() creates missing parent directories. When a regular file sits where a directory is needed,
// save() returns a false WriteResult whose message gives the bare file name.
TEST(IniFile, SaveCreatesTheDirectoryAndReportsFailure) {
    test::TempDir dir;
    {
        ScopedEnv env("KESTREL_HOME", (dir.str() + "/new/sub").c_str());
        IniFile ini("KESTREL.INI");
        ini.writeString("S", "k", "v");
        EXPECT_TRUE(ini.save());
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.str() + "/new/sub/KESTREL.INI"));
    }
    {
        dir.write("plainfile", "x");  // a file where the directory should be
        ScopedEnv env("KESTREL_HOME", (dir.str() + "/plainfile").c_str());
        IniFile ini("KESTREL.INI");
        ini.writeString("S", "k", "v");
        const WriteResult r = ini.save();
        EXPECT_FALSE(r);
        EXPECT_EQ(r.message, "Unable to write to KESTREL.INI");
    }
}

// The mode argument sets the file's permission bits. Only the 0777 bits are compared, because
// st_mode also carries the file type.
TEST(IniFile, SaveUsesTheRequestedMode) {
    ConfigHome home;
    IniFile ini("SECRET.FTP");
    ini.writeString("S", "k", "v");
    ASSERT_TRUE(ini.save(0600));
    struct stat st {};
    ASSERT_EQ(::stat(home.file("SECRET.FTP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Saving through a symbolic link writes the link's target and leaves the link itself in place.
TEST(IniFile, SaveThroughASymbolicLinkKeepsTheLink) {
    ConfigHome home;
    home.dir().write("dotfiles/KESTREL.INI", "[S]\nold=1\n");
    std::filesystem::create_symlink(home.file("dotfiles/KESTREL.INI"), home.file("KESTREL.INI"));
    IniFile ini("KESTREL.INI");
    EXPECT_EQ(ini.readInteger("S", "old", 0), 1);
    ini.writeInteger("S", "new", 2);
    ASSERT_TRUE(ini.save());
    EXPECT_TRUE(std::filesystem::is_symlink(home.file("KESTREL.INI")));
    EXPECT_EQ(home.dir().read("dotfiles/KESTREL.INI"), "[S]\nold=1\nnew=2\n");
}

// loadIniList returns only the named section's keys, lower-cased and cut at the first '='. The
// section stops at an empty line, including a CRLF empty line.
TEST(IniList, ReaderRules) {
    ConfigHome home;
    struct Case {
        const char* why;
        const char* content;
        Items expected;
    };
    const Case cases[] = {
        {"lower-cases items, text before the first '='",
         "[ignore files]\nFoo.HTM=0\nA=B=1\n",
         {"foo.htm", "a"}},
        {"header matched ignoring case", "[IGNORE Files]\nx=0\n", {"x"}},
        {"empty line ends the section", "[ignore files]\na=0\n\nb=1\n", {"a"}},
        {"line without '=' is an item", "[ignore files]\nplain\n", {"plain"}},
        {"other sections before are skipped", "[other]\nz=0\n[ignore files]\nq=0\n", {"q"}},
        {"CRLF lines", "[ignore files]\r\nw=0\r\n\r\nv=1\r\n", {"w"}},
        {"section absent", "[other]\nz=0\n", {}},
    };
    for (const Case& c : cases) {
        home.dir().write("KESTREL.IGN", c.content);
        EXPECT_EQ(loadIniList("KESTREL.IGN", "ignore files"), c.expected) << c.why;
    }
    // The out-parameter form clears the list when the file is missing, instead of keeping stale
    // entries.
    Items list{"stale"};
    loadIniList("MISSING.IGN", "ignore files", list);
    EXPECT_TRUE(list.empty());
}

// saveIniList rewrites only the named section. Each item becomes a key whose value is its
// position, counted from 0 by default or from the given start (1 gives "02.htm=1"). The other
// sections keep their place. Loading lower-cases the items.
TEST(IniList, SaveReplacesTheSectionAndKeepsOthers) {
    ConfigHome home;
    home.dir().write("KESTREL.FTP", "[Active Site]\nnumber=2\n\n[FTP sites]\nOLD=0\n");
    ASSERT_TRUE(saveIniList("KESTREL.FTP", "FTP sites", {"AB12", "CD34"}));
    EXPECT_EQ(home.dir().read("KESTREL.FTP"),
              "[Active Site]\nnumber=2\n\n[FTP sites]\nAB12=0\nCD34=1\n");
    EXPECT_EQ(loadIniList("KESTREL.FTP", "FTP sites"), (Items{"ab12", "cd34"}));

    ASSERT_TRUE(saveIniList("KESTREL.CAS", "conversion", {"02.htm", "10.TXT"}, 1));
    EXPECT_EQ(home.dir().read("KESTREL.CAS"), "[conversion]\n02.htm=1\n10.TXT=2\n");
    EXPECT_EQ(loadIniList("KESTREL.CAS", "conversion"), (Items{"02.htm", "10.txt"}));

    // Saving an empty list leaves the section with no items.
    ASSERT_TRUE(saveIniList("KESTREL.CAS", "conversion", {}));
    EXPECT_TRUE(loadIniList("KESTREL.CAS", "conversion").empty());
}

// Items starting with '[' or carrying edge spaces survive being loaded and saved again. So what
// the writer stores must be something the reader neither takes as a header nor trims.
TEST(IniList, ItemsThatLookLikeHeadersSurviveARewrite) {
    ConfigHome home;
    ASSERT_TRUE(saveIniList("KESTREL.FST", "ignore lead", {"[draft]", " spaced "}));
    // A second save parses the file written by the first.
    ASSERT_TRUE(
        saveIniList("KESTREL.FST", "ignore lead", loadIniList("KESTREL.FST", "ignore lead")));
    EXPECT_EQ(loadIniList("KESTREL.FST", "ignore lead"), (Items{"[draft]", " spaced "}));
}

}  // namespace
}  // namespace kestrel
