// Speed of the task store and of the scan at 1,000 and 10,000 tasks.
// Goals: a full scan of 10,000 tasks under 20 ms; one numbered operation costs the same at
// 10,000 records as at 1,000.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

#include "core/ClockHelper.h"
#include "core/Scheduler.h"
#include "core/TaskStore.h"

using namespace tolvane;

namespace {

struct Store {
    QTemporaryDir dir;
    // The store is built from dir.path(), so dir must stay declared above it, since members are
    // initialised in declaration order.
    TaskStore store{dir.path()};
    explicit Store(int tasks) {
        (void)store.OpenOrCreate();
        // One AddRecord call per task, with the result ignored, so a failed add leaves the store
        // with fewer than `tasks` records.
        for (int i = 0; i < tasks; ++i) {
            const QByteArray b = QByteArray("\x01\x01", 2);
            // Hours cycle over 24 and minutes over 60; for example, i = 25 gives 01:25:55, since
            // 25 * 7 = 175 and 175 % 60 = 55.
            const QByteArray c = ClockHelper::ToBytes({i % 24, i % 60, (i * 7) % 60});
            (void)store.AddRecord({b, c, QStringLiteral("1提醒事项"), QStringLiteral("0|1|")});
        }
    }
};

void BM_Scan(benchmark::State& state) {
    Store s(static_cast<int>(state.range(0)));
    const platform::ClockReading now{QDateTime(QDate(2026, 12, 9), QTime(0, 0, 0), Qt::UTC).toMSecsSinceEpoch()};
    for (auto _ : state) {
        // The read sits inside the loop, so each iteration times the store read as well as a fresh
        // Planner's observe and plan, with no previous plan carried over.
        const auto rows = s.store.ReadAll(true);
        // A failed read ends the run with an error rather than timing a plan of nothing.
        if (!rows.isDone()) {
            state.SkipWithError("store not readable");
            break;
        }
        Planner planner;
        planner.Observe(rows.value(), now, now.bootMs);
        auto plan = planner.Plan(rows.value(), now);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_Scan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadBCDEveryRecord(benchmark::State& state) {
    Store s(static_cast<int>(state.range(0)));
    // If the count fails, n is 0 and the inner loop reads nothing.
    const int n = s.store.RecordCount().valueOr(0);
    for (auto _ : state) {
        // Records are numbered from 1 to n inclusive.
        for (int i = 1; i <= n; ++i) {
            benchmark::DoNotOptimize(s.store.ReadB(i));
            benchmark::DoNotOptimize(s.store.ReadC(i));
            benchmark::DoNotOptimize(s.store.ReadD(i));
        }
    }
    state.SetItemsProcessed(state.iterations() * n);  // items/s: records read per second
}
BENCHMARK(BM_ReadBCDEveryRecord)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One numbered read near the end of the file: must not grow with the record number.
void BM_ReadLastRecord(benchmark::State& state) {
    Store s(static_cast<int>(state.range(0)));
    const int n = s.store.RecordCount().valueOr(0);
    // Only the last number is read; comparing the 1,000 and 10,000 results shows whether a
    // numbered read grows with its position.
    for (auto _ : state) benchmark::DoNotOptimize(s.store.ReadC(n));
}
BENCHMARK(BM_ReadLastRecord)->Arg(1000)->Arg(10000);

void BM_AddRecord(benchmark::State& state) {
    Store s(static_cast<int>(state.range(0)));
    // Every iteration adds a record, so the store keeps growing past range(0) during the run.
    for (auto _ : state) {
        (void)s.store.AddRecord({QByteArray("\x01\x00", 2), QByteArray(3, '\0'), QStringLiteral("0"),
                                 QStringLiteral("0|1|")});
    }
}
BENCHMARK(BM_AddRecord)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PurgeTenth(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Purge changes the store, so each iteration builds a fresh one while timing is paused.
        auto s = std::make_unique<Store>(static_cast<int>(state.range(0)));
        const int n = s->store.RecordCount().valueOr(0);
        // Deleting numbers 1, 11, 21 and so on marks a tenth; at 1,000 records that is 100
        // deletes.
        for (int i = 1; i <= n; i += 10) (void)s->store.DeleteRecord(i);
        state.ResumeTiming();
        if (!s->store.Purge().isDone()) state.SkipWithError("purge failed");
        // Destroying the store and its temporary folder is kept out of the timed part.
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PurgeTenth)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
