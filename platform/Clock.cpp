#include "platform/Clock.h"

#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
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

namespace {

constexpr qint64 kDayMs = 86400LL * 1000;

QTimeZone Usable(const QTimeZone& zone) { return zone.isValid() ? zone : QTimeZone::utc(); }

// The reading as if it were UTC: the instant it would name at offset 0.
qint64 PlainMs(const QDate& date, const QTime& time) {
    return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * kDayMs + time.msecsSinceStartOfDay();
}

}  // namespace

LocalInstants::Day LocalInstants::DayOf(const QTimeZone& zone, const QDate& date) {
    const QTimeZone z = Usable(zone);
    // Offsets reach at most a day either way; two days of margin hold every transition that
    // can touch a reading of this day.
    const qint64 from = PlainMs(date, QTime(0, 0)) - 2 * kDayMs;
    const qint64 to = PlainMs(date, QTime(0, 0)) + 3 * kDayMs;
    Day day;
    const QDateTime fromUtc = QDateTime::fromMSecsSinceEpoch(from, Qt::UTC);
    day.starts.push_back(std::numeric_limits<qint64>::min());
    day.offsets.push_back(z.offsetFromUtc(fromUtc));
    if (z.hasTransitions()) {
        for (const QTimeZone::OffsetData& t : z.transitions(fromUtc, QDateTime::fromMSecsSinceEpoch(to, Qt::UTC))) {
            const qint64 at = t.atUtc.toMSecsSinceEpoch();
            if (at <= from) {
                day.offsets.back() = t.offsetFromUtc;
                continue;
            }
            if (t.offsetFromUtc == day.offsets.back()) continue;  // a change of name only
            day.starts.push_back(at);
            day.offsets.push_back(t.offsetFromUtc);
        }
    }
    return day;
}

qint64 LocalInstants::Resolve(const Day& day, const QDate& date, const QTime& time) {
    const qint64 plain = PlainMs(date, time);
    const size_t n = day.offsets.size();
    auto endOf = [&](size_t i) { return i + 1 < n ? day.starts[i + 1] : std::numeric_limits<qint64>::max(); };
    // Each stretch of one offset reads `plain` at most once; the earliest of those instants
    // is the first time the clock shows the reading (summer time in the repeated hour).
    for (size_t i = 0; i < n; ++i) {
        const qint64 at = plain - qint64(day.offsets[i]) * 1000;
        if (at >= day.starts[i] && at < endOf(i)) return at;
    }
    // Read by no instant: the reading lies in a gap, which ends at the change that opened it.
    for (size_t i = 1; i < n; ++i) {
        const qint64 before = day.starts[i] + qint64(day.offsets[i - 1]) * 1000;
        const qint64 after = day.starts[i] + qint64(day.offsets[i]) * 1000;
        if (plain >= before && plain < after) return day.starts[i];
    }
    return plain - qint64(day.offsets.back()) * 1000;
}

qint64 LocalToInstantMs(const QTimeZone& zone, const QDate& date, const QTime& time) {
    return LocalInstants::Resolve(LocalInstants::DayOf(zone, date), date, time);
}

qint64 LocalToEpochMs(const LocalTime& t) {
    return LocalToInstantMs(QTimeZone::systemTimeZone(), t.date, t.time);
}

LocalTime InstantToLocal(const QTimeZone& zone, qint64 ms) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Usable(zone));
    return {t.date(), t.time()};
}

LocalInstants::LocalInstants(QTimeZone zone) : zone_(Usable(zone)) {}

qint64 LocalInstants::ToInstantMs(const QDate& date, const QTime& time) {
    auto it = days_.find(date.toJulianDay());
    if (it == days_.end()) it = days_.emplace(date.toJulianDay(), DayOf(zone_, date)).first;
    return Resolve(it->second, date, time);
}

