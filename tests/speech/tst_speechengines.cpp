/*
 * Checks the two speech engines on their own: the voices each lists, how rendering treats
 * silences, emphasis, stray markup characters and empty text, the sample format, sentence
 * splitting, how a refused write ends synthesis, and where eSpeak NG's library messages go.
 * initTestCase builds one engine of each kind for every test, so it runs first. It also installs a
 * message handler and captures standard error around the first eSpeak NG listing;
 * libraryMessagesGoToTheLog reads both results later. engineFor picks the engine from the voice
 * id, and the helper sink, CPU clock and stderr capture support the timing and output checks.
 */
#include "audiocheck.h"

#include "platform/speech/espeakengine.h"
#include "platform/speech/fliteengine.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

using namespace sonavell;
using namespace sonavell::test;

namespace {

// Takes samples until it holds a given number, then refuses every write, as a sound output does
// once its speech is stopped.
class RefusingSink : public AudioSink
{
public:
    // The threshold is a running total of samples, not a count of writes, so the refusal point
    // does not depend on how the engine sizes its blocks.
    explicit RefusingSink(qsizetype accepted) : m_accepted(accepted) {}
    Status begin(const AudioFormat &) override { return Status::success(); }
    Status write(const qint16 *, qsizetype count) override
    {
        // Once refused, each later write is counted and gets a different message, so a test can
        // tell whether the engine returned the first refusal or kept writing.
        if (m_refused) {
            ++writesAfterRefusal;
            return Status::failure(QStringLiteral("refused again"));
        }
        // The refused write's samples are also counted in received, because the total grows before
        // the threshold is checked.
        received += count;
        // Strictly below the threshold: with 48000 accepted and writes of 1000 samples, writes 1
        // to 47 succeed, and write 48 brings the total to 48000 and is refused.
        if (received < m_accepted)
            return Status::success();
        m_refused = true;
        return Status::failure(QStringLiteral("refused"));
    }
    Status finish() override { return Status::success(); }

    qsizetype received = 0;
    int writesAfterRefusal = 0;

private:
    qsizetype m_accepted;
    bool m_refused = false;
};

// This clock counts only CPU time used by the calling thread, so sleeping or waiting adds nothing.
// It measures work, not elapsed time.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// About a minute of speech in one run of text, after a short label.
QString longMarkup()
{
    QString body;
    for (int i = 1; i <= 12; ++i) {
        body += QStringLiteral("Point %1 of the report: the figures for the northern region "
                               "still show the old target, so the shortfall looks smaller "
                               "than it is. ")
                    .arg(i);
    }
    // The label and the silence come first, then the twelve sentences follow as one plain run with
    // no markup between them.
    return QStringLiteral("<emph>Body</emph><silence msec='300'/>") + body;
}

// What reaches the process's standard error while it lives.
class StandardErrorCapture
{
public:
    // The memfd is an anonymous in-memory file. Standard error is duplicated before it is
    // redirected so the original can be put back. The flush before dup2 sends text already
    // buffered by stdio to the real stream, not into the capture.
    StandardErrorCapture()
        : m_file(::memfd_create("stderr", MFD_CLOEXEC)), m_saved(::dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        ::dup2(m_file, STDERR_FILENO);
    }
    // A failing QVERIFY returns from the test early, so the destructor restores standard error
    // even when take was never called.
    ~StandardErrorCapture() { take(); }
    QByteArray take()
    {
        // m_saved is -1 after the first take, so later calls return the same text and leave the
        // descriptors alone.
        if (m_saved < 0)
            return m_text;
        // Flushed again so stdio output still buffered lands in the memfd before the descriptor is
        // swapped back.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
        ::lseek(m_file, 0, SEEK_SET);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_file, buffer, sizeof buffer)) > 0)
            m_text.append(buffer, n);
        ::close(m_file);
        return m_text;
    }

private:
    int m_file;
    int m_saved;
    QByteArray m_text;
};

// The messages of eSpeak NG's log category, switched on for this test.
QMutex logMutex;
QStringList espeakLog;
QtMessageHandler defaultHandler = nullptr;
// Only messages whose category name matches exactly are kept, and they never reach the default
// handler. The mutex guards the list because the handler can run on any thread that logs.
void keepEspeakLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "sonavell.speech.espeak") == 0) {
        const QMutexLocker lock(&logMutex);
        espeakLog.append(message);
        return;
    }
    // Every other message goes to the handler that qInstallMessageHandler returned in
    // initTestCase. This handler is never installed before that value is stored.
    defaultHandler(type, context, message);
}

} // namespace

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
    void utterances_data();
    void utterances();
    void refusedWriteStopsTheWork_data();
    void refusedWriteStopsTheWork();
    void libraryMessagesGoToTheLog();

