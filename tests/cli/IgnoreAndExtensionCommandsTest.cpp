// `ignore list|add|remove` and `extension list|add|set|remove|defaults` through the real binary;
// what they store is read back with the same IgnoreLists and ExtensionTable the program uses,
// and judged by what it means to the scan, the compare and the transfer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliRunner.h"
#include "config/ExtensionTable.h"
#include "trees/IgnoreLists.h"

using kestrel::test::CliResult;
using kestrel::test::runCli;
using kestrel::test::TempDir;

namespace {

// Each test gets its own empty settings home, so KESTREL.FST and KESTREL.CAS exist only once a
// command in that test has written them.
class ListCommands : public ::testing::Test {
  protected:
    TempDir home;

    CliResult cli(const std::vector<std::string>& args) { return runCli(home.str(), args); }
    // Reads KESTREL.CAS back into a new table on each call, so the result follows the file as the
    // last command left it.
    kestrel::ExtensionTable storedTable() {
        kestrel::ExtensionTable table;
        table.load(home.str() + "/KESTREL.CAS");
        return table;
    }
    // Gives "(none)" for a file not yet written, so a refused first change that must not create
    // the file still compares equal to the value taken before.
    std::string fileOrNothing(const std::string& name) {
        return std::filesystem::exists(home.path() / name) ? home.read(name) : "(none)";
    }
};

TEST_F(ListCommands, IgnoreEntriesAreStoredSoTheyMatchWhatWasMeant) {
    // stored is what the list command must print for the typed entry: paths lower-cased with one
    // leading slash and no doubled or trailing slash, extensions lower-cased with a dot, leading
    // entries trimmed and lower-cased, as the expected list output shows.
    struct Case {
        const char* list;
        const char* typed;
        const char* stored;
    } const cases[] = {
        {"paths", "CGI-BIN/", "/cgi-bin"},  // as a drop from the tree gives it
        {"paths", "images/old.gif", "/images/old.gif"},
        {"paths", "//stats//", "/stats"},
        {"extensions", "BAK", ".bak"},
        {"extensions", ".tmp", ".tmp"},
        {"leading", " _VTI ", "_vti"},
    };
    for (const Case& c : cases) {
        const CliResult r = cli({"ignore", "add", c.list, c.typed});
        EXPECT_EQ(r.exitCode, 0) << c.typed << r.err;
    }
    // Adding an entry again keeps one.
    const CliResult again = cli({"ignore", "add", "extensions", ".BAK"});
    EXPECT_EQ(again.exitCode, 0);
    // ".BAK" becomes ".bak", which is stored already: exit 0 with an "already" message rather than
    // a second row.
    EXPECT_NE(again.out.find("already"), std::string::npos) << again.out;

    // Without a LIST argument each row is "list<TAB>entry", the lists in the order paths,
    // extensions, leading, and the entries in the order they were added.
    EXPECT_EQ(cli({"ignore", "list"}).out,
              "paths\t/cgi-bin\npaths\t/images/old.gif\npaths\t/stats\n"
              "extensions\t.bak\nextensions\t.tmp\nleading\t_vti\n");
    EXPECT_EQ(cli({"ignore", "list", "extensions"}).out, ".bak\n.tmp\n");

    // load takes the settings directory, not a file name.
    kestrel::IgnoreLists lists;
    lists.load(home.str());
    EXPECT_EQ(lists.ignoreListBox.items(),
              (std::vector<std::string>{"/cgi-bin", "/images/old.gif", "/stats"}));
    struct Item {
        const char* path;
        const char* name;
        int kind;
        bool ignored;
    } const items[] = {
        {"/cgi-bin", "form.pl", kestrel::kindFile, true},
        {"", "cgi-bin2", kestrel::kindDirectory, false},
        {"/images", "old.gif", kestrel::kindFile, true},
        {"/images", "new.gif", kestrel::kindFile, false},
        {"", "notes.BAK", kestrel::kindFile, true},
        {"", "x.bak", kestrel::kindDirectory, false},
        {"/_vti_cnf", "a.html", kestrel::kindFile, true},
    };
    // A path entry covers items below it but not a sibling that only shares its prefix
    // (/cgi-bin2); an extension entry matches a file case-insensitively but not a directory; a
    // leading entry such as _vti catches a file under /_vti_cnf.
    for (const Item& i : items)
        EXPECT_EQ(lists.isIgnored(i.path, i.name, i.kind, false, nullptr), i.ignored)
            << i.path << "/" << i.name;

    // Removing several at once; names match the way they were stored.
    const CliResult removed = cli({"ignore", "remove", "paths", "cgi-bin", "/STATS/"});
    // Each removed name goes through the same normalisation as add, so "cgi-bin" finds /cgi-bin
    // and "/STATS/" finds /stats.
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(cli({"ignore", "list", "paths"}).out, "/images/old.gif\n");
}

TEST_F(ListCommands, RefusedIgnoreChangesLeaveTheListsAsTheyWere) {
    ASSERT_EQ(cli({"ignore", "add", "leading", "_vti", "temp"}).exitCode, 0);
    // Snapshot taken after a successful add, so every refused command below is compared with a
    // file that really exists.
    const std::string before = fileOrNothing("KESTREL.FST");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } const cases[] = {
        {{"ignore", "add", "leading", ""}, 2, "would ignore every item"},
        {{"ignore", "add", "paths", "/"}, 2, "would ignore every item"},
        {{"ignore", "add", "extensions", "."}, 2, "would ignore every item"},
        {{"ignore", "add", "leading", "ok", "a=b"}, 2, "cannot contain \"=\""},
        {{"ignore", "add", "leading", "two\nlines"}, 2, "line break"},
        {{"ignore", "add", "files", "x"}, 2, "unknown list \"files\""},
        {{"ignore", "add", "leading"}, 2, "at least one ENTRY"},
        {{"ignore", "list", "paths", "leading"}, 2, "at most one LIST"},
        // One name the list does not hold: the others are not removed either.
        {{"ignore", "remove", "leading", "_vti", "tmp"}, 1, "\"tmp\" is not in the leading list"},
    };
    // Usage errors exit with 2, a remove of a name the list lacks with 1; either way the file must
    // match the snapshot byte for byte.
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << shown;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\n" << r.err;
        EXPECT_EQ(fileOrNothing("KESTREL.FST"), before) << shown;
    }
    // _vti is still listed, so the refused remove took out nothing.
    EXPECT_EQ(cli({"ignore", "list", "leading"}).out, "_vti\ntemp\n");
}

