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
    // Waits until no worker has anything left to do at this clock reading: no scan or choice
    // runs, an alarm that is planned has its wait worker, and every sleeping worker (the day
    // watcher, the wait) is asleep with nothing to wake it but the clock or a new request.
    // Then an alarm that was going to ring has rung.
    void settle() {
        ASSERT_TRUE(WaitUntil([&] {
            const int before = clock.sleeping();
            const bool busy = scheduler->workerRunning(1) || scheduler->workerRunning(2);
            const bool waiting = scheduler->workerRunning(3);
            const bool planned = !scheduler->pendingAlarms().empty();
            const int expected = (started ? 1 : 0) + (waiting ? 1 : 0);
            return !busy && waiting == planned && before == expected && clock.sleeping() == expected;
        }));
    }
    void add(const QByteArray& b, TimeTriple time, const QString& d = QStringLiteral("0")) {
        ASSERT_TRUE(t.store.AddRecord(test::Task(b, time, d)).isDone());
    }
    // Starts a scan and waits until it has rebuilt the list.
    void scan() {
        const uint64_t before = scheduler->scansCompleted();
        ASSERT_TRUE(WaitUntil([&] { return !scheduler->workerRunning(1); }));
        if (started) {
            scheduler->RescanTasks();
        } else {
            scheduler->Start();  // the day watcher and the first scan
            started = true;
        }
        ASSERT_TRUE(WaitUntil([&] { return scheduler->scansCompleted() > before && !scheduler->workerRunning(1); }));
    }
    std::vector<int> pendingRecords() const {
        std::vector<int> r;
        for (const auto& a : scheduler->pendingAlarms()) r.push_back(a.record);
        return r;
    }
    int chosenRecord() const {
        auto a = scheduler->chosenAlarm();
        return a ? a->record : 0;
    }
};


}  // namespace tolvane::test
