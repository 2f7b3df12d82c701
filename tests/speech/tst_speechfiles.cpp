/*
 * Tests that the speech facade writes WAV files, speaks aloud, picks voices by name and applies
 * pace and loudness just as the engines do when called directly. Each test gets a fresh temporary
 * folder, settings file and Speech object, whose aloud output lands in a BufferSink. The Flite and
 * eSpeak NG engines made once in initTestCase serve only as the reference renderer, through
 * rendered(). A typical test writes a voice name into the settings, calls SpeakTextToFile or
 * SpeakText, parses the file with readWav and compares its samples with the direct rendering.
 * Data-driven slots cover voice names, paths, paces, volumes and hand-written setting values.
 */
#include "audiocheck.h"

#include "platform/speech/espeakengine.h"
#include "platform/speech/fliteengine.h"
#include "platform/speech/speech.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <optional>

using namespace sonavell;
using namespace sonavell::test;

namespace {

// Shared item with emphasis, timed silences and escaped entities. It is passed unchanged both to
// Speech and to the engines directly, so a matching rendering shows that both treat the markup
// alike.
const QString Narration =
    QStringLiteral("<emph>Subject</emph><silence msec='200'/>Lunch on Friday<silence msec='500'/>"
                   "<emph>From</emph><silence msec='200'/>Tom &amp; Jerry &lt;tom@example.com&gt;"
                   "<silence msec='500'/>");

// Holds the fmt chunk fields as read, and the data chunk read as 16-bit samples whatever the bits
// field says.
struct WavFile
{
    // WAVE format code; the tests require 1, plain PCM.
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    // For PCM this is sampleRate times blockAlign; for example, 16000 Hz mono 16-bit gives 32000.
    int byteRate = 0;
    // Bytes per frame: mono 16-bit gives 2.
    int blockAlign = 0;
    int bits = 0;
    // Little-endian signed samples; an odd final byte of the data chunk is dropped by the halving.
    std::vector<qint16> samples;
};

// Reads a RIFF/WAVE file chunk by chunk and checks every size on the way.
std::optional<WavFile> readWav(const QString &path, QString *why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot open");
        return std::nullopt;
    }
    // The whole file is held in memory and the lambdas index it with no bounds check, so each
    // offset is checked against d.size() before it is read.
    const QByteArray d = f.readAll();
    auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(d.constData() + at); };
    auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(d.constData() + at); };
    // The 12-byte RIFF header holds the tag, a size and the WAVE form type; anything shorter or
    // differently tagged is rejected before any field is read.
    if (d.size() < 12 || !d.startsWith("RIFF") || d.mid(8, 4) != "WAVE") {
        *why = QStringLiteral("not RIFF/WAVE");
        return std::nullopt;
    }
    // The RIFF size counts every byte after the first 8, so a 44-byte file with an empty data
    // chunk must declare 36.
    if (u32(4) != quint32(d.size() - 8)) {
        *why = QStringLiteral("RIFF size %1 for %2 bytes").arg(u32(4)).arg(d.size());
        return std::nullopt;
    }
    WavFile wav;
    bool haveFmt = false;
    bool haveData = false;
    // Walks the chunks after the header and stops once fewer than 8 bytes remain for a chunk
    // header, so a short tail is ignored.
    for (qsizetype at = 12; at + 8 <= d.size();) {
        const QByteArray id = d.mid(at, 4);
        const quint32 size = u32(at + 4);
        // A declared size longer than the bytes left fails the read instead of reading a short
        // chunk.
        if (at + 8 + qsizetype(size) > d.size()) {
            *why = QStringLiteral("chunk %1 runs past the end").arg(QString::fromLatin1(id));
            return std::nullopt;
        }
        // WAVE fmt layout from the chunk body: format, channels, rate, byte rate, block align and
        // bits, at body offsets 0, 2, 4, 8, 12 and 14.
        if (id == "fmt ") {
            wav.format = u16(at + 8);
            wav.channels = u16(at + 10);
            wav.sampleRate = int(u32(at + 12));
            wav.byteRate = int(u32(at + 16));
            wav.blockAlign = u16(at + 20);
            wav.bits = u16(at + 22);
            haveFmt = true;
        } else if (id == "data") {
            // Two bytes per sample: a 44100-byte chunk gives 22050 samples.
            wav.samples.resize(size / 2);
            for (quint32 i = 0; i < size / 2; ++i)
                wav.samples[i] = qFromLittleEndian<qint16>(d.constData() + at + 8 + 2 * i);
            haveData = true;
        }
        // A chunk body of odd length is followed by one pad byte that its size leaves out; a size
        // of 7 advances 8 + 7 + 1 = 16 bytes.
        at += 8 + size + (size & 1);
    }
    // Both chunks are required; if a chunk appears twice, the later copy overwrites what the
    // earlier one set.
    if (!haveFmt || !haveData) {
        *why = QStringLiteral("fmt or data missing");
        return std::nullopt;
    }
    return wav;
}

