// The main window on the offscreen platform: what the form model says is what the widgets
// show (captions, hints, accelerators, enabled and hidden items, the caption, the log), the
// prompt's rule that the window cannot close while a question is open, window placement
// from and to the "Screen" keys, and the single-instance hand-over between two processes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTextBlock>
#include <QTimer>

#include "../config/ConfigHome.h"
#include "config/IniFile.h"
#include "config/SettingsDirectory.h"
#include "gui/LogView.h"
#include "gui/MainWindow.h"
#include "gui/QtDialogs.h"
#include "gui/QtEventLoop.h"
#include "gui/SingleInstance.h"
#include "support/ScriptedDialogs.h"

using namespace kestrel;
using namespace std::chrono_literals;

namespace {

// Fixture members are built in declaration order, so home, loop and dialogs exist before form,
// which takes loop and dialogs by reference, and window, declared last, is destroyed first. The
// window itself is only made by startWindow, so a test can write settings before it exists, as the
// placement test does.
class MainWindowTest : public ::testing::Test {
  protected:
    // The window after its deferred start-up has run.
    void startWindow() {
        // The window wraps the fixture's existing form and dialogs rather than owning copies of
        // them.
        window = std::make_unique<gui::MainWindow>(form, dialogs);
        window->start();
        // A predicate that never holds turns runUntil into a plain 50 ms spin of the loop, giving
        // the deferred start-up queued by start() time to run; the false result is expected and
        // dropped.
        loop.runUntil([] { return false; }, 50ms);
        // Pushes pending form-model changes into the widgets so the checks that follow see them.
        window->flushView();
    }
    // A missing action is recorded as a non-fatal failure and nullptr comes back, so a caller that
    // must not go on without it asserts first, as the item loop does.
    QAction* action(const char* name) const {
        QAction* a = window->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // Closes the window unless the form already records it closed, so tests that closed it
    // themselves (the prompt and placement tests) are not closed a second time; this runs before
    // the members are destroyed.
    void TearDown() override {
        if (window && !form.windowClosed) window->close();
    }

    test::ConfigHome home;
    gui::QtEventLoop loop;
    gui::QtDialogs dialogs;
    TForm1 form{loop, dialogs};
    std::unique_ptr<gui::MainWindow> window;
};

// With no site chosen the title carries no site suffix, unlike the " - beta" checked at the end.
TEST_F(MainWindowTest, ToolBarAndMenusShowTheFormModel) {
    startWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestrel - 4.1b"));
    struct Item {
        const char* name;
        const char* text;
        bool visible;
    };
    // Each action's object name, its caption with & marking the accelerator, and whether it shows;
    // About1 and About2 share a caption but only About2 is visible, and Legend1 and HelpFile1
    // exist but stay hidden.
    const Item items[] = {
        {"connectBtn", "&Connect", true},
        {"compareBtn", "Co&mpare", true},
        {"updateBtn", "&Upload", true},
        {"stopBtn", "&Stop", true},
        {"config1", "&Setup...", true},
        {"Special1", "&Time Adjust Local Files...", true},
        {"IgnoreList1", "Display &Ignore List", true},
        {"AutoTransfer1", "Start &Multi-Site Transfer", true},
        {"RestoreScreen1", "&Default Screen Size", true},
        {"ClearFTPlog1", "&Clear FTP Log", true},
        {"ResetFTP1", "&Force FTP Disconnect", true},
        {"CheckVersion1", "&Online Version Check...", true},
        {"Legend1", "&Legend...", false},
        {"About1", "&About...", false},
        {"Exit1", "&Exit", true},
        {"CreateDirectory1", "&Create Directory...", true},
        {"GettingStarted1", "&Getting Started...", true},
        {"IconLegend1", "Icon Legend...", true},
        {"About2", "&About...", true},
        {"HelpFile1", "&Help File...", false},
    };
    for (const Item& i : items) {
        // Tags every failure inside this iteration with the action's name.
        SCOPED_TRACE(i.name);
        QAction* a = action(i.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromLatin1(i.text));
        EXPECT_EQ(a->isVisible(), i.visible);
    }
    // The whole FTP1 menu is hidden through its menu action, not item by item.
    const QMenu* ftp = window->findChild<QMenu*>(QStringLiteral("FTP1"));
    ASSERT_NE(ftp, nullptr);
    EXPECT_FALSE(ftp->menuAction()->isVisible());
    EXPECT_FALSE(action("CreateDirectory1")->isEnabled());

    // No site yet: Connect is on (the socket layer started), the rest waits for a site.
    EXPECT_TRUE(action("connectBtn")->isEnabled());
    EXPECT_FALSE(action("stopBtn")->isEnabled());
    form.setConnectButtonCaption(1);
    QAction* connect = action("connectBtn");
    EXPECT_EQ(connect->text(), QStringLiteral("D&isconnect"));
    EXPECT_EQ(connect->toolTip(), QStringLiteral("Disconnect from the FTP server"));
    EXPECT_EQ(connect->shortcut(), QKeySequence(Qt::ALT | Qt::Key_I));
    // Turns off the four main toolbar actions and also the site combo.
    form.allButtonsOff();
    for (const char* name : {"connectBtn", "compareBtn", "updateBtn", "stopBtn"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("nickNameCombo"))->isEnabled());
    // Only the compare action and refreshLocalBtn are checked as back on.
    form.mainButtonsOn();
    EXPECT_TRUE(action("compareBtn")->isEnabled());
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("refreshLocalBtn"))->isEnabled());

