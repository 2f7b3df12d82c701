// Speak Selected Item through a PulseAudio daemon of the test's own with a null sink: what the
// sink plays is the item's narration, Esc silences it, and a folder is never spoken.
#include "../speech/audiocheck.h"
#include "../speech/playback.h"
#include "../speech/soundserver.h"
#include "windowfixture.h"

#include "items/itemdetails.h"
#include "narration/narration.h"

#include <QAction>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QtEndian>

using namespace sonavell;
using namespace sonavell::test;

namespace {

const QString Espeak = QStringLiteral("eSpeak NG English (America)");

std::vector<qint16> loudPart(const std::vector<qint16> &s)
{
    const Span span = loudSpan(s);
    if (span.empty())
        return {};
    return std::vector<qint16>(s.begin() + span.first, s.begin() + span.last + 1);
}

struct SpeakWindow
{
    SpeakWindow() : w(kSampleStore, QString(), dir.filePath(QStringLiteral("sonavell.ini")))
    {
        w.window.initialise();
        w.settings.write(Section::Voice, Key::Name, Espeak);
        w.window.show();
    }
    QTemporaryDir dir;
    Window w;

    void select(const QString &type, int child)
    {
        QTreeWidgetItem *root = w.window.rootNode(type);
        w.window.tree()->setCurrentItem(child < 0 ? root : root->child(child));
    }
    void speak() { w.window.findChild<QAction *>(QStringLiteral("mnuSpeakSelected"))->trigger(); }
    // The narration of the selected item, rendered to a file by the same voice.
    std::vector<qint16> rendered(const QString &type)
    {
        const QString id = w.window.tree()->currentItem()->data(0, NodeRole::Tag).toString();
        ItemArray items;
        OutlookSession session(w.client);
        auto narration = ComposeNarration(type, id, session, items, w.settings);
        if (!narration)
            return {};
        const QString wav = dir.filePath(QStringLiteral("narration.wav"));
        if (!w.speech.SpeakTextToFile(wav, narration->body))
            return {};
        return wavSamples(wav);
    }
};

} // namespace

class TestSpeakCommand : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_server = std::make_unique<PrivateSoundServer>();
        bool skip = false;
        const QString why = m_server->start(&skip);
        if (skip)
            QSKIP(qPrintable(why));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    void cleanupTestCase() { m_server.reset(); }

    void theSelectedItemIsHeard()
    {
        SpeakWindow s;
        QTemporaryDir rec;
        MonitorRecorder recorder(rec.filePath(QStringLiteral("rec.raw")));
        QVERIFY(recorder.start());
        s.select(QStringLiteral("Notes"), 0);
        QSignalSpy finished(&s.w.speaker, &Speaker::finished);
        s.speak();
        // The window is not held while it speaks.
        QVERIFY(s.w.speaker.isSpeaking());
        QVERIFY(finished.wait(60000));
        QVERIFY2(statusOf(finished, 0).ok(), qPrintable(statusOf(finished, 0).error()));
        // Let the last of it reach the recorder.
        const qint64 target = recorder.size() + 2 * SinkRate / 2;
        QTRY_VERIFY_WITH_TIMEOUT(recorder.size() >= target, 10000);

        const std::vector<qint16> heard = loudPart(recorder.samples());
        const std::vector<qint16> file = loudPart(s.rendered(QStringLiteral("Notes")));
        QVERIFY(!file.empty());
        QVERIFY(!heard.empty());
        // Two renderings of one narration differ by a few per cent in length, not more.
        const double length = double(heard.size()) / double(file.size());
        QVERIFY2(std::abs(length - 1.0) < 0.04, qPrintable(QString::number(length)));
        const double pitch = zeroCrossingRate(heard) / zeroCrossingRate(file);
        QVERIFY2(std::abs(pitch - 1.0) < 0.03, qPrintable(QString::number(pitch)));
    }

    void escStopsTheSpeech()
    {
        SpeakWindow s;
        QTemporaryDir rec;
        MonitorRecorder recorder(rec.filePath(QStringLiteral("rec.raw")));
        QVERIFY(recorder.start());
        s.select(QStringLiteral("Mail"), 0); // a long body: half a minute of speech
        QSignalSpy finished(&s.w.speaker, &Speaker::finished);
        s.speak();
        QTRY_VERIFY_WITH_TIMEOUT(!loudSpan(recorder.samples()).empty(), 15000);
        s.w.window.tree()->setFocus();
        QTest::keyClick(s.w.window.tree(), Qt::Key_Escape);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(Speaker::wasStopped(statusOf(finished, 0)));
        QVERIFY(!s.w.speaker.isSpeaking());
        // Silent from now on: the last loud sample stays where it is.
        const qint64 target = recorder.size() + 2 * SinkRate / 2;
        QTRY_VERIFY_WITH_TIMEOUT(recorder.size() >= target, 10000);
        const qsizetype lastLoud = loudSpan(recorder.samples()).last;
        const qint64 later = recorder.size() + 2 * SinkRate;
        QTRY_VERIFY_WITH_TIMEOUT(recorder.size() >= later, 10000);
        QCOMPARE(loudSpan(recorder.samples()).last, lastLoud);
        // Far less than the whole narration was heard.
        QVERIFY(lastLoud < qsizetype(s.rendered(QStringLiteral("Mail")).size()) / 2);
    }

    void aFolderIsNotSpoken()
    {
        SpeakWindow s;
        s.select(QStringLiteral("Mail"), -1);
        QSignalSpy finished(&s.w.speaker, &Speaker::finished);
        s.speak();
        QVERIFY(!s.w.speaker.isSpeaking());
        QCOMPARE(finished.count(), 0);
    }

private:
    std::unique_ptr<PrivateSoundServer> m_server;
};

QTEST_MAIN(TestSpeakCommand)
#include "tst_speakcommand.moc"
