// Narrations rendered into WAV files by the helper program: the same bytes as in process, the
// fallback when there is no helper, and a failing helper's reason without a partial file.
#include "platform/speech/renderhelper.h"
#include "platform/speech/speech.h"
#include "platform/speech/wavfile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace sonavell;

namespace {

const QString Narration =
    QStringLiteral("<emph>Subject</emph><silence msec='200'/>Lunch on Friday. Bring the plans!"
                   "<silence msec='500'/><emph>From</emph><silence msec='200'/>Tom &amp; Jerry "
                   "&lt;tom@example.com&gt;<silence msec='500'/>");

const QString Helper = QStringLiteral(SONAVELL_RENDER_HELPER);

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An executable shell script standing in for the helper.
QString writeScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// One job for the helper: the voice, the pace, the loudness, the file and the narration, each
// with its byte count.
QByteArray job(const QByteArray &voiceId, const QByteArray &wavPath, const QByteArray &rate = "100",
               const QByteArray &volume = "100")
{
    QByteArray out;
    for (const QByteArray &field : {voiceId, rate, volume, wavPath, Narration.toUtf8()})
        out += QByteArray::number(field.size()) + '\n' + field;
    return out;
}

} // namespace

class TestRenderHelper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(QFileInfo(Helper).isExecutable(), qPrintable(Helper));
        m_settings = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("s.ini")));
    }

    void init()
    {
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
    }

    // The helper renders through the engine code the program speaks with: byte for byte the
    // in-process file over the same engine set-up. eSpeak NG carries state from one synthesis
    // (and one voice loaded) to the next within a process, so the same text twice gives
    // slightly different samples: this must stay the first test, and its eSpeak NG row the
    // first use of eSpeak NG in this process, as every helper's rendering is in its own.
    void helperFileEqualsInProcess_data()
    {
        QTest::addColumn<QString>("voiceId");
        // The settings' pace and loudness, which the helper is told.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("volume");
        QTest::newRow("Flite slt") << QStringLiteral("flite/slt") << QString() << QString();
        QTest::newRow("Flite kal") << QStringLiteral("flite/kal") << QString() << QString();
        QTest::newRow("eSpeak NG en-US")
            << QStringLiteral("espeak-ng/gmw/en-US") << QString() << QString();
        QTest::newRow("Flite slt, fast and quiet")
            << QStringLiteral("flite/slt") << QStringLiteral("200") << QStringLiteral("50");
        QTest::newRow("Flite awb, slow, hand-written out of range")
            << QStringLiteral("flite/awb") << QStringLiteral("20") << QStringLiteral("250");
    }
    void helperFileEqualsInProcess()
    {
        QFETCH(QString, voiceId);
        QFETCH(QString, rate);
        QFETCH(QString, volume);
        m_settings->remove(Section::Voice, Key::Rate);
        m_settings->remove(Section::Voice, Key::Volume);
        if (!rate.isNull()) {
            m_settings->write(Section::Voice, Key::Rate, rate);
            m_settings->write(Section::Voice, Key::Volume, volume);
        }
        auto engines = EnginesForVoice(voiceId);
        QVERIFY2(engines.ok(), qPrintable(engines.error()));
        for (const VoiceInfo &v : engines->front()->voices()) {
            if (v.id == voiceId)
                m_settings->write(Section::Voice, Key::Name, v.description);
        }
        Speech speech(*m_settings, std::move(*engines), nullptr);
        HelperWavRenderer renderer(speech, [] { return Helper; });
        const QString viaHelper = m_work->filePath(QStringLiteral("helper.wav"));
        const QString inProcess = m_work->filePath(QStringLiteral("own.wav"));
        QVERIFY(speech.SpeakTextToFile(inProcess, Narration).ok());
        const Status helped = renderer.SpeakTextToFile(viaHelper, Narration);
        QVERIFY2(helped.ok(), qPrintable(helped.error()));
        const QByteArray file = readAll(viaHelper);
        QVERIFY(file.size() > 20000);
        QVERIFY(file == readAll(inProcess));
        QCOMPARE(QDir(m_work->path()).entryList(QDir::Files),
                 (QStringList{QStringLiteral("helper.wav"), QStringLiteral("own.wav")}));
        if (!rate.isNull()) {
            // The pace and loudness told made a difference.
            m_settings->remove(Section::Voice, Key::Rate);
            m_settings->remove(Section::Voice, Key::Volume);
            const QString plain = m_dir.filePath(QStringLiteral("plain.wav"));
            QVERIFY(speech.SpeakTextToFile(plain, Narration).ok());
            QVERIFY(readAll(plain) != file);
        }
    }

    // Without a helper that can start, the narration renders here and still comes out whole.
    void noHelperRendersInProcess_data()
    {
        QTest::addColumn<QString>("helper");
        QTest::newRow("none found") << QString();
        QTest::newRow("not there") << QStringLiteral("/nonexistent/sonavell-render");
        QTest::newRow("not a program") << QStringLiteral("plain-file");
    }
    void noHelperRendersInProcess()
    {
        QFETCH(QString, helper);
        if (helper == QLatin1String("plain-file")) {
            helper = m_work->filePath(helper);
            QFile f(helper);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a program\n");
        }
        QVERIFY(useVoice(QStringLiteral("flite/slt")));
        HelperWavRenderer renderer(*m_speech, [helper] { return helper; });
        const QString path = m_work->filePath(QStringLiteral("out.wav"));
        const Status s = renderer.SpeakTextToFile(path, Narration);
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const QString own = m_work->filePath(QStringLiteral("own.wav"));
        QVERIFY(m_speech->SpeakTextToFile(own, Narration).ok());
        QVERIFY(readAll(path).size() > 20000);
        QVERIFY(readAll(path) == readAll(own));
    }

    // A helper that fails gives its reason and is kept; one that dies is told with how it
    // ended, and what it was writing is removed. The old file stays either way.
    void failingHelperKeepsItsReason_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("dies");
        QTest::addColumn<QString>("reason");
        QTest::newRow("says why") << QByteArray("printf '1 15\\nthe voice broke'\n"
                                                "exec cat > /dev/null\n")
                                  << false << QStringLiteral("the voice broke");
        QTest::newRow("ends silently")
            << QByteArray("exit 3\n") << true << QStringLiteral("exit code 3");
        QTest::newRow("crashes") << QByteArray("kill -SEGV $$\n") << true
                                 << QStringLiteral("crashed (signal 11)");
        QTest::newRow("answers nonsense") << QByteArray("echo hello; exec cat > /dev/null\n")
                                          << true << QStringLiteral("ended before it answered");
    }
    void failingHelperKeepsItsReason()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, dies);
        QFETCH(QString, reason);
        const QString helper = writeScript(m_work->filePath(QStringLiteral("helper")), script);
        QVERIFY(useVoice(QStringLiteral("espeak-ng/gmw/en-US")));
        HelperWavRenderer renderer(*m_speech, [helper] { return helper; });
        const QString path = m_work->filePath(QStringLiteral("out.wav"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old narration");
        old.close();
        // What a helper that dies at work leaves behind.
        if (dies) {
            QFile part(WavFileSink::PartialPath(path));
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write("half a narration");
        }

        const Status s = renderer.SpeakTextToFile(path, Narration);
        QVERIFY(!s.ok());
        QVERIFY2(s.error().contains(reason), qPrintable(s.error()));
        QCOMPARE(readAll(path), QByteArray("old narration"));
        QVERIFY(!QFileInfo::exists(WavFileSink::PartialPath(path)));
    }

    // A helper does one job after another, each as a fresh helper would; once the idle helpers
    // have been ended, the next job starts another.
    void keptHelperRendersTheNextJob()
    {
        QVERIFY(useVoice(QStringLiteral("flite/slt")));
        HelperWavRenderer renderer(*m_speech, [] { return Helper; });
        const QStringList texts{Narration, QStringLiteral("A second narration, said once."),
                                QStringLiteral("The third, after the helpers ended.")};
        for (int i = 0; i < texts.size(); ++i) {
            if (i == 2)
                renderer.endIdle();
            const QString viaHelper = m_work->filePath(QStringLiteral("helper%1.wav").arg(i));
            const QString own = m_work->filePath(QStringLiteral("own%1.wav").arg(i));
            QVERIFY(renderer.SpeakTextToFile(viaHelper, texts[i]).ok());
            QVERIFY(m_speech->SpeakTextToFile(own, texts[i]).ok());
            QVERIFY(readAll(viaHelper).size() > 10000);
            QVERIFY(readAll(viaHelper) == readAll(own));
        }
    }

    // An unknown voice fails before any helper runs or any file is touched.
    void unknownVoiceStartsNothing()
    {
        QVERIFY(useVoice(QStringLiteral("flite/slt")));
        m_settings->write(Section::Voice, Key::Name, QStringLiteral("Nobody at all"));
        const QString marker = m_work->filePath(QStringLiteral("ran"));
        const QString helper = writeScript(m_work->filePath(QStringLiteral("helper")),
                                           "touch '" + marker.toUtf8() + "'\n");
        HelperWavRenderer renderer(*m_speech, [helper] { return helper; });
        const QString path = m_work->filePath(QStringLiteral("out.wav"));
        const Status s = renderer.SpeakTextToFile(path, Narration);
        QVERIFY(!s.ok());
        QVERIFY2(s.error().contains(QLatin1String("Nobody at all")), qPrintable(s.error()));
        QVERIFY(!QFileInfo::exists(marker));
        QVERIFY(!QFileInfo::exists(path));
    }

    // The helper itself: its answer, its exit status and its reason on standard error.
    void helperProgramTellsWhy_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown voice") << job("nobody/none", "out.wav") << QByteArray("1 ") << 1
                                       << QStringLiteral("nobody/none");
        QTest::newRow("folder missing") << job("flite/slt", "missing/out.wav") << QByteArray("1 ")
                                        << 1 << QStringLiteral("missing/out.wav");
        QTest::newRow("not a job")
            << QByteArray("hello\n") << QByteArray() << 2 << QStringLiteral("five fields");
        QTest::newRow("cut short") << job("flite/slt", "out.wav").chopped(5) << QByteArray() << 2
                                   << QStringLiteral("five fields");
        QTest::newRow("pace no number") << job("flite/slt", "out.wav", "fast") << QByteArray() << 2
                                        << QStringLiteral("whole numbers");
        QTest::newRow("loudness no number") << job("flite/slt", "out.wav", "100", "")
                                            << QByteArray() << 2 << QStringLiteral("whole numbers");
    }
    void helperProgramTellsWhy()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, answer);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        QProcess helper;
        helper.setWorkingDirectory(m_work->path());
        helper.start(Helper, {});
        QVERIFY(helper.waitForStarted());
        helper.write(input);
        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), exitCode);
        QVERIFY(helper.readAllStandardOutput().startsWith(answer));
        const QString err = QString::fromUtf8(helper.readAllStandardError());
        QVERIFY2(err.contains(reason), qPrintable(err));
        QCOMPARE(QDir(m_work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void installedHelperIsFoundBesideTheProgram()
    {
        const QString bin = m_work->filePath(QStringLiteral("bin"));
        const QString libexec = m_work->filePath(QStringLiteral("libexec/sonavell"));
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(libexec));
        QCOMPARE(FindRenderHelper(bin), QString());
        const QString installed =
            writeScript(libexec + QStringLiteral("/sonavell-render"), "exit 0\n");
        QCOMPARE(FindRenderHelper(bin), installed);
        const QString beside = writeScript(bin + QStringLiteral("/sonavell-render"), "exit 0\n");
        QCOMPARE(FindRenderHelper(bin), beside);
    }

private:
    // Selects that voice by its description over every installed engine; false when it is not
    // installed.
    bool useVoice(const QString &voiceId)
    {
        if (!m_speech)
            m_speech = std::make_unique<Speech>(*m_settings, InstalledSpeechEngines(), nullptr);
        const auto voices = m_speech->GetInstalledVoices();
        for (const VoiceInfo &v : voices.ok() ? *voices : QList<VoiceInfo>()) {
            if (v.id == voiceId) {
                m_settings->write(Section::Voice, Key::Name, v.description);
                return true;
            }
        }
        return false;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<Speech> m_speech;
};

QTEST_GUILESS_MAIN(TestRenderHelper)
#include "tst_renderhelper.moc"
