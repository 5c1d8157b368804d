/*
 * Turns a task's field B into words and day codes, and checks day codes typed by the user. In B,
 * byte 0 is the enabled flag and byte 1 the recurrence type. A weekly B keeps Sunday in byte 2 and
 * Monday to Saturday in bytes 3 to 8; a monthly B keeps day d in byte d+1. CheckDayCode is the one
 * parser: ParseDayCode and InvalidDayPartsText read its result, and ScheduleBytes writes its days
 * back in the layout that DescribeSchedule and BuildDayCode read.
 */
#include "ui/TaskText.h"

#include <QStringList>


namespace tolvane::ui {
namespace {

// Values of B's type byte, shared by the readers and by ScheduleBytes.
constexpr int kWeekly = 2, kMonthly = 3;
// Monday to Saturday only; Sunday comes from byte 2 and is written as "日" first.
const char16_t* const kWeekdayNumerals[] = {u"一", u"二", u"三", u"四", u"五", u"六"};

// A byte past the end of B counts as unset, so a short B reads as having no days.
bool Set(const QByteArray& b, int index) { return index < b.size() && b.at(index) != 0; }

// Each day is appended with a trailing comma, so only the last one is dropped here.
QString TrimComma(QString text) {
    if (text.endsWith(QLatin1Char(','))) text.chop(1);
    return text;
}

// Full-width digits, signs and blanks as their ASCII forms (a code typed with a Chinese input
// method on).
QString ToAscii(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // Full-width U+FF01 to U+FF5E map to ASCII 0x21 to 0x7E by subtracting 0xFEE0; for
        // example, "３" (U+FF13) becomes "3".
        if (u >= 0xFF01 && u <= 0xFF5E) c = QChar(u - 0xFEE0);
        else if (u == 0x3000) c = QLatin1Char(' ');
    }
    return out;
}

}  // namespace

QString DescribeSchedule(const QByteArray& b) {
    if (b.size() < 2) return {};
    switch (static_cast<unsigned char>(b.at(1))) {
        case 0: return QStringLiteral("一次性");
        case 1: return QStringLiteral("每天");
        case kWeekly: {
            QString text = QStringLiteral("每星期");
            if (Set(b, 2)) text += QStringLiteral("日,");
            for (int i = 0; i < 6; ++i)
                if (Set(b, 3 + i)) text += QString::fromUtf16(kWeekdayNumerals[i]) + QLatin1Char(',');
            return TrimComma(text);
        }
        case kMonthly: {
            QString text = QStringLiteral("每月");
            for (int day = 1; day <= 31; ++day)
                if (Set(b, day + 1)) text += QString::number(day) + QLatin1Char(',');
            return TrimComma(text) + QStringLiteral("号");
        }
        case 4: return QStringLiteral("法定工作日");
        case 5: return QStringLiteral("倒计时");
        case 6: return QStringLiteral("延时");
        default: return {};
    }
}

namespace {

// A day number of a part: ASCII digits only (after ToAscii), at most 3 of them so no text
// overflows; -1 when it is not one.
int DayNumber(const QString& text) {
    const QString t = text.trimmed();
    // Three digits at most keep the value under 1000, so it cannot overflow; longer parts come
    // back as -1 and are reported invalid.
    if (t.isEmpty() || t.size() > 3) return -1;
    int value = 0;
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

}  // namespace

DayCodeCheck CheckDayCode(const QString& code, int recurrence) {
    DayCodeCheck check;
    if (recurrence != kWeekly && recurrence != kMonthly) return check;
    // Weekly allows 7 because Sunday is typed as 7.
    const int largest = recurrence == kMonthly ? 31 : 7;
    QString separated = code;
    separated.replace(QChar(0xFF0C), QLatin1Char(',')).replace(QChar(0x3001), QLatin1Char(','));
    // Indexed by day 1 to 31; the range check below keeps every index inside the array.
    bool seen[32] = {};
    for (const QString& typed : separated.split(QLatin1Char(','))) {
        const QString part = typed.trimmed();
        if (part.isEmpty()) continue;
        const QString ascii = ToAscii(part);
        const int dash = ascii.indexOf(QLatin1Char('-'));
        int first = -1, last = -1;
        if (dash < 0) {
            first = last = DayNumber(ascii);
        } else if (dash > 0) {  // a leading "-" is a sign, not a range
            first = DayNumber(ascii.left(dash));
            last = DayNumber(ascii.mid(dash + 1));
        }
        // For example, weekly "8" fails on last > 7, "5-3" fails on first > last, "1-" fails
        // because last is -1, and "-3" fails because first stays -1.
        if (first < 1 || last > largest || first > last) {
            check.invalid.append(part);
            continue;
        }
        for (int day = first; day <= last; ++day) {
            // Days already listed are skipped, so "1,1-3" gives 1, 2, 3.
            if (seen[day]) continue;
            seen[day] = true;
            check.days.push_back(day);
        }
    }
    return check;
}

QString InvalidDayPartsText(const DayCodeCheck& check, int recurrence) {
    if (check.invalid.isEmpty()) return {};
    return QStringLiteral("“") + (recurrence == kMonthly ? QStringLiteral("月份") : QStringLiteral("星期")) +
           QStringLiteral("”周期中有无效的部分：") + check.invalid.join(QStringLiteral("、"));
}

std::vector<int> ParseDayCode(const QString& code, int recurrence) {
    return CheckDayCode(code, recurrence).days;
}

QString BuildDayCode(const QByteArray& b) {
    if (b.size() < 2) return {};
    QString code;
    if (b.at(1) == kWeekly) {
        // Sunday is written as 7, first, in the same order DescribeSchedule names the days.
        if (Set(b, 2)) code += QStringLiteral("7,");
        for (int i = 1; i <= 6; ++i)
            if (Set(b, i + 2)) code += QString::number(i) + QLatin1Char(',');
    } else if (b.at(1) == kMonthly) {
        for (int day = 1; day <= 31; ++day)
            if (Set(b, day + 1)) code += QString::number(day) + QLatin1Char(',');
    }
    return TrimComma(code);
}

QByteArray ScheduleBytes(int recurrence, const std::vector<int>& days) {
    // 9 bytes hold the flag, the type and 7 weekday bytes; 33 hold the flag, the type and 31 day
    // bytes. The days are expected in range, as CheckDayCode gives them.
    QByteArray b(recurrence == kWeekly ? 9 : recurrence == kMonthly ? 33 : 2, '\0');
    for (int day : days) {
        if (recurrence == kWeekly) b[day == 7 ? 2 : day + 2] = 1;
        else if (recurrence == kMonthly) b[day + 1] = 1;
    }
    b[0] = 1;
    b[1] = static_cast<char>(recurrence);
    return b;
}

}  // namespace tolvane::ui
