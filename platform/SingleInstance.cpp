#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <memory>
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

// The one line a command line sends, and the running copy's answer. A connection that ends
// without a line is a second start asking the running copy to come forward.
constexpr char kRescan[] = "rescan\n";
constexpr char kDone[] = "ok\n";

// The socket's name for a run folder: after the folder's device and inode, so every path to
// it (and every environment) meets the same name. Empty when the folder cannot be read.
QString FolderSocketName(const QString& key, const QString& runDir, int fd = -1) {
    const bool own = fd < 0;
    if (own) fd = ::open(QFile::encodeName(runDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    const bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
    if (own && fd >= 0) ::close(fd);
    if (!ok) return {};
    return NameOf(NameOf(key) + QStringLiteral(":%1:%2").arg(st.st_dev).arg(st.st_ino));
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
      key_(key),
      runDir_(runDir),
      lock_(LockFolder() + QLatin1Char('/') + NameOf(key) + QStringLiteral(".lock")) {
    // Only a dead holder makes the lock stale, however long the program has run.
    lock_.setStaleLockTime(0);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) Serve(socket);
    });
}

void SingleInstance::Serve(QLocalSocket* socket) {
    // A second start connects and goes; a command line sends its line and waits for the
    // answer. Whichever comes first decides.
    auto answered = std::make_shared<bool>(false);
    const auto read = [this, socket, answered] {
        if (*answered) return;
        // Anything but one short line is not ours: dropped without an answer.
        if (!socket->canReadLine() && socket->bytesAvailable() <= 64) return;
        *answered = true;
        if (socket->readLine(64) == kRescan) {
            emit rescanRequested();
            socket->write(kDone);
            socket->flush();
        }
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, answered] {
        if (!*answered) {
            *answered = true;
            emit activated();
        }
        socket->deleteLater();
    });
    read();  // a line that came with the connection
    // Already gone before the connections were made: no disconnected() will come.
    if (socket->state() != QLocalSocket::ConnectedState) {
        if (!*answered) {
            *answered = true;
            emit activated();
        }
        socket->deleteLater();
    }
}

SingleInstance::Delivery SingleInstance::SendRescan(const QString& key, const QString& runDir) {
    // A listening copy owns the socket; none listens when none runs (an abstract socket goes
    // with its process). A copy on a folder without locks listens in the runtime folder.
    const QString folderName = FolderSocketName(key, runDir);
    QLocalSocket socket;
    bool connected = false;
    if (!folderName.isEmpty()) {
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(folderName);
        connected = socket.waitForConnected(1000);
    }
    if (!connected) {
        socket.setSocketOptions(QLocalSocket::NoOptions);
        socket.connectToServer(folderName.isEmpty() ? NameOf(key) : folderName);
        connected = socket.waitForConnected(1000);
    }
    if (!connected) return Delivery::NoCopy;
    socket.write(kRescan);
    if (!socket.waitForBytesWritten(1000)) return Delivery::Failed;
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(2000)) answer += socket.readAll();
    return answer == kDone ? Delivery::Delivered : Delivery::Failed;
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
            name_ = FolderSocketName(key_, runDir_, fd);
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
