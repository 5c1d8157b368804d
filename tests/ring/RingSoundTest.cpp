// What a ring plays: a task's own sound instead of the list, the global-sounds switch, and
// speech before, with or after the sounds; with fake players and fake speech.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include "FakeMediaPlayer.h"
#include "FakeSpeech.h"
#include "RingTestSupport.h"
#include "ring/RingPlayback.h"
#include "ring/RingWindow.h"

using namespace tolvane;
using test::FakeMediaPlayer;
using test::Sound;
using test::SpinUntil;

namespace {

// Context() builds hooks that read this fixture's fields when called, so a test sets sounds,
// global, speech or unopenable before ringing. Each player the window makes is owned by the
// window; players keeps raw pointers that Ring reads before deleting the window.
struct SoundFixture : test::RingStoreFixture {
    QList<AlarmSound> sounds = {Sound(1, 1, "A"), Sound(1, 2, "B")};
    bool global = true;
    RingSpeechSettings speech;
    test::FakeSpeech synth;
    QSet<QString> unopenable;
    QList<FakeMediaPlayer*> players;  // in the order the window made them

    RingWindowContext Context() {
        RingWindowContext c = BaseContext();
        c.loadSounds = [this](QList<AlarmSound>& out) {
            out = sounds;
            return QStringLiteral("0");
        };
        c.fallbackSounds = {Sound(1, 1, "default")};
        c.makePlayer = [this] {
            auto p = std::make_unique<FakeMediaPlayer>(1);
            // Each new fake copies unopenable when it is made, so later changes reach only later
            // players.
            p->unopenable = unopenable;
            players.append(p.get());
            return std::unique_ptr<platform::MediaPlayer>(std::move(p));
        };
        c.globalSounds = [this] { return global; };
        c.speechSettings = [this] { return speech; };
        c.speech = &synth;
        return c;
    }

    // A daily task at 07:30:00 with prompt "起床" and field E `e`, as the scan plans it.
    PendingAlarm Add(const QString& e) {
        // Stores a record and builds the alarm from the last record's index, with its key from
        // KeyOf (0 if that fails).
        TaskFields fields = test::Task(test::Daily(), {7, 30, 0}, QStringLiteral("1起床"));
        fields.E = e;
        EXPECT_TRUE(t.store.AddRecord(fields).isDone());
        const int n = t.store.RecordCount().valueOr(0);
        return PendingAlarm{n, 1, {7, 30, 0}, t.store.KeyOf(n).valueOr(0), QDate(2026, 12, 9), 0, 0, QStringLiteral("1起床")};
    }

