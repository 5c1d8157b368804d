/*
 * Reads and writes the working-day data file, loads the shipped file and then the imported one
 * into one calendar, and turns an iCalendar file into working days. An import merges the new dates
 * over the imported file and rewrites that file. Reads go through ReadSmallFile, which caps the
 * file size. kMaxSpanDays bounds a span the same way in parsing and formatting, so formatted text
 * always parses back.
 */
#include "core/HolidayData.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <map>
#include <optional>

#include "platform/AtomicFile.h"

namespace tolvane {
namespace {

using platform::DbError;
using platform::Result;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Neither file has a reason to be large: the shipped one is a few kilobytes for twenty years.
constexpr qint64 kMaxDataBytes = 1 << 20;
// An iCalendar file is allowed more room than a data file.
constexpr qint64 kMaxCalendarBytes = 8 << 20;
// In a data file this limits first.daysTo(last), so an inclusive span holds at most 367 dates. For
// an event, whose end is exclusive, it allows at most 366 days.
constexpr int kMaxSpanDays = 366;

QDate IsoDate(const QString& text) {
    // Only the exact ten-character form is accepted.
    if (text.size() != 10) return {};
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

// Each comma-separated part is a year or FIRST-LAST, so "2004-2006,2010" appends 2004, 2005, 2006
// and 2010. A part that is empty, has a missing end, has more than one dash, falls outside 1900 to
// 9999 or is reversed fails the whole list. Years appended before that failure stay in `years`.
bool ParseYears(const QString& list, std::vector<int>& years) {
    for (const QString& part : list.split(u',')) {
        const QStringList ends = part.trimmed().split(u'-');
        bool ok1 = false, ok2 = false;
        const int first = ends.value(0).toInt(&ok1);
        const int last = ends.size() == 2 ? ends.value(1).toInt(&ok2) : first;
        if (ends.size() == 2 && !ok2) return false;
        if (!ok1 || ends.size() > 2 || first < 1900 || last > 9999 || last < first) return false;
        for (int y = first; y <= last; ++y) years.push_back(y);
    }
    return true;
}

// Reads at most `limit` bytes of a file: Absent when missing, Failed when it cannot be read
// or is larger.
Result<QByteArray> ReadSmallFile(const QString& path, qint64 limit) {
    const QFileInfo info(path);
    if (!info.exists()) return Result<QByteArray>::absent();
    if (!info.isFile()) return Result<QByteArray>::failed(DbError::Io, U("不是普通文件"));
    // The size is checked before anything is read, so an oversized file is never loaded.
    if (info.size() > limit) return Result<QByteArray>::failed(DbError::Damaged, U("文件太大"));
    QByteArray bytes;
    bool missing = false;
    if (!platform::ReadWholeFile(path, bytes, &missing)) {
        // The file can vanish between the check and the read; that is reported as absent.
        if (missing) return Result<QByteArray>::absent();
        return Result<QByteArray>::failed(DbError::NoAccess, U("无法读取（没有读取权限？）"));
    }
    return Result<QByteArray>::done(bytes);
}

// ---- iCalendar ----------------------------------------------------------------------------

struct Property {
    QString name;    // upper case
    QString params;  // upper case, as written after the name
    QString value;
};

// Lines unfolded: CR LF or LF ends, a line starting with a blank continues the one before.
QStringList Unfold(const QString& text) {
    QStringList lines;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        // Exactly one leading blank is dropped from a continuation line. A blank-led first line
        // has nothing to join and stays a line of its own.
        if (!lines.isEmpty() && (line.startsWith(u' ') || line.startsWith(u'\t')))
            lines.last() += line.mid(1);
        else
            lines.append(line);
    }
    return lines;
}

Property Split(const QString& line) {
    // The value starts after the first colon outside double quotes (a parameter may quote one).
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"') quoted = !quoted;
        else if (line[i] == u':' && !quoted) {
            colon = i;
            break;
        }
    }
    Property p;
    // A line with no colon is all name with an empty value.
    const QString head = colon < 0 ? line : line.left(colon);
    p.value = colon < 0 ? QString() : line.mid(colon + 1);
    const qsizetype semi = head.indexOf(u';');
    // "dtstart;value=date:20261001" gives the name DTSTART, the params VALUE=DATE and the value
    // 20261001. Only the name is trimmed.
    p.name = (semi < 0 ? head : head.left(semi)).trimmed().toUpper();
    p.params = semi < 0 ? QString() : head.mid(semi + 1).toUpper();
    return p;
}

// A backslash before n or N gives a newline, and before any other character gives that character
// ("\," becomes ","). A lone backslash at the end is kept.
QString Unescape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar next = text[++i];
            out += next == u'n' || next == u'N' ? QChar(u'\n') : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// An all-day date value "20261001"; invalid for a date-time or anything else.
QDate CalendarDate(const Property& p) {
    const QString v = p.value.trimmed();
    if (v.size() != 8) return {};
    // The digit check makes sure only the pure eight-digit form reaches the date parser.
    for (QChar c : v)
        if (c < u'0' || c > u'9') return {};
    return QDate::fromString(v, QStringLiteral("yyyyMMdd"));
}

struct Event {
    // Each part is optional, so a missing property can be told apart; a second property of the
    // same name in one event replaces the first.
    std::optional<Property> start, end, summary, special;
};

// Off (false), worked (true), or neither.
std::optional<bool> KindOf(const Event& e) {
    // X-APPLE-SPECIAL-DAY decides first, so WORK-HOLIDAY with a summary ending "(班)" is off. Any
    // other special value falls through to the summary.
    if (e.special) {
        const QString v = e.special->value.trimmed().toUpper();
        if (v == QStringLiteral("WORK-HOLIDAY")) return false;
        if (v == QStringLiteral("ALTERNATE-WORKDAY")) return true;
    }
    if (e.summary) {
        const QString s = Unescape(e.summary->value).trimmed();
        if (s.endsWith(U("(休)")) || s.endsWith(U("（休）"))) return false;
        if (s.endsWith(U("(班)")) || s.endsWith(U("（班）"))) return true;
    }
    return std::nullopt;
}

}  // namespace

