/*
 * Checks the options dialog's Listen button against a private sound server: the test hears what
 * the dialog plays, and the dialog saves nothing. initTestCase starts the server once and skips
 * the whole case if the machine cannot run one. init builds a fresh fixture for each test, with a
 * copying output, picks a voice in the list, and starts a recorder on the server. Each test then
 * compares the buffers the output was given with the recorded samples and reads the settings
 * store, and cleanup closes the dialog and tears things down in a fixed order.
 */
#include "../speech/playback.h"
#include "../speech/soundserver.h"
#include "optionsfixture.h"

#include "platform/speech/speaker.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>

using namespace sonavell;
using namespace sonavell::test;

namespace {

// Not the stored voice: the first run's name stands for a Flite voice, which speaks at 16 kHz.
const QString kChosenVoice = QStringLiteral("eSpeak NG English (America)");

} // namespace

class TestListen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt's test mode sends standard paths to test locations, keeping the run away from the user's
    // own folders.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        bool skip = false;
        // start reports through skip whether the machine lacks what a sound server needs; then the
        // case is skipped, and any other non-empty reply is a failure.
        const QString why = m_server.start(&skip);
        if (skip)
            QSKIP(qPrintable(why));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void init()
    {
        // The raw pointer is taken before ownership moves into the fixture; it stays valid only
        // while m_fixture lives, and init sets it again for every test.
        auto output = std::make_unique<CopyingOutput>();
        m_output = output.get();
        m_fixture = std::make_unique<OptionsFixture>(QStringList{}, InstalledSpeechEngines(),
                                                     std::move(output));
        QVERIFY(m_fixture->open());
        // The third tab is made current before each test.
        child<QTabWidget>(m_fixture->dialog, "SSTab1")->setCurrentIndex(2);
        auto *voice = child<QComboBox>(m_fixture->dialog, "cboVoice");
        // A machine without this voice skips the test rather than failing it.
        const int chosen = voice->findText(kChosenVoice);
        if (chosen < 0)
            QSKIP("eSpeak NG's US English voice is not installed");
        // Changing the list only changes what is on show; heardInTheChosenVoice relies on the
        // stored voice staying as it was.
        voice->setCurrentIndex(chosen);
        // The recording lives in the fixture's temporary folder; if it cannot start, the server's
        // log explains why.
        m_recorder =
            std::make_unique<MonitorRecorder>(m_fixture->dir.filePath(QStringLiteral("rec.raw")));
        QVERIFY2(m_recorder->start(), qPrintable(m_server.log()));
    }

    void cleanup()
    {
        // The dialog is closed and then awaited until it is deleted, so no window outlives the
        // test.
        if (m_fixture && m_fixture->dialog)
            m_fixture->dialog->close();
        QTRY_VERIFY(!m_fixture || !m_fixture->dialog);
        // The recorder is reset before the fixture, because its file is inside the fixture's
        // temporary folder, which the fixture removes when it is destroyed.
        m_recorder.reset();
        m_fixture.reset();
    }

    // The sample is heard in the voice chosen in the list, which is not stored.
    void heardInTheChosenVoice()
    {
        auto *listen = child<QPushButton>(m_fixture->dialog, "cmdListen");
        // The spy is connected before the click, so a quick finish cannot be missed.
        QSignalSpy finished(m_fixture->dialog.data(), &frmConfig::listenFinished);
        QVERIFY(m_fixture->perform(QStringLiteral("click:cmdListen")).isEmpty());
        // Read straight after the click: while the sample plays, the button is named for stopping.
        QCOMPARE(listen->accessibleName(), QStringLiteral("Stop Listening"));
        // Up to a minute is allowed for synthesis and playback together.
        QVERIFY(finished.wait(60000));
        const Status status = statusOf(finished, 0);
        QVERIFY2(status.ok(), qPrintable(status.error()));
        QCOMPARE(listen->accessibleName(), QStringLiteral("Listen"));

        // Exactly one buffer reached the output, at SinkRate.
        QCOMPARE(int(m_output->calls.size()), 1);
        const AudioBuffer &sent = m_output->calls.front();
        QCOMPARE(sent.format.sampleRate, SinkRate);
        // Long enough to judge a voice by.
        QVERIFY(sent.seconds() > 1.5);
        // The very samples handed to the output must appear in the recording, which proves they
        // were played unaltered; the recording may lag, so up to ten seconds are allowed.
        QTRY_VERIFY_WITH_TIMEOUT(findExact(m_recorder->samples(), sent.samples) >= 0, 10000);
        // The stored name is still the first run's, so Listen used the chosen voice without saving
        // it.
        QCOMPARE(m_fixture->settings.read(Section::Voice, Key::Name),
                 QStringLiteral("Microsoft Mary"));
    }

    // The sample is heard at the volume and speed on show, before OK saves them: half as loud
    // at 50 %, then also twice as long at 50 %.
    void heardAtTheSpeedAndVolumeOnShow()
    {
        QSignalSpy finished(m_fixture->dialog.data(), &frmConfig::listenFinished);
        // Three rounds: first at the values on show, then after volume 50, then after rate 50 as
        // well, with the volume still at 50. Hence buffer 1 is compared with buffer 0 for
        // loudness, and buffer 2 with buffer 0 for length.
        for (const QStringList &steps :
             {QStringList{}, QStringList{"text:spnVolume=50"}, QStringList{"text:spnRate=50"}}) {
            for (const QString &step : steps)
                QVERIFY(m_fixture->perform(step).isEmpty());
            QVERIFY(m_fixture->perform(QStringLiteral("click:cmdListen")).isEmpty());
            QVERIFY(finished.wait(60000));
            // The spy keeps every emission, so the last one belongs to the round just run.
            const Status status = statusOf(finished, finished.count() - 1);
            QVERIFY2(status.ok(), qPrintable(status.error()));
        }

        QCOMPARE(int(m_output->calls.size()), 3);
        const AudioBuffer &normal = m_output->calls[0];
        const AudioBuffer &quieter = m_output->calls[1];
        const AudioBuffer &slower = m_output->calls[2];
        // The largest absolute sample at 50 % volume against that at 100 % should be 0.5; 0.47 to
        // 0.53 is accepted.
        const double peak = double(maxAbs(quieter.samples)) / maxAbs(normal.samples);
        QVERIFY2(peak > 0.47 && peak < 0.53, qPrintable(QString::number(peak)));
        // Half the rate should double the length: a ratio of 2 within 15 %, so between 1.7 and
        // 2.3.
        const double ratio = slower.seconds() / normal.seconds();
        QVERIFY2(ratio > 2 * 0.85 && ratio < 2 * 1.15, qPrintable(QString::number(ratio)));
        // The slowest buffer is the longest to play, hence the longer wait for it to show up in
        // the recording.
        QTRY_VERIFY_WITH_TIMEOUT(findExact(m_recorder->samples(), slower.samples) >= 0, 20000);
        // Neither key exists in the file afterwards, so Listen saved neither value.
        QVERIFY(!m_fixture->settings.contains(Section::Voice, Key::Rate));
        QVERIFY(!m_fixture->settings.contains(Section::Voice, Key::Volume));
    }

    // A second Listen stops the first.
    void secondListenStops()
    {
        QSignalSpy finished(m_fixture->dialog.data(), &frmConfig::listenFinished);
        QVERIFY(m_fixture->perform(QStringLiteral("click:cmdListen")).isEmpty());
        // The second click is held back until the recording holds loud samples, so that something
        // was really playing when it came.
        QTRY_VERIFY_WITH_TIMEOUT(!loudSpan(m_recorder->samples()).empty(), 20000);
        QVERIFY(m_fixture->perform(QStringLiteral("click:cmdListen")).isEmpty());
        // Only one finished signal may come, the first playback's, and its status must say it was
        // stopped.
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(Speaker::wasStopped(statusOf(finished, 0)));
        QCOMPARE(child<QPushButton>(m_fixture->dialog, "cmdListen")->accessibleName(),
                 QStringLiteral("Listen"));
    }

private:
    // Lives for the whole test case; it is started once in initTestCase.
    PrivateSoundServer m_server;
    // Borrowed from the fixture that owns the output.
    CopyingOutput *m_output = nullptr;
    std::unique_ptr<OptionsFixture> m_fixture;
    std::unique_ptr<MonitorRecorder> m_recorder;
};

// QTEST_MAIN creates the QApplication that the dialog's widgets need.
QTEST_MAIN(TestListen)
#include "tst_listen.moc"
