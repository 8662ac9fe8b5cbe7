// A main window (TForm1) with one site pointing at a test server, a scripted dialog box and a
// record of what the window showed: the status texts and the FTP log lines. Shared by the
// tests that drive the window through whole sessions.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/MainForm.h"
#include "config/ConfigHome.h"
#include "net/PollEventLoop.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

namespace kestrel::test {

using namespace std::chrono_literals;

// A window with one site pointing at a test server, and a record of what it showed.
struct SessionRig {
    ConfigHome home;
    TempDir local;
    PollEventLoop loop;
    ScriptedDialogs dialogs;
    TForm1 form{loop, dialogs};
    std::vector<std::string> statuses;
    std::vector<std::string> logLines;

    SessionRig() {
        form.ui.StatusBar1.changed.subscribe(
            [this] { statuses.push_back(form.ui.StatusBar1.text()); });
        form.log.setLineObserver(
            [this](int, const std::string& line) { logLines.push_back(line); });
    }

    void addSite(const std::string& host, std::uint16_t port, const std::string& user,
                 const std::string& password, const std::string& remoteDir, bool download = false) {
        SiteEntry& e = form.sites.entry;
        e = SiteEntry{};
        e.nickname = "test site";
        e.server = host;
        e.port = port;
        e.user = user;
        e.password = password;
        e.localDir = local.str();
        e.remoteDir = remoteDir;
        e.passive = true;
        ASSERT_TRUE(form.sites.addSite(download, true, "", 0, 0));
        ASSERT_TRUE(form.sites.selectSite(0));
        form.ui.localDirLabel.setCaption(local.str());
        form.ui.remoteDirEdit.setText(remoteDir);
    }

    // The FTP log and the status texts so far, for failure messages.
    std::string logText() const {
        std::string out = "FTP log:\n";
        for (const std::string& l : logLines) out += "  " + l + "\n";
        out += "status texts:\n";
        for (const std::string& s : statuses) out += "  " + s + "\n";
        return out;
    }
    bool sawStatus(const std::string& text) const {
        return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
    }
    int countLog(const std::string& prefix) const {
        return static_cast<int>(std::count_if(logLines.begin(), logLines.end(),
                                              [&](auto& l) { return l.rfind(prefix, 0) == 0; }));
    }
    bool waitForIdle(std::chrono::seconds limit = 20s) {
        return loop.runUntil(
            [this] {
                return form.run.operation == form::opNone && !form.run.remoteLoading &&
                       !form.FTPmarlin1.Busy;
            },
            limit);
    }
    bool connectAndWait() {
        form.connectBtnClick();
        return loop.runUntil([this] { return form.run.connected || form.run.sessionEnded; }, 20s) &&
               form.run.connected && waitForIdle();
    }
    // Scans the local directory into the local tree, as the Refresh button does.
    bool loadLocal() {
        form.localScan.localRoot = local.str();
        return form.localScan.loadLocalTree();
    }
    // Marks the trees as the Compare button does, presses the transfer button and waits until
    // the transfer has ended and the client is idle.
    bool compareAndTransfer(std::chrono::seconds limit = 60s) {
        form.runCompare();
        form.transfer.updateBtnClick();
        return loop.runUntil([this] { return !form.transfer.active() && !form.FTPmarlin1.Busy; },
                             limit);
    }
    bool disconnectAndWait() {
        form.connectBtnClick();
        return loop.runUntil([this] { return form.run.sessionEnded; }, 20s);
    }
};

}  // namespace kestrel::test
