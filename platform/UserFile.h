#pragma once
// Reading files whose name or content comes from the user (sound files, music.db,
// config.ini) so that no name and no content can hang, flood or confuse the program.
//
// - Only regular files are opened: a FIFO, a device (/dev/zero), a socket or a folder is
//   refused at once, before anything could block or read without end. Opening never waits
//   for a writer (the file is opened non-blocking, then looked at).
// - Reads are capped: a file larger than the cap is read only up to it.
// - Text files may carry a UTF-8 byte-order mark (the text is then UTF-8, as the editor that
//   wrote the mark meant) and may end their lines in CR LF, LF or a lone CR.
//
// All functions are thread-safe and report failure by their result.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tolvane::platform {

// Why a file could not be read.
enum class FileRefusal { None, Missing, NotRegular, Unreadable };

// Opens `path` for reading when it names a regular file (following symbolic links) and
// returns its descriptor (close-on-exec, blocking again); the caller closes it. -1 when it
// cannot be opened or is not a regular file; `why` (if given) then says which.
int OpenRegularFile(const QString& path, FileRefusal* why = nullptr);

// Reads at most `maxBytes` of the regular file at `path` into `bytes`. `truncated` (if given)
// tells whether the file held more. False (and `bytes` empty) when OpenRegularFile refuses
// it or a read fails; `why` says which.
[[nodiscard]] bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes,
                                   bool* truncated = nullptr, FileRefusal* why = nullptr);

// The UTF-8 byte-order mark.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// The GB18030 byte-order mark (U+FEFF in GB18030), which a few editors put before GBK text.
inline constexpr char kGb18030Bom[] = "\x84\x31\x95\x33";

// Whether `bytes` begin with the UTF-8 byte-order mark.
bool HasUtf8Bom(const QByteArray& bytes);

// The text of a file of the program: after a UTF-8 byte-order mark the rest as UTF-8,
// otherwise as GBK (GB18030), after a GB18030 byte-order mark if there is one. The mark is
// not part of the text. Bad bytes read as U+FFFD.
QString DecodeUserText(const QByteArray& bytes);

// Splits `text` into lines at every CR LF, LF or lone CR. An empty piece between two line
// ends is a line; an empty piece after the last line end is not.
QStringList SplitTextLines(const QString& text);

}  // namespace tolvane::platform
