#include "ui/AboutWindow.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <algorithm>

#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/WindowFit.h"
#include "ui/DreamWindow.h"

namespace tolvane::ui {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The window's outer size is 280 x 224; a fixed frame takes 3 pixels at the sides and the
// bottom and a 26-pixel caption.
constexpr int kClientWidth = 280 - 6;
constexpr int kClientHeight = 224 - 29;
// Where the gap of the edition title starts: the left of "岚".
constexpr int kGapX = 102;
const QColor kRed(255, 0, 0);

QLabel* NameLabel(QWidget* parent, const char* name, const char* text, int x, int width, const QFont& font) {
    auto* label = new QLabel(U(text), parent);
    label->setObjectName(U(name));
    label->setGeometry(x, 8, width, 20);
    label->setFont(font);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    // Reachable by keyboard like a button: Tab moves to it, Space or Return clicks it.
    label->setFocusPolicy(Qt::StrongFocus);
    label->setCursor(Qt::PointingHandCursor);
    label->setAccessibleName(U(text));
    return label;
}

bool IsRed(const QLabel* label) { return label->palette().color(QPalette::WindowText) == kRed; }

}  // namespace

QStringList AboutWindow::AboutLines(const QString& dataDir) {
    QStringList lines{
        U("软件名：Tolvane"),
        U("版本：2.0 Beta (岚绫会梦纪念版)"),
        U("编译日期：2010.8.10"),
        U("作者：Merrow   Debugger：Rovik"),
        U("联系：程序目录中的 feedback.html　邮箱：feedback@tolvane.invalid"),
        U("官方网站：http://tolvane.invalid/"),
        QString(),
        U("Tolvane 是一个多任务闹钟：到了设定的时间就响铃提醒，能通过网络校准电脑的时间，"
          "响铃的声音也可以自己挑选。它不需要安装，解压后在所在的文件夹里直接运行即可。"),
    };
    // Where task.edb, music.db and config.ini are: beside the program, or in the user's data
    // folder when the program's own folder cannot be written (an installed package).
    if (!dataDir.isEmpty()) lines.insert(5, U("数据文件夹：") + dataDir);
    return lines;
}

AboutWindow::AboutWindow(QWidget* owner, widgets::MessageBoxes* boxes, const QString& dataDir)
    : QDialog(owner), boxes_(boxes ? boxes : &widgets::DefaultMessageBoxes()) {
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(U(kTitle));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kClientWidth, kClientHeight);
    widgets::DropMaximizeButton(this);

    QFont bold = font();
    bold.setPixelSize(16);
    bold.setBold(true);
    title_ = new QLabel(U(kEditionTitle), this);
    title_->setObjectName(QStringLiteral("标签1"));
    title_->setGeometry(8, 8, 269, 20);
    title_->setFont(bold);
    title_->setAccessibleName(QStringLiteral("Tolvane 2.0 岚绫会梦纪念版"));
    // Whatever the font, the gap must lie under "岚" and "绫": the part before it is moved
    // right until the gap starts where they do.
    const QFontMetrics metrics(bold);
    const int before = metrics.horizontalAdvance(QStringLiteral("Tolvane 2.0 "));
    const int indent = kGapX - 8 - before;
    title_->setIndent(std::max(indent, 0));
    const int gapX = indent >= 0 ? kGapX : 8 + before;
    // Each character takes the place of exactly one ideographic space of the title's font,
    // so the four glyphs "岚绫会梦" stand at one even pitch, whatever the font: a fixed
    // minimum would push "绫" against "会".
    const int cell = metrics.horizontalAdvance(QChar(0x3000));
    lan_ = NameLabel(this, "透明标签_岚", "岚", gapX, std::max(cell, metrics.horizontalAdvance(U("岚"))), bold);
    ling_ = NameLabel(this, "透明标签_绫", "绫", gapX + cell, std::max(cell, metrics.horizontalAdvance(U("绫"))), bold);
    lan_->installEventFilter(this);
    ling_->installEventFilter(this);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("编辑框2"));
    text_->setGeometry(8, 40, 263, 153);
    text_->setReadOnly(true);
    // Read-only, yet reachable by keyboard so the text can be read and selected.
    text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    text_->setPlainText(AboutLines(dataDir).join(QLatin1Char('\n')));
    text_->setAccessibleName(QStringLiteral("关于 Tolvane"));

    setTabOrder(lan_, ling_);
    setTabOrder(ling_, text_);
}

AboutWindow* AboutWindow::Open(QWidget* owner, const QString& dataDir) {
    static QPointer<AboutWindow> open;
    if (!open) {
        open = new AboutWindow(owner, nullptr, dataDir);
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    open->show();
    open->raise();
    open->activateWindow();
    return open;
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* label = watched == lan_ ? lan_ : watched == ling_ ? ling_ : nullptr;
    if (label) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            nameClicked(label);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                nameClicked(label);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AboutWindow::nameClicked(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, kRed);
    label->setPalette(p);
    if (IsRed(lan_) && IsRed(ling_)) runDialogue();
}

void AboutWindow::runDialogue() {
    using widgets::BoxButtons;
    using widgets::BoxIcon;
    const QString thing = U("神秘东西");
    const QString egg = U("彩色的蛋");
    (void)boxes_->Show(this, BoxIcon::Information, thing, U("屏幕前的某人：咦，我好像碰到了什么东西！"));
    (void)boxes_->Show(this, BoxIcon::Information, thing, U("屏幕前的某人：哇，原来是一个彩色的蛋！"));
    if (boxes_->Show(this, BoxIcon::Question, egg, U("某人心想：要打开那个蛋看看吗？"), BoxButtons::YesNo) !=
        widgets::BoxAnswer::Yes) {
        (void)boxes_->Show(this, BoxIcon::None, egg, U("屏幕前的某人：这蛋没意思，不看了！"));
        return;
    }
    (void)boxes_->Show(this, BoxIcon::Information, egg,
                       U("“咕噜！”(Rovik：谁在流口水？)\n\n某人打开了彩蛋。几秒后，这蛋突然放出万丈光芒！\n"
                         "好像有什么东西在某人面前出现了……"));
    // No owner: the dream stays when the About box is closed.
    auto* dream = new DreamWindow;
    dream->show();
}

}  // namespace tolvane::ui
