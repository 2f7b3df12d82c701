/*
 * Narrations are checked end to end with the real lame: Mp3Writer speaks a title's text to a WAV
 * in the program folder's temp folder, and LameEncoder then encodes it in the background into a
 * partial file beside the MP3, so an older MP3 of the same name stays whole until a complete one
 * replaces it. Each test gets a fresh temporary folder, program folder and working folder from
 * init(), and cleanup() waits for every run, destroys the objects in reverse order and requires
 * the working folder to be empty. Lengths are compared by reading the WAV header and decoding the
 * MP3 with lame, within 0.1 s. Tests that need control over timing put writeHeldLame's program in
 * the program folder: its runs wait until release() is called for their WAV, and startedRuns()
 * reads back the order in which they started.
 */
#include "heldlame.h"

#include "narration/mp3writer.h"
#include "narration/playlist.h"
#include "platform/mp3encoder.h"
#include "platform/speech/speech.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace sonavell;
using namespace sonavell::test;

namespace {

// The markup, the silence tags and the carriage returns go to the speech engine as they stand; the
// tests only require more than a second of speech from it.
const QString Body =
    QStringLiteral(" <emph>  Subject: </emph> Lunch on Friday <silence msec='300'/> \r"
                   " <emph>  Sender Name: </emph> Ann Lee <silence msec='300'/> \r");

// Long enough that its WAV is more than 3 s longer than Body's, which
// sameTitleTwiceInQuickSuccession uses to tell the two narrations apart.
const QString LongBody = QStringLiteral(
    " <emph>  Body: </emph> Hi Anna, thanks for sending the draft of the quarterly report on "
    "Friday. I read it on the train this morning and I think the structure works well: the "
    "summary on the first page gives the numbers people will look for, and the sections that "
    "follow explain them without repeating too much. A few points before we send it to the "
    "board. First, the sales figures for the northern region still show the old target. "
    "<silence msec='300'/> \r");

// Not audio at all, so a byte comparison shows at once whether anything replaced or changed the
// old file.
const QByteArray OldMp3 = QByteArrayLiteral("an old narration, not audio");

const QString TimeoutMessage = QStringLiteral("the encoder did not end within a minute");

// Seconds of 16-bit PCM in a RIFF/WAVE file, from its fmt and data chunks; -1 when it is none.
double wavSeconds(const QString &path)
{
    // The whole file is read and walked chunk by chunk from offset 12, each chunk having a 4-byte
    // id and a little-endian 32-bit size. The fmt payload gives channels at chunk offset 10 and
    // the rate at 12, and the data size is cut to the bytes actually present, so a header that
    // claims more still measures what is there. Example: 88200 data bytes, mono, 22050 Hz gives
    // 88200 / (2 × 1 × 22050) = 2.0 s. A data chunk before any fmt chunk gives -1.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray d = f.readAll();
    if (d.size() < 12 || !d.startsWith("RIFF") || d.mid(8, 4) != "WAVE")
        return -1;
    int channels = 0;
    int rate = 0;
    for (qsizetype at = 12; at + 8 <= d.size();) {
        const QByteArray id = d.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(d.constData() + at + 4);
        if (id == "fmt " && at + 16 <= d.size()) {
            channels = qFromLittleEndian<quint16>(d.constData() + at + 10);
            rate = int(qFromLittleEndian<quint32>(d.constData() + at + 12));
        } else if (id == "data") {
            if (channels <= 0 || rate <= 0)
                return -1;
            const qint64 bytes = std::min<qint64>(size, d.size() - at - 8);
            return double(bytes) / (2.0 * channels * rate);
        }
        // Chunks of odd size are followed by one pad byte, which the (size & 1) term skips.
        at += 8 + qsizetype(size) + (size & 1);
    }
    return -1;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing file and an empty file both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only when every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every file below root, relative to it, sorted.
QStringList filesBelow(const QString &root)
{
    QStringList files;
    // Hidden and System are included so that dot files and special files count as traces too; the
    // paths are made relative and sorted so lists compare equal regardless of directory order.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    files.sort();
    return files;
}

bool makeExecutable(const QString &path, const QByteArray &script)
{
    // Read, write and execute for the owner only, which is enough for the encoder's lookup to
    // treat the script as a program.
    return writeFile(path, script) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestMp3Writer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void narrationBecomesMp3();
    void storageRule_data();
    void storageRule();
    void fileNames_data();
    void fileNames();
    void oldMp3IsReplaced();
    void failedSpeechKeepsOldMp3();
    void missingEncoderKeepsOldMp3_data();
    void missingEncoderKeepsOldMp3();
    void failedEncoderIsRecorded_data();
    void failedEncoderIsRecorded();
    void sameTitleTwiceInQuickSuccession();
    void storageFolderWithoutParentIsNotCreated();
    void encoderOutputStaysOffTheTerminal();
    void lameLookup_data();
    void lameLookup();
    void boundedRunsStartInOrder();
    void raisingTheLimitStartsWaitingRuns();
    void oldMp3StaysUntilTheNewOneIsComplete();
    void uniqueTitles_data();
    void uniqueTitles();
    void playlistLinesAreWholePaths_data();
    void playlistLinesAreWholePaths();
    void queuedRunThatCannotStartKeepsOldMp3();
    void stopAllLeavesNoPartialFile();
    void waitingDoesNotSpin_data();
    void waitingDoesNotSpin();

private:
    // The duration of the decoded MP3 file, or -1 when it does not decode.
    double decodedSeconds(const QString &mp3Path);
    // A path inside this test's temporary folder, which init() replaces for every test.
    QString folder(const QString &name) const { return m_dir->filePath(name); }

    QString m_lame;
    // The temporary folders and the program's objects are held by pointer so that init() can make
    // them anew and cleanup() can destroy them in a fixed order.
    std::unique_ptr<QTemporaryDir> m_dir;
    // A temporary working folder, checked empty in cleanup(), with m_oldCwd keeping the folder to
    // return to.
    std::unique_ptr<QTemporaryDir> m_cwd;
    QString m_oldCwd;
    QString m_programFolder;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<Speech> m_speech;
    std::unique_ptr<LameEncoder> m_encoder;
    // Holds references to the settings, speech and encoder above, so it is created last and
    // destroyed first.
    std::unique_ptr<Mp3Writer> m_writer;
};

void TestMp3Writer::initTestCase()
{
    // Unlike the tags test, a missing lame fails this test case instead of skipping it.
    QStandardPaths::setTestModeEnabled(true);
    m_lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    QVERIFY2(!m_lame.isEmpty(), "the lame encoder is not installed");
}

void TestMp3Writer::init()
{
    // A new folder per test, so no file from one test can satisfy or spoil another.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Anything that a title managed to run would leave its traces in the working folder.
    m_cwd = std::make_unique<QTemporaryDir>();
    QVERIFY(m_cwd->isValid());
    m_oldCwd = QDir::currentPath();
    // Every test runs in a throw-away working folder, so a stray file made by anything the test
    // starts shows up in cleanup().
    QVERIFY(QDir::setCurrent(m_cwd->path()));

    // A program folder as start-up leaves it.
    m_programFolder = folder(QStringLiteral("program"));
    // Later tests write straight into program/MP3 and program/temp without making them, so they
    // rely on this call having made both.
    const Status made = MakeProgramFolders(ProgramFolders{m_programFolder});
    QVERIFY2(made.ok(), qPrintable(made.error()));
    m_settings = std::make_unique<SettingsStore>(folder(QStringLiteral("sonavell.ini")));
    m_speech = std::make_unique<Speech>(*m_settings, InstalledSpeechEngines(),
                                        std::make_unique<BufferSink>());
    const QString programFolder = m_programFolder;
    // The program folder is captured by value, not through the member, and the encoder asks the
    // lambda for lame's path; a test can therefore put its own lame into the program folder after
    // init() and have it used.
    m_encoder = std::make_unique<LameEncoder>([programFolder] { return FindLame(programFolder); });
    m_writer = std::make_unique<Mp3Writer>(*m_settings, *m_speech, *m_encoder,
                                           ProgramFolders{m_programFolder});
}

void TestMp3Writer::cleanup()
{
    // No encoder process may still be running when the objects it reports to are destroyed; a run
    // that outlasts the 60 s deadline fails the test here.
    if (m_encoder)
        QVERIFY(m_encoder->waitForAll(QDeadlineTimer(60000)));
    // Reverse order of creation: the writer first, because it refers to the encoder, speech and
    // settings.
    m_writer.reset();
    m_encoder.reset();
    m_speech.reset();
    m_settings.reset();
    // The old working folder is restored before the check, so the temporary one is neither in use
    // nor listing itself when it is inspected and removed.
    QDir::setCurrent(m_oldCwd);
    if (m_cwd)
        QVERIFY2(filesBelow(m_cwd->path()).isEmpty(),
                 qPrintable(filesBelow(m_cwd->path()).join(QLatin1Char(' '))));
    m_cwd.reset();
    m_dir.reset();
}

double TestMp3Writer::decodedSeconds(const QString &mp3Path)
{
    // Every decode writes the same decoded.wav, so it is removed first and a failed decode cannot
    // leave the previous call's length to be measured.
    const QString wav = folder(QStringLiteral("decoded.wav"));
    QFile::remove(wav);
    QProcess lame;
    // Both outputs go to the null device, so lame's messages stay out of the test log.
    lame.setStandardOutputFile(QProcess::nullDevice());
    lame.setStandardErrorFile(QProcess::nullDevice());
    // The absolute path keeps the argument from depending on the working folder or from beginning
    // with a dash.
    lame.start(m_lame, {QStringLiteral("--quiet"), QStringLiteral("--decode"),
                        QFileInfo(mp3Path).absoluteFilePath(), wav});
    if (!lame.waitForFinished(60000) || lame.exitStatus() != QProcess::NormalExit ||
        lame.exitCode() != 0)
        return -1;
    return wavSeconds(wav);
}

void TestMp3Writer::narrationBecomesMp3()
{
    const Status s = m_writer->WriteStringToDisk(QStringLiteral("Lunch"), Body);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QVERIFY2(m_encoder->waitForAll(QDeadlineTimer(60000)), qPrintable(TimeoutMessage));
    QVERIFY(m_encoder->takeFailures().isEmpty());

    // The WAV is kept in temp after encoding, so its length can be measured against the decoded
    // MP3.
    const QString wav = m_programFolder + QStringLiteral("/temp/Lunch.wav");
    const QString mp3 = m_programFolder + QStringLiteral("/Lunch.mp3");
    const double spoken = wavSeconds(wav);
    QVERIFY2(spoken > 1.0, qPrintable(QString::number(spoken)));
    const QByteArray head = readAll(mp3).left(3);
    // An MP3 starts either with an ID3 tag or with an MPEG frame sync: 0xFF followed by a byte
    // whose top three bits are set.
    QVERIFY2(head == "ID3" ||
                 (head.size() == 3 && quint8(head[0]) == 0xFF && (quint8(head[1]) & 0xE0) == 0xE0),
             "not an MP3 file");
    const double decoded = decodedSeconds(mp3);
    QVERIFY2(qAbs(decoded - spoken) <= 0.1,
             qPrintable(QStringLiteral("WAV %1 s, MP3 %2 s").arg(spoken).arg(decoded)));
    // After success nothing is left under the partial name.
    QVERIFY(!QFileInfo::exists(LameEncoder::PartialPath(mp3)));
}

void TestMp3Writer::storageRule_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("value");     // below the test folder unless empty
    QTest::addColumn<QString>("expected");  // "" for the program folder itself
    QTest::addColumn<bool>("alreadyThere"); // the folder exists, with a file in it

    // With no setting at all the MP3s go into the program folder itself; an empty setting means
    // its MP3 subfolder instead.
    QTest::newRow("absent: the program folder") << false << QString() << QString() << true;
    QTest::newRow("empty: MP3 in the program folder")
        << true << QString() << QStringLiteral("program/MP3") << false;
    QTest::newRow("chosen folder, existing")
        << true << QStringLiteral("Music") << QStringLiteral("Music") << true;
    QTest::newRow("chosen folder, made")
        << true << QStringLiteral("Spoken mail") << QStringLiteral("Spoken mail") << false;
    // The last three rows of this group show the typed folder being normalised: a trailing slash,
    // a doubled slash and "." or ".." parts all resolve to the same plain path.
    QTest::newRow("trailing separator dropped")
        << true << QStringLiteral("Music/") << QStringLiteral("Music") << true;
    QTest::newRow("two slashes made one")
        << true << QStringLiteral("Spoken//") << QStringLiteral("Spoken") << false;
    QTest::newRow("dots taken out")
        << true << QStringLiteral("./x/../Spoken") << QStringLiteral("Spoken") << false;
    // Typed without the home folder: below it, wherever the program runs.
    QTest::newRow("relative: below the home folder")
        << true << QStringLiteral("~rel:Spoken mail/") << QStringLiteral("Spoken mail") << false;
    QTest::newRow("tilde: the home folder")
        << true << QStringLiteral("~rel:~/Spoken") << QStringLiteral("Spoken") << false;
}

void TestMp3Writer::storageRule()
{
    QFETCH(bool, present);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QFETCH(bool, alreadyThere);

    // "~rel:" rows are written as typed, with the test folder as the home folder.
    const QByteArray home = qgetenv("HOME");
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", home); });
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    // Example: "~rel:Spoken mail/" is stored as "Spoken mail/", which the writer must resolve
    // below HOME, here the test folder; an empty value stays a null string, and every other value
    // becomes an absolute path in the test folder.
    const QString typed = value.startsWith(QLatin1String("~rel:")) ? value.mid(5)
                          : value.isEmpty()                        ? QString()
                                                                   : folder(value);
    // Rows with present false write nothing, so the writer's default applies.
    if (present)
        m_settings->write(Section::Storage, Key::MP3Folder, typed);
    const QString storage = expected.isEmpty() ? m_programFolder : folder(expected);
    if (alreadyThere) {
        QDir().mkpath(storage);
        QVERIFY(writeFile(storage + QStringLiteral("/kept.txt"), "kept"));
    } else {
        // The writer makes it, even where start-up made it once and someone removed it since.
        QVERIFY(QDir(storage).removeRecursively());
        QVERIFY(QDir(m_programFolder + QStringLiteral("/temp")).removeRecursively());
    }
    // The writer, the free StorageFolder function and the MP3 path must all agree on the same
    // folder.
    QCOMPARE(m_writer->StorageFolder(), storage);
    QCOMPARE(StorageFolder(*m_settings, ProgramFolders{m_programFolder}), storage);
    QCOMPARE(m_writer->Mp3Path(QStringLiteral("Lunch")), storage + QStringLiteral("/Lunch.mp3"));

    const Status s = m_writer->WriteStringToDisk(QStringLiteral("Lunch"), Body);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QVERIFY2(m_encoder->waitForAll(QDeadlineTimer(60000)), qPrintable(TimeoutMessage));
    QVERIFY(m_encoder->takeFailures().isEmpty());
    QVERIFY(decodedSeconds(storage + QStringLiteral("/Lunch.mp3")) > 1.0);
    // A folder that already existed keeps the files it held.
    if (alreadyThere)
        QCOMPARE(readAll(storage + QStringLiteral("/kept.txt")), QByteArray("kept"));
}

void TestMp3Writer::fileNames_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");

