/*
 * Turns narration markup into a list of pieces: text runs, each marked emphasised or not, and
 * silences of some milliseconds. ParseNarrationMarkup walks the string once, handing each '<' to
 * readTag and each '&' to readEntity; only emph tags and silence tags with a usable msec change
 * the output, and anything that does not read as one is kept as literal text. Characters gather in
 * a pending buffer that flush turns into a text piece, merging it into the previous piece when its
 * emphasis matches, so only a silence or an emphasis change separates text pieces.
 */
#include "narrationmarkup.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace sonavell {

namespace {

// What readTag makes of one tag; end lets the parser resume scanning right after it.
struct Tag
{
    QString name; // lower case
    bool closing = false;
    bool selfClosing = false;
    QList<std::pair<QString, QString>> attributes; // names lower case
    qsizetype end = 0;                             // index after '>'
};

// ASCII letters, digits, '_', '-' and ':'; a tag name must also begin with a letter, which readTag
// checks separately.
bool isNameChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c == u'-' || c == u':';
}

void skipSpace(const QString &s, qsizetype &i)
{
    while (i < s.size() && s.at(i).isSpace())
        ++i;
}

// A whole tag starting at s[at] == '<', or nothing when it is not one.
std::optional<Tag> readTag(const QString &s, qsizetype at)
{
    Tag tag;
    qsizetype i = at + 1;
    if (i < s.size() && s.at(i) == u'/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < s.size() && isNameChar(s.at(i)))
        ++i;
    // A '<' followed by a space, a digit or nothing, as in "a < b", is no tag, so the parser keeps
    // it as text.
    if (i == nameStart || !s.at(nameStart).isLetter())
        return std::nullopt;
    tag.name = s.mid(nameStart, i - nameStart).toLower();
    // Each pass reads one attribute or ends the tag; before marks where the pass began, so i ==
    // before below means no space preceded the attribute.
    for (;;) {
        const qsizetype before = i;
        skipSpace(s, i);
        // Running off the end means the '<' opened no tag; the caller keeps it as text.
        if (i >= s.size())
            return std::nullopt;
        const QChar c = s.at(i);
        if (c == u'>') {
            tag.end = i + 1;
            return tag;
        }
        if (c == u'/') {
            // "<x/>" closes itself, while "</x/>" is refused.
            if (i + 1 < s.size() && s.at(i + 1) == u'>' && !tag.closing) {
                tag.selfClosing = true;
                tag.end = i + 2;
                return tag;
            }
            return std::nullopt;
        }
        if (i == before || tag.closing)
            return std::nullopt; // attributes need a space before them; end tags carry none
        const qsizetype attrStart = i;
        while (i < s.size() && isNameChar(s.at(i)))
            ++i;
        if (i == attrStart)
            return std::nullopt;
        const QString attrName = s.mid(attrStart, i - attrStart).toLower();
        skipSpace(s, i);
        if (i >= s.size() || s.at(i) != u'=')
            return std::nullopt;
        ++i;
        skipSpace(s, i);
        if (i >= s.size())
            return std::nullopt;
        QString value;
        const QChar quote = s.at(i);
        if (quote == u'\'' || quote == u'"') {
            // A quoted value runs to the next matching quote; one holding '<' is refused.
            const qsizetype close = s.indexOf(quote, i + 1);
            if (close < 0)
                return std::nullopt;
            value = s.mid(i + 1, close - i - 1);
            if (value.contains(u'<'))
                return std::nullopt;
            i = close + 1;
        } else {
            const qsizetype valueStart = i;
            // An unquoted value stops at a space, '>', '/', '<' or quote, so <silence msec=300/>
            // reads 300 and then closes itself.
            while (i < s.size() && !s.at(i).isSpace() && s.at(i) != u'>' && s.at(i) != u'/' &&
                   s.at(i) != u'<' && s.at(i) != u'\'' && s.at(i) != u'"')
                ++i;
            if (i == valueStart)
                return std::nullopt;
            value = s.mid(valueStart, i - valueStart);
        }
        tag.attributes.append({attrName, value});
    }
}

std::optional<int> silenceMsec(const Tag &tag)
{
    // Only the first msec attribute counts; an empty or non-digit value makes the tag no silence,
    // and the parser keeps it as text.
    for (const auto &[name, value] : tag.attributes) {
        if (name != u"msec")
            continue;
        const QString digits = value.trimmed();
        if (digits.isEmpty())
            return std::nullopt;
        for (QChar c : digits) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        // Long digit strings clamp rather than overflow.
        if (digits.size() > 9)
            return MaxSilenceMsec;
        // At most nine digits, at most 999999999, always fit an int, so toInt succeeds here.
        return std::min(digits.toInt(), MaxSilenceMsec);
    }
    return std::nullopt;
}

// The entity at s[at] == '&': its text and the index after ';', or nothing.
std::optional<std::pair<QString, qsizetype>> readEntity(const QString &s, qsizetype at)
{
    const qsizetype semi = s.indexOf(u';', at + 1);
    // The ';' must lie within 12 characters of the '&'; otherwise the '&' stays literal text.
    if (semi < 0 || semi - at > 12)
        return std::nullopt;
    const QString body = s.mid(at + 1, semi - at - 1);
    static const std::pair<const char16_t *, char16_t> named[] = {
        {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}};
    for (const auto &[name, ch] : named) {
        if (body == QStringView(name))
            return std::pair{QString(QChar(ch)), semi + 1};
    }
    if (body.size() >= 2 && body.at(0) == u'#') {
        bool ok = false;
        const bool hex = body.at(1) == u'x' || body.at(1) == u'X';
        // "#x41" reads as hex 0x41, "#65" as decimal 65; zero, surrogates and values above
        // 0x10FFFF are refused so fromUcs4 gets a real code point.
        const uint code = hex ? body.mid(2).toUInt(&ok, 16) : body.mid(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        const char32_t c = code;
        return std::pair{QString::fromUcs4(&c, 1), semi + 1};
    }
    return std::nullopt;
}

} // namespace

QList<MarkupPiece> ParseNarrationMarkup(const QString &markup)
{
    QList<MarkupPiece> pieces;
    int emphasisDepth = 0;
    QString pending;

    // Emptying pending into a text piece; called before every emphasis change or silence so text
    // keeps the emphasis it was read under.
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        const bool emphasis = emphasisDepth > 0;
        if (!pieces.isEmpty() && pieces.last().kind == MarkupPiece::Kind::Text &&
            pieces.last().emphasis == emphasis)
            pieces.last().text += pending;
        else
            pieces.append(MarkupPiece::words(pending, emphasis));
        pending.clear();
    };

    qsizetype i = 0;
    while (i < markup.size()) {
        const QChar c = markup.at(i);
        if (c == u'<') {
            const std::optional<Tag> tag = readTag(markup, i);
            // Closing tags lower the depth but never below zero; a self-closing <emph/> only
            // flushes.
            if (tag && tag->name == u"emph") {
                flush();
                if (tag->closing)
                    emphasisDepth = std::max(0, emphasisDepth - 1);
                else if (!tag->selfClosing)
                    ++emphasisDepth;
                i = tag->end;
                continue;
            }
            if (tag && tag->name == u"silence") {
                // A closing </silence> is dropped; a silence tag without a usable msec falls
                // through and is kept as text, one character at a time.
                if (tag->closing) {
                    i = tag->end;
                    continue;
                }
                if (const std::optional<int> msec = silenceMsec(*tag)) {
                    flush();
                    pieces.append(MarkupPiece::silence(*msec));
                    i = tag->end;
                    continue;
                }
            }
        } else if (c == u'&') {
            if (const auto entity = readEntity(markup, i)) {
                pending += entity->first;
                i = entity->second;
                continue;
            }
        }
        // Any character not consumed above, including a '<' or '&' that read as no tag or entity,
        // joins pending unchanged.
        pending += c;
        ++i;
    }
    flush();
    return pieces;
}

} // namespace sonavell