// The "flite/" prefix sends a voice to the Flite engine and everything else to eSpeak NG. The same
// test also tells sameRendering which engine rendered.
bool isFlite(const QString &voiceId)
{
    return voiceId.startsWith(QStringLiteral("flite/"));
}

// An unopenable file reads as empty, which never equals the non-empty old contents the failure
// test writes.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed check here returns from this helper only. The test is already marked failed, but the
// caller keeps running.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // Truncate makes shorter data replace a longer file completely.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// Lists hidden and system entries too, leaving out only . and .., so a stray temporary file left
// by a write still shows in the comparisons.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

} // namespace

// Each slot checks one behaviour of Speech or SpeechVoice; the private helpers render references
// and read back files.
class TestSpeechFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void wavHoldsTheRendering_data();
    void wavHoldsTheRendering();
    void emptyTextGivesEmptyWav_data();
    void emptyTextGivesEmptyWav();
    void existingFileIsReplaced();
    void failureLeavesNoFile_data();
    void failureLeavesNoFile();
    void voiceChangeAppliesToNextCall();
    void namedVoiceGoesBeforeTheSetting_data();
    void namedVoiceGoesBeforeTheSetting();
    void voiceLanguages_data();
    void voiceLanguages();
    void firstRunNameSpeaks_data();
    void firstRunNameSpeaks();
    void selectionByName_data();
    void selectionByName();
    void unknownVoiceIsNotSpoken();
    void voiceTable();
    void noVoiceNoTable();
    void paceSetsTheLength_data();
    void paceSetsTheLength();
    void volumeScalesTheSamples_data();
    void volumeScalesTheSamples();
    void handWrittenStyle_data();
    void handWrittenStyle();
    void styleOverrideGoesBeforeTheSettings();
    void everySpeakingCallUsesTheStyle();

private:
    // The file SpeakTextToFile makes now, as samples; empty when it failed.
    std::vector<qint16> fileSamples(const QString &text);
    // Renders text straight from the matching engine with its default style; failure gives an
    // empty vector, which matches no non-empty file.
    std::vector<qint16> rendered(const QString &voiceId, const QString &text);
    // Stores the voice name in the settings. The tests expect Speech to read it afresh at each
    // speaking call.
    void setVoice(const QString &name) { m_settings->write(Section::Voice, Key::Name, name); }

    // Created once for the whole run and used only as references. m_speech gets its own engines
    // from InstalledSpeechEngines().
    std::unique_ptr<FliteEngine> m_flite;
    std::unique_ptr<EspeakEngine> m_espeak;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<Speech> m_speech;
    // Non-owning pointer into the sink moved into m_speech; it is valid only while m_speech lives,
    // and init sets it anew.
    BufferSink *m_output = nullptr;
};

void TestSpeechFiles::initTestCase()
{
    // Redirects QStandardPaths to test locations so the run does not touch the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    auto flite = FliteEngine::create();
    // A failure here aborts every test, since each one needs both reference engines.
    QVERIFY2(flite.ok(), qPrintable(flite.error()));
    m_flite = std::move(*flite);
    auto espeak = EspeakEngine::create();
    QVERIFY2(espeak.ok(), qPrintable(espeak.error()));
    m_espeak = std::move(*espeak);
}

void TestSpeechFiles::init()
{
    // A fresh folder per test, deleted with its contents when cleanup resets it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settings = std::make_unique<SettingsStore>(m_dir->filePath(QStringLiteral("sonavell.ini")));
    auto output = std::make_unique<BufferSink>();
    // The raw pointer is taken before ownership moves into Speech.
    m_output = output.get();
    // The settings are built first because Speech is given them by reference.
    m_speech = std::make_unique<Speech>(*m_settings, InstalledSpeechEngines(), std::move(output));
}

