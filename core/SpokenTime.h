#pragma once
// Times of day as they are said in Mandarin, for speech: "七点三十分", "十点整", "两点零五分".
//
// Pure functions; any thread.
#include <QString>

#include "core/ClockHelper.h"

namespace tolvane {

// A number from 0 to 99 in Chinese numerals ("零", "十", "二十一").
QString ChineseNumber(int n);
// A time of day: the hour (两 for 2) and "点", then "整" on the whole hour, else the minutes
// ("零五分" below ten) and the seconds when there are any ("七点三十分十五秒").
QString SpokenClock(const TimeTriple& time);
// What the hourly chime says: "现在时刻，十点整".
QString ChimeSentence(int hour);
// What a ring says of its time: "响铃时间，七点三十分".
QString RingTimeSentence(const TimeTriple& time);

}  // namespace tolvane
