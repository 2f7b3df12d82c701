// The voice chosen by the item's language, with the installed eSpeak NG and Flite voices and the
// language models of libexttextcat: mails in German, French, Spanish, Greek and Russian get a
// voice of their language; English, short and mixed texts keep the configured voice.
#include "../store/storefixture.h"

#include "items/itemdetails.h"
#include "items/itemkinds.h"
#include "narration/language.h"
#include "narration/narration.h"
#include "platform/speech/speech.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

using namespace sonavell;

namespace {

const QString kSource = QStringLiteral(SONAVELL_SOURCE_DIR);
const QString kFixtures = kSource + QStringLiteral("/tests/narration/data/language");
const QString kSampleStore = kSource + QStringLiteral("/examples/sample-store");

QString fixtureBody(const QString &name)
{
    QFile f(kFixtures + QLatin1Char('/') + name + QStringLiteral(".eml"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // Headers end at the first empty line, so the body starts two bytes past the "\n\n"; it is
    // decoded as UTF-8 because the Greek and Russian fixtures need more than Latin-1.
    return QString::fromUtf8(bytes.mid(bytes.indexOf("\n\n") + 2));
}

// The installed voice of that description; an empty one when none is.
VoiceInfo voiceNamed(const QList<VoiceInfo> &voices, const QString &description)
{
    // This is a linear search on the description, which is the name a narration carries in
    // voiceName. When nothing matches, it returns a default VoiceInfo whose id and language are
    // empty, and mailsChooseTheirVoice and sampleItems rely on that.
    for (const VoiceInfo &v : voices) {
        if (v.description == description)
            return v;
    }
    return {};
}

// Only the voices pointer is set and every other field keeps its default. The context borrows
// voices, so the LanguageVoices must outlive the ComposeNarration call that uses it.
NarrationContext byLanguage(LanguageVoices &voices)
{
    NarrationContext context;
    context.voices = &voices;
    return context;
}

QString primaryTag(const QString &language)
{
    // The text up to the first hyphen: "en-US" gives "en" and "el" stays "el". An empty language
    // gives an empty tag, which matches the empty expectation of rows whose voice is kept.
    return language.section(QLatin1Char('-'), 0, 0);
}

// Makes the store's Inbox hold that fixture mail alone; its ID, or empty when it is not listed.
QString storeOneMail(StoreFixture &store, const QString &mail)
{
    // A Maildir folder needs both new and cur. The fixture is symlinked into cur under a Maildir
    // name whose ":2,S" suffix marks it seen. QFile::link fails if that name already exists, so
    // each call needs a fresh store.
    store.mkdir(QStringLiteral("Inbox/new"));
    store.mkdir(QStringLiteral("Inbox/cur"));
    if (!QFile::link(kFixtures + QLatin1Char('/') + mail + QStringLiteral(".eml"),
                     store.root() + QStringLiteral("/Inbox/cur/1769400000.M1.lang:2,S")))
        return {};
    auto client = store.client();
    ItemArray headers;
    // The Inbox holds just this one mail, so row 0 of the header list is its entry.
    if (!ItemKindOf(MessageTypes::Mail)->headerLoader(client, headers) || headers.rowCount() < 1)
        return {};
    return headers.cell(0, HeaderColumn::EntryID).toString();
}

} // namespace

// One Speech object serves all cases. initTestCase queries its installed voices once, and m_voices
// and m_germanVoice are read by every case after that.
class TestLanguageVoice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Test mode points QStandardPaths at test locations, so nothing the narration writes
        // touches the user's own configuration.
        QStandardPaths::setTestModeEnabled(true);
        auto voices = m_speech.GetInstalledVoices();
        QVERIFY2(voices.ok(), qPrintable(voices.error()));
        m_voices = *voices;
        // The voices the cases need, as eSpeak NG installs them.
        for (const char *tag : {"de", "fr", "es", "el", "ru", "en"})
            QVERIFY2(!LanguageVoices::VoiceOfLanguage(m_voices, QLatin1String(tag)).isEmpty(), tag);
        // The voice chosen for "de" serves two roles: it is the configured voice in the German
        // rows, and it is the choice chosenVoiceRenders expects for a German mail.
        m_germanVoice = LanguageVoices::VoiceOfLanguage(m_voices, QStringLiteral("de"));
    }