void TestSpeechFiles::cleanup()
{
    // Speech goes first, then the settings it was given, and the folder under them last.
    m_speech.reset();
    m_settings.reset();
    m_dir.reset();
}

std::vector<qint16> TestSpeechFiles::rendered(const QString &voiceId, const QString &text)
{
    // The cast gives both arms of the conditional the common SpeechEngine pointer type.
    SpeechEngine *engine =
        isFlite(voiceId) ? static_cast<SpeechEngine *>(m_flite.get()) : m_espeak.get();
    auto audio = engine->render(voiceId, text);
    return audio.ok() ? audio->samples : std::vector<qint16>{};
}

// The expected sample rate is the engine's own: Flite slt 16000, kal 8000, eSpeak NG 22050.
void TestSpeechFiles::wavHoldsTheRendering_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("voiceId");
    QTest::addColumn<int>("rate");
    QTest::newRow("slt") << "Flite slt, US English, female"
                         << "flite/slt" << 16000;
    QTest::newRow("kal") << "Flite kal, US English, male"
                         << "flite/kal" << 8000;
    QTest::newRow("espeak") << "eSpeak NG English (America)"
                            << "espeak-ng/gmw/en-US" << 22050;
    QTest::newRow("espeak german") << "eSpeak NG German"
                                   << "espeak-ng/gmw/de" << 22050;
}

void TestSpeechFiles::wavHoldsTheRendering()
{
    QFETCH(QString, name);
    QFETCH(QString, voiceId);
    QFETCH(int, rate);
    setVoice(name);
    // The file name has spaces, so the path is passed through exactly as written.
    const QString path = m_dir->filePath(QStringLiteral("Lunch on Friday.wav"));
    const Status status = m_speech->SpeakTextToFile(path, Narration);
    QVERIFY2(status.ok(), qPrintable(status.error()));
    QString why;
    const auto wav = readWav(path, &why);
    QVERIFY2(wav, qPrintable(why));
    QCOMPARE(wav->format, 1);
    QCOMPARE(wav->channels, 1);
    QCOMPARE(wav->sampleRate, rate);
    QCOMPARE(wav->bits, 16);
    QCOMPARE(wav->blockAlign, 2);
    // Mono 16-bit at the given rate: 16000 Hz gives 32000 bytes a second.
    QCOMPARE(wav->byteRate, rate * 2);
    // More samples than one second at the rate holds.
    QVERIFY(wav->samples.size() > size_t(rate)); // over a second of speech
    // The file must hold what the engine renders for the same text, judged by the engine-specific
    // comparison.
    QVERIFY(sameRendering(wav->samples, rendered(voiceId, Narration), isFlite(voiceId)));
}

void TestSpeechFiles::emptyTextGivesEmptyWav_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rate");
    QTest::newRow("flite") << "Flite slt, US English, female" << 16000;
    QTest::newRow("espeak") << "eSpeak NG English (America)" << 22050;
}

void TestSpeechFiles::emptyTextGivesEmptyWav()
{
    QFETCH(QString, name);
    QFETCH(int, rate);
    setVoice(name);
    const QString path = m_dir->filePath(QStringLiteral("empty.wav"));
    // Empty text is not an error: the file still carries the voice's sample rate.
    QVERIFY(m_speech->SpeakTextToFile(path, QString()).ok());
    QString why;
    const auto wav = readWav(path, &why);
    QVERIFY2(wav, qPrintable(why));
    QCOMPARE(wav->sampleRate, rate);
    // loudSpan finding nothing means the file holds no audible speech, whether or not it holds
    // near-silent samples.
    QVERIFY(loudSpan(wav->samples).empty());
}

void TestSpeechFiles::existingFileIsReplaced()
{
    setVoice(QStringLiteral("Flite rms, US English, male"));
    const QString path = m_dir->filePath(QStringLiteral("title.wav"));
    // One MiB of junk comes first, so a write that failed to truncate would leave a tail behind.
    writeFile(path, QByteArray(1 << 20, 'x'));
    QVERIFY(m_speech->SpeakTextToFile(path, QStringLiteral("A long first text, said once.")).ok());
    // The shorter text goes second, so only full replacement makes the size check pass.
    QVERIFY(m_speech->SpeakTextToFile(path, QStringLiteral("Short.")).ok());
    QString why;
    const auto wav = readWav(path, &why);
    QVERIFY2(wav, qPrintable(why));
    QVERIFY(wav->samples == rendered(QStringLiteral("flite/rms"), QStringLiteral("Short.")));
    // 44 bytes is a header with only a 16-byte fmt chunk and a data chunk. Any leftover bytes or
    // extra chunks change the size; for example, 8000 samples give 16044 bytes.
    QCOMPARE(QFileInfo(path).size(), qint64(44 + 2 * wav->samples.size()));
    // Filtering on the name catches temporary siblings the write might leave next to the target.
    QCOMPARE(entries(m_dir->path()).filter(QStringLiteral("title")), QStringList({"title.wav"}));
}

