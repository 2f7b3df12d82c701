/*
 * Drives speech end to end against a private sound server: each test writes a voice into a fresh
 * settings file, speaks through Speech, and records the sink's monitor with MonitorRecorder.
 * Speech is given a CopyingOutput that keeps every AudioBuffer it is handed in calls, so a test
 * can set what was sent beside what was heard. The server is started once in initTestCase and
 * stopped in cleanupTestCase. init builds the folder, settings, speech object and recorder anew
 * for each test, and cleanup drops them in the opposite order. Checks compare sent and recorded
 * audio sample for sample where the rates match, and by duration and loudness where the server
 * resamples.
 */
#include "audiocheck.h"
#include "playback.h"
#include "soundserver.h"

#include "platform/speech/espeakengine.h"
#include "platform/speech/fliteengine.h"
#include "platform/speech/pulseaudiooutput.h"
#include "platform/speech/speech.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace sonavell;
using namespace sonavell::test;

// m_output points into the CopyingOutput that m_speech owns, so it may be used only between init
// and cleanup.
class TestSpeechPlayback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void speechIsHeardBitExact();
    void resampledSpeechIsHeard();
    void voiceChangeBetweenCalls();
    void emptyTextIsSilent();
    void unknownVoiceIsSilent();
    void noServerFails();

private:
    // Each test calls this just before SpeakText; voiceChangeBetweenCalls depends on a change here
    // being seen by the very next call.
    void setVoice(const QString &name) { m_settings->write(Section::Voice, Key::Name, name); }
    bool speak(const QString &text);
    // Waits until the recorder holds another 0.4 s of the sink beyond what it holds now, so
    // whatever was played before has reached it.
    void letRecorderCatchUp();

    std::unique_ptr<PrivateSoundServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<Speech> m_speech;
    // Not owning: set in init before the output is moved into Speech, and left pointing at freed
    // memory once cleanup resets m_speech.
    CopyingOutput *m_output = nullptr;
    std::unique_ptr<MonitorRecorder> m_recorder;
};

void TestSpeechPlayback::initTestCase()
{
    // Test mode sends QStandardPaths lookups to test locations, so nothing here reads or writes
    // the user's own configuration.
    QStandardPaths::setTestModeEnabled(true);
    m_server = std::make_unique<PrivateSoundServer>();
    bool skip = false;
    // An empty message means the server runs; skip tells a missing prerequisite, which skips every
    // test, apart from a real failure, which fails the case.
    const QString why = m_server->start(&skip);
    if (skip)
        QSKIP(qPrintable(why));
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestSpeechPlayback::init()
{
    // A new temporary folder per test keeps one test's settings and recording away from the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settings = std::make_unique<SettingsStore>(m_dir->filePath(QStringLiteral("sonavell.ini")));
    auto output = std::make_unique<CopyingOutput>();
    // The raw pointer has to be taken before the move, because output is empty afterwards.
    m_output = output.get();
    m_speech = std::make_unique<Speech>(*m_settings, InstalledSpeechEngines(), std::move(output));
    m_recorder = std::make_unique<MonitorRecorder>(m_dir->filePath(QStringLiteral("rec.raw")));
    // If the recorder cannot start, the server's log is shown, since the recorder records through
    // that server.
    QVERIFY2(m_recorder->start(), qPrintable(m_server->log()));
}

void TestSpeechPlayback::cleanup()
{
    // The recorder goes first, then Speech, which owns m_output and was built on m_settings, then
    // the settings, and last the folder that holds their files.
    m_recorder.reset();
    m_speech.reset();
    m_settings.reset();
    m_dir.reset();
}

void TestSpeechPlayback::cleanupTestCase()
{
    m_server.reset();
}

bool TestSpeechPlayback::speak(const QString &text)
{
    // Status converts to bool as ok(); a failure's text is logged so a failing QVERIFY(speak(...))
    // still shows why.
    const Status status = m_speech->SpeakText(text);
    if (!status)
        qWarning("%s", qPrintable(status.error()));
    return status.ok();
}

void TestSpeechPlayback::letRecorderCatchUp()
{
    // Bytes, not samples: two bytes per mono 16-bit sample times SinkRate per second times 0.4 s.
    // For a rate of 48000 that is 2 * 48000 * 4 / 10 = 38400 bytes; multiplying before dividing
    // keeps the integer result exact.
    const qint64 target = m_recorder->size() + 2 * SinkRate * 4 / 10;
    // The recording is polled for up to 10 s; a stalled recorder fails here instead of hanging.
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->size() >= target, 10000);
}

// Played at the sink's own rate, what is recorded is what was sent. (That the call returns only
// after the sound has been played out, voiceChangeBetweenCalls shows: two calls in a row are
// heard one after the other, each whole and unmixed.)
void TestSpeechPlayback::speechIsHeardBitExact()
{
    setVoice(QStringLiteral("eSpeak NG English (America)"));
    // Markup, a pause element and escaped characters all pass through the engine, and the result
    // has to last over two seconds.
    QVERIFY(speak(QStringLiteral("<emph>Subject</emph><silence msec='300'/>Quarterly figures, "
                                 "Tom &amp; Jerry &lt;tom@example.com&gt; say hello.")));
    letRecorderCatchUp();
    const std::vector<qint16> recorded = m_recorder->stop();

    // One SpeakText gives the output exactly one buffer.
    QCOMPARE(m_output->calls.size(), size_t(1));
    const AudioBuffer &sent = m_output->calls.front();
    // The voice renders at the sink's own rate, so the server passes samples through unchanged;
    // findExact must then find the whole sent buffer as one run in the recording, a non-negative
    // index meaning found.
    QCOMPARE(sent.format.sampleRate, SinkRate);
    QVERIFY(sent.seconds() > 2.0);
    QVERIFY2(findExact(recorded, sent.samples) >= 0,
             qPrintable(QStringLiteral("%1 samples recorded").arg(recorded.size())));
}

