#pragma once
// The scheduler: plans the rest of the current day from the task store and rings each due
// task at its second.
//
// Instants: every planned alarm is an instant (UTC milliseconds) together with the local
// reading it was planned for (its day and time of day). The local reading becomes an instant
// through platform::LocalToInstantMs in the zone the clock reports: a time in the repeated
// autumn hour rings at its first (summer-time) instant, a time in the skipped spring hour at
// the first instant after the gap. Sleeps, the "rung already" record and the wake timer all
// work on instants, so neither daylight saving nor a change of time zone moves them.
//
// Workers: a scan rebuilds the pending list and runs the choice; the choice picks the
// nearest pending alarm and starts the wait; the wait sleeps on the wall clock until the
// alarm's instant and hands the alarm to the RingPresenter, blocking until it is dismissed.
// At most one worker of each kind runs (the worker gate); a request for a running kind is
// dropped, except that a rescan asked for during a scan is served by one more scan after it.
// A day watcher sleeps until the midnight after the date the clock reads now and rescans
// then and whenever the clock changes (set either way, a suspend ended, the time zone), so
// daily tasks keep ringing across midnight. Nothing polls.
//
// Missed alarms: the scheduler looks at every instant from its start on. Whatever the clock
// did between two looks (time passed while a ring window was open, the machine slept, the
// clock was set forward, over midnight or over many days), every task with at least one
// occurrence in the span it skipped rings once, in time order, for its earliest occurrence
// there, whatever its recurrence; the span is looked at no further back than
// kMissedDaysLimit days. A ring stands for every occurrence of its task up to the instant it
// began: after the clock is set back, none of those rings again, while the later ones (the
// next day's too) ring at their instants. Alarms that fell due before the program started
// are not rung late.
//
// The countdown: a pending countdown (TaskStore::CountdownDue) is planned at its instant
// beside the other tasks, which it never holds back (PlanCountdown); its ring ends it by that
// instant, so a countdown set again meanwhile stays pending. One whose instant passed while the
// program was not running is ended by the first scan, not rung late.
//
// A store that cannot be read (another program holds it locked, an I/O error) never silences
// an alarm: the plan carries each alarm's prompt, the alarm rings with it, and removing a
// rung once task is retried until the store answers. A scan that cannot read the store keeps
// the old plan and is retried after 1 s, 2 s, 4 s … at most a minute apart.
//
// Wake-up: after every change of the plan, the optional WakeTimer is armed a little before
// the next alarm still ahead (kWakeLeadSeconds), by instant, also when that alarm lies on a
// later day than the plan's; or disarmed when there is none.
//
// The pending list and the chosen index are guarded by one lock; readers get copies, so no
// reader sees a list being rebuilt or reads past its end. A scan computes the new plan
// without holding that lock and swaps it in, so the wait worker is never held up by a large
// plan. Workers never touch widgets; the presenter decides how to reach the user-interface
// thread.
#include <QDate>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/ClockHelper.h"
#include "core/Recurrence.h"
#include "core/TaskStore.h"
#include "platform/Clock.h"
#include "platform/WakeTimer.h"

namespace tolvane {

struct PendingAlarm {
    int32_t record = 0;   // record number when scanned (may move after a purge; see key)
    uint8_t type = 0;     // B[1] of the record when scanned; 5 or 6 for the countdown
    TimeTriple time;      // ring time, from field C
    qint64 key = 0;       // the record's stable key: names the same task after any purge
    QDate dueDate;        // the day of the occurrence that rings (earlier than today when late)
    uint64_t id = 0;      // names this planned alarm; kept by later scans that plan it again
    qint64 dueMs = 0;     // the instant it rings at: dueDate and time in the zone it was planned in
    QString plannedD;     // field D when it was planned: what a ring shows when the store
                          // cannot be read at its second
};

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
    // How far back a skipped span is looked at: every recurrence that has a day at all has an
    // occurrence within it (the 31st of the month comes back within 62 days).
    static constexpr int kMissedDaysLimit = 62;
    // By task key: the instant (UTC ms) at which its last ring began.
    using HandledMap = std::unordered_map<qint64, qint64>;
    // The start of a span the program ran through unseen, and the zone in force during it.
    struct MissedSpan {
        qint64 fromMs = 0;
        QTimeZone zone;
    };

