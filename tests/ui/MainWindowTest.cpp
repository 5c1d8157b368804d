// The main window against a real task store in a temporary folder and a fake clock: quick
// add's records, the current-time link, the status clock, the tray icon's behaviour with
// and without a notification area, the toolbox and feedback commands, and closing.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <QDir>

#include "FakeMessageBoxes.h"
#include "TestFiles.h"
#include "UiTestSupport.h"
#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "platform/Clock.h"
#include "ui/DesktopShell.h"
#include "ui/LinkLabel.h"
#include "ui/MainWindow.h"
#include "ui/TimeEntryField.h"

using namespace tolvane;
using namespace tolvane::uitest;
using tolvane::ui::LinkLabel;
using tolvane::ui::MainWindow;
using tolvane::ui::TimeEntryField;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(static_cast<char>(v));
    return b;
}

bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

class QuietPresenter final : public RingPresenter {
public:
    void Ring(const PendingAlarm&) override {}
};

class FakeShell final : public ui::DesktopShell {
public:
    bool OpenUrl(const QUrl& url) override {
        urls << url;
        return true;
    }
    bool StartDetached(const QString& program, const QString& workDir) override {
        started << program;
        workDirs << workDir;
        return false;  // as if the toolbox were missing: the window must not mind
    }
    QList<QUrl> urls;
    QStringList started, workDirs;
};

// One main window over a fresh task.edb (or none) in a temporary folder.
struct MainWindowFixture {
    explicit MainWindowFixture(bool withStore = true) {
        if (withStore) scheduler.EnsureTaskStore();
        ui::MainWindowServices s;
        s.store = &store;
        s.scheduler = &scheduler;
        s.clock = &clock;
        s.shell = &shell;
        s.runDir = dir.path();
        s.trayAvailable = [this] { return trayAvailable; };
        s.quit = [this] { ++quits; };
        s.boxes = &boxes;
        s.calendar = &calendar;
        s.holidayProblems = [this] { return holidayProblems; };
        s.closeAction = [this] { return closeAction; };
        s.setCloseAction = [this](int action) {
            stored << action;
            return true;
        };
        s.askClose = [this](QWidget*, const QString& text, bool* dontAsk) {
            questions << text;
            *dontAsk = dontAskAgain;
            return answer;
        };
        window = std::make_unique<MainWindow>(s);
    }
    template <typename T>
    T* find(const char* name) {
        T* w = window->findChild<T*>(U(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
    // Types into a time box as a user would: focus it, then the digits.
    void typeTime(const char* box, const QString& digits) {
        auto* field = find<TimeEntryField>(box);
        Focus(field);
        TypeText(field, digits);
    }
    // Clicks quick add and waits for the rescan it asks for.
    void quickAddAndWaitForScan() {
        const uint64_t before = scheduler.scansCompleted();
        click("按钮_OK");
        ASSERT_TRUE(WaitFor([&] { return scheduler.scansCompleted() > before; }));
    }
    QString messagePanel() { return find<QLabel>("状态条1_信息")->text(); }

    QTemporaryDir dir;
    platform::FakeClock clock{QDateTime(QDate(2026, 12, 9), QTime(9, 0, 0))};
    TaskStore store{dir.path()};
    QuietPresenter presenter;
    Scheduler scheduler{store, clock, presenter};
    FakeShell shell;
    test::FakeMessageBoxes boxes;
    bool trayAvailable = true;
    int quits = 0;
    WorkdayCalendar calendar;
    QStringList holidayProblems;
    // The close box: [config] emsg, what "不再询问" stored, the questions asked and the answer.
    int closeAction = 0;
    QList<int> stored;
    QStringList questions;
    ui::CloseChoice answer = ui::CloseChoice::Quit;
    bool dontAskAgain = false;
    std::unique_ptr<MainWindow> window;
};

// Accepts the next modal message box and reports its title, text and icon.
struct MessageBoxCatcher {
    MessageBoxCatcher() {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                ++seen;
                box->accept();
            }
        });
        poll.start(10);
    }
    QTimer poll;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int seen = 0;
};

