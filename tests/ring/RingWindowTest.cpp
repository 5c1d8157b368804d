#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScreen>
#include <QWindow>
#include <condition_variable>
#include <memory>
#include <sqlite3.h>
#include <thread>
#include <vector>

#include "FakeMediaPlayer.h"
#include "FakeMessageBoxes.h"
#include "FakeNotifier.h"
#include "platform/widgets/ButtonKeys.h"
#include "RingTestSupport.h"
#include "ring/RingPlayback.h"
#include "ring/RingWindow.h"

using namespace tolvane;
using namespace std::chrono_literals;
using test::FakeMediaPlayer;
using test::Sound;
using test::SpinUntil;

namespace {

// A scheduler over a temporary store, and the sounds, setting and player of one ring.
struct RingFixture : test::RingStoreFixture {
    FakeMediaPlayer* player = nullptr;  // the last player a window made
    QList<AlarmSound> sounds = {Sound(1, 1, "A"), Sound(0, 1, "B"), Sound(1, 3, "C")};
    QString flag = QStringLiteral("0");
    bool shake = false;
    int refreshes = 0;
    bool playForever = false;

    RingWindowContext Context() {
        RingWindowContext c = BaseContext();
        c.loadSounds = [this](QList<AlarmSound>& out) {
            out = sounds;
            return flag;
        };
        c.windowShake = [this] { return shake; };
        c.refreshTaskList = [this] { ++refreshes; };
        c.makePlayer = [this] {
            auto p = std::make_unique<FakeMediaPlayer>(1);
            p->playForever = playForever;
            player = p.get();
            return std::unique_ptr<platform::MediaPlayer>(std::move(p));
        };
        return c;
    }

    test::FakeMessageBoxes boxes;
    test::FakeNotifier notifier;
    QList<int> kept;  // the minutes handed to keepSnoozeMinutes
    int lastMinutes = 5;

    // Context() with the snooze's store, settings and boxes and the fake notifier.
    RingWindowContext SnoozeContext() {
        RingWindowContext c = Context();
        c.store = &t.store;
        c.snoozeMinutes = [this] { return lastMinutes; };
        c.keepSnoozeMinutes = [this](int m) { kept.append(m); };
        c.boxes = &boxes;
        c.notifier = &notifier;
        return c;
    }

    // Adds a task and returns the pending entry the scheduler would have made for it.
    PendingAlarm Add(const QByteArray& b, TimeTriple time, const QString& d) {
        EXPECT_TRUE(t.store.AddRecord(test::Task(b, time, d)).isDone());
        const int n = t.store.RecordCount().valueOr(0);
        // With the prompt it was planned with, as the scan plans it.
        return PendingAlarm{n, static_cast<uint8_t>(b[1]), time, t.store.KeyOf(n).valueOr(0), QDate(2026, 12, 9), 0, 0, d};
    }
};

// A player whose Open works for a long time, like a decode of a long file: it gives up when
// interrupted, or (`deaf`) only after a second. `gone` is set when it is destroyed.
class SlowOpenPlayer final : public platform::MediaPlayer {
public:
    struct State {
        std::atomic<bool> opening{false};
        std::atomic<bool> gone{false};
    };
    SlowOpenPlayer(std::shared_ptr<State> state, bool deaf) : state_(std::move(state)), deaf_(deaf) {}
    ~SlowOpenPlayer() override { state_->gone.store(true); }

    bool Open(const QString&) override {
        state_->opening.store(true);
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, deaf_ ? 1000ms : 10000ms, [this] { return !deaf_ && interrupted_; });
        return false;
    }
    bool Play() override { return false; }
    bool PlayTimes(int) override { return false; }
    bool IsStopped() override { return true; }
    void Stop() override {}
    void Close() override {}
    void Interrupt() override {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
        wake_.notify_all();
    }

private:
    std::shared_ptr<State> state_;
    const bool deaf_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool interrupted_ = false;  // guarded by mutex_
};

template <typename T>
T* Find(QWidget& w, const char* name) {
    return w.findChild<T*>(QString::fromUtf8(name));
}

}  // namespace

