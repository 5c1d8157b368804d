#include "ui/TaskText.h"

#include <QStringList>

#include "platform/GbkText.h"
#include "platform/LeadingInt.h"

namespace tolvane::ui {
namespace {

constexpr int kWeekly = 2, kMonthly = 3;
const char16_t* const kWeekdayNumerals[] = {u"一", u"二", u"三", u"四", u"五", u"六"};

bool Set(const QByteArray& b, int index) { return index < b.size() && b.at(index) != 0; }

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
        case 5: return QStringLiteral("倒计时");
        case 6: return QStringLiteral("延时");
        default: return {};
    }
}

std::vector<int> ParseDayCode(const QString& code, int recurrence) {
    std::vector<int> days;
    if (code.isEmpty()) return days;
    const int largest = recurrence == kMonthly ? 31 : 7;
    for (const QString& part : code.split(QLatin1Char(','))) {
        const int length = platform::GbkLength(part);
        if (length < 1 || length > 3) continue;
        const int value = platform::ParseLeadingInt(ToAscii(part));
        if (value >= 1 && value <= largest) days.push_back(value);
    }
    return days;
}

QString BuildDayCode(const QByteArray& b) {
    if (b.size() < 2) return {};
    QString code;
    if (b.at(1) == kWeekly) {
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
