#include "ring/RingWindow.h"

#include "platform/LeadingInt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <limits>
#include <thread>
#include <utility>

#include "core/ClockHelper.h"
#include "core/OwnSound.h"
#include "core/QuickTask.h"
#include "core/SpokenTime.h"
#include "platform/widgets/MessageBoxes.h"
#include "ring/RingPlayback.h"

namespace tolvane {

namespace {

const QString kSeparator = QStringLiteral(":");

// 宋体 first; on Linux a Ming (Song) face of the same serif kind, else any serif.
QFont SongFont(int pixels, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("NSimSun"), QStringLiteral("AR PL UMing CN"),
                      QStringLiteral("AR PL UMing TW"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Source Han Serif SC"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Shows `text` whole in the prompt label: at the full size when it fits, else at the largest
// size that fits one line, else on two lines; only a text too long even for that is cut, and
// then the tooltip holds all of it.
void ShowPrompt(QLabel* label, const QString& text) {
    QFont font = label->font();
    const int width = label->width();
    auto use = [&](int pixels, bool wrap, const QString& shown) {
        font.setPixelSize(pixels);
        label->setFont(font);
        label->setWordWrap(wrap);
        label->setText(shown);
        label->setToolTip(shown == text ? QString() : text);
    };
    for (int pixels = font.pixelSize(); pixels >= 14; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(text) <= width) return use(pixels, false, text);
    }
    for (int pixels = 14; pixels >= 11; --pixels) {
        font.setPixelSize(pixels);
        const QRect r = QFontMetrics(font).boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, text);
        if (r.width() <= width && r.height() <= label->height()) return use(pixels, true, text);
    }
    font.setPixelSize(11);
    use(11, false, QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
}

// The shake: three passes of eight steps; each step moves the window by its offset.
constexpr int kShakeSteps = 24;
constexpr QPoint kShakeOffsets[8] = {{-2, 2}, {-2, 2}, {-2, -2}, {-2, -2}, {2, -2}, {2, -2}, {2, 2}, {2, 2}};
constexpr int kShakeSleepMs = 20;

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect place, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(place);
    label->setFont(font);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    return label;
}

}  // namespace

RingWindow::RingWindow(const RingWindowContext& context, const PendingAlarm& alarm, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint),
      context_(context),
      settleShare_(std::make_shared<SettleShare>()),
      noteRelay_(std::make_shared<NoteRelay>()) {
    noteRelay_->window = this;
    setObjectName(QStringLiteral("RingWindow"));
    setWindowTitle(QStringLiteral("Tolvane 响铃提示"));
    setWindowIcon(QIcon(QStringLiteral(":/tolvane/icon24.png")));
    // Shown on top, but the keyboard focus stays with whatever program has it: a Return or a
    // space typed there must never end a ring unseen.
    setAttribute(Qt::WA_ShowWithoutActivating);
    BuildControls();

    // The whole designed height, so the 延迟 row below the picture can be used.
    setFixedSize(kDesignedWidth, kDesignedHeight);
    // The values start afresh: this window's playback worker is made in StartPlayback.
    ringTriple_ = alarm.time;
    ringTime_->setText(ClockHelper::TripleText(alarm.time, kSeparator, true));
    // The prompt the alarm was planned with, at once; then the settling of the fired task (a
    // once task is deleted, a countdown ends) on a worker: another program holding the store
    // would otherwise keep the window from showing for the store's whole wait. The task is
    // found by its stable key, so a purge since the scan cannot make this show or delete a
    // neighbour.
    const QString& d = alarm.plannedD;
    fired_.hasPrompt = !d.startsWith(QLatin1Char('0'));
    fired_.prompt = fired_.hasPrompt ? d.mid(1) : QString();
    ShowPrompt(prompt_, fired_.hasPrompt ? fired_.prompt : QStringLiteral("时间到了"));
    if (Scheduler* scheduler = context_.scheduler) {
        settleWorker_ = std::thread([this, scheduler, alarm, share = settleShare_] {
            const FiredTask fired = scheduler->SettleFiredTask(alarm);
            {
                std::lock_guard lock(share->mutex);
                share->fired = fired;
                share->known = true;
            }
            share->answered.notify_all();
            // The destructor joins this thread, so the window is alive here; a call queued to
            // a window deleted meanwhile is dropped.
            QMetaObject::invokeMethod(this, [this, fired] { ApplySettle(fired); }, Qt::QueuedConnection);
        });
    }
    else {
        // Nothing to settle: the ring plays what it was planned with.
        settleShare_->fired = fired_;
        settleShare_->known = true;
    }
    // The current time, refreshed by 时钟1 every 550 ms.
    RefreshNow();
    clockTimer_->start();
}

RingWindow::~RingWindow() {
    {
        std::lock_guard lock(noteRelay_->mutex);
        noteRelay_->window = nullptr;
    }
    Finish();
    if (settleWorker_.joinable()) settleWorker_.join();
    // Dismissed before the settle's answer arrived: the list still learns of the change, and
    // the task the settle deleted is purged (the purge asked for at the dismissal may have
    // run before the settle marked it).
    if (!settleApplied_) {
        if (context_.refreshTaskList) context_.refreshTaskList();
        if (context_.scheduler) context_.scheduler->PurgeDeletedTasksAsync();
    }
}

void RingWindow::ApplySettle(const FiredTask& fired) {
    settleApplied_ = true;
    fired_ = fired;  // the snooze and the notification show what the store holds
    ShowPrompt(prompt_, fired.hasPrompt ? fired.prompt : QStringLiteral("时间到了"));
    if (!fired.settleError.isEmpty()) {
        // The cause in a line of its own; the file and the cause in full in the tooltip.
        const QString cause = fired.settleError.section(QStringLiteral("："), -1);
        const QString note = fired.removalPending
                                 ? QStringLiteral("此一次性任务未能删除（%1），稍后自动重试").arg(cause)
                                 : QStringLiteral("未能读取任务（%1），显示的是计划时的提示").arg(cause);
        settleNote_->setText(note);
        settleNote_->setToolTip(fired.settleError);
        settleNote_->setAccessibleDescription(fired.settleError);
        settleNote_->show();
    }
    if (context_.refreshTaskList) context_.refreshTaskList();
    if (context_.scheduler) context_.scheduler->PurgeDeletedTasksAsync();
    emit settled();
}

void RingWindow::BuildControls() {
    const QFont big = SongFont(24, true);
    const QFont small = SongFont(12, false);
    const QFont caption = SongFont(11, false);  // "响铃时间：" fits its 56 pixels

    prompt_ = MakeLabel(this, "透明标签_提示内容", QString(), QRect(0, 5, 300, 30), big);
    prompt_->setAlignment(Qt::AlignCenter);
    MakeLabel(this, "透明标签1", QStringLiteral("响铃时间："), QRect(96, 44, 56, 14), caption);
    ringTime_ = MakeLabel(this, "透明标签_响铃时间", QStringLiteral("00:00:00"), QRect(161, 44, 78, 14), small);
    MakeLabel(this, "透明标签2", QStringLiteral("现在时间："), QRect(96, 63, 56, 14), caption);
    nowTime_ = MakeLabel(this, "透明标签_现在时间", QStringLiteral("00:00:00"), QRect(161, 63, 78, 14), small);

    ok_ = new QPushButton(QStringLiteral("知道了"), this);
    ok_->setObjectName(QStringLiteral("按钮_OK"));
    ok_->setGeometry(107, 144, 62, 24);
    ok_->setFont(small);
    ok_->setAccessibleName(QStringLiteral("知道了"));
    // No default button: a Return typed into the window must not dismiss the ring. Only a
    // click, or Space or Return on the button once the user has tabbed to it, does; and the
    // window takes no keys until the user clicks into it.
    ok_->setAutoDefault(false);
    ok_->setDefault(false);
    connect(ok_, &QPushButton::clicked, this, &RingWindow::Dismiss);

    settleNote_ = MakeLabel(this, "标签_结算提示", QString(), QRect(4, 172, 292, 24), caption);
    settleNote_->setAccessibleName(QStringLiteral("任务结算提示"));
    settleNote_->setAlignment(Qt::AlignCenter);
    settleNote_->setWordWrap(true);
    settleNote_->setStyleSheet(QStringLiteral("color: #c00000;"));
    settleNote_->hide();

    // Left of the clock picture, under the times: what could not be played or said.
    soundNote_ = MakeLabel(this, "标签_声音提示", QString(), QRect(4, 82, 168, 58), caption);
    soundNote_->setAccessibleName(QStringLiteral("声音提示"));
    soundNote_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    soundNote_->setWordWrap(true);
    soundNote_->setStyleSheet(QStringLiteral("color: #c00000;"));
    soundNote_->hide();

    onTop_ = new QCheckBox(QStringLiteral("窗口总在最前"), this);
    onTop_->setObjectName(QStringLiteral("选择框"));
    onTop_->setGeometry(8, 198, 92, 14);
    onTop_->setFont(caption);
    onTop_->setChecked(true);
    onTop_->setAttribute(Qt::WA_TranslucentBackground);
    connect(onTop_, &QCheckBox::clicked, this, [this](bool on) { SetAlwaysOnTop(on); });

    clockTimer_ = new QTimer(this);
    clockTimer_->setObjectName(QStringLiteral("时钟1"));
    clockTimer_->setInterval(550);
    connect(clockTimer_, &QTimer::timeout, this, &RingWindow::RefreshNow);

    shakeTimer_ = new QTimer(this);
    shakeTimer_->setInterval(kShakeSleepMs);
    connect(shakeTimer_, &QTimer::timeout, this, &RingWindow::ShakeStep);

    // The delayed reminder: "不，我要 [N] 分钟 后再提醒 [确定]".
    auto* group = new QGroupBox(QStringLiteral("延迟"), this);
    group->setObjectName(QStringLiteral("分组框1"));
    group->setGeometry(5, 220, 291, 43);
    group->setFont(small);
    auto* l5 = new QLabel(QStringLiteral("不，我要"), group);
    l5->setObjectName(QStringLiteral("标签5"));
    l5->setGeometry(8, 16, 51, 21);
    minutes_ = new QLineEdit(group);
    minutes_->setObjectName(QStringLiteral("编辑框m"));
    minutes_->setGeometry(64, 16, 22, 21);
    minutes_->setAccessibleName(QStringLiteral("稍后提醒的分钟数"));
    minutes_->setAlignment(Qt::AlignCenter);
    minutes_->setMaxLength(2);
    // Digits only; the range is checked on "确定", where a box can say what is wrong.
    minutes_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), minutes_));
    const int last = context_.snoozeMinutes ? context_.snoozeMinutes() : 5;
    minutes_->setText(QString::number(last));
    auto* l1 = new QLabel(QStringLiteral("分钟 后再提醒"), group);
    l1->setObjectName(QStringLiteral("标签1"));
    l1->setGeometry(94, 16, 77, 21);
    snooze_ = new QPushButton(QStringLiteral("确定"), group);
    snooze_->setObjectName(QStringLiteral("按钮_延时"));
    snooze_->setGeometry(232, 13, 49, 23);
    snooze_->setAccessibleName(QStringLiteral("稍后提醒"));
    snooze_->setAutoDefault(false);
    connect(snooze_, &QPushButton::clicked, this, [this] { (void)Snooze(); });
    // Return in the minutes box is the row's "确定": the user has typed the minutes.
    connect(minutes_, &QLineEdit::returnPressed, snooze_, &QPushButton::click);
    group->setAccessibleName(QStringLiteral("延迟"));
    onTop_->setAccessibleName(QStringLiteral("窗口总在最前"));
}

