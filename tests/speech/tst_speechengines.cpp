#include "audiocheck.h"

#include "platform/speech/espeakengine.h"
#include "platform/speech/fliteengine.h"

#include <QSet>
#include <QTest>

#include <memory>

using namespace sonavell;
using namespace sonavell::test;

class TestSpeechEngines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void fliteVoices();
    void espeakVoices();
    void everyListedVoiceSpeaks();

    void silenceGap_data();
    void silenceGap();
    void emphasisChangesItsWords_data();
    void emphasisChangesItsWords();
    void plainTextAfterLessThanIsSpoken_data();
    void plainTextAfterLessThanIsSpoken();
    void emptyTextIsNoSpeech_data();
    void emptyTextIsNoSpeech();
    void formatIsTheVoices_data();
    void formatIsTheVoices();
    void unknownVoiceFails();

private:
    SpeechEngine *engineFor(const QString &voiceId) const;

    std::unique_ptr<FliteEngine> m_flite;
    std::unique_ptr<EspeakEngine> m_espeak;
};

void TestSpeechEngines::initTestCase()
{
    auto flite = FliteEngine::create();
    QVERIFY2(flite.ok(), qPrintable(flite.error()));
    m_flite = std::move(*flite);
    auto espeak = EspeakEngine::create();
    QVERIFY2(espeak.ok(), qPrintable(espeak.error()));
    m_espeak = std::move(*espeak);
}

SpeechEngine *TestSpeechEngines::engineFor(const QString &voiceId) const
{
    if (voiceId.startsWith(QStringLiteral("flite/")))
        return m_flite.get();
    return m_espeak.get();
}

void TestSpeechEngines::fliteVoices()
{
    QStringList ids;
    QStringList descriptions;
    for (const VoiceInfo &v : m_flite->voices()) {
        ids << v.id;
        descriptions << v.description;
        QCOMPARE(v.language, QStringLiteral("en-us"));
    }
    QCOMPARE(ids, QStringList({"flite/slt", "flite/awb", "flite/rms", "flite/kal", "flite/kal16"}));
    QCOMPARE(descriptions.first(), QStringLiteral("Flite slt, US English, female"));
    QCOMPARE(descriptions.at(1), QStringLiteral("Flite awb, US English, male"));
}

void TestSpeechEngines::espeakVoices()
{
    const QList<VoiceInfo> voices = m_espeak->voices();
    QSet<QString> ids;
    QSet<QString> descriptions;
    for (const VoiceInfo &v : voices) {
        QVERIFY(v.id.startsWith(QStringLiteral("espeak-ng/")));
        QVERIFY2(!v.id.contains(QStringLiteral("/mb/")), qPrintable(v.id)); // MBROLA: silent
        QVERIFY(v.description.startsWith(QStringLiteral("eSpeak NG ")));
        QVERIFY(!v.language.isEmpty());
        ids.insert(v.id);
        descriptions.insert(v.description);
    }
    QCOMPARE(ids.size(), voices.size());
    QCOMPARE(descriptions.size(), voices.size());
    // Its languages, not just English.
    QVERIFY2(voices.size() > 100, qPrintable(QString::number(voices.size())));
    QVERIFY(descriptions.contains(QStringLiteral("eSpeak NG English (America)")));
    QVERIFY(descriptions.contains(QStringLiteral("eSpeak NG English (America), female 2")));
    QVERIFY(descriptions.contains(QStringLiteral("eSpeak NG German")));
}

// A voice that is listed but cannot speak would leave the library silent afterwards, so every
// listed voice must actually make sound, and English must still be heard after all of them.
void TestSpeechEngines::everyListedVoiceSpeaks()
{
    QList<VoiceInfo> all = m_flite->voices() + m_espeak->voices();
    all.append({QStringLiteral("espeak-ng/gmw/en-US"), {}, {}});
    for (const VoiceInfo &v : all) {
        auto audio = engineFor(v.id)->render(v.id, QStringLiteral("1 2 3 a b c"));
        QVERIFY2(audio.ok(), qPrintable(v.id + u' ' + audio.error()));
        QVERIFY2(maxAbs(audio->samples) > 2000, qPrintable(v.id));
    }
}

void TestSpeechEngines::silenceGap_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("msec");
    for (const char *voice : {"espeak-ng/gmw/en-US", "espeak-ng/gmw/en-US+f2", "flite/slt",
                              "flite/awb", "flite/rms", "flite/kal", "flite/kal16"}) {
        for (int msec : {250, 1200}) {
            QTest::addRow("%s %d ms", voice, msec) << QString::fromLatin1(voice) << msec;
        }
    }
}

