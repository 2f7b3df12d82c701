#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVariant>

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

} // namespace sonavell