void TestSpeechFiles::failureLeavesNoFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("relativePath"); // below the test folder, or absolute
    QTest::addColumn<bool>("fileExists");
    const QString good = QStringLiteral("Flite slt, US English, female");
    QTest::newRow("unknown voice, no file") << "Microsoft Sam"
                                            << "a.wav" << false;
    QTest::newRow("unknown voice, old file") << "Microsoft Sam"
                                             << "a.wav" << true;
    // The first-run name only works exactly as stored. A trailing space, or other letter case,
    // makes the voice unknown.
    QTest::newRow("first-run name with a space") << "Microsoft Mary "
                                                 << "a.wav" << true;
    QTest::newRow("first-run name in other case") << "microsoft mary"
                                                  << "a.wav" << false;
    QTest::newRow("folder does not exist") << good << "missing/a.wav" << false;
    QTest::newRow("path is a folder") << good << "folder" << false;
    // An absolute path into a system folder where the test cannot create files.
    QTest::newRow("folder cannot be written")
        << good << "/proc/sys/sonavell-speech-test.wav" << false;
}

void TestSpeechFiles::failureLeavesNoFile()
{
    QFETCH(QString, name);
    QFETCH(QString, relativePath);
    QFETCH(bool, fileExists);
    setVoice(name);
    // The folder is made for every row, so the "path is a folder" row aims at an existing
    // directory.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    // QDir::filePath returns an absolute name unchanged, so that row keeps its system path.
    const QString path = QDir(m_dir->path()).filePath(relativePath);
    const QByteArray old("old contents that must stay");
    if (fileExists)
        writeFile(path, old);
    const QString folder = QFileInfo(path).absolutePath();
    // Snapshot of the target folder, so a failure can be shown to leave nothing behind and remove
    // nothing. For a missing folder the listing is empty.
    const QStringList before = entries(folder);

    const Status status = m_speech->SpeakTextToFile(path, Narration);
    QVERIFY(!status.ok());
    // A failure must carry a message, not just a false status.
    QVERIFY(!status.error().isEmpty());
    QCOMPARE(entries(folder), before);
    if (fileExists)
        QCOMPARE(readAll(path), old);
    else
        QVERIFY(!QFileInfo(path).isFile());
    // The missing folder must not be created along the way.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("missing"))));
}

// The voice kept for files is chosen again at every call.
void TestSpeechFiles::voiceChangeAppliesToNextCall()
{
    const QString text = QStringLiteral("Meeting moved to three o'clock.");
    const QString path = m_dir->filePath(QStringLiteral("m.wav"));
    // The list ends back on the first voice, so switching back is checked too. The eSpeak NG
    // variant must differ from its base voice.
    const QList<QPair<QString, QString>> voices = {
        {"Flite slt, US English, female", "flite/slt"},
        {"eSpeak NG English (America)", "espeak-ng/gmw/en-US"},
        {"eSpeak NG English (America), female 2", "espeak-ng/gmw/en-US+f2"},
        {"Flite awb, US English, male", "flite/awb"},
        {"Flite slt, US English, female", "flite/slt"},
    };
    std::vector<qint16> previous;
    for (const auto &[name, id] : voices) {
        setVoice(name);
        QVERIFY(m_speech->SpeakTextToFile(path, text).ok());
        QString why;
        const auto wav = readWav(path, &why);
        QVERIFY2(wav, qPrintable(why));
        QVERIFY2(sameRendering(wav->samples, rendered(id, text), isFlite(id)), qPrintable(name));
        // Every file must differ from the one before; previous starts empty, so the first step
        // only needs a non-empty rendering.
        QVERIFY(!sameRendering(wav->samples, previous, isFlite(id)));
        previous = wav->samples;
    }
}

