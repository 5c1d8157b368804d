#pragma once
// The task database task.edb: one TaskRecord per alarm task.
//
// Fields, in order: B (bytes: enabled flag, recurrence type, day flags), C (bytes: hour,
// minute, second), D (text: prompt flag and prompt), E (text: independent alarm flag|count|
// path). Record 1 is the countdown slot; ordinary tasks are records 2 and up. Records are
// numbered from 1 in the order added; deleting marks a record, Purge removes the marked ones
// and moves every following record down. Each record also has a stable key (never reused)
// so that a holder of a record can find the same task again after a purge.
//
// Every operation answers a platform::Result: Absent (no such record or key — the store
// was read and said so), Done (with the value), or Failed with its cause (busy, full disk,
// no access, damaged file, …). The cause travels with the answer; there is no shared
// "last error".
//
// The file is checked before each use (its device and inode against the ones opened): a
// task.edb deleted meanwhile is made again, one replaced meanwhile (a backup moved over it)
// is opened, and the file-changed callback is called so the holder can plan and show the
// new file's tasks. A store that could not be opened or made (a damaged file, a read-only or
// full folder) is tried again by every later operation, so repairing the cause is enough; a
// file that is there but is not our store is never overwritten, deleted or changed.
//
// Thread-safety: every operation is one indivisible step (one lock per operation); any
// thread may call any operation. Record numbers obtained earlier may name another record
// after a purge ran on another thread; keys never do.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/RecordDb.h"
#include "platform/Result.h"

namespace tolvane {

// The four fields of a task; a field left empty is "not supplied".
struct TaskFields {
    std::optional<QByteArray> B;
    std::optional<QByteArray> C;
    std::optional<QString> D;
    std::optional<QString> E;
};

// One record as seen by a single consistent read of the whole store.
struct TaskRow {
    int number = 0;
    qint64 key = 0;
    bool deleted = false;
    QByteArray B;
    QByteArray C;
    QString D;  // only when asked for (ReadAll's `withPrompt`)
    QString E;  // the same: the task's own sound (see core/OwnSound.h)
};

// Recurrence types, byte 1 of field B.
enum TaskType : unsigned char {
    kOnce = 0, kDaily = 1, kWeekly = 2, kMonthly = 3, kWorkday = 4, kCountdown = 5, kDelayed = 6
};

class TaskStore {
public:
    using Status = platform::Status;
    template <class T>
    using Result = platform::Result<T>;

    // `runDir` is the program's folder; the database is runDir + "/task.edb". An operation
    // that meets another program's lock on the file waits up to `busyWaitMs`, then answers
    // Failed(Busy).
    explicit TaskStore(const QString& runDir, int busyWaitMs = 2000);
    TaskStore(const TaskStore&) = delete;
    TaskStore& operator=(const TaskStore&) = delete;

    const QString& path() const { return path_; }

    bool Exists() const;
    // Creates the database file with fields B, C, D, E and no records. Failed(Exists) if a
    // file is there already (which is never touched). Does not open it.
    Status Create();
    // Opens the store, making it first when the file is missing, and gives a store without
    // records its countdown slot (record 1) back. Failed leaves any file that is there as it
    // was, with the cause. Every other operation does this first by itself.
    Status OpenOrCreate();

    // Called (on the thread of the operation that noticed it, with the store's lock held)
    // after the store found its file deleted or replaced and opened the one now at the path.
    // The callback must only post work elsewhere (e.g. a queued call that rescans the tasks)
    // and must not call back into the store. Set once, before other threads use the store.
    void setFileChangedCallback(std::function<void()> callback);
    // How many times the file was found deleted or replaced since the store was made.
    quint64 fileGeneration();
    // Looks at the file now (device and inode), reopening or remaking it as above. Done(true)
    // when it had changed, Done(false) when not; Failed when the new file cannot be opened.
    Result<bool> CheckFile();
    // Whether the file at the path is no longer the one the store has open (deleted or
    // replaced). Only a stat(): it never waits for the store's lock, so the user-interface
    // thread may poll it; the next operation (e.g. a rescan) then takes up the new file.
    // False while the store is not open.
    bool FileChangedOnDisk() const;

    // The cause in the user's words, for an error box ("磁盘已满", "没有写入权限", …);
    // empty for DbError::None.
    static QString ReasonText(platform::DbError error);
    // "the file “path”: cause" in the user's words, for the second line of an error box.
    QString FailureText(const platform::Failure& failure) const;

