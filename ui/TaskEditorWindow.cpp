#include "ui/TaskEditorWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <algorithm>
#include <QFocusEvent>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/ClockHelper.h"
#include "core/RingOutlook.h"
#include "core/NextRing.h"
#include "core/OwnSound.h"
#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "platform/GbkText.h"
#include "platform/LeadingInt.h"
#include "platform/widgets/MessageBoxes.h"
#include "ui/GbkLengthValidator.h"
#include "ui/LinkLabel.h"
#include "ui/TaskText.h"
#include "ui/TimeEntryField.h"
#include "ui/UpDownControl.h"

namespace tolvane::ui {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

template <typename W>
W* Place(W* w, const char* name, int x, int y, int width, int height, const QString& accessible = {}) {
    w->setObjectName(U(name));
    w->setGeometry(x, y, width, height);
    if (!accessible.isEmpty()) w->setAccessibleName(accessible);
    return w;
}

bool IsGrey(const QLineEdit* box) {
    return box->palette().color(QPalette::Active, QPalette::Text).rgb() == (0xFF000000u | TaskEditorWindow::kHintGrey);
}

}  // namespace

TaskEditorWindow::TaskEditorWindow(TaskWindowServices services, qint64 key, QWidget* owner)
    : QDialog(owner), services_(std::move(services)), key_(key) {
    setObjectName(QStringLiteral("TaskEditorWindow"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(379, 310);
    buildControls();
    load();
}

TaskEditorWindow::~TaskEditorWindow() {
    if (player_) player_->Close();
    // The code left in the box comes back next time as well, not only one switched away from.
    if (countdownType_ == 0 && (previousRecurrence_ == kWeekly || previousRecurrence_ == kMonthly)) {
        const QString typed = codeShowsExample() ? QString() : codeField_->text();
        (previousRecurrence_ == kWeekly ? services_.memory->weeklyCode : services_.memory->monthlyCode) = typed;
    }
}

void TaskEditorWindow::buildControls() {
    timeGroup_ = Place(new QGroupBox(U("时间"), this), "分组框1", 8, 8, 363, 47);
    Place(new QLabel(U("响铃时间："), timeGroup_), "标签_时间", 8, 16, 73, 21);
    hourBox_ = new TimeEntryField(TimeEntryField::Kind::Hour, timeGroup_);
    hourBox_->setGeometry(89, 16, 27, 21);
    minuteBox_ = new TimeEntryField(TimeEntryField::Kind::Minute, timeGroup_);
    minuteBox_->setGeometry(139, 16, 27, 21);
    secondBox_ = new TimeEntryField(TimeEntryField::Kind::Second, timeGroup_);
    secondBox_->setGeometry(190, 16, 27, 21);
    hourBox_->setAccessibleName(U("时"));
    minuteBox_->setAccessibleName(U("分"));
    secondBox_->setAccessibleName(U("秒"));
    nowLink_ = Place(new LinkLabel(U("设为当前时间"), timeGroup_), "超级链接框1", 249, 16, 95, 21);

    auto* recurrenceGroup = Place(new QGroupBox(U("周期"), this), "分组框2", 8, 64, 363, 77);
    auto* recurrenceLabel = Place(new QLabel(U("循环周期："), recurrenceGroup), "标签_时间1", 8, 16, 73, 22);
    // Wide enough for "法定工作日".
    recurrenceList_ = Place(new QComboBox(recurrenceGroup), "组合框1", 89, 16, 101, 22, U("循环周期"));
    recurrenceList_->addItems({U("一次性"), U("每天"), U("每星期几"), U("每月几号"), U("法定工作日")});
    recurrenceLabel->setBuddy(recurrenceList_);
    importButton_ = Place(new QPushButton(U("导入节假日安排…"), recurrenceGroup), "按钮_导入节假日安排", 214, 16, 140, 22,
                          U("导入节假日安排"));
    importButton_->setAutoDefault(false);
    importButton_->setVisible(static_cast<bool>(services_.importHolidays));
    // Where the day code goes: for 法定工作日, whether the next ring's year has holiday data.
    holidayNote_ = Place(new QLabel(recurrenceGroup), "标签_节假日安排", 8, 44, 346, 21, U("节假日安排说明"));
    holidayNote_->hide();
    codeLabel_ = Place(new QLabel(recurrenceGroup), "标签_周期", 8, 44, 76, 21);
    // Narrower than the row allows, so that the "…" button beside it covers none of it.
    codeField_ = Place(new QLineEdit(recurrenceGroup), "编辑框_代码", 89, 44, 236, 21, U("周期代码"));
    codeField_->setValidator(new GbkLengthValidator(100, codeField_));
    codeField_->hide();
    codeLabel_->setBuddy(codeField_);
    pickButton_ = Place(new QPushButton(U("…"), recurrenceGroup), "按钮_选择代码", 329, 44, 25, 21, U("选择日期"));
    pickButton_->hide();

    auto* infoGroup = Place(new QGroupBox(U("信息"), this), "分组框3", 8, 152, 363, 108);
    promptCheck_ = Place(new QCheckBox(U("提示语："), infoGroup), "选择框_提示语", 8, 16, 76, 21);
    promptBox_ = Place(new QLineEdit(infoGroup), "编辑框_提示语", 89, 16, 264, 21, U("提示语"));
    promptBox_->setValidator(new GbkLengthValidator(100, promptBox_));
    promptBox_->setEnabled(false);

    // The task's own sound: a file played instead of the alarm sound list, its play count
    // (-1: until the ring is dismissed), and a test of it. Saved in field E.
    ownSoundCheck_ = Place(new QCheckBox(U("独立闹铃："), infoGroup), "选择框_独立闹铃", 8, 48, 81, 21);
    ownSoundCheck_->setAccessibleName(U("独立闹铃"));
    ownSoundBox_ = Place(new QLineEdit(U("使用全局闹铃"), infoGroup), "编辑框_独立闹铃", 89, 48, 236, 21, U("独立闹铃文件"));
    ownSoundBox_->setMaxLength(511);
    setHint(ownSoundBox_, true);
    ownSoundBox_->setEnabled(false);
    browseButton_ = Place(new QPushButton(U("…"), infoGroup), "按钮_浏览闹铃文件", 328, 48, 25, 21, U("浏览闹铃文件"));
    browseButton_->setEnabled(false);
    auto* countLabel = Place(new QLabel(U("闹铃播放次数："), infoGroup), "标签5", 89, 78, 90, 21);
    playCountBox_ = Place(new QLineEdit(QStringLiteral("1"), infoGroup), "编辑框_播放次数", 179, 78, 38, 21, U("闹铃播放次数"));
    playCountBox_->setMaxLength(3);
    playCountBox_->setAlignment(Qt::AlignCenter);
    // Digits with an optional leading minus; the range is checked on save, where a box can
    // say what is wrong.
    playCountBox_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,3}")), playCountBox_));
    playCountBox_->setEnabled(false);
    countLabel->setBuddy(playCountBox_);
    countSpin_ = Place(new UpDownControl(infoGroup), "调节器_播放次数", 218, 78, 17, 21, U("调节播放次数"));
    countSpin_->setEnabled(false);
    Place(new QLabel(U("次"), infoGroup), "标签1", 243, 78, 20, 21);
    testLink_ = Place(new LinkLabel(U("测试铃声"), infoGroup), "超级链接框_测试铃声", 266, 78, 63, 21, U("测试铃声"));
    testLink_->setFocusPolicy(Qt::StrongFocus);
    testLink_->setEnabled(false);
    // Runs only while a test sound plays: the link offers the test again when it ends.
    testEndWatch_ = new QTimer(this);
    testEndWatch_->setInterval(200);
    connect(testEndWatch_, &QTimer::timeout, this, [this] {
        if (testing_ && player_ && !player_->IsStopped()) return;
        testEndWatch_->stop();
        if (testing_) testSound();
    });

    saveButton_ = Place(new QPushButton(U("保存(&S)"), this), "按钮1", 155, 268, 68, 32);
    saveButton_->setAutoDefault(false);

    setTabOrder(hourBox_, minuteBox_);
    setTabOrder(minuteBox_, secondBox_);
    setTabOrder(secondBox_, nowLink_);
    setTabOrder(nowLink_, recurrenceList_);
    setTabOrder(recurrenceList_, importButton_);
    setTabOrder(importButton_, codeField_);
    setTabOrder(codeField_, pickButton_);
    setTabOrder(pickButton_, promptCheck_);
    setTabOrder(promptCheck_, promptBox_);
    setTabOrder(promptBox_, ownSoundCheck_);
    setTabOrder(ownSoundCheck_, ownSoundBox_);
    setTabOrder(ownSoundBox_, browseButton_);
    setTabOrder(browseButton_, playCountBox_);
    setTabOrder(playCountBox_, testLink_);
    setTabOrder(testLink_, saveButton_);

    connect(recurrenceList_, &QComboBox::currentIndexChanged, this, &TaskEditorWindow::recurrenceSelected);
    codeField_->installEventFilter(this);
    connect(pickButton_, &QPushButton::clicked, this, &TaskEditorWindow::OpenDayPicker);
    connect(importButton_, &QPushButton::clicked, this, &TaskEditorWindow::ImportHolidays);
    connect(nowLink_, &LinkLabel::pressed, this, &TaskEditorWindow::setCurrentTime);
    connect(promptCheck_, &QCheckBox::clicked, this, [this] { promptBox_->setEnabled(promptCheck_->isChecked()); });
    connect(ownSoundCheck_, &QCheckBox::clicked, this, &TaskEditorWindow::ownSoundClicked);
    connect(browseButton_, &QPushButton::clicked, this, [this] {
        if (!services_.chooseSoundFile) return;
        const QString path = services_.chooseSoundFile(this);
        if (!path.isEmpty()) ownSoundBox_->setText(path);
    });
    connect(testLink_, &LinkLabel::pressed, this, &TaskEditorWindow::testSound);
    connect(countSpin_, &UpDownControl::stepped, this, &TaskEditorWindow::stepCount);
    connect(saveButton_, &QPushButton::clicked, this, &TaskEditorWindow::Save);
}

void TaskEditorWindow::load() {
    previousRecurrence_ = 0;
    if (!editing()) {
        setWindowTitle(U("添加闹铃任务"));
        codeLabel_->clear();
        hourBox_->setFocus();
        return;
    }
    setWindowTitle(U("编辑闹铃任务"));
    const platform::Result<TaskFields> read = services_.store->ReadKey(key_);
    if (read.isAbsent()) {
        // The task has gone since the list was filled (a ring deleted it): what is saved is
        // added as a new task instead.
        key_ = 0;
        setWindowTitle(U("添加闹铃任务"));
        codeLabel_->clear();
        return;
    }
    if (read.isFailed()) {
        // Still this task: saving writes it (never a second copy of it), and the user knows
        // why the fields are empty.
        services_.boxes->Show(this, widgets::BoxIcon::Critical, U("编辑任务"),
                              U("任务读取失败！") + QLatin1Char('\n') + services_.store->FailureText(read.failure()));
        return;
    }
    const TaskFields& fields = read.value();
    const QByteArray c = fields.C.value_or(QByteArray());
    loadedC_ = c;
    auto byte = [&](const QByteArray& a, int i) { return i < a.size() ? static_cast<unsigned char>(a.at(i)) : 0; };
    hourBox_->setNumber(byte(c, 0));
    minuteBox_->setNumber(byte(c, 1));
    secondBox_->setNumber(byte(c, 2));

    const QByteArray b = fields.B.value_or(QByteArray());
    const int type = byte(b, 1);
    if (type == kCountdown || type == kDelayed) {
        // The countdown slot: only its time and prompt can change.
        countdownType_ = type;
        recurrenceList_->addItem(DescribeSchedule(b));
        recurrenceList_->setCurrentIndex(recurrenceList_->count() - 1);
        recurrenceList_->setEnabled(false);
        importButton_->hide();
        codeLabel_->clear();
    } else {
        if (type >= 0 && type <= kWorkday) recurrenceList_->setCurrentIndex(type);
        recurrenceSelected(recurrenceList_->currentIndex());
        if (type == kWeekly || type == kMonthly) codeField_->setText(BuildDayCode(b));
    }

    const QString d = fields.D.value_or(QString());
    if (d.startsWith(QLatin1Char('1'))) {
        promptCheck_->setChecked(true);
        promptBox_->setEnabled(true);
        promptBox_->setText(d.mid(1));
    }
    // The task's own sound comes back as it was saved, so a save keeps it.
    const OwnSound own = OwnSound::Parse(fields.E.value_or(QString()));
    playCountBox_->setText(QString::number(own.count));
    if (own.enabled) {
        ownSoundCheck_->setChecked(true);
        ownSoundClicked();
        ownSoundBox_->setText(own.path);
    }
    hourBox_->setFocus();
}

int TaskEditorWindow::recurrence() const {
    return countdownType_ != 0 ? countdownType_ : recurrenceList_->currentIndex();
}

void TaskEditorWindow::recurrenceSelected(int index) {
    if (countdownType_ != 0) return;
    // The grey example is remembered as no code at all, so that it never comes back black
    // and counts as days the user chose.
    const QString typed = codeShowsExample() ? QString() : codeField_->text();
    if (previousRecurrence_ == kWeekly) services_.memory->weeklyCode = typed;
    if (previousRecurrence_ == kMonthly) services_.memory->monthlyCode = typed;
    if (index == kWeekly || index == kMonthly) {
        codeLabel_->setText(index == kWeekly ? U("每星期几：") : U("每月几号："));
        codeField_->setText(index == kWeekly ? services_.memory->weeklyCode : services_.memory->monthlyCode);
        // A remembered code is the user's own text; the example comes back only when the
        // field is left empty.
        setHint(codeField_, false);
        codeField_->show();
        pickButton_->show();
    } else {
        codeLabel_->clear();
        codeField_->hide();
        pickButton_->hide();
    }
    previousRecurrence_ = index;
    updateHolidayNote();
}

void TaskEditorWindow::updateHolidayNote() {
    if (recurrence() != kWorkday) {
        holidayNote_->hide();
        return;
    }
    // The year of the next ring at the time typed so far (a box left empty counts 0).
    const QByteArray c = ClockHelper::ToBytes({hourBox_->showsPlaceholder() ? 0 : hourBox_->value(),
                                               minuteBox_->showsPlaceholder() ? 0 : minuteBox_->value(),
                                               secondBox_->showsPlaceholder() ? 0 : secondBox_->value()});
    const QByteArray b = ScheduleBytes(kWorkday, {});
    const platform::ClockReading now =
        services_.clock ? services_.clock->read()
                        : platform::ClockReading{QDateTime::currentMSecsSinceEpoch(), QTimeZone::systemTimeZone(), 0};
    const std::optional<platform::LocalTime> next = NextRing(b, c, now, services_.calendar);
    holidayNote_->setText(next ? WorkdayFallbackNote(b, next->date, services_.calendar) : QString());
    holidayNote_->setVisible(!holidayNote_->text().isEmpty());
}

void TaskEditorWindow::ImportHolidays() {
    if (!services_.importHolidays || !services_.chooseHolidayFile) return;
    const QString path = services_.chooseHolidayFile(this);
    if (path.isEmpty()) return;
    const platform::Result<HolidayImport> imported = services_.importHolidays(path);
    widgets::MessageBoxes& boxes = *services_.boxes;
    if (imported.isDone()) {
        boxes.Show(this, widgets::BoxIcon::Information, U("导入节假日安排"), ImportSummaryText(imported.value()));
    } else if (imported.error() == platform::DbError::Damaged) {
        boxes.Show(this, widgets::BoxIcon::Warning, U("导入节假日安排"),
                   U("无法导入“") + path + U("”：") + imported.failure().detail + U("。\n没有做任何更改。"));
    } else {
        boxes.Show(this, widgets::BoxIcon::Critical, U("导入节假日安排"),
                   U("节假日安排无法保存：") + imported.failure().detail + U("。"));
    }
    updateHolidayNote();
}

void TaskEditorWindow::setHint(QLineEdit* box, bool grey) {
    QPalette p = box->palette();
    const QColor colour = grey ? QColor(kHintGrey) : QColor(Qt::black);
    p.setColor(QPalette::Active, QPalette::Text, colour);
    p.setColor(QPalette::Inactive, QPalette::Text, colour);
    box->setPalette(p);
}

bool TaskEditorWindow::codeShowsExample() const { return IsGrey(codeField_); }

void TaskEditorWindow::codeGotFocus() {
    if (IsGrey(codeField_)) codeField_->clear();
    setHint(codeField_, false);
}

void TaskEditorWindow::codeLostFocus() {
    if (!codeField_->text().isEmpty()) return;
    const int r = recurrence();
    if (r != kWeekly && r != kMonthly) return;
    codeField_->setText(U(r == kWeekly ? kWeeklyExample : kMonthlyExample));
    setHint(codeField_, true);
}

bool TaskEditorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == codeField_) {
        if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            codeGotFocus();
        else if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            codeLostFocus();
    }
    return QDialog::eventFilter(watched, event);
}

