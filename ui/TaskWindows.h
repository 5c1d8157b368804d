#pragma once
// What the task manager and the task editor reach outside themselves, handed in by whoever
// makes them.
#include <QString>
#include <functional>
#include <memory>

#include "core/HolidayData.h"
#include "platform/Clock.h"
#include "platform/MediaPlayer.h"

namespace tolvane {
class Scheduler;
class TaskStore;
}  // namespace tolvane

namespace tolvane::widgets {
class MessageBoxes;
}

namespace tolvane::ui {

// The day codes last typed under "每星期几" and "每月几号": they come back when that
// recurrence is chosen again, also in a later opening of the editor. Lives as long as the
// program.
struct TaskEditorMemory {
    QString weeklyCode;
    QString monthlyCode;
};

struct TaskWindowServices {
    TaskStore* store = nullptr;                // all must outlive the windows
    Scheduler* scheduler = nullptr;
    const platform::Clock* clock = nullptr;
    widgets::MessageBoxes* boxes = nullptr;
    TaskEditorMemory* memory = nullptr;
    // The open-file dialog of the editor's own-sound row: the chosen file's full path, or an
    // empty text when none was chosen. May be empty (the browse button then does nothing).
    std::function<QString(QWidget* owner)> chooseSoundFile;
    // A player for the editor's test link. May be empty (the link then plays nothing).
    std::function<std::unique_ptr<platform::MediaPlayer>()> makePlayer;
    // The statutory working-day calendar the tasks are planned with (null: Monday to Friday).
    const WorkdayCalendar* calendar = nullptr;
    // The open-file dialog of "导入节假日安排…": the chosen .ics file, or empty when cancelled.
    std::function<QString(QWidget* owner)> chooseHolidayFile;
    // Imports that file (ImportHolidayCalendar), then has the calendar read again and the
    // tasks planned with it. May be empty (the button is then not shown).
    std::function<platform::Result<HolidayImport>(const QString& path)> importHolidays;
};

}  // namespace tolvane::ui
