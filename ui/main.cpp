// Start-up of the alarm clock: the process-wide objects in their order, then the main window;
// once it exists the task store is made ready, the notification-area icon put up and the
// first scan started.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QFileSystemWatcher>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/ClockHelper.h"
#include "core/HolidayData.h"
#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "platform/AudioSystem.h"
#include "platform/AutostartEntry.h"
#include "platform/Clock.h"
#include "platform/DataLocation.h"
#include "platform/MediaPlayer.h"
#include "platform/Notifier.h"
#include "platform/SingleInstance.h"
#include "platform/Speech.h"
#include "platform/WakeTimer.h"
#include "platform/widgets/ButtonKeys.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/TopLevelWindows.h"
#include "platform/widgets/WindowFit.h"
#include "ring/AlarmSoundList.h"
#include "ring/HourlyChime.h"
#include "ring/RingWindowPresenter.h"
#include "settings/AppConfig.h"
#include "settings/SettingsWindow.h"
#include "ui/AboutWindow.h"
#include "ui/AlarmSoundManagerWindow.h"
#include "ui/CommandLine.h"
#include "ui/DesktopShell.h"
#include "ui/FileDialogs.h"
#include "ui/MainWindow.h"
#include "ui/TaskManagerWindow.h"

namespace {

// Where the data lives, decided once for the whole run: beside the program when its folder
// can be written, else in the user's data folder (made here when `make`). Every object below
// is handed this one answer.
tolvane::platform::DataLocation DecideDataLocation(bool make) {
    namespace platform = tolvane::platform;
    const platform::DataLocation location =
        platform::ChooseDataLocation(platform::ExecutableFolder(), platform::DataHomeFolder());
    // A folder that cannot be made shows up as the store's own "cannot write" message.
    if (make) (void)platform::MakeDataFolder(location);
    return location;
}

// The command line's options (--add, --list, --help, --version), run without a QApplication
// so that they work in a terminal with no display; bad arguments are refused here too, before
// anything touches the disk or the display. Empty when the arguments start the alarm clock
// itself (none, -autorun, Qt's own options).
std::optional<int> RunFromTerminal(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const tolvane::ui::CommandLine command = tolvane::ui::ParseCommandLine(args);
    using Action = tolvane::ui::CommandLine::Action;
    if (command.action == Action::StartProgram) return std::nullopt;
    // Only the options that read or write tasks or holidays look for the data; only the ones
    // that write make its folder.
    const bool writes = command.action == Action::Add || command.action == Action::ImportHolidays;
    const bool usesData = writes || command.action == Action::List;
    const tolvane::platform::DataLocation where =
        usesData ? DecideDataLocation(writes) : tolvane::platform::DataLocation{};
    // The instant, not a local reading: in a repeated hour the two passes differ.
    const tolvane::platform::SystemClock clock;
    QByteArray out, err;
    const int status = tolvane::ui::RunCommandLine(command, where, clock.read(), out, err);
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    std::fwrite(err.constData(), 1, static_cast<size_t>(err.size()), stderr);
    std::fflush(stdout);
    return status;
}

// How long a start at login waits for the desktop's notification area before it shows the
// window instead.
constexpr int kTrayGraceMs = 5000;

}  // namespace