void TaskEditorWindow::setCurrentTime() {
    for (TimeEntryField* box : {hourBox_, minuteBox_, secondBox_}) box->gotFocus();
    TimeTriple now;
    ClockHelper(*services_.clock).NowTriple(now);
    hourBox_->setNumber(now.hour);
    minuteBox_->setNumber(now.minute);
    secondBox_->setNumber(now.second);
}

void TaskEditorWindow::ownSoundClicked() {
    const bool on = ownSoundCheck_->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{ownSoundBox_, browseButton_, playCountBox_, countSpin_, testLink_})
        w->setEnabled(on);
    if (on) {
        if (IsGrey(ownSoundBox_)) ownSoundBox_->clear();
        setHint(ownSoundBox_, false);
    } else {
        setHint(ownSoundBox_, true);
        ownSoundBox_->setText(U("使用全局闹铃"));
    }
}

void TaskEditorWindow::testSound() {
    if (!testing_) {
        if (!player_ && services_.makePlayer) player_ = services_.makePlayer();
        // A file the player cannot open makes the test silent; the caption still turns, and
        // turns back at once, as when a sound ends.
        if (player_ && player_->Open(ownSoundBox_->text())) (void)player_->Play();
        testing_ = true;
        testLink_->setText(U("停止测试"));
        testEndWatch_->start();
    } else {
        testEndWatch_->stop();
        if (player_) player_->Stop();
        testing_ = false;
        testLink_->setText(U("测试铃声"));
        playCountBox_->setEnabled(ownSoundCheck_->isChecked());
    }
}

