#include "platform/openstore/mimemail.h"

#include "common/textdecode.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <gmime/gmime.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace sonavell::mime {

namespace {

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        // 8-bit headers without a charset: UTF-8 when valid, else what Windows mailers write.
        const char *fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(g_mime_parser_options_get_default(), fallback);
    });
}

} // namespace

void UseMallocForGLibSlices()
{
    if (qEnvironmentVariableIsEmpty("G_SLICE"))
        qputenv("G_SLICE", "always-malloc");
}

namespace {

struct GObjectDeleter
{
    void operator()(void *p) const
    {
        if (p)
            g_object_unref(p);
    }
};

QString fromUtf8(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

bool isType(GMimeObject *object, const char *type, const char *subtype)
{
    GMimeContentType *ct = g_mime_object_get_content_type(object);
    return ct && g_mime_content_type_is_type(ct, type, subtype);
}

QByteArray partBytes(GMimePart *part)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return {};
    std::unique_ptr<GMimeStream, GObjectDeleter> out(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, out.get());
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    if (!bytes)
        return {};
    return QByteArray(reinterpret_cast<const char *>(bytes->data), static_cast<int>(bytes->len));
}

QString partText(GMimePart *part)
{
    const char *charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    return DecodeText(partBytes(part), charset ? QByteArray(charset) : QByteArray());
}

// Depth-first walk over the leaf parts, not into attached messages. A stack of its own, not
// recursion: how deep parts nest is up to the sender.
template <typename F> bool walkParts(GMimeObject *object, F &&visit)
{
    std::vector<GMimeObject *> pending{object};
    while (!pending.empty()) {
        GMimeObject *next = pending.back();
        pending.pop_back();
        if (!next)
            continue;
        if (GMIME_IS_MULTIPART(next)) {
            GMimeMultipart *multi = GMIME_MULTIPART(next);
            for (int i = g_mime_multipart_get_count(multi) - 1; i >= 0; --i)
                pending.push_back(g_mime_multipart_get_part(multi, i));
        } else if (GMIME_IS_PART(next) && visit(GMIME_PART(next))) {
            return true;
        }
    }
    return false;
}

GMimePart *firstTextPart(GMimeObject *root, const char *subtype)
{
    GMimePart *found = nullptr;
    walkParts(root, [&](GMimePart *part) {
        if (!g_mime_part_is_attachment(part) && isType(GMIME_OBJECT(part), "text", subtype)) {
            found = part;
            return true;
        }
        return false;
    });
    return found;
}

// Groups can hold groups; a hostile header nests them tens of thousands deep, so the walk keeps
// its own stack instead of recursing. Visits every mailbox with a name or an address.
template <typename F> void forEachMailbox(InternetAddressList *list, F &&visit)
{
    if (!list)
        return;
    std::vector<std::pair<InternetAddressList *, int>> pending{{list, 0}};
    while (!pending.empty()) {
        auto &[current, next] = pending.back();
        if (next >= internet_address_list_length(current)) {
            pending.pop_back();
            continue;
        }
        InternetAddress *a = internet_address_list_get_address(current, next++);
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            if (InternetAddressList *members =
                    internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)))
                pending.emplace_back(members, 0);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            Mailbox m;
            m.name = fromUtf8(internet_address_get_name(a)).trimmed();
            m.address = fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
            if (!m.name.isEmpty() || !m.address.isEmpty())
                visit(std::move(m));
        }
    }
}

QList<Mailbox> mailboxes(InternetAddressList *list)
{
    QList<Mailbox> result;
    forEachMailbox(list, [&](Mailbox m) { result.append(std::move(m)); });
    return result;
}

// Joined as they come: a mailing to a whole company names hundreds of thousands, and a list of
// them all would take many times the size of the text.
QString displayNames(InternetAddressList *list)
{
    QString joined;
    forEachMailbox(list, [&](const Mailbox &m) {
        if (!joined.isEmpty())
            joined += QLatin1String("; ");
        joined += m.display();
    });
    return joined;
}

// GMime's address parser recurses once per address group it opens, and each group takes one
// ':' of the field's value, whatever GMime makes of the quotes, angle brackets and comments
// around it. Address groups do not nest in mail as written by people, nor does a field hold many
// colons; beyond these, colons become spaces, and GMime cannot nest deeper.
constexpr qsizetype kMaxAddressColons = 64;

