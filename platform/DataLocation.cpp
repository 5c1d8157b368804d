#include "platform/DataLocation.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::platform {
namespace {

QString Clean(const QString& dir) {
    QString out = QDir::cleanPath(dir);
    while (out.size() > 1 && out.endsWith(u'/')) out.chop(1);
    return out;
}

}  // namespace

QString ExecutableFolder() {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return exe.isEmpty() ? QString() : QFileInfo(exe).absolutePath();
}

bool ProbeWritable(const QString& dir) {
    const QByteArray path = QFile::encodeName(dir);
    if (::access(path.constData(), W_OK) != 0) return false;
    // A read-only mount answers access() with EROFS, but some file systems (NFS with root
    // squashing, FUSE) answer yes and refuse the write: only a real file tells.
    QByteArray probe = path + "/.tolvane-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

bool IsSystemFolder(const QString& dir) {
    // Through links, so /usr/bin/TolvaneTVX -> /usr/lib/tolvane/TolvaneTVX counts.
    QString real = QFileInfo(dir).canonicalFilePath();
    if (real.isEmpty()) real = Clean(dir);
    // Source trees kept under /usr/src are built and run in place like any other.
    for (const QString& source : {QStringLiteral("/usr/src"), QStringLiteral("/usr/local/src")})
        if (real == source || real.startsWith(source + u'/')) return false;
    return real == QStringLiteral("/usr") || real.startsWith(QStringLiteral("/usr/"));
}

DataLocation ChooseDataLocation(const QString& programDir, const QString& dataHome,
                                const std::function<bool(const QString&)>& writable) {
    DataLocation out;
    out.programDir = Clean(programDir);
    out.dataDir = out.programDir;
    if (dataHome.isEmpty()) return out;
    if (!IsSystemFolder(out.programDir) && writable(out.programDir)) return out;
    out.dataDir = Clean(dataHome) + QStringLiteral("/tolvane");
    return out;
}

bool MakeDataFolder(const DataLocation& location, QString* cause) {
    if (location.portable()) return true;
    // The parents (~/.local/share) as the desktop makes them; the data folder itself closed to
    // everyone else from the first moment (mkdir under any umask, then the mode set outright).
    // One that is already there keeps the mode its owner gave it.
    errno = 0;
    if (!QDir().mkpath(QFileInfo(location.dataDir).absolutePath())) {
        if (cause) *cause = QString::fromLocal8Bit(std::strerror(errno ? errno : EACCES));
        return false;
    }
    const Status made = MakePrivateFolder(location.dataDir);
    if (made.isFailed()) {
        if (cause) *cause = made.failure().detail;
        return false;
    }
    if (QFileInfo(location.dataDir).isDir()) return true;
    if (cause) *cause = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    return false;
}

}  // namespace tolvane::platform