void TaskEditorWindow::stepCount(int delta) {
    // -1 (until dismissed) lies next to 1: 0 plays nothing and is stepped over.
    int value = platform::ParseLeadingInt(playCountBox_->text()) + delta;
    if (value == 0) value = delta > 0 ? 1 : OwnSound::kUntilDismissed;
    playCountBox_->setText(QString::number(std::clamp(value, int(OwnSound::kUntilDismissed), int(OwnSound::kMaxCount))));
}

void TaskEditorWindow::done(int result) {
    if (player_) player_->Stop();
    QDialog::done(result);
}

void TaskEditorWindow::OpenDayPicker() {
    DayPickerWindow picker(*this);
    emit dayPickerOpening(&picker);
    picker.exec();
}

void TaskEditorWindow::Save() {
    widgets::MessageBoxes& boxes = *services_.boxes;
    if (hourBox_->showsPlaceholder() || minuteBox_->showsPlaceholder() || secondBox_->showsPlaceholder()) {
        boxes.Show(this, widgets::BoxIcon::Warning, U("响铃时间"), U("时、分、秒不能为空！"));
        return;
    }
    const int r = recurrence();
    DayCodeCheck days;
    if (r == kWeekly || r == kMonthly) {
        // The grey example is not a code the user chose. A code that names no day would save
        // a task that can never ring; one with parts that name no day would ring on fewer days
        // than the user meant: neither is saved.
        if (!codeShowsExample()) days = CheckDayCode(codeField_->text(), r);
        if (days.days.empty()) {
            boxes.Show(this, widgets::BoxIcon::Warning, U("循环周期"),
                       U("请正确输入“") + (r == kWeekly ? U("星期") : U("月份")) + U("”周期！"));
            return;
        }
        if (!days.invalid.isEmpty()) {
            boxes.Show(this, widgets::BoxIcon::Warning, U("循环周期"),
                       InvalidDayPartsText(days, r) + U("\n请改正后再保存。"));
            return;
        }
    }

    const QByteArray b = ScheduleBytes(r, days.days);
    const QByteArray c = ClockHelper::ToBytes({hourBox_->value(), minuteBox_->value(), secondBox_->value()});
    const QString d = (promptCheck_->isChecked() ? QStringLiteral("1") : QStringLiteral("0")) + promptBox_->text();
    // The own sound is checked here, where a box can say what is wrong: a ring must not find
    // out at its second that the file is not there.
    const bool own = ownSoundCheck_->isChecked() && !ownSoundBox_->text().isEmpty();
    if (own) {
        bool number = false;
        const int count = playCountBox_->text().toInt(&number);
        if (!number || count == 0 || count < OwnSound::kUntilDismissed || count > OwnSound::kMaxCount) {
            boxes.Show(this, widgets::BoxIcon::Warning, U("独立闹铃"),
                       U("闹铃播放次数应为 1 到 999 之间的数，或 -1（一直播放到关闭响铃窗口）。"));
            return;
        }
        const QFileInfo file(ownSoundBox_->text());
        if (!file.isFile() || !file.isReadable()) {
            boxes.Show(this, widgets::BoxIcon::Warning, U("独立闹铃"),
                       U("找不到独立闹铃文件，或它不可读取：\n") + ownSoundBox_->text());
            return;
        }
    }
    const QString e = own ? QStringLiteral("1|") + playCountBox_->text() + QLatin1Char('|') + ownSoundBox_->text()
                          : QStringLiteral("0|") + playCountBox_->text() + QLatin1Char('|');
    const TaskFields fields{b, c, d, e};

    TaskStore& store = *services_.store;
    Scheduler& scheduler = *services_.scheduler;
    platform::Status written = platform::Status::absent();
    if (editing()) {
        scheduler.PurgeDeletedTasks();
        if (countdownType_ != 0) {
            // A countdown that has gone is over, and is not set again behind the user's back.
            // A new time is a time of day: the countdown then rings when the clock next shows it.
            std::optional<qint64> due;
            if (c != loadedC_) {
                const platform::ClockReading now = services_.clock->read();
                const QTime at(hourBox_->value(), minuteBox_->value(), secondBox_->value());
                const QDate today = now.local().date;
                due = platform::LocalToInstantMs(now.zone, today, at);
                if (*due <= now.ms) due = platform::LocalToInstantMs(now.zone, today.addDays(1), at);
            }
            written = store.UpdateCountdown(fields, due);
        } else {
            written = store.UpdateKey(key_, fields);
            // Rung and deleted while the editor was open: the edited task is not lost.
            if (written.isAbsent()) written = store.AddRecord(fields).with(platform::Unit{});
        }
    } else {
        written = store.AddRecord(fields).with(platform::Unit{});
    }

    if (written.isDone()) {
        // Planned before the box: a task saved for a few seconds from now must not wait for
        // someone to answer it.
        scheduler.RescanTasks();
        // The second line says when the task rings, or why it will not: a save the user
        // cannot check is a save the user does not trust.
        const platform::ClockReading now = services_.clock->read();
        const QString outlook = RingOutlookLine(TaskRingOutlook(b, c, now, services_.calendar), now.local().date);
        boxes.Show(this, widgets::BoxIcon::Information, U("保存任务"),
                   outlook.isEmpty() ? U("数据成功保存！") : U("数据成功保存！\n") + outlook);
        emit saved();
        accept();
    } else {
        // The file and the cause, as quick add says them.
        const QString why = written.isFailed() ? store.FailureText(written.failure()) : U("这项倒计时已经结束");
        boxes.Show(this, widgets::BoxIcon::Critical, U("保存任务"), U("数据保存失败！") + QLatin1Char('\n') + why);
        scheduler.RescanTasks();
    }
}

