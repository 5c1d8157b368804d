#pragma once
// One running copy of a program per data folder: a second copy started for the same folder
// asks the first to come forward and ends, so two schedulers never ring the same task.
//
// Both the lock and the socket live in the user's private runtime folder (PrivateRuntimeFolder:
// $XDG_RUNTIME_DIR, or a folder "tolvane-<uid>" of our own in the temporary folder, checked to
// be ours and closed to others), named after the data folder's device and inode, so every
// path to the folder meets the same names. No other local user can open the lock file
// (0600, in a folder only the user can enter), hold the lock, or reach the socket; a
// connection from another user that gets through all the same (a socket handed over, a
// folder opened by hand) is closed before a byte of it is read, its uid told by the kernel.
//
// The lock is an open-file-description lock on the lock file: it goes with the process that
// held it, so a crash leaves nothing stale behind, and it can be looked at without taking it.
//
// On the socket, a connection that ends without a word asks the running copy to come
// forward; the line "rescan" (from the command line, after it changed the task store) asks
// it to read its tasks again and is answered "ok". A connection has 2 s to send its line; at
// most a few are served at a time (the rest are closed at once). When accepting fails (out
// of descriptors, say), the server tries again shortly and never stops listening.
#include <QObject>
#include <QString>
#include <QTimer>
#include <map>

#include "platform/Result.h"

class QSocketNotifier;

namespace tolvane::platform {

// User-interface thread only. The lock is held for the life of the object.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // `program` tells programs apart ("TolvaneTVX"); `dataDir` is the folder that must have one
    // copy of it (known by its device and inode; by its path when it cannot be opened).
    SingleInstance(const QString& program, const QString& dataDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Done when this process is now the one for the folder and listens. Absent when a live
    // process holds it; that process has then been asked to come forward (it emits
    // `activated`). Failed when the lock cannot be had for another reason (no private runtime
    // folder, a lock file that is not ours); the detail says why, in Chinese, naming the path.
    [[nodiscard]] Status Claim();

    // What SendRescan achieved.
    enum class Delivery {
        NoCopy,       // no copy runs for the program and folder: nothing was sent
        Delivered,    // the running copy took the request and answered
        Failed,       // a copy runs but did not answer in time
        Unreachable,  // whether a copy runs cannot be told: no private runtime folder
    };
    // Asks the copy running for `program` and `dataDir` (as passed to the constructor) to read its
    // task store again at once, over the same socket a second start uses. Only the user's own
    // private runtime folder is looked in. Blocks up to a few seconds; needs no event loop and
    // no QCoreApplication. Any thread. `cause` (if given) receives the reason of Unreachable.
    static Delivery SendRescan(const QString& program, const QString& dataDir, QString* cause = nullptr);

    // The socket's path once Claim is done (for tests and diagnostics).
    QString socketPath() const { return socketPath_; }

signals:
    // Another copy was started for the same folder.
    void activated();
    // A command line changed the task store and asks for a rescan (see SendRescan).
    void rescanRequested();

private:
    struct Peer {
        QSocketNotifier* notifier = nullptr;
        QTimer* deadline = nullptr;
        QByteArray line;  // what came so far
    };

    bool Listen();
    void StopListening();
    void Accept();
    void AcceptFailed(int error);
    void Read(int fd);
    void Drop(int fd);

    const QString program_;
    const QString dataDir_;
    QString socketPath_;
    int lockFd_ = -1;        // the lock file, locked while it is open
    int listenFd_ = -1;      // the listening socket, -1 while there is none
    QSocketNotifier* listenNotifier_ = nullptr;
    QTimer retry_;           // listens (or accepts) again after a failure
    std::map<int, Peer> peers_;  // connections being served, by descriptor
};

}  // namespace tolvane::platform
