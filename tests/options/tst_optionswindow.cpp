/*
 * Drives the main window and its options dialog through actions, clicks and keys. The tests check
 * that the dialog is modeless and opens only once, that closing the main window discards its
 * edits, that a store problem leads to the store tab, and that saved options steer the next
 * export. MainWindow wraps the Window fixture with an ini file in a temporary folder and calls
 * initialise. openOptions triggers a named QAction and returns the window's current dialog.
 * UrlCatcher keeps file URLs away from the desktop, and wavRate reads a sample rate from a WAV
 * header.
 */
#include "../shell/windowfixture.h"
#include "../speech/playback.h"
#include "../unusablestores.h"
#include "optionsfixture.h"

#include "narration/narration.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtEndian>

using namespace sonavell;
using namespace sonavell::test;

namespace {

// Keeps the desktop's file browser shut while a batch hands its folder over.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // While a catcher lives, file: URLs opened through QDesktopServices go to open() and not to
    // the desktop. The destructor removes the handler, so only one catcher should exist at a time.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

// The main window over a store, with settings of its own and the first run done.
struct MainWindow
{
    // settingsDir is declared before w, so it exists when w receives its ini path and is removed
    // only after w is destroyed.
    explicit MainWindow(const QString &store)
        : w(store, QString(), settingsDir.filePath(QStringLiteral("sonavell.ini")))
    {
        w.window.initialise();
    }
    // Returns whatever optionsDialog() holds after the trigger; if a dialog is already open, a
    // second call returns that same dialog.
    frmConfig *openOptions(const char *entry)
    {
        w.window.findChild<QAction *>(QLatin1String(entry))->trigger();
        return w.window.optionsDialog();
    }
    QString iniText() const { return fileText(w.settings.fileName()); }

    QTemporaryDir settingsDir;
    Window w;
};

int wavRate(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = f.read(28);
    // In the canonical WAV header, the sample rate is a little-endian 32-bit value at byte 24;
    // bytes 22 56 00 00 give 22050. A missing or short file gives 0, so the caller's comparison
    // fails instead of reading past the data.
    return header.size() < 28 ? 0 : int(qFromLittleEndian<quint32>(header.constData() + 24));
}

} // namespace

class TestOptionsWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Fixes the default locale, so locale-dependent formatting is the same on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void opensModelessAndOnce_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("View > Options") << "mnuOptions";
        QTest::newRow("toolbar button 5") << "tbOptions";
    }

    void opensModelessAndOnce()
    {
        QFETCH(QString, entry);
        MainWindow m(kSampleStore);
        m.w.window.show();
        QPointer<frmConfig> first = m.openOptions(qPrintable(entry));
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QVERIFY(!first->isModal());
        QCOMPARE(first->windowTitle(), QStringLiteral("Sonavell Configuration"));
        // Open: brought forward as it is, edits and tab kept.
        auto *tabs = child<QTabWidget>(first, "SSTab1");
        // Tab 2 must survive the second open, which shows the same instance was raised, not
        // rebuilt.
        tabs->setCurrentIndex(2);
        QCOMPARE(m.openOptions(qPrintable(entry)), first.data());
        QCOMPARE(tabs->currentIndex(), 2);
        // The main window stays usable meanwhile.
        m.w.window.findChild<QAction *>(QStringLiteral("mnuExpandNode"))->trigger();
        first->close();
        // The QPointer clears only when the dialog is deleted, so closing must destroy it; the
        // next dialog then starts again on tab 0.
        QTRY_VERIFY(!first);
        frmConfig *second = m.openOptions(qPrintable(entry));
        QVERIFY(second);
        QCOMPARE(child<QTabWidget>(second, "SSTab1")->currentIndex(), 0);
        second->close();
    }

    // Closing the main window closes the dialog and stores none of its edits.
    void closingTheMainWindowWritesNothing()
    {
        MainWindow m(kSampleStore);
        m.w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m.w.window));
        // Snapshot taken before the dialog exists; after sync() flushes the settings, the file
        // must match it byte for byte.
        const QString before = m.iniText();
        QPointer<frmConfig> dialog = m.openOptions("mnuOptions");
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // Removing row 0 and toggling the checkbox leaves unsaved edits; the list shows three
        // fields afterwards.
        child<QListWidget>(dialog, "lstSelected")->setCurrentRow(0);
        child<QPushButton>(dialog, "cmdRemove")->click();
        child<QCheckBox>(dialog, "chkUseDir")->click();
        QCOMPARE(entries(child<QListWidget>(dialog, "lstSelected")),
                 (QStringList{"Start", "End", "Body"}));
        QVERIFY(m.w.window.close());
        QTRY_VERIFY(!dialog);
        QVERIFY(m.w.settings.sync());
        QCOMPARE(m.iniText(), before);
    }

    // The store problem message offers the tab where the store is chosen.
    void storeProblemOpensTheMailStoreTab()
    {
        QTemporaryDir dir;
        const QString store = makeUnusableStore(dir, "empty folder");
        QVERIFY(!store.isEmpty());
        MainWindow m(store);
        m.w.settings.write(Section::MailStore, Key::Path, store);
        m.w.window.show();
        // Activation is delivered by hand, so the store check does not depend on the window
        // manager granting focus.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&m.w.window, &activate);
        QMessageBox *box = nullptr;
        // The assignment inside QTRY_VERIFY keeps the box that was found for the steps below.
        QTRY_VERIFY((box = m.w.window.findChild<QMessageBox *>(QStringLiteral("msgStoreProblem"))));
        auto *offer = box->findChild<QPushButton *>(QStringLiteral("cmdOpenStoreOptions"));
        QVERIFY(offer);
        QVERIFY(!offer->accessibleName().isEmpty());
        offer->click();
        frmConfig *dialog = m.w.window.optionsDialog();
        QVERIFY(dialog);
        QCOMPARE(child<QTabWidget>(dialog, "SSTab1")->currentIndex(),
                 int(frmConfig::Tab::MailStore));
        QCOMPARE(child<QLineEdit>(dialog, "txtStorePath")->text(), store);
        // The state label may be filled after the dialog opens, so it is polled.
        QTRY_VERIFY(child<QLabel>(dialog, "lblStoreState")->text().startsWith(u"Not usable now:"));
        dialog->close();
    }

    // After OK the next export speaks the new fields with the new voice into the new folder.
    void nextExportFollowsTheSavedOptions()
    {
        // The export writes MP3 files, which needs lame.
        if (FindLame(QString()).isEmpty())
            QSKIP("lame is not installed");
        const QString voiceName = QStringLiteral("eSpeak NG English (America)");
        MainWindow m(kSampleStore);
        UrlCatcher catcher;
        m.w.window.show();
        const QString folder = m.settingsDir.filePath(QStringLiteral("spoken"));
        QVERIFY(QDir().mkpath(folder));
        QPointer<frmConfig> dialog = m.openOptions("mnuOptions");
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        if (child<QComboBox>(dialog, "cboVoice")->findText(voiceName) < 0)
            QSKIP("eSpeak NG's US English voice is not installed");
        // Mail: the subject alone.
        auto *type = child<QComboBox>(dialog, "cboMessageType");
        // The two Down presses move from the initial type to Mail Items; using keys makes the
        // change arrive as user input would.
        type->setFocus(Qt::TabFocusReason);
        QTest::keyClick(type, Qt::Key_Down);
        QTest::keyClick(type, Qt::Key_Down);
        QCOMPARE(type->currentText(), QStringLiteral("Mail Items"));
        auto *selected = child<QListWidget>(dialog, "lstSelected");
        // Row 2 goes before row 0 so the first removal does not shift the second. With three rows,
        // removing 0 first would move the old row 2 to index 1. Only the old row 1, Subject,
        // remains.
        for (int row : {2, 0}) {
            selected->setCurrentRow(row);
            child<QPushButton>(dialog, "cmdRemove")->click();
        }
        QCOMPARE(entries(selected), QStringList{"Subject"});
        child<QLineEdit>(dialog, "txtStorageDir")->setText(folder);
        child<QComboBox>(dialog, "cboVoice")->setEditText(voiceName);
        child<QPushButton>(dialog, "cmdOK")->click();
        QTRY_VERIFY(!dialog);

        // Checking the first mail item puts it in the batch that mnuSave exports.
        QTreeWidgetItem *item = m.w.window.rootNode(MessageTypes::Mail)->child(0);
        item->setCheckState(0, Qt::Checked);
        QSignalSpy finished(&m.w.window, &frmMain::batchFinished);
        m.w.window.findChild<QAction *>(QStringLiteral("mnuSave"))->trigger();
        // The batch may already have finished by this point, in which case wait() would time out,
        // so the count is checked first.
        QVERIFY(finished.count() == 1 || finished.wait(120000));
        QVERIFY2(m.w.window.lastBatchFailures().isEmpty(),
                 qPrintable(m.w.window.lastBatchFailures().value(0).reason));

        // The narration is composed again from the saved settings to learn the title and body the
        // export used.
        const auto narration =
            ComposeNarration(MessageTypes::Mail, item->data(0, NodeRole::Tag).toString(),
                             m.w.session, m.w.items, m.w.settings);
        QVERIFY(narration);
        QCOMPARE(narration->body.count(QStringLiteral("<emph>")), 1);
        QVERIFY(narration->body.contains(QLatin1String("Subject")));
        // Exactly one MP3 must be in the chosen folder, named after the narration's title.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.mp3")}, QDir::Files),
                 QStringList{narration->title + QStringLiteral(".mp3")});
        // eSpeak NG speaks at 22,050 Hz, the first run's voice at 16,000.
        const QString wav = m.w.folders.temp() + u'/' + narration->title + QStringLiteral(".wav");
        QCOMPARE(wavRate(wav), 22050);
        // The length of the subject alone, said by that voice.
        SpeechEngines engines = InstalledSpeechEngines();
        SpeechVoice voice(engines);
        QVERIFY(voice.selectByName(voiceName).ok());
        BufferSink reference;
        QVERIFY(voice.speak(narration->body, reference).ok());
        // Compares the exported WAV with a fresh rendering of the same body by the chosen voice.
        // For example, 104000 samples against 100000 gives 1.04 and passes, while 1.05 fails.
        const double ratio =
            double(wavSamples(wav).size()) / double(reference.buffer().samples.size());
        QVERIFY2(std::abs(ratio - 1.0) < 0.05, qPrintable(QString::number(ratio)));
        // The finished batch hands the folder over as a file URL, which the catcher records.
        QCOMPARE(catcher.urls.value(0).toLocalFile(), folder);
    }
};

// QTEST_MAIN gives the widgets the full application object they need.
QTEST_MAIN(TestOptionsWindow)
#include "tst_optionswindow.moc"
