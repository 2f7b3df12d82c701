/*
 * Reads store files that another program may change while they are read. Fd owns a descriptor
 * opened through RegularFile and closes it, readAt reads exact byte ranges from it, stampOf and
 * entryNames look at files and folders without opening them, and outOfRange is a shared failure
 * for a position with no item.
 */
#include "platform/openstore/storefiles.h"

#include "common/filehelpers.h"

#include <QFile>

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavell::openstore {

Fd::Fd(const QString &path)
{
    // On failure the descriptor stays -1 and the error text is kept for error(). On success
    // release() hands the descriptor to this object, so the destructor is what closes it.
    auto file = RegularFile::open(path);
    m_fd = file ? file->release() : -1;
    m_error = file ? QString() : file.error();
}

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<QByteArray> readAt(int fd, qint64 offset, qint64 length)
{
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    qint64 done = 0;
    // pread may return fewer bytes than asked for, so the loop goes on from where it stopped. A
    // zero length skips the loop and gives an empty array.
    while (done < length) {
        const ssize_t n = ::pread(fd, bytes.data() + done, static_cast<size_t>(length - done),
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 means the end of the file was reached early. For example, 10 bytes asked
        // for where only 6 remain gives 6 and then 0, which is a failure.
        if (n <= 0)
            return Result<QByteArray>::failure(
                QStringLiteral("the file changed while it was read"));
        done += n;
    }
    return Result<QByteArray>(std::move(bytes));
}

FileStamp stampOf(const QByteArray &nativePath)
{
    struct stat st;
    // When stat fails, the result is a default FileStamp.
    return ::stat(nativePath.constData(), &st) == 0 ? FileStamp::fromStat(st) : FileStamp();
}

QList<QByteArray> entryNames(const QString &dir)
{
    QList<QByteArray> names;
    DIR *d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return names;
    while (const dirent *e = ::readdir(d)) {
        // This also drops "." and "..".
        if (e->d_name[0] == '.')
            continue;
        names.append(QByteArray(e->d_name));
    }
    ::closedir(d);
    return names;
}

Result<StoreItemPtr> outOfRange()
{
    return Result<StoreItemPtr>::failure(QStringLiteral("no item at that position"));
}

} // namespace sonavell::openstore
