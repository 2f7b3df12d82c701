/*
 * Exercises the program's start-up and shutdown through its main window and the Program object. It
 * covers the splash steps, first-run settings, the tree read from a sample mail store, and the
 * messages for unusable stores, folders or settings. It also covers finding the mail programs'
 * stores, the phone feed, and the wait for MP3 encoders when the window closes. Each test builds a
 * Window fixture or a Program over a store path, calls initialise or start, then drives show,
 * WindowActivate and close by hand and checks widgets found by object name. init deletes the
 * settings file before each test, so every test begins as a first run unless it writes settings
 * itself.
 */
#include "windowfixture.h"

#include "../filebytes.h"
#include "../narration/heldlame.h"
#include "../thunderbird/fakehome.h"
#include "../unusablestores.h"

#include "common/programfolder.h"
#include "items/itemkinds.h"
#include "narration/mp3writer.h"
#include "platform/speech/audiosink.h"
#include "platform/speech/speech.h"
#include "shell/frmfinishing.h"
#include "shell/frmmain.h"
#include "shell/startup.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <QTreeWidget>
#include <QtEndian>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <ctime>

using namespace sonavell;

namespace {

// Expected text of the sample store's tree, as treeText renders it; treeFromSampleStore rewrites
// it when SONAVELL_UPDATE_GOLDEN is set.
const QString kGolden = QStringLiteral(SONAVELL_SOURCE_DIR "/tests/shell/data/sample-tree.txt");

// A copy of a folder, so a test may change it and compare it afterwards.
void copyTree(const QString &from, const QString &to)
{
    // Hidden files are included so that dot-files in the store are copied too; Subdirectories
    // walks the whole tree, and only files are listed, so folders come into being through mkpath
    // below.
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The path below from is kept, so from/Inbox/cur/x lands at to/Inbox/cur/x.
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        // QFile::copy does not create parent folders, so each file's folder is made first; mkpath
        // succeeds when it already exists.
        QDir().mkpath(QFileInfo(target).path());
        QVERIFY(QFile::copy(path, target));
    }
}

// A WAV file of a tone, 22,050 Hz mono 16-bit.
void writeTone(const QString &path, int seconds)
{
    // The file is written whole here and closed when f leaves scope, before any encoder reads it.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(test::toneWav(seconds));
}

// Seconds of audio in an MP3 file, decoded by lame; -1 when it does not decode.
double decodedSeconds(const QString &lame, const QString &mp3)
{
    // Output of the decoder is thrown away; only the WAV it writes and its exit state matter.
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // The decoded WAV goes next to the MP3 and is removed after reading, so a test's output folder
    // keeps only what the program wrote.
    const QString wav = mp3 + QStringLiteral(".decoded.wav");
    p.start(lame, {QStringLiteral("--quiet"), QStringLiteral("--decode"), mp3, wav});
    // A minute covers decoding the longest tone the tests write; a crash, a timeout or a non-zero
    // exit all give -1.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    const QByteArray d = readBytes(wav);
    QFile::remove(wav);
    // The sample count comes from where the "data" chunk starts, not from the header's size
    // fields.
    const qsizetype data = d.indexOf("data");
    // Fewer than 36 bytes cannot hold the channel and rate fields read at offsets 22 to 27.
    if (data < 0 || d.size() < 36)
        return -1;
    // The standard WAV header holds the channel count as a little-endian 16-bit value at offset 22
    // and the sample rate as 32 bits at offset 24.
    const int channels = qFromLittleEndian<quint16>(d.constData() + 22);
    const int rate = int(qFromLittleEndian<quint32>(d.constData() + 24));
    if (channels <= 0 || rate <= 0)
        return -1;
    // Eight bytes are skipped for the "data" tag and its length, and two bytes are counted per
    // sample. For a 3 s mono tone at 22,050 Hz, 132,300 bytes follow, and 132,300 / (2 × 1 ×
    // 22,050) gives 3.0.
    return double(d.size() - data - 8) / (2.0 * channels * rate);
}

// What the finishing window says at the moment it shows.
struct FinishingWatch : QObject
{
    // The filter is installed on the application, so it sees the finishing window's Show even
    // though that window is made and deleted inside frmMain::close.
    FinishingWatch() { qApp->installEventFilter(this); }
    // The filter must not outlive the test that made it, since the application would otherwise
    // call a destroyed object.
    ~FinishingWatch() override { qApp->removeEventFilter(this); }
    // The label text is read at Show time because by the time close returns the finishing window
    // is gone, and later texts are caught through the encoder's ended signal instead.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show &&
            watched->objectName() == QLatin1String("frmFinishing")) {
            // The object name alone decides the cast, so only frmFinishing may use that name.
            auto *finishing = static_cast<frmFinishing *>(watched);
            shown.append(finishing->statusLabel()->text());
            accessibleName = finishing->accessibleName();
        }
        // Returning false lets every event go on to its target; the watch only looks.
        return false;
    }
    // One entry per Show, so a window shown twice would show up as two entries.
    QStringList shown;
    QString accessibleName;
};

// Renders the tree as text for the golden file: each root's caption, then each child's caption
// indented by two spaces, with "  [bold]" after bold children.
QString treeText(const QTreeWidget *tree)
{
    QString out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *root = tree->topLevelItem(i);
        out += root->text(0) + QLatin1Char('\n');
        for (int c = 0; c < root->childCount(); ++c) {
            const QTreeWidgetItem *node = root->child(c);
            QString caption = node->text(0);
            // U+202F, the narrow no-break space that locale time formats may put in captions, is
            // turned into a plain space, so the golden text compares the same whichever form the
            // formatter gives.
            caption.replace(QChar(0x202F), QLatin1Char(' '));
            out += QStringLiteral("  ") + caption +
                   (node->font(0).bold() ? QStringLiteral("  [bold]") : QString()) +
                   QLatin1Char('\n');
        }
    }
    return out;
}

// What an HTTP client gets for url: the status code, 0 when nothing answers there.
int httpStatus(const QString &url)
{
    // The request is made by an outside curl process, not in this process, so it goes through the
    // real network stack to the feed the program serves.
    QProcess curl;
    // -w prints only the status code. When nothing listens, curl prints "000", which toInt turns
    // into 0; --max-time caps a request that hangs at 10 s.
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("--max-time"),
                QStringLiteral("10"), url});
    // The 20 s wait is longer than curl's own 10 s limit, so -1 means curl itself did not end.
    if (!curl.waitForFinished(20000))
        return -1;
    // trimmed drops any whitespace around the code before the conversion.
    return curl.readAllStandardOutput().trimmed().toInt();
}

} // namespace

