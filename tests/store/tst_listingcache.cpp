// The listing cache: a tree made with it equals the tree made without it, whatever happened to
// the store or to the cache since it was written.
#include "../filebytes.h"
#include "storefixture.h"

#include "common/itemarray.h"
#include "common/version.h"
#include "items/headerloaders.h"
#include "items/itemkinds.h"
#include "platform/mailclient.h"
#include "platform/openstore/listingcache.h"

#include <QRandomGenerator>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

using namespace sonavell;
using namespace sonavell::openstore;

namespace {

QByteArray mail(int i, const QByteArray &subject = {})
{
    const QByteArray n = QByteArray::number(i);
    return "From: Sender " + n + " <s" + n + "@example.com>\nTo: r@example.org\n" +
           "Date: Mon, 5 Jan 2026 10:" + QByteArray::number(10 + i).rightJustified(2, '0') +
           ":00 +0100\nSubject: " + (subject.isEmpty() ? "Figures " + n : subject) +
           "\nMessage-ID: <" + n + "@example.com>\n\nThe figures, part " + n + ".\n";
}

// Concatenates count mails, each after an mbox "From " separator line. The Status header
// alternates: "O" for even i and "RO" for odd i. Only the mail whose index equals rewritten gets
// the subject "Changed i", so the default -1 changes none. "Changed 2" and "Figures 2" are both
// nine bytes long, so a rewritten box keeps its size.
QByteArray mboxOf(int count, int rewritten = -1)
{
    QByteArray box;
    for (int i = 0; i < count; ++i)
        box += "From s@example.com Mon Jan  5 10:00:00 2026\nStatus: " +
               QByteArray(i % 2 ? "RO" : "O") + "\n" +
               mail(i, i == rewritten ? "Changed " + QByteArray::number(i) : QByteArray()) + "\n";
    return box;
}

// Four events ev0 to ev3, of which only the first one's summary varies, then one to-do and one
// journal entry, all in CRLF lines. Passing another firstSummary changes this single file, which
// backs events, tasks and notes alike.
QByteArray calendar(const QByteArray &firstSummary)
{
    QByteArray cal = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
    for (int i = 0; i < 4; ++i)
        cal += "BEGIN:VEVENT\r\nUID:ev" + QByteArray::number(i) +
               "@test\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" +
               (i == 0 ? firstSummary : "Meeting " + QByteArray::number(i)) +
               "\r\nDTSTART:2026010" + QByteArray::number(i + 1) + "T090000Z\r\nDTEND:2026010" +
               QByteArray::number(i + 1) + "T100000Z\r\nEND:VEVENT\r\n";
    cal += "BEGIN:VTODO\r\nUID:todo1@test\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Call back\r\n"
           "END:VTODO\r\nBEGIN:VJOURNAL\r\nUID:j1@test\r\nDTSTAMP:20260101T000000Z\r\n"
           "SUMMARY:Thoughts\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n";
    return cal;
}

// Three vCards, c0 to c2, each with a distinct name, so the contacts listing is fixed from run to
// run.
QByteArray contacts()
{
    QByteArray cards;
    for (int i = 0; i < 3; ++i)
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c" + QByteArray::number(i) + "\r\nFN:Person " +
                 QByteArray::number(i) + "\r\nN:" + QByteArray::number(i) +
                 ";Person;;;\r\nEND:VCARD\r\n";
    return cards;
}

// A unique Maildir base name for index i. For example, i = 2 gives "1700000002.M2P2.test" with the
// P field fixed to 1, i.e. "1700000002.M2P1.test"; callers append the ":2,..." flags themselves.
QString maildirName(int i)
{
    return QStringLiteral("%1.M%2P1.test").arg(1700000000 + i).arg(i);
}

// Replaces the file's content in place, its modification time kept to the nanosecond or moved
// on by secondsLater, as a mail program's rewrite would leave it.
void rewriteInPlace(const QString &path, const QByteArray &bytes, int secondsLater = 0)
{
    // The inode, size and both times are taken before writing, so they can be restored and then
    // checked.
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    QFile f(path);
    // ReadWrite neither truncates nor replaces the file, so the data is overwritten from offset 0
    // in the same inode. The size check at the end fails if bytes is longer than the old content.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
    f.close();
    // utimensat takes the access time first and the modification time second; both are put back as
    // they were, and only the modification time is moved on.
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    times[1].tv_sec += secondsLater;
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // These two checks make the rewrite truly in place: a cache that keys on inode and size alone
    // sees nothing new.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
}

// The rows of a test run on a Maildir Inbox and on an mbox one.
void inboxKinds()
{
    // Used as the _data function of tests that run once per Inbox layout.
    QTest::addColumn<bool>("mbox");
    QTest::newRow("Maildir") << false;
    QTest::newRow("mbox") << true;
}

// Lists the regular files in QDir's default name order; a folder that does not exist gives an
// empty list. Callers compare inodes index by index, so they rely on the same names coming back in
// the same order.
QStringList cacheFiles(const QString &folder)
{
    QStringList files;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        files.append(QDir(folder).filePath(name));
    return files;
}

// Each cache file's inode: a file written again is a new one.
QList<ino_t> inodesOf(const QStringList &files)
{
    QList<ino_t> inodes;
    for (const QString &file : files) {
        struct stat st;
        // A file that can no longer be stat'ed is recorded as inode 0, so a removed file also
        // compares as changed.
        inodes.append(::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : 0);
    }
    return inodes;
}

// The order of the values matters: the test treats every value before OtherVersion except None and
// UnwritableFolder as a change to the store, which must alter the listing. OtherVersion and the
// values after it damage the cache instead.
enum class Change {
    None,
    MailAdded,
    MarkedRead,
    MailDeleted,
    MboxGrew,
    MboxRewrittenSameSize,
    // In the middle of a larger mbox, its first and last blocks untouched, at a new time.
    MboxStatusFlipped,
    MboxSubjectEdited,
    CalendarEdited,
    OtherVersion,
    CutInHalf,
    RandomBytes,
    UnwritableFolder,
};

} // namespace

