#pragma once
// TolvaneTVX's command line, for scripts and terminals:
//   TolvaneTVX --add HH:MM[:SS] [--daily | --weekly CODE | --monthly CODE | --workday] [--prompt TEXT]
//   TolvaneTVX --import-holidays FILE
//   TolvaneTVX --list | --help | --version
// Without any of these options the alarm clock starts as always (-autorun and Qt's own
// options included); any other argument is refused (exit status 2, naming it).
//
// ParseCommandLine is pure; RunCommandLine touches the store and the running copy. Neither
// needs a QApplication or a display. Any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/ClockHelper.h"
#include "core/Recurrence.h"
#include "platform/Clock.h"
#include "platform/DataLocation.h"

namespace tolvane::ui {

struct CommandLine {
    enum class Action { StartProgram, Add, List, Help, Version, ImportHolidays, Bad };
    Action action = Action::StartProgram;
    // ImportHolidays: the iCalendar file, as given.
    QString file;
    // Add: the task's time, recurrence (TaskType: once, daily, weekly, monthly, workday), the days
    // its code names (weekly 1 Monday … 7 Sunday; monthly 1 to 31) and its prompt, if any.
    TimeTriple time;
    int recurrence = 0;
    std::vector<int> days;
    std::optional<QString> prompt;
    // Bad: what is wrong, naming the argument, in Chinese.
    QString error;
};

// Exit statuses of a command line run (--import-holidays: 2 also for a file it refuses).
enum ExitStatus { kExitOk = 0, kExitStoreFailed = 1, kExitBadArguments = 2 };

// The meaning of the arguments after the program's name. The same checks as the task
// editor: a time of day, a day code of which every part (a day or a range "1-5") is a valid
// day, a prompt of at most 100 GBK bytes on one line.
CommandLine ParseCommandLine(const QStringList& args);

// The B field of the task an Add command line describes (as the task editor makes it).
QByteArray ScheduleOf(const CommandLine& command);

// Runs a command line that is not StartProgram, printing to `out` and `err` (UTF-8 text),
// and returns the exit status. Add writes the task into the store of `where` and asks a
// running copy to plan it at once (else the next start plans it); List reads the store;
// ImportHolidays keeps the file's holidays in the data folder and asks a running copy to
// read them. "Next ring" is the planner's answer at `now` (instant and zone), with statutory
// working days from the holiday data of `where`.
int RunCommandLine(const CommandLine& command, const platform::DataLocation& where, const platform::ClockReading& now,
                   QByteArray& out, QByteArray& err);
// The same at the local reading `today` `now` of the system's zone (a repeated reading is
// taken at its first instant).
int RunCommandLine(const CommandLine& command, const platform::DataLocation& where, const QDate& today,
                   const QTime& now, QByteArray& out, QByteArray& err);

// `text` with every control character (C0, DEL and C1) written as an escape ("\t", "\x1b",
// "\u0085"), so that text from a task cannot steer the terminal it is printed on.
QString EscapeControls(const QString& text);

// The text of --help and --version.
QString HelpText();
QString VersionText();

}  // namespace tolvane::ui
