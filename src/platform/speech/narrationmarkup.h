#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace sonavell {

// One stretch of a narration: words to say (stressed or not), or a pause.
struct MarkupPiece
{
    enum class Kind { Text, Silence };
    Kind kind = Kind::Text;
    QString text;
    bool emphasis = false;
    int msec = 0;

    static MarkupPiece words(QString text, bool emphasis = false)
    {
        return {Kind::Text, std::move(text), emphasis, 0};
    }
    static MarkupPiece silence(int msec) { return {Kind::Silence, {}, false, msec}; }
    bool operator==(const MarkupPiece &) const = default;
};

// The longest pause a silence element asks for; a typo must not ask for hours of samples.
inline constexpr int MaxSilenceMsec = 60000;

// Reads the narration's SAPI-style markup: <emph>...</emph> and <silence msec='N'/> (names
// case-insensitive, either quote, or none), and the XML entities. Whatever does not read as one
// of those is kept as text, so a stray "<" or "&" never hides what follows. Neighbouring text of
// the same stress is joined.
QList<MarkupPiece> ParseNarrationMarkup(const QString &markup);

} // namespace sonavell
