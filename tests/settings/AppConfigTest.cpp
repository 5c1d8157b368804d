/*
 * Tests AppConfig's two stores: keys in a config.ini inside the given folder, and an autostart
 * desktop entry under the XDG config folder. The INI tests check defaults, parsing of stored text,
 * the key order a write produces, that bytes a setter does not own are kept, and that a failed
 * write returns false and leaves the file as it was. The autostart tests point XDG_CONFIG_HOME and
 * HOME at a temporary folder, then read the written entry back with local helpers. UnescapeValue
 * and SplitExec apply the Desktop Entry escaping and quoting rules, so the Exec line must split
 * back to exactly the program path and its argument.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <functional>

#include "TestFiles.h"
#include "settings/AppConfig.h"

namespace tolvane {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Each test gets its own empty temporary folder as the run folder; config.ini inside it does not
// exist until a setter writes it.
class AppConfigTest : public ::testing::Test {
protected:
    // Declared first on purpose: members initialise in declaration order, and run_ reads
    // dir_.path().
    QTemporaryDir dir_;
    QString run_ = dir_.path();
    QString ini_ = run_ + "/config.ini";
};

TEST_F(AppConfigTest, DefaultsWithoutAFileAndNoFileCreated) {
    const AppConfig config(run_);
    EXPECT_EQ(config.path(), ini_);
    EXPECT_FALSE(config.GetWindowShake());
    EXPECT_EQ(config.GetCloseAction(), 0);
    EXPECT_FALSE(config.GetChimeEnabled());
    EXPECT_TRUE(config.GetChimeSpeakTime());
    EXPECT_FALSE(config.GetChimeShowWindow());
    EXPECT_TRUE(config.GetGlobalSoundsEnabled());
    EXPECT_FALSE(config.GetTtsEnabled());
    EXPECT_FALSE(config.GetTtsSpeakTime());
    EXPECT_FALSE(config.GetTtsSpeakPrompt());
    EXPECT_EQ(config.GetTtsTiming(), 0);
    // Getters fall back to their defaults on a missing file and never create it.
    EXPECT_FALSE(QFile::exists(ini_));
}

TEST_F(AppConfigTest, ReadsStoredTextByTheFlagAndIntegerRules) {
    // The config is built before any file exists and the file is rewritten on each pass, so every
    // getter must read what is on disk at the time of the call.
    const AppConfig config(run_);
    struct Flag { QByteArray value; bool expected; };
    // A flag is false only when its trimmed text is exactly "0": " 0 " reads false, but "00",
    // "yes" and even an empty value read true.
    const Flag flags[] = {{"0", false}, {"", true}, {"yes", true}, {"1", true}, {"00", true}, {" 0 ", false}};
    for (const Flag& f : flags) {
        // readtt defaults on and wndshk off, so a stored value must win over both defaults.
        ASSERT_TRUE(WriteBytes(ini_, "[config]\r\nwndshk=" + f.value + "\r\n[ocring]\r\nreadtt=" + f.value + "\r\n"));
        EXPECT_EQ(config.GetWindowShake(), f.expected) << f.value.constData();
        EXPECT_EQ(config.GetChimeSpeakTime(), f.expected) << f.value.constData();
    }
    struct Int { QByteArray value; qint32 expected; };
    // Integers take their leading number, like atoi: "2x" gives 2, "-1" gives -1, and text with no
    // leading digits ("abc", "") gives 0.
    const Int ints[] = {{"abc", 0}, {"2x", 2}, {"-1", -1}, {"", 0}, {"1", 1}};
    for (const Int& i : ints) {
        ASSERT_TRUE(WriteBytes(ini_, "[config]\r\nemsg=" + i.value + "\r\n[tts]\r\nrdo=" + i.value + "\r\n"));
        EXPECT_EQ(config.GetCloseAction(), i.expected) << i.value.constData();
        EXPECT_EQ(config.GetTtsTiming(), i.expected) << i.value.constData();
    }
}

// The snooze minutes start at 5, keep the last value written, and a stored value the ring
// window would refuse (out of 1 … 99, not a number) reads as 5.
TEST_F(AppConfigTest, SnoozeMinutesDefaultKeepTheLastValueAndRefuseOutOfRange) {
    AppConfig config(run_);
    EXPECT_EQ(config.GetSnoozeMinutes(), 5);
    EXPECT_FALSE(QFile::exists(ini_));
    // With no file yet, the setter creates one holding only its own section and key.
    ASSERT_TRUE(config.SetSnoozeMinutes(12));
    EXPECT_EQ(config.GetSnoozeMinutes(), 12);
    EXPECT_EQ(ReadBytes(ini_), QByteArray("[config]\r\nsnooze=12\r\n"));
    struct Int { QByteArray value; qint32 expected; };
    // The leading number is taken first and then range-checked: "7x" gives 7, which is in range,
    // while "0", "100" and "-3" fall back to 5.
    const Int stored[] = {{"1", 1}, {"99", 99}, {"0", 5}, {"100", 5}, {"-3", 5}, {"abc", 5}, {"", 5}, {"7x", 7}};
    for (const Int& i : stored) {
        ASSERT_TRUE(WriteBytes(ini_, "[config]\r\nsnooze=" + i.value + "\r\n"));
        EXPECT_EQ(config.GetSnoozeMinutes(), i.expected) << i.value.constData();
    }
}

// The settings window's save: every setter in order, into a fresh file.
TEST_F(AppConfigTest, SavingAllSettingsWritesTheExpectedFile) {
    AppConfig config(run_);
    EXPECT_TRUE(config.SetWindowShake(true));
    EXPECT_TRUE(config.SetCloseAction(-1));
    EXPECT_TRUE(config.SetChimeEnabled(false));
    EXPECT_TRUE(config.SetChimeSpeakTime(false));
    EXPECT_TRUE(config.SetChimeShowWindow(true));
    EXPECT_TRUE(config.SetGlobalSoundsEnabled(false));
    EXPECT_TRUE(config.SetTtsEnabled(true));
    EXPECT_TRUE(config.SetTtsSpeakTime(true));
    EXPECT_TRUE(config.SetTtsSpeakPrompt(false));
    EXPECT_TRUE(config.SetTtsTiming(2));
    // Each new key is appended to its section and each new section to the end of the file, with
    // CRLF line ends. This also shows the section and key of every setter: global sounds are
    // oasmusic in [config], the chime setters go to [ocring], and the speech setters go to [tts].
    EXPECT_EQ(ReadBytes(ini_),
              "[config]\r\nwndshk=1\r\nemsg=-1\r\noasmusic=0\r\n"
              "[ocring]\r\nenable=0\r\nreadtt=0\r\nsownd=1\r\n"
              "[tts]\r\nenable=1\r\nreadtt=1\r\nreadlt=0\r\nrdo=2\r\n");
    EXPECT_TRUE(config.GetWindowShake());
    EXPECT_EQ(config.GetCloseAction(), -1);
    EXPECT_FALSE(config.GetChimeEnabled());
    EXPECT_FALSE(config.GetChimeSpeakTime());
    EXPECT_TRUE(config.GetChimeShowWindow());
    EXPECT_FALSE(config.GetGlobalSoundsEnabled());
    EXPECT_TRUE(config.GetTtsEnabled());
    EXPECT_TRUE(config.GetTtsSpeakTime());
    EXPECT_FALSE(config.GetTtsSpeakPrompt());
    EXPECT_EQ(config.GetTtsTiming(), 2);
}

TEST_F(AppConfigTest, WritesKeepTheToolboxSectionAndForeignLines) {
    // "中文" in GBK as the toolbox's Name.
    const QByteArray before = "[Toolbox]\r\nName=" + QByteArray::fromHex("d6d0cec4") + "\r\nTime=08:00:00\r\n"
                              "; hand-written\r\n[config]\r\nwndshk = 0\r\nmine=keep\r\n";
    // A bare byte comparison follows, so the GBK bytes must come back unconverted and the comment
    // line and unknown key must stay where they are.
    ASSERT_TRUE(WriteBytes(ini_, before));
    AppConfig config(run_);
    ASSERT_TRUE(config.SetWindowShake(true));
    ASSERT_TRUE(config.SetTtsTiming(1));
    QByteArray expected = before;
    // An existing key keeps its spacing around '=' and only its value changes; a missing section
    // ([tts] here) is appended after everything else.
    expected.replace("wndshk = 0", "wndshk = 1");
    expected += "[tts]\r\nrdo=1\r\n";
    EXPECT_EQ(ReadBytes(ini_), expected);
}

TEST_F(AppConfigTest, FailedWritesReturnFalseAndKeepTheOldFile) {
    const QByteArray before = "[config]\r\nwndshk=0\r\nemsg=1\r\n";
    ASSERT_TRUE(WriteBytes(ini_, before));
    AppConfig config(run_);
    // Setters from the [config], [ocring] and [tts] sections, covering both flag and integer
    // writes.
    const std::function<bool()> setters[] = {
        [&] { return config.SetWindowShake(true); },  [&] { return config.SetCloseAction(2); },
        [&] { return config.SetChimeEnabled(true); }, [&] { return config.SetTtsTiming(2); },
    };
    {
        // Writes are capped at 4 bytes, fewer than any of the files these setters would write.
        test::FileSizeLimit full(4);  // a full disk, which stops root as well
        for (const auto& set : setters) EXPECT_FALSE(set());
    }
    // Even a write that fails part way must not truncate or damage the old file.
    EXPECT_EQ(ReadBytes(ini_), before);
    {
        test::ReadOnlyDir readOnly(run_);
        // The read-only case runs only when effective() reports that the folder really blocks
        // writes for this user.
        if (readOnly.effective()) {
            for (const auto& set : setters) EXPECT_FALSE(set());
        }
    }
    EXPECT_EQ(ReadBytes(ini_), before);
    // The getters still read the old on-disk values.
    EXPECT_FALSE(config.GetWindowShake());
    EXPECT_EQ(config.GetCloseAction(), 1);
}

// --- autostart ---

// The string escapes of a Desktop Entry value.
QString UnescapeValue(const QString& v) {
    // Maps \s, \n, \t and \r to their characters and keeps any other escaped character as itself,
    // so "\\" gives "\" and "\;" gives ";". A backslash at the very end is kept as it is.
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != u'\\' || i + 1 == v.size()) { out += v[i]; continue; }
        const QChar n = v[++i];
        out += n == u's' ? QChar(u' ') : n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t')
             : n == u'r' ? QChar(u'\r') : n;
    }
    return out;
}

// Splits an unescaped Exec value into arguments by the Desktop Entry quoting rules and
// undoes "%%"; fails on anything the rules leave undefined (a reserved character outside
// quotes, an unescaped one inside) and on any field code.
bool SplitExec(const QString& exec, QStringList& args) {
    // Characters that must not appear unquoted in an Exec argument. The double quote is handled
    // before this check, because it opens quoting.
    static const QString kReserved = QStringLiteral("\t\n'\\><~|&;$*?#()`");
    args.clear();
    QString cur;
    // have marks an argument in progress, so runs of spaces yield nothing while "" yields an empty
    // argument.
    bool have = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            // Inside quotes '"', '`', '$' and '\' must be escaped, and only they may be.
            if (c == u'\\') {
                if (i + 1 == exec.size() || !QStringLiteral("\"`$\\").contains(exec[i + 1])) return false;
                cur += exec[++i];
            } else if (c == u'"') {
                quoted = false;
            } else if (c == u'`' || c == u'$') {
                return false;
            } else {
                cur += c;
            }
        } else if (c == u' ') {
            if (have) args << cur;
            cur.clear();
            have = false;
        } else if (c == u'"') {
            // A quote may open in the middle of an argument; the quoted text joins the same
            // argument.
            quoted = have = true;
        } else if (kReserved.contains(c)) {
            return false;
        } else {
            cur += c;
            have = true;
        }
    }
    // An unterminated quote fails the whole split.
    if (quoted) return false;
    if (have) args << cur;
    // The %% check runs after unquoting, so it applies to quoted text too. "100%%" gives "100%",
    // while "%u" or a trailing "%" fails as a field code.
    for (QString& a : args) {
        QString plain;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i] != u'%') { plain += a[i]; continue; }
            if (i + 1 < a.size() && a[i + 1] == u'%') { plain += u'%'; ++i; continue; }
            return false;
        }
        a = plain;
    }
    return true;
}

QMap<QString, QString> ReadEntry(const QString& path) {
    QMap<QString, QString> keys;
    // Reads the file as UTF-8 and splits it on '\n' alone.
    const QString text = QString::fromUtf8(ReadBytes(path));
    const QStringList lines = text.split(u'\n');
    // The first line must be exactly the group header.
    EXPECT_EQ(lines.value(0), "[Desktop Entry]");
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        // Splits at the first '='. Lines without one, or starting with it, are skipped, and a
        // repeated key keeps its last value.
        if (eq > 0) keys.insert(line.left(eq), UnescapeValue(line.mid(eq + 1)));
    }
    return keys;
}

class AutostartTest : public ::testing::Test {
protected:
    // Both variables are saved and pointed into home_: XDG_CONFIG_HOME for the normal folder, HOME
    // for the ~/.config fallback.
    void SetUp() override {
        oldXdg_ = qgetenv("XDG_CONFIG_HOME");
        hadXdg_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        oldHome_ = qgetenv("HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.path() + "/xdg"));
        qputenv("HOME", QFile::encodeName(home_.path()));
    }
    void TearDown() override {
        // XDG_CONFIG_HOME is unset again when it was unset before, rather than set to an empty
        // value.
        if (hadXdg_) qputenv("XDG_CONFIG_HOME", oldXdg_);
        else qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", oldHome_);
    }
    QTemporaryDir home_;
    // home_ is declared above this line so its path exists when this member is initialised. The
    // entry's file name does not depend on the run folder.
    QString entry_ = home_.path() + "/xdg/autostart/Tolvane.TVX.desktop";
    QByteArray oldXdg_, oldHome_;
    bool hadXdg_ = false;
};

TEST_F(AutostartTest, EntryStartsTheProgramOfAnAwkwardRunDirectory) {
    // The run folders hold spaces, both quote kinds, a backslash, percent signs and field-code
    // look-alikes, shell metacharacters, a tab and non-ASCII text; each must survive both escaping
    // layers.
    const QString runDirs[] = {
        QStringLiteral("/opt/tolvane"),
        QStringLiteral("/home/u/my apps/\"quoted\" it's/back\\slash/100% %u $HOME `x` ;&|<>*?#()~/中文 闹钟😀"),
        QStringLiteral("/tmp/tab\there"),
    };
    for (const QString& run : runDirs) {
        // Every pass rewrites the same entry file, so each pass reads the entry written for its
        // own run folder.
        AppConfig config(run);
        ASSERT_TRUE(config.SetAutostart(true)) << run.toStdString();
        ASSERT_TRUE(config.IsAutostart());
        const auto keys = ReadEntry(entry_);
        EXPECT_EQ(keys.value("Type"), "Application");
        EXPECT_EQ(keys.value("Comment"), QStringLiteral("Tolvane.TVX自动启动项"));
        EXPECT_FALSE(keys.value("Name").isEmpty());
        QStringList args;
        ASSERT_TRUE(SplitExec(keys.value("Exec"), args)) << keys.value("Exec").toStdString();
        // Exactly two arguments: any quoting or escaping left over would show up as a different
        // path.
        EXPECT_EQ(args, (QStringList{run + "/TolvaneTVX", "-autorun"})) << keys.value("Exec").toStdString();
        // After an uninstall or a move the desktop skips the entry instead of failing.
        EXPECT_EQ(keys.value("TryExec"), run + "/TolvaneTVX");
    }
}

// An installed program: settings in the user's data folder, the entry starts the program
// by the path it was given (its link on the PATH).
TEST_F(AutostartTest, InstalledProgramKeepsSettingsApartAndStartsByItsGivenPath) {
    const QString data = home_.path() + QStringLiteral("/share/tolvane");
    ASSERT_TRUE(QDir().mkpath(data));
    // The second argument is the program path that goes into Exec in place of run folder plus
    // "/TolvaneTVX".
    AppConfig config(data, QStringLiteral("/usr/bin/TolvaneTVX"));
    EXPECT_EQ(config.path(), data + QStringLiteral("/config.ini"));
    ASSERT_TRUE(config.SetWindowShake(true));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/config.ini")));
    ASSERT_TRUE(config.SetAutostart(true));
    QStringList args;
    ASSERT_TRUE(SplitExec(ReadEntry(entry_).value("Exec"), args));
    EXPECT_EQ(args, (QStringList{QStringLiteral("/usr/bin/TolvaneTVX"), QStringLiteral("-autorun")}));
}

TEST_F(AutostartTest, MakeReplaceAndRemove) {
    AppConfig config(QStringLiteral("/opt/tolvane"));
    EXPECT_FALSE(config.IsAutostart());
    // Turning autostart off when there is no entry succeeds without creating any folder.
    EXPECT_TRUE(config.SetAutostart(false));  // nothing there: true, nothing made
    EXPECT_FALSE(QDir(home_.path() + "/xdg").exists());

    ASSERT_TRUE(config.SetAutostart(true));  // creates the folder
    ASSERT_TRUE(WriteBytes(entry_, "stale"));
    ASSERT_TRUE(config.SetAutostart(true));
    // The listing includes hidden files, so no temporary file may remain beside the entry after it
    // is replaced.
    EXPECT_EQ(QDir(home_.path() + "/xdg/autostart").entryList(QDir::Files | QDir::Hidden),
              QStringList{"Tolvane.TVX.desktop"});
    EXPECT_NE(ReadBytes(entry_), "stale");

    ASSERT_TRUE(WriteBytes(entry_, "not an entry at all"));
    // IsAutostart checks only that the file exists, not what it contains.
    EXPECT_TRUE(config.IsAutostart());  // presence alone counts
    EXPECT_TRUE(config.SetAutostart(false));
    EXPECT_FALSE(QFile::exists(entry_));
    EXPECT_FALSE(config.IsAutostart());
    // A second removal finds nothing and still returns true.
    EXPECT_TRUE(config.SetAutostart(false));
}

TEST_F(AutostartTest, FolderComesFromTheBaseDirectoryRules) {
    AppConfig config(QStringLiteral("/opt/tolvane"));
    // Unset or relative XDG_CONFIG_HOME: ~/.config.
    for (const char* value : {static_cast<const char*>(nullptr), "relative/dir"}) {
        if (value) qputenv("XDG_CONFIG_HOME", value);
        else qunsetenv("XDG_CONFIG_HOME");
        ASSERT_TRUE(config.SetAutostart(true)) << (value ? value : "unset");
        EXPECT_TRUE(QFile::exists(home_.path() + "/.config/autostart/Tolvane.TVX.desktop"));
        EXPECT_TRUE(config.SetAutostart(false));
        EXPECT_FALSE(QFile::exists(home_.path() + "/.config/autostart/Tolvane.TVX.desktop"));
    }
    // A relative value is ignored entirely, not resolved against the working folder.
    EXPECT_FALSE(QDir("relative").exists());
}

// A run folder whose bytes are not valid text reaches the program as U+FFFD; an entry made of
// it would start another program, so none is written.
TEST_F(AutostartTest, RunFolderThatIsNotTextIsRefused) {
    AppConfig config(QFile::decodeName(QByteArray("/opt/bad\xff\xfename")));
    EXPECT_FALSE(config.SetAutostart(true));
    EXPECT_FALSE(config.IsAutostart());
}

TEST_F(AutostartTest, UnwritableFolderReportsFalse) {
    // The autostart folder's place is taken by a file, which stops root as well.
    ASSERT_TRUE(QDir().mkpath(home_.path() + "/xdg"));
    // A plain file sits where the autostart folder would be created.
    ASSERT_TRUE(WriteBytes(home_.path() + "/xdg/autostart", "file"));
    AppConfig config(QStringLiteral("/opt/tolvane"));
    EXPECT_FALSE(config.SetAutostart(true));
    // The failed write leaves no entry behind.
    EXPECT_FALSE(config.IsAutostart());
}

}  // namespace
}  // namespace tolvane