    // Selecting index 1 picks "beta", which updateCaption appends to the title after " - ".
    form.ui.nickNameCombo.setItems({"alpha", "beta"});
    form.ui.nickNameCombo.setItemIndex(1);
    form.updateCaption();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestrel - 4.1b - beta"));
}

TEST_F(MainWindowTest, LogViewMirrorsTheMemoInBatchesWithKindColours) {
    startWindow();
    auto* view = window->findChild<gui::LogView*>(QStringLiteral("ftpLogMemo"));
    ASSERT_NE(view, nullptr);
    // Starts from an empty memo so the line counts below come only from this test.
    form.log.ClearFTPlog1Click();
    // Ten thousand traffic lines are enough that the memo may restart at its limit; the view has
    // to follow that restart, not just append.
    for (int i = 0; i < 10000; ++i) form.writeLog(logTraffic, "line " + std::to_string(i));
    form.writeLog(logError, "FTP ERROR: refused");
    form.writeLog(logComplete, "Remote Refresh Done");
    window->flushView();
    const std::size_t memoLines = form.ui.ftpLogMemo.lines().size();
    ASSERT_GT(memoLines, 2u);  // the memo may have restarted at its limit; the view follows it
    // After one flush the view holds exactly as many blocks as the memo has lines, whatever
    // batching happened in between.
    EXPECT_EQ(static_cast<std::size_t>(view->document()->blockCount()), memoLines);
    const QTextBlock last = view->document()->lastBlock();
    EXPECT_EQ(last.text(), QStringLiteral("Remote Refresh Done"));
    // The logComplete line is drawn in blue and the logError line before it in red, so each kind
    // keeps its own colour.
    EXPECT_EQ(last.begin().fragment().charFormat().foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(last.previous().begin().fragment().charFormat().foreground().color(),
              QColor(255, 0, 0));

    action("ClearFTPlog1")->trigger();
    window->flushView();
    EXPECT_TRUE(view->toPlainText().isEmpty());

    // On a dark palette black traffic text takes the palette's text colour; colours lighten.
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    // Black text on a dark base would vanish, so it takes the palette's Text colour instead; other
    // colours such as pure blue come back lighter.
    EXPECT_EQ(gui::LogView::shownColour(0x000000, dark), QColor(220, 220, 220));
    EXPECT_GT(gui::LogView::shownColour(0x0000ff, dark).lightness(), QColor(0, 0, 255).lightness());
}

// showPrompt blocks until answered, so the checks run from a timer that fires 50 ms later while
// the prompt waits; ASSERT_NE inside the lambda only leaves the lambda.
TEST_F(MainWindowTest, WindowStaysWhileAPromptIsOpen) {
    startWindow();
    int answer = -1;
    bool stillOpen = false;
    QTimer::singleShot(50, window.get(), [&] {
        // A close attempt while the question is open must be refused; stillOpen records that so it
        // is checked after showPrompt returns.
        window->close();  // refused: a question waits for its answer
        stillOpen = window->isVisible() && !form.windowClosed;
        auto* prompt = qobject_cast<gui::PromptDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(prompt, nullptr);
        // With 2 as its first argument the prompt offers Yes and No but hides Cancel.
        EXPECT_TRUE(prompt->button(form::promptYes)->isVisible());
        EXPECT_TRUE(prompt->button(form::promptNo)->isVisible());
        EXPECT_FALSE(prompt->button(form::promptCancel)->isVisible());
        prompt->button(form::promptNo)->click();
    });
    answer = form.showPrompt(2, "Try to continue with transfer?", "");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(answer, form::promptNo);
    // Answering clears the open-prompt state, which is what lets the next close through.
    EXPECT_TRUE(form.run.noPromptOpen);
    EXPECT_TRUE(window->close());  // now it may close
    EXPECT_TRUE(form.windowClosed);
}

TEST_F(MainWindowTest, PlacementComesFromAndGoesToTheScreenKeys) {
    {
        // The Screen keys are written before any window exists, so startWindow has to read them
        // back.
        IniFile ini(settingsPath(kSettingsFileName));
        ini.writeInteger("Screen", "width", 900);
        ini.writeInteger("Screen", "height", 600);
        ini.writeInteger("Screen", "split", 300);
        ASSERT_TRUE(ini.save().ok);
    }
    startWindow();
    EXPECT_EQ(window->size(), QSize(900, 600));
    EXPECT_EQ(window->treeSplitter()->sizes().value(0), 300);

    // Restoring the default screen gives 795x548 with a 250 pixel first pane, overriding the
    // stored 900x600 and 300.
    action("RestoreScreen1")->trigger();
    EXPECT_EQ(window->size(), QSize(795, 548));
    EXPECT_EQ(window->treeSplitter()->sizes().value(0), 250);
    // Closing writes the current placement back; maximize is read with a default of true, so a
    // missing key would fail the check.
    ASSERT_TRUE(window->close());
    IniFile saved(settingsPath(kSettingsFileName));
    saved.load();
    EXPECT_EQ(saved.readInteger("Screen", "width", 0), 795);
    EXPECT_EQ(saved.readInteger("Screen", "height", 0), 548);
    EXPECT_EQ(saved.readInteger("Screen", "split", 0), 250);
    EXPECT_FALSE(saved.readBool("Screen", "maximize", true));
}

// A second kestrel with the same settings directory asks the first to come forward and exits
// without a window of its own; another settings directory is another program.
TEST(SingleInstance, SecondCopyRaisesTheFirstAndExits) {
    test::ConfigHome home;
    // The first instance listens under a name derived from the settings directory.
    gui::SingleInstance first(QString::fromStdString(settingsDirectory()));
    ASSERT_TRUE(first.listen());
    QSignalSpy raised(&first, &gui::SingleInstance::raiseRequested);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets the offscreen platform so it starts without a display and reaches the
    // hand-over.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(KESTREL_GUI_PATH), {});
    ASSERT_TRUE(second.waitForStarted(5000));
    // The raise request must arrive before the child is required to have exited.
    ASSERT_TRUE(raised.wait(10000));
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(raised.count(), 1);
    // Nothing containing "Welcome" may reach the child's stderr.
    EXPECT_EQ(QString::fromLocal8Bit(second.readAllStandardError()).count(QStringLiteral("Welcome")), 0);

    // With a second home alive, settingsDirectory() no longer names the first home's directory,
    // and the two directories must give different server names.
    test::ConfigHome other;
    EXPECT_NE(gui::SingleInstance::serverName(QString::fromStdString(settingsDirectory())),
              gui::SingleInstance::serverName(home.dir().str().c_str()));
}

TEST(KestrelProgram, WithoutADisplayItExitsTwoAndNamesTheConsoleFrontEnd) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing all three variables leaves Qt no platform to use, which the program must report and
    // exit 2 on.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KESTREL_GUI_PATH), {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError()).trimmed();
    EXPECT_TRUE(err.contains(QStringLiteral("kestrel-cli"))) << err.toStdString();
    // The message must be one line that points to kestrel-cli.
    EXPECT_EQ(err.count('\n'), 0);  // one line
}

}  // namespace
