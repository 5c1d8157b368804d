// The alarm sound manager over a music.db in a temporary folder: the rows it shows, the
// toolbar's actions, what it writes when it closes, and a list that cannot be saved.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include "AlarmSoundTestSupport.h"
#include "ui/AlarmSoundEditWindow.h"
#include "UiTestSupport.h"

using namespace tolvane;
using namespace tolvane::soundtest;
using ui::AlarmSoundManagerWindow;
using widgets::BoxAnswer;
using widgets::BoxButtons;
using widgets::BoxIcon;

namespace {

// music.db separates its lines with CR LF; expected texts written with \n are converted to this
// before they are compared.
const QString kCrLf = QStringLiteral("\r\n");

QRadioButton* Radio(QWidget* w, const char* name) { return w->findChild<QRadioButton*>(U(name)); }

// ---- Rows shown when the window opens ----

struct OpenCase {
    const char* what;
    const char* db;           // music.db; nullptr: the default file written at start-up
    bool inOrder;             // 顺序播放 checked (else 乱序播放)
    QStringList rows;         // with "$" for the run folder
    // Its first line is the play-order flag: 0 when 顺序播放 is checked and 1 otherwise. A flag of 2
    // on reading counts as out of order and is written back as 1.
    const char* savedAtClose; // music.db after an unchanged close
};

// A case reads as its name in test listings: never as raw bytes, which hold addresses.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.what; }

class ManagerOpens : public testing::TestWithParam<OpenCase> {};

TEST_P(ManagerOpens, ShowsTheRowsAndPlayOrderOfMusicDbAndWritesThemBack) {
    const OpenCase& c = GetParam();
    ManagerFixture f;
    f.sounds = std::make_unique<AlarmSoundList>(f.runDir());
    if (c.db) f.WriteDb(U(c.db));
    auto* w = f.Open();
    EXPECT_EQ(Radio(w, "单选框_顺序播放")->isChecked(), c.inOrder);
    EXPECT_EQ(Radio(w, "单选框_乱序播放")->isChecked(), !c.inOrder);
    QStringList want;
    // r is a copy so that replace, which works in place, leaves the case's rows unchanged; "$"
    // stands for the run folder, whose path differs from run to run.
    for (QString r : c.rows) want << r.replace(QLatin1Char('$'), f.runDir());
    EXPECT_EQ(f.Rows(), want);
    ASSERT_TRUE(f.Close());
    // A close with no change still writes the file, in the stored form value|count|name|file
    // rather than the shown form number|state|name|count|file|value.
    EXPECT_EQ(f.ReadDb(), U(c.savedAtClose).replace(QLatin1Char('$'), f.runDir()).replace(QStringLiteral("\n"), kCrLf));
}

// The stored count keeps only its leading digits ("3x" gives 3). A value other than 1, such as "0"
// or "abc", shows as 禁用 and is saved as 0. An empty file shows no rows and is saved as the single
// flag 1.
INSTANTIATE_TEST_SUITE_P(
    Files, ManagerOpens,
    testing::Values(
        OpenCase{"default", nullptr, true,
                 {U("1|启用|卡农(默认闹铃1)|1|$/默认闹铃.mp3|1"), U("2|启用|机械闹钟(默认闹铃2)|15|$/默认闹铃2.mp3|1")},
                 "0\n1|1|卡农(默认闹铃1)|$/默认闹铃.mp3\n1|15|机械闹钟(默认闹铃2)|$/默认闹铃2.mp3"},
        OpenCase{"empty", "", false, {}, "1"},
        OpenCase{"flag 2", "2\r\n0|3x|铃|/s/a.wav\r\nabc|2|b|/s/b.mid", false,
                 {U("1|禁用|铃|3|/s/a.wav|0"), U("2|禁用|b|2|/s/b.mid|0")}, "1\n0|3|铃|/s/a.wav\n0|2|b|/s/b.mid"},
        OpenCase{"flag 1 alone", "1", false, {}, "1"}),
    [](const testing::TestParamInfo<OpenCase>& i) {
        // gtest names may hold only letters, digits and underscores, so every other byte becomes
        // '_': "flag 1 alone" becomes flag_1_alone.
        std::string n = i.param.what;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// ---- 添加 ----

struct AddCase {
    const char* what;
    QStringList chosen;   // as the dialog returns them
    QStringList added;    // rows appended after the two default ones
};

void PrintTo(const AddCase& c, std::ostream* os) { *os << c.what; }

class ManagerAdds : public testing::TestWithParam<AddCase> {};

TEST_P(ManagerAdds, AppendsOneEnabledRowPerFileInReverseOrder) {
    ManagerFixture f;
    auto* w = f.Open();
    f.files.answers << GetParam().chosen;
    w->ToolbarClicked(AlarmSoundManagerWindow::kAdd);
    ASSERT_EQ(f.files.asked.size(), 1);
    EXPECT_EQ(f.files.asked[0].title, U("欲添加的闹铃文件"));
    EXPECT_TRUE(f.files.asked[0].multiple);
    ASSERT_EQ(f.files.asked[0].filters.size(), 4);
    EXPECT_EQ(f.files.asked[0].filters[0].caption, U("所有支持的格式(*.wav;*.mid;*.mp3)"));
    EXPECT_EQ(f.files.asked[0].filters[0].patterns, U("*.wav;*.mid;*.mp3"));
    EXPECT_EQ(f.files.asked[0].filters[3].caption, U("mp3文件"));
    QStringList rows = f.Rows();
    ASSERT_GE(rows.size(), 2);
    // Drops the two default rows so that only the added ones are compared.
    rows.remove(0, 2);
    EXPECT_EQ(rows, GetParam().added);
}

// The name is the base name up to its first dot: "a.b.mp3" gives a, while a file with no dot or
// with a leading dot gets an empty name. Each added row is enabled with count 1 and numbered from
// the row count. An empty answer, the cancelled dialog, adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Dialog, ManagerAdds,
    testing::Values(
        AddCase{"two", {"/d/x.mp3", "/d/y.wav"}, {U("3|启用|y|1|/d/y.wav|1"), U("4|启用|x|1|/d/x.mp3|1")}},
        AddCase{"twoDots", {"/d/a.b.mp3"}, {U("3|启用|a|1|/d/a.b.mp3|1")}},
        AddCase{"noDot", {"/d/ring"}, {U("3|启用||1|/d/ring|1")}},
        AddCase{"leadingDot", {"/d/.ring.wav"}, {U("3|启用||1|/d/.ring.wav|1")}},
        AddCase{"chinese", {U("/音乐/闹钟.MP3")}, {U("3|启用|闹钟|1|/音乐/闹钟.MP3|1")}},
        AddCase{"cancelled", {}, {}}),
    [](const testing::TestParamInfo<AddCase>& i) { return std::string(i.param.what); });

// ---- 删除 ----

TEST(ManagerDelete, WithoutSelectionWarnsAndChangesNothing) {
    ManagerFixture f;
    auto* w = f.Open();
    // Current row 0 with an empty selection counts as nothing selected.
    f.Select(0, {});
    w->ToolbarClicked(AlarmSoundManagerWindow::kDelete);
    ASSERT_EQ(f.boxes.shown.size(), 1);
    EXPECT_EQ(f.boxes.shown[0].icon, BoxIcon::Warning);
    EXPECT_EQ(f.boxes.shown[0].title, U("删除任务"));
    EXPECT_EQ(f.boxes.shown[0].text, U("请选择要删除的任务！\r\n（可以选择多项任务）"));
    EXPECT_EQ(f.Rows().size(), 2);
}

TEST(ManagerDelete, AsksThenRemovesTheSelectedRowsWithoutRenumbering) {
    ManagerFixture f;
    auto* w = f.Open();
    f.files.answers << QStringList{"/d/c.wav"};
    w->ToolbarClicked(AlarmSoundManagerWindow::kAdd);  // three rows

    f.Select(1, {1});
    // Cancel to the question leaves all three rows; the Ok below then does the delete.
    f.boxes.answers << BoxAnswer::Cancel;
    w->ToolbarClicked(AlarmSoundManagerWindow::kDelete);
    ASSERT_EQ(f.boxes.shown.size(), 1);
    EXPECT_EQ(f.boxes.shown[0].icon, BoxIcon::None);
    EXPECT_EQ(f.boxes.shown[0].title, U("编辑任务"));
    EXPECT_EQ(f.boxes.shown[0].text, U("确认要删除选定的 1 项任务？\r\n此操作无法恢复！"));
    EXPECT_EQ(f.boxes.shown[0].buttons, BoxButtons::OkCancel);
    EXPECT_EQ(f.Rows().size(), 3);

    f.boxes.answers << BoxAnswer::Ok;
    w->ToolbarClicked(AlarmSoundManagerWindow::kDelete);
    QStringList numbers;
    // Collects the number and name of each remaining row: after deleting row 2, the rows keep
    // their numbers 1 and 3.
    for (const QString& r : f.Rows()) numbers << r.section(QLatin1Char('|'), 0, 0) + r.section(QLatin1Char('|'), 2, 2);
    EXPECT_EQ(numbers, (QStringList{U("1卡农(默认闹铃1)"), U("3c")}));

    // The next row added is numbered by the row count again.
    f.files.answers << QStringList{"/d/d.wav"};
    w->ToolbarClicked(AlarmSoundManagerWindow::kAdd);
    // With two rows left, the new row is numbered 2 + 1 = 3, the same number that row c still
    // shows.
    EXPECT_TRUE(f.Rows().last().startsWith(QStringLiteral("3|")));
}

TEST(ManagerDelete, RemovesEverySelectedRowAndCountsThemInTheQuestion) {
    ManagerFixture f;
    auto* w = f.Open();
    f.files.answers << QStringList{"/d/c.wav", "/d/b.wav"};
    w->ToolbarClicked(AlarmSoundManagerWindow::kAdd);  // 卡农, 机械闹钟, b, c
    // Current row 3 with rows 0, 2 and 3 selected: all three go, and the question counts 3.
    f.Select(3, {0, 2, 3});
    f.boxes.answers << BoxAnswer::Ok;
    w->ToolbarClicked(AlarmSoundManagerWindow::kDelete);
    EXPECT_EQ(f.boxes.shown.last().text, U("确认要删除选定的 3 项任务？\r\n此操作无法恢复！"));
    ASSERT_EQ(f.Rows().size(), 1);
    EXPECT_EQ(f.Rows()[0].section(QLatin1Char('|'), 2, 2), U("机械闹钟(默认闹铃2)"));
}

// ---- 启用 / 禁用 ----

TEST(ManagerEnable, DisableAndEnableSetTheSelectedRowsValueAndState) {
    ManagerFixture f;
    auto* w = f.Open();
    // Disabling turns the state to 禁用 and the value field to 0 on every selected row.
    f.Select(0, {0, 1});
    w->ToolbarClicked(AlarmSoundManagerWindow::kDisable);
    EXPECT_TRUE(f.Rows()[0].startsWith(U("1|禁用|")) && f.Rows()[0].endsWith(QStringLiteral("|0")));
    EXPECT_TRUE(f.Rows()[1].startsWith(U("2|禁用|")) && f.Rows()[1].endsWith(QStringLiteral("|0")));
    f.Select(1, {1});
    w->ToolbarClicked(AlarmSoundManagerWindow::kEnable);
    EXPECT_TRUE(f.Rows()[0].startsWith(U("1|禁用|")));
    EXPECT_TRUE(f.Rows()[1].startsWith(U("2|启用|")) && f.Rows()[1].endsWith(QStringLiteral("|1")));
    // Separators do nothing.
    w->ToolbarClicked(3);
    w->ToolbarClicked(6);
    ASSERT_TRUE(f.Close());
    // The order flag stays 0, and the first stored row carries value 0 from the disable.
    EXPECT_TRUE(f.ReadDb().startsWith(U("0\r\n0|1|卡农(默认闹铃1)|")));
}

// The rows' context menu holds the toolbar's 编辑, 启用, 禁用 and 删除; disabled rows are greyed,
// and Return in the list edits.
TEST(ManagerEnable, TheRowMenuActsOnTheSelectionAndDisabledRowsAreGreyed) {
    ManagerFixture f;
    auto* w = f.Open();
    // The window is shown and active so that the Menu key reaches the list and the popup can
    // appear.
    ASSERT_TRUE(uitest::ShowActive(w));
    QMenu* menu = w->rowMenu();
    ASSERT_TRUE(menu);
    QStringList captions;
    for (QAction* a : menu->actions()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{U("编辑"), U("启用"), U("禁用"), U("删除")}));
    f.Select(1, {1});
    w->list()->setFocus();
    QTest::keyClick(w->list(), Qt::Key_Menu);
    EXPECT_TRUE(menu->isVisible());
    menu->actions()[2]->trigger();  // 禁用
    menu->hide();
    EXPECT_TRUE(f.Rows()[1].startsWith(U("2|禁用|")));
    // Disabled rows take the list palette's disabled text colour in the name column; enabled rows
    // must not have it.
    const QColor grey = w->list()->palette().color(QPalette::Disabled, QPalette::Text);
    EXPECT_EQ(w->list()->topLevelItem(1)->foreground(2).color(), grey);
    EXPECT_NE(w->list()->topLevelItem(0)->foreground(2).color(), grey);
    menu->actions()[1]->trigger();  // 启用: the normal colour again
    EXPECT_NE(w->list()->topLevelItem(1)->foreground(2).color(), grey);

    bool opened = false;
    QObject::connect(w, &AlarmSoundManagerWindow::editWindowOpening, [&](ui::AlarmSoundEditWindow* e) {
        opened = true;
        QTimer::singleShot(0, e, [e] { e->reject(); });
    });
    // Return on the focused list opens the edit window, and the queued reject closes it again.
    QTest::keyClick(w->list(), Qt::Key_Return);
    EXPECT_TRUE(opened);
}

// ---- 上移 / 下移 ----

struct MoveCase {
    const char* what;
    int current;            // -1: none
    QList<int> selected;
    int button;
    QString order;          // names of rows a, b, c after the move
    QList<int> selectedAfter;
    int currentAfter;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.what; }

class ManagerMoves : public testing::TestWithParam<MoveCase> {};

TEST_P(ManagerMoves, ExchangesTheEntryWithItsNeighbourAndTheSelectionFollows) {
    const MoveCase& c = GetParam();
    ManagerFixture f;
    f.sounds = std::make_unique<AlarmSoundList>(f.runDir());
    // Three entries: a enabled with count 1, b disabled with count 2, and c enabled with count 3,
    // with play in order.
    f.WriteDb(QStringLiteral("0\r\n1|1|a|/a.wav\r\n0|2|b|/b.wav\r\n1|3|c|/c.wav"));
    auto* w = f.Open();
    f.Select(c.current, c.selected);
    // Only the current row is moved: upWithOthers leaves row 0 selected while the mark on c
    // follows it from 2 to 1. With no current row, nothing moves.
    w->ToolbarClicked(c.button);
    QString order;
    for (const QString& r : f.Rows()) order += r.section(QLatin1Char('|'), 2, 2);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(f.SelectedRows(), c.selectedAfter);
    QTreeWidgetItem* current = w->list()->currentItem();
    EXPECT_EQ(current ? w->list()->indexOfTopLevelItem(current) : -1, c.currentAfter);
    // Numbers stay with the places; each entry keeps its state, count, file and value.
    const QStringList rows = f.Rows();
    for (int i = 0; i < rows.size(); ++i) {
        // Numbers follow positions: the row at index i starts with i + 1, whatever entry sits
        // there.
        EXPECT_TRUE(rows[i].startsWith(QString::number(i + 1) + QLatin1Char('|'))) << rows[i].toStdString();
        const QString name = rows[i].section(QLatin1Char('|'), 2, 2);
        // Each name maps to the fields it had before the move, so a swap that lost or mixed a
        // field shows up here.
        const QString expect = name == QStringLiteral("a")   ? U("启用|a|1|/a.wav|1")
                               : name == QStringLiteral("b") ? U("禁用|b|2|/b.wav|0")
                                                             : U("启用|c|3|/c.wav|1");
        EXPECT_EQ(rows[i].section(QLatin1Char('|'), 1), expect);
    }
}

constexpr int kUp = AlarmSoundManagerWindow::kMoveUp;
constexpr int kDown = AlarmSoundManagerWindow::kMoveDown;
INSTANTIATE_TEST_SUITE_P(
    Toolbar, ManagerMoves,
    testing::Values(MoveCase{"upMiddle", 1, {1}, kUp, "bac", {0}, 0},
                    MoveCase{"upLast", 2, {2}, kUp, "acb", {1}, 1},
                    MoveCase{"downFirst", 0, {0}, kDown, "bac", {1}, 1},
                    MoveCase{"downMiddle", 1, {1}, kDown, "acb", {2}, 2},
                    MoveCase{"upFirst", 0, {0}, kUp, "abc", {0}, 0},
                    MoveCase{"downLast", 2, {2}, kDown, "abc", {2}, 2},
                    MoveCase{"upNoCurrent", -1, {}, kUp, "abc", {}, -1},
                    MoveCase{"downNoCurrent", -1, {}, kDown, "abc", {}, -1},
                    // Other selected rows stay selected; only the moved one's mark moves.
                    MoveCase{"upWithOthers", 2, {0, 2}, kUp, "acb", {0, 1}, 1}),
    [](const testing::TestParamInfo<MoveCase>& i) { return std::string(i.param.what); });

// c starts at index 2: two moves bring it to the top, and the third and fourth leave it there.
TEST(ManagerMoves, RepeatedMovesCarryTheEntryToTheTopAndStop) {
    ManagerFixture f;
    f.sounds = std::make_unique<AlarmSoundList>(f.runDir());
    f.WriteDb(QStringLiteral("1\r\n1|1|a|/a.wav\r\n0|2|b|/b.wav\r\n1|3|c|/c.wav"));
    auto* w = f.Open();
    f.Select(2, {2});
    for (int i = 0; i < 4; ++i) w->ToolbarClicked(AlarmSoundManagerWindow::kMoveUp);
    ASSERT_TRUE(f.Close());
    // The flag 1 read from the file is written back, and the entries are stored in their new order
    // with their own values and counts.
    EXPECT_EQ(f.ReadDb(), QStringLiteral("1\r\n1|3|c|/c.wav\r\n1|1|a|/a.wav\r\n0|2|b|/b.wav"));
}

// ---- Closing ----

TEST(ManagerClose, WritesEveryChangeAndThePlayOrderAsTheFileBytes) {
    // Out-of-order play, one added file, row 0 disabled and a count typed as "7x" straight into
    // the list: all of these reach the file on close.
    ManagerFixture f;
    auto* w = f.Open();
    Radio(w, "单选框_乱序播放")->click();
    f.files.answers << QStringList{U("/音乐/x.mp3")};
    w->ToolbarClicked(AlarmSoundManagerWindow::kAdd);
    f.Select(0, {0});
    w->ToolbarClicked(AlarmSoundManagerWindow::kDisable);
    w->list()->topLevelItem(2)->setText(AlarmSoundManagerWindow::kCountColumn, QStringLiteral("7x"));
    ASSERT_TRUE(f.Close());
    // The file is read as raw bytes because it is written in GBK; ToGbk turns the expected text
    // into the same bytes, with 7x stored as 7.
    QFile file(f.dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString dir = f.runDir();
    EXPECT_EQ(file.readAll(), platform::ToGbk(U("1\r\n0|1|卡农(默认闹铃1)|") + dir + U("/默认闹铃.mp3\r\n1|15|机械闹钟(默认闹铃2)|") +
                                              dir + U("/默认闹铃2.mp3\r\n1|7|x|/音乐/x.mp3")));
}

TEST(ManagerClose, EscapeClosesAndSavesAsTheCloseBoxDoes) {
    ManagerFixture f;
    auto* w = f.Open();
    ASSERT_TRUE(uitest::ShowActive(w));
    Radio(w, "单选框_乱序播放")->click();
    // Escape on the list closes the window. Running the deferred deletes shows that the window was
    // deleted, and the flag 1 shows that it saved first.
    uitest::Key(w->list(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.window.isNull());
    EXPECT_TRUE(f.ReadDb().startsWith(QStringLiteral("1\r\n")));
}

TEST(ManagerClose, AWindowDestroyedWithoutClosingStillSaves) {
    ManagerFixture f;
    auto* w = f.Open();
    Radio(w, "单选框_乱序播放")->click();
    delete w;  // the program ends while the window is open
    // The destructor alone still writes the flag 1 to the file.
    EXPECT_TRUE(f.ReadDb().startsWith(QStringLiteral("1\r\n")));
}

// ---- A list that cannot be saved ----

TEST(ManagerSaveFails, SaysWhichFileAndWhyAndStaysOpenWithItsRows) {
    ManagerFixture f;
    auto* w = f.Open();
    f.files.answers << QStringList{"/d/new.wav"};
    w->ToolbarClicked(AlarmSoundManagerWindow::kAdd);
    const QStringList rows = f.Rows();
    // The folder of music.db disappears while the window is open.
    const QString moved = f.runDir() + QStringLiteral("-away");
    // Renaming the run folder away makes the save on close fail.
    ASSERT_TRUE(QDir().rename(f.runDir(), moved));

    f.boxes.answers << BoxAnswer::No;  // stay
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After the deferred deletes have run the window still exists, so the failed save kept it
    // open.
    ASSERT_FALSE(f.window.isNull());
    ASSERT_EQ(f.boxes.shown.size(), 1);
    const auto& box = f.boxes.shown[0];
    EXPECT_EQ(box.icon, BoxIcon::Critical);
    EXPECT_EQ(box.title, U("保存闹铃"));
    EXPECT_EQ(box.buttons, BoxButtons::YesNo);
    EXPECT_TRUE(box.text.contains(f.dbPath())) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(U("文件夹不存在"))) << box.text.toStdString();
    // The rows shown, including the added one, are unchanged after the failure.
    EXPECT_EQ(f.Rows(), rows);

    // The folder is back: the next close saves the rows kept meanwhile.
    ASSERT_TRUE(QDir().rename(moved, f.runDir()));
    // No second box appears: the save succeeds, and the added row is stored last with value 1 and
    // count 1.
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(f.boxes.shown.size(), 1);
    EXPECT_TRUE(f.ReadDb().endsWith(QStringLiteral("\r\n1|1|new|/d/new.wav")));
}

TEST(ManagerSaveFails, AnEntryThatCannotBeStoredIsNamedAndClosingWithoutSavingIsAChoice) {
    ManagerFixture f;
    auto* w = f.Open();
    const QString before = f.ReadDb();
    // A newline in the file field makes this entry one that cannot be stored; the box names it by
    // position and by name.
    w->list()->topLevelItem(1)->setText(AlarmSoundManagerWindow::kFileColumn, QStringLiteral("/a\nb.wav"));

    w->close();  // default answer of the question: No, stay
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(f.window.isNull());
    ASSERT_EQ(f.boxes.shown.size(), 1);
    // Entries are counted from 1 in the message, so the row at index 1 is named 第 2 项.
    EXPECT_TRUE(f.boxes.shown[0].text.contains(U("第 2 项“机械闹钟(默认闹铃2)”"))) << f.boxes.shown[0].text.toStdString();

    f.boxes.answers << BoxAnswer::Yes;  // close without saving
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(f.boxes.shown.size(), 2);
    // Closing without saving leaves music.db exactly as it was when the window opened.
    EXPECT_EQ(f.ReadDb(), before);
}

// A name with characters outside GBK is saved as four-byte GB18030 without a word and loads
// back the same; only a character GB18030 has no bytes for stops the save, and the box says so.
TEST(ManagerSaveFails, NamesOutsideGbkAreSavedOnlyUnencodableOnesAreRefused) {
    const struct {
        const char* what;
        QString name;
        bool saved;
    } cases[] = {
        {"emoji and a rare character", QString::fromUtf8("\xf0\x9f\x98\x80\xf0\xa0\x80\x80铃"), true},
        {"private use without GB18030 bytes", QString(QChar(0xE78D)) + U("铃"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManagerFixture f;
        auto* w = f.Open();
        w->list()->topLevelItem(1)->setText(AlarmSoundManagerWindow::kNameColumn, c.name);
        // Yes is queued in both cases but is only used when the save is refused.
        f.boxes.answers << BoxAnswer::Yes;  // if asked: close without saving
        ASSERT_TRUE(f.Close());
        // A saved name gives no box and a refused one gives exactly one; only in the refused case
        // is the text of shown[0] read.
        EXPECT_EQ(f.boxes.shown.size(), c.saved ? 0 : 1);
        EXPECT_EQ(f.ReadDb().contains(c.name), c.saved);
        if (!c.saved) EXPECT_TRUE(f.boxes.shown[0].text.contains(U("GB18030"))) << f.boxes.shown[0].text.toStdString();
        if (c.saved) {
            // Reloading the written file must give both entries back, with the second named as
            // typed; the load's own result is discarded.
            QList<AlarmSound> back;
            (void)f.sounds->LoadSounds(back);
            ASSERT_EQ(back.size(), 2);
            EXPECT_EQ(back[1].name, c.name);
        }
    }
}

// ---- The window itself ----

TEST(ManagerWindow, FixedTitledNamedAndReachableByKeyboard) {
    ManagerFixture f;
    auto* w = f.Open();
    EXPECT_EQ(w->windowTitle(), U("闹铃管理"));
    // Equal minimum and maximum sizes fix the window's size.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(w->list()->geometry(), QRect(8, 108, 533, 257));
    EXPECT_EQ(w->findChild<QGroupBox*>(U("分组框1"))->title(), U("播放顺序"));
    QStringList headers;
    for (int i = 0; i < 5; ++i) headers << w->list()->headerItem()->text(i);
    EXPECT_EQ(headers, (QStringList{U("次序"), U("状态"), U("闹铃名称"), U("播放次数"), U("闹铃文件")}));
    // Extended selection allows the multi-row selections that the delete and enable tests use.
    EXPECT_EQ(w->list()->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Nine toolbar entries, separators at 3 and 6, each button with its caption whole.
    auto* bar = w->findChild<QToolBar*>(U("工具条1"));
    ASSERT_TRUE(bar);
    const QList<QAction*> actions = bar->actions();
    ASSERT_EQ(actions.size(), 9);
    const char* captions[] = {"添加", "编辑", "删除", nullptr, "启用", "禁用", nullptr, "上移", "下移"};
    // One key per button, and no key of one button is also another's (an ambiguous key
    // triggers neither).
    QList<QKeySequence> keys;
    for (QAction* a : actions) keys += a->shortcuts();
    // Seven shortcuts for the seven buttons among nine entries; a set of the same size shows that
    // none is repeated.
    EXPECT_EQ(keys.size(), 7);
    EXPECT_EQ(QSet<QKeySequence>(keys.begin(), keys.end()).size(), keys.size());
    int right = 0;
    for (int i = 0; i < 9; ++i) {
        if (!captions[i]) {
            EXPECT_TRUE(actions[i]->isSeparator()) << i;
            continue;
        }
        EXPECT_EQ(actions[i]->text(), U(captions[i]));
        EXPECT_FALSE(actions[i]->icon().isNull());
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(actions[i]));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->accessibleName(), U(captions[i]));
        EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0);
        right = std::max(right, button->geometry().right());
    }
    // Sizes and positions are read only after the window is shown and active, when the toolbar has
    // laid out its buttons.
    ASSERT_TRUE(uitest::ShowActive(w));
    for (QAction* a : actions) {
        if (a->isSeparator()) continue;
        auto* button = bar->widgetForAction(a);
        EXPECT_TRUE(button->isVisible()) << a->text().toStdString();
        EXPECT_GE(button->width(), button->sizeHint().width()) << a->text().toStdString();
        // The pictures are drawn at 24 x 24: the button is not squeezed below its own height
        // and the picture has that size.
        EXPECT_GE(button->height(), button->sizeHint().height()) << a->text().toStdString();
        EXPECT_EQ(qobject_cast<QToolButton*>(button)->iconSize(), QSize(24, 24));
        EXPECT_EQ(a->icon().actualSize(QSize(24, 24)), QSize(24, 24)) << a->text().toStdString();
        // Each button's bottom edge, mapped into the window, must not pass the top of the group
        // box below the toolbar.
        EXPECT_LE(button->mapTo(w, QPoint(0, button->height())).y(),
                  w->findChild<QGroupBox*>(U("分组框1"))->y()) << a->text().toStdString();
        EXPECT_LE(button->geometry().right(), w->width()) << a->text().toStdString();
    }
    // Every named child except Qt's internal qt_ ones needs an accessible name.
    for (QWidget* child : w->findChildren<QWidget*>()) {
        if (child->objectName().isEmpty() || child->objectName().startsWith(QStringLiteral("qt_"))) continue;
        EXPECT_FALSE(child->accessibleName().isEmpty()) << child->objectName().toStdString();
    }

    // Keys: Ctrl+Down moves the current sound, Ctrl+D disables it.
    f.Select(0, {0});
    w->list()->setFocus();
    QTest::keyClick(w->list(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(w->list(), Qt::Key_D, Qt::ControlModifier);
    // Ctrl+Down moved 卡农 to index 1 and kept it current, so Ctrl+D disabled it there; the row
    // shows number 2 because numbers stay with places.
    EXPECT_EQ(f.Rows()[1], U("2|禁用|卡农(默认闹铃1)|1|") + f.runDir() + U("/默认闹铃.mp3|0"));
}

}  // namespace