    // Going by these rows, titles are trimmed, runs of line breaks, CR and tabs become one space,
    // escape sequences and BEL are dropped, and a slash becomes a dash; quotes, shell characters,
    // wildcards, backslashes and leading dashes stay as they are.
    QTest::newRow("plain") << QStringLiteral("Lunch") << QStringLiteral("Lunch");
    QTest::newRow("outer spaces") << QStringLiteral("   Lunch on Friday  ")
                                  << QStringLiteral("Lunch on Friday");
    QTest::newRow("tab and line break at the ends")
        << QStringLiteral("\tLunch \n") << QStringLiteral("Lunch");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("spaces only") << QStringLiteral("    ") << QString();
    QTest::newRow("double quotes")
        << QStringLiteral("Say \"hi\" \"") << QStringLiteral("Say \"hi\" \"");
    QTest::newRow("single quotes") << QStringLiteral("It's 'fine") << QStringLiteral("It's 'fine");
    QTest::newRow("command substitution")
        << QStringLiteral("$(touch pwned)") << QStringLiteral("$(touch pwned)");
    QTest::newRow("backticks") << QStringLiteral("`touch pwned`")
                               << QStringLiteral("`touch pwned`");
    QTest::newRow("semicolons") << QStringLiteral("a; touch pwned; b")
                                << QStringLiteral("a; touch pwned; b");
    QTest::newRow("pipe and ampersand") << QStringLiteral("a | touch pwned & b > out")
                                        << QStringLiteral("a | touch pwned & b > out");
    QTest::newRow("newline") << QStringLiteral("first\ntouch pwned")
                             << QStringLiteral("first touch pwned");
    // Nothing that breaks a playlist's line or reaches a terminal listing the folder.
    QTest::newRow("line breaks around dots")
        << QStringLiteral("Agenda\n..\nsecond line") << QStringLiteral("Agenda .. second line");
    QTest::newRow("CR") << QStringLiteral("Agenda\r\rsecond\r") << QStringLiteral("Agenda second");
    QTest::newRow("tabs") << QStringLiteral("a\t\tb") << QStringLiteral("a b");
    QTest::newRow("ESC sequences and BEL")
        << QStringLiteral("\x1b[31mRed\x1b[0m alert\x07\x1b]0;title\x07")
        << QStringLiteral("Red alert");
    // Room for every suffix a file of the title gets: 241 bytes of UTF-8.
    QTest::newRow("81 CJK characters")
        << QStringLiteral("会").repeated(81) << QStringLiteral("会").repeated(80);
    QTest::newRow("300 ASCII characters")
        << QString(300, QLatin1Char('a')) << QString(241, QLatin1Char('a'));
    // Cut at 241 bytes this title ends in a space, which trimming then removes, leaving the 240
    // letters.
    QTest::newRow("cut before a space")
        << QString(240, QLatin1Char('a')) + QStringLiteral(" bc") << QString(240, QLatin1Char('a'));
    QTest::newRow("variable") << QStringLiteral("$HOME ~ %PATH%")
                              << QStringLiteral("$HOME ~ %PATH%");
    QTest::newRow("leading dash") << QStringLiteral("-h") << QStringLiteral("-h");
    QTest::newRow("leading dashes, outer spaces")
        << QStringLiteral(" --decode ") << QStringLiteral("--decode");
    QTest::newRow("dash alone") << QStringLiteral("-") << QStringLiteral("-");
    QTest::newRow("climbing out") << QStringLiteral("../../escape")
                                  << QStringLiteral("..-..-escape");
    QTest::newRow("absolute path")
        << QStringLiteral("/tmp/escape") << QStringLiteral("-tmp-escape");
    QTest::newRow("date") << QStringLiteral("12/05 10-30") << QStringLiteral("12-05 10-30");
    QTest::newRow("dots") << QStringLiteral("..") << QStringLiteral("..");
    QTest::newRow("star") << QStringLiteral("*") << QStringLiteral("*");
    QTest::newRow("question mark") << QStringLiteral("?") << QStringLiteral("?");
    QTest::newRow("brackets") << QStringLiteral("[a-z]*") << QStringLiteral("[a-z]*");
    QTest::newRow("backslash") << QStringLiteral("C:\\temp\\x") << QStringLiteral("C:\\temp\\x");
    QTest::newRow("letters beyond ASCII")
        << QStringLiteral("Grüße — 日本の会議") << QStringLiteral("Grüße — 日本の会議");
}

