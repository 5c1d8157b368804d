#include "core/Scheduler.h"

#include <QDateTime>

namespace tolvane {
namespace {

constexpr int kScan = 1, kChoice = 2, kWait = 3;

// B[index], or 0 when B is too short to hold it.
unsigned char ByteAt(const QByteArray& b, int index) {
    return index >= 0 && index < b.size() ? static_cast<unsigned char>(b.at(index)) : 0;
}

bool DueOn(const QByteArray& b, const QDate& day) {
    if (ByteAt(b, 0) == 0) return false;
    switch (ByteAt(b, 1)) {
        case kWeekly: return ByteAt(b, day.dayOfWeek() % 7 + 2) != 0;  // flags Sunday..Saturday from B[2]
        case kMonthly: return ByteAt(b, day.day() + 1) != 0;
        default: return true;
    }
}

bool IsTimeOfDay(const TimeTriple& t) {
    return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60;
}

// The occurrence of `time` on `day`, as a plain local date and time.
QDateTime At(const QDate& day, const TimeTriple& time) {
    return QDateTime(day, QTime(time.hour, time.minute, time.second), Qt::UTC);
}

QDateTime OccurrenceOf(const PendingAlarm& a) { return At(a.dueDate, a.time); }

// The local reading as a plain value, cut to its second: an alarm is due from the start of
// its second.
QDateTime SecondOf(const platform::LocalTime& now) {
    const QTime t = now.time;
    return QDateTime(now.date, QTime(t.hour(), t.minute(), t.second()), Qt::UTC);
}

// Late occurrences are looked for no further back than this: every recurrence that has a
// day at all has one within it (the 31st of the month comes back within 62 days).
constexpr int kMissedDaysLimit = 62;

}  // namespace

Scheduler::Scheduler(TaskStore& store, const platform::Clock& clock, RingPresenter& presenter,
                     platform::WakeTimer* wakeTimer)
    : store_(store),
      clock_(clock),
      presenter_(presenter),
      wakeTimer_(wakeTimer),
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
    if (!store_.Exists()) (void)store_.Create();
    if (!store_.Open()) return;
    // A store without records (its first start was cut short, or every task was purged)
    // gets its countdown slot back: otherwise the first task added would take record 1,
    // which never rings as an ordinary task and which a countdown overwrites.
    if (store_.RecordCount() == 0)
        (void)store_.AddRecord(TaskStore::DefaultRecord());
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
    TryStart(kScan, [this] { Scan(); });
}

void Scheduler::setSchedulerState(uint8_t value) {
    schedulerState_.store(value);
    waitSleeper_->Interrupt();
}

void Scheduler::PurgeDeletedTasks() {
    if (purgeBusy_.exchange(true)) return;
    store_.Purge();
    purgeBusy_.store(false);
}

void Scheduler::PurgeDeletedTasksAsync() { Spawn([this] { PurgeDeletedTasks(); }); }

FiredTask Scheduler::SettleFiredTask(const PendingAlarm& alarm) {
    FiredTask fired;
    const QString d = store_.ReadDOfKey(alarm.key);
    fired.record = store_.NumberOfKey(alarm.key);
    // A leading "0" asks for the plain "time is up" text; anything else (an empty D too)
    // shows D from its second character on.
    if (!d.startsWith(QLatin1Char('0'))) {
        fired.hasPrompt = true;
        fired.prompt = d.mid(1);
    }
    if (alarm.type == kOnce) (void)store_.DeleteKey(alarm.key);
    if (alarm.type == kCountdown || alarm.type == kDelayed) countdownFlag_.store(0);
    return fired;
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
    return !wake_.wait_for(lock, period, [this] { return stopping_; });
}

void Scheduler::Scan() {
    // A store that cannot be read just now (another program holds it locked past the
    // time-out) is tried again a few times; meanwhile the old plan stands.
    int tries = 0;
    while (rescanRequested_.exchange(false)) {
        if (ScanOnce()) {
            tries = 0;
        } else if (++tries < 4 && SleepFor(std::chrono::seconds(1))) {
            rescanRequested_.store(true);
        }
    }
    gate_[kScan - 1].store(false);
    // A request that came after the last check and found the gate closed.
    if (rescanRequested_.load()) TryStart(kScan, [this] { Scan(); });
}

