// The scheduler against a reference model, under random tasks and random clock events.
//
// The model is written separately and plainly: for every step of the clock it lists every
// occurrence of every task in the span the step covers (each local day, converted by
// searching the zone's own readings, not by the scheduler's conversion) and says which
// rings must follow: each task with an occurrence in the span that no earlier ring stands
// for rings once, for its earliest such occurrence, in time order (of one instant, the later
// record first). A span reaches back no further than the scheduler's limit; the first span is
// the start itself (what fell due before it is not rung), later ones may lie before it (the
// clock set back). The scheduler under the fake clock must ring exactly those, once each, in
// order.
//
// Scheduler.ModelFixedSeeds replays every seed that ever failed (and a few chosen ones);
// SchedulerModel.RandomSeeds runs a range of seeds, the same one on every run unless asked
// otherwise, and prints it: a red run replays from its log alone. To search further, set
// TOLVANE_MODEL_SEED=random (a fresh range each run, printed) or a first seed, and
// TOLVANE_MODEL_SEEDS for the count; add a seed that fails to kFixedSeeds once mended.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string_view>
#include <tuple>

#include "core/HolidayData.h"
#include "core_test_util.h"
#include "scheduler_test_util.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr qint64 kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;

// Seeds that failed once (533787943: a zone change read the span before it in the new zone;
// 612321839: a removal left the wait worker on a later alarm), and a few chosen ones (1104 and
// 5014: 法定工作日 tasks over holidays and worked weekend days of 2026).
const uint64_t kFixedSeeds[] = {1, 2, 3, 20261025, 20260329, 533787943, 612321839, 1104, 5014};

const char* const kZones[] = {"Europe/Berlin", "America/New_York", "UTC", "Asia/Shanghai"};

// ---- the reference model ------------------------------------------------------------------

struct ModelTask {
    int record = 0;
    QByteArray b;
    TimeTriple time;
    bool alive = true;
};

// The shipped holiday data, read line by line on its own: "YYYY-MM-DD[..YYYY-MM-DD] off|work";
// true for a day worked. Dates it does not name are Monday to Friday.
const std::map<QDate, bool>& ModelHolidays() {
    static const std::map<QDate, bool> days = [] {
        std::map<QDate, bool> out;
        std::ifstream in(TOLVANE_SOURCE_DIR "/assets/holidays-cn.txt");
        std::string span, kind;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            if (!(words >> span >> kind) || (kind != "off" && kind != "work")) continue;
            const QDate first = QDate::fromString(QString::fromStdString(span.substr(0, 10)), Qt::ISODate);
            const QDate last = span.size() > 10 ? QDate::fromString(QString::fromStdString(span.substr(12)), Qt::ISODate) : first;
            for (QDate d = first; d <= last; d = d.addDays(1)) out[d] = kind == "work";
        }
        return out;
    }();
    return days;
}

// The calendar the scheduler is given, read by the program's own loader.
const WorkdayCalendar& ShippedCalendar() {
    static const WorkdayCalendar calendar = LoadHolidayData(TOLVANE_SOURCE_DIR "/assets", "/nonexistent").calendar;
    return calendar;
}

bool ModelDueOn(const QByteArray& b, const QDate& d) {
    auto at = [&](int i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0; };
    if (at(0) == 0) return false;
    if (at(1) == 4) {
        const auto it = ModelHolidays().find(d);
        return it != ModelHolidays().end() ? it->second : d.dayOfWeek() <= 5;
    }
    if (at(1) == 2) return at(1 + (d.dayOfWeek() % 7 + 1)) != 0;  // B[2] Sunday … B[8] Saturday
    if (at(1) == 3) return at(1 + d.day()) != 0;
    return true;
}

// The reading of the zone's clock at `ms`, as a plain number (date and time as if UTC).
qint64 ReadingAt(const QTimeZone& zone, qint64 ms) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, zone);
    return QDateTime(t.date(), t.time(), Qt::UTC).toMSecsSinceEpoch();
}

