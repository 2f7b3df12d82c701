// Save to MP3 with the real speech engines and the real lame: the status window, the order of
// the items, the files, the failures, and the hand-off to the device transfer and file browser.
#include "windowfixture.h"

#include "../filebytes.h"

#include "items/itemkinds.h"
#include "narration/language.h"
#include "narration/narration.h"
#include "platform/mp3encoder.h"

#include "../kdeconnectstandin.h"
#include "../mp3files.h"
#include "../narration/heldlame.h"
#include "../storagefolders.h"

#include <QAction>
#include <QDesktopServices>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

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

// The home folder moved to a folder of the test's while it lives.
class HomeAt
{
public:
    explicit HomeAt(const QString &home) : m_old(qgetenv("HOME"))
    {
        qputenv("HOME", QFile::encodeName(home));
    }
    ~HomeAt() { qputenv("HOME", m_old); }
    HomeAt(const HomeAt &) = delete;
    HomeAt &operator=(const HomeAt &) = delete;

private:
    QByteArray m_old;
};

// The file names a playlist lists, in its order.
QStringList listedNames(const QString &playlist)
{
    QStringList names;
    for (const PlaylistEntry &e : ReadPlaylist(playlist)) {
        names.append(QFileInfo(e.path).fileName());
        if (!QFileInfo::exists(e.path))
            names.last() += QStringLiteral(" (missing)");
    }
    return names;
}

// When the finishing window first showed, on a clock the test started.
struct FinishingShown : QObject
{
    explicit FinishingShown(const QElapsedTimer &clock) : m_clock(clock)
    {
        qApp->installEventFilter(this);
    }
    ~FinishingShown() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && at < 0 &&
            watched->objectName() == QLatin1String("frmFinishing"))
            at = m_clock.isValid() ? m_clock.elapsed() : -2;
        return false;
    }
    qint64 at = -1;

private:
    const QElapsedTimer &m_clock;
};

const QString ExportProgram = QStringLiteral(SONAVELL_EXPORT_PROGRAM);

// sonavell-export run by a user of its own over a store, writing into the folder given: its
// settings and program folder apart from the window's.
class ExportAccount
{
public:
    ExportAccount(const QString &store, const QString &mp3Folder)
    {
        SettingsStore settings(m_home.filePath(QStringLiteral("config/sonavell/sonavell.ini")));
        for (const SettingValue &v : firstRunSettings(program()))
            settings.write(v.section, v.key, v.value);
        settings.write(Section::MailStore, Key::Path, store);
        settings.write(Section::Storage, Key::MP3Folder, mp3Folder);
        // A constructor cannot fail a test: the account is unusable without its settings.
        if (const Status synced = settings.sync(); !synced)
            qFatal("%s", qPrintable(synced.error()));
        QDir().mkpath(program());
    }
    QString program() const { return m_home.filePath(QStringLiteral("data/sonavell")); }
    std::unique_ptr<QProcess> start(const QStringList &arguments) const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        process->setProcessEnvironment(env);
        process->start(ExportProgram, arguments);
        return process;
    }

