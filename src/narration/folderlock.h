#pragma once

#include "common/result.h"

#include <QString>

namespace sonavell {

// Keeps the exports into one storage folder apart, Save to MP3 in the window and every
// sonavell-export alike, across processes: an advisory lock on a hidden file in that folder,
// held until this object goes (or its process ends, however it ends).
class StorageFolderLock
{
public:
    StorageFolderLock() = default;
    ~StorageFolderLock();
    StorageFolderLock(const StorageFolderLock &) = delete;
    StorageFolderLock &operator=(const StorageFolderLock &) = delete;

    static QString FileName() { return QStringLiteral(".sonavell-export.lock"); }

    // Takes the lock on the folder when no other export holds it: true when taken, false while
    // another holds it; the reason when the lock file cannot be opened or locked. The folder
    // must exist. Never waits: whoever calls decides how to wait.
    [[nodiscard]] Result<bool> tryLock(const QString &folder);
    bool isLocked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

} // namespace sonavell