bool Scheduler::ScanOnce() {
    schedulerState_.store(1);
    (void)store_.Open();
    std::vector<TaskRow> rows;
    if (!store_.Snapshot(rows)) {
        // An empty plan here would silence every alarm of the day: keep the old one.
        bool chosen = false;
        {
            std::lock_guard lock(listMutex_);
            chosen = HasChoiceLocked();
        }
        schedulerState_.store(chosen ? 2 : 0);
        return false;
    }
    const platform::LocalTime now = clock_.now();
    uint8_t countdown = countdownFlag_.load();
    if (countdown != 0) {
        // A countdown rings only from its own slot: with record 1 gone, deleted or holding
        // another kind of task, the flag would silence every other task for nothing.
        const bool slotHoldsCountdown = !rows.empty() && rows.front().number == 1 && !rows.front().deleted &&
                                        (ByteAt(rows.front().B, 1) == kCountdown || ByteAt(rows.front().B, 1) == kDelayed);
        if (!slotHoldsCountdown) {
            uint8_t expected = countdown;
            countdownFlag_.compare_exchange_strong(expected, 0);
            countdown = countdownFlag_.load();
        }
    }

    bool chosen = false;
    {
        // Planned against the list as it is now, under its lock: an alarm the wait worker has
        // just removed after its ring must not come back from an older copy. The list and its
        // choice change together, so a running wait worker never watches an index of the old
        // list in the new one.
        std::lock_guard lock(listMutex_);
        // The program ran through the days after the last plan: their occurrences up to now
        // fell due unseen (a suspend, the clock set forward) and ring late. At the first scan
        // there is no such day: what fell due before the start is not rung.
        QDate missedFrom;
        if (scanDate_.isValid() && scanDate_ < now.date)
            missedFrom = std::max(scanDate_.addDays(1), now.date.addDays(-kMissedDaysLimit));
        std::vector<PendingAlarm> list = Plan(rows, now, countdown, pending_, handledThrough_, missedFrom);
        for (PendingAlarm& a : list)
            if (a.id == 0) a.id = ++lastId_;
        pending_ = std::move(list);
        if (!scanDate_.isValid() || scanDate_ < now.date) scanDate_ = now.date;
        // Rings far back are no longer needed to hold their occurrences off: an occurrence
        // older than the oldest day a plan can reach is never planned.
        const QDateTime oldest = At(now.date.addDays(-2 * kMissedDaysLimit), {0, 0, 0});
        std::erase_if(handledThrough_, [&](const auto& h) { return h.second < oldest; });
        chosen = ChooseLocked();
        ArmWakeLocked(now);
    }
    scansCompleted_.fetch_add(1);
    if (planChanged_) planChanged_();
    // The wait worker may be asleep for an alarm later than the new choice.
    waitSleeper_->Interrupt();
    if (!chosen) schedulerState_.store(0);
    if (chosen) TryStart(kWait, [this] { Wait(); });
    return true;
}

