// The store changes while Sonavell runs: the mail program marks mail read, expunges an mbox,
// edits and deletes cards and events between building the tree and reading an item.
#include "storefixture.h"

#include <QStandardPaths>

#include <functional>

using namespace sonavell;

namespace {

QByteArray mboxMessage(const QByteArray &subject, const QByteArray &extraHeaders = {})
{
    return "From sender@example.com Mon Jan  5 10:00:00 2026\n"
           "From: Sender <sender@example.com>\nSubject: " +
           subject + "\nMessage-ID: <" + subject.toLower() + "@example.com>\n" + extraHeaders +
           "\nBody of " + subject + ".\n\n";
}

// The three-message Inbox most mbox rows start from; their change steps rewrite it as a subset or
// variant of these same messages.
QByteArray threeMails()
{
    return mboxMessage("Alpha") + mboxMessage("Bravo") + mboxMessage("Charlie");
}

// A vCard 3.0 with CRLF line ends; an empty uid leaves out the UID line entirely, so rows can mix
// cards that carry a UID with cards that have none.
QByteArray card(const QByteArray &uid, const QByteArray &name)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" +
           (uid.isEmpty() ? QByteArray() : "UID:" + uid + "\r\n") + "FN:" + name +
           "\r\nEND:VCARD\r\n";
}

// Only the UID and SUMMARY vary; start and end are fixed. The result must be wrapped by calendar()
// to form a file.
QByteArray vevent(const QByteArray &uid, const QByteArray &summary)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + summary +
           "\r\nDTSTART:20260105T090000\r\nDTEND:20260105T100000\r\nEND:VEVENT\r\n";
}

// Wraps components in a VCALENDAR; an empty argument gives a calendar with no components, which
// one row uses to empty a file while keeping it.
QByteArray calendar(const QByteArray &components)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Sonavell tests//EN\r\n" + components +
           "END:VCALENDAR\r\n";
}

// A Maildir mail has no "From " separator, since each file holds exactly one message.
QByteArray maildirMail(const QByteArray &subject)
{
    return "From: Sender <sender@example.com>\nSubject: " + subject + "\n\nBody.\n";
}

