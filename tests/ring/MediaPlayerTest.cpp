// The real SDL2_mixer player, on SDL's disk driver (the samples land in a file) or its
// dummy driver (silent, in real time).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <cstdlib>
#include <future>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>
#include <thread>

#include "platform/AudioSystem.h"
#include "platform/MediaPlayer.h"
#include "platform/Speech.h"
#include "platform/UserFile.h"

using namespace tolvane::platform;
using namespace std::chrono_literals;

namespace {

// Sets an environment variable for the life of the object.
class EnvOverride {
public:
    EnvOverride(const char* name, const QByteArray& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = QByteArray(old);
        setenv(name, value.constData(), 1);
    }
    ~EnvOverride() {
        if (old_) setenv(name_, old_->constData(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

// A mono 8-bit WAV file of `seconds` of a square wave (or silence).
QString WriteWav(const QString& path, int seconds, int rate = 8000, bool silent = false) {
    const quint32 frames = static_cast<quint32>(seconds * rate);
    QByteArray data(static_cast<qsizetype>(frames), char(0x80));
    if (!silent)
        for (quint32 i = 0; i < frames; ++i) data[i] = char((i / 10) % 2 ? 0xC0 : 0x40);
    QByteArray h;
    auto u32 = [&h](quint32 v) { for (int i = 0; i < 4; ++i) h.append(char((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&h](quint16 v) { h.append(char(v & 0xFF)); h.append(char(v >> 8)); };
    h.append("RIFF");
    u32(36 + frames);
    h.append("WAVEfmt ");
    u32(16); u16(1); u16(1); u32(static_cast<quint32>(rate)); u32(static_cast<quint32>(rate)); u16(1); u16(8);
    h.append("data");
    u32(frames);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(h + data);
    return path;
}

// A MIDI file of a few notes: its length is unknown to the mixer, so it is streamed.
QString WriteMidi(const QString& path) {
    QByteArray track;
    for (int note : {60, 64, 67, 72, 67, 64, 60, 64, 67, 72}) {
        track.append(char(0)).append(char(0x90)).append(char(note)).append(char(100));
        track.append(char(0x83)).append(char(0x60)).append(char(0x80)).append(char(note)).append(char(0));
    }
    track.append(char(0)).append(char(0xFF)).append(char(0x2F)).append(char(0));
    QByteArray file("MThd");
    file.append(QByteArray("\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 10));
    file.append("MTrk");
    const quint32 n = static_cast<quint32>(track.size());
    for (int i = 3; i >= 0; --i) file.append(char((n >> (8 * i)) & 0xFF));
    file.append(track);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    return path;
}

// Waits (up to 5 s, for a loaded machine) until the player reports stopped.
bool WaitStopped(SdlMediaPlayer& player) {
    for (int i = 0; i < 500; ++i) {
        if (player.IsStopped()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

const QString kDefaultSound2 = QStringLiteral(TOLVANE_SOURCE_DIR "/assets/默认闹铃2.mp3");
const QString kDefaultSound1 = QStringLiteral(TOLVANE_SOURCE_DIR "/assets/默认闹铃.mp3");

}  // namespace

TEST(SdlMediaPlayer, AnMp3PlaysNonSilentSamplesThroughTheDiskDriver) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.raw"));
    EnvOverride driver("SDL_AUDIODRIVER", "disk");
    EnvOverride file("SDL_DISKAUDIOFILE", QFile::encodeName(out));
    {
        AudioSystem audio;
        SdlMediaPlayer player(audio, SdlMediaPlayer::Priority::Alarm);
        ASSERT_TRUE(player.Open(kDefaultSound2));
        EXPECT_EQ(audio.driverName(), QStringLiteral("disk"));
        EXPECT_FALSE(audio.usingFallback());
        EXPECT_TRUE(player.IsStopped());  // opened, not started
        ASSERT_TRUE(player.Play());
        EXPECT_FALSE(player.IsStopped());
        std::this_thread::sleep_for(800ms);
        EXPECT_FALSE(player.IsStopped());
        player.Stop();
        EXPECT_TRUE(player.IsStopped());
    }
    QFile raw(out);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
    const qsizetype count = bytes.size() / 2;
    qsizetype loud = 0;
    for (qsizetype i = 0; i < count; ++i)
        if (samples[i] > 1000 || samples[i] < -1000) ++loud;
    EXPECT_GT(count, 44100);   // more than a quarter second of stereo output
    EXPECT_GT(loud, 2000) << "of " << count << " samples";
}

TEST(SdlMediaPlayer, WithoutADeviceFallsBackToTheSilentDriver) {
    EnvOverride driver("SDL_AUDIODRIVER", "no-such-driver");
    AudioSystem audio;
    EXPECT_TRUE(audio.EnsureOpen());
    EXPECT_TRUE(audio.usingFallback());
    EXPECT_EQ(audio.driverName(), QStringLiteral("dummy"));
    SdlMediaPlayer player(audio);
    QTemporaryDir dir;
    ASSERT_TRUE(player.Open(WriteWav(dir.filePath("short.wav"), 1)));
    ASSERT_TRUE(player.Play());
    EXPECT_FALSE(player.IsStopped());
    // The silent driver keeps real time: a one-second sound ends after about a second.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(player.IsStopped());
    EXPECT_TRUE(WaitStopped(player));
}

TEST(SdlMediaPlayer, PlayTimesPlaysTheFileThatManyTimes) {
    AudioSystem audio;  // the dummy driver of the test environment
    SdlMediaPlayer player(audio);
    QTemporaryDir dir;
    ASSERT_TRUE(player.Open(WriteWav(dir.filePath("half.wav"), 1, 4000)));
    ASSERT_TRUE(player.PlayTimes(2));
    std::this_thread::sleep_for(1400ms);
    EXPECT_FALSE(player.IsStopped());  // in its second play
    EXPECT_TRUE(WaitStopped(player));
}

TEST(SdlMediaPlayer, FilesThatCannotBeOpenedReportFalseAndStopped) {
    AudioSystem audio;
    SdlMediaPlayer player(audio);
    QTemporaryDir dir;
    EXPECT_FALSE(player.Open(dir.filePath("missing.mp3")));
    EXPECT_FALSE(player.Play());
    EXPECT_TRUE(player.IsStopped());
    QFile text(dir.filePath("notes.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a sound\n");
    text.close();
    EXPECT_FALSE(player.Open(text.fileName()));
    EXPECT_FALSE(player.Play());
    EXPECT_TRUE(player.IsStopped());
    EXPECT_FALSE(player.Open(QString()));
}

TEST(SdlMediaPlayer, ShortSoundsAreHeldDecodedLongOnesAreStreamed) {
    AudioSystem audio;
    SdlMediaPlayer player(audio);
    ASSERT_TRUE(player.Open(kDefaultSound1));  // about 54 s
    EXPECT_FALSE(player.isStreaming());
    ASSERT_TRUE(player.Open(kDefaultSound2));
    EXPECT_FALSE(player.isStreaming());
    QTemporaryDir dir;
    // Ten minutes would decode to about 100 MiB: it is streamed from the file instead.
    ASSERT_TRUE(player.Open(WriteWav(dir.filePath("ten-minutes.wav"), 600, 8000, true)));
    EXPECT_TRUE(player.isStreaming());
    ASSERT_TRUE(player.Play());
    EXPECT_FALSE(player.IsStopped());
    player.Close();
    EXPECT_TRUE(player.IsStopped());

    // The same for a ten-minute MP3, the usual shape of a long alarm song.
    const QString raw = dir.filePath("ten-minutes.raw"), mp3 = dir.filePath("ten-minutes.mp3");
    {
        QFile f(raw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(600 * 8000 * 2));  // silence, 8 kHz mono 16-bit
    }
    QProcess lame;
    lame.start(QStringLiteral("lame"), {"--quiet", "-r", "-s", "8", "--bitwidth", "16", "--signed", "--little-endian",
                                       "-m", "m", "-b", "8", raw, mp3});
    if (!lame.waitForFinished(60000) || lame.exitCode() != 0) GTEST_SKIP() << "lame could not encode the MP3";
    ASSERT_TRUE(player.Open(mp3));
    EXPECT_TRUE(player.isStreaming());
    ASSERT_TRUE(player.Play());
    EXPECT_FALSE(player.IsStopped());
    player.Close();
}

// A FIFO (which would block in open) and /dev/zero (which would read without end) are
// refused at once, like any name that is not a regular file.
TEST(SdlMediaPlayer, OnlyRegularFilesAreOpened) {
    AudioSystem audio;
    SdlMediaPlayer player(audio, SdlMediaPlayer::Priority::Alarm);
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.mp3");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zeroLink = dir.filePath("zero.mp3");
    ASSERT_TRUE(QFile::link("/dev/zero", zeroLink));
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), zeroLink, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        // On a thread, so a regression fails the test instead of hanging it.
        auto opened = std::async(std::launch::async, [&] { return player.Open(path); });
        ASSERT_EQ(opened.wait_for(5s), std::future_status::ready);
        EXPECT_FALSE(opened.get());
        EXPECT_FALSE(player.Play());
    }
}

// Interrupt from another thread while a long sound is being decoded: the open gives up and
// reports false, and the player stays silent for good.
TEST(SdlMediaPlayer, InterruptEndsAnOpenInProgressAndSilencesForGood) {
    AudioSystem audio;
    SdlMediaPlayer player(audio, SdlMediaPlayer::Priority::Alarm);
    auto opened = std::async(std::launch::async, [&] { return player.Open(kDefaultSound1); });
    std::this_thread::sleep_for(5ms);
    QElapsedTimer timer;
    timer.start();
    player.Interrupt();
    EXPECT_LT(timer.elapsed(), 100);  // never waits for the decode
    ASSERT_EQ(opened.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(opened.get());
    EXPECT_FALSE(player.Open(kDefaultSound2));
    EXPECT_FALSE(player.Play());
    EXPECT_TRUE(player.IsStopped());

    // A playing sound stops at once.
    SdlMediaPlayer other(audio);
    QTemporaryDir dir;
    ASSERT_TRUE(other.Open(WriteWav(dir.filePath("two.wav"), 2)));
    ASSERT_TRUE(other.Play());
    other.Interrupt();
    EXPECT_TRUE(other.IsStopped());
}

// The output is open only while a player holds a file, and closes a moment after the last
// one let go; the next sound opens it again (and would try the real device again).
TEST(SdlMediaPlayer, TheOutputClosesWhenIdleAndOpensAgainForTheNextSound) {
    AudioSystem audio(QString::fromLatin1(AudioSystem::kDefaultSoundFont), 200ms);
    EXPECT_FALSE(audio.isOpen());
    QTemporaryDir dir;
    const QString wav = WriteWav(dir.filePath("short.wav"), 1, 4000);
    SdlMediaPlayer player(audio);
    ASSERT_TRUE(player.Open(wav));
    ASSERT_TRUE(player.Play());
    EXPECT_TRUE(audio.isOpen());
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(audio.isOpen());  // a file is held
    player.Close();
    QElapsedTimer timer;
    timer.start();
    while (audio.isOpen() && timer.elapsed() < 5000) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(audio.isOpen());
    EXPECT_EQ(audio.openings(), 1);

    ASSERT_TRUE(player.Open(wav));
    ASSERT_TRUE(player.Play());
    EXPECT_FALSE(player.IsStopped());
    EXPECT_EQ(audio.openings(), 2);
    EXPECT_TRUE(WaitStopped(player));
}

TEST(SdlMediaPlayer, PlayersOfDifferentWindowsDoNotDisturbEachOther) {
    AudioSystem audio;
    QTemporaryDir dir;
    const QString wav = WriteWav(dir.filePath("two.wav"), 2);
    SdlMediaPlayer ring(audio, SdlMediaPlayer::Priority::Alarm);
    SdlMediaPlayer test(audio, SdlMediaPlayer::Priority::Preview);
    ASSERT_TRUE(ring.Open(wav));
    ASSERT_TRUE(test.Open(wav));
    ASSERT_TRUE(ring.Play());
    ASSERT_TRUE(test.Play());  // a preview beside the ring
    EXPECT_FALSE(ring.IsStopped());
    EXPECT_FALSE(test.IsStopped());
    test.Stop();
    test.Close();
    EXPECT_FALSE(ring.IsStopped());  // stopping and closing the preview leaves the ring

    // Streamed sounds share the one stream: a preview never takes it from a ring.
    const QString midi = WriteMidi(dir.filePath("tune.mid"));
    ASSERT_TRUE(ring.Open(midi));
    ASSERT_TRUE(ring.isStreaming());
    ASSERT_TRUE(ring.Play());
    ASSERT_TRUE(test.Open(midi));
    EXPECT_FALSE(test.Play());
    EXPECT_TRUE(test.IsStopped());
    EXPECT_FALSE(ring.IsStopped());
    test.Stop();
    test.Close();
    EXPECT_FALSE(ring.IsStopped());
    ring.Stop();

    // A ring takes the stream from a preview.
    ASSERT_TRUE(test.Open(midi));
    ASSERT_TRUE(test.Play());
    EXPECT_FALSE(test.IsStopped());
    ASSERT_TRUE(ring.Play());
    EXPECT_TRUE(test.IsStopped());
    EXPECT_FALSE(ring.IsStopped());
}

TEST(SdlMediaPlayer, ASecondLiveAudioSystemStaysClosed) {
    AudioSystem first;
    ASSERT_TRUE(first.EnsureOpen());
    AudioSystem second;
    EXPECT_FALSE(second.EnsureOpen());
    SdlMediaPlayer player(second);
    EXPECT_FALSE(player.Open(kDefaultSound2));
    EXPECT_TRUE(player.IsStopped());
}

// Files the mixer would hold whole (an unknown format, which it loads whole while trying its
// decoders, such as a large ".mp3" of random bytes; a MIDI file, which the synthesizer
// loads whole) are read no further than the decode cap, whatever their size. A WAV file larger
// than the cap is read as it plays: streamed, even though its sound is short.
TEST(SdlMediaPlayer, ReadsNoFurtherThanTheDecodeCapWhatItWouldHoldWhole) {
    AudioSystem audio;
    SdlMediaPlayer player(audio);
    QTemporaryDir dir;
    constexpr qint64 kBig = 64LL * 1024 * 1024;  // sparse: costs no disk
    const auto makeFile = [&dir](const char* name, const QByteArray& head, qint64 size) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(head);
        EXPECT_TRUE(f.resize(size));
        return f.fileName();
    };
    QByteArray midiHead("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0MTrk\x00\x00\x00\x04\x00\xFF\x2F\x00", 26);
    const QString unknown = makeFile("noise.mp3", QByteArray("\x13\x37garbage", 9), kBig);
    const QString midi = makeFile("long.mid", midiHead, kBig);
    for (const QString& path : {unknown, midi}) {
        SCOPED_TRACE(path.toStdString());
        (void)player.Open(path);
        EXPECT_GT(player.bytesRead(), 0);
        EXPECT_LE(player.bytesRead(), SdlMediaPlayer::kMaxDecodedBytes + 64 * 1024);
    }

    // 20 s of 96 kHz stereo 32-bit float: 15 MiB of samples after the header would fit the cap
    // decoded, but the file is larger than the cap, so it is streamed.
    const quint32 dataBytes = 20 * 96000 * 2 * 4 + SdlMediaPlayer::kMaxDecodedBytes / 8;
    QByteArray h;
    auto u32 = [&h](quint32 v) { for (int i = 0; i < 4; ++i) h.append(char((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&h](quint16 v) { h.append(char(v & 0xFF)); h.append(char(v >> 8)); };
    h.append("RIFF");
    u32(36 + dataBytes);
    h.append("WAVEfmt ");
    u32(16); u16(3); u16(2); u32(96000); u32(96000 * 8); u16(8); u16(32);
    h.append("data");
    u32(dataBytes);
    ASSERT_TRUE(player.Open(makeFile("float.wav", h, h.size() + dataBytes)));
    EXPECT_TRUE(player.isStreaming());
    EXPECT_LT(player.bytesRead(), 1024 * 1024);
}

// Destroying the audio system while a player is stuck (in a read that never returns, of a
// file on a share that does not answer: here a pipe nobody writes to; or in opening the file)
// ends within the system's grace. The player finishes later on its own thread with everything
// it uses still alive, keeps nothing it opens after the system went (a sound that loads then
// does not play), and only then is SDL's audio shut down, so a later audio system opens again.
TEST(SdlMediaPlayer, TheAudioSystemGoesWithinItsGraceWhileAPlayerIsStuck) {
    QTemporaryDir dir;
    const QString wav = WriteWav(dir.filePath("short.wav"), 1);
    for (const bool inRead : {true, false}) {
        SCOPED_TRACE(inRead ? "stuck in a read" : "stuck in opening a sound that then loads");
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        std::promise<void> reading;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> opened{false};
        auto system = std::make_unique<AudioSystem>(QString::fromLatin1(AudioSystem::kDefaultSoundFont),
                                                    AudioSystem::kDefaultIdleClose, 300ms);
        auto player = std::make_unique<SdlMediaPlayer>(
            *system, SdlMediaPlayer::Priority::Alarm, [&, inRead, released](const QString&) {
                const bool first = !opened.exchange(true);
                if (first) reading.set_value();
                if (inRead) return ::dup(ends[0]);
                if (first) released.wait();
                return OpenRegularFile(wav);
            });
        std::atomic<bool> openResult{true};
        std::thread ring([&openResult, p = std::move(player)]() mutable {
            openResult = p->Open(QStringLiteral("stuck.wav"));
            p.reset();  // the last user of the output: SDL's audio is shut down here
        });
        ASSERT_EQ(reading.get_future().wait_for(10s), std::future_status::ready);
        std::this_thread::sleep_for(50ms);  // into the read (the test holds either way)

        auto gone = std::async(std::launch::async, [&system] { system.reset(); });
        const bool inTime = gone.wait_for(10s) == std::future_status::ready;
        ::close(ends[1]);  // the read ends (an empty file)
        release.set_value();
        gone.wait();
        ring.join();
        ::close(ends[0]);
        EXPECT_TRUE(inTime);
        EXPECT_FALSE(openResult.load());

        AudioSystem next;
        EXPECT_TRUE(next.EnsureOpen());
    }
}

// Speech made by espeak-ng plays from memory through the same output as the alarm sounds;
// Ogg and FLAC files (a task's own sound may be one) play like the others.
TEST(SdlMediaPlayer, SpeechFromMemoryAndOggAndFlacFilesAreHeard) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.raw"));
    EnvOverride driver("SDL_AUDIODRIVER", "disk");
    EnvOverride file("SDL_DISKAUDIOFILE", QFile::encodeName(out));
    EspeakSpeech speech;
    const Result<QByteArray> spoken = speech.Speak(QStringLiteral("现在时刻，十点整"));
    ASSERT_TRUE(spoken.isDone()) << (spoken.isFailed() ? spoken.failure().detail.toStdString() : "absent");
    EXPECT_TRUE(speech.Speak(QStringLiteral("  ")).isAbsent());
    const QString wav = WriteWav(dir.filePath(QStringLiteral("tone.wav")), 1);
    QStringList encoded;
    for (const char* ext : {"ogg", "flac"}) {
        const QString path = dir.filePath(QStringLiteral("tone.") + QLatin1String(ext));
        // 16-bit, as such files are (the FLAC decoder takes no 8-bit stream).
        if (QProcess::execute(QStringLiteral("sox"), {wav, QStringLiteral("-b"), QStringLiteral("16"), path}) == 0)
            encoded << path;
    }
    {
        AudioSystem audio;
        SdlMediaPlayer player(audio, SdlMediaPlayer::Priority::Alarm);
        EXPECT_FALSE(player.OpenMemory(QByteArray("not a sound"), QStringLiteral("speech")));
        ASSERT_TRUE(player.OpenMemory(spoken.value(), QStringLiteral("speech")));
        ASSERT_TRUE(player.Play());
        EXPECT_TRUE(WaitStopped(player));
        for (const QString& path : encoded) {
            SCOPED_TRACE(path.toStdString());
            ASSERT_TRUE(player.Open(path));
            ASSERT_TRUE(player.Play());
            EXPECT_TRUE(WaitStopped(player));
        }
    }
    QFile raw(out);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
    qsizetype loud = 0;
    for (qsizetype i = 0; i < bytes.size() / 2; ++i)
        if (samples[i] > 1000 || samples[i] < -1000) ++loud;
    EXPECT_GT(loud, 2000);
    EXPECT_EQ(encoded.size(), 2) << "sox could not make the Ogg and FLAC files";
}
