#include "ui/TaskManagerWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <optional>

#include "core/ClockHelper.h"
#include "core/Countdown.h"
#include "core/NextRing.h"
#include "core/OwnSound.h"
#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/ToolbarIcons.h"
#include "ui/TaskEditorWindow.h"
#include "ui/RowMenu.h"
#include "ui/TaskText.h"

namespace tolvane::ui {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr int kKeyRole = Qt::UserRole;
constexpr int kNumberRole = Qt::UserRole + 1;

QString TimeText(const QByteArray& c) {
    auto byte = [&](int i) { return i < c.size() ? static_cast<unsigned char>(c.at(i)) : 0; };
    return ClockHelper::ByteTripleText(byte(0), byte(1), byte(2), QStringLiteral(":"), true);
}

}  // namespace

TaskManagerWindow::TaskManagerWindow(TaskWindowServices services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(std::move(services)) {
    setObjectName(QStringLiteral("TaskManagerWindow"));
    setWindowTitle(U(kTitle));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(474, 370);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("工具条1"));
    toolbar_->setAccessibleName(U("任务工具条"));
    toolbar_->setIconSize(QSize(24, 24));
    // Captions beside the pictures: under them they would not fit above the list.
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setGeometry(8, 8, 457, 40);
    using widgets::ToolIcon;
    struct Entry {
        const char* caption;
        ToolIcon icon;
        const char* name;
        QKeySequence key;
        const char* extraKey;  // a key the window handles itself, named in the tooltip too
    };
    const Entry entries[] = {
        {"添加", ToolIcon::Add, "按钮_添加", QKeySequence(Qt::Key_Insert), nullptr},
        {"编辑", ToolIcon::Edit, "按钮_编辑", QKeySequence(Qt::Key_F2), "回车"},
        {"删除", ToolIcon::Delete, "按钮_删除", QKeySequence(Qt::Key_Delete), nullptr},
        {nullptr, ToolIcon::Add, nullptr, {}, nullptr},
        {"启用", ToolIcon::Enable, "按钮_启用", QKeySequence(Qt::CTRL | Qt::Key_E), nullptr},
        {"禁用", ToolIcon::Disable, "按钮_禁用", QKeySequence(Qt::CTRL | Qt::Key_D), nullptr},
    };
    for (int i = 0; i < 6; ++i) {
        const Entry& e = entries[i];
        if (!e.caption) {
            toolbar_->addSeparator();
            continue;
        }
        QAction* action = toolbar_->addAction(widgets::ToolbarIcon(e.icon), U(e.caption));
        action->setObjectName(U(e.name));
        // Every action has a key, for people who do not use a mouse; the tooltip names it.
        action->setShortcut(e.key);
        action->setShortcutContext(Qt::WindowShortcut);
        QString keys = e.key.toString(QKeySequence::NativeText);
        if (e.extraKey) keys += U("、") + U(e.extraKey);
        action->setToolTip(U(e.caption) + QStringLiteral(" (") + keys + QLatin1Char(')'));
        connect(action, &QAction::triggered, this, [this, i] { ToolbarClicked(i); });
        // Tab reaches the buttons too (a toolbar keeps them out of the chain by default).
        if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action))) {
            button->setObjectName(U(e.name) + QStringLiteral("_按钮"));
            button->setAccessibleName(U(e.caption));
            button->setFocusPolicy(Qt::TabFocus);
        }
    }

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("超级列表框1"));
    list_->setAccessibleName(U("闹铃任务列表"));
    list_->setGeometry(8, 53, 457, 307);
    list_->setColumnCount(5);
    list_->setHeaderLabels({U("状态"), U("周期"), U("时间"), U("提示语"), U("独立闹铃")});
    const int widths[] = {72, 87, 67, 133, 80};
    for (int i = 0; i < 5; ++i) list_->setColumnWidth(i, widths[i]);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAllColumnsShowFocus(true);
    list_->header()->setSectionsMovable(false);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        list_->setCurrentItem(item);
        editSelected();
    });

    // The rows' context menu: the toolbar's own actions, so both are on and off together.
    rowMenu_ = new QMenu(this);
    rowMenu_->setObjectName(QStringLiteral("任务菜单"));
    rowMenu_->setAccessibleName(U("任务操作菜单"));
    for (const char* name : {"按钮_编辑", "按钮_启用", "按钮_禁用", "按钮_删除"})
        rowMenu_->addAction(toolbar_->findChild<QAction*>(U(name)));
    AttachRowMenu(list_, rowMenu_);
    countdownTimer_ = new QTimer(this);
    countdownTimer_->setObjectName(QStringLiteral("倒计时刷新"));
    countdownTimer_->setInterval(1000);
    connect(countdownTimer_, &QTimer::timeout, this, &TaskManagerWindow::refreshCountdownRow);

    setTabOrder(toolbar_, list_);
    list_->setFocus();
    FillTaskList();
}

