#pragma once
// The hourly chime: at each whole hour of the local clock, when "启用整点报时" is on and no
// ring window is open, the chime sound plays, then (with "语音朗读 时间") the time is said,
// "现在时刻，十点整", and (with "显示提示窗口") a small window "整点报时" shows the time.
//
// The hour is waited for as an instant on the program's clock (a sleeper of its own, on a
// worker): nothing polls, and a clock that is set, a suspend that ends or a time zone that
// changes makes the worker work out the next whole hour again. The settings are read at each
// hour, so a change saved in the settings window holds from the next hour on.
//
// Threads: make, Start and destroy on the user-interface thread. The wait worker posts the
// hour to the user-interface thread; the sound is played, and the speech made, on a worker of
// the chime's own, so a slow file never holds the windows. Silence (a ring window opening)
// stops a chime that is still sounding. The destructor stops and joins both workers.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/MediaPlayer.h"
#include "platform/Speech.h"
#include "ring/ChimeWindow.h"

namespace tolvane {


struct HourlyChimeContext {
    const platform::Clock* clock = nullptr;  // must outlive the chime
    // AppConfig's ocring keys, read at each hour: enable, readtt, sownd. Empty: off.
    std::function<bool()> enabled;
    std::function<bool()> speakTime;
    std::function<bool()> showWindow;
    // Whether a ring window is open now (no chime then). Empty: never.
    std::function<bool()> ringing;
    // Makes the chime's player; empty: no sound.
    std::function<std::unique_ptr<platform::MediaPlayer>()> makePlayer;
    QString soundPath;                        // the chime sound shipped with the program
    platform::SpeechSynth* speech = nullptr;  // says the time; null: nothing is said
};

class HourlyChime final : public QObject {
    Q_OBJECT
public:
    explicit HourlyChime(HourlyChimeContext context, QObject* parent = nullptr);
    ~HourlyChime() override;
    HourlyChime(const HourlyChime&) = delete;
    HourlyChime& operator=(const HourlyChime&) = delete;

    // Starts waiting for the next whole hour. Once.
    void Start();
    // Stops a chime that is sounding (a ring window has opened).
    void Silence();
    // What the hour does (user-interface thread); public for tests.
    void Chime(int hour);

    // The first whole hour of the local clock after `now` (strictly later), as an instant.
    static qint64 NextWholeHourMs(const platform::ClockReading& now);

    // For tests: the window of the last chime while it is open, and whether a chime sounds.
    ChimeWindow* window() const { return window_.data(); }
    bool sounding() const { return sounding_.load(); }

signals:
    // The hour has been chimed (after the checks; user-interface thread).
    void chimed(int hour);

private:
    void Wait();  // the wait worker
    void JoinSound();

    HourlyChimeContext context_;
    std::unique_ptr<platform::WallSleeper> sleeper_;  // the wait worker's; Interrupt from any thread
    std::atomic<bool> stopping_{false};
    std::thread waitWorker_;
    std::thread soundWorker_;                          // user-interface thread starts and joins it
    std::mutex playerMutex_;
    platform::MediaPlayer* playing_ = nullptr;         // guarded by playerMutex_: the sounding player
    std::atomic<bool> silenced_{false};
    std::atomic<bool> sounding_{false};
    QPointer<ChimeWindow> window_;
};

}  // namespace tolvane
