// Composing an item's narration: labels, titles, the field list, escaping, and the first-run
// narration of each kind on the sample store against golden text.
#include "../store/storefixture.h"

#include "items/itemdetails.h"
#include "items/itemkinds.h"
#include "narration/narration.h"
#include "platform/speech/narrationmarkup.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <ctime>

using namespace sonavell;

namespace {

const QString kSampleStore = QStringLiteral(SONAVELL_SOURCE_DIR "/examples/sample-store");

// The name may include a subdirectory, as the date tests pass "dates/<row>.txt", so golden files
// sit in a tree under the source directory rather than beside the test binary.
QString goldenPath(const QString &name)
{
    return QStringLiteral(SONAVELL_SOURCE_DIR "/tests/narration/data/golden/") + name;
}

// Compares with a golden file, or writes it when SONAVELL_UPDATE_GOLDEN is set.
void compareGolden(const QString &actual, const QString &name)
{
    QFile golden(goldenPath(name));
    // With the variable set, the file is overwritten and then read back, so the comparison still
    // runs and passes trivially; the directory must already exist, since opening a QFile for
    // writing does not create directories.
    if (qEnvironmentVariableIsSet("SONAVELL_UPDATE_GOLDEN")) {
        QVERIFY(golden.open(QIODevice::WriteOnly));
        golden.write(actual.toUtf8());
        golden.close();
    }
    // The file name is the failure message so a missing golden names its path; the comparison is
    // exact after UTF-8 decoding, so any spacing change in a piece fails.
    QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(golden.fileName()));
    QCOMPARE(actual, QString::fromUtf8(golden.readAll()));
}

// The carriage returns shown, one piece a line.
QString shown(const ItemNarration &n)
{
    QString body = n.body;
    // Each piece ends in a carriage return, so a body of two pieces becomes two lines each ending
    // "<CR>", which keeps golden files readable and diffs line by line.
    body.replace(QChar(13), QStringLiteral("<CR>\n"));
    return QStringLiteral("title: ") + n.title + QStringLiteral("\nbody:\n") + body;
}

// The first item the tree lists for a kind.
QString firstListed(MailClient &client, const ItemKindRow &kind)
{
    ItemArray items;
    // A failed header load yields an empty ID, which each caller rejects with QVERIFY before
    // composing.
    if (!kind.headerLoader(client, items))
        return {};
    // Rows are walked in the loader's order and rows with an empty entry ID are skipped, so the
    // first row with an ID wins.
    for (int r = 0; r < items.rowCount(); ++r) {
        const QString id = items.cell(r, HeaderColumn::EntryID).toString();
        if (!id.isEmpty())
            return id;
    }
    return {};
}

// Mail for the field-list and failure tests: the subject mixes slash, colons, angle brackets,
// ampersand and a backslash to exercise title replacement, and the body carries markup characters
// to exercise escaping.
const QByteArray kMail = "From: Ann Lee <ann@example.com>\n"
                         "To: Bo <bo@example.com>\n"
                         "Subject: Re: 12/05 10:30 <urgent> & C:\\temp\n"
                         "Date: Mon, 5 Jan 2026 10:00:00 +0000\n"
                         "\n"
                         "a < b & c > d\n";

} // namespace

