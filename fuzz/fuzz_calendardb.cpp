// A Thunderbird calendar or address book database as the Thunderbird store reads it: any bytes
// end in iCalendar or vCard text or a reason, and the text reads back as items.
#include "fuzzsupport.h"

#include "platform/ical/icalreader.h"
#include "platform/openstore/calendaritem.h"
#include "platform/openstore/contactitem.h"
#include "platform/thunderbird/addressbook.h"
#include "platform/thunderbird/calendardb.h"
#include "platform/thunderbird/snapshot.h"
#include "platform/vcard/vcardreader.h"

#include <cctype>

using namespace sonavell;

namespace {

// The Home calendar of the mbox fixture profile, whose databases are the seeds.
const QString kCalendar = QStringLiteral("8cf2cad2-e507-4896-b7e7-48a120f33bd6");

// Every line begins with a name and ":" or ";": no value made a line of its own.
void checkLines(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith(' ') || line.startsWith('\t'))
            continue;
        qsizetype i = 0;
        while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) ||
                                   line[i] == '-' || line[i] == '.'))
            ++i;
        if (i == 0 || i == line.size() || (line[i] != ':' && line[i] != ';'))
            fuzz::fail("a line of the text is no property");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto db = thunderbird::DatabaseSnapshot::fromBytes(fuzz::bytesOf(data, size));
    if (!db) {
        if (db.error().isEmpty())
            fuzz::fail("a database was refused without a reason");
        return 0;
    }
    auto calendar = thunderbird::CalendarAsICalendar(*db, {kCalendar});
    if (!calendar) {
        if (calendar.error().isEmpty())
            fuzz::fail("a calendar was refused without a reason");
    } else {
        if (!calendar->startsWith("BEGIN:VCALENDAR\r\n") ||
            !calendar->endsWith("END:VCALENDAR\r\n"))
            fuzz::fail("the calendar is not one VCALENDAR");
        checkLines(*calendar);
        for (const ical::Component &c : ical::parseCalendar(*calendar)) {
            const openstore::CalendarItem item(c, QStringLiteral("fuzz"));
            fuzz::readFields(item, openstore::calendarFields(c.kind()));
        }
    }
    auto cards = thunderbird::AddressBookAsVCards(*db);
    if (!cards) {
        if (cards.error().isEmpty())
            fuzz::fail("an address book was refused without a reason");
    } else {
        for (const vcard::Card &card : vcard::parseCards(*cards)) {
            const openstore::ContactItem item(card, QStringLiteral("fuzz"));
            fuzz::readFields(item, openstore::contactFields());
        }
    }
    return 0;
}
