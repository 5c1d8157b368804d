#include "platform/RecordDb.h"

#include "platform/PrivateFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::platform {
namespace {

bool ValidName(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch() && name != QLatin1String("key") && name != QLatin1String("num") &&
           name != QLatin1String("deleted");
}

// Borrows a kept statement for one use and makes it ready for the next when the use ends,
// however it ends. It does not own the statement: the connection's cache does.
class Use {
public:
    explicit Use(sqlite3_stmt* s) : s_(s) {}
    ~Use() {
        if (s_) { sqlite3_reset(s_); sqlite3_clear_bindings(s_); }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

private:
    sqlite3_stmt* s_;
};

// Prepares `sql` into `out` (which finalizes whatever it held before); SQLite's answer.
int Prepare(sqlite3* db, const char* sql, OwnedStatement& out) {
    sqlite3_stmt* s = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    out.reset(s);  // SQLite may hand back a statement even with an error: it is owned too
    return rc;
}

bool BindInt(sqlite3_stmt* s, int index, int v) { return sqlite3_bind_int(s, index, v) == SQLITE_OK; }
bool BindInt64(sqlite3_stmt* s, int index, qint64 v) { return sqlite3_bind_int64(s, index, v) == SQLITE_OK; }

bool BindValue(sqlite3_stmt* s, int index, const QVariant& v) {
    if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob(s, index, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    const QByteArray u = v.toString().toUtf8();
    return sqlite3_bind_text(s, index, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

// The cause of a failed SQLite call, by its result code and the system's error number.
DbError ErrorOf(int code, int sysErrno) {
    // SQLite notices itself that the file it writes was unlinked or renamed.
    if (code == SQLITE_READONLY_DBMOVED) return DbError::Moved;
    switch (sysErrno) {
    case ENOSPC: case EDQUOT: case EFBIG: return DbError::DiskFull;
    case EACCES: case EPERM: case EROFS: return DbError::NoAccess;
    case ENOENT: case ENOTDIR: return DbError::Missing;  // the folder itself is gone
    default: break;
    }
    // A write the system cut short: almost always a full disk, a quota or the file size
    // limit (SQLite does not keep the errno of a short write).
    if (code == SQLITE_IOERR_WRITE) return DbError::DiskFull;
    switch (code & 0xFF) {
    case SQLITE_FULL: return DbError::DiskFull;
    case SQLITE_NOTADB: return DbError::NotADatabase;
    case SQLITE_CORRUPT: return DbError::Damaged;
    case SQLITE_BUSY: case SQLITE_LOCKED: return DbError::Busy;
    case SQLITE_READONLY: case SQLITE_PERM: case SQLITE_AUTH: return DbError::NoAccess;
    case SQLITE_CANTOPEN: return DbError::NoAccess;
    default: return DbError::Io;
    }
}

Failure FailureOf(sqlite3* db) {
    if (!db) return {DbError::Io, QStringLiteral("out of memory")};
    const int sysErrno = sqlite3_system_errno(db);
    QString detail = QString::fromUtf8(sqlite3_errmsg(db));
    if (sysErrno != 0) detail += QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(sysErrno)) + QLatin1Char(')');
    return {ErrorOf(sqlite3_extended_errcode(db), sysErrno), detail};
}

Status NotOpen() { return Status::failed(DbError::NotOpen); }

bool Identity(const QString& path, unsigned long long& dev, unsigned long long& ino) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

// Closes a connection whose statements are all finalized (their owners are gone).
struct CloseConnection {
    void operator()(sqlite3* db) const noexcept { sqlite3_close(db); }
};
using OwnedConnection = std::unique_ptr<sqlite3, CloseConnection>;

}  // namespace

void FinalizeStatement::operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }

Failure RecordDb::lastFailure() const { return FailureOf(db_); }

sqlite3_stmt* RecordDb::prepare(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second.get();
    OwnedStatement s;
    if (Prepare(db_, sql.c_str(), s) != SQLITE_OK || !s) return nullptr;
    return statements_.emplace(sql, std::move(s)).first->second.get();
}

RecordDb::~RecordDb() { close(); }

void RecordDb::close() {
    if (!db_) return;
    statements_.clear();  // each owner finalizes its statement; the connection can then close
    sqlite3_close(db_);
    db_ = nullptr;
    fieldNames_.clear();
    dev_ = ino_ = 0;
}

Status RecordDb::create(const QString& path, const std::vector<FieldDef>& fields,
                        const std::vector<FieldValue>& first) {
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink()) return Status::failed(DbError::Exists);
    if (fields.empty()) return Status::failed(DbError::Io, QStringLiteral("no fields"));
    std::string sql =
        "CREATE TABLE fields(pos INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, kind TEXT NOT NULL, width INTEGER NOT NULL);"
        "CREATE TABLE records(key INTEGER PRIMARY KEY AUTOINCREMENT, num INTEGER NOT NULL UNIQUE, "
        "deleted INTEGER NOT NULL DEFAULT 0";
    std::string meta;
    int pos = 1;
    for (const FieldDef& f : fields) {
        if (!ValidName(f.name)) return Status::failed(DbError::Io, QStringLiteral("bad field name ") + f.name);
        const std::string name = f.name.toStdString();
        const char* kind = f.kind == FieldKind::Bytes ? "BLOB" : "TEXT";
        sql += ", \"" + name + "\" " + kind + " NOT NULL DEFAULT " + (f.kind == FieldKind::Bytes ? "x''" : "''");
        meta += "INSERT INTO fields VALUES(" + std::to_string(pos++) + ",'" + name + "','" +
                (f.kind == FieldKind::Bytes ? "bytes" : "text") + "'," + std::to_string(f.width) + ");";
    }
    sql += ");";
    for (const FieldValue& v : first)
        if (std::none_of(fields.begin(), fields.end(), [&](const FieldDef& f) { return f.name == v.name; }))
            return Status::failed(DbError::Io, QStringLiteral("no field ") + v.name);
    // Built beside the path and moved into place whole: a start cut short leaves no file
    // without its tables behind, and a file someone else made meanwhile is never replaced.
    // Named by process and by call: two threads making the same store never share one.
    static std::atomic<unsigned> made{0};
    const QString temp = path + QStringLiteral(".new-") + QString::number(QCoreApplication::applicationPid()) +
                         QLatin1Char('-') + QString::number(++made);
    QFile::remove(temp);
    sqlite3* db = nullptr;
    const QByteArray t = QFile::encodeName(temp);
    // Made here first, 0600 whatever the umask, for SQLite to fill: it would make it readable
    // by everyone, and it gives its journal files the mode of the database.
    {
        const Result<int> made = CreatePrivateFile(temp);
        // Not "Exists": that would say another process made the store meanwhile.
        if (made.isFailed())
            return Status::failed(made.error() == DbError::Exists ? DbError::Io : made.error(), made.failure().detail);
        ::close(made.value());
    }
    if (sqlite3_open_v2(t.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const Failure f = FailureOf(db);
        sqlite3_close(db);
        QFile::remove(temp);
        return Status::failed(f);
    }
    const std::string all = "BEGIN;" + sql + meta;
    Status result = Done();
    if (sqlite3_exec(db, all.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) result = Status::failed(FailureOf(db));
    if (result.isDone() && !first.empty()) {
        std::string insert = "INSERT INTO records(num";
        for (const FieldValue& v : first) insert += ", \"" + v.name.toStdString() + "\"";
        insert += ") VALUES(1";
        for (size_t i = 0; i < first.size(); ++i) insert += ", ?";
        insert += ")";
        OwnedStatement s;
        bool ok = Prepare(db, insert.c_str(), s) == SQLITE_OK && s;
        for (size_t i = 0; ok && i < first.size(); ++i) ok = BindValue(s.get(), static_cast<int>(i) + 1, first[i].value);
        if (!ok || sqlite3_step(s.get()) != SQLITE_DONE) result = Status::failed(FailureOf(db));
    }
    if (sqlite3_exec(db, result.isDone() ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK &&
        result.isDone())
        result = Status::failed(FailureOf(db));
    if (sqlite3_close(db) != SQLITE_OK && result.isDone()) result = Status::failed(DbError::Io, QStringLiteral("close"));
    if (result.isDone()) {
        const QByteArray p = QFile::encodeName(path);
        // link() refuses an existing name in one step; where hard links are not to be had,
        // a rename that checks first serves.
        if (::link(t.constData(), p.constData()) != 0) {
            const int linkErrno = errno;
            if (linkErrno == EEXIST)
                result = Status::failed(DbError::Exists);
            else if (!QFile::rename(temp, path))
                result = Status::failed(ErrorOf(SQLITE_IOERR, linkErrno), QString::fromLocal8Bit(std::strerror(linkErrno)));
        }
    }
    QFile::remove(temp);
    return result;
}

Status RecordDb::open(const QString& path, int busyWaitMs) {
    if (db_) return Done();
    const QFileInfo info(path);
    if (!info.exists()) return Status::failed(DbError::Missing);
    // SQLite would take an empty file for a new, empty database.
    if (info.isFile() && info.size() == 0) return Status::failed(DbError::Empty);
    const QByteArray p = QFile::encodeName(path);
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(p.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    OwnedConnection db(raw);  // declared before every statement below: closed after them
    if (opened != SQLITE_OK) {
        Failure f = FailureOf(db.get());
        if (f.error == DbError::Io) f.error = DbError::NoAccess;
        return Status::failed(f);
    }
    sqlite3_busy_timeout(db.get(), busyWaitMs);
    // A double-quoted name that is not a column must be an error, never a string: otherwise
    // the probe below would take a file lacking one of its fields for ours.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Only reads: a file that is not our store is reported, never changed. The checks run in
    // one read transaction: once the first read has the file's shared lock no writer can
    // slip in, so a busy file fails at that first read, as Busy, and is never mistaken for
    // another program's database.
    if (sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return Status::failed(FailureOf(db.get()));
    // A prepare that fails for want of a table or a column says the file is not ours; one
    // that fails for another reason (busy, I/O) says only that it could not be read.
    auto prepareFailure = [&](int rc) {
        Failure f = FailureOf(db.get());
        if ((rc & 0xFF) == SQLITE_ERROR) f.error = DbError::OtherSchema;
        return Status::failed(std::move(f));
    };

    OwnedStatement s;
    int rc = Prepare(db.get(), "PRAGMA quick_check(1)", s);
    if (rc != SQLITE_OK) return Status::failed(FailureOf(db.get()));
    rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) return Status::failed(FailureOf(db.get()));
    const QString check = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    if (check != QLatin1String("ok")) return Status::failed({DbError::Damaged, check});

    QStringList names;
    rc = Prepare(db.get(), "SELECT name FROM fields ORDER BY pos", s);
    if (rc != SQLITE_OK) return prepareFailure(rc);
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        names << QString::fromUtf8(name ? name : "");
    }
    if (rc != SQLITE_DONE) return Status::failed(FailureOf(db.get()));
    // A store names at least one field, each a plain identifier the records table holds.
    if (names.isEmpty()) return Status::failed({DbError::OtherSchema, QStringLiteral("no fields")});
    std::string probe = "SELECT key, num, deleted";
    for (const QString& n : names) {
        if (!ValidName(n)) return Status::failed({DbError::OtherSchema, n});
        probe += ", \"" + n.toStdString() + "\"";
    }
    probe += " FROM records LIMIT 0";
    rc = Prepare(db.get(), probe.c_str(), s);
    if (rc != SQLITE_OK) return prepareFailure(rc);
    s.reset();
    if (sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return Status::failed(FailureOf(db.get()));
    // The identity is taken after SQLite has the file open: a replacement between the two
    // would only be noticed at the next use, which then opens the new file.
    if (!Identity(path, dev_, ino_)) return Status::failed({DbError::Moved, {}});
    db_ = db.release();
    fieldNames_ = names;
    path_ = path;
    return Done();
}

RecordDb::FileState RecordDb::fileState() const {
    unsigned long long dev = 0, ino = 0;
    if (!Identity(path_, dev, ino)) return errno == ENOENT || errno == ENOTDIR ? FileState::Missing : FileState::Same;
    return dev == dev_ && ino == ino_ ? FileState::Same : FileState::Replaced;
}

Status RecordDb::exec(const char* sql) {
    if (!db_) return NotOpen();
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Status::failed(lastFailure());
    return Done();
}

Status RecordDb::beginWrite() { return exec("BEGIN IMMEDIATE"); }

Status RecordDb::finishWrite(Status result) {
    if (result.isDone()) {
        Status committed = exec("COMMIT");
        if (committed.isDone()) return committed;
        result = committed;
    }
    // After some errors SQLite has already rolled back by itself; then this one fails
    // harmlessly.
    if (sqlite3_get_autocommit(db_) == 0) (void)exec("ROLLBACK");
    return result;
}

Result<int> RecordDb::count() {
    if (!db_) return NotOpen().as<int>();
    // Numbers are dense, so the highest one is the count: an index look-up, not a scan.
    Use s(prepare("SELECT IFNULL(MAX(num), 0) FROM records"));
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return Result<int>::failed(lastFailure());
    return Result<int>::done(sqlite3_column_int(s.get(), 0));
}

Result<int> RecordDb::append(const std::vector<FieldValue>& values, qint64* key) {
    if (!db_) return NotOpen().as<int>();
    int n = 0;
    qint64 added = 0;
    Status written = transaction([&]() -> Status {
        {
            Use s(prepare("INSERT INTO records(num) SELECT IFNULL(MAX(num), 0) + 1 FROM records"));
            if (!s || sqlite3_step(s.get()) != SQLITE_DONE) return Status::failed(lastFailure());
        }
        // The key is the row id SQLite gave the record; our write lock keeps it ours.
        added = sqlite3_last_insert_rowid(db_);
        const Result<int> c = count();
        if (!c.isDone()) return c.as<Unit>();
        n = c.value();
        if (values.empty()) return Done();
        const Status u = update(n, values);
        // The row was just inserted: an absent one is a failure here.
        return u.isAbsent() ? Status::failed(DbError::Io, QStringLiteral("new record vanished")) : u;
    });
    if (written.isDone() && key) *key = added;
    return written.with(n);
}

Result<bool> RecordDb::appendIfEmpty(const std::vector<FieldValue>& values) {
    if (!db_) return NotOpen().as<bool>();
    bool appended = false;
    const Status written = transaction([&]() -> Status {
        const Result<int> c = count();
        if (!c.isDone()) return c.as<Unit>();
        if (c.value() != 0) return Done();
        {
            Use s(prepare("INSERT INTO records(num) VALUES(1)"));
            if (!s || sqlite3_step(s.get()) != SQLITE_DONE) return Status::failed(lastFailure());
        }
        appended = true;
        if (values.empty()) return Done();
        const Status u = update(1, values);
        return u.isAbsent() ? Status::failed(DbError::Io, QStringLiteral("new record vanished")) : u;
    });
    return written.with(appended);
}

Status RecordDb::update(int n, const std::vector<FieldValue>& values) {
    if (!db_) return NotOpen();
    if (values.empty()) {
        const Result<qint64> k = keyOf(n);
        return k.isDone() ? Done() : k.as<Unit>();
    }
    std::string sql = "UPDATE records SET ";
    for (size_t i = 0; i < values.size(); ++i) {
        if (!fieldNames_.contains(values[i].name))
            return Status::failed(DbError::OtherSchema, QStringLiteral("no field ") + values[i].name);
        sql += (i ? ", \"" : "\"") + values[i].name.toStdString() + "\" = ?";
    }
    sql += " WHERE num = ?";
    // One UPDATE statement is atomic by itself, also inside a transaction.
    Use s(prepare(sql));
    if (!s) return Status::failed(lastFailure());
    for (size_t i = 0; i < values.size(); ++i)
        if (!BindValue(s.get(), static_cast<int>(i) + 1, values[i].value)) return Status::failed(lastFailure());
    if (!BindInt(s.get(), static_cast<int>(values.size()) + 1, n)) return Status::failed(lastFailure());
    if (sqlite3_step(s.get()) != SQLITE_DONE) return Status::failed(lastFailure());
    return sqlite3_changes(db_) == 1 ? Done() : Status::absent();
}

Status RecordDb::markDeleted(int n) {
    if (!db_) return NotOpen();
    Use s(prepare("UPDATE records SET deleted = 1 WHERE num = ?"));
    if (!s) return Status::failed(lastFailure());
    if (!BindInt(s.get(), 1, n)) return Status::failed(lastFailure());
    if (sqlite3_step(s.get()) != SQLITE_DONE) return Status::failed(lastFailure());
    return sqlite3_changes(db_) == 1 ? Done() : Status::absent();
}

Result<bool> RecordDb::isDeleted(int n) {
    if (!db_) return NotOpen().as<bool>();
    Use s(prepare("SELECT deleted FROM records WHERE num = ?"));
    if (!s) return Result<bool>::failed(lastFailure());
    if (!BindInt(s.get(), 1, n)) return Result<bool>::failed(lastFailure());
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) return Result<bool>::done(sqlite3_column_int(s.get(), 0) != 0);
    if (rc == SQLITE_DONE) return Result<bool>::absent();
    return Result<bool>::failed(lastFailure());
}

Result<QByteArray> RecordDb::readBytes(int n, const QString& field) {
    if (!db_) return NotOpen().as<QByteArray>();
    if (!fieldNames_.contains(field)) return Result<QByteArray>::failed(DbError::OtherSchema, field);
    Use s(prepare("SELECT \"" + field.toStdString() + "\" FROM records WHERE num = ?"));
    if (!s) return Result<QByteArray>::failed(lastFailure());
    if (!BindInt(s.get(), 1, n)) return Result<QByteArray>::failed(lastFailure());
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE) return Result<QByteArray>::absent();
    if (rc != SQLITE_ROW) return Result<QByteArray>::failed(lastFailure());
    const void* data = sqlite3_column_blob(s.get(), 0);
    const int size = sqlite3_column_bytes(s.get(), 0);
    return Result<QByteArray>::done(QByteArray(static_cast<const char*>(data), size));
}

Result<QString> RecordDb::readText(int n, const QString& field) {
    if (!db_) return NotOpen().as<QString>();
    if (!fieldNames_.contains(field)) return Result<QString>::failed(DbError::OtherSchema, field);
    Use s(prepare("SELECT \"" + field.toStdString() + "\" FROM records WHERE num = ?"));
    if (!s) return Result<QString>::failed(lastFailure());
    if (!BindInt(s.get(), 1, n)) return Result<QString>::failed(lastFailure());
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE) return Result<QString>::absent();
    if (rc != SQLITE_ROW) return Result<QString>::failed(lastFailure());
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    return Result<QString>::done(QString::fromUtf8(text, sqlite3_column_bytes(s.get(), 0)));
}

Status RecordDb::purge() {
    if (!db_) return NotOpen();
    return transaction([&]() -> Status {
        // Renumbering in increasing order never collides: each survivor moves to a number
        // that was held by a removed record or by itself.
        Status removed = exec("DELETE FROM records WHERE deleted <> 0");
        if (!removed.isDone()) return removed;
        std::vector<std::pair<qint64, int>> moves;
        {
            Use select(prepare("SELECT key, num FROM records ORDER BY num"));
            if (!select) return Status::failed(lastFailure());
            int next = 1;
            int rc;
            while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
                const qint64 key = sqlite3_column_int64(select.get(), 0);
                if (sqlite3_column_int(select.get(), 1) != next) moves.emplace_back(key, next);
                ++next;
            }
            if (rc != SQLITE_DONE) return Status::failed(lastFailure());
        }
        for (const auto& [key, num] : moves) {
            Use s(prepare("UPDATE records SET num = ? WHERE key = ?"));
            if (!s) return Status::failed(lastFailure());
            if (!BindInt(s.get(), 1, num) || !BindInt64(s.get(), 2, key)) return Status::failed(lastFailure());
            if (sqlite3_step(s.get()) != SQLITE_DONE) return Status::failed(lastFailure());
        }
        return Done();
    });
}

Result<qint64> RecordDb::keyOf(int n) {
    if (!db_) return NotOpen().as<qint64>();
    Use s(prepare("SELECT key FROM records WHERE num = ?"));
    if (!s) return Result<qint64>::failed(lastFailure());
    if (!BindInt(s.get(), 1, n)) return Result<qint64>::failed(lastFailure());
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) return Result<qint64>::done(sqlite3_column_int64(s.get(), 0));
    if (rc == SQLITE_DONE) return Result<qint64>::absent();
    return Result<qint64>::failed(lastFailure());
}

