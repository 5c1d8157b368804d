#pragma once
// The record of a new task, as the task editor writes it.
//
// Pure functions; any thread.
#include <QByteArray>
#include <QString>
#include <optional>

#include "core/ClockHelper.h"
#include "core/TaskStore.h"

namespace tolvane {

// The four fields of a new task without a sound of its own, byte for byte what the task
// editor saves: B is `schedule` (enabled flag, type, day flags), C the time, D "1" and the
// prompt when there is one, else "0", E "0|1|" (global sounds, played once).
TaskFields NewTaskFields(const QByteArray& schedule, const TimeTriple& time, const std::optional<QString>& prompt);

}  // namespace tolvane
