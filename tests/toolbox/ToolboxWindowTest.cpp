// The launcher: its controls, the calculator it opens, and the sync it runs against the
// page named in config.ini.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "FakeUserDialogs.h"
#include "LocalHttpServer.h"
#include "platform/GbkText.h"
#include "platform/HttpGet.h"
#include "platform/SystemClockSetter.h"
#include "toolbox/DateCalcWindow.h"
#include "toolbox/NetworkTimeSync.h"
#include "toolbox/ToolboxWindow.h"

namespace tolvane::toolbox {
namespace {

using testing::FakeUserDialogs;

// Writes the text encoded as GBK, replacing any earlier content. ASSERT_TRUE in a void helper ends
// only this helper on failure, not the calling test.
void WriteGbkFile(const QString& path, const QString& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(platform::ToGbk(text));
}

class ToolboxWindowTest : public ::testing::Test {
protected:
    QPushButton* button(const char* name) {
        auto* b = window.findChild<QPushButton*>(QString::fromUtf8(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    // config.ini sits in the temporary directory that is also handed to the launcher.
    QString configPath() const { return dir.path() + QStringLiteral("/config.ini"); }

    QTemporaryDir dir;
    platform::FakeClock clock;
    platform::QtHttpGetter http{3000};
    platform::FakeClockSetter setter;
    FakeUserDialogs dialogs;
    SilentReminderSound sound;
    ToolboxGlobals globals;
    // The launcher is built last from the members above, so each one exists before it is
    // constructed and is destroyed after it.
    ToolboxWindow window{{clock, http, setter, dialogs, sound, globals, dir.path()}};
};

TEST_F(ToolboxWindowTest, HasItsBannerAndThreeButtons) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tolvane工具箱"));
    auto* banner = window.findChild<QLabel*>(QStringLiteral("图片框1"));
    ASSERT_NE(banner, nullptr);
    // The banner starts 5 pixels above the window's top edge.
    EXPECT_EQ(banner->geometry(), QRect(0, -5, 375, 100));
    EXPECT_FALSE(banner->pixmap().isNull());
    const struct {
        const char* name;
        const char* caption;
        int x;
        bool enabled;
    } buttons[] = {{"按钮1", "网络对时", 16, true},
                   {"按钮2", "日期时间计算", 140, true},
                   {"按钮3", "游戏时间提醒", 264, false}};
    // The three buttons share y 107 and an 88×48 size, at x 16, 140 and 264, spaced 124 apart.
    // Only the third is disabled.
    for (const auto& b : buttons) {
        EXPECT_EQ(button(b.name)->text(), QString::fromUtf8(b.caption));
        EXPECT_EQ(button(b.name)->geometry(), QRect(b.x, 107, 88, 48));
        EXPECT_EQ(button(b.name)->isEnabled(), b.enabled) << b.name;
    }
}

// The toolbox's windows carry the program's icon (16 and 24 pixels), not a generic one: the
// launcher and, through it, the calculator it opens.
TEST_F(ToolboxWindowTest, WindowsCarryTheProgramsIcon) {
    const QList<QSize> sizes = ToolboxIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(24, 24)));
    // Icons are compared as 24-pixel images, since two QIcon objects cannot be compared directly.
    const QImage program = ToolboxIcon().pixmap(24, 24).toImage();
    ASSERT_FALSE(program.isNull());
    EXPECT_EQ(window.windowIcon().pixmap(24, 24).toImage(), program);
    button("按钮2")->click();
    ASSERT_NE(window.dateCalcWindow(), nullptr);
    EXPECT_EQ(window.dateCalcWindow()->windowIcon().pixmap(24, 24).toImage(), program);
}

TEST_F(ToolboxWindowTest, SecondClickBringsTheOpenCalculatorBack) {
    window.show();
    button("按钮2")->click();
    DateCalcWindow* first = window.dateCalcWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    first->showMinimized();
    // A second click must reuse and restore the minimised calculator, not open another one.
    button("按钮2")->click();
    EXPECT_EQ(window.dateCalcWindow(), first);
    EXPECT_EQ(window.findChildren<DateCalcWindow*>().size(), 1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isMinimized());

    // Once closed it is gone, and the next click opens a fresh one.
    first->close();
    // Deleting the closed calculator waits for deferred deletes. Flushing them lets the launcher's
    // pointer become null before the check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.dateCalcWindow(), nullptr);
    button("按钮2")->click();
    ASSERT_NE(window.dateCalcWindow(), nullptr);
    EXPECT_TRUE(window.dateCalcWindow()->isVisible());
}

TEST_F(ToolboxWindowTest, SyncUsesTheTimeUrlOfTheToolboxSection) {
    // The page is served in GBK with the date in a document.write call and the time in hrs, min
    // and sec variables, where "05" must read as 5 minutes.
    testing::LocalHttpServer server;
    ASSERT_TRUE(server.listening());
    server.serve("document.write('2010" + platform::ToGbk(QStringLiteral("年08月09日")) +
                 "');var hrs = 13;var min = 05;var sec = 00;");
    // Both sections carry a TimeUrl. server.requests == 1 shows the request went to the local
    // server named under [Toolbox], not to the [config] address.
    WriteGbkFile(configPath(), QStringLiteral("[config]\r\nTimeUrl=http://127.0.0.1:1/\r\n"
                                              "[Toolbox]\r\nName=游戏.exe\r\nTimeUrl=%1\r\n")
                                   .arg(server.url().toString()));
    // The first question dialog is answered Yes, so the clock setter is asked exactly once.
    dialogs.answers.push_back(DialogAnswer::Yes);
    button("按钮1")->click();
    EXPECT_EQ(server.requests, 1);
    ASSERT_EQ(setter.requests.size(), 1u);
    EXPECT_EQ(setter.requests[0], QDateTime(QDate(2010, 8, 9), QTime(13, 5, 0)));
    EXPECT_EQ(dialogs.shown.back().title,
              QStringLiteral("网络对时之Chronvex by Rovik - 对时成功"));

    // A fresh copy each time: the request asks caches to step aside.
    EXPECT_TRUE(server.lastHead.toLower().contains("cache-control: no-cache"));
}

// The default page is used when the file is missing, when only another section has TimeUrl, and
// when the value is empty. Otherwise the [Toolbox] value is returned as given.
TEST(ReadTimePageUrl, FallsBackToTheDefaultPage) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/config.ini");
    EXPECT_EQ(ReadTimePageUrl(path), QUrl(kDefaultTimePageUrl));  // no file
    WriteGbkFile(path, QStringLiteral("[config]\r\nTimeUrl=http://elsewhere/\r\n"));
    EXPECT_EQ(ReadTimePageUrl(path), QUrl(kDefaultTimePageUrl));  // other section only
    WriteGbkFile(path, QStringLiteral("[Toolbox]\r\nTimeUrl=\r\n"));
    EXPECT_EQ(ReadTimePageUrl(path), QUrl(kDefaultTimePageUrl));  // empty value
    WriteGbkFile(path, QStringLiteral("[Toolbox]\r\nTimeUrl=https://time.example/stime.asp\r\n"));
    EXPECT_EQ(ReadTimePageUrl(path), QUrl(QStringLiteral("https://time.example/stime.asp")));
    EXPECT_TRUE(kDefaultTimePageUrl.endsWith(QStringLiteral("/stime.asp")));
}

}  // namespace
}  // namespace tolvane::toolbox
