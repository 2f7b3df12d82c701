// Folder summaries as Thunderbird wrote them (tests/thunderbird/data, made by the real
// Thunderbird), Mork's transaction rules on small hand-written summaries, and hostile input.
#include "../store/morkwriter.h"
#include "platform/mork/foldersummary.h"
#include "platform/mork/morkdocument.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

using namespace sonavell::mork;

namespace {

// SONAVELL_SOURCE_DIR must be a string literal, since it is pasted before the path; the fixtures
// are read from the source tree.
const QString kData = QStringLiteral(SONAVELL_SOURCE_DIR "/tests/thunderbird/data/");

// Each profile's Inbox folder, beside which its summary lies.
QString inboxOf(const QString &layout)
{
    // Appending ".msf" gives the folder's summary, while the bare path is the mbox file or the
    // maildir directory.
    return kData + layout +
           (layout == QLatin1String("mbox") ? QStringLiteral("/Mail/Local Folders/Inbox")
                                            : QStringLiteral("/Mail/pop.example.invalid/Inbox"));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // qFatal stops the whole test binary, not just the current case, when a fixture cannot be
    // opened.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(path));
    return f.readAll();
}

FolderSummary summaryOf(const QByteArray &text)
{
    // The result converts to bool and carries an error text on failure; this helper is only used
    // where reading must succeed.
    auto s = readFolderSummary(text);
    if (!s)
        qFatal("summary not read: %s", qPrintable(s.error()));
    return *s;
}

// Linear search by Message-ID: returns the first listed match, or null when the summary does not
// list it.
const SummaryMessage *byId(const FolderSummary &s, const QByteArray &id)
{
    for (const SummaryMessage &m : s.messages) {
        if (m.messageId == id)
            return &m;
    }
    return nullptr;
}

// "key:flags:subject|…" in hex flags, the form the hand-written cases expect.
QString listing(const FolderSummary &s)
{
    // Key 2, flags 1 and subject "Two" give "2:1:Two"; an empty summary gives an empty string.
    QStringList out;
    for (const SummaryMessage &m : s.messages)
        out << QStringLiteral("%1:%2:%3")
                   .arg(m.key)
                   .arg(m.flags, 0, 16)
                   .arg(QString::fromUtf8(m.subject));
    return out.join(QLatin1Char('|'));
}

// A small summary with two messages: 1 "One" read, 2 "Two" unread; `more` follows the base.
QByteArray handWritten(const QByteArray &more)
{
    // Atom 81 names the subject column, 88 the flags column and B2 the store token column; the
    // folder info table sets folderSize to hex 7d0, which is 2000.
    return QByteArray("// <!-- <mdb:mork:z v=\"1.4\"/> -->\n"
                      "< <(a=c)> // (f=iso-8859-1)\n"
                      "  (80=ns:msg:db:row:scope:msgs:all)(81=subject)(83=message-id)\n"
                      "  (88=flags)(96=ns:msg:db:table:kind:msgs)(B2=storeToken)\n"
                      "  (9F=ns:msg:db:row:scope:dbfolderinfo:all)\n"
                      "  (A0=ns:msg:db:table:kind:dbfolderinfo)(A3=folderSize)>\n"
                      "{1:^9F {(k^A0:c)(s=9)} [1(^A3=7d0)]}\n"
                      "{1:^80 {(k^96:c)(s=9)} \n"
                      "  [1(^81=One)(^88=1)(^B2=0)]\n"
                      "  [2(^81=Two)(^88=0)(^B2=1234)]}\n") +
           more;
}

} // namespace

