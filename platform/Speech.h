#pragma once
// Speech: a text turned into spoken sound in memory, played by whoever asked through a media
// player (MediaPlayer::OpenMemory), so it shares the alarm sounds' output, volume and order.
//
// Contract:
// - Speak may be called from any thread and may take a while (a few hundred milliseconds for
//   a sentence): call it from a worker, never from the user-interface thread. Calls from
//   several threads are served one at a time.
// - The answer is a complete WAV file in memory (16-bit mono PCM), or a failure whose detail
//   says why in the user's words, a few of them first and the library's own in brackets
//   after them ("没有语音数据（…）"). An empty text is absent. No exceptions.
#include <QByteArray>
#include <QString>

#include "platform/Result.h"

namespace tolvane::platform {

class SpeechSynth {
public:
    virtual ~SpeechSynth() = default;
    virtual Result<QByteArray> Speak(const QString& text) = 0;
};

// Mandarin through libespeak-ng, voice "cmn". The voice data is looked for where the library
// looks (espeak-ng-data, or the folder in ESPEAK_DATA_PATH). The library is set up at the
// first Speak and stays for the process; a set-up that failed (no data) is tried again at the
// next Speak, so data installed meanwhile is found. One EspeakSpeech at a time per process
// (the library is process-wide); it must outlive no one in particular.
class EspeakSpeech final : public SpeechSynth {
public:
    static constexpr const char* kVoice = "cmn";
    Result<QByteArray> Speak(const QString& text) override;
};

// 16-bit mono PCM samples at `rate` as a WAV file.
QByteArray WavFromSamples(const QByteArray& pcm16, int rate);

}  // namespace tolvane::platform
