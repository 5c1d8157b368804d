#pragma once
// Speech for tests: records what it was asked to say and answers a small WAV, or fails as a
// machine without voice data does.
#include <QStringList>
#include <mutex>

#include "platform/Speech.h"

namespace tolvane::test {

class FakeSpeech final : public platform::SpeechSynth {
public:
    bool noVoice = false;  // every Speak fails with "没有语音数据"

    platform::Result<QByteArray> Speak(const QString& text) override {
        std::lock_guard lock(mutex_);
        said_ << text;
        if (noVoice) return platform::Result<QByteArray>::failed(platform::DbError::Io, QStringLiteral("没有语音数据"));
        return platform::Result<QByteArray>::done(platform::WavFromSamples(QByteArray(200, '\x10'), 22050));
    }
    QStringList said() const {
        std::lock_guard lock(mutex_);
        return said_;
    }

private:
    mutable std::mutex mutex_;
    QStringList said_;  // guarded by mutex_
};

}  // namespace tolvane::test
