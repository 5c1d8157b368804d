/*
 * Turns the program's arguments into a CommandLine and carries it out. ParseCommandLine first
 * looks for any of the command options; when there is none, the arguments are only checked against
 * the start-option table. Otherwise it collects at most one action (--add, --list,
 * --import-holidays, --help or --version) plus the --add modifiers, and checks each value as it
 * reads it. RunCommandLine dispatches on the action: it writes UTF-8 text into out and err and
 * returns an exit code. Adding a task and importing holidays also ask a running copy to rescan.
 */
#include "ui/CommandLine.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "core/HolidayData.h"
#include "core/NextRing.h"
#include "core/OwnSound.h"
#include "core/TaskRecord.h"
#include "core/TaskStore.h"
#include "platform/GbkText.h"
#include "platform/SingleInstance.h"
#include "ui/TaskText.h"

#ifndef TOLVANE_VERSION
// A build that defines no version shows "0" in VersionText.
#define TOLVANE_VERSION "0"
#endif

namespace tolvane::ui {
namespace {

// Turns the file's UTF-8 literals into QString for messages and captions.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Every parse error leaves through here; the message is escaped only when RunCommandLine prints
// it.
CommandLine Bad(const QString& message) {
    CommandLine c;
    c.action = CommandLine::Action::Bad;
    c.error = message;
    return c;
}

// Example: "7:05" gives 7, 5, 0 with the seconds left out; "24:00" and "7:5:60" match the pattern
// but fail the range check below.
std::optional<TimeTriple> ParseTime(const QString& text) {
    // ASCII digits only: \d would also let through digits toInt() reads as 0.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}))?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // A missing third group is an empty capture, read as second 0.
    const TimeTriple t{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).isEmpty() ? 0 : m.captured(3).toInt()};
    if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
    return t;
}

// Every option the program knows, in one place. The command line's own options run without
// the alarm clock; the start options (what the autostart entry passes, and Qt's own, handed
// on to it) start the alarm clock, each followed by the number of values it takes. Anything
// else is refused.
const QStringList kCommandOptions{QStringLiteral("--add"),     QStringLiteral("--list"),    QStringLiteral("--help"),
                                  QStringLiteral("-h"),        QStringLiteral("--version"), QStringLiteral("--daily"),
                                  QStringLiteral("--weekly"),  QStringLiteral("--monthly"), QStringLiteral("--prompt"),
                                  QStringLiteral("--workday"), QStringLiteral("--import-holidays")};
// The number beside each name is how many following arguments it takes as values; -autorun takes
// none.
const std::pair<const char*, int> kStartOptions[] = {
    {"-autorun", 0},
    {"-platform", 1}, {"-platformpluginpath", 1}, {"-platformtheme", 1}, {"-plugin", 1},
    {"-qwindowgeometry", 1}, {"-qwindowicon", 1}, {"-qwindowtitle", 1}, {"-display", 1},
    {"-style", 1}, {"-stylesheet", 1}, {"-session", 1}, {"-reverse", 0}, {"-nograb", 0}, {"-dograb", 0},
};

// Only an exact match counts, so "--Add" or "--add=7:00" is no command option.
bool IsOption(const QString& a) { return kCommandOptions.contains(a); }

// The number of values the start option `a` takes; empty when it is none.
std::optional<int> StartOptionValues(const QString& a) {
    for (const auto& [name, values] : kStartOptions)
        if (a == QLatin1String(name)) return values;
    return std::nullopt;
}

// Arguments that start the alarm clock: start options and their values only. Bad names the
// first argument that is none of them.
CommandLine CheckStartArguments(const QStringList& args) {
    // Example: ["-platform"] has values 1, and 0 + 1 >= 1, so its value is missing; ["-platform",
    // "xcb"] passes, and the value is skipped by i += 1.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const std::optional<int> values = StartOptionValues(args[i]);
        if (!values) {
            // An argument starting with "-" is called an unknown option; anything else is called a
            // surplus argument.
            if (args[i].startsWith(u'-')) return Bad(U("无法识别的选项：") + args[i]);
            return Bad(U("多余的参数：") + args[i]);
        }
        if (i + *values >= args.size()) return Bad(args[i] + U(" 后面缺少值"));
        i += *values;
    }
    return {};
}

// Always two digits per field, so columns line up in --list.
QString TimeText(const QTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }

