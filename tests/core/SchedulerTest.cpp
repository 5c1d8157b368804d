#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "core/Scheduler.h"
#include "core_test_util.h"
#include "scheduler_test_util.h"

using namespace tolvane;
using namespace tolvane::test;
using namespace std::chrono_literals;

TEST(Scheduler, FirstScanOfAnEmptyStoreEndsIdle) {
    Fixture f;
    f.scan();
    EXPECT_TRUE(f.pendingRecords().empty());
    EXPECT_EQ(f.scheduler->schedulerState(), 0);
}

TEST(Scheduler, ScanKeepsTasksDueTodayWhoseSecondHasNotPassed) {
    Fixture f;
    f.clock.set(QDateTime(kWednesday, QTime(10, 0, 0)));
    struct Case { QByteArray b; TimeTriple time; bool due; const char* why; };
    const Case cases[] = {
        {test::Daily(), {10, 0, 0}, true, "the current second is still due"},
        {test::Daily(), {9, 59, 59}, false, "a passed second"},
        {test::Daily(false), {11, 0, 0}, false, "disabled"},
        {test::Once(), {23, 59, 59}, true, "once"},
        {test::Weekly({1, 4}), {11, 0, 0}, true, "weekly on Sunday and Wednesday, today Wednesday"},
        {test::Weekly({5}), {11, 0, 0}, false, "weekly on Thursday"},
        {test::Monthly({9}), {11, 0, 0}, true, "monthly on the 9th"},
        {test::Monthly({31}), {11, 0, 0}, false, "monthly on the 31st"},
        {QByteArray("\x01\x02", 2), {11, 0, 0}, false, "weekly without day flags"},
        {QByteArray("\x01\x06", 2), {11, 0, 0}, false, "a delayed ring outside the countdown slot names no date"},
        {QByteArray("\x07\x01", 2), {11, 0, 0}, true, "any non-zero enabled byte"},
    };
    std::vector<int> expected;
    int n = 2;
    for (const Case& c : cases) {
        f.add(c.b, c.time);
        if (c.due) expected.push_back(n);
        ++n;
    }
    f.add(test::Daily(), {12, 0, 0});
    ASSERT_TRUE(f.t.store.DeleteRecord(n).isDone());  // deleted: never planned
    f.scan();
    // Record 2, due this very second, rings at once; the rest wait. The default record 1 is
    // never planned without a countdown.
    ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 1; }));
    EXPECT_EQ(f.presenter.rings()[0].alarm.record, 2);
    expected.erase(expected.begin());
    ASSERT_TRUE(WaitUntil([&] { return f.pendingRecords() == expected; })) << ::testing::PrintToString(f.pendingRecords());
    EXPECT_TRUE(WaitUntil([&] { return f.nextRecord() == 12; }));  // of the 11:00 tie, the last

    // Another day, by a program started on it (a program that ran through the three weeks
    // would ring the missed occurrences late as well).
    f.clock.set(QDateTime(kWednesday.addDays(21), QTime(9, 0, 0)));  // 30 Dec, a Wednesday
    f.restart();
    f.scan();
    // Weekly still due, monthly for the 9th not, and not the 31st on the 30th either.
    EXPECT_EQ(f.pendingRecords(), (std::vector<int>{2, 3, 5, 6, 12}));
}

TEST(Scheduler, ChoiceTakesTheNearestAndTheLastOfATie) {
    Fixture f;
    f.add(test::Daily(), {11, 0, 0});  // 2
    f.add(test::Daily(), {10, 0, 0});  // 3
    f.add(test::Daily(), {10, 0, 0});  // 4
    f.add(test::Daily(), {10, 30, 0}); // 5
    f.scan();
    EXPECT_EQ(f.nextRecord(), 4);
}

TEST(Scheduler, RingsAtTheSecondAndThenTheNextAlarm) {
    Fixture f;
    f.add(test::Daily(), {10, 0, 0}, QStringLiteral("1开会"));  // 2
    f.add(test::Daily(), {11, 0, 0});                           // 3
    f.scan();
    EXPECT_EQ(f.nextRecord(), 2);
    f.clock.set(9, 59, 59);
    f.settle();
    EXPECT_EQ(f.presenter.count(), 0u);
    f.clock.set(10, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 1; }));
    const auto rung = f.presenter.rings();
    EXPECT_EQ(rung[0].alarm.record, 2);
    EXPECT_TRUE(rung[0].fired.hasPrompt);
    EXPECT_EQ(rung[0].fired.prompt, "开会");
    ASSERT_TRUE(WaitUntil([&] { return f.nextRecord() == 3; }));
    EXPECT_EQ(f.pendingRecords(), (std::vector<int>{3}));
    EXPECT_TRUE(WaitUntil([&] { return f.scheduler->schedulerState() == 2; }));
    // A daily task stays in the store; nothing else rings before its second.
    EXPECT_EQ(f.t.store.IsDeleted(2), false);
    f.settle();
    EXPECT_EQ(f.presenter.count(), 1u);
}

