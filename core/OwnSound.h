#pragma once
// A task's own alarm sound, field E of its record: "1|count|path" plays the file at `path`
// `count` times instead of the alarm sound list ("-1" as the count: until the ring is
// dismissed); "0|count|" (or anything without a path) rings with the list.
//
// Pure functions and a plain value; any thread.
#include <QString>

namespace tolvane {

struct OwnSound {
    static constexpr int kUntilDismissed = -1;
    static constexpr int kMaxCount = 999;

    bool enabled = false;  // the flag is "1" and a path is given
    int count = 1;         // 1 … 999, or kUntilDismissed
    QString path;          // what the field names (kept even when the flag is "0")

    // Reads a stored field. The count's leading digits count ("3x" is 3); one that names no
    // play (0, or below -1) plays once, and one above kMaxCount plays kMaxCount times, so a
    // damaged field never silences a ring. The path is the rest of the field, "|" included.
    static OwnSound Parse(const QString& field);
    // The field as the task editor writes it.
    QString Field() const;
    // The file's name without its folder, for lists; empty when the task has none.
    QString FileName() const;
};

}  // namespace tolvane
