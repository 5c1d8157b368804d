#pragma once
// The local wall clock, behind an interface so that tests can set and advance time, and
// sleeps on it that end at a wall-clock time or as soon as the clock changes.
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane::platform {

// A reading of the local wall-clock time, to the millisecond.
struct LocalTime {
    QDate date;
    QTime time;
    // Day of the week, 1 Sunday, 2 Monday … 7 Saturday.
    int dayOfWeek() const { return date.dayOfWeek() % 7 + 1; }
    // The same date and time as a plain calendar value (UTC, no time-zone rules), for
    // ordering and arithmetic on local readings.
    QDateTime plain() const { return QDateTime(date, time, Qt::UTC); }
    static LocalTime FromPlain(const QDateTime& t) { return {t.date(), t.time()}; }
};

// Blocks one thread until the local wall clock reaches a time, or until something makes the
// sleeper look again.
// Contract: SleepUntil is called by one thread at a time; Interrupt may be called from any
// thread at any time. An Interrupt made while no sleep runs ends the next sleep at once (it
// is never lost); several Interrupts before that sleep count as one.
class WallSleeper {
public:
    enum class Wake {
        Due,           // the clock reads `until` or later
        ClockChanged,  // the clock was set, a suspend ended, the time zone or its offset changed
        Interrupted,   // Interrupt was called
    };
    virtual ~WallSleeper() = default;
    virtual Wake SleepUntil(const LocalTime& until) = 0;
    virtual void Interrupt() = 0;
};

// Contract: `now` may be called from any thread at any time and returns one consistent
// reading (date and time from the same instant). MakeSleeper may be called from any thread;
// the clock must outlive its sleepers.
class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
    virtual std::unique_ptr<WallSleeper> MakeSleeper() const = 0;
};

// Milliseconds since the epoch of the first instant at which the local clock reads `t` or
// later: a time skipped by a daylight-saving change maps to the end of the skipped hour.
qint64 LocalToEpochMs(const LocalTime& t);

// Sets the timerfd `fd` to expire once at `epochMs` (milliseconds since the epoch on the
// timer's own clock), with the extra timerfd_settime `flags` beside TFD_TIMER_ABSTIME.
// False when the kernel refuses (for TFD_TIMER_CANCEL_ON_SET: the clock was set meanwhile).
[[nodiscard]] bool SetAbsoluteTimer(int fd, qint64 epochMs, int flags = 0);

// The machine's local time. Its sleepers sleep on a wall-clock timer (CLOCK_REALTIME, ended
// when the clock is set or a suspend ends), end at each daylight-saving change and when the
// system's time zone file is replaced; they never poll.
class SystemClock final : public Clock {
public:
    LocalTime now() const override {
        const QDateTime t = QDateTime::currentDateTime();
        return {t.date(), t.time()};
    }
    std::unique_ptr<WallSleeper> MakeSleeper() const override;
};

// A clock for tests: it stands still until it is set or advanced. Thread-safe. The given
// date and time are taken as the local wall clock; internally they are kept as a plain
// calendar value (UTC), so no time-zone rules or daylight saving shift them. Every set or
// advance wakes its sleepers (as a clock change) or ends their sleep (as due).
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 12, 9), QTime(9, 0, 0)))
        : now_(Plain(start)) {}
    ~FakeClock() override = default;
    LocalTime now() const override {
        std::lock_guard lock(mutex_);
        return {now_.date(), now_.time()};
    }
    std::unique_ptr<WallSleeper> MakeSleeper() const override;
    void set(const QDateTime& t) {
        std::lock_guard lock(mutex_);
        now_ = Plain(t);
        Changed();
    }
    void set(int hour, int minute, int second) {
        std::lock_guard lock(mutex_);
        now_.setTime(QTime(hour, minute, second));
        Changed();
    }
    void advanceMs(qint64 ms) {
        std::lock_guard lock(mutex_);
        now_ = now_.addMSecs(ms);
        Changed();
    }
    // Sleepers blocked now with nothing to wake them but a later set, advance or interrupt:
    // lets a test wait until every sleeping worker has settled, without timing.
    int sleeping() const;

private:
    friend class FakeSleeper;
    struct Sleep {
        bool asleep = false;      // inside SleepUntil
        QDateTime until;          // plain; valid while asleep
        uint64_t generation = 0;  // generation_ when the sleep began
        bool interrupted = false; // latched until the next SleepUntil consumes it
    };
    static QDateTime Plain(const QDateTime& t) { return QDateTime(t.date(), t.time(), Qt::UTC); }
    void Changed() {  // mutex_ held
        ++generation_;
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;     // with mutex_
    QDateTime now_;                               // guarded by mutex_
    uint64_t generation_ = 0;                     // guarded by mutex_; counts sets and advances
    mutable std::vector<Sleep*> sleeps_;          // guarded by mutex_; one per live sleeper
};

}  // namespace tolvane::platform