TEST(Scheduler, FiredOnceTaskIsDeleted) {
    Fixture f;
    f.add(test::Once(), {9, 0, 0});
    f.scan();
    ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 1; }));
    EXPECT_EQ(f.t.store.IsDeleted(2), true);
    EXPECT_FALSE(f.presenter.rings()[0].fired.hasPrompt);
}

// A second jumped over by a suspend still rings, once, when it is seen.
TEST(Scheduler, JumpedOverSecondRingsOnce) {
    Fixture f;
    f.add(test::Daily(), {10, 0, 0});
    f.scan();
    f.clock.suspendMs((3600 + 7) * 1000);  // to 10:00:07
    ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 1; }));
    f.settle();
    EXPECT_EQ(f.presenter.count(), 1u);
}

// Two tasks at one second: the second rings after the first ring window closes, even though
// its second has passed meanwhile.
TEST(Scheduler, AlarmWhoseSecondPassedDuringARingStillRings) {
    Fixture f;
    f.add(test::Daily(), {10, 0, 0});  // 2
    f.add(test::Daily(), {10, 0, 0});  // 3
    f.scan();
    f.presenter.whileOpen = [&](const PendingAlarm&) { f.clock.advanceMs(5000); };
    f.clock.set(10, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 2; }));
    const auto rung = f.presenter.rings();
    EXPECT_EQ(rung[0].alarm.record, 3);
    EXPECT_EQ(rung[1].alarm.record, 2);
    f.settle();
    EXPECT_EQ(f.presenter.count(), 2u);
}

// A rescan while a ring window is open (a task added meanwhile) keeps the other alarm of the
// same second, which has passed by the time the window closes.
TEST(Scheduler, RescanDuringARingKeepsAPassedAlarmThatHasNotRung) {
    Fixture f;
    f.add(test::Daily(), {10, 0, 0});  // 2
    f.add(test::Daily(), {10, 0, 0});  // 3
    f.scan();
    f.presenter.whileOpen = [&](const PendingAlarm& a) {
        if (a.record != 3) return;
        f.clock.advanceMs(5000);
        ASSERT_TRUE(f.t.store.AddRecord(test::Task(test::Daily(), {11, 0, 0}, "0")).isDone());  // 4
        f.scan();
    };
    f.clock.set(10, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 2; }));
    EXPECT_EQ(f.presenter.rings()[1].alarm.record, 2);
    ASSERT_TRUE(WaitUntil([&] { return f.pendingRecords() == std::vector<int>{4}; }));
    f.settle();
    EXPECT_EQ(f.presenter.count(), 2u);  // neither rings twice
}

// A run of chosen tasks that were deleted without a purge: each wait ends at once and hands
// over to the next choice, which must not be dropped.
TEST(Scheduler, DeletedChosenTasksHandOverToTheNextChoice) {
    Fixture f;
    for (int i = 0; i < 20; ++i) f.add(test::Daily(), {10, 0, i});  // 2 … 21
    f.add(test::Daily(), {10, 0, 30});                                // 22
    f.scan();
    for (int n = 2; n <= 21; ++n) ASSERT_TRUE(f.t.store.DeleteRecord(n).isDone());
    f.clock.advanceMs(61 * 60 * 1000);  // to 10:01
    ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 1; }));
    EXPECT_EQ(f.presenter.rings()[0].alarm.record, 22);
}

// Daily tasks keep ringing across midnight without any change of tasks.
TEST(Scheduler, NewDayIsPlannedByItself) {
    Fixture f;
    f.clock.set(QDateTime(kWednesday, QTime(23, 59, 58)));
    f.add(test::Daily(), {0, 0, 5});
    f.scan();
    EXPECT_TRUE(f.pendingRecords().empty());
    f.clock.set(QDateTime(kWednesday.addDays(1), QTime(0, 0, 1)));
    ASSERT_TRUE(WaitUntil([&] { return f.pendingRecords() == std::vector<int>{2}; }));
    f.settle();
    EXPECT_EQ(f.presenter.count(), 0u);
    f.clock.set(0, 0, 5);
    ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 1; }));
}

// Records move after a purge; the ring still shows and deletes the very task that fired.
TEST(Scheduler, PurgeBetweenScanAndRingKeepsTheRightTask) {
    Fixture f;
    f.add(test::Once(), {12, 0, 0}, QStringLiteral("1别的"));  // 2
    f.add(test::Once(), {10, 0, 0}, QStringLiteral("1目标"));  // 3
    f.add(test::Once(), {11, 0, 0}, QStringLiteral("1后面"));  // 4
    f.scan();
    ASSERT_EQ(f.nextRecord(), 3);
    ASSERT_TRUE(f.t.store.DeleteRecord(2).isDone());
    ASSERT_TRUE(f.t.store.Purge().isDone());
    f.clock.set(10, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 1; }));
    const auto rung = f.presenter.rings()[0];
    EXPECT_EQ(rung.fired.prompt, "目标");
    EXPECT_EQ(rung.alarm.record, 2);  // its number after the purge
    EXPECT_EQ(f.t.store.IsDeleted(2), true);
    EXPECT_EQ(f.t.store.IsDeleted(3), false);
    EXPECT_EQ(f.t.store.ReadD(3), "1后面");
}

