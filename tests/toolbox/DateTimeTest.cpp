// The toolbox's date-time value: parsing, text, shifting, differences, leading integers.
#include <gtest/gtest.h>

#include <array>

#include "toolbox/DateTime.h"

namespace tolvane::toolbox {

// Found by gtest through the value's namespace, so failures print the date as text.
std::ostream& operator<<(std::ostream& os, const DateTime& v) {
    // kInvalidDateTime prints as the text of its own date, so such failures read as a plain date.
    return os << DateTimeText(v).toStdString();
}

namespace {

// Pairs one input text with the value it must parse to.
struct ParseCase {
    const char* text;
    DateTime expected;
};

// Three accepted shapes: a dashed date, a dashed date with all three time parts, and the
// Chinese-unit form, whose time parts may stop early and whose final second mark may be left off.
// Zero padding is allowed, and leading zeros do not count toward a field's length.
TEST(ParseDateTime, AcceptsTheThreeShapes) {
    const ParseCase cases[] = {
        {"2010-8-9", {2010, 8, 9, 0, 0, 0}},
        {"2010-08-09", {2010, 8, 9, 0, 0, 0}},
        {"2010-8-9-13-5-0", {2010, 8, 9, 13, 5, 0}},
        {"2010年08月09日13时5分0秒", {2010, 8, 9, 13, 5, 0}},
        {"2010年08月09日", {2010, 8, 9, 0, 0, 0}},
        {"2010年8月09日", {2010, 8, 9, 0, 0, 0}},
        {"2010年8月9日23时59分59", {2010, 8, 9, 23, 59, 59}},
        {"2008年8月8日20时", {2008, 8, 8, 20, 0, 0}},  // its own text reads back
        {"100-1-1", {100, 1, 1, 0, 0, 0}},
        {"9999-12-31-23-59-59", {9999, 12, 31, 23, 59, 59}},
        {"2008-2-29", {2008, 2, 29, 0, 0, 0}},
        {"2000-2-29", {2000, 2, 29, 0, 0, 0}},
        {"2010-1-1-0000000012-0-0", {2010, 1, 1, 12, 0, 0}},  // leading zeros are no digits
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(ParseDateTime(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// Every failure returns kInvalidDateTime, not an empty result. That covers impossible days, years
// outside 100..9999, the Gregorian leap rule (1900 is divisible by 100 but not 400), any left-over
// character before or after, a partial time in the dashed form, and a field too long to read.
// Full-width digits are also refused.
TEST(ParseDateTime, RejectsInvalidDatesLeftoversAndOtherShapes) {
    const char* cases[] = {
        "",                     // empty
        "2010-2-30",            // no such day
        "2010年8月9日)",        // a left-over ")" behind the date
        "2010年8月9日13时5分0秒)",
        "2010-8-9)",
        "1900-2-29",            // divisible by 100, not by 400
        "2011-2-29",
        "99-12-31",             // below year 100
        "10000-1-1",            // above year 9999
        "2010-13-1", "2010-0-1", "2010-1-0", "2010-1-32",
        "2010-1-1-24-0-0", "2010-1-1-0-60-0", "2010-1-1-0-0-60",
        "2010-1-1--0-0",        // a lone "-" in a time box
        "2010-1-1---0-0",
        "2010-8",               // too few numbers
        "2010-8-9-13",          // a partial time in the dash form
        "2010-8-9-13-5-0-1",
        " 2010-8-9",            // blanks are left-overs too
        "-2010-8-9",
        "2010/8/9",
        "2010年8月9日13时5分0秒1",
        "2010-1-1-99999999999999-0-0",  // a number too long for any field
        "２０１０-8-9",          // full-width digits are not numbers here
        "2010年8月09日'",
    };
    for (const char* text : cases)
        EXPECT_EQ(ParseDateTime(QString::fromUtf8(text)), kInvalidDateTime) << text;
}

// Trailing zero time parts are dropped, but inner zeros stay. {2010,8,9,0,0,7} keeps "0时0分7秒", and
// a date with all-zero time is written as the date alone.
TEST(DateTimeText, DropsTrailingZeroParts) {
    const struct {
        DateTime value;
        const char* text;
    } cases[] = {
        {kInvalidDateTime, "100年1月1日"},
        {{2008, 8, 8, 20, 0, 0}, "2008年8月8日20时"},
        {{2010, 8, 9, 13, 5, 0}, "2010年8月9日13时5分"},
        {{2010, 8, 9, 13, 5, 2}, "2010年8月9日13时5分2秒"},
        {{2010, 8, 9, 0, 0, 7}, "2010年8月9日0时0分7秒"},
        {{2010, 8, 9, 0, 30, 0}, "2010年8月9日0时30分"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeText(c.value), QString::fromUtf8(c.text));
    // The named invalid text is the same as the text of the invalid value, which is 100-1-1 at
    // midnight.
    EXPECT_EQ(DateTimeText(kInvalidDateTime), kInvalidDateTimeText);
}

// Year and month shifts move calendar numbers and cap the day at the new month's length. 2008-2-29
// minus 108 years lands on 1900-2-28 because 1900 is not a leap year. These two units hold the
// year within 100..9999 even for huge counts; -2e9 months keeps month 5 and gives 100-5-5. Day
// through second shifts move along the time line, and a result outside the years becomes
// kInvalidDateTime, including for the smallest qint64.
TEST(AddToDateTime, ShiftsByEachUnit) {
    const struct {
        DateTime from;
        DateUnit unit;
        qint64 n;
        DateTime expected;
    } cases[] = {
        // Months cap the day at the length of the resulting month.
        {{2010, 1, 31, 0, 0, 0}, DateUnit::Month, 1, {2010, 2, 28, 0, 0, 0}},
        {{2008, 1, 31, 0, 0, 0}, DateUnit::Month, 1, {2008, 2, 29, 0, 0, 0}},
        {{2010, 3, 31, 5, 6, 7}, DateUnit::Month, -1, {2010, 2, 28, 5, 6, 7}},
        // Months carry whole years either way.
        {{2010, 11, 15, 0, 0, 0}, DateUnit::Month, 3, {2011, 2, 15, 0, 0, 0}},
        {{2010, 1, 15, 0, 0, 0}, DateUnit::Month, -1, {2009, 12, 15, 0, 0, 0}},
        {{2010, 1, 15, 0, 0, 0}, DateUnit::Month, -25, {2007, 12, 15, 0, 0, 0}},
        {{2010, 1, 15, 0, 0, 0}, DateUnit::Month, 24, {2012, 1, 15, 0, 0, 0}},
        // Years: leap day capping, and the year held within 100 to 9999.
        {{2008, 2, 29, 0, 0, 0}, DateUnit::Year, 1, {2009, 2, 28, 0, 0, 0}},
        {{2008, 2, 29, 0, 0, 0}, DateUnit::Year, 4, {2012, 2, 29, 0, 0, 0}},
        {{2008, 2, 29, 0, 0, 0}, DateUnit::Year, -108, {1900, 2, 28, 0, 0, 0}},
        {{2010, 5, 5, 0, 0, 0}, DateUnit::Year, 9000, {9999, 5, 5, 0, 0, 0}},
        {{2010, 5, 5, 0, 0, 0}, DateUnit::Year, -5000, {100, 5, 5, 0, 0, 0}},
        {{2010, 5, 5, 0, 0, 0}, DateUnit::Year, 2'000'000'000, {9999, 5, 5, 0, 0, 0}},
        {{2010, 5, 5, 0, 0, 0}, DateUnit::Month, -2'000'000'000, {100, 5, 5, 0, 0, 0}},
        // The time line.
        {{2010, 1, 31, 0, 0, 0}, DateUnit::Day, 1, {2010, 2, 1, 0, 0, 0}},
        {{2008, 2, 28, 12, 0, 0}, DateUnit::Day, 1, {2008, 2, 29, 12, 0, 0}},
        {{2010, 3, 1, 0, 0, 0}, DateUnit::Day, -1, {2010, 2, 28, 0, 0, 0}},
        {{2010, 12, 31, 23, 0, 0}, DateUnit::Hour, 1, {2011, 1, 1, 0, 0, 0}},
        {{2010, 1, 1, 0, 0, 0}, DateUnit::Minute, -1, {2009, 12, 31, 23, 59, 0}},
        {{2010, 8, 9, 13, 5, 0}, DateUnit::Second, 2, {2010, 8, 9, 13, 5, 2}},
        {{2010, 8, 9, 23, 59, 59}, DateUnit::Second, 1, {2010, 8, 10, 0, 0, 0}},
        {{2010, 8, 9, 13, 5, 0}, DateUnit::Second, -86'400 * 365LL, {2009, 8, 9, 13, 5, 0}},
        // Beyond the representable years the result is the invalid value.
        {{9999, 12, 31, 23, 59, 59}, DateUnit::Second, 1, kInvalidDateTime},
        {{100, 1, 1, 0, 0, 1}, DateUnit::Second, -2, kInvalidDateTime},
        {{2010, 1, 1, 0, 0, 0}, DateUnit::Day, 2'000'000'000, kInvalidDateTime},
        {{2010, 1, 1, 0, 0, 0}, DateUnit::Second, std::numeric_limits<qint64>::min(),
         kInvalidDateTime},
    };
    // The failure message shows the start date as text and the count added.
    for (const auto& c : cases)
        EXPECT_EQ(AddToDateTime(c.from, c.unit, c.n), c.expected)
            << DateTimeText(c.from).toStdString() << " + " << c.n;
}

// A zero count returns the value unchanged in every unit, so no day capping or normalising
// happens.
TEST(AddToDateTime, ZeroReturnsTheValueInEveryUnit) {
    const DateTime v{2010, 1, 31, 13, 5, 9};
    for (DateUnit u : {DateUnit::Year, DateUnit::Month, DateUnit::Day, DateUnit::Hour,
                       DateUnit::Minute, DateUnit::Second})
        EXPECT_EQ(AddToDateTime(v, u, 0), v);
}

// Failure is told apart from a result of 1 January 100, which AddToDateTime cannot do.
TEST(ShiftDateTime, NoneOnlyOutsideTheYearsOrFromAnInvalidValue) {
    // Day through second shifts that leave the years return nullopt. Year shifts are still held in
    // range: 9999-6-1 plus 5 years stays 9999-6-1. An impossible start date gives nullopt even
    // with a zero count.
    const struct {
        DateTime from;
        DateUnit unit;
        qint64 n;
        std::optional<DateTime> expected;
    } cases[] = {
        {{100, 1, 2, 0, 0, 0}, DateUnit::Day, -1, DateTime{100, 1, 1, 0, 0, 0}},
        {{100, 1, 1, 0, 0, 0}, DateUnit::Second, -1, std::nullopt},
        {{9999, 12, 31, 23, 59, 59}, DateUnit::Second, 1, std::nullopt},
        {{9999, 12, 31, 0, 0, 0}, DateUnit::Hour, 23, DateTime{9999, 12, 31, 23, 0, 0}},
        {{2010, 1, 1, 0, 0, 0}, DateUnit::Day, 10'000'000'000LL, std::nullopt},
        {{9999, 6, 1, 0, 0, 0}, DateUnit::Year, 5, DateTime{9999, 6, 1, 0, 0, 0}},  // held in range
        {{2010, 2, 30, 0, 0, 0}, DateUnit::Day, 1, std::nullopt},
        {{2010, 2, 30, 0, 0, 0}, DateUnit::Day, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShiftDateTime(c.from, c.unit, c.n), c.expected)
            << c.from.year << "-" << c.from.month << "-" << c.from.day << " " << c.n;
}

// MakeDateTime returns a value only for a real date and time. Omitted time parts default to zero,
// as the three-argument calls show.
TEST(MakeDateTime, OnlyDatesThatExist) {
    EXPECT_EQ(MakeDateTime(2024, 2, 29), (DateTime{2024, 2, 29, 0, 0, 0}));
    EXPECT_EQ(MakeDateTime(2026, 12, 31, 23, 59, 59), (DateTime{2026, 12, 31, 23, 59, 59}));
    // 100-1-1 is built successfully, yet it compares equal to kInvalidDateTime.
    EXPECT_EQ(MakeDateTime(100, 1, 1), kInvalidDateTime);  // a real date, though it doubles as "invalid"
    // Each std::array unpacks into year, month, day and hour. It covers Feb 30, Feb 29 in a common
    // year, Apr 31, months 0 and 13, day 0, years 99 and 10000, and hour 24.
    for (const auto& [y, m, d, h] : {std::array{2026, 2, 30, 0}, {2026, 2, 29, 0}, {2026, 4, 31, 0},
                                     {2026, 13, 1, 0}, {2026, 0, 1, 0}, {2026, 1, 0, 0}, {99, 1, 1, 0},
                                     {10000, 1, 1, 0}, {2026, 1, 1, 24}})
        EXPECT_EQ(MakeDateTime(y, m, d, h), std::nullopt) << y << "-" << m << "-" << d << " " << h;
}

// DateTimeDiff returns the first value minus the second. Years and months are differences of
// calendar numbers: 2011-1-31 minus 2010-12-31 is 1 year and (2011×12+1)-(2010×12+12)=1 month,
// though only 31 days apart.
TEST(DateTimeDiff, CountsCalendarNumbersForYearsAndMonthsAndTimeForTheRest) {
    const DateTime jan31{2011, 1, 31, 0, 0, 0};
    const DateTime dec31{2010, 12, 31, 0, 0, 0};
    EXPECT_EQ(DateTimeDiff(jan31, dec31, DateUnit::Year), 1);
    EXPECT_EQ(DateTimeDiff(jan31, dec31, DateUnit::Month), 1);
    EXPECT_EQ(DateTimeDiff(jan31, dec31, DateUnit::Day), 31);
    EXPECT_EQ(DateTimeDiff(dec31, jan31, DateUnit::Day), -31);

    // A leap year's February counts its 29th day.
    EXPECT_EQ(DateTimeDiff({2008, 3, 1, 0, 0, 0}, {2008, 2, 1, 0, 0, 0}, DateUnit::Day), 29);
    // 2000 is divisible by 400, so it is a leap year of 366 days.
    EXPECT_EQ(DateTimeDiff({2001, 1, 1, 0, 0, 0}, {2000, 1, 1, 0, 0, 0}, DateUnit::Day), 366);
    // kInvalidDateTime is year 100, so 2010 minus it is 1910 years.
    EXPECT_EQ(DateTimeDiff({2010, 8, 9, 0, 0, 0}, kInvalidDateTime, DateUnit::Year), 1910);

    // Days are exact, fractional when the times of day differ.
    EXPECT_DOUBLE_EQ(
        DateTimeDiff({2010, 8, 10, 12, 0, 0}, {2010, 8, 9, 0, 0, 0}, DateUnit::Day), 1.5);

    // Seconds: whole, across midnight and month ends.
    EXPECT_EQ(DateTimeDiff({2010, 9, 1, 0, 0, 1}, {2010, 8, 31, 23, 59, 59},
                           DateUnit::Second),
              2);
    // Swapping the arguments negates the result, here across a month end.
    EXPECT_EQ(DateTimeDiff({2010, 8, 31, 23, 59, 59}, {2010, 9, 1, 0, 0, 1},
                           DateUnit::Second),
              -2);

    // Equal values give zero in every unit.
    const DateTime v{2010, 5, 6, 7, 8, 9};
    for (DateUnit u : {DateUnit::Year, DateUnit::Month, DateUnit::Day, DateUnit::Hour,
                       DateUnit::Minute, DateUnit::Second})
        EXPECT_EQ(DateTimeDiff(v, v, u), 0);
}

// TextToInt reads an optional leading "-" and then digits, stopping at the first other character.
// Text with no digits at its start reads as 0, including a leading blank or "+". Values beyond int
// saturate at its limits. The minimum is written as -2147483647 - 1 because 2147483648 does not
// fit in an int literal.
TEST(TextToInt, ReadsTheLeadingNumber) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},      {"-", 0},       {"abc", 0},   {"12", 12},       {"007", 7},
        {"-5", -5},   {"12abc", 12},  {"5.9", 5},   {"13;", 13},      {" 5", 0},
        {"--5", 0},   {"5-3", 5},     {"+5", 0},    {"2147483647", 2147483647},
        {"99999999999999999999", 2147483647},       {"-99999999999999999999", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToInt(QString::fromUtf8(c.text)), c.value) << c.text;
}

}  // namespace
}  // namespace tolvane::toolbox
