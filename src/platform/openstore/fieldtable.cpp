#include "platform/openstore/fieldtable.h"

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

QString joinDisplay(const QList<mime::Mailbox> &boxes)
{
    QStringList names;
    for (const auto &b : boxes)
        names.append(b.display());
    return names.join(QStringLiteral("; "));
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
    static const QRegularExpression prefix(
        QStringLiteral("^\\s*(re|fw|fwd|aw|wg|sv|vs|tr|antw|rif|r)\\s*(\\[\\d+\\])?\\s*:\\s*"),
        QRegularExpression::CaseInsensitiveOption);
    QString s = subject;
    for (;;) {
        const auto m = prefix.match(s);
        if (!m.hasMatch() || m.capturedLength() == 0)
            break;
        s = s.mid(m.capturedLength());
    }
    return s.trimmed();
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

Result<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::failure(file.errorString());
    if (file.size() > kMaxItemFileSize)
        return Result<QByteArray>::failure(QStringLiteral("file too large"));
    return Result<QByteArray>(file.readAll());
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
