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
//   others ("窗口总在最前" starts ticked), shakes it when the setting says so (按钮_OK is
//   disabled meanwhile; the shake runs on a 20 ms timer so the window keeps painting) and
//   then starts the playback worker.
// - "知道了" runs the closing work (hide, silence the player and stop the worker, close the
//   player, purge on a worker) and deletes the window later; the destructor runs them if
//   they have not run. The title-bar close and the system close are refused. The closing
//   never waits long for the worker: one busy opening or decoding a file is given a moment,
//   then it and its player finish on a thread of their own, so "知道了" returns within
//   kDismissGrace plus the purge start whatever the worker is doing.
#include <QList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/Scheduler.h"
#include "platform/Clock.h"
#include "platform/MediaPlayer.h"
#include "ring/AlarmSoundList.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace tolvane {

class RingPlayback;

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
};

class RingWindow final : public QWidget {
    Q_OBJECT
public:
    // Designed client size; the window is shown kHeightCut shorter.
    static constexpr int kDesignedWidth = 300;
    static constexpr int kDesignedHeight = 264;
    static constexpr int kHeightCut = 44;
    // How long the closing waits for the playback worker before handing it off.
    static constexpr std::chrono::milliseconds kDismissGrace{40};

    RingWindow(const RingWindowContext& context, const PendingAlarm& alarm, QWidget* parent = nullptr);
    ~RingWindow() override;

    // Steps 7 to 9 of "created": show, shake, start the playback.
    void Present();
    // What "知道了" does: the closing work, then deleteLater.
    void Dismiss();

    // For tests: the playback worker (null before it started) and whether a shake runs.
    RingPlayback* playback() const { return playback_.get(); }
    bool shaking() const { return shakeStep_ >= 0; }

    // For tests: the settle's note (hidden while there is nothing to say).
    QLabel* settleNote() const { return settleNote_; }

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

    RingWindowContext context_;
    QLabel* prompt_ = nullptr;
    QLabel* ringTime_ = nullptr;
    QLabel* nowTime_ = nullptr;
    QPushButton* ok_ = nullptr;
    QCheckBox* onTop_ = nullptr;
    QTimer* clockTimer_ = nullptr;
    QTimer* shakeTimer_ = nullptr;
    int shakeStep_ = -1;  // 0 … 23 while shaking
    std::unique_ptr<platform::MediaPlayer> player_;
    std::unique_ptr<RingPlayback> playback_;
    bool finished_ = false;
    QLabel* settleNote_ = nullptr;
    std::thread settleWorker_;     // runs SettleFiredTask once; joined in the destructor
    bool settleApplied_ = false;   // ApplySettle ran
};

}  // namespace tolvane
