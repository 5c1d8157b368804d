#include "core/Scheduler.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <limits>

#include "platform/AtomicFile.h"

namespace tolvane {
namespace {

constexpr qint64 kDayMs = 86400LL * 1000;
constexpr qint64 kMissedMs = Scheduler::kMissedDaysLimit * kDayMs;

unsigned char ByteAt(const QByteArray& b, int index) {
    return index >= 0 && index < b.size() ? static_cast<unsigned char>(b.at(index)) : 0;
}

// The start of the second that holds `ms`: an alarm is due from the start of its second.
qint64 SecondOf(qint64 ms) { return ms - (((ms % 1000) + 1000) % 1000); }

// The earliest alarm; of several at the same instant the last one in the plan (the higher
// record) rings first.
const PendingAlarm* Earliest(const std::vector<PendingAlarm>& list) {
    const PendingAlarm* best = nullptr;
    for (const PendingAlarm& a : list)
        if (!best || a.dueMs <= best->dueMs) best = &a;
    return best;
}

}  // namespace

Scheduler::Scheduler(TaskStore& store, const platform::Clock& clock, RingPresenter& presenter,
                     platform::WakeTimer* wakeTimer, const WorkdayCalendar* calendar)
    : store_(store),
      clock_(clock),
      presenter_(presenter),
      wakeTimer_(wakeTimer),
      calendar_(calendar),
      removalsPath_(store.path() + QStringLiteral(".removals")),
      scanStore_(std::make_unique<TaskStore>(QFileInfo(store.path()).absolutePath())),
      quickStore_(std::make_unique<TaskStore>(QFileInfo(store.path()).absolutePath(), kQuickWaitMs)),
      waitSleeper_(clock.MakeSleeper()),
      watchSleeper_(clock.MakeSleeper()),
      planner_(calendar) {
    planner_.Begin(clock.read());
}

Scheduler::~Scheduler() {
    std::list<Worker> workers;
    {
        std::lock_guard lock(workMutex_);
        stopping_ = true;
    }
    stop_.store(true);
    work_.notify_all();
    waitSleeper_->Interrupt();
    watchSleeper_->Interrupt();
    presenter_.Abort();
    {
        std::lock_guard lock(workMutex_);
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
    LoadRemovals();
    {
        std::lock_guard lock(workMutex_);
        if (!watching_ && !stopping_) {
            watching_ = true;
            removalDue_ = removalDue_ || removalsPending() > 0;
        }
    }
    Spawn([this] { WatchDay(); });
    RescanTasks();
}

void Scheduler::EnsureWorkers() {
    {
        std::lock_guard lock(workMutex_);
        if (workersStarted_ || stopping_) return;
        workersStarted_ = true;
    }
    Spawn([this] { ScanLoop(); });
    Spawn([this] { WaitLoop(); });
}

void Scheduler::RescanTasks() {
    // The boot clock, not the wall clock: the moment of the change stays where it was when
    // the clock is set before the scan takes it in.
    const qint64 boot = clock_.read().bootMs;
    {
        std::lock_guard lock(workMutex_);
        scanOwed_ = true;
        if (!changedBootMs_ || boot < *changedBootMs_) changedBootMs_ = boot;
    }
    work_.notify_all();
    EnsureWorkers();
}

bool Scheduler::scanBusy() const {
    std::lock_guard lock(workMutex_);
    return scanOwed_ || scanning_;
}

void Scheduler::Spawn(std::function<void()> body) {
    std::lock_guard lock(workMutex_);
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

void Scheduler::PinSnooze(qint64 key, qint64 atMs, const TimeTriple& time) {
    std::lock_guard lock(listMutex_);
    planner_.Pin(key, atMs, time);
    if (planning_) pinnedWhilePlanning_.emplace_back(key, atMs, time);
}

Scheduler::Live Scheduler::LiveOf(qint64 key, int& record) {
    const auto number = quickStore_->LiveNumberOf(key);
    if (number.isDone()) {
        record = number.value();
        return Live::Yes;
    }
    return number.isAbsent() ? Live::Gone : Live::Unknown;
}

// ---- the settler ------------------------------------------------------------------------

FiredTask Scheduler::SettleFiredTask(const PendingAlarm& alarm) {
    FiredTask fired;
    // Through the store every window uses (one lock with their writes, so none of ours is
    // ever refused as busy by another of ours).
    const auto fields = store_.ReadKey(alarm.key);
    QString d = alarm.plannedD;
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
            // The store refused the removal: kept, on disk too, and retried until it answers,
            // so the task does not stay behind to ring again.
            fired.removalPending = true;
            fired.settleError = store_.FailureText(removed.failure());
            QueueRemoval({alarm.key, alarm.time});
        }
    }
    // The task's own sound, as stored at the ring.
    if (fields.isDone() && fields.value().E) fired.soundField = *fields.value().E;
    // By its instant: a countdown set again while this one's ring was opening stays pending.
    if (alarm.type == kCountdown || alarm.type == kDelayed) (void)store_.EndCountdown(alarm.dueMs);
    return fired;
}

size_t Scheduler::removalsPending() const {
    std::lock_guard lock(removalMutex_);
    return removals_.size();
}

void Scheduler::QueueRemoval(const Removal& removal) {
    {
        std::lock_guard lock(removalMutex_);
        if (std::none_of(removals_.begin(), removals_.end(), [&](const Removal& r) { return r.key == removal.key; }))
            removals_.push_back(removal);
        SaveRemovals(removals_);
    }
    {
        std::lock_guard lock(workMutex_);
        removalDue_ = true;
    }
    work_.notify_all();
    EnsureWorkers();
}

bool Scheduler::RemovalPending(const TaskRow& row) const {
    for (const Removal& r : removals_)
        if (r.key == row.key && ByteAt(row.B, 1) == kOnce && ClockHelper::FromBytes(row.C) == r.time) return true;
    return false;
}

bool Scheduler::RetryRemovals() {
    std::vector<Removal> removals;
    {
        std::lock_guard lock(removalMutex_);
        removals = removals_;
    }
    std::vector<qint64> done;
    for (const Removal& r : removals) {
        // Only the task that rang: a store put back from a backup may hold another task
        // under the same key.
        const auto fields = store_.ReadKey(r.key);
        if (fields.isFailed()) continue;
        const bool same = fields.isDone() && fields.value().B && fields.value().C &&
                          ByteAt(*fields.value().B, 1) == kOnce && ClockHelper::FromBytes(*fields.value().C) == r.time;
        if (same && store_.DeleteKey(r.key).isFailed()) continue;
        done.push_back(r.key);
    }
    std::lock_guard lock(removalMutex_);
    if (!done.empty()) {
        std::erase_if(removals_, [&](const Removal& r) { return std::find(done.begin(), done.end(), r.key) != done.end(); });
        SaveRemovals(removals_);
    }
    return removals_.empty();
}

void Scheduler::SaveRemovals(const std::vector<Removal>& removals) {
    // One line a task: its key and time. Best effort: when the folder cannot be written
    // either, the removal is still kept for as long as the program runs.
    if (removals.empty()) {
        QFile::remove(removalsPath_);
        return;
    }
    QByteArray text;
    for (const Removal& r : removals)
        text += QByteArray::number(r.key) + ' ' + QByteArray::number(r.time.hour) + ':' +
                QByteArray::number(r.time.minute) + ':' + QByteArray::number(r.time.second) + '\n';
    (void)platform::WriteFileAtomically(removalsPath_, text);
}

void Scheduler::LoadRemovals() {
    QByteArray text;
    if (!platform::ReadWholeFile(removalsPath_, text)) return;
    std::lock_guard lock(removalMutex_);
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() != 2) continue;
        const QList<QByteArray> hms = parts[1].split(':');
        bool ok = false;
        const qint64 key = parts[0].toLongLong(&ok);
        if (!ok || hms.size() != 3) continue;
        const Removal r{key, {hms[0].toInt(), hms[1].toInt(), hms[2].toInt()}};
        if (std::none_of(removals_.begin(), removals_.end(), [&](const Removal& x) { return x.key == key; }))
            removals_.push_back(r);
    }
}

