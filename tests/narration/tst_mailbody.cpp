// Mail bodies narrated without their quoting: replies from common mail programs, top- and
// bottom-posting, HTML-only mail, signatures and links, from the sample store, the real-world
// corpus and the fixtures here, against golden narrations; the default narration untouched.
#include "../corpusfiles.h"
#include "../store/storefixture.h"

#include "items/itemdetails.h"
#include "items/itemkinds.h"
#include "narration/mailbody.h"
#include "narration/narration.h"
#include "platform/openstore/mimemail.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace sonavell;

namespace {

const QString kSource = QStringLiteral(SONAVELL_SOURCE_DIR);
const QString kSampleStore = kSource + QStringLiteral("/examples/sample-store");
const QString kFixtures = kSource + QStringLiteral("/tests/narration/data/mailbody");

// The carriage returns shown, one piece a line.
QString shown(const QString &body)
{
    // Each CR becomes "<CR>" plus a newline, so carriage returns show in the golden file and
    // diffs. For example, "a\rb" becomes "a<CR>", a newline, then "b".
    QString text = body;
    return text.replace(QChar(13), QStringLiteral("<CR>\n"));
}

// Compares with a golden file, or writes it when SONAVELL_UPDATE_GOLDEN is set; what differs,
// or nothing.
QString compareGolden(const QString &name, const QString &actual)
{
    // Golden files live in golden/<name>.txt under the fixtures folder.
    QFile golden(kFixtures + QStringLiteral("/golden/") + name + QStringLiteral(".txt"));
    // In update mode the file is rewritten and an empty result is returned, so every case passes.
    // A run without the variable is what checks the new files.
    if (qEnvironmentVariableIsSet("SONAVELL_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(golden).path());
        if (!golden.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write ") + golden.fileName();
        golden.write(actual.toUtf8());
        return {};
    }
    if (!golden.open(QIODevice::ReadOnly))
        return QStringLiteral("no golden file ") + golden.fileName();
    const QString expected = QString::fromUtf8(golden.readAll());
    // On a mismatch the whole actual text is returned after the file name, not a line-by-line
    // difference.
    return expected == actual ? QString()
                              : QStringLiteral("%1 differs:\n%2").arg(golden.fileName(), actual);
}

// The entry ID of the first mail the tree lists whose caption holds caption.
QString listedMail(MailClient &client, const QString &caption)
{
    ItemArray items;
    if (!ItemKindOf(MessageTypes::Mail)->headerLoader(client, items))
        return {};
    // Captions are matched with contains, and the first hit in list order wins, so the caption
    // text in a row must be unique within its store.
    for (int r = 0; r < items.rowCount(); ++r) {
        if (items.cell(r, HeaderColumn::Caption).toString().contains(caption))
            return items.cell(r, HeaderColumn::EntryID).toString();
    }
    return {};
}

// Where a case's mail is: the sample store, a file of the corpus, or a fixture here.
struct MailSource
{
    // The temporary store is owned through a unique_ptr, so it moves out of sourceOf with the rest
    // and lasts as long as the MailSource. It stays null for the sample store.
    std::unique_ptr<StoreFixture> store; // for a corpus file or a fixture
    QString root;
    QString skipped; // why the case cannot run here
};

MailSource sourceOf(const QString &where)
{
    MailSource source;
    // Only the text before the first colon is the kind, and everything after it, further colons
    // included, is the path. "sample:" gives an empty path.
    const QString kind = where.section(QLatin1Char(':'), 0, 0);
    const QString path = where.section(QLatin1Char(':'), 1);
    if (kind == QLatin1String("sample")) {
        source.root = kSampleStore;
        return source;
    }
    // Any kind other than "sample" and "corpus" is taken to be a fixture file in this test's data
    // folder.
    const QString file = kind == QLatin1String("corpus") ? corpus("mail") + QLatin1Char('/') + path
                                                         : kFixtures + QLatin1Char('/') + path;
    if (!QFileInfo::exists(file)) {
        source.skipped = QStringLiteral("the corpus is not beside the repo: ") + file;
        return source;
    }
    source.store = std::make_unique<StoreFixture>();
    source.root = source.store->root();
    // An mbox stands for the whole inbox; a single mail is one Maildir file.
    if (kind == QLatin1String("corpus")) {
        QFile::link(file, source.root + QStringLiteral("/Inbox"));
    } else {
        source.store->mkdir(QStringLiteral("Inbox/new"));
        QDir().mkpath(source.root + QStringLiteral("/Inbox/cur"));
        QFile::link(file, source.root + QStringLiteral("/Inbox/cur/1769000000.M1.fixture:2,S"));
    }
    return source;
}

// The mail's narration with the given fields and the quoting switch.
Result<ItemNarration> narrate(const QString &root, const QString &caption,
                              const QStringList &fields, bool leaveOutQuotes, ItemArray &items)
{
    // The root is captured by value, because the client outlives none of the caller's strings but
    // must not depend on them.
    OpenFormatClient client([root] { return root; });
    const QString id = listedMail(client, caption);
    if (id.isEmpty())
        return Result<ItemNarration>::failure(QStringLiteral("no mail listed as ") + caption);
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
    // The fields are stored as ItemCount plus keys "1" to "n", in the order given. No first-run
    // settings are written, so only these fields and the switch are configured.
    settings.write(Section::MailItems, Key::ItemCount, QString::number(fields.size()));
    for (qsizetype i = 0; i < fields.size(); ++i)
        settings.write(Section::MailItems, QString::number(i + 1), fields[i]);
    settings.write(Section::MailItems, Key::LeaveOutQuotes, SwitchText(leaveOutQuotes));
    OutlookSession session(client);
    // ComposeNarration fills the caller's items, which lets spokenBodies read the stored field
    // values from them afterwards.
    return ComposeNarration(MessageTypes::Mail, id, session, items, settings);
}

} // namespace

class TestMailBody : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void spokenBodies_data()
    {
        QTest::addColumn<QString>("where");   // sample:, corpus:<file> or fixture:<file>
        QTest::addColumn<QString>("caption"); // what the mail's tree caption holds
        QTest::addColumn<QString>("golden");
        // The sample store.
        QTest::newRow("signature after a bare --") << "sample:"
                                                   << "Quarterly budget review"
                                                   << "sample-signature";
        QTest::newRow("plain and HTML: the plain part") << "sample:"
                                                        << "Site visit on Thursday"
                                                        << "sample-alternative";
        QTest::newRow("HTML-only newsletter") << "sample:"
                                              << "Winter sale"
                                              << "sample-html-only";
        QTest::newRow("top-posted reply, On … wrote: and quotes") << "sample:"
                                                                  << "Akiko Tanaka-Re: Quarterly"
                                                                  << "sample-top-posted";
        QTest::newRow("no quoting: unchanged") << "sample:"
                                               << "Board pack for 12 February"
                                               << "sample-untouched";
        // Real mail from mailing lists.
        QTest::newRow("Outlook Express, list footer kept") << "corpus:james-mime4j/mbox.rlug"
                                                           << "mmihai-Din windows"
                                                           << "rlug-outlook-express";
        QTest::newRow("Netscape: name wrote:, quotes, bottom-posted")
            << "corpus:james-mime4j/mbox.rlug"
            << "RH 8.0 boot floppy"
            << "rlug-netscape";
        QTest::newRow("Sylpheed: On … wrote: over two lines") << "corpus:james-mime4j/mbox.rlug"
                                                              << "teo.55@home.ro-Re:"
                                                              << "rlug-sylpheed";
        QTest::newRow("Evolution: signature and the list footer after it")
            << "corpus:james-mime4j/mbox.rlug"
            << "LSTP problem"
            << "rlug-evolution";
        QTest::newRow("Emissary: On … wrote: over two lines, >quotes without a space")
            << "corpus:MimeKit/content-length.mbox.txt"
            << "Mark K. Joseph-RE: problem with relative urls"
            << "emissary-two-line-attribution";
        // Fixtures written for these cases.
        QTest::newRow("Outlook: -----Original Message----- and all after it")
            << "fixture:outlook-original-message.eml"
            << "Contract draft v3"
            << "outlook-original-message";
        QTest::newRow("Outlook: rule, header block, mobile footer")
            << "fixture:outlook-header-block.eml"
            << "Quarterly"
            << "outlook-header-block";
        QTest::newRow("Gmail HTML-only: gmail_quote, nested blockquotes, signature, link")
            << "fixture:gmail-html-only.eml"
            << "Site visit"
            << "gmail-html-only";
        QTest::newRow("Apple Mail HTML: blockquote type=cite, Sent from my iPhone, link")
            << "fixture:apple-mail-html.eml"
            << "Workshop agenda"
            << "apple-mail-html";
        QTest::newRow("Thunderbird: interleaved bottom-posting and -- signature")
            << "fixture:thunderbird-bottom-post.eml"
            << "Quarterly"
            << "thunderbird-bottom-post";
        QTest::newRow("German: Am … schrieb, Von meinem iPhone gesendet")
            << "fixture:german-reply.eml"
            << "Messetermine"
            << "german-reply";
        QTest::newRow("French: Le … a écrit :") << "fixture:french-reply.eml"
                                                << "Livraison"
                                                << "french-reply";
        QTest::newRow("links read as their sites") << "fixture:links.eml"
                                                   << "has shipped"
                                                   << "links";
        QTest::newRow("a forwarded mail keeps its header block") << "fixture:forwarded.eml"
                                                                 << "Parking permits"
                                                                 << "forwarded";
        QTest::newRow("nothing but a quote: the text stays") << "fixture:only-quote.eml"
                                                             << "Timesheet"
                                                             << "only-quote";
    }
    void spokenBodies()
    {
        QFETCH(QString, where);
        QFETCH(QString, caption);
        QFETCH(QString, golden);
        const MailSource source = sourceOf(where);
        // The corpus lies outside the repository. Its cases are skipped, not failed, when it is
        // absent.
        if (!source.skipped.isEmpty())
            QSKIP(qPrintable(source.skipped));
        const QStringList fields{QStringLiteral("Subject"), QStringLiteral("Body")};
        ItemArray items;
        // The same items array serves both runs. After the second run it holds that run's values,
        // which the expected text below is built from.
        auto on = narrate(source.root, caption, fields, true, items);
        QVERIFY2(on.ok(), qPrintable(on.error()));
        const QString failed = compareGolden(golden, shown(on->body));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        // Off, the body is narrated as it is stored, to the byte.
        auto off = narrate(source.root, caption, fields, false, items);
        QVERIFY2(off.ok(), qPrintable(off.error()));
        // With the switch off, the body must be exactly the plain composition: a labelled piece
        // per field, " Subject" then " Body", from the stored values.
        QCOMPARE(off->body,
                 NarrationPiece(QStringLiteral(" Subject"),
                                LocateValueInItemArray(items, QStringLiteral("Subject"))) +
                     NarrationPiece(QStringLiteral(" Body"),
                                    LocateValueInItemArray(items, QStringLiteral("Body"))));
        QCOMPARE(off->title, on->title);
        // No case turns on voice choice by language, so neither run may carry a voice name.
        QVERIFY(off->voiceName.isEmpty() && on->voiceName.isEmpty());
    }

    // Only a mail's body is cleaned: other fields and other kinds stay as they are.
    void onlyTheMailBody()
    {
        const MailSource source = sourceOf(QStringLiteral("fixture:links.eml"));
        ItemArray items;
        auto on = narrate(source.root, QStringLiteral("has shipped"),
                          {QStringLiteral("HTMLBody"), QStringLiteral("SenderName")}, true, items);
        QVERIFY2(on.ok(), qPrintable(on.error()));
        auto off =
            narrate(source.root, QStringLiteral("has shipped"),
                    {QStringLiteral("HTMLBody"), QStringLiteral("SenderName")}, false, items);
        QVERIFY2(off.ok(), qPrintable(off.error()));
        QCOMPARE(on->body, off->body);

        QTemporaryDir dir;
        SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
        for (const SettingValue &v : firstRunSettings(dir.path()))
            settings.write(v.section, v.key, v.value);
        OpenFormatClient client([] { return kSampleStore; });
        OutlookSession session(client);
        ItemArray noteItems;
        ItemArray headers;
        // The first note of the sample store is taken. LeaveOutQuotes is a mail-items setting, and
        // writing it must not change a note's narration.
        QVERIFY(ItemKindOf(MessageTypes::Notes)->headerLoader(client, headers));
        const QString note = headers.cell(0, HeaderColumn::EntryID).toString();
        auto plain = ComposeNarration(MessageTypes::Notes, note, session, noteItems, settings);
        settings.write(Section::MailItems, Key::LeaveOutQuotes, SwitchText(true));
        auto cleaned = ComposeNarration(MessageTypes::Notes, note, session, noteItems, settings);
        QVERIFY(plain.ok() && cleaned.ok());
        QCOMPARE(cleaned->body, plain->body);
    }

    void links_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("site with path and query, sentence end kept")
            << "see https://www.example.com/a/b?c=d&e=f."
            << "see link to example dot com.";
        QTest::newRow("in angle brackets") << "Shop <https://shop.example.net/sale>"
                                           << "Shop link to shop dot example dot net";
        QTest::newRow("www without scheme, in parentheses") << "(www.example.org/returns)"
                                                            << "(link to example dot org)";
        QTest::newRow("user, port, fragment") << "http://ann:pw@intra.example.com:8080/x#top"
                                              << "link to intra dot example dot com";
        QTest::newRow("ftp") << "ftp://files.example.com/a.zip, then"
                             << "link to files dot example dot com, then";
        QTest::newRow("two links on a line")
            << "http://a.example.com and http://b.example.com/"
            << "link to a dot example dot com and link to b dot example dot com";
        // An address with @ and no scheme or www is left as it is.
        QTest::newRow("a mail address is no link") << "write to help@example.net"
                                                   << "write to help@example.net";
        // Without a closing ">", the bracket is kept and only the link itself is read out.
        QTest::newRow("a lone opening bracket stays") << "<https://example.com/x"
                                                      << "<link to example dot com";
        QTest::newRow("no link") << "1.5 percent. e.g. www"
                                 << "1.5 percent. e.g. www";
    }
    void links()
    {
        QFETCH(QString, text);
        QFETCH(QString, spoken);
        QCOMPARE(SpokenLinks(text), spoken);
    }

