// The remote refresh against a scripted server: which refused listings mean "empty", which
// leave a directory's contents unknown, and when the clock probe gives an offset.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "base/DateTime.h"
#include "base/Text.h"
#include "support/ScriptedFtpServer.h"
#include "support/SessionRig.h"
#include "trees/RemoteRefresh.h"

using namespace kestrel;
using namespace std::chrono_literals;
using kestrel::test::ScriptedFtpServer;
using kestrel::test::SessionRig;

namespace {

// Every reply expected to mean "empty" is a 450 or 550 with a known empty-directory text. The 425
// and 226 rows carry the same words but expect false, so the code must count as well as the text.
// A bare code and an empty string expect false too.
TEST(RemoteRefresh, RefusedListingMeansEmptyOnlyWhenItsTextSaysSo) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"550 No files found", true},
        {"450 No files found.", true},
        {"550 No such file or directory", true},
        {"550 Directory is empty", true},
        {"450 EMPTY", true},
        {"550 /htdocs/new: No such file or directory.", true},
        {"550 File not found", true},
        // Any other reason, or a text that names one besides, keeps the contents unknown.
        {"550 Permission denied", false},
        {"550 Access is denied.", false},
        {"550 Requested action not taken. File unavailable (e.g., file not found, no access).",
         false},
        {"450 Transient error, try again", false},
        {"550 Not a directory", false},
        {"450 Too many users, server busy", false},
        {"550 Failed to open directory", false},
        {"425 No files found", false},  // not a listing refusal at all
        {"226 No files found", false},
        {"550", false},
        {"", false},
    };
    // The reply goes into the failure message so a failing row names itself.
    for (const auto& [reply, empty] : cases)
        EXPECT_EQ(listingRefusalMeansEmpty(reply), empty) << reply;
}

// A server whose directories answer LIST from a table by the directory entered; a directory
// missing from the table refuses with its reply text.
struct DirectoryServer {
    // Its CWD and LIST handlers are replaced in the constructor, so only the table below decides
    // what a directory lists.
    ScriptedFtpServer server;
    // Both handlers hold this around every touch of current and listings, which the test body also
    // fills before connecting.
    std::mutex mutex;
    // Holds the last CWD argument verbatim, and LIST answers for it. Starting at "/" means a LIST
    // before any CWD uses the root's entry.
    std::string current = "/";
    // Read with operator[], so a directory never filled in is inserted as an empty string. LIST
    // then sends that as an empty listing over the data connection, not as a refusal.
    std::map<std::string, std::string> listings;  // directory -> listing, or "5xx text"

    DirectoryServer() {
        // Every CWD is accepted with 250 whatever the directory, so a refusal can only show at
        // LIST.
        server.on("CWD", [this](ScriptedFtpServer::Session& s, const std::string& dir) {
            std::lock_guard<std::mutex> lock(mutex);
            current = dir;
            s.send("250 OK\r\n");
        });
        // An entry whose first character is 4 or 5, with a space at index 3 and more text after
        // it, is sent as the control reply with no data connection. For example, "550 No files
        // found" has '5' first and a space at index 3, so it is refused. Anything else is listing
        // data.
        server.on("LIST", [this](ScriptedFtpServer::Session& s, const std::string&) {
            // The entry is copied while the lock is held, so the lock is not held during the sends
            // that follow.
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(mutex);
                answer = listings[current];
            }
            if (answer.size() > 3 && (answer[0] == '4' || answer[0] == '5') && answer[3] == ' ') {
                s.send(answer + "\r\n");
                return;
            }
            // The data connection is opened before the 150 reply and closed before the 226 reply,
            // so the listing has fully arrived when the client reads the completion.
            s.openData();
            s.send("150 Here\r\n");
            s.sendData(answer);
            s.closeData();
            s.send("226 Done\r\n");
        });
    }
};

