/*
 * Chimes on each local whole hour. Start launches a worker thread that sleeps on the clock's
 * sleeper until NextWholeHourMs, then queues Chime onto the object's thread. Chime checks the
 * context's callbacks, may show a ChimeWindow, and starts a second thread that plays the sound
 * file and then, optionally, the spoken time through one media player. Silence sets a flag and
 * interrupts that player under playerMutex_. The destructor stops and joins both threads before
 * the object goes.
 */
#include "ring/HourlyChime.h"

#include <chrono>

#include "core/SpokenTime.h"
#include "ring/ChimeWindow.h"

namespace tolvane {

HourlyChime::HourlyChime(HourlyChimeContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("HourlyChime"));
}

HourlyChime::~HourlyChime() {
    // The flag is set before the interrupt, so Wait sees it on waking and returns instead of
    // working out another hour.
    stopping_.store(true);
    if (sleeper_) sleeper_->Interrupt();
    if (waitWorker_.joinable()) waitWorker_.join();
    Silence();
    JoinSound();
    if (window_) delete window_.data();
}

void HourlyChime::Start() {
    // Nothing happens when already started or when there is no clock, so a second call never
    // starts a second thread.
    if (waitWorker_.joinable() || !context_.clock) return;
    sleeper_ = context_.clock->MakeSleeper();
    waitWorker_ = std::thread([this] { Wait(); });
}

qint64 HourlyChime::NextWholeHourMs(const platform::ClockReading& now) {
    constexpr qint64 kHour = 3'600'000;
    // The hour boundary at the offset in force now (whole and half-hour zones alike) …
    const qint64 offset = qint64(now.zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(now.ms, QTimeZone::utc()))) * 1000;
    const qint64 local = now.ms + offset;
    // This floor also holds for negative values. With local = −1 ms, −1 % 3 600 000 is −1; adding
    // an hour and taking the remainder again gives 3 599 999, so the floor is −3 600 000.
    const qint64 floorLocal = local - ((local % kHour) + kHour) % kHour;
    // Example in a +05:30 zone at 10:20 local: offset is 19 800 000 ms, floorLocal is 10:00 local,
    // and candidate is the instant of 11:00 local.
    const qint64 candidate = floorLocal + kHour - offset;
    const QTime at = platform::InstantToLocal(now.zone, candidate).time;
    if (at.minute() == 0 && at.second() == 0 && at.msec() == 0) return candidate;
    // … unless the offset changes before it: the next local whole hour as the clock reads it.
    const platform::LocalTime l = now.local();
    // At 23:xx the next hour is 00:00 of the following day.
    const QDate date = l.time.hour() == 23 ? l.date.addDays(1) : l.date;
    const qint64 next = platform::LocalToInstantMs(now.zone, date, QTime((l.time.hour() + 1) % 24, 0));
    // When the converted instant is not after now, the wait is one hour from now instead.
    return next > now.ms ? next : now.ms + kHour;
}

void HourlyChime::Wait() {
    while (!stopping_.load()) {
        const platform::ClockReading now = context_.clock->read();
        const qint64 at = NextWholeHourMs(now);
        const platform::WallSleeper::Wake wake = sleeper_->SleepUntil(at);
        if (stopping_.load()) return;
        // A clock set or a suspend: the next whole hour is worked out again from the new time.
        if (wake != platform::WallSleeper::Wake::Due) continue;
        // The hour is read from `at` in the zone of the reading taken before the sleep.
        const int hour = platform::InstantToLocal(now.zone, at).time.hour();
        // Chime touches the window and the context callbacks, so it runs on the object's thread
        // through the queue and is not called from this worker.
        QMetaObject::invokeMethod(this, [this, hour] { Chime(hour); }, Qt::QueuedConnection);
    }
}

void HourlyChime::Chime(int hour) {
    // A missing enabled callback counts as disabled, and there is no chime while an alarm is
    // ringing.
    if (!context_.enabled || !context_.enabled()) return;
    if (context_.ringing && context_.ringing()) return;
    if (context_.showWindow && context_.showWindow()) {
        if (window_) window_->close();
        window_ = new ChimeWindow(hour);
        window_->Present();
    }
    const bool say = context_.speech && context_.speakTime && context_.speakTime();
    // The previous thread must be joined before soundWorker_ is assigned, because assigning to a
    // joinable std::thread calls std::terminate.
    JoinSound();  // the last hour's chime has long ended
    // Cleared here so that a Silence from an earlier chime does not stop this one.
    silenced_.store(false);
    std::unique_ptr<platform::MediaPlayer> player = context_.makePlayer ? context_.makePlayer() : nullptr;
    if (player) {
        sounding_.store(true);
        soundWorker_ = std::thread([this, player = std::move(player), say, hour]() mutable {
            {
                std::lock_guard lock(playerMutex_);
                // The player is published under the mutex so that Silence, on another thread, can
                // interrupt the current playback.
                playing_ = player.get();
            }
            const auto playToEnd = [this, &player](bool started) {
                // Polls every 100 ms until the player stops or Silence is called; a failed Play
                // skips the wait.
                while (started && !silenced_.load() && !player->IsStopped())
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            };
            if (!silenced_.load() && player->Open(context_.soundPath)) playToEnd(player->Play());
            if (say && !silenced_.load()) {
                const platform::Result<QByteArray> spoken = context_.speech->Speak(ChimeSentence(hour));
                if (spoken.isDone() && !silenced_.load() && player->OpenMemory(spoken.value(), QStringLiteral("speech")))
                    playToEnd(player->Play());
            }
            {
                std::lock_guard lock(playerMutex_);
                // playing_ is cleared before Close, so Silence never reaches a player that is
                // being closed.
                playing_ = nullptr;
            }
            player->Close();
            sounding_.store(false);
        });
    }
    // Emitted whenever the checks pass, even when no window or sound came of it.
    emit chimed(hour);
}

void HourlyChime::Silence() {
    silenced_.store(true);
    std::lock_guard lock(playerMutex_);
    if (playing_) playing_->Interrupt();
}

void HourlyChime::JoinSound() {
    if (soundWorker_.joinable()) soundWorker_.join();
}

}  // namespace tolvane
