#include "platform/widgets/ButtonKeys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace tolvane::widgets {
namespace {

constexpr const char* kFilterName = "ReturnPressesFocusedButton";

class ReturnPresser final : public QObject {
public:
    explicit ReturnPresser(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(kFilterName)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Enter on the keypad carries the keypad modifier; any other modifier means a
        // shortcut, which is not ours to take.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        // Push and tool buttons only: a check box or a radio button is toggled by Space, and
        // Return there belongs to the window (a dialog's default button).
        if (!qobject_cast<QPushButton*>(watched) && !qobject_cast<QToolButton*>(watched)) return false;
        auto* button = static_cast<QAbstractButton*>(watched);
        if (!button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
        // Pressed as Space presses it: drawn down a moment, then clicked. A held key repeats
        // nothing: one press, one click.
        if (!key->isAutoRepeat()) button->animateClick();
        return true;
    }
};

}  // namespace

QObject* PressFocusedButtonOnReturn(QCoreApplication& app) {
    // By name: the filter class has no meta-object of its own to be found by.
    if (auto* installed = app.findChild<QObject*>(QLatin1String(kFilterName), Qt::FindDirectChildrenOnly))
        return installed;
    auto* filter = new ReturnPresser(&app);
    app.installEventFilter(filter);
    return filter;
}

}  // namespace tolvane::widgets
