// The files the program makes for a user's data are the user's alone, whatever the umask:
// the data folder 0700, every file in it 0600 (SQLite's journal included); what was already
// there keeps its mode.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <sys/stat.h>

#include "platform/AtomicFile.h"
#include "platform/DataLocation.h"
#include "platform/PrivateFolder.h"
#include "platform/RecordDb.h"

namespace tolvane::platform {
namespace {

mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The umask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};

TEST(PrivateFiles, NewDataIsTheUsersAloneWhateverTheUmask) {
    // 0: everything open; 0277: even the owner's write bit taken away.
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        QTemporaryDir tmp;
        ScopedUmask umask(mask);
        const DataLocation location{tmp.path(), tmp.path() + QStringLiteral("/share/tolvane")};
        QString cause;
        ASSERT_TRUE(MakeDataFolder(location, &cause)) << cause.toStdString();
        EXPECT_EQ(ModeOf(location.dataDir), 0700u);

        const QString ini = location.dataDir + QStringLiteral("/config.ini");
        ASSERT_TRUE(WriteFileAtomically(ini, "[Main]\r\n"));
        EXPECT_EQ(ModeOf(ini), 0600u);

        const QString db = location.dataDir + QStringLiteral("/task.edb");
        const std::vector<FieldDef> fields{{QStringLiteral("B"), FieldKind::Bytes, 1}};
        ASSERT_TRUE(RecordDb::create(db, fields).isDone());
        EXPECT_EQ(ModeOf(db), 0600u);
        // The journal SQLite makes while a change is written.
        sqlite3* db3 = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(db).constData(), &db3, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db3, "BEGIN; INSERT INTO records(num, B) VALUES(1, x'01');", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(ModeOf(db + QStringLiteral("-journal")), 0600u);
        ASSERT_EQ(sqlite3_exec(db3, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db3);
        // Nothing else was left in the folder.
        EXPECT_EQ(QDir(location.dataDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("config.ini"), QStringLiteral("task.edb")}));
    }
}

TEST(PrivateFiles, WhatIsAlreadyThereKeepsItsMode) {
    QTemporaryDir tmp;
    ScopedUmask umask(022);
    const DataLocation location{tmp.path(), tmp.path() + QStringLiteral("/tolvane")};
    ASSERT_TRUE(QDir().mkdir(location.dataDir));
    ASSERT_EQ(::chmod(QFile::encodeName(location.dataDir).constData(), 0750), 0);
    ASSERT_TRUE(MakeDataFolder(location));
    EXPECT_EQ(ModeOf(location.dataDir), 0750u);

    const QString ini = location.dataDir + QStringLiteral("/config.ini");
    ASSERT_TRUE(WriteFileAtomically(ini, "a"));
    ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), 0644), 0);
    ASSERT_TRUE(WriteFileAtomically(ini, "b"));
    EXPECT_EQ(ModeOf(ini), 0644u);
}

TEST(PrivateFiles, CreatePrivateFileRefusesWhatIsThere) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/f");
    ASSERT_TRUE(QFile::link(tmp.path() + QStringLiteral("/elsewhere"), path));  // a dangling link
    EXPECT_TRUE(CreatePrivateFile(path).isFailed());
    EXPECT_FALSE(QFile::exists(tmp.path() + QStringLiteral("/elsewhere")));  // not followed
}

}  // namespace
}  // namespace tolvane::platform
