/*
 * Renders a time of day as spoken Mandarin: one numeral helper feeds the clock phrase, and the
 * sentence helpers only prefix it.
 */
#include "core/SpokenTime.h"

namespace tolvane {

QString ChineseNumber(int n) {
    static const char16_t kDigits[] = u"零一二三四五六七八九";
    // Values outside 0–99 fall back to Arabic digits.
    if (n < 0 || n > 99) return QString::number(n);
    const int tens = n / 10;
    const int ones = n % 10;
    QString text;
    if (tens == 0) return QString(QChar(kDigits[ones]));
    // A tens digit of one is dropped, so 15 gives "十五" while 21 gives "二十一".
    if (tens > 1) text += QChar(kDigits[tens]);
    text += QChar(u'十');
    if (ones != 0) text += QChar(kDigits[ones]);
    return text;
}

QString SpokenClock(const TimeTriple& time) {
    QString text = (time.hour == 2 ? QStringLiteral("两") : ChineseNumber(time.hour)) + QStringLiteral("点");
    if (time.minute == 0 && time.second == 0) return text + QStringLiteral("整");
    // Minutes 1–9 get a leading "零", so 5 gives "零五分"; minute 0 with seconds gives "零分".
    text += (time.minute > 0 && time.minute < 10 ? QStringLiteral("零") : QString()) + ChineseNumber(time.minute) +
            QStringLiteral("分");
    if (time.second != 0) text += ChineseNumber(time.second) + QStringLiteral("秒");
    return text;
}

QString ChimeSentence(int hour) { return QStringLiteral("现在时刻，") + SpokenClock({hour, 0, 0}); }

QString RingTimeSentence(const TimeTriple& time) { return QStringLiteral("响铃时间，") + SpokenClock(time); }

}  // namespace tolvane
