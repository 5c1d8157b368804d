#pragma once
// A notifier for widget tests: records what would be shown and closed, and lets the test
// choose an action as the user would in the notification.
#include <QList>

#include "platform/Notifier.h"

namespace tolvane::test {

class FakeNotifier final : public platform::Notifier {
public:
    struct Shown {
        Handle handle;
        platform::Notification notification;
    };
    QList<Shown> shown;
    QList<Handle> closedHandles;

    Handle Show(const platform::Notification& notification) override {
        shown.append({next_, notification});
        return next_++;
    }
    void Close(Handle handle) override { closedHandles.append(handle); }
    void Invoke(Handle handle, const QString& key) { emit actionInvoked(handle, key); }

private:
    Handle next_ = 41;
};

}  // namespace tolvane::test
