// The program at scale, each figure printed beside its goal:
//   - memory across re-plans: resident memory after the first plan of 100,000 tasks and after
//     16 quick adds (each a write and a re-plan); goal: at most 1.2 times the first;
//   - ring delay: an alarm due while a re-plan of 100,000 tasks runs, at a different moment of
//     the re-plan each time, 5 runs of 8 alarms; goal: the worst under 50 ms after its second;
//   - 1,000,000 tasks: start (store opened, first plan made), resident memory then and after 3
//     re-plans, one re-plan, and `TolvaneTVX --list` run as a user would (wall time and its
//     peak memory); goals ten times those of 100,000 tasks (start and re-plan under 10 s),
//     memory flat across re-plans (at most 1.2 times), --list under 10 s.
//
// Run: tolvane_scale_bench [memory] [delay] [million] (all three when none is named). The
// store is written straight with SQLite; the scheduler runs on a fake clock, as in the
// program (its own worker threads, the real store).
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "core/ClockHelper.h"
#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "BenchStore.h"

using namespace tolvane;

namespace {

const QDate kDay(2026, 12, 9);

int64_t NowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
double SecondsSince(int64_t t0) { return double(NowNs() - t0) / 1e9; }

void SpinUntil(const std::function<bool()>& done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Resident memory of this process now, in MiB (VmRSS).
double RssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

TaskFields Probe(TimeTriple t) {
    return {QByteArray("\x01\x00", 2), ClockHelper::ToBytes(t), QStringLiteral("1探针"), QStringLiteral("0|1|")};
}

class TimedPresenter : public RingPresenter {
public:
    std::atomic<int64_t> rungAtNs{0};
    void Ring(const PendingAlarm&) override { rungAtNs.store(NowNs()); }
};

// A scheduler started on `store` at `start` (Berlin), its first plan made.
struct Running {
    platform::FakeClock clock;
    TimedPresenter presenter;
    Scheduler scheduler;
    Running(TaskStore& store, QTime start)
        : clock(QDateTime(kDay, start), QTimeZone("Europe/Berlin")), scheduler(store, clock, presenter) {
        scheduler.Start();
        SpinUntil([&] { return scheduler.scansCompleted() >= 1; });
    }
    // Asks for a re-plan and waits for it; its wall time in seconds.
    double Replan() {
        const uint64_t before = scheduler.scansCompleted();
        const int64_t t0 = NowNs();
        scheduler.RescanTasks();
        SpinUntil([&] { return scheduler.scansCompleted() > before; });
        return SecondsSince(t0);
    }
};

void Memory() {
    constexpr int kTasks = 100000, kAdds = 16;
    QTemporaryDir dir;
    TaskStore store(dir.path());
    bench::FillTasks(store, kTasks);
    Running r(store, QTime(9, 0, 0));
    r.Replan();  // the second plan: whatever a re-plan keeps for good is there now
    const double before = RssMiB();
    for (int i = 0; i < kAdds; ++i) {
        // A quick add: one write, then the re-plan it asks for.
        (void)store.AddRecord(Probe({10, i, 0}));
        r.Replan();
    }
    const double after = RssMiB();
    const double ratio = after / before;
    std::printf("memory, %d tasks: RSS %.1f MiB before %d re-plans, %.1f MiB after: %.2fx (goal: at most 1.20x) %s\n",
                kTasks, before, kAdds, after, ratio, Verdict(ratio <= 1.2));
}

void RingDelay() {
    constexpr int kTasks = 100000, kRuns = 5, kProbes = 8;
    double worst = 0, sum = 0;
    int n = 0;
    double replanMs = 0;
    for (int run = 0; run < kRuns; ++run) {
        QTemporaryDir dir;
        TaskStore store(dir.path());
        bench::FillTasks(store, kTasks);
        Running r(store, QTime(11, 59, 59));
        const double replan = r.Replan();
        replanMs = std::max(replanMs, replan * 1000);
        for (int p = 0; p < kProbes; ++p) {
            // A fresh once task at 12:00:00 and the clock back at 11:59:59, short of every
            // other task; then a re-plan, and the second comes at a different moment of it.
            const qint64 probe = store.AddRecord(Probe({12, 0, 0})).valueOr(0);
            r.clock.set(QDateTime(kDay, QTime(11, 59, 59)));
            SpinUntil([&] {
                const auto pending = r.scheduler.pendingAlarms();
                return std::any_of(pending.begin(), pending.end(), [&](const PendingAlarm& a) { return a.key == probe; });
            });
            r.presenter.rungAtNs.store(0);
            const uint64_t before = r.scheduler.scansCompleted();
            r.scheduler.RescanTasks();
            std::this_thread::sleep_for(std::chrono::nanoseconds(int64_t(replan * 1e9 * p / kProbes)));
            const int64_t dueNs = NowNs();
            r.clock.advanceMs(1000);  // 12:00:00
            SpinUntil([&] { return r.presenter.rungAtNs.load() != 0; });
            const double ms = double(r.presenter.rungAtNs.load() - dueNs) / 1e6;
            // The re-plan ends before the next probe is added: it would otherwise miss it.
            SpinUntil([&] { return r.scheduler.scansCompleted() > before; });
            worst = std::max(worst, ms);
            sum += ms;
            ++n;
        }
    }
    std::printf("ring delay during a re-plan of %d tasks (re-plan %.0f ms): worst %.1f ms, mean %.1f ms over %d runs "
                "of %d alarms (goal: worst under 50 ms) %s\n",
                kTasks, replanMs, worst, sum / n, kRuns, kProbes, Verdict(worst < 50));
}

// Runs the real program's `--list` on the store in `dir` (the program copied there, so it
// takes the folder for its own); wall time in seconds and peak resident memory in MiB.
bool RunList(const QString& dir, double& seconds, double& peakMiB) {
    const QString program = QStringLiteral(TOLVANE_RUN_DIR "/TolvaneTVX");
    const QString copy = dir + QStringLiteral("/TolvaneTVX");
    if (!QFile::copy(program, copy)) return false;
    QFile::setPermissions(copy, QFile::permissions(program));
    const QByteArray path = QFile::encodeName(copy);
    std::fflush(stdout);  // the child must not write out what this process has buffered
    const int64_t t0 = NowNs();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(126);
        execl(path.constData(), path.constData(), "--list", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return false;
    seconds = SecondsSince(t0);
    peakMiB = double(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Million() {
    constexpr int kTasks = 1000000, kReplans = 3;
    QTemporaryDir dir;
    {
        TaskStore filler(dir.path());
        const int64_t t0 = NowNs();
        bench::FillTasks(filler, kTasks);
        std::printf("1,000,000 tasks: store written in %.1f s\n", SecondsSince(t0));
    }
    const double base = RssMiB();
    {
        const int64_t t0 = NowNs();
        TaskStore store(dir.path());
        Running r(store, QTime(9, 0, 0));
        const double start = SecondsSince(t0);
        const double atStart = RssMiB();
        std::printf("1,000,000 tasks: start (store opened, first plan) %.2f s (goal: under 10 s) %s\n", start,
                    Verdict(start < 10));
        double replan = 0;
        for (int i = 0; i < kReplans; ++i) replan = std::max(replan, r.Replan());
        const double after = RssMiB();
        std::printf("1,000,000 tasks: re-plan %.2f s at worst of %d (goal: under 10 s) %s\n", replan, kReplans,
                    Verdict(replan < 10));
        std::printf("1,000,000 tasks: RSS %.0f MiB after start (%.0f MiB before), %.0f MiB after %d re-plans: %.2fx "
                    "(goal: at most 1.20x) %s\n",
                    atStart, base, after, kReplans, after / atStart, Verdict(after / atStart <= 1.2));
    }
    double seconds = 0, peak = 0;
    if (RunList(dir.path(), seconds, peak))
        std::printf("1,000,000 tasks: TolvaneTVX --list %.2f s, peak RSS %.0f MiB (goal: under 10 s) %s\n", seconds, peak,
                    Verdict(seconds < 10));
    else
        std::printf("1,000,000 tasks: TolvaneTVX --list could not be run from %s\n", TOLVANE_RUN_DIR);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool any = false;
    auto wanted = [&](const char* name) {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0) return true;
        return false;
    };
    for (const char* name : {"memory", "delay", "million"}) any = any || wanted(name);
    // Memory first: the figures of this process are its own, not left over from the others.
    if (!any || wanted("memory")) Memory();
    if (!any || wanted("delay")) RingDelay();
    if (!any || wanted("million")) Million();
    return 0;
}
