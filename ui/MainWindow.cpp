#include "ui/MainWindow.h"

#include <QAction>
#include <algorithm>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStatusBar>
#include <algorithm>

#include "core/ClockHelper.h"
#include "core/Countdown.h"
#include "core/NextRing.h"
#include "core/RingOutlook.h"
#include "core/QuickTask.h"
#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "platform/widgets/WindowFit.h"
#include "platform/widgets/MessageBoxes.h"
#include "ui/DesktopShell.h"
#include "ui/GbkLengthValidator.h"
#include "ui/LinkLabel.h"
#include "ui/TimeEntryField.h"

namespace tolvane::ui {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A plain clock face, so that the notification area never shows an empty square when the
// program's own pictures are missing.
QIcon FallbackIcon() {
    QIcon icon;
    for (int size : {16, 24}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
        p.setBrush(QColor(0xF4, 0xC4, 0x30));
        p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
        const QPointF c(size / 2.0, size / 2.0);
        p.drawLine(c, c + QPointF(0, -size * 0.32));
        p.drawLine(c, c + QPointF(size * 0.25, 0));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The ringing variant of an icon: a red dot in its top right corner, so a ring shows in the
// notification area even with its window hidden behind a full-screen program.
QIcon RingingIcon(const QIcon& base) {
    QIcon icon;
    for (int size : {16, 24}) {
        QPixmap pixmap = base.pixmap(size, size);
        if (pixmap.isNull()) {
            pixmap = QPixmap(size, size);
            pixmap.fill(Qt::transparent);
        }
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = size * 0.25;
        p.setPen(QPen(Qt::white, 1.0));
        p.setBrush(QColor(0xD8, 0x1E, 0x1E));
        p.drawEllipse(QPointF(size - r - 0.5, r + 0.5), r, r);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

template <typename W>
W* Place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(U(name));
    w->setGeometry(x, y, width, height);
    return w;
}

}  // namespace

MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(U(kTitle));
    buildControls();
    buildMenus();
    // The controls stand at fixed places: a bigger window would only show an empty area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    widgets::DropMaximizeButton(this);

    plainIcon_ = services_.icon.isNull() ? FallbackIcon() : services_.icon;
    tray_ = new QSystemTrayIcon(plainIcon_, this);
    tray_->setObjectName(QStringLiteral("托盘图标"));
    tray_->setToolTip(QStringLiteral("Tolvane\n") + U(kNoAlarm));
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this, &MainWindow::trayActivated);
    setWindowIcon(tray_->icon());

    // A child, so it can be found by name; as a member it is destroyed (and unlinked) first.
    clockTimer_.setParent(this);
    clockTimer_.setObjectName(QStringLiteral("时钟_状态条"));
    clockTimer_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early, which would show the old second again.
    clockTimer_.setTimerType(Qt::PreciseTimer);
    connect(&clockTimer_, &QTimer::timeout, this, &MainWindow::tickClock);
    trayCheckTimer_.setParent(this);
    trayCheckTimer_.setObjectName(QStringLiteral("托盘检查"));
    trayCheckTimer_.setInterval(kTrayCheckPeriodMs);
    connect(&trayCheckTimer_, &QTimer::timeout, this, &MainWindow::checkTray);
    countdownTimer_.setParent(this);
    countdownTimer_.setObjectName(QStringLiteral("倒计时提示"));
    countdownTimer_.setSingleShot(true);
    // Early by a coarse timer's 5 %, it would only find the old count and wake again at once.
    countdownTimer_.setTimerType(Qt::PreciseTimer);
    connect(&countdownTimer_, &QTimer::timeout, this, &MainWindow::updateNextRing);

    planRelay_ = std::make_shared<PlanRelay>();
    planRelay_->window = this;
    if (services_.scheduler) {
        // Told on a scheduler worker: only a queued call reaches the window. The relay is
        // shared so that a call made while the window goes away finds no window instead of a
        // dangling one.
        services_.scheduler->setPlanChanged([relay = planRelay_] {
            std::lock_guard lock(relay->mutex);
            if (relay->window)
                QMetaObject::invokeMethod(relay->window, &MainWindow::updateNextRing, Qt::QueuedConnection);
        });
    }
}

MainWindow::~MainWindow() {
    {
        std::lock_guard lock(planRelay_->mutex);
        planRelay_->window = nullptr;
    }
    if (tray_) tray_->hide();
}

void MainWindow::buildControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("客户区"));
    central->setFixedSize(380, 196);
    setCentralWidget(central);

    group_ = Place(new QGroupBox(U("快速添加任务"), central), "分组框1", 8, 8, 364, 112);
    typeLabel_ = Place(new QLabel(U("任务类型："), group_), "标签4", 8, 16, 73, 21);
    onceRadio_ = Place(new QRadioButton(U("一次性"), group_), "单选框_指定时间", 89, 16, 75, 21);
    onceRadio_->setChecked(true);
    countdownRadio_ = Place(new QRadioButton(U("倒计时"), group_), "单选框_倒计时", 180, 16, 75, 21);
    timeLabel_ = Place(new QLabel(U("响铃时间："), group_), "标签_时间", 8, 50, 73, 21);
    hourBox_ = new TimeEntryField(TimeEntryField::Kind::Hour, group_);
    hourBox_->setGeometry(89, 50, 27, 21);
    minuteBox_ = new TimeEntryField(TimeEntryField::Kind::Minute, group_);
    minuteBox_->setGeometry(139, 50, 27, 21);
    secondBox_ = new TimeEntryField(TimeEntryField::Kind::Second, group_);
    secondBox_->setGeometry(190, 50, 27, 21);
    nowLink_ = Place(new LinkLabel(U("设为当前时间"), group_), "超级链接框1", 249, 50, 95, 21);
    promptCheck_ = Place(new QCheckBox(U("提示语："), group_), "选择框_提示语", 8, 80, 73, 21);
    promptBox_ = Place(new QLineEdit(group_), "编辑框_提示语", 89, 80, 264, 21);
    promptBox_->setValidator(new GbkLengthValidator(100, promptBox_));
    promptBox_->setEnabled(false);
    // Named by what it holds; unnamed, screen readers would call it by its group's title.
    promptBox_->setAccessibleName(U("提示语"));

    // The independent-alarm and play-count rows: kept hidden and disabled, they hold their
    // first contents, which quick add reads into field E.
    ownSoundCheck_ = Place(new QCheckBox(U("独立闹铃："), group_), "选择框_独立闹铃", 8, 110, 81, 21);
    ownSoundBox_ = Place(new QLineEdit(U("使用全局闹铃"), group_), "编辑框_独立闹铃", 89, 110, 230, 21);
    ownSoundBox_->setMaxLength(511);
    QPalette grey = ownSoundBox_->palette();
    grey.setColor(QPalette::Text, QColor(TimeEntryField::kPlaceholderGrey));
    ownSoundBox_->setPalette(grey);
    auto* browse = Place(new QPushButton(U("…"), group_), "按钮_浏览闹铃文件", 323, 110, 30, 21);
    auto* countLabel = Place(new QLabel(U("闹铃播放次数："), group_), "标签5", 8, 140, 97, 21);
    playCountBox_ = Place(new QLineEdit(QStringLiteral("1"), group_), "编辑框_播放次数", 105, 140, 40, 21);
    playCountBox_->setMaxLength(3);
    ownSoundBox_->setAccessibleName(U("独立闹铃"));
    playCountBox_->setAccessibleName(U("闹铃播放次数"));
    auto* timesLabel = Place(new QLabel(U("次"), group_), "标签1", 150, 140, 20, 21);
    auto* testLink = Place(new LinkLabel(U("测试铃声"), group_), "超级链接框_测试铃声", 180, 140, 60, 21);
    for (QWidget* w : std::initializer_list<QWidget*>{ownSoundCheck_, ownSoundBox_, browse, countLabel,
                                                      playCountBox_, timesLabel, testLink}) {
        w->setEnabled(false);
        w->hide();
    }

    feedbackLink_ = Place(new LinkLabel(U("错误反馈"), central), "超级链接框2", 284, 7, 72, 19);
    feedbackLink_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The link sits on the group box's frame line: keep it above the frame.
    feedbackLink_->raise();
    feedbackLink_->setAutoFillBackground(true);
    hideButton_ = Place(new QPushButton(U("缩小到托盘"), central), "按钮_缩小到托盘", 8, 128, 96, 33);
    okButton_ = Place(new QPushButton(U("确定并保存"), central), "按钮_OK", 276, 128, 96, 33);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("状态条1"));
    statusBar_->setSizeGripEnabled(false);
    clockPanel_ = new QLabel(QStringLiteral("00:00:00"), statusBar_);
    clockPanel_->setObjectName(QStringLiteral("状态条1_时间"));
    clockPanel_->setFixedWidth(65);
    countdownPanel_ = new QLabel(statusBar_);
    countdownPanel_->setObjectName(QStringLiteral("状态条1_倒计时"));
    countdownPanel_->setAccessibleName(U("倒计时剩余时间"));
    countdownPanel_->hide();
    messagePanel_ = new QLabel(U(kWelcome), statusBar_);
    messagePanel_->setObjectName(QStringLiteral("状态条1_信息"));
    statusBar_->addWidget(clockPanel_);
    statusBar_->addWidget(countdownPanel_);
    statusBar_->addWidget(messagePanel_, 1);
    setStatusBar(statusBar_);

    setTabOrder(onceRadio_, countdownRadio_);
    setTabOrder(countdownRadio_, hourBox_);
    setTabOrder(hourBox_, minuteBox_);
    setTabOrder(minuteBox_, secondBox_);
    setTabOrder(secondBox_, nowLink_);
    setTabOrder(nowLink_, promptCheck_);
    setTabOrder(promptCheck_, promptBox_);
    setTabOrder(promptBox_, hideButton_);
    setTabOrder(hideButton_, okButton_);
    setTabOrder(okButton_, feedbackLink_);
    onceRadio_->setFocus();

    connect(onceRadio_, &QRadioButton::clicked, this, [this] { timeLabel_->setText(U("响铃时间：")); });
    connect(countdownRadio_, &QRadioButton::clicked, this, [this] { timeLabel_->setText(U("倒数时间：")); });
    connect(nowLink_, &LinkLabel::pressed, this, &MainWindow::setCurrentTime);
    connect(promptCheck_, &QCheckBox::clicked, this, [this] { promptBox_->setEnabled(promptCheck_->isChecked()); });
    connect(hideButton_, &QPushButton::clicked, this, &MainWindow::HideToTray);
    connect(feedbackLink_, &LinkLabel::pressed, this, &MainWindow::openFeedbackPage);
    connect(okButton_, &QPushButton::clicked, this, &MainWindow::quickAdd);
}