// "2027-01-04 07:30:00", with "（今天）"/"（明天）", and for a workday task in a year without
// holiday data the note that it rings Monday to Friday then.
QString NextRingText(const QByteArray& b, const std::optional<platform::LocalTime>& next, const QDate& today,
                     const WorkdayCalendar& calendar) {
    // No next ring gives "-", the same marker --list uses for other absent cells.
    if (!next) return QStringLiteral("-");
    QString text = next->date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + TimeText(next->time);
    // Only today and the day after get a note; later dates are shown bare.
    if (next->date == today) text += U("（今天）");
    else if (next->date == today.addDays(1)) text += U("（明天）");
    return text + WorkdayFallbackNote(b, next->date, &calendar);
}

// The calendar of `where`; what could not be used is said on `err` (the alarms still work).
WorkdayCalendar LoadCalendar(const platform::DataLocation& where, QByteArray& err) {
    // Each problem goes to err as its own "注意：" line, and the calendar is still returned, so
    // listing and adding go on.
    HolidayDataLoad load = LoadHolidayData(where.programDir, where.dataDir);
    for (const QString& problem : load.problems) err += (U("注意：") + problem + u'\n').toUtf8();
    return load.calendar;
}

// Asks the running copy of `where` to read the tasks again, and says what it made of the
// request to read `what` (`saved`: how it is named once saved). A copy that could not be
// looked for is said on `err`.
QString RescanText(const platform::DataLocation& where, const QString& what, const QString& saved, QByteArray& err) {
    QString cause;
    // The answer is mapped to a line for out, except Unreachable, whose cause goes to err and
    // which adds nothing to out.
    switch (platform::SingleInstance::SendRescan(QStringLiteral("TolvaneTVX"), where.dataDir, &cause)) {
        case platform::SingleInstance::Delivery::Delivered: return U("正在运行的闹钟已读入") + what + U("。\n");
        case platform::SingleInstance::Delivery::NoCopy: return U("闹钟没有在运行；下次启动时会读入") + what + U("。\n");
        case platform::SingleInstance::Delivery::Failed:
            return U("正在运行的闹钟没有回应；") + saved + U("已保存，它下次读取任务时生效。\n");
        case platform::SingleInstance::Delivery::Unreachable:
            err += (U("无法确认闹钟是否在运行：") + cause + U("；") + saved + U("已保存，闹钟下次读取任务时生效。\n")).toUtf8();
            return {};
    }
    // Reached only for a Delivery value no case names; nothing is said.
    return {};
}

}  // namespace

// Escapes control characters so typed or stored text cannot move the cursor or break lines on a
// terminal; printable text, Chinese included, passes unchanged.
QString EscapeControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t') out += QStringLiteral("\\t");
        else if (u == u'\n') out += QStringLiteral("\\n");
        else if (u == u'\r') out += QStringLiteral("\\r");
        else if (u < 0x20 || u == 0x7F) out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (u >= 0x80 && u <= 0x9F) out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else out += c;
    }
    return out;
}

