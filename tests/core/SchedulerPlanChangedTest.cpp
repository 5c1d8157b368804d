// The scheduler tells whoever shows the plan each time the plan changes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/Scheduler.h"
#include "scheduler_test_util.h"

using namespace tolvane;

namespace {

using test::WaitUntil;

class CountingPresenter final : public RingPresenter {
public:
    void Ring(const PendingAlarm&) override { rings.fetch_add(1); }
    std::atomic<int> rings{0};
};

}  // namespace

TEST(SchedulerPlanChanged, ToldAfterEachScanAndEachRing) {
    test::TempStore t;
    ASSERT_TRUE(t.store.AddRecord(test::Task(test::Daily(), {10, 0, 0}, QStringLiteral("0"))).isDone());
    platform::FakeClock clock{QDateTime(QDate(2026, 12, 9), QTime(9, 0, 0))};
    CountingPresenter presenter;
    // Made before the scheduler, so they outlive the workers it joins when it goes: a scan
    // still running then may call the listener.
    std::mutex mutex;
    std::vector<size_t> seen;  // guarded by mutex: the pending list's size at each call
    Scheduler scheduler(t.store, clock, presenter);

    scheduler.setPlanChanged([&] {
        // Reading the plan from inside the call must not block: no scheduler lock is held.
        const size_t size = scheduler.pendingAlarms().size();
        std::lock_guard lock(mutex);
        seen.push_back(size);
    });
    auto calls = [&] {
        std::lock_guard lock(mutex);
        return seen;
    };

    scheduler.Start();
    ASSERT_TRUE(WaitUntil([&] { return !calls().empty(); }));
    EXPECT_EQ(calls().back(), 1u);

    const size_t before = calls().size();
    ASSERT_TRUE(t.store.AddRecord(test::Task(test::Daily(), {11, 0, 0}, QStringLiteral("0"))).isDone());
    scheduler.RescanTasks();
    ASSERT_TRUE(WaitUntil([&] { return calls().size() > before && calls().back() == 2u; }));

    clock.set(10, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return presenter.rings.load() == 1; }));
    // The rung alarm has left the plan, and that was told too.
    ASSERT_TRUE(WaitUntil([&] { return calls().back() == 1u; }));
}
