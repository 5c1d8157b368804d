#include "platform/widgets/MessageBoxes.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>

namespace tolvane::widgets {

BoxAnswer RealMessageBoxes::Show(QWidget* owner, BoxIcon icon, const QString& title, const QString& text,
                                 BoxButtons buttons) {
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    switch (icon) {
        case BoxIcon::None: break;
        case BoxIcon::Information: qtIcon = QMessageBox::Information; break;
        case BoxIcon::Warning: qtIcon = QMessageBox::Warning; break;
        case BoxIcon::Critical: qtIcon = QMessageBox::Critical; break;
    }
    QMessageBox::StandardButtons qtButtons = QMessageBox::Ok;
    if (buttons == BoxButtons::OkCancel) qtButtons = QMessageBox::Ok | QMessageBox::Cancel;
    if (buttons == BoxButtons::YesNo) qtButtons = QMessageBox::Yes | QMessageBox::No;

    QMessageBox box(qtIcon, title, text, qtButtons, owner);
    box.setObjectName(QStringLiteral("消息框_") + title);
    if (owner) box.setWindowModality(Qt::WindowModal);
    if (buttons == BoxButtons::OkCancel) box.setEscapeButton(QMessageBox::Cancel);
    if (buttons == BoxButtons::YesNo) box.setEscapeButton(QMessageBox::No);
    // A message box sizes itself by its text; a short text under a long title would have the
    // title cut short by the window manager. Widen the layout so the title fits, with room
    // for the frame's buttons.
    const int titleWidth = QFontMetrics(box.font()).horizontalAdvance(title) + 140;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(),
                      0, 1, grid->columnCount());
    box.setAccessibleName(title);
    box.setAccessibleDescription(text);

    const int answer = box.exec();
    switch (answer) {
        case QMessageBox::Ok: return BoxAnswer::Ok;
        case QMessageBox::Yes: return BoxAnswer::Yes;
        case QMessageBox::No: return BoxAnswer::No;
        case QMessageBox::Cancel: return BoxAnswer::Cancel;
        default: break;
    }
    switch (buttons) {
        case BoxButtons::Ok: return BoxAnswer::Ok;
        case BoxButtons::OkCancel: return BoxAnswer::Cancel;
        case BoxButtons::YesNo: return BoxAnswer::No;
    }
    return BoxAnswer::Cancel;
}

MessageBoxes& DefaultMessageBoxes() {
    static RealMessageBoxes boxes;
    return boxes;
}

}  // namespace tolvane::widgets
