/*
 * Turns bytes of unknown charset into text, repairs text that may be broken, and changes case in
 * time linear in the length. Decoding tries strict UTF-8 first and, on any error, reads all the
 * bytes again through a fixed 32-entry table for 0x80–0x9F, with every other byte kept as its own
 * code. CleanText replaces lone surrogates and removes NULs, or the wider control set, in place.
 * UpperCase and LowerCase share mapCase, which maps text over 256 UTF-16 units in pieces.
 */
#include "common/textdecode.h"

#include <QStringDecoder>

#include <algorithm>

namespace sonavell {

namespace {
// Indexed by the byte minus 0x80, so it covers exactly the bytes 0x80 to 0x9F.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Piece by piece, each piece short enough for its growth to cost little; the result is the same.
template <typename Map> QString mapCase(QStringView text, Map map)
{
    constexpr qsizetype kPiece = 256;
    if (text.size() <= kPiece)
        return map(text.toString());
    QString mapped;
    mapped.reserve(text.size());
    for (qsizetype pos = 0; pos < text.size();) {
        // A piece that would end on a high surrogate is cut one unit short, so the pair moves to
        // the next piece: 300 units with a high surrogate at index 255 map as 255 units, then 45.
        qsizetype n = std::min(kPiece, text.size() - pos);
        // A surrogate pair stays in one piece.
        if (pos + n < text.size() && text.at(pos + n - 1).isHighSurrogate())
            --n;
        mapped += map(text.sliced(pos, n).toString());
        pos += n;
    }
    return mapped;
}

// Tab and newline stay; CR, the other C0 codes, DEL and every C1 code are dropped.
bool isDroppedControl(char16_t u)
{
    return (u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7F && u < 0xA0);
}
} // namespace

QString DecodeWindows1252(QByteArrayView bytes)
{
    // Each byte becomes exactly one UTF-16 unit, so the length is known before the loop.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        *d++ = (u >= 0x80 && u < 0xA0) ? QChar(kWindows1252High[u - 0x80]) : QChar(u);
    }
    return out;
}

QString DecodeUtf8OrWindows1252(QByteArrayView bytes)
{
    // Stateless decodes the bytes as a whole; one invalid sequence anywhere sends all of them to
    // windows-1252, so a result never mixes the two.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeWindows1252(bytes);
}

QString CleanText(QString text, ControlCharacters controls)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is skipped whole; a surrogate left over is unpaired: "A", U+D800, "B"
        // becomes "A", U+FFFD, "B".
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    // Keep still removes NUL.
    if (controls == ControlCharacters::Drop)
        text.removeIf([](QChar c) { return isDroppedControl(c.unicode()); });
    else
        text.remove(QChar(0));
    return text;
}

QString UpperCase(QStringView text)
{
    return mapCase(text, [](QString piece) { return std::move(piece).toUpper(); });
}

QString LowerCase(QStringView text)
{
    return mapCase(text, [](QString piece) { return std::move(piece).toLower(); });
}

} // namespace sonavell
