/*
 * Exercises the calendar reader through its public calls: parseCalendar turns raw bytes into a
 * list of Component values whose times, texts and properties are checked, and
 * detail::zoneFromTzid, mayNameZoneFile, isZoneLocation and BuiltinZones::find are checked on zone
 * names. The depth bound is tested from both sides: parseComponent on text and pruneNesting on a
 * tree built with libical. QtTest runs each slot once per row that its matching _data slot adds,
 * and QFETCH reads that row's columns. Every expected time is a Europe/Berlin wall-clock string,
 * which holds only because main sets TZ before Qt starts. Rows from the external corpus skip
 * themselves when its folder is absent.
 */
#include "platform/ical/builtinzones.h"
#include "platform/ical/icalreader.h"
#include "platform/ical/icaltimezones.h"

#include <libical/ical.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <ctime>

using namespace sonavell::ical;

namespace {

// Reads a fixture from the source tree. A missing fixture stops the whole run through qFatal
// instead of failing one row, since no row that names it could mean anything.
QByteArray fixture(const QString &name)
{
    QFile f(QStringLiteral(SONAVELL_SOURCE_DIR "/tests/ical/data/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

// Root of the optional external corpus; the three corpus slots QSKIP when this folder does not
// exist.
QString corpusDir()
{
    return QStringLiteral(SONAVELL_CORPORA_DIR "/ical");
}

// Unlike fixture, a missing or unreadable file gives an empty array rather than aborting, and the
// caller turns that into a failed row with QVERIFY(!data.isEmpty()).
QByteArray corpusFile(const QString &relative)
{
    QFile f(corpusDir() + QLatin1Char('/') + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Linear search by UID. The first match wins when UIDs repeat, nullptr means none, and the pointer
// stays valid only while list lives, so callers keep list in scope.
const Component *byUid(const QList<Component> &list, const QString &uid)
{
    for (const Component &c : list) {
        if (c.uid() == uid)
            return &c;
    }
    return nullptr;
}

// Gives both the expected order that listing compares against and the failure message printed when
// byUid finds nothing.
QStringList uids(const QList<Component> &list)
{
    QStringList out;
    for (const Component &c : list)
        out << c.uid();
    return out;
}

// "2024-07-15T15:00" in the test's zone (Europe/Berlin); empty for an invalid time.
QDateTime local(const QString &iso)
{
    // An empty expectation stands for "no valid time", and a default QDateTime is invalid.
    if (iso.isEmpty())
        return {};
    // An ISO string without an offset is read field by field and then marked as local time, so
    // "2024-07-15T15:00" means 15:00 on Berlin's clock, which is 13:00 UTC in summer.
    QDateTime dt = QDateTime::fromString(iso, Qt::ISODate);
    dt.setTimeSpec(Qt::LocalTime);
    return dt;
}

// A failing check here returns from this helper only; the calling slot carries on, but the row is
// already recorded as failed.
void checkLocal(const QDateTime &actual, const QString &expected)
{
    // Here any valid time is wrong, and its ISO form goes into the failure message.
    if (expected.isEmpty()) {
        QVERIFY2(!actual.isValid(), qPrintable(actual.toString(Qt::ISODate)));
        return;
    }
    QVERIFY(actual.isValid());
    // The reader must hand back local-time values; a UTC or zone-bound QDateTime for the same
    // instant fails here even if the instant is right.
    QCOMPARE(actual.timeSpec(), Qt::LocalTime);
    // Both sides are turned into ISO strings, so a failure shows two readable times instead of two
    // opaque objects.
    QCOMPARE(actual.toString(Qt::ISODate), local(expected).toString(Qt::ISODate));
}

// No control characters, no broken surrogate pairs, and no replacement characters: neither the
// fixtures nor the corpus hold one, so any would come from a failed decoding.
bool readableText(const QString &text)
{
    // U+FFFD is what a decoder puts in place of bytes it could not decode.
    if (text.contains(QChar::ReplacementCharacter))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // C0 controls except newline and tab, then DEL and the C1 range up to 0x9F. A carriage
        // return left inside a value fails too, and a byte such as 0x80 taken as Latin-1 lands in
        // C1 and is caught here.
        if ((u < 0x20 && u != '\n' && u != '\t') || (u >= 0x7F && u < 0xA0))
            return false;
        // A high surrogate must be followed by a low one; the pair is then skipped as one
        // character.
        if (text.at(i).isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (text.at(i).isLowSurrogate()) {
            // A low surrogate reached on its own has lost its high half.
            return false;
        }
    }
    return true;
}

// An invalid time passes, since absent times are allowed. A valid one must be local and inside
// years 1 to 9999, so an input such as DTEND:00000101 has to come back invalid or inside that
// range.
bool saneTime(const QDateTime &dt)
{
    return !dt.isValid() ||
           (dt.timeSpec() == Qt::LocalTime && dt.date().year() >= 1 && dt.date().year() <= 9999);
}

// The lazy .*? with DotMatchesEverythingOption removes each VTIMEZONE block on its own; a greedy
// match would also remove every event between the first BEGIN and the last END. The trailing \r?\n
// also takes the block's line end.
QByteArray withoutVtimezones(QByteArray data)
{
    static const QRegularExpression re(QStringLiteral("BEGIN:VTIMEZONE.*?END:VTIMEZONE\\r?\\n"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return QString::fromUtf8(data).remove(re).toUtf8();
}

} // namespace

// Each foo_data slot fills a table of rows and QtTest then calls foo once for every row; slots
// without a _data partner run once.
class IcalReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void times_data();
    void times();
    void listing_data();
    void listing();
    void texts_data();
    void texts();
    void zoneNames_data();
    void zoneNames();
    void zoneNamesThatMayReachZoneFiles_data();
    void zoneNamesThatMayReachZoneFiles();
    void builtinZoneNames_data();
    void builtinZoneNames();
    void componentsFromText_data();
    void componentsFromText();
    void deepTreesPruned_data();
    void deepTreesPruned();
    void eventProperties();
    void taskProperties();
    void itemsInTheirCalendar_data();
    void itemsInTheirCalendar();
    void copiesOutliveTheList();
    void componentFromLibical();
    void zoneExpansionAllowance();
    void robustness_data();
    void robustness();
    void corpusKnownFiles_data();
    void corpusKnownFiles();
    void corpusWindowsZonesWithoutVtimezone_data();
    void corpusWindowsZonesWithoutVtimezone();
    void corpusSweep();
};

// Columns: fixture file, UID of the item, expected start and end as Berlin wall-clock strings
// (empty when no valid time is expected), and whether the item is all day.
void IcalReaderTest::times_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("allDay");

    // Expected values are Europe/Berlin wall-clock times.
    QTest::newRow("windows name, Berlin") << "windows-zone.ics"
                                          << "win-berlin"
                                          << "2024-07-15T09:00"
                                          << "2024-07-15T10:00" << false;
    // 15:00 in Berlin's summer (UTC+2) is 13:00 UTC, which is 09:00 in New York's daylight time
    // (UTC-4).
    QTest::newRow("windows name, New York summer") << "windows-zone.ics"
                                                   << "win-eastern"
                                                   << "2024-07-15T15:00"
                                                   << "2024-07-15T16:00" << false;
    // 10:00 in Berlin's winter (UTC+1) is 09:00 UTC, 18:00 in Tokyo, which keeps no daylight
    // saving.
    QTest::newRow("windows name, quoted, Tokyo") << "windows-zone.ics"
                                                 << "win-tokyo-winter"
                                                 << "2024-01-15T10:00"
                                                 << "2024-01-15T11:00" << false;
    // Start in July and end in January both land on 15:00 in Berlin: New York and Berlin change
    // their clocks in the same direction, so summer rules must be applied in summer and winter
    // rules in winter.
    QTest::newRow("display name, both seasons") << "outlook-display-name.ics"
                                                << "display-eastern"
                                                << "2024-07-15T15:00"
                                                << "2024-01-15T15:00" << false;
    QTest::newRow("display name with commas") << "outlook-display-name.ics"
                                              << "display-comma"
                                              << "2024-03-01T09:00"
                                              << "2024-03-01T09:00" << false;
    // A display name that maps to no known zone must still be placed by its "(UTC±hh:mm)" prefix.
    QTest::newRow("display name, offset only") << "outlook-display-name.ics"
                                               << "display-unknown-offset"
                                               << "2024-07-15T10:30"
                                               << "2024-07-15T10:30" << false;
    QTest::newRow("display name, localised, by city") << "outlook-display-name.ics"
                                                      << "display-localised"
                                                      << "2024-07-15T10:00"
                                                      << "2024-07-15T10:00" << false;
    QTest::newRow("display name without offset") << "outlook-display-name.ics"
                                                 << "display-no-prefix"
                                                 << "2024-07-15T11:00"
                                                 << "2024-07-15T11:00" << false;
    // A TZID that nothing recognises falls back to floating time, read as Berlin local time.
    QTest::newRow("unknown TZID is local") << "outlook-display-name.ics"
                                           << "unknown-zone"
                                           << "2024-07-15T12:00"
                                           << "2024-07-15T12:00" << false;
    QTest::newRow("own VTIMEZONE, summer") << "own-vtimezone.ics"
                                           << "custom-summer"
                                           << "2024-07-15T15:00"
                                           << "2024-07-15T16:00" << false;
    QTest::newRow("own VTIMEZONE, winter") << "own-vtimezone.ics"
                                           << "custom-winter"
                                           << "2024-01-15T15:00"
                                           << "2024-01-15T15:00" << false;
    // A zone defined in the file must win over whatever the zone database says for the same TZID.
    QTest::newRow("own VTIMEZONE before the zone database") << "own-vtimezone.ics"
                                                            << "file-beats-database"
                                                            << "2024-01-15T10:00"
                                                            << "2024-01-15T10:00" << false;
    QTest::newRow("VTIMEZONE from year 1") << "own-vtimezone.ics"
                                           << "year-one"
                                           << "2024-06-01T10:00"
                                           << "2024-06-01T10:00" << false;
    // Rules that never settle must neither hang the reader nor lose the item's time.
    QTest::newRow("VTIMEZONE with unusable rules") << "own-vtimezone.ics"
                                                   << "spinning"
                                                   << "2024-06-01T10:00"
                                                   << "2024-06-01T10:00" << false;
    // Expanding a zone costs work for every change since its rules began.
    QTest::newRow("VTIMEZONE changing every day since year 1") << "costly-vtimezones.ics"
                                                               << "every-day"
                                                               << "2024-06-01T10:00"
                                                               << "2024-06-01T10:00" << false;
    // 13:00 in Berlin's winter is 12:00 UTC.
    QTest::newRow("UTC winter") << "utc-floating.ics"
                                << "utc-winter"
                                << "2024-01-15T13:00"
                                << "2024-01-15T14:30" << false;
    // 14:00 in Berlin's summer is 12:00 UTC, one hour further from UTC than in the winter row.
    QTest::newRow("UTC summer") << "utc-floating.ics"
                                << "utc-summer"
                                << "2024-07-15T14:00"
                                << "2024-07-15T14:00" << false;
    QTest::newRow("floating") << "utc-floating.ics"
                              << "floating"
                              << "2024-07-15T12:00"
                              << "2024-07-15T13:00" << false;
    QTest::newRow("IANA id") << "utc-floating.ics"
                             << "iana"
                             << "2024-01-15T17:00"
                             << "2024-01-15T17:00" << false;
    // Empty strings expect both start and end to come back invalid, not a made-up date.
    QTest::newRow("invalid dates") << "utc-floating.ics"
                                   << "invalid-date"
                                   << ""
                                   << "" << false;
    // A DATE value runs from midnight to the next midnight and sets the all-day flag.
    QTest::newRow("all day") << "all-day.ics"
                             << "one-day"
                             << "2024-03-10T00:00"
                             << "2024-03-11T00:00" << true;
    // Berlin's 31 March 2024 has 23 hours, yet the end must still fall at midnight; adding fixed
    // 24-hour days in UTC would give 2 April 01:00.
    QTest::newRow("all day over DST") << "all-day.ics"
                                      << "three-days"
                                      << "2024-03-30T00:00"
                                      << "2024-04-02T00:00" << true;
    // A date with no DTEND and no DURATION lasts one day.
    QTest::newRow("all day without end") << "all-day.ics"
                                         << "no-end"
                                         << "2024-12-24T00:00"
                                         << "2024-12-25T00:00" << true;
    // A TZID on a DATE value must not shift its midnight.
    QTest::newRow("date ignores TZID") << "all-day.ics"
                                       << "date-zone-ignored"
                                       << "2024-12-25T00:00"
                                       << "2024-12-26T00:00" << true;
    // 12:00 plus ninety minutes is 13:30.
    QTest::newRow("DURATION minutes") << "duration.ics"
                                      << "ninety-minutes"
                                      << "2024-01-15T12:00"
                                      << "2024-01-15T13:30" << false;
    // P1D is one calendar day: 30 March 12:00 plus one day is 31 March 12:00 on the clock, whereas
    // 24 hours would reach 13:00 after the switch to summer time.
    QTest::newRow("DURATION day over DST") << "duration.ics"
                                           << "day-over-dst"
                                           << "2024-03-30T12:00"
                                           << "2024-03-31T12:00" << false;
    // A two-day duration on a date gives 1 May to 3 May at midnight.
    QTest::newRow("DURATION of a date") << "duration.ics"
                                        << "date-duration"
                                        << "2024-05-01T00:00"
                                        << "2024-05-03T00:00" << true;
    // With neither DTEND nor DURATION the end equals the start.
    QTest::newRow("neither end nor duration") << "duration.ics"
                                              << "no-end-no-duration"
                                              << "2024-05-01T10:00"
                                              << "2024-05-01T10:00" << false;
    QTest::newRow("BOM") << "bom.ics"
                         << "after-bom"
                         << "2024-01-01T10:00"
                         << "2024-01-01T10:00" << false;
    QTest::newRow("VCALENDAR missing") << "bare-vevent.ics"
                                       << "bare"
                                       << "2024-01-15T11:00"
                                       << "2024-01-15T11:00" << false;
    QTest::newRow("file ends early") << "broken.ics"
                                     << "broken-3"
                                     << "2024-01-03T10:00"
                                     << "2024-01-03T10:00" << false;
    QTest::newRow("to-do") << "todo.ics"
                           << "todo-1"
                           << "2024-03-01T15:00"
                           << "2024-03-01T15:00" << false;
    // A to-do with only a date due has no start or end, yet still counts as all day.
    QTest::newRow("to-do due on a day") << "todo.ics"
                                        << "todo-2"
                                        << ""
                                        << "" << true;
    // A journal dated on a day spans that day, like an all-day event.
    QTest::newRow("journal") << "journal.ics"
                             << "journal-1"
                             << "2024-01-05T00:00"
                             << "2024-01-06T00:00" << true;
}

void IcalReaderTest::times()
{
    QFETCH(QString, file);
    QFETCH(QString, uid);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, allDay);

    // Each row parses its fixture afresh, so no row depends on an earlier one.
    const QList<Component> list = parseCalendar(fixture(file));
    const Component *c = byUid(list, uid);
    // When the UID is absent the message lists every UID that was found.
    QVERIFY2(c, qPrintable(uids(list).join(QLatin1Char(','))));
    checkLocal(c->start(), start);
    checkLocal(c->end(), end);
    QCOMPARE(c->isAllDay(), allDay);
}

// Kinds travel as ints, so a row compares a plain QList<int> built from the enum's values.
void IcalReaderTest::listing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QList<int>>("kinds");

    const int event = int(ComponentKind::Event);
    const int todo = int(ComponentKind::Todo);
    const int journal = int(ComponentKind::Journal);
    // Expected UIDs are in file order; the override of "series" is not listed, while "orphan",
    // whose series is not in the file, is.
    QTest::newRow("override skipped, orphan kept")
        << "overrides.ics" << QStringList{"series", "other", "orphan"}
        << QList<int>{event, event, event};
    QTest::newRow("broken file recovered")
        << "broken.ics" << QStringList{"broken-1", "broken-2", "broken-3"}
        << QList<int>{event, event, event};
    // Items under both top-level VCALENDARs are listed, in the order of the file.
    QTest::newRow("two root calendars")
        << "roots.ics" << QStringList{"root-1", "root-2"} << QList<int>{event, todo};
    QTest::newRow("BOM") << "bom.ics" << QStringList{"after-bom"} << QList<int>{event};
    QTest::newRow("lone CR line ends")
        << "lone-cr.ics" << QStringList{"lone-cr"} << QList<int>{event};
    QTest::newRow("NUL bytes") << "nul-bytes.ics" << QStringList{"nul-bytes"} << QList<int>{event};
    QTest::newRow("to-dos") << "todo.ics" << QStringList{"todo-1", "todo-2"}
                            << QList<int>{todo, todo};
    QTest::newRow("journal") << "journal.ics" << QStringList{"journal-1"} << QList<int>{journal};
    QTest::newRow("bare VEVENT") << "bare-vevent.ics" << QStringList{"bare"} << QList<int>{event};
}

// Both comparisons are order-sensitive: the listing must keep the file's order of items and their
// kinds.
void IcalReaderTest::listing()
{
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    QFETCH(QList<int>, kinds);

    const QList<Component> list = parseCalendar(fixture(file));
    QCOMPARE(uids(list), expected);
    QList<int> actualKinds;
    for (const Component &c : list)
        actualKinds << int(c.kind());
    QCOMPARE(actualKinds, kinds);
}

// Expected values are the texts after unfolding and after unescaping backslash sequences.
void IcalReaderTest::texts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("expected");

    // In the expected text "\n" is a real newline and "C:\\Temp" holds a single backslash, both
    // decoded from escapes in the file.
    QTest::newRow("escapes") << "journal.ics"
                             << "journal-1"
                             << "DESCRIPTION"
                             << "1. Staff meeting: Participants include Joe, Lisa; and Bob.\n"
                                "Know-how: C:\\Temp\n- done";
    QTest::newRow("escaped comma") << "properties.ics"
                                   << "meeting"
                                   << "SUMMARY"
                                   << "Planning, round two";
    QTest::newRow("escaped semicolon") << "properties.ics"
                                       << "meeting"
                                       << "LOCATION"
                                       << "Room 4; second floor";
    QTest::newRow("folded") << "properties.ics"
                            << "meeting"
                            << "DESCRIPTION"
                            << "First line\nsecond line with a long text that an exporter "
                               "folded over two lines";
    // An X- property is unescaped like a standard one, so its escaped comma comes back as a plain
    // comma.
    QTest::newRow("X- property unescaped") << "properties.ics"
                                           << "meeting"
                                           << "X-ALT-DESC"
                                           << "<p>Hello, world</p>";
    // A property name asked for in lower case still finds the upper-case one.
    QTest::newRow("X- property, other case") << "properties.ics"
                                             << "meeting"
                                             << "x-microsoft-cdo-busystatus"
                                             << "TENTATIVE";
    // An absent property gives an empty string, not an error.
    QTest::newRow("absent") << "properties.ics"
                            << "meeting"
                            << "X-NOT-THERE"
                            << "";
    // "€" has no Latin-1 code, so this row passes only if bytes that are not UTF-8 are decoded as
    // Windows-1252.
    QTest::newRow("windows-1252") << "eight-bit.ics"
                                  << "cp1252"
                                  << "SUMMARY" << QString::fromUtf8("Café für 5 €");
    QTest::newRow("windows-1252 location") << "eight-bit.ics"
                                           << "cp1252"
                                           << "LOCATION" << QString::fromUtf8("München");
    // A fold that splits a multi-byte UTF-8 sequence must be joined as bytes before decoding, or
    // the split character would turn into replacement characters.
    QTest::newRow("UTF-8 split by folding") << "eight-bit.ics"
                                            << "utf8-folded"
                                            << "SUMMARY" << QString::fromUtf8("Grüße aus Köln");
    QTest::newRow("lone CR") << "lone-cr.ics"
                             << "lone-cr"
                             << "SUMMARY"
                             << "Mac line ends";
    QTest::newRow("NUL dropped") << "nul-bytes.ics"
                                 << "nul-bytes"
                                 << "SUMMARY"
                                 << "Has NUL bytes";
    QTest::newRow("recovered") << "broken.ics"
                               << "broken-3"
                               << "SUMMARY"
                               << "Last, file ends early";
}

void IcalReaderTest::texts()
{
    QFETCH(QString, file);
    QFETCH(QString, uid);
    QFETCH(QString, property);
    QFETCH(QString, expected);

    const QList<Component> list = parseCalendar(fixture(file));
    const Component *c = byUid(list, uid);
    QVERIFY2(c, qPrintable(uids(list).join(QLatin1Char(','))));
    // text takes a C string, so the property name is passed as UTF-8 bytes.
    QCOMPARE(c->text(property.toUtf8().constData()), expected);
}

// Expected is the IANA id the TZID resolves to; empty means the resulting zone must be invalid.
void IcalReaderTest::zoneNames_data()
{
    QTest::addColumn<QString>("tzid");
    QTest::addColumn<QString>("expected");

    QTest::newRow("IANA") << "Europe/Paris"
                          << "Europe/Paris";
    // A space inside an IANA id is read as the underscore the database uses.
    QTest::newRow("IANA with a space") << "America/Los Angeles"
                                       << "America/Los_Angeles";
    // A vendor prefix is dropped down to the location at its end.
    QTest::newRow("vendor prefix") << "/softwarestudio.org/Olson_20011030_5/America/New_York"
                                   << "America/New_York";
    QTest::newRow("Windows") << "W. Europe Standard Time"
                             << "Europe/Berlin";
    QTest::newRow("Windows, quoted") << "\"Pacific Standard Time\""
                                     << "America/Los_Angeles";
    QTest::newRow("display name") << "(UTC-05:00) Eastern Time (US & Canada)"
                                  << "America/New_York";
    QTest::newRow("display name, and") << "(UTC-05:00) Eastern Time (US and Canada)"
                                       << "America/New_York";
    QTest::newRow("display name, GMT") << "(GMT+01:00) Brussels, Copenhagen, Madrid, Paris"
                                       << "Europe/Paris";
    // The "\," left from iCalendar escaping must not stop the match.
    QTest::newRow("display name, escaped comma") << "Pacific Time (US & Canada)\\, Tijuana"
                                                 << "America/Los_Angeles";
    QTest::newRow("display name, UTC") << "(UTC) Dublin, Edinburgh, Lisbon, London"
                                       << "Europe/London";
    // A display name without a known zone but with an offset gives a fixed-offset zone; rows 599
    // and 603 show that zero minutes drop out of the id.
    QTest::newRow("offset only") << "(UTC+03:30) Nowhere"
                                 << "UTC+03:30";
    QTest::newRow("offset with space") << "(GMT +01:00)"
                                       << "UTC+01";
    QTest::newRow("GMT+05:30") << "GMT+05:30"
                               << "UTC+05:30";
    // The sign is read as written, five hours east, unlike the IANA Etc/GMT+5 zone, which is five
    // hours west.
    QTest::newRow("GMT+5 means east") << "GMT+5"
                                      << "UTC+05";
    QTest::newRow("unknown") << "Eastern"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
    // A path that climbs out of the zone folder must give no zone at all.
    QTest::newRow("path tricks") << "../../../etc/passwd"
                                 << "";
}

void IcalReaderTest::zoneNames()
{
    QFETCH(QString, tzid);
    QFETCH(QString, expected);

    const QTimeZone zone = detail::zoneFromTzid(tzid);
    if (expected.isEmpty()) {
        // On an unexpected valid zone, its id is the failure message.
        QVERIFY2(!zone.isValid(), zone.id().constData());
        return;
    }
    QVERIFY(zone.isValid());
    QCOMPARE(QString::fromLatin1(zone.id()), expected);
}

void IcalReaderTest::zoneNamesThatMayReachZoneFiles_data()
{
    QTest::addColumn<QByteArray>("tzid");
    QTest::addColumn<bool>("mayReach");
    QTest::addColumn<bool>("location");
    QTest::newRow("IANA") << QByteArray("Europe/Berlin") << true << true;
    QTest::newRow("three parts") << QByteArray("America/Argentina/Buenos_Aires") << true << true;
    // A vendor-prefixed name may still be handed on, but it does not count as a location by
    // itself.
    QTest::newRow("vendor prefix")
        << QByteArray("/freeassociation.sourceforge.net/Europe/Paris") << true << false;
    QTest::newRow("Outlook display name")
        << QByteArray("(UTC-05:00) Eastern Time (US & Canada)") << true << false;
    QTest::newRow("climbs out") << QByteArray("../../../../etc/passwd") << false << false;
    QTest::newRow("climbs out midway") << QByteArray("Europe/../../etc/passwd") << false << false;
    QTest::newRow("climbs out at the end") << QByteArray("Europe/..") << false << false;
    QTest::newRow("dots with spaces") << QByteArray("Europe/ .. /x") << false << false;
    // Allowed because the zone folder is put before it, unlike the ".." rows just above.
    QTest::newRow("absolute path") << QByteArray("/etc/passwd") << true << false;
    QTest::newRow("backslash") << QByteArray("..\\..\\etc") << false << false;
    // A control character in the name is refused outright.
    QTest::newRow("line break") << QByteArray("Europe/Berlin\nX") << false << false;
    QTest::newRow("empty") << QByteArray() << false << false;
    // A name of 300 characters is refused for length alone.
    QTest::newRow("too long") << QByteArray(300, 'a') << false << false;
}

// Which names may be handed to a library that opens libical's zone files by name: an absolute
// path stays below the zone folder (the folder is put before it), a ".." part would not.
void IcalReaderTest::zoneNamesThatMayReachZoneFiles()
{
    QFETCH(QByteArray, tzid);
    QFETCH(bool, mayReach);
    QFETCH(bool, location);
    QCOMPARE(mayNameZoneFile(tzid), mayReach);
    QCOMPARE(isZoneLocation(tzid), location);
}

void IcalReaderTest::builtinZoneNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("tzid"); // empty: UTC, for a name no zone has
    QTest::newRow("location") << QStringLiteral("Europe/Paris") << QByteArray("Europe/Paris");
    QTest::newRow("three parts") << QStringLiteral("America/Argentina/Buenos_Aires")
                                 << QByteArray("America/Argentina/Buenos_Aires");
    QTest::newRow("vendor prefix") << QStringLiteral("/mozilla.org/20050126_1/America/New_York")
                                   << QByteArray("America/New_York");
    QTest::newRow("long vendor prefix")
        << QStringLiteral("/freeassociation.sourceforge.net/Tzfile/America/Argentina/Buenos_Aires")
        << QByteArray("America/Argentina/Buenos_Aires");
    // 100 parts of "a/" make 200 characters before "Europe/Paris", 212 in all, and the location
    // must still be found past them.
    QTest::newRow("many short parts before a location")
        << QStringLiteral("a/").repeated(100) + QStringLiteral("Europe/Paris")
        << QByteArray("Europe/Paris");
    QTest::newRow("unknown") << QStringLiteral("Mars/Olympus_Mons") << QByteArray();
    // What took 1.3 GB and then failed to allocate: every suffix made and kept.
    QTest::newRow("\"a/\" 100,000 times") << QStringLiteral("a/").repeated(100000) << QByteArray();
    // The same location after 100,000 parts (200,012 characters) is not found: the length cap
    // refuses the name before any lookup.
    QTest::newRow("100,000 parts, then a location")
        << QStringLiteral("a/").repeated(100000) + QStringLiteral("Europe/Paris") << QByteArray();
    QTest::newRow("1,000,000 slashes") << QString(1000000, u'/') << QByteArray();
    QTest::newRow("one long part") << QString(1000000, u'a') << QByteArray();
}

// A zone name longer than any real one is refused before anything is made of it; the rest are
// looked up in one pass, not one copy of the name per part.
void IcalReaderTest::builtinZoneNames()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, tzid);
    // A fresh BuiltinZones per row, so no lookup result carries over between rows.
    BuiltinZones zones;
    QByteArray found;
    QElapsedTimer timer;
    timer.start();
    // found receives the tzid that matched, and stays empty when none did.
    icaltimezone *zone = zones.find(name, &found);
    // Microseconds when it is right; seconds and gigabytes when a copy is made per part.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(found, tzid);
    // A name that matches nothing gives libical's UTC zone rather than null.
    if (tzid.isEmpty()) {
        QCOMPARE(zone, icaltimezone_get_utc_timezone());
    } else {
        QVERIFY(zone);
        // The zone returned must be the one for the tzid reported in found.
        QCOMPARE(QByteArray(icaltimezone_get_location(zone)), tzid);
    }
}

