// One copy per key: a second claim fails and brings the first forward; other keys are free;
// the key is free again once its holder is gone.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "platform/SingleInstance.h"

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
