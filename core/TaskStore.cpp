#include "core/TaskStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

namespace tolvane {
namespace {

using platform::DbError;
using platform::Done;
using platform::Failure;
using platform::Status;

std::vector<platform::FieldValue> Values(const TaskFields& f) {
    std::vector<platform::FieldValue> v;
    if (f.B) v.push_back({QStringLiteral("B"), *f.B});
    if (f.C) v.push_back({QStringLiteral("C"), *f.C});
    if (f.D) v.push_back({QStringLiteral("D"), *f.D});
    if (f.E) v.push_back({QStringLiteral("E"), *f.E});
    return v;
}

std::vector<platform::FieldDef> Fields() {
    using platform::FieldKind;
    return {{QStringLiteral("B"), FieldKind::Bytes, 20},
            {QStringLiteral("C"), FieldKind::Bytes, 20},
            {QStringLiteral("D"), FieldKind::Text, 100},
            {QStringLiteral("E"), FieldKind::Text, 512}};
}

}  // namespace

TaskStore::TaskStore(const QString& runDir, int busyWaitMs)
    : path_(runDir + QStringLiteral("/task.edb")), busyWaitMs_(busyWaitMs) {}

bool TaskStore::Exists() const { return QFileInfo::exists(path_); }

Status TaskStore::Create() {
    std::lock_guard lock(mutex_);
    return platform::RecordDb::create(path_, Fields());
}

Status TaskStore::OpenOrCreate() {
    std::lock_guard lock(mutex_);
    return ReadyLocked();
}

Status TaskStore::OpenOrCreateLocked() {
    if (db_.isOpen()) return Done();
    const QFileInfo info(path_);
    if (!info.exists() && !info.isSymLink()) {
        // A file made meanwhile by someone else is not replaced: create() refuses it.
        // Made with its countdown slot: no one opening it meanwhile finds it without one.
        const Status made = platform::RecordDb::create(path_, Fields(), Values(DefaultRecord()));
        if (made.isFailed() && made.error() != DbError::Exists) return made;
    }
    Status opened = db_.open(path_, busyWaitMs_);
    if (!opened.isDone()) return opened;
    NoteIdentityLocked();
    // A store without records (its first start was cut short, or every task was purged)
    // gets its countdown slot back: otherwise the first task added would take record 1,
    // which never rings as an ordinary task and which a countdown overwrites.
    // Looked at first with a plain read (a write would wait for another program's read); the
    // slot is then added in one transaction, so another connection doing the same meanwhile
    // adds no second one.
    if (db_.count() == 0) (void)db_.appendIfEmpty(Values(DefaultRecord()));
    return Done();
}

TaskStore::Result<bool> TaskStore::CheckFileLocked() {
    bool changed = false;
    if (db_.isOpen() && db_.fileState() != platform::RecordDb::FileState::Same) {
        // Writes to the old file would go to an unlinked inode (lost at the next start) or to
        // a file no longer at our path: drop it and take the one there now, or make one.
        db_.close();
        NoteIdentityLocked();
        changed = true;
    }
    const Status ready = OpenOrCreateLocked();
    if (changed) {
        ++generation_;
        if (fileChanged_) fileChanged_();
    }
    if (!ready.isDone()) return ready.as<bool>();
    return Result<bool>::done(changed);
}

Status TaskStore::ReadyLocked() {
    const Result<bool> checked = CheckFileLocked();
    return checked.isDone() ? Done() : checked.as<platform::Unit>();
}

void TaskStore::NoteIdentityLocked() {
    const auto [dev, ino] = db_.fileIdentity();
    openDev_.store(dev);
    openIno_.store(ino);
}

bool TaskStore::FileChangedOnDisk() const {
    const unsigned long long dev = openDev_.load(), ino = openIno_.load();
    if (dev == 0 && ino == 0) return false;
    struct stat st {};
    if (::stat(QFile::encodeName(path_).constData(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    return static_cast<unsigned long long>(st.st_dev) != dev || static_cast<unsigned long long>(st.st_ino) != ino;
}

void TaskStore::setFileChangedCallback(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    fileChanged_ = std::move(callback);
}

quint64 TaskStore::fileGeneration() {
    std::lock_guard lock(mutex_);
    return generation_;
}

TaskStore::Result<bool> TaskStore::CheckFile() {
    std::lock_guard lock(mutex_);
    return CheckFileLocked();
}

QString TaskStore::ReasonText(DbError error) {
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
    case DbError::Busy: return QStringLiteral("文件正被其他程序占用");
    case DbError::Moved: return QStringLiteral("文件已被删除或替换");
    case DbError::NotOpen: return QStringLiteral("文件无法打开");
    case DbError::Io: return QStringLiteral("读写出错");
    }
    return QStringLiteral("读写出错");
}

QString TaskStore::FailureText(const Failure& failure) const {
    return QStringLiteral("任务数据库“%1”：%2").arg(QDir::toNativeSeparators(path_), ReasonText(failure.error));
}

Status TaskStore::Purge() {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    return ready.isDone() ? db_.purge() : ready;
}

TaskStore::Result<int> TaskStore::RecordCount() {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    return ready.isDone() ? db_.count() : ready.as<int>();
}

TaskStore::Result<qint64> TaskStore::AddRecord(const TaskFields& fields) {
    // A record with a field left out would be unusable; refuse it instead of keeping it.
    if (!fields.B || !fields.C || !fields.D || !fields.E)
        return Result<qint64>::failed(DbError::Io, QStringLiteral("a field is missing"));
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    if (!ready.isDone()) return ready.as<qint64>();
    qint64 key = 0;
    const Result<int> added = db_.append(Values(fields), &key);
    return added.with(key);
}

Status TaskStore::UpdateRecord(int n, const TaskFields& fields) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    return ready.isDone() ? db_.update(n, Values(fields)) : ready;
}

TaskFields TaskStore::DefaultRecord() {
    return {QByteArray(2, '\0'), QByteArray(3, '\0'), QStringLiteral("0"), QStringLiteral("0|1|")};
}

Status TaskStore::ClearSlotLocked() {
    const Status cleared = db_.update(1, Values(DefaultRecord()));
    if (cleared.isFailed()) return cleared;
    // The instant goes with it: a slot written again later by another program must not wake
    // an old countdown.
    return db_.writeExtra(QLatin1String(kCountdownDueName), std::nullopt);
}

Status TaskStore::DeleteLocked(int n) {
    if (n == 1) return ClearSlotLocked();
    return db_.markDeleted(n);
}

Status TaskStore::DeleteRecord(int n) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    if (!ready.isDone()) return ready;
    return db_.transaction([&] { return DeleteLocked(n); });
}

TaskStore::Result<qint64> TaskStore::CountdownDueLocked() {
    const Result<QByteArray> b = db_.readBytes(1, QStringLiteral("B"));
    if (!b.isDone()) return b.as<qint64>();
    const QByteArray& bytes = b.value();
    const bool countdown = bytes.size() >= 2 && bytes.at(0) != 0 &&
                           (static_cast<unsigned char>(bytes.at(1)) == kCountdown ||
                            static_cast<unsigned char>(bytes.at(1)) == kDelayed);
    if (!countdown) return Result<qint64>::absent();
    return db_.readExtra(QLatin1String(kCountdownDueName));
}

Status TaskStore::SetCountdown(const TaskFields& fields, qint64 dueMs) {
    if (!fields.B || !fields.C || !fields.D || !fields.E)
        return Status::failed(DbError::Io, QStringLiteral("a field is missing"));
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    if (!ready.isDone()) return ready;
    return db_.transaction([&]() -> Status {
        const Status written = db_.update(1, Values(fields));
        if (!written.isDone()) return written;
        return db_.writeExtra(QLatin1String(kCountdownDueName), dueMs);
    });
}

TaskStore::Result<qint64> TaskStore::CountdownDue() {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    return ready.isDone() ? CountdownDueLocked() : ready.as<qint64>();
}

Status TaskStore::UpdateCountdown(const TaskFields& fields, std::optional<qint64> dueMs) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    if (!ready.isDone()) return ready;
    return db_.transaction([&]() -> Status {
        const Result<qint64> due = CountdownDueLocked();
        if (!due.isDone()) return due.as<platform::Unit>();
        const Status written = db_.update(1, Values(fields));
        if (!written.isDone()) return written;
        return dueMs ? db_.writeExtra(QLatin1String(kCountdownDueName), *dueMs) : Done();
    });
}