TEST(RingWindow, ShowsThePromptTheRingTimeAndTheCurrentTime) {
    RingFixture f;
    const PendingAlarm alarm = f.Add(test::Daily(), {7, 30, 0}, QStringLiteral("1起床了，该上班"));
    RingWindow w(f.Context(), alarm);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tolvane 响铃提示"));
    EXPECT_EQ(Find<QLabel>(w, "透明标签_提示内容")->text(), QStringLiteral("起床了，该上班"));
    EXPECT_EQ(Find<QLabel>(w, "透明标签_响铃时间")->text(), QStringLiteral("07:30:00"));
    EXPECT_EQ(Find<QLabel>(w, "透明标签_现在时间")->text(), QStringLiteral("09:00:05"));
    EXPECT_EQ(Find<QLabel>(w, "透明标签1")->text(), QStringLiteral("响铃时间："));
    EXPECT_EQ(Find<QLabel>(w, "透明标签2")->text(), QStringLiteral("现在时间："));
    EXPECT_EQ(Find<QPushButton>(w, "按钮_OK")->text(), QStringLiteral("知道了"));
    EXPECT_EQ(Find<QCheckBox>(w, "选择框")->text(), QStringLiteral("窗口总在最前"));
    const QFont font = Find<QLabel>(w, "透明标签_提示内容")->font();
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pixelSize(), 24);
    // A daily task leaves the store alone.
    EXPECT_TRUE(f.t.store.LiveNumberOf(alarm.key).isDone());
}

TEST(RingWindow, PromptFlagZeroShowsTimeIsUp) {
    RingFixture f;
    const PendingAlarm alarm = f.Add(test::Daily(), {6, 5, 9}, QStringLiteral("0"));
    RingWindow w(f.Context(), alarm);
    EXPECT_EQ(Find<QLabel>(w, "透明标签_提示内容")->text(), QStringLiteral("时间到了"));
    EXPECT_EQ(Find<QLabel>(w, "透明标签_响铃时间")->text(), QStringLiteral("06:05:09"));
}

// Only a leading "0" stands for "时间到了": any other D shows from its second character on,
// and an empty D shows an empty prompt.
TEST(RingWindow, PromptIsDWithoutItsFirstCharacterUnlessThatIsZero) {
    const struct { const char* d; const char* shown; } cases[] = {
        {"0", "时间到了"}, {"0开会", "时间到了"}, {"1开会", "开会"}, {"1", ""},
        {"2开会", "开会"}, {"开会了", "会了"}, {"", ""},
    };
    for (const auto& c : cases) {
        RingFixture f;
        RingWindow w(f.Context(), f.Add(test::Daily(), {7, 0, 0}, QString::fromUtf8(c.d)));
        EXPECT_EQ(Find<QLabel>(w, "透明标签_提示内容")->text(), QString::fromUtf8(c.shown)) << c.d;
    }
}

// A long prompt is shown whole (smaller, or on two lines) rather than cut at both edges.
TEST(RingWindow, LongPromptsStayReadable) {
    struct Case { QString prompt; bool cut; };
    const Case cases[] = {
        {QStringLiteral("起床"), false},
        {QStringLiteral("该起床了，今天有重要的会议"), false},
        {QString(40, QChar(0x949F)), false},
        {QString(200, QChar(0x949F)), true},
    };
    for (const Case& c : cases) {
        RingFixture f;
        const PendingAlarm alarm = f.Add(test::Daily(), {7, 0, 0}, "1" + c.prompt);
        RingWindow w(f.Context(), alarm);
        auto* label = Find<QLabel>(w, "透明标签_提示内容");
        const QFontMetrics fm(label->font());
        const QRect needed = fm.boundingRect(QRect(0, 0, label->width(), 1000),
                                             label->wordWrap() ? Qt::TextWordWrap : 0, label->text());
        EXPECT_LE(needed.width(), label->width()) << c.prompt.size();
        EXPECT_LE(needed.height(), label->height()) << c.prompt.size();
        EXPECT_EQ(label->text() == c.prompt, !c.cut) << c.prompt.size();
        EXPECT_EQ(label->toolTip(), c.cut ? c.prompt : QString()) << c.prompt.size();
        if (c.prompt.size() <= 2) {
            EXPECT_EQ(label->font().pixelSize(), 24);
        }
    }
}