bool isAddressField(QByteArrayView name)
{
    static const char *const kFields[] = {"from",
                                          "sender",
                                          "reply-to",
                                          "to",
                                          "cc",
                                          "bcc",
                                          "resent-from",
                                          "resent-sender",
                                          "resent-to",
                                          "resent-cc",
                                          "resent-bcc",
                                          "resent-reply-to",
                                          "disposition-notification-to"};
    for (const char *field : kFields) {
        if (name.compare(QByteArrayView(field), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// GMime decodes a subject word by word as it parses, at many times the subject's size; a
// subject longer than this is left out of what GMime sees and decoded here in pieces.
constexpr qsizetype kLongSubject = 64 * 1024;

// The message as GMime is to see it, and the raw value of a long subject it does not see.
struct PreparedMessage
{
    QByteArray bytes;
    QByteArray longSubject; // unfolded; empty unless the message's own subject is long
};

// A header's value on one line: each line break, with the blanks around it, one blank.
QByteArray unfolded(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size();) {
        if (value[i] != '\r' && value[i] != '\n') {
            out += value[i++];
            continue;
        }
        while (!out.isEmpty() && (out.back() == ' ' || out.back() == '\t'))
            out.chop(1);
        while (i < value.size() &&
               (value[i] == '\r' || value[i] == '\n' || value[i] == ' ' || value[i] == '\t'))
            ++i;
        out += ' ';
    }
    return out;
}

// Bounds the colons of every address field, before GMime's recursive parser sees them, and
// takes long subjects out. Anywhere in the message: attached messages are parsed as well, and a
// line that GMime takes for a header is one here too.
PreparedMessage prepareMessage(const QByteArray &data)
{
    PreparedMessage prepared;
    QByteArray &result = prepared.bytes;
    qsizetype copied = 0;
    qsizetype pos = 0;
    bool ownHeader = true; // in the message's own header, before its first empty line
    const auto lineEnd = [&](qsizetype from) {
        const qsizetype nl = data.indexOf('\n', from);
        return nl < 0 ? data.size() : nl + 1;
    };
    const auto copyUpTo = [&](qsizetype at) {
        if (result.isEmpty())
            result.reserve(data.size());
        result += QByteArrayView(data).sliced(copied, at - copied);
    };
    while (pos < data.size()) {
        qsizetype end = lineEnd(pos);
        const QByteArrayView line(data.constData() + pos, end - pos);
        if (line == "\n" || line == "\r\n")
            ownHeader = false;
        const qsizetype colon = line.indexOf(':');
        const QByteArrayView name = colon > 0 ? line.first(colon).trimmed() : QByteArrayView();
        const bool address = !name.isEmpty() && isAddressField(name);
        const bool subject = name.compare("subject", Qt::CaseInsensitive) == 0;
        if (!address && !subject) {
            pos = end;
            continue;
        }
        while (end < data.size() && (data[end] == ' ' || data[end] == '\t'))
            end = lineEnd(end);
        const qsizetype valueStart = pos + colon + 1;
        QByteArrayView value(data.constData() + valueStart, end - valueStart);
        if (subject) {
            // GMime keeps the last subject of a header.
            if (ownHeader)
                prepared.longSubject.clear();
            const QByteArrayView lineEnd = value.endsWith("\r\n") ? QByteArrayView("\r\n")
                                           : value.endsWith('\n') ? QByteArrayView("\n")
                                                                  : QByteArrayView();
            const QByteArrayView content = value.chopped(lineEnd.size());
            if (value.size() > kLongSubject) {
                if (ownHeader)
                    prepared.longSubject = unfolded(content);
                copyUpTo(valueStart);
                result += lineEnd;
                copied = end;
            } else if (content.contains('\n')) {
                // GMime keeps the blank that starts a continuation line, a tab too; mail
                // programs show a folded subject with one blank where it was folded.
                copyUpTo(valueStart);
                result += unfolded(content);
                result += lineEnd;
                copied = end;
            }
        } else if (value.count(':') > kMaxAddressColons) {
            copyUpTo(valueStart);
            qsizetype kept = 0;
            for (const char c : value)
                result += c == ':' && ++kept > kMaxAddressColons ? ' ' : c;
            copied = end;
        }
        pos = end;
    }
    if (copied == 0) {
        result = data;
        return prepared;
    }
    result += QByteArrayView(data).sliced(copied);
    return prepared;
}

// Decodes a header's text as GMime does, in pieces: what GMime keeps of a whole long subject at
// once is many times its size. A piece ends after a blank, best where an encoded word does not
// follow, since GMime drops the blanks between two encoded words; failing that, after any
// blank, and in a text without blanks, anywhere.
QString decodeTextInPieces(QByteArrayView raw)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    const auto pieceEnd = [&](qsizetype pos) {
        const qsizetype limit = std::min(raw.size(), pos + 2 * kLongSubject);
        if (limit == raw.size())
            return limit;
        qsizetype afterBlank = -1;
        for (qsizetype cut = pos + kLongSubject; cut < limit; ++cut) {
            if (!isBlank(raw[cut - 1]) || isBlank(raw[cut]))
                continue;
            if (!raw.sliced(cut).startsWith("=?"))
                return cut;
            if (afterBlank < 0)
                afterBlank = cut;
        }
        return afterBlank >= 0 ? afterBlank : limit;
    };
    raw = raw.trimmed();
    QByteArray decoded;
    decoded.reserve(raw.size());
    for (qsizetype pos = 0; pos < raw.size();) {
        const qsizetype cut = pieceEnd(pos);
        const QByteArray piece = raw.sliced(pos, cut - pos).toByteArray();
        char *text = g_mime_utils_header_decode_text(nullptr, piece.constData());
        decoded += text ? text : "";
        g_free(text);
        // The blank a piece ends with stands between it and the next.
        if (cut < raw.size() && isBlank(raw[cut - 1]) && !isBlank(decoded.back()))
            decoded += raw[cut - 1];
        pos = cut;
    }
    return QString::fromUtf8(decoded);
}

} // namespace

struct Message::Data
{
    // GMime reads the message where it lies, and its parts keep reading it there: the bytes
    // outlive the message.
    QByteArray bytes;
    std::optional<QString> longSubject; // decoded here, not by GMime
    GByteArray view{};
    std::unique_ptr<GMimeMessage, GObjectDeleter> message;
};

Result<Message> Message::parse(const QByteArray &data)
{
    initGMime();
    if (QByteArrayView(data).trimmed().isEmpty())
        return Result<Message>::failure(QStringLiteral("empty message"));
    auto d = std::make_shared<Data>();
    PreparedMessage prepared = prepareMessage(data);
    d->bytes = std::move(prepared.bytes);
    if (!prepared.longSubject.isEmpty())
        d->longSubject = decodeTextInPieces(prepared.longSubject);
    d->view.data = reinterpret_cast<guint8 *>(const_cast<char *>(d->bytes.constData()));
    d->view.len = static_cast<guint>(d->bytes.size());
    // Not a copy of the message: a stream that does not own the array only reads it.
    std::unique_ptr<GMimeStream, GObjectDeleter> stream(g_mime_stream_mem_new());
    g_mime_stream_mem_set_byte_array(GMIME_STREAM_MEM(stream.get()), &d->view);
    std::unique_ptr<GMimeParser, GObjectDeleter> parser(
        g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    d->message.reset(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!d->message)
        return Result<Message>::failure(QStringLiteral("not a message"));
    GMimeHeaderList *headers = g_mime_object_get_header_list(GMIME_OBJECT(d->message.get()));
    if (!headers || g_mime_header_list_get_count(headers) == 0)
        return Result<Message>::failure(QStringLiteral("message without headers"));
    return Message(std::move(d));
}

ItemKind Message::kind() const
{
    GMimeObject *root = g_mime_message_get_mime_part(d->message.get());
    if (root && isType(root, "multipart", "report")) {
        const QByteArray reportType =
            QByteArray(g_mime_object_get_content_type_parameter(root, "report-type")).toLower();
        if (reportType == "disposition-notification")
            return ItemKind::ReadReceipt;
        return ItemKind::Report;
    }
    bool invitation = false;
    walkParts(root, [&](GMimePart *part) {
        if (isType(GMIME_OBJECT(part), "text", "calendar") &&
            g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "method")) {
            invitation = true;
            return true;
        }
        return false;
    });
    return invitation ? ItemKind::MeetingRequest : ItemKind::Mail;
}

QString Message::subject() const
{
    if (d->longSubject)
        return *d->longSubject;
    return fromUtf8(g_mime_message_get_subject(d->message.get()));
}

QList<Mailbox> Message::from() const
{
    return mailboxes(g_mime_message_get_from(d->message.get()));
}

QList<Mailbox> Message::to() const
{
    return mailboxes(g_mime_message_get_addresses(d->message.get(), GMIME_ADDRESS_TYPE_TO));
}

QList<Mailbox> Message::cc() const
{
    return mailboxes(g_mime_message_get_addresses(d->message.get(), GMIME_ADDRESS_TYPE_CC));
}

QList<Mailbox> Message::bcc() const
{
    return mailboxes(g_mime_message_get_addresses(d->message.get(), GMIME_ADDRESS_TYPE_BCC));
}

QList<Mailbox> Message::replyTo() const
{
    return mailboxes(g_mime_message_get_addresses(d->message.get(), GMIME_ADDRESS_TYPE_REPLY_TO));
}

QString Message::displayNames(AddressField field) const
{
    GMimeMessage *m = d->message.get();
    switch (field) {
    case AddressField::To:
        return mime::displayNames(g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_TO));
    case AddressField::Cc:
        return mime::displayNames(g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_CC));
    case AddressField::Bcc:
        return mime::displayNames(g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_BCC));
    case AddressField::ReplyTo:
        return mime::displayNames(g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_REPLY_TO));
    }
    return {};
}