Result<int> RecordDb::numberOf(qint64 key) {
    if (!db_) return NotOpen().as<int>();
    if (key <= 0) return Result<int>::absent();
    Use s(prepare("SELECT num FROM records WHERE key = ?"));
    if (!s) return Result<int>::failed(lastFailure());
    if (!BindInt64(s.get(), 1, key)) return Result<int>::failed(lastFailure());
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) return Result<int>::done(sqlite3_column_int(s.get(), 0));
    if (rc == SQLITE_DONE) return Result<int>::absent();
    return Result<int>::failed(lastFailure());
}

namespace {

// The value of result column `col` as its field's type: Bytes as QByteArray, Text as QString.
QVariant ColumnValue(sqlite3_stmt* s, int col) {
    if (sqlite3_column_type(s, col) == SQLITE_BLOB)
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(s, col)), sqlite3_column_bytes(s, col));
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, col)), sqlite3_column_bytes(s, col));
}

// Fills `row` from a statement that selects num, key, deleted and then `fields` values.
void FillRow(sqlite3_stmt* s, int fields, RecordDb::Row& row) {
    row.number = sqlite3_column_int(s, 0);
    row.key = sqlite3_column_int64(s, 1);
    row.deleted = sqlite3_column_int(s, 2) != 0;
    row.values.clear();
    for (int i = 0; i < fields; ++i) row.values.push_back(ColumnValue(s, i + 3));
}

}  // namespace