void TestMp3Writer::fileNames()
{
    QFETCH(QString, title);
    QFETCH(QString, name);

    // An empty setting puts the MP3s in program/MP3.
    m_settings->write(Section::Storage, Key::MP3Folder, QString());
    const QString storage = m_programFolder + QStringLiteral("/MP3");
    const QString temp = m_programFolder + QStringLiteral("/temp");
    QCOMPARE(TitleFileName(title), name);
    QCOMPARE(m_writer->WavPath(title), temp + QLatin1Char('/') + name + QStringLiteral(".wav"));
    QCOMPARE(m_writer->Mp3Path(title), storage + QLatin1Char('/') + name + QStringLiteral(".mp3"));

    // Files that a wildcard in the title would take with it.
    QVERIFY(writeFile(storage + QStringLiteral("/Other.mp3"), OldMp3));
    QVERIFY(writeFile(storage + QStringLiteral("/a.mp3"), OldMp3));
    QVERIFY(writeFile(temp + QStringLiteral("/Other.wav"), "other"));

    const Status s = m_writer->WriteStringToDisk(title, Body);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QVERIFY2(m_encoder->waitForAll(QDeadlineTimer(60000)), qPrintable(TimeoutMessage));
    QVERIFY(m_encoder->takeFailures().isEmpty());

    QStringList expected = {QStringLiteral("program/MP3/Other.mp3"),
                            QStringLiteral("program/MP3/a.mp3"),
                            QStringLiteral("program/temp/Other.wav"),
                            QStringLiteral("program/MP3/") + name + QStringLiteral(".mp3"),
                            QStringLiteral("program/temp/") + name + QStringLiteral(".wav")};
    // If a title's name were the same as a decoy's, the two would be one file, so duplicates are
    // removed before comparing.
    expected.removeDuplicates();
    expected.sort();
    QStringList found = filesBelow(m_dir->path());
    // The settings file lives in the test folder too but is not part of what the writer made.
    found.removeAll(QStringLiteral("sonavell.ini"));
    QCOMPARE(found, expected);
    QCOMPARE(readAll(storage + QStringLiteral("/Other.mp3")), OldMp3);
    QCOMPARE(readAll(storage + QStringLiteral("/a.mp3")), OldMp3);

    const double spoken = wavSeconds(m_writer->WavPath(title));
    QVERIFY(spoken > 1.0);
    // The MP3 must hold the whole narration: its decoded length is within 0.1 s of the WAV's.
    QVERIFY(qAbs(decodedSeconds(m_writer->Mp3Path(title)) - spoken) <= 0.1);
}