// The root lists two directories and a file. The refresh enters each directory. The refusal text
// for /empty is one that means empty, so its node stays complete. The text for /locked is not, so
// that directory alone counts as incomplete, and the whole remote listing is then not complete.
TEST(RemoteRefresh, EmptyDirectoryRefusalIsAnEmptyListingOtherRefusalsAreNot) {
    DirectoryServer dirs;
    dirs.listings["/"] =
        "drwxr-xr-x   2 web web 4096 Jan 10 10:00 empty\r\n"
        "drwxr-xr-x   2 web web 4096 Jan 10 10:00 locked\r\n"
        "-rw-r--r--   1 web web   12 Jan 10 10:00 a.txt\r\n";
    dirs.listings["/empty"] = "550 No files found";
    dirs.listings["/locked"] = "550 Permission denied";
    SessionRig rig;
    rig.addSite("127.0.0.1", dirs.server.port(), "u", "p", "/");
    rig.form.settings.options.timeOffset = true;  // no probe file
    ASSERT_TRUE(rig.connectAndWait()) << rig.logText();

    // The text assertions pin the order that first() and nextSibling() yield: the empty directory
    // first, then locked.
    TreeNode* empty = rig.form.remoteTree.first();
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(empty->text(), "empty");
    EXPECT_FALSE(empty->listingIncomplete());
    TreeNode* locked = empty->nextSibling();
    ASSERT_EQ(locked->text(), "locked");
    EXPECT_TRUE(locked->listingIncomplete());
    EXPECT_EQ(rig.form.run.incompleteDirectories, 1);
    EXPECT_FALSE(rig.form.run.remoteListComplete);
    EXPECT_EQ(rig.countLog("Remote directory /empty is empty: 550 No files found"), 1)
        << rig.logText();
    rig.disconnectAndWait();
}

TEST(RemoteRefresh, EmptyRootAndEmptySubdirectoriesMakeACompleteListing) {
    DirectoryServer dirs;
    dirs.listings["/www"] = "drwxr-xr-x   2 web web 4096 Jan 10 10:00 new\r\n";
    dirs.listings["/www/new"] = "450 No files found";
    SessionRig rig;
    rig.addSite("127.0.0.1", dirs.server.port(), "u", "p", "/www");
    rig.form.settings.options.timeOffset = true;
    ASSERT_TRUE(rig.connectAndWait()) << rig.logText();
    EXPECT_TRUE(rig.form.run.remoteListComplete) << rig.logText();
    EXPECT_EQ(rig.form.run.incompleteDirectories, 0);
    rig.disconnectAndWait();
}

// "Mon DD HH:MM" of the PC clock, shifted by some days, as a UNIX listing shows a recent file.
std::string listingTime(int daysBack) {
    // Subtracts whole days of 86400 seconds from now, and localtime_r gives the PC's local fields.
    // With daysBack 3, the listing shows the same clock time three days earlier, which is 72 hours
    // off.
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(daysBack) * 86400;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    // %e pads a one-digit day with a space, the way a UNIX listing does. For example, 5 January at
    // 09:30 becomes "Jan  5 09:30". The longest result is about 12 characters, well inside 32.
    std::strftime(buf, sizeof buf, "%b %e %H:%M", &tm);
    return buf;
}

struct ProbeCase {
    const char* name;
    // Tested as *storReply at the STOR override, so only a non-empty text replaces the server's
    // STOR reply.
    const char* storReply;  // "" : the upload is taken
    const char* listedName;
    int listedSize;
    // Sets how far the listed probe time lies behind the PC clock. A value of 0 lists it as just
    // stored.
    int daysBack;
    int fileConversion;  // Filter/file: 0 none, 1 upper, 2 lower
    // When true, both clock fields are expected to be set and within two minutes of each other.
    // When false, both are expected to be 0 and a log line must give the reason.
    bool measured;
    const char* logged;  // the reason given when not measured
};