TaskManagerWindow::~TaskManagerWindow() {
    // The worker holds the store and the scheduler, which outlive the window; its queued
    // answer to a window that has gone is dropped.
    if (worker_.joinable()) worker_.join();
    qDeleteAll(retired_);
}

TaskManagerWindow::RingTipBasis TaskManagerWindow::TipBasis(const platform::Clock& clock, TaskStore& store,
                                                            const Scheduler& scheduler, const std::vector<TaskRow>& rows) {
    RingTipBasis basis;
    basis.now = clock.read();
    basis.calendar = scheduler.calendar();
    const platform::Result<qint64> due = store.CountdownDue();
    if (due.isDone()) basis.countdownDue = due.value();
    basis.next = scheduler.NextRingsMs(rows);
    return basis;
}

std::vector<TaskManagerWindow::ListRow> TaskManagerWindow::FormatRows(const std::vector<TaskRow>& rows,
                                                                      const RingTipBasis& basis) {
    const platform::LocalTime now = basis.now.local();
    // Each row's tooltip says when it rings next.
    auto ringTip = [&](const TaskRow& r, bool enabled, size_t i) {
        if (!enabled) return U("已禁用，不会响铃");
        std::optional<qint64> ms = i < basis.next.size() ? basis.next[i] : std::nullopt;
        if (r.number == 1 && !ms) ms = basis.countdownDue;
        if (!ms) return U("不会响铃");
        const platform::LocalTime ring = RingReading(*ms, basis.now.zone);
        return U("下次响铃：") + RingDateTimeText(ring, now.date) + WorkdayFallbackNote(r.B, ring.date, basis.calendar);
    };
    std::vector<ListRow> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const TaskRow& r = rows[i];
        if (r.deleted || (r.number == 1 && !basis.countdownDue)) continue;
        const bool enabled = !r.B.isEmpty() && r.B.at(0) != 0;
        const QString state = enabled ? U("启用") : U("禁用");
        const QString prompt = r.D.startsWith(QLatin1Char('1')) ? r.D.mid(1) : QString();
        // The countdown shows what is left of it; its ring time is in the tooltip.
        const QString time = r.number == 1 ? CountdownLeftText(basis.now.ms, *basis.countdownDue) : TimeText(r.C);
        out.push_back({r.key, r.number, {state, DescribeSchedule(r.B), time, prompt, OwnSound::Parse(r.E).FileName()},
                       ringTip(r, enabled, i), !enabled});
    }
    return out;
}

void TaskManagerWindow::refreshCountdownRow() {
    if (!countdownDue_ || list_->topLevelItemCount() == 0) {
        countdownTimer_->stop();
        return;
    }
    QTreeWidgetItem* first = list_->topLevelItem(0);
    if (first->data(0, kNumberRole).toInt() != 1) return;
    first->setText(2, CountdownLeftText(services_.clock->read().ms, *countdownDue_));
}

void TaskManagerWindow::FillTaskList() {
    // The batch's own refill follows it; reading now would only wait for its transaction on
    // the user-interface thread.
    if (batchRunning_) {
        refillWanted_ = true;
        return;
    }
    const platform::Result<std::vector<TaskRow>> read = services_.store->ReadAll(true);
    // A store that cannot be read now keeps the rows shown: an empty list would say there
    // are no tasks.
    if (!read.isDone()) return;
    for (const TaskRow& r : read.value())
        if (r.number == 1) countdownKey_ = r.key;
    const RingTipBasis basis = TipBasis(*services_.clock, *services_.store, *services_.scheduler, read.value());
    countdownDue_ = basis.countdownDue;
    ShowRows(FormatRows(read.value(), basis));
    if (countdownDue_) countdownTimer_->start(); else countdownTimer_->stop();
}

