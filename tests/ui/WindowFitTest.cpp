// The alarm clock's windows speak Chinese and fit: Qt's standard buttons translated, the main
// window fixed in size without a maximise button, every entry box named by what it holds and
// the links reachable by keyboard.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "AlarmSoundTestSupport.h"
#include "UiTestSupport.h"
#include "platform/Clock.h"
#include "platform/widgets/TopLevelWindows.h"
#include "platform/widgets/WindowFit.h"
#include "ui/AboutWindow.h"
#include "ui/DreamWindow.h"
#include "ui/LinkLabel.h"
#include "ui/MainWindow.h"
#include "ui/TimeEntryField.h"

namespace tolvane {
namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Installs the translations for one test and takes them away again, so that other tests see
// the application as they found it.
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

TEST(ChineseTextsTest, StandardButtonsSpeakChineseOnceTheTranslationsAreInstalled) {
    ChineseTranslations translations;
    ASSERT_TRUE(translations.installed) << "Qt's zh_CN translations (qt6-translations-l10n) are missing";
    QMessageBox box;
    struct Case { QMessageBox::StandardButton button; const char* text; };
    const Case cases[] = {{QMessageBox::Ok, "确定"},    {QMessageBox::Yes, "是"},     {QMessageBox::No, "否"},
                          {QMessageBox::Cancel, "取消"}, {QMessageBox::Abort, "中止"}, {QMessageBox::Retry, "重试"},
                          {QMessageBox::Ignore, "忽略"}};
    for (const Case& c : cases) {
        box.setStandardButtons(c.button);
        QAbstractButton* b = box.button(c.button);
        ASSERT_NE(b, nullptr);
        QString text = b->text();
        text.remove(QLatin1Char('&'));
        // An accelerator may follow in brackets, as in "是(Y)".
        EXPECT_TRUE(text.startsWith(U(c.text))) << c.text << " shows " << text.toStdString();
    }
}

struct MainWindowFixture {
    MainWindowFixture() {
        ui::MainWindowServices s;
        s.clock = &clock;
        s.runDir = QStringLiteral("/nonexistent");
        s.trayAvailable = [] { return false; };
        window = std::make_unique<ui::MainWindow>(s);
    }
    platform::FakeClock clock;
    std::unique_ptr<ui::MainWindow> window;
};

TEST(MainWindowFitTest, TheWindowKeepsItsSizeAndCannotBeMaximised) {
    MainWindowFixture f;
    ASSERT_TRUE(uitest::ShowActive(f.window.get()));
    EXPECT_FALSE(widgets::CanBeMaximized(f.window.get()));
    const QSize shown = f.window->size();
    f.window->resize(shown + QSize(200, 200));
    QApplication::processEvents();
    EXPECT_EQ(f.window->size(), shown);
    // The client area holds all of its controls.
    EXPECT_GE(f.window->centralWidget()->width(), 380);
}

TEST(MainWindowFitTest, EntryBoxesAreNamedByWhatTheyHoldAndLinksAreReachedByTab) {
    MainWindowFixture f;
    struct Case { const char* box; const char* name; };
    const Case cases[] = {{"编辑框_时", "时"}, {"编辑框_分", "分"}, {"编辑框_秒", "秒"}, {"编辑框_提示语", "提示语"}};
    for (const Case& c : cases) {
        auto* box = f.window->findChild<QLineEdit*>(U(c.box));
        ASSERT_NE(box, nullptr) << c.box;
        EXPECT_EQ(box->accessibleName(), U(c.name)) << c.box;
    }

    ASSERT_TRUE(uitest::ShowActive(f.window.get()));
    auto* second = f.window->findChild<QLineEdit*>(U("编辑框_秒"));
    auto* now = f.window->findChild<ui::LinkLabel*>(U("超级链接框1"));
    ASSERT_NE(now, nullptr);
    uitest::Focus(second);
    ASSERT_TRUE(second->hasFocus());
    uitest::Key(second, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_TRUE(now->hasFocus());
    EXPECT_EQ(now->accessibleName(), U("设为当前时间"));
    // Space on the focused link sets the current time, as a click does.
    uitest::Key(now, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(f.window->findChild<QLineEdit*>(U("编辑框_时"))->text(), QStringLiteral("9"));

    auto* feedback = f.window->findChild<ui::LinkLabel*>(U("超级链接框2"));
    ASSERT_NE(feedback, nullptr);
    EXPECT_NE(feedback->focusPolicy() & Qt::TabFocus, 0);
}

// Every top-level window reaches screen readers as a window or a dialog (AT-SPI "frame" or
// "dialog"), never as an anonymous "filler" pane, and is named by its title.
TEST(WindowRolesTest, TopLevelWindowsAreWindowsOrDialogsToScreenReaders) {
    widgets::InstallWindowAccessibility();
    MainWindowFixture main;
    soundtest::ManagerFixture sounds;
    ui::DreamWindow dream;
    QWidget bare;
    bare.setWindowTitle(QStringLiteral("bare"));
    QWidget dialogLike(nullptr, Qt::Dialog);
    dialogLike.setWindowTitle(QStringLiteral("dialog"));
    const struct {
        QWidget* window;
        QAccessible::Role role;
    } cases[] = {{main.window.get(), QAccessible::Window},
                 {sounds.Open(), QAccessible::Window},
                 {&dream, QAccessible::Window},
                 {&bare, QAccessible::Window},
                 {&dialogLike, QAccessible::Dialog}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window->windowTitle().toStdString());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.window);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.role);
        EXPECT_EQ(iface->text(QAccessible::Name), c.window->windowTitle());
    }
    // A child widget stays what Qt makes of it.
    QWidget* child = new QWidget(&bare);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(child)->role(), QAccessible::Client);
}

}  // namespace
}  // namespace tolvane