Result<WorkdayCalendar> ParseHolidayData(const QByteArray& text) {
    using R = Result<WorkdayCalendar>;
    WorkdayCalendar calendar;
    bool header = false;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming lets CR LF ends and indentation pass. Latin-1 decoding means a non-ASCII byte
        // can never match a keyword.
        const QString line = QString::fromLatin1(lines[i]).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const auto bad = [&] {
            // The number counts every line from 1, comments and blanks included, and the quoted
            // text is cut to 60 characters.
            return R::failed(DbError::Damaged, U("第 %1 行无法识别：%2").arg(i + 1).arg(line.left(60)));
        };
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (!header) {
            // The header is compared whole, so extra spaces inside it are refused.
            if (line != QStringLiteral("tolvane-workdays 1"))
                return R::failed(DbError::Damaged, U("不是节假日数据文件（第一行应为 tolvane-workdays 1）"));
            header = true;
            continue;
        }
        if (words.size() != 2) return bad();
        if (words[0] == QStringLiteral("years")) {
            std::vector<int> years;
            if (!ParseYears(words[1], years)) return bad();
            for (int y : years) calendar.CoverYear(y);
            continue;
        }
        if (words[1] != QStringLiteral("off") && words[1] != QStringLiteral("work")) return bad();
        // "2026-10-01..2026-10-07" splits into two ends, and a single date gives one end.
        const QStringList ends = words[0].split(QStringLiteral(".."));
        if (ends.size() > 2) return bad();
        const QDate first = IsoDate(ends[0]);
        const QDate last = ends.size() == 2 ? IsoDate(ends[1]) : first;
        if (!first.isValid() || !last.isValid() || last < first || first.daysTo(last) > kMaxSpanDays) return bad();
        for (QDate d = first; d <= last; d = d.addDays(1)) calendar.Set(d, words[1] == QStringLiteral("work"));
    }
    // Text holding only blanks and comments ends here without ever seeing the header.
    if (!header) return R::failed(DbError::Damaged, U("文件是空的"));
    return R::done(calendar);
}

QByteArray FormatHolidayData(const WorkdayCalendar& calendar) {
    QByteArray out = "tolvane-workdays 1\n";
    const std::vector<int> years = calendar.Years();
    if (!years.empty()) {
        QStringList parts;
        // Runs of consecutive years collapse: 2004, 2005, 2006, 2010 gives "2004-2006,2010".
        for (size_t i = 0; i < years.size();) {
            size_t j = i;
            while (j + 1 < years.size() && years[j + 1] == years[j] + 1) ++j;
            parts << (i == j ? QString::number(years[i]) : QStringLiteral("%1-%2").arg(years[i]).arg(years[j]));
            i = j + 1;
        }
        out += "years " + parts.join(u',').toLatin1() + '\n';
    }
    const auto days = calendar.Days();
    for (size_t i = 0; i < days.size();) {
        size_t j = i;
        // A run grows while the next date has the same kind, falls exactly one day later and stays
        // within kMaxSpanDays of the run's first date. So 400 consecutive off days are written as
        // a 367-date span followed by a 33-date span.
        while (j + 1 < days.size() && days[j + 1].second == days[i].second &&
               days[j].first.daysTo(days[j + 1].first) == 1 && days[i].first.daysTo(days[j + 1].first) <= kMaxSpanDays)
            ++j;
        QByteArray span = days[i].first.toString(Qt::ISODate).toLatin1();
        if (j != i) span += ".." + days[j].first.toString(Qt::ISODate).toLatin1();
        out += span + (days[i].second ? " work\n" : " off\n");
        i = j + 1;
    }
    return out;
}

