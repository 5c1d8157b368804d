#pragma once
// The planner: which occurrence of each task rings, and at which instant.
//
// Words used here and in the scheduler:
// - An occurrence: on each local date its recurrence names (DueOn), a task's time of day gives
//   one instant, that of platform::LocalToInstantMs (the first of a repeated reading, the end
//   of a skipped one). A date the zone skips entirely has none.
// - Watched since, W: the instant from which the program has known the task in its present
//   form (its B and C bytes): the program's start for tasks it read then; the moment of the
//   change for a task added, edited, enabled or made by a snooze; for every task, the moment
//   the zone in force changes. It is kept as a reading of the boot clock, so at a wall instant
//   `now` it reads now − (boot now − boot then): time passing and suspends leave it where it
//   was, a set clock carries it along (a clock set forward skips nothing the program watched;
//   set back, nothing it watched is silenced). Being kept from the program's start on, it
//   also holds the lived window: nothing before now − (time lived) is ever late.
// - Rung, R: per task, the instants that have rung or that a late ring stood for.
//
// The rules:
// 1. On time: an occurrence I ≥ W not in R rings at I.
// 2. Late, once: when the wall clock is past occurrences I ≥ W not in R (a suspend, a forward
//    set, a long ring), the task rings once, for its earliest; the ring covers every instant
//    from I to the moment it began. Nothing older than kMissedDaysLimit days rings.
// 3. Nothing in R rings again; setting the clock back silences nothing else.
// 4. A snooze is an instant (Pin); it rings then, in any hour, the repeated one included.
// W and the lived window are counted from the start of their second: an occurrence in the
// second of a change is watched.
//
// A Planner is a value with no locks: its owner guards it (the scheduler holds it under its
// list lock and lets a scan work on a copy). The functions marked pure touch no state.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/ClockHelper.h"
#include "core/Recurrence.h"
#include "core/TaskStore.h"
#include "platform/Clock.h"

namespace tolvane {

struct PendingAlarm {
    int32_t record = 0;   // record number when scanned (may move after a purge; see key)
    uint8_t type = 0;     // B[1] of the record when scanned; 5 or 6 for the countdown slot
    TimeTriple time;      // ring time, from field C
    qint64 key = 0;       // the record's stable key: names the same task after any purge
    QDate dueDate;        // the local date of the occurrence that rings (earlier than today when late)
    uint64_t id = 0;      // names this planned alarm; kept by later scans that plan it again
    qint64 dueMs = 0;     // the instant it rings at
    QString plannedD;     // field D when it was planned: what a ring shows when the store
                          // cannot be read at its second
    QByteArray b;         // field B when it was planned: the later occurrences its ring covers
};

class Planner {
public:
    // How far back a late occurrence is looked for: every recurrence that has a day at all
    // has an occurrence within it (the 31st of the month comes back within 62 days).
    static constexpr int kMissedDaysLimit = 62;

    // `calendar` (may be null: Monday to Friday) must outlive the planner and its copies.
    explicit Planner(const WorkdayCalendar* calendar = nullptr) : calendar_(calendar) {}

    // The program's start: tasks read by the first Observe are watched from here.
    void Begin(const platform::ClockReading& start) { startBootMs_ = start.bootMs; }

    // Takes in the rows a scan read at `now`. A task not known before, or whose B or C changed
    // since the last call (added, edited, enabled, disabled), is watched from the boot reading
    // `changedBootMs` (the moment the change was announced; clamped between the start and
    // now); the first call watches every task from Begin. A new zone watches every task from
    // now. Tasks no longer in `rows` are forgotten.
    void Observe(const std::vector<TaskRow>& rows, const platform::ClockReading& now, qint64 changedBootMs);

    // The once task `key` (added for a snooze) rings at the instant `atMs`, not at the first
    // instant its time of day names; kept while its C still reads `time`.
    void Pin(qint64 key, qint64 atMs, const TimeTriple& time);

    // A ring of `alarm` began at `atMs`, with `zone` in force: its instant and the task's later
    // occurrences up to atMs join R.
    void NoteRung(const PendingAlarm& alarm, qint64 atMs, const QTimeZone& zone);
    // Whether the instant `ms` of task `key` is in R.
    bool IsRung(qint64 key, qint64 ms) const;
    // Forgets rung instants before `oldestMs` (no plan reaches them).
    void Prune(qint64 oldestMs);

    // The alarms of the ordinary tasks (records 2 and up, enabled, with a time of day) at
    // `now`, in record order: per task, its earliest late occurrence (rule 2) and its
    // occurrence from now's second up to the next local midnight (rule 1). An alarm of
    // `previous` planned again keeps its id; new ones have id 0. O(rows) times the days looked at.
    std::vector<PendingAlarm> Plan(const std::vector<TaskRow>& rows, const platform::ClockReading& now,
                                   const std::vector<PendingAlarm>& previous = {}) const;

    // The countdown's alarm: the pending countdown (record 1 of `rows`, ringing at the
    // instant `dueMs` the store keeps for it), planned at that instant beside the other tasks,
    // which it never holds back. An instant still ahead is planned; one that has passed is
    // planned late when the program watched it pass (it is an alarm of `previous`, or lies
    // after the slot's watched-since); otherwise it passed while the program was not running,
    // and `stale` says so (the scan ends it; it is not rung late). An instant a ring of the
    // slot already stood for is stale too (its ring may not have reached the store).
    struct CountdownPlan {
        std::optional<PendingAlarm> alarm;
        bool stale = false;
    };
    CountdownPlan PlanCountdown(const std::vector<TaskRow>& rows, qint64 dueMs, const platform::ClockReading& now,
                                const std::vector<PendingAlarm>& previous = {}) const;

    // The first instant at or after now's second at which `row` rings by rule 1 (its pin, or
    // its next occurrence not in R), looked for over kMissedDaysLimit days; nothing for a
    // disabled task, a countdown, no time of day or no date. Late rings are the plan's.
    std::optional<qint64> NextRingMs(const TaskRow& row, const platform::ClockReading& now) const;
    // The earliest NextRingMs of any ordinary task from `fromMs` on (for the wake timer).
    std::optional<qint64> FirstRingFrom(const std::vector<TaskRow>& rows, const platform::ClockReading& from) const;

    // Pure: the first occurrence at or after the second of `fromMs` of a task with fields B
    // and C, read in `zone`; nothing as for NextRingMs. For a process that holds no planner
    // (the command line): a task it adds is watched from now and has not rung.
    static std::optional<qint64> NextOccurrenceMs(const QByteArray& b, const QByteArray& c, qint64 fromMs,
                                                  const QTimeZone& zone, const WorkdayCalendar* calendar);

    // Where task `key` is watched from, as a wall instant at `now` (the start of its second);
    // now's second for a task not yet observed.
    qint64 WatchedFromMs(qint64 key, const platform::ClockReading& now) const;

private:
    struct Watch {
        qint64 key;
        size_t form;          // hash of B and C
        qint64 sinceBootMs;   // W as a boot clock reading
    };
    struct PinAt {
        qint64 atMs;
        TimeTriple time;
    };

    const WorkdayCalendar* calendar_;
    qint64 startBootMs_ = -1;            // -1: not begun; the first Observe begins
    bool observed_ = false;
    QByteArray zoneId_;                  // the zone of the last Observe
    std::vector<Watch> watch_;           // sorted by key
    std::unordered_map<qint64, std::vector<qint64>> rung_;  // by key; sorted instants
    std::unordered_map<qint64, PinAt> pins_;
};

}  // namespace tolvane
