// Start-up and shutdown of the main window: the deferred start-up and its first action, the
// command line, the nickname combo, closing (QUIT first when connected) and the saves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "config/ConfigHome.h"
#include "config/IniFile.h"
#include "net/PollEventLoop.h"
#include "support/FtpServers.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

using namespace kestrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Filled in by position, so the first fields in order are nickname, local directory, remote
// directory, download and active. The rest have defaults the server tests overwrite.
struct SiteSpec {
    std::string nickname;
    std::string localDir;
    std::string remoteDir = "/www";
    bool download = false;
    bool active = true;
    std::string server = "127.0.0.1";
    int port = 21;
    std::string user = "tester";
    std::string password = "pw";
};

// The settings directory of one test: KESTREL.INI keys and a site list, written as files.
struct Home {
    test::ConfigHome dir;
    test::TempDir local;  // holds a small site to scan

    Home() {
        local.write("index.html", "<html>");
        local.write("img/a.gif", "GIF");
    }
    // Writes one key and saves at once. An ASSERT failure here leaves only this helper, so the
    // calling test goes on.
    void setOption(const std::string& section, const std::string& key, const std::string& value) {
        IniFile ini(kSettingsFileName);
        ini.writeString(section, key, value);
        ASSERT_TRUE(ini.save());
    }
    // The sites in the given order; activeRow is the row (in nickname order) made active.
    void writeSites(const std::vector<SiteSpec>& specs, int activeRow) {
        SiteList list;
        for (const SiteSpec& s : specs) {
            // The list is filled through its entry field, and addSite then takes the download and
            // active flags for that entry.
            list.entry = SiteEntry{s.nickname,  s.server, s.user, s.password, s.localDir,
                                   s.remoteDir, s.port,   true,   ""};
            ASSERT_TRUE(list.addSite(s.download, s.active, "", 0, 0));
        }
        // selectSite is skipped for an empty list because there is no row to make active.
        if (!specs.empty()) {
            ASSERT_TRUE(list.selectSite(activeRow));
        }
        ASSERT_TRUE(list.save());
    }
};

// The loop and dialogs are declared before the form, so they are constructed first and exist when
// the form is built from them.
struct Window {
    PollEventLoop loop;
    test::ScriptedDialogs dialogs;
    TForm1 form{loop, dialogs};
    std::vector<std::pair<int, std::string>> logLines;
    int closeRequests = 0;

    // The command line must be set before FormCreate reads it. Log lines are captured with their
    // kind, and the close hook counts each close request before closing the form.
    explicit Window(std::vector<std::string> args = {}) {
        form.commandLine = std::move(args);
        form.log.setLineObserver(
            [this](int kind, const std::string& line) { logLines.emplace_back(kind, line); });
        form.hooks.closeWindow = [this] {
            ++closeRequests;
            form.Close();
        };
    }
    // FormCreate only queues the deferred start-up, and processPending runs it.
    void start() {
        form.FormCreate();
        loop.processPending();
    }
    bool logged(int kind, const std::string& text) const {
        for (const auto& [k, line] : logLines)
            if (k == kind && line == text) return true;
        return false;
    }
};

}  // namespace