// Columns: the text given to parseComponent, the number of nested levels expected in the result,
// and whether the outermost alarm keeps its ACTION.
void IcalReaderTest::componentsFromText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("depth");   // of the component made
    QTest::addColumn<bool>("action"); // whether the outer alarm keeps its ACTION
    const QByteArray alarm = "ACTION:DISPLAY\r\nTRIGGER:-PT15M\r\n";
    QTest::newRow("alarm") << "BEGIN:VALARM\r\n" + alarm + "END:VALARM\r\n" << 1 << true;
    // "BEG" followed by a folded " IN" unfolds to BEGIN:X-A, so the depth bound must see unfolded
    // lines; the nested X-A makes a depth of 2.
    QTest::newRow("folded BEGIN") << "BEGIN:VALARM\r\n" + alarm +
                                         "BEG\r\n IN:X-A\r\nEND:X-A\r\nEND:VALARM\r\n"
                                  << 2 << true;
    // MaxComponentDepth alarms are opened and only 32 closed. ACTION sits in the innermost alarm,
    // so the outermost one has none.
    QTest::newRow("at the cap") << QByteArray("BEGIN:VALARM\n").repeated(MaxComponentDepth) +
                                       alarm + QByteArray("END:VALARM\n").repeated(32)
                                << MaxComponentDepth << false;
    // A million levels are cut to the cap, and the innermost alarm holding ACTION is among those
    // dropped, so the outer alarm has none.
    QTest::newRow("a million deep, closed")
        << QByteArray("BEGIN:VALARM\n").repeated(1000000) + alarm +
               QByteArray("END:VALARM\n").repeated(1000000)
        << MaxComponentDepth << false;
    // ACTION belongs to the outer alarm here, so it survives while the million unclosed X-A levels
    // are cut to the cap.
    QTest::newRow("a million deep, never closed")
        << QByteArray("BEGIN:VALARM\n") + alarm + QByteArray("BEGIN:X-A\n").repeated(1000000)
        << MaxComponentDepth << true;
    // A lower-case BEGIN with blanks and a parameter must still count as an opening, or this
    // million-deep nesting would slip past the bound.
    QTest::newRow("a million deep, lower case, blanks")
        << QByteArray("BEGIN:VALARM\n") + alarm +
               QByteArray("begin \t;X=1:X-A\n").repeated(1000000) + "END:VALARM\n"
        << MaxComponentDepth << true;
}

