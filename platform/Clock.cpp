#include "platform/Clock.h"

#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tolvane::platform {

bool SetAbsoluteTimer(int fd, qint64 epochMs, int flags) {
    itimerspec expiry{};
    expiry.it_value.tv_sec = static_cast<time_t>(epochMs / 1000);
    expiry.it_value.tv_nsec = static_cast<long>(epochMs % 1000) * 1000000L;
    return timerfd_settime(fd, TFD_TIMER_ABSTIME | flags, &expiry, nullptr) == 0;
}

qint64 LocalToEpochMs(const LocalTime& t) {
    const QDateTime local(t.date, t.time, Qt::LocalTime);
    const QDateTime back = local.isValid() ? local.toLocalTime() : QDateTime();
    if (back.isValid() && back.date() == t.date && back.time() == t.time) return local.toMSecsSinceEpoch();
    // A time the clock skips (spring forward): the first instant after it is the change
    // itself, which lies within a day before the time as written.
    const QDateTime from = QDateTime(t.date, t.time, Qt::UTC).addSecs(-2 * 86400);
    const QTimeZone::OffsetData change = QTimeZone::systemTimeZone().nextTransition(from);
    if (change.atUtc.isValid()) {
        const QDateTime after = change.atUtc.toLocalTime();
        if (after.date() > t.date || (after.date() == t.date && after.time() >= t.time))
            return change.atUtc.toMSecsSinceEpoch();
    }
    return local.isValid() ? local.toMSecsSinceEpoch() : QDateTime(t.date, t.time, Qt::UTC).toMSecsSinceEpoch();
}

namespace {

// Sleeps on a CLOCK_REALTIME timer, absolute, cancelled when the clock is set (which the
// kernel also reports when a suspend ends), beside an eventfd for Interrupt and an inotify
// watch on /etc for a replaced time zone file. Should the timer or the eventfd be missing
// (out of descriptors), it sleeps at most a second at a time instead.
class SystemSleeper final : public WallSleeper {
public:
    SystemSleeper() {
        timer_ = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
        interrupt_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (timer_ < 0 || interrupt_ < 0) {
            CloseAll();
            return;
        }
        zone_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (zone_ >= 0 &&
            inotify_add_watch(zone_, "/etc", IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) < 0) {
            close(zone_);
            zone_ = -1;
        }
    }
    ~SystemSleeper() override { CloseAll(); }

    Wake SleepUntil(const LocalTime& until) override {
        for (;;) {
            const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
            const qint64 dueMs = LocalToEpochMs(until);
            if (dueMs <= nowMs) return Wake::Due;
            // The local reading jumps at a daylight-saving change although the wall clock
            // does not: look again then.
            qint64 wakeMs = dueMs;
            const QTimeZone::OffsetData change =
                QTimeZone::systemTimeZone().nextTransition(QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC));
            const bool changeFirst = change.atUtc.isValid() && change.atUtc.toMSecsSinceEpoch() < dueMs;
            if (changeFirst) wakeMs = change.atUtc.toMSecsSinceEpoch();

            const Wake wake = timer_ >= 0 ? Block(wakeMs) : Nap(wakeMs - nowMs);
            if (wake != Wake::Due) return wake;
            if (QDateTime::currentMSecsSinceEpoch() >= LocalToEpochMs(until)) return Wake::Due;
            if (changeFirst && QDateTime::currentMSecsSinceEpoch() >= wakeMs) return Wake::ClockChanged;
            // Woke early (an event for another file in /etc, a short fallback nap): sleep on.
        }
    }

