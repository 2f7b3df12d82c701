#pragma once

#include <QFile>
#include <QList>
#include <QString>

#include <sys/stat.h>

namespace sonavell {

// What tells a changed file or folder: size, modification time to the nanosecond, inode.
struct FileStamp
{
    qint64 size = -1;
    qint64 mtimeNs = 0;
    quint64 inode = 0;

    static FileStamp of(const QString &path)
    {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return {};
        return fromStat(st);
    }
    static FileStamp fromStat(const struct stat &st)
    {
        return {static_cast<qint64>(st.st_size),
                static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                static_cast<quint64>(st.st_ino)};
    }
    bool exists() const { return size >= 0; }
    bool operator==(const FileStamp &) const = default;
};

// A SQLite database changes through its journal or write-ahead log as much as through itself.
inline QList<FileStamp> DatabaseStamps(const QString &path)
{
    return {FileStamp::of(path), FileStamp::of(path + QStringLiteral("-wal")),
            FileStamp::of(path + QStringLiteral("-journal"))};
}

} // namespace sonavell