Status RecordDb::readEach(const QStringList& fields, const std::function<void(Row&)>& visit) {
    if (!db_) return NotOpen();
    std::string sql = "SELECT num, key, deleted";
    for (const QString& f : fields) {
        if (!fieldNames_.contains(f)) return Status::failed(DbError::OtherSchema, f);
        sql += ", \"" + f.toStdString() + "\"";
    }
    sql += " FROM records ORDER BY num";
    // One statement: SQLite holds its read lock from the first row to the last.
    Use s(prepare(sql));
    if (!s) return Status::failed(lastFailure());
    Row row;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        FillRow(s.get(), static_cast<int>(fields.size()), row);
        visit(row);
    }
    if (rc != SQLITE_DONE) return Status::failed(lastFailure());
    return Done();
}

Result<std::vector<RecordDb::Row>> RecordDb::readAll(const QStringList& fields) {
    std::vector<Row> rows;
    const Status read = readEach(fields, [&](Row& row) { rows.push_back(std::move(row)); });
    return read.with(std::move(rows));
}

Result<RecordDb::Row> RecordDb::readLive(qint64 key, const QStringList& fields) {
    using R = Result<Row>;
    if (!db_) return NotOpen().as<Row>();
    if (key <= 0) return R::absent();
    std::string sql = "SELECT num, key, deleted";
    for (const QString& f : fields) {
        if (!fieldNames_.contains(f)) return R::failed(DbError::OtherSchema, f);
        sql += ", \"" + f.toStdString() + "\"";
    }
    sql += " FROM records WHERE key = ? AND deleted = 0";
    Use s(prepare(sql));
    if (!s) return R::failed(lastFailure());
    if (!BindInt64(s.get(), 1, key)) return R::failed(lastFailure());
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE) return R::absent();
    if (rc != SQLITE_ROW) return R::failed(lastFailure());
    Row row;
    FillRow(s.get(), static_cast<int>(fields.size()), row);
    return R::done(std::move(row));
}

