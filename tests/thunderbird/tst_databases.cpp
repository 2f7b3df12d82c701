// Thunderbird's calendar and address book databases (tests/thunderbird/data, made by the real
// Thunderbird) read through private snapshots, as Sonavell's own iCalendar and vCard readers then
// see them; databases held locked, mid-write or in WAL mode; hostile and foreign files.
#include "../hostilefiles.h"
#include "platform/ical/icalreader.h"
#include "platform/openstore/calendaritem.h"
#include "platform/openstore/contactitem.h"
#include "platform/thunderbird/addressbook.h"
#include "platform/thunderbird/calendardb.h"
#include "platform/thunderbird/snapshot.h"
#include "platform/vcard/vcardreader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <libical/ical.h>

#include <sqlite3.h>

#include <sys/stat.h>

using namespace sonavell;
using namespace sonavell::thunderbird;

namespace {

// Root of the fixture profiles as the real Thunderbird made them; every path built from it appends
// a layout folder ("mbox" or "maildir") and a file name, so it must keep its trailing slash.
const QString kData = QStringLiteral(SONAVELL_SOURCE_DIR "/tests/thunderbird/data/");
// Id of the calendar in the mbox fixture; several tests below expect reading it alone to give four
// items, and rows they add under it to show among them.
const QString kMboxCalendar = QStringLiteral("8cf2cad2-e507-4896-b7e7-48a120f33bd6");
// Path of the calendar database relative to a profile folder, used both to copy the fixture and to
// open the copy.
const QString kCalendarFile = QStringLiteral("calendar-data/local.sqlite");

// The profile's databases copied into dir, as Thunderbird left them.
void copyProfile(const QString &layout, const QTemporaryDir &dir)
{
    // QVERIFY in this void helper returns only from the helper; the calling test goes on after a
    // failed check here, though Qt Test has already recorded the failure.
    QVERIFY(dir.isValid());
    // QFile::copy does not create missing folders, so the calendar's subfolder is made before the
    // copy.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("calendar-data")));
    // Only the main database files are copied, never a -wal or -journal, so each copy starts as a
    // consistent file that the tests then change on purpose.
    for (const QString &name : {QStringLiteral("abook.sqlite"), kCalendarFile})
        QVERIFY(QFile::copy(kData + layout + u'/' + name, dir.filePath(name)));
}

// A connection of the test's own, to change a copy as another program would.
class Connection
{
public:
    // sqlite3_open creates the file when it is missing. A constructor cannot report a failed
    // check, so any failure to open ends the whole test run.
    explicit Connection(const QString &path)
    {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
    }
    // Closing the last connection to a database in WAL mode makes SQLite checkpoint and remove the
    // log, so tests that need the log keep a Connection alive until they have read.
    ~Connection() { sqlite3_close(m_db); }
    // Copying is deleted because each copy's destructor would close the same handle.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    // sqlite3_exec runs every semicolon-separated statement in sql in turn; the first error ends
    // the test run with the statement and SQLite's message.
    void exec(const QByteArray &sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK)
            qFatal("%s: %s", sql.constData(), error);
    }

private:
    sqlite3 *m_db = nullptr;
};

// The connection lives only for these statements and is closed on return, so unlike the tests' own
// Connection objects no connection of the test still holds the file while it is read.
void change(const QString &path, const QByteArray &sql)
{
    Connection c(path);
    c.exec(sql);
}

// A copy of the fixture's all-day event under another id, title and calendar.
QByteArray copyOfEvent(const QByteArray &id, const QByteArray &title, const QString &calId)
{
    return "INSERT INTO cal_events (cal_id, id, title, flags, event_start, event_end, "
           "event_start_tz, event_end_tz) SELECT '" +
           calId.toUtf8() + "', '" + id + "', '" + title +
           "', flags, event_start, event_end, event_start_tz, event_end_tz FROM cal_events "
           "WHERE id = 'allday@sonavell.example';";
}

// Errors from either step, taking the snapshot or rendering it, come back as a failed Result
// instead of ending the run, which the refusal tests need.
Result<QByteArray> calendarOf(const QString &path, const QSet<QString> &calendars)
{
    // The snapshot is a private copy of the database; it and its folder go when db leaves scope at
    // return.
    auto db = DatabaseSnapshot::take(path);
    if (!db)
        return Result<QByteArray>::failure(db.error());
    // The text is rendered while the snapshot still lives; only the resulting bytes outlive it.
    return CalendarAsICalendar(*db, calendars);
}

// For tests in which the read must succeed: any failure ends the run and prints the reason.
QList<ical::Component> componentsOf(const QString &path, const QString &calendar)
{
    auto text = calendarOf(path, {calendar});
    if (!text)
        qFatal("calendar not read: %s", qPrintable(text.error()));
    return ical::parseCalendar(*text);
}

// Summaries in the order parseCalendar gives the items; callers sort the list or only test
// membership.
QStringList summaries(const QList<ical::Component> &items)
{
    QStringList out;
    for (const ical::Component &c : items)
        out << c.summary();
    return out;
}

// Gives the first item with that summary, so with duplicate summaries the later ones are not
// reachable; nullopt when none matches, which callers check before dereferencing.
std::optional<ical::Component> bySummary(const QList<ical::Component> &items,
                                         const QString &summary)
{
    for (const ical::Component &c : items) {
        if (c.summary() == summary)
            return c;
    }
    return std::nullopt;
}

// The address book counterpart of componentsOf: snapshot, render as vCards, parse, and end the run
// on any failure.
QList<vcard::Card> cardsOf(const QString &path)
{
    auto db = DatabaseSnapshot::take(path);
    if (!db)
        qFatal("address book not opened: %s", qPrintable(db.error()));
    auto text = AddressBookAsVCards(*db);
    if (!text)
        qFatal("address book not read: %s", qPrintable(text.error()));
    return vcard::parseCards(*text);
}