class TestNarration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Test mode sends standard locations to test-only paths, so runs leave the user's real
    // directories alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // MakeSpokenLabel takes its argument by reference and changes it: the nameAfter column is the
    // name after the call, e.g. "_FullName" loses its underscore and "subject" its first letter,
    // and both come back in the label too.
    void spokenLabels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("nameAfter");
        QTest::newRow("two words") << "SenderName"
                                   << " Sender Name"
                                   << "SenderName";
        // Each capital gets its own leading space, so "HTMLBody" is read as " H T M L Body";
        // digits add no space and stay with the word before.
        QTest::newRow("capitals letter by letter") << "HTMLBody"
                                                   << " H T M L Body"
                                                   << "HTMLBody";
        QTest::newRow("digits stay attached") << "Email1Address"
                                              << " Email1 Address"
                                              << "Email1Address";
        QTest::newRow("lower-case first letter dropped") << "subject"
                                                         << "ubject"
                                                         << "ubject";
        QTest::newRow("underscore dropped") << "_FullName"
                                            << " Full Name"
                                            << "FullName";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("one lower-case letter") << "x"
                                               << ""
                                               << "";
    }
    void spokenLabels()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(QString, nameAfter);
        QCOMPARE(MakeSpokenLabel(name), label);
        // Checked after the call, since the function rewrites its argument and later lookups in
        // ComposeNarration use the changed name.
        QCOMPARE(name, nameAfter);
    }

    void titles_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("title");
        // Colons, forward slashes and backslashes each become "-" and nothing else changes, so
        // "C:\temp\x" gives "C--temp-x".
        QTest::newRow("date and time") << "Meeting 12/05 10:30"
                                       << "Meeting 12-05 10-30";
        QTest::newRow("backslashes") << "C:\\temp\\x"
                                     << "C--temp-x";
        QTest::newRow("other characters stay") << "Why? *Now* <a|b> \"q\""
                                               << "Why? *Now* <a|b> \"q\"";
    }
    void titles()
    {
        QFETCH(QString, subject);
        QFETCH(QString, title);
        // The order matches how titles are built elsewhere in this file: colons first, then
        // slashes.
        QCOMPARE(ReplaceSlashes(ReplaceColons(subject)), title);
    }

    void onePieceCharacterForCharacter()
    {
        // The piece layout: a space, the emphasised label with two spaces before it and a colon
        // after, the value, a 300 ms silence and a closing carriage return; the label keeps its
        // own leading space from MakeSpokenLabel.
        QCOMPARE(NarrationPiece(QStringLiteral(" Sender Name"), QStringLiteral("Ann Lee")),
                 QStringLiteral(" <emph>  Sender Name: </emph> Ann Lee <silence msec='300'/> \r"));
    }

    // The first-run fields of each kind on the first item of the sample store.
    void firstRunNarrations_data()
    {
        QTest::addColumn<QString>("type");
        // One row per kind, named after its message type, so adding a kind requires a matching
        // golden file.
        for (const ItemKindRow &kind : ItemKinds())
            QTest::newRow(qPrintable(kind.messageType)) << kind.messageType;
    }
    void firstRunNarrations()
    {
        QFETCH(QString, type);
        QTemporaryDir dir;
        // A fresh settings file seeded with exactly what a first run writes, so each kind narrates
        // its first-run field list.
        SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
        for (const SettingValue &v : firstRunSettings(dir.path()))
            settings.write(v.section, v.key, v.value);
        // The client is given its store root through a function returning the sample store path.
        OpenFormatClient client([] { return kSampleStore; });
        const QString id = firstListed(client, *ItemKindOf(type));
        QVERIFY(!id.isEmpty());
        OutlookSession session(client);
        ItemArray items;
        auto narration = ComposeNarration(type, id, session, items, settings);
        QVERIFY2(narration.ok(), qPrintable(narration.error()));
        QVERIFY(narration->body.endsWith(QChar(13)));
        // One "<emph>" per first-run field shows each field gives exactly one piece; this holds
        // only because values are escaped and cannot add a literal "<emph>".
        QCOMPARE(narration->body.count(QStringLiteral("<emph>")),
                 ItemKindOf(type)->firstRunFields.size());

        // Golden names are the lower-cased type, e.g. "Mail" gives "mail.txt".
        compareGolden(shown(*narration), type.toLower() + QStringLiteral(".txt"));
    }

    // Settings of the mail section, as "key=value" rows, against the narration they give.
    void fieldLists_data()
    {
        QTest::addColumn<QStringList>("section");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("title");
        const QString title = QStringLiteral("Re- 12-05 10-30 <urgent> & C--temp");
        const QString notAvailable = QStringLiteral("Not Available");
        // Without an ItemCount, or with zero, both body and title are empty, even though a field
        // is listed.
        QTest::newRow("no count: no body, no title") << QStringList{} << QString() << QString();
        QTest::newRow("count 0: no body, no title")
            << QStringList{QStringLiteral("ItemCount=0"), QStringLiteral("1=Subject")} << QString()
            << QString();
        // A count written as "1.0" is read as one.
        QTest::newRow("count as decimal")
            << QStringList{QStringLiteral("ItemCount=1.0"), QStringLiteral("1=To")}
            << NarrationPiece(QStringLiteral(" To"), QStringLiteral("Bo")) << title;
        // Names are trimmed, keys 2 (spaces only) and 3 (absent) are skipped, and pieces follow
        // key order, so four slots give two pieces.
        QTest::newRow("spaces only and empty skipped, order kept")
            << QStringList{QStringLiteral("ItemCount=4"), QStringLiteral("1=  To "),
                           QStringLiteral("2=   "), QStringLiteral("4=SenderName")}
            << NarrationPiece(QStringLiteral(" To"), QStringLiteral("Bo")) +
                   NarrationPiece(QStringLiteral(" Sender Name"), QStringLiteral("Ann Lee"))
            << title;
        // A field the item lacks gives an empty value, while a field that is present but empty (CC
        // below) is read as "Not Available".
        QTest::newRow("a field no row has: empty value")
            << QStringList{QStringLiteral("ItemCount=1"), QStringLiteral("1=FullName")}
            << NarrationPiece(QStringLiteral(" Full Name"), QString()) << title;
        QTest::newRow("an empty value: Not Available")
            << QStringList{QStringLiteral("ItemCount=1"), QStringLiteral("1=CC")}
            << NarrationPiece(QStringLiteral(" C C"), notAvailable) << title;
        // The dropped first letter also changes the lookup, so "xTo" reads the To value.
        QTest::newRow("lower-case name: label and lookup lose the letter")
            << QStringList{QStringLiteral("ItemCount=1"), QStringLiteral("1=xTo")}
            << NarrationPiece(QStringLiteral(" To"), QStringLiteral("Bo")) << title;
        // Values and labels both have "<", ">" and "&" turned into entities; the body keeps its
        // trailing newline before the silence, and the unknown field "A<b>&C" has an empty value,
        // with a space before its capital C.
        QTest::newRow("markup in values and names escaped")
            << QStringList{QStringLiteral("ItemCount=2"), QStringLiteral("1=Body"),
                           QStringLiteral("2=A<b>&C")}
            << QStringLiteral(" <emph>  Body: </emph> a &lt; b &amp; c &gt; d\n"
                              " <silence msec='300'/> \r"
                              " <emph>  A&lt;b&gt;&amp; C: </emph>  <silence msec='300'/> \r")
            << title;
    }
    void fieldLists()
    {
        QFETCH(QStringList, section);
        QFETCH(QString, body);
        QFETCH(QString, title);
        StoreFixture store;
        // One mail in cur plus an empty new folder gives the mail folder a single listed item.
        store.write(QStringLiteral("Inbox/cur/1700000001.M1.host:2,S"), kMail);
        store.mkdir(QStringLiteral("Inbox/new"));
        auto client = store.client();
        const QString id = firstListed(client, *ItemKindOf(MessageTypes::Mail));
        QVERIFY(!id.isEmpty());
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
        for (const QString &row : section)
            settings.write(Section::MailItems, row.section(QLatin1Char('='), 0, 0),
                           row.section(QLatin1Char('='), 1));
        OutlookSession session(client);
        ItemArray items;
        auto narration = ComposeNarration(MessageTypes::Mail, id, session, items, settings);
        QVERIFY2(narration.ok(), qPrintable(narration.error()));
        QCOMPARE(narration->body, body);
        QCOMPARE(narration->title, title);
    }

    // Escaped text reaches the speech whole: nothing after a "<" or "&" is lost.
    void escapedValuesAreSpokenInFull()
    {
        const QString value = QStringLiteral("a < b & c > d <silence msec='9000'/> </emph> e");
        const QList<MarkupPiece> pieces =
            ParseNarrationMarkup(NarrationPiece(QStringLiteral(" Body"), value));
        QString spoken;
        int silences = 0;
        for (const MarkupPiece &p : pieces) {
            if (p.kind == MarkupPiece::Kind::Silence)
                ++silences;
            else if (!p.emphasis)
                spoken += p.text;
        }
        // Only the piece's own silence is parsed, and the unemphasised text holds the value
        // verbatim, so the parser decoded the entities back.
        QCOMPARE(silences, 1);
        QVERIFY2(spoken.contains(value), qPrintable(spoken));
    }

    void otherKindsKeepTheirTitleWithoutFields()
    {
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
        // ItemCount 0 for notes: no fields, yet the title must still come through.
        settings.write(Section::NoteItems, Key::ItemCount, QStringLiteral("0"));
        OpenFormatClient client([] { return kSampleStore; });
        const QString id = firstListed(client, *ItemKindOf(MessageTypes::Notes));
        OutlookSession session(client);
        ItemArray items;
        auto narration = ComposeNarration(MessageTypes::Notes, id, session, items, settings);
        QVERIFY2(narration.ok(), qPrintable(narration.error()));
        QVERIFY(narration->body.isEmpty());
        QVERIFY(!narration->title.isEmpty());
        // The expected title is the item's Subject from the array ComposeNarration filled, passed
        // through the same colon and slash replacement.
        QCOMPARE(narration->title, ReplaceSlashes(ReplaceColons(
                                       LocateValueInItemArray(items, QStringLiteral("Subject")))));
    }

    // Dates and lengths with and without "SpeakDates", read at moments around the turn of a year.
    void datesAsWords_data()
    {
        QTest::addColumn<QString>("golden");
        QTest::addColumn<QString>("speakDates");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("language");
        QTest::newRow("off") << "off"
                             << "False" << QDateTime(QDate(2026, 12, 31), QTime(23, 59)) << "en-us";
        // An empty column writes no SpeakDates key, and its output matches "off".
        QTest::newRow("absent is off")
            << "off"
            << "" << QDateTime(QDate(2026, 12, 31), QTime(23, 59)) << "en-us";
        QTest::newRow("the day before")
            << "day-before"
            << "True" << QDateTime(QDate(2026, 12, 30), QTime(12, 0)) << "en-us";
        QTest::newRow("just before midnight")
            << "before-midnight"
            << "True" << QDateTime(QDate(2026, 12, 31), QTime(23, 59)) << "en-us";
        QTest::newRow("just after midnight")
            << "after-midnight"
            << "True" << QDateTime(QDate(2027, 1, 1), QTime(0, 1)) << "en-us";
        // "true" in lower case still counts as on, as the case-insensitive check below expects.
        QTest::newRow("a year before")
            << "year-before"
            << "true" << QDateTime(QDate(2025, 12, 31), QTime(12, 0)) << "en-us";
        QTest::newRow("a German voice")
            << "german"
            << "True" << QDateTime(QDate(2026, 12, 31), QTime(23, 59)) << "de";
        // An empty language shares the en-us golden file, so an unknown voice language falls back
        // to the same wording.
        QTest::newRow("a voice of no known language")
            << "before-midnight"
            << "True" << QDateTime(QDate(2026, 12, 31), QTime(23, 59)) << "";
    }
    void datesAsWords()
    {
        QFETCH(QString, golden);
        QFETCH(QString, speakDates);
        QFETCH(QDateTime, now);
        QFETCH(QString, language);
        StoreFixture store;
        // One event starting at 23:30 local time and lasting an hour, so it crosses midnight and
        // the year boundary relative to each row's "now".
        store.write(QStringLiteral("Calendar.ics"),
                    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Sonavell tests//EN\r\n"
                    "BEGIN:VEVENT\r\nUID:year-end@example.com\r\n"
                    "DTSTAMP:20261201T120000Z\r\nSUMMARY:Year end 12/31 23:30\r\n"
                    "DTSTART:20261231T233000\r\nDTEND:20270101T003000\r\n"
                    "END:VEVENT\r\nEND:VCALENDAR\r\n");
        auto client = store.client();
        const QString id = firstListed(client, *ItemKindOf(MessageTypes::Appointments));
        QVERIFY(!id.isEmpty());
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
        const QStringList fields{QStringLiteral("Start"), QStringLiteral("End"),
                                 QStringLiteral("Duration")};
        // Start, End and Duration become keys 1 to 3 with ItemCount 3.
        settings.write(Section::AppointmentItems, Key::ItemCount, QString::number(fields.size()));
        for (qsizetype i = 0; i < fields.size(); ++i)
            settings.write(Section::AppointmentItems, QString::number(i + 1), fields[i]);
        if (!speakDates.isEmpty())
            settings.write(Section::Storage, Key::SpeakDates, speakDates);
        QStringList asked; // the voices whose language was looked up
        // The context fixes "now" and answers each voice-language lookup with the row's language,
        // recording the voice name asked.
        const NarrationContext context{now, [&](const QString &voiceName) {
                                           asked.append(voiceName);
                                           return language;
                                       }};
        OutlookSession session(client);
        ItemArray items;
        auto narration =
            ComposeNarration(MessageTypes::Appointments, id, session, items, settings, context);
        QVERIFY2(narration.ok(), qPrintable(narration.error()));
        // Titles and tags keep their form.
        QCOMPARE(narration->title, QStringLiteral("Year end 12-31 23-30"));
        // The tag date stays the raw start whatever SpeakDates says.
        QCOMPARE(narration->tags.date, QDateTime(QDate(2026, 12, 31), QTime(23, 30)));
        // With SpeakDates on in any case, the language is asked for exactly once, with an empty
        // voice name; with it off or absent, never.
        QCOMPARE(asked, speakDates.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0
                            ? QStringList{QString()}
                            : QStringList{});

        QString spoken = shown(*narration);
        // U+202F, the narrow no-break space, becomes a plain space so golden files do not depend
        // on which space the time formatter emits.
        spoken.replace(QChar(0x202F), QLatin1Char(' '));
        compareGolden(spoken, QStringLiteral("dates/") + golden + QStringLiteral(".txt"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("goodId");
        QTest::addColumn<QString>("reason");
        // The type is matched case-sensitively, so "mail" fails where "Mail" works.
        QTest::newRow("no such kind") << "Journal"
                                      << "1" << true << "no kind of item";
        QTest::newRow("kind in other case") << "mail"
                                            << "1" << true << "no kind of item";
        // A count that does not parse as a number fails rather than counting as zero.
        QTest::newRow("count is no number") << "Mail"
                                            << "three" << true << "is no number";
        QTest::newRow("item gone") << "Mail"
                                   << "1" << false << "not an entry ID";
    }
    void failures()
    {
        QFETCH(QString, type);
        QFETCH(QString, count);
        QFETCH(bool, goodId);
        QFETCH(QString, reason);
        StoreFixture store;
        store.write(QStringLiteral("Inbox/cur/1700000001.M1.host:2,S"), kMail);
        auto client = store.client();
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
        settings.write(Section::MailItems, Key::ItemCount, count);
        settings.write(Section::MailItems, QStringLiteral("1"), QStringLiteral("Subject"));
        const QString id = goodId ? firstListed(client, *ItemKindOf(MessageTypes::Mail))
                                  : QStringLiteral("nothing");
        OutlookSession session(client);
        ItemArray items;
        auto narration = ComposeNarration(type, id, session, items, settings);
        QVERIFY(!narration.ok());
        // Only a substring of the error is checked, so the rest of the wording may change.
        QVERIFY2(narration.error().contains(reason), qPrintable(narration.error()));
    }
};

int main(int argc, char *argv[])
{
    // Dates in the golden files are Berlin times in US English.
    qputenv("TZ", "Europe/Berlin");
    // TZ is set and tzset called before the application starts, so local times in golden files are
    // computed in that zone.
    tzset();
    QCoreApplication app(argc, argv);
    // A fixed default locale keeps date and number formatting the same on any machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TestNarration test;
    // Records this source path so test data can be found relative to it.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_narration.moc"
