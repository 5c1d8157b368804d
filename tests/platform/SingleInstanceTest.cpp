// One copy per data folder: a second claim fails and brings the first forward; other folders
// are free; the folder is free again once its holder is gone. Nothing of it is open to
// another local user, and no one can cut the running copy off from its own command line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "platform/PrivateFolder.h"
#include "platform/SingleInstance.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <grp.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tolvane::platform::SingleInstance;

namespace {

constexpr uid_t kNobody = 65534;

// XDG_RUNTIME_DIR set to a private folder of the test's own for the life of the object.
class RuntimeFolder {
public:
    RuntimeFolder() : saved_(qgetenv("XDG_RUNTIME_DIR")) { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path())); }
    ~RuntimeFolder() {
        if (saved_.isNull()) qunsetenv("XDG_RUNTIME_DIR");
        else qputenv("XDG_RUNTIME_DIR", saved_);
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;  // made 0700
    QByteArray saved_;
};

// The program, as the alarm clock names itself; the folder tells copies apart.
QString Key(const QString&) { return QStringLiteral("TolvaneTVX"); }

// SendRescan on a thread of its own (it blocks until answered), this thread's events served.
SingleInstance::Delivery RescanBesideEventLoop(const QString& dataDir) {
    std::atomic<int> result{-1};
    std::thread sender([&] { result = static_cast<int>(SingleInstance::SendRescan(Key(dataDir), dataDir)); });
    QElapsedTimer waited;
    waited.start();
    while (result.load() < 0 && waited.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    sender.join();
    return static_cast<SingleInstance::Delivery>(result.load());
}

// Allocates nothing, so that a forked child may call it.
int ConnectTo(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Runs `body` in a child process as user nobody, this thread's events served meanwhile, and
// returns its exit code (-1 when it could not become nobody: the test then skips).
template <class Body>
int AsNobody(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(125);
        ::_exit(body());
    }
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    while (::waitpid(child, &status, WNOHANG) == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (waited.elapsed() > 10000) ::kill(child, SIGKILL);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 125 ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SingleInstance, SecondClaimAsksTheFirstToComeForward) {
    RuntimeFolder runtime;
    QTemporaryDir base;
    const QString run = base.path() + QStringLiteral("/运行 'dir'");
    ASSERT_TRUE(QDir().mkpath(run));
    const QString link = base.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(run, link));
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::ExeOwner);  // read-only
    {
        SingleInstance first(Key(run), run);
        ASSERT_TRUE(first.Claim().isDone());
        QSignalSpy activated(&first, &SingleInstance::activated);

        SingleInstance otherFolder(Key(base.path()), base.path());
        EXPECT_TRUE(otherFolder.Claim().isDone());

        SingleInstance second(Key(run), run);
        EXPECT_TRUE(second.Claim().isAbsent());
        EXPECT_TRUE(activated.count() == 1 || activated.wait(2000));

        // Another path to the same folder meets the same lock.
        SingleInstance viaLink(Key(link), link);
        EXPECT_TRUE(viaLink.Claim().isAbsent());

        // The lock file and the socket are the user's alone.
        for (const QFileInfo& f : QDir(runtime.path()).entryInfoList(QDir::Files | QDir::System)) {
            SCOPED_TRACE(f.fileName().toStdString());
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(f.filePath()).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
    }
    SingleInstance again(Key(run), run);
    EXPECT_TRUE(again.Claim().isDone());
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(QDir(run).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());  // nothing written
}

// A command line reaches the running copy over the same socket: its line asks for a rescan
// (not to come forward) and is answered; with no copy running nothing is sent.
TEST(SingleInstance, RescanRequestReachesTheRunningCopyOnly) {
    RuntimeFolder runtime;
    QTemporaryDir data;
    EXPECT_EQ(SingleInstance::SendRescan(Key(data.path()), data.path()), SingleInstance::Delivery::NoCopy);
    {
        SingleInstance running(Key(data.path()), data.path());
        ASSERT_TRUE(running.Claim().isDone());
        QSignalSpy rescans(&running, &SingleInstance::rescanRequested);
        QSignalSpy activated(&running, &SingleInstance::activated);
        EXPECT_EQ(RescanBesideEventLoop(data.path()), SingleInstance::Delivery::Delivered);
        QCoreApplication::processEvents();
        EXPECT_EQ(rescans.count(), 1);
        EXPECT_EQ(activated.count(), 0);

        // A second start still brings the running copy forward.
        SingleInstance second(Key(data.path()), data.path());
        EXPECT_TRUE(second.Claim().isAbsent());
        EXPECT_TRUE(activated.count() == 1 || activated.wait(2000));
        EXPECT_EQ(rescans.count(), 1);
    }
    EXPECT_EQ(SingleInstance::SendRescan(Key(data.path()), data.path()), SingleInstance::Delivery::NoCopy);
}

// Connections that never send their line (the user's own: another user's are closed at once)
// are closed after 2 s, and at most a few are held: the command line still gets through.
TEST(SingleInstance, IdleConnectionsAreDroppedAndDoNotShutTheCommandLineOut) {
    RuntimeFolder runtime;
    QTemporaryDir data;
    SingleInstance running(Key(data.path()), data.path());
    ASSERT_TRUE(running.Claim().isDone());
    QSignalSpy activated(&running, &SingleInstance::activated);
    std::vector<int> idle;
    for (int i = 0; i < 12; ++i) {
        const int fd = ConnectTo(QFile::encodeName(running.socketPath()));
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    EXPECT_EQ(RescanBesideEventLoop(data.path()), SingleInstance::Delivery::Delivered);
    // Every idle connection has been closed by the server by now (read gives its end).
    QElapsedTimer waited;
    waited.start();
    size_t ended = 0;
    while (ended < idle.size() && waited.elapsed() < 8000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ended = 0;
        for (const int fd : idle) {
            char c;
            ended += ::recv(fd, &c, 1, MSG_DONTWAIT) == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(ended, idle.size());
    EXPECT_EQ(activated.count(), 0);  // a dropped connection is no second start
    for (const int fd : idle) ::close(fd);
}

// Out of descriptors while a connection waits: the server takes it once there is room again
// and goes on listening.
TEST(SingleInstance, ListensAgainAfterAFailedAccept) {
#ifdef TOLVANE_UNDEFINED_SANITIZER
    // Its dynamic-type checks probe memory through a pipe, which this test's want of file
    // descriptors makes fail: every member call would be reported. The plain build runs it.
    GTEST_SKIP() << "the undefined-behaviour sanitizer needs the file descriptors this test takes away";
#endif
    RuntimeFolder runtime;
    QTemporaryDir data;
    SingleInstance running(Key(data.path()), data.path());
    ASSERT_TRUE(running.Claim().isDone());
    QSignalSpy activated(&running, &SingleInstance::activated);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int caller = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);  // made while there is room
    ASSERT_GE(caller, 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(caller + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(running.socketPath());
    std::memcpy(address.sun_path, p.constData(), static_cast<size_t>(p.size()));
    EXPECT_EQ(::connect(caller, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);  // accept fails
    for (const int fd : filler) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    // The waiting connection is taken now: it ends without a word, a second start.
    ::shutdown(caller, SHUT_WR);
    EXPECT_TRUE(activated.count() == 1 || activated.wait(3000));
    ::close(caller);
    EXPECT_EQ(RescanBesideEventLoop(data.path()), SingleInstance::Delivery::Delivered);
}

// Another local user can neither open the lock file nor reach the socket; even with the
// socket's folder opened to it by hand, its connection is closed unread and changes nothing.
TEST(SingleInstance, AnotherUserCanNeitherHoldNorSteerIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as user nobody (uid 65534)";
    RuntimeFolder runtime;
    QTemporaryDir data;
    SingleInstance running(Key(data.path()), data.path());
    ASSERT_TRUE(running.Claim().isDone());
    QSignalSpy rescans(&running, &SingleInstance::rescanRequested);
    QSignalSpy activated(&running, &SingleInstance::activated);
    const QByteArray socketPath = QFile::encodeName(running.socketPath());
    QByteArray lockPath = socketPath;
    lockPath.replace(".sock", ".lock");

    // 0: refused as it must be; 1: it got through.
    const int reached = AsNobody([&] {
        const int fd = ::open(lockPath.constData(), O_RDONLY);
        return fd < 0 && ConnectTo(socketPath) < 0 ? 0 : 1;
    });
    if (reached < 0) GTEST_SKIP() << "cannot become user nobody here";
    EXPECT_EQ(reached, 0);

    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(socketPath.constData(), 0666), 0);
    const int answered = AsNobody([&] {
        if (::open(lockPath.constData(), O_RDONLY) >= 0) return 3;  // the lock file is closed to it all the same
        const int fd = ConnectTo(socketPath);
        if (fd < 0) return 2;
        (void)::send(fd, "rescan\n", 7, MSG_NOSIGNAL);
        char answer[8];
        return ::recv(fd, answer, sizeof answer, 0) > 0 ? 1 : 0;
    });
    EXPECT_EQ(answered, 0);  // connected, closed without an answer
    const int silent = AsNobody([&] {
        const int fd = ConnectTo(socketPath);
        if (fd >= 0) ::close(fd);
        return fd >= 0 ? 0 : 2;
    });
    EXPECT_EQ(silent, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(rescans.count(), 0);
    EXPECT_EQ(activated.count(), 0);
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
}

// Where the lock and the socket live: the session's runtime folder when it is private, else a
// folder of our own in the temporary folder, never one that someone else made first.
TEST(PrivateRuntimeFolder, UsesOnlyFoldersOfTheUserAlone) {
    QTemporaryDir tmp;
    const uid_t me = ::geteuid();
    const QString mine = tmp.path() + QStringLiteral("/tolvane-%1").arg(me);
    const QString xdg = tmp.path() + QStringLiteral("/xdg");
    ASSERT_TRUE(QDir().mkpath(xdg));
    const auto mode = [](const QString& path, mode_t m) { return ::chmod(QFile::encodeName(path).constData(), m) == 0; };
    const auto reset = [&] {
        QFile::remove(mine);
        QDir(mine).removeRecursively();
    };
    struct Case {
        const char* what;
        mode_t xdgMode;
        std::function<void()> prepare;  // what is at `mine` beforehand
        bool wantXdg, wantMine;         // neither: refused
        const char* named;              // the cause holds this
    };
    const Case cases[] = {
        {"private session folder", 0700, [] {}, true, false, nullptr},
        {"session folder open to others: our own instead", 0755, [] {}, false, true, nullptr},
        {"our own folder already there", 0755, [&] { QDir().mkdir(mine); mode(mine, 0700); }, false, true, nullptr},
        {"our own name open to others", 0755, [&] { QDir().mkdir(mine); mode(mine, 0777); }, false, false, "0777"},
        {"our own name a link", 0755, [&] { QFile::link(xdg, mine); }, false, false, "链接"},
        {"our own name a file", 0755, [&] { QFile f(mine); f.open(QIODevice::WriteOnly); }, false, false, "不是文件夹"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        ASSERT_TRUE(mode(xdg, c.xdgMode));
        c.prepare();
        const auto got = tolvane::platform::PrivateRuntimeFolder(xdg, tmp.path(), me);
        if (c.wantXdg) {
            EXPECT_TRUE(got == xdg);
        }
        if (c.wantMine) {
            EXPECT_TRUE(got == mine);
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(mine).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        }
        if (c.named) {
            ASSERT_TRUE(got.isFailed());
            EXPECT_TRUE(got.failure().detail.contains(QString::fromUtf8(c.named))) << got.failure().detail.toStdString();
        }
    }
    reset();
    // Made first by another user: refused, naming it; and Claim says so rather than use it.
    if (me != 0) return;
    ASSERT_TRUE(QDir().mkdir(mine));
    ASSERT_EQ(::chown(QFile::encodeName(mine).constData(), kNobody, kNobody), 0);
    ASSERT_TRUE(mode(mine, 0700));
    const auto got = tolvane::platform::PrivateRuntimeFolder(QString(), tmp.path(), me);
    ASSERT_TRUE(got.isFailed());
    EXPECT_TRUE(got.failure().detail.contains(QStringLiteral("65534")));

    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedTmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    QTemporaryDir data;
    SingleInstance instance(Key(data.path()), data.path());
    const auto claimed = instance.Claim();
    ASSERT_TRUE(claimed.isFailed());
    EXPECT_TRUE(claimed.failure().detail.contains(mine));
    QString cause;
    EXPECT_EQ(SingleInstance::SendRescan(Key(data.path()), data.path(), &cause), SingleInstance::Delivery::Unreachable);
    EXPECT_TRUE(cause.contains(mine));
    if (savedRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", savedRuntime);
    if (savedTmp.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", savedTmp);
}
