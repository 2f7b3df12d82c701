#include "audiocheck.h"
#include "playback.h"
#include "soundserver.h"

#include "platform/speech/speaker.h"
#include "platform/speech/speech.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

using namespace sonavell;
using namespace sonavell::test;

namespace {

const QString Espeak = QStringLiteral("eSpeak NG English (America)");
const QString FliteSlt = QStringLiteral("Flite slt, US English, female");

QString piece(const QString &label, const QString &value)
{
    return QStringLiteral(" <emph> ") + label + QStringLiteral(": </emph> ") + value +
           QStringLiteral(" <silence msec='300'/> ") + QStringLiteral("\r");
}

const QString ShortNarration =
    piece(QStringLiteral("Subject"), QStringLiteral("Lunch on Friday")) +
    piece(QStringLiteral("Sender Name"), QStringLiteral("Tom &amp; Jerry"));

const QString OtherNarration = piece(QStringLiteral("Subject"), QStringLiteral("Dentist at nine")) +
                               piece(QStringLiteral("Location"), QStringLiteral("Harbour Street"));

// Well over half a minute of speech: a stop is sure to come while it is still being heard.
QString longNarration()
{
    QString body;
    for (int i = 1; i <= 12; ++i) {
        body += QStringLiteral("Point %1 of the report: the figures for the northern region "
                               "still show the old target, so the shortfall looks smaller "
                               "than it is. ")
                    .arg(i);
    }
    return piece(QStringLiteral("Subject"), QStringLiteral("Quarterly report")) +
           piece(QStringLiteral("Body"), body);
}

// Two eSpeak NG renderings of one narration with silences differ in length by up to about two
// per cent from call to call (measured), more than sameRendering allows for plain sentences.
bool similarRendering(const std::vector<qint16> &a, const std::vector<qint16> &b, bool exact)
{
    if (exact || a.empty() || b.empty())
        return a == b;
    const double lengthRatio = double(a.size()) / double(b.size());
    const double pitchRatio = zeroCrossingRate(a) / zeroCrossingRate(b);
    return std::abs(lengthRatio - 1.0) < 0.04 && std::abs(pitchRatio - 1.0) < 0.02;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

class TestSpeaker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void recordingEqualsFileRendering_data();
    void recordingEqualsFileRendering();
    void startReturnsBeforeTheSound();
    void stopEndsTheSoundEarly();
    void secondStartReplacesTheFirst();
    void startAfterStop();
    void destroyingWhileSpeaking();
    void fileRenderingDuringSpeech_data();
    void fileRenderingDuringSpeech();
    void stopWhenIdleDoesNothing();
    void unknownVoiceFails();

private:
    void setVoice(const QString &name) { m_settings->write(Section::Voice, Key::Name, name); }
    std::vector<qint16> renderToFile(const QString &text);
    // Waits until the recorder holds another 0.4 s of the sink beyond what it holds now.
    void letRecorderCatchUp();
    // Waits until speech is heard in the recording.
    void waitUntilHeard();
    // The recording's last loud sample stays where it is while more of the sink is recorded.
    void checkSilentFromNowOn(qsizetype *lastLoud);

    std::unique_ptr<PrivateSoundServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<Speech> m_speech;
    CopyingOutput *m_output = nullptr;
    std::unique_ptr<Speaker> m_speaker;
    std::unique_ptr<MonitorRecorder> m_recorder;
};

void TestSpeaker::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_server = std::make_unique<PrivateSoundServer>();
    bool skip = false;
    const QString why = m_server->start(&skip);
    if (skip)
        QSKIP(qPrintable(why));
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestSpeaker::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settings = std::make_unique<SettingsStore>(m_dir->filePath(QStringLiteral("sonavell.ini")));
    const auto connect = [this] {
        auto output = std::make_unique<CopyingOutput>();
        m_output = output.get();
        m_speech =
            std::make_unique<Speech>(*m_settings, InstalledSpeechEngines(), std::move(output));
        m_speaker = std::make_unique<Speaker>(*m_speech);
        m_recorder = std::make_unique<MonitorRecorder>(m_dir->filePath(QStringLiteral("rec.raw")));
        return m_recorder->start();
    };
    if (connect())
        return;
    // A daemon whose null sink has stopped delivering is replaced once; what the program does
    // is tested against a sink that works. A second failure is the test's.
    const QString stalled = m_server->log();
    qWarning("the sound server delivered nothing and is replaced: %s", qPrintable(stalled));
    m_recorder.reset();
    m_speaker.reset();
    m_speech.reset();
    m_server = std::make_unique<PrivateSoundServer>();
    bool skip = false;
    const QString why = m_server->start(&skip);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(connect(), qPrintable(stalled + QLatin1Char('\n') + m_server->log()));
}