// ---- the scan ---------------------------------------------------------------------------

void Scheduler::ScanLoop() {
    using Steady = std::chrono::steady_clock;
    auto scanDelay = std::chrono::seconds(1), removeDelay = std::chrono::seconds(1);
    std::optional<Steady::time_point> scanRetry, removeRetry;
    for (;;) {
        bool scan = false, remove = false;
        qint64 changed = 0;
        {
            std::unique_lock lock(workMutex_);
            for (;;) {
                if (stopping_) return;
                const auto now = Steady::now();
                if (removalDue_ && !removeRetry) removeRetry = now;
                // A request runs at once, also while a failed scan waits for its retry: it
                // may come from the change that freed the store.
                scan = scanOwed_ || (scanRetry && now >= *scanRetry);
                remove = removeRetry && now >= *removeRetry;
                if (scan || remove) break;
                std::optional<Steady::time_point> until = scanRetry;
                if (removeRetry && (!until || *removeRetry < *until)) until = removeRetry;
                if (until) work_.wait_until(lock, *until);
                else work_.wait(lock);
            }
            if (scan) {
                scanOwed_ = false;
                scanning_ = true;
                // No announced change (a retry): the scan's own moment (Observe clamps to it).
                changed = changedBootMs_.value_or(std::numeric_limits<qint64>::max());
                changedBootMs_.reset();
            }
        }
        if (remove) {
            const bool none = RetryRemovals();
            std::lock_guard lock(workMutex_);
            removalDue_ = !none;
            if (none) {
                removeRetry.reset();
                removeDelay = std::chrono::seconds(1);
            } else {
                removeRetry = Steady::now() + removeDelay;
                removeDelay = std::min<std::chrono::seconds>(removeDelay * 2, std::chrono::seconds(60));
            }
        }
        if (scan) {
            const bool ok = ScanOnce(changed);
            std::lock_guard lock(workMutex_);
            scanning_ = false;
            if (ok) {
                scanRetry.reset();
                scanDelay = std::chrono::seconds(1);
            } else {
                // The changes it was to take in wait for the retry, with their moment.
                changedBootMs_ = std::min(changedBootMs_.value_or(changed), changed);
                scanRetry = Steady::now() + scanDelay;
                scanDelay = std::min<std::chrono::seconds>(scanDelay * 2, std::chrono::seconds(60));
            }
        }
    }
}

