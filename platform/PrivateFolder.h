#pragma once
// Folders and files no other local user can reach: where the one-copy lock and socket live,
// and how the program makes the files that hold a user's data.
//
// A folder counts as private when it is a real folder (not a link to one) owned by the user
// and closed to group and others (no bit of 077 set). Every check looks at the folder itself
// (lstat), so a name another user planted first is refused, never followed or reused.
//
// All functions are thread-safe and answer through their result; failures carry a Chinese
// text naming the folder or file and the cause in `Failure::detail`.
#include <QString>
#include <sys/types.h>

#include "platform/Result.h"

namespace tolvane::platform {

// Whether `path` is a private folder of `uid` (see above). Done when it is; failed with the
// reason (missing, not a folder, a link, another owner, open to others) otherwise.
Status CheckPrivateFolder(const QString& path, uid_t uid);

// The user's private runtime folder: `xdgRuntimeDir` when it is set and private, else the
// folder "tolvane-<uid>" under `tempDir`, made 0700 when missing and checked either way (a
// folder of that name made first by someone else is refused, never used). Failed with the
// cause when neither can be had.
Result<QString> PrivateRuntimeFolder(const QString& xdgRuntimeDir, const QString& tempDir, uid_t uid);

// The same for this process: $XDG_RUNTIME_DIR, the system's temporary folder, the effective
// user.
Result<QString> PrivateRuntimeFolder();

// Makes the folder `path` with mode 0700 whatever the umask; the parent must exist. Done
// when it was made, absent when something is already there (left as it is), failed with the
// cause otherwise.
Status MakePrivateFolder(const QString& path);

// Creates the file `path`, which must not exist yet, with mode 0600 whatever the umask, and
// returns its descriptor (open for reading and writing, close-on-exec); the caller closes
// it. A link or any other file at `path` is refused (failed, DbError::Exists).
Result<int> CreatePrivateFile(const QString& path);

}  // namespace tolvane::platform