// A scan that cannot read the store (here: its table renamed away by another program) keeps
// the plan it had instead of silencing the day, and tries again by itself (no midnight, no
// request needed) once the store can be read.
TEST(Scheduler, UnreadableStoreKeepsThePlanAndIsRetried) {
    Fixture f;
    f.add(test::Daily(), {10, 0, 0});
    f.scan();
    const QString path = f.t.dir.filePath("task.edb");
    test::ExecSql(path, "ALTER TABLE records RENAME TO hidden");
    const uint64_t scans = f.scheduler->scansCompleted();
    f.scheduler->RescanTasks();
    ASSERT_TRUE(WaitUntil([&] { return f.scheduler->scansFailed() >= 1; }));
    EXPECT_EQ(f.scheduler->scansCompleted(), scans);
    EXPECT_EQ(f.pendingRecords(), std::vector<int>{2});
    test::ExecSql(path, "ALTER TABLE hidden RENAME TO records");
    ASSERT_TRUE(f.t.store.AddRecord(test::Task(test::Daily(), {10, 30, 0}, "0")).isDone());
    // No request: the retry after the first pause plans the new task.
    ASSERT_TRUE(WaitUntil([&] { return f.scheduler->scansCompleted() > scans; }, 5000));
    EXPECT_EQ(f.pendingRecords(), (std::vector<int>{2, 3}));
    f.clock.set(10, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 1; }));
}

TEST(Scheduler, DeletedTaskDoesNotRing) {
    Fixture f;
    f.add(test::Daily(), {10, 0, 0});
    f.scan();
    ASSERT_TRUE(f.t.store.DeleteRecord(2).isDone());
    f.clock.set(10, 0, 0);
    f.settle();
    EXPECT_EQ(f.presenter.count(), 0u);
}

namespace {

// Sets the countdown as quick add does: a duration from the fake clock's now, C the local
// time of day it rings at. Answers its instant.
qint64 SetCountdown(Fixture& f, int seconds, const QString& d = QStringLiteral("0")) {
    const qint64 due = f.clock.read().ms + seconds * 1000LL;
    const QTime at = platform::InstantToLocal(f.clock.read().zone, due).time;
    EXPECT_TRUE(f.t.store.SetCountdown(test::Task(QByteArray("\x01\x05", 2), {at.hour(), at.minute(), at.second()}, d), due).isDone());
    return due;
}

}  // namespace

// A countdown rings at its instant, counted from when it was set, and the other tasks ring
// meanwhile; over midnight it keeps its instant (not the time of day). Its ring ends it.
TEST(Scheduler, CountdownRingsAtItsInstantBesideTheOtherTasks) {
    struct Case { const char* why; QTime setAt; int seconds; QTime otherAt; QDateTime ringsAt; };
    const Case cases[] = {
        {"five minutes", QTime(14, 0, 0), 300, QTime(14, 2, 0), QDateTime(kWednesday, QTime(14, 5, 0), Qt::UTC)},
        {"over midnight", QTime(23, 58, 0), 300, QTime(23, 59, 0), QDateTime(kWednesday.addDays(1), QTime(0, 3, 0), Qt::UTC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        f.clock.set(c.setAt.hour(), c.setAt.minute(), c.setAt.second());
        f.add(test::Daily(), {c.otherAt.hour(), c.otherAt.minute(), c.otherAt.second()});  // 2
        const qint64 due = SetCountdown(f, c.seconds, QStringLiteral("1泡面"));
        f.scan();
        EXPECT_EQ(f.pendingRecords(), (std::vector<int>{1, 2}));
        f.clock.set(c.otherAt.hour(), c.otherAt.minute(), c.otherAt.second());
        ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 1; }));
        EXPECT_EQ(f.presenter.rings()[0].alarm.record, 2);  // not held back by the countdown
        f.clock.setInstantMs(due - 1000);
        f.settle();
        EXPECT_EQ(f.presenter.count(), 1u);
        f.clock.setInstantMs(due);
        ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 2; }));
        const auto ring = f.presenter.rings()[1];
        EXPECT_EQ(ring.alarm.type, kCountdown);
        EXPECT_EQ(ring.alarm.dueMs, c.ringsAt.toMSecsSinceEpoch());
        EXPECT_EQ(ring.fired.prompt, QStringLiteral("泡面"));
        EXPECT_TRUE(f.t.store.CountdownDue().isAbsent());
        EXPECT_EQ(f.t.store.ReadB(1), QByteArray(2, '\0'));  // the slot is free again
        f.settle();
        EXPECT_EQ(f.presenter.count(), 2u);
    }
}

