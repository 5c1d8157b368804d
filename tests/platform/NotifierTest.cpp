/*
 * Runs DBusNotifier in two settings. In the first, the bus address names a socket that does not
 * exist: Show still returns handles, and neither signal fires. In the second, PrivateBus starts a
 * dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it, and FakeNotificationServer takes the
 * notifications service name on a connection of its own. The bodies it records show whether
 * escaping followed the capabilities it announced. Teardown runs in reverse order: the notifier,
 * then the server's connection, then the bus, each inside its own scope.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantMap>

#include "platform/Notifier.h"

using tolvane::platform::DBusNotifier;
using tolvane::platform::Notification;

// A desktop without a session bus (the address names no socket): showing and closing do
// nothing, say nothing and block nothing; the handles are still distinct.
TEST(DBusNotifier, WithoutASessionBusNothingHappens) {
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The saved value is restored at the end. The new address points into an empty temporary
    // folder, so no connection can be made.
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
        // Even with no server, handles are never zero and never repeat.
        EXPECT_NE(a, 0u);
        EXPECT_NE(a, b);
        notifier.Close(a);
        notifier.Close(12345);  // never shown
        // Lets any queued signal arrive before the spies are counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(actions.count(), 0);
        EXPECT_EQ(closed.count(), 0);
    }
    // isNull tells an unset variable apart from one set to empty, so the original state comes back
    // exactly.
    if (saved.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

namespace {

// A notification server on a bus of the test's own: announces the capabilities it is given
// and keeps every body it is sent.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotificationServer(QStringList capabilities) : capabilities_(std::move(capabilities)) {}
    QStringList bodies;

public slots:
    QStringList GetCapabilities() { return capabilities_; }
    // The parameters follow the interface's Notify order, of which only the body is kept. The
    // returned id is the count so far, so ids run 1, 2, and so on.
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList&,
                const QVariantMap&, int) {
        bodies << body;
        return static_cast<uint>(bodies.size());
    }
    // Does nothing, so that the notifier's Close calls have a method to reach.
    void CloseNotification(uint) {}

private:
    QStringList capabilities_;
};

// A private session bus for the life of the object; `address` is empty when none could start.
class PrivateBus {
public:
    // The address is saved first, so the destructor restores it even when no daemon could be
    // started.
    PrivateBus() : saved_(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
        // --nofork keeps the daemon as this child so kill stops it, and --print-address=1 writes
        // its address to standard output.
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000)) return;
        QElapsedTimer waited;
        waited.start();
        while (!daemon_.canReadLine() && waited.elapsed() < 5000) daemon_.waitForReadyRead(100);
        address = QString::fromUtf8(daemon_.readLine().trimmed());
        // The environment changes only once an address is known, so a failed start leaves the
        // caller's bus in place.
        if (!address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished(5000);
        if (saved_.isNull()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else qputenv("DBUS_SESSION_BUS_ADDRESS", saved_);
    }
    QString address;

private:
    QProcess daemon_;
    QByteArray saved_;
};

}  // namespace

// The prompt is text: a server that reads markup gets "&", "<" and ">" escaped, so no tag,
// link or picture of the user's is shown as such; a plain-text server gets it unchanged.
TEST(DBusNotifier, BodyIsShownAsTheTextItIs) {
    // Each prompt holds a character that markup would take as syntax. The last one checks that an
    // entity already present is escaped again, not kept as it is.
    const QString prompts[] = {
        QStringLiteral("A & B"),
        QStringLiteral("<b>粗体</b>"),
        QStringLiteral("<a href=\"http://example.invalid/\">点我</a>"),
        QStringLiteral("<img src=\"file:///etc/passwd\"/>"),
        QStringLiteral("&lt; already"),
    };
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup ? "body-markup" : "plain text");
        // Drops a connection under that name from earlier in the run, so that the notifier
        // connects afresh to this pass's bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("tolvane-notifications"));  // an earlier test's
        PrivateBus bus;
        // The skip returns from the whole test, so the plain-text pass is skipped as well.
        if (bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
        const QString name = QStringLiteral("fake-server-%1").arg(markup);
        {
            QDBusConnection serverBus = QDBusConnection::connectToBus(bus.address, name);
            ASSERT_TRUE(serverBus.isConnected());
            FakeNotificationServer server(markup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup"),
                                                               QStringLiteral("actions")}
                                                 : QStringList{QStringLiteral("body"), QStringLiteral("actions")});
            ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                                 QDBusConnection::ExportAllSlots));
            // Takes the well-known name, so the notifier's calls on this bus reach this object.
            ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
            {
                DBusNotifier notifier(QStringLiteral("Tolvane"));
                QList<DBusNotifier::Handle> shown;
                for (const QString& prompt : prompts)
                    shown << notifier.Show({QStringLiteral("Tolvane 响铃提示"), prompt, false, {}});
                QElapsedTimer waited;
                waited.start();
                // Delivery is not done when Show returns, so events are served for up to 10 s
                // until all five bodies have arrived.
                while (server.bodies.size() < static_cast<qsizetype>(std::size(prompts)) && waited.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                ASSERT_EQ(server.bodies.size(), static_cast<qsizetype>(std::size(prompts)));
                for (size_t i = 0; i < std::size(prompts); ++i) {
                    QString want = prompts[i];
                    // & is replaced first, so the & of an added &lt; is not escaped again. For
                    // example, "<b>" becomes "&lt;b&gt;" and "A & B" becomes "A &amp; B".
                    if (markup)
                        want.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(
                            u'>', QStringLiteral("&gt;"));
                    EXPECT_EQ(server.bodies[static_cast<qsizetype>(i)], want);
                }
                // Closed here: the notifier's last word on leaving would wait for this thread.
                for (const DBusNotifier::Handle h : shown) notifier.Close(h);
            }
            // Closes the server's connection before the server object and the bus go away.
            QDBusConnection::disconnectFromBus(name);
        }
        // Also drops the notifier's connection, so the next pass does not reuse one to the daemon
        // that was just killed.
        QDBusConnection::disconnectFromBus(QStringLiteral("tolvane-notifications"));
    }
}

#include "NotifierTest.moc"
