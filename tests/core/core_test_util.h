/*
 * Builds the byte schedules, task records and temporary store that core tests share, plus a
 * one-shot SQL call on a database file and a presenter that drops every ring.
 */
#pragma once
// Small builders shared by the task core tests.
#include <QTemporaryDir>
#include <initializer_list>
#include <sqlite3.h>

#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "ResultPrinting.h"

namespace tolvane::test {

// The first byte is the enabled flag; Weekly, Monthly and Once also set it to 1.
inline QByteArray Daily(bool enabled = true) { return QByteArray(1, enabled ? 1 : 0) + QByteArray(1, 1); }
inline QByteArray Once() { return QByteArray("\x01\x00", 2); }
// Day d sets byte d+1, so Sunday (1) lands at index 2 and Saturday (7) at index 8. Days must lie
// in 1..7.
inline QByteArray Weekly(std::initializer_list<int> days) {  // 1 Sunday … 7 Saturday
    QByteArray b(9, '\0');
    b[0] = 1;
    b[1] = 2;
    for (int d : days) b[d + 1] = 1;
    return b;
}
// Days 1..31 map to bytes 2..32 of the 33.
inline QByteArray Monthly(std::initializer_list<int> days) {
    QByteArray b(33, '\0');
    b[0] = 1;
    b[1] = 3;
    for (int d : days) b[d + 1] = 1;
    return b;
}
inline TaskFields Task(const QByteArray& b, TimeTriple t, const QString& d) {
    return {b, ClockHelper::ToBytes(t), d, QStringLiteral("0|1|")};
}

// Opens, runs and closes the database on each call. No callback is passed, so any rows are
// discarded.
inline void ExecSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A task store with its default record in a temporary folder.
struct TempStore {
    QTemporaryDir dir;
    // Declared after dir so that dir.path() already exists when the store is built.
    TaskStore store{dir.path()};
    TempStore() { EXPECT_TRUE(store.OpenOrCreate().isDone()); }
};

class NullPresenter : public RingPresenter {
public:
    void Ring(const PendingAlarm&) override {}
};

}  // namespace tolvane::test
