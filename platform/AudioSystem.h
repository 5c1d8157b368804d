#pragma once
// The process's audio output over SDL2_mixer, shared by every media player.
//
// Contract:
// - Make one AudioSystem in main (before any window that plays sound) and keep it until every
//   MediaPlayer made from it has been destroyed (destruction waits for that, within a bound:
//   see ~AudioSystem). At most one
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
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane::platform {

class SdlMediaPlayer;
class AudioOutput;

class AudioSystem {
public:
    static constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    static constexpr std::chrono::milliseconds kDefaultIdleClose{3000};
    static constexpr std::chrono::milliseconds kDefaultShutdownGrace{500};

    // `shutdownGrace`: how long destruction waits for players that are still alive.
    explicit AudioSystem(QString soundFont = QString::fromLatin1(kDefaultSoundFont),
                         std::chrono::milliseconds idleClose = kDefaultIdleClose,
                         std::chrono::milliseconds shutdownGrace = kDefaultShutdownGrace);
    // Waits at most `shutdownGrace` for every player to be destroyed (a player handed to a
    // background thread, such as a dismissed ring's, may still be finishing). When they all
    // went, the output is closed and SDL's audio shut down before this returns. When one is
    // still alive (stuck in a read of a file that does not answer: a hung network share, a
    // device), the output is silenced and refuses every later open and play, and the rest of the
    // shutdown is left to that player's thread: it happens when the last such player is
    // destroyed, or never when the process ends first; until then a new AudioSystem stays
    // closed, as beside a live one. The players keep what they use alive, so nothing they
    // touch is freed under them. Either way this returns within the grace.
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
    std::shared_ptr<AudioOutput> output_;  // shared with every player made from this system
    const std::chrono::milliseconds shutdownGrace_;
};

// The state behind an AudioSystem, owned jointly by it and its players, so a player that
// outlives the system (see ~AudioSystem) still finds its lock and mixer. Only AudioSystem
// and SdlMediaPlayer use it.
class AudioOutput {
public:
    AudioOutput(QString soundFont, std::chrono::milliseconds idleClose);
    // Closes the output and shuts SDL's audio down; runs when the system and every player
    // have let go.
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

private:
    friend class AudioSystem;
    friend class SdlMediaPlayer;
    enum class OpenState { Closed, Open, Failed };

    // Waits at most `grace` for players_ to reach 0; when it does not, silences the output
    // and refuses every later open. Whether every player had gone.
    bool AwaitPlayersGone(std::chrono::milliseconds grace);
    bool EnsureOpen();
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
    bool owner_ = false;             // this is the process's live audio output
    bool mixInitialised_ = false;    // Mix_Init has run (undone at destruction)
    bool fallback_ = false;
    bool abandoned_ = false;         // the system went while a player was alive: no more opens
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