TEST_F(ListCommands, ExtensionTableRowsDecideModeAndCaseInTableOrder) {
    // Rows added without a mode are binary and rows without a case option keep the case; ".HTM" is
    // stored as ".htm", while "m" and "txt" stay without a dot.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"extension", "add", ".HTM", "--lower"},
             {"extension", "add", "m", "--ascii"},
             {"extension", "add", ".gif", "--upper"},
             {"extension", "add", "txt", "--ascii", "--keep"},
         }) {
        const CliResult r = cli(args);
        EXPECT_EQ(r.exitCode, 0) << args[2] << r.err;
    }
    // ASCII rows first: "m" decides for a.htm although .htm was added first.
    EXPECT_EQ(cli({"extension", "list"}).out,
              "m\tascii\tkeep\ntxt\tascii\tkeep\n.gif\tbinary\tupper\n.htm\tbinary\tlower\n");

    kestrel::ExtensionTable table = storedTable();
    kestrel::FilterSettings filter;  // no name conversion, binary by default
    using kestrel::TransferChoice;
    // Entries match as name endings: "m" ends "a.htm", and as an ASCII row it is looked at before
    // the binary .htm row; "txt" matches README.TXT regardless of case.
    EXPECT_EQ(kestrel::chooseTransferMode(filter, table, "a.htm"), TransferChoice::ascii);
    EXPECT_EQ(kestrel::chooseTransferMode(filter, table, "README.TXT"), TransferChoice::ascii);
    EXPECT_EQ(kestrel::chooseTransferMode(filter, table, "logo.gif"), TransferChoice::binary);
    // --upper on .gif changes only the extension: "Logo.gif" becomes "Logo.GIF".
    EXPECT_EQ(kestrel::convertFileName(filter, table, "Logo.gif"), "Logo.GIF");

    // set changes the row in place of adding a second, contradicting one.
    EXPECT_EQ(cli({"extension", "set", "M", "--binary"}).exitCode, 0);
    EXPECT_EQ(cli({"extension", "set", ".htm", "--upper"}).exitCode, 0);
    table = storedTable();
    // With m now binary, no ASCII row ends a.htm, so it goes binary.
    EXPECT_EQ(kestrel::chooseTransferMode(filter, table, "a.htm"), TransferChoice::binary);
    EXPECT_EQ(cli({"extension", "list"}).out,
              "txt\tascii\tkeep\nm\tbinary\tkeep\n.gif\tbinary\tupper\n.htm\tbinary\tupper\n");

    EXPECT_EQ(cli({"extension", "remove", ".GIF", "m"}).exitCode, 0);
    // defaults keeps the remaining rows but resets each to binary and keep: txt was ascii and .htm
    // was upper before it.
    EXPECT_EQ(cli({"extension", "defaults"}).exitCode, 0);
    EXPECT_EQ(cli({"extension", "list"}).out, ".htm\tbinary\tkeep\ntxt\tbinary\tkeep\n");
    EXPECT_EQ(cli({"extension", "remove", ".htm", "txt"}).exitCode, 0);
    EXPECT_EQ(cli({"extension", "list"}).out, "");
    // An emptied table reads back with deleteEnabled false.
    EXPECT_FALSE(storedTable().deleteEnabled());
}

// A duplicate, even in another case and with another mode, and a set or remove of an unknown
// extension exit with 1; malformed or contradicting options exit with 2; none of them may change
// KESTREL.CAS.
TEST_F(ListCommands, RefusedExtensionChangesLeaveTheTableAsItWas) {
    ASSERT_EQ(cli({"extension", "add", ".php", "--ascii"}).exitCode, 0);
    const std::string before = fileOrNothing("KESTREL.CAS");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } const cases[] = {
        {{"extension", "add", ".PHP", "--binary"}, 1, "in the table already"},
        {{"extension", "add", "a=b"}, 2, "cannot contain \"=\""},
        {{"extension", "add", " "}, 2, "an EXTENSION is needed"},
        {{"extension", "add", ".x", "--ascii", "--binary"}, 2, "exclude each other"},
        {{"extension", "add", ".x", "--upper", "--keep"}, 2, "exclude each other"},
        {{"extension", "set", ".php"}, 2, "nothing to change"},
        {{"extension", "set", ".asp", "--ascii"}, 1, "\".asp\" is not in the table"},
        {{"extension", "remove", ".php", ".asp"}, 1, "\".asp\" is not in the table"},
        {{"extension", "list", "extra"}, 2, "unexpected argument"},
        {{"extension", "rename"}, 2, "unknown extension command"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << shown;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\n" << r.err;
        EXPECT_EQ(fileOrNothing("KESTREL.CAS"), before) << shown;
    }
}

}  // namespace
