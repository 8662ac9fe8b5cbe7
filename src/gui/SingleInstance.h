// One kestrel per user and settings directory. The first copy listens on a local socket named
// from the settings directory; a second copy finds it, asks it to come forward and exits
// without showing a window. A socket left behind by a copy that crashed is taken over.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace kestrel::gui {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(const QString& settingsDirectory, QObject* parent = nullptr);
    static QString serverName(const QString& settingsDirectory);

    // True when another copy answered and was asked to raise its window (this one then exits).
    bool askRunningCopyToRaise(int timeoutMs = 1000);
    // Starts listening; false when the name cannot be taken.
    bool listen();

  signals:
    void raiseRequested();

  private:
    QString name_;
    QLocalServer server_;
};

}  // namespace kestrel::gui
