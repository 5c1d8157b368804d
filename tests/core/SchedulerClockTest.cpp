// Clock events driving the real scheduler: each case starts the scheduler under a fake clock
// with a time zone, moves the clock step by step (time passing, the clock set, a suspend, a
// new zone) and names the rings it expects after each step and, at the end, the instant of
// every ring.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <ctime>
#include <string>

#include "core_test_util.h"
#include "scheduler_test_util.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr qint64 kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;

qint64 Utc(QDate d, int h, int m, int s) { return QDateTime(d, QTime(h, m, s), Qt::UTC).toMSecsSinceEpoch(); }
QString UtcText(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate); }

struct Step {
    enum Kind { Pass, Set, Suspend, Zone } kind;
    qint64 ms = 0;          // Pass, Suspend: how long; Set: the instant
    QByteArray zone;        // Zone: the new zone
    size_t ringsAfter = 0;
    qint64 wakeArmed = -1;  // when >= 0: the instant the wake timer is armed for afterwards (0: disarmed)
};
Step Pass(qint64 ms, size_t rings) { return {Step::Pass, ms, {}, rings}; }
Step SetTo(qint64 at, size_t rings) { return {Step::Set, at, {}, rings}; }
Step Suspend(qint64 ms, size_t rings) { return {Step::Suspend, ms, {}, rings}; }
Step ZoneTo(const char* zone, size_t rings, qint64 wake) { return {Step::Zone, 0, zone, rings, wake}; }

struct Rung { int record; qint64 at; };

struct Case {
    const char* why;
    const char* zone;
    QDateTime start;  // local, in the zone
    std::vector<std::pair<QByteArray, TimeTriple>> tasks;  // records 2, 3, …
    std::vector<Step> steps;
    std::vector<Rung> rings;
    bool localConversionFirst = false;  // convert the next midnight through the process's local time first
};

void RunCase(const Case& c) {
    SCOPED_TRACE(c.why);
    const QByteArray oldTz = qgetenv("TZ");
    if (c.localConversionFirst) {
        // The day watcher once converted the next midnight (winter time) through the
        // process's local time just before the autumn hour, and the ambiguous 02:30 that
        // followed was resolved by it. Make that conversion here, in the same zone.
        qputenv("TZ", c.zone);
        tzset();
        const QDate next = c.start.date().addDays(1);
        (void)QDateTime(next, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    }
    {
        Fixture f{QTimeZone(c.zone)};
        f.clock.set(c.start);
        for (const auto& [b, time] : c.tasks) f.add(b, time, QStringLiteral("1提醒"));
        f.scan();
        f.settle();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (s.kind) {
                case Step::Pass: f.clock.advanceMs(s.ms); break;
                case Step::Set: f.clock.setInstantMs(s.ms); break;
                case Step::Suspend: f.clock.suspendMs(s.ms); break;
                case Step::Zone: f.clock.setZone(QTimeZone(s.zone)); break;
            }
            ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() >= s.ringsAfter; }))
                << f.presenter.count() << " rings at " << UtcText(f.clock.read().ms).toStdString();
            f.settle();
            ASSERT_EQ(f.presenter.count(), s.ringsAfter) << "at " << UtcText(f.clock.read().ms).toStdString();
            if (s.wakeArmed >= 0) {
                const auto armed = f.wake.armed();
                EXPECT_EQ(armed.value_or(0), s.wakeArmed) << UtcText(armed.value_or(0)).toStdString();
            }
        }
        const auto rung = f.presenter.rings();
        ASSERT_EQ(rung.size(), c.rings.size());
        for (size_t i = 0; i < rung.size(); ++i) {
            EXPECT_EQ(rung[i].alarm.record, c.rings[i].record) << "ring " << i;
            EXPECT_EQ(UtcText(rung[i].alarm.dueMs), UtcText(c.rings[i].at)) << "ring " << i;
            EXPECT_EQ(rung[i].fired.prompt, "提醒");
        }
    }
    if (c.localConversionFirst) {
        if (oldTz.isNull()) qunsetenv("TZ"); else qputenv("TZ", oldTz);
        tzset();
    }
}

}  // namespace

