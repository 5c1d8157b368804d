#pragma once
// Message boxes for widget tests: records every box a window asks for and answers from a
// queue (when it is empty: Ok, Cancel for OK/Cancel, No for Yes/No).
#include <QList>
#include <functional>
#include <QString>
#include <QWidget>

#include "platform/widgets/MessageBoxes.h"

namespace tolvane::test {

class FakeMessageBoxes final : public widgets::MessageBoxes {
public:
    struct Box {
        QWidget* owner;
        widgets::BoxIcon icon;
        QString title;
        QString text;
        widgets::BoxButtons buttons;
    };
    QList<Box> shown;
    QList<widgets::BoxAnswer> answers;
    // Called while a box is "open", after it is recorded (for example to check what is shown).
    std::function<void(const Box&)> onShow;

    widgets::BoxAnswer Show(QWidget* owner, widgets::BoxIcon icon, const QString& title, const QString& text,
                            widgets::BoxButtons buttons) override {
        shown.append({owner, icon, title, text, buttons});
        if (onShow) onShow(shown.last());
        if (!answers.isEmpty()) return answers.takeFirst();
        return buttons == widgets::BoxButtons::YesNo ? widgets::BoxAnswer::No
               : buttons == widgets::BoxButtons::OkCancel ? widgets::BoxAnswer::Cancel
                                                           : widgets::BoxAnswer::Ok;
    }
};

}  // namespace tolvane::test
