#pragma once

#include "platform/filestamp.h"
#include "platform/mailstore.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <map>
#include <mutex>

namespace sonavell::openstore {

// Listings run on several threads at once; each folder's listing starts its own account.
class SkipLog
{
public:
    void restart(DefaultFolder folder, QList<SkippedFile> files = {})
    {
        const std::lock_guard lock(m_mutex);
        m_files[folder] = std::move(files);
    }
    void add(DefaultFolder folder, SkippedFile file)
    {
        const std::lock_guard lock(m_mutex);
        QList<SkippedFile> &files = m_files[folder];
        if (!files.contains(file))
            files.append(std::move(file));
    }
    QList<SkippedFile> all() const
    {
        const std::lock_guard lock(m_mutex);
        QList<SkippedFile> result;
        for (const auto &[folder, files] : m_files) {
            for (const SkippedFile &f : files) {
                const bool told =
                    std::any_of(result.cbegin(), result.cend(),
                                [&](const SkippedFile &r) { return r.file == f.file; });
                if (!told)
                    result.append(f);
            }
        }
        return result;
    }

private:
    mutable std::mutex m_mutex;
    std::map<DefaultFolder, QList<SkippedFile>> m_files;
};

// What a mail program that keeps state apart from the file says of a message: where it has
// the say, the message's own status headers are not asked.
struct MailMarks
{
    bool unread = false;
    bool flagged = false;
};

// ---- files that another program may change at any time ----

class Fd
{
public:
    explicit Fd(const QString &path);
    ~Fd();
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }
    const QString &error() const { return m_error; }

private:
    int m_fd;
    QString m_error;
};

// Exactly length bytes at offset; a file that shrank under the read is a failure.
Result<QByteArray> readAt(int fd, qint64 offset, qint64 length);

FileStamp stampOf(const QByteArray &nativePath);

// The names of a folder's entries, hidden ones left out; unsorted. Folders are among them: one
// where a file should be fails when read, and is told as skipped.
QList<QByteArray> entryNames(const QString &dir);

Result<StoreItemPtr> outOfRange();

} // namespace sonavell::openstore
