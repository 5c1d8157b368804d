#pragma once
// How a task's recurrence is put into words for the task list, and the day codes of weekly
// and monthly tasks ("7,1,6": Sunday, Monday, Saturday; "1,29": days 1 and 29).
//
// Pure functions; any thread.
#include <QByteArray>
#include <QString>
#include <vector>

namespace tolvane::ui {

// The recurrence of field B in words: "一次性", "每天", "每星期日,一,六", "每月1,29号",
// "倒计时", "延时"; an unknown type (or a B too short to hold one) gives an empty text.
QString DescribeSchedule(const QByteArray& b);

// The day numbers a day code names, in the code's order (repeats kept). Weekly
// (`recurrence` 2): 1 Monday … 6 Saturday, 7 Sunday; monthly (3): 1 to 31. Parts of the code
// are separated by ","; a part longer than 3 bytes, empty, or whose leading number (blanks,
// sign and full-width digits allowed) is out of range is dropped.
std::vector<int> ParseDayCode(const QString& code, int recurrence);

// The day code of a weekly or monthly B ("7," first for Sunday, then Monday to Saturday as
// 1 to 6; or the days of the month in order); empty for other types and when no day is set.
QString BuildDayCode(const QByteArray& b);

// B of a weekly or monthly task on `days` (as ParseDayCode gives them), enabled; the other
// recurrences give the two bytes enabled flag and type.
QByteArray ScheduleBytes(int recurrence, const std::vector<int>& days);

}  // namespace tolvane::ui
