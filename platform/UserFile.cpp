/*
 * Opens user-named paths only when they are regular files, reads them under a cap, then decodes
 * and splits their text. OpenRegularFile opens without blocking, checks the opened descriptor with
 * fstat and then clears the non-blocking flag. ReadRegularFile uses it and reads one byte past the
 * cap to learn whether the file held more. DecodeUserText picks UTF-8 or GBK by the leading mark,
 * and SplitTextLines then splits at any line end.
 */
#include "platform/UserFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/GbkText.h"

namespace tolvane::platform {

int OpenRegularFile(const QString& path, FileRefusal* why) {
    auto refuse = [why](FileRefusal r) {
        if (why) *why = r;
        return -1;
    };
    if (path.isEmpty()) return refuse(FileRefusal::Missing);
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so a FIFO without a writer cannot hold the open; O_NOCTTY, so a terminal
    // named by mistake is not taken over.
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // Only ENOENT and ENOTDIR count as missing; any other error, such as EACCES, is Unreadable.
    if (fd < 0) return refuse(errno == ENOENT || errno == ENOTDIR ? FileRefusal::Missing : FileRefusal::Unreadable);
    struct stat st {};
    // The descriptor is checked rather than the path again, so the file that passed the check is
    // the one read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(FileRefusal::NotRegular);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // When F_GETFL fails the descriptor stays non-blocking.
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (why) *why = FileRefusal::None;
    return fd;
}

bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes, bool* truncated, FileRefusal* why) {
    bytes.clear();
    if (truncated) *truncated = false;
    const int fd = OpenRegularFile(path, why);
    if (fd < 0) return false;
    QByteArray buffer;
    bool ok = true;
    char chunk[65536];
    // One byte beyond the cap tells whether the file held more.
    while (buffer.size() <= maxBytes) {
        // With maxBytes 100000 the first read asks for 65536 and the second for 100001 − 65536 =
        // 34465, so the loop ends holding at most one byte over the cap.
        const qint64 want = std::min<qint64>(static_cast<qint64>(sizeof chunk), maxBytes + 1 - buffer.size());
        const ssize_t n = ::read(fd, chunk, static_cast<size_t>(want));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        buffer.append(chunk, static_cast<qsizetype>(n));
    }
    ::close(fd);
    if (!ok) {
        if (why) *why = FileRefusal::Unreadable;
        return false;
    }
    if (buffer.size() > maxBytes) {
        buffer.truncate(static_cast<qsizetype>(maxBytes));
        if (truncated) *truncated = true;
    }
    bytes = std::move(buffer);
    return true;
}

bool HasUtf8Bom(const QByteArray& bytes) { return bytes.startsWith(kUtf8Bom); }

QString DecodeUserText(const QByteArray& bytes) {
    // The three mark bytes are skipped.
    if (HasUtf8Bom(bytes)) return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    // The GBK decoder keeps a leading U+FEFF as text; at the head of a file it is a mark.
    if (bytes.startsWith(kGb18030Bom)) return FromGbk(bytes.mid(4));
    return FromGbk(bytes);
}

QStringList SplitTextLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r') continue;
        lines << text.mid(start, i - start);
        // CR LF ends one line, so "a\r\nb" gives "a", "b", while "a\r\rb" gives "a", "", "b".
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n') ++i;
        start = i + 1;
    }
    // A last piece with no line end is kept, but "a\n" gives only "a".
    if (start < size) lines << text.mid(start);
    return lines;
}

}  // namespace tolvane::platform
