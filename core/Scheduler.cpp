#include "core/Scheduler.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <span>

namespace tolvane {
namespace {

constexpr int kScan = 1, kChoice = 2, kWait = 3;
constexpr qint64 kDayMs = 86400LL * 1000;
constexpr qint64 kMissedMs = Scheduler::kMissedDaysLimit * kDayMs;

// B[index], or 0 when B is too short to hold it.
unsigned char ByteAt(const QByteArray& b, int index) {
    return index >= 0 && index < b.size() ? static_cast<unsigned char>(b.at(index)) : 0;
}

bool PlannedOn(const QByteArray& b, const QDate& day, const WorkdayCalendar* calendar) {
    if (ByteAt(b, 0) == 0) return false;
    // The countdown and delayed types (and unknown ones) keep being planned every day here.
    if (ByteAt(b, 1) > kWorkday) return true;
    return tolvane::DueOn(b, day, calendar);
}

bool IsTimeOfDay(const TimeTriple& t) {
    return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60;
}

QTime TimeOf(const TimeTriple& t) { return QTime(t.hour, t.minute, t.second); }

// The start of the second that holds `ms`: an alarm is due from the start of its second.
qint64 SecondOf(qint64 ms) { return ms - (((ms % 1000) + 1000) % 1000); }

// The alarms of `previous` grouped by task key, for lookups in O(log n).
class ByKey {
public:
    explicit ByKey(const std::vector<PendingAlarm>& previous) {
        sorted_.reserve(previous.size());
        for (const PendingAlarm& p : previous) sorted_.push_back(&p);
        std::stable_sort(sorted_.begin(), sorted_.end(),
                         [](const PendingAlarm* a, const PendingAlarm* b) { return a->key < b->key; });
    }
    std::span<const PendingAlarm* const> of(qint64 key) const {
        const auto [from, to] = std::equal_range(sorted_.begin(), sorted_.end(), key, Less{});
        return {from, to};
    }

private:
    struct Less {
        bool operator()(const PendingAlarm* a, qint64 k) const { return a->key < k; }
        bool operator()(qint64 k, const PendingAlarm* a) const { return k < a->key; }
    };
    std::vector<const PendingAlarm*> sorted_;
};

}  // namespace

Scheduler::Scheduler(TaskStore& store, const platform::Clock& clock, RingPresenter& presenter,
                     platform::WakeTimer* wakeTimer, const WorkdayCalendar* calendar)
    : store_(store),
      clock_(clock),
      presenter_(presenter),
      wakeTimer_(wakeTimer),
      calendar_(calendar),
      scanStore_(std::make_unique<TaskStore>(QFileInfo(store.path()).absolutePath())),
      quickStore_(std::make_unique<TaskStore>(QFileInfo(store.path()).absolutePath(), kQuickWaitMs)),
      waitSleeper_(clock.MakeSleeper()),
      watchSleeper_(clock.MakeSleeper()) {}

Scheduler::~Scheduler() {
    std::list<Worker> workers;
    {
        std::lock_guard lock(threadsMutex_);
        stopping_ = true;
    }
    stop_.store(true);
    schedulerState_.store(4);
    wake_.notify_all();
    waitSleeper_->Interrupt();
    watchSleeper_->Interrupt();
    presenter_.Abort();
    {
        std::lock_guard lock(threadsMutex_);
        workers.swap(workers_);
    }
    for (Worker& w : workers)
        if (w.thread.joinable()) w.thread.join();
}

void Scheduler::EnsureTaskStore() {
    // Makes the file when it is missing and gives a store without records its countdown slot
    // back (otherwise the first task added would take record 1, which never rings as an
    // ordinary task and which a countdown overwrites). A failure is met again, with its
    // cause, by the first scan, which retries.
    (void)store_.OpenOrCreate();
}

void Scheduler::Start() {
    schedulerState_.store(0);
    Spawn([this] { WatchDay(); });
    RescanTasks();
}

void Scheduler::RescanTasks() {
    // A request while a scan runs is remembered, not dropped: that scan may have read the
    // store before the change that asked for it, and the task would then not be planned.
    rescanRequested_.store(true);
    {
        // A scan waiting to retry a store that could not be read tries at once: the request
        // may come from the change that freed it.
        std::lock_guard lock(threadsMutex_);
        retryNow_ = true;
    }
    wake_.notify_all();
    TryStart(kScan, [this] { Scan(); });
}

void Scheduler::setSchedulerState(uint8_t value) {
    schedulerState_.store(value);
    waitSleeper_->Interrupt();
}

void Scheduler::PurgeDeletedTasks() {
    // A purge asked for while one runs is owed, not dropped: the running one may have read
    // the store before the record asked about was marked deleted, so it purges once more.
    purgeOwed_.store(true);
    while (purgeOwed_.load() && !purgeBusy_.exchange(true)) {
        purgeOwed_.store(false);
        // A purge that fails leaves the store as it was; the next one tries again.
        (void)store_.Purge();
        purgeBusy_.store(false);
    }
}

void Scheduler::PurgeDeletedTasksAsync() { Spawn([this] { PurgeDeletedTasks(); }); }

Scheduler::Live Scheduler::LiveOf(qint64 key, int& record) {
    const auto number = quickStore_->LiveNumberOf(key);
    if (number.isDone()) {
        record = number.value();
        return Live::Yes;
    }
    return number.isAbsent() ? Live::Gone : Live::Unknown;
}

FiredTask Scheduler::SettleFiredTask(const PendingAlarm& alarm) {
    FiredTask fired;
    // Through the store every window uses (one lock with their writes, so none of ours is
    // ever refused as busy by another of ours).
    const auto fields = store_.ReadKey(alarm.key);
    QString d = alarm.plannedD;
    if (fields.isDone() && fields.value().E) fired.soundField = *fields.value().E;
    if (fields.isDone() && fields.value().D) {
        d = *fields.value().D;
        fired.record = store_.NumberOf(alarm.key).valueOr(0);
    } else if (fields.isFailed()) {
        // The store cannot be read at the alarm's second (another program holds it, an I/O
        // error): the ring shows the prompt the alarm was planned with.
        fired.fromPlan = true;
        fired.settleError = store_.FailureText(fields.failure());
    }
    // Absent: deleted since it was planned (it rings, having been chosen): what it was
    // planned with is all there is to show.
    // A leading "0" asks for the plain "time is up" text; anything else (an empty D too)
    // shows D from its second character on.
    if (!d.startsWith(QLatin1Char('0'))) {
        fired.hasPrompt = true;
        fired.prompt = d.mid(1);
    }
    if (alarm.type == kOnce) {
        const auto removed = store_.DeleteKey(alarm.key);
        if (removed.isFailed()) {
            // The store refused the removal: a worker tries again until it answers, so the
            // task does not stay behind to ring again.
            fired.removalPending = true;
            fired.settleError = store_.FailureText(removed.failure());
            QueueSettle(alarm.key);
        }
    }
    // By its instant: a countdown set again while this one's ring was opening stays pending.
    if (alarm.type == kCountdown || alarm.type == kDelayed) (void)store_.EndCountdown(alarm.dueMs);
    return fired;
}

void Scheduler::QueueSettle(qint64 key) {
    {
        std::lock_guard lock(settleMutex_);
        if (std::find(unsettled_.begin(), unsettled_.end(), key) == unsettled_.end()) unsettled_.push_back(key);
        if (settleWorker_) return;
        settleWorker_ = true;
    }
    Spawn([this] { RetrySettles(); });
}

void Scheduler::RetrySettles() {
    auto delay = std::chrono::seconds(1);
    for (;;) {
        std::vector<qint64> keys;
        {
            std::lock_guard lock(settleMutex_);
            if (unsettled_.empty()) {
                settleWorker_ = false;
                return;
            }
            keys = unsettled_;
        }
        std::vector<qint64> left;
        for (qint64 key : keys)
            if (store_.DeleteKey(key).isFailed()) left.push_back(key);  // absent: gone already
        {
            std::lock_guard lock(settleMutex_);
            std::erase_if(unsettled_, [&](qint64 k) { return std::find(left.begin(), left.end(), k) == left.end(); });
            if (unsettled_.empty()) {
                settleWorker_ = false;
                return;
            }
        }
        if (!SleepFor(delay)) {
            std::lock_guard lock(settleMutex_);
            settleWorker_ = false;
            return;
        }
        delay = std::min<std::chrono::seconds>(delay * 2, std::chrono::seconds(60));
    }
}

std::vector<PendingAlarm> Scheduler::pendingAlarms() const {
    std::lock_guard lock(listMutex_);
    return pending_;
}

int32_t Scheduler::chosenIndex() const {
    std::lock_guard lock(listMutex_);
    return chosenIndex_;
}

std::optional<PendingAlarm> Scheduler::chosenAlarm() const {
    std::lock_guard lock(listMutex_);
    if (!HasChoiceLocked()) return std::nullopt;
    return pending_[chosenIndex_ - 1];
}

bool Scheduler::TryStart(int kind, std::function<void()> body) {
    std::atomic<bool>& gate = gate_[kind - 1];
    if (gate.exchange(true)) return false;
    {
        std::lock_guard lock(threadsMutex_);
        if (stopping_) {
            gate.store(false);
            return false;
        }
    }
    Spawn(std::move(body));
    return true;
}

void Scheduler::Spawn(std::function<void()> body) {
    std::lock_guard lock(threadsMutex_);
    if (stopping_) return;
    // Join the threads that have finished, so the list stays short over a long run.
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([body = std::move(body), done] {
                            body();
                            done->store(true);
                        }),
                        done});
}

