// The real main window on a real X server (run under xvfb-run) against pyftpdlib holding an
// older copy of a small site: Connect, Compare (state icons and the Comparison Summary),
// Upload (the server then holds the local files), Disconnect, and closing while connected
// (QUIT first, the window closes when it is answered, the settings are saved). Screenshots of
// the window after Compare and after Upload, at 800x550, at full HD and on a dark palette, go
// to the build directory's screenshots/.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyleFactory>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <set>

#include "../config/ConfigHome.h"
#include "config/IniFile.h"
#include "config/SettingsDirectory.h"
#include "gui/FileTreeModel.h"
#include "gui/MainWindow.h"
#include "gui/QtDialogs.h"
#include "gui/QtEventLoop.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "trees/TreeOps.h"

using namespace kestrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void setTime(const fs::path& p, fs::file_time_type t) {
    fs::last_write_time(p, t);
}

int runCli(const std::string& args, const std::string& input) {
    const std::string command = std::string("printf '%s\\n' '") + input + "' | " +
                                KESTREL_CLI_PATH + " " + args + " >/dev/null";
    return std::system(command.c_str());
}

TreeNode* find(FileTree& tree, const std::string& relativePath) {
    for (TreeNode* n = tree.first(); n; n = tree.next(n))
        if (n->detail.relativePath() == relativePath) return n;
    return nullptr;
}

std::set<std::string> rows(const form::ListView& list) {
    std::set<std::string> out;
    for (const auto& r : list.rows())
        out.insert(r.caption + " " + (r.subItems.empty() ? "" : r.subItems[0]));
    return out;
}

void screenshot(gui::MainWindow& window, const char* name) {
    window.flushView();
    QApplication::processEvents();
    QDir().mkpath(QStringLiteral(KESTREL_SCREENSHOT_DIR));
    EXPECT_TRUE(window.grab().save(QStringLiteral(KESTREL_SCREENSHOT_DIR "/%1.png").arg(name)))
        << name;
}

