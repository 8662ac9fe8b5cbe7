// Listing lines on their whole way through a session: from the server's data connection,
// through the FTP client and the refresh, into the remote tree; and names with leading spaces
// through a real sync with kestrel-cli. What the parser alone does is tested beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "cli/CliRunner.h"
#include "support/FtpServers.h"
#include "support/ScriptedFtpServer.h"
#include "support/SessionRig.h"
#include "trees/ListingParser.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

// A scripted server whose root lists `listing` (and whose subdirectories list nothing).
void serveListing(test::ScriptedFtpServer& server, const std::string& listing) {
    server.setListing(listing);
    auto listings = std::make_shared<std::atomic<int>>(0);
    server.on("LIST", [listings](test::ScriptedFtpServer::Session& s, const std::string&) {
        s.openData();
        s.send("150 Here\r\n");
        if ((*listings)++ == 0) s.sendData(s.server().listing());
        s.closeData();
        s.send("226 Done\r\n");
    });
}

std::vector<std::string> rootNames(const FileTree& tree) {
    std::vector<std::string> names;
    for (int i = 0; i < tree.childCount(nullptr); ++i)
        names.push_back(tree.childAt(nullptr, i)->detail.name);
    return names;
}

std::string two(int n) {
    return std::string(n < 10 ? "0" : "") + std::to_string(n);
}

TEST(RemoteListingPath, DosYearsInASessionAreReadAgainstTheProgramStartYear) {
    const int start = programStartYear();
    const std::string old = two((start - 2) % 100), current = two(start % 100);
    test::ScriptedFtpServer server;
    serveListing(server, "01-10-" + old + "  10:00AM                5 old.html\r\n" +
                             "01-05-" + current + "  09:30AM                6 new.html\r\n");
    test::SessionRig rig;
    rig.addSite("127.0.0.1", server.port(), "u", "p", "/");
    rig.form.settings.options.timeOffset = true;  // no probe file
    ASSERT_TRUE(rig.connectAndWait()) << rig.logText();
    const TreeNode* newer = rig.form.remoteTree.first();
    ASSERT_NE(newer, nullptr) << rig.logText();
    const TreeNode* older = newer->nextSibling();
    ASSERT_NE(older, nullptr) << rig.logText();
    EXPECT_EQ(newer->detail.name, "new.html");
    // An earlier year shows the day only; the start year keeps the time.
    EXPECT_EQ(formatDateTime("yyyy-mm-dd hh:nn", older->detail.dateTime),
              std::to_string(start - 2) + "-01-10 00:00");
    EXPECT_EQ(formatDateTime("yyyy-mm-dd hh:nn", newer->detail.dateTime),
              std::to_string(start) + "-01-05 09:30");
    rig.disconnectAndWait();
}

TEST(RemoteListingPath, NamesHoldingCrOrNulAreRefusedNotShortened) {
    test::ScriptedFtpServer server;
    const std::string head = "-rw-r--r-- 1 w w 5 Jan 10  2020 ";
    serveListing(server, head + "cr\rname\r\n" + head + std::string("nul\0name", 8) + "\r\n" +
                             head + "plain.txt\r\n");
    test::SessionRig rig;
    rig.addSite("127.0.0.1", server.port(), "u", "p", "/");
    rig.form.settings.options.timeOffset = true;
    ASSERT_TRUE(rig.connectAndWait()) << rig.logText();
    EXPECT_EQ(rootNames(rig.form.remoteTree), std::vector<std::string>{"plain.txt"});
    EXPECT_EQ(rig.countLog("Remote name refused: \"cr\\x0Dname\""), 1) << rig.logText();
    EXPECT_EQ(rig.countLog("Remote name refused: \"nul\\x00name\""), 1) << rig.logText();
    rig.disconnectAndWait();
}

TEST(RemoteListingPath, LeadingSpacesReachTheTreeFromEveryDialect) {
    test::ScriptedFtpServer server;
    serveListing(server,
                 "drwxr-xr-x 2 w w 4096 Jan 10  2020  spaced dir\r\n"
                 "-rw-r--r-- 1 w w 5 2020-01-10 10:00   two.txt\r\n"
                 "01-10-20  10:00AM                7  dos.txt\r\n");
    test::SessionRig rig;
    rig.addSite("127.0.0.1", server.port(), "u", "p", "/");
    rig.form.settings.options.timeOffset = true;
    ASSERT_TRUE(rig.connectAndWait()) << rig.logText();
    EXPECT_EQ(rootNames(rig.form.remoteTree),
              (std::vector<std::string>{" spaced dir", "  two.txt", " dos.txt"}));
    // The directory is entered by its full name, spaces included.
    const auto cmds = server.commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "CWD / spaced dir"), cmds.end());
    rig.disconnectAndWait();
}

// A file whose name begins with a space is uploaded under that name, and the next refreshed
// run finds it current instead of uploading it again (or deleting a shortened name).
TEST(RemoteListingPath, ANameWithALeadingSpaceSyncsByteForByte) {
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();
    test::TempDir local;
    local.write(" lead.txt", "leading space");
    local.write("plain.txt", "plain");
    test::CliHome cli;
    cli.addSite("web", *server, local.str(), "/", server->password());

    test::CliResult r = cli.run({"sync", "web"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << server->log();
    EXPECT_EQ(server->readFile(" lead.txt"), "leading space") << server->log();
    EXPECT_FALSE(fs::exists(server->root() / "lead.txt"));

    // From the server's listing, then from the listing cache that run saved.
    for (const bool refresh : {true, false}) {
        r = refresh ? cli.run({"sync", "web", "--refresh", "--dry-run"})
                    : cli.run({"sync", "web", "--dry-run"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("0 to delete, 0 to create, 0 to transfer"), std::string::npos)
            << (refresh ? "listed: " : "cached: ") << r.out;
    }
}

}  // namespace
