// The detail readers over real files: every row of every kind against golden text, the lookups
// the narration relies on, the catalogues, and the shared session.
#include "detailsfixture.h"

#include "items/itemkinds.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStandardPaths>
#include <QTimer>

#include <ctime>

using namespace sonavell;

namespace {

// Counts the sessions the readers ask for, over the real store.
class CountingClient : public MailClient
{
public:
    // Wraps another client. The wrapped client is held by reference and must outlive this object.
    explicit CountingClient(MailClient &inner) : m_inner(inner) {}
    // Counts each request and forwards it unchanged, so the tests can see how often the readers
    // open a namespace.
    Result<std::unique_ptr<MailSession>> getNamespace(const QString &name) override
    {
        ++calls;
        return m_inner.getNamespace(name);
    }
    int calls = 0;

private:
    MailClient &m_inner;
};

// Row of the item-kind table for `type`. The pointer is dereferenced without a check; callers here
// pass only `MessageTypes` values.
const ItemKindRow &kindOf(const MessageType &type)
{
    return *ItemKindOf(type);
}

// Reads the first item of a type from a store of one file.
Status readOnlyItem(const QString &file, const QByteArray &content, const MessageType &type,
                    ItemArray &items)
{
    // A fresh store holding only `file`, so the item at position 1 of the kind's folder is the one
    // written. The store, client and session end with this call; only `items` remains.
    DetailsStore store;
    store.write(file, content);
    auto client = store.client();
    OutlookSession session(client);
    // Calls the kind's own detail reader directly, without the dispatch by type name that
    // `LoadDetails` does.
    return kindOf(type).detailReader(session, entryIdAt(client, kindOf(type).folder, 1), items);
}

// Reads one mail written from the given header lines and returns the named value as text.
QString mailValue(const QByteArray &message, const QString &name, const QString &fileName)
{
    ItemArray items;
    const Status read =
        readOnlyItem(QStringLiteral("Inbox/cur/") + fileName, message, MessageTypes::Mail, items);
    // A failed read returns "failed: " plus the error. A comparison then shows the reason instead
    // of a bare mismatch.
    if (!read)
        return QStringLiteral("failed: ") + read.error();
    // Looks the value up by row name in the table the reader filled.
    return LocateValueInItemArray(items, name);
}

} // namespace

class TestItemDetails : public QObject
{
    Q_OBJECT

    DetailsStore m_store;

