// Speed of the task manager at 1,000 and 10,000 tasks: filling its list again, and opening
// the window until it has been shown and painted.
// Goals: the window with 10,000 tasks shown in under 150 ms; a refill under 100 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "core/ClockHelper.h"
#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "platform/Clock.h"
#include "platform/widgets/MessageBoxes.h"
#include "ui/TaskManagerWindow.h"

using namespace tolvane;

namespace {

class QuietPresenter final : public RingPresenter {
public:
    void Ring(const PendingAlarm&) override {}
};

struct Fixture {
    explicit Fixture(int tasks) {
        (void)store.OpenOrCreate();
        for (int i = 0; i < tasks; ++i) {
            const QByteArray b = i % 3 == 0 ? QByteArray("\x01\x02\x01\x01\x00\x00\x00\x00\x01", 9)
                                            : QByteArray("\x01\x01", 2);
            const QByteArray c = ClockHelper::ToBytes({i % 24, i % 60, (i * 7) % 60});
            (void)store.AddRecord({b, c, QStringLiteral("1提醒事项 %1").arg(i), QStringLiteral("0|1|")});
        }
        services.store = &store;
        services.scheduler = &scheduler;
        services.clock = &clock;
        services.boxes = &widgets::DefaultMessageBoxes();
        services.memory = &memory;
    }
    QTemporaryDir dir;
    TaskStore store{dir.path()};
    platform::SystemClock clock;
    QuietPresenter presenter;
    Scheduler scheduler{store, clock, presenter};
    ui::TaskEditorMemory memory;
    ui::TaskWindowServices services;
};

void BM_FillTaskList(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    ui::TaskManagerWindow window(f.services);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        window.FillTaskList();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_FillTaskList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_OpenTaskManager(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto* window = new ui::TaskManagerWindow(f.services);
        window->show();
        window->repaint();
        QApplication::processEvents();
        state.PauseTiming();
        delete window;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenTaskManager)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