// The test cases run in declaration order under QTest; init runs before each one, and a _data slot
// supplies rows to the test of the same name.
class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Test mode points QStandardPaths at test locations, so the settings file that init
        // removes is never the user's own.
        QStandardPaths::setTestModeEnabled(true);
        // Captions and messages hold numbers and dates, so a fixed locale keeps them matching the
        // English expected texts and the golden file.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(QDir(kSampleStore).exists());
    }

    // Each test starts without a settings file, which the program treats as a first run.
    void init() { QFile::remove(SettingsStore().fileName()); }

    // Checks that the splash has already changed when each step is announced, and that the steps
    // come in the expected order and number.
    void splashStepsInOrder()
    {
        Window w(kSampleStore);
        QList<QPair<int, QString>> seen;
        // The lambda runs during the emit, so its checks see the splash exactly as it stands when
        // each step is announced.
        connect(&w.window, &frmMain::startupStep, this, [&](int value, const QString &status) {
            // What the splash itself shows at that moment.
            QVERIFY(w.window.splash());
            QCOMPARE(w.window.splash()->progressBar()->value(), value);
            QCOMPARE(w.window.splash()->statusLabel()->text(), status);
            // The bar's maximum is 7 while eight steps are announced; the last two share the value
            // 7.
            QCOMPARE(w.window.splash()->progressBar()->maximum(), 7);
            seen.append({value, status});
        });
        w.window.initialise();
        const QList<QPair<int, QString>> expected = {
            {1, "Starting Outlook"},
            {2, "Getting Settings"},
            {3, "Getting Appointment Folder Headings"},
            {4, "Getting Contact Folder Headings"},
            {5, "Getting Inbox Folder Headings"},
            {6, "Getting Task Folder Headings"},
            {7, "Getting Notes Folder Headings"},
            {7, "Starting Application"},
        };
        QCOMPARE(seen, expected);

        // The splash is still open after initialise; only window activation closes it.
        frmSplash *splash = w.window.splash();
        QVERIFY(splash && splash->isVisible());
        QCOMPARE(splash->size(), QSize(497, 314));
        const QList<QPair<const char *, const char *>> labels = {
            {"lblCompanyProduct", "Brightmoor'"},
            {"lblProductName", "Sonavell"},
            {"lblPlatform", ""},
            {"lblVersion", "Version 1.2"},
            {"lblCompany", "Brightmoor"}};
        for (const auto &[name, text] : labels) {
            auto *label = splash->findChild<QLabel *>(QLatin1String(name));
            QVERIFY2(label, name);
            QCOMPARE(label->text(), QLatin1String(text));
        }
        QVERIFY(splash->findChild<QFrame *>(QStringLiteral("fraMainFrame")));
        // The logo image must have loaded, so a null pixmap fails the test.
        QVERIFY(!splash->findChild<QLabel *>(QStringLiteral("Image1"))->pixmap().isNull());
    }

    // The first run writes every default in firstRunSettings order, none of them before the
    // "Getting Settings" step, and the IsInitialized marker last. A run that stops midway
    // therefore leaves no marker, and markerRules shows that an absent marker brings the defaults
    // back.
    void firstRunWritesDefaultsMarkerLast()
    {
        Window w(kSampleStore);
        QList<SettingValue> writes;
        int writesBeforeSettingsStep = -1;
        // The observer records every write in order, section, key and value, as the store receives
        // it.
        w.settings.setWriteObserver([&](const SettingValue &v) { writes.append(v); });
        connect(&w.window, &frmMain::startupStep, this, [&](int, const QString &status) {
            if (status == QLatin1String("Getting Settings"))
                writesBeforeSettingsStep = int(writes.size());
        });
        w.window.initialise();
        // Zero means no default was written before the settings step was announced.
        QCOMPARE(writesBeforeSettingsStep, 0);
        const auto expected = firstRunSettings(w.folders.program);
        QCOMPARE(writes.size(), qsizetype(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(writes[i].section, expected[i].section);
            QCOMPARE(writes[i].key, expected[i].key);
            QCOMPARE(writes[i].value, expected[i].value);
        }
        QCOMPARE(writes.last().key, QStringLiteral("IsInitialized"));
        // And they are really in the user's settings file.
        SettingsStore reread;
        QCOMPARE(reread.read(QStringLiteral("ContactItems"), QStringLiteral("4")),
                 QStringLiteral("Email1Address"));
        QCOMPARE(reread.read(QStringLiteral("Storage"), QStringLiteral("MP3Folder")),
                 w.folders.program + QStringLiteral("/MP3"));
    }

    // Only an absent marker or the exact text "False" makes the defaults be written again. Lower
    // case, upper case, trailing space or an empty value all count as already initialised.
    void markerRules_data()
    {
        QTest::addColumn<QVariant>("marker");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("False") << QVariant(QStringLiteral("False")) << true;
        QTest::newRow("true") << QVariant(QStringLiteral("true")) << false;
        QTest::newRow("empty") << QVariant(QString()) << false;
        QTest::newRow("false lower") << QVariant(QStringLiteral("false")) << false;
        QTest::newRow("FALSE upper") << QVariant(QStringLiteral("FALSE")) << false;
        QTest::newRow("False padded") << QVariant(QStringLiteral("False ")) << false;
    }
    void markerRules()
    {
        QFETCH(QVariant, marker);
        QFETCH(bool, rewritten);
        {
            // The inner scope ends this store before the window opens its own on the same file.
            SettingsStore s;
            if (marker.isValid())
                s.write(QStringLiteral("Install"), QStringLiteral("IsInitialized"),
                        marker.toString());
            // Key 1 has a default and is overwritten on a rewrite; key 7 lies beyond the defaults
            // and must survive either way.
            s.write(QStringLiteral("MailItems"), QStringLiteral("1"), QStringLiteral("Custom"));
            s.write(QStringLiteral("MailItems"), QStringLiteral("7"), QStringLiteral("Leftover"));
            s.write(QStringLiteral("Voice"), QStringLiteral("Name"), QStringLiteral("My voice"));
        }
        // Window builds the main window over the sample store and its own settings; initialise
        // runs the start-up steps, including the marker check.
        Window w(kSampleStore);
        w.window.initialise();
        SettingsStore after;
        QCOMPARE(after.read(QStringLiteral("MailItems"), QStringLiteral("1")),
                 rewritten ? QStringLiteral("SenderName") : QStringLiteral("Custom"));
        QCOMPARE(after.read(QStringLiteral("Voice"), QStringLiteral("Name")),
                 rewritten ? QStringLiteral("Microsoft Mary") : QStringLiteral("My voice"));
        // Keys beyond the defaults' count are never removed.
        QCOMPARE(after.read(QStringLiteral("MailItems"), QStringLiteral("7")),
                 QStringLiteral("Leftover"));
        // A rewrite ends with the marker set to "true"; otherwise the marker is left exactly as
        // written, empty or padded included.
        QCOMPARE(after.read(QStringLiteral("Install"), QStringLiteral("IsInitialized")),
                 rewritten ? QStringLiteral("true") : marker.toString());
    }

    void treeFromSampleStore()
    {
        // The test works on a copy, so the fingerprint comparison can show the reader wrote
        // nothing into the store.
        QTemporaryDir copy;
        copyTree(kSampleStore, copy.path());
        const auto before = fingerprint(copy.path());
        Window w(copy.path());
        w.window.initialise();
        const QTreeWidget *tree = w.window.findChild<QTreeWidget *>(QStringLiteral("tv"));
        QVERIFY(tree);
        QCOMPARE(tree->topLevelItemCount(), 5);

        const QString text = treeText(tree);
        // With the variable set, the golden file is rewritten from this run before being compared,
        // so that run passes by design; the new file is then meant to be checked by eye.
        if (qEnvironmentVariableIsSet("SONAVELL_UPDATE_GOLDEN")) {
            QFile out(kGolden);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(text.toUtf8());
        }
        QFile golden(kGolden);
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QCOMPARE(text, QString::fromUtf8(golden.readAll()));

        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *root = tree->topLevelItem(i);
            // Roots are keyed by their caption. Children must have a non-empty key, and their Tag
            // must equal their Key.
            QCOMPARE(root->data(0, NodeRole::Key).toString(), root->text(0));
            QVERIFY(!root->isExpanded());
            QCOMPARE(root->checkState(0), Qt::Unchecked);
            QVERIFY(root->font(0).bold() == false);
            for (int c = 0; c < root->childCount(); ++c) {
                const QTreeWidgetItem *node = root->child(c);
                QCOMPARE(node->checkState(0), Qt::Unchecked);
                const QString id = node->data(0, NodeRole::Key).toString();
                QVERIFY(!id.isEmpty());
                QCOMPARE(node->data(0, NodeRole::Tag).toString(), id);
                // Only children under Mail may be bold; every other child must be plain.
                if (root->text(0) != QLatin1String("Mail"))
                    QVERIFY(!node->font(0).bold());
            }
        }
        // Reading the store changed none of its files.
        QCOMPARE(fingerprint(copy.path()), before);
    }

    // Removing the Contacts folder empties only its root; the other roots still fill from the
    // store.
    void failingFolderCostsOnlyItself()
    {
        QTemporaryDir copy;
        copyTree(kSampleStore, copy.path());
        QVERIFY(QDir(copy.filePath(QStringLiteral("Contacts"))).removeRecursively());
        Window w(copy.path());
        w.window.initialise();
        QTreeWidgetItem *contacts = w.window.rootNode(QStringLiteral("Contacts"));
        QCOMPARE(contacts->childCount(), 0);
        // The folder's reason stays with its root, for whoever points at it.
        QVERIFY2(contacts->toolTip(0).contains(QLatin1String("Contacts")),
                 qPrintable(contacts->toolTip(0)));
        // The accessible description mirrors the tooltip, so a screen reader gives the same reason
        // a pointer would show.
        QCOMPARE(contacts->data(0, Qt::AccessibleDescriptionRole).toString(), contacts->toolTip(0));
        // Mail got no tooltip, so a reason is set only on the root whose folder failed.
        QVERIFY(w.window.rootNode(QStringLiteral("Mail"))->toolTip(0).isEmpty());
        QVERIFY(w.window.rootNode(QStringLiteral("Mail"))->childCount() > 0);
        QVERIFY(w.window.rootNode(QStringLiteral("Notes"))->childCount() > 0);
        QVERIFY(w.window.rootNode(QStringLiteral("Appointments"))->childCount() > 0);
    }

    // A path that does not exist still gives five roots, each with no children, and no failure
    // from initialise.
    void missingStoreStillStarts()
    {
        Window w(QStringLiteral("/nonexistent/store"));
        w.window.initialise();
        QCOMPARE(w.window.tree()->topLevelItemCount(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(w.window.tree()->topLevelItem(i)->childCount(), 0);
    }

    // An unusable store is told once, after start-up and the splash, with where to set it.
    void storeProblemToldOnceAfterStartup_data()
    {
        // reason holds a %1 that the test fills with the store's path; an empty reason marks the
        // one usable row.
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("reason");
        // One row for each unusable store that kUnusableStores lists, named after it.
        for (const UnusableStore &store : kUnusableStores)
            QTest::newRow(store.name)
                << QString::fromLatin1(store.name) << QString::fromLatin1(store.reason);
        QTest::newRow("usable") << "sample" << QString();
    }

    void storeProblemToldOnceAfterStartup()
    {
        QFETCH(QString, store);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // makeUnusableStore builds the broken store under dir and returns its path, or an empty
        // path when it cannot be made.
        const QString path = reason.isEmpty() ? kSampleStore : makeUnusableStore(dir, store);
        QVERIFY(!path.isEmpty());
        Window w(path);
        QSignalSpy told(&w.window, &frmMain::storeProblemShown);
        w.window.initialise();
        const auto box = [&w] {
            return w.window.findChild<QMessageBox *>(QStringLiteral("msgStoreProblem"));
        };
        QCOMPARE(w.window.tree()->topLevelItemCount(), 5);
        // initialise alone tells nothing, and makes no box: the problem waits for the window to
        // show.
        QCOMPARE(told.count(), 0);
        QVERIFY(!box());

        // Never over the splash: told only once the window is up and the splash has gone.
        bool splashGoneWhenTold = false;
        connect(&w.window, &frmMain::storeProblemShown, this,
                [&] { splashGoneWhenTold = !w.window.splash() && w.window.isVisible(); });
        w.window.show();
        // Showing the window alone keeps the splash up, so the problem is still not told.
        QVERIFY(w.window.splash());
        QCOMPARE(told.count(), 0);
        QEvent activate(QEvent::WindowActivate);
        // The activation is sent by hand, since no window manager activates windows in a test run;
        // it is what closes the splash and lets the problem be told.
        QApplication::sendEvent(&w.window, &activate);
        if (reason.isEmpty()) {
            QCoreApplication::processEvents();
            QCOMPARE(told.count(), 0);
            QVERIFY(!box());
            return;
        }
        // The box comes after the activation returns, so the test waits for it with QTRY rather
        // than checking at once.
        QTRY_COMPARE(told.count(), 1);
        QVERIFY(splashGoneWhenTold);
        QVERIFY(box());
        QVERIFY(box()->isVisible());
        // The box is not modal, so the window stays usable while it is open.
        QVERIFY(!box()->isModal());
        QCOMPARE(box()->accessibleName(), QStringLiteral("Mail store problem"));
        const QString text = box()->text();
        QVERIFY2(text.contains(reason.arg(path)), qPrintable(text));
        // The signal carries the same text the box offers to screen readers.
        QCOMPARE(told.first().first().toString(), box()->accessibleDescription());
        // No store is set: no settings key is named, but what was looked for, and the store.
        QVERIFY2(!text.contains(QLatin1String("\"MailStore\"")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("Thunderbird profiles, Evolution, KMail")),
                 qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("store folder ") + path), qPrintable(text));

        // The five folders are there, empty.
        for (const ItemKindRow &kind : ItemKinds()) {
            QTreeWidgetItem *root = w.window.rootNode(kind.messageType);
            QVERIFY(root);
            QCOMPARE(root->text(0), kind.rootCaption);
            QCOMPARE(root->childCount(), 0);
        }

        // Once: closing it and coming back to the window tells nothing again.
        box()->close();
        // Hiding and showing again, then a fresh activation, must not tell a second time.
        w.window.hide();
        w.window.show();
        QApplication::sendEvent(&w.window, &activate);
        QCoreApplication::processEvents();
        QCOMPARE(told.count(), 1);
    }

    // Files the store could not list are counted once the window is up; the rest is shown.
    void skippedFilesTold_data()
    {
        QTest::addColumn<int>("fifos");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("more");
        // One FIFO is named with no "more" line. Seven give "7 files of", five names, and "and 2
        // more" for the two beyond five.
        QTest::newRow("one") << 1 << "1 file of" << QString();
        QTest::newRow("seven, five named") << 7 << "7 files of"
                                           << "and 2 more";
    }

    void skippedFilesTold()
    {
        QFETCH(int, fifos);
        QFETCH(QString, count);
        QFETCH(QString, more);
        QTemporaryDir copy;
        copyTree(kSampleStore, copy.path());
        const QString cur = copy.filePath(QStringLiteral("Inbox/cur/"));
        for (int i = 0; i < fifos; ++i) {
            // The names take the form of the other files in cur, so the reader tries to open them
            // as messages.
            const QString name = cur + QStringLiteral("9%1.fifo:2,").arg(i);
            // A FIFO is not a regular file, so the store lists it as skipped instead of blocking
            // on opening it.
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        }
        Window w(copy.path());
        QSignalSpy told(&w.window, &frmMain::storeProblemShown);
        w.window.initialise();
        // The skipped files cost nothing else: Mail still fills from the regular files.
        QVERIFY(w.window.rootNode(QStringLiteral("Mail"))->childCount() > 0);
        w.window.show();
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&w.window, &activate);
        QTRY_COMPARE(told.count(), 1);
        auto *box = w.window.findChild<QMessageBox *>(QStringLiteral("msgStoreProblem"));
        QVERIFY(box);
        const QString text = box->text();
        QVERIFY2(text.contains(count), qPrintable(text));
        // Items are read on several threads, so which of them are named first may vary.
        int named = 0;
        for (int i = 0; i < fifos; ++i)
            named += text.contains(QStringLiteral("%1: not a regular file")
                                       .arg(cur + QStringLiteral("9%1.fifo:2,").arg(i)));
        // At most five paths are named, so for 7 FIFOs any 5 of them appear, and the phrase itself
        // appears exactly five times.
        QCOMPARE(named, std::min(fifos, 5));
        QCOMPARE(text.count(QLatin1String("not a regular file")), std::min(fifos, 5));
        if (!more.isEmpty())
            QVERIFY2(text.contains(more), qPrintable(text));
        // The message points at the inspect tool for the full list.
        QVERIFY2(text.contains(QLatin1String("sonavell-inspect")), qPrintable(text));
        QCOMPARE(told.first().first().toString(), box->accessibleDescription());
    }

    void activationClosesSplashOnce()
    {
        Window w(kSampleStore);
        w.window.initialise();
        // QPointer turns null when the splash is destroyed, which shows its deletion without
        // touching a dangling pointer.
        QPointer<frmSplash> splash = w.window.splash();
        QVERIFY(splash);
        w.window.show();
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&w.window, &activate);
        // splash() is cleared at once on activation, while the object itself is destroyed later,
        // hence the QTRY.
        QVERIFY(!w.window.splash());
        QTRY_VERIFY(splash.isNull());
        // A second activation with no splash must neither fail nor bring one back.
        QApplication::sendEvent(&w.window, &activate); // again: nothing to close
        QVERIFY(!w.window.splash());
    }

    void shutdownDeletesTemporaryWavFiles()
    {
        Window w(kSampleStore);
        QVERIFY2(w.foldersMade.ok(), qPrintable(w.foldersMade.error()));
        // Only names ending in .wav go, the one with a space included; keep.mp3 and keep.wav.txt
        // share parts of the name but must stay.
        for (const char *name : {"a.wav", "b c.wav", "keep.mp3", "keep.wav.txt"}) {
            QFile f(w.folders.temp() + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        w.window.initialise();
        w.window.show();
        // close returns true when the window accepts closing; the temporary files are removed
        // during it.
        QVERIFY(w.window.close());
        QCOMPARE(QDir(w.folders.temp()).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("keep.mp3"), QStringLiteral("keep.wav.txt")}));
    }

    void shutdownLetsRunningEncodersFinish()
    {
        Window w(kSampleStore);
        // FindLame looks for the encoder through the program folder; the test cannot run without
        // one.
        if (sonavell::FindLame(w.folders.program).isEmpty())
            QSKIP("the lame encoder is not installed");
        QVERIFY2(w.foldersMade.ok(), qPrintable(w.foldersMade.error()));
        const QString wav = w.folders.temp() + QStringLiteral("/long item.wav");
        // Forty seconds of tone, long enough that the encoder is still busy when close is called.
        writeTone(wav, 40);
        QTemporaryDir out;
        const QString mp3 = out.filePath(QStringLiteral("long item.mp3"));
        w.window.initialise();
        w.window.show();
        QVERIFY(w.encoder.start(wav, mp3).ok());
        QVERIFY(w.window.close());
        // The encoder was not cut off: its MP3 file is whole, and only then the WAV went.
        QCOMPARE(w.encoder.runningCount(), 0);
        QVERIFY(w.encoder.takeFailures().isEmpty());
        QVERIFY(!QFile::exists(LameEncoder::PartialPath(mp3)));
        // 40 s at 3,000 bytes a second, that is 24 kbit/s, gives the 120,000-byte floor; a file
        // cut short falls below it.
        QVERIFY2(QFileInfo(mp3).size() > 40 * 3000, // 40 s at no less than 24 kbit/s
                 qPrintable(QString::number(QFileInfo(mp3).size())));
        // The WAV is gone, which closing does only after its encoding ended.
        QVERIFY(!QFile::exists(wav));
    }

    void closingShowsWhatIsLeftUntilItIsDone()
    {
        Window w(kSampleStore);
        const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
        if (lame.isEmpty())
            QSKIP("the lame encoder is not installed");
        QVERIFY2(w.foldersMade.ok(), qPrintable(w.foldersMade.error()));
        QTemporaryDir out;
        // A held copy of lame is written into the program folder and found there first. Each run
        // waits until test::release is called for its WAV, so all three are still left when
        // closing starts.
        QVERIFY(test::writeHeldLame(w.folders.program + QStringLiteral("/lame"), lame,
                                    out.filePath(QStringLiteral("started.txt"))));
        // With one encoder at a time, the three jobs finish one after another, and the count falls
        // by one each time.
        w.encoder.setMaxRunning(1);
        QStringList wavs;
        QStringList mp3s;
        for (const char *name : {"one", "two", "three"}) {
            wavs.append(w.folders.temp() + QLatin1Char('/') + QLatin1String(name) +
                        QStringLiteral(".wav"));
            mp3s.append(out.filePath(QLatin1String(name) + QStringLiteral(".mp3")));
            QVERIFY(writeBytes(wavs.last(), test::toneWav(3)));
            QVERIFY(w.encoder.start(wavs.last(), mp3s.last()).ok());
        }
        w.window.initialise();
        w.window.show();

        FinishingWatch watch;
        QStringList shown;
        bool mainHidden = false;
        // Runs in the wait that closing does, once the finishing window is up.
        QTimer::singleShot(0, this, [&] {
            auto *finishing = w.window.findChild<frmFinishing *>(QStringLiteral("frmFinishing"));
            if (!finishing)
                return;
            mainHidden = !w.window.isVisible() && finishing->isVisible();
            shown.append(finishing->statusLabel()->text());
            // Each ended signal records the label again, so the list shows the count after every
            // job that ends.
            connect(&w.encoder, &Mp3Encoder::ended, finishing,
                    [&, finishing] { shown.append(finishing->statusLabel()->text()); });
            // Releasing all three only now keeps them left until the finishing window has been
            // seen.
            for (const QString &wav : wavs)
                QVERIFY(test::release(wav));
        });
        QVERIFY(w.window.close());

        // The watch saw the window show once, with the count taken at that moment.
        QCOMPARE(watch.shown, QStringList{QStringLiteral("Finishing 3 MP3 files\u2026")});
        QCOMPARE(watch.accessibleName, QStringLiteral("Finishing MP3 files"));
        QVERIFY(mainHidden);
        // Four texts: the 3 seen when the window came up, then one after each of the three
        // endings, down to 0.
        QCOMPARE(shown, (QStringList{QStringLiteral("Finishing 3 MP3 files\u2026"),
                                     QStringLiteral("Finishing 2 MP3 files\u2026"),
                                     QStringLiteral("Finishing 1 MP3 files\u2026"),
                                     QStringLiteral("Finishing 0 MP3 files\u2026")}));
        // The finishing window is deleted before close returns.
        QVERIFY(!w.window.findChild<frmFinishing *>());
        QCOMPARE(w.encoder.leftCount(), 0);
        QVERIFY(w.encoder.takeFailures().isEmpty());
        for (const QString &mp3 : mp3s) {
            // Each MP3 decodes to the 3 s written, within a tenth of a second, so none was cut
            // off.
            QVERIFY2(qAbs(decodedSeconds(lame, mp3) - 3.0) <= 0.1, qPrintable(mp3));
            QVERIFY(!QFile::exists(LameEncoder::PartialPath(mp3)));
        }
        for (const QString &wav : wavs)
            QVERIFY(!QFile::exists(wav));
    }

    void closingStopsWhatIsNotDoneInTime()
    {
        Window w(kSampleStore);
        const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
        if (lame.isEmpty())
            QSKIP("the lame encoder is not installed");
        QVERIFY2(w.foldersMade.ok(), qPrintable(w.foldersMade.error()));
        QTemporaryDir out;
        QVERIFY(test::writeHeldLame(w.folders.program + QStringLiteral("/lame"), lame,
                                    out.filePath(QStringLiteral("started.txt"))));
        // Two encoders may run at once, so "encoding" and "held" start while "waiting" queues
        // behind them.
        w.encoder.setMaxRunning(2);
        QStringList wavs;
        QStringList mp3s;
        for (const char *name : {"done", "encoding", "held", "waiting"}) {
            wavs.append(w.folders.temp() + QLatin1Char('/') + QLatin1String(name) +
                        QStringLiteral(".wav"));
            mp3s.append(out.filePath(QLatin1String(name) + QStringLiteral(".mp3")));
            QVERIFY(writeBytes(wavs.last(), test::toneWav(2)));
        }
        // "waiting" already has an MP3 of its own, to show that a job that never started leaves
        // the old file alone.
        const QByteArray old = QByteArrayLiteral("an old narration");
        QVERIFY(writeBytes(mp3s[3], old));
        // The first WAV is released before its job starts, and every job ends before the others
        // begin, so it finishes whole.
        QVERIFY(test::release(wavs[0]));
        QVERIFY(w.encoder.start(wavs[0], mp3s[0]).ok());
        QVERIFY(w.encoder.waitForAll(QDeadlineTimer(60000)));
        // Feed holds the WAV of "encoding" open, and writing part of a longer tone through it
        // makes the encoder start and write its partial file.
        test::Feed feed(wavs[1]);
        QVERIFY(feed.isOpen());
        for (int i = 1; i < 4; ++i)
            QVERIFY(w.encoder.start(wavs[i], mp3s[i]).ok());
        QVERIFY(feed.write(test::toneWav(10).left(40000)));
        // Waiting for the partial file proves this encoder is under way before closing.
        QTRY_VERIFY(QFile::exists(LameEncoder::PartialPath(mp3s[1])));
        w.window.initialise();
        w.window.show();
        // A grace of 1 ms leaves the three unfinished jobs no time, so closing stops them.
        w.window.setExitGrace(std::chrono::milliseconds(1));

        FinishingWatch watch;
        QVERIFY(w.window.close());

        QCOMPARE(watch.shown, QStringList{QStringLiteral("Finishing 3 MP3 files\u2026")});
        QVERIFY(!w.window.findChild<frmFinishing *>());
        QCOMPARE(w.encoder.leftCount(), 0);
        // Three failures: the job being fed, the held one and the queued one.
        QCOMPARE(w.encoder.takeFailures().size(), 3);
        const QStringList partial =
            QDir(out.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
        // Stopping leaves no partial file behind in the output folder.
        QVERIFY2(partial.isEmpty(), qPrintable(partial.join(QLatin1Char(' '))));
        // Finished before: kept whole. Stopped: nothing. Never started: the old one stays.
        QVERIFY(qAbs(decodedSeconds(lame, mp3s[0]) - 2.0) <= 0.1);
        QVERIFY(!QFile::exists(mp3s[1]));
        QVERIFY(!QFile::exists(mp3s[2]));
        QCOMPARE(readBytes(mp3s[3]), old);
        // Every WAV in the temporary folder goes, done or stopped.
        QCOMPARE(QDir(w.folders.temp()).entryList({QStringLiteral("*.wav")}, QDir::Files),
                 QStringList());
    }

    void closingAfterTheApplicationQuitDoesNotSpin()
    {
        Window w(kSampleStore);
        const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
        if (lame.isEmpty())
            QSKIP("the lame encoder is not installed");
        QVERIFY2(w.foldersMade.ok(), qPrintable(w.foldersMade.error()));
        QTemporaryDir out;
        QVERIFY(test::writeHeldLame(w.folders.program + QStringLiteral("/lame"), lame,
                                    out.filePath(QStringLiteral("started.txt"))));
        // One encoder at a time: "encoding" runs and is fed, while "waiting" queues behind it.
        w.encoder.setMaxRunning(1);
        const QString wav = w.folders.temp() + QStringLiteral("/encoding.wav");
        const QString waiting = w.folders.temp() + QStringLiteral("/waiting.wav");
        QVERIFY(writeBytes(wav, test::toneWav(2)));
        QVERIFY(writeBytes(waiting, test::toneWav(2)));
        test::Feed feed(wav);
        QVERIFY(feed.isOpen());
        const QString mp3 = out.filePath(QStringLiteral("encoding.mp3"));
        QVERIFY(w.encoder.start(wav, mp3).ok());
        QVERIFY(w.encoder.start(waiting, out.filePath(QStringLiteral("waiting.mp3"))).ok());
        QVERIFY(feed.write(test::toneWav(10).left(40000)));
        QTRY_VERIFY(QFile::exists(LameEncoder::PartialPath(mp3)));
        w.window.initialise();
        w.window.show();
        // A one-second grace gives the wait a length worth measuring for CPU use.
        w.window.setExitGrace(std::chrono::milliseconds(1000));

        FinishingWatch watch;
        bool closed = false;
        double cpu = 0;
        double wall = 0;
        // Closed once the application's loop has been told to quit, when no event loop runs.
        QTimer::singleShot(0, this, [&] {
            QCoreApplication::exit(0);
            QElapsedTimer clock;
            clock.start();
            const double before = test::processCpuSeconds();
            closed = w.window.close();
            // CPU time is measured for the whole process, across the same span as the wall clock.
            cpu = test::processCpuSeconds() - before;
            wall = double(clock.nsecsElapsed()) / 1e9;
        });
        // exec runs until the exit above, so the timer fires and close runs inside it before exec
        // returns.
        QApplication::exec();

        QVERIFY(closed);
        // Two are left: the one being fed and the one queued.
        QCOMPARE(watch.shown, QStringList{QStringLiteral("Finishing 2 MP3 files\u2026")});
        // Spinning takes a core, or what a busy machine leaves of one, for the whole wait.
        QVERIFY2(cpu < 0.1 * wall + 0.05,
                 qPrintable(QStringLiteral("%1 s CPU in %2 s").arg(cpu).arg(wall)));
        QCOMPARE(w.encoder.leftCount(), 0);
        // Both jobs fail, since the grace ends before the fed one is done.
        QCOMPARE(w.encoder.takeFailures().size(), 2);
        QVERIFY(!QFile::exists(LameEncoder::PartialPath(mp3)));
        QVERIFY(!QFile::exists(mp3));
        QVERIFY(!QFile::exists(wav));
    }

    void shutdownWithoutTempFolder()
    {
        Window w(kSampleStore);
        w.window.initialise();
        w.window.show();
        // Removed while the program ran.
        QVERIFY(QDir(w.folders.temp()).removeRecursively());
        QVERIFY(w.window.close());
        // The folder is still missing afterwards, so cleanup does not recreate what it empties.
        QVERIFY(!QDir(w.folders.temp()).exists());
    }

    void freshAccount()
    {
        // Nothing of the program's in the data folder, and the store lives elsewhere.
        const ProgramFolders folders{ProgramFolder()};
        // ProgramFolder gives the default data folder, under test paths, which is removed so the
        // start must make it anew.
        QVERIFY(QDir(folders.program).removeRecursively());
        QVERIFY(!QFileInfo::exists(folders.program));
        // The store is set in settings, so no store folder should be made in the program folder.
        SettingsStore().write(Section::MailStore, Key::Path, kSampleStore);

        QTemporaryDir home;
        // Program makes the folders, reads settings and opens the window; home is where it looks
        // for mail programs' stores.
        Program program(folders, home.path());
        program.start();
        // The program folder, its temp folder and its MP3 folder are all made by start.
        for (const QString &folder : {folders.program, folders.temp(), folders.mp3()})
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        QVERIFY(!QFileInfo::exists(folders.store()));
        // No folder problem, so no folder message.
        QVERIFY(!program.folderMessage());
        QVERIFY(program.window().rootNode(QStringLiteral("Mail"))->childCount() > 0);
        QCOMPARE(SettingsStore().read(Section::Storage, Key::MP3Folder), folders.mp3());

        if (sonavell::FindLame(folders.program).isEmpty())
            QSKIP("the lame encoder is not installed");
        // Speech renders to a buffer sink, not a sound device, so the test needs no audio
        // hardware.
        Speech speech(program.settings(), InstalledSpeechEngines(), std::make_unique<BufferSink>());
        Mp3Writer writer(program.settings(), speech, program.encoder(), program.folders());
        // Writing a narration goes through speech, the temporary WAV and the encoder into the MP3
        // folder made at start.
        const Status written =
            writer.WriteStringToDisk(QStringLiteral("Fresh account"), QStringLiteral("Hello."));
        QVERIFY2(written.ok(), qPrintable(written.error()));
        // The encoding runs apart from the write call, so the test waits for it before checking
        // the file.
        QVERIFY(program.encoder().waitForAll(QDeadlineTimer(60000)));
        QVERIFY(program.encoder().takeFailures().isEmpty());
        const QString mp3 = folders.mp3() + QStringLiteral("/Fresh account.mp3");
        QVERIFY2(QFileInfo(mp3).size() > 0, qPrintable(mp3));
    }

    // The first run's settings cannot be saved: the window starts on them all the same and
    // says why they will not be there next time.
    void firstRunSettingsThatCannotBeSaved()
    {
        const QString ini = SettingsStore().fileName();
        // A folder at the settings file's path stops the file being written.
        QVERIFY(QDir().mkpath(ini)); // a folder where the file would be
        // The guard removes the folder even when a check fails early, so later tests can write
        // settings.
        auto cleanup = qScopeGuard([&] { QDir().rmdir(ini); });
        QTemporaryDir home;
        Program program(ProgramFolders{home.filePath(QStringLiteral("sonavell"))}, home.path());
        program.start();
        QMessageBox *message = program.settingsMessage();
        QVERIFY(message && message->isVisible());
        QCOMPARE(message->objectName(), QStringLiteral("msgSettingsNotSaved"));
        QVERIFY(!message->accessibleName().isEmpty());
        QVERIFY2(message->text().contains(ini), qPrintable(message->text()));
        // The defaults are used from memory even though they could not be saved.
        QCOMPARE(program.settings().read(Section::Storage, Key::MP3Folder),
                 program.folders().mp3());
        QCOMPARE(program.settings().read(QStringLiteral("ContactItems"), QStringLiteral("4")),
                 QStringLiteral("Email1Address"));
        // The settings path is still a folder, untouched by the failed save.
        QVERIFY(QFileInfo(ini).isDir());
        message->close();
        // Saved, there is nothing to tell.
        cleanup.dismiss();
        QVERIFY(QDir().rmdir(ini));
        Program saved(ProgramFolders{home.filePath(QStringLiteral("sonavell"))}, home.path());
        saved.start();
        // With the path free, the defaults are saved as a file and no message shows.
        QVERIFY(!saved.settingsMessage());
        QVERIFY(QFileInfo(ini).isFile());
    }

    // Without a store in the settings, the first start looks for the mail programs' stores. One
    // found is opened, named on the status bar and left unwritten; of several, the user is asked
    // which, and the answer is stored; none leaves the program's store folder; a store set
    // stands and nothing is looked for.
    void firstStartFindsTheStores_data()
    {
        QTest::addColumn<int>("profiles");
        QTest::addColumn<bool>("kmail");
        QTest::addColumn<bool>("storeSet");
        // An answer of -1 stands for rejecting the question; otherwise the row is clicked with
        // Open.
        QTest::addColumn<int>("answer");     // the row chosen in the question; -1 closes it
        QTest::addColumn<QString>("opened"); // "~" is the home; empty: the store folder
        // The first profile's folder name holds a non-ASCII letter, a comma and a space, so the
        // path must pass through unchanged.
        QTest::newRow("one profile") << 1 << false << false << -1 << "~/.thunderbird/q1.Zoë, Post";
        QTest::newRow("KMail alone") << 0 << true << false << -1 << "kmail:";
        QTest::newRow("none") << 0 << false << false << -1 << "";
        QTest::newRow("a profile and a store set") << 1 << true << true << -1 << kSampleStore;
        // Two profiles plus the local-mail store make three rows, and row 2 is the local-mail one.
        QTest::newRow("two profiles and KMail: KMail chosen")
            << 2 << true << false << 2 << "kmail:";
        QTest::newRow("two profiles: the second chosen")
            << 2 << false << false << 1 << "~/.thunderbird/a.other";
        // Closing the question opens the first store found, the same one that a single profile
        // opens.
        QTest::newRow("two profiles: the question closed")
            << 2 << false << false << -1 << "~/.thunderbird/q1.Zoë, Post";
    }
    void firstStartFindsTheStores()
    {
        QFETCH(int, profiles);
        QFETCH(bool, kmail);
        QFETCH(bool, storeSet);
        QFETCH(int, answer);
        QFETCH(QString, opened);
        QTemporaryDir home;
        // Only the first profiles entries are written, so a count of 1 writes the first only.
        QList<sonavell::test::FakeProfile> written{
            {QStringLiteral("q1.Zoë, Post"), QStringLiteral("Zoë, Post"), true},
            {QStringLiteral("a.other"), QStringLiteral("other")}};
        if (profiles > 0) {
            QVERIFY(!sonavell::test::WriteProfiles(home.path(), QStringLiteral(".thunderbird"),
                                                   written.mid(0, profiles))
                         .isEmpty());
        }
        if (kmail) {
            // The folders make a maildir at the local-mail location under home, with one new
            // message.
            const QString inbox = home.filePath(QStringLiteral(".local/share/local-mail/inbox"));
            for (const char *sub : {"cur", "new", "tmp"})
                QVERIFY(QDir().mkpath(inbox + QLatin1Char('/') + QLatin1String(sub)));
            QFile mail(inbox + QStringLiteral("/new/1700000000.1.host"));
            QVERIFY(mail.open(QIODevice::WriteOnly));
            mail.write("From: Ada <ada@example.org>\r\nSubject: Kept by KMail\r\n"
                       "Date: Mon, 1 Jun 2026 09:00:00 +0000\r\n\r\nHello.\r\n");
        }
        if (storeSet) {
            SettingsStore().write(Section::MailStore, Key::Path, kSampleStore);
            // sync writes the store path to disk before Program reads it.
            QVERIFY(SettingsStore().sync());
        }
        const ProgramFolders folders{home.filePath(QStringLiteral("sonavell"))};
        // An empty expected path means the program's own store folder under folders.
        const QString expected = opened.isEmpty()
                                     ? folders.store()
                                     : QString(opened).replace(QLatin1Char('~'), home.path());
        Program program(folders, home.path());
        program.start();
        // Each profile is one store, and the local-mail store adds one.
        const int found = profiles + (kmail ? 1 : 0);
        frmChooseStore *question = program.storeQuestion();
        // The question appears only for more than one store found and no store set.
        QCOMPARE(question != nullptr, found > 1 && !storeSet);
        if (question) {
            // Asked before the window shows a tree of the wrong store.
            QVERIFY(question->isVisible());
            // The window stays hidden while the question is open.
            QVERIFY(!program.window().isVisible());
            auto *list = question->findChild<QListWidget *>(QStringLiteral("lstStores"));
            QVERIFY(list && !list->accessibleName().isEmpty());
            QCOMPARE(list->count(), found);
            // Each with what it holds.
            QVERIFY2(list->item(0)->text().contains(QStringLiteral("2 contacts")),
                     qPrintable(list->item(0)->text()));
            if (kmail)
                QVERIFY2(list->item(2)->text().contains(QStringLiteral("1 mail,")),
                         qPrintable(list->item(2)->text()));
            if (answer >= 0) {
                list->setCurrentRow(answer);
                QTest::mouseClick(
                    question->findChild<QPushButton *>(QStringLiteral("cmdOpenStore")),
                    Qt::LeftButton);
            } else {
                question->reject();
            }
            // The window shows once the question is answered or closed, which may come after the
            // click returns.
            QTRY_VERIFY(program.window().isVisible());
        }
        QCOMPARE(program.store().path, expected);
        QVERIFY(program.window().isVisible());
        if (kmail && expected == KMailStore)
            QVERIFY(program.window().rootNode(QStringLiteral("Mail"))->childCount() == 1);
        const auto *note = program.window().findChild<QLabel *>(QStringLiteral("lblOpenedStore"));
        // The status-bar note appears whenever a store was found and none was set, whether it was
        // chosen or found alone.
        QCOMPARE(note != nullptr, found > 0 && !storeSet);
        if (note) {
            QVERIFY(note->isVisible() && !note->accessibleName().isEmpty());
            QVERIFY2(note->text().contains(QDir::toNativeSeparators(expected)) ||
                         note->text().contains(QStringLiteral("KMail")),
                     qPrintable(note->text()));
        }
        // Only an answer is stored: a store found alone stays unwritten, to follow the user's
        // programs.
        const bool stored = storeSet || (question && answer >= 0);
        // The settings file exists in every row, even when no store path is written into it.
        QVERIFY(QFileInfo(SettingsStore().fileName()).isFile());
        QCOMPARE(SettingsStore().contains(Section::MailStore, Key::Path), stored);
        if (stored)
            QCOMPARE(SettingsStore().read(Section::MailStore, Key::Path), expected);
        // Options starts from the store opened, lists what was found, and OK leaves an unwritten
        // store unwritten.
        program.window().showOptions(frmConfig::Tab::MailStore);
        frmConfig *options = program.window().optionsDialog();
        QLineEdit *path = options->findChild<QLineEdit *>(QStringLiteral("txtStorePath"));
        QCOMPARE(path->text(), program.store().path);
        auto *listed = options->findChild<QListWidget *>(QStringLiteral("lstFoundStores"));
        QVERIFY(listed);
        // The list is enabled once the search in Options is done; with nothing found, it may stay
        // disabled.
        QTRY_VERIFY(listed->isEnabled() || found == 0);
        if (found > 0)
            QCOMPARE(listed->count(), found);
        // Saving must not write a store path that was only found.
        QVERIFY(options->SaveSettings());
        QCOMPARE(SettingsStore().contains(Section::MailStore, Key::Path), stored);
        options->close();
        if (!stored)
            return;
        // Asked once: the next start opens the answer without a question.
        Program again(folders, home.path());
        again.start();
        QVERIFY(!again.storeQuestion());
        QCOMPARE(again.store().path, expected);
    }

    // The feed is served from the start while the setting is on, stops and starts again as
    // Options and the Listen on Your Phone window turn it off and on, moves to a new address
    // when one is made, tells why it cannot be served, and ends with the program.
    void phoneFeedFollowsTheSetting()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
            QSKIP("curl is not installed");
        // A probe server takes a free port from the system and closes when its scope ends, leaving
        // the port for the feed.
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::AnyIPv4));
            port = probe.serverPort();
        }
        // A fixed token makes the feed's address known to the test.
        const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
        // The feed lives under the token, so a wrong token gets a 404 and no server gives 0.
        const auto feedAt = [port](const QString &secret) {
            return QStringLiteral("http://127.0.0.1:%1/%2/feed.xml").arg(port).arg(secret);
        };
        {
            SettingsStore settings;
            settings.write(Section::MailStore, Key::Path, kSampleStore);
            settings.write(Section::Phone, Key::OfferFeed, QStringLiteral("True"));
            settings.write(Section::Phone, Key::FeedPort, QString::number(port));
            settings.write(Section::Phone, Key::FeedToken, token);
            QVERIFY(settings.sync());
        }
        QTemporaryDir home;
        auto program = std::make_unique<Program>(
            ProgramFolders{home.filePath(QStringLiteral("sonavell"))}, home.path());
        program->start();
        frmMain &window = program->window();
        QVERIFY(!window.findChild<QMessageBox *>(QStringLiteral("msgPhoneFeed")));
        // The feed answers as soon as start returns, and no message about it is shown.
        QCOMPARE(httpStatus(feedAt(token)), 200);

        // Off in Options: nothing answers on the port any more.
        window.findChild<QAction *>(QStringLiteral("mnuOptions"))->trigger();
        frmConfig *options = window.optionsDialog();
        QVERIFY(options && options->isVisible());
        auto *offer = options->findChild<QCheckBox *>(QStringLiteral("chkOfferFeed"));
        QVERIFY(offer && offer->isChecked());
        offer->setChecked(false);
        options->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        // OK in Options saves the setting off and stops the server at once.
        QCOMPARE(httpStatus(feedAt(token)), 0);

        // On again from the window a phone user opens: the same address works again.
        window.findChild<QAction *>(QStringLiteral("mnuListenOnPhone"))->trigger();
        auto *listen = window.findChild<QDialog *>(QStringLiteral("frmListenOnPhone"));
        QVERIFY(listen && listen->isVisible());
        // The checkbox in the Listen on Your Phone window turns the feed on again with the same
        // token.
        listen->findChild<QCheckBox *>(QStringLiteral("chkOfferFeed"))->click();
        QCOMPARE(httpStatus(feedAt(token)), 200);

        // A new address made in Options while the window is open: the old one is refused at
        // once, and the window shows the new one.
        window.findChild<QAction *>(QStringLiteral("mnuOptions"))->trigger();
        // The same options dialog comes back, so offer still points at its checkbox, which now
        // shows the feed on again.
        QVERIFY(offer->isChecked());
        // A new address makes a new token, saved with OK.
        options->findChild<QPushButton *>(QStringLiteral("cmdNewAddress"))->click();
        options->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        const QString newToken = program->settings().read(Section::Phone, Key::FeedToken);
        QVERIFY(newToken != token);
        // The old token is refused with 404 while the server keeps running under the new one.
        QCOMPARE(httpStatus(feedAt(token)), 404);
        QCOMPARE(httpStatus(feedAt(newToken)), 200);
        // The open Listen window updates to the new token without being reopened.
        QVERIFY(listen->findChild<QLineEdit *>(QStringLiteral("txtFeedAddress"))
                    ->text()
                    .contains(newToken));
        // Opened again from the menu, the window is the same one.
        window.findChild<QAction *>(QStringLiteral("mnuListenOnPhone"))->trigger();
        // Reopening from the menu raises the existing window rather than making another.
        QCOMPARE(window.findChildren<QDialog *>(QStringLiteral("frmListenOnPhone")).size(), 1);
        listen->close();

        // The program's end takes the feed off the network.
        program.reset();
        QCOMPARE(httpStatus(feedAt(newToken)), 0);

        // Another program on the port: the window starts and says why there is no feed.
        QTcpServer squatter;
        // A listener holding the port makes the next start fail to serve the feed.
        QVERIFY(squatter.listen(QHostAddress::AnyIPv4, port));
        program = std::make_unique<Program>(
            ProgramFolders{home.filePath(QStringLiteral("sonavell"))}, home.path());
        program->start();
        auto *message = program->window().findChild<QMessageBox *>(QStringLiteral("msgPhoneFeed"));
        QVERIFY(message && message->isVisible());
        QVERIFY2(message->text().contains(QString::number(port)), qPrintable(message->text()));
        QVERIFY(!message->accessibleName().isEmpty());
        message->close();
        // The feed problem does not stop the tree from loading.
        QVERIFY(program->window().rootNode(QStringLiteral("Mail"))->childCount() > 0);
    }

    void programFolderInTheWay_data()
    {
        // Each row puts a plain file where one of the program's folders must be made.
        QTest::addColumn<QString>("file"); // below the program folder's parent
        QTest::newRow("a file named like the program folder") << "sonavell";
        QTest::newRow("a file named temp") << "sonavell/temp";
        QTest::newRow("a file named MP3") << "sonavell/MP3";
    }
    void programFolderInTheWay()
    {
        QFETCH(QString, file);
        QTemporaryDir home;
        // For "sonavell" the parent is home itself; for the others it is home/sonavell, made as a
        // real folder.
        QVERIFY(QDir(home.path()).mkpath(QFileInfo(file).path()));
        {
            QFile f(home.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        SettingsStore().write(Section::MailStore, Key::Path, kSampleStore);

        Program program(ProgramFolders{home.filePath(QStringLiteral("sonavell"))}, home.path());
        program.start();
        // The window still starts with its tree, and says which folder could not be made.
        QCOMPARE(program.window().tree()->topLevelItemCount(), 5);
        QVERIFY(program.window().rootNode(QStringLiteral("Mail"))->childCount() > 0);
        QMessageBox *message = program.folderMessage();
        QVERIFY(message && message->isVisible());
        QCOMPARE(message->objectName(), QStringLiteral("msgProgramFolder"));
        QVERIFY2(message->text().contains(home.filePath(file)), qPrintable(message->text()));
        // The file that blocked the folder is left in place.
        QVERIFY(QFileInfo(home.filePath(file)).isFile());
        message->close();
    }
};

int main(int argc, char **argv)
{
    // Captions hold local times: fix the zone so they read the same on every machine.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library read the new TZ before QApplication and the tests format any
    // times.
    tzset();
    QApplication app(argc, argv);
    // One object holds every test; qExec runs them with the command line's test selection.
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