// Looks up profiles.<layout>.<key> in made-by.json. A missing layout or key yields an undefined
// value whose toArray() is empty, so a misspelt key gives an empty expectation rather than an
// error here.
QStringList expected(const QString &layout, const QString &key)
{
    QFile f(kData + QStringLiteral("made-by.json"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no made-by.json");
    QStringList out;
    const QJsonArray list =
        QJsonDocument::fromJson(f.readAll())[QStringLiteral("profiles")][layout][key].toArray();
    for (const QJsonValue &v : list)
        out << v.toString();
    return out;
}

// Converts a wall time in the named zone to local time, so the expected value is the same instant
// on any test machine; for example 9:00 in New York on 22 June 2026 is 13:00 UTC, the instant
// zones_data uses.
QDateTime wallTime(QDate date, QTime time, const char *zone)
{
    return QDateTime(date, time, QTimeZone(zone)).toLocalTime();
}

// Every file below a folder: name, bytes, modification time to the nanosecond.
QStringList folderState(const QString &path)
{
    // Each entry reads "relative/path sha256 seconds.nanoseconds"; folders get an empty digest, so
    // a changed byte, or merely a file rewritten with the same bytes, alters the list.
    QStringList out;
    QDirIterator it(path, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // ::stat is used for st_mtim, which carries the nanoseconds; it follows symbolic links, so
        // a link is described by its target.
        struct stat st;
        if (::stat(QFile::encodeName(file).constData(), &st) != 0)
            qFatal("cannot stat %s", qPrintable(file));
        QByteArray digest;
        if (S_ISREG(st.st_mode)) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                qFatal("cannot read %s", qPrintable(file));
            digest = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        }
        out << QStringLiteral("%1 %2 %3.%4")
                   .arg(QDir(path).relativeFilePath(file), QString::fromLatin1(digest))
                   .arg(st.st_mtim.tv_sec)
                   .arg(st.st_mtim.tv_nsec);
    }
    // QDirIterator gives no fixed order, so sorting lets two states be compared with QCOMPARE.
    out.sort();
    return out;
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name without the suffix.
class TestDatabases : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void profile_data();
    void profile();
    void logOnly();
    void lockedMidWrite_data();
    void lockedMidWrite();
    void refused_data();
    void refused();
    void exceptions();
    void calendarsChosen();
    void hostileText();
    void zones_data();
    void zones();
    void cardsWithoutVCard();
    void sourceUntouched();
    void privateFolder();
    void specialLogs_data();
    void specialLogs();
    void copiesOfKilledRuns();
    void deepAlarms_data();
    void deepAlarms();
    void rowsWithoutEnd();
};

// One row per fixture profile, each with the id of its own calendar; the expected names for a row
// come from made-by.json under the same layout.
void TestDatabases::profile_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("calendar");
    QTest::newRow("mbox") << QStringLiteral("mbox") << kMboxCalendar;
    QTest::newRow("maildir") << QStringLiteral("maildir")
                             << QStringLiteral("651816ef-ae38-4efe-a312-1c2f94920c63");
}

// End-to-end read of one real profile: the calendar, each kind of item in it, the store's view of
// two items, and the address book.
void TestDatabases::profile()
{
    QFETCH(QString, layout);
    QFETCH(QString, calendar);
    QTemporaryDir dir;
    copyProfile(layout, dir);
    const QString calendarPath = dir.filePath(kCalendarFile);

    // Only this profile's calendar is asked for.
    auto text = calendarOf(calendarPath, {calendar});
    QVERIFY2(text.ok(), qPrintable(text.error()));
    // The zones the items name, under those names, not libical's prefixed ones.
    QVERIFY(text->contains("TZID:America/New_York\r\n"));
    QVERIFY(text->contains("TZID:Europe/Berlin\r\n"));
    QVERIFY(!text->contains("freeassociation"));
    // Exactly two VTIMEZONE blocks, one per zone the timed items use; the all-day event and the
    // date-only task add none.
    QCOMPARE(text->count("BEGIN:VTIMEZONE"), 2);
    // A PRODID line must be present in the rendered calendar.
    QVERIFY(text->contains("PRODID:"));

    const QList<ical::Component> items = ical::parseCalendar(*text);
    QStringList names = summaries(items);
    QStringList want = expected(layout, QStringLiteral("events"));
    // Both lists are sorted because the order of items in the output is not part of what is
    // checked.
    names.sort();
    want.sort();
    QCOMPARE(names, want);

    const auto allDay = bySummary(items, QStringLiteral("Midsummer holiday"));
    QVERIFY(allDay);
    QVERIFY(allDay->isAllDay());
    // All-day dates come back as local midnight without a zone; the end is the next day, 20 June,
    // since iCalendar's DTEND is exclusive.
    QCOMPARE(allDay->start(), QDateTime(QDate(2026, 6, 19), QTime(0, 0)));
    QCOMPARE(allDay->end(), QDateTime(QDate(2026, 6, 20), QTime(0, 0)));
    QCOMPARE(allDay->description(), QStringLiteral("Office closed."));

    const auto timed = bySummary(items, QStringLiteral("Call with the New York office"));
    QVERIFY(timed);
    QVERIFY(!timed->isAllDay());
    QCOMPARE(timed->start(), wallTime(QDate(2026, 6, 22), QTime(9, 0), "America/New_York"));
    QCOMPARE(timed->end(), wallTime(QDate(2026, 6, 22), QTime(10, 0), "America/New_York"));
    // The TZID parameter keeps the plain zone name the item was stored with.
    QCOMPARE(timed->parameter("DTSTART", "TZID"), QStringLiteral("America/New_York"));
    QCOMPARE(timed->text("LOCATION"), QStringLiteral("Room 4 – Ølstue"));
    QCOMPARE(timed->description(), QStringLiteral("Agenda: budget, hiring."));
    QCOMPARE(timed->attendees().size(), 1);
    QCOMPARE(timed->attendees().first().name, QStringLiteral("Ada Lovelace"));
    QCOMPARE(timed->attendees().first().address, QStringLiteral("ada@example.org"));
    QCOMPARE(timed->attendees().first().status, QStringLiteral("ACCEPTED"));
    // The alarm is read straight from libical's tree through raw().
    icalcomponent *alarm = icalcomponent_get_first_component(timed->raw(), ICAL_VALARM_COMPONENT);
    QVERIFY(alarm);
    const icaltriggertype trigger =
        icalproperty_get_trigger(icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY));
    // icaldurationtype_as_int gives seconds, negative before the start: -15 * 60 is -900, a
    // reminder fifteen minutes ahead.
    QCOMPARE(icaldurationtype_as_int(trigger.duration), -15 * 60);

    const auto weekly = bySummary(items, QStringLiteral("Weekly review"));
    QVERIFY(weekly);
    QVERIFY(weekly->isRecurring());
    QCOMPARE(weekly->recurrenceRule(), QStringLiteral("FREQ=WEEKLY;COUNT=8;BYDAY=MO"));
    QCOMPARE(weekly->start(), wallTime(QDate(2026, 6, 1), QTime(16, 0), "Europe/Berlin"));
    // The excluded date keeps its zone. Counting Mondays from 1 June (1, 8, 15), 15 June at 16:00
    // is the third occurrence of the series.
    QCOMPARE(weekly->parameter("EXDATE", "TZID"), QStringLiteral("Europe/Berlin"));
    const icaltimetype exdate = icalproperty_get_exdate(
        icalcomponent_get_first_property(weekly->raw(), ICAL_EXDATE_PROPERTY));
    QCOMPARE(QDate(exdate.year, exdate.month, exdate.day), QDate(2026, 6, 15));
    QCOMPARE(exdate.hour, 16);

    const auto task = bySummary(items, QStringLiteral("Renew the passport"));
    QVERIFY(task);
    QCOMPARE(task->kind(), ical::ComponentKind::Todo);
    QVERIFY(task->isAllDay());
    QCOMPARE(task->due(), QDateTime(QDate(2026, 7, 10), QTime(0, 0)));
    // percentComplete and priority are optionals, so the expected values are wrapped to compare
    // present values.
    QCOMPARE(task->percentComplete(), std::optional<int>(30));
    QCOMPARE(task->status(), QStringLiteral("IN-PROCESS"));
    QCOMPARE(task->priority(), std::optional<int>(1));
    QCOMPARE(task->description(), QStringLiteral("Photos first."));

    // What the store's items answer.
    const openstore::CalendarItem event(*timed, QStringLiteral("id"));
    // A VEVENT maps to an appointment and a VTODO to a task; the "id" string passed in is
    // arbitrary.
    QCOMPARE(event.kind(), ItemKind::Appointment);
    QCOMPARE(event.defaultText(), QStringLiteral("Call with the New York office"));
    QCOMPARE(openstore::CalendarItem(*task, QStringLiteral("id")).kind(), ItemKind::Task);

    // Unlike the events, the card names are compared unsorted, so the address book's order must
    // match made-by.json, and the index-based checks below rely on that order.
    const QList<vcard::Card> cards = cardsOf(dir.filePath(QStringLiteral("abook.sqlite")));
    QStringList cardNames;
    for (const vcard::Card &c : cards)
        cardNames << c.displayName();
    QCOMPARE(cardNames, expected(layout, QStringLiteral("cards")));
    const openstore::ContactView ada = openstore::viewOf(cards.at(0));
    QCOMPARE(ada.given, QStringLiteral("Ada"));
    QCOMPARE(ada.emails.value(0), QStringLiteral("ada@example.org"));
    const openstore::ContactView zoe = openstore::viewOf(cards.at(1));
    QCOMPARE(zoe.family, QStringLiteral("Ørsted-Ñúñez"));
    QCOMPARE(zoe.company, QStringLiteral("Københavns Kommune"));
    // The default text is built from the given and family names.
    QCOMPARE(openstore::ContactItem(cards.at(1), QStringLiteral("id")).defaultText(),
             QStringLiteral("Zoë Ørsted-Ñúñez"));
}

