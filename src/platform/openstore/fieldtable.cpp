/*
 * Helpers shared by the open-format item tables. typed() turns a raw field value into its declared
 * FieldType, and FieldsOf() picks the mail, calendar or contact table for an ItemKind. The text
 * helpers trim string lists, strip reply and forward prefixes, map a priority to an importance and
 * map CLASS to a sensitivity. readFile() opens a regular file and reads it up to a fixed cap,
 * optionally giving back the stamp of the file it opened.
 */
#include "platform/openstore/fieldtable.h"

#include "common/filehelpers.h"
#include "common/textdecode.h"
#include "platform/openstore/calendaritem.h"
#include "platform/openstore/contactitem.h"
#include "platform/openstore/mailitem.h"

#include <QFile>
#include <QRegularExpression>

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
        // CleanText can leave nothing, for example text that held only NULs; that returns an
        // invalid QVariant, the same as a missing field.
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    case FieldType::Date: {
        const QDateTime d = v.toDateTime();
        return isPlausible(d) ? QVariant(d) : QVariant();
    }
    // Bool and Int are converted without any check, so text that is not a number reads as 0
    // through QVariant::toInt.
    case FieldType::Bool:
        return QVariant(v.toBool());
    case FieldType::Int:
        return QVariant(v.toInt());
    }
    // Reached only for a value outside the four enumerators.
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
    // end marks where the chain of prefixes stops. For "RE: fw[2]: Hello" the first match sets end
    // to 4 and the second sets it to 11, so "Hello" is returned; a match that does not start at
    // end stops the loop.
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
    // For example, 3 gives 2 (high) and 7 gives 0 (low); 5, 0 and any other number give 1
    // (normal).
    if (priority >= 1 && priority <= 4)
        return 2;
    if (priority >= 6 && priority <= 9)
        return 0;
    return 1;
}

constexpr qint64 kMaxItemFileSize = 256LL * 1024 * 1024;

Result<QByteArray> readFile(const QString &path)
{
    // Encoded to the system's bytes and read without a stamp.
    return readFile(QFile::encodeName(path));
}

Result<QByteArray> readFile(const QByteArray &nativePath, FileStamp *stamp)
{
    auto file = RegularFile::open(nativePath);
    // The stamp is taken from the open file rather than a second lookup of the path, so it
    // describes the bytes read. On failure it is reset to an empty FileStamp, so the caller never
    // keeps a stale one.
    if (stamp)
        *stamp = file ? FileStamp::fromStat(file->status()) : FileStamp();
    if (!file)
        return Result<QByteArray>::failure(file.error());
    return file->read(kMaxItemFileSize);
}

// CLASS: 0 normal, 2 private, 3 confidential; PUBLIC is the default.
QVariant classSensitivity(const QString &cls)
{
    // The comparison is exact and case-sensitive: "private" in lower case gives 0.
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
    // These kinds have no table here and get an empty list.
    case ItemKind::Report:
    case ItemKind::ReadReceipt:
    case ItemKind::MeetingRequest:
        break;
    }
    return {};
}

} // namespace sonavell::openstore
