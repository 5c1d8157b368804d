/*
 * Builds the alarm sound manager: a toolbar of actions, two play-order radio buttons and a
 * five-column list, filled once from the sound list service when the window is made. Each row
 * keeps the sound's enabled value as item data on column 0 and its texts in the other columns.
 * Every action changes only the rows, and Sounds() reads them back in row order. The list is
 * written in closeEvent, or in the destructor when no close ran; finished_ keeps the two from both
 * writing. When a save fails, whySaveFailed probes the rows and the target file to say why.
 */
#include "ui/AlarmSoundManagerWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QRadioButton>
#include <QStorageInfo>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "platform/LeadingInt.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/ToolbarIcons.h"
#include "ui/AlarmSoundEditWindow.h"
#include "ui/FileDialogs.h"
#include "ui/RowMenu.h"

namespace tolvane::ui {
namespace {

// Turns the file's UTF-8 literals (captions, object names, messages) into QString; every Chinese
// text shown here passes through it.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr int kEnabledRole = Qt::UserRole;  // the row value: the sound's enabled (1 or 0)

// Outer size 557 x 407 with a 3-pixel frame and a 26-pixel caption.
constexpr int kClientWidth = 557 - 6;
// Each side loses its 3-pixel frame, 557 - 6 = 551 wide; the height loses the caption and the
// bottom frame, 26 + 3 = 29, so 378 high.
constexpr int kClientHeight = 407 - 29;

}  // namespace

// Widgets are made in a set order: the row menu looks up the toolbar's actions by object name, and
// loading the rows needs the radio buttons and the list to exist already.
AlarmSoundManagerWindow::AlarmSoundManagerWindow(AlarmSoundManagerServices services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(std::move(services)) {
    setObjectName(QStringLiteral("AlarmSoundManagerWindow"));
    setWindowTitle(U(kTitle));
    setAttribute(Qt::WA_DeleteOnClose);
    // The size is fixed and there is no maximize button, because every child below sits at an
    // absolute position that would not follow a resize.
    setFixedSize(kClientWidth, kClientHeight);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("工具条1"));
    toolbar_->setAccessibleName(U("闹铃工具条"));
    toolbar_->setIconSize(QSize(24, 24));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    using widgets::ToolIcon;
    struct Entry {
        const char* caption;
        ToolIcon icon;
        const char* name;
        QKeySequence key;
    };
    const Entry entries[] = {
        {"添加", ToolIcon::Add, "按钮_添加", QKeySequence(Qt::Key_Insert)},
        {"编辑", ToolIcon::Edit, "按钮_编辑", QKeySequence(Qt::Key_F2)},
        {"删除", ToolIcon::Delete, "按钮_删除", QKeySequence(Qt::Key_Delete)},
        {nullptr, ToolIcon::Add, nullptr, {}},
        {"启用", ToolIcon::Enable, "按钮_启用", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"禁用", ToolIcon::Disable, "按钮_禁用", QKeySequence(Qt::CTRL | Qt::Key_D)},
        {nullptr, ToolIcon::Add, nullptr, {}},
        {"上移", ToolIcon::MoveUp, "按钮_上移", QKeySequence(Qt::CTRL | Qt::Key_Up)},
        {"下移", ToolIcon::MoveDown, "按钮_下移", QKeySequence(Qt::CTRL | Qt::Key_Down)},
    };
    // The loop index is also the toolbar index. With separators at 3 and 6, i equals the Button
    // enum value, so the kEdit test and ToolbarClicked(i) hit the right action.
    for (int i = 0; i < 9; ++i) {
        const Entry& e = entries[i];
        // An entry with no caption becomes a separator; its icon and key are never read.
        if (!e.caption) {
            toolbar_->addSeparator();
            continue;
        }
        QAction* action = toolbar_->addAction(widgets::ToolbarIcon(e.icon), U(e.caption));
        action->setObjectName(U(e.name));
        // Keys for people who do not use a mouse; the tooltip names them.
        action->setShortcut(e.key);
        // Each key works anywhere inside this window, but not in other windows of the program.
        action->setShortcutContext(Qt::WindowShortcut);
        QString keys = e.key.toString(QKeySequence::NativeText);
        // Only 编辑 gets the extra hint, because keyPressEvent turns Return or Enter in the list
        // into an edit.
        if (i == kEdit) keys += U("、回车");  // Return in the list, handled by the window
        action->setToolTip(U(e.caption) + QStringLiteral(" (") + keys + QLatin1Char(')'));
        // i is captured by value, so each action reports its own index even after the loop ends.
        connect(action, &QAction::triggered, this, [this, i] { ToolbarClicked(i); });
        if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action))) {
            button->setObjectName(U(e.name) + QStringLiteral("_按钮"));
            button->setAccessibleName(U(e.caption));
            // With TabFocus a click on a button does not take the focus, so the list keeps it and
            // Return still edits.
            button->setFocusPolicy(Qt::TabFocus);
        }
    }

    // Tall enough for the buttons' own height, so the 24-pixel pictures are not squeezed to
    // fit smaller buttons.
    toolbar_->setGeometry(0, 0, kClientWidth, std::max(28, toolbar_->sizeHint().height()));

    auto* group = new QGroupBox(U("播放顺序"), this);
    group->setObjectName(QStringLiteral("分组框1"));
    group->setAccessibleName(U("播放顺序"));
    group->setGeometry(8, 52, 533, 46);
    // Both radio buttons have the group box as parent, so Qt makes them exclusive: checking one
    // unchecks the other, and playOrderFlag reads only inOrder_.
    inOrder_ = new QRadioButton(U("顺序播放"), group);
    inOrder_->setObjectName(QStringLiteral("单选框_顺序播放"));
    inOrder_->setAccessibleName(U("顺序播放"));
    inOrder_->setGeometry(8, 16, 80, 24);
    shuffled_ = new QRadioButton(U("乱序播放"), group);
    shuffled_->setObjectName(QStringLiteral("单选框_乱序播放"));
    shuffled_->setAccessibleName(U("乱序播放"));
    shuffled_->setGeometry(96, 16, 80, 24);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("超级列表框1"));
    list_->setAccessibleName(U("闹铃列表"));
    list_->setGeometry(8, 108, 533, 257);
    // The column order must match the Column enum, which every text and data access uses.
    list_->setColumnCount(5);
    list_->setHeaderLabels({U("次序"), U("状态"), U("闹铃名称"), U("播放次数"), U("闹铃文件")});
    const int widths[] = {50, 51, 137, 80, 184};
    for (int i = 0; i < 5; ++i) list_->setColumnWidth(i, widths[i]);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    // Several rows can be selected for delete, enable and disable; edit and move work on one row.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAllColumnsShowFocus(true);
    list_->header()->setSectionsMovable(false);

    // A double click edits the row under the pointer, as in the task manager.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Making the double-clicked row current also selects it, so editCurrent, which prefers a
        // selected current row, opens that row.
        list_->setCurrentItem(item);
        editCurrent();
    });

    // The rows' context menu: the toolbar's own actions.
    rowMenu_ = new QMenu(this);
    rowMenu_->setObjectName(QStringLiteral("闹铃菜单"));
    rowMenu_->setAccessibleName(U("闹铃操作菜单"));
    // These names must match the object names given in the toolbar loop; a mismatch leaves
    // findChild with no action to return.
    for (const char* name : {"按钮_编辑", "按钮_启用", "按钮_禁用", "按钮_删除"})
        rowMenu_->addAction(toolbar_->findChild<QAction*>(U(name)));
    AttachRowMenu(list_, rowMenu_);

    setTabOrder(inOrder_, shuffled_);
    setTabOrder(shuffled_, list_);
    // The list starts with the focus, so Return edits and the arrow keys move the selection at
    // once.
    list_->setFocus();

    // Made: the list of music.db, the play order from its flag line.
    QList<AlarmSound> sounds;
    // A flag of "0" checks 顺序播放; any other flag checks 乱序播放.
    const QString flag = services_.sounds->LoadSounds(sounds);
    (flag == QStringLiteral("0") ? inOrder_ : shuffled_)->setChecked(true);
    for (const AlarmSound& s : sounds) appendRow(s.enabled, s.name, QString::number(s.playCount), s.filePath);
    // appendRow leaves the 状态 column blank; this pass fills it and greys the disabled rows.
    refreshStates();
}

