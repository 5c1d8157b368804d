#include "platform/MediaPlayer.h"

#include <SDL2/SDL_mixer.h>
#include <SDL2/SDL_rwops.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UserFile.h"

namespace tolvane::platform {
namespace {

// A reader over a file descriptor that fails every read once the player is interrupted, so a
// decoder working through a long file gives up at its next read. A limited reader shows only
// the file's first `limit` bytes: its size, seeks from the end and reads stop there.
struct FileSource {
    int fd;
    const std::atomic<bool>* interrupted;
    std::atomic<qint64>* bytesRead;
    qint64 limit;     // -1: the whole file
    qint64 at = 0;    // the read position
};

FileSource* SourceOf(SDL_RWops* rw) { return static_cast<FileSource*>(rw->hidden.unknown.data1); }

Sint64 SizeOf(SDL_RWops* rw) {
    struct stat st {};
    if (::fstat(SourceOf(rw)->fd, &st) != 0 || !S_ISREG(st.st_mode)) return SDL_SetError("no size");
    const qint64 limit = SourceOf(rw)->limit;
    return limit >= 0 ? std::min<qint64>(st.st_size, limit) : st.st_size;
}

Sint64 SeekIn(SDL_RWops* rw, Sint64 offset, int whence) {
    FileSource* source = SourceOf(rw);
    Sint64 target = offset;
    if (whence == RW_SEEK_CUR) target = source->at + offset;
    if (whence == RW_SEEK_END) {
        const Sint64 size = SizeOf(rw);
        if (size < 0) return -1;
        target = size + offset;
    }
    if (target < 0) return SDL_SetError("seek failed");
    const off_t at = ::lseek(source->fd, static_cast<off_t>(target), SEEK_SET);
    if (at < 0) return SDL_SetError("seek failed");
    source->at = at;
    return at;
}

size_t ReadFrom(SDL_RWops* rw, void* buffer, size_t size, size_t count) {
    FileSource* source = SourceOf(rw);
    if (source->interrupted->load() || size == 0) return 0;
    size_t want = size * count;
    if (source->limit >= 0)
        want = static_cast<size_t>(std::clamp<qint64>(source->limit - source->at, 0, static_cast<qint64>(want)));
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(source->fd, static_cast<char*>(buffer) + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    source->at += static_cast<qint64>(got);
    source->bytesRead->fetch_add(static_cast<qint64>(got));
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

// Whether the file's head is that of a format whose decoder reads the file as it plays
// (WAV, MP3, Ogg, FLAC), so it may be read to its end without being held in memory. Read
// with pread, which leaves the position alone (and fails at once on what is not a file).
bool ReadsAsItPlays(int fd) {
    unsigned char head[12] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n < 4) return false;
    const auto is = [&head](const char* magic) { return std::memcmp(head, magic, 4) == 0; };
    if (is("RIFF")) return n >= 12 && std::memcmp(head + 8, "WAVE", 4) == 0;
    if (is("OggS") || is("fLaC")) return true;
    if (std::memcmp(head, "ID3", 3) == 0) return true;
    return head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;  // an MPEG audio frame header
}

// The file at `path` as an SDL reader, or null when `openFile` refuses it. A file in a format
// that is not read as it plays shows only its first kMaxDecodedBytes: a loader that takes
// such a file whole (the synthesizer, or the mixer guessing an unknown format) holds no more.
SDL_RWops* OpenSource(const SdlMediaPlayer::FileOpener& openFile, const QString& path,
                      const std::atomic<bool>& interrupted, std::atomic<qint64>& bytesRead) {
    const int fd = openFile(path);
    if (fd < 0) return nullptr;
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        ::close(fd);
        return nullptr;
    }
    const qint64 limit = ReadsAsItPlays(fd) ? -1 : SdlMediaPlayer::kMaxDecodedBytes;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->size = SizeOf;
    rw->seek = SeekIn;
    rw->read = ReadFrom;
    rw->write = WriteTo;
    rw->close = CloseSource;
    rw->hidden.unknown.data1 = new FileSource{fd, &interrupted, &bytesRead, limit};
    return rw;
}

// The size of the file `openFile` gives for `path`, or -1.
qint64 FileSize(const SdlMediaPlayer::FileOpener& openFile, const QString& path) {
    const int fd = openFile(path);
    if (fd < 0) return -1;
    struct stat st {};
    const qint64 size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    ::close(fd);
    return size;
}

}  // namespace

SdlMediaPlayer::SdlMediaPlayer(AudioSystem& audio, Priority priority, FileOpener openFile)
    : audio_(audio.output_),
      openFile_(openFile ? std::move(openFile) : FileOpener([](const QString& path) { return OpenRegularFile(path); })),
      priority_(static_cast<int>(priority)) {
    audio_->PlayerMade();
}

SdlMediaPlayer::~SdlMediaPlayer() {
    Close();
    audio_->PlayerGone();
}

bool SdlMediaPlayer::Open(const QString& path) {
    int bytesPerSecond = 0;
    {
        std::lock_guard lock(audio_->mutex_);
        CloseLocked();
        if (interrupted_.load() || path.isEmpty() || !audio_->AcquireUserLocked()) return false;
        user_ = true;  // keeps the output open while the file is decoded without the lock
        bytesPerSecond = audio_->bytesPerSecond_;
    }
    Mix_Music* music = nullptr;
    Mix_Chunk* chunk = nullptr;
    {
        // Decoded outside the mixer lock: a Stop, Close or Interrupt of this or any other
        // player never waits for it.
        std::lock_guard decode(audio_->decodeMutex_);
        // Opening as a stream reads only the head of the file; it tells the type and length.
        bytesRead_.store(0);
        if (SDL_RWops* rw = OpenSource(openFile_, path, interrupted_, bytesRead_)) music = Mix_LoadMUS_RW(rw, 1);
        if (music && !interrupted_.load()) {
            const double seconds = Mix_MusicDuration(music);
            // A file larger than the cap is streamed even when its sound is short (a
            // high-resolution WAV), so decoding never reads more than the cap either.
            const bool small = seconds > 0 && bytesPerSecond > 0 &&
                               seconds * bytesPerSecond <= static_cast<double>(kMaxDecodedBytes) &&
                               FileSize(openFile_, path) <= kMaxDecodedBytes;
            if (small) {
                if (SDL_RWops* rw = OpenSource(openFile_, path, interrupted_, bytesRead_))
                    chunk = Mix_LoadWAV_RW(rw, 1);
            }
            if (chunk) {
                Mix_FreeMusic(music);
                music = nullptr;
            }
        }
    }
    std::lock_guard lock(audio_->mutex_);
    // The audio system may have gone meanwhile (see ~AudioSystem): the file is not kept.
    if (interrupted_.load() || audio_->abandoned_ || (!music && !chunk)) {
        if (chunk) Mix_FreeChunk(chunk);
        if (music) Mix_FreeMusic(music);
        CloseLocked();
        return false;
    }
    if (chunk) {
        chunk_ = chunk;
        channel_ = audio_->ReserveChannelLocked();
    } else {
        music_ = music;
    }
    return true;
}

bool SdlMediaPlayer::OpenMemory(const QByteArray& wav, const QString&) {
    {
        std::lock_guard lock(audio_->mutex_);
        CloseLocked();
        if (interrupted_.load() || wav.isEmpty() || wav.size() > kMaxDecodedBytes || !audio_->AcquireUserLocked())
            return false;
        user_ = true;
    }
    Mix_Chunk* chunk = nullptr;
    {
        // Converted to the output's format outside the mixer lock, like a decode.
        std::lock_guard decode(audio_->decodeMutex_);
        if (SDL_RWops* rw = SDL_RWFromConstMem(wav.constData(), int(wav.size()))) chunk = Mix_LoadWAV_RW(rw, 1);
    }
    std::lock_guard lock(audio_->mutex_);
    if (interrupted_.load() || audio_->abandoned_ || !chunk) {
        if (chunk) Mix_FreeChunk(chunk);
        CloseLocked();
        return false;
    }
    chunk_ = chunk;
    channel_ = audio_->ReserveChannelLocked();
    return true;
}

bool SdlMediaPlayer::Play() { return PlayTimes(1); }

bool SdlMediaPlayer::PlayTimes(int times) {
    if (times < 1) times = 1;
    std::lock_guard lock(audio_->mutex_);
    started_ = false;
    if (interrupted_.load() || audio_->abandoned_) return false;
    if (chunk_) {
        Mix_HaltChannel(channel_);
        started_ = Mix_PlayChannel(channel_, chunk_, times - 1) == channel_;
    } else if (music_) {
        if (!audio_->AcquireStreamLocked(this, priority_)) return false;
        // Mix_PlayMusic's count: 0 and 1 play once, n plays n times; it starts at the head.
        started_ = Mix_PlayMusic(music_, times) == 0;
        if (!started_) audio_->ReleaseStreamLocked(this);
    }
    return started_;
}

bool SdlMediaPlayer::IsStopped() {
    std::lock_guard lock(audio_->mutex_);
    if (!started_) return true;
    if (chunk_) return Mix_Playing(channel_) == 0;
    if (music_) return !audio_->HoldsStreamLocked(this) || Mix_PlayingMusic() == 0;
    return true;
}

void SdlMediaPlayer::Stop() {
    std::lock_guard lock(audio_->mutex_);
    started_ = false;
    if (chunk_) Mix_HaltChannel(channel_);
    if (music_) audio_->ReleaseStreamLocked(this);
}

void SdlMediaPlayer::Close() {
    std::lock_guard lock(audio_->mutex_);
    CloseLocked();
}

void SdlMediaPlayer::Interrupt() {
    interrupted_.store(true);
    std::lock_guard lock(audio_->mutex_);
    started_ = false;
    if (chunk_) Mix_HaltChannel(channel_);
    if (music_) audio_->ReleaseStreamLocked(this);
}

void SdlMediaPlayer::CloseLocked() {
    started_ = false;
    if (chunk_) {
        audio_->ReleaseChannelLocked(channel_);  // halts the channel before the chunk goes
        Mix_FreeChunk(chunk_);
        chunk_ = nullptr;
        channel_ = -1;
    }
    if (music_) {
        audio_->ReleaseStreamLocked(this);
        Mix_FreeMusic(music_);
        music_ = nullptr;
    }
    if (user_) {
        user_ = false;
        audio_->ReleaseUserLocked();
    }
}

}  // namespace tolvane::platform