std::vector<PendingAlarm> Scheduler::Plan(const std::vector<TaskRow>& rows, const platform::LocalTime& now,
                                          uint8_t countdown, const std::vector<PendingAlarm>& previous,
                                          const std::map<qint64, QDateTime>& handledThrough, QDate missedFrom) {
    const QDateTime second = SecondOf(now);
    // Rung already: the occurrence is at or before the moment its task's last ring began.
    auto handled = [&](qint64 key, const QDateTime& occurrence) {
        const auto it = handledThrough.find(key);
        return it != handledThrough.end() && occurrence <= it->second;
    };
    auto idBefore = [&](const PendingAlarm& a) -> uint64_t {
        for (const PendingAlarm& p : previous)
            if (p.key == a.key && p.dueDate == a.dueDate && p.time == a.time) return p.id;
        return 0;
    };

    std::vector<PendingAlarm> list;
    if (countdown != 0) {
        // Only the countdown slot is planned; its time is a time of day, so a time already
        // past today belongs to tomorrow, unless it is the pending one that fell due unrung.
        if (rows.empty() || rows.front().number != 1 || rows.front().deleted) return list;
        const TaskRow& r = rows.front();
        const uint8_t type = countdown == 1 ? kCountdown : kDelayed;
        PendingAlarm a{1, type, ClockHelper::FromBytes(r.C), r.key, now.date};
        if (!IsTimeOfDay(a.time)) return list;
        const PendingAlarm* late = nullptr;
        for (const PendingAlarm& p : previous)
            if (p.key == r.key && p.time == a.time && OccurrenceOf(p) < second) late = &p;
        if (late) {
            a.dueDate = late->dueDate;
        } else if (At(now.date, a.time) < second) {
            a.dueDate = now.date.addDays(1);
        }
        a.id = idBefore(a);
        if (!handled(a.key, OccurrenceOf(a))) list.push_back(a);
        return list;
    }

    for (const TaskRow& r : rows) {
        if (r.number < 2 || r.deleted || ByteAt(r.B, 0) == 0) continue;
        const TimeTriple time = ClockHelper::FromBytes(r.C);
        if (!IsTimeOfDay(time)) continue;  // a second no clock shows
        const uint8_t type = ByteAt(r.B, 1);
        // A late alarm of this task that has not rung yet stays, on its own day.
        bool late = false;
        for (const PendingAlarm& p : previous) {
            if (late || p.key != r.key || p.time != time || !(OccurrenceOf(p) < second)) continue;
            if (!DueOn(r.B, p.dueDate) || handled(r.key, OccurrenceOf(p))) continue;
            PendingAlarm a = p;
            a.record = r.number;
            a.type = type;
            list.push_back(a);
            late = true;
        }
        // Otherwise its latest occurrence in the days the program ran through unseen: one
        // ring for a task that missed several.
        if (!late && missedFrom.isValid()) {
            for (QDate day = now.date; day >= missedFrom; day = day.addDays(-1)) {
                const QDateTime occurrence = At(day, time);
                if (!(occurrence < second) || !DueOn(r.B, day)) continue;
                if (!handled(r.key, occurrence)) {
                    PendingAlarm a{r.number, type, time, r.key, day};
                    a.id = idBefore(a);
                    list.push_back(a);
                }
                break;
            }
        }
        // Today's occurrence from the current second on: an alarm whose second is the
        // current second is still due.
        if (DueOn(r.B, now.date) && !(At(now.date, time) < second) && !handled(r.key, At(now.date, time))) {
            PendingAlarm a{r.number, type, time, r.key, now.date};
            a.id = idBefore(a);
            list.push_back(a);
        }
    }
    return list;
}

bool Scheduler::HasChoiceLocked() const {
    return chosenIndex_ >= 1 && chosenIndex_ <= static_cast<int32_t>(pending_.size());
}

bool Scheduler::ChooseLocked() {
    // The nearest alarm; of several at the same time the last one wins.
    int best = 0;
    for (int i = 0; i < static_cast<int>(pending_.size()); ++i) {
        const PendingAlarm& a = pending_[i];
        if (best == 0) { best = i + 1; continue; }
        const PendingAlarm& b = pending_[best - 1];
        if (OccurrenceOf(a) <= OccurrenceOf(b)) best = i + 1;
    }
    if (best == 0) return false;
    chosenIndex_ = best;
    return true;
}