// Writes over a file in place, keeping its inode, as mail programs that expunge do.
void rewriteInPlace(const QString &path, const QByteArray &bytes)
{
    // ReadWrite opens the existing file without replacing it, resize(0) truncates it, and the
    // write starts at offset zero. Anyone holding the same file therefore sees the new bytes
    // rather than a new file.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(0));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// One table row: the data tag, the default folder to list, a step that writes the store before the
// client exists, and a step run after the listing and first reads.
struct Change
{
    const char *name;
    DefaultFolder folder;
    // Runs before the client is created, so the first listing sees exactly these files.
    std::function<void(StoreFixture &)> before;
    // Runs while the detail session opened before it is still alive.
    std::function<void(StoreFixture &)> change;
    // What each item listed before the change may read as afterwards: its subject then, or
    // the one given here; "" where the item must be gone.
    QHash<QString, QString> after;
};

// An empty QString; as a value in `after` it marks an item that must no longer be found, and the
// test checks for it by equality.
const QString kGone;

// A function-local static, so the table is built once and the _data function and the test index
// the same vector by row number.
const std::vector<Change> &changes()
{
    static const std::vector<Change> table = {
        {"mbox: a message before it deleted",
         DefaultFolder::Inbox,
         [](StoreFixture &s) { s.write(QStringLiteral("Inbox"), threeMails()); },
         [](StoreFixture &s) {
             // Removing the first message shifts the offsets of Bravo and Charlie, yet both must
             // still resolve under their earlier IDs with their old text.
             rewriteInPlace(s.root() + QStringLiteral("/Inbox"),
                            mboxMessage("Bravo") + mboxMessage("Charlie"));
         },
         {{QStringLiteral("Alpha"), kGone}}},
        {"mbox: a message after it deleted",
         DefaultFolder::Inbox,
         [](StoreFixture &s) { s.write(QStringLiteral("Inbox"), threeMails()); },
         [](StoreFixture &s) {
             // Dropping the last message leaves the earlier offsets untouched; only Charlie must
             // be gone.
             rewriteInPlace(s.root() + QStringLiteral("/Inbox"),
                            mboxMessage("Alpha") + mboxMessage("Bravo"));
         },
         {{QStringLiteral("Charlie"), kGone}}},
        {"mbox: shortened in place",
         DefaultFolder::Inbox,
         [](StoreFixture &s) { s.write(QStringLiteral("Inbox"), threeMails()); },
         [](StoreFixture &s) {
             const QByteArray all = threeMails();
             // indexOf finds "Bravo" in the second message's Subject line, so the file ends in the
             // middle of Bravo's headers. Alpha stays whole, and the cut-off remainder must not
             // read as Bravo.
             rewriteInPlace(s.root() + QStringLiteral("/Inbox"), all.left(all.indexOf("Bravo")));
         },
         {{QStringLiteral("Bravo"), kGone}, {QStringLiteral("Charlie"), kGone}}},
        {"mbox: marked read, the state headers rewritten",
         DefaultFolder::Inbox,
         [](StoreFixture &s) { s.write(QStringLiteral("Inbox"), threeMails()); },
         [](StoreFixture &s) {
             // Only state headers are added, which makes Alpha and Bravo longer and moves every
             // later offset. The empty `after` still requires every item to read unchanged under
             // its old ID.
             rewriteInPlace(s.root() + QStringLiteral("/Inbox"),
                            mboxMessage("Alpha", "Status: RO\nX-Mozilla-Status: 0001\n") +
                                mboxMessage("Bravo", "Status: RO\n") + mboxMessage("Charlie"));
         },
         {}},
        {"mbox: twins without Message-ID",
         DefaultFolder::Inbox,
         [](StoreFixture &s) {
             // Two messages share a Subject and have no Message-ID; they differ only by Date and
             // by the message between them.
             s.write(
                 QStringLiteral("Inbox"),
                 "From a Mon Jan  5 10:00:00 2026\nSubject: Twin\nDate: Mon, 5 Jan 2026\n\n1\n"
                 "From a Mon Jan  5 10:00:00 2026\nSubject: Other\n\n2\n"
                 "From a Mon Jan  5 10:00:00 2026\nSubject: Twin\nDate: Tue, 6 Jan 2026\n\n3\n");
         },
         [](StoreFixture &s) {
             // The first twin is removed. Both twins were listed with the text "Twin", so the
             // single entry "Twin|gone" lets each one either still read as Twin or be reported
             // gone.
             rewriteInPlace(s.root() + QStringLiteral("/Inbox"),
                            "From a Mon Jan  5 10:00:00 2026\nSubject: Other\n\n2\n"
                            "From a Mon Jan  5 10:00:00 2026\nSubject: Twin\n"
                            "Date: Tue, 6 Jan 2026\n\n3\n");
         },
         {{QStringLiteral("Twin"), QStringLiteral("Twin|gone")}}},
        {"Maildir: marked read and moved from new/ to cur/",
         DefaultFolder::Inbox,
         [](StoreFixture &s) {
             // cur/ is created empty so the rename in the change step has a target directory.
             s.mkdir(QStringLiteral("Inbox/cur"));
             s.write(QStringLiteral("Inbox/new/1700000001.M1.host"), maildirMail("One"));
             s.write(QStringLiteral("Inbox/new/1700000002.M1.host"), maildirMail("Two"));
         },
         [](StoreFixture &s) {
             // The mail moves from new/ to cur/ and gains the ":2,S" suffix; with `after` empty,
             // it must keep both its ID and its text.
             QVERIFY(QFile::rename(s.root() + QStringLiteral("/Inbox/new/1700000001.M1.host"),
                                   s.root() + QStringLiteral("/Inbox/cur/1700000001.M1.host:2,S")));
         },
         {}},
        {"Maildir: a mail removed",
         DefaultFolder::Inbox,
         [](StoreFixture &s) {
             // new/ is created empty so the folder has both subdirectories, as the rename row's
             // folder does.
             s.mkdir(QStringLiteral("Inbox/new"));
             s.write(QStringLiteral("Inbox/cur/1700000001.M1.host:2,S"), maildirMail("One"));
             s.write(QStringLiteral("Inbox/cur/1700000002.M1.host:2,S"), maildirMail("Two"));
         },
         [](StoreFixture &s) {
             QVERIFY(QFile::remove(s.root() + QStringLiteral("/Inbox/cur/1700000001.M1.host:2,S")));
         },
         {{QStringLiteral("One"), kGone}}},
        {"vCard: a card deleted from the middle",
         DefaultFolder::Contacts,
         [](StoreFixture &s) {
             // Bob and Dan carry no UID, so they can only be told apart by their content and place
             // in the file.
             s.write(QStringLiteral("Contacts.vcf"),
                     card("u1", "Ann") + card("", "Bob") + card("u3", "Cara") + card("", "Dan"));
         },
         [](StoreFixture &s) {
             // Removing Bob moves Cara and Dan up one position; both must still read as before
             // under their old IDs.
             rewriteInPlace(s.root() + QStringLiteral("/Contacts.vcf"),
                            card("u1", "Ann") + card("u3", "Cara") + card("", "Dan"));
         },
         {{QStringLiteral("Bob"), kGone}}},
        {"vCard: a card edited",
         DefaultFolder::Contacts,
         [](StoreFixture &s) {
             // A Contacts directory of .vcf files rather than a single Contacts.vcf.
             s.write(QStringLiteral("Contacts/a.vcf"), card("u1", "Ann") + card("u2", "Bob"));
         },
         [](StoreFixture &s) {
             // The cards swap places and u1's name changes, so the item listed as Ann must now
             // read "Ann Smith" under its old ID, though its position changed.
             rewriteInPlace(s.root() + QStringLiteral("/Contacts/a.vcf"),
                            card("u2", "Bob") + card("u1", "Ann Smith"));
         },
         {{QStringLiteral("Ann"), QStringLiteral("Ann Smith")}}},
        {"iCalendar: an event edited",
         DefaultFolder::Calendar,
         [](StoreFixture &s) {
             s.write(QStringLiteral("Calendar.ics"),
                     calendar(vevent("e1", "Standup") + vevent("e2", "Review")));
         },
         [](StoreFixture &s) {
             // A new first event pushes e1 from position one to position two while its summary
             // changes.
             rewriteInPlace(s.root() + QStringLiteral("/Calendar.ics"),
                            calendar(vevent("e0", "New first") + vevent("e1", "Standup, moved") +
                                     vevent("e2", "Review")));
         },
         {{QStringLiteral("Standup"), QStringLiteral("Standup, moved")}}},
        {"iCalendar: a file of a folder removed",
         DefaultFolder::Calendar,
         [](StoreFixture &s) {
             // A Calendar directory with one event per file.
             s.write(QStringLiteral("Calendar/a.ics"), calendar(vevent("e1", "Standup")));
             s.write(QStringLiteral("Calendar/b.ics"), calendar(vevent("e2", "Review")));
         },
         [](StoreFixture &s) {
             // Removing a.ics takes Standup with it; Review in b.ics must stay.
             QVERIFY(QFile::remove(s.root() + QStringLiteral("/Calendar/a.ics")));
         },
         {{QStringLiteral("Standup"), kGone}}},
        {"iCalendar: an event moved to another file of the folder",
         DefaultFolder::Calendar,
         [](StoreFixture &s) {
             s.write(QStringLiteral("Calendar/a.ics"), calendar(vevent("e1", "Standup")));
             s.write(QStringLiteral("Calendar/b.ics"), calendar(vevent("e2", "Review")));
         },
         [](StoreFixture &s) {
             // e1 moves from a.ics into b.ics. The empty `after` means Standup must still be found
             // under the ID it was listed with while it lived in a.ics.
             rewriteInPlace(s.root() + QStringLiteral("/Calendar/a.ics"), calendar(QByteArray()));
             rewriteInPlace(s.root() + QStringLiteral("/Calendar/b.ics"),
                            calendar(vevent("e2", "Review") + vevent("e1", "Standup")));
         },
         {}},
    };
    return table;
}

// One listed item as it stood at listing time: its entry ID and its default text.
struct Listed
{
    QString id;
    QString text;
};

// Opens the MAPI namespace and the default folder. Either failure returns an empty list. Items
// that fail to load are skipped, so the result can be shorter than the folder's count.
QList<Listed> list(MailClient &client, DefaultFolder folder)
{
    QList<Listed> out;
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    if (!session)
        return out;
    auto f = (*session)->defaultFolder(folder);
    if (!f)
        return out;
    // Positions are one-based, from 1 to count inclusive.
    for (int p = 1; p <= (*f)->count(); ++p) {
        if (auto item = (*f)->item(p))
            out.append({(*item)->entryId(), (*item)->defaultText()});
    }
    return out;
}

} // namespace

class TestLiveStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // In test mode QStandardPaths answers with test locations, so caches written during the run
    // stay out of the user's own directories.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // One data row per table entry, tagged with its name; the row carries only the index into
    // changes().
    void readsTheStoreAsItIsNow_data()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < changes().size(); ++i)
            QTest::newRow(changes()[i].name) << int(i);
    }
    void readsTheStoreAsItIsNow()
    {
        QFETCH(int, index);
        const Change &c = changes()[size_t(index)];
        StoreFixture store;
        c.before(store);
        // The client is created only after before() has written the store.
        auto client = store.client();
        const QList<Listed> tree = list(client, c.folder);
        // Every row writes at least two items; this guards that the first listing actually found
        // them.
        QVERIFY(tree.size() >= 2);

        // The detail session outlives the change, as the program's does.
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY2(session.ok(), qPrintable(session.error()));
        // Baseline: before anything changes, every listed ID resolves and reads as the listing
        // showed it.
        for (const Listed &l : tree) {
            auto item = (*session)->itemFromId(l.id);
            QVERIFY2(item.ok(), qPrintable(item.error()));
            QCOMPARE((*item)->defaultText(), l.text);
        }

        c.change(store);
        for (const Listed &l : tree) {
            // The expected text is the `after` entry keyed by the old text, or the old text itself
            // when there is none. In the edited-vCard row, "Ann" maps to "Ann Smith", while "Bob"
            // has no entry and stays "Bob".
            const QString expected = c.after.value(l.text, l.text);
            auto item = (*session)->itemFromId(l.id);
            // A found item must not be one marked gone, must read as one of the '|'-separated
            // alternatives, and must keep the ID it was listed with.
            if (item) {
                QVERIFY2(expected != kGone,
                         qPrintable(l.text + QStringLiteral(" read as ") + (*item)->defaultText()));
                QVERIFY2(expected.split(QLatin1Char('|')).contains((*item)->defaultText()),
                         qPrintable(l.text + QStringLiteral(" read as ") + (*item)->defaultText()));
                QCOMPARE((*item)->entryId(), l.id);
            } else {
                // A missing item is accepted only where it was expected gone, either as kGone or
                // as "gone" among the alternatives, and only with the store's exact message for
                // removed items.
                QVERIFY2(expected == kGone ||
                             expected.split(QLatin1Char('|')).contains(QStringLiteral("gone")),
                         qPrintable(l.text + QStringLiteral(": ") + item.error()));
                QCOMPARE(item.error(), QStringLiteral("the item is no longer in the store"));
            }
        }

        // A new run lists what is left under the IDs it had.
        for (const Listed &now : list(client, c.folder)) {
            // Only IDs present in both listings are compared; the first alternative is the text
            // expected, so a surviving twin must list as "Twin".
            for (const Listed &then : tree) {
                if (then.id == now.id)
                    QCOMPARE(now.text, c.after.value(then.text, then.text).section('|', 0, 0));
            }
        }
    }

    // One single-file store per format, each with at least two items.
    void idsStayAcrossRunsAndFormats_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("folder");
        QTest::newRow("mbox") << "Inbox" << threeMails() << int(DefaultFolder::Inbox);
        QTest::newRow("vcf") << "Contacts.vcf" << card("u1", "Ann") + card("", "Bob")
                             << int(DefaultFolder::Contacts);
        QTest::newRow("ics") << "Calendar.ics" << calendar(vevent("e1", "A") + vevent("e2", "B"))
                             << int(DefaultFolder::Calendar);
    }
    // The same bytes are written into two separate fixture directories. Equal IDs at each position
    // show that an ID does not depend on where the store lives. The set-size check shows that no
    // two items in one listing share an ID.
    void idsStayAcrossRunsAndFormats()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(int, folder);
        StoreFixture one;
        StoreFixture two;
        one.write(file, bytes);
        two.write(file, bytes);
        auto a = one.client();
        auto b = two.client();
        const QList<Listed> first = list(a, DefaultFolder(folder));
        const QList<Listed> second = list(b, DefaultFolder(folder));
        QCOMPARE(first.size(), second.size());
        QSet<QString> ids;
        for (int i = 0; i < first.size(); ++i) {
            QCOMPARE(first[i].id, second[i].id); // the same store elsewhere: the same IDs
            ids.insert(first[i].id);
        }
        QCOMPARE(ids.size(), first.size());
    }

    void foreignIdsAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString();
        QTest::newRow("path") << QStringLiteral("../../etc/passwd");
        // Per its tag, a well-formed prefix naming a folder the store lacks, followed by 40
        // characters.
        QTest::newRow("unknown folder") << QStringLiteral("0000000701") + QString(40, 'A');
        QTest::newRow("maildir name with a slash")
            << QStringLiteral("0000000601") + QString::fromLatin1(QByteArray("../x").toHex());
        QTest::newRow("hidden maildir name")
            << QStringLiteral("0000000601") + QString::fromLatin1(QByteArray(".x").toHex());
        QTest::newRow("short digest") << QStringLiteral("0000000902ABCD");
    }
    // The store holds one calendar event and one Maildir mail, so these folders exist. Every ID in
    // the table must still fail with a non-empty error rather than resolve to either item.
    void foreignIdsAreRefused()
    {
        QFETCH(QString, id);
        StoreFixture store;
        store.write(QStringLiteral("Calendar.ics"), calendar(vevent("e1", "A")));
        store.write(QStringLiteral("Inbox/cur/x:2,S"), maildirMail("X"));
        auto client = store.client();
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session.ok());
        auto item = (*session)->itemFromId(id);
        QVERIFY(!item.ok());
        QVERIFY(!item.error().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLiveStore)
#include "tst_livestore.moc"
