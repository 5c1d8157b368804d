#pragma once
// "编辑闹铃": the small dialog that changes one row of the alarm sound manager: its name, its
// file (typed or chosen) and its play count, with a link that plays the file as a test.
//
// The link reads "停止测试" while the test sound plays and turns back to "测试铃声" when the
// sound ends by itself (checked every kEndPollMs while it plays) or is stopped.
//
// "确定" keeps the texts as typed, without any check (an empty play count stores 0);
// "取消", Escape and the close box keep nothing. The test sound plays on the window's own
// player, separate from any ring's, so neither stops the other; it stops when the window
// closes.
//
// The test flag (whether the link last started the sound) is held by the caller and outlives
// each window: after a window was closed while its sound played, the first click of the
// next window's link only resets the caption, the second plays.
//
// User-interface thread only.
#include <QDialog>
#include <memory>

#include "platform/MediaPlayer.h"

class QLineEdit;
class QPushButton;
class QTimer;

namespace tolvane::ui {

class FileDialogs;
class LinkLabel;

class AlarmSoundEditWindow final : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "编辑闹铃";
    static constexpr const char* kBrowseTitle = "请选择用作独立闹钟的文件：";
    static constexpr int kMinPlayCount = -1;
    static constexpr int kMaxPlayCount = 999;
    static constexpr int kEndPollMs = 250;

    // The texts of the edited row.
    struct Entry {
        QString name;
        QString playCount;
        QString filePath;
    };

    // `dialogs` and `testFlag` must outlive the window; `player` may be null (the link then
    // plays nothing but still turns its caption).
    AlarmSoundEditWindow(const Entry& entry, std::unique_ptr<platform::MediaPlayer> player, FileDialogs& dialogs,
                         bool& testFlag, QWidget* owner);
    ~AlarmSoundEditWindow() override;

    // The texts as typed now.
    Entry entry() const;

private:
    void browse();
    void toggleTest();
    void checkTestEnded();
    void step(int delta);

    std::unique_ptr<platform::MediaPlayer> player_;
    FileDialogs& dialogs_;
    bool& testFlag_;
    QLineEdit* nameBox_ = nullptr;
    QLineEdit* fileBox_ = nullptr;
    QLineEdit* countBox_ = nullptr;
    LinkLabel* testLink_ = nullptr;
    QTimer* endWatch_ = nullptr;  // polls the player while the test sound plays
};

}  // namespace tolvane::ui
