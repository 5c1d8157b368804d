#include "ring/RingPlayback.h"

#include <random>

namespace tolvane {

RingPlayback::RingPlayback(platform::MediaPlayer& player, std::chrono::milliseconds poll)
    : player_(player), poll_(poll) {}

RingPlayback::~RingPlayback() {
    RequestStop();
    Join();
}

void RingPlayback::Start(QList<AlarmSound> sounds, uint8_t shuffle) {
    Start([sounds = std::move(sounds), shuffle](const std::function<bool()>&) {
        RingProgram program;
        program.sounds = sounds;
        program.shuffle = shuffle;
        return program;
    });
}

void RingPlayback::Start(Prepare prepare) {
    if (playbackWorker_.joinable()) return;
    prepare_ = std::move(prepare);
    playedCount_.store(0);
    finished_.store(false);
    playbackWorker_ = std::thread([this] { Run(); });
}

void RingPlayback::RequestStop() {
    {
        std::lock_guard lock(sleepMutex_);
        stopPlayback_.store(kStop);
    }
    wake_.notify_all();
}

bool RingPlayback::WaitFinished(std::chrono::milliseconds limit) {
    if (!playbackWorker_.joinable()) return true;
    std::unique_lock lock(sleepMutex_);
    return wake_.wait_for(lock, limit, [this] { return finished_.load(); });
}

void RingPlayback::Join() {
    if (playbackWorker_.joinable()) playbackWorker_.join();
}

bool RingPlayback::Sleep() {
    std::unique_lock lock(sleepMutex_);
    return !wake_.wait_for(lock, poll_, [this] { return stopPlayback_.load() == kStop; });
}

void RingPlayback::Run() {
    const RingProgram program = prepare_([this] { return stopRequested(); });
    bool go = !stopRequested();
    const bool speaks = !program.speech.isEmpty();
    const SpeechTiming timing =
        program.speechTiming == SpeechTiming::With && !speechPlayer_ ? SpeechTiming::Before : program.speechTiming;
    bool withSpeech = false;  // said on the speech player while the sounds play
    if (go && speaks && timing == SpeechTiming::Before) go = Say(player_, program.speech);
    if (go && speaks && timing == SpeechTiming::With) {
        withSpeech = speechPlayer_->OpenMemory(program.speech, QStringLiteral("speech")) && speechPlayer_->Play();
        if (!withSpeech) go = Say(player_, program.speech);  // heard all the same, before
    }
    if (go) go = PlaySounds(program);
    if (go && speaks && timing == SpeechTiming::After) go = Say(player_, program.speech);
    // Speech said with sounds shorter than itself is heard to its end.
    while (go && withSpeech && !speechPlayer_->IsStopped()) go = Sleep();
    if (go && withSpeech) speechPlayer_->Close();
    // Used up: the file goes, and with it the hold on the sound output.
    if (go && opened_) player_.Close();
    {
        std::lock_guard lock(sleepMutex_);
        finished_.store(true);
    }
    wake_.notify_all();
}

bool RingPlayback::PlaySounds(const RingProgram& program) {
    bool tried = false;
    bool played = false;
    bool fallBack = false;  // the own sound failed: the list, and after it the default sounds
    if (!program.ownSound.isEmpty()) {
        if (!PlayList(program.ownSound, 0, tried, played)) return false;
        if (played) return true;
        fallBack = true;
        if (noteSink_) noteSink_(program.ownSound.first().filePath);
        tried = false;
    }
    if (!program.globalSounds && !fallBack) return true;
    if (!PlayList(program.sounds, program.shuffle, tried, played)) return false;
    // Enabled sounds that could none of them play, or no list behind an own sound that
    // failed: the default sounds, so the alarm is heard.
    if ((tried || fallBack) && !played && !fallbackSounds_.isEmpty()) {
        bool ignoredTried = false;
        return PlayList(fallbackSounds_, 0, ignoredTried, played);
    }
    return true;
}

bool RingPlayback::Say(platform::MediaPlayer& player, const QByteArray& speech) {
    if (stopRequested()) return false;
    opened_ = true;
    if (!player.OpenMemory(speech, QStringLiteral("speech")) || !player.Play()) return !stopRequested();
    while (!player.IsStopped())
        if (!Sleep()) return false;
    return !stopRequested();
}

bool RingPlayback::PlayList(QList<AlarmSound> sounds, uint8_t shuffle, bool& tried, bool& played) {
    // Seeded from the clock.
    std::mt19937 random(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    ringSounds_ = std::move(sounds);
    const qsizetype n = ringSounds_.size();
    qsizetype p = 0;  // position in ringSounds, counted from 0
    for (qsizetype i = 0; i < n && !ringSounds_.isEmpty(); ++i) {
        if (shuffle == 1) {
            std::uniform_int_distribution<qsizetype> pick(0, ringSounds_.size() - 1);
            p = pick(random);
        }
        const AlarmSound s = ringSounds_.at(p);
        if (s.enabled == 1) {
            tried = true;
            if (stopRequested()) return false;
            const bool opened = player_.Open(s.filePath);
            opened_ = true;
            if (stopRequested()) return false;
            if (opened) {  // a sound that cannot be opened is passed over
                playedCount_.store(0);
                if (!PlaySound(s, played)) return false;
            }
        }
        ringSounds_.removeAt(p);
    }
    return true;
}

bool RingPlayback::PlaySound(const AlarmSound& sound, bool& played) {
    int depth = 0;  // how many of the nested plays are still running
    for (;;) {
        // Start from the beginning and count the start.
        const bool started = player_.Play();
        playedCount_.fetch_add(1);
        ++depth;
        if (!started) return !stopRequested();  // a sound that cannot play ends its turn here
        played = true;
        for (;;) {
            if (stopRequested()) return false;
            if (!Sleep()) return false;
            if (!player_.IsStopped()) continue;
            if (stopRequested()) return false;
            if (playedCount_.load() >= sound.playCount) {
                // This play ends; the one it was nested in begins its next repetition.
                if (--depth == 0) return true;
                continue;
            }
            if (!Sleep()) return false;
            if (stopRequested()) return false;
            break;  // play again, nested in this play
        }
    }
}

}  // namespace tolvane
