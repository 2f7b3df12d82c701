// Evolution's data read through the real data server: the test runs under a private session bus
// in a throwaway home (with-private-bus.sh), the server's services start on that bus on demand,
// and the items are made through the server's own client library, as Evolution makes them.

#include "edswriter.h"

#include "common/itemarray.h"
#include "common/programfolder.h"
#include "inspect/inspect.h"
#include "items/headerloaders.h"
#include "items/itemdetails.h"
#include "items/itemkinds.h"
#include "platform/evolution/evolutiondataserver.h"
#include "platform/evolution/evolutionstore.h"
#include "platform/ical/icalreader.h"
#include "platform/openstore/openformatstore.h"
#include "platform/storelocation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace sonavell;

namespace {

// The exact error text that itemFromId gives for an ID whose item is gone. Tests compare it
// verbatim, so it must match the client's wording character for character.
const QString kGone = QStringLiteral("the item is no longer in the store");

// Names Europe/Berlin without carrying a VTIMEZONE. On 2 March 2026 Berlin is on UTC+1, so 09:30
// reads back as 08:30 UTC and 11:00 as 10:00 UTC, as propertiesAsStored expects. It is also the
// only event whose zone should appear as a VTIMEZONE in the server's calendar text.
const QByteArray kBoardMeeting = "BEGIN:VEVENT\r\n"
                                 "UID:board-meeting@sonavell.test\r\n"
                                 "DTSTAMP:20260101T000000Z\r\n"
                                 "DTSTART;TZID=Europe/Berlin:20260302T093000\r\n"
                                 "DTEND;TZID=Europe/Berlin:20260302T110000\r\n"
                                 "SUMMARY:Board meeting\r\n"
                                 "LOCATION:Zürich\r\n"
                                 "END:VEVENT\r\n";

// A TZID that names a file outside the zone folder: neither libical nor the server's client
// library may be handed it, and the event still reads.
const QByteArray kHostileZone = "BEGIN:VEVENT\r\n"
                                "UID:hostile-zone@sonavell.test\r\n"
                                "DTSTAMP:20260101T000000Z\r\n"
                                "DTSTART;TZID=../../../../../../etc/passwd:20260401T120000\r\n"
                                "SUMMARY:Hostile zone\r\n"
                                "END:VEVENT\r\n";

// The RRULE makes this the one recurring event, so its IsRecurring must read true while Board
// meeting's reads false.
const QByteArray kStandup = "BEGIN:VEVENT\r\n"
                            "UID:standup@sonavell.test\r\n"
                            "DTSTAMP:20260101T000000Z\r\n"
                            "DTSTART:20260105T080000Z\r\n"
                            "DTEND:20260105T081500Z\r\n"
                            "RRULE:FREQ=WEEKLY;COUNT=10\r\n"
                            "SUMMARY:Weekly standup\r\n"
                            "END:VEVENT\r\n";

// DUE is a date without a time, read back as 15 April 2026. readAgainOnlyWhenChanged changes its
// summary and writes this text back afterwards, so later tests still find "File taxes".
const QByteArray kTask = "BEGIN:VTODO\r\n"
                         "UID:taxes@sonavell.test\r\n"
                         "DTSTAMP:20260101T000000Z\r\n"
                         "DUE;VALUE=DATE:20260415\r\n"
                         "PRIORITY:1\r\n"
                         "SUMMARY:File taxes\r\n"
                         "DESCRIPTION:Receipts are in the blue folder.\r\n"
                         "END:VTODO\r\n";

// In C++ the DESCRIPTION holds "Milk\, bread", iCalendar's escaped comma; the memo body must read
// back unescaped as "Milk, bread".
const QByteArray kMemo = "BEGIN:VJOURNAL\r\n"
                         "UID:shopping@sonavell.test\r\n"
                         "DTSTAMP:20260101T000000Z\r\n"
                         "DTSTART;VALUE=DATE:20260110\r\n"
                         "SUMMARY:Shopping list\r\n"
                         "DESCRIPTION:Milk\\, bread\r\n"
                         "END:VJOURNAL\r\n";

// The FN is what the Contacts folder lists. N is split as last;first, giving LastName
// "Ångström-Łukasiewicz" and FirstName "Zoë". The non-ASCII letters check that the text survives
// the server unchanged.
const QByteArray kZoe = "BEGIN:VCARD\r\n"
                        "VERSION:3.0\r\n"
                        "UID:zoe@sonavell.test\r\n"
                        "FN:Zoë Ångström-Łukasiewicz\r\n"
                        "N:Ångström-Łukasiewicz;Zoë;;;\r\n"
                        "EMAIL;TYPE=WORK:zoe@example.invalid\r\n"
                        "TEL;TYPE=CELL:+49 30 1234567\r\n"
                        "END:VCARD\r\n";

// Deleted and then added back by editedAndDeletedAfterListing. The contact count of 2 in
// foundOnThisComputer needs it restored.
const QByteArray kBob = "BEGIN:VCARD\r\n"
                        "VERSION:3.0\r\n"
                        "UID:bob@sonavell.test\r\n"
                        "FN:Bob Example\r\n"
                        "N:Example;Bob;;;\r\n"
                        "END:VCARD\r\n";

// Written as a Maildir message into the local mail folder. The Inbox lists it by its Subject, and
// it is the one mail counted for this home.
const QByteArray kWelcome = "From: Evolution Team <team@example.invalid>\r\n"
                            "To: user@example.invalid\r\n"
                            "Subject: Welcome to Evolution\r\n"
                            "Date: Mon, 05 Jan 2026 10:00:00 +0000\r\n"
                            "Message-ID: <welcome@sonavell.test>\r\n"
                            "\r\n"
                            "Your local folders are ready.\r\n";

// Makes the parent folders first. It returns false if the file cannot be opened or fewer bytes
// than given were written. A failed mkpath shows up as a failed open.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// One listed item: its entry ID and its default text. Equality covers both, so comparing two
// listings checks the IDs and their order as well as the texts.
struct Listed
{
    QString id;
    QString text;
    bool operator==(const Listed &) const = default;
};

// Lists a default folder through the "MAPI" namespace. A failed item is skipped, and error then
// holds the last failure seen. A failed session or folder gives an empty list with the reason in
// error.
QList<Listed> listFolder(MailClient &client, DefaultFolder which, QString *error = nullptr)
{
    QList<Listed> listed;
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    // A failed session is turned into a failed folder, so both take the one error path below.
    auto folder = session ? (*session)->defaultFolder(which)
                          : Result<std::shared_ptr<MailFolder>>::failure(session.error());
    if (!folder) {
        if (error)
            *error = folder.error();
        return listed;
    }
    // Items are numbered from 1 through count, not from 0.
    for (int i = 1; i <= (*folder)->count(); ++i) {
        auto item = (*folder)->item(i);
        if (item)
            listed.append({(*item)->entryId(), (*item)->defaultText()});
        else if (error)
            *error = item.error();
    }
    return listed;
}

// Sorted, so comparisons do not depend on the order a store lists in. For this reason the data
// rows give their texts alphabetically.
QStringList textsOf(const QList<Listed> &listed)
{
    QStringList texts;
    for (const Listed &l : listed)
        texts.append(l.text);
    texts.sort();
    return texts;
}

// The ID of the first item whose text matches exactly. It returns an empty string when nothing
// matches or the listing failed, which callers check with isEmpty.
QString idOf(MailClient &client, DefaultFolder which, const QString &text)
{
    for (const Listed &l : listFolder(client, which)) {
        if (l.text == text)
            return l.id;
    }
    return {};
}

// The real server, with a count of the times each source was read whole.
class CountingServer : public DataServer
{
public:
    explicit CountingServer(DataServer &server) : m_server(server) {}
    Result<QByteArray> revision(ServerSource source) override { return m_server.revision(source); }
    Result<ServerRecords> records(ServerSource source) override
    {
        // Indexed by the source's value, so every source counted must convert to 0 through 3, the
        // four slots of m_reads.
        ++m_reads[int(source)];
        return m_server.records(source);
    }
    Result<MailAccount> defaultMailAccount() override { return m_server.defaultMailAccount(); }
    int reads(ServerSource source) const { return m_reads[int(source)]; }

private:
    DataServer &m_server;
    // Atomic counters, so reads made from several threads at once are counted without a data race.
    std::atomic<int> m_reads[4] = {0, 0, 0, 0};
};

// Stands for a data server that cannot be reached, whatever the machine has.
class UnreachableServer : public UnreachableDataServer
{
public:
    static inline const QString kReason =
        QStringLiteral("no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set");
    UnreachableServer() : UnreachableDataServer(kReason) {}
};

// A Unix socket that takes connections into its backlog and never answers them.
class SilentSocket
{
public:
    // A zeroed address keeps the copied path terminated. The path must be shorter than sun_path,
    // not equal to it, to leave room for the terminating zero. If socket, bind or listen fails,
    // listening stays false. The kernel completes up to the backlog's connections without accept,
    // and accept is never called, so a client connects and then waits for a reply that never
    // comes.
    explicit SilentSocket(const QString &path) : m_fd(socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || name.size() >= qsizetype(sizeof(address.sun_path)))
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_listening = bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
                      listen(m_fd, 16) == 0;
    }
    // Closes only a descriptor that socket actually returned. The socket file stays in its folder.
    ~SilentSocket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    SilentSocket(const SilentSocket &) = delete;
    SilentSocket &operator=(const SilentSocket &) = delete;
    bool listening() const { return m_listening; }

private:
    // Below zero when socket() failed; the constructor then returns before binding.
    int m_fd;
    bool m_listening = false;
};