// Text handed to libical goes through the calendar reader's depth bound: a million nested
// components become at most the cap, so nothing builds or frees a deeper tree.
void IcalReaderTest::componentsFromText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, depth);
    QFETCH(bool, action);
    // The deleter frees the tree even when a later check returns early from the slot.
    std::unique_ptr<icalcomponent, void (*)(icalcomponent *)> c(parseComponent(text),
                                                                &icalcomponent_free);
    QVERIFY(c);
    QCOMPARE(icalcomponent_isa(c.get()), ICAL_VALARM_COMPONENT);
    // Counts levels by following only the first child; every row builds a single chain, so that is
    // its depth.
    int made = 1;
    for (icalcomponent *at = c.get();
         (at = icalcomponent_get_first_component(at, ICAL_ANY_COMPONENT));)
        ++made;
    QCOMPARE(made, depth);
    // Checks ACTION on the outermost component only, as the action column expects.
    QCOMPARE(icalcomponent_get_first_property(c.get(), ICAL_ACTION_PROPERTY) != nullptr, action);
}

// Columns: the depth of the tree, root included, and how many chains hang from the root.
void IcalReaderTest::deepTreesPruned_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("width"); // children of the root, each a chain depth - 1 long
    QTest::newRow("shallow") << 3 << 2;
    QTest::newRow("at the cap") << MaxComponentDepth << 1;
    // One level over the cap, so each chain needs exactly one cut.
    QTest::newRow("one below the cap") << MaxComponentDepth + 1 << 1;
    QTest::newRow("300,000 deep") << 300000 << 1;
    // Three chains, each over the cap, expect three cuts.
    QTest::newRow("three chains of 100,000") << 100000 << 3;
}

