/*
 * Checks how an OwnSound field of the form enabled|count|path is read back and written. It also
 * checks how times, the chime sentence and the ring sentence are said in Mandarin.
 */
#include <gtest/gtest.h>

#include "core/OwnSound.h"
#include "core/SpokenTime.h"

using namespace tolvane;

TEST(OwnSound, ReadsTheStoredField) {
    const struct {
        const char* field;
        bool enabled;
        int count;
        const char* path;
        const char* fileName;
    } cases[] = {
        {"0|1|", false, 1, "", ""},
        {"", false, 1, "", ""},
        {"1|3|/home/u/起床.mp3", true, 3, "/home/u/起床.mp3", "起床.mp3"},
        {"1|-1|/s/a.ogg", true, -1, "/s/a.ogg", "a.ogg"},
        {"1|1|/s/a|b.wav", true, 1, "/s/a|b.wav", "a|b.wav"},  // the path is the rest
        {"1|2|", false, 2, "", ""},                              // no path: the list
        {"0|5|/s/a.wav", false, 5, "/s/a.wav", ""},             // switched off, path kept
        {"1|0|/s/a.wav", true, 1, "/s/a.wav", "a.wav"},          // a count of no play plays once
        {"1|-7|/s/a.wav", true, 1, "/s/a.wav", "a.wav"},
        {"1|5000|/s/a.wav", true, 999, "/s/a.wav", "a.wav"},
        {"1|x|/s/a.wav", true, 1, "/s/a.wav", "a.wav"},
    };
    // An empty path turns the sound off whatever the first flag says. A count of -1 is kept, other
    // counts below 1 or not numbers become 1, and counts above 999 become 999.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const OwnSound s = OwnSound::Parse(QString::fromUtf8(c.field));
        EXPECT_EQ(s.enabled, c.enabled);
        EXPECT_EQ(s.count, c.count);
        EXPECT_EQ(s.path, QString::fromUtf8(c.path));
        // FileName is the part after the last slash, and it is empty while the sound is off even
        // when a path is kept.
        EXPECT_EQ(s.FileName(), QString::fromUtf8(c.fileName));
    }
    EXPECT_EQ(OwnSound::Parse(QStringLiteral("1|-1|/s/a.ogg")).Field(), QStringLiteral("1|-1|/s/a.ogg"));
    // Writing a switched-off sound drops its path.
    EXPECT_EQ(OwnSound::Parse(QStringLiteral("0|4|/s/a.ogg")).Field(), QStringLiteral("0|4|"));
}

TEST(SpokenTime, TimesAreSaidAsInMandarin) {
    const struct {
        TimeTriple time;
        const char* said;
    } cases[] = {
        {{10, 0, 0}, "十点整"},        {{0, 0, 0}, "零点整"},          {{2, 0, 0}, "两点整"},
        {{7, 30, 0}, "七点三十分"},    {{12, 5, 0}, "十二点零五分"},   {{23, 59, 0}, "二十三点五十九分"},
        {{7, 30, 15}, "七点三十分十五秒"}, {{6, 0, 9}, "六点零分九秒"}, {{21, 10, 0}, "二十一点十分"},
    };
    // Two o'clock is 两点, single-digit minutes get a leading 零, and a whole hour ends in 整. Seconds
    // are said only when they are not zero.
    for (const auto& c : cases) EXPECT_EQ(SpokenClock(c.time), QString::fromUtf8(c.said)) << c.said;
    EXPECT_EQ(ChimeSentence(10), QStringLiteral("现在时刻，十点整"));
    EXPECT_EQ(RingTimeSentence({7, 30, 0}), QStringLiteral("响铃时间，七点三十分"));
}
