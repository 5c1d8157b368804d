#pragma once
// Making windows fit what they show: fixed windows that cannot be maximised, message boxes
// wide enough for their titles, and Qt's own texts (standard buttons, file dialogs) in Chinese.
//
// User-interface thread only.
#include <QString>

class QCoreApplication;
class QMessageBox;
class QWidget;

namespace tolvane::widgets {

// For a top-level window whose controls stand at fixed places: takes the maximise button
// away (a bigger window would only show an empty area) and keeps the close, title and, for
// plain windows, the minimise button. Call before the window is first shown; the caller
// fixes the size itself (setFixedSize or a fixed-size layout).
void DropMaximizeButton(QWidget* window);

// Whether the window manager is offered a way to maximise `window`: its flags ask for a
// maximise button, or its size is not fixed.
bool CanBeMaximized(const QWidget* window);

// A message box sizes itself by its text; under a long title with a short text the window
// manager cuts the title short. Widens the box so that `title` fits, with room for the
// frame's own buttons. Call after the box has its texts and buttons.
void WidenForTitle(QMessageBox& box, const QString& title);

// The width a window needs so that the window manager shows `title` whole.
int WidthForTitle(const QWidget& window, const QString& title);

// Installs Qt's Chinese (zh_CN) translations of its own texts into `app`, whatever the
// desktop's language, so standard buttons read 确定, 取消, 是, 否 and file dialogs speak
// Chinese. They come from Qt's translations folder (Debian: qt6-translations-l10n). False
// when they cannot be loaded; Qt's English texts are then used.
[[nodiscard]] bool InstallChineseTranslations(QCoreApplication& app);

}  // namespace tolvane::widgets
