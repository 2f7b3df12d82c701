#include "platform/thunderbird/messageid.h"

#include <QCryptographicHash>
#include <QList>

namespace sonavell::thunderbird {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

struct Header
{
    QByteArrayView name;
    QByteArrayView value;   // after the colon, continuation lines and their breaks included
    QByteArrayView lineEnd; // of its last line: "\r\n" or "\n"
};

// A line with a colon starts a header; the lines after it that start with a blank continue it;
// a line without a colon is no header (and no part of the digest).
QList<Header> headersOf(QByteArrayView block)
{
    QList<Header> headers;
    qsizetype pos = 0;
    while (pos < block.size()) {
        const qsizetype nl = block.indexOf('\n', pos);
        if (nl < 0)
            break; // a line without its end is not a header line yet
        const QByteArrayView line = block.sliced(pos, nl - pos);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.first(colon).contains('\r')) {
            pos = nl + 1;
            continue;
        }
        qsizetype end = nl; // the '\n' of the header's last line
        while (end + 1 < block.size() && isBlank(block[end + 1])) {
            const qsizetype next = block.indexOf('\n', end + 1);
            if (next < 0)
                break;
            end = next;
        }
        const bool crlf = end > pos && block[end - 1] == '\r';
        const qsizetype valueEnd = crlf ? end - 1 : end;
        headers.append({line.first(colon),
                        block.sliced(pos + colon + 1, valueEnd - pos - colon - 1),
                        block.sliced(valueEnd, end + 1 - valueEnd)});
        pos = end + 1;
    }
    return headers;
}

// The blanks right after the colon, and the rest with each line break (and the blanks around
// it) made one blank and trailing blanks taken off.
std::pair<QByteArrayView, QByteArray> unfolded(QByteArrayView value)
{
    qsizetype lead = 0;
    while (lead < value.size() && isBlank(value[lead]))
        ++lead;
    QByteArray rest;
    rest.reserve(value.size() - lead);
    for (qsizetype i = lead; i < value.size();) {
        const char c = value[i];
        const bool crlf = c == '\r' && i + 1 < value.size() && value[i + 1] == '\n';
        if (c == '\n' || crlf) {
            while (!rest.isEmpty() && isBlank(rest.back()))
                rest.chop(1);
            i += crlf ? 2 : 1;
            while (i < value.size() && isBlank(value[i]))
                ++i;
            rest += ' ';
            continue;
        }
        rest += c;
        ++i;
    }
    while (!rest.isEmpty() && isBlank(rest.back()))
        rest.chop(1);
    return {value.first(lead), rest};
}

QByteArray trimmedBlanks(QByteArray text)
{
    qsizetype from = 0;
    while (from < text.size() && isBlank(text[from]))
        ++from;
    qsizetype to = text.size();
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

QByteArray withoutOnePair(QByteArray text)
{
    if (text.startsWith('<'))
        text.remove(0, 1);
    if (text.endsWith('>'))
        text.chop(1);
    return text;
}

// The digest is of the block as Thunderbird's parse leaves it in memory: each value unfolded and
// shortened in place, the bytes freed up to the first byte of its line end zeroed.
QByteArray madeUpId(const QList<Header> &headers)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    for (const Header &h : headers) {
        const auto [lead, rest] = unfolded(h.value);
        QByteArray line = h.name.toByteArray() + ':' + lead.toByteArray() + rest;
        const qsizetype asWritten = h.name.size() + 1 + h.value.size() + 1;
        line.append(asWritten - line.size(), '\0');
        line += h.lineEnd.sliced(1);
        md5.addData(line);
    }
    return "md5:" + md5.result().toBase64();
}

} // namespace

QByteArray StoredFormOf(QByteArrayView trimmedValue)
{
    QByteArray text = withoutOnePair(trimmedValue.toByteArray());
    if (text.isEmpty())
        return text;
    // A second pair goes too when the first left one in front.
    return text.startsWith('<') ? withoutOnePair(text) : text;
}

QByteArray StoredMessageId(QByteArrayView block)
{
    const QList<Header> headers = headersOf(block);
    QByteArray value;
    for (const Header &h : headers) {
        if (h.name.compare("message-id", Qt::CaseInsensitive) == 0) {
            value = trimmedBlanks(unfolded(h.value).second);
            break;
        }
    }
    const QByteArray stored = StoredFormOf(value);
    if (!stored.isEmpty())
        return stored;
    // "<<>>" leaves nothing only after the second pair: stored so, not made up.
    return withoutOnePair(value).isEmpty() ? madeUpId(headers) : stored;
}

} // namespace sonavell::thunderbird