TEST(MainWindowEndToEnd, ConnectCompareUploadDisconnectAndCloseWhileConnected) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under xvfb-run";
    test::ConfigHome home;
    auto server = test::startFtpServer(test::FtpServerKind::pyftpdlib);
    ASSERT_TRUE(server->ok()) << server->error();

    // The older copy on the server, the current site on the PC.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    const auto future = fs::file_time_type::clock::now() + std::chrono::hours(3);
    setTime(server->writeFile("index.html", "<html>old</html>"), old);     // same size: date
    // Same time on both sides, to the minute: only the size tells them apart.
    const auto sameMinute = std::chrono::floor<std::chrono::minutes>(
        fs::file_time_type::clock::now() - std::chrono::hours(2));
    setTime(server->writeFile("style.css", "body{}"), sameMinute);
    setTime(server->writeFile("same.txt", "unchanged"), future);           // current
    setTime(server->writeFile("gone.html", "remove me"), old);             // remote only
    setTime(server->writeFile("olddir/x.txt", "x"), old);                  // remote-only dir
    test::TempDir local;
    local.write("index.html", "<html>new</html>");
    setTime(local.write("style.css", "body{color:red}"), sameMinute);
    local.write("same.txt", "unchanged");
    local.write("new.html", "brand new");
    local.write("img/logo.txt", "logo");
    ASSERT_EQ(runCli("site add web --server 127.0.0.1 --port " + std::to_string(server->port()) +
                         " --user " + server->user() + " --local " + local.str() +
                         " --remote / --passive --password-stdin",
                     server->password()),
              0);
    ASSERT_EQ(runCli("config set Options/fileSizeCheck 1", ""), 0);  // sizes count, not only dates

    gui::QtEventLoop loop;
    gui::QtDialogs dialogs;
    TForm1 form(loop, dialogs);
    gui::MainWindow window(form, dialogs);
    window.start();
    window.resize(800, 550);
    ASSERT_TRUE(loop.runUntil([&] { return form.localTree.count() >= 6; }, 20s));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrel - 4.1b - web"));
    const auto act = [&](const char* name) {
        QAction* a = window.findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        EXPECT_TRUE(a && a->isEnabled()) << name << " is disabled";
        if (a) a->trigger();
    };

    // Connect: log-in, clock probe, the remote listing.
    act("connectBtn");
    ASSERT_TRUE(loop.runUntil(
        [&] {
            return form.run.connected && !form.run.remoteLoading && form.remoteTree.count() >= 6 &&
                   form.ui.compareBtn.enabled() && form.run.operation == form::opNone;
        },
        60s))
        << form.ui.StatusBar1.text();
    window.flushView();
    EXPECT_EQ(window.findChild<QAction*>(QStringLiteral("connectBtn"))->text(),
              QStringLiteral("D&isconnect"));

    // Compare: every action state where it belongs, the summary lists on screen.
    act("compareBtn");
    ASSERT_TRUE(loop.runUntil([&] { return form.ui.updateBtn.enabled(); }, 30s));
    window.flushView();
    const std::pair<const char*, int> localStates[] = {
        {"/new.html", stateNewFile},   {"/img", stateCreateDir},
        {"/index.html", stateUploadSource}, {"/style.css", stateUploadSource},
        {"/same.txt", stateCurrent}};
    for (const auto& [path, state] : localStates) {
        TreeNode* n = find(form.localTree, path);
        ASSERT_NE(n, nullptr) << path;
        EXPECT_EQ(n->stateIndex(), state) << path;
        const QModelIndex index = window.localModel()->indexOf(n);
        EXPECT_FALSE(window.localModel()->data(index, Qt::DecorationRole).value<QIcon>().isNull());
    }
    const std::pair<const char*, int> remoteStates[] = {
        {"/gone.html", stateDelete}, {"/olddir", stateDelete}, {"/index.html", stateNewerFile},
        {"/style.css", stateSizeChanged}};
    for (const auto& [path, state] : remoteStates) {
        TreeNode* n = find(form.remoteTree, path);
        ASSERT_NE(n, nullptr) << path;
        EXPECT_EQ(n->stateIndex(), state) << path;
    }
    const std::set<std::string> localRows = rows(form.compareView.localListView);
    for (const char* row : {"UPLOAD /new.html", "CREATE /img", "REFRESH /index.html",
                            "REFRESH /style.css"})
        EXPECT_TRUE(localRows.count(row)) << row;
    EXPECT_TRUE(rows(form.compareView.remoteListView).count("DELETE /gone.html"));
    auto* summary = window.findChild<QTreeWidget*>(QStringLiteral("localListView"));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->topLevelItemCount(), form.compareView.localListView.count());
    screenshot(window, "after-compare");

    // Upload: the server ends up holding exactly the local files.
    act("updateBtn");
    const auto serverMatches = [&] {
        for (const char* f : {"index.html", "style.css", "same.txt", "new.html", "img/logo.txt"})
            if (!fs::exists(server->root() / f) || server->readFile(f) != local.read(f))
                return false;
        return !fs::exists(server->root() / "gone.html") && !fs::exists(server->root() / "olddir");
    };
    ASSERT_TRUE(loop.runUntil(
        [&] { return serverMatches() && form.run.operation == form::opNone && !form.run.uploading; },
        60s))
        << form.ui.StatusBar1.text() << "\n"
        << server->log();
    screenshot(window, "after-upload");
    window.resize(1920, 1080);
    screenshot(window, "full-hd");
    {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Button, QColor(55, 55, 58));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
        const QPalette light = QApplication::palette();
        QApplication::setPalette(dark);
        window.resize(800, 550);
        screenshot(window, "dark");
        QApplication::setPalette(light);
    }

    // Disconnect: QUIT answered, the buttons back to a session's end.
    act("connectBtn");
    ASSERT_TRUE(loop.runUntil([&] { return !form.run.connected && form.run.sessionEnded; }, 30s));
    window.flushView();
    EXPECT_EQ(window.findChild<QAction*>(QStringLiteral("connectBtn"))->text(),
              QStringLiteral("&Connect"));

    // Closing while connected: QUIT first, the window goes when the server has answered.
    act("connectBtn");
    ASSERT_TRUE(loop.runUntil([&] { return form.run.connected && form.run.operation == form::opNone; }, 60s));
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(form.windowClosed);
    ASSERT_TRUE(loop.runUntil([&] { return form.windowClosed; }, 30s));
    EXPECT_FALSE(window.isVisible());
    IniFile ini(settingsPath(kSettingsFileName));
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readInteger("Screen", "width", 0), 800);
    EXPECT_EQ(ini.readInteger("Screen", "height", 0), 550);
}

}  // namespace