bool Scheduler::ScanOnce(qint64 changedBootMs) {
    schedulerState_.store(1);
    // Through the scans' own connection: a read of many tasks holds it, not the store every
    // other user (the wait worker's look at its task, the windows) goes through.
    auto read = scanStore_->ReadAll(true);
    const auto countdownDue = read.isDone() ? scanStore_->CountdownDue() : platform::Result<qint64>::absent();
    if (!read.isDone() || countdownDue.isFailed()) {
        // An empty plan here would silence every alarm of the day: keep the old one.
        {
            std::lock_guard lock(listMutex_);
            schedulerState_.store(pending_.empty() ? 0 : 2);
        }
        scansFailed_.fetch_add(1);
        return false;
    }
    std::vector<TaskRow> rows = std::move(read).value();
    const platform::ClockReading now = clock_.read();
    {
        // A rung once task whose removal waits rings no more.
        std::lock_guard lock(removalMutex_);
        if (!removals_.empty()) std::erase_if(rows, [&](const TaskRow& r) { return RemovalPending(r); });
    }

    // The plan is made on a copy of the planner, outside the list lock: the wait worker keeps
    // ringing meanwhile. Rings it begins in that time are logged and applied to the copy when
    // it is swapped in.
    std::vector<PendingAlarm> previous;
    std::optional<Planner> planner;
    {
        std::lock_guard lock(listMutex_);
        previous = pending_;
        planner.emplace(planner_);
        planning_ = true;
        rungWhilePlanning_.clear();
        pinnedWhilePlanning_.clear();
    }
    planner->Observe(rows, now, changedBootMs);
    std::vector<PendingAlarm> list = planner->Plan(rows, now, previous);
    if (countdownDue.isDone()) {
        // The countdown rings at its own instant, beside the other tasks (first, as record 1).
        const Planner::CountdownPlan countdown = planner->PlanCountdown(rows, countdownDue.value(), now, previous);
        if (countdown.alarm) list.insert(list.begin(), *countdown.alarm);
        // Its instant passed while the program was not running (over, not rung late), or it
        // rang but its ring could not end it. Ended by that instant only, so a countdown set
        // meanwhile stays; a store that refuses now is asked again by the next scan.
        if (countdown.stale) (void)scanStore_->EndCountdown(countdownDue.value());
    }
    previous.clear();
    // What lies after the plan's day, so the machine is woken for tomorrow morning's alarm.
    const qint64 horizon = platform::LocalToInstantMs(now.zone, now.local().date.addDays(1), QTime(0, 0));
    std::optional<qint64> beyond;
    if (wakeTimer_) beyond = planner->FirstRingFrom(rows, {horizon, now.zone, now.bootMs});
    rows.clear();

    {
        std::lock_guard lock(listMutex_);
        for (const auto& [alarm, at] : rungWhilePlanning_) planner->NoteRung(alarm, at, now.zone);
        for (const auto& [key, at, time] : pinnedWhilePlanning_) planner->Pin(key, at, time);
        // An alarm that has begun ringing since the copy must not come back.
        if (!rungWhilePlanning_.empty())
            std::erase_if(list, [&](const PendingAlarm& a) { return planner->IsRung(a.key, a.dueMs); });
        rungWhilePlanning_.clear();
        pinnedWhilePlanning_.clear();
        planning_ = false;
        for (PendingAlarm& a : list)
            if (a.id == 0) a.id = ++lastId_;
        pending_ = std::move(list);
        planner_ = std::move(*planner);
        // Rings far back no longer hold anything off: nothing older is ever planned.
        planner_.Prune(now.ms - 2 * kMissedMs);
        beyondMs_ = beyond;
        seen_ = now;
        horizonMs_ = horizon;
        ArmWakeLocked(now.ms);
        schedulerState_.store(pending_.empty() ? 0 : 2);
    }
    scansCompleted_.fetch_add(1);
    if (planChanged_) planChanged_();
    // The wait worker may be asleep for an alarm later than the new plan's first.
    waitSleeper_->Interrupt();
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

// ---- the wait ---------------------------------------------------------------------------

void Scheduler::WaitLoop() {
    for (;;) {
        if (stop_.load()) break;
        std::optional<PendingAlarm> alarm;
        bool outOfDate = false;
        const platform::ClockReading now = clock_.read();
        {
            std::lock_guard lock(listMutex_);
            // An alarm a ring has already stood for (a later occurrence that fell due while an
            // earlier one waited for its ring) is done; one the clock has been set forward over,
            // beyond the time lived, was never watched (the rescan the change asks for comes
            // after this look).
            std::erase_if(pending_, [&](const PendingAlarm& a) {
                return planner_.IsRung(a.key, a.dueMs) ||
                       (a.dueMs < now.ms && a.dueMs < planner_.WatchedFromMs(a.key, now));
            });
            if (const PendingAlarm* first = Earliest(pending_)) alarm = *first;
            // The plan is out of date (its day is over, or the clock went back before it) but
            // no clock change was reported, as when a jump was not announced by the kernel.
            outOfDate = seen_ && (now.ms >= horizonMs_ || now.ms < seen_->ms);
            waitHolds_.store(alarm.has_value());
        }
        if (outOfDate && !scanBusy()) RescanTasks();
        if (!alarm) {
            // Nothing to watch until a scan plans something (it interrupts this sleep).
            (void)waitSleeper_->SleepUntil(now.ms + 400 * kDayMs);
            continue;
        }
        if (alarm->dueMs <= now.ms) {
            Ring(*alarm, now);
            continue;
        }
        // Until the alarm's instant: a new plan, a clock change or the destructor ends the
        // sleep early, and the loop looks again.
        uint8_t state = schedulerState_.load();
        if (state == 0) schedulerState_.compare_exchange_strong(state, 2);
        (void)waitSleeper_->SleepUntil(alarm->dueMs);
    }
    waitHolds_.store(false);
}

void Scheduler::Ring(PendingAlarm alarm, const platform::ClockReading& now) {
    const qint64 nowMs = now.ms;
    // An instant that was jumped over (a suspend, a long ring, midnight passed meanwhile)
    // rings once, as soon as it is seen; one older than the span looked at is let go.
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
        // The ring stands for its occurrence and, when late, for every later one up to the
        // moment it began (not up to its close: a countdown set while it is open must still
        // ring). Recorded before the ring, so a scan meanwhile does not plan it again.
        std::lock_guard lock(listMutex_);
        planner_.NoteRung(alarm, nowMs, now.zone);
        if (planning_) rungWhilePlanning_.emplace_back(alarm, nowMs);
    }
    if (rang) presenter_.Ring(alarm);
    const qint64 afterMs = clock_.read().ms;
    {
        // By id: a countdown set again while its ring was open is a new alarm of the same
        // record and stays.
        std::lock_guard lock(listMutex_);
        std::erase_if(pending_, [&](const PendingAlarm& a) { return a.id == alarm.id; });
        ArmWakeLocked(afterMs);
        if (pending_.empty() && schedulerState_.load() == 2) schedulerState_.store(0);
    }
    if (planChanged_) planChanged_();
    if (alarm.type == kCountdown || alarm.type == kDelayed) {
        // The countdown has ended (its ring settled it by its instant): the plan and the lists
        // learn that its slot is free.
        RescanTasks();
    }
}

