/*
 * Builds the "岚绫会梦" window: DrawPicture paints the picture layer by layer with QPainter, and
 * DreamText returns the story as fixed text. The constructor makes a fixed-size top-level window
 * that shows both, with the picture in a label on the left and the text in a read-only box on the
 * right.
 */
#include "ui/DreamWindow.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadialGradient>

#include "platform/widgets/WindowFit.h"

namespace tolvane::ui {
namespace {

// The window's outer size is 468 x 297; a fixed frame takes 3 pixels at the sides and the
// bottom and a 26-pixel caption.
constexpr int kClientWidth = 468 - 6;
// Worked: 468 - 6 = 462 wide and 297 - 29 = 268 high, one pixel taller than the picture.
constexpr int kClientHeight = 297 - 29;

}  // namespace

QImage DreamWindow::DrawPicture() {
    // The pixels start uninitialised; the opaque sky fill below covers the whole image before
    // anything else is drawn.
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // A night sky that pales towards a meadow.
    QLinearGradient sky(0, 0, 0, kPictureHeight);
    sky.setColorAt(0.0, QColor(0x12, 0x16, 0x3a));
    sky.setColorAt(0.6, QColor(0x4a, 0x3d, 0x7a));
    sky.setColorAt(1.0, QColor(0x9c, 0x7c, 0xb0));
    p.fillRect(image.rect(), sky);
    // From here on, shapes are filled with no outline. Each later shape is painted over the
    // earlier ones, so the drawing order sets what is in front.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xf6, 0xd0));
    const QPointF stars[] = {{14, 18}, {40, 9}, {63, 30}, {101, 14}, {124, 40}, {22, 61}, {88, 52}, {117, 78}};
    for (const QPointF& s : stars) p.drawEllipse(s, 1.2, 1.2);
    // Crescent moon: a pale disc, then a disc in the sky's top colour shifted by (5, -4) with a
    // radius one smaller, which leaves only the lower-left rim showing.
    p.drawEllipse(QPointF(106, 34), 11, 11);
    p.setBrush(QColor(0x12, 0x16, 0x3a));
    p.drawEllipse(QPointF(111, 30), 10, 10);

    // The meadow.
    p.setBrush(QColor(0x3f, 0x6b, 0x4c));
    QPainterPath hill;
    hill.moveTo(0, 230);
    hill.cubicTo(40, 214, 96, 220, kPictureWidth, 226);
    hill.lineTo(kPictureWidth, kPictureHeight);
    hill.lineTo(0, kPictureHeight);
    hill.closeSubpath();
    p.drawPath(hill);

    // A girl seen from behind, long dark hair and a pale dress, looking at the light.
    p.setBrush(QColor(0xe8, 0xe4, 0xf4));
    QPainterPath dress;
    dress.moveTo(56, 150);
    dress.lineTo(82, 150);
    dress.lineTo(94, 232);
    dress.lineTo(44, 232);
    dress.closeSubpath();
    p.drawPath(dress);
    p.setBrush(QColor(0x2a, 0x1e, 0x2e));
    QPainterPath hair;
    hair.moveTo(69, 112);
    hair.cubicTo(50, 112, 48, 134, 50, 150);
    hair.cubicTo(52, 176, 46, 196, 54, 206);
    hair.lineTo(84, 206);
    hair.cubicTo(92, 196, 86, 176, 88, 150);
    hair.cubicTo(90, 134, 88, 112, 69, 112);
    p.drawPath(hair);
    p.setBrush(QColor(0xd9, 0x4f, 0x6a));
    p.drawEllipse(QPointF(80, 122), 4, 3);  // a ribbon

    // The opened egg, glowing, at her feet.
    QRadialGradient glow(QPointF(104, 236), 34);
    // The gradient's radius, 34, matches the ellipse's radius, so the glow fades to fully
    // transparent exactly at its edge.
    glow.setColorAt(0.0, QColor(255, 250, 210, 230));
    glow.setColorAt(1.0, QColor(255, 250, 210, 0));
    p.setBrush(glow);
    p.drawEllipse(QPointF(104, 236), 34, 34);
    const QColor shell[] = {QColor(0xf2, 0x6b, 0x5b), QColor(0xf5, 0xc1, 0x4b), QColor(0x5b, 0xb8, 0xe8)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(shell[i]);
        // Angles are in sixteenths of a degree: starting at 180° and sweeping 180° draws each
        // rect's lower half. Each band is 3 pixels lower and 2 pixels shorter; for example, i = 2
        // gives the rect (94, 234, 20, 12).
        p.drawPie(QRectF(94, 228 + i * 3, 20, 16 - i * 2), 180 * 16, 180 * 16);
    }
    // The painter is ended so that all painting on the image is finished before the image is
    // returned.
    p.end();
    return image;
}

QString DreamWindow::DreamText() {
    return QString::fromUtf8(
        "做梦的人：Merrow　　2010年8月10日\n"
        "\n"
        "　　那晚改完最后一个错误，已经是凌晨三点。我趴在键盘上，本想只闭一会儿眼睛，却一下子"
        "走进了一片开满小白花的草地。风是暖的，远处有虫子在叫，天上的星星低得好像伸手就能摘到。"
        "我知道自己在做梦，可是一点也不想醒。\n"
        "\n"
        "　　草地中间站着一个穿浅色裙子的女孩，长头发上系着一根红色的丝带。她背对着我，正看着"
        "脚边一个发光的东西。我走近才发现，那是一个裂开的彩色的蛋，光就是从里面透出来的。\n"
        "\n"
        "　　她回过头，笑着说：“你终于来了。我叫岚绫，一直住在你的闹钟里。每天早上叫你起床的，"
        "就是我呀。”我愣住了，脑子里还转着没写完的"
        "代码，不知道该说什么，只好问她：“那你会不会觉得累？”\n"
        "\n"
        "　　她摇摇头：“只要你听见了，我就不累。不过，你总是按掉我以后又睡过去。”说完她自己先笑了"
        "起来。我们坐在草地上聊了很久，聊那些被我写坏又修好的功能，"
        "聊她最喜欢的那首铃声，一直聊到天边开始发白，那个蛋的光也一点点暗了下去。\n"
        "\n"
        "　　后来我真的被闹铃叫醒了。屏幕还亮着，窗外的天正好发白。我把这个版本叫作“岚绫会梦纪念版”，"
        "想记住那个梦，也想记住那句话：听见了，就起来吧。");
}

// No parent plus Qt::Window makes this a top-level window owned by no other window.
DreamWindow::DreamWindow() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("DreamWindow"));
    setWindowTitle(QString::fromUtf8(kTitle));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kClientWidth, kClientHeight);
    widgets::DropMaximizeButton(this);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("图片框1"));
    picture->setGeometry(0, 0, kPictureWidth, kPictureHeight);
    picture->setPixmap(QPixmap::fromImage(DrawPicture()));
    picture->setAccessibleName(QString::fromUtf8("岚绫与彩色的蛋"));

    auto* text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("编辑框1"));
    // 144 + 318 = 462 fills the client width beside the 137-pixel picture; 8 + 251 = 259 stays
    // within its 268-pixel height.
    text->setGeometry(144, 8, 318, 251);
    text->setReadOnly(true);
    // The text is read-only, but it can still be selected by mouse and keyboard so it can be
    // copied.
    text->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    text->setPlainText(DreamText());
    text->setAccessibleName(QString::fromUtf8(kTitle));
}

}  // namespace tolvane::ui
