// The task manager, task editor and day picker against a real task store in a temporary
// folder, a fake clock and fake message boxes: the rows, the toolbar actions, the editor's
// checks and the bytes it writes, the remembered day codes, the day picker, and the rules
// that keep the countdown slot and the row-to-task link sound.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QContextMenuEvent>
#include <QToolBar>
#include <QToolButton>
#include <QTest>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <sqlite3.h>

#include "FakeMessageBoxes.h"
#include "ring/FakeMediaPlayer.h"
#include "TestFiles.h"
#include "UiTestSupport.h"
#include "core/ClockHelper.h"
#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "platform/Clock.h"
#include "ui/LinkLabel.h"
#include "ui/TaskEditorWindow.h"
#include "ui/TaskManagerWindow.h"
#include "ui/TaskText.h"
#include "ui/TimeEntryField.h"
#include "ui/UpDownControl.h"

using namespace tolvane;
using namespace tolvane::uitest;
using tolvane::ui::DayPickerWindow;
using tolvane::ui::TaskEditorWindow;
using tolvane::ui::TaskManagerWindow;
using tolvane::widgets::BoxAnswer;
using tolvane::widgets::BoxButtons;
using tolvane::widgets::BoxIcon;

namespace {

// Every literal with Chinese text goes through this, so the expected strings are decoded as UTF-8
// the same way each time before they are compared with widget and box text.
QString U(const char* s) { return QString::fromUtf8(s); }

// Builds a byte array with one byte per value. For example, Bytes({1, 5}) gives 0x01 0x05, the B
// field of a countdown. Across these tests byte 0 of B is the enabled flag and byte 1 the
// recurrence: 0 once, 1 daily, 2 weekly, 3 monthly, 4 workday, 5 countdown, 6 delay.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    // The cast keeps only the low eight bits of each value; every value the tests pass fits in a
    // byte.
    for (int v : values) b.append(static_cast<char>(v));
    return b;
}

// Weekly({7, 1, 6}) gives {1, 2, 1, 1, 0, 0, 0, 0, 1}: two header bytes, then one flag per day,
// ordered Sunday, Monday, …, Saturday. Only byte 0 is overwritten afterwards, to give the disabled
// form of the same schedule.
QByteArray Weekly(std::initializer_list<int> days, bool enabled = true) {  // 1 Monday … 7 Sunday
    QByteArray b = ui::ScheduleBytes(2, days);
    b[0] = enabled ? 1 : 0;
    return b;
}

// Returns true as soon as `done` holds and false once `ms` milliseconds have passed. Between
// checks it spins Qt's event loop through qWait, so queued signals, list refresh timers and the
// scheduler's scans can run. A plain sleep would let nothing finish.
bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    // `done` is checked before the deadline on each round, so a condition that is already true
    // returns at once, even with a zero wait.
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(5);
    }
    return true;
}

// Presenter handed to the scheduler. Its Ring does nothing, so an alarm that falls due during a
// test shows no window.
class QuietPresenter final : public RingPresenter {
public:
    void Ring(const PendingAlarm&) override {}
};

// One store in a temporary folder, a fake clock standing at Wednesday 2026-12-09 09:00:00, a
// scheduler over them, fake message boxes and the editor's memory. `services` bundles pointers to
// all of them for the windows. Members are built in declaration order, so `dir` exists before
// `store` uses its path, and the scheduler is built after the store, clock, presenter and workdays
// it is given. `window` is declared last and so is destroyed first, while everything it points to
// is still alive.
struct Fixture {
    Fixture() {
        // Called before any window or test reads the store. The tests then count record 1 as the
        // countdown slot, so a store with no tasks reports one record and the first added task is
        // record 2.
        scheduler.EnsureTaskStore();
        services.store = &store;
        services.scheduler = &scheduler;
        services.clock = &clock;
        services.boxes = &boxes;
        services.memory = &memory;
    }
    // Appends a task with schedule `b`, time `t` and prompt field `d`. The first character of D is
    // whether the prompt shows: "1起床" lists 起床 and "0不显示" lists nothing. E is always "0|1|": no
    // sound of its own and a play count of 1. A failed ASSERT here leaves only this helper, as
    // gtest does in void functions.
    void add(const QByteArray& b, TimeTriple t, const QString& d = QStringLiteral("0")) {
        ASSERT_TRUE(store.AddRecord({b, ClockHelper::ToBytes(t), d, QStringLiteral("0|1|")}).isDone());
    }
    // A pending countdown that rings when the clock next shows `t`; answers its instant.
    qint64 setCountdown(TimeTriple t, const QString& d = QStringLiteral("0")) {
        // The due instant is built from the clock's own zone and local date, so it follows the
        // fake clock rather than the machine's.
        const platform::ClockReading now = clock.read();
        const QTime at(t.hour, t.minute, t.second);
        qint64 due = platform::LocalToInstantMs(now.zone, now.local().date, at);
        // A time at or before now moves to tomorrow. At 09:00, {0, 5, 0} gives 2026-12-10 00:05
        // and {10, 35, 0} gives today at 10:35. A time equal to now also counts as passed here.
        if (due <= now.ms) due = platform::LocalToInstantMs(now.zone, now.local().date.addDays(1), at);
        // The slot is written with schedule {1, 5}, an enabled countdown, and the instant is
        // returned so tests can compare it with CountdownDue.
        EXPECT_TRUE(store.SetCountdown({Bytes({1, 5}), ClockHelper::ToBytes(t), d, QStringLiteral("0|1|")}, due).isDone());
        return due;
    }
    // The window is made on first use, so a test can add records or change services before the
    // list is first filled. `window.reset()` makes the next call build and fill a new one.
    TaskManagerWindow& manager() {
        if (!window) window = std::make_unique<TaskManagerWindow>(services);
        return *window;
    }
    // Only columns 0 to 3 are returned: state, schedule, time and prompt. A row index past the end
    // gives an empty list instead of a null item.
    QStringList row(int r) {
        QTreeWidgetItem* item = manager().list()->topLevelItem(r);
        if (!item) return {};
        return {item->text(0), item->text(1), item->text(2), item->text(3)};
    }
    int rows() { return manager().list()->topLevelItemCount(); }
    // Replaces the selection with exactly the given rows. Each index must name an existing
    // top-level row.
    void select(std::initializer_list<int> rs) {
        manager().list()->clearSelection();
        for (int r : rs) manager().list()->topLevelItem(r)->setSelected(true);
    }
    // Key 0 opens the editor for a new task. Any other key opens the stored task with that key.
    std::unique_ptr<TaskEditorWindow> editor(qint64 key = 0) {
        return std::make_unique<TaskEditorWindow>(services, key, nullptr);
    }
    // Clicks toolbar button `button` and waits until its batch has been written, answered
    // and the list refilled.
    bool batch(int button) {
        bool finished = false;
        // Connected before the click, so a batchFinished emitted during ToolbarClicked itself is
        // still seen.
        const auto c = QObject::connect(&manager(), &TaskManagerWindow::batchFinished, [&] { finished = true; });
        manager().ToolbarClicked(button);
        const bool ok = WaitFor([&] { return finished; });
        // Disconnected before returning, because the lambda holds a reference to `finished`, a
        // local that dies with this call. A later batch would otherwise write through it.
        QObject::disconnect(c);
        return ok;
    }
    // Waits until a scan asked for after `before` scans has run.
    bool scanned(uint64_t before) { return WaitFor([&] { return scheduler.scansCompleted() > before; }); }

    QTemporaryDir dir;
    // Wednesday 9 December 2026, 09:00:00. The expected tooltips, countdown times and save-box
    // lines below are all worked from this reading.
    platform::FakeClock clock{QDateTime(QDate(2026, 12, 9), QTime(9, 0, 0))};
    // Built from `dir.path()`, so each fixture has its own store file, which is removed with the
    // folder.
    TaskStore store{dir.path(), /*busyWaitMs=*/100};
    QuietPresenter presenter;
    // The holiday data the scheduler plans by (empty: no year covered); tests change it
    // in place, as an import does.
    WorkdayCalendar workdays;
    Scheduler scheduler{store, clock, presenter, nullptr, &workdays};
    test::FakeMessageBoxes boxes;
    ui::TaskEditorMemory memory;
    // Filled in the constructor. Tests change `calendar`, `chooseSoundFile`, `importHolidays` and
    // similar members before a window or editor is built, which then reads them.
    ui::TaskWindowServices services;
    std::unique_ptr<TaskManagerWindow> window;
};

