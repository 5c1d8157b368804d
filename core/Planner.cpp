#include "core/Planner.h"

#include <QHash>
#include <QTime>
#include <algorithm>
#include <limits>

namespace tolvane {
namespace {

constexpr qint64 kDayMs = 86400LL * 1000;
constexpr qint64 kMissedMs = Planner::kMissedDaysLimit * kDayMs;

unsigned char ByteAt(const QByteArray& b, int index) {
    return index >= 0 && index < b.size() ? static_cast<unsigned char>(b.at(index)) : 0;
}

bool IsTimeOfDay(const TimeTriple& t) {
    return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60;
}

// The start of the second that holds `ms`: an alarm is due from the start of its second.
qint64 SecondOf(qint64 ms) { return ms - (((ms % 1000) + 1000) % 1000); }

size_t FormOf(const TaskRow& r) { return qHashMulti(0, r.B, r.C); }

// A task that can ring at all: an ordinary record, enabled, with a time of day.
bool Rings(const TaskRow& r) {
    return r.number >= 2 && !r.deleted && r.B.size() >= 2 && ByteAt(r.B, 0) != 0 && IsTimeOfDay(ClockHelper::FromBytes(r.C));
}

// Occurrences in one zone: the instant of a date and time, and the local date of an instant,
// each looked up once.
class Occurrences {
public:
    explicit Occurrences(const QTimeZone& zone) : instants_(zone) {}
    // The instant date `time` names; nothing on a date the zone skips entirely.
    std::optional<qint64> At(const QDate& day, const QTime& time) {
        const qint64 start = instants_.ToInstantMs(day, QTime(0, 0));
        if (start == instants_.ToInstantMs(day.addDays(1), QTime(0, 0))) return std::nullopt;
        return instants_.ToInstantMs(day, time);
    }
    QDate DateOf(qint64 ms) {
        auto it = dates_.find(ms);
        if (it == dates_.end()) it = dates_.emplace(ms, platform::InstantToLocal(instants_.zone(), ms).date).first;
        return it->second;
    }
    const QTimeZone& zone() const { return instants_.zone(); }

private:
    platform::LocalInstants instants_;
    std::unordered_map<qint64, QDate> dates_;
};

// The alarms of `previous` grouped by task key, for their ids.
class ByKey {
public:
    explicit ByKey(const std::vector<PendingAlarm>& previous) {
        sorted_.reserve(previous.size());
        for (const PendingAlarm& p : previous) sorted_.push_back(&p);
        std::stable_sort(sorted_.begin(), sorted_.end(),
                         [](const PendingAlarm* a, const PendingAlarm* b) { return a->key < b->key; });
    }
    uint64_t IdOf(qint64 key, qint64 dueMs) const {
        auto it = std::lower_bound(sorted_.begin(), sorted_.end(), key,
                                   [](const PendingAlarm* a, qint64 k) { return a->key < k; });
        for (; it != sorted_.end() && (*it)->key == key; ++it)
            if ((*it)->dueMs == dueMs) return (*it)->id;
        return 0;
    }
    std::vector<const PendingAlarm*> Of(qint64 key) const {
        std::vector<const PendingAlarm*> out;
        auto it = std::lower_bound(sorted_.begin(), sorted_.end(), key,
                                   [](const PendingAlarm* a, qint64 k) { return a->key < k; });
        for (; it != sorted_.end() && (*it)->key == key; ++it) out.push_back(*it);
        return out;
    }

private:
    std::vector<const PendingAlarm*> sorted_;
};

}  // namespace

void Planner::Observe(const std::vector<TaskRow>& rows, const platform::ClockReading& now, qint64 changedBootMs) {
    if (startBootMs_ < 0) startBootMs_ = now.bootMs;
    const QByteArray zone = now.zone.id();
    // A new zone moves every occurrence: what it puts before now was never watched.
    const bool newZone = observed_ && zone != zoneId_;
    const qint64 changed = std::clamp(changedBootMs, startBootMs_, std::max(startBootMs_, now.bootMs));
    std::vector<Watch> next;
    next.reserve(rows.size());
    for (const TaskRow& r : rows) {
        if (r.deleted) continue;
        const size_t form = FormOf(r);
        qint64 since = observed_ ? changed : startBootMs_;
        if (observed_ && !newZone) {
            const auto it = std::lower_bound(watch_.begin(), watch_.end(), r.key,
                                             [](const Watch& w, qint64 k) { return w.key < k; });
            if (it != watch_.end() && it->key == r.key) {
                if (it->form == form) since = it->sinceBootMs;
                else pins_.erase(r.key);  // an edited snooze is an ordinary task
            }
        }
        if (newZone) since = now.bootMs;
        next.push_back({r.key, form, since});
    }
    if (!std::is_sorted(next.begin(), next.end(), [](const Watch& a, const Watch& b) { return a.key < b.key; }))
        std::sort(next.begin(), next.end(), [](const Watch& a, const Watch& b) { return a.key < b.key; });
    watch_ = std::move(next);
    observed_ = true;
    zoneId_ = zone;
    // Rings and pins of tasks that are gone no longer matter.
    auto known = [&](qint64 key) {
        return std::binary_search(watch_.begin(), watch_.end(), Watch{key, 0, 0},
                                  [](const Watch& a, const Watch& b) { return a.key < b.key; });
    };
    std::erase_if(rung_, [&](const auto& e) { return !known(e.first); });
    std::erase_if(pins_, [&](const auto& e) { return !known(e.first); });
}

void Planner::Pin(qint64 key, qint64 atMs, const TimeTriple& time) { pins_[key] = {atMs, time}; }

qint64 Planner::WatchedFromMs(qint64 key, const platform::ClockReading& now) const {
    const auto it = std::lower_bound(watch_.begin(), watch_.end(), key, [](const Watch& w, qint64 k) { return w.key < k; });
    if (it == watch_.end() || it->key != key) return SecondOf(now.ms);
    return SecondOf(now.ms - (now.bootMs - it->sinceBootMs));
}

void Planner::NoteRung(const PendingAlarm& alarm, qint64 atMs, const QTimeZone& zone) {
    std::vector<qint64> add{alarm.dueMs};
    // A late ring stands for the task's later occurrences it was late for, up to its start.
    const auto pin = pins_.find(alarm.key);
    const bool pinned = pin != pins_.end() && pin->second.time == alarm.time && alarm.type == kOnce;
    if (!pinned && atMs > alarm.dueMs && IsTimeOfDay(alarm.time) && alarm.type != kCountdown && alarm.type != kDelayed) {
        Occurrences occ(zone);
        const QTime at(alarm.time.hour, alarm.time.minute, alarm.time.second);
        const QDate last = occ.DateOf(atMs);
        for (QDate day = occ.DateOf(alarm.dueMs); day <= last; day = day.addDays(1)) {
            if (!DueOn(alarm.b, day, calendar_)) continue;
            const std::optional<qint64> i = occ.At(day, at);
            if (i && *i > alarm.dueMs && *i <= atMs) add.push_back(*i);
        }
    }
    std::vector<qint64>& rung = rung_[alarm.key];
    rung.insert(rung.end(), add.begin(), add.end());
    std::sort(rung.begin(), rung.end());
    rung.erase(std::unique(rung.begin(), rung.end()), rung.end());
}

bool Planner::IsRung(qint64 key, qint64 ms) const {
    const auto it = rung_.find(key);
    return it != rung_.end() && std::binary_search(it->second.begin(), it->second.end(), ms);
}

void Planner::Prune(qint64 oldestMs) {
    for (auto it = rung_.begin(); it != rung_.end();) {
        std::erase_if(it->second, [&](qint64 ms) { return ms < oldestMs; });
        it = it->second.empty() ? rung_.erase(it) : std::next(it);
    }
}

std::vector<PendingAlarm> Planner::Plan(const std::vector<TaskRow>& rows, const platform::ClockReading& now,
                                        const std::vector<PendingAlarm>& previous) const {
    const qint64 second = SecondOf(now.ms);
    Occurrences occ(now.zone);
    const QDate today = occ.DateOf(second);
    const std::optional<qint64> nextMidnight = occ.At(today.addDays(1), QTime(0, 0));
    const qint64 horizon = nextMidnight ? *nextMidnight : second + kDayMs;
    const ByKey before(previous);

    auto alarm = [&](const TaskRow& r, const QDate& day, qint64 instant) {
        PendingAlarm a{r.number, ByteAt(r.B, 1), ClockHelper::FromBytes(r.C), r.key, day, 0, instant, r.D, r.B};
        a.id = before.IdOf(r.key, instant);
        return a;
    };

    std::vector<PendingAlarm> list;
    list.reserve(rows.size());
    for (const TaskRow& r : rows) {
        if (!Rings(r)) continue;
        const TimeTriple time = ClockHelper::FromBytes(r.C);
        const QTime at(time.hour, time.minute, time.second);
        const qint64 watched = WatchedFromMs(r.key, now);
        const qint64 lateFrom = std::max(watched, second - kMissedMs);

        if (const auto pin = pins_.find(r.key); pin != pins_.end() && pin->second.time == time && ByteAt(r.B, 1) == kOnce) {
            // A snooze: its one instant, late or ahead.
            const qint64 i = pin->second.atMs;
            if (i >= second - kMissedMs && i < horizon && !IsRung(r.key, i)) list.push_back(alarm(r, occ.DateOf(i), i));
            continue;
        }

        // Its earliest occurrence that fell due unrung while watched: one ring for all.
        for (QDate day = occ.DateOf(lateFrom).addDays(-1); day <= today; day = day.addDays(1)) {
            if (!DueOn(r.B, day, calendar_)) continue;
            const std::optional<qint64> i = occ.At(day, at);
            if (!i || *i < lateFrom || IsRung(r.key, *i)) continue;
            if (*i >= second) break;
            list.push_back(alarm(r, day, *i));
            break;
        }
        // Today's occurrence from the current second on: one whose second is the current
        // second is still due.
        if (DueOn(r.B, today, calendar_)) {
            const std::optional<qint64> i = occ.At(today, at);
            if (i && *i >= second && *i >= watched && *i < horizon && !IsRung(r.key, *i)) list.push_back(alarm(r, today, *i));
        }
    }
    return list;
}

Planner::CountdownPlan Planner::PlanCountdown(const std::vector<TaskRow>& rows, qint64 dueMs,
                                             const platform::ClockReading& now,
                                             const std::vector<PendingAlarm>& previous) const {
    CountdownPlan plan;
    if (rows.empty() || rows.front().number != 1 || rows.front().deleted) return plan;
    const TaskRow& r = rows.front();
    const uint8_t type = ByteAt(r.B, 1);
    if (ByteAt(r.B, 0) == 0 || (type != kCountdown && type != kDelayed)) return plan;
    // Rung already (a ring of the slot began at or after its instant): it is over, and ended
    // by the scan when the ring could not end it in the store.
    if (const auto it = rung_.find(r.key); it != rung_.end() && !it->second.empty() && it->second.back() >= dueMs) {
        plan.stale = true;
        return plan;
    }
    const qint64 second = SecondOf(now.ms);
    const ByKey before(previous);
    const uint64_t id = before.IdOf(r.key, dueMs);
    if (dueMs < second) {
        // Passed: late when the program watched it pass (planned before, or set before the
        // span it could not look at the clock, within the time lived); otherwise it passed
        // while the program was not running.
        const bool watched = id != 0 || dueMs >= WatchedFromMs(r.key, now);
        if (!watched || dueMs < second - kMissedMs) {
            plan.stale = true;
            return plan;
        }
    }
    // Its local reading, for the ring window and the lists; the instant is what rings.
    const platform::LocalTime at = platform::InstantToLocal(now.zone, dueMs);
    plan.alarm = PendingAlarm{1, type, {at.time.hour(), at.time.minute(), at.time.second()}, r.key, at.date, id, dueMs,
                              r.D, r.B};
    return plan;
}

std::optional<qint64> Planner::NextRingMs(const TaskRow& row, const platform::ClockReading& now) const {
    if (!Rings(row)) return std::nullopt;
    const qint64 second = SecondOf(now.ms);
    const TimeTriple time = ClockHelper::FromBytes(row.C);
    if (const auto pin = pins_.find(row.key); pin != pins_.end() && pin->second.time == time && ByteAt(row.B, 1) == kOnce) {
        if (pin->second.atMs >= second && !IsRung(row.key, pin->second.atMs)) return pin->second.atMs;
        return std::nullopt;
    }
    Occurrences occ(now.zone);
    const QTime at(time.hour, time.minute, time.second);
    const QDate first = occ.DateOf(second).addDays(-1);
    for (int i = 0; i <= kMissedDaysLimit + 2; ++i) {
        const QDate day = first.addDays(i);
        if (!DueOn(row.B, day, calendar_)) continue;
        const std::optional<qint64> o = occ.At(day, at);
        if (!o || *o < second || IsRung(row.key, *o)) continue;
        return o;
    }
    return std::nullopt;
}

std::optional<qint64> Planner::FirstRingFrom(const std::vector<TaskRow>& rows, const platform::ClockReading& from) const {
    std::optional<qint64> best;
    for (const TaskRow& r : rows) {
        const std::optional<qint64> next = NextRingMs(r, from);
        if (next && (!best || *next < *best)) best = next;
    }
    return best;
}

std::optional<qint64> Planner::NextOccurrenceMs(const QByteArray& b, const QByteArray& c, qint64 fromMs,
                                                const QTimeZone& zone, const WorkdayCalendar* calendar) {
    TaskRow row;
    row.number = 2;
    row.key = std::numeric_limits<qint64>::min();
    row.B = b;
    row.C = c;
    Planner planner(calendar);
    return planner.NextRingMs(row, {fromMs, zone, 0});
}

}  // namespace tolvane
