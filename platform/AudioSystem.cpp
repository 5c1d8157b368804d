/*
 * Keeps one SDL2_mixer output per process that opens on demand and closes itself when idle.
 * AudioSystem is a thin handle: its getters read AudioOutput fields under the output's mutex, and
 * AudioOutput lives on in shared ownership with the players. OpenLocked claims the process-wide
 * flag, opens the mixer (falling back to the dummy driver) and, the first time, starts the closer
 * thread. That thread waits until users_ is 0, then closes the output once idleClose_ passes with
 * no new user. Players count themselves through PlayerMade/PlayerGone and
 * Acquire/ReleaseUserLocked, and take mixer channels and the single music stream under the same
 * lock.
 */
#include "platform/AudioSystem.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <QFile>
#include <atomic>

namespace tolvane::platform {

namespace {

// Claimed by compare_exchange in OpenLocked and released only in ~AudioOutput, so an owner keeps
// it across its own closings and reopenings.
std::atomic<bool> g_liveSystem{false};  // one AudioSystem owns SDL's audio at a time

constexpr int kFrequency = 44100;
constexpr int kChannels = 2;
constexpr int kBufferFrames = 2048;
constexpr int kInitialMixChannels = 8;

// On a mixer failure the audio subsystem init is undone, so each success leaves exactly one
// SDL_InitSubSystem for CloseLocked's single SDL_QuitSubSystem to balance.
bool OpenMixer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    if (Mix_OpenAudio(kFrequency, AUDIO_S16SYS, kChannels, kBufferFrames) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

}  // namespace

AudioSystem::AudioSystem(QString soundFont, std::chrono::milliseconds idleClose,
                         std::chrono::milliseconds shutdownGrace)
    : output_(std::make_shared<AudioOutput>(std::move(soundFont), idleClose)),
      shutdownGrace_(shutdownGrace) {}

// Dropping this reference runs ~AudioOutput here only when no player still holds the output.
AudioSystem::~AudioSystem() {
    // A player still alive after the grace keeps output_ alive; the output's own destructor
    // then runs on that player's thread, whenever it lets go.
    (void)output_->AwaitPlayersGone(shutdownGrace_);
    output_.reset();
}

bool AudioSystem::EnsureOpen() { return output_->EnsureOpen(); }

QString AudioSystem::driverName() {
    std::lock_guard lock(output_->mutex_);
    return output_->driver_;
}

bool AudioSystem::usingFallback() {
    std::lock_guard lock(output_->mutex_);
    return output_->fallback_;
}

int AudioSystem::bytesPerSecond() {
    std::lock_guard lock(output_->mutex_);
    return output_->bytesPerSecond_;
}

bool AudioSystem::isOpen() {
    std::lock_guard lock(output_->mutex_);
    return output_->state_ == AudioOutput::OpenState::Open;
}

int AudioSystem::openings() {
    std::lock_guard lock(output_->mutex_);
    return output_->openings_;
}

AudioOutput::AudioOutput(QString soundFont, std::chrono::milliseconds idleClose)
    : soundFont_(std::move(soundFont)), idleClose_(idleClose) {}

// The lock must be released before the join: the closer thread needs mutex_ to see stopping_ and
// leave its waits.
AudioOutput::~AudioOutput() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    lock.unlock();
    if (closer_.joinable()) closer_.join();
    lock.lock();
    CloseLocked();
    if (mixInitialised_) Mix_Quit();
    if (owner_) g_liveSystem.store(false);
}

// wait_for with a predicate returns the predicate's final value, so true means players_ reached 0
// within the grace.
bool AudioOutput::AwaitPlayersGone(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    // A player handed to a background thread (a ring window dismissed during a decode) was
    // interrupted and usually ends within its next read; one blocked inside a read that never
    // returns must not hold the program's exit.
    if (changed_.wait_for(lock, grace, [this] { return players_ == 0; })) return true;
    // Makes OpenLocked refuse from now on, even after a later close.
    abandoned_ = true;
    if (state_ == OpenState::Open) {
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
    }
    return false;
}

// With no user, the idle timer starts here and the closer is woken, so an output opened only by
// this call still closes after idleClose_.
bool AudioOutput::EnsureOpen() {
    std::lock_guard lock(mutex_);
    const bool open = OpenLocked();
    if (open && users_ == 0) {
        idleSince_ = std::chrono::steady_clock::now();
        changed_.notify_all();
    }
    return open;
}

bool AudioOutput::OpenLocked() {
    if (state_ == OpenState::Open) return true;
    if (abandoned_) return false;
    if (!owner_) {
        bool expected = false;
        // Another output already owns SDL's audio: this one is marked Failed and never touches
        // SDL.
        if (!g_liveSystem.compare_exchange_strong(expected, true)) {
            state_ = OpenState::Failed;
            return false;
        }
        owner_ = true;
    }

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    bool open = OpenMixer();
    fallback_ = false;
    if (!open) {
        // No usable device: the silent driver keeps this ring and its timing.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        open = OpenMixer();
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        fallback_ = open;
    }
    if (!open) {
        state_ = OpenState::Failed;
        return false;
    }
    // Mix_Init runs once per output and is undone by Mix_Quit in the destructor, not at each
    // close.
    if (!mixInitialised_) {
        Mix_Init(MIX_INIT_MP3 | MIX_INIT_MID);
        mixInitialised_ = true;
    }
    if (!soundFont_.isEmpty()) Mix_SetSoundFonts(QFile::encodeName(soundFont_).constData());
    // CloseLocked clears channels_, so each opening restarts with 8 channels, all free.
    Mix_AllocateChannels(kInitialMixChannels);
    channels_.assign(kInitialMixChannels, false);

    int frequency = 0;
    int channels = 0;
    Uint16 format = 0;
    if (Mix_QuerySpec(&frequency, &format, &channels) != 0)
        bytesPerSecond_ = frequency * channels * (SDL_AUDIO_BITSIZE(format) / 8);
    const char* driver = SDL_GetCurrentAudioDriver();
    driver_ = driver ? QString::fromUtf8(driver) : QString();
    state_ = OpenState::Open;
    ++openings_;
    // The closer thread outlives closings; it starts with the first opening and ends only at
    // destruction.
    if (!closer_.joinable()) closer_ = std::thread([this] { CloseWhenIdle(); });
    return true;
}

void AudioOutput::CloseLocked() {
    // A Failed state becomes Closed, so the next OpenLocked tries again.
    if (state_ != OpenState::Open) {
        state_ = OpenState::Closed;
        return;
    }
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    channels_.clear();
    streamOwner_ = nullptr;
    streamPriority_ = 0;
    state_ = OpenState::Closed;
}

bool AudioOutput::AcquireUserLocked() {
    if (!OpenLocked()) return false;
    ++users_;
    return true;
}

void AudioOutput::ReleaseUserLocked() {
    // The idle timer starts only on the step from 1 to 0; a release with no user is ignored.
    if (users_ > 0 && --users_ == 0) {
        idleSince_ = std::chrono::steady_clock::now();
        changed_.notify_all();
    }
}

void AudioOutput::CloseWhenIdle() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Sleeps without waking until the output is open and unused.
        changed_.wait(lock, [this] { return stopping_ || (state_ == OpenState::Open && users_ == 0); });
        if (stopping_) break;
        const auto deadline = idleSince_ + idleClose_;
        const bool used = changed_.wait_until(lock, deadline, [this] {
            return stopping_ || users_ > 0 || state_ != OpenState::Open;
        });
        // idleSince_ may have moved while waiting (EnsureOpen refreshes it without waking this
        // wait), so the deadline is rechecked; if it is still ahead the loop waits again with the
        // new one.
        if (!used && std::chrono::steady_clock::now() >= idleSince_ + idleClose_) CloseLocked();
    }
}