// Rows committed to the write-ahead log and not yet checkpointed, the database held open.
void TestDatabases::logOnly()
{
    // Fresh copy of the mbox profile for this test alone.
    QTemporaryDir dir;
    copyProfile(QStringLiteral("mbox"), dir);
    const QString path = dir.filePath(kCalendarFile);
    // Kept open until the test ends: closing it would checkpoint the log into the main file and
    // remove the log, and the test would then check nothing.
    Connection thunderbird(path);
    // wal_autocheckpoint=0 stops SQLite from copying committed pages into the main file on its
    // own, so the new row stays in -wal only.
    thunderbird.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    thunderbird.exec(copyOfEvent("log@sonavell.example", "Only in the log", kMboxCalendar));
    // Preconditions: the log holds data and the main file does not hold the new title, so the row
    // can be read only by applying the log.
    QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
    QFile main(path);
    QVERIFY(main.open(QIODevice::ReadOnly));
    QVERIFY(!main.readAll().contains("Only in the log"));

    const QStringList names = summaries(componentsOf(path, kMboxCalendar));
    QVERIFY2(names.contains(QStringLiteral("Only in the log")), qPrintable(names.join(u'|')));
    // Rows already in the main file are still read alongside the row from the log.
    QVERIFY(names.contains(QStringLiteral("Weekly review")));
}

// Another program holds the database in exclusive locking mode, its uncommitted rows spilled
// into the log or, with a rollback journal, into the file itself: the snapshot leaves them out
// and gives what was committed.
void TestDatabases::lockedMidWrite_data()
{
    // The journal mode the holder's database is switched to before it starts.
    QTest::addColumn<QByteArray>("journalMode");
    QTest::addColumn<QString>("spilledInto"); // the file that holds the uncommitted rows
    // As Thunderbird keeps its databases.
    QTest::newRow("write-ahead log") << QByteArray("WAL") << QStringLiteral("-wal");
    // An empty suffix names the main database file itself.
    QTest::newRow("rollback journal") << QByteArray("DELETE") << QString();
}

