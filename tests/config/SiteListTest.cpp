/*
 * Tests the site list stored in KESTREL.FTP. Each site is one line of '|'-terminated fields,
 * encrypted with storedStringCipher and kept as a key of [FTP sites], while [Active Site] "number"
 * picks the current row. SiteList loads the sites and sorts them by nickname, keeps a selected row
 * and an entry form, and changes sites through addClick, replaceClick, deleteClick, newClick and
 * rowClick before save() writes them back. A site's identity is the CRC32 of its server, user and
 * two directories, and a remoteDirFormat hook can normalise the remote directory first. The
 * helpers below build site files the same way the program writes them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/DateTime.h"
#include "config/ConfigHome.h"
#include "config/SiteList.h"
#include "config/cipher.h"
#include "config/crc32.h"

namespace kestrel {
namespace {

using test::ConfigHome;

// A KESTREL.FTP written the way the program writes it, from plain site lines.
std::string siteFile(int number, const std::vector<std::string>& lines) {
    // Each encrypted line becomes a key whose value is its position, matching the layout
    // saveIniList produces.
    std::string text = "[Active Site]\nnumber=" + std::to_string(number) + "\n\n[FTP sites]\n";
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += storedStringCipher().encryptString(lines[i]) + "=" + std::to_string(i) + "\n";
    return text;
}

// Fields in order are: server, user, password, local dir, remote dir, download, port, active,
// nickname, passive, then two time fields left empty, and the after-login command. Booleans are
// TRUE or FALSE.
std::string line(const std::string& nickname, const std::string& server = "ftp.example.com",
                 const std::string& port = "21") {
    return server + "|user|secret|/home/www|/htdocs|FALSE|" + port + "|TRUE|" + nickname +
           "|FALSE|||SITE UMASK 022|";
}

std::vector<std::string> nicknamesOf(const SiteList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.siteCount(); ++i) out.push_back(list.site(i).nickname);
    return out;
}

// Booleans print as TRUE or FALSE and times as MM/DD/YY HH:MM:SS. A zero time prints as an empty
// field. Every field, the last included, is followed by a bar. f[10] holds checkPCTime and f[11]
// checkServerTime.
TEST(SiteLine, FieldsInOrder) {
    TFTPprofile p;
    p.server = "ftp.example.com";
    p.user = "anne";
    p.password = "pw";
    p.localDir = "/home/anne/site";
    p.remoteDir = "/public_html";
    p.download = true;
    p.port = 2121;
    p.active = false;
    p.nickname = "Anne's site";
    p.passive = true;
    p.checkPCTime = encodeDateTime(2003, 7, 4, 9, 5, 0);
    p.afterLogin = "SITE GROUP web";
    const std::string expected =
        "ftp.example.com|anne|pw|/home/anne/site|/public_html|TRUE|2121|FALSE|Anne's site|TRUE|"
        "07/04/03 09:05:00||SITE GROUP web|";
    EXPECT_EQ(buildSiteLine(p), expected);

    const SiteLineFields f = splitSiteLine(expected);
    EXPECT_EQ(f[0], "ftp.example.com");
    EXPECT_EQ(f[8], "Anne's site");
    EXPECT_EQ(f[10], "07/04/03 09:05:00");
    EXPECT_EQ(f[11], "");
    EXPECT_EQ(f[12], "SITE GROUP web");
}

// A field counts only when a bar closes it, so the unterminated tail is dropped along with every
// later field.
TEST(SiteLine, MissingBarsLeaveTheRestEmpty) {
    const SiteLineFields f = splitSiteLine("host|user|tail-without-bar");
    EXPECT_EQ(f[0], "host");
    EXPECT_EQ(f[1], "user");
    for (int i = 2; i < kSiteLineFields; ++i) EXPECT_EQ(f[i], "") << i;
}

// Digits are read at fixed positions and the separators may be any character. Two-digit years 80
// and below mean 20xx and 81 and above mean 19xx, so "80" gives 2080 while "81" gives 1981.
// Impossible dates such as month 13 or 30 February, short text and non-digits all give 0, and
// formatting 0 gives "".
TEST(SiteLine, TimesReadByFixedPositions) {
    struct Case {
        const char* text;
        TDateTime expected;
    };
    const Case cases[] = {
        {"12/31/99 23:59:00", encodeDateTime(1999, 12, 31, 23, 59, 0)},
        {"01/02/80 10:11:12", encodeDateTime(2080, 1, 2, 10, 11, 12)},
        {"01/02/81 10:11:12", encodeDateTime(1981, 1, 2, 10, 11, 12)},
        {"02/29/00 00:00:01", encodeDateTime(2000, 2, 29, 0, 0, 1)},
        {"06-15-05 08.30.00", encodeDateTime(2005, 6, 15, 8, 30, 0)},  // other separators
        {"", 0},
        {"12/31/99", 0},
        {"13/01/05 00:00:00", 0},
        {"02/30/05 00:00:00", 0},
        {"aa/bb/cc dd:ee:ff", 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(parseSiteTime(c.text), c.expected) << c.text;

    EXPECT_EQ(formatSiteTime(0), "");
    EXPECT_EQ(formatSiteTime(encodeDateTime(1999, 12, 31, 23, 59, 0)), "12/31/99 23:59:00");
    EXPECT_EQ(formatSiteTime(encodeDateTime(2080, 1, 2, 3, 4, 5)), "01/02/80 03:04:05");
}

// The id is crc32Hex of server, user, local dir and remote dir joined with no separator, always
// eight upper-case hex digits.
TEST(SiteId, CrcOfServerUserAndDirectories) {
    TFTPprofile p;
    p.server = "ftp.example.com";
    p.user = "anne";
    p.localDir = "/home/anne/site";
    p.remoteDir = "/public_html";
    const std::string id = computeSiteId(p);
    EXPECT_EQ(id, crc32Hex("ftp.example.comanne/home/anne/site/public_html"));
    EXPECT_EQ(id.size(), 8u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

// The sort ignores case, so "Mid" falls between "alpha" and "zeta". "number" indexes the sorted
// rows: 1 gives "Mid", and 3, 7 or -1 give row 0. Loading also selects that row as the active
// site, fills the entry form and sets the current site id.
TEST(SiteList, LoadSortsByNicknameAndSelectsTheActiveSite) {
    struct Case {
        int number;
        const char* currentNickname;
    };
    // "number" counts in nickname order; beyond the last row (or negative) means row 0.
    for (const Case c :
         {Case{7, "alpha"}, Case{1, "Mid"}, Case{2, "zeta"}, Case{3, "alpha"}, Case{-1, "alpha"}}) {
        SCOPED_TRACE(c.number);
        ConfigHome home;
        home.dir().write("KESTREL.FTP",
                         siteFile(c.number, {line("zeta", "z.host"), line("alpha", "a.host"),
                                             line("Mid", "m.host")}));
        SiteList list;
        // load() returns the messages for entries it could not use, so an empty result means every
        // entry was read.
        EXPECT_TRUE(list.load().empty());
        EXPECT_EQ(nicknamesOf(list), (std::vector<std::string>{"alpha", "Mid", "zeta"}));
        EXPECT_EQ(list.currentProfile().nickname, c.currentNickname);
        EXPECT_EQ(list.site(list.selectedIndex()).nickname, c.currentNickname);
        EXPECT_EQ(list.activeSiteIndex(), list.selectedIndex());
        EXPECT_EQ(list.entry.nickname, c.currentNickname);
        EXPECT_EQ(list.currentSiteId(), list.currentProfile().siteId);
    }
}

// Each field lands in its profile member. The server time "01/01/80" becomes 2080, and load
// computes siteId from the parsed fields.
TEST(SiteList, LoadReadsEveryField) {
    ConfigHome home;
    home.dir().write("KESTREL.FTP",
                     siteFile(0, {"srv|usr|pw|/l|/r|TRUE|2121|FALSE|Nick|TRUE|12/31/99 23:59:00|"
                                  "01/01/80 00:00:00|SITE X|"}));
    SiteList list;
    list.load();
    ASSERT_EQ(list.siteCount(), 1);
    const TFTPprofile& p = list.site(0);
    EXPECT_EQ(p.server, "srv");
    EXPECT_EQ(p.user, "usr");
    EXPECT_EQ(p.password, "pw");
    EXPECT_EQ(p.localDir, "/l");
    EXPECT_EQ(p.remoteDir, "/r");
    EXPECT_TRUE(p.download);
    EXPECT_EQ(p.port, 2121);
    EXPECT_FALSE(p.active);
    EXPECT_EQ(p.nickname, "Nick");
    EXPECT_TRUE(p.passive);
    EXPECT_DOUBLE_EQ(p.checkPCTime, encodeDateTime(1999, 12, 31, 23, 59, 0));
    EXPECT_DOUBLE_EQ(p.checkServerTime, encodeDateTime(2080, 1, 1, 0, 0, 0));
    EXPECT_EQ(p.afterLogin, "SITE X");
    EXPECT_EQ(p.siteId, crc32Hex("srvusr/l/r"));
}

// An entry that holds no readable site never shows as a blank site, and saving the list keeps
// it and every other line of the file as they were.
TEST(SiteList, UnreadableEntriesAreLeftOutAndKeptInTheFile) {
    ConfigHome home;
    const std::string garbage = storedStringCipher().encryptString("not a site line at all");
    std::string text = siteFile(0, {line("bad port", "p.host", "21x"), line("good")});
    text += "NOTHEX=2\n";
    text += garbage + "=3\n";
    text += "; kept by hand\n";
    home.dir().write("KESTREL.FTP", text);
    SiteList list;
    const std::vector<std::string> messages = list.load();
    EXPECT_EQ(nicknamesOf(list), (std::vector<std::string>{"bad port", "good"}));
    EXPECT_EQ(list.site(0).port, 21);
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "Error loading FTP setting on site: [0 - bad port - p.host] -- site skipped.",
                  "Site entry 2 of KESTREL.FTP could not be read; it is left out and kept in the "
                  "file.",
                  "Site entry 3 of KESTREL.FTP could not be read; it is left out and kept in the "
                  "file."}));

    // A change to the readable sites is saved; the rest of the file stays.
    list.deleteClick();  // the selected row, "bad port"
    // save() rewrites the readable sites but carries over the unreadable entries and the
    // hand-written comment line. That is why the second load still reports exactly two messages.
    ASSERT_TRUE(list.save());
    const std::string saved = home.dir().read("KESTREL.FTP");
    EXPECT_NE(saved.find("\nNOTHEX=2\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n" + garbage + "=3\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n; kept by hand\n"), std::string::npos) << saved;
    SiteList again;
    EXPECT_EQ(again.load().size(), 2u);
    EXPECT_EQ(nicknamesOf(again), std::vector<std::string>{"good"});
}

// A section that follows the sites without a blank line is not read as more sites, and sites
// after a blank line inside the section are not lost.
TEST(SiteList, SectionBoundariesAndBlankLines) {
    ConfigHome home;
    const auto& cipher = storedStringCipher();
    home.dir().write("KESTREL.FTP", "[FTP sites]\n" + cipher.encryptString(line("one")) + "=0\n\n" +
                                        cipher.encryptString(line("two")) +
                                        "=1\n[Active Site]\nnumber=1\n");
    SiteList list;
    EXPECT_TRUE(list.load().empty());
    EXPECT_EQ(nicknamesOf(list), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(list.currentProfile().nickname, "two");
}

// Unless the typed form is kept, the formatter adds a leading '/', strips trailing slashes and
// maps "", "//" or a bare path to at least "/". It also drops the leading "~" unless the tilde
// flag is set.
TEST(SiteId, FormattedRemoteDirectoryNamesTheSameCache) {
    const struct {
        const char* typed;
        bool keepAsTyped, tilde;
        const char* formatted;
    } cases[] = {
        {"www/", false, false, "/www"},  {"~/www", false, false, "/www"},
        {"~/www", false, true, "~/www"}, {"", false, false, "/"},
        {"//", false, false, "/"},       {"/a/b//", false, false, "/a/b"},
        {"www/", true, false, "www/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatRemoteDir(c.typed, c.keepAsTyped, c.tilde), c.formatted) << c.typed;

    // A site stored unformatted gets the identity of the directory a session uses, however
    // it enters the list; so the cache saved after a refresh is found at the next connect.
    ConfigHome home;
    SiteList list;
    // The hook is used only for computing the identity. The stored remoteDir stays as typed
    // ("www/"), and the id matches a profile whose directory is "/www".
    list.remoteDirFormat = [](const std::string& d) { return formatRemoteDir(d, false, false); };
    list.entry = SiteEntry{"n", "h", "u", "p", "/l", "www/", 21, false, ""};
    ASSERT_TRUE(list.addClick());
    TFTPprofile formatted = list.currentProfile();
    formatted.remoteDir = "/www";
    const std::string id = computeSiteId(formatted);
    EXPECT_EQ(list.currentSiteId(), id);
    ASSERT_TRUE(list.save());
    SiteList again;
    again.remoteDirFormat = list.remoteDirFormat;
    again.load();
    EXPECT_EQ(again.currentProfile().remoteDir, "www/");  // stored as typed
    EXPECT_EQ(again.currentSiteId(), id);
    // "/www" formats to the same directory as "www/", so replacing the entry keeps the same id.
    again.entry.remoteDir = "/www";  // what the session writes back
    ASSERT_TRUE(again.replaceClick());
    EXPECT_EQ(again.currentSiteId(), id);
}

// With no file, currentProfile returns the blank profile itself, so the addresses compare equal.
// The blank profile has port 0 and both flags off, and there is no selected row (-1).
TEST(SiteList, MissingFileGivesNoSitesAndTheBlankProfile) {
    ConfigHome home;
    SiteList list;
    EXPECT_TRUE(list.load().empty());
    EXPECT_EQ(list.siteCount(), 0);
    EXPECT_EQ(&list.currentProfile(), &list.blankProfile());
    EXPECT_EQ(list.blankProfile().port, 0);
    EXPECT_FALSE(list.blankProfile().download);
    EXPECT_FALSE(list.blankProfile().active);
    EXPECT_EQ(list.selectedIndex(), -1);
}

// The sites include an empty nickname and a leap-day time. Loading and saving again must reproduce
// the file byte for byte, so the order, field encoding and "number" (the selected row 1) must all
// survive a round trip. The file is also written with mode 0600.
TEST(SiteList, WrittenReadAndWrittenAgainIsByteIdentical) {
    ConfigHome home;
    SiteList list;
    const struct {
        const char* nick;
        bool download;
        TDateTime when;
    } sites[] = {{"b", false, 0},
                 {"a", true, encodeDateTime(2024, 2, 29, 13, 45, 30)},
                 {"", false, encodeDateTime(1999, 12, 31, 23, 59, 0)}};
    for (const auto& s : sites) {
        list.entry =
            SiteEntry{s.nick, "h", "u", "p", "/l", std::string("/r") + s.nick, 2100, false, ""};
        // As the replace test shows, the last two arguments set checkServerTime and then
        // checkPCTime.
        ASSERT_TRUE(list.addSite(s.download, true, "CMD", s.when, s.when));
    }
    ASSERT_TRUE(list.selectSite(1));
    ASSERT_TRUE(list.save());
    const std::string first = home.dir().read("KESTREL.FTP");

    SiteList again;
    again.load();
    EXPECT_EQ(again.siteCount(), 3);
    EXPECT_EQ(again.currentProfile(), list.currentProfile());
    ASSERT_TRUE(again.save());
    EXPECT_EQ(home.dir().read("KESTREL.FTP"), first);
    EXPECT_EQ(first.rfind("[Active Site]\nnumber=1\n\n[FTP sites]\n", 0), 0u);
    EXPECT_EQ(first.find("secret"), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat(home.file("KESTREL.FTP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Rows sort as "" (row 0), "a" (1), "b" (2). nicknames() skips the empty nickname but keeps each
// entry's row index. nicknameSelection is -1 while a row with no nickname is selected.
// findNickname ignores case.
TEST(SiteList, EmptyNicknameIsKeptButNotOffered) {
    ConfigHome home;
    home.dir().write("KESTREL.FTP", siteFile(0, {line("b"), line(""), line("a")}));
    SiteList list;
    list.load();
    ASSERT_EQ(list.siteCount(), 3);
    const std::vector<Tnickname> combo = list.nicknames();
    ASSERT_EQ(combo.size(), 2u);
    EXPECT_EQ(combo[0].profile->nickname, "a");
    EXPECT_EQ(combo[0].index, 1);
    EXPECT_EQ(combo[1].profile->nickname, "b");
    EXPECT_EQ(combo[1].index, 2);
    EXPECT_EQ(list.nicknameSelection(), -1);  // row 0 (no nickname) is selected
    list.selectSite(2);
    EXPECT_EQ(list.nicknameSelection(), 1);
    EXPECT_EQ(list.findNickname("B"), 2);
}

// The site id changes only when the server, user or a directory changes. The after-login command
// and both times are kept from the stored profile, since the entry form has no such fields.
TEST(SiteList, ReplaceKeepsSiteIdUnlessTheIdentityChanges) {
    struct Case {
        const char* why;
        void (*edit)(SiteEntry&);
        bool sameId;
    };
    const Case cases[] = {
        {"password", [](SiteEntry& e) { e.password = "new"; }, true},
        {"port", [](SiteEntry& e) { e.port = 990; }, true},
        {"nickname", [](SiteEntry& e) { e.nickname = "other"; }, true},
        {"remote directory", [](SiteEntry& e) { e.remoteDir = "/www2"; }, false},
        {"local directory", [](SiteEntry& e) { e.localDir = "/l2"; }, false},
        {"server", [](SiteEntry& e) { e.server = "h2"; }, false},
        {"user", [](SiteEntry& e) { e.user = "u2"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SiteList list;
        list.entry = SiteEntry{"site", "h", "u", "p", "/l", "/www", 21, false, ""};
        ASSERT_TRUE(list.addSite(false, true, "KEEP", 5.0, 6.0));
        const std::string before = list.currentSiteId();
        c.edit(list.entry);
        ASSERT_TRUE(list.replaceClick());
        EXPECT_EQ(list.currentSiteId() == before, c.sameId);
        EXPECT_EQ(list.currentProfile().siteId, list.currentSiteId());
        EXPECT_EQ(list.currentProfile().afterLogin, "KEEP");
        EXPECT_EQ(list.currentProfile().checkServerTime, 5.0);
        EXPECT_EQ(list.currentProfile().checkPCTime, 6.0);
    }
}

// A bar in any field is refused because it is the field separator. A refused replaceClick leaves
// the stored site unchanged, and setAfterLogin refuses a bar too. A 1000-character remote
// directory is refused with a message that mentions the length.
TEST(SiteList, FieldsWithBarAreRefused) {
    SiteList list;
    list.entry = SiteEntry{"ok", "h", "u", "p", "/l", "/r", 21, false, ""};
    ASSERT_TRUE(list.addClick());

    list.entry.password = "pa|ss";
    SiteResult r = list.addClick();
    EXPECT_FALSE(r);
    EXPECT_EQ(r.message, "The password of a site cannot contain the character \"|\".");
    EXPECT_EQ(list.siteCount(), 1);

    r = list.replaceClick();
    EXPECT_FALSE(r);
    EXPECT_EQ(list.site(0).password, "p");

    list.entry.password = "p";
    r = list.addSite(false, true, "SITE a|b", 0, 0);
    EXPECT_EQ(r.message, "The after login command of a site cannot contain the character \"|\".");
    EXPECT_FALSE(list.setAfterLogin(0, "x|y"));
    EXPECT_EQ(list.site(0).afterLogin, "");

    list.entry.remoteDir = std::string(1000, 'r');
    r = list.addClick();
    EXPECT_FALSE(r);
    EXPECT_NE(r.message.find("too long"), std::string::npos);
    EXPECT_EQ(list.siteCount(), 1);
}

// addClick stores the new site as active and not download, and selects it. newClick clears the
// form to port 21 without touching the list. Renaming re-sorts, and both the selection and the
// active index follow the moved row. Deleting selects a remaining row and sets siteChanged.
// Deleting the last row leaves the blank profile and an empty id.
TEST(SiteList, AddNewDeleteAndSelect) {
    SiteList list;
    list.entry = SiteEntry{"m", "h", "u", "p", "/l", "/r", 21, false, ""};
    ASSERT_TRUE(list.addClick());
    list.entry.nickname = "c";
    ASSERT_TRUE(list.addClick());
    EXPECT_EQ(nicknamesOf(list), (std::vector<std::string>{"c", "m"}));
    EXPECT_EQ(list.currentProfile().nickname, "c");
    EXPECT_EQ(list.selectedIndex(), 0);
    EXPECT_EQ(list.activeSiteIndex(), 0);
    EXPECT_TRUE(list.currentProfile().active);
    EXPECT_FALSE(list.currentProfile().download);

    list.newClick();
    EXPECT_EQ(list.entry.nickname, "");
    EXPECT_EQ(list.entry.port, 21);
    EXPECT_EQ(list.siteCount(), 2);

    // Renaming moves the row; the active site index follows it.
    ASSERT_TRUE(list.selectSite(0));
    list.entry.nickname = "z";
    ASSERT_TRUE(list.replaceClick());
    EXPECT_EQ(nicknamesOf(list), (std::vector<std::string>{"m", "z"}));
    EXPECT_EQ(list.selectedIndex(), 1);
    EXPECT_EQ(list.activeSiteIndex(), 1);

    list.siteChanged = false;
    list.deleteClick();
    EXPECT_EQ(nicknamesOf(list), (std::vector<std::string>{"m"}));
    EXPECT_EQ(list.currentProfile().nickname, "m");
    EXPECT_EQ(list.entry.nickname, "m");
    EXPECT_TRUE(list.siteChanged);

    list.deleteClick();
    EXPECT_EQ(list.siteCount(), 0);
    EXPECT_EQ(&list.currentProfile(), &list.blankProfile());
    EXPECT_EQ(list.currentSiteId(), "");
    EXPECT_FALSE(list.selectSite(0));
}

// While ftpConnected is set, rowClick refuses to switch and the current profile stays on "a".
TEST(SiteList, RowClickIsRefusedWhileConnected) {
    SiteList list;
    for (const char* nick : {"a", "b"}) {
        list.entry = SiteEntry{nick, "h", "u", "p", "/l", std::string("/") + nick, 21, false, ""};
        ASSERT_TRUE(list.addClick());
    }
    list.selectSite(0);
    list.ftpConnected = true;
    const SiteResult r = list.rowClick(1);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.message,
              "You must disconnect from your current session before changing FTP server "
              "setups.");
    EXPECT_EQ(list.currentProfile().nickname, "a");
    list.ftpConnected = false;
    EXPECT_TRUE(list.rowClick(1));
    EXPECT_EQ(list.currentProfile().nickname, "b");
}

// The captions and row image are computed from the profile each time, so the reference p shows the
// toggles. An active upload site uses image 0, and an inactive download site uses image 1.
TEST(SiteList, PopupToggles) {
    SiteList list;
    list.entry = SiteEntry{"a", "h", "u", "p", "/l", "/r", 21, false, ""};
    ASSERT_TRUE(list.addClick());
    const TFTPprofile& p = list.site(0);
    EXPECT_STREQ(SiteList::multiSiteMenuCaption(p), "&Exclude from multi-site update");
    EXPECT_STREQ(SiteList::transferModeMenuCaption(p), "Change site to &Download");
    EXPECT_EQ(SiteList::rowImage(p), 0);
    list.toggleActive(0);
    list.toggleDownload(0);
    EXPECT_FALSE(list.isSiteActive(0));
    EXPECT_STREQ(SiteList::multiSiteMenuCaption(p), "&Include in multi-site update");
    EXPECT_STREQ(SiteList::transferModeMenuCaption(p), "Change site to &Upload");
    EXPECT_STREQ(SiteList::directionText(p), "Download");
    EXPECT_EQ(SiteList::rowImage(p), 1);
}

}  // namespace
}  // namespace kestrel