template <typename T>
T* Find(QWidget* w, const char* name) {
    // Object names are the UI's Chinese widget names. A missing name records a failure naming it
    // but returns null, so callers may still use the result in an expression.
    T* found = w->findChild<T*>(U(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Fills hour, minute and second in that order. Each field gets its focus call before the digits,
// in the order a user's tab and typing give, and this moves the field out of its hint text.
void TypeTime(TaskEditorWindow& e, int h, int m, int s) {
    const char* names[] = {"编辑框_时", "编辑框_分", "编辑框_秒"};
    const int values[] = {h, m, s};
    for (int i = 0; i < 3; ++i) {
        auto* box = Find<ui::TimeEntryField>(&e, names[i]);
        box->gotFocus();
        TypeText(box, QString::number(values[i]));
    }
}

// The focus call comes first, as it would for a user, so a grey example shown in the code box is
// dealt with before the code is set. Tests that need the example left in place send their own
// focus events instead.
void TypeCode(TaskEditorWindow& e, const QString& code) {
    e.codeGotFocus();
    e.codeField()->setText(code);
}

}  // namespace

// Pins the text each schedule byte form describes to. It also covers an empty weekly set, a
// monthly one with no day, and forms with an unknown kind (7) or only one byte, which all give an
// empty text.
TEST(TaskText, DescribeSchedule) {
    struct Case { QByteArray b; const char* text; };
    // 33 bytes: two header bytes and one flag for each day 1 to 31. Byte 0 stays 0, so this one is
    // also disabled, and the text does not say so.
    QByteArray monthlyNone(33, '\0');
    monthlyNone[1] = 3;
    const Case cases[] = {
        {Bytes({1, 0}), "一次性"},
        {Bytes({0, 1}), "每天"},
        {Weekly({7, 1, 6}), "每星期日,一,六"},
        {Weekly({7}), "每星期日"},
        {Weekly({}), "每星期"},
        {ui::ScheduleBytes(3, {1, 29}), "每月1,29号"},
        {monthlyNone, "每月号"},
        {Bytes({1, 5}), "倒计时"},
        {Bytes({1, 6}), "延时"},
        {Bytes({1, 4}), "法定工作日"},
        {Bytes({1, 7}), ""},
        {Bytes({1}), ""},
    };
    // The bytes are printed as hex in the failure message to tell the cases apart.
    for (const Case& c : cases) EXPECT_EQ(ui::DescribeSchedule(c.b), U(c.text)) << c.b.toHex().constData();
}

// Checks the parsing rules on both outputs. Days keep the order they were typed in and are not
// sorted ("6-7,1" gives 6, 7, 1). A range expands in place. A day named twice is kept once, where
// it first appears. Valid and invalid parts are collected side by side ("1, x ,3abc" gives day 1
// and the bad parts x and 3abc). Recurrence 0 has neither days nor bad parts.
TEST(TaskText, DayCodesBothWays) {
    struct Case { const char* code; int recurrence; std::vector<int> days; QStringList invalid; };
    const Case cases[] = {
        {"7,1,6", 2, {7, 1, 6}, {}},
        {"7, 1 ,6", 2, {7, 1, 6}, {}},  // blanks around the parts are read past
        {"07", 2, {7}, {}},
        {"1-5", 2, {1, 2, 3, 4, 5}, {}},
        {"1-3,6", 2, {1, 2, 3, 6}, {}},
        {"6-7,1", 2, {6, 7, 1}, {}},
        {"1-3,2-4", 2, {1, 2, 3, 4}, {}},  // each day once
        {"1 - 2", 2, {1, 2}, {}},
        {"1,,2,", 2, {1, 2}, {}},      // empty parts are no days and no fault
        {"７，１、２", 2, {7, 1, 2}, {}},  // full-width digits and separators of a Chinese input method
        {"", 2, {}, {}},
        {"abc", 2, {}, {"abc"}},
        {"8", 2, {}, {"8"}},
        {"0", 2, {}, {"0"}},
        {"-1", 2, {}, {"-1"}},
        {"+1", 2, {}, {"+1"}},
        {"1234", 2, {}, {"1234"}},
        {"5-1", 2, {}, {"5-1"}},       // reversed
        {"1-8", 2, {}, {"1-8"}},
        {"1-", 2, {}, {"1-"}},
        {"1-2-3", 2, {}, {"1-2-3"}},
        {"1, x ,3abc", 2, {1}, {"x", "3abc"}},
        {"1,29", 3, {1, 29}, {}},
        {"28-31", 3, {28, 29, 30, 31}, {}},
        {"0,32,100", 3, {}, {"0", "32", "100"}},
        {"31,45,5a", 3, {31}, {"45", "5a"}},
        {"1", 0, {}, {}},              // not a recurrence with days
    };
    for (const Case& c : cases) {
        const ui::DayCodeCheck check = ui::CheckDayCode(U(c.code), c.recurrence);
        EXPECT_EQ(check.days, c.days) << c.code;
        EXPECT_EQ(check.invalid, c.invalid) << c.code;
        // ok() holds only with at least one day and no bad part. An empty code has no bad part but
        // is still not ok.
        EXPECT_EQ(check.ok(), !c.days.empty() && c.invalid.isEmpty()) << c.code;
        // ParseDayCode keeps the same days CheckDayCode accepts and drops the bad parts without a
        // trace.
        EXPECT_EQ(ui::ParseDayCode(U(c.code), c.recurrence), c.days) << c.code;
    }
    // The bad parts are joined with 、 after a prefix that names the recurrence. With no bad parts
    // the text is empty, and a valid monthly "1" gives none.
    EXPECT_EQ(ui::InvalidDayPartsText(ui::CheckDayCode("1,8,x", 2), 2), U("“星期”周期中有无效的部分：8、x"));
    EXPECT_EQ(ui::InvalidDayPartsText(ui::CheckDayCode("45", 3), 3), U("“月份”周期中有无效的部分：45"));
    EXPECT_EQ(ui::InvalidDayPartsText(ui::CheckDayCode("1", 3), 3), "");

    // Sunday, Monday and Saturday set the flags at byte 2, byte 3 and byte 8.
    EXPECT_EQ(ui::ScheduleBytes(2, ui::ParseDayCode("7,1,6", 2)), Bytes({1, 2, 1, 1, 0, 0, 0, 0, 1}));
    // Monthly day d is flagged at byte d + 1. Day 1 sits at byte 2 and day 29 at byte 30, so
    // together with the enabled byte 0 there are exactly three bytes equal to 1.
    const QByteArray monthly = ui::ScheduleBytes(3, ui::ParseDayCode("1,29", 3));
    ASSERT_EQ(monthly.size(), 33);
    EXPECT_EQ(monthly.count('\x01'), 3);
    EXPECT_EQ(monthly[2], 1);
    EXPECT_EQ(monthly[30], 1);
    // Recurrences without days are just the two header bytes, enabled.
    EXPECT_EQ(ui::ScheduleBytes(0, {}), Bytes({1, 0}));
    EXPECT_EQ(ui::ScheduleBytes(1, {}), Bytes({1, 1}));

    // BuildDayCode lists days in byte order, Sunday first and then ascending, not in the order
    // given: {6, 1, 7} gives "7,1,6" and {29, 1} gives "1,29". No day, or a daily schedule, gives
    // an empty code.
    EXPECT_EQ(ui::BuildDayCode(Weekly({6, 1, 7})), "7,1,6");
    EXPECT_EQ(ui::BuildDayCode(ui::ScheduleBytes(3, {29, 1})), "1,29");
    EXPECT_EQ(ui::BuildDayCode(Weekly({})), "");
    EXPECT_EQ(ui::BuildDayCode(Bytes({1, 1})), "");
}

// Every row's tooltip says when its task rings next (Wednesday 9 December 2026, 09:00:00).
TEST(TaskManager, RowTooltipsSayWhenEachTaskRingsNext) {
    // Next rings from Wednesday 09:00. Daily 07:05 has passed, so Thursday the 10th. Once at 10:00
    // is today. Monday 06:30 is the 14th. Day 31 at 08:00 is Thursday 31 December. The disabled
    // task and the weekly one with no day never ring, with different texts.
    Fixture f;
    QByteArray monthly31 = ui::ScheduleBytes(3, {31});
    f.add(Bytes({1, 1}), {7, 5, 0});               // passed today
    f.add(Bytes({1, 0}), {10, 0, 0});
    f.add(Weekly({1}), {6, 30, 0});
    f.add(monthly31, {8, 0, 0});
    f.add(Bytes({0, 1}), {8, 0, 0});
    f.add(ui::ScheduleBytes(2, {}), {8, 0, 0});    // no day at all
    const char* const tips[] = {
        "下次响铃：12月10日(星期四) 07:05:00", "下次响铃：12月9日(星期三) 10:00:00",
        "下次响铃：12月14日(星期一) 06:30:00", "下次响铃：12月31日(星期四) 08:00:00",
        "已禁用，不会响铃", "不会响铃",
    };
    ASSERT_EQ(f.rows(), 6);
    // The same tooltip is set on every one of the four columns, so a pointer anywhere on the row
    // shows it.
    for (int r = 0; r < 6; ++r)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(f.manager().list()->topLevelItem(r)->toolTip(column), U(tips[r])) << r << " " << column;

    // A pending countdown rings at its instant; the other tasks keep their own next rings.
    f.setCountdown({10, 30, 0});
    // The list was filled before the countdown was written, so it must be filled again to show it.
    f.manager().FillTaskList();
    ASSERT_EQ(f.rows(), 7);
    EXPECT_EQ(f.manager().list()->topLevelItem(0)->toolTip(0), U("下次响铃：12月9日(星期三) 10:30:00"));
    // The countdown row is inserted at the top, so the daily task moves to row 1 with its tooltip
    // unchanged.
    EXPECT_EQ(f.manager().list()->topLevelItem(1)->toolTip(0), U(tips[0]));
}

// The same workday task under two calendars. With no data for 2026, Monday to Friday counts, so
// today at 10:00 rings and the tooltip says the year is missing. With the 9th marked off it rings
// on Thursday the 10th, without that note.
TEST(TaskManager, WorkdayRowsFollowTheCalendarAndSayAYearWithoutData) {
    Fixture f;
    WorkdayCalendar calendar;
    calendar.Set(QDate(2026, 12, 9), false);  // this Wednesday off
    f.add(Bytes({1, 4}), {10, 0, 0});
    struct Case {
        const WorkdayCalendar* calendar;
        const char* tip;
    };
    const Case cases[] = {
        {nullptr, "下次响铃：12月9日(星期三) 10:00:00（2026 年的节假日安排未导入，按周一至周五）"},
        {&calendar, "下次响铃：12月10日(星期四) 10:00:00"},
    };
    for (const Case& c : cases) {
        // Replaced in place because the scheduler holds a pointer to `f.workdays`. The services
        // point at the same object, and the window is dropped so the next `rows()` builds one that
        // reads the new calendar.
        f.workdays.Replace(c.calendar ? *c.calendar : WorkdayCalendar());
        f.services.calendar = &f.workdays;
        f.window.reset();
        ASSERT_EQ(f.rows(), 1);
        EXPECT_EQ(f.row(0)[1], U("法定工作日"));
        EXPECT_EQ(f.manager().list()->topLevelItem(0)->toolTip(0), U(c.tip));
    }
}

TEST(TaskManager, RowsWithAndWithoutAPendingCountdown) {
    Fixture f;
    // This call also builds the window. It is reset at once so the records added next appear when
    // the list is built again.
    EXPECT_EQ(f.rows(), 0);  // only the countdown slot, no countdown pending
    f.window.reset();

    f.add(Bytes({1, 1}), {7, 5, 0}, U("1起床"));
    f.add(Weekly({7, 1, 6}, false), {23, 59, 59}, U("0不显示"));
    // A countdown slot without its instant (an older version's, or one that rang there) holds
    // no pending countdown.
    ASSERT_TRUE(f.store.UpdateRecord(1, {Bytes({1, 5}), Bytes({0, 5, 0}), U("1倒计时"), U("0|1|")}).isDone());
    EXPECT_EQ(f.rows(), 2);
    EXPECT_EQ(f.row(0), QStringList({U("启用"), U("每天"), "07:05:00", U("起床")}));
    // The D of "0不显示" starts with 0, so its prompt column is empty even though it holds text.
    EXPECT_EQ(f.row(1), QStringList({U("禁用"), U("每星期日,一,六"), "23:59:59", ""}));
    EXPECT_EQ(f.manager().list()->columnWidth(1), 87);
    EXPECT_EQ(f.manager().list()->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Pending (at 09:00 it rings at 10:35:00), it is the first row with its time left, which
    // counts down while the window is open; the other rows keep their own states.
    f.setCountdown({10, 35, 0}, U("1泡面"));
    f.manager().FillTaskList();
    ASSERT_EQ(f.rows(), 3);
    EXPECT_EQ(f.row(0), QStringList({U("启用"), U("倒计时"), "01:35:00", U("泡面")}));
    EXPECT_EQ(f.row(1)[0], U("启用"));
    EXPECT_EQ(f.row(2)[0], U("禁用"));
    // 1.5 s are left at 10:34:58.5, and the row shows 00:00:02, so a part second counts as a whole
    // one. WaitFor is needed because the text changes on the window's own refresh.
    f.clock.set(QDateTime(QDate(2026, 12, 9), QTime(10, 34, 58, 500)));
    ASSERT_TRUE(WaitFor([&] { return f.row(0)[2] == "00:00:02"; }));

    // Row 2 is the disabled weekly task, record 3 (record 1 is the slot, record 2 the daily task).
    // Enabling it changes only byte 0.
    f.select({2});
    ASSERT_TRUE(f.batch(TaskManagerWindow::kEnable));
    EXPECT_EQ(f.store.ReadB(3), Weekly({7, 1, 6}, true));
    EXPECT_EQ(f.row(2)[0], U("启用"));
}

TEST(TaskManager, EnableAndDisableWriteOnlyTheEnabledFlag) {
    Fixture f;
    // Records 2, 3 and 4. Rows 0 and 1 are selected, so record 4 shows what an unselected row
    // keeps.
    f.add(Weekly({1, 3}), {6, 30, 0}, U("1晨跑"));
    f.add(Bytes({1, 1}), {8, 0, 0});
    f.add(Bytes({0, 1}), {9, 0, 0});
    f.select({0, 1});
    const uint64_t before = f.scheduler.scansCompleted();
    ASSERT_TRUE(f.batch(TaskManagerWindow::kDisable));
    // A finished batch also leads to a scheduler scan, so the plan follows the new flags.
    EXPECT_TRUE(f.scanned(before));
    EXPECT_EQ(f.row(0)[0], U("禁用"));
    EXPECT_EQ(f.row(1)[0], U("禁用"));
    QByteArray off = Weekly({1, 3});
    // Only the enabled flag differs from the weekly bytes written. C, D and E are checked below to
    // be unchanged.
    off[0] = 0;
    EXPECT_EQ(f.store.ReadB(2), off);
    EXPECT_EQ(f.store.ReadC(2), Bytes({6, 30, 0}));
    EXPECT_EQ(f.store.ReadD(2), U("1晨跑"));
    EXPECT_EQ(f.store.ReadE(2), "0|1|");
    EXPECT_EQ(f.store.ReadB(3), Bytes({0, 1}));
    EXPECT_EQ(f.store.ReadB(4), Bytes({0, 1}));  // not selected: untouched

    f.select({2});
    ASSERT_TRUE(f.batch(TaskManagerWindow::kEnable));
    EXPECT_EQ(f.store.ReadB(4), Bytes({1, 1}));
    EXPECT_EQ(f.row(2)[0], U("启用"));
}

// Every task action from the keyboard: the rows' context menu (Menu key, Shift+F10, a right
// click), Ctrl+E / Ctrl+D, Tab to the toolbar, the keys in the tooltips; disabled rows greyed.
TEST(TaskManager, EveryActionFromTheKeyboardAndDisabledRowsGreyed) {
    // Records 2 (08:00, enabled), 3 (09:00, disabled) and 4 (10:00, enabled), shown as rows 0, 1
    // and 2.
    Fixture f;
    f.add(Bytes({1, 1}), {8, 0, 0});
    f.add(Bytes({0, 1}), {9, 0, 0});
    f.add(Bytes({1, 1}), {10, 0, 0});
    TaskManagerWindow& w = f.manager();
    ASSERT_TRUE(ShowActive(&w));
    QTreeWidget* list = w.list();
    // The grey a disabled row is painted with is the palette's disabled text colour, checked on
    // the first and the prompt column.
    const QColor grey = list->palette().color(QPalette::Disabled, QPalette::Text);
    auto greyed = [&](int r) { return list->topLevelItem(r)->foreground(0).color() == grey &&
                                      list->topLevelItem(r)->foreground(3).color() == grey; };
    EXPECT_FALSE(greyed(0));
    EXPECT_TRUE(greyed(1));

    QMenu* menu = w.rowMenu();
    ASSERT_TRUE(menu);
    QStringList captions;
    for (QAction* a : menu->actions()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{U("编辑"), U("启用"), U("禁用"), U("删除")}));
    // Gives the menu action with that caption, or null when none has it.
    auto action = [&](const char* caption) {
        for (QAction* a : menu->actions())
            if (a->text() == U(caption)) return a;
        return static_cast<QAction*>(nullptr);
    };
    // Each way of asking opens the menu on the row the keyboard or the pointer is on.
    struct Way { const char* what; std::function<void()> ask; int row; };
    const Way ways[] = {
        {"Menu key", [&] { QTest::keyClick(list, Qt::Key_Menu); }, 0},
        {"Shift+F10", [&] { QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier); }, 0},
        {"right click", [&] {
             const QPoint at = list->visualItemRect(list->topLevelItem(2)).center();
             QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
             QApplication::sendEvent(list->viewport(), &event);
         }, 2},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        f.select({0});
        // Makes row 0 current without changing the selection, so the keyboard ways open the menu
        // on row 0.
        list->setCurrentItem(list->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
        list->setFocus();
        way.ask();
        ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
        // Each way leaves exactly one row selected: the current row for the keys, the clicked row
        // 2 for the pointer.
        EXPECT_EQ(list->selectedItems(), QList<QTreeWidgetItem*>{list->topLevelItem(way.row)});
        // Hidden before the next way, so the next wait sees a menu opened by that way and not one
        // left open.
        menu->hide();
    }

    // 禁用 from the menu writes the selected task and greys its row.
    f.select({2});
    QTest::keyClick(list, Qt::Key_Menu);
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
    bool finished = false;
    // Stays connected for the rest of the test. `finished` outlives it, and the key cases below
    // set it back to false before each use.
    QObject::connect(&w, &TaskManagerWindow::batchFinished, [&] { finished = true; });
    // Row 2 is record 4. Disabling it sets its B to {0, 1} and greys the row.
    action("禁用")->trigger();
    menu->hide();
    ASSERT_TRUE(WaitFor([&] { return finished; }));
    EXPECT_EQ(f.store.ReadB(4), Bytes({0, 1}));
    EXPECT_EQ(f.row(2)[0], U("禁用"));
    EXPECT_TRUE(greyed(2));

    // Ctrl+E and Ctrl+D from the list, through the window's shortcuts.
    struct KeyCase { Qt::Key key; QByteArray b; const char* state; };
    // Record 3, row 1: Ctrl+E writes {1, 1} and Ctrl+D writes {0, 1}. The row is grey only after
    // Ctrl+D.
    for (const KeyCase& k : {KeyCase{Qt::Key_E, Bytes({1, 1}), "启用"}, KeyCase{Qt::Key_D, Bytes({0, 1}), "禁用"}}) {
        finished = false;
        f.select({1});
        list->setFocus();
        QTest::keyClick(list, k.key, Qt::ControlModifier);
        ASSERT_TRUE(WaitFor([&] { return finished; })) << k.state;
        EXPECT_EQ(f.store.ReadB(3), k.b) << k.state;
        EXPECT_EQ(f.row(1)[0], U(k.state));
        EXPECT_EQ(greyed(1), k.key == Qt::Key_D);
    }

    // Tab leaves the list for the toolbar's buttons, and Shift+Tab comes back.
    ASSERT_TRUE(ShowActive(&w));
    Focus(list);
    // The first Tab from the list must land on a toolbar button, whichever one it is. Backtab from
    // there must land on the list again.
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_TRUE(qobject_cast<QToolButton*>(QApplication::focusWidget())) << QApplication::focusWidget();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), list);

    // The tooltips name the keys.
    auto* bar = w.findChild<QToolBar*>(U("工具条1"));
    ASSERT_TRUE(bar);
    // Separators carry no shortcut and are skipped. Every other action's tooltip must contain its
    // key in the platform's own notation.
    for (QAction* a : bar->actions()) {
        if (a->isSeparator()) continue;
        EXPECT_FALSE(a->shortcut().isEmpty()) << a->text().toStdString();
        EXPECT_TRUE(a->toolTip().contains(a->shortcut().toString(QKeySequence::NativeText))) << a->text().toStdString();
    }
}