// ---------------------------------------------------------------------------------------

DayPickerWindow::DayPickerWindow(TaskEditorWindow& editor) : QDialog(&editor), editor_(editor) {
    setObjectName(QStringLiteral("DayPickerWindow"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* list = editor.findChild<QComboBox*>(QStringLiteral("组合框1"));
    setWindowTitle(list ? list->currentText() : QString());
    weekly_ = editor.recurrence() == kWeekly;

    auto* first = new QCheckBox(weekly_ ? U("日") : U("1号"), this);
    first->setObjectName(QStringLiteral("选择框1"));
    first->setGeometry(8, 8, 49, 21);
    boxes_.append(first);
    const int count = weekly_ ? 7 : 31;
    static const char* const kNumerals[] = {"一", "二", "三", "四", "五", "六"};
    for (int i = 1; i < count; ++i) {
        auto* box = new QCheckBox(weekly_ ? U(kNumerals[i - 1]) : QString::number(i + 1) + U("号"), this);
        box->setObjectName(QStringLiteral("选择框1_%1").arg(i + 1));
        box->setGeometry(8 + 49 * (i % 7), 8 + 24 * (i / 7), 49, 21);
        boxes_.append(box);
    }
    for (QCheckBox* box : boxes_) {
        box->setAccessibleName(weekly_ ? U("星期") + box->text() : box->text());
        connect(box, &QCheckBox::clicked, this, &DayPickerWindow::writeCode);
    }
    setFixedSize(349, weekly_ ? 34 : 133);

    if (editor.codeShowsExample()) editor.codeGotFocus();
    for (int day : CheckDayCode(editor.codeField()->text(), weekly_ ? kWeekly : kMonthly).days)
        boxes_[weekly_ ? day % 7 : day - 1]->setChecked(true);
}

void DayPickerWindow::writeCode() {
    QString code;
    if (weekly_) {
        if (boxes_[0]->isChecked()) code += QStringLiteral("7,");
        for (int i = 1; i <= 6; ++i)
            if (boxes_[i]->isChecked()) code += QString::number(i) + QLatin1Char(',');
    } else {
        for (int day = 1; day <= 31; ++day)
            if (boxes_[day - 1]->isChecked()) code += QString::number(day) + QLatin1Char(',');
    }
    if (code.endsWith(QLatin1Char(','))) code.chop(1);
    editor_.codeField()->setText(code);
}

}  // namespace tolvane::ui
