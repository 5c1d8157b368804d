#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace tolvane::platform {
namespace {

QString NameOf(const QString& key) {
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("tolvane-") + QString::fromLatin1(hash);
}

QString LockFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder;
}

}  // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent),
      name_(NameOf(key)),
      lock_(LockFolder() + QLatin1Char('/') + name_ + QStringLiteral(".lock")) {
    // Only a dead holder makes the lock stale, however long the program has run.
    lock_.setStaleLockTime(0);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            emit activated();
        }
    });
}

SingleInstance::~SingleInstance() {
    server_.close();
    lock_.unlock();
}

bool SingleInstance::Claim() {
    if (!lock_.tryLock(0)) {
        if (lock_.error() != QLockFile::LockFailedError) return true;
        // Being connected to is the whole message.
        QLocalSocket socket;
        socket.connectToServer(name_);
        if (socket.waitForConnected(1000)) socket.disconnectFromServer();
        return false;
    }
    // A socket left behind by a copy that crashed would stop the listen.
    QLocalServer::removeServer(name_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    (void)server_.listen(name_);
    return true;
}

}  // namespace tolvane::platform
