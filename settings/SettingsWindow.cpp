/*
 * Builds the settings dialog as three tab pages of fixed-position controls. It fills them from
 * AppConfig when constructed and writes all of them back on "保存设置". Open keeps one dialog at a
 * time through a static QPointer and only brings it forward while it exists. Saving runs every
 * setter and gathers the names of those that failed into one message box; otherwise it shows a
 * confirmation line between the buttons. Any later toggle or selection clears that line, so it
 * never claims that unsaved changes were saved.
 */
#include "settings/SettingsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

#include "platform/AutostartEntry.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/WindowFit.h"
#include "settings/AppConfig.h"

namespace tolvane {
namespace {

// Captions and object names are written as UTF-8 literals; decoding them as UTF-8 keeps the
// Chinese text intact.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The window's outer size is 324 x 288; a fixed frame takes 3 pixels at the sides and the
// bottom and a 26-pixel caption.
constexpr int kClientWidth = 324 - 6;
// The client area is 318 x 259: 324 less 3 + 3 at the sides, and 288 less the 26-pixel caption and
// 3 at the bottom.
constexpr int kClientHeight = 288 - 29;

template <typename W>
W* Place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(U(name));
    w->setGeometry(x, y, width, height);
    return w;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* caption, int x, int y, int width, bool enabled) {
    // Every check box is 21 pixels high; only the width varies.
    auto* box = Place(new QCheckBox(U(caption), parent), name, x, y, width, 21);
    box->setEnabled(enabled);
    return box;
}

// One tab page: a plain container that holds the tab's controls.
QWidget* Page(QTabWidget* tabs, const char* tab, const char* container) {
    // The controls go into an inner named container at 4,4, sized 285 x 156, so their coordinates
    // are relative to that container rather than to the tab page. The page itself takes the
    // container's name plus "_页".
    auto* page = new QWidget;
    page->setObjectName(U(container) + QStringLiteral("_页"));
    auto* box = Place(new QWidget(page), container, 4, 4, 285, 156);
    box->setAccessibleName(U(tab));
    tabs->addTab(page, U(tab));
    return box;
}

}  // namespace

SettingsWindow::SettingsWindow(SettingsWindowServices services, QWidget* owner)
    : QDialog(owner), services_(std::move(services)) {
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(U(kTitle));
    // Window-modal: the dialog blocks only its owner window, not the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedSize(kClientWidth, kClientHeight);
    widgets::DropMaximizeButton(this);
    buildControls();
    // Loading comes after building, because it sets the controls that buildControls made.
    load();
}

SettingsWindow* SettingsWindow::Open(SettingsWindowServices services, QWidget* owner) {
    // One dialog per process. The pointer turns null once the dialog is deleted on close, and the
    // next Open then builds a new dialog with the services given then. While a dialog exists, the
    // services and owner of later calls are ignored.
    static QPointer<SettingsWindow> open;
    if (!open) {
        open = new SettingsWindow(std::move(services), owner);
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Brings an already open dialog to the front and gives it the focus instead of making a second
    // one.
    open->show();
    open->raise();
    open->activateWindow();
    return open;
}

void SettingsWindow::buildControls() {
    tabs_ = Place(new QTabWidget(this), "选择夹1", 8, 8, 302, 194);
    tabs_->setAccessibleName(U(kTitle));

    QWidget* program = Page(tabs_, "程序", "外形框1");
    autostart_ = Check(program, "选择框_开机自动启动", "Tolvane 随系统启动", 8, 8, 216, true);
    shake_ = Check(program, "选择框_窗口抖动", "为响铃提示窗口开启窗口抖动效果", 8, 32, 216, true);
    auto* closeLabel = Place(new QLabel(U("点击主程序关闭按钮时："), program), "标签6", 8, 64, 144, 21);
    // The item index is what config/emsg stores: 0 ask, 1 minimize to the notification area, 2
    // quit.
    closeAction_ = Place(new QComboBox(program), "组合框_退出提示", 143, 64, 130, 21);
    closeAction_->addItems({U("每次都询问"), U("最小化到通知区域"), U("退出程序")});
    closeAction_->setAccessibleName(U("点击主程序关闭按钮时"));
    closeLabel->setBuddy(closeAction_);

    QWidget* chime = Page(tabs_, "整点报时", "外形框3");
    chime_ = Check(chime, "选择框_启用整点报时", "启用整点报时", 8, 8, 102, true);
    chimeSpeakTime_ = Check(chime, "选择框_整点报时_语音朗读时间", "语音朗读 时间", 24, 32, 112, true);
    chimeShowWindow_ = Check(chime, "选择框_整点报时_显示提示窗口", "显示提示窗口", 24, 56, 102, true);

    QWidget* sound = Page(tabs_, "声音", "外形框2");
    globalSounds_ = Check(sound, "选择框_启用全局闹铃", "启用全局闹铃", 8, 9, 102, true);
    auto* soundButton = Place(new QPushButton(U("设置闹铃"), sound), "按钮_设置闹铃", 115, 8, 68, 23);
    auto* group = Place(new QGroupBox(U("TTS语音朗读"), sound), "分组框1", 8, 46, 270, 103);
    tts_ = Check(group, "选择框_启用TTS", "启用TTS语音朗读", 8, 16, 216, true);
    ttsSpeakTime_ = Check(group, "选择框_TTS_朗读时间", "朗读时间", 24, 40, 96, true);
    ttsSpeakPrompt_ = Check(group, "选择框_TTS_朗读提示语", "朗读提示语", 112, 40, 96, true);
    auto* timingLabel = Place(new QLabel(U("朗读时机："), group), "标签5", 24, 70, 72, 21);
    ttsTiming_ = Place(new QComboBox(group), "组合框_TTS_朗读时机", 88, 70, 169, 21);
    // Index 0, 1 and 2 here match tts/rdo as the ring reads it: before, with and after the sounds.
    ttsTiming_->addItems({U("播放闹铃前"), U("播放闹铃的同时进行朗读"), U("播放闹铃后")});
    ttsTiming_->setAccessibleName(U("朗读时机"));
    timingLabel->setBuddy(ttsTiming_);
    group->setAccessibleName(U("TTS语音朗读"));
    soundButton->setAccessibleName(U("设置闹铃"));

    auto* cancel = Place(new QPushButton(U("取消(&C)"), this), "按钮2", 8, 217, 96, 29);
    auto* save = Place(new QPushButton(U("保存设置(&S)"), this), "按钮1", 217, 217, 93, 29);
    // Between the buttons: the save's answer, where the eye is after the click.
    savedLine_ = Place(new QLabel(this), "标签_保存结果", 108, 217, 105, 29);
    savedLine_->setAlignment(Qt::AlignCenter);
    savedLine_->setAccessibleName(U("保存结果"));
    // Enter in the window must not save by surprise: no button is the default.
    cancel->setAutoDefault(false);
    save->setAutoDefault(false);

    tabs_->setCurrentIndex(0);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] { (void)Save(); });
    // A change after the save is not saved yet: the line would say otherwise.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::toggled, savedLine_, &QLabel::clear);
    for (QComboBox* list : findChildren<QComboBox*>())
        connect(list, &QComboBox::currentIndexChanged, savedLine_, &QLabel::clear);
    connect(soundButton, &QPushButton::clicked, this, [this] {
        // Without an openSoundManager callback the button does nothing.
        if (services_.openSoundManager) services_.openSoundManager();
    });
}