// A narration that names its voice is rendered with it; without a name the settings' voice
// renders. (Flite renders the same every time, so the samples tell the voice.)
void TestSpeechFiles::namedVoiceGoesBeforeTheSetting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("voiceId");
    // An empty name means no named voice, so the setting's Flite awb renders.
    QTest::newRow("no name: the setting") << ""
                                          << "flite/awb";
    QTest::newRow("a named voice") << "Flite rms, US English, male"
                                   << "flite/rms";
}

void TestSpeechFiles::namedVoiceGoesBeforeTheSetting()
{
    QFETCH(QString, name);
    QFETCH(QString, voiceId);
    setVoice(QStringLiteral("Flite awb, US English, male"));
    const QString text = QStringLiteral("Two o'clock.");
    const QString path = m_dir->filePath(QStringLiteral("named.wav"));
    QVERIFY(m_speech->SpeakTextToFile(path, text, name).ok());
    QString why;
    const auto wav = readWav(path, &why);
    QVERIFY2(wav, qPrintable(why));
    QVERIFY(wav->samples == rendered(voiceId, text));
    // An unknown named voice fails rather than falling back to the setting.
    QVERIFY(!m_speech->SpeakTextToFile(path, text, QStringLiteral("Nobody Speaks Like This")).ok());
}

// Dates are read in the language of the voice that speaks them.
void TestSpeechFiles::voiceLanguages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("language");
    // With no name, the language is that of the setting's voice, Flite awb.
    QTest::newRow("no name: the setting's voice") << ""
                                                  << "en-us";
    QTest::newRow("French") << "eSpeak NG French (France)"
                            << "fr-fr";
    QTest::newRow("German") << "eSpeak NG German"
                            << "de";
    // An unknown voice gives an empty language, not the setting's.
    QTest::newRow("no such voice") << "Nobody Speaks Like This"
                                   << "";
}

void TestSpeechFiles::voiceLanguages()
{
    QFETCH(QString, name);
    QFETCH(QString, language);
    setVoice(QStringLiteral("Flite awb, US English, male"));
    QCOMPARE(m_speech->voiceLanguage(name), language);
}

void TestSpeechFiles::firstRunNameSpeaks_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored by the first run") << true;
    // With no name stored, the test expects the voice the stored first-run name gives: Flite slt
    // at 16000 Hz.
    QTest::newRow("absent, read with its default") << false;
}

void TestSpeechFiles::firstRunNameSpeaks()
{
    QFETCH(bool, stored);
    if (stored)
        setVoice(QStringLiteral("Microsoft Mary"));
    const QString path = m_dir->filePath(QStringLiteral("first.wav"));
    const QString text = QStringLiteral("Welcome.");
    QVERIFY(m_speech->SpeakTextToFile(path, text).ok());
    QString why;
    const auto wav = readWav(path, &why);
    QVERIFY2(wav, qPrintable(why));
    QCOMPARE(wav->sampleRate, 16000);
    QVERIFY(wav->samples == rendered(QStringLiteral("flite/slt"), text));
    // Speaking aloud fills the BufferSink, which must hold the same samples as the file.
    QVERIFY(m_speech->SpeakText(text).ok());
    QCOMPARE(m_output->buffer().samples, wav->samples);
}

void TestSpeechFiles::selectionByName_data()
{
    QTest::addColumn<bool>("withFlite");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("voiceId"); // empty: no voice
    QTest::newRow("flite description") << true << "Flite rms, US English, male"
                                       << "flite/rms";
    QTest::newRow("case aside") << true << "flite KAL16, us english, MALE"
                                << "flite/kal16";
    QTest::newRow("espeak language") << true << "eSpeak NG French (France)"
                                     << "espeak-ng/roa/fr";
    QTest::newRow("espeak variant") << true << "eSpeak NG English (America), male 3"
                                    << "espeak-ng/gmw/en-US+m3";
    QTest::newRow("first-run name") << true << "Microsoft Mary"
                                    << "flite/slt";
    // Without Flite, the first-run name resolves to eSpeak NG American English.
    QTest::newRow("first-run name, eSpeak only") << false << "Microsoft Mary"
                                                 << "espeak-ng/gmw/en-US";
    // Identifiers, partial descriptions and the empty name all fail and leave the voice id empty.
    QTest::newRow("identifier is not a name") << true << "flite/slt"
                                              << "";
    QTest::newRow("part of a name") << true << "Flite slt"
                                    << "";
    QTest::newRow("empty name") << true << ""
                                << "";
}

