#include "core/TaskRecord.h"

namespace tolvane {

TaskFields NewTaskFields(const QByteArray& schedule, const TimeTriple& time, const std::optional<QString>& prompt) {
    // The editor's "提示语" box unchecked saves "0" and the (empty) box; its play count box
    // starts at "1" and is saved even while the own-sound box is off.
    const QString d = prompt ? QStringLiteral("1") + *prompt : QStringLiteral("0");
    return TaskFields{schedule, ClockHelper::ToBytes(time), d, QStringLiteral("0|1|")};
}

}  // namespace tolvane
