/*
 * Works out a task's next ring for display: a kind (never, disabled, no day chosen, rings) and,
 * when it rings, the instant from NextRing, then one line of text for it. The checks run in order:
 * B too short, unknown type, disabled, weekly or monthly with no day flagged, then the next ring.
 */
#include "core/RingOutlook.h"

#include "core/NextRing.h"
#include "core/TaskStore.h"

namespace tolvane {

RingOutlook TaskRingOutlook(const QByteArray& b, const QByteArray& c, const platform::ClockReading& now,
                            const WorkdayCalendar* calendar) {
    RingOutlook outlook;
    if (b.size() < 2) {
        outlook.kind = RingOutlook::Kind::Never;
        return outlook;
    }
    const int type = static_cast<unsigned char>(b.at(1));
    const bool countdown = type == kCountdown || type == kDelayed;
    if (type != kOnce && type != kDaily && type != kWeekly && type != kMonthly && type != kWorkday && !countdown)
        return outlook;
    if (b.at(0) == 0) {
        outlook.kind = RingOutlook::Kind::Disabled;
        return outlook;
    }
    if (type == kWeekly || type == kMonthly) {
        const int days = type == kWeekly ? 7 : 31;
        bool any = false;
        // Flags missing from a short B count as unset; any nonzero flag among the first 7 or 31 is
        // enough.
        for (int i = 0; i < days && 2 + i < b.size(); ++i) any = any || b.at(2 + i) != 0;
        if (!any) {
            outlook.kind = RingOutlook::Kind::NoDay;
            return outlook;
        }
    }
    // A countdown's time is a time of day like a once task's.
    const QByteArray asDaily("\x01\x01", 2);
    // A countdown is looked up as an enabled daily task, so its time of day gives its next
    // instant.
    outlook.at = NextRing(countdown ? asDaily : b, c, now, calendar);
    outlook.kind = outlook.at ? RingOutlook::Kind::Rings : RingOutlook::Kind::Never;
    return outlook;
}

QString RingOutlookLine(const RingOutlook& outlook, const QDate& today) {
    switch (outlook.kind) {
        case RingOutlook::Kind::Rings:
            return QStringLiteral("下次响铃：") + RelativeRingText(*outlook.at, today);
        case RingOutlook::Kind::Disabled: return QStringLiteral("已禁用，不会响铃");
        case RingOutlook::Kind::NoDay: return QStringLiteral("周期中没有选定任何一天，不会响铃");
        case RingOutlook::Kind::Never: return QStringLiteral("不会响铃");
        case RingOutlook::Kind::Unknown: break;
    }
    return QString();
}

}  // namespace tolvane
