// The scheduler against a reference model, under random tasks, user actions and clock events.
//
// The model is written separately and plainly from the rules of when an alarm rings: each
// task is watched from the start, or from its last change (added, edited, enabled, made by a
// snooze), or from the last change of zone, counted on the boot clock; after every event it
// rings each task whose earliest occurrence that is watched, within the last 62 days and not
// yet rung lies at or before now, in time order (of one instant, the later record first), and
// that ring covers the task's occurrences up to now. Occurrences are found by searching the
// zone's own readings, not by the scheduler's conversion. Passing time and suspends move the
// boot clock with the wall clock; a clock set moves the wall clock only. The scheduler under
// the fake clock must ring exactly those, once each, in order.
//
// Scheduler.ModelFixedSeeds runs a fixed list of seeds, so a red run replays;
// SchedulerModel.DISABLED_RandomSeeds runs fresh seeds, printing each (run it with
// --gtest_also_run_disabled_tests), so a failure can be replayed by adding its seed to
// kFixedSeeds.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "core/HolidayData.h"
#include "core_test_util.h"
#include "scheduler_test_util.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr qint64 kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;

// 1104 and 5014: 法定工作日 tasks over holidays and worked weekend days of 2026.
const uint64_t kFixedSeeds[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                16, 17, 18, 19, 20, 20261025, 20260329, 533787943, 612321839, 1104, 5014};

const char* const kZones[] = {"Europe/Berlin", "America/New_York", "UTC", "Asia/Shanghai"};

// ---- the reference model ------------------------------------------------------------------

struct ModelTask {
    int record = 0;
    QByteArray b;
    TimeTriple time;
    bool alive = true;
    qint64 watchedBoot = 0;          // watched since, on the boot clock
    std::optional<qint64> snoozeAt;  // a snooze: its one instant
    std::set<qint64> rung;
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
    switch (at(1)) {
        case 0: case 1: return true;
        case 2: return at(1 + (d.dayOfWeek() % 7 + 1)) != 0;  // B[2] Sunday … B[8] Saturday
        case 3: return at(1 + d.day()) != 0;
        case 4: {                                             // statutory working days
            const auto it = ModelHolidays().find(d);
            return it != ModelHolidays().end() ? it->second : d.dayOfWeek() <= 5;
        }
        default: return false;
    }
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
    Model(qint64 now, qint64 boot, QTimeZone zone) : now_(now), boot_(boot), zone_(std::move(zone)) {}
    void Add(const QByteArray& b, TimeTriple time, std::optional<qint64> snoozeAt = std::nullopt) {
        tasks_.push_back({static_cast<int>(tasks_.size()) + 2, b, time, true, boot_, snoozeAt, {}});
    }
    void Edit(int record, const QByteArray& b, TimeTriple time) {
        ModelTask& t = tasks_[record - 2];
        if (t.b != b || !(t.time == time)) t.watchedBoot = boot_;
        t.b = b;
        t.time = time;
        t.snoozeAt.reset();
    }
    void Delete(int record) { tasks_[record - 2].alive = false; }
    ModelTask& task(int record) { return tasks_[record - 2]; }
    int count() const { return static_cast<int>(tasks_.size()); }
    void Pass(qint64 ms) { now_ += ms; boot_ += ms; }
    void Set(qint64 to) { now_ = to; }
    void Zone(const QTimeZone& zone) {
        if (zone.id() == zone_.id()) return;
        zone_ = zone;
        for (ModelTask& t : tasks_) t.watchedBoot = boot_;
    }
    qint64 now() const { return now_; }

    // The rings that follow at the clock's present reading.
    std::vector<ModelRing> Rings() {
        std::vector<std::pair<ModelRing, ModelTask*>> due;
        for (ModelTask& t : tasks_) {
            if (!t.alive || static_cast<unsigned char>(t.b[0]) == 0) continue;
            const qint64 watched = now_ - (boot_ - t.watchedBoot);
            const qint64 from = std::max(watched - watched % kSecond, now_ - 62 * kDay);
            std::vector<qint64> occurrences = Occurrences(t, from);
            for (qint64 o : occurrences) {
                if (t.rung.count(o)) continue;
                due.push_back({{t.record, o}, &t});
                break;
            }
        }
        std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
            return a.first.at != b.first.at ? a.first.at < b.first.at : a.first.record > b.first.record;
        });
        std::vector<ModelRing> rings;
        for (auto& [ring, task] : due) {
            rings.push_back(ring);
            for (qint64 o : Occurrences(*task, ring.at)) task->rung.insert(o);
            if (static_cast<unsigned char>(task->b[1]) == 0) task->alive = false;  // a once task is removed
        }
        return rings;
    }

