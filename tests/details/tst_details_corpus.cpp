// Every item of every real-world file read with every detail: no crash or hang, sound text,
// real dates, and the value types of the layout.
#include "../corpusfiles.h"
#include "detailsfixture.h"

#include "items/headerloaders.h"
#include "items/itemkinds.h"

#include <QStandardPaths>

using namespace sonavell;

// Runs each item kind's header loader and detail loader over the corpus linked into a fresh store,
// then checks every named row of every listed item.
class TestDetailsCorpus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Test mode points QStandardPaths at test locations, so the run leaves the user's real
        // ones alone.
        QStandardPaths::setTestModeEnabled(true);
        if (!QDir(QStringLiteral(SONAVELL_CORPORA_DIR)).exists())
            QSKIP("the real-world corpus (../shared/corpora) is not present beside the repo");
    }

    void everyItemWithEveryDetail_data()
    {
        QTest::addColumn<QString>("corpus");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("atLeast");
        // atLeast is the minimum number of captioned items the header loader must list; the ical
        // corpus feeds three kinds.
        QTest::newRow("mail") << "mail" << MessageTypes::Mail << 50;
        QTest::newRow("appointments") << "ical" << MessageTypes::Appointments << 50;
        QTest::newRow("tasks") << "ical" << MessageTypes::Tasks << 5;
        QTest::newRow("notes") << "ical" << MessageTypes::Notes << 1;
        QTest::newRow("contacts") << "vcard" << MessageTypes::Contacts << 30;
    }

    void everyItemWithEveryDetail()
    {
        QFETCH(QString, corpus);
        QFETCH(QString, type);
        QFETCH(int, atLeast);
        DetailsStore store;
        int n = 0;
        const QStringList files = corpusFiles(QStringLiteral(SONAVELL_CORPORA_DIR "/") + corpus);
        QVERIFY(!files.isEmpty());
        // The store starts empty because writeFixtures is never called, so only the corpus links
        // are present.
        QDir().mkpath(store.root() + QStringLiteral("/Inbox/cur"));
        QDir().mkpath(store.root() + QStringLiteral("/Calendar"));
        QDir().mkpath(store.root() + QStringLiteral("/Contacts"));
        for (const QString &file : files) {
            // Each corpus file is linked under a five-digit zero-padded counter; the eighth mail
            // file (n = 7) becomes /Inbox/cur/00007.corpus:2,S. The counter keeps link names
            // unique even when corpus file names repeat across subfolders.
            const QString link =
                corpus == QLatin1String("mail")
                    ? QStringLiteral("/Inbox/cur/%1.corpus:2,S").arg(n++, 5, 10, QLatin1Char('0'))
                : corpus == QLatin1String("ical")
                    ? QStringLiteral("/Calendar/%1.ics").arg(n++, 5, 10, QLatin1Char('0'))
                    : QStringLiteral("/Contacts/%1.vcf").arg(n++, 5, 10, QLatin1Char('0'));
            // Files are symbolic links, not copies, so a platform without link support fails here.
            QVERIFY(QFile::link(file, store.root() + link));
        }

        auto client = store.client();
        const ItemKindRow &kind = *ItemKindOf(type);
        ItemArray headers;
        const Status listed = kind.headerLoader(client, headers);
        QVERIFY2(listed.ok(), qPrintable(listed.error()));
        QStringList ids;
        for (int r = 0; r < headers.rowCount(); ++r) {
            // Only rows with a non-empty caption are collected, and only those are counted and
            // read.
            if (!headers.cell(r, HeaderColumn::Caption).toString().isEmpty())
                ids.append(headers.cell(r, HeaderColumn::EntryID).toString());
        }
        QVERIFY2(ids.size() >= atLeast, qPrintable(QString::number(ids.size())));

        const std::span<const DetailRow> layout = kind.layout;
        OutlookSession session(client);
        ItemArray items;
        int valued = 0;
        for (const QString &id : ids) {
            const Status read = LoadDetails(type, session, id, items);
            QVERIFY2(read.ok(), qPrintable(id + QStringLiteral(": ") + read.error()));
            const QString problem = checkTypes(items, layout);
            QVERIFY2(problem.isEmpty(), qPrintable(id + QStringLiteral(": ") + problem));
            for (const DetailRow &row : layout) {
                if (!row.name)
                    continue;
                const QString text = LocateValueInItemArray(items, QLatin1String(row.name));
                QVERIFY(isSoundText(text));
                // A named row must always yield some text; a missing value reads "Not Available",
                // never an empty string.
                QVERIFY(!text.isEmpty());
                // Only text and dates may be missing; flags and numbers always have a value.
                if (row.value == DetailValue::Bool || row.value == DetailValue::Int ||
                    row.value == DetailValue::Minutes)
                    QVERIFY2(text != QLatin1String("Not Available"),
                             qPrintable(id + QStringLiteral(": ") + QLatin1String(row.name)));
                // valued counts rows with a real value; it is only logged, never asserted.
                if (text != QLatin1String("Not Available"))
                    ++valued;
            }
        }
        qInfo("%s: %lld items, %d values", qPrintable(type), static_cast<long long>(ids.size()),
              valued);
    }
};

QTEST_GUILESS_MAIN(TestDetailsCorpus)
#include "tst_details_corpus.moc"
