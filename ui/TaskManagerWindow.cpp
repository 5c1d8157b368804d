#include "ui/TaskManagerWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QToolBar>
#include <QTreeWidget>

#include "core/ClockHelper.h"
#include "core/NextRing.h"
#include "core/Scheduler.h"
#include "core/TaskStore.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/ToolbarIcons.h"
#include "ui/TaskEditorWindow.h"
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
    struct Entry { const char* caption; ToolIcon icon; const char* name; };
    const Entry entries[] = {{"添加", ToolIcon::Add, "按钮_添加"},     {"编辑", ToolIcon::Edit, "按钮_编辑"},
                             {"删除", ToolIcon::Delete, "按钮_删除"},  {nullptr, ToolIcon::Add, nullptr},
                             {"启用", ToolIcon::Enable, "按钮_启用"}, {"禁用", ToolIcon::Disable, "按钮_禁用"}};
    for (int i = 0; i < 6; ++i) {
        const Entry& e = entries[i];
        if (!e.caption) {
            toolbar_->addSeparator();
            continue;
        }
        QAction* action = toolbar_->addAction(widgets::ToolbarIcon(e.icon), U(e.caption));
        action->setObjectName(U(e.name));
        action->setToolTip(QString());  // the buttons carry their captions, no tooltips
        connect(action, &QAction::triggered, this, [this, i] { ToolbarClicked(i); });
    }

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("超级列表框1"));
    list_->setAccessibleName(U("闹铃任务列表"));
    list_->setGeometry(8, 53, 457, 307);
    list_->setColumnCount(4);
    list_->setHeaderLabels({U("状态"), U("周期"), U("时间"), U("提示语")});
    const int widths[] = {72, 87, 67, 213};
    for (int i = 0; i < 4; ++i) list_->setColumnWidth(i, widths[i]);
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

    setTabOrder(toolbar_, list_);
    list_->setFocus();
    FillTaskList();
}

TaskManagerWindow::~TaskManagerWindow() = default;

void TaskManagerWindow::FillTaskList() {
    // Keep the selection on the same tasks across a refill (a ring may refill it while the
    // user has rows selected).
    QSet<qint64> selected;
    for (QTreeWidgetItem* item : list_->selectedItems()) selected.insert(item->data(0, kKeyRole).toLongLong());

    list_->clear();
    TaskStore& store = *services_.store;
    (void)store.Open();
    std::vector<TaskRow> rows;
    if (!store.Snapshot(rows, true)) return;
    const bool countdown = services_.scheduler->countdownFlag() != 0;
    // Each row's tooltip says when it rings next.
    const platform::LocalTime now = services_.clock->now();
    std::optional<platform::LocalTime> countdownRing;
    if (countdown)
        for (const PendingAlarm& a : services_.scheduler->pendingAlarms())
            if (a.record == 1 || a.type == kCountdown || a.type == kDelayed)
                countdownRing = platform::LocalTime{a.dueDate, QTime(a.time.hour, a.time.minute, a.time.second)};
    auto ringTip = [&](const TaskRow& r, bool enabled) {
        if (countdown && r.number != 1) return U("倒计时响铃前暂停");
        if (!enabled) return U("已禁用，不会响铃");
        const std::optional<platform::LocalTime> ring = r.number == 1 ? countdownRing : NextRing(r.B, r.C, now);
        return ring ? U("下次响铃：") + RingDateTimeText(*ring, now.date) : U("不会响铃");
    };
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const TaskRow& r : rows) {
        if (r.deleted || (r.number == 1 && !countdown)) continue;
        const bool enabled = !r.B.isEmpty() && r.B.at(0) != 0;
        const QString state = countdown && r.number != 1 ? U("暂停") : enabled ? U("启用") : U("禁用");
        const QString prompt = r.D.startsWith(QLatin1Char('1')) ? r.D.mid(1) : QString();
        auto* item = new QTreeWidgetItem({state, DescribeSchedule(r.B), TimeText(r.C), prompt});
        const QString tip = ringTip(r, enabled);
        for (int column = 0; column < item->columnCount(); ++column) item->setToolTip(column, tip);
        item->setData(0, kKeyRole, r.key);
        item->setData(0, kNumberRole, r.number);
        items.append(item);
    }
    list_->addTopLevelItems(items);
    if (!selected.isEmpty())
        for (QTreeWidgetItem* item : items)
            if (selected.contains(item->data(0, kKeyRole).toLongLong())) item->setSelected(true);
}