private:
    // The task's occurrences in [from, now], in time order.
    std::vector<qint64> Occurrences(const ModelTask& t, qint64 from) const {
        std::vector<qint64> out;
        if (t.snoozeAt) {
            if (*t.snoozeAt >= from && *t.snoozeAt <= now_) out.push_back(*t.snoozeAt);
            return out;
        }
        const QDate first = QDateTime::fromMSecsSinceEpoch(from, zone_).date().addDays(-1);
        const QDate last = QDateTime::fromMSecsSinceEpoch(now_, zone_).date().addDays(1);
        for (QDate d = first; d <= last; d = d.addDays(1)) {
            if (!ModelDueOn(t.b, d)) continue;
            const qint64 o = ModelInstant(zone_, d, t.time);
            if (o >= from && o <= now_) out.push_back(o);
        }
        return out;
    }

    std::vector<ModelTask> tasks_;
    qint64 now_;
    qint64 boot_;
    QTimeZone zone_;
};

// ---- random tasks, actions and events -----------------------------------------------------

struct Event {
    enum Kind { Pass, Set, Suspend, Zone, Add, Edit, Toggle, Delete, Snooze, Rescan } kind;
    qint64 ms = 0;             // Pass, Suspend: how long; Set: the instant; Snooze: the minutes
    const char* zone = nullptr;
    QByteArray b = {};         // Add, Edit
    TimeTriple time = {};
    int pick = 0;              // Edit, Toggle, Delete: which task (modulo their number)
};