TEST(Scheduler, ClockEventsRingEachOccurrenceOnceAtItsInstant) {
    const QDate wed = kWednesday, thu = wed.addDays(1);
    const QDate sat(2026, 12, 12), sun(2026, 12, 13), mon(2026, 12, 14), tue(2026, 12, 8);
    const QDate fallBack(2026, 10, 25), springForward(2026, 3, 29);
    auto local = [](QDate d, int h, int m, int s) { return QDateTime(d, QTime(h, m, s)); };
    const Case cases[] = {
        {"an NTP step back of 60 s over midnight: the new day is planned when midnight comes again",
         "UTC", local(wed, 23, 59, 0), {{Daily(), {0, 0, 20}}, {Daily(), {0, 0, 50}}},
         {Pass(90 * kSecond, 1),                          // 00:00:30: record 2 rings
          SetTo(Utc(wed, 23, 59, 30), 1),                 // stepped back 60 s
          Pass(60 * kSecond, 1),                          // 00:00:30 again: 2 does not ring again
          Pass(30 * kSecond, 2)},                         // 00:01:00: record 3 rings
         {{2, Utc(thu, 0, 0, 20)}, {3, Utc(thu, 0, 0, 50)}}},
        {"a date set a day ahead and corrected: the span rings once, the real next day rings",
         "UTC", local(wed, 9, 0, 0), {{Daily(), {10, 0, 0}}, {Weekly({5}), {11, 0, 0}}},
         {SetTo(Utc(thu, 9, 0, 0), 1),                    // a day ahead: Wednesday's 10:00 late
          SetTo(Utc(wed, 9, 5, 0), 1),                    // corrected
          Pass(3 * kHour, 1),                             // Wednesday's 10:00 rang already
          Pass(22 * kHour, 2),                            // Thursday 10:05
          Pass(1 * kHour, 3)},                            // Thursday 11:05: the Thursday task
         {{2, Utc(wed, 10, 0, 0)}, {2, Utc(thu, 10, 0, 0)}, {3, Utc(thu, 11, 0, 0)}}},
        {"the autumn hour in Berlin: 02:30:00 and 02:30:10 ring at the first, summer-time 02:30",
         "Europe/Berlin", local(fallBack, 1, 59, 0), {{Daily(), {2, 30, 0}}, {Once(), {2, 30, 10}}},
         {Pass(30 * kMinute + 59 * kSecond, 0),           // 02:29:59 summer time
          Pass(1 * kSecond, 1),                           // 02:30:00 summer time
          Pass(9 * kSecond, 1),
          Pass(1 * kSecond, 2),                           // 02:30:10 summer time
          Pass(2 * kHour, 2)},                            // through the repeated hour: nothing more
         {{2, Utc(fallBack, 0, 30, 0)}, {3, Utc(fallBack, 0, 30, 10)}},
         true},
        {"the spring gap in Berlin: 02:30 rings as the clock leaps to 03:00",
         "Europe/Berlin", local(springForward, 1, 59, 0), {{Daily(), {2, 30, 0}}, {Daily(), {3, 0, 10}}},
         {Pass(59 * kSecond, 0),                          // 01:59:59
          Pass(1 * kSecond, 1),                           // 03:00:00 summer time
          Pass(10 * kSecond, 2)},
         {{2, Utc(springForward, 1, 0, 0)}, {3, Utc(springForward, 1, 0, 10)}}},
        {"a weekend's suspend: daily, Sunday-only and 13th-only each ring once, in time order",
         "Europe/Berlin", local(sat, 8, 0, 0),
         {{Daily(), {9, 0, 0}}, {Weekly({1}), {10, 0, 0}}, {Monthly({13}), {11, 0, 0}}},
         {Suspend(2 * kDay + 5 * kHour, 3),               // Monday 13:00
          Pass(12 * kHour, 3)},                           // Monday night: nothing more
         {{2, Utc(sat, 8, 0, 0)}, {3, Utc(sun, 9, 0, 0)}, {4, Utc(sun, 10, 0, 0)}}},
        {"a 7-day suspend rings a Monday-only task once",
         "Europe/Berlin", local(tue, 8, 0, 0), {{Weekly({2}), {10, 0, 0}}},
         {Suspend(7 * kDay, 1), Pass(6 * kHour, 1)},
         {{2, Utc(mon, 9, 0, 0)}}},
        {"passing time over several days rings each task once too",
         "UTC", local(wed, 9, 0, 0), {{Daily(), {8, 0, 0}}, {Once(), {7, 0, 0}}},
         {Pass(3 * kDay, 2)},
         {{3, Utc(thu, 7, 0, 0)}, {2, Utc(thu, 8, 0, 0)}}},
        {"a new zone re-arms the wake timer for the new instant",
         "Europe/Berlin", local(wed, 9, 0, 0), {{Daily(), {10, 0, 0}}, {Daily(), {20, 0, 0}}},
         {{Step::Pass, 0, {}, 0, Utc(kWednesday, 9, 0, 0) - Scheduler::kWakeLeadSeconds * kSecond},  // 10:00 in Berlin
          ZoneTo("Asia/Shanghai", 0, Utc(wed, 12, 0, 0) - Scheduler::kWakeLeadSeconds * kSecond),  // 16:00 there
          Pass(4 * kHour, 1)},                            // 20:00 in Shanghai
         {{3, Utc(wed, 12, 0, 0)}}},
    };
    for (const Case& c : cases) RunCase(c);
}