bool Scheduler::SleepFor(std::chrono::milliseconds period) {
    std::unique_lock lock(threadsMutex_);
    retryNow_ = false;
    wake_.wait_for(lock, period, [this] { return stopping_ || retryNow_; });
    return !stopping_;
}

void Scheduler::Scan() {
    // A store that cannot be read just now (another program holds it locked past the
    // time-out, an I/O error) is tried again 1 s, 2 s, 4 s … at most a minute later, for as
    // long as it takes; meanwhile the old plan stands. A rescan asked for meanwhile tries at
    // once.
    auto delay = std::chrono::seconds(1);
    while (rescanRequested_.exchange(false)) {
        if (ScanOnce()) {
            delay = std::chrono::seconds(1);
            continue;
        }
        if (!SleepFor(delay)) break;
        delay = std::min<std::chrono::seconds>(delay * 2, std::chrono::seconds(60));
        rescanRequested_.store(true);
    }
    gate_[kScan - 1].store(false);
    // A request that came after the last check and found the gate closed.
    if (rescanRequested_.load()) TryStart(kScan, [this] { Scan(); });
}

bool Scheduler::ScanOnce() {
    schedulerState_.store(1);
    // Through the scans' own connection: a read of many tasks holds it, not the store every
    // other user (the wait worker's look at its task, the windows) goes through.
    auto read = scanStore_->ReadAll(true);
    const auto countdownDue = read.isDone() ? scanStore_->CountdownDue() : platform::Result<qint64>::absent();
    if (!read.isDone() || countdownDue.isFailed()) {
        // An empty plan here would silence every alarm of the day: keep the old one.
        bool chosen = false;
        {
            std::lock_guard lock(listMutex_);
            chosen = HasChoiceLocked();
        }
        schedulerState_.store(chosen ? 2 : 0);
        scansFailed_.fetch_add(1);
        return false;
    }
    const std::vector<TaskRow> rows = std::move(read).value();
    const platform::ClockReading now = clock_.read();

    // The plan is computed from copies, outside the list lock: the wait worker keeps ringing
    // meanwhile. Rings it begins in that time are logged and applied to the new plan when it
    // is swapped in.
    std::vector<PendingAlarm> previous;
    HandledMap handled;
    std::optional<MissedSpan> missed;
    {
        std::lock_guard lock(listMutex_);
        previous = pending_;
        handled = handledThrough_;
        // The span since the last look (when the clock went forward) fell due unseen: a
        // suspend, the clock set forward, time passing while a ring was open. At the first
        // scan there is none: what fell due before the start is not rung.
        if (seen_ && seen_->ms < now.ms) missed = MissedSpan{std::max(seen_->ms, SecondOf(now.ms) - kMissedMs), seen_->zone};
        planning_ = true;
        rungWhilePlanning_.clear();
    }
    std::vector<PendingAlarm> list = Plan(rows, now, previous, handled, missed, calendar_);
    if (countdownDue.isDone()) {
        // The countdown rings at its own instant, beside the other tasks (first, as record 1).
        const CountdownPlan countdown = PlanCountdown(rows, countdownDue.value(), now, previous, handled, missed);
        if (countdown.alarm) list.insert(list.begin(), *countdown.alarm);
        // Its instant passed while the program was not running (over, not rung late), or it
        // rang but its ring could not end it. Ended by that instant only, so a countdown set
        // meanwhile stays; a store that refuses now is asked again by the next scan.
        if (countdown.stale) (void)scanStore_->EndCountdown(countdownDue.value());
    }
    previous.clear();
    // What lies after the plan's day, so the machine is woken for tomorrow morning's alarm.
    std::optional<qint64> beyond;
    if (wakeTimer_) {
        const QDate tomorrow = now.local().date.addDays(1);
        beyond = FirstOccurrenceFrom(rows, now.zone, platform::LocalToInstantMs(now.zone, tomorrow, QTime(0, 0)), calendar_);
    }

    bool chosen = false;
    {
        // The list and its choice change together, so a running wait worker never watches an
        // index of the old list in the new one.
        std::lock_guard lock(listMutex_);
        if (!rungWhilePlanning_.empty()) {
            // An alarm that has begun ringing since the copy must not come back.
            std::erase_if(list, [&](const PendingAlarm& a) {
                for (const auto& [key, at] : rungWhilePlanning_)
                    if (a.key == key && a.dueMs <= at) return true;
                return false;
            });
            rungWhilePlanning_.clear();
        }
        planning_ = false;
        for (PendingAlarm& a : list)
            if (a.id == 0) a.id = ++lastId_;
        pending_ = std::move(list);
        beyondMs_ = beyond;
        // The next look's span begins here, also when the clock went back: what lies between
        // is held off by the rings' record, not by this mark.
        seen_ = now;
        horizonMs_ = platform::LocalToInstantMs(now.zone, now.local().date.addDays(1), QTime(0, 0));
        // Rings far back are no longer needed to hold their occurrences off: an occurrence
        // older than the oldest instant a plan can reach is never planned.
        const qint64 oldest = now.ms - 2 * kMissedMs;
        std::erase_if(handledThrough_, [&](const auto& h) { return h.second < oldest; });
        chosen = ChooseLocked();
        ArmWakeLocked(now.ms);
    }
    scansCompleted_.fetch_add(1);
    if (planChanged_) planChanged_();
    // The wait worker may be asleep for an alarm later than the new choice.
    waitSleeper_->Interrupt();
    if (!chosen) schedulerState_.store(0);
    if (chosen) TryStart(kWait, [this] { Wait(); });
    return true;
}

