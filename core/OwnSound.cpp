/*
 * Parses and writes a task's own-sound field, "flag|count|path". The count is kept within its
 * limits, and the sound is enabled only when flagged and given a path.
 */
#include "core/OwnSound.h"

#include "platform/LeadingInt.h"

namespace tolvane {

OwnSound OwnSound::Parse(const QString& field) {
    OwnSound sound;
    const qsizetype first = field.indexOf(QLatin1Char('|'));
    // Without a separator the default sound is returned.
    if (first < 0) return sound;
    const qsizetype second = field.indexOf(QLatin1Char('|'), first + 1);
    const QStringView flag = QStringView(field).left(first);
    const QStringView count = second < 0 ? QStringView(field).mid(first + 1) : QStringView(field).mid(first + 1, second - first - 1);
    // With only one separator, everything after it is the count and the path stays empty.
    sound.path = second < 0 ? QString() : field.mid(second + 1);
    const qint32 n = platform::ParseLeadingInt(count);
    // kUntilDismissed passes through unchanged; anything else is clamped, so 0 becomes 1 and a
    // huge count becomes kMaxCount.
    sound.count = n == kUntilDismissed ? kUntilDismissed : n < 1 ? 1 : n > kMaxCount ? kMaxCount : n;
    sound.enabled = flag == QLatin1String("1") && !sound.path.isEmpty();
    return sound;
}

QString OwnSound::Field() const {
    return (enabled ? QStringLiteral("1|") : QStringLiteral("0|")) + QString::number(count) + QLatin1Char('|') +
           (enabled ? path : QString());
}

QString OwnSound::FileName() const {
    if (!enabled) return {};
    // The last '/'-separated part: "a/b/c.wav" gives "c.wav".
    return path.section(QLatin1Char('/'), -1);
}

}  // namespace tolvane