void RingWindow::paintEvent(QPaintEvent*) {
    static const QPixmap background(QStringLiteral(":/tolvane/ring.png"));
    QPainter painter(this);
    painter.drawPixmap(0, 0, background);
}

void RingWindow::RefreshNow() {
    if (!context_.clock) return;
    nowTime_->setText(ClockHelper(*context_.clock).NowText(kSeparator, true));
}

void RingWindow::Present() {
    // Shown in the middle of the screen and above all others.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();  // above the others; the focus is left where it is
    // Once the user clicks into the window, the focus lands in the minutes box, where keys
    // do no harm, rather than on the first button.
    minutes_->setFocus(Qt::OtherFocusReason);
    Notify();
    // The shake comes before any sound.
    if (context_.windowShake && context_.windowShake()) {
        ok_->setEnabled(false);
        shakeStep_ = 0;
        shakeTimer_->start();
        ShakeStep();
        return;
    }
    StartPlayback();
}

void RingWindow::ShakeStep() {
    if (shakeStep_ < 0) return;
    if (shakeStep_ == kShakeSteps) {  // the last move has had its 20 ms
        shakeTimer_->stop();
        shakeStep_ = -1;
        ok_->setEnabled(true);
        StartPlayback();
        return;
    }
    move(pos() + kShakeOffsets[shakeStep_ % 8]);
    ++shakeStep_;
}

