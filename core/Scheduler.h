#pragma once
// The scheduler: keeps the plan of the day (core/Planner.h says which occurrence rings when),
// rings each alarm at its instant, settles what rang, and keeps watching the clock.
//
// Three long-lived workers, made on the first request and joined by the destructor:
// - the scan: reads the store through a connection of its own, lets the planner take in the
//   rows (new and changed tasks are watched from the request that announced them) and swaps
//   the new plan in. A request made while a scan runs is served by one more scan after it. A
//   store that cannot be read keeps the old plan and is tried again 1 s, 2 s, 4 s … at most a
//   minute later; a request made meanwhile tries at once. The same worker retries the
//   removal of rung once tasks the store refused (the settler's queue).
// - the wait: one loop that takes the earliest alarm of the plan, sleeps on the wall clock
//   until its instant (a new plan, a clock change or the destructor wakes it), and hands it
//   to the RingPresenter, blocking until it is dismissed. Its ring joins the planner's rung
//   record before the presenter sees it.
// - the day watcher: sleeps until the next local midnight and asks for a scan then and
//   whenever the clock changes (set either way, a suspend ended, the time zone).
// Nothing polls.
//
// Late rings follow the planner's rules: what fell due unrung while the program watched and
// lived (a suspend, a long ring, a small forward step) rings once per task, earliest first;
// a clock set forward beyond the time lived (a stale boot clock corrected) rings nothing
// from before the start; a clock set back silences only what has rung.
//
// The countdown: a pending countdown (TaskStore::CountdownDue) is planned at its instant
// beside the other tasks, which it never holds back (Planner::PlanCountdown); its ring ends it
// by that instant, so a countdown set again meanwhile stays pending. One whose instant passed
// while the program was not running is ended by the first scan, not rung late.
//
// The settler: a rung once task is removed from the store; when the store refuses, the
// removal is written to a small file beside task.edb ("task.edb.removals") and retried until
// it is done, across restarts too, and the task is not planned meanwhile.
//
// Wake-up: after every change of the plan, the optional WakeTimer is armed a little before
// the next alarm still ahead (kWakeLeadSeconds), by instant, also when that alarm lies on a
// later day than the plan's; or disarmed when there is none.
//
// Workers never touch widgets; the presenter decides how to reach the user-interface thread.
#include <QDate>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/ClockHelper.h"
#include "core/Planner.h"
#include "core/Recurrence.h"
#include "core/TaskStore.h"
#include "platform/Clock.h"
#include "platform/WakeTimer.h"

namespace tolvane {

// What the wait worker hands a due alarm to.
// Contract: Ring is called on the wait worker's thread, never on the user-interface thread,
// and returns only when the ring has been dismissed. Once `Abort` has been called it must
// return promptly (the program is ending).
class RingPresenter {
public:
    virtual ~RingPresenter() = default;
    virtual void Ring(const PendingAlarm& alarm) = 0;
    virtual void Abort() {}
};

// What a ring shows of its task, after the fired task has been settled.
struct FiredTask {
    int record = 0;          // current number of the task (0 if it is gone)
    bool hasPrompt = false;  // D does not start with "0" (an empty D has an empty prompt)
    QString prompt;          // D from its second character on
    // The store could not be read: the prompt is the one the alarm was planned with.
    bool fromPlan = false;
    // A once task whose removal failed (the store did not answer): the scheduler tries again
    // until it does.
    bool removalPending = false;
    // Why the store could not be read or written (file and cause, in the user's words);
    // empty when it answered.
    QString settleError;
    // Field E as stored at the ring (the task's own sound); empty when it could not be read.
    QString soundField;
};

class Scheduler {
public:
    // How long before an alarm's second the wake timer is set: time for the machine to
    // resume before the ring window opens.
    static constexpr int kWakeLeadSeconds = 30;
    static constexpr int kMissedDaysLimit = Planner::kMissedDaysLimit;