// Every visible control: its caption, its place in its container and its starting state; the
// menus in their order, with "托盘菜单" kept off the menu bar.
TEST(MainWindow, ControlsAndMenusAsDesigned) {
    MainWindowFixture f;
    struct Control { const char* name; const char* text; QRect place; bool enabled; };
    const Control controls[] = {
        {"分组框1", "快速添加任务", {8, 8, 364, 112}, true},
        {"标签4", "任务类型：", {8, 16, 73, 21}, true},
        {"单选框_指定时间", "一次性", {89, 16, 75, 21}, true},
        {"单选框_倒计时", "倒计时", {180, 16, 75, 21}, true},
        {"标签_时间", "响铃时间：", {8, 50, 73, 21}, true},
        {"编辑框_时", "时", {89, 50, 27, 21}, true},
        {"编辑框_分", "分", {139, 50, 27, 21}, true},
        {"编辑框_秒", "秒", {190, 50, 27, 21}, true},
        {"超级链接框1", "设为当前时间", {249, 50, 95, 21}, true},
        {"选择框_提示语", "提示语：", {8, 80, 73, 21}, true},
        {"编辑框_提示语", "", {89, 80, 264, 21}, false},
        {"超级链接框2", "错误反馈", {284, 7, 72, 19}, true},
        {"按钮_缩小到托盘", "缩小到托盘", {8, 128, 96, 33}, true},
        {"按钮_OK", "确定并保存", {276, 128, 96, 33}, true},
    };
    auto textOf = [](QWidget* w) {
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        return QStringLiteral("?");
    };
    for (const Control& c : controls) {
        QWidget* w = f.find<QWidget>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(textOf(w), U(c.text)) << c.name;
        EXPECT_EQ(w->geometry(), c.place) << c.name;
        EXPECT_EQ(w->isEnabled(), c.enabled) << c.name;
        EXPECT_FALSE(w->isHidden()) << c.name;
    }
    EXPECT_TRUE(f.find<QRadioButton>("单选框_指定时间")->isChecked());
    EXPECT_FALSE(f.find<QCheckBox>("选择框_提示语")->isChecked());
    EXPECT_TRUE(f.find<QWidget>("编辑框_播放次数")->isHidden());
    EXPECT_EQ(f.find<QLabel>("状态条1_时间")->width(), 65);

    auto titles = [](QMenu* menu) {
        QStringList t;
        for (QAction* a : menu->actions()) t << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return t;
    };
    QStringList bar;
    for (QAction* a : f.window->menuBar()->actions()) bar << a->text();
    EXPECT_EQ(bar, QStringList({U("工具(&T)"), U("帮助(&H)")}));
    EXPECT_EQ(titles(f.find<QMenu>("菜单_工具")),
              QStringList({U("任务管理器(&M)"), U("闹铃管理(&S)"), U("程序设置(&C)"), "-",
                           U("Tolvane实用工具箱(&T)...")}));
    EXPECT_EQ(titles(f.find<QMenu>("菜单_帮助")), QStringList({U("关于Tolvane(&A)")}));
    EXPECT_EQ(titles(f.window->trayMenu()),
              QStringList({U("显示主界面"), "-", U("任务管理器(&M)"), U("闹铃管理(&S)"), U("程序设置(&C)"), "-",
                           U("Tolvane实用工具箱(&T)..."), "-", U("退出程序")}));
}

TEST(MainWindowQuickAdd, UntouchedPanelAddsEnabledOnceTaskAtMidnightEachClick) {
    MainWindowFixture f;
    ASSERT_EQ(f.store.RecordCount(), 1);
    f.quickAddAndWaitForScan();
    f.quickAddAndWaitForScan();
    ASSERT_EQ(f.store.RecordCount(), 3);
    for (int n : {2, 3}) {
        EXPECT_EQ(f.store.ReadB(n), Bytes({1, 0})) << n;
        EXPECT_EQ(f.store.ReadC(n), Bytes({0, 0, 0})) << n;
        EXPECT_EQ(f.store.ReadD(n), QStringLiteral("0")) << n;
        EXPECT_EQ(f.store.ReadE(n), QStringLiteral("0|1|")) << n;
    }
    EXPECT_TRUE(f.store.CountdownDue().isAbsent());
    // The panel keeps its contents.
    EXPECT_TRUE(f.find<TimeEntryField>("编辑框_时")->showsPlaceholder());
}

TEST(MainWindowQuickAdd, TypedTimeAndChinesePromptAreStoredWithTheirFlag) {
    MainWindowFixture f;
    ASSERT_TRUE(ShowActive(f.window.get()));
    f.typeTime("编辑框_时", QStringLiteral("7"));
    f.typeTime("编辑框_分", QStringLiteral("30"));
    f.typeTime("编辑框_秒", QStringLiteral("05"));
    auto* check = f.find<QCheckBox>("选择框_提示语");
    auto* prompt = f.find<QLineEdit>("编辑框_提示语");
    EXPECT_FALSE(prompt->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_TRUE(prompt->isEnabled());
    Focus(prompt);
    TypeText(prompt, U("起床了，go!"));
    f.quickAddAndWaitForScan();
    // Unchecking keeps the text, which is still stored, after a leading "0".
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_FALSE(prompt->isEnabled());
    f.quickAddAndWaitForScan();

    ASSERT_EQ(f.store.RecordCount(), 3);
    EXPECT_EQ(f.store.ReadC(2), Bytes({7, 30, 5}));
    EXPECT_EQ(f.store.ReadD(2), U("1起床了，go!"));
    EXPECT_EQ(f.store.ReadD(3), U("0起床了，go!"));
    EXPECT_EQ(f.store.ReadE(3), QStringLiteral("0|1|"));
}

// Quick add says when the new alarm rings (a time passed today rings tomorrow), and the tray
// icon's tooltip follows every change of the plan: adds, a ring, deletions.
TEST(MainWindowQuickAdd, SaysWhenItRingsAndTheTrayTooltipNamesTheNextRing) {
    MainWindowFixture f;  // Wednesday 9 December 2026, 09:00:00
    ASSERT_TRUE(ShowActive(f.window.get()));
    auto tooltip = [&] { return f.window->trayIcon()->toolTip(); };
    auto typeTime = [&](const char* h, const char* m, const char* s) {
        f.typeTime("编辑框_时", QString::fromUtf8(h));
        f.typeTime("编辑框_分", QString::fromUtf8(m));
        f.typeTime("编辑框_秒", QString::fromUtf8(s));
    };
    typeTime("7", "30", "0");
    QTest::mouseClick(f.find<QCheckBox>("选择框_提示语"), Qt::LeftButton);
    auto* prompt = f.find<QLineEdit>("编辑框_提示语");
    Focus(prompt);
    TypeText(prompt, U("起床"));
    f.quickAddAndWaitForScan();
    EXPECT_EQ(f.messagePanel(), U("已添加：明天 07:30:00 响铃"));
    EXPECT_TRUE(WaitFor([&] { return tooltip() == U("Tolvane\n下次响铃：12月10日(星期四) 07:30:00 起床"); }))
        << tooltip().toStdString();

    typeTime("10", "0", "0");
    QTest::mouseClick(f.find<QCheckBox>("选择框_提示语"), Qt::LeftButton);  // no prompt shown
    f.quickAddAndWaitForScan();
    EXPECT_EQ(f.messagePanel(), U("已添加：今天 10:00:00 响铃"));
    EXPECT_TRUE(WaitFor([&] { return tooltip() == U("Tolvane\n下次响铃：12月9日(星期三) 10:00:00"); }))
        << tooltip().toStdString();

    // The 10:00 alarm rings; tomorrow's 07:30 is next.
    f.clock.set(10, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return tooltip() == U("Tolvane\n下次响铃：12月10日(星期四) 07:30:00 起床"); }))
        << tooltip().toStdString();

    ASSERT_TRUE(f.store.DeleteRecord(2).isDone());
    ASSERT_TRUE(f.store.DeleteRecord(3).isDone());
    f.scheduler.RescanTasks();
    EXPECT_TRUE(WaitFor([&] { return tooltip() == U("Tolvane\n没有待响的闹铃"); })) << tooltip().toStdString();
}

