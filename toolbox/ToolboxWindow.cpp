/*
 * Shows the toolbox's main window: a painted banner and three buttons for network time sync, the
 * date calculator and the game reminder setup, each run with services taken from context_. The
 * reminder button starts disabled. A time sync is built and run anew on every click, the
 * calculator is reused while it exists, and each reminder click creates a fresh setup window. The
 * closed signal follows only a close that was accepted.
 */
#include "toolbox/ToolboxWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

#include "toolbox/DateCalcWindow.h"
#include "toolbox/NetworkTimeSync.h"
#include "toolbox/WindowFrame.h"

namespace tolvane::toolbox {

QIcon ToolboxIcon() {
    QIcon icon;
    // Two icon sizes from the resources, so the platform can pick the one that fits.
    for (const char* size : {"16", "24"}) icon.addFile(QStringLiteral(":/tvxkit/icon%1.png").arg(QLatin1String(size)));
    return icon;
}

QPixmap DrawBanner(const QSize& size) {
    QPixmap banner(size);
    QPainter painter(&banner);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(0x1c, 0x4e, 0x8a));
    sky.setColorAt(1, QColor(0x4f, 0x9d, 0xd9));
    painter.fillRect(banner.rect(), sky);

    // A clock face at the left.
    const int r = size.height() / 2 - 14;
    const QPointF centre(18 + r, size.height() / 2.0 + 2);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(QColor(255, 255, 255, 40));
    painter.drawEllipse(centre, r, r);
    painter.drawLine(centre, centre + QPointF(0, -r * 0.6));
    painter.drawLine(centre, centre + QPointF(r * 0.45, r * 0.2));

    QFont font = painter.font();
    font.setPixelSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Text begins 16 pixels right of the face, at x = 54 + 36 + 16 = 106 for the 100-pixel banner.
    const QRect textArea(int(centre.x() + r + 16), 0, size.width(), size.height() + 4);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tolvane 工具箱"));
    return banner;
}

ToolboxWindow::ToolboxWindow(ToolboxContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("ToolboxWindow"));
    setWindowTitle(QStringLiteral("Tolvane工具箱"));
    // Its own windows (the calculator, the reminder) take it from here.
    setWindowIcon(ToolboxIcon());
    SetFixedOuterSize(this, 375, 196);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("图片框1"));
    // The label starts 5 pixels above the window, so the top of the banner is cut off.
    picture->setGeometry(0, -5, 375, 100);
    picture->setPixmap(DrawBanner(picture->size()));
    picture->setAccessibleName(QStringLiteral("Tolvane 工具箱"));

    auto button = [this](const char* name, const QString& caption, int x) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromUtf8(name));
        b->setGeometry(x, 107, 88, 48);
        return b;
    };
    QPushButton* sync = button("按钮1", QStringLiteral("网络对时"), 16);
    QPushButton* calc = button("按钮2", QStringLiteral("日期时间计算"), 140);
    QPushButton* reminder = button("按钮3", QStringLiteral("游戏时间提醒"), 264);
    // While disabled, the connection below never fires.
    reminder->setEnabled(false);

    connect(sync, &QPushButton::clicked, this, &ToolboxWindow::runNetworkTimeSync);
    connect(calc, &QPushButton::clicked, this, &ToolboxWindow::openDateCalc);
    connect(reminder, &QPushButton::clicked, this, &ToolboxWindow::openGameReminder);
}

void ToolboxWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The base handler leaves the event accepted, so closed is skipped only if something else has
    // ignored the close.
    if (event->isAccepted())
        emit closed();
}

void ToolboxWindow::runNetworkTimeSync() {
    // The address is read for each run, so an edited config.ini counts at once.
    NetworkTimeSync sync(context_.clock, context_.http, context_.clockSetter, context_.dialogs,
                         ReadTimePageUrl(context_.runDir + QStringLiteral("/config.ini")));
    sync.run();
}

void ToolboxWindow::openDateCalc() {
    // The existing calculator is brought forward rather than a second one opened.
    if (!dateCalc_) {
        dateCalc_ = new DateCalcWindow(context_.dialogs, this);
        dateCalc_->setAttribute(Qt::WA_DeleteOnClose);
    }
    dateCalc_->show();
    // Clears only the minimized flag, so a minimized calculator comes back while keeping any
    // maximized state.
    dateCalc_->setWindowState(dateCalc_->windowState() & ~Qt::WindowMinimized);
    dateCalc_->raise();
    dateCalc_->activateWindow();
}

void ToolboxWindow::openGameReminder() {
    auto* setup = new GameReminderSetupWindow(context_.clock, context_.sound, context_.globals,
                                              context_.runDir, this);
    // Each setup window deletes itself on close, and each new one reads config.ini again in its
    // constructor.
    setup->setAttribute(Qt::WA_DeleteOnClose);
    setup->show();
}

}  // namespace tolvane::toolbox
