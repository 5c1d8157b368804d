#pragma once
// The scheduler: plans the rest of the current day from the task store and rings each due
// task at its second.
//
// Workers: a scan rebuilds the pending list and runs the choice; the choice picks the
// nearest pending alarm and starts the wait; the wait sleeps on the wall clock until the
// alarm's second and hands the alarm to the RingPresenter, blocking until it is dismissed.
// At most one worker of each kind runs (the worker gate); a request for a running kind is
// dropped, except that a rescan asked for during a scan is served by one more scan after it.
// A day watcher sleeps until midnight and rescans then and whenever the clock changes (set,
// a suspend ended, the time zone), so daily tasks keep ringing across midnight. Nothing polls.
//
// Missed alarms: an alarm that fell due while the program ran but could not ring at its
// second (the machine slept, the clock was set forward, midnight passed in a jump, a ring
// window was open, the worker was held up) rings once as soon as it can, in time order,
// whatever the day; a task that missed several occurrences rings once. An occurrence that
// has rung never rings again, whatever the clock does afterwards. Alarms that fell due
// before the program started are not rung late.
//
// Wake-up: after every change of the plan, the optional WakeTimer is armed a little before
// the next alarm still ahead (kWakeLead), or disarmed when none is.
//
// The pending list and the chosen index are guarded by one lock; readers get copies, so no
// reader sees a list being rebuilt or reads past its end. Workers never touch widgets; the
// presenter decides how to reach the user-interface thread.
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
#include <vector>

#include "core/ClockHelper.h"
#include "core/TaskStore.h"
#include "platform/Clock.h"
#include "platform/WakeTimer.h"

namespace tolvane {

struct PendingAlarm {
    int32_t record = 0;   // record number when scanned (may move after a purge; see key)
    uint8_t type = 0;     // B[1] of the record when scanned; 5 or 6 for the countdown slot
    TimeTriple time;      // ring time, from field C
    qint64 key = 0;       // the record's stable key: names the same task after any purge
    QDate dueDate;        // the day of the occurrence that rings (earlier than today when late)
    uint64_t id = 0;      // names this planned alarm; kept by later scans that plan it again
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
};

class Scheduler {
public:
    // How long before an alarm's second the wake timer is set: time for the machine to
    // resume before the ring window opens.
    static constexpr int kWakeLeadSeconds = 30;

    // The store, clock, presenter and wake timer (optional) must outlive the scheduler.
    Scheduler(TaskStore& store, const platform::Clock& clock, RingPresenter& presenter,
              platform::WakeTimer* wakeTimer = nullptr);
    // Asks every worker to stop, aborts the presenter and joins all threads.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Creates task.edb when it is missing, opens it, and adds the default record 1 when the
    // store holds no record at all; a store with records is left as it is.
    void EnsureTaskStore();
    // Sets the state to idle, starts the day watcher and the first scan.
    void Start();
    // Asks for a scan; returns at once. Any thread. At most one scan runs at a time; a request
    // made while one runs is served by one more scan right after it.
    void RescanTasks();
    // Purges deleted records unless a purge started here is running. Runs on the calling
    // thread; PurgeDeletedTasksAsync runs it on a worker and returns at once.
    void PurgeDeletedTasks();
    void PurgeDeletedTasksAsync();

    // Settles a fired task for its ring: reads its prompt, deletes it when it is a once task,
    // and ends the countdown when it is the countdown slot. Any thread.
    FiredTask SettleFiredTask(const PendingAlarm& alarm);

    // 0 none, 1 a countdown is pending in record 1, 2 a delayed ring.
    uint8_t countdownFlag() const { return countdownFlag_.load(); }
    void setCountdownFlag(uint8_t value) { countdownFlag_.store(value); }
    // 0 idle, 1 scanning or choosing, 2 waiting, 4 asks the wait worker to stop (it ends at
    // once, even from its sleep).
    uint8_t schedulerState() const { return schedulerState_.load(); }
    void setSchedulerState(uint8_t value);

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

    // The plan a scan makes from the rows of the store at `now`: the alarms still due on that
    // day (a countdown: only the countdown slot), in increasing record order. An alarm of
    // `previous` that is planned again keeps its id; one whose second has passed while it
    // was pending (a ring window was open, the clock jumped, even past midnight) stays
    // planned, so a rescan never drops an alarm that has not rung yet. An occurrence at or
    // before `handledThrough` of its task (by key; the time its last ring began, as a plain
    // local date and time) is not planned again. `missedFrom` (valid when the program ran
    // through the days since its last plan) plans, for each task that has no late alarm yet,
    // its latest occurrence from that day's 00:00:00 up to `now`, to ring late. New alarms
    // have id 0. Pure.
    static std::vector<PendingAlarm> Plan(const std::vector<TaskRow>& rows, const platform::LocalTime& now,
                                          uint8_t countdown, const std::vector<PendingAlarm>& previous = {},
                                          const std::map<qint64, QDateTime>& handledThrough = {},
                                          QDate missedFrom = QDate());

private:
    bool TryStart(int kind, std::function<void()> body);
    void Spawn(std::function<void()> body);
    void Scan();
    bool ScanOnce();  // false when the store could not be read; the plan is then kept
    void Choose();
    bool ChooseLocked();  // listMutex_ held; false when the list is empty
    bool HasChoiceLocked() const;  // listMutex_ held; chosenIndex_ names an entry of the list
    void ArmWakeLocked(const platform::LocalTime& now);  // listMutex_ held
    void Wait();
    void WatchDay();
    bool SleepFor(std::chrono::milliseconds period);  // false when stopping

    TaskStore& store_;
    const platform::Clock& clock_;
    RingPresenter& presenter_;
    platform::WakeTimer* const wakeTimer_;
    // The wait worker's and the day watcher's sleeps; each used by its one thread, and
    // interrupted from any thread.
    const std::unique_ptr<platform::WallSleeper> waitSleeper_;
    const std::unique_ptr<platform::WallSleeper> watchSleeper_;

    std::atomic<uint8_t> countdownFlag_{0};
    std::atomic<uint8_t> schedulerState_{0};
    std::atomic<bool> gate_[3] = {false, false, false};  // worker gate: test-and-set by exchange
    std::atomic<bool> purgeBusy_{false};
    std::atomic<bool> stop_{false};  // the scheduler is being destroyed: every worker ends
    std::atomic<bool> rescanRequested_{false};  // a scan is owed; consumed by the scan worker
    std::atomic<uint64_t> scansCompleted_{0};
    std::function<void()> planChanged_;  // written before Start only; read-only afterwards

    mutable std::mutex listMutex_;
    std::vector<PendingAlarm> pending_;  // guarded by listMutex_
    int32_t chosenIndex_ = 0;            // guarded by listMutex_; counted from 1
    uint64_t lastId_ = 0;                // guarded by listMutex_; the last id given to an alarm
    std::map<qint64, QDateTime> handledThrough_;  // guarded by listMutex_; by task key, the
                                         // local time (plain) at which its last ring began
    QDate scanDate_;                     // guarded by listMutex_; the day of the last scan
    std::optional<QDateTime> wakeArmed_;  // guarded by listMutex_; what the wake timer is set to

    std::mutex threadsMutex_;
    std::condition_variable wake_;       // with threadsMutex_: wakes a scan waiting to retry
    bool stopping_ = false;              // guarded by threadsMutex_
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Worker> workers_;          // guarded by threadsMutex_
};

}  // namespace tolvane
