/*
 * Tests the About window and the dream window it can open, with a recorder of message boxes in
 * place of real ones. The fixture builds one AboutWindow around that recorder, and each test reads
 * labels and the read-only text by object name or clicks the two name labels. Those clicks run a
 * dialogue whose answers the recorder hands out in order. A Yes at the third box opens a
 * parentless dream window, which is found by scanning top-level widgets and deleted in TearDown
 * because nothing else owns it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTest>

#include "FakeMessageBoxes.h"
#include "platform/widgets/WindowFit.h"
#include "ui/AboutWindow.h"
#include "ui/DreamWindow.h"
#include "ui/UiTestSupport.h"

namespace tolvane::ui {
namespace {

using widgets::BoxAnswer;
using widgets::BoxButtons;
using widgets::BoxIcon;

const QColor kRed(255, 0, 0);

// Collects dream windows by casting every top-level widget, since a dream window has no parent and
// no other handle reaches it; an empty list means none is open.
QList<DreamWindow*> DreamWindows() {
    QList<DreamWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<DreamWindow*>(w)) found << d;
    return found;
}

class AboutWindowTest : public ::testing::Test {
protected:
    // Deletes leftover dream windows so the next test's DreamWindows() starts empty; the About
    // window and the recorder are members and go with the fixture.
    void TearDown() override {
        for (DreamWindow* d : DreamWindows()) delete d;
    }
    // Looks a label up by its object name; a missing name fails the test, and the lookup result,
    // null included, is returned unchanged.
    QLabel* Label(const char* name) {
        auto* l = window.findChild<QLabel*>(QString::fromUtf8(name));
        EXPECT_NE(l, nullptr) << name;
        return l;
    }
    static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    // Red means exactly pure red in the label's WindowText role; any other shade counts as not
    // red.
    static bool Red(const QLabel* l) { return l->palette().color(QPalette::WindowText) == kRed; }

    // Declared before window because members are built in declaration order and window takes this
    // object's address when it is constructed.
    test::FakeMessageBoxes boxes;
    AboutWindow window{nullptr, &boxes};
};

TEST_F(AboutWindowTest, ShowsTheEditionTitleWithTheNameInItsGapAndTheAboutText) {
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("关于 Tolvane.TVX"));
    EXPECT_FALSE(widgets::CanBeMaximized(&window));
    QLabel* title = Label("标签1");
    QLabel* lan = Label("透明标签_岚");
    QLabel* ling = Label("透明标签_绫");
    EXPECT_EQ(title->text(), QStringLiteral("Tolvane 2.0 \u3000\u3000会梦纪念版"));
    EXPECT_EQ(title->geometry(), QRect(8, 8, 269, 20));
    EXPECT_EQ(lan->text(), QStringLiteral("岚"));
    EXPECT_EQ(ling->text(), QStringLiteral("绫"));
    for (QLabel* l : {title, lan, ling}) {
        EXPECT_EQ(l->font().pixelSize(), 16);
        EXPECT_TRUE(l->font().bold());
    }
    // The gap, measured in the title's own font, holds both characters.
    const QFontMetrics m(title->font());
    // The gap starts where the text before the two ideographic spaces ends, counting the label's x
    // and its indent; gapEnd adds the advance of the two spaces.
    const int gapStart = title->x() + title->indent() + m.horizontalAdvance(QStringLiteral("Tolvane 2.0 "));
    const int gapEnd = gapStart + m.horizontalAdvance(QStringLiteral("\u3000\u3000"));
    EXPECT_EQ(lan->x(), gapStart);
    // One even pitch for "岚绫会梦": each name glyph fills one ideographic space of the gap,
    // so "岚" to "绫" is as far as "绫" to "会" (where the gap ends) and "会" to "梦".
    const int cell = m.horizontalAdvance(QChar(0x3000));
    // With cell the advance of one ideographic space, the names must sit one cell apart and 绫 must
    // end the gap: for example, gapStart 102 and cell 16 put 绫 at 118 and gapEnd at 134.
    EXPECT_EQ(ling->x() - lan->x(), cell) << gapStart << " " << gapEnd << " " << ling->x();
    EXPECT_EQ(gapEnd - ling->x(), cell);
    EXPECT_EQ(m.horizontalAdvance(QStringLiteral("会")), cell);
    // The absolute x of 102 is required only for a label that has an indent.
    if (title->indent() > 0) EXPECT_EQ(lan->x(), 102);

    auto* text = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框2"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->geometry(), QRect(8, 40, 263, 153));
    // Masking with Qt::TabFocus tests that one bit, so StrongFocus passes as well as TabFocus.
    EXPECT_NE(text->focusPolicy() & Qt::TabFocus, 0);
    const QStringList lines = text->toPlainText().split(QLatin1Char('\n'));
    // Eight lines when no data folder is given; lines[4] is not checked, and an empty line sits
    // just before the last one.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("软件名：Tolvane"));
    EXPECT_EQ(lines[1], QStringLiteral("版本：2.0 Beta (岚绫会梦纪念版)"));
    EXPECT_EQ(lines[2], QStringLiteral("编译日期：2010.8.10"));
    EXPECT_EQ(lines[3], QStringLiteral("作者：Merrow   Debugger：Rovik"));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("官方网站：")));
    EXPECT_TRUE(lines[6].isEmpty());
    EXPECT_FALSE(lines[7].isEmpty());
    // The name labels are reached by keyboard and named for screen readers.
    EXPECT_NE(lan->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_EQ(ling->accessibleName(), QStringLiteral("绫"));
}

TEST(AboutWindowDataFolder, ALineNamesTheDataFolderBeforeTheWebsite) {
    test::FakeMessageBoxes boxes;
    AboutWindow window{nullptr, &boxes, QStringLiteral("/home/u/.local/share/tolvane")};
    auto* text = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框2"));
    ASSERT_NE(text, nullptr);
    const QStringList lines = text->toPlainText().split(QLatin1Char('\n'));
    // A data folder adds one line at index 5, which pushes the website line to 6 and the count to
    // nine.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[5], QStringLiteral("数据文件夹：/home/u/.local/share/tolvane"));
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("官方网站：")));
}

TEST_F(AboutWindowTest, OneNameAloneOnlyTurnsRed) {
    window.show();
    Click(Label("透明标签_岚"));
    EXPECT_TRUE(Red(Label("透明标签_岚")));
    EXPECT_FALSE(Red(Label("透明标签_绫")));
    // A second click on the same name neither shows a box nor opens a dream: only the other name
    // completes the pair.
    Click(Label("透明标签_岚"));
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(DreamWindows().isEmpty());
}

// The dialogue runs at the click that completes the pair, in either order, and again at
// every later click; Yes opens the dream window, No opens nothing.
TEST_F(AboutWindowTest, TheDialogueEndsInTheDreamOnYesAndInNothingOnNo) {
    using Box = test::FakeMessageBoxes::Box;
    // Checks the three boxes both branches share: two information boxes with Ok, then the question
    // with Yes and No. An ASSERT_GE that fails inside the lambda only leaves the lambda.
    auto expectOpening = [](const QList<Box>& shown) {
        ASSERT_GE(shown.size(), 3);
        EXPECT_EQ(shown[0].title, QStringLiteral("神秘东西"));
        EXPECT_EQ(shown[0].text, QStringLiteral("屏幕前的某人：咦，我好像碰到了什么东西！"));
        EXPECT_EQ(shown[0].icon, BoxIcon::Information);
        EXPECT_EQ(shown[0].buttons, BoxButtons::Ok);
        EXPECT_EQ(shown[1].title, QStringLiteral("神秘东西"));
        EXPECT_EQ(shown[1].text, QStringLiteral("屏幕前的某人：哇，原来是一个彩色的蛋！"));
        EXPECT_EQ(shown[1].icon, BoxIcon::Information);
        EXPECT_EQ(shown[2].title, QStringLiteral("彩色的蛋"));
        EXPECT_EQ(shown[2].text, QStringLiteral("某人心想：要打开那个蛋看看吗？"));
        EXPECT_EQ(shown[2].icon, BoxIcon::Question);
        EXPECT_EQ(shown[2].buttons, BoxButtons::YesNo);
    };

    window.show();
    // The recorder hands these out in order, one per box; the third answer, No, picks the branch,
    // and the fourth closes the final box.
    boxes.answers = {BoxAnswer::Ok, BoxAnswer::Ok, BoxAnswer::No, BoxAnswer::Ok};
    Click(Label("透明标签_绫"));
    EXPECT_TRUE(boxes.shown.isEmpty());
    // The second name by keyboard: Space on the focused label is a click.
    uitest::Key(Label("透明标签_岚"), Qt::Key_Space, QStringLiteral(" "));
    ASSERT_EQ(boxes.shown.size(), 4);
    expectOpening(boxes.shown);
    EXPECT_EQ(boxes.shown[3].title, QStringLiteral("彩色的蛋"));
    EXPECT_EQ(boxes.shown[3].text, QStringLiteral("屏幕前的某人：这蛋没意思，不看了！"));
    EXPECT_EQ(boxes.shown[3].icon, BoxIcon::None);
    EXPECT_EQ(boxes.shown[3].owner, &window);
    EXPECT_TRUE(DreamWindows().isEmpty());

    boxes.shown.clear();
    // The pair is already complete, so one click on either name runs the whole dialogue again;
    // this time the third answer is Yes.
    boxes.answers = {BoxAnswer::Ok, BoxAnswer::Ok, BoxAnswer::Yes, BoxAnswer::Ok};
    Click(Label("透明标签_岚"));
    ASSERT_EQ(boxes.shown.size(), 4);
    expectOpening(boxes.shown);
    EXPECT_EQ(boxes.shown[3].icon, BoxIcon::Information);
    EXPECT_EQ(boxes.shown[3].text,
              QStringLiteral("“咕噜！”(Rovik：谁在流口水？)\n\n某人打开了彩蛋。几秒后，这蛋突然放出万丈光芒！\n"
                             "好像有什么东西在某人面前出现了……"));
    const QList<DreamWindow*> dreams = DreamWindows();
    ASSERT_EQ(dreams.size(), 1);
    DreamWindow* dream = dreams[0];
    EXPECT_TRUE(dream->isVisible());
    EXPECT_EQ(dream->parentWidget(), nullptr);
    EXPECT_EQ(dream->windowTitle(), QStringLiteral("岚绫会梦"));

    // The dream stays when the About box closes.
    window.close();
    EXPECT_TRUE(dream->isVisible());
}

TEST(DreamWindowTest, ShowsItsPictureAndText) {
    const QImage picture = DreamWindow::DrawPicture();
    EXPECT_EQ(picture.size(), QSize(137, 267));
    EXPECT_EQ(picture.depth(), 32);
    // Drawn, not empty: more than a handful of colours.
    QSet<QRgb> colours;
    // Sampling every fifth column and every seventh row gives 28 × 39 = 1092 pixels of the 137 ×
    // 267 picture; more than 20 distinct values among them is the test for a drawn picture.
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 5) colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 20);

    // Made with new and no parent: the test expects close() to schedule its deletion, which
    // sendPostedEvents with DeferredDelete then carries out, leaving the QPointer null.
    auto* dream = new DreamWindow;
    dream->show();
    auto* label = dream->findChild<QLabel*>(QStringLiteral("图片框1"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), QRect(0, 0, 137, 267));
    EXPECT_EQ(label->pixmap().size(), QSize(137, 267));
    auto* text = dream->findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->geometry(), QRect(144, 8, 318, 251));
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("做梦的人：Merrow")));
    // Newlines are removed first so the length counts only the characters of the text, which must
    // lie strictly between 400 and 600.
    const int length = text->toPlainText().remove(QLatin1Char('\n')).size();
    EXPECT_GT(length, 400);
    EXPECT_LT(length, 600);
    QPointer<DreamWindow> gone(dream);
    dream->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

}  // namespace
}  // namespace tolvane::ui