private:
    SpeechEngine *engineFor(const QString &voiceId) const;

    std::unique_ptr<FliteEngine> m_flite;
    std::unique_ptr<EspeakEngine> m_espeak;
    // Standard error while the voices were listed.
    QByteArray m_listingStderr;
};

void TestSpeechEngines::initTestCase()
{
    auto flite = FliteEngine::create();
    QVERIFY2(flite.ok(), qPrintable(flite.error()));
    m_flite = std::move(*flite);
    // Info messages of the eSpeak NG category are off unless enabled. The rule is set before the
    // engine is created, so messages from its first voice listing are logged.
    QLoggingCategory::setFilterRules(QStringLiteral("sonavell.speech.espeak.info=true"));
    // Installed before EspeakEngine::create so the listing's log messages land in espeakLog.
    defaultHandler = qInstallMessageHandler(keepEspeakLog);
    // The first listing of the voices in this process, as every run of a command makes one.
    StandardErrorCapture capture;
    // Only the create call runs while the capture is active. take follows at once, before any
    // QVERIFY can return, so standard error is restored for the rest of the run.
    auto espeak = EspeakEngine::create();
    m_listingStderr = capture.take();
    QVERIFY2(espeak.ok(), qPrintable(espeak.error()));
    m_espeak = std::move(*espeak);
}

SpeechEngine *TestSpeechEngines::engineFor(const QString &voiceId) const
{
    // Only the "flite/" prefix is checked. Every other id, including unknown ones, goes to eSpeak
    // NG.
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
    // The ids are compared as a list, so both the set of Flite voices and their order are fixed.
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
    // Equal set and list sizes show that no id and no description is repeated.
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
    // The American English voice is appended after all the listed voices. English is therefore
    // rendered last, after every other voice has been loaded. Its language and description fields
    // are left empty because render takes only the id.
    QList<VoiceInfo> all = m_flite->voices() + m_espeak->voices();
    all.append({QStringLiteral("espeak-ng/gmw/en-US"), {}, {}});
    for (const VoiceInfo &v : all) {
        auto audio = engineFor(v.id)->render(v.id, QStringLiteral("1 2 3 a b c"));
        QVERIFY2(audio.ok(), qPrintable(v.id + u' ' + audio.error()));
        // A peak above 2000 in 16-bit samples is taken as audible speech. Near-silent output fails
        // here even when render reports success.
        QVERIFY2(maxAbs(audio->samples) > 2000, qPrintable(v.id));
    }
}

void TestSpeechEngines::silenceGap_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("msec");
    // The pace in per cent: a silence shortens and lengthens with the speech around it.
    QTest::addColumn<int>("rate");
    // Each of the seven voices gets two rows at normal pace and five rows at other paces, 49 rows
    // in all.
    for (const char *voice : {"espeak-ng/gmw/en-US", "espeak-ng/gmw/en-US+f2", "flite/slt",
                              "flite/awb", "flite/rms", "flite/kal", "flite/kal16"}) {
        for (int msec : {250, 1200}) {
            QTest::addRow("%s %d ms", voice, msec) << QString::fromLatin1(voice) << msec << 100;
        }
        // 257 % and more is where eSpeak NG speeds up its whole sound, breaks included.
        for (int rate : {50, 200, 256, 258, 300}) {
            QTest::addRow("%s 1200 ms at %d %%", voice, rate)
                << QString::fromLatin1(voice) << 1200 << rate;
        }
    }
}

