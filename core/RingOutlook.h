#pragma once
// What a user is told about a task just saved: when it rings next, or why it will not.
//
// One small answer for every "saved, and it rings …" message (the editor's save box, the
// quick-add status line), so that all of them say the same and follow one source of truth.
//
// Pure functions; any thread.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

#include "core/Recurrence.h"
#include "platform/Clock.h"

namespace tolvane {

struct RingOutlook {
    enum class Kind {
        Rings,            // `at` holds the next ring
        Disabled,         // the task is switched off
        NoDay,            // a weekly or monthly code with no day ticked
        Never,            // no ring can be worked out (a time that is no time of day)
        Unknown,          // a recurrence this answer does not reckon: say nothing
    };
    Kind kind = Kind::Unknown;
    std::optional<platform::LocalTime> at;
};

// The outlook of a task with fields B and C that has just been written (so it is watched
// from `now` and has not rung), as the planner answers it: its first occurrence at or after
// now's second, read in now's zone. A countdown or delayed ring is reckoned as its time of
// day, today when it has not passed, else tomorrow. 法定工作日 tasks follow `calendar`
// (Monday to Friday without one).
RingOutlook TaskRingOutlook(const QByteArray& b, const QByteArray& c, const platform::ClockReading& now,
                            const WorkdayCalendar* calendar);

// The outlook in one line, relative to `today`: "下次响铃：今天 07:30:00", "已禁用，不会响铃",
// "周期中没有选定任何一天，不会响铃", "不会响铃"; empty for Unknown.
QString RingOutlookLine(const RingOutlook& outlook, const QDate& today);

}  // namespace tolvane