// A countdown set again while the ring of the last one is open is planned, not ended by
// that ring's settling.
TEST(Scheduler, CountdownSetDuringItsOwnRingIsKept) {
    Fixture f;
    f.clock.set(14, 0, 0);
    const qint64 first = SetCountdown(f, 1);
    f.scan();
    qint64 second = 0;
    f.presenter.whileOpen = [&](const PendingAlarm& a) {
        if (a.dueMs != first) return;
        second = SetCountdown(f, 8);
        f.scan();
    };
    f.clock.set(14, 0, 1);
    ASSERT_TRUE(WaitUntil([&] {
        const auto p = f.scheduler->pendingAlarms();
        return f.presenter.count() == 1 && p.size() == 1 && p[0].dueMs == second;
    }));
    f.settle();
    EXPECT_EQ(f.t.store.CountdownDue(), second);
    f.clock.setInstantMs(second);
    ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 2; }));
    EXPECT_EQ(f.presenter.rings()[1].alarm.dueMs, second);
}

// A slot that holds no pending countdown plans nothing from it and silences nothing: the
// other task rings, and the wake timer is armed for it only.
TEST(Scheduler, SlotWithoutAPendingCountdownPlansNothingFromIt) {
    struct Case { const char* why; std::function<void(Fixture&)> spoil; };
    const Case cases[] = {
        {"a countdown of an older version, or one rung there: no instant",
         [](Fixture& f) { test::ExecSql(f.t.store.path(), "DELETE FROM extra"); }},
        {"slot deleted", [](Fixture& f) { ASSERT_TRUE(f.t.store.DeleteRecord(1).isDone()); }},
        {"slot disabled", [](Fixture& f) { ASSERT_TRUE(f.t.store.SetEnabledKeys({f.t.store.KeyOf(1).value()}, false).isDone()); }},
        {"slot overwritten with a daily task by another program",
         [](Fixture& f) { ASSERT_TRUE(f.t.store.UpdateRecord(1, test::Task(test::Daily(), {9, 30, 0}, "0")).isDone()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        (void)SetCountdown(f, 600);  // 09:10
        f.add(test::Daily(), {9, 20, 0});
        c.spoil(f);
        f.scan();
        f.settle();
        EXPECT_EQ(f.pendingRecords(), (std::vector<int>{2}));
        EXPECT_EQ(f.wake.armed(),
                  QDateTime(kWednesday, QTime(9, 20, 0), Qt::UTC).addSecs(-Scheduler::kWakeLeadSeconds).toMSecsSinceEpoch());
    }
}

// A countdown still ahead at a start rings at its instant; one whose instant passed while
// the program was not running is ended at the start, not rung late; one that passed while
// the program ran but could not look (the clock jumped unannounced) rings once, late; one
// that rang is ended even when its ring could not end it.
TEST(Scheduler, ACountdownPassedWhileNotRunningIsEndedAtStartAndOneSleptOverRingsLate) {
    {
        Fixture f;
        f.scan();
        const qint64 due = SetCountdown(f, 600);
        f.scan();
        f.restart();
        f.clock.setInstantMs(due - 60000);
        f.scan();
        EXPECT_EQ(f.pendingRecords(), (std::vector<int>{1}));
        f.clock.setInstantMs(due);
        ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 1; }));
        EXPECT_EQ(f.presenter.rings()[0].alarm.dueMs, due);
    }
    {
        Fixture f;
        const qint64 due = SetCountdown(f, 600);
        f.clock.setInstantMs(due + 60000);
        f.scan();
        f.settle();
        EXPECT_EQ(f.presenter.count(), 0u);
        EXPECT_TRUE(f.t.store.CountdownDue().isAbsent());
        EXPECT_EQ(f.t.store.ReadB(1), QByteArray(2, '\0'));
    }
    {
        Fixture f;
        f.scan();
        const qint64 due = SetCountdown(f, 600);
        f.scan();
        f.clock.suspendMs(3600000 + 600000);  // the machine slept over it
        f.scheduler->RescanTasks();
        ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 1; }));
        EXPECT_EQ(f.presenter.rings()[0].alarm.dueMs, due);
        EXPECT_TRUE(f.t.store.CountdownDue().isAbsent());
    }
    {
        // Rung, but its ring did not end it in the store (here the ring settles nothing): the
        // scan after the ring ends it, and it never rings again.
        Fixture f;
        f.presenter.scheduler = nullptr;
        f.scan();
        const qint64 due = SetCountdown(f, 5);
        f.scan();
        f.clock.setInstantMs(due);
        ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 1; }));
        EXPECT_TRUE(WaitUntil([&] { return f.t.store.CountdownDue().isAbsent(); }));
        f.settle();
        EXPECT_EQ(f.presenter.count(), 1u);
    }
}
TEST(Scheduler, PurgeDeletedTasksRemovesMarkedRecords) {
    Fixture f;
    f.add(test::Daily(), {1, 0, 0});
    f.add(test::Daily(), {2, 0, 0});
    ASSERT_TRUE(f.t.store.DeleteRecord(2).isDone());
    f.scheduler->PurgeDeletedTasks();
    EXPECT_EQ(f.t.store.RecordCount(), 2);
    EXPECT_EQ(f.t.store.ReadC(2), QByteArray("\x02\x00\x00", 3));
}

