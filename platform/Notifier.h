#pragma once
// Desktop notifications: a bubble on the user's desktop with buttons ("actions") that report
// back when chosen.
//
// Contract:
// - User-interface thread only (the object lives there and its signals are emitted there).
// - Show never blocks and never fails loudly: without a session bus or a notification server
//   nothing is shown, no signal follows, and Close of its handle does nothing. The returned
//   handle is the program's own (never 0), valid whether or not a server answered.
// - actionInvoked(handle, key) reports that the user chose the action `key` of a notification
//   shown through this notifier; closed(handle) that the server took it away by itself
//   (expired, dismissed by the user). After Close, neither comes for that handle.
#include <QList>
#include <QObject>
#include <QString>
#include <QHash>
#include <QSet>
#include <utility>

class QDBusPendingCallWatcher;

namespace tolvane::platform {

struct Notification {
    QString summary;
    QString body;
    bool critical = false;  // stays until acted on and may show over a full-screen program
    // (key, label) pairs, in the order shown.
    QList<std::pair<QString, QString>> actions;
};

class Notifier : public QObject {
    Q_OBJECT
public:
    using Handle = quint64;
    using QObject::QObject;
    ~Notifier() override = default;

    virtual Handle Show(const Notification& notification) = 0;
    // Takes the notification away; does nothing for a handle that is closed or was never shown.
    virtual void Close(Handle handle) = 0;

signals:
    void actionInvoked(quint64 handle, const QString& key);
    void closed(quint64 handle);
};

// org.freedesktop.Notifications on the session bus. The bus is first reached at the first
// Show, so a program that never notifies never connects. Calls are asynchronous: a Close
// made before the server has answered the Notify is carried out when the answer comes.
// The body is always shown as the text it is: for a server that announces "body-markup"
// (asked once, before the first Notify) "&", "<" and ">" are escaped; no markup is added.
class DBusNotifier final : public Notifier {
    Q_OBJECT
public:
    explicit DBusNotifier(QString appName, QObject* parent = nullptr);
    ~DBusNotifier() override;

    Handle Show(const Notification& notification) override;
    void Close(Handle handle) override;

    // `text` as a body for a server that reads markup (`markup`) or plain text.
    static QString BodyText(const QString& text, bool markup);

private slots:
    void onActionInvoked(uint id, const QString& key);
    void onClosed(uint id, uint reason);

private:
    bool Connect();
    void NotifyAnswered(Handle handle, QDBusPendingCallWatcher* call);
    void SendClose(uint id);
    void Send(Handle handle, const Notification& notification);

    enum class Capabilities { Unknown, Asked, Known };

    QString appName_;
    bool tried_ = false;      // Connect has run
    bool connected_ = false;  // a session bus was reached and the signals are subscribed
    Handle next_ = 1;
    QHash<Handle, uint> ids_;   // open notifications: handle -> the server's id
    QSet<Handle> awaiting_;     // Notify sent, no answer yet
    QSet<Handle> closeWanted_;  // closed while awaiting the answer
    Capabilities capabilities_ = Capabilities::Unknown;
    bool markup_ = false;       // the server reads the body as markup
    QList<std::pair<Handle, Notification>> queued_;  // shown before the capabilities came
};

}  // namespace tolvane::platform
