/*
 * Answers a task's next ring by asking the planner for the instant and reading it in the clock's
 * zone. It then writes such readings as Chinese date-and-time text, naming the near days relative
 * to today.
 */
#include "core/NextRing.h"

#include "core/Planner.h"

namespace tolvane {
namespace {

// Indexed by dayOfWeek() - 1, since QDate numbers Monday 1 through Sunday 7.
const char* const kWeekdays[] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};

QString DateText(const QDate& day, const QDate& today) {
    QString text;
    // The year is written only when it differs from today's year.
    if (day.year() != today.year()) text = QString::number(day.year()) + QStringLiteral("年");
    return text + QString::number(day.month()) + QStringLiteral("月") + QString::number(day.day()) +
           QStringLiteral("日(") + QString::fromUtf8(kWeekdays[day.dayOfWeek() - 1]) + QStringLiteral(")");
}

QString TimeText(const QTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }

}  // namespace

std::optional<platform::LocalTime> NextRing(const QByteArray& b, const QByteArray& c, const platform::ClockReading& now,
                                            const WorkdayCalendar* calendar) {
    const std::optional<qint64> ms = Planner::NextOccurrenceMs(b, c, now.ms, now.zone, calendar);
    if (!ms) return std::nullopt;
    return RingReading(*ms, now.zone);
}

platform::LocalTime RingReading(qint64 ms, const QTimeZone& zone) {
    platform::LocalTime t = platform::InstantToLocal(zone, ms);
    // The time is rebuilt from hour, minute and second, which drops any milliseconds from the
    // reading.
    t.time = QTime(t.time.hour(), t.time.minute(), t.time.second());
    return t;
}

QString RelativeRingText(const platform::LocalTime& ring, const QDate& today) {
    // A negative count (a late ring) and anything beyond two days fall through to the full date.
    const qint64 days = today.daysTo(ring.date);
    const QString time = TimeText(ring.time);
    if (days == 0) return QStringLiteral("今天 ") + time;
    if (days == 1) return QStringLiteral("明天 ") + time;
    if (days == 2) return QStringLiteral("后天 ") + time;
    return DateText(ring.date, today) + QLatin1Char(' ') + time;
}

QString RingDateTimeText(const platform::LocalTime& ring, const QDate& today) {
    return DateText(ring.date, today) + QLatin1Char(' ') + TimeText(ring.time);
}

}  // namespace tolvane
