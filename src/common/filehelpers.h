#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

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

// What a read does with a file larger than its cap: fail, or give the file's first cap bytes.
enum class OverCap { Fail, Head };

// The one way a file of a mail store or a mail program's profile is opened: for reading, after
// links, and only when it is a regular file. A FIFO, device, socket or folder in a file's place
// is refused without blocking and without being read. Reads end at the size the file had when
// it was opened, so a file that grows, or claims no size, cannot make them endless.
class RegularFile
{
public:
    [[nodiscard]] static Result<RegularFile> open(const QByteArray &nativePath);
    [[nodiscard]] static Result<RegularFile> open(const QString &path);

    RegularFile(RegularFile &&other) noexcept;
    RegularFile &operator=(RegularFile &&other) noexcept;
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;
    ~RegularFile();

    int descriptor() const { return m_fd; }
    // The descriptor, now the caller's to close.
    int release();
    const struct stat &status() const { return m_status; }
    qint64 size() const { return qint64(m_status.st_size); }

    // The file's bytes from its start, up to the size it was opened with.
    [[nodiscard]] Result<QByteArray> read(qint64 cap, OverCap overCap = OverCap::Fail) const;

private:
    RegularFile(int fd, const struct stat &status) : m_fd(fd), m_status(status) {}
    int m_fd = -1;
    struct stat m_status = {};
};

[[nodiscard]] Result<QByteArray> ReadRegularFile(const QString &path, qint64 cap,
                                                 OverCap overCap = OverCap::Fail,
                                                 struct stat *opened = nullptr);

} // namespace sonavell
