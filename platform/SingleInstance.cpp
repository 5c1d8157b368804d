#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    : SingleInstance(key, QString(), parent) {}

SingleInstance::SingleInstance(const QString& key, const QString& runDir, QObject* parent)
    : QObject(parent),
      name_(NameOf(key)),
      runDir_(runDir),
      lock_(LockFolder() + QLatin1Char('/') + NameOf(key) + QStringLiteral(".lock")) {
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
    if (folderLock_ >= 0) ::close(folderLock_);  // releases the lock
    lock_.unlock();
}

void SingleInstance::CallHolder() {
    // Being connected to is the whole message.
    QLocalSocket socket;
    if (abstract_) socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name_);
    if (socket.waitForConnected(1000)) socket.disconnectFromServer();
}

bool SingleInstance::Listen() {
    if (abstract_) {
        server_.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    } else {
        // A socket left behind by a copy that crashed would stop the listen.
        QLocalServer::removeServer(name_);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
    }
    (void)server_.listen(name_);
    return true;
}

bool SingleInstance::Claim() {
    if (!runDir_.isEmpty() && folderLock_ < 0) {
        const QByteArray dir = QFile::encodeName(runDir_);
        const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0) {
            // Named after the folder itself, not the path that led to it.
            name_ = NameOf(name_ + QStringLiteral(":%1:%2").arg(st.st_dev).arg(st.st_ino));
            abstract_ = true;
            int rc;
            do {
                rc = ::flock(fd, LOCK_EX | LOCK_NB);
            } while (rc != 0 && errno == EINTR);
            if (rc == 0) {
                folderLock_ = fd;
                return Listen();
            }
            const bool held = errno == EWOULDBLOCK;
            ::close(fd);
            if (held) {
                CallHolder();
                return false;
            }
            abstract_ = false;  // no locks here: the runtime folder's lock file instead
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    if (!lock_.tryLock(0)) {
        if (lock_.error() != QLockFile::LockFailedError) return true;
        CallHolder();
        return false;
    }
    return Listen();
}

}  // namespace tolvane::platform