ClockReading SystemClock::read() const {
    // The zone first: a zone file replaced between the two reads shows at the next reading.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    timespec boot{};
    (void)clock_gettime(CLOCK_BOOTTIME, &boot);
    return {ms, zone.isValid() ? zone : QTimeZone::utc(), qint64(boot.tv_sec) * 1000 + boot.tv_nsec / 1'000'000};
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

    Wake SleepUntil(qint64 untilMs) override {
        for (;;) {
            const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
            if (untilMs <= nowMs) return Wake::Due;
            // An instant does not move when the local offset changes (daylight saving): no
            // need to look again then. A new zone file does wake the sleep, in Block.
            const Wake wake = timer_ >= 0 ? Block(untilMs) : Nap(untilMs - nowMs);
            if (wake != Wake::Due) return wake;
            if (QDateTime::currentMSecsSinceEpoch() >= untilMs) return Wake::Due;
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

// A sleeper of a FakeClock: a clock change since it last woke (or was made) ends its next
// sleep at once. Its state lives in the clock, under the clock's lock, so that a
// set or advance and an Interrupt reach it however they interleave with its sleep.
class FakeSleeper final : public WallSleeper {
public:
    explicit FakeSleeper(const FakeClock& clock) : clock_(clock) {
        std::lock_guard lock(clock_.mutex_);
        sleep_.generation = clock_.generation_;
        clock_.sleeps_.push_back(&sleep_);
    }
    ~FakeSleeper() override {
        std::lock_guard lock(clock_.mutex_);
        std::erase(clock_.sleeps_, &sleep_);
    }
    Wake SleepUntil(qint64 untilMs) override {
        std::unique_lock lock(clock_.mutex_);
        sleep_.asleep = true;
        sleep_.untilMs = untilMs;
        Wake wake = Wake::Due;
        for (;;) {
            if (sleep_.interrupted) { wake = Wake::Interrupted; break; }
            // A set clock is reported as such even when it now reads past the instant: the
            // kernel cancels such a timer rather than firing it.
            if (clock_.generation_ != sleep_.generation) { wake = Wake::ClockChanged; break; }
            if (clock_.nowMs_ >= sleep_.untilMs) { wake = Wake::Due; break; }
            clock_.changed_.wait(lock);
        }
        // A change is reported once, by the sleep that sees it first, also when it happened
        // between two sleeps (as the kernel refuses to arm a timerfd after a set it missed).
        sleep_.generation = clock_.generation_;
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

FakeClock::FakeClock(QDateTime start, QTimeZone zone) : zone_(zone.isValid() ? zone : QTimeZone::utc()) {
    nowMs_ = InstantOf(start);
}

qint64 FakeClock::InstantOf(const QDateTime& t) const {
    if (t.timeSpec() == Qt::LocalTime) return LocalToInstantMs(zone_, t.date(), t.time());
    return t.toMSecsSinceEpoch();
}

void FakeClock::set(const QDateTime& t) {
    std::lock_guard lock(mutex_);
    Set(InstantOf(t));
}

void FakeClock::set(int hour, int minute, int second) {
    std::lock_guard lock(mutex_);
    Set(LocalToInstantMs(zone_, InstantToLocal(zone_, nowMs_).date, QTime(hour, minute, second)));
}

void FakeClock::setInstantMs(qint64 ms) {
    std::lock_guard lock(mutex_);
    Set(ms);
}

void FakeClock::setZone(const QTimeZone& zone) {
    std::lock_guard lock(mutex_);
    zone_ = zone.isValid() ? zone : QTimeZone::utc();
    Set(nowMs_);
}

void FakeClock::advanceMs(qint64 ms) {
    std::lock_guard lock(mutex_);
    nowMs_ += ms;
    bootMs_ += ms;
    changed_.notify_all();
}

void FakeClock::suspendMs(qint64 ms) {
    std::lock_guard lock(mutex_);
    bootMs_ += ms;
    Set(nowMs_ + ms);
}

int FakeClock::sleeping() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Sleep* s : sleeps_)
        if (s->asleep && !s->interrupted && nowMs_ < s->untilMs && generation_ == s->generation) ++n;
    return n;
}

}  // namespace tolvane::platform
