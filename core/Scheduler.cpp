#include "core/Scheduler.h"

#include <QDateTime>

namespace tolvane {
namespace {

constexpr int kScan = 1, kChoice = 2, kWait = 3;

// B[index], or 0 when B is too short to hold it.
unsigned char ByteAt(const QByteArray& b, int index) {
    return index >= 0 && index < b.size() ? static_cast<unsigned char>(b.at(index)) : 0;
}

bool DueToday(const QByteArray& b, const platform::LocalTime& now) {
    if (ByteAt(b, 0) == 0) return false;
    switch (ByteAt(b, 1)) {
        case kWeekly: return ByteAt(b, now.dayOfWeek() + 1) != 0;
        case kMonthly: return ByteAt(b, now.date.day() + 1) != 0;
        default: return true;
    }
}

int SecondsOf(const QTime& t) { return t.hour() * 3600 + t.minute() * 60 + t.second(); }

}  // namespace

Scheduler::Scheduler(TaskStore& store, const platform::Clock& clock, RingPresenter& presenter,
                     std::chrono::milliseconds poll)
    : store_(store), clock_(clock), presenter_(presenter), poll_(poll) {}

Scheduler::~Scheduler() {
    std::list<Worker> workers;
    {
        std::lock_guard lock(threadsMutex_);
        stopping_ = true;
    }
    schedulerState_.store(4);
    wake_.notify_all();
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
    wake_.notify_all();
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
        } else if (++tries < 4 && SleepFor(poll_ * 4)) {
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
        std::erase_if(handled_, [&](const PendingAlarm& a) { return a.dueDate < now.date; });
        const bool fromMidnight = planFromMidnight_ == now.date;
        // A scan that read the clock just before midnight leaves the mark to the next one.
        if (planFromMidnight_.isValid() && planFromMidnight_ <= now.date) planFromMidnight_ = QDate();
        std::vector<PendingAlarm> list = Plan(rows, now, countdown, pending_, handled_, fromMidnight);
        for (PendingAlarm& a : list)
            if (a.id == 0) a.id = ++lastId_;
        pending_ = std::move(list);
        scanDate_ = now.date;
        chosen = ChooseLocked();
    }
    scansCompleted_.fetch_add(1);
    wake_.notify_all();
    if (!chosen) schedulerState_.store(0);
    if (chosen) TryStart(kWait, [this] { Wait(); });
    return true;
}