void MainWindow::buildMenus() {
    // Each item asks whoever made the window to open its window (or bring it forward).
    auto opener = [this](QMenu* menu, const char* caption, const char* name,
                         std::function<void()> MainWindowServices::*open) {
        QAction* action = menu->addAction(U(caption));
        action->setObjectName(U(name));
        connect(action, &QAction::triggered, this, [this, open] {
            if (services_.*open) (services_.*open)();
        });
        return action;
    };
    QMenu* tools = menuBar()->addMenu(U("工具(&T)"));
    tools->setObjectName(QStringLiteral("菜单_工具"));
    opener(tools, "任务管理器(&M)", "菜单_任务管理器", &MainWindowServices::openTaskManager);
    opener(tools, "闹铃管理(&S)", "菜单_闹铃管理", &MainWindowServices::openSoundManager);
    opener(tools, "程序设置(&C)", "菜单_程序设置", &MainWindowServices::openSettings);
    tools->addSeparator();
    QAction* toolbox = tools->addAction(U("Tolvane实用工具箱(&T)..."));
    toolbox->setObjectName(QStringLiteral("菜单_实用工具箱"));
    connect(toolbox, &QAction::triggered, this, &MainWindow::startToolbox);

    QMenu* help = menuBar()->addMenu(U("帮助(&H)"));
    help->setObjectName(QStringLiteral("菜单_帮助"));
    opener(help, "关于Tolvane(&A)", "菜单_关于", &MainWindowServices::openAbout);

    // The third menu is never on the menu bar: it is the notification-area icon's pop-up.
    trayMenu_ = new QMenu(U("托盘菜单"), this);
    trayMenu_->setObjectName(QStringLiteral("托盘菜单"));
    QAction* show = trayMenu_->addAction(U("显示主界面"));
    show->setObjectName(QStringLiteral("托盘_显示主界面"));
    connect(show, &QAction::triggered, this, &MainWindow::ShowFromTray);
    trayMenu_->addSeparator();
    opener(trayMenu_, "任务管理器(&M)", "托盘_任务管理器", &MainWindowServices::openTaskManager);
    opener(trayMenu_, "闹铃管理(&S)", "托盘_闹铃管理", &MainWindowServices::openSoundManager);
    opener(trayMenu_, "程序设置(&C)", "托盘_程序设置", &MainWindowServices::openSettings);
    trayMenu_->addSeparator();
    QAction* trayToolbox = trayMenu_->addAction(U("Tolvane实用工具箱(&T)..."));
    trayToolbox->setObjectName(QStringLiteral("托盘_实用工具箱"));
    connect(trayToolbox, &QAction::triggered, this, &MainWindow::startToolbox);
    trayMenu_->addSeparator();
    QAction* quit = trayMenu_->addAction(U("退出程序"));
    quit->setObjectName(QStringLiteral("托盘_退出程序"));
    connect(quit, &QAction::triggered, this, &MainWindow::exitProgram);
}

