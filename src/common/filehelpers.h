#pragma once

#include <QString>

namespace sonavell {

// Deletes every file named by path, whose last component may hold the wildcards "*" and "?"
// (nothing else is special). Every failure is ignored.
void DeleteFiles(const QString &path);

// One spelling per file: absolute (against the working folder), "." and ".." and doubled or
// trailing separators taken out; symbolic links are kept as they are. Two spellings of one path
// compare equal afterwards.
QString CleanAbsolutePath(const QString &path);

// A folder as the user typed it into a setting: "~" and a path relative to the home folder
// both mean a folder below the home folder, whatever the working folder; then as
// CleanAbsolutePath. Empty stays empty.
QString FolderAsTyped(const QString &typed);

// Creates that one folder; its parent must exist. Every failure is ignored.
void MakeFolder(const QString &path);

} // namespace sonavell
