// A Thunderbird profile read as a store, on profiles that Thunderbird itself made
// (tests/thunderbird/data) and on copies changed as Thunderbird or the user would change them.

#include "../filebytes.h"
#include "../hostilefiles.h"
#include "morkwriter.h"
#include "storefixture.h"

#include "common/itemarray.h"
#include "items/headerloaders.h"
#include "items/itemkinds.h"
#include "platform/mailclient.h"
#include "platform/openstore/listingcache.h"
#include "platform/openstore/openformatstore.h"
#include "platform/thunderbird/messageid.h"
#include "platform/thunderbird/prefs.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace sonavell;

namespace {

// Root of the fixture profiles and of made-by.json beside them; every test except
// fromLinesReadAsWritten copies a profile out of here before reading, so the fixtures themselves
// are never changed.
const QString kData = QStringLiteral(SONAVELL_SOURCE_DIR "/tests/thunderbird/data");
// The exact error itemFromId must give for an ID whose item has left the store; tests compare it
// with QCOMPARE, so any change to the store's wording fails all of them.
const QString kGone = QStringLiteral("the item is no longer in the store");

// Copies a tree recursively, hidden entries included; QFile::copy refuses an existing target, so
// `to` is expected to be empty. A failed QVERIFY returns only from this helper, but the failure is
// still recorded against the running test.
void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo &entry :
         source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir())
            copyTree(entry.filePath(), target);
        else
            QVERIFY(QFile::copy(entry.filePath(), target));
    }
}

// A fixture profile copied to a folder of the test's own, to be changed there.
struct ProfileCopy
{
    // Members initialise in declaration order: dir comes before root, so the temporary folder
    // already exists when root is built from it.
    explicit ProfileCopy(const QString &name) : root(dir.filePath(QStringLiteral("profile")))
    {
        copyTree(kData + QLatin1Char('/') + name, root);
    }
    // Removed with everything in it when the ProfileCopy goes out of scope, so each test's changes
    // end with that test.
    QTemporaryDir dir;
    QString root;
};

