// An .ics file as the Calendar, Tasks and Notes folders read it: the components with their
// time zones resolved, and every field of the calendar item made from each.
#include "fuzzsupport.h"

#include "platform/ical/icalreader.h"
#include "platform/ical/icaltimezones.h"
#include "platform/openstore/calendaritem.h"

using namespace sonavell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    for (const ical::Component &c : ical::parseCalendar(bytes)) {
        const openstore::CalendarItem item(c, QStringLiteral("fuzz"));
        fuzz::readFields(item, openstore::FieldsOf(item.kind()));
        (void)c.attendees();
        (void)c.organizer();
        (void)c.parameter("DTSTART", "TZID");
    }
    // A TZID is any text a stranger wrote; the zone lookup sees it on its own too.
    if (size <= 256)
        (void)ical::detail::zoneFromTzid(QString::fromUtf8(bytes));
    return 0;
}