TaskStore::Result<bool> TaskStore::EndCountdown(qint64 dueMs) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    if (!ready.isDone()) return ready.as<bool>();
    bool ended = false;
    const Status written = db_.transaction([&]() -> Status {
        const Result<qint64> due = CountdownDueLocked();
        if (due.isFailed()) return due.as<platform::Unit>();
        // Another countdown (set after this one began ringing) or none: nothing to end.
        if (due.isAbsent() || due.value() != dueMs) return Done();
        const Status cleared = ClearSlotLocked();
        ended = cleared.isDone();
        return cleared;
    });
    return written.with(ended);
}

TaskStore::Result<bool> TaskStore::IsDeleted(int n) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    return ready.isDone() ? db_.isDeleted(n) : ready.as<bool>();
}

TaskStore::Result<QByteArray> TaskStore::ReadB(int n) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    return ready.isDone() ? db_.readBytes(n, QStringLiteral("B")) : ready.as<QByteArray>();
}

TaskStore::Result<QByteArray> TaskStore::ReadC(int n) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    return ready.isDone() ? db_.readBytes(n, QStringLiteral("C")) : ready.as<QByteArray>();
}

TaskStore::Result<QString> TaskStore::ReadD(int n) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    return ready.isDone() ? db_.readText(n, QStringLiteral("D")) : ready.as<QString>();
}

TaskStore::Result<QString> TaskStore::ReadE(int n) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    return ready.isDone() ? db_.readText(n, QStringLiteral("E")) : ready.as<QString>();
}

