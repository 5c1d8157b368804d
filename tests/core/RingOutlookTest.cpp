// What the save messages say about a task: when it rings, or why it will not.
#include <gtest/gtest.h>

#include "core/RingOutlook.h"
#include "core/TaskStore.h"

namespace tolvane {
namespace {

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(static_cast<char>(v));
    return b;
}

// Builds B as on/off, type, then `dayCount` zeroed flags, setting index i at byte 2 + i; for a
// weekly task, index 0 is Sunday.
QByteArray WithDays(int enabled, int type, int dayCount, std::initializer_list<int> setIndices) {
    QByteArray b = Bytes({enabled, type});
    b.append(QByteArray(dayCount, '\0'));
    for (int i : setIndices) b[2 + i] = 1;
    return b;
}

TEST(RingOutlook, SaysWhenATaskRingsOrWhyItWillNot) {
    // Wednesday 2026-12-09 09:00:00.
    const QTimeZone zone("Asia/Shanghai");
    // Wednesday 09:00 in Shanghai, so the 07:30 tasks have already passed for today.
    const platform::ClockReading now{QDateTime(QDate(2026, 12, 9), QTime(9, 0, 0), zone).toMSecsSinceEpoch(), zone, 0};
    const QByteArray at0730 = Bytes({7, 30, 0});
    // Marking Thursday the 10th as no working day moves the workday task to Friday, which reads as
    // the day after tomorrow.
    WorkdayCalendar thursdayOff;
    thursdayOff.Set(QDate(2026, 12, 10), false);
    struct Case {
        const char* what;
        QByteArray b;
        QByteArray c;
        const WorkdayCalendar* calendar;
        const char* line;
    };
    // Unlike NextRing, a countdown here rings at its time of day, and an unknown type yields an
    // empty line rather than 不会响铃.
    const Case cases[] = {
        {"once, passed today", Bytes({1, kOnce}), at0730, nullptr, "下次响铃：明天 07:30:00"},
        {"daily, later today", Bytes({1, kDaily}), Bytes({9, 0, 1}), nullptr, "下次响铃：今天 09:00:01"},
        {"countdown as a time of day", Bytes({1, kCountdown}), Bytes({9, 5, 0}), nullptr, "下次响铃：今天 09:05:00"},
        {"weekly, Sunday", WithDays(1, kWeekly, 7, {0}), at0730, nullptr, "下次响铃：12月13日(星期日) 07:30:00"},
        {"disabled", Bytes({0, kDaily}), at0730, nullptr, "已禁用，不会响铃"},
        {"weekly with no day", WithDays(1, kWeekly, 7, {}), at0730, nullptr, "周期中没有选定任何一天，不会响铃"},
        {"monthly with no day", WithDays(1, kMonthly, 31, {}), at0730, nullptr, "周期中没有选定任何一天，不会响铃"},
        {"no time of day", Bytes({1, kDaily}), Bytes({24, 0, 0}), nullptr, "不会响铃"},
        {"no type byte", Bytes({1}), at0730, nullptr, "不会响铃"},
        {"workday without data: Monday to Friday", Bytes({1, kWorkday}), at0730, nullptr, "下次响铃：明天 07:30:00"},
        {"workday, Thursday a holiday", Bytes({1, kWorkday}), at0730, &thursdayOff, "下次响铃：后天 07:30:00"},
        {"a recurrence this answer does not know", Bytes({1, 9}), at0730, nullptr, ""},
    };
    for (const Case& c : cases) {
        const RingOutlook outlook = TaskRingOutlook(c.b, c.c, now, c.calendar);
        // The line is worded against the local date of the reading, which decides today, tomorrow
        // and the day after.
        EXPECT_EQ(RingOutlookLine(outlook, now.local().date), QString::fromUtf8(c.line)) << c.what;
        // The outlook carries an instant exactly when its kind is Rings.
        EXPECT_EQ(outlook.at.has_value(), outlook.kind == RingOutlook::Kind::Rings) << c.what;
    }
}

}  // namespace
}  // namespace tolvane
