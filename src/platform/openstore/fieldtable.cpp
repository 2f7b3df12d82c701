#include "platform/openstore/fieldtable.h"

#include "common/textdecode.h"
#include "platform/openstore/calendaritem.h"
#include "platform/openstore/contactitem.h"
#include "platform/openstore/mailitem.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavell::openstore {

bool isPlausible(const QDateTime &d)
{
    return d.isValid() && d.date().year() >= 1601 && d.date().year() <= 4500;
}

QVariant typed(FieldType type, const QVariant &v)
{
    if (!v.isValid())
        return {};
    switch (type) {
    case FieldType::Text: {
        // Lone surrogates and NULs come from broken input; neither belongs in spoken text.
        QString s = CleanText(v.toString(), ControlCharacters::Keep);
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    case FieldType::Date: {
        const QDateTime d = v.toDateTime();
        return isPlausible(d) ? QVariant(d) : QVariant();
    }
    case FieldType::Bool:
        return QVariant(v.toBool());
    case FieldType::Int:
        return QVariant(v.toInt());
    }
    return {};
}

QStringList nonEmpty(const QStringList &list)
{
    QStringList out;
    for (const QString &s : list) {
        const QString t = s.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

QString normalizedSubject(const QString &subject)
{
    // \G chains each prefix to the one before, in one pass over the text: a match and a copy
    // per prefix made "re:" written 60,000 times take minutes.
    static const QRegularExpression prefix(
        QStringLiteral("\\G\\s*(re|fw|fwd|aw|wg|sv|vs|tr|antw|rif|r)\\s*(\\[\\d+\\])?\\s*:\\s*"),
        QRegularExpression::CaseInsensitiveOption);
    qsizetype end = 0;
    QRegularExpressionMatchIterator it = prefix.globalMatch(subject);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() != end || m.capturedLength() == 0)
            break;
        end = m.capturedEnd();
    }
    return subject.mid(end).trimmed();
}

int importanceOfPriority(int priority)
{
    if (priority >= 1 && priority <= 4)
        return 2;
    if (priority >= 6 && priority <= 9)
        return 0;
    return 1;
}

constexpr qint64 kMaxItemFileSize = 256LL * 1024 * 1024;

Result<int> openRegularFile(const QString &path)
{
    return openRegularFile(QFile::encodeName(path));
}

Result<int> openRegularFile(const QByteArray &nativePath)
{
    // Without O_NONBLOCK a FIFO would block here until a writer came, for ever.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Result<int>::failure(QString::fromLocal8Bit(std::strerror(errno)));
    // Checked on the opened file: a link can be changed between a look at it and the open.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Result<int>::failure(QStringLiteral("not a regular file"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return Result<int>(fd);
}

Result<QByteArray> readFile(const QString &path)
{
    return readFile(QFile::encodeName(path));
}

Result<QByteArray> readFile(const QByteArray &nativePath, FileStamp *stamp)
{
    const Result<int> fd = openRegularFile(nativePath);
    if (!fd)
        return Result<QByteArray>::failure(fd.error());
    // Bounded by what arrives, not by the size the file claims: it may grow while read. The
    // claim sizes the first buffer, so that a big file is not copied again at every doubling.
    QByteArray bytes;
    struct stat st;
    const bool stated = ::fstat(*fd, &st) == 0;
    if (stamp)
        *stamp = stated ? FileStamp::fromStat(st) : FileStamp();
    if (stated && st.st_size > 0)
        bytes = QByteArray(std::min<qint64>(qint64(st.st_size) + 1, kMaxItemFileSize + 1),
                           Qt::Uninitialized);
    qint64 done = 0;
    Status status = Status::success();
    while (status) {
        if (done == bytes.size())
            bytes.resize(
                std::min<qint64>(std::max<qint64>(bytes.size() * 2, 65536), kMaxItemFileSize + 1));
        const ssize_t n =
            ::read(*fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            status = Status::failure(QString::fromLocal8Bit(std::strerror(errno)));
        else if (n == 0)
            break;
        else if ((done += n) > kMaxItemFileSize)
            status = Status::failure(QStringLiteral("file too large"));
    }
    ::close(*fd);
    if (!status)
        return Result<QByteArray>::failure(status.error());
    bytes.truncate(done);
    return Result<QByteArray>(std::move(bytes));
}

// CLASS: 0 normal, 2 private, 3 confidential; PUBLIC is the default.
QVariant classSensitivity(const QString &cls)
{
    if (cls == QLatin1String("PRIVATE"))
        return 2;
    if (cls == QLatin1String("CONFIDENTIAL"))
        return 3;
    return 0;
}

std::vector<FieldInfo> FieldsOf(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Mail:
        return mailFields();
    case ItemKind::Appointment:
        return calendarFields(ical::ComponentKind::Event);
    case ItemKind::Task:
        return calendarFields(ical::ComponentKind::Todo);
    case ItemKind::Note:
        return calendarFields(ical::ComponentKind::Journal);
    case ItemKind::Contact:
        return contactFields();
    case ItemKind::Report:
    case ItemKind::ReadReceipt:
    case ItemKind::MeetingRequest:
        break;
    }
    return {};
}

} // namespace sonavell::openstore