    // Among the languages the installed voices speak, as the narration asks.
    void detection_data()
    {
        using V = DetectedLanguage::Verdict;
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("allModels"); // every model of the library, spoken or not
        // The verdict is kept as an int and compared as int(found.verdict), so the enum itself
        // never has to be a test data type.
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("language");
        for (const char *tag : {"de", "fr", "es", "el", "ru", "en"})
            QTest::newRow(tag) << fixtureBody(QLatin1String(tag)) << false << int(V::Clear)
                               << QString::fromLatin1(tag);
        // Scots is as close as that to English; no voice speaks it.
        QTest::newRow("English among all models")
            << fixtureBody(QStringLiteral("en")) << true << int(V::Unsure) << QString();
        // German stays Clear even against every model, unlike English, which comes out Unsure
        // there.
        QTest::newRow("German among all models")
            << fixtureBody(QStringLiteral("de")) << true << int(V::Clear) << "de";
        QTest::newRow("mixed English and German")
            << fixtureBody(QStringLiteral("mixed")) << false << int(V::Mixed) << QString();
        QTest::newRow("short") << fixtureBody(QStringLiteral("short")) << false << int(V::Short)
                               << QString();
        // Digits and punctuation lengthen this text, but by the row's name it still falls short of
        // the letters detection needs, so the verdict is Short.
        QTest::newRow("just under the letters needed")
            << QStringLiteral("Die Lieferung kommt morgen früh um acht 12345 !!!") << false
            << int(V::Short) << QString();
        // Letters enough, but only names: no one language ahead.
        QTest::newRow("names only")
            << QStringLiteral("Ann Lee, Bo Chen, Kim Park, Jo Doe, Li Wei, Ola Nordmann, Jan "
                              "Kowalski, Sven Berg")
            << false << int(V::Unsure) << QString();
    }
    void detection()
    {
        QFETCH(QString, text);
        QFETCH(bool, allModels);
        QFETCH(int, verdict);
        QFETCH(QString, language);
        QVERIFY(!text.isEmpty());
        auto detector = LanguageDetector::create();
        QVERIFY2(detector.ok(), qPrintable(detector.error()));
        // Voices are reduced to their primary tags, so "en-US" and "en-GB" both count as "en". An
        // empty set is what the allModels rows pass, and it means every model.
        QSet<QString> spoken;
        for (const VoiceInfo &v : std::as_const(m_voices))
            spoken.insert(primaryTag(v.language));
        const DetectedLanguage found =
            (*detector)->detect(text, allModels ? QSet<QString>() : spoken);
        QCOMPARE(int(found.verdict), verdict);
        QCOMPARE(found.language, language);
    }

    // Each fixture mail through the real store and the narration, with the first-run voice
    // ("Microsoft Mary", US English) or a German one configured.
    void mailsChooseTheirVoice_data()
    {
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("configured"); // empty: the first-run voice
        QTest::addColumn<QString>("language");   // the chosen voice's; empty: kept
        const QString firstRun;
        const QString german = QStringLiteral("german");
        // The expected language is the primary tag of the chosen voice. An empty one means
        // voiceName stays empty, so the configured voice speaks.
        QTest::newRow("German") << "de" << firstRun << "de";
        QTest::newRow("French") << "fr" << firstRun << "fr";
        QTest::newRow("Spanish") << "es" << firstRun << "es";
        QTest::newRow("Greek") << "el" << firstRun << "el";
        QTest::newRow("Russian") << "ru" << firstRun << "ru";
        QTest::newRow("English keeps US English") << "en" << firstRun << QString();
        QTest::newRow("mixed keeps the voice") << "mixed" << firstRun << QString();
        QTest::newRow("short keeps the voice") << "short" << firstRun << QString();
        // A German mail under a German voice needs no other voice, so no name is carried.
        QTest::newRow("German keeps a German voice") << "de" << german << QString();
        // Under a German configured voice, English text is different from the voice, so an English
        // voice is chosen, unlike the first-run row above.
        QTest::newRow("English under a German voice: US English") << "en" << german << "en";
        QTest::newRow("short under a German voice") << "short" << german << QString();
    }
    void mailsChooseTheirVoice()
    {
        QFETCH(QString, mail);
        QFETCH(QString, configured);
        QFETCH(QString, language);
        StoreFixture store;
        const QString id = storeOneMail(store, mail);
        QVERIFY(!id.isEmpty());
        auto client = store.client();

        QTemporaryDir dir;
        // The first-run settings are written first, and the language switch and the configured
        // voice then override them. The value "german" only marks the row: the name actually
        // written is m_germanVoice.
        SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
        for (const SettingValue &v : firstRunSettings(dir.path()))
            settings.write(v.section, v.key, v.value);
        settings.write(Section::MailItems, Key::VoiceByLanguage, SwitchText(true));
        if (!configured.isEmpty())
            settings.write(Section::Voice, Key::Name, m_germanVoice);
        OutlookSession session(client);
        ItemArray items;
        // LanguageVoices gets its voice list through a function, here the shared m_speech;
        // nothingToChooseFrom passes failing and filtered ones instead.
        LanguageVoices voices([this] { return m_speech.GetInstalledVoices(); });
        auto narration =
            ComposeNarration(MessageTypes::Mail, id, session, items, settings, byLanguage(voices));
        QVERIFY2(narration.ok(), qPrintable(narration.error()));
        if (language.isEmpty()) {
            QCOMPARE(narration->voiceName, QString());
        } else {
            // A non-empty id proves the carried name is an installed voice. fileVoiceId must then
            // map the same name back to that id, which is what lets the renderer load it.
            const VoiceInfo chosen = voiceNamed(m_voices, narration->voiceName);
            QVERIFY2(!chosen.id.isEmpty(), qPrintable(narration->voiceName));
            QCOMPARE(primaryTag(chosen.language), language);
            // The name the narration carries is one the renderer finds.
            auto id = m_speech.fileVoiceId(narration->voiceName);
            QVERIFY2(id.ok(), qPrintable(id.error()));
            QCOMPARE(*id, chosen.id);
        }

        // Off, the configured voice speaks whatever the language.
        settings.write(Section::MailItems, Key::VoiceByLanguage, SwitchText(false));
        auto off =
            ComposeNarration(MessageTypes::Mail, id, session, items, settings, byLanguage(voices));
        QVERIFY(off.ok());
        QCOMPARE(off->voiceName, QString());
        QCOMPARE(off->body, narration->body);
    }