void TestMp3Writer::oldMp3IsReplaced()
{
    const QString mp3 = m_writer->Mp3Path(QStringLiteral("Lunch"));
    QVERIFY(writeFile(mp3, OldMp3));
    const Status s = m_writer->WriteStringToDisk(QStringLiteral("Lunch"), Body);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    // Kept while the encoder runs: only a whole new file replaces it.
    QCOMPARE(readAll(mp3), OldMp3);
    QVERIFY2(m_encoder->waitForAll(QDeadlineTimer(60000)), qPrintable(TimeoutMessage));
    QVERIFY(m_encoder->takeFailures().isEmpty());
    QVERIFY(qAbs(decodedSeconds(mp3) - wavSeconds(m_writer->WavPath(QStringLiteral("Lunch")))) <=
            0.1);
}

void TestMp3Writer::failedSpeechKeepsOldMp3()
{
    // A voice name that no engine has makes speech fail before anything is encoded.
    m_settings->write(Section::Voice, Key::Name, QStringLiteral("No Voice Has This Name"));
    const QString mp3 = m_writer->Mp3Path(QStringLiteral("Lunch"));
    QVERIFY(writeFile(mp3, OldMp3));
    QVERIFY(!m_writer->WriteStringToDisk(QStringLiteral("Lunch"), Body).ok());
    // Nothing was handed to the encoder, and no WAV is left under the title's name.
    QCOMPARE(m_encoder->runningCount(), 0);
    QCOMPARE(readAll(mp3), OldMp3);
    QVERIFY(!QFileInfo::exists(m_writer->WavPath(QStringLiteral("Lunch"))));
}

void TestMp3Writer::missingEncoderKeepsOldMp3_data()
{
    QTest::addColumn<QString>("program"); // below the test folder unless empty

    QTest::newRow("no such program") << QStringLiteral("bin/lame");
    QTest::newRow("none installed") << QString();
}

void TestMp3Writer::missingEncoderKeepsOldMp3()
{
    QFETCH(QString, program);
    // An empty program column makes the lookup return no path at all; otherwise it returns a path
    // where no file exists.
    const QString path = program.isEmpty() ? QString() : folder(program);
    LameEncoder encoder([path] { return path; });
    Mp3Writer writer(*m_settings, *m_speech, encoder, ProgramFolders{m_programFolder});

    const QString mp3 = writer.Mp3Path(QStringLiteral("Lunch"));
    QVERIFY(writeFile(mp3, OldMp3));
    const Status s = writer.WriteStringToDisk(QStringLiteral("Lunch"), Body);
    // The failure is reported by WriteStringToDisk itself, with a message, and no run is started.
    QVERIFY(!s.ok());
    QVERIFY(!s.error().isEmpty());
    QCOMPARE(encoder.runningCount(), 0);
    QCOMPARE(readAll(mp3), OldMp3);
    QVERIFY(!QFileInfo::exists(LameEncoder::PartialPath(mp3)));
    // The narration itself was made.
    QVERIFY(wavSeconds(writer.WavPath(QStringLiteral("Lunch"))) > 1.0);
}

void TestMp3Writer::failedEncoderIsRecorded_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("why");

    // Arguments: -h -m s <wav> <output>.
    QTest::newRow("fails") << QByteArrayLiteral("#!/bin/sh\nprintf partial > \"$5\"\nexit 3\n")
                           << QStringLiteral("exit code 3");
    QTest::newRow("crashes") << QByteArrayLiteral(
                                    "#!/bin/sh\nprintf partial > \"$5\"\nkill -SEGV $$\n")
                             << QStringLiteral("crashed");
}

void TestMp3Writer::failedEncoderIsRecorded()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, why);

    // The program folder's own encoder comes before the one on PATH.
    QVERIFY(makeExecutable(m_programFolder + QStringLiteral("/lame"), script));
    const QString mp3 = m_writer->Mp3Path(QStringLiteral("Lunch"));
    QVERIFY(writeFile(mp3, OldMp3));
    // Counts the ended signal, which must fire once for the single run.
    QSignalSpy ended(m_encoder.get(), &Mp3Encoder::ended);

    const Status s = m_writer->WriteStringToDisk(QStringLiteral("Lunch"), Body);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QVERIFY2(m_encoder->waitForAll(QDeadlineTimer(60000)), qPrintable(TimeoutMessage));

    // takeFailures returns the recorded failures and empties the list, so a second call gives
    // none.
    const QList<EncoderEnd> failures = m_encoder->takeFailures();
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures[0].mp3Path, mp3);
    QCOMPARE(failures[0].wavPath, m_writer->WavPath(QStringLiteral("Lunch")));
    QVERIFY(!failures[0].ok);
    QVERIFY2(failures[0].error.contains(why), qPrintable(failures[0].error));
    QVERIFY(m_encoder->takeFailures().isEmpty());
    QCOMPARE(ended.size(), 1);

    // The old narration stays whole, nothing half made takes its name; what was written is
    // there under its own name.
    QCOMPARE(readAll(mp3), OldMp3);
    // What the failed run wrote stays under the partial name instead of taking the MP3's place.
    QCOMPARE(readAll(LameEncoder::PartialPath(mp3)), QByteArray("partial"));
}

void TestMp3Writer::sameTitleTwiceInQuickSuccession()
{
    const QString title = QStringLiteral("Same");
    const QString mp3 = m_writer->Mp3Path(title);
    // State shared with the two lambdas below: inSecond marks the time spent inside the second
    // WriteStringToDisk call, and the ticks count timer events that arrive while that call waits
    // for the first run.
    int endsDuringSecond = 0;
    bool inSecond = false;
    int ticksWhileWaiting = 0;
    double wavWhenFirstEnded = 0;
    connect(m_encoder.get(), &Mp3Encoder::ended, this, [&](const EncoderEnd &end) {
        QVERIFY2(end.ok, qPrintable(end.error));
        // Records the WAV's length at the moment the first run ends during the second call, to
        // prove the WAV was not yet rewritten.
        if (inSecond && ++endsDuringSecond == 1)
            wavWhenFirstEnded = wavSeconds(m_writer->WavPath(title));
    });
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        if (inSecond && endsDuringSecond == 0)
            ++ticksWhileWaiting;
    });
    // A 1 ms timer only advances if the event loop keeps running while the second call waits.
    ticker.start(1);

    Status s = m_writer->WriteStringToDisk(title, LongBody);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    const double first = wavSeconds(m_writer->WavPath(title));
    // Right after the first call its run is still encoding this MP3.
    QVERIFY(m_encoder->isBusy(mp3));

    inSecond = true;
    s = m_writer->WriteStringToDisk(title, Body);
    inSecond = false;
    QVERIFY2(s.ok(), qPrintable(s.error()));
    // The first encoder ended inside the second call, which kept the window's events flowing.
    QCOMPARE(endsDuringSecond, 1);
    QVERIFY(ticksWhileWaiting > 0);
    // The WAV file was rewritten only after the first encoder had read it to its end.
    QCOMPARE(wavWhenFirstEnded, first);

    QVERIFY2(m_encoder->waitForAll(QDeadlineTimer(60000)), qPrintable(TimeoutMessage));
    QVERIFY(m_encoder->takeFailures().isEmpty());
    const double second = wavSeconds(m_writer->WavPath(title));
    // The final WAV is the shorter second narration, and the MP3 must match it rather than the
    // first one.
    QVERIFY2(first - second > 3.0, qPrintable(QStringLiteral("%1 s, %2 s").arg(first).arg(second)));
    const double decoded = decodedSeconds(mp3);
    QVERIFY2(qAbs(decoded - second) <= 0.1,
             qPrintable(QStringLiteral("WAV %1 s, MP3 %2 s").arg(second).arg(decoded)));
}