std::vector<PendingAlarm> Scheduler::Plan(const std::vector<TaskRow>& rows, const platform::ClockReading& now,
                                          const std::vector<PendingAlarm>& previous,
                                          const HandledMap& handledThrough, const std::optional<MissedSpan>& missed,
                                          const WorkdayCalendar* calendar) {
    const qint64 second = SecondOf(now.ms);
    const qint64 oldest = second - kMissedMs;  // a late alarm older than this is let go
    const platform::LocalTime local = now.local();
    platform::LocalInstants instants(now.zone);
    const qint64 horizon = instants.ToInstantMs(local.date.addDays(1), QTime(0, 0));
    const ByKey before(previous);
    // Rung already: the occurrence is at or before the instant its task's last ring began.
    auto handled = [&](qint64 key, qint64 at) {
        const auto it = handledThrough.find(key);
        return it != handledThrough.end() && at <= it->second;
    };
    auto idBefore = [&](const PendingAlarm& a) -> uint64_t {
        for (const PendingAlarm* p : before.of(a.key))
            if (p->dueMs == a.dueMs && p->dueDate == a.dueDate && p->time == a.time) return p->id;
        return 0;
    };

    std::vector<PendingAlarm> list;
    list.reserve(rows.size());
    std::optional<platform::LocalInstants> missedInstants;
    QDate missedFirst, missedLast;  // the local days of the skipped span, in its zone
    if (missed) {
        missedInstants.emplace(missed->zone);
        missedFirst = platform::InstantToLocal(missed->zone, missed->fromMs).date.addDays(-1);
        missedLast = platform::InstantToLocal(missed->zone, second).date;
    }
    for (const TaskRow& r : rows) {
        if (r.number < 2 || r.deleted || ByteAt(r.B, 0) == 0) continue;
        const TimeTriple time = ClockHelper::FromBytes(r.C);
        if (!IsTimeOfDay(time)) continue;  // a second no clock shows
        const QTime at = TimeOf(time);
        const uint8_t type = ByteAt(r.B, 1);
        // A late alarm of this task that has not rung yet stays, on its own day.
        bool late = false;
        for (const PendingAlarm* p : before.of(r.key)) {
            if (late || p->time != time || p->dueMs >= second || p->dueMs < oldest) continue;
            if (!PlannedOn(r.B, p->dueDate, calendar) || handled(r.key, p->dueMs)) continue;
            PendingAlarm a = *p;
            a.record = r.number;
            a.type = type;
            a.plannedD = r.D;
            list.push_back(std::move(a));
            late = true;
        }
        // Otherwise its earliest occurrence in the span the program skipped: one ring for a
        // task that missed several.
        if (!late && missed) {
            for (QDate day = missedFirst; day <= missedLast; day = day.addDays(1)) {
                if (!PlannedOn(r.B, day, calendar)) continue;
                const qint64 occurrence = missedInstants->ToInstantMs(day, at);
                if (occurrence < missed->fromMs || handled(r.key, occurrence)) continue;
                if (occurrence >= second) break;
                PendingAlarm a{r.number, type, time, r.key, day, 0, occurrence, r.D};
                a.id = idBefore(a);
                list.push_back(std::move(a));
                break;
            }
        }
        // Today's occurrence from the current second on: an alarm whose second is the
        // current second is still due.
        if (PlannedOn(r.B, local.date, calendar)) {
            const qint64 occurrence = instants.ToInstantMs(local.date, at);
            if (occurrence >= second && occurrence < horizon && !handled(r.key, occurrence)) {
                PendingAlarm a{r.number, type, time, r.key, local.date, 0, occurrence, r.D};
                a.id = idBefore(a);
                list.push_back(std::move(a));
            }
        }
    }
    return list;
}

