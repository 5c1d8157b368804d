#pragma once
// A file of numbered records with named, typed fields and deleted marks, over SQLite.
//
// Records are numbered 1 … count() in the order they were added. Deleting only marks a
// record; purge() removes the marked ones and renumbers the rest densely, keeping their
// order. Each record also has a key that never changes and is never reused, so a holder can
// find "its" record again after a purge has moved the numbers.
//
// Every numbered operation is an indexed look-up: its cost does not grow with the number.
// Not thread-safe: one owner serialises the calls (TaskStore holds one lock per operation).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tolvane::platform {

// The one owner of a prepared SQLite statement: it finalizes the statement exactly once, when
// the owner goes (or is reset). Every statement this file prepares is held by one.
struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const noexcept;
};
using OwnedStatement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

enum class FieldKind { Bytes, Text };

struct FieldDef {
    QString name;     // a plain identifier, e.g. "B"
    FieldKind kind;
    int width;        // declared width; informational, values are stored whole
};

// A value to write: a field name and a QByteArray (Bytes) or a QString (Text).
struct FieldValue {
    QString name;
    QVariant value;
};

class RecordDb {
public:
    RecordDb() = default;
    ~RecordDb();
    RecordDb(const RecordDb&) = delete;
    RecordDb& operator=(const RecordDb&) = delete;

    // Creates a new database file at `path` with `fields` in that order. Failed(Exists) if a
    // file is already there; Failed with the cause if it could not be written. Does not open
    // it. Never touches a file that is already at `path`.
    // `first`, when given, is written as record 1 in the same step: the file never appears
    // without it.
    static Status create(const QString& path, const std::vector<FieldDef>& fields,
                         const std::vector<FieldValue>& first = {});

    // Opens the database at `path` (which must exist and have been made by create()). The
    // file is only read: one that is not such a database is left exactly as it was. Done at
    // once when already open. A call that meets another program's lock waits up to
    // `busyWaitMs` for it, then fails with Busy (never with OtherSchema: a file that could
    // not be read is not judged). A file whose field list is empty or names fields the
    // records do not have fails with OtherSchema. What open() checks is read in one read
    // transaction, so a writer cannot slip in between its steps.
    Status open(const QString& path, int busyWaitMs = 2000);
    // Closes the connection (nothing happens when not open).
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // What is at the path the database was opened from, compared with the file opened: the
    // same file, none (deleted), or another one (replaced, e.g. a backup moved over it).
    enum class FileState { Same, Missing, Replaced };
    FileState fileState() const;
    // Device and inode of the open file (0, 0 when not open).
    std::pair<unsigned long long, unsigned long long> fileIdentity() const { return {dev_, ino_}; }

    // Every call below answers Failed(NotOpen) when the database is not open.

    // Number of records, deleted ones included.
    Result<int> count();

    // Appends a record holding `values` (fields not named stay empty) as one transaction.
    // On failure nothing is added. Done with the new record's number; `key`, when given,
    // receives its key, read in the same transaction (a purge through another connection
    // right after cannot make it name another record).
    Result<int> append(const std::vector<FieldValue>& values, qint64* key = nullptr);
    // Appends `values` as record 1 when there is no record at all, in one transaction (so two
    // connections doing this at once add one record). Done(true) when it appended.
    Result<bool> appendIfEmpty(const std::vector<FieldValue>& values);

    // Writes `values` into record n as one statement: on failure nothing changes. Absent
    // when there is no record n.
    Status update(int n, const std::vector<FieldValue>& values);

    // Deleted mark of record n; Absent when there is no record n.
    Status markDeleted(int n);
    Result<bool> isDeleted(int n);

    // Field of record n; Absent when there is no such record.
    Result<QByteArray> readBytes(int n, const QString& field);
    Result<QString> readText(int n, const QString& field);

    // Removes every marked record and renumbers the rest; one transaction.
    Status purge();

    // Stable key of record n, and the current number of the record with `key`; Absent when
    // there is no such record.
    Result<qint64> keyOf(int n);
    Result<int> numberOf(qint64 key);

    // Runs `body` inside one write transaction: all of its writes are kept (Done) or none
    // (whatever `body` or the commit answered otherwise; Absent from `body` also rolls back).
    // `body` must not call append() or purge() (they open their own transaction).
    template <class Body>
    Status transaction(Body&& body) {
        Status begun = beginWrite();
        if (!begun.isDone()) return begun;
        Status result = body();
        return finishWrite(std::move(result));
    }

    // Named whole numbers kept beside the records, in a table of their own ("extra": name,
    // value) that the first write makes; readers of the records never see it. readExtra is
    // Absent when the name (or the table) is not there. writeExtra with no value removes the
    // name. Call writeExtra inside transaction(): making the table and writing are then one
    // step with the body's other writes.
    Result<qint64> readExtra(const QString& name);
    Status writeExtra(const QString& name, std::optional<qint64> value);

    struct Row {
        int number = 0;
        qint64 key = 0;
        bool deleted = false;
        std::vector<QVariant> values;
    };
    // Every record in number order with the named fields (Bytes as QByteArray, Text as
    // QString), read in one pass: a consistent view. Failed when the read stopped early
    // (busy past the time-out, an I/O error).
    Result<std::vector<Row>> readAll(const QStringList& fields);
    // The same pass without building the rows: `visit` sees each row in turn (the Row it is
    // given is reused for the next one; move out of it what is kept). Done when every row
    // was seen; Failed as readAll.
    Status readEach(const QStringList& fields, const std::function<void(Row&)>& visit);
    // The record with `key` when it exists and is not marked deleted, with the named fields:
    // one statement, so a purge renumbering through another connection cannot fall between
    // finding the record and reading it. Absent when it is gone or marked deleted.
    Result<Row> readLive(qint64 key, const QStringList& fields);

private:
    Status beginWrite();
    Status finishWrite(Status result);  // commits when Done, otherwise rolls back
    Status exec(const char* sql);
    Failure lastFailure() const;  // the connection's last error, as a cause
    // The statement for `sql`, prepared once and kept until close(); null when it could not
    // be prepared (lastFailure() says why).
    sqlite3_stmt* prepare(const std::string& sql);
    sqlite3* db_ = nullptr;
    std::map<std::string, OwnedStatement> statements_;  // prepared once, finalized on close
    QStringList fieldNames_;
    QString path_;               // where the open file was found
    unsigned long long dev_ = 0, ino_ = 0;  // identity of the open file
};

}  // namespace tolvane::platform
