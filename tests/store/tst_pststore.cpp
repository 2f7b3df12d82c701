// Outlook data files as the mail store. No program here writes .pst or .ost files, so the
// real-world files of the corpus are the fixtures; the tests that need them skip when it is
// absent.
#include "../corpusfiles.h"
#include "storefixture.h"

#include "inspect/inspect.h"
#include "items/itemdetails.h"
#include "items/itemkinds.h"
#include "platform/mailclient.h"
#include "platform/openstore/listingcache.h"
#include "platform/pststore/pstitem.h"
#include "platform/pststore/pststore.h"

#include <QStandardPaths>

using namespace sonavell;

// Declaring ItemKind and its optional as meta-types lets the QTest data columns below hold them;
// addColumn and QFETCH only accept declared types.
Q_DECLARE_METATYPE(sonavell::ItemKind)
Q_DECLARE_METATYPE(std::optional<sonavell::ItemKind>)

namespace {

// Joins a path relative to the corpus's pst directory onto it. For example,
// "java-libpst/dist-list.pst" becomes corpus("pst") + "/java-libpst/dist-list.pst". Nothing checks
// that the file exists.
QString pstFile(const char *relative)
{
    return corpus("pst") + QLatin1Char('/') + QLatin1String(relative);
}

// This is a macro rather than a function because QSKIP has to return from the test function that
// invokes it. The do/while(false) wrapper lets a call stand as one statement ended by a semicolon.
// Only the current test is skipped, not the whole run.
#define SKIP_WITHOUT_CORPUS()                                                                      \
    do {                                                                                           \
        if (!QDir(corpus("pst")).exists())                                                         \
            QSKIP("the Outlook data files of the corpus (../shared/corpora/pst) are not present"); \
    } while (false)

// The lambda captures the path by value, so the client answers the same path at every session.
// settingChangesTheFormat instead captures by reference so it can switch the path mid-test.
StoreClient clientOf(const QString &path)
{
    return StoreClient([path] { return path; });
}

// The first item of a folder, or a failure.
Result<StoreItemPtr> firstItem(MailClient &client, DefaultFolder folder)
{
    // Each step returns the failing step's error instead of dereferencing an empty result. A
    // missing namespace or folder therefore reaches the caller as text.
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    if (!session)
        return Result<StoreItemPtr>::failure(session.error());
    auto items = (*session)->defaultFolder(folder);
    if (!items)
        return Result<StoreItemPtr>::failure(items.error());
    // Items are numbered from 1, as in the loops that run p from 1 to count().
    return (*items)->item(1);
}

// The corpus file copied to path, over what was there.
bool placeCopy(const char *source, const QString &path)
{
    // The removal is needed because QFile::copy does not overwrite an existing file. Without it,
    // the second placement over the same path would fail.
    QFile::remove(path);
    return QFile::copy(pstFile(source), path);
}

// The expected dates are built in UTC and converted with toLocalTime where they are used. The
// comparisons then hold in whatever time zone the test runs, since the store hands dates back as
// local times.
QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

} // namespace

class TestPstStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Test mode points QStandardPaths at test-only locations, so nothing the store writes lands in
    // the user's real directories.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each row names a path inside a temporary directory and says whether to write a regular file
    // there. If not, a directory is made there, unless the name is empty. The last column says
    // whether IsOutlookDataFile should accept the path. The "MAIL.OST" row expects acceptance, so
    // the extension is matched without regard to case.
    void storeChosenByPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<bool>("outlook");
        QTest::newRow("a .pst file") << "mail.pst" << true << true;
        QTest::newRow("an .OST file") << "MAIL.OST" << true << true;
        QTest::newRow("a folder named .pst") << "store.pst" << false << false;
        QTest::newRow("no such .pst") << "" << false << false;
        QTest::newRow("another file") << "mail.mbox" << true << false;
    }

    // The path alone decides the format, and a folder goes on to the open-format store.
    void storeChosenByPath()
    {
        QFETCH(QString, name);
        QFETCH(bool, isFile);
        QFETCH(bool, outlook);
        QTemporaryDir dir;
        // An empty name maps to none.pst, which is never created, so the "no such .pst" row checks
        // a path that does not exist.
        const QString path = dir.filePath(name.isEmpty() ? QStringLiteral("none.pst") : name);
        if (isFile) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Every file gets the same non-Outlook text. For the .pst and .OST rows, only the name
            // makes IsOutlookDataFile true, while opening still fails.
            QVERIFY(f.write("From someone\n\nnot an Outlook file\n") > 0);
        } else if (!name.isEmpty()) {
            QVERIFY(QDir().mkpath(path));
        }
        // A directory named .pst and a missing .pst both give false, so the check needs an
        // existing regular file as well as the extension.
        QCOMPARE(IsOutlookDataFile(path), outlook);

        StoreClient client = clientOf(path);
        const auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(!session);
        // Each store says why in its own words.
        QCOMPARE(session.error().contains(QLatin1String("Outlook data file")), outlook);
    }

    // The setting is asked at every session: changing it from a folder to a data file, and
    // back, changes the format with it.
    void settingChangesTheFormat()
    {
        SKIP_WITHOUT_CORPUS();
        StoreFixture folder;
        folder.mkdir(QStringLiteral("Inbox/cur"));
        folder.mkdir(QStringLiteral("Inbox/new"));
        QString path = folder.root();
        // Capturing path by reference means each reassignment below is seen by the same client at
        // its next session.
        StoreClient client([&path] { return path; });
        ItemArray items;
        QVERIFY(GetInboxHeaders(client, items).ok());
        // The folder's Inbox holds no messages, yet one row comes back. brokenFiles shows this
        // too: one row with nothing in listedRows, so one row always stands besides the items.
        QCOMPARE(items.rowCount(), 1);
        path = pstFile("aspose-email-net/Outlook.pst");
        QVERIFY(GetInboxHeaders(client, items).ok());
        // 9 is the 8 inbox items of Outlook.pst, as counted in foldersAndCounts, plus that one
        // extra row.
        QCOMPARE(items.rowCount(), 9);
        path = folder.root();
        QVERIFY(GetInboxHeaders(client, items).ok());
        // Going back to the folder gives its single row again, so no state from the data file
        // carries over between sessions.
        QCOMPARE(items.rowCount(), 1);
    }

    // The rows pin down how a class is matched. Case is ignored, since "ipm.note.SMIME" is mail. A
    // dotted subclass counts as its class, but "IPM.Notes" does not, so a match must end at a dot.
    // Distribution lists, task requests and an empty class have no kind. REPORT classes are told
    // apart by their last part: NDR gives Report and IPNRN gives ReadReceipt.
    void messageClasses_data()
    {
        QTest::addColumn<QString>("messageClass");
        QTest::addColumn<std::optional<ItemKind>>("kind");
        QTest::newRow("mail") << "IPM.Note" << std::optional(ItemKind::Mail);
        QTest::newRow("signed mail") << "ipm.note.SMIME" << std::optional(ItemKind::Mail);
        QTest::newRow("not a subclass") << "IPM.Notes" << std::optional<ItemKind>();
        QTest::newRow("appointment") << "IPM.Appointment" << std::optional(ItemKind::Appointment);
        QTest::newRow("contact") << "IPM.Contact" << std::optional(ItemKind::Contact);
        QTest::newRow("distribution list") << "IPM.DistList" << std::optional<ItemKind>();
        QTest::newRow("task") << "IPM.Task" << std::optional(ItemKind::Task);
        QTest::newRow("task request") << "IPM.TaskRequest" << std::optional<ItemKind>();
        QTest::newRow("note") << "IPM.StickyNote" << std::optional(ItemKind::Note);
        QTest::newRow("non-delivery") << "REPORT.IPM.Note.NDR" << std::optional(ItemKind::Report);
        QTest::newRow("read receipt")
            << "REPORT.IPM.Note.IPNRN" << std::optional(ItemKind::ReadReceipt);
        QTest::newRow("meeting request")
            << "IPM.Schedule.Meeting.Request" << std::optional(ItemKind::MeetingRequest);
        QTest::newRow("no class") << "" << std::optional<ItemKind>();
    }

    void messageClasses()
    {
        QFETCH(QString, messageClass);
        QFETCH(std::optional<ItemKind>, kind);
        // An empty optional stands for a class the program does not read. The comparison checks
        // both presence and value.
        QCOMPARE(pststore::KindOfMessageClass(messageClass), kind);
    }

    void rtfBodies_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("text");
        QTest::newRow("paragraphs")
            << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
                          "\\f0 First line\\par Second\\tab line\\par}")
            << QStringLiteral("First line\nSecond\tline");
        QTest::newRow("escapes") << QByteArray("{\\rtf1 caf\\'e9 \\{x\\} a\\\\b \\u8364? 5}")
                                 << QStringLiteral("caf\u00e9 {x} a\\b \u20ac 5");
        // The text is read as plain RTF: the \* destinations holding the HTML tags are dropped.
        // Text between \htmlrtf and \htmlrtf0 is still kept, which is where the lone & comes from.
        // The result is "Hello & bye".
        QTest::newRow("wrapped HTML")
            << QByteArray("{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag64 <p>}\\htmlrtf {\\b\\htmlrtf0 "
                          "Hello {\\*\\htmltag84 &amp;}\\htmlrtf &\\htmlrtf0  bye\\htmlrtf\\par"
                          "\\htmlrtf0 }}")
            << QStringLiteral("Hello & bye");
        // A hex escape cut off after one digit is dropped, and the group left unclosed at the end
        // does not fail the conversion.
        QTest::newRow("cut short") << QByteArray("{\\rtf1 text\\'e") << QStringLiteral("text");
    }

    void rtfBodies()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, text);
        QCOMPARE(pststore::RtfToText(rtf), text);
    }

    // The counts are read by position against ItemKinds(), so their order and length must follow
    // that list. A reordered or longer list shifts every row.
    void foldersAndCounts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<int>>("counts"); // Calendar, Contacts, Inbox, Tasks, Notes
        // The items directly in each default folder as `pffexport -m items` (libpff 20180714)
        // exports them: the item directories (Message, Appointment, Contact, Meeting,
        // DistributionList...) under the folder; -1 where the file has no such folder.
        // Test_part1.pst is the first part of a split file: its calendar and contacts list 21
        // items each, of which only these 9 are in this part.
        QTest::newRow("Outlook.pst") << "aspose-email-net/Outlook.pst" << QList{1, 1, 8, 0, 0};
        QTest::newRow("SampleOstFile.ost")
            << "aspose-email-net/SampleOstFile.ost" << QList{1, 0, 12, 0, 0};
        QTest::newRow("Test_part1.pst")
            << "aspose-email-net/Test_part1.pst" << QList{9, 9, 0, 0, 0};
        QTest::newRow("password protected")
            << "aspose-email-net/passwordprotectedPST.pst" << QList{-1, -1, 4, -1, -1};
        QTest::newRow("dist-list.pst") << "java-libpst/dist-list.pst" << QList{1, 2, 0, 0, 0};
        QTest::newRow("passworded.pst") << "java-libpst/passworded.pst" << QList{0, 2, 0, 0, 0};
    }

    void foldersAndCounts()
    {
        SKIP_WITHOUT_CORPUS();
        QFETCH(QString, file);
        QFETCH(QList<int>, counts);
        const QString path = corpus("pst") + QLatin1Char('/') + file;
        StoreClient client = clientOf(path);
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY2(session, qPrintable(session.error()));

        // The folder set must agree with defaultFolder: a folder counts as present exactly when
        // its expected count is not -1.
        const auto present = OutlookFoldersPresent(path);
        QVERIFY2(present, qPrintable(present.error()));
        int k = 0;
        for (const ItemKindRow &kind : ItemKinds()) {
            const int expected = counts[k++];
            auto folder = (*session)->defaultFolder(kind.folder);
            QCOMPARE(present->contains(kind.folder), expected >= 0);
            if (expected < 0) {
                QVERIFY(!folder);
                // For a missing folder, the error names it: "Inbox" for the mail kind, "Calendar"
                // for appointments, and otherwise the kind's message type.
                QVERIFY(folder.error().contains(
                    kind.rootCaption == QLatin1String("Mail")        ? QStringLiteral("Inbox")
                    : kind.messageType == MessageTypes::Appointments ? QStringLiteral("Calendar")
                                                                     : kind.messageType));
                continue;
            }
            QVERIFY2(folder, qPrintable(folder.error()));
            // Folders of a data file must report concurrentReads() as false.
            QVERIFY(!(*folder)->concurrentReads());
            // This count shadows the folder set from above for the rest of the loop body. The
            // presence check comes before it, so it still reads the set.
            int present = 0;
            for (int p = 1; p <= (*folder)->count(); ++p) {
                auto item = (*folder)->item(p);
                // A distribution list is in the file, though of no kind the program reads.
                present += item || item.error().contains(QLatin1String("does not read")) ? 1 : 0;
                // A folder's items are all of its kind here, reports and lists aside.
                if (item && (*item)->kind() != kind.storeKind)
                    QVERIFY((*item)->kind() == ItemKind::MeetingRequest ||
                            (*item)->kind() == ItemKind::Report);
            }
            QCOMPARE(present, expected);
        }
    }

    // Each row reads one property from the first item of the default folder for its kind in
    // Outlook.pst. The appointment's duration of 30 is the half hour between its 05:30 start and
    // 06:00 end, both in UTC.
    void knownValues_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<ItemKind>("kind");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        // As pffexport shows them for the first item of each folder.
        const QString outlook = QStringLiteral("aspose-email-net/Outlook.pst");
        QTest::newRow("appointment subject")
            << outlook << ItemKind::Appointment << "Subject" << QVariant("Weekly meeting");
        QTest::newRow("appointment start") << outlook << ItemKind::Appointment << "Start"
                                           << QVariant(utc(2011, 6, 22, 5, 30).toLocalTime());
        QTest::newRow("appointment end") << outlook << ItemKind::Appointment << "End"
                                         << QVariant(utc(2011, 6, 22, 6, 0).toLocalTime());
        QTest::newRow("appointment duration")
            << outlook << ItemKind::Appointment << "Duration" << QVariant(30);
        QTest::newRow("appointment location")
            << outlook << ItemKind::Appointment << "Location" << QVariant("Room 5");
        QTest::newRow("contact e-mail")
            << outlook << ItemKind::Contact << "Email1Address" << QVariant("saqib.razzaq@xp.local");
        QTest::newRow("contact name")
            << outlook << ItemKind::Contact << "FullName" << QVariant("Saqib Razzaq");
        QTest::newRow("contact company")
            << outlook << ItemKind::Contact << "CompanyName" << QVariant("Aspose");
        QTest::newRow("mail sender")
            << outlook << ItemKind::Mail << "SenderName" << QVariant("Saqib Razzaq");
        QTest::newRow("mail subject")
            << outlook << ItemKind::Mail << "Subject" << QVariant("Multiple attachments");
        QTest::newRow("mail received")
            << outlook << ItemKind::Mail << "ReceivedTime"
            << QVariant(QDateTime(QDate(2011, 6, 21), QTime(23, 51, 7), Qt::UTC).toLocalTime());
        QTest::newRow("mail read") << outlook << ItemKind::Mail << "UnRead" << QVariant(false);
        QTest::newRow("mail size") << outlook << ItemKind::Mail << "Size" << QVariant(108341);
    }

    void knownValues()
    {
        SKIP_WITHOUT_CORPUS();
        QFETCH(QString, file);
        QFETCH(ItemKind, kind);
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        StoreClient client = clientOf(pstFile(qPrintable(file)));
        // ItemKindOf gives the row for the kind, and its folder is where that kind's items are
        // listed. firstItem then takes item 1 of it.
        auto item = firstItem(client, ItemKindOf(kind)->folder);
        QVERIFY2(item, qPrintable(item.error()));
        // Checking the kind first means a wrong first item fails here, rather than as a confusing
        // property mismatch.
        QCOMPARE((*item)->kind(), kind);
        QCOMPARE((*item)->property(property), value);
    }

    // The inbox as the tree shows it: in the file's order, unread mail marked, subjects
    // without their prefix marker. Read state and subjects as pffexport shows them.
    void inboxListing()
    {
        // Each row is sender, a hyphen, and the subject. A leading "*" marks an unread message, so
        // only the two "message" mails are unread. The eight rows are the eight inbox items
        // counted in foldersAndCounts.
        SKIP_WITHOUT_CORPUS();
        StoreClient client = clientOf(pstFile("aspose-email-net/Outlook.pst"));
        ItemArray items;
        QVERIFY(GetInboxHeaders(client, items).ok());
        const QStringList expected = {
            QStringLiteral("Saqib Razzaq-Multiple attachments"),
            QStringLiteral("Saqib Razzaq-HTML body"),
            QStringLiteral("Saqib Razzaq-this message contains embedded MSG"),
            QStringLiteral("Saqib Razzaq-check sent date of this message"),
            QStringLiteral("*Saqib Razzaq-message 2"),
            QStringLiteral("*Saqib Razzaq-message 1"),
            QStringLiteral("Microsoft Office Outlook-Microsoft Office Outlook Test Message"),
            QStringLiteral("Microsoft Outlook-Microsoft Outlook Test Message"),
        };
        // listedRows leaves out the extra row that the header loader adds, so eight listed rows
        // meet eight expected ones.
        QCOMPARE(listedRows(items), expected);
    }

    // Every body is text: the HTML-only mail is read as text, not as markup.
    void bodiesAreText()
    {
        // Each inbox item is read again by its entry ID, and its Body must show neither a leading
        // tag nor RTF control words.
        SKIP_WITHOUT_CORPUS();
        StoreClient client = clientOf(pstFile("aspose-email-net/Outlook.pst"));
        ItemArray items;
        QVERIFY(GetInboxHeaders(client, items).ok());
        QVERIFY(listedRows(items).contains(QStringLiteral("Saqib Razzaq-HTML body")));
        OutlookSession session(client);
        for (int r = 0; r < items.rowCount(); ++r) {
            const QString id = items.cell(r, HeaderColumn::EntryID).toString();
            // The row with no entry ID is the extra row, not a message, so there is nothing to
            // look up.
            if (id.isEmpty())
                continue;
            auto item = (*session.session())->itemFromId(id);
            QVERIFY2(item, qPrintable(item.error()));
            const QString body = (*item)->property(QStringLiteral("Body")).toString();
            // A body starting with '<' would be unconverted HTML. One containing "\rtf" would be
            // raw RTF passed through.
            QVERIFY2(!body.trimmed().startsWith(QLatin1Char('<')), qPrintable(id));
            QVERIFY2(!body.contains(QLatin1String("\\rtf")), qPrintable(id));
        }
    }

    // A message with neither a plain nor an HTML body (a synchronisation log of the offline
    // file, outside the default folders but reachable by its entry ID) is read from its RTF.
    void rtfOnlyBody()
    {
        SKIP_WITHOUT_CORPUS();
        StoreClient client = clientOf(pstFile("aspose-email-net/SampleOstFile.ost"));
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        auto item = (*session)->itemFromId(
            QStringLiteral("00000000E814DE1E8545164EAECEC4D36926A356E4332100"));
        QVERIFY2(item, qPrintable(item.error()));
        // With no HTML body to fall back on, the text below can only have come from the RTF.
        QVERIFY(!(*item)->property(QStringLiteral("HTMLBody")).isValid());
        const QString body = (*item)->property(QStringLiteral("Body")).toString();
        QVERIFY2(body.startsWith(QStringLiteral("16:37:46 Synchronizer Version 12.0.6550\n"
                                                "16:37:46 Synchronizing Mailbox 'Saqib Razzaq'\n")),
                 qPrintable(body.left(200)));
        // Neither a backslash nor a brace may survive, so the control words and groups were
        // stripped rather than passed through.
        QVERIFY(!body.contains(QLatin1Char('\\')));
        QVERIFY(!body.contains(QLatin1Char('{')));
    }

    void entryIdsRoundTrip_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("Outlook.pst") << "aspose-email-net/Outlook.pst";
        QTest::newRow("SampleOstFile.ost") << "aspose-email-net/SampleOstFile.ost";
        QTest::newRow("Test_part1.pst") << "aspose-email-net/Test_part1.pst";
        QTest::newRow("dist-list.pst") << "java-libpst/dist-list.pst";
    }

    // Every listed item is found again by its entry ID, as the same item; and the detail
    // reader answers every row of its layout from it.
    void entryIdsRoundTrip()
    {
        // Every kind's header loader is run in turn. Each listed ID must fetch the same item with
        // the same kind and caption, and the detail reader must accept it.
        SKIP_WITHOUT_CORPUS();
        QFETCH(QString, file);
        StoreClient client = clientOf(pstFile(qPrintable(file)));
        OutlookSession session(client);
        int listed = 0;
        ItemArray headers;
        for (const ItemKindRow &kind : ItemKinds()) {
            QVERIFY(kind.headerLoader(client, headers).ok());
            for (int r = 0; r < headers.rowCount(); ++r) {
                const QString id = headers.cell(r, HeaderColumn::EntryID).toString();
                if (id.isEmpty())
                    continue;
                ++listed;
                // Every entry ID listed from these files is 48 characters long. The shorter IDs in
                // foreignAndMalformedIds are refused as malformed.
                QCOMPARE(id.size(), 48);
                auto item = (*session.session())->itemFromId(id);
                QVERIFY2(item, qPrintable(item.error()));
                QCOMPARE((*item)->entryId(), id);
                QCOMPARE((*item)->kind(), kind.storeKind);
                // The caption worked out from the fetched item must equal the caption the listing
                // showed, so listing and lookup read the same fields.
                QCOMPARE(kind.caption(**item), headers.cell(r, HeaderColumn::Caption).toString());
                ItemArray details;
                const Status read = kind.detailReader(session, id, details);
                QVERIFY2(read, qPrintable(read.error()));
                // The detail rows must carry the same EntryID, so the reader resolved the ID it
                // was given.
                QCOMPARE(LocateValueInItemArray(details, QStringLiteral("EntryID")), id);
            }
        }
        // This guards against a file whose folders list nothing, which would pass the loop without
        // checking anything.
        QVERIFY(listed > 0);
    }

    // A well-formed ID from another file must be refused with "another store", not treated as
    // malformed or merely not found. Short IDs, non-hex IDs and IDs from the open-format store
    // give "not an entry ID".
    void foreignAndMalformedIds_data()
    {
        QTest::addColumn<QString>("entryId");
        QTest::addColumn<QString>("reason");
        // Outlook.pst's first mail, asked of another file.
        QTest::newRow("another store") << "000000001B58BD4DF3D3784FAB15D7A887F6F53844012000"
                                       << "another store";
        QTest::newRow("not hex") << "zz"
                                 << "not an entry ID";
        QTest::newRow("too short") << "0000000012"
                                   << "not an entry ID";
        QTest::newRow("open-format ID") << "0000000602ABCDEF"
                                        << "not an entry ID";
    }

    void foreignAndMalformedIds()
    {
        SKIP_WITHOUT_CORPUS();
        QFETCH(QString, entryId);
        QFETCH(QString, reason);
        // All rows are asked of Test_part1.pst. The first row's ID belongs to Outlook.pst, so it
        // is foreign here.
        StoreClient client = clientOf(pstFile("aspose-email-net/Test_part1.pst"));
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        const auto item = (*session)->itemFromId(entryId);
        QVERIFY(!item);
        QVERIFY2(item.error().contains(reason), qPrintable(item.error()));
    }

    void brokenFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        // The first file is mail in another format under a .pst name. The second has a header
        // whose checksum does not match.
        QTest::newRow("an mbox named .pst") << "aspose-email-net/SMTP__Outlook.pst"
                                            << "is not an Outlook data file";
        QTest::newRow("bad header checksum")
            << "aspose-email-net/AddingBulkMessagesWithImprovedPerformance.pst"
            << "mismatch in file header checksum";
    }

    // A file that is not a readable Outlook data file leaves every folder empty, and the
    // inspector and the options dialog's check say why.
    void brokenFiles()
    {
        SKIP_WITHOUT_CORPUS();
        QFETCH(QString, file);
        QFETCH(QString, reason);
        const QString path = pstFile(qPrintable(file));
        StoreClient client = clientOf(path);
        ItemArray items;
        for (const ItemKindRow &kind : ItemKinds()) {
            // Every kind's loader must fail with the same reason. Each still leaves the one extra
            // row and no listed items, so the tree shows empty folders.
            const Status loaded = kind.headerLoader(client, items);
            QVERIFY(!loaded);
            QVERIFY2(loaded.error().contains(reason), qPrintable(loaded.error()));
            QCOMPARE(items.rowCount(), 1);
            QVERIFY(listedRows(items).isEmpty());
        }
        const auto present = OutlookFoldersPresent(path);
        QVERIFY(!present);
        // The folder check's error names both the path and the reason, so the options dialog can
        // show which file failed and why.
        QVERIFY(present.error().contains(path));
        QVERIFY(present.error().contains(reason));

        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        // The inspector reports the broken store as NotFound and writes the reason to its error
        // stream.
        QCOMPARE(RunInspect({QStringLiteral("sonavell-inspect"), QStringLiteral("--store"), path},
                            outStream, errStream),
                 InspectExit::NotFound);
        // QTextStream buffers its writes, so it must be flushed before the string holds the text.
        errStream.flush();
        QVERIFY2(err.contains(reason), qPrintable(err));
    }

    // The lengths cut Outlook.pst short. An empty copy gives "cannot be read". The 600-byte copy's
    // message names both the 600 bytes present and the whole file's 1287168. One byte short,
    // 1287167, is still refused as incomplete.
    void cutShortCopies_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << qint64(0) << "cannot be read";
        QTest::newRow("header only") << qint64(600) << "is incomplete: it holds 600 of its 1287168";
        QTest::newRow("half") << qint64(600000) << "is incomplete";
        QTest::newRow("all but one byte") << qint64(1287167) << "is incomplete";
    }

    // A copy of a data file that has not finished (or was cut short) is not read at all.
    void cutShortCopies()
    {
        SKIP_WITHOUT_CORPUS();
        QFETCH(qint64, length);
        QFETCH(QString, reason);
        QFile source(pstFile("aspose-email-net/Outlook.pst"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Outlook.pst"));
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        // read(length) takes the first length bytes of the source. The comparison makes sure the
        // copy holds exactly that many.
        QCOMPARE(copy.write(source.read(length)), length);
        copy.close();

        StoreClient client = clientOf(path);
        const auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(!session);
        QVERIFY2(session.error().contains(reason), qPrintable(session.error()));
        // The folder check refuses the copy too, so nothing of a partial file is listed.
        QVERIFY(!OutlookFoldersPresent(path));
    }

    // Every file of the corpus, whole: whatever opens reads without harm, and what does not
    // open says why.
    void everyFileThroughTheStore()
    {
        SKIP_WITHOUT_CORPUS();
        // corpusFiles is handed the corpus's pst directory, and every path it returns is run
        // through the store here.
        const QStringList files = corpusFiles(corpus("pst"));
        // Requiring at least 14 files keeps a thinned-out corpus from passing with little read.
        QVERIFY(files.size() >= 14);
        for (const QString &path : files) {
            StoreClient client = clientOf(path);
            OutlookSession session(client);
            ItemArray headers;
            for (const ItemKindRow &kind : ItemKinds()) {
                const Status loaded = kind.headerLoader(client, headers);
                // A kind that fails to load must still give a reason. A kind that loads must have
                // every listed item accepted by its detail reader.
                if (!loaded) {
                    QVERIFY2(!loaded.error().isEmpty(), qPrintable(path));
                    continue;
                }
                for (int r = 0; r < headers.rowCount(); ++r) {
                    const QString id = headers.cell(r, HeaderColumn::EntryID).toString();
                    if (id.isEmpty())
                        continue;
                    ItemArray details;
                    const Status read = kind.detailReader(session, id, details);
                    QVERIFY2(read, qPrintable(path + QStringLiteral(": ") + read.error()));
                }
            }
        }
    }

    // A data file copied over while the program runs is read anew: an entry ID of the old
    // file is not looked up in the new one, and the old file's ID works again once it is back.
    void replacedFileIsReadAnew()
    {
        SKIP_WITHOUT_CORPUS();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Outlook.pst"));
        const auto place = [&](const char *source) { return placeCopy(source, path); };
        QVERIFY(place("aspose-email-net/Outlook.pst"));
        StoreClient client = clientOf(path);
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        auto calendar = (*session)->defaultFolder(DefaultFolder::Calendar);
        QVERIFY(calendar);
        auto first = (*calendar)->item(1);
        QVERIFY(first);
        // This ID is the first calendar item of Outlook.pst. The same session is used with it
        // after the file under the path changes.
        const QString id = (*first)->entryId();

        QVERIFY(place("aspose-email-net/Test_part1.pst"));
        // The old ID is now refused as belonging to another store. This shows the session reads
        // the new file's identity, not what it held before.
        const auto gone = (*session)->itemFromId(id);
        QVERIFY(!gone);
        QVERIFY2(gone.error().contains(QLatin1String("another store")), qPrintable(gone.error()));
        auto replaced = (*session)->defaultFolder(DefaultFolder::Calendar);
        QVERIFY(replaced);
        // 9 is the calendar count in this part of Test_part1.pst, as in foldersAndCounts.
        QCOMPARE((*replaced)->count(), 9);
        // The folder taken before the copy reads what is there now, not old offsets.
        auto now = (*calendar)->item(1);
        QVERIFY2(now, qPrintable(now.error()));
        QVERIFY((*now)->entryId() != id);

        // Copying Outlook.pst back makes the old ID resolve again. Its subject is the one
        // knownValues expects for the first appointment.
        QVERIFY(place("aspose-email-net/Outlook.pst"));
        auto back = (*session)->itemFromId(id);
        QVERIFY2(back, qPrintable(back.error()));
        QCOMPARE((*back)->property(QStringLiteral("Subject")).toString(),
                 QStringLiteral("Weekly meeting"));
    }

    // With the listing cache, the tree of an unchanged data file, of one copied over by
    // another, and of one whose cache was for the other file equals the tree without it.
    void listingCacheGivesTheSameTree()
    {
        SKIP_WITHOUT_CORPUS();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Outlook.pst"));
        const auto place = [&](const char *source) { return placeCopy(source, path); };
        const QString folder = dir.filePath(QStringLiteral("cache"));
        // Each call builds a new cache and client over the same cache folder, so a second call
        // reads what the first saved. If wait() reports that writing did not finish, the "not
        // written" list makes the comparison fail.
        const auto cachedTree = [&] {
            auto cache = std::make_shared<openstore::ListingCache>(folder);
            StoreClient client([path] { return path; }, UserFolders::ofHome(dir.path()), nullptr,
                               cache);
            const QStringList rows = listedTree(client);
            client.saveListingCache();
            return cache->wait() ? rows : QStringList{QStringLiteral("not written")};
        };
        // The file is placed three times: Outlook.pst, then Outlook.pst copied over itself, then
        // Test_part1.pst. The last placement leaves a cache written for the other file. Each
        // placement compares two cached trees against one tree read without a cache.
        for (const char *source : {"aspose-email-net/Outlook.pst", "aspose-email-net/Outlook.pst",
                                   "aspose-email-net/Test_part1.pst"}) {
            QVERIFY(place(source));
            StoreClient plain = clientOf(path);
            const QStringList without = listedTree(plain);
            // More than five rows keeps an empty or failed listing from matching trivially.
            QVERIFY(without.size() > 5);
            QCOMPARE(cachedTree(), without);
            QCOMPARE(cachedTree(), without);
        }
        // A non-empty cache folder confirms that the cache was actually written, so the
        // comparisons went through it.
        QVERIFY(!QDir(folder).isEmpty());
    }
};

// The test runs on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPstStore)
#include "tst_pststore.moc"