Scheduler::CountdownPlan Scheduler::PlanCountdown(const std::vector<TaskRow>& rows, qint64 dueMs,
                                                  const platform::ClockReading& now,
                                                  const std::vector<PendingAlarm>& previous,
                                                  const HandledMap& handledThrough,
                                                  const std::optional<MissedSpan>& missed) {
    CountdownPlan plan;
    if (rows.empty() || rows.front().number != 1 || rows.front().deleted) return plan;
    const TaskRow& r = rows.front();
    const uint8_t type = ByteAt(r.B, 1);
    if (ByteAt(r.B, 0) == 0 || (type != kCountdown && type != kDelayed)) return plan;
    // Rung already (a ring began at or after its instant): it is over, and ended here when
    // the ring could not end it in the store.
    const auto through = handledThrough.find(r.key);
    if (through != handledThrough.end() && dueMs <= through->second) {
        plan.stale = true;
        return plan;
    }
    const qint64 second = SecondOf(now.ms);
    if (dueMs < second) {
        // Passed: late when the program was watching (planned before, or in the span it
        // could not look at the clock), otherwise it passed before the program started.
        bool watched = missed && dueMs >= missed->fromMs;
        for (const PendingAlarm& p : previous)
            if (p.key == r.key && p.dueMs == dueMs) watched = true;
        if (!watched || dueMs < second - kMissedMs) {
            plan.stale = true;
            return plan;
        }
    }
    // Its local reading, for the ring window and the lists; the instant is what rings.
    const platform::LocalTime at = platform::InstantToLocal(now.zone, dueMs);
    PendingAlarm a{1, type, {at.time.hour(), at.time.minute(), at.time.second()}, r.key, at.date, 0, dueMs, r.D};
    for (const PendingAlarm& p : previous)
        if (p.key == r.key && p.dueMs == dueMs) a.id = p.id;
    plan.alarm = a;
    return plan;
}