void Scheduler::WatchDay() {
    for (;;) {
        if (stop_.load()) return;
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

// ---- what the program says --------------------------------------------------------------

std::vector<std::optional<qint64>> Scheduler::NextRingsMs(const std::vector<TaskRow>& rows) const {
    const platform::ClockReading now = clock_.read();
    const qint64 second = SecondOf(now.ms);
    std::vector<std::optional<qint64>> out(rows.size());
    std::lock_guard lock(listMutex_);
    // The plan first: a late alarm rings as soon as it can, the countdown when it is due.
    std::unordered_map<qint64, qint64> planned;
    for (const PendingAlarm& a : pending_) {
        if (planner_.IsRung(a.key, a.dueMs)) continue;
        const qint64 at = std::max(a.dueMs, second);
        auto [it, fresh] = planned.emplace(a.key, at);
        if (!fresh) it->second = std::min(it->second, at);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const TaskRow& r = rows[i];
        if (r.deleted) continue;
        if (const auto it = planned.find(r.key); it != planned.end()) {
            out[i] = it->second;
            continue;
        }
        // The countdown slot rings only as planned (at its instant).
        if (r.number == 1) continue;
        {
            std::lock_guard removalLock(removalMutex_);  // after listMutex_, never before it
            if (RemovalPending(r)) continue;
        }
        out[i] = planner_.NextRingMs(r, now);
    }
    return out;
}

std::optional<qint64> Scheduler::NextRingMs(const TaskRow& row) const { return NextRingsMs({row}).front(); }

std::vector<PendingAlarm> Scheduler::pendingAlarms() const {
    std::lock_guard lock(listMutex_);
    return pending_;
}

}  // namespace tolvane