void TestSpeaker::cleanup()
{
    m_speaker.reset();
    m_recorder.reset();
    m_speech.reset();
    m_settings.reset();
    m_dir.reset();
}

void TestSpeaker::cleanupTestCase()
{
    m_server.reset();
}

std::vector<qint16> TestSpeaker::renderToFile(const QString &text)
{
    const QString wav = m_dir->filePath(QStringLiteral("narration.wav"));
    const Status status = m_speech->SpeakTextToFile(wav, text);
    if (!status)
        qWarning("%s", qPrintable(status.error()));
    return wavSamples(wav);
}

void TestSpeaker::letRecorderCatchUp()
{
    const qint64 target = m_recorder->size() + 2 * SinkRate * 4 / 10;
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->size() >= target, 10000);
}

void TestSpeaker::waitUntilHeard()
{
    QTRY_VERIFY_WITH_TIMEOUT(!loudSpan(m_recorder->samples()).empty(), 15000);
}

void TestSpeaker::checkSilentFromNowOn(qsizetype *lastLoud)
{
    letRecorderCatchUp();
    const Span before = loudSpan(m_recorder->samples());
    letRecorderCatchUp();
    letRecorderCatchUp();
    const Span after = loudSpan(m_recorder->samples());
    QCOMPARE(after.last, before.last);
    *lastLoud = after.last;
}

// What the speaker plays is the narration the file rendering makes, and it is heard as sent.
void TestSpeaker::recordingEqualsFileRendering_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("rate");
    // eSpeak NG plays at the sink's rate, so its recording is bit for bit what was sent; its
    // renderings differ in phase only. Flite's are equal, and the server resamples them.
    QTest::newRow("eSpeak NG") << Espeak << SinkRate;
    QTest::newRow("Flite slt") << FliteSlt << 16000;
}

void TestSpeaker::recordingEqualsFileRendering()
{
    QFETCH(QString, voice);
    QFETCH(int, rate);
    setVoice(voice);
    QSignalSpy finished(m_speaker.get(), &Speaker::finished);
    m_speaker->start(ShortNarration);
    QVERIFY(m_speaker->isSpeaking());
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.size(), 1);
    const Status status = statusOf(finished, 0);
    QVERIFY2(status.ok(), qPrintable(status.error()));
    QVERIFY(!m_speaker->isSpeaking());
    letRecorderCatchUp();
    const std::vector<qint16> recorded = m_recorder->stop();

    QCOMPARE(m_output->calls.size(), size_t(1));
    const AudioBuffer &sent = m_output->calls.front();
    QCOMPARE(sent.format.sampleRate, rate);
    QVERIFY(sent.seconds() > 2.0);
    const bool exact = rate != SinkRate;
    QVERIFY(similarRendering(sent.samples, renderToFile(ShortNarration), exact));
    if (rate == SinkRate) {
        QVERIFY2(findExact(recorded, sent.samples) >= 0,
                 qPrintable(QStringLiteral("%1 samples recorded").arg(recorded.size())));
    } else {
        const double sentSeconds = speechSeconds(sent);
        const double heardSeconds = speechSeconds({{SinkRate, 1}, recorded});
        QVERIFY2(
            std::abs(heardSeconds - sentSeconds) < 0.05,
            qPrintable(QStringLiteral("%1 s heard, %2 s sent").arg(heardSeconds).arg(sentSeconds)));
    }
}