// After an accepted close finished_ is true, so the deletion that WA_DeleteOnClose then causes
// does not write a second time.
AlarmSoundManagerWindow::~AlarmSoundManagerWindow() {
    // Destroyed without a close (the program ends while the window is open): the list is
    // still written; there is nobody left to tell when that fails.
    if (!finished_) (void)services_.sounds->SaveSounds(playOrderFlag(), Sounds());
}

void AlarmSoundManagerWindow::appendRow(qint32 enabled, const QString& name, const QString& count,
                                        const QString& path) {
    // The number is the row count plus one: with 3 rows the new row shows "4".
    const QString number = QString::number(list_->topLevelItemCount() + 1);
    auto* item = new QTreeWidgetItem({number, QString(), name, count, path});
    // The enabled value sits on column 0 under kEnabledRole; refreshStates, Sounds and moveCurrent
    // read it there.
    item->setData(kNumberColumn, kEnabledRole, enabled);
    list_->addTopLevelItem(item);
}

void AlarmSoundManagerWindow::refreshStates() {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        // Any non-zero value counts as enabled.
        const bool enabled = item->data(kNumberColumn, kEnabledRole).toInt() != 0;
        item->setText(kStateColumn, enabled ? U("启用") : U("禁用"));
        GreyRow(item, !enabled, list_->palette());
    }
}