void MainWindow::Created() {
    services_.scheduler->EnsureTaskStore();
    TaskStore& store = *services_.store;
    const platform::Status opened = store.OpenOrCreate();
    // Shown even without a tray host: the icon appears by itself if one starts later.
    tray_->show();
    // Holiday data that could not be read: the alarms ring all the same, Monday to Friday.
    if (services_.holidayProblems) {
        const QStringList problems = services_.holidayProblems();
        if (!problems.isEmpty()) messagePanel_->setText(problems.first());
    }
    if (!services_.trayAvailable || !services_.trayAvailable()) noteNoTray();
    // Planning starts before any box: a store busy at start (a backup running at log-in) is
    // retried by the scans, and its alarms must ring once it can be read, whether or not
    // someone has answered the box yet.
    services_.scheduler->Start();
    // A store that cannot be opened or made is said once, with the file and the cause;
    // the file is left as it is, and every add tries again.
    if (opened.isFailed()) {
        widgets::MessageBoxes& boxes = services_.boxes ? *services_.boxes : widgets::DefaultMessageBoxes();
        (void)boxes.Show(this, widgets::BoxIcon::Critical, U("任务数据库"),
                         U("无法打开或建立任务数据库“%1”：%2。\n在此之前不会响铃，已有的文件保持原样。")
                             .arg(QDir::toNativeSeparators(store.path()), TaskStore::ReasonText(opened.error())));
    }
}

