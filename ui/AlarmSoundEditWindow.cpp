/*
 * A modal dialog for editing one alarm sound: it places the name, file and play-count fields, an
 * up-down control, a test link and OK/Cancel at fixed positions, and entry() hands the edited
 * texts back. Play-count changes from the up-down control and from the Up and Down keys both go
 * through step(). The test link toggles the caller's flag; while a sound plays, a timer polls the
 * player every kEndPollMs and resets the link once playback stops by itself. The destructor closes
 * the player but leaves the flag as it is.
 */
#include "ui/AlarmSoundEditWindow.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "platform/LeadingInt.h"
#include "ui/FileDialogs.h"
#include "ui/LinkLabel.h"
#include "ui/UpDownControl.h"

namespace tolvane::ui {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Sets the object name, accessible name and geometry, and returns the widget with its own type, so
// it can be built, placed and assigned in one expression.
template <typename W>
W* Place(W* w, const char* name, const char* accessible, int x, int y, int width, int height) {
    w->setObjectName(U(name));
    w->setAccessibleName(U(accessible));
    w->setGeometry(x, y, width, height);
    return w;
}

// Outer size 375 x 173 with a 3-pixel frame and a 26-pixel caption.
constexpr int kClientWidth = 375 - 6;
// 173 - 29 = 144: the 26-pixel caption plus the 3-pixel bottom frame.
constexpr int kClientHeight = 173 - 29;

// Up and Down in the play-count box step it like the arrows beside it.
class StepKeys final : public QObject {
public:
    StepKeys(QObject* parent, std::function<void(int)> step) : QObject(parent), step_(std::move(step)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
        step_(key == Qt::Key_Up ? 1 : -1);
        return true;
    }

private:
    std::function<void(int)> step_;
};

}  // namespace

AlarmSoundEditWindow::AlarmSoundEditWindow(const Entry& entry, std::unique_ptr<platform::MediaPlayer> player,
                                           FileDialogs& dialogs, bool& testFlag, QWidget* owner)
    : QDialog(owner), player_(std::move(player)), dialogs_(dialogs), testFlag_(testFlag) {
    setObjectName(QStringLiteral("AlarmSoundEditWindow"));
    setWindowTitle(U(kTitle));
    setFixedSize(kClientWidth, kClientHeight);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    auto* nameLabel = Place(new QLabel(U("闹铃名称："), this), "标签1", "闹铃名称", 8, 8, 80, 20);
    nameBox_ = Place(new QLineEdit(entry.name, this), "编辑框_闹铃名称", "闹铃名称", 98, 8, 262, 20);
    nameLabel->setBuddy(nameBox_);
    auto* fileLabel = Place(new QLabel(U("闹铃文件："), this), "标签2", "闹铃文件", 8, 39, 80, 20);
    fileBox_ = Place(new QLineEdit(this), "编辑框_闹铃文件", "闹铃文件", 98, 39, 233, 21);
    fileBox_->setMaxLength(511);
    fileBox_->setText(entry.filePath);
    fileLabel->setBuddy(fileBox_);
    auto* browse = Place(new QPushButton(U("…"), this), "按钮_浏览文件", "浏览闹铃文件", 335, 39, 25, 21);
    auto* countLabel = Place(new QLabel(U("闹铃播放次数："), this), "标签5", "闹铃播放次数", 8, 70, 95, 21);
    countBox_ = Place(new QLineEdit(this), "编辑框_播放次数", "闹铃播放次数", 98, 70, 38, 21);
    // Integer input: digits with an optional leading minus, three characters at most.
    countBox_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), countBox_));
    // Together with the validator this admits entries such as "-12" or "120"; step() then clamps
    // what it writes.
    countBox_->setMaxLength(3);
    countBox_->setText(entry.playCount);
    countLabel->setBuddy(countBox_);
    auto* spin = Place(new UpDownControl(this), "调节器_播放次数", "调节播放次数", 137, 70, 17, 21);
    Place(new QLabel(U("次"), this), "标签3", "次", 162, 70, 17, 21);
    testLink_ = Place(new LinkLabel(U("测试铃声"), this), "超级链接框_测试铃声", "测试铃声",
                      297, 70, 63, 21);
    testLink_->setFocusPolicy(Qt::StrongFocus);
    auto* ok = Place(new QPushButton(U("确定"), this), "按钮1", "确定", 219, 107, 66, 25);
    auto* cancel = Place(new QPushButton(U("取消"), this), "按钮2", "取消", 294, 107, 66, 25);
    // As the default button, OK is pressed when Return is hit in a line edit.
    ok->setDefault(true);

    setTabOrder(nameBox_, fileBox_);
    setTabOrder(fileBox_, browse);
    setTabOrder(browse, countBox_);
    setTabOrder(countBox_, testLink_);
    setTabOrder(testLink_, ok);
    setTabOrder(ok, cancel);
    nameBox_->setFocus();

    // The filter is parented to the count box, so it is deleted with it; it returns true for Up
    // and Down, so the line edit never handles those keys itself.
    countBox_->installEventFilter(new StepKeys(countBox_, [this](int delta) { step(delta); }));
    connect(spin, &UpDownControl::stepped, this, &AlarmSoundEditWindow::step);
    connect(browse, &QPushButton::clicked, this, &AlarmSoundEditWindow::browse);
    connect(testLink_, &LinkLabel::pressed, this, &AlarmSoundEditWindow::toggleTest);
    // Runs only while a test sound plays.
    endWatch_ = new QTimer(this);
    endWatch_->setInterval(kEndPollMs);
    connect(endWatch_, &QTimer::timeout, this, &AlarmSoundEditWindow::checkTestEnded);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

