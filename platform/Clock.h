#pragma once
// The wall clock, behind an interface so that tests can pass time, set the clock and change
// the time zone; sleeps on it that end at an instant or as soon as the clock changes; and the
// one conversion from a local date and time to an instant.
//
// Alarms are planned in instants (milliseconds since the epoch, UTC). A local reading (date
// and time of day in a zone) is for display and for what the user typed; it becomes an
// instant only through LocalToInstantMs, whose rule never depends on earlier conversions.
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tolvane::platform {

// A local reading of the wall clock, to the millisecond.
struct LocalTime {
    QDate date;
    QTime time;
    // Day of the week, 1 Sunday, 2 Monday … 7 Saturday.
    int dayOfWeek() const { return date.dayOfWeek() % 7 + 1; }
    // The same date and time as a plain calendar value (UTC, no time-zone rules), for
    // display arithmetic on local readings. Never an instant.
    QDateTime plain() const { return QDateTime(date, time, Qt::UTC); }
    static LocalTime FromPlain(const QDateTime& t) { return {t.date(), t.time()}; }
};

// The instant at which the clock in `zone` reads `date` `time`:
// - a reading that occurs once: that instant;
// - a reading that occurs twice (the hour repeated when the clocks go back): the first,
//   i.e. still on the earlier (summer) offset;
// - a reading the clock skips (the hour lost when the clocks go forward): the first instant
//   after the gap, the change itself.
// Worked out from the zone's own offsets and transitions only: the result never depends on
// any earlier conversion in the process. An invalid zone counts as UTC.
qint64 LocalToInstantMs(const QTimeZone& zone, const QDate& date, const QTime& time);

// LocalToInstantMs in the system's time zone, for a caller that holds only a local reading
// of the machine's clock. Whoever has a Clock uses its read() (instant and zone) instead.
qint64 LocalToEpochMs(const LocalTime& t);

// The local reading of instant `ms` in `zone` (an invalid zone counts as UTC).
LocalTime InstantToLocal(const QTimeZone& zone, qint64 ms);

// LocalToInstantMs for many readings of one zone: the zone's offsets are looked up once per
// local day. Same results; not thread-safe (one owner).
class LocalInstants {
public:
    explicit LocalInstants(QTimeZone zone);
    qint64 ToInstantMs(const QDate& date, const QTime& time);
    const QTimeZone& zone() const { return zone_; }

    // The offsets in force from a day before to a day after one local day: `offsets[i]`
    // (seconds east of UTC) holds from `starts[i]` (ms; starts[0] is minus infinity).
    struct Day {
        std::vector<qint64> starts;
        std::vector<int> offsets;
    };
    static Day DayOf(const QTimeZone& zone, const QDate& date);
    static qint64 Resolve(const Day& day, const QDate& date, const QTime& time);

private:
    QTimeZone zone_;
    std::unordered_map<qint64, Day> days_;  // by Julian day
};

// One reading of the clock: the instant, the time zone in force at it, and the boot clock.
struct ClockReading {
    qint64 ms = 0;  // milliseconds since the epoch, UTC
    QTimeZone zone = QTimeZone::utc();
    // The kernel's boot clock (CLOCK_BOOTTIME), in ms: it runs on through suspends and is
    // not moved when the wall clock is set, so the difference of two readings is the time
    // the program lived between them, whatever the wall clock did.
    qint64 bootMs = 0;
    LocalTime local() const { return InstantToLocal(zone, ms); }
};

// Blocks one thread until the wall clock reaches an instant, or until something makes the
// sleeper look again.
// Contract: SleepUntil is called by one thread at a time; Interrupt may be called from any
// thread at any time. An Interrupt made while no sleep runs ends the next sleep at once (it
// is never lost); several Interrupts before that sleep count as one.
class WallSleeper {
public:
    enum class Wake {
        Due,           // the clock has reached `untilMs`
        ClockChanged,  // since the last wake of this sleeper (or its making), the clock was
                       // set, a suspend ended, or the time zone changed
        Interrupted,   // Interrupt was called
    };
    virtual ~WallSleeper() = default;
    virtual Wake SleepUntil(qint64 untilMs) = 0;
    virtual void Interrupt() = 0;
};

// Contract: `read` may be called from any thread at any time and returns one consistent
// reading (instant and zone together). MakeSleeper may be called from any thread; the clock
// must outlive its sleepers.
class Clock {
public:
    virtual ~Clock() = default;
    virtual ClockReading read() const = 0;
    // The local reading now, for display and for what a user types.
    LocalTime now() const { return read().local(); }
    virtual std::unique_ptr<WallSleeper> MakeSleeper() const = 0;
};

// Sets the timerfd `fd` to expire once at `epochMs` (milliseconds since the epoch on the
// timer's own clock), with the extra timerfd_settime `flags` beside TFD_TIMER_ABSTIME.
// False when the kernel refuses (for TFD_TIMER_CANCEL_ON_SET: the clock was set meanwhile).
[[nodiscard]] bool SetAbsoluteTimer(int fd, qint64 epochMs, int flags = 0);

// The machine's clock, boot clock and time zone. Its sleepers sleep on a wall-clock timer
// (CLOCK_REALTIME, ended when the clock is set or a suspend ends) and end when the system's
// time zone file is replaced; they never poll.
class SystemClock final : public Clock {
public:
    ClockReading read() const override;
    std::unique_ptr<WallSleeper> MakeSleeper() const override;
};

// A clock for tests: it stands still until time is passed or the clock is set. Thread-safe.
// It carries a time zone (UTC unless given), so daylight-saving days are real.
//
// Two kinds of change, as on a real machine:
// - passing time (advanceMs): sleepers whose instant has come wake as due; the others sleep on;
// - setting the clock (set, setInstantMs, setZone) and the end of a suspend (suspendMs): every
//   sleeper wakes as a clock change, like a timer armed with TFD_TIMER_CANCEL_ON_SET.
// The boot clock moves with passing time and suspends, never with a set clock or a new zone.
class FakeClock final : public Clock {
public:
    // `start` is a local reading in `zone` (a QDateTime in UTC or with an offset or zone of
    // its own is taken as its instant).
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 12, 9), QTime(9, 0, 0)),
                       QTimeZone zone = QTimeZone::utc());
    ~FakeClock() override = default;
    ClockReading read() const override {
        std::lock_guard lock(mutex_);
        return {nowMs_, zone_, bootMs_};
    }
    std::unique_ptr<WallSleeper> MakeSleeper() const override;
    // Sets the clock to a local reading in the current zone (or to the instant of a QDateTime
    // that is not in local time).
    void set(const QDateTime& t);
    // Sets the time of day, same local date.
    void set(int hour, int minute, int second);
    void setInstantMs(qint64 ms);
    // A new time zone; the instant stays.
    void setZone(const QTimeZone& zone);
    // Time passes.
    void advanceMs(qint64 ms);
    // The machine sleeps for `ms` and resumes.
    void suspendMs(qint64 ms);
    // Sleepers blocked now with nothing to wake them but a later change or interrupt: lets a
    // test wait until every sleeping worker has settled, without timing.
    int sleeping() const;

private:
    friend class FakeSleeper;
    struct Sleep {
        bool asleep = false;      // inside SleepUntil
        qint64 untilMs = 0;       // valid while asleep
        uint64_t generation = 0;  // generation_ when the sleeper last woke (or was made)
        bool interrupted = false; // latched until the next SleepUntil consumes it
    };
    qint64 InstantOf(const QDateTime& t) const;  // mutex_ held
    void Set(qint64 ms) {  // mutex_ held
        nowMs_ = ms;
        ++generation_;
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;     // with mutex_
    qint64 nowMs_ = 0;                            // guarded by mutex_
    qint64 bootMs_ = 3600'000;                    // guarded by mutex_; the boot clock
    QTimeZone zone_;                              // guarded by mutex_
    uint64_t generation_ = 0;                     // guarded by mutex_; counts clock changes
    mutable std::vector<Sleep*> sleeps_;          // guarded by mutex_; one per live sleeper
};

}  // namespace tolvane::platform