// Ended: no such process, or one that only waits to be reaped.
bool isGone(qint64 pid)
{
    // An unreadable /proc entry means no such process. The state letter follows the last ')' and a
    // space, because the command name in parentheses may itself hold spaces or ')'. For "812
    // (factory) Z 1 ...", mid(lastIndexOf(')') + 2) starts at "Z", a zombie: killed, but not yet
    // reaped by its parent.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).startsWith('Z');
}

// True when the name has no owner or a different process now owns it, for example one the bus has
// already started again.
bool ownerIsNot(const QString &busName, qint64 pid)
{
    const auto owner = EdsWriter::ownerPid(busName);
    return !owner || *owner != pid;
}

// The four folders backed by the data server. The Inbox is left out because it comes from the
// local Maildir.
constexpr DefaultFolder kServerFolders[] = {DefaultFolder::Calendar, DefaultFolder::Contacts,
                                            DefaultFolder::Tasks, DefaultFolder::Notes};

} // namespace

// All slots share one server connection and one writer, and run in declaration order. Tests that
// change the server's items write the originals back before they end, so later tests still see
// three events, one task, one memo and two contacts.
class tst_EvolutionStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A missing dbus-run-session or missing server services skips the test. Running outside the
    // private bus fails it instead, so the user's own data is never changed.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
            QSKIP("dbus-run-session is not installed (package dbus)");
        // The Sources5 service file is looked for in the XDG data folders, and in /usr/share as a
        // fallback.
        if (QStandardPaths::locate(
                QStandardPaths::GenericDataLocation,
                QStringLiteral("dbus-1/services/"
                               "org.gnome.evolution.dataserver.Sources5.service"))
                .isEmpty() &&
            !QFileInfo::exists(QStringLiteral(
                "/usr/share/dbus-1/services/org.gnome.evolution.dataserver.Sources5.service")))
            QSKIP("the Evolution data server's services are not installed "
                  "(package evolution-data-server)");
        // Never the user's own data server: its calendars would be changed.
        QVERIFY2(qEnvironmentVariableIsSet("SONAVELL_PRIVATE_BUS"),
                 "run the test through tests/evolution/with-private-bus.sh, as ctest does");

        // Taken from the environment, which with-private-bus.sh points at a throwaway home.
        m_user = CurrentUserFolders();
        // A Maildir message in cur; ":2,S" is Maildir's info suffix marking it seen. writeFile
        // makes cur itself.
        QVERIFY(writeFile(m_user.dataHome +
                              QStringLiteral("/evolution/mail/local/cur/1767607200.M1P1.host:2,S"),
                          kWelcome));
        // Maildir's other two folders, made empty next to cur so the folder is a complete Maildir.
        QVERIFY(QDir().mkpath(m_user.dataHome + QStringLiteral("/evolution/mail/local/new")));
        QVERIFY(QDir().mkpath(m_user.dataHome + QStringLiteral("/evolution/mail/local/tmp")));

        // All three events go in one call. The hostile zone's event is made like the others, so it
        // must both store and read back.
        Status made =
            m_writer.create(ServerSource::Calendar, {kBoardMeeting, kStandup, kHostileZone});
        QVERIFY2(made, qPrintable(made.error()));
        made = m_writer.create(ServerSource::Tasks, {kTask});
        QVERIFY2(made, qPrintable(made.error()));
        made = m_writer.create(ServerSource::Memos, {kMemo});
        QVERIFY2(made, qPrintable(made.error()));
        made = m_writer.addCards({kZoe, kBob});
        QVERIFY2(made, qPrintable(made.error()));
    }

    // Each default folder lists what its source holds: the Inbox the local Maildir's mail.
    void eachFolderLists_data()
    {
        // Each row's texts are sorted, as textsOf sorts what was listed.
        QTest::addColumn<DefaultFolder>("folder");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("Inbox") << DefaultFolder::Inbox
                               << QStringList{QStringLiteral("Welcome to Evolution")};
        QTest::newRow("Calendar") << DefaultFolder::Calendar
                                  << QStringList{QStringLiteral("Board meeting"),
                                                 QStringLiteral("Hostile zone"),
                                                 QStringLiteral("Weekly standup")};
        QTest::newRow("Tasks") << DefaultFolder::Tasks << QStringList{QStringLiteral("File taxes")};
        QTest::newRow("Notes") << DefaultFolder::Notes
                               << QStringList{QStringLiteral("Shopping list")};
        QTest::newRow("Contacts") << DefaultFolder::Contacts
                                  << QStringList{QStringLiteral("Bob Example"),
                                                 QStringLiteral("Zoë Ångström-Łukasiewicz")};
    }
    // Also checks that the client reports no skipped files.
    void eachFolderLists()
    {
        QFETCH(DefaultFolder, folder);
        QFETCH(QStringList, texts);
        EvolutionClient client(m_user, m_server);
        QString error;
        const QList<Listed> listed = listFolder(client, folder, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(textsOf(listed), texts);
        QVERIFY(client.skippedFiles().isEmpty());
    }

    // What the server stored reads as the stored values: the zone named without a VTIMEZONE,
    // the recurrence, the task's due day and priority, the memo's text, non-ASCII names.
    void propertiesAsStored_data()
    {
        QTest::addColumn<DefaultFolder>("folder");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        // Builds a UTC expectation for 2026. propertiesAsStored converts the read value to UTC
        // before comparing, so the zone the item reads in does not matter.
        const auto utc = [](int month, int day, int h, int m) {
            return QVariant(QDateTime(QDate(2026, month, day), QTime(h, m), Qt::UTC));
        };
        // 09:30 in Berlin on 2 March is UTC+1, so 08:30 UTC. The end, 11:00, gives 10:00 UTC in
        // the next row.
        QTest::newRow("zone without VTIMEZONE, start") << DefaultFolder::Calendar << "Board meeting"
                                                       << "Start" << utc(3, 2, 8, 30);
        QTest::newRow("zone without VTIMEZONE, end") << DefaultFolder::Calendar << "Board meeting"
                                                     << "End" << utc(3, 2, 10, 0);
        QTest::newRow("location") << DefaultFolder::Calendar << "Board meeting"
                                  << "Location" << QVariant(QStringLiteral("Zürich"));
        QTest::newRow("recurring") << DefaultFolder::Calendar << "Weekly standup"
                                   << "IsRecurring" << QVariant(true);
        QTest::newRow("single") << DefaultFolder::Calendar << "Board meeting"
                                << "IsRecurring" << QVariant(false);
        // A QDateTime with no time spec given, so it is local time and not converted before
        // comparing. The path-like TZID gives no zone, and the start stays 12:00 as written.
        QTest::newRow("hostile zone, floating start")
            << DefaultFolder::Calendar << "Hostile zone"
            << "Start" << QVariant(QDateTime(QDate(2026, 4, 1), QTime(12, 0)));
        QTest::newRow("task body")
            << DefaultFolder::Tasks << "File taxes"
            << "Body" << QVariant(QStringLiteral("Receipts are in the blue folder."));
        QTest::newRow("task due day") << DefaultFolder::Tasks << "File taxes"
                                      << "DueDate" << QVariant(QDate(2026, 4, 15));
        // The iCalendar escape "\," reads back as a plain comma.
        QTest::newRow("memo body") << DefaultFolder::Notes << "Shopping list"
                                   << "Body" << QVariant(QStringLiteral("Milk, bread"));
        QTest::newRow("first name") << DefaultFolder::Contacts << "Zoë Ångström-Łukasiewicz"
                                    << "FirstName" << QVariant(QStringLiteral("Zoë"));
        QTest::newRow("last name")
            << DefaultFolder::Contacts << "Zoë Ångström-Łukasiewicz"
            << "LastName" << QVariant(QStringLiteral("Ångström-Łukasiewicz"));
        QTest::newRow("e-mail") << DefaultFolder::Contacts << "Zoë Ångström-Łukasiewicz"
                                << "Email1Address"
                                << QVariant(QStringLiteral("zoe@example.invalid"));
    }
    // Finds the item's ID through a listing, then fetches the item again by that ID, so this also
    // checks itemFromId. UTC expectations are compared after toUTC, so Berlin's 09:30 matches
    // 08:30 UTC. For a QDate only the date part of the read value counts: DueDate 2026-04-15 with
    // any time.
    void propertiesAsStored()
    {
        QFETCH(DefaultFolder, folder);
        QFETCH(QString, text);
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        EvolutionClient client(m_user, m_server);
        const QString id = idOf(client, folder, text);
        QVERIFY2(!id.isEmpty(), qPrintable(text));
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        auto item = (*session)->itemFromId(id);
        QVERIFY2(item, qPrintable(item.error()));
        QVariant actual = (*item)->property(property);
        if (value.typeId() == QMetaType::QDateTime && value.toDateTime().timeSpec() == Qt::UTC)
            actual = actual.toDateTime().toUTC();
        if (value.typeId() == QMetaType::QDate)
            actual = actual.toDateTime().date();
        QCOMPARE(actual, value);
    }

    // The calendar text carries a VTIMEZONE for the zone its event names, under the event's
    // own TZID, and none for a TZID that names a path.
    void calendarTextCarriesItsZones()
    {
        // The whole calendar text as the server gives it. There are three events but exactly one
        // VTIMEZONE, because only Board meeting names a real zone. While nothing changes, the
        // cheap revision must equal the one delivered with the records.
        auto records = m_server.records(ServerSource::Calendar);
        QVERIFY2(records, qPrintable(records.error()));
        const QByteArray &text = records->text;
        QVERIFY(text.startsWith("BEGIN:VCALENDAR"));
        QVERIFY(text.trimmed().endsWith("END:VCALENDAR"));
        QCOMPARE(text.count("BEGIN:VTIMEZONE"), 1);
        QVERIFY(text.contains("TZID:Europe/Berlin\r\n"));
        QVERIFY(!text.contains("TZID:../"));
        QVERIFY(!records->sourceUid.isEmpty());
        QVERIFY(!records->revision.isEmpty());
        auto revision = m_server.revision(ServerSource::Calendar);
        QVERIFY2(revision, qPrintable(revision.error()));
        QCOMPARE(*revision, records->revision);
    }

    // The client library builds the server's items itself, libical's way; an item nesting far
    // deeper than any calendar does is cut to the calendar reader's depth before anything
    // writes or frees it by recursion.
    void deeplyNestedItem()
    {
        // 200 VALARMs opened before any is closed, so with the event the nesting is 201 levels
        // deep. The records are read, then the event is removed before any check, so a failed
        // check cannot leave it in the calendar for later tests.
        const QByteArray deep =
            "BEGIN:VEVENT\r\nUID:deep@sonavell.test\r\n"
            "DTSTAMP:20260101T000000Z\r\nDTSTART:20260305T090000Z\r\n"
            "SUMMARY:Deep\r\n" +
            QByteArray("BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\n").repeated(200) +
            QByteArray("END:VALARM\r\n").repeated(200) + "END:VEVENT\r\n";
        const Status made = m_writer.create(ServerSource::Calendar, {deep});
        QVERIFY2(made, qPrintable(made.error()));
        auto records = m_server.records(ServerSource::Calendar);
        const Status removed = m_writer.remove(ServerSource::Calendar, "deep@sonavell.test");
        QVERIFY2(records, qPrintable(records.error()));
        QVERIFY2(removed, qPrintable(removed.error()));
        QVERIFY(records->text.contains("UID:deep@sonavell.test"));
        // The event itself is the first level.
        QCOMPARE(records->text.count("BEGIN:VALARM"), qsizetype(ical::MaxComponentDepth - 1));
    }

    // The same records read from files give the same items with the same IDs, in the same
    // order: an item reads alike whichever store holds it.
    void readsLikeTheFileStore()
    {
        // Each source's text is written under the file name the file store lists for that folder,
        // and the local Maildir is linked in as Inbox. Both clients must then list the same IDs
        // and texts in the same order for every default folder.
        QTemporaryDir dir;
        const std::pair<ServerSource, QString> files[] = {
            {ServerSource::Calendar, QStringLiteral("Calendar.ics")},
            {ServerSource::Tasks, QStringLiteral("Tasks.ics")},
            {ServerSource::Memos, QStringLiteral("Notes.ics")},
            {ServerSource::Contacts, QStringLiteral("Contacts.vcf")},
        };
        for (const auto &[source, name] : files) {
            auto records = m_server.records(source);
            QVERIFY2(records, qPrintable(records.error()));
            QVERIFY(writeFile(dir.filePath(name), records->text));
        }
        // A link, not a copy, so both stores read the very same mail files.
        QVERIFY(QFile::link(m_user.dataHome + QStringLiteral("/evolution/mail/local"),
                            dir.filePath(QStringLiteral("Inbox"))));
        OpenFormatClient fileStore([root = dir.path()] { return root; });
        EvolutionClient evolution(m_user, m_server);
        for (DefaultFolder folder :
             {DefaultFolder::Inbox, DefaultFolder::Calendar, DefaultFolder::Contacts,
              DefaultFolder::Tasks, DefaultFolder::Notes}) {
            const QList<Listed> expected = listFolder(fileStore, folder);
            QVERIFY(!expected.isEmpty());
            QCOMPARE(listFolder(evolution, folder), expected);
        }
    }

    // Every kind's headers and details load through the program's own readers.
    void detailReadersReadEveryItem()
    {
        // Loads each kind's headers, then reads details for every row with an ID. If a kind's
        // layout names EntryID, the details must give back the same ID; otherwise they must hold
        // at least one row. 8 is 1 mail, 3 events, 1 task, 1 memo and 2 contacts.
        EvolutionClient client(m_user, m_server);
        OutlookSession session(client);
        ItemArray headers;
        int read = 0;
        for (const ItemKindRow &kind : ItemKinds()) {
            const Status loaded = kind.headerLoader(client, headers);
            QVERIFY2(loaded, qPrintable(loaded.error()));
            for (int r = 0; r < headers.rowCount(); ++r) {
                const QString id = headers.cell(r, HeaderColumn::EntryID).toString();
                if (id.isEmpty())
                    continue;
                ItemArray details;
                const Status status = kind.detailReader(session, id, details);
                QVERIFY2(status, qPrintable(status.error()));
                const bool named =
                    std::any_of(kind.layout.begin(), kind.layout.end(), [](const DetailRow &row) {
                        return row.name && QLatin1String(row.name) == QLatin1String("EntryID");
                    });
                if (named)
                    QCOMPARE(LocateValueInItemArray(details, QStringLiteral("EntryID")), id);
                else
                    QVERIFY(details.rowCount() > 0);
                ++read;
            }
        }
        QCOMPARE(read, 8);
    }

    // An unchanged source is read whole once; a change to it is read at the next use.
    void readAgainOnlyWhenChanged()
    {
        // Two listings and a fetch by ID, all served by one whole read of Tasks. After the modify,
        // the next fetch sees a new revision and reads again, making 2, while Calendar is never
        // read. Writing kTask back keeps "File taxes" for later tests.
        CountingServer counting(m_server);
        EvolutionClient client(m_user, counting);
        const QString id = idOf(client, DefaultFolder::Tasks, QStringLiteral("File taxes"));
        QVERIFY(!id.isEmpty());
        QCOMPARE(listFolder(client, DefaultFolder::Tasks).size(), 1);
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        QVERIFY((*session)->itemFromId(id));
        QCOMPARE(counting.reads(ServerSource::Tasks), 1);

        QByteArray changed = kTask;
        changed.replace("SUMMARY:File taxes", "SUMMARY:File taxes by Friday");
        const Status modified = m_writer.modify(ServerSource::Tasks, changed);
        QVERIFY2(modified, qPrintable(modified.error()));
        auto item = (*session)->itemFromId(id);
        QVERIFY2(item, qPrintable(item.error()));
        QCOMPARE((*item)->defaultText(), QStringLiteral("File taxes by Friday"));
        QCOMPARE(counting.reads(ServerSource::Tasks), 2);
        QCOMPARE(counting.reads(ServerSource::Calendar), 0);
        const Status back = m_writer.modify(ServerSource::Tasks, kTask);
        QVERIFY2(back, qPrintable(back.error()));
    }

    // After a listing, an item edited elsewhere reads as it is now and one deleted is gone; the
    // listing already made keeps what it listed.
    void editedAndDeletedAfterListing()
    {
        // The calendar folder is opened and counted before the changes. Afterwards its count must
        // stay the same, while a fetch by ID shows the change and a new Contacts listing no longer
        // holds Bob. Moved to 14:00 Berlin on 3 March, which is UTC+1, the start reads 13:00 UTC.
        EvolutionClient client(m_user, m_server);
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        auto calendar = (*session)->defaultFolder(DefaultFolder::Calendar);
        QVERIFY2(calendar, qPrintable(calendar.error()));
        const int listed = (*calendar)->count();
        const QString meeting =
            idOf(client, DefaultFolder::Calendar, QStringLiteral("Board meeting"));
        const QString bob = idOf(client, DefaultFolder::Contacts, QStringLiteral("Bob Example"));
        QVERIFY(!meeting.isEmpty());
        QVERIFY(!bob.isEmpty());

        QByteArray moved = kBoardMeeting;
        moved.replace("SUMMARY:Board meeting", "SUMMARY:Board meeting (moved)")
            .replace("20260302T093000", "20260303T140000")
            .replace("20260302T110000", "20260303T153000");
        Status changed = m_writer.modify(ServerSource::Calendar, moved);
        QVERIFY2(changed, qPrintable(changed.error()));
        changed = m_writer.removeCard("bob@sonavell.test");
        QVERIFY2(changed, qPrintable(changed.error()));

        auto now = (*session)->itemFromId(meeting);
        QVERIFY2(now, qPrintable(now.error()));
        QCOMPARE((*now)->defaultText(), QStringLiteral("Board meeting (moved)"));
        QCOMPARE((*now)->property(QStringLiteral("Start")).toDateTime().toUTC(),
                 QDateTime(QDate(2026, 3, 3), QTime(13, 0), Qt::UTC));
        auto gone = (*session)->itemFromId(bob);
        QVERIFY(!gone);
        QCOMPARE(gone.error(), kGone);
        QCOMPARE((*calendar)->count(), listed);
        QVERIFY(!textsOf(listFolder(client, DefaultFolder::Contacts))
                     .contains(QStringLiteral("Bob Example")));

        // Writes the meeting and Bob back, so later counts and texts match the originals.
        changed = m_writer.modify(ServerSource::Calendar, kBoardMeeting);
        QVERIFY2(changed, qPrintable(changed.error()));
        changed = m_writer.addCards({kBob});
        QVERIFY2(changed, qPrintable(changed.error()));
    }

    // Listings and reads from several threads at once reach the one server safely.
    void parallelReads()
    {
        // Six threads share one client. Each lists the four server folders and fetches every
        // listed item by ID. An empty listing without an error is also a failure, since every
        // server folder holds items. Failures are gathered under the mutex and shown together.
        EvolutionClient client(m_user, m_server);
        std::mutex mutex;
        QStringList failures;
        const auto readAll = [&] {
            for (DefaultFolder folder : kServerFolders) {
                QString error;
                const QList<Listed> listed = listFolder(client, folder, &error);
                auto session = client.getNamespace(QStringLiteral("MAPI"));
                for (const Listed &l : listed) {
                    if (auto item = (*session)->itemFromId(l.id); !item)
                        error = item.error();
                }
                if (listed.isEmpty() && error.isEmpty())
                    error = QStringLiteral("nothing listed");
                if (!error.isEmpty()) {
                    const std::lock_guard lock(mutex);
                    failures.append(error);
                }
            }
        };
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i)
            threads.emplace_back(readAll);
        for (std::thread &t : threads)
            t.join();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // The Inbox works without the data server, the server's folders without the Inbox; the
    // folders present say which.
    void eachHalfWithoutTheOther()
    {
        // With the server unreachable, the Inbox still lists from the Maildir. Every server folder
        // fails with exactly kReason, and only the Inbox counts as present.
        UnreachableServer unreachable;
        EvolutionClient mailOnly(m_user, unreachable);
        QCOMPARE(textsOf(listFolder(mailOnly, DefaultFolder::Inbox)),
                 QStringList{QStringLiteral("Welcome to Evolution")});
        for (DefaultFolder folder : kServerFolders) {
            QString error;
            QVERIFY(listFolder(mailOnly, folder, &error).isEmpty());
            QCOMPARE(error, UnreachableServer::kReason);
        }
        auto present = EvolutionFoldersPresent(m_user, unreachable);
        QVERIFY2(present, qPrintable(present.error()));
        QCOMPARE(*present, QList<DefaultFolder>{DefaultFolder::Inbox});

        // An empty home has no local mail. The Inbox fails with a reason that starts "Evolution
        // has no local mail folder", while the server's folders still list, and the four of them
        // count as present in that order.
        QTemporaryDir emptyHome;
        const UserFolders noMail = UserFolders::ofHome(emptyHome.path());
        EvolutionClient serverOnly(noMail, m_server);
        QString error;
        QVERIFY(listFolder(serverOnly, DefaultFolder::Inbox, &error).isEmpty());
        QVERIFY2(error.startsWith(QLatin1String("Evolution has no local mail folder")),
                 qPrintable(error));
        QCOMPARE(textsOf(listFolder(serverOnly, DefaultFolder::Tasks)),
                 QStringList{QStringLiteral("File taxes")});
        present = EvolutionFoldersPresent(noMail, m_server);
        QVERIFY2(present, qPrintable(present.error()));
        QCOMPARE(*present, (QList<DefaultFolder>{DefaultFolder::Calendar, DefaultFolder::Contacts,
                                                 DefaultFolder::Tasks, DefaultFolder::Notes}));

        // With neither half available, finding the folders itself fails, and the failure text
        // includes the server's reason.
        const auto none = EvolutionFoldersPresent(noMail, unreachable);
        QVERIFY(!none);
        QVERIFY2(none.error().contains(UnreachableServer::kReason), qPrintable(none.error()));
    }

    // Evolution is found on this computer by its local mail or by anything the data server
    // holds, with what it holds; inspect --find prints it with the value for --store. Without
    // either, it is not offered.
    void foundOnThisComputer()
    {
        // Searched both for the test's home and for an empty one, with a store path that does not
        // exist. Each time Evolution alone is found. Mail counts 1 only where the Maildir is,
        // while 3 events and 2 contacts come from the server both times.
        QTemporaryDir emptyHome;
        const QString noStore = emptyHome.filePath(QStringLiteral("no-store"));
        for (const UserFolders &user : {m_user, UserFolders::ofHome(emptyHome.path())}) {
            const StoreLookup lookup{user, &m_server, noStore};
            const QList<FoundStore> found = FindStores(lookup);
            QCOMPARE(found.size(), 1);
            QCOMPARE(found[0].store, EvolutionStore);
            QCOMPARE(found[0].name, QStringLiteral("Evolution"));
            const StoreCounts counts = CountStore(EvolutionStore, lookup);
            QCOMPARE(counts.mails, user.dataHome == m_user.dataHome ? 1 : 0);
            QCOMPARE(counts.events, 3);
            QCOMPARE(counts.contacts, 2);
        }
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        QCOMPARE(RunInspect({QStringLiteral("sonavell-inspect"), QStringLiteral("--find")},
                            {m_user, &m_server, noStore}, outStream, errStream),
                 0);
        outStream.flush();
        // The find line is tab-separated: the --store value, the name, the counts, then where the
        // data lies.
        QCOMPARE(out, QStringLiteral("evolution:\tEvolution\t1 mail, 3 events, 2 contacts\t") +
                          EvolutionLocalMail(m_user) +
                          QStringLiteral(" and the desktop's data server\n"));
        // Neither local mail nor a server: nothing to offer.
        UnreachableServer unreachable;
        // An empty home and an unreachable server give nothing to offer at all.
        QVERIFY(
            FindStores({UserFolders::ofHome(emptyHome.path()), &unreachable, noStore}).isEmpty());
    }

    // When the server's processes end (a crash, an update), the next call starts them again
    // through the bus and reads as before: the registry's service, and the calendar's.
    void serverRestartedAfterCrash()
    {
        // For each bus name, the test finds the owner's PID and kills first every process whose
        // parent it is, then the owner itself. It waits until the owner is gone and the bus has
        // dropped it as owner. The next listing must then start the services again and return the
        // same IDs and texts.
        EvolutionClient client(m_user, m_server);
        const QList<Listed> before = listFolder(client, DefaultFolder::Calendar);
        QCOMPARE(before.size(), 3);
        for (const char *name : {"org.gnome.evolution.dataserver.Calendar8",
                                 "org.gnome.evolution.dataserver.Sources5"}) {
            const auto pid = EdsWriter::ownerPid(QString::fromLatin1(name));
            QVERIFY2(pid, qPrintable(pid.error()));
            // The backends the factory started for each calendar go with it.
            QDir proc(QStringLiteral("/proc"));
            for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray line = stat.readAll();
                // After the state letter comes the parent's PID: for "...) S 812 ...", fields[1]
                // is "812".
                const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 1 && fields[1].toLongLong() == *pid)
                    kill(pid_t(entry.toLongLong()), SIGKILL);
            }
            QCOMPARE(kill(pid_t(*pid), SIGKILL), 0);
            QTRY_VERIFY(isGone(*pid));
            // Until the bus has seen the owner go, calls to the name still reach the dead one.
            QTRY_VERIFY(ownerIsNot(QString::fromLatin1(name), *pid));
        }
        // Drops the writer's connections to the killed processes, so later writes reach the new
        // ones.
        m_writer.reconnect();
        QString error;
        const QList<Listed> after = listFolder(client, DefaultFolder::Calendar, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(after, before);
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY((*session)->itemFromId(before.first().id));
    }

    // Without a usable bus or server, finding the folders fails soon and says what is missing:
    // never a hang, never a bus started through X11, a stuck bus waited for once, not per source.
    // Each case runs in a process of its own, as GLib keeps the first session bus a process
    // reached.
    void unreachableFailsSoon_data()
    {
        // reason must follow ", and " in the probe's answer, and withinMs bounds the time the
        // probe measured itself. The "stuck" bound leaves room for one 0.7 s wait, but not one
        // wait per source.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("withinMs");
        QTest::newRow("address names nothing") << "nothing"
                                               << "no D-Bus session bus: " << 1000;
        QTest::newRow("no address, no runtime bus, X11 display set")
            << "unset"
            << "no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set" << 1000;
        QTest::newRow("address asks to autolaunch") << "autolaunch"
                                                    << "no D-Bus session bus: " << 1000;
        QTest::newRow("bus that never answers")
            << "stuck"
            << "no D-Bus session bus: the bus did not answer within 0.7 s" << 2500;
        QTest::newRow("bus without the data server")
            << "bare"
            << "the Evolution data server cannot be reached: " << 3000;
    }
    // An empty runtime folder offers no bus socket. A data folder without mail makes the answer
    // start with the missing local mail folder, then give the server's reason after ", and ".
    // DISPLAY is set so a bus started through X11 would be possible. The probe prints its own
    // elapsed milliseconds on the first line and its answer on the second.
    void unreachableFailsSoon()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        QFETCH(int, withinMs);
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        // A home without Evolution's mail: the answer is the server's alone.
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
        QString program = QStringLiteral(SONAVELL_EVOLUTION_PROBE);
        // The probe's deadline in milliseconds, its argv[1]; the stuck row's "0.7 s" comes from
        // it.
        QStringList arguments{QStringLiteral("700")};
        std::unique_ptr<SilentSocket> stuck;
        if (setup == QLatin1String("nothing")) {
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none")));
        } else if (setup == QLatin1String("unset")) {
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        } else if (setup == QLatin1String("autolaunch")) {
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("autolaunch:"));
        } else if (setup == QLatin1String("stuck")) {
            // Connections wait in the socket's backlog, accepted by the kernel, never answered.
            stuck = std::make_unique<SilentSocket>(dir.filePath(QStringLiteral("stuck")));
            QVERIFY(stuck->listening());
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("stuck")));
        } else {
            // A session bus that listens in the temporary folder, with a service folder holding
            // nothing. The data server can never be activated on it. dbus-run-session runs the
            // probe under this bus.
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("services"))));
            QVERIFY(writeFile(
                dir.filePath(QStringLiteral("bus.conf")),
                QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                    "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                    "<servicedir>%1/services</servicedir><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                    "<allow own=\"*\"/></policy></busconfig>\n")
                    .arg(dir.path())
                    .toUtf8()));
            arguments = QStringList{QStringLiteral("--config-file=") +
                                        dir.filePath(QStringLiteral("bus.conf")),
                                    QStringLiteral("--"), program, QStringLiteral("700")};
            program = QStringLiteral("dbus-run-session");
        }
        QProcess probe;
        probe.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        probe.start(program, arguments);
        // A hang shows up as a failed wait here rather than a stalled test.
        QVERIFY(probe.waitForFinished(20000));
        const qint64 elapsed = timer.elapsed();
        const QStringList lines =
            QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
        // Fewer than two lines means the probe printed no answer, so its error output is shown.
        QVERIFY2(lines.size() >= 2, qPrintable(probe.readAllStandardError()));
        const QString answer = lines[1];
        QVERIFY2(answer.startsWith(QStringLiteral("failed Evolution has no local mail folder")),
                 qPrintable(answer));
        QVERIFY2(answer.contains(QStringLiteral(", and ") + reason), qPrintable(answer));
        QVERIFY2(lines[0].toInt() < withinMs, qPrintable(lines[0] + QStringLiteral(" ms")));
        // The outside timing also includes the process start, hence 2 s more than the probe's own
        // bound.
        QVERIFY2(elapsed < withinMs + 2000, qPrintable(QString::number(elapsed)));
    }

private:
    // Shared by every slot. m_server reads the items that m_writer makes through the server's
    // client library.
    UserFolders m_user;
    EvolutionDataServer m_server;
    EdsWriter m_writer;
};

QTEST_GUILESS_MAIN(tst_EvolutionStore)
#include "tst_evolutionstore.moc"