AlarmSoundEditWindow::~AlarmSoundEditWindow() {
    // The test sound stops with the window; the flag stays as it is.
    if (player_) player_->Close();
}

// Aggregate order matters here: name, play count, then file path, matching Entry's members.
AlarmSoundEditWindow::Entry AlarmSoundEditWindow::entry() const {
    return {nameBox_->text(), countBox_->text(), fileBox_->text()};
}

void AlarmSoundEditWindow::browse() {
    // An empty result means the file dialog was cancelled, so the box keeps its old path.
    const QString chosen = dialogs_.OpenFile(this, U(kBrowseTitle), SoundFileFilters());
    if (!chosen.isEmpty()) fileBox_->setText(chosen);
}

void AlarmSoundEditWindow::toggleTest() {
    // A click while the flag is set always stops the test, whether a sound was heard or the test
    // was silent.
    if (testFlag_) {
        endWatch_->stop();
        if (player_) player_->Stop();
        testFlag_ = false;
        testLink_->setText(U("测试铃声"));
        return;
    }
    // A file the player cannot open makes the test silent; the caption still turns, so the
    // next click resets it.
    const bool playing = player_ && player_->Open(fileBox_->text()) && player_->Play();
    testFlag_ = true;
    testLink_->setText(U("停止测试"));
    // Without the timer, a silent test keeps the "停止测试" caption until it is clicked again.
    if (playing) endWatch_->start();
}

void AlarmSoundEditWindow::checkTestEnded() {
    // A timeout that arrives after the test was switched off, or with no player at all, only ends
    // the polling.
    if (!testFlag_ || !player_) {
        endWatch_->stop();
        return;
    }
    if (!player_->IsStopped()) return;
    // The sound ended by itself: the link offers the test again.
    endWatch_->stop();
    testFlag_ = false;
    testLink_->setText(U("测试铃声"));
}

void AlarmSoundEditWindow::step(int delta) {
    // Example: with "5" in the box, Up gives 6; at kMaxPlayCount another Up stays at the bound,
    // and the box is always rewritten as a plain number.
    const int value = std::clamp(platform::ParseLeadingInt(countBox_->text()) + delta, kMinPlayCount, kMaxPlayCount);
    countBox_->setText(QString::number(value));
}

}  // namespace tolvane::ui