// Rescans, purges and adds race a waiting worker and rings; everything stays consistent.
TEST(Scheduler, StressRescansPurgesAndAddsAgainstWaitingWorker) {
    Fixture f;
    for (int i = 0; i < 20; ++i) f.add(i % 2 ? test::Daily() : test::Once(), {9, 0, i * 3});
    // One daily task the deleter never touches: purges still move its number, and it must ring
    // however far the deleter runs ahead of the clock.
    const qint64 kept = f.t.store.KeyOf(2 + 19).valueOr(0);
    ASSERT_GT(kept, 0);
    f.scan();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!stop) { f.scheduler->RescanTasks(); std::this_thread::sleep_for(1ms); }
    });
    threads.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            (void)f.t.store.AddRecord(test::Task(test::Once(), {9, 1, i % 60}, "1加"));
            // By key: a purge between looking the number up and deleting it cannot turn the
            // delete onto the kept task.
            const auto key = f.t.store.KeyOf(2 + i % std::max(1, f.t.store.RecordCount().valueOr(1) - 1));
            if (key.isDone() && key.value() != kept) (void)f.t.store.DeleteKey(key.value());
            f.scheduler->PurgeDeletedTasksAsync();
            std::this_thread::sleep_for(1ms);
        }
    });
    threads.emplace_back([&] {
        while (!stop) { (void)f.scheduler->NextRingsMs({}); (void)f.scheduler->pendingAlarms(); }
    });
    for (int s = 0; s < 120; ++s) {
        f.clock.advanceMs(1000);
        std::this_thread::sleep_for(3ms);
    }
    stop = true;
    for (auto& th : threads) th.join();
    // The kept task's second has passed: it rings, once the workers have caught up.
    const auto keptRang = [&] {
        for (const auto& r : f.presenter.rings())
            if (r.alarm.key == kept) return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil(keptRang, 30000));
    // Every ring names a task that existed, and no alarm rings twice.
    std::set<std::pair<qint64, qint64>> seen;
    for (const auto& r : f.presenter.rings()) {
        EXPECT_GT(r.alarm.key, 0);
        EXPECT_TRUE(seen.insert({r.alarm.key, r.alarm.dueDate.toJulianDay()}).second) << "record " << r.alarm.record;
    }
}

namespace {
// A clock whose readings can be held up, to stop a scan half-way.
class GateClock : public platform::Clock {
public:
    platform::FakeClock inner{QDateTime(kWednesday, QTime(9, 0, 0))};
    std::unique_ptr<platform::WallSleeper> MakeSleeper() const override { return inner.MakeSleeper(); }
    platform::ClockReading read() const override {
        std::unique_lock lock(mutex_);
        // The thread that holds the clock (the test, asking for rescans) reads it freely.
        if (std::this_thread::get_id() == holder_) return inner.read();
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        --waiting_;
        return inner.read();
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
        holder_ = std::this_thread::get_id();
    }
    void release() { { std::lock_guard lock(mutex_); held_ = false; } changed_.notify_all(); }
    void waitForReader() const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ > 0; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool held_ = false;        // guarded by mutex_
    std::thread::id holder_;   // guarded by mutex_
    mutable int waiting_ = 0;  // guarded by mutex_
};
}  // namespace

// A task added while a scan is under way is planned: the rescan it asks for is not dropped.
TEST(Scheduler, RescanAskedDuringAScanIsServed) {
    test::TempStore t;
    GateClock clock;
    test::NullPresenter presenter;
    Scheduler scheduler(t.store, clock, presenter);
    clock.hold();
    scheduler.RescanTasks();
    clock.waitForReader();  // the scan has read the store and waits for the clock
    ASSERT_TRUE(t.store.AddRecord(test::Task(test::Daily(), {10, 0, 0}, "0")).isDone());
    scheduler.RescanTasks();
    clock.release();
    // The first scan may or may not have read the store after the add (another worker can be
    // the clock's first reader); either way the second scan is owed and runs, and the task is
    // planned.
    EXPECT_TRUE(WaitUntil([&] { return scheduler.pendingAlarms().size() == 1 && scheduler.scansCompleted() >= 2; }))
        << scheduler.scansCompleted() << " scans, " << scheduler.pendingAlarms().size() << " planned";
}