void TestMp3Writer::storageFolderWithoutParentIsNotCreated()
{
    const QString storage = folder(QStringLiteral("missing/MP3"));
    // The parent folder "missing" does not exist either.
    m_settings->write(Section::Storage, Key::MP3Folder, storage);
    const Status s = m_writer->WriteStringToDisk(QStringLiteral("Lunch"), Body);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QVERIFY2(m_encoder->waitForAll(QDeadlineTimer(60000)), qPrintable(TimeoutMessage));

    // The writer makes the storage folder only when its parent exists; here the call still
    // succeeds with the WAV made, and the run fails as a recorded failure instead.
    QVERIFY(!QFileInfo::exists(folder(QStringLiteral("missing"))));
    const QList<EncoderEnd> failures = m_encoder->takeFailures();
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures[0].mp3Path, storage + QStringLiteral("/Lunch.mp3"));
    QVERIFY(wavSeconds(m_writer->WavPath(QStringLiteral("Lunch"))) > 1.0);
}

void TestMp3Writer::encoderOutputStaysOffTheTerminal()
{
    const QString captured = folder(QStringLiteral("terminal.txt"));
    // Buffered stdio is flushed before the swap so earlier output goes to the real terminal and is
    // not caught in the file.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    const int file =
        ::open(QFile::encodeName(captured).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(savedOut >= 0 && savedErr >= 0 && file >= 0);
    // From here until restored, descriptors 1 and 2 point to the capture file, so any output
    // written to them, by this process or by processes it starts with these descriptors, lands in
    // the file. The file's own descriptor can then be closed, since 1 and 2 keep the file open.
    dup2(file, STDOUT_FILENO);
    dup2(file, STDERR_FILENO);
    ::close(file);

    const Status s = m_writer->WriteStringToDisk(QStringLiteral("Lunch"), Body);
    const bool ended = m_encoder->waitForAll(QDeadlineTimer(60000));

    // No QVERIFY runs before the descriptors are restored, because a failed check returns at once
    // and would leave the test's output going into the file.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);

    QVERIFY2(s.ok(), qPrintable(s.error()));
    QVERIFY2(ended, qPrintable(TimeoutMessage));
    QVERIFY(m_encoder->takeFailures().isEmpty());
    QVERIFY(decodedSeconds(m_writer->Mp3Path(QStringLiteral("Lunch"))) > 1.0);
    const QByteArray output = readAll(captured);
    // Any byte in the capture fails the test and is shown in the message.
    QVERIFY2(output.isEmpty(), output.constData());
    QFile::remove(captured);
}

void TestMp3Writer::lameLookup_data()
{
    QTest::addColumn<QByteArray>("own"); // what the program folder's "lame" is
    QTest::addColumn<bool>("ownIsChosen");

    // The program folder's lame is chosen only when it is an executable file; a plain file, a
    // folder or nothing there falls back to the lame found on PATH.
    QTest::newRow("nothing there") << QByteArray() << false;
    QTest::newRow("not executable") << QByteArrayLiteral("file") << false;
    QTest::newRow("a folder") << QByteArrayLiteral("folder") << false;
    QTest::newRow("executable") << QByteArrayLiteral("executable") << true;
}

void TestMp3Writer::lameLookup()
{
    QFETCH(QByteArray, own);
    QFETCH(bool, ownIsChosen);

    const QString path = m_programFolder + QStringLiteral("/lame");
    if (own == "file")
        QVERIFY(writeFile(path, "#!/bin/sh\n"));
    else if (own == "folder")
        QVERIFY(QDir().mkdir(path));
    else if (own == "executable")
        QVERIFY(makeExecutable(path, "#!/bin/sh\n"));
    QCOMPARE(FindLame(m_programFolder), ownIsChosen ? path : m_lame);
}

void TestMp3Writer::boundedRunsStartInOrder()
{
    // The default limit is the ideal thread count, and at least 1.
    QCOMPARE(m_encoder->maxRunning(), std::max(1, QThread::idealThreadCount()));
    const QString log = folder(QStringLiteral("started.txt"));
    QVERIFY(writeHeldLame(m_programFolder + QStringLiteral("/lame"), m_lame, log));
    m_encoder->setMaxRunning(2);

    QStringList wavs;
    QStringList mp3s;
    // Five WAVs with two seconds of tone each, a to e, with their MP3s beside them in the test
    // folder.
    for (const char *name : {"a", "b", "c", "d", "e"}) {
        wavs.append(folder(QLatin1String(name) + QStringLiteral(".wav")));
        mp3s.append(folder(QLatin1String(name) + QStringLiteral(".mp3")));
        QVERIFY(writeFile(wavs.last(), toneWav(2)));
    }
    int mostAtOnce = 0;
    QList<EncoderEnd> ends;
    connect(m_encoder.get(), &Mp3Encoder::ended, this, [&](const EncoderEnd &end) {
        ends.append(end);
        mostAtOnce = std::max(mostAtOnce, m_encoder->runningCount());
    });
    for (int i = 0; i < wavs.size(); ++i) {
        const Status s = m_encoder->start(wavs[i], mp3s[i]);
        QVERIFY2(s.ok(), qPrintable(s.error()));
        // runningCount is sampled after every start and in every ended handler, so mostAtOnce is
        // the highest count either of them saw.
        mostAtOnce = std::max(mostAtOnce, m_encoder->runningCount());
        // One process at a time, so that the log's order is the order of starting.
        if (i == 0)
            QTRY_COMPARE(startedRuns(log), wavs.mid(0, 1));
    }
    // With a limit of 2, starting five runs leaves 2 running and 3 waiting, and leftCount counts
    // all 5.
    QCOMPARE(m_encoder->runningCount(), 2);
    QCOMPARE(m_encoder->queuedCount(), 3);
    QCOMPARE(m_encoder->leftCount(), 5);
    // A waiting run holds its files as a running one does.
    for (int i = 0; i < wavs.size(); ++i) {
        // The WAV, the MP3 and the partial file of every accepted run count as busy, even while
        // the run still waits its turn.
        QVERIFY(m_encoder->isBusy(wavs[i]));
        QVERIFY(m_encoder->isBusy(mp3s[i]));
        QVERIFY(m_encoder->isBusy(LameEncoder::PartialPath(mp3s[i])));
    }
    // A new run is refused when its WAV or its MP3 belongs to an accepted run, and leftCount stays
    // 5.
    QVERIFY(!m_encoder->start(wavs[4], folder(QStringLiteral("other.mp3"))).ok());
    QVERIFY(!m_encoder->start(folder(QStringLiteral("other.wav")), mp3s[3]).ok());
    QCOMPARE(m_encoder->leftCount(), 5);
    QTRY_COMPARE(startedRuns(log), wavs.mid(0, 2));

    // Each place that comes free goes to the oldest waiting run, whichever run ended.
    QSignalSpy ended(m_encoder.get(), &Mp3Encoder::ended);
    // Runs end in the order b, c, a: b's end starts c, c's end starts d, and a's end starts e, so
    // the log always grows by the next WAV in the order of starting, whichever run ended.
    const int endingOrder[] = {1, 2, 0};
    for (int n = 0; n < 3; ++n) {
        const int k = endingOrder[n];
        QVERIFY(release(wavs[k]));
        QVERIFY(ended.wait(60000));
        QCOMPARE(ended.takeFirst().at(0).value<EncoderEnd>().wavPath, wavs[k]);
        QTRY_COMPARE(startedRuns(log), wavs.mid(0, 3 + n));
    }
    // After those three ends, d and e are running and nothing waits.
    QCOMPARE(m_encoder->queuedCount(), 0);
    for (const QString &wav : wavs)
        QVERIFY(release(wav));
    QVERIFY2(m_encoder->waitForAll(QDeadlineTimer(60000)), qPrintable(TimeoutMessage));

    QCOMPARE(startedRuns(log), wavs);
    // Five runs with a limit of 2 never had more than 2 running at once.
    QCOMPARE(mostAtOnce, 2);
    QCOMPARE(ends.size(), 5);
    QVERIFY(m_encoder->takeFailures().isEmpty());
    for (const QString &mp3 : mp3s) {
        QVERIFY2(qAbs(decodedSeconds(mp3) - 2.0) <= 0.1, qPrintable(mp3));
        QVERIFY(!QFileInfo::exists(LameEncoder::PartialPath(mp3)));
    }
}

void TestMp3Writer::raisingTheLimitStartsWaitingRuns()
{
    const QString log = folder(QStringLiteral("started.txt"));
    QVERIFY(writeHeldLame(m_programFolder + QStringLiteral("/lame"), m_lame, log));
    // A limit of 0 is raised to 1.
    m_encoder->setMaxRunning(0);
    QCOMPARE(m_encoder->maxRunning(), 1);
    QStringList wavs;
    for (const char *name : {"a", "b", "c"}) {
        wavs.append(folder(QLatin1String(name) + QStringLiteral(".wav")));
        QVERIFY(writeFile(wavs.last(), toneWav(1)));
        QVERIFY(m_encoder->start(wavs.last(), folder(QLatin1String(name) + QStringLiteral(".mp3")))
                    .ok());
    }
    QCOMPARE(m_encoder->runningCount(), 1);
    QCOMPARE(m_encoder->queuedCount(), 2);

    // Raising the limit starts waiting runs within the call itself, as the counts read straight
    // after it show.
    m_encoder->setMaxRunning(3);
    QCOMPARE(m_encoder->runningCount(), 3);
    QCOMPARE(m_encoder->queuedCount(), 0);
    // Started together: they log in any order.
    QTRY_COMPARE(startedRuns(log).size(), 3);
    QStringList started = startedRuns(log);
    // a, b and c sort in the order they were added, so the sorted log equals wavs when each
    // started once.
    started.sort();
    QCOMPARE(started, wavs);
    for (const QString &wav : wavs)
        QVERIFY(release(wav));
    QVERIFY2(m_encoder->waitForAll(QDeadlineTimer(60000)), qPrintable(TimeoutMessage));
    QVERIFY(m_encoder->takeFailures().isEmpty());
}

void TestMp3Writer::oldMp3StaysUntilTheNewOneIsComplete()
{
    const QString log = folder(QStringLiteral("started.txt"));
    QVERIFY(writeHeldLame(m_programFolder + QStringLiteral("/lame"), m_lame, log));
    // The held First run takes the only place, so Lunch's run has to wait.
    m_encoder->setMaxRunning(1);
    const QString first = m_writer->WavPath(QStringLiteral("First"));
    QVERIFY(writeFile(first, toneWav(1)));
    QVERIFY(m_writer->ConvertWavToMp3(first, m_writer->Mp3Path(QStringLiteral("First"))).ok());

    const QString mp3 = m_writer->Mp3Path(QStringLiteral("Lunch"));
    QVERIFY(writeFile(mp3, OldMp3));
    const Status s = m_writer->WriteStringToDisk(QStringLiteral("Lunch"), Body);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    // Lunch's run is waiting, and the old MP3 is unchanged while it does.
    QCOMPARE(m_encoder->queuedCount(), 1);
    QCOMPARE(readAll(mp3), OldMp3);

    QSignalSpy ended(m_encoder.get(), &Mp3Encoder::ended);
    QVERIFY(release(first));
    QVERIFY(ended.wait(60000));
    // Its run has started: the old narration is still there, the new one is being written
    // beside it.
    QCOMPARE(m_encoder->runningCount(), 1);
    QTRY_COMPARE(startedRuns(log).size(), 2);
    QCOMPARE(readAll(mp3), OldMp3);

    QVERIFY(release(m_writer->WavPath(QStringLiteral("Lunch"))));
    QVERIFY2(m_encoder->waitForAll(QDeadlineTimer(60000)), qPrintable(TimeoutMessage));
    QVERIFY(m_encoder->takeFailures().isEmpty());
    // Once Lunch's run ends, its MP3 matches its WAV to within 0.1 s.
    QVERIFY(qAbs(decodedSeconds(mp3) - wavSeconds(m_writer->WavPath(QStringLiteral("Lunch")))) <=
            0.1);
}

void TestMp3Writer::queuedRunThatCannotStartKeepsOldMp3()
{
    const QString lame = m_programFolder + QStringLiteral("/lame");
    // With a limit of 1, the held run on first.wav keeps the single place, so the writer's run
    // must wait behind it.
    QVERIFY(writeHeldLame(lame, m_lame, folder(QStringLiteral("started.txt"))));
    m_encoder->setMaxRunning(1);
    const QString first = folder(QStringLiteral("first.wav"));
    QVERIFY(writeFile(first, toneWav(1)));
    QVERIFY(m_encoder->start(first, folder(QStringLiteral("first.mp3"))).ok());

    const QString mp3 = m_writer->Mp3Path(QStringLiteral("Lunch"));
    QVERIFY(writeFile(mp3, OldMp3));
    // Accepted: the batch counts it as started.
    const Status s = m_writer->WriteStringToDisk(QStringLiteral("Lunch"), Body);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(m_encoder->queuedCount(), 1);

    // The encoder goes away before the waiting run's turn comes.
    QVERIFY(QFile::remove(lame));
    QList<EncoderEnd> ends;
    connect(m_encoder.get(), &Mp3Encoder::ended, this,
            [&](const EncoderEnd &end) { ends.append(end); });
    QVERIFY(release(first));
    QVERIFY2(m_encoder->waitForAll(QDeadlineTimer(60000)), qPrintable(TimeoutMessage));

    // The ended signal fires for both runs in order: the first ends well, the second is reported
    // as not started.
    QCOMPARE(ends.size(), 2);
    QVERIFY(ends[0].ok);
    QCOMPARE(ends[1].mp3Path, mp3);
    QVERIFY(!ends[1].ok);
    QVERIFY2(ends[1].error.contains(QLatin1String("could not be started")),
             qPrintable(ends[1].error));
    const QList<EncoderEnd> failures = m_encoder->takeFailures();
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures[0].mp3Path, mp3);
    // The failure list holds the same error that the ended signal reported.
    QCOMPARE(failures[0].error, ends[1].error);
    QCOMPARE(readAll(mp3), OldMp3);
    QVERIFY(!QFileInfo::exists(LameEncoder::PartialPath(mp3)));
    // The ended run no longer holds its MP3, and it left no partial file.
    QVERIFY(!m_encoder->isBusy(mp3));
}