// Flite's 16 kHz is resampled by the server: the recording holds speech as long and as loud.
void TestSpeechPlayback::resampledSpeechIsHeard()
{
    setVoice(QStringLiteral("Flite slt, US English, female"));
    QVERIFY(speak(QStringLiteral("The meeting moved to Friday afternoon.")));
    letRecorderCatchUp();
    const std::vector<qint16> recorded = m_recorder->stop();

    // calls.front() is taken unchecked: this voice is expected to have produced a buffer.
    const AudioBuffer &sent = m_output->calls.front();
    QCOMPARE(sent.format.sampleRate, 16000);
    // The recording is wrapped as mono at the sink rate so speechSeconds and loudSpan measure it
    // the same way as the 16 kHz buffer.
    AudioBuffer heard{{SinkRate, 1}, recorded};
    const double sentSeconds = speechSeconds(sent);
    const double heardSeconds = speechSeconds(heard);
    // The two durations have to agree within 50 ms.
    QVERIFY2(
        std::abs(heardSeconds - sentSeconds) < 0.05,
        qPrintable(QStringLiteral("%1 s heard, %2 s sent").arg(heardSeconds).arg(sentSeconds)));
    const Span s = loudSpan(sent.samples);
    const Span h = loudSpan(heard.samples);
    // loudSpan's last is inclusive, hence last + 1 as the end; only the loud stretch counts, so
    // the silence recorded around it does not lower the level.
    const double sentRms = rms(sent.samples, s.first, s.last + 1);
    const double heardRms = rms(heard.samples, h.first, h.last + 1);
    // Levels within 10%: a sent rms of 3000 allows anything heard between 2700 and 3300.
    QVERIFY2(std::abs(heardRms / sentRms - 1.0) < 0.1,
             qPrintable(QStringLiteral("rms %1 heard, %2 sent").arg(heardRms).arg(sentRms)));
}

void TestSpeechPlayback::voiceChangeBetweenCalls()
{
    const QString text = QStringLiteral("Your appointment starts at nine.");
    setVoice(QStringLiteral("eSpeak NG English (America)"));
    QVERIFY(speak(text));
    setVoice(QStringLiteral("eSpeak NG English (America), female 2"));
    QVERIFY(speak(text));
    letRecorderCatchUp();
    const std::vector<qint16> recorded = m_recorder->stop();

    QCOMPARE(m_output->calls.size(), size_t(2));
    // Each voice renders the same text straight through the engine, without Speech, to show which
    // voice each call really used.
    auto espeak = EspeakEngine::create();
    QVERIFY(espeak.ok());
    auto plain = (*espeak)->render(QStringLiteral("espeak-ng/gmw/en-US"), text);
    auto female = (*espeak)->render(QStringLiteral("espeak-ng/gmw/en-US+f2"), text);
    QVERIFY(plain.ok() && female.ok());
    QVERIFY(sameRendering(m_output->calls[0].samples, plain->samples, false));
    QVERIFY(sameRendering(m_output->calls[1].samples, female->samples, false));
    const qsizetype first = findExact(recorded, m_output->calls[0].samples);
    const qsizetype second = findExact(recorded, m_output->calls[1].samples);
    QVERIFY(first >= 0);
    // The second buffer is found later in the recording than the first, so the two calls were
    // played one after the other.
    QVERIFY(second > first);
}

void TestSpeechPlayback::emptyTextIsSilent()
{
    setVoice(QStringLiteral("Flite slt, US English, female"));
    // Empty text is a success, not an error.
    QVERIFY(speak(QString()));
    letRecorderCatchUp();
    const std::vector<qint16> recorded = m_recorder->stop();
    // More than a fifth of a second was recorded, so a zero peak means silence was captured, not
    // that nothing was.
    QVERIFY(recorded.size() > size_t(SinkRate / 5));
    QCOMPARE(maxAbs(recorded), 0);
}

void TestSpeechPlayback::unknownVoiceIsSilent()
{
    setVoice(QStringLiteral("Microsoft Sam"));
    // SpeakText is called directly, not through speak, because this failure is expected and needs
    // no warning.
    QVERIFY(!m_speech->SpeakText(QStringLiteral("Hello there")).ok());
    QVERIFY(m_output->calls.empty());
    letRecorderCatchUp();
    QCOMPARE(maxAbs(m_recorder->stop()), 0);
}

// How soon it fails is a figure of bench_speech.
void TestSpeechPlayback::noServerFails()
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    // The server is pointed at a socket path inside the test folder that nothing creates.
    qputenv("PULSE_SERVER",
            (QStringLiteral("unix:") + m_dir->filePath(QStringLiteral("none"))).toUtf8());
    setVoice(QStringLiteral("eSpeak NG English (America)"));
    const Status status = m_speech->SpeakText(QStringLiteral("Nobody hears this."));
    // The variable is restored before any check, so a failing QVERIFY does not leave the later
    // tests without a server.
    qputenv("PULSE_SERVER", server);
    QVERIFY(!status.ok());
    // The error has to name the sound output as the part that failed.
    QVERIFY2(status.error().contains(QStringLiteral("Sound output")), qPrintable(status.error()));
}

QTEST_GUILESS_MAIN(TestSpeechPlayback)
#include "tst_speechplayback.moc"
