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

// A cell as text: dates as above, flags as "True"/"False", numbers as plain decimal, text as is,
// an empty cell as "".
QString VariantToText(const QVariant &value, const QLocale &locale = QLocale());

// The parts that are not empty, joined by the separator: names put together from their pieces.
QString JoinNames(std::initializer_list<QString> parts, const QString &separator);

// "first (second)", or whichever of the two there is.
QString WithParenthesis(const QString &first, const QString &second);

} // namespace sonavell
