/*
 * Tests AlarmSoundList, which keeps the alarm sounds in a music.db file: a flag line, then one
 * enabled|playCount|name|path entry per line, written in GBK with CR LF between lines. Each test
 * gets a fresh temporary folder from the fixture and builds a list there; building it writes the
 * default file when none exists. The tests then write raw bytes with WriteBytes and call
 * LoadSounds, or call SaveSounds and compare the bytes read back with ReadBytes. Together they
 * cover the default file, tolerant loading, exact saving, round trips, refused entries, failed
 * saves, line ends and the size cap.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "TestFiles.h"
#include "ring/AlarmSoundList.h"

namespace tolvane {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// GBK bytes of the default names and file names, spelled out so the encoder is not its own
// judge.
const QByteArray kCanonGbk = QByteArray::fromHex("bfa8c5a928c4acc8cfc4d6c1e53129");      // 卡农(默认闹铃1)
const QByteArray kClockGbk = QByteArray::fromHex("bbfad0b5c4d6d6d328c4acc8cfc4d6c1e53229");  // 机械闹钟(默认闹铃2)
const QByteArray kSound1Gbk = QByteArray::fromHex("c4acc8cfc4d6c1e52e6d7033");             // 默认闹铃.mp3
const QByteArray kSound2Gbk = QByteArray::fromHex("c4acc8cfc4d6c1e5322e6d7033");           // 默认闹铃2.mp3
const QByteArray kEmojiGb18030 = QByteArray::fromHex("9439fc36");                           // 😀

// One fixture per test, so every test starts in an empty folder where music.db does not exist yet.
class AlarmSoundListTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    // Members are initialised in declaration order, so dir_ must stay above run_ and db_, which
    // both read it.
    QString run_ = dir_.path();
    QString db_ = run_ + "/music.db";
};

TEST_F(AlarmSoundListTest, WritesTheDefaultFileOnlyWhenMissing) {
    const QByteArray run = QFile::encodeName(run_);
    // The folder part of each path is the local 8-bit encoding of run_, while the names are GBK.
    // No CR LF follows the last entry.
    const QByteArray expected = "0\r\n1|1|" + kCanonGbk + "|" + run + "/" + kSound1Gbk + "\r\n1|15|" +
                                kClockGbk + "|" + run + "/" + kSound2Gbk;
    // The folder is new, so this constructor writes the default file.
    AlarmSoundList list(run_);
    EXPECT_EQ(list.path(), db_);
    EXPECT_EQ(ReadBytes(db_), expected);

    QList<AlarmSound> sounds;
    // LoadSounds returns the flag line as text and fills the list.
    EXPECT_EQ(list.LoadSounds(sounds), "0");
    const QList<AlarmSound> defaults{
        {1, 1, QStringLiteral("卡农(默认闹铃1)"), run_ + QStringLiteral("/默认闹铃.mp3")},
        {1, 15, QStringLiteral("机械闹钟(默认闹铃2)"), run_ + QStringLiteral("/默认闹铃2.mp3")},
    };
    EXPECT_EQ(sounds, defaults);

    // An existing file, even an empty one, is the user's list.
    ASSERT_TRUE(WriteBytes(db_, ""));
    // Only the bytes are checked here: the empty file stays empty and is not replaced by the
    // defaults.
    AlarmSoundList again(run_);
    EXPECT_EQ(ReadBytes(db_), "");
}

// Data kept apart from the program (an installed package): the list is made in the data
// folder and names the sounds shipped in the program folder.
TEST_F(AlarmSoundListTest, DefaultListInTheDataFolderNamesTheProgramsSounds) {
    // The data folder is a subfolder of run_, so db_ in run_ must stay absent while the list lives
    // here.
    const QString data = run_ + QStringLiteral("/share/tolvane");
    ASSERT_TRUE(QDir().mkpath(data));
    const QString program = QStringLiteral("/usr/lib/tolvane");
    AlarmSoundList list(data, program);
    EXPECT_EQ(list.path(), data + QStringLiteral("/music.db"));
    EXPECT_FALSE(QFile::exists(db_));
    QList<AlarmSound> sounds;
    EXPECT_EQ(list.LoadSounds(sounds), "0");
    // The default paths are built from the program folder, not from the data folder.
    EXPECT_EQ(sounds, AlarmSoundList::DefaultSounds(program));
    ASSERT_EQ(sounds.size(), 2);
    EXPECT_EQ(sounds[0].filePath, QStringLiteral("/usr/lib/tolvane/默认闹铃.mp3"));
}

TEST_F(AlarmSoundListTest, LoadsEveryShapeOfFileWithoutFailing) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString flag;
        QList<AlarmSound> sounds;
    };
    // Numbers take their leading digits: "abc" gives 0 and "3x" gives 3, and a value past int
    // range clamps to 2147483647. A blank line between entries still yields a zeroed entry, while
    // CR LF at the very end adds none.
    const Case cases[] = {
        {"empty file", "", "", {}},
        {"flag alone", "1", "1", {}},
        {"flag and CR LF", "1\r\n", "1", {}},
        {"other flag kept as is", "2\r\n1|1|a|/a.mp3", "2", {{1, 1, "a", "/a.mp3"}}},
        {"trailing CR LF adds no entry", "0\r\n1|1|a|/a.mp3\r\n", "0", {{1, 1, "a", "/a.mp3"}}},
        {"leading digits", "0\r\nabc|3x|a|/a.mp3", "0", {{0, 3, "a", "/a.mp3"}}},
        {"negative and clamped", "0\r\n-1|99999999999|a|/a", "0", {{-1, 2147483647, "a", "/a"}}},
        {"empty path", "0\r\n1|2|a|", "0", {{1, 2, "a", ""}}},
        {"no path field", "0\r\n1|2|a", "0", {{1, 2, "a", ""}}},
        {"numbers only", "0\r\n1|2", "0", {{1, 2, "", ""}}},
        {"empty line between entries", "0\r\n1|1|a|/a\r\n\r\n1|2|b|/b", "0",
         {{1, 1, "a", "/a"}, {0, 0, "", ""}, {1, 2, "b", "/b"}}},
        {"a lone LF ends a line too", "0\r\n1|1|a|/a\nb", "0", {{1, 1, "a", "/a"}, {0, 0, "", ""}}},
        {"GBK text", "0\r\n1|1|" + kCanonGbk + "|/m/" + kSound1Gbk, "0",
         {{1, 1, QStringLiteral("卡农(默认闹铃1)"), QStringLiteral("/m/默认闹铃.mp3")}}},
    };
    AlarmSoundList list(run_);
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteBytes(db_, c.bytes));
        // The list starts with a stale entry, to show that LoadSounds replaces its contents
        // instead of appending.
        QList<AlarmSound> sounds{{1, 1, "stale", "/stale"}};
        EXPECT_EQ(list.LoadSounds(sounds), c.flag) << c.what;
        EXPECT_EQ(sounds, c.sounds) << c.what;
    }
    // The same object is used after the file is removed, so no default file is written again and
    // the load sees no file.
    ASSERT_TRUE(QFile::remove(db_));
    QList<AlarmSound> sounds;
    EXPECT_EQ(list.LoadSounds(sounds), "");
    EXPECT_TRUE(sounds.isEmpty());
}

TEST_F(AlarmSoundListTest, SavesExactBytes) {
    AlarmSoundList list(run_);
    // With no entries the file is the flag alone, with no line end.
    ASSERT_TRUE(list.SaveSounds("1", {}));
    EXPECT_EQ(ReadBytes(db_), "1");
    // Empty fields keep their separators ("1|-1||"), and spaces in a path are written unchanged.
    ASSERT_TRUE(list.SaveSounds("0", {{0, 3, QStringLiteral("卡农(默认闹铃1)"), "/a b/x.wav"}, {1, -1, "", ""}}));
    EXPECT_EQ(ReadBytes(db_), "0\r\n0|3|" + kCanonGbk + "|/a b/x.wav\r\n1|-1||");
}

// A saved entry loads back as the same entry, or as the same entry with a visibly adjusted
// name; never with another path.
TEST_F(AlarmSoundListTest, SavedEntriesLoadBackWithTheirPaths) {
    struct Case {
        const char* what;
        AlarmSound saved;
        AlarmSound loaded;
        QByteArray line;
    };
    // A bar in a name is stored as a full-width bar. Each CR LF or lone LF in a name becomes one
    // space. Bars in the path are kept, because the path is the last field and runs to the line
    // end. Text outside GBK is written as four-byte GB18030 sequences.
    const Case cases[] = {
        {"empty path", {1, 4, "a", ""}, {1, 4, "a", ""}, "1|4|a|"},
        {"empty name and path", {0, 0, "", ""}, {0, 0, "", ""}, "0|0||"},
        {"bar in the name", {1, 1, "a|b", "/s/x.mp3"}, {1, 1, QStringLiteral("a｜b"), "/s/x.mp3"},
         "1|1|a" + QByteArray::fromHex("a3fc") + "b|/s/x.mp3"},
        {"line break in the name", {1, 1, "a\r\nb\nc", "/x"}, {1, 1, "a b c", "/x"}, "1|1|a b c|/x"},
        {"bars in the path", {1, 1, "a", "/s|t/x|"}, {1, 1, "a", "/s|t/x|"}, "1|1|a|/s|t/x|"},
        {"text outside GBK", {1, 1, QStringLiteral("闹😀"), QStringLiteral("/😀.mp3")},
         {1, 1, QStringLiteral("闹😀"), QStringLiteral("/😀.mp3")},
         "1|1|" + QByteArray::fromHex("c4d6") + kEmojiGb18030 + "|/" + kEmojiGb18030 + ".mp3"},
    };
    AlarmSoundList list(run_);
    for (const Case& c : cases) {
        // The entry after each case shows that an adjusted line does not spill into the next
        // entry.
        const AlarmSound other{1, 2, "next", "/next.mp3"};
        ASSERT_TRUE(list.SaveSounds("0", {c.saved, other})) << c.what;
        EXPECT_EQ(ReadBytes(db_), "0\r\n" + c.line + "\r\n1|2|next|/next.mp3") << c.what;
        QList<AlarmSound> sounds;
        EXPECT_EQ(list.LoadSounds(sounds), "0") << c.what;
        EXPECT_EQ(sounds, (QList<AlarmSound>{c.loaded, other})) << c.what;
    }
}

TEST_F(AlarmSoundListTest, RefusesEntriesThatCannotBeStoredAndKeepsTheOldFile) {
    // A file name whose bytes are not valid text, as the file dialogs would hand it over.
    ASSERT_TRUE(WriteBytes(QFile::decodeName(QFile::encodeName(run_) + "/bad\xff.mp3"), "x"));
    const QStringList listed = QDir(run_).entryList({"bad*"}, QDir::Files);
    ASSERT_EQ(listed.size(), 1);
    const QString undecodable = run_ + "/" + listed.front();

    AlarmSoundList list(run_);
    const QByteArray before = ReadBytes(db_);
    // Each of these is refused: an undecodable path, line breaks in a path (the first would add a
    // second entry), and a lone surrogate in a path or in a name.
    const AlarmSound bad[] = {
        {1, 1, "a", undecodable},
        {1, 1, "a", "/x\r\n0|0|y|/y"},
        {1, 1, "a", "/x\ny"},
        {1, 1, "a", QString(QChar(0xDC00))},
        {1, 1, QString(QChar(0xD800)), "/x"},
    };
    for (const AlarmSound& s : bad) {
        EXPECT_FALSE(AlarmSoundList::CanStore(s)) << s.filePath.toStdString();
        // A good entry in front of the bad one does not help: the whole save is refused.
        EXPECT_FALSE(list.SaveSounds("0", {{1, 1, "ok", "/ok"}, s})) << s.filePath.toStdString();
    }
    // A flag that holds a line break is refused as well.
    EXPECT_FALSE(list.SaveSounds("1\r\n1|1|x|/x", {}));
    // None of the refused saves changed the file.
    EXPECT_EQ(ReadBytes(db_), before);
    // By contrast, bars and line breaks in a name can be stored because they are adjusted, and
    // bars in a path are stored as they are.
    EXPECT_TRUE(AlarmSoundList::CanStore({1, 1, "a|b\n", "/a|b"}));
}

TEST_F(AlarmSoundListTest, AFailedSaveLeavesTheOldList) {
    AlarmSoundList list(run_);
    const QByteArray before = ReadBytes(db_);
    {
        test::FileSizeLimit full(8);
        // The save fails while the limit is in scope. The check after the block shows that the old
        // list was not cut short.
        EXPECT_FALSE(list.SaveSounds("1", {{1, 1, "a long enough name", "/some/path.mp3"}}));
    }
    EXPECT_EQ(ReadBytes(db_), before);
    // Saving into a folder that does not exist fails rather than creating the folder.
    EXPECT_FALSE(AlarmSoundList(run_ + "/no/such/folder").SaveSounds("0", {}));
}

// A list written by a Linux editor reads as meant: LF, lone CR or mixed line ends, and a
// UTF-8 byte-order mark with UTF-8 text after it.
TEST_F(AlarmSoundListTest, ReadsAnyLineEndAndAUtf8Mark) {
    const QByteArray utf8Path = QStringLiteral("/声音/a.mp3").toUtf8();
    const QByteArray gbkPath = "/" + kSound1Gbk;
    const struct {
        const char* what;
        QByteArray bytes;
        QString path;
    } cases[] = {
        {"LF", "1\n1|2|a|" + gbkPath + "\n0|1|b|/b.wav\n", "/默认闹铃.mp3"},
        {"CR", "1\r1|2|a|" + gbkPath + "\r0|1|b|/b.wav", "/默认闹铃.mp3"},
        {"mixed", "1\r\n1|2|a|" + gbkPath + "\n0|1|b|/b.wav\r\n", "/默认闹铃.mp3"},
        {"UTF-8 mark", "\xEF\xBB\xBF" "1\n1|2|a|" + utf8Path + "\n0|1|b|/b.wav", "/声音/a.mp3"},
    };
    AlarmSoundList list(run_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteBytes(db_, c.bytes));
        QList<AlarmSound> sounds;
        EXPECT_EQ(list.LoadSounds(sounds), "1");
        ASSERT_EQ(sounds.size(), 2);
        EXPECT_EQ(sounds[0], (AlarmSound{1, 2, "a", c.path}));
        EXPECT_EQ(sounds[1], (AlarmSound{0, 1, "b", "/b.wav"}));
    }
    // Saving writes the file's own form again: GBK, CR LF, no mark.
    QList<AlarmSound> sounds;
    (void)list.LoadSounds(sounds);
    ASSERT_TRUE(list.SaveSounds("1", sounds));
    EXPECT_EQ(ReadBytes(db_), "1\r\n1|2|a|/" + QByteArray::fromHex("c9f9d2f4") + "/a.mp3\r\n0|1|b|/b.wav");  // 声音
}

// Only the first kMaxFileBytes are read (a line cut there is dropped); a FIFO or a device
// named music.db reads as no file, at once.
TEST_F(AlarmSoundListTest, HugeFifoAndDeviceFilesAreCappedOrRefused) {
    AlarmSoundList list(run_);
    QByteArray big = "0";
    while (big.size() < AlarmSoundList::kMaxFileBytes + 4096) big += "\r\n1|1|name|/some/sound/file.mp3";
    ASSERT_TRUE(WriteBytes(db_, big));
    QList<AlarmSound> sounds;
    EXPECT_EQ(list.LoadSounds(sounds), "0");
    ASSERT_FALSE(sounds.isEmpty());
    // Fewer entries than lines shows that reading stopped at the cap, and the whole last entry
    // shows that the cut line was dropped.
    EXPECT_LT(sounds.size(), big.count('\n'));
    EXPECT_EQ(sounds.back(), (AlarmSound{1, 1, "name", "/some/sound/file.mp3"}));  // no cut line

    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "/dev/zero");
        ASSERT_TRUE(QFile::remove(db_));
        // The FIFO has no writer, so a plain blocking open for reading would wait forever. The
        // test finishing shows that LoadSounds returns at once.
        if (fifo) ASSERT_EQ(mkfifo(QFile::encodeName(db_).constData(), 0600), 0);
        else ASSERT_TRUE(QFile::link("/dev/zero", db_));
        // `sounds` still holds the entries from the capped load, so an empty list here also shows
        // that it was cleared.
        EXPECT_EQ(list.LoadSounds(sounds), "");
        EXPECT_TRUE(sounds.isEmpty());
    }
}

}  // namespace
}  // namespace tolvane
