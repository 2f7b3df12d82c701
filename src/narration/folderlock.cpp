/*
 * Takes an exclusive, non-blocking flock on a lock file it creates in the storage folder. The
 * descriptor stays open between calls, so a refused attempt is retried on the same one, and the
 * destructor's close releases the lock.
 */
#include "narration/folderlock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sonavell {

StorageFolderLock::~StorageFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // the lock goes with the descriptor
}

Result<bool> StorageFolderLock::tryLock(const QString &folder)
{
    if (m_locked)
        return true;
    if (m_fd < 0) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + FileName());
        // O_CLOEXEC keeps processes started later from inheriting the descriptor, and with it the
        // lock.
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return Result<bool>::failure(
                QStringLiteral("cannot open the lock file in %1: %2")
                    .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_locked = true;
        return true;
    }
    // An interrupted call is reported like a held lock, so the caller simply tries again.
    if (errno == EWOULDBLOCK || errno == EINTR)
        return false;
    return Result<bool>::failure(QStringLiteral("cannot lock %1: %2")
                                     .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace sonavell
