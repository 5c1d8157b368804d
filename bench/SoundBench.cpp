// Memory of opening sound files that are not what their names say, against the 16 MiB decode
// cap. Goal: opening a 200 MB ".mp3" of random bytes raises the process's peak resident size
// by no more than about the cap (it used to grow by the file's size).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "platform/AudioSystem.h"
#include "platform/MediaPlayer.h"

using namespace tolvane::platform;

namespace {

double PeakRssMiB() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// A file of `bytes` pseudo-random bytes (the same on every run).
bool WriteNoise(const QString& path, qint64 bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    std::mt19937_64 random(15);
    QByteArray block(1 << 20, '\0');
    for (qint64 written = 0; written < bytes; written += block.size()) {
        for (qsizetype i = 0; i + 8 <= block.size(); i += 8) {
            const quint64 v = random();
            memcpy(block.data() + i, &v, 8);
        }
        if (f.write(block) != block.size()) return false;
    }
    return true;
}

void BM_OpenRandomMp3(benchmark::State& state) {
    const qint64 size = state.range(0) * 1024 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("noise.mp3"));
    if (!WriteNoise(path, size)) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    AudioSystem audio;
    SdlMediaPlayer player(audio, SdlMediaPlayer::Priority::Alarm);
    const double before = PeakRssMiB();
    qint64 read = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(player.Open(path));
        read = player.bytesRead();
        player.Close();
    }
    state.counters["file_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
    state.counters["read_MiB"] = static_cast<double>(read) / (1024.0 * 1024.0);
    state.counters["peak_rss_growth_MiB"] = PeakRssMiB() - before;
    state.counters["cap_MiB"] = SdlMediaPlayer::kMaxDecodedBytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_OpenRandomMp3)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
