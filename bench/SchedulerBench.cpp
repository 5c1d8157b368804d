// Re-planning at scale, and how late an alarm rings while a re-plan runs.
// Goals: a re-plan (one read of the store and the plan) of 10,000 tasks under 100 ms and of
// 100,000 under 1 s; an alarm due while a re-plan of 100,000 tasks runs rings within 50 ms of
// its second, at worst (counter worst_ms).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/ClockHelper.h"
#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "BenchStore.h"

using namespace tolvane;

namespace {

const QDate kDay(2026, 12, 9);

// A store of `tasks` tasks, written in one transaction: daily, weekly and monthly, their
// times spread over the day from 12:00:01 on.
struct BigStore {
    QTemporaryDir dir;
    TaskStore store{dir.path()};
    explicit BigStore(int tasks) { bench::FillTasks(store, tasks); }
};

class TimedPresenter : public RingPresenter {
public:
    std::atomic<int64_t> rungAtNs{0};
    void Ring(const PendingAlarm&) override {
        rungAtNs.store(std::chrono::steady_clock::now().time_since_epoch().count());
    }
};

int64_t NowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

template <class F>
void SpinUntil(F done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// The plan alone, from rows already read, against the previous plan (a rescan that changes
// nothing: every alarm keeps its id).
void BM_Plan(benchmark::State& state) {
    BigStore s(static_cast<int>(state.range(0)));
    const auto rows = s.store.ReadAll(true).value();
    const platform::ClockReading now{QDateTime(kDay, QTime(0, 0, 0), Qt::UTC).toMSecsSinceEpoch(),
                                     QTimeZone("Europe/Berlin")};
    Planner planner;
    planner.Observe(rows, now, now.bootMs);
    auto previous = planner.Plan(rows, now);
    for (size_t i = 0; i < previous.size(); ++i) previous[i].id = i + 1;
    for (auto _ : state) {
        auto plan = planner.Plan(rows, now, previous);
        benchmark::DoNotOptimize(plan);
    }
    state.counters["alarms"] = double(previous.size());
}
BENCHMARK(BM_Plan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A whole re-plan by the scheduler: the store read, the plan, the swap.
void BM_Replan(benchmark::State& state) {
    BigStore s(static_cast<int>(state.range(0)));
    platform::FakeClock clock(QDateTime(kDay, QTime(0, 0, 0)), QTimeZone("Europe/Berlin"));
    TimedPresenter presenter;
    Scheduler scheduler(s.store, clock, presenter);
    scheduler.RescanTasks();
    SpinUntil([&] { return scheduler.scansCompleted() >= 1; });
    for (auto _ : state) {
        const uint64_t before = scheduler.scansCompleted();
        scheduler.RescanTasks();
        SpinUntil([&] { return scheduler.scansCompleted() > before; });
    }
    state.counters["planned"] = double(scheduler.pendingAlarms().size());
}
BENCHMARK(BM_Replan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// An alarm falls due while a re-plan of all tasks runs, at a different moment of the re-plan
// each time (while the store is read, while the plan is made): how long after its second it
// rings.
void BM_RingDelayDuringReplan(benchmark::State& state) {
    BigStore s(static_cast<int>(state.range(0)));
    platform::FakeClock clock(QDateTime(kDay, QTime(11, 59, 59)), QTimeZone("Europe/Berlin"));
    TimedPresenter presenter;
    Scheduler scheduler(s.store, clock, presenter);
    scheduler.Start();  // the day watcher too, as in the program
    SpinUntil([&] { return scheduler.scansCompleted() >= 1; });
    // How long one re-plan takes, to spread the moments over it.
    int64_t replanNs = 0;
    {
        const uint64_t before = scheduler.scansCompleted();
        const int64_t t0 = NowNs();
        scheduler.RescanTasks();
        SpinUntil([&] { return scheduler.scansCompleted() > before; });
        replanNs = NowNs() - t0;
    }
    double worstMs = 0, sumMs = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh once task at 12:00:00 (an alarm rings once per task and instant), and the
        // clock back at 11:59:59 of the same day, short of every other task.
        (void)s.store.AddRecord({QByteArray("\x01\x00", 2), ClockHelper::ToBytes({12, 0, 0}), QStringLiteral("1探针"),
                                 QStringLiteral("0|1|")});
        const uint64_t before = scheduler.scansCompleted();
        clock.set(QDateTime(kDay, QTime(11, 59, 59)));
        SpinUntil([&] { return scheduler.scansCompleted() > before && !scheduler.scanBusy(); });
        presenter.rungAtNs.store(0);
        scheduler.RescanTasks();
        SpinUntil([&] { return scheduler.scanBusy(); });
        std::this_thread::sleep_for(std::chrono::nanoseconds(replanNs * (n % 8) / 8));
        state.ResumeTiming();
        const int64_t dueNs = NowNs();
        clock.advanceMs(1000);  // 12:00:00
        SpinUntil([&] { return presenter.rungAtNs.load() != 0; });
        const double ms = double(presenter.rungAtNs.load() - dueNs) / 1e6;
        worstMs = std::max(worstMs, ms);
        sumMs += ms;
        ++n;
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["mean_ms"] = n ? sumMs / n : 0;
    state.counters["replan_ms"] = double(replanNs) / 1e6;
}
BENCHMARK(BM_RingDelayDuringReplan)->Arg(100000)->Iterations(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
