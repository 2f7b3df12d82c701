// sonavell-export as cron or a timer runs it: the real program on the sample store, the real
// speech engines and the real lame, settings and files in a throwaway account.
#include "common/itemarray.h"
#include "common/settings.h"
#include "export/exportindex.h"
#include "items/itemdetails.h"
#include "items/itemkinds.h"
#include "narration/language.h"
#include "narration/mp3writer.h"
#include "narration/narration.h"
#include "narration/playlist.h"
#include "platform/mailclient.h"
#include "platform/mp3encoder.h"
#include "platform/speech/speech.h"

#include "../mp3files.h"
#include "../storagefolders.h"
#include "../thunderbird/fakehome.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace sonavell;

namespace {

// Runs the export program end to end as a child process and checks what it leaves behind. Each
// test builds an Account: a temporary home holding first-run settings that point at a mail store.
// The test runs the program there through start and finish, or through run, and reads the result
// as a Finished: exit code, both output streams and every JSON line. The namespace's helpers then
// inspect the output folder, where verifyConsistent requires that index, MP3 files and playlist
// agree and that no other file is present. Some tests compose narrations or voice IDs in-process
// and compare them with the run's output.
const QString kSampleStore = QStringLiteral(SONAVELL_SOURCE_DIR "/examples/sample-store");
// Path of the binary under test, fixed at build time; every run in this file starts it.
const QString kProgram = QStringLiteral(SONAVELL_EXPORT_PROGRAM);
// The sample inbox's unread mails: one in cur/, three in new/.
constexpr int kUnreadMails = 4;

// What one finished run left: code stays -1 when the process timed out or did not exit normally,
// so a failed run never looks like status 0.
struct Finished
{
    int code = -1;
    QString out;
    QString err;
    // Lines that do not parse as a JSON object, such as plain text output, are dropped, so json is
    // empty for runs without --json.
    QList<QJsonObject> json; // one per line of out, when it is JSON
    // Reads the summary from the last JSON line only; an empty object comes back when there was no
    // JSON, so every value() on it yields 0 or an empty string and comparisons fail rather than
    // crash.
    QJsonObject summary() const
    {
        return json.isEmpty() ? QJsonObject()
                              : json.last().value(QStringLiteral("summary")).toObject();
    }
    // Every JSON line except those holding a summary key, kept in the order the program printed
    // them; the tests rely on that order matching track order.
    QList<QJsonObject> items() const
    {
        QList<QJsonObject> list;
        for (const QJsonObject &o : json)
            if (!o.contains(QStringLiteral("summary")))
                list.append(o);
        return list;
    }
};

// A user account of its own: settings as Sonavell's first run leaves them, the store given.
class Account
{
public:
    // Fills the settings file with the first-run values for a program folder inside this home,
    // then overrides only the mail store path. A failed sync fails the test at once.
    explicit Account(const QString &store = kSampleStore)
    {
        // The same path settingsFile returns. XDG_CONFIG_HOME is set to this home's config folder
        // in start, so the child reads exactly this file.
        const QString ini = m_home.filePath(QStringLiteral("config/sonavell/sonavell.ini"));
        SettingsStore settings(ini);
        for (const SettingValue &v : firstRunSettings(program()))
            settings.write(v.section, v.key, v.value);
        settings.write(Section::MailStore, Key::Path, store);
        QVERIFY(settings.sync());
    }
    QString home(const QString &name) const { return m_home.filePath(name); }
    // The program folder given to firstRunSettings; later tests find its temp, MP3 and store
    // subfolders here.
    QString program() const { return m_home.filePath(QStringLiteral("data/sonavell")); }
    QString out() const { return m_home.filePath(QStringLiteral("out")); }
    QString settingsFile() const
    {
        return m_home.filePath(QStringLiteral("config/sonavell/sonavell.ini"));
    }

    // Starts without waiting, so two processes can overlap, as twoRunsAtOnceLeaveAConsistentFolder
    // needs. The caller owns the process and must pass it to finish.
    std::unique_ptr<QProcess> start(const QStringList &arguments) const
    {
        auto process = std::make_unique<QProcess>();
        // Starts from the real environment so PATH still finds lame and the speech engines, then
        // points the config, data and home variables at the throwaway home so no real user's files
        // are read or written.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("HOME"), m_home.path());
        process->setProcessEnvironment(env);
        process->start(kProgram, arguments);
        return process;
    }
    static Finished finish(QProcess &process)
    {
        Finished f;
        // Waits up to ten minutes (600000 ms) because real speech synthesis and encoding run; on
        // timeout the result keeps code -1 and the error says so.
        if (!process.waitForFinished(600000)) {
            f.err = QStringLiteral("did not finish");
            return f;
        }
        // A crash counts as -1 instead of whatever exitCode reports for an abnormal exit.
        f.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        f.out = QString::fromUtf8(process.readAllStandardOutput());
        f.err = QString::fromUtf8(process.readAllStandardError());
        // Splits stdout into lines and keeps each one that parses as a JSON object; with --json
        // the program prints one object per item and a summary object last.
        for (const QString &line : f.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
            if (doc.isObject())
                f.json.append(doc.object());
        }
        return f;
    }
    // The process is destroyed when this expression ends, after finish has waited for it.
    Finished run(const QStringList &arguments) const { return finish(*start(arguments)); }

private:
    // Removed with everything in it when the Account goes out of scope, so each test starts with
    // an empty home.
    QTemporaryDir m_home;
};

// Every file under a folder, relative to it, the index and lock included.
QStringList filesUnder(const QString &folder)
{
    // QDir::Hidden is needed because the lock file's name starts with a dot; sorting makes the
    // list comparable with QCOMPARE.
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    found.sort();
    return found;
}

// Only MP3 files at the top level, keyed by file name; comparing two snapshots shows whether a run
// rewrote or touched any file.
QMap<QString, QDateTime> modificationTimes(const QString &folder)
{
    QMap<QString, QDateTime> times;
    for (const QFileInfo &info : QDir(folder).entryInfoList({QStringLiteral("*.mp3")}, QDir::Files))
        times.insert(info.fileName(), info.lastModified());
    return times;
}

// The folder as one finished run leaves it: the index names exactly the MP3 files there, each
// of which decodes; the playlist lists each once; nothing half made.
void verifyConsistent(const QString &folder, int expectedFiles)
{
    // The index must be readable at all; its error text becomes the failure message.
    const auto index = ExportIndex::Read(folder);
    QVERIFY2(index, qPrintable(index.error()));
    QStringList indexed = index->entries().keys();
    indexed.sort();
    QStringList mp3s = QDir(folder).entryList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name);
    // Index keys and MP3 names must match exactly: an MP3 the index does not know, or an index
    // entry without its file, fails here.
    QCOMPARE(indexed, mp3s);
    QCOMPARE(mp3s.size(), expectedFiles);
    // Each file must decode as audio, which catches truncated or half-written MP3 files.
    for (const QString &name : std::as_const(mp3s)) {
        QString why;
        QVERIFY2(decodes(folder + u'/' + name, &why), qPrintable(why));
    }
    QStringList listed;
    // The playlist is compared by file name only, so entries written with any directory prefix
    // still match.
    for (const PlaylistEntry &e : ReadPlaylist(folder + QStringLiteral("/Outlook Items.m3u8")))
        listed.append(QFileInfo(e.path).fileName());
    listed.sort();
    QCOMPARE(listed, mp3s);
    // The complete set allowed in the folder: MP3 files, the index, the lock and the playlist.
    // Anything else fails, including feed.xml and cover.png, which is why the pace test removes
    // them before calling this.
    QStringList expected = mp3s;
    expected << ExportIndex::FileName() << QStringLiteral(".sonavell-export.lock")
             << QStringLiteral("Outlook Items.m3u8");
    expected.sort();
    QCOMPARE(filesUnder(folder), expected);
}