    // The store, clock, presenter and wake timer (optional) must outlive the scheduler. Scans,
    // and the looks at a task at its alarm's second, reach the same file through connections
    // of their own.
    // The workday calendar (optional; Monday to Friday without one) must outlive it too; its
    // owner may replace its contents while the scheduler runs, then ask for a rescan.
    Scheduler(TaskStore& store, const platform::Clock& clock, RingPresenter& presenter,
              platform::WakeTimer* wakeTimer = nullptr, const WorkdayCalendar* calendar = nullptr);
    // Asks every worker to stop, aborts the presenter and joins all threads.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Creates task.edb when it is missing, opens it, and adds the default record 1 when the
    // store holds no record at all; a store with records is left as it is. A failure is
    // left to the scans, which retry.
    void EnsureTaskStore();
    // Sets the state to idle, starts the day watcher and the first scan.
    void Start();
    // Asks for a scan; returns at once. Any thread. At most one scan runs at a time; a request
    // made while one runs is served by one more scan right after it.
    void RescanTasks();
    // Purges deleted records. A purge asked for while one started here runs is served by one
    // more purge right after it, on the running one's thread (never lost). Runs on the calling
    // thread; PurgeDeletedTasksAsync runs it on a worker and returns at once.
    void PurgeDeletedTasks();
    void PurgeDeletedTasksAsync();

    // Settles a fired task for its ring: reads its prompt, deletes it when it is a once task,
    // and ends the countdown when it is the countdown that rang (one set again after the ring
    // began has another instant and stays pending). Any thread; never blocks longer
    // than one store operation. When the store cannot be read, the prompt is the planned one
    // (fromPlan); when a once task cannot be removed, a worker retries until the store
    // answers (removalPending), and the task does not ring again meanwhile.
    FiredTask SettleFiredTask(const PendingAlarm& alarm);

    // 0 idle, 1 scanning or choosing, 2 waiting, 4 asks the wait worker to stop (it ends at
    // once, even from its sleep).
    uint8_t schedulerState() const { return schedulerState_.load(); }
    void setSchedulerState(uint8_t value);

    // Number of scans that could not read the store (each is retried later by itself).
    uint64_t scansFailed() const { return scansFailed_.load(); }

    // Copies of the shared values (taken under their lock).
    std::vector<PendingAlarm> pendingAlarms() const;
    int32_t chosenIndex() const;
    std::optional<PendingAlarm> chosenAlarm() const;
    // Whether a worker of kind k (1 scan, 2 choice, 3 wait) is running.
    bool workerRunning(int kind) const { return gate_[kind - 1].load(); }
    // Number of scans that have completed (for callers that wait for a rescan's effect).
    uint64_t scansCompleted() const { return scansCompleted_.load(); }
    // Called after every change of the pending list (a scan planned it, a ring took its alarm
    // from it), on the worker that changed it, with no lock of the scheduler held. It must
    // return at once and must not wait for a worker; the user interface hands it on to its
    // own thread with a queued call and reads pendingAlarms() there. Set before Start; empty:
    // nobody is told.
    void setPlanChanged(std::function<void()> callback) { planChanged_ = std::move(callback); }

    // The plan a scan makes from the rows of the store (with D) at `now`, in increasing
    // record order (ordinary tasks, record 2 and up; the countdown is PlanCountdown's):
    // - each task's occurrence from the current second up to the next local midnight;
    // - an alarm of `previous` whose instant has passed while it was pending (a ring window
    //   was open, the clock jumped) and that is no older than kMissedDaysLimit days stays
    //   planned, with its id, so a rescan never drops an alarm that has not rung yet;
    // - with `missed` (from the instant of the last look, when the program ran since), each
    //   task without such a late alarm gets its earliest occurrence in [missed.fromMs, now)
    //   as a late alarm, its occurrences read in the zone that was in force then (the zone
    //   of the last look: a new zone is seen at once, so it holds from now on).
    // An occurrence at or before `handledThrough` of its task is never planned. An alarm of
    // `previous` planned again keeps its id; new alarms have id 0. Pure; O(n) in rows and
    // `previous`, times the days looked at.
    static std::vector<PendingAlarm> Plan(const std::vector<TaskRow>& rows, const platform::ClockReading& now,
                                          const std::vector<PendingAlarm>& previous = {},
                                          const HandledMap& handledThrough = {},
                                          const std::optional<MissedSpan>& missed = std::nullopt,
                                          const WorkdayCalendar* calendar = nullptr);

