// The toolbox speaks Chinese and fits: its real message and input boxes are wide enough for
// their titles and show Chinese standard buttons, its windows cannot be maximised, the
// calculator's narrow buttons show their whole caption and every box is named for screen
// readers by what it holds.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QTranslator>

#include "FakeUserDialogs.h"
#include "platform/HttpGet.h"
#include "platform/SystemClockSetter.h"
#include "platform/widgets/TopLevelWindows.h"
#include "platform/widgets/WindowFit.h"
#include "toolbox/DateCalcWindow.h"
#include "toolbox/GameReminder.h"
#include "toolbox/ToolboxWindow.h"
#include "toolbox/UserDialogs.h"

namespace tolvane::toolbox {
namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// The translations for one test, taken away again afterwards.
class ChineseTranslations {
public:
    ChineseTranslations() : installed(widgets::InstallChineseTranslations(*QCoreApplication::instance())) {}
    ~ChineseTranslations() {
        for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
    const bool installed;
};

// What a real box showed, read while it was open.
struct SeenBox {
    QString objectName;
    int width = 0;
    int neededWidth = 0;
    QStringList buttons;
};

// Reads the open modal box once it is shown, then closes it with Escape or its first button.
void ReadOpenBox(SeenBox& seen, const QString& title) {
    QTimer::singleShot(0, [&seen, title] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return ReadOpenBox(seen, title);
        seen.objectName = box->objectName();
        seen.width = box->width();
        seen.neededWidth = widgets::WidthForTitle(*box, title);
        for (QPushButton* b : box->findChildren<QPushButton*>()) seen.buttons << b->text().remove(QLatin1Char('&'));
        if (auto* m = qobject_cast<QMessageBox*>(box)) m->button(m->standardButtons().testFlag(QMessageBox::Ok)
                                                                      ? QMessageBox::Ok
                                                                      : QMessageBox::Abort)->click();
        else box->close();
    });
}

TEST(ToolboxBoxesTest, RealBoxesFitTheirTitlesAndSpeakChinese) {
    ChineseTranslations translations;
    ASSERT_TRUE(translations.installed);
    QtUserDialogs dialogs;
    const QString title = U("网络对时之寻找有缘人——本功能由 Merrow 与 Rovik 联合出品");

    SeenBox ok;
    ReadOpenBox(ok, title);
    EXPECT_EQ(dialogs.message(U("好。"), title, DialogButtons::Ok, DialogIcon::Information), DialogAnswer::Ok);
    EXPECT_EQ(ok.objectName, U("消息框_") + title);
    EXPECT_GE(ok.width, ok.neededWidth);
    EXPECT_EQ(ok.buttons, QStringList{U("确定")});

    SeenBox three;
    ReadOpenBox(three, title);
    EXPECT_EQ(dialogs.message(U("选吧"), title, DialogButtons::AbortRetryIgnore, DialogIcon::None),
              DialogAnswer::Abort);
    ASSERT_EQ(three.buttons.size(), 3);
    for (const char* caption : {"中止", "重试", "忽略"})
        EXPECT_TRUE(three.buttons.join(QLatin1Char(' ')).contains(U(caption))) << caption;

    SeenBox input;
    ReadOpenBox(input, title);
    EXPECT_EQ(dialogs.input(U("口令："), title, true), QString());
    EXPECT_GE(input.width, input.neededWidth);
    EXPECT_TRUE(input.buttons.join(QLatin1Char(' ')).contains(U("取消")));
}

TEST(ToolboxFitTest, WindowsCannotBeMaximised) {
    platform::FakeClock clock;
    platform::QtHttpGetter http{3000};
    platform::FakeClockSetter setter;
    testing::FakeUserDialogs dialogs;
    SilentReminderSound sound;
    ToolboxGlobals globals;
    ToolboxWindow launcher{{clock, http, setter, dialogs, sound, globals, QStringLiteral("/nonexistent")}};
    DateCalcWindow calc(dialogs);
    GameReminderAlertWindow alert(sound);
    for (QWidget* w : std::initializer_list<QWidget*>{&launcher, &calc, &alert})
        EXPECT_FALSE(widgets::CanBeMaximized(w)) << w->objectName().toStdString();
}

TEST(ToolboxFitTest, CalculatorCaptionsFitAndBoxesAreNamedByWhatTheyHold) {
    testing::FakeUserDialogs dialogs;
    DateCalcWindow calc(dialogs);
    calc.show();
    for (const char* name : {"按钮_时间间隔计算", "按钮_时间增减计算"}) {
        auto* button = calc.findChild<QPushButton*>(U(name));
        ASSERT_NE(button, nullptr) << name;
        QString caption = button->text();
        EXPECT_EQ(caption.remove(QLatin1Char('\n')), U("计算")) << name;
        // Every line of the caption fits across the button, and all lines fit down it.
        const QFontMetrics m(button->font());
        const QStringList lines = button->text().split(QLatin1Char('\n'));
        for (const QString& line : lines) EXPECT_LE(m.horizontalAdvance(line), button->width() - 4) << name;
        EXPECT_LE(lines.size() * m.height(), button->height() - 4) << name;
        EXPECT_FALSE(button->accessibleName().isEmpty()) << name;
    }
    struct Case { const char* box; const char* name; };
    const Case cases[] = {{"编辑框_年份1", "被减去的时间 年"}, {"编辑框_日2", "要减去的时间 日"},
                          {"编辑框_月份4", "时间1 月"},        {"编辑框h", "时间1 时"},
                          {"编辑框s", "时间1 秒"},             {"编辑框_增减的时间", "增减的时间"}};
    for (const Case& c : cases) {
        auto* box = calc.findChild<QLineEdit*>(U(c.box));
        ASSERT_NE(box, nullptr) << c.box;
        EXPECT_EQ(box->accessibleName(), U(c.name)) << c.box;
    }
}

// Every toolbox window reaches screen readers as a window or a dialog (AT-SPI "frame" or
// "dialog"), not as an anonymous "filler" pane, and closes on Escape.
TEST(ToolboxWindowsTest, ReachScreenReadersAsWindowsAndCloseOnEscape) {
    widgets::InstallWindowAccessibility();
    platform::FakeClock clock;
    platform::QtHttpGetter http{3000};
    platform::FakeClockSetter setter;
    testing::FakeUserDialogs dialogs;
    SilentReminderSound sound;
    ToolboxGlobals globals;
    ToolboxWindow launcher{{clock, http, setter, dialogs, sound, globals, QStringLiteral("/nonexistent")}};
    DateCalcWindow calc(dialogs);
    GameReminderSetupWindow setup(clock, sound, globals, QStringLiteral("/nonexistent"));
    GameReminderAlertWindow alert(sound);
    const struct {
        QWidget* window;
        QAccessible::Role role;
    } cases[] = {{&launcher, QAccessible::Window},
                 {&calc, QAccessible::Window},
                 {&setup, QAccessible::Window},
                 {&alert, QAccessible::Dialog}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window->objectName().toStdString());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.window);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.role);
        EXPECT_EQ(iface->text(QAccessible::Name), c.window->windowTitle());

        c.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
        QTest::keyClick(c.window, Qt::Key_Escape);
        EXPECT_FALSE(c.window->isVisible());
    }
}

}  // namespace
}  // namespace tolvane::toolbox
