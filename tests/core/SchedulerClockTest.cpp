// Clock events and user actions driving the real scheduler: each case starts the scheduler
// under a fake clock with a time zone, moves the clock step by step (time passing, the clock
// set, a suspend, a new zone) or changes the tasks as a user does (an add or an edit followed
// by a rescan, a snooze) and names the rings it expects after each step and, at the end, the
// instant of every ring.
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
    enum Kind { Pass, Set, Suspend, Zone, Add, Edit, Snooze } kind;
    qint64 ms = 0;          // Pass, Suspend: how long; Set: the instant; Snooze: its minutes
    QByteArray zone;        // Zone: the new zone
    size_t ringsAfter = 0;
    qint64 wakeArmed = -1;  // when >= 0: the instant the wake timer is armed for afterwards (0: disarmed)
    QByteArray b = {};      // Add, Edit: the task's B and C; Edit: of record `record`
    TimeTriple time = {};
    int record = 0;
};
Step Pass(qint64 ms, size_t rings) { return {Step::Pass, ms, {}, rings}; }
Step SetTo(qint64 at, size_t rings) { return {Step::Set, at, {}, rings}; }
Step Suspend(qint64 ms, size_t rings) { return {Step::Suspend, ms, {}, rings}; }
Step ZoneTo(const char* zone, size_t rings, qint64 wake) { return {Step::Zone, 0, zone, rings, wake}; }
Step AddTask(const QByteArray& b, TimeTriple time, size_t rings) { return {Step::Add, 0, {}, rings, -1, b, time}; }
Step Edit(int record, const QByteArray& b, TimeTriple time, size_t rings) {
    return {Step::Edit, 0, {}, rings, -1, b, time, record};
}
Step SnoozeFor(int minutes, size_t rings) { return {Step::Snooze, minutes * kMinute, {}, rings}; }

struct Rung { int record; qint64 at; };

