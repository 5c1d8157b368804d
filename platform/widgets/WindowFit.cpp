/*
 * Helpers for window frames and sizes. DropMaximizeButton and CanBeMaximized both rely on the
 * CustomizeWindowHint rule. WidenForTitle uses WidthForTitle to put a spacer into a message box's
 * grid layout. InstallChineseTranslations loads Qt's own zh_CN texts into the application.
 */
#include "platform/widgets/WindowFit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSpacerItem>
#include <QTranslator>

namespace tolvane::widgets {

void DropMaximizeButton(QWidget* window) {
    Qt::WindowFlags flags = window->windowFlags();
    // Without CustomizeWindowHint the platform gives every window all the frame buttons;
    // with it, only the hints set here are shown.
    if (!(flags & Qt::CustomizeWindowHint)) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint;
        // Only plain windows keep a minimise button; dialogs get the title, the system menu and
        // the close button.
        if (window->windowType() == Qt::Window) flags |= Qt::WindowMinimizeButtonHint;
    }
    flags &= ~Qt::WindowFlags(Qt::WindowMaximizeButtonHint);
    flags |= Qt::MSWindowsFixedSizeDialogHint;
    window->setWindowFlags(flags);
}

bool CanBeMaximized(const QWidget* window) {
    const Qt::WindowFlags flags = window->windowFlags();
    // Without CustomizeWindowHint the platform shows every frame button, maximise included. The
    // result is false only when that button is gone and the minimum and maximum sizes are equal.
    const bool button = !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowMaximizeButtonHint);
    const bool fixed = window->minimumSize() == window->maximumSize();
    return button || !fixed;
}

int WidthForTitle(const QWidget& window, const QString& title) {
    // The frame's icon and its minimise and close buttons take about 140 pixels.
    return QFontMetrics(window.font()).horizontalAdvance(title) + 140;
}

void WidenForTitle(QMessageBox& box, const QString& title) {
    // A zero-height spacer in a new bottom row, spanning every column, sets the grid's minimum
    // width. When the box's layout is not a grid, nothing is widened.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(WidthForTitle(box, title), 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

bool InstallChineseTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        // The translator is a child of app, so on failure it is deleted here at once instead of
        // staying until app ends.
        delete translator;
        return false;
    }
    return true;
}

}  // namespace tolvane::widgets
