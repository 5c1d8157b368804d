// The real open-file dialogs: the desktop folder they open in, the titles and captions they
// show, and sound files whose extensions are written in capitals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "ui/FileDialogs.h"

using namespace tolvane::ui;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Points XDG_CONFIG_HOME at a folder whose user-dirs.dirs names `desktop` as the desktop.
struct DesktopFixture {
    QTemporaryDir dir;
    // Saved before the constructor changes the variable; a null value means it was unset, so the
    // destructor unsets it rather than setting it to empty.
    QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    QString desktop = dir.path() + U("/桌面");

    DesktopFixture() {
        QDir().mkpath(desktop);
        QDir().mkpath(dir.path() + QStringLiteral("/config"));
        QFile dirs(dir.path() + QStringLiteral("/config/user-dirs.dirs"));
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write(QByteArray("XDG_DESKTOP_DIR=\"") + desktop.toUtf8() + "\"\n");
        // Set only after user-dirs.dirs is written, so the folder named there already exists.
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
    }
    ~DesktopFixture() {
        if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", oldConfig);
    }
};

TEST(FileDialogs, SoundFiltersOfferEveryCaseOfTheirExtensions) {
    QTemporaryDir dir;
    // The files "e.txt" and "f.mp3.txt" must match no filter; the others cover mixed-case
    // extensions.
    for (const char* name : {"a.mp3", "B.MP3", "c.Wav", "d.MID", "e.txt", "f.mp3.txt"}) {
        QFile file(dir.path() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QStringList filters = RealFileDialogs::NameFilters(SoundFileFilters());
    ASSERT_EQ(filters.size(), 4);
    auto offered = [&](int i) {
        const QString f = filters[i];
        // Takes the text after the last '(' and drops the final character, so each filter must end
        // with ')'. The space-separated patterns are then matched against the real files.
        const QString patterns = f.mid(f.lastIndexOf(QLatin1Char('(')) + 1).chopped(1);
        // QDir::Name sorts case-sensitively, which is why "B.MP3" comes before "a.mp3" in the
        // expected lists.
        return QDir(dir.path()).entryList(patterns.split(QLatin1Char(' ')), QDir::Files, QDir::Name);
    };
    EXPECT_EQ(offered(0), (QStringList{"B.MP3", "a.mp3", "c.Wav", "d.MID"}));
    EXPECT_EQ(offered(1), QStringList{"c.Wav"});
    EXPECT_EQ(offered(2), QStringList{"d.MID"});
    EXPECT_EQ(offered(3), (QStringList{"B.MP3", "a.mp3"}));
}

TEST(FileDialogs, OpenInTheDesktopFolderWithTheTitleAndCaptionsAsGiven) {
    DesktopFixture desk;
    EXPECT_EQ(RealFileDialogs::StartFolder(), desk.desktop);
    QString title, folder;
    QStringList captions;
    // OpenFiles blocks in the dialog's own event loop, so this zero-delay timer runs while the
    // dialog is open. Rejecting it makes OpenFiles return an empty list.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // With no QFileDialog active, nothing is captured and the expectations below fail.
        if (!dialog) return;
        title = dialog->windowTitle();
        folder = dialog->directory().absolutePath();
        if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            for (int i = 0; i < combo->count(); ++i) captions << combo->itemText(i);
        dialog->reject();
    });
    RealFileDialogs dialogs;
    EXPECT_TRUE(dialogs.OpenFiles(nullptr, U("欲添加的闹铃文件"), SoundFileFilters()).isEmpty());
    EXPECT_EQ(title, U("欲添加的闹铃文件"));
    EXPECT_EQ(folder, desk.desktop);
    EXPECT_EQ(captions, (QStringList{U("所有支持的格式(*.wav;*.mid;*.mp3)"), U("wav文件"), U("mid文件"), U("mp3文件")}));
}

TEST(FileDialogs, WithoutADesktopFolderTheyOpenInTheHomeFolder) {
    DesktopFixture desk;
    // user-dirs.dirs still names the removed folder, so only its absence sends the start folder to
    // the home folder.
    QDir(desk.desktop).removeRecursively();
    EXPECT_EQ(RealFileDialogs::StartFolder(), QDir::homePath());
}

}  // namespace