    // Rings `alarm` until its playback has ended; the plays of each player made.
    QList<QStringList> Ring(const PendingAlarm& alarm, QString* note = nullptr) {
        auto* w = new RingWindow(Context(), alarm);
        w->Present();
        // Waits both for the playback to exist and for it to finish, since the window creates it
        // only after Present.
        EXPECT_TRUE(SpinUntil([&] { return w->playback() && w->playback()->finished(); }));
        // Lets the notes posted by the worker reach the label before it is read.
        QCoreApplication::processEvents();  // the notes the worker posted
        // A hidden note label reads as an empty note.
        if (note) *note = w->soundNote()->isVisibleTo(w) ? w->soundNote()->text() : QString();
        QList<QStringList> plays;
        for (FakeMediaPlayer* p : players) plays << p->plays();
        delete w;
        return plays;
    }
};

// From these cases, a first field of 1 in E plays the path instead of the list, the second field
// times over. Global sounds off silences only the list, and an own sound that fails to open falls
// back to the list even with global sounds off, and shows a note.
TEST(RingSound, OwnSoundGlobalSwitchAndFallback) {
    const struct {
        const char* what;
        const char* e;
        bool global;
        bool ownMissing;
        QStringList plays;
        bool noted;
    } cases[] = {
        {"no own sound: the list", "0|1|", true, false, {"A", "B", "B"}, false},
        {"own sound instead of the list, its count of times", "1|3|/s/own.ogg", true, false,
         {"/s/own.ogg", "/s/own.ogg", "/s/own.ogg"}, false},
        {"a flag of 0 keeps the list", "0|3|/s/own.ogg", true, false, {"A", "B", "B"}, false},
        {"global sounds off, no own sound: silence", "0|1|", false, false, {}, false},
        {"global sounds off: the own sound still plays", "1|1|/s/own.ogg", false, false, {"/s/own.ogg"}, false},
        {"own sound missing: the list, and a note", "1|2|/s/own.ogg", true, true, {"A", "B", "B"}, true},
        {"own sound missing with global sounds off: still the list", "1|2|/s/own.ogg", false, true, {"A", "B", "B"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFixture f;
        f.global = c.global;
        if (c.ownMissing) f.unopenable = {QStringLiteral("/s/own.ogg")};
        QString note;
        const QList<QStringList> plays = f.Ring(f.Add(QString::fromUtf8(c.e)), &note);
        ASSERT_EQ(plays.size(), 1);
        EXPECT_EQ(plays.first(), c.plays);
        EXPECT_EQ(note.isEmpty(), !c.noted) << note.toStdString();
    }
}

TEST(RingSound, OwnSoundMissingAndNoListStillRingsTheDefaults) {
    SoundFixture f;
    f.sounds.clear();
    f.unopenable = {QStringLiteral("/s/own.ogg")};
    // Neither the own sound nor an empty list can ring, so the context's fallback "default" plays
    // once.
    EXPECT_EQ(f.Ring(f.Add(QStringLiteral("1|1|/s/own.ogg"))).first(), QStringList{"default"});
}

TEST(RingSound, UntilDismissedPlaysOnUntilKnowIt) {
    SoundFixture f;
    // A count of -1 keeps playing: the test waits for five plays, checks the playback is still
    // running, then dismisses. The QPointer going null shows the window deleted itself.
    auto* w = new RingWindow(f.Context(), f.Add(QStringLiteral("1|-1|/s/own.ogg")));
    QPointer<RingWindow> alive(w);
    w->Present();
    ASSERT_TRUE(SpinUntil([&] { return !f.players.isEmpty() && f.players.first()->plays().size() >= 5; }));
    EXPECT_FALSE(w->playback()->finished());
    w->Dismiss();
    ASSERT_TRUE(SpinUntil([&] { return alive.isNull(); }));
}

TEST(RingSound, SpeechBeforeWithOrAfterTheSounds) {
    const struct {
        int timing;
        QList<QStringList> plays;  // per player
    } cases[] = {
        {0, {{"speech", "A", "B", "B"}}},
        {1, {{"A", "B", "B"}, {"speech"}}},
        {2, {{"A", "B", "B", "speech"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timing);
        SoundFixture f;
        // Timing 0 speaks on the same player before the sounds, 1 on a second player beside them,
        // 2 after them.
        f.speech = {true, true, true, c.timing};
        EXPECT_EQ(f.Ring(f.Add(QStringLiteral("0|1|"))), c.plays);
        EXPECT_EQ(f.synth.said(), QStringList{QStringLiteral("响铃时间，七点三十分。起床")});
    }
}

// By these cases the first setting turns speech on, the second says the time and the third says
// the prompt; off, or nothing chosen, says nothing.
TEST(RingSound, WhatIsSaidFollowsTheSettings) {
    const struct {
        RingSpeechSettings settings;
        QStringList said;
    } cases[] = {
        {{true, true, false, 0}, {QStringLiteral("响铃时间，七点三十分")}},
        {{true, false, true, 0}, {QStringLiteral("起床")}},
        {{false, true, true, 0}, {}},  // speech off
        {{true, false, false, 0}, {}},  // nothing chosen to say
    };
    for (const auto& c : cases) {
        SoundFixture f;
        f.speech = c.settings;
        // With global sounds off, speech is the only play left, so the first player's plays are
        // just "speech" or empty.
        f.global = false;
        const QList<QStringList> plays = f.Ring(f.Add(QStringLiteral("0|1|")));
        EXPECT_EQ(f.synth.said(), c.said);
        EXPECT_EQ(plays.first(), c.said.isEmpty() ? QStringList() : QStringList{"speech"});
    }
}

TEST(RingSound, SpeechThatCannotBeMadeLeavesTheRingAndSaysSoOnce) {
    SoundFixture f;
    f.synth.noVoice = true;
    f.speech = {true, true, false, 0};
    QString note;
    // Without a voice the sounds still play, and the failure shows as one note.
    EXPECT_EQ(f.Ring(f.Add(QStringLiteral("0|1|")), &note).first(), QStringList({"A", "B", "B"}));
    EXPECT_EQ(note, QStringLiteral("无法朗读：没有语音数据"));
}

TEST(RingSound, ThePlaybackWorkerWaitsForTheSettleToKnowTheOwnSound) {
    // The task's sound is changed after it was planned: the ring plays what is stored at its
    // second, which only the settle reads.
    SoundFixture f;
    // The alarm is planned with "0|1|", then its stored E is changed to an own sound. Playing
    // /s/new.wav shows the worker reads E only after the settle.
    const PendingAlarm alarm = f.Add(QStringLiteral("0|1|"));
    ASSERT_TRUE(f.t.store.UpdateKey(alarm.key, {std::nullopt, std::nullopt, std::nullopt, QStringLiteral("1|1|/s/new.wav")})
                    .isDone());
    EXPECT_EQ(f.Ring(alarm).first(), QStringList{"/s/new.wav"});
}

}  // namespace