private:
    QTemporaryDir m_home;
};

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

    // A file whose tags cannot be written stays a valid MP3 and is told as a problem of the
    // file: the item was saved.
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
        QVERIFY(b.w.window.lastBatchFailures().isEmpty());
        const QList<BatchFailure> failures = b.w.window.lastBatchFileProblems();
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.front().item, QStringLiteral("Ann-Minutes"));
        QVERIFY2(
            failures.front().reason.startsWith(QLatin1String("Tags of Minutes.mp3 not written")),
            qPrintable(failures.front().reason));
        QString why;
        QVERIFY2(decodes(mp3, &why), qPrintable(why));
        QVERIFY(tagFrames(mp3).isEmpty());
        auto *box = b.w.window.findChild<QMessageBox *>(QStringLiteral("msgBatchFailures"));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("1 problem with the files saved."));
        // Still listed: the file is there to be played.
        QCOMPARE(listedNames(b.storage() + QStringLiteral("/Outlook Items.m3u8")),
                 QStringList{QStringLiteral("Minutes.mp3")});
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

    // A playlist that cannot be written is a problem of the files, not an item lost: the item
    // is saved with its tags, and the message says so.
    void playlistThatCannotBeWrittenIsTold()
    {
        StoreFixture store;
        writeMails(store, {{"Ann <a@example.com>", "Alpha"}});
        BatchWindow b(store.root());
        b.w.settings.write(Section::Storage, Key::PlaylistName, QStringLiteral("Blocked"));
        QVERIFY(QDir().mkpath(b.storage() + QStringLiteral("/Blocked.m3u8/in-the-way")));
        b.check(QStringLiteral("Mail"), 0);
        QVERIFY(b.save());
        QVERIFY(b.w.window.lastBatchFailures().isEmpty());
        const QList<BatchFailure> problems = b.w.window.lastBatchFileProblems();
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.front().reason.startsWith(QLatin1String("The playlist ")),
                 qPrintable(problems.front().reason));
        const QString mp3 = b.storage() + QStringLiteral("/Alpha.mp3");
        QCOMPARE(tagFrames(mp3).value(QStringLiteral("TIT2")), QStringLiteral("Alpha"));
        auto *box = b.w.window.findChild<QMessageBox *>(QStringLiteral("msgBatchFailures"));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("1 problem with the files saved."));
        QVERIFY(box->informativeText().startsWith(QLatin1String("The playlist ")));
    }

    // The storage folder as a user may type it: the files, their tags, the playlist and the
    // folder opened are all the same one folder.
    void storageFolderAsTyped_data() { addTypedStorageFolders(); }
    void storageFolderAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, folder);
        QTemporaryDir home;
        const HomeAt at(home.path());
        QVERIFY(makeTypedFolderParents(home.path()));
        StoreFixture store;
        writeMails(store, {{"Ann <a@example.com>", "Alpha"}, {"Bob <b@example.com>", "Beta"}});
        BatchWindow b(store.root());
        b.w.settings.write(Section::Storage, Key::MP3Folder,
                           QString(typed).replace(QStringLiteral("$HOME"), home.path()));
        b.check(QStringLiteral("Mail"), 0);
        b.check(QStringLiteral("Mail"), 1);
        QVERIFY(b.save());
        QVERIFY(b.w.window.lastBatchFailures().isEmpty());
        QVERIFY(b.w.window.lastBatchFileProblems().isEmpty());
        QVERIFY(!b.w.window.findChild<QMessageBox *>(QStringLiteral("msgBatchFailures")));

        const QString expected = home.filePath(folder);
        QCOMPARE(b.catcher.urls, QList<QUrl>{QUrl::fromLocalFile(expected)});
        QCOMPARE(b.catcher.urls.front().toLocalFile(), expected);
        for (const QString &title : {QStringLiteral("Alpha"), QStringLiteral("Beta")})
            QCOMPARE(tagFrames(expected + u'/' + title + QStringLiteral(".mp3"))
                         .value(QStringLiteral("TIT2")),
                     title);
        QCOMPARE(listedNames(expected + QStringLiteral("/Outlook Items.m3u8")),
                 (QStringList{QStringLiteral("Alpha.mp3"), QStringLiteral("Beta.mp3")}));
        if (folder == QLatin1String("link"))
            QVERIFY(QFileInfo::exists(home.filePath(QStringLiteral("real/Alpha.mp3"))));
    }

    // Titles that cannot be file names as they are: long ones cut with room for every suffix
    // (the tags' copy among them), two that collide once cut kept apart, control characters
    // out; every item saved and tagged with its whole subject.
    void longAndControlSubjectsAreSaved()
    {
        const QString ascii(300, QLatin1Char('a'));
        const QString cjk = QStringLiteral("会議").repeated(41).left(81);
        StoreFixture store;
        writeMails(store, {{"Ann <a@example.com>", ascii.toUtf8()},
                           {"Bob <b@example.com>", cjk.toUtf8()},
                           {"Cy <c@example.com>", (ascii + QStringLiteral("b")).toUtf8()},
                           {"Di <d@example.com>", "=?UTF-8?Q?Agenda=0A..=0Asecond_line=1B[31m?="}});
        BatchWindow b(store.root());
        for (int i = 0; i < 4; ++i)
            b.check(QStringLiteral("Mail"), i);
        QVERIFY(b.save());
        QVERIFY(b.w.window.lastBatchFailures().isEmpty());
        QVERIFY(b.w.window.lastBatchFileProblems().isEmpty());
        const QString a241(241, QLatin1Char('a'));
        const QStringList names{a241 + QStringLiteral(".mp3"),
                                cjk.left(80) + QStringLiteral(".mp3"),
                                QString(237, QLatin1Char('a')) + QStringLiteral(" (2).mp3"),
                                QStringLiteral("Agenda .. second line.mp3")};
        QCOMPARE(listedNames(b.storage() + QStringLiteral("/Outlook Items.m3u8")), names);
        QCOMPARE(tagFrames(b.storage() + u'/' + names[0]).value(QStringLiteral("TIT2")), ascii);
        QCOMPARE(tagFrames(b.storage() + u'/' + names[1]).value(QStringLiteral("TIT2")), cjk);
        QCOMPARE(tagFrames(b.storage() + u'/' + names[2]).value(QStringLiteral("TIT2")),
                 ascii + QStringLiteral("b"));
        QCOMPARE(partialFiles(b.w.folders.program), QStringList());
    }

    // A huge subject makes a short message: the item's name is cut where it is quoted.
    void hugeSubjectMakesAShortMessage()
    {
        const QByteArray subject(200 * 1024, 'x');
        StoreFixture store;
        writeMails(store, {{"Ann <a@example.com>", subject}});
        BatchWindow b(store.root());
        b.check(QStringLiteral("Mail"), 0);
        QVERIFY(QFile::remove(store.root() + QStringLiteral("/Inbox/cur/1700000001.M1.host:2,S")));
        QVERIFY(b.save());
        QCOMPARE(b.w.window.lastBatchFailures().size(), 1);
        auto *box = b.w.window.findChild<QMessageBox *>(QStringLiteral("msgBatchFailures"));
        QVERIFY(box);
        QVERIFY2(box->informativeText().size() < 1000,
                 qPrintable(QString::number(box->informativeText().size())));
        QVERIFY2(box->detailedText().size() < 1000,
                 qPrintable(QString::number(box->detailedText().size())));
        QVERIFY(box->informativeText().contains(QLatin1String("no longer in the store")));
    }

    // Esc or the close box on the status window stop the batch after its current item: the
    // status window stays until then, what was made stays, nothing is handed over.
    void statusWindowStopsTheBatch_data()
    {
        QTest::addColumn<bool>("esc");
        QTest::newRow("Esc") << true;
        QTest::newRow("close box") << false;
    }
    void statusWindowStopsTheBatch()
    {
        QFETCH(bool, esc);
        BatchWindow b(kSampleStore);
        b.w.window.show();
        for (int i = 0; i < 3; ++i)
            b.check(QStringLiteral("Contacts"), i);
        int started = 0;
        int done = 0;
        bool shownAfterStop = false;
        bool shownAtDone = false;
        connect(&b.w.window, &frmMain::batchItemStarted, this, [&] {
            if (++started != 1)
                return;
            frmStatus *status = b.w.window.statusWindow();
            QVERIFY(status && status->isVisible());
            if (esc)
                QTest::keyClick(status, Qt::Key_Escape);
            else
                QVERIFY(!status->close());
            shownAfterStop = status->isVisible();
        });
        connect(&b.w.window, &frmMain::batchItemDone, this, [&] {
            ++done;
            shownAtDone = b.w.window.statusWindow() && b.w.window.statusWindow()->isVisible();
        });
        QVERIFY(b.save());
        QCOMPARE(started, 1);
        QCOMPARE(done, 1);
        QVERIFY(shownAfterStop);
        QVERIFY(shownAtDone);
        QVERIFY(!b.w.window.statusWindow());
        QVERIFY(b.w.window.isVisible());
        QVERIFY(b.catcher.urls.isEmpty());
        QVERIFY(b.w.window.lastBatchFailures().isEmpty());
        QCOMPARE(QDir(b.storage()).entryList({QStringLiteral("*.mp3")}, QDir::Files).size(), 1);
        QCOMPARE(listedNames(b.storage() + QStringLiteral("/Outlook Items.m3u8")).size(), 1);
        QCOMPARE(partialFiles(b.w.folders.program), QStringList());
    }

    // Closing the window while the batch waits for a slow encoder: the finishing window comes
    // at once, the wait is bounded by the exit's grace, and the old MP3 file of the title
    // survives the encoder that was stopped.
    void closingDuringTheEncoderWait()
    {
        const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
        StoreFixture store;
        writeMails(store, {{"Ann <a@example.com>", "Guest Wi-Fi"}});
        BatchWindow b(store.root());
        QTemporaryDir logs;
        QVERIFY(test::writeHeldLame(b.w.folders.program + QStringLiteral("/lame"), lame,
                                    logs.filePath(QStringLiteral("started.txt"))));
        const QString mp3 = b.storage() + QStringLiteral("/Guest Wi-Fi.mp3");
        QVERIFY(QDir().mkpath(b.storage()));
        const QByteArray old = QByteArrayLiteral("an old narration");
        QVERIFY(writeBytes(mp3, old));
        b.w.window.setExitGrace(std::chrono::milliseconds(1500));
        b.w.window.show();
        b.check(QStringLiteral("Mail"), 0);

        QElapsedTimer sinceClose;
        FinishingShown shown(sinceClose);
        connect(&b.w.window, &frmMain::batchItemDone, this, [&] {
            // Once the batch waits for the held encoder.
            QTimer::singleShot(300, &b.w.window, [&] {
                sinceClose.start();
                b.w.window.close();
            });
        });
        QVERIFY(b.save());
        QTRY_VERIFY_WITH_TIMEOUT(!b.w.window.isVisible(), 20000);
        const qint64 closed = sinceClose.elapsed();
        QVERIFY2(shown.at >= 0 && shown.at < 1000, qPrintable(QString::number(shown.at)));
        QVERIFY2(closed < 1500 + 8000, qPrintable(QString::number(closed)));
        QVERIFY(b.catcher.urls.isEmpty());
        QCOMPARE(b.w.encoder.leftCount(), 0);
        QCOMPARE(readBytes(mp3), old);
        QCOMPARE(partialFiles(b.w.folders.program), QStringList());
    }

    // The window's Save to MP3 and sonavell-export on one folder take turns: the command waits
    // for the window's batch, the window for the command's run, and says so when it gives up.
    void windowAndCommandTakeTurns()
    {
        const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
        StoreFixture store;
        writeMails(store, {{"Ann <a@example.com>", "Alpha"}});
        BatchWindow b(store.root());
        QVERIFY(QDir().mkpath(b.storage()));
        ExportAccount account(store.root(), b.storage());
        QTemporaryDir logs;
        const QString windowLog = logs.filePath(QStringLiteral("window.txt"));
        QVERIFY(
            test::writeHeldLame(b.w.folders.program + QStringLiteral("/lame"), lame, windowLog));
        b.check(QStringLiteral("Mail"), 0);

        // The command while the window's batch waits for its encoder: refused, nothing written.
        int refused = -1;
        QString refusal;
        connect(&b.w.window, &frmMain::batchItemDone, this, [&] {
            QTRY_COMPARE(test::startedRuns(windowLog).size(), 1);
            auto run = account.start({QStringLiteral("--wait"), QStringLiteral("1")});
            QVERIFY(run->waitForFinished(60000));
            refused = run->exitCode();
            refusal = QString::fromUtf8(run->readAllStandardError());
            QVERIFY(test::release(test::startedRuns(windowLog).front()));
        });
        QVERIFY(b.save());
        QCOMPARE(refused, 1);
        QVERIFY2(refusal.contains(QLatin1String("another export is working on")),
                 qPrintable(refusal));
        QVERIFY(b.w.window.lastBatchFailures().isEmpty());
        QCOMPARE(
            tagFrames(b.storage() + QStringLiteral("/Alpha.mp3")).value(QStringLiteral("TIT2")),
            QStringLiteral("Alpha"));
        QVERIFY(QFile::remove(b.storage() + QStringLiteral("/Alpha.mp3")));
        QVERIFY(QFile::remove(b.w.folders.program + QStringLiteral("/lame")));

        // The window while the command waits for its encoder: told, nothing written.
        const QString commandLog = logs.filePath(QStringLiteral("command.txt"));
        QVERIFY(test::writeHeldLame(account.program() + QStringLiteral("/lame"), lame, commandLog));
        auto run = account.start({});
        QTRY_COMPARE_WITH_TIMEOUT(test::startedRuns(commandLog).size(), 1, 60000);
        b.w.window.setFolderLockWait(std::chrono::milliseconds(500));
        QVERIFY(b.save());
        auto *box = b.w.window.findChild<QMessageBox *>(QStringLiteral("msgFolderBusy"));
        QVERIFY(box);
        QVERIFY2(box->text().contains(b.storage()), qPrintable(box->text()));
        QVERIFY(b.catcher.urls.size() == 1); // the first batch's only
        QVERIFY(!b.w.window.statusWindow());
        QVERIFY(test::release(test::startedRuns(commandLog).front()));
        QVERIFY(run->waitForFinished(60000));
        QVERIFY2(run->exitCode() == 0, run->readAllStandardError().constData());
        QCOMPARE(
            tagFrames(b.storage() + QStringLiteral("/Alpha.mp3")).value(QStringLiteral("TIT2")),
            QStringLiteral("Alpha"));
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
        // Whole or not there: the shell makes the file before echo fills it.
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
                         .arg(marker)
                         .toUtf8());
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

    // The hand-off with KDE Connect chosen: the batch's files go to the first reachable phone
    // off the window's thread, which keeps handling events meanwhile; a phone out of reach or
    // a program that hangs (killed once its time is up) is told once. Not chosen, it never runs.
    void phoneHandOff_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QByteArray>("devices");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<QString>("sentTo");
        QTest::addColumn<QString>("problem");
        QTest::newRow("not chosen")
            << false << QByteArray("phone1 Pixel\n") << false << QString() << QString();
        QTest::newRow("first reachable phone")
            << true << QByteArray("phone1 Pixel\nphone2 Other\n") << false << "phone1" << QString();
        QTest::newRow("none reachable")
            << true << QByteArray() << false << QString() << "No phone paired";
        QTest::newRow("hangs") << true << QByteArray("phone1 Pixel\n") << true << QString()
                               << "did not answer";
    }
    void phoneHandOff()
    {
        QFETCH(bool, chosen);
        QFETCH(QByteArray, devices);
        QFETCH(bool, hang);
        QFETCH(QString, sentTo);
        QFETCH(QString, problem);
        KdeConnectStandIn cli(devices, hang);
        BatchWindow b(kSampleStore);
        b.w.phone.setTimeout(std::chrono::milliseconds(1500));
        b.w.settings.write(Section::Phone, Key::SendWithKDEConnect, SwitchText(chosen));
        b.check(QStringLiteral("Contacts"), 0);
        const QString file =
            b.w.writer.Mp3Path(b.w.window.rootNode(QStringLiteral("Contacts"))->child(0)->text(0));
        QSignalSpy transferred(&b.w.window, &frmMain::phoneTransferFinished);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(50);
        QVERIFY(b.save());
        if (!chosen) {
            QTest::qWait(300);
            QVERIFY(cli.runs().isEmpty());
            QCOMPARE(transferred.count(), 0);
            return;
        }
        const int ticksAtEnd = ticks;
        QVERIFY(transferred.count() == 1 || transferred.wait(20000));
        QCOMPARE(transferred.first().at(0).toString().contains(problem), true);
        QCOMPARE(transferred.first().at(0).toString().isEmpty(), problem.isEmpty());
        if (hang)
            QVERIFY2(ticks - ticksAtEnd > 10, "the window waited on the program");
        QVERIFY(!cli.anyAlive());
        QList<QStringList> expected{{"--list-available", "--id-name-only"}};
        if (!sentTo.isEmpty())
            expected.append({"--device=" + sentTo, "--share=" + file});
        QCOMPARE(cli.runs(), expected);
        const auto told =
            b.w.window.findChildren<QMessageBox *>(QStringLiteral("msgPhoneTransfer"));
        QCOMPARE(told.size(), problem.isEmpty() ? 0 : 1);
        // The device transfer of before is not started as well.
        QVERIFY(b.w.processes.started.isEmpty() || !chosen);
    }

    // A later batch sends its own files, not those of earlier ones.
    void onlyTheBatchsNewFilesSent()
    {
        KdeConnectStandIn cli("phone1 Pixel\n");
        BatchWindow b(kSampleStore);
        b.w.settings.write(Section::Phone, Key::SendWithKDEConnect, QStringLiteral("True"));
        QSignalSpy transferred(&b.w.window, &frmMain::phoneTransferFinished);
        QTreeWidgetItem *contact = b.w.window.rootNode(QStringLiteral("Contacts"))->child(0);
        QTreeWidgetItem *task = b.w.window.rootNode(QStringLiteral("Tasks"))->child(0);
        contact->setCheckState(0, Qt::Checked);
        QVERIFY(b.save());
        QVERIFY(transferred.count() == 1 || transferred.wait(20000));
        contact->setCheckState(0, Qt::Unchecked);
        task->setCheckState(0, Qt::Checked);
        QVERIFY(b.save());
        QVERIFY(transferred.count() == 2 || transferred.wait(20000));
        const QList<QStringList> runs = cli.runs();
        QCOMPARE(runs.size(), 4);
        QCOMPARE(runs[1], (QStringList{"--device=phone1",
                                       "--share=" + b.w.writer.Mp3Path(contact->text(0))}));
        QCOMPARE(runs[3],
                 (QStringList{"--device=phone1", "--share=" + b.w.writer.Mp3Path(task->text(0))}));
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