std::optional<qint64> Scheduler::FirstOccurrenceFrom(const std::vector<TaskRow>& rows, const QTimeZone& zone,
                                                     qint64 fromMs, const WorkdayCalendar* calendar) {
    platform::LocalInstants instants(zone);
    const QDate first = platform::InstantToLocal(zone, fromMs).date.addDays(-1);
    std::optional<qint64> best;
    for (const TaskRow& r : rows) {
        if (r.number < 2 || r.deleted || ByteAt(r.B, 0) == 0) continue;
        const TimeTriple time = ClockHelper::FromBytes(r.C);
        if (!IsTimeOfDay(time)) continue;
        for (int i = 0; i <= kMissedDaysLimit + 1; ++i) {
            const QDate day = first.addDays(i);
            if (!PlannedOn(r.B, day, calendar)) continue;
            const qint64 occurrence = instants.ToInstantMs(day, TimeOf(time));
            if (occurrence < fromMs) continue;
            if (!best || occurrence < *best) best = occurrence;
            break;
        }
    }
    return best;
}

bool Scheduler::HasChoiceLocked() const {
    return chosenIndex_ >= 1 && chosenIndex_ <= static_cast<int32_t>(pending_.size());
}

bool Scheduler::ChooseLocked() {
    // The nearest alarm; of several at the same instant the last one wins.
    int best = 0;
    for (int i = 0; i < static_cast<int>(pending_.size()); ++i) {
        if (best == 0 || pending_[i].dueMs <= pending_[best - 1].dueMs) best = i + 1;
    }
    if (best == 0) return false;
    chosenIndex_ = best;
    return true;
}

