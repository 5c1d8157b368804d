#include "platform/RecordDb.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <map>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace tolvane::platform {
namespace {

bool ValidName(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch() && name != QLatin1String("key") && name != QLatin1String("num") &&
           name != QLatin1String("deleted");
}

// A prepared statement that resets itself when it goes out of scope.
class Stmt {
public:
    explicit Stmt(sqlite3_stmt* s) : s_(s) {}
    ~Stmt() {
        if (s_) { sqlite3_reset(s_); sqlite3_clear_bindings(s_); }
    }
    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

private:
    sqlite3_stmt* s_;
};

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
    switch (sysErrno) {
    case ENOSPC: case EDQUOT: case EFBIG: return DbError::DiskFull;
    case EACCES: case EPERM: case EROFS: return DbError::NoAccess;
    default: break;
    }
    // A write the system cut short: almost always a full disk, a quota or the file size
    // limit (SQLite does not keep the errno of a short write).
    if (code == SQLITE_IOERR_WRITE) return DbError::DiskFull;
    switch (code & 0xFF) {
    case SQLITE_FULL: return DbError::DiskFull;
    case SQLITE_NOTADB: return DbError::NotADatabase;
    case SQLITE_CORRUPT: return DbError::Damaged;
    case SQLITE_READONLY: case SQLITE_PERM: case SQLITE_AUTH: return DbError::NoAccess;
    case SQLITE_CANTOPEN: return DbError::NoAccess;
    default: return DbError::Io;
    }
}

DbError ErrorOf(sqlite3* db) {
    return db ? ErrorOf(sqlite3_extended_errcode(db), sqlite3_system_errno(db)) : DbError::Io;
}

}  // namespace

void RecordDb::NoteFailure() { lastError_ = ErrorOf(db_); }

sqlite3_stmt* RecordDb::prepare(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return nullptr;
    statements_.emplace(sql, s);
    return s;
}

