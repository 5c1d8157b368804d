/*
 * Writes freedesktop desktop entries, both login autostart entries and application menu entries,
 * and locates the XDG folders they go in. DesktopEntryText builds the text from an AutostartEntry:
 * each Exec argument is first quoted with QuoteExecArgument, then every value is escaped with
 * EscapeDesktopValue. The writers check the text before creating any folder, then replace the file
 * through WriteFileAtomically. Removal and presence checks count a dangling symlink as an entry.
 */
#include "platform/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/AtomicFile.h"

namespace tolvane::platform {
namespace {

// Empty when no autostart folder can be found; callers take that as nothing present, or as a
// failed write.
QString EntryPath(const QString& fileName) {
    const QString folder = AutostartFolder();
    return folder.isEmpty() ? QString() : folder + u'/' + fileName;
}

bool Present(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();  // a dangling link still names the entry
}

// A path whose bytes were not valid text decodes with U+FFFD in their place; written out,
// it would name another file.
bool FitsUtf8(const QString& s) {
    // The round trip also catches lone surrogates, which do not survive toUtf8 unchanged.
    return !s.contains(QChar::ReplacementCharacter) && QString::fromUtf8(s.toUtf8()) == s;
}

}  // namespace

// An XDG base folder: the variable when it holds an absolute path, else `fallback` under
// the home folder. The base directory rules ignore a relative value; Qt would use it as is.
static QString BaseFolder(const char* variable, const QString& fallback) {
    const QString env = qEnvironmentVariable(variable);
    QString base;
    // Example: unset variable and HOME=/home/a gives /home/a/.local/share; HOME=/ gives
    // /.local/share rather than a path starting with two slashes.
    if (!env.isEmpty() && !QDir::isRelativePath(env)) {
        base = env;
    } else {
        const QString home = QDir::homePath();
        if (!home.isEmpty() && home != QDir::rootPath()) base = home + u'/' + fallback;
        else if (!home.isEmpty()) base = u'/' + fallback;
    }
    while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
    return base;
}

QString AutostartFolder() {
    const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
    QString base;
    // A relative XDG_CONFIG_HOME is ignored and ~/.config is used, so Qt never sees it; otherwise
    // Qt's GenericConfigLocation decides. Example: "/home/a/.config/" becomes
    // "/home/a/.config/autostart".
    if (!env.isEmpty() && QDir::isRelativePath(env)) {
        const QString home = QDir::homePath();
        if (!home.isEmpty()) base = home + QStringLiteral("/.config");
    } else {
        base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }
    if (base.isEmpty()) return {};
    while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
    return base + QStringLiteral("/autostart");
}

QString DataHomeFolder() { return BaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share")); }

QString ApplicationsFolder() {
    const QString data = DataHomeFolder();
    return data.isEmpty() ? QString() : data + QStringLiteral("/applications");
}

QString QuoteExecArgument(const QString& arg) {
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is always quoted, so it stays a separate, empty argument.
    bool quote = arg.isEmpty();
    for (QChar c : arg) quote = quote || kReserved.contains(c);
    QString out;
    if (quote) out += u'"';
    for (QChar c : arg) {
        // Example: 50% becomes 50%% unquoted; say "$x" becomes "say \"\$x\""; a b becomes "a b".
        if (c == u'%') {
            out += QStringLiteral("%%");  // a lone "%" would start a field code
        } else {
            if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) out += u'\\';
            out += c;
        }
    }
    if (quote) out += u'"';
    return out;
}

QString EscapeDesktopValue(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // Applied after Exec quoting, so backslashes double twice. Example: the argument a\b
        // becomes "a\\b" and then "a\\\\b" in the file.
        if (c == u'\\') out += QStringLiteral("\\\\");
        else if (c == u'\n') out += QStringLiteral("\\n");
        else if (c == u'\t') out += QStringLiteral("\\t");
        else if (c == u'\r') out += QStringLiteral("\\r");
        else if (c == u' ' && i == 0) out += QStringLiteral("\\s");  // readers drop leading blanks
        else out += c;
    }
    return out;
}

bool DesktopEntryText(const AutostartEntry& entry, QByteArray& out) {
    out.clear();
    QString exec = QuoteExecArgument(entry.program);
    for (const QString& a : entry.arguments) exec += u' ' + QuoteExecArgument(a);
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Comment=%2\n"
                                        "Exec=%3\n"
                                        "TryExec=%4\n"
                                        "Terminal=false\n")
                             .arg(EscapeDesktopValue(entry.name), EscapeDesktopValue(entry.comment),
                                  EscapeDesktopValue(exec), EscapeDesktopValue(entry.program)) +
                         (entry.icon.isEmpty() ? QString() : QStringLiteral("Icon=") + EscapeDesktopValue(entry.icon) + u'\n') +
                         (entry.categories.isEmpty() ? QString()
                                                     : QStringLiteral("Categories=") + entry.categories.join(u';') + QStringLiteral(";\n"));
    // Checks the whole text once, so a single undecodable name, path or argument refuses the entry
    // and out stays empty.
    if (!FitsUtf8(text)) return false;
    out = text.toUtf8();
    return true;
}

bool WriteAutostartEntry(const QString& fileName, const AutostartEntry& entry) {
    const QString path = EntryPath(fileName);
    QByteArray bytes;
    // The text is built before mkpath, so an entry that cannot be written leaves no new folder
    // behind.
    if (path.isEmpty() || !DesktopEntryText(entry, bytes)) return false;
    if (!QDir().mkpath(AutostartFolder())) return false;
    return WriteFileAtomically(path, bytes);
}

bool WriteMenuEntry(const QString& fileName, const AutostartEntry& entry) {
    const QString folder = ApplicationsFolder();
    QByteArray bytes;
    if (folder.isEmpty() || !DesktopEntryText(entry, bytes)) return false;
    if (!QDir().mkpath(folder)) return false;
    return WriteFileAtomically(folder + u'/' + fileName, bytes);
}

bool RemoveAutostartEntry(const QString& fileName) {
    const QString path = EntryPath(fileName);
    // A missing file or a dangling link counts as removed (true); only an entry that exists and
    // cannot be deleted gives false.
    if (path.isEmpty()) return true;  // no autostart folder: no entry can be there
    if (!Present(path)) return true;
    return QFile::remove(path);
}

QString LaunchPath(const QString& programFile, const QString& publicPath) {
    // canonicalFilePath is empty for a missing file. publicPath is used only when both paths
    // resolve to the same real file, e.g. a symlink in a bin folder pointing at programFile.
    const QString real = QFileInfo(programFile).canonicalFilePath();
    if (!real.isEmpty() && QFileInfo(publicPath).canonicalFilePath() == real) return publicPath;
    return programFile;
}

bool HasAutostartEntry(const QString& fileName) {
    const QString path = EntryPath(fileName);
    // Same test as removal: a dangling symlink still counts as an entry.
    return !path.isEmpty() && Present(path);
}

}  // namespace tolvane::platform