    // Texts that must stay whole, or become what is given.
    void textRules_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("wrote: inside a sentence is no attribution")
            << "Ann wrote: the plan is fine.\nSee you."
            << "Ann wrote: the plan is fine.\nSee you.";
        QTest::newRow("a name that wrote: with unquoted text after it stays")
            << "Summary of the call.\nAnn wrote:\nthe figures are final."
            << "Summary of the call.\nAnn wrote:\nthe figures are final.";
        QTest::newRow("On … wrote: before unquoted text stays")
            << "On Monday the board wrote:\nWe will close the depot."
            << "On Monday the board wrote:\nWe will close the depot.";
        // An attribution left with nothing quoted after it, only a signature, goes along with the
        // signature.
        QTest::newRow("an attribution before the signature goes")
            << "Thanks\n\nOn Mon, 12 Jan 2026, Ann wrote:\n\n-- \nBo"
            << "Thanks";
        QTest::newRow("an attribution at the end goes (its quote was HTML)")
            << "Thanks\nAm 12.01.2026 um 09:13 schrieb Ann:"
            << "Thanks";
        QTest::newRow("a From: line alone is no header block")
            << "From: the warehouse team\nAll boxes are packed."
            << "From: the warehouse team\nAll boxes are packed.";
        QTest::newRow("three dashes are no signature") << "Done.\n---\nList footer"
                                                       << "Done.\n---\nList footer";
        // CRLF becomes LF, and the quoted lines go. The blank lines around them fold into a single
        // blank line, leaving "Fine.\n\nBye".
        QTest::newRow("CRLF line ends, quote and blank lines folded")
            << "Fine.\r\n\r\n\r\n> old\r\n> text\r\n\r\nBye"
            << "Fine.\n\nBye";
        QTest::newRow("only a signature: the text stays") << "-- \nAnn"
                                                          << "-- \nAnn";
        QTest::newRow("empty") << ""
                               << "";
        // A 320-character line ending in "wrote:" is kept as text, while the quote line below it
        // still goes.
        QTest::newRow("a long line ending in wrote: stays")
            << QString(320, QLatin1Char('x')) + QStringLiteral(" wrote:\n> q\nreply")
            << QString(320, QLatin1Char('x')) + QStringLiteral(" wrote:\nreply");
    }
    void textRules()
    {
        QFETCH(QString, body);
        QFETCH(QString, spoken);
        QCOMPARE(SpokenMailText(body), spoken);
    }

    void quotedHtml_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("left");
        // Tags match regardless of case and nesting is counted, so everything from the outer
        // opening tag to its own close goes, leaving "ae".
        QTest::newRow("nested, any case")
            << "a<BLOCKQUOTE>b<blockquote>c</blockquote>d</Blockquote>e"
            << "ae";
        QTest::newRow("never closed: to the end") << "a<blockquote type=cite>b<p>c"
                                                  << "a";
        QTest::newRow("two in a row") << "a<blockquote>b</blockquote>c<blockquote>d</blockquote>e"
                                      << "ace";
        // The nested divs are counted, so removal ends at the div that closes the signature, not
        // at the first "</div>".
        QTest::newRow("signature div with divs inside")
            << "a<div class=\"moz-signature\"><div>b</div>c</div>d"
            << "ad";
        QTest::newRow("Thunderbird's line above its quote, Yahoo's quote")
            << "a<div class=\"moz-cite-prefix\">On x wrote:</div><blockquote type=\"cite\">q"
               "</blockquote>b<div class=\"yahoo_quoted\" id=\"y\">c</div>d"
            << "abd";
        QTest::newRow("other divs stay") << "<div class=\"x\">a</div>"
                                         << "<div class=\"x\">a</div>";
    }
    void quotedHtml()
    {
        QFETCH(QString, html);
        QFETCH(QString, left);
        QCOMPARE(WithoutQuotedHtml(html), left);
    }

    // Every mail of the corpus: a body with text keeps some, and no quote line is left unless
    // the whole body was one.
    void corpusMailsKeepText()
    {
        const QStringList files = corpusFiles(corpus("mail"));
        if (files.isEmpty())
            QSKIP("the corpus is not beside the repo (../shared/corpora/mail)");
        int bodies = 0;
        for (const QString &path : files) {
            QFile f(path);
            // Files over 4 MiB and files that cannot be opened are skipped, and so are mails that
            // do not parse, just below.
            if (!f.open(QIODevice::ReadOnly) || f.size() > 4 * 1024 * 1024)
                continue;
            auto message = mime::Message::parse(f.readAll());
            if (!message)
                continue;
            const QString body = message->body();
            const QString spoken = SpokenMailBody(body, message->htmlBody());
            // Mails whose plain body is blank are not counted, since there is no text for them to
            // keep.
            if (body.trimmed().isEmpty())
                continue;
            ++bodies;
            QVERIFY2(!spoken.trimmed().isEmpty(), qPrintable(path));
            // Only a body that was changed is checked for lines starting with ">". An unchanged
            // body may be a mail that was all quote.
            if (spoken != body) {
                for (const QString &line : spoken.split(QLatin1Char('\n')))
                    QVERIFY2(!line.trimmed().startsWith(QLatin1Char('>')),
                             qPrintable(path + QStringLiteral(": ") + line));
            }
        }
        // More than 50 bodies must have been checked, so a corpus that is almost empty cannot pass
        // by checking nothing.
        QVERIFY(bodies > 50);
    }

    // Thousands of unclosed quotes and header-like lines: one pass each, nothing left over.
    void hostileInput()
    {
        QString html;
        // 20,000 tags opened and never closed, nested in each other, must all go, leaving only
        // "a".
        for (int i = 0; i < 20000; ++i)
            html += QStringLiteral("<blockquote><div class=\"gmail_quote\">");
        QCOMPARE(WithoutQuotedHtml(QStringLiteral("a") + html), QStringLiteral("a"));
        QString text;
        // Each line pairs a lone "From:" line, which is no header block, with a www link. All
        // 20,000 links must survive and be spoken, so no line is cut as a header.
        for (int i = 0; i < 20000; ++i)
            text += QStringLiteral("From: x\nwww.") + QString(50, QLatin1Char('a')) + u'\n';
        const QString spoken = SpokenMailText(text);
        QCOMPARE(spoken.count(QStringLiteral("link to ")), 20000);
    }
};

QTEST_GUILESS_MAIN(TestMailBody)
#include "tst_mailbody.moc"