void TestSpeechEngines::silenceGap()
{
    QFETCH(QString, voice);
    QFETCH(int, msec);
    QFETCH(int, rate);
    SpeechEngine *engine = engineFor(voice);
    const SpeechStyle style{rate, 100};
    auto without = engine->render(voice, QStringLiteral("Good morning Tom Goodbye Jerry"), style);
    QVERIFY(without.ok());
    auto with = engine->render(
        voice, QStringLiteral("Good morning Tom<silence msec='%1'/>Goodbye Jerry").arg(msec),
        style);
    QVERIFY(with.ok());
    // Without markup, no pause may reach 200 ms. The bound grows only for slow paces: at 50 % it
    // is 200 * 100 / 50 = 400 ms, and at 100 % or faster it stays 200 ms.
    QVERIFY2(longestGapMsec(*without) < 200 * 100 / std::min(rate, 100),
             qPrintable(QString::number(longestGapMsec(*without))));
    const int gap = longestGapMsec(*with);
    // The silence scales inversely with pace. 1200 ms at 200 % should be 600 ms, and at 50 % it
    // should be 2400 ms.
    const int expected = msec * 100 / rate;
    // eSpeak NG keeps a break in steps of its own pace's pause unit, and its variants end
    // their words a little differently at another pace.
    const int slack =
        rate != 100 && voice.startsWith(QLatin1String("espeak")) ? expected / 4 : expected / 10;
    QVERIFY2(std::abs(gap - expected) <= std::max(60, slack),
             qPrintable(QStringLiteral("gap %1 ms, not %2").arg(gap).arg(expected)));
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
    // The samples must differ, and the stressed version must last more than 0.02 s longer,
    // measured by speechSeconds.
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
    // Bare "<" and "&", their escaped forms, and a "<" with no closing ">" each come before a
    // plain tail. A markup parser could otherwise swallow the tail.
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
    // The tail's own length is measured after a one-word lead-in, which makes its context like the
    // head's. Example: if "Tom" alone is 0.4 s and "Tom" plus the tail is 2.0 s, the tail takes
    // 1.6 s, and the whole text must add more than 1.2 s over the head alone.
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
    // Even with no speech, the result carries a usable sample rate, and no sample is loud.
    QVERIFY(audio->format.sampleRate > 0);
    QVERIFY(loudSpan(audio->samples).empty());
}

void TestSpeechEngines::formatIsTheVoices_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("rate");
    // Each voice's native sample rate, reported as is; kal is the only 8 kHz voice.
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
    // These are refused: an unknown Flite voice, an eSpeak NG MBROLA voice, and a Flite id given
    // to eSpeak NG.
    QVERIFY(!m_flite->render(QStringLiteral("flite/nobody"), QStringLiteral("Hi")).ok());
    QVERIFY(!m_espeak->render(QStringLiteral("espeak-ng/mb/mb-en1"), QStringLiteral("Hi")).ok());
    QVERIFY(!m_espeak->render(QStringLiteral("flite/slt"), QStringLiteral("Hi")).ok());
    // The library still speaks after a refused voice.
    auto audio = m_espeak->render(QStringLiteral("espeak-ng/gmw/en-US"), QStringLiteral("Hi"));
    QVERIFY(audio.ok());
    QVERIFY(maxAbs(audio->samples) > 2000);
}

void TestSpeechEngines::utterances_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("parts");
    // Text is split after ".", "?", "!", ":" or ";" when a space follows, and the spaces stay on
    // the part they follow. A stop inside a token (1.35, example.com), after "Mr.", or before a
    // lower-case word does not split, and neither does a stop at the very end.
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("one sentence") << QStringLiteral("Lunch on Friday")
                                  << QStringList{QStringLiteral("Lunch on Friday")};
    QTest::newRow("sentences") << QStringLiteral("It works. Does it? Yes!  Good")
                               << QStringList{QStringLiteral("It works. "),
                                              QStringLiteral("Does it? "), QStringLiteral("Yes!  "),
                                              QStringLiteral("Good")};
    QTest::newRow("colon and semicolon")
        << QStringLiteral("Note: call Tom; then Ann")
        << QStringList{QStringLiteral("Note: "), QStringLiteral("call Tom; "),
                       QStringLiteral("then Ann")};
    QTest::newRow("numbers and addresses")
        << QStringLiteral("Target 1.35 million at example.com today")
        << QStringList{QStringLiteral("Target 1.35 million at example.com today")};
    QTest::newRow("abbreviation") << QStringLiteral("Ask Mr. Brown. He knows")
                                  << QStringList{QStringLiteral("Ask Mr. Brown. "),
                                                 QStringLiteral("He knows")};
    QTest::newRow("full stop before lower case")
        << QStringLiteral("at 9 a.m. sharp") << QStringList{QStringLiteral("at 9 a.m. sharp")};
    QTest::newRow("trailing stop and spaces")
        << QStringLiteral("Done.  ") << QStringList{QStringLiteral("Done.  ")};
}