void TestSpeechEngines::silenceGap()
{
    QFETCH(QString, voice);
    QFETCH(int, msec);
    SpeechEngine *engine = engineFor(voice);
    auto without = engine->render(voice, QStringLiteral("Good morning Tom Goodbye Jerry"));
    QVERIFY(without.ok());
    auto with = engine->render(
        voice, QStringLiteral("Good morning Tom<silence msec='%1'/>Goodbye Jerry").arg(msec));
    QVERIFY(with.ok());
    QVERIFY2(longestGapMsec(*without) < 200, qPrintable(QString::number(longestGapMsec(*without))));
    const int gap = longestGapMsec(*with);
    QVERIFY2(std::abs(gap - msec) <= 60, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
}

void TestSpeechEngines::emphasisChangesItsWords_data()
{
    QTest::addColumn<QString>("voice");
    for (const char *voice : {"espeak-ng/gmw/en-US", "flite/slt", "flite/awb", "flite/kal"})
        QTest::newRow(voice) << QString::fromLatin1(voice);
}

// The stressed word takes longer and sounds different; what follows it is rendered alike.
void TestSpeechEngines::emphasisChangesItsWords()
{
    QFETCH(QString, voice);
    SpeechEngine *engine = engineFor(voice);
    auto plain = engine->render(voice, QStringLiteral("Subject<silence msec='400'/>lunch"));
    auto stressed =
        engine->render(voice, QStringLiteral("<emph>Subject</emph><silence msec='400'/>lunch"));
    QVERIFY(plain.ok());
    QVERIFY(stressed.ok());
    QVERIFY(plain->samples != stressed->samples);
    QVERIFY2(speechSeconds(*stressed) > speechSeconds(*plain) + 0.02,
             qPrintable(QStringLiteral("%1 s against %2 s")
                            .arg(speechSeconds(*stressed))
                            .arg(speechSeconds(*plain))));
}

void TestSpeechEngines::plainTextAfterLessThanIsSpoken_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("tail");
    const QList<QPair<QString, QString>> texts = {
        {"Tom & Jerry <tom@example.com>", " says hi and waves goodbye"},
        {"1 < 2 & 3 > 2", " so the meeting goes ahead on Monday"},
        {"Tom & Jerry &lt;tom@example.com&gt;", " says hi and waves goodbye"},
        {"Look <here", " the rest of the sentence is long"},
    };
    for (const char *voice : {"espeak-ng/gmw/en-US", "flite/slt", "flite/kal16"}) {
        for (const auto &[head, tail] : texts)
            QTest::addRow("%s: %s", voice, qPrintable(head))
                << QString::fromLatin1(voice) << head << tail;
    }
}

// The words after a "<" or "&" take as long as they do on their own.
void TestSpeechEngines::plainTextAfterLessThanIsSpoken()
{
    QFETCH(QString, voice);
    QFETCH(QString, head);
    QFETCH(QString, tail);
    SpeechEngine *engine = engineFor(voice);
    auto whole = engine->render(voice, head + tail);
    auto headOnly = engine->render(voice, head);
    auto intro = engine->render(voice, QStringLiteral("Tom"));
    auto introTail = engine->render(voice, QStringLiteral("Tom") + tail);
    QVERIFY(whole.ok() && headOnly.ok() && intro.ok() && introTail.ok());
    const double tailSeconds = speechSeconds(*introTail) - speechSeconds(*intro);
    const double added = speechSeconds(*whole) - speechSeconds(*headOnly);
    QVERIFY(tailSeconds > 0.8);
    QVERIFY2(
        added > 0.75 * tailSeconds,
        qPrintable(
            QStringLiteral("the tail adds %1 s, alone it takes %2 s").arg(added).arg(tailSeconds)));
}

void TestSpeechEngines::emptyTextIsNoSpeech_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("text");
    for (const char *voice : {"espeak-ng/gmw/en-US", "flite/slt", "flite/kal"}) {
        QTest::addRow("%s empty", voice) << QString::fromLatin1(voice) << QString();
        QTest::addRow("%s spaces", voice) << QString::fromLatin1(voice) << QStringLiteral("  ");
    }
}

void TestSpeechEngines::emptyTextIsNoSpeech()
{
    QFETCH(QString, voice);
    QFETCH(QString, text);
    auto audio = engineFor(voice)->render(voice, text);
    QVERIFY2(audio.ok(), qPrintable(audio.error()));
    QVERIFY(audio->format.sampleRate > 0);
    QVERIFY(loudSpan(audio->samples).empty());
}

void TestSpeechEngines::formatIsTheVoices_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("rate");
    QTest::newRow("espeak") << "espeak-ng/gmw/en-US" << 22050;
    QTest::newRow("slt") << "flite/slt" << 16000;
    QTest::newRow("kal") << "flite/kal" << 8000;
    QTest::newRow("kal16") << "flite/kal16" << 16000;
}

void TestSpeechEngines::formatIsTheVoices()
{
    QFETCH(QString, voice);
    QFETCH(int, rate);
    auto audio = engineFor(voice)->render(voice, QStringLiteral("Hello"));
    QVERIFY(audio.ok());
    QCOMPARE(audio->format.sampleRate, rate);
    QCOMPARE(audio->format.channels, 1);
    QVERIFY(audio->seconds() > 0.2);
}

void TestSpeechEngines::unknownVoiceFails()
{
    QVERIFY(!m_flite->render(QStringLiteral("flite/nobody"), QStringLiteral("Hi")).ok());
    QVERIFY(!m_espeak->render(QStringLiteral("espeak-ng/mb/mb-en1"), QStringLiteral("Hi")).ok());
    QVERIFY(!m_espeak->render(QStringLiteral("flite/slt"), QStringLiteral("Hi")).ok());
    // The library still speaks after a refused voice.
    auto audio = m_espeak->render(QStringLiteral("espeak-ng/gmw/en-US"), QStringLiteral("Hi"));
    QVERIFY(audio.ok());
    QVERIFY(maxAbs(audio->samples) > 2000);
}

QTEST_GUILESS_MAIN(TestSpeechEngines)
#include "tst_speechengines.moc"
