// How Thunderbird names a message in its summaries, checked against every message of the ids
// profile, which Thunderbird itself filled with Message-IDs of every odd form and then listed.
#include "platform/thunderbird/messageid.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using sonavell::thunderbird::StoredFormOf;
using sonavell::thunderbird::StoredMessageId;

namespace {

const QString kData = QStringLiteral(SONAVELL_SOURCE_DIR "/tests/thunderbird/data");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The header block of an mbox message that starts (with its "From " line) at from: up to and
// including the end of its last header line.
QByteArray headerBlock(const QByteArray &mbox, qsizetype from)
{
    qsizetype line = mbox.indexOf('\n', from) + 1;
    const qsizetype start = line;
    while (line > 0 && line < mbox.size()) {
        if (mbox[line] == '\n' || (mbox[line] == '\r' && mbox.at(line + 1) == '\n'))
            break;
        line = mbox.indexOf('\n', line) + 1;
    }
    return mbox.mid(start, line - start);
}

} // namespace

class TestMessageId : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asThunderbirdStoredIt_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("stored");
        const QByteArray mbox = readAll(kData + QStringLiteral("/ids/Mail/Local Folders/Inbox"));
        QFile f(kData + QStringLiteral("/made-by.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonArray added =
            QJsonDocument::fromJson(f.readAll())[QStringLiteral("profiles")][QStringLiteral("ids")]
                                                [QStringLiteral("added")]
                                                    .toArray();
        QVERIFY(added.size() > 40);
        QVERIFY(!mbox.isEmpty());
        for (const auto &entry : added) {
            const QJsonObject o = entry.toObject();
            const qsizetype from = o[QStringLiteral("token")].toString().toLongLong();
            QVERIFY(QByteArrayView(mbox).sliced(from).startsWith("From "));
            QTest::newRow(qPrintable(o[QStringLiteral("subject")].toString()))
                << headerBlock(mbox, from) << o[QStringLiteral("id")].toString().toUtf8();
        }
    }
    void asThunderbirdStoredIt()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, stored);
        QCOMPARE(StoredMessageId(headers), stored);
    }

    // The short form, from a value already unfolded and trimmed, agrees where it can tell.
    void shortForm_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("plain") << QByteArray("<a@x>") << QByteArray("a@x");
        QTest::newRow("comment after") << QByteArray("<a@x> (list)") << QByteArray("a@x> (list)");
        QTest::newRow("blanks inside") << QByteArray("< a@x >") << QByteArray(" a@x ");
        QTest::newRow("no brackets") << QByteArray("a@x") << QByteArray("a@x");
        QTest::newRow("two pairs") << QByteArray("<<a@x>>") << QByteArray("a@x");
        QTest::newRow("three pairs") << QByteArray("<<<a@x>>>") << QByteArray("<a@x>");
        QTest::newRow("empty pair: made up") << QByteArray("<>") << QByteArray();
        QTest::newRow("nothing: made up") << QByteArray() << QByteArray();
        QTest::newRow("two empty pairs: stored empty") << QByteArray("<<>>") << QByteArray();
    }
    void shortForm()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, stored);
        QCOMPARE(StoredFormOf(value), stored);
    }

    // Header blocks cut short, as a message being appended is read.
    void oddBlocks_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("last line without its end")
            << QByteArray("Message-ID: <a@x>\r\nSubject: cut") << QByteArray("a@x");
        QTest::newRow("fold at the very end")
            << QByteArray("Message-ID: <a@x>\n ") << QByteArray("a@x");
        QTest::newRow("first of two")
            << QByteArray("message-id: <a@x>\nMessage-ID: <b@x>\n") << QByteArray("a@x");
    }
    void oddBlocks()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, stored);
        QCOMPARE(StoredMessageId(headers), stored);
    }
};

QTEST_GUILESS_MAIN(TestMessageId)
#include "tst_messageid.moc"