    // Removes the records marked deleted; the rest are renumbered densely, order kept.
    // Failed leaves the store as it was.
    Status Purge();
    // Number of records, deleted ones included.
    Result<int> RecordCount();
    // Appends a record. All four fields must be supplied (Failed(Io) otherwise). Done with
    // the new record's key (taken in the same transaction); Failed leaves the store unchanged.
    Result<qint64> AddRecord(const TaskFields& fields);
    // Writes the supplied fields of record n; the others keep their values. Absent when
    // there is no record n; Failed leaves record n unchanged.
    Status UpdateRecord(int n, const TaskFields& fields);
    // Marks record n deleted; Absent when there is none. Record 1, the countdown slot, is
    // never removed: deleting it writes the default record into it (disabled, no time, no
    // prompt) instead, so a purge never moves an ordinary task into the slot.
    Status DeleteRecord(int n);
    Result<bool> IsDeleted(int n);
    // Fields of record n; Absent when there is no record n.
    Result<QByteArray> ReadB(int n);
    Result<QByteArray> ReadC(int n);
    Result<QString> ReadD(int n);
    Result<QString> ReadE(int n);

    // Stable keys: the key of record n, and the current number of the record with `key`
    // (Absent when there is no record n / it has been purged).
    Result<qint64> KeyOf(int n);
    Result<int> NumberOf(qint64 key);
    // The number of the record with `key` when it exists and is not marked deleted; Absent
    // when it is gone or marked deleted. One statement: a purge through another connection
    // never makes a live record look gone.
    Result<int> LiveNumberOf(qint64 key);
    // B, C, D, E of the record with `key`, in one statement. Absent when the record is gone
    // or marked deleted.
    Result<TaskFields> ReadKey(qint64 key);
    // Deletes the record with `key` as DeleteRecord does, in one transaction. Absent when it
    // is gone.
    Status DeleteKey(qint64 key);
    // UpdateRecord on the record with `key`, wherever purges have moved it. Absent when it
    // is gone or marked deleted; Failed leaves the record unchanged.
    Status UpdateKey(qint64 key, const TaskFields& fields);

    // Batches, each ONE transaction: every change is kept or none (also under kill -9).
    // Keys already gone are skipped (the result the caller wants is already there). Deleting
    // the countdown slot's key clears the slot, as DeleteRecord(1) does.
    Status DeleteKeys(const std::vector<qint64>& keys);
    // Sets the enabled flag (byte 0 of B) of every record in `keys`.
    Status SetEnabledKeys(const std::vector<qint64>& keys, bool enabled);

    // The fields of the countdown slot when it holds no countdown (and of a store's first
    // record): disabled, once, 00:00:00, no prompt.
    static TaskFields DefaultRecord();

    // The countdown. A countdown is pending while record 1 holds an enabled countdown (B =
    // 1, 5; C the local time of day at which it rings, for readers of the file; D its prompt)
    // and the instant it rings at (UTC ms) is kept beside the records (table "extra", name
    // kCountdownDueName). A slot of type 5 without an instant (a file written by an older
    // version, or one whose countdown rang there) holds no pending countdown. Deleting or
    // disabling the slot's record (DeleteRecord(1), DeleteKeys, SetEnabledKeys) ends a
    // pending countdown the same way as EndCountdown.
    static constexpr const char* kCountdownDueName = "countdown_due_ms";
    // Sets the countdown: record 1 gets `fields` (all four must be supplied) and `dueMs` its
    // instant, in one transaction. Absent when the store has no record 1.
    Status SetCountdown(const TaskFields& fields, qint64 dueMs);
    // The instant of the pending countdown; Absent when none is pending.
    Result<qint64> CountdownDue();
    // Writes the supplied fields into the pending countdown's slot, and `dueMs` as its new
    // instant when given, in one transaction. Absent, changing nothing, when no countdown is
    // pending (it rang or was ended meanwhile): a countdown that is over is not set again.
    Status UpdateCountdown(const TaskFields& fields, std::optional<qint64> dueMs);
    // Ends the countdown that rings at `dueMs`: the slot gets the default record and the
    // instant goes, in one transaction. Done(true) when it ended it; Done(false), changing
    // nothing, when the pending countdown rings at another instant (it was set again
    // meanwhile) or none is pending.
    Result<bool> EndCountdown(qint64 dueMs);

    // Every record, in number order, with B and C (and D and E when `withPrompt`): one
    // consistent read.
    Result<std::vector<TaskRow>> ReadAll(bool withPrompt = false);

private:
    Status DeleteLocked(int n);     // mutex_ held; inside a transaction when n is 1
    Status ClearSlotLocked();       // mutex_ held, inside a transaction: no countdown in record 1
    Result<qint64> CountdownDueLocked();  // mutex_ held
    Status OpenOrCreateLocked();    // mutex_ held
    Status ReadyLocked();           // mutex_ held: the file checked, open, or opened/made now
    Result<bool> CheckFileLocked(); // mutex_ held

    void NoteIdentityLocked();      // mutex_ held: copies the open file's identity below

    const QString path_;
    const int busyWaitMs_;
    std::mutex mutex_;            // one lock per operation
    platform::RecordDb db_;       // guarded by mutex_
    quint64 generation_ = 0;      // guarded by mutex_
    std::function<void()> fileChanged_;  // guarded by mutex_
    // The open file's device and inode (0 when not open): written under mutex_, read by
    // FileChangedOnDisk without it.
    std::atomic<unsigned long long> openDev_{0}, openIno_{0};
};

}  // namespace tolvane
