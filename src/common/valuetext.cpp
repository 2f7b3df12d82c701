#include "common/valuetext.h"

#include <QTextBoundaryFinder>

#include <algorithm>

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

namespace {

bool isControl(char16_t c)
{
    // C0, DEL and C1, and the two separators that some programs take for line breaks.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// Where the escape sequence that starts at `at` (an ESC or a C1 CSI) ends.
qsizetype escapeEnd(const QString &text, qsizetype at)
{
    const qsizetype size = text.size();
    const auto in = [&](qsizetype i, char16_t low, char16_t high) {
        return i < size && text[i].unicode() >= low && text[i].unicode() <= high;
    };
    qsizetype i = at + 1;
    const bool csi = text[at].unicode() == 0x9b || (text[at].unicode() == 0x1b && in(i, '[', '['));
    if (csi) {
        if (text[at].unicode() == 0x1b)
            ++i;
        while (in(i, 0x20, 0x3f))
            ++i;
        return in(i, 0x40, 0x7e) ? i + 1 : i;
    }
    if (text[at].unicode() != 0x1b)
        return at + 1;
    if (in(i, ']', ']')) {
        // An operating system command, up to BEL or the string terminator.
        for (++i; i < size; ++i) {
            const char16_t c = text[i].unicode();
            if (c == 0x07 || c == 0x9c)
                return i + 1;
            if (c == 0x1b && in(i + 1, '\\', '\\'))
                return i + 2;
        }
        return size;
    }
    while (in(i, 0x20, 0x2f))
        ++i;
    return in(i, 0x30, 0x7e) ? i + 1 : i;
}

int utf8Bytes(char16_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (QChar::isHighSurrogate(c))
        return 4; // with the low surrogate after it
    if (QChar::isLowSurrogate(c))
        return 0;
    return 3;
}

} // namespace

QString WithoutControls(const QString &text)
{
    const auto first =
        std::find_if(text.begin(), text.end(), [](QChar c) { return isControl(c.unicode()); });
    if (first == text.end())
        return text;
    QString out;
    out.reserve(text.size());
    bool spaced = false; // the last thing written stands for a run of controls
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text[i].unicode();
        if (c == 0x1b || c == 0x9b) {
            i = escapeEnd(text, i);
            continue;
        }
        if (isControl(c)) {
            if (!spaced)
                out += QLatin1Char(' ');
            spaced = true;
            ++i;
            continue;
        }
        out += text[i];
        spaced = false;
        ++i;
    }
    return out;
}

QString CutToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    if (maxBytes <= 0)
        return QString();
    // Every UTF-16 unit takes at least one byte and at most three.
    if (text.size() * 3 <= maxBytes)
        return text;
    // Enough to tell whether a boundary lies after the last unit that may fit.
    const QString head = text.left(maxBytes + 2);
    qsizetype fits = 0; // units that fit, ending between code points
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < head.size(); ++i) {
        bytes += utf8Bytes(head[i].unicode());
        if (bytes > maxBytes)
            break;
        if (!head[i].isHighSurrogate())
            fits = i + 1;
    }
    if (fits == head.size() && head.size() == text.size())
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, head);
    graphemes.toStart();
    qsizetype cut = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0 && at <= fits;
         at = graphemes.toNextBoundary())
        cut = at;
    return text.left(cut > 0 ? cut : fits);
}

QString QuotedInMessage(const QString &text)
{
    constexpr qsizetype shown = 200;
    // Only the start is looked at: the text may be megabytes long.
    const QString start = WithoutControls(text.left(shown * 4));
    const QString cut = CutToUtf8Bytes(start, shown);
    if (cut.size() == start.size() && text.size() <= shown * 4)
        return cut;
    return cut + QStringLiteral("\u2026");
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
