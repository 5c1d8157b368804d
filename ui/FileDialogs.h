#pragma once
// Open-file dialogs behind an interface, so that tests can choose the files.
//
// The real dialogs open in the user's desktop folder (XDG_DESKTOP_DIR, else the home
// folder), show the given title and filter captions as written, and match extensions in any
// case: "*.mp3" also offers "RING.MP3" and "Ring.Mp3".
//
// User-interface thread only.
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace tolvane::ui {

// One entry of a dialog's filter list: the caption shown and its patterns, joined by ";"
// ("*.wav;*.mid;*.mp3").
struct FileFilter {
    QString caption;
    QString patterns;
};

// The four filters of the dialogs that choose sound files.
QList<FileFilter> SoundFileFilters();
// The filters of the dialog that chooses a task's own sound: those four, then the other
// formats the player decodes (Ogg and FLAC).
QList<FileFilter> OwnSoundFileFilters();

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // A dialog that may return several files: their full paths in the order the dialog gives
    // them; empty when it was cancelled.
    virtual QStringList OpenFiles(QWidget* owner, const QString& title, const QList<FileFilter>& filters) = 0;
    // A dialog for one file: its full path; empty when it was cancelled.
    virtual QString OpenFile(QWidget* owner, const QString& title, const QList<FileFilter>& filters) = 0;
};

class RealFileDialogs final : public FileDialogs {
public:
    QStringList OpenFiles(QWidget* owner, const QString& title, const QList<FileFilter>& filters) override;
    QString OpenFile(QWidget* owner, const QString& title, const QList<FileFilter>& filters) override;

    // The folder the dialogs open in: the desktop folder when it exists, else the home folder.
    static QString StartFolder();
    // The name filters handed to the dialog for `filters`: each pattern also matches its
    // extension in any case ("*.mp3" becomes "*.[mM][pP]3").
    static QStringList NameFilters(const QList<FileFilter>& filters);
};

// One process-wide real instance.
FileDialogs& DefaultFileDialogs();

}  // namespace tolvane::ui