// Each test lists the store with a ListingCache and without one, then compares the two trees. Most
// tests also check which cache files are written, kept or refused.
class TestListingCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Redirects QStandardPaths to test locations, so no run reads or writes the real user's
    // folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The first four rows use a Maildir Inbox and the next five an mbox one; the last five damage
    // or block the cache itself rather than the store.
    void sameTreeAsWithout_data()
    {
        QTest::addColumn<bool>("mbox");
        QTest::addColumn<Change>("change");
        QTest::newRow("Maildir unchanged") << false << Change::None;
        QTest::newRow("one mail added") << false << Change::MailAdded;
        QTest::newRow("one mail marked read") << false << Change::MarkedRead;
        QTest::newRow("one mail deleted") << false << Change::MailDeleted;
        QTest::newRow("mbox unchanged") << true << Change::None;
        QTest::newRow("mbox grew") << true << Change::MboxGrew;
        QTest::newRow("mbox rewritten to the same size and time")
            << true << Change::MboxRewrittenSameSize;
        QTest::newRow("mbox status flipped in place") << true << Change::MboxStatusFlipped;
        QTest::newRow("mbox subject edited to the same length")
            << true << Change::MboxSubjectEdited;
        QTest::newRow("calendar edited") << false << Change::CalendarEdited;
        QTest::newRow("cache of another version") << false << Change::OtherVersion;
        QTest::newRow("cache cut in half") << false << Change::CutInHalf;
        QTest::newRow("mbox cache cut in half") << true << Change::CutInHalf;
        QTest::newRow("random bytes as a cache") << true << Change::RandomBytes;
        QTest::newRow("cache folder that cannot be written") << false << Change::UnwritableFolder;
    }

    // Three passes: the first writes the cache, the second lists after the change and saves again,
    // and the third reads what the second saved. Each pass must equal a listing made without a
    // cache.
    void sameTreeAsWithout()
    {
        QFETCH(bool, mbox);
        QFETCH(Change, change);
        StoreFixture store;
        // With 80 mails, mail 40 lies more than 4096 bytes from both ends of the mbox, which the
        // edit below verifies.
        const bool large =
            change == Change::MboxStatusFlipped || change == Change::MboxSubjectEdited;
        const int mails = large ? 80 : 6;
        if (mbox) {
            store.write(QStringLiteral("Inbox.mbox"), mboxOf(mails));
        } else {
            store.mkdir(QStringLiteral("Inbox/tmp"));
            // Indexes 0 and 3 go to new/ without flags; the others go to cur/, with odd ones
            // flagged seen (":2,S") and even ones not (":2,"). MarkedRead and MailDeleted depend
            // on this layout of indexes 0, 1 and 2. This branch always writes six mails.
            for (int i = 0; i < 6; ++i)
                store.write(i % 3 ? QStringLiteral("Inbox/cur/") + maildirName(i) +
                                        (i % 2 ? QStringLiteral(":2,S") : QStringLiteral(":2,"))
                                  : QStringLiteral("Inbox/new/") + maildirName(i),
                            mail(i));
        }
        store.write(QStringLiteral("Calendar.ics"), calendar("Planning"));
        store.write(QStringLiteral("Contacts.vcf"), contacts());
        const QString root = store.root();

        // The temporary home is given both to UserFolders and to the cache folder, so every pass
        // shares one cache location.
        QTemporaryDir home;
        QString folder = home.filePath(QStringLiteral("sonavell"));
        if (change == Change::UnwritableFolder) {
            // A file stands where the folder would be: nothing can be written under it, not
            // even by root.
            QFile blocker(home.filePath(QStringLiteral("blocked")));
            // Opening for writing creates the file; the cache folder is then placed under a path
            // whose parent is this file.
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            folder = blocker.fileName() + QStringLiteral("/sonavell");
        }
        QStringList firstTree;
        {
            // The scope destroys the client and the cache before their files are inspected, so the
            // later passes start from what is on disk.
            auto cache = std::make_shared<ListingCache>(folder);
            StoreClient client([root] { return root; }, UserFolders::ofHome(home.path()), nullptr,
                               cache);
            firstTree = listedTree(client);
            client.saveListingCache();
            // wait() reports whether the save succeeded; with the blocked folder it must fail, yet
            // listing has already worked without it.
            QCOMPARE(bool(cache->wait()), change != Change::UnwritableFolder);
        }
        StoreClient plain([root] { return root; });
        QCOMPARE(firstTree, listedTree(plain));
        if (change != Change::UnwritableFolder)
            QCOMPARE(cacheFiles(folder).size(), 5);
        const QStringList files = cacheFiles(folder);
        // These inodes are taken before any change, to be compared with the ones after the second
        // save.
        const QList<ino_t> firstInodes = inodesOf(files);

        switch (change) {
        case Change::None:
        case Change::UnwritableFolder:
            break;
        case Change::MailAdded:
            // Index 40 is beyond the six mails written, so this is a new message in new/.
            store.write(QStringLiteral("Inbox/new/") + maildirName(40), mail(40));
            break;
        case Change::MarkedRead: {
            // Mail 0 moves from new/ to cur/ with the seen flag, and mail 2 gains the flag in
            // cur/. The names change, but the content does not.
            const QString from = store.root() + QStringLiteral("/Inbox/new/") + maildirName(0);
            QVERIFY(QFile::rename(from, store.root() + QStringLiteral("/Inbox/cur/") +
                                            maildirName(0) + QStringLiteral(":2,S")));
            const QString cur = store.root() + QStringLiteral("/Inbox/cur/") + maildirName(2);
            QVERIFY(QFile::rename(cur + QStringLiteral(":2,"), cur + QStringLiteral(":2,S")));
            break;
        }
        case Change::MailDeleted:
            QVERIFY(QFile::remove(store.root() + QStringLiteral("/Inbox/cur/") + maildirName(1) +
                                  QStringLiteral(":2,S")));
            break;
        case Change::MboxGrew: {
            QFile f(store.root() + QStringLiteral("/Inbox.mbox"));
            QVERIFY(f.open(QIODevice::Append));
            // mail(3) repeats an existing message's Message-ID and subject, so the grown part also
            // holds a duplicate. The appended mails have no Status line.
            f.write("From s@example.com Mon Jan  5 10:00:00 2026\n" + mail(3) + "\n");
            f.write("From s@example.com Mon Jan  5 10:00:00 2026\n" + mail(7) + "\n");
            break;
        }
        case Change::MboxRewrittenSameSize: {
            // "Changed 2" for "Figures 2": same size, same inode, same time to the nanosecond.
            QCOMPARE(mboxOf(6, 2).size(), mboxOf(6).size());
            rewriteInPlace(store.root() + QStringLiteral("/Inbox.mbox"), mboxOf(6, 2));
            break;
        }
        case Change::MboxStatusFlipped:
        case Change::MboxSubjectEdited: {
            QByteArray box = mboxOf(mails);
            // Each pair is the same length: "O" against "R", and "Figures" against "Figured". The
            // "Sender 40 <" anchor ties the Status line to mail 40, since each Status line comes
            // just before its mail's From header.
            const QByteArray was = change == Change::MboxStatusFlipped
                                       ? QByteArray("Status: O\nFrom: Sender 40 <")
                                       : QByteArray("Subject: Figures 40\n");
            const QByteArray now = change == Change::MboxStatusFlipped
                                       ? QByteArray("Status: R\nFrom: Sender 40 <")
                                       : QByteArray("Subject: Figured 40\n");
            const qsizetype at = box.indexOf(was);
            QVERIFY(at > 4096 && at < box.size() - 4096);
            box.replace(at, was.size(), now);
            // The modification time moves on by one second, so only a cache that looks into the
            // file's middle blocks sees the change.
            rewriteInPlace(store.root() + QStringLiteral("/Inbox.mbox"), box, 1);
            break;
        }
        case Change::CalendarEdited:
            store.write(QStringLiteral("Calendar.ics"), calendar("Planned again"));
            break;
        case Change::OtherVersion:
            for (const QString &file : cacheFiles(folder)) {
                QFile f(file);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QByteArray bytes = f.readAll();
                // The program's version follows the magic, the format version and its length.
                const QByteArray version = ProgramVersion().toUtf8();
                // Offset 16 is 8 bytes of magic plus 4 of format plus 4 of length.
                QCOMPARE(bytes.mid(16, version.size()), version);
                // One byte is replaced by one byte, so writing from offset 0 overwrites the whole
                // file without changing its length.
                bytes.replace(16, 1, "9");
                f.seek(0);
                f.write(bytes);
            }
            break;
        case Change::CutInHalf:
            for (const QString &file : cacheFiles(folder))
                QVERIFY(QFile::resize(file, QFileInfo(file).size() / 2));
            break;
        case Change::RandomBytes:
            for (const QString &file : cacheFiles(folder)) {
                QFile f(file);
                // WriteOnly truncates the file, and the noise is 100 bytes longer than the old
                // content, so nothing of the old file is left.
                QVERIFY(f.open(QIODevice::WriteOnly));
                QByteArray noise(int(QFileInfo(file).size() + 100), Qt::Uninitialized);
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()),
                                                      noise.size() / 4);
                f.write(noise);
            }
            break;
        }

        // The second pass gets a fresh cache object, which reads only what is on disk.
        auto cache = std::make_shared<ListingCache>(folder);
        StoreClient cached([root] { return root; }, UserFolders::ofHome(home.path()), nullptr,
                           cache);
        const QStringList withCache = listedTree(cached);
        StoreClient without([root] { return root; });
        const QStringList withoutCache = listedTree(without);
        QCOMPARE(withCache, withoutCache);
        // For the changes to the store, a tree unchanged from the first one would mean that the
        // cache hid the change.
        if (change != Change::None && change != Change::UnwritableFolder &&
            change < Change::OtherVersion)
            QVERIFY(withCache != firstTree);
        // Made again after a damaged cache: the next start reads a sound one.
        cached.saveListingCache();
        QCOMPARE(bool(cache->wait()), change != Change::UnwritableFolder);
        // Written again only where the listing changed.
        const QList<ino_t> inodes = inodesOf(files);
        int rewritten = 0;
        for (qsizetype i = 0; i < inodes.size(); ++i)
            rewritten += inodes[i] != firstInodes[i];
        switch (change) {
        case Change::None:
        case Change::UnwritableFolder:
            QCOMPARE(rewritten, 0);
            break;
        case Change::MailAdded:
        case Change::MarkedRead:
        case Change::MailDeleted:
        case Change::MboxGrew:
        case Change::MboxRewrittenSameSize:
        case Change::MboxStatusFlipped:
        case Change::MboxSubjectEdited:
            // A change to one mail rewrites only the Inbox's file, whether the change was to a
            // name, a size or bytes in the middle.
            QCOMPARE(rewritten, 1); // the Inbox's
            break;
        case Change::CalendarEdited:
            QCOMPARE(rewritten, 3); // the events', the tasks' and the notes'
            break;
        case Change::OtherVersion:
        case Change::CutInHalf:
        case Change::RandomBytes:
            // Every file was unreadable as written, so all five are made again.
            QCOMPARE(rewritten, 5);
            break;
        }
        if (change != Change::UnwritableFolder) {
            for (const QString &file : cacheFiles(folder)) {
                QFile f(file);
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QByteArray identityless = f.readAll();
                // Each file written again opens with the magic.
                QVERIFY(identityless.startsWith("SNVLLIST"));
            }
            // The third pass proves that what the second pass wrote is read back as sound and
            // gives the same tree.
            auto again = std::make_shared<ListingCache>(folder);
            StoreClient third([root] { return root; }, UserFolders::ofHome(home.path()), nullptr,
                              again);
            QCOMPARE(listedTree(third), withoutCache);
        }
    }

    // A listing that read less than the tree needs (only each item's text) leaves records
    // without those fields: the tree reads them from the store, and keeps them from then on.
    void fieldsNotKeptAreReadFromTheStore_data() { inboxKinds(); }

    void fieldsNotKeptAreReadFromTheStore()
    {
        QFETCH(bool, mbox);
        StoreFixture store;
        if (mbox)
            store.write(QStringLiteral("Inbox.mbox"), mboxOf(4));
        // Maildir mails are written only when the row is not mbox; the loop condition does the
        // test.
        for (int i = 0; !mbox && i < 4; ++i)
            store.write(QStringLiteral("Inbox/new/") + maildirName(i), mail(i));
        store.write(QStringLiteral("Calendar.ics"), calendar("Planning"));
        const QString root = store.root();
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("sonavell"));
        // Both the textual pass and the later runs build clients through this lambda, so they
        // share one store, home and cache folder.
        const auto client = [&](std::shared_ptr<ListingCache> cache) {
            return std::make_unique<StoreClient>([root] { return root; },
                                                 UserFolders::ofHome(home.path()), nullptr,
                                                 std::move(cache));
        };
        {
            auto cache = std::make_shared<ListingCache>(folder);
            auto textOnly = client(cache);
            // Only the MAPI namespace's two default folders are opened, and only each item's
            // default text is read. Item indexes run from 1 to count().
            auto session = textOnly->getNamespace(QStringLiteral("MAPI"));
            QVERIFY(session);
            for (DefaultFolder which : {DefaultFolder::Inbox, DefaultFolder::Calendar}) {
                auto listed = (*session)->defaultFolder(which);
                QVERIFY(listed);
                for (int i = 1; i <= (*listed)->count(); ++i)
                    QVERIFY(!(*(*listed)->item(i))->defaultText().isEmpty());
            }
            textOnly->saveListingCache();
            QVERIFY(cache->wait());
        }
        StoreClient plain([root] { return root; });
        const QStringList without = listedTree(plain);
        // In the first run the missing fields are read from the store and saved; the second run
        // must then list the same tree from the filled-in cache.
        for (int run = 0; run < 2; ++run) {
            auto cache = std::make_shared<ListingCache>(folder);
            auto cached = client(cache);
            QCOMPARE(listedTree(*cached), without);
            cached->saveListingCache();
            QVERIFY(cache->wait());
        }
    }

    // The cache is the user's own: a folder and files only they can read.
    void keptPrivate()
    {
        StoreFixture store;
        store.write(QStringLiteral("Inbox/new/") + maildirName(1), mail(1));
        const QString root = store.root();
        QTemporaryDir home;
        // The folder is nested under a parent that does not exist yet, so the cache must create
        // both.
        const QString folder = home.filePath(QStringLiteral("cache/sonavell"));
        auto cache = std::make_shared<ListingCache>(folder);
        StoreClient client([root] { return root; }, UserFolders::ofHome(home.path()), nullptr,
                           cache);
        QCOMPARE(listedTree(client).size(), 6);
        client.saveListingCache();
        QVERIFY(cache->wait());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        // Masking with 07777 also keeps the setuid, setgid and sticky bits, so any of them makes
        // the comparison fail.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        const QStringList files = cacheFiles(folder);
        // With only an Inbox in the store, a single cache file is written.
        QCOMPARE(files.size(), 1);
        QCOMPARE(::stat(QFile::encodeName(files.front()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        // No temporary file is left beside it.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(files.front()).fileName()});
    }

    // What may stand where a cache file or folder should: never followed, blocked on or
    // believed. Another user's file or folder needs root to make.
    void strangeCacheFilesRefused_data()
    {
        QTest::addColumn<QString>("what");
        for (const char *what :
             {"fifo", "link elsewhere", "link to a device", "another user's file",
              "another user's folder", "link as the folder"})
            QTest::newRow(what) << QString::fromLatin1(what);
    }

    void strangeCacheFilesRefused()
    {
        QFETCH(QString, what);
        StoreFixture store;
        for (int i = 0; i < 3; ++i)
            store.write(QStringLiteral("Inbox/new/") + maildirName(i), mail(i));
        const QString root = store.root();
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("sonavell"));
        // Each start uses a fresh cache and client, lists, saves and returns the tree together
        // with the save's result.
        const auto start = [&] {
            auto cache = std::make_shared<ListingCache>(folder);
            StoreClient client([root] { return root; }, UserFolders::ofHome(home.path()), nullptr,
                               cache);
            const QStringList tree = listedTree(client);
            client.saveListingCache();
            return std::make_pair(tree, cache->wait());
        };
        const auto [first, firstSaved] = start();
        // The first start must leave a genuine cache file for the cases below to replace or
        // change.
        QVERIFY(firstSaved);
        const QStringList files = cacheFiles(folder);
        QCOMPARE(files.size(), 1);
        const QByteArray file = QFile::encodeName(files.front());
        // A file of the user's outside the cache; a link that is followed would overwrite it.
        const QString victim = home.filePath(QStringLiteral("victim"));
        QVERIFY(writeBytes(victim, "the user's own file\n"));
        // The skip comes after the first start, so the rows that need root still check the
        // ordinary save.
        const bool root_ = ::geteuid() == 0;
        if ((what.startsWith(QLatin1String("another user")) ||
             what == QLatin1String("link as the folder")) &&
            !root_)
            QSKIP("making another user's file needs root");
        if (what == QLatin1String("fifo")) {
            QVERIFY(QFile::remove(files.front()));
            // A FIFO at the file's path: an ordinary open for reading would wait for a writer that
            // never comes.
            QCOMPARE(::mkfifo(file.constData(), 0600), 0);
        } else if (what == QLatin1String("link elsewhere")) {
            QVERIFY(QFile::remove(files.front()));
            QVERIFY(QFile::link(victim, files.front()));
        } else if (what == QLatin1String("link to a device")) {
            QVERIFY(QFile::remove(files.front()));
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), files.front()));
        } else if (what == QLatin1String("another user's file")) {
            // Believed, it would give the caption a mail had before it was rewritten in place.
            QCOMPARE(::chown(file.constData(), 65534, 65534), 0);
            // "Changed 1" is as long as "Figures 1", and the modification time is kept, so the
            // mail's name, size and time all match the cache.
            rewriteInPlace(root + QStringLiteral("/Inbox/new/") + maildirName(1),
                           mail(1, "Changed 1"));
        } else if (what == QLatin1String("another user's folder")) {
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        } else {
            // The folder is a link to one of another user's.
            const QString theirs = home.filePath(QStringLiteral("theirs"));
            // The real folder is moved aside and given to another user, and a link to it is left
            // at the cache path.
            QVERIFY(QDir(folder).rename(folder, theirs));
            QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
            QVERIFY(QFile::link(theirs, folder));
        }
        // A mail arrives, so that the next start has a listing to write. It neither blocks nor
        // believes what stands there, and lists as without a cache.
        store.write(QStringLiteral("Inbox/new/") + maildirName(7), mail(7));
        const auto [second, saved] = start();
        StoreClient plain([root] { return root; });
        QCOMPARE(second, listedTree(plain));
        // Mail 7 arrived, so a tree equal to the first one would mean that the cache was believed.
        QVERIFY(second != first);
        // Whatever the link pointed at, the user's own file is never written through it.
        QCOMPARE(readBytes(victim), QByteArray("the user's own file\n"));
        // When the folder itself is not the user's own, nothing is saved, and the error names that
        // reason.
        if (what.endsWith(QLatin1String("folder"))) {
            QVERIFY(!saved);
            QVERIFY(saved.error().contains(QLatin1String("not the user's own")));
            return;
        }
        QVERIFY(saved);
        // Written anew as a regular file of the user's, where the link or FIFO was.
        struct stat st;
        // lstat does not follow links, so this checks the entry at the path itself, not what a
        // link points to.
        QCOMPARE(::lstat(file.constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    // A cache file whose checksum holds but whose records name items of another store (copied
    // from another account, or written by a faulty version): each such record is taken as
    // missing and its item read from the store, under its own ID.
    void recordsOfAnotherStoreIgnored_data() { inboxKinds(); }

    void recordsOfAnotherStoreIgnored()
    {
        QFETCH(bool, mbox);
        StoreFixture store;
        if (mbox) {
            store.write(QStringLiteral("Inbox.mbox"), mboxOf(6));
        } else {
            for (int i = 0; i < 6; ++i)
                store.write(QStringLiteral("Inbox/new/") + maildirName(i), mail(i));
        }
        store.write(QStringLiteral("Calendar.ics"), calendar("Planning"));
        store.write(QStringLiteral("Contacts.vcf"), contacts());
        const QString root = store.root();
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("sonavell"));
        {
            auto cache = std::make_shared<ListingCache>(folder);
            StoreClient client([root] { return root; }, UserFolders::ofHome(home.path()), nullptr,
                               cache);
            listedTree(client);
            client.saveListingCache();
            QVERIFY(cache->wait());
        }
        const QStringList files = cacheFiles(folder);
        QCOMPARE(files.size(), 5);
        int changed = 0;
        for (const QString &file : files) {
            const QByteArray bytes = readBytes(file);
            // The head: magic, format, the program's version and the listing's identity.
            const auto u32At = [&](qsizetype at) {
                quint32 v = 0;
                for (int i = 0; i < 4; ++i)
                    v |= quint32(quint8(bytes[at + i])) << (8 * i);
                return qsizetype(v);
            };
            // The version's length comes after 8 bytes of magic and 4 of format.
            const qsizetype versionAt = 8 + 4;
            // The identity's length follows the version. For example, a five-byte version puts it
            // at 12 + 4 + 5 = 21.
            const qsizetype identityAt = versionAt + 4 + u32At(versionAt);
            const QByteArray identity = bytes.mid(identityAt + 4, u32At(identityAt));
            // Decoding needs the same identity that the file was written with.
            const auto listing = decodeListing(bytes, identity);
            QVERIFY(listing);
            std::vector<QByteArray> keys, records;
            for (qsizetype i = 0; i < listing->keys.size(); ++i) {
                keys.push_back(listing->keys[i]);
                auto record = decodeRecord(listing->record(i));
                QVERIFY(record);
                // Odd-indexed records get one fixed ID string and even ones a string that is not
                // an ID at all; everything else in each record is kept.
                record->entryId =
                    i % 2 ? QStringLiteral("0000000102ABCDEF") : QStringLiteral("NOT AN ID");
                records.push_back(encodeRecord(*record));
                ++changed;
            }
            const std::vector<QByteArrayView> views(records.cbegin(), records.cend());
            // The file is re-encoded with its own source key, keys and identity, so its checksum
            // holds and only the records' IDs are foreign.
            QVERIFY(writeBytes(file, encodeRecords(listing->sourceKey, keys, views, identity)));
        }
        // At least the six mails' records must have been altered, or the test would prove nothing
        // for the Inbox.
        QVERIFY(changed >= 6);
        auto cache = std::make_shared<ListingCache>(folder);
        StoreClient cached([root] { return root; }, UserFolders::ofHome(home.path()), nullptr,
                           cache);
        StoreClient plain([root] { return root; });
        QCOMPARE(listedTree(cached), listedTree(plain));
    }

    // Folders opened but not listed (a count asked, say) leave the cache as it is.
    void folderNotListedLeavesTheCache()
    {
        StoreFixture store;
        for (int i = 0; i < 3; ++i)
            store.write(QStringLiteral("Inbox/new/") + maildirName(i), mail(i));
        store.write(QStringLiteral("Calendar.ics"), calendar("Planning"));
        const QString root = store.root();
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("sonavell"));
        // With list false, the Inbox and the Calendar are only opened and counted, never listed
        // item by item.
        const auto start = [&](bool list) {
            auto cache = std::make_shared<ListingCache>(folder);
            StoreClient client([root] { return root; }, UserFolders::ofHome(home.path()), nullptr,
                               cache);
            if (list) {
                QCOMPARE(listedTree(client).size(), 14);
            } else {
                auto session = client.getNamespace(QStringLiteral("MAPI"));
                QVERIFY(session);
                for (DefaultFolder which : {DefaultFolder::Inbox, DefaultFolder::Calendar}) {
                    auto opened = (*session)->defaultFolder(which);
                    QVERIFY(opened);
                    QVERIFY((*opened)->count() > 0);
                }
            }
            client.saveListingCache();
            QVERIFY(cache->wait());
        };
        start(true);
        const QStringList files = cacheFiles(folder);
        // before holds each file's bytes, in cacheFiles order, to compare after the second start.
        QVERIFY(!files.isEmpty());
        QList<QByteArray> before;
        for (const QString &file : files)
            before.append(readBytes(file));
        // A new mail: the listing would change, had it been read.
        store.write(QStringLiteral("Inbox/new/") + maildirName(9), mail(9));
        start(false);
        // Neither a new file nor a changed one: a save after a start that lists nothing keeps the
        // earlier listing untouched.
        QCOMPARE(cacheFiles(folder), files);
        for (qsizetype i = 0; i < files.size(); ++i)
            QCOMPARE(readBytes(files[i]), before[i]);
    }

    // A Maildir file whose name, size and modification time are as cached is not opened: a
    // content swapped under them (which no mail program does) still lists as cached, while
    // the item's details are read from the file as it is.
    void unchangedMaildirFileNotOpened()
    {
        StoreFixture store;
        const QString name = QStringLiteral("Inbox/cur/") + maildirName(1) + QStringLiteral(":2,S");
        // "Original" and "Replaced" are both eight characters long, so the in-place rewrite keeps
        // the file's size as well as its name and time.
        store.write(name, mail(1, "Original"));
        const QString root = store.root();
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("sonavell"));
        {
            auto cache = std::make_shared<ListingCache>(folder);
            StoreClient client([root] { return root; }, UserFolders::ofHome(home.path()), nullptr,
                               cache);
            QVERIFY(
                listedTree(client).join(QLatin1Char('\n')).contains(QStringLiteral("-Original")));
            client.saveListingCache();
            QVERIFY(cache->wait());
        }
        rewriteInPlace(store.root() + QLatin1Char('/') + name, mail(1, "Replaced"));

        auto cache = std::make_shared<ListingCache>(folder);
        StoreClient client([root] { return root; }, UserFolders::ofHome(home.path()), nullptr,
                           cache);
        const QStringList rows = listedTree(client);
        // Exactly one row must still carry the old subject, showing that the listing came from the
        // cache.
        const QStringList listed = rows.filter(QStringLiteral("-Original"));
        QVERIFY2(listed.size() == 1, qPrintable(rows.join(QLatin1Char('\n'))));
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session);
        // The item's ID is taken as the row's text up to the first space.
        const QString id = listed.front().section(QLatin1Char(' '), 0, 0);
        auto item = (*session)->itemFromId(id);
        QVERIFY(item);
        // The item's own properties come from the file, so they show the new subject even though
        // the row shows the old one.
        QCOMPARE((*item)->property(QStringLiteral("Subject")).toString(),
                 QStringLiteral("Replaced"));
        // Gone from the store: the details fail cleanly, the cached listing never answers them.
        QVERIFY(QFile::remove(store.root() + QLatin1Char('/') + name));
        QVERIFY(!(*session)->itemFromId(id));
    }

    // Hostile bytes in a cache file are refused, never read past their end.
    void hostileBytesRefused_data()
    {
        QTest::addColumn<int>("cut");
        // These cut points run from empty input through the head and into the body; each is capped
        // below the full length when used.
        for (int cut : {0, 1, 8, 12, 20, 40, 60, 61, 80, 120})
            QTest::addRow("cut at %d", cut) << cut;
    }

    void hostileBytesRefused()
    {
        QFETCH(int, cut);
        // A mail record with ID "ID1", text "x" and two properties, a flag and a UTC time, enough
        // to show both kinds of value coming back.
        const QByteArray record = encodeRecord(ListedRecord{
            ItemKind::Mail,
            QStringLiteral("ID1"),
            QStringLiteral("x"),
            {{QStringLiteral("UnRead"), true},
             {QStringLiteral("Sent"), QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC)}}});
        // Two keys whose second record is empty, under the source key "source" and the identity
        // "store".
        const QByteArray whole = encodeRecords("source", {"a", "b"}, {record, {}}, "store");
        const auto sound = decodeListing(whole, "store");
        QVERIFY(sound);
        QCOMPARE(sound->keys, (QList<QByteArray>{"a", "b"}));
        QCOMPARE(sound->record(0), QByteArrayView(record));
        // An empty record decodes as empty rather than failing the listing.
        QVERIFY(sound->record(1).isEmpty());
        const auto read = decodeRecord(sound->record(0));
        QVERIFY(read);
        QCOMPARE(read->entryId, QStringLiteral("ID1"));
        QCOMPARE(read->properties.size(), 2);
        // The time property must come back as the same UTC time, not only as some value.
        QCOMPARE(read->properties[1].second.toDateTime(),
                 QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC));
        // A record is read only when asked for: one cut short or overlong is refused then.
        QVERIFY(!decodeRecord(
            QByteArrayView(record).first(std::min<qsizetype>(cut, record.size() - 1))));
        QVERIFY(!decodeRecord(record + "x"));
        // The same sound bytes are refused under another identity.
        QVERIFY(!decodeListing(whole, "another store"));
        QVERIFY(!decodeListing(whole.left(std::min<qsizetype>(cut, whole.size() - 1)), "store"));
        // A damaged body.
        QByteArray damaged = whole;
        // Flipping one bit of the last byte leaves the head intact, so only the body's checksum
        // can catch it.
        damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 0x40);
        QVERIFY(!decodeListing(damaged, "store"));
        // Bodies whose checksum holds yet whose lengths and counts lie: the source key's length
        // (body offset 0) and the count of keys (after the six bytes of "source").
        const qsizetype head = 8 + 4 + 4 + ProgramVersion().toUtf8().size() + 4 + 5 + 8;
        // The checksum's size is taken from the checksum of empty input, so it is assumed to be
        // the same for any input.
        const qsizetype sum = listingChecksum({}).size();
        // Overwrites the body at offset at, then recomputes the checksum over the whole body after
        // it, so only the lying length or count can reject the result.
        const auto resealed = [&](qsizetype at, QByteArrayView bytes) {
            QByteArray sealed = whole;
            // The body's checksum follows the head.
            sealed.replace(head + sum + at, bytes.size(), bytes.toByteArray());
            sealed.replace(head, sum, listingChecksum(QByteArrayView(sealed).sliced(head + sum)));
            return sealed;
        };
        // Six is the length of "source", so this write leaves the bytes as they were and must
        // decode: resealing alone breaks nothing.
        QVERIFY(decodeListing(resealed(0, "\x06"), "store")); // resealed as it was
        QVERIFY(!decodeListing(resealed(0, "\xff\xff\xff\xff"), "store"));
        // Offset 10 is 4 bytes of length plus the 6 bytes of "source", where the count of keys
        // begins.
        QVERIFY(!decodeListing(resealed(10, "\xff\xff\xff\x7f"), "store"));
        QVERIFY(!decodeListing(resealed(10, "\x03"), "store")); // one key more than there are
    }
};

// Runs the tests under a QCoreApplication, with no GUI needed; the moc include supplies the code
// for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestListingCache)
#include "tst_listingcache.moc"
