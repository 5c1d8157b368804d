/*
 * Builds the date calculator window, with two groups of integer boxes and calculate buttons, and
 * does the arithmetic when a button is pressed. Each box's text change runs a range rule that may
 * rewrite the box, then re-judges whether its group's button is enabled. A button stays disabled
 * until every box in its group holds text. Pressing it reads the boxes through readDate, which
 * shows a stop dialog and yields nothing for a year below the minimum or a date that does not
 * exist. The result goes into an editable combo box that is cleared first, so a failed calculation
 * leaves it empty.
 */
#include "toolbox/DateCalcWindow.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "toolbox/DateTime.h"
#include "toolbox/IntegerTextInput.h"
#include "toolbox/UserDialogs.h"
#include "toolbox/WindowFrame.h"

namespace tolvane::toolbox {

namespace {

// Text of the only list item each result box holds before its first calculation.
const QString kReady = QStringLiteral("准备就绪");

// Each rule may write the box, which raises its text change again; by then the rule holds
// and nothing more is written.
void MonthRule(QLineEdit* box, int low, int high) {
    // An empty box is left alone so the user can delete and retype; text that reads as zero or
    // less becomes `low`. With low 1 and high 12, "0" becomes "1" and "13" becomes "12".
    if (TextToInt(box->text()) <= 0 && !box->text().isEmpty())
        box->setText(QString::number(low));
    if (TextToInt(box->text()) > high)
        box->setText(QString::number(high));
}

// Only values above `high` and negative values are corrected, so "75" in a minute box (high 59)
// becomes "59" and "0" stays as typed.
void ClockRule(QLineEdit* box, int high) {
    if (TextToInt(box->text()) > high)
        box->setText(QString::number(high));
    if (TextToInt(box->text()) < 0)
        box->setText(QStringLiteral("00"));
}

// A null `name` leaves the label without an object name, as the unit words after the date boxes
// are.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                 int h) {
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(x, y, w, h);
    return label;
}

// The box is editable, so the user can select and copy a result from it.
QComboBox* AddResultBox(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setGeometry(x, y, w, h);
    box->setEditable(true);
    box->addItem(kReady);
    box->setCurrentIndex(0);
    // The list holds "准备就绪" while the text field starts empty.
    box->setEditText(QString());
    return box;
}

// Judges only whether text is present; a value out of range is caught by the rules or by readDate,
// not here.
bool AllFilled(std::initializer_list<const QLineEdit*> boxes) {
    for (const QLineEdit* box : boxes)
        if (box->text().isEmpty())
            return false;
    return true;
}

}  // namespace

// A `maxLength` of 0 or less keeps QLineEdit's default limit.
QLineEdit* DateCalcWindow::addBox(QWidget* group, const char* name, int x, int y, int w,
                                  int h, int maxLength) {
    auto* box = new QLineEdit(group);
    box->setObjectName(QString::fromUtf8(name));
    box->setGeometry(x, y, w, h);
    if (maxLength > 0)
        box->setMaxLength(maxLength);
    IntegerTextInput::Attach(box);
    return box;
}

// The three boxes are written back through the pointer references the caller passes. For x = 95
// the year box spans 38 pixels and its "年" label starts at 95 + 38 + 3 = 136, the month box starts
// at 155 and its label at 183, and the day box starts at 202 and its label at 230.
void DateCalcWindow::addDateBoxes(QWidget* group, int x, int y,
                                  const std::array<const char*, 3>& names, QLineEdit*& year,
                                  QLineEdit*& month, QLineEdit*& day) {
    // Offsets from the year box; each box is followed by its unit word.
    const struct {
        // A reference, so assigning to `p.box` sets the caller's member pointer itself.
        QLineEdit*& box;
        int dx;
        int width;
        int maxLength;
        const char* unit;
    } parts[] = {{year, 0, 38, 4, "年"}, {month, 60, 25, 2, "月"}, {day, 107, 25, 2, "日"}};
    for (size_t i = 0; i < 3; ++i) {
        const auto& p = parts[i];
        p.box = addBox(group, names[i], x + p.dx, y, p.width, 21, p.maxLength);
        AddLabel(group, nullptr, QString::fromUtf8(p.unit), x + p.dx + p.width + 3, y + 2, 16,
                 16);
    }
}

