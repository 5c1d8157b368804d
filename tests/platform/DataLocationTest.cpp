// Where the data lives: beside the programs in a folder the user can write, else in the
// user's data folder; never both.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <set>

#include "platform/AutostartEntry.h"
#include "platform/DataLocation.h"

namespace tolvane::platform {
namespace {

// Sets or unsets a variable for the life of the object.
class ScopedEnv {
public:
    // Records whether the variable was set, and its old value, before changing it. This keeps
    // unset apart from set-but-empty when the value is restored.
    ScopedEnv(const char* name, const char* value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        if (value) qputenv(name, value);
        else qunsetenv(name);
    }
    // Puts back the exact state from before, whether the variable was set or unset.
    ~ScopedEnv() {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Each case fixes the program folder, XDG_DATA_HOME and the probe's answer. Going by the
// expectations, the data home is XDG_DATA_HOME only when it is absolute, else HOME/.local/share. A
// folder under /usr counts as installed even when it is writable, but /usrlocal and /usr/src
// builds do not.
TEST(DataLocation, ChoosesOneFolderFromWritabilityAndTheDataHome) {
    struct Case {
        const char* what;
        const char* programDir;
        const char* xdgDataHome;  // null: unset
        bool programWritable;
        const char* expected;
    };
    const Case cases[] = {
        {"portable, writable", "/home/u/tolvane", nullptr, true, "/home/u/tolvane"},
        {"portable, trailing slash", "/home/u/tolvane/", "/x/data", true, "/home/u/tolvane"},
        {"read-only folder, XDG unset", "/media/cd/tolvane", nullptr, false, "/home/u/.local/share/tolvane"},
        {"read-only folder, XDG set", "/media/cd/tolvane", "/x/data", false, "/x/data/tolvane"},
        {"read-only folder, XDG relative is ignored", "/media/cd/tolvane", "rel/data", false,
         "/home/u/.local/share/tolvane"},
        {"installed, root can write it", "/usr/lib/tolvane", nullptr, true, "/home/u/.local/share/tolvane"},
        {"installed, XDG set", "/usr/lib/tolvane", "/x/data/", true, "/x/data/tolvane"},
        {"installed under /usr/local", "/usr/local/lib/tolvane", nullptr, false, "/home/u/.local/share/tolvane"},
        {"/usrlocal is not the system tree", "/usrlocal/tolvane", nullptr, true, "/usrlocal/tolvane"},
        {"a build under /usr/src", "/usr/src/tolvane/build/run", nullptr, true, "/usr/src/tolvane/build/run"},
        {"a read-only build under /usr/src", "/usr/src/tolvane/build/run", nullptr, false, "/home/u/.local/share/tolvane"},
    };
    // Pins HOME so the fallback data home is always /home/u/.local/share.
    const ScopedEnv home("HOME", "/home/u");
    for (const Case& c : cases) {
        // Scoped per iteration, so each case starts from the unset or set value it names.
        const ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        std::set<QString> asked;
        // Stands in for the real probe and records every folder it is asked about.
        const auto writable = [&](const QString& dir) {
            asked.insert(dir);
            return c.programWritable;
        };
        const DataLocation got = ChooseDataLocation(QString::fromUtf8(c.programDir), DataHomeFolder(), writable);
        EXPECT_EQ(got.dataDir, QString::fromUtf8(c.expected)) << c.what;
        // cleanPath drops the trailing slash, so "/home/u/tolvane/" comes back as
        // "/home/u/tolvane".
        EXPECT_EQ(got.programDir, QDir::cleanPath(QString::fromUtf8(c.programDir))) << c.what;
        // Portable must mean exactly that the data shares the program folder.
        EXPECT_EQ(got.portable(), got.dataDir == got.programDir) << c.what;
        // Any probe of a folder other than the program folder fails the case.
        for (const QString& dir : asked) EXPECT_EQ(dir, got.programDir) << c.what << ": only the program folder is probed";
    }
}

// With no data home known and an unwritable folder, the data stays in the program folder.
TEST(DataLocation, NoKnownDataHomeKeepsTheDataBesideTheProgram) {
    const DataLocation got = ChooseDataLocation(QStringLiteral("/usr/lib/tolvane"), QString(), [](const QString&) { return false; });
    EXPECT_EQ(got.dataDir, QStringLiteral("/usr/lib/tolvane"));
}

// Runs the real probe, system-tree check and folder creation against the disk.
TEST(DataLocation, ProbeAndSystemTreeOnRealFolders) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    EXPECT_TRUE(ProbeWritable(tmp.path()));
    // The probe must remove whatever it writes to test writability.
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "the probe leaves nothing behind";
    // A folder that does not exist is not writable.
    EXPECT_FALSE(ProbeWritable(tmp.path() + QStringLiteral("/missing")));
    // Not writable even for root: a real write is refused there.
    EXPECT_FALSE(ProbeWritable(QStringLiteral("/proc")));

    // A link into the system tree counts as the system tree.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib"), tmp.path() + QStringLiteral("/lib")));
    // Symlinks are resolved before the system-tree check is made.
    EXPECT_TRUE(IsSystemFolder(tmp.path() + QStringLiteral("/lib")));
    EXPECT_FALSE(IsSystemFolder(tmp.path()));

    // The data folder is made on first use, parents included.
    const DataLocation away{tmp.path(), tmp.path() + QStringLiteral("/share/tolvane")};
    // Receives the reason text when creating the folder fails.
    QString cause;
    // The share/tolvane parents do not exist yet, so they must be created too.
    EXPECT_TRUE(MakeDataFolder(away, &cause)) << cause.toStdString();
    EXPECT_TRUE(QFileInfo(away.dataDir).isDir());
    // Creating a folder under /proc fails, so the call returns false and sets a cause.
    const DataLocation blocked{tmp.path(), QStringLiteral("/proc/tolvane")};
    EXPECT_FALSE(MakeDataFolder(blocked, &cause));
    EXPECT_FALSE(cause.isEmpty());
}

}  // namespace
}  // namespace tolvane::platform