// A tree that libical built elsewhere (the data server's client library parses the server's
// text) is cut to the cap without recursion, so that freeing and writing it are safe.
void IcalReaderTest::deepTreesPruned()
{
    QFETCH(int, depth);
    QFETCH(int, width);
    // Built level by level with a loop, so making the tree needs no recursion; each chain has
    // depth - 1 alarms below the root, which makes the whole tree depth deep.
    icalcomponent *root = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    for (int w = 0; w < width; ++w) {
        icalcomponent *at = root;
        for (int d = 1; d < depth; ++d) {
            icalcomponent *child = icalcomponent_new(ICAL_VALARM_COMPONENT);
            icalcomponent_add_component(at, child);
            at = child;
        }
    }
    // One cut is counted per chain deeper than the cap, however many levels it loses: a
    // 300,000-deep chain counts 1.
    const int expectedCuts = depth > MaxComponentDepth ? width : 0;
    QCOMPARE(pruneNesting(root), expectedCuts);
    int deepest = 0;
    // An explicit stack of (component, level) pairs measures the pruned tree, so this walk does
    // not recurse either.
    std::vector<std::pair<icalcomponent *, int>> todo{{root, 1}};
    while (!todo.empty()) {
        const auto [c, d] = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, d);
        for (icalcomponent *k = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); k;
             k = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
            todo.emplace_back(k, d + 1);
    }
    // After pruning no path is deeper than the cap; shallower trees are left as they were.
    QCOMPARE(deepest, std::min(depth, MaxComponentDepth));
    // Written and freed by libical's recursion, now safely.
    char *text = icalcomponent_as_ical_string_r(root);
    QVERIFY(text);
    // One BEGIN for the root plus deepest - 1 for each chain: the shallow row gives 1 + 2 × 2 = 5.
    QCOMPARE(QByteArray(text).count("BEGIN:"), qsizetype(1 + width * (deepest - 1)));
    icalmemory_free_buffer(text);
    // Freeing the root frees every child that pruning left.
    icalcomponent_free(root);
}

