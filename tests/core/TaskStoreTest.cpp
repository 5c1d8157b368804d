#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <QTemporaryDir>
#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "TestFiles.h"
#include "core_test_util.h"

using namespace tolvane;

TEST(TaskStore, FirstStartCreatesOnlyTheDefaultRecord) {
    QTemporaryDir dir;
    {
        TaskStore store(dir.path());
        test::NullPresenter presenter;
        platform::FakeClock clock;
        Scheduler scheduler(store, clock, presenter);
        EXPECT_FALSE(store.Exists());
        scheduler.EnsureTaskStore();
        ASSERT_TRUE(store.Exists());
        EXPECT_EQ(store.RecordCount(), 1);
        EXPECT_EQ(store.ReadB(1), QByteArray(2, '\0'));
        EXPECT_EQ(store.ReadC(1), QByteArray(3, '\0'));
        EXPECT_EQ(store.ReadD(1), "0");
        EXPECT_EQ(store.ReadE(1), "0|1|");
        EXPECT_EQ(store.IsDeleted(1), false);
    }
    QFile f(dir.filePath("task.edb"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    {
        // A second start changes nothing, and opening twice is harmless.
        TaskStore store(dir.path());
        test::NullPresenter presenter;
        platform::FakeClock clock;
        Scheduler scheduler(store, clock, presenter);
        scheduler.EnsureTaskStore();
        EXPECT_TRUE(store.OpenOrCreate().isDone());
        EXPECT_TRUE(store.OpenOrCreate().isDone());
        EXPECT_EQ(store.RecordCount(), 1);
        EXPECT_FALSE(store.Create().isDone());  // never over an existing file
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    // Nothing but the database is left in the folder (no half-made or temporary file).
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"task.edb"});

    // Every record purged away: the next start gives the countdown slot back as record 1,
    // so the first task added becomes record 2.
    {
        TaskStore store(dir.path());
        ASSERT_TRUE(store.OpenOrCreate().isDone());
        test::ExecSql(store.path(), "DELETE FROM records");
        ASSERT_EQ(store.RecordCount(), 0);
    }
    TaskStore store(dir.path());
    test::NullPresenter presenter;
    platform::FakeClock clock;
    Scheduler scheduler(store, clock, presenter);
    scheduler.EnsureTaskStore();
    ASSERT_EQ(store.RecordCount(), 1);
    EXPECT_EQ(store.ReadB(1), QByteArray(2, '\0'));
    ASSERT_TRUE(store.AddRecord(test::Task(test::Once(), {7, 0, 0}, "0")).isDone());
    EXPECT_EQ(store.RecordCount(), 2);
}

TEST(TaskStore, NumberingDeletedMarksAndPurge) {
    test::TempStore t;
    for (int i = 2; i <= 5; ++i) ASSERT_TRUE(t.store.AddRecord(test::Task(test::Daily(), {10, 0, i}, "1#" + QString::number(i))).isDone());
    ASSERT_EQ(t.store.RecordCount(), 5);
    const qint64 key5 = t.store.KeyOf(5).valueOr(0);
    ASSERT_GT(key5, 0);

    EXPECT_TRUE(t.store.DeleteRecord(3).isDone());
    EXPECT_EQ(t.store.RecordCount(), 5);
    EXPECT_EQ(t.store.IsDeleted(3), true);
    EXPECT_EQ(t.store.IsDeleted(4), false);

    EXPECT_TRUE(t.store.DeleteRecord(99).isAbsent());  // no such record: nothing happens
    EXPECT_TRUE(t.store.Purge().isDone());
    EXPECT_EQ(t.store.RecordCount(), 4);
    EXPECT_EQ(t.store.ReadD(3), "1#4");
    EXPECT_EQ(t.store.ReadD(4), "1#5");
    EXPECT_TRUE(t.store.ReadD(5).isAbsent());
    EXPECT_EQ(t.store.NumberOf(key5).valueOr(0), 4);  // the key follows the task
    EXPECT_EQ(t.store.KeyOf(4), key5);

    // A new record takes the next number; keys are never reused.
    ASSERT_TRUE(t.store.AddRecord(test::Task(test::Daily(), {1, 2, 3}, "1new")).isDone());
    EXPECT_EQ(t.store.RecordCount(), 5);
    EXPECT_GT(t.store.KeyOf(5).valueOr(0), key5);
}

TEST(TaskStore, UpdateWithOneFieldKeepsTheOthers) {
    test::TempStore t;
    for (int i = 2; i <= 5; ++i) ASSERT_TRUE(t.store.AddRecord(test::Task(test::Daily(), {8, 30, 0}, "1起床")).isDone());
    ASSERT_TRUE(t.store.UpdateRecord(5, {QByteArray("\x00\x01", 2), {}, {}, {}}).isDone());
    EXPECT_EQ(t.store.ReadB(5), QByteArray("\x00\x01", 2));
    EXPECT_EQ(t.store.ReadC(5), QByteArray("\x08\x1e\x00", 3));
    EXPECT_EQ(t.store.ReadD(5), "1起床");
    EXPECT_EQ(t.store.ReadE(5), "0|1|");
}

TEST(TaskStore, ByteLayoutsOfScheduleAndTime) {
    test::TempStore t;
    // Weekly on Sunday and Wednesday; monthly on the 1st and 31st.
    const QByteArray weekly = test::Weekly({1, 4});
    EXPECT_EQ(weekly, QByteArray("\x01\x02\x01\x00\x00\x01\x00\x00\x00", 9));
    const QByteArray monthly = test::Monthly({1, 31});
    ASSERT_EQ(monthly.size(), 33);
    EXPECT_EQ(monthly[2], 1);
    EXPECT_EQ(monthly[32], 1);
    EXPECT_EQ(monthly.count('\x01'), 3);  // enabled flag + two days
    ASSERT_TRUE(t.store.AddRecord(test::Task(weekly, {23, 59, 59}, "0")).isDone());
    ASSERT_TRUE(t.store.AddRecord(test::Task(monthly, {0, 0, 0}, "1")).isDone());
    EXPECT_EQ(t.store.ReadB(2), weekly);
    EXPECT_EQ(t.store.ReadC(2), QByteArray("\x17\x3b\x3b", 3));
    EXPECT_EQ(t.store.ReadB(3), monthly);
    EXPECT_EQ(t.store.ReadC(3), QByteArray(3, '\0'));
}

// A failed add or update leaves the store exactly as it was.
TEST(TaskStore, FailedWritesChangeNothing) {
    test::TempStore t;
    ASSERT_TRUE(t.store.AddRecord(test::Task(test::Daily(), {7, 0, 0}, "1旧")).isDone());

    EXPECT_FALSE(t.store.AddRecord({test::Daily(), QByteArray(3, '\0'), QStringLiteral("1"), std::nullopt}).isDone());
    EXPECT_EQ(t.store.RecordCount(), 2);

    EXPECT_FALSE(t.store.UpdateRecord(7, {test::Daily(), {}, {}, {}}).isDone());  // no record 7
    EXPECT_EQ(t.store.RecordCount(), 2);

    // Make every write fail: a trigger that aborts updates and inserts.
    test::ExecSql(t.dir.filePath("task.edb"),
                  "CREATE TRIGGER no_update BEFORE UPDATE ON records BEGIN SELECT RAISE(ABORT, 'x'); END;"
                  "CREATE TRIGGER no_insert BEFORE INSERT ON records BEGIN SELECT RAISE(ABORT, 'x'); END;");
    EXPECT_FALSE(t.store.UpdateRecord(2, test::Task(test::Daily(), {9, 9, 9}, "1新")).isDone());
    EXPECT_EQ(t.store.IsDeleted(2), false);
    EXPECT_EQ(t.store.ReadD(2), "1旧");
    EXPECT_EQ(t.store.ReadC(2), QByteArray("\x07\x00\x00", 3));
    EXPECT_FALSE(t.store.AddRecord(test::Task(test::Daily(), {9, 9, 9}, "1新")).isDone());
    EXPECT_EQ(t.store.RecordCount(), 2);
}

TEST(TaskStore, LongTextsAreStoredWhole) {
    test::TempStore t;
    const QString prompt = "1" + QString(300, QChar(0x949F));
    ASSERT_TRUE(t.store.AddRecord(test::Task(test::Daily(), {1, 1, 1}, prompt)).isDone());
    EXPECT_EQ(t.store.ReadD(2), prompt);
}

// Operations from several threads interleave safely (one lock per operation).
TEST(TaskStore, ConcurrentOperationsStayConsistent) {
    test::TempStore t;
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i) {
                ASSERT_TRUE(t.store.AddRecord(test::Task(test::Daily(), {w, i, 0}, "1x")).isDone());
                if (i % 5 == 0) (void)t.store.DeleteRecord(t.store.RecordCount().valueOr(0));
                if (i % 10 == 0) (void)t.store.Purge();
                EXPECT_TRUE(t.store.ReadAll().isDone());
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(t.store.Purge().isDone());
    const auto read = t.store.ReadAll();
    ASSERT_TRUE(read.isDone());
    const std::vector<TaskRow>& rows = read.value();
    ASSERT_EQ(static_cast<int>(rows.size()), t.store.RecordCount());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].number, static_cast<int>(i) + 1);
        EXPECT_FALSE(rows[i].deleted);
    }
}