// Returns the entry under "profiles" for the given name in what Thunderbird recorded while filling
// the fixtures. If the file cannot be opened, an empty object comes back: callers then get empty
// arrays and fail their size checks instead of crashing.
QJsonObject madeBy(const QString &profile)
{
    QFile f(kData + QStringLiteral("/made-by.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll())[QStringLiteral("profiles")][profile].toObject();
}

// The mbox fixture keeps its Inbox under Local Folders and any other name under the POP account.
// For the maildir profile the path is a directory, and the summary is still the path plus ".msf".
QString inboxOf(const QString &profile, const QString &root)
{
    return root + (profile == QLatin1String("mbox")
                       ? QStringLiteral("/Mail/Local Folders/Inbox")
                       : QStringLiteral("/Mail/pop.example.invalid/Inbox"));
}

// One Inbox row as a client sees it. flag holds the FlagStatus property, which these tests expect
// to be 2 for a starred message and 0 otherwise.
struct Listed
{
    QString id;
    QString subject;
    bool unread = false;
    int flag = 0;
};

// Walks the default Inbox through the MAPI namespace, as a client would. error is set only when
// the session or the folder cannot be had, and then the list is empty. An item that fails to load
// is skipped without a word, so a failure shows up only as a shorter list.
QList<Listed> listInbox(MailClient &client, QString *error = nullptr)
{
    QList<Listed> listed;
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    if (!session) {
        if (error)
            *error = session.error();
        return listed;
    }
    auto folder = (*session)->defaultFolder(DefaultFolder::Inbox);
    if (!folder) {
        if (error)
            *error = folder.error();
        return listed;
    }
    // Items are numbered from 1 to count() inclusive, not from 0.
    for (int i = 1; i <= (*folder)->count(); ++i) {
        auto item = (*folder)->item(i);
        if (!item)
            continue;
        // entryId is what itemFromId takes back later; defaultText is the subject for a mail.
        listed.append({(*item)->entryId(), (*item)->defaultText(),
                       (*item)->property(QStringLiteral("UnRead")).toBool(),
                       (*item)->property(QStringLiteral("FlagStatus")).toInt()});
    }
    return listed;
}

// Every mail of the Inbox file, whatever the summary says, with its ID: the open-format store
// reads the same file and makes the same IDs.
QHash<QString, QString> everyMessageOfTheFile(const QString &inbox, QTemporaryDir &dir)
{
    // The symbolic link gives the open-format client a folder whose Inbox is this profile's Inbox
    // file, so it lists every message in the file and never sees Thunderbird's summary. Results
    // are keyed by subject, so messages sharing a subject keep only the last one's ID.
    QFile::link(inbox, dir.filePath(QStringLiteral("Inbox")));
    OpenFormatClient files([root = dir.path()] { return root; });
    QHash<QString, QString> bySubject;
    for (const Listed &l : listInbox(files))
        bySubject.insert(l.subject, l.id);
    return bySubject;
}

// The messages of an mbox file, each from its "From " line on.
QList<QByteArray> mboxMessages(const QString &path)
{
    // Reads the whole file; an unopenable or empty file gives an empty list.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QList<QByteArray> messages;
    qsizetype at = 0;
    while (at < bytes.size()) {
        // The search starts at at + 1 so that the "From " opening the current message, just after
        // the previous newline, is not found again. In "From a\nx\nFrom b\n" it finds "\nFrom " at
        // 8, so next becomes 9 and the first message is bytes 0 to 8, "From a\nx\n", keeping its
        // closing newline.
        qsizetype next = bytes.indexOf("\nFrom ", at + 1);
        next = next < 0 ? bytes.size() : next + 1;
        // Every byte lands in exactly one part, so join() on the list gives back the file
        // unchanged; tests rely on this to reorder or drop messages and write the result back.
        messages.append(bytes.mid(at, next - at));
        at = next;
    }
    return messages;
}

// True only when the file opened and every byte was written; Truncate keeps the tail of a longer
// old file from surviving a shorter rewrite.
bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Runs SQL on a database with the sqlite3 program, as another program changing it would.
bool runSql(const QString &db, const QByteArray &sql)
{
    // SQL goes to sqlite3 on standard input, and closing the write channel ends that input so the
    // program exits. Returns false if sqlite3 cannot be started, runs past 20 seconds, or exits
    // non-zero.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db});
    if (!p.waitForStarted())
        return false;
    p.write(sql);
    p.closeWriteChannel();
    return p.waitForFinished(20000) && p.exitCode() == 0;
}

// The same walk as listInbox, for any default folder, keeping only each item's default text.
QStringList subjectsOf(MailClient &client, DefaultFolder which, QString *error = nullptr)
{
    QStringList subjects;
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    // A failed session is turned into a failed folder result, so a single error path below covers
    // both.
    auto folder = session ? (*session)->defaultFolder(which)
                          : Result<std::shared_ptr<MailFolder>>::failure(session.error());
    if (!folder) {
        if (error)
            *error = folder.error();
        return subjects;
    }
    for (int i = 1; i <= (*folder)->count(); ++i) {
        if (auto item = (*folder)->item(i))
            subjects.append((*item)->defaultText());
    }
    return subjects;
}

// Returns the entry ID of the first item whose default text equals subject, or an empty string
// when there is none or the folder could not be opened.
QString idOf(MailClient &client, DefaultFolder which, const QString &subject)
{
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    auto folder = session ? (*session)->defaultFolder(which)
                          : Result<std::shared_ptr<MailFolder>>::failure(session.error());
    // The loop condition checks folder on every pass, so a failed result is never dereferenced.
    for (int i = 1; folder && i <= (*folder)->count(); ++i) {
        if (auto item = (*folder)->item(i); item && (*item)->defaultText() == subject)
            return (*item)->entryId();
    }
    return {};
}

// Bytes this process has read through read() so far.
qint64 bytesReadSoFar()
{
    // Linux only: rchar in /proc/self/io counts bytes handed out by read-like calls, page cache
    // included. It therefore measures what the process asked to read, not what came off the disk.
    // Returns -1 where the file or the field is missing.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// An Inbox of many messages and a summary of them as Thunderbird writes one: every third
// read, every fifth starred.
struct LargeInbox
{
    // The mbox is built alongside the rows, one message per row, in row order.
    QByteArray mbox;
    QList<SummaryRow> rows;
    explicit LargeInbox(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QByteArray n = QByteArray::number(i);
            SummaryRow row;
            // Summary keys start at 1, so row i has key i + 1.
            row.key = quint32(i + 1);
            // For example, i = 0 is read and starred, i = 3 only read, i = 5 only starred, and i =
            // 1 neither.
            row.flags = (i % 3 == 0 ? 0x1 : 0) | (i % 5 == 0 ? 0x4 : 0);
            row.subject = "Message " + n;
            row.messageId = "m" + n + "@example.org";
            // The token is the byte offset of this message's "From " line, taken before the
            // message is appended: row 0 gets "0", and row 1 gets the length of the first envelope
            // line, message(0) and its blank line.
            row.storeToken = QByteArray::number(mbox.size());
            rows.append(row);
            // The blank line after each message sets it apart from the next "From " line.
            mbox += "From - Mon Jan  5 10:00:00 2026\n" + message(i) + "\n";
        }
    }
    // The same bytes serve as mbox messages and as maildir files, so both stores hold identical
    // mail. The repeated body line is 61 bytes, 40 times over, so each message has 2440 bytes of
    // body plus its headers.
    QByteArray message(int i) const
    {
        const QByteArray n = QByteArray::number(i);
        return "From: Sender <s" + n + "@example.org>\nSubject: Message " + n + "\nMessage-ID: <m" +
               n + "@example.org>\nDate: Mon, 5 Jan 2026 10:00:00 +0100\n\n" +
               QByteArray("A line of the message's text that makes it a realistic size.\n")
                   .repeated(40);
    }
    // Rows left out, as messages the summary does not list.
    QSet<int> hidden;
    // A summary of the rows not in hidden. It is given the mbox's byte count even when the test
    // stores the messages as maildir files.
    QByteArray summary() const
    {
        QList<SummaryRow> listed;
        for (int i = 0; i < rows.size(); ++i) {
            if (!hidden.contains(i))
                listed.append(rows[i]);
        }
        // The mbox size passed here is the size the summary claims for the Inbox.
        return morkSummary(listed, mbox.size());
    }
};

} // namespace

// Each private slot is a test case run by QtTest; a slot ending in _data supplies the rows its
// namesake runs once for each.
class tst_ProfileStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode makes QStandardPaths hand out test locations, so nothing the store writes for
    // itself lands in the user's own folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Both fixture profiles. Several other _data slots reuse this one so that their test runs
    // against each store format.
    void inboxAsThunderbirdShowsIt_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::newRow("mbox, Local Folders") << QStringLiteral("mbox");
        QTest::newRow("maildir, POP account") << QStringLiteral("maildir");
    }

    // What Thunderbird listed after filling the profile is what the store lists: deleted and
    // trashed messages left out, the read and starred marks of the summary.
    void inboxAsThunderbirdShowsIt()
    {
        QFETCH(QString, profile);
        // What Thunderbird listed, in its own order, with the summary flags of each message.
        const QJsonArray expected = madeBy(profile)[QStringLiteral("inbox")].toArray();
        QVERIFY(!expected.isEmpty());
        const ProfileCopy copy(profile);
        const QString &root = copy.root;
        // The client learns the profile's path through a callable; root is captured by value.
        StoreClient client([root] { return root; });
        QString error;
        const QList<Listed> listed = listInbox(client, &error);
        QCOMPARE(error, QString());
        QCOMPARE(listed.size(), expected.size());
        for (int i = 0; i < listed.size(); ++i) {
            const QJsonObject want = expected[i].toObject();
            const int flags = want[QStringLiteral("flags")].toInt();
            QCOMPARE(listed[i].subject, want[QStringLiteral("subject")].toString());
            // Flag bit 0x1 marks a message read, so unread is the absence of that bit.
            QCOMPARE(listed[i].unread, !(flags & 0x1));
            // Bit 0x4 marks a star, which the store reports as FlagStatus 2.
            QCOMPARE(listed[i].flag, (flags & 0x4) ? 2 : 0);
        }
        // No file of the profile may be reported as skipped.
        QCOMPARE(client.skippedFiles(), QList<SkippedFile>());
        // The default folders the profile offers, exactly these four and in this order.
        const auto present = StoreFoldersAt(root);
        QVERIFY2(present, qPrintable(present.error()));
        QCOMPARE(*present, (QList<DefaultFolder>{DefaultFolder::Inbox, DefaultFolder::Calendar,
                                                 DefaultFolder::Contacts, DefaultFolder::Tasks}));
    }

    // An ID names one message for good: a message deleted in Thunderbird is gone even while its
    // bytes stay in the file, and the others are read with the summary's marks.
    void idsOfDeletedMessagesAreGone_data() { inboxAsThunderbirdShowsIt_data(); }
    void idsOfDeletedMessagesAreGone()
    {
        QFETCH(QString, profile);
        const ProfileCopy copy(profile);
        const QString &root = copy.root;
        QTemporaryDir filesDir;
        // Taken before the store client opens: every message the file holds, deleted or not, with
        // the ID the store would give it.
        const QHash<QString, QString> all = everyMessageOfTheFile(inboxOf(profile, root), filesDir);
        StoreClient client([root] { return root; });
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        const QList<Listed> listed = listInbox(client);
        QVERIFY(!all.isEmpty());
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            const auto shown = std::find_if(listed.cbegin(), listed.cend(),
                                            [&](const Listed &l) { return l.id == it.value(); });
            // An ID is looked up whether or not the store listed it, so IDs of deleted messages
            // are checked too.
            auto item = (*session)->itemFromId(it.value());
            // An ID the listing left out must fail, and with kGone, never resolve to some other
            // message.
            if (shown == listed.cend()) {
                QVERIFY2(!item, qPrintable(it.key()));
                QCOMPARE(item.error(), kGone);
                continue;
            }
            QVERIFY2(item, qPrintable(it.key()));
            QCOMPARE((*item)->defaultText(), it.key());
            // Opening an item gives the same unread mark as the listing did.
            QCOMPARE((*item)->property(QStringLiteral("UnRead")).toBool(), shown->unread);
        }
        // The mbox still holds the two messages Thunderbird deleted; a Maildir does not.
        QCOMPARE(all.size() - listed.size(), profile == QLatin1String("mbox") ? 2 : 0);
    }

    // A summary that does not describe the Inbox as it is now is not trusted: the file is listed
    // as Thunderbird would rebuild it (messages it marked deleted in the file left out), and the
    // reason is told once, naming the summary.
    void staleOrMissingSummaryFallsBackToTheFile_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("subjects");
        QTest::addColumn<QString>("reason");
        // The expected list without a summary: five messages, including "Deleted mbox message",
        // which the summary-based listing in inboxAsThunderbirdShowsIt leaves out.
        const QStringList mboxFile{QStringLiteral("Read mbox message"),
                                   QStringLiteral("Unread mbox message"),
                                   QStringLiteral("Deleted mbox message"),
                                   QStringLiteral("Grüße – mbox, flagged and unread"),
                                   QStringLiteral("From lines in the mbox body")};
        QTest::newRow("mbox, no summary") << QStringLiteral("mbox") << QStringLiteral("remove")
                                          << mboxFile << QStringLiteral("there is no summary");
        // The summary file is overwritten by the garble branch below.
        QTest::newRow("mbox, summary of random bytes")
            << QStringLiteral("mbox") << QStringLiteral("garble") << mboxFile
            << QStringLiteral("the summary cannot be read");
        // The appended bytes do not start with "From ", so the summary's size no longer matches
        // and no new message begins where the summary ends; this separates the case from
        // grownInboxKeepsTheSummary.
        QTest::newRow("mbox, the last message grew: no message starts where the summary ends")
            << QStringLiteral("mbox") << QStringLiteral("grow") << mboxFile
            << QStringLiteral("the summary was written for an Inbox of");
        // The cut branch drops the last message of the file, so the last subject disappears from
        // the expected list.
        QTest::newRow("mbox, the file shrank")
            << QStringLiteral("mbox") << QStringLiteral("cut")
            << mboxFile.first(mboxFile.size() - 1)
            << QStringLiteral("the summary was written for an Inbox of");
        // Four messages. The maildir profile has only the "remove" row, since the other changes
        // rewrite an mbox file.
        const QStringList maildirFile{QStringLiteral("Read maildir message"),
                                      QStringLiteral("Unread maildir message"),
                                      QStringLiteral("Grüße – maildir, flagged and unread"),
                                      QStringLiteral("From lines in the maildir body")};
        QTest::newRow("maildir, no summary")
            << QStringLiteral("maildir") << QStringLiteral("remove") << maildirFile
            << QStringLiteral("there is no summary");
    }
    void staleOrMissingSummaryFallsBackToTheFile()
    {
        QFETCH(QString, profile);
        QFETCH(QString, change);
        QFETCH(QStringList, subjects);
        QFETCH(QString, reason);
        const ProfileCopy copy(profile);
        const QString &root = copy.root;
        const QString inbox = inboxOf(profile, root);
        // The summary sits next to the Inbox as the same path plus ".msf", for a maildir directory
        // as well.
        const QString summary = inbox + QStringLiteral(".msf");
        if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(summary));
        } else if (change == QLatin1String("garble")) {
            QFile f(summary);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // 4096 bytes of a fixed pattern take the summary's place, so the file exists but holds
            // no summary.
            QByteArray noise(4096, '\0');
            for (int i = 0; i < noise.size(); ++i)
                noise[i] = char((i * 7919) % 251);
            f.write(noise);
        } else if (change == QLatin1String("grow")) {
            QFile f(inbox);
            QVERIFY(f.open(QIODevice::Append));
            // Opened for appending, so only the file's length and last message change.
            f.write("One more line of the last message.\n");
        } else if (change == QLatin1String("cut")) {
            // Every message except the last is written back; the file then ends before the
            // summary's last row.
            QList<QByteArray> messages = mboxMessages(inbox);
            messages.removeLast();
            QVERIFY(writeFileBytes(inbox, messages.join()));
        }
        StoreClient client([root] { return root; });
        QStringList listed;
        for (const Listed &l : listInbox(client))
            listed.append(l.subject);
        // Every row here gives subjects; the else branch accepts any non-empty listing.
        if (!subjects.isEmpty())
            QCOMPARE(listed, subjects);
        else
            QVERIFY(!listed.isEmpty());
        const QList<SkippedFile> told = client.skippedFiles();
        // Exactly one report, naming the summary file, not the Inbox, with a reason that begins
        // with the row's text.
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.front().file, summary);
        QVERIFY2(told.front().reason.startsWith(reason), qPrintable(told.front().reason));
        // Told once however often the folder is listed.
        listInbox(client);
        // A second listing must not add a second report; the count stays at 1.
        QCOMPARE(client.skippedFiles().size(), 1);
    }

    // Mail that arrived after the summary was written: Thunderbird appends it to the file first.
    // The summary keeps its word on what it describes; only the new messages are read from the
    // file, each with the marks it carries.
    void grownInboxKeepsTheSummary_data()
    {
        // Raw mbox bytes appended to the fixture's Inbox, each message starting with its own "From
        // " line.
        QTest::addColumn<QByteArray>("appended");
        QTest::addColumn<QStringList>("added");
        // No status line, so the message is expected unread.
        QTest::newRow("one message")
            << QByteArray("From - Mon Dec 14 08:00:00 2026\nSubject: Arrived later\n"
                          "Message-ID: <later@sonavell.example>\n\nNew.\n\n")
            << QStringList{QStringLiteral("Arrived later")};
        // Two messages, each with a status line: the first is listed read, and the second, which
        // the row names deleted in the file, is not listed at all.
        QTest::newRow("two, one of them read and one already deleted in the file")
            << QByteArray("From - Mon Dec 14 08:00:00 2026\nX-Mozilla-Status: 0001\n"
                          "Subject: Read on arrival\nMessage-ID: <a@sonavell.example>\n\nA.\n\n"
                          "From - Mon Dec 14 08:01:00 2026\nX-Mozilla-Status: 0009\n"
                          "Subject: Deleted on arrival\nMessage-ID: <b@sonavell.example>\n\nB.\n\n")
            << QStringList{QStringLiteral("Read on arrival")};
    }
    void grownInboxKeepsTheSummary()
    {
        QFETCH(QByteArray, appended);
        QFETCH(QStringList, added);
        const ProfileCopy copy(QStringLiteral("mbox"));
        const QString &root = copy.root;
        const QString inbox = inboxOf(QStringLiteral("mbox"), root);
        {
            QFile f(inbox);
            QVERIFY(f.open(QIODevice::Append));
            // The block closes the file before the store reads it, so every appended byte is on
            // disk.
            QCOMPARE(f.write(appended), appended.size());
        }
        StoreClient client([root] { return root; });
        const QList<Listed> listed = listInbox(client);
        const QJsonArray expected =
            madeBy(QStringLiteral("mbox"))[QStringLiteral("inbox")].toArray();
        // The summary's messages come first, in Thunderbird's order, followed by the new ones in
        // file order.
        QCOMPARE(listed.size(), expected.size() + added.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QJsonObject want = expected[i].toObject();
            QCOMPARE(listed[i].subject, want[QStringLiteral("subject")].toString());
            QCOMPARE(listed[i].unread, !(want[QStringLiteral("flags")].toInt() & 0x1));
        }
        for (int i = 0; i < added.size(); ++i) {
            const Listed &l = listed[expected.size() + i];
            QCOMPARE(l.subject, added[i]);
            // Only the subject starting with "Read" is expected to be read.
            QCOMPARE(l.unread, !l.subject.startsWith(QLatin1String("Read")));
        }
        // Nothing to tell: this is how every new mail arrives.
        QCOMPARE(client.skippedFiles(), QList<SkippedFile>());
        // Found by ID as listed.
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        for (const Listed &l : listed) {
            // Messages read from the appended bytes must resolve by ID just as the summary's
            // messages do.
            auto item = (*session)->itemFromId(l.id);
            QVERIFY2(item, qPrintable(l.subject));
            QCOMPARE((*item)->defaultText(), l.subject);
            QCOMPARE((*item)->property(QStringLiteral("UnRead")).toBool(), l.unread);
        }
    }

    // Messages with no Message-ID, an empty one, a comment after it, blanks inside its brackets
    // or a folded header, each read, starred, deleted and left alone in Thunderbird: listed as
    // Thunderbird listed them, by the summary's word for every one.
    void oddMessageIdsAsThunderbirdShowsThem()
    {
        const QJsonArray expected =
            madeBy(QStringLiteral("ids"))[QStringLiteral("inbox")].toArray();
        // The fixture holds more than 40 Message-ID variants, each in several states.
        QVERIFY(expected.size() > 40);
        const ProfileCopy copy(QStringLiteral("ids"));
        const QString &root = copy.root;
        StoreClient client([root] { return root; });
        QString error;
        const QList<Listed> listed = listInbox(client, &error);
        QCOMPARE(error, QString());
        QStringList subjects, wanted;
        for (const Listed &l : listed)
            subjects.append(QStringLiteral("%1 %2 %3").arg(l.subject).arg(l.unread).arg(l.flag));
        for (const auto &entry : expected) {
            const QJsonObject want = entry.toObject();
            const int flags = want[QStringLiteral("flags")].toInt();
            // The expected line is built from the recorded flags by the same rules as the listing:
            // unread is the missing 0x1 bit, and a 2 stands for the 0x4 bit.
            wanted.append(QStringLiteral("%1 %2 %3")
                              .arg(want[QStringLiteral("subject")].toString())
                              .arg(!(flags & 0x1))
                              .arg((flags & 0x4) ? 2 : 0));
        }
        QCOMPARE(subjects, wanted);
        QCOMPARE(client.skippedFiles(), QList<SkippedFile>());
        // The deleted ones are still in the file, and their IDs name nothing.
        QTemporaryDir filesDir;
        const QHash<QString, QString> all =
            everyMessageOfTheFile(root + QStringLiteral("/Mail/Local Folders/Inbox"), filesDir);
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        int gone = 0;
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            auto item = (*session)->itemFromId(it.value());
            const bool shown = std::any_of(listed.cbegin(), listed.cend(),
                                           [&](const Listed &l) { return l.id == it.value(); });
            // An ID resolves exactly when the listing showed it; deleted messages must fail.
            QVERIFY2(bool(item) == shown, qPrintable(it.key()));
            gone += !shown;
        }
        // Every file message the listing left out was counted as gone, and the fixture holds at
        // least 8 of them.
        QCOMPARE(gone, all.size() - listed.size());
        QVERIFY(gone >= 8);
    }

    // With the window's listing cache an unchanged Inbox is listed from its summary and the
    // cache, its file not read again; the marks are always the summary's as it is now, and a
    // message whose marks changed costs only its own bytes.
    void inboxListedThroughTheCache_data() { inboxAsThunderbirdShowsIt_data(); }
    void inboxListedThroughTheCache()
    {
        QFETCH(QString, profile);
        const bool maildir = profile == QLatin1String("maildir");
        const ProfileCopy copy(profile);
        const QString &root = copy.root;
        const QString inbox = inboxOf(profile, root);
        // 2000 messages of about 2.5 KB each, around 5 MB, so that a full read stands out clearly
        // against the quarter and half thresholds below.
        LargeInbox large(2000);
        // Row 10 is left out of the first summary, and so is "Message 10".
        large.hidden.insert(10);
        if (maildir) {
            QVERIFY(QDir(inbox).removeRecursively());
            QVERIFY(QDir().mkpath(inbox + QStringLiteral("/cur")));
            QVERIFY(QDir().mkpath(inbox + QStringLiteral("/new")));
            for (int i = 0; i < large.rows.size(); ++i) {
                // Maildir tokens are file names under cur, unique per row; the mbox offsets set in
                // the constructor are replaced. Row 0, for example, becomes
                // "1700010000.M1P1Q0.host.eml".
                large.rows[i].storeToken = "17000" + QByteArray::number(10000 + i) + ".M1P1Q" +
                                           QByteArray::number(i) + ".host.eml";
                QVERIFY(writeFileBytes(inbox + QStringLiteral("/cur/") +
                                           QString::fromLatin1(large.rows[i].storeToken),
                                       large.message(i)));
            }
        } else {
            // For mbox, the built file replaces the fixture's Inbox.
            QVERIFY(writeFileBytes(inbox, large.mbox));
        }
        // Written after the tokens are set, so a maildir summary names the files just made.
        QVERIFY(writeFileBytes(inbox + QStringLiteral(".msf"), large.summary()));
        QTemporaryDir cacheDir;
        // One cache in its own temporary folder, shared by all three clients below, standing for a
        // cache that outlives any single client.
        const auto cache = std::make_shared<openstore::ListingCache>(cacheDir.path());
        const auto shown = [&](const QList<Listed> &listed) {
            QStringList lines;
            for (const Listed &l : listed)
                lines.append(QStringLiteral("%1 %2 %3").arg(l.subject).arg(l.unread).arg(l.flag));
            return lines;
        };
        // What should be listed given the current rows: every row neither hidden nor carrying 0x8,
        // in row order. It is recomputed after the rows change.
        const auto expectedOf = [&] {
            QStringList lines;
            for (int i = 0; i < large.rows.size(); ++i) {
                const SummaryRow &r = large.rows[i];
                if (!large.hidden.contains(i) && !(r.flags & 0x8))
                    lines.append(QStringLiteral("%1 %2 %3")
                                     .arg(QString::fromLatin1(r.subject))
                                     .arg(!(r.flags & 0x1))
                                     .arg((r.flags & 0x4) ? 2 : 0));
            }
            return lines;
        };
        QStringList expected = expectedOf();

        StoreClient first([root] { return root; }, CurrentUserFolders(), nullptr, cache);
        const qint64 before = bytesReadSoFar();
        const QList<Listed> listed = listInbox(first);
        // The cache starts empty, so the first listing must read at least half as many bytes as
        // the mbox holds.
        QVERIFY(bytesReadSoFar() - before >= large.mbox.size() / 2);
        QCOMPARE(shown(listed), expected);
        // The cache is written asynchronously; wait() must report success before a second client
        // relies on it.
        first.saveListingCache();
        QVERIFY(cache->wait().ok());

        // A fresh client sharing the cache must list the same rows while reading less than a
        // quarter of the mbox's size.
        StoreClient second([root] { return root; }, CurrentUserFolders(), nullptr, cache);
        qint64 start = bytesReadSoFar();
        const QList<Listed> again = listInbox(second);
        const qint64 read = bytesReadSoFar() - start;
        QCOMPARE(shown(again), expected);
        QVERIFY2(read < large.mbox.size() / 4,
                 qPrintable(QStringLiteral("%1 bytes of %2").arg(read).arg(large.mbox.size())));
        // IDs are the same across clients, whether the rows came from the file or from the cache.
        for (int i = 0; i < listed.size(); ++i)
            QCOMPARE(again[i].id, listed[i].id);

        // Read and starred in Thunderbird, one deleted, one listed again: only the summary
        // changed.
        large.rows[1].flags |= 0x1;
        // Row 1 is now read, row 2 starred, row 3 deleted, and Message 10 is listed again.
        large.rows[2].flags |= 0x4;
        large.rows[3].flags |= 0x8;
        large.hidden.clear();
        QVERIFY(writeFileBytes(inbox + QStringLiteral(".msf"), large.summary()));
        expected = expectedOf();
        // Row 10: 10 % 3 is 1, so the message is unread; 10 % 5 is 0, so it is starred, giving
        // "Message 10 1 2". Row 2 had neither mark and now has only the star.
        QVERIFY(expected.contains(QStringLiteral("Message 10 1 2")));
        QVERIFY(expected.contains(QStringLiteral("Message 2 1 2")));
        start = bytesReadSoFar();
        QCOMPARE(shown(listInbox(second)), expected);
        // Only the summary changed, so this listing must still read less than a quarter of the
        // mbox's size.
        QVERIFY(bytesReadSoFar() - start < large.mbox.size() / 4);
        auto session = second.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        // Index 3 of the first listing is row 3, since only row 10 was hidden before it. Row 3 is
        // now deleted, so its ID must fail with kGone.
        QCOMPARE((*session)->itemFromId(listed[3].id).error(), kGone);
        // Row 1, now read, opened through the same session, reports the new mark.
        auto marked = (*session)->itemFromId(listed[1].id);
        QVERIFY(marked);
        QCOMPARE((*marked)->property(QStringLiteral("UnRead")).toBool(), false);

        // The rest of the test appends to and rewrites an mbox file.
        if (maildir)
            return; // a file the summary does not list is not shown (maildirFilesOutsideTheSummary)
        // New mail: listed from the file after the summary's messages.
        {
            QFile f(inbox);
            QVERIFY(f.open(QIODevice::Append));
            // Status 0000 on both new messages; the test expects them unread.
            f.write("From - Mon Dec 14 08:00:00 2026\nX-Mozilla-Status: 0000\n"
                    "Subject: Arrived later\nMessage-ID: <later@example.org>\n\nNew.\n\n");
            // Another after it, so that the first is not in the file's last block.
            f.write("From - Mon Dec 14 08:01:00 2026\nX-Mozilla-Status: 0000\n"
                    "Subject: Arrived last\nMessage-ID: <last@example.org>\n\n" +
                    QByteArray("A long line of the newest message.\n").repeated(200) + "\n");
        }
        start = bytesReadSoFar();
        const QList<Listed> grown = listInbox(second);
        // The new mail is read from the file, but the rest still comes from the summary and the
        // cache, so fewer than a quarter of the bytes are read.
        QVERIFY(bytesReadSoFar() - start < large.mbox.size() / 4);
        // The summary's rows plus the two appended messages, with the appended ones last.
        QCOMPARE(grown.size(), expected.size() + 2);
        const Listed &later = grown[grown.size() - 2];
        QCOMPARE(later.subject, QStringLiteral("Arrived later"));
        QVERIFY(later.unread);
        // Appending leaves the first message's ID unchanged.
        QCOMPARE(grown.first().id, listed.first().id);
        // Saves a cache that now includes the grown file, for the third client.
        second.saveListingCache();
        QVERIFY(cache->wait().ok());

        // Rewritten in place at the same size, its first and last blocks as they were: the new
        // mail read in Thunderbird before it wrote the summary (its status line flipped) and a
        // subject edited to the same length. Neither may come from the cache.
        QByteArray rewritten = readBytes(inbox);
        // The size is kept so that the rewrite below can be checked to leave it unchanged.
        const qsizetype size = rewritten.size();
        // The new mail's status line, flipped to read; the replacement has the same length.
        QVERIFY(rewritten.contains("X-Mozilla-Status: 0000\nSubject: Arrived later"));
        rewritten.replace("X-Mozilla-Status: 0000\nSubject: Arrived later",
                          "X-Mozilla-Status: 0001\nSubject: Arrived later");
        // Exactly one match, so the replace below touches a single message.
        QCOMPARE(rewritten.count("Subject: Message 500\n"), 1);
        // "Massage" has as many bytes as "Message".
        rewritten.replace("Subject: Message 500\n", "Subject: Massage 500\n");
        // Same size, and only the middle of the file differs, so size alone cannot reveal the
        // edit.
        QCOMPARE(rewritten.size(), size);
        QVERIFY(writeFileBytes(inbox, rewritten));
        // A fresh client with the same cache must notice both in-place changes.
        StoreClient third([root] { return root; }, CurrentUserFolders(), nullptr, cache);
        const QList<Listed> edited = listInbox(third);
        QCOMPARE(edited.size(), grown.size());
        QCOMPARE(edited[edited.size() - 2].subject, QStringLiteral("Arrived later"));
        // The flipped status makes "Arrived later" read; "Arrived last" keeps status 0000 and
        // stays unread.
        QVERIFY(!edited[edited.size() - 2].unread);
        QVERIFY(edited.last().unread);
        QStringList subjects;
        for (const Listed &l : edited)
            subjects.append(l.subject);
        // The edited subject comes from the file, not from the cache.
        QVERIFY(subjects.contains(QStringLiteral("Massage 500")));
        QVERIFY(!subjects.contains(QStringLiteral("Message 500")));
        // In-place edits keep every ID.
        for (int i = 0; i < edited.size(); ++i)
            QCOMPARE(edited[i].id, grown[i].id);
    }

    // Thunderbird makes up an ID for a message without one from its headers, status lines
    // included, and rewrites those lines in place when the message is marked: the message is
    // still the row's, with the summary's marks and nothing to tell.
    void madeUpIdsSurviveStatusRewrites()
    {
        const ProfileCopy copy(QStringLiteral("mbox"));
        const QString &root = copy.root;
        const QString inbox = inboxOf(QStringLiteral("mbox"), root);
        // No Message-ID header, so Thunderbird makes one up from the headers, status lines
        // included.
        const QByteArray headers = "X-Mozilla-Status: 0000\nX-Mozilla-Status2: 00000000\n"
                                   "From: Ann <ann@example.org>\nSubject: Without an ID\n";
        const QByteArray mbox = "From - Mon Jan  5 10:00:00 2026\n" + headers + "\nText.\n\n";
        SummaryRow row;
        row.key = 1;
        row.flags = 0x1 | 0x4;
        row.subject = "Without an ID";
        // The ID is computed from the headers with status 0000, while the file holds a rewritten
        // status line, so the store must still match the row to the message.
        row.messageId = thunderbird::StoredMessageId(headers);
        QVERIFY(row.messageId.startsWith("md5:"));
        // The message starts at offset 0 of the file.
        row.storeToken = "0";
        QByteArray marked = mbox;
        // The status line is rewritten at the same length, as marking a message does.
        marked.replace("X-Mozilla-Status: 0000", "X-Mozilla-Status: 0005");
        QVERIFY(writeFileBytes(inbox, marked));
        // The summary's size is the file's current size, so the summary is not stale as a whole.
        QVERIFY(writeFileBytes(inbox + QStringLiteral(".msf"), morkSummary({row}, marked.size())));
        StoreClient client([root] { return root; });
        const QList<Listed> listed = listInbox(client);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].subject, QStringLiteral("Without an ID"));
        // Both marks come from the row's 0x1 and 0x4 bits.
        QCOMPARE(listed[0].unread, false);
        QCOMPARE(listed[0].flag, 2);
        QCOMPARE(client.skippedFiles(), QList<SkippedFile>());
        // A message with an ID of its own where the row's made-up one stood is another.
        QByteArray other = marked;
        // The message now has a Message-ID of its own, which differs from the row's made-up ID.
        // The summary is rewritten at the new size, so only this row disagrees.
        other.replace("Subject: Without an ID\n", "Message-ID: <x@y>\n");
        QVERIFY(writeFileBytes(inbox, other));
        QVERIFY(writeFileBytes(inbox + QStringLiteral(".msf"), morkSummary({row}, other.size())));
        StoreClient again([root] { return root; });
        listInbox(again);
        // Exactly one report of the summary for the row that no longer fits.
        QCOMPARE(again.skippedFiles().size(), 1);
    }

    // A row of the summary whose message is not where the row says costs only that row: the
    // message is looked for by its Message-ID, or else what stands there is listed as the file
    // has it; the other rows keep the summary's marks, and deleted messages stay hidden.
    void rowsJudgedOneByOne_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("subjects");
        QTest::addColumn<QList<bool>>("unread");
        QTest::addColumn<QString>("reason");
        // Swapping the first two messages keeps the file's size, so only a row-by-row check finds
        // the mismatch; the reason reports that the first row's message was found further on.
        QTest::newRow("two messages swapped, the file's size kept")
            << QStringLiteral("swap")
            << QStringList{QStringLiteral("Unread mbox message"),
                           QStringLiteral("Read mbox message"),
                           QStringLiteral("Grüße – mbox, flagged and unread"),
                           QStringLiteral("From lines in the mbox body")}
            << QList<bool>{true, false, true, false}
            << QStringLiteral("message 1 of the summary is not where the summary says; it was "
                              "found further on");
        // The message carries no status line, so the file says unread where the summary said
        // read.
        QTest::newRow("a message's Message-ID rewritten in place")
            << QStringLiteral("rewrite")
            << QStringList{QStringLiteral("Read mbox message"),
                           QStringLiteral("Unread mbox message"),
                           QStringLiteral("Grüße – mbox, flagged and unread"),
                           QStringLiteral("From lines in the mbox body")}
            << QList<bool>{false, true, true, true}
            << QStringLiteral("message 6 of the summary is not where the summary says; what "
                              "stands there is listed as the file has it");
    }
    // Each row changes the fixture mbox in one way and expects the listed subjects, the unread
    // marks and the start of the single report.
    void rowsJudgedOneByOne()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, subjects);
        QFETCH(QList<bool>, unread);
        QFETCH(QString, reason);
        const ProfileCopy copy(QStringLiteral("mbox"));
        const QString &root = copy.root;
        const QString inbox = inboxOf(QStringLiteral("mbox"), root);
        QList<QByteArray> messages = mboxMessages(inbox);
        // The fixture mbox holds six messages, deleted ones included.
        QVERIFY(messages.size() >= 6);
        if (change == QLatin1String("swap")) {
            std::swap(messages[0], messages[1]);
        } else {
            QByteArray &last = messages.last();
            // The last message's Message-ID changes by one letter, keeping the file's length.
            QVERIFY(last.contains("from-line.mbox@"));
            last.replace("from-line.mbox@", "from-lime.mbox@");
        }
        // The parts join back into the file, changed only as above.
        QVERIFY(writeFileBytes(inbox, messages.join()));
        StoreClient client([root] { return root; });
        const QList<Listed> listed = listInbox(client);
        QStringList listedSubjects;
        QList<bool> listedUnread;
        for (const Listed &l : listed)
            listedSubjects.append(l.subject), listedUnread.append(l.unread);
        QCOMPARE(listedSubjects, subjects);
        QCOMPARE(listedUnread, unread);
        const QList<SkippedFile> told = client.skippedFiles();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.front().file, inbox + QStringLiteral(".msf"));
        QVERIFY2(told.front().reason.startsWith(reason), qPrintable(told.front().reason));
        // Listing again must not add a second report.
        listInbox(client);
        QCOMPARE(client.skippedFiles().size(), 1);
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        for (const Listed &l : listed) {
            // Even the rows the report was about must resolve by ID, with the unread mark the
            // listing gave.
            auto item = (*session)->itemFromId(l.id);
            QVERIFY2(item, qPrintable(l.subject));
            QCOMPARE((*item)->property(QStringLiteral("UnRead")).toBool(), l.unread);
        }
    }

    void specialFilesInTheProfile_data()
    {
        QTest::addColumn<QString>("profile");
        // Relative to the profile root.
        QTest::addColumn<QString>("entry"); // in the profile, made a FIFO or a link
        QTest::addColumn<QString>("kind");
        // An index into the errors collected below, in the order Inbox 0, Calendar 1, Contacts 2.
        QTest::addColumn<int>("folder"); // where it is told: Inbox, Calendar or Contacts
        QTest::addColumn<int>("mails");  // the Inbox still lists
        const QString mbox = QStringLiteral("mbox");
        const QString maildir = QStringLiteral("maildir");
        const QString mboxSummary = QStringLiteral("Mail/Local Folders/Inbox.msf");
        const QString maildirInbox = QStringLiteral("Mail/pop.example.invalid/Inbox");
        const QString message = QStringLiteral("/cur/1797188239.M571876P4861Q1.vm.eml");
        // Each entry is tried as each of these kinds.
        for (const QString &kind : {QStringLiteral("FIFO"), QStringLiteral("link to a FIFO"),
                                    QStringLiteral("/dev/zero")}) {
            const QByteArray k = " is " + kind.toUtf8();
            // Without its summary every message of the file is listed.
            QTest::newRow("mbox summary" + k) << mbox << mboxSummary << kind << 0 << 5;
            QTest::newRow("maildir summary" + k)
                << maildir << maildirInbox + QStringLiteral(".msf") << kind << 0 << 4;
            QTest::newRow("maildir message" + k)
                << maildir << maildirInbox + message << kind << 0 << 3;
            QTest::newRow("calendar log" + k)
                << mbox << QStringLiteral("calendar-data/local.sqlite-wal") << kind << 1 << 4;
            QTest::newRow("calendar journal" + k)
                << maildir << QStringLiteral("calendar-data/local.sqlite-journal") << kind << 1
                << 4;
            QTest::newRow("address book journal" + k)
                << mbox << QStringLiteral("abook.sqlite-journal") << kind << 2 << 4;
        }
    }

    // A file of the profile that is not a regular file is not read, and is told with the
    // reason: a FIFO blocked the start for ever, and a log linked to /dev/zero was copied until
    // the disk was full. The rest of the profile reads as before.
    void specialFilesInTheProfile()
    {
        QFETCH(QString, profile);
        QFETCH(QString, entry);
        QFETCH(QString, kind);
        QFETCH(int, folder);
        QFETCH(int, mails);
        const ProfileCopy copy(profile);
        // A copy of the path, not a reference to copy.root, since the lambda below captures it by
        // value.
        const QString root = copy.root;
        const QString path = root + QLatin1Char('/') + entry;
        // The regular file goes first, so that the special kind can take its name.
        QFile::remove(path);
        QString fifo;
        QVERIFY(hostile::placeSpecial(kind, path, copy.dir.path(), &fifo));
        // 256 << 20 is 268,435,456 bytes, a 256 MiB cap that must be in place before any reading
        // starts.
        const hostile::FileSizeLimit limit(rlim_t(256) << 20);
        QVERIFY(limit.ok());
        // Shared through a shared_ptr so the results outlive the lambda; errors receives three
        // entries, Inbox, Calendar and Contacts, in that order.
        struct Read
        {
            QStringList errors;
            int mails = 0;
            QStringList skipped;
        };
        auto read = std::make_shared<Read>();
        // False when the reading has not ended within 60 seconds; the FIFO's path is handed over
        // as well.
        const bool ended = hostile::endsWithin(
            [root, read] {
                StoreClient client([root] { return root; });
                QString error;
                read->mails = int(listInbox(client, &error).size());
                read->errors.append(error);
                for (const DefaultFolder which :
                     {DefaultFolder::Calendar, DefaultFolder::Contacts}) {
                    error.clear();
                    subjectsOf(client, which, &error);
                    read->errors.append(error);
                }
                for (const SkippedFile &f : client.skippedFiles())
                    read->skipped.append(f.file + QStringLiteral(": ") + f.reason);
            },
            60000, {fifo});
        QVERIFY2(ended, "reading the profile blocked");
        // The named folder's error and every skipped-file report together must name the file and
        // say it is not a regular file.
        const QString told = read->errors[folder] + u'|' + read->skipped.join(u'|');
        QVERIFY2(told.contains(QFileInfo(path).fileName()), qPrintable(told));
        QVERIFY2(told.contains(QLatin1String("not a regular file")), qPrintable(told));
        // The Inbox still lists as many messages as the row expects.
        QCOMPARE(read->mails, mails);
        // Every folder other than the one named must open without an error.
        for (int f = 0; f < read->errors.size(); ++f) {
            if (f != folder)
                QVERIFY2(read->errors[f].isEmpty(), qPrintable(read->errors[f]));
        }
    }

    // Files that the summary does not list are not Thunderbird's messages; a listed message
    // whose file went is gone.
    void maildirFilesOutsideTheSummary()
    {
        const ProfileCopy copy(QStringLiteral("maildir"));
        const QString &root = copy.root;
        const QString cur = inboxOf(QStringLiteral("maildir"), root) + QStringLiteral("/cur/");
        // A file in cur that the summary does not name.
        QFile stray(cur + QStringLiteral("1797189999.M1P1Q1.other"));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.write("Subject: Not Thunderbird's\nMessage-ID: <stray@x>\n\nBody\n");
        stray.close();
        StoreClient client([root] { return root; });
        QList<Listed> listed = listInbox(client);
        // Four messages: the stray file is not among them.
        QCOMPARE(listed.size(), 4);
        const QString unreadId = listed[1].id;
        const QJsonArray expected =
            madeBy(QStringLiteral("maildir"))[QStringLiteral("inbox")].toArray();
        // The token recorded for the second message is its file name in cur; deleting the file
        // removes that message.
        QVERIFY(QFile::remove(cur + expected[1].toObject()[QStringLiteral("token")].toString()));
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        // The client that listed it must now report kGone for its ID.
        const auto gone = (*session)->itemFromId(unreadId);
        QVERIFY(!gone);
        QCOMPARE(gone.error(), kGone);
        // Listing again drops the message whose file is gone.
        listed = listInbox(client);
        QCOMPARE(listed.size(), 3);
    }

    // The live mbox: Thunderbird compacts it while the window shows the old listing. Each ID
    // still gives its own message or "gone", never another.
    void compactedInboxKeepsIds()
    {
        const ProfileCopy copy(QStringLiteral("mbox"));
        const QString &root = copy.root;
        const QString inbox = inboxOf(QStringLiteral("mbox"), root);
        StoreClient client([root] { return root; });
        const QList<Listed> before = listInbox(client);
        QCOMPARE(before.size(), 4);
        // Compaction keeps the listed messages, drops the deleted ones, and rewrites the file.
        QList<QByteArray> kept = mboxMessages(inbox);
        // Simulates compaction: messages whose subjects begin Deleted or Trashed are dropped, and
        // the file is rewritten.
        kept.removeIf([](const QByteArray &message) {
            return message.contains("Subject: Deleted") || message.contains("Subject: Trashed");
        });
        QCOMPARE(kept.size(), 4);
        // Swapping the first and last kept messages moves every offset the old listing knew about.
        std::swap(kept[0], kept[3]);
        QVERIFY(writeFileBytes(inbox, kept.join()));
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        // Each old ID must resolve to its own subject, never to the message that now stands at its
        // old offset.
        for (const Listed &l : before) {
            auto item = (*session)->itemFromId(l.id);
            QVERIFY2(item, qPrintable(l.subject));
            QCOMPARE((*item)->defaultText(), l.subject);
        }
    }

    // Thunderbird rewrites the summary while the window is open: a message read since, and one
    // deleted since (its bytes still in the file), read as the summary now has them.
    void summaryRewrittenWhileOpen()
    {
        const ProfileCopy copy(QStringLiteral("mbox"));
        const QString &root = copy.root;
        const QString inbox = inboxOf(QStringLiteral("mbox"), root);
        StoreClient client([root] { return root; });
        const QList<Listed> before = listInbox(client);
        QCOMPARE(before.size(), 4);
        // The second listed message starts out unread.
        QVERIFY(before[1].unread);
        // The session that reads the details stays open across the change.
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        auto wasUnread = (*session)->itemFromId(before[1].id);
        QVERIFY(wasUnread);
        QVERIFY((*wasUnread)->property(QStringLiteral("UnRead")).toBool());
        // Rows 0, 1 and 3 of Thunderbird's list, all marked read (0x1) and given the subject "s";
        // leaving out row 2 marks that message deleted.
        const QJsonArray made = madeBy(QStringLiteral("mbox"))[QStringLiteral("inbox")].toArray();
        QList<SummaryRow> rows;
        for (int i : {0, 1, 3}) {
            const QJsonObject m = made[i].toObject();
            rows.append({quint32(m[QStringLiteral("key")].toInt()), 0x1, "s",
                         m[QStringLiteral("id")].toString().toLatin1(),
                         m[QStringLiteral("token")].toString().toLatin1()});
        }
        QFile msf(inbox + QStringLiteral(".msf"));
        QVERIFY(msf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Written at the file's current size, so the new summary is taken as up to date.
        msf.write(morkSummary(rows, QFileInfo(inbox).size()));
        msf.close();
        // The same session reads the new summary: the message is now read.
        auto nowRead = (*session)->itemFromId(before[1].id);
        QVERIFY(nowRead);
        QCOMPARE((*nowRead)->property(QStringLiteral("UnRead")).toBool(), false);
        // before[2] is the message left out of the new rows, so its ID must fail.
        auto deleted = (*session)->itemFromId(before[2].id);
        QVERIFY(!deleted);
        QCOMPARE(deleted.error(), kGone);
        // Three listed and nothing reported, even though the subjects in the new summary are all
        // "s".
        QCOMPARE(listInbox(client).size(), 3);
        QCOMPARE(client.skippedFiles(), QList<SkippedFile>());
    }

    // Thunderbird writes its mbox as mboxrd: a body line that begins with "From " or with ">"s
    // and "From " gets one ">" more, which the reader takes off again.
    void fromLinesReadAsWritten()
    {
        // The fixture is read where it lies, without a copy; nothing here changes it.
        const QString root = kData + QStringLiteral("/mbox");
        StoreClient client([root] { return root; });
        const QList<Listed> listed = listInbox(client);
        QCOMPARE(listed.size(), 4);
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        auto item = (*session)->itemFromId(listed[3].id);
        QVERIFY(item);
        QCOMPARE((*item)->defaultText(), QStringLiteral("From lines in the mbox body"));
        const QString body = (*item)->property(QStringLiteral("Body")).toString();
        QVERIFY2(
            body.contains(QLatin1String("\nFrom the start of a line.\r\n>From already quoted.")),
            qPrintable(body));
    }

    // Reading everything the profile offers leaves every file of it as it was, byte for byte,
    // with no file added (no lock, journal or shared-memory file of ours).
    void profileIsLeftUntouched_data() { inboxAsThunderbirdShowsIt_data(); }
    void profileIsLeftUntouched()
    {
        QFETCH(QString, profile);
        const ProfileCopy copy(profile);
        const QString &root = copy.root;
        const QMap<QString, QString> before = fingerprint(root);
        QStringList entries;
        // System entries are included too, so any new file, of whatever type, shows up in the
        // comparison.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries.append(it.next());
        entries.sort();

        StoreClient client([root] { return root; });
        ItemArray items;
        int read = 0;
        // Each item kind loads its headers into items; every row with an entry ID is then opened
        // and its body read, so reading details is covered as well as listing.
        for (const ItemKindRow &kind : ItemKinds()) {
            (void)kind.headerLoader(client, items);
            auto session = client.getNamespace(QStringLiteral("MAPI"));
            QVERIFY(session);
            for (int row = 0; row < items.rowCount(); ++row) {
                const QString id = items.cell(row, HeaderColumn::EntryID).toString();
                if (id.isEmpty())
                    continue;
                auto item = (*session)->itemFromId(id);
                QVERIFY(item);
                (void)(*item)->property(QStringLiteral("Body"));
                ++read;
            }
        }
        // At least four bodies were read, so the walk really took place.
        QVERIFY(read >= 4);
        // Every file's fingerprint must be the same as before the reading.
        QCOMPARE(fingerprint(root), before);
        QStringList after;
        QDirIterator again(root,
                           QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (again.hasNext())
            after.append(again.next());
        after.sort();
        // The sorted list of entries must match exactly: nothing added, nothing removed.
        QCOMPARE(after, entries);
    }

    // Where the default account keeps its Inbox, as prefs.js says it.
    void accountsAndFolders_data()
    {
        QTest::addColumn<QByteArray>("prefs");
        // Relative to the profile root; empty means no Inbox is put anywhere.
        QTest::addColumn<QString>("inbox"); // where the fixture's Inbox is put; empty: none
        QTest::addColumn<QString>("error");
        // Prefs for a Local Folders server alone; the rows below add to them.
        const QByteArray local =
            "user_pref(\"mail.accountmanager.localfoldersserver\", \"server1\");\n"
            "user_pref(\"mail.server.server1.directory-rel\", \"[ProfD]Mail/Local Folders\");\n"
            "user_pref(\"mail.server.server1.type\", \"none\");\n";
        QTest::newRow("only Local Folders")
            << local << QStringLiteral("Mail/Local Folders/Inbox") << QString();
        // The default account is a POP server deferred to Local Folders, so the Inbox is looked
        // for in Local Folders.
        QTest::newRow("POP deferred to Local Folders")
            << QByteArray(local +
                          "user_pref(\"mail.accountmanager.defaultaccount\", \"account2\");\n"
                          "user_pref(\"mail.accountmanager.accounts\", \"account2,account1\");\n"
                          "user_pref(\"mail.account.account1.server\", \"server1\");\n"
                          "user_pref(\"mail.account.account2.server\", \"server2\");\n"
                          "user_pref(\"mail.server.server2.type\", \"pop3\");\n"
                          "user_pref(\"mail.server.server2.deferred_to_account\", \"account1\");\n"
                          "user_pref(\"mail.server.server2.directory-rel\", "
                          "\"[ProfD]Mail/pop.example.org\");\n")
            << QStringLiteral("Mail/Local Folders/Inbox") << QString();
        // A feed account as the default still yields the Local Folders Inbox.
        QTest::newRow("default account is a feed: Local Folders")
            << QByteArray(local +
                          "user_pref(\"mail.accountmanager.defaultaccount\", \"account3\");\n"
                          "user_pref(\"mail.account.account3.server\", \"server3\");\n"
                          "user_pref(\"mail.server.server3.type\", \"rss\");\n")
            << QStringLiteral("Mail/Local Folders/Inbox") << QString();
        // The relative path names a folder that does not exist and the absolute one names where
        // the Inbox is; @ROOT@ is replaced with the profile's path before writing.
        QTest::newRow("relative path wrong, absolute right")
            << QByteArray(
                   "user_pref(\"mail.accountmanager.localfoldersserver\", \"server1\");\n"
                   "user_pref(\"mail.server.server1.directory-rel\", \"[ProfD]Mail/Gone\");\n"
                   "user_pref(\"mail.server.server1.directory\", \"@ROOT@/Mail/Moved\");\n")
            << QStringLiteral("Mail/Moved/Inbox") << QString();
        QTest::newRow("no account")
            << QByteArray("user_pref(\"mail.rights.version\", 1);\n") << QString()
            << QStringLiteral("the profile has no mail account");
        // The prefs name Local Folders, but no Inbox is copied there.
        QTest::newRow("account folder missing")
            << local << QString() << QStringLiteral("the mail folder of the account");
    }
    void accountsAndFolders()
    {
        QFETCH(QByteArray, prefs);
        QFETCH(QString, inbox);
        QFETCH(QString, error);
        QTemporaryDir dir;
        // A comma in the profile's folder name.
        const QString root = dir.filePath(QStringLiteral("profile, with a comma"));
        QDir().mkpath(root);
        QFile p(root + QStringLiteral("/prefs.js"));
        QVERIFY(p.open(QIODevice::WriteOnly));
        // replace changes prefs itself; encodeName gives the path in the file system's encoding.
        p.write(prefs.replace("@ROOT@", QFile::encodeName(root)));
        p.close();
        if (!inbox.isEmpty()) {
            const QString source = kData + QStringLiteral("/mbox/Mail/Local Folders/Inbox");
            const QString target = root + QLatin1Char('/') + inbox;
            QDir().mkpath(QFileInfo(target).path());
            // The fixture's Inbox and its summary go together, so the summary describes the file
            // next to it.
            QVERIFY(QFile::copy(source, target));
            QVERIFY(QFile::copy(source + QStringLiteral(".msf"), target + QStringLiteral(".msf")));
        }
        StoreClient client([root] { return root; });
        QString failure;
        const QList<Listed> listed = listInbox(client, &failure);
        if (error.isEmpty()) {
            QCOMPARE(failure, QString());
            QCOMPARE(listed.size(), 4);
            QCOMPARE(client.skippedFiles(), QList<SkippedFile>());
        } else {
            // The failure begins with the row's text, and StoreFoldersAt fails for the profile as
            // well.
            QVERIFY2(failure.startsWith(error), qPrintable(failure));
            QVERIFY(!StoreFoldersAt(root));
        }
    }

    // Events, tasks and contacts come out of Thunderbird's databases through the readers the
    // .ics and .vcf files use.
    void calendarAndContacts_data() { inboxAsThunderbirdShowsIt_data(); }
    void calendarAndContacts()
    {
        QFETCH(QString, profile);
        const ProfileCopy copy(profile);
        const QString &root = copy.root;
        StoreClient client([root] { return root; });
        QString error;
        QStringList events = subjectsOf(client, DefaultFolder::Calendar, &error);
        QCOMPARE(error, QString());
        // Sorted, since the test does not depend on the database's order.
        events.sort();
        QCOMPARE(events, (QStringList{QStringLiteral("Call with the New York office"),
                                      QStringLiteral("Midsummer holiday"),
                                      QStringLiteral("Weekly review")}));
        // error is not cleared between calls; it is checked again only after the contacts call.
        QCOMPARE(subjectsOf(client, DefaultFolder::Tasks, &error),
                 QStringList{QStringLiteral("Renew the passport")});
        QStringList cards = subjectsOf(client, DefaultFolder::Contacts, &error);
        QCOMPARE(error, QString());
        // After sorting, the card containing Lovelace comes first.
        cards.sort();
        QCOMPARE(cards.size(), 2);
        QVERIFY2(cards[0].contains(QLatin1String("Lovelace")), qPrintable(cards[0]));
        QVERIFY2(cards[1].contains(QStringLiteral("Ørsted")), qPrintable(cards[1]));
        QCOMPARE(client.skippedFiles(), QList<SkippedFile>());
    }

    // Thunderbird changes an event and deletes another while the window shows them.
    void calendarEditedWhileOpen()
    {
        const ProfileCopy copy(QStringLiteral("mbox"));
        const QString &root = copy.root;
        const QString db = root + QStringLiteral("/calendar-data/local.sqlite");
        StoreClient client([root] { return root; });
        // IDs are taken before the database changes and resolved afterwards through the same
        // client.
        const QString timed =
            idOf(client, DefaultFolder::Calendar, QStringLiteral("Call with the New York office"));
        const QString weekly =
            idOf(client, DefaultFolder::Calendar, QStringLiteral("Weekly review"));
        const QString allDay =
            idOf(client, DefaultFolder::Calendar, QStringLiteral("Midsummer holiday"));
        QVERIFY(!timed.isEmpty() && !weekly.isEmpty() && !allDay.isEmpty());
        // Changes one event's title and deletes another event along with its recurrence rows, as a
        // separate process would.
        QVERIFY(runSql(db,
                       "UPDATE cal_events SET title = 'Call moved' "
                       "WHERE id = 'timed@sonavell.example';"
                       "DELETE FROM cal_events WHERE id = 'weekly@sonavell.example';"
                       "DELETE FROM cal_recurrence WHERE item_id = 'weekly@sonavell.example';"));
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        // The edited title must come from the database as it is now.
        auto moved = (*session)->itemFromId(timed);
        QVERIFY2(moved, qPrintable(moved.error()));
        QCOMPARE((*moved)->defaultText(), QStringLiteral("Call moved"));
        auto gone = (*session)->itemFromId(weekly);
        QVERIFY(!gone);
        QCOMPARE(gone.error(), kGone);
        auto kept = (*session)->itemFromId(allDay);
        QVERIFY(kept);
        QCOMPARE((*kept)->defaultText(), QStringLiteral("Midsummer holiday"));
    }

    // Thunderbird holds its database locked, a change half written: what was committed is read,
    // and the lock is neither waited for nor disturbed.
    void lockedDatabaseIsReadThroughASnapshot()
    {
        const ProfileCopy copy(QStringLiteral("mbox"));
        const QString &root = copy.root;
        const QString db = root + QStringLiteral("/calendar-data/local.sqlite");
        QProcess holder;
        // Merged channels, so the ".print held" output is read from whichever stream it arrives
        // on.
        holder.setProcessChannelMode(QProcess::MergedChannels);
        // Interactive, so that it answers at once through the pipe.
        holder.start(QStringLiteral("sqlite3"), {QStringLiteral("-interactive"), db});
        QVERIFY(holder.waitForStarted());
        QByteArray said;
        // An exclusive lock and an open transaction with an uncommitted update; "held" is printed
        // only once those lines have been run.
        holder.write("PRAGMA locking_mode = EXCLUSIVE;\nBEGIN EXCLUSIVE;\n"
                     "UPDATE cal_events SET title = 'Not yet';\n.print held\n");
        // QTRY_VERIFY keeps collecting output until "held" appears or the holder exits, within its
        // default timeout.
        QTRY_VERIFY((said += holder.readAll()).contains("held") ||
                    holder.state() != QProcess::Running);
        // The holder must still be running, or the lock is not held.
        QCOMPARE(holder.state(), QProcess::Running);
        StoreClient client([root] { return root; });
        QElapsedTimer timer;
        timer.start();
        QString error;
        QStringList events = subjectsOf(client, DefaultFolder::Calendar, &error);
        QCOMPARE(error, QString());
        // Calendar reading must not wait on the lock: under 5 seconds.
        QVERIFY(timer.elapsed() < 5000);
        // The three committed events, and none carrying the uncommitted title.
        QCOMPARE(events.size(), 3);
        QVERIFY(!events.contains(QStringLiteral("Not yet")));
        // The transaction is rolled back before exit, leaving the database as it was.
        holder.write("ROLLBACK;\n.quit\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }

    // What the calendar database says of itself decides; the rest of the profile still reads.
    void calendarDatabaseProblems_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("prefsLine");
        QTest::addColumn<QString>("error"); // empty: no failure
        QTest::addColumn<int>("events");
        // The error must contain the version number found.
        QTest::newRow("unknown schema version")
            << QByteArray("UPDATE cal_calendar_schema_version SET version = 99;") << QByteArray()
            << QStringLiteral("99") << 0;
        // No error, no events.
        QTest::newRow("calendar disabled in Thunderbird")
            << QByteArray()
            << QByteArray("user_pref(\"calendar.registry.8cf2cad2-e507-4896-b7e7-48a120f33bd6."
                          "disabled\", true);\n")
            << QString() << 0;
        // The garble branch overwrites the database with 8192 'x' bytes; the error must name the
        // file.
        QTest::newRow("not a database")
            << QByteArray("garble") << QByteArray() << QStringLiteral("local.sqlite") << 0;
    }
    void calendarDatabaseProblems()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, prefsLine);
        QFETCH(QString, error);
        QFETCH(int, events);
        const ProfileCopy copy(QStringLiteral("mbox"));
        const QString &root = copy.root;
        const QString db = root + QStringLiteral("/calendar-data/local.sqlite");
        if (sql == "garble") {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(8192, 'x'));
        } else if (!sql.isEmpty()) {
            QVERIFY(runSql(db, sql));
        }
        // Appended after the fixture's own prefs.
        if (!prefsLine.isEmpty()) {
            QFile p(root + QStringLiteral("/prefs.js"));
            QVERIFY(p.open(QIODevice::Append));
            p.write(prefsLine);
        }
        StoreClient client([root] { return root; });
        QString failure;
        const QStringList listed = subjectsOf(client, DefaultFolder::Calendar, &failure);
        if (error.isEmpty())
            QCOMPARE(failure, QString());
        else
            QVERIFY2(failure.contains(error), qPrintable(failure));
        QCOMPARE(listed.size(), events);
        // The Inbox and the contacts still read, whatever happened to the calendar.
        QCOMPARE(listInbox(client).size(), 4);
        QCOMPARE(subjectsOf(client, DefaultFolder::Contacts).size(), 2);
    }

    // An IMAP account's file holds only what was kept for offline use: messages without a copy
    // there, and those deleted on the server but not yet expunged, are not listed.
    void imapOfflineStore()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        QFile p(root + QStringLiteral("/prefs.js"));
        QVERIFY(p.open(QIODevice::WriteOnly));
        // A single IMAP account as default, whose folders live under ImapMail.
        p.write("user_pref(\"mail.accountmanager.defaultaccount\", \"account1\");\n"
                "user_pref(\"mail.account.account1.server\", \"server1\");\n"
                "user_pref(\"mail.server.server1.type\", \"imap\");\n"
                "user_pref(\"mail.server.server1.directory-rel\", "
                "\"[ProfD]ImapMail/imap.example.org\");\n");
        p.close();
        const QString inbox = root + QStringLiteral("/ImapMail/imap.example.org/INBOX");
        QDir().mkpath(QFileInfo(inbox).path());
        QVERIFY(QFile::copy(kData + QStringLiteral("/mbox/Mail/Local Folders/Inbox"), inbox));
        const QJsonArray made = madeBy(QStringLiteral("mbox"))[QStringLiteral("inbox")].toArray();
        const auto token = [&](int i) {
            return made[i].toObject()[QStringLiteral("token")].toString().toLatin1();
        };
        // Fields are key, flags, subject, Message-ID and token. Rows 104 and 199 have no token, so
        // the file holds no copy of them; row 106 has one but is still expected to be left out, by
        // its flags alone, the case the test's comment calls deleted on the server.
        const QList<SummaryRow> rows{
            {101, 0x81, "Read", "read.mbox@sonavell.example", token(0)},
            {102, 0x80, "Unread", "unread.mbox@sonavell.example", token(1)},
            {104, 0x4, "Flagged", "flagged.mbox@sonavell.example", {}},
            {106, 0x200081, "From lines", "from-line.mbox@sonavell.example", token(3)},
            {199, 0x0, "Only on the server", "server@x", {}},
        };
        QFile msf(inbox + QStringLiteral(".msf"));
        QVERIFY(msf.open(QIODevice::WriteOnly));
        // Written at the file's current size, so the summary is not stale.
        msf.write(morkSummary(rows, QFileInfo(inbox).size()));
        msf.close();
        StoreClient client([root] { return root; });
        QString error;
        QStringList listed;
        // A "*" prefix marks a message as unread.
        for (const Listed &l : listInbox(client, &error))
            listed.append((l.unread ? QStringLiteral("*") : QString()) + l.subject);
        QCOMPARE(error, QString());
        // Listed subjects come from the file, not from the short subjects in the rows.
        QCOMPARE(listed, (QStringList{QStringLiteral("Read mbox message"),
                                      QStringLiteral("*Unread mbox message")}));
        QCOMPARE(client.skippedFiles(), QList<SkippedFile>());
    }

    void notAProfile()
    {
        QTemporaryDir dir;
        // A folder with prefs.js is taken for a profile, and says what it lacks.
        QFile p(dir.filePath(QStringLiteral("prefs.js")));
        QVERIFY(p.open(QIODevice::WriteOnly));
        p.close();
        const auto present = StoreFoldersAt(dir.path());
        QVERIFY(!present);
        QVERIFY2(present.error().contains(QLatin1String("Thunderbird profile")),
                 qPrintable(present.error()));
        // A session still opens on such a folder; asking it for notes gives the fixed refusal.
        StoreClient client([root = dir.path()] { return root; });
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        QCOMPARE((*session)->defaultFolder(DefaultFolder::Notes).error(),
                 QStringLiteral("Thunderbird keeps no notes"));
    }

    void prefsAsThunderbirdWritesThem_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        // Each row gives prefs text, a pref name, and the value expected for it; an invalid
        // QVariant means no value at all.
        QTest::newRow("string") << QByteArray("user_pref(\"a.b\", \"c d\");") << "a.b"
                                << QVariant(QStringLiteral("c d"));
        QTest::newRow("escapes")
            << QByteArray("user_pref(\"p\", \"[ProfD]Mail/\\\"x\\\"\\\\y\\u00e9\\n\");") << "p"
            << QVariant(QStringLiteral("[ProfD]Mail/\"x\"\\yé\n"));
        QTest::newRow("UTF-8 as written") << QByteArray("user_pref(\"n\", \"Zoë, Ørsted\");") << "n"
                                          << QVariant(QStringLiteral("Zoë, Ørsted"));
        // Integers come back as qint64; a QVariant holding an int would not compare equal.
        QTest::newRow("integer") << QByteArray("user_pref(\"i\", -42);") << "i"
                                 << QVariant(qint64(-42));
        QTest::newRow("boolean") << QByteArray("user_pref(\"b\", true);") << "b" << QVariant(true);
        // The commented-out pref and the stray "garbage(" do not keep the later user_pref from
        // being read.
        QTest::newRow("after comments and garbage")
            << QByteArray("// c\n/* user_pref(\"x\", 1); */\ngarbage(\nuser_pref(\"x\", 2);") << "x"
            << QVariant(qint64(2));
        // A string with no closing quote gives the pref no value of any type.
        QTest::newRow("unterminated string is no value")
            << QByteArray("user_pref(\"x\", \"open\n);") << "x" << QVariant();
        // A ");" and an escaped user_pref inside a string stay part of that string.
        QTest::newRow("text with ); inside")
            << QByteArray("user_pref(\"s\", \"a); user_pref(\\\"t\\\", 1\");") << "s"
            << QVariant(QStringLiteral("a); user_pref(\"t\", 1"));
    }
    void prefsAsThunderbirdWritesThem()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        const thunderbird::Prefs prefs = thunderbird::Prefs::parse(text);
        QVariant got;
        // String, integer, then boolean: the first type found wins; a null string means the pref
        // is not a string.
        if (const QString s = prefs.string(name); !s.isNull())
            got = s;
        else if (auto i = prefs.integer(name))
            got = *i;
        else if (auto b = prefs.boolean(name))
            got = *b;
        QCOMPARE(got, value);
        // No row may produce a pref named t, not even the one quoted inside the string.
        QVERIFY(!prefs.contains(QStringLiteral("t")));
    }
};

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_ProfileStore)
#include "tst_profilestore.moc"
