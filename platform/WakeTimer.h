#pragma once
// A timer that wakes a suspended machine at a wall-clock time, so that an alarm can ring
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
    // Arms the timer for the first instant at which the local clock reads `at`. False when
    // there is no such timer (see SystemWakeTimer) or the kernel refused the time.
    [[nodiscard]] virtual bool Arm(const LocalTime& at) = 0;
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
    [[nodiscard]] bool Arm(const LocalTime& at) override;
    void Disarm() override;

private:
    int fd_ = -1;
};

// For tests: remembers the last arming. Thread-safe.
class FakeWakeTimer final : public WakeTimer {
public:
    [[nodiscard]] bool Arm(const LocalTime& at) override {
        std::lock_guard lock(mutex_);
        armed_ = at;
        ++arms_;
        return true;
    }
    void Disarm() override {
        std::lock_guard lock(mutex_);
        armed_.reset();
    }
    // The time it is armed for; nothing when disarmed.
    std::optional<QDateTime> armed() const {
        std::lock_guard lock(mutex_);
        if (!armed_) return std::nullopt;
        return armed_->plain();
    }
    int arms() const {
        std::lock_guard lock(mutex_);
        return arms_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<LocalTime> armed_;  // guarded by mutex_
    int arms_ = 0;                    // guarded by mutex_
};

}  // namespace tolvane::platform