    void Interrupt() override {
        if (interrupt_ >= 0) {
            const uint64_t one = 1;
            (void)!write(interrupt_, &one, sizeof one);
            return;
        }
        std::lock_guard lock(napMutex_);
        napInterrupted_ = true;
        napWake_.notify_all();
    }

private:
    void CloseAll() {
        for (int* fd : {&timer_, &interrupt_, &zone_}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
    }

    // One blocking wait until `wakeMs` (ms since the epoch). Due here means only that the
    // timer fired or the watch saw another file; the caller reads the clock again.
    Wake Block(qint64 wakeMs) {
        if (!SetAbsoluteTimer(timer_, wakeMs, TFD_TIMER_CANCEL_ON_SET))
            return Wake::ClockChanged;  // the clock was set while arming
        pollfd fds[3] = {{interrupt_, POLLIN, 0}, {timer_, POLLIN, 0}, {zone_, POLLIN, 0}};
        const nfds_t count = zone_ >= 0 ? 3 : 2;
        int n = 0;
        do {
            n = poll(fds, count, -1);
        } while (n < 0 && errno == EINTR);
        if (fds[0].revents & POLLIN) {
            uint64_t value = 0;
            (void)!read(interrupt_, &value, sizeof value);
            return Wake::Interrupted;
        }
        if (count == 3 && (fds[2].revents & POLLIN) && ZoneFileChanged()) {
            tzset();  // the next local reading uses the new zone
            return Wake::ClockChanged;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t expirations = 0;
            if (read(timer_, &expirations, sizeof expirations) < 0 && errno == ECANCELED) return Wake::ClockChanged;
        }
        return Wake::Due;
    }

    Wake Nap(qint64 ms) {
        std::unique_lock lock(napMutex_);
        const auto nap = std::chrono::milliseconds(std::clamp<qint64>(ms, 0, 1000));
        if (napWake_.wait_for(lock, nap, [this] { return napInterrupted_; })) {
            napInterrupted_ = false;
            return Wake::Interrupted;
        }
        return Wake::Due;
    }

    // Reads the pending events of the /etc watch; true when one names the zone file.
    bool ZoneFileChanged() {
        alignas(inotify_event) char buffer[4096];
        bool changed = false;
        for (;;) {
            const ssize_t n = read(zone_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0 && (std::strcmp(e->name, "localtime") == 0 || std::strcmp(e->name, "timezone") == 0))
                    changed = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return changed;
    }

    int timer_ = -1;
    int interrupt_ = -1;
    int zone_ = -1;
    std::mutex napMutex_;
    std::condition_variable napWake_;  // with napMutex_
    bool napInterrupted_ = false;      // guarded by napMutex_
};

}  // namespace

std::unique_ptr<WallSleeper> SystemClock::MakeSleeper() const { return std::make_unique<SystemSleeper>(); }

// A sleeper of a FakeClock: its state lives in the clock, under the clock's lock, so that a
// set or advance and an Interrupt reach it however they interleave with its sleep.
class FakeSleeper final : public WallSleeper {
public:
    explicit FakeSleeper(const FakeClock& clock) : clock_(clock) {
        std::lock_guard lock(clock_.mutex_);
        clock_.sleeps_.push_back(&sleep_);
    }
    ~FakeSleeper() override {
        std::lock_guard lock(clock_.mutex_);
        std::erase(clock_.sleeps_, &sleep_);
    }
    Wake SleepUntil(const LocalTime& until) override {
        std::unique_lock lock(clock_.mutex_);
        sleep_.asleep = true;
        sleep_.until = until.plain();
        sleep_.generation = clock_.generation_;
        Wake wake = Wake::Due;
        for (;;) {
            if (sleep_.interrupted) { wake = Wake::Interrupted; break; }
            if (clock_.now_ >= sleep_.until) { wake = Wake::Due; break; }
            if (clock_.generation_ != sleep_.generation) { wake = Wake::ClockChanged; break; }
            clock_.changed_.wait(lock);
        }
        sleep_.interrupted = false;
        sleep_.asleep = false;
        return wake;
    }
    void Interrupt() override {
        std::lock_guard lock(clock_.mutex_);
        sleep_.interrupted = true;
        clock_.changed_.notify_all();
    }

private:
    const FakeClock& clock_;
    FakeClock::Sleep sleep_;  // guarded by clock_.mutex_
};

std::unique_ptr<WallSleeper> FakeClock::MakeSleeper() const { return std::make_unique<FakeSleeper>(*this); }

int FakeClock::sleeping() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Sleep* s : sleeps_)
        if (s->asleep && !s->interrupted && now_ < s->until && generation_ == s->generation) ++n;
    return n;
}

}  // namespace tolvane::platform