// Alarms that fell due while the program ran but could not ring at their second ring once
// (for the task's earliest occurrence in the span), as soon as they can, in time order,
// whatever the day; an occurrence that has rung never
// rings again, whatever the clock does afterwards. Each case sets the clock step by step and
// names the rings it expects after each step, and at the end which occurrences rang.
TEST(Scheduler, MissedAlarmsRingOnceInTimeOrder) {
    struct Step { QDateTime at; size_t ringsAfter; };
    struct Rung { int record; QDateTime occurrence; };
    struct Case {
        const char* why;
        QDateTime start;
        std::vector<std::pair<QByteArray, TimeTriple>> tasks;  // records 2, 3, …
        std::vector<Step> steps;
        std::vector<Rung> rings;
        QDateTime heldOpenUntil;  // the first ring stays open until the clock reads this
    };
    const QDate thu = kWednesday.addDays(1), sat = kWednesday.addDays(3);
    auto at = [](QDate d, int h, int m, int s) { return QDateTime(d, QTime(h, m, s)); };
    const Case cases[] = {
        {"a jump across midnight rings the alarm before and the one after it",
         at(kWednesday, 23, 59, 40), {{test::Once(), {23, 59, 50}}, {test::Daily(), {0, 0, 20}}},
         {{at(thu, 0, 5, 0), 2}},
         {{2, at(kWednesday, 23, 59, 50)}, {3, at(thu, 0, 0, 20)}}, {}},
        {"a suspend through the night rings the evening's and the morning's alarm on waking",
         at(kWednesday, 22, 0, 0), {{test::Daily(), {7, 0, 0}}, {test::Once(), {23, 30, 0}}},
         {{at(thu, 7, 30, 0), 2}},
         {{3, at(kWednesday, 23, 30, 0)}, {2, at(thu, 7, 0, 0)}}, {}},
        {"a suspend from 06:00 to 07:30 rings the 07:00 alarm",
         at(thu, 6, 0, 0), {{test::Daily(), {7, 0, 0}}},
         {{at(thu, 7, 30, 0), 1}},
         {{2, at(thu, 7, 0, 0)}}, {}},
        {"alarms whose second passed while a ring window was open across midnight",
         at(kWednesday, 23, 59, 45),
         {{test::Daily(), {23, 59, 50}}, {test::Once(), {23, 59, 55}}, {test::Once(), {23, 59, 58}},
          {test::Daily(), {0, 0, 20}}},
         {{at(kWednesday, 23, 59, 50), 4}},
         {{2, at(kWednesday, 23, 59, 50)}, {3, at(kWednesday, 23, 59, 55)}, {4, at(kWednesday, 23, 59, 58)},
          {5, at(thu, 0, 0, 20)}},
         at(thu, 0, 1, 0)},
        {"the clock set back after a ring does not ring it again",
         at(kWednesday, 9, 59, 59), {{test::Daily(), {10, 0, 0}}},
         {{at(kWednesday, 10, 0, 0), 1}, {at(kWednesday, 9, 59, 0), 1}, {at(kWednesday, 10, 0, 30), 1},
          {at(kWednesday, 9, 0, 0), 1}, {at(thu, 10, 0, 0), 2}},
         {{2, at(kWednesday, 10, 0, 0)}, {2, at(thu, 10, 0, 0)}}, {}},
        {"a task that missed three occurrences rings once",
         at(kWednesday, 9, 0, 0), {{test::Daily(), {8, 0, 0}}, {test::Weekly({5}), {10, 0, 0}}},
         {{at(sat, 9, 0, 0), 2}, {at(sat, 9, 30, 0), 2}},
         {{2, at(thu, 8, 0, 0)}, {3, at(thu, 10, 0, 0)}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        f.clock.set(c.start);
        for (const auto& [b, time] : c.tasks) f.add(b, time);
        if (c.heldOpenUntil.isValid()) {
            f.presenter.whileOpen = [&f, &c, first = true](const PendingAlarm&) mutable {
                const QDateTime until(c.heldOpenUntil.date(), c.heldOpenUntil.time(), Qt::UTC);  // the fixture's zone
                if (first) f.clock.advanceMs(until.toMSecsSinceEpoch() - f.clock.read().ms);
                first = false;
            };
        }
        f.scan();
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.at.toString(Qt::ISODate).toStdString());
            // Forward, time lived (a suspend, as the kernel reports it); back, the clock set.
            const qint64 to = QDateTime(s.at.date(), s.at.time(), Qt::UTC).toMSecsSinceEpoch();  // the fixture's zone
            if (to > f.clock.read().ms) f.clock.suspendMs(to - f.clock.read().ms);
            else f.clock.set(s.at);
            ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() >= s.ringsAfter; }))
                << f.presenter.count() << " rings; planned " << ::testing::PrintToString(f.pendingRecords()) << " "
                << [&] { std::string r; for (const auto& x : f.presenter.rings()) r += std::to_string(x.alarm.record) + "@" + x.alarm.dueDate.toString().toStdString() + " "; return r; }();
            f.settle();
            ASSERT_EQ(f.presenter.count(), s.ringsAfter);
        }
        const auto rung = f.presenter.rings();
        ASSERT_EQ(rung.size(), c.rings.size());
        for (size_t i = 0; i < rung.size(); ++i) {
            EXPECT_EQ(rung[i].alarm.record, c.rings[i].record) << "ring " << i;
            const QDateTime occurrence(rung[i].alarm.dueDate,
                                       QTime(rung[i].alarm.time.hour, rung[i].alarm.time.minute, rung[i].alarm.time.second));
            EXPECT_EQ(occurrence, c.rings[i].occurrence) << "ring " << i;
        }
    }
}