void TestMp3Writer::stopAllLeavesNoPartialFile()
{
    QVERIFY(writeHeldLame(m_programFolder + QStringLiteral("/lame"), m_lame,
                          folder(QStringLiteral("started.txt"))));
    m_encoder->setMaxRunning(2);
    // One run per state at the stop: done has already finished, encoding is mid-file, held has
    // started and waits, and waiting is still queued behind the limit of 2.
    const QStringList names = {QStringLiteral("done"), QStringLiteral("encoding"),
                               QStringLiteral("held"), QStringLiteral("waiting")};
    QStringList wavs;
    QStringList mp3s;
    for (const QString &name : names) {
        wavs.append(folder(name + QStringLiteral(".wav")));
        mp3s.append(folder(name + QStringLiteral(".mp3")));
        QVERIFY(writeFile(wavs.last(), toneWav(2)));
    }
    // encoding and waiting have old narrations that must survive the stop; held has none.
    QVERIFY(writeFile(mp3s[1], OldMp3));
    QVERIFY(writeFile(mp3s[3], OldMp3));

    // done's WAV is released before its run starts, and its run is waited for, so it has ended
    // before the others begin.
    QVERIFY(release(wavs[0]));
    QVERIFY(m_encoder->start(wavs[0], mp3s[0]).ok());
    QVERIFY2(m_encoder->waitForAll(QDeadlineTimer(60000)), qPrintable(TimeoutMessage));
    // Feed is opened on encoding's WAV before its run starts, and the run reads the audio that
    // Feed writes.
    Feed feed(wavs[1]);
    QVERIFY(feed.isOpen());
    QVERIFY(m_encoder->start(wavs[1], mp3s[1]).ok());
    QVERIFY(m_encoder->start(wavs[2], mp3s[2]).ok());
    QVERIFY(m_encoder->start(wavs[3], mp3s[3]).ok());
    QCOMPARE(m_encoder->queuedCount(), 1);
    // The encoder in the middle of a file: its partial file is there.
    QVERIFY(feed.write(toneWav(10).left(40000)));
    QTRY_VERIFY(QFileInfo::exists(LameEncoder::PartialPath(mp3s[1])));

    QList<EncoderEnd> ends;
    connect(m_encoder.get(), &Mp3Encoder::ended, this,
            [&](const EncoderEnd &end) { ends.append(end); });
    // stopAll reports every unfinished run before it returns: the ends and the failures are
    // counted right after the call, with no waiting.
    m_encoder->stopAll();
    QCOMPARE(m_encoder->leftCount(), 0);
    QCOMPARE(ends.size(), 3);
    QCOMPARE(m_encoder->takeFailures().size(), 3);
    for (const EncoderEnd &end : ends) {
        QVERIFY(!end.ok);
        QVERIFY2(end.error.contains(QLatin1String("stopped")), qPrintable(end.error));
    }

    QStringList left;
    // No file with the partial suffix may remain anywhere below the test folder, whether from the
    // running runs or from the queued one.
    for (const QString &file : filesBelow(m_dir->path())) {
        if (file.endsWith(QLatin1String(".part")))
            left.append(file);
    }
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    QVERIFY(qAbs(decodedSeconds(mp3s[0]) - 2.0) <= 0.1);
    // Stopped in the middle of its file: the old narration stays whole; none before, none after.
    QCOMPARE(readAll(mp3s[1]), OldMp3);
    // The held run had no old MP3 and must not have produced one.
    QVERIFY(!QFileInfo::exists(mp3s[2]));
    // Never started: the old narration stays.
    QCOMPARE(readAll(mp3s[3]), OldMp3);
}

