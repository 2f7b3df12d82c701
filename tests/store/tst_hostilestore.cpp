/*
 * Feeds the store and its parsers input that is nested very deep, very large, oddly named, of no
 * known format, or not a regular file, and checks that each is read in bounded time with the
 * expected result. A file is either listed or reported as skipped with a reason, and a folder that
 * cannot be read fails with one. Store tests build a small folder with makeStore and compare it
 * against listPlainStore's listing of the same folder without the hostile entry. listStore runs
 * the three loaders on a thread of its own, so a read that blocks fails the test after a timeout.
 * Parser tests call the mail, vCard, HTML and subject helpers directly from data rows.
 */
#include "storefixture.h"

#include "inspect/inspect.h"
#include "platform/openstore/fieldtable.h"
#include "platform/openstore/mimemail.h"
#include "platform/vcard/vcardreader.h"

#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sonavell;

namespace sonavell {
// Shown by QCOMPARE when lists of skipped files differ.
char *toString(const SkippedFile &f)
{
    // Gives QCOMPARE a printable "file: reason" form when lists of SkippedFile differ.
    return QTest::toString(f.file + QStringLiteral(": ") + f.reason);
}
} // namespace sonavell

namespace {

// Address groups nested depth deep, never closed: what overflowed the parsers' stacks.
QByteArray nestedGroups(int depth)
{
    // nestedGroups(3) gives "g:g:g:": three groups opened and none closed.
    return QByteArray("g:").repeated(depth);
}

QStringList addresses(const QList<mime::Mailbox> &list)
{
    QStringList result;
    // Only the address is kept, so display names play no part in the comparison.
    for (const mime::Mailbox &m : list)
        result.append(m.address);
    return result;
}

const QByteArray kCalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Sonavell tests//EN\r\n"
                             "BEGIN:VEVENT\r\nUID:1\r\nSUMMARY:Planning\r\n"
                             "DTSTART:20260105T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

QByteArray card(const QByteArray &name)
{
    // card("X") gives a version 3.0 card whose FN is X and whose N is X;;;;.
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nN:" + name + ";;;;\r\nEND:VCARD\r\n";
}

// Files are named by their bytes: names that are not UTF-8 must reach the disk as they are.
bool writeFile(const QString &root, const QByteArray &relative, const QByteArray &bytes)
{
    // The path is built from bytes and passed to open() unchanged, so a name that is not valid
    // UTF-8 reaches the disk as given; O_TRUNC replaces a file already there.
    const QByteArray path = QFile::encodeName(root) + '/' + relative;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure, and close must succeed as well.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// An Inbox Maildir with one mail, a calendar file and a folder of contacts; the entry named
// instead is left for the test to make.
bool makeStore(const QString &root, const QByteArray &instead = {})
{
    // Steps are joined with &&, so no step runs after the first one fails.
    bool ok = true;
    // instead = "Inbox" leaves out the whole Maildir, "Calendar.ics" leaves out the calendar file,
    // and "Contacts.vcf" leaves out the Contacts folder, so the test can put its own entry in that
    // place.
    if (instead != "Inbox") {
        for (const char *sub : {"/Inbox/cur", "/Inbox/new", "/Inbox/tmp"})
            ok = ok && QDir().mkpath(root + QLatin1String(sub));
        ok = ok && writeFile(root, "Inbox/cur/1700000001.M1.host:2,S",
                             "From: Ann <ann@example.com>\nSubject: Hello\n\nHi.\n");
    }
    if (instead != "Calendar.ics")
        ok = ok && writeFile(root, "Calendar.ics", kCalendar);
    if (instead == "Contacts.vcf")
        return ok;
    ok = ok && QDir().mkpath(root + QStringLiteral("/Contacts"));
    return ok && writeFile(root, "Contacts/a.vcf", card("Ann Example"));
}

struct Listing
{
    QStringList errors; // per folder; empty when it was listed
    // One list of rows per folder, in the order of kFolders.
    QList<QStringList> rows;
    // The files the client reported as skipped after all three loads.
    QList<SkippedFile> skipped;
};

// This order matches the loaders in listStore and the failingFolder index: 0 the Inbox, 1 the
// calendar, 2 the contacts.
const QStringList kFolders = {QStringLiteral("Inbox"), QStringLiteral("Calendar"),
                              QStringLiteral("Contacts")};

// Lists the folders on a thread of its own: a read that blocks must fail the test, not hang it.
void listStore(const QString &root, Listing &listing)
{
    // Shared so that the result stays alive if the thread is left running after a timeout; the
    // thread writes only into this copy.
    auto result = std::make_shared<Listing>();
    QThread *thread = QThread::create([root, result] {
        // The client is made on the worker thread, so every read happens there.
        OpenFormatClient client([root] { return root; });
        ItemArray items;
        // An error is stored as text and success as an empty string, so errors and rows always
        // have one entry per loader in the same positions.
        for (auto load : {GetInboxHeaders, GetAppointmentHeaders, GetContactHeaders}) {
            const Status loaded = load(client, items);
            result->errors.append(loaded ? QString() : loaded.error());
            result->rows.append(listedRows(items));
        }
        result->skipped = client.skippedFiles();
    });
    thread->start();
    // A thread that never ends is left behind: the failure is what matters.
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 60000);
    // Reached only after the thread has finished; on a timeout the macro has already returned and
    // neither the thread nor the result is touched.
    delete thread;
    listing = *result;
}

// What the store lists with nothing hostile in it: every folder lists something.
void listPlainStore(Listing &listing)
{
    QTemporaryDir plain;
    QVERIFY(makeStore(plain.path()));
    // The plain store is the baseline that the hostile listings are compared against; an empty
    // folder here would make that comparison prove nothing.
    listStore(plain.path(), listing);
    for (const QStringList &rows : listing.rows)
        QVERIFY(!rows.isEmpty());
}

// Lists a store with an entry that is not a regular file at path: the folder that has it fails
// with the reason, or (failingFolder -1) the entry is told as skipped alone.
void verifyNotRegular(const QString &root, const Listing &expected, const QByteArray &entry,
                      const QString &path, int failingFolder)
{
    Listing listing;
    listStore(root, listing);
    // A timeout inside listStore stops the check here, since a failure in a helper returns only
    // from the helper.
    if (QTest::currentTestFailed())
        return;
    for (int f = 0; f < kFolders.size(); ++f) {
        if (f == failingFolder) {
            // The failing folder's error must give both the reason and the entry's name.
            QVERIFY2(listing.errors[f].contains(QLatin1String("not a regular file")),
                     qPrintable(listing.errors[f]));
            QVERIFY2(listing.errors[f].contains(QString::fromUtf8(entry)),
                     qPrintable(listing.errors[f]));
        } else {
            QVERIFY2(listing.errors[f].isEmpty(), qPrintable(listing.errors[f]));
            // Any other folder must list without an error and give exactly the baseline rows.
            QCOMPARE(listing.rows[f], expected.rows[f]);
        }
    }
    const QList<SkippedFile> skipped =
        failingFolder < 0 ? QList<SkippedFile>{{path, QStringLiteral("not a regular file")}}
                          : QList<SkippedFile>{};
    QCOMPARE(listing.skipped, skipped);
    // The store has the folder it cannot read, so the tools count it as not read.
    if (failingFolder >= 0) {
        const auto present = StoreFoldersPresent(root);
        QVERIFY2(present, qPrintable(present.error()));
        // Maps the failingFolder index, in the order of kFolders, back to the DefaultFolder it
        // stands for.
        const DefaultFolder folders[] = {DefaultFolder::Inbox, DefaultFolder::Calendar,
                                         DefaultFolder::Contacts};
        QVERIFY(present->contains(folders[failingFolder]));
    }
}

// An Inbox of Ann's mail as given and Bob's short one after it: both must be listed.
void listAnnAndBob(StoreFixture &store, const QByteArray &ann, MailClient &client, ItemArray &items)
{
    // The Inbox is a single mbox file: the given message, then a short second one with its own
    // "From " separator.
    store.write(QStringLiteral("Inbox"), ann + "From bob@example.com Mon Jan  5 11:00:00 2026\n"
                                               "From: Bob <bob@example.com>\nSubject: Short\n\n"
                                               "Body.\n");
    const Status listed = GetInboxHeaders(client, items);
    QVERIFY2(listed.ok(), qPrintable(listed.error()));
    // Neither message has a status, so both captions carry the unread mark, in the order they
    // appear in the file.
    QCOMPARE(listedRows(items),
             (QStringList{QStringLiteral("*Ann-Long"), QStringLiteral("*Bob-Short")}));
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
        // A named group and an empty one: the group's member counts as an address, and the empty
        // group adds none.
        QTest::newRow("plain group")
            << QByteArray("Team: ann@example.com;") << QByteArray("undisclosed-recipients:;") << ann
            << QStringList();
        // Members of both the inner and the outer group are listed, and a colon inside a quoted
        // display name opens no group.
        QTest::newRow("group in a group")
            << QByteArray("Outer: Inner: ann@example.com;, bob@example.com;")
            << QByteArray("\"Odd: name\" <cc@example.com>")
            << QStringList{QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com")}
            << QStringList{QStringLiteral("cc@example.com")};
        // With the address 20,000 groups down, To comes out empty while Cc is still read.
        QTest::newRow("20,000 deep")
            << nestedGroups(20000) + "ann@example.com" << QByteArray("cc@example.com")
            << QStringList() << QStringList{QStringLiteral("cc@example.com")};
        QTest::newRow("50,000 deep")
            << nestedGroups(50000) << QByteArray("cc@example.com") << QStringList()
            << QStringList{QStringLiteral("cc@example.com")};
        // The fold (CRLF and a blank) continues the header, so the nesting runs on across it to
        // 50,000 in all.
        QTest::newRow("50,000 deep, folded")
            << nestedGroups(25000) + "\r\n " + nestedGroups(25000) << QByteArray("cc@example.com")
            << QStringList() << QStringList{QStringLiteral("cc@example.com")};
        QTest::newRow("deep Cc, To kept")
            << QByteArray("ann@example.com") << nestedGroups(50000) << ann << QStringList();
        // GMime skips an address it cannot read and goes on into the groups behind it.
        QTest::newRow("unclosed < before 50,000")
            << "<x@example.org, " + nestedGroups(50000) << QByteArray("cc@example.com")
            << QStringList{QStringLiteral("x@example.org")}
            << QStringList{QStringLiteral("cc@example.com")};
        // An unclosed quote loses every To address, while an unclosed < still keeps the one
        // address before its comma.
        QTest::newRow("unclosed quote before 50,000")
            << "\"x, " + nestedGroups(50000) << QByteArray("cc@example.com") << QStringList()
            << QStringList{QStringLiteral("cc@example.com")};
        QTest::newRow("unclosed quote and <, folded, in Cc")
            << QByteArray("ann@example.com")
            << "\"x <y@example.org, " + nestedGroups(25000) + "\r\n\t" + nestedGroups(25000) << ann
            << QStringList{QStringLiteral("y@example.org")};
        QTest::newRow("unclosed comment before 50,000")
            << "(x " + nestedGroups(50000) << QByteArray("cc@example.com") << QStringList()
            << QStringList{QStringLiteral("cc@example.com")};
        // Colons where no group begins are no cause to lose an address.
        QByteArray names;
        QStringList many;
        // Each display name is quoted and holds "Re:", which must not be taken for a group.
        for (int i = 0; i < 200; ++i) {
            names += "\"Re: list " + QByteArray::number(i) + "\" <p" + QByteArray::number(i) +
                     "@example.org>, ";
            many.append(QStringLiteral("p%1@example.org").arg(i));
        }
        // Drops the ", " after the last entry.
        names.chop(2);
        QTest::newRow("200 names with colons") << names << QByteArray("cc@example.com") << many
                                               << QStringList{QStringLiteral("cc@example.com")};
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

        // The mail is parsed on its own first, then again through the store's listing.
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

    void partNesting_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("body");
        // Each level is a multipart/mixed whose one part is the next level, with text/plain at the
        // bottom and the boundaries closed in reverse. At depth 2, b0 wraps b1, which wraps the
        // text.
        const auto multiparts = [](int depth) {
            QByteArray b;
            for (int i = 0; i < depth; ++i)
                b += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) +
                     "\"\r\n\r\n--b" + QByteArray::number(i) + "\r\n";
            b += "Content-Type: text/plain\r\n\r\nInnermost.\r\n";
            for (int i = depth - 1; i >= 0; --i)
                b += "--b" + QByteArray::number(i) + "--\r\n";
            return b;
        };
        // Each level has a text part "Level i." and then a message/rfc822 part whose header begins
        // the next level; nothing is ever closed.
        const auto messages = [](int depth) {
            QByteArray b;
            for (int i = 0; i < depth; ++i)
                b += "Content-Type: multipart/mixed; boundary=\"m" + QByteArray::number(i) +
                     "\"\r\n\r\n--m" + QByteArray::number(i) +
                     "\r\nContent-Type: text/plain\r\n\r\nLevel " + QByteArray::number(i) +
                     ".\r\n--m" + QByteArray::number(i) +
                     "\r\nContent-Type: message/rfc822\r\n\r\nSubject: Inner\r\n";
            return b + "\r\nInnermost.\r\n";
        };
        // The parser keeps nesting to a depth of its own; what lies deeper is not read.
        QTest::newRow("multiparts 1,000 deep") << multiparts(1000) << "Innermost.";
        QTest::newRow("multiparts 20,000 deep") << multiparts(20000) << QString();
        QTest::newRow("messages 20,000 deep") << messages(20000) << "Level 0.";
    }

