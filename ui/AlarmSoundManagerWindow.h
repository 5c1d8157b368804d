#pragma once
// "闹铃管理": the alarm sound list as rows (次序, 状态, 闹铃名称, 播放次数, 闹铃文件) with the
// play order, and a toolbar to add, edit, delete, enable, disable and move sounds.
//
// Keys: Insert, F2 (or Return in the list), Delete, Ctrl+E, Ctrl+D, Ctrl+Up and Ctrl+Down, as
// the tooltips say; Tab moves between the toolbar, the play order and the list. The rows'
// context menu (right click, the Menu key, Shift+F10) holds 编辑, 启用, 禁用 and 删除.
// Disabled sounds are drawn greyed.
//
// The window works on its own copy of music.db: it loads the list when it is made and writes
// the whole list back when it is closed, however that happens (close box, Escape, the
// program ending while it is open). When the list cannot be written, the window says which
// file and why and stays open with its rows; the user then either mends the list and closes
// again, or chooses explicitly to close without saving.
//
// Made without an owner and shown modeless; deletes itself once closed. User-interface
// thread only.
#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/MediaPlayer.h"
#include "ring/AlarmSoundList.h"

class QMenu;
class QRadioButton;
class QToolBar;
class QTreeWidget;

namespace tolvane::widgets {
class MessageBoxes;
}

namespace tolvane::ui {

class AlarmSoundEditWindow;
class FileDialogs;

struct AlarmSoundManagerServices {
    const AlarmSoundList* sounds = nullptr;   // must outlive the window
    widgets::MessageBoxes* boxes = nullptr;   // must outlive the window
    FileDialogs* files = nullptr;             // must outlive the window
    // A player for the edit window's test link (a preview: a ring's player is another one).
    // May be empty: the link then plays nothing.
    std::function<std::unique_ptr<platform::MediaPlayer>()> makePlayer;
};

class AlarmSoundManagerWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "闹铃管理";
    static constexpr const char* kAddTitle = "欲添加的闹铃文件";
    static constexpr const char* kSaveTitle = "保存闹铃";
    // Toolbar indices; 3 and 6 are separators.
    enum Button { kAdd = 0, kEdit = 1, kDelete = 2, kEnable = 4, kDisable = 5, kMoveUp = 7, kMoveDown = 8 };
    // List columns.
    enum Column { kNumberColumn = 0, kStateColumn, kNameColumn, kCountColumn, kFileColumn };

    explicit AlarmSoundManagerWindow(AlarmSoundManagerServices services, QWidget* parent = nullptr);
    // Saves the list when the window was not closed (the program ends while it is open).
    ~AlarmSoundManagerWindow() override;

    // What a click on toolbar button `index` does (separators do nothing).
    void ToolbarClicked(int index);

    // The list as it would be saved now: the play-order flag ("0" in order, "1" shuffled)
    // and one sound per row, in row order.
    QString playOrderFlag() const;
    QList<AlarmSound> Sounds() const;

    // The display name of a sound file: its file name cut before the first "."; empty when
    // the name has no "." or begins with one.
    static QString DisplayName(const QString& path);

    QTreeWidget* list() const { return list_; }
    // The rows' context menu (编辑, 启用, 禁用, 删除).
    QMenu* rowMenu() const { return rowMenu_; }

signals:
    // The edit window has been made and is about to be shown modally (for tests).
    void editWindowOpening(AlarmSoundEditWindow* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the window, as its close box does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void appendRow(qint32 enabled, const QString& name, const QString& count, const QString& path);
    void refreshStates();
    void addFiles();
    void editCurrent();
    void deleteSelected();
    void setSelectedEnabled(bool enabled);
    void moveCurrent(int direction);
    // Saves the list; on failure tells the user which file and why and asks whether to close
    // anyway. True when the window may close.
    bool saveOrAsk();
    QString whySaveFailed(const QList<AlarmSound>& sounds) const;

    AlarmSoundManagerServices services_;
    QToolBar* toolbar_ = nullptr;
    QRadioButton* inOrder_ = nullptr;
    QRadioButton* shuffled_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QMenu* rowMenu_ = nullptr;
    bool finished_ = false;   // saved, or left without saving by the user's choice
    bool testFlag_ = false;   // the edit windows' test flag; outlives each of them
};

}  // namespace tolvane::ui
