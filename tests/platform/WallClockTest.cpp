#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/WakeTimer.h"

using namespace tolvane::platform;
using Wake = WallSleeper::Wake;

namespace {
qint64 InMs(qint64 ms) { return QDateTime::currentMSecsSinceEpoch() + ms; }
qint64 Utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch();
}
}  // namespace

// The real sleeper ends at its time, at once for a time passed, and on Interrupt, also one
// made before the sleep began (never lost).
TEST(WallClock, SystemSleeperEndsAtItsTimeOrWhenInterrupted) {
    SystemClock clock;
    auto sleeper = clock.MakeSleeper();
    EXPECT_EQ(sleeper->SleepUntil(InMs(-1000)), Wake::Due);

    const qint64 wanted = InMs(120);
    EXPECT_EQ(sleeper->SleepUntil(wanted), Wake::Due);
    EXPECT_GE(clock.read().ms, wanted);

    sleeper->Interrupt();
    EXPECT_EQ(sleeper->SleepUntil(InMs(3600 * 1000)), Wake::Interrupted);

    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sleeper->Interrupt();
    });
    EXPECT_EQ(sleeper->SleepUntil(InMs(3600 * 1000)), Wake::Interrupted);
    other.join();
}

// The fake clock's sleepers: passing time wakes only a sleeper whose instant has come;
// setting the clock (either way, even past the instant), changing the zone or resuming from a
// suspend wakes every sleeper as a clock change; Interrupt is latched.
TEST(WallClock, FakeSleeperTellsPassingTimeFromSettingTheClock) {
    FakeClock clock(QDateTime(QDate(2026, 12, 9), QTime(9, 0, 0)), QTimeZone("Europe/Berlin"));
    auto sleeper = clock.MakeSleeper();
    // A change between two sleeps is not lost: the next sleep reports it at once.
    clock.set(8, 0, 0);
    EXPECT_EQ(sleeper->SleepUntil(QDateTime::currentMSecsSinceEpoch() * 2), Wake::ClockChanged);
    const qint64 ten = Utc(2026, 12, 9, 9, 0, 0);  // 10:00 in Berlin
    struct Case { const char* why; std::function<void()> move; Wake wake; };
    const Case cases[] = {
        {"set forward, short of it", [&] { clock.set(9, 30, 0); }, Wake::ClockChanged},
        {"set back", [&] { clock.set(8, 0, 0); }, Wake::ClockChanged},
        {"set past it", [&] { clock.set(11, 0, 0); }, Wake::ClockChanged},
        {"a new zone", [&] { clock.setZone(QTimeZone("Asia/Shanghai")); }, Wake::ClockChanged},
        {"a suspend ended", [&] { clock.suspendMs(60 * 1000); }, Wake::ClockChanged},
        {"time passes beyond it", [&] { clock.advanceMs(2 * 3600 * 1000); }, Wake::Due},
        {"time passes to its very instant",
         [&] { clock.advanceMs(30 * 60 * 1000); while (clock.sleeping() == 0) std::this_thread::yield();
               clock.advanceMs(30 * 60 * 1000); }, Wake::Due},
        {"interrupted", [&] { sleeper->Interrupt(); }, Wake::Interrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        clock.setZone(QTimeZone("Europe/Berlin"));
        clock.set(9, 0, 0);
        sleeper = clock.MakeSleeper();
        std::thread mover([&] {
            while (clock.sleeping() == 0) std::this_thread::yield();
            c.move();
        });
        EXPECT_EQ(sleeper->SleepUntil(ten), c.wake);
        mover.join();
    }
    sleeper->Interrupt();
    EXPECT_EQ(sleeper->SleepUntil(ten), Wake::Interrupted);
    EXPECT_EQ(clock.sleeping(), 0);
    // The reading follows the zone; the instant does not move.
    clock.set(QDateTime(QDate(2026, 12, 9), QTime(9, 0, 0)));
    const qint64 at = clock.read().ms;
    clock.setZone(QTimeZone("Asia/Shanghai"));
    EXPECT_EQ(clock.read().ms, at);
    EXPECT_EQ(clock.now().time, QTime(16, 0, 0));
}

// Local readings to instants: the repeated autumn hour resolves to its first (summer-time)
// instant, the skipped spring hour to the change itself, whatever conversions the process
// made before (the process's own local time is set to the zone and used first, as the day
// watcher's midnight once was).
TEST(WallClock, LocalReadingsResolveToInstantsByAFixedRule) {
    const QTimeZone berlin("Europe/Berlin"), newYork("America/New_York");
    struct Case { const char* why; QTimeZone zone; QDate date; QTime time; qint64 instant; };
    const Case cases[] = {
        {"winter", berlin, {2026, 12, 9}, {10, 0, 0}, Utc(2026, 12, 9, 9, 0, 0)},
        {"summer", berlin, {2026, 7, 1}, {10, 0, 0}, Utc(2026, 7, 1, 8, 0, 0)},
        {"autumn hour, first (summer) instant", berlin, {2026, 10, 25}, {2, 30, 0}, Utc(2026, 10, 25, 0, 30, 0)},
        {"autumn hour, its first second", berlin, {2026, 10, 25}, {2, 0, 0}, Utc(2026, 10, 25, 0, 0, 0)},
        {"after the autumn hour", berlin, {2026, 10, 25}, {3, 0, 0}, Utc(2026, 10, 25, 2, 0, 0)},
        {"the midnight after the autumn day", berlin, {2026, 10, 26}, {0, 0, 0}, Utc(2026, 10, 25, 23, 0, 0)},
        {"spring gap: the change itself", berlin, {2026, 3, 29}, {2, 30, 0}, Utc(2026, 3, 29, 1, 0, 0)},
        {"spring gap's first second", berlin, {2026, 3, 29}, {2, 0, 0}, Utc(2026, 3, 29, 1, 0, 0)},
        {"after the spring gap", berlin, {2026, 3, 29}, {3, 0, 0}, Utc(2026, 3, 29, 1, 0, 0)},
        {"New York autumn hour", newYork, {2026, 11, 1}, {1, 30, 0}, Utc(2026, 11, 1, 5, 30, 0)},
        {"New York spring gap", newYork, {2026, 3, 8}, {2, 30, 0}, Utc(2026, 3, 8, 7, 0, 0)},
        {"UTC", QTimeZone::utc(), {2028, 2, 29}, {23, 59, 59}, Utc(2028, 2, 29, 23, 59, 59)},
    };
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A conversion of the winter-time midnight first, through the process's local time.
        (void)QDateTime(QDate(2026, 10, 26), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
        EXPECT_EQ(LocalToInstantMs(c.zone, c.date, c.time), c.instant);
        LocalInstants many(c.zone);
        EXPECT_EQ(many.ToInstantMs(c.date, c.time), c.instant);
        // Back to a reading: the same one, except inside a gap.
        if (std::string(c.why).find("gap") == std::string::npos) EXPECT_EQ(InstantToLocal(c.zone, c.instant).time, c.time);
    }
    if (oldTz.isNull()) qunsetenv("TZ"); else qputenv("TZ", oldTz);
    tzset();
}

// Runs only with the right to wake the machine (root, or CAP_WAKE_ALARM): the timer lies on
// CLOCK_REALTIME_ALARM (clock id 8) and is set for the requested time, as /proc shows.
TEST(WallClock, WakeTimerIsArmedOnTheAlarmClockForTheRequestedTime) {
    SystemWakeTimer timer;
    if (!timer.available()) GTEST_SKIP() << "no CAP_WAKE_ALARM or no alarm-capable clock";
    auto fdinfo = [&] {
        QFile f(QStringLiteral("/proc/self/fdinfo/%1").arg(timer.fd()));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    };
    // The remaining time, in seconds, as the kernel shows it.
    auto remaining = [&]() -> qint64 {
        const auto m = QRegularExpression(QStringLiteral("it_value: \\((\\d+), (\\d+)\\)")).match(fdinfo());
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    };
    ASSERT_TRUE(timer.Arm(InMs(3600 * 1000)));
    EXPECT_TRUE(fdinfo().contains(QStringLiteral("clockid: 8"))) << fdinfo().toStdString();
    EXPECT_GE(remaining(), 3590);
    EXPECT_LE(remaining(), 3600);
    // Armed again, it moves (the kernel keeps showing the last time after a disarm, so
    // that is not looked at here).
    ASSERT_TRUE(timer.Arm(InMs(2 * 3600 * 1000)));
    EXPECT_GE(remaining(), 7190);
    EXPECT_LE(remaining(), 7200);
    timer.Disarm();
}