int main(int argc, char** argv) {
    // On X, every repaint through shared memory brings a completion event back that wakes a
    // reader thread: twice a second for the status clock alone. The windows are small, so
    // their pictures go over the connection instead. Set before the display is opened.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    if (const std::optional<int> status = RunFromTerminal(argc, argv)) return *status;
    const tolvane::platform::DataLocation where = DecideDataLocation(true);
    const bool startedAtLogin = std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "-autorun") == 0; });
    QApplication app(argc, argv);
    // Qt's own texts (standard buttons, file dialogs) in Chinese, like the rest of the program,
    // whatever the desktop's language; without the translations they stay English.
    (void)tolvane::widgets::InstallChineseTranslations(app);
    // Screen readers see each window as a window, not as an anonymous pane.
    tolvane::widgets::InstallWindowAccessibility();
    // Return presses the focused button in every window and box, as Space does.
    tolvane::widgets::PressFocusedButtonOnReturn(app);
    app.setApplicationName(QStringLiteral("TolvaneTVX"));
    // The main window may be hidden in the notification area while a ring window closes:
    // only the main window's close ends the program.
    app.setQuitOnLastWindowClosed(false);
    QFont font(QStringList{QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei")}, 9);
    app.setFont(font);
    const QString runDir = where.programDir;   // the programs and their shipped files
    const QString dataDir = where.dataDir;     // task.edb, music.db, config.ini
    // One alarm clock per data folder: a second one would ring every task twice. Started
    // again, the running one shows its window instead.
    tolvane::platform::SingleInstance instance(QStringLiteral("TolvaneTVX"), dataDir);
    const tolvane::platform::Status claimed = instance.Claim();
    if (claimed.isAbsent()) return 0;

    tolvane::platform::SystemClock clock;
    // Sound output for every window that plays (opened lazily, on the first sound); it
    // outlives them all, and falls back to a silent driver when there is no device.
    tolvane::platform::AudioSystem audio;
    // Speech (the ring's and the hourly chime's), made into sound played on that output.
    tolvane::platform::EspeakSpeech speech;
    tolvane::TaskStore store(dataDir);
    // A desktop notification for every ring, when the desktop has a notification server; it
    // outlives every ring window.
    tolvane::platform::DBusNotifier notifier(QStringLiteral("Tolvane"));
    tolvane::RingWindowPresenter presenter({});
    // Wakes a suspended machine for the next alarm when the program holds CAP_WAKE_ALARM;
    // without it, nothing changes.
    tolvane::platform::SystemWakeTimer wakeTimer;
    // The statutory working days the scheduler plans 法定工作日 tasks with: the data shipped
    // beside the program, with what the user imported over it. Read again (contents replaced
    // in one step) when a running copy is asked to rescan, so an import from the command
    // line takes effect at once. A file that cannot be used is named, never fatal.
    tolvane::WorkdayCalendar workdays;
    QStringList holidayProblems;  // user-interface thread only
    const auto loadHolidays = [&workdays, &holidayProblems, runDir, dataDir] {
        tolvane::HolidayDataLoad load = tolvane::LoadHolidayData(runDir, dataDir);
        workdays.Replace(load.calendar);
        holidayProblems = load.problems;
    };
    loadHolidays();
    tolvane::Scheduler scheduler(store, clock, presenter, &wakeTimer, &workdays);
    tolvane::ClockHelper clockHelper(clock);
    // Writes the default music.db when missing, naming the sounds shipped with the program.
    tolvane::AlarmSoundList alarmSounds(dataDir, runDir);
    // The autostart entry starts the program by the name on the PATH when that leads to it
    // (an installed package keeps it across upgrades), else by its own path.
    tolvane::AppConfig config(dataDir, tolvane::platform::LaunchPath(runDir + QStringLiteral("/TolvaneTVX"),
                                                                     QStringLiteral("/usr/bin/TolvaneTVX")));
    // The task manager while it is open (it deletes itself when closed), and what its list
    // needs after another window changed the store.
    QPointer<tolvane::ui::TaskManagerWindow> taskManager;
    const auto refreshTaskList = [&taskManager] {
        if (taskManager) taskManager->FillTaskList();
    };
    // A task.edb deleted or replaced while the program runs (a backup moved over it) is taken
    // up by the store's next use; it then says so here, and the file's tasks are planned and
    // shown. The data folder is watched (inotify, nothing polls), so that use comes at once:
    // at any change in the folder the file's identity is looked at (a stat, no lock), and only
    // when it has changed is it opened (or made) here.
    store.setFileChangedCallback([&app, &scheduler, refreshTaskList] {
        QMetaObject::invokeMethod(
            &app,
            [&scheduler, refreshTaskList] {
                scheduler.RescanTasks();
                refreshTaskList();
            },
            Qt::QueuedConnection);
    });
    QFileSystemWatcher storeWatch;
    storeWatch.addPath(dataDir);
    QObject::connect(&storeWatch, &QFileSystemWatcher::directoryChanged, [&store] {
        if (store.FileChangedOnDisk()) (void)store.CheckFile();
    });
    {
        tolvane::RingWindowContext ring;
        ring.refreshTaskList = refreshTaskList;
        ring.scheduler = &scheduler;
        ring.clock = &clock;
        ring.loadSounds = [&alarmSounds](QList<tolvane::AlarmSound>& out) { return alarmSounds.LoadSounds(out); };
        ring.windowShake = [&config] { return config.GetWindowShake(); };
        // Enabled sounds none of which can be played ring the default sounds instead.
        ring.fallbackSounds = tolvane::AlarmSoundList::DefaultSounds(runDir);
        ring.makePlayer = [&audio] {
            return std::make_unique<tolvane::platform::SdlMediaPlayer>(
                audio, tolvane::platform::SdlMediaPlayer::Priority::Alarm);
        };
        ring.store = &store;
        ring.snoozeMinutes = [&config] { return config.GetSnoozeMinutes(); };
        // Not kept when config.ini cannot be written: the snooze itself is saved all the same.
        ring.keepSnoozeMinutes = [&config](int minutes) { (void)config.SetSnoozeMinutes(minutes); };
        ring.notifier = &notifier;
        ring.globalSounds = [&config] { return config.GetGlobalSoundsEnabled(); };
        ring.speechSettings = [&config] {
            return tolvane::RingSpeechSettings{config.GetTtsEnabled(), config.GetTtsSpeakTime(),
                                               config.GetTtsSpeakPrompt(), config.GetTtsTiming()};
        };
        ring.speech = &speech;
        presenter.setContext(ring);
    }
    tolvane::ui::SystemDesktopShell shell;

    tolvane::ui::MainWindowServices services;
    services.store = &store;
    services.scheduler = &scheduler;
    services.clock = &clock;
    services.shell = &shell;
    services.runDir = runDir;
    // The program icon, 16 and 24 pixels, from the pictures built into the program; the
    // window draws a plain one when they are missing.
    for (const char* size : {"16", "24"}) {
        const QString path = QStringLiteral(":/tolvane/icon%1.png").arg(QLatin1String(size));
        if (QFile::exists(path)) services.icon.addFile(path);
    }
    if (!services.icon.isNull()) app.setWindowIcon(services.icon);
    services.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    services.quit = [] { QCoreApplication::exit(0); };
    services.refreshTaskList = refreshTaskList;
    services.calendar = &workdays;
    services.holidayProblems = [&holidayProblems] { return holidayProblems; };
    // What the close box does ("点击主程序关闭按钮时"), read at each click.
    services.closeAction = [&config] { return config.GetCloseAction(); };
    services.setCloseAction = [&config](int action) { return config.SetCloseAction(action); };

    tolvane::ui::TaskEditorMemory editorMemory;  // the day codes remembered while the program runs
    tolvane::ui::TaskWindowServices taskServices;
    taskServices.store = &store;
    taskServices.scheduler = &scheduler;
    taskServices.clock = &clock;
    taskServices.boxes = &tolvane::widgets::DefaultMessageBoxes();
    taskServices.memory = &editorMemory;
    taskServices.chooseSoundFile = [](QWidget* owner) {
        return tolvane::ui::DefaultFileDialogs().OpenFile(owner, QStringLiteral("请选择用作独立闹钟的文件："),
                                                          tolvane::ui::OwnSoundFileFilters());
    };
    taskServices.makePlayer = [&audio] {
        return std::make_unique<tolvane::platform::SdlMediaPlayer>(audio,
                                                                   tolvane::platform::SdlMediaPlayer::Priority::Preview);
    };
    taskServices.calendar = &workdays;
    taskServices.chooseHolidayFile = [](QWidget* owner) {
        return tolvane::ui::DefaultFileDialogs().OpenFile(
            owner, QStringLiteral("请选择节假日安排文件："),
            {{QStringLiteral("iCalendar 日历文件(*.ics)"), QStringLiteral("*.ics")}, {QStringLiteral("所有文件(*.*)"), QStringLiteral("*")}});
    };
    taskServices.importHolidays = [dataDir, loadHolidays, &scheduler, refreshTaskList](const QString& path) {
        const auto imported = tolvane::ImportHolidayCalendar(path, dataDir);
        if (imported.isDone()) {
            loadHolidays();
            scheduler.RescanTasks();
            refreshTaskList();  // the rows' next rings
        }
        return imported;
    };
    services.openTaskManager = [&taskManager, taskServices] {
        if (!taskManager) {
            taskManager = new tolvane::ui::TaskManagerWindow(taskServices);
            taskManager->show();
            return;
        }
        taskManager->setWindowState(taskManager->windowState() & ~Qt::WindowMinimized);
        taskManager->show();
        taskManager->raise();
        taskManager->activateWindow();
    };

    // The alarm sound manager while it is open (it deletes itself when closed). One opener
    // serves both menus and the settings window's "设置闹铃": a second request brings the
    // open window to the front.
    QPointer<tolvane::ui::AlarmSoundManagerWindow> soundManager;
    tolvane::ui::AlarmSoundManagerServices soundServices;
    soundServices.sounds = &alarmSounds;
    soundServices.boxes = &tolvane::widgets::DefaultMessageBoxes();
    soundServices.files = &tolvane::ui::DefaultFileDialogs();
    soundServices.makePlayer = [&audio] {
        return std::make_unique<tolvane::platform::SdlMediaPlayer>(audio,
                                                                   tolvane::platform::SdlMediaPlayer::Priority::Preview);
    };
    const std::function<void()> openSoundManager = [&soundManager, soundServices] {
        if (!soundManager) soundManager = new tolvane::ui::AlarmSoundManagerWindow(soundServices);
        soundManager->setWindowState(soundManager->windowState() & ~Qt::WindowMinimized);
        soundManager->show();
        soundManager->raise();
        soundManager->activateWindow();
    };
    services.openSoundManager = openSoundManager;

    // The settings and About windows are modal over the main window, made just below.
    QWidget* mainWindow = nullptr;
    services.openSettings = [&config, &services, &mainWindow] {
        tolvane::SettingsWindowServices settings;
        settings.config = &config;
        settings.openSoundManager = [&services] {
            if (services.openSoundManager) services.openSoundManager();
        };
        tolvane::SettingsWindow::Open(std::move(settings), mainWindow);
    };
    services.openAbout = [&mainWindow, dataDir] { tolvane::ui::AboutWindow::Open(mainWindow, dataDir); };

    // The hourly chime, by the settings read at each hour; never while a ring window is open,
    // and a ring that opens silences a chime still sounding.
    tolvane::HourlyChimeContext chimeContext;
    chimeContext.clock = &clock;
    chimeContext.enabled = [&config] { return config.GetChimeEnabled(); };
    chimeContext.speakTime = [&config] { return config.GetChimeSpeakTime(); };
    chimeContext.showWindow = [&config] { return config.GetChimeShowWindow(); };
    chimeContext.ringing = [&presenter] { return presenter.openWindow() != nullptr; };
    chimeContext.makePlayer = [&audio] {
        return std::make_unique<tolvane::platform::SdlMediaPlayer>(audio,
                                                                   tolvane::platform::SdlMediaPlayer::Priority::Preview);
    };
    chimeContext.soundPath = runDir + QStringLiteral("/整点报时.mp3");
    chimeContext.speech = &speech;
    tolvane::HourlyChime chime(chimeContext);
    QObject::connect(&presenter, &tolvane::RingWindowPresenter::ringingChanged, &chime, [&chime](bool ringing) {
        if (ringing) chime.Silence();
    });
    chime.Start();

    tolvane::ui::MainWindow window(services);
    mainWindow = &window;
    QObject::connect(&presenter, &tolvane::RingWindowPresenter::ringingChanged, &window,
                     &tolvane::ui::MainWindow::SetRinging);
    QObject::connect(&instance, &tolvane::platform::SingleInstance::activated, &window,
                     &tolvane::ui::MainWindow::ShowFromTray);
    // A task added (or holidays imported) from the command line: planned at once, and shown in
    // an open task list.
    QObject::connect(&instance, &tolvane::platform::SingleInstance::rescanRequested, &window,
                     [&scheduler, refreshTaskList, loadHolidays] {
                         loadHolidays();  // the holidays may have been imported
                         scheduler.RescanTasks();
                         refreshTaskList();
                     });
    // Started at login (the autostart entry passes -autorun): quietly into the notification
    // area, where the program lives; started by hand: the window.
    if (startedAtLogin)
        window.StartInTray(kTrayGraceMs);
    else
        window.show();
    QTimer::singleShot(0, &window, [&window] { window.Created(); });
    // Alarms matter more than the guard against a second copy: the program runs on, and says
    // why it could not make sure it is the only one (once it is up, so nothing waits for the box).
    if (claimed.isFailed()) {
        const QString cause = claimed.failure().detail;
        QTimer::singleShot(0, &window, [&window, cause] {
            tolvane::widgets::DefaultMessageBoxes().Show(
                &window, tolvane::widgets::BoxIcon::Warning, QStringLiteral("Tolvane"),
                QString::fromUtf8("无法确认只有一个闹钟在运行：\n") + cause +
                    QString::fromUtf8("\n\n闹钟照常运行；请不要再启动第二个，否则任务会响铃两次。"));
        });
    }
    const int code = app.exec();
    delete taskManager.data();  // before the store and the scheduler it uses go
    delete soundManager.data();  // an open sound manager still writes its list
    return code;
}
