// The statutory working-day calendar: the shipped data read with an import over it, the data
// file format, the iCalendar import and what a 法定工作日 task makes of it.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "TestFiles.h"
#include "core/HolidayData.h"
#include "core/NextRing.h"

using namespace tolvane;

namespace {

// The Chinese literals in this file are UTF-8 bytes, and U turns them into QStrings so they
// compare with the QString texts the calendar code returns.
QString U(const char* s) { return QString::fromUtf8(s); }
// Passed to LoadHolidayData as the program folder, so the shipped data read is the copy kept in
// the source tree's assets folder.
const QString kAssets = QStringLiteral(TOLVANE_SOURCE_DIR "/assets");
// Schedule bytes of a task that rings on statutory working days; DueOn and NextRing decide its
// days from the calendar they are given.
const QByteArray kWorkdayTask("\x01\x04", 2);

// An iCalendar file of the given event lines, with CR LF line ends.
QByteArray Ics(const char* events) {
    // Events are written with LF so the literals stay short, and the header and footer are joined
    // first so the single replace below covers every line.
    QByteArray text = QByteArray("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\n") + events + "END:VCALENDAR\n";
    // Every LF becomes CR LF, including those inside the event lines, giving the line ends
    // iCalendar files use.
    return text.replace("\n", "\r\n");
}

// A calendar of 2027 (not shipped) and one 2026 change over the shipped year: Friday 10-09
// taken off, Saturday 10-10 (worked by the shipped data) named again as worked.
const char* const kImport =
    "BEGIN:VEVENT\nDTSTART;VALUE=DATE:20270101\nDTEND;VALUE=DATE:20270104\nSUMMARY:元旦(休)\n"
    "X-APPLE-SPECIAL-DAY:WORK-HOLIDAY\nEND:VEVENT\n"
    "BEGIN:VEVENT\nDTSTART;VALUE=DATE:20270206\nSUMMARY:春节(班)\nEND:VEVENT\n"
    "BEGIN:VEVENT\nDTSTART;VALUE=DATE:20261009\nDTEND;VALUE=DATE:20261010\nSUMMARY:调休(休)\nEND:VEVENT\n"
    "BEGIN:VEVENT\nDTSTART;VALUE=DATE:20261010\nDTEND;VALUE=DATE:20261011\nSUMMARY:国庆节(班)\nEND:VEVENT\n";

}  // namespace

