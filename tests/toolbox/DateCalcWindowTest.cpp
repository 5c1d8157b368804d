// The date/time calculator: box rules, button states and the two calculations.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "FakeUserDialogs.h"
#include "toolbox/DateCalcWindow.h"

namespace tolvane::toolbox {
namespace {

using testing::FakeUserDialogs;

class DateCalcWindowTest : public ::testing::Test {
protected:
    // Looks up a QLineEdit child by object name. A missing name is reported as a non-fatal failure
    // carrying the name, and the lookup result is returned as found.
    QLineEdit* box(const char* name) {
        auto* b = window.findChild<QLineEdit*>(QString::fromUtf8(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    QPushButton* button(const char* name) {
        auto* b = window.findChild<QPushButton*>(QString::fromUtf8(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    QComboBox* combo(const char* name) {
        auto* c = window.findChild<QComboBox*>(QString::fromUtf8(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Focuses the box and sends real key clicks, so the box's per-character rules see every
    // intermediate text. For example, typing "45" into a day box passes through "4" before "45" is
    // capped.
    void type(const char* name, const char* keys) {
        QLineEdit* b = box(name);
        b->setFocus();
        // fromLatin1 limits typed keys to plain ASCII. Chinese texts only ever go in through fill
        // or combo text.
        QTest::keyClicks(b, QString::fromLatin1(keys));
    }
    // Writes each (object name, UTF-8 text) pair with setText instead of keystrokes. The button
    // test shows that setText is still enough to move the button states.
    void fill(std::initializer_list<std::pair<const char*, const char*>> texts) {
        for (const auto& [name, text] : texts)
            box(name)->setText(QString::fromUtf8(text));
    }
    // Collects every entry's text in index order, so a whole drop-down list can be compared in one
    // expectation.
    QStringList items(const char* name) {
        QStringList out;
        QComboBox* c = combo(name);
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }

    // dialogs is declared before window because members are built in declaration order and the
    // window is constructed from dialogs. It is also destroyed after the window.
    FakeUserDialogs dialogs;
    DateCalcWindow window{dialogs};
};

TEST_F(DateCalcWindowTest, StartsEmptyWithBothButtonsDisabled) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("日期时间计算器"));
    EXPECT_FALSE(button("按钮_时间间隔计算")->isEnabled());
    EXPECT_FALSE(button("按钮_时间增减计算")->isEnabled());
    // Both result combos are editable and show an empty current text, even though each already
    // holds one entry.
    for (const char* name : {"组合框1", "组合框2"}) {
        EXPECT_TRUE(combo(name)->isEditable());
        EXPECT_EQ(combo(name)->currentText(), QString()) << name;
        EXPECT_EQ(items(name), QStringList{QStringLiteral("准备就绪")}) << name;
    }
    // The unit combo is a fixed list showing its placeholder. The seven entries are the
    // placeholder plus the six units the shift test selects.
    EXPECT_FALSE(combo("组合框3")->isEditable());
    EXPECT_EQ(combo("组合框3")->currentText(), QStringLiteral("(请选择单位)"));
    EXPECT_EQ(items("组合框3").size(), 7);
    EXPECT_EQ(window.findChild<QGroupBox*>(QStringLiteral("分组框2"))->title(),
              QStringLiteral("时间增减计算(功能开发中)"));
    // Only two limits are spot-checked here. The full table is in the next test.
    EXPECT_EQ(box("编辑框_年份1")->maxLength(), 4);
    EXPECT_EQ(box("编辑框_日2")->maxLength(), 2);
}

// Geometry is relative to the parent group box. Rows 1 and 2 sit at y 21 and 49 in one group, and
// row 4 at y 21 in the other. Year boxes are 38 wide with a limit of 4, and month and day boxes
// are 25 wide with a limit of 2.
TEST_F(DateCalcWindowTest, DateBoxesStandAtTheirPlacesWithTheirLimits) {
    const struct {
        const char* name;
        QRect place;
        int maxLength;
    } cases[] = {
        {"编辑框_年份1", {95, 21, 38, 21}, 4},  {"编辑框_月份1", {155, 21, 25, 21}, 2},
        {"编辑框_日1", {202, 21, 25, 21}, 2},   {"编辑框_年份2", {95, 49, 38, 21}, 4},
        {"编辑框_月份2", {155, 49, 25, 21}, 2}, {"编辑框_日2", {202, 49, 25, 21}, 2},
        {"编辑框_年份4", {53, 21, 38, 21}, 4},  {"编辑框_月份4", {113, 21, 25, 21}, 2},
        {"编辑框_日4", {160, 21, 25, 21}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(box(c.name)->geometry(), c.place) << c.name;
        EXPECT_EQ(box(c.name)->maxLength(), c.maxLength) << c.name;
    }
    EXPECT_EQ(box("编辑框_年份1")->parentWidget()->objectName(), QStringLiteral("分组框1"));
    EXPECT_EQ(box("编辑框_日4")->parentWidget()->objectName(), QStringLiteral("分组框2"));
}

TEST_F(DateCalcWindowTest, BoxRulesHoldValuesInRange) {
    const struct {
        const char* box;
        const char* typed;
        const char* expected;
    } cases[] = {
        {"编辑框_月份1", "0", "1"},   {"编辑框_月份2", "13", "12"}, {"编辑框_月份4", "-", "1"},
        {"编辑框_月份1", "9", "9"}  , {"编辑框_日1", "0", "1"},     {"编辑框_日2", "45", "31"},
        {"编辑框_日4", "31", "31"},   {"编辑框h", "99", "23"},      {"编辑框h", "-5", "00"},
        {"编辑框h", "-", "-"},        {"编辑框m", "99", "59"},      {"编辑框s", "60", "59"},
        {"编辑框s", "-7", "00"},      {"编辑框m", "5", "5"},
        // Year boxes and the amount have no rule.
        {"编辑框_年份1", "0", "0"},   {"编辑框_增减的时间", "-40", "-40"},
    };
    // Several boxes appear in more than one case, so clearing first keeps earlier text from
    // prefixing the next typed keys.
    for (const auto& c : cases) {
        box(c.box)->clear();
        type(c.box, c.typed);
        EXPECT_EQ(box(c.box)->text(), QString::fromLatin1(c.expected))
            << c.box << " typed " << c.typed;
    }
}

TEST_F(DateCalcWindowTest, NumberBoxesDiscardOtherCharacters) {
    // Letters and the dot are dropped as they are typed: "2a0x1.0" keeps only its digits, "2010".
    type("编辑框_年份1", "2a0x1.0");
    EXPECT_EQ(box("编辑框_年份1")->text(), QStringLiteral("2010"));
    // Editing keys still work under the rule: Backspace removes the last digit.
    QTest::keyClick(box("编辑框_年份1"), Qt::Key_Backspace);
    EXPECT_EQ(box("编辑框_年份1")->text(), QStringLiteral("201"));
    // Alt with a letter would type the letter: it is held to the same rule.
    QTest::keyClick(box("编辑框_年份1"), Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(box("编辑框_年份1")->text(), QStringLiteral("201"));

    // Text from an input method is held to the same rule.
    QLineEdit* amount = box("编辑框_增减的时间");
    amount->setFocus();
    for (const QString& commit : {QStringLiteral("年"), QStringLiteral("-3"), QStringLiteral("十")}) {
        QInputMethodEvent event;
        event.setCommitString(commit);
        QApplication::sendEvent(amount, &event);
    }
    EXPECT_EQ(amount->text(), QStringLiteral("-3"));
}

// The interval button is enabled only while all six row-1 and row-2 boxes hold text. Five filled
// boxes leave it disabled, and typing into the sixth enables it.
TEST_F(DateCalcWindowTest, ButtonsFollowTheirSixBoxes) {
    QPushButton* interval = button("按钮_时间间隔计算");
    fill({{"编辑框_年份1", "2010"}, {"编辑框_月份1", "1"}, {"编辑框_日1", "31"},
          {"编辑框_年份2", "2010"}, {"编辑框_月份2", "1"}});
    EXPECT_FALSE(interval->isEnabled());
    type("编辑框_日2", "5");
    EXPECT_TRUE(interval->isEnabled());
    // An emptied month box stays empty and disables the button until it holds text again.
    box("编辑框_月份1")->setFocus();
    box("编辑框_月份1")->selectAll();
    QTest::keyClick(box("编辑框_月份1"), Qt::Key_Backspace);
    EXPECT_EQ(box("编辑框_月份1")->text(), QString());
    EXPECT_FALSE(interval->isEnabled());
    type("编辑框_月份1", "2");
    EXPECT_TRUE(interval->isEnabled());

    // The shift button follows its own six boxes: row-4 year, month and day, plus the hour, minute
    // and second boxes.
    QPushButton* shift = button("按钮_时间增减计算");
    fill({{"编辑框_年份4", "2010"}, {"编辑框_月份4", "1"}, {"编辑框_日4", "31"},
          {"编辑框h", "0"}, {"编辑框m", "0"}});
    EXPECT_FALSE(shift->isEnabled());
    type("编辑框s", "0");
    EXPECT_TRUE(shift->isEnabled());
    // clear() counts as a text change: the hour box stays empty and the button turns off.
    box("编辑框h")->clear();
    EXPECT_EQ(box("编辑框h")->text(), QString());
    EXPECT_FALSE(shift->isEnabled());
    // The amount and the unit are not looked at.
    box("编辑框h")->setText(QStringLiteral("1"));
    EXPECT_TRUE(shift->isEnabled());
    EXPECT_TRUE(box("编辑框_增减的时间")->text().isEmpty());
}

// Each row 1 minus row 2 is listed by years and months from calendar numbers, and by exact days.
// For example, 2010-1-1 minus 2012-3-1 gives years 2010-2012=-2 and months
// (2010×12+1)-(2012×12+3)=-26. The days are -(365+365+31+29)=-790, with 2012 a leap year.
TEST_F(DateCalcWindowTest, IntervalListsYearsMonthsAndDays) {
    const struct {
        const char* row1[3];
        const char* row2[3];
        QStringList expected;
    } cases[] = {
        {{"2011", "1", "31"}, {"2010", "12", "31"},
         {"按年：间隔1年", "按月：间隔1月", "按日：间隔31日"}},
        {{"2010", "8", "1"}, {"2010", "8", "20"},
         {"按年：间隔0年", "按月：间隔0月", "按日：间隔-19日"}},
        {{"2010", "1", "1"}, {"2012", "3", "1"},
         {"按年：间隔-2年", "按月：间隔-26月", "按日：间隔-790日"}},
        {{"2008", "2", "29"}, {"2008", "2", "29"},
         {"按年：间隔0年", "按月：间隔0月", "按日：间隔0日"}},
        {{"100", "1", "1"}, {"100", "1", "2"},
         {"按年：间隔0年", "按月：间隔0月", "按日：间隔-1日"}},
    };
    for (const auto& c : cases) {
        // Labels any failure in this iteration with its expected lines.
        SCOPED_TRACE(c.expected.join(' ').toStdString());
        fill({{"编辑框_年份1", c.row1[0]}, {"编辑框_月份1", c.row1[1]}, {"编辑框_日1", c.row1[2]},
              {"编辑框_年份2", c.row2[0]}, {"编辑框_月份2", c.row2[1]}, {"编辑框_日2", c.row2[2]}});
        // A disabled QPushButton ignores click(), so a wrongly disabled button must stop the case
        // here instead of showing stale results.
        ASSERT_TRUE(button("按钮_时间间隔计算")->isEnabled());
        button("按钮_时间间隔计算")->click();
        // Exactly three lines replace the ready entry, and the year line becomes the current text.
        EXPECT_EQ(items("组合框1"), c.expected);
        EXPECT_EQ(combo("组合框1")->currentText(), c.expected[0]);
    }
    // Valid dates, including year 100 and a real leap day, never raise a dialog.
    EXPECT_TRUE(dialogs.shown.empty());
}

// A date that does not exist, or a year under 100, is refused with a box naming the row, and
// no interval is shown (once it was computed against 1 January 100).
TEST_F(DateCalcWindowTest, IntervalRefusesDatesThatDoNotExist) {
    const struct {
        const char* row1[3];
        const char* row2[3];
        const char* message;
    } cases[] = {
        {{"2026", "12", "25"}, {"2026", "2", "30"}, "“要减去的时间”中的日期2026年2月30日不存在，请改正后再计算。"},
        {{"2010", "2", "29"}, {"2010", "1", "1"}, "“被减去的时间”中的日期2010年2月29日不存在，请改正后再计算。"},
        {{"2026", "4", "31"}, {"2026", "4", "31"}, "“被减去的时间”中的日期2026年4月31日不存在，请改正后再计算。"},
        {{"99", "1", "1"}, {"2010", "1", "1"}, "年份中的数字不能小于100！\n请改正“被减去的时间”的年份后再计算。"},
        {{"2010", "1", "1"}, {"50", "1", "1"}, "年份中的数字不能小于100！\n请改正“要减去的时间”的年份后再计算。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A result from before must not stay up as the answer.
        fill({{"编辑框_年份1", "2011"}, {"编辑框_月份1", "1"}, {"编辑框_日1", "1"},
              {"编辑框_年份2", "2010"}, {"编辑框_月份2", "1"}, {"编辑框_日2", "1"}});
        // A valid calculation first fills the list with three lines. The refusal must then empty
        // it.
        button("按钮_时间间隔计算")->click();
        ASSERT_EQ(items("组合框1").size(), 3);
        // Only the dialog raised by the refused calculation is counted.
        dialogs.shown.clear();
        fill({{"编辑框_年份1", c.row1[0]}, {"编辑框_月份1", c.row1[1]}, {"编辑框_日1", c.row1[2]},
              {"编辑框_年份2", c.row2[0]}, {"编辑框_月份2", c.row2[1]}, {"编辑框_日2", c.row2[2]}});
        // Row 1 is named as the one subtracted from, row 2 as the one subtracted. When both rows
        // are invalid, only row 1 is reported.
        button("按钮_时间间隔计算")->click();
        // One dialog per click, even when both rows are wrong.
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("日期时间计算器"));
        EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Stop);
        EXPECT_EQ(dialogs.shown[0].buttons, DialogButtons::Ok);
        // The list is left empty, without even the ready entry, and the current text is blank.
        EXPECT_TRUE(items("组合框1").isEmpty());
        EXPECT_EQ(combo("组合框1")->currentText(), QString());
    }
}

// The shift result shows only the component matching the chosen unit. For example, 2010-12-31
// 23:59:30 plus 45 seconds is 2011-1-1 0:00:15, so "15" is shown. 2010-1-15 minus 13 months is
// 2008-12-15, so "12" is shown.
TEST_F(DateCalcWindowTest, ShiftShowsTheChosenComponent) {
    const struct {
        const char* date[6];
        const char* amount;
        const char* unit;
        const char* shown;
    } cases[] = {
        {{"2010", "1", "31", "0", "0", "0"}, "1", "月", "2"},   // 28 February 2010
        {{"2010", "1", "31", "0", "0", "0"}, "1", "日", "1"},   // 1 February
        {{"2010", "1", "31", "0", "0", "0"}, "1", "(请选择单位)", "0"},
        {{"2008", "2", "29", "0", "0", "0"}, "1", "年", "2009"},
        {{"2010", "3", "1", "0", "0", "0"}, "-1", "日", "28"},
        {{"2010", "12", "31", "23", "59", "30"}, "45", "秒", "15"},
        {{"2010", "12", "31", "23", "59", "30"}, "1", "分", "0"},
        {{"2010", "12", "31", "23", "0", "0"}, "-24", "时", "23"},
        {{"2010", "1", "15", "0", "0", "0"}, "-13", "月", "12"},
        {{"2010", "1", "15", "0", "0", "0"}, "", "月", "1"},      // no amount: no shift
        {{"100", "1", "1", "0", "0", "1"}, "-1", "秒", "0"},      // the first second there is
    };
    for (const auto& c : cases) {
        // Labels failures with the start date and the amount.
        SCOPED_TRACE(std::string(c.date[0]) + "-" + c.date[1] + "-" + c.date[2] + " " + c.amount);
        fill({{"编辑框_年份4", c.date[0]}, {"编辑框_月份4", c.date[1]}, {"编辑框_日4", c.date[2]},
              {"编辑框h", c.date[3]}, {"编辑框m", c.date[4]}, {"编辑框s", c.date[5]},
              {"编辑框_增减的时间", c.amount}});
        // On a non-editable combo, setCurrentText selects the entry whose text matches, so this
        // picks the unit.
        combo("组合框3")->setCurrentText(QString::fromUtf8(c.unit));
        ASSERT_TRUE(button("按钮_时间增减计算")->isEnabled());
        button("按钮_时间增减计算")->click();
        // The result list holds just the one component, and it is also the current text.
        EXPECT_EQ(items("组合框2"), QStringList{QString::fromLatin1(c.shown)});
        EXPECT_EQ(combo("组合框2")->currentText(), QString::fromLatin1(c.shown));
    }
    // None of the accepted shifts raise a dialog. The last case reaches 100-1-1 0:00:00, a real
    // result that must not be treated as a failure.
    EXPECT_TRUE(dialogs.shown.empty());

    // Refused, each with its box and no result: a year under 100, a date that does not exist,
    // a result outside years 100 to 9999.
    const struct {
        const char* date[3];
        const char* amount;
        const char* unit;
        const char* message;
    } refused[] = {
        {{"99", "1", "1"}, "1", "日", "年份中的数字不能小于100！\n请改正“时间1”的年份后再计算。"},
        {{"2010", "2", "30"}, "5", "年", "“时间1”中的日期2010年2月30日不存在，请改正后再计算。"},
        {{"100", "1", "1"}, "-1", "日", "计算结果超出了100年至9999年的范围！"},
        {{"9999", "12", "31"}, "1", "日", "计算结果超出了100年至9999年的范围！"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        // Each refusal starts with no recorded dialogs, so exactly one new one is expected.
        dialogs.shown.clear();
        fill({{"编辑框_年份4", c.date[0]}, {"编辑框_月份4", c.date[1]}, {"编辑框_日4", c.date[2]},
              {"编辑框h", "0"}, {"编辑框m", "0"}, {"编辑框s", "0"}, {"编辑框_增减的时间", c.amount}});
        combo("组合框3")->setCurrentText(QString::fromUtf8(c.unit));
        button("按钮_时间增减计算")->click();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, QString::fromUtf8(c.message));
        // The result left by the accepted shifts above must be gone after a refusal.
        EXPECT_TRUE(items("组合框2").isEmpty());
    }
}

}  // namespace
}  // namespace tolvane::toolbox
