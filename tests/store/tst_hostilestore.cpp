#include "storefixture.h"

#include "platform/openstore/mimemail.h"

#include <QStandardPaths>

using namespace sonavell;

namespace {

// Address groups nested depth deep, never closed: what overflowed the parsers' stacks.
QByteArray nestedGroups(int depth)
{
    return QByteArray("g:").repeated(depth);
}

QStringList addresses(const QList<mime::Mailbox> &list)
{
    QStringList result;
    for (const mime::Mailbox &m : list)
        result.append(m.address);
    return result;
}

} // namespace

class TestHostileStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void addressGroupNesting_data()
    {
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QByteArray>("cc");
        QTest::addColumn<QStringList>("toAddresses");
        QTest::addColumn<QStringList>("ccAddresses");
        const QStringList ann{QStringLiteral("ann@example.com")};
        QTest::newRow("plain group")
            << QByteArray("Team: ann@example.com;") << QByteArray("undisclosed-recipients:;") << ann
            << QStringList();
        QTest::newRow("group in a group")
            << QByteArray("Outer: Inner: ann@example.com;, bob@example.com;")
            << QByteArray("\"Odd: name\" <cc@example.com>")
            << QStringList{QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com")}
            << QStringList{QStringLiteral("cc@example.com")};
        QTest::newRow("20,000 deep")
            << nestedGroups(20000) + "ann@example.com" << QByteArray("cc@example.com")
            << QStringList() << QStringList{QStringLiteral("cc@example.com")};
        QTest::newRow("50,000 deep")
            << nestedGroups(50000) << QByteArray("cc@example.com") << QStringList()
            << QStringList{QStringLiteral("cc@example.com")};
        QTest::newRow("50,000 deep, folded")
            << nestedGroups(25000) + "\r\n " + nestedGroups(25000) << QByteArray("cc@example.com")
            << QStringList() << QStringList{QStringLiteral("cc@example.com")};
        QTest::newRow("deep Cc, To kept")
            << QByteArray("ann@example.com") << nestedGroups(50000) << ann << QStringList();
    }

    // A mail that nests address groups beyond reason is still read, without those addresses.
    void addressGroupNesting()
    {
        QFETCH(QByteArray, to);
        QFETCH(QByteArray, cc);
        QFETCH(QStringList, toAddresses);
        QFETCH(QStringList, ccAddresses);
        const QByteArray raw = "From: Sam <sam@example.com>\r\nTo: " + to + "\r\nCc: " + cc +
                               "\r\nSubject: Deep\r\n\r\nStill here.\r\n";

        auto message = mime::Message::parse(raw);
        QVERIFY2(message.ok(), qPrintable(message.error()));
        QCOMPARE(addresses(message->to()), toAddresses);
        QCOMPARE(addresses(message->cc()), ccAddresses);
        QCOMPARE(message->subject(), QStringLiteral("Deep"));
        QCOMPARE(message->body().trimmed(), QStringLiteral("Still here."));

        // The same mail in a store, read on the workers that list the Inbox.
        StoreFixture store;
        store.write(QStringLiteral("Inbox/cur/1700000001.M1.host:2,S"), raw);
        store.write(QStringLiteral("Inbox/cur/1700000002.M1.host:2,S"),
                    "From: Ann <ann@example.com>\nSubject: Next\n\nx\n");
        auto client = store.client();
        ItemArray items;
        const Status listed = GetInboxHeaders(client, items);
        QVERIFY2(listed.ok(), qPrintable(listed.error()));
        QCOMPARE(listedRows(items),
                 (QStringList{QStringLiteral("Sam-Deep"), QStringLiteral("Ann-Next")}));
    }
};

QTEST_GUILESS_MAIN(TestHostileStore)
#include "tst_hostilestore.moc"
