/*
 * Reads vCard data of versions 2.1, 3.0 and 4.0 into Card and Property values. parseCards first
 * rewrites UTF-16 input as UTF-8 and drops a UTF-8 byte order mark. Parser then cuts the bytes
 * into physical lines and joins them into logical lines; the joining depends on each line's head,
 * which is parsed once its first unquoted ":" arrives. Complete logical lines drive a stack of
 * open cards, and lines outside any card are held as orphans. finish() drops cards that hold
 * nothing but VERSION, and the Property accessors undo value escapes only when they are asked for.
 */
#include "platform/vcard/vcardreader.h"

#include "common/filehelpers.h"
#include "common/textdecode.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <vector>

namespace sonavell::vcard {

namespace {

// Far beyond any address book a person keeps.
constexpr qint64 kMaxCardFileBytes = 256LL * 1024 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

// Letters, digits and the few marks real writers put into names ("X-messaging/aim-All").
bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '/';
}

// Decides whether an unindented physical line still continues a 2.1 base64 value; "=" is included
// for the padding.
bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

// Gives -1 for anything that is not a hex digit, so decodeQuotedPrintable keeps such an "=" as it
// is.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Only spaces and tabs are stripped; the result is a view into the same bytes, so those bytes must
// outlive it. Example: " \tA " gives "A".
QByteArrayView trimmed(QByteArrayView v)
{
    qsizetype b = 0;
    qsizetype e = v.size();
    while (b < e && isSpace(v[b]))
        ++b;
    while (e > b && isSpace(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

bool isAscii(QByteArrayView v)
{
    for (char c : v) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// The declared charset when it decodes cleanly, else UTF-8 when valid, else windows-1252.
QString decodeText(QByteArrayView bytes, const QByteArray &charset)
{
    // ASCII bytes read as Latin-1 give the same characters as any ASCII-based charset, so the
    // charset lookup is skipped.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    if (!charset.isEmpty()) {
        // An unknown charset name leaves the decoder invalid, and bytes that are not valid in the
        // charset set hasError(); both fall through to the UTF-8 or windows-1252 guess.
        QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
        if (decoder.isValid()) {
            QString s = decoder.decode(bytes);
            if (!decoder.hasError())
                return s;
        }
    }
    return DecodeUtf8OrWindows1252(bytes);
}

// Each "=" followed by two hex digits, upper or lower case, becomes one byte. For example "=C3=a9"
// becomes 0xC3 0xA9. An "=" with fewer than two characters after it, or with a non-hex digit, is
// copied unchanged.
QByteArray decodeQuotedPrintable(QByteArrayView in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '=' && i + 2 < in.size()) {
            const int hi = hexDigit(in[i + 1]);
            const int lo = hexDigit(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

struct RawParam
{
    QByteArray name; // upper case; empty for a bare 2.1 value
    QByteArray value;
};

// colon is the index in the logical line of the ":" that ends the head, so the value starts at
// colon + 1; -1 means no such ":" was found.
struct Head
{
    QByteArray group;
    QByteArray name;
    std::vector<RawParam> params;
    qsizetype colon = -1;
};

// Parses one ";"-separated parameter. The name ends at the first "=" that comes before any quote,
// and a name holding anything outside isNameChar drops the whole parameter. Every quote is removed
// from the value. 'TYPE="work,voice"' gives (TYPE, work,voice), while 'WORK' gives (empty name,
// WORK).
void addParam(std::vector<RawParam> &params, QByteArrayView text)
{
    text = trimmed(text);
    if (text.isEmpty())
        return;
    RawParam p;
    qsizetype eq = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            break;
        if (text[i] == '=') {
            eq = i;
            break;
        }
    }
    QByteArrayView valueText = text;
    if (eq >= 0) {
        const QByteArrayView name = trimmed(text.first(eq));
        for (char c : name) {
            if (!isNameChar(c))
                return;
        }
        p.name = name.toByteArray().toUpper();
        valueText = text.sliced(eq + 1);
    }
    p.value.reserve(valueText.size());
    for (char c : valueText) {
        if (c != '"')
            p.value.append(c);
    }
    p.value = trimmed(p.value).toByteArray();
    // Only a parameter with neither name nor value is dropped, so "TYPE=" is kept with an empty
    // value.
    if (p.name.isEmpty() && p.value.isEmpty())
        return;
    params.push_back(std::move(p));
}

// Group, name and parameters up to the first ":" that is not inside a quoted parameter value.
std::optional<Head> parseHead(QByteArrayView line, bool honourQuotes)
{
    Head head;
    qsizetype nameEnd = -1;
    bool inQuote = false;
    qsizetype paramStart = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (nameEnd < 0) {
            if (c == ';' || c == ':') {
                nameEnd = i;
                paramStart = i + 1;
                if (c == ':') {
                    head.colon = i;
                    break;
                }
            }
            continue;
        }
        if (honourQuotes && c == '"') {
            inQuote = !inQuote;
        } else if (!inQuote && (c == ';' || c == ':')) {
            addParam(head.params, line.sliced(paramStart, i - paramStart));
            paramStart = i + 1;
            if (c == ':') {
                head.colon = i;
                break;
            }
        }
    }
    if (head.colon < 0)
        return std::nullopt;

    const QByteArrayView fullName = trimmed(line.first(nameEnd));
    // The group is split off at the last dot, so "item1.TEL" gives group item1 and name TEL, and
    // "a.b.TEL" gives group "a.b"; this is why only the group may contain dots.
    const qsizetype dot = fullName.lastIndexOf('.');
    head.name = (dot >= 0 ? fullName.sliced(dot + 1) : fullName).toByteArray();
    head.group = dot >= 0 ? fullName.first(dot).toByteArray() : QByteArray();
    if (head.name.isEmpty())
        return std::nullopt;
    for (char c : head.name) {
        if (!isNameChar(c))
            return std::nullopt;
    }
    for (char c : head.group) {
        if (!isNameChar(c) && c != '.')
            return std::nullopt;
    }
    return head;
}

// The last matching parameter wins. A bare "BASE64" or "QUOTED-PRINTABLE" counts as in 2.1, but a
// bare "B" does not; the result only steers how Parser joins lines, and makeProperty decides the
// encoding again itself.
QByteArray encodingOf(const Head &head)
{
    QByteArray encoding;
    for (const RawParam &p : head.params) {
        const QByteArray v = p.value.toUpper();
        if (p.name == "ENCODING")
            encoding = v;
        else if (p.name.isEmpty() && (v == "QUOTED-PRINTABLE" || v == "BASE64"))
            encoding = v;
    }
    return encoding;
}

bool isBinaryEncoding(const QByteArray &upperEncoding)
{
    return upperEncoding == "BASE64" || upperEncoding == "B";
}

bool equalsIgnoreCase(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

// Keeps a quoted-printable soft break at the end of a card's last value from swallowing END:VCARD
// or the next BEGIN:VCARD.
bool isCardBoundary(QByteArrayView physical)
{
    const QByteArrayView t = trimmed(physical);
    return equalsIgnoreCase(t, "END:VCARD") || equalsIgnoreCase(t, "BEGIN:VCARD");
}

// RFC 6868 caret escapes in 4.0 parameter values.
QString uncaret(const QString &v)
{
    // Only "^n", "^N", "^^" and "^'" are replaced, so "a^'b^'" becomes a"b"; any other caret,
    // including one at the very end, stays as written.
    if (!v.contains(u'^'))
        return v;
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == u'^' && i + 1 < v.size()) {
            const QChar n = v[i + 1];
            if (n == u'n' || n == u'N') {
                out += u'\n';
                ++i;
                continue;
            }
            if (n == u'^' || n == u'\'') {
                out += n == u'^' ? u'^' : u'"';
                ++i;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

// Any other backslash pair, such as "\t", and a trailing lone backslash are kept as they stand.
QString unescape(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar n = value[i + 1];
            if (n == u'n' || n == u'N') {
                out += u'\n';
                ++i;
                continue;
            }
            if (n == u',' || n == u';' || n == u'\\') {
                out += n;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Splits on the unescaped separator, escapes left in place.
QList<QStringView> splitRaw(QStringView value, QChar separator)
{
    QList<QStringView> parts;
    qsizetype start = 0;
    // The character after a backslash is skipped, so "a\;b;c" splits into "a\;b" and "c". The
    // result always has at least one part; an empty value gives one empty part.
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\') {
            ++i;
        } else if (value[i] == separator) {
            parts.append(value.sliced(start, i - start));
            start = i + 1;
        }
    }
    parts.append(value.sliced(start));
    return parts;
}

QStringList unescapeSplit(const QString &value, QChar separator)
{
    QStringList parts;
    for (QStringView raw : splitRaw(value, separator))
        parts.append(unescape(raw));
    return parts;
}

// Turns the byte stream into logical lines and the logical lines into cards.
class Parser
{
public:
    QList<Card> run(QByteArrayView data)
    {
        qsizetype pos = 0;
        const qsizetype size = data.size();
        while (pos < size) {
            qsizetype end = pos;
            while (end < size && data[end] != '\n' && data[end] != '\r')
                ++end;
            onPhysicalLine(data.sliced(pos, end - pos));
            // A last line without a terminator, and a terminator at the very end of the data, both
            // end the loop here.
            if (end >= size)
                break;
            // "\r\n", "\n", "\r" and the iOS "\r\r\n" each end one line.
            qsizetype next = end + 1;
            if (data[end] == '\r') {
                if (next < size && data[next] == '\n')
                    ++next;
                else if (next + 1 < size && data[next] == '\r' && data[next + 1] == '\n')
                    next += 2;
            }
            pos = next;
        }
        // The last logical line is still pending, since only a later line or a blank line flushes
        // one.
        flush();
        return finish();
    }

private:
    struct Pending
    {
        // The logical line built so far, with folding whitespace, soft breaks and base64 line
        // breaks already removed.
        QByteArray bytes;
        bool active = false;
        std::optional<Head> head; // parsed once the first unquoted ":" has been seen
        // Set once the first unquoted ":" has been seen; from then on the head is never parsed
        // again, even if parsing failed.
        bool headTried = false;
        // Where the quote scan in append() goes on, so that every byte is scanned only once as
        // parts come in.
        qsizetype scanPos = 0;
        bool inQuote = false;
        bool qp = false;
        bool base64 = false;
        bool softBreak = false; // last physical line ended in a QP "="
        bool backslash = false; // last physical line ended in a lone "\"
    };

    void onPhysicalLine(QByteArrayView line)
    {
        Pending &p = m_pending;
        // The checks run in order of strength: after a soft break the next physical line is taken
        // verbatim, even when it is blank or indented.
        if (p.active && p.softBreak && !isCardBoundary(line)) {
            append(line);
            return;
        }
        // A blank line ends the logical line and adds nothing to it.
        if (line.isEmpty()) {
            flush();
            return;
        }
        // Folding removes a single space or tab. In a base64 value every leading blank is removed,
        // since none of them can be data.
        if (p.active && isSpace(line[0])) {
            qsizetype skip = 1;
            if (p.head && p.base64) {
                while (skip < line.size() && isSpace(line[skip]))
                    ++skip;
            }
            append(line.sliced(skip));
            return;
        }
        // 2.1 base64 values go on over unindented lines; the next property breaks the run because
        // ":" is not a base64 character.
        if (p.active && p.head && p.base64) {
            const QByteArrayView t = trimmed(line);
            bool all = true;
            for (char c : t) {
                if (!isBase64Char(c)) {
                    all = false;
                    break;
                }
            }
            if (all) {
                append(t);
                return;
            }
        }
        // A value ended by an odd backslash, followed by a line without ":", is read as an escaped
        // line break. The added "n" turns "NOTE:a\" plus "b" into "NOTE:a\nb".
        if (p.active && p.backslash && !line.contains(':')) {
            p.bytes.append('n');
            append(line);
            return;
        }
        flush();
        // Leading blanks on a line that has nothing to continue are dropped instead of being taken
        // as folding.
        if (isSpace(line[0]))
            line = trimmed(line);
        p.active = true;
        append(line);
    }

    void append(QByteArrayView part)
    {
        Pending &p = m_pending;
        const qsizetype before = p.bytes.size();
        p.bytes.append(part);
        if (!p.headTried) {
            // Quotes are tracked across every appended part, so a head split over folded lines is
            // still cut at the right ":".
            for (qsizetype i = p.scanPos; i < p.bytes.size(); ++i) {
                const char c = p.bytes[i];
                if (c == '"') {
                    p.inQuote = !p.inQuote;
                } else if (c == ':' && !p.inQuote) {
                    p.headTried = true;
                    p.head = parseHead(p.bytes, true);
                    if (p.head) {
                        const QByteArray enc = encodingOf(*p.head);
                        p.qp = enc == "QUOTED-PRINTABLE";
                        p.base64 = isBinaryEncoding(enc);
                    }
                    break;
                }
            }
            p.scanPos = p.bytes.size();
        }
        // Both flags describe only the part just added, so they are cleared before they are worked
        // out again.
        p.softBreak = false;
        p.backslash = false;
        if (!p.head)
            return;
        const qsizetype colon = p.head->colon;
        if (p.qp) {
            qsizetype e = p.bytes.size();
            // Only "=" and blanks in the newly added part and after the colon count. In
            // "NOTE;ENCODING=QUOTED-PRINTABLE:abc=" the "=" in the head is ignored and the
            // trailing one is cut off.
            const qsizetype floor = std::max(colon + 1, before);
            while (e > floor && isSpace(p.bytes[e - 1]))
                --e;
            if (e > floor && p.bytes[e - 1] == '=') {
                p.bytes.truncate(e - 1);
                p.softBreak = true;
            }
        } else if (!p.base64) {
            // Counts the backslashes at the end of the value: "a\" escapes the line break, while
            // "a\\" is an escaped backslash and does not continue.
            qsizetype n = 0;
            for (qsizetype i = p.bytes.size() - 1; i > colon && p.bytes[i] == '\\'; --i)
                ++n;
            p.backslash = n % 2 == 1;
        }
    }

    void flush()
    {
        Pending &p = m_pending;
        // A Pending that was never activated is only reset, so blank lines in a row produce
        // nothing.
        if (p.active)
            onLogicalLine(p.bytes, p.head);
        QByteArray buffer = std::move(p.bytes);
        buffer.resize(0); // keeps its capacity for the next line
        // Resetting the whole struct also clears the head, the quote state and all flags before
        // the next line.
        p = Pending();
        p.bytes = std::move(buffer);
    }

    void onLogicalLine(const QByteArray &bytes, std::optional<Head> head)
    {
        // A line holding a NUL byte is dropped whole.
        if (bytes.contains('\0'))
            return;
        // No head means that no unquoted ":" was ever seen, for example because of an unbalanced
        // quote, so the head is parsed again with quotes ignored.
        if (!head)
            head = parseHead(bytes, false);
        if (!head)
            return;
        const QByteArrayView valueBytes = QByteArrayView(bytes).sliced(head->colon + 1);

        if (equalsIgnoreCase(head->name, "BEGIN")) {
            if (equalsIgnoreCase(trimmed(valueBytes), "VCARD")) {
                // Orphans gathered before a BEGIN are thrown away; only an END with no open card
                // turns them into a card.
                m_orphans.clear();
                // A nested BEGIN pushes another card, and cards stay in the order of their BEGIN
                // lines, so an inner card comes after the card around it.
                m_open.push_back(m_cards.size());
                m_cards.push_back(Card());
            }
            return;
        }
        if (equalsIgnoreCase(head->name, "END")) {
            if (equalsIgnoreCase(trimmed(valueBytes), "VCARD")) {
                // END:VCARD with no open card and no orphans is ignored.
                if (!m_open.empty()) {
                    m_open.pop_back();
                } else if (!m_orphans.isEmpty()) {
                    // Content whose BEGIN is missing still makes a card once END closes it.
                    Card card;
                    card.properties = std::move(m_orphans);
                    m_orphans.clear();
                    for (const Property &prop : std::as_const(card.properties)) {
                        if (prop.name == u"VERSION" && card.version.isEmpty())
                            card.version = prop.value.trimmed();
                    }
                    m_cards.push_back(std::move(card));
                }
            }
            return;
        }

        Property prop = makeProperty(*head, valueBytes);
        // Lines outside any card wait as orphans until an END adopts them or a BEGIN discards
        // them.
        if (m_open.empty()) {
            m_orphans.append(std::move(prop));
            return;
        }
        if (prop.name == u"VERSION" && m_cards[m_open.back()].first(prop.name)) {
            // A second VERSION means this card's END and the next one's BEGIN were lost.
            m_open.pop_back();
            m_open.push_back(m_cards.size());
            m_cards.push_back(Card());
        }
        Card &card = m_cards[m_open.back()];
        if (prop.name == u"VERSION" && card.version.isEmpty())
            card.version = prop.value.trimmed();
        card.properties.append(std::move(prop));
    }

    // CHARSET is read first because the parameter values themselves are decoded with it. Bare 2.1
    // parameters are sorted by value, so "TEL;WORK;VOICE:" gives (TYPE, WORK) and (TYPE, VOICE),
    // and the last ENCODING wins.
    static Property makeProperty(const Head &head, QByteArrayView valueBytes)
    {
        Property prop;
        prop.group = QString::fromLatin1(head.group);
        prop.name = UpperCase(QString::fromLatin1(head.name));
        QByteArray encoding;
        QByteArray charset;
        for (const RawParam &raw : head.params) {
            if (raw.name == "CHARSET")
                charset = raw.value;
        }
        for (const RawParam &raw : head.params) {
            QString name = QString::fromLatin1(raw.name);
            const QString value = decodeText(raw.value, charset);
            if (name.isEmpty()) {
                const QString upper = UpperCase(value);
                const bool isEncoding = upper == u"QUOTED-PRINTABLE" || upper == u"BASE64" ||
                                        upper == u"8BIT" || upper == u"7BIT";
                name = isEncoding ? QStringLiteral("ENCODING") : QStringLiteral("TYPE");
            }
            if (name == u"ENCODING")
                encoding = UpperCase(value).toLatin1();
            prop.params.append({name, value});
        }

        // The base64 text is kept with its blanks removed; binaryData() decodes it later.
        if (isBinaryEncoding(encoding)) {
            QByteArray compact;
            compact.reserve(valueBytes.size());
            bool printable = true;
            for (char c : valueBytes) {
                if (isSpace(c))
                    continue;
                if (c <= ' ' || static_cast<unsigned char>(c) >= 0x7F) {
                    printable = false;
                    break;
                }
                compact.append(c);
            }
            // Binary never becomes text; junk in the base64 drops the value instead.
            if (printable)
                prop.value = QString::fromLatin1(compact);
            return prop;
        }
        if (encoding == "QUOTED-PRINTABLE") {
            QByteArray decoded = decodeQuotedPrintable(valueBytes);
            // "=00" would otherwise put NUL characters into the text, so those bytes are removed
            // before decoding.
            decoded.replace('\0', QByteArray());
            prop.value = decodeText(decoded, charset);
        } else {
            prop.value = decodeText(valueBytes, charset);
        }
        return prop;
    }

    // Every card begun, including unterminated ones and ones made from orphans, passes through
    // here.
    QList<Card> finish()
    {
        QList<Card> cards;
        cards.reserve(qsizetype(m_cards.size()));
        for (Card &card : m_cards) {
            bool content = false;
            for (const Property &prop : std::as_const(card.properties)) {
                // content ends up true as soon as one property is not VERSION, so an empty card
                // and a VERSION-only card are both skipped.
                content = prop.name != u"VERSION";
                if (content)
                    break;
            }
            if (!content)
                continue;
            // Carets are undone only here because VERSION can come after the parameters it
            // governs.
            if (card.version.startsWith(u'4')) {
                for (Property &prop : card.properties) {
                    for (auto &param : prop.params)
                        param.second = uncaret(param.second);
                }
            }
            cards.append(std::move(card));
        }
        return cards;
    }

    Pending m_pending;
    std::vector<Card> m_cards;  // every card begun, in file order
    // Holds indices, not references, because push_back on m_cards can move the cards.
    std::vector<size_t> m_open; // nested or unterminated cards, innermost last
    QList<Property> m_orphans;  // lines seen outside any card
};

// Files saved by Windows tools as UTF-16 come back to the byte-oriented parser as UTF-8.
QByteArray normalizedInput(const QByteArray &data)
{
    // An odd trailing byte is left out. If a decoding error occurs, every replacement character is
    // removed from the text.
    auto fromUtf16 = [](QByteArrayView bytes, QStringDecoder::Encoding enc) {
        QStringDecoder decoder(enc, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes.first(bytes.size() & ~qsizetype(1)));
        if (decoder.hasError())
            text.remove(QChar::ReplacementCharacter);
        return text.toUtf8();
    };
    const QByteArrayView v(data);
    if (v.startsWith("\xFF\xFE"))
        return fromUtf16(v.sliced(2), QStringDecoder::Utf16LE);
    if (v.startsWith("\xFE\xFF"))
        return fromUtf16(v.sliced(2), QStringDecoder::Utf16BE);
    // Without a byte order mark, UTF-16 is guessed from the first four bytes: ASCII text as
    // "B\0E\0" is little-endian and "\0B\0E" is big-endian.
    if (v.size() >= 4 && v[1] == '\0' && v[3] == '\0' && v[0] != '\0' && v[2] != '\0')
        return fromUtf16(v, QStringDecoder::Utf16LE);
    if (v.size() >= 4 && v[0] == '\0' && v[2] == '\0' && v[1] != '\0' && v[3] != '\0')
        return fromUtf16(v, QStringDecoder::Utf16BE);
    // The UTF-16 checks come first, and a UTF-8 byte order mark is simply removed.
    if (v.startsWith("\xEF\xBB\xBF"))
        return data.mid(3);
    return data;
}

} // namespace

// Gathers the values of every parameter of that name, compared case-insensitively; each is split
// on commas, trimmed and upper-cased, and empty pieces are left out.
QStringList Property::paramValues(const QString &paramName) const
{
    QStringList out;
    for (const auto &p : params) {
        if (p.first.compare(paramName, Qt::CaseInsensitive) != 0)
            continue;
        for (const QString &part : p.second.split(u',')) {
            const QString v = UpperCase(part.trimmed());
            if (!v.isEmpty())
                out.append(v);
        }
    }
    return out;
}

bool Property::hasType(const QString &type) const
{
    const QString upper = UpperCase(type);
    if (paramValues(QStringLiteral("TYPE")).contains(upper))
        return true;
    if (upper == u"PREF") {
        for (const auto &p : params) {
            // Parameter names are stored upper case by makeProperty, so an exact comparison finds
            // a 4.0 "PREF=1".
            if (p.first == u"PREF")
                return true;
        }
    }
    return false;
}

QStringList Property::components() const
{
    return unescapeSplit(value, u';');
}

QStringList Property::values() const
{
    return unescapeSplit(value, u',');
}

QString Property::text() const
{
    return unescape(value);
}

bool Property::isBinary() const
{
    for (const auto &p : params) {
        if (p.first == u"ENCODING" && isBinaryEncoding(UpperCase(p.second).toLatin1()))
            return true;
    }
    return false;
}

QByteArray Property::binaryData() const
{
    if (!isBinary())
        return {};
    // Invalid base64 aborts the decoding and gives empty bytes instead of partial ones.
    auto result =
        QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return result ? *result : QByteArray();
}

// The pointer points into properties and stays valid only while the card is not changed.
const Property *Card::first(const QString &name) const
{
    for (const Property &p : properties) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

QList<const Property *> Card::all(const QString &name) const
{
    QList<const Property *> out;
    for (const Property &p : properties) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            out.append(&p);
    }
    return out;
}

QString Card::displayName() const
{
    if (const Property *fn = first(QStringLiteral("FN"))) {
        const QString t = fn->text().trimmed();
        if (!t.isEmpty())
            return t;
    }
    if (const Property *n = first(QStringLiteral("N"))) {
        // Example: N "Richter;James;;Dr.;Jr." visited in the order 3, 1, 2, 0, 4 gives "Dr. James
        // Richter Jr."; the empty middle name adds nothing.
        const QList<QStringView> c = splitRaw(n->value, u';');
        QStringList parts;
        // N is family;given;middle;prefix;suffix, spoken prefix given middle family suffix; each
        // may be a list ("Richter,James").
        for (int index : {3, 1, 2, 0, 4}) {
            if (index >= c.size())
                continue;
            for (QStringView item : splitRaw(c.at(index), u',')) {
                const QString part = unescape(item).simplified();
                if (!part.isEmpty())
                    parts.append(part);
            }
        }
        if (!parts.isEmpty())
            return parts.join(u' ');
    }
    // components() always returns at least one element, so constFirst has an element to give even
    // for an empty ORG.
    if (const Property *org = first(QStringLiteral("ORG")))
        return org->components().constFirst().trimmed();
    return {};
}

QList<Card> parseCards(const QByteArray &data)
{
    const QByteArray input = normalizedInput(data);
    Parser parser;
    return parser.run(input);
}

Result<QList<Card>> readCardFile(const QString &path)
{
    // A failed read passes on its error unchanged; parsing that follows never fails.
    const auto data = ReadRegularFile(path, kMaxCardFileBytes);
    if (!data)
        return Result<QList<Card>>::failure(data.error());
    return parseCards(*data);
}

} // namespace sonavell::vcard
