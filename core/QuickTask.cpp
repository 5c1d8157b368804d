/*
 * Builds the four stored fields of a quick-added task: B enabled with the task's type, C from its
 * time, and D and E each led by a "1" or "0" flag.
 */
#include "core/QuickTask.h"

namespace tolvane {

TaskFields QuickTaskFields(const QuickTask& task) {
    QByteArray b(2, '\0');
    b[0] = 1;
    b[1] = static_cast<char>(task.type);
    const QString d = (task.showPrompt ? QStringLiteral("1") : QStringLiteral("0")) + task.prompt;
    const QString e = (task.ownSound ? QStringLiteral("1") : QStringLiteral("0")) + QLatin1Char('|') + task.playCount +
                      QLatin1Char('|') + task.soundFile;
    return TaskFields{b, ClockHelper::ToBytes(task.time), d, e};
}

}  // namespace tolvane