// After FormCreate alone, only the three welcome lines exist and no site is loaded. After the loop
// runs, beta (row 1, a download site) is shown. Its local scan gives 3 nodes: index.html, img and
// img/a.gif.
TEST(Startup, TheDeferredStartupRunsFromTheLoopAndShowsTheActiveSite) {
    Home home;
    home.writeSites(
        {{"alpha", home.local.str(), "/www/a"}, {"beta", home.local.str(), "/www/b", true}}, 1);
    Window w;
    w.form.FormCreate();
    // Creation alone: the welcome lines, but nothing loaded yet.
    ASSERT_EQ(w.logLines.size(), 3u);
    EXPECT_EQ(w.logLines[0].second, "Welcome to Kestrel 4.1b...");
    EXPECT_NE(w.logLines[2].second.find(" Maximum sockets: "), std::string::npos);
    EXPECT_EQ(w.form.sites.siteCount(), 0);
    EXPECT_EQ(w.form.ui.nickNameCombo.count(), 0);

    w.loop.processPending();
    EXPECT_EQ(w.form.ui.nickNameCombo.items(), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(w.form.ui.nickNameCombo.itemIndex(), 1);
    EXPECT_EQ(w.form.ui.Form1.caption(), "Kestrel - 4.1b - beta");
    EXPECT_EQ(w.form.ui.remoteDirEdit.text(), "/www/b");
    EXPECT_EQ(w.form.localDir(), home.local.str());
    EXPECT_EQ(w.form.ui.updateBtn.caption(), "&Download");
    // The first action: the local tree is scanned and the window is idle.
    EXPECT_EQ(w.form.localTree.count(), 3);
    EXPECT_EQ(w.form.run.operation, form::opNone);
    EXPECT_TRUE(w.form.ui.connectBtn.enabled());
    EXPECT_TRUE(w.form.ui.compareBtn.enabled());
    EXPECT_TRUE(w.form.ui.changeLocalBtn.enabled());
    EXPECT_FALSE(w.logged(logHint,
                          "Please go to the setup screen and enter your FTP server "
                          "details before connecting"));
}

// Each case builds a new window on the same settings and calls startupLoad directly. Quotes are
// dropped and nicknames match regardless of case. An unknown name keeps the active site beta, and
// only -AUTO or -autorun set autoStart.
TEST(Startup, CommandLineSelectsASiteOrAsksForTheMultiSiteUpdate) {
    struct Case {
        std::vector<std::string> args;
        const char* current;
        bool autoStart;
    } const cases[] = {
        {{}, "beta", false},         {{"\"GAMMA\""}, "gamma", false},
        {{"Alpha"}, "alpha", false}, {{"\"al\"pha\""}, "alpha", false},  // every quote goes
        {{"nobody"}, "beta", false},  // unknown: the active site stays
        {{"-AUTO"}, "beta", true},   {{"-autorun"}, "beta", true},
        {{"-x"}, "beta", false},     {{""}, "beta", false},
    };
    Home home;
    home.writeSites(
        {{"alpha", home.local.str()}, {"beta", home.local.str()}, {"gamma", home.local.str()}}, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        Window w(c.args);
        w.form.startupLoad();
        EXPECT_EQ(w.form.site().nickname, c.current);
        EXPECT_EQ(w.form.ui.Form1.caption(), std::string("Kestrel - 4.1b - ") + c.current);
        EXPECT_EQ(w.form.run.autoStart, c.autoStart);
    }
}

TEST(Startup, FirstActionFollowsTheOptionsAndTheCommandLine) {
    struct Case {
        const char* name;
        const char* multiSiteOption;
        std::vector<std::string> args;
        bool activeSite;
        bool localDirMissing;
        int localNodes;         // after start-up
        bool multiSiteMessage;  // "no active sites": the update was asked for
    } const cases[] = {
        {"idle", "0", {}, true, false, 3, false},
        {"missing local directory", "0", {}, true, true, 0, false},
        {"multi-site option: no scan", "1", {}, false, false, 0, true},
        {"-auto: scan, then the update", "0", {"-Auto"}, false, false, 3, true},
    };
    // Each case gets its own settings. When the multi-site update was asked for, whether through
    // the option or -Auto, the "no active sites" message shows because the only site is inactive.
    // Only the idle and -Auto cases scan the 3 local nodes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        home.setOption("Options", "multiSite", c.multiSiteOption);
        home.setOption("Options", "errorPrompt", "0");
        const std::string local = c.localDirMissing ? home.local.str() + "/gone" : home.local.str();
        home.writeSites({{"alpha", local, "/www", false, c.activeSite}}, 0);
        Window w(c.args);
        w.start();
        EXPECT_EQ(w.form.localTree.count(), c.localNodes);
        EXPECT_EQ(w.dialogs.saw("message", "There are no active FTP sites in your setup"),
                  c.multiSiteMessage);
        EXPECT_FALSE(w.form.run.multiSiteActive);
        // Whatever happened, the window is left usable.
        EXPECT_TRUE(w.form.ui.compareBtn.enabled());
        EXPECT_TRUE(w.form.ui.nickNameCombo.enabled());
    }
}

TEST(Startup, EmptyDirectoriesOfTheSiteAreHinted) {
    Home home;
    // The remote directory is empty, so the setup hint is logged while the site still loads into
    // the caption.
    home.writeSites({{"alpha", home.local.str(), ""}}, 0);
    Window w;
    w.start();
    EXPECT_TRUE(w.logged(logHint,
                         "Please go to the setup screen and enter your FTP server "
                         "details before connecting"));
    EXPECT_EQ(w.form.ui.Form1.caption(), "Kestrel - 4.1b - alpha");
}

