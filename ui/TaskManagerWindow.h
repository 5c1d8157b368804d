#pragma once
// The task manager: every alarm task as one row (state, recurrence in words, ring time,
// prompt) and a toolbar to add, edit, delete, enable and disable tasks.
//
// Rows list the records in number order, the countdown slot (record 1) only while a
// countdown is pending. Each row carries its task's stable key, so an action acts on the
// task the row shows even when a ring has deleted another task and a purge has moved the
// record numbers since the list was filled. Deleting the countdown row ends the countdown:
// the slot is cleared, never removed.
//
// Keys: Insert adds, F2 or Return edits, Delete deletes (with the same question), a double
// click on a row edits it.
//
// Made without an owner and shown modeless; deletes itself when closed, starting a purge of
// deleted records on a worker. User-interface thread only.
#include <QWidget>

#include "ui/TaskWindows.h"

class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace tolvane::ui {

class TaskManagerWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "任务管理器";
    // Toolbar indices; 3 is the separator.
    enum Button { kAdd = 0, kEdit = 1, kDelete = 2, kEnable = 4, kDisable = 5 };

    explicit TaskManagerWindow(TaskWindowServices services, QWidget* parent = nullptr);
    ~TaskManagerWindow() override;

    // Rebuilds every row from the store, in one read of it.
    void FillTaskList();
    // What a click on toolbar button `index` does.
    void ToolbarClicked(int index);

    QTreeWidget* list() const { return list_; }
    // The stable key of the task row `row` shows (0 when there is no such row).
    qint64 keyOfRow(int row) const;

signals:
    // The editor has been made and is about to be shown modally (for tests).
    void editorOpening(QWidget* editor);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openEditor(qint64 key);
    void editSelected();
    void deleteSelected();
    void setSelectedEnabled(bool enabled);
    QList<int> selectedRows() const;  // ascending

    TaskWindowServices services_;
    QToolBar* toolbar_ = nullptr;
    QTreeWidget* list_ = nullptr;
};

}  // namespace tolvane::ui
