#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/PrivateFolder.h"

namespace tolvane::platform {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The one line a command line sends, and the running copy's answer. A connection that ends
// without a line is a second start asking the running copy to come forward.
constexpr char kRescan[] = "rescan\n";
constexpr char kDone[] = "ok\n";
constexpr qsizetype kMaxLine = 64;   // a longer line is not ours
constexpr int kLineWaitMs = 2000;    // a connection that has not sent its line by then is closed
constexpr size_t kMaxPeers = 4;      // served at a time; more are closed at once
constexpr int kRetryMs = 250;        // after a failed accept or listen

QString NameOf(const QString& key) {
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("tolvane-") + QString::fromLatin1(hash);
}

// The name of the lock and the socket for a program's data folder: after the folder's device
// and inode, so every path to it meets the same name; after its path when it cannot be read.
QString NameFor(const QString& program, const QString& dataDir) {
    const QString key = program + u':' + dataDir;
    const int fd = ::open(QFile::encodeName(dataDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    const bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) return NameOf(key);
    return NameOf(NameOf(program) + QStringLiteral(":%1:%2").arg(st.st_dev).arg(st.st_ino));
}

bool FillAddress(const QByteArray& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

// The uid at the other end of a connected local socket, told by the kernel; -1 when unknown.
long long PeerUid(int fd) {
    struct ucred cred {};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return -1;
    return cred.uid;
}

// Whether a live process holds the lock on `lockPath`; looked at without taking it, so a
// copy starting meanwhile is never refused because of the look.
bool LockHeld(const QByteArray& lockPath) {
    const int fd = ::open(lockPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// A connection to the socket at `path`, its listener checked to be this user, non-blocking;
// -1 when there is none by `deadline` (no listener, a full queue that stays full, another
// user's socket).
int ConnectTo(const QByteArray& path, const QDeadlineTimer& deadline) {
    sockaddr_un address;
    if (!FillAddress(path, address)) return -1;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            if (PeerUid(fd) == static_cast<long long>(::geteuid())) return fd;
            ::close(fd);
            return -1;
        }
        const int error = errno;
        ::close(fd);
        // A full queue: the running copy is busy accepting; wait for room.
        if ((error != EAGAIN && error != EINTR) || deadline.hasExpired()) return -1;
        ::usleep(50'000);
    }
}

// Sends `bytes` whole on the non-blocking `fd` by `deadline`.
bool SendAll(int fd, const char* bytes, size_t size, const QDeadlineTimer& deadline) {
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{fd, POLLOUT, 0};
        if (deadline.hasExpired() || ::poll(&p, 1, static_cast<int>(deadline.remainingTime())) < 0) return false;
    }
    return true;
}

// Reads until a line end, the end of the connection or `deadline`; `ended` tells whether the
// other side closed.
QByteArray ReceiveLine(int fd, const QDeadlineTimer& deadline, bool& ended) {
    QByteArray got;
    ended = false;
    while (!got.endsWith('\n') && got.size() < kMaxLine) {
        char buffer[kMaxLine];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            got.append(buffer, n);
            continue;
        }
        if (n == 0) {
            ended = true;
            break;
        }
        if (errno != EAGAIN && errno != EINTR) {
            ended = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (deadline.hasExpired() || ::poll(&p, 1, static_cast<int>(deadline.remainingTime())) < 0) break;
    }
    return got;
}

}  // namespace

SingleInstance::SingleInstance(const QString& program, const QString& dataDir, QObject* parent)
    : QObject(parent), program_(program), dataDir_(dataDir) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (lockFd_ < 0) return;
        if (listenFd_ < 0) {
            (void)Listen();
        } else if (listenNotifier_) {
            listenNotifier_->setEnabled(true);
            Accept();
        }
    });
}

SingleInstance::~SingleInstance() {
    while (!peers_.empty()) Drop(peers_.begin()->first);
    StopListening();
    if (lockFd_ >= 0) {
        // The socket goes before the lock: a copy that takes the lock next makes its own.
        (void)::unlink(QFile::encodeName(socketPath_).constData());
        ::close(lockFd_);  // releases the lock
    }
}

Status SingleInstance::Claim() {
    if (lockFd_ >= 0) return Done();
    const Result<QString> folder = PrivateRuntimeFolder();
    if (folder.isFailed()) return folder.as<Unit>();
    const QString base = folder.value() + u'/' + NameFor(program_, dataDir_);
    const QString lockPath = base + QStringLiteral(".lock");
    socketPath_ = base + QStringLiteral(".sock");
    sockaddr_un address;
    if (!FillAddress(QFile::encodeName(socketPath_), address))
        return Status::failed(DbError::Io, U("运行时文件夹的路径太长：") + folder.value());

    const QByteArray lockName = QFile::encodeName(lockPath);
    int fd;
    do {
        fd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        return Status::failed(DbError::NoAccess, U("无法打开锁文件 ") + lockPath + U("：") +
                                                     (error == ELOOP ? U("它是一个链接") : ErrnoText(error)));
    }
    struct stat st {};
    QString wrong;
    if (::fstat(fd, &st) != 0) wrong = ErrnoText(errno);
    else if (!S_ISREG(st.st_mode)) wrong = U("它不是普通文件");
    else if (st.st_uid != ::geteuid()) wrong = U("它属于另一个用户（uid %1）").arg(st.st_uid);
    // Ours, made under a umask that changed its mode: closed again to everyone else.
    else if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) wrong = ErrnoText(errno);
    if (!wrong.isEmpty()) {
        ::close(fd);
        return Status::failed(DbError::NoAccess, U("无法使用锁文件 ") + lockPath + U("：") + wrong);
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EAGAIN && error != EACCES)
            return Status::failed(DbError::Io, U("无法锁定锁文件 ") + lockPath + U("：") + ErrnoText(error));
        // Being connected to is the whole message.
        const int holder = ConnectTo(QFile::encodeName(socketPath_), QDeadlineTimer(1000));
        if (holder >= 0) ::close(holder);
        return Status::absent();
    }
    lockFd_ = fd;
    // Without a socket the program still runs and rings; the listen is tried again.
    if (!Listen()) retry_.start(kRetryMs);
    return Done();
}

