#pragma once
// Where the alarm clock keeps its data (task.edb, music.db, config.ini).
//
// A program folder the user can write keeps everything beside the programs: the portable
// folder and the build tree. A program folder that cannot be written, or one in the system's
// own tree (/usr, where a package installs it; root could write there, but a package's
// folder is never a user's data folder), sends the data to the user's data folder,
// $XDG_DATA_HOME/tolvane (default ~/.local/share/tolvane). The choice is made once, at
// start, and every part of the program is handed the same answer: data is never split
// between the two places.
//
// ChooseDataLocation decides from what it is given (links in the program folder's path are
// followed to tell the system tree); the others look at the file system. Any thread.
#include <QString>
#include <functional>

namespace tolvane::platform {

struct DataLocation {
    QString programDir;  // the folder of the executables and their shipped files (sounds,
                         // feedback.html), without a trailing "/"
    QString dataDir;     // the folder of task.edb, music.db and config.ini, without a trailing "/"
    bool portable() const { return programDir == dataDir; }
};

// The folder of the running executable, links resolved (/proc/self/exe), without a trailing
// "/"; needs no QCoreApplication. Empty when it cannot be read.
QString ExecutableFolder();

// Whether the current user can make a file in `dir`: access(W_OK), then a real file made
// and removed (access alone is fooled by read-only mounts and by some network file systems).
bool ProbeWritable(const QString& dir);

// Whether `dir` lies in the system's own tree (/usr and below, but for the source trees
// /usr/src and /usr/local/src), where no program folder keeps user data whoever runs it.
bool IsSystemFolder(const QString& dir);

// The decision. `programDir` is the executable's folder; `dataHome` the user's data folder
// (DataHomeFolder(): $XDG_DATA_HOME or ~/.local/share; empty when no home is known);
// `writable` tells whether a folder can be written (ProbeWritable in the program, a table
// in tests). The data stays in `programDir` when it is writable and not a system folder, or
// when no data home is known (the program then reports what it cannot write).
DataLocation ChooseDataLocation(const QString& programDir, const QString& dataHome,
                                 const std::function<bool(const QString&)>& writable = ProbeWritable);

// Makes `location.dataDir` (and its parents) when it is not the program folder; the data
// folder itself is made 0700 whatever the umask (one already there is left as it is). True
// when the folder is there afterwards; false with the cause in `cause` otherwise.
[[nodiscard]] bool MakeDataFolder(const DataLocation& location, QString* cause = nullptr);

}  // namespace tolvane::platform
