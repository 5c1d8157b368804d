#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <thread>

#include "platform/Clock.h"
#include "platform/WakeTimer.h"

using namespace tolvane::platform;
using Wake = WallSleeper::Wake;

namespace {
LocalTime InMs(qint64 ms) { return LocalTime::FromPlain(SystemClock().now().plain().addMSecs(ms)); }
}  // namespace

// The real sleeper ends at its time, at once for a time passed, and on Interrupt, also one
// made before the sleep began (never lost).
TEST(WallClock, SystemSleeperEndsAtItsTimeOrWhenInterrupted) {
    SystemClock clock;
    auto sleeper = clock.MakeSleeper();
    EXPECT_EQ(sleeper->SleepUntil(InMs(-1000)), Wake::Due);

    const QDateTime wanted = clock.now().plain().addMSecs(120);
    EXPECT_EQ(sleeper->SleepUntil(LocalTime::FromPlain(wanted)), Wake::Due);
    EXPECT_GE(clock.now().plain(), wanted);

    sleeper->Interrupt();
    EXPECT_EQ(sleeper->SleepUntil(InMs(3600 * 1000)), Wake::Interrupted);

    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sleeper->Interrupt();
    });
    EXPECT_EQ(sleeper->SleepUntil(InMs(3600 * 1000)), Wake::Interrupted);
    other.join();
}

// The fake clock's sleepers: a set or advance past the time ends the sleep as due, one short
// of it as a clock change; Interrupt is latched.
TEST(WallClock, FakeSleeperWakesOnEverySet) {
    FakeClock clock(QDateTime(QDate(2026, 12, 9), QTime(9, 0, 0)));
    auto sleeper = clock.MakeSleeper();
    const LocalTime ten{QDate(2026, 12, 9), QTime(10, 0, 0)};
    struct Case { std::function<void()> move; Wake wake; };
    const Case cases[] = {
        {[&] { clock.set(9, 30, 0); }, Wake::ClockChanged},
        {[&] { clock.set(8, 0, 0); }, Wake::ClockChanged},
        {[&] { clock.advanceMs(2 * 3600 * 1000); }, Wake::Due},
        {[&] { sleeper->Interrupt(); }, Wake::Interrupted},
    };
    for (const Case& c : cases) {
        clock.set(9, 0, 0);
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
