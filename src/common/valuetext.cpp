#include "common/valuetext.h"

namespace sonavell {

namespace {
// CLDR's short forms are terser than a desktop's: spoken dates want the full year and
// times their seconds.
QString dateFormat(const QLocale &locale)
{
    QString f = locale.dateFormat(QLocale::ShortFormat);
    if (!f.contains(QStringLiteral("yyyy")))
        f.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return f;
}

QString timeFormat(const QLocale &locale)
{
    QString f = locale.timeFormat(QLocale::ShortFormat);
    if (!f.contains(QLatin1Char('s'))) {
        const int m = f.indexOf(QStringLiteral("mm"));
        if (m >= 0)
            f.insert(m + 2, QStringLiteral(":ss"));
    }
    return f;
}
} // namespace

QString TrimSpaces(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from] == QLatin1Char(' '))
        ++from;
    while (to > from && text[to - 1] == QLatin1Char(' '))
        --to;
    return text.mid(from, to - from);
}

QString DateToText(const QDateTime &value, const QLocale &locale)
{
    if (!value.isValid())
        return QString();
    const QString date = locale.toString(value.date(), dateFormat(locale));
    if (value.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + locale.toString(value.time(), timeFormat(locale));
}

QString VariantToText(const QVariant &value, const QLocale &locale)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime:
        return DateToText(value.toDateTime(), locale);
    case QMetaType::QDate:
        return DateToText(QDateTime(value.toDate(), QTime(0, 0)), locale);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    default:
        return value.toString();
    }
}

QString JoinNames(std::initializer_list<QString> parts, const QString &separator)
{
    QStringList out;
    for (const QString &p : parts) {
        if (!p.isEmpty())
            out.append(p);
    }
    return out.join(separator);
}

QString WithParenthesis(const QString &first, const QString &second)
{
    if (first.isEmpty() || second.isEmpty())
        return first + second;
    return first + QStringLiteral(" (") + second + QLatin1Char(')');
}

} // namespace sonavell
