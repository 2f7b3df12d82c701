// What a new user meets first: the store found or not found, the Mail Store and Phone tabs, the
// Listen on Your Phone window's choices, and the end of the first Save to MP3.

#include "windowfixture.h"

#include "options/frmlistenonphone.h"
#include "platform/feedaddress.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

using namespace sonavell;

namespace {

const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef");

// Creates the parent folders first, then writes. The result is true only when the file opens and
// every byte is written. The mkpath result is not checked, so a folder that cannot be made shows
// up as a failed open.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// KMail's local inbox and a KOrganizer calendar that holds one event and nothing else.
bool layKMail(const QString &home)
{
    // The same calendar path is written as the file and named in the resource config's Path key,
    // so the lookup finds the calendar through that config. QFile::encodeName gives the path in
    // the file system's own encoding.
    const QString calendar = home + QStringLiteral("/.local/share/korganizer/std.ics");
    // The && chain stops at the first step that fails, so this is true only when all four steps
    // succeed. The message goes in new/, and an empty cur/ is made beside it, as a maildir has
    // both.
    return writeFile(home + QStringLiteral("/.local/share/local-mail/inbox/new/1700000000.1.host"),
                     "From: Ada <ada@example.org>\r\nSubject: Kept by KMail\r\n\r\nHello.\r\n") &&
           QDir().mkpath(home + QStringLiteral("/.local/share/local-mail/inbox/cur")) &&
           writeFile(calendar, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:e1\r\n"
                               "DTSTART:20260601T090000Z\r\nDTEND:20260601T100000Z\r\n"
                               "SUMMARY:Planning\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n") &&
           writeFile(home + QStringLiteral("/.config/akonadi_ical_resource_0rc"),
                     "[General]\nPath=" + QFile::encodeName(calendar) + "\n");
}

} // namespace

