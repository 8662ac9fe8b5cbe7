// `sites` and `site add|set|remove|select` through the real binary; what they store is read
// back with the same SiteList the program uses.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CliRunner.h"
#include "config/SiteList.h"

using kestrel::SiteList;
using kestrel::TFTPprofile;
using kestrel::test::CliResult;
using kestrel::test::runCli;
using kestrel::test::runOnTerminal;
using kestrel::test::TempDir;

namespace {

// Runs kestrel-cli on a pseudo-terminal; `answer` is typed once `question` has appeared.
// Returns everything the terminal showed.
class SiteCommands : public ::testing::Test {
  protected:
    // A fresh settings home per test; KESTREL.FTP inside it is created by the first command that
    // stores a site.
    TempDir home;
    std::string listPath() const { return home.str() + "/KESTREL.FTP"; }

    // input is given to the binary's standard input.
    CliResult cli(const std::vector<std::string>& args, const std::string& input = "") {
        return runCli(home.str(), args, input);
    }
    // Adds a site with all required options derived from the nickname; extra options go at the
    // end. An ASSERT failure here ends only this helper, and the test itself goes on.
    void add(const std::string& nickname, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            "site",   "add", nickname,  "--server",         nickname + ".example",
            "--user", "u",   "--local", "/srv/" + nickname, "--remote",
            "/www"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CliResult r = cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The site of that nickname as the program reads it back.
    TFTPprofile stored(const std::string& nickname) {
        SiteList list;
        list.load(listPath());
        // The nickname lookup ignores case: stored("beta") finds the site added as "Beta".
        const int index = list.findNickname(nickname);
        EXPECT_GE(index, 0) << nickname;
        // A missing site yields a default profile, so later comparisons fail instead of reading
        // past the list.
        return index >= 0 ? list.site(index) : TFTPprofile{};
    }
    std::string sitesTab() { return cli({"sites", "--tab"}).out; }
};

TEST_F(SiteCommands, AddStoresEveryDetailAndListsOneLinePerSite) {
    // The "\r\n" that ends the piped password is dropped and the inner space is kept; --inactive
    // clears the active flag.
    const CliResult r =
        cli({"site", "add", "Beta", "--server", "10.0.0.7", "--port", "2121", "--user", "bob",
             "--local", "/srv/beta", "--remote", "/pub/beta", "--download", "--passive",
             "--inactive", "--after-login", "SITE GROUP web", "--password-stdin"},
            "s3cret pass\r\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    add("alpha");

    const TFTPprofile beta = stored("beta");
    EXPECT_EQ(beta.nickname, "Beta");
    EXPECT_EQ(beta.server, "10.0.0.7");
    EXPECT_EQ(beta.port, 2121);
    EXPECT_EQ(beta.user, "bob");
    EXPECT_EQ(beta.password, "s3cret pass");
    EXPECT_EQ(beta.localDir, "/srv/beta");
    EXPECT_EQ(beta.remoteDir, "/pub/beta");
    EXPECT_TRUE(beta.download);
    EXPECT_TRUE(beta.passive);
    EXPECT_FALSE(beta.active);
    EXPECT_EQ(beta.afterLogin, "SITE GROUP web");
    // siteId is stored as computeSiteId of the saved fields.
    EXPECT_EQ(beta.siteId, kestrel::computeSiteId(beta));
    const TFTPprofile alpha = stored("alpha");
    EXPECT_EQ(alpha.port, 21);
    EXPECT_EQ(alpha.password, "");  // no terminal: the site asks at connect time
    EXPECT_TRUE(alpha.active);
    EXPECT_FALSE(alpha.download || alpha.passive);

    struct stat st {};
    ASSERT_EQ(::stat(listPath().c_str(), &st), 0);
    // The file holds the password, and only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Sorted by nickname; the first site added stays the active one (last column).
    EXPECT_EQ(sitesTab(),
              "alpha\tUpload\talpha.example\t21\t/srv/alpha\t/www\tactive\t\n"
              "Beta\tDownload\t10.0.0.7\t2121\t/srv/beta\t/pub/beta\texcluded\t*\n");
    // The table pads each column to its widest value and puts the "*" and the one-based position
    // before each row.
    EXPECT_EQ(cli({"sites", "--table"}).out,
              "   #  NICKNAME  DIRECTION  SERVER         PORT  LOCAL DIRECTORY  REMOTE DIRECTORY  "
              "MULTI-SITE\n"
              "   1  alpha     Upload     alpha.example  21    /srv/alpha       /www              "
              "active\n"
              "*  2  Beta      Download   10.0.0.7       2121  /srv/beta        /pub/beta         "
              "excluded\n");
}

TEST_F(SiteCommands, EmptyListAndRelativeLocalDirectory) {
    const CliResult none = cli({"sites"});
    EXPECT_EQ(none.exitCode, 0);
    // An empty list prints nothing and still exits with 0.
    EXPECT_EQ(none.out, "");

    TempDir work;
    // work is passed as the working directory of the run, so the relative --local is resolved
    // against it.
    const CliResult r = runCli(home.str(),
                               {"site", "add", "w", "--server", "h", "--user", "u", "--local",
                                "site/html", "--remote", "/"},
                               "", work.str());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A later sync may start anywhere: the directory is stored as an absolute path.
    EXPECT_EQ(stored("w").localDir, work.str() + "/site/html");
    // The missing local directory only gives a warning; the add still succeeds.
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
}

TEST_F(SiteCommands, PasswordSources) {
    struct Case {
        std::vector<std::string> options;
        std::string input;
        int exitCode;
        std::string password;
    } cases[] = {
        {{"--password-stdin"}, "first\nsecond\n", 0, "first"},
        {{"--password-stdin"}, "no line end", 0, "no line end"},
        {{"--password-stdin"}, "\n", 0, ""},
        {{"--password-stdin"}, "", 1, ""},  // nothing to read: refused, nothing stored
        {{"--no-password"}, "ignored\n", 0, ""},
        {{}, "not read without --password-stdin\n", 0, ""},
    };
    int n = 0;
    // All cases share one list file, so each needs its own nickname (site0, site1, ...), and a
    // refused case shows up as index -1.
    for (const Case& c : cases) {
        const std::string nickname = "site" + std::to_string(n++);
        std::vector<std::string> args = {"site", "add",     nickname, "--server", "h", "--user",
                                         "u",    "--local", "/l",     "--remote", "/r"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult r = cli(args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << nickname << " " << r.err;
        SiteList list;
        list.load(listPath());
        const int index = list.findNickname(nickname);
        // Empty standard input under --password-stdin is the one refusal: nothing was read, so no
        // site may be stored.
        if (c.exitCode != 0) {
            EXPECT_EQ(index, -1) << nickname;
            continue;
        }
        ASSERT_GE(index, 0) << nickname;
        EXPECT_EQ(list.site(index).password, c.password) << nickname;
    }
}

TEST_F(SiteCommands, SetChangesOnlyWhatIsGivenAndKeepsTheClockTimes) {
    {
        SiteList list;
        // Built through SiteList directly, with two clock times from encodeDateTime, so the test
        // can check that set keeps them.
        list.entry = {"Web", "ftp.example", "web", "pw", "/srv/web", "/htdocs", 2121, true, ""};
        ASSERT_TRUE(list.addSite(true, false, "SITE UMASK 022",
                                 kestrel::encodeDateTime(2026, 3, 1, 10, 5, 0),
                                 kestrel::encodeDateTime(2026, 3, 1, 11, 6, 0)));
        ASSERT_TRUE(list.save(listPath()));
    }
    // before is read back through SiteList, so it holds the clock times and the siteId as they
    // were stored.
    const TFTPprofile before = stored("web");

    struct Step {
        std::vector<std::string> options;
        std::string input;
        // A captureless lambda converts to this plain function pointer.
        void (*expect)(TFTPprofile&);  // turns the profile before into the expected one
    } steps[] = {
        {{"--server", "10.1.1.1"}, "", [](TFTPprofile& p) { p.server = "10.1.1.1"; }},
        {{"--port", "21", "--no-passive"},
         "",
         [](TFTPprofile& p) {
             p.port = 21;
             p.passive = false;
         }},
        {{"--upload", "--active"},
         "",
         [](TFTPprofile& p) {
             p.download = false;
             p.active = true;
         }},
        {{"--download", "--inactive", "--passive"},
         "",
         [](TFTPprofile& p) {
             p.download = true;
             p.active = false;
             p.passive = true;
         }},
        {{"--password-stdin"}, "new pw\n", [](TFTPprofile& p) { p.password = "new pw"; }},
        {{"--no-password"}, "", [](TFTPprofile& p) { p.password = ""; }},
        {{"--after-login", ""}, "", [](TFTPprofile& p) { p.afterLogin = ""; }},
        {{"--nickname", "Homepage", "--remote", "/new"},
         "",
         [](TFTPprofile& p) {
             p.nickname = "Homepage";
             p.remoteDir = "/new";
         }},
    };
    // expected collects every step, since each set must keep the changes made by the steps before
    // it.
    TFTPprofile expected = before;
    std::string nickname = "WEB";  // any case finds the site
    for (const Step& s : steps) {
        std::vector<std::string> args = {"site", "set", nickname};
        args.insert(args.end(), s.options.begin(), s.options.end());
        const CliResult r = cli(args, s.input);
        ASSERT_EQ(r.exitCode, 0) << args[3] << " " << r.err;
        s.expect(expected);
        // siteId is recomputed after each step because it follows from the profile's fields; at
        // least the change of remote directory alters it.
        expected.siteId = kestrel::computeSiteId(expected);
        // After the rename step the site is looked up under its new nickname.
        nickname = expected.nickname;
        // The whole profile is compared, so any field that set did not name must come back
        // unchanged.
        EXPECT_EQ(stored(nickname), expected) << args[3];
    }
    EXPECT_NE(expected.siteId, before.siteId);  // the remote directory changed
    EXPECT_EQ(expected.checkPCTime, before.checkPCTime);
    // A non-zero time before the steps makes the equality above mean the time was kept, not that
    // both values are zero.
    EXPECT_NE(before.checkPCTime, 0.0);
}

TEST_F(SiteCommands, RefusedChangesLeaveTheFileAsItWas) {
    add("alpha");
    add("beta");
    // Snapshot of the file with two sites; each refusal below must leave it byte for byte as it
    // was.
    const std::string file = home.read("KESTREL.FTP");
    const std::vector<std::string> full = {"--server", "h",  "--user",   "u",
                                           "--local",  "/l", "--remote", "/r"};
    // Builds a complete add with the required options, then the changed ones, so "--server again"
    // repeats an option already given.
    auto addArgs = [&](std::string nickname, std::vector<std::string> changed) {
        std::vector<std::string> args = {"site", "add", nickname};
        args.insert(args.end(), full.begin(), full.end());
        args.insert(args.end(), changed.begin(), changed.end());
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {addArgs("ALPHA", {}), 1, "a site named \"alpha\" already exists"},
        {addArgs("x", {"--after-login", "SITE a|b"}), 1, "cannot contain the character \"|\""},
        {addArgs("x|y", {}), 1, "cannot contain the character \"|\""},
        {addArgs("x", {"--port", "0"}), 2, "--port needs a number from 1 to 65535"},
        {addArgs("x", {"--port", "65536"}), 2, "--port needs a number"},
        {addArgs("x", {"--port", "21x"}), 2, "--port needs a number"},
        {addArgs("x", {"--password", "pw"}), 2, "unknown option \"--password\""},
        {addArgs("x", {"--upload"}), 2, "--upload is for site set"},
        {addArgs("x", {"--server", "again"}), 2, "given twice"},
        {{"site", "add", "x", "--server", "h", "--user", "u", "--local", "/l"},
         2,
         "--remote is needed"},
        {{"site", "add", "--server", "h"}, 2, "a NICKNAME is needed"},
        {{"site", "add", "x", "--server", "", "--user", "u", "--local", "/l", "--remote", "/r"},
         2,
         "not empty"},
        {{"site", "set", "gamma", "--port", "22"}, 1, "no site named \"gamma\""},
        {{"site", "set", "alpha", "--nickname", "Beta"}, 1, "a site named \"beta\" already exists"},
        {{"site", "set", "alpha", "--server", "a|b"}, 1, "cannot contain the character \"|\""},
        {{"site", "set", "alpha", "--upload", "--download"}, 2, "exclude each other"},
        {{"site", "set", "alpha", "beta"}, 2, "exactly one NICKNAME"},
        {{"site", "remove", "gamma"}, 1, "no site named \"gamma\""},
        {{"site", "remove"}, 2, "exactly one NICKNAME"},
        {{"site", "select", "gamma"}, 1, "no site named \"gamma\""},
        {{"site", "select", "#3"}, 1, "no site at position #3; the list has 2 sites"},
        {{"site", "remove", "#0"}, 1, "no site at position #0"},
        {addArgs("#7", {}), 2, "a nickname of the form #N would read as a position"},
        {{"site", "set", "alpha", "--nickname", "#1"}, 2, "would read as a position"},
        {{"site", "rename", "alpha"}, 2, "unknown site command \"rename\""},
        {{"sites", "extra"}, 2, "unexpected argument"},
    };
    // Exit 1 where the stored list forbids the change (a clash with an existing nickname in any
    // case, a "|" in a value, an unknown site or position); exit 2 for malformed command lines.
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << shown;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\n" << r.err;
        EXPECT_EQ(home.read("KESTREL.FTP"), file) << shown;
    }
}

// Adding in the order mid, alpha, zulu makes mid the active site while alpha sorts first.
TEST_F(SiteCommands, TheActiveSiteStaysUntilSelectedOrRemoved) {
    add("mid");
    add("alpha");
    add("zulu");
    auto activeSite = [&] {
        SiteList list;
        list.load(listPath());
        return list.currentProfile().nickname;
    };
    EXPECT_EQ(activeSite(), "mid");  // the first site of an empty list
    ASSERT_EQ(cli({"site", "set", "zulu", "--nickname", "aaa"}).exitCode, 0);
    EXPECT_EQ(activeSite(), "mid");  // row positions moved, the active site did not
    // After the rename zulu no longer exists, so selecting it fails with 1.
    ASSERT_EQ(cli({"site", "select", "ZULU"}).exitCode, 1);
    ASSERT_EQ(cli({"site", "select", "AAA"}).exitCode, 0);
    EXPECT_EQ(activeSite(), "aaa");
    // Removing a site that is not active leaves the active one alone.
    ASSERT_EQ(cli({"site", "remove", "Mid"}).exitCode, 0);
    EXPECT_EQ(activeSite(), "aaa");
    ASSERT_EQ(cli({"site", "remove", "aaa"}).exitCode, 0);
    EXPECT_EQ(activeSite(), "alpha");  // the active site removed: the first row takes over
    EXPECT_EQ(sitesTab(), "alpha\tUpload\talpha.example\t21\t/srv/alpha\t/www\tactive\t*\n");
    ASSERT_EQ(cli({"site", "remove", "alpha"}).exitCode, 0);
    // Removing the last site leaves an empty list, and sites prints nothing.
    EXPECT_EQ(sitesTab(), "");
}

// The setup dialog can store sites without a nickname; "#N" (the N-th line of `sites`) still
// reaches them, and several of them do not clash with each other.
TEST_F(SiteCommands, SitesWithoutANicknameAreNamedByPosition) {
    {
        SiteList list;
        for (const char* server : {"one.example", "two.example"}) {
            list.entry = {"",     server, "u",   "", "/srv/" + std::string(server),
                          "/www", 21,     false, ""};
            ASSERT_TRUE(list.addSite(false, true, "", 0, 0));
        }
        list.entry = {"named", "three.example", "u", "", "/srv/three", "/www", 21, false, ""};
        ASSERT_TRUE(list.addSite(false, true, "", 0, 0));
        // selectSite takes a zero-based index, so 2 picks the third site, three.example, while #N
        // in the commands counts from one.
        ASSERT_TRUE(list.selectSite(2));
        ASSERT_TRUE(list.save(listPath()));
    }
    // Lists each site as server=nickname in stored order, with "*" before the selected one; an
    // empty nickname shows as nothing after "=".
    auto servers = [&] {
        SiteList list;
        list.load(listPath());
        std::string text;
        for (int i = 0; i < list.siteCount(); ++i)
            text += (i == list.selectedIndex() ? "*" : "") + list.site(i).server + "=" +
                    list.site(i).nickname + " ";
        return text;
    };
    ASSERT_EQ(servers(), "one.example= two.example= *three.example=named ");

    // #2 is the second row, two.example; the message repeats the name as it was given.
    CliResult r = cli({"site", "set", "#2", "--port", "2121"});
    ASSERT_EQ(r.exitCode, 0) << r.err;  // the other empty nickname is no clash
    EXPECT_EQ(r.out, "Changed site \"#2\".\n");
    EXPECT_EQ(sitesTab(),
              "\tUpload\tone.example\t21\t/srv/one.example\t/www\tactive\t\n"
              "\tUpload\ttwo.example\t2121\t/srv/two.example\t/www\tactive\t\n"
              "named\tUpload\tthree.example\t21\t/srv/three\t/www\tactive\t*\n");

    r = cli({"site", "select", "#1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Active site: \"#1\".\n");
    EXPECT_EQ(servers(), "*one.example= two.example= three.example=named ");

    // Renamed to "second", the site sorts after "named" and behind the unnamed row, so #2 now
    // means three.example.
    ASSERT_EQ(cli({"site", "set", "#2", "--nickname", "second"}).exitCode, 0);
    EXPECT_EQ(servers(), "*one.example= three.example=named two.example=second ");
    // #1 is the active one.example; with it removed, the first remaining row, three.example,
    // becomes active.
    r = cli({"site", "remove", "#1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Removed site \"#1\".\n");
    EXPECT_EQ(servers(), "*three.example=named two.example=second ");
}

TEST_F(SiteCommands, OnATerminalThePasswordIsAskedWithoutEchoAndSitesAreATable) {
    // The third argument is the password prompt the run waits for, the fourth the text typed in
    // answer.
    const std::string shown = runOnTerminal(
        home.str(),
        {"site", "add", "tty", "--server", "h", "--user", "u", "--local", "/l", "--remote", "/r"},
        "Password (empty: ask at connect time):", "typed secret");
    EXPECT_NE(shown.find("Added site \"tty\"."), std::string::npos) << shown;
    // The terminal output must not contain what was typed, so input echo was off during the
    // prompt.
    EXPECT_EQ(shown.find("typed secret"), std::string::npos) << shown;  // not echoed
    EXPECT_EQ(stored("tty").password, "typed secret");

    // --no-password asks nothing.
    const std::string quiet = runOnTerminal(home.str(),
                                            {"site", "add", "quiet", "--server", "h", "--user", "u",
                                             "--local", "/l", "--remote", "/r", "--no-password"},
                                            "", "");
    EXPECT_EQ(quiet.find("Password"), std::string::npos) << quiet;
    EXPECT_EQ(stored("quiet").password, "");

    const std::string table = runOnTerminal(home.str(), {"sites"}, "", "");
    // On a terminal, sites prints the table without --table; with only the one-letter server h,
    // the SERVER column is just wide enough for its heading.
    EXPECT_NE(table.find("   #  NICKNAME  DIRECTION  SERVER  PORT  LOCAL DIRECTORY  "
                         "REMOTE DIRECTORY  MULTI-SITE"),
              std::string::npos)
        << table;
}

TEST_F(SiteCommands, AnUnwritableSettingsDirectoryFails) {
    const auto blocker = home.write("file", "not a directory");
    // The settings home lies below a regular file, so it cannot be created and the add fails with
    // 1.
    const CliResult r = runCli(
        (blocker / "kestrel").string(),
        {"site", "add", "x", "--server", "h", "--user", "u", "--local", "/l", "--remote", "/r"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Unable to write to"), std::string::npos) << r.err;
}

}  // namespace