TEST(RingWindow, ControlsStandAtTheirDesignedPlaces) {
    RingFixture f;
    RingWindow w(f.Context(), f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
    const std::pair<const char*, QRect> places[] = {
        {"透明标签_提示内容", {0, 5, 300, 30}},  {"透明标签1", {96, 44, 56, 14}},
        {"透明标签_响铃时间", {161, 44, 78, 14}}, {"透明标签2", {96, 63, 56, 14}},
        {"透明标签_现在时间", {161, 63, 78, 14}}, {"按钮_OK", {107, 144, 62, 24}},
        {"选择框", {8, 198, 92, 14}},             {"分组框1", {5, 220, 291, 43}},
        {"标签5", {8, 16, 51, 21}},               {"编辑框m", {64, 16, 22, 21}},
        {"标签1", {94, 16, 77, 21}},              {"按钮_延时", {232, 13, 49, 23}},
    };
    for (const auto& [name, rect] : places) {
        QWidget* c = Find<QWidget>(w, name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->geometry(), rect) << name;
    }
    // Shown at the whole designed height: the 延迟 row lies inside the window.
    EXPECT_EQ(w.size(), QSize(300, 264));
    EXPECT_LE(Find<QGroupBox>(w, "分组框1")->geometry().bottom(), w.height() - 1);
    EXPECT_EQ(Find<QGroupBox>(w, "分组框1")->title(), QStringLiteral("延迟"));
    EXPECT_EQ(Find<QLabel>(w, "标签5")->text(), QStringLiteral("不，我要"));
    EXPECT_EQ(Find<QLabel>(w, "标签1")->text(), QStringLiteral("分钟 后再提醒"));
    EXPECT_EQ(Find<QPushButton>(w, "按钮_延时")->text(), QStringLiteral("确定"));
    EXPECT_EQ(Find<QLineEdit>(w, "编辑框m")->text(), QStringLiteral("5"));  // nothing kept yet
    EXPECT_NE(w.findChild<QTimer*>(QStringLiteral("时钟1")), nullptr);
}

TEST(RingWindow, AFiredOnceTaskIsGoneFromTheStore) {
    RingFixture f;
    const PendingAlarm before = f.Add(test::Daily(), {6, 0, 0}, QStringLiteral("1早"));
    const PendingAlarm alarm = f.Add(test::Once(), {7, 30, 0}, QStringLiteral("1开会"));
    const PendingAlarm after = f.Add(test::Daily(), {8, 0, 0}, QStringLiteral("1晚"));
    ASSERT_EQ(f.t.store.RecordCount(), 4);
    {
        RingWindow w(f.Context(), alarm);
        bool settled = false;
        QObject::connect(&w, &RingWindow::settled, [&] { settled = true; });
        EXPECT_EQ(Find<QLabel>(w, "透明标签_提示内容")->text(), QStringLiteral("开会"));
        ASSERT_TRUE(SpinUntil([&] { return settled; }));
        EXPECT_TRUE(f.t.store.LiveNumberOf(alarm.key).isAbsent());  // marked deleted by the settle
        EXPECT_EQ(f.refreshes, 1);                      // the task list is refreshed
        EXPECT_FALSE(w.settleNote()->isVisibleTo(&w));  // nothing went wrong
    }
    // The purges started at opening and closing remove it; the tasks behind move down.
    ASSERT_TRUE(SpinUntil([&] { return f.t.store.RecordCount() == 3; }));
    EXPECT_TRUE(f.t.store.NumberOf(alarm.key).isAbsent());
    EXPECT_EQ(f.t.store.NumberOf(before.key).valueOr(0), 2);
    EXPECT_EQ(f.t.store.NumberOf(after.key).valueOr(0), 3);
    EXPECT_EQ(f.t.store.ReadD(3), QStringLiteral("1晚"));
}

TEST(RingWindow, ACountdownRingEndsItAndKeepsRecordOne) {
    RingFixture f;
    const qint64 due = 300000;
    ASSERT_TRUE(f.t.store.SetCountdown(test::Task(QByteArray("\x01\x05", 2), {0, 5, 0}, QStringLiteral("0")), due).isDone());
    const PendingAlarm alarm{1, kCountdown, {0, 5, 0}, f.t.store.KeyOf(1).valueOr(0), QDate(2026, 12, 9), 0, due, QStringLiteral("0")};
    RingWindow w(f.Context(), alarm);
    ASSERT_TRUE(SpinUntil([&] { return f.t.store.CountdownDue().isAbsent(); }));
    EXPECT_TRUE(f.t.store.LiveNumberOf(alarm.key).isDone());
}

// Another program holds task.edb when a once task rings: the window is there at once with
// the prompt the alarm was planned with, and then says that the task could not be removed
// and why.
TEST(RingWindow, AStoreHeldElsewhereNeitherDelaysTheWindowNorHidesTheFailure) {
    QTemporaryDir dir;
    TaskStore store(dir.path(), /*busyWaitMs=*/100);
    ASSERT_TRUE(store.AddRecord(test::Task(test::Once(), {7, 30, 0}, QStringLiteral("1开会"))).isDone());
    platform::FakeClock clock{QDateTime(QDate(2026, 12, 9), QTime(7, 30, 0))};
    test::NullPresenter null;
    Scheduler scheduler{store, clock, null};
    const PendingAlarm alarm{2, kOnce, {7, 30, 0}, store.KeyOf(2).valueOr(0), QDate(2026, 12, 9), 0, 0, QStringLiteral("1开会")};
    RingWindowContext context;
    context.scheduler = &scheduler;
    context.clock = &clock;

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(store.path().toUtf8().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        RingWindow w(context, alarm);
        bool settled = false;
        QObject::connect(&w, &RingWindow::settled, [&] { settled = true; });
        // Made while the lock is still held, with the planned prompt.
        EXPECT_FALSE(settled);
        EXPECT_EQ(Find<QLabel>(w, "透明标签_提示内容")->text(), QStringLiteral("开会"));
        ASSERT_TRUE(SpinUntil([&] { return settled; }));
        QLabel* note = w.settleNote();
        EXPECT_TRUE(note->isVisibleTo(&w));
        EXPECT_EQ(note->text(), QStringLiteral("此一次性任务未能删除（文件正被其他程序占用），稍后自动重试"));
        EXPECT_TRUE(note->toolTip().contains(store.path()));
        EXPECT_EQ(Find<QLabel>(w, "透明标签_提示内容")->text(), QStringLiteral("开会"));
    }
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}

TEST(RingWindow, PlaysTheListAndKnowItClosesWithinAHundredMilliseconds) {
    RingFixture f;
    f.playForever = false;
    auto* w = new RingWindow(f.Context(), f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
    QPointer<RingWindow> alive(w);
    w->Present();
    ASSERT_NE(f.player, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return w->playback()->finished(); }));
    EXPECT_EQ(f.player->plays(), QStringList({"A", "C", "C", "C"}));

    // A second ring whose sound plays on and on: "知道了" ends it at once.
    RingFixture g;
    g.playForever = true;
    auto* v = new RingWindow(g.Context(), g.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
    QPointer<RingWindow> vAlive(v);
    v->Present();
    ASSERT_TRUE(SpinUntil([&] { return g.player->playing(); }));
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(v->findChild<QPushButton*>(QStringLiteral("按钮_OK")), Qt::LeftButton);
    EXPECT_LT(timer.elapsed(), 100);
    EXPECT_TRUE(vAlive.isNull() || !v->isVisible());
    EXPECT_TRUE(g.player->closed());
    EXPECT_FALSE(g.player->playing());
    ASSERT_TRUE(SpinUntil([&] { return vAlive.isNull(); }));  // destroyed soon after
    delete w;
}

// "知道了" while the worker is still opening a long file (a decode that gives up when told,
// or one that does not): the window hides and returns within 100 ms, and the worker and its
// player finish on their own afterwards.
TEST(RingWindow, DismissalDuringALongOpenReturnsAtOnce) {
    for (const bool deaf : {false, true}) {
        SCOPED_TRACE(deaf ? "decode that does not listen" : "decode that gives up");
        RingFixture f;
        f.sounds = {Sound(1, 1, "long.mp3")};
        auto state = std::make_shared<SlowOpenPlayer::State>();
        RingWindowContext context = f.Context();
        context.makePlayer = [state, deaf] {
            return std::unique_ptr<platform::MediaPlayer>(std::make_unique<SlowOpenPlayer>(state, deaf));
        };
        auto* w = new RingWindow(context, f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
        QPointer<RingWindow> alive(w);
        w->Present();
        ASSERT_TRUE(SpinUntil([&] { return state->opening.load(); }));
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("按钮_OK")), Qt::LeftButton);
        EXPECT_LT(timer.elapsed(), 100);
        EXPECT_TRUE(alive.isNull() || !w->isVisible());
        ASSERT_TRUE(SpinUntil([&] { return alive.isNull(); }));
        ASSERT_TRUE(SpinUntil([&] { return state->gone.load(); }));  // the worker let it go
    }
}