Result<WorkdayCalendar> LoadHolidayFile(const QString& path) {
    const Result<QByteArray> bytes = ReadSmallFile(path, kMaxDataBytes);
    // Absent and Failed pass through unchanged apart from their value type.
    if (!bytes.isDone()) return bytes.as<WorkdayCalendar>();
    return ParseHolidayData(bytes.value());
}

HolidayDataLoad LoadHolidayData(const QString& programDir, const QString& dataDir) {
    HolidayDataLoad load;
    const QString shipped = QDir(programDir).filePath(QString::fromLatin1(kShippedHolidayFile));
    // The shipped file is merged first, and the imported one after it.
    const Result<WorkdayCalendar> base = LoadHolidayFile(shipped);
    if (base.isDone()) {
        load.calendar.Merge(base.value());
    } else {
        // The reason is fixed text when the file is absent, otherwise the failure's detail.
        const QString why = base.isAbsent() ? U("找不到") : base.failure().detail;
        load.problems << U("节假日数据文件 %1 无法使用（%2），没有导入数据的年份，法定工作日按周一至周五响铃。")
                             .arg(shipped, why);
    }
    const QString imported = QDir(dataDir).filePath(QString::fromLatin1(kImportedHolidayFile));
    const Result<WorkdayCalendar> newer = LoadHolidayFile(imported);
    if (newer.isDone()) {
        load.calendar.Merge(newer.value());
    } else if (newer.isFailed()) {
        load.problems << U("导入的节假日数据 %1 无法使用（%2），已改用随程序提供的数据；请重新导入。")
                             .arg(imported, newer.failure().detail);
    }
    return load;
}

