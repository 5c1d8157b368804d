#include "platform/WakeTimer.h"

#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tolvane::platform {

SystemWakeTimer::SystemWakeTimer() : fd_(timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK)) {}

SystemWakeTimer::~SystemWakeTimer() {
    if (fd_ >= 0) close(fd_);
}

bool SystemWakeTimer::Arm(const LocalTime& at) {
    if (fd_ < 0) return false;
    const qint64 ms = LocalToEpochMs(at);
    if (ms <= 0) return false;
    return SetAbsoluteTimer(fd_, ms);
}

void SystemWakeTimer::Disarm() {
    if (fd_ < 0) return;
    itimerspec off{};
    (void)timerfd_settime(fd_, 0, &off, nullptr);
}

}  // namespace tolvane::platform