TEST(TaskManager, DeleteAsksThenRemovesTheSelectedTasks) {
    Fixture f;
    // Five daily tasks at 10:00:00 to 10:00:04, records 2 to 6, so the store counts 6 records with
    // the slot.
    for (int i = 0; i < 5; ++i) f.add(Bytes({1, 1}), {10, 0, i});

    // With no row selected, the only result is a warning. No question is asked and nothing is
    // written.
    f.manager().ToolbarClicked(TaskManagerWindow::kDelete);  // nothing selected
    ASSERT_EQ(f.boxes.shown.size(), 1);
    EXPECT_EQ(f.boxes.shown[0].title, U("删除任务"));
    EXPECT_EQ(f.boxes.shown[0].text, U("请选择要删除的任务！\r\n（可以选择多项任务）"));
    EXPECT_EQ(f.boxes.shown[0].icon, BoxIcon::Warning);

    f.select({0, 2, 3});
    // Cancel at the question writes nothing, so all five rows and six records stay.
    f.boxes.answers = {BoxAnswer::Cancel};
    f.manager().ToolbarClicked(TaskManagerWindow::kDelete);
    ASSERT_EQ(f.boxes.shown.size(), 2);
    EXPECT_EQ(f.boxes.shown[1].title, U("编辑任务"));
    EXPECT_EQ(f.boxes.shown[1].text, U("确认要删除选定的 3 项任务？\r\n此操作无法恢复！"));
    EXPECT_EQ(f.boxes.shown[1].icon, BoxIcon::None);
    EXPECT_EQ(f.boxes.shown[1].buttons, BoxButtons::OkCancel);
    EXPECT_EQ(f.rows(), 5);
    EXPECT_EQ(f.store.RecordCount(), 6);

    f.boxes.answers = {BoxAnswer::Ok};
    // OK deletes the selected rows, those of seconds 0, 2 and 3. The rows of seconds 1 and 4
    // remain, and the purge renumbers them as records 2 and 3.
    ASSERT_TRUE(f.batch(TaskManagerWindow::kDelete));
    ASSERT_EQ(f.rows(), 2);
    EXPECT_EQ(f.row(0)[2], "10:00:01");
    EXPECT_EQ(f.row(1)[2], "10:00:04");
    // Purged: the rows stand for consecutive records again.
    EXPECT_EQ(f.store.RecordCount(), 3);
    EXPECT_EQ(f.store.ReadC(2), Bytes({10, 0, 1}));
    EXPECT_EQ(f.store.ReadC(3), Bytes({10, 0, 4}));

    // The Delete key asks the same question.
    f.select({1});
    f.boxes.answers = {BoxAnswer::Cancel};
    // The Delete key asks the same question, counting one task. Cancel again keeps both rows.
    Key(f.manager().list(), Qt::Key_Delete);
    EXPECT_EQ(f.boxes.shown.last().text, U("确认要删除选定的 1 项任务？\r\n此操作无法恢复！"));
    EXPECT_EQ(f.rows(), 2);
}

