#include "ui/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace tolvane::ui {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// "*.mp3" -> "*.[mM][pP]3": file names on Linux are case-sensitive, but a sound saved as
// RING.MP3 is as good as ring.mp3.
QString AnyCase(const QString& pattern) {
    QString out;
    for (QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

QFileDialog* MakeDialog(QWidget* owner, const QString& title, const QList<FileFilter>& filters) {
    auto* dialog = new QFileDialog(owner, title, RealFileDialogs::StartFolder());
    dialog->setObjectName(QStringLiteral("文件对话框_") + title);
    // Qt's own dialog: it shows the captions exactly as given (without the patterns behind
    // them) and speaks the program's language.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(RealFileDialogs::NameFilters(filters));
    return dialog;
}

}  // namespace

QList<FileFilter> SoundFileFilters() {
    return {{U("所有支持的格式(*.wav;*.mid;*.mp3)"), QStringLiteral("*.wav;*.mid;*.mp3")},
            {U("wav文件"), QStringLiteral("*.wav")},
            {U("mid文件"), QStringLiteral("*.mid")},
            {U("mp3文件"), QStringLiteral("*.mp3")}};
}

QList<FileFilter> OwnSoundFileFilters() {
    return SoundFileFilters() << FileFilter{U("ogg、flac文件"), QStringLiteral("*.ogg;*.oga;*.flac")};
}

QString RealFileDialogs::StartFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return desktop;
    return QDir::homePath();
}

QStringList RealFileDialogs::NameFilters(const QList<FileFilter>& filters) {
    QStringList out;
    for (const FileFilter& f : filters) {
        QStringList patterns;
        for (const QString& p : f.patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << AnyCase(p.trimmed());
        // "caption (patterns)": the dialog reads the last parenthesised part as the patterns
        // and, with HideNameFilterDetails, shows the caption alone.
        out << f.caption + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

QStringList RealFileDialogs::OpenFiles(QWidget* owner, const QString& title, const QList<FileFilter>& filters) {
    QFileDialog* dialog = MakeDialog(owner, title, filters);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QStringList chosen;
    if (dialog->exec() == QDialog::Accepted) chosen = dialog->selectedFiles();
    delete dialog;
    return chosen;
}

QString RealFileDialogs::OpenFile(QWidget* owner, const QString& title, const QList<FileFilter>& filters) {
    QFileDialog* dialog = MakeDialog(owner, title, filters);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QString chosen;
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().first();
    delete dialog;
    return chosen;
}

FileDialogs& DefaultFileDialogs() {
    static RealFileDialogs dialogs;
    return dialogs;
}

}  // namespace tolvane::ui