void IcalReaderTest::eventProperties()
{
    const QList<Component> list = parseCalendar(fixture(QStringLiteral("properties.ics")));
    // properties.ics holds a single item.
    QCOMPARE(list.size(), 1);
    const Component &c = list.first();

    const auto organizer = c.organizer();
    QVERIFY(organizer.has_value());
    QCOMPARE(organizer->name, QStringLiteral("Boss, The"));
    QCOMPARE(organizer->address, QStringLiteral("boss@example.com"));
    QCOMPARE(organizer->role, AttendeeRole::Chair);

    const QList<Attendee> people = c.attendees();
    QCOMPARE(people.size(), 4);
    QCOMPARE(people[0].displayName(), QStringLiteral("Ann"));
    QCOMPARE(people[0].role, AttendeeRole::Required);
    QCOMPARE(people[0].status, QStringLiteral("ACCEPTED"));
    QVERIFY(people[0].rsvp);
    QCOMPARE(people[1].role, AttendeeRole::Optional);
    QCOMPARE(people[1].status, QStringLiteral("TENTATIVE"));
    QVERIFY(!people[1].rsvp);
    QVERIFY(people[2].isResource);
    QCOMPARE(people[2].role, AttendeeRole::NonParticipant);
    // Without a name, the display name falls back to the address.
    QCOMPARE(people[3].displayName(), QStringLiteral("carol@example.com"));
    QCOMPARE(people[3].role, AttendeeRole::Required);
    QVERIFY(!people[3].isResource);

    QCOMPARE(c.categories(), (QStringList{"Business", "Planning"}));
    QCOMPARE(c.status(), QStringLiteral("TENTATIVE"));
    QCOMPARE(c.classification(), QStringLiteral("PRIVATE"));
    // Priority is present as 5; percentComplete is absent, so it is nullopt rather than 0.
    QCOMPARE(c.priority(), std::optional<int>(5));
    QCOMPARE(c.percentComplete(), std::nullopt);
    QVERIFY(c.isRecurring());
    QVERIFY(c.recurrenceRule().contains(QLatin1String("FREQ=WEEKLY")));
    QCOMPARE(c.method(), QStringLiteral("REQUEST"));
    checkLocal(c.dateTime("CREATED"), QStringLiteral("2023-12-20T09:00"));
    checkLocal(c.dateTime("LAST-MODIFIED"), QStringLiteral("2024-01-02T17:30"));
    QCOMPARE(c.parameter("X-ALT-DESC", "FMTTYPE"), QStringLiteral("text/html"));
    // parameter gives the first ATTENDEE's PARTSTAT, Ann's ACCEPTED, while texts returns every one
    // of the four values.
    QCOMPARE(c.parameter("ATTENDEE", "PARTSTAT"), QStringLiteral("ACCEPTED"));
    QCOMPARE(c.texts("ATTENDEE").size(), 4);
    QVERIFY(c.has("LOCATION"));
    QVERIFY(!c.has("DUE"));
}