// Deleting or disabling the countdown row ends the countdown: the slot stays (cleared), no
// ordinary task moves into it, and the plan holds the other tasks only.
TEST(TaskManager, DeletingOrDisablingTheCountdownRowEndsTheCountdownAndKeepsItsSlot) {
    // The same steps once for delete and once for disable, each with a fresh fixture. The OK
    // answer serves the delete's question and goes unused by disable.
    for (const int button : {int(TaskManagerWindow::kDelete), int(TaskManagerWindow::kDisable)}) {
    SCOPED_TRACE(button);
    Fixture f;
    f.add(Bytes({1, 1}), {10, 0, 0});
    f.add(Bytes({1, 1}), {11, 0, 0});
    // At 09:00 the countdown at 00:05 is tomorrow's. It is pending, so it is row 0 above the 10:00
    // and 11:00 tasks.
    f.setCountdown({0, 5, 0});
    ASSERT_EQ(f.rows(), 3);
    f.select({0});
    f.boxes.answers = {BoxAnswer::Ok};
    const uint64_t before = f.scheduler.scansCompleted();
    ASSERT_TRUE(f.batch(button));
    ASSERT_TRUE(f.scanned(before));
    // The counter ticking is not enough: the test also waits until no scan is running, so the plan
    // read below is the finished one.
    ASSERT_TRUE(WaitFor([&] { return !f.scheduler.scanBusy(); }));

    EXPECT_TRUE(f.store.CountdownDue().isAbsent());
    EXPECT_EQ(f.store.RecordCount(), 3);
    // The slot stays as record 1 with B cleared to {0, 0}, and record 2 is still the 10:00 task,
    // so no task moved into the slot.
    EXPECT_EQ(f.store.ReadB(1), Bytes({0, 0}));
    EXPECT_EQ(f.store.ReadC(2), Bytes({10, 0, 0}));
    ASSERT_EQ(f.rows(), 2);
    EXPECT_EQ(f.row(0)[0], U("启用"));
    std::vector<int> planned;
    for (const PendingAlarm& a : f.scheduler.pendingAlarms()) planned.push_back(a.record);
    // Only records 2 and 3 are planned. The ended countdown is not.
    EXPECT_EQ(planned, (std::vector<int>{2, 3}));
    }
}

// A ring deletes a once task and purges while the list still shows it: every row keeps
// acting on the task it shows, not on the record that now has its old number.
TEST(TaskManager, RowsActOnTheirOwnTasksAfterAPurgeMovedTheNumbers) {
    Fixture f;
    // The record numbers at the end of each line are the ones before any purge.
    f.add(Bytes({1, 0}), {7, 0, 0});  // 2: rings and goes
    f.add(Bytes({1, 1}), {8, 0, 0});  // 3
    f.add(Bytes({1, 1}), {9, 0, 0});  // 4
    f.add(Bytes({1, 1}), {10, 0, 0});  // 5
    ASSERT_EQ(f.rows(), 4);
    ASSERT_TRUE(f.store.DeleteRecord(2).isDone());
    // Deleted and purged straight in the store, so the list still shows four rows with the 7:00
    // task at the top.
    ASSERT_TRUE(f.store.Purge().isDone());  // 8:00 is now record 2, 9:00 record 3, 10:00 record 4

    // Row 2 still shows 9:00, now record 3. Disabling must reach record 3, not record 4, which had
    // that number when the list was filled.
    f.select({2});  // shows 9:00
    ASSERT_TRUE(f.batch(TaskManagerWindow::kDisable));
    EXPECT_EQ(f.store.ReadB(3), Bytes({0, 1}));  // 9:00
    EXPECT_EQ(f.store.ReadB(4), Bytes({1, 1}));  // 10:00 untouched

    // The list was filled again after the disable: the rung 7:00 task is gone from it.
    ASSERT_EQ(f.rows(), 3);
    f.select({0});  // shows 8:00
    f.boxes.answers = {BoxAnswer::Ok};
    // Row 0 shows 8:00, record 2. After the delete and purge, 9:00 is record 2 and 10:00 is record
    // 3.
    ASSERT_TRUE(f.batch(TaskManagerWindow::kDelete));
    ASSERT_EQ(f.store.RecordCount(), 3);
    EXPECT_EQ(f.store.ReadC(2), Bytes({9, 0, 0}));
    EXPECT_EQ(f.store.ReadC(3), Bytes({10, 0, 0}));

    // Another ring removes 9:00 behind the list's back: 10:00 becomes record 2.
    ASSERT_TRUE(f.store.DeleteRecord(2).isDone());
    ASSERT_TRUE(f.store.Purge().isDone());
    // The editor opened on a row loads and saves that row's task.
    f.select({1});  // shows 10:00
    QString loaded;
    QObject::connect(&f.manager(), &TaskManagerWindow::editorOpening, [&](QWidget* w) {
        auto* e = static_cast<TaskEditorWindow*>(w);
        loaded = Find<ui::TimeEntryField>(e, "编辑框_时")->text();
        // Queued with a zero timer so the edit and Save run once the editor is showing.
        // ToolbarClicked returns only after that, which the checks right after it rely on.
        QTimer::singleShot(0, e, [e] {
            auto* minute = e->findChild<ui::TimeEntryField*>(U("编辑框_分"));
            minute->setNumber(30);
            e->Save();
        });
    });
    f.manager().ToolbarClicked(TaskManagerWindow::kEdit);
    // The editor loaded the 10:00 task, now record 2, through the row's link to its task and not
    // through the old number 3.
    EXPECT_EQ(loaded, "10");
    EXPECT_EQ(f.store.ReadC(2), Bytes({10, 30, 0}));
    // The save wrote record 2 in place. Record 3 no longer exists after the purge.
    EXPECT_TRUE(f.store.ReadC(3).isAbsent());
    ASSERT_EQ(f.rows(), 1);  // filled again after the save: the rung 9:00 task is gone
    EXPECT_EQ(f.row(0)[2], "10:30:00");
}

