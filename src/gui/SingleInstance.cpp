/*
 * Keeps one running copy per user and settings directory through a QLocalServer named from both.
 * The constructor wires incoming connections: a peer whose data begins with "raise" makes this
 * copy emit raiseRequested, and every peer is disconnected after its first read and deleted once
 * disconnected. A starting copy first calls askRunningCopyToRaise as a client, and only when no
 * server answers does it call listen to take the name.
 */
#include "gui/SingleInstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalSocket>

namespace kestrel::gui {

SingleInstance::SingleInstance(const QString& settingsDirectory, QObject* parent)
    : QObject(parent), name_(serverName(settingsDirectory)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith("raise")) emit raiseRequested();
                peer->disconnectFromServer();
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
}

// Socket names are short: a hash of the directory (with the user id) keeps them unique.
QString SingleInstance::serverName(const QString& settingsDirectory) {
    const QByteArray key =
        settingsDirectory.toUtf8() + '\n' + QByteArray::number(static_cast<qulonglong>(::getuid()));
    // The name is "kestrel-" plus the first 16 hex digits of the SHA-1, so it is always 24
    // characters, however long the directory path is.
    return QStringLiteral("kestrel-") +
           QString::fromLatin1(
               QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
}

bool SingleInstance::askRunningCopyToRaise(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write("raise\n");
    socket.waitForBytesWritten(timeoutMs);
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen() {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(name_)) return true;
    // When the first listen fails, the name is freed and taken once more.
    QLocalServer::removeServer(name_);  // left behind by a copy that is gone
    return server_.listen(name_);
}

}  // namespace kestrel::gui
