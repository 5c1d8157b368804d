/*
 * Checks NextRing, which starts from an instant and a time zone and finds the local date and time
 * of a task's next occurrence, or none. It also checks the two texts that show such a ring against
 * today. The first byte of B switches the task on and the second picks the recurrence; weekly and
 * monthly tasks carry one flag byte per day after them. C holds the hour, minute and second.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "core/NextRing.h"

using namespace tolvane;
using platform::LocalTime;

namespace {

// Each value keeps only its low byte.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

// Nine bytes: on/off, type 2, then seven day flags with Sunday first at index 2. So Monday (1)
// lands at 3 and Saturday (6) at 8.
QByteArray Weekly(std::initializer_list<int> days, bool enabled = true) {  // 1 Monday … 7 Sunday
    QByteArray b(9, '\0');
    b[0] = enabled ? 1 : 0;
    b[1] = 2;
    for (int d : days) b[d == 7 ? 2 : d + 2] = 1;
    return b;
}

// Thirty-three bytes: on, type 3, then day d of the month at index d + 1, from the 1st at 2 to the
// 31st at 32.
QByteArray Monthly(std::initializer_list<int> days) {
    QByteArray b(33, '\0');
    b[0] = 1;
    b[1] = 3;
    for (int d : days) b[d + 1] = 1;
    return b;
}

LocalTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) { return {QDate(y, mo, d), QTime(h, mi, s, ms)}; }

}  // namespace

TEST(NextRing, EveryRecurrence) {
    // The half second past 09:05:07 lets the first case show that a ring in the current second is
    // still due.
    const LocalTime sunday = At(2026, 12, 13, 9, 5, 7, 500);  // a Sunday
    // A case with `fromUtc` set starts from that exact instant; this is needed where the local
    // reading is ambiguous.
    struct Case {
        const char* what;
        QByteArray b;
        QByteArray c;
        LocalTime from;  // a reading in `zone`; its first instant unless `fromUtc` is set
        std::optional<LocalTime> next;
        const char* zone = "UTC";
        QDateTime fromUtc = {};
    };
    // 01:29:53 happens twice that day in New York. This instant is the second, standard-time pass,
    // which the local reading alone does not pick, as the first-pass case shows.
    const QDateTime secondPass(QDate(2026, 11, 1), QTime(6, 29, 53), Qt::UTC);  // 01:29:53 EST in New York
    const Case cases[] = {
        {"once, the current second still counts", Bytes({1, 0}), Bytes({9, 5, 7}), sunday, At(2026, 12, 13, 9, 5, 7)},
        {"once, passed today: tomorrow", Bytes({1, 0}), Bytes({9, 5, 6}), sunday, At(2026, 12, 14, 9, 5, 6)},
        {"daily, later today", Bytes({1, 1}), Bytes({23, 59, 59}), sunday, At(2026, 12, 13, 23, 59, 59)},
        {"daily, across the year's end", Bytes({1, 1}), Bytes({0, 0, 0}), At(2026, 12, 31, 0, 0, 1),
         At(2027, 1, 1, 0, 0, 0)},
        {"missing bytes of C count 0", Bytes({1, 1}), Bytes({7}), sunday, At(2026, 12, 14, 7, 0, 0)},
        {"disabled", Bytes({0, 1}), Bytes({10, 0, 0}), sunday, std::nullopt},
        {"countdown", Bytes({1, 5}), Bytes({10, 0, 0}), sunday, std::nullopt},
        {"delayed ring", Bytes({1, 6}), Bytes({10, 0, 0}), sunday, std::nullopt},
        {"statutory working days without a calendar: Monday", Bytes({1, 4}), Bytes({10, 0, 0}), sunday,
         At(2026, 12, 14, 10, 0, 0)},
        {"unknown type", Bytes({1, 7}), Bytes({10, 0, 0}), sunday, std::nullopt},
        {"no type", Bytes({1}), Bytes({10, 0, 0}), sunday, std::nullopt},
        {"no time of day", Bytes({1, 1}), Bytes({24, 0, 0}), sunday, std::nullopt},
        {"second 60", Bytes({1, 1}), Bytes({10, 0, 60}), sunday, std::nullopt},
        {"weekly, today", Weekly({7}), Bytes({10, 0, 0}), sunday, At(2026, 12, 13, 10, 0, 0)},
        {"weekly, passed today: next week", Weekly({7}), Bytes({9, 0, 0}), sunday, At(2026, 12, 20, 9, 0, 0)},
        {"weekly, the nearest day", Weekly({6, 1}), Bytes({9, 0, 0}), sunday, At(2026, 12, 14, 9, 0, 0)},
        {"weekly, Saturday", Weekly({6}), Bytes({9, 0, 0}), sunday, At(2026, 12, 19, 9, 0, 0)},
        {"weekly, no day", Weekly({}), Bytes({9, 0, 0}), sunday, std::nullopt},
        {"weekly, disabled", Weekly({1}, false), Bytes({9, 0, 0}), sunday, std::nullopt},
        {"weekly, B cut short", Bytes({1, 2, 1}), Bytes({9, 0, 0}), sunday, At(2026, 12, 20, 9, 0, 0)},
        {"monthly, passed: next month", Monthly({13}), Bytes({9, 0, 0}), sunday, At(2027, 1, 13, 9, 0, 0)},
        {"monthly, the nearest day", Monthly({1, 20}), Bytes({9, 0, 0}), sunday, At(2026, 12, 20, 9, 0, 0)},
        {"monthly 31st, February skipped", Monthly({31}), Bytes({9, 0, 0}), At(2027, 1, 31, 10, 0, 0),
         At(2027, 3, 31, 9, 0, 0)},
        {"monthly 31st, April skipped", Monthly({31}), Bytes({9, 0, 0}), At(2027, 4, 1, 0, 0, 0),
         At(2027, 5, 31, 9, 0, 0)},
        {"monthly 29th, common year", Monthly({29}), Bytes({9, 0, 0}), At(2027, 1, 30, 0, 0, 0),
         At(2027, 3, 29, 9, 0, 0)},
        {"monthly 29th, leap year", Monthly({29}), Bytes({9, 0, 0}), At(2028, 1, 30, 0, 0, 0),
         At(2028, 2, 29, 9, 0, 0)},
        {"monthly 30th, never moved to the 28th", Monthly({30}), Bytes({9, 0, 0}), At(2027, 2, 1, 0, 0, 0),
         At(2027, 3, 30, 9, 0, 0)},
        {"monthly, no day", Monthly({}), Bytes({9, 0, 0}), sunday, std::nullopt},
        {"the repeated hour's second pass: its first pass has gone, so tomorrow", Bytes({1, 0}), Bytes({1, 40, 0}),
         {}, At(2026, 11, 2, 1, 40, 0), "America/New_York", secondPass},
        {"the repeated hour's first pass: later today", Bytes({1, 0}), Bytes({1, 40, 0}), At(2026, 11, 1, 1, 29, 53),
         At(2026, 11, 1, 1, 40, 0), "America/New_York"},
        {"the spring gap: at its end, 03:00", Bytes({1, 1}), Bytes({2, 30, 0}), At(2026, 3, 29, 1, 0, 0),
         At(2026, 3, 29, 3, 0, 0), "Europe/Berlin"},
        {"a skipped calendar day has no occurrence", Bytes({1, 1}), Bytes({9, 0, 0}), At(2011, 12, 29, 10, 0, 0),
         At(2011, 12, 31, 9, 0, 0), "Pacific/Apia"},
    };
    for (const Case& c : cases) {
        const QTimeZone zone(c.zone);
        // A local start is turned into an instant in the case's zone. In the first-pass case that
        // instant lies before the first 01:40, since the expected ring comes later the same day.
        const qint64 from = c.fromUtc.isValid() ? c.fromUtc.toMSecsSinceEpoch()
                                                : platform::LocalToInstantMs(zone, c.from.date, c.from.time);
        // No workday calendar is passed, so the working-days case falls back to Monday to Friday,
        // and Sunday's next ring is on Monday.
        const std::optional<LocalTime> next = NextRing(c.b, c.c, {from, zone}, nullptr);
        // ASSERT stops the whole test at the first case that wrongly has or lacks a ring, so later
        // cases are not checked.
        ASSERT_EQ(next.has_value(), c.next.has_value()) << c.what;
        // Date and time are compared separately. Every expected time has zero milliseconds, so the
        // 500 ms of the start does not carry into a ring.
        if (next) {
            EXPECT_EQ(next->date, c.next->date) << c.what;
            EXPECT_EQ(next->time, c.next->time) << c.what;
        }
    }
}

// The relative text names today, tomorrow and the day after. Later days get month, day and
// weekday, another year adds the year, and a day before today gets the dated form too.
// RingDateTimeText uses the dated form even for today.
TEST(NextRing, Texts) {
    const QDate today(2026, 12, 13);
    struct Case { LocalTime ring; const char* relative; const char* dated; };
    const Case cases[] = {
        {At(2026, 12, 13, 7, 30, 0), "今天 07:30:00", "12月13日(星期日) 07:30:00"},
        {At(2026, 12, 14, 7, 30, 0), "明天 07:30:00", "12月14日(星期一) 07:30:00"},
        {At(2026, 12, 15, 23, 59, 59), "后天 23:59:59", "12月15日(星期二) 23:59:59"},
        {At(2026, 12, 25, 0, 0, 5), "12月25日(星期五) 00:00:05", "12月25日(星期五) 00:00:05"},
        {At(2027, 1, 5, 7, 30, 0), "2027年1月5日(星期二) 07:30:00", "2027年1月5日(星期二) 07:30:00"},
        {At(2026, 12, 12, 7, 30, 0), "12月12日(星期六) 07:30:00", "12月12日(星期六) 07:30:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RelativeRingText(c.ring, today), QString::fromUtf8(c.relative));
        EXPECT_EQ(RingDateTimeText(c.ring, today), QString::fromUtf8(c.dated));
    }
}