void Scheduler::ArmWakeLocked(qint64 nowMs) {
    if (!wakeTimer_) return;
    // The next alarm still ahead; a late one rings while the machine is awake anyway.
    const qint64 second = SecondOf(nowMs);
    std::optional<qint64> next;
    for (const PendingAlarm& a : pending_)
        if (a.dueMs > second && (!next || a.dueMs < *next)) next = a.dueMs;
    if (beyondMs_ && *beyondMs_ > second && (!next || *beyondMs_ < *next)) next = beyondMs_;
    std::optional<qint64> target;
    if (next) {
        // A little early, so the machine is up when the ring window opens; when that moment
        // has passed, at the second itself (an instant already past would keep a suspend
        // from starting).
        target = *next - kWakeLeadSeconds * 1000LL;
        if (*target <= nowMs) target = next;
    }
    if (target == wakeArmed_) return;
    if (target) {
        // Without the right to wake the machine the program runs as before, silently.
        if (!wakeTimer_->Arm(*target)) target.reset();
    } else {
        wakeTimer_->Disarm();
    }
    wakeArmed_ = target;
}

void Scheduler::Choose() {
    schedulerState_.store(1);
    bool chosen = false;
    {
        std::lock_guard lock(listMutex_);
        chosen = ChooseLocked();
    }
    // Open the choice gate before the wait starts: a wait that ends at once (its task was
    // deleted meanwhile) asks for the next choice, which must not find this one still running.
    gate_[kChoice - 1].store(false);
    // A wait worker already running (a scan started it meanwhile) may be asleep after this
    // choice set the state to 1: wake it, so it looks at the choice and reports waiting.
    if (chosen && !TryStart(kWait, [this] { Wait(); })) waitSleeper_->Interrupt();
}