// The first instant at which the zone's clock reads `date` `time`; when it never does (the
// spring gap), the first instant at which it reads later. Found by trying every offset on a
// quarter-hour grid, then by a search second by second.
qint64 ModelInstant(const QTimeZone& zone, const QDate& date, const TimeTriple& t) {
    static std::map<std::tuple<QByteArray, qint64, int>, qint64> cache;
    const auto key = std::make_tuple(zone.id(), date.toJulianDay(), t.hour * 3600 + t.minute * 60 + t.second);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const qint64 plain = QDateTime(date, QTime(t.hour, t.minute, t.second), Qt::UTC).toMSecsSinceEpoch();
    qint64 result = 0;
    bool found = false;
    for (qint64 offset = 14 * kHour; offset >= -14 * kHour; offset -= 15 * kMinute) {
        const qint64 u = plain - offset;  // rising
        if (ReadingAt(zone, u) == plain) {
            result = u;
            found = true;
            break;
        }
    }
    if (!found) {
        qint64 u = plain - 14 * kHour;
        while (ReadingAt(zone, u) <= plain) u += 15 * kMinute;
        qint64 lo = u - 15 * kMinute;  // reads at or before `plain`; u reads later
        while (u - lo > kSecond) {
            const qint64 mid = lo + (u - lo) / 2 / kSecond * kSecond;
            if (ReadingAt(zone, mid) <= plain) lo = mid; else u = mid;
        }
        result = u;
    }
    cache[key] = result;
    return result;
}

struct ModelRing {
    int record;
    qint64 at;
    bool operator==(const ModelRing&) const = default;
};

class Model {
public:
    Model(std::vector<ModelTask> tasks, qint64 start) : tasks_(std::move(tasks)), now_(start) {}
    // The clock moves to `to` (time passing, set, a suspend: the same to the model) with
    // `zone` in force; the first step is the start itself.
    std::vector<ModelRing> Step(qint64 to, const QTimeZone& zone) {
        qint64 from = to >= now_ ? now_ : to;
        from = std::max(from, to - Scheduler::kMissedDaysLimit * kDay);
        std::vector<std::pair<ModelRing, ModelTask*>> due;
        for (ModelTask& task : tasks_) {
            if (!task.alive) continue;
            const auto h = handled_.find(task.record);
            const qint64 through = h != handled_.end() ? h->second : std::numeric_limits<qint64>::min();
            const QDate first = QDateTime::fromMSecsSinceEpoch(from, zone).date().addDays(-1);
            const QDate last = QDateTime::fromMSecsSinceEpoch(to, zone).date().addDays(1);
            for (QDate d = first; d <= last; d = d.addDays(1)) {
                if (!ModelDueOn(task.b, d)) continue;
                const qint64 o = ModelInstant(zone, d, task.time);
                if (o >= from && o <= to && o > through) {
                    due.push_back({{task.record, o}, &task});
                    break;
                }
            }
        }
        std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
            return a.first.at != b.first.at ? a.first.at < b.first.at : a.first.record > b.first.record;
        });
        std::vector<ModelRing> rings;
        for (auto& [ring, task] : due) {
            rings.push_back(ring);
            handled_[task->record] = to;
            if (static_cast<unsigned char>(task->b[1]) == 0) task->alive = false;  // a once task is removed
        }
        now_ = to;
        return rings;
    }

private:
    std::vector<ModelTask> tasks_;
    qint64 now_;  // where the clock stood: nothing before the start is looked at
    std::map<int, qint64> handled_;  // by record: the instant its last ring began
};

// ---- random tasks and events --------------------------------------------------------------

struct Event {
    enum Kind { Pass, Set, Suspend, Zone } kind;
    qint64 ms;
    const char* zone;
};

std::string Describe(const Event& e) {
    static const char* names[] = {"pass", "set", "suspend", "zone"};
    std::ostringstream s;
    s << names[e.kind] << " ";
    if (e.kind == Event::Zone) s << e.zone;
    else if (e.kind == Event::Set) s << QDateTime::fromMSecsSinceEpoch(e.ms, Qt::UTC).toString(Qt::ISODate).toStdString();
    else s << e.ms / 1000 << " s";
    return s.str();
}

