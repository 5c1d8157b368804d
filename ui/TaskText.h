#pragma once
// How a task's recurrence is put into words for the task list, and the day codes of weekly
// and monthly tasks ("7,1,6": Sunday, Monday, Saturday; "1,29": days 1 and 29).
//
// Pure functions; any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace tolvane::ui {

// The recurrence of field B in words: "一次性", "每天", "每星期日,一,六", "每月1,29号",
// "法定工作日", "倒计时", "延时"; an unknown type (or a B too short to hold one) gives an empty text.
QString DescribeSchedule(const QByteArray& b);

// What a weekly or monthly day code says, checked part by part.
//
// A code is a list of parts separated by "," (a full-width "，" or "、" also separates).
// Each part, blanks around it ignored, is a day number or a range "first-last" (first not
// after last) that stands for every day from first to last; digits may be full-width.
// Weekly (`recurrence` 2): 1 Monday … 6 Saturday, 7 Sunday; monthly (3): 1 to 31. An empty
// part (a trailing ",") is ignored. Any other part (a number out of range, a letter, a
// reversed range, "3abc") is invalid.
struct DayCodeCheck {
    std::vector<int> days;  // the valid days, in the code's order, ranges expanded, each once
    QStringList invalid;    // the invalid parts as typed (blanks around them removed), in order
    // Whether the code can be saved: at least one day and no invalid part.
    bool ok() const { return !days.empty() && invalid.empty(); }
};

// Checks `code` as above. Any other `recurrence` gives no days and no invalid parts.
// Callers refuse a code with no day at all ("请正确输入“星期”周期！") and a code with
// invalid parts (InvalidDayPartsText names them); only a code with ok() is saved.
DayCodeCheck CheckDayCode(const QString& code, int recurrence);

// The text that names the invalid parts of a check for the user, one line:
// "“星期”周期中有无效的部分：8、abc" (monthly: "“月份”周期…"). Empty when none is invalid.
QString InvalidDayPartsText(const DayCodeCheck& check, int recurrence);

// The days of CheckDayCode(code, recurrence), invalid parts left out.
std::vector<int> ParseDayCode(const QString& code, int recurrence);

// The day code of a weekly or monthly B ("7," first for Sunday, then Monday to Saturday as
// 1 to 6; or the days of the month in order); empty for other types and when no day is set.
QString BuildDayCode(const QByteArray& b);

// B of a weekly or monthly task on `days` (as ParseDayCode gives them), enabled; the other
// recurrences give the two bytes enabled flag and type.
QByteArray ScheduleBytes(int recurrence, const std::vector<int>& days);

}  // namespace tolvane::ui