QString AlarmSoundManagerWindow::playOrderFlag() const {
    return inOrder_->isChecked() ? QStringLiteral("0") : QStringLiteral("1");
}

QList<AlarmSound> AlarmSoundManagerWindow::Sounds() const {
    QList<AlarmSound> sounds;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        // The play count is kept as the text typed in the edit window; it is turned into a number
        // only here, by ParseLeadingInt.
        sounds.append({item->data(kNumberColumn, kEnabledRole).toInt(),
                       platform::ParseLeadingInt(item->text(kCountColumn)), item->text(kNameColumn),
                       item->text(kFileColumn)});
    }
    return sounds;
}

QString AlarmSoundManagerWindow::DisplayName(const QString& path) {
    // Example: "/music/wake.up.mp3" gives the file "wake.up.mp3", and cutting at the first dot
    // gives "wake". A path without "/" is used whole, since lastIndexOf returns -1.
    const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = file.indexOf(QLatin1Char('.'));
    // dot is -1 for "song" and 0 for ".mp3", and both give no name.
    return dot <= 0 ? QString() : file.left(dot);
}

void AlarmSoundManagerWindow::ToolbarClicked(int index) {
    // The separator indices 3 and 6, or any other index, reach default and do nothing.
    switch (index) {
        case kAdd: addFiles(); break;
        case kEdit: editCurrent(); break;
        case kDelete: deleteSelected(); break;
        case kEnable: setSelectedEnabled(true); break;
        case kDisable: setSelectedEnabled(false); break;
        case kMoveUp: moveCurrent(-1); break;
        case kMoveDown: moveCurrent(1); break;
        default: break;
    }
}

void AlarmSoundManagerWindow::addFiles() {
    const QStringList paths = services_.files->OpenFiles(this, U(kAddTitle), SoundFileFilters());
    // The chosen paths are walked from last to first, so they are appended in the reverse of
    // OpenFiles' order. Each new row is enabled, plays once and is named by DisplayName.
    for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
        appendRow(1, DisplayName(*it), QStringLiteral("1"), *it);
        // refreshStates is not called here, so the 状态 text is set directly; the row is enabled, so
        // nothing needs greying.
        list_->topLevelItem(list_->topLevelItemCount() - 1)->setText(kStateColumn, U("启用"));
    }
}

void AlarmSoundManagerWindow::editCurrent() {
    // Like 删除: nothing selected is a mistake to point out, not a reason to open the editor
    // on whichever row the cursor was left at.
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) {
        services_.boxes->Show(this, widgets::BoxIcon::Warning, U("编辑闹铃"), U("请选择一个要编辑的闹铃！"));
        return;
    }
    QTreeWidgetItem* item = list_->currentItem();
    // The current row is used when it is also selected; otherwise the first selected row is, so
    // the editor always opens on a selected row.
    if (!item || !item->isSelected()) item = selected.first();
    // testFlag_ is passed by reference, so the test link's state carries from one edit window to
    // the next.
    AlarmSoundEditWindow window({item->text(kNameColumn), item->text(kCountColumn), item->text(kFileColumn)},
                                services_.makePlayer ? services_.makePlayer() : nullptr, *services_.files, testFlag_,
                                this);
    // The signal comes before exec, so a test can reach the window while its modal loop runs.
    emit editWindowOpening(&window);
    if (window.exec() != QDialog::Accepted) return;
    // The row may be gone only if something removed it meanwhile; the window is modal, so
    // nothing does, but a stale item must never be written.
    const int row = list_->indexOfTopLevelItem(item);
    if (row < 0) return;
    const AlarmSoundEditWindow::Entry typed = window.entry();
    item->setText(kNameColumn, typed.name);
    item->setText(kCountColumn, typed.playCount);
    // The texts are stored unchecked; an empty or non-numeric count is turned into a number only
    // by Sounds at save time.
    item->setText(kFileColumn, typed.filePath);
}

void AlarmSoundManagerWindow::deleteSelected() {
    QList<int> rows;
    for (QTreeWidgetItem* item : list_->selectedItems()) rows.append(list_->indexOfTopLevelItem(item));
    if (rows.isEmpty()) {
        services_.boxes->Show(this, widgets::BoxIcon::Warning, U("删除任务"),
                              U("请选择要删除的任务！\r\n（可以选择多项任务）"));
        return;
    }
    const QString question = U("确认要删除选定的 ") + QString::number(rows.size()) + U(" 项任务？\r\n此操作无法恢复！");
    if (services_.boxes->Show(this, widgets::BoxIcon::None, U("编辑任务"), question, widgets::BoxButtons::OkCancel) !=
        widgets::BoxAnswer::Ok)
        return;
    // From the last row to the first, so the rows still to go keep their indices. The 次序
    // column is not renumbered.
    std::sort(rows.begin(), rows.end());
    // Example: rows {4, 1} sort to {1, 4} and are taken 4 first, then 1, so row 1's index is still
    // right when its turn comes.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) delete list_->takeTopLevelItem(*it);
}