Result<qint64> RecordDb::readExtra(const QString& name) {
    if (!db_) return NotOpen().as<qint64>();
    {
        // A file no one has written an extra value to has no such table: nothing is set.
        Use s(prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'extra'"));
        if (!s) return Result<qint64>::failed(lastFailure());
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_DONE) return Result<qint64>::absent();
        if (rc != SQLITE_ROW) return Result<qint64>::failed(lastFailure());
    }
    Use s(prepare("SELECT value FROM extra WHERE name = ?"));
    if (!s) return Result<qint64>::failed(lastFailure());
    const QByteArray n = name.toUtf8();
    sqlite3_bind_text(s.get(), 1, n.constData(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) return Result<qint64>::done(sqlite3_column_int64(s.get(), 0));
    if (rc == SQLITE_DONE) return Result<qint64>::absent();
    return Result<qint64>::failed(lastFailure());
}

Status RecordDb::writeExtra(const QString& name, std::optional<qint64> value) {
    if (!db_) return NotOpen();
    const QByteArray n = name.toUtf8();
    if (!value) {
        const Result<qint64> there = readExtra(name);
        if (!there.isDone()) return there.isAbsent() ? Done() : there.as<Unit>();
        Use s(prepare("DELETE FROM extra WHERE name = ?"));
        if (!s) return Status::failed(lastFailure());
        sqlite3_bind_text(s.get(), 1, n.constData(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(s.get()) != SQLITE_DONE) return Status::failed(lastFailure());
        return Done();
    }
    const Status made = exec("CREATE TABLE IF NOT EXISTS extra(name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
    if (!made.isDone()) return made;
    Use s(prepare("INSERT OR REPLACE INTO extra(name, value) VALUES(?, ?)"));
    if (!s) return Status::failed(lastFailure());
    sqlite3_bind_text(s.get(), 1, n.constData(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.get(), 2, *value);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return Status::failed(lastFailure());
    return Done();
}

}  // namespace tolvane::platform
