#include "core/NextRing.h"

#include "core/TaskStore.h"

namespace tolvane {
namespace {

unsigned char ByteAt(const QByteArray& bytes, int index) {
    return index >= 0 && index < bytes.size() ? static_cast<unsigned char>(bytes.at(index)) : 0;
}

// Far enough for every day code: the 31st comes back within 62 days, a weekday within 7.
constexpr int kSearchDays = 62;

const char* const kWeekdays[] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};

QString DateText(const QDate& day, const QDate& today) {
    QString text;
    if (day.year() != today.year()) text = QString::number(day.year()) + QStringLiteral("年");
    return text + QString::number(day.month()) + QStringLiteral("月") + QString::number(day.day()) +
           QStringLiteral("日(") + QString::fromUtf8(kWeekdays[day.dayOfWeek() - 1]) + QStringLiteral(")");
}

QString TimeText(const QTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }

}  // namespace

std::optional<platform::LocalTime> NextRing(const QByteArray& b, const QByteArray& c,
                                            const platform::LocalTime& from, const WorkdayCalendar* calendar) {
    if (b.size() < 2 || ByteAt(b, 0) == 0) return std::nullopt;
    const int hour = ByteAt(c, 0), minute = ByteAt(c, 1), second = ByteAt(c, 2);
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const QTime at(hour, minute, second);
    const QTime fromSecond(from.time.hour(), from.time.minute(), from.time.second());
    // Today only when the time has not passed; the loop then looks from tomorrow on.
    for (int offset = at < fromSecond ? 1 : 0; offset <= kSearchDays; ++offset) {
        const QDate day = from.date.addDays(offset);
        if (DueOn(b, day, calendar)) return platform::LocalTime{day, at};
    }
    return std::nullopt;
}

QString RelativeRingText(const platform::LocalTime& ring, const QDate& today) {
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