bool SingleInstance::Listen() {
    const QByteArray path = QFile::encodeName(socketPath_);
    sockaddr_un address;
    if (!FillAddress(path, address)) return false;
    // Whatever is at the name is left from a copy that ended without removing it: the lock
    // is ours and the folder is no one else's.
    (void)::unlink(path.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.constData(), 0600) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    listenNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(listenNotifier_, &QSocketNotifier::activated, this, [this] { Accept(); });
    return true;
}

void SingleInstance::StopListening() {
    if (listenNotifier_) {
        listenNotifier_->setEnabled(false);
        listenNotifier_->deleteLater();
        listenNotifier_ = nullptr;
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

void SingleInstance::Accept() {
    // A bounded number per wake-up, so a flood of connections cannot hold the window still;
    // the notifier fires again while more wait.
    for (int i = 0; i < 64 && listenFd_ >= 0; ++i) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) return;
            if (error == EINTR || error == ECONNABORTED) continue;
            AcceptFailed(error);
            return;
        }
        // Another user's connection is closed before anything of it is read; so is one more
        // than the few served at a time.
        if (PeerUid(fd) != static_cast<long long>(::geteuid()) || peers_.size() >= kMaxPeers) {
            ::close(fd);
            continue;
        }
        Peer peer;
        peer.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(peer.notifier, &QSocketNotifier::activated, this, [this, fd] { Read(fd); });
        peer.deadline = new QTimer(this);
        peer.deadline->setSingleShot(true);
        connect(peer.deadline, &QTimer::timeout, this, [this, fd] { Drop(fd); });
        peer.deadline->start(kLineWaitMs);
        peers_.emplace(fd, peer);
        Read(fd);  // a line that came with the connection
    }
}

void SingleInstance::AcceptFailed(int error) {
    // Out of descriptors or memory: the connection stays queued and is taken once there is
    // room again (idle connections are closed within seconds). Anything else: the socket is
    // made anew. Either way the server goes on listening.
    const bool lackOfRoom = error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
    if (lackOfRoom && listenNotifier_) listenNotifier_->setEnabled(false);
    else StopListening();
    retry_.start(kRetryMs);
}

void SingleInstance::Read(int fd) {
    const auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    QByteArray& line = it->second.line;
    char buffer[kMaxLine];
    const ssize_t n = ::recv(fd, buffer, static_cast<size_t>(kMaxLine - line.size()), 0);
    if (n < 0) {
        if (errno != EAGAIN && errno != EINTR) Drop(fd);
        return;
    }
    if (n == 0) {
        const bool silent = line.isEmpty();
        Drop(fd);
        if (silent) emit activated();
        return;
    }
    line.append(buffer, n);
    const qsizetype end = line.indexOf('\n');
    if (end < 0) {
        if (line.size() >= kMaxLine) Drop(fd);  // not ours
        return;
    }
    const bool rescan = line.left(end + 1) == kRescan;
    if (!rescan) {
        Drop(fd);
        return;
    }
    // Out of the table before the signal, whose receivers may run an event loop; the answer
    // goes after it, so "ok" means the tasks have been read again.
    const int kept = ::dup(fd);
    Drop(fd);
    emit rescanRequested();
    if (kept >= 0) {
        (void)::send(kept, kDone, sizeof kDone - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(kept);
    }
}

void SingleInstance::Drop(int fd) {
    const auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    it->second.notifier->setEnabled(false);
    it->second.notifier->deleteLater();
    it->second.deadline->stop();
    it->second.deadline->deleteLater();
    ::close(fd);
    peers_.erase(it);
}

SingleInstance::Delivery SingleInstance::SendRescan(const QString& program, const QString& dataDir, QString* cause) {
    const Result<QString> folder = PrivateRuntimeFolder();
    if (folder.isFailed()) {
        if (cause) *cause = folder.failure().detail;
        return Delivery::Unreachable;
    }
    const QString base = folder.value() + u'/' + NameFor(program, dataDir);
    const QByteArray lockPath = QFile::encodeName(base + QStringLiteral(".lock"));
    const QByteArray socketPath = QFile::encodeName(base + QStringLiteral(".sock"));
    if (!LockHeld(lockPath)) return Delivery::NoCopy;
    // The running copy may be between its lock and its listen, or serving as many
    // connections as it takes at a time (the extra ones are closed unanswered): tried again
    // until the deadline.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const int fd = ConnectTo(socketPath, deadline);
        if (fd >= 0) {
            // A connection closed before the line went out or before an answer came is one the
            // copy had no room for: tried again. One that says something else, or nothing by
            // the deadline, is a copy that does not answer.
            bool ended = true;
            QByteArray answer;
            if (SendAll(fd, kRescan, sizeof kRescan - 1, deadline)) answer = ReceiveLine(fd, deadline, ended);
            ::close(fd);
            if (answer == kDone) return Delivery::Delivered;
            if (!answer.isEmpty() || !ended) return Delivery::Failed;
        }
        if (!LockHeld(lockPath)) return Delivery::NoCopy;  // it ended meanwhile
        ::usleep(100'000);
    }
    return Delivery::Failed;
}

}  // namespace tolvane::platform