TaskStore::Result<qint64> TaskStore::KeyOf(int n) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    return ready.isDone() ? db_.keyOf(n) : ready.as<qint64>();
}

TaskStore::Result<int> TaskStore::NumberOf(qint64 key) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    return ready.isDone() ? db_.numberOf(key) : ready.as<int>();
}

TaskStore::Result<int> TaskStore::LiveNumberOf(qint64 key) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    if (!ready.isDone()) return ready.as<int>();
    // One statement: a purge through another connection renumbers between two statements,
    // and a number looked up before it would then name another record (or none).
    const auto row = db_.readLive(key, {});
    return row.isDone() ? Result<int>::done(row.value().number) : row.as<int>();
}

TaskStore::Result<TaskFields> TaskStore::ReadKey(qint64 key) {
    using R = Result<TaskFields>;
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    if (!ready.isDone()) return ready.as<TaskFields>();
    // One statement for the same reason as LiveNumberOf: our lock keeps out only this
    // store's own writers, not another connection's purge.
    const auto row = db_.readLive(key, {QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E")});
    if (!row.isDone()) return row.as<TaskFields>();
    const auto& v = row.value().values;
    return R::done({v[0].toByteArray(), v[1].toByteArray(), v[2].toString(), v[3].toString()});
}

Status TaskStore::DeleteKey(qint64 key) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    if (!ready.isDone()) return ready;
    // Found and marked in one transaction: a purge through another connection between the
    // two would make the number name another record.
    return db_.transaction([&]() -> Status {
        const Result<int> n = db_.numberOf(key);
        return n.isDone() ? DeleteLocked(n.value()) : n.as<platform::Unit>();
    });
}

Status TaskStore::UpdateKey(qint64 key, const TaskFields& fields) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    if (!ready.isDone()) return ready;
    return db_.transaction([&]() -> Status {
        const Result<int> n = db_.numberOf(key);
        if (!n.isDone()) return n.as<platform::Unit>();
        const Result<bool> deleted = db_.isDeleted(n.value());
        if (!deleted.isDone()) return deleted.as<platform::Unit>();
        if (deleted.value()) return Status::absent();
        return db_.update(n.value(), Values(fields));
    });
}

Status TaskStore::DeleteKeys(const std::vector<qint64>& keys) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    if (!ready.isDone()) return ready;
    return db_.transaction([&]() -> Status {
        for (qint64 key : keys) {
            const Result<int> n = db_.numberOf(key);
            if (n.isAbsent()) continue;
            if (n.isFailed()) return n.as<platform::Unit>();
            const Status deleted = DeleteLocked(n.value());
            if (deleted.isFailed()) return deleted;
        }
        return Done();
    });
}

Status TaskStore::SetEnabledKeys(const std::vector<qint64>& keys, bool enabled) {
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    if (!ready.isDone()) return ready;
    return db_.transaction([&]() -> Status {
        for (qint64 key : keys) {
            const Result<int> n = db_.numberOf(key);
            if (n.isAbsent()) continue;
            if (n.isFailed()) return n.as<platform::Unit>();
            if (n.value() == 1) {
                // The countdown slot is listed only while a countdown is pending: disabling it
                // ends the countdown, enabling it has nothing to do.
                if (enabled) continue;
                const Status ended = ClearSlotLocked();
                if (ended.isFailed()) return ended;
                continue;
            }
            const Result<QByteArray> b = db_.readBytes(n.value(), QStringLiteral("B"));
            if (b.isFailed()) return b.as<platform::Unit>();
            if (!b.isDone() || b.value().isEmpty()) continue;
            QByteArray changed = b.value();
            changed[0] = enabled ? 1 : 0;
            const Status written = db_.update(n.value(), {{QStringLiteral("B"), changed}});
            if (written.isFailed()) return written;
        }
        return Done();
    });
}

TaskStore::Result<std::vector<TaskRow>> TaskStore::ReadAll(bool withPrompt) {
    QStringList fields{QStringLiteral("B"), QStringLiteral("C")};
    if (withPrompt) fields << QStringLiteral("D") << QStringLiteral("E");
    // Each row goes straight into its TaskRow: no second copy of the whole store is held
    // while the answer is built (a re-plan of a large store reads it all).
    std::vector<TaskRow> out;
    std::lock_guard lock(mutex_);
    const Status ready = ReadyLocked();
    if (!ready.isDone()) return ready.as<std::vector<TaskRow>>();
    const Status read = db_.readEach(fields, [&](platform::RecordDb::Row& r) {
        out.push_back({r.number, r.key, r.deleted, r.values[0].toByteArray(), r.values[1].toByteArray(),
                       withPrompt ? r.values[2].toString() : QString(), withPrompt ? r.values[3].toString() : QString()});
    });
    if (!read.isDone()) return read.as<std::vector<TaskRow>>();
    return Result<std::vector<TaskRow>>::done(std::move(out));
}

}  // namespace tolvane