// A ring falls due while "确认要删除…" is open: it removes its once task, purges and refills
// the list. OK then deletes exactly the tasks chosen before the question (the ring's one is
// gone already), whichever rows they now are; with the last row chosen nothing crashes.
TEST(TaskManager, DeleteActsOnTheTasksChosenBeforeTheQuestion) {
    // Five once tasks at 7:00 to 11:00 are records 2 to 6. In each case, while the question is
    // open, the task of row `rung` is removed and the list refilled. For example, with rows 2 and
    // 3 (9:00 and 10:00) chosen and row 0 removed, OK must delete 9:00 and 10:00, leaving 8:00 and
    // 11:00.
    const struct {
        const char* what;
        std::vector<int> chosen;  // rows, of 7:00 8:00 9:00 10:00 11:00
        int rung;                 // the row whose task the ring removes
        std::vector<int> left;    // hours left afterwards
    } cases[] = {
        {"ring removes a row above the chosen ones", {2, 3}, 0, {8, 11}},
        {"ring removes a chosen row", {1, 2}, 1, {7, 10, 11}},
        {"last row chosen", {4}, 0, {8, 9, 10}},
        {"every row chosen", {0, 1, 2, 3, 4}, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        for (int h = 7; h <= 11; ++h) f.add(Bytes({1, 0}), {h, 0, 0});
        ASSERT_EQ(f.rows(), 5);
        f.manager().list()->clearSelection();
        for (int r : c.chosen) f.manager().list()->topLevelItem(r)->setSelected(true);
        // The removed task is named by key, read before the question, because row numbers shift
        // once the list is refilled.
        const qint64 rungKey = f.manager().keyOfRow(c.rung);
        // Runs while the question box is shown, in the place of a ring that falls due meanwhile.
        f.boxes.onShow = [&](const test::FakeMessageBoxes::Box&) {
            ASSERT_TRUE(f.store.DeleteKey(rungKey).isDone());
            ASSERT_TRUE(f.store.Purge().isDone());
            f.manager().FillTaskList();
        };
        f.boxes.answers = {BoxAnswer::Ok};
        ASSERT_TRUE(f.batch(TaskManagerWindow::kDelete));
        // The count in the question is the number chosen before the ring, even when the ring
        // removes one of them.
        EXPECT_EQ(f.boxes.shown[0].text,
                  U("确认要删除选定的 %1 项任务？\r\n此操作无法恢复！").arg(c.chosen.size()));
        std::vector<int> left;
        // Record 1 (the slot) and deleted records are skipped. The first byte of C is the hour, so
        // `left` holds the hours still stored.
        for (const TaskRow& r : f.store.ReadAll().value())
            if (r.number > 1 && !r.deleted) left.push_back(static_cast<unsigned char>(r.C.at(0)));
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(f.rows(), static_cast<int>(c.left.size()));
    }
}

// "删除", "启用" and "禁用" that the store cannot write say so, naming the file and the cause;
// nothing of the batch is written and the list shows what the store holds.
TEST(TaskManager, FailedBatchesAreNamedAndChangeNothing) {
    const struct {
        int button;
        const char* title;
        const char* text;
    } buttons[] = {
        {TaskManagerWindow::kDelete, "删除任务", "任务删除失败！"},
        {TaskManagerWindow::kEnable, "启用任务", "任务启用失败！"},
        {TaskManagerWindow::kDisable, "禁用任务", "任务禁用失败！"},
    };
    const struct {
        const char* what;
        const char* reason;
        // Returns a handle that keeps the fault in place for as long as it lives. A
        // shared_ptr<void> lets both causes, a lock and a size limit, share one type.
        std::function<std::shared_ptr<void>(const QString& path)> spoil;
    } causes[] = {
        {"held by another program", "文件正被其他程序占用",
         [](const QString& path) {
             // A second connection takes an exclusive lock on the store's file, so the store
             // cannot write for as long as it is held. The shared_ptr's deleter closes that
             // connection.
             sqlite3* holder = nullptr;
             sqlite3_open(path.toUtf8().constData(), &holder);
             sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
             return std::shared_ptr<void>(holder, [](void* h) { sqlite3_close(static_cast<sqlite3*>(h)); });
         }},
        {"full disk", "磁盘已满",
         [](const QString&) { return std::shared_ptr<void>(std::make_shared<test::FileSizeLimit>(1024)); }},
    };
    for (const auto& b : buttons) {
        for (const auto& cause : causes) {
            SCOPED_TRACE(std::string(b.title) + ", " + cause.what);
            Fixture f;
            f.add(Bytes({1, 1}), {7, 0, 0});
            f.add(Bytes({0, 1}), {8, 0, 0});
            f.add(Bytes({1, 1}), {9, 0, 0});
            ASSERT_EQ(f.rows(), 3);
            const QStringList before{f.row(0).join('|'), f.row(1).join('|'), f.row(2).join('|')};
            // The file's bytes are read before the batch, to show afterwards that nothing of it
            // was written.
            const QByteArray bytes = test::ReadBytes(f.store.path());
            f.select({0, 1, 2});
            f.boxes.answers = {BoxAnswer::Ok};
            {
                // The fault is held only for the batch. Leaving the block drops it, so the
                // comparison and refill below can read the file.
                const auto spoiled = cause.spoil(f.store.path());
                ASSERT_TRUE(f.batch(b.button));
            }
            // Delete first shows its question and then the error. Enable and disable show the
            // error alone.
            ASSERT_EQ(f.boxes.shown.size(), b.button == TaskManagerWindow::kDelete ? 2 : 1);
            const auto& box = f.boxes.shown.last();
            EXPECT_EQ(box.icon, BoxIcon::Critical);
            EXPECT_EQ(box.title, U(b.title));
            // The text is the action's failure line, then the database path and the cause on a new
            // line.
            EXPECT_EQ(box.text, U(b.text) + U("\n任务数据库“%1”：").arg(f.store.path()) + U(cause.reason));
            EXPECT_EQ(test::ReadBytes(f.store.path()), bytes);
            f.manager().FillTaskList();
            // Refilled from the store, the rows equal those from before the batch, so no part of
            // the batch was kept.
            EXPECT_EQ((QStringList{f.row(0).join('|'), f.row(1).join('|'), f.row(2).join('|')}), before);
        }
    }
}

// A batch refills the list once, in one step: a screen reader hears one removal of every
// row, not one per row.
TEST(TaskManager, ABatchRefillsTheListInOneStep) {
    Fixture f;
    // The recursive query counts i from 2 to 301 and inserts 300 enabled daily tasks at 07:00:00
    // straight into the records table. The open list only sees them after FillTaskList.
    const std::string fill =
        "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 301) "
        "INSERT INTO records(num, B, C, D, E) SELECT i, x'0101', x'070000', '1x', '0|1|' FROM n;";
    sqlite3* db = nullptr;
    sqlite3_open(f.store.path().toUtf8().constData(), &db);
    sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    f.manager().FillTaskList();
    ASSERT_EQ(f.rows(), 300);
    f.manager().list()->selectAll();
    std::vector<std::pair<int, int>> removals;
    int resets = 0;
    QAbstractItemModel* model = f.manager().list()->model();
    // Records every removal of rows and every model reset, to check how the refill reaches the
    // list's model.
    QObject::connect(model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) { removals.emplace_back(first, last); });
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    f.boxes.answers = {BoxAnswer::Ok};
    ASSERT_TRUE(f.batch(TaskManagerWindow::kDelete));
    EXPECT_EQ(f.rows(), 0);
    // The 300 rows leave in a single removal of rows 0 to 299, not one per row, and with no model
    // reset.
    EXPECT_EQ(removals, (std::vector<std::pair<int, int>>{{0, 299}}));
    EXPECT_EQ(resets, 0);
    // Only the slot is left after the purge.
    EXPECT_EQ(f.store.RecordCount(), 1);  // purged: only the countdown slot is left
}

TEST(TaskManager, EditNeedsASelectionAndOpensTheFirstSelectedRow) {
    Fixture f;
    f.add(Bytes({1, 1}), {7, 0, 0});
    f.add(Bytes({1, 1}), {8, 0, 0});
    f.add(Bytes({1, 1}), {9, 0, 0});
    int opened = 0;
    QString title, hour;
    QObject::connect(&f.manager(), &TaskManagerWindow::editorOpening, [&](QWidget* w) {
        ++opened;
        title = w->windowTitle();
        hour = Find<ui::TimeEntryField>(w, "编辑框_时")->text();
        // Rejected on a zero timer so the editor closes once shown and ToolbarClicked returns. The
        // title and hour are read before that, while the editor is open.
        QTimer::singleShot(0, w, [w] { static_cast<QDialog*>(w)->reject(); });
    });
    // Without a selection the editor never opens, and a box asks for a task.
    f.manager().ToolbarClicked(TaskManagerWindow::kEdit);
    EXPECT_EQ(opened, 0);
    ASSERT_EQ(f.boxes.shown.size(), 1);
    EXPECT_EQ(f.boxes.shown[0].title, U("编辑任务"));
    EXPECT_EQ(f.boxes.shown[0].text, U("请选择一个要编辑的任务！"));

    // Selected in the order 2, 1, 0. The editor opens on row 0, the first in the list's order, not
    // the first selected, so the hour is 7.
    f.select({2, 1, 0});
    f.manager().ToolbarClicked(TaskManagerWindow::kEdit);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(title, U("编辑闹铃任务"));
    EXPECT_EQ(hour, "7");

    f.manager().ToolbarClicked(TaskManagerWindow::kAdd);
    EXPECT_EQ(title, U("添加闹铃任务"));
    // The add editor shows the hour field's hint, 时, instead of a number.
    EXPECT_EQ(hour, U("时"));
}

TEST(TaskEditor, ChecksItsEntriesBeforeSaving) {
    Fixture f;
    auto e = f.editor();
    auto* list = Find<QComboBox>(e.get(), "组合框1");
    // The recurrence list has five entries and starts at once, which has no code box.
    EXPECT_EQ(list->count(), 5);
    EXPECT_EQ(list->currentText(), U("一次性"));
    EXPECT_TRUE(Find<QLineEdit>(e.get(), "编辑框_代码")->isHidden());

    Find<ui::TimeEntryField>(e.get(), "编辑框_时")->setNumber(7);
    Find<ui::TimeEntryField>(e.get(), "编辑框_分")->setNumber(0);
    // Only hour and minute were set, so one field still shows its hint and the time counts as
    // empty.
    e->Save();  // the second box still shows its hint
    ASSERT_EQ(f.boxes.shown.size(), 1);
    EXPECT_EQ(f.boxes.shown[0].title, U("响铃时间"));
    EXPECT_EQ(f.boxes.shown[0].text, U("时、分、秒不能为空！"));
    EXPECT_EQ(f.boxes.shown[0].icon, BoxIcon::Warning);

    TypeTime(*e, 7, 0, 0);
    // For each case the code box is cleared. With no valid day at all the message is the general
    // one; with at least one valid day and some bad parts, the bad parts are listed.
    struct Case { int recurrence; const char* code; const char* message; };  // code null: the grey example
    const Case cases[] = {
        {2, "", "请正确输入“星期”周期！"},
        {3, "", "请正确输入“月份”周期！"},
        {2, nullptr, "请正确输入“星期”周期！"},
        {3, nullptr, "请正确输入“月份”周期！"},
        {2, "abc", "请正确输入“星期”周期！"},  // no part names a day
        {3, "45", "请正确输入“月份”周期！"},
        {3, ",", "请正确输入“月份”周期！"},
        {2, "1-5,8", "“星期”周期中有无效的部分：8\n请改正后再保存。"},
        {3, "1,45,x", "“月份”周期中有无效的部分：45、x\n请改正后再保存。"},
    };
    for (const Case& c : cases) {
        list->setCurrentIndex(c.recurrence);
        e->codeGotFocus();
        e->codeField()->clear();
        if (c.code && *c.code) e->codeField()->setText(U(c.code));
        // A null code stands for the grey example. Focus leaving an empty box shows it, and Save
        // must not take it for a code.
        if (!c.code) {
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(e->codeField(), &out);
            ASSERT_TRUE(e->codeShowsExample());
        }
        // Cleared so that box 0 is this case's only box.
        f.boxes.shown.clear();
        e->Save();
        ASSERT_EQ(f.boxes.shown.size(), 1);
        EXPECT_EQ(f.boxes.shown[0].title, U("循环周期"));
        EXPECT_EQ(f.boxes.shown[0].text, U(c.message));
    }
    // None of the rejected saves added a record.
    EXPECT_EQ(f.store.RecordCount(), 1);  // nothing saved

    // Once needs no code, so this save passes. At 09:00, 07:00 has passed, so it rings tomorrow,
    // and the task is stored enabled as {1, 0}.
    list->setCurrentIndex(0);
    f.boxes.shown.clear();
    e->Save();
    // 07:00 has passed at 09:00: the once task rings tomorrow, and the box says so.
    EXPECT_EQ(f.boxes.shown[0].text, U("数据成功保存！\n下次响铃：明天 07:00:00"));
    EXPECT_EQ(f.store.ReadB(2), Bytes({1, 0}));
}

