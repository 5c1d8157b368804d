#include "core/TaskRecord.h"

namespace tolvane {

TaskFields NewTaskFields(const QByteArray& schedule, const TimeTriple& time, const std::optional<QString>& prompt) {
    // The editor's "提示语" box unchecked saves "0" and the (empty) box; its play count box
    // starts at "1" and is saved even while the own-sound box is off.
    const QString d = prompt ? QStringLiteral("1") + *prompt : QStringLiteral("0");
    return TaskFields{schedule, ClockHelper::ToBytes(time), d, QStringLiteral("0|1|")};
}

namespace {

bool Flag(const QByteArray& b, int index) { return index < b.size() && b.at(index) != 0; }

bool RingsOn(const QByteArray& b, const QDate& day) {
    switch (static_cast<unsigned char>(b.at(1))) {
        case kOnce:
        case kDaily: return true;
        case kWeekly: return Flag(b, day.dayOfWeek() == 7 ? 2 : day.dayOfWeek() + 2);  // B[2] Sunday
        case kMonthly: return Flag(b, day.day() + 1);
        default: return false;
    }
}

}  // namespace

std::optional<LocalReading> NextRing(const QByteArray& b, const QByteArray& c, const QDate& today, const QTime& now) {
    if (b.size() < 2 || b.at(0) == 0 || c.size() < 3) return std::nullopt;
    const TimeTriple t = ClockHelper::FromBytes(c);
    const QTime at(t.hour, t.minute, t.second);
    if (!at.isValid()) return std::nullopt;
    const QTime second(now.hour(), now.minute(), now.second());
    // Any day a weekly or monthly code can name comes back within 13 months.
    for (int i = 0; i <= 400; ++i) {
        const QDate day = today.addDays(i);
        if ((i > 0 || at >= second) && RingsOn(b, day)) return LocalReading{day, at};
    }
    return std::nullopt;
}

}  // namespace tolvane