void TaskManagerWindow::ShowRows(const std::vector<ListRow>& rows) {
    // Keep the selection on the same tasks across a refill (a ring may refill it while the
    // user has rows selected).
    QSet<qint64> selected;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        selected.insert(index.data(kKeyRole).toLongLong());

    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    std::vector<int> reselect;
    for (const ListRow& r : rows) {
        auto* item = new QTreeWidgetItem(r.texts);
        for (int column = 0; column < item->columnCount(); ++column) item->setToolTip(column, r.tip);
        if (r.disabled) GreyRow(item, true, list_->palette());
        item->setData(0, kKeyRole, r.key);
        item->setData(0, kNumberRole, r.number);
        if (selected.contains(r.key)) reselect.push_back(static_cast<int>(items.size()));
        items.append(item);
    }
    // One removal and one insertion: with 10,000 rows and a screen reader listening, removing
    // or adding them one by one would send an event for each. The rows taken out are freed a
    // slice at a time afterwards, so the user-interface thread is never held up long.
    const QList<QTreeWidgetItem*> old = list_->invisibleRootItem()->takeChildren();
    list_->addTopLevelItems(items);
    if (!old.isEmpty()) {
        const bool idle = retired_.empty();
        retired_.insert(retired_.end(), old.begin(), old.end());
        if (idle) QTimer::singleShot(0, this, &TaskManagerWindow::FreeRetiredRows);
    }
    if (reselect.empty()) return;
    // One selection change for all of them, in runs of neighbouring rows.
    QItemSelection selection;
    QAbstractItemModel* model = list_->model();
    for (size_t i = 0; i < reselect.size();) {
        size_t j = i;
        while (j + 1 < reselect.size() && reselect[j + 1] == reselect[j] + 1) ++j;
        selection.select(model->index(reselect[i], 0), model->index(reselect[j], model->columnCount() - 1));
        i = j + 1;
    }
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->selectionModel()->setCurrentIndex(model->index(reselect.front(), 0), QItemSelectionModel::NoUpdate);
}

void TaskManagerWindow::FreeRetiredRows() {
    constexpr size_t kSlice = 1000;
    const size_t n = std::min(kSlice, retired_.size());
    for (size_t i = 0; i < n; ++i) delete retired_[retired_.size() - 1 - i];
    retired_.resize(retired_.size() - n);
    if (!retired_.empty()) QTimer::singleShot(0, this, &TaskManagerWindow::FreeRetiredRows);
}

qint64 TaskManagerWindow::keyOfRow(int row) const {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    return item ? item->data(0, kKeyRole).toLongLong() : 0;
}

std::vector<qint64> TaskManagerWindow::selectedKeys() const {
    QModelIndexList rows = list_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<qint64> keys;
    keys.reserve(static_cast<size_t>(rows.size()));
    for (const QModelIndex& index : rows) keys.push_back(index.data(kKeyRole).toLongLong());
    return keys;
}

void TaskManagerWindow::ToolbarClicked(int index) {
    switch (index) {
        case kAdd: openEditor(0); break;
        case kEdit: editSelected(); break;
        case kDelete: deleteSelected(); break;
        case kEnable: setSelectedEnabled(true); break;
        case kDisable: setSelectedEnabled(false); break;
        default: break;
    }
}

void TaskManagerWindow::editSelected() {
    const std::vector<qint64> keys = selectedKeys();
    if (keys.empty()) {
        services_.boxes->Show(this, widgets::BoxIcon::Warning, U("编辑任务"), U("请选择一个要编辑的任务！"));
        return;
    }
    openEditor(keys.front());
}

void TaskManagerWindow::openEditor(qint64 key) {
    TaskEditorWindow editor(services_, key, this);
    connect(&editor, &TaskEditorWindow::saved, this, &TaskManagerWindow::FillTaskList);
    emit editorOpening(&editor);
    editor.exec();
}

void TaskManagerWindow::deleteSelected() {
    if (batchRunning_) return;
    // The tasks the user chose, by key, before the question: while it is open a ring may
    // delete a task and refill the list, and row positions would then name other tasks.
    const std::vector<qint64> keys = selectedKeys();
    if (keys.empty()) {
        services_.boxes->Show(this, widgets::BoxIcon::Warning, U("删除任务"),
                              U("请选择要删除的任务！\r\n（可以选择多项任务）"));
        return;
    }
    const QString question =
        U("确认要删除选定的 ") + QString::number(keys.size()) + U(" 项任务？\r\n此操作无法恢复！");
    if (services_.boxes->Show(this, widgets::BoxIcon::None, U("编辑任务"), question, widgets::BoxButtons::OkCancel) !=
        widgets::BoxAnswer::Ok)
        return;
    // Another batch may have started from a nested event loop while the question was open.
    if (batchRunning_) return;
    startBatch(Batch::Delete, keys);
}

void TaskManagerWindow::setSelectedEnabled(bool enabled) {
    if (batchRunning_) return;
    std::vector<qint64> keys = selectedKeys();
    if (keys.empty()) return;
    startBatch(enabled ? Batch::Enable : Batch::Disable, std::move(keys));
}