void TestSpeechFiles::selectionByName()
{
    QFETCH(bool, withFlite);
    QFETCH(QString, name);
    QFETCH(QString, voiceId);
    SpeechEngines engines;
    if (withFlite)
        engines.push_back(std::move(*FliteEngine::create()));
    engines.push_back(std::move(*EspeakEngine::create()));
    SpeechVoice voice(engines);
    const Status status = voice.selectByName(name);
    // Selection succeeds exactly when the row expects a voice.
    QCOMPARE(status.ok(), !voiceId.isEmpty());
    QCOMPARE(voice.voiceId(), voiceId);
}

void TestSpeechFiles::unknownVoiceIsNotSpoken()
{
    setVoice(QStringLiteral("Microsoft Sam"));
    QVERIFY(!m_speech->SpeakText(QStringLiteral("Hello")).ok());
    // A sample rate of 0 shows the sink never received a format, so the failure came before output
    // began.
    QCOMPARE(m_output->buffer().format.sampleRate, 0); // the output was never begun
}

void TestSpeechFiles::voiceTable()
{
    const auto table = m_speech->GetInstalledVoices();
    QVERIFY2(table.ok(), qPrintable(table.error()));
    // The expected rows are Flite's voices followed by eSpeak NG's, row for row.
    const QList<VoiceInfo> expected = m_flite->voices() + m_espeak->voices();
    QCOMPARE(table->size(), expected.size());
    QSet<QString> ids;
    QSet<QString> descriptions;
    for (qsizetype r = 0; r < table->size(); ++r) {
        const VoiceInfo &row = table->at(r);
        QVERIFY(!row.id.isEmpty());
        QVERIFY(!row.description.isEmpty());
        QCOMPARE(row.id, expected.at(r).id);
        QCOMPARE(row.description, expected.at(r).description);
        ids.insert(row.id);
        descriptions.insert(row.description);
    }
    QCOMPARE(ids.size(), table->size());
    // Unique descriptions let a stored name map back to a single voice.
    QCOMPARE(descriptions.size(), table->size()); // a stored description names one voice
    // Flite slt leads the table.
    QCOMPARE(table->first().description, QStringLiteral("Flite slt, US English, female"));
}

void TestSpeechFiles::noVoiceNoTable()
{
    SettingsStore settings(m_dir->filePath(QStringLiteral("other.ini")));
    // No engines at all: every call that needs a voice must fail.
    Speech speech(settings, SpeechEngines{}, std::make_unique<BufferSink>());
    QVERIFY(!speech.GetInstalledVoices().ok());
    QVERIFY(!speech.SpeakText(QStringLiteral("Hello")).ok());
    const QString path = m_dir->filePath(QStringLiteral("none.wav"));
    QVERIFY(!speech.SpeakTextToFile(path, QStringLiteral("Hello")).ok());
    // The failed file call must not create the file.
    QVERIFY(!QFileInfo::exists(path));
}

std::vector<qint16> TestSpeechFiles::fileSamples(const QString &text)
{
    // One fixed name, so each call overwrites the previous file.
    const QString path = m_dir->filePath(QStringLiteral("styled.wav"));
    if (!m_speech->SpeakTextToFile(path, text).ok())
        return {};
    QString why;
    const auto wav = readWav(path, &why);
    return wav ? wav->samples : std::vector<qint16>{};
}

// The same item at another pace lasts as much longer or shorter, on every engine: its speech
// and its pauses alike.
void TestSpeechFiles::paceSetsTheLength_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rate");
    const QStringList voices{QStringLiteral("Flite slt, US English, female"),
                             QStringLiteral("Flite awb, US English, male"),
                             QStringLiteral("Flite kal, US English, male"),
                             QStringLiteral("eSpeak NG English (America)"),
                             QStringLiteral("eSpeak NG German")};
    for (const QString &voice : voices) {
        // Percent of normal pace; 100 is the default these rows are measured against.
        for (int rate : {50, 200, 300})
            QTest::addRow("%s at %d %%", qPrintable(voice), rate) << voice << rate;
    }
}

