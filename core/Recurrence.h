#pragma once
// Which local dates a task's recurrence names.
//
// Pure values and functions; a WorkdayCalendar is not changed after it is made, so any thread
// may read it.
#include <QByteArray>
#include <QDate>
#include <map>
#include <set>

namespace tolvane {

// China's statutory working days (法定工作日): Monday to Friday, less the public holidays,
// plus the weekend days worked in their place (调休). Dates of a year the calendar does not
// cover fall back to Monday to Friday; Covers() tells callers that want to say so.
class WorkdayCalendar {
public:
    // Records a date as worked (true) or off (false), and its year as covered.
    void Set(const QDate& date, bool worked);
    // Marks a year as covered even when it moves no day.
    void CoverYear(int year);
    bool Covers(int year) const { return years_.count(year) != 0; }
    bool IsWorkday(const QDate& date) const;
    bool empty() const { return years_.empty(); }

private:
    std::map<qint64, bool> days_;  // by Julian day
    std::set<int> years_;
};

// Whether a task with schedule bytes B names the local date `day`, by its recurrence alone
// (the enabled flag B[0] is not looked at): once and every day name every date; days of the
// week and of the month their flags (B[2] Sunday .. B[8] Saturday; B[d + 1] for day d);
// statutory working days the calendar's (Monday to Friday when `calendar` is null). A
// countdown, a delayed ring and an unknown type name no date.
bool DueOn(const QByteArray& b, const QDate& day, const WorkdayCalendar* calendar);

}  // namespace tolvane