void MainWindow::quickAdd() {
    QuickTask task;
    task.type = countdownRadio_->isChecked() ? kCountdown : kOnce;
    // A box still showing its grey placeholder counts 0.
    task.time = {hourBox_->showsPlaceholder() ? 0 : hourBox_->value(),
                 minuteBox_->showsPlaceholder() ? 0 : minuteBox_->value(),
                 secondBox_->showsPlaceholder() ? 0 : secondBox_->value()};
    // The prompt text is stored even when its check box is off; the leading flag decides.
    task.showPrompt = promptCheck_->isChecked();
    task.prompt = promptBox_->text();
    const bool ownSoundGrey = ownSoundBox_->palette().color(QPalette::Text).rgb() ==
                              (0xFF000000u | TimeEntryField::kPlaceholderGrey);
    task.ownSound = ownSoundCheck_->isChecked();
    task.playCount = playCountBox_->text();
    task.soundFile = ownSoundGrey ? QString() : ownSoundBox_->text();
    if (task.type == kCountdown) {
        (void)addCountdown(task);
        return;
    }
    const TaskFields fields = QuickTaskFields(task);

    TaskStore& store = *services_.store;
    // Every write opens or makes the store again first, so a store that failed earlier works
    // once the cause is gone.
    const platform::Result<qint64> addedKey = store.AddRecord(fields);
    const platform::Status written = addedKey.with(platform::Unit{});
    if (!written.isDone()) {
        showAddFailed(written.isFailed() ? written.failure()
                                         : platform::Failure{platform::DbError::Io, QStringLiteral("not added")});
        return;
    }
    if (services_.refreshTaskList) services_.refreshTaskList();
    services_.scheduler->RescanTasks();

    // When it rings, in words, as the planner answers for a task watched from now: a once
    // time that has passed today rings tomorrow.
    const platform::ClockReading now = services_.clock->read();
    const RingOutlook outlook = TaskRingOutlook(*fields.B, *fields.C, now, services_.calendar);
    const std::optional<platform::LocalTime> ring = outlook.at;
    messagePanel_->setText(ring ? U("已添加：") + RelativeRingText(*ring, now.local().date) + U(" 响铃") : U("已添加"));
    // The line then follows the plan: it is not left standing after the alarm has rung.
    quickAdded_.reset();
    if (ring) {
        if (addedKey.isDone()) quickAdded_ = QuickAdded{addedKey.value(), false, *ring, messagePanel_->text()};
    }
}

