#pragma once
// The process's audio output over SDL2_mixer, shared by every media player.
//
// Contract:
// - Make one AudioSystem in main (before any window that plays sound) and keep it until every
//   MediaPlayer made from it has been destroyed (destruction waits for that). At most one
//   AudioSystem may be alive in a process at a time (SDL's audio is process-wide); while one
//   is alive, a second one never opens (its players then report "stopped" for everything).
// - The output is open only while sound may play: the first player that opens a file opens
//   it (any thread, thread-safe), and it is closed again once no player has held a file for
//   `idleClose`, so an idle program has no audio thread waking it. Each opening tries the
//   real device again.
// - Without a usable audio device (no sound card, no sound server, a bad SDL_AUDIODRIVER)
//   the mixer is opened on SDL's "dummy" driver for that opening only: sounds then "play"
//   silently in real time, so rings and their playback order behave exactly as with a
//   device. The next opening (the next ring) tries the real device first again.
// - Destruction halts all sound and shuts SDL's audio down, so a later AudioSystem starts
//   afresh (tests rely on this to choose another SDL_AUDIODRIVER).
// - SDL is told not to install signal handlers, so SIGINT and SIGTERM keep their defaults.
// - MIDI files are rendered with the soundfont given at construction (the timgm6mb one of
//   Debian by default).
//
// Every mixer call of every player goes through this object's lock, so players may be used
// from different threads at once (each player itself by one thread at a time). Decoding a
// file happens outside that lock, so stopping a player never waits for another's decode.
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane::platform {

class SdlMediaPlayer;

class AudioSystem {
public:
    static constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    static constexpr std::chrono::milliseconds kDefaultIdleClose{3000};

    explicit AudioSystem(QString soundFont = QString::fromLatin1(kDefaultSoundFont),
                         std::chrono::milliseconds idleClose = kDefaultIdleClose);
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // Opens the output when it is not open; true when the mixer is open (on a real device or
    // on the dummy driver). An output opened only by this call closes after `idleClose` like
    // any other.
    bool EnsureOpen();
    // While the output is open: the SDL audio driver in use ("pulseaudio", "dummy", …), and
    // whether it is the silent fallback. The values of the last opening after it closed;
    // empty / false before any.
    QString driverName();
    bool usingFallback();
    // Decoded bytes per second of the output format (0 before the mixer was ever open).
    int bytesPerSecond();
    // Whether the output is open now, and how often it has been opened (for tests and
    // measurements).
    bool isOpen();
    int openings();

private:
    friend class SdlMediaPlayer;
    enum class OpenState { Closed, Open, Failed };

    bool OpenLocked();     // with mutex_
    void CloseLocked();    // with mutex_
    // A player that holds (or is opening) a file keeps the output open.
    bool AcquireUserLocked();
    void ReleaseUserLocked();
    void CloseWhenIdle();  // the closer thread
    // Channels: each chunk-playing player holds one mixer channel of its own.
    int ReserveChannelLocked();
    void ReleaseChannelLocked(int channel);
    // The one streaming slot (Mix_Music plays one stream per process). A player may take it
    // when it is free or held by a player of no higher priority; the holder loses it then
    // (its stream is halted and it reports stopped).
    bool AcquireStreamLocked(const void* player, int priority);
    void ReleaseStreamLocked(const void* player);
    bool HoldsStreamLocked(const void* player) const { return streamOwner_ == player; }
    void PlayerMade();
    void PlayerGone();

    const QString soundFont_;
    const std::chrono::milliseconds idleClose_;
    std::mutex mutex_;               // guards everything below and every mixer call
    std::condition_variable changed_;  // with mutex_: users_, players_ or stopping_ changed
    OpenState state_ = OpenState::Closed;
    bool owner_ = false;             // this is the process's live AudioSystem
    bool mixInitialised_ = false;    // Mix_Init has run (undone at destruction)
    bool fallback_ = false;
    QString driver_;
    int bytesPerSecond_ = 0;
    int openings_ = 0;
    int users_ = 0;                  // players holding or opening a file
    int players_ = 0;                // players alive
    bool stopping_ = false;
    std::chrono::steady_clock::time_point idleSince_;
    std::vector<bool> channels_;     // reserved mixer channels
    const void* streamOwner_ = nullptr;
    int streamPriority_ = 0;
    std::mutex decodeMutex_;         // one decode at a time (the decoders share state)
    std::thread closer_;             // started with the first opening; ends at destruction
};

}  // namespace tolvane::platform
