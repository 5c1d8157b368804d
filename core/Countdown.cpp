/*
 * Computes when a countdown rings and writes how much of it is left, as clock text or in minutes,
 * plus the instant at which the minute text next changes. Each function is pure and works on UTC
 * millisecond instants.
 */
#include "core/Countdown.h"

#include <algorithm>

namespace tolvane {
namespace {

constexpr qint64 kSecondMs = 1000;
constexpr qint64 kMinuteMs = 60 * kSecondMs;

// Clamped at zero, so a countdown past its due instant reads as nothing left, never as a negative
// amount.
qint64 LeftMs(qint64 nowMs, qint64 dueMs) { return std::max<qint64>(0, dueMs - nowMs); }

}  // namespace

qint64 CountdownDueMs(qint64 nowMs, const TimeTriple& duration) {
    const qint64 seconds = std::max(0, duration.hour) * 3600LL + std::max(0, duration.minute) * 60LL +
                           std::max(0, duration.second);
    return nowMs + seconds * kSecondMs;
}

QString CountdownLeftText(qint64 nowMs, qint64 dueMs) {
    // Rounding up: 1 ms left gives (1 + 999) / 1000 = 1 second, 0 ms gives 0. Hours do not wrap,
    // so 100 hours reads "100:00:00"; the width of 2 is only a minimum.
    const qint64 seconds = (LeftMs(nowMs, dueMs) + kSecondMs - 1) / kSecondMs;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString CountdownLeftMinutesText(qint64 nowMs, qint64 dueMs) {
    const qint64 minutes = (LeftMs(nowMs, dueMs) + kMinuteMs - 1) / kMinuteMs;
    // This covers both the last minute and nothing left, since both round to at most 1.
    if (minutes <= 1) return QString::fromUtf8("不到 1 分钟");
    if (minutes < 60) return QString::fromUtf8("%1 分钟").arg(minutes);
    if (minutes % 60 == 0) return QString::fromUtf8("%1 小时").arg(minutes / 60);
    return QString::fromUtf8("%1 小时 %2 分钟").arg(minutes / 60).arg(minutes % 60);
}

qint64 CountdownNextMinuteChangeMs(qint64 nowMs, qint64 dueMs) {
    const qint64 left = LeftMs(nowMs, dueMs);
    if (left == 0) return nowMs;
    // The count changes when what is left falls to the next lower whole minute.
    const qint64 step = (left - 1) % kMinuteMs + 1;
    return std::min(nowMs + step, dueMs);
}

}  // namespace tolvane