void MainWindow::followQuickAdd() {
    if (!quickAdded_) return;
    // Another message has taken the line since: it is not ours to change.
    if (messagePanel_->text() != quickAdded_->shown) {
        quickAdded_.reset();
        return;
    }
    const platform::ClockReading reading = services_.clock->read();
    const platform::LocalTime now = reading.local();
    const platform::Result<TaskFields> task = services_.store->ReadKey(quickAdded_->key);
    // A store that cannot be read now says nothing new: the line stays until it can.
    if (task.isFailed()) return;
    const bool rang = !(now.plain() < quickAdded_->ring.plain());
    std::optional<platform::LocalTime> next;
    if (task.isDone() && task.value().B && task.value().C ) {
        const QByteArray& b = *task.value().B;
        const bool ringsOnce = b.size() < 2 || b.at(1) == kOnce || b.at(1) == kCountdown || b.at(1) == kDelayed;
        // A task that rings once is done once its moment has come; one edited into a
        // repeating task since goes on to its next ring.
        if (!(rang && ringsOnce)) {
            platform::ClockReading from = reading;
            if (rang) from.ms += 1000;
            next = TaskRingOutlook(b, *task.value().C, from, services_.calendar).at;
        }
    }
    if (!next) {
        quickAdded_.reset();
        messagePanel_->clear();
        return;
    }
    quickAdded_->ring = *next;
    quickAdded_->shown = U("已添加：") + RelativeRingText(*next, now.date) + U(" 响铃");
    messagePanel_->setText(quickAdded_->shown);
}

bool MainWindow::addCountdown(QuickTask task) {
    // The boxes hold a duration, counted from this click; a countdown of nothing would ring
    // at once, which no one asks for by typing nothing.
    const TimeTriple duration = task.time;
    if (duration.hour == 0 && duration.minute == 0 && duration.second == 0) {
        messagePanel_->setText(U("请输入倒数时间"));
        return false;
    }
    const platform::ClockReading now = services_.clock->read();
    const qint64 due = CountdownDueMs(now.ms, duration);
    // C holds the local time of day at which it rings, for whoever reads the file; the
    // instant kept beside it is what rings.
    const platform::LocalTime at = platform::InstantToLocal(now.zone, due);
    task.time = {at.time.hour(), at.time.minute(), at.time.second()};
    TaskStore& store = *services_.store;
    const platform::Status written = store.SetCountdown(QuickTaskFields(task), due);
    if (!written.isDone()) {
        showAddFailed(written.isFailed() ? written.failure()
                                         : platform::Failure{platform::DbError::Damaged, QStringLiteral("no countdown slot")});
        return false;
    }
    countdownDue_ = due;
    if (services_.refreshTaskList) services_.refreshTaskList();
    services_.scheduler->RescanTasks();
    messagePanel_->setText(U("已设置倒计时：") + RelativeRingText(at, now.local().date) + U(" 响铃"));
    showCountdown();
    return true;
}

void MainWindow::showCountdown() {
    const qint64 nowMs = services_.clock->read().ms;
    const bool seen = isVisible() && !isMinimized();
    if (!countdownDue_) {
        countdownPanel_->hide();
        countdownTimer_.stop();
        return;
    }
    countdownPanel_->setText(U("倒计时 ") + CountdownLeftText(nowMs, *countdownDue_));
    countdownPanel_->show();
    tray_->setToolTip(trayToolTip());
    // Unseen, the window is woken only when the tooltip's count of minutes changes; once the
    // countdown is due, only by the change of the plan its ring makes.
    const qint64 next = CountdownNextMinuteChangeMs(nowMs, *countdownDue_);
    if (seen || next <= nowMs)
        countdownTimer_.stop();
    else
        countdownTimer_.start(static_cast<int>(std::min<qint64>(next - nowMs, 60000)));
}