RecordDb::~RecordDb() {
    if (!db_) return;
    for (auto& [sql, s] : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
}

bool RecordDb::create(const QString& path, const std::vector<FieldDef>& fields, DbError* why) {
    DbError ignored = DbError::None;
    DbError& error = why ? *why : ignored;
    error = DbError::None;
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink()) {
        error = DbError::Exists;
        return false;
    }
    if (fields.empty()) {
        error = DbError::Io;
        return false;
    }
    std::string sql =
        "CREATE TABLE fields(pos INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, kind TEXT NOT NULL, width INTEGER NOT NULL);"
        "CREATE TABLE records(key INTEGER PRIMARY KEY AUTOINCREMENT, num INTEGER NOT NULL UNIQUE, "
        "deleted INTEGER NOT NULL DEFAULT 0";
    std::string meta;
    int pos = 1;
    for (const FieldDef& f : fields) {
        if (!ValidName(f.name)) {
            error = DbError::Io;
            return false;
        }
        const std::string name = f.name.toStdString();
        const char* kind = f.kind == FieldKind::Bytes ? "BLOB" : "TEXT";
        sql += ", \"" + name + "\" " + kind + " NOT NULL DEFAULT " + (f.kind == FieldKind::Bytes ? "x''" : "''");
        meta += "INSERT INTO fields VALUES(" + std::to_string(pos++) + ",'" + name + "','" +
                (f.kind == FieldKind::Bytes ? "bytes" : "text") + "'," + std::to_string(f.width) + ");";
    }
    sql += ");";
    // Built beside the path and moved into place whole: a start cut short leaves no file
    // without its tables behind, and a file someone else made meanwhile is never replaced.
    const QString temp = path + QStringLiteral(".new-") + QString::number(QCoreApplication::applicationPid());
    QFile::remove(temp);
    sqlite3* db = nullptr;
    const QByteArray t = QFile::encodeName(temp);
    if (sqlite3_open_v2(t.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        error = ErrorOf(db);
        sqlite3_close(db);
        QFile::remove(temp);
        return false;
    }
    const std::string all = "BEGIN;" + sql + meta + "COMMIT;";
    bool ok = sqlite3_exec(db, all.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) error = ErrorOf(db);
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    if (ok) {
        const QByteArray p = QFile::encodeName(path);
        // link() refuses an existing name in one step; where hard links are not to be had,
        // a rename that checks first serves.
        if (::link(t.constData(), p.constData()) != 0) {
            const int linkErrno = errno;
            ok = linkErrno != EEXIST && QFile::rename(temp, path);
            if (!ok) error = linkErrno == EEXIST ? DbError::Exists : ErrorOf(SQLITE_IOERR, linkErrno);
        }
    } else if (error == DbError::None) {
        error = DbError::Io;
    }
    QFile::remove(temp);
    return ok;
}

bool RecordDb::open(const QString& path) {
    if (db_) return true;
    const QFileInfo info(path);
    if (!info.exists()) {
        lastError_ = DbError::Missing;
        return false;
    }
    if (info.isFile() && info.size() == 0) {
        lastError_ = DbError::Empty;  // SQLite would take it for a new, empty database
        return false;
    }
    const QByteArray p = QFile::encodeName(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        lastError_ = ErrorOf(db);
        if (lastError_ == DbError::Io) lastError_ = DbError::NoAccess;
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 2000);
    // Only reads: a file that is not our store is reported, never changed.
    auto fail = [&](DbError e) {
        lastError_ = e;
        sqlite3_close(db);
        return false;
    };
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &s, nullptr);
    QString check;
    if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW)
        check = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    const DbError checkError = rc == SQLITE_ROW ? DbError::None : ErrorOf(db);
    sqlite3_finalize(s);
    if (checkError != DbError::None) return fail(checkError);
    if (check != QLatin1String("ok")) return fail(DbError::Damaged);

    QStringList names;
    if (sqlite3_prepare_v2(db, "SELECT name FROM fields ORDER BY pos", -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
    // The records table must hold the fixed columns and every named field.
    std::string probe = "SELECT key, num, deleted";
    for (const QString& n : names) {
        if (!ValidName(n)) return fail(DbError::OtherSchema);
        probe += ", \"" + n.toStdString() + "\"";
    }
    probe += " FROM records LIMIT 0";
    if (names.isEmpty() || sqlite3_prepare_v2(db, probe.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return fail(DbError::OtherSchema);
    }
    sqlite3_finalize(s);
    db_ = db;
    fieldNames_ = names;
    lastError_ = DbError::None;
    return true;
}

bool RecordDb::exec(const char* sql) {
    return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int RecordDb::count() {
    if (!db_) return 0;
    // Numbers are dense, so the highest one is the count: an index look-up, not a scan.
    Stmt s(prepare("SELECT IFNULL(MAX(num), 0) FROM records"));
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return 0;
    return sqlite3_column_int(s.get(), 0);
}

int RecordDb::append(const std::vector<FieldValue>& values) {
    if (!db_) return 0;
    if (!exec("BEGIN IMMEDIATE")) {
        NoteFailure();
        return 0;
    }
    int n = 0;
    {
        Stmt s(prepare("INSERT INTO records(num) SELECT IFNULL(MAX(num), 0) + 1 FROM records"));
        if (s && sqlite3_step(s.get()) == SQLITE_DONE) n = count();
    }
    if (n > 0 && !values.empty() && !update(n, values)) n = 0;
    if (n > 0 && exec("COMMIT")) {
        lastError_ = DbError::None;
        return n;
    }
    NoteFailure();
    exec("ROLLBACK");
    return 0;
}

bool RecordDb::update(int n, const std::vector<FieldValue>& values) {
    if (!db_) return false;
    std::string sql = "UPDATE records SET ";
    for (size_t i = 0; i < values.size(); ++i) {
        if (!fieldNames_.contains(values[i].name)) return false;
        sql += (i ? ", \"" : "\"") + values[i].name.toStdString() + "\" = ?";
    }
    if (values.empty()) return numberOf(keyOf(n)) == n && n > 0;
    sql += " WHERE num = ?";
    // One UPDATE statement is atomic by itself, also inside append's transaction.
    Stmt s(prepare(sql));
    if (!s) return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (!BindValue(s.get(), static_cast<int>(i) + 1, values[i].value)) return false;
    sqlite3_bind_int(s.get(), static_cast<int>(values.size()) + 1, n);
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        NoteFailure();
        return false;
    }
    return sqlite3_changes(db_) == 1;
}

bool RecordDb::markDeleted(int n) {
    if (!db_) return false;
    Stmt s(prepare("UPDATE records SET deleted = 1 WHERE num = ?"));
    if (!s) return false;
    sqlite3_bind_int(s.get(), 1, n);
    return sqlite3_step(s.get()) == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

bool RecordDb::isDeleted(int n) {
    if (!db_) return false;
    Stmt s(prepare("SELECT deleted FROM records WHERE num = ?"));
    if (!s) return false;
    sqlite3_bind_int(s.get(), 1, n);
    return sqlite3_step(s.get()) == SQLITE_ROW && sqlite3_column_int(s.get(), 0) != 0;
}

QByteArray RecordDb::readBytes(int n, const QString& field) {
    if (!db_ || !fieldNames_.contains(field)) return {};
    Stmt s(prepare("SELECT \"" + field.toStdString() + "\" FROM records WHERE num = ?"));
    if (!s) return {};
    sqlite3_bind_int(s.get(), 1, n);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return {};
    const void* data = sqlite3_column_blob(s.get(), 0);
    const int size = sqlite3_column_bytes(s.get(), 0);
    return QByteArray(static_cast<const char*>(data), size);
}

QString RecordDb::readText(int n, const QString& field) {
    if (!db_ || !fieldNames_.contains(field)) return {};
    Stmt s(prepare("SELECT \"" + field.toStdString() + "\" FROM records WHERE num = ?"));
    if (!s) return {};
    sqlite3_bind_int(s.get(), 1, n);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return {};
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    return QString::fromUtf8(text, sqlite3_column_bytes(s.get(), 0));
}

bool RecordDb::purge() {
    if (!db_ || !exec("BEGIN IMMEDIATE")) return false;
    // Renumbering in increasing order never collides: each survivor moves to a number that
    // was held by a removed record or by itself.
    bool ok = exec("DELETE FROM records WHERE deleted <> 0");
    if (ok) {
        Stmt select(prepare("SELECT key, num FROM records ORDER BY num"));
        std::vector<std::pair<qint64, int>> moves;
        int next = 1;
        while (select && sqlite3_step(select.get()) == SQLITE_ROW) {
            const qint64 key = sqlite3_column_int64(select.get(), 0);
            if (sqlite3_column_int(select.get(), 1) != next) moves.emplace_back(key, next);
            ++next;
        }
        for (const auto& [key, num] : moves) {
            Stmt s(prepare("UPDATE records SET num = ? WHERE key = ?"));
            sqlite3_bind_int(s.get(), 1, num);
            sqlite3_bind_int64(s.get(), 2, key);
            if (sqlite3_step(s.get()) != SQLITE_DONE) { ok = false; break; }
        }
    }
    if (ok && exec("COMMIT")) return true;
    exec("ROLLBACK");
    return false;
}

qint64 RecordDb::keyOf(int n) {
    if (!db_) return 0;
    Stmt s(prepare("SELECT key FROM records WHERE num = ?"));
    if (!s) return 0;
    sqlite3_bind_int(s.get(), 1, n);
    return sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
}

int RecordDb::numberOf(qint64 key) {
    if (!db_ || key <= 0) return 0;
    Stmt s(prepare("SELECT num FROM records WHERE key = ?"));
    if (!s) return 0;
    sqlite3_bind_int64(s.get(), 1, key);
    return sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int(s.get(), 0) : 0;
}

}  // namespace tolvane::platform

namespace tolvane::platform {

bool RecordDb::readAll(const QStringList& fields, std::vector<Row>& rows) {
    rows.clear();
    if (!db_) return false;
    std::string sql = "SELECT num, key, deleted";
    for (const QString& f : fields) {
        if (!fieldNames_.contains(f)) return false;
        sql += ", \"" + f.toStdString() + "\"";
    }
    sql += " FROM records ORDER BY num";
    Stmt s(prepare(sql));
    if (!s) return false;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        Row row;
        row.number = sqlite3_column_int(s.get(), 0);
        row.key = sqlite3_column_int64(s.get(), 1);
        row.deleted = sqlite3_column_int(s.get(), 2) != 0;
        for (int i = 0; i < fields.size(); ++i) {
            const int col = i + 3;
            if (sqlite3_column_type(s.get(), col) == SQLITE_BLOB)
                row.values.emplace_back(QByteArray(static_cast<const char*>(sqlite3_column_blob(s.get(), col)),
                                                   sqlite3_column_bytes(s.get(), col)));
            else
                row.values.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), col)),
                                                          sqlite3_column_bytes(s.get(), col)));
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        rows.clear();
        return false;
    }
    return true;
}

}  // namespace tolvane::platform
