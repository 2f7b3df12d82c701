// Real files written by other programs, read through the whole store: no crash, no hang, and
// what comes out is sound text.
#include "../corpusfiles.h"
#include "storefixture.h"

#include "items/itemkinds.h"

#include <QStandardPaths>

using namespace sonavell;

namespace {

void checkText(const QString &text, const QString &where)
{
    // Text that holds a NUL character fails, and the message names where it was found.
    QVERIFY2(!text.contains(QChar(0)), qPrintable(where + QStringLiteral(": NUL in text")));
    for (const QChar c : text)
        QVERIFY2(!(c.isSurrogate() && !c.isHighSurrogate() && !c.isLowSurrogate()),
                 qPrintable(where));
}

void checkRows(const ItemArray &items, const QString &folder)
{
    for (int r = 0; r < items.rowCount(); ++r) {
        const QVariant caption = items.cell(r, HeaderColumn::Caption);
        // Rows with no caption value are passed over; every other row must have sound caption text
        // and a non-empty EntryID.
        if (!caption.isValid())
            continue;
        checkText(caption.toString(), folder);
        QVERIFY(!items.cell(r, HeaderColumn::EntryID).toString().isEmpty());
    }
}

} // namespace

class TestCorpusStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // SONAVELL_CORPORA_DIR is fixed at build time; without the folder every test in the case
        // is skipped.
        if (!QDir(QStringLiteral(SONAVELL_CORPORA_DIR)).exists())
            QSKIP("the real-world corpus (../shared/corpora) is not present beside the repo");
    }

    void everyCorpusFileThroughTheStore()
    {
        StoreFixture store;
        // n runs across all three folders, so no two links share a name.
        int n = 0;
        // Every mail file as a Maildir message; every calendar and card file as a source file.
        store.mkdir(QStringLiteral("Inbox/cur"));
        for (const QString &file : corpusFiles(corpus("mail")))
            QVERIFY(QFile::link(file, store.root() + QStringLiteral("/Inbox/cur/%1.corpus:2,S")
                                                         .arg(n++, 5, 10, QLatin1Char('0'))));
        store.mkdir(QStringLiteral("Calendar"));
        for (const QString &file : corpusFiles(corpus("ical")))
            QVERIFY(QFile::link(file, store.root() + QStringLiteral("/Calendar/%1.ics").arg(n++)));
        store.mkdir(QStringLiteral("Contacts"));
        for (const QString &file : corpusFiles(corpus("vcard")))
            QVERIFY(QFile::link(file, store.root() + QStringLiteral("/Contacts/%1.vcf").arg(n++)));

        auto client = store.client();
        ItemArray items;
        // How many items of each kind the corpus yields at the least.
        const QHash<ItemKind, int> atLeast = {{ItemKind::Mail, 50},
                                              {ItemKind::Appointment, 50},
                                              {ItemKind::Task, 5},
                                              {ItemKind::Note, 1},
                                              {ItemKind::Contact, 30}};
        for (const ItemKindRow &kind : ItemKinds()) {
            const QString name = kind.messageType;
            // The same ItemArray is handed to every loader in turn.
            const Status loaded = kind.headerLoader(client, items);
            QVERIFY2(loaded.ok(), qPrintable(name + QStringLiteral(": ") + loaded.error()));
            checkRows(items, name);
            const int listed = static_cast<int>(listedRows(items).size());
            qInfo("%s: %d listed of %d", qPrintable(name), listed, items.rowCount() - 1);
            // A kind that is missing from atLeast gets zero, so it only has to load without error.
            QVERIFY2(listed >= atLeast.value(kind.storeKind), qPrintable(name));
        }

        // Every property the store offers for every item reads without harm.
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session.ok());
        const QStringList names = {"EntryID",
                                   "Subject",
                                   "SenderName",
                                   "Body",
                                   "HTMLBody",
                                   "To",
                                   "CC",
                                   "BCC",
                                   "SentOn",
                                   "Start",
                                   "End",
                                   "DueDate",
                                   "Location",
                                   "FullName",
                                   "CompanyName",
                                   "Email1Address",
                                   "BusinessTelephoneNumber",
                                   "UnRead",
                                   "AllDayEvent"};
        for (DefaultFolder which :
             {DefaultFolder::Inbox, DefaultFolder::Calendar, DefaultFolder::Tasks,
              DefaultFolder::Notes, DefaultFolder::Contacts}) {
            auto folder = (*session)->defaultFolder(which);
            QVERIFY(folder.ok());
            // Items are numbered from 1 to count() inclusive; a position that yields no item is
            // passed over.
            for (int p = 1; p <= (*folder)->count(); ++p) {
                auto item = (*folder)->item(p);
                if (!item)
                    continue;
                for (const QString &name : names) {
                    const QVariant v = (*item)->property(name);
                    if (v.typeId() == QMetaType::QString)
                        checkText(v.toString(), name);
                    // Any date has to be valid and fall after the year 1600 and before 9999.
                    if (v.typeId() == QMetaType::QDateTime)
                        QVERIFY2(v.toDateTime().isValid() && v.toDateTime().date().year() > 1600 &&
                                     v.toDateTime().date().year() < 9999,
                                 qPrintable(name));
                }
            }
        }
    }

    void mboxFilesOfTheCorpus()
    {
        for (const QString &file : corpusFiles(corpus("mail"))) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Only files that begin with an mbox "From " line are used here.
            if (!f.peek(5).startsWith("From "))
                continue;
            StoreFixture store;
            // The corpus file itself becomes the Inbox, which the store then reads as one mbox
            // file.
            QVERIFY(QFile::link(file, store.root() + QStringLiteral("/Inbox")));
            auto client = store.client();
            ItemArray items;
            const Status loaded = GetInboxHeaders(client, items);
            QVERIFY2(loaded.ok(), qPrintable(file + QStringLiteral(": ") + loaded.error()));
            checkRows(items, file);
            // Each of these files must give at least two rows.
            QVERIFY2(items.rowCount() >= 2, qPrintable(file));
        }
    }
};

QTEST_GUILESS_MAIN(TestCorpusStore)
#include "tst_corpus_store.moc"
