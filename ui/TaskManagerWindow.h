#pragma once
// The task manager: every alarm task as one row (state, recurrence in words, ring time,
// prompt) and a toolbar to add, edit, delete, enable and disable tasks.
//
// Rows list the records in number order, the countdown slot (record 1) only while a
// countdown is pending: it is then the first row, its time column showing the time left
// (refreshed every second while the window is open). Each row carries its task's stable
// key, so an action acts on the task the row shows even when a ring has deleted another task
// and a purge has moved the record numbers since the list was filled. Deleting or disabling
// the countdown row ends the countdown: the slot is cleared, never removed. The other rows
// show their own state while a countdown is pending.
//
// Keys: Insert adds, F2 or Return (in the list) edits, Delete deletes (with the same
// question), Ctrl+E enables, Ctrl+D disables; a double click on a row edits it. Tab moves
// between the list and the toolbar's buttons. The rows' context menu (right click, the Menu
// key, Shift+F10) holds 编辑, 启用, 禁用 and 删除. Disabled tasks are drawn greyed.
//
// Every action works on the keys of the rows selected when it was asked for, collected
// before any box opens: a ring that deletes a task and refills the list while "确认要删除…"
// is open never makes another task go. "删除", "启用" and "禁用" write their whole selection
// as one transaction on a worker thread (all or nothing, also when the program is killed);
// the window stays usable meanwhile, and when the store answers, a failure is shown in a box
// naming the file and the cause, and the list is refilled once with what the store holds.
// Refills replace the whole list in one step (one reset, one insertion), never row by row.
//
// Made without an owner and shown modeless; deletes itself when closed, starting a purge of
// deleted records on a worker (a batch still running is waited for). User-interface thread
// only; the batch worker reaches the window only through a queued call.
#include <QStringList>
#include <QWidget>
#include <optional>
#include <thread>
#include <vector>

#include "core/TaskStore.h"
#include "platform/Clock.h"
#include "platform/Result.h"
#include "ui/TaskWindows.h"

class QMenu;
class QTimer;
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
    // The rows' context menu (编辑, 启用, 禁用, 删除).
    QMenu* rowMenu() const { return rowMenu_; }
    // The stable key of the task row `row` shows (0 when there is no such row).
    qint64 keyOfRow(int row) const;
    // Whether a delete, enable or disable is being written (its buttons are off meanwhile).
    bool batchRunning() const { return batchRunning_; }

signals:
    // The editor has been made and is about to be shown modally (for tests).
    void editorOpening(QWidget* editor);
    // A batch's answer has been shown and the list refilled.
    void batchFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Batch { Delete, Enable, Disable };
    // One row in words, made on any thread.
    struct ListRow {
        qint64 key = 0;
        int number = 0;
        QStringList texts;  // state, recurrence, time, prompt
        QString tip;        // when it rings next, for every column's tooltip
        bool disabled = false;  // drawn greyed
    };
    // What the "next ring" tooltips are reckoned from.
    struct RingTipBasis {
        platform::ClockReading now;
        std::optional<qint64> countdownDue;  // the pending countdown's instant
        std::vector<std::optional<qint64>> next;  // the scheduler's next ring of each row
        const WorkdayCalendar* calendar = nullptr;  // for 法定工作日 tasks' year without data
    };
    // The scheduler's answer for each of `rows` (one answer for every "next ring" text), and
    // the pending countdown from the store (nothing when it cannot be read). Any thread (the
    // clock, the plan and the store are read under their own locks).
    static RingTipBasis TipBasis(const platform::Clock& clock, TaskStore& store, const Scheduler& scheduler,
                                 const std::vector<TaskRow>& rows);
    // What a batch's worker read back for the list.
    struct Refill {
        qint64 countdownKey = 0;
        std::optional<qint64> countdownDue;
        std::vector<ListRow> rows;
    };
    // The rows the list shows of `rows` (any thread: pure).
    static std::vector<ListRow> FormatRows(const std::vector<TaskRow>& rows, const RingTipBasis& basis);
    // Writes the countdown row's time left (every second while a countdown is listed).
    void refreshCountdownRow();
    // Replaces every row in one step, keeping the selection on the same tasks.
    void ShowRows(const std::vector<ListRow>& rows);
    void FreeRetiredRows();  // frees a slice of the rows taken out; again later while any are left

    void openEditor(qint64 key);
    void editSelected();
    void deleteSelected();
    void setSelectedEnabled(bool enabled);
    // Keys of the selected rows, in row order.
    std::vector<qint64> selectedKeys() const;
    // Writes `keys` on the worker; batchDone() follows through a queued call.
    void startBatch(Batch batch, std::vector<qint64> keys);
    void batchDone(Batch batch, const platform::Status& result, const std::optional<Refill>& refill);
    void setBatchButtonsEnabled(bool enabled);

    TaskWindowServices services_;
    QToolBar* toolbar_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QMenu* rowMenu_ = nullptr;
    qint64 countdownKey_ = 0;     // key of the countdown slot (record 1), 0 until read
    std::optional<qint64> countdownDue_;  // the listed countdown's instant; none when not listed
    QTimer* countdownTimer_ = nullptr;    // refreshes its time left while it is listed
    bool batchRunning_ = false;
    bool refillWanted_ = false;   // a refill asked for while a batch ran
    std::thread worker_;          // the batch writer; joined before the next one and on close
    std::vector<QTreeWidgetItem*> retired_;  // rows taken out of the list, freed a slice at a time
};

}  // namespace tolvane::ui