DateCalcWindow::DateCalcWindow(UserDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs) {
    setObjectName(QStringLiteral("DateCalcWindow"));
    setWindowTitle(QStringLiteral("日期时间计算器"));
    SetFixedOuterSize(this, 394, 160);

    auto* group1 = new QGroupBox(QStringLiteral("时间间隔计算"), this);
    group1->setObjectName(QStringLiteral("分组框1"));
    group1->setGeometry(8, 8, 293, 113);
    AddLabel(group1, "标签8", QStringLiteral("被减去的时间："), 9, 23, 82, 16);
    addDateBoxes(group1, 95, 21, {"编辑框_年份1", "编辑框_月份1", "编辑框_日1"}, year1_, month1_,
                 day1_);
    AddLabel(group1, "标签9", QStringLiteral("要减去的时间："), 9, 51, 82, 16);
    addDateBoxes(group1, 95, 49, {"编辑框_年份2", "编辑框_月份2", "编辑框_日2"}, year2_, month2_,
                 day2_);
    // 24 pixels are too narrow for two characters side by side: they stand one above the other.
    intervalButton_ = new QPushButton(QStringLiteral("计\n算"), group1);
    intervalButton_->setObjectName(QStringLiteral("按钮_时间间隔计算"));
    intervalButton_->setGeometry(261, 23, 24, 46);
    intervalButton_->setEnabled(false);
    AddLabel(group1, "标签10", QStringLiteral("计算结果："), 9, 81, 58, 16);
    intervalResult_ = AddResultBox(group1, "组合框1", 72, 79, 215, 20);

    auto* group2 = new QGroupBox(QStringLiteral("时间增减计算(功能开发中)"), this);
    group2->setObjectName(QStringLiteral("分组框2"));
    group2->setGeometry(8, 130, 373, 113);
    AddLabel(group2, "标签13", QStringLiteral("时间1："), 9, 23, 42, 16);
    addDateBoxes(group2, 53, 21, {"编辑框_年份4", "编辑框_月份4", "编辑框_日4"}, year4_, month4_,
                 day4_);
    hour_ = addBox(group2, "编辑框h", 216, 21, 22, 8, 0);
    AddLabel(group2, nullptr, QStringLiteral("："), 240, 23, 10, 16);
    minute_ = addBox(group2, "编辑框m", 251, 21, 22, 8, 0);
    AddLabel(group2, nullptr, QStringLiteral("："), 276, 23, 10, 16);
    second_ = addBox(group2, "编辑框s", 288, 21, 22, 8, 0);
    for (QLineEdit* box : {hour_, minute_, second_})
        box->setAlignment(Qt::AlignCenter);
    shiftButton_ = new QPushButton(QStringLiteral("计\n算"), group2);
    shiftButton_->setObjectName(QStringLiteral("按钮_时间增减计算"));
    shiftButton_->setGeometry(341, 21, 24, 46);
    shiftButton_->setEnabled(false);
    AddLabel(group2, "标签12", QStringLiteral("增减的时间："), 9, 51, 69, 16);
    amount_ = addBox(group2, "编辑框_增减的时间", 81, 49, 124, 21, 0);
    unit_ = new QComboBox(group2);
    unit_->setObjectName(QStringLiteral("组合框3"));
    unit_->setGeometry(214, 49, 96, 25);
    unit_->addItems({QStringLiteral("(请选择单位)"), QStringLiteral("年"), QStringLiteral("月"),
                     QStringLiteral("日"), QStringLiteral("时"), QStringLiteral("分"),
                     QStringLiteral("秒")});
    unit_->setCurrentIndex(0);
    AddLabel(group2, "标签11", QStringLiteral("计算结果："), 9, 81, 58, 16);
    shiftResult_ = AddResultBox(group2, "组合框2", 81, 79, 286, 25);

    auto* note = AddLabel(this, "标签2",
                          QStringLiteral("说明：所有内容都要填写正确，否则不能返回正确的计算结果。"),
                          309, 14, 75, 88);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The rule runs before the button update, so the button is judged on the corrected text. When
    // the rule rewrites the box, the nested textChanged runs the rule and the update once more
    // before the outer update runs.
    auto onChange = [this](QLineEdit* box, auto rule, auto update) {
        connect(box, &QLineEdit::textChanged, this, [this, box, rule, update] {
            rule(box);
            (this->*update)();
        });
    };
    auto none = [](QLineEdit*) {};
    auto month = [](QLineEdit* b) { MonthRule(b, 1, 12); };
    auto day = [](QLineEdit* b) { MonthRule(b, 1, 31); };
    auto hour = [](QLineEdit* b) { ClockRule(b, 23); };
    auto minsec = [](QLineEdit* b) { ClockRule(b, 59); };
    // Pointers to member functions, called on `this` inside the connected lambda.
    const auto interval = &DateCalcWindow::UpdateIntervalButton;
    const auto shift = &DateCalcWindow::UpdateShiftButton;
    onChange(year1_, none, interval);
    onChange(year2_, none, interval);
    onChange(month1_, month, interval);
    onChange(month2_, month, interval);
    onChange(day1_, day, interval);
    onChange(day2_, day, interval);
    onChange(year4_, none, shift);
    onChange(month4_, month, shift);
    onChange(day4_, day, shift);
    onChange(hour_, hour, shift);
    onChange(minute_, minsec, shift);
    onChange(second_, minsec, shift);
    // Screen readers name each box by what it holds, not by the group around it.
    const struct {
        QWidget* control;
        const char* name;
    } spoken[] = {
        {year1_, "被减去的时间 年"}, {month1_, "被减去的时间 月"}, {day1_, "被减去的时间 日"},
        {year2_, "要减去的时间 年"}, {month2_, "要减去的时间 月"}, {day2_, "要减去的时间 日"},
        {intervalButton_, "计算时间间隔"}, {intervalResult_, "时间间隔计算结果"},
        {year4_, "时间1 年"}, {month4_, "时间1 月"}, {day4_, "时间1 日"},
        {hour_, "时间1 时"}, {minute_, "时间1 分"}, {second_, "时间1 秒"},
        {amount_, "增减的时间"}, {unit_, "增减的时间的单位"},
        {shiftButton_, "计算时间增减"}, {shiftResult_, "时间增减计算结果"},
    };
    for (const auto& s : spoken)
        s.control->setAccessibleName(QString::fromUtf8(s.name));

    connect(intervalButton_, &QPushButton::clicked, this, &DateCalcWindow::CalcInterval);
    connect(shiftButton_, &QPushButton::clicked, this, &DateCalcWindow::CalcShift);
}

