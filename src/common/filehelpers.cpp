/*
 * Path helpers and a guarded file reader. Typed folders and paths are made absolute and clean, and
 * files are deleted by a name that may hold * and ? wildcards. RegularFile owns a descriptor that
 * it opens only when the file is regular, closes on destruction unless released, and hands on by
 * move; read takes at most a cap of bytes from the start. ReadRegularFile runs these in order:
 * open, optionally copy out the status, then read. Failures come back as Result failures carrying
 * the system's error text.
 */
#include "common/filehelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace sonavell {

namespace {
// "*" becomes ".*", "?" becomes "." and every other character is escaped; anchoring makes the
// whole name match, so "a*.wav" matches "a1.wav" but not "xa1.wav".
QRegularExpression wildcardPattern(const QString &name)
{
    QString re;
    for (const QChar c : name) {
        if (c == QLatin1Char('*'))
            re += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            re += QLatin1Char('.');
        else
            re += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(re),
                              QRegularExpression::DotMatchesEverythingOption);
}
} // namespace

QString CleanAbsolutePath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Unlike CleanAbsolutePath, a relative path counts from the home folder, not the working folder:
// "Mail/x/../y" gives home + "/Mail/y", and "~" alone gives home. Empty input stays empty.
QString FolderAsTyped(const QString &typed)
{
    if (typed.isEmpty())
        return typed;
    QString path = typed;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (QDir::isRelativePath(path))
        path = QDir::homePath() + QLatin1Char('/') + path;
    return QDir::cleanPath(path);
}

void DeleteFiles(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? path.left(slash) : QStringLiteral(".");
    const QString name = slash >= 0 ? path.mid(slash + 1) : path;
    if (name.isEmpty())
        return;
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?'))) {
        // A plain name removes a file and never a folder; with wildcards only files are listed,
        // hidden ones included, so "*" also takes dot-files.
        if (!QFileInfo(path).isDir())
            QFile::remove(path);
        return;
    }
    const QDir dir(folder.isEmpty() ? QStringLiteral("/") : folder);
    const QRegularExpression re = wildcardPattern(name);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (re.match(entry).hasMatch())
            QFile::remove(dir.filePath(entry));
    }
}

void MakeFolder(const QString &path)
{
    // Makes one level only; if the folder cannot be made, nothing is reported.
    QDir().mkdir(path);
}

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

const QString kNotRegular = QStringLiteral("not a regular file");

} // namespace

Result<RegularFile> RegularFile::open(const QString &path)
{
    return open(QFile::encodeName(path));
}

Result<RegularFile> RegularFile::open(const QByteArray &nativePath)
{
    using R = Result<RegularFile>;
    // A look before the open keeps devices from being opened at all (some act on an open);
    // the look after it is the one that counts, as the name may change in between.
    struct stat before;
    // stat follows symbolic links, so a link to a regular file passes.
    if (::stat(nativePath.constData(), &before) != 0)
        return R::failure(errnoText(errno));
    if (!S_ISREG(before.st_mode))
        return R::failure(kNotRegular);
    // O_NONBLOCK: a FIFO put in the file's place meanwhile would block the open until a writer
    // came. O_NOCTTY: nor may a terminal become ours.
    int fd = -1;
    // An open cut short by a signal is tried again.
    do
        fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return R::failure(errnoText(errno));
    struct stat st;
    // The descriptor's own status decides, whatever the name points at by now.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return R::failure(kNotRegular);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Blocking is set back so reads behave as usual on the open file.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // errno is kept before close, which may change it.
        const int error = errno;
        ::close(fd);
        return R::failure(errnoText(error));
    }
    return R(RegularFile(fd, st));
}

// The moved-from object holds -1, so its destructor closes nothing.
RegularFile::RegularFile(RegularFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_status(other.m_status)
{
}

RegularFile &RegularFile::operator=(RegularFile &&other) noexcept
{
    // Without this check a self-move would close the descriptor it goes on holding.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_status = other.m_status;
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// After this the caller owns the descriptor and must close it; the object never will.
int RegularFile::release()
{
    return std::exchange(m_fd, -1);
}

// pread reads from offset 0 without moving the descriptor's own position. With size 10 and cap 4,
// OverCap::Fail gives a failure and any other OverCap gives the first 4 bytes.
Result<QByteArray> RegularFile::read(qint64 cap, OverCap overCap) const
{
    using R = Result<QByteArray>;
    if (m_fd < 0)
        return R::failure(QStringLiteral("the file is not open"));
    if (size() > cap && overCap == OverCap::Fail)
        return R::failure(QStringLiteral("file too large"));
    const qint64 wanted = std::min(size(), cap);
    QByteArray bytes(static_cast<qsizetype>(wanted), Qt::Uninitialized);
    qint64 done = 0;
    while (done < wanted) {
        const ssize_t n = ::pread(m_fd, bytes.data() + done, static_cast<size_t>(wanted - done),
                                  static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return R::failure(errnoText(errno));
        // Cut short while read: what was there is all there is.
        if (n == 0)
            break;
        done += n;
    }
    // A file that shrank while being read gives only the bytes that were there.
    bytes.truncate(static_cast<qsizetype>(done));
    return R(std::move(bytes));
}

Result<QByteArray> ReadRegularFile(const QString &path, qint64 cap, OverCap overCap,
                                   struct stat *opened)
{
    auto file = RegularFile::open(path);
    if (!file)
        return Result<QByteArray>::failure(file.error());
    // The caller gets the status from before the read, which may be used to compare the file
    // later.
    if (opened)
        *opened = file->status();
    return file->read(cap, overCap);
}

} // namespace sonavell
