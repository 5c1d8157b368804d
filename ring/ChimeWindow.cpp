/*
 * The constructor builds the chime window's two labels, its fixed size and a single-shot timer.
 * Present finds that timer again by object name after placing and showing the window. A click or
 * the timer's timeout closes the window, which then deletes itself.
 */
#include "ring/ChimeWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

ChimeWindow::ChimeWindow(int hour, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                          Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("ChimeWindow"));
    setWindowTitle(QString::fromUtf8(kTitle));
    setAccessibleName(QString::fromUtf8(kTitle));
    setAttribute(Qt::WA_DeleteOnClose);
    // Seen, never in the way: the keyboard stays where the user is typing.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("现在时刻"), this);
    caption->setObjectName(QStringLiteral("标签_报时说明"));
    caption->setAlignment(Qt::AlignCenter);
    // The hour is padded to two digits: 7 shows as "07:00".
    auto* time = new QLabel(QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')), this);
    time->setObjectName(QStringLiteral("标签_报时时间"));
    time->setAccessibleName(QStringLiteral("报时时间"));
    time->setAlignment(Qt::AlignCenter);
    QFont big = time->font();
    big.setPixelSize(36);
    big.setBold(true);
    time->setFont(big);
    layout->addWidget(caption);
    layout->addWidget(time);
    setFixedSize(200, 110);
    auto* timeout = new QTimer(this);
    timeout->setObjectName(QStringLiteral("时钟_关闭"));
    timeout->setSingleShot(true);
    timeout->setInterval(kShowMs);
    // The timer is a child of the window and dies with it. It starts only in Present, so a window
    // that is never presented never closes by itself.
    connect(timeout, &QTimer::timeout, this, &QWidget::close);
}

void ChimeWindow::Present() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The window sits 16 pixels in from the right and 48 up from the bottom of the available
        // area. With no primary screen it stays where Qt places it.
        move(area.bottomRight() - QPoint(width() + 16, height() + 48));
    }
    show();
    raise();
    if (auto* timeout = findChild<QTimer*>(QStringLiteral("时钟_关闭"))) timeout->start();
}

void ChimeWindow::mousePressEvent(QMouseEvent* event) {
    // Accepting keeps the press from reaching a parent; a press of any mouse button closes the
    // window.
    event->accept();
    close();
}

}  // namespace tolvane