// The caller's thread is free while the narration is heard: the speech is still going when the
// recording first holds sound.
void TestSpeaker::startReturnsBeforeTheSound()
{
    setVoice(Espeak);
    QSignalSpy finished(m_speaker.get(), &Speaker::finished);
    m_speaker->start(longNarration());
    QVERIFY(m_speaker->isSpeaking());
    QCOMPARE(finished.size(), 0);
    waitUntilHeard();
    QVERIFY(m_speaker->isSpeaking());
    QCOMPARE(finished.size(), 0);
    m_speaker->stop();
    QVERIFY(finished.wait(10000));
}

void TestSpeaker::stopEndsTheSoundEarly()
{
    setVoice(Espeak);
    const QString text = longNarration();
    const std::vector<qint16> full = renderToFile(text);
    QVERIFY(full.size() > size_t(30 * SinkRate));

    QSignalSpy finished(m_speaker.get(), &Speaker::finished);
    m_speaker->start(text);
    waitUntilHeard();
    m_speaker->stop();
    QVERIFY(finished.size() == 1 || finished.wait(10000));
    QCOMPARE(finished.size(), 1);
    const Status status = statusOf(finished, 0);
    QVERIFY(Speaker::wasStopped(status));
    QCOMPARE(status.error(), SpeechStoppedMessage);
    QVERIFY(!m_speaker->isSpeaking());

    qsizetype lastLoud = -1;
    checkSilentFromNowOn(&lastLoud);
    const Span heard = loudSpan(m_recorder->stop());
    QVERIFY(!heard.empty());
    const qsizetype heardSamples = heard.last - heard.first + 1;
    QVERIFY2(
        heardSamples < qsizetype(full.size()) / 4,
        qPrintable(QStringLiteral("%1 of %2 samples heard").arg(heardSamples).arg(full.size())));
}

// A second start stops the first speech; what is heard last is the second narration, whole.
void TestSpeaker::secondStartReplacesTheFirst()
{
    setVoice(Espeak);
    QSignalSpy finished(m_speaker.get(), &Speaker::finished);
    m_speaker->start(longNarration());
    waitUntilHeard();
    m_speaker->start(OtherNarration);
    QVERIFY(m_speaker->isSpeaking());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
    QVERIFY(Speaker::wasStopped(statusOf(finished, 0)));
    const Status second = statusOf(finished, 1);
    QVERIFY2(second.ok(), qPrintable(second.error()));
    QVERIFY(!m_speaker->isSpeaking());

    qsizetype lastLoud = -1;
    checkSilentFromNowOn(&lastLoud);
    const std::vector<qint16> recorded = m_recorder->stop();
    QCOMPARE(m_output->calls.size(), size_t(2));
    const std::vector<qint16> &sent = m_output->calls.back().samples;
    const std::vector<qint16> rendered = renderToFile(OtherNarration);
    QVERIFY2(similarRendering(sent, rendered, false),
             qPrintable(QStringLiteral("%1 samples sent, %2 rendered; speech %3 s and %4 s")
                            .arg(sent.size())
                            .arg(rendered.size())
                            .arg(speechSeconds({{SinkRate, 1}, sent}))
                            .arg(speechSeconds({{SinkRate, 1}, rendered}))));
    const qsizetype at = findExact(recorded, sent);
    QVERIFY(at >= 0);
    QCOMPARE(lastLoud, at + exactLength(sent) - 1);
    // The first was cut off: not all of it was sent.
    QVERIFY(m_output->calls.front().samples.size() < renderToFile(longNarration()).size() / 2);
}

