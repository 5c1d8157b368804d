#pragma once
// Toolbar pictures (24 x 24): the desktop's icon theme by their freedesktop names where the
// theme has them, so the windows fit the user's desktop, and pictures drawn here otherwise,
// so a button never shows empty.
//
// User-interface thread only (needs a QGuiApplication).
#include <QIcon>

namespace tolvane::widgets {

enum class ToolIcon { Add, Edit, Delete, Enable, Disable, MoveUp, MoveDown };

QIcon ToolbarIcon(ToolIcon which);
// The picture drawn by the program itself, whatever the theme has.
QIcon DrawnToolbarIcon(ToolIcon which);

}  // namespace tolvane::widgets
