#pragma once

#include "common/result.h"
#include "platform/thunderbird/snapshot.h"

#include <QByteArray>
#include <QSet>
#include <QString>

namespace sonavell::thunderbird {

// The calendar schema version (cal_calendar_schema_version) this reader knows.
constexpr int kCalendarSchemaVersion = 23;

// Every event and task of the calendars whose registry IDs are in calendars, rebuilt from their
// columns and property, recurrence, attendee and alarm rows as one iCalendar text: a VCALENDAR
// with each item's VEVENT or VTODO (and its changed occurrences), and a VTIMEZONE for each zone
// the items name. A database of another schema version fails with a reason naming both.
// Zones are libical's built-in ones, their TZIDs the zone names ("America/New_York", also behind
// an old vendor prefix); a zone name libical does not know keeps the stored instant, in UTC.
// Text values are escaped by libical, so no stored value makes a line or property of its own.
[[nodiscard]] Result<QByteArray> CalendarAsICalendar(const DatabaseSnapshot &db,
                                                     const QSet<QString> &calendars);

} // namespace sonavell::thunderbird