    // The store, clock, presenter, wake timer (optional) and calendar (optional: Monday to
    // Friday for statutory working days) must outlive the scheduler. Scans, and the looks at
    // a task at its alarm's second, reach the same file through connections of their own.
    // The program's start, from which tasks read by the first scan are watched, is now.
    Scheduler(TaskStore& store, const platform::Clock& clock, RingPresenter& presenter,
              platform::WakeTimer* wakeTimer = nullptr, const WorkdayCalendar* calendar = nullptr);
    // Stops every worker, aborts the presenter and joins all threads.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Creates task.edb when it is missing, opens it, and adds the default record 1 when the
    // store holds no record at all; a store with records is left as it is. A failure is
    // left to the scans, which retry.
    void EnsureTaskStore();
    // Starts the day watcher and the first scan; takes up removals left by an earlier run.
    void Start();
    // Asks for a scan; returns at once. Any thread. Call it after every change of the store:
    // a task added, edited or enabled since the previous scan is watched from this call on,
    // so a time it names that has already passed is not rung late.
    void RescanTasks();
    // Purges deleted records. A purge asked for while one started here runs is served by one
    // more purge right after it, on the running one's thread (never lost). Runs on the calling
    // thread; PurgeDeletedTasksAsync runs it on a worker and returns at once.
    void PurgeDeletedTasks();
    void PurgeDeletedTasksAsync();
    // The once task `key` was added for a snooze that rings at the instant `atMs`, with `time`
    // its local time of day: it rings at that instant, in a repeated hour too. Any thread;
    // call before the RescanTasks that plans it.
    void PinSnooze(qint64 key, qint64 atMs, const TimeTriple& time);

    // Settles a fired task for its ring: reads its prompt, deletes it when it is a once task,
    // and ends the countdown when it is the countdown that rang (one set again after the ring
    // began has another instant and stays pending). Any thread; never blocks longer
    // than one store operation. When the store cannot be read, the prompt is the planned one
    // (fromPlan); when a once task cannot be removed, the removal is kept (on disk too) and
    // retried until the store answers (removalPending), and the task does not ring again
    // meanwhile, nor after a restart.
    FiredTask SettleFiredTask(const PendingAlarm& alarm);

    // 0 idle (nothing planned), 1 scanning, 2 waiting for an alarm.
    uint8_t schedulerState() const { return schedulerState_.load(); }

    // Number of scans that could not read the store (each is retried later by itself).
    uint64_t scansFailed() const { return scansFailed_.load(); }
    // Number of scans that have completed (for callers that wait for a rescan's effect).
    uint64_t scansCompleted() const { return scansCompleted_.load(); }
    // A scan runs or is asked for (a retry that waits for its back-off is not).
    bool scanBusy() const;
    // The wait loop holds an alarm: asleep towards it, or ringing it.
    bool waitBusy() const { return waitHolds_.load(); }
    // Rung once tasks whose removal the store has refused so far.
    size_t removalsPending() const;

    // A copy of the plan (taken under its lock).
    std::vector<PendingAlarm> pendingAlarms() const;
    // When each of `rows` rings next, as the plan and the planner see it now (UTC ms): a late
    // alarm at once (now's second), then its next occurrence that has not rung; nothing for a
    // task that will not ring (disabled, no date). The
    // countdown slot answers with its planned alarm. The one answer for every text that says
    // when a task rings. Any thread.
    std::vector<std::optional<qint64>> NextRingsMs(const std::vector<TaskRow>& rows) const;
    // The same for one task.
    std::optional<qint64> NextRingMs(const TaskRow& row) const;
    const WorkdayCalendar* calendar() const { return calendar_; }

    // Called after every change of the plan (a scan planned it, a ring took its alarm from
    // it), on the worker that changed it, with no lock of the scheduler held. It must return
    // at once and must not wait for a worker; the user interface hands it on to its own
    // thread with a queued call and reads pendingAlarms() there. Set before Start; empty:
    // nobody is told.
    void setPlanChanged(std::function<void()> callback) { planChanged_ = std::move(callback); }

private:
    enum class Live { Yes, Gone, Unknown };
    struct Removal {
        qint64 key;
        TimeTriple time;  // the once task's time: a store replaced meanwhile may use the key otherwise
    };
    void EnsureWorkers();  // starts the scan and wait loops once
    void Spawn(std::function<void()> body);
    void ScanLoop();
    bool ScanOnce(qint64 changedBootMs);  // false when the store could not be read; the plan is then kept
    void WaitLoop();
    void Ring(PendingAlarm alarm, const platform::ClockReading& now);
    void WatchDay();
    void ArmWakeLocked(qint64 nowMs);  // listMutex_ held
    // Whether the task is there and not deleted (its number into `record` when it is);
    // Unknown when the store could not be read.
    Live LiveOf(qint64 key, int& record);
    void QueueRemoval(const Removal& removal);
    bool RetryRemovals();  // true when none is left
    void SaveRemovals(const std::vector<Removal>& removals);  // removalMutex_ held
    void LoadRemovals();
    bool RemovalPending(const TaskRow& row) const;  // removalMutex_ held