void MainWindow::showAddFailed(const platform::Failure& failure) {
    // The file and the cause on a second line; the task manager and the editor say theirs
    // the same way.
    const QString text = U("任务添加失败！") + QLatin1Char('\n') + services_.store->FailureText(failure);
    QMessageBox box(QMessageBox::Critical, U("快速添加任务"), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("消息框_快速添加任务"));
    widgets::WidenForTitle(box, box.windowTitle());
    // Blocks the main window only: a ring window open meanwhile must stay usable.
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

void MainWindow::setCurrentTime() {
    for (TimeEntryField* box : {hourBox_, minuteBox_, secondBox_}) box->gotFocus();
    TimeTriple now;
    ClockHelper(*services_.clock).NowTriple(now);
    hourBox_->setNumber(now.hour);
    minuteBox_->setNumber(now.minute);
    secondBox_->setNumber(now.second);
}

void MainWindow::tickClock() {
    const platform::LocalTime now = services_.clock->now();
    clockPanel_->setText(now.time.toString(QStringLiteral("HH:mm:ss")));
    if (countdownDue_) showCountdown();
    updateTimers();
}

void MainWindow::updateTimers() {
    if (isVisible() && !isMinimized()) {
        // Aimed at the start of the next second of the clock shown, so the seconds change on
        // time; aimed again at every tick, so the timer's own drift never adds up.
        const int ms = services_.clock->now().time.msec();
        clockTimer_.start(1000 - ms);
    } else {
        clockTimer_.stop();
    }
    if (hiddenToTray_ && isHidden()) {
        if (!trayCheckTimer_.isActive()) trayCheckTimer_.start();
    } else {
        trayCheckTimer_.stop();
    }
    // Just hidden or minimized: the tooltip changes to whole minutes, refreshed by its timer.
    if (countdownDue_ && !(isVisible() && !isMinimized()) && !countdownTimer_.isActive() &&
        *countdownDue_ > services_.clock->read().ms)
        showCountdown();
}

void MainWindow::checkTray() {
    // A tray host that went away while the window was hidden would leave it unreachable.
    if (hiddenToTray_ && isHidden() && services_.trayAvailable && !services_.trayAvailable()) {
        hiddenToTray_ = false;
        showMinimized();
        noteNoTray();
    }
    updateTimers();
}

QString MainWindow::nextRingText() const {
    if (!services_.scheduler || !services_.store) return U(kNoAlarm);
    const platform::ClockReading now = services_.clock->read();
    const auto all = services_.store->ReadAll(true);
    if (!all.isDone()) {
        // The store cannot be read just now: the plan still says what rings today.
        std::optional<PendingAlarm> first;
        for (const PendingAlarm& a : services_.scheduler->pendingAlarms())
            if (!first || a.dueMs < first->dueMs) first = a;
        if (!first) return U(kNoAlarm);
        return U("下次响铃：") + RingDateTimeText(RingReading(std::max(first->dueMs, now.ms), now.zone), now.local().date);
    }
    // The scheduler's own answer for every task: late alarms at once, what has rung skipped.
    const std::vector<TaskRow>& rows = all.value();
    const std::vector<std::optional<qint64>> next = services_.scheduler->NextRingsMs(rows);
    const TaskRow* best = nullptr;
    qint64 bestMs = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!next[i] || (best && *next[i] >= bestMs)) continue;
        best = &rows[i];
        bestMs = *next[i];
    }
    if (!best) return U(kNoAlarm);
    QString text = U("下次响铃：") + RingDateTimeText(RingReading(bestMs, now.zone), now.local().date);
    if (best->D.startsWith(QLatin1Char('1')) && best->D.size() > 1) text += QLatin1Char(' ') + best->D.mid(1);
    return text;
}

QString MainWindow::holidayReminder() const {
    if (!services_.store) return {};
    const QDate today = services_.clock->now().date;
    const int next = today.year() + 1;
    if (today.month() != 12 || (services_.calendar && services_.calendar->Covers(next))) return {};
    const auto all = services_.store->ReadAll(false);
    if (!all.isDone()) return {};
    const bool any = std::any_of(all.value().begin(), all.value().end(), [](const TaskRow& r) {
        return !r.deleted && r.number >= 2 && r.B.size() >= 2 && r.B.at(0) != 0 && r.B.at(1) == kWorkday;
    });
    if (!any) return {};
    return U("%1 年的节假日安排尚未导入：届时法定工作日闹铃按周一至周五响铃。请在任务编辑窗口用“导入节假日安排…”导入。")
        .arg(next);
}