// The save box's second line says when the saved task rings, or why it will not yet.
TEST(TaskEditor, TheSaveBoxSaysWhenTheTaskRings) {
    struct Case {
        const char* what;
        int recurrence;
        const char* code;
        TimeTriple time;
        bool countdownPending;
        const char* line;
    };
    // The fake clock stands at Wednesday 2026-12-09 09:00:00.
    const Case cases[] = {
        {"once, later today", 0, nullptr, {9, 30, 0}, false, "下次响铃：今天 09:30:00"},
        {"once, this very second", 0, nullptr, {9, 0, 0}, false, "下次响铃：今天 09:00:00"},
        {"daily, passed today", 1, nullptr, {8, 0, 0}, false, "下次响铃：明天 08:00:00"},
        {"weekly, Monday", 2, "1", {7, 0, 0}, false, "下次响铃：12月14日(星期一) 07:00:00"},
        {"monthly, the 1st", 3, "1", {7, 0, 0}, false, "下次响铃：2027年1月1日(星期五) 07:00:00"},
        {"beside a pending countdown, which holds nothing back", 1, nullptr, {10, 0, 0}, true, "下次响铃：今天 10:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // The countdown is pending before the editor opens, so the editor starts with it in the
        // store.
        if (c.countdownPending) f.setCountdown({23, 0, 0});
        auto e = f.editor();
        Find<QComboBox>(e.get(), "组合框1")->setCurrentIndex(c.recurrence);
        if (c.code) TypeCode(*e, U(c.code));
        TypeTime(*e, c.time.hour, c.time.minute, c.time.second);
        e->Save();
        ASSERT_EQ(f.boxes.shown.size(), 1);
        EXPECT_EQ(f.boxes.shown[0].title, U("保存任务"));
        EXPECT_EQ(f.boxes.shown[0].text, U("数据成功保存！\n") + U(c.line));
    }
}

// A task saved for a few seconds from now is planned while "数据成功保存！" is still open: the
// plan does not wait for someone to answer the box.
TEST(TaskEditor, PlansTheSavedTaskBeforeItsBoxIsAnswered) {
    Fixture f;
    auto e = f.editor();
    // 09:00:30 is 30 seconds after the clock's time, so the task is due soon.
    TypeTime(*e, 9, 0, 30);
    const uint64_t before = f.scheduler.scansCompleted();
    bool scannedWhileOpen = false;
    // The fake boxes call this while the box is shown. The scan must have run by then, before
    // anyone answers.
    f.boxes.onShow = [&](const test::FakeMessageBoxes::Box& box) {
        if (box.text.startsWith(U("数据成功保存！"))) scannedWhileOpen = f.scanned(before);
    };
    e->Save();
    ASSERT_EQ(f.boxes.shown.size(), 1);
    EXPECT_TRUE(f.boxes.shown[0].text.startsWith(U("数据成功保存！")));
    EXPECT_TRUE(scannedWhileOpen);
    // The plan holds exactly the saved task, and no countdown was set.
    EXPECT_EQ(f.scheduler.pendingAlarms().size(), 1u);
}

TEST(TaskEditor, SavesWeeklyAndMonthlyTasksByteForByte) {
    struct Case { int recurrence; const char* code; QByteArray b; };
    // Day 1 is flagged at byte 2 and day 29 at byte 30, after the enabled byte and kind 3.
    QByteArray monthly(33, '\0');
    monthly[0] = 1;
    monthly[1] = 3;
    monthly[2] = 1;
    monthly[30] = 1;
    const Case cases[] = {
        {2, "7,1,6", Bytes({1, 2, 1, 1, 0, 0, 0, 0, 1})},
        {2, "7, 1, 6", Bytes({1, 2, 1, 1, 0, 0, 0, 0, 1})},
        {2, "1-5", Bytes({1, 2, 0, 1, 1, 1, 1, 1, 0})},
        {2, "1-3,6", Bytes({1, 2, 0, 1, 1, 1, 0, 0, 1})},
        {3, "1,29", monthly},
        {1, "", Bytes({1, 1})},
        {4, "", Bytes({1, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Fixture f;
        auto e = f.editor();
        bool saved = false;
        QObject::connect(e.get(), &TaskEditorWindow::saved, [&] { saved = true; });
        TypeTime(*e, 6, 5, 0);
        Find<QComboBox>(e.get(), "组合框1")->setCurrentIndex(c.recurrence);
        // Only weekly and monthly have a code box. The empty codes of the other cases are never
        // typed.
        if (c.recurrence == 2 || c.recurrence == 3) TypeCode(*e, U(c.code));
        // Ticking the prompt box enables its field. D is then stored as 1 followed by the text,
        // and E keeps its default "0|1|".
        Find<QCheckBox>(e.get(), "选择框_提示语")->click();
        auto* prompt = Find<QLineEdit>(e.get(), "编辑框_提示语");
        EXPECT_TRUE(prompt->isEnabled());
        TypeText(prompt, U("该起床了"));
        const uint64_t before = f.scheduler.scansCompleted();
        e->Save();
        EXPECT_TRUE(saved);
        // The save also leads to a scheduler scan.
        EXPECT_TRUE(f.scanned(before));
        ASSERT_EQ(f.boxes.shown.size(), 1);
        EXPECT_EQ(f.boxes.shown[0].title, U("保存任务"));
        EXPECT_EQ(f.boxes.shown[0].icon, BoxIcon::Information);
        ASSERT_EQ(f.store.RecordCount(), 2);
        EXPECT_EQ(f.store.ReadB(2), c.b);
        EXPECT_EQ(f.store.ReadC(2), Bytes({6, 5, 0}));
        EXPECT_EQ(f.store.ReadD(2), U("1该起床了"));
        EXPECT_EQ(f.store.ReadE(2), "0|1|");
    }
}

TEST(TaskEditor, WorkdayHasNoDayCodeAndSaysAYearWithoutData) {
    // The first case has no calendar at all, so 2026 is without data and the note is shown. The
    // second covers 2026 and hides it.
    Fixture f;  // Wednesday 2026-12-09, 09:00
    WorkdayCalendar covers2026;
    covers2026.CoverYear(2026);
    struct Case {
        const WorkdayCalendar* calendar;
        const char* note;  // empty: hidden
    };
    const Case cases[] = {
        {nullptr, "（2026 年的节假日安排未导入，按周一至周五）"},
        {&covers2026, ""},
    };
    for (const Case& c : cases) {
        // Set before the editor is made, since the editor reads the calendar from the services.
        f.services.calendar = c.calendar;
        auto e = f.editor();
        TypeTime(*e, 6, 5, 0);
        auto* list = Find<QComboBox>(e.get(), "组合框1");
        EXPECT_EQ(list->itemText(4), U("法定工作日"));
        list->setCurrentIndex(4);
        EXPECT_EQ(e->recurrence(), 4);
        // Workday takes no day code: the code box and the picker button are hidden.
        EXPECT_TRUE(e->codeField()->isHidden());
        EXPECT_TRUE(Find<QPushButton>(e.get(), "按钮_选择代码")->isHidden());
        EXPECT_EQ(e->holidayNote()->isHidden(), QString::fromUtf8(c.note).isEmpty());
        if (!e->holidayNote()->isHidden()) EXPECT_EQ(e->holidayNote()->text(), U(c.note));
        // Choosing another recurrence hides the note again and brings the code box back.
        list->setCurrentIndex(2);  // another recurrence: no note, the code is back
        EXPECT_TRUE(e->holidayNote()->isHidden());
        EXPECT_FALSE(e->codeField()->isHidden());
    }
    // Opened on a saved workday task, the list shows it.
    f.add(Bytes({1, 4}), {7, 0, 0});
    // An editor opened on a stored {1, 4} task selects entry 4 and hides the code box.
    auto e = f.editor(f.store.KeyOf(2).valueOr(0));
    EXPECT_EQ(Find<QComboBox>(e.get(), "组合框1")->currentIndex(), 4);
    EXPECT_TRUE(e->codeField()->isHidden());
}

TEST(TaskEditor, ImportHolidaysSaysWhatWasImportedOrWhy) {
    struct Case {
        platform::Result<HolidayImport> answer;
        BoxIcon icon;
        const char* says;
        bool noteAfter;
    };
    HolidayImport done;
    done.years = {2026};
    done.offDays = 2;
    done.workedDays = 1;
    // Success gives an information box with the years and day counts. A damaged file gives a
    // warning that nothing was changed. A write error gives a critical box with its cause. The
    // note stays only after a failure.
    const Case cases[] = {
        {platform::Result<HolidayImport>::done(done), BoxIcon::Information, "已导入 2026 年的节假日安排：休息 2 天，调休上班 1 天。", false},
        {platform::Result<HolidayImport>::failed(platform::DbError::Damaged, U("不是 iCalendar 文件")), BoxIcon::Warning,
         "没有做任何更改", true},
        {platform::Result<HolidayImport>::failed(platform::DbError::Io, U("无法写入 x")), BoxIcon::Critical, "无法写入 x", true},
    };
    for (const Case& c : cases) {
        Fixture f;
        WorkdayCalendar calendar;
        f.services.calendar = &calendar;
        QString asked;
        f.services.chooseHolidayFile = [](QWidget*) { return QStringLiteral("/tmp/h.ics"); };
        // Records the path it was asked for. On success it marks 2026 covered in the calendar the
        // editor reads, so the note can go away afterwards.
        f.services.importHolidays = [&](const QString& path) {
            asked = path;
            if (c.answer.isDone()) calendar.CoverYear(2026);
            return c.answer;
        };
        auto e = f.editor();
        TypeTime(*e, 6, 5, 0);
        Find<QComboBox>(e.get(), "组合框1")->setCurrentIndex(4);
        EXPECT_FALSE(e->holidayNote()->isHidden());
        auto* button = Find<QPushButton>(e.get(), "按钮_导入节假日安排");
        EXPECT_FALSE(button->isHidden());
        button->click();
        EXPECT_EQ(asked, QStringLiteral("/tmp/h.ics"));
        ASSERT_EQ(f.boxes.shown.size(), 1);
        EXPECT_EQ(f.boxes.shown[0].icon, c.icon);
        EXPECT_TRUE(f.boxes.shown[0].text.contains(U(c.says))) << f.boxes.shown[0].text.toStdString();
        EXPECT_EQ(!e->holidayNote()->isHidden(), c.noteAfter);
    }
    // Without an import service there is no button.
    Fixture f;
    // With no import service set in a fresh fixture, the button stays hidden.
    EXPECT_TRUE(Find<QPushButton>(f.editor().get(), "按钮_导入节假日安排")->isHidden());
}

// "独立闹铃：" enables its row; the chosen file and play count are saved as field E, come back
// when the task is edited, and the task list names the file.
TEST(TaskEditor, OwnSoundIsChosenSavedShownAndListed) {
    Fixture f;
    QTemporaryDir files;
    const QString sound = files.filePath(U("起床.ogg"));
    ASSERT_TRUE(test::WriteBytes(sound, "OggS"));
    int browsed = 0;
    f.services.chooseSoundFile = [&](QWidget*) {
        ++browsed;
        return sound;
    };
    test::FakeMediaPlayer* player = nullptr;
    // Keeps a raw pointer to the player it makes, so the test can read what it played. The editor
    // owns the player itself.
    f.services.makePlayer = [&player] {
        auto p = std::make_unique<test::FakeMediaPlayer>(3);
        player = p.get();
        return std::unique_ptr<platform::MediaPlayer>(std::move(p));
    };
    auto e = f.editor();
    auto* check = Find<QCheckBox>(e.get(), "选择框_独立闹铃");
    auto* path = Find<QLineEdit>(e.get(), "编辑框_独立闹铃");
    auto* count = Find<QLineEdit>(e.get(), "编辑框_播放次数");
    auto* browse = Find<QPushButton>(e.get(), "按钮_浏览闹铃文件");
    auto* spin = Find<ui::UpDownControl>(e.get(), "调节器_播放次数");
    auto* test = Find<ui::LinkLabel>(e.get(), "超级链接框_测试铃声");
    e->show();
    // Each control of the own-sound row must be visible, end inside the editor's height and carry
    // an accessible name.
    for (QWidget* w : std::initializer_list<QWidget*>{check, path, count, browse, spin, test}) {
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_LE(w->mapTo(e.get(), w->rect().bottomRight()).y(), e->height()) << w->objectName().toStdString();
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
    // Unticked, the path field shows the global-sound text and it and the browse button are
    // disabled.
    EXPECT_EQ(path->text(), U("使用全局闹铃"));
    EXPECT_FALSE(path->isEnabled());
    EXPECT_FALSE(browse->isEnabled());
    check->click();
    EXPECT_TRUE(path->isEnabled() && browse->isEnabled() && count->isEnabled() && spin->isEnabled() && test->isEnabled());
    // Ticking enables the whole row and empties the path field of that text.
    EXPECT_TRUE(path->text().isEmpty());
    browse->click();
    EXPECT_EQ(browsed, 1);
    EXPECT_EQ(path->text(), sound);
    // Down from 1 is "until dismissed", up from it 1 again; 0 is stepped over.
    emit spin->stepped(-1);
    EXPECT_EQ(count->text(), "-1");
    emit spin->stepped(+1);
    EXPECT_EQ(count->text(), "1");
    emit spin->stepped(-1);
    // "测试铃声" plays the file; the link offers the test again when it has ended.
    emit test->pressed();
    EXPECT_EQ(test->text(), U("停止测试"));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->plays(), QStringList{sound});
    EXPECT_TRUE(WaitFor([&] { return test->text() == U("测试铃声"); }));

    TypeTime(*e, 6, 5, 0);
    e->Save();
    ASSERT_EQ(f.boxes.shown.size(), 1);
    EXPECT_TRUE(f.boxes.shown[0].text.startsWith(U("数据成功保存！\n下次响铃：")));
    // E is "1|", then the play count, then "|" and the path.
    EXPECT_EQ(f.store.ReadE(2), U("1|-1|") + sound);
    // Column 4 of the list shows only the file's name, not its folder.
    EXPECT_EQ(f.manager().list()->topLevelItem(0)->text(4), U("起床.ogg"));

    auto edit = f.editor(f.store.KeyOf(2).valueOr(0));
    EXPECT_TRUE(Find<QCheckBox>(edit.get(), "选择框_独立闹铃")->isChecked());
    EXPECT_EQ(Find<QLineEdit>(edit.get(), "编辑框_独立闹铃")->text(), sound);
    EXPECT_TRUE(Find<QLineEdit>(edit.get(), "编辑框_独立闹铃")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(edit.get(), "编辑框_播放次数")->text(), "-1");
    f.boxes.shown.clear();
    // Saving again without changes writes the same E.
    edit->Save();
    EXPECT_EQ(f.store.ReadE(2), U("1|-1|") + sound);

    // Unticked again: the list rings, the count stays as typed.
    Find<QCheckBox>(edit.get(), "选择框_独立闹铃")->click();
    EXPECT_EQ(Find<QLineEdit>(edit.get(), "编辑框_独立闹铃")->text(), U("使用全局闹铃"));
}

TEST(TaskEditor, AnOwnSoundThatCannotRingIsRefused) {
    QTemporaryDir files;
    const QString there = files.filePath(U("a.wav"));
    ASSERT_TRUE(test::WriteBytes(there, "RIFF"));
    // A missing file or a folder is refused as unreadable. A count of 0, empty or -5 is refused as
    // out of range; the file in those cases exists.
    const struct {
        QString path;
        const char* count;
        const char* text;
    } cases[] = {
        {files.filePath(U("gone.wav")), "1", "找不到独立闹铃文件，或它不可读取："},
        {files.path(), "1", "找不到独立闹铃文件，或它不可读取："},  // a folder
        {there, "0", "闹铃播放次数应为 1 到 999 之间的数，或 -1（一直播放到关闭响铃窗口）。"},
        {there, "", "闹铃播放次数应为 1 到 999 之间的数，或 -1（一直播放到关闭响铃窗口）。"},
        {there, "-5", "闹铃播放次数应为 1 到 999 之间的数，或 -1（一直播放到关闭响铃窗口）。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Fixture f;
        auto e = f.editor();
        TypeTime(*e, 6, 5, 0);
        Find<QCheckBox>(e.get(), "选择框_独立闹铃")->click();
        Find<QLineEdit>(e.get(), "编辑框_独立闹铃")->setText(c.path);
        Find<QLineEdit>(e.get(), "编辑框_播放次数")->setText(U(c.count));
        e->Save();
        ASSERT_EQ(f.boxes.shown.size(), 1);
        EXPECT_EQ(f.boxes.shown[0].title, U("独立闹铃"));
        EXPECT_TRUE(f.boxes.shown[0].text.startsWith(U(c.text))) << f.boxes.shown[0].text.toStdString();
        // A refused save adds no record.
        EXPECT_EQ(f.store.RecordCount(), 1);  // nothing saved
    }
}

TEST(TaskEditor, EditShowsTheTaskAndSavesItEnabled) {
    Fixture f;
    // A disabled weekly task with a shown prompt, stored as record 2.
    f.add(Weekly({7, 1, 6}, false), {6, 5, 0}, U("1晨练"));
    const qint64 key = f.store.KeyOf(2).valueOr(0);
    auto e = f.editor(key);
    EXPECT_EQ(e->windowTitle(), U("编辑闹铃任务"));
    EXPECT_EQ(Find<ui::TimeEntryField>(e.get(), "编辑框_分")->text(), "5");
    // A loaded time is real text, not the hint, and without a leading zero.
    EXPECT_FALSE(Find<ui::TimeEntryField>(e.get(), "编辑框_分")->showsPlaceholder());
    EXPECT_EQ(Find<QComboBox>(e.get(), "组合框1")->currentIndex(), 2);
    EXPECT_EQ(Find<QLabel>(e.get(), "标签_周期")->text(), U("每星期几："));
    EXPECT_FALSE(e->codeField()->isHidden());
    EXPECT_EQ(e->codeField()->text(), "7,1,6");
    EXPECT_TRUE(Find<QCheckBox>(e.get(), "选择框_提示语")->isChecked());
    // The prompt field shows D without its leading flag character.
    EXPECT_EQ(Find<QLineEdit>(e.get(), "编辑框_提示语")->text(), U("晨练"));
    e->Save();
    EXPECT_EQ(f.store.RecordCount(), 2);
    // Saving from the editor stores the task enabled, even though it was loaded disabled.
    EXPECT_EQ(f.store.ReadB(2), Weekly({7, 1, 6}));  // enabled again
    EXPECT_EQ(f.store.ReadD(2), U("1晨练"));
}

// A task that cannot be read when its editor opens (another program holds the store) is
// said with the file and the cause; it stays that task: saving writes it, never a copy.
TEST(TaskEditor, AnUnreadableTaskIsNamedAndSavedInPlace) {
    Fixture f;
    f.add(Bytes({1, 1}), {7, 0, 0}, U("1旧"));
    const qint64 key = f.store.KeyOf(2).valueOr(0);
    sqlite3* holder = nullptr;
    sqlite3_open(f.store.path().toUtf8().constData(), &holder);
    // The lock is held only while the editor is built, so loading fails and the save afterwards
    // can write.
    sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    auto e = f.editor(key);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_EQ(f.boxes.shown.size(), 1);
    EXPECT_EQ(f.boxes.shown[0].icon, BoxIcon::Critical);
    EXPECT_EQ(f.boxes.shown[0].text, U("任务读取失败！\n任务数据库“%1”：文件正被其他程序占用").arg(f.store.path()));
    // The window still edits that task after the failed read, not a new one.
    EXPECT_EQ(e->windowTitle(), U("编辑闹铃任务"));
    TypeTime(*e, 8, 0, 0);
    e->Save();
    // The save rewrote record 2 in place and added no copy.
    EXPECT_EQ(f.store.RecordCount(), 2);
    EXPECT_EQ(f.store.ReadC(2), Bytes({8, 0, 0}));
}

TEST(TaskEditor, FailedSaveSaysSoAndStaysOpen) {
    Fixture f;
    sqlite3* db = nullptr;
    sqlite3_open(f.store.path().toUtf8().constData(), &db);
    // The trigger aborts every insert into records, so saving a new task fails at the store.
    sqlite3_exec(db, "CREATE TRIGGER no_insert BEFORE INSERT ON records BEGIN SELECT RAISE(ABORT, 'x'); END;", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
    auto e = f.editor();
    ASSERT_TRUE(ShowActive(e.get()));
    TypeTime(*e, 7, 0, 0);
    bool saved = false;
    QObject::connect(e.get(), &TaskEditorWindow::saved, [&] { saved = true; });
    const uint64_t before = f.scheduler.scansCompleted();
    e->Save();
    EXPECT_FALSE(saved);
    // A scan is still asked for even though the save failed.
    EXPECT_TRUE(f.scanned(before));
    ASSERT_EQ(f.boxes.shown.size(), 1);
    // The file and the cause, as quick add names them.
    EXPECT_EQ(f.boxes.shown[0].text, U("数据保存失败！\n任务数据库“%1”：读写出错").arg(f.store.path()));
    EXPECT_EQ(f.boxes.shown[0].icon, BoxIcon::Critical);
    // The editor stays open with the typed time, so nothing has to be entered again.
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(Find<ui::TimeEntryField>(e.get(), "编辑框_时")->text(), "7");
}

TEST(TaskEditor, DayCodesAreRememberedAcrossChoicesAndOpenings) {
    Fixture f;
    {
        auto e = f.editor();
        auto* list = Find<QComboBox>(e.get(), "组合框1");
        list->setCurrentIndex(2);
        TypeCode(*e, "1,2");
        list->setCurrentIndex(3);
        EXPECT_EQ(Find<QLabel>(e.get(), "标签_周期")->text(), U("每月几号："));
        TypeCode(*e, "15");
        list->setCurrentIndex(1);
        EXPECT_TRUE(e->codeField()->isHidden());
        // The daily entry has no code label text and no code box.
        EXPECT_EQ(Find<QLabel>(e.get(), "标签_周期")->text(), "");
        list->setCurrentIndex(2);
        EXPECT_EQ(e->codeField()->text(), "1,2");
    }
    auto e = f.editor();
    auto* list = Find<QComboBox>(e.get(), "组合框1");
    list->setCurrentIndex(3);
    EXPECT_EQ(e->codeField()->text(), "15");
    list->setCurrentIndex(2);
    EXPECT_EQ(e->codeField()->text(), "1,2");
    // A code typed and left in the box, without switching away, comes back too.
    TypeCode(*e, "3,4");
    e.reset();
    e = f.editor();
    Find<QComboBox>(e.get(), "组合框1")->setCurrentIndex(2);
    EXPECT_EQ(e->codeField()->text(), "3,4");
}

TEST(DayPicker, TicksFollowTheCodeBothWays) {
    Fixture f;
    auto e = f.editor();
    auto* list = Find<QComboBox>(e.get(), "组合框1");
    list->setCurrentIndex(2);
    TypeCode(*e, "7,1,6");
    {
        // Opened over an editor holding "7,1,6": seven boxes, Sunday first, with 日, 一 and 六
        // ticked.
        DayPickerWindow picker(*e);
        EXPECT_EQ(picker.windowTitle(), U("每星期几"));
        ASSERT_EQ(picker.boxes().size(), 7);
        QStringList captions, ticked;
        for (QCheckBox* b : picker.boxes()) {
            captions << b->text();
            if (b->isChecked()) ticked << b->text();
            EXPECT_EQ(b->y(), 8);
        }
        EXPECT_EQ(captions, QStringList({U("日"), U("一"), U("二"), U("三"), U("四"), U("五"), U("六")}));
        EXPECT_EQ(ticked, QStringList({U("日"), U("一"), U("六")}));
        EXPECT_EQ(picker.boxes()[6]->x(), 302);
        EXPECT_EQ(picker.height(), 34);
        picker.boxes()[2]->click();  // 二
        // Each tick rewrites the whole code in the picker's order, Sunday first, so 二 goes after 1
        // and before 6.
        EXPECT_EQ(e->codeField()->text(), "7,1,2,6");
        picker.boxes()[0]->click();  // 日 off
        EXPECT_EQ(e->codeField()->text(), "1,2,6");
    }
    // "1-3, 6,x" ticks the days a save would keep. The bad part x ticks nothing.
    TypeCode(*e, "1-3, 6,x");  // ticks the days a save would keep
    {
        DayPickerWindow picker(*e);
        QStringList ticked;
        for (QCheckBox* b : picker.boxes())
            if (b->isChecked()) ticked << b->text();
        EXPECT_EQ(ticked, QStringList({U("一"), U("二"), U("三"), U("六")}));
    }

    list->setCurrentIndex(3);
    // "031" counts as day 31. After the 31 is cleared, the code is rewritten ascending, so the
    // typed order 1, 29, 31, 7 is lost.
    TypeCode(*e, "1,29,031,7");
    DayPickerWindow month(*e);
    ASSERT_EQ(month.boxes().size(), 31);
    EXPECT_EQ(month.boxes()[28]->text(), U("29号"));
    // 29号 and 31号 sit on the same row, two columns apart, 49 pixels per column.
    EXPECT_EQ(month.boxes()[28]->pos(), QPoint(8, 104));
    EXPECT_EQ(month.boxes()[30]->pos(), QPoint(106, 104));
    EXPECT_EQ(month.height(), 133);
    QStringList ticked;
    for (QCheckBox* b : month.boxes())
        if (b->isChecked()) ticked << b->text();
    EXPECT_EQ(ticked, QStringList({U("1号"), U("7号"), U("29号"), U("31号")}));
    month.boxes()[30]->click();  // 31号 off
    EXPECT_EQ(e->codeField()->text(), "1,7,29");
}

TEST(DayPicker, OpeningOverTheGreyExampleEmptiesIt) {
    Fixture f;
    auto e = f.editor();
    Find<QComboBox>(e.get(), "组合框1")->setCurrentIndex(2);
    // An empty code box that gains and then loses focus shows the weekly example.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason), out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(e->codeField(), &in);
    QApplication::sendEvent(e->codeField(), &out);
    ASSERT_EQ(e->codeField()->text(), U(TaskEditorWindow::kWeeklyExample));
    ASSERT_TRUE(e->codeShowsExample());
    // Opening the picker empties the example, so the picker starts with no tick and the example
    // cannot become a code.
    DayPickerWindow picker(*e);
    EXPECT_EQ(e->codeField()->text(), "");
    EXPECT_FALSE(e->codeShowsExample());
    for (QCheckBox* b : picker.boxes()) EXPECT_FALSE(b->isChecked());
}

// Editing the countdown row changes its time and prompt; the slot stays the countdown and
// the countdown stays pending: at its instant while the time is unchanged, at the next time
// the clock shows a new time otherwise. One that ended while the editor was open stays over.
TEST(TaskEditor, EditingTheCountdownKeepsItACountdown) {
    Fixture f;
    f.add(Bytes({1, 1}), {10, 0, 0});
    // At 09:00 the countdown at 00:05 rings tomorrow. `due` is that instant.
    const qint64 due = f.setCountdown({0, 5, 0}, U("1泡面"));
    {
        auto e = f.editor(f.store.KeyOf(1).valueOr(0));
        Find<QLineEdit>(e.get(), "编辑框_提示语")->setText(U("面好了"));
        // Changing only the prompt keeps the slot's pending instant unchanged.
        e->Save();
        EXPECT_EQ(f.store.CountdownDue(), due);
        EXPECT_EQ(f.store.ReadD(1), U("1面好了"));
    }
    {
        auto e = f.editor(f.store.KeyOf(1).valueOr(0));
        // Ended in the store while the editor is open, the way a ring ends it.
        ASSERT_TRUE(f.store.EndCountdown(due).valueOr(false));  // it rang meanwhile
        e->Save();
        // The save finds the countdown over, says so and does not start it again.
        EXPECT_EQ(f.boxes.shown.last().text, U("数据保存失败！\n这项倒计时已经结束"));
        EXPECT_TRUE(f.store.CountdownDue().isAbsent());
    }
    f.setCountdown({0, 5, 0}, U("1泡面"));
    auto e = f.editor(f.store.KeyOf(1).valueOr(0));
    auto* list = Find<QComboBox>(e.get(), "组合框1");
    // On the countdown slot the recurrence list is locked to 倒计时 and the code box is hidden.
    EXPECT_FALSE(list->isEnabled());
    EXPECT_EQ(list->currentText(), U("倒计时"));
    EXPECT_TRUE(e->codeField()->isHidden());
    Find<ui::TimeEntryField>(e.get(), "编辑框_分")->setNumber(7);
    e->Save();
    // The countdown rings at its time of day: 00:07 has passed, so tomorrow.
    EXPECT_EQ(f.boxes.shown.last().text, U("数据成功保存！\n下次响铃：明天 00:07:00"));
    EXPECT_EQ(f.store.RecordCount(), 2);
    EXPECT_EQ(f.store.ReadB(1), Bytes({1, 5}));
    EXPECT_EQ(f.store.ReadC(1), Bytes({0, 7, 0}));
    // This editor did not touch the prompt, so D keeps "1泡面". Record 2 is unchanged.
    EXPECT_EQ(f.store.ReadD(1), U("1泡面"));
    EXPECT_EQ(f.store.ReadB(2), Bytes({1, 1}));
    EXPECT_EQ(f.store.CountdownDue(), QDateTime(QDate(2026, 12, 10), QTime(0, 7, 0), Qt::UTC).toMSecsSinceEpoch());
}

TEST(TaskEditor, CurrentTimeLinkAndEscape) {
    Fixture f;
    // The clock is set before the editor opens.
    f.clock.set(QDateTime(QDate(2026, 12, 9), QTime(7, 8, 9)));
    auto e = f.editor();
    ASSERT_TRUE(ShowActive(e.get()));
    emit Find<ui::LinkLabel>(e.get(), "超级链接框1")->pressed();
    // The current-time link fills all three fields from the clock, without leading zeros.
    EXPECT_EQ(Find<ui::TimeEntryField>(e.get(), "编辑框_时")->text(), "7");
    EXPECT_EQ(Find<ui::TimeEntryField>(e.get(), "编辑框_分")->text(), "8");
    EXPECT_EQ(Find<ui::TimeEntryField>(e.get(), "编辑框_秒")->text(), "9");
    // Escape closes the editor without saving and without a box.
    Key(e.get(), Qt::Key_Escape);
    EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(f.store.RecordCount(), 1);
    EXPECT_TRUE(f.boxes.shown.isEmpty());
}