void IcalReaderTest::taskProperties()
{
    const QList<Component> list = parseCalendar(fixture(QStringLiteral("todo.ics")));
    const Component *done = byUid(list, QStringLiteral("todo-1"));
    QVERIFY(done);
    // Like every time the reader hands back, DUE comes back as Berlin local time.
    checkLocal(done->due(), QStringLiteral("2024-03-15T22:00"));
    checkLocal(done->dateTime("COMPLETED"), QStringLiteral("2024-03-14T11:00"));
    checkLocal(done->dateTime("CREATED"), QStringLiteral("2024-02-01T09:00"));
    QCOMPARE(done->percentComplete(), std::optional<int>(100));
    QCOMPARE(done->priority(), std::optional<int>(1));
    QCOMPARE(done->status(), QStringLiteral("COMPLETED"));
    QCOMPARE(done->classification(), QStringLiteral("CONFIDENTIAL"));
    QCOMPARE(done->categories(), (QStringList{"Work", "Reports", "Quarterly"}));
    QVERIFY(!done->isRecurring());
    // No METHOD in the calendar gives an empty string.
    QCOMPARE(done->method(), QString());

    const Component *open = byUid(list, QStringLiteral("todo-2"));
    QVERIFY(open);
    // A date-only DUE comes back as local midnight of that day.
    checkLocal(open->due(), QStringLiteral("2024-03-20T00:00"));
    QCOMPARE(open->percentComplete(), std::optional<int>(40));
    QCOMPARE(open->status(), QStringLiteral("NEEDS-ACTION"));
    // Priority is absent here, so nullopt, not 0.
    QCOMPARE(open->priority(), std::nullopt);
}

// Columns: raw calendar text, then the identity, summary, METHOD and Berlin start the first listed
// item must show.
void IcalReaderTest::itemsInTheirCalendar_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("recurrenceId");
    QTest::addColumn<QString>("recurrenceTzid");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("start");

    // A zone named "Five East" with one rule, a constant +05:00.
    const QByteArray zone = "BEGIN:VTIMEZONE\r\nTZID:Five East\r\nBEGIN:STANDARD\r\n"
                            "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0500\r\n"
                            "TZOFFSETTO:+0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    // The VALARM's UID comes before the event's own and must not be taken for it; 08:00 UTC is
    // 10:00 in Berlin's summer.
    QTest::newRow("an alarm's own UID before the item's")
        << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nBEGIN:VALARM\r\nUID:alarm\r\n"
                      "ACTION:DISPLAY\r\nEND:VALARM\r\nUID:event\r\nSUMMARY:Alarmed\r\n"
                      "DTSTART:20240715T080000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        << "event"
        << ""
        << ""
        << "Alarmed"
        << ""
        << "2024-07-15T10:00";
    // 10:00 at +05:00 is 05:00 UTC, 07:00 in Berlin. The zone and METHOD come after the item, and
    // the file ends inside a second item, yet both must still be applied.
    QTest::newRow("zone and METHOD after the item, lines cut off")
        << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:cut\r\nSUMMARY:Cut off\r\n"
                      "DTSTART;TZID=Five East:20240715T100000\r\nEND:VEVENT\r\nMETHOD:REQUEST\r\n" +
                      zone + "BEGIN:VEVENT\r\nUID:last\r\nSUMMARY:Last")
        << "cut"
        << ""
        << ""
        << "Cut off"
        << "REQUEST"
        << "2024-07-15T07:00";
    // The zone is defined only in the first calendar, so in the second "Five East" is unknown and
    // 10:00 stays Berlin local time; METHOD comes from the item's own calendar, reported in upper
    // case, and "uid:fol" folded with " ded" unfolds to "folded".
    QTest::newRow("lower case, folded, second calendar")
        << QByteArray("BEGIN:VCALENDAR\r\nMETHOD:CANCEL\r\n" + zone +
                      "END:VCALENDAR\r\nbegin:vcalendar\r\nmethod:publish\r\nbegin:vevent\r\n"
                      "uid:fol\r\n ded\r\nsummary:Low\r\n"
                      "dtstart;tzid=Five East:20240715T100000\r\nend:vevent\r\nend:vcalendar\r\n")
        << "folded"
        << ""
        << ""
        << "Low"
        << "PUBLISH"
        << "2024-07-15T10:00";
    // An override whose series is absent is listed, its RECURRENCE-ID kept as written along with
    // its TZID parameter; DTSTART has no zone, so 09:00 is local.
    QTest::newRow("override without its series")
        << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:moved\r\n"
                      "RECURRENCE-ID;TZID=Europe/Berlin:20240101T100000\r\nSUMMARY:Moved\r\n"
                      "DTSTART:20240102T090000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        << "moved"
        << "20240101T100000"
        << "Europe/Berlin"
        << "Moved"
        << ""
        << "2024-01-02T09:00";
}

// An item is kept as its lines and parsed when asked for: what the listing knows of it, what
// its own parse gives and what its calendar holds must agree.
void IcalReaderTest::itemsInTheirCalendar()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, uid);
    QFETCH(QString, recurrenceId);
    QFETCH(QString, recurrenceTzid);
    QFETCH(QString, summary);
    QFETCH(QString, method);
    QFETCH(QString, start);

    const QList<Component> list = parseCalendar(data);
    QVERIFY(!list.isEmpty());
    const Component &c = list.first();
    // identity() is what the listing recorded; the calls below come from parsing the item itself,
    // and the two must agree.
    const Identity listed = c.identity();
    QCOMPARE(listed.uid, uid);
    QCOMPARE(listed.recurrenceId, recurrenceId);
    QCOMPARE(listed.recurrenceTzid, recurrenceTzid);
    QCOMPARE(c.uid(), uid);
    QCOMPARE(c.text("RECURRENCE-ID"), recurrenceId);
    QCOMPARE(c.parameter("RECURRENCE-ID", "TZID"), recurrenceTzid);
    QCOMPARE(c.summary(), summary);
    QCOMPARE(c.method(), method);
    checkLocal(c.start(), start);
    QVERIFY(!c.has("X-SONAVELL-ITEM"));
    // Those cut off by the end of the file too.
    for (const Component &each : list)
        QVERIFY(!each.summary().isEmpty());
}

