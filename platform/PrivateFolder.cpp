#include "platform/PrivateFolder.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::platform {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

DbError ErrorOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return DbError::Missing;
        case EACCES:
        case EPERM:
        case EROFS: return DbError::NoAccess;
        case ENOSPC:
        case EDQUOT: return DbError::DiskFull;
        case EEXIST: return DbError::Exists;
        default: return DbError::Io;
    }
}

}  // namespace

Status CheckPrivateFolder(const QString& path, uid_t uid) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        const int error = path.isEmpty() ? ENOENT : errno;
        return Status::failed(ErrorOf(error), U("文件夹 ") + path + U(" 无法使用：") + ErrnoText(error));
    }
    if (S_ISLNK(st.st_mode))
        return Status::failed(DbError::NoAccess, U("文件夹 ") + path + U(" 是一个链接，不是文件夹"));
    if (!S_ISDIR(st.st_mode)) return Status::failed(DbError::NoAccess, path + U(" 不是文件夹"));
    if (st.st_uid != uid)
        return Status::failed(DbError::NoAccess,
                              U("文件夹 ") + path + U(" 属于另一个用户（uid %1）").arg(st.st_uid));
    if ((st.st_mode & 077) != 0)
        return Status::failed(DbError::NoAccess, U("文件夹 ") + path + U(" 其他用户也能进入（权限 %1）")
                                                                            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return Done();
}

Status MakePrivateFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0) {
        const int error = errno;
        if (error == EEXIST) return Status::absent();
        return Status::failed(ErrorOf(error), U("无法建立文件夹 ") + path + U("：") + ErrnoText(error));
    }
    // mkdir's mode passes through the umask, which may take the owner's own bits away.
    if (::chmod(name.constData(), 0700) != 0) {
        const int error = errno;
        return Status::failed(ErrorOf(error), U("无法设置文件夹 ") + path + U(" 的权限：") + ErrnoText(error));
    }
    return Done();
}

Result<QString> PrivateRuntimeFolder(const QString& xdgRuntimeDir, const QString& tempDir, uid_t uid) {
    // The session's runtime folder is made 0700 by the system; one that is not private
    // (a variable pointing at /tmp, say) is passed over rather than trusted.
    if (!xdgRuntimeDir.isEmpty() && xdgRuntimeDir.startsWith(u'/') && CheckPrivateFolder(xdgRuntimeDir, uid).isDone())
        return Result<QString>::done(xdgRuntimeDir);
    const QString own = (tempDir.isEmpty() ? QStringLiteral("/tmp") : tempDir) + QStringLiteral("/tolvane-%1").arg(uid);
    const Status made = MakePrivateFolder(own);
    if (made.isFailed()) return made.as<QString>();
    // Made just now or found: either way it must be ours and closed, since another user may
    // have made that name first (the temporary folder is everybody's).
    const Status checked = CheckPrivateFolder(own, uid);
    if (checked.isFailed()) return checked.as<QString>();
    return Result<QString>::done(own);
}

Result<QString> PrivateRuntimeFolder() {
    const char* tmp = std::getenv("TMPDIR");
    QString tempDir = tmp && *tmp == '/' ? QFile::decodeName(tmp) : QStringLiteral("/tmp");
    while (tempDir.size() > 1 && tempDir.endsWith(u'/')) tempDir.chop(1);
    return PrivateRuntimeFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), tempDir, ::geteuid());
}

Result<int> CreatePrivateFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        return Result<int>::failed(ErrorOf(error), U("无法建立文件 ") + path + U("：") + ErrnoText(error));
    }
    // The umask may have taken the owner's own bits away; nothing else is ever added.
    if (::fchmod(fd, 0600) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(name.constData());
        return Result<int>::failed(ErrorOf(error), U("无法设置文件 ") + path + U(" 的权限：") + ErrnoText(error));
    }
    return Result<int>::done(fd);
}

}  // namespace tolvane::platform
