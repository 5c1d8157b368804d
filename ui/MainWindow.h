#pragma once
// The first window of the alarm clock: quick add of a once task or a countdown, a status
// bar with a running clock, the menus, and the notification-area icon through which the
// window is hidden and shown again.
//
// The close box does what [config] emsg says: 1 hides the window as "缩小到托盘" does, 2
// ends the program, anything else asks ("最小化到通知区域", "退出程序", "取消", with "不再询问"
// keeping the answer in emsg); the question says how many alarms would then not ring and
// when the next one is due. The tray menu's "退出程序" ends the program without a question.
//
// A countdown is a duration counted from the click on "确定并保存": it rings at that instant,
// beside the other tasks. While one is pending the status bar shows the time left (every
// second while the window can be seen) and so does the tray tooltip (to the second while the
// window can be seen, in whole minutes, refreshed when the count changes, while it is not).
//
// Without a notification area (no tray host on the desktop) a hidden window could never be
// shown again, so "缩小到托盘" then minimizes the window instead, and the status bar says
// once that no notification area was found.
//
// After quick add the status bar says when the new alarm rings ("已添加：明天 07:30:00 响铃":
// a time that has passed today rings tomorrow), and the tray icon's tooltip always names the
// next ring. The status line follows the plan: once that alarm has rung (or was deleted) it
// is cleared; a task edited into a repeating one since shows its next ring.
//
// User-interface thread only. Everything the window reaches outside itself is handed in.
#include <QDate>
#include <QIcon>
#include <QMainWindow>
#include <QStringList>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Clock.h"
#include "platform/Result.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace tolvane {
class Scheduler;
class TaskStore;
class WorkdayCalendar;
struct QuickTask;
}  // namespace tolvane

namespace tolvane::widgets {
class MessageBoxes;
}  // namespace tolvane::widgets

namespace tolvane::ui {

class DesktopShell;
class LinkLabel;
class TimeEntryField;

// The answer to the close box's question.
enum class CloseChoice { Hide, Quit, Cancel };

struct MainWindowServices {
    TaskStore* store = nullptr;               // must outlive the window
    Scheduler* scheduler = nullptr;           // must outlive the window
    const platform::Clock* clock = nullptr;   // must outlive the window
    DesktopShell* shell = nullptr;            // must outlive the window
    QString runDir;                           // the program's folder, no trailing "/"
    QIcon icon;                               // the notification-area icon (16 and 24 px)
    // Whether the desktop has a notification area now; asked each time it matters.
    std::function<bool()> trayAvailable;
    // Ends the program with exit code 0; called when the window is closed or "退出程序".
    std::function<void()> quit;
    // Rebuilds the task manager's list; empty while no task manager is open.
    std::function<void()> refreshTaskList;
    // What the menu items of the menu bar and of the tray menu open (each may be empty; the
    // item then does nothing). Each shows its window, or brings the open one to the front.
    std::function<void()> openTaskManager;   // "任务管理器(&M)"
    std::function<void()> openSoundManager;  // "闹铃管理(&S)"
    std::function<void()> openSettings;      // "程序设置(&C)"
    std::function<void()> openAbout;         // "关于Tolvane(&A)"
    // The statutory working-day calendar (null: Monday to Friday), and what could not be used
    // of its data, one line each (shown in the status bar at start and in the tooltip).
    const WorkdayCalendar* calendar = nullptr;
    std::function<QStringList()> holidayProblems;
    // The boxes the window shows besides quick add's (the start-up error); null: the real ones.
    widgets::MessageBoxes* boxes = nullptr;
    // What the close box does, [config] emsg: 0 ask, 1 hide to the notification area, 2 end
    // the program (empty: ask). Read at each click.
    std::function<int()> closeAction;
    // Keeps the answer of a question with "不再询问" ticked (1 or 2); false when it could not
    // be written. May be empty.
    std::function<bool(int)> setCloseAction;
    // Asks the close box's question with `text` over `owner`; `dontAskAgain` receives the
    // state of "不再询问". Empty: the real box (`消息框_退出提示`).
    std::function<CloseChoice(QWidget* owner, const QString& text, bool* dontAskAgain)> askClose;
};

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Tolvane 2.0 Beta 岚绫会梦纪念版";
    static constexpr const char* kWelcome = "欢迎使用 Tolvane 2.0 Beta 岚绫会梦纪念版！";
    static constexpr const char* kNoAlarm = "没有待响的闹铃";
    static constexpr const char* kNoTrayNotice = "未找到通知区域，“缩小到托盘”将改为最小化窗口。";
    static constexpr const char* kCloseTitle = "退出提示";
    // The feedback page, in the run folder: how to report a problem and which files to send.
    static constexpr const char* kFeedbackPage = "feedback.html";

