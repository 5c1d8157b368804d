// Deleting 10,000 selected tasks in the task manager (12,000 rows), the way the user does
// it: "删除", OK, and the list refilled. Prints the time from the click to the refilled
// list (goal < 1 s) and the longest stretch the user-interface thread was kept busy
// meanwhile (goal < 50 ms), measured by a 1 ms timer that must keep firing.
// With argument 1 the accessibility layer is switched on, as for a screen-reader user; run
// under an AT-SPI bus with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 and QT_QPA_PLATFORM=xcb for the
// real bridge (a11y_active says whether it was on).
// Also the store alone: one transaction marking 10,000 records deleted, and the purge.
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <sqlite3.h>

#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "platform/Clock.h"
#include "platform/widgets/MessageBoxes.h"
#include "ui/TaskManagerWindow.h"
#include "ui/TaskWindows.h"

using namespace tolvane;

namespace {

class QuietPresenter final : public RingPresenter {
public:
    void Ring(const PendingAlarm&) override {}
};

// Every question answered OK at once.
class OkBoxes final : public widgets::MessageBoxes {
public:
    widgets::BoxAnswer Show(QWidget*, widgets::BoxIcon, const QString&, const QString&, widgets::BoxButtons) override {
        return widgets::BoxAnswer::Ok;
    }
};

// A store holding the countdown slot and `tasks` daily tasks, written in one transaction.
void FillStore(TaskStore& store, int tasks) {
    (void)store.OpenOrCreate();
    sqlite3* db = nullptr;
    sqlite3_open(store.path().toUtf8().constData(), &db);
    const std::string sql = "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(tasks + 1) +
                            ") INSERT INTO records(num, B, C, D, E) "
                            "SELECT i, x'0101', x'070000', '1提醒事项 ' || i, '0|1|' FROM n;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

struct Fixture {
    explicit Fixture(int tasks) {
        FillStore(store, tasks);
        services.store = &store;
        services.scheduler = &scheduler;
        services.clock = &clock;
        services.boxes = &boxes;
        services.memory = &memory;
    }
    QTemporaryDir dir;
    TaskStore store{dir.path()};
    platform::SystemClock clock;
    QuietPresenter presenter;
    Scheduler scheduler{store, clock, presenter};
    OkBoxes boxes;
    ui::TaskEditorMemory memory;
    ui::TaskWindowServices services;
};

void BM_TaskManagerDeletes10000(benchmark::State& state) {
    constexpr int kRows = 12000, kDeleted = 10000;
    const bool accessible = state.range(0) != 0;
    double worstBlockMs = 0, worstTotalMs = 0;
    bool wasActive = false;
    for (auto _ : state) {
        state.PauseTiming();
        Fixture f(kRows);
        ui::TaskManagerWindow window(f.services);
        window.show();
        QApplication::processEvents();
        QTreeWidget* list = window.list();
        list->clearSelection();
        QItemSelection chosen(list->model()->index(0, 0), list->model()->index(kDeleted - 1, 3));
        list->selectionModel()->select(chosen, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        bool finished = false;
        QObject::connect(&window, &ui::TaskManagerWindow::batchFinished, [&] { finished = true; });
        QElapsedTimer sinceTick;
        qint64 worstGap = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worstGap = std::max(worstGap, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        if (accessible) QAccessible::setActive(true);
        wasActive = QAccessible::isActive();
        state.ResumeTiming();

        QElapsedTimer total;
        total.start();
        ticker.start();
        sinceTick.start();
        window.ToolbarClicked(ui::TaskManagerWindow::kDelete);
        worstGap = std::max(worstGap, sinceTick.nsecsElapsed());
        sinceTick.restart();
        while (!finished) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        worstGap = std::max(worstGap, sinceTick.nsecsElapsed());
        const double totalMs = total.nsecsElapsed() / 1e6;

        state.PauseTiming();
        ticker.stop();
        if (list->topLevelItemCount() != kRows - kDeleted) state.SkipWithError("the list does not show the store");
        worstBlockMs = std::max(worstBlockMs, worstGap / 1e6);
        worstTotalMs = std::max(worstTotalMs, totalMs);
        state.ResumeTiming();
    }
    state.counters["total_ms_worst"] = worstTotalMs;
    state.counters["ui_blocked_ms_worst"] = worstBlockMs;
    state.counters["a11y_active"] = wasActive ? 1 : 0;
}
BENCHMARK(BM_TaskManagerDeletes10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The store alone: one transaction marking 10,000 records deleted, then the purge.
void BM_StoreDeleteKeys10000(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        TaskStore store(dir.path());
        FillStore(store, 12000);
        std::vector<qint64> keys;
        const auto rows = store.ReadAll();
        for (size_t i = 1; i < rows.value().size() && keys.size() < 10000; ++i) keys.push_back(rows.value()[i].key);
        state.ResumeTiming();
        if (!store.DeleteKeys(keys).isDone() || !store.Purge().isDone()) state.SkipWithError("store write failed");
    }
}
BENCHMARK(BM_StoreDeleteKeys10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
