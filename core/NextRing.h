#pragma once
// When a task rings next, from its B and C bytes, and how that moment is put into words.
//
// Pure functions on local wall-clock readings (what the user sees and types); any thread.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

#include "core/Recurrence.h"
#include "platform/Clock.h"

namespace tolvane {

// The first second at or after `from` (its milliseconds ignored: an occurrence at from's own
// second counts) at which a task with fields B and C rings:
//  - once and every day: the time of day of C today when it has not passed, else tomorrow
//    (a once time that has passed today rings tomorrow);
//  - days of the week: the next day whose flag is set (B[2] Sunday, B[3..8] Monday..Saturday);
//  - days of the month: the next day whose flag is set (B[d + 1] for day d); a month without
//    that day (the 29th to 31st in a short month) is skipped, never moved to another day;
//  - statutory working days: the next working day by `calendar` (Monday to Friday without one).
// None (nullopt) when the task is disabled (B[0] is 0), is a countdown or delayed ring (its
// moment is kept by the scheduler, not by its fields), has another or no type, has no day set,
// or C is not a time of day (hour 0..23, minute and second 0..59; missing bytes count 0).
std::optional<platform::LocalTime> NextRing(const QByteArray& b, const QByteArray& c,
                                            const platform::LocalTime& from,
                                            const WorkdayCalendar* calendar = nullptr);

// A ring moment relative to `today`, for a message: "今天 07:30:00", "明天 07:30:00",
// "后天 07:30:00"; a later day of the same year "12月25日(星期五) 07:30:00", of another year
// "2027年1月5日(星期二) 07:30:00"; an earlier day (a late ring) is written as a later one is.
QString RelativeRingText(const platform::LocalTime& ring, const QDate& today);

// A ring moment with its date always written, for text that stays up while days pass
// (a tooltip): "12月14日(星期一) 07:30:00", another year "2027年1月5日(星期二) 07:30:00".
QString RingDateTimeText(const platform::LocalTime& ring, const QDate& today);

}  // namespace tolvane
