#pragma once
// One running copy of a program per key (the program and its run folder): a second copy
// started for the same key asks the first to come forward and ends, so two schedulers never
// ring the same task.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace tolvane::platform {

// User-interface thread only. The lock is held for the life of the object.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // `key` names what must run once, for example "TolvaneTVX" and the run folder. The lock
    // file and the local socket live in the user's runtime folder.
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one for the key. False when a live process holds it;
    // that process has then been asked to come forward (it emits `activated`). A lock that
    // cannot be taken for any other reason (an unwritable folder) does not stop the program:
    // true then too.
    [[nodiscard]] bool Claim();

signals:
    // Another copy was started for the same key.
    void activated();

private:
    const QString name_;
    QLockFile lock_;
    QLocalServer server_;
};

}  // namespace tolvane::platform