    // The countdown's part of a scan: the pending countdown (record 1 of `rows`, ringing at
    // the instant `dueMs` the store keeps for it) planned as an alarm at that instant, beside
    // the other tasks, which it never holds back. An instant still ahead is planned. One that
    // has passed is planned as a late alarm when the program looked on while it passed (it
    // is an alarm of `previous`, or lies in `missed`); otherwise it passed while the program
    // was not running: `stale` is set and nothing is planned (the scan ends it; it is not
    // rung late). An instant at or before the countdown's last ring in `handledThrough` has
    // rung: not planned, and `stale` too (its ring may not have reached the store). Pure.
    struct CountdownPlan {
        std::optional<PendingAlarm> alarm;
        bool stale = false;
    };
    static CountdownPlan PlanCountdown(const std::vector<TaskRow>& rows, qint64 dueMs,
                                       const platform::ClockReading& now,
                                       const std::vector<PendingAlarm>& previous = {},
                                       const HandledMap& handledThrough = {},
                                       const std::optional<MissedSpan>& missed = std::nullopt);

    // The earliest occurrence at or after `fromMs` of any enabled ordinary task (record 2 and
    // up), looked for over kMissedDaysLimit days; nothing when there is none. Pure.
    static std::optional<qint64> FirstOccurrenceFrom(const std::vector<TaskRow>& rows, const QTimeZone& zone,
                                                     qint64 fromMs, const WorkdayCalendar* calendar = nullptr);

private:
    enum class Live { Yes, Gone, Unknown };
    bool TryStart(int kind, std::function<void()> body);
    void Spawn(std::function<void()> body);
    void Scan();
    bool ScanOnce();  // false when the store could not be read; the plan is then kept
    void Choose();
    bool ChooseLocked();  // listMutex_ held; false when the list is empty
    bool HasChoiceLocked() const;  // listMutex_ held; chosenIndex_ names an entry of the list
    void ArmWakeLocked(qint64 nowMs);  // listMutex_ held
    void Wait();
    void WatchDay();
    void QueueSettle(qint64 key);  // a rung once task to remove later; starts the settle worker
    void RetrySettles();  // the settle worker: removes rung once tasks the store refused
    // Whether the task is there and not deleted (its number into `record` when it is);
    // Unknown when the store could not be read.
    Live LiveOf(qint64 key, int& record);
    bool SleepFor(std::chrono::milliseconds period);  // false when stopping

    TaskStore& store_;
    const platform::Clock& clock_;
    RingPresenter& presenter_;
    platform::WakeTimer* const wakeTimer_;
    const WorkdayCalendar* const calendar_;  // may be null; safe to read from any thread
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
    std::atomic<bool> gate_[3] = {false, false, false};  // worker gate: test-and-set by exchange
    std::atomic<uint64_t> scansFailed_{0};
    std::atomic<bool> purgeBusy_{false};   // a purge runs
    std::atomic<bool> purgeOwed_{false};   // a purge was asked for; served by the running one
    std::atomic<bool> stop_{false};  // the scheduler is being destroyed: every worker ends
    std::atomic<bool> rescanRequested_{false};  // a scan is owed; consumed by the scan worker
    std::atomic<uint64_t> scansCompleted_{0};
    std::function<void()> planChanged_;  // written before Start only; read-only afterwards

    mutable std::mutex listMutex_;
    std::vector<PendingAlarm> pending_;  // guarded by listMutex_
    int32_t chosenIndex_ = 0;            // guarded by listMutex_; counted from 1
    uint64_t lastId_ = 0;                // guarded by listMutex_; the last id given to an alarm
    HandledMap handledThrough_;          // guarded by listMutex_; by task key, the instant at
                                         // which its last ring began
    std::optional<platform::ClockReading> seen_;  // guarded by listMutex_; the last scan's
                                         // reading: where the next scan's skipped span begins
    qint64 horizonMs_ = 0;               // guarded by listMutex_; the midnight that ends the last
                                         // scan's day: a plan read at or after it is out of date
    std::optional<qint64> wakeArmed_;    // guarded by listMutex_; the instant the wake timer is set to
    std::optional<qint64> beyondMs_;     // guarded by listMutex_; the first occurrence after the
                                         // plan's day (from the last scan), for the wake timer
    bool planning_ = false;              // guarded by listMutex_; a scan computes a plan outside the lock
    std::vector<std::pair<qint64, qint64>> rungWhilePlanning_;  // guarded by listMutex_; (key,
                                         // instant) of rings begun while planning_

    std::mutex settleMutex_;
    std::vector<qint64> unsettled_;      // guarded by settleMutex_; rung once tasks still to remove
    bool settleWorker_ = false;          // guarded by settleMutex_; RetrySettles runs

    std::mutex threadsMutex_;
    std::condition_variable wake_;       // with threadsMutex_: wakes a worker waiting to retry
    bool stopping_ = false;              // guarded by threadsMutex_
    bool retryNow_ = false;              // guarded by threadsMutex_; a rescan was asked for: a
                                         // scan waiting to retry tries at once
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Worker> workers_;          // guarded by threadsMutex_
};

}  // namespace tolvane
