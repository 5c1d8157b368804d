// Speed of the task manager at 1,000 and 10,000 tasks: filling its list again, and opening
// the window until it has been shown and painted.
// Goals: the window with 10,000 tasks shown in under 150 ms; a refill under 100 ms.
//
// Wake-ups of the alarm clock's main window and scheduler, in this process (offscreen):
// every thread's voluntary context switches per second, over 10 s, with the window shown,
// hidden in the notification area with no alarm, with an alarm pending, and after rings.
// Goals: hidden at most 0.05 a second in each case, shown at most 2 (the clock's tick).
// tools/bench-ui.sh measures the same of the real program on an X display.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "core/ClockHelper.h"
#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "platform/Clock.h"
#include "platform/widgets/MessageBoxes.h"
#include "ui/DesktopShell.h"
#include "ui/MainWindow.h"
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

// Voluntary context switches of every thread of this process: each is one wake-up.
qint64 VoluntarySwitches() {
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(tid) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:")) total += line.mid(24).trimmed().toLongLong();
    }
    return total;
}

// Runs the event loop for `ms` and gives the wake-ups per second meanwhile, less the one of
// the timer that ends the loop.
double WakeUpsPerSecond(int ms) {
    QEventLoop loop;
    const qint64 before = VoluntarySwitches();
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 after = VoluntarySwitches();
    return static_cast<double>(std::max<qint64>(after - before - 1, 0)) * 1000.0 / static_cast<double>(elapsed.elapsed());
}

class NoShell final : public ui::DesktopShell {
public:
    bool OpenUrl(const QUrl&) override { return false; }
    bool StartDetached(const QString&, const QString&) override { return false; }
};

// The main window over its own store and a running scheduler on the system clock.
struct MainFixture {
    MainFixture() {
        ui::MainWindowServices s;
        s.store = &store;
        s.scheduler = &scheduler;
        s.clock = &clock;
        s.shell = &shell;
        s.runDir = dir.path();
        s.trayAvailable = [] { return true; };
        s.quit = [] {};
        s.boxes = &widgets::DefaultMessageBoxes();
        window = std::make_unique<ui::MainWindow>(s);
        window->Created();
        window->show();
    }
    // A task at `secondsAhead` from now (once or every day).
    void add(int secondsAhead, bool daily) {
        const QTime t = QTime::currentTime().addSecs(secondsAhead);
        const QByteArray b = daily ? QByteArray("\x01\x01", 2) : QByteArray("\x01\x00", 2);
        (void)store.AddRecord({b, ClockHelper::ToBytes({t.hour(), t.minute(), t.second()}), QStringLiteral("0"),
                               QStringLiteral("0|1|")});
        scheduler.RescanTasks();
    }
    QTemporaryDir dir;
    TaskStore store{dir.path()};
    platform::SystemClock clock;
    QuietPresenter presenter;
    Scheduler scheduler{store, clock, presenter};
    NoShell shell;
    std::unique_ptr<ui::MainWindow> window;
};

constexpr int kWakeMeasureMs = 10'000;

void BM_WakeUps(benchmark::State& state) {
    MainFixture f;
    const int mode = static_cast<int>(state.range(0));  // 0 shown, 1 hidden, 2 pending, 3 after rings
    if (mode == 2) f.add(3 * 3600, true);
    if (mode == 3) {
        for (int i = 1; i <= 3; ++i) f.add(i, false);
        f.add(3 * 3600, true);
        (void)WakeUpsPerSecond(4500);  // the three rings
    }
    if (mode != 0) f.window->HideToTray();
    (void)WakeUpsPerSecond(1000);  // settled
    double rate = 0;
    for (auto _ : state) rate = WakeUpsPerSecond(kWakeMeasureMs);
    state.counters["wakeups_per_s"] = rate;
    state.counters["goal"] = mode == 0 ? 2.0 : 0.05;
    state.SetLabel(mode == 0 ? "shown" : mode == 1 ? "hidden, no alarm" : mode == 2 ? "hidden, an alarm pending"
                                                                                      : "hidden, after rings");
}
BENCHMARK(BM_WakeUps)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
