// The kind table: its rows as golden text, its lookups, the first-run settings composed from it,
// and its loaders and readers at work on the sample store.
#include "detailsfixture.h"

#include "items/headerloaders.h"
#include "items/itemkinds.h"

#include <QStandardPaths>

using namespace sonavell;

namespace {

// Path to the sample store, joined at compile time from the SONAVELL_SOURCE_DIR literal.
// initTestCase checks that it exists, and the loader test's client reads from it.
const QString kSampleStore = QStringLiteral(SONAVELL_SOURCE_DIR "/examples/sample-store");

// Prints flags in the golden text as "yes" or "no" rather than "true" or "false".
QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// An empty text prints as "none", so the golden line always has a value after its colon. For
// example, an empty unreadProperty gives "unread from: none".
QString orNone(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("none") : text;
}

// The catalogue's empty positions.
QStringList gapsOf(const QStringList &catalogue)
{
    // Collects indexes as strings so the caller can join them. For example, {"Subject", "", "To",
    // ""} gives {"1", "3"}.
    QStringList gaps;
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        if (catalogue[i].isEmpty())
            gaps.append(QString::number(i));
    }
    return gaps;
}

} // namespace

class TestItemKinds : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QStandardPaths test mode points the writable locations at test directories, so the settings
    // these tests touch stay apart from the user's own.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(QDir(kSampleStore).exists());
    }

    // What each row holds, written out once where a reader can check it against the design.
    void rowsAsGoldenText()
    {
        QString text;
        for (const ItemKindRow &kind : ItemKinds()) {
            // Names offered are positions minus gaps. For example, 6 positions with gaps at 2 and
            // 4 gives 4.
            const qsizetype offered =
                kind.catalogue.size() - static_cast<qsizetype>(gapsOf(kind.catalogue).size());
            text += kind.messageType + QLatin1Char('\n');
            // The folder enum is printed as its number, so reordering that enum changes the golden
            // text.
            text += QStringLiteral("  default folder: %1\n").arg(static_cast<int>(kind.folder));
            text += QStringLiteral("  root caption: %1\n").arg(kind.rootCaption);
            text +=
                QStringLiteral("  splash: %1 %2\n").arg(kind.splashValue).arg(kind.splashStatus);
            text += QStringLiteral("  unread from: %1\n").arg(orNone(kind.unreadProperty));
            text += QStringLiteral("  skips reports and markup: %1\n")
                        .arg(yesNo(kind.skipsReportsAndMarkup));
            text += QStringLiteral("  layout rows: %1\n").arg(kind.layout.size());
            text +=
                QStringLiteral("  pauses while reading: %1\n").arg(yesNo(kind.pausesWhileReading));
            text += QStringLiteral("  keeps current item: %1\n").arg(yesNo(kind.keepsCurrentItem));
            text += QStringLiteral("  catalogue: %1 positions, %2 names, empty at %3\n")
                        .arg(kind.catalogue.size())
                        .arg(offered)
                        .arg(orNone(gapsOf(kind.catalogue).join(QStringLiteral(", "))));
            text += QStringLiteral("  settings section: %1\n").arg(kind.settingsSection);
            text += QStringLiteral("  first-run fields: %1\n")
                        .arg(kind.firstRunFields.join(QStringLiteral(", ")));
        }
        // The whole table becomes one text, compared with the kinds.txt golden file.
        compareGolden(text, QStringLiteral("kinds.txt"));
    }

    // Splash values must be consecutive from the first row's value. For example, a first value of
    // 10 requires 10, 11, 12 and so on, in table order.
    void splashFollowsTheTreeOrder()
    {
        // The splash moves on by one per folder, in the tree's order (the golden rows' order).
        int value = ItemKinds().front().splashValue;
        for (const ItemKindRow &kind : ItemKinds())
            QCOMPARE(kind.splashValue, value++);
    }

    void lookups_data()
    {
        // One data row per table entry, named by its messageType and carrying only its index. The
        // other data functions reuse this.
        QTest::addColumn<int>("index");
        for (int i = 0; i < static_cast<int>(ItemKinds().size()); ++i)
            QTest::newRow(qPrintable(ItemKinds()[static_cast<size_t>(i)].messageType)) << i;
    }

    void lookups()
    {
        QFETCH(int, index);
        const ItemKindRow &kind = ItemKinds()[static_cast<size_t>(index)];
        // Lookup by message type and by store kind must both return the address of this same row,
        // not a copy.
        QCOMPARE(ItemKindOf(kind.messageType), &kind);
        QCOMPARE(ItemKindOf(kind.storeKind), &kind);
        // A lower-cased type must find nothing, so the lookup is case-sensitive. For this check to
        // pass, each messageType must contain an uppercase letter.
        QCOMPARE(ItemKindOf(kind.messageType.toLower()), nullptr);
    }

    // These kinds, a default MessageType and an unknown name have no row, and the lookups return
    // nullptr instead of a fallback row.
    void kindsThatAreNoRow()
    {
        QCOMPARE(ItemKindOf(ItemKind::Report), nullptr);
        QCOMPARE(ItemKindOf(ItemKind::ReadReceipt), nullptr);
        QCOMPARE(ItemKindOf(ItemKind::MeetingRequest), nullptr);
        QCOMPARE(ItemKindOf(MessageType()), nullptr);
        QCOMPARE(ItemKindOf(QStringLiteral("Journal")), nullptr);
    }

    void cataloguesFollowTheirLayouts_data() { lookups_data(); }

    void cataloguesFollowTheirLayouts()
    {
        QFETCH(int, index);
        const ItemKindRow &kind = ItemKinds()[static_cast<size_t>(index)];
        // The catalogue runs parallel to the layout: same length, and each non-empty entry equals
        // the layout name at its position. An empty entry is a layout row the kind does not offer.
        QCOMPARE(kind.catalogue.size(), static_cast<qsizetype>(kind.layout.size()));
        for (size_t i = 0; i < kind.layout.size(); ++i) {
            const QString &offered = kind.catalogue[static_cast<qsizetype>(i)];
            if (!offered.isEmpty())
                QCOMPARE(offered, QLatin1String(kind.layout[i].name));
        }
        // The first-run fields are names the kind offers, "Subject" is a row of every layout.
        for (const QString &field : kind.firstRunFields)
            QVERIFY2(kind.catalogue.contains(field), qPrintable(field));
        // "Subject" must be present as a non-empty name in every catalogue.
        QVERIFY(kind.catalogue.contains(QStringLiteral("Subject")));
    }

    // Each row's loader lists its own folder and its reader reads what was listed.
    void loadersAndReadersOnTheSampleStore_data() { lookups_data(); }

    void loadersAndReadersOnTheSampleStore()
    {
        QFETCH(int, index);
        const ItemKindRow &kind = ItemKinds()[static_cast<size_t>(index)];
        // The client takes the store root from the lambda, here always the sample store.
        OpenFormatClient client([] { return kSampleStore; });
        ItemArray headers;
        const Status listed = kind.headerLoader(client, headers);
        QVERIFY2(listed.ok(), qPrintable(listed.error()));
        QString id;
        // Takes the first listed row with a non-empty EntryID. The loop stops as soon as one is
        // found.
        for (int r = 0; r < headers.rowCount() && id.isEmpty(); ++r)
            id = headers.cell(r, HeaderColumn::EntryID).toString();
        QVERIFY(!id.isEmpty());

        OutlookSession session(client);
        ItemArray items;
        const Status read = kind.detailReader(session, id, items);
        QVERIFY2(read.ok(), qPrintable(read.error()));
        // The reader must fill exactly one row per layout row, with the types the layout declares.
        QCOMPARE(items.rowCount(), static_cast<int>(kind.layout.size()));
        QVERIFY(checkTypes(items, kind.layout).isEmpty());
        // The session holds a current item for this store kind exactly when the row's
        // keepsCurrentItem is set.
        QCOMPARE(session.current(kind.storeKind) != nullptr, kind.keepsCurrentItem);
        QVERIFY(!LocateValueInItemArray(items, QStringLiteral("Subject")).isEmpty());
    }

    void firstRunWritesKindsThenTheRestMarkerLast()
    {
        // "/p" is the base path, so folder settings derive from it. For example, MP3Folder must be
        // "/p/MP3".
        const auto table = firstRunSettings(QStringLiteral("/p"));
        // Exactly 29 entries. The first is a MailItems entry with the value SenderName, and the
        // last is Install/IsInitialized = true.
        QCOMPARE(table.size(), size_t(29));
        QCOMPARE(table.back().section, QStringLiteral("Install"));
        QCOMPARE(table.back().key, QStringLiteral("IsInitialized"));
        QCOMPARE(table.back().value, QStringLiteral("true"));
        QCOMPARE(table.front().section, QStringLiteral("MailItems"));
        QCOMPARE(table.front().value, QStringLiteral("SenderName"));
        bool sawFolder = false;
        QString text;
        for (const auto &v : table) {
            if (v.key == QLatin1String("MP3Folder")) {
                QCOMPARE(v.value, QStringLiteral("/p/MP3"));
                sawFolder = true;
            }
            // Each entry is written as "section/key = value" for the first-run.txt golden file.
            text += v.section + QLatin1Char('/') + v.key + QStringLiteral(" = ") + v.value +
                    QLatin1Char('\n');
        }
        QVERIFY(sawFolder);
        compareGolden(text, QStringLiteral("first-run.txt"));
    }
};

QTEST_GUILESS_MAIN(TestItemKinds)
#include "tst_itemkinds.moc"