// A separate sqlite3 process holds an open, spilled, uncommitted write while the snapshot is
// taken.
void TestDatabases::lockedMidWrite()
{
    QFETCH(QByteArray, journalMode);
    QFETCH(QString, spilledInto);
    QTemporaryDir dir;
    copyProfile(QStringLiteral("mbox"), dir);
    const QString path = dir.filePath(kCalendarFile);
    // Committed before the holder starts; WAL mode is recorded in the file, so the holder opens it
    // in the same mode.
    change(path, "PRAGMA journal_mode=" + journalMode);
    QProcess holder;
    // The sqlite3 shell from PATH runs in its own process, so its locks are those of another
    // program; without it the test cannot run.
    holder.start(QStringLiteral("sqlite3"), {path});
    QVERIFY2(holder.waitForStarted(), "the sqlite3 program is needed");
    // cache_size=2 leaves room for only two pages, so the large insert must write dirty pages to
    // disk before any commit. hex(zeroblob(200)) is 400 characters, so 3000 rows put about 1.2 MB
    // of values into the open transaction. No COMMIT is sent; ".print ready" shows when the
    // statements have run.
    holder.write("PRAGMA cache_size=2;\nPRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\n" +
                 copyOfEvent("open@sonavell.example", "Uncommitted", kMboxCalendar) +
                 "\nWITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
                 " INSERT INTO cal_properties (item_id, key, value, cal_id) SELECT"
                 " 'open@sonavell.example', 'X-FILL', hex(zeroblob(200)), '" +
                 kMboxCalendar.toUtf8() + "' FROM n;\n.print ready\n");
    QByteArray said;
    // readAllStandardOutput drains what it returns, so the output is accumulated across polls; the
    // wait lasts up to 20 seconds, and stderr is shown if it fails.
    QTRY_VERIFY2_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("ready"),
                              qPrintable(said + holder.readAllStandardError()), 20000);
    // With a rollback journal, an existing -journal file shows that the transaction is still open.
    if (spilledInto.isEmpty())
        QVERIFY(QFileInfo::exists(path + QStringLiteral("-journal")));
    {
        // The fill key found in the file proves that uncommitted pages reached disk, in the log or
        // in the main file.
        QFile spilled(path + spilledInto);
        QVERIFY(spilled.open(QIODevice::ReadOnly));
        QVERIFY2(spilled.readAll().contains("X-FILL"), "the open transaction did not spill");
    }

    const QStringList names = summaries(componentsOf(path, kMboxCalendar));
    QVERIFY2(!names.contains(QStringLiteral("Uncommitted")), qPrintable(names.join(u'|')));
    // Four is the committed item count of the mbox calendar.
    QCOMPARE(names.size(), 4);

    // Closing stdin ends the shell; the transaction it held is rolled back when it closes the
    // database.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(20000));
}

// A row makes its file in one of three ways: sql run on a copy of the fixture, bytes written as
// the file, or neither, which leaves no file at all.
void TestDatabases::refused_data()
{
    QTest::addColumn<QByteArray>("sql");     // run on a copy of the calendar, if any
    QTest::addColumn<QByteArray>("bytes");   // else the file's bytes, if any
    QTest::addColumn<QStringList>("reason"); // what the reason must name
    // Both schema rows expect the reason to name 23 beside the stored version.
    QTest::newRow("newer schema") << QByteArray("UPDATE cal_calendar_schema_version SET version=24")
                                  << QByteArray() << QStringList{"24", "23"};
    QTest::newRow("older schema") << QByteArray("UPDATE cal_calendar_schema_version SET version=7")
                                  << QByteArray() << QStringList{"7", "23"};
    QTest::newRow("no version") << QByteArray("DELETE FROM cal_calendar_schema_version")
                                << QByteArray() << QStringList{"schema version"};
    // Without the version table the file is a valid SQLite database of another kind, such as an
    // address book.
    QTest::newRow("address book") << QByteArray("DROP TABLE cal_calendar_schema_version")
                                  << QByteArray() << QStringList{"Not a Thunderbird calendar"};
    QTest::newRow("text file") << QByteArray() << QByteArray("BEGIN:VCALENDAR\r\n")
                               << QStringList{"Not a SQLite database", "local.sqlite"};
    // QByteArray("") is empty but not null, so an empty file is written; the missing-file row's
    // null array writes nothing.
    QTest::newRow("empty file") << QByteArray() << QByteArray("")
                                << QStringList{"Not a SQLite database"};
    // The length is given because the literal holds a NUL; the file is the 16-byte header and
    // nothing else.
    QTest::newRow("header only") << QByteArray() << QByteArray("SQLite format 3\0", 16)
                                 << QStringList{"local.sqlite"};
    QTest::newRow("missing file") << QByteArray() << QByteArray()
                                  << QStringList{"does not exist", "local.sqlite"};
}

// Each row must fail to read, with a reason that names every listed part.
void TestDatabases::refused()
{
    QFETCH(QByteArray, sql);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("local.sqlite"));
    if (!sql.isEmpty()) {
        QVERIFY(QFile::copy(kData + QStringLiteral("mbox/") + kCalendarFile, path));
        change(path, sql);
    } else if (!bytes.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    auto text = calendarOf(path, {kMboxCalendar});
    QVERIFY(!text.ok());
    for (const QString &part : reason)
        QVERIFY2(text.error().contains(part), qPrintable(text.error()));
    // Only rows made from bytes are fed to fromBytes: SQL rows have no bytes, and the missing
    // file's bytes are null.
    if (!sql.isEmpty() || bytes.isNull())
        return;
    // The same bytes given as bytes are refused too.
    auto fromBytes = DatabaseSnapshot::fromBytes(bytes);
    // The byte-based path must fail too, and with a reason that is not empty.
    QVERIFY(!fromBytes.ok());
    QVERIFY(!fromBytes.error().isEmpty());
}

// A changed occurrence: a row of the same id with a recurrence id, and properties of its own.
void TestDatabases::exceptions()
{
    QTemporaryDir dir;
    copyProfile(QStringLiteral("mbox"), dir);
    const QString path = dir.filePath(kCalendarFile);
    const QByteArray cal = kMboxCalendar.toUtf8();
    // The second Monday, 16:00 in Berlin, moved an hour earlier.
    change(path, "INSERT INTO cal_events (cal_id, id, title, flags, event_start, event_end,"
                 " event_start_tz, event_end_tz, recurrence_id, recurrence_id_tz) VALUES ('" +
                     cal +
                     "', 'weekly@sonavell.example', 'Weekly review, moved', 4,"
                     " 1780923600000000, 1780927200000000, 'Europe/Berlin', 'Europe/Berlin',"
                     " 1780927200000000, 'Europe/Berlin');"
                     "INSERT INTO cal_properties (item_id, key, value, recurrence_id,"
                     " recurrence_id_tz, cal_id) VALUES ('weekly@sonavell.example', 'LOCATION',"
                     " 'Room 2', 1780927200000000, 'Europe/Berlin', '" +
                     cal + "');");
    // The changed occurrence must not make the read fail.
    auto text = calendarOf(path, {kMboxCalendar});
    QVERIFY(text.ok());
    // The reader lists the series, not its changed occurrence.
    QCOMPARE(ical::parseCalendar(*text).size(), 4);

    // The tree is freed with icalcomponent_free on every way out, including a failed QVERIFY.
    std::unique_ptr<icalcomponent, void (*)(icalcomponent *)> root(
        icalparser_parse_string(text->constData()), &icalcomponent_free);
    QVERIFY(root);
    QStringList weekly;
    // Walks the VEVENTs directly under the VCALENDAR.
    for (icalcomponent *c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        // Only the weekly series and its changed occurrence, which share this UID, are collected.
        if (QByteArrayView(icalcomponent_get_uid(c)) != "weekly@sonavell.example")
            continue;
        icalproperty *rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
        icalproperty *location = icalcomponent_get_first_property(c, ICAL_LOCATION_PROPERTY);
        // Each matching event adds two entries: "summary|RECURRENCE-ID line|DTSTART|LOCATION",
        // then its count of RRULE lines.
        weekly << QStringLiteral("%1|%2|%3|%4")
                      .arg(QString::fromUtf8(icalcomponent_get_summary(c)),
                           rid ? QString::fromUtf8(icalproperty_as_ical_string(rid)).trimmed()
                               : QString(),
                           QString::fromUtf8(icaltime_as_ical_string(icalcomponent_get_dtstart(c))),
                           location ? QString::fromUtf8(icalproperty_get_location(location))
                                    : QString())
               << QString::number(icalcomponent_count_properties(c, ICAL_RRULE_PROPERTY));
    }
    // The series comes first, with its rule and no location. The occurrence carries a
    // RECURRENCE-ID in Berlin at 16:00 on 8 June, starts at 15:00, takes LOCATION from the
    // property row whose recurrence id matches its own, and has no rule.
    QCOMPARE(weekly, (QStringList{
                         QStringLiteral("Weekly review||20260601T160000|"),
                         QStringLiteral("1"),
                         QStringLiteral("Weekly review, moved|RECURRENCE-ID;TZID=Europe/Berlin:"
                                        "20260608T160000|20260608T150000|Room 2"),
                         QStringLiteral("0"),
                     }));
}

