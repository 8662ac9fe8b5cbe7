// kestrel: the desktop program. One window on the engine, one copy per settings directory.
// Without a display it says so in one line and points to the console front end.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KestrelVersion.h"
#include "app/MainForm.h"
#include "config/SettingsDirectory.h"
#include "gui/MainWindow.h"
#include "gui/QtDialogs.h"
#include "gui/QtEventLoop.h"
#include "gui/SingleInstance.h"

namespace {
// A variable counts only when it is set and not empty; QT_QPA_PLATFORM lets a chosen Qt platform,
// for example offscreen, start without DISPLAY or WAYLAND_DISPLAY.
bool haveDisplay() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}
}  // namespace

int main(int argc, char** argv) {
    // Checked before QApplication is built, so a missing display ends with this one-line message
    // and exit status 2.
    if (!haveDisplay()) {
        std::fprintf(stderr,
                     "kestrel: no display (DISPLAY is not set); use kestrel-cli for the console "
                     "front end\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrel"));
    QApplication::setApplicationVersion(QStringLiteral(KESTREL_VERSION));

    kestrel::gui::SingleInstance instance(QString::fromStdString(kestrel::settingsDirectory()));
    // If a copy already runs for this settings directory, it is asked to come forward, and this
    // copy exits with 0 without listening.
    if (instance.askRunningCopyToRaise()) return 0;
    instance.listen();

    kestrel::gui::QtEventLoop loop;
    kestrel::gui::QtDialogs dialogs;
    // The loop and dialogs are declared before the form and window, so they are destroyed after
    // them.
    kestrel::TForm1 form(loop, dialogs);
    // Every argument after the program name goes to the form unchanged.
    for (int i = 1; i < argc; ++i) form.commandLine.emplace_back(argv[i]);
    kestrel::gui::MainWindow window(form, dialogs);
    QObject::connect(&instance, &kestrel::gui::SingleInstance::raiseRequested, &window,
                     &kestrel::gui::MainWindow::bringToFront);
    window.start();
    return QApplication::exec();
}
