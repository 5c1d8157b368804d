#pragma once
// When a task rings next, from its B and C bytes, and how that moment is put into words.
//
// Pure functions; any thread.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

#include "core/Recurrence.h"
#include "platform/Clock.h"

namespace tolvane {

// When a task with fields B and C that has just been written (added, edited, enabled: so it
// has not rung and is watched from `now`) rings next, as the planner answers it
// (Planner::NextOccurrenceMs), as a local reading in now's zone: the first occurrence at or
// after now's second, by instant. A time in the repeated autumn hour that has passed on its
// first pass belongs to the next day; one in the skipped spring hour reads 03:00 (the end of
// the gap); a date the zone skips has none. Statutory working days follow `calendar` (Monday
// to Friday when null). None when the task is disabled, is a countdown or delayed ring (its
// moment is kept by the scheduler), has another or no type, no day set, or C is not a time
// of day.
// A process that runs a Scheduler asks it instead (Scheduler::NextRingsMs): it also knows
// late alarms and what has rung.
std::optional<platform::LocalTime> NextRing(const QByteArray& b, const QByteArray& c, const platform::ClockReading& now,
                                            const WorkdayCalendar* calendar);

// The local reading of the ring instant `ms` in `zone`, for the texts below.
platform::LocalTime RingReading(qint64 ms, const QTimeZone& zone);

// A ring moment relative to `today`, for a message: "今天 07:30:00", "明天 07:30:00",
// "后天 07:30:00"; a later day of the same year "12月25日(星期五) 07:30:00", of another year
// "2027年1月5日(星期二) 07:30:00"; an earlier day (a late ring) is written as a later one is.
QString RelativeRingText(const platform::LocalTime& ring, const QDate& today);

// A ring moment with its date always written, for text that stays up while days pass
// (a tooltip): "12月14日(星期一) 07:30:00", another year "2027年1月5日(星期二) 07:30:00".
QString RingDateTimeText(const platform::LocalTime& ring, const QDate& today);

}  // namespace tolvane