std::string Describe(const Event& e) {
    static const char* names[] = {"pass", "set", "suspend", "zone", "add", "edit", "toggle", "delete", "snooze", "rescan"};
    std::ostringstream s;
    s << names[e.kind] << " ";
    switch (e.kind) {
        case Event::Zone: s << e.zone; break;
        case Event::Set: s << QDateTime::fromMSecsSinceEpoch(e.ms, Qt::UTC).toString(Qt::ISODate).toStdString(); break;
        case Event::Pass: case Event::Suspend: s << e.ms / 1000 << " s"; break;
        case Event::Add: case Event::Edit:
            s << e.b.toHex().toStdString() << "@" << e.time.hour << ":" << e.time.minute << ":" << e.time.second;
            if (e.kind == Event::Edit) s << " #" << e.pick;
            break;
        case Event::Snooze: s << e.ms << " min"; break;
        default: s << "#" << e.pick; break;
    }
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
    auto task = [&]() -> std::pair<QByteArray, TimeTriple> {
        QByteArray b;
        switch (pick(6)) {
            case 0: b = Once(); break;
            case 1: b = Daily(); break;
            case 2: {
                b = QByteArray(9, '\0');
                b[0] = 1;
                b[1] = 2;
                for (int k = 0; k < 1 + pick(2); ++k) b[2 + pick(7)] = 1;
                break;
            }
            case 3: b = QByteArray("\x01\x04", 2); break;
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
        return {b, {hour, pick(4) * 15, pick(2) * 30}};
    };
    Scenario s;
    s.zone = kZones[pick(3)];
    // Near a daylight-saving change, a month's end or a leap day, or anywhere.
    const QDate starts[] = {{2026, 3, 28}, {2026, 10, 24}, {2026, 3, 7}, {2026, 10, 31}, {2028, 2, 27},
                            {2027, 1, 29}, {2026, 12, 30}, {2029, 4, 29}};
    QDate day = starts[pick(8)];
    if (pick(4) == 0) day = QDate(2026, 1, 1).addDays(pick(4 * 365));
    s.start = QDateTime(day, QTime(pick(24), pick(60), 0), Qt::UTC);

    const int tasks = 2 + pick(5);
    for (int i = 0; i < tasks; ++i) s.tasks.push_back(task());

    const int events = 8 + pick(12);
    qint64 now = s.start.toMSecsSinceEpoch();
    for (int i = 0; i < events; ++i) {
        Event e{Event::Pass};
        switch (pick(16)) {
            case 0: case 1: case 2: e = {Event::Pass, (1 + pick(3 * 3600)) * kSecond}; break;
            case 3: e = {Event::Pass, (1 + pick(5)) * kDay + pick(86400) * kSecond}; break;
            case 4: e = {Event::Set, now + (pick(2) ? 1 : -1) * (1 + pick(3 * 86400)) * kSecond}; break;
            case 5: e = {Event::Set, now - 60 * kSecond}; break;  // a step back as NTP makes one
            case 6: e = {Event::Suspend, (1 + pick(12 * 3600)) * kSecond}; break;
            case 7:
                e = {Event::Suspend, (pick(4) == 0 ? 50 + pick(30) : 1 + pick(20)) * kDay + pick(86400) * kSecond};
                break;
            case 8: e = {Event::Zone, 0, kZones[pick(4)]}; break;
            case 9: case 10: {
                const auto [b, t] = task();
                e = {Event::Add, 0, nullptr, b, t};
                break;
            }
            case 11: {
                const auto [b, t] = task();
                e = {Event::Edit, 0, nullptr, b, t, pick(1000)};
                break;
            }
            case 12: e = {Event::Toggle, 0, nullptr, {}, {}, pick(1000)}; break;
            case 13: e = {Event::Delete, 0, nullptr, {}, {}, pick(1000)}; break;
            case 14: e = {Event::Snooze, 1 + pick(99)}; break;
            default: e = {Event::Rescan}; break;
        }
        if (e.kind == Event::Set) now = e.ms;
        else if (e.kind == Event::Pass || e.kind == Event::Suspend) now += e.ms;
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
    std::ostringstream log;
    log << "seed " << seed << ": start " << s.start.toString(Qt::ISODate).toStdString() << " in " << s.zone << "; tasks";
    // The scheduler was made before the clock was put at the start: it has lived no time yet.
    Model model(f.clock.read().ms, f.clock.read().bootMs, zone);
    for (const auto& [b, time] : s.tasks) {
        f.add(b, time);
        model.Add(b, time);
        log << " " << model.count() + 1 << ":" << b.toHex().toStdString() << "@" << time.hour << ":" << time.minute
            << ":" << time.second;
    }
    std::vector<ModelRing> want = model.Rings();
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
    qint64 last = f.clock.read().ms;
    for (const Event& e : s.events) {
        const int n = model.count();
        const int record = 2 + (n > 0 ? e.pick % n : 0);
        switch (e.kind) {
            case Event::Pass: f.clock.advanceMs(e.ms); model.Pass(e.ms); break;
            case Event::Set: f.clock.setInstantMs(e.ms); model.Set(e.ms); break;
            case Event::Suspend: f.clock.suspendMs(e.ms); model.Pass(e.ms); break;
            case Event::Zone: zone = QTimeZone(e.zone); f.clock.setZone(zone); model.Zone(zone); break;
            case Event::Add:
                f.add(e.b, e.time);
                model.Add(e.b, e.time);
                f.scheduler->RescanTasks();
                break;
            case Event::Edit: case Event::Toggle: {
                // A task still in the store (a rung once task is gone).
                if (n == 0 || !model.task(record).alive) break;
                QByteArray b = e.b;
                TimeTriple t = e.time;
                if (e.kind == Event::Toggle) {
                    b = model.task(record).b;
                    b[0] = b[0] ? 0 : 1;
                    t = model.task(record).time;
                }
                if (!f.t.store.UpdateRecord(record, {b, ClockHelper::ToBytes(t), {}, {}}).isDone()) return false;
                model.Edit(record, b, t);
                f.scheduler->RescanTasks();
                break;
            }
            case Event::Delete:
                if (n == 0 || !model.task(record).alive) break;
                if (!f.t.store.DeleteRecord(record).isDone()) return false;
                model.Delete(record);
                f.scheduler->RescanTasks();
                break;
            case Event::Snooze: {
                const platform::ClockReading now = f.clock.read();
                const qint64 at = now.ms + e.ms * kMinute;
                const QTime local = platform::InstantToLocal(now.zone, at).time;
                const TimeTriple t{local.hour(), local.minute(), local.second()};
                const auto key = f.t.store.AddRecord(test::Task(test::Once(), t, QStringLiteral("0")));
                if (!key.isDone()) return false;
                f.scheduler->PinSnooze(key.value(), at, t);
                model.Add(test::Once(), t, at);
                f.scheduler->RescanTasks();
                break;
            }
            case Event::Rescan: f.scheduler->RescanTasks(); break;
        }
        const qint64 now = f.clock.read().ms;
        if (now > last) simulatedMs += now - last;
        last = now;
        log << "; " << Describe(e);
        const auto rings = model.Rings();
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

// Fresh seeds each run, not in CI (TOLVANE_MODEL_SEED fixes the first; TOLVANE_MODEL_SEEDS the
// count).
TEST(SchedulerModel, DISABLED_RandomSeeds) {
    const char* fixed = std::getenv("TOLVANE_MODEL_SEED");
    const char* count = std::getenv("TOLVANE_MODEL_SEEDS");
    const uint64_t base = fixed ? std::strtoull(fixed, nullptr, 10) : std::random_device{}() % 1000000000ULL;
    const int seeds = count ? std::atoi(count) : 250;
    std::cout << "[ model    ] seeds " << base << " to " << base + seeds - 1 << std::endl;
    qint64 simulated = 0;
    for (int i = 0; i < seeds; ++i) {
        if (!RunSeed(base + i, simulated)) break;
    }
    std::cout << "[ model    ] simulated " << simulated / kDay / 30 << " months" << std::endl;
}