void RingWindow::StartPlayback() {
    if (finished_ || playback_ || !context_.makePlayer) return;
    QList<AlarmSound> sounds;
    const QString flag = context_.loadSounds ? context_.loadSounds(sounds) : QString();
    player_ = context_.makePlayer();
    if (!player_) return;
    const bool global = !context_.globalSounds || context_.globalSounds();
    RingSpeechSettings say = context_.speechSettings ? context_.speechSettings() : RingSpeechSettings{};
    if (!context_.speech || !(say.speakTime || say.speakPrompt)) say.enabled = false;
    // Speech said with the sounds needs a player of its own, on a channel beside theirs.
    if (say.enabled && say.timing == static_cast<int>(SpeechTiming::With)) speechPlayer_ = context_.makePlayer();
    playback_ = std::make_unique<RingPlayback>(*player_, context_.poll);
    playback_->SetFallback(context_.fallbackSounds);
    playback_->SetSpeechPlayer(speechPlayer_.get());
    playback_->SetNoteSink([relay = noteRelay_](const QString& path) {
        relay->Post(QStringLiteral("独立闹铃无法播放，改用全局闹铃"), QStringLiteral("无法播放：") + path);
    });
    playback_->Start([share = settleShare_, relay = noteRelay_, speech = context_.speech, say, global,
                      sounds = std::move(sounds), shuffle = static_cast<uint8_t>(platform::ParseLeadingInt(flag)),
                      ringTime = ringTriple_, planned = fired_](const std::function<bool()>& stopRequested) {
        // The task as stored at its second: wait for the settle. A store held by another
        // program makes it answer late; the ring is not kept silent for that: after
        // kSoundSettleWait it plays as planned (the list), without the task's own sound.
        FiredTask fired = planned;
        {
            const auto deadline = std::chrono::steady_clock::now() + kSoundSettleWait;
            std::unique_lock lock(share->mutex);
            while (!share->known && !stopRequested() && std::chrono::steady_clock::now() < deadline)
                share->answered.wait_for(lock, std::chrono::milliseconds(50));
            if (share->known) fired = share->fired;
        }
        RingProgram program;
        program.sounds = sounds;
        program.shuffle = shuffle;
        program.globalSounds = global;
        const OwnSound own = OwnSound::Parse(fired.soundField);
        if (own.enabled) {
            const qint32 times = own.count == OwnSound::kUntilDismissed ? std::numeric_limits<qint32>::max() : own.count;
            program.ownSound = {AlarmSound{1, times, own.FileName(), own.path}};
        }
        if (say.enabled && !stopRequested()) {
            QString text;
            if (say.speakTime) text = RingTimeSentence(ringTime);
            if (say.speakPrompt) {
                if (!text.isEmpty()) text += QStringLiteral("。");
                text += fired.hasPrompt && !fired.prompt.trimmed().isEmpty() ? fired.prompt : QStringLiteral("时间到了");
            }
            const platform::Result<QByteArray> spoken = speech->Speak(text);
            if (spoken.isDone()) {
                program.speech = spoken.value();
                program.speechTiming = static_cast<SpeechTiming>(std::clamp(say.timing, 0, 2));
            } else if (spoken.isFailed()) {
                // The cause in a few words on the line; the library's own words in the tooltip.
                const QString why = spoken.failure().detail;
                relay->Post(QStringLiteral("无法朗读：") + why.section(QStringLiteral("（"), 0, 0), why);
            }
        }
        return program;
    });
}