namespace {

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void PutBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A real store with a few tasks, as bytes.
QByteArray GoodStoreBytes() {
    QTemporaryDir dir;
    TaskStore store(dir.path());
    EXPECT_TRUE(store.OpenOrCreate().isDone());
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(store.AddRecord(test::Task(test::Daily(), {7, 0, i}, QString(90, QChar(u'闹')))).isDone());
    return FileBytes(store.path());
}

}  // namespace

// A task.edb that is not our store is named with its cause and never changed: not at
// start, not by the adds that try it again.
TEST(TaskStore, ADamagedStoreIsReportedByCauseAndLeftAsItIs) {
    const QByteArray good = GoodStoreBytes();
    ASSERT_GT(good.size(), 8192);
    QTemporaryDir other;
    const QString otherDb = other.filePath("other.db");
    test::ExecSql(otherDb, "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes VALUES(1, 'x');");
    // Our own store with its field list altered: nothing named, or a field the records lack.
    auto altered = [&](const char* name, const char* sql) {
        const QString path = other.filePath(name);
        PutBytes(path, good);
        test::ExecSql(path, sql);
        return FileBytes(path);
    };
    const QByteArray noFields = altered("nofields.edb", "DELETE FROM fields");
    const QByteArray extraField = altered("extra.edb", "INSERT INTO fields VALUES(9, 'Z', 'text', 1)");
    const struct {
        const char* what;
        QByteArray bytes;
        platform::DbError error;
        const char* reason;
    } cases[] = {
        {"empty", QByteArray(), platform::DbError::Empty, "文件是空的"},
        {"truncated", good.left(good.size() / 2), platform::DbError::Damaged, "文件已损坏或不完整"},
        {"not a database", QByteArray(5000, 'x'), platform::DbError::NotADatabase, "不是数据库文件"},
        {"other schema", FileBytes(otherDb), platform::DbError::OtherSchema, "不是本程序的任务数据库"},
        {"no fields named", noFields, platform::DbError::OtherSchema, "不是本程序的任务数据库"},
        {"a field the records lack", extraField, platform::DbError::OtherSchema, "不是本程序的任务数据库"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        TaskStore store(dir.path());
        PutBytes(store.path(), c.bytes);
        test::NullPresenter presenter;
        platform::FakeClock clock;
        Scheduler scheduler(store, clock, presenter);
        scheduler.EnsureTaskStore();
        EXPECT_EQ(store.OpenOrCreate().error(), c.error);
        EXPECT_EQ(TaskStore::ReasonText(c.error), QString::fromUtf8(c.reason));
        EXPECT_EQ(store.AddRecord(test::Task(test::Once(), {7, 0, 0}, "0")).error(), c.error);
        EXPECT_EQ(store.ReadAll().error(), c.error);
        EXPECT_EQ(FileBytes(store.path()), c.bytes);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"task.edb"});
    }
}

