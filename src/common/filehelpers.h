#pragma once

#include <QString>

namespace sonavell {

// Deletes every file named by path, whose last component may hold the wildcards "*" and "?"
// (nothing else is special). Every failure is ignored.
void DeleteFiles(const QString &path);

// Creates that one folder; its parent must exist. Every failure is ignored.
void MakeFolder(const QString &path);

} // namespace sonavell
