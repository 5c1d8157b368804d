#pragma once
// The task record quick add writes, shared by everything that adds a task the same way (the
// main window's quick add, the ring window's snooze).
//
// Fields: B = enabled (1) and the type; C = hour, minute, second, one byte each; D = "1" or
// "0" (whether the prompt is shown) followed by the prompt text, which is kept even when not
// shown; E = "1" or "0" (own sound) "|" play count text "|" sound file (empty when none).
// Pure; any thread.
#include <QString>

#include "core/ClockHelper.h"
#include "core/TaskStore.h"

namespace tolvane {

struct QuickTask {
    TaskType type = kOnce;  // kOnce, or kCountdown for the countdown slot
    TimeTriple time;
    bool showPrompt = false;
    QString prompt;
    bool ownSound = false;
    QString playCount = QStringLiteral("1");
    QString soundFile;
};

TaskFields QuickTaskFields(const QuickTask& task);

}  // namespace tolvane
