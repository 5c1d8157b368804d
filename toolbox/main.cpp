// tvxkit: the toolbox. Makes the real clock, network, clock setter, boxes and sound, and
// runs until the launcher window is closed.
#include <QApplication>

#include "platform/AutostartEntry.h"
#include "platform/Clock.h"
#include "platform/DataLocation.h"
#include "platform/HttpGet.h"
#include "platform/SystemClockSetter.h"
#include "platform/widgets/ButtonKeys.h"
#include "platform/widgets/TopLevelWindows.h"
#include "platform/widgets/WindowFit.h"
#include "toolbox/GameReminder.h"
#include "toolbox/ToolboxWindow.h"
#include "toolbox/UserDialogs.h"

int main(int argc, char** argv) {
    using namespace tolvane;
    // config.ini is shared with the alarm clock: the same folder, chosen by the same rule.
    const platform::DataLocation where =
        platform::ChooseDataLocation(platform::ExecutableFolder(), platform::DataHomeFolder());
    (void)platform::MakeDataFolder(where);
    QApplication app(argc, argv);
    // Qt's own texts (the boxes' standard buttons) in Chinese, whatever the desktop's language.
    (void)widgets::InstallChineseTranslations(app);
    // Screen readers see each window as a window, not as an anonymous pane.
    widgets::InstallWindowAccessibility();
    // Return presses the focused button in every window and box, as Space does.
    widgets::PressFocusedButtonOnReturn(app);

    // The program's icon for every window and box, not the desktop's generic one.
    app.setWindowIcon(toolbox::ToolboxIcon());

    platform::SystemClock clock;
    platform::QtHttpGetter http;
    platform::RealSystemClockSetter clockSetter;
    toolbox::QtUserDialogs dialogs;
    // The reminder's alert cannot be reached, so it needs no real player.
    toolbox::SilentReminderSound sound;
    toolbox::ToolboxGlobals globals;

    toolbox::ToolboxWindow window({clock, http, clockSetter, dialogs, sound, globals,
                                   where.dataDir});
    QObject::connect(&window, &toolbox::ToolboxWindow::closed, &app, &QApplication::quit);
    window.show();
    return app.exec();
}
