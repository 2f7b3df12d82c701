/*
 * Tests reading a mail, contact and calendar store from plain files: mbox and Maildir mail, vCard
 * and iCalendar. Each test builds a throwaway store directory through StoreFixture and opens a
 * client on it. Most tests then load a folder's headers into an ItemArray and compare the listed
 * captions, or resolve entry IDs through a MAPI namespace. Others call the MIME parser and the
 * mbox indexer directly. The helpers in the anonymous namespace build the raw messages, and
 * initTestCase fixes the locale because appointment captions contain formatted dates.
 */
#include "storefixture.h"

#include "items/itemkinds.h"
#include "platform/openstore/listingcache.h"
#include "platform/openstore/mboxfolder.h"
#include "platform/openstore/mimemail.h"

#include <QLocale>
#include <QStandardPaths>

using namespace sonavell;

namespace {

// Appends MIME-Version to the given headers and then the blank line before the body; the headers
// must not end in a newline, since one is added.
QByteArray mail(const QByteArray &headers, const QByteArray &body)
{
    return headers + "\nMIME-Version: 1.0\n\n" + body;
}

// A multipart/report template; report() replaces the SUBJECT and REPORT placeholders, the latter
// inside report-type.
const QByteArray kReport =
    "From: Mail Delivery System <MAILER-DAEMON@example.com>\n"
    "Subject: SUBJECT\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/report; report-type=REPORT; boundary=\"b1\"\n\n"
    "--b1\nContent-Type: text/plain\n\nThe message could not be delivered.\n"
    "--b1\nContent-Type: message/delivery-status\n\nReporting-MTA: dns; mx.example.com\n\n"
    "Final-Recipient: rfc822; nobody@example.com\nAction: failed\nStatus: 5.1.1\n"
    "--b1--\n";

// QByteArray::replace is case-sensitive, so the "Subject:" header name itself is untouched.
QByteArray report(const QByteArray &subject, const QByteArray &type)
{
    QByteArray r = kReport;
    r.replace("SUBJECT", subject);
    r.replace("REPORT", type);
    return r;
}

// A multipart/alternative with a plain part and a text/calendar part with method=REQUEST;
// messageKinds expects MeetingRequest for it.
const QByteArray kInvitation =
    "From: Carol Organizer <carol@example.com>\n"
    "Subject: Planning meeting\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/alternative; boundary=\"b2\"\n\n"
    "--b2\nContent-Type: text/plain; charset=UTF-8\n\nYou are invited.\n"
    "--b2\nContent-Type: text/calendar; charset=UTF-8; method=REQUEST\n\n"
    "BEGIN:VCALENDAR\nMETHOD:REQUEST\nBEGIN:VEVENT\nUID:1\nSUMMARY:Planning\n"
    "DTSTART:20260105T090000Z\nEND:VEVENT\nEND:VCALENDAR\n"
    "--b2--\n";

// A Maildir Inbox of twelve numbered files plus one dot-file. The files include plain mails,
// delivery and read reports, an invitation, an empty file and one with encoded words. kInboxRows
// lists the only captions expected from them.
void writeInbox(StoreFixture &store)
{
    // tmp/ is created explicitly; new/ and cur/ come into being through the writes below.
    store.mkdir(QStringLiteral("Inbox/tmp"));
    store.write(QStringLiteral("Inbox/new/1700000001.M1.host"),
                mail("From: Ann Example <ann@example.com>\nSubject: Hello", "Hi there.\n"));
    store.write(QStringLiteral("Inbox/cur/1700000002.M1.host:2,S"),
                mail("From: bob@example.com\nSubject: Re: Lunch", "Fine.\n"));
    store.write(QStringLiteral("Inbox/cur/1700000003.M1.host:2,RF"),
                mail("From: \"Cara\" <cara@example.org>\nSubject: Flagged, not seen", "x\n"));
    store.write(QStringLiteral("Inbox/cur/1700000004.M1.host:2,S"),
                mail("Date: Mon, 5 Jan 2026 10:00:00 +0000", "No sender, no subject.\n"));
    store.write(QStringLiteral("Inbox/cur/1700000005.M1.host:2,S"),
                mail("From: =?ISO-8859-1?Q?J=F6rg_M=FCller?= <j@example.de>\n"
                     "Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=",
                     "Hallo.\n"));
    store.write(QStringLiteral("Inbox/cur/1700000006.M1.host:2,S"),
                report("Undeliverable: Hello", "delivery-status"));
    store.write(QStringLiteral("Inbox/cur/1700000007.M1.host:2,S"),
                report("Delivery Status Notification (Failure)", "delivery-status"));
    store.write(QStringLiteral("Inbox/cur/1700000008.M1.host:2,S"),
                report("Read: Hello", "disposition-notification"));
    store.write(QStringLiteral("Inbox/cur/1700000009.M1.host:2,S"), kInvitation);
    store.write(QStringLiteral("Inbox/cur/1700000010.M1.host:2,S"),
                mail("From: Dan <dan@example.com>\nSubject: Quoted", "   <<< forwarded >>>\n"));
    store.write(QStringLiteral("Inbox/cur/1700000011.M1.host:2,S"), QByteArray());
    store.write(
        QStringLiteral("Inbox/cur/1700000012.M1.host:2,S"),
        mail("From: Eve <eve@example.com>\nSubject: Not undeliverable: lower case ok", "Body.\n"));
    // A dot-file is not a position: the twelve numbered files give 12 positions, plus the empty
    // last row, 13 rows.
    store.write(QStringLiteral("Inbox/cur/.hidden"), "not a mail");
}

// Captions are "sender-subject", with the display name when there is one. A leading '*' marks
// unread: the mail in new/, and Cara's, whose flags R and F lack S. A mail with neither From nor
// Subject gives "-", and encoded words are decoded.
const QStringList kInboxRows = {
    QStringLiteral("*Ann Example-Hello"),
    QStringLiteral("bob@example.com-Re: Lunch"),
    QStringLiteral("*Cara-Flagged, not seen"),
    QStringLiteral("-"),
    QStringLiteral("J\u00F6rg M\u00FCller-Gr\u00FC\u00DFe aus K\u00F6ln"),
    QStringLiteral("Eve-Not undeliverable: lower case ok"),
};

QByteArray calendar(const QByteArray &components)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Sonavell tests//EN\r\n" + components +
           "END:VCALENDAR\r\n";
}

} // namespace

class TestOpenStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Captions with dates are compared as text, so the locale is fixed to English (United States).
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void inboxListsMailOnly()
    {
        StoreFixture store;
        writeInbox(store);
        auto client = store.client();
        ItemArray items;
        QVERIFY(GetInboxHeaders(client, items).ok());
        // One row per position plus the empty last row; skipped rows stay empty.
        QCOMPARE(items.rowCount(), 13);
        // Row 12 is the extra empty last row, so it holds no caption.
        QVERIFY(!items.cell(12, HeaderColumn::Caption).isValid());
        QCOMPARE(listedRows(items), kInboxRows);
    }

    void messageBodies_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("body");
        // Bytes 0x80 and 0x92 are not valid UTF-8; with no charset given, they must read as the
        // euro sign and a right single quote.
        QTest::newRow("windows-1252 without charset")
            << mail("Subject: x", "Price \x80 5, it\x92s fine\n")
            << "Price \u20AC 5, it\u2019s fine\n";
        // A valid UTF-8 body without a charset reads as UTF-8.
        QTest::newRow("utf-8 without charset") << mail("Subject: x", "Gr\xC3\xBC\xC3\x9F"
                                                                     "e\n")
                                               << "Gr\u00FC\u00DF"
                                                  "e\n";
        // "=\n" is a soft line break that joins the lines, and the two leading blanks on the next
        // line remain: "Köln " plus "  und" gives three blanks.
        QTest::newRow("quoted-printable latin-1")
            << mail("Subject: x\nContent-Type: text/plain; charset=iso-8859-1\n"
                    "Content-Transfer-Encoding: quoted-printable",
                    "K=F6ln =\n  und Bonn\n")
            << "K\u00F6ln   und Bonn\n";
        // The head and style are dropped, &nbsp; and &#160; become plain spaces, other entities
        // are decoded, and each paragraph ends a line.
        QTest::newRow("html only")
            << mail("Subject: x\nContent-Type: text/html; charset=utf-8",
                    "<html><head><style>p{}</style></head><body><p>Hello&nbsp;<b>World</b> "
                    "&amp; you</p><p>Line&#160;two &#x20AC;</p></body></html>")
            << "Hello World & you\nLine two \u20AC";
        // The HTML part comes first, yet the plain part is chosen.
        QTest::newRow("plain preferred over html")
            << QByteArray("Subject: x\nMIME-Version: 1.0\n"
                          "Content-Type: multipart/alternative; boundary=b\n\n"
                          "--b\nContent-Type: text/html\n\n<p>html</p>\n"
                          "--b\nContent-Type: text/plain\n\nplain\n--b--\n")
            << "plain";
        // A text/plain part marked as an attachment is skipped in favour of the next text part.
        QTest::newRow("attachment is not the body")
            << QByteArray("Subject: x\nMIME-Version: 1.0\n"
                          "Content-Type: multipart/mixed; boundary=b\n\n"
                          "--b\nContent-Type: text/plain\nContent-Disposition: attachment; "
                          "filename=a.txt\n\nattached\n"
                          "--b\nContent-Type: text/plain\n\nthe text\n--b--\n")
            << "the text";
    }
    void messageBodies()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, body);
        // The message reads the bytes where they lie, not a copy: whatever the caller does with
        // its own buffer afterwards must not reach it.
        QByteArray bytes(raw.constData(), raw.size());
        auto message = mime::Message::parse(bytes);
        QVERIFY(message.ok());
        // Fill and then clear the caller's buffer; if the parsed body still depended on this
        // storage, the comparison would see x's or freed data.
        bytes.fill('x');
        bytes.clear();
        // Both sides are trimmed, so trailing newlines do not decide the result.
        QCOMPARE(message->body().trimmed(), body.trimmed());
    }

    // A folded subject reads with one blank where it was folded, as mail programs show it;
    // encoded words across the fold still join.
    void foldedSubjects_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("subject");
        QTest::newRow("CRLF and a tab")
            << QByteArray("Subject: Folded,\r\n\there\r\n") << QStringLiteral("Folded, here");
        // Blanks before the break and the indent on the next line collapse into a single blank.
        QTest::newRow("LF and blanks, blanks before the break")
            << QByteArray("Subject: Folded  \n    here\n") << QStringLiteral("Folded here");
        QTest::newRow("folded twice")
            << QByteArray("Subject: a\n b\n\tc\n") << QStringLiteral("a b c");
        // Two encoded words separated only by the fold join with no blank between them.
        QTest::newRow("encoded words across the fold")
            << QByteArray("Subject: =?UTF-8?Q?Gr=C3=BC?=\r\n =?UTF-8?Q?=C3=9Fe?=\r\n")
            << QStringLiteral("Grüße");
        QTest::newRow("a tab within a line stays")
            << QByteArray("Subject: a\tb\n") << QStringLiteral("a\tb");
    }
    void foldedSubjects()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, subject);
        // The parser gets a From header, the header under test, a blank line and a body.
        auto message = mime::Message::parse("From: Ann <ann@example.com>\n" + header + "\nBody.\n");
        QVERIFY2(message.ok(), qPrintable(message.error()));
        QCOMPARE(message->subject(), subject);
    }

    // An mbox indexed through the cache after mail was appended gives the index a parse of the
    // whole file gives: the same spans and IDs, twins told apart across old and new mail, and a
    // last message that grew is parsed again.
    void grownMboxIndexedAsAWhole_data()
    {
        QTest::addColumn<QByteArray>("appended");
        const QByteArray mail = "From - Mon Jan  5 10:00:00 2026\nSubject: New\n"
                                "Message-ID: <new@example.org>\n\nNew.\n\n";
        QTest::newRow("one message") << mail;
        QTest::newRow("a twin of an old message")
            << QByteArray("From - Mon Jan  5 10:00:00 2026\nSubject: Again\n"
                          "Message-ID: <a@example.org>\n\nAgain.\n\n");
        // The same Subject as the old message without an ID, but a different body; the IDs must
        // still come out distinct.
        QTest::newRow("no Message-ID, the same headers as an old one")
            << QByteArray("From - Mon Jan  5 10:00:00 2026\nSubject: No ID\n\nOther text.\n\n");
        // The first appended line has no separator, so it lengthens message B, and only then does
        // a new message start.
        QTest::newRow("the last message grew: parsed again whole")
            << QByteArray("More of the last message.\n") + mail;
    }
    void grownMboxIndexedAsAWhole()
    {
        QFETCH(QByteArray, appended);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Inbox"));
        const QByteArray old = "From - Mon Jan  5 10:00:00 2026\nSubject: A\n"
                               "Message-ID: <a@example.org>\n\nA.\n\n"
                               "From - Mon Jan  5 10:00:00 2026\nSubject: No ID\n\nText.\n\n"
                               "From - Mon Jan  5 10:00:00 2026\nSubject: B\n"
                               "Message-ID: <b@example.org>\n\nB.\n";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        // The cache lives in the same temporary directory, so it is removed with it.
        const auto cache = std::make_shared<openstore::ListingCache>(dir.filePath("cache"));
        auto first = openstore::indexMboxThroughCache(DefaultFolder::Inbox, path, cache, "test");
        QVERIFY(first);
        // The old file holds three messages: A, the one without an ID, and B.
        QCOMPARE(first->index.spans.size(), 3);
        // The staged entries are written before the file grows, so the second call finds an
        // earlier listing of the file.
        QVERIFY(cache->writeStaged().ok());
        {
            QFile f(path);
            // Append keeps the old bytes, so the grown file begins with the indexed prefix.
            QVERIFY(f.open(QIODevice::Append));
            f.write(appended);
        }
        auto grown = openstore::indexMboxThroughCache(DefaultFolder::Inbox, path, cache, "test");
        QVERIFY(grown);
        // An index of the whole file without the cache is the reference every span and ID is
        // compared with.
        auto whole = openstore::indexMbox(DefaultFolder::Inbox, path);
        QVERIFY(whole);
        QCOMPARE(grown->index.ids, whole->ids);
        QCOMPARE(grown->index.spans.size(), whole->spans.size());
        for (int i = 0; i < whole->spans.size(); ++i) {
            QCOMPARE(grown->index.spans[i].offset, whole->spans[i].offset);
            QCOMPARE(grown->index.spans[i].length, whole->spans[i].length);
            QCOMPARE(grown->index.identities[i].messageId, whole->identities[i].messageId);
        }
        // No two messages in the grown file share an ID, twins included.
        QCOMPARE(QSet<QString>(whole->ids.cbegin(), whole->ids.cend()).size(), whole->ids.size());
    }

    void messageKinds_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("kind");
        QTest::newRow("mail") << mail("Subject: x", "x") << int(ItemKind::Mail);
        QTest::newRow("ndr") << report("Undeliverable: x", "delivery-status")
                             << int(ItemKind::Report);
        QTest::newRow("receipt") << report("Read: x", "disposition-notification")
                                 << int(ItemKind::ReadReceipt);
        QTest::newRow("invitation") << kInvitation << int(ItemKind::MeetingRequest);
    }
    void messageKinds()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, kind);
        auto message = mime::Message::parse(raw);
        QVERIFY(message.ok());
        QCOMPARE(int(message->kind()), kind);
    }

    // Both an empty input and one of only blank lines must fail to parse.
    void unparseableMessages()
    {
        QVERIFY(!mime::Message::parse(QByteArray()).ok());
        QVERIFY(!mime::Message::parse("\n\n  \n").ok());
    }

    // Read state comes from the Status header or the X-Mozilla-Status header. "RO" lists as read;
    // "O" alone and no Status at all list as unread. The test expects 0001 to list as read and
    // 0000 as unread.
    void mboxMessagesAndStatus()
    {
        StoreFixture store;
        store.write(QStringLiteral("Inbox"),
                    "From ann@example.com Mon Jan  5 10:00:00 2026\n"
                    "From: Ann <ann@example.com>\nSubject: Seen\nStatus: RO\n\n"
                    "Body one.\n>From here on, escaped.\n\n"
                    "From bob@example.com Mon Jan  5 11:00:00 2026\n"
                    "From: Bob <bob@example.com>\nSubject: Old, not seen\nStatus: O\n\n"
                    "Body two.\n\n"
                    "From cara@example.com Mon Jan  5 12:00:00 2026\n"
                    "From: Cara <cara@example.com>\nSubject: No status\n\nBody three.\n\n"
                    "From dan@example.com Mon Jan  5 13:00:00 2026\n"
                    "From: Dan <dan@example.com>\nSubject: Read in Thunderbird\n"
                    "X-Mozilla-Status: 0001\n\nBody four.\n\n"
                    "From eve@example.com Mon Jan  5 14:00:00 2026\n"
                    "From: Eve <eve@example.com>\nSubject: Unread in Thunderbird\n"
                    "X-Mozilla-Status: 0000\n\nBody five.\n");
        auto client = store.client();
        ItemArray items;
        QVERIFY(GetInboxHeaders(client, items).ok());
        // Five messages plus the empty last row.
        QCOMPARE(items.rowCount(), 6);
        QCOMPARE(listedRows(items),
                 (QStringList{QStringLiteral("Ann-Seen"), QStringLiteral("*Bob-Old, not seen"),
                              QStringLiteral("*Cara-No status"),
                              QStringLiteral("Dan-Read in Thunderbird"),
                              QStringLiteral("*Eve-Unread in Thunderbird")}));
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session.ok());
        // Row 0 is Ann's message; its ">From" line must come through as written.
        auto item = (*session)->itemFromId(items.cell(0, HeaderColumn::EntryID).toString());
        QVERIFY(item.ok());
        QVERIFY((*item)
                    ->property(QStringLiteral("Body"))
                    .toString()
                    .contains(QLatin1String(">From here on, escaped.")));
    }

    // Every item in three folders must have a unique ID of uppercase hex, and a fresh session must
    // find it with the same text and kind.
    void entryIdsFindTheirItems()
    {
        StoreFixture store;
        writeInbox(store);
        store.write(QStringLiteral("Contacts.vcf"),
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Example\r\nN:Example;Ann;;;\r\n"
                    "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Other\r\nEND:VCARD\r\n");
        store.write(QStringLiteral("Calendar.ics"),
                    calendar("BEGIN:VEVENT\r\nUID:e1\r\nSUMMARY:Standup\r\n"
                             "DTSTART:20260105T090000\r\nDTEND:20260105T091500\r\nEND:VEVENT\r\n"));
        auto client = store.client();
        auto session = client.getNamespace(QStringLiteral("MAPI"));
        QVERIFY(session.ok());
        QSet<QString> ids;
        for (DefaultFolder f :
             {DefaultFolder::Inbox, DefaultFolder::Contacts, DefaultFolder::Calendar}) {
            auto folder = (*session)->defaultFolder(f);
            QVERIFY(folder.ok());
            for (int p = 1; p <= (*folder)->count(); ++p) {
                auto item = (*folder)->item(p);
                if (!item)
                    continue;
                const QString id = (*item)->entryId();
                QVERIFY(!ids.contains(id));
                ids.insert(id);
                QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(id).hasMatch());
                // A fresh session finds the same item by its ID.
                auto other = client.getNamespace(QStringLiteral("MAPI"));
                auto found = (*other)->itemFromId(id);
                QVERIFY2(found.ok(), qPrintable(found.error()));
                QCOMPARE((*found)->defaultText(), (*item)->defaultText());
                QCOMPARE(int((*found)->kind()), int((*item)->kind()));
            }
        }
        // Eleven of the Inbox's twelve positions yield an item, plus two contacts and one event.
        QCOMPARE(ids.size(), 11 + 2 + 1);
        // A string of plausible form that matches no item must still be refused.
        QVERIFY(!(*session)
                     ->itemFromId(QStringLiteral("00000006") + QString(40, QLatin1Char('0')))
                     .ok());
        QVERIFY(!(*session)->itemFromId(QStringLiteral("../../etc/passwd")).ok());
        QVERIFY(!(*session)->itemFromId(QString()).ok());
    }

    void entryIdSurvivesReadingTheMail()
    {
        StoreFixture store;
        store.write(QStringLiteral("Inbox/new/1700000001.M1.host"),
                    mail("From: Ann <a@example.com>\nSubject: Hi", "x\n"));
        store.mkdir(QStringLiteral("Inbox/cur"));
        auto client = store.client();
        ItemArray before;
        QVERIFY(GetInboxHeaders(client, before).ok());
        // A mail program marks it read: it moves to cur/ and gains the S flag.
        QVERIFY(QFile::rename(store.root() + QStringLiteral("/Inbox/new/1700000001.M1.host"),
                              store.root() + QStringLiteral("/Inbox/cur/1700000001.M1.host:2,S")));
        ItemArray after;
        QVERIFY(GetInboxHeaders(client, after).ok());
        // The rename must not change the ID, while UnRead turns from true to false.
        QCOMPARE(after.cell(0, HeaderColumn::EntryID), before.cell(0, HeaderColumn::EntryID));
        QCOMPARE(before.cell(0, HeaderColumn::UnRead).toBool(), true);
        QCOMPARE(after.cell(0, HeaderColumn::UnRead).toBool(), false);
    }

    void calendarTasksNotesAndContacts()
    {
        StoreFixture store;
        store.write(
            QStringLiteral("Calendar.ics"),
            calendar(
                "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Midnight start\r\n"
                "DTSTART:20260105T000000\r\nDTEND:20260105T013000\r\nEND:VEVENT\r\n"
                "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:Holiday\r\n"
                "DTSTART;VALUE=DATE:20260106\r\nDTEND;VALUE=DATE:20260107\r\nEND:VEVENT\r\n"
                "BEGIN:VEVENT\r\nUID:c\r\nSUMMARY:Call\r\n"
                "DTSTART:20260107T143000\r\nDURATION:PT45M\r\nEND:VEVENT\r\n"
                "BEGIN:VTODO\r\nUID:t1\r\nSUMMARY:Pay rent\r\nDUE:20260201T120000\r\nEND:VTODO\r\n"
                "BEGIN:VTODO\r\nUID:t2\r\nSUMMARY:\r\nEND:VTODO\r\n"
                "BEGIN:VJOURNAL\r\nUID:j1\r\nSUMMARY:Ideas\r\nDESCRIPTION:one\r\nEND:VJOURNAL\r\n"
                "BEGIN:VJOURNAL\r\nUID:j2\r\nDESCRIPTION:\\nFirst line\\nsecond line\r\n"
                "END:VJOURNAL\r\n"));
        store.write(QStringLiteral("Contacts/a.vcf"),
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;Q;Dr.;Jr.\r\nEND:VCARD\r\n");
        store.write(QStringLiteral("Contacts/b.vcf"),
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Acme Ltd;Sales\r\nEND:VCARD\r\n"
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:nameless\r\nEND:VCARD\r\n");
        store.write(QStringLiteral("Contacts/readme.txt"), "not a card");
        auto client = store.client();
        ItemArray items;

        QVERIFY(GetAppointmentHeaders(client, items).ok());
        // Three events plus the empty last row.
        QCOMPARE(items.rowCount(), 4);
        QStringList rows = listedRows(items);
        // Some locale data puts U+202F before AM/PM; it is replaced so that plain spaces can be
        // compared.
        for (QString &r : rows)
            r.replace(QChar(0x202F), QLatin1Char(' '));
        // A start at midnight shows its date without a time. A date-only event shows dates only.
        // DURATION PT45M added to 14:30 gives an end of 15:15.
        QCOMPARE(rows,
                 (QStringList{QStringLiteral("Midnight start 1/5/2026-1/5/2026 1:30:00 AM"),
                              QStringLiteral("Holiday 1/6/2026-1/7/2026"),
                              QStringLiteral("Call 1/7/2026 2:30:00 PM-1/7/2026 3:15:00 PM")}));

        // Tasks and notes without entries of their own are read from the calendar's file.
        QVERIFY(GetTaskHeaders(client, items).ok());
        // Two to-dos plus the empty row, but only one caption: the to-do with an empty SUMMARY
        // lists none.
        QCOMPARE(items.rowCount(), 3);
        QCOMPARE(listedRows(items), QStringList{QStringLiteral("Pay rent")});
        QVERIFY(GetNoteHeaders(client, items).ok());
        // The journal without a SUMMARY takes its caption from DESCRIPTION; after the escaped \n
        // are unescaped, "First line" is the first non-empty line.
        QCOMPARE(listedRows(items),
                 (QStringList{QStringLiteral("Ideas"), QStringLiteral("First line")}));

        QVERIFY(GetContactHeaders(client, items).ok());
        // Three cards plus the empty row; readme.txt is ignored and the card with only NOTE gets
        // no caption. N gives prefix, given, middle, family, suffix, and ORG gives its first
        // component.
        QCOMPARE(items.rowCount(), 4);
        QCOMPARE(listedRows(items),
                 (QStringList{QStringLiteral("Dr. Jane Q Doe Jr."), QStringLiteral("Acme Ltd")}));
    }

    void changedCalendarIsReadAgain()
    {
        StoreFixture store;
        store.write(QStringLiteral("Calendar.ics"),
                    calendar("BEGIN:VTODO\r\nUID:t1\r\nSUMMARY:First\r\nEND:VTODO\r\n"));
        auto client = store.client();
        ItemArray items;
        QVERIFY(GetTaskHeaders(client, items).ok());
        QCOMPARE(listedRows(items), QStringList{QStringLiteral("First")});
        // The same client lists the rewritten file again and shows the new content, not the first
        // reading.
        store.write(QStringLiteral("Calendar.ics"),
                    calendar("BEGIN:VTODO\r\nUID:t1\r\nSUMMARY:First, renamed\r\nEND:VTODO\r\n"
                             "BEGIN:VTODO\r\nUID:t2\r\nSUMMARY:Second\r\nEND:VTODO\r\n"));
        QVERIFY(GetTaskHeaders(client, items).ok());
        QCOMPARE(listedRows(items),
                 (QStringList{QStringLiteral("First, renamed"), QStringLiteral("Second")}));
    }

    void failuresCostOnlyTheirFolder()
    {
        StoreFixture store;
        writeInbox(store);
        // Each broken file is meant to fail on its own, leaving the other folders loadable.
        store.write(QStringLiteral("Tasks.ics"), QByteArray());                 // empty file
        store.write(QStringLiteral("Notes.ics"), "\x00\xff garbage\n");         // not a calendar
        store.write(QStringLiteral("Contacts"), QByteArray("BEGIN:VCARD\r\n")); // cut short
        auto client = store.client();
        ItemArray items;
        // There is no Calendar.ics here, and the error must name the Calendar.
        const Status noCalendar = GetAppointmentHeaders(client, items);
        QVERIFY(!noCalendar.ok());
        QVERIFY2(noCalendar.error().contains(QLatin1String("Calendar")),
                 qPrintable(noCalendar.error()));
        // Even on failure the table is reset to the single empty row.
        QCOMPARE(items.rowCount(), 1);
        QVERIFY(!items.cell(0, HeaderColumn::Caption).isValid());
        QVERIFY(GetTaskHeaders(client, items).ok());
        QCOMPARE(items.rowCount(), 1);
        QVERIFY(GetNoteHeaders(client, items).ok());
        QCOMPARE(items.rowCount(), 1);
        QVERIFY(GetContactHeaders(client, items).ok());
        QVERIFY(listedRows(items).isEmpty());
        QVERIFY(GetInboxHeaders(client, items).ok());
        // The Inbox still lists in full despite the broken folders beside it.
        QCOMPARE(listedRows(items), kInboxRows);
    }

    void missingStore_data()
    {
        QTest::addColumn<QString>("path");
        // A path that does not exist, an empty setting, and a regular file instead of a directory.
        QTest::newRow("no such folder") << QStringLiteral("/nonexistent/sonavell-store");
        QTest::newRow("empty setting") << QString();
        QTest::newRow("a file") << QStringLiteral(SONAVELL_SOURCE_DIR "/CMakeLists.txt");
    }
    void missingStore()
    {
        QFETCH(QString, path);
        // The client asks this lambda for the store path.
        OpenFormatClient client([path] { return path; });
        ItemArray items;
        for (const ItemKindRow &kind : ItemKinds()) {
            // The table is prefilled with a value, so a loader that failed to reset it would leave
            // rows behind.
            items.reset(5, 3);
            items.setCell(0, 2, QStringLiteral("stale"));
            // The store's reason reaches the caller, and the table is the one empty row.
            const Status loaded = kind.headerLoader(client, items);
            QVERIFY(!loaded.ok());
            // A non-empty path must appear in the error text.
            QVERIFY2(path.isEmpty() || loaded.error().contains(path), qPrintable(loaded.error()));
            QCOMPARE(items.rowCount(), 1);
            QVERIFY(!items.cell(0, HeaderColumn::Caption).isValid());
        }
    }

    void folderBeyondSixteenBitPositions()
    {
        StoreFixture store;
        // 33000 is more than 32767, the largest signed 16-bit value, so row positions must not be
        // kept in 16 bits.
        const int count = 33000;
        QByteArray mbox;
        mbox.reserve(count * 80);
        for (int i = 0; i < count; ++i)
            mbox += "From x Mon Jan  5 10:00:00 2026\nFrom: S <s@example.com>\nSubject: M" +
                    QByteArray::number(i) + "\n\nb\n";
        store.write(QStringLiteral("Inbox"), mbox);
        auto client = store.client();
        ItemArray items;
        QVERIFY(GetInboxHeaders(client, items).ok());
        // count rows plus the empty last row; row count-1 holds the last message, "S-M32999".
        QCOMPARE(items.rowCount(), count + 1);
        QCOMPARE(items.cell(count - 1, HeaderColumn::Caption).toString(),
                 QStringLiteral("S-M%1").arg(count - 1));
    }

    void storeIsNeverWritten()
    {
        StoreFixture store;
        writeInbox(store);
        store.write(QStringLiteral("Calendar.ics"),
                    calendar("BEGIN:VEVENT\r\nUID:e1\r\nSUMMARY:x\r\nDTSTART:20260105T090000\r\n"
                             "END:VEVENT\r\n"));
        store.write(QStringLiteral("Contacts.vcf"),
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Example\r\nEND:VCARD\r\n");
        // The fingerprint of the whole store is taken before the client exists and compared after
        // every kind has been loaded.
        const auto before = fingerprint(store.root());
        auto client = store.client();
        ItemArray items;
        for (const ItemKindRow &kind : ItemKinds())
            QVERIFY(kind.headerLoader(client, items).ok());
        QCOMPARE(fingerprint(store.root()), before);
    }
};

QTEST_GUILESS_MAIN(TestOpenStore)
#include "tst_openstore.moc"
