// "编辑闹铃" opened from the alarm sound manager: the row's texts in, "确定" writing them back
// as typed, "取消" and the close box keeping the row, the file dialog, the play-count steps and
// the test sound with its flag shared across openings.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "AlarmSoundTestSupport.h"
#include "UiTestSupport.h"
#include "ui/AlarmSoundEditWindow.h"
#include "ui/LinkLabel.h"
#include "ui/UpDownControl.h"

using namespace tolvane;
using namespace tolvane::soundtest;
using ui::AlarmSoundEditWindow;
using ui::AlarmSoundManagerWindow;

namespace {

QLineEdit* Box(QWidget* w, const char* name) { return w->findChild<QLineEdit*>(U(name)); }
ui::LinkLabel* TestLink(QWidget* w) { return w->findChild<ui::LinkLabel*>(U("超级链接框_测试铃声")); }
void Click(QWidget* w, const char* name) { w->findChild<QPushButton*>(U(name))->click(); }

// Opens the manager window while the fixture is built; the base part is complete by then, since
// bases are constructed before members.
struct EditFixture : ManagerFixture {
    AlarmSoundManagerWindow* w = Open();

    // Opens the edit window on row `row` and runs `inside` while it is open; `inside` must
    // close it. False when no window opened.
    bool Edit(int row, const std::function<void(AlarmSoundEditWindow*)>& inside) {
        // A negative row passes an empty selection.
        Select(row, row >= 0 ? QList<int>{row} : QList<int>{});
        bool opened = false;
        // inside is queued with e as its context, so it runs from the edit window's own event loop
        // once that window is running, and it is dropped if e goes first. The tests read results
        // right after Edit returns, so ToolbarClicked returns only once the window has closed,
        // which is why inside must close it.
        auto c = QObject::connect(w, &AlarmSoundManagerWindow::editWindowOpening, [&](AlarmSoundEditWindow* e) {
            opened = true;
            QTimer::singleShot(0, e, [e, inside] { inside(e); });
        });
        w->ToolbarClicked(AlarmSoundManagerWindow::kEdit);
        // The lambda holds references to opened and inside, which are locals of this call;
        // disconnecting keeps later edits in the same fixture from reaching them.
        QObject::disconnect(c);
        return opened;
    }
};

TEST(EditWindow, ShowsTheCurrentRowAndOkWritesTheTextsAsTyped) {
    EditFixture f;
    const QString file = f.runDir() + U("/默认闹铃2.mp3");
    ASSERT_TRUE(f.Edit(1, [&](AlarmSoundEditWindow* e) {
        EXPECT_EQ(e->windowTitle(), U("编辑闹铃"));
        EXPECT_TRUE(e->isModal());
        EXPECT_EQ(Box(e, "编辑框_闹铃名称")->text(), U("机械闹钟(默认闹铃2)"));
        EXPECT_EQ(Box(e, "编辑框_播放次数")->text(), QStringLiteral("15"));
        EXPECT_EQ(Box(e, "编辑框_闹铃文件")->text(), file);
        Box(e, "编辑框_闹铃名称")->setText(U("新铃|声"));
        Box(e, "编辑框_播放次数")->setText(QString());
        Box(e, "编辑框_闹铃文件")->setText(QString());
        Click(e, "按钮1");
    }));
    // The typed '|' in the name is stored verbatim, so this row string has one separator more than
    // usual; the emptied count and file show as empty fields.
    EXPECT_EQ(f.Rows()[1], U("2|启用|新铃|声|||1"));
    // An empty play count is stored as 0; nothing is refused.
    EXPECT_EQ(f.w->Sounds()[1], (AlarmSound{1, 0, U("新铃|声"), QString()}));
}

TEST(EditWindow, ADoubleClickEditsTheRowUnderThePointer) {
    EditFixture f;
    f.Select(0, {0});
    auto* list = f.w->findChild<QTreeWidget*>(U("超级列表框1"));
    ASSERT_TRUE(list);
    QString shown;
    auto c = QObject::connect(f.w, &AlarmSoundManagerWindow::editWindowOpening, [&](AlarmSoundEditWindow* e) {
        QTimer::singleShot(0, e, [e, &shown] {
            shown = Box(e, "编辑框_闹铃名称")->text();
            e->reject();
        });
    });
    f.w->show();
    // Row 0 is selected first; clicking row 1 before the double-click at the same point shows that
    // the edit follows the pointer, not the earlier selection.
    const QPoint second = list->visualItemRect(list->topLevelItem(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
    QObject::disconnect(c);
    EXPECT_EQ(shown, U("机械闹钟(默认闹铃2)"));
}

TEST(EditWindow, KeepsTheRowWhenLeftByCancelEscapeOrTheCloseBox) {
    for (const char* how : {"cancel", "escape", "close"}) {
        SCOPED_TRACE(how);
        EditFixture f;
        f.Select(0, {0});
        // Disabling row 0 first makes the kept row carry a non-default state as well as its texts.
        f.w->ToolbarClicked(AlarmSoundManagerWindow::kDisable);
        const QStringList before = f.Rows();
        ASSERT_TRUE(f.Edit(0, [how](AlarmSoundEditWindow* e) {
            Box(e, "编辑框_闹铃名称")->setText(QStringLiteral("changed"));
            Box(e, "编辑框_播放次数")->setText(QStringLiteral("9"));
            // QByteArray compares the string contents, not the pointers.
            if (QByteArray(how) == "cancel") Click(e, "按钮2");
            else if (QByteArray(how) == "escape") uitest::Key(Box(e, "编辑框_闹铃名称"), Qt::Key_Escape);
            else e->close();
        }));
        EXPECT_EQ(f.Rows(), before);
    }
}

// Without a selected row (none current, or a current row left unselected) "编辑" warns as
// "删除" does and opens nothing.
TEST(EditWindow, WithoutASelectedRowWarnsAndNothingOpens) {
    // The second case has row 1 current but an empty selection, which also counts as having no
    // selected row.
    const struct {
        const char* what;
        int current;
    } cases[] = {{"no current row", -1}, {"current row not selected", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditFixture f;
        f.Select(c.current, {});
        bool opened = false;
        QObject::connect(f.w, &AlarmSoundManagerWindow::editWindowOpening, [&](AlarmSoundEditWindow* e) {
            opened = true;
            // The reject is queued so that a window opened against expectation is closed again and
            // the test does not stay in its loop.
            QTimer::singleShot(0, e, [e] { e->reject(); });
        });
        f.w->ToolbarClicked(AlarmSoundManagerWindow::kEdit);
        EXPECT_FALSE(opened);
        ASSERT_EQ(f.boxes.shown.size(), 1);
        EXPECT_EQ(f.boxes.shown[0].icon, widgets::BoxIcon::Warning);
        EXPECT_EQ(f.boxes.shown[0].title, U("编辑闹铃"));
        EXPECT_EQ(f.boxes.shown[0].text, U("请选择一个要编辑的闹铃！"));
    }
}

TEST(EditWindow, BrowsePutsTheChosenFileIntoTheFileBox) {
    EditFixture f;
    // The answers are used in order: the first Browse gets one file, and the second gets an empty
    // list, which the window treats as a cancel.
    f.files.answers << QStringList{U("/音乐/新.WAV")} << QStringList{};
    ASSERT_TRUE(f.Edit(0, [](AlarmSoundEditWindow* e) {
        Click(e, "按钮_浏览文件");
        EXPECT_EQ(Box(e, "编辑框_闹铃文件")->text(), U("/音乐/新.WAV"));
        Click(e, "按钮_浏览文件");  // cancelled: the box keeps its text
        EXPECT_EQ(Box(e, "编辑框_闹铃文件")->text(), U("/音乐/新.WAV"));
        Click(e, "按钮1");
    }));
    ASSERT_EQ(f.files.asked.size(), 2);
    EXPECT_EQ(f.files.asked[0].title, U("请选择用作独立闹钟的文件："));
    EXPECT_FALSE(f.files.asked[0].multiple);
    ASSERT_EQ(f.files.asked[0].filters.size(), 4);
    EXPECT_EQ(f.files.asked[0].filters[1].caption, U("wav文件"));
    EXPECT_EQ(f.files.asked[0].filters[1].patterns, QStringLiteral("*.wav"));
    // Field 4 of a row is the file column, so OK wrote the browsed file back into the row.
    EXPECT_EQ(f.Rows()[0].section(QLatin1Char('|'), 4, 4), U("/音乐/新.WAV"));
}

TEST(EditWindow, PlayCountStepsWithinMinusOneTo999) {
    EditFixture f;
    ASSERT_TRUE(f.Edit(0, [](AlarmSoundEditWindow* e) {
        QLineEdit* count = Box(e, "编辑框_播放次数");
        auto* spin = e->findChild<ui::UpDownControl*>();
        ASSERT_TRUE(spin);
        // From 0, one step down gives -1, and a further step down stays at -1, the lower end.
        count->setText(QStringLiteral("0"));
        emit spin->stepped(-1);
        EXPECT_EQ(count->text(), QStringLiteral("-1"));
        emit spin->stepped(-1);
        EXPECT_EQ(count->text(), QStringLiteral("-1"));
        count->setText(QStringLiteral("998"));
        // Up from 998 twice: the first press reaches 999, and the second stays there.
        uitest::Key(count, Qt::Key_Up);
        uitest::Key(count, Qt::Key_Up);
        EXPECT_EQ(count->text(), QStringLiteral("999"));
        EXPECT_EQ(count->maxLength(), 3);
        count->setText(QString());
        // The letter is refused and 12 remains.
        uitest::TypeText(count, QStringLiteral("1a2"));
        EXPECT_EQ(count->text(), QStringLiteral("12"));
        e->reject();
    }));
}

// One fake player is added per opened edit window, in order, so players[0] belongs to the first
// window and players[1] to the second.
TEST(EditWindow, TestFlagOutlivesTheWindowSoTheNextWindowsFirstClickOnlyResetsIt) {
    EditFixture f;
    const QString file = f.runDir() + U("/默认闹铃.mp3");
    ASSERT_TRUE(f.Edit(0, [](AlarmSoundEditWindow* e) {
        ui::LinkLabel* link = TestLink(e);
        EXPECT_EQ(link->text(), U("测试铃声"));
        emit link->pressed();
        EXPECT_EQ(link->text(), U("停止测试"));
        e->reject();  // closed while the test sound plays
    }));
    ASSERT_EQ(f.players.size(), 1u);
    // plays() lists each file the player was asked to play, here the row's default sound in the
    // run folder.
    EXPECT_EQ(f.players[0]->plays(), QStringList{file});
    EXPECT_TRUE(f.players[0]->closed());  // the sound stopped with the window

    ASSERT_TRUE(f.Edit(0, [](AlarmSoundEditWindow* e) {
        ui::LinkLabel* link = TestLink(e);
        EXPECT_EQ(link->text(), U("测试铃声"));
        emit link->pressed();  // the flag was still set: only stops and resets
        EXPECT_EQ(link->text(), U("测试铃声"));
        emit link->pressed();  // plays
        EXPECT_EQ(link->text(), U("停止测试"));
        emit link->pressed();  // stops
        EXPECT_EQ(link->text(), U("测试铃声"));
        e->reject();
    }));
    ASSERT_EQ(f.players.size(), 2u);
    EXPECT_EQ(f.players[1]->plays(), QStringList{file});
    EXPECT_FALSE(f.players[1]->playing());
}

// A test sound that ends by itself turns the link back to "测试铃声", and the next click
// plays again.
TEST(EditWindow, TheTestLinkTurnsBackWhenTheSoundEnds) {
    EditFixture f;
    ASSERT_TRUE(f.Edit(0, [&f](AlarmSoundEditWindow* e) {
        // players.back() is this window's player, already made when inside runs. With playForever
        // false its play ends after a few polls, and qWaitFor keeps events flowing for up to 5000
        // ms so the window can see the end.
        f.players.back()->playForever = false;  // each play lasts a few polls
        ui::LinkLabel* link = TestLink(e);
        emit link->pressed();
        EXPECT_EQ(link->text(), U("停止测试"));
        EXPECT_TRUE(QTest::qWaitFor([link] { return link->text() == U("测试铃声"); }, 5000));
        emit link->pressed();
        EXPECT_EQ(link->text(), U("停止测试"));
        e->reject();
    }));
    // Both plays went through the one player of this window.
    EXPECT_EQ(f.players[0]->plays().size(), 2);
}

TEST(EditWindow, AnUnplayableFileGivesASilentTestThatStillTurnsTheCaption) {
    EditFixture f;
    ASSERT_TRUE(f.Edit(0, [](AlarmSoundEditWindow* e) {
        Box(e, "编辑框_闹铃文件")->setText(QStringLiteral("/nowhere/none.mp3"));
        emit TestLink(e)->pressed();
        EXPECT_EQ(TestLink(e)->text(), U("停止测试"));
        emit TestLink(e)->pressed();
        e->reject();
    }));
    ASSERT_EQ(f.players.size(), 1u);
    // Either outcome passes: the missing file may never reach the player, or it may be handed to
    // the player and stay silent.
    EXPECT_TRUE(f.players[0]->plays().isEmpty() ||
                f.players[0]->plays() == QStringList{QStringLiteral("/nowhere/none.mp3")});
}

TEST(EditWindow, FixedNamedAndReachableByKeyboard) {
    EditFixture f;
    ASSERT_TRUE(f.Edit(0, [](AlarmSoundEditWindow* e) {
        // Equal minimum and maximum sizes mean the window cannot be resized.
        EXPECT_EQ(e->minimumSize(), e->maximumSize());
        EXPECT_FALSE(e->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(Box(e, "编辑框_闹铃文件")->maxLength(), 511);
        EXPECT_EQ(Box(e, "编辑框_闹铃名称")->geometry(), QRect(98, 8, 262, 20));
        EXPECT_NE(TestLink(e)->focusPolicy() & Qt::TabFocus, 0);
        // Children without a name or with Qt's internal qt_ prefix are skipped; every other child
        // must have an accessible name, and each button must be at least as wide as its caption in
        // its own font.
        for (QWidget* child : e->findChildren<QWidget*>()) {
            if (child->objectName().isEmpty() || child->objectName().startsWith(QStringLiteral("qt_"))) continue;
            EXPECT_FALSE(child->accessibleName().isEmpty()) << child->objectName().toStdString();
            if (auto* button = qobject_cast<QPushButton*>(child)) {
                EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
                    << child->objectName().toStdString();
            }
        }
        e->reject();
    }));
}

}  // namespace