QString MainWindow::trayToolTip() const {
    // The countdown's time left: to the second while the window is seen (the status clock
    // refreshes it), in whole minutes otherwise.
    QString countdown;
    if (countdownDue_) {
        const qint64 nowMs = services_.clock->read().ms;
        const bool seen = isVisible() && !isMinimized();
        countdown = U("倒计时：还剩 ") +
                    (seen ? CountdownLeftText(nowMs, *countdownDue_) : CountdownLeftMinutesText(nowMs, *countdownDue_)) +
                    QLatin1Char('\n');
    }
    return QStringLiteral("Tolvane\n") + countdown + nextRing_;
}

void MainWindow::updateNextRing() {
    // The plan says whether a countdown is pending and when it rings.
    countdownDue_.reset();
    if (services_.scheduler)
        for (const PendingAlarm& a : services_.scheduler->pendingAlarms())
            if (a.type == kCountdown || a.type == kDelayed) countdownDue_ = a.dueMs;
    // Read from the store once per change of the plan, not at every second of a countdown.
    nextRing_ = nextRingText();
    const QString reminder = holidayReminder();
    if (!reminder.isEmpty()) nextRing_ += QLatin1Char('\n') + reminder;
    if (services_.holidayProblems)
        for (const QString& problem : services_.holidayProblems()) nextRing_ += QLatin1Char('\n') + problem;
    tray_->setToolTip(trayToolTip());
    showCountdown();
    // Said aloud once a day as well, since a tooltip is seen only when looked for.
    const QDate today = services_.clock->now().date;
    if (!reminder.isEmpty() && remindedOn_ != today) {
        remindedOn_ = today;
        if (tray_->isVisible() && QSystemTrayIcon::supportsMessages())
            tray_->showMessage(QStringLiteral("Tolvane"), reminder, QSystemTrayIcon::Information, 15000);
    }
    followQuickAdd();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (hiddenFocus_) hiddenFocus_->setFocus();
    hiddenFocus_.clear();
    tickClock();  // the right time at once, and the clock running again
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // A text box keeps its cursor blinking while its window stays active, and a hidden window
    // is not always deactivated (it depends on the platform): the focus is taken away while
    // hidden and given back when the window is shown again.
    if (!event->spontaneous() && focusWidget()) {
        hiddenFocus_ = focusWidget();
        hiddenFocus_->clearFocus();
    }
    updateTimers();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    if (isVisible() && !isMinimized())
        tickClock();
    else
        updateTimers();
}

void MainWindow::HideToTray() {
    if (services_.trayAvailable && services_.trayAvailable()) {
        hiddenToTray_ = true;
        hide();
        updateTimers();
        return;
    }
    showMinimized();
    noteNoTray();
}

void MainWindow::ShowFromTray() {
    hiddenToTray_ = false;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::StartInTray(int graceMs) {
    // A panel started in the same login may put its notification area up a moment after
    // this program: it is looked for a few times before the window is shown instead.
    constexpr int kLookMs = 250;
    int looksLeft = std::max(0, graceMs / kLookMs);
    auto look = [this, looksLeft]() mutable {
        if (services_.trayAvailable && services_.trayAvailable()) {
            trayWaitTimer_.stop();
            if (!isVisible()) HideToTray();
            return;
        }
        if (looksLeft-- > 0) return;
        trayWaitTimer_.stop();
        if (!isVisible()) show();
    };
    trayWaitTimer_.setParent(this);
    trayWaitTimer_.setObjectName(QStringLiteral("托盘等待"));
    trayWaitTimer_.setInterval(kLookMs);
    disconnect(&trayWaitTimer_, nullptr, this, nullptr);
    connect(&trayWaitTimer_, &QTimer::timeout, this, look);
    trayWaitTimer_.start();
    look();
}

void MainWindow::SetRinging(bool ringing) {
    if (ringing && ringingIcon_.isNull()) ringingIcon_ = RingingIcon(plainIcon_);
    tray_->setIcon(ringing ? ringingIcon_ : plainIcon_);
}

void MainWindow::noteNoTray() {
    if (noTrayNoticed_) return;
    noTrayNoticed_ = true;
    messagePanel_->setText(U(kNoTrayNotice));
}

void MainWindow::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    // The pop-up menu on the right button is the icon's context menu; a single left click
    // does nothing.
    if (reason != QSystemTrayIcon::DoubleClick) return;
    if (isVisible() && !isMinimized())
        HideToTray();
    else
        ShowFromTray();
}