std::vector<PendingAlarm> Scheduler::Plan(const std::vector<TaskRow>& rows, const platform::LocalTime& now,
                                          uint8_t countdown, const std::vector<PendingAlarm>& previous,
                                          const std::vector<PendingAlarm>& rung, bool fromMidnight) {
    const int nowSeconds = SecondsOf(now.time);
    const int cutoff = fromMidnight ? 0 : nowSeconds;
    // The same task, day and second as an alarm of `among`.
    auto sameIn = [](const std::vector<PendingAlarm>& among, const PendingAlarm& a) -> const PendingAlarm* {
        for (const PendingAlarm& p : among)
            if (p.key == a.key && p.dueDate == a.dueDate && p.time == a.time) return &p;
        return nullptr;
    };
    auto pendingBefore = [&](const PendingAlarm& a) { return sameIn(previous, a); };
    // A ring dismissed within its own second must not ring again at a rescan in that second.
    auto hasRung = [&](const PendingAlarm& a) { return sameIn(rung, a) != nullptr; };

    std::vector<PendingAlarm> list;
    if (countdown != 0) {
        // Only the countdown slot is planned; its time is a time of day, so a time already
        // past today belongs to tomorrow.
        if (!rows.empty() && rows.front().number == 1 && !rows.front().deleted) {
            const TaskRow& r = rows.front();
            PendingAlarm a{1, static_cast<uint8_t>(countdown == 1 ? kCountdown : kDelayed),
                           ClockHelper::FromBytes(r.C), r.key, now.date};
            const PendingAlarm* p = pendingBefore(a);
            // Passed today and not already waiting to ring today: tomorrow.
            if (ClockHelper::SecondsOfDay(a.time) < cutoff && !p) {
                a.dueDate = now.date.addDays(1);
                p = pendingBefore(a);
            }
            if (p) a.id = p->id;
            if (!hasRung(a)) list.push_back(a);
        }
    } else {
        for (const TaskRow& r : rows) {
            if (r.number < 2 || r.deleted || !DueToday(r.B, now)) continue;
            PendingAlarm a{r.number, ByteAt(r.B, 1), ClockHelper::FromBytes(r.C), r.key, now.date};
            const PendingAlarm* p = pendingBefore(a);
            if ((ClockHelper::SecondsOfDay(a.time) < cutoff && !p) || hasRung(a)) continue;
            if (p) a.id = p->id;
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
        const bool earlierOrSame = a.dueDate < b.dueDate ||
            (a.dueDate == b.dueDate && ClockHelper::SecondsOfDay(a.time) <= ClockHelper::SecondsOfDay(b.time));
        if (earlierOrSame) best = i + 1;
    }
    if (best == 0) return false;
    chosenIndex_ = best;
    return true;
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
        if (schedulerState_.load() == 4) break;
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
        // A second that was jumped over (suspend, clock set forward, a long ring) still
        // rings once, as soon as it is seen; an alarm of an earlier day is re-planned instead.
        if (now.date == alarm.dueDate && SecondsOf(now.time) >= ClockHelper::SecondsOfDay(alarm.time)) {
            const bool rang = store_.IsLiveKey(alarm.key);
            if (rang) {
                const int current = store_.NumberOfKey(alarm.key);
                if (current > 0) alarm.record = current;
                presenter_.Ring(alarm);
            }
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
                handled_.push_back(alarm);
            }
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
        // Not later than the alarm's second: polling alone would show the ring up to a whole
        // poll late.
        std::chrono::milliseconds nap = poll_;
        if (now.date == alarm.dueDate) {
            const int untilDue = ClockHelper::SecondsOfDay(alarm.time) * 1000 - now.time.msecsSinceStartOfDay();
            if (untilDue >= 0 && untilDue < nap.count()) nap = std::chrono::milliseconds(untilDue + 1);
        }
        if (!SleepFor(nap)) break;
    }
    gate_[kWait - 1].store(false);
}

void Scheduler::WatchDay() {
    // A change of date or a clock set back needs no faster look than this; a new day seen
    // beginning is planned from its first second, so the late look loses no alarm.
    const std::chrono::milliseconds period = poll_ * 4;
    // Plain calendar values: comparing them needs no time-zone rules.
    const platform::LocalTime start = clock_.now();
    QDateTime last(start.date, start.time, Qt::UTC);
    while (SleepFor(period)) {
        const platform::LocalTime now = clock_.now();
        const QDateTime current(now.date, now.time, Qt::UTC);
        const qint64 sinceLast = last.msecsTo(current);
        // A new day, or the clock set back, makes the plan stale. Set back, the clock
        // reaches again the seconds of alarms that have rung, and they ring again.
        const bool setBack = sinceLast < -2000;
        // The midnight just passed while watching. After a suspend through the night, or the
        // clock set to a later day, the new day is planned from now, as at a start: only the
        // alarms of a day already planned ring late.
        const bool dayBegan = last.date().addDays(1) == now.date && sinceLast >= 0 &&
                              sinceLast <= period.count() + 5000;
        bool stale = setBack;
        {
            std::lock_guard lock(listMutex_);
            if (setBack) handled_.clear();
            if (scanDate_.isValid() && now.date != scanDate_) {
                stale = true;
                if (dayBegan) planFromMidnight_ = now.date;
            }
        }
        if (stale) RescanTasks();
        last = current;
    }
}

}  // namespace tolvane