void Scheduler::Wait() {
    schedulerState_.store(2);
    for (;;) {
        if (schedulerState_.load() == 4 || stop_.load()) break;
        PendingAlarm alarm;
        {
            std::lock_guard lock(listMutex_);
            // Chosen again each time: an index made before a removal may still lie within the
            // list and name a later alarm than the nearest.
            for (;;) {
                if (!ChooseLocked()) {
                    // Nothing left to watch. Opening the gate under the list lock means a
                    // choice that fills the list after this point can start a new wait worker.
                    gate_[kWait - 1].store(false);
                    return;
                }
                // An alarm that a ring of its task has already stood for (a later occurrence
                // that fell due while an earlier one waited for its ring) is done.
                const PendingAlarm& chosen = pending_[chosenIndex_ - 1];
                const auto through = handledThrough_.find(chosen.key);
                if (through == handledThrough_.end() || chosen.dueMs > through->second) break;
                pending_.erase(pending_.begin() + (chosenIndex_ - 1));
            }
            alarm = pending_[chosenIndex_ - 1];
        }
        const qint64 nowMs = clock_.read().ms;
        {
            // The plan is out of date (its day is over, or the clock went back before it) but
            // no clock change was reported, as when a jump was not announced by the kernel:
            // plan again. Meanwhile the alarm in hand is the earliest and rings.
            bool outOfDate = false;
            {
                std::lock_guard lock(listMutex_);
                outOfDate = seen_ && (nowMs >= horizonMs_ || nowMs < seen_->ms);
            }
            // A scan asked for or under way (the day watcher's, after a reported change) will do.
            if (outOfDate && !rescanRequested_.load() && !gate_[kScan - 1].load()) RescanTasks();
        }
        // An instant that was jumped over (suspend, clock set forward, a long ring, midnight
        // passed meanwhile) rings once, as soon as it is seen; one older than the span looked
        // at is let go.
        if (alarm.dueMs <= nowMs) {
            const bool tooOld = alarm.dueMs < SecondOf(nowMs) - kMissedMs;
            // A store that cannot say whether the task is there rings it all the same.
            int current = 0;
            Live live = tooOld ? Live::Gone : LiveOf(alarm.key, current);
            if (live == Live::Yes && (alarm.type == kCountdown || alarm.type == kDelayed)) {
                // A countdown ended or set again since it was planned is not this one.
                const auto due = quickStore_->CountdownDue();
                live = due.isFailed() ? Live::Unknown : due.isDone() && due.value() == alarm.dueMs ? Live::Yes : Live::Gone;
            }
            const bool rang = live != Live::Gone;
            if (rang) {
                if (live == Live::Yes && current > 0) alarm.record = current;
                {
                    // The ring stands for every occurrence of its task up to the instant it
                    // began, whatever the clock does later (set back, the autumn hour
                    // repeated). Not up to its close: a countdown set while it is open must
                    // still ring. Recorded before the ring, so a scan meanwhile does not plan
                    // it again.
                    std::lock_guard lock(listMutex_);
                    qint64& through = handledThrough_[alarm.key];
                    through = std::max(through, nowMs);
                    if (planning_) rungWhilePlanning_.push_back({alarm.key, nowMs});
                }
                presenter_.Ring(alarm);
            }
            const qint64 afterMs = clock_.read().ms;
            {
                // By id: a countdown set again while its ring was open is a new alarm of the
                // same record and stays.
                std::lock_guard lock(listMutex_);
                for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                    if (it->id == alarm.id) {
                        pending_.erase(it);
                        break;
                    }
                }
                (void)ChooseLocked();
                ArmWakeLocked(afterMs);
            }
            if (planChanged_) planChanged_();
            gate_[kWait - 1].store(false);
            if (alarm.type == kCountdown || alarm.type == kDelayed) {
                // The countdown has ended (its ring settled it): the plan and the lists learn
                // that its slot is free.
                RescanTasks();
            } else {
                TryStart(kChoice, [this] { Choose(); });
            }
            return;
        }
        // Until the alarm's instant: a scan with a new choice, a clock change or a stop ends
        // the sleep early, and the loop looks again. A rescan meanwhile reported 1; this
        // worker is waiting again.
        uint8_t state = schedulerState_.load();
        if (state == 1) schedulerState_.compare_exchange_strong(state, 2);
        (void)waitSleeper_->SleepUntil(alarm.dueMs);
    }
    gate_[kWait - 1].store(false);
}

void Scheduler::WatchDay() {
    for (;;) {
        {
            std::lock_guard lock(threadsMutex_);
            if (stopping_) return;
        }
        // Until the midnight after the date the clock reads now, in the zone in force now:
        // after the clock went back over midnight, that midnight comes again and its day is
        // planned then.
        const platform::ClockReading now = clock_.read();
        const QDate today = now.local().date;
        const qint64 midnight = platform::LocalToInstantMs(now.zone, today.addDays(1), QTime(0, 0));
        const platform::WallSleeper::Wake wake = watchSleeper_->SleepUntil(midnight);
        // A new day needs its plan; a clock change (set either way, a suspend ended, the time
        // zone) may have passed midnight or alarms, or brought planned instants back.
        if (wake != platform::WallSleeper::Wake::Interrupted) RescanTasks();
    }
}

}  // namespace tolvane
