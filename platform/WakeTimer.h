#pragma once
// A timer that wakes a suspended machine at an instant, so that an alarm can ring
// although the lid was closed. The program holds at most one.
#include <mutex>
#include <optional>

#include "platform/Clock.h"

namespace tolvane::platform {

// Contract: Arm replaces any earlier arming. Arm and Disarm may be called from any thread,
// one at a time (the caller serialises them).
class WakeTimer {
public:
    virtual ~WakeTimer() = default;
    // Arms the timer for the instant `atMs` (milliseconds since the epoch, UTC): a change of
    // time zone or of daylight saving does not move it. False when there is no such timer
    // (see SystemWakeTimer) or the kernel refused the time.
    [[nodiscard]] virtual bool Arm(qint64 atMs) = 0;
    virtual void Disarm() = 0;
};

// A timerfd on CLOCK_REALTIME_ALARM. Making it needs the CAP_WAKE_ALARM capability and a
// kernel with an alarm-capable clock; without them `available()` is false, Arm returns false
// and nothing else happens.
class SystemWakeTimer final : public WakeTimer {
public:
    SystemWakeTimer();
    ~SystemWakeTimer() override;
    SystemWakeTimer(const SystemWakeTimer&) = delete;
    SystemWakeTimer& operator=(const SystemWakeTimer&) = delete;
    bool available() const { return fd_ >= 0; }
    int fd() const { return fd_; }  // -1 when not available
    [[nodiscard]] bool Arm(qint64 atMs) override;
    void Disarm() override;

private:
    int fd_ = -1;
};

// For tests: remembers the last arming. Thread-safe.
class FakeWakeTimer final : public WakeTimer {
public:
    [[nodiscard]] bool Arm(qint64 atMs) override {
        std::lock_guard lock(mutex_);
        armed_ = atMs;
        ++arms_;
        return true;
    }
    void Disarm() override {
        std::lock_guard lock(mutex_);
        armed_.reset();
    }
    // The instant it is armed for; nothing when disarmed.
    std::optional<qint64> armed() const {
        std::lock_guard lock(mutex_);
        return armed_;
    }
    int arms() const {
        std::lock_guard lock(mutex_);
        return arms_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<qint64> armed_;     // guarded by mutex_
    int arms_ = 0;                    // guarded by mutex_
};

}  // namespace tolvane::platform