void AlarmSoundManagerWindow::setSelectedEnabled(bool enabled) {
    // Only the data role is set; refreshStates then redraws the 状态 text and the greying of every
    // row.
    for (QTreeWidgetItem* item : list_->selectedItems()) item->setData(kNumberColumn, kEnabledRole, enabled ? 1 : 0);
    refreshStates();
}

void AlarmSoundManagerWindow::moveCurrent(int direction) {
    QTreeWidgetItem* current = list_->currentItem();
    if (!current) return;
    const int r = list_->indexOfTopLevelItem(current);
    const int t = r + direction;
    // The first row cannot go up nor the last down: the exchange needs both rows.
    if (r < 0 || t < 0 || t >= list_->topLevelItemCount()) return;
    QTreeWidgetItem* target = list_->topLevelItem(t);
    // The entry moves; column 0 stays with the place, so the numbers still count down.
    for (int c = kStateColumn; c <= kFileColumn; ++c) {
        const QString text = current->text(c);
        current->setText(c, target->text(c));
        target->setText(c, text);
    }
    // The enabled value travels with the texts, so Sounds saves each entry's own state at its new
    // place.
    const QVariant value = current->data(kNumberColumn, kEnabledRole);
    current->setData(kNumberColumn, kEnabledRole, target->data(kNumberColumn, kEnabledRole));
    target->setData(kNumberColumn, kEnabledRole, value);
    // The selection follows the entry, and so does the current row, so that the next click
    // moves it on.
    list_->setCurrentItem(target, 0, QItemSelectionModel::NoUpdate);
    current->setSelected(false);
    target->setSelected(true);
}

// Checks run in order: the rows first (the first one that cannot be stored, numbered from 1), then
// the folder, the path, the permissions and the disk, and last a general write error.
QString AlarmSoundManagerWindow::whySaveFailed(const QList<AlarmSound>& sounds) const {
    for (int i = 0; i < sounds.size(); ++i) {
        if (!AlarmSoundList::CanStore(sounds[i]))
            return U("第 ") + QString::number(i + 1) + U(" 项“") + sounds[i].name +
                   U("”的名称或文件路径含有无法保存的字符（换行符、无法识别的文件名字节，或 GB18030 也无法表示的字符）。");
    }
    const QFileInfo file(services_.sounds->path());
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir()) return U("文件所在的文件夹不存在。");
    if (file.isDir()) return U("该路径是一个文件夹，不是文件。");
    if (!folder.isWritable()) return U("没有写入该文件夹的权限。");
    if (file.exists() && !file.isWritable()) return U("文件是只读的。");
    const QStorageInfo storage(folder.absoluteFilePath());
    // When QStorageInfo cannot read the volume, both disk checks are skipped.
    if (storage.isValid() && storage.isReadOnly()) return U("文件所在的磁盘是只读的。");
    if (storage.isValid() && storage.bytesAvailable() == 0) return U("磁盘已满。");
    return U("写入文件时出错。");
}

bool AlarmSoundManagerWindow::saveOrAsk() {
    const QList<AlarmSound> sounds = Sounds();
    // When the save succeeds the window may close, and no question is asked.
    if (services_.sounds->SaveSounds(playOrderFlag(), sounds)) return true;
    const QString text = U("闹铃列表无法保存到文件：\n") + QDir::toNativeSeparators(services_.sounds->path()) +
                         U("\n原因：") + whySaveFailed(sounds) +
                         U("\n\n不保存更改就关闭“闹铃管理”吗？\n选“否”留在窗口中，修改后可再次关闭以保存。");
    // Yes closes without saving; No keeps the window open with its rows, and the next close tries
    // to save again.
    return services_.boxes->Show(this, widgets::BoxIcon::Critical, U(kSaveTitle), text, widgets::BoxButtons::YesNo) ==
           widgets::BoxAnswer::Yes;
}

void AlarmSoundManagerWindow::closeEvent(QCloseEvent* event) {
    // Once finished_ is set, a later close event neither saves nor asks again.
    if (finished_ || saveOrAsk()) {
        finished_ = true;
        event->accept();
        return;
    }
    event->ignore();
}

void AlarmSoundManagerWindow::keyPressEvent(QKeyEvent* event) {
    // Escape with a modifier held falls through to the default handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // Return edits from the list; on a focused button it presses that button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && list_->hasFocus()) {
        editCurrent();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tolvane::ui
