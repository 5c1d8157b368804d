// The command line: which arguments mean what (and which are refused, naming the culprit),
// the bytes --add writes (the task editor's, byte for byte), --list, and the exit statuses.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include "FakeMessageBoxes.h"
#include "TestFiles.h"
#include "UiTestSupport.h"
#include "core/Scheduler.h"
#include "core/TaskRecord.h"
#include "core/TaskStore.h"
#include "platform/Clock.h"
#include "ui/CommandLine.h"
#include "ui/TaskEditorWindow.h"
#include "ui/TaskText.h"
#include "ui/TimeEntryField.h"

namespace tolvane::ui {
namespace {

using Action = CommandLine::Action;

// Turns a UTF-8 literal into a QString.
QString U(const char* s) { return QString::fromUtf8(s); }

// Splits on blanks and skips empty parts, so "" gives no arguments. An underscore then becomes a
// blank inside its argument, so "--prompt 喝_水_吧" yields the two arguments "--prompt" and "喝 水 吧".
QStringList Args(const char* line) {
    QStringList out;
    for (const QString& a : U(line).split(u' ', Qt::SkipEmptyParts)) out << QString(a).replace(u'_', u' ');
    return out;
}

TEST(CommandLine, GoodArguments) {
    struct Case {
        const char* args;  // "_" stands for a blank inside an argument
        Action action;
        // Left empty and never checked for actions other than Add.
        TimeTriple time;
        int recurrence;
        std::vector<int> days;
        const char* prompt;  // null: none
    };
    // Qt's own -platform, -reverse and -autorun start the program. The word after --prompt is
    // taken as the prompt even when it looks like an option, so "--prompt --daily" keeps kOnce.
    // Full-width day digits and a trailing comma are accepted, and days keep the order written:
    // "7,1-3,6" gives 7,1,2,3,6.
    const Case cases[] = {
        {"", Action::StartProgram, {}, 0, {}, nullptr},
        {"-autorun", Action::StartProgram, {}, 0, {}, nullptr},
        {"-platform offscreen", Action::StartProgram, {}, 0, {}, nullptr},
        {"-autorun -platform offscreen -reverse", Action::StartProgram, {}, 0, {}, nullptr},
        {"--help", Action::Help, {}, 0, {}, nullptr},
        {"-h", Action::Help, {}, 0, {}, nullptr},
        {"--version", Action::Version, {}, 0, {}, nullptr},
        {"--list", Action::List, {}, 0, {}, nullptr},
        {"--add 7:30", Action::Add, {7, 30, 0}, kOnce, {}, nullptr},
        {"--add 07:05:09 --daily", Action::Add, {7, 5, 9}, kDaily, {}, nullptr},
        {"--add 23:59:59 --weekly 1-5", Action::Add, {23, 59, 59}, kWeekly, {1, 2, 3, 4, 5}, nullptr},
        {"--add 0:00 --weekly 7,1-3,6", Action::Add, {0, 0, 0}, kWeekly, {7, 1, 2, 3, 6}, nullptr},
        {"--add 12:00 --weekly １,３,", Action::Add, {12, 0, 0}, kWeekly, {1, 3}, nullptr},
        {"--add 12:00 --monthly 1,15,29-31", Action::Add, {12, 0, 0}, kMonthly, {1, 15, 29, 30, 31}, nullptr},
        {"--prompt 该起床了 --add 6:30", Action::Add, {6, 30, 0}, kOnce, {}, "该起床了"},
        {"--add 6:30 --prompt --daily", Action::Add, {6, 30, 0}, kOnce, {}, "--daily"},
        {"--add 6:30 --prompt 喝_水_吧", Action::Add, {6, 30, 0}, kOnce, {}, "喝 水 吧"},
        {"--add 6:30 --workday", Action::Add, {6, 30, 0}, kWorkday, {}, nullptr},
        {"--workday --add 6:30 --prompt 上班", Action::Add, {6, 30, 0}, kWorkday, {}, "上班"},
        {"--import-holidays 2027.ics", Action::ImportHolidays, {}, 0, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CommandLine got = ParseCommandLine(Args(c.args));
        EXPECT_EQ(got.action, c.action) << got.error.toStdString();
        // Only Add carries a time, recurrence, days and prompt, so other actions are checked on
        // their action alone.
        if (c.action != Action::Add) continue;
        EXPECT_EQ(got.time.hour, c.time.hour);
        EXPECT_EQ(got.time.minute, c.time.minute);
        EXPECT_EQ(got.time.second, c.time.second);
        EXPECT_EQ(got.recurrence, c.recurrence);
        EXPECT_EQ(got.days, c.days);
        // Asserted so that *got.prompt is never read when there is no prompt.
        ASSERT_EQ(got.prompt.has_value(), c.prompt != nullptr);
        if (c.prompt) {
            EXPECT_EQ(*got.prompt, U(c.prompt));
        }
    }
}

TEST(CommandLine, BadArgumentsAreRefusedNamingTheCulprit) {
    struct Case {
        const char* args;
        const char* named;  // the message holds this
    };
    // "7" and "," are expected with their surrounding quotes, so the check cannot pass on the same
    // character appearing elsewhere in the message. A full-width time is refused here, although
    // full-width day digits are accepted above.
    const Case cases[] = {
        {"--add", "--add"},
        {"--add 24:00", "24:00"},
        {"--add 7:60", "7:60"},
        {"--add 7:30:60", "7:30:60"},
        {"--add 7", "“7”"},
        {"--add 7:30pm", "7:30pm"},
        {"--add ７:３０", "７:３０"},
        {"--add -7:30", "-7:30"},
        {"--add 1:2:3:4", "1:2:3:4"},
        {"--add 7:30 --add 8:00", "--add"},
        {"--add 7:30 --weekly", "--weekly"},
        {"--add 7:30 --weekly 8", "8"},
        {"--add 7:30 --weekly 0", "0"},
        {"--add 7:30 --weekly 1-5,abc", "abc"},
        {"--add 7:30 --weekly 5-1", "5-1"},
        {"--add 7:30 --weekly ,", "“,”"},
        {"--add 7:30 --monthly 32", "32"},
        {"--add 7:30 --monthly 1,45", "45"},
        {"--add 7:30 --daily --weekly 1", "--weekly"},
        {"--add 7:30 --prompt", "--prompt"},
        {"--add 7:30 --prompt a --prompt b", "--prompt"},
        {"--add 7:30 --bogus", "--bogus"},
        {"--add 7:30 -autorun", "-autorun"},
        {"--daily", "--daily"},
        {"--prompt hi", "--prompt"},
        {"--list --add 7:30", "--list"},
        {"--list --daily", "--daily"},
        {"--help extra", "extra"},
        {"--add 7:30 --workday --daily", "--daily"},
        {"--add 7:30 --weekly 1-5 --workday", "--workday"},
        {"--workday", "--workday"},
        {"--list --workday", "--workday"},
        {"--import-holidays", "--import-holidays"},
        {"--import-holidays a.ics --add 7:30", "--import-holidays"},
        {"--import-holidays a.ics --prompt x", "--prompt"},
        // Anything the program does not know is refused, whether or not it looks like ours.
        {"--frobnicate", "--frobnicate"},
        {"--ad 07:00", "--ad"},
        {"--remove 1", "--remove"},
        {"-x", "-x"},
        {"stray", "stray"},
        {"-autorun stray", "stray"},
        {"-autorun -autorunn", "-autorunn"},
        {"-platform", "-platform"},
        {"--list extra", "extra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CommandLine got = ParseCommandLine(Args(c.args));
        EXPECT_EQ(got.action, Action::Bad);
        EXPECT_TRUE(got.error.contains(U(c.named))) << got.error.toStdString();
    }
    // The prompt: at most 100 GBK bytes, on one line.
    EXPECT_EQ(ParseCommandLine({U("--add"), U("6:00"), U("--prompt"), QString(50, QChar(0x6C49))}).action, Action::Add);
    // Each of these characters is two GBK bytes, so 50 of them make exactly 100 bytes and pass,
    // while 51 make 102 and are refused.
    EXPECT_EQ(ParseCommandLine({U("--add"), U("6:00"), U("--prompt"), QString(51, QChar(0x6C49))}).action, Action::Bad);
    // A line break in the prompt is refused.
    EXPECT_EQ(ParseCommandLine({U("--add"), U("6:00"), U("--prompt"), U("两\n行")}).action, Action::Bad);

    QByteArray out, err;
    // A refused line writes nothing to out and names the bad value on err.
    EXPECT_EQ(RunCommandLine(ParseCommandLine(Args("--add 25:00")), {}, {}, {}, out, err), kExitBadArguments);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(err).contains(U("25:00")));
    // The refused argument is quoted without its control characters.
    err.clear();
    EXPECT_EQ(RunCommandLine(ParseCommandLine({U("--\x1b]0;x\x07")}), {}, {}, {}, out, err), kExitBadArguments);
    EXPECT_FALSE(err.contains('\x1b'));
    // ESC and BEL are written out as backslash escapes, not as raw bytes.
    EXPECT_TRUE(err.contains("--\\x1b]0;x\\x07"));
}

TEST(CommandLine, ControlCharactersAreShownEscaped) {
    const struct {
        const char16_t* text;
        const char* shown;
    } cases[] = {
        {u"plain 文字", "plain 文字"},
        {u"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {u"\x1b[2J\x07", "\\x1b[2J\\x07"},
        {u"del\x7f", "del\\x7f"},
        {u"csi\u009b31m nel\u0085", "csi\\u009b31m nel\\u0085"},
        {u"\u00a0nbsp stays", "\u00a0nbsp stays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(EscapeControls(QString::fromUtf16(c.text)), U(c.shown));
    }
}

// The Scheduler needs a presenter; this one ignores every ring.
class QuietPresenter final : public RingPresenter {
public:
    void Ring(const PendingAlarm&) override {}
};

// What the task editor saves for a new task: time, recurrence, code and prompt typed in.
TaskFields SavedByEditor(const TimeTriple& t, int recurrence, const QString& code, const QString* prompt) {
    QTemporaryDir dir;
    TaskStore store(dir.path());
    // The clock is fixed, so the editor's save does not depend on the real time.
    platform::FakeClock clock{QDateTime(QDate(2026, 12, 9), QTime(9, 0, 0))};
    QuietPresenter presenter;
    Scheduler scheduler(store, clock, presenter);
    scheduler.EnsureTaskStore();
    test::FakeMessageBoxes boxes;
    TaskEditorMemory memory;
    TaskWindowServices services;
    services.store = &store;
    services.scheduler = &scheduler;
    services.clock = &clock;
    services.boxes = &boxes;
    services.memory = &memory;
    TaskEditorWindow editor(services, 0, nullptr);
    // Each time field is found by object name and given a focus event before its digits are typed,
    // as a user would do.
    const char* names[] = {"编辑框_时", "编辑框_分", "编辑框_秒"};
    const int values[] = {t.hour, t.minute, t.second};
    for (int i = 0; i < 3; ++i) {
        auto* box = editor.findChild<TimeEntryField*>(U(names[i]));
        box->gotFocus();
        uitest::TypeText(box, QString::number(values[i]));
    }
    // The combo's index is used directly as the recurrence value.
    editor.findChild<QComboBox*>(U("组合框1"))->setCurrentIndex(recurrence);
    // Only weekly and monthly tasks take a day code, such as "1,2,3,7".
    if (recurrence == kWeekly || recurrence == kMonthly) {
        editor.codeGotFocus();
        editor.codeField()->setText(code);
    }
    if (prompt) {
        // Ticking the check box is what lets the prompt be typed and saved.
        editor.findChild<QCheckBox*>(U("选择框_提示语"))->click();
        uitest::TypeText(editor.findChild<QLineEdit*>(U("编辑框_提示语")), *prompt);
    }
    editor.Save();
    // After EnsureTaskStore and one Save the store holds two records, so the editor's task is
    // record 2.
    EXPECT_EQ(store.RecordCount(), 2);
    // If the key or the read fails, valueOr gives empty fields, so the comparisons in the caller
    // fail visibly.
    return store.ReadKey(store.KeyOf(2).valueOr(0)).valueOr({});
}

TEST(CommandLine, AddWritesTheEditorsBytesAndListShowsTheTask) {
    QTemporaryDir dir;
    const platform::DataLocation where{dir.path(), dir.path()};
    // At 9:00 on this Sunday, 6:05 has already passed, so the once, weekly (day 7 included) and
    // workday tasks ring on Monday the 14th. The daily 9:00:00 equals now and still rings today,
    // and the monthly 1,15 task rings on the 15th.
    const QDate today(2026, 12, 13);  // a Sunday
    const QTime now(9, 0, 0);
    const QString prompt = U("该起床了");
    // The holiday data shipped beside the program, for the workday task's next ring.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_SOURCE_DIR "/assets/holidays-cn.txt"), dir.filePath(QStringLiteral("holidays-cn.txt"))));
    struct Case {
        const char* args;
        TimeTriple time;
        int recurrence;
        const char* code;
        bool withPrompt;
        const char* nextRing;
    };
    const Case cases[] = {
        {"--add 6:05", {6, 5, 0}, kOnce, "", false, "2026-12-14 06:05:00（明天）"},
        {"--add 9:00:00 --daily", {9, 0, 0}, kDaily, "", false, "2026-12-13 09:00:00（今天）"},
        {"--add 6:05 --weekly 1-3,7", {6, 5, 0}, kWeekly, "1,2,3,7", true, "2026-12-14 06:05:00（明天）"},
        {"--add 18:30 --monthly 1,15", {18, 30, 0}, kMonthly, "1,15", true, "2026-12-15 18:30:00"},
        {"--add 7:00 --workday", {7, 0, 0}, kWorkday, "", true, "2026-12-14 07:00:00（明天）"},
    };
    // Tasks added by the command line start at record 2, as in SavedByEditor, and each case adds
    // one.
    int record = 2;
    QByteArray expectedList;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        QStringList args = Args(c.args);
        if (c.withPrompt) args << U("--prompt") << prompt;
        QByteArray out, err;
        // today and now are passed in, so the next ring in the output does not depend on the
        // clock.
        ASSERT_EQ(RunCommandLine(ParseCommandLine(args), where, today, now, out, err), kExitOk) << err.toStdString();
        EXPECT_TRUE(QString::fromUtf8(out).contains(U("下次响铃：") + U(c.nextRing))) << out.toStdString();
        EXPECT_TRUE(QString::fromUtf8(out).contains(U("闹钟没有在运行"))) << out.toStdString();

        // A fresh store reads what RunCommandLine left on disk.
        TaskStore store(dir.path());
        const platform::Result<TaskFields> read = store.ReadKey(store.KeyOf(record++).valueOr(0));
        ASSERT_TRUE(read.isDone());
        const TaskFields& written = read.value();
        const TaskFields editor = SavedByEditor(c.time, c.recurrence, U(c.code), c.withPrompt ? &prompt : nullptr);
        // Each of the four fields the editor writes must match byte for byte.
        EXPECT_EQ(written.B, editor.B);
        EXPECT_EQ(written.C, editor.C);
        EXPECT_EQ(written.D, editor.D);
        EXPECT_EQ(written.E, editor.E);
        // One list line per task, tab-separated: state, schedule description, time as HH:mm:ss,
        // the prompt or nothing, the next ring, and "-" in the last column.
        expectedList += (U("启用\t") + DescribeSchedule(*written.B) + u'\t' +
                         QTime(c.time.hour, c.time.minute, c.time.second).toString(QStringLiteral("HH:mm:ss")) + u'\t' +
                         (c.withPrompt ? prompt : QString()) + u'\t' + U(c.nextRing) + U("\t-\n"))
                            .toUtf8();
    }
    QByteArray out, err;
    EXPECT_EQ(RunCommandLine(ParseCommandLine(Args("--list")), where, today, now, out, err), kExitOk);
    EXPECT_EQ(QString::fromUtf8(out).toStdString(), QString::fromUtf8(expectedList).toStdString());

    // A task's own sound: its file's name in the last column.
    {
        TaskStore store(dir.path());
        // Only the last field is given. Record 2 is the first case, so its line comes first in the
        // list.
        ASSERT_TRUE(store.UpdateRecord(2, {std::nullopt, std::nullopt, std::nullopt, U("1|2|/home/u/起床.ogg")}).isDone());
    }
    out.clear();
    EXPECT_EQ(RunCommandLine(ParseCommandLine(Args("--list")), where, today, now, out, err), kExitOk);
    // The sixth column shows just the file name from the stored path, not the whole path.
    EXPECT_EQ(QString::fromUtf8(out).section(u'\n', 0, 0).section(u'\t', 5), U("起床.ogg"));
}

// --import-holidays: a calendar that covers 2027 moves the next ring of a workday task and takes
// the note away; refused files exit 2 and change nothing; a data folder that cannot be written
// exits 1.
TEST(CommandLine, ImportHolidaysExitStatusesAndTheListsNote) {
    QTemporaryDir dir;
    const platform::DataLocation where{dir.path(), dir.path()};
    // On 31 December the workday task's next ring falls in 2027, for which no holidays have been
    // imported, so the list adds a note and counts Monday to Friday.
    const QDate today(2026, 12, 31);
    const QTime now(9, 0, 0);
    QByteArray out, err;
    ASSERT_EQ(RunCommandLine(ParseCommandLine(Args("--add 7:00 --workday")), where, today, now, out, err), kExitOk);
    const auto list = [&] {
        QByteArray o, e;
        EXPECT_EQ(RunCommandLine(ParseCommandLine(Args("--list")), where, today, now, o, e), kExitOk);
        return QString::fromUtf8(o);
    };
    EXPECT_TRUE(list().endsWith(U("\t2027-01-01 07:00:00（明天）（2027 年的节假日安排未导入，按周一至周五）\t-\n")))
        << list().toStdString();

    const QString good = dir.filePath(QStringLiteral("2027.ics")), bad = dir.filePath(QStringLiteral("bad.ics"));
    // A single event from 1 to 4 January, with DTEND exclusive, gives three days of rest, which
    // the success message below reports. The bad file is a calendar with no events.
    ASSERT_TRUE(test::WriteBytes(good, "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20270101\r\n"
                                       "DTEND;VALUE=DATE:20270104\r\nSUMMARY:元旦(休)\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));
    ASSERT_TRUE(test::WriteBytes(bad, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"));
    struct Case {
        QString file;
        platform::DataLocation where;
        int status;
        const char* says;  // on stdout for 0, else on stderr
    };
    // The cases fail first and succeed last, so the check at the top of the loop shows that every
    // failed import left the note in place.
    const Case cases[] = {
        {bad, where, kExitBadArguments, "没有节假日安排"},
        {dir.filePath(QStringLiteral("none.ics")), where, kExitBadArguments, "none.ics"},
        {good, {dir.path(), good}, kExitStoreFailed, "无法写入"},  // the data folder is a file
        {good, where, kExitOk, "已导入 2027 年的节假日安排：休息 3 天，调休上班 0 天。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_TRUE(list().contains(U("未导入")));  // nothing imported before this one
        QByteArray o, e;
        // c.where replaces the location per case, and its second path is the data folder.
        EXPECT_EQ(RunCommandLine(ParseCommandLine({U("--import-holidays"), c.file}), c.where, today, now, o, e), c.status);
        EXPECT_TRUE(QString::fromUtf8(c.status == kExitOk ? o : e).contains(U(c.says))) << (o + e).toStdString();
    }
    // With 1 to 3 January now days of rest, the next workday ring moves to the 4th, and the note
    // is gone.
    EXPECT_TRUE(list().endsWith(U("\t2027-01-04 07:00:00\t-\n"))) << list().toStdString();
}

// A prompt written by another program may hold anything: --list shows its control characters
// escaped, one task a line, its tabs no field separators.
TEST(CommandLine, ListShowsControlCharactersOfAPromptEscaped) {
    QTemporaryDir dir;
    const platform::DataLocation where{dir.path(), dir.path()};
    TaskStore store(dir.path());
    // ESC, BEL, a tab, a C1 control and a newline, all inside one prompt.
    const QString prompt = QString::fromUtf16(u"\x1b]0;title\x07红\tx\u009b2J\nend");
    // Written straight into the store, so the command line's one-line and byte limits play no
    // part.
    ASSERT_TRUE(store.AddRecord(NewTaskFields(ScheduleBytes(kDaily, {}), {7, 0, 0}, prompt)).isDone());
    QByteArray out, err;
    ASSERT_EQ(RunCommandLine(ParseCommandLine(Args("--list")), where, QDate(2026, 12, 13), QTime(9, 0), out, err), kExitOk);
    const QList<QByteArray> lines = out.split('\n');
    // The escaped newline keeps the task on one line.
    ASSERT_EQ(lines.size(), 2);  // one task, then the end of the last line
    const QList<QByteArray> cells = lines[0].split('\t');
    // Six cells show that the prompt's tab is escaped and does not split the line.
    ASSERT_EQ(cells.size(), 6);
    // The prompt is the fourth column.
    EXPECT_EQ(QString::fromUtf8(cells[3]), U("\\x1b]0;title\\x07红\\tx\\u009b2J\\nend"));
}

TEST(CommandLine, AStoreThatCannotBeWrittenExitsWithOneAndTheCause) {
    QTemporaryDir dir;
    // A folder that does not exist, and a file where the store should be that is no store.
    const platform::DataLocation missing{dir.path(), dir.path() + QStringLiteral("/no/such")};
    QByteArray out, err;
    EXPECT_EQ(RunCommandLine(ParseCommandLine(Args("--add 7:00")), missing, QDate(2026, 12, 13), QTime(9, 0), out, err),
              kExitStoreFailed);
    // The message names the store file inside the folder that does not exist.
    EXPECT_TRUE(QString::fromUtf8(err).contains(dir.path() + QStringLiteral("/no/such/task.edb"))) << err.toStdString();
    EXPECT_TRUE(out.isEmpty());

    ASSERT_TRUE(test::WriteBytes(dir.path() + QStringLiteral("/task.edb"), "not a database"));
    const platform::DataLocation foreign{dir.path(), dir.path()};
    err.clear();
    EXPECT_EQ(RunCommandLine(ParseCommandLine(Args("--add 7:00")), foreign, QDate(2026, 12, 13), QTime(9, 0), out, err),
              kExitStoreFailed);
    // The foreign file is left unchanged, byte for byte.
    EXPECT_EQ(test::ReadBytes(dir.path() + QStringLiteral("/task.edb")), QByteArray("not a database"));
    err.clear();
    // --list refuses the same file and says why on err.
    EXPECT_EQ(RunCommandLine(ParseCommandLine(Args("--list")), foreign, QDate(2026, 12, 13), QTime(9, 0), out, err),
              kExitStoreFailed);
    EXPECT_FALSE(err.isEmpty());
}

}  // namespace
}  // namespace tolvane::ui
