#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "platform/Notifier.h"

using tolvane::platform::DBusNotifier;
using tolvane::platform::Notification;

// A desktop without a session bus (the address names no socket): showing and closing do
// nothing, say nothing and block nothing; the handles are still distinct.
TEST(DBusNotifier, WithoutASessionBusNothingHappens) {
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path().toUtf8() + "/no-bus");
    {
        DBusNotifier notifier(QStringLiteral("Tolvane"));
        QSignalSpy actions(&notifier, &DBusNotifier::actionInvoked);
        QSignalSpy closed(&notifier, &DBusNotifier::closed);
        Notification n;
        n.summary = QStringLiteral("Tolvane 响铃提示");
        n.body = QStringLiteral("喝水");
        n.critical = true;
        n.actions = {{QStringLiteral("dismiss"), QStringLiteral("知道了")}};
        const auto a = notifier.Show(n);
        const auto b = notifier.Show(n);
        EXPECT_NE(a, 0u);
        EXPECT_NE(a, b);
        notifier.Close(a);
        notifier.Close(12345);  // never shown
        QCoreApplication::processEvents();
        EXPECT_EQ(actions.count(), 0);
        EXPECT_EQ(closed.count(), 0);
    }
    if (saved.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}