    // A mail whose parts nest beyond reason is listed and read like any other.
    void partNesting()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, body);
        // The header is added here, so the data rows hold only the MIME structure.
        raw.prepend("From: Sam <sam@example.com>\r\nSubject: Parts\r\nMIME-Version: 1.0\r\n");
        auto message = mime::Message::parse(raw);
        QVERIFY2(message.ok(), qPrintable(message.error()));
        QCOMPARE(message->subject(), QStringLiteral("Parts"));
        QCOMPARE(message->body().trimmed(), body);

        StoreFixture store;
        store.write(QStringLiteral("Inbox/cur/1700000001.M1.host:2,S"), raw);
        auto client = store.client();
        ItemArray items;
        const Status listed = GetInboxHeaders(client, items);
        QVERIFY2(listed.ok(), qPrintable(listed.error()));
        QCOMPARE(listedRows(items), QStringList{QStringLiteral("Sam-Parts")});
    }

    void specialFiles_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("target");    // what a link at entry points to, or what entry is
        QTest::addColumn<int>("failingFolder"); // -1: the file is skipped alone
        // "FIFO" means a FIFO made inside the test folder; the device paths are linked as they
        // stand.
        const QStringList targets = {QStringLiteral("FIFO"), QStringLiteral("/dev/zero"),
                                     QStringLiteral("/dev/urandom")};
        for (const QString &target : targets) {
            const QByteArray t = " -> " + target.toUtf8();
            // A link standing in for a whole folder's file fails that folder; a link for one file
            // inside a folder is skipped alone.
            QTest::newRow("Inbox" + t) << QByteArray("Inbox") << target << 0;
            QTest::newRow("Calendar.ics" + t) << QByteArray("Calendar.ics") << target << 1;
            QTest::newRow("a mail" + t)
                << QByteArray("Inbox/cur/1700000002.M1.host:2,S") << target << -1;
            QTest::newRow("a contacts file" + t) << QByteArray("Contacts/b.vcf") << target << -1;
        }
        // Not links: a FIFO was taken for no Inbox at all, and a folder was left out without
        // a word.
        const QString fifo = QStringLiteral("a FIFO");
        const QString folder = QStringLiteral("a folder");
        QTest::newRow("FIFO named Inbox") << QByteArray("Inbox") << fifo << 0;
        QTest::newRow("FIFO named Calendar.ics") << QByteArray("Calendar.ics") << fifo << 1;
        // The contacts can fail as a folder only here, where makeStore leaves out the Contacts
        // folder and the FIFO takes the name Contacts.vcf.
        QTest::newRow("FIFO named Contacts.vcf") << QByteArray("Contacts.vcf") << fifo << 2;
        QTest::newRow("folder for a mail")
            << QByteArray("Inbox/cur/1700000002.M1.host:2,S") << folder << -1;
        QTest::newRow("folder for a new mail")
            << QByteArray("Inbox/new/1700000003.M1.host") << folder << -1;
        QTest::newRow("folder for a contacts file") << QByteArray("Contacts/b.vcf") << folder << -1;
        QTest::newRow("folder for a calendar file") << QByteArray("Calendar/b.ics") << folder << -1;
    }

    // FIFOs, devices and folders where a file should be are not read: a FIFO blocks its reader
    // for ever, and a device reads without end whatever size it claims. Each is told, with the
    // reason.
    void specialFiles()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, target);
        QFETCH(int, failingFolder);
        Listing expected;
        // The baseline comes first; if building it already failed, the rest of the test means
        // nothing.
        listPlainStore(expected);
        if (QTest::currentTestFailed())
            return;

        QTemporaryDir dir;
        // An entry under Calendar/ needs the calendar as a folder: makeStore leaves out
        // Calendar.ics, and a Calendar folder holding the same event is made in its place.
        const bool inCalendarFolder = entry.startsWith("Calendar/");
        QVERIFY(makeStore(dir.path(), inCalendarFolder ? QByteArray("Calendar.ics") : entry));
        if (inCalendarFolder) {
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Calendar"))));
            QVERIFY(writeFile(dir.path(), "Calendar/a.ics", kCalendar));
        }
        const QString path = dir.path() + QLatin1Char('/') + QFile::decodeName(entry);
        if (target == QLatin1String("a FIFO")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (target == QLatin1String("a folder")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QString linked = target;
            if (target == QLatin1String("FIFO")) {
                // The FIFO target is made inside the test folder and the entry links to it.
                linked = dir.filePath(QStringLiteral("fifo"));
                QCOMPARE(::mkfifo(QFile::encodeName(linked).constData(), 0600), 0);
            }
            // Any other target, a device, is linked at the entry's path.
            QVERIFY(QFile::link(linked, path));
        }
        verifyNotRegular(dir.path(), expected, entry, path, failingFolder);
    }

    void filesOfNoFormat_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("failingFolder"); // -1: the file is skipped alone
        QTest::addColumn<QString>("reason");    // empty: nothing to tell
        QTest::addColumn<QString>("row");       // what the file adds to the contacts' listing
        const QString noCard = QStringLiteral("the file holds no vCard");
        // Text or binary data where a card should be is skipped with noCard as the reason, and
        // adds no row.
        QTest::newRow("contacts file of plain text")
            << QByteArray("Contacts/b.vcf") << QByteArray("Call Zoe back: 0123 456\n") << -1
            << noCard << QString();
        QTest::newRow("contacts file of binary")
            << QByteArray("Contacts/b.vcf") << QByteArray("\x89PNG\r\n\x1a\n\0\0:x", 12) << -1
            << noCard << QString();
        // A calendar file of plain text fails the whole calendar folder instead.
        QTest::newRow("Calendar.ics of plain text")
            << QByteArray("Calendar.ics") << QByteArray("Meeting: Monday at ten\n") << 1
            << QStringLiteral("the file holds no iCalendar data") << QString();
        // An empty or blank contacts file is neither an error nor skipped, and adds no row.
        QTest::newRow("empty contacts file")
            << QByteArray("Contacts/b.vcf") << QByteArray() << -1 << QString() << QString();
        QTest::newRow("contacts file of blanks")
            << QByteArray("Contacts/b.vcf") << QByteArray("\n  \r\n") << -1 << QString()
            << QString();
        // Keywords in lower case are still read, and the card's FN is listed.
        QTest::newRow("card in lower case")
            << QByteArray("Contacts/b.vcf")
            << QByteArray("begin:vcard\nversion:3.0\nfn:Zoe\nend:vcard\n") << -1 << QString()
            << QStringLiteral("Zoe");
    }

    // A file of some other kind where calendar or contact data should be is told, not listed as
    // one that holds nothing.
    void filesOfNoFormat()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, content);
        QFETCH(int, failingFolder);
        QFETCH(QString, reason);
        QFETCH(QString, row);
        Listing expected;
        listPlainStore(expected);
        if (QTest::currentTestFailed())
            return;
        QTemporaryDir dir;
        QVERIFY(makeStore(dir.path()));
        QVERIFY(writeFile(dir.path(), entry, content));
        Listing listing;
        listStore(dir.path(), listing);
        if (QTest::currentTestFailed())
            return;
        if (!row.isEmpty())
            expected.rows[2].append(row);
        for (int f = 0; f < kFolders.size(); ++f) {
            if (f == failingFolder) {
                // For the failing folder only the reason is checked.
                QVERIFY2(listing.errors[f].contains(reason), qPrintable(listing.errors[f]));
                continue;
            }
            QCOMPARE(listing.errors[f], expected.errors[f]);
            QCOMPARE(listing.rows[f], expected.rows[f]);
        }
        // Every entry in these rows is ASCII, so Latin-1 gives back the same path.
        const QString path = dir.path() + QLatin1Char('/') + QString::fromLatin1(entry);
        // A file is reported as skipped only when it did not fail its folder and a reason is
        // given.
        const QList<SkippedFile> skipped = failingFolder < 0 && !reason.isEmpty()
                                               ? QList<SkippedFile>{{path, reason}}
                                               : QList<SkippedFile>{};
        QCOMPARE(listing.skipped, skipped);
    }

    // An Inbox folder of loose message files, not a Maildir, is said to be none.
    void inboxFolderWithoutMaildir()
    {
        QTemporaryDir dir;
        // The Maildir is left out, and an Inbox folder holding one loose message file is made in
        // its place.
        QVERIFY(makeStore(dir.path(), "Inbox"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Inbox"))));
        QVERIFY(writeFile(dir.path(), "Inbox/a.eml",
                          "From: Ann <ann@example.com>\nSubject: Hello\n\nHi.\n"));
        Listing listing;
        listStore(dir.path(), listing);
        if (QTest::currentTestFailed())
            return;
        // Only the Inbox fails, with a reason naming the missing subfolders.
        QVERIFY2(listing.errors[0].contains(QLatin1String("neither cur/ nor new/")),
                 qPrintable(listing.errors[0]));
        QVERIFY(listing.errors[1].isEmpty());
        QVERIFY(listing.errors[2].isEmpty());
    }

    void leftOutFiles_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("folder");
        QTest::addColumn<QString>("row"); // what the file adds to its folder's listing
        const QByteArray mail = "From: Bob <bob@example.com>\nSubject: Odd name\n\nx\n";
        // A byte in the file name that is not valid UTF-8 must not keep the file out of the
        // listing.
        QTest::newRow("mail named in Latin-1")
            << QByteArray("Inbox/cur/1700000002.M1.h\xe9st:2,S") << mail << true << 0
            << QStringLiteral("Bob-Odd name");
        QTest::newRow("contacts file named in Latin-1")
            << QByteArray("Contacts/\xe9t\xe9.vcf") << card("Zoe") << true << 2
            << QStringLiteral("Zoe");
        QTest::newRow("unreadable mail")
            << QByteArray("Inbox/cur/1700000002.M1.host:2,S") << mail << false << 0 << QString();
        QTest::newRow("unreadable contacts file")
            << QByteArray("Contacts/b.vcf") << card("Zoe") << false << 2 << QString();
    }

    // A file is either listed or told as skipped, never silently left out.
    void leftOutFiles()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, content);
        QFETCH(bool, readable);
        QFETCH(int, folder);
        QFETCH(QString, row);
        // Permissions do not stop a root process from reading the file, so the unreadable rows
        // cannot fail as expected.
        if (!readable && ::geteuid() == 0)
            QSKIP("run as root: a file of mode 000 can still be read");
        Listing expected;
        listPlainStore(expected);
        if (QTest::currentTestFailed())
            return;

        QTemporaryDir dir;
        QVERIFY(makeStore(dir.path()));
        QVERIFY(writeFile(dir.path(), entry, content));
        // The path stays in bytes, as the file was written, so unlink and chmod reach the same
        // name.
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + entry;
        // QTemporaryDir cannot remove a name that is not UTF-8.
        const auto remove = qScopeGuard([&] { ::unlink(path.constData()); });
        if (!readable)
            QCOMPARE(::chmod(path.constData(), 0), 0);
        Listing listing;
        listStore(dir.path(), listing);
        if (QTest::currentTestFailed())
            return;
        // No folder fails: an unreadable file is skipped, not turned into a folder error.
        QCOMPARE(listing.errors, expected.errors);
        if (!row.isEmpty())
            expected.rows[folder].append(row);
        QCOMPARE(listing.rows, expected.rows);
        const QList<SkippedFile> skipped =
            readable ? QList<SkippedFile>{}
                     : QList<SkippedFile>{
                           {QFile::decodeName(path), QStringLiteral("Permission denied")}};
        QCOMPARE(listing.skipped, skipped);
    }

    void inspectTellsSkippedFiles()
    {
        QTemporaryDir dir;
        QVERIFY(makeStore(dir.path()));
        const QString mail = dir.filePath(QStringLiteral("Inbox/cur/1700000002.M1.host:2,S"));
        const QString contacts = dir.filePath(QStringLiteral("Contacts/b.vcf"));
        // Two links to devices stand in the places of a mail and a contacts file in an otherwise
        // plain store.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), mail));
        QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), contacts));
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        QCOMPARE(
            RunInspect({QStringLiteral("sonavell-inspect"), QStringLiteral("--store"), dir.path()},
                       outStream, errStream),
            InspectExit::Failed); // the rest is listed, but not all could be read
        outStream.flush();
        errStream.flush();
        // Standard error holds exactly one line per skipped file, the mail first and then the
        // contacts file.
        QCOMPARE(
            err.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            (QStringList{
                QStringLiteral("sonavell-inspect: skipped %1: not a regular file").arg(mail),
                QStringLiteral("sonavell-inspect: skipped %1: not a regular file").arg(contacts)}));
        // The readable mail is still listed on standard output.
        QVERIFY2(out.contains(QLatin1String("Ann-Hello")), qPrintable(out));
    }

    void calendarNesting_data()
    {
        QTest::addColumn<QByteArray>("nested");
        // 300,000 alarms are begun and all are ended by their enclosing event's END.
        QTest::newRow("alarms ended by their event")
            << QByteArray("BEGIN:VALARM\r\n").repeated(300000) + "END:VEVENT\r\n";
        QTest::newRow("unknown components never ended")
            << QByteArray("BEGIN:X-DEEP\r\nX-P:1\r\n").repeated(300000);
        // 100,000 components begun and as many ended, in balance.
        QTest::newRow("ended as deep as begun")
            << QByteArray("BEGIN:X-DEEP\r\n").repeated(100000) +
                   QByteArray("END:X-DEEP\r\n").repeated(100000) + "END:VEVENT\r\n";
        // What libical takes for a BEGIN: any case, parameters, blanks before the separator,
        // and lines as they are unfolded.
        QTest::newRow("parameters on BEGIN")
            << QByteArray("BEGIN;X=1:VALARM\r\n").repeated(300000) + "END:VEVENT\r\n";
        QTest::newRow("blanks before the colon")
            << QByteArray("BEGIN \t:VALARM\r\n").repeated(300000) + "END:VEVENT\r\n";
        QTest::newRow("lower case, parameters on END too")
            << QByteArray("begin;x=1:x-deep\r\n").repeated(300000) +
                   QByteArray("end;x=1:x-deep\r\n").repeated(300000) + "END:VEVENT\r\n";
        // Unfolding takes out each CRLF with the one blank or tab after it, joining every group of
        // three lines into BEGIN;X=1:VALARM.
        QTest::newRow("folded") << QByteArray("BEG\r\n IN;\r\n\tX=1:VALARM\r\n").repeated(300000) +
                                       "END:VEVENT\r\n";
    }

    // Components nested hundreds of thousands deep overflowed the stack in libical; what is
    // nested beyond reason is dropped, and the items around it stay as they are.
    void calendarNesting()
    {
        QFETCH(QByteArray, nested);
        const QByteArray deep = "BEGIN:VEVENT\r\nUID:deep\r\nSUMMARY:Deep\r\n"
                                "DTSTART:20260105T090000Z\r\n";
        // An event after the nested part must still be listed.
        const QByteArray after = "BEGIN:VEVENT\r\nUID:after\r\nSUMMARY:After\r\n"
                                 "DTSTART:20260106T090000Z\r\nEND:VEVENT\r\n";
        const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
        StoreFixture plain;
        // The plain calendar closes the deep event at once and is the baseline for the rows.
        plain.write(QStringLiteral("Calendar.ics"),
                    head + deep + "END:VEVENT\r\n" + after + "END:VCALENDAR\r\n");
        StoreFixture store;
        // Here the nested data sits inside the deep event, before its following event.
        store.write(QStringLiteral("Calendar.ics"),
                    head + deep + nested + after + "END:VCALENDAR\r\n");

        ItemArray expected;
        auto plainClient = plain.client();
        QVERIFY(GetAppointmentHeaders(plainClient, expected).ok());
        QCOMPARE(listedRows(expected).size(), 2);
        ItemArray items;
        auto client = store.client();
        QVERIFY(GetAppointmentHeaders(client, items).ok());
        // Both calendars list the same rows.
        QCOMPARE(listedRows(items), listedRows(expected));

        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session.ok());
        // The first row, the deep event, opened by its ID, still has its subject and a size above
        // zero.
        auto item = (*session)->itemFromId(items.cell(0, HeaderColumn::EntryID).toString());
        QVERIFY2(item.ok(), qPrintable(item.error()));
        QCOMPARE((*item)->property(QStringLiteral("Subject")).toString(), QStringLiteral("Deep"));
        QVERIFY((*item)->property(QStringLiteral("Size")).toInt() > 0);
    }

    void hiddenHtmlElements_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("closed ones go, any case")
            << QStringLiteral("<title>T</title><p>A</p><SCRIPT type=x>'<p>no</p>'</script >"
                              "<style>p{}</style><p>B</p>")
            << QStringLiteral("A\nB");
        QTest::newRow("one never closed stays")
            << QStringLiteral("<head><title>T</title></head><p>A</p><script>never")
            << QStringLiteral("A\nnever");
        QTest::newRow("250,000 script tags, none closed")
            << QStringLiteral("<p>Before</p>") + QStringLiteral("<script>").repeated(250000) +
                   QStringLiteral("<p>After</p>")
            << QStringLiteral("Before\nAfter");
        QTest::newRow("100,000 style tags, then a closed script")
            << QStringLiteral("<style>").repeated(100000) +
                   QStringLiteral("<script>x</script>After")
            << QStringLiteral("After");
    }

    // Script, style, head and title elements are left out of a mail's HTML. The end tag was
    // looked for again after every start tag, quadratic in a mail that never closes one.
    void hiddenHtmlElements()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(mime::HtmlToText(html), text);
    }

    void subjectPrefixes_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("topic");
        // Prefixes are stripped one after another, with or without a blank or a bracketed number,
        // and the trailing blank is trimmed.
        QTest::newRow("a few") << QStringLiteral("Re: Fwd: RE [2]: aw:Plan ")
                               << QStringLiteral("Plan");
        // Regarding: begins with Re but is no prefix, so it stays.
        QTest::newRow("a word that only begins like one")
            << QStringLiteral("Re: Regarding: Plan") << QStringLiteral("Regarding: Plan");
        // 300,000 prefixes in a row still leave only the topic.
        QTest::newRow("300,000") << QStringLiteral("re:").repeated(300000) + QStringLiteral(" Plan")
                                 << QStringLiteral("Plan");
    }

    // The reply and forward prefixes leave a conversation's topic. Each one cost a match and a
    // copy of the rest of the subject: 60,000 of them took minutes.
    void subjectPrefixes()
    {
        QFETCH(QString, subject);
        QFETCH(QString, topic);
        QCOMPARE(openstore::normalizedSubject(subject), topic);
    }

    void longTypeValues_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("upper");
        // ß becomes SS in upper case, so 200,000 of them give a 400,000-letter result.
        const QString sharpS(200000, QChar(0x00DF));
        QTest::newRow("sharp s, 400 KB") << sharpS << QStringLiteral("SS").repeated(200000);
        // Letters outside the BMP, a surrogate pair at every odd position.
        const QString deseret = QLatin1Char('a') + QString::fromUcs4(U"\U00010428").repeated(300);
        QTest::newRow("surrogate pairs") << deseret << deseret.toUpper();
    }

    // A TYPE parameter is compared upper-cased; a long one that grows as it is upper-cased
    // took quadratic time, and must still come out the same.
    void longTypeValues()
    {
        QFETCH(QString, type);
        QFETCH(QString, upper);
        // The row must change when upper-cased, or it would not test the growth.
        QVERIFY(upper != type);
        const QList<vcard::Card> cards =
            vcard::parseCards("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nTEL;TYPE=" + type.toUtf8() +
                              ",work:123\r\nEND:VCARD\r\n");
        QCOMPARE(cards.size(), 1);
        const vcard::Property *tel = cards.front().first(QStringLiteral("TEL"));
        QVERIFY(tel);
        // TYPE values are split at the comma and returned upper-cased: the long one first, then
        // WORK.
        QCOMPARE(tel->paramValues(QStringLiteral("TYPE")),
                 (QStringList{upper, QStringLiteral("WORK")}));
        // hasType matches regardless of case.
        QVERIFY(tel->hasType(QStringLiteral("work")));
    }

    void longSubjects_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("subject");
        QByteArray words;
        // Words are added until they pass 10 MiB: "agenda item 0 agenda item 1 ..." and so on.
        for (int i = 0; words.size() < 10 * 1024 * 1024; ++i)
            words += "agenda item " + QByteArray::number(i) + ' ';
        QTest::newRow("10 MB of words") << "Subject: " + words + '\n'
                                        << QString::fromLatin1(words.trimmed());
        // Encoded words side by side lose the blank between them, wherever the pieces meet.
        const QByteArray encoded =
            QByteArray("=?UTF-8?B?w6ll?= =?UTF-8?Q?=C3=A9?= plain\t").repeated(20000);
        QTest::newRow("encoded words, 780 KB")
            << "Subject: " + encoded + '\n'
            << QStringLiteral("\u00e9e\u00e9 plain\t").repeated(20000).trimmed();
        // Where no place is good to cut, a blank between encoded words may stay.
        QTest::newRow("encoded words only, 2 MB")
            << "Subject: " + QByteArray("=?UTF-8?Q?=C3=A9?= ").repeated(120000) + '\n'
            << QStringLiteral("\u00e9").repeated(120000);
        QTest::newRow("no blank, 1 MB") << "Subject: " + QByteArray(1024 * 1024, 'x') + '\n'
                                        << QString(1024 * 1024, QLatin1Char('x'));
        QTest::newRow("folded") << "Subject: " + QByteArray("word ").repeated(20000) + "\r\n " +
                                       QByteArray("more ").repeated(20000) + '\n'
                                << (QStringLiteral("word ").repeated(20000) +
                                    QStringLiteral("more ").repeated(20000))
                                       .trimmed();
        // Of two Subject lines, the later one is the subject, even after 10 MiB.
        QTest::newRow("a short one after it") << "Subject: " + words + "\nSubject: Short\n"
                                              << QStringLiteral("Short");
        // A long Subject after a short one is read whole.
        QTest::newRow("a long one after a short one")
            << "Subject: Short\nSubject: " + QByteArray("word ").repeated(20000) + '\n'
            << QStringLiteral("word ").repeated(20000).trimmed();
        // The long subject of an attached message does not replace the outer one.
        QTest::newRow("long in an attached message")
            << "Subject: Outer\nMIME-Version: 1.0\nContent-Type: message/rfc822\n\nSubject: " +
                   words + "\nFrom: Bob <bob@example.com>\n"
            << QStringLiteral("Outer");
    }

    // A long subject is read whole, without the many times its size that decoding it at once
    // took (see bench/hostile for the memory).
    void longSubjects()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, subject);
        // Each header row already ends in a newline, so the added one ends the header and the body
        // follows.
        const QByteArray raw = "From: Ann <ann@example.com>\n" + header + "\nBody.\n";
        auto message = mime::Message::parse(raw);
        QVERIFY2(message.ok(), qPrintable(message.error()));
        QString read = message->subject();
        if (QTest::currentDataTag() == QByteArrayView("encoded words only, 2 MB")) {
            QVERIFY(read.count(QLatin1Char(' ')) < 100);
            read.remove(QLatin1Char(' '));
        }
        // The sizes are compared first, so a length mismatch fails with two numbers instead of two
        // strings megabytes long.
        QCOMPARE(read.size(), subject.size());
        QCOMPARE(read, subject);
    }

    void mboxLongHeaderLine_data()
    {
        QTest::addColumn<QByteArray>("before"); // header lines before the long one
        QTest::addColumn<QByteArray>("after");  // and after it
        // The Message-ID is absent, before the long line, or after it.
        const QByteArray id = "Message-ID: <long@example.com>\n";
        QTest::newRow("no Message-ID") << QByteArray() << QByteArray();
        QTest::newRow("Message-ID before") << id << QByteArray();
        QTest::newRow("Message-ID after") << QByteArray() << id;
    }

    // A mail whose header holds a line over 1 MiB is listed and read: the listing and the read
    // know the mail by the same part of its header.
    void mboxLongHeaderLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // 3 * 1024 * 1024 / 2 = 1,572,864 bytes, so the line is over 1 MiB (1,048,576 bytes).
        const QByteArray longLine = "X-Long: " + QByteArray(3 * 1024 * 1024 / 2, 'a') + '\n';
        StoreFixture store;
        auto client = store.client();
        ItemArray items;
        listAnnAndBob(store,
                      "From ann@example.com Mon Jan  5 10:00:00 2026\n"
                      "From: Ann <ann@example.com>\nSubject: Long\n" +
                          before + longLine + after + "X-After: 1\n\nBody.\n\n",
                      client, items);
        if (QTest::currentTestFailed())
            return;
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session.ok());
        // Each row, opened again by its ID, gives back its own subject: the long message first,
        // the short one second.
        for (int r = 0; r < 2; ++r) {
            auto item = (*session)->itemFromId(items.cell(r, HeaderColumn::EntryID).toString());
            QVERIFY2(item.ok(), qPrintable(item.error()));
            QCOMPARE((*item)->property(QStringLiteral("Subject")).toString(),
                     r == 0 ? QStringLiteral("Long") : QStringLiteral("Short"));
        }
    }

    void mboxLongLines_data()
    {
        QTest::addColumn<QByteArray>("fromLine");
        QTest::addColumn<QByteArray>("bodyLine");
        const QByteArray from = "From ann@example.com Mon Jan  5 10:00:00 2026\n";
        const QByteArray fake = "From fake@example.com Mon Jan  5 10:30:00 2026\n";
        // "From " begins 1,048,576 bytes into a body line, not at a line's start, so it must not
        // begin a message.
        QTest::newRow("\"From \" 1 MiB into a body line")
            << from << QByteArray(1 << 20, 'x') + fake;
        // The same at 2 MiB into the line.
        QTest::newRow("\"From \" 2 MiB into a body line")
            << from << QByteArray(2 << 20, 'x') + fake;
        QTest::newRow("\"From \" 1 MiB into a From line")
            << "From ann@example.com " + QByteArray((1 << 20) - 21, 'x') + fake
            << QByteArray("Body.\n");
        // A separator line of 3 MiB still begins just one message.
        QTest::newRow("From line of 3 MiB")
            << "From ann@example.com " + QByteArray(3 << 20, 'x') + '\n'
            << QByteArray("Body.\n");
    }

    // Lines longer than the listing reads at a time: only the start of a line can begin a
    // message, wherever "From " falls within a long one.
    void mboxLongLines()
    {
        QFETCH(QByteArray, fromLine);
        QFETCH(QByteArray, bodyLine);
        StoreFixture store;
        auto client = store.client();
        ItemArray items;
        listAnnAndBob(store,
                      fromLine + "From: Ann <ann@example.com>\nSubject: Long\n\n" + bodyLine + '\n',
                      client, items);
        if (QTest::currentTestFailed())
            return;
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session.ok());
        auto item = (*session)->itemFromId(items.cell(0, HeaderColumn::EntryID).toString());
        QVERIFY2(item.ok(), qPrintable(item.error()));
        const QString body = (*item)->property(QStringLiteral("Body")).toString();
        // The body begins with the whole long line, fake "From " included, less its newline.
        QVERIFY(body.startsWith(QString::fromLatin1(bodyLine.chopped(1))));
        // The following short message is not merged into this body.
        QVERIFY(!body.contains(QLatin1String("Short")));
    }

    void caseGrowingValues_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        // Letters that become two as they are mapped: ß in upper case, İ in lower case.
        const QByteArray sharpS = QString(1600000, QChar(0x00DF)).toUtf8();
        const QByteArray dottedI = QString(800000, QChar(0x0130)).toUtf8();
        const QByteArray meeting = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:m\r\n"
                                   "SUMMARY:Meeting\r\nDTSTART:20260105T090000Z\r\n"
                                   "ORGANIZER:mailto:ann@example.com\r\n"
                                   "ATTENDEE:mailto:bob@example.com\r\n";
        const QByteArray meetingEnd = "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        const QByteArray mail = "From: Ann <ann@example.com>\nSubject: Mapped\n";
        const QString calendar = QStringLiteral("Calendar.ics");
        const QString inbox = QStringLiteral("Inbox/cur/1700000001.M1.host:2,S");
        QTest::newRow("STATUS of a meeting")
            << calendar << meeting + "STATUS:" + sharpS + meetingEnd
            << QStringLiteral("MeetingStatus") << QVariant(1);
        QTest::newRow("STATUS of a task")
            << calendar
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:t\r\nSUMMARY:Task\r\n"
               "STATUS:" +
                   sharpS + "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n"
            << QStringLiteral("Status") << QVariant(0);
        QTest::newRow("CLASS of a task")
            << calendar
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:t\r\nSUMMARY:Task\r\n"
               "CLASS:" +
                   sharpS + "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n"
            << QStringLiteral("Sensitivity") << QVariant(0);
        QTest::newRow("COLOR of a note")
            << calendar
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VJOURNAL\r\nUID:n\r\nSUMMARY:Note\r\n"
               "COLOR:" +
                   dottedI + "\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n"
            << QStringLiteral("Color") << QVariant();
        QTest::newRow("Importance of a mail")
            << inbox << mail + "Importance: " + dottedI + "\nX-Priority: 1\n\nx\n"
            << QStringLiteral("Importance") << QVariant(2);
        QTest::newRow("Sensitivity of a mail")
            << inbox << mail + "Sensitivity: " + dottedI + "\n\nx\n"
            << QStringLiteral("Sensitivity") << QVariant(0);
        QTest::newRow("Auto-Submitted of a mail")
            << inbox << mail + "Auto-Submitted: " + dottedI + "\n\nx\n"
            << QStringLiteral("AutoForwarded") << QVariant(false);
        QTest::newRow("GENDER of a contact")
            << QStringLiteral("Contacts/a.vcf")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nGENDER:" + sharpS + "\r\nEND:VCARD\r\n"
            << QStringLiteral("Gender") << QVariant(0);
        QTest::newRow("CLASS of a contact")
            << QStringLiteral("Contacts/a.vcf")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nCLASS:" + sharpS + "\r\nEND:VCARD\r\n"
            << QStringLiteral("Sensitivity") << QVariant(0);
    }

    // A value made of letters that grow as they are mapped to upper or lower case took
    // quadratic time: half a minute for one meeting's status. Each still reads as it did.
    void caseGrowingValues()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        StoreFixture store;
        store.write(file, content);
        auto client = store.client();
        ItemArray items;
        // The loader follows from the file: the Inbox and Contacts by path, then tasks and notes
        // by component, and any other calendar as appointments.
        const auto load = file.startsWith(QLatin1String("Inbox"))      ? GetInboxHeaders
                          : file.startsWith(QLatin1String("Contacts")) ? GetContactHeaders
                          : content.contains("VTODO")                  ? GetTaskHeaders
                          : content.contains("VJOURNAL")               ? GetNoteHeaders
                                                                       : GetAppointmentHeaders;
        const Status listed = load(client, items);
        QVERIFY2(listed.ok(), qPrintable(listed.error()));
        // Exactly one item is listed, and it is reopened through its ID.
        QCOMPARE(listedRows(items).size(), 1);
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session.ok());
        auto item = (*session)->itemFromId(items.cell(0, HeaderColumn::EntryID).toString());
        QVERIFY2(item.ok(), qPrintable(item.error()));
        QCOMPARE((*item)->property(property), value);
    }
};

QTEST_GUILESS_MAIN(TestHostileStore)
#include "tst_hostilestore.moc"