    // Reads the item at `position` in the folder belonging to `type`, through `LoadDetails`, the
    // dispatch by type name. `client` is only used to find the entry ID.
    Status read(const QString &type, int position, ItemArray &items, OutlookSession &session,
                MailClient &client)
    {
        return LoadDetails(type, session, entryIdAt(client, kindOf(type).folder, position), items);
    }

private Q_SLOTS:
    // The fixture files are written once and shared by every test using `m_store`. Each test opens
    // its own client and session on them.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_store.writeFixtures();
    }

    // The first item of each kind is read and compared, row for row, with a golden text file of
    // the same name.
    void everyRowOfEachKind_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("golden");
        QTest::newRow("mail") << MessageTypes::Mail << QStringLiteral("mail.txt");
        QTest::newRow("appointment")
            << MessageTypes::Appointments << QStringLiteral("appointment.txt");
        QTest::newRow("task") << MessageTypes::Tasks << QStringLiteral("task.txt");
        QTest::newRow("note") << MessageTypes::Notes << QStringLiteral("note.txt");
        QTest::newRow("contact") << MessageTypes::Contacts << QStringLiteral("contact.txt");
    }

    void everyRowOfEachKind()
    {
        QFETCH(QString, type);
        QFETCH(QString, golden);
        auto client = m_store.client();
        OutlookSession session(client);
        ItemArray items;
        const Status status = read(type, 1, items, session, client);
        QVERIFY2(status.ok(), qPrintable(status.error()));
        const auto layout = kindOf(type).layout;
        // `checkTypes` returns an empty string when each row's value fits the type its layout row
        // declares. Otherwise it returns a description, used here as the failure message.
        const QString typeProblem = checkTypes(items, layout);
        QVERIFY2(typeProblem.isEmpty(), qPrintable(typeProblem));

        // Lines are joined with newlines, plus a final newline, so the text matches a golden file
        // that ends with one.
        const QString actual =
            detailLines(items, layout).join(QLatin1Char('\n')) + QLatin1Char('\n');
        compareGolden(actual, golden);
    }

    // Lookups by name distinguish three outcomes: a real value, "Not Available" for a row the
    // format cannot fill, and an empty string for a name missing from the current table.
    void lookups_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString na = QStringLiteral("Not Available");
        QTest::newRow("mail row without value")
            << MessageTypes::Mail << 1 << "SaveSentMessageFolder" << na;
        QTest::newRow("appointment row without value")
            << MessageTypes::Appointments << 1 << "ConferenceServerAllowPassword" << na;
        QTest::newRow("text the format lacks")
            << MessageTypes::Mail << 1 << "BillingInformation" << na;
        QTest::newRow("false is a value") << MessageTypes::Mail << 2 << "ReadReceiptRequested"
                                          << "False";
        QTest::newRow("zero is a value") << MessageTypes::Mail << 2 << "FlagStatus"
                                         << "0";
        QTest::newRow("normal importance") << MessageTypes::Mail << 2 << "Importance"
                                           << "1";
        // A contact's name is not among a mail's rows, and names are matched case-sensitively.
        // Both therefore give an empty string, not "Not Available".
        QTest::newRow("name of another kind") << MessageTypes::Mail << 1 << "FullName"
                                              << "";
        QTest::newRow("case matters") << MessageTypes::Mail << 1 << "subject"
                                      << "";
        // Only after a mail does an empty key find a row, reading "Not Available". After each of
        // the other four kinds it finds none.
        QTest::newRow("empty key after mail") << MessageTypes::Mail << 1 << "" << na;
        QTest::newRow("empty key after appointment") << MessageTypes::Appointments << 1 << ""
                                                     << "";
        QTest::newRow("empty key after contact") << MessageTypes::Contacts << 1 << ""
                                                 << "";
        QTest::newRow("empty key after note") << MessageTypes::Notes << 1 << ""
                                              << "";
        QTest::newRow("empty key after task") << MessageTypes::Tasks << 1 << ""
                                              << "";
        // An all-day appointment starting at midnight shows the date alone. Its duration of 1440
        // minutes is 24 hours.
        QTest::newRow("all-day start at midnight") << MessageTypes::Appointments << 2 << "Start"
                                                   << "5/1/2026";
        QTest::newRow("all-day flag") << MessageTypes::Appointments << 2 << "AllDayEvent"
                                      << "True";
        QTest::newRow("all-day duration") << MessageTypes::Appointments << 2 << "Duration"
                                          << "1440";
        QTest::newRow("not all day") << MessageTypes::Appointments << 1 << "AllDayEvent"
                                     << "False";
        QTest::newRow("note colour, not offered but read") << MessageTypes::Notes << 1 << "Color"
                                                           << "2";
        QTest::newRow("mail subject") << MessageTypes::Mail << 2 << "Subject"
                                      << "Plain";
        QTest::newRow("task subject") << MessageTypes::Tasks << 1 << "Subject"
                                      << QStringLiteral("Re: Angebot von Müller & Söhne prüfen");
        QTest::newRow("note subject")
            << MessageTypes::Notes << 1 << "Subject" << QStringLiteral("Rezept: Käsespätzle");
        QTest::newRow("appointment subject") << MessageTypes::Appointments << 2 << "Subject"
                                             << "Founders' Day";
        QTest::newRow("contact subject") << MessageTypes::Contacts << 1 << "Subject"
                                         << QStringLiteral("Dr. Jürgen Karl Weiss Jr.");
    }

    void lookups()
    {
        QFETCH(QString, type);
        QFETCH(int, position);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        auto client = m_store.client();
        OutlookSession session(client);
        ItemArray items;
        const Status status = read(type, position, items, session, client);
        QVERIFY2(status.ok(), qPrintable(status.error()));
        QCOMPARE(LocateValueInItemArray(items, key), expected);
    }

    // A flag or number that an item never set reads as False or 0, never "Not Available"; only
    // rows without a value do.
    void unsetFlagsAndNumbers_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("number");
        // A minimal calendar with one component of the given kind, carrying only `UID` and
        // `SUMMARY`. Every optional flag and number is left unset.
        const auto calendar = [](const char *component) {
            return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:") + component +
                   "\r\nUID:u\r\nSUMMARY:Bare\r\nEND:" + component + "\r\nEND:VCALENDAR\r\n";
        };
        QTest::newRow("mail") << MessageTypes::Mail << "Inbox/cur/1767687330.M1P1.bare:2,S"
                              << QByteArray("From: A <a@example.com>\nSubject: Bare\n\nx\n")
                              << "DeleteAfterSubmit"
                              << "FlagStatus";
        QTest::newRow("appointment") << MessageTypes::Appointments << "Calendar.ics"
                                     << calendar("VEVENT") << "ConferenceServerAllowExternal"
                                     << "ResponseStatus";
        QTest::newRow("task") << MessageTypes::Tasks << "Tasks.ics" << calendar("VTODO")
                              << "TeamTask"
                              << "ActualWork";
        // The note layout has no flag row, so an empty flag name skips the flag check.
        QTest::newRow("note") << MessageTypes::Notes << "Notes.ics" << calendar("VJOURNAL")
                              << QString() << "Color";
        QTest::newRow("contact") << MessageTypes::Contacts << "Contacts.vcf"
                                 << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bare\r\n"
                                               "END:VCARD\r\n")
                                 << "Journal"
                                 << "OutlookInternalVersion";
    }

    // Reads a bare item of each kind. It checks the chosen flag and number, then walks every named
    // row of the layout and checks its text by the row's declared value type.
    void unsetFlagsAndNumbers()
    {
        QFETCH(QString, type);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, flag);
        QFETCH(QString, number);
        ItemArray items;
        const ItemKindRow &kind = kindOf(type);
        const Status status = readOnlyItem(file, content, type, items);
        QVERIFY2(status.ok(), qPrintable(status.error()));
        QVERIFY(checkTypes(items, kind.layout).isEmpty());
        if (!flag.isEmpty())
            QCOMPARE(LocateValueInItemArray(items, flag), QStringLiteral("False"));
        QCOMPARE(LocateValueInItemArray(items, number), QStringLiteral("0"));
        int flags = 0;
        int numbers = 0;
        for (const DetailRow &row : kind.layout) {
            // Rows without a name, such as one in the mail layout, cannot be looked up.
            if (!row.name)
                continue;
            const QString name = QLatin1String(row.name);
            const QString text = LocateValueInItemArray(items, name);
            // `Bool` must read True or False and `Int` or `Minutes` must parse as an integer. Rows
            // of kind `None` must read "Not Available". `Text` and `Date` may be empty or absent
            // on a bare item, so they are not checked.
            switch (row.value) {
            case DetailValue::Bool:
                ++flags;
                QVERIFY2(text == QLatin1String("True") || text == QLatin1String("False"),
                         qPrintable(name + QStringLiteral(" = ") + text));
                break;
            case DetailValue::Int:
            case DetailValue::Minutes: {
                ++numbers;
                bool isNumber = false;
                text.toInt(&isNumber);
                QVERIFY2(isNumber, qPrintable(name + QStringLiteral(" = ") + text));
                break;
            }
            case DetailValue::None:
                QCOMPARE(text, QStringLiteral("Not Available"));
                break;
            case DetailValue::Text:
            case DetailValue::Date:
                break;
            }
        }
        // The layout must have at least one numeric row. A flag row is present exactly when the
        // data row named a flag, so the note layout has none.
        QVERIFY(numbers > 0);
        QCOMPARE(flags > 0, !flag.isEmpty());
    }

    // One table reused across two reads. The note read must replace the contact's rows entirely,
    // not add to them.
    void contactThenNoteReplacesTheTable()
    {
        auto client = m_store.client();
        OutlookSession session(client);
        ItemArray items;
        QVERIFY(read(MessageTypes::Contacts, 1, items, session, client).ok());
        QCOMPARE(LocateValueInItemArray(items, QStringLiteral("FullName")),
                 QStringLiteral("Dr. Jürgen Karl Weiss Jr."));
        QVERIFY(read(MessageTypes::Notes, 1, items, session, client).ok());
        // Six rows, the size of the note layout. The contact's `FullName` is gone, and an empty
        // string means the name is not in the table.
        QCOMPARE(items.rowCount(), 6);
        QCOMPARE(LocateValueInItemArray(items, QStringLiteral("FullName")), QString());
        QCOMPARE(LocateValueInItemArray(items, QStringLiteral("Subject")),
                 QStringLiteral("Rezept: Käsespätzle"));
    }

    // Layout sizes, the position of `Subject` in each, and the name catalogues that must line up
    // with the layouts index for index.
    void layoutsAndCatalogues()
    {
        QCOMPARE(MailDetailLayout().size(), size_t(45));
        QCOMPARE(TaskDetailLayout().size(), size_t(35));
        QCOMPARE(NoteDetailLayout().size(), size_t(6));
        QCOMPARE(AppointmentDetailLayout().size(), size_t(30));
        QCOMPARE(ContactDetailLayout().size(), size_t(127));
        QCOMPARE(QLatin1String(MailDetailLayout()[39].name), QLatin1String("Subject"));
        QCOMPARE(QLatin1String(TaskDetailLayout()[32].name), QLatin1String("Subject"));
        QCOMPARE(QLatin1String(NoteDetailLayout()[5].name), QLatin1String("Subject"));
        QCOMPARE(QLatin1String(AppointmentDetailLayout()[27].name), QLatin1String("Subject"));
        QCOMPARE(QLatin1String(ContactDetailLayout()[113].name), QLatin1String("Subject"));
        // Row 41 of the mail layout has no name. It matches the empty slot at index 41 of the
        // inbox catalogue below, which leaves 44 of 45 named.
        QVERIFY(MailDetailLayout()[41].name == nullptr);

        InboxPropArray inbox;
        SetupInboxPropArray(inbox);
        QCOMPARE(inbox[40], QStringLiteral("Submitted"));
        QCOMPARE(inbox[41], QString());
        QCOMPARE(inbox[42], QStringLiteral("To"));
        QCOMPARE(inbox[32], QStringLiteral("SaveSentMessageFolder"));
        QCOMPARE(inbox[0], QStringLiteral("AlternateRecipientAllowed"));
        QCOMPARE(inbox[44], QStringLiteral("VotingResponse"));

        NotePropArray notes;
        SetupNotePropArray(notes);
        // Six slots with an empty one at index 2, giving five names. That matches the note
        // layout's six rows.
        const NotePropArray expectedNotes = {QStringLiteral("Body"),
                                             QStringLiteral("Categories"),
                                             QString(),
                                             QStringLiteral("CreationTime"),
                                             QStringLiteral("LastModificationTime"),
                                             QStringLiteral("Subject")};
        QCOMPARE(notes, expectedNotes);

        AppointmentPropArray appointments;
        SetupAppointmentPropArray(appointments);
        QCOMPARE(appointments[5], QStringLiteral("ConferenceServerAllowPassword"));
        QCOMPARE(appointments[27], QStringLiteral("Subject"));
        QCOMPARE(appointments[28], QStringLiteral("Size"));

        TaskPropArray tasks;
        SetupTaskPropArray(tasks);
        ContactPropArray contacts;
        SetupContactPropArray(contacts);
        QCOMPARE(contacts[52], QStringLiteral("Gender"));
        QCOMPARE(contacts[126], QStringLiteral("YomiLastName"));

        // Counts the non-empty names. The generic lambda accepts any catalogue type whose elements
        // are `QString`.
        const auto named = [](const auto &catalogue) {
            return std::count_if(catalogue.begin(), catalogue.end(),
                                 [](const QString &s) { return !s.isEmpty(); });
        };
        QCOMPARE(named(inbox), 44);
        QCOMPARE(named(tasks), 35);
        QCOMPARE(named(notes), 5);
        QCOMPARE(named(appointments), 30);
        QCOMPARE(named(contacts), 127);
        // Every contact and task catalogue entry equals the layout row name at the same index.
        // Both are fully named (127 and 35), so no null name is converted.
        for (size_t i = 0; i < contacts.size(); ++i)
            QCOMPARE(contacts[i], QLatin1String(ContactDetailLayout()[i].name));
        for (size_t i = 0; i < tasks.size(); ++i)
            QCOMPARE(tasks[i], QLatin1String(TaskDetailLayout()[i].name));

        // Filling again writes the same.
        const InboxPropArray before = inbox;
        // Filling an already filled catalogue again must give the same array.
        SetupInboxPropArray(inbox);
        QCOMPARE(inbox, before);
    }

    // The session opens its namespace lazily on the first read and keeps it for reads of every
    // kind. The wrapper counts the opens.
    void sessionOpenedOnceAndReused()
    {
        // Entry IDs are looked up on the unwrapped client, so only the readers' own requests are
        // counted.
        auto store = m_store.client();
        CountingClient client(store);
        OutlookSession session(client);
        QVERIFY(!session.isOpen());
        QCOMPARE(client.calls, 0);
        ItemArray items;
        // The first read opens the namespace exactly once.
        QVERIFY(LoadMailDetails(session, entryIdAt(store, DefaultFolder::Inbox, 1), items).ok());
        QCOMPARE(client.calls, 1);
        QVERIFY(
            LoadContactDetails(session, entryIdAt(store, DefaultFolder::Contacts, 1), items).ok());
        QVERIFY(LoadTaskDetails(session, entryIdAt(store, DefaultFolder::Tasks, 1), items).ok());
        QVERIFY(LoadNoteDetails(session, entryIdAt(store, DefaultFolder::Notes, 1), items).ok());
        QVERIFY(LoadAppointmentDetails(session, entryIdAt(store, DefaultFolder::Calendar, 1), items)
                    .ok());
        // Four more reads, of four other kinds, do not open it again.
        QCOMPARE(client.calls, 1);
        // The current items of four kinds are kept; the note is not.
        QVERIFY(session.current(ItemKind::Mail));
        QVERIFY(session.current(ItemKind::Task));
        QVERIFY(session.current(ItemKind::Contact));
        QVERIFY(session.current(ItemKind::Appointment));
        QVERIFY(!session.current(ItemKind::Note));
    }

    // Each row must fail with an error text: an unknown ID, a non-ID, an empty ID, and a contact's
    // ID given to the mail reader.
    void failuresReachTheCaller_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("entryId");
        QTest::newRow("unknown entry ID")
            << MessageTypes::Mail << QStringLiteral("00000006") + QString(40, QLatin1Char('0'));
        QTest::newRow("not an entry ID") << MessageTypes::Tasks << QStringLiteral("nonsense");
        QTest::newRow("empty entry ID") << MessageTypes::Contacts << QString();
        QTest::newRow("item of another kind") << MessageTypes::Mail << QStringLiteral("contact");
    }

    void failuresReachTheCaller()
    {
        QFETCH(QString, type);
        QFETCH(QString, entryId);
        auto client = m_store.client();
        // The "contact" marker is replaced here by the real ID of the first contact, which is only
        // known once a client exists.
        if (entryId == QLatin1String("contact"))
            entryId = entryIdAt(client, DefaultFolder::Contacts, 1);
        OutlookSession session(client);
        ItemArray items;
        const Status status = LoadDetails(type, session, entryId, items);
        QVERIFY(!status.ok());
        QVERIFY(!status.error().isEmpty());
        // The names are written last: a failed read leaves none.
        QCOMPARE(LocateValueInItemArray(items, QStringLiteral("Subject")), QString());
    }

    // A client whose store path does not exist. Reading must fail rather than succeed with an
    // empty table.
    void missingStoreFailsToTheCaller()
    {
        OpenFormatClient client([] { return QStringLiteral("/nonexistent/sonavell-store"); });
        OutlookSession session(client);
        ItemArray items;
        QVERIFY(!LoadMailDetails(session,
                                 QStringLiteral("00000006") + QString(40, QLatin1Char('0')), items)
                     .ok());
    }

    // Window messages run twice inside a task read; a read started from one of them is refused
    // and the task's table comes out whole.
    void taskReadHoldsOffOtherReads()
    {
        auto client = m_store.client();
        OutlookSession session(client);
        ItemArray items;
        const QString mailId = entryIdAt(client, DefaultFolder::Inbox, 1);
        int pausesSeen = 0;
        int refused = 0;
        // Runs from the event loop. Only while the task read holds its guard and processes events
        // can it see a pause, and each run tries a mail read that must be refused.
        std::function<void()> intruder = [&] {
            if (session.guard().isHeld() && session.guard().isPausing())
                ++pausesSeen;
            if (!LoadMailDetails(session, mailId, items).ok())
                ++refused;
            // After the first pause the intruder queues itself once more, so it runs twice in all,
            // both times inside the task read.
            if (pausesSeen == 1)
                QTimer::singleShot(0, qApp, intruder);
        };
        QTimer::singleShot(0, qApp, intruder);
        QVERIFY(LoadTaskDetails(session, entryIdAt(client, DefaultFolder::Tasks, 1), items).ok());
        // Two pauses and two refused reads. Afterwards the guard is released.
        QCOMPARE(pausesSeen, 2);
        QCOMPARE(refused, 2);
        QVERIFY(!session.guard().isHeld());
        // The refused mail reads used the same table, yet it holds the task's 35 rows with correct
        // types and the task's own `Status`.
        QCOMPARE(items.rowCount(), 35);
        QVERIFY(checkTypes(items, TaskDetailLayout()).isEmpty());
        QCOMPARE(LocateValueInItemArray(items, QStringLiteral("Status")), QStringLiteral("2"));
        // Outside a read, reads run again.
        QVERIFY(LoadMailDetails(session, mailId, items).ok());
    }

    // Header rules for mail values. The numbers and texts in the expected column are the values
    // the reader must produce.
    void mailHeaders_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // `Importance` maps low 0, normal 1 and high 2, and wins over `X-Priority`. Without it,
        // priorities 1–2 give 2, 3 gives 1 and 4–5 give 0. With neither header the value is 1.
        QTest::newRow("importance low") << QByteArray("Importance: low") << "Importance"
                                        << "0";
        QTest::newRow("importance normal") << QByteArray("Importance: Normal") << "Importance"
                                           << "1";
        QTest::newRow("importance beats priority")
            << QByteArray("Importance: high\nX-Priority: 5") << "Importance"
            << "2";
        QTest::newRow("x-priority 1") << QByteArray("X-Priority: 1 (Highest)") << "Importance"
                                      << "2";
        QTest::newRow("x-priority 2") << QByteArray("X-Priority: 2") << "Importance"
                                      << "2";
        QTest::newRow("x-priority 3") << QByteArray("X-Priority: 3 (Normal)") << "Importance"
                                      << "1";
        QTest::newRow("x-priority 4") << QByteArray("X-Priority: 4") << "Importance"
                                      << "0";
        QTest::newRow("x-priority 5") << QByteArray("X-Priority: 5 (Lowest)") << "Importance"
                                      << "0";
        QTest::newRow("no importance") << QByteArray() << "Importance"
                                       << "1";
        // `Sensitivity` maps Personal 1, Private 2 and Company-Confidential 3, whatever the case
        // of the header value. With no header it is 0.
        QTest::newRow("personal") << QByteArray("Sensitivity: Personal") << "Sensitivity"
                                  << "1";
        QTest::newRow("private") << QByteArray("Sensitivity: private") << "Sensitivity"
                                 << "2";
        QTest::newRow("confidential")
            << QByteArray("Sensitivity: Company-Confidential") << "Sensitivity"
            << "3";
        QTest::newRow("no sensitivity") << QByteArray() << "Sensitivity"
                                        << "0";
        // The conversation topic drops the reply and forward prefixes from the subject. A
        // `Thread-Topic` header replaces it entirely.
        QTest::newRow("prefixes dropped")
            << QByteArray("Subject: Re: FW: AW: Plan for May") << "ConversationTopic"
            << "Plan for May";
        QTest::newRow("thread topic wins")
            << QByteArray("Subject: Re: x\nThread-Topic: The plan") << "ConversationTopic"
            << "The plan";
        // The topmost `Received` line is used and shown in Berlin time. 08:00:05 +0000 in January
        // is 9:00:05 AM.
        QTest::newRow("received from the top line")
            << QByteArray("Received: by b; Wed, 7 Jan 2026 08:00:05 +0000\n"
                          "Received: by a; Wed, 7 Jan 2026 07:59:00 +0000")
            << "ReceivedTime"
            << "1/7/2026 9:00:05 AM";
        // A `Received` line without a readable date gives the delivery time instead, not the
        // `Date` header, which would read 9:00:00 AM.
        QTest::newRow("received from the delivery time")
            << QByteArray("Received: by b; garbage") << "ReceivedTime"
            << "1/6/2026 9:15:30 AM";
        QTest::newRow("broken date") << QByteArray("Date: the day after tomorrow") << "SentOn"
                                     << "Not Available";
        QTest::newRow("no read receipt") << QByteArray() << "ReadReceiptRequested"
                                         << "False";
        QTest::newRow("read receipt")
            << QByteArray("Disposition-Notification-To: a@example.com") << "ReadReceiptRequested"
            << "True";
        // Keywords are split at commas and trimmed, empty pieces are dropped, and the rest is
        // joined with ", ".
        QTest::newRow("keywords") << QByteArray("Keywords: One,  Two ,,Three") << "Categories"
                                  << "One, Two, Three";
        QTest::newRow("draft") << QByteArray("X-Unsent: 1") << "Sent"
                               << "False";
        // Bytes that are not valid UTF-8 still come out as text instead of failing the read.
        QTest::newRow("undecodable bytes")
            << QByteArray("Subject: caf\xe9 \xff") << "Subject" << QStringLiteral("café ÿ");
    }

    // Builds one mail from `headers`. A default `Subject` and `Date` are added only when the row
    // brings none, so rows about those headers are not overridden.
    void mailHeaders()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QByteArray message = "From: A <a@example.com>\n";
        if (!headers.contains("Subject:"))
            message += "Subject: Test\n";
        if (!headers.contains("Date:"))
            message += "Date: Tue, 6 Jan 2026 08:00:00 +0000\n";
        // The blank line ends the headers, even after an empty `headers`.
        message += headers + "\n\nBody.\n";
        QCOMPARE(mailValue(message, name, QStringLiteral("1767687330.M9P1.host:2,S")), expected);
    }

    // Values from calendar and card files. Each template has a `%1` where the row's extra lines
    // go.
    void calendarAndCardValues_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const QByteArray note = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VJOURNAL\r\nUID:n\r\n"
                                "SUMMARY:N\r\n%1END:VJOURNAL\r\nEND:VCALENDAR\r\n";
        const auto withNote = [&](const char *lines) {
            QByteArray b = note;
            return b.replace("%1", lines);
        };
        // CSS colour names map to note colours: lightgreen 1 and yellow 3. A number in
        // `X-OUTLOOK-COLOR` is used as it is when in range.
        QTest::newRow("css green")
            << "Notes.ics" << withNote("COLOR:lightgreen\r\n") << MessageTypes::Notes << "Color"
            << "1";
        QTest::newRow("css yellow")
            << "Notes.ics" << withNote("COLOR:yellow\r\n") << MessageTypes::Notes << "Color"
            << "3";
        QTest::newRow("number white")
            << "Notes.ics" << withNote("X-OUTLOOK-COLOR:4\r\n") << MessageTypes::Notes << "Color"
            << "4";
        // An out-of-range number together with a CSS blue reads 0, as does a note with no colour
        // at all.
        QTest::newRow("number out of range, css blue")
            << "Notes.ics" << withNote("X-OUTLOOK-COLOR:9\r\nCOLOR:skyblue\r\n")
            << MessageTypes::Notes << "Color"
            << "0";
        QTest::newRow("no colour") << "Notes.ics" << withNote("") << MessageTypes::Notes << "Color"
                                   << "0";
        // Without `SUMMARY`, the subject is the first non-empty line of the description; the
        // leading escaped newline is skipped.
        QTest::newRow("subject from the text")
            << "Notes.ics"
            << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VJOURNAL\r\nUID:n\r\nDESCRIPTION:\\nFirst "
                          "line\\nmore\r\n"
                          "END:VJOURNAL\r\nEND:VCALENDAR\r\n")
            << MessageTypes::Notes << "Subject"
            << "First line";
        const QByteArray todo =
            "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:t\r\nSUMMARY:T\r\n%1END:VTODO\r\n"
            "END:VCALENDAR\r\n";
        const auto withTodo = [&](const char *lines) {
            QByteArray b = todo;
            return b.replace("%1", lines);
        };
        // Task `STATUS` values map to numbers: NEEDS-ACTION 0, IN-PROCESS 1, CANCELLED 4.
        QTest::newRow("not started")
            << "Tasks.ics" << withTodo("STATUS:NEEDS-ACTION\r\n") << MessageTypes::Tasks << "Status"
            << "0";
        QTest::newRow("in progress")
            << "Tasks.ics" << withTodo("STATUS:IN-PROCESS\r\nPERCENT-COMPLETE:40\r\n")
            << MessageTypes::Tasks << "Status"
            << "1";
        QTest::newRow("deferred") << "Tasks.ics" << withTodo("STATUS:CANCELLED\r\n")
                                  << MessageTypes::Tasks << "Status"
                                  << "4";
        QTest::newRow("not complete")
            << "Tasks.ics" << withTodo("") << MessageTypes::Tasks << "Complete"
            << "False";
        QTest::newRow("no progress")
            << "Tasks.ics" << withTodo("") << MessageTypes::Tasks << "PercentComplete"
            << "0";
        // An impossible due date, month 13 and day 45, reads "Not Available" rather than failing
        // the read.
        QTest::newRow("broken due")
            << "Tasks.ics" << withTodo("DUE:2026-13-45\r\n") << MessageTypes::Tasks << "DueDate"
            << "Not Available";
        const QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Kim\r\n%1END:VCARD\r\n";
        const auto withCard = [&](const char *lines) {
            QByteArray b = card;
            return b.replace("%1", lines);
        };
        // A birthday without a year, or with an impossible date such as 30 February, reads "Not
        // Available". A full date is shown as month/day/year.
        QTest::newRow("birthday without year")
            << "Contacts.vcf" << withCard("BDAY:--0704\r\n") << MessageTypes::Contacts << "Birthday"
            << "Not Available";
        QTest::newRow("impossible birthday") << "Contacts.vcf" << withCard("BDAY:19990230\r\n")
                                             << MessageTypes::Contacts << "Birthday"
                                             << "Not Available";
        QTest::newRow("birthday") << "Contacts.vcf" << withCard("BDAY:19850311\r\n")
                                  << MessageTypes::Contacts << "Birthday"
                                  << "3/11/1985";
        // `GENDER` F gives 1 and M gives 2, with a trailing identity part ignored. No `GENDER`
        // gives 0.
        QTest::newRow("female") << "Contacts.vcf" << withCard("GENDER:F\r\n")
                                << MessageTypes::Contacts << "Gender"
                                << "1";
        QTest::newRow("male") << "Contacts.vcf" << withCard("GENDER:M;he\r\n")
                              << MessageTypes::Contacts << "Gender"
                              << "2";
        QTest::newRow("unspecified")
            << "Contacts.vcf" << withCard("") << MessageTypes::Contacts << "Gender"
            << "0";
        QTest::newRow("spouse as relation")
            << "Contacts.vcf" << withCard("RELATED;TYPE=spouse;VALUE=text:Arjun\r\n")
            << MessageTypes::Contacts << "Spouse"
            << "Arjun";
        // A card with only `ORG` is filed under the company name and has no full name.
        QTest::newRow("file as company")
            << "Contacts.vcf"
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Harborline Supplies\r\nEND:VCARD\r\n")
            << MessageTypes::Contacts << "FileAs"
            << "Harborline Supplies";
        QTest::newRow("company card has no full name")
            << "Contacts.vcf"
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Harborline Supplies\r\nEND:VCARD\r\n")
            << MessageTypes::Contacts << "FullName"
            << "Not Available";
        // vCard 2.1 bare type parameters such as `CELL` select the mobile number.
        QTest::newRow("mobile from 2.1 types")
            << "Contacts.vcf"
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN:A;B\r\nTEL;CELL;VOICE:+1 555 "
                          "0103\r\nEND:VCARD\r\n")
            << MessageTypes::Contacts << "MobileTelephoneNumber"
            << "+1 555 0103";
        // A `tel:` URI value is shown without its scheme.
        QTest::newRow("tel uri") << "Contacts.vcf"
                                 << withCard(
                                        "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+1-202-555-0121\r\n")
                                 << MessageTypes::Contacts << "BusinessTelephoneNumber"
                                 << "+1-202-555-0121";
        // `X-MS-OL-DEFAULT-POSTAL-ADDRESS:1` makes the home address the mailing address, even
        // though the work address carries `PREF`.
        QTest::newRow("default postal address")
            << "Contacts.vcf"
            << QByteArray(
                   "BEGIN:VCARD\r\nVERSION:2.1\r\nN:A;B\r\nADR;WORK;PREF:;;1 Work St;Town;;1;\r\n"
                   "ADR;HOME:;;2 Home "
                   "Rd;Village;;2;\r\nX-MS-OL-DEFAULT-POSTAL-ADDRESS:1\r\nEND:VCARD\r\n")
            << MessageTypes::Contacts << "MailingAddressStreet"
            << "2 Home Rd";
    }

    void calendarAndCardValues()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        ItemArray items;
        const Status status = readOnlyItem(file, content, type, items);
        QVERIFY2(status.ok(), qPrintable(status.error()));
        QVERIFY(checkTypes(items, kindOf(type).layout).isEmpty());
        QCOMPARE(LocateValueInItemArray(items, name), expected);
    }
};

int main(int argc, char *argv[])
{
    // Dates in the golden files are Berlin times in US English.
    qputenv("TZ", "Europe/Berlin");
    // `tzset` makes the C library read the changed `TZ` before any date is converted.
    tzset();
    QCoreApplication app(argc, argv);
    // US English gives dates such as "1/7/2026 9:00:05 AM", the form in the expected values and
    // golden files.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TestItemDetails test;
    // Records this source file's folder for Qt Test's test-data lookup, which this custom `main`
    // would otherwise not do.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_itemdetails.moc"
