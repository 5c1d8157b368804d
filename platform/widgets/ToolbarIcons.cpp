/*
 * Builds the toolbar icons. ToolbarIcon tries the theme names for the requested icon in order and
 * takes the first one the theme supplies at exactly 24 by 24; otherwise it falls back to
 * DrawnToolbarIcon. DrawnToolbarIcon paints the same picture with QPainter at four sizes.
 * ThemeNames and Draw are the two halves, and both switch on the same ToolIcon enum.
 */
#include "platform/widgets/ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tolvane::widgets {
namespace {

// Freedesktop names, the standard one first, then names common themes use.
QStringList ThemeNames(ToolIcon which) {
    switch (which) {
        case ToolIcon::Add: return {QStringLiteral("list-add"), QStringLiteral("document-new")};
        case ToolIcon::Edit: return {QStringLiteral("document-edit"), QStringLiteral("document-properties"),
                                     QStringLiteral("edit-rename")};
        case ToolIcon::Delete: return {QStringLiteral("edit-delete"), QStringLiteral("list-remove")};
        case ToolIcon::Enable: return {QStringLiteral("object-select"), QStringLiteral("dialog-ok-apply"),
                                       QStringLiteral("emblem-default")};
        case ToolIcon::Disable: return {QStringLiteral("process-stop"), QStringLiteral("dialog-cancel"),
                                        QStringLiteral("action-unavailable")};
        case ToolIcon::MoveUp: return {QStringLiteral("go-up"), QStringLiteral("arrow-up")};
        case ToolIcon::MoveDown: return {QStringLiteral("go-down"), QStringLiteral("arrow-down")};
    }
    // Reached only for a value outside the enum; ToolbarIcon then tries no theme name and draws
    // instead.
    return {};
}

QPixmap Draw(ToolIcon which, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Every shape is given in a 24-unit square. Scaling by size/24 fits it to the pixmap: 0.667 at
    // 16 pixels, 2 at 48.
    p.scale(size / 24.0, size / 24.0);
    const QPen outline(QColor(0x30, 0x30, 0x30), 1.2);
    switch (which) {
        case ToolIcon::Add:
            p.setPen(outline);
            p.setBrush(QColor(0x3C, 0xA0, 0x3C));
            // Two overlapping rounded bars form the plus. The pen-less square drawn next covers
            // the outline segments that would otherwise cross the centre where the bars overlap.
            p.drawRoundedRect(QRectF(9.5, 3.5, 5, 17), 1, 1);
            p.drawRoundedRect(QRectF(3.5, 9.5, 17, 5), 1, 1);
            p.setPen(Qt::NoPen);
            p.drawRect(QRectF(10.1, 10.1, 3.8, 3.8));
            break;
        case ToolIcon::Edit: {
            p.setPen(outline);
            p.setBrush(QColor(0xF0, 0xC0, 0x40));
            QPainterPath pencil;
            // Pencil body from its tip at the lower left up to its end at the upper right, filled
            // yellow.
            pencil.moveTo(5, 19);
            pencil.lineTo(6.5, 14.5);
            pencil.lineTo(16.5, 4.5);
            pencil.lineTo(19.5, 7.5);
            pencil.lineTo(9.5, 17.5);
            pencil.closeSubpath();
            p.drawPath(pencil);
            p.setBrush(QColor(0x40, 0x40, 0x40));
            // A base line under the pencil across most of the width.
            p.drawLine(QPointF(4, 21), QPointF(20, 21));
            break;
        }
        case ToolIcon::Delete:
            p.setPen(QPen(QColor(0xC8, 0x28, 0x28), 3.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
            break;
        case ToolIcon::Enable:
            p.setPen(QPen(QColor(0x2E, 0x8B, 0x2E), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 6.5)}));
            break;
        case ToolIcon::Disable:
            p.setPen(QPen(QColor(0xB0, 0x30, 0x30), 2.4));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(4.5, 4.5, 15, 15));
            p.drawLine(QPointF(7.2, 16.8), QPointF(16.8, 7.2));
            break;
        case ToolIcon::MoveUp:
        case ToolIcon::MoveDown: {
            p.setPen(outline);
            p.setBrush(QColor(0x3A, 0x78, 0xC8));
            // Upward arrow: tip at y 3.5, head down to y 12, shaft from x 9 to 15 reaching y 20.5.
            QPolygonF arrow({QPointF(12, 3.5), QPointF(20.5, 12), QPointF(15, 12), QPointF(15, 20.5), QPointF(9, 20.5),
                             QPointF(9, 12), QPointF(3.5, 12)});
            // MoveDown mirrors every point about the middle line: y becomes 24 − y, so the tip at
            // 3.5 moves to 20.5.
            if (which == ToolIcon::MoveDown)
                for (QPointF& pt : arrow) pt.setY(24 - pt.y());
            p.drawPolygon(arrow);
            break;
        }
    }
    // The painter is ended before the pixmap is returned, so no painter is still active on it.
    p.end();
    return pixmap;
}

}  // namespace

QIcon DrawnToolbarIcon(ToolIcon which) {
    QIcon icon;
    // With pixmaps at 16, 24, 32 and 48 pixels, QIcon can pick the closest size for each place
    // instead of scaling one picture.
    for (int size : {16, 24, 32, 48}) icon.addPixmap(Draw(which, size));
    return icon;
}

QIcon ToolbarIcon(ToolIcon which) {
    // A theme picture only when it comes at the toolbars' 24 pixels: a smaller one is never
    // scaled up, and would show as a 16-pixel picture in a 24-pixel place.
    for (const QString& name : ThemeNames(which)) {
        // A name the theme lacks is skipped, so the next freedesktop alias is tried.
        if (!QIcon::hasThemeIcon(name)) continue;
        const QIcon themed = QIcon::fromTheme(name);
        // actualSize never exceeds the requested size, so equality means the theme has this
        // picture at 24 pixels or larger.
        if (themed.actualSize(QSize(24, 24)) == QSize(24, 24)) return themed;
    }
    return DrawnToolbarIcon(which);
}

}  // namespace tolvane::widgets