void TestSpeechFiles::paceSetsTheLength()
{
    QFETCH(QString, name);
    QFETCH(int, rate);
    // A longer item makes rounding at the edges of pauses small against the whole length.
    const QString item =
        Narration + QStringLiteral("<emph>Body</emph><silence msec='200'/>Shall we meet at the "
                                   "corner cafe at noon? I will bring the plans for the garden, "
                                   "and the photos from the trip.<silence msec='500'/>");
    setVoice(name);
    const std::vector<qint16> normal = fileSamples(item);
    QVERIFY(!normal.empty());
    m_settings->write(Section::Voice, Key::Rate, QString::number(rate));
    const std::vector<qint16> paced = fileSamples(item);
    QVERIFY(!paced.empty());
    const double ratio = double(paced.size()) / double(normal.size());
    // Length scales inversely with pace: 200 gives 0.5 and 50 gives 2.0. A 15% margin accepts
    // 0.425 to 0.575 at 200.
    const double expected = 100.0 / rate;
    QVERIFY2(std::abs(ratio / expected - 1.0) <= 0.15,
             qPrintable(QStringLiteral("%1 times as long, not %2").arg(ratio).arg(expected)));
}

void TestSpeechFiles::volumeScalesTheSamples_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("volume");
    for (const QString &voice : {QStringLiteral("Flite slt, US English, female"),
                                 QStringLiteral("Flite kal, US English, male"),
                                 QStringLiteral("eSpeak NG English (America)")}) {
        // Volume 0 expects a peak of 0; the floor of 1 in the margin tolerates a peak of at most
        // 1.
        for (int volume : {50, 10, 0})
            QTest::addRow("%s at %d %%", qPrintable(voice), volume) << voice << volume;
    }
}

// Every sample is scaled, so half the volume is half the peak, and nothing else changes.
void TestSpeechFiles::volumeScalesTheSamples()
{
    QFETCH(QString, name);
    QFETCH(int, volume);
    setVoice(name);
    const std::vector<qint16> full = fileSamples(Narration);
    // A loud peak makes the 5% margin meaningful.
    QVERIFY(maxAbs(full) > 5000);
    m_settings->write(Section::Voice, Key::Volume, QString::number(volume));
    const std::vector<qint16> quieter = fileSamples(Narration);
    QVERIFY(!quieter.empty());
    // eSpeak NG carries a little of one synthesis into the next: its peak may move by a few
    // per cent. Flite renders the same samples every time, and each one is scaled.
    const double expectedPeak = maxAbs(full) * volume / 100.0;
    QVERIFY2(std::abs(maxAbs(quieter) - expectedPeak) <= std::max(1.0, expectedPeak * 0.05),
             qPrintable(QStringLiteral("peak %1 of %2").arg(maxAbs(quieter)).arg(maxAbs(full))));
    if (name.startsWith(QLatin1String("Flite"))) {
        QCOMPARE(quieter.size(), full.size());
        for (size_t i = 0; i < full.size(); ++i)
            QCOMPARE(quieter[i], qint16(full[i] * volume / 100));
    }
}

// What a user wrote by hand: out of range reads as the nearest end, no number as the default.
// The file keeps what was written.
void TestSpeechFiles::handWrittenStyle_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<int>("expectedRate");
    QTest::addColumn<int>("expectedVolume");
    // A null QString writes no Rate or Volume lines, so both keys are absent.
    QTest::newRow("absent") << QString() << QString() << 100 << 100;
    QTest::newRow("in range") << "150"
                              << "40" << 150 << 40;
    QTest::newRow("ends") << "50"
                          << "0" << 50 << 0;
    QTest::newRow("other ends") << "300"
                                << "100" << 300 << 100;
    QTest::newRow("spaces and percent signs") << " 175 % "
                                              << "\t80%" << 175 << 80;
    // Fractions round to the nearest integer: 149.5 gives 150 and 33.4 gives 33.
    QTest::newRow("fraction rounds") << "149.5"
                                     << "33.4" << 150 << 33;
    QTest::newRow("too slow, too quiet") << "10"
                                         << "-20" << 50 << 0;
    QTest::newRow("too fast, too loud") << "1000"
                                        << "250" << 300 << 100;
    // 1e300 and inf are read as numbers and clamped to the top of each range.
    QTest::newRow("huge") << "1e300"
                          << "inf" << 300 << 100;
    QTest::newRow("no number") << "fast"
                               << "loud" << 100 << 100;
    QTest::newRow("empty") << ""
                           << "" << 100 << 100;
    // Trailing words reject the whole value, as does nan, so the defaults apply.
    QTest::newRow("number then words") << "150 please"
                                       << "nan" << 100 << 100;
}