void TaskManagerWindow::setBatchButtonsEnabled(bool enabled) {
    for (const char* name : {"按钮_删除", "按钮_启用", "按钮_禁用"})
        if (auto* action = toolbar_->findChild<QAction*>(U(name))) action->setEnabled(enabled);
}

void TaskManagerWindow::startBatch(Batch batch, std::vector<qint64> keys) {
    if (worker_.joinable()) worker_.join();  // finished: its answer has been handled
    batchRunning_ = true;
    setBatchButtonsEnabled(false);
    TaskStore* store = services_.store;
    Scheduler* scheduler = services_.scheduler;
    const platform::Clock* clock = services_.clock;
    const WorkdayCalendar* calendar = services_.calendar;
    // Off the user-interface thread: 10,000 rows take a noticeable time to write, and the
    // window (and a ring window opening meanwhile) must stay usable.
    worker_ = std::thread([this, batch, keys = std::move(keys), store, scheduler, clock, calendar] {
        platform::Status result = platform::Done();
        if (batch == Batch::Delete) {
            // The countdown row: deleting it ends the countdown. The slot stays, cleared, so
            // no purge can move an ordinary task into it.
            result = store->DeleteKeys(keys);
            if (result.isDone()) scheduler->PurgeDeletedTasks();
        } else {
            result = store->SetEnabledKeys(keys, batch == Batch::Enable);
        }
        // The refill is read and put into words here too: only making the rows is left to
        // the user-interface thread.
        std::optional<Refill> refill;
        const platform::Result<std::vector<TaskRow>> read = store->ReadAll(true);
        if (read.isDone()) {
            refill.emplace();
            for (const TaskRow& r : read.value())
                if (r.number == 1) refill->countdownKey = r.key;
            const RingTipBasis basis = TipBasis(*clock, *store, *scheduler, read.value());
            refill->countdownDue = basis.countdownDue;
            refill->rows = FormatRows(read.value(), basis);
        }
        // The destructor joins this thread before the window goes, so `this` is alive here;
        // a call queued to a window deleted afterwards is dropped by Qt.
        QMetaObject::invokeMethod(
            this, [this, batch, result, refill = std::move(refill)] { batchDone(batch, result, refill); },
            Qt::QueuedConnection);
    });
}

void TaskManagerWindow::batchDone(Batch batch, const platform::Status& result, const std::optional<Refill>& refill) {
    batchRunning_ = false;
    // A refill asked for meanwhile (a ring removed a task) may be newer than the worker's read.
    const bool newer = refillWanted_;
    refillWanted_ = false;
    setBatchButtonsEnabled(true);
    // The list shows what the store holds: all of the batch, or none of it.
    if (refill && !newer) {
        countdownKey_ = refill->countdownKey;
        countdownDue_ = refill->countdownDue;
        ShowRows(refill->rows);
        if (countdownDue_) countdownTimer_->start(); else countdownTimer_->stop();
    } else {
        FillTaskList();
    }
    services_.scheduler->RescanTasks();
    if (result.isFailed()) {
        // The file and the cause, as quick add says them.
        const char* title = batch == Batch::Delete ? "删除任务" : batch == Batch::Enable ? "启用任务" : "禁用任务";
        const char* what = batch == Batch::Delete ? "任务删除失败！" : batch == Batch::Enable ? "任务启用失败！" : "任务禁用失败！";
        services_.boxes->Show(this, widgets::BoxIcon::Critical, U(title),
                              U(what) + QLatin1Char('\n') + services_.store->FailureText(result.failure()));
    }
    emit batchFinished();
}

void TaskManagerWindow::keyPressEvent(QKeyEvent* event) {
    // The toolbar actions' keys, also for a key that reaches the window without going
    // through the shortcut map (the window not active).
    if (event->modifiers() == Qt::NoModifier) {
        switch (event->key()) {
            case Qt::Key_Delete: deleteSelected(); return;
            case Qt::Key_Insert: openEditor(0); return;
            case Qt::Key_F2: editSelected(); return;
            default: break;
        }
    }
    if (event->modifiers() == Qt::ControlModifier && (event->key() == Qt::Key_E || event->key() == Qt::Key_D)) {
        setSelectedEnabled(event->key() == Qt::Key_E);
        return;
    }
    // Return edits only from the list: on a focused toolbar button it presses that button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && list_->hasFocus()) {
        editSelected();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TaskManagerWindow::closeEvent(QCloseEvent* event) {
    services_.scheduler->PurgeDeletedTasksAsync();
    QWidget::closeEvent(event);
}

}  // namespace tolvane::ui
