#include "core/TaskStore.h"

#include <QFileInfo>

namespace tolvane {
namespace {

std::vector<platform::FieldValue> Values(const TaskFields& f) {
    std::vector<platform::FieldValue> v;
    if (f.B) v.push_back({QStringLiteral("B"), *f.B});
    if (f.C) v.push_back({QStringLiteral("C"), *f.C});
    if (f.D) v.push_back({QStringLiteral("D"), *f.D});
    if (f.E) v.push_back({QStringLiteral("E"), *f.E});
    return v;
}

}  // namespace

TaskStore::TaskStore(const QString& runDir) : path_(runDir + QStringLiteral("/task.edb")) {}

bool TaskStore::Exists() const { return QFileInfo::exists(path_); }

bool TaskStore::Create() {
    std::lock_guard lock(mutex_);
    using platform::FieldKind;
    return platform::RecordDb::create(path_,
                                      {{QStringLiteral("B"), FieldKind::Bytes, 20},
                                       {QStringLiteral("C"), FieldKind::Bytes, 20},
                                       {QStringLiteral("D"), FieldKind::Text, 100},
                                       {QStringLiteral("E"), FieldKind::Text, 512}},
                                      &lastError_);
}

bool TaskStore::Open() {
    std::lock_guard lock(mutex_);
    const bool open = db_.open(path_);
    lastError_ = db_.lastError();
    return open;
}

bool TaskStore::OpenOrCreate() {
    std::lock_guard lock(mutex_);
    return OpenOrCreateLocked();
}

bool TaskStore::OpenOrCreateLocked() {
    if (db_.isOpen()) return true;
    using platform::FieldKind;
    const QFileInfo info(path_);
    if (!info.exists() && !info.isSymLink()) {
        // A file made meanwhile by someone else is not replaced: create() refuses it.
        platform::DbError made = platform::DbError::None;
        if (!platform::RecordDb::create(path_,
                                        {{QStringLiteral("B"), FieldKind::Bytes, 20},
                                         {QStringLiteral("C"), FieldKind::Bytes, 20},
                                         {QStringLiteral("D"), FieldKind::Text, 100},
                                         {QStringLiteral("E"), FieldKind::Text, 512}},
                                        &made) &&
            made != platform::DbError::Exists) {
            lastError_ = made;
            return false;
        }
    }
    if (!db_.open(path_)) {
        lastError_ = db_.lastError();
        return false;
    }
    // A store without records (its first start was cut short, or every task was purged)
    // gets its countdown slot back: otherwise the first task added would take record 1,
    // which never rings as an ordinary task and which a countdown overwrites.
    if (db_.count() == 0) (void)db_.append(Values(DefaultRecord()));
    lastError_ = platform::DbError::None;
    return true;
}

bool TaskStore::ReadyLocked() { return db_.isOpen() || OpenOrCreateLocked(); }

platform::DbError TaskStore::lastError() {
    std::lock_guard lock(mutex_);
    return lastError_;
}

QString TaskStore::ReasonText(platform::DbError error) {
    using platform::DbError;
    switch (error) {
    case DbError::None: return {};
    case DbError::Missing: return QStringLiteral("文件不存在");
    case DbError::Empty: return QStringLiteral("文件是空的");
    case DbError::NotADatabase: return QStringLiteral("不是数据库文件");
    case DbError::Damaged: return QStringLiteral("文件已损坏或不完整");
    case DbError::OtherSchema: return QStringLiteral("不是本程序的任务数据库");
    case DbError::NoAccess: return QStringLiteral("没有写入权限");
    case DbError::DiskFull: return QStringLiteral("磁盘已满");
    case DbError::Exists: return QStringLiteral("文件已存在");
    case DbError::Io: return QStringLiteral("读写出错");
    }
    return QStringLiteral("读写出错");
}

bool TaskStore::Purge() {
    std::lock_guard lock(mutex_);
    return db_.purge();
}

int TaskStore::RecordCount() {
    std::lock_guard lock(mutex_);
    return db_.count();
}

bool TaskStore::AddRecord(const TaskFields& fields) {
    // A record with a field left out would be unusable; refuse it instead of keeping it.
    if (!fields.B || !fields.C || !fields.D || !fields.E) return false;
    std::lock_guard lock(mutex_);
    if (!ReadyLocked()) return false;
    const bool added = db_.append(Values(fields)) > 0;
    lastError_ = added ? platform::DbError::None : db_.lastError();
    return added;
}

bool TaskStore::UpdateRecord(int n, const TaskFields& fields) {
    std::lock_guard lock(mutex_);
    if (!ReadyLocked()) return false;
    const bool updated = db_.update(n, Values(fields));
    lastError_ = updated ? platform::DbError::None : db_.lastError();
    return updated;
}

TaskFields TaskStore::DefaultRecord() {
    return {QByteArray(2, '\0'), QByteArray(3, '\0'), QStringLiteral("0"), QStringLiteral("0|1|")};
}

bool TaskStore::DeleteLocked(int n) {
    if (n == 1) return db_.update(1, Values(DefaultRecord()));
    return db_.markDeleted(n);
}

void TaskStore::DeleteRecord(int n) {
    std::lock_guard lock(mutex_);
    if (ReadyLocked()) (void)DeleteLocked(n);
}

bool TaskStore::IsDeleted(int n) {
    std::lock_guard lock(mutex_);
    return db_.isDeleted(n);
}

QByteArray TaskStore::ReadB(int n) {
    std::lock_guard lock(mutex_);
    return db_.readBytes(n, QStringLiteral("B"));
}

QByteArray TaskStore::ReadC(int n) {
    std::lock_guard lock(mutex_);
    return db_.readBytes(n, QStringLiteral("C"));
}

QString TaskStore::ReadD(int n) {
    std::lock_guard lock(mutex_);
    return db_.readText(n, QStringLiteral("D"));
}

QString TaskStore::ReadE(int n) {
    std::lock_guard lock(mutex_);
    return db_.readText(n, QStringLiteral("E"));
}

qint64 TaskStore::KeyOf(int n) {
    std::lock_guard lock(mutex_);
    return db_.keyOf(n);
}

int TaskStore::NumberOfKey(qint64 key) {
    std::lock_guard lock(mutex_);
    return db_.numberOf(key);
}

QString TaskStore::ReadDOfKey(qint64 key) {
    std::lock_guard lock(mutex_);
    const int n = db_.numberOf(key);
    return n > 0 ? db_.readText(n, QStringLiteral("D")) : QString();
}

bool TaskStore::DeleteKey(qint64 key) {
    std::lock_guard lock(mutex_);
    if (!ReadyLocked()) return false;
    const int n = db_.numberOf(key);
    return n > 0 && DeleteLocked(n);
}

bool TaskStore::ReadKey(qint64 key, TaskFields& out) {
    std::lock_guard lock(mutex_);
    const int n = db_.numberOf(key);
    if (n <= 0 || db_.isDeleted(n)) return false;
    out.B = db_.readBytes(n, QStringLiteral("B"));
    out.C = db_.readBytes(n, QStringLiteral("C"));
    out.D = db_.readText(n, QStringLiteral("D"));
    out.E = db_.readText(n, QStringLiteral("E"));
    return true;
}

bool TaskStore::UpdateKey(qint64 key, const TaskFields& fields) {
    std::lock_guard lock(mutex_);
    if (!ReadyLocked()) return false;
    const int n = db_.numberOf(key);
    const bool updated = n > 0 && !db_.isDeleted(n) && db_.update(n, Values(fields));
    if (n > 0 && !updated) lastError_ = db_.lastError();
    return updated;
}

bool TaskStore::IsLiveKey(qint64 key) {
    std::lock_guard lock(mutex_);
    const int n = db_.numberOf(key);
    return n > 0 && !db_.isDeleted(n);
}

bool TaskStore::Snapshot(std::vector<TaskRow>& out, bool withPrompt) {
    out.clear();
    std::vector<platform::RecordDb::Row> rows;
    QStringList fields{QStringLiteral("B"), QStringLiteral("C")};
    if (withPrompt) fields << QStringLiteral("D");
    {
        std::lock_guard lock(mutex_);
        // A store that could not be opened at start is looked for again (not made: a scan
        // writes nothing).
        if (!db_.isOpen() && QFileInfo::exists(path_) && db_.open(path_)) lastError_ = platform::DbError::None;
        if (!db_.readAll(fields, rows)) return false;
    }
    out.reserve(rows.size());
    for (auto& r : rows)
        out.push_back({r.number, r.key, r.deleted, r.values[0].toByteArray(), r.values[1].toByteArray(),
                       withPrompt ? r.values[2].toString() : QString()});
    return true;
}

}  // namespace tolvane