void MainWindow::startToolbox() {
    // A missing or broken toolbox is not reported.
    (void)services_.shell->StartDetached(services_.runDir + QStringLiteral("/tvxkit"), services_.runDir);
}

void MainWindow::openFeedbackPage() {
    (void)services_.shell->OpenUrl(QUrl::fromLocalFile(services_.runDir + QLatin1Char('/') + QLatin1String(kFeedbackPage)));
}

void MainWindow::exitProgram() {
    if (exiting_) return;
    exiting_ = true;
    tray_->hide();
    if (services_.quit) services_.quit();
}

QString MainWindow::closeQuestionText() const {
    QString text = U("要将 Tolvane 最小化到通知区域，还是退出程序？");
    // What quitting would leave unrung: every task with a ring ahead (each counted once) and
    // a pending countdown, in the plan or from the tasks' next rings.
    if (!services_.scheduler || !services_.store) return text;
    QSet<qint64> waiting;
    for (const PendingAlarm& a : services_.scheduler->pendingAlarms()) waiting.insert(a.key);
    const auto all = services_.store->ReadAll(false);
    if (all.isDone()) {
        const std::vector<std::optional<qint64>> next = services_.scheduler->NextRingsMs(all.value());
        for (size_t i = 0; i < all.value().size(); ++i)
            if (next[i]) waiting.insert(all.value()[i].key);
    }
    if (waiting.isEmpty()) return text;
    // The next ring as the tooltip names it, with its prompt.
    const QString nextLine = nextRingText();
    const QString lead = U("下次响铃：");
    text += QStringLiteral("\n\n") + U("退出后，待响的 %1 个闹铃都不会响铃。").arg(waiting.size());
    if (nextLine.startsWith(lead)) text += QLatin1Char('\n') + U("下一个：") + nextLine.mid(lead.size());
    return text;
}

CloseChoice MainWindow::askClose(const QString& text, bool* dontAskAgain) {
    if (services_.askClose) return services_.askClose(this, text, dontAskAgain);
    QMessageBox box(QMessageBox::Question, U(kCloseTitle), text, QMessageBox::NoButton, this);
    box.setObjectName(U("消息框_") + U(kCloseTitle));
    QPushButton* hide = box.addButton(U("最小化到通知区域"), QMessageBox::AcceptRole);
    hide->setObjectName(QStringLiteral("按钮_最小化到通知区域"));
    QPushButton* quit = box.addButton(U("退出程序"), QMessageBox::DestructiveRole);
    quit->setObjectName(QStringLiteral("按钮_退出程序"));
    QPushButton* cancel = box.addButton(U("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("按钮_取消"));
    auto* check = new QCheckBox(U("不再询问"), &box);
    check->setObjectName(QStringLiteral("选择框_不再询问"));
    box.setCheckBox(check);
    // Return keeps the alarms: the harmless answer is the default; Escape cancels.
    box.setDefaultButton(hide);
    box.setEscapeButton(cancel);
    widgets::WidenForTitle(box, box.windowTitle());
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    if (dontAskAgain) *dontAskAgain = check->isChecked();
    if (box.clickedButton() == hide) return CloseChoice::Hide;
    if (box.clickedButton() == quit) return CloseChoice::Quit;
    return CloseChoice::Cancel;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (exiting_) {
        event->accept();
        return;
    }
    // The window stays: hidden, minimized or as it was; only "退出程序" ends the program.
    event->ignore();
    if (askingClose_) return;
    int action = services_.closeAction ? services_.closeAction() : 0;
    if (action != 1 && action != 2) {
        askingClose_ = true;
        bool dontAsk = false;
        const CloseChoice choice = askClose(closeQuestionText(), &dontAsk);
        askingClose_ = false;
        if (choice == CloseChoice::Cancel) return;
        action = choice == CloseChoice::Hide ? 1 : 2;
        // Not kept when config.ini cannot be written: the answer still counts this time.
        if (dontAsk && services_.setCloseAction) (void)services_.setCloseAction(action);
    }
    if (action == 1) {
        HideToTray();
        return;
    }
    exitProgram();
    event->accept();
}

}  // namespace tolvane::ui