void Scheduler::ArmWakeLocked(const platform::LocalTime& now) {
    if (!wakeTimer_) return;
    // The next alarm still ahead; a late one rings while the machine is awake anyway.
    const QDateTime second = SecondOf(now);
    std::optional<QDateTime> next;
    for (const PendingAlarm& a : pending_) {
        const QDateTime occurrence = OccurrenceOf(a);
        if (occurrence > second && (!next || occurrence < *next)) next = occurrence;
    }
    std::optional<QDateTime> target;
    if (next) {
        // A little early, so the machine is up when the ring window opens; when that moment
        // has passed, at the second itself (an instant already past would keep a suspend
        // from starting).
        target = next->addSecs(-kWakeLeadSeconds);
        if (*target <= now.plain()) target = next;
    }
    if (target == wakeArmed_) return;
    if (target) {
        // Without the right to wake the machine the program runs as before, silently.
        if (!wakeTimer_->Arm(platform::LocalTime::FromPlain(*target))) target.reset();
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
    if (chosen) TryStart(kWait, [this] { Wait(); });
}

void Scheduler::Wait() {
    schedulerState_.store(2);
    for (;;) {
        if (schedulerState_.load() == 4 || stop_.load()) break;
        PendingAlarm alarm;
        {
            std::lock_guard lock(listMutex_);
            // An index left stale by a removal (its choice was made before): choose again.
            if (!HasChoiceLocked() && !pending_.empty()) (void)ChooseLocked();
            if (!HasChoiceLocked()) {
                // Nothing left to watch. Opening the gate under the list lock means a choice
                // that fills the list after this point can start a new wait worker.
                gate_[kWait - 1].store(false);
                return;
            }
            alarm = pending_[chosenIndex_ - 1];
        }
        const platform::LocalTime now = clock_.now();
        // A second that was jumped over (suspend, clock set forward, a long ring, midnight
        // passed meanwhile) rings once, as soon as it is seen.
        if (OccurrenceOf(alarm) <= now.plain()) {
            const bool rang = store_.IsLiveKey(alarm.key);
            if (rang) {
                const int current = store_.NumberOfKey(alarm.key);
                if (current > 0) alarm.record = current;
                presenter_.Ring(alarm);
            }
            const platform::LocalTime after = clock_.now();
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
                // The ring stands for every occurrence of its task up to the moment it began,
                // whatever the clock does later (set back, the autumn hour repeated). Not up
                // to its close: a countdown set while it was open must still ring.
                QDateTime& through = handledThrough_[alarm.key];
                if (!through.isValid() || through < now.plain()) through = now.plain();
                ArmWakeLocked(after);
            }
            if (planChanged_) planChanged_();
            gate_[kWait - 1].store(false);
            if (alarm.type == kCountdown || alarm.type == kDelayed) {
                // The countdown has ended: plan the other tasks again. A ring has already
                // cleared the flag when it settled its task; clearing it again here would undo
                // a countdown set while the window was open.
                if (!rang) countdownFlag_.store(0);
                RescanTasks();
            } else {
                TryStart(kChoice, [this] { Choose(); });
            }
            return;
        }
        // Until the alarm's second: a scan with a new choice, a clock change or a stop ends
        // the sleep early, and the loop looks again. A rescan meanwhile reported 1; this
        // worker is waiting again.
        uint8_t state = schedulerState_.load();
        if (state == 1) schedulerState_.compare_exchange_strong(state, 2);
        (void)waitSleeper_->SleepUntil(platform::LocalTime::FromPlain(OccurrenceOf(alarm)));
    }
    gate_[kWait - 1].store(false);
}

void Scheduler::WatchDay() {
    QDate asked;  // the day of the clock when this watcher last asked for a scan
    for (;;) {
        {
            std::lock_guard lock(threadsMutex_);
            if (stopping_) return;
        }
        // Until the midnight after the planned day, not after this watcher's own reading: a
        // jump between the last scan and that reading must not go unseen for a day.
        QDate day;
        {
            std::lock_guard lock(listMutex_);
            day = scanDate_;
        }
        if (!day.isValid() || (asked.isValid() && asked > day)) day = asked;
        if (!day.isValid()) day = clock_.now().date;
        const platform::WallSleeper::Wake wake =
            watchSleeper_->SleepUntil(platform::LocalTime{day.addDays(1), QTime(0, 0, 0)});
        // A new day needs its plan; a clock change (set either way, a suspend ended, the time
        // zone) may have passed midnight or alarms, or brought planned seconds back.
        if (wake != platform::WallSleeper::Wake::Interrupted) {
            asked = clock_.now().date;
            RescanTasks();
        }
    }
}

}  // namespace tolvane