qint64 TaskManagerWindow::keyOfRow(int row) const {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    return item ? item->data(0, kKeyRole).toLongLong() : 0;
}

QList<int> TaskManagerWindow::selectedRows() const {
    QList<int> rows;
    for (QTreeWidgetItem* item : list_->selectedItems()) rows.append(list_->indexOfTopLevelItem(item));
    std::sort(rows.begin(), rows.end());
    return rows;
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
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        services_.boxes->Show(this, widgets::BoxIcon::Warning, U("编辑任务"), U("请选择一个要编辑的任务！"));
        return;
    }
    openEditor(keyOfRow(rows.first()));
}

void TaskManagerWindow::openEditor(qint64 key) {
    TaskEditorWindow editor(services_, key, this);
    connect(&editor, &TaskEditorWindow::saved, this, &TaskManagerWindow::FillTaskList);
    emit editorOpening(&editor);
    editor.exec();
}

void TaskManagerWindow::deleteSelected() {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        services_.boxes->Show(this, widgets::BoxIcon::Warning, U("删除任务"),
                              U("请选择要删除的任务！\r\n（可以选择多项任务）"));
        return;
    }
    const QString question = U("确认要删除选定的 ") + QString::number(rows.size()) + U(" 项任务？\r\n此操作无法恢复！");
    if (services_.boxes->Show(this, widgets::BoxIcon::None, U("编辑任务"), question, widgets::BoxButtons::OkCancel) !=
        widgets::BoxAnswer::Ok)
        return;

    TaskStore& store = *services_.store;
    Scheduler& scheduler = *services_.scheduler;
    bool countdownEnded = false;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        QTreeWidgetItem* item = list_->topLevelItem(*it);
        const qint64 key = item->data(0, kKeyRole).toLongLong();
        if (store.NumberOfKey(key) == 1) {
            // The countdown row: deleting it ends the countdown. The slot stays, cleared, so
            // no purge can move an ordinary task into it.
            scheduler.setCountdownFlag(0);
            store.DeleteRecord(1);
            countdownEnded = true;
        } else {
            (void)store.DeleteKey(key);
        }
        delete item;
    }
    scheduler.PurgeDeletedTasks();
    // With the countdown ended the other rows are no longer paused.
    if (countdownEnded) FillTaskList();
    scheduler.RescanTasks();
}

void TaskManagerWindow::setSelectedEnabled(bool enabled) {
    TaskStore& store = *services_.store;
    for (int row : selectedRows()) {
        QTreeWidgetItem* item = list_->topLevelItem(row);
        item->setText(0, enabled ? U("启用") : U("禁用"));
        const qint64 key = item->data(0, kKeyRole).toLongLong();
        TaskFields fields;
        if (!store.ReadKey(key, fields) || !fields.B || fields.B->isEmpty()) continue;
        QByteArray b = *fields.B;
        b[0] = enabled ? 1 : 0;
        (void)store.UpdateKey(key, {b, {}, {}, {}});
    }
    services_.scheduler->RescanTasks();
}

void TaskManagerWindow::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier) {
        switch (event->key()) {
            case Qt::Key_Delete: deleteSelected(); return;
            case Qt::Key_Insert: openEditor(0); return;
            case Qt::Key_F2: editSelected(); return;
            default: break;
        }
    }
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
