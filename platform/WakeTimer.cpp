/*
 * Wraps one timerfd on CLOCK_REALTIME_ALARM, made in the constructor. When that fails, fd_ stays
 * -1, Arm returns false and Disarm does nothing.
 */
#include "platform/WakeTimer.h"

#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tolvane::platform {

SystemWakeTimer::SystemWakeTimer() : fd_(timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK)) {}

SystemWakeTimer::~SystemWakeTimer() {
    if (fd_ >= 0) close(fd_);
}

bool SystemWakeTimer::Arm(qint64 atMs) {
    if (fd_ < 0 || atMs <= 0) return false;
    return SetAbsoluteTimer(fd_, atMs);
}

void SystemWakeTimer::Disarm() {
    if (fd_ < 0) return;
    // An all-zero setting disarms the timer.
    itimerspec off{};
    (void)timerfd_settime(fd_, 0, &off, nullptr);
}

}  // namespace tolvane::platform
