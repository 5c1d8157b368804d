// One copy per key: a second claim fails and brings the first forward; other keys are free;
// the key is free again once its holder is gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "platform/SingleInstance.h"

#include <atomic>
#include <thread>

using tolvane::platform::SingleInstance;

TEST(SingleInstance, SecondClaimAsksTheFirstToComeForward) {
    QTemporaryDir runtime;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString key = QStringLiteral("TolvaneTVX:/opt/闹钟 one");
    {
        SingleInstance first(key);
        ASSERT_TRUE(first.Claim());
        QSignalSpy activated(&first, &SingleInstance::activated);

        SingleInstance other(QStringLiteral("TolvaneTVX:/opt/闹钟 two"));
        EXPECT_TRUE(other.Claim());  // another run folder runs on its own

        SingleInstance second(key);
        EXPECT_FALSE(second.Claim());
        EXPECT_TRUE(activated.count() == 1 || activated.wait(2000));
    }
    // Released when the first is gone.
    SingleInstance again(key);
    EXPECT_TRUE(again.Claim());
    if (oldRuntime.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

// Locked on the run folder itself: copies with different runtime folders, or reaching the
// folder by another path, still meet; a read-only folder locks as well; the lock goes with
// its holder.
TEST(SingleInstance, OneCopyPerRunFolderWhateverTheRuntimeFolder) {
    QTemporaryDir runtimeA, runtimeB, base;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QString run = base.path() + QStringLiteral("/运行 'dir'");
    ASSERT_TRUE(QDir().mkpath(run));
    const QString link = base.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(run, link));
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::ExeOwner);  // read-only
    const QString key = QStringLiteral("TolvaneTVX:") + run;
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeA.path()));
        SingleInstance first(key, run);
        ASSERT_TRUE(first.Claim());
        QSignalSpy activated(&first, &SingleInstance::activated);

        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeB.path()));
        SingleInstance second(key, run);
        EXPECT_FALSE(second.Claim());
        EXPECT_TRUE(activated.count() == 1 || activated.wait(2000));

        SingleInstance viaLink(QStringLiteral("TolvaneTVX:") + link, link);
        EXPECT_FALSE(viaLink.Claim());

        SingleInstance otherFolder(QStringLiteral("TolvaneTVX:") + base.path(), base.path());
        EXPECT_TRUE(otherFolder.Claim());
    }
    SingleInstance again(key, run);
    EXPECT_TRUE(again.Claim());
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(QDir(run).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());  // nothing written
    if (oldRuntime.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

// A command line reaches the running copy over the same socket: its line asks for a rescan
// (not to come forward) and is answered; with no copy running nothing is sent.
TEST(SingleInstance, RescanRequestReachesTheRunningCopyOnly) {
    QTemporaryDir runtime, data;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString key = QStringLiteral("TolvaneTVX:") + data.path();
    EXPECT_EQ(SingleInstance::SendRescan(key, data.path()), SingleInstance::Delivery::NoCopy);
    {
        SingleInstance running(key, data.path());
        ASSERT_TRUE(running.Claim());
        QSignalSpy rescans(&running, &SingleInstance::rescanRequested);
        QSignalSpy activated(&running, &SingleInstance::activated);
        // The sender blocks until answered, so it runs beside this thread's event loop.
        std::atomic<int> result{-1};
        std::thread sender([&] { result = static_cast<int>(SingleInstance::SendRescan(key, data.path())); });
        QElapsedTimer waited;
        waited.start();
        while (result.load() < 0 && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        sender.join();
        EXPECT_EQ(result.load(), static_cast<int>(SingleInstance::Delivery::Delivered));
        QCoreApplication::processEvents();
        EXPECT_EQ(rescans.count(), 1);
        EXPECT_EQ(activated.count(), 0);

        // A second start still brings the running copy forward.
        SingleInstance second(key, data.path());
        EXPECT_FALSE(second.Claim());
        EXPECT_TRUE(activated.count() == 1 || activated.wait(2000));
        EXPECT_EQ(rescans.count(), 1);
    }
    EXPECT_EQ(SingleInstance::SendRescan(key, data.path()), SingleInstance::Delivery::NoCopy);
    if (oldRuntime.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", oldRuntime);
}
