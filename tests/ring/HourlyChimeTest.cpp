// The hourly chime on a fake clock: it sounds at the whole hour as an instant, says the time
// and shows its window as the settings say, and stays silent while a ring window is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "FakeMediaPlayer.h"
#include "FakeSpeech.h"
#include "RingTestSupport.h"
#include "ring/ChimeWindow.h"
#include "ring/HourlyChime.h"

using namespace tolvane;
using test::FakeMediaPlayer;
using test::SpinUntil;

namespace {

qint64 Ms(const char* zone, const QDateTime& local) {
    return platform::LocalToInstantMs(QTimeZone(zone), local.date(), local.time());
}

TEST(HourlyChime, NextWholeHourIsTheNextLocalHourBoundary) {
    const struct {
        const char* zone;
        QDateTime now;       // local
        qint64 expectAfterMs;  // the next whole hour, counted from now
    } cases[] = {
        {"UTC", QDateTime(QDate(2026, 12, 9), QTime(9, 59, 58)), 2'000},
        {"UTC", QDateTime(QDate(2026, 12, 9), QTime(10, 0, 0)), 3'600'000},  // strictly later
        {"UTC", QDateTime(QDate(2026, 12, 31), QTime(23, 30, 0)), 1'800'000},
        {"Asia/Kolkata", QDateTime(QDate(2026, 12, 9), QTime(9, 45, 0)), 900'000},  // +05:30
        // Clocks go forward at 02:00 to 03:00: the next whole hour after 01:30 is 03:00,
        // half an hour later.
        {"Europe/Berlin", QDateTime(QDate(2026, 3, 29), QTime(1, 30, 0)), 1'800'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const qint64 now = Ms(c.zone, c.now);
        EXPECT_EQ(HourlyChime::NextWholeHourMs({now, QTimeZone(c.zone)}) - now, c.expectAfterMs)
            << c.now.toString(Qt::ISODate).toStdString();
    }
    // The hour repeated when the clocks go back is chimed both times.
    const QTimeZone berlin("Europe/Berlin");
    const qint64 firstTwo = Ms("Europe/Berlin", QDateTime(QDate(2026, 10, 25), QTime(2, 0, 0)));
    EXPECT_EQ(HourlyChime::NextWholeHourMs({firstTwo, berlin}) - firstTwo, 3'600'000);
    EXPECT_EQ(platform::InstantToLocal(berlin, firstTwo + 3'600'000).time, QTime(2, 0, 0));
}

// The chime owns each player it makes only until its sound ends; the test keeps the fake alive
// to look at it afterwards and hands the chime a player that forwards to it.
class KeptPlayer final : public platform::MediaPlayer {
public:
    explicit KeptPlayer(std::shared_ptr<FakeMediaPlayer> kept) : kept_(std::move(kept)) {}
    bool Open(const QString& path) override { return kept_->Open(path); }
    bool OpenMemory(const QByteArray& wav, const QString& label) override { return kept_->OpenMemory(wav, label); }
    bool Play() override { return kept_->Play(); }
    bool PlayTimes(int times) override { return kept_->PlayTimes(times); }
    bool IsStopped() override { return kept_->IsStopped(); }
    void Stop() override { kept_->Stop(); }
    void Close() override { kept_->Close(); }
    void Interrupt() override { kept_->Interrupt(); }

private:
    std::shared_ptr<FakeMediaPlayer> kept_;
};

struct ChimeFixture {
    platform::FakeClock clock{QDateTime(QDate(2026, 12, 9), QTime(9, 59, 58))};
    bool enabled = true, speakTime = true, showWindow = true, ringing = false;
    bool playForever = false;  // the chime's sound plays on until stopped
    test::FakeSpeech speech;
    QList<FakeMediaPlayer*> players;  // kept alive by `kept`
    std::vector<std::shared_ptr<FakeMediaPlayer>> kept;
    std::unique_ptr<HourlyChime> chime;
    QList<int> chimed;

    void Start() {
        HourlyChimeContext c;
        c.clock = &clock;
        c.enabled = [this] { return enabled; };
        c.speakTime = [this] { return speakTime; };
        c.showWindow = [this] { return showWindow; };
        c.ringing = [this] { return ringing; };
        c.makePlayer = [this] {
            auto p = std::make_shared<FakeMediaPlayer>(1);
            p->playForever = playForever;
            players.append(p.get());
            kept.push_back(p);
            return std::unique_ptr<platform::MediaPlayer>(std::make_unique<KeptPlayer>(p));
        };
        c.soundPath = QStringLiteral("/run/整点报时.mp3");
        c.speech = &speech;
        chime = std::make_unique<HourlyChime>(c);
        QObject::connect(chime.get(), &HourlyChime::chimed, [this](int hour) { chimed << hour; });
        chime->Start();
        EXPECT_TRUE(SpinUntil([this] { return clock.sleeping() == 1; }));
    }
    // Passes `ms` of time and lets the posted hour (if any) and the re-armed wait happen.
    void Pass(qint64 ms) {
        clock.advanceMs(ms);
        EXPECT_TRUE(SpinUntil([this] { return clock.sleeping() == 1; }));
        QCoreApplication::processEvents();
    }
};

TEST(HourlyChime, SoundsAtTheHourSaysTheTimeAndShowsItsWindow) {
    ChimeFixture f;
    f.Start();
    f.Pass(1'999);
    EXPECT_TRUE(f.chimed.isEmpty());  // not a millisecond early
    f.Pass(1);
    ASSERT_TRUE(SpinUntil([&] { return !f.chimed.isEmpty() && !f.chime->sounding(); }));
    EXPECT_EQ(f.chimed, QList<int>{10});
    ASSERT_EQ(f.players.size(), 1);
    EXPECT_EQ(f.players.first()->plays(), QStringList({QStringLiteral("/run/整点报时.mp3"), QStringLiteral("speech")}));
    EXPECT_EQ(f.speech.said(), QStringList{QStringLiteral("现在时刻，十点整")});
    QPointer<ChimeWindow> window = f.chime->window();
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("整点报时"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("标签_报时时间"))->text(), QStringLiteral("10:00"));
    // A click anywhere closes it.
    QTest::mouseClick(window, Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return window.isNull(); }));
    // The next hour comes an hour later.
    f.Pass(3'600'000);
    ASSERT_TRUE(SpinUntil([&] { return f.chimed.size() == 2; }));
    EXPECT_EQ(f.chimed.last(), 11);
}

TEST(HourlyChime, TheSettingsAndAnOpenRingDecide) {
    const struct {
        const char* what;
        bool enabled, speakTime, showWindow, ringing;
        bool chimes;
        QStringList plays;
    } cases[] = {
        {"off", false, true, true, false, false, {}},
        {"a ring window is open", true, true, true, true, false, {}},
        {"no speech, no window", true, false, false, false, true, {QStringLiteral("/run/整点报时.mp3")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChimeFixture f;
        f.enabled = c.enabled;
        f.speakTime = c.speakTime;
        f.showWindow = c.showWindow;
        f.ringing = c.ringing;
        f.Start();
        f.Pass(2'000);
        EXPECT_EQ(f.chimed.size(), c.chimes ? 1 : 0);
        ASSERT_TRUE(SpinUntil([&] { return !f.chime->sounding(); }));
        EXPECT_EQ(f.players.isEmpty() ? QStringList() : f.players.first()->plays(), c.plays);
        EXPECT_EQ(f.chime->window() != nullptr, c.chimes && c.showWindow);
    }
}

TEST(HourlyChime, ARingThatOpensSilencesAChimeStillSounding) {
    ChimeFixture f;
    f.speakTime = false;
    f.playForever = true;
    f.Start();
    f.chime->Chime(10);  // as the hour does
    ASSERT_EQ(f.players.size(), 1);
    ASSERT_TRUE(SpinUntil([&] { return f.players.first()->playing(); }));
    f.chime->Silence();
    ASSERT_TRUE(SpinUntil([&] { return !f.chime->sounding(); }));
    EXPECT_FALSE(f.players.first()->playing());
}

TEST(HourlyChime, AClockSetIsFollowed) {
    ChimeFixture f;
    f.Start();
    // Set back to 08:59:59 before 10:00 came: the chime comes at 09:00, a second later.
    f.clock.set(8, 59, 59);
    EXPECT_TRUE(SpinUntil([&] { return f.clock.sleeping() == 1; }));
    f.Pass(1'000);
    ASSERT_TRUE(SpinUntil([&] { return f.chimed.size() == 1; }));
    EXPECT_EQ(f.chimed.first(), 9);
}

TEST(ChimeWindow, ClosesItselfAfterTenSeconds) {
    QPointer<ChimeWindow> w = new ChimeWindow(7);
    w->Present();
    auto* timeout = w->findChild<QTimer*>(QStringLiteral("时钟_关闭"));
    ASSERT_NE(timeout, nullptr);
    EXPECT_TRUE(timeout->isActive());
    EXPECT_EQ(timeout->interval(), ChimeWindow::kShowMs);
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("标签_报时时间"))->text(), QStringLiteral("07:00"));
    timeout->setInterval(10);
    timeout->start();
    ASSERT_TRUE(SpinUntil([&] { return w.isNull(); }));
}

}  // namespace
