#pragma once
// One running copy of a program per key (the program and its run folder): a second copy
// started for the same key asks the first to come forward and ends, so two schedulers never
// ring the same task.
//
// Given a run folder, the lock is an advisory lock (flock) on that folder itself: every copy
// that runs from it meets the same lock whatever its environment (another XDG_RUNTIME_DIR,
// another user, another path to the same folder through a link), a read-only folder works
// as well as a writable one (nothing is written into it), and the lock goes with the process
// that held it, so a crash leaves nothing stale behind. The call to come forward goes over
// a local socket in the abstract namespace, named after the folder's device and inode, so it
// too reaches the running copy whatever the environment. Where the folder cannot be locked
// (a network file system without locks), a lock file in the user's runtime folder keyed by
// the path serves instead.
//
// The alarm clock locks its data folder (beside the program, or the user's data folder for
// an installed program). On the socket, a connection that ends without a word asks the
// running copy to come forward; the line "rescan" (from the command line, after it changed
// the task store) asks it to read its tasks again and is answered "ok".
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
    // The lock is taken on `runDir` itself (see above); `key` tells programs apart in the
    // socket's name. Only one program may lock a given folder this way.
    SingleInstance(const QString& key, const QString& runDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one for the key. False when a live process holds it;
    // that process has then been asked to come forward (it emits `activated`). A lock that
    // cannot be taken for any other reason (an unwritable runtime folder) does not stop the
    // program: true then too.
    [[nodiscard]] bool Claim();

    // What SendRescan achieved.
    enum class Delivery {
        NoCopy,     // no copy runs for the key and folder: nothing was sent
        Delivered,  // the running copy took the request and answered
        Failed,     // a copy listens but did not answer in time
    };
    // Asks the copy running for `key` and `runDir` (as passed to the constructor) to read its
    // task store again at once, over the same socket a second start uses. Blocks up to a
    // couple of seconds; needs no event loop and no QCoreApplication. Any thread.
    static Delivery SendRescan(const QString& key, const QString& runDir);

signals:
    // Another copy was started for the same key.
    void activated();
    // A command line changed the task store and asks for a rescan (see SendRescan).
    void rescanRequested();

private:
    bool Listen();
    void CallHolder();
    void Serve(class QLocalSocket* socket);

    QString name_;          // of the local socket
    bool abstract_ = false; // the socket is in the abstract namespace
    const QString key_;
    const QString runDir_;  // empty: the runtime-folder lock file alone
    int folderLock_ = -1;   // descriptor of the locked run folder
    QLockFile lock_;
    QLocalServer server_;
};

}  // namespace tolvane::platform