Result<WorkdayCalendar> ParseHolidayCalendar(const QByteArray& ics) {
    using R = Result<WorkdayCalendar>;
    QString text = QString::fromUtf8(ics);
    // A byte-order mark left after decoding would otherwise spoil the BEGIN:VCALENDAR check.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    const QStringList lines = Unfold(text);
    qsizetype first = 0;
    while (first < lines.size() && lines[first].trimmed().isEmpty()) ++first;
    if (first == lines.size() || lines[first].trimmed().toUpper() != QStringLiteral("BEGIN:VCALENDAR"))
        return R::failed(DbError::Damaged, U("不是 iCalendar 文件（应以 BEGIN:VCALENDAR 开头）"));

    // Keyed by Julian day, so a date named by two events is found. The same kind twice is fine;
    // opposite kinds fail.
    std::map<qint64, bool> days;
    std::optional<Event> event;
    int depth = 0;  // components nested inside the event (an alarm)
    for (qsizetype i = first; i < lines.size(); ++i) {
        const Property p = Split(lines[i]);
        const QString value = p.value.trimmed().toUpper();
        if (!event) {
            // Outside an event only BEGIN:VEVENT matters; calendar-level properties and other
            // components are passed over.
            if (p.name == QStringLiteral("BEGIN") && value == QStringLiteral("VEVENT")) event.emplace();
            continue;
        }
        if (p.name == QStringLiteral("BEGIN")) {
            // A component nested in the event (an alarm) is counted, so its properties are skipped
            // below and cannot overwrite the event's own.
            ++depth;
            continue;
        }
        if (p.name == QStringLiteral("END")) {
            if (depth > 0) {
                --depth;
                continue;
            }
            const Event e = *event;
            // The event is cleared before any of the checks below, so a skipped event never leaks
            // into the next one.
            event.reset();
            const std::optional<bool> worked = KindOf(e);
            // Events that are neither off nor worked, or that have no DTSTART, are dropped
            // silently.
            if (!worked || !e.start) continue;
            const QDate start = CalendarDate(*e.start);
            if (!start.isValid()) {
                // A timed event is not a day off or a day worked; a date that cannot be read
                // would silently lose one.
                if (e.start->value.contains(u'T')) continue;
                return R::failed(DbError::Damaged, U("第 %1 行之前的事件日期无法识别：%2").arg(i + 1).arg(e.start->value));
            }
            QDate end = start.addDays(1);
            if (e.end) {
                end = CalendarDate(*e.end);
                if (!end.isValid())
                    return R::failed(DbError::Damaged, U("第 %1 行之前的事件结束日期无法识别：%2").arg(i + 1).arg(e.end->value));
                if (end < start)
                    return R::failed(DbError::Damaged, U("%1 开始的事件结束得比开始早").arg(start.toString(Qt::ISODate)));
                // An end equal to the start is taken as one day rather than none.
                if (end == start) end = start.addDays(1);
            }
            // Example: 20260101 to 20270102 is 366 days and passes, while 20270103 is refused.
            if (start.daysTo(end) > kMaxSpanDays)
                return R::failed(DbError::Damaged, U("%1 开始的事件长达 %2 天，不是节假日安排").arg(start.toString(Qt::ISODate)).arg(start.daysTo(end)));
            for (QDate d = start; d < end; d = d.addDays(1)) {
                const auto [it, inserted] = days.emplace(d.toJulianDay(), *worked);
                if (!inserted && it->second != *worked)
                    return R::failed(DbError::Damaged, U("%1 既标为休息又标为上班").arg(d.toString(Qt::ISODate)));
            }
            continue;
        }
        if (depth > 0) continue;
        // Property names outside these four are ignored.
        if (p.name == QStringLiteral("DTSTART")) event->start = p;
        else if (p.name == QStringLiteral("DTEND")) event->end = p;
        else if (p.name == QStringLiteral("SUMMARY")) event->summary = p;
        else if (p.name == QStringLiteral("X-APPLE-SPECIAL-DAY")) event->special = p;
    }
    // Reached when the file is iCalendar but no event qualified.
    if (days.empty())
        return R::failed(DbError::Damaged,
                         U("文件里没有节假日安排：没有标为休息或调休上班的全天事件（X-APPLE-SPECIAL-DAY，或标题以“(休)”“(班)”结尾）"));
    WorkdayCalendar calendar;
    for (const auto& [day, worked] : days) calendar.Set(QDate::fromJulianDay(day), worked);
    return R::done(calendar);
}

Result<HolidayImport> ImportHolidayCalendar(const QString& icsPath, const QString& dataDir) {
    using R = Result<HolidayImport>;
    const Result<QByteArray> bytes = ReadSmallFile(icsPath, kMaxCalendarBytes);
    // A missing or unreadable file becomes Damaged, the code the header gives for a refused file.
    if (bytes.isAbsent()) return R::failed(DbError::Damaged, U("文件不存在"));
    if (bytes.isFailed()) return R::failed(DbError::Damaged, bytes.failure().detail);
    const Result<WorkdayCalendar> parsed = ParseHolidayCalendar(bytes.value());
    if (!parsed.isDone()) return parsed.as<HolidayImport>();

    const QString path = QDir(dataDir).filePath(QString::fromLatin1(kImportedHolidayFile));
    WorkdayCalendar merged;
    const Result<WorkdayCalendar> before = LoadHolidayFile(path);
    // Dates imported earlier stay unless this file names them; a file we cannot read is not
    // overwritten, since what it held would be lost.
    if (before.isFailed())
        return R::failed(DbError::Io, U("已有的导入数据 %1 无法读取（%2）；请移走它后再导入").arg(path, before.failure().detail));
    if (before.isDone()) merged.Merge(before.value());
    // The new file's dates are merged last, so they replace earlier imported ones for the same
    // dates.
    merged.Merge(parsed.value());
    // Writing happens only after both files have parsed, so a refusal leaves the data file
    // untouched.
    if (!platform::WriteFileAtomically(path, FormatHolidayData(merged)))
        return R::failed(DbError::Io, U("无法写入 %1（文件夹不可写或磁盘已满）").arg(path));

    HolidayImport import;
    import.years = parsed.value().Years();
    for (const auto& [day, worked] : parsed.value().Days()) (worked ? import.workedDays : import.offDays)++;
    return R::done(import);
}

QString ImportSummaryText(const HolidayImport& import) {
    QStringList years;
    for (int y : import.years) years << QString::number(y);
    // Years are joined with "、", the enumeration comma.
    return U("已导入 %1 年的节假日安排：休息 %2 天，调休上班 %3 天。")
        .arg(years.join(U("、")))
        .arg(import.offDays)
        .arg(import.workedDays);
}

}  // namespace tolvane
