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
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    spec.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr) == 0;
}

void SystemWakeTimer::Disarm() {
    if (fd_ < 0) return;
    itimerspec off{};
    (void)timerfd_settime(fd_, 0, &off, nullptr);
}

}  // namespace tolvane::platform