void DateCalcWindow::UpdateIntervalButton() {
    intervalButton_->setEnabled(AllFilled({year1_, year2_, month1_, month2_, day1_, day2_}));
}

void DateCalcWindow::UpdateShiftButton() {
    shiftButton_->setEnabled(AllFilled({year4_, month4_, day4_, hour_, minute_, second_}));
}

// The boxes fill numbers in order as year, month, day, hour, minute and second. The year is
// checked before the whole date, so a too-small year gets its own message rather than the one
// about a date that does not exist.
std::optional<DateTime> DateCalcWindow::readDate(const char* row, std::initializer_list<const QLineEdit*> boxes) {
    // Zero-filled, so a row of three date boxes is read as midnight of that day.
    int numbers[6] = {};
    int i = 0;
    for (const QLineEdit* box : boxes) numbers[i++] = TextToInt(box->text());
    if (numbers[0] < kMinYear) {
        // The row named on a line of its own: the window has two rows of dates.
        dialogs_.message(QStringLiteral("年份中的数字不能小于100！\n请改正“") + QString::fromUtf8(row) +
                             QStringLiteral("”的年份后再计算。"),
                         windowTitle(), DialogButtons::Ok, DialogIcon::Stop);
        return std::nullopt;
    }
    const std::optional<DateTime> value =
        MakeDateTime(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]);
    // A date such as 2023-02-30 is refused here, and nullopt is returned after the dialog has been
    // shown.
    if (!value) {
        // Said with the numbers as read, so the user sees which date was meant.
        const QString date = QStringLiteral("%1年%2月%3日").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
        dialogs_.message(QStringLiteral("“") + QString::fromUtf8(row) + QStringLiteral("”中的日期") + date +
                             QStringLiteral("不存在，请改正后再计算。"),
                         windowTitle(), DialogButtons::Ok, DialogIcon::Stop);
    }
    return value;
}