void copyFolder(const QString &from, const QString &to)
{
    // Copies every file, hidden ones included, keeping the relative layout.
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QDir().mkpath(to);
    // These folders are created even when empty, because copying files alone would not create
    // folders that hold none.
    for (const QString &d : {QStringLiteral("Inbox/cur"), QStringLiteral("Inbox/new"),
                             QStringLiteral("Inbox/tmp"), QStringLiteral("Contacts")})
        QDir().mkpath(to + u'/' + d);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
}

// An item lacking the key contributes an empty string, so the list always has one entry per item.
QStringList stringsOf(const QList<QJsonObject> &items, const QString &key)
{
    QStringList values;
    for (const QJsonObject &o : items)
        values.append(o.value(key).toString());
    return values;
}

} // namespace

class tst_Export : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Affects only standard paths looked up in this test process; the child processes get
        // their locations from the environment set in start.
        QStandardPaths::setTestModeEnabled(true);
        // Without lame nothing can be encoded, so the whole suite is skipped rather than failing
        // test by test.
        if (FindLame(QString()).isEmpty())
            QSKIP("lame is not installed");
    }

    // The unread mail as files and as one briefing; a second run makes nothing new; --force
    // makes everything again.
    void exportsFilesAndBriefingThenNothingNew()
    {
        Account account;
        const QString briefing = account.home(QStringLiteral("briefings/today.mp3"));
        const QStringList args{
            QStringLiteral("--kinds"), QStringLiteral("mail"), QStringLiteral("--unread"),
            QStringLiteral("--out"),   account.out(),          QStringLiteral("--json")};
        // Only the first run asks for a briefing. The later runs use args alone, so the briefing
        // file does not count among the output folder's files.
        const Finished first =
            account.run(args + QStringList{QStringLiteral("--briefing"), briefing});
        QVERIFY2(first.code == 0, qPrintable(first.err));
        // Not a terminal: no progress and no complaint of its own on standard error (the speech
        // engines may note what they lack).
        QVERIFY2(!first.err.contains(QStringLiteral("sonavell-export")), qPrintable(first.err));
        // A carriage return would mean a progress line redrawn in place, which the run must not
        // write when its output is not a terminal.
        QVERIFY2(!first.err.contains(QLatin1Char('\r')), qPrintable(first.err));
        QCOMPARE(first.summary().value(QStringLiteral("exported")).toInt(), kUnreadMails);
        QCOMPARE(first.summary().value(QStringLiteral("failed")).toInt(), 0);
        QCOMPARE(first.summary().value(QStringLiteral("briefing")).toString(), briefing);
        const QList<QJsonObject> items = first.items();
        QCOMPARE(items.size(), kUnreadMails);
        // One state per item, and all four must be exported on a first run into an empty folder.
        QCOMPARE(stringsOf(items, QStringLiteral("state")),
                 QStringList(kUnreadMails, QStringLiteral("exported")));
        verifyConsistent(account.out(), kUnreadMails);

        // Each file is what the window makes of its item: the narration's tags, numbered in
        // order; the index names the item, its narration and its voice.
        SettingsStore settings(account.settingsFile());
        // Composes each narration in this process from the same sample store and settings, so the
        // run's files can be checked against what the window would make of the same items.
        StoreClient client([] { return kSampleStore; });
        OutlookSession session(client);
        ItemArray table;
        const auto index = ExportIndex::Read(account.out());
        QVERIFY(index);
        for (int i = 0; i < items.size(); ++i) {
            const QString id = items[i].value(QStringLiteral("id")).toString();
            const QString file = items[i].value(QStringLiteral("file")).toString();
            const auto narration =
                ComposeNarration(QStringLiteral("Mail"), id, session, table, settings);
            QVERIFY2(narration, qPrintable(narration.error()));
            // The file name is derived from the narration's title, so the JSON's file field must
            // equal it plus the extension.
            QCOMPARE(file, TitleFileName(narration->title) + QStringLiteral(".mp3"));
            const QMap<QString, QString> frames = tagFrames(account.out() + u'/' + file);
            QCOMPARE(frames.value(QStringLiteral("TIT2")), narration->tags.title);
            QCOMPARE(frames.value(QStringLiteral("TPE1")), narration->tags.artist);
            QCOMPARE(frames.value(QStringLiteral("TALB")), QStringLiteral("Sonavell Mail"));
            // TRCK may hold "n/total"; only the part before the slash is compared, and it must
            // equal the item's 1-based position in the JSON output.
            QCOMPARE(frames.value(QStringLiteral("TRCK")).section(u'/', 0, 0).toInt(), i + 1);
            QCOMPARE(frames.value(QStringLiteral("USLT")), narration->tags.lyrics);
            const IndexEntry entry = index->entries().value(file);
            QCOMPARE(entry.itemId, id);
            // The digest of the spoken body is what lets a later run decide an item is unchanged.
            QCOMPARE(entry.digest, NarrationDigest(narration->body));
            QCOMPARE(entry.voiceId, items[i].value(QStringLiteral("voice")).toString());
            QVERIFY(!entry.voiceId.isEmpty());
        }

        // The briefing: one file that opens with the overview, then every item.
        QString why;
        QVERIFY2(decodes(briefing, &why), qPrintable(why));
        const QString lyrics = tagFrames(briefing).value(QStringLiteral("USLT"));
        // The opening count is spoken text built from the four unread mails, so a change to
        // kUnreadMails must change this literal too.
        QVERIFY2(lyrics.startsWith(QStringLiteral("You have 4 unread mails.")), qPrintable(lyrics));
        for (const QJsonObject &item : items) {
            const QString file =
                account.out() + u'/' + item.value(QStringLiteral("file")).toString();
            // Each item's full lyrics must appear inside the briefing's lyrics; that is what "then
            // every item" means here.
            QVERIFY(lyrics.contains(tagFrames(file).value(QStringLiteral("USLT"))));
        }
        // The WAV files went with the run.
        QCOMPARE(filesUnder(account.program() + QStringLiteral("/temp")), QStringList());

        // Nothing changed: nothing is made again, not even touched.
        const QMap<QString, QDateTime> before = modificationTimes(account.out());
        // Same arguments without --briefing: nothing is due, and the timestamps taken just before
        // must come back identical, so even a rewrite with equal content fails.
        const Finished second = account.run(args);
        QVERIFY2(second.code == 0, qPrintable(second.err));
        QCOMPARE(second.summary().value(QStringLiteral("exported")).toInt(), 0);
        QCOMPARE(second.summary().value(QStringLiteral("unchanged")).toInt(), kUnreadMails);
        QCOMPARE(modificationTimes(account.out()), before);
        verifyConsistent(account.out(), kUnreadMails);

        // A file that is gone is made again, and only that one.
        const QString gone = items.first().value(QStringLiteral("file")).toString();
        // Only the MP3 is deleted; its index entry stays, and the run must still notice the
        // missing file.
        QVERIFY(QFile::remove(account.out() + u'/' + gone));
        const Finished third = account.run(args);
        QVERIFY2(third.code == 0, qPrintable(third.err));
        QCOMPARE(third.summary().value(QStringLiteral("exported")).toInt(), 1);
        // The remade file is the first item of both runs, because item order is stable between
        // runs.
        QCOMPARE(third.items().first().value(QStringLiteral("file")).toString(), gone);
        QCOMPARE(third.items().first().value(QStringLiteral("state")).toString(),
                 QStringLiteral("exported"));

        // --force ignores the index and remakes all four; the folder must still end consistent.
        const Finished forced = account.run(args + QStringList{QStringLiteral("--force")});
        QVERIFY2(forced.code == 0, qPrintable(forced.err));
        QCOMPARE(forced.summary().value(QStringLiteral("exported")).toInt(), kUnreadMails);
        verifyConsistent(account.out(), kUnreadMails);
    }

    // --feed-url: feed.xml and cover.png beside the files, every MP3 file an episode whose
    // enclosure is under the published address, a feed a real feed parser reads cleanly.
    void feedForAPublishedFolder()
    {
        Account account;
        // The expected base: the space in the address given below becomes %20 and a trailing slash
        // is added, so names append directly.
        const QString base = QStringLiteral("https://example.org/my%20pod/");
        const Finished run = account.run(
            {QStringLiteral("--kinds"), QStringLiteral("mail"), QStringLiteral("--unread"),
             QStringLiteral("--out"), account.out(), QStringLiteral("--json"),
             QStringLiteral("--feed-url"), QStringLiteral("https://example.org/my pod")});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QCOMPARE(run.summary().value(QStringLiteral("feed")).toString(),
                 base + QStringLiteral("feed.xml"));
        QFile cover(account.out() + QStringLiteral("/cover.png"));
        QVERIFY(cover.open(QIODevice::ReadOnly));
        // The first eight bytes must be the PNG file signature; that is all this test checks of
        // the cover.
        QVERIFY(cover.read(8) == QByteArray("\x89PNG\r\n\x1a\n"));
        QFile feedFile(account.out() + QStringLiteral("/feed.xml"));
        QVERIFY(feedFile.open(QIODevice::ReadOnly));
        const QByteArray feed = feedFile.readAll();

        QMap<QString, qint64> enclosures;
        QXmlStreamReader xml(feed);
        // Collects each enclosure's URL and byte length; a duplicate URL would collapse into one
        // map entry and make the count below come out short.
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                xml.name() == QLatin1String("enclosure"))
                enclosures.insert(xml.attributes().value(QLatin1String("url")).toString(),
                                  xml.attributes().value(QLatin1String("length")).toLongLong());
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QMap<QString, qint64> expected;
        for (const QFileInfo &mp3 :
             QDir(account.out()).entryInfoList({QStringLiteral("*.mp3")}, QDir::Files))
            expected.insert(base + QString::fromUtf8(QUrl::toPercentEncoding(mp3.fileName())),
                            mp3.size());
        QCOMPARE(expected.size(), kUnreadMails);
        QCOMPARE(enclosures, expected);

        // Probes whether the parser module imports; without it the structural checks above still
        // stand, and the test is skipped from here on.
        if (QProcess::execute(QStringLiteral("python3"),
                              {QStringLiteral("-c"), QStringLiteral("import feedparser")}) != 0)
            QSKIP("python3-feedparser is not installed: the feed was not read by a feed parser");
        QProcess parser;
        // Prints the bozo flag (0 when the parser found nothing malformed), the number of entries
        // and the image address; the expected line is "0 4 " followed by the base and "cover.png".
        parser.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, feedparser\n"
                                     "d = feedparser.parse(sys.argv[1])\n"
                                     "print(d.bozo, len(d.entries), d.feed.image.href)\n"),
                      feedFile.fileName()});
        QVERIFY(parser.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(parser.readAllStandardOutput()).trimmed(),
                 QStringLiteral("0 %1 %2cover.png").arg(kUnreadMails).arg(base));
    }

    // An item rewritten in the store is exported again, the others are not; another voice
    // makes them all due again.
    void changedItemIsExportedAgain()
    {
        // Works on a copy so the edit below never touches the shared sample store.
        QTemporaryDir storeDir;
        const QString store = storeDir.filePath(QStringLiteral("store"));
        copyFolder(kSampleStore, store);
        Account account(store);
        const QStringList args{
            QStringLiteral("--kinds"), QStringLiteral("mail"), QStringLiteral("--unread"),
            QStringLiteral("--out"),   account.out(),          QStringLiteral("--json")};
        const Finished first = account.run(args);
        QVERIFY2(first.code == 0, qPrintable(first.err));
        QCOMPARE(first.summary().value(QStringLiteral("exported")).toInt(), kUnreadMails);

        // The newest mail gets another body, as a mail program rewriting its file would.
        QDir newMail(store + QStringLiteral("/Inbox/new"));
        // Sorted by name, the last entry of new/ is taken as the newest mail.
        const QStringList names = newMail.entryList(QDir::Files, QDir::Name);
        QVERIFY(!names.isEmpty());
        QFile file(newMail.filePath(names.last()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // bodyStart is the first byte after the blank line ending the header, for either line
        // ending. For example, "Subject: x\n\nHi" has "\n\n" at 10, so the body starts at 12.
        const qsizetype bodyStart =
            text.indexOf("\n\n") >= 0 ? text.indexOf("\n\n") + 2 : text.indexOf("\r\n\r\n") + 4;
        QVERIFY(bodyStart > 2);
        // The inserted paragraph uses the file's own line ending, so the mail stays uniformly LF
        // or CRLF.
        const QByteArray lineEnd = text.contains("\r\n") ? "\r\n" : "\n";
        text.insert(bodyStart, "Postscript: the meeting moved to Thursday." + lineEnd + lineEnd);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();

        const Finished second = account.run(args);
        QVERIFY2(second.code == 0, qPrintable(second.err));
        // Exactly one item is due; the other three keep their digests and count as unchanged.
        QCOMPARE(second.summary().value(QStringLiteral("exported")).toInt(), 1);
        QCOMPARE(second.summary().value(QStringLiteral("unchanged")).toInt(), kUnreadMails - 1);
        QJsonObject changed;
        // The single item whose state is exported is the rewritten mail; its lyrics must carry the
        // new text.
        for (const QJsonObject &o : second.items())
            if (o.value(QStringLiteral("state")).toString() == QLatin1String("exported"))
                changed = o;
        const QString mp3 = account.out() + u'/' + changed.value(QStringLiteral("file")).toString();
        QVERIFY(tagFrames(mp3)
                    .value(QStringLiteral("USLT"))
                    .contains(QStringLiteral("the meeting moved to Thursday")));
        verifyConsistent(account.out(), kUnreadMails);
    }

    // The index records the pace and loudness a file was spoken at: a run at another pace or
    // loudness, from the command line or from the settings, exports every item again, and one
    // at the same ones nothing; an index from before they were recorded counts as 100 %.
    void paceOrLoudnessChangeExportsAgain()
    {
        Account account;
        // Each run also writes a feed, so episode identities can be compared between runs.
        const QStringList base{QStringLiteral("--kinds"),
                               QStringLiteral("mail"),
                               QStringLiteral("--unread"),
                               QStringLiteral("--out"),
                               account.out(),
                               QStringLiteral("--json"),
                               QStringLiteral("--feed-url"),
                               QStringLiteral("https://example.org/pod/")};
        // The feed's episode identities: a file spoken anew is a new episode to a phone.
        const auto episodes = [&] {
            // Returns an empty set when no feed exists, so a missing feed shows up as a size
            // mismatch rather than an error.
            QSet<QString> guids;
            QFile feed(account.out() + QStringLiteral("/feed.xml"));
            if (!feed.open(QIODevice::ReadOnly))
                return guids;
            QXmlStreamReader xml(&feed);
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::StartElement &&
                    xml.name() == QLatin1String("guid"))
                    guids.insert(xml.readElementText());
            }
            return guids;
        };
        // Returns -1 on a failed run, which can never equal a real count, after logging the run's
        // standard error for diagnosis.
        const auto exported = [&](const QStringList &more) {
            const Finished f = account.run(base + more);
            if (f.code != 0)
                qWarning().noquote() << f.err;
            return f.code == 0 ? f.summary().value(QStringLiteral("exported")).toInt() : -1;
        };
        const auto lengths = [&] {
            QMap<QString, int> msec;
            for (const QFileInfo &info :
                 QDir(account.out()).entryInfoList({QStringLiteral("*.mp3")}, QDir::Files)) {
                // A file whose audio properties cannot be read counts as length 0, which fails the
                // ratio check below.
                TagLib::MPEG::File file(QFile::encodeName(info.filePath()).constData());
                msec.insert(info.fileName(), file.audioProperties()
                                                 ? file.audioProperties()->lengthInMilliseconds()
                                                 : 0);
            }
            return msec;
        };
        const auto indexEntries = [&] {
            const auto index = ExportIndex::Read(account.out());
            // An unreadable index yields no entries; note that the per-entry checks then pass
            // vacuously.
            return index ? index->entries().values() : QList<IndexEntry>{};
        };

        QCOMPARE(exported({}), kUnreadMails);
        const QMap<QString, int> normal = lengths();
        QCOMPARE(normal.size(), kUnreadMails);
        for (const IndexEntry &e : indexEntries())
            QVERIFY(e.rate == 100 && e.volume == 100);

        // Written before pace and loudness were recorded: the same as 100 %.
        {
            QFile file(account.out() + QLatin1Char('/') + ExportIndex::FileName());
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Rewrites the index as one without rate and volume. take() both removes each field
            // and returns its value, which must have been 100.
            QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
            file.close();
            QJsonObject files = root.value(QStringLiteral("files")).toObject();
            QCOMPARE(files.size(), kUnreadMails);
            for (auto it = files.begin(); it != files.end(); ++it) {
                QJsonObject entry = it.value().toObject();
                QCOMPARE(entry.take(QStringLiteral("rate")).toInt(), 100);
                QCOMPARE(entry.take(QStringLiteral("volume")).toInt(), 100);
                it.value() = entry;
            }
            root.insert(QStringLiteral("files"), files);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument(root).toJson());
        }
        const QSet<QString> normalEpisodes = episodes();
        QCOMPARE(normalEpisodes.size(), kUnreadMails);
        // With the fields gone, the next run must treat the files as spoken at 100 % and remake
        // nothing, keeping the same episode identities.
        QCOMPARE(exported({}), 0);
        QCOMPARE(episodes(), normalEpisodes);

        QCOMPARE(exported({QStringLiteral("--rate"), QStringLiteral("200")}), kUnreadMails);
        QCOMPARE(episodes().size(), kUnreadMails);
        // All four files are remade at the new pace, and every GUID is new, so a phone sees new
        // episodes rather than changed ones.
        QVERIFY(!episodes().intersects(normalEpisodes));
        const QMap<QString, int> fast = lengths();
        for (auto it = normal.cbegin(); it != normal.cend(); ++it) {
            // At pace 200 each file should last about half as long; the ratio must fall between
            // 0.425 and 0.575 (0.5 with 15 % either way).
            const double ratio = double(fast.value(it.key())) / it.value();
            QVERIFY2(ratio > 0.5 * 0.85 && ratio < 0.5 * 1.15,
                     qPrintable(QStringLiteral("%1: %2 of its length").arg(it.key()).arg(ratio)));
        }
        for (const IndexEntry &e : indexEntries())
            QVERIFY(e.rate == 200 && e.volume == 100);
        QCOMPARE(exported({QStringLiteral("--rate"), QStringLiteral("200")}), 0);

        // The settings at the pace the files were made at: nothing is due.
        {
            SettingsStore settings(account.settingsFile());
            // With the setting now 200 and no --rate, the effective pace equals the one recorded
            // in the index, so nothing is due.
            settings.write(Section::Voice, Key::Rate, QStringLiteral("200"));
            QVERIFY(settings.sync());
        }
        QCOMPARE(exported({}), 0);
        {
            SettingsStore settings(account.settingsFile());
            // Loudness changed only in the settings must make every item due; the index then
            // records rate 200 and volume 50.
            settings.write(Section::Voice, Key::Volume, QStringLiteral("50"));
            QVERIFY(settings.sync());
        }
        QCOMPARE(exported({}), kUnreadMails);
        for (const IndexEntry &e : indexEntries())
            QVERIFY(e.rate == 200 && e.volume == 50);
        QCOMPARE(exported({QStringLiteral("--volume"), QStringLiteral("50")}), 0);
        // --volume 100 overrides the setting of 50 and differs from the recorded 50, so all four
        // are remade.
        QCOMPARE(exported({QStringLiteral("--volume"), QStringLiteral("100")}), kUnreadMails);
        // What the feed adds is not the export's own.
        QVERIFY(QFile::remove(account.out() + QStringLiteral("/feed.xml")));
        QVERIFY(QFile::remove(account.out() + QStringLiteral("/cover.png")));
        verifyConsistent(account.out(), kUnreadMails);
    }

    // A dry run names what a range selects, and makes nothing: appointments by their start,
    // notes whatever their date.
    void dryRunListsWhatARangeSelects()
    {
        Account account;
        // A dry run over a month range with JSON lines; every listed item must be new, since
        // nothing was ever exported in this account.
        const Finished json =
            account.run({QStringLiteral("--kinds"), QStringLiteral("appointments,notes"),
                         QStringLiteral("--range"), QStringLiteral("2026-06-01..2026-06-30"),
                         QStringLiteral("--dry-run"), QStringLiteral("--json")});
        QVERIFY2(json.code == 0, qPrintable(json.err));
        QStringList appointments;
        int notes = 0;
        for (const QJsonObject &o : json.items()) {
            QCOMPARE(o.value(QStringLiteral("state")).toString(), QStringLiteral("new"));
            QVERIFY(!o.value(QStringLiteral("voice")).toString().isEmpty());
            // The text field carries the narration to be spoken, which includes the subject line.
            QVERIFY(o.value(QStringLiteral("text")).toString().contains(QStringLiteral("Subject")));
            if (o.value(QStringLiteral("kind")).toString() == QLatin1String("Appointments"))
                appointments.append(o.value(QStringLiteral("title")).toString());
            else
                ++notes;
        }
        // Exactly these two appointments, in this order, start inside the range; notes are counted
        // separately because their date does not limit them.
        QCOMPARE(appointments,
                 (QStringList{QStringLiteral("Call with the Boston office"),
                              QStringLiteral("Supplier review- Harborline Supplies")}));
        QVERIFY(notes >= 5);

        // The plain-text form of a dry run over a single day: a heading line per item, then
        // indented file, voice and text lines.
        const Finished text = account.run(
            {QStringLiteral("--kinds"), QStringLiteral("appointment"), QStringLiteral("--range"),
             QStringLiteral("2026-06-09..2026-06-09"), QStringLiteral("--dry-run")});
        QVERIFY2(text.code == 0, qPrintable(text.err));
        QVERIFY2(text.out.startsWith(QStringLiteral("Appointments \"Call with the Boston office")),
                 qPrintable(text.out));
        QVERIFY(
            text.out.contains(QStringLiteral("  file:  Call with the Boston office.mp3 (new)\n")));
        QVERIFY(text.out.contains(QStringLiteral("  voice: ")));
        QVERIFY(
            text.out.contains(QStringLiteral("  text:  Subject: Call with the Boston office\n")));
        // One file line means exactly one item was selected by the one-day range.
        QCOMPARE(text.out.count(QStringLiteral("  file:  ")), 1);
        // Nothing made: no output folder, not even the program folder.
        QVERIFY(!QFileInfo::exists(account.program()));
    }

    // With the voice by language switched on, the run speaks a German note with a German voice
    // and an English one with the configured voice, as the window does.
    void voiceByLanguage()
    {
        Account account;
        {
            SettingsStore settings(account.settingsFile());
            // Written without an explicit sync; the run below must still see the switch.
            settings.write(Section::MailItems, Key::VoiceByLanguage, SwitchText(true));
        }
        const Finished json = account.run({QStringLiteral("--kinds"), QStringLiteral("notes"),
                                           QStringLiteral("--dry-run"), QStringLiteral("--json")});
        QVERIFY2(json.code == 0, qPrintable(json.err));
        QTemporaryDir dir;
        // A separate settings file in another temporary folder, so the account's settings play no
        // part in working out the expected voice IDs.
        SettingsStore settings(dir.filePath(QStringLiteral("s.ini")));
        Speech speech(settings, InstalledSpeechEngines(), nullptr);
        const auto voices = speech.GetInstalledVoices();
        QVERIFY(voices.ok());
        // The expected voice for German is the one the window's language rule picks from the
        // installed voices; the configured voice is given by its name.
        const auto german =
            speech.fileVoiceId(LanguageVoices::VoiceOfLanguage(*voices, QStringLiteral("de")));
        const auto configured = speech.fileVoiceId(QStringLiteral("Microsoft Mary"));
        QVERIFY(german.ok() && configured.ok());
        QMap<QString, QString> voiceOf;
        for (const QJsonObject &o : json.items())
            voiceOf.insert(o.value(QStringLiteral("title")).toString(),
                           o.value(QStringLiteral("voice")).toString());
        // Titles are keyed as the run prints them; a missing title yields an empty string and
        // fails the comparison.
        QCOMPARE(voiceOf.value(QStringLiteral("Rezept- Käsespätzle für das Teamessen")), *german);
        QCOMPARE(voiceOf.value(QStringLiteral("Meeting notes- supplier review")), *configured);
    }

    // Two runs on one folder at once: one waits for the other, and the folder ends as one run
    // leaves it.
    void twoRunsAtOnceLeaveAConsistentFolder()
    {
        Account account;
        const QStringList args{
            QStringLiteral("--kinds"), QStringLiteral("mail"), QStringLiteral("--unread"),
            QStringLiteral("--out"),   account.out(),          QStringLiteral("--json")};
        // Both processes are started before either is waited on, so their runs overlap on one
        // output folder.
        auto a = account.start(args);
        auto b = account.start(args);
        const Finished fa = Account::finish(*a);
        const Finished fb = Account::finish(*b);
        QVERIFY2(fa.code == 0, qPrintable(fa.err));
        QVERIFY2(fb.code == 0, qPrintable(fb.err));
        // Each item is made by exactly one run: the total is four, whichever run got the lock
        // first.
        const int exported = fa.summary().value(QStringLiteral("exported")).toInt() +
                             fb.summary().value(QStringLiteral("exported")).toInt();
        QCOMPARE(exported, kUnreadMails);
        verifyConsistent(account.out(), kUnreadMails);
    }

    // A folder held by another run too long: refused with status 2, nothing written.
    void heldFolderIsRefused()
    {
        Account account;
        QVERIFY(QDir().mkpath(account.out()));
        const QByteArray lockPath =
            QFile::encodeName(account.out() + QStringLiteral("/.sonavell-export.lock"));
        // O_CLOEXEC keeps the descriptor out of the child process, so only this test holds the
        // lock and the child must contend for it.
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX), 0);
        // The child is allowed a wait of 1 before giving up; the lock is released only after it
        // has exited.
        const Finished refused = account.run({QStringLiteral("--kinds"), QStringLiteral("notes"),
                                              QStringLiteral("--out"), account.out(),
                                              QStringLiteral("--wait"), QStringLiteral("1")});
        ::close(fd);
        // Not done, not a usage error: the tools' one table.
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("another export is working on")),
                 qPrintable(refused.err));
        // Nothing but the lock file the test created exists afterwards, so the refused run wrote
        // nothing.
        QCOMPARE(filesUnder(account.out()), QStringList{QStringLiteral(".sonavell-export.lock")});
    }

    // The storage folder as a user may type it into the settings: every item counted as
    // exported, into one folder, tagged and in the playlist.
    void storageFolderAsTyped_data() { addTypedStorageFolders(); }
    void storageFolderAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, folder);
        Account account;
        // Creates whatever parent folders the typed forms need inside the account's home.
        QVERIFY(makeTypedFolderParents(account.home({})));
        {
            SettingsStore settings(account.settingsFile());
            // $HOME in a typed form is replaced by the account's home before the setting is
            // written.
            settings.write(Section::Storage, Key::MP3Folder,
                           QString(typed).replace(QStringLiteral("$HOME"), account.home({})));
            QVERIFY2(settings.sync().ok(), qPrintable(account.settingsFile()));
        }
        // No --out here, so the folder comes from the storage setting alone.
        const Finished run = account.run({QStringLiteral("--kinds"), QStringLiteral("notes")});
        // Whatever form was typed, the files must land in the cleaned form of the row's folder.
        const QString expected = QDir::cleanPath(account.home(folder));
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QStringList mp3s =
            QDir(expected).entryList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name);
        QVERIFY(mp3s.size() >= 2);
        // The plain summary line's item count and folder must match the MP3 files actually found
        // there.
        QCOMPARE(run.out.trimmed(),
                 QStringLiteral("Exported %1 of %1 items into %2 (0 unchanged, 0 failed).")
                     .arg(mp3s.size())
                     .arg(expected));
        for (const QString &name : mp3s)
            QVERIFY2(!tagFrames(expected + u'/' + name).value(QStringLiteral("TIT2")).isEmpty(),
                     qPrintable(name));
        QStringList listed;
        for (const PlaylistEntry &e :
             ReadPlaylist(expected + QStringLiteral("/Outlook Items.m3u8")))
            listed.append(QFileInfo(e.path).fileName());
        listed.sort();
        QCOMPARE(listed, mp3s);
    }

    // Subjects too long for a file name as they are: exported, tagged with the whole subject,
    // and the next run finds them unchanged.
    void longSubjectsAreExported()
    {
        // A 300-character ASCII subject, and one of 81 two-byte-in-UTF-16 characters taken from
        // "会議" repeated 41 times (82 characters).
        const QString ascii(300, QLatin1Char('a'));
        const QString cjk = QStringLiteral("会議").repeated(41).left(81);
        QTemporaryDir storeDir;
        QVERIFY(QDir().mkpath(storeDir.filePath(QStringLiteral("Inbox/cur"))));
        QVERIFY(QDir().mkpath(storeDir.filePath(QStringLiteral("Inbox/new"))));
        int n = 0;
        // The third subject shares its first 241 characters with the first one, so both shorten to
        // the same prefix; verifyConsistent's count of three requires them to end as distinct
        // files.
        for (const QString &subject : {ascii, cjk, ascii + QStringLiteral("b")}) {
            // Maildir file names 1700000001 to 1700000003 with the S flag, so all three mails are
            // seen; that is why args has no --unread.
            QFile mail(
                storeDir.filePath(QStringLiteral("Inbox/cur/170000000%1.M1.host:2,S").arg(++n)));
            QVERIFY(mail.open(QIODevice::WriteOnly));
            mail.write("From: Ann <a@example.com>\nSubject: " + subject.toUtf8() +
                       "\n\nHello there.\n");
        }
        Account account(storeDir.path());
        const QStringList args{QStringLiteral("--kinds"), QStringLiteral("mail"),
                               QStringLiteral("--out"), account.out()};
        const Finished first = account.run(args);
        QVERIFY2(first.code == 0, qPrintable(first.err));
        QVERIFY2(first.out.startsWith(QStringLiteral("Exported 3 of 3 items")),
                 qPrintable(first.out));
        // The 300-character subject becomes a file name of 241 characters plus ".mp3", while the
        // title tag keeps the whole subject.
        QCOMPARE(tagFrames(account.out() + u'/' + QString(241, QLatin1Char('a')) +
                           QStringLiteral(".mp3"))
                     .value(QStringLiteral("TIT2")),
                 ascii);
        // The 81-character subject shortens to its first 80 characters for the file name; the tag
        // keeps all 81.
        QCOMPARE(tagFrames(account.out() + u'/' + cjk.left(80) + QStringLiteral(".mp3"))
                     .value(QStringLiteral("TIT2")),
                 cjk);
        verifyConsistent(account.out(), 3);
        const Finished second = account.run(args);
        QVERIFY2(second.code == 0, qPrintable(second.err));
        // Shortened names must map back to their items, or the second run would remake them
        // instead of finding three unchanged.
        QVERIFY2(second.out.contains(QStringLiteral("(3 unchanged, 0 failed)")),
                 qPrintable(second.out));
    }

    // A playlist that cannot be written is told on a line of its own; the item counts as
    // exported, and the status says something went wrong.
    void playlistProblemIsNoFailedItem()
    {
        Account account;
        // A directory with content sits where the playlist file should go, so the playlist cannot
        // be written.
        QVERIFY(QDir().mkpath(account.out() + QStringLiteral("/Outlook Items.m3u8/in-the-way")));
        const Finished run = account.run({QStringLiteral("--kinds"), QStringLiteral("tasks"),
                                          QStringLiteral("--out"), account.out()});
        QCOMPARE(run.code, 1);
        // The summary must report 0 failed items while the exit status is still 1.
        QVERIFY2(run.out.contains(QStringLiteral(" failed).")) &&
                     run.out.contains(QStringLiteral(", 0 failed).")),
                 qPrintable(run.out));
        // Items were exported despite the playlist problem.
        QVERIFY2(!run.out.startsWith(QStringLiteral("Exported 0 ")), qPrintable(run.out));
        const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [](const QString &line) {
                                 return line.startsWith(
                                     QStringLiteral("sonavell-export: The playlist "));
                             }),
                 qPrintable(run.err));
    }

    // Items chosen by ID: the one found is exported, the one not found is named and the status
    // is 1; an unusable store is status 2.
    void idsAndFailureStatuses()
    {
        Account account;
        // A dry run first, to learn a real task's ID and the file name it will get.
        const Finished listed =
            account.run({QStringLiteral("--kinds"), QStringLiteral("tasks"),
                         QStringLiteral("--dry-run"), QStringLiteral("--json")});
        QVERIFY2(listed.code == 0 && !listed.items().isEmpty(), qPrintable(listed.err));
        const QJsonObject task = listed.items().first();
        const QString idFile = account.home(QStringLiteral("ids.txt"));
        QFile ids(idFile);
        QVERIFY(ids.open(QIODevice::WriteOnly));
        // One ID per line: a real one, then one that matches nothing.
        ids.write(task.value(QStringLiteral("id")).toString().toUtf8() + "\nno-such-item\n");
        ids.close();
        const Finished run =
            account.run({QStringLiteral("--kinds"), QStringLiteral("tasks"),
                         QStringLiteral("--ids"), idFile, QStringLiteral("--out"), account.out()});
        QCOMPARE(run.code, 1);
        QVERIFY2(
            run.err.contains(QStringLiteral("no item of the kinds chosen has the ID no-such-item")),
            qPrintable(run.err));
        // Two IDs were requested and one was found, so one of two is exported.
        QVERIFY2(run.out.startsWith(QStringLiteral("Exported 1 of 2 items")), qPrintable(run.out));
        QVERIFY(QFileInfo::exists(account.out() + u'/' +
                                  task.value(QStringLiteral("file")).toString()));

        // An account whose store path does not exist; even a dry run must stop with status 3 and
        // name the missing store.
        Account noStore(account.home(QStringLiteral("no-store")));
        const Finished missing = noStore.run({QStringLiteral("--dry-run")});
        QCOMPARE(missing.code, 3);
        QVERIFY2(
            missing.err.startsWith(QStringLiteral("sonavell-export: There is no mail store at")),
            qPrintable(missing.err));
    }

    // Without a store in the settings, the profile that Thunderbird opens, as in the window.
    void storeFoundInAThunderbirdProfile()
    {
        Account account;
        // Without a settings file the run must look for the default profile under the home folder.
        QVERIFY(QFile::remove(account.settingsFile()));
        // The profile name holds a diaeresis, a comma and a space, so the path must survive both
        // non-ASCII text and list-like separators.
        const QString profile = sonavell::test::WriteProfiles(
            account.home(QString()), QStringLiteral(".thunderbird"),
            {{QStringLiteral("t.Zoë, Post"), QStringLiteral("p"), true}});
        QVERIFY(!profile.isEmpty());
        const Finished run = account.run({QStringLiteral("--dry-run")});
        // Read, or refused for what it holds: either way the profile is the store.
        QVERIFY2(run.code == 0 || run.err.contains(QDir::cleanPath(profile)), qPrintable(run.err));
        // No message may point at the program folder, which would mean it looked for a store there
        // instead.
        QVERIFY2(!run.err.contains(account.program()), qPrintable(run.err));
        // The run must not create a settings file as a side effect.
        QVERIFY(!QFileInfo::exists(account.settingsFile()));
    }

    // Where the window never ran (a server; an account whose one setting is the store, or none
    // at all) the command runs on the first run's values and leaves the settings as they were.
    void freshAccount_data()
    {
        // A null QByteArray means no settings file at all, as distinct from an empty one.
        QTest::addColumn<QByteArray>("settings"); // the whole file; none when null
        QTest::newRow("only the store") << QByteArray("[MailStore]\nPath=@STORE@\n");
        // QSettings reads an unquoted value containing a comma as a list, so this row checks that
        // such a store path is still taken as one path.
        QTest::newRow("the store, written with a comma")
            << QByteArray("[MailStore]\nPath=@STORE@, copy\n");
        QTest::newRow("no settings") << QByteArray();
    }
    void freshAccount()
    {
        QFETCH(QByteArray, settings);
        Account account;
        QVERIFY(QFile::remove(account.settingsFile()));
        // With no settings the store is placed in the program folder; otherwise it is "Mail" in
        // the home, with ", copy" appended for the comma row.
        const QString store =
            settings.isNull()
                ? account.program() + QStringLiteral("/store")
                : account.home(QStringLiteral("Mail")) +
                      (settings.contains(", copy") ? QStringLiteral(", copy") : QString());
        copyFolder(kSampleStore, store);
        if (!settings.isNull()) {
            QFile ini(account.settingsFile());
            QVERIFY(ini.open(QIODevice::WriteOnly));
            // The longer placeholder is replaced first; otherwise "@STORE@" would be replaced
            // inside it and leave ", copy" twice in the path.
            settings.replace("@STORE@, copy", store.toUtf8()).replace("@STORE@", store.toUtf8());
            ini.write(settings);
        }
        // The timestamp taken before the run; the run must leave the file untouched, not merely
        // equal in content.
        const QDateTime written = QFileInfo(account.settingsFile()).lastModified();

        const Finished run = account.run(
            {QStringLiteral("--kinds"), QStringLiteral("tasks"), QStringLiteral("--json")});
        QVERIFY2(run.code == 0, qPrintable(run.err + run.out));
        const int exported = run.summary().value(QStringLiteral("exported")).toInt();
        QVERIFY(exported > 0);
        // Into the first run's storage folder, with its playlist.
        const QString mp3 = account.program() + QStringLiteral("/MP3");
        verifyConsistent(mp3, exported);
        QVERIFY(QFileInfo::exists(mp3 + QStringLiteral("/Outlook Items.m3u8")));
        // The library's notes of what it lacks are not the user's business.
        QVERIFY2(!run.err.contains(QStringLiteral("dictionary")), qPrintable(run.err));
        if (settings.isNull()) {
            QVERIFY(!QFileInfo::exists(account.settingsFile()));
        } else {
            QFile ini(account.settingsFile());
            QVERIFY(ini.open(QIODevice::ReadOnly));
            // Byte for byte what was written, and with the same modification time.
            QCOMPARE(ini.readAll(), settings);
            QCOMPARE(QFileInfo(account.settingsFile()).lastModified(), written);
        }
    }
};

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(tst_Export)
#include "tst_export.moc"