// A full disk at start is named, and freeing it is enough: the next add makes the store.
TEST(TaskStore, AStoreThatCouldNotBeMadeIsMadeByTheNextWrite) {
    QTemporaryDir dir;
    TaskStore store(dir.path());
    {
        test::FileSizeLimit full(1024);
        EXPECT_EQ(store.OpenOrCreate().error(), platform::DbError::DiskFull);
        EXPECT_EQ(TaskStore::ReasonText(platform::DbError::DiskFull), QStringLiteral("磁盘已满"));
        EXPECT_EQ(store.AddRecord(test::Task(test::Once(), {7, 0, 0}, "0")).error(), platform::DbError::DiskFull);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{});  // nothing half made
    ASSERT_TRUE(store.AddRecord(test::Task(test::Once(), {7, 0, 0}, "0")).isDone());
    EXPECT_EQ(store.RecordCount(), 2);  // the countdown slot, then the task
}

namespace {

using platform::DbError;
enum class Kind { Absent, Done, Failed };

struct Answer {
    Kind kind;
    DbError error = DbError::None;
    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* os) {
    *os << (a.kind == Kind::Absent ? "absent" : a.kind == Kind::Done ? "done" : "failed") << " DbError "
        << static_cast<int>(a.error);
}

template <class T>
Answer AnswerOf(const platform::Result<T>& r) {
    return {r.isAbsent() ? Kind::Absent : r.isDone() ? Kind::Done : Kind::Failed, r.error()};
}

// A store with a live task (key `live`, record 2) and one marked deleted (key `deleted`).
struct Keys {
    qint64 live = 0;
    qint64 deleted = 0;
    static constexpr qint64 kGone = 1'000'000;
};

Keys Fill(TaskStore& store) {
    Keys k;
    k.live = store.AddRecord(test::Task(test::Daily(), {7, 0, 0}, "1在")).valueOr(0);
    k.deleted = store.AddRecord(test::Task(test::Daily(), {8, 0, 0}, "1删")).valueOr(0);
    EXPECT_TRUE(store.DeleteKey(k.deleted).isDone());
    return k;
}

// Runs `body` in a child process as user nobody and hands back its answer.
Answer AsNobody(const std::function<Answer()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(127);
        const Answer a = body();
        _exit(static_cast<int>(a.kind) * 32 + static_cast<int>(a.error));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return {Kind::Failed, DbError::Io};
    return {static_cast<Kind>(WEXITSTATUS(status) / 32), static_cast<DbError>(WEXITSTATUS(status) % 32)};
}

}  // namespace