// Qt Test runs each private slot as a test. Each _data slot gives rows to the test of the same
// name, and QFETCH reads them.
class TestNewUser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // QStandardPaths uses test locations, so the user's real settings and data are neither
        // read nor changed.
        QStandardPaths::setTestModeEnabled(true);
        // An English (US) locale keeps the message texts and numbers the same as the strings
        // compared below.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The message names what was looked for; a settings key only when the user set one.
    void storeNotRead_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QStringList>("saysNot");
        // With no store set, the message lists the places searched and points to the tab. It must
        // not name a settings section.
        QTest::newRow("nothing found")
            << false
            << QStringList{"Thunderbird profiles, Evolution, KMail", "Mail Store tab of Options"}
            << QStringList{"section \"MailStore\""};
        // With a store set but missing, the message names the section and key that hold it. It
        // must not say "looked for".
        QTest::newRow("a store set that is gone")
            << true << QStringList{"section \"MailStore\", key \"Path\""}
            << QStringList{"looked for"};
    }

    void storeNotRead()
    {
        QFETCH(bool, set);
        QFETCH(QStringList, says);
        QFETCH(QStringList, saysNot);
        QTemporaryDir dir;
        // This path is inside the temporary folder and is never created, so the store cannot be
        // read.
        const QString missing = dir.filePath(QStringLiteral("store"));
        Window w(missing, QString(), dir.filePath(QStringLiteral("sonavell.ini")));
        if (set) {
            // The key is synced to disk before initialise(), so the window reads it at start.
            w.settings.write(Section::MailStore, Key::Path, missing);
            QVERIFY(w.settings.sync());
        }
        // The spy exists before initialise() so that an early signal is still counted.
        QSignalSpy told(&w.window, &frmMain::storeProblemShown);
        w.window.initialise();
        w.window.show();
        // QTRY_COMPARE keeps processing events until the message has been shown exactly once.
        QTRY_COMPARE(told.count(), 1);
        const auto *box = w.window.findChild<QMessageBox *>(QStringLiteral("msgStoreProblem"));
        QVERIFY(box);
        // On failure, QVERIFY2 prints the box's whole text.
        for (const QString &part : says)
            QVERIFY2(box->text().contains(part), qPrintable(box->text()));
        for (const QString &part : saysNot)
            QVERIFY2(!box->text().contains(part), qPrintable(box->text()));
        // Besides the box, a label in the window also points to the Mail Store tab.
        const auto *note = w.window.findChild<QLabel *>(QStringLiteral("lblNoStore"));
        QVERIFY(note);
        QVERIFY(note->text().contains(QLatin1String("Mail Store tab")));
    }

    // The Mail Store tab: the store in the box is the one marked in the list of stores found,
    // and a calendar's tasks and notes count only when there are some.
    void mailStoreTab()
    {
        QTemporaryDir home;
        QVERIFY(layKMail(home.path()));
        // The lookup searches the temporary home built just above, not the real one.
        const StoreLookup lookup{UserFolders::ofHome(home.path()), nullptr, kSampleStore};
        Window w(kSampleStore, QString(), home.filePath(QStringLiteral("sonavell.ini")), QString(),
                 lookup);
        w.window.show();
        w.window.showOptions(frmConfig::Tab::MailStore);
        frmConfig *options = w.window.optionsDialog();
        auto *found = options->findChild<QListWidget *>(QStringLiteral("lstFoundStores"));
        auto *path = options->findChild<QLineEdit *>(QStringLiteral("txtStorePath"));
        // The list is filled by a search that finishes later. The test waits until it is enabled
        // before counting entries.
        QTRY_VERIFY(found->isEnabled());
        QCOMPARE(found->count(), 2); // KMail, the store folder
        // Typing a path that is in the list makes its entry current. Each entry keeps its path
        // under Qt::UserRole.
        path->setText(KMailStore);
        QCOMPARE(found->currentItem()->data(Qt::UserRole).toString(), KMailStore);
        QCOMPARE(found->selectedItems().size(), 1);
        // As Use Profile puts a profile's folder into the box.
        path->setText(home.filePath(QStringLiteral("elsewhere")));
        // A path that is not in the list leaves no entry current and none selected.
        QVERIFY(!found->currentItem());
        QVERIFY(found->selectedItems().isEmpty());

        // On failure, error() explains why; QVERIFY2 prints it.
        const auto holding = frmMain::FoldersHolding(KMailStore, lookup);
        QVERIFY2(holding, qPrintable(holding.error()));
        // The laid-out calendar has one event and no tasks or notes, so only Inbox and Calendar
        // are held.
        QCOMPARE(*holding, (QList<DefaultFolder>{DefaultFolder::Inbox, DefaultFolder::Calendar}));
        path->setText(KMailStore);
        auto *state = options->findChild<QLabel *>(QStringLiteral("lblStoreState"));
        // The state label changes after the path does, so the test waits for the "Usable" text.
        QTRY_VERIFY(state->text().startsWith(QLatin1String("Usable")));
        // Folders with items are listed after "It holds:". Appointments come from the one event
        // and Mail from the inbox message. The rest are listed as empty.
        QCOMPARE(state->text(), QStringLiteral("Usable now. It holds: Appointments, Mail. Empty: "
                                               "Contacts, Tasks, Notes."));
    }

    // The Phone tab gives the address and says where its QR code is.
    void phoneTab_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }

    void phoneTab()
    {
        QFETCH(bool, on);
        QTemporaryDir dir;
        Window w(kSampleStore, QString(), dir.filePath(QStringLiteral("sonavell.ini")));
        if (on) {
            // A fixed port and token make the expected address predictable.
            w.settings.write(Section::Phone, Key::OfferFeed, QStringLiteral("True"));
            w.settings.write(Section::Phone, Key::FeedPort, QStringLiteral("50123"));
            w.settings.write(Section::Phone, Key::FeedToken, kToken);
            QVERIFY(w.settings.sync());
        }
        w.window.show();
        w.window.showOptions(frmConfig::Tab::Phone);
        frmConfig *options = w.window.optionsDialog();
        const auto *where = options->findChild<QLabel *>(QStringLiteral("lblListenWindow"));
        QVERIFY(where && where->isVisible());
        QVERIFY(where->text().contains(QStringLiteral("Listen on Your Phone")));
        const QString address =
            options->findChild<QLineEdit *>(QStringLiteral("txtPhoneFeedAddress"))->text();
        const QStringList local = LocalAddresses();
        if (!on)
            QCOMPARE(address, QStringLiteral("none while the feed is off"));
        else if (local.isEmpty())
            QCOMPARE(address, QStringLiteral("none: no network a phone could reach"));
        else
            QCOMPARE(address,
                     QStringLiteral("http://%1:50123/%2/feed.xml").arg(local.first(), kToken));
        // Turned on here, the address comes with OK.
        if (!on) {
            // Turning the feed on in the tab gives no address until OK is pressed.
            options->findChild<QCheckBox *>(QStringLiteral("chkOfferFeed"))->setChecked(true);
            QCOMPARE(options->findChild<QLineEdit *>(QStringLiteral("txtPhoneFeedAddress"))->text(),
                     QStringLiteral("made when you press OK"));
        }
    }

    // The address chosen is the one shown first next time, until it is no longer this
    // computer's; the Options' Phone tab shows the same one.
    void chosenAddressKept()
    {
        QTemporaryDir dir;
        // Settings are used directly here, with no main window.
        SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
        settings.write(Section::Phone, Key::OfferFeed, QStringLiteral("True"));
        settings.write(Section::Phone, Key::FeedPort, QStringLiteral("50123"));
        settings.write(Section::Phone, Key::FeedToken, kToken);
        QVERIFY(settings.sync());
        // These two addresses are passed to the dialogs as this computer's.
        const QStringList addresses{"192.168.1.20", "10.0.0.7"};
        {
            // The first dialog lives in its own scope, so the choice is read back from disk after
            // that dialog is gone.
            frmListenOnPhone first(settings, addresses);
            first.show();
            auto *list = first.findChild<QListWidget *>(QStringLiteral("lstAddresses"));
            // With no address chosen yet, the first one given is current.
            QCOMPARE(list->currentItem()->text(), addresses[0]);
            // Changing the row changes the feed URL at once.
            list->setCurrentRow(1);
            QVERIFY(first.feedUrl().contains(addresses[1]));
        }
        // A fresh store reads the file, which shows the choice was written to disk under FeedHost.
        QCOMPARE(SettingsStore(settings.fileName()).read(Section::Phone, Key::FeedHost, QString()),
                 addresses[1]);
        frmListenOnPhone again(settings, addresses);
        again.show();
        QVERIFY(again.feedUrl().contains(addresses[1]));
        // The kept address now comes first in the list.
        QCOMPARE(again.findChild<QListWidget *>(QStringLiteral("lstAddresses"))->item(0)->text(),
                 addresses[1]);
        QCOMPARE(ChosenFeedUrl(settings, addresses), again.feedUrl());
        // Gone from this computer: the first address there is.
        QCOMPARE(ChosenFeedHost(settings, {"172.16.0.9"}), QStringLiteral("172.16.0.9"));
    }

    // New Address here: written at once, the old address gone, the window told.
    void newAddressHere()
    {
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
        settings.write(Section::Phone, Key::OfferFeed, QStringLiteral("True"));
        // No port is written here; only the token matters to this test.
        settings.write(Section::Phone, Key::FeedToken, kToken);
        QVERIFY(settings.sync());
        frmListenOnPhone dialog(settings, {"192.168.1.20"});
        dialog.show();
        // The spy is made before the click so the signal is counted.
        QSignalSpy changed(&dialog, &frmListenOnPhone::addressChanged);
        dialog.findChild<QPushButton *>(QStringLiteral("cmdNewAddress"))->click();
        QCOMPARE(changed.count(), 1);
        // A fresh store reads the file, which shows the new token was saved without pressing OK.
        const QString token =
            SettingsStore(settings.fileName()).read(Section::Phone, Key::FeedToken, QString());
        QVERIFY(IsFeedToken(token));
        // The new token must differ from the old one and appear in the dialog's URL.
        QVERIFY(token != kToken);
        QVERIFY(dialog.feedUrl().contains(token));
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("lblFeedState"))
                    ->text()
                    .contains(QLatin1String("new address")));
    }

    // Where no file browser shows the folder, a message says the batch is done and where the
    // files are; where one does, nothing more is said.
    void batchEnd_data()
    {
        QTest::addColumn<bool>("browser");
        QTest::newRow("no file browser") << false;
        QTest::newRow("a file browser") << true;
    }

    void batchEnd()
    {
        QFETCH(bool, browser);
        // With a handler set, file URLs go to the catcher's open slot. The slot records them
        // instead of reaching the desktop.
        OpenedUrls catcher;
        if (browser)
            QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QTemporaryDir dir;
        Window w(kSampleStore, QString(), dir.filePath(QStringLiteral("sonavell.ini")));
        w.window.initialise();
        w.window.show();
        QTreeWidgetItem *notes = w.window.rootNode(MessageTypes::Notes);
        QVERIFY(notes);
        // Checking one note makes a batch of exactly one item.
        notes->child(0)->setCheckState(0, Qt::Checked);
        QSignalSpy finished(&w.window, &frmMain::batchFinished);
        w.window.SaveSelectedNodesToDisk();
        // Saving can be slow, so the wait is up to a minute.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        // The handler is removed before the catcher is destroyed at the end of the test.
        if (browser)
            QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        const auto *done = w.window.findChild<QMessageBox *>(QStringLiteral("msgBatchDone"));
        // The done message appears exactly when no folder was opened.
        QCOMPARE(done != nullptr, !browser);
        QCOMPARE(catcher.urls.size(), browser ? 1 : 0);
        if (done) {
            // One checked note gives "1 of 1".
            QVERIFY2(done->text().contains(QLatin1String("1 of 1 items were saved")),
                     qPrintable(done->text()));
            // The message shows the folder with the platform's own separators, so the comparison
            // converts it the same way.
            QVERIFY2(done->text().contains(QDir::toNativeSeparators(w.writer.StorageFolder())),
                     qPrintable(done->text()));
        }
    }
};

QTEST_MAIN(TestNewUser)
#include "tst_newuser.moc"