    TaskStore& store_;
    const platform::Clock& clock_;
    RingPresenter& presenter_;
    platform::WakeTimer* const wakeTimer_;
    const WorkdayCalendar* const calendar_;
    const QString removalsPath_;
    // The same task.edb through a connection of the scans' own: a read of all tasks (long,
    // with many) never holds up the wait worker's look at its one task or the windows'
    // changes on store_. Used by the scan worker only.
    const std::unique_ptr<TaskStore> scanStore_;
    // Once more, for the wait worker's look at its task at the alarm's second: it waits for
    // another program's lock only kQuickWaitMs, so an alarm under a foreign lock rings close
    // to its second (with its planned prompt). Read only; used by the wait worker only.
    static constexpr int kQuickWaitMs = 250;
    const std::unique_ptr<TaskStore> quickStore_;
    // The wait worker's and the day watcher's sleeps; each used by its one thread, and
    // interrupted from any thread.
    const std::unique_ptr<platform::WallSleeper> waitSleeper_;
    const std::unique_ptr<platform::WallSleeper> watchSleeper_;

    std::atomic<uint8_t> schedulerState_{0};
    std::atomic<uint64_t> scansFailed_{0};
    std::atomic<uint64_t> scansCompleted_{0};
    std::atomic<bool> purgeBusy_{false};   // a purge runs
    std::atomic<bool> purgeOwed_{false};   // a purge was asked for; served by the running one
    std::atomic<bool> stop_{false};        // the scheduler is being destroyed: every worker ends
    std::atomic<bool> waitHolds_{false};   // written by the wait loop only
    std::function<void()> planChanged_;    // written before Start only; read-only afterwards

    mutable std::mutex listMutex_;
    std::vector<PendingAlarm> pending_;  // guarded by listMutex_
    Planner planner_;                    // guarded by listMutex_; watched-since and rung records
    uint64_t lastId_ = 0;                // guarded by listMutex_; the last id given to an alarm
    std::optional<platform::ClockReading> seen_;  // guarded by listMutex_; the last scan's reading
    qint64 horizonMs_ = 0;               // guarded by listMutex_; the midnight that ends the last
                                         // scan's day: a plan read at or after it is out of date
    std::optional<qint64> wakeArmed_;    // guarded by listMutex_; the instant the wake timer is set to
    std::optional<qint64> beyondMs_;     // guarded by listMutex_; the first ring after the plan's
                                         // day (from the last scan), for the wake timer
    bool planning_ = false;              // guarded by listMutex_; a scan works on a copy of planner_
    std::vector<std::pair<PendingAlarm, qint64>> rungWhilePlanning_;  // guarded by listMutex_;
                                         // rings begun while planning_, with their instants
    std::vector<std::tuple<qint64, qint64, TimeTriple>> pinnedWhilePlanning_;  // guarded by listMutex_

    mutable std::mutex removalMutex_;
    std::vector<Removal> removals_;      // guarded by removalMutex_; also in removalsPath_

    mutable std::mutex workMutex_;
    std::condition_variable work_;       // with workMutex_: wakes the scan loop
    bool stopping_ = false;              // guarded by workMutex_
    bool scanOwed_ = false;              // guarded by workMutex_; a scan was asked for
    bool scanning_ = false;              // guarded by workMutex_; the scan loop is scanning
    std::optional<qint64> changedBootMs_;  // guarded by workMutex_; boot reading of the earliest
                                         // request not yet taken in by a scan that read the store
    bool removalDue_ = false;            // guarded by workMutex_; a removal waits for its retry
    bool workersStarted_ = false;        // guarded by workMutex_
    bool watching_ = false;              // guarded by workMutex_; the day watcher runs
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Worker> workers_;          // guarded by workMutex_
};

}  // namespace tolvane
