// Puts the alarm clock into the user's application menu: the program's icon in the hicolor
// theme sizes under $XDG_DATA_HOME/icons, and a launcher tolvane-tvx.desktop under
// $XDG_DATA_HOME/applications that starts TolvaneTVX of the given run folder. With --remove
// it takes both away again. Usage (through tools/install-menu-entry.sh):
//   tolvane_menu_entry <run folder> <icon folder holding hicolor/…>
//   tolvane_menu_entry --remove
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "platform/AtomicFile.h"
#include "platform/AutostartEntry.h"

namespace {

const QString kEntryFile = QStringLiteral("tolvane-tvx.desktop");
const QString kIconName = QStringLiteral("tolvane-tvx");

int Fail(const char* what) {
    std::fprintf(stderr, "tolvane_menu_entry: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString data = tolvane::platform::DataHomeFolder();
    if (data.isEmpty()) return Fail("no home folder is known");
    const QString iconTheme = data + QStringLiteral("/icons/hicolor");

    if (args.size() == 1 && args[0] == QLatin1String("--remove")) {
        QFile::remove(tolvane::platform::ApplicationsFolder() + u'/' + kEntryFile);
        QDirIterator it(iconTheme, {kIconName + QStringLiteral(".png")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) QFile::remove(it.next());
        return 0;
    }
    if (args.size() != 2) return Fail("usage: tolvane_menu_entry <run folder> <icon folder> | --remove");

    const QFileInfo run(args[0]);
    const QString program = run.canonicalFilePath() + QStringLiteral("/TolvaneTVX");
    if (run.canonicalFilePath().isEmpty() || !QFileInfo(program).isExecutable())
        return Fail("the run folder holds no TolvaneTVX; build it first");

    // Every size the icon folder has, as the theme lays them out.
    int icons = 0;
    QDirIterator it(args[1] + QStringLiteral("/hicolor"), {kIconName + QStringLiteral(".png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString relative = QDir(args[1] + QStringLiteral("/hicolor")).relativeFilePath(source);
        const QString target = iconTheme + u'/' + relative;
        QFile in(source);
        if (!QDir().mkpath(QFileInfo(target).path()) || !in.open(QIODevice::ReadOnly) ||
            !tolvane::platform::WriteFileAtomically(target, in.readAll()))
            return Fail("an icon could not be written");
        ++icons;
    }
    if (icons == 0) return Fail("no icons found in the icon folder");

    const tolvane::platform::AutostartEntry entry{QStringLiteral("Tolvane"), QStringLiteral("闹钟：按时响铃的任务提醒"),
                                                  program, {}, kIconName,
                                                  {QStringLiteral("Utility"), QStringLiteral("Clock")}};
    if (!tolvane::platform::WriteMenuEntry(kEntryFile, entry)) return Fail("the menu entry could not be written");
    std::printf("%s\n", QFile::encodeName(tolvane::platform::ApplicationsFolder() + u'/' + kEntryFile).constData());
    return 0;
}