struct Scenario {
    const char* zone;
    QDateTime start;  // UTC
    std::vector<std::pair<QByteArray, TimeTriple>> tasks;
    std::vector<Event> events;
};

Scenario Generate(uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    Scenario s;
    s.zone = kZones[pick(3)];
    // Near a daylight-saving change, a month's end or a leap day, or anywhere.
    const QDate starts[] = {{2026, 3, 28}, {2026, 10, 24}, {2026, 3, 7}, {2026, 10, 31}, {2028, 2, 27},
                            {2027, 1, 29}, {2026, 12, 30}, {2029, 4, 29}};
    QDate day = starts[pick(8)];
    if (pick(4) == 0) day = QDate(2026, 1, 1).addDays(pick(4 * 365));
    s.start = QDateTime(day, QTime(pick(24), pick(60), 0), Qt::UTC);

    const int tasks = 2 + pick(6);
    for (int i = 0; i < tasks; ++i) {
        QByteArray b;
        switch (pick(5)) {
            case 0: b = Once(); break;
            case 1: b = Daily(); break;
            case 2: {
                b = QByteArray(9, '\0');
                b[0] = 1;
                b[1] = 2;
                for (int k = 0; k < 1 + pick(2); ++k) b[2 + pick(7)] = 1;
                break;
            }
            default: {
                b = QByteArray(33, '\0');
                b[0] = 1;
                b[1] = 3;
                for (int k = 0; k < 1 + pick(2); ++k) b[1 + (pick(2) ? 28 + pick(4) : 1 + pick(31))] = 1;
                break;
            }
        }
        if (pick(12) == 0) b[0] = 0;  // disabled
        // Often in the small hours (midnight, the daylight-saving hours), on a coarse grid so
        // that several tasks share an instant.
        const int hour = pick(2) ? pick(4) : pick(24);
        s.tasks.push_back({b, {hour, pick(4) * 15, pick(2) * 30}});
    }
    // 法定工作日 tasks after the others, from a generator of their own, so that every seed
    // keeps the tasks and events it had before.
    std::mt19937_64 workdayRng(seed ^ 0x5eed4);
    auto pickWorkday = [&](int n) { return static_cast<int>(workdayRng() % static_cast<uint64_t>(n)); };
    for (int i = pickWorkday(3); i > 0; --i) {
        QByteArray b("\x01\x04", 2);
        if (pickWorkday(12) == 0) b[0] = 0;
        const int hour = pickWorkday(2) ? pickWorkday(4) : pickWorkday(24);
        s.tasks.push_back({b, {hour, pickWorkday(4) * 15, pickWorkday(2) * 30}});
    }

    const int events = 6 + pick(10);
    qint64 now = s.start.toMSecsSinceEpoch();
    for (int i = 0; i < events; ++i) {
        Event e{Event::Pass, 0, nullptr};
        switch (pick(10)) {
            case 0: case 1: case 2:
                e = {Event::Pass, (1 + pick(3 * 3600)) * kSecond, nullptr};
                break;
            case 3:
                e = {Event::Pass, (1 + pick(5)) * kDay + pick(86400) * kSecond, nullptr};
                break;
            case 4:
                e = {Event::Set, now + (pick(2) ? 1 : -1) * (1 + pick(3 * 86400)) * kSecond, nullptr};
                break;
            case 5:
                e = {Event::Set, now - 60 * kSecond, nullptr};  // a step back as NTP makes one
                break;
            case 6:
                e = {Event::Suspend, (1 + pick(12 * 3600)) * kSecond, nullptr};
                break;
            case 7:
                e = {Event::Suspend, (pick(4) == 0 ? 50 + pick(30) : 1 + pick(20)) * kDay + pick(86400) * kSecond, nullptr};
                break;
            default:
                e = {Event::Zone, 0, kZones[pick(4)]};
                break;
        }
        if (e.kind == Event::Set) now = e.ms;
        else if (e.kind != Event::Zone) now += e.ms;
        s.events.push_back(e);
    }
    return s;
}

std::string Text(const std::vector<ModelRing>& rings) {
    std::ostringstream s;
    for (const ModelRing& r : rings)
        s << r.record << "@" << QDateTime::fromMSecsSinceEpoch(r.at, Qt::UTC).toString(Qt::ISODate).toStdString() << " ";
    return s.str();
}

