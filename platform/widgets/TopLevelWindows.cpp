#include "platform/widgets/TopLevelWindows.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QKeyEvent>
#include <QWidget>

namespace tolvane::widgets {
namespace {

// Qt asks the factories for each class of an object's ancestry, the most derived first, and
// the last installed factory first; so this one is asked about the program's own window
// classes before Qt's generic answer for QWidget (role Client, which AT-SPI calls "filler").
QAccessibleInterface* WindowInterface(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->isWindow() || className != QLatin1String(object->metaObject()->className())) return nullptr;
    // Only widgets whose nearest Qt class is QWidget itself: a QDialog, a QMainWindow, a menu
    // or a label shown alone keep the interface Qt gives them.
    const QMetaObject* meta = object->metaObject();
    while (meta && QLatin1String(meta->className()).startsWith(QLatin1String("tolvane::"))) meta = meta->superClass();
    if (meta != &QWidget::staticMetaObject) return nullptr;
    switch (widget->windowType()) {
        case Qt::Window: return new QAccessibleWidget(widget, QAccessible::Window);
        case Qt::Dialog:
        case Qt::Sheet: return new QAccessibleWidget(widget, QAccessible::Dialog);
        default: return nullptr;  // popups, tool tips, splash screens
    }
}

// Closes its window on an Escape that reached the window unused.
class EscapeCloser final : public QObject {
public:
    explicit EscapeCloser(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                window_->close();
                return true;
            }
        }
        return false;
    }

private:
    QWidget* window_;
};

}  // namespace

void InstallWindowAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(WindowInterface);
}

void CloseOnEscape(QWidget* window) {
    if (!window || qobject_cast<QDialog*>(window)) return;
    window->installEventFilter(new EscapeCloser(window));
}

}  // namespace tolvane::widgets
