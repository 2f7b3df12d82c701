#pragma once

#include <QDateTime>
#include <QString>

namespace sonavell {

// Dates and lengths as a person says them, in the language of the voice that speaks them.
// language is a lower-case tag ("en-us", "de", "pt-br"); one that has no words here is read as
// US English, so that a date never mixes two languages.

// "Tuesday, December 15, 2026, at 2:30 PM"; "today", "tomorrow" or "yesterday" for a value on
// the day of now or next to it ("tomorrow at 9:00 AM"). A value at exactly midnight is a date
// alone. Both are wall-clock times, compared by their calendar days.
QString SpokenDateTime(const QDateTime &value, const QDateTime &now, const QString &language);

// A length in whole minutes: "1 hour 30 minutes", "2 days 4 hours", "45 minutes"; a negative
// length is read as its number.
QString SpokenMinutes(qint64 minutes, const QString &language);

} // namespace sonavell