QDateTime Message::date() const
{
    GDateTime *dt = g_mime_message_get_date(d->message.get());
    if (!dt)
        return {};
    const qint64 seconds = g_date_time_to_unix(dt);
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
}

QString Message::header(const char *name) const
{
    const char *raw = g_mime_object_get_header(GMIME_OBJECT(d->message.get()), name);
    if (!raw)
        return {};
    char *decoded = g_mime_utils_header_decode_text(nullptr, raw);
    QString text = fromUtf8(decoded).simplified();
    g_free(decoded);
    return text;
}

QStringList Message::headers(const char *name) const
{
    QStringList values;
    GMimeHeaderList *list = g_mime_object_get_header_list(GMIME_OBJECT(d->message.get()));
    const int n = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < n; ++i) {
        GMimeHeader *h = g_mime_header_list_get_header_at(list, i);
        if (!h || g_ascii_strcasecmp(g_mime_header_get_name(h), name) != 0)
            continue;
        const char *raw = g_mime_header_get_value(h);
        char *decoded = g_mime_utils_header_decode_text(nullptr, raw ? raw : "");
        values.append(fromUtf8(decoded).simplified());
        g_free(decoded);
    }
    return values;
}

bool Message::hasHeader(const char *name) const
{
    GMimeHeaderList *list = g_mime_object_get_header_list(GMIME_OBJECT(d->message.get()));
    return list && g_mime_header_list_contains(list, name);
}