TEST(WorkdayCalendar, ShippedDataWithAnImportOverIt) {
    QTemporaryDir data;
    const QString ics = data.filePath(QStringLiteral("in.ics"));
    // The first load happens before the import, so `shipped` sees only the shipped data while
    // `both` sees the import laid over it.
    ASSERT_TRUE(test::WriteBytes(ics, Ics(kImport)));
    const HolidayDataLoad shipped = LoadHolidayData(kAssets, data.path());
    ASSERT_TRUE(shipped.problems.isEmpty()) << shipped.problems.join(u'\n').toStdString();
    ASSERT_TRUE(ImportHolidayCalendar(ics, data.path()).isDone());
    const HolidayDataLoad both = LoadHolidayData(kAssets, data.path());
    ASSERT_TRUE(both.problems.isEmpty()) << both.problems.join(u'\n').toStdString();

    struct Case {
        QDate day;
        bool shippedWorked, importedWorked;
        const char* what;
    };
    const Case cases[] = {
        {{2026, 9, 25}, false, false, "Mid-Autumn, a Friday"},
        {{2026, 9, 24}, true, true, "the Thursday before"},
        {{2026, 10, 1}, false, false, "National Day"},
        {{2026, 10, 7}, false, false, "National Day's last day, a Wednesday"},
        {{2026, 10, 8}, true, true, "the Thursday after, not named by the import"},
        {{2026, 9, 20}, true, true, "Sunday worked in lieu"},
        {{2026, 10, 10}, true, true, "Saturday worked in lieu"},
        {{2026, 9, 19}, false, false, "an ordinary Saturday"},
        {{2026, 10, 9}, true, false, "a Friday the import takes off"},
        {{2025, 12, 31}, true, true, "the last day of 2025, a Wednesday"},
        {{2026, 1, 1}, false, false, "New Year's Day 2026"},
        {{2026, 1, 4}, true, true, "Sunday 2026-01-04, worked"},
        {{2026, 12, 31}, true, true, "the last day of 2026, a Thursday"},
        {{2027, 1, 1}, true, false, "2027's New Year's Day: Monday to Friday without data"},
        {{2027, 1, 4}, true, true, "Monday 2027-01-04"},
        {{2027, 2, 6}, false, true, "a 2027 Saturday the import names worked"},
        {{2028, 3, 3}, true, true, "a Friday of a year nobody covers"},
        {{2028, 3, 4}, false, false, "a Saturday of a year nobody covers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Worked example: 2027-01-01 is a Friday in a year the shipped data lacks, so it falls
        // back to Monday to Friday and counts as worked. The import's event runs from 20270101 to
        // an exclusive DTEND of 20270104, so the 1st to the 3rd are off and Monday the 4th stays
        // worked.
        EXPECT_EQ(shipped.calendar.IsWorkday(c.day), c.shippedWorked);
        EXPECT_EQ(both.calendar.IsWorkday(c.day), c.importedWorked);
        // A workday task is due exactly when the merged calendar counts the day as worked.
        EXPECT_EQ(DueOn(kWorkdayTask, c.day, &both.calendar), c.importedWorked);
    }
    struct Year {
        int year;
        bool shipped, imported;
    };
    for (const Year& y : {Year{2003, false, false}, Year{2004, true, true}, Year{2026, true, true},
                          Year{2027, false, true}, Year{2028, false, false}}) {
        // The shipped data covers 2004 and 2026 but not 2003. The import adds 2027 only because it
        // has events in that year, and its 2026 changes leave 2026's coverage as it was.
        EXPECT_EQ(shipped.calendar.Covers(y.year), y.shipped) << y.year;
        EXPECT_EQ(both.calendar.Covers(y.year), y.imported) << y.year;
    }
}

TEST(WorkdayCalendar, NextRingsAndTheNoteForAYearWithoutData) {
    // No folder exists at this path, so nothing imported is read and only the shipped data counts.
    const HolidayDataLoad load = LoadHolidayData(kAssets, QStringLiteral("/nonexistent"));
    const QByteArray at07("\x07\x1e\x00", 3);  // 07:30:00
    struct Case {
        QDate from;
        QDate next;
        const char* note;
    };
    const Case cases[] = {
        {{2026, 9, 24}, {2026, 9, 28}, ""},                     // over Mid-Autumn and its weekend
        {{2026, 9, 30}, {2026, 10, 8}, ""},                     // over National Day
        {{2026, 10, 9}, {2026, 10, 10}, ""},                    // to the worked Saturday
        {{2026, 12, 31}, {2027, 1, 1}, "（2027 年的节假日安排未导入，按周一至周五）"},  // into 2027
    };
    for (const Case& c : cases) {
        const QTimeZone shanghai("Asia/Shanghai");
        // Each search starts at 08:00 Shanghai time, after that day's 07:30. From 2026-09-24, for
        // example, the 25th is Mid-Autumn and the 26th and 27th are a weekend, so the next ring
        // falls on the 28th.
        const platform::ClockReading from{QDateTime(c.from, QTime(8, 0), shanghai).toMSecsSinceEpoch(), shanghai, 0};
        const auto next = NextRing(kWorkdayTask, at07, from, &load.calendar);
        ASSERT_TRUE(next) << c.from.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(next->date, c.next) << c.from.toString(Qt::ISODate).toStdString();
        // Only a ring date in a year the calendar does not cover gets a note. 2027-01-01 is one,
        // so its note names 2027 and says the Monday-to-Friday fallback applies.
        EXPECT_EQ(WorkdayFallbackNote(kWorkdayTask, next->date, &load.calendar), U(c.note));
    }
    // Other recurrences get no note.
    EXPECT_TRUE(WorkdayFallbackNote(QByteArray("\x01\x01", 2), QDate(2027, 1, 1), &load.calendar).isEmpty());
}

TEST(WorkdayCalendar, DataFileReadsBackAndDamageIsNamed) {
    WorkdayCalendar c;
    // The covered year 2030 has no days while the set days lie in 2029, so the round trip must
    // keep years and days apart rather than deriving one from the other.
    c.CoverYear(2030);
    for (int d = 1; d <= 7; ++d) c.Set(QDate(2029, 10, d), false);
    c.Set(QDate(2029, 10, 13), true);
    const platform::Result<WorkdayCalendar> back = ParseHolidayData(FormatHolidayData(c));
    ASSERT_TRUE(back.isDone());
    EXPECT_EQ(back.value().Days(), c.Days());
    EXPECT_EQ(back.value().Years(), c.Years());
    // Seven consecutive days with the same state are written as one inclusive range, not seven
    // lines.
    EXPECT_TRUE(FormatHolidayData(c).contains("2029-10-01..2029-10-07 off\n"));

    struct Bad {
        const char* text;
        const char* named;
    };
    // Each damaged text must name where it failed. An empty file is called empty, a file without
    // the header names the header, and line numbers count comment lines (hence 第 3 行 for the
    // reversed range after the comment).
    const Bad bad[] = {
        {"", "空"},
        {"2026-10-01 off\n", "tolvane-workdays"},
        {"tolvane-workdays 1\n2026-02-30 off\n", "第 2 行"},
        {"tolvane-workdays 1\n# a comment\n2026-10-07..2026-10-01 off\n", "第 3 行"},
        {"tolvane-workdays 1\n2026-10-01 holiday\n", "第 2 行"},
        {"tolvane-workdays 1\nyears 2026-2020\n", "第 2 行"},
        {"tolvane-workdays 1\n2026-10-01 off extra\n", "第 2 行"},
    };
    for (const Bad& b : bad) {
        const platform::Result<WorkdayCalendar> r = ParseHolidayData(b.text);
        ASSERT_TRUE(r.isFailed()) << b.text;
        // A damaged data file answers Damaged, the same error a refused calendar file gives.
        EXPECT_EQ(r.error(), platform::DbError::Damaged);
        EXPECT_TRUE(r.failure().detail.contains(U(b.named))) << r.failure().detail.toStdString();
    }
}

TEST(WorkdayCalendar, MissingOrDamagedFilesFallBackAndAreNamed) {
    QTemporaryDir program, data;
    // No shipped file: Monday to Friday, said.
    HolidayDataLoad load = LoadHolidayData(program.path(), data.path());
    // The program folder is empty, so the single problem reported says the calendar falls back to
    // Monday to Friday.
    ASSERT_EQ(load.problems.size(), 1);
    EXPECT_TRUE(load.problems[0].contains(U("按周一至周五")));
    EXPECT_FALSE(load.calendar.Covers(2026));
    // With no data, 2026-10-01, a Thursday, counts as worked.
    EXPECT_TRUE(load.calendar.IsWorkday(QDate(2026, 10, 1)));
    // A damaged imported file is left out; the shipped data still counts.
    ASSERT_TRUE(QFile::copy(kAssets + QStringLiteral("/holidays-cn.txt"), program.filePath(QString::fromLatin1(kShippedHolidayFile))));
    // The imported file has a valid header but an unreadable second line.
    ASSERT_TRUE(test::WriteBytes(data.filePath(QString::fromLatin1(kImportedHolidayFile)), "tolvane-workdays 1\nnonsense\n"));
    load = LoadHolidayData(program.path(), data.path());
    ASSERT_EQ(load.problems.size(), 1);
    EXPECT_TRUE(load.problems[0].contains(QString::fromLatin1(kImportedHolidayFile)));
    // The damaged import is left out, so the shipped data still makes National Day a day off.
    EXPECT_FALSE(load.calendar.IsWorkday(QDate(2026, 10, 1)));
}

TEST(WorkdayCalendar, CalendarFiles) {
    struct Case {
        const char* what;
        QByteArray ics;
        std::vector<QDate> off, worked;
        const char* refused;  // null: accepted
    };
    const Case cases[] = {
        {"Apple marks, a multi-day event's end exclusive",
         Ics("BEGIN:VEVENT\nDTSTART;VALUE=DATE:20261001\nDTEND;VALUE=DATE:20261004\nSUMMARY:National Day\n"
             "X-APPLE-SPECIAL-DAY:WORK-HOLIDAY\nEND:VEVENT\n"
             "BEGIN:VEVENT\nDTSTART;VALUE=DATE:20260920\nSUMMARY:Workday\nX-APPLE-SPECIAL-DAY:ALTERNATE-WORKDAY\nEND:VEVENT\n"),
         {{2026, 10, 1}, {2026, 10, 2}, {2026, 10, 3}},
         {{2026, 9, 20}},
         nullptr},
        {"summaries, full-width brackets, a folded line, LF ends, a timed and an unmarked event passed over",
         QByteArray("BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:20261005\nSUMMARY:国庆节（休\n ）\nEND:VEVENT\n"
                    "BEGIN:VEVENT\nDTSTART;VALUE=DATE:20261010\nDTEND;VALUE=DATE:20261011\nSUMMARY:国庆节(班)\n"
                    "BEGIN:VALARM\nSUMMARY:提醒(休)\nEND:VALARM\nEND:VEVENT\n"
                    "BEGIN:VEVENT\nDTSTART:20261012T090000\nSUMMARY:会议(休)\nEND:VEVENT\n"
                    "BEGIN:VEVENT\nDTSTART;VALUE=DATE:20261013\nSUMMARY:生日\nEND:VEVENT\nEND:VCALENDAR\n"),
         {{2026, 10, 5}},
         {{2026, 10, 10}},
         nullptr},
        {"not iCalendar", "just some text\n", {}, {}, "不是 iCalendar"},
        {"no holiday event",
         Ics("BEGIN:VEVENT\nDTSTART;VALUE=DATE:20261013\nSUMMARY:生日\nEND:VEVENT\n"), {}, {}, "没有节假日安排"},
        {"a date both off and worked",
         Ics("BEGIN:VEVENT\nDTSTART;VALUE=DATE:20261001\nDTEND;VALUE=DATE:20261003\nSUMMARY:国庆(休)\nEND:VEVENT\n"
             "BEGIN:VEVENT\nDTSTART;VALUE=DATE:20261002\nSUMMARY:国庆(班)\nEND:VEVENT\n"),
         {}, {}, "2026-10-02"},
        {"an end before the start",
         Ics("BEGIN:VEVENT\nDTSTART;VALUE=DATE:20261005\nDTEND;VALUE=DATE:20261001\nSUMMARY:国庆(休)\nEND:VEVENT\n"),
         {}, {}, "2026-10-05"},
        {"a date that cannot be read",
         Ics("BEGIN:VEVENT\nDTSTART;VALUE=DATE:2026-10-05\nSUMMARY:国庆(休)\nEND:VEVENT\n"), {}, {}, "2026-10-05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::Result<WorkdayCalendar> r = ParseHolidayCalendar(c.ics);
        // A refused file must answer Damaged and name what it refused, such as the date that
        // conflicts or cannot be read.
        if (c.refused) {
            ASSERT_TRUE(r.isFailed());
            EXPECT_EQ(r.error(), platform::DbError::Damaged);
            EXPECT_TRUE(r.failure().detail.contains(U(c.refused))) << r.failure().detail.toStdString();
            continue;
        }
        ASSERT_TRUE(r.isDone()) << r.failure().detail.toStdString();
        std::vector<std::pair<QDate, bool>> want;
        for (const QDate& d : c.off) want.emplace_back(d, false);
        for (const QDate& d : c.worked) want.emplace_back(d, true);
        // Days() is compared in sorted (date, worked) order, so the expected off and worked days
        // are merged and sorted the same way.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(r.value().Days(), want);
    }
}

TEST(WorkdayCalendar, ImportKeepsEarlierDatesAndRefusalsChangeNothing) {
    QTemporaryDir data;
    const QString imported = data.filePath(QString::fromLatin1(kImportedHolidayFile));
    const QString first = data.filePath(QStringLiteral("a.ics")), second = data.filePath(QStringLiteral("b.ics"));
    ASSERT_TRUE(test::WriteBytes(first, Ics("BEGIN:VEVENT\nDTSTART;VALUE=DATE:20270101\nSUMMARY:元旦(休)\nEND:VEVENT\n")));
    ASSERT_TRUE(test::WriteBytes(second, Ics("BEGIN:VEVENT\nDTSTART;VALUE=DATE:20280101\nSUMMARY:元旦(休)\nEND:VEVENT\n"
                                             "BEGIN:VEVENT\nDTSTART;VALUE=DATE:20280108\nSUMMARY:元旦(班)\nEND:VEVENT\n")));
    const platform::Result<HolidayImport> a = ImportHolidayCalendar(first, data.path());
    ASSERT_TRUE(a.isDone());
    const platform::Result<HolidayImport> b = ImportHolidayCalendar(second, data.path());
    ASSERT_TRUE(b.isDone());
    // The summary counts only the second file's dates: 2028-01-01 off and 2028-01-08 worked.
    EXPECT_EQ(ImportSummaryText(b.value()), U("已导入 2028 年的节假日安排：休息 1 天，调休上班 1 天。"));
    const platform::Result<WorkdayCalendar> kept = LoadHolidayFile(imported);
    ASSERT_TRUE(kept.isDone());
    // The second import kept the first import's 2027 date beside its own 2028 dates.
    EXPECT_FALSE(kept.value().IsWorkday(QDate(2027, 1, 1)));
    EXPECT_TRUE(kept.value().IsWorkday(QDate(2028, 1, 8)));

    // Refused: the data file stays byte for byte.
    const QByteArray before = test::ReadBytes(imported);
    const QString text = data.filePath(QStringLiteral("c.txt"));
    // A calendar with no events is refused as having no holiday events; the missing path in the
    // loop below is refused as Damaged too.
    ASSERT_TRUE(test::WriteBytes(text, "BEGIN:VCALENDAR\nEND:VCALENDAR\n"));
    for (const QString& path : {text, data.filePath(QStringLiteral("missing.ics"))}) {
        const platform::Result<HolidayImport> r = ImportHolidayCalendar(path, data.path());
        ASSERT_TRUE(r.isFailed());
        EXPECT_EQ(r.error(), platform::DbError::Damaged);
    }
    EXPECT_EQ(test::ReadBytes(imported), before);

    // A data folder that cannot be written is not a refused file.
    const platform::Result<HolidayImport> unwritable = ImportHolidayCalendar(first, first);
    ASSERT_TRUE(unwritable.isFailed());
    EXPECT_NE(unwritable.error(), platform::DbError::Damaged);
}
