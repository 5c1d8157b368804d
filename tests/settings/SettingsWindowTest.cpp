/*
 * Tests SettingsWindow by finding its widgets by object name and driving them. The window is given
 * a SettingsWindowServices holding the fixture's AppConfig, a FakeMessageBoxes that records boxes
 * instead of showing them, and a callback that counts sound-manager requests. The fixture gives
 * each test its own run folder and points XDG_CONFIG_HOME at its own folder, so both config.ini
 * and the autostart entry land in temporary paths. The tests cover the first-open layout and
 * states, the file a save writes, round-tripping of stored values, cancel and close, the autostart
 * entry, and the single error box for settings that could not be saved.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include "FakeMessageBoxes.h"
#include "TestFiles.h"
#include "platform/widgets/WindowFit.h"
#include "settings/AppConfig.h"
#include "settings/SettingsWindow.h"

namespace tolvane {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// A run folder and an autostart folder of its own ($XDG_CONFIG_HOME/autostart).
class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldXdg_ = qgetenv("XDG_CONFIG_HOME");
        hadXdg_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        // config_ is already built when this runs, which works because AppConfig resolves the
        // autostart folder on each call rather than at construction.
        qputenv("XDG_CONFIG_HOME", xdg_.toLocal8Bit());
    }
    void TearDown() override {
        if (hadXdg_) qputenv("XDG_CONFIG_HOME", oldXdg_);
        else qunsetenv("XDG_CONFIG_HOME");
    }

    // The window takes pointers to config_ and boxes_; both are fixture members, so they outlive
    // any window a test holds.
    std::unique_ptr<SettingsWindow> Open() {
        SettingsWindowServices s;
        s.config = &config_;
        s.boxes = &boxes_;
        s.openSoundManager = [this] { ++soundManagerOpened_; };
        auto w = std::make_unique<SettingsWindow>(s, nullptr);
        w->show();
        return w;
    }
    template <typename T>
    static T* Find(QWidget* w, const char* name) {
        // A missing widget records a non-fatal failure naming the object and yields nullptr.
        T* c = w->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static QCheckBox* Box(QWidget* w, const char* name) { return Find<QCheckBox>(w, name); }
    static void Click(QWidget* w, const char* name) { Find<QPushButton>(w, name)->click(); }

    QTemporaryDir dir_;
    QString run_ = dir_.path() + "/run";
    QString xdg_ = dir_.path() + "/xdg";
    QString ini_ = run_ + "/config.ini";
    QString entry_ = xdg_ + "/autostart/Tolvane.TVX.desktop";
    // Declared between the path members and config_, so both folders exist before config_ is
    // constructed.
    bool made_ = QDir().mkpath(run_) && QDir().mkpath(xdg_);
    AppConfig config_{run_};
    test::FakeMessageBoxes boxes_;
    int soundManagerOpened_ = 0;
    QByteArray oldXdg_;
    bool hadXdg_ = false;
};

// What the window shows on its first opening, with no config.ini and no autostart entry.
TEST_F(SettingsWindowTest, FirstOpenShowsDefaultsAtTheirPlacesAndStates) {
    auto w = Open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("程序设置"));
    // The window cannot be maximized.
    EXPECT_FALSE(widgets::CanBeMaximized(w.get()));
    EXPECT_EQ(w->windowModality(), Qt::WindowModal);

    // The tab widget and each tab page are looked up by object name and checked for size and
    // place.
    auto* tabs = Find<QTabWidget>(w.get(), "选择夹1");
    EXPECT_EQ(tabs->geometry(), QRect(8, 8, 302, 194));
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Each pair holds a tab caption and the object name of the frame inside that tab, in tab
    // order.
    const char* tabNames[][2] = {{"程序", "外形框1"}, {"整点报时", "外形框3"}, {"声音", "外形框2"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tabs->tabText(i), QString::fromUtf8(tabNames[i][0]));
        auto* box = Find<QWidget>(tabs->widget(i), tabNames[i][1]);
        EXPECT_EQ(box->size(), QSize(285, 156)) << tabNames[i][1];
    }

    // The expected caption, geometry, enabled and checked states, and parent frame or group of
    // each checkbox.
    struct Check { const char* name; const char* caption; QRect place; bool enabled; bool checked; const char* parent; };
    const Check checks[] = {
        {"选择框_开机自动启动", "Tolvane 随系统启动", {8, 8, 216, 21}, true, false, "外形框1"},
        {"选择框_窗口抖动", "为响铃提示窗口开启窗口抖动效果", {8, 32, 216, 21}, true, false, "外形框1"},
        {"选择框_启用整点报时", "启用整点报时", {8, 8, 102, 21}, true, false, "外形框3"},
        {"选择框_整点报时_语音朗读时间", "语音朗读 时间", {24, 32, 112, 21}, true, true, "外形框3"},
        {"选择框_整点报时_显示提示窗口", "显示提示窗口", {24, 56, 102, 21}, true, false, "外形框3"},
        {"选择框_启用全局闹铃", "启用全局闹铃", {8, 9, 102, 21}, true, true, "外形框2"},
        {"选择框_启用TTS", "启用TTS语音朗读", {8, 16, 216, 21}, true, false, "分组框1"},
        {"选择框_TTS_朗读时间", "朗读时间", {24, 40, 96, 21}, true, false, "分组框1"},
        {"选择框_TTS_朗读提示语", "朗读提示语", {112, 40, 96, 21}, true, false, "分组框1"},
    };
    for (const Check& c : checks) {
        QCheckBox* box = Box(w.get(), c.name);
        // This assert stops the loop before a missing box would be used.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(c.caption)) << c.name;
        EXPECT_EQ(box->geometry(), c.place) << c.name;
        EXPECT_EQ(box->isEnabled(), c.enabled) << c.name;
        // The two boxes checked by default match AppConfig's defaults: chime speak-time and global
        // sounds are on.
        EXPECT_EQ(box->isChecked(), c.checked) << c.name;
        EXPECT_FALSE(box->isHidden()) << c.name;
        EXPECT_EQ(box->parentWidget()->objectName(), QString::fromUtf8(c.parent)) << c.name;
    }

    // The close box's choice is shown and can be changed.
    auto* closeAction = Find<QComboBox>(w.get(), "组合框_退出提示");
    auto* closeLabel = Find<QLabel>(w.get(), "标签6");
    for (QWidget* c : std::initializer_list<QWidget*>{closeAction, closeLabel}) {
        EXPECT_FALSE(c->isHidden()) << c->objectName().toStdString();
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    }
    EXPECT_EQ(closeLabel->text(), QStringLiteral("点击主程序关闭按钮时："));
    EXPECT_EQ(closeLabel->geometry(), QRect(8, 64, 144, 21));
    EXPECT_EQ(closeAction->geometry(), QRect(143, 64, 130, 21));
    // Index 0 is the default close action, 0.
    EXPECT_EQ(closeAction->currentIndex(), 0);
    EXPECT_EQ(closeAction->count(), 3);
    EXPECT_EQ(closeAction->itemText(1), QStringLiteral("最小化到通知区域"));
    auto* timing = Find<QComboBox>(w.get(), "组合框_TTS_朗读时机");
    EXPECT_TRUE(timing->isEnabled());
    EXPECT_TRUE(Find<QLabel>(w.get(), "标签5")->isEnabled());
    EXPECT_EQ(timing->geometry(), QRect(88, 70, 169, 21));
    EXPECT_EQ(timing->currentIndex(), 0);
    EXPECT_EQ(timing->itemText(1), QStringLiteral("播放闹铃的同时进行朗读"));
    // Lists are named for screen readers by what they choose, not by their group.
    EXPECT_EQ(timing->accessibleName(), QStringLiteral("朗读时机"));
    EXPECT_EQ(closeAction->accessibleName(), QStringLiteral("点击主程序关闭按钮时"));

    auto* soundButton = Find<QPushButton>(w.get(), "按钮_设置闹铃");
    EXPECT_TRUE(soundButton->isEnabled());
    EXPECT_EQ(soundButton->geometry(), QRect(115, 8, 68, 23));
    EXPECT_EQ(Find<QGroupBox>(w.get(), "分组框1")->geometry(), QRect(8, 46, 270, 103));
    EXPECT_EQ(Find<QPushButton>(w.get(), "按钮2")->text(), QStringLiteral("取消(&C)"));
    EXPECT_EQ(Find<QPushButton>(w.get(), "按钮2")->geometry(), QRect(8, 217, 96, 29));
    EXPECT_EQ(Find<QPushButton>(w.get(), "按钮1")->text(), QStringLiteral("保存设置(&S)"));
    EXPECT_EQ(Find<QPushButton>(w.get(), "按钮1")->geometry(), QRect(217, 217, 93, 29));
    // Opening reads, never writes.
    EXPECT_FALSE(QFile::exists(ini_));
}

TEST_F(SettingsWindowTest, SavingWritesEveryKeyInOrderAndKeepsTheWindowOpen) {
    auto w = Open();
    auto* line = Find<QLabel>(w.get(), "标签_保存结果");
    EXPECT_TRUE(line->text().isEmpty());
    Click(w.get(), "按钮1");
    // Said in the window, no box; a change afterwards takes the line away.
    EXPECT_EQ(line->text(), QStringLiteral("设置已保存。"));
    EXPECT_TRUE(line->isVisible());
    // This is what a save of the defaults writes, with the same key order as AppConfigTest's
    // all-setters test, so Save calls every setter in that order.
    EXPECT_EQ(ReadBytes(ini_),
              "[config]\r\nwndshk=0\r\nemsg=0\r\noasmusic=1\r\n"
              "[ocring]\r\nenable=0\r\nreadtt=1\r\nsownd=0\r\n"
              "[tts]\r\nenable=0\r\nreadtt=0\r\nreadlt=0\r\nrdo=0\r\n");
    // Autostart was off with no entry, so the save removes nothing and creates nothing.
    EXPECT_FALSE(QFile::exists(entry_));
    EXPECT_TRUE(boxes_.shown.isEmpty());
    EXPECT_TRUE(w->isVisible());
    // Any change clears the result line, so an old "saved" message never stays on screen beside
    // unsaved edits.
    Find<QComboBox>(w.get(), "组合框_退出提示")->setCurrentIndex(1);
    EXPECT_TRUE(line->text().isEmpty());
    Click(w.get(), "按钮1");
    // The combo box index is stored as the close-action number.
    EXPECT_EQ(config_.GetCloseAction(), 1);
    EXPECT_EQ(line->text(), QStringLiteral("设置已保存。"));
}

// Stored values that the window cannot change are shown and written back as they were.
TEST_F(SettingsWindowTest, StoredValuesAreShownAndWrittenBackUnchanged) {
    // A run of AppConfig getters reads these values, and a save writes every key back. A
    // byte-identical file therefore shows that rewriting a key with its own value moves nothing
    // and that the [Toolbox] section is kept.
    const QByteArray stored =
        "[Toolbox]\r\nTimeUrl=http://127.0.0.1/stime.asp\r\n"
        "[config]\r\nwndshk=1\r\nemsg=2\r\noasmusic=0\r\n"
        "[ocring]\r\nenable=1\r\nreadtt=0\r\nsownd=1\r\n"
        "[tts]\r\nenable=1\r\nreadtt=1\r\nreadlt=1\r\nrdo=1\r\n";
    ASSERT_TRUE(WriteBytes(ini_, stored));
    auto w = Open();
    for (const char* on : {"选择框_窗口抖动", "选择框_启用整点报时", "选择框_整点报时_显示提示窗口",
                           "选择框_启用TTS", "选择框_TTS_朗读时间", "选择框_TTS_朗读提示语"})
        EXPECT_TRUE(Box(w.get(), on)->isChecked()) << on;
    for (const char* off : {"选择框_开机自动启动", "选择框_整点报时_语音朗读时间", "选择框_启用全局闹铃"})
        EXPECT_FALSE(Box(w.get(), off)->isChecked()) << off;
    // Stored emsg=2 selects the third entry, and stored rdo=1 selects the second.
    EXPECT_EQ(Find<QComboBox>(w.get(), "组合框_退出提示")->currentIndex(), 2);
    EXPECT_EQ(Find<QComboBox>(w.get(), "组合框_TTS_朗读时机")->currentIndex(), 1);
    Click(w.get(), "按钮1");
    EXPECT_EQ(ReadBytes(ini_), stored);
}

// The chime, global-sound and speech controls are the user's to change: a click and a save
// write their keys.
TEST_F(SettingsWindowTest, TheChimeSoundAndSpeechControlsChangeWhatIsSaved) {
    auto w = Open();
    for (const char* name : {"选择框_启用整点报时", "选择框_整点报时_语音朗读时间", "选择框_整点报时_显示提示窗口",
                             "选择框_启用全局闹铃", "选择框_启用TTS", "选择框_TTS_朗读时间", "选择框_TTS_朗读提示语"})
        Box(w.get(), name)->click();  // does nothing to a disabled box
    Find<QComboBox>(w.get(), "组合框_TTS_朗读时机")->setCurrentIndex(2);
    Click(w.get(), "按钮1");
    // Every box appears flipped from its default (oasmusic and the chime readtt go from 1 to 0),
    // so none was disabled when clicked.
    EXPECT_EQ(ReadBytes(ini_),
              "[config]\r\nwndshk=0\r\nemsg=0\r\noasmusic=0\r\n"
              "[ocring]\r\nenable=1\r\nreadtt=0\r\nsownd=1\r\n"
              "[tts]\r\nenable=1\r\nreadtt=1\r\nreadlt=1\r\nrdo=2\r\n");
}

TEST_F(SettingsWindowTest, CancelAndTheCloseBoxSaveNothing) {
    // Each pass opens a fresh window and ticks the same boxes, then closes it either by the close
    // box or by the cancel button.
    for (const bool byCloseBox : {false, true}) {
        auto w = Open();
        Box(w.get(), "选择框_开机自动启动")->setChecked(true);
        Box(w.get(), "选择框_窗口抖动")->setChecked(true);
        if (byCloseBox) w->close();
        else Click(w.get(), "按钮2");
        EXPECT_FALSE(w->isVisible());
        // Ticking boxes writes nothing by itself; only a save does.
        EXPECT_FALSE(QFile::exists(ini_)) << byCloseBox;
        EXPECT_FALSE(QFile::exists(entry_)) << byCloseBox;
    }
}

TEST_F(SettingsWindowTest, AutostartEntryIsMadeReplacedAndRemovedOnSave) {
    auto w = Open();
    Box(w.get(), "选择框_开机自动启动")->setChecked(true);
    Box(w.get(), "选择框_窗口抖动")->setChecked(true);
    Click(w.get(), "按钮1");
    ASSERT_TRUE(QFile::exists(entry_));
    const QByteArray made = ReadBytes(entry_);
    // The entry starts the program in the run folder with -autorun.
    EXPECT_TRUE(made.contains(QString(run_ + "/TolvaneTVX -autorun").toUtf8())) << made.constData();
    EXPECT_TRUE(config_.GetWindowShake());
    // Saved twice: still one entry, the same.
    Click(w.get(), "按钮1");
    EXPECT_EQ(QDir(xdg_ + "/autostart").entryList(QDir::Files).size(), 1);
    // The second save rewrites the entry with the same bytes.
    EXPECT_EQ(ReadBytes(entry_), made);
    // The window is destroyed before the reopening checks that follow.
    w.reset();

    // The next opening shows what is on disk; an entry deleted by hand reads as off.
    EXPECT_TRUE(Box(Open().get(), "选择框_开机自动启动")->isChecked());
    ASSERT_TRUE(QFile::remove(entry_));
    // Each Open() here is a temporary that lives until the end of its statement.
    EXPECT_FALSE(Box(Open().get(), "选择框_开机自动启动")->isChecked());

    // Only the header is written; IsAutostart counts the file's presence alone, so the box opens
    // checked.
    ASSERT_TRUE(WriteBytes(entry_, "[Desktop Entry]\n"));
    w = Open();
    ASSERT_TRUE(Box(w.get(), "选择框_开机自动启动")->isChecked());
    Box(w.get(), "选择框_开机自动启动")->setChecked(false);
    Click(w.get(), "按钮1");
    // Unticking and saving deletes the entry, and no box is shown.
    EXPECT_FALSE(QFile::exists(entry_));
    EXPECT_TRUE(boxes_.shown.isEmpty());
}

// A setting that cannot be saved is not shown as saved: one error box names each such
// setting and why, every other setting is still saved, and the window stays open.
TEST_F(SettingsWindowTest, SettingsThatCannotBeSavedAreNamed) {
    // iniBlocked puts a folder at config.ini's path; autostartBlocked puts a file at the autostart
    // folder's path.
    struct Case { const char* what; bool iniBlocked; bool autostartBlocked; };
    const Case cases[] = {{"config.ini is a folder", true, false},
                          {"autostart folder is a file", false, true},
                          {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders are rebuilt so that each case starts from an empty state; config_ reads the
        // disk afresh on each call.
        QDir(run_).removeRecursively();
        QDir(xdg_).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(run_) && QDir().mkpath(xdg_));
        if (c.iniBlocked) {
            ASSERT_TRUE(QDir().mkpath(ini_));
        }
        if (c.autostartBlocked) {
            ASSERT_TRUE(WriteBytes(xdg_ + "/autostart", "not a folder"));
        }
        boxes_.shown.clear();

        auto w = Open();
        Box(w.get(), "选择框_开机自动启动")->setChecked(true);
        Box(w.get(), "选择框_窗口抖动")->setChecked(true);
        // Save() is called directly so its false result can be checked.
        EXPECT_FALSE(w->Save());
        ASSERT_EQ(boxes_.shown.size(), 1);
        const auto& box = boxes_.shown[0];
        EXPECT_EQ(box.icon, widgets::BoxIcon::Critical);
        EXPECT_EQ(box.title, QStringLiteral("保存设置"));
        EXPECT_EQ(box.owner, w.get());
        // The box text names a failed setting by its checkbox caption and gives the path that
        // could not be written. The speech-timing setting is listed too when config.ini is
        // blocked.
        EXPECT_EQ(box.text.contains(QStringLiteral("Tolvane 随系统启动")), c.autostartBlocked) << box.text.toStdString();
        EXPECT_EQ(box.text.contains(xdg_ + "/autostart"), c.autostartBlocked) << box.text.toStdString();
        EXPECT_EQ(box.text.contains(QStringLiteral("为响铃提示窗口开启窗口抖动效果")), c.iniBlocked) << box.text.toStdString();
        EXPECT_EQ(box.text.contains(ini_), c.iniBlocked) << box.text.toStdString();
        EXPECT_EQ(box.text.contains(QStringLiteral("朗读时机")), c.iniBlocked) << box.text.toStdString();
        // What could be saved was saved.
        EXPECT_EQ(QFile::exists(entry_), !c.autostartBlocked);
        EXPECT_EQ(config_.GetWindowShake(), !c.iniBlocked);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(Box(w.get(), "选择框_窗口抖动")->isChecked());
        EXPECT_TRUE(Find<QLabel>(w.get(), "标签_保存结果")->text().isEmpty());  // not said when it failed
    }
}

TEST_F(SettingsWindowTest, SoundButtonOpensTheSoundManager) {
    auto w = Open();
    // The button only calls the openSoundManager callback, once per click.
    Click(w.get(), "按钮_设置闹铃");
    EXPECT_EQ(soundManagerOpened_, 1);
    EXPECT_TRUE(w->isVisible());
}

}  // namespace
}  // namespace tolvane