namespace {

// Writes the new task first; only after the store accepts it are the confirmation, the next ring
// and the rescan result reported.
int AddTask(const CommandLine& command, const platform::DataLocation& where, const platform::ClockReading& now,
            QByteArray& out, QByteArray& err) {
    const TaskFields fields = NewTaskFields(ScheduleOf(command), command.time, command.prompt);
    TaskStore store(where.dataDir);
    // As at the program's start: a missing store is made, with its countdown slot.
    const platform::Result<qint64> added = store.AddRecord(fields);
    // On a failed write nothing goes to out, and the calendar is not loaded and no rescan is sent.
    if (!added.isDone()) {
        err += (U("无法写入任务文件 ") + store.path() + U("：") + TaskStore::ReasonText(added.error()) + u'\n').toUtf8();
        return kExitStoreFailed;
    }
    const QTime at(command.time.hour, command.time.minute, command.time.second);
    QString text = U("已添加：") + DescribeSchedule(*fields.B) + u' ' + TimeText(at);
    // The prompt has passed the parser's single-line check; escaping here still keeps any other
    // character from reaching the terminal raw.
    if (command.prompt) text += U("，提示语：") + EscapeControls(*command.prompt);
    // The task is new: the planner's answer for a task watched from now.
    const WorkdayCalendar calendar = LoadCalendar(where, err);
    const QDate today = now.local().date;
    text += U("\n下次响铃：") + NextRingText(*fields.B, NextRing(*fields.B, *fields.C, now, &calendar), today, calendar) + u'\n';
    text += RescanText(where, U("这个任务"), U("任务"), err);
    out += text.toUtf8();
    return kExitOk;
}

int ListTasks(const platform::DataLocation& where, const platform::ClockReading& now, QByteArray& out,
              QByteArray& err) {
    const QDate today = now.local().date;
    TaskStore store(where.dataDir);
    // With no store file nothing is printed and the exit is success; the store is not opened, so
    // listing makes no file.
    if (!QFileInfo::exists(store.path())) return kExitOk;  // no task yet
    const platform::Result<std::vector<TaskRow>> rows = store.ReadAll(true);
    if (!rows.isDone()) {
        err += (U("无法读取任务文件 ") + store.path() + U("：") + TaskStore::ReasonText(rows.error()) + u'\n').toUtf8();
        return kExitStoreFailed;
    }
    const WorkdayCalendar calendar = LoadCalendar(where, err);
    for (const TaskRow& row : rows.value()) {
        // Rows marked deleted, and rows whose schedule is shorter than 2 bytes, are skipped.
        if (row.deleted || row.B.size() < 2) continue;
        const bool enabled = row.B.at(0) != 0;
        if (row.number == 1 && !enabled) continue;  // the countdown slot with no countdown
        const TimeTriple t = ClockHelper::FromBytes(row.C);
        // A stored time outside the clock's range makes an invalid QTime, which is shown as "-".
        const QTime at(t.hour, t.minute, t.second);
        // A leading '0' means no prompt; otherwise the first character is dropped and the rest is
        // the prompt.
        const QString prompt = row.D.startsWith(u'0') ? QString() : row.D.mid(1);
        // The cell order is the one HelpText gives for --list: state, recurrence, time, prompt and
        // next ring, with the task's own sound added after them.
        QStringList cells{enabled ? U("启用") : U("禁用"), DescribeSchedule(row.B),
                                at.isValid() ? TimeText(at) : QStringLiteral("-"), EscapeControls(prompt),
                                NextRingText(row.B, NextRing(row.B, row.C, now, &calendar), today, calendar)};
        // The task's own sound, as a column of its own after those scripts already read.
        const QString sound = EscapeControls(OwnSound::Parse(row.E).FileName());
        cells << (sound.isEmpty() ? QStringLiteral("-") : sound);
        // The cells are escaped, so no cell holds a tab or a newline, and each task stays one line
        // with the same number of tab-separated fields.
        out += (cells.join(u'\t') + u'\n').toUtf8();
    }
    return kExitOk;
}

int ImportHolidays(const CommandLine& command, const platform::DataLocation& where, QByteArray& out, QByteArray& err) {
    const platform::Result<HolidayImport> imported = ImportHolidayCalendar(command.file, where.dataDir);
    if (!imported.isDone()) {
        // Damaged means the file itself was refused: the message names the file and says nothing
        // was changed, and the exit is the one for bad arguments. Any other error gets the
        // store-failure exit.
        const bool refused = imported.error() == platform::DbError::Damaged;
        err += (QStringLiteral("TolvaneTVX：") + (refused ? U("无法导入 ") + command.file + U("：") : QString()) +
                imported.failure().detail + (refused ? U("。没有做任何更改。") : QString()) + u'\n')
                   .toUtf8();
        return refused ? kExitBadArguments : kExitStoreFailed;
    }
    // The summary comes first, then the rescan line; a rescan that cannot be checked writes to err
    // but still exits with success.
    out += (ImportSummaryText(imported.value()) + u'\n' + RescanText(where, U("新的节假日安排"), U("节假日安排"), err)).toUtf8();
    return kExitOk;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& args) {
    // The alarm clock itself, when no argument is one of the command line's own options.
    if (std::none_of(args.begin(), args.end(), IsOption)) return CheckStartArguments(args);
    CommandLine c;
    bool add = false, list = false, help = false, version = false, import = false, recurrenceGiven = false;
    QString code, codeOption;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // value always takes the next argument, even one that looks like an option: "--add --list"
        // takes "--list" as the time and fails ParseTime.
        const auto value = [&](QString& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            help = true;
        } else if (a == QStringLiteral("--version")) {
            version = true;
        } else if (a == QStringLiteral("--list")) {
            list = true;
        } else if (a == QStringLiteral("--add")) {
            QString text;
            // Checked before the value is read, so a second --add is refused whatever follows it.
            if (add) return Bad(U("--add 只能给一次"));
            if (!value(text)) return Bad(U("--add 后面缺少响铃时间（HH:MM 或 HH:MM:SS）"));
            const std::optional<TimeTriple> t = ParseTime(text);
            if (!t) return Bad(U("--add 的时间“") + text + U("”不对：应为 HH:MM 或 HH:MM:SS，时 0-23，分和秒 0-59"));
            c.time = *t;
            add = true;
        } else if (a == QStringLiteral("--import-holidays")) {
            if (import) return Bad(U("--import-holidays 只能给一次"));
            // An empty file argument is refused like a missing one.
            if (!value(c.file) || c.file.isEmpty()) return Bad(U("--import-holidays 后面缺少 iCalendar 文件（.ics）"));
            import = true;
        } else if (a == QStringLiteral("--daily") || a == QStringLiteral("--weekly") || a == QStringLiteral("--monthly") ||
                   a == QStringLiteral("--workday")) {
            // A second recurrence option is refused, and both the new and the first one are named.
            if (recurrenceGiven) return Bad(U("循环周期只能选一种：") + a + U(" 和 ") + codeOption);
            recurrenceGiven = true;
            codeOption = a;
            // Only the recurrence kind is set here; the days come from checking code after the
            // loop, once --add is known to be present.
            c.recurrence = a == QStringLiteral("--daily")    ? kDaily
                           : a == QStringLiteral("--weekly") ? kWeekly
                           : a == QStringLiteral("--monthly") ? kMonthly
                                                              : kWorkday;
            // --daily and --workday take no value; --weekly and --monthly take the next argument
            // as their day code.
            if ((c.recurrence == kWeekly || c.recurrence == kMonthly) && !value(code))
                return Bad(a + U(" 后面缺少周期（例如 1-5 或 1,15）"));
        } else if (a == QStringLiteral("--prompt")) {
            QString text;
            if (c.prompt) return Bad(U("--prompt 只能给一次"));
            if (!value(text)) return Bad(U("--prompt 后面缺少提示语"));
            QByteArray gbk;
            if (!platform::EncodeGbk(text, gbk)) return Bad(U("--prompt 的提示语含有无法保存的字符"));
            // The limit counts GBK bytes, so at 2 bytes a Chinese character allows at most 50 of
            // them.
            if (platform::GbkLength(text) > 100) return Bad(U("--prompt 的提示语太长：最多 100 字节（一个汉字占 2 字节）"));
            // C0 characters and DEL are refused, which keeps the prompt on one line in the task
            // file and in --list.
            if (std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7F; }))
                return Bad(U("--prompt 的提示语只能有一行"));
            c.prompt = text;
        } else {
            return Bad((a.startsWith(u'-') ? U("无法识别的选项：") : U("多余的参数：")) + a);
        }
    }
    // Each action counts once, so "--list --help" is refused here even though each was parsed
    // without error.
    const int actions = int(add) + int(list) + int(help) + int(version) + int(import);
    if (actions > 1) return Bad(U("--add、--list、--import-holidays、--help、--version 每次只能用一个"));
    if (help || version || list || import) {
        // Modifiers go only with --add: a recurrence or prompt beside any other action is an
        // error, not ignored.
        if (recurrenceGiven) return Bad(codeOption + U(" 只能和 --add 一起用"));
        if (c.prompt) return Bad(U("--prompt 只能和 --add 一起用"));
        c.action = help      ? CommandLine::Action::Help
                   : version ? CommandLine::Action::Version
                   : import  ? CommandLine::Action::ImportHolidays
                             : CommandLine::Action::List;
        return c;
    }
    // Reached only when some command option was given but no action; an empty codeOption means the
    // lone modifier was --prompt. Example: "--daily" alone names --daily.
    if (!add)
        return Bad(U("缺少 --add HH:MM[:SS]：") + (codeOption.isEmpty() ? QStringLiteral("--prompt") : codeOption) +
                   U(" 只能和 --add 一起用"));
    // --daily, --workday and a one-time task need no days; only --weekly and --monthly check their
    // code here.
    if (c.recurrence == kWeekly || c.recurrence == kMonthly) {
        // The task editor's check: every part a day or a range, at least one day.
        const DayCodeCheck check = CheckDayCode(code, c.recurrence);
        const QString hint = c.recurrence == kWeekly ? U("（星期用 1-7，7 是星期日；可写范围，例如 1-5）")
                                                     : U("（日期用 1-31；可写范围，例如 1-10）");
        // Every invalid part is listed at once, joined by "、", with the hint for the kind of
        // period.
        if (!check.invalid.isEmpty())
            return Bad(codeOption + U(" 的周期“") + code + U("”中这些部分无效：") + check.invalid.join(U("、")) + hint);
        // A code that parses but names no day is refused too.
        if (check.days.empty()) return Bad(codeOption + U(" 的周期“") + code + U("”没有指定任何一天") + hint);
        c.days = check.days;
    }
    c.action = CommandLine::Action::Add;
    return c;
}

