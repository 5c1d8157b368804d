/*
 * Carries a worker thread's ring over to the user-interface thread and holds that worker until the
 * window it caused is gone. Ring notes a target count and posts a lambda that builds and presents
 * a RingWindow. It then waits on changed_ until ringsDone_ reaches the target or Abort sets
 * aborted_. Each window's destroyed signal raises ringsDone_. The destructor and the application's
 * aboutToQuit both delete an open window through window_, which QPointer clears once that window
 * has been destroyed.
 */
#include "ring/RingWindowPresenter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

namespace tolvane {

RingWindowPresenter::RingWindowPresenter(RingWindowContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
    // Without an application instance no quit hook is connected; the destructor still closes an
    // open window.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &RingWindowPresenter::CloseOpenWindow);
}

RingWindowPresenter::~RingWindowPresenter() {
    // Abort comes first so a Ring blocked on a worker returns at once and no window is made
    // afterwards.
    Abort();
    CloseOpenWindow();
}

void RingWindowPresenter::Ring(const PendingAlarm& alarm) {
    // On the presenter's own thread the wait below would block the very event loop that must run
    // the posted creation, so such a call returns without ringing.
    if (QThread::currentThread() == thread()) return;  // contract: never on this thread
    quint64 target = 0;
    {
        std::lock_guard lock(mutex_);
        if (aborted_) return;
        // Each ring waits for one more finished window than were counted when it started: with
        // ringsDone_ at 3, this ring waits until it is 4.
        target = ringsDone_ + 1;
    }
    // Counts the window as finished and wakes every waiter; it runs from the window's destroyed
    // signal.
    auto done = [this] {
        {
            std::lock_guard lock(mutex_);
            ++ringsDone_;
        }
        changed_.notify_all();
    };
    QMetaObject::invokeMethod(
        this,
        [this, alarm, done] {
            {
                std::lock_guard lock(mutex_);
                // An Abort that came while the creation was queued: the ring still counts as done,
                // without a window, so the count stays one per posted call.
                if (aborted_) {
                    ++ringsDone_;
                    changed_.notify_all();
                    return;
                }
            }
            auto* window = new RingWindow(context_, alarm);
            // Closing a ring window that is the last visible window must not end the application.
            window->setAttribute(Qt::WA_QuitOnClose, false);
            // A modal window that is open now would block the ring window's input. Made
            // window-modal itself, the ring window is not blocked by modal windows opened
            // before it, and having no parent window it blocks nothing.
            if (QGuiApplication::modalWindow()) window->setWindowModality(Qt::WindowModal);
            window_ = window;
            // Connected directly, so the count rises and the waiter wakes during the destruction
            // itself.
            connect(window, &QObject::destroyed, this, done, Qt::DirectConnection);
            connect(window, &QObject::destroyed, this, [this] { emit ringingChanged(false); });
            window->Present();
            emit windowShown(window);
            emit ringingChanged(true);
        },
        Qt::QueuedConnection);

    std::unique_lock lock(mutex_);
    // Also returns on Abort, even while the window is still open.
    changed_.wait(lock, [&] { return aborted_ || ringsDone_ >= target; });
}

void RingWindowPresenter::Abort() {
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
    }
    changed_.notify_all();
}

void RingWindowPresenter::CloseOpenWindow() {
    // Deleting fires destroyed, which raises ringsDone_ and releases a waiting Ring.
    if (RingWindow* window = window_.data()) delete window;
}

}  // namespace tolvane
