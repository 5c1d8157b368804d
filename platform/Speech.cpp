/*
 * Turns text into a WAV file in memory through espeak-ng. Speak takes the global lock and lets
 * SetUpLocked prepare the library once: data, synchronous output, voice, callback and sample rate.
 * It then synthesizes, and the library hands each batch of 16-bit samples to Collect, which
 * appends them to the Collected buffer passed as user data. WavFromSamples then puts the header in
 * front. g_ready and g_rate persist between calls and are touched only under g_espeakMutex.
 */
#include "platform/Speech.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <QtEndian>
#include <mutex>

namespace tolvane::platform {
namespace {

// The library keeps its state in globals: every call into it goes through this lock.
std::mutex g_espeakMutex;
bool g_ready = false;  // guarded by g_espeakMutex: set up with the voice chosen
int g_rate = 0;        // guarded by g_espeakMutex

struct Collected {
    QByteArray pcm;
};

// Count is in samples of two bytes each, so 500 samples append 1000 bytes; a call without samples
// or without an event adds nothing.
int Collect(short* samples, int count, espeak_EVENT* events) {
    if (samples && count > 0 && events) {
        auto* into = static_cast<Collected*>(events->user_data);
        if (into) into->pcm.append(reinterpret_cast<const char*>(samples), qsizetype(count) * 2);
    }
    return 0;  // go on
}

QString StatusText(espeak_ng_STATUS status) {
    char text[512] = {};
    espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// With g_espeakMutex held. The first failure's words, or an empty text when ready.
QString SetUpLocked() {
    // Set-up stops at the first failing step with g_ready still false, so the next Speak runs
    // every step again.
    if (g_ready) return {};
    espeak_ng_InitializePath(nullptr);  // the default place, or ESPEAK_DATA_PATH
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    // The context is released whatever the status; only the status code is turned into words.
    espeak_ng_ClearErrorContext(&context);
    if (status != ENS_OK) return QStringLiteral("没有语音数据（%1）").arg(StatusText(status));
    status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    if (status != ENS_OK) return QStringLiteral("语音输出无法建立（%1）").arg(StatusText(status));
    status = espeak_ng_SetVoiceByName(EspeakSpeech::kVoice);
    if (status != ENS_OK) return QStringLiteral("没有中文语音数据（%1）").arg(StatusText(status));
    espeak_SetSynthCallback(Collect);
    g_rate = espeak_ng_GetSampleRate();
    // A rate of zero or less counts as not ready, so set-up is tried again next time.
    g_ready = g_rate > 0;
    return g_ready ? QString() : QStringLiteral("语音输出无法建立");
}

}  // namespace

Result<QByteArray> EspeakSpeech::Speak(const QString& text) {
    if (text.trimmed().isEmpty()) return Result<QByteArray>::absent();
    std::lock_guard lock(g_espeakMutex);
    const QString why = SetUpLocked();
    if (!why.isEmpty()) return Result<QByteArray>::failed(DbError::Io, why);
    const QByteArray utf8 = text.toUtf8();
    Collected collected;
    // The size includes the terminating zero byte, and &collected is the user data that Collect
    // finds in its events.
    const espeak_ng_STATUS status = espeak_ng_Synthesize(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                                         espeakCHARS_UTF8, nullptr, &collected);
    if (status != ENS_OK) return Result<QByteArray>::failed(DbError::Io, QStringLiteral("语音合成失败（%1）").arg(StatusText(status)));
    (void)espeak_ng_Synchronize();
    if (collected.pcm.isEmpty()) return Result<QByteArray>::failed(DbError::Io, QStringLiteral("语音合成没有产生声音"));
    // g_rate is read while the lock is still held, so it matches the set-up that produced these
    // samples.
    return Result<QByteArray>::done(WavFromSamples(collected.pcm, g_rate));
}

QByteArray WavFromSamples(const QByteArray& pcm16, int rate) {
    QByteArray wav;
    wav.reserve(44 + pcm16.size());
    auto put32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto put16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    const quint32 data = quint32(pcm16.size());
    wav.append("RIFF", 4);
    // The RIFF size counts everything after its own field: a 44-byte header minus 8, plus the
    // data, so 1000 sample bytes give 1036.
    put32(36 + data);
    wav.append("WAVEfmt ", 8);
    put32(16);
    put16(1);                  // PCM
    put16(1);                  // mono
    put32(quint32(rate));
    // At 22050 Hz this is 44100 bytes per second, two bytes per mono frame.
    put32(quint32(rate) * 2);  // bytes per second
    put16(2);                  // bytes per frame
    put16(16);                 // bits per sample
    wav.append("data", 4);
    put32(data);
    wav.append(pcm16);
    return wav;
}

}  // namespace tolvane::platform
