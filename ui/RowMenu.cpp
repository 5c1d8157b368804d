/*
 * Gives a tree list a right-click and keyboard context menu, and greys rows. One filter object
 * watches the list for the Menu key and Shift+F10, and watches its viewport for context-menu
 * events; every path shows the menu with a non-blocking popup. Keyboard requests place the menu
 * under the current row, while mouse requests place it at the pointer after making the clicked row
 * current and selected.
 */
#include "ui/RowMenu.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QTreeWidget>

namespace tolvane::ui {
namespace {

// Parented to the list, so it is destroyed with it.
class RowMenuFilter final : public QObject {
public:
    RowMenuFilter(QTreeWidget* list, QMenu* menu) : QObject(list), list_(list), menu_(menu) {}

    void popUpAtCurrentRow() {
        QTreeWidgetItem* current = list_->currentItem();
        // With nothing selected, the row the keyboard is on is the one meant; with no row at
        // all the actions still say what they need (编辑 asks for a row).
        if (current && !current->isSelected() && list_->selectedItems().isEmpty()) current->setSelected(true);
        QPoint at(0, 0);
        if (current) {
            list_->scrollToItem(current);
            const QRect row = list_->visualItemRect(current);
            // A row still outside the viewport after scrolling leaves the menu at the viewport's
            // top left corner.
            if (list_->viewport()->rect().intersects(row)) at = QPoint(row.left() + 16, row.bottom());
        }
        menu_->popup(list_->viewport()->mapToGlobal(at));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched == list_) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool menuKey = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
            const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
            if (menuKey || shiftF10) {
                popUpAtCurrentRow();
                // Consuming the key keeps the list from handling it as well.
                return true;
            }
            return false;
        }
        if (event->type() == QEvent::ContextMenu && watched == list_->viewport()) {
            auto* context = static_cast<QContextMenuEvent*>(event);
            // Keyboard-caused context events carry no useful pointer position, so they take the
            // current-row path.
            if (context->reason() != QContextMenuEvent::Mouse) {
                popUpAtCurrentRow();
                return true;
            }
            // The row under the pointer is the one meant; a selection it belongs to stays.
            if (QTreeWidgetItem* item = list_->itemAt(context->pos())) {
                if (!item->isSelected()) {
                    list_->clearSelection();
                    item->setSelected(true);
                }
                // NoUpdate moves the current row without touching the selection, so a multi-row
                // selection survives.
                list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
            }
            menu_->popup(context->globalPos());
            return true;
        }
        return false;
    }

private:
    QTreeWidget* list_;
    QMenu* menu_;
};

}  // namespace

void AttachRowMenu(QTreeWidget* list, QMenu* menu) {
    auto* filter = new RowMenuFilter(list, menu);
    // Both are needed: key presses reach the list, while context-menu events reach its viewport.
    list->installEventFilter(filter);
    list->viewport()->installEventFilter(filter);
}

void GreyRow(QTreeWidgetItem* item, bool greyed, const QPalette& palette) {
    for (int column = 0; column < item->columnCount(); ++column) {
        // Clearing the role, not setting a colour, lets the palette decide again.
        if (greyed)
            item->setForeground(column, palette.color(QPalette::Disabled, QPalette::Text));
        else
            item->setData(column, Qt::ForegroundRole, QVariant());  // the list's own colour
    }
}

}  // namespace tolvane::ui