// The wake timer follows the plan: armed a little before the next alarm after a scan,
// moved after a ring and after a rescan that changes the next alarm, at the second itself
// when less than the lead is left, for a later day's alarm when none is left today, and
// disarmed when no task has a time at all.
TEST(Scheduler, WakeTimerIsArmedForTheNextAlarm) {
    Fixture f;
    auto armed = [&] { return f.wake.armed(); };
    auto before = [](QTime t) {
        return QDateTime(kWednesday, t, Qt::UTC).addSecs(-Scheduler::kWakeLeadSeconds).toMSecsSinceEpoch();
    };
    f.add(test::Daily(), {10, 0, 0});  // 2
    f.add(test::Daily(), {11, 0, 0});  // 3
    f.scan();
    EXPECT_EQ(armed(), before(QTime(10, 0, 0)));

    f.clock.set(10, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return armed() == before(QTime(11, 0, 0)); }));

    f.add(test::Daily(), {10, 30, 0});  // 4
    f.scan();
    EXPECT_EQ(armed(), before(QTime(10, 30, 0)));

    f.add(test::Once(), {10, 0, 10});  // 5: less than the lead ahead
    f.scan();
    EXPECT_EQ(armed(), QDateTime(kWednesday, QTime(10, 0, 10), Qt::UTC).toMSecsSinceEpoch());

    // Nothing left today: the first alarm of a later day (a Friday-only task, on Friday).
    for (int n = 2; n <= 5; ++n) ASSERT_TRUE(f.t.store.DeleteRecord(n).isDone());
    f.add(test::Weekly({6}), {7, 0, 0});  // 6
    f.scan();
    f.settle();
    EXPECT_EQ(armed(), QDateTime(kWednesday.addDays(2), QTime(7, 0, 0), Qt::UTC).addSecs(-Scheduler::kWakeLeadSeconds)
                           .toMSecsSinceEpoch());

    ASSERT_TRUE(f.t.store.DeleteRecord(6).isDone());
    f.scan();
    f.settle();
    EXPECT_EQ(armed(), std::nullopt);
}

// Another program holds task.edb locked (BEGIN EXCLUSIVE) past the wait at an alarm's second:
// the alarm rings all the same, with the prompt it was planned with, and the cause is told;
// its once task is removed as soon as the lock is gone, and does not ring again. A rescan
// meanwhile fails, keeps the plan, and is retried by itself.
TEST(Scheduler, AlarmUnderAForeignLockRingsWithItsPlannedPrompt) {
    QTemporaryDir dir;
    TaskStore store(dir.path(), /*busyWaitMs=*/50);
    platform::FakeClock clock{QDateTime(kWednesday, QTime(9, 0, 0))};
    RecordingPresenter presenter;
    Scheduler scheduler(store, clock, presenter);
    presenter.scheduler = &scheduler;
    ASSERT_TRUE(store.OpenOrCreate().isDone());
    const auto key = store.AddRecord(test::Task(test::Once(), {10, 0, 0}, QStringLiteral("1开会")));
    ASSERT_TRUE(key.isDone());
    ASSERT_TRUE(store.AddRecord(test::Task(test::Daily(), {11, 0, 0}, QStringLiteral("0"))).isDone());
    scheduler.Start();
    ASSERT_TRUE(WaitUntil([&] { return scheduler.pendingAlarms().size() == 2; }));

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(store.path().toUtf8().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const uint64_t failed = scheduler.scansFailed();
    scheduler.RescanTasks();
    ASSERT_TRUE(WaitUntil([&] { return scheduler.scansFailed() > failed; }));
    EXPECT_EQ(scheduler.pendingAlarms().size(), 2u);  // the plan stands

    clock.set(10, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return presenter.count() == 1; }));
    const auto rung = presenter.rings()[0];
    EXPECT_EQ(rung.alarm.key, key.value());
    EXPECT_TRUE(rung.fired.fromPlan);
    EXPECT_EQ(rung.fired.prompt, "开会");
    EXPECT_TRUE(rung.fired.removalPending);
    EXPECT_FALSE(rung.fired.settleError.isEmpty());

    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // Removed by the retry, and the failed scan retried by itself: the plan holds the 11:00
    // task only.
    EXPECT_TRUE(WaitUntil([&] { return store.LiveNumberOf(key.value()).isAbsent(); }, 8000));
    EXPECT_TRUE(WaitUntil([&] {
        const auto p = scheduler.pendingAlarms();
        return p.size() == 1 && p[0].time == TimeTriple{11, 0, 0};
    }, 8000));
    clock.suspendMs(24 * 3600 * 1000);  // to Thursday 10:00
    EXPECT_TRUE(WaitUntil([&] { return presenter.count() == 2; }));
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(presenter.count(), 2u);
    EXPECT_EQ(presenter.rings()[1].alarm.time, (TimeTriple{11, 0, 0}));  // the late 11:00, not the once task
}