QString Message::body() const
{
    GMimeObject *root = g_mime_message_get_mime_part(d->message.get());
    if (GMimePart *plain = firstTextPart(root, "plain"))
        return partText(plain);
    if (GMimePart *html = firstTextPart(root, "html"))
        return HtmlToText(partText(html));
    return {};
}

QString Message::htmlBody() const
{
    GMimeObject *root = g_mime_message_get_mime_part(d->message.get());
    if (GMimePart *html = firstTextPart(root, "html"))
        return partText(html);
    return {};
}

QStringList Message::attachmentNames() const
{
    QStringList names;
    walkParts(g_mime_message_get_mime_part(d->message.get()), [&](GMimePart *part) {
        if (g_mime_part_is_attachment(part))
            names.append(fromUtf8(g_mime_part_get_filename(part)));
        return false;
    });
    return names;
}

QDateTime ParseDate(const QString &text)
{
    initGMime();
    const QByteArray bytes = text.trimmed().toUtf8();
    if (bytes.isEmpty())
        return {};
    GDateTime *dt = g_mime_utils_header_decode_date(bytes.constData());
    if (!dt)
        return {};
    const qint64 seconds = g_date_time_to_unix(dt);
    g_date_time_unref(dt);
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
}

QString DecodeText(const QByteArray &bytes, const QByteArray &charset)
{
    const QByteArray name = charset.trimmed().toLower();
    const bool declaredUtf8 = name == "utf-8" || name == "utf8";
    // Latin-1 labels mean windows-1252 in practice, as browsers treat them.
    if (name == "iso-8859-1" || name == "latin1" || name == "windows-1252")
        return DecodeWindows1252(bytes);
    if (!name.isEmpty() && !declaredUtf8 && name != "us-ascii") {
        QStringDecoder decoder(name.constData());
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    return DecodeUtf8OrWindows1252(bytes);
}

namespace {

// Where the end tag "</name>" (any case, spaces before ">") that is first at or after from ends;
// -1 when there is none.
qsizetype endTagEnd(const QString &html, const QString &name, qsizetype from)
{
    const QString open = QStringLiteral("</") + name;
    for (qsizetype at = html.indexOf(open, from, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(open, at + 1, Qt::CaseInsensitive)) {
        qsizetype i = at + open.size();
        while (i < html.size() && html.at(i).isSpace())
            ++i;
        if (i < html.size() && html.at(i) == u'>')
            return i + 1;
    }
    return -1;
}

// The HTML without its script, style, head and title elements. One whose end tag never comes
// stays, and the search goes on after its start tag. Each name's missing end tag is looked for
// once, not again after every start tag: a mail of 25,000 "<script>" took twenty seconds so.
QString withoutHiddenElements(const QString &html)
{
    static const QRegularExpression start(QStringLiteral("<(script|style|head|title)\\b[^>]*>"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype copied = 0;
    QHash<QString, qsizetype> unclosedAfter; // no end tag of that name from there on
    // One pass: a match() per start tag would check the whole text each time.
    QRegularExpressionMatchIterator it = start.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() < copied)
            continue; // inside an element already left out
        const QString name = m.captured(1).toLower();
        const auto unclosed = unclosedAfter.constFind(name);
        if (unclosed != unclosedAfter.constEnd() && m.capturedEnd() >= *unclosed)
            continue;
        const qsizetype end = endTagEnd(html, name, m.capturedEnd());
        if (end < 0) {
            unclosedAfter.insert(name, m.capturedEnd());
            continue;
        }
        out += QStringView(html).mid(copied, m.capturedStart() - copied);
        copied = end;
    }
    out += QStringView(html).mid(copied);
    return out;
}

} // namespace

QString HtmlToText(const QString &html)
{
    static const QRegularExpression comments(QStringLiteral("<!--.*?-->"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression breaks(
        QStringLiteral("<(br|/p|/div|/tr|/h[1-6]|/li|/table|/blockquote)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression items(QStringLiteral("<li\\b[^>]*>"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cells(QStringLiteral("</t[dh]\\s*>"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression entity(
        QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);"));
    static const QRegularExpression spaces(QStringLiteral("[ \\t\\r\\f]+"));
    static const QRegularExpression blankLines(QStringLiteral("\\n\\s*\\n\\s*\\n+"));
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("copy"), QStringLiteral("\u00A9")},
        {QStringLiteral("reg"), QStringLiteral("\u00AE")},
        {QStringLiteral("euro"), QStringLiteral("\u20AC")},
        {QStringLiteral("mdash"), QStringLiteral("\u2014")},
        {QStringLiteral("ndash"), QStringLiteral("\u2013")},
        {QStringLiteral("hellip"), QStringLiteral("\u2026")},
        {QStringLiteral("rsquo"), QStringLiteral("\u2019")},
        {QStringLiteral("lsquo"), QStringLiteral("\u2018")},
        {QStringLiteral("rdquo"), QStringLiteral("\u201D")},
        {QStringLiteral("ldquo"), QStringLiteral("\u201C")},
        {QStringLiteral("bull"), QStringLiteral("\u2022")},
        {QStringLiteral("middot"), QStringLiteral("\u00B7")},
    };

    QString text = html;
    text.replace(comments, QString());
    text = withoutHiddenElements(text);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(breaks, QStringLiteral("\n"));
    text.replace(items, QStringLiteral("\n- "));
    text.replace(cells, QStringLiteral(" "));
    text.replace(tags, QString());

    QString decoded;
    decoded.reserve(text.size());
    qsizetype last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        decoded += QStringView(text).mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        QString replacement = m.captured(0);
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint code =
                (name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X')))
                    ? name.mid(2).toUInt(&ok, 16)
                    : name.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
                replacement = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        } else if (auto n = named.constFind(name.toLower()); n != named.constEnd()) {
            replacement = *n;
        }
        decoded += replacement;
        last = m.capturedEnd();
    }
    decoded += QStringView(text).mid(last);
    decoded.replace(QChar(0x00A0), QLatin1Char(' '));

    decoded.replace(spaces, QStringLiteral(" "));
    QStringList lines = decoded.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    QString result = lines.join(QLatin1Char('\n'));
    result.replace(blankLines, QStringLiteral("\n\n"));
    return result.trimmed();
}

} // namespace sonavell::mime