// Only the calendars asked for: a disabled calendar's items are left out.
void TestDatabases::calendarsChosen()
{
    QTemporaryDir dir;
    copyProfile(QStringLiteral("mbox"), dir);
    const QString path = dir.filePath(kCalendarFile);
    // An id the fixture does not have, standing for a second calendar that is not chosen.
    const QString other = QStringLiteral("0000-disabled");
    // The disabled calendar's only row, an all-day copy.
    change(path, copyOfEvent("other@sonavell.example", "In the disabled calendar", other));

    QStringList names = summaries(componentsOf(path, kMboxCalendar));
    QCOMPARE(names.size(), 4);
    QVERIFY(!names.contains(QStringLiteral("In the disabled calendar")));
    names = summaries(componentsOf(path, other));
    QCOMPARE(names, QStringList{QStringLiteral("In the disabled calendar")});
    auto both = calendarOf(path, {kMboxCalendar, other});
    QVERIFY(both.ok());
    // Both calendars together give the four items plus the added one.
    QCOMPARE(ical::parseCalendar(*both).size(), 5);
    // An empty choice gives an empty calendar, not an error and not every calendar.
    auto none = calendarOf(path, {});
    QVERIFY(none.ok());
    QVERIFY(ical::parseCalendar(*none).isEmpty());
    // An id that reads as SQL is only ever a value.
    auto quoted = calendarOf(path, {QStringLiteral("x' OR '1'='1")});
    // Spliced into SQL, this id's OR clause would match every row and the list would not be empty;
    // read as a value it matches no calendar.
    QVERIFY(quoted.ok());
    QVERIFY(ical::parseCalendar(*quoted).isEmpty());
}

// Line breaks and separators in stored text stay inside their values.
void TestDatabases::hostileText()
{
    QTemporaryDir dir;
    copyProfile(QStringLiteral("mbox"), dir);
    const QString path = dir.filePath(kCalendarFile);
    // Plants, in turn: line breaks and iCalendar lines in the title; a CR in LOCATION; a category
    // holding an escaped comma; an ALTREP parameter with a quote, colon and line break; an extra
    // line after each attendee; and property rows named END, begin and X-A:B.
    change(path, "UPDATE cal_events SET title = 'One; two' || char(10) || 'END:VEVENT' || "
                 "char(13, 10) || 'BEGIN:VEVENT' || char(10) || 'SUMMARY:Injected, \\n' "
                 "WHERE id = 'timed@sonavell.example';"
                 "UPDATE cal_properties SET value = 'Here;' || char(13) || 'DTSTART:19990101' "
                 "WHERE key = 'LOCATION';"
                 "INSERT INTO cal_properties (item_id, key, value, cal_id) SELECT id, "
                 "'CATEGORIES', 'Work,Home\\, garden', cal_id FROM cal_events WHERE id = "
                 "'timed@sonavell.example';"
                 "INSERT INTO cal_parameters (item_id, key1, key2, value, cal_id) SELECT id, "
                 "'LOCATION', 'ALTREP', 'x\";y:' || char(10) || 'DTEND:2000', cal_id FROM "
                 "cal_events WHERE id = 'timed@sonavell.example';"
                 "UPDATE cal_attendees SET icalString = icalString || char(10) || "
                 "'SUMMARY:Second';"
                 "INSERT INTO cal_properties (item_id, key, value, cal_id) SELECT id, key, "
                 "value, cal_id FROM cal_events, (SELECT 'END' AS key, 'VEVENT' AS value UNION "
                 "SELECT 'begin', 'VEVENT' UNION SELECT 'X-A:B', 'c') WHERE id = "
                 "'timed@sonavell.example';");
    // Hostile stored text must not make the read fail.
    auto read = calendarOf(path, {kMboxCalendar});
    QVERIFY(read.ok());
    const QByteArray text = *read;
    const QList<ical::Component> items = ical::parseCalendar(text);
    // Still four items: the BEGIN and END text in values opened no extra component.
    QCOMPARE(items.size(), 4);
    const auto timed = bySummary(items, QStringLiteral("One; two\nEND:VEVENT\nBEGIN:VEVENT\n"
                                                       "SUMMARY:Injected, \\n"));
    QVERIFY2(timed, qPrintable(summaries(items).join(u'|')));
    // The lone CR comes back as a line feed.
    QCOMPARE(timed->text("LOCATION"), QStringLiteral("Here;\nDTSTART:19990101"));
    // Every END:VEVENT line pairs with a BEGIN:VEVENT line.
    QCOMPARE(text.count("\r\nEND:VEVENT\r\n"), text.count("\r\nBEGIN:VEVENT\r\n"));
    // The rows named END and begin yield no property lines with those names.
    QVERIFY(!text.contains("\r\nEND;") && !text.contains("\r\nBEGIN;"));
    // A row whose name holds a colon is not written at all.
    QVERIFY(!text.contains("X-A:B"));
    QVERIFY(!timed->has("BEGIN"));
    // Neither the DTSTART text in LOCATION nor the DTEND text in ALTREP shifts the event's times.
    QCOMPARE(timed->start(), wallTime(QDate(2026, 6, 22), QTime(9, 0), "America/New_York"));
    QCOMPARE(timed->end(), wallTime(QDate(2026, 6, 22), QTime(10, 0), "America/New_York"));
    // One CATEGORIES line each. libical writes a comma inside one unescaped (and its parser
    // splits there), so a category with a comma comes back as two.
    QVERIFY(text.contains("CATEGORIES:Work\r\n"));
    QCOMPARE(timed->categories(), (QStringList{QStringLiteral("Work"), QStringLiteral("Home"),
                                               QStringLiteral("garden")}));
    // "x\";y:" + LF + "DTEND:2000" comes back as "x;y: DTEND:2000": the double quote is dropped
    // and the line break becomes a space.
    QCOMPARE(timed->parameter("LOCATION", "ALTREP"), QStringLiteral("x;y: DTEND:2000"));
    // A stored attendee line that holds two lines is not taken.
    QVERIFY(timed->attendees().isEmpty());
}