    explicit MainWindow(MainWindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // What follows the window's creation: makes the task store ready, puts up the
    // notification-area icon and starts the scheduler. Called once, by whoever made it.
    void Created();

    // The notification-area icon and the pop-up menu it shows.
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* trayMenu() const { return trayMenu_; }

    // Hides the window to the notification area, or minimizes it when there is none.
    void HideToTray();
    // Shows the window again, restored and in front.
    void ShowFromTray();
    // The start at login: the window stays hidden in the notification area (the icon brings
    // it). A desktop whose notification area is not up yet is given `graceMs` to start it;
    // without one by then the window is shown, as a start by hand shows it. Instead of show().
    void StartInTray(int graceMs);
    // While a ring window is open the notification-area icon shows its ringing variant (the
    // program's icon with a red mark); false puts the plain one back.
    void SetRinging(bool ringing);

    // While the window is hidden in the notification area, how often it looks whether the
    // notification area is still there (a hidden window without one could never come back).
    // Nothing else wakes a hidden window: the status clock stands still while nothing shows it.
    static constexpr int kTrayCheckPeriodMs = 60000;

    // The tray icon's tooltip: "Tolvane", and on a second line the next planned ring,
    // "下次响铃：12月14日(星期一) 07:30:00 起床" (the prompt when the task shows one), or
    // "没有待响的闹铃". Made again whenever the scheduler's plan changes (and after quick add);
    // the next ring is the nearest of the scheduler's pending alarms (today's, late ones, a
    // countdown) and of the tasks' next rings from tomorrow on. This is the tooltip's last
    // line; a pending countdown's time left comes before it.
    QString nextRingText() const;

    // The close box's question: what it offers, and, when alarms are waiting, how many would
    // not ring after quitting and when the next one is due.
    QString closeQuestionText() const;
    // The instant the pending countdown rings at, as the scheduler planned it (after quick add:
    // the one just set); empty when none is pending.
    std::optional<qint64> countdownDueMs() const { return countdownDue_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void quickAdd();
    void setCurrentTime();
    void tickClock();
    // Runs the status clock while the window can be seen (shown and not minimized), stops it
    // otherwise; runs the notification-area check while the window is hidden to the tray.
    void updateTimers();
    void checkTray();
    void updateNextRing();
    // Brings quick add's status line up to date with the plan (after a plan change).
    void followQuickAdd();
    // From 1 December, while a 法定工作日 task is enabled and next year has no holiday data:
    // the line that says so (in the tooltip, and once a day as a tray message). Else empty.
    QString holidayReminder() const;
    void startToolbox();
    void openFeedbackPage();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void noteNoTray();
    void exitProgram();
    void showAddFailed(const platform::Failure& failure);
    // Quick add in countdown mode; false when it wrote nothing (the user has been told why).
    bool addCountdown(QuickTask task);
    // The countdown's time left in the status bar and the tray tooltip; the minute refresh of
    // the tooltip while the window cannot be seen.
    void showCountdown();
    CloseChoice askClose(const QString& text, bool* dontAskAgain);
    // "Tolvane", the countdown's time left (when one is pending) and the next ring.
    QString trayToolTip() const;

    MainWindowServices services_;

    QGroupBox* group_ = nullptr;
    QLabel* typeLabel_ = nullptr;
    QRadioButton* onceRadio_ = nullptr;
    QRadioButton* countdownRadio_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    TimeEntryField* hourBox_ = nullptr;
    TimeEntryField* minuteBox_ = nullptr;
    TimeEntryField* secondBox_ = nullptr;
    LinkLabel* nowLink_ = nullptr;
    QCheckBox* promptCheck_ = nullptr;
    QLineEdit* promptBox_ = nullptr;
    QCheckBox* ownSoundCheck_ = nullptr;
    QLineEdit* ownSoundBox_ = nullptr;
    QLineEdit* playCountBox_ = nullptr;
    LinkLabel* feedbackLink_ = nullptr;
    QPushButton* hideButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* clockPanel_ = nullptr;
    QLabel* countdownPanel_ = nullptr;  // the countdown's time left; hidden while none is pending
    QLabel* messagePanel_ = nullptr;
    // Single-shot, aimed at the next whole second of the clock at each tick, so the seconds
    // change on time and a window that nobody sees is never woken by it.
    QTimer clockTimer_;
    QTimer trayCheckTimer_;
    // While a countdown is pending and the window cannot be seen: single-shot, at the moment
    // the tooltip's count of minutes left changes.
    QTimer countdownTimer_;
    std::optional<qint64> countdownDue_;  // the pending countdown's instant (from the plan)
    QString nextRing_;  // nextRingText() as of the last change of the plan
    QPointer<QWidget> hiddenFocus_;  // the focus the window had when it was hidden
    // The task quick add last announced in the status line, while the line still shows it.
    struct QuickAdded {
        qint64 key = 0;
        bool countdown = false;
        platform::LocalTime ring;  // the ring announced
        QString shown;             // the line as written
    };
    std::optional<QuickAdded> quickAdded_;
    QTimer trayWaitTimer_;  // StartInTray's look for a notification area still coming up
    // Shared with the scheduler's plan-changed callback, which runs on its workers: the
    // callback posts to `window` under `mutex`; the window clears `window` when it goes.
    struct PlanRelay {
        std::mutex mutex;
        MainWindow* window = nullptr;  // guarded by mutex
    };
    std::shared_ptr<PlanRelay> planRelay_;

    QMenu* trayMenu_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QIcon plainIcon_;    // the tray icon when nothing rings
    QIcon ringingIcon_;  // made at the first ring
    bool noTrayNoticed_ = false;
    bool hiddenToTray_ = false;  // hidden by HideToTray and not shown since
    bool exiting_ = false;
    QDate remindedOn_;  // the day the missing-holidays reminder was last shown as a message
    bool askingClose_ = false;  // the close question is open
};

}  // namespace tolvane::ui
