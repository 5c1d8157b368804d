#pragma once
// The countdown's arithmetic and words: when a countdown set now rings, and how much of it
// is left, for the status bar, the tray tooltip, the task list and the close question.
//
// A countdown is a duration counted from the moment it is set; it rings at that instant
// (UTC ms), whatever the clock's time of day or zone does meanwhile. Pure; any thread.
#include <QString>

#include "core/ClockHelper.h"

namespace tolvane {

// The instant a countdown of `duration` (hours, minutes, seconds; negative parts count 0)
// set at `nowMs` rings at.
qint64 CountdownDueMs(qint64 nowMs, const TimeTriple& duration);

// What is left until `dueMs` at `nowMs`, rounded up to the second so that it reads 00:00:01
// in the last second and 00:00:00 only when due: "01:04:59". Nothing left reads "00:00:00".
QString CountdownLeftText(qint64 nowMs, qint64 dueMs);

// The same in whole minutes, rounded up, for text that is not refreshed every second:
// "5 分钟", "1 小时 5 分钟", and "不到 1 分钟" in the last minute.
QString CountdownLeftMinutesText(qint64 nowMs, qint64 dueMs);

// When the minute count of CountdownLeftMinutesText changes next after `nowMs` (the instant
// to refresh such text at); `dueMs` when that is sooner.
qint64 CountdownNextMinuteChangeMs(qint64 nowMs, qint64 dueMs);

}  // namespace tolvane
