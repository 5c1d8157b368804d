#pragma once
// The task editor: adds an alarm task or changes one, with every recurrence a person can
// choose (once, every day, days of the week, days of the month, statutory working days).
// Days are typed as a day code ("7,1,6") or ticked in the day picker that "…" opens. For
// statutory working days there is no code; a line says when the next ring falls in a year
// without holiday data, and "导入节假日安排…" imports an iCalendar file of holidays.
//
// Made modal over the task manager, in add mode (key 0) or edit mode (the stable key of the
// task to change). A save writes the task through the store and asks the scheduler to
// rescan; a successful one emits `saved` and closes the editor. A weekly or monthly day code
// is checked first (CheckDayCode): one naming no day, or with parts naming no day, is refused
// with a box ("循环周期") and nothing is written. Escape and the close box
// leave without writing anything.
//
// "独立闹铃：" gives the task a sound of its own, played its number of times (-1: until the
// ring is dismissed) instead of the alarm sound list; a save checks that the file is there
// and the count is 1 to 999 or -1, and writes field E as "1|count|path". Editing a task
// shows the sound it has.
//
// Editing the countdown slot keeps it the countdown: its recurrence cannot be changed. Its
// time is the time of day at which it rings; a save keeps the countdown pending, ringing at
// its instant, or, when the time was changed, at the next time the clock shows the new one.
// A countdown that rang or was ended while the editor was open is not set again.
//
// User-interface thread only.
#include <QDialog>
#include <memory>

#include "ui/TaskWindows.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace tolvane::ui {

class LinkLabel;
class TimeEntryField;
class UpDownControl;

class TaskEditorWindow final : public QDialog {
    Q_OBJECT
public:
    static constexpr QRgb kHintGrey = 0x808080;
    static constexpr const char* kWeeklyExample = "示例(每星期日、一、六响铃):7,1,6";
    static constexpr const char* kMonthlyExample = "示例(每月1、29号响铃):1,29";

    // `key` 0 adds a task; otherwise the task with that stable key is edited.
    TaskEditorWindow(TaskWindowServices services, qint64 key, QWidget* owner);
    ~TaskEditorWindow() override;

    bool editing() const { return key_ != 0; }
    // The day code field, and whether it shows its grey example.
    QLineEdit* codeField() const { return codeField_; }
    bool codeShowsExample() const;
    // What getting the focus does to the day code field: the grey example is cleared and
    // the text turns black.
    void codeGotFocus();
    // The recurrence chosen (0 once, 1 every day, 2 days of the week, 3 days of the month,
    // 4 statutory working days; 5 or 6 for the countdown slot).
    int recurrence() const;
    // The line under the recurrence for 法定工作日 (hidden otherwise, or when the next ring's
    // year has holiday data).
    QLabel* holidayNote() const { return holidayNote_; }

    // What "导入节假日安排…" does: the file dialog, the import, a box saying what was
    // imported or why the file was refused.
    void ImportHolidays();

    // Validates, writes the task and asks for a rescan (what "保存(&S)" does).
    void Save();
    // Opens the day picker modally (what "…" does).
    void OpenDayPicker();

signals:
    void saved();
    // The day picker has been made and is about to be shown modally (for tests).
    void dayPickerOpening(QDialog* picker);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void buildControls();
    void load();
    void recurrenceSelected(int index);
    void updateHolidayNote();
    void codeLostFocus();
    void setCurrentTime();
    void ownSoundClicked();
    void testSound();
    void stepCount(int delta);
    void setHint(QLineEdit* box, bool grey);

    TaskWindowServices services_;
    qint64 key_ = 0;
    int previousRecurrence_ = 0;
    int countdownType_ = 0;  // 5 or 6 when the countdown slot is edited
    QByteArray loadedC_;     // C as loaded (a countdown keeps its instant while C is unchanged)
    bool testing_ = false;
    std::unique_ptr<platform::MediaPlayer> player_;

    QGroupBox* timeGroup_ = nullptr;
    TimeEntryField* hourBox_ = nullptr;
    TimeEntryField* minuteBox_ = nullptr;
    TimeEntryField* secondBox_ = nullptr;
    LinkLabel* nowLink_ = nullptr;
    QComboBox* recurrenceList_ = nullptr;
    QLabel* codeLabel_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    QPushButton* pickButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QLabel* holidayNote_ = nullptr;
    QCheckBox* promptCheck_ = nullptr;
    QLineEdit* promptBox_ = nullptr;
    QCheckBox* ownSoundCheck_ = nullptr;
    QLineEdit* ownSoundBox_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QLineEdit* playCountBox_ = nullptr;
    LinkLabel* testLink_ = nullptr;
    UpDownControl* countSpin_ = nullptr;
    QTimer* testEndWatch_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

// The day picker: one row of seven boxes (日, 一 … 六) for a weekly code, five rows of seven
// (1号 … 31号) for a monthly one. Ticks are read from the editor's code field when it opens
// and written back to it at every click.
class DayPickerWindow final : public QDialog {
    Q_OBJECT
public:
    explicit DayPickerWindow(TaskEditorWindow& editor);

    // The day boxes, in order: Sunday first then Monday to Saturday, or days 1 to 31.
    const QList<QCheckBox*>& boxes() const { return boxes_; }

private:
    void writeCode();

    TaskEditorWindow& editor_;
    bool weekly_ = true;
    QList<QCheckBox*> boxes_;
};

}  // namespace tolvane::ui
