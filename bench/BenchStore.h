#pragma once
// A large task store for the benchmarks, written straight into task.edb.
#include <sqlite3.h>

#include <QString>

#include "core/ClockHelper.h"
#include "core/TaskStore.h"
#include "platform/RecordDb.h"

namespace tolvane::bench {

// `tasks` tasks written into `store` in one transaction: daily, weekly and monthly, their
// times spread over the day from 12:00:01 on, each with a prompt.
inline void FillTasks(TaskStore& store, int tasks) {
    (void)store.OpenOrCreate();
    sqlite3* db = nullptr;
    sqlite3_open(store.path().toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    platform::OwnedStatement statement;
    {
        sqlite3_stmt* prepared = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO records(num, B, C, D, E) VALUES(?, ?, ?, ?, '0|1|')", -1, &prepared, nullptr);
        statement.reset(prepared);
    }
    sqlite3_stmt* s = statement.get();
    for (int i = 0; i < tasks; ++i) {
        QByteArray b = QByteArray("\x01\x01", 2);
        if (i % 3 == 1) b = QByteArray("\x01\x02\x01\x00\x01\x00\x01\x00\x01", 9);
        if (i % 3 == 2) b = QByteArray(33, '\x01');
        const int second = 12 * 3600 + 1 + i % (12 * 3600 - 1);
        const QByteArray c = ClockHelper::ToBytes({second / 3600, second / 60 % 60, second % 60});
        const QByteArray d = QStringLiteral("1提醒事项 %1").arg(i).toUtf8();
        sqlite3_bind_int(s, 1, i + 2);
        sqlite3_bind_blob(s, 2, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(s, 3, c.constData(), int(c.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, d.constData(), int(d.size()), SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    statement.reset();
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace tolvane::bench
