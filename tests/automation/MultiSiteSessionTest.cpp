// The multi-site update on the main window: the sites' sessions follow one another through the
// end of each session, a site that cannot be worked on is skipped, and "exit" closes the window.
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

namespace {

struct SiteSpec {
    std::string nickname;
    std::string localDir;
    std::string remoteDir;
    bool active = true;
    std::uint16_t port = 21;
    std::string user = "tester";
    std::string password = "pw";
};

// A settings directory with the options and the sites, and a window started on it.
struct Update {
    test::ConfigHome home;
    PollEventLoop loop;
    test::ScriptedDialogs dialogs;
    std::unique_ptr<TForm1> form;
    std::vector<std::string> outcomes;  // "nickname: line" for errors and completions
    std::vector<std::string> logLines;
    int closeRequests = 0;

    void option(const std::string& key, const std::string& value) {
        IniFile ini(kSettingsFileName);
        ini.writeString("Options", key, value);
        ASSERT_TRUE(ini.save());
    }
    void sites(const std::vector<SiteSpec>& specs) {
        SiteList list;
        for (const SiteSpec& s : specs) {
            list.entry = SiteEntry{s.nickname,  "127.0.0.1", s.user, s.password, s.localDir,
                                   s.remoteDir, s.port,      true,   ""};
            ASSERT_TRUE(list.addSite(false, s.active, "", 0, 0));
        }
        ASSERT_TRUE(list.save());
    }
    // Starts the window as the program does; the multi-site option starts the update.
    void start() {
        form = std::make_unique<TForm1>(loop, dialogs);
        form->log.setLineObserver([this](int, const std::string& l) {
            logLines.push_back(l);
            if (l.rfind("FTP ERROR", 0) == 0 || l == "Remote Site Update Complete")
                outcomes.push_back(form->site().nickname + ": " + l);
        });
        form->hooks.closeWindow = [this] {
            ++closeRequests;
            form->Close();
        };
        form->FormCreate();
    }
};

}  // namespace

TEST(MultiSiteSession, SkipsASiteWithoutLocalDirectoryAndGoesOnAfterAFailedSession) {
    test::TempDir localC;
    localC.write("index.html", "<html>");
    Update u;
    u.option("multiSite", "1");
    u.option("exit", "1");
    u.option("errorPrompt", "0");
    // A: its directory is gone; B: excluded; C: nothing listens on its port.
    const std::uint16_t closedPort = test::freeLoopbackPort();
    u.sites({{"A", localC.str() + "/gone", "/a"},
             {"B", localC.str(), "/b", false},
             {"C", localC.str(), "/c", true, closedPort}});
    u.start();
    ASSERT_TRUE(u.loop.runUntil([&] { return u.form->windowClosed; }, 30s));
    EXPECT_EQ(u.outcomes, std::vector<std::string>{"C: FTP ERROR: connection refused"});
    EXPECT_FALSE(u.form->run.multiSiteActive);
    EXPECT_EQ(u.closeRequests, 1);
    // Closing saved the settings as at every shutdown.
    EXPECT_TRUE(IniFile(kSettingsFileName).hasKey("Options", "useCHMOD"));
}

class MultiSiteWithServer : public ::testing::TestWithParam<test::FtpServerKind> {};

TEST_P(MultiSiteWithServer, UpdatesTheActiveSitesInTurnThenExits) {
    auto server = test::startFtpServer(GetParam());
    ASSERT_TRUE(server->ok()) << server->error();
    for (const char* dir : {"a", "b", "c"}) server->makeDir(dir);
    test::TempDir la, lb, lc;
    la.write("index.html", "site a");
    lb.write("index.html", "site b");
    lc.write("img/logo.gif", "site c");
    Update u;
    u.option("multiSite", "1");
    u.option("exit", "1");
    u.option("update", "0");  // the update transfers whatever this says
    const auto site = [&](const char* nick, const test::TempDir& local, const char* remote,
                          bool active) {
        return SiteSpec{nick,           local.str(),       remote, active, server->port(),
                        server->user(), server->password()};
    };
    u.sites({site("C", lc, "/c", true), site("B", lb, "/b", false), site("A", la, "/a", true)});
    u.start();
    ASSERT_TRUE(u.loop.runUntil([&] { return u.form->windowClosed; }, 60s)) << server->log();
    EXPECT_EQ(u.outcomes, (std::vector<std::string>{"A: Remote Site Update Complete",
                                                    "C: Remote Site Update Complete"}));
    EXPECT_EQ(server->readFile("a/index.html"), "site a");
    EXPECT_EQ(server->readFile("c/img/logo.gif"), "site c");
    EXPECT_FALSE(std::filesystem::exists(server->root() / "b" / "index.html"));
    EXPECT_EQ(u.closeRequests, 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, MultiSiteWithServer,
                         ::testing::ValuesIn(test::allFtpServerKinds()),
                         [](const auto& info) { return test::ftpServerKindName(info.param); });
