#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace sonavell {

// The general date form of the user's locale: short date, a space and the time with seconds;
// the time is left out at exactly midnight.
QString DateToText(const QDateTime &value, const QLocale &locale = QLocale());

// The text without leading and trailing space characters (only spaces: tabs and line breaks
// stay).
QString TrimSpaces(const QString &text);

// The text without control characters: terminal escape sequences are dropped whole, and every
// run of other control characters (line breaks, tabs, CR, BEL …) becomes one space. What is left
// is text to a terminal, a file name and a list of one entry per line alike.
QString WithoutControls(const QString &text);

// The longest start of the text that takes at most maxBytes in UTF-8 (as file names on Linux
// count), ending between two characters as the user sees them; between two code points when
// not even the first of those fits.
QString CutToUtf8Bytes(const QString &text, qsizetype maxBytes);

// The text as a message quotes it: without control characters, and cut with "…" when longer
// than a line can show, so that a huge value never makes a huge message.
QString QuotedInMessage(const QString &text);

// A cell as text: dates as above, flags as "True"/"False", numbers as plain decimal, text as is,
// an empty cell as "".
QString VariantToText(const QVariant &value, const QLocale &locale = QLocale());

// The parts that are not empty, joined by the separator: names put together from their pieces.
QString JoinNames(std::initializer_list<QString> parts, const QString &separator);

// "first (second)", or whichever of the two there is.
QString WithParenthesis(const QString &first, const QString &second);

} // namespace sonavell