// Rows set the timed event's start zone to a given string; each names the expected TZID and start.
void TestDatabases::zones_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("tzid"); // of DTSTART, empty for none
    QTest::addColumn<QDateTime>("start");
    // 13:00 UTC is 9:00 in New York in June, the fixture event's own start, so each row but
    // floating expects this same instant.
    const QDateTime instant = QDateTime(QDate(2026, 6, 22), QTime(13, 0), QTimeZone::utc());
    QTest::newRow("Olson") << QByteArray("America/New_York") << QStringLiteral("America/New_York")
                           << instant.toLocalTime();
    // A Mozilla-style prefixed id is cut back to the Olson name.
    QTest::newRow("vendor prefix") << QByteArray("/mozilla.org/20050126_1/America/New_York")
                                   << QStringLiteral("America/New_York") << instant.toLocalTime();
    // A UTC start carries no TZID parameter.
    QTest::newRow("UTC") << QByteArray("UTC") << QString() << instant.toLocalTime();
    // The stored instant is kept; the zone's name is lost.
    QTest::newRow("unknown") << QByteArray("Mars/Olympus_Mons") << QString()
                             << instant.toLocalTime();
    // Never a path libical reads: "..", as any prefix, is passed over.
    QTest::newRow("path") << QByteArray("../zoneinfo/America/New_York")
                          << QStringLiteral("America/New_York") << instant.toLocalTime();
    // A floating time has no zone: expected is 13:00 on the test machine's clock, not a converted
    // instant.
    QTest::newRow("floating") << QByteArray("floating") << QString()
                              << QDateTime(QDate(2026, 6, 22), QTime(13, 0));
}

// Only event_start_tz changes; the end keeps its zone.
void TestDatabases::zones()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, tzid);
    QFETCH(QDateTime, start);
    QTemporaryDir dir;
    copyProfile(QStringLiteral("mbox"), dir);
    const QString path = dir.filePath(kCalendarFile);
    change(path, "UPDATE cal_events SET event_start_tz = '" + zone +
                     "' WHERE id = 'timed@sonavell.example'");
    auto text = calendarOf(path, {kMboxCalendar});
    QVERIFY(text.ok());
    const auto timed =
        bySummary(ical::parseCalendar(*text), QStringLiteral("Call with the New York office"));
    QVERIFY(timed);
    QCOMPARE(timed->start(), start);
    QCOMPARE(timed->parameter("DTSTART", "TZID"), tzid);
    // A kept TZID comes with a VTIMEZONE block of that name.
    if (!tzid.isEmpty())
        QVERIFY(text->contains("TZID:" + tzid.toUtf8() + "\r\n"));
}

// Address books older than stored vCards: cards made from the named properties.
void TestDatabases::cardsWithoutVCard()
{
    QTemporaryDir dir;
    copyProfile(QStringLiteral("mbox"), dir);
    const QString path = dir.filePath(QStringLiteral("abook.sqlite"));
    change(path, "DELETE FROM properties WHERE name = '_vCard';"
                 "UPDATE properties SET value = 'Ada; \"the\" Countess' || char(10) || "
                 "'END:VCARD' WHERE name = 'DisplayName' AND value = 'Ada Lovelace';"
                 "INSERT INTO properties VALUES ('c3', 'FirstName', 'Grace'),"
                 " ('c3', 'LastName', 'Hopper, Jr.'), ('c3', 'CellularNumber', '+1 555 0100'),"
                 " ('c3', 'PrimaryEmail', 'grace@example.org');");
    const QList<vcard::Card> cards = cardsOf(path);
    // The two fixture contacts plus c3.
    QCOMPARE(cards.size(), 3);
    // The display name keeps the separator, the quotes and the line break as stored.
    QCOMPARE(cards.at(0).displayName(), QStringLiteral("Ada; \"the\" Countess\nEND:VCARD"));
    const openstore::ContactView ada = openstore::viewOf(cards.at(0));
    QCOMPARE(ada.given, QStringLiteral("Ada"));
    // Given and family names come from their own properties, not from the altered display name.
    QCOMPARE(ada.family, QStringLiteral("Lovelace"));
    // Both of Ada's addresses in the fixture are read, in this order.
    QCOMPARE(ada.emails, (QStringList{QStringLiteral("ada@example.org"),
                                      QStringLiteral("ada.work@example.com")}));
    QCOMPARE(cards.at(1).displayName(), QStringLiteral("Zoë Ørsted-Ñúñez"));
    const openstore::ContactView grace = openstore::viewOf(cards.at(2));
    // With no DisplayName row, the name is the first and last names joined by a space.
    QCOMPARE(cards.at(2).displayName(), QStringLiteral("Grace Hopper, Jr."));
    // The contact view reads a comma in a name part as a list of names.
    QCOMPARE(cards.at(2).first(QStringLiteral("N"))->components().value(0),
             QStringLiteral("Hopper, Jr."));
    QCOMPARE(grace.given, QStringLiteral("Grace"));
    QCOMPARE(grace.emails, QStringList{QStringLiteral("grace@example.org")});
    QCOMPARE(grace.phones.size(), 1);
    // phones maps some key to numbers; only the single number's value is checked.
    QCOMPARE(grace.phones.cbegin().value(), QStringLiteral("+1 555 0100"));
}