void IcalReaderTest::copiesOutliveTheList()
{
    // The copy is taken in an inner scope, so the list and every other item are gone before it is
    // used.
    std::optional<Component> kept;
    {
        const QList<Component> list = parseCalendar(fixture(QStringLiteral("own-vtimezone.ics")));
        QVERIFY(!list.isEmpty());
        kept = list.first();
    }
    QCOMPARE(kept->uid(), QStringLiteral("custom-summer"));
    // The start still resolves through the file's own VTIMEZONE, so whatever the copy needs for
    // that must outlive the list.
    checkLocal(kept->start(), QStringLiteral("2024-07-15T15:00"));
}

void IcalReaderTest::componentFromLibical()
{
    // The shared_ptr frees the libical tree once both it and the Component have let go of it.
    std::shared_ptr<icalcomponent> raw(
        icalcomponent_new_from_string("BEGIN:VEVENT\r\nUID:direct\r\n"
                                      "DTSTART;TZID=Eastern Standard Time:20240715T090000\r\n"
                                      "SUMMARY:Made elsewhere\r\nEND:VEVENT\r\n"),
        &icalcomponent_free);
    QVERIFY(raw);
    const Component c(ComponentKind::Event, raw);
    QCOMPARE(c.uid(), QStringLiteral("direct"));
    // The Component works on the very tree it was given, not on a copy.
    QCOMPARE(c.raw(), raw.get());
    // 09:00 Eastern daylight time is 13:00 UTC, 15:00 in Berlin; with no DTEND or DURATION the end
    // equals the start.
    checkLocal(c.start(), QStringLiteral("2024-07-15T15:00"));
    checkLocal(c.end(), QStringLiteral("2024-07-15T15:00"));
}

// Fourteen zones from year 1, each worth two rules of 2037 years: the file's allowance covers
// twelve. Which twelve must not hang on the order in which the items are read.
void IcalReaderTest::zoneExpansionAllowance()
{
    const QByteArray data = fixture(QStringLiteral("costly-vtimezones.ics"));
    QStringList forward, backward;
    // The same data is parsed twice; only the order in which starts are asked for changes.
    for (QStringList *times : {&forward, &backward}) {
        QList<Component> list = parseCalendar(data);
        // Keeps only the fourteen zones that run from year 1.
        list.removeIf([](const Component &c) { return !c.uid().startsWith(u"year-one-"); });
        QCOMPARE(list.size(), 14);
        // On the second pass starts are asked for in reverse, so the allowance is spent on the
        // items in the other order.
        if (times == &backward)
            std::reverse(list.begin(), list.end());
        for (const Component &c : std::as_const(list))
            times->append(c.uid() + QLatin1Char(' ') + c.start().toString(Qt::ISODate));
    }
    // Both lists are sorted before comparing, so only which items got which time must match, not
    // the order they were asked in.
    backward.sort();
    forward.sort();
    QCOMPARE(backward, forward);
    // 10:00 at +03:00 is 09:00 in Berlin's summer; a zone left unexpanded is unknown by name.
    QCOMPARE(forward.filter(QStringLiteral("T09:00:00")).size(), 12);
    QCOMPARE(forward.filter(QStringLiteral("T10:00:00")).size(), 2);
}

// Columns: the raw bytes and the least number of items that must be found in them.
void IcalReaderTest::robustness_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("minimum");

    const QByteArray event = "BEGIN:VEVENT\r\nUID:x\r\nSUMMARY:s\r\nDTSTART:20240101T090000Z\r\n"
                             "END:VEVENT\r\n";
    QTest::newRow("empty") << QByteArray() << 0;
    // Only a UTF-8 byte order mark, with nothing after it.
    QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF") << 0;
    QTest::newRow("blank lines") << QByteArray("\r\n\r\n   \r\n\n\n") << 0;
    // The length 12 is given because the bytes include a NUL, which would otherwise end the
    // literal early.
    QTest::newRow("binary") << QByteArray("\x01\x02\xFF\xFE\x00\x80:;\"=\\", 12) << 0;
    // Stray END lines before any BEGIN must not stop the event after them from being read.
    QTest::newRow("END before BEGIN") << QByteArray("END:VCALENDAR\r\nEND:VEVENT\r\n") + event << 1;
    // Quotes never closed on two lines must not swallow the rest of the item.
    QTest::newRow("unclosed quote")
        << QByteArray("BEGIN:VEVENT\r\nUID:q\r\nDTSTART;TZID=\"Never closed:20240101T090000\r\n"
                      "SUMMARY;LANGUAGE=\"en:quoted\r\nEND:VEVENT\r\n")
        << 1;
    QTest::newRow("nesting") << QByteArray("BEGIN:X-A\r\n").repeated(10) + event << 1;
    QTest::newRow("deep nesting") << QByteArray("BEGIN:X-A\r\n").repeated(5000) + event << 1;
    // One 200,000-byte property value.
    QTest::newRow("long line") << QByteArray("BEGIN:VEVENT\r\nUID:l\r\nDESCRIPTION:") +
                                      QByteArray(200000, 'x') + "\r\nEND:VEVENT\r\n"
                               << 1;
    // One value folded over 20,000 continuation lines.
    QTest::newRow("many folds") << QByteArray("BEGIN:VEVENT\r\nUID:f\r\nSUMMARY:a") +
                                       QByteArray("\r\n b").repeated(20000) + "\r\nEND:VEVENT\r\n"
                                << 1;
    // The event in UTF-16 little endian after an FF FE byte order mark: each Latin-1 character
    // takes two bytes, hence size * 2, and the reader must decode it to find the event.
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFE") +
                                   QByteArray(reinterpret_cast<const char *>(
                                                  QString::fromLatin1(event).utf16()),
                                              event.size() * 2)
                            << 1;
    // A duration of 99,999,999 weeks must not overflow into a bad end.
    QTest::newRow("absurd duration")
        << QByteArray("BEGIN:VEVENT\r\nUID:d\r\nDTSTART:20240101T090000Z\r\n"
                      "DURATION:P99999999W\r\nEND:VEVENT\r\n")
        << 1;
    // A start at the last second of year 9999 and an end in year 0, both at the edges of what
    // saneTime accepts.
    QTest::newRow("huge year") << QByteArray("BEGIN:VEVENT\r\nUID:y\r\nDTSTART:99991231T235959Z\r\n"
                                             "DTEND:00000101T000000\r\nEND:VEVENT\r\n")
                               << 1;
    // A mail wrapper around encoded text; nothing needs to be found in it, only read without harm.
    QTest::newRow("MIME wrapper")
        << QByteArray("Content-Type: text/calendar\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                      "QkVHSU46VkNBTEVOREFSDQo=\r\n")
        << 0;
}

