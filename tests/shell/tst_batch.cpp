// Save to MP3 with the real speech engines and the real lame: the status window, the order of
// the items, the files, the failures, and the hand-off to the device transfer and file browser.
#include "windowfixture.h"

#include "narration/language.h"
#include "narration/narration.h"
#include "platform/mp3encoder.h"

#include "../mp3files.h"

#include <QAction>
#include <QDesktopServices>
#include <QDirIterator>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTreeWidget>

using namespace sonavell;

namespace {

// What the desktop was asked to open, and which MP3 files were complete at that moment.
class FolderCatcher : public QObject
{
    Q_OBJECT
public:
    explicit FolderCatcher(const RecordingStarter &starter) : m_starter(starter)
    {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
    }
    ~FolderCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
    QStringList filesWhenOpened;
    int programsStartedBefore = -1;
public Q_SLOTS:
    void open(const QUrl &url)
    {
        urls.append(url);
        programsStartedBefore = int(m_starter.started.size());
        const QDir dir(url.toLocalFile());
        filesWhenOpened = dir.entryList(QDir::Files, QDir::Name);
    }

private:
    const RecordingStarter &m_starter;
};

// The batch's window over a store, with settings of its own and the first run done; its
// narrations render in that helper (in process without one), that many at once.
struct BatchWindow
{
    explicit BatchWindow(const QString &store, const QString &renderHelper = {},
                         int renderLimit = 1)
        : w(store, QString(), settingsDir.filePath(QStringLiteral("sonavell.ini")), renderHelper),
          catcher(w.processes)
    {
        w.window.setRenderLimit(renderLimit);
        w.window.initialise();
    }
    QTemporaryDir settingsDir;
    Window w;
    FolderCatcher catcher;

