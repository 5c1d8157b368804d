/*
 * Tests RingPlayback, which plays a list of AlarmSound entries through a FakeMediaPlayer on a
 * worker thread started by Start(sounds, flag) and reports its end through finished(). The first
 * argument of Sound acts as the enabled flag (only 1 takes part), the second as the play count,
 * and the third names the file the fake records. The tests check order, counts, shuffling,
 * stopping, failing sounds and the fallback list given with SetFallback before Start.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <thread>

#include "FakeMediaPlayer.h"
#include "ring/RingPlayback.h"

using namespace tolvane;
using namespace std::chrono_literals;
using test::FakeMediaPlayer;
using test::Sound;

namespace {

// Polls each millisecond and gives up after `ms` (10 s by default), so a worker that never ends
// fails the assertion instead of hanging the test.
bool WaitFinished(const RingPlayback& playback, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!playback.finished()) {
        if (timer.elapsed() > ms) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A plays once, B is disabled despite its count of 5, C plays three times: hence the expected A,
// C, C, C below.
const QList<AlarmSound> kABC = {Sound(1, 1, "A"), Sound(0, 5, "B"), Sound(1, 3, "C")};

}  // namespace

TEST(RingPlayback, InOrderPlaysEachEnabledSoundItsCountAndSkipsTheDisabled) {
    FakeMediaPlayer player;
    RingPlayback playback(player, 5ms);
    playback.Start(kABC, 0);
    ASSERT_TRUE(WaitFinished(playback));
    EXPECT_EQ(player.plays(), QStringList({"A", "C", "C", "C"}));
    // B was never even opened.
    EXPECT_EQ(player.events().filter("open"), QStringList({"open A", "open C"}));
    // This is 3 while plays() holds four entries, so it does not count single plays.
    EXPECT_EQ(playback.playedCount(), 3);
    EXPECT_FALSE(player.playing());  // then silence
}

TEST(RingPlayback, AnyFlagButOneIsInOrder) {
    // Flags 0, 2 and 255 all keep list order, so only the value 1 shuffles.
    for (uint8_t flag : {0, 2, 255}) {
        FakeMediaPlayer player(0);
        RingPlayback playback(player, 2ms);
        playback.Start({Sound(1, 1, "A"), Sound(1, 1, "B"), Sound(1, 1, "C")}, flag);
        ASSERT_TRUE(WaitFinished(playback));
        EXPECT_EQ(player.plays(), QStringList({"A", "B", "C"})) << int(flag);
    }
}

TEST(RingPlayback, PlayCountOfZeroOrLessPlaysOnce) {
    FakeMediaPlayer player(0);
    RingPlayback playback(player, 2ms);
    // Counts of 0 and -4 each still give exactly one play.
    playback.Start({Sound(1, 0, "A"), Sound(1, -4, "B")}, 0);
    ASSERT_TRUE(WaitFinished(playback));
    EXPECT_EQ(player.plays(), QStringList({"A", "B"}));
}

TEST(RingPlayback, OnlyEnabledExactlyOneTakesPart) {
    FakeMediaPlayer player(0);
    RingPlayback playback(player, 2ms);
    // Enabled values of 2 and -1 leave a sound out just as 0 does.
    playback.Start({Sound(2, 1, "A"), Sound(-1, 1, "B"), Sound(1, 1, "C")}, 0);
    ASSERT_TRUE(WaitFinished(playback));
    EXPECT_EQ(player.plays(), QStringList({"C"}));
}

TEST(RingPlayback, ShuffledPlaysEachSoundOncePerRingInSomeOrder) {
    bool sawAnotherOrder = false;
    // Forty rings: each must be a permutation of A, B, C, and at least one must differ from list
    // order. With a uniform shuffle, all forty in order has a chance of (1/6)^40.
    for (int ring = 0; ring < 40; ++ring) {
        FakeMediaPlayer player(0);
        RingPlayback playback(player, 1ms);
        playback.Start({Sound(1, 1, "A"), Sound(1, 1, "B"), Sound(1, 1, "C")}, 1);
        ASSERT_TRUE(WaitFinished(playback));
        QStringList plays = player.plays();
        ASSERT_EQ(plays.size(), 3);
        if (plays != QStringList({"A", "B", "C"})) sawAnotherOrder = true;
        std::sort(plays.begin(), plays.end());
        EXPECT_EQ(plays, QStringList({"A", "B", "C"}));
    }
    EXPECT_TRUE(sawAnotherOrder);
}

TEST(RingPlayback, ShuffledStillPlaysCountsAndSkipsDisabled) {
    FakeMediaPlayer player(0);
    RingPlayback playback(player, 1ms);
    playback.Start(kABC, 1);
    ASSERT_TRUE(WaitFinished(playback));
    QStringList plays = player.plays();
    std::sort(plays.begin(), plays.end());
    EXPECT_EQ(plays, QStringList({"A", "C", "C", "C"}));
}

TEST(RingPlayback, StopEndsAPlayThatNeverFinishesPromptly) {
    FakeMediaPlayer player;
    // The first play never ends, so after 150 ms only A has been played and the worker is waiting
    // on it.
    player.playForever = true;
    RingPlayback playback(player, 100ms);
    playback.Start(kABC, 0);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(player.plays(), QStringList({"A"}));
    QElapsedTimer timer;
    timer.start();
    playback.RequestStop();
    playback.Join();
    // Join returns in under the 100 ms given to the playback, so the stop request cuts the wait
    // short instead of letting it run out.
    EXPECT_LT(timer.elapsed(), 100);  // the sleeping worker wakes at once
    EXPECT_TRUE(playback.finished());
    EXPECT_EQ(player.plays(), QStringList({"A"}));
}

TEST(RingPlayback, EmptyListEndsAtOnce) {
    FakeMediaPlayer player;
    RingPlayback playback(player, 5ms);
    playback.Start({}, 0);
    ASSERT_TRUE(WaitFinished(playback));
    // An empty list makes no open, play or close call on the player at all.
    EXPECT_TRUE(player.events().isEmpty());
}

// A sound that cannot be opened or played does not silence the rest of the list.
TEST(RingPlayback, AnUnopenableSoundIsPassedOver) {
    FakeMediaPlayer player(1);
    // B's three plays are dropped entirely; A before it and C after it still play.
    player.unopenable = {"B"};
    RingPlayback playback(player, 2ms);
    playback.Start({Sound(1, 1, "A"), Sound(1, 3, "B"), Sound(1, 2, "C")}, 0);
    ASSERT_TRUE(WaitFinished(playback));
    EXPECT_EQ(player.plays(), QStringList({"A", "C", "C"}));
}

TEST(RingPlayback, AnUnplayableSoundIsPassedOver) {
    FakeMediaPlayer player(1);
    player.unplayable = {"A"};
    RingPlayback playback(player, 2ms);
    playback.Start({Sound(1, 5, "A"), Sound(1, 1, "C")}, 0);
    ASSERT_TRUE(WaitFinished(playback));
    EXPECT_EQ(player.plays(), QStringList({"C"}));
    // A failed play ends that sound instead of being retried for its remaining count.
    EXPECT_EQ(player.events().filter("fail"), QStringList({"fail A"}));  // tried once, not 5 times
}

// Enabled sounds none of which can be played ring the fallback (default) sounds; a list the
// user emptied or disabled stays silent.
TEST(RingPlayback, AListOfUnplayableSoundsRingsTheFallback) {
    // The fallback plays twice, by its own count, and only when enabled sounds were given but none
    // could be opened or played.
    const QList<AlarmSound> fallback = {Sound(1, 2, "default")};
    const struct {
        const char* what;
        QList<AlarmSound> sounds;
        QStringList plays;
    } cases[] = {
        {"none can be opened or played", {Sound(1, 1, "gone"), Sound(0, 1, "A"), Sound(1, 3, "bad")},
         {"default", "default"}},
        {"one plays", {Sound(1, 1, "gone"), Sound(1, 1, "A")}, {"A"}},
        {"empty", {}, {}},
        {"all disabled", {Sound(0, 1, "A"), Sound(2, 1, "A")}, {}},
    };
    // In each case "gone" cannot be opened and "bad" cannot be played; "one plays" shows that a
    // single sound that plays keeps the fallback away.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMediaPlayer player(1);
        player.unopenable = {"gone"};
        player.unplayable = {"bad"};
        RingPlayback playback(player, 2ms);
        playback.SetFallback(fallback);
        playback.Start(c.sounds, 0);
        ASSERT_TRUE(WaitFinished(playback));
        EXPECT_EQ(player.plays(), c.plays);
        // Used up, the player lets its file go (so the sound output can close).
        if (!c.plays.isEmpty()) EXPECT_EQ(player.events().back(), "close");
    }
}