std::string RingsText(const std::vector<RecordingPresenter::Rung>& rings) {
    std::string text;
    for (const auto& r : rings) text += std::to_string(r.alarm.record) + "@" + UtcText(r.alarm.dueMs).toStdString() + " ";
    return text;
}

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
                case Step::Add:
                    f.add(s.b, s.time, QStringLiteral("1提醒"));
                    f.scheduler->RescanTasks();
                    break;
                case Step::Edit:
                    ASSERT_TRUE(f.t.store.UpdateRecord(s.record, {s.b, ClockHelper::ToBytes(s.time), {}, {}}).isDone());
                    f.scheduler->RescanTasks();
                    break;
                case Step::Snooze: {
                    // As the ring window does: a once task at the local time the instant reads,
                    // pinned to the instant.
                    const platform::ClockReading now = f.clock.read();
                    const qint64 at = now.ms + s.ms;
                    const QTime local = platform::InstantToLocal(now.zone, at).time;
                    const TimeTriple t{local.hour(), local.minute(), local.second()};
                    const auto key = f.t.store.AddRecord(test::Task(test::Once(), t, QStringLiteral("1提醒")));
                    ASSERT_TRUE(key.isDone());
                    f.scheduler->PinSnooze(key.value(), at, t);
                    f.scheduler->RescanTasks();
                    break;
                }
            }
            ASSERT_TRUE(WaitUntil([&] { return f.presenter.count() >= s.ringsAfter; }))
                << f.presenter.count() << " rings at " << UtcText(f.clock.read().ms).toStdString();
            f.settle();
            ASSERT_EQ(f.presenter.count(), s.ringsAfter) << "at " << UtcText(f.clock.read().ms).toStdString() << ": "
                                                         << RingsText(f.presenter.rings());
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
        {"a wrong future date corrected: the daily rings on each real day, and no day twice",
         "UTC", local(sun.addDays(7), 8, 0, 0), {{Daily(), {9, 0, 0}}},
         {Pass(2 * kHour, 1),                             // the 20th, 09:00
          SetTo(Utc(wed.addDays(1), 8, 0, 0), 1),         // back to the 10th
          Pass(1 * kHour, 2),                             // the 10th, 09:00
          Pass(1 * kDay, 3),                              // the 11th, 09:00
          SetTo(Utc(sun.addDays(7), 10, 0, 0), 4),        // forward again: the 20th rang already; the
                                                          // 19th lies within the 27 hours lived: late
          Pass(1 * kDay, 5)},                             // the 21st
         {{2, Utc(sun.addDays(7), 9, 0, 0)}, {2, Utc(thu, 9, 0, 0)}, {2, Utc(thu.addDays(1), 9, 0, 0)},
          {2, Utc(sun.addDays(6), 9, 0, 0)}, {2, Utc(sun.addDays(8), 9, 0, 0)}}},
        {"a stale clock set forward two days a minute after the start rings nothing it skipped",
         "UTC", local(mon.addDays(-7), 9, 0, 0), {{Weekly({2}), {10, 0, 0}}, {Daily(), {12, 0, 0}}, {Once(), {15, 0, 0}}},
         {Pass(1 * kMinute, 0),
          SetTo(Utc(wed, 9, 1, 0), 0),                    // Wednesday: Monday and Tuesday were never lived
          Pass(3 * kHour, 1),                             // Wednesday 12:01
          Pass(3 * kHour, 2)},                            // Wednesday 15:01
         {{3, Utc(wed, 12, 0, 0)}, {4, Utc(wed, 15, 0, 0)}}},
        {"a small forward step while running rings what it stepped over",
         "UTC", local(wed, 9, 0, 0), {{Daily(), {10, 2, 0}}, {Daily(), {8, 0, 0}}},
         {Pass(1 * kHour, 0), SetTo(Utc(wed, 10, 5, 0), 1)},
         {{2, Utc(wed, 10, 2, 0)}}},
        {"tasks added for a passed second wait for their next occurrence",
         "UTC", local(wed, 9, 0, 0), {},
         {Pass(1 * kHour, 0),
          AddTask(Once(), {9, 59, 56}, 0),                // 4 s ago
          AddTask(Daily(), {9, 30, 0}, 0),
          AddTask(Once(), {10, 0, 0}, 1),                 // this very second: still due
          Pass(23 * kHour + 59 * kMinute, 2),             // Thursday 09:59: the daily's 09:30
          Pass(1 * kMinute, 3)},                          // the once task's 09:59:56
         {{4, Utc(wed, 10, 0, 0)}, {3, Utc(thu, 9, 30, 0)}, {2, Utc(thu, 9, 59, 56)}}},
        {"a task enabled after its time, or edited to a time passed, waits for the next day",
         "UTC", local(wed, 9, 0, 0), {{Daily(false), {9, 30, 0}}, {Daily(), {9, 10, 0}}},
         {Pass(15 * kMinute, 1),                          // 09:15: record 3 at 09:10
          Pass(25 * kMinute, 1),                          // 09:40
          Edit(2, Daily(), {9, 30, 0}, 1),                // enabled
          Edit(3, Daily(), {9, 30, 0}, 1),                // 09:10 made 09:30
          Pass(1 * kDay, 3)},
         {{3, Utc(wed, 9, 10, 0)}, {3, Utc(thu, 9, 30, 0)}, {2, Utc(thu, 9, 30, 0)}}},
        {"a snooze in the repeated autumn hour rings its minutes later",
         "Europe/Berlin", local(fallBack, 2, 50, 0), {},  // 02:50 summer time
         {Pass(8 * kMinute, 0),                           // 02:58 summer time
          SnoozeFor(5, 0),                                // 02:03 winter time
          Pass(4 * kMinute + 59 * kSecond, 0),
          Pass(1 * kSecond, 1)},
         {{2, Utc(fallBack, 1, 3, 0)}}},
        {"a snooze over midnight rings after midnight's scan",
         "UTC", local(wed, 23, 50, 0), {},
         {Pass(8 * kMinute, 0), SnoozeFor(5, 0), Pass(2 * kMinute, 0), Pass(3 * kMinute, 1)},
         {{2, Utc(thu, 0, 3, 0)}}},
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