// Every answer tells "not there" from "done" from "could not" and carries its own cause:
// in a free store, under another program's exclusive lock, and in a folder and file the
// user may only read.
TEST(TaskStore, AnswersTellAbsentDoneAndFailedWithCause) {
    using Op = std::function<Answer(TaskStore&, const Keys&)>;
    const Answer absent{Kind::Absent}, done{Kind::Done};
    const Answer busy{Kind::Failed, DbError::Busy}, noAccess{Kind::Failed, DbError::NoAccess};
    const TaskFields task = test::Task(test::Once(), {9, 0, 0}, "1新");
    const struct {
        const char* what;
        Op op;
        Answer free, locked, readOnly;
    } cases[] = {
        {"read a record", [](TaskStore& s, const Keys&) { return AnswerOf(s.ReadD(2)); }, done, busy, done},
        {"read no record", [](TaskStore& s, const Keys&) { return AnswerOf(s.ReadD(99)); }, absent, busy, absent},
        {"read a live key", [](TaskStore& s, const Keys& k) { return AnswerOf(s.ReadKey(k.live)); }, done, busy, done},
        {"read a deleted key", [](TaskStore& s, const Keys& k) { return AnswerOf(s.ReadKey(k.deleted)); }, absent, busy,
         absent},
        {"live number of a gone key", [](TaskStore& s, const Keys&) { return AnswerOf(s.LiveNumberOf(Keys::kGone)); },
         absent, busy, absent},
        {"read everything", [](TaskStore& s, const Keys&) { return AnswerOf(s.ReadAll(true)); }, done, busy, done},
        {"add", [&](TaskStore& s, const Keys&) { return AnswerOf(s.AddRecord(task)); }, done, busy, noAccess},
        {"update a live key", [&](TaskStore& s, const Keys& k) { return AnswerOf(s.UpdateKey(k.live, task)); }, done,
         busy, noAccess},
        {"update a deleted key", [&](TaskStore& s, const Keys& k) { return AnswerOf(s.UpdateKey(k.deleted, task)); },
         absent, busy, absent},
        {"delete a gone key", [](TaskStore& s, const Keys&) { return AnswerOf(s.DeleteKey(Keys::kGone)); }, absent,
         busy, absent},
        {"delete a batch", [](TaskStore& s, const Keys& k) { return AnswerOf(s.DeleteKeys({k.live, Keys::kGone})); },
         done, busy, noAccess},
        {"disable a batch", [](TaskStore& s, const Keys& k) { return AnswerOf(s.SetEnabledKeys({k.live}, false)); },
         done, busy, noAccess},
        {"purge", [](TaskStore& s, const Keys&) { return AnswerOf(s.Purge()); }, done, busy, noAccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            test::TempStore t;
            const Keys k = Fill(t.store);
            EXPECT_EQ(c.op(t.store, k), c.free);
        }
        {
            QTemporaryDir dir;
            TaskStore store(dir.path(), /*busyWaitMs=*/50);
            const Keys k = Fill(store);
            sqlite3* holder = nullptr;
            ASSERT_EQ(sqlite3_open(store.path().toUtf8().constData(), &holder), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            EXPECT_EQ(c.op(store, k), c.locked);
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
            // The lock gone, the same store answers again.
            EXPECT_EQ(c.op(store, k), c.free);
        }
        {
            QTemporaryDir dir;
            Keys k;
            {
                TaskStore store(dir.path());
                k = Fill(store);
            }
            ASSERT_TRUE(QFile::setPermissions(dir.filePath("task.edb"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                          QFileDevice::ReadGroup | QFileDevice::ReadOther));
            const auto rx = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                            QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
            ASSERT_TRUE(QFile::setPermissions(dir.path(), rx));
            const QByteArray before = test::ReadBytes(dir.filePath("task.edb"));
            EXPECT_EQ(AsNobody([&] {
                          TaskStore store(dir.path());
                          return c.op(store, k);
                      }),
                      c.readOnly);
            EXPECT_EQ(test::ReadBytes(dir.filePath("task.edb")), before);
            QFile::setPermissions(dir.path(), rx | QFileDevice::WriteOwner);
        }
    }
}

// A task.edb deleted while the program runs is made again (later changes are not lost to
// the unlinked file); one replaced by a backup is opened, and the holder is told so it can
// plan and show the backup's tasks. A folder that has gone is named as such.
TEST(TaskStore, ADeletedOrReplacedFileIsTakenUp) {
    {
        SCOPED_TRACE("deleted");
        test::TempStore t;
        int told = 0;
        t.store.setFileChangedCallback([&] { ++told; });
        ASSERT_TRUE(t.store.AddRecord(test::Task(test::Daily(), {7, 0, 0}, "1旧")).isDone());
        EXPECT_FALSE(t.store.FileChangedOnDisk());
        ASSERT_TRUE(QFile::remove(t.store.path()));
        EXPECT_TRUE(t.store.FileChangedOnDisk());
        ASSERT_TRUE(t.store.AddRecord(test::Task(test::Daily(), {8, 0, 0}, "1新")).isDone());
        EXPECT_EQ(told, 1);
        EXPECT_EQ(t.store.fileGeneration(), 1u);
        EXPECT_FALSE(t.store.FileChangedOnDisk());
        TaskStore again(t.dir.path());  // what the next start finds
        EXPECT_EQ(again.RecordCount(), 2);
        EXPECT_EQ(again.ReadD(2), QStringLiteral("1新"));
    }
    {
        SCOPED_TRACE("replaced");
        test::TempStore t;
        int told = 0;
        t.store.setFileChangedCallback([&] { ++told; });
        ASSERT_TRUE(t.store.AddRecord(test::Task(test::Daily(), {7, 0, 0}, "1旧")).isDone());
        QTemporaryDir backupDir;
        {
            TaskStore backup(backupDir.path());
            for (const char* d : {"1备一", "1备二"})
                ASSERT_TRUE(backup.AddRecord(test::Task(test::Daily(), {9, 0, 0}, QString::fromUtf8(d))).isDone());
        }
        ASSERT_EQ(::rename(QFile::encodeName(backupDir.filePath("task.edb")).constData(),
                           QFile::encodeName(t.store.path()).constData()),
                  0);
        EXPECT_TRUE(t.store.FileChangedOnDisk());
        const auto rows = t.store.ReadAll(true);
        ASSERT_TRUE(rows.isDone());
        ASSERT_EQ(rows.value().size(), 3u);
        EXPECT_EQ(rows.value()[1].D, QStringLiteral("1备一"));
        EXPECT_EQ(rows.value()[2].D, QStringLiteral("1备二"));
        EXPECT_EQ(told, 1);
        EXPECT_EQ(t.store.CheckFile(), false);  // nothing new since
    }
    {
        SCOPED_TRACE("folder gone");
        auto dir = std::make_unique<QTemporaryDir>();
        TaskStore store(dir->path());
        ASSERT_TRUE(store.OpenOrCreate().isDone());
        dir.reset();
        const auto added = store.AddRecord(test::Task(test::Daily(), {8, 0, 0}, "1新"));
        ASSERT_TRUE(added.isFailed());
        EXPECT_EQ(added.error(), DbError::Missing);
        EXPECT_EQ(store.FailureText(added.failure()), QStringLiteral("任务数据库“%1”：文件不存在").arg(store.path()));
    }
}

// A batch is one transaction: a failure on its last record leaves every record as it was,
// and a process killed in the middle of one leaves all or nothing of it.
TEST(TaskStore, BatchesAreAllOrNothing) {
    {
        test::TempStore t;
        std::vector<qint64> keys;
        for (int i = 0; i < 5; ++i) keys.push_back(t.store.AddRecord(test::Task(test::Daily(), {7, 0, i}, "1x")).valueOr(0));
        const std::string trigger = "CREATE TRIGGER no_last BEFORE UPDATE ON records WHEN OLD.key = " +
                                    std::to_string(keys.back()) + " BEGIN SELECT RAISE(ABORT, 'x'); END;";
        test::ExecSql(t.store.path(), trigger.c_str());
        EXPECT_TRUE(t.store.DeleteKeys(keys).isFailed());
        EXPECT_TRUE(t.store.SetEnabledKeys(keys, false).isFailed());
        for (qint64 k : keys) {
            EXPECT_TRUE(t.store.LiveNumberOf(k).isDone());
            EXPECT_EQ(t.store.ReadKey(k).value().B->at(0), 1);
        }
    }
    constexpr int kTasks = 5000;
    for (int delayUs : {2000, 20000, 60000, 150000}) {
        SCOPED_TRACE(delayUs);
        QTemporaryDir dir;
        {
            TaskStore store(dir.path());
            ASSERT_TRUE(store.OpenOrCreate().isDone());
        }
        const std::string fill =
            "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kTasks + 1) +
            ") INSERT INTO records(num, B, C, D, E) SELECT i, x'0101', x'070000', '1x', '0|1|' FROM n;";
        test::ExecSql(dir.filePath("task.edb"), fill.c_str());
        const pid_t pid = fork();
        if (pid == 0) {
            TaskStore store(dir.path());
            std::vector<qint64> keys;
            for (int n = 2; n <= kTasks + 1; ++n) keys.push_back(store.KeyOf(n).valueOr(0));
            (void)store.DeleteKeys(keys);
            _exit(0);
        }
        usleep(delayUs);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        TaskStore store(dir.path());
        const auto rows = store.ReadAll();
        ASSERT_TRUE(rows.isDone());
        int deleted = 0;
        for (const TaskRow& r : rows.value()) deleted += r.deleted ? 1 : 0;
        EXPECT_TRUE(deleted == 0 || deleted == kTasks) << deleted;
    }
}

// Two connections making or opening the same new store at once (the scans read through one
// of their own) leave one countdown slot, never two.
TEST(TaskStore, TwoConnectionsMakingTheStoreLeaveOneSlot) {
    for (int round = 0; round < 20; ++round) {
        QTemporaryDir dir;
        TaskStore a(dir.path()), b(dir.path());
        std::thread other([&] { EXPECT_TRUE(b.OpenOrCreate().isDone()); });
        EXPECT_TRUE(a.OpenOrCreate().isDone());
        other.join();
        EXPECT_EQ(a.RecordCount(), 1);
        test::ExecSql(a.path(), "DELETE FROM records");  // every record purged away
        TaskStore c(dir.path()), d(dir.path());
        std::thread third([&] { EXPECT_TRUE(c.OpenOrCreate().isDone()); });
        EXPECT_TRUE(d.OpenOrCreate().isDone());
        third.join();
        EXPECT_EQ(d.RecordCount(), 1);
    }
}

namespace {
// A temporary folder in memory where the system has a memory file system: without waits for
// the disk, two connections' statements interleave finely and often.
QString MemoryTempTemplate() {
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tolvane-XXXXXX")
                                                     : QDir::tempPath() + QStringLiteral("/tolvane-XXXXXX");
}
}  // namespace

// A file another program is writing answers Busy at every step of an open, never "not our
// store", and no step's statement outlives its answer. The writer takes and drops its lock as
// fast as it can, so the lock falls on every step of the opens in turn.
TEST(TaskStore, AnOpenMeetingAWriterAnswersBusyNotAnotherStore) {
    QTemporaryDir dir(MemoryTempTemplate());
    TaskStore store(dir.path());
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(store.AddRecord(test::Task(test::Daily(), {7, 0, i}, "1x")).isDone());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        sqlite3* db = nullptr;
        sqlite3_open(store.path().toUtf8().constData(), &db);
        sqlite3_busy_timeout(db, 1000);
        while (!stop)
            sqlite3_exec(db, "BEGIN EXCLUSIVE; UPDATE records SET D = D WHERE num = 2; COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    for (int i = 0; i < 5000; ++i) {
        platform::RecordDb db;
        const platform::Status s = db.open(store.path(), /*busyWaitMs=*/0);
        if (!s.isDone() && s.error() != platform::DbError::Busy) {
            ADD_FAILURE() << "open " << i << ": " << ::testing::PrintToString(s);
            break;
        }
    }
    stop = true;
    writer.join();
}

// The number of a live task, asked through one connection while another purges and so
// renumbers it, is its number before or after the purge, never "absent" (the wait for its
// alarm would drop it). The task watched is the highest-numbered one, as a snooze is.
TEST(TaskStore, ALiveKeyIsNeverAbsentWhileAnotherConnectionPurges) {
    constexpr int kBelow = 1000;
    QTemporaryDir dir(MemoryTempTemplate());
    TaskStore store(dir.path());
    ASSERT_TRUE(store.OpenOrCreate().isDone());
    test::ExecSql(store.path(),
                  "WITH RECURSIVE c(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM c WHERE i < 1001) "
                  "INSERT INTO records(num, B, C, D, E) SELECT i, x'0101', x'090000', '1x', '0|1|' FROM c");
    const auto watched = store.AddRecord(test::Task(test::Once(), {9, 5, 0}, "1稍后"));
    ASSERT_TRUE(watched.isDone());
    ASSERT_EQ(store.LiveNumberOf(watched.value()), kBelow + 2);
    TaskStore purger(dir.path());
    std::atomic<bool> stop{false};
    std::thread purges([&] {
        for (int i = 0; i < kBelow && !stop; ++i) {
            EXPECT_TRUE(purger.DeleteRecord(2).isDone());
            EXPECT_TRUE(purger.Purge().isDone());
        }
        stop = true;
    });
    int asked = 0;
    while (!stop) {
        const auto n = store.LiveNumberOf(watched.value());
        const auto fields = store.ReadKey(watched.value());
        ++asked;
        if (n.isAbsent() || fields.isAbsent()) {
            stop = true;
            ADD_FAILURE() << "absent after " << asked << " questions";
            break;
        }
        if (fields.isDone()) EXPECT_EQ(fields.value().D, QStringLiteral("1稍后"));
    }
    purges.join();
    EXPECT_EQ(store.LiveNumberOf(watched.value()), 2);
}

// The countdown: its instant is kept beside the records (another program reading `records`
// sees the slot as before), survives a reopen, and goes with every way of ending it; ending
// by instant leaves a countdown set again meanwhile alone.
TEST(TaskStore, CountdownKeepsItsInstantBesideTheSlot) {
    test::TempStore t;
    TaskStore& store = t.store;
    const TaskFields fields = test::Task(QByteArray("\x01\x05", 2), {10, 35, 0}, QStringLiteral("1泡面"));
    EXPECT_TRUE(store.CountdownDue().isAbsent());  // a new store: none, and no extra table needed
    ASSERT_TRUE(store.SetCountdown(fields, 1000).isDone());
    EXPECT_EQ(store.CountdownDue(), 1000);
    EXPECT_EQ(store.RecordCount(), 1);  // the slot was written, nothing appended
    EXPECT_EQ(store.ReadB(1), QByteArray("\x01\x05", 2));
    EXPECT_EQ(store.ReadC(1), QByteArray("\x0a\x23\x00", 3));
    {
        TaskStore reopened(QFileInfo(store.path()).absolutePath());
        EXPECT_EQ(reopened.CountdownDue(), 1000);
    }
    // Edited: the fields change; the instant moves only when asked to.
    TaskFields prompt;
    prompt.D = QStringLiteral("1面好了");
    ASSERT_TRUE(store.UpdateCountdown(prompt, std::nullopt).isDone());
    EXPECT_EQ(store.CountdownDue(), 1000);
    ASSERT_TRUE(store.UpdateCountdown(prompt, 2000).isDone());
    EXPECT_EQ(store.CountdownDue(), 2000);
    // Ended by another instant: a countdown set again since is not this one.
    EXPECT_EQ(store.EndCountdown(1000), false);
    EXPECT_EQ(store.CountdownDue(), 2000);
    EXPECT_EQ(store.EndCountdown(2000), true);
    EXPECT_TRUE(store.CountdownDue().isAbsent());
    EXPECT_EQ(store.ReadB(1), QByteArray(2, '\0'));
    EXPECT_EQ(store.EndCountdown(2000), false);
    // Over: an edit does not set it again.
    EXPECT_TRUE(store.UpdateCountdown(prompt, 3000).isAbsent());
    EXPECT_EQ(store.ReadB(1), QByteArray(2, '\0'));

    struct Case { const char* why; std::function<platform::Status()> end; };
    const Case ends[] = {
        {"DeleteRecord(1)", [&] { return store.DeleteRecord(1); }},
        {"DeleteKey", [&] { return store.DeleteKey(store.KeyOf(1).value()); }},
        {"DeleteKeys", [&] { return store.DeleteKeys({store.KeyOf(1).value()}); }},
        {"disabled", [&] { return store.SetEnabledKeys({store.KeyOf(1).value()}, false); }},
    };
    for (const Case& c : ends) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(store.SetCountdown(fields, 5000).isDone());
        ASSERT_TRUE(c.end().isDone());
        EXPECT_TRUE(store.CountdownDue().isAbsent());
        EXPECT_EQ(store.ReadB(1), QByteArray(2, '\0'));
        // A slot written back by another program does not wake the old instant.
        ASSERT_TRUE(store.UpdateRecord(1, fields).isDone());
        EXPECT_TRUE(store.CountdownDue().isAbsent());
    }
    // Enabling the slot's row has nothing to do.
    ASSERT_TRUE(store.SetCountdown(fields, 6000).isDone());
    ASSERT_TRUE(store.SetEnabledKeys({store.KeyOf(1).value()}, true).isDone());
    EXPECT_EQ(store.CountdownDue(), 6000);
}