void TestSpeechFiles::handWrittenStyle()
{
    QFETCH(QString, rate);
    QFETCH(QString, volume);
    QFETCH(int, expectedRate);
    QFETCH(int, expectedVolume);
    const QString file = m_dir->filePath(QStringLiteral("hand.ini"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray text = "[Voice]\nName=Flite slt, US English, female\n";
        // isNull separates the absent row from the empty row: QString() is null, while "" converts
        // to an empty non-null string.
        if (!rate.isNull())
            text += "Rate=" + rate.toUtf8() + "\nVolume=" + volume.toUtf8() + "\n";
        f.write(text);
    }
    const QByteArray before = readAll(file);
    SettingsStore settings(file);
    // No engines and no sink are needed, since configuredStyle is expected to read only the
    // settings.
    Speech speech(settings, SpeechEngines{}, nullptr);
    QCOMPARE(speech.configuredStyle(), (SpeechStyle{expectedRate, expectedVolume}));
    // Reading must not write back clamped values: the sync succeeds and the bytes are unchanged.
    QVERIFY(settings.sync());
    QCOMPARE(readAll(file), before);
}

// A command line's pace and loudness stand in for the settings', each on its own.
void TestSpeechFiles::styleOverrideGoesBeforeTheSettings()
{
    m_settings->write(Section::Voice, Key::Rate, QStringLiteral("150"));
    m_settings->write(Section::Voice, Key::Volume, QStringLiteral("60"));
    QCOMPARE(m_speech->configuredStyle(), (SpeechStyle{150, 60}));
    // Each override field is optional, and an unset field falls back to the settings' value.
    m_speech->setStyleOverride({200, std::nullopt});
    QCOMPARE(m_speech->configuredStyle(), (SpeechStyle{200, 60}));
    m_speech->setStyleOverride({std::nullopt, 30});
    QCOMPARE(m_speech->configuredStyle(), (SpeechStyle{150, 30}));
    setVoice(QStringLiteral("Flite slt, US English, female"));
    m_speech->setStyleOverride({200, 50});
    const std::vector<qint16> overridden = fileSamples(Narration);
    const auto direct = m_flite->render(QStringLiteral("flite/slt"), Narration, {200, 50});
    QVERIFY(direct.ok());
    QVERIFY(!overridden.empty());
    // Flite renders the same samples every time, so the file must equal the direct styled
    // rendering exactly.
    QVERIFY(overridden == direct->samples);
}

// Aloud, into a file, with the configured voice or one a narration names (the voice by the
// item's language): all at the settings' pace and loudness; a style given for one speech
// (Listen's) goes before them.
void TestSpeechFiles::everySpeakingCallUsesTheStyle()
{
    setVoice(QStringLiteral("Flite slt, US English, female"));
    m_settings->write(Section::Voice, Key::Rate, QStringLiteral("200"));
    m_settings->write(Section::Voice, Key::Volume, QStringLiteral("50"));
    const QString text = QStringLiteral("The parcel comes on Tuesday.");
    const auto styled = [&](const char *voice, const SpeechStyle &style) {
        auto audio = m_flite->render(QLatin1String(voice), text, style);
        return audio ? audio->samples : std::vector<qint16>{};
    };
    const std::vector<qint16> expected = styled("flite/slt", {200, 50});
    QVERIFY(!expected.empty());
    // The default style must render differently, so the comparisons cannot pass with the style
    // ignored.
    QVERIFY(expected != styled("flite/slt", {}));

    QVERIFY(m_speech->SpeakText(text).ok());
    QVERIFY(m_output->buffer().samples == expected);

    const QString path = m_dir->filePath(QStringLiteral("named.wav"));
    QVERIFY(
        m_speech->SpeakTextToFile(path, text, QStringLiteral("Flite awb, US English, male")).ok());
    QString why;
    const auto wav = readWav(path, &why);
    QVERIFY2(wav, qPrintable(why));
    // A voice named for one file still takes the settings' pace and loudness.
    QVERIFY(wav->samples == styled("flite/awb", {200, 50}));

    // The stop signal is never raised, so the speech runs to its end.
    StopSignal stop;
    QVERIFY(m_speech
                ->SpeakTextWithVoice(QStringLiteral("Flite slt, US English, female"), text, stop,
                                     SpeechStyle{50, 100})
                .ok());
    // The style given for this one speech replaces the settings' 200 and 50 entirely.
    QVERIFY(m_output->buffer().samples == styled("flite/slt", {50, 100}));
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is defined in this file.
QTEST_GUILESS_MAIN(TestSpeechFiles)
#include "tst_speechfiles.moc"