void SettingsWindow::load() {
    const AppConfig& c = *services_.config;
    autostart_->setChecked(c.IsAutostart());
    shake_->setChecked(c.GetWindowShake());
    closeAction_->setCurrentIndex(c.GetCloseAction());
    chime_->setChecked(c.GetChimeEnabled());
    chimeSpeakTime_->setChecked(c.GetChimeSpeakTime());
    chimeShowWindow_->setChecked(c.GetChimeShowWindow());
    globalSounds_->setChecked(c.GetGlobalSoundsEnabled());
    tts_->setChecked(c.GetTtsEnabled());
    ttsSpeakTime_->setChecked(c.GetTtsSpeakTime());
    ttsSpeakPrompt_->setChecked(c.GetTtsSpeakPrompt());
    ttsTiming_->setCurrentIndex(c.GetTtsTiming());
}

bool SettingsWindow::Save() {
    AppConfig& c = *services_.config;
    QStringList failed;
    // Every setter runs, in the order of the tabs, whatever the ones before it did: one
    // setting that cannot be saved must not keep the others from being saved.
    const bool autostart = autostart_->isChecked();
    // A failed autostart change is reported with the folder it concerns. The folder is named in
    // words when the platform gives no path.
    if (!c.SetAutostart(autostart)) {
        const QString folder = platform::AutostartFolder();
        failed << (autostart ? U("Tolvane 随系统启动：无法在“%1”中建立自动启动项。")
                             : U("Tolvane 随系统启动：无法删除“%1”中的自动启动项。"))
                          .arg(folder.isEmpty() ? U("自动启动文件夹") : folder);
    }
    // A braced initializer evaluates its elements in order, so the setters run one after another
    // as listed, each whatever the ones before it returned.
    const struct {
        bool saved;
        QString name;
    } values[] = {
        {c.SetWindowShake(shake_->isChecked()), shake_->text()},
        {c.SetCloseAction(closeAction_->currentIndex()), U("点击主程序关闭按钮时")},
        {c.SetChimeEnabled(chime_->isChecked()), chime_->text()},
        {c.SetChimeSpeakTime(chimeSpeakTime_->isChecked()), chimeSpeakTime_->text()},
        {c.SetChimeShowWindow(chimeShowWindow_->isChecked()), chimeShowWindow_->text()},
        {c.SetGlobalSoundsEnabled(globalSounds_->isChecked()), globalSounds_->text()},
        {c.SetTtsEnabled(tts_->isChecked()), tts_->text()},
        {c.SetTtsSpeakTime(ttsSpeakTime_->isChecked()), ttsSpeakTime_->text()},
        {c.SetTtsSpeakPrompt(ttsSpeakPrompt_->isChecked()), ttsSpeakPrompt_->text()},
        {c.SetTtsTiming(ttsTiming_->currentIndex()), U("朗读时机")},
    };
    QStringList unwritten;
    for (const auto& v : values)
        if (!v.saved) unwritten << v.name;
    // All failed writes share one line: two failures read as "name1、name2：无法写入设置文件…" followed by
    // the file's path.
    if (!unwritten.isEmpty())
        failed << U("%1：无法写入设置文件“%2”。").arg(unwritten.join(U("、")), c.path());
    if (failed.isEmpty()) {
        savedLine_->setText(U(kSavedText));
        return true;
    }
    // Clears the line so a success shown by an earlier save does not stay up beside the failure
    // box.
    savedLine_->clear();

    // Without injected message boxes, the program's default ones show the failure.
    widgets::MessageBoxes& boxes = services_.boxes ? *services_.boxes : widgets::DefaultMessageBoxes();
    (void)boxes.Show(this, widgets::BoxIcon::Critical, U(kSaveFailedTitle),
                     U("以下设置未能保存：\n\n") + failed.join(QLatin1Char('\n')));
    return false;
}

}  // namespace tolvane