void TestMp3Writer::uniqueTitles_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("names");
    const QString a241(241, QLatin1Char('a'));
    const QString cjk = QStringLiteral("会");
    // Going by these rows, a title whose name was already used gets " (n)" with the next free n,
    // and names are compared after trimming and the other file-name rules, so " Lunch " and
    // "Lunch" collide.
    QTest::newRow("short titles") << QStringList{"Lunch", " Lunch ", "Lunch"}
                                  << QStringList{"Lunch", "Lunch (2)", "Lunch (3)"};
    // Both titles cut to the same 241 letters; the second needs 4 bytes for " (2)", so its base is
    // cut to 237 letters.
    QTest::newRow("collides after the cut")
        << QStringList{a241 + QStringLiteral("xyz"), a241 + QStringLiteral("uvw")}
        << QStringList{a241, QString(237, QLatin1Char('a')) + QStringLiteral(" (2)")};
    // In CJK, 80 characters are 240 bytes; with " (2)" only 79 fit, because 79 × 3 + 4 = 241.
    QTest::newRow("CJK collides after the cut")
        << QStringList{cjk.repeated(90), cjk.repeated(85) + QStringLiteral("x")}
        << QStringList{cjk.repeated(80), cjk.repeated(79) + QStringLiteral(" (2)")};
    QStringList tenTitles(10, a241 + QStringLiteral("!"));
    QStringList tenNames{a241};
    for (int n = 2; n <= 9; ++n)
        tenNames.append(QString(237, QLatin1Char('a')) + QStringLiteral(" (%1)").arg(n));
    // " (10)" takes 5 bytes, one more than " (2)" to " (9)", so the tenth base is cut to 236
    // letters.
    tenNames.append(QString(236, QLatin1Char('a')) + QStringLiteral(" (10)"));
    QTest::newRow("ten of one long title") << tenTitles << tenNames;
    QTest::newRow("control characters alike")
        << QStringList{"a\nb", "a\rb", "a b"} << QStringList{"a b", "a b (2)", "a b (3)"};
    // Both titles name the empty string; the second becomes " (2)", which trimming turns into
    // "(2)".
    QTest::newRow("empty titles") << QStringList{"", "  "} << QStringList{"", "(2)"};
}

