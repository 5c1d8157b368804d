#include "core/Recurrence.h"

#include "core/TaskStore.h"

namespace tolvane {
namespace {

unsigned char ByteAt(const QByteArray& b, int index) {
    return index >= 0 && index < b.size() ? static_cast<unsigned char>(b.at(index)) : 0;
}

bool MondayToFriday(const QDate& date) { return date.dayOfWeek() <= 5; }

}  // namespace

void WorkdayCalendar::Set(const QDate& date, bool worked) {
    days_[date.toJulianDay()] = worked;
    years_.insert(date.year());
}

void WorkdayCalendar::CoverYear(int year) { years_.insert(year); }

bool WorkdayCalendar::IsWorkday(const QDate& date) const {
    const auto it = days_.find(date.toJulianDay());
    return it != days_.end() ? it->second : MondayToFriday(date);
}

bool DueOn(const QByteArray& b, const QDate& day, const WorkdayCalendar* calendar) {
    switch (ByteAt(b, 1)) {
        case kOnce:
        case kDaily: return true;
        case kWeekly: return ByteAt(b, day.dayOfWeek() % 7 + 2) != 0;
        case kMonthly: return ByteAt(b, day.day() + 1) != 0;
        case kWorkday: return calendar ? calendar->IsWorkday(day) : MondayToFriday(day);
        default: return false;
    }
}

}  // namespace tolvane