void AudioOutput::PlayerMade() {
    std::lock_guard lock(mutex_);
    ++players_;
}

void AudioOutput::PlayerGone() {
    std::lock_guard lock(mutex_);
    --players_;
    changed_.notify_all();
}

int AudioOutput::ReserveChannelLocked() {
    // First-fit: the lowest free index is reused before the channel count grows.
    for (size_t i = 0; i < channels_.size(); ++i) {
        if (!channels_[i]) {
            channels_[i] = true;
            return static_cast<int>(i);
        }
    }
    // All taken: the channel count doubles and the first new index is returned. Example: 8
    // reserved, so 16 are allocated and channel 8 is returned.
    const int channel = static_cast<int>(channels_.size());
    Mix_AllocateChannels(channel * 2);
    channels_.resize(static_cast<size_t>(channel) * 2, false);
    channels_[static_cast<size_t>(channel)] = true;
    return channel;
}

void AudioOutput::ReleaseChannelLocked(int channel) {
    // Out-of-range values such as -1 are ignored. The channel is halted before it is freed, so its
    // next holder starts silent.
    if (channel < 0 || channel >= static_cast<int>(channels_.size())) return;
    Mix_HaltChannel(channel);
    channels_[static_cast<size_t>(channel)] = false;
}

bool AudioOutput::AcquireStreamLocked(const void* player, int priority) {
    if (streamOwner_ == player) {
        streamPriority_ = priority;
        return true;
    }
    // The holder keeps the stream only with a strictly higher priority. Example: holder 2 against
    // newcomer 2, the newcomer takes it and the holder's music halts; newcomer 1 is refused.
    if (streamOwner_ != nullptr && streamPriority_ > priority) return false;
    if (streamOwner_ != nullptr) Mix_HaltMusic();
    streamOwner_ = player;
    streamPriority_ = priority;
    return true;
}

void AudioOutput::ReleaseStreamLocked(const void* player) {
    // Only the holder may release, so a player that lost the stream cannot halt its successor's
    // music.
    if (streamOwner_ != player) return;
    Mix_HaltMusic();
    streamOwner_ = nullptr;
    streamPriority_ = 0;
}

}  // namespace tolvane::platform
