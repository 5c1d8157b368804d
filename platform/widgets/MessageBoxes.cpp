/*
 * Maps the program's own icon, button and answer enums onto QMessageBox, shows the box with exec,
 * and maps Qt's answer back. DefaultMessageBoxes hands out one shared real instance for windows
 * made without a fake.
 */
#include "platform/widgets/MessageBoxes.h"

#include <QMessageBox>

#include "platform/widgets/WindowFit.h"

namespace tolvane::widgets {

BoxAnswer RealMessageBoxes::Show(QWidget* owner, BoxIcon icon, const QString& title, const QString& text,
                                 BoxButtons buttons) {
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    switch (icon) {
        case BoxIcon::None: break;
        case BoxIcon::Information: qtIcon = QMessageBox::Information; break;
        case BoxIcon::Warning: qtIcon = QMessageBox::Warning; break;
        case BoxIcon::Critical: qtIcon = QMessageBox::Critical; break;
        case BoxIcon::Question: qtIcon = QMessageBox::Question; break;
    }
    QMessageBox::StandardButtons qtButtons = QMessageBox::Ok;
    if (buttons == BoxButtons::OkCancel) qtButtons = QMessageBox::Ok | QMessageBox::Cancel;
    if (buttons == BoxButtons::YesNo) qtButtons = QMessageBox::Yes | QMessageBox::No;

    QMessageBox box(qtIcon, title, text, qtButtons, owner);
    box.setObjectName(QStringLiteral("消息框_") + title);
    // Window modality is set only when there is an owner; a box without one keeps QMessageBox's
    // default modality.
    if (owner) box.setWindowModality(Qt::WindowModal);
    // Escape picks the negative button, so it gives the same answer as closing the box.
    if (buttons == BoxButtons::OkCancel) box.setEscapeButton(QMessageBox::Cancel);
    if (buttons == BoxButtons::YesNo) box.setEscapeButton(QMessageBox::No);
    WidenForTitle(box, title);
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
    // An answer outside the four standard buttons, as when the box is closed another way, falls
    // back by button set: Cancel for OkCancel, No for YesNo, Ok for Ok.
    switch (buttons) {
        case BoxButtons::Ok: return BoxAnswer::Ok;
        case BoxButtons::OkCancel: return BoxAnswer::Cancel;
        case BoxButtons::YesNo: return BoxAnswer::No;
    }
    // Reached only for a BoxButtons value outside its three enumerators.
    return BoxAnswer::Cancel;
}

MessageBoxes& DefaultMessageBoxes() {
    static RealMessageBoxes boxes;
    return boxes;
}

}  // namespace tolvane::widgets