class TestFolderSummary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The summary lists exactly what Thunderbird's own interfaces listed when it made the
    // profile (made-by.json), with the same keys, store tokens, flags, ids and subjects.
    void listsWhatThunderbirdListed_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("mbox") << QStringLiteral("mbox");
        QTest::newRow("maildir") << QStringLiteral("maildir");
    }
    void listsWhatThunderbirdListed()
    {
        QFETCH(QString, layout);
        // The expected list is made-by.json's profiles, then the layout, then that profile's
        // "inbox" array, in the summary's order.
        const QJsonArray expected = QJsonDocument::fromJson(readAll(kData + "made-by.json"))
                                        .object()[QStringLiteral("profiles")][layout]
                                        .toObject()[QStringLiteral("inbox")]
                                        .toArray();
        // The comparison below only means something if the fixture still holds its four Inbox
        // messages.
        QCOMPARE(expected.size(), 4);
        const FolderSummary s = summaryOf(readAll(inboxOf(layout) + ".msf"));
        QCOMPARE(s.messages.size(), expected.size());
        // A summary that Thunderbird closed normally has no transaction left open.
        QVERIFY(!s.unfinishedTransaction);
        // "New" (0x10000) lives only in Thunderbird's memory, never in the file.
        constexpr int kNew = 0x10000;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QJsonObject e = expected[i].toObject();
            const SummaryMessage &m = s.messages[i];
            QCOMPARE(m.key, quint32(e[QStringLiteral("key")].toInt()));
            QCOMPARE(QString::fromUtf8(m.storeToken), e[QStringLiteral("token")].toString());
            QCOMPARE(int(m.flags), e[QStringLiteral("flags")].toInt() & ~kNew);
            QCOMPARE(QString::fromUtf8(m.messageId), e[QStringLiteral("id")].toString());
            QCOMPARE(QString::fromUtf8(m.subject), e[QStringLiteral("subject")].toString());
        }
    }

    // What a user did in Thunderbird, as the summary keeps it.
    void readAndDeleted_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("starred");
        for (const char *layout : {"mbox", "maildir"}) {
            const auto row = [layout](const char *what) -> QTestData & {
                QTestData &d = QTest::addRow("%s %s", layout, what);
                return d << QString::fromLatin1(layout)
                         << QByteArray(what) + '.' + layout + "@sonavell.example";
            };
            row("read") << true << true << false;
            row("unread") << true << false << false;
            row("flagged") << true << false << true;
            row("from-line") << true << true << false;
            // Both deleted and trashed messages must be absent from the Inbox summary.
            row("deleted") << false << false << false;
            row("trashed") << false << false << false;
        }
    }
    void readAndDeleted()
    {
        QFETCH(QString, layout);
        QFETCH(QByteArray, message);
        QFETCH(bool, listed);
        QFETCH(bool, read);
        QFETCH(bool, starred);
        const FolderSummary s = summaryOf(readAll(inboxOf(layout) + ".msf"));
        const SummaryMessage *m = byId(s, message);
        // A message that is expected to be unlisted must not be found, and its row ends here.
        QCOMPARE(m != nullptr, listed);
        if (!m)
            return;
        QCOMPARE(m->isRead(), read);
        QCOMPARE(bool(m->flags & MessageFlag::Marked), starred);
        // A listed message never carries the deleted flag.
        QVERIFY(!m->isDeleted());
    }

    // Store tokens lead to the message: an offset of a "From " line in the mbox, a file in the
    // maildir's cur/. Deleted messages stay in the mbox, unlisted.
    void storeTokensFindTheMessages_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("mbox") << QStringLiteral("mbox");
        QTest::newRow("maildir") << QStringLiteral("maildir");
    }
    void storeTokensFindTheMessages()
    {
        QFETCH(QString, layout);
        const FolderSummary s = summaryOf(readAll(inboxOf(layout) + ".msf"));
        QVERIFY(!s.messages.isEmpty());
        if (layout == QLatin1String("mbox")) {
            const QByteArray mbox = readAll(inboxOf(layout));
            // The folderSize in the summary must equal the mbox's byte length.
            QCOMPARE(s.folderSize, std::optional<quint64>(mbox.size()));
            QVERIFY(mbox.contains("deleted.mbox@sonavell.example"));
            QVERIFY(mbox.contains("trashed.mbox@sonavell.example"));
            // Nothing in the file marks this one deleted: only the summary knows.
            const qsizetype deleted = mbox.indexOf("<deleted.mbox@sonavell.example>");
            // Searching backward from the Message-ID finds the "From - " line that starts that
            // message.
            const qsizetype from = mbox.lastIndexOf("From - ", deleted);
            QVERIFY(from >= 0);
            QVERIFY(!mbox.mid(from, deleted - from).contains("X-Mozilla-Status"));
            for (const SummaryMessage &m : s.messages) {
                // mboxOffset reads the store token as a byte offset, which must fall inside the
                // file and land on a "From " line.
                const auto offset = m.mboxOffset();
                QVERIFY(offset && *offset < quint64(mbox.size()));
                QVERIFY(mbox.sliced(qsizetype(*offset)).startsWith("From "));
                // The search starts one byte past the offset so the message's own line is not
                // found; the last message has no next line and runs to the end, since mid takes -1
                // as the rest.
                const qsizetype next = mbox.indexOf("\r\nFrom ", qsizetype(*offset) + 1);
                QVERIFY(mbox.mid(qsizetype(*offset), next < 0 ? -1 : next - qsizetype(*offset))
                            .contains("<" + m.messageId + ">"));
            }
        } else {
            // Each file in cur/ is one listed message, so the two counts must match.
            QCOMPARE(QDir(inboxOf(layout) + "/cur").entryList(QDir::Files).size(),
                     s.messages.size());
            for (const SummaryMessage &m : s.messages) {
                const QString file = inboxOf(layout) + "/cur/" + QString::fromUtf8(m.storeToken);
                QVERIFY2(QFile::exists(file), qPrintable(file));
                QVERIFY(readAll(file).contains("<" + m.messageId + ">"));
            }
        }
    }

    void otherFolders_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QByteArrayList>("ids");
        // Each layout's Trash holds only its trashed message; the last two rows are summaries that
        // list nothing.
        QTest::newRow("mbox trash") << "mbox/Mail/Local Folders/Trash.msf"
                                    << QByteArrayList{"trashed.mbox@sonavell.example"};
        QTest::newRow("maildir trash") << "maildir/Mail/pop.example.invalid/Trash.msf"
                                       << QByteArrayList{"trashed.maildir@sonavell.example"};
        QTest::newRow("empty folder")
            << "mbox/Mail/Local Folders/Unsent Messages.msf" << QByteArrayList{};
        QTest::newRow("never used") << "maildir/Mail/Local Folders/Trash.msf" << QByteArrayList{};
    }
    void otherFolders()
    {
        QFETCH(QString, summary);
        QFETCH(QByteArrayList, ids);
        // readFolderSummaryFile opens the path itself and reports a failure through ok() and
        // error().
        auto s = readFolderSummaryFile(kData + summary);
        QVERIFY2(s.ok(), qPrintable(s.error()));
        QByteArrayList got;
        for (const SummaryMessage &m : s->messages)
            got << m.messageId;
        // Comparing whole lists checks the order as well as which ids are there.
        QCOMPARE(got, ids);
    }

    // Mork's rules: only committed transactions count; "-" cuts rows, cells and tables.
    void transactionsAndCuts_data()
    {
        QTest::addColumn<QByteArray>("more");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<bool>("unfinished");
        // The base alone lists row 1 with flags 1 and row 2 with flags 0.
        const QString plain = QStringLiteral("1:1:One|2:0:Two");
        QTest::newRow("base only") << QByteArray() << plain << false;
        // "@$${1{@" opens transaction 1, the row sets row 2's flags to 1 in scope 80, and
        // "@$$}1}@" commits it, so "Two" reads as read.
        QTest::newRow("committed change")
            << QByteArray("@$${1{@[2:^80(^88=1)]@$$}1}@") << "1:1:One|2:1:Two" << false;
        // Ending with "~~" aborts the transaction, so the base listing stands.
        QTest::newRow("aborted change")
            << QByteArray("@$${1{@[2:^80(^88=1)]@$$}~~}@") << plain << false;
        // A transaction opened without an end is left out and reported as unfinished.
        QTest::newRow("change being written")
            << QByteArray("@$${1{@[2:^80(^88=1)]\n") << plain << true;
        // Both the bracketed "[-2]" and the bare "-2" cut row 2 from message table 1.
        QTest::newRow("row cut from the table")
            << QByteArray("{1:^80 - [-2]}") << "1:1:One" << false;
        QTest::newRow("row id cut from the table")
            << QByteArray("{1:^80 -2 }") << "1:1:One" << false;
        // "{-1:" empties table 1 before rows 2 and 1 are added, so the listing follows the new
        // order.
        QTest::newRow("table emptied and refilled")
            << QByteArray("{-1:^80 2 1 }") << "2:0:Two|1:1:One" << false;
        // "[-1:" drops all of row 1's cells first, so its flags cell is gone and reads 0.
        QTest::newRow("row's cells replaced")
            << QByteArray("[-1:^80(^81=Uno)]") << "1:0:Uno|2:0:Two" << false;
        // "-(^88=)" cuts only the flags cell and keeps the subject.
        QTest::newRow("cell cut") << QByteArray("[1:^80 -(^88=)]") << "1:0:One|2:0:Two" << false;
        // A backslash escapes ")" and, before a line break, joins the two lines; "$" followed by
        // two hex digits is a single byte.
        QTest::newRow("escapes and a broken line")
            << QByteArray("[1:^80(^81=a\\)b$41$c3$a9\\\nc)]") << "1:1:a)bAéc|2:0:Two" << false;
        // "(^81^90)" takes its value from dictionary atom 90, which is defined just before it.
        QTest::newRow("value from a dictionary")
            << QByteArray("<(90=From a dictionary)>[2:^80(^81^90)]")
            << "1:1:One|2:0:From a dictionary" << false;
        // The flags value 4 on row 2 shows that the row after the comment and the CRLF was still
        // read.
        QTest::newRow("comments and CRLF")
            << QByteArray("// a comment\r\n[2:^80(^88=4)]\r\n") << "1:1:One|2:4:Two" << false;
        QTest::newRow("row added in a transaction")
            << QByteArray("@$${2{@{1:^80 [3(^81=Three)(^88=1)]}@$$}2}@")
            << "1:1:One|2:0:Two|3:1:Three" << false;
        // Row 1 listed a second time keeps its first place; the new cell on row 2 replaces the
        // subject and keeps flags 0.
        QTest::newRow("row added twice keeps its place")
            << QByteArray("{1:^80 1 [2(^81=Deux)] 1 }") << "1:1:One|2:0:Deux" << false;
    }
    void transactionsAndCuts()
    {
        QFETCH(QByteArray, more);
        QFETCH(QString, listed);
        QFETCH(bool, unfinished);
        auto s = readFolderSummary(handWritten(more));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        QCOMPARE(listing(*s), listed);
        QCOMPARE(s->unfinishedTransaction, unfinished);
        // The 2000 comes from the base's folder info table, which no row changes.
        QCOMPARE(s->folderSize, std::optional<quint64>(2000));
    }

    // Damaged and hostile summaries end in a reason, never in a crash or a wrong listing.
    void hostileInput_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        const QByteArray header("// <!-- <mdb:mork:z v=\"1.4\"/> -->\n");
        QTest::newRow("empty") << QByteArray() << "not a Mork file";
        QTest::newRow("another format") << QByteArray("From - Mon Jan  5\r\n") << "not a Mork file";
        QTest::newRow("header only") << header << "not a folder summary";
        // The error gives the offset of the first bad byte, which here is the header's length,
        // since "x" follows it.
        QTest::newRow("stray byte")
            << header + "x" << QStringLiteral("unexpected byte at byte %1").arg(header.size());
        // An undefined atom is named in lowercase hex, whether it is used as a value or as a
        // column.
        QTest::newRow("unknown atom") << handWritten("[1:^80(^81^F0)]") << "atom f0";
        QTest::newRow("unknown column") << handWritten("[1:^80(^F1=x)]") << "atom f1";
        // Seventeen hex digits are more than 64 bits can hold.
        QTest::newRow("id too long") << handWritten("[11111111111111111:^80]") << "64 bits";
        QTest::newRow("bad escape") << handWritten("[1:^80(^81=$zz)]") << "\"$\" escape";
        QTest::newRow("value without end") << handWritten("[1:^80(^81=abc") << "inside a value";
        QTest::newRow("row without end") << handWritten("[1:^80(^81=abc)") << "inside a row";
        QTest::newRow("table without end") << handWritten("{1:^80 2 ") << "inside a table";
        QTest::newRow("dictionary without end") << handWritten("<(90=x)") << "inside a dict";
        // A transaction may not open inside another one.
        QTest::newRow("nested transaction")
            << handWritten("@$${1{@@$${2{@[1:^80]@$$}1}@") << "inside a transaction";
        // A transaction opened as 1 but closed as 2 is refused.
        QTest::newRow("wrong transaction end")
            << handWritten("@$${1{@[1:^80]@$$}2}@") << "another transaction's mark";
        QTest::newRow("bad flags") << handWritten("[1:^80(^88=zz)]") << "flags \"zz\"";
        // Message keys are 32 bits, so the row id 0x100000000 in the message table is refused.
        QTest::newRow("key beyond 32 bits")
            << handWritten("{1:^80 100000000:^80 }") << "larger than 32 bits";
        // A second table of kind 96 gives two message tables, which is refused.
        QTest::newRow("two message tables")
            << handWritten("{2:^80 {(k^96:c)} 1 }") << "2 message tables";
    }
    void hostileInput()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        auto s = readFolderSummary(text);
        // Only part of the error text is checked, so the wording around it may change.
        QVERIFY(!s.ok());
        QVERIFY2(s.error().contains(reason), qPrintable(s.error()));
    }

    // More memory than a summary of its size can need, in the document or in the listing:
    // refused with a reason before it is taken. Few repeats of the same piece are read.
    void refusedPastTheBudget_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("refused");
        const auto repeated = [](const QByteArray &before, const char *piece, int times,
                                 const QByteArray &after) {
            // "ID" becomes hex numbers from 3 upward, after rows 1 and 2 of the base; two copies
            // of "ID " give "3 4 ".
            QByteArray text = before;
            for (int i = 1; i <= times; ++i)
                text += QByteArray(piece).replace("ID", QByteArray::number(i + 2, 16));
            return handWritten(text + after);
        };
        // Without the budget, 100,000 copies of a 64 kB subject: 6.4 GB.
        const QByteArray longValue = "<(90=" + QByteArray(64 * 1024, 'x') + ")>{1:^80 ";
        for (const int times : {10, 100000})
            QTest::addRow("a long subject in %d messages", times)
                << repeated(longValue, "[ID(^81^90)]", times, "}") << (times > 10);
        for (const int times : {1000, 1000000}) {
            // The bare ids, the rows of a kept cell and the empty tables are each accepted at 1000
            // copies and refused at a million.
            QTest::addRow("a message table of %d bare ids", times)
                << repeated("{1:^80 ", "ID ", times, "}") << (times > 1000);
            QTest::addRow("%d rows of a kept cell", times)
                << repeated({}, "[ID(^88=0)]", times, {}) << (times > 1000);
            QTest::addRow("%d empty tables", times)
                << repeated({}, "{ID }", times, {}) << (times > 1000);
        }
    }
    void refusedPastTheBudget()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, refused);
        auto s = readFolderSummary(text);
        // A refused case must name its limit in MB; an accepted case only has to read.
        QCOMPARE(!s.ok(), refused);
        if (refused)
            QVERIFY2(s.error().contains(QLatin1String("MB of memory")), qPrintable(s.error()));
    }

    // Summaries far beyond a small file's allowance are read whole when they are honest, even
    // written with short literal values rather than Thunderbird's atoms.
    void largeSummaryReadWhole_data()
    {
        QTest::addColumn<int>("messages");
        QTest::newRow("1,000") << 1000;
        QTest::newRow("100,000") << 100000;
    }
    void largeSummaryReadWhole()
    {
        QFETCH(int, messages);
        QList<SummaryRow> rows;
        for (int i = 0; i < messages; ++i)
            rows.append({quint32(i + 1), quint32(i % 2), "Subject " + QByteArray::number(i),
                         QByteArray::number(i) + "@example.com", QByteArray::number(i * 1000)});
        // morkSummary writes the rows in Mork along with the folder size 1234.
        auto s = readFolderSummary(morkSummary(rows, 1234));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        QCOMPARE(s->messages.size(), messages);
        QCOMPARE(s->folderSize, std::optional<quint64>(1234));
        // Only the first, middle and last messages are checked in full.
        for (const int i : {0, messages / 2, messages - 1}) {
            const SummaryMessage &m = s->messages[i];
            QCOMPARE(m.key, quint32(i + 1));
            QCOMPARE(m.flags, quint32(i % 2));
            QCOMPARE(m.subject, "Subject " + QByteArray::number(i));
            QCOMPARE(m.messageId, QByteArray::number(i) + "@example.com");
            QCOMPARE(m.mboxOffset(), std::optional<quint64>(quint64(i) * 1000));
        }
    }

    // A summary cut short: inside the base it is refused; inside a transaction that transaction
    // is left out and the rest stands.
    void cutSummary_data()
    {
        QTest::addColumn<int>("keepFromEnd");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("listed");
        // The last transaction of the mbox Inbox's summary moves "Trashed" out of the table.
        QTest::newRow("whole") << 0 << true << 4;
        QTest::newRow("last transaction's end cut") << 5 << true << 5;
        QTest::newRow("inside the last transaction") << 120 << true << 5;
    }
    void cutSummary()
    {
        QFETCH(int, keepFromEnd);
        QFETCH(bool, readable);
        QFETCH(int, listed);
        const QByteArray whole = readAll(inboxOf("mbox") + ".msf");
        // trimmed removes trailing whitespace, so the byte counts start from the last real byte.
        const QByteArray trimmed = whole.trimmed();
        auto s = readFolderSummary(trimmed.left(trimmed.size() - keepFromEnd));
        QCOMPARE(s.ok(), readable);
        QCOMPARE(s->messages.size(), listed);
        // Any cut at all leaves the last transaction open.
        QCOMPARE(s->unfinishedTransaction, keepFromEnd > 0);
    }

    void cutInsideTheBase()
    {
        const QByteArray whole = readAll(inboxOf("mbox") + ".msf");
        // Everything before the first "@$${" is the base; cuts at 40 bytes, a third, a half and 30
        // bytes before it must all fail.
        const qsizetype firstGroup = whole.indexOf("@$${");
        QVERIFY(firstGroup > 0);
        for (qsizetype at : {qsizetype(40), firstGroup / 3, firstGroup / 2, firstGroup - 30}) {
            auto s = readFolderSummary(whole.left(at));
            QVERIFY2(!s.ok(), qPrintable(QString::number(at)));
            QVERIFY(!s.error().isEmpty());
        }
    }

    // Every prefix and a sweep of damaged copies: a reason or a listing of messages that exist.
    void everyPrefixAndDamage_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("mbox") << QStringLiteral("mbox");
        QTest::newRow("maildir") << QStringLiteral("maildir");
    }
    void everyPrefixAndDamage()
    {
        QFETCH(QString, layout);
        const QByteArray whole = readAll(inboxOf(layout) + ".msf");
        // A prefix holds no changed byte, so every id it lists is one Thunderbird wrote.
        int readable = 0;
        // Every length from 0 up to the whole file is tried, both ends included.
        for (qsizetype n = 0; n <= whole.size(); ++n) {
            auto s = readFolderSummary(whole.left(n));
            if (!s) {
                QVERIFY(!s.error().isEmpty());
                continue;
            }
            ++readable;
            // Every listed id must follow the fixture's naming, so a prefix never turns a partial
            // value into an id.
            for (const SummaryMessage &m : s->messages)
                QVERIFY2(m.messageId.endsWith("." + layout.toLatin1() + "@sonavell.example"),
                         m.messageId.constData());
        }
        // The whole file, at least, must read.
        QVERIFY(readable > 0);
        const auto check = [](const QByteArray &text) {
            auto s = readFolderSummary(text);
            // Damaged copies may read or fail; a failure must come back with a reason.
            QVERIFY(s.ok() || !s.error().isEmpty());
        };
        // The fixed seed makes the 3000 damaged copies the same on every run.
        QRandomGenerator random(20261213);
        for (int i = 0; i < 3000; ++i) {
            QByteArray damaged = whole;
            // bounded(1, 6) overwrites one to five bytes at random positions with random values.
            for (int j = random.bounded(1, 6); j > 0; --j)
                damaged[random.bounded(damaged.size())] = char(random.bounded(256));
            check(damaged);
        }
    }

    // Thunderbird must keep being able to write its files: reading locks and changes nothing.
    void readsWithoutChanging()
    {
        const QString path = inboxOf("maildir") + ".msf";
        const QByteArray before = readAll(path);
        // The modification time must stay the same, as well as the content.
        const QDateTime modified = QFileInfo(path).lastModified();
        auto s = readFolderSummaryFile(path);
        QVERIFY(s.ok());
        QCOMPARE(readAll(path), before);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        // A missing file fails with an error that names the path.
        auto missing = readFolderSummaryFile(kData + "nowhere.msf");
        QVERIFY(!missing.ok());
        QVERIFY(missing.error().contains(QLatin1String("nowhere.msf")));
    }
};

QTEST_GUILESS_MAIN(TestFolderSummary)
#include "tst_foldersummary.moc"
