// The application menu's launcher: whatever the run folder is called, the file validates and
// its Exec starts TolvaneTVX of that folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/AutostartEntry.h"

namespace tolvane::platform {
namespace {

// The arguments of an Exec value as a launcher following the Desktop Entry rules reads them:
// the string escapes first, then the quoting, then "%%".
QStringList ExecArguments(const QString& value) {
    // First pass, the escapes of a string value: \s, \n, \t and \r become their characters, any
    // other escaped character stands for itself, and a backslash at the very end is kept. For
    // example, "tab\there" written as "tab\\there" comes back as "tab\there".
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar c = value[++i];
        text += c == u's' ? QChar(u' ') : c == u'n' ? QChar(u'\n') : c == u't' ? QChar(u'\t') : c == u'r' ? QChar(u'\r') : c;
    }
    QStringList args;
    QString current;
    bool inArg = false, quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < text.size() && QStringLiteral("\"`$\\").contains(text[i + 1])) current += text[++i];
            else if (c == u'"') quoted = false;
            else current += c;
        } else if (c == u' ') {
            if (inArg) args << current;
            current.clear();
            inArg = false;
        } else if (c == u'"') {
            // An opening quote starts an argument even when nothing follows, so "" still yields
            // one empty argument.
            quoted = inArg = true;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) args << current;
    // Only "%%" is undone, and any other field code stays as it is. So a folder named "percent %f
    // %%" must have been written with every % doubled to come back as one argument.
    for (QString& a : args) a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

// Returns the rest of the first line that begins with "key=", or an empty string when no line
// does. A key such as TryExec does not match "Exec" because the match is on the line's start.
QString KeyValue(const QByteArray& file, const char* key) {
    for (const QByteArray& line : file.split('\n'))
        if (line.startsWith(QByteArray(key) + '=')) return QString::fromUtf8(line.mid(qstrlen(key) + 1));
    return {};
}

TEST(MenuEntry, AwkwardRunFoldersValidateAndStartTheRightFile) {
    // Empty when the validator is not installed. The content checks below still run, and the test
    // is marked skipped only at the end.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QTemporaryDir data, base;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // Points the data folder at a temporary one, so that ApplicationsFolder and every written
    // entry stay inside it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    EXPECT_EQ(ApplicationsFolder(), data.path() + QStringLiteral("/applications"));
    // Each name tries one rule of the format: repeated and leading spaces, both quote kinds,
    // backslash, the shell's $ and backtick, field codes, the key-file's ; = #, non-ASCII text and
    // a tab.
    const QString names[] = {
        QStringLiteral("plain"),
        QStringLiteral("with spaces  twice"),
        QStringLiteral(" leading space"),
        QStringLiteral("double\"quote"),
        QStringLiteral("single'quote"),
        QStringLiteral("back\\slash"),
        QStringLiteral("dollar$HOME and `tick`"),
        QStringLiteral("percent %f %%"),
        QStringLiteral("semi;colon=equals#hash"),
        QStringLiteral("闹钟 程序"),
        QStringLiteral("tab\there"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString run = base.path() + u'/' + name;
        ASSERT_TRUE(QDir().mkpath(run));
        const QString program = run + QStringLiteral("/TolvaneTVX");
        const AutostartEntry entry{QStringLiteral("Tolvane"), QStringLiteral("闹钟"), program, {},
                                   QStringLiteral("tolvane-tvx"), {QStringLiteral("Utility"), QStringLiteral("Clock")}};
        // Every pass writes the same file name, so each pass replaces the entry of the one before.
        ASSERT_TRUE(WriteMenuEntry(QStringLiteral("tolvane-tvx.desktop"), entry));
        const QString path = ApplicationsFolder() + QStringLiteral("/tolvane-tvx.desktop");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // However the folder is named, the whole Exec value must read back as exactly one
        // argument, the program's path.
        EXPECT_EQ(ExecArguments(KeyValue(bytes, "Exec")), QStringList{program});
        EXPECT_EQ(KeyValue(bytes, "Icon"), QStringLiteral("tolvane-tvx"));
        EXPECT_EQ(KeyValue(bytes, "Categories"), QStringLiteral("Utility;Clock;"));
        if (validator.isEmpty()) continue;
        QProcess validate;
        validate.start(validator, {path});
        ASSERT_TRUE(validate.waitForFinished(10000));
        // On failure it prints the validator's output together with the file as written.
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString()
                                          << validate.readAllStandardError().toStdString() << bytes.toStdString();
    }
    // The environment is restored before GTEST_SKIP, because the skip returns from the test. An
    // empty old value is treated as unset.
    if (oldData.isEmpty()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", oldData);
    if (validator.isEmpty()) GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
}

// The autostart entry of an installed program names it by the link on the PATH, which a
// package keeps across upgrades; a link elsewhere, or none, leaves the program's own path.
TEST(MenuEntry, LaunchPathPrefersALinkThatLeadsToTheProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.path() + QStringLiteral("/lib/TolvaneTVX");
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/lib")) && QDir().mkpath(dir.path() + QStringLiteral("/bin")));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString link = dir.path() + QStringLiteral("/bin/TolvaneTVX");
    // A relative link from bin back to lib, so it resolves to the program only when followed from
    // its own folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("../lib/TolvaneTVX"), link));
    EXPECT_EQ(LaunchPath(program, link), link);
    const QString other = dir.path() + QStringLiteral("/bin/other");
    // A link that leads somewhere else, so it is not taken.
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/true"), other));
    EXPECT_EQ(LaunchPath(program, other), program);
    EXPECT_EQ(LaunchPath(program, dir.path() + QStringLiteral("/bin/missing")), program);
}

}  // namespace
}  // namespace tolvane::platform