// No item of a batch overwrites another's files, and every name keeps room for its suffixes.
void TestMp3Writer::uniqueTitles()
{
    QFETCH(QStringList, titles);
    QFETCH(QStringList, names);
    QSet<QString> used;
    QStringList made;
    for (const QString &title : titles) {
        const QString unique = UniqueBatchTitle(title, used);
        const QString name = TitleFileName(unique);
        // Every name, suffix included, fits within TitleFileNameBytes of UTF-8.
        QVERIFY2(name.toUtf8().size() <= TitleFileNameBytes, qPrintable(name));
        made.append(name);
    }
    QCOMPARE(made, names);
    // Every title adds one entry to used, including the ones that had to be changed.
    QCOMPARE(used.size(), titles.size());
}

void TestMp3Writer::playlistLinesAreWholePaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line"); // as written; "URL" for the file's URL
    QTest::newRow("plain") << QStringLiteral("Alpha.mp3") << QStringLiteral("Alpha.mp3");
    // A line starting with '#' would read as a comment and one starting with a scheme would read
    // as a URL, so such names are written as "./" plus the name, relative to the playlist's
    // folder.
    QTest::newRow("comment sign") << QStringLiteral("#1.mp3") << QStringLiteral("./#1.mp3");
    QTest::newRow("looks like a URL")
        << QStringLiteral("http:x.mp3") << QStringLiteral("./http:x.mp3");
    // Names holding a line break, CR, ESC or an outer space are written as the file's URL, which
    // percent-encodes them onto a single line.
    QTest::newRow("line break") << QStringLiteral("Agenda\n..\nsecond.mp3")
                                << QStringLiteral("URL");
    QTest::newRow("CR") << QStringLiteral("a\rb.mp3") << QStringLiteral("URL");
    QTest::newRow("ESC") << QStringLiteral("\x1b[2Jb.mp3") << QStringLiteral("URL");
    QTest::newRow("outer space") << QStringLiteral(" a.mp3") << QStringLiteral("URL");
}

// Whatever names the files have, each line of the playlist is one whole path (files the program
// names never need the URL form; a file named by hand may).
void TestMp3Writer::playlistLinesAreWholePaths()
{
    QFETCH(QString, name);
    QFETCH(QString, line);
    const QString storage = folder(QStringLiteral("list"));
    QVERIFY(QDir().mkpath(storage));
    const QString path = storage + QLatin1Char('/') + name;
    QVERIFY(writeFile(path, OldMp3));
    const QString playlist = storage + QStringLiteral("/list.m3u8");
    const Status added =
        AddToPlaylist(playlist, {{path, QStringLiteral("Title\nwith\x1b[1m lines"), 3}});
    QVERIFY2(added.ok(), qPrintable(added.error()));
    const QStringList lines =
        QString::fromUtf8(readAll(playlist)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The playlist has three lines: its first line, the #EXTINF line with the duration 3, and the
    // path.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], QStringLiteral("#EXTINF:3,Title with lines"));
    if (line == QLatin1String("URL"))
        QCOMPARE(lines[2], QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()));
    else
        QCOMPARE(lines[2], line);
    const QList<PlaylistEntry> read = ReadPlaylist(playlist);
    QCOMPARE(read.size(), 1);
    // Reading the playlist turns each line form back into the full path.
    QCOMPARE(read[0].path, path);
    // Listed again: moved, not listed twice.
    QVERIFY(AddToPlaylist(playlist, {{path, QString(), 3}}).ok());
    QCOMPARE(ReadPlaylist(playlist).size(), 1);
}

void TestMp3Writer::waitingDoesNotSpin_data()
{
    QTest::addColumn<bool>("quit");

    QTest::newRow("application running") << false;
    QTest::newRow("application has quit") << true;
}

void TestMp3Writer::waitingDoesNotSpin()
{
    QFETCH(bool, quit);

    QVERIFY(writeHeldLame(m_programFolder + QStringLiteral("/lame"), m_lame,
                          folder(QStringLiteral("started.txt"))));
    // With a limit of 1, b waits behind a, so the second wait also covers b's start after a ends.
    m_encoder->setMaxRunning(1);
    QStringList wavs;
    QStringList mp3s;
    for (const char *name : {"a", "b"}) {
        wavs.append(folder(QLatin1String(name) + QStringLiteral(".wav")));
        mp3s.append(folder(QLatin1String(name) + QStringLiteral(".mp3")));
        QVERIFY(writeFile(wavs.last(), toneWav(2)));
        QVERIFY(m_encoder->start(wavs.last(), mp3s.last()).ok());
    }

    struct Wait
    {
        bool result = true;
        bool expired = false;
        double wall = 0;
        double cpu = 0;
    };
    // measure runs one wait and records its result, whether its deadline had passed, the wall time
    // and the process's CPU seconds over the same span.
    const auto measure = [&](const std::function<bool(QDeadlineTimer)> &wait, qint64 ms) {
        Wait w;
        const QDeadlineTimer deadline(ms);
        QElapsedTimer clock;
        clock.start();
        const double cpu = test::processCpuSeconds();
        w.result = wait(deadline);
        w.cpu = test::processCpuSeconds() - cpu;
        w.wall = double(clock.nsecsElapsed()) / 1e9;
        w.expired = deadline.hasExpired();
        return w;
    };
    Wait held;
    Wait done;
    int leftAfterHeld = 0;
    const auto waits = [&] {
        // A run that does not end in time.
        held = measure([&](QDeadlineTimer d) { return m_encoder->waitForAll(d); }, 1000);
        leftAfterHeld = m_encoder->leftCount();
        // Runs that end, the second started only when the first has ended.
        release(wavs[0]);
        release(wavs[1]);
        done = measure([&](QDeadlineTimer d) { return m_encoder->waitForAll(d); }, 60000);
    };
    if (quit) {
        // As closing does once the application's loop has been told to quit.
        QTimer::singleShot(0, this, [&] {
            // exit() is called first, so both waits run inside an event loop that has already been
            // told to quit, and exec() returns once this slot is done.
            QCoreApplication::exit(0);
            waits();
        });
        QCoreApplication::exec();
    } else {
        waits();
    }

    QVERIFY(!held.result);
    QVERIFY(held.expired);
    // The held wait returns false after its deadline, with both runs still left.
    QCOMPARE(leftAfterHeld, 2);
    // Spinning takes a core, or what a busy machine leaves of one, for the whole second.
    QVERIFY2(held.cpu < 0.1 * held.wall,
             qPrintable(QStringLiteral("%1 s CPU in %2 s").arg(held.cpu).arg(held.wall)));
    QVERIFY2(done.result, qPrintable(TimeoutMessage));
    // The second wait does real work, ending a and starting b, so its CPU limit gets an extra 0.05
    // s.
    QVERIFY2(done.cpu < 0.1 * done.wall + 0.05,
             qPrintable(QStringLiteral("%1 s CPU in %2 s").arg(done.cpu).arg(done.wall)));
    QVERIFY(m_encoder->takeFailures().isEmpty());
    for (const QString &mp3 : mp3s)
        QVERIFY2(qAbs(decodedSeconds(mp3) - 2.0) <= 0.1, qPrintable(mp3));
}

// QTEST_GUILESS_MAIN gives the tests a QCoreApplication and no GUI, which waitingDoesNotSpin's
// exec() and exit() rely on.
QTEST_GUILESS_MAIN(TestMp3Writer)
#include "tst_mp3writer.moc"
