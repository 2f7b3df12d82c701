#pragma once

// Hostile files that tests make for themselves, and guards that turn a reader blocked or
// writing without end into a failed test instead of a hung suite or a full disk.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostile {

inline bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Puts a special file of kind at path: "FIFO", "link to a FIFO" (the FIFO made in folder), or
// else a link to kind itself (/dev/zero…). *fifo is the FIFO a blocked reader waits on, if any.
inline bool placeSpecial(const QString &kind, const QString &path, const QString &folder,
                         QString *fifo)
{
    fifo->clear();
    if (kind == QLatin1String("FIFO")) {
        *fifo = path;
        return makeFifo(path);
    }
    if (kind == QLatin1String("link to a FIFO")) {
        *fifo = folder + QStringLiteral("/fifo");
        return makeFifo(*fifo) && QFile::link(*fifo, path);
    }
    return QFile::link(kind, path);
}

// Runs work on a thread of its own and tells whether it ended by itself within ms. A reader
// blocked on one of fifos is then let go by writers that come and go, so that the test fails
// instead of hanging; a thread that still does not end is left behind.
inline bool endsWithin(std::function<void()> work, int ms, const QStringList &fifos = {})
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->start();
    if (thread->wait(QDeadlineTimer(ms)))
        return true;
    for (int round = 0; round < 300 && !thread->isFinished(); ++round) {
        for (const QString &fifo : fifos) {
            const int fd =
                ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        thread->wait(QDeadlineTimer(100));
    }
    if (!thread->isFinished())
        (void)thread.release();
    return false;
}

// While it lives, no file this process writes grows beyond bytes: a copy without end stops
// with an error (EFBIG) instead of filling the disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = std::min(bytes, m_old.rlim_max);
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_old = {};
    void (*m_handler)(int) = SIG_DFL;
    bool m_ok = false;
};

// While it lives, the temporary folder ($TMPDIR) is folder.
class TemporaryFolder
{
public:
    explicit TemporaryFolder(const QString &folder)
        : m_had(qEnvironmentVariableIsSet("TMPDIR")), m_old(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    ~TemporaryFolder()
    {
        if (m_had)
            qputenv("TMPDIR", m_old);
        else
            qunsetenv("TMPDIR");
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace hostile