// The status line follows the plan: once the added alarm has rung, or is gone, it no longer
// announces it; a task edited into a repeating one since announces its next ring.
TEST(MainWindowQuickAdd, TheStatusLineFollowsThePlan) {
    struct Case {
        const char* what;
        std::function<void(MainWindowFixture&)> then;  // after the 10:00:00 once task was added
        const char* line;
    };
    const Case cases[] = {
        {"it rang", [](MainWindowFixture& f) { f.clock.set(10, 0, 0); }, ""},
        {"it was deleted",
         [](MainWindowFixture& f) {
             ASSERT_TRUE(f.store.DeleteRecord(2).isDone());
             f.scheduler.RescanTasks();
         },
         ""},
        {"it was made daily, then rang",
         [](MainWindowFixture& f) {
             ASSERT_TRUE(f.store.UpdateRecord(2, {Bytes({1, 1}), std::nullopt, std::nullopt, std::nullopt}).isDone());
             f.scheduler.RescanTasks();
             f.clock.set(10, 0, 0);
         },
         "已添加：明天 10:00:00 响铃"},
        {"another plan change before it rings",
         [](MainWindowFixture& f) {
             f.clock.set(9, 30, 0);
             f.scheduler.RescanTasks();
         },
         "已添加：今天 10:00:00 响铃"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindowFixture f;  // Wednesday 9 December 2026, 09:00:00
        ASSERT_TRUE(ShowActive(f.window.get()));
        f.typeTime("编辑框_时", QStringLiteral("10"));
        f.typeTime("编辑框_分", QStringLiteral("0"));
        f.typeTime("编辑框_秒", QStringLiteral("0"));
        f.quickAddAndWaitForScan();
        ASSERT_EQ(f.messagePanel(), U("已添加：今天 10:00:00 响铃"));
        c.then(f);
        EXPECT_TRUE(WaitFor([&] { return f.messagePanel() == U(c.line); })) << f.messagePanel().toStdString();
        // Still so after the plan changes that follow have been answered.
        QTest::qWait(200);
        EXPECT_EQ(f.messagePanel(), U(c.line));
    }
}

TEST(MainWindowQuickAdd, OneBoxLeftToItsHintCountsZero) {
    MainWindowFixture f;
    ASSERT_TRUE(ShowActive(f.window.get()));
    f.typeTime("编辑框_时", QStringLiteral("23"));
    // Tab through the minute box without typing: it goes back to its hint.
    f.typeTime("编辑框_分", QString());
    f.typeTime("编辑框_秒", QStringLiteral("9"));
    Focus(f.find<QPushButton>("按钮_OK"));
    EXPECT_TRUE(f.find<TimeEntryField>("编辑框_分")->showsPlaceholder());
    f.quickAddAndWaitForScan();
    EXPECT_EQ(f.store.ReadC(2), Bytes({23, 0, 9}));
}

// Countdown mode: the boxes give a duration from the click; the slot is written with the
// local time it rings at, the instant beside it, and it is planned beside the other tasks.
// The status bar and the tray tooltip show the time left: to the second while the window is
// seen, in minutes while it is hidden.
TEST(MainWindowQuickAdd, CountdownRingsAfterItsDurationBesideTheOtherTasks) {
    MainWindowFixture f;  // Wednesday 9 December 2026, 09:00:00
    f.window->Created();
    ASSERT_TRUE(ShowActive(f.window.get()));
    f.typeTime("编辑框_时", QStringLiteral("9"));
    f.typeTime("编辑框_分", QStringLiteral("3"));
    f.typeTime("编辑框_秒", QStringLiteral("0"));
    f.quickAddAndWaitForScan();  // a once task at 09:03:00, inside the countdown

    auto* countdown = f.find<QRadioButton>("单选框_倒计时");
    QTest::mouseClick(countdown, Qt::LeftButton);
    EXPECT_EQ(f.find<QLabel>("标签_时间")->text(), U("倒数时间："));
    f.typeTime("编辑框_时", QStringLiteral("0"));
    f.typeTime("编辑框_分", QStringLiteral("5"));
    f.typeTime("编辑框_秒", QStringLiteral("30"));
    f.quickAddAndWaitForScan();

    const qint64 due = QDateTime(QDate(2026, 12, 9), QTime(9, 5, 30), Qt::UTC).toMSecsSinceEpoch();
    EXPECT_EQ(f.store.RecordCount(), 2);  // the slot was written, nothing else appended
    EXPECT_EQ(f.store.ReadB(1), Bytes({1, 5}));
    EXPECT_EQ(f.store.ReadC(1), Bytes({9, 5, 30}));  // the time of day it rings at
    EXPECT_EQ(f.store.ReadD(1), QStringLiteral("0"));
    EXPECT_EQ(f.store.ReadE(1), QStringLiteral("0|1|"));
    EXPECT_EQ(f.store.CountdownDue(), due);
    EXPECT_EQ(f.messagePanel(), U("已设置倒计时：今天 09:05:30 响铃"));
    std::vector<std::pair<int, qint64>> planned;
    for (const PendingAlarm& a : f.scheduler.pendingAlarms()) planned.emplace_back(a.record, a.dueMs);
    EXPECT_EQ(planned, (std::vector<std::pair<int, qint64>>{{1, due}, {2, due - 150000}}));

    auto* left = f.find<QLabel>("状态条1_倒计时");
    auto tooltip = [&] { return f.window->trayIcon()->toolTip(); };
    EXPECT_TRUE(left->isVisible());
    EXPECT_EQ(left->text(), U("倒计时 00:05:30"));
    f.clock.set(9, 2, 0);
    EXPECT_TRUE(WaitFor([&] { return left->text() == U("倒计时 00:03:30"); })) << left->text().toStdString();
    EXPECT_EQ(tooltip(), U("Tolvane\n倒计时：还剩 00:03:30\n下次响铃：12月9日(星期三) 09:03:00"));
    f.window->HideToTray();
    EXPECT_TRUE(WaitFor([&] { return tooltip() == U("Tolvane\n倒计时：还剩 4 分钟\n下次响铃：12月9日(星期三) 09:03:00"); }))
        << tooltip().toStdString();
    auto* minutes = f.window->findChild<QTimer*>(QStringLiteral("倒计时提示"));
    ASSERT_NE(minutes, nullptr);
    EXPECT_TRUE(minutes->isActive());
    EXPECT_GT(minutes->remainingTime(), 0);
    EXPECT_LE(minutes->remainingTime(), 30000);  // when "4 分钟" turns "3 分钟"
    f.window->ShowFromTray();

    // Nothing typed: no countdown of nothing.
    f.scheduler.RescanTasks();
    ASSERT_TRUE(ShowActive(f.window.get()));
    for (const char* box : {"编辑框_时", "编辑框_分", "编辑框_秒"}) f.find<TimeEntryField>(box)->setNumber(0);
    f.click("按钮_OK");
    EXPECT_EQ(f.messagePanel(), U("请输入倒数时间"));
    EXPECT_EQ(f.store.CountdownDue(), due);

    QTest::mouseClick(f.find<QRadioButton>("单选框_指定时间"), Qt::LeftButton);
    EXPECT_EQ(f.find<QLabel>("标签_时间")->text(), U("响铃时间："));

    // Rung while the window is hidden: the time left goes, and nothing wakes the window for it.
    f.window->HideToTray();
    f.clock.set(9, 5, 30);
    EXPECT_TRUE(WaitFor([&] { return !tooltip().contains(U("倒计时")); })) << tooltip().toStdString();
    EXPECT_FALSE(minutes->isActive());
}

TEST(MainWindowQuickAdd, FailuresShowTheErrorAndAskForNoScan) {
    {
        // A task.edb that is not a database: the add fails, says why, and the file stays.
        MainWindowFixture f(/*withStore=*/false);
        const QByteArray junk(3000, 'j');
        ASSERT_TRUE(test::WriteBytes(f.store.path(), junk));
        MessageBoxCatcher catcher;
        const uint64_t scans = f.scheduler.scansCompleted();
        f.click("按钮_OK");
        ASSERT_TRUE(WaitFor([&] { return catcher.seen == 1; }));
        EXPECT_EQ(catcher.title, U("快速添加任务"));
        EXPECT_EQ(catcher.text, U("任务添加失败！\n任务数据库“%1”：不是数据库文件").arg(f.store.path()));
        EXPECT_EQ(catcher.icon, QMessageBox::Critical);
        QTest::qWait(50);
        EXPECT_EQ(f.scheduler.scansCompleted(), scans);
        EXPECT_EQ(test::ReadBytes(f.store.path()), junk);
    }
    {
        // A store that lost its countdown slot behind the program's back: the countdown
        // update finds no record 1 and says the file is damaged.
        MainWindowFixture f(/*withStore=*/false);
        ASSERT_TRUE(f.store.OpenOrCreate().isDone());
        sqlite3* db = nullptr;
        sqlite3_open(f.store.path().toUtf8().constData(), &db);
        sqlite3_exec(db, "DELETE FROM records", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        f.find<QRadioButton>("单选框_倒计时")->setChecked(true);
        f.find<TimeEntryField>("编辑框_分")->setNumber(5);
        MessageBoxCatcher catcher;
        f.click("按钮_OK");
        ASSERT_TRUE(WaitFor([&] { return catcher.seen == 1; }));
        EXPECT_EQ(catcher.text, U("任务添加失败！\n任务数据库“%1”：文件已损坏或不完整").arg(f.store.path()));
        EXPECT_TRUE(f.store.CountdownDue().isAbsent());
        EXPECT_EQ(f.store.RecordCount(), 0);
    }
    {
        // A full disk is named; once space is free again, the next add makes the store.
        MainWindowFixture f(/*withStore=*/false);
        MessageBoxCatcher catcher;
        {
            test::FileSizeLimit full(1024);
            f.click("按钮_OK");
            ASSERT_TRUE(WaitFor([&] { return catcher.seen == 1; }));
        }
        EXPECT_EQ(catcher.text, U("任务添加失败！\n任务数据库“%1”：磁盘已满").arg(f.store.path()));
        EXPECT_FALSE(f.store.Exists());
        f.click("按钮_OK");
        QTest::qWait(50);
        EXPECT_EQ(catcher.seen, 1);
        EXPECT_EQ(f.store.RecordCount(), 2);
    }
}

// At start, a task.edb that cannot be opened as the store is named in one box with the
// file and the cause, and left exactly as it was.
TEST(MainWindowTray, ADamagedStoreIsReportedOnceAtStartAndLeftAsItIs) {
    QTemporaryDir other;
    const QString otherDb = other.filePath("other.db");
    {
        MainWindowFixture maker(/*withStore=*/false);
        ASSERT_TRUE(maker.store.OpenOrCreate().isDone());
        ASSERT_TRUE(maker.store.AddRecord({QByteArray(2, '\1'), QByteArray(3, '\0'), QString(90, QChar(u'闹')), U("0|1|")}).isDone());
        ASSERT_TRUE(QFile::copy(maker.store.path(), otherDb));
    }
    const QByteArray good = test::ReadBytes(otherDb);
    const struct {
        const char* what;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"empty", QByteArray(), "文件是空的"},
        {"truncated", good.left(good.size() / 2), "文件已损坏或不完整"},
        {"not a database", QByteArray(5000, 'x'), "不是数据库文件"},
        {"other schema", good, "不是本程序的任务数据库"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindowFixture f(/*withStore=*/false);
        QByteArray bytes = c.bytes;
        if (QByteArray(c.what) == "other schema") {
            // The same database with its table renamed: SQLite, but not this program's store.
            ASSERT_TRUE(QFile::copy(otherDb, f.store.path()));
            QFile::setPermissions(f.store.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            {
                sqlite3* db = nullptr;
                sqlite3_open(QFile::encodeName(f.store.path()).constData(), &db);
                sqlite3_exec(db, "ALTER TABLE records RENAME TO tasks", nullptr, nullptr, nullptr);
                sqlite3_close(db);
            }
            bytes = test::ReadBytes(f.store.path());
        } else {
            ASSERT_TRUE(test::WriteBytes(f.store.path(), bytes));
        }
        f.trayAvailable = false;
        f.window->Created();
        ASSERT_EQ(f.boxes.shown.size(), 1);
        EXPECT_EQ(f.boxes.shown[0].icon, widgets::BoxIcon::Critical);
        EXPECT_TRUE(f.boxes.shown[0].text.contains(f.store.path())) << f.boxes.shown[0].text.toStdString();
        EXPECT_TRUE(f.boxes.shown[0].text.contains(U(c.reason))) << f.boxes.shown[0].text.toStdString();
        QTest::qWait(100);  // the first scan has tried the store too
        EXPECT_EQ(test::ReadBytes(f.store.path()), bytes);
        EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files), QStringList{"task.edb"});
    }
}

TEST(MainWindowQuickAdd, PromptBoxHoldsAtMostOneHundredGbkBytes) {
    MainWindowFixture f;
    ASSERT_TRUE(ShowActive(f.window.get()));
    auto* prompt = f.find<QLineEdit>("编辑框_提示语");
    prompt->setEnabled(true);
    const struct { QString typed; QString left; } cases[] = {
        {QString(50, QChar(u'响')), QString(50, QChar(u'响'))},
        {QString(51, QChar(u'响')), QString(50, QChar(u'响'))},
        {QString(101, QLatin1Char('a')), QString(100, QLatin1Char('a'))},
        // The Chinese character would need two bytes; the letter after it still fits.
        {QString(99, QLatin1Char('a')) + U("铃b"), QString(99, QLatin1Char('a')) + U("b")},
        {QString(98, QLatin1Char('a')) + U("铃b"), QString(98, QLatin1Char('a')) + U("铃")},
    };
    for (const auto& c : cases) {
        prompt->clear();
        Focus(prompt);
        TypeText(prompt, c.typed);
        EXPECT_EQ(prompt->text().toStdString(), c.left.toStdString()) << c.typed.size();
    }
    // A paste is cut to what fits, and what stood after the cursor stays.
    prompt->setText(U("前后"));
    prompt->setCursorPosition(1);
    prompt->insert(QString(60, QChar(u'响')));
    EXPECT_EQ(prompt->text(), U("前") + QString(48, QChar(u'响')) + U("后"));
    EXPECT_EQ(prompt->cursorPosition(), 49);
    // A lone surrogate has no bytes in the file's encoding: refused, not counted as nothing.
    prompt->insert(QString(QChar(0xD800)));
    EXPECT_EQ(prompt->text(), U("前") + QString(48, QChar(u'响')) + U("后"));
}

TEST(MainWindow, CurrentTimeLinkWritesUnpaddedNumbersInBlack) {
    MainWindowFixture f;
    f.clock.set(9, 5, 7);
    QTest::mouseClick(f.find<LinkLabel>("超级链接框1"), Qt::LeftButton);
    const struct { const char* box; const char* text; } cases[] = {
        {"编辑框_时", "9"}, {"编辑框_分", "5"}, {"编辑框_秒", "7"}};
    for (const auto& c : cases) {
        auto* box = f.find<TimeEntryField>(c.box);
        EXPECT_EQ(box->text(), QString::fromUtf8(c.text)) << c.box;
        EXPECT_FALSE(box->showsPlaceholder()) << c.box;
    }
    f.quickAddAndWaitForScan();
    EXPECT_EQ(f.store.ReadC(2), Bytes({9, 5, 7}));
}

TEST(MainWindow, StatusClockShowsPaddedTimeAndIsRightAtOnceWhenShownAgain) {
    MainWindowFixture f;
    auto* panel = f.find<QLabel>("状态条1_时间");
    auto* timer = f.window->findChild<QTimer*>(U("时钟_状态条"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(panel->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(f.messagePanel(), U(MainWindow::kWelcome));
    EXPECT_FALSE(timer->isActive());  // nothing to show before the window is shown
    ASSERT_TRUE(ShowActive(f.window.get()));
    f.clock.set(0, 0, 5);
    EXPECT_TRUE(WaitFor([&] { return panel->text() == QStringLiteral("00:00:05"); }, 1500));
    f.window->HideToTray();
    EXPECT_FALSE(timer->isActive());
    f.clock.set(13, 4, 59);
    f.window->ShowFromTray();
    EXPECT_EQ(panel->text(), QStringLiteral("13:04:59"));
    EXPECT_TRUE(timer->isActive());
}

// The seconds change on time: each tick aims a single-shot timer at the clock's next whole
// second. A window nobody sees (hidden or minimized) is not woken by the clock at all, and a
// hidden one only once a minute, to look for the notification area.
TEST(MainWindow, StatusClockTicksOnTheSecondOnlyWhileTheWindowIsSeen) {
    MainWindowFixture f;
    auto* timer = f.window->findChild<QTimer*>(U("时钟_状态条"));
    auto* trayCheck = f.window->findChild<QTimer*>(U("托盘检查"));
    ASSERT_NE(timer, nullptr);
    ASSERT_NE(trayCheck, nullptr);
    f.clock.set(QDateTime(QDate(2026, 12, 9), QTime(9, 0, 0, 250)));
    ASSERT_TRUE(ShowActive(f.window.get()));
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(timer->interval(), 750);
    EXPECT_FALSE(trayCheck->isActive());
    // The next tick is aimed anew from the reading it shows.
    f.clock.set(QDateTime(QDate(2026, 12, 9), QTime(9, 0, 1, 20)));
    EXPECT_TRUE(WaitFor([&] { return timer->interval() == 980; }, 1500));
    EXPECT_EQ(f.find<QLabel>("状态条1_时间")->text(), QStringLiteral("09:00:01"));

    f.window->showMinimized();
    EXPECT_TRUE(WaitFor([&] { return !timer->isActive(); }, 1500));
    f.window->showNormal();
    EXPECT_TRUE(WaitFor([&] { return timer->isActive(); }, 1500));

    // A text box with the focus would blink its cursor in a hidden window: the focus leaves
    // while hidden and comes back with the window.
    auto* hour = f.find<TimeEntryField>("编辑框_时");
    Focus(hour);
    ASSERT_TRUE(hour->hasFocus());
    f.window->HideToTray();
    EXPECT_EQ(f.window->focusWidget(), nullptr);
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(trayCheck->isActive());
    EXPECT_EQ(trayCheck->interval(), 60000);
    // Nothing else of the window wakes a hidden program more often.
    for (QTimer* t : f.window->findChildren<QTimer*>()) {
        if (t->isActive()) {
            EXPECT_GE(t->interval(), 60000) << t->objectName().toStdString();
        }
    }
    f.window->ShowFromTray();
    EXPECT_FALSE(trayCheck->isActive());
    EXPECT_EQ(f.window->focusWidget(), hour);
}

TEST(MainWindowTray, HideButtonDoubleClickAndShowItemMoveTheWindow) {
    MainWindowFixture f;
    ASSERT_TRUE(ShowActive(f.window.get()));
    f.click("按钮_缩小到托盘");
    EXPECT_TRUE(f.window->isHidden());
    QSystemTrayIcon* tray = f.window->trayIcon();
    emit tray->activated(QSystemTrayIcon::Trigger);  // a single click does nothing
    EXPECT_TRUE(f.window->isHidden());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(f.window->isVisible());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(f.window->isHidden());
    for (QAction* a : f.window->trayMenu()->actions())
        if (a->text() == U("显示主界面")) a->trigger();
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_EQ(f.window->trayIcon()->contextMenu(), f.window->trayMenu());
    EXPECT_EQ(f.messagePanel(), U(MainWindow::kWelcome));
}

// Started at login: hidden in the notification area when there is one (also one that comes
// up within the grace), else the window as a start by hand shows it.
TEST(MainWindowTray, AStartAtLoginGoesQuietlyIntoTheNotificationArea) {
    struct Case {
        const char* what;
        int trayAfterMs;  // when the notification area appears; -1 never
        bool hidden;
    };
    const Case cases[] = {
        {"notification area up", 0, true},
        {"notification area comes up a moment later", 300, true},
        {"no notification area", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindowFixture f;
        f.trayAvailable = c.trayAfterMs == 0;
        if (c.trayAfterMs > 0) QTimer::singleShot(c.trayAfterMs, [&f] { f.trayAvailable = true; });
        f.window->StartInTray(1000);
        auto* trayWait = f.find<QTimer>("托盘等待");
        ASSERT_TRUE(WaitFor([&] { return !trayWait->isActive(); }, 5000));
        EXPECT_EQ(f.window->isVisible(), !c.hidden);
        if (c.hidden) {
            // Reachable from the icon, as after "缩小到托盘".
            emit f.window->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
            EXPECT_TRUE(f.window->isVisible());
        }
    }
}

// While a ring is open the icon differs from the plain one (a red mark drawn over it), and
// the plain one comes back afterwards.
TEST(MainWindowTray, TheIconRingsWhileARingIsOpen) {
    MainWindowFixture f;
    QSystemTrayIcon* tray = f.window->trayIcon();
    const QImage plain = tray->icon().pixmap(24, 24).toImage();
    f.window->SetRinging(true);
    const QImage ringing = tray->icon().pixmap(24, 24).toImage();
    ASSERT_FALSE(ringing.isNull());
    EXPECT_NE(ringing, plain);
    const QColor mark = ringing.pixelColor(24 - 7, 6);  // inside the red dot
    EXPECT_GT(mark.red(), 180);
    EXPECT_LT(mark.green(), 80);
    f.window->SetRinging(false);
    EXPECT_EQ(tray->icon().pixmap(24, 24).toImage(), plain);
}

TEST(MainWindowTray, WithoutNotificationAreaHidingMinimizesAndSaysSoOnce) {
    MainWindowFixture f;
    f.trayAvailable = false;
    ASSERT_TRUE(ShowActive(f.window.get()));
    f.click("按钮_缩小到托盘");
    EXPECT_FALSE(f.window->isHidden());
    EXPECT_TRUE(f.window->isMinimized());
    EXPECT_EQ(f.messagePanel(), U(MainWindow::kNoTrayNotice));
    f.find<QLabel>("状态条1_信息")->setText(QStringLiteral("x"));
    f.window->showNormal();
    f.click("按钮_缩小到托盘");
    EXPECT_TRUE(f.window->isMinimized());
    EXPECT_EQ(f.messagePanel(), QStringLiteral("x"));  // said once only
    // A double click (if an icon were there at all) brings it back.
    emit f.window->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(f.window->isMinimized());
}

TEST(MainWindowTray, WindowHiddenWhenTheNotificationAreaGoesAwayComesBackMinimized) {
    MainWindowFixture f;
    ASSERT_TRUE(ShowActive(f.window.get()));
    f.click("按钮_缩小到托盘");
    ASSERT_TRUE(f.window->isHidden());
    f.trayAvailable = false;
    // The check comes once a minute; sooner here.
    auto* trayCheck = f.window->findChild<QTimer*>(U("托盘检查"));
    ASSERT_NE(trayCheck, nullptr);
    EXPECT_EQ(trayCheck->interval(), MainWindow::kTrayCheckPeriodMs);
    trayCheck->start(10);
    EXPECT_TRUE(WaitFor([&] { return f.window->isVisible(); }, 1500));
    EXPECT_TRUE(f.window->isMinimized());
    EXPECT_EQ(f.messagePanel(), U(MainWindow::kNoTrayNotice));
}

TEST(MainWindowTray, CreatedMakesTheStoreAndStartsTheScheduler) {
    MainWindowFixture f(/*withStore=*/false);
    f.trayAvailable = false;
    f.window->Created();
    EXPECT_TRUE(f.store.Exists());
    EXPECT_EQ(f.store.RecordCount(), 1);
    EXPECT_TRUE(WaitFor([&] { return f.scheduler.scansCompleted() >= 1; }));
    EXPECT_TRUE(f.window->trayIcon()->isVisible());
    EXPECT_TRUE(WaitFor([&] { return f.window->trayIcon()->toolTip() == U("Tolvane\n没有待响的闹铃"); }));
    EXPECT_FALSE(f.window->trayIcon()->icon().isNull());
    // No notification area: the status bar says so from the start.
    EXPECT_EQ(f.messagePanel(), U(MainWindow::kNoTrayNotice));
}

// From 1 December, with a 法定工作日 task enabled and next year's holidays missing, the tooltip
// says so; holiday data that could not be used is said in the status bar and the tooltip.
TEST(MainWindowTray, TheTooltipRemindsOfNextYearsHolidaysAndNamesUnusableData) {
    struct Case {
        const char* what;
        QDate today;
        QByteArray b;
        bool covers2027;
        const char* problem;  // null: none
        bool reminds;
    };
    const Case cases[] = {
        {"December, a workday task, no 2027 data", {2026, 12, 9}, QByteArray("\x01\x04", 2), false, nullptr, true},
        {"2027 imported", {2026, 12, 9}, QByteArray("\x01\x04", 2), true, nullptr, false},
        {"November", {2026, 11, 30}, QByteArray("\x01\x04", 2), false, nullptr, false},
        {"the workday task disabled", {2026, 12, 9}, QByteArray("\x00\x04", 2), false, nullptr, false},
        {"only a daily task; the shipped file damaged", {2026, 12, 9}, QByteArray("\x01\x01", 2), false,
         "节假日数据文件 x 无法使用", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindowFixture f;
        f.clock.setInstantMs(QDateTime(c.today, QTime(9, 0, 0)).toMSecsSinceEpoch());
        if (c.covers2027) f.calendar.CoverYear(2027);
        if (c.problem) f.holidayProblems << U(c.problem);
        ASSERT_TRUE(f.store.AddRecord({c.b, QByteArray("\x07\x00\x00", 3), U("0"), U("0|1|")}).isDone());
        // A daily task, so that the scheduler's first plan shows in the tooltip in every case.
        ASSERT_TRUE(f.store.AddRecord({QByteArray("\x01\x01", 2), QByteArray("\x08\x00\x00", 3), U("0"), U("0|1|")}).isDone());
        f.window->Created();
        auto tooltip = [&] { return f.window->trayIcon()->toolTip(); };
        ASSERT_TRUE(WaitFor([&] { return tooltip().contains(U("下次响铃")); })) << tooltip().toStdString();
        EXPECT_EQ(tooltip().contains(U("2027 年的节假日安排尚未导入")), c.reminds) << tooltip().toStdString();
        if (c.problem) {
            EXPECT_TRUE(tooltip().contains(U(c.problem))) << tooltip().toStdString();
            EXPECT_EQ(f.messagePanel(), U(c.problem));
        }
    }
}

// A store another program holds at start (a backup running at log-in) is named in a box, and
// planning does not wait for the box: once the file can be read, its alarms are planned while
// the box is still open.
TEST(MainWindowTray, SchedulingStartsWhileTheStartUpBoxWaits) {
    MainWindowFixture f(/*withStore=*/false);
    {
        TaskStore maker(f.dir.path());
        ASSERT_TRUE(maker.AddRecord({QByteArray("\x01\x01", 2), QByteArray("\x0A\x00\x00", 3), U("0"), U("0|1|")})
                        .isDone());
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(f.store.path()).constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    f.trayAvailable = false;
    bool plannedWhileOpen = false;
    f.boxes.onShow = [&](const test::FakeMessageBoxes::Box& box) {
        EXPECT_TRUE(box.text.contains(TaskStore::ReasonText(platform::DbError::Busy))) << box.text.toStdString();
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        plannedWhileOpen = WaitFor([&] { return !f.scheduler.pendingAlarms().empty(); }, 20000);
    };
    f.window->Created();
    sqlite3_close(holder);
    ASSERT_EQ(f.boxes.shown.size(), 1);
    EXPECT_TRUE(plannedWhileOpen);
}

TEST(MainWindow, ToolboxItemsStartTvxkitOfTheRunFolderAndFeedbackOpensAPage) {
    MainWindowFixture f;
    QMenu* tools = f.find<QMenu>("菜单_工具");
    for (QMenu* menu : {tools, f.window->trayMenu()})
        for (QAction* a : menu->actions())
            if (a->text() == U("Tolvane实用工具箱(&T)...")) a->trigger();
    const QString tvxkit = f.dir.path() + QStringLiteral("/tvxkit");
    EXPECT_EQ(f.shell.started, QStringList({tvxkit, tvxkit}));
    EXPECT_EQ(f.shell.workDirs, QStringList({f.dir.path(), f.dir.path()}));

    QTest::mouseClick(f.find<LinkLabel>("超级链接框2"), Qt::LeftButton);
    ASSERT_EQ(f.shell.urls.size(), 1);
    EXPECT_EQ(f.shell.urls[0], QUrl::fromLocalFile(f.dir.path() + QStringLiteral("/feedback.html")));
    // The build puts the page beside the program.
    EXPECT_TRUE(QFile::exists(QStringLiteral(TOLVANE_RUN_DIR "/feedback.html")));
}

// The close box does what emsg says, or asks; "不再询问" keeps the answer; the tray menu's
// "退出程序" quits without a question.
TEST(MainWindow, CloseBoxDoesWhatItsSettingSaysOrAsks) {
    enum Outcome { Quits, Hidden, Minimized, Stays };
    struct Case {
        const char* why;
        int emsg;
        bool tray;
        ui::CloseChoice answer;
        bool dontAsk;
        Outcome outcome;
        QList<int> stored;
        bool asked;
    };
    using C = ui::CloseChoice;
    const Case cases[] = {
        {"emsg 2 quits", 2, true, C::Cancel, false, Quits, {}, false},
        {"emsg 1 hides", 1, true, C::Cancel, false, Hidden, {}, false},
        {"emsg 1 without a notification area minimizes", 1, false, C::Cancel, false, Minimized, {}, false},
        {"asked: hide, not again", 0, true, C::Hide, true, Hidden, {1}, true},
        {"asked: quit", 0, true, C::Quit, false, Quits, {}, true},
        {"asked: quit, not again", 0, true, C::Quit, true, Quits, {2}, true},
        {"asked: cancel keeps everything, the tick too", 0, true, C::Cancel, true, Stays, {}, true},
        {"an unknown value asks", 7, true, C::Cancel, false, Stays, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MainWindowFixture f;
        f.window->Created();
        f.closeAction = c.emsg;
        f.trayAvailable = c.tray;
        f.answer = c.answer;
        f.dontAskAgain = c.dontAsk;
        ASSERT_TRUE(ShowActive(f.window.get()));
        f.window->close();
        EXPECT_EQ(f.questions.size(), c.asked ? 1 : 0);
        EXPECT_EQ(f.stored, c.stored);
        EXPECT_EQ(f.quits, c.outcome == Quits ? 1 : 0);
        EXPECT_EQ(f.window->trayIcon()->isVisible(), c.outcome != Quits);
        EXPECT_EQ(f.window->isVisible(), c.outcome == Stays || c.outcome == Minimized);
        EXPECT_EQ(f.window->isMinimized(), c.outcome == Minimized);
    }
    {
        MainWindowFixture f;
        f.window->HideToTray();
        for (QAction* a : f.window->trayMenu()->actions())
            if (a->text() == U("退出程序")) a->trigger();
        EXPECT_EQ(f.quits, 1);
        EXPECT_TRUE(f.questions.isEmpty());
    }
}

// The question names how many alarms quitting would leave unrung and when the next is due.
TEST(MainWindow, CloseQuestionSaysWhatQuittingLeavesUnrung) {
    MainWindowFixture f;  // Wednesday 9 December 2026, 09:00:00
    const QString ask = U("要将 Tolvane 最小化到通知区域，还是退出程序？");
    EXPECT_EQ(f.window->closeQuestionText(), ask);
    f.window->Created();
    ASSERT_TRUE(f.store.AddRecord({Bytes({1, 1}), Bytes({7, 30, 0}), U("1起床"), U("0|1|")}).isDone());
    ASSERT_TRUE(f.store.AddRecord({Bytes({0, 1}), Bytes({8, 0, 0}), U("0"), U("0|1|")}).isDone());  // disabled
    ASSERT_TRUE(f.store.AddRecord({Bytes({1, 0}), Bytes({10, 0, 0}), U("1开会"), U("0|1|")}).isDone());
    const uint64_t before = f.scheduler.scansCompleted();
    f.scheduler.RescanTasks();
    ASSERT_TRUE(WaitFor([&] { return f.scheduler.scansCompleted() > before; }));
    EXPECT_EQ(f.window->closeQuestionText(),
              ask + U("\n\n退出后，待响的 2 个闹铃都不会响铃。\n下一个：12月9日(星期三) 10:00:00 开会"));
}

}  // namespace
