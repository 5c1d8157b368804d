#pragma once
// The ring window "Tolvane 响铃提示": shows a due task's prompt, ring time and the
// current time, settles the fired task, optionally shakes, and plays the alarm sound list
// until "知道了" is clicked.
//
// Life of one window (user-interface thread only):
// - The constructor sets the height, the ring time and the prompt the alarm was planned
//   with, and shows the current time. The fired task is settled (Scheduler::SettleFiredTask:
//   its prompt read, a once task removed) on a worker of the window's own, so a store held
//   by another program never delays the window; when the worker is done, the prompt is the
//   stored one, the task list is refreshed and a purge started. A settle that failed is said
//   in 标签_结算提示 (a once task that could not be removed yet, and why). The destructor
//   waits for that worker (one store operation at most).
// - Present() shows the window in the middle of the screen, above all
//   others ("窗口总在最前" starts ticked), without taking the keyboard focus: keys typed into
//   another program stay there, and reach this window only after the user has clicked into
//   it (the focus then lands in the minutes box, never on "知道了", which is no default
//   button). It sends the desktop notification, shakes the window when the setting says so
//   (按钮_OK is disabled meanwhile; the shake runs on a 20 ms timer so the window keeps
//   painting) and then starts the playback worker.
// - The 延迟 row snoozes: "确定" (or the notification's "稍后提醒") appends a once task at now
//   plus the minutes of 编辑框m (1 to 99) with this ring's prompt, keeps the minutes for the
//   next ring, asks for a rescan and closes the window like "知道了". An invalid number or a
//   store that cannot be written gets a message box and the window stays ringing.
// - The notification's "知道了" does what the button does; the closing takes the
//   notification away.
// - "知道了" runs the closing work (hide, silence the player and stop the worker, close the
//   player, purge on a worker) and deletes the window later; the destructor runs them if
//   they have not run. The title-bar close and the system close are refused. The closing
//   never waits long for the worker: one busy opening or decoding a file is given a moment,
//   then it and its player finish on a thread of their own, so "知道了" returns within
//   kDismissGrace plus the purge start whatever the worker is doing.
//
// What a ring plays (decided by the playback worker once the settle has answered, so that it
// follows the task as stored at its second): the task's own sound (field E) instead of the
// alarm sound list; the list when the task has none and the global sounds are on; speech of
// the ring time and the prompt before, with or after them. An own sound that cannot be
// played falls back to the list, and speech that cannot be made leaves the sounds as they
// are; either is said once in 标签_声音提示.
#include <QList>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Scheduler.h"
#include "platform/Clock.h"
#include "platform/MediaPlayer.h"
#include "platform/Notifier.h"
#include "platform/Speech.h"
#include "ring/AlarmSoundList.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace tolvane {

namespace widgets {
class MessageBoxes;
}

class RingPlayback;

// The speech settings a ring follows (AppConfig's tts keys).
struct RingSpeechSettings {
    bool enabled = false;      // tts/enable
    bool speakTime = false;    // tts/readtt: "响铃时间" and the ring time
    bool speakPrompt = false;  // tts/readlt: the prompt
    int timing = 0;            // tts/rdo: 0 before the sounds, 1 with them, 2 after them
};

// What a ring window needs of the rest of the program. Everything it points to must outlive
// the window.
struct RingWindowContext {
    Scheduler* scheduler = nullptr;          // SettleFiredTask, PurgeDeletedTasksAsync
    const platform::Clock* clock = nullptr;  // the current time shown
    // AlarmSoundList::LoadSounds: fills the list, returns the flag line.
    std::function<QString(QList<AlarmSound>&)> loadSounds;
    // AppConfig::GetWindowShake.
    std::function<bool()> windowShake;
    // FillTaskList when TaskManagerWindow exists; empty or a no-op otherwise.
    std::function<void()> refreshTaskList;
    // Played instead when the list holds enabled sounds none of which can be played
    // (AlarmSoundList::DefaultSounds); empty: no fallback.
    QList<AlarmSound> fallbackSounds;
    // Makes the window's media player (媒体播放1).
    std::function<std::unique_ptr<platform::MediaPlayer>()> makePlayer;
    // The playback worker's poll period.
    std::chrono::milliseconds poll{100};
    // Where a snooze appends its once task; null: no snooze can be saved (a box says so).
    TaskStore* store = nullptr;
    // AppConfig::GetSnoozeMinutes and SetSnoozeMinutes; empty: 5, and nothing kept.
    std::function<int()> snoozeMinutes;
    std::function<void(int)> keepSnoozeMinutes;
    // The desktop notification of each ring; null: none.
    platform::Notifier* notifier = nullptr;
    // The window's message boxes; null: the real ones.
    widgets::MessageBoxes* boxes = nullptr;
    // AppConfig::GetGlobalSoundsEnabled; empty: on.
    std::function<bool()> globalSounds;
    // The speech settings; empty: no speech.
    std::function<RingSpeechSettings()> speechSettings;
    // Makes the speech (on the playback worker); null: no speech.
    platform::SpeechSynth* speech = nullptr;
};

