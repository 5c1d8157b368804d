#pragma once
// The context menu of a list's rows, and how disabled rows look.
//
// AttachRowMenu pops `menu` up for the rows of `list`: a right click (at the pointer; the row
// under it is selected first unless it already is), the Menu key and Shift+F10 (under the
// current row, or at the list's top left corner when there is none). The menu is shown
// without blocking (QMenu::popup), so the window keeps serving queued calls; its actions are
// whatever the window put into it, usually its toolbar's own actions, so the menu and the
// toolbar are enabled and disabled together.
//
// User-interface thread only. The filter is a child of `list`; `menu` must outlive `list`'s
// use of it (a child of the same window).
class QColor;
class QMenu;
class QPalette;
class QTreeWidget;
class QTreeWidgetItem;

namespace tolvane::ui {

void AttachRowMenu(QTreeWidget* list, QMenu* menu);

// Draws every column of `item` in the palette's disabled text colour (`greyed`), or in the
// list's normal colour again.
void GreyRow(QTreeWidgetItem* item, bool greyed, const QPalette& palette);

}  // namespace tolvane::ui