// The same schedule bytes AddTask writes are built from the recurrence and the checked days.
QByteArray ScheduleOf(const CommandLine& command) { return ScheduleBytes(command.recurrence, command.days); }

int RunCommandLine(const CommandLine& command, const platform::DataLocation& where, const QDate& today,
                   const QTime& now, QByteArray& out, QByteArray& err) {
    const platform::LocalTime local{today, now};
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // No reading at all (an invalid date, as for a command that reads no clock): the epoch.
    const qint64 ms = today.isValid() && now.isValid() ? platform::LocalToEpochMs(local) : 0;
    // When the system time zone is invalid, UTC is used so the reading still has a zone.
    return RunCommandLine(command, where, {ms, zone.isValid() ? zone : QTimeZone::utc()}, out, err);
}

int RunCommandLine(const CommandLine& command, const platform::DataLocation& where, const platform::ClockReading& now,
                   QByteArray& out, QByteArray& err) {
    // Only Add, List and ImportHolidays touch data; Help and Version write fixed text.
    switch (command.action) {
        case CommandLine::Action::Add: return AddTask(command, where, now, out, err);
        case CommandLine::Action::List: return ListTasks(where, now, out, err);
        case CommandLine::Action::ImportHolidays: return ImportHolidays(command, where, out, err);
        case CommandLine::Action::Help: out += HelpText().toUtf8(); return kExitOk;
        case CommandLine::Action::Version: out += VersionText().toUtf8(); return kExitOk;
        case CommandLine::Action::Bad:
            // The message quotes what was typed: no control character of it reaches the terminal.
            err += (QStringLiteral("TolvaneTVX：") + EscapeControls(command.error) + U("\n用 TolvaneTVX --help 查看用法。\n"))
                       .toUtf8();
            return kExitBadArguments;
        // StartProgram writes nothing and returns kExitOk.
        case CommandLine::Action::StartProgram: break;
    }
    return kExitOk;
}

