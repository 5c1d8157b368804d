#pragma once
// The record of a new task, as the task editor writes it, and when a task rings next.
//
// Pure functions; any thread.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

#include "core/ClockHelper.h"
#include "core/TaskStore.h"

namespace tolvane {

// The four fields of a new task without a sound of its own, byte for byte what the task
// editor saves: B is `schedule` (enabled flag, type, day flags), C the time, D "1" and the
// prompt when there is one, else "0", E "0|1|" (global sounds, played once).
TaskFields NewTaskFields(const QByteArray& schedule, const TimeTriple& time, const std::optional<QString>& prompt);

// A plain local date and time, for display.
struct LocalReading {
    QDate date;
    QTime time;
};

// The next local date and time, at or after `now` (to the second), at which the task with
// fields B and C rings: once and daily tasks at the next reading of their time (today when
// it is still ahead, else tomorrow), weekly and monthly ones on the next day they name.
// None when the task is disabled, a countdown or a delay (they run from when they were
// set), names no day, or C is not a time of day.
std::optional<LocalReading> NextRing(const QByteArray& b, const QByteArray& c, const QDate& today, const QTime& now);

}  // namespace tolvane