// Runs one seed; false (after reporting why) when the scheduler and the model differ. Adds
// the simulated span (the clock's forward motion) to `simulatedMs`.
bool RunSeed(uint64_t seed, qint64& simulatedMs) {
    const Scenario s = Generate(seed);
    QTimeZone zone(s.zone);
    Fixture f{zone, &ShippedCalendar()};
    f.clock.setInstantMs(s.start.toMSecsSinceEpoch());
    std::vector<ModelTask> modelTasks;
    std::ostringstream log;
    log << "seed " << seed << ": start " << s.start.toString(Qt::ISODate).toStdString() << " in " << s.zone << "; tasks";
    int record = 2;
    for (const auto& [b, time] : s.tasks) {
        f.add(b, time);
        modelTasks.push_back({record++, b, time});
        log << " " << record - 1 << ":" << b.toHex().toStdString() << "@" << time.hour << ":" << time.minute << ":"
            << time.second;
    }
    const qint64 start = f.clock.read().ms;
    Model model(modelTasks, start);
    std::vector<ModelRing> want = model.Step(start, zone);
    auto actual = [&] {
        std::vector<ModelRing> r;
        for (const auto& x : f.presenter.rings()) r.push_back({x.alarm.record, x.alarm.dueMs});
        return r;
    };
    auto check = [&](const std::string& after) {
        (void)WaitUntil([&] { return f.presenter.count() >= want.size(); }, 2000);
        f.settle();
        if (actual() == want) return true;
        ADD_FAILURE() << log.str() << "\nafter " << after << "\n  model:     " << Text(want)
                      << "\n  scheduler: " << Text(actual()) << "\nAdd the seed to kFixedSeeds once mended.";
        return false;
    };
    f.scan();
    if (!check("the start")) return false;
    qint64 last = start;
    for (const Event& e : s.events) {
        switch (e.kind) {
            case Event::Pass: f.clock.advanceMs(e.ms); break;
            case Event::Set: f.clock.setInstantMs(e.ms); break;
            case Event::Suspend: f.clock.suspendMs(e.ms); break;
            case Event::Zone: zone = QTimeZone(e.zone); f.clock.setZone(zone); break;
        }
        const qint64 now = f.clock.read().ms;
        if (now > last) simulatedMs += now - last;
        last = now;
        log << "; " << Describe(e);
        const auto rings = model.Step(now, zone);
        want.insert(want.end(), rings.begin(), rings.end());
        if (!check(Describe(e))) return false;
    }
    return true;
}

}  // namespace

TEST(Scheduler, ModelFixedSeeds) {
    qint64 simulated = 0;
    for (uint64_t seed : kFixedSeeds) EXPECT_TRUE(RunSeed(seed, simulated));
}

// A fixed range of seeds by default (what CI runs); TOLVANE_MODEL_SEED moves its start, or
// draws a fresh one when "random"; TOLVANE_MODEL_SEEDS sets the count.
TEST(SchedulerModel, RandomSeeds) {
    constexpr uint64_t kDefaultFirstSeed = 1000;
    const char* first = std::getenv("TOLVANE_MODEL_SEED");
    const char* count = std::getenv("TOLVANE_MODEL_SEEDS");
    uint64_t base = kDefaultFirstSeed;
    if (first && std::string_view(first) == "random") base = std::random_device{}() % 1000000000ULL;
    else if (first && *first) base = std::strtoull(first, nullptr, 10);
    const int seeds = count && *count ? std::atoi(count) : 250;
    std::cout << "[ model    ] seeds " << base << " to " << base + seeds - 1
              << " (replay: TOLVANE_MODEL_SEED=" << base << " TOLVANE_MODEL_SEEDS=" << seeds << ")" << std::endl;
    qint64 simulated = 0;
    for (int i = 0; i < seeds; ++i) {
        if (!RunSeed(base + i, simulated)) break;
    }
    std::cout << "[ model    ] simulated " << simulated / kDay / 30 << " months" << std::endl;
}
