#pragma once
// The scheduler under a fake clock: a recording presenter and a fixture that waits until every
// worker has settled, shared by the scheduler tests.
#include <QElapsedTimer>
#include <QTimeZone>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Scheduler.h"
#include "core_test_util.h"

namespace tolvane::test {


inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Records every ring; settles it like the ring window would; can hold a ring open.
class RecordingPresenter : public RingPresenter {
public:
    Scheduler* scheduler = nullptr;
    std::function<void(const PendingAlarm&)> whileOpen;  // runs while the ring is "open"

    void Ring(const PendingAlarm& alarm) override {
        FiredTask fired;
        if (scheduler) fired = scheduler->SettleFiredTask(alarm);
        if (whileOpen) whileOpen(alarm);
        std::lock_guard lock(mutex_);
        rings_.push_back({alarm, fired});
    }
    struct Rung { PendingAlarm alarm; FiredTask fired; };
    std::vector<Rung> rings() const {
        std::lock_guard lock(mutex_);
        return rings_;
    }
    size_t count() const { return rings().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<Rung> rings_;  // guarded by mutex_
};

// Wednesday 9 December 2026.
inline const QDate kWednesday(2026, 12, 9);

struct Fixture {
    test::TempStore t;
    platform::FakeClock clock;
    RecordingPresenter presenter;
    platform::FakeWakeTimer wake;
    std::unique_ptr<Scheduler> scheduler;
    bool started = false;

    const WorkdayCalendar* calendar = nullptr;  // for 法定工作日 tasks; outlives the fixture

    explicit Fixture(QTimeZone zone = QTimeZone::utc(), const WorkdayCalendar* workdays = nullptr)
        : clock(QDateTime(kWednesday, QTime(9, 0, 0)), zone), calendar(workdays) {
        scheduler = std::make_unique<Scheduler>(t.store, clock, presenter, &wake, calendar);
        presenter.scheduler = scheduler.get();
    }
    // A new scheduler over the same store, as after a restart of the program.
    void restart() {
        scheduler.reset();
        scheduler = std::make_unique<Scheduler>(t.store, clock, presenter, &wake, calendar);
        presenter.scheduler = scheduler.get();
        started = false;
    }
    // Waits until no worker has anything left to do at this clock reading: no scan runs or is
    // asked for, and the sleeping workers (the day watcher, the wait loop) are asleep with
    // nothing to wake them but the clock or a new request. Then an alarm that was going to
    // ring has rung.
    void settle() {
        ASSERT_TRUE(WaitUntil([&] {
            const int expected = started ? 2 : 1;
            return !scheduler->scanBusy() && clock.sleeping() == expected && !scheduler->scanBusy() &&
                   clock.sleeping() == expected;
        }));
    }
    void add(const QByteArray& b, TimeTriple time, const QString& d = QStringLiteral("0")) {
        ASSERT_TRUE(t.store.AddRecord(test::Task(b, time, d)).isDone());
    }
    // Starts a scan and waits until it has rebuilt the list.
    void scan() {
        const uint64_t before = scheduler->scansCompleted();
        ASSERT_TRUE(WaitUntil([&] { return !scheduler->scanBusy(); }));
        if (started) {
            scheduler->RescanTasks();
        } else {
            scheduler->Start();  // the day watcher and the first scan
            started = true;
        }
        ASSERT_TRUE(WaitUntil([&] { return scheduler->scansCompleted() > before && !scheduler->scanBusy(); }));
    }
    std::vector<int> pendingRecords() const {
        std::vector<int> r;
        for (const auto& a : scheduler->pendingAlarms()) r.push_back(a.record);
        return r;
    }
    // The record of the alarm the wait loop rings next (of several at one instant, the last).
    int nextRecord() const {
        const auto pending = scheduler->pendingAlarms();
        const PendingAlarm* best = nullptr;
        for (const auto& a : pending)
            if (!best || a.dueMs <= best->dueMs) best = &a;
        return best ? best->record : 0;
    }
};


}  // namespace tolvane::test
