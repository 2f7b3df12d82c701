/*
 * Checks the main window's menus and toolbar, the check box cascade in its tree, expand, collapse
 * and speak commands, its layout at several sizes, Help, the About box, and the registry readers
 * that find a system-information program. Each test builds its own Window fixture and usually
 * calls initialise() before working on tree nodes found with rootNode(). Actions are found and
 * triggered by object name, so the tests depend on those names as much as on the texts.
 * writeScript makes shell scripts that leave a marker file when they run, and the
 * system-information test uses them alongside the fixture's record of started processes. Registry
 * readers are tested on an in-memory registry and on one built from PATH.
 */
#include "windowfixture.h"

#include "about/frmabout.h"
#include "common/programfolder.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

using namespace sonavell;

namespace {

// Finds an action anywhere under window by object name; the result is null when no action has that
// name.
QAction *action(const QWidget &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// A small program that writes its arguments into a file when it runs.
QString writeScript(const QString &path, const QString &marker)
{
    // An empty string tells the caller that the script could not be written; every caller checks
    // for it.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // Renamed into place, so that a test that sees the marker sees all of it.
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
                .arg(marker)
                .toUtf8());
    // Closed before the permissions change so that the written text is on disk before the script
    // can run.
    f.close();
    // Executable by its owner only; the result of setPermissions is not checked.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The key whose PATH value names a system-information command, possibly with arguments.
const QString kMsInfoKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
// The key whose MSINFO value names the folder that holds MSINFO32.EXE.
const QString kLocationKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void menusInOrder()
    {
        Window w(kSampleStore);
        // Compared as texts, so the access keys in the titles are part of the check.
        const QList<QAction *> menus = w.window.menuBar()->actions();
        QStringList titles;
        for (QAction *m : menus)
            titles << m->text();
        QCOMPARE(titles, (QStringList{"&File", "&View", "&Help"}));
        const QList<QStringList> entries = {
            {"mnuSave", "Save to &MP3", "mnuSpeakSelected", "&Speak Selected Item", "mnuExit",
             "&Exit"},
            {"mnuExpandNode", "&Expand Node", "mnuCollapseNode", "&Collapse Node", "mnuOptions",
             "&Options", "mnuListenOnPhone", "Listen on Your &Phone…"},
            {"mnuHelpContents", "&Contents", "mnuHelpAbout", "&About"},
        };
        // Running past entries is impossible here, because the titles check above fixed the count
        // at three.
        for (int m = 0; m < menus.size(); ++m) {
            QStringList got;
            // Separators are actions too and would show up as empty names and texts, so the exact
            // lists also show that no menu has one.
            for (QAction *a : menus[m]->menu()->actions())
                got << a->objectName() << a->text();
            QCOMPARE(got, entries[m]);
        }
    }

    void toolbarInOrder()
    {
        Window w(kSampleStore);
        const auto *tb = w.window.findChild<QToolBar *>(QStringLiteral("tb"));
        QVERIFY(tb);
        QStringList got;
        for (QAction *a : tb->actions()) {
            got << a->objectName() << a->toolTip();
            QVERIFY(!a->icon().isNull());
            QWidget *button = tb->widgetForAction(a);
            QVERIFY(button);
            // Toolbar buttons show only icons, so the tooltip text is their accessible name.
            QCOMPARE(button->accessibleName(), a->toolTip());
        }
        QCOMPARE(got, (QStringList{"tbCollapseNode", "Collapse Node", "tbExpandNode", "Expand Node",
                                   "tbSave", "Save Selected Items to MP3 files", "tbSpeakSelected",
                                   "Speak Selected Item", "tbOptions", "Options"}));
    }

    void checkCascade()
    {
        Window w(kSampleStore);
        w.window.initialise();
        QTreeWidget *tv = w.window.tree();
        QTreeWidgetItem *mail = w.window.rootNode(QStringLiteral("Mail"));
        QVERIFY(mail->childCount() > 2);
        // True for a folder without children, since the loop then finds nothing to fail on.
        auto children = [mail](Qt::CheckState s) {
            for (int i = 0; i < mail->childCount(); ++i)
                if (mail->child(i)->checkState(0) != s)
                    return false;
            return true;
        };

        // Space on the selected node is the user's toggle, as a click is.
        tv->setFocus();
        tv->setCurrentItem(mail);
        // Space on a folder checks it, expands it and checks each child.
        QTest::keyClick(tv, Qt::Key_Space);
        QCOMPARE(mail->checkState(0), Qt::Checked);
        QVERIFY(mail->isExpanded());
        QVERIFY(children(Qt::Checked));

        // Unchecking one item leaves its folder checked.
        tv->setCurrentItem(mail->child(1));
        // The cascade only runs downward: unchecking a child leaves its folder and its siblings
        // checked.
        QTest::keyClick(tv, Qt::Key_Space);
        QCOMPARE(mail->child(1)->checkState(0), Qt::Unchecked);
        QCOMPARE(mail->checkState(0), Qt::Checked);
        QCOMPARE(mail->child(0)->checkState(0), Qt::Checked);

        // Unchecking the folder unchecks all and collapses it.
        tv->setCurrentItem(mail);
        QTest::keyClick(tv, Qt::Key_Space);
        QVERIFY(children(Qt::Unchecked));
        QVERIFY(!mail->isExpanded());

        // Checking every item by hand leaves the folder unchecked.
        for (int i = 0; i < mail->childCount(); ++i)
            mail->child(i)->setCheckState(0, Qt::Checked);
        QCOMPARE(mail->checkState(0), Qt::Unchecked);

        // A click on the check box cascades like Space.
        QTreeWidgetItem *notes = w.window.rootNode(QStringLiteral("Notes"));
        // The window must be shown for visualItemRect to give real geometry.
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // The check box is located through the style with the same option flags a view item uses,
        // so the click lands on it whatever style runs.
        const QRect row = tv->visualItemRect(notes);
        QStyleOptionViewItem option;
        option.initFrom(tv);
        option.rect = row;
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box =
            tv->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tv);
        QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, box.center());
        QCOMPARE(notes->checkState(0), Qt::Checked);
        QVERIFY(notes->isExpanded());
        QCOMPARE(notes->child(0)->checkState(0), Qt::Checked);
    }

    void checkingAnEmptyFolderOnlyExpandsIt()
    {
        StoreFixture store;
        // A store holding only an empty calendar, so the Tasks folder has no items.
        store.write(QStringLiteral("Calendar.ics"),
                    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
        Window w(store.root());
        w.window.initialise();
        QTreeWidgetItem *tasks = w.window.rootNode(QStringLiteral("Tasks"));
        QCOMPARE(tasks->childCount(), 0);
        // A check set directly, not by key or click, still expands the folder, and with no
        // children it stays checked.
        tasks->setCheckState(0, Qt::Checked);
        QVERIFY(tasks->isExpanded());
        QCOMPARE(tasks->checkState(0), Qt::Checked);
    }

    void expandAndCollapse()
    {
        Window w(kSampleStore);
        w.window.initialise();
        QTreeWidget *tv = w.window.tree();
        QTreeWidgetItem *contacts = w.window.rootNode(QStringLiteral("Contacts"));

        // Nothing selected: nothing happens.
        tv->clearSelection();
        action(w.window, "mnuExpandNode")->trigger();
        action(w.window, "tbExpandNode")->trigger();
        for (int i = 0; i < tv->topLevelItemCount(); ++i)
            QVERIFY(!tv->topLevelItem(i)->isExpanded());

        contacts->setSelected(true);
        action(w.window, "mnuExpandNode")->trigger();
        QVERIFY(contacts->isExpanded());
        action(w.window, "tbCollapseNode")->trigger();
        QVERIFY(!contacts->isExpanded());
        action(w.window, "tbExpandNode")->trigger();
        QVERIFY(contacts->isExpanded());
        action(w.window, "mnuCollapseNode")->trigger();
        QVERIFY(!contacts->isExpanded());

        // On an item node: its folder stays as it is.
        contacts->setExpanded(true);
        contacts->setSelected(false);
        contacts->child(0)->setSelected(true);
        action(w.window, "mnuCollapseNode")->trigger();
        QVERIFY(contacts->isExpanded());
    }

    void speakTarget()
    {
        Window w(kSampleStore);
        w.window.initialise();
        QTreeWidget *tv = w.window.tree();
        QList<SpeakTarget> spoken;
        connect(&w.window, &frmMain::speakRequested, this,
                [&](const SpeakTarget &t) { spoken.append(t); });

        tv->clearSelection();
        // Without a selection there is no target, and the menu command sends nothing.
        QVERIFY(!w.window.speakTarget().ok());
        action(w.window, "mnuSpeakSelected")->trigger();
        QVERIFY(spoken.isEmpty());

        QTreeWidgetItem *tasks = w.window.rootNode(QStringLiteral("Tasks"));
        tasks->setSelected(true);
        // A folder node is no target either.
        QVERIFY(!w.window.speakTarget().ok());
        action(w.window, "tbSpeakSelected")->trigger();
        QVERIFY(spoken.isEmpty());

        tasks->setSelected(false);
        QTreeWidgetItem *task = tasks->child(2);
        task->setSelected(true);
        auto target = w.window.speakTarget();
        QVERIFY(target.ok());
        // The target names its folder as the message type and takes recId from the item's Tag
        // data.
        QCOMPARE(target->messageType, QStringLiteral("Tasks"));
        QCOMPARE(target->recId, task->data(0, NodeRole::Tag).toString());
        action(w.window, "mnuSpeakSelected")->trigger();
        QCOMPARE(spoken.size(), 1);
        QCOMPARE(spoken.first().recId, target->recId);
    }

    void treeFillsTheWindowBelowTheToolbar()
    {
        Window w(kSampleStore);
        w.window.initialise();
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // The window opens at 283x381.
        QCOMPARE(w.window.size(), QSize(283, 381));
        const QToolBar *tb = w.window.toolBar();
        const QTreeWidget *tv = w.window.tree();
        for (const QSize size :
             {QSize(283, 381), QSize(640, 480), QSize(200, 150), QSize(1000, 900)}) {
            w.window.resize(size);
            QApplication::processEvents();
            QCOMPARE(tv->x(), 0);
            // QRect::bottom() is y + height - 1, so the tree starts on the first row below the
            // toolbar. A toolbar 30 high at y 0 has bottom 29, and the tree must start at 30.
            QCOMPARE(tv->y(), tb->geometry().bottom() + 1);
            QCOMPARE(tv->width(), w.window.width());
            // The tree reaches the last pixel row of the window at every size, the small 200x150
            // one included.
            QCOMPARE(tv->geometry().bottom(), w.window.height() - 1);
            QCOMPARE(tb->width(), w.window.width());
        }
        // Minimizing and restoring must bring back the same layout.
        w.window.showMinimized();
        QApplication::processEvents();
        w.window.showNormal();
        QApplication::processEvents();
        QCOMPARE(tv->y(), tb->geometry().bottom() + 1);
        QCOMPARE(tv->geometry().bottom(), w.window.height() - 1);
    }

    void exitClosesTheWindow()
    {
        Window w(kSampleStore);
        w.window.initialise();
        w.window.show();
        action(w.window, "mnuExit")->trigger();
        QVERIFY(!w.window.isVisible());
    }

    void helpOpensTheManual()
    {
        OpenedUrls catcher;
        // Local file addresses passed to openUrl go to catcher's open slot instead of a viewer.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        Window w(kSampleStore);
        w.window.initialise();
        w.window.show();
        action(w.window, "mnuHelpContents")->trigger();
        QCOMPARE(catcher.urls.size(), 1);
        // F1 in the tree opens the manual just as the menu command does.
        QTest::keyClick(w.window.tree(), Qt::Key_F1);
        QCOMPARE(catcher.urls.size(), 2);
        // Removed before the checks on the address, so later openUrl calls in this process are no
        // longer caught.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        const QUrl url = catcher.urls.first();
        QVERIFY(url.isLocalFile());
        QVERIFY(url.toLocalFile().endsWith(QLatin1String("manual/index.html")));
        // The manual's file must really exist at the address opened.
        QVERIFY2(QFileInfo::exists(url.toLocalFile()), qPrintable(url.toLocalFile()));
    }

    void aboutBoxIsModelessAndSingle()
    {
        Window w(kSampleStore);
        w.window.initialise();
        w.window.show();
        action(w.window, "mnuHelpAbout")->trigger();
        // QPointer reads as null if the box is deleted, so the later checks never touch a
        // destroyed box.
        QPointer<frmAbout> about = w.window.aboutBox();
        QVERIFY(about && about->isVisible());
        QVERIFY(!about->isModal());
        QCOMPARE(about->windowTitle(), QStringLiteral("About Sonavell"));
        QCOMPARE(about->findChild<QLabel *>(QStringLiteral("lblTitle"))->text(),
                 QStringLiteral("Sonavell"));
        // The number alone; only the splash says "Version".
        QCOMPARE(about->findChild<QLabel *>(QStringLiteral("lblVersion"))->text(),
                 QStringLiteral("1.2"));
        QCOMPARE(about->findChild<QLabel *>(QStringLiteral("lblDescription"))->text(),
                 QStringLiteral("App Description"));
        QCOMPARE(about->findChild<QPushButton *>(QStringLiteral("cmdSysInfo"))->text(),
                 QStringLiteral("&System Info..."));
        action(w.window, "mnuHelpAbout")->trigger();
        // Triggering About again returns the same box rather than a second one.
        QCOMPARE(w.window.aboutBox(), about.data());

        // The box is reopened before each key, and both Return and Esc must close it.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            action(w.window, "mnuHelpAbout")->trigger();
            QVERIFY(about->isVisible());
            QTest::keyClick(about, key);
            QVERIFY2(!about->isVisible(), key == Qt::Key_Return ? "Enter" : "Esc");
        }
        action(w.window, "mnuHelpAbout")->trigger();
        about->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        QVERIFY(!about->isVisible());
    }

    void getKeyValue_data()
    {
        // Each row gives a value's type and bytes, whether GetKeyValue reports success, and the
        // text left in keyVal.
        QTest::addColumn<quint32>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("text");
        // String data ends at its first NUL; the bytes after it are dropped.
        QTest::newRow("text") << RegistryType::String << QByteArray("/usr/bin/info\0junk", 18)
                              << true << "/usr/bin/info";
        QTest::newRow("number") << RegistryType::DWord << QByteArray("\xff\x01\x00\x00", 4) << true
                                << "&h1FF";
        // An unknown type still reports success but leaves keyVal as it was passed in.
        QTest::newRow("other type keeps the text")
            << quint32(3) << QByteArray("\x01\x02") << true << "passed in";
        // 1024 bytes is the longest value read; one more byte fails with an empty result.
        QTest::newRow("1024 bytes") << RegistryType::String << QByteArray(1024, 'a') << true
                                    << QString(1024, QLatin1Char('a'));
        QTest::newRow("too long") << RegistryType::String << QByteArray(1025, 'a') << false << "";
    }
    void getKeyValue()
    {
        QFETCH(quint32, type);
        QFETCH(QByteArray, data);
        QFETCH(bool, read);
        QFETCH(QString, text);
        MemoryRegistry registry;
        registry.setValue(HKEY_LOCAL_MACHINE_ROOT, QStringLiteral("K"), QStringLiteral("V"),
                          {type, data});
        QString keyVal = QStringLiteral("passed in");
        // GetKeyValue reports success as its result and writes the text into keyVal.
        QCOMPARE(GetKeyValue(registry, HKEY_LOCAL_MACHINE_ROOT, QStringLiteral("K"),
                             QStringLiteral("V"), keyVal),
                 read);
        QCOMPARE(keyVal, text);

        // keyVal is set to "x" first so the checks show that a missing value name or a missing key
        // clears it.
        keyVal = QStringLiteral("x");
        QVERIFY(!GetKeyValue(registry, HKEY_LOCAL_MACHINE_ROOT, QStringLiteral("K"),
                             QStringLiteral("W"), keyVal));
        QVERIFY(keyVal.isEmpty());
        keyVal = QStringLiteral("x");
        QVERIFY(!GetKeyValue(registry, HKEY_LOCAL_MACHINE_ROOT, QStringLiteral("L"),
                             QStringLiteral("V"), keyVal));
        QVERIFY(keyVal.isEmpty());
    }

    // The media player's folder as the hand-off reads it.
    void registryString_data()
    {
        // The same columns as getKeyValue, here for GetRegistryString on the media player key.
        QTest::addColumn<quint32>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << RegistryType::String << QByteArray("/opt/player\0", 12) << true
                              << "/opt/player";
        QTest::newRow("text up to the first NUL")
            << RegistryType::String << QByteArray("/a\0/b\0", 6) << true << "/a";
        // Numbers and expandable text are read without failing, but give no text.
        QTest::newRow("a number is no text")
            << RegistryType::DWord << QByteArray("\x01\x00\x00\x00", 4) << true << "";
        QTest::newRow("expandable text is no text")
            << quint32(2) << QByteArray("/opt\0", 5) << true << "";
        QTest::newRow("empty") << RegistryType::String << QByteArray() << true << "";
        // String data without any NUL fails.
        QTest::newRow("no NUL fails")
            << RegistryType::String << QByteArray("/opt/player") << false << "";
    }
    void registryString()
    {
        QFETCH(quint32, type);
        QFETCH(QByteArray, data);
        QFETCH(bool, read);
        QFETCH(QString, text);
        MemoryRegistry registry;
        const QString key = RegistryKey::MediaPlayer;
        const QString name = QStringLiteral("Installation DirectoryLFN");
        registry.setValue(HKEY_LOCAL_MACHINE_ROOT, key, name, {type, data});
        const auto value = GetRegistryString(registry, key, name);
        QCOMPARE(value.ok(), read);
        if (read)
            QCOMPARE(*value, text);
        // A missing value name or key dereferences to an empty text.
        QCOMPARE(*GetRegistryString(registry, key, QStringLiteral("Other")), QString());
        QCOMPARE(*GetRegistryString(registry, QStringLiteral("SOFTWARE\\None"), name), QString());
    }

    void linuxRegistry_data()
    {
        // The third row puts a program on PATH and expects its path followed by an argument.
        QTest::addColumn<QString>("program"); // a system-information program put on PATH, or ""
        QTest::addColumn<QString>("command"); // what "PATH" of the MSINFO key then reads
        QTest::newRow("none on PATH") << QString() << QString();
        QTest::newRow("hardinfo") << "hardinfo"
                                  << "hardinfo";
        QTest::newRow("with its arguments") << "gnome-control-center"
                                            << "gnome-control-center info-overview";
    }
    void linuxRegistry()
    {
        QFETCH(QString, program);
        QFETCH(QString, command);
        QTemporaryDir bin;
        if (!program.isEmpty())
            QVERIFY(
                !writeScript(bin.filePath(program), bin.filePath(QStringLiteral("ran"))).isEmpty());
        // PATH points only at the temporary folder while the registry is built and is restored at
        // once. The queries below still depend on the row's program, so LinuxRegistry looks the
        // program up when it is constructed.
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit());
        const LinuxRegistry registry;
        qputenv("PATH", oldPath);

        const quint32 hklm = HKEY_LOCAL_MACHINE_ROOT;
        QString keyVal = QStringLiteral("x");
        // PATH reads successfully only when a program was found; otherwise keyVal is cleared.
        QCOMPARE(GetKeyValue(registry, hklm, kMsInfoKey, QStringLiteral("PATH"), keyVal),
                 !command.isEmpty());
        QCOMPARE(keyVal, command.isEmpty() ? QString() : bin.filePath(command));
        if (!command.isEmpty()) {
            // Windows names ignore letter case.
            QVERIFY(
                GetKeyValue(registry, hklm, kMsInfoKey.toUpper(), QStringLiteral("path"), keyVal));
            QCOMPARE(keyVal, bin.filePath(command));
        }
        // Nothing else is offered: no folder of the system-information tool, no media player.
        QVERIFY(!GetKeyValue(registry, hklm, kLocationKey, QStringLiteral("MSINFO"), keyVal));
        QVERIFY(keyVal.isEmpty());
        QVERIFY(!GetKeyValue(registry, hklm, QStringLiteral("SOFTWARE\\Microsoft\\MediaPlayer"),
                             QStringLiteral("Installation DirectoryLFN"), keyVal));
        QVERIFY(!GetKeyValue(registry, hklm, kMsInfoKey, QStringLiteral("MSINFO"), keyVal));
        // The same key and name under another root fail too.
        QVERIFY(!GetKeyValue(registry, 0x80000001u, kMsInfoKey, QStringLiteral("PATH"), keyVal));
    }

    void systemInformation_data()
    {
        // path picks what the PATH value holds, location whether MSINFO names the tools folder and
        // whether MSINFO32.EXE is in it, and started which program must run, with "" meaning the
        // unavailable message.
        QTest::addColumn<QString>("path");     // "script", "missing", "binary", "long" or ""
        QTest::addColumn<QString>("location"); // "with", "without" or ""
        QTest::addColumn<QString>("started");  // "script", "msinfo" or "" (the message shows)
        QTest::newRow("PATH present") << "script"
                                      << "with"
                                      << "script";
        QTest::newRow("PATH to a missing program, MSINFO ignored") << "missing"
                                                                   << "with"
                                                                   << "";
        QTest::newRow("only MSINFO, file there") << ""
                                                 << "with"
                                                 << "msinfo";
        QTest::newRow("only MSINFO, no file") << ""
                                              << "without"
                                              << "";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "";
        QTest::newRow("PATH of another type, MSINFO ignored") << "binary"
                                                              << "with"
                                                              << "";
        // The script's path plus 1100 spaces is over the 1024 limit seen in getKeyValue, so PATH
        // counts as absent and MSINFO is used.
        QTest::newRow("PATH too long counts as missing") << "long"
                                                         << "with"
                                                         << "msinfo";
    }
    void systemInformation()
    {
        QFETCH(QString, path);
        QFETCH(QString, location);
        QFETCH(QString, started);
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("ran"));
        // The script's name has a space, so the PATH value below puts it in quotes before its
        // argument.
        const QString script = writeScript(dir.filePath(QStringLiteral("sys info")), marker);
        QVERIFY(!script.isEmpty());
        // The tools folder always exists; only the "with" rows put MSINFO32.EXE in it.
        QDir().mkdir(dir.filePath(QStringLiteral("tools")));
        if (location == QLatin1String("with"))
            QVERIFY(!writeScript(dir.filePath(QStringLiteral("tools/MSINFO32.EXE")),
                                 marker + QStringLiteral("-msinfo"))
                         .isEmpty());

        Window w(kSampleStore);
        const quint32 hklm = HKEY_LOCAL_MACHINE_ROOT;
        if (path == QLatin1String("script"))
            w.registry.setString(hklm, kMsInfoKey, QStringLiteral("PATH"),
                                 QStringLiteral("\"%1\" --report").arg(script));
        else if (path == QLatin1String("missing"))
            w.registry.setString(hklm, kMsInfoKey, QStringLiteral("PATH"),
                                 dir.filePath(QStringLiteral("nothing")));
        else if (path == QLatin1String("binary"))
            w.registry.setValue(hklm, kMsInfoKey, QStringLiteral("PATH"),
                                {3, QByteArray("\x01\x02")});
        else if (path == QLatin1String("long"))
            w.registry.setString(hklm, kMsInfoKey, QStringLiteral("PATH"),
                                 script + QString(1100, QLatin1Char(' ')));
        // The "without" row also names the tools folder, which then lacks the program.
        if (!location.isEmpty())
            w.registry.setString(hklm, kLocationKey, QStringLiteral("MSINFO"),
                                 dir.filePath(QStringLiteral("tools")));

        w.window.initialise();
        w.window.showAbout();
        frmAbout *about = w.window.aboutBox();
        about->findChild<QPushButton *>(QStringLiteral("cmdSysInfo"))->click();

        if (started == QLatin1String("script")) {
            // started records program paths without their arguments; the marker's contents show
            // that "--report" reached the script.
            QCOMPARE(w.processes.started, QStringList{script});
            // The script runs on its own, and its marker only appears once renamed into place,
            // hence the retry.
            QTRY_VERIFY(QFile::exists(marker));
            QFile f(marker);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // trimmed() drops the newline that echo adds.
            QCOMPARE(f.readAll().trimmed(), QByteArray("--report"));
        } else if (started == QLatin1String("msinfo")) {
            QCOMPARE(w.processes.started,
                     QStringList{dir.filePath(QStringLiteral("tools/MSINFO32.EXE"))});
            QTRY_VERIFY(QFile::exists(marker + QStringLiteral("-msinfo")));
        }
        // Null when no message was shown.
        QMessageBox *message = about->unavailableMessage();
        if (started.isEmpty()) {
            QVERIFY(message && message->isVisible());
            QCOMPARE(message->text(),
                     QStringLiteral("System Information Is Unavailable At This Time"));
            QCOMPARE(message->windowTitle(), QStringLiteral("Sonavell"));
            QCOMPARE(message->buttons().size(), 1);
            // Nothing was started behind the message's back: a start is known as it happens.
            QVERIFY2(w.processes.started.isEmpty(),
                     qPrintable(w.processes.started.join(QLatin1Char(' '))));
            QVERIFY(!QFile::exists(marker) && !QFile::exists(marker + QStringLiteral("-msinfo")));
            message->close();
        } else {
            QVERIFY(!message);
        }
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