// Every measured row lists 30 bytes and 0 days back. The 12-byte row expects the probe to be
// rejected by its size. The rows with 3 days back expect no measurement. A probe listed as
// KESTREL.CHK, or stored with the upper-case conversion, is still expected to be found.
const ProbeCase probeCases[] = {
    {"Fresh", "", "kestrel.chk", 30, 0, 0, true, ""},
    {"UpperCaseConversion", "", "kestrel.chk", 30, 0, 1, true, ""},
    {"ServerListsUpperCase", "", "KESTREL.CHK", 30, 0, 0, true, ""},
    {"RefusedWithFourHundred", "450 Upload refused", "kestrel.chk", 30, 3, 0, false,
     "the probe file could not be stored (450 Upload refused)"},
    {"RefusedWithFiveHundred", "553 Not allowed", "kestrel.chk", 30, 3, 0, false,
     "the probe file could not be stored (553 Not allowed)"},
    {"ListedProbeIsNotTheOneStored", "", "kestrel.chk", 12, 0, 0, false,
     "the listed probe file holds 12 bytes, not the one just stored"},
    {"OffsetNoTimeZoneExplains", "", "kestrel.chk", 30, 3, 0, false, "hours is more than any"},
    {"ProbeMissingFromListing", "", "other.txt", 30, 0, 0, false,
     "the probe file is not in the listing"},
};

class Probe : public ::testing::TestWithParam<ProbeCase> {};

// Connects with the clock probe enabled, then checks either a fresh measurement or a cleared
// record with a logged reason. In every case, no probe file may show in the remote tree.
TEST_P(Probe, OffsetOnlyFromAFreshStoredProbe) {
    const ProbeCase& c = GetParam();
    ScriptedFtpServer server;
    if (*c.storReply) server.reply("STOR", std::string(c.storReply) + "\r\n");
    server.setListing("-rw-r--r--   1 web web " + std::to_string(c.listedSize) + " " +
                      listingTime(c.daysBack) + " " + c.listedName +
                      "\r\n"
                      "-rw-r--r--   1 web web   12 Jan 10 10:00 page.htm\r\n");
    SessionRig rig;
    rig.addSite("127.0.0.1", server.port(), "u", "p", "/");
    // Unlike the other tests here, timeOffset is left false so the refresh runs the clock probe.
    rig.form.settings.options.timeOffset = false;
    rig.form.settings.filter.file = c.fileConversion;
    // A measurement of an earlier session is on record; it must not survive a failed probe.
    const TDateTime earlier = encodeDateTime(2020, 1, 1, 12, 0, 0);
    rig.form.sites.currentProfile().checkPCTime = earlier;
    // TDateTime counts in days, so 3.0 / 24 records a server clock three hours behind. A failed
    // probe has to clear that earlier record to 0.
    rig.form.sites.currentProfile().checkServerTime = earlier - 3.0 / 24;
    // Together with the earlier record, this makes the refresh measure again instead of keeping
    // the stored offset.
    rig.form.settings.options.offsetRecalc = true;
    ASSERT_TRUE(rig.connectAndWait()) << rig.logText();

    const TFTPprofile& site = rig.form.site();
    if (c.measured) {
        // 2.0 / 1440 of a day is two minutes. The scripted server lists the probe at the PC's own
        // clock, so a fresh measurement should land within that margin.
        EXPECT_NE(site.checkServerTime, 0);
        EXPECT_LT(std::abs(site.checkPCTime - site.checkServerTime), 2.0 / 1440) << rig.logText();
    } else {
        EXPECT_EQ(site.checkPCTime, 0);
        EXPECT_EQ(site.checkServerTime, 0);
        // Any single log line must carry both the common prefix and this case's reason.
        bool found = false;
        for (const std::string& line : rig.logLines)
            found = found || (line.find("Server clock not measured") != std::string::npos &&
                              line.find(c.logged) != std::string::npos);
        EXPECT_TRUE(found) << rig.logText();
    }
    // The probe never shows up as a file of the site.
    for (TreeNode* n = rig.form.remoteTree.first(); n; n = rig.form.remoteTree.next(n))
        EXPECT_FALSE(sameText(n->text(), "kestrel.chk")) << n->text();
    rig.disconnectAndWait();
}

// Each instance is named by its case's name field, so that field must stay a valid test name
// (letters and digits only).
INSTANTIATE_TEST_SUITE_P(RemoteRefresh, Probe, ::testing::ValuesIn(probeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