// Flite speaks a run of text a sentence at a time; the parts put together are the run.
void TestSpeechEngines::utterances()
{
    QFETCH(QString, text);
    QFETCH(QStringList, parts);
    const QStringList split = SplitIntoUtterances(text);
    QCOMPARE(split, parts);
    // Joining the parts gives back the text, so splitting neither drops nor adds characters.
    QCOMPARE(split.join(QString()), text);
}

void TestSpeechEngines::refusedWriteStopsTheWork_data()
{
    QTest::addColumn<QString>("voiceId");
    QTest::newRow("eSpeak NG") << QStringLiteral("espeak-ng/gmw/en-US");
    QTest::newRow("Flite slt") << QStringLiteral("flite/slt");
    QTest::newRow("Flite kal") << QStringLiteral("flite/kal");
}

// A sink that refuses a write (a stopped sound output) ends the synthesis itself, not only
// what reaches the sink: the engine returns having done a small part of the whole work.
void TestSpeechEngines::refusedWriteStopsTheWork()
{
    QFETCH(QString, voiceId);
    SpeechEngine *engine = engineFor(voiceId);
    const QString markup = longMarkup();
    double cpu = threadCpuSeconds();
    auto full = engine->render(voiceId, markup);
    const double fullCpu = threadCpuSeconds() - cpu;
    QVERIFY2(full.ok(), qPrintable(full.error()));
    QVERIFY(full->seconds() > 30.0);

    // Refuses after three seconds of sound, well inside the long run of text.
    RefusingSink sink(qsizetype(full->format.sampleRate) * 3);
    cpu = threadCpuSeconds();
    // speak streams into the sink, unlike render, which returns the whole audio. The refusal
    // therefore reaches the engine while it is still synthesizing.
    const Status status = engine->speak(voiceId, markup, sink);
    const double stoppedCpu = threadCpuSeconds() - cpu;
    QCOMPARE(status.ok(), false);
    // The first refusal's message is returned, and writesAfterRefusal shows that no write came
    // after it.
    QCOMPARE(status.error(), QStringLiteral("refused"));
    QCOMPARE(sink.writesAfterRefusal, 0);
    // Stopping after about a tenth of the sound must cost less than a third of the full
    // rendering's CPU time on this thread.
    QVERIFY2(stoppedCpu < fullCpu / 3,
             qPrintable(QStringLiteral("%1 s of work when stopped, %2 s for the whole")
                            .arg(stoppedCpu)
                            .arg(fullCpu)));
}

// What the library prints of dictionaries it lacks, when it lists its voices and loads one,
// goes to the log, not to the user's terminal.
void TestSpeechEngines::libraryMessagesGoToTheLog()
{
    // The first voice listing, captured in initTestCase, printed nothing to standard error.
    QVERIFY2(m_listingStderr.isEmpty(), m_listingStderr.constData());
    const QString belarusian = QStringLiteral("espeak-ng/zle/be");
    // The check depends on a voice whose missing full dictionary the library reports. Without that
    // voice, the test is skipped rather than failed.
    if (!m_espeak->hasVoice(belarusian))
        QSKIP("eSpeak NG has no Belarusian voice here, whose short dictionary it names");
    {
        const QMutexLocker lock(&logMutex);
        // The listing in initTestCase already logged the message. The log is cleared so the final
        // check sees only messages from the two speak calls below.
        QVERIFY2(espeakLog.contains(QStringLiteral("Full dictionary is not installed for 'be'")),
                 qPrintable(espeakLog.join(u'\n')));
        espeakLog.clear();
    }
    BufferSink sink;
    // Capture covers both speak calls, so any library output to standard error while a dictionary
    // loads is caught.
    StandardErrorCapture capture;
    // Another voice between, so the library loads the dictionary again.
    const Status english =
        m_espeak->speak(QStringLiteral("espeak-ng/gmw/en-US"), QStringLiteral("Hello."), sink);
    const Status spoken = m_espeak->speak(belarusian, QStringLiteral("Прывітанне."), sink);
    const QByteArray printed = capture.take();
    QVERIFY2(english.ok(), qPrintable(english.error()));
    QVERIFY2(spoken.ok(), qPrintable(spoken.error()));
    // Both voices spoke, nothing reached standard error, and the dictionary message was logged
    // again.
    QVERIFY2(printed.isEmpty(), printed.constData());
    const QMutexLocker lock(&logMutex);
    QVERIFY2(espeakLog.contains(QStringLiteral("Full dictionary is not installed for 'be'")),
             qPrintable(espeakLog.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestSpeechEngines)
#include "tst_speechengines.moc"
