#pragma once
// Media playback of WAV, MIDI and MP3 files: the interface the windows use, and the real
// player over SDL2_mixer.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/AudioSystem.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace tolvane::platform {

// One player, as a window holds one (the ring window's 媒体播放1, a preview button's).
// Contract: a player is used by one thread at a time; different players may be used from
// different threads at once. Results, not exceptions: an operation that cannot be done
// returns false and leaves the player stopped.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;
    // Opens the file at `path` (closing what was open). False when it is missing, is not a
    // regular file (a FIFO or a device such as /dev/zero is refused at once, without being
    // read) or is not a sound the player can play; the player is then closed.
    virtual bool Open(const QString& path) = 0;
    // Opens a sound held in memory, a whole WAV file (such as speech), closing what was open;
    // it then plays like an opened file. False when it is not a sound the player can play
    // (the player is then closed). `label` names the sound (tests, logs). By default a
    // player cannot play from memory.
    virtual bool OpenMemory(const QByteArray& wav, const QString& label) {
        (void)wav;
        (void)label;
        return false;
    }
    // Plays the open file once from its start (stopping what it was playing).
    virtual bool Play() = 0;
    // Plays the open file `times` times in a row from its start (1 or less: once).
    virtual bool PlayTimes(int times) = 0;
    // Whether nothing is playing: not opened, failed, stopped, or played to its end.
    virtual bool IsStopped() = 0;
    virtual void Stop() = 0;
    // Stops and releases the file; the player may be opened again.
    virtual void Close() = 0;
    // Silences the player for good, from any thread, while another thread may be inside
    // Open or Play: sound stops at once, an Open in progress gives up soon and returns false,
    // and every later Open and Play fails. For a player that is about to be discarded (a
    // dismissed ring window); Close and destroy it afterwards. Does nothing by default.
    virtual void Interrupt() {}
};

// The real player. Short files are decoded once into memory and played on a mixer channel
// of the player's own, so any number of them play side by side. A file whose decoded sound
// would exceed kMaxDecodedBytes (about 95 s at the output format: a ten-minute MP3), whose
// file itself is larger than that, or whose length is unknown (MIDI) is streamed from disk
// instead, through the process's one music
// stream; of two players that want to stream at once, the one of higher priority keeps it:
// an alarm is never stopped by a preview (the preview then reports stopped at once), and an
// alarm that needs the stream takes it from a preview. Players of equal priority: the later
// one takes it.
//
// Memory: only WAV, MP3, Ogg and FLAC files, whose decoders read as they play, are read to
// their end; any other file (MIDI, whose synthesizer loads it whole, or an unknown format,
// which the mixer would load whole while trying its decoders) is read at most
// kMaxDecodedBytes far. A file is decoded into memory only when it is itself no larger than
// kMaxDecodedBytes and its decoder reports a sound that fits too. So what a file costs is
// bounded by about kMaxDecodedBytes, not by its size.
class SdlMediaPlayer final : public MediaPlayer {
public:
    enum class Priority { Preview = 1, Alarm = 2 };
    static constexpr int kMaxDecodedBytes = 16 * 1024 * 1024;
    // Opens the file at a path for reading: a descriptor the player then owns, or -1 when the
    // file is refused. The real one opens regular files only (OpenRegularFile).
    using FileOpener = std::function<int(const QString& path)>;

    // The player keeps what it uses of `audio` alive, so it may outlive `audio` (see
    // ~AudioSystem); it is made while `audio` exists. `openFile` (default: the real one)
    // is called on the thread that calls Open.
    explicit SdlMediaPlayer(AudioSystem& audio, Priority priority = Priority::Preview,
                            FileOpener openFile = {});
    ~SdlMediaPlayer() override;
    SdlMediaPlayer(const SdlMediaPlayer&) = delete;
    SdlMediaPlayer& operator=(const SdlMediaPlayer&) = delete;

    bool Open(const QString& path) override;
    bool OpenMemory(const QByteArray& wav, const QString& label) override;
    bool Play() override;
    bool PlayTimes(int times) override;
    bool IsStopped() override;
    void Stop() override;
    void Close() override;
    void Interrupt() override;

    // Whether the open file is streamed rather than held decoded (for tests).
    bool isStreaming() const { return music_ != nullptr; }
    // Bytes read from files since the last Open began (for tests and measurements).
    qint64 bytesRead() const { return bytesRead_.load(); }

private:
    void CloseLocked();

    const std::shared_ptr<AudioOutput> audio_;
    const FileOpener openFile_;
    const int priority_;
    // All guarded by audio_.mutex_:
    Mix_Chunk* chunk_ = nullptr;   // a decoded short file, or
    Mix_Music* music_ = nullptr;   // a streamed one
    int channel_ = -1;             // the mixer channel held while a chunk is open
    bool started_ = false;         // a play has started since the last open or stop
    bool user_ = false;            // counted as a user of the output (a file held or opening)
    // Read by the file reader of a decode or a stream without any lock.
    std::atomic<bool> interrupted_{false};
    std::atomic<qint64> bytesRead_{0};  // added to by the file readers, without a lock
};

}  // namespace tolvane::platform
