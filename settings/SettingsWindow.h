#pragma once
// The settings window "程序设置": shows the eleven values kept by AppConfig on three tabs and
// saves them.
//
// The hourly chime ("整点报时" tab), the global sounds and speech ("声音" tab) and the close-box
// choice ("程序" tab) can be changed beside the autostart and shake boxes. All eleven values
// are loaded when the window opens and written back, in the same order, on "保存设置(&S)";
// the chime, the rings and their speech read them when they happen, so a saved change holds
// from the next one on. Saving the autostart box makes, replaces or removes the autostart
// entry at once. A save that wrote everything says so in a line of the window ("设置已保存。",
// taken away at the next change); a value that could not be saved is reported in one error box
// naming each such setting and why; the window then stays open with the controls as they
// were, so the user may try again. "取消(&C)", Escape and the close box save nothing.
//
// The window is modal over its owner only (a ring window or the alarm sound manager opened
// meanwhile stays usable). User-interface thread only.
#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace tolvane {

class AppConfig;
namespace widgets {
class MessageBoxes;
}

struct SettingsWindowServices {
    AppConfig* config = nullptr;                // must outlive the window
    widgets::MessageBoxes* boxes = nullptr;     // must outlive the window; null: the real boxes
    // "设置闹铃": opens the alarm sound manager (modeless, or brings it forward). May be empty.
    std::function<void()> openSoundManager;
};

class SettingsWindow final : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "程序设置";
    // The title of the box that names the settings that could not be saved.
    static constexpr const char* kSaveFailedTitle = "保存设置";
    // The line a save that wrote everything leaves in the window.
    static constexpr const char* kSavedText = "设置已保存。";

    // Fills the controls from the configuration. `owner` is the window it is modal over.
    SettingsWindow(SettingsWindowServices services, QWidget* owner);

    // Shows the one settings window over `owner`, deleted when closed; a second request
    // while it is open brings it to the front.
    static SettingsWindow* Open(SettingsWindowServices services, QWidget* owner);

    // What "保存设置(&S)" does; false when a setting could not be saved (the user has
    // then been told which).
    bool Save();

private:
    void buildControls();
    void load();

    SettingsWindowServices services_;
    QTabWidget* tabs_ = nullptr;
    QCheckBox* autostart_ = nullptr;
    QCheckBox* shake_ = nullptr;
    QComboBox* closeAction_ = nullptr;
    QCheckBox* chime_ = nullptr;
    QCheckBox* chimeSpeakTime_ = nullptr;
    QCheckBox* chimeShowWindow_ = nullptr;
    QCheckBox* globalSounds_ = nullptr;
    QCheckBox* tts_ = nullptr;
    QCheckBox* ttsSpeakTime_ = nullptr;
    QCheckBox* ttsSpeakPrompt_ = nullptr;
    QComboBox* ttsTiming_ = nullptr;
    QLabel* savedLine_ = nullptr;  // kSavedText after a save, empty otherwise
};

}  // namespace tolvane