void RingWindow::NoteRelay::Post(const QString& line, const QString& detail) {
    std::lock_guard lock(mutex);
    if (!window) return;
    // A call posted to a window deleted before it runs is dropped with the window's events.
    RingWindow* target = window;
    QMetaObject::invokeMethod(target, [target, line, detail] { target->AddSoundNote(line, detail); }, Qt::QueuedConnection);
}

void RingWindow::AddSoundNote(const QString& line, const QString& detail) {
    // Each cause is said once, each on a line of its own.
    const QStringList lines = soundNote_->text().isEmpty() ? QStringList() : soundNote_->text().split(QLatin1Char('\n'));
    if (lines.contains(line)) return;
    soundNote_->setText((lines + QStringList{line}).join(QLatin1Char('\n')));
    const QString tip = soundNote_->toolTip();
    soundNote_->setToolTip(tip.isEmpty() ? detail : tip + QLatin1Char('\n') + detail);
    soundNote_->setAccessibleDescription(soundNote_->toolTip());
    soundNote_->show();
}

void RingWindow::SetAlwaysOnTop(bool on) {
    const Qt::WindowFlags flags = on ? windowFlags() | Qt::WindowStaysOnTopHint
                                     : windowFlags() & ~Qt::WindowFlags(Qt::WindowStaysOnTopHint);
    if (QWindow* window = windowHandle()) {
        // Changing the native window's flags in place keeps it shown where it is.
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void RingWindow::Notify() {
    if (!context_.notifier) return;
    platform::Notification n;
    n.summary = QString::fromUtf8(kNotificationSummary);
    n.body = (fired_.hasPrompt ? fired_.prompt : QStringLiteral("时间到了")) + QLatin1Char('\n') +
             QStringLiteral("响铃时间：") + ringTime_->text();
    n.critical = true;
    n.actions = {{QString::fromLatin1(kDismissAction), QStringLiteral("知道了")},
                 {QString::fromLatin1(kSnoozeAction), QStringLiteral("稍后提醒")}};
    connect(context_.notifier, &platform::Notifier::actionInvoked, this, &RingWindow::OnNotificationAction);
    notification_ = context_.notifier->Show(n);
}

void RingWindow::OnNotificationAction(quint64 handle, const QString& key) {
    if (finished_ || handle != notification_ || notification_ == 0) return;
    if (key != QLatin1String(kDismissAction) && key != QLatin1String(kSnoozeAction)) return;
    // A box of this window is open: closing the window now would pull it from under the
    // box's loop; the action runs when the box has been answered.
    if (boxOpen_) {
        deferredAction_ = key;
        return;
    }
    if (key == QLatin1String(kDismissAction))
        Dismiss();
    else
        (void)Snooze();
}

bool RingWindow::Snooze() {
    if (finished_) return false;
    QPointer<RingWindow> self(this);
    auto box = [this, &self](widgets::BoxIcon icon, const QString& text) {
        widgets::MessageBoxes& boxes = context_.boxes ? *context_.boxes : widgets::DefaultMessageBoxes();
        boxOpen_ = true;
        boxes.Show(this, icon, QStringLiteral("稍后提醒"), text);
        if (!self) return;
        boxOpen_ = false;
        const QString action = std::exchange(deferredAction_, QString());
        if (!action.isEmpty()) OnNotificationAction(notification_, action);
    };
    bool ok = false;
    const int minutes = minutes_->text().toInt(&ok);
    if (!ok || minutes < 1 || minutes > 99) {
        box(widgets::BoxIcon::Warning, QStringLiteral("请输入 1 到 99 之间的分钟数。"));
        return false;
    }
    // An instant: written as the local time of day it reads then, like a once task typed
    // into quick add, and pinned in the scheduler to the instant itself, so it rings N
    // minutes from now in a repeated hour too.
    TimeTriple at;
    qint64 atMs = 0;
    if (context_.clock) {
        const platform::ClockReading now = context_.clock->read();
        atMs = now.ms + qint64(minutes) * 60'000;
        atMs -= ((atMs % 1000) + 1000) % 1000;  // the second the task's time names
        const QTime time = platform::InstantToLocal(now.zone, atMs).time;
        at = {time.hour(), time.minute(), time.second()};
    }
    QuickTask task;
    task.type = kOnce;
    task.time = at;
    task.showPrompt = fired_.hasPrompt;
    task.prompt = fired_.prompt;
    TaskStore* store = context_.store;
    // Made or opened again here, like quick add, so a store that failed earlier works once
    // the cause is gone.
    // Without a clock there is no "now" to snooze from: refused like a store failure.
    const platform::Result<qint64> added = context_.clock && store
                                               ? store->AddRecord(QuickTaskFields(task))
                                               : platform::Result<qint64>::failed(platform::DbError::NotOpen);
    if (!added.isDone()) {
        // The ring goes on: closing would lose the alarm the user asked to have again.
        QString text = QStringLiteral("稍后提醒添加失败，闹铃未关闭。");
        // The file and the cause, as quick add says them.
        if (store && added.isFailed() && context_.clock) text += QLatin1Char('\n') + store->FailureText(added.failure());
        box(widgets::BoxIcon::Critical, text);
        return false;
    }
    if (context_.keepSnoozeMinutes) context_.keepSnoozeMinutes(minutes);
    if (context_.scheduler) context_.scheduler->PinSnooze(added.value(), atMs, at);
    if (context_.refreshTaskList) context_.refreshTaskList();
    if (context_.scheduler) context_.scheduler->RescanTasks();
    Dismiss();
    return true;
}

void RingWindow::Dismiss() {
    Finish();
    deleteLater();
}

void RingWindow::Finish() {
    if (finished_) return;
    finished_ = true;
    // Hidden first; the worker is told to stop and waited for before its player is closed;
    // the purge runs on a worker of its own.
    hide();
    clockTimer_->stop();
    shakeTimer_->stop();
    shakeStep_ = -1;
    if (playback_) playback_->RequestStop();
    if (player_) player_->Interrupt();  // silent now, whatever the worker is doing
    if (speechPlayer_) speechPlayer_->Interrupt();
    if (playback_ && !playback_->WaitFinished(kDismissGrace)) {
        // Still inside an open, a decode or the making of speech that gives up soon: it ends
        // on its own, the players with it, and the window does not wait.
        std::thread([playback = std::move(playback_), player = std::move(player_),
                     speechPlayer = std::move(speechPlayer_)]() mutable {
            playback.reset();  // joins the worker
            if (player) player->Close();
            if (speechPlayer) speechPlayer->Close();
        }).detach();
    }
    if (playback_) playback_->Join();
    if (player_) player_->Close();
    if (speechPlayer_) speechPlayer_->Close();
    if (context_.notifier && notification_ != 0) context_.notifier->Close(notification_);
    if (context_.scheduler) context_.scheduler->PurgeDeletedTasksAsync();
}

void RingWindow::closeEvent(QCloseEvent* event) {
    // Only "知道了" closes the window; the title-bar button and the system close do not.
    event->ignore();
}

}  // namespace tolvane