// Taking snapshots and reading them leaves the profile as it was, byte for byte, also with a
// log and a journal beside the database.
void TestDatabases::sourceUntouched()
{
    // The maildir profile is used here.
    QTemporaryDir dir;
    copyProfile(QStringLiteral("maildir"), dir);
    const QString calendar = dir.filePath(kCalendarFile);
    // A journal left beside the address book, as a crash leaves it.
    QVERIFY(QFile::copy(dir.filePath(QStringLiteral("abook.sqlite")),
                        dir.filePath(QStringLiteral("abook.sqlite-journal"))));
    // Kept open so the -wal file and its index stay present through every read.
    Connection thunderbird(calendar);
    thunderbird.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    thunderbird.exec(copyOfEvent("log@sonavell.example", "Only in the log",
                                 QStringLiteral("651816ef-ae38-4efe-a312-1c2f94920c63")));
    // The state is taken after the log is written, so the comparison covers the log, its index and
    // the stale journal.
    const QStringList before = folderState(dir.path());
    // The space after -wal matches only the log itself, not names that merely begin with it.
    QVERIFY(before.filter(QStringLiteral("-wal ")).size() == 1);

    // Three rounds, so that repeated snapshots also leave nothing behind.
    for (int i = 0; i < 3; ++i) {
        auto items = componentsOf(calendar, QStringLiteral("651816ef-ae38-4efe-a312-1c2f94920c63"));
        // The count includes the row that is only in the log.
        QCOMPARE(items.size(), 5);
        QCOMPARE(cardsOf(dir.filePath(QStringLiteral("abook.sqlite"))).size(), 2);
    }
    const QStringList after = folderState(dir.path());
    // Equal lists mean the same files, the same bytes and the same modification times to the
    // nanosecond.
    QCOMPARE(after, before);
    // Reading left no index file beside the address book and no journal beside the calendar.
    QVERIFY(after.filter(QStringLiteral("abook.sqlite-shm")).isEmpty());
    QVERIFY(after.filter(QStringLiteral("local.sqlite-journal")).isEmpty());
}

// The copy lives in a folder only we can read, and goes with the snapshot.
void TestDatabases::privateFolder()
{
    QTemporaryDir dir;
    copyProfile(QStringLiteral("mbox"), dir);
    QString folder;
    {
        // The snapshot lives only inside this block, so the folder check below runs after it is
        // gone.
        auto db = DatabaseSnapshot::take(dir.filePath(kCalendarFile));
        QVERIFY(db.ok());
        // sqlite3_db_filename gives the file the handle opened, which is the copy, not the
        // profile's database.
        folder = QFileInfo(QString::fromUtf8(sqlite3_db_filename(db->handle(), "main"))).path();
        QVERIFY(!folder.startsWith(dir.path()));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        // Only the permission bits are compared: owner read, write and search, nothing for group
        // or others.
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        // The copy cannot be written through the snapshot.
        QVERIFY(sqlite3_exec(db->handle(), "DELETE FROM cal_events", nullptr, nullptr, nullptr) !=
                SQLITE_OK);
        // The moved-to snapshot keeps a handle; when both objects die at the end of the block the
        // folder must go.
        DatabaseSnapshot moved = std::move(*db);
        QVERIFY(moved.handle());
    }
    // The copy's folder is removed once the snapshot is gone.
    QVERIFY(!QFileInfo::exists(folder));
}

// A log or journal that is not a regular file, or larger than any database's, is refused
// without being read: a FIFO blocked the snapshot for ever, and a link to /dev/zero was copied
// until the disk was full. Nothing is left in the temporary folder.
void TestDatabases::specialLogs_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // The reason shared by the three non-regular kinds.
    const QString special = QStringLiteral("not a regular file");
    // Four cases each for the log and the journal, eight rows in all.
    for (const QString &part : {QStringLiteral("-wal"), QStringLiteral("-journal")}) {
        const QByteArray p = part.toUtf8();
        QTest::newRow(p + " links to /dev/zero") << part << QStringLiteral("/dev/zero") << special;
        QTest::newRow(p + " is a FIFO") << part << QStringLiteral("FIFO") << special;
        QTest::newRow(p + " links to a FIFO")
            << part << QStringLiteral("link to a FIFO") << special;
        // The sparse file is the "larger than" case; the others are refused as not regular.
        QTest::newRow(p + " of 2 GB, sparse")
            << part << QStringLiteral("sparse") << QStringLiteral("larger than");
    }
}