TEST(Startup, NicknameComboSelectsTheSiteAndScansItsDirectory) {
    Home home;
    test::TempDir other;
    other.write("only.txt", "x");
    home.writeSites({{"alpha", home.local.str(), "/a"}, {"beta", other.str(), "/b", true}}, 0);
    Window w;
    w.start();
    ASSERT_EQ(w.form.localTree.count(), 3);

    // Changing the combo selects beta and rescans its own directory, which holds only one file.
    w.form.ui.nickNameCombo.setItemIndex(1);
    w.form.nickNameComboChange();
    EXPECT_EQ(w.form.site().nickname, "beta");
    EXPECT_EQ(w.form.ui.Form1.caption(), "Kestrel - 4.1b - beta");
    EXPECT_EQ(w.form.ui.updateBtn.caption(), "&Download");
    EXPECT_EQ(w.form.ui.remoteDirEdit.text(), "/b");
    EXPECT_EQ(w.form.localDir(), other.str());
    EXPECT_EQ(w.form.localTree.count(), 1);
    EXPECT_TRUE(w.form.ui.nickNameCombo.enabled());
}

// The first block changes each saved store, closes through Exit1Click, and reads every file back.
// The second block swaps the settings file for a directory so its save fails. Only that one
// message shows, and the site list and extension files are not written after it.
TEST(Startup, CloseSavesEverythingAndStopsAtTheFirstFailedSave) {
    {
        Home home;
        home.writeSites({{"alpha", home.local.str()}, {"beta", home.local.str()}}, 0);
        Window w;
        w.start();
        w.form.settings.options.useCHMOD = true;
        w.form.settings.screen.width = 900;
        w.form.ignoreLists.ignoreExtBox.add(".bak");
        ASSERT_TRUE(w.form.extensionTable.add(".txt"));
        w.form.ui.nickNameCombo.setItemIndex(1);
        w.form.nickNameComboChange();
        w.form.Exit1Click();
        EXPECT_EQ(w.closeRequests, 1);
        EXPECT_TRUE(w.form.windowClosed);
        EXPECT_EQ(w.form.localTree.count(), 0);

        const Settings saved = readSettingsFile();
        EXPECT_TRUE(saved.options.useCHMOD);
        EXPECT_EQ(saved.screen.width, 900);
        IgnoreLists lists;
        lists.load();
        EXPECT_EQ(lists.ignoreExtBox.items(), std::vector<std::string>{".bak"});
        ExtensionTable table;
        table.load();
        EXPECT_EQ(table.rows(), std::vector<ExtensionRow>{w.form.extensionTable.rows()});
        EXPECT_EQ(table.rows().size(), 1u);
        SiteList sites;
        sites.load();
        EXPECT_EQ(sites.currentProfile().nickname, "beta");
    }
    {
        // KESTREL.INI cannot be written: its message, and neither side file is written.
        Home home;
        home.writeSites({{"alpha", home.local.str()}}, 0);
        Window w;
        w.start();
        // The site list is removed so that its absence afterwards proves the close never wrote it.
        fs::remove(home.dir.file(kSiteListFileName));
        fs::remove(home.dir.file(kSettingsFileName));
        fs::create_directory(home.dir.file(kSettingsFileName));
        w.form.ignoreLists.ignoreExtBox.add(".bak");
        EXPECT_TRUE(w.form.Close());
        EXPECT_EQ(w.dialogs.texts("message"),
                  std::vector<std::string>{"Unable to write to KESTREL.INI"});
        EXPECT_FALSE(fs::exists(home.dir.file(kSiteListFileName)));
        EXPECT_FALSE(fs::exists(home.dir.file("KESTREL.EXT")));
        EXPECT_FALSE(fs::exists(home.dir.file(kExtensionFileName)));
    }
}