void IcalReaderTest::robustness()
{
    QFETCH(QByteArray, data);
    QFETCH(int, minimum);

    const QList<Component> list = parseCalendar(data);
    // Rows ask only for a lower bound on the count, since how much is recovered from broken input
    // may vary.
    QVERIFY(list.size() >= minimum);
    for (const Component &c : list) {
        QVERIFY(readableText(c.summary()));
        QVERIFY(readableText(c.description()));
        QVERIFY(saneTime(c.start()));
        QVERIFY(saneTime(c.end()));
    }
}

// Columns: corpus file, the number of items expected, which item to check, and its Berlin start
// and end; an empty end is left unchecked.
void IcalReaderTest::corpusKnownFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");

    QTest::newRow("Exchange, Windows zones")
        << "node-ical/ms_timezones.ics" << 4 << 0 << "2020-09-10T09:00"
        << "2020-09-10T09:30";
    QTest::newRow("Exchange, TZID value inside quotes")
        << "node-ical/ms_timezones.ics" << 4 << 1 << "2020-06-09T09:00"
        << "2020-06-09T09:30";
    QTest::newRow("Exchange, Pacific")
        << "node-ical/ms_timezones.ics" << 4 << 2 << "2020-09-15T17:30"
        << "2020-09-15T18:30";
    QTest::newRow("customised zone") << "node-ical/bad_ms_tz.ics" << 1 << 0 << "2020-08-25T16:35"
                                     << "2020-08-25T17:50";
    QTest::newRow("quoted display name, IANA end")
        << "node-ical/windows-quoted-tz-rrule.ics" << 1 << 0 << "2015-07-06T18:00"
        << "2015-07-06T22:00";
    QTest::newRow("VTIMEZONE from year 1")
        << "node-ical/vtimezone-year-0001-dtstart.ics" << 1 << 0 << "2024-06-01T10:00"
        << "2024-06-01T11:00";
    QTest::newRow("TZID with commas") << "py-vobject/ms_tzid.ics" << 1 << 0 << "2008-05-30T07:00"
                                      << "";
    // 27 October 2024 has 25 hours in Berlin, yet the day still ends at the next midnight.
    QTest::newRow("all day over DST")
        << "node-ical/whole_day_moved_over_dst_change_berlin.ics" << 1 << 0 << "2024-10-27T00:00"
        << "2024-10-28T00:00";
}

void IcalReaderTest::corpusKnownFiles()
{
    // The external corpus is optional, so without it these rows are skipped, not failed.
    if (!QFileInfo::exists(corpusDir()))
        QSKIP("no corpus at SONAVELL_CORPORA_DIR/ical");
    QFETCH(QString, file);
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(QString, start);
    QFETCH(QString, end);

    const QByteArray data = corpusFile(file);
    QVERIFY(!data.isEmpty());
    const QList<Component> list = parseCalendar(data);
    // Checked first: a failed count returns from the slot before list[index] could run past its
    // end.
    QCOMPARE(list.size(), count);
    checkLocal(list[index].start(), start);
    if (!end.isEmpty())
        checkLocal(list[index].end(), end);
}

// Corpus files that carry their own VTIMEZONE blocks for Windows zone names.
void IcalReaderTest::corpusWindowsZonesWithoutVtimezone_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("ms_timezones") << "node-ical/ms_timezones.ics";
    QTest::newRow("do_not_quote_tzid") << "icalendar-py/issue_836_do_not_quote_tzid.ics";
    QTest::newRow("year 0001") << "node-ical/vtimezone-year-0001-dtstart.ics";
    QTest::newRow("Outlook 2010") << "biweekly/outlook-2010.ics";
}

// With the file's VTIMEZONEs removed, the Windows names alone must give the same times.
void IcalReaderTest::corpusWindowsZonesWithoutVtimezone()
{
    if (!QFileInfo::exists(corpusDir()))
        QSKIP("no corpus at SONAVELL_CORPORA_DIR/ical");
    QFETCH(QString, file);

    const QByteArray data = corpusFile(file);
    // Precondition: the file must really hold a VTIMEZONE, or removing it would test nothing.
    QVERIFY(data.contains("BEGIN:VTIMEZONE"));
    const QByteArray stripped = withoutVtimezones(data);
    QVERIFY(!stripped.contains("BEGIN:VTIMEZONE"));
    const QList<Component> withZones = parseCalendar(data);
    const QList<Component> byName = parseCalendar(stripped);
    // Equal counts let items be matched by index below.
    QCOMPARE(byName.size(), withZones.size());
    QVERIFY(!withZones.isEmpty());
    int compared = 0;
    for (qsizetype i = 0; i < withZones.size(); ++i) {
        // Items without a valid start, and all-day items, whose midnight does not depend on the
        // zone, are left out.
        if (!withZones[i].start().isValid() || withZones[i].isAllDay())
            continue;
        // QDateTime comparison is by instant, so both readings must place the start at the same
        // moment.
        QCOMPARE(byName[i].start(), withZones[i].start());
        ++compared;
    }
    // At least one item must have been compared, or the slot would pass on a file with only
    // all-day items.
    QVERIFY(compared > 0);
}

void IcalReaderTest::corpusSweep()
{
    if (!QFileInfo::exists(corpusDir()))
        QSKIP("no corpus at SONAVELL_CORPORA_DIR/ical");

    // Licence, copying, readme and sources files are not calendars and are skipped by their file
    // name, in any case.
    static const QRegularExpression notData(QStringLiteral("^(licen[cs]e|copying|readme|sources)"),
                                            QRegularExpression::CaseInsensitiveOption);
    int files = 0;
    int items = 0;
    QDirIterator it(corpusDir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (notData.match(it.fileName()).hasMatch())
            continue;
        QFile f(path);
        // A file the sweep cannot open fails the slot, with its path as the message.
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        const QList<Component> list = parseCalendar(f.readAll());
        ++files;
        for (const Component &c : list) {
            ++items;
            // Free-text fields must decode to readable text in every file of the corpus.
            for (const char *name : {"UID", "SUMMARY", "DESCRIPTION", "LOCATION", "STATUS"})
                QVERIFY2(readableText(c.text(name)), qPrintable(path + QLatin1Char(' ') + name));
            for (const Attendee &a : c.attendees())
                QVERIFY2(readableText(a.displayName()), qPrintable(path));
            for (const QString &cat : c.categories())
                QVERIFY2(readableText(cat), qPrintable(path));
            QVERIFY2(saneTime(c.start()), qPrintable(path));
            QVERIFY2(saneTime(c.end()), qPrintable(path));
            QVERIFY2(saneTime(c.due()), qPrintable(path));
            QVERIFY2(saneTime(c.dateTime("CREATED")), qPrintable(path));
            QVERIFY2(saneTime(c.dateTime("LAST-MODIFIED")), qPrintable(path));
            // An all-day item with a start must start at midnight.
            if (c.isAllDay() && c.start().isValid())
                QCOMPARE(c.start().time(), QTime(0, 0));
        }
    }
    qInfo("corpus: %d files, %d items", files, items);
    // Lower bounds so that a nearly empty corpus cannot pass the sweep with nothing checked.
    QVERIFY(files > 100);
    QVERIFY(items > 500);
}

int main(int argc, char **argv)
{
    // Expected local times are Berlin's; the zone must be set before Qt reads it.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library take up the new TZ within this process.
    tzset();
    QCoreApplication app(argc, argv);
    IcalReaderTest test;
    // The command line passed on to qExec can choose which slots and rows run.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_icalreader.moc"