// The second row is read only after the first has passed, so at most one dialog appears per press.
void DateCalcWindow::CalcInterval() {
    // A date that does not exist gives no interval at all: an old result would read as the
    // answer to the new question.
    intervalResult_->clear();
    const std::optional<DateTime> a = readDate("被减去的时间", {year1_, month1_, day1_});
    if (!a)
        return;
    // An invalid first row returns before this line, leaving the result box empty.
    const std::optional<DateTime> b = readDate("要减去的时间", {year2_, month2_, day2_});
    if (!b)
        return;
    // Whole dates, so every difference is a whole number.
    auto number = [&](DateUnit unit) {
        return QString::number(static_cast<qint64>(DateTimeDiff(*a, *b, unit)));
    };
    // All three units are listed, and item 0, the difference in years, is shown in the edit field.
    intervalResult_->addItem(QStringLiteral("按年：间隔") + number(DateUnit::Year) +
                             QStringLiteral("年"));
    intervalResult_->addItem(QStringLiteral("按月：间隔") + number(DateUnit::Month) +
                             QStringLiteral("月"));
    intervalResult_->addItem(QStringLiteral("按日：间隔") + number(DateUnit::Day) +
                             QStringLiteral("日"));
    intervalResult_->setCurrentIndex(0);
}

// Only the field of the shifted date that matches the chosen unit is shown, not the whole date.
void DateCalcWindow::CalcShift() {
    shiftResult_->clear();
    const std::optional<DateTime> value =
        readDate("时间1", {year4_, month4_, day4_, hour_, minute_, second_});
    if (!value)
        return;
    // The amount may be negative, which shifts the date backwards.
    const int n = TextToInt(amount_->text());
    static constexpr DateUnit kUnits[] = {DateUnit::Year, DateUnit::Month,  DateUnit::Day,
                                          DateUnit::Hour, DateUnit::Minute, DateUnit::Second};
    // Item 0 is the "(请选择单位)" prompt and items 1 to 6 follow kUnits in order. For example, index
    // 2, "月", maps to kUnits[1], DateUnit::Month.
    const int index = unit_->currentIndex();
    int result = 0;  // no unit chosen: no shift, result 0
    if (index >= 1 && index <= 6) {
        const DateUnit unit = kUnits[index - 1];
        const std::optional<DateTime> shifted = ShiftDateTime(*value, unit, n);
        // A shift that leaves the supported years shows a dialog and returns with the result box
        // still cleared.
        if (!shifted) {
            dialogs_.message(QStringLiteral("计算结果超出了100年至9999年的范围！"), windowTitle(),
                             DialogButtons::Ok, DialogIcon::Stop);
            return;
        }
        // With unit Month, 2023-11-15 shifted by 3 becomes 2024-02-15, and the result is 2.
        switch (unit) {
        case DateUnit::Year: result = shifted->year; break;
        case DateUnit::Month: result = shifted->month; break;
        case DateUnit::Day: result = shifted->day; break;
        case DateUnit::Hour: result = shifted->hour; break;
        case DateUnit::Minute: result = shifted->minute; break;
        case DateUnit::Second: result = shifted->second; break;
        }
    }
    // With no unit chosen this shows 0, because `result` was never set.
    shiftResult_->addItem(QString::number(result));
    shiftResult_->setCurrentIndex(0);
}

}  // namespace tolvane::toolbox
