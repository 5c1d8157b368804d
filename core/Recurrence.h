#pragma once
// Which local dates a task's recurrence names.
//
// DueOn is a pure function. A WorkdayCalendar may be read from any thread while its owner
// replaces its contents (Replace): a reader sees the old data or the new, never a mix.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace tolvane {

// China's statutory working days (法定工作日): Monday to Friday, less the public holidays,
// plus the weekend days worked in their place (调休). Dates of a year the calendar does not
// cover fall back to Monday to Friday; Covers() tells callers that want to say so.
class WorkdayCalendar {
public:
    WorkdayCalendar() = default;
    WorkdayCalendar(const WorkdayCalendar& other);
    WorkdayCalendar& operator=(const WorkdayCalendar& other);

    // Records a date as worked (true) or off (false), and its year as covered.
    void Set(const QDate& date, bool worked);
    // Marks a year as covered even when it moves no day.
    void CoverYear(int year);
    // Takes every date and covered year of `newer`; where both name a date, `newer` wins.
    void Merge(const WorkdayCalendar& newer);
    // Puts `other`'s contents in place of this calendar's, in one step.
    void Replace(const WorkdayCalendar& other);

    bool Covers(int year) const;
    bool IsWorkday(const QDate& date) const;
    bool empty() const;
    // The covered years, ascending; the dates the data moves (worked or off), by date.
    std::vector<int> Years() const;
    std::vector<std::pair<QDate, bool>> Days() const;

private:
    mutable std::mutex mutex_;
    std::map<qint64, bool> days_;  // by Julian day; guarded by mutex_
    std::set<int> years_;          // guarded by mutex_
};

// Whether a task with schedule bytes B names the local date `day`, by its recurrence alone
// (the enabled flag B[0] is not looked at): once and every day name every date; days of the
// week and of the month their flags (B[2] Sunday .. B[8] Saturday; B[d + 1] for day d);
// statutory working days the calendar's (Monday to Friday when `calendar` is null). A
// countdown, a delayed ring and an unknown type name no date.
bool DueOn(const QByteArray& b, const QDate& day, const WorkdayCalendar* calendar);

// For a statutory working-day task (B[1] == 4) whose ring falls on `day` in a year the
// calendar does not cover (or with no calendar): "（2027 年的节假日安排未导入，按周一至周五）".
// Empty otherwise.
QString WorkdayFallbackNote(const QByteArray& b, const QDate& day, const WorkdayCalendar* calendar);

// The note above for `year`, whatever the task.
QString MissingYearNote(int year);

}  // namespace tolvane