    QString storage() const { return w.writer.StorageFolder(); }
    void check(const QString &type, int child)
    {
        w.window.rootNode(type)->child(child)->setCheckState(0, Qt::Checked);
    }
    // Runs Save to MP3 as the menu does and waits until it has handed its files over.
    bool save()
    {
        QSignalSpy finished(&w.window, &frmMain::batchFinished);
        w.window.findChild<QAction *>(QStringLiteral("mnuSave"))->trigger();
        return finished.count() == 1 || finished.wait(120000);
    }
};

const QString RenderHelper = QStringLiteral(SONAVELL_RENDER_HELPER);

// The ways a batch renders: one narration at a time in process, or several at once in helpers.
void renderRows()
{
    QTest::addColumn<QString>("helper");
    QTest::addColumn<int>("limit");
    QTest::newRow("in process, one at a time") << QString() << 1;
    QTest::newRow("helpers, two at once") << RenderHelper << 2;
}

// Files the batch left half made anywhere under a folder.
QStringList partialFiles(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.part")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

QByteArray mail(const QByteArray &from, const QByteArray &subject)
{
    return "From: " + from + "\nSubject: " + subject + "\n\nHello there, this is the body.\n";
}

// An Inbox of these mails (sender, subject), delivered in this order.
void writeMails(StoreFixture &store, const QList<std::pair<QByteArray, QByteArray>> &mails)
{
    for (qsizetype i = 0; i < mails.size(); ++i)
        store.write(
            QStringLiteral("Inbox/cur/17000000%1.M1.host:2,S").arg(i + 1, 2, 10, QLatin1Char('0')),
            mail(mails[i].first, mails[i].second));
    store.mkdir(QStringLiteral("Inbox/new"));
}

} // namespace

class TestBatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        if (FindLame(QString()).isEmpty())
            QSKIP("lame is not installed");
    }

    // End to end on a fresh account: two folders of the sample store checked.
    void itemsOfTwoFoldersBecomeMp3Files_data() { renderRows(); }
    void itemsOfTwoFoldersBecomeMp3Files()
    {
        QFETCH(QString, helper);
        QFETCH(int, limit);
        BatchWindow b(kSampleStore, helper, limit);
        b.check(QStringLiteral("Notes"), 1);
        b.check(QStringLiteral("Contacts"), 0);
        b.check(QStringLiteral("Notes"), 0);
        QTreeWidgetItem *contact = b.w.window.rootNode(QStringLiteral("Contacts"))->child(0);
        QTreeWidgetItem *note0 = b.w.window.rootNode(QStringLiteral("Notes"))->child(0);
        QTreeWidgetItem *note1 = b.w.window.rootNode(QStringLiteral("Notes"))->child(1);

        QStringList seen;
        int maximum = -1;
        int done = 0;
        connect(&b.w.window, &frmMain::batchItemStarted, this, [&] {
            frmStatus *status = b.w.window.statusWindow();
            QVERIFY(status && status->isVisible());
            seen.append(status->folderLine()->text() + QLatin1Char('|') +
                        status->itemLine()->text());
        });
        connect(&b.w.window, &frmMain::batchItemDone, this, [&] {
            frmStatus *status = b.w.window.statusWindow();
            QVERIFY(status && status->isVisible());
            maximum = status->progressBar()->maximum();
            QCOMPARE(status->progressBar()->value(), ++done);
            // No item is counted before it has been started.
            QVERIFY(done <= seen.size());
        });
        QVERIFY(b.save());

        // Tree order across folders, whatever order the checks were made in.
        QCOMPARE(seen, (QStringList{
                           QStringLiteral("Processing Contacts|Now Converting ") + contact->text(0),
                           QStringLiteral("Processing Notes|Now Converting ") + note0->text(0),
                           QStringLiteral("Processing Notes|Now Converting ") + note1->text(0)}));
        QCOMPARE(maximum, 3);
        QCOMPARE(done, 3);
        QVERIFY(!b.w.window.statusWindow());
        QVERIFY(b.w.window.lastBatchFailures().isEmpty());

        // The file browser was asked for the storage folder once, after the device transfer's
        // turn, and every MP3 file and the first run's playlist were complete by then.
        QCOMPARE(b.catcher.urls, QList<QUrl>{QUrl::fromLocalFile(b.storage())});
        QCOMPARE(b.catcher.filesWhenOpened.size(), 4);
        QVERIFY(b.catcher.filesWhenOpened.contains(QStringLiteral("Outlook Items.m3u8")));
        for (const QString &f : std::as_const(b.catcher.filesWhenOpened))
            QVERIFY2(f.endsWith(QLatin1String(".mp3")) || f.endsWith(QLatin1String(".m3u8")),
                     qPrintable(f));
        for (QTreeWidgetItem *item : {contact, note0, note1}) {
            // Captions of contacts and notes are their subjects.
            const QString mp3 = b.w.writer.Mp3Path(ReplaceSlashes(ReplaceColons(item->text(0))));
            QString why;
            QVERIFY2(decodes(mp3, &why), qPrintable(why));
        }
        QCOMPARE(partialFiles(b.w.folders.program), QStringList());
    }

    // Every file of a batch tells players what it is: an item of each kind, one with a subject
    // in another script, one with none.
    void tagsTellWhatEachFileIs()
    {
        BatchWindow b(kSampleStore, RenderHelper, 2);
        const QList<std::pair<QString, int>> checked{
            {QStringLiteral("Appointments"), 0}, {QStringLiteral("Contacts"), 0},
            {QStringLiteral("Mail"), 7},         {QStringLiteral("Mail"), 8},
            {QStringLiteral("Tasks"), 0},        {QStringLiteral("Notes"), 0}};
        for (const auto &[type, child] : checked)
            b.check(type, child);
        QVERIFY(b.save());
        QVERIFY(b.w.window.lastBatchFailures().isEmpty());

        QMap<int, QMap<QString, QString>> byTrack;
        for (const QString &name : QDir(b.storage()).entryList({QStringLiteral("*.mp3")})) {
            const QMap<QString, QString> frames = tagFrames(b.storage() + u'/' + name);
            QVERIFY2(!frames.isEmpty(), qPrintable(name));
            byTrack.insert(frames.value(QStringLiteral("TRCK")).toInt(), frames);
        }
        QCOMPARE(byTrack.keys(), (QList<int>{1, 2, 3, 4, 5, 6}));

        // Instants of the store as the machine's local time, as players read ID3v2.4 dates.
        const auto local = [](const char *utc) {
            return QDateTime::fromString(QLatin1String(utc), Qt::ISODate)
                .toLocalTime()
                .toString(Qt::ISODate);
        };
        struct Expected
        {
            QString title, artist, album, date, firstLine;
        };
        const QList<Expected> expected{
            {"Product roadmap workshop", "Priya Raman", "Sonavell Appointments",
             local("2026-02-10T09:00:00Z"), "Subject: Product roadmap workshop"},
            {"田中 明子", "田中 明子", "Sonavell Contacts", QString(), "Full Name: 田中 明子"},
            {"Re: Translation of the brochure – Greek version", "Ελένη Παπαδάκη", "Sonavell Mail",
             local("2026-01-21T10:05:00Z"), "Sender Name: Ελένη Παπαδάκη"},
            // No subject: players fall back to the file name.
            {QString(), "Priya Raman", "Sonavell Mail", local("2026-01-21T17:50:00Z"),
             "Sender Name: Priya Raman"},
            // A due day has no time of day.
            {"Submit the travel expense report", QString(), "Sonavell Tasks", "2026-01-30T00:00:00",
             "Subject: Submit the travel expense report"},
            {"Guest Wi-Fi", QString(), "Sonavell Notes", local("2026-01-07T08:15:00Z"),
             "Subject: Guest Wi-Fi"},
        };
        for (int track = 1; track <= 6; ++track) {
            const QMap<QString, QString> &frames = byTrack[track];
            const Expected &e = expected[track - 1];
            QCOMPARE(frames.value(QStringLiteral("version")), QStringLiteral("4"));
            QCOMPARE(frames.value(QStringLiteral("TIT2")), e.title);
            QCOMPARE(frames.value(QStringLiteral("TPE1")), e.artist);
            QCOMPARE(frames.value(QStringLiteral("TALB")), e.album);
            QCOMPARE(frames.value(QStringLiteral("TCON")), QStringLiteral("Speech"));
            QCOMPARE(frames.value(QStringLiteral("TDRC")), e.date);
            // The narration without its markup, one field to a line.
            const QString lyrics = frames.value(QStringLiteral("USLT"));
            QCOMPARE(lyrics.section(QLatin1Char('\n'), 0, 0), e.firstLine);
            QVERIFY2(!lyrics.contains(QLatin1Char('<')), qPrintable(lyrics));
        }
    }

    // With dates as words, a batch reads them in its voice's language; the file keeps its name.
    void datesAreReadInTheVoicesLanguage_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("start");
        QTest::newRow("US English") << "Flite slt, US English, female"
                                    << "Start: Tuesday, February 10, 2026, at ";
        QTest::newRow("German") << "eSpeak NG German"
                                << "Start: Dienstag, 10. Februar 2026, um ";
    }
    void datesAreReadInTheVoicesLanguage()
    {
        QFETCH(QString, voice);
        QFETCH(QString, start);
        BatchWindow b(kSampleStore);
        b.w.settings.write(Section::Storage, Key::SpeakDates, QStringLiteral("True"));
        b.w.settings.write(Section::Voice, Key::Name, voice);
        b.check(QStringLiteral("Appointments"), 0);
        QVERIFY(b.save());
        QVERIFY(b.w.window.lastBatchFailures().isEmpty());
        const QString mp3 = b.storage() + QStringLiteral("/Product roadmap workshop.mp3");
        QString why;
        QVERIFY2(decodes(mp3, &why), qPrintable(why));
        const QStringList lines =
            tagFrames(mp3).value(QStringLiteral("USLT")).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("Subject: Product roadmap workshop"));
        QVERIFY2(lines.value(1).startsWith(start), qPrintable(lines.value(1)));
    }

    // A file whose tags cannot be written stays a valid MP3 and is told with the failures.
    void untaggedFileIsTold()
    {
        StoreFixture store;
        writeMails(store, {{"Ann <a@example.com>", "Minutes"}});
        BatchWindow b(store.root());
        const QString mp3 = b.w.writer.Mp3Path(QStringLiteral("Minutes"));
        // Where the tagged copy would go, something that cannot be written over.
        QVERIFY(QDir().mkpath(mp3 + QStringLiteral(".tags.part/in-the-way")));
        b.check(QStringLiteral("Mail"), 0);
        QVERIFY(b.save());
        const QList<BatchFailure> failures = b.w.window.lastBatchFailures();
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.front().item, QStringLiteral("Ann-Minutes"));
        QVERIFY2(
            failures.front().reason.startsWith(QLatin1String("Tags of Minutes.mp3 not written")),
            qPrintable(failures.front().reason));
        QString why;
        QVERIFY2(decodes(mp3, &why), qPrintable(why));
        QVERIFY(tagFrames(mp3).isEmpty());
    }

    // Each batch adds its files to the playlist in batch order; a file made again is listed
    // once, a file that is gone leaves it, and the playlist stays in the storage folder
    // whatever its name.
    void playlistFollowsTheBatches()
    {
        StoreFixture store;
        writeMails(store, {{"Ann <a@example.com>", "Alpha"},
                           {"Bob <b@example.com>", "Beta"},
                           {"Cy <c@example.com>", "#1 priority"}});
        BatchWindow b(store.root());
        b.w.settings.write(Section::Storage, Key::PlaylistName, QStringLiteral("../Commute"));
        const QString playlist = b.storage() + QStringLiteral("/..-Commute.m3u8");
        const auto saveMails = [&b](const QList<int> &children) {
            QTreeWidgetItem *root = b.w.window.rootNode(QStringLiteral("Mail"));
            for (int i = 0; i < root->childCount(); ++i)
                root->child(i)->setCheckState(0,
                                              children.contains(i) ? Qt::Checked : Qt::Unchecked);
            return b.save() && b.w.window.lastBatchFailures().isEmpty();
        };
        const auto listed = [&playlist] {
            QStringList lines;
            QFile f(playlist);
            if (f.open(QIODevice::ReadOnly))
                lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Lengths vary with the voice: each is a whole number of seconds above zero.
            for (QString &line : lines) {
                static const QRegularExpression length(QStringLiteral("^#EXTINF:([0-9]+),"));
                const QRegularExpressionMatch m = length.match(line);
                if (m.hasMatch() && m.captured(1).toInt() > 0)
                    line.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("N"));
            }
            return lines;
        };

        QVERIFY(saveMails({0, 1}));
        QCOMPARE(listed(), (QStringList{"#EXTM3U", "#EXTINF:N,Alpha", "Alpha.mp3", "#EXTINF:N,Beta",
                                        "Beta.mp3"}));
        QVERIFY(saveMails({1, 2}));
        QCOMPARE(listed(), (QStringList{"#EXTM3U", "#EXTINF:N,Alpha", "Alpha.mp3", "#EXTINF:N,Beta",
                                        "Beta.mp3", "#EXTINF:N,#1 priority", "./#1 priority.mp3"}));
        QVERIFY(QFile::remove(b.storage() + QStringLiteral("/Alpha.mp3")));
        QVERIFY(saveMails({2}));
        QCOMPARE(listed(), (QStringList{"#EXTM3U", "#EXTINF:N,Beta", "Beta.mp3",
                                        "#EXTINF:N,#1 priority", "./#1 priority.mp3"}));
        // Nothing was written beside the storage folder.
        QCOMPARE(
            QDir(QFileInfo(b.storage()).path()).entryList({QStringLiteral("*.m3u8")}, QDir::Files),
            QStringList());

        // No name, no playlist: the check box off stores an empty name.
        b.w.settings.write(Section::Storage, Key::PlaylistName, QString());
        QFile kept(playlist);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QByteArray before = kept.readAll();
        kept.close();
        QVERIFY(saveMails({0}));
        QCOMPARE(
            QDir(b.storage()).entryList({QStringLiteral("*.m3u8")}, QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("..-Commute.m3u8")});
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), before);
    }

    void playlistThatCannotBeWrittenIsTold()
    {
        StoreFixture store;
        writeMails(store, {{"Ann <a@example.com>", "Alpha"}});
        BatchWindow b(store.root());
        b.w.settings.write(Section::Storage, Key::PlaylistName, QStringLiteral("Blocked"));
        QVERIFY(QDir().mkpath(b.storage() + QStringLiteral("/Blocked.m3u8/in-the-way")));
        b.check(QStringLiteral("Mail"), 0);
        QVERIFY(b.save());
        const QList<BatchFailure> failures = b.w.window.lastBatchFailures();
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.front().reason.startsWith(QLatin1String("The playlist ")),
                 qPrintable(failures.front().reason));
        QVERIFY(QFileInfo::exists(b.storage() + QStringLiteral("/Alpha.mp3")));
    }

    void noCheckedItemStillHandsOver()
    {
        BatchWindow b(kSampleStore);
        QVERIFY(b.save());
        QCOMPARE(b.catcher.urls.size(), 1);
        QVERIFY(b.catcher.filesWhenOpened.isEmpty());
        QVERIFY(!b.w.window.statusWindow());
    }

    void twoItemsWithOneSubjectGiveTwoFiles()
    {
        StoreFixture store;
        writeMails(store, {{"Ann <a@example.com>", "Lunch: 12/05"},
                           {"Bob <b@example.com>", "Lunch: 12/05"}});
        BatchWindow b(store.root());
        b.check(QStringLiteral("Mail"), 0);
        b.check(QStringLiteral("Mail"), 1);
        QVERIFY(b.save());
        QVERIFY(b.w.window.lastBatchFailures().isEmpty());
        QCOMPARE(
            QDir(b.storage()).entryList(QDir::Files, QDir::Name),
            (QStringList{QStringLiteral("Lunch- 12-05 (2).mp3"), QStringLiteral("Lunch- 12-05.mp3"),
                         QStringLiteral("Outlook Items.m3u8")}));
    }

    // With the voice chosen by language, a German note is rendered by a German voice and an
    // English one by the configured voice, in process and in the helpers alike.
    void voiceByLanguageReachesTheFiles_data() { renderRows(); }
    void voiceByLanguageReachesTheFiles()
    {
        QFETCH(QString, helper);
        QFETCH(int, limit);
        BatchWindow b(kSampleStore, helper, limit);
        b.w.settings.write(Section::MailItems, Key::VoiceByLanguage, SwitchText(true));
        const auto voices = b.w.speech.GetInstalledVoices();
        QVERIFY(voices.ok());
        const QString german = LanguageVoices::VoiceOfLanguage(*voices, QStringLiteral("de"));
        QVERIFY(!german.isEmpty());
        QTreeWidgetItem *notes = b.w.window.rootNode(QStringLiteral("Notes"));
        const QMap<QString, QString> voiceOf = {
            {QStringLiteral("Rezept: Käsespätzle für das Teamessen"), german},
            {QStringLiteral("Meeting notes: supplier review"), QString()}};
        for (int c = 0; c < notes->childCount(); ++c) {
            if (voiceOf.contains(notes->child(c)->text(0)))
                notes->child(c)->setCheckState(0, Qt::Checked);
        }
        QVERIFY(b.save());
        QVERIFY(b.w.window.lastBatchFailures().isEmpty());

        // eSpeak NG's rendering of one text varies a little from run to run; two voices differ
        // by far more, so the sizes tell the voice.
        QTemporaryDir dir;
        const auto rendered = [&](const QString &body, const QString &voice) -> qint64 {
            const QString wav = dir.filePath(QStringLiteral("x.wav"));
            return b.w.speech.SpeakTextToFile(wav, body, voice) ? QFileInfo(wav).size() : -1;
        };
        const auto near = [](qint64 a, qint64 b) {
            return std::abs(double(a) / double(b) - 1) < 0.01;
        };
        for (int c = 0; c < notes->childCount(); ++c) {
            const auto voice = voiceOf.constFind(notes->child(c)->text(0));
            if (voice == voiceOf.cend())
                continue;
            ItemArray items;
            OutlookSession session(b.w.client);
            auto narration = ComposeNarration(QStringLiteral("Notes"),
                                              notes->child(c)->data(0, NodeRole::Tag).toString(),
                                              session, items, b.w.settings);
            QVERIFY(narration.ok());
            const qint64 made = QFileInfo(b.w.folders.temp() + QLatin1Char('/') + narration->title +
                                          QStringLiteral(".wav"))
                                    .size();
            const qint64 byGerman = rendered(narration->body, german);
            const qint64 byConfigured = rendered(narration->body, QString());
            const QString sizes = QStringLiteral("%1: %2 bytes, German %3, configured %4")
                                      .arg(narration->title)
                                      .arg(made)
                                      .arg(byGerman)
                                      .arg(byConfigured);
            QVERIFY2(!near(byGerman, byConfigured), qPrintable(sizes));
            if (voice->isEmpty())
                QVERIFY2(near(made, byConfigured), qPrintable(sizes));
            else
                QVERIFY2(!near(made, byConfigured), qPrintable(sizes));
            // A helper renders a German voice some per cent shorter than this process does.
            if (helper.isEmpty() && !voice->isEmpty())
                QVERIFY2(near(made, byGerman), qPrintable(sizes));
        }
    }

    // An item deleted since the tree was built is skipped, counted, and named at the end.
    void itemGoneIsSkippedCountedAndTold_data() { renderRows(); }
    void itemGoneIsSkippedCountedAndTold()
    {
        QFETCH(QString, helper);
        QFETCH(int, limit);
        StoreFixture store;
        writeMails(store, {{"Ann <a@example.com>", "First"}, {"Bob <b@example.com>", "Second"}});
        BatchWindow b(store.root(), helper, limit);
        b.check(QStringLiteral("Mail"), 0);
        b.check(QStringLiteral("Mail"), 1);
        QVERIFY(QFile::remove(store.root() + QStringLiteral("/Inbox/cur/1700000001.M1.host:2,S")));
        int lastValue = -1;
        connect(&b.w.window, &frmMain::batchItemDone, this,
                [&] { lastValue = b.w.window.statusWindow()->progressBar()->value(); });
        QVERIFY(b.save());
        QCOMPARE(lastValue, 2);
        QCOMPARE(b.w.window.lastBatchFailures().size(), 1);
        QCOMPARE(b.w.window.lastBatchFailures().first().item, QStringLiteral("Ann-First"));
        QVERIFY(b.w.window.lastBatchFailures().first().reason.contains(
            QLatin1String("no longer in the store")));
        auto *box = b.w.window.findChild<QMessageBox *>(QStringLiteral("msgBatchFailures"));
        QVERIFY(box);
        QVERIFY(box->detailedText().contains(QLatin1String("Ann-First")));
        QCOMPARE(QDir(b.storage()).entryList(QDir::Files, QDir::Name),
                 (QStringList{"Outlook Items.m3u8", "Second.mp3"}));
    }

    // A check made during the batch counts for the items not visited yet.
    void checkDuringTheBatchCounts_data() { renderRows(); }
    void checkDuringTheBatchCounts()
    {
        QFETCH(QString, helper);
        QFETCH(int, limit);
        BatchWindow b(kSampleStore, helper, limit);
        b.check(QStringLiteral("Contacts"), 0);
        QTreeWidgetItem *later = b.w.window.rootNode(QStringLiteral("Tasks"))->child(0);
        connect(&b.w.window, &frmMain::batchItemStarted, this,
                [&] { later->setCheckState(0, Qt::Checked); });
        QVERIFY(b.save());
        QVERIFY(QFileInfo::exists(b.w.writer.Mp3Path(later->text(0))));
        // Two MP3 files and the playlist.
        QCOMPARE(b.catcher.filesWhenOpened.size(), 3);
    }

    void theDeviceTransferStartsFirst()
    {
        BatchWindow b(kSampleStore);
        QTemporaryDir player;
        const QString marker = player.filePath(QStringLiteral("ran"));
        QFile script(player.filePath(QStringLiteral("wmplayer")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(marker).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        b.w.registry.setString(HKEY_LOCAL_MACHINE_ROOT, RegistryKey::MediaPlayer,
                               QStringLiteral("Installation DirectoryLFN"), player.path());
        QVERIFY(b.save());
        QCOMPARE(b.w.processes.started, QStringList{player.filePath(QStringLiteral("wmplayer"))});
        QCOMPARE(b.catcher.programsStartedBefore, 1);
        QTRY_VERIFY(QFileInfo::exists(marker));
        QFile ran(marker);
        QVERIFY(ran.open(QIODevice::ReadOnly));
        QCOMPARE(ran.readAll().trimmed(), QByteArray("/Task:PortableDevice"));
    }

    // Closing the window during a batch ends it once the items under way are done, as many as
    // render at once, and closes; none is left half made.
    void closingDuringTheBatch_data() { renderRows(); }
    void closingDuringTheBatch()
    {
        QFETCH(QString, helper);
        QFETCH(int, limit);
        BatchWindow b(kSampleStore, helper, limit);
        b.w.window.show();
        for (int i = 0; i < 3; ++i)
            b.check(QStringLiteral("Contacts"), i);
        int started = 0;
        int done = 0;
        connect(&b.w.window, &frmMain::batchItemStarted, this, [&] {
            if (++started == limit)
                b.w.window.close();
        });
        connect(&b.w.window, &frmMain::batchItemDone, this, [&] { ++done; });
        QVERIFY(b.save());
        QCOMPARE(started, limit);
        QCOMPARE(done, limit);
        QTRY_VERIFY(!b.w.window.isVisible());
        QVERIFY(b.catcher.urls.isEmpty());
        QCOMPARE(QDir(b.storage()).entryList({QStringLiteral("*.mp3")}, QDir::Files).size(), limit);
        QVERIFY(QDir(b.w.folders.temp()).entryList({QStringLiteral("*.wav")}).isEmpty());
        QCOMPARE(partialFiles(b.w.folders.program), QStringList());
    }

    // A rendering that fails while others are in flight is told with its reason, in tree
    // order, and leaves no file of its own; the items around it are saved.
    void failedRenderingIsToldWithItsReason_data() { renderRows(); }
    void failedRenderingIsToldWithItsReason()
    {
        QFETCH(QString, helper);
        QFETCH(int, limit);
        StoreFixture store;
        const QStringList subjects{QStringLiteral("First"), QStringLiteral("Broken"),
                                   QStringLiteral("Third")};
        for (int i = 0; i < subjects.size(); ++i)
            store.write(QStringLiteral("Inbox/cur/170000000%1.M1.host:2,S").arg(i),
                        mail("Ann <a@example.com>", subjects[i].toUtf8()));
        store.mkdir(QStringLiteral("Inbox/new"));
        BatchWindow b(store.root(), helper, limit);
        // A folder where the WAV file must go: its rendering cannot become that file.
        QVERIFY(QDir().mkpath(b.w.writer.WavPath(QStringLiteral("Broken"))));
        for (int i = 0; i < subjects.size(); ++i)
            b.check(QStringLiteral("Mail"), i);
        QStringList order;
        connect(&b.w.window, &frmMain::batchItemDone, this, [&] {
            order.append(QString::number(b.w.window.statusWindow()->progressBar()->value()));
        });
        QVERIFY(b.save());
        QCOMPARE(order, (QStringList{"1", "2", "3"}));
        QCOMPARE(b.w.window.lastBatchFailures().size(), 1);
        QCOMPARE(b.w.window.lastBatchFailures().first().item, QStringLiteral("Ann-Broken"));
        QVERIFY2(b.w.window.lastBatchFailures().first().reason.contains(
                     QLatin1String("Broken.wav: Is a directory")),
                 qPrintable(b.w.window.lastBatchFailures().first().reason));
        QCOMPARE(QDir(b.storage()).entryList(QDir::Files, QDir::Name),
                 (QStringList{"First.mp3", "Outlook Items.m3u8", "Third.mp3"}));
        QCOMPARE(partialFiles(b.w.folders.program), QStringList());
        auto *box = b.w.window.findChild<QMessageBox *>(QStringLiteral("msgBatchFailures"));
        QVERIFY(box);
        QVERIFY(box->detailedText().contains(QLatin1String("Is a directory")));
    }
};

QTEST_MAIN(TestBatch)
#include "tst_batch.moc"
