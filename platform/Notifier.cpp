#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

namespace tolvane::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kConnectionName = QStringLiteral("tolvane-notifications");

// The session bus's address. Without one in the environment, only the usual socket in the
// runtime folder is tried: left to itself, the D-Bus library would try to start a bus by
// forking a launcher.
QString SessionBusAddress() {
    const QString fromEnv = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!fromEnv.isEmpty()) return fromEnv;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return QString();
    const QString socket = QDir(runtime).filePath(QStringLiteral("bus"));
    return QFileInfo::exists(socket) ? QStringLiteral("unix:path=") + socket : QString();
}

}  // namespace

DBusNotifier::DBusNotifier(QString appName, QObject* parent) : Notifier(parent), appName_(std::move(appName)) {}

DBusNotifier::~DBusNotifier() {
    // Notifications left open would outlive the program that could act on them; waited for
    // (briefly), since a message only queued may never leave a program that is ending.
    for (const uint id : std::as_const(ids_)) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        call << id;
        QDBusConnection(kConnectionName).call(call, QDBus::Block, 500);
    }
}

bool DBusNotifier::Connect() {
    if (tried_) return connected_;
    tried_ = true;
    const QString address = SessionBusAddress();
    if (address.isEmpty()) return false;
    QDBusConnection bus = QDBusConnection::connectToBus(address, kConnectionName);
    if (!bus.isConnected()) return false;
    // Subscribed by the service's name: signals from anyone else are not taken for the
    // server's.
    connected_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                             SLOT(onActionInvoked(uint, QString))) &&
                 bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                             SLOT(onClosed(uint, uint)));
    return connected_;
}

Notifier::Handle DBusNotifier::Show(const Notification& notification) {
    const Handle handle = next_++;
    if (!Connect()) return handle;
    awaiting_.insert(handle);
    if (capabilities_ == Capabilities::Known) {
        Send(handle, notification);
        return handle;
    }
    // The body is written for what the server does with it, so the first notifications wait
    // for its capabilities (asked once, without blocking).
    queued_.append({handle, notification});
    if (capabilities_ == Capabilities::Unknown) {
        capabilities_ = Capabilities::Asked;
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(kConnectionName).asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QStringList> reply = *w;
            // A server that does not say takes the body as plain text.
            markup_ = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
            capabilities_ = Capabilities::Known;
            const QList<std::pair<Handle, Notification>> queued = std::exchange(queued_, {});
            for (const auto& [h, n] : queued) {
                if (closeWanted_.remove(h)) {
                    awaiting_.remove(h);
                    continue;
                }
                Send(h, n);
            }
        });
    }
    return handle;
}

QString DBusNotifier::BodyText(const QString& text, bool markup) {
    if (!markup) return text;
    // A server that reads markup gets the text as text: no tag, link, picture or entity of
    // the user's is ever taken for markup.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&') out += QStringLiteral("&amp;");
        else if (c == u'<') out += QStringLiteral("&lt;");
        else if (c == u'>') out += QStringLiteral("&gt;");
        else out += c;
    }
    return out;
}

void DBusNotifier::Send(Handle handle, const Notification& notification) {
    QStringList actions;
    for (const auto& [key, label] : notification.actions) actions << key << label;
    QVariantMap hints;
    if (notification.critical) hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (0: never).
    call << appName_ << uint(0) << QString() << notification.summary << BodyText(notification.body, markup_)
         << actions << hints << qint32(notification.critical ? 0 : -1);
    QDBusConnection bus(kConnectionName);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, handle](QDBusPendingCallWatcher* w) { NotifyAnswered(handle, w); });
}

void DBusNotifier::NotifyAnswered(Handle handle, QDBusPendingCallWatcher* call) {
    call->deleteLater();
    awaiting_.remove(handle);
    const QDBusPendingReply<uint> reply = *call;
    // No server (or a refusal): nothing is shown, which is all the caller needs to know.
    if (reply.isError()) {
        closeWanted_.remove(handle);
        return;
    }
    const uint id = reply.value();
    if (closeWanted_.remove(handle)) {
        SendClose(id);
        return;
    }
    ids_.insert(handle, id);
}

void DBusNotifier::Close(Handle handle) {
    if (awaiting_.contains(handle)) {
        closeWanted_.insert(handle);
        return;
    }
    const auto it = ids_.find(handle);
    if (it == ids_.end()) return;
    SendClose(it.value());
    ids_.erase(it);
}

void DBusNotifier::SendClose(uint id) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << id;
    QDBusConnection(kConnectionName).send(call);
}

void DBusNotifier::onActionInvoked(uint id, const QString& key) {
    const Handle handle = ids_.key(id, 0);
    if (handle != 0) emit actionInvoked(handle, key);
}

void DBusNotifier::onClosed(uint id, uint) {
    const Handle handle = ids_.key(id, 0);
    if (handle == 0) return;
    ids_.remove(handle);
    emit closed(handle);
}

}  // namespace tolvane::platform