// A task with a late alarm and today's alarm planned, both passing while another ring window
// is open (time passes, no rescan): it rings once, for the late one; its ring stands for the
// other.
TEST(Scheduler, ATaskRingsOnceWhenItsLateAndTodaysAlarmsPassDuringARing) {
    Fixture f;
    const QDate tue = kWednesday.addDays(-1);
    f.clock.set(QDateTime(tue, QTime(9, 0, 0)));
    f.add(Daily(), {23, 30, 0});  // 2
    f.add(Weekly({3}), {23, 20, 0});  // 3: Tuesdays only
    f.scan();
    f.settle();
    const uint64_t scans = f.scheduler->scansCompleted();
    f.presenter.whileOpen = [&, first = true](const PendingAlarm&) mutable {
        if (first) {
            // Once the jump is planned (both of task 2's alarms), the window stays open till 23:40.
            ASSERT_TRUE(WaitUntil([&] { return f.scheduler->scansCompleted() > scans && !f.scheduler->scanBusy(); }));
            f.clock.advanceMs(30 * 60 * 1000);
        }
        first = false;
    };
    f.clock.suspendMs((24 + 14) * 3600 * 1000 + 10 * 60 * 1000);  // a suspend to Wednesday 23:10: Tuesday's
                                                                    // 23:20 and 23:30 skipped
    ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() >= 2; }));
    f.settle();
    const auto rung = f.presenter.rings();
    ASSERT_EQ(rung.size(), 2u);
    EXPECT_EQ(rung[0].alarm.record, 3);
    EXPECT_EQ(rung[1].alarm.record, 2);
    EXPECT_EQ(rung[1].alarm.dueDate, tue);
    EXPECT_TRUE(f.pendingRecords().empty());
}

// A rung once task whose removal the store refused is not forgotten when the program quits
// before the store answers: the next start removes it and it never rings again.
TEST(Scheduler, RefusedRemovalOfARungOnceTaskSurvivesARestart) {
    QTemporaryDir dir;
    TaskStore store(dir.path(), /*busyWaitMs=*/50);
    platform::FakeClock clock{QDateTime(kWednesday, QTime(9, 0, 0))};
    RecordingPresenter presenter;
    ASSERT_TRUE(store.OpenOrCreate().isDone());
    const auto key = store.AddRecord(test::Task(test::Once(), {10, 0, 0}, QStringLiteral("1开会")));
    ASSERT_TRUE(key.isDone());
    sqlite3* holder = nullptr;
    {
        Scheduler scheduler(store, clock, presenter);
        presenter.scheduler = &scheduler;
        scheduler.Start();
        ASSERT_TRUE(WaitUntil([&] { return scheduler.pendingAlarms().size() == 1; }));
        ASSERT_EQ(sqlite3_open(store.path().toUtf8().constData(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        clock.set(10, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return presenter.count() == 1; }));
        EXPECT_TRUE(presenter.rings()[0].fired.removalPending);
        EXPECT_EQ(scheduler.removalsPending(), 1u);
        presenter.scheduler = nullptr;
    }  // quits while the store is still held
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(QFileInfo::exists(store.path() + ".removals"));
    ASSERT_TRUE(store.LiveNumberOf(key.value()).isDone());  // still in the store

    Scheduler again(store, clock, presenter);
    presenter.scheduler = &again;
    again.Start();
    EXPECT_TRUE(WaitUntil([&] { return store.LiveNumberOf(key.value()).isAbsent(); }));
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(store.path() + ".removals"); }));
    clock.suspendMs(24 * 3600 * 1000);  // the next day's 10:00, lived
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(WaitUntil([&] { return !again.scanBusy(); }));
    EXPECT_EQ(presenter.count(), 1u);
}

// A rescan asked for while a failed scan waits for its retry runs at once, not after the
// back-off.
TEST(Scheduler, RescanAskedDuringAFailingScanRunsAtOnce) {
    Fixture f;
    f.add(test::Daily(), {10, 0, 0});
    f.scan();
    const QString path = f.t.dir.filePath("task.edb");
    test::ExecSql(path, "ALTER TABLE records RENAME TO hidden");
    // Failed scans in a row put the next retry a minute away.
    for (uint64_t failed = 1; failed <= 7; ++failed) {
        f.scheduler->RescanTasks();  // meets the hidden table: fails again, at once
        ASSERT_TRUE(WaitUntil([&] { return f.scheduler->scansFailed() >= failed; }, 10000));
    }
    test::ExecSql(path, "ALTER TABLE hidden RENAME TO records");
    const uint64_t scans = f.scheduler->scansCompleted();
    f.scheduler->RescanTasks();
    // Served at once, not after the minute's back-off.
    EXPECT_TRUE(WaitUntil([&] { return f.scheduler->scansCompleted() > scans; }, 30000));
}
