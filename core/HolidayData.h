#pragma once
// Where the statutory working-day calendar comes from: the data file shipped beside the
// programs, the file of imported dates in the data folder (which wins, date by date), and
// the import of an iCalendar file of Chinese public holidays.
//
// Data file format (ASCII, one item a line, "#" starts a comment line):
//     tolvane-workdays 1
//     years 2004-2026            covered years: YEAR or FIRST-LAST, comma-separated
//     2026-10-01..2026-10-07 off  a date or an inclusive span, then off or work
//     2026-10-10 work
// A year is covered when the file names it in "years" or names a date in it.
//
// Every function works on files and values only (no widgets, no network); any thread.
// Failures are answered, never thrown: a missing file is Absent, a file that cannot be read
// or is damaged is Failed with the cause in the user's words (failure().detail).
#include <QByteArray>
#include <QString>
#include <vector>

#include "core/Recurrence.h"
#include "platform/Result.h"

namespace tolvane {

// The names of the two files.
inline constexpr const char* kShippedHolidayFile = "holidays-cn.txt";    // beside the programs
inline constexpr const char* kImportedHolidayFile = "holidays-imported.txt";  // in the data folder

// Reads data-file text. Failed(Damaged) naming the first bad line.
platform::Result<WorkdayCalendar> ParseHolidayData(const QByteArray& text);
// The data-file text of a calendar (ParseHolidayData reads it back to an equal calendar).
QByteArray FormatHolidayData(const WorkdayCalendar& calendar);
// Reads a data file: Absent when there is none; Failed (NoAccess, Io, Damaged) with the cause.
platform::Result<WorkdayCalendar> LoadHolidayFile(const QString& path);

// The calendar the program plans with, and what the user must be told about its sources.
struct HolidayDataLoad {
    WorkdayCalendar calendar;
    // One line per file that could not be used, naming it and why, followed by what that
    // means ("法定工作日按周一至周五…"); empty when both were fine (or the imported one
    // simply is not there).
    QStringList problems;
};
// The shipped file of `programDir` with the imported file of `dataDir` over it. A file that is
// missing or damaged is left out (its years then fall back to Monday to Friday) and named in
// `problems`; a missing imported file is normal and not named.
HolidayDataLoad LoadHolidayData(const QString& programDir, const QString& dataDir);

// The holidays (off) and worked days of an iCalendar file: all-day events (DTSTART as a
// date; DTEND exclusive, one day when missing) marked X-APPLE-SPECIAL-DAY:WORK-HOLIDAY or
// ALTERNATE-WORKDAY, or whose SUMMARY ends in "(休)" or "(班)" (full-width brackets too).
// Lines may end in CR LF or LF and be folded. Other events are passed over. Failed(Damaged)
// with the reason when the text is not iCalendar, holds no such event, names a date both off
// and worked, or an event has a date that cannot be read or spans more than 366 days.
platform::Result<WorkdayCalendar> ParseHolidayCalendar(const QByteArray& ics);

struct HolidayImport {
    std::vector<int> years;  // the years the file named dates in, ascending
    int offDays = 0;         // dates named off, and worked
    int workedDays = 0;
};
// Imports the iCalendar file at `icsPath` into the imported-data file of `dataDir`, over the
// dates imported before (date by date). Failed(Damaged) with the reason when the file is
// refused (missing, unreadable, too large, or as ParseHolidayCalendar refuses it): nothing
// changes then. Any other failure means the data file could not be written (detail names it
// and why); it is then as before.
platform::Result<HolidayImport> ImportHolidayCalendar(const QString& icsPath, const QString& dataDir);

// "已导入 2027 年的节假日安排：休息 30 天，调休上班 8 天。"
QString ImportSummaryText(const HolidayImport& import);

}  // namespace tolvane
