#include "platform/MediaPlayer.h"

#include <SDL2/SDL_mixer.h>
#include <SDL2/SDL_rwops.h>

#include <QFile>
#include <cerrno>
#include <unistd.h>

#include "platform/UserFile.h"

namespace tolvane::platform {
namespace {

// A reader over a descriptor of a regular file that fails every read once the player is
// interrupted, so a decoder working through a long file gives up at its next read.
struct FileSource {
    int fd;
    const std::atomic<bool>* interrupted;
};

FileSource* SourceOf(SDL_RWops* rw) { return static_cast<FileSource*>(rw->hidden.unknown.data1); }

Sint64 SizeOf(SDL_RWops* rw) {
    const off_t here = ::lseek(SourceOf(rw)->fd, 0, SEEK_CUR);
    const off_t end = ::lseek(SourceOf(rw)->fd, 0, SEEK_END);
    if (here >= 0) ::lseek(SourceOf(rw)->fd, here, SEEK_SET);
    return end;
}

Sint64 SeekIn(SDL_RWops* rw, Sint64 offset, int whence) {
    const int w = whence == RW_SEEK_SET ? SEEK_SET : whence == RW_SEEK_CUR ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(SourceOf(rw)->fd, static_cast<off_t>(offset), w);
    return at < 0 ? SDL_SetError("seek failed") : at;
}

size_t ReadFrom(SDL_RWops* rw, void* buffer, size_t size, size_t count) {
    FileSource* source = SourceOf(rw);
    if (source->interrupted->load() || size == 0) return 0;
    const size_t want = size * count;
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(source->fd, static_cast<char*>(buffer) + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got / size;
}

size_t WriteTo(SDL_RWops*, const void*, size_t, size_t) { return 0; }

int CloseSource(SDL_RWops* rw) {
    if (FileSource* source = SourceOf(rw)) {
        ::close(source->fd);
        delete source;
    }
    SDL_FreeRW(rw);
    return 0;
}

// The regular file at `path` as an SDL reader, or null (a FIFO, a device, a folder or a
// missing file is refused without being read).
SDL_RWops* OpenSource(const QString& path, const std::atomic<bool>& interrupted) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return nullptr;
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        ::close(fd);
        return nullptr;
    }
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->size = SizeOf;
    rw->seek = SeekIn;
    rw->read = ReadFrom;
    rw->write = WriteTo;
    rw->close = CloseSource;
    rw->hidden.unknown.data1 = new FileSource{fd, &interrupted};
    return rw;
}

}  // namespace

SdlMediaPlayer::SdlMediaPlayer(AudioSystem& audio, Priority priority)
    : audio_(audio), priority_(static_cast<int>(priority)) {
    audio_.PlayerMade();
}

SdlMediaPlayer::~SdlMediaPlayer() {
    Close();
    audio_.PlayerGone();
}

bool SdlMediaPlayer::Open(const QString& path) {
    int bytesPerSecond = 0;
    {
        std::lock_guard lock(audio_.mutex_);
        CloseLocked();
        if (interrupted_.load() || path.isEmpty() || !audio_.AcquireUserLocked()) return false;
        user_ = true;  // keeps the output open while the file is decoded without the lock
        bytesPerSecond = audio_.bytesPerSecond_;
    }
    Mix_Music* music = nullptr;
    Mix_Chunk* chunk = nullptr;
    {
        // Decoded outside the mixer lock: a Stop, Close or Interrupt of this or any other
        // player never waits for it.
        std::lock_guard decode(audio_.decodeMutex_);
        // Opening as a stream reads only the head of the file; it tells the type and length.
        if (SDL_RWops* rw = OpenSource(path, interrupted_)) music = Mix_LoadMUS_RW(rw, 1);
        if (music && !interrupted_.load()) {
            const double seconds = Mix_MusicDuration(music);
            const bool small = seconds > 0 && bytesPerSecond > 0 &&
                               seconds * bytesPerSecond <= static_cast<double>(kMaxDecodedBytes);
            if (small) {
                if (SDL_RWops* rw = OpenSource(path, interrupted_)) chunk = Mix_LoadWAV_RW(rw, 1);
            }
            if (chunk) {
                Mix_FreeMusic(music);
                music = nullptr;
            }
        }
    }
    std::lock_guard lock(audio_.mutex_);
    if (interrupted_.load() || (!music && !chunk)) {
        if (chunk) Mix_FreeChunk(chunk);
        if (music) Mix_FreeMusic(music);
        CloseLocked();
        return false;
    }
    if (chunk) {
        chunk_ = chunk;
        channel_ = audio_.ReserveChannelLocked();
    } else {
        music_ = music;
    }
    return true;
}

bool SdlMediaPlayer::Play() { return PlayTimes(1); }

bool SdlMediaPlayer::PlayTimes(int times) {
    if (times < 1) times = 1;
    std::lock_guard lock(audio_.mutex_);
    started_ = false;
    if (interrupted_.load()) return false;
    if (chunk_) {
        Mix_HaltChannel(channel_);
        started_ = Mix_PlayChannel(channel_, chunk_, times - 1) == channel_;
    } else if (music_) {
        if (!audio_.AcquireStreamLocked(this, priority_)) return false;
        // Mix_PlayMusic's count: 0 and 1 play once, n plays n times; it starts at the head.
        started_ = Mix_PlayMusic(music_, times) == 0;
        if (!started_) audio_.ReleaseStreamLocked(this);
    }
    return started_;
}

bool SdlMediaPlayer::IsStopped() {
    std::lock_guard lock(audio_.mutex_);
    if (!started_) return true;
    if (chunk_) return Mix_Playing(channel_) == 0;
    if (music_) return !audio_.HoldsStreamLocked(this) || Mix_PlayingMusic() == 0;
    return true;
}

void SdlMediaPlayer::Stop() {
    std::lock_guard lock(audio_.mutex_);
    started_ = false;
    if (chunk_) Mix_HaltChannel(channel_);
    if (music_) audio_.ReleaseStreamLocked(this);
}

void SdlMediaPlayer::Close() {
    std::lock_guard lock(audio_.mutex_);
    CloseLocked();
}

void SdlMediaPlayer::Interrupt() {
    interrupted_.store(true);
    std::lock_guard lock(audio_.mutex_);
    started_ = false;
    if (chunk_) Mix_HaltChannel(channel_);
    if (music_) audio_.ReleaseStreamLocked(this);
}

void SdlMediaPlayer::CloseLocked() {
    started_ = false;
    if (chunk_) {
        audio_.ReleaseChannelLocked(channel_);  // halts the channel before the chunk goes
        Mix_FreeChunk(chunk_);
        chunk_ = nullptr;
        channel_ = -1;
    }
    if (music_) {
        audio_.ReleaseStreamLocked(this);
        Mix_FreeMusic(music_);
        music_ = nullptr;
    }
    if (user_) {
        user_ = false;
        audio_.ReleaseUserLocked();
    }
}

}  // namespace tolvane::platform
