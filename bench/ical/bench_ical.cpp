// Parse and read time of large calendar files in the shapes real exports take: Outlook with its
// own VTIMEZONEs and Windows zone names, Google with UTC and IANA ids, and a damaged file with
// 8-bit text and no END lines, which goes through the recovery path.
#include "platform/ical/icalreader.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>

using namespace sonavell::ical;

namespace {

// One zone definition is given, while the events below also name three zones that the file never
// defines.
const QByteArray kOutlookZone =
    "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nTZOFFSETFROM:+0200\r\n"
    "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;"
    "BYMONTH=10\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
    "DTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\n"
    "END:VTIMEZONE\r\n";

QByteArray stamp(int i)
{
    // Builds a local time in 2024 from i: month 1 + i%12, day 1 + i%28, hour i%24, then minute 30
    // and second 00. For example, i = 13 gives 20240214T133000.
    return QByteArray("2024") + QByteArray::number(1 + i % 12).rightJustified(2, '0') +
           QByteArray::number(1 + i % 28).rightJustified(2, '0') + "T" +
           QByteArray::number(i % 24).rightJustified(2, '0') + "3000";
}

QByteArray outlook(int count)
{
    // The third name is quoted because it holds a colon and parentheses.
    const char *zones[] = {"W. Europe Standard Time", "Eastern Standard Time",
                           "\"(UTC-05:00) Eastern Time (US & Canada)\"", "Tokyo Standard Time"};
    QByteArray data =
        "BEGIN:VCALENDAR\r\nPRODID:Microsoft Exchange Server 2010\r\nVERSION:2.0\r\n" +
        kOutlookZone;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray zone = zones[i % 4];
        // The DESCRIPTION is folded onto a continuation line that starts with a space, and it
        // carries the escaped \n, \, and \; forms. The CN value is quoted because it contains a
        // comma.
        data += "BEGIN:VEVENT\r\nUID:040000008200E00074C5B7101A82E008000000" + n +
                "\r\nSUMMARY;LANGUAGE=de-DE:Besprechung " + n + "\r\nDTSTART;TZID=" + zone + ":" +
                stamp(i) + "\r\nDTEND;TZID=" + zone + ":" + stamp(i + 1) +
                "\r\nDESCRIPTION;LANGUAGE=de-DE:Bitte die Unterlagen mitbringen.\\n\\nTagesordnun"
                "\r\n g: Budget\\, Planung\\; Verschiedenes\r\n"
                "LOCATION:Raum " +
                n +
                "\r\nORGANIZER;CN=\"Chef, Der\":mailto:chef@example.com\r\n"
                "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=Anna:mailto:"
                "anna@example.com\r\n"
                "ATTENDEE;ROLE=OPT-PARTICIPANT;PARTSTAT=NEEDS-ACTION;CN=Bernd:mailto:"
                "bernd@example.com\r\n"
                "CLASS:PUBLIC\r\nPRIORITY:5\r\nDTSTAMP:20240101T000000Z\r\nTRANSP:OPAQUE\r\n"
                "STATUS:CONFIRMED\r\nSEQUENCE:0\r\nX-MICROSOFT-CDO-BUSYSTATUS:BUSY\r\n"
                "X-MICROSOFT-CDO-ALLDAYEVENT:FALSE\r\nEND:VEVENT\r\n";
    }
    return data + "END:VCALENDAR\r\n";
}

QByteArray google(int count)
{
    QByteArray data = "BEGIN:VCALENDAR\r\nPRODID:-//Google Inc//Google Calendar 70.9054//EN\r\n"
                      "VERSION:2.0\r\nX-WR-TIMEZONE:Europe/Berlin\r\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // One event in five lasts all day, with date-only values; its end date comes from i+28.
        if (i % 5 == 0) {
            data += "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:" + stamp(i).left(8) +
                    "\r\nDTEND;VALUE=DATE:" + stamp(i + 28).left(8) + "\r\n";
        } else if (i % 2) {
            data += "BEGIN:VEVENT\r\nDTSTART:" + stamp(i) + "Z\r\nDTEND:" + stamp(i + 1) + "Z\r\n";
        } else {
            data += "BEGIN:VEVENT\r\nDTSTART;TZID=America/New_York:" + stamp(i) +
                    "\r\nDURATION:PT45M\r\n";
        }
        data += "DTSTAMP:20240101T000000Z\r\nUID:" + n +
                "abcdefghij@google.com\r\nCREATED:20231201T100000Z\r\n"
                "LAST-MODIFIED:20231202T100000Z\r\nSUMMARY:Termin " +
                n + "\r\nSTATUS:CONFIRMED\r\nEND:VEVENT\r\n";
        // Only odd i reach here, so the override refers to the event before it, an even one with a
        // New York TZID and a DURATION. With 5000 events this adds 500 overrides, 5,500 VEVENTs in
        // all.
        if (i % 10 == 3) // an override of the series above
            data += "BEGIN:VEVENT\r\nUID:" + QByteArray::number(i - 1) +
                    "abcdefghij@google.com\r\nRECURRENCE-ID:" + stamp(i) +
                    "Z\r\nDTSTART:" + stamp(i) + "Z\r\nSUMMARY:moved\r\nEND:VEVENT\r\n";
    }
    return data + "END:VCALENDAR\r\n";
}

QByteArray damaged(int count)
{
    // The file starts with a UTF-8 byte order mark and uses bare LF line ends.
    QByteArray data = "\xEF\xBB\xBF"
                      "BEGIN:VCALENDAR\nVERSION:2.0\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The summary and description carry lone bytes above 0x7F that are not valid UTF-8, and
        // the TZID has no definition in the file.
        data += "BEGIN:VEVENT\nUID:d" + n + "\nSUMMARY:Caf\xE9 " + n +
                "\nDTSTART;TZID=Customized Time Zone:" + stamp(i) +
                "\nDESCRIPTION:M\xFCnchen \x80 " + n + "\n";
        // Every event whose index is divisible by 3 is never closed: 1,667 of the 5000.
        if (i % 3)
            data += "END:VEVENT\n";
    }
    return data; // no END:VCALENDAR
}

void run(const char *name, const QByteArray &data, int expected)
{
    QElapsedTimer timer;
    timer.start();
    // Parsing is timed apart from reading the fields.
    const QList<Component> list = parseCalendar(data);
    const qint64 parseMs = timer.elapsed();
    timer.restart();
    qint64 check = 0;
    for (const Component &c : list) {
        // Every value read is folded into one sum, so the reads feed into output that is printed.
        check += c.start().toSecsSinceEpoch() + c.end().toSecsSinceEpoch();
        check += c.summary().size() + c.description().size() + c.attendees().size();
    }
    const qint64 readMs = timer.elapsed();
    // Only the last three digits of the sum are printed, as a short check value.
    std::printf("%-8s %6.2f MB %6lld items (expected %d): parse %5lld ms, read start/end/texts "
                "%5lld ms [%lld]\n",
                name, data.size() / 1e6, static_cast<long long>(list.size()), expected,
                static_cast<long long>(parseMs), static_cast<long long>(readMs),
                static_cast<long long>(check % 1000));
}

} // namespace

int main()
{
    // The expected count passed to run is the number of events generated, even though the Google
    // file also contains overrides.
    const int count = 5000;
    run("outlook", outlook(count), count);
    run("google", google(count), count);
    run("damaged", damaged(count), count);
    return 0;
}