    // The sample store's items with their first-run fields, of every kind: German text gets the
    // German voice; English text with a few words of another language keeps the voice.
    void sampleItems_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("language");
        QTest::newRow("German note") << "Notes"
                                     << "Rezept: Käsespätzle für das Teamessen"
                                     << "de";
        QTest::newRow("English note") << "Notes"
                                      << "Meeting notes: supplier review" << QString();
        QTest::newRow("German mail with an English sender") << "Mail"
                                                            << "Jürgen Weiß-Grüße aus München"
                                                            << "de";
        QTest::newRow("English mail quoting a Greek title")
            << "Mail"
            << "Ελένη Παπαδάκη-Re: Translation" << QString();
        QTest::newRow("English mail signed in Spanish") << "Mail"
                                                        << "Tomás Herrera-Site visit" << QString();
        QTest::newRow("English appointment with a German place")
            << "Appointments"
            << "Trade fair Hannover" << QString();
    }
    void sampleItems()
    {
        QFETCH(QString, type);
        QFETCH(QString, caption);
        QFETCH(QString, language);
        // The sample store is read in place from the source tree, with no copy and no
        // StoreFixture.
        OpenFormatClient client([] { return kSampleStore; });
        ItemArray headers;
        QVERIFY(ItemKindOf(type)->headerLoader(client, headers));
        QString id;
        // Every row is scanned and the last caption starting with the given text wins. As the rows
        // show, a mail's caption joins sender and subject with a hyphen.
        for (int r = 0; r < headers.rowCount(); ++r) {
            if (headers.cell(r, HeaderColumn::Caption).toString().startsWith(caption))
                id = headers.cell(r, HeaderColumn::EntryID).toString();
        }
        QVERIFY2(!id.isEmpty(), qPrintable(caption));
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
        for (const SettingValue &v : firstRunSettings(dir.path()))
            settings.write(v.section, v.key, v.value);
        settings.write(Section::MailItems, Key::VoiceByLanguage, SwitchText(true));
        OutlookSession session(client);
        ItemArray items;
        LanguageVoices voices([this] { return m_speech.GetInstalledVoices(); });
        auto narration = ComposeNarration(type, id, session, items, settings, byLanguage(voices));
        QVERIFY2(narration.ok(), qPrintable(narration.error()));
        // When the expected language is empty, a kept voice leaves voiceName empty, voiceNamed
        // finds nothing, and primaryTag of the empty language is empty. The compare therefore
        // checks both cases with one line.
        QCOMPARE(primaryTag(voiceNamed(m_voices, narration->voiceName).language), language);
    }

    // With dates as words, a date is read in the language of the voice chosen for the item.
    void datesInTheChosenVoicesLanguage_data()
    {
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("month");
        // Only the month and year are checked for German, while the English row checks the full
        // month, day and year.
        QTest::newRow("German mail") << "de"
                                     << "Januar 2026";
        QTest::newRow("English mail") << "en"
                                      << "January 26, 2026";
    }
    void datesInTheChosenVoicesLanguage()
    {
        QFETCH(QString, mail);
        QFETCH(QString, month);
        StoreFixture store;
        const QString id = storeOneMail(store, mail);
        QVERIFY(!id.isEmpty());
        auto client = store.client();
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
        for (const SettingValue &v : firstRunSettings(dir.path()))
            settings.write(v.section, v.key, v.value);
        settings.write(Section::MailItems, Key::VoiceByLanguage, SwitchText(true));
        // SpeakDates turns dates into words. The mail narration is cut to two fields, numbered "1"
        // and "2" under ItemCount: the sent date, then the body.
        settings.write(Section::Storage, Key::SpeakDates, SwitchText(true));
        settings.write(Section::MailItems, Key::ItemCount, QStringLiteral("2"));
        settings.write(Section::MailItems, QStringLiteral("1"), QStringLiteral("SentOn"));
        settings.write(Section::MailItems, QStringLiteral("2"), QStringLiteral("Body"));
        OutlookSession session(client);
        ItemArray items;
        LanguageVoices voices([this] { return m_speech.GetInstalledVoices(); });
        NarrationContext context;
        // The current time is pinned so the wording of the date does not vary with the day the
        // test runs.
        context.now = QDateTime(QDate(2026, 6, 1), QTime(12, 0));
        // This callback tells the narration the language of a voice by name, so the date can be
        // worded in the language of the chosen voice.
        context.voiceLanguage = [this](const QString &name) {
            return m_speech.voiceLanguage(name);
        };
        context.voices = &voices;
        auto narration =
            ComposeNarration(MessageTypes::Mail, id, session, items, settings, context);
        QVERIFY2(narration.ok(), qPrintable(narration.error()));
        QVERIFY2(narration->body.contains(month), qPrintable(narration->body.left(200)));
    }

    // The chosen voice renders: a German mail becomes a WAV file in eSpeak NG's format.
    void chosenVoiceRenders()
    {
        LanguageVoices voices([this] { return m_speech.GetInstalledVoices(); });
        // voiceFor takes the text and the configured voice name. It returns the name of the voice
        // to use, or an empty string when the configured voice stays.
        const QString name =
            voices.voiceFor(fixtureBody(QStringLiteral("de")), QStringLiteral("Microsoft Mary"));
        QCOMPARE(name, m_germanVoice);
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("de.wav"));
        const Status made =
            m_speech.SpeakTextToFile(wav, QStringLiteral("Die Lieferung kommt."), name);
        QVERIFY2(made.ok(), qPrintable(made.error()));
        QFile file(wav);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // In the 44-byte canonical WAV header, the sample rate sits at offset 24, little-endian.
        QVERIFY(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE");
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 24), quint32(22050));
        // Half a second of speech at least.
        QVERIFY2(bytes.size() > 44 + 22050, qPrintable(QString::number(bytes.size())));
    }

    // Without voices, or with no models for them, the configured voice stays.
    void nothingToChooseFrom()
    {
        // When the voice list cannot be had at all, the answer is empty and the configured voice
        // stays.
        LanguageVoices none(
            [] { return Result<QList<VoiceInfo>>::failure(QStringLiteral("none")); });
        QCOMPARE(none.voiceFor(fixtureBody(QStringLiteral("de")), QStringLiteral("Microsoft Mary")),
                 QString());
        // With English voices only, a Russian mail finds no voice of its language and gets an
        // empty answer. An English mail under a German configured voice still gets one.
        LanguageVoices englishOnly([this] {
            QList<VoiceInfo> english;
            for (const VoiceInfo &v : std::as_const(m_voices)) {
                if (v.language.startsWith(QLatin1String("en")))
                    english.append(v);
            }
            return Result<QList<VoiceInfo>>(english);
        });
        QCOMPARE(englishOnly.voiceFor(fixtureBody(QStringLiteral("ru")), m_germanVoice), QString());
        QVERIFY(!englishOnly.voiceFor(fixtureBody(QStringLiteral("en")), m_germanVoice).isEmpty());
    }

private:
    // Members are built in declaration order: the directory, then the settings file inside it,
    // then Speech, which uses the settings. Moving a line would build one of them from an object
    // not yet constructed.
    QTemporaryDir m_dir;
    SettingsStore m_settings{m_dir.filePath(QStringLiteral("sonavell.ini"))};
    Speech m_speech{m_settings, InstalledSpeechEngines(), nullptr};
    QList<VoiceInfo> m_voices;
    QString m_germanVoice;
};

// The test needs no GUI application object, so it runs headless.
QTEST_GUILESS_MAIN(TestLanguageVoice)
#include "tst_languagevoice.moc"
