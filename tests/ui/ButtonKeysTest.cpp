// Return and Enter press the focused button in plain windows, dialogs and message boxes, as
// Space does; other controls and disabled buttons are left alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>

#include "UiTestSupport.h"
#include "platform/widgets/ButtonKeys.h"

namespace {

using namespace tolvane;

// Each window kind is paired with each key, and every pairing must give exactly one click on the
// focused, non-default button.
TEST(ButtonKeys, ReturnEnterAndSpacePressTheFocusedButtonInEveryKindOfWindow) {
    // The filter is installed on the application object; the unique_ptr owns it, so it is
    // destroyed when the test ends.
    std::unique_ptr<QObject> filter(widgets::PressFocusedButtonOnReturn(*qApp));
    // A second call hands back the same object rather than adding a second filter, which would
    // turn one key into two clicks.
    EXPECT_EQ(widgets::PressFocusedButtonOnReturn(*qApp), filter.get());  // installed once
    struct Key { Qt::Key key; Qt::KeyboardModifiers modifiers; };
    // The keypad Enter key arrives with KeypadModifier. Space is the key buttons already answer,
    // so it shows what one ordinary press looks like.
    const Key keys[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Space, Qt::NoModifier}};
    // Each makes a window with two buttons and returns the second (not the default one).
    struct Window {
        const char* what;
        // make stores the owning top-level widget in its argument, which keeps it alive, and
        // returns a button that is a child of that widget.
        std::function<QAbstractButton*(std::unique_ptr<QWidget>&)> make;
    };
    const Window windows[] = {
        {"plain window",
         [](std::unique_ptr<QWidget>& w) {
             w = std::make_unique<QWidget>();
             new QPushButton(QStringLiteral("一"), w.get());
             auto* b = new QPushButton(QStringLiteral("二"), w.get());
             // Moved down so the two buttons do not overlap.
             b->move(0, 40);
             return b;
         }},
        {"dialog with a default button",
         [](std::unique_ptr<QWidget>& w) {
             auto* d = new QDialog;
             w.reset(d);
             (new QPushButton(QStringLiteral("一"), d))->setDefault(true);
             auto* b = new QPushButton(QStringLiteral("二"), d);
             // Without this, focusing the button would make it the dialog's default, and Return
             // would press it even without the filter; with it, Return would go to the default
             // button "一".
             b->setAutoDefault(false);
             b->move(0, 40);
             return b;
         }},
        {"message box",
         [](std::unique_ptr<QWidget>& w) {
             auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("题"), QStringLiteral("问"),
                                         QMessageBox::Ok | QMessageBox::Cancel);
             w.reset(box);
             // Ok is the default, so a Return that reached the box itself would answer Ok; the spy
             // sits on Cancel to tell the two apart.
             box->setDefaultButton(QMessageBox::Ok);
             return box->button(QMessageBox::Cancel);
         }},
        {"tool button",
         [](std::unique_ptr<QWidget>& w) {
             w = std::make_unique<QWidget>();
             auto* b = new QToolButton(w.get());
             // Given a focus policy so that uitest::Focus can put keyboard focus on it.
             b->setFocusPolicy(Qt::TabFocus);
             return b;
         }},
    };
    for (const Window& window : windows) {
        for (const Key& key : keys) {
            SCOPED_TRACE(std::string(window.what) + " key " + std::to_string(key.key));
            std::unique_ptr<QWidget> w;
            // A fresh window is made for every key, because answering a message box closes it.
            QAbstractButton* button = window.make(w);
            // A message box answers by closing; the window is shown again for each key.
            ASSERT_TRUE(uitest::ShowActive(w.get()));
            uitest::Focus(button);
            ASSERT_TRUE(button->hasFocus());
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            QTest::keyClick(button, key.key, key.modifiers);
            // The click may already have been counted when keyClick returns, or it may arrive
            // later at the end of an animated press, so this waits up to two seconds.
            EXPECT_TRUE(clicked.count() == 1 || clicked.wait(2000));
            QTest::qWait(150);  // an animated click has ended; no second one follows
            EXPECT_EQ(clicked.count(), 1);
        }
    }
}

TEST(ButtonKeys, ReturnLeavesOtherControlsDisabledButtonsAndShortcutsAlone) {
    std::unique_ptr<QObject> filter(widgets::PressFocusedButtonOnReturn(*qApp));
    QWidget w;
    auto* check = new QCheckBox(QStringLiteral("选"), &w);
    auto* button = new QPushButton(QStringLiteral("按"), &w);
    button->move(0, 40);
    ASSERT_TRUE(uitest::ShowActive(&w));
    uitest::Focus(check);
    // Return on a focused check box must not toggle it, although Space would.
    QTest::keyClick(check, Qt::Key_Return);
    EXPECT_FALSE(check->isChecked());

    QSignalSpy clicked(button, &QAbstractButton::clicked);
    uitest::Focus(button);
    QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);  // a shortcut, not a press
    // A disabled button must not answer Return either.
    button->setEnabled(false);
    QTest::keyClick(button, Qt::Key_Return);
    QTest::qWait(150);
    // Neither the Ctrl+Return nor the Return on the disabled button produced a click.
    EXPECT_EQ(clicked.count(), 0);
}

}  // namespace