// The help text states the exit statuses 0, 1 and 2; it must be kept in step with the codes the
// actions return.
QString HelpText() {
    return U("用法：\n"
             "  TolvaneTVX                      启动闹钟（已在运行时把它的窗口调到前面）\n"
             "  TolvaneTVX --add HH:MM[:SS] [--daily | --weekly 周期 | --monthly 周期 | --workday] [--prompt 提示语]\n"
             "                                  添加一个闹铃任务，并显示下次响铃的时间\n"
             "  TolvaneTVX --list               列出所有任务，每行一个：状态、循环、时间、提示语、下次响铃、独立闹铃\n"
             "  TolvaneTVX --import-holidays 文件\n"
             "                                  导入 iCalendar（.ics）节假日安排，供“法定工作日”使用\n"
             "  TolvaneTVX --help               显示这段说明\n"
             "  TolvaneTVX --version            显示版本\n"
             "\n"
             "周期：--weekly 用 1-7（1 是星期一，7 是星期日），--monthly 用 1-31，\n"
             "用逗号分隔，可写范围，例如 --weekly 1-5 或 --monthly 1,15。\n"
             "不给循环周期时是一次性任务：今天这个时间已过就在明天响铃。\n"
             "--workday 是法定工作日：周一至周五，国家法定节假日不响，调休上班的周末响。\n"
             "随程序提供 2004 至 2026 年的节假日安排；更新的年份用 --import-holidays 导入，\n"
             "文件里标为休息（X-APPLE-SPECIAL-DAY:WORK-HOLIDAY，或标题以“(休)”结尾）和\n"
             "调休上班（ALTERNATE-WORKDAY，或“(班)”）的全天事件按日期覆盖原有数据。\n"
             "没有数据的年份按周一至周五响铃，--list 会注明。\n"
             "提示语最多 100 字节（一个汉字占 2 字节）。\n"
             "\n"
             "闹钟正在运行时，新任务立刻生效；没有运行时，任务写入任务文件，下次启动时生效。\n"
             "程序文件夹可以写入时，数据（task.edb、music.db、config.ini）保存在程序文件夹里；\n"
             "否则（安装包安装的程序）保存在 $XDG_DATA_HOME/tolvane（默认 ~/.local/share/tolvane）。\n"
             "\n"
             "退出状态：0 成功，1 任务文件（或节假日数据）无法写入或读取，2 参数错误或导入的文件无效。\n");
}

QString VersionText() {
    // The version from the build is put after the fixed program name, and a newline ends it.
    return U("Tolvane 闹钟 TolvaneTVX 2.0 Beta（岚绫会梦纪念版），程序包版本 ") + QStringLiteral(TOLVANE_VERSION) + u'\n';
}

}  // namespace tolvane::ui