void TestDatabases::specialLogs()
{
    QFETCH(QString, part);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    copyProfile(QStringLiteral("mbox"), dir);
    const QString db = dir.filePath(kCalendarFile);
    const QString log = db + part;
    QString fifo;
    // qint64(2) << 30 is 2,147,483,648 bytes; resize extends the file without writing data, so it
    // costs almost no disk.
    if (kind == QLatin1String("sparse")) {
        QFile f(log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(2) << 30));
    } else {
        // Other kinds are made by placeSpecial at the log's path; fifo is filled through the
        // pointer and passed on to endsWithin.
        QVERIFY(hostile::placeSpecial(kind, log, dir.path(), &fifo));
    }
    // The snapshot's copies go into temp, which the final check requires to be empty.
    QTemporaryDir temp;
    const hostile::TemporaryFolder copies(temp.path());
    // Were the copy endless, it stops here, not at a full disk.
    const hostile::FileSizeLimit limit(rlim_t(256) << 20);
    QVERIFY(limit.ok());
    // The lambda holds its own copy of the pointer, so the string stays valid even if the call has
    // not returned when the wait ends.
    auto error = std::make_shared<QString>();
    // Up to 30 seconds for the snapshot attempt; "taken" means it was not refused, which the
    // checks below reject.
    const bool ended = hostile::endsWithin(
        [db, error] {
            auto snapshot = DatabaseSnapshot::take(db);
            *error = snapshot ? QStringLiteral("taken") : snapshot.error();
        },
        30000, {fifo});
    QVERIFY2(ended, "the snapshot blocked");
    // The reason names the log or journal's file name as well as the cause.
    QVERIFY2(error->contains(QFileInfo(log).fileName()), qPrintable(*error));
    QVERIFY2(error->contains(reason), qPrintable(*error));
    // Neither a partial copy nor its folder may remain in temp.
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// A run killed while it held a copy leaves its folder behind; it goes at the next run's first
// snapshot. Only folders of ours whose process is gone go: not a live run's, not a link, not
// another program's.
void TestDatabases::copiesOfKilledRuns()
{
    QTemporaryDir temp;
    const hostile::TemporaryFolder copies(temp.path());
    QProcess killed;
    // A real process started and killed yields a process id no longer running.
    killed.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(killed.waitForStarted());
    const QString gone = QString::number(killed.processId());
    killed.kill();
    QVERIFY(killed.waitForFinished());

    const QString prefix = temp.filePath(QStringLiteral("sonavell-snapshot-"));
    // Named prefix-pid-suffix with a pid that is gone; it holds a subfolder and a partial file, so
    // its removal must take a whole tree.
    const QString stale = prefix + gone + QStringLiteral("-aB3dE6");
    QVERIFY(QDir().mkpath(stale + QStringLiteral("/inner")));
    {
        QFile f(stale + QStringLiteral("/copy.sqlite"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("partial") == 7);
    }
    // The parent's pid is a live run, this process's pid is ours, and the foreign folder has the
    // gone pid under another prefix.
    const QString live = prefix + QString::number(::getppid()) + QStringLiteral("-aB3dE6");
    const QString ours = prefix + QString::number(::getpid()) + QStringLiteral("-aB3dE6");
    const QString foreign = temp.filePath(QStringLiteral("other-snapshot-") + gone);
    for (const QString &folder : {live, ours, foreign})
        QVERIFY(QDir().mkpath(folder));
    QTemporaryDir elsewhere;
    const QString kept = elsewhere.filePath(QStringLiteral("kept"));
    QVERIFY(QDir().mkpath(kept));
    // A link named like a stale copy, pointing at a folder elsewhere that must survive.
    const QString link = prefix + gone + QStringLiteral("-link00");
    QVERIFY(QFile::link(elsewhere.path(), link));
    // A plain file named like a stale copy, which must also stay.
    const QString file = prefix + gone + QStringLiteral("-file00");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    // Exactly one entry is removed: the stale folder.
    QCOMPARE(DatabaseSnapshot::clearStaleCopies(), 1);
    QVERIFY(!QFileInfo::exists(stale));
    for (const QString &path : {live, ours, foreign, kept, file})
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    // The link is left in place, and the kept folder behind it is untouched.
    QVERIFY(QFileInfo(link).isSymLink());

    // A copy of this run is named so that a later run can tell whose it is.
    auto db = DatabaseSnapshot::take(kData + QStringLiteral("mbox/") + kCalendarFile);
    QVERIFY2(db.ok(), qPrintable(db.ok() ? QString() : db.error()));
    const QString folder =
        QFileInfo(QString::fromUtf8(sqlite3_db_filename(db->handle(), "main"))).path();
    // A new copy's folder starts with the prefix, this process's pid and a dash.
    QVERIFY2(folder.startsWith(prefix + QString::number(::getpid()) + u'-'), qPrintable(folder));
    // This run's own live copy is not counted as stale.
    QCOMPARE(DatabaseSnapshot::clearStaleCopies(), 0);
    QVERIFY(QFileInfo::exists(folder));
}

// An alarm row nesting a million components crashed every start: libical freed the tree it
// built by recursion. What is nested beyond the calendar reader's depth is dropped before
// libical parses it; the event and the rest of the calendar read as before.
void TestDatabases::deepAlarms_data()
{
    QTest::addColumn<QByteArray>("ends"); // what follows the innermost alarm's lines
    // hex(zeroblob(1000000)) is 2,000,000 zero characters; replacing each "00" pair gives
    // 1,000,000 END:VALARM lines.
    QTest::newRow("closed") << QByteArray("replace(hex(zeroblob(1000000)), '00', "
                                          "'END:VALARM' || char(10))");
    // No END lines at all: every alarm is left open.
    QTest::newRow("never closed") << QByteArray("''");
    QTest::newRow("closed, CRLF") << QByteArray("replace(hex(zeroblob(1000000)), '00', "
                                                "'END:VALARM' || char(13, 10))");
}

// The timed event's alarm rows are replaced by a nesting one million alarms deep.
void TestDatabases::deepAlarms()
{
    QFETCH(QByteArray, ends);
    QTemporaryDir dir;
    copyProfile(QStringLiteral("mbox"), dir);
    const QString path = dir.filePath(kCalendarFile);
    // The same hex and replace trick writes 1,000,000 BEGIN:VALARM lines before the innermost
    // alarm's ACTION and TRIGGER.
    change(path, "UPDATE cal_alarms SET icalString = replace(hex(zeroblob(1000000)), '00', "
                 "'BEGIN:VALARM' || char(10)) || 'ACTION:DISPLAY' || char(10) || "
                 "'TRIGGER:-PT15M' || char(10) || " +
                     ends + " WHERE item_id = 'timed@sonavell.example';");
    auto text = calendarOf(path, {kMboxCalendar});
    QVERIFY2(text.ok(), qPrintable(text.ok() ? QString() : text.error()));
    // No more nested alarms reach the text than the reader's depth allows.
    QVERIFY(text->count("BEGIN:VALARM") <= ical::MaxComponentDepth);
    const QList<ical::Component> items = ical::parseCalendar(*text);
    // The other items and the timed event itself are still read.
    QCOMPARE(items.size(), 4);
    QVERIFY(bySummary(items, QStringLiteral("Call with the New York office")));
}

// A damaged database (found by fuzzing) whose pages make SQLite hand out the same rows without
// end, each one an item in memory: it ran out of memory. Now the reading stops with a reason.
void TestDatabases::rowsWithoutEnd()
{
    // A stored damaged database kept with the tests.
    QFile file(QStringLiteral(SONAVELL_SOURCE_DIR "/tests/thunderbird/findings/rows-again.sqlite"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes are accepted as a snapshot; the damage shows only while rows are read.
    auto db = DatabaseSnapshot::fromBytes(file.readAll());
    QVERIFY2(db.ok(), qPrintable(db.ok() ? QString() : db.error()));
    // Reading stops with a failed Result rather than going on without end.
    const auto calendar = CalendarAsICalendar(*db, {kMboxCalendar});
    QVERIFY(!calendar.ok());
    QVERIFY2(calendar.error().contains(QLatin1String("damaged")), qPrintable(calendar.error()));
}

// No GUI application object is needed for these tests.
QTEST_GUILESS_MAIN(TestDatabases)
#include "tst_databases.moc"