TEST(Startup, CloseIsRefusedWhileAPromptIsOpen) {
    Home home;
    home.writeSites({{"alpha", home.local.str()}}, 0);
    Window w;
    w.start();
    // While a prompt is open, Close is refused and no settings file is written. Once the flag is
    // set back, the same Close goes through and saves.
    w.form.run.noPromptOpen = false;
    EXPECT_FALSE(w.form.Close());
    EXPECT_FALSE(w.form.windowClosed);
    EXPECT_FALSE(fs::exists(home.dir.file(kSettingsFileName)));
    w.form.run.noPromptOpen = true;
    EXPECT_TRUE(w.form.Close());
    EXPECT_TRUE(fs::exists(home.dir.file(kSettingsFileName)));
}

class StartupWithServer : public ::testing::TestWithParam<test::FtpServerKind> {};

// With the connect option on, start-up connects by itself and the combo is locked. Closing first
// sends QUIT: Close returns false and leaves exitPending set, and the settings are only saved
// after the server's answer lets the window close.
TEST_P(StartupWithServer, ConnectOptionConnectsAndCloseWaitsForTheQuit) {
    auto server = test::startFtpServer(GetParam());
    ASSERT_TRUE(server->ok()) << server->error();
    server->writeFile("www/index.html", "<html>");
    Home home;
    home.setOption("Options", "connect", "1");
    SiteSpec site{"alpha", home.local.str(), "/www"};
    site.port = server->port();
    site.user = server->user();
    site.password = server->password();
    home.writeSites({site}, 0);

    Window w;
    w.start();
    ASSERT_TRUE(w.loop.runUntil(
        [&] { return w.form.run.connected && w.form.run.operation == form::opNone; }, 20s))
        << server->log();
    EXPECT_TRUE(w.form.ui.nickNameCombo.count() == 1 && !w.form.ui.nickNameCombo.enabled());

    // The combo cannot change the site while connected.
    w.form.ui.nickNameCombo.setItemIndex(-1);
    w.form.nickNameComboChange();
    EXPECT_EQ(w.form.ui.nickNameCombo.itemIndex(), 0);
    EXPECT_TRUE(w.dialogs.saw("message", "You must disconnect from your current session"));

    // Closing sends QUIT; nothing is saved until the server has answered.
    EXPECT_FALSE(w.form.Close());
    EXPECT_TRUE(w.form.run.exitPending);
    EXPECT_FALSE(w.form.windowClosed);
    // The useCHMOD key only appears once the settings file has been saved.
    const auto settingsSaved = [] {
        return IniFile(kSettingsFileName).hasKey("Options", "useCHMOD");
    };
    EXPECT_FALSE(settingsSaved());
    ASSERT_TRUE(w.loop.runUntil([&] { return w.form.windowClosed; }, 20s)) << server->log();
    EXPECT_EQ(w.closeRequests, 1);
    EXPECT_TRUE(w.logged(logTraffic, "QUIT"));
    EXPECT_TRUE(settingsSaved());
}

TEST_P(StartupWithServer, ExitWhileConnectedClosesOnceTheQuitIsAnswered) {
    auto server = test::startFtpServer(GetParam());
    ASSERT_TRUE(server->ok()) << server->error();
    Home home;
    SiteSpec site{"alpha", home.local.str(), "/"};
    site.port = server->port();
    site.user = server->user();
    site.password = server->password();
    home.writeSites({site}, 0);
    Window w;
    w.start();
    w.form.connectBtnClick();
    ASSERT_TRUE(w.loop.runUntil(
        [&] { return w.form.run.connected && w.form.run.operation == form::opNone; }, 20s))
        << server->log();

    // Exit while connected asks for no close at once. The single close request comes after QUIT is
    // answered, by which time FTPmarlin1 is disconnected and the settings are saved.
    w.form.Exit1Click();
    EXPECT_EQ(w.closeRequests, 0);
    EXPECT_FALSE(w.form.windowClosed);
    ASSERT_TRUE(w.loop.runUntil([&] { return w.form.windowClosed; }, 20s)) << server->log();
    EXPECT_EQ(w.closeRequests, 1);
    EXPECT_FALSE(w.form.FTPmarlin1.Connected);
    EXPECT_TRUE(IniFile(kSettingsFileName).hasKey("Options", "useCHMOD"));
}

INSTANTIATE_TEST_SUITE_P(Servers, StartupWithServer, ::testing::ValuesIn(test::allFtpServerKinds()),
                         [](const auto& info) { return test::ftpServerKindName(info.param); });
