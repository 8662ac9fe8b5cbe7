// The multi-site update's choice of sites and its end, on a real site list; the sessions
// themselves are replaced by the test calling sessionEnd as each one would end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/MultiSite.h"
#include "config/ConfigHome.h"
#include "support/ScriptedDialogs.h"

using namespace kestrel;

namespace {

// Only the nickname and the exclusion flag vary; Rig gives every site the same server, user and
// directories, so only nickname order and exclusion decide which sessions start.
struct SiteSpec {
    const char* nickname;
    bool active;
};

// A MultiSite over a real site list in a temporary settings home, with the form's side replaced by
// two callbacks: being connected is a flag, and starting a session only records which site was
// selected.
struct Rig {
    test::ConfigHome home;
    SiteList sites;
    form::RunState run;
    OptionsSettings options;
    test::ScriptedDialogs dialogs;
    // multi is declared after sites, run, options and dialogs, so those members are already
    // constructed when it is built from them.
    MultiSite multi{sites, run, options, dialogs};
    // What ftpConnected reports; only the refusal test sets it true, to see the update refuse to
    // start while connected.
    bool connected = false;
    std::vector<std::string> visited;  // nicknames of the sessions started

    // Sites are added in the order given; several cases list them out of nickname order so that
    // the visit order checks the sorting.
    explicit Rig(const std::vector<SiteSpec>& specs) {
        for (const SiteSpec& s : specs) {
            sites.entry = SiteEntry{};
            sites.entry.nickname = s.nickname;
            sites.entry.server = "ftp.example";
            sites.entry.user = "u";
            sites.entry.localDir = "/tmp";
            sites.entry.remoteDir = "/www";
            EXPECT_TRUE(sites.addSite(false, s.active, "", 0, 0));
        }
        multi.host.ftpConnected = [this] { return connected; };
        // The nickname is read at the moment a session starts, so visited shows the site MultiSite
        // had selected through run.multiSiteIndex each time.
        multi.host.connectBtnClick = [this] {
            visited.push_back(sites.site(run.multiSiteIndex).nickname);
        };
    }

    // Ends each started session at once, as a finished (or failed) session does.
    void runToTheEnd() {
        multi.AutoTransfer1Click();
        // No case has more than four sites, so 20 calls is ample; a run that never clears
        // multiSiteActive then fails the expectations instead of looping forever.
        for (int guard = 0; run.multiSiteActive && guard < 20; ++guard) multi.sessionEnd();
    }
};

}  // namespace

TEST(MultiSite, VisitsTheActiveSitesInNicknameOrderAndEndsTheRun) {
    struct Case {
        const char* name;
        std::vector<SiteSpec> sites;
        bool exitOption;
        std::vector<std::string> visited;
    } const cases[] = {
        {"excluded in the middle", {{"C", true}, {"A", true}, {"B", false}}, true, {"A", "C"}},
        {"excluded first and last",
         {{"a", false}, {"b", true}, {"c", true}, {"d", false}},
         false,
         {"b", "c"}},
        {"one active site", {{"only", true}}, true, {"only"}},
        {"case ignored in the order", {{"beta", true}, {"Alpha", true}}, false, {"Alpha", "beta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.sites);
        rig.options.exit = c.exitOption;
        rig.runToTheEnd();
        EXPECT_EQ(rig.visited, c.visited);
        EXPECT_FALSE(rig.run.multiSiteActive);
        // The index ends one past the last site even when that site is excluded: in "excluded
        // first and last" it ends at 4.
        EXPECT_EQ(rig.run.multiSiteIndex, rig.sites.siteCount());
        // The exit request follows the option only when the run reached its end; the refusal test
        // shows it stays false otherwise.
        EXPECT_EQ(rig.run.exitPending, c.exitOption);
        EXPECT_TRUE(rig.dialogs.calls.empty());
    }
}

// Each case is refused before any session starts, with exactly one message dialog giving the
// reason; in "connected" the lone active site shows the connection alone blocks the start.
TEST(MultiSite, RefusesToStartWithTheReason) {
    struct Case {
        const char* name;
        std::vector<SiteSpec> sites;
        bool connected;
        const char* message;
    } const cases[] = {
        {"connected",
         {{"A", true}},
         true,
         "Please disconnect from the current FTP server before a multi-site update"},
        {"no sites", {}, false, "There are no FTP sites entered in the FTP setup"},
        {"only excluded sites",
         {{"A", false}, {"B", false}},
         false,
         "There are no active FTP sites in your setup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.sites);
        rig.connected = c.connected;
        rig.options.exit = true;
        rig.multi.AutoTransfer1Click();
        EXPECT_TRUE(rig.visited.empty());
        EXPECT_FALSE(rig.run.multiSiteActive);
        // exit is set to true, so exitPending staying false shows a refused start never asks to
        // exit.
        EXPECT_FALSE(rig.run.exitPending);
        EXPECT_EQ(rig.dialogs.texts("message"), std::vector<std::string>{c.message});
    }
}

// B is active and would come next, and exit is on, so neither a second visit nor an exit request
// appearing shows that sessionEnd checks multiSiteActive first.
TEST(MultiSite, AnUpdateEndedByStopStartsNoFurtherSite) {
    Rig rig({{"A", true}, {"B", true}});
    rig.options.exit = true;
    rig.multi.AutoTransfer1Click();
    ASSERT_EQ(rig.visited, std::vector<std::string>{"A"});
    rig.run.multiSiteActive = false;  // what Stop and closing the window do
    rig.multi.sessionEnd();
    EXPECT_EQ(rig.visited, std::vector<std::string>{"A"});
    EXPECT_FALSE(rig.run.exitPending);
}
