#pragma once
// The ring window's playback worker: plays the alarm sound list of one ring, in
// list order or shuffled, each enabled sound its play count of times, polling the media
// player every 100 ms, until the list is used up or the window asks it to stop.
//
// The ring's playback values (ringSounds, stopPlayback, playedCount,
// playbackWorker) live here, one set per ring window; only one ring window exists at a
// time, so they need no globals.
//
// A sound that cannot be opened or started does not silence the rest of the list: the
// worker passes on to the next sound at once, instead of waiting for a "stopped" that a
// player which failed to open would never report.
//
// A list that holds enabled sounds of which none could be opened or started (files gone,
// garbage lines, a FIFO) plays the fallback sounds instead, so an alarm never rings in
// silence by accident; an empty list, or one whose sounds are all disabled, stays silent as
// the user chose. When the list is used up the worker closes the player, which lets the
// sound output close while the window stays.
//
// A ring may also have a sound of its own (a task's own sound), played instead of the list;
// one that cannot be opened or played falls back to the list (whatever the global-sounds
// setting says: the silence would be an accident) and the note sink is told once. And it may
// have speech, played before, with or after the sounds: with them on a second player, so both
// are heard at once.
//
// Thread-safety: Start, RequestStop and Join are called by the window's thread; the worker
// thread alone uses the players and the sound list while it runs. After Join the players are
// the caller's again. The prepare function and the note sink run on the worker.
#include <QByteArray>
#include <QList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/MediaPlayer.h"
#include "ring/AlarmSoundList.h"

namespace tolvane {

// When a ring speaks: the index of the settings' "朗读时机" list.
enum class SpeechTiming { Before = 0, With = 1, After = 2 };

// Everything one ring plays, decided on the worker when it starts.
struct RingProgram {
    QList<AlarmSound> ownSound;     // none, or the task's own sound (played instead of the list)
    QList<AlarmSound> sounds;       // the alarm sound list
    uint8_t shuffle = 0;            // the list's flag line: 1 shuffled
    bool globalSounds = true;       // false: the list plays only when the own sound fails
    QByteArray speech;              // a WAV file; empty: nothing is said
    SpeechTiming speechTiming = SpeechTiming::Before;
};

class RingPlayback {
public:
    static constexpr uint8_t kStop = 4;
    // Decides the program on the worker; may wait (for the task's settle), and should give up
    // soon once `stopRequested` answers true.
    using Prepare = std::function<RingProgram(const std::function<bool()>& stopRequested)>;

    // `player` must outlive the worker (Join before destroying it). `poll` is the period at
    // which the player is asked whether it has stopped.
    explicit RingPlayback(platform::MediaPlayer& player,
                          std::chrono::milliseconds poll = std::chrono::milliseconds(100));
    // Asks the worker to stop and waits for it.
    ~RingPlayback();
    RingPlayback(const RingPlayback&) = delete;
    RingPlayback& operator=(const RingPlayback&) = delete;

    // The sounds played when the list holds enabled sounds none of which could be played
    // (the default list). Call before Start.
    void SetFallback(QList<AlarmSound> sounds) { fallbackSounds_ = std::move(sounds); }
    // Starts the worker on `sounds` (the ring's own copy). `shuffle` is the flag line of
    // music.db as a number kept in one byte: 1 shuffled, anything else in order. Call once.
    void Start(QList<AlarmSound> sounds, uint8_t shuffle);
    // Starts the worker on the program `prepare` gives. Call once.
    void Start(Prepare prepare);
    // The player speech uses when it is said with the sounds (it must outlive the worker);
    // without one such speech is said before them. Call before Start.
    void SetSpeechPlayer(platform::MediaPlayer* player) { speechPlayer_ = player; }
    // Told (on the worker) when the own sound could not be played and the list plays instead.
    // Call before Start.
    void SetNoteSink(std::function<void(const QString&)> sink) { noteSink_ = std::move(sink); }
    // stopPlayback = 4: the worker ends at its next test (at once when it is sleeping).
    void RequestStop();
    // Waits until the worker has ended (returns at once when none was started).
    void Join();
    // Waits at most `limit` for the worker to end; whether it has (true when none started).
    bool WaitFinished(std::chrono::milliseconds limit);

    bool stopRequested() const { return stopPlayback_.load() == kStop; }
    // Whether the worker has ended by itself or after a stop.
    bool finished() const { return finished_.load(); }
    // How often the current sound has been started (playedCount).
    int32_t playedCount() const { return playedCount_.load(); }

private:
    void Run();
    // Plays `sound` its play count of times by the nested repetition, done as a loop; false when
    // a stop was asked for.
    bool PlaySound(const AlarmSound& sound, bool& played);
    // Plays `sounds` (in order, or shuffled); false when a stop was asked for. `tried` and
    // `played` tell whether an enabled sound came up and whether any started.
    bool PlayList(QList<AlarmSound> sounds, uint8_t shuffle, bool& tried, bool& played);
    // The sounds of `program`: the own sound, or the list, with their fallbacks.
    bool PlaySounds(const RingProgram& program);
    // Says `speech` on `player` to its end; false when a stop was asked for.
    bool Say(platform::MediaPlayer& player, const QByteArray& speech);
    // Sleeps one poll period; false (at once) when a stop is asked for meanwhile.
    bool Sleep();

    platform::MediaPlayer& player_;
    const std::chrono::milliseconds poll_;
    QList<AlarmSound> ringSounds_;         // the worker's alone while it runs
    QList<AlarmSound> fallbackSounds_;     // set before Start; read by the worker
    Prepare prepare_;                      // set by Start; the worker's
    platform::MediaPlayer* speechPlayer_ = nullptr;        // set before Start
    std::function<void(const QString&)> noteSink_;         // set before Start
    std::atomic<uint8_t> stopPlayback_{0};
    std::atomic<int32_t> playedCount_{0};
    std::atomic<bool> finished_{false};
    bool opened_ = false;                  // the worker's: the player was opened
    std::mutex sleepMutex_;
    std::condition_variable wake_;         // with sleepMutex_: a stop, or the worker's end
    std::thread playbackWorker_;
};

}  // namespace tolvane