void TestSpeaker::startAfterStop()
{
    setVoice(Espeak);
    QSignalSpy finished(m_speaker.get(), &Speaker::finished);
    m_speaker->start(longNarration());
    waitUntilHeard();
    m_speaker->stop();
    QVERIFY(finished.size() == 1 || finished.wait(10000));
    QVERIFY(Speaker::wasStopped(statusOf(finished, 0)));

    m_speaker->start(OtherNarration);
    QVERIFY(finished.wait(30000));
    const Status status = statusOf(finished, 1);
    QVERIFY2(status.ok(), qPrintable(status.error()));
    letRecorderCatchUp();
    const std::vector<qint16> recorded = m_recorder->stop();
    QVERIFY(findExact(recorded, m_output->calls.back().samples) >= 0);
}

// Destroying the speaker cuts the sound off, lets its thread end and reports nothing more.
void TestSpeaker::destroyingWhileSpeaking()
{
    m_speaker.reset();
    const int threadsBefore = threadCount();
    setVoice(Espeak);
    m_speaker = std::make_unique<Speaker>(*m_speech);
    QSignalSpy finished(m_speaker.get(), &Speaker::finished);
    m_speaker->start(longNarration());
    waitUntilHeard();
    m_speaker.reset();
    QCOMPARE(threadCount(), threadsBefore);
    qsizetype lastLoud = -1;
    checkSilentFromNowOn(&lastLoud);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.size(), 0);

    // The speech, and its output, can be used again.
    QVERIFY(m_speech->SpeakText(OtherNarration).ok());
    letRecorderCatchUp();
    QVERIFY(findExact(m_recorder->stop(), m_output->calls.back().samples) >= 0);
}

void TestSpeaker::fileRenderingDuringSpeech_data()
{
    QTest::addColumn<QString>("voice");
    QTest::newRow("eSpeak NG") << Espeak;
    QTest::newRow("Flite slt") << FliteSlt;
}

// A file rendering with the engine that is speaking waits for the speech to be made, not for it
// to be heard: the speech is still going when the file is done.
void TestSpeaker::fileRenderingDuringSpeech()
{
    QFETCH(QString, voice);
    setVoice(voice);
    QSignalSpy finished(m_speaker.get(), &Speaker::finished);
    m_speaker->start(longNarration());
    waitUntilHeard();
    const std::vector<qint16> file = renderToFile(ShortNarration);
    QVERIFY(!file.empty());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.size(), 0);
    QVERIFY(m_speaker->isSpeaking());
    m_speaker->stop();
    QVERIFY(finished.size() == 1 || finished.wait(10000));
    QVERIFY(Speaker::wasStopped(statusOf(finished, 0)));
}

void TestSpeaker::stopWhenIdleDoesNothing()
{
    QSignalSpy finished(m_speaker.get(), &Speaker::finished);
    QVERIFY(!m_speaker->isSpeaking());
    m_speaker->stop();
    m_speaker->stop();
    QVERIFY(!m_speaker->isSpeaking());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.size(), 0);
    QVERIFY(m_output->calls.empty());
}

// The voice is read when the speech starts; a name no voice bears fails before any sound.
void TestSpeaker::unknownVoiceFails()
{
    setVoice(QStringLiteral("Microsoft Sam"));
    QSignalSpy finished(m_speaker.get(), &Speaker::finished);
    m_speaker->start(ShortNarration);
    setVoice(Espeak);
    QVERIFY(finished.wait(10000));
    const Status status = statusOf(finished, 0);
    QVERIFY(!status.ok());
    QVERIFY(!Speaker::wasStopped(status));
    QVERIFY2(status.error().contains(QStringLiteral("Microsoft Sam")), qPrintable(status.error()));
    QVERIFY(m_output->calls.empty());
}

QTEST_GUILESS_MAIN(TestSpeaker)
#include "tst_speaker.moc"
