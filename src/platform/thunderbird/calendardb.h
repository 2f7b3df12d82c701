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
[[nodiscard]] Result<QByteArray> CalendarAsICalendar(const DatabaseSnapshot &db,
                                                     const QSet<QString> &calendars);

} // namespace sonavell::thunderbird