class RingWindow final : public QWidget {
    Q_OBJECT
public:
    // Client size, as designed: the 延迟 row lies below the picture.
    static constexpr int kDesignedWidth = 300;
    static constexpr int kDesignedHeight = 264;
    // The notification's summary and its action keys.
    static constexpr const char* kNotificationSummary = "Tolvane 响铃提示";
    static constexpr const char* kDismissAction = "dismiss";
    static constexpr const char* kSnoozeAction = "snooze";
    // How long the closing waits for the playback worker before handing it off.
    static constexpr std::chrono::milliseconds kDismissGrace{40};
    // How long the sounds wait for the settle to say which sound the task has.
    static constexpr std::chrono::milliseconds kSoundSettleWait{2500};

    RingWindow(const RingWindowContext& context, const PendingAlarm& alarm, QWidget* parent = nullptr);
    ~RingWindow() override;

    // Steps 7 to 9 of "created": show, shake, start the playback.
    void Present();
    // What "知道了" does: the closing work, then deleteLater.
    void Dismiss();
    // What "确定" of the 延迟 row does; false when the window stays (a box said why).
    bool Snooze();

    // For tests: the playback worker (null before it started) and whether a shake runs.
    RingPlayback* playback() const { return playback_.get(); }
    bool shaking() const { return shakeStep_ >= 0; }

    // For tests: the settle's note (hidden while there is nothing to say).
    QLabel* settleNote() const { return settleNote_; }
    // For tests: the note on what could not be played or said (hidden while there is none).
    QLabel* soundNote() const { return soundNote_; }

signals:
    // The fired task's settle has answered and its outcome is shown.
    void settled();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildControls();
    void RefreshNow();
    void ShakeStep();
    void StartPlayback();
    void Finish();  // the closing work, once
    void SetAlwaysOnTop(bool on);
    void ApplySettle(const FiredTask& fired);  // user-interface thread
    void Notify();
    void OnNotificationAction(quint64 handle, const QString& key);
    void AddSoundNote(const QString& line, const QString& detail);  // user-interface thread

    RingWindowContext context_;
    FiredTask fired_;  // what the settled task showed, for the snooze and the notification
    TimeTriple ringTriple_;  // the ring time, as the alarm was planned
    QLabel* prompt_ = nullptr;
    QLabel* ringTime_ = nullptr;
    QLabel* nowTime_ = nullptr;
    QPushButton* ok_ = nullptr;
    QCheckBox* onTop_ = nullptr;
    QLineEdit* minutes_ = nullptr;
    QPushButton* snooze_ = nullptr;
    QTimer* clockTimer_ = nullptr;
    QTimer* shakeTimer_ = nullptr;
    int shakeStep_ = -1;  // 0 … 23 while shaking
    std::unique_ptr<platform::MediaPlayer> player_;
    std::unique_ptr<RingPlayback> playback_;
    bool finished_ = false;
    QLabel* settleNote_ = nullptr;
    std::thread settleWorker_;     // runs SettleFiredTask once; joined in the destructor
    bool settleApplied_ = false;   // ApplySettle ran
    quint64 notification_ = 0;  // the notifier's handle; 0: none shown
    bool boxOpen_ = false;      // a box of this window is open (its nested loop runs)
    QString deferredAction_;    // a notification action that came while the box was open
    QLabel* soundNote_ = nullptr;
    std::unique_ptr<platform::MediaPlayer> speechPlayer_;  // speech said with the sounds
    // The settle's answer, handed to the playback worker, which waits for it.
    struct SettleShare {
        std::mutex mutex;
        std::condition_variable answered;  // with mutex
        bool known = false;                // guarded by mutex
        FiredTask fired;                   // guarded by mutex
    };
    std::shared_ptr<SettleShare> settleShare_;
    // How the playback worker (which may outlive the window: see Finish) reaches it: it posts
    // to `window` under `mutex`; the destructor clears `window` first.
    struct NoteRelay {
        std::mutex mutex;
        RingWindow* window = nullptr;  // guarded by mutex
        void Post(const QString& line, const QString& detail);
    };
    std::shared_ptr<NoteRelay> noteRelay_;
};

}  // namespace tolvane
