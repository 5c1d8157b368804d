/*
 * These tests check how the presenter brings a ring into the window system. Ring, called on a
 * worker thread, opens a RingWindow on the UI thread, reports ringingChanged true and then false,
 * and blocks its caller until the window is gone. Each test therefore calls Ring from a
 * std::thread while the test thread keeps the UI event loop turning. They also cover a ring
 * arriving inside a modal message box's loop, Abort releasing a waiting Ring and refusing later
 * ones, and the Scheduler's wait worker ringing through the presenter.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <thread>

#include "FakeMediaPlayer.h"
#include "RingTestSupport.h"
#include "ring/RingWindowPresenter.h"

using namespace tolvane;
using namespace std::chrono_literals;
using test::SpinUntil;

namespace {

// Adds one once task, which lands at record 2 behind the countdown slot, and builds the
// PendingAlarm the scheduler would hand to Ring for it.
struct PresenterFixture : test::RingStoreFixture {
    RingWindowPresenter presenter{Context()};
    PendingAlarm alarm;

    PresenterFixture() {
        EXPECT_TRUE(t.store.AddRecord(test::Task(test::Once(), {9, 0, 0}, QStringLiteral("1喝水"))).isDone());
        alarm = PendingAlarm{2, kOnce, {9, 0, 0}, t.store.KeyOf(2).valueOr(0), QDate(2026, 12, 9), 0, 0, QStringLiteral("1喝水")};
    }
    RingWindowContext Context() {
        RingWindowContext c = BaseContext();
        c.loadSounds = [](QList<AlarmSound>& out) {
            out = {test::Sound(1, 1, "A")};
            return QStringLiteral("0");
        };
        // Without shake, "知道了" is enabled as soon as the window shows, so a click can dismiss it
        // at once.
        c.windowShake = [] { return false; };
        c.makePlayer = [] {
            auto p = std::make_unique<test::FakeMediaPlayer>();
            // The sound never ends by itself, so Ring can only return through a dismissal or
            // Abort.
            p->playForever = true;
            return std::unique_ptr<platform::MediaPlayer>(std::move(p));
        };
        return c;
    }
};

// Clicks "知道了" the way the window system delivers a click, so a window blocked by a modal
// window would not get it.
void ClickOk(RingWindow* window) {
    auto* ok = window->findChild<QPushButton*>(QStringLiteral("按钮_OK"));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, ok->geometry().center());
}

}  // namespace

TEST(RingWindowPresenter, RingOpensTheWindowOnTheUiThreadAndBlocksUntilItIsGone) {
    PresenterFixture f;
    QList<bool> ringing;  // what the notification-area icon was told
    QObject::connect(&f.presenter, &RingWindowPresenter::ringingChanged, [&](bool on) { ringing.append(on); });
    std::atomic<bool> returned{false};
    // Ring blocks until the window closes, so it runs off the UI thread; the test thread stays the
    // UI thread that owns the window.
    std::thread worker([&] {
        f.presenter.Ring(f.alarm);
        returned.store(true);
    });
    ASSERT_TRUE(SpinUntil([&] { return f.presenter.openWindow() != nullptr; }));
    EXPECT_EQ(ringing, QList<bool>{true});
    RingWindow* window = f.presenter.openWindow();
    EXPECT_EQ(window->thread(), QThread::currentThread());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::NonModal);  // blocks no other window
    EXPECT_TRUE(f.t.store.LiveNumberOf(f.alarm.key).isAbsent());  // settled on opening
    // A 150 ms pause shows that Ring waits for the user rather than for the sound or a timer.
    QTest::qWait(150);
    EXPECT_FALSE(returned.load());  // still ringing
    ClickOk(window);
    ASSERT_TRUE(SpinUntil([&] { return returned.load(); }));
    EXPECT_EQ(f.presenter.openWindow(), nullptr);
    EXPECT_EQ(ringing, (QList<bool>{true, false}));
    worker.join();
}

TEST(RingWindowPresenter, ARingDuringAModalMessageBoxShowsAndCanBeDismissed) {
    PresenterFixture f;
    std::atomic<bool> returned{false};
    std::thread worker;
    bool ringWasClickable = false;
    QMessageBox box(QMessageBox::Information, QStringLiteral("保存任务"), QStringLiteral("保存成功"));
    // The zero-delay timer fires only once box.exec() below has started its modal loop, so the
    // ring arrives inside that loop.
    QTimer::singleShot(0, [&] {
        worker = std::thread([&] {
            f.presenter.Ring(f.alarm);
            returned.store(true);
        });
    });
    // The box is the context object, so these lambdas run in the box's modal loop.
    QObject::connect(&f.presenter, &RingWindowPresenter::windowShown, &box, [&](RingWindow* window) {
        QTimer::singleShot(50, &box, [&, window] {
            ClickOk(window);  // delivered although the message box is modal
            QTimer::singleShot(0, &box, [&] {
                ringWasClickable = SpinUntil([&] { return returned.load(); }, 2000);
                // A result of 0 proves this path ran; the 5000 ms fallback ends the box with 1.
                box.done(0);
            });
        });
    });
    QTimer::singleShot(5000, &box, [&] { box.done(1); });  // never hang the test
    const int result = box.exec();  // the ring arrives while this modal loop runs
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(ringWasClickable);
    worker.join();
}

TEST(RingWindowPresenter, AbortReleasesAWaitingRing) {
    PresenterFixture f;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        f.presenter.Ring(f.alarm);
        returned.store(true);
    });
    ASSERT_TRUE(SpinUntil([&] { return f.presenter.openWindow() != nullptr; }));
    // Abort is called from the UI thread while the worker is still blocked in Ring.
    f.presenter.Abort();
    ASSERT_TRUE(SpinUntil([&] { return returned.load(); }, 1000));
    worker.join();
    // After Abort no window is made.
    std::thread again([&] { f.presenter.Ring(f.alarm); });
    // The join returning shows the second Ring does not block.
    again.join();
    QCoreApplication::processEvents();
}

TEST(RingWindowPresenter, TheWaitWorkerOfTheSchedulerRingsThroughIt) {
    test::TempStore t;
    // The clock starts one second before the task's 9:00:00.
    platform::FakeClock clock{QDateTime(QDate(2026, 12, 9), QTime(8, 59, 59))};
    PresenterFixture helper;  // for the context builders
    RingWindowContext context = helper.Context();
    // The presenter is built before the scheduler, because the scheduler needs a reference to it.
    // setContext then hands the presenter the context that names the scheduler and clock.
    RingWindowPresenter presenter{context};
    Scheduler scheduler{t.store, clock, presenter};
    context.scheduler = &scheduler;
    context.clock = &clock;
    presenter.setContext(context);
    ASSERT_TRUE(t.store.AddRecord(test::Task(test::Once(), {9, 0, 0}, QStringLiteral("1开会"))).isDone());
    const qint64 key = t.store.KeyOf(2).valueOr(0);
    scheduler.Start();
    // The clock moves only after the wait worker is blocked, so the alarm is delivered through
    // that worker.
    ASSERT_TRUE(SpinUntil([&] { return scheduler.waitBusy(); }));
    clock.set(9, 0, 0);
    ASSERT_TRUE(SpinUntil([&] { return presenter.openWindow() != nullptr; }));
    EXPECT_TRUE(t.store.LiveNumberOf(key).isAbsent());
    ClickOk(presenter.openWindow());
    ASSERT_TRUE(SpinUntil([&] { return presenter.openWindow() == nullptr && !scheduler.waitBusy(); }));
    ASSERT_TRUE(SpinUntil([&] { return t.store.NumberOf(key).isAbsent(); }));
}
