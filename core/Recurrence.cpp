/*
 * Keeps a calendar of worked and off dates keyed by Julian day, plus the years it covers, with
 * every access taken under the calendar's own mutex. DueOn reads the type byte B[1] to decide
 * whether a date is named, and looks at the calendar only for working-day tasks. Set also marks
 * its date's year as covered, so Covers, and with it WorkdayFallbackNote, stays in step with the
 * stored days.
 */
#include "core/Recurrence.h"

#include "core/TaskStore.h"

namespace tolvane {
namespace {

unsigned char ByteAt(const QByteArray& b, int index) {
    return index >= 0 && index < b.size() ? static_cast<unsigned char>(b.at(index)) : 0;
}

bool MondayToFriday(const QDate& date) { return date.dayOfWeek() <= 5; }

}  // namespace

WorkdayCalendar::WorkdayCalendar(const WorkdayCalendar& other) {
    std::lock_guard lock(other.mutex_);
    days_ = other.days_;
    years_ = other.years_;
}

WorkdayCalendar& WorkdayCalendar::operator=(const WorkdayCalendar& other) {
    Replace(other);
    return *this;
}

void WorkdayCalendar::Set(const QDate& date, bool worked) {
    std::lock_guard lock(mutex_);
    days_[date.toJulianDay()] = worked;
    years_.insert(date.year());
}

void WorkdayCalendar::CoverYear(int year) {
    std::lock_guard lock(mutex_);
    years_.insert(year);
}

void WorkdayCalendar::Merge(const WorkdayCalendar& newer) {
    if (&newer == this) return;
    // Both mutexes are locked together, so a Merge running the other way round cannot deadlock
    // against this one; the self check above is needed because scoped_lock on the same mutex twice
    // is undefined.
    std::scoped_lock lock(mutex_, newer.mutex_);
    for (const auto& [day, worked] : newer.days_) days_[day] = worked;
    years_.insert(newer.years_.begin(), newer.years_.end());
}

void WorkdayCalendar::Replace(const WorkdayCalendar& other) {
    if (&other == this) return;
    // Copied outside the lock so readers wait only for the swap.
    WorkdayCalendar copy(other);
    std::lock_guard lock(mutex_);
    days_.swap(copy.days_);
    years_.swap(copy.years_);
}

bool WorkdayCalendar::Covers(int year) const {
    std::lock_guard lock(mutex_);
    return years_.count(year) != 0;
}

bool WorkdayCalendar::IsWorkday(const QDate& date) const {
    std::lock_guard lock(mutex_);
    const auto it = days_.find(date.toJulianDay());
    // A date the data never set falls back to Monday to Friday, even in a covered year.
    return it != days_.end() ? it->second : MondayToFriday(date);
}

bool WorkdayCalendar::empty() const {
    std::lock_guard lock(mutex_);
    return years_.empty();
}

std::vector<int> WorkdayCalendar::Years() const {
    std::lock_guard lock(mutex_);
    return {years_.begin(), years_.end()};
}

std::vector<std::pair<QDate, bool>> WorkdayCalendar::Days() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<QDate, bool>> out;
    out.reserve(days_.size());
    for (const auto& [day, worked] : days_) out.emplace_back(QDate::fromJulianDay(day), worked);
    return out;
}

bool DueOn(const QByteArray& b, const QDate& day, const WorkdayCalendar* calendar) {
    switch (ByteAt(b, 1)) {
        case kOnce:
        case kDaily: return true;
        // Sunday is dayOfWeek 7, so 7 % 7 + 2 reads B[2]; Saturday, 6, reads B[8].
        case kWeekly: return ByteAt(b, day.dayOfWeek() % 7 + 2) != 0;
        // Day 31 reads B[32]; ByteAt gives 0 past the end, so a short B names none of its missing
        // days.
        case kMonthly: return ByteAt(b, day.day() + 1) != 0;
        case kWorkday: return calendar ? calendar->IsWorkday(day) : MondayToFriday(day);
        default: return false;
    }
}

QString MissingYearNote(int year) {
    return QStringLiteral("（%1 年的节假日安排未导入，按周一至周五）").arg(year);
}

QString WorkdayFallbackNote(const QByteArray& b, const QDate& day, const WorkdayCalendar* calendar) {
    if (ByteAt(b, 1) != kWorkday || !day.isValid()) return {};
    if (calendar && calendar->Covers(day.year())) return {};
    return MissingYearNote(day.year());
}

}  // namespace tolvane