TEST(RingWindow, RefusesTheTitleBarClose) {
    RingFixture f;
    RingWindow w(f.Context(), f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
    w.Present();
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
}

TEST(RingWindow, StartsAboveAllOthersInTheMiddleOfTheScreenAndTheBoxReleasesIt) {
    RingFixture f;
    RingWindow w(f.Context(), f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
    w.Present();
    auto* box = Find<QCheckBox>(w, "选择框");
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_NE(w.windowHandle(), nullptr);
    EXPECT_TRUE(w.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((w.geometry().center() - screen.center()).manhattanLength(), 4);

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(w.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(w.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
}

TEST(RingWindow, WithoutShakeTheButtonIsEnabledAndPlaybackStartsAtOnce) {
    RingFixture f;
    RingWindow w(f.Context(), f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
    w.Present();
    const QPoint start = w.pos();
    EXPECT_TRUE(Find<QPushButton>(w, "按钮_OK")->isEnabled());
    EXPECT_FALSE(w.shaking());
    EXPECT_NE(w.playback(), nullptr);
    QTest::qWait(100);
    EXPECT_EQ(w.pos(), start);
}

TEST(RingWindow, ShakeDisablesTheButtonForHalfASecondThenPlays) {
    RingFixture f;
    f.shake = true;
    RingWindow w(f.Context(), f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
    QElapsedTimer timer;
    timer.start();
    w.Present();
    const QPoint first = w.pos();  // after the first step: (-2, +2) from the start
    const QPoint start = first + QPoint(2, -2);
    EXPECT_FALSE(Find<QPushButton>(w, "按钮_OK")->isEnabled());
    EXPECT_TRUE(w.shaking());
    EXPECT_EQ(w.playback(), nullptr);  // no sound before the shake ends
    ASSERT_TRUE(SpinUntil([&] { return !w.shaking(); }));
    EXPECT_GE(timer.elapsed(), 24 * 20 - 30);
    EXPECT_TRUE(Find<QPushButton>(w, "按钮_OK")->isEnabled());
    EXPECT_EQ(w.pos(), start);
    EXPECT_NE(w.playback(), nullptr);
}

TEST(RingWindow, EmptySoundListOpensAndPlaysNothing) {
    RingFixture f;
    f.sounds.clear();
    f.flag.clear();
    RingWindow w(f.Context(), f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
    w.Present();
    ASSERT_TRUE(SpinUntil([&] { return w.playback()->finished(); }));
    EXPECT_TRUE(f.player->plays().isEmpty());
}

TEST(RingWindow, FlagOneShufflesTheList) {
    RingFixture f;
    f.flag = QStringLiteral("1");
    f.sounds = {Sound(1, 1, "A"), Sound(1, 1, "B"), Sound(1, 1, "C")};
    RingWindow w(f.Context(), f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
    w.Present();
    ASSERT_TRUE(SpinUntil([&] { return w.playback()->finished(); }));
    QStringList plays = f.player->plays();
    std::sort(plays.begin(), plays.end());
    EXPECT_EQ(plays, QStringList({"A", "B", "C"}));
}

// Keys typed while the ring is open never dismiss it: the window is shown without taking the
// focus, and once the user clicks into it the focus is in the minutes box, not on "知道了",
// which is no default button.
TEST(RingWindow, KeysTypedElsewhereNeverDismissTheRingAndReturnInTheMinutesBoxSnoozes) {
    RingFixture f;
    QWidget other;  // the program the user is typing into
    other.setObjectName(QStringLiteral("other"));
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    auto* w = new RingWindow(f.SnoozeContext(), f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
    QPointer<RingWindow> alive(w);
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    w->Present();
    EXPECT_EQ(QApplication::activeWindow(), &other);
    auto* ok = Find<QPushButton>(*w, "按钮_OK");
    EXPECT_FALSE(ok->isDefault());
    EXPECT_FALSE(ok->autoDefault());
    EXPECT_FALSE(Find<QPushButton>(*w, "按钮_延时")->autoDefault());
    // Keys sent to the ring window itself before the user has clicked into it, and Space in
    // the minutes box after: nothing happens.
    for (bool clickedInto : {false, true}) {
        if (clickedInto) {
            QApplication::setActiveWindow(w);
            EXPECT_EQ(QApplication::focusWidget(), Find<QLineEdit>(*w, "编辑框m"));
        }
        const std::vector<Qt::Key> keys =
            clickedInto ? std::vector<Qt::Key>{Qt::Key_Space}
                        : std::vector<Qt::Key>{Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
        for (Qt::Key key : keys) {
            QTest::keyClick(clickedInto ? QApplication::focusWidget() : static_cast<QWidget*>(w), key);
            QCoreApplication::processEvents();
            ASSERT_FALSE(alive.isNull()) << clickedInto << key;
            EXPECT_TRUE(w->isVisible()) << clickedInto << key;
        }
    }
    EXPECT_TRUE(f.boxes.shown.isEmpty());
    EXPECT_EQ(f.t.store.RecordCount(), 2);  // no snooze either
    // Return in the minutes box the user clicked into is the row's "确定".
    Find<QLineEdit>(*w, "编辑框m")->setText(QStringLiteral("3"));
    QTest::keyClick(Find<QLineEdit>(*w, "编辑框m"), Qt::Key_Return);
    EXPECT_EQ(f.kept, QList<int>{3});
    ASSERT_TRUE(SpinUntil([&] { return alive.isNull(); }));
}

// Once the user is in the window, Return on the button tabbed to presses it, as Space does.
TEST(RingWindow, ReturnOnTheFocusedButtonPressesIt) {
    std::unique_ptr<QObject> returnKeys(tolvane::widgets::PressFocusedButtonOnReturn(*qApp));
    RingFixture f;
    auto* w = new RingWindow(f.SnoozeContext(), f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
    QPointer<RingWindow> alive(w);
    w->Present();
    QApplication::setActiveWindow(w);
    auto* ok = Find<QPushButton>(*w, "按钮_OK");
    ok->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_TRUE(SpinUntil([&] { return alive.isNull() || !w->isVisible(); }));
    EXPECT_EQ(f.t.store.RecordCount(), 2);  // dismissed, not snoozed
    delete alive.data();
}

// "确定" of the 延迟 row: a once task at now + N minutes with the ring's prompt, written as
// quick add writes it; the minutes are kept, a rescan is asked for and the window closes.
TEST(RingWindow, SnoozeAddsAOnceTaskAtNowPlusTheMinutesAndCloses) {
    const struct {
        QTime now;
        const char* minutes;
        const char* d;
        TimeTriple due;
    } cases[] = {
        {QTime(9, 0, 5), "5", "1喝水", {9, 5, 5}},
        {QTime(9, 0, 5), "1", "0", {9, 1, 5}},
        {QTime(9, 0, 5), "99", "1", {10, 39, 5}},
        {QTime(23, 58, 30), "07", "1睡觉", {0, 5, 30}},  // rings tomorrow, like any once task
    };
    for (const auto& c : cases) {
        RingFixture f;
        f.clock.set(QDateTime(QDate(2026, 12, 9), c.now));
        const PendingAlarm alarm = f.Add(test::Once(), {9, 0, 0}, QString::fromUtf8(c.d));
        const uint64_t scans = f.scheduler.scansCompleted();
        auto* w = new RingWindow(f.SnoozeContext(), alarm);
        QPointer<RingWindow> alive(w);
        w->Present();
        Find<QLineEdit>(*w, "编辑框m")->setText(QString::fromUtf8(c.minutes));
        QTest::mouseClick(Find<QPushButton>(*w, "按钮_延时"), Qt::LeftButton);
        EXPECT_TRUE(f.boxes.shown.isEmpty()) << c.minutes;
        EXPECT_TRUE(alive.isNull() || !w->isVisible()) << c.minutes;
        ASSERT_TRUE(SpinUntil([&] { return alive.isNull(); }));
        // The fired once task is deleted; the snooze is the one live task.
        ASSERT_TRUE(SpinUntil([&] { return f.t.store.RecordCount() == 2; })) << c.minutes;
        EXPECT_EQ(f.t.store.ReadB(2), QByteArray("\x01\x00", 2)) << c.minutes;
        EXPECT_EQ(ClockHelper::FromBytes(f.t.store.ReadC(2).valueOr({})), c.due) << c.minutes;
        EXPECT_EQ(f.t.store.ReadD(2), QString::fromUtf8(c.d)) << c.minutes;
        EXPECT_EQ(f.t.store.ReadE(2), QStringLiteral("0|1|"));
        EXPECT_EQ(f.kept, QList<int>{QString::fromUtf8(c.minutes).toInt()});
        EXPECT_EQ(f.refreshes, 2);  // after the settle and after the snooze
        EXPECT_TRUE(SpinUntil([&] { return f.scheduler.scansCompleted() > scans; }));
        EXPECT_EQ(f.t.store.ReadB(1), QByteArray(2, '\0'));  // the countdown slot is not used
    }
}

// The minutes box starts with the last value used; a value out of 1 … 99 gets a box and the
// window rings on, with nothing added or kept.
TEST(RingWindow, InvalidSnoozeMinutesAreRefusedAndTheWindowStays) {
    for (const char* text : {"", "0", "00"}) {
        RingFixture f;
        f.lastMinutes = 12;
        RingWindow w(f.SnoozeContext(), f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("1喝水")));
        w.Present();
        auto* minutes = Find<QLineEdit>(w, "编辑框m");
        EXPECT_EQ(minutes->text(), QStringLiteral("12"));
        minutes->setText(QString::fromUtf8(text));
        EXPECT_FALSE(w.Snooze()) << text;
        ASSERT_EQ(f.boxes.shown.size(), 1) << text;
        EXPECT_EQ(f.boxes.shown[0].owner, &w);
        EXPECT_EQ(f.boxes.shown[0].text, QStringLiteral("请输入 1 到 99 之间的分钟数。"));
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(f.player->closed());
        EXPECT_EQ(f.t.store.RecordCount(), 2);
        EXPECT_TRUE(f.kept.isEmpty());
    }
    // Letters and a third digit cannot be typed at all.
    RingFixture f;
    RingWindow w(f.SnoozeContext(), f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
    auto* minutes = Find<QLineEdit>(w, "编辑框m");
    minutes->clear();
    QTest::keyClicks(minutes, QStringLiteral("a1b23"));
    EXPECT_EQ(minutes->text(), QStringLiteral("12"));
}

// A store that cannot be written: the box names the failure and the ring goes on, so the
// alarm the user asked to have again is not lost.
TEST(RingWindow, ASnoozeThatCannotBeSavedKeepsTheWindowRinging) {
    RingFixture f;
    TaskStore broken(QStringLiteral("/nonexistent-folder/tolvane"));
    RingWindowContext c = f.SnoozeContext();
    c.store = &broken;
    RingWindow w(c, f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("1喝水")));
    w.Present();
    EXPECT_FALSE(w.Snooze());
    ASSERT_EQ(f.boxes.shown.size(), 1);
    EXPECT_EQ(f.boxes.shown[0].icon, widgets::BoxIcon::Critical);
    EXPECT_TRUE(f.boxes.shown[0].text.startsWith(QStringLiteral("稍后提醒添加失败，闹铃未关闭。")));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(f.player->closed());
    EXPECT_TRUE(f.kept.isEmpty());
    EXPECT_TRUE(f.notifier.closedHandles.isEmpty());
}

// Each ring sends one critical notification with the prompt and the ring time; its actions
// do what the window's buttons do; the window's closing takes it away.
TEST(RingWindow, TheNotificationShowsTheRingAndItsActionsActLikeTheButtons) {
    {
        RingFixture f;
        auto* w = new RingWindow(f.SnoozeContext(), f.Add(test::Daily(), {7, 30, 0}, QStringLiteral("1起床了")));
        QPointer<RingWindow> alive(w);
        w->Present();
        ASSERT_EQ(f.notifier.shown.size(), 1);
        const auto& [handle, n] = f.notifier.shown[0];
        EXPECT_EQ(n.summary, QStringLiteral("Tolvane 响铃提示"));
        EXPECT_EQ(n.body, QStringLiteral("起床了\n响铃时间：07:30:00"));
        EXPECT_TRUE(n.critical);
        const QList<std::pair<QString, QString>> actions = {{QStringLiteral("dismiss"), QStringLiteral("知道了")},
                                                            {QStringLiteral("snooze"), QStringLiteral("稍后提醒")}};
        EXPECT_EQ(n.actions, actions);
        // Another notification's action, or an unknown one, leaves the ring alone.
        f.notifier.Invoke(handle + 1, QStringLiteral("dismiss"));
        f.notifier.Invoke(handle, QStringLiteral("default"));
        EXPECT_TRUE(w->isVisible());
        f.notifier.Invoke(handle, QStringLiteral("dismiss"));
        ASSERT_TRUE(SpinUntil([&] { return alive.isNull(); }));
        EXPECT_EQ(f.notifier.closedHandles, QList<platform::Notifier::Handle>{handle});
        EXPECT_TRUE(f.t.store.LiveNumberOf(f.t.store.KeyOf(2).valueOr(0)).isDone());  // the daily task stays, no snooze added
        EXPECT_EQ(f.t.store.RecordCount(), 2);
    }
    {
        // "稍后提醒" snoozes with the window's minutes value; "知道了" of the window closes
        // the notification as well.
        RingFixture f;
        auto* w = new RingWindow(f.SnoozeContext(), f.Add(test::Daily(), {7, 30, 0}, QStringLiteral("1起床了")));
        QPointer<RingWindow> alive(w);
        w->Present();
        Find<QLineEdit>(*w, "编辑框m")->setText(QStringLiteral("3"));
        f.notifier.Invoke(f.notifier.shown[0].handle, QStringLiteral("snooze"));
        ASSERT_TRUE(SpinUntil([&] { return alive.isNull(); }));
        ASSERT_EQ(f.t.store.RecordCount(), 3);
        EXPECT_EQ(ClockHelper::FromBytes(f.t.store.ReadC(3).valueOr({})), (TimeTriple{9, 3, 5}));
        EXPECT_EQ(f.t.store.ReadD(3), QStringLiteral("1起床了"));
        EXPECT_EQ(f.notifier.closedHandles.size(), 1);
    }
    {
        RingFixture f;
        auto* w = new RingWindow(f.SnoozeContext(), f.Add(test::Daily(), {7, 30, 0}, QStringLiteral("0")));
        QPointer<RingWindow> alive(w);
        w->Present();
        EXPECT_EQ(f.notifier.shown[0].notification.body, QStringLiteral("时间到了\n响铃时间：07:30:00"));
        QTest::mouseClick(Find<QPushButton>(*w, "按钮_OK"), Qt::LeftButton);
        ASSERT_TRUE(SpinUntil([&] { return alive.isNull(); }));
        EXPECT_EQ(f.notifier.closedHandles, QList<platform::Notifier::Handle>{f.notifier.shown[0].handle});
    }
}

// "知道了" chosen in the notification while the window's own box is open: the window stays
// until the box has been answered, then closes (it is never pulled from under the box).
TEST(RingWindow, ANotificationActionDuringTheWindowsBoxWaitsForIt) {
    RingFixture f;
    auto* w = new RingWindow(f.SnoozeContext(), f.Add(test::Daily(), {7, 0, 0}, QStringLiteral("0")));
    QPointer<RingWindow> alive(w);
    w->Present();
    bool openDuringBox = false;
    f.boxes.onShow = [&](const test::FakeMessageBoxes::Box&) {
        f.notifier.Invoke(f.notifier.shown[0].handle, QStringLiteral("dismiss"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        openDuringBox = !alive.isNull() && w->isVisible();
    };
    Find<QLineEdit>(*w, "编辑框m")->setText(QStringLiteral("0"));
    EXPECT_FALSE(w->Snooze());
    EXPECT_TRUE(openDuringBox);
    ASSERT_TRUE(SpinUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(f.t.store.RecordCount(), 2);
}
