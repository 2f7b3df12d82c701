// Every key sequence the manual's keyboard chapter gives, pressed in the real window, with the
// effect the manual promises: a file made, speech started, a tab shown, a dialog opened or
// closed. A row the manual adds without a driver here fails, as does a driver whose row the
// manual dropped.

#include "windowfixture.h"

#include "../manualtext.h"

#include "options/frmlistenonphone.h"
#include "options/storechooser.h"
#include "platform/feedaddress.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDirIterator>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>

#include <functional>
#include <map>

using namespace sonavell;

namespace {

// Cuts the manual's HTML from the keyboard heading up to the troubleshooting heading. It yields an
// empty string when the keyboard heading is absent. It also yields an empty string when the
// troubleshooting heading is absent, because indexOf then gives -1, which is below from.
QString keyboardChapter()
{
    const QString manual = manualText();
    const qsizetype from = manual.indexOf(QStringLiteral("<h2 id=\"keyboard\">"));
    const qsizetype to = manual.indexOf(QStringLiteral("<h2 id=\"troubleshooting\">"));
    return from < 0 || to < from ? QString() : manual.mid(from, to - from);
}

// "caption: keys" of every row of the chapter's tables.
QStringList manualRows()
{
    QStringList rows;
    // DotMatchesEverythingOption lets a table match across line breaks. The lazy (.*?) stops at
    // the first closing tag, so each table is taken on its own.
    static const QRegularExpression table(QStringLiteral("<caption>(.*?)</caption>(.*?)</table>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    // Only the first cell of each row is captured, which is the keys column. The cells after it
    // are left out, so rewording a description does not change the row's name.
    static const QRegularExpression row(QStringLiteral("<tr><td>(.*?)</td><td>"),
                                        QRegularExpression::DotMatchesEverythingOption);
    for (const auto &t : table.globalMatch(keyboardChapter())) {
        // The plain caption and plain keys are joined as "caption: keys". This must match the map
        // keys built in drivers() character for character, for example "Keys of the main window:
        // Alt+F".
        const QString caption = plain(t.captured(1));
        for (const auto &r : row.globalMatch(t.captured(2)))
            rows.append(caption + QStringLiteral(": ") + plain(r.captured(1)));
    }
    return rows;
}

// The sentences of the chapter outside its tables that give keys.
const QStringList kSentences = {
    QStringLiteral("To hear an item: move to it with the arrow keys, then Alt+F, S."),
    QStringLiteral("To export: check items with Space, then Alt+F, M."),
    QStringLiteral("In this dialog Enter and Esc do not stand for OK and Cancel; use Alt+O and "
                   "Alt+C."),
    QStringLiteral("Enter or Esc closes the box."),
    QStringLiteral("Alt+S presses the System Info... button."),
};

// Sends each key combination of the sequence as its own key event. A sequence such as Alt+F then M
// therefore reaches whatever widget is in front after the first key.
void press(QWidget *target, const QKeySequence &keys)
{
    for (int i = 0; i < keys.count(); ++i) {
        const QKeyCombination k = keys[i];
        // An open menu wins first, so the M after Alt+F goes to the File menu. The focused widget
        // comes next, and target is used only when nothing has focus.
        QWidget *to = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                      : QApplication::focusWidget()     ? QApplication::focusWidget()
                                                        : target;
        QTest::keySequence(to, QKeySequence(k));
        // An access key clicks its button a moment later, as a button pressed by hand.
        QTest::qWait(k.keyboardModifiers() & Qt::AltModifier ? 150 : 0);
    }
}

// Presses keys as typed in the manual's way: "Alt+F, M" is Alt+F, then M. Shift+Tab comes as a
// keyboard sends it, Backtab with Shift.
void keys(QWidget *target, const QString &text)
{
    // The text is split on ", ", so "Alt+F, M" becomes two presses. The replacements turn the
    // manual's key names into ones QKeySequence parses. "Ctrl+Shift+Tab" also contains
    // "Shift+Tab", so it becomes "Ctrl+Shift+Backtab".
    for (QString part : text.split(QStringLiteral(", ")))
        press(target,
              QKeySequence(
                  part.trimmed()
                      .replace(QStringLiteral("Page Down"), QStringLiteral("PgDown"))
                      .replace(QStringLiteral("Page Up"), QStringLiteral("PgUp"))
                      .replace(QStringLiteral("Shift+Tab"), QStringLiteral("Shift+Backtab"))));
}

// Collects the .mp3 files directly inside the folder. Subfolders are not searched because no
// Subdirectories flag is given.
QStringList mp3Files(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.mp3")}, QDir::Files);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// The window has the keyboard: keys typed go to it, and to the widget named.
bool takesKeys(QWidget *window, QWidget *focus)
{
    // Returns false instead of failing, so constructors can store the result in ready and drivers
    // can check it with QVERIFY. Both the window and the widget must hold focus before the wait
    // ends. If they don't within qWaitFor's default timeout, the result is false.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    focus->setFocus(Qt::OtherFocusReason);
    return QTest::qWaitFor([&] {
        return QGuiApplication::focusWindow() == window->windowHandle() &&
               QApplication::focusWidget() == focus;
    });
}

// The main window over the sample store, shown and active, the focus in the tree.
struct MainWindow
{
    // Settings of its own: what one row saves never reaches another. The sample store is the
    // one store found.
    MainWindow()
        : w(kSampleStore, QString(), settingsDir.filePath(QStringLiteral("sonavell.ini")),
            QString(), StoreLookup{UserFolders::ofHome(settingsDir.path()), nullptr, kSampleStore})
    {
        // Initialises the window, then shows it, then hands the keyboard to the tree, in that
        // order. The tree must be visible before it can take focus.
        w.window.initialise();
        w.window.show();
        ready = takesKeys(&w.window, w.window.tree());
    }
    // Top-level item i of the tree. Drivers index the sample store's roots from 0 to 4.
    QTreeWidgetItem *root(int i) const { return w.window.tree()->topLevelItem(i); }
    QTreeWidgetItem *current() const { return w.window.tree()->currentItem(); }
    // Gives the tree focus as well as a current item. Keys sent through press() then go to the
    // tree rather than to another widget.
    void select(QTreeWidgetItem *item) const
    {
        w.window.tree()->setCurrentItem(item);
        w.window.tree()->setFocus();
    }
    // Must stay declared before w. Members are built in declaration order, and w's initialiser
    // reads settingsDir's path.
    QTemporaryDir settingsDir;
    Window w;
    bool ready = false;
};

// Options opened from the main window, on a tab.
struct Options : MainWindow
{
    // The MainWindow base is built first, so the main window is already shown with keys in the
    // tree. The dialog counts as ready only if that worked, the dialog exists and its Cancel
    // button takes the keyboard.
    explicit Options(frmConfig::Tab tab = frmConfig::Tab::ItemDetails)
    {
        w.window.showOptions(tab);
        dialog = w.window.optionsDialog();
        ready = ready && dialog &&
                takesKeys(dialog, dialog->findChild<QPushButton *>(QStringLiteral("cmdCancel")));
    }
    // Returns null once the dialog has been deleted, because the QPointer then reads null.
    template <typename W> W *child(const char *name) const
    {
        return dialog ? dialog->findChild<W *>(QLatin1String(name)) : nullptr;
    }
    // Index of the current tab in SSTab1. The Ctrl+Tab driver counts tabs from 0 through it.
    int tab() const { return child<QTabWidget>("SSTab1")->currentIndex(); }
    // A QPointer, so the Alt+O and Alt+C drivers can check !o.dialog to see that closing also
    // deleted the dialog.
    QPointer<frmConfig> dialog;
};

// A Listen on Your Phone window on its own, outside the main window, over settings in a temporary
// folder.
struct Listen
{
    // dir is declared before settings, so the folder exists when the settings file path is taken
    // from it. Two addresses are given, so the Alt+A driver has a second one to move to.
    explicit Listen(const QStringList &addresses = {"192.168.1.20", "10.0.0.7"})
        : settings(dir.filePath(QStringLiteral("sonavell.ini")))
    {
        // The feed is switched on and written to disk before the window is built. If sync fails,
        // the dialog stays null and ready stays false.
        settings.write(Section::Phone, Key::OfferFeed, QStringLiteral("True"));
        if (!settings.sync())
            return;
        dialog = new frmListenOnPhone(settings, addresses);
        dialog->show();
        ready = takesKeys(dialog, child<QCheckBox>("chkOfferFeed"));
    }
    // Deleting a null QPointer does nothing, so this also covers a window already destroyed by
    // Alt+C or Esc.
    ~Listen() { delete dialog; }
    template <typename W> W *child(const char *name) const
    {
        return dialog ? dialog->findChild<W *>(QLatin1String(name)) : nullptr;
    }
    QTemporaryDir dir;
    SettingsStore settings;
    QPointer<frmListenOnPhone> dialog;
    bool ready = false;
};

// The store question with two found stores in a fixed order: a KMail one first and a store folder
// second. The Up and Down drivers rely on that order.
struct Question
{
    Question()
        : dialog({{FoundStore::Program::KMail, QStringLiteral("KMail"), KMailStore,
                   QStringLiteral("/home/a/.local/share/local-mail")},
                  {FoundStore::Program::Folder, QStringLiteral("Store folder"),
                   QStringLiteral("/home/a/store"), QStringLiteral("/home/a/store")}},
                 {})
    {
        // open() shows the dialog without blocking, unlike exec(), so the test can go on to press
        // keys.
        dialog.open();
        ready = takesKeys(&dialog, dialog.findChild<QListWidget *>(QStringLiteral("lstStores")));
    }
    frmChooseStore dialog;
    bool ready = false;
};

using Driver = std::function<void()>;

// Each row of the manual's tables, and each sentence, with what pressing its keys must do.
std::map<QString, Driver> drivers()
{
    // Keyed by the exact "caption: keys" text from manualRows() or by the sentence text. The map
    // is rebuilt on every call, and each driver builds its own windows, so no state passes between
    // rows.
    std::map<QString, Driver> d;
    const QString main = QStringLiteral("Keys of the main window: ");
    // Three blocks, each with a fresh window, so the file made by M does not count against the
    // speech check or the exit check.
    d[main + "Alt+F"] = [] {
        {
            // M: Save to MP3 makes the checked item's file at once.
            MainWindow m;
            QVERIFY(m.ready);
            QTreeWidgetItem *item = m.root(3)->child(0); // a task
            item->setCheckState(0, Qt::Checked);
            keys(&m.w.window, QStringLiteral("Alt+F, M"));
            // File writing can take time, so this waits up to 60 seconds for exactly one file.
            QTRY_COMPARE_WITH_TIMEOUT(mp3Files(m.w.writer.StorageFolder()).size(), 1, 60000);
        }
        {
            MainWindow m;
            QVERIFY(m.ready);
            QSignalSpy spoken(&m.w.window, &frmMain::speakRequested);
            m.select(m.root(2)->child(0));
            keys(&m.w.window, QStringLiteral("Alt+F, S"));
            QCOMPARE(spoken.count(), 1);
            // Speaking must not produce a file as a side effect.
            QVERIFY(mp3Files(m.w.writer.StorageFolder()).isEmpty());
        }
        {
            MainWindow m;
            QVERIFY(m.ready);
            keys(&m.w.window, QStringLiteral("Alt+F, E"));
            QTRY_VERIFY(!m.w.window.isVisible());
        }
    };
    // After Options is closed, the keyboard is handed back to the tree before Alt+V, P, so the
    // keys reach the main window again.
    d[main + "Alt+V"] = [] {
        MainWindow m;
        QVERIFY(m.ready);
        m.select(m.root(1));
        keys(&m.w.window, QStringLiteral("Alt+V, E"));
        QVERIFY(m.root(1)->isExpanded());
        keys(&m.w.window, QStringLiteral("Alt+V, C"));
        QVERIFY(!m.root(1)->isExpanded());
        keys(&m.w.window, QStringLiteral("Alt+V, O"));
        QTRY_VERIFY(m.w.window.optionsDialog() && m.w.window.optionsDialog()->isVisible());
        m.w.window.optionsDialog()->close();
        QVERIFY(takesKeys(&m.w.window, m.w.window.tree()));
        keys(&m.w.window, QStringLiteral("Alt+V, P"));
        QTRY_VERIFY(m.w.window.findChild<frmListenOnPhone *>() &&
                    m.w.window.findChild<frmListenOnPhone *>()->isVisible());
    };
    // The handler for file URLs is set before the window exists and removed right after Help,
    // Contents. Alt+H, A then opens nothing through it, and catcher is not used after the handler
    // is gone.
    d[main + "Alt+H"] = [] {
        OpenedUrls catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        MainWindow m;
        QVERIFY(m.ready);
        keys(&m.w.window, QStringLiteral("Alt+H, C"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.urls.size(), 1);
        QVERIFY(catcher.urls.first().toLocalFile().endsWith(QLatin1String("manual/index.html")));
        keys(&m.w.window, QStringLiteral("Alt+H, A"));
        QTRY_VERIFY(m.w.window.aboutBox() && m.w.window.aboutBox()->isVisible());
    };
    // The File menu opens with Save to MP3 highlighted. Down then Return runs Speak Selected Item.
    // Right from File moves to the next menu, which must be mnuView.
    d[main + "Arrow keys, Enter, Esc"] = [] {
        MainWindow m;
        QVERIFY(m.ready);
        QSignalSpy spoken(&m.w.window, &frmMain::speakRequested);
        m.select(m.root(2)->child(1));
        // Down from Save to MP3 is Speak Selected Item; Enter runs it.
        keys(&m.w.window, QStringLiteral("Alt+F, Down, Return"));
        QCOMPARE(spoken.count(), 1);
        keys(&m.w.window, QStringLiteral("Alt+F, Right"));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("mnuView"));
        keys(&m.w.window, QStringLiteral("Esc"));
        // Esc closes the menu; the menu bar keeps the focus until a second Esc.
        QTRY_VERIFY(!QApplication::activePopupWidget());
    };
    // Esc pressed in the tree must fire the stop-speaking action once.
    d[main + "Esc"] = [] {
        MainWindow m;
        QVERIFY(m.ready);
        auto *stop = m.w.window.findChild<QAction *>(QStringLiteral("actStopSpeaking"));
        QSignalSpy stopped(stop, &QAction::triggered);
        keys(m.w.window.tree(), QStringLiteral("Esc"));
        QCOMPARE(stopped.count(), 1);
    };
    d[main + "F1"] = [] {
        OpenedUrls catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        MainWindow m;
        QVERIFY(m.ready);
        keys(m.w.window.tree(), QStringLiteral("F1"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.urls.size(), 1);
    };
    // QTest delivers Alt+F4 to the tree as an ordinary key event. The window closes only if the
    // program itself acts on it.
    d[main + "Alt+F4"] = [] {
        MainWindow m;
        QVERIFY(m.ready);
        keys(m.w.window.tree(), QStringLiteral("Alt+F4"));
        QTRY_VERIFY(!m.w.window.isVisible());
    };

    const QString tree = QStringLiteral("Keys in the item tree: ");
    // With root(1) selected, Down must land on root(2) and Up must return to root(1).
    d[tree + "Up, Down"] = [] {
        MainWindow m;
        QVERIFY(m.ready);
        m.select(m.root(1));
        keys(m.w.window.tree(), QStringLiteral("Down"));
        QCOMPARE(m.current(), m.root(2));
        keys(m.w.window.tree(), QStringLiteral("Up"));
        QCOMPARE(m.current(), m.root(1));
    };
    // The first Right only expands root(2). The second moves to its first child.
    d[tree + "Right"] = [] {
        MainWindow m;
        QVERIFY(m.ready);
        m.select(m.root(2));
        keys(m.w.window.tree(), QStringLiteral("Right"));
        QVERIFY(m.root(2)->isExpanded());
        keys(m.w.window.tree(), QStringLiteral("Right"));
        QCOMPARE(m.current(), m.root(2)->child(0));
    };
    // The reverse of Right: the first Left goes from the child up to its parent, and the second
    // collapses the parent.
    d[tree + "Left"] = [] {
        MainWindow m;
        QVERIFY(m.ready);
        m.root(2)->setExpanded(true);
        m.select(m.root(2)->child(0));
        keys(m.w.window.tree(), QStringLiteral("Left"));
        QCOMPARE(m.current(), m.root(2));
        keys(m.w.window.tree(), QStringLiteral("Left"));
        QVERIFY(!m.root(2)->isExpanded());
    };
    // The checks assume root(4) is the last row in view and the whole tree fits one page. So End
    // and Page Down both reach root(4), and Home and Page Up both reach root(0).
    d[tree + "Home, End, Page Up, Page Down"] = [] {
        MainWindow m;
        QVERIFY(m.ready);
        m.select(m.root(2));
        keys(m.w.window.tree(), QStringLiteral("End"));
        QCOMPARE(m.current(), m.root(4));
        keys(m.w.window.tree(), QStringLiteral("Home"));
        QCOMPARE(m.current(), m.root(0));
        keys(m.w.window.tree(), QStringLiteral("Page Down"));
        QCOMPARE(m.current(), m.root(4));
        keys(m.w.window.tree(), QStringLiteral("Page Up"));
        QCOMPARE(m.current(), m.root(0));
    };
    // keyClicks is used rather than keys(), which would parse "Ta" as a key sequence. From
    // root(0), the typed letters must find root(3).
    d[tree + "letters"] = [] {
        MainWindow m;
        QVERIFY(m.ready);
        m.select(m.root(0));
        QTest::keyClicks(m.w.window.tree(), QStringLiteral("Ta"));
        QCOMPARE(m.current(), m.root(3));
    };
    // Space on root(3) checks it and its child and expands it. The second Space must uncheck the
    // child again.
    d[tree + "Space"] = [] {
        MainWindow m;
        QVERIFY(m.ready);
        m.select(m.root(3));
        keys(m.w.window.tree(), QStringLiteral("Space"));
        QCOMPARE(m.root(3)->checkState(0), Qt::Checked);
        QCOMPARE(m.root(3)->child(0)->checkState(0), Qt::Checked);
        QVERIFY(m.root(3)->isExpanded());
        keys(m.w.window.tree(), QStringLiteral("Space"));
        QCOMPARE(m.root(3)->child(0)->checkState(0), Qt::Unchecked);
    };

    const QString options = QStringLiteral("Keys in the Options dialog: ");
    // Starts on the first tab. Four Ctrl+Tab presses must land on indexes 1 to 4 in turn, and
    // Ctrl+Shift+Tab must go from 4 back to 3.
    d[options + "Ctrl+Tab, Ctrl+Shift+Tab"] = [] {
        Options o;
        QVERIFY(o.ready);
        for (int tab = 1; tab < 5; ++tab) {
            keys(o.dialog, QStringLiteral("Ctrl+Tab"));
            QCOMPARE(o.tab(), tab);
        }
        keys(o.dialog, QStringLiteral("Ctrl+Shift+Tab"));
        QCOMPARE(o.tab(), 3);
    };
    d[options + "Tab, Shift+Tab"] = [] {
        Options o;
        QVERIFY(o.ready);
        auto *up = o.child<QPushButton>("cmdMoveUp");
        up->setFocus();
        keys(o.dialog, QStringLiteral("Tab"));
        QCOMPARE(QApplication::focusWidget(), o.child<QPushButton>("cmdMoveDown"));
        keys(o.dialog, QStringLiteral("Shift+Tab"));
        QCOMPARE(QApplication::focusWidget(), up);
    };
    // Alt+Down opens the list. Down then Return picks the next entry, which must be Contact Items,
    // and the selected list must fill for that type.
    d[options + "Alt+Down"] = [] {
        Options o;
        QVERIFY(o.ready);
        auto *type = o.child<QComboBox>("cboMessageType");
        type->setFocus();
        keys(o.dialog, QStringLiteral("Alt+Down"));
        QTRY_VERIFY(type->view()->isVisible());
        // The open list takes the arrow keys and Enter.
        QTest::keyClick(type->view(), Qt::Key_Down);
        QTest::keyClick(type->view(), Qt::Key_Return);
        QTRY_COMPARE(type->currentText(), QStringLiteral("Contact Items"));
        QVERIFY(o.child<QListWidget>("lstSelected")->count() > 0);
    };
    // The same Alt+A first moves to the available list, then to the Add button, rather than going
    // to one widget only.
    d[options + "Alt+A"] = [] {
        Options o;
        QVERIFY(o.ready);
        keys(o.dialog, QStringLiteral("Alt+A"));
        QCOMPARE(QApplication::focusWidget(), o.child<QListWidget>("lstAvailible"));
        keys(o.dialog, QStringLiteral("Alt+A"));
        QCOMPARE(QApplication::focusWidget(), o.child<QPushButton>("cmdAdd"));
    };
    d[options + "Alt+S"] = [] {
        Options o;
        QVERIFY(o.ready);
        keys(o.dialog, QStringLiteral("Alt+S"));
        QCOMPARE(QApplication::focusWidget(), o.child<QListWidget>("lstSelected"));
    };
    // Needs at least two selected entries. Alt+U moves row 1 up to 0, Alt+M moves it back down,
    // and Alt+R removes the current entry.
    d[options + "Alt+R, Alt+U, Alt+M"] = [] {
        Options o;
        QVERIFY(o.ready);
        auto *selected = o.child<QListWidget>("lstSelected");
        const QStringList before{selected->item(0)->text(), selected->item(1)->text()};
        selected->setCurrentRow(1);
        keys(o.dialog, QStringLiteral("Alt+U"));
        QCOMPARE(selected->item(0)->text(), before[1]);
        keys(o.dialog, QStringLiteral("Alt+M"));
        QCOMPARE(selected->item(1)->text(), before[1]);
        const int count = selected->count();
        keys(o.dialog, QStringLiteral("Alt+R"));
        QCOMPARE(selected->count(), count - 1);
    };
    // Assumes both boxes start unchecked in the fresh settings, so one press checks each.
    d[options + "Alt+Q, Alt+V"] = [] {
        Options o;
        QVERIFY(o.ready);
        keys(o.dialog, QStringLiteral("Alt+Q"));
        QVERIFY(o.child<QCheckBox>("chkLeaveOutQuotes")->isChecked());
        keys(o.dialog, QStringLiteral("Alt+V"));
        QVERIFY(o.child<QCheckBox>("chkVoiceByLanguage")->isChecked());
    };
    // Space toggles a focused check box. On the focused Remove button, Space clicks it and removes
    // the current row 0.
    d[options + "Space"] = [] {
        Options o;
        QVERIFY(o.ready);
        auto *quotes = o.child<QCheckBox>("chkLeaveOutQuotes");
        quotes->setFocus();
        keys(o.dialog, QStringLiteral("Space"));
        QVERIFY(quotes->isChecked());
        auto *selected = o.child<QListWidget>("lstSelected");
        selected->setCurrentRow(0);
        const int count = selected->count();
        o.child<QPushButton>("cmdRemove")->setFocus();
        keys(o.dialog, QStringLiteral("Space"));
        QCOMPARE(selected->count(), count - 1);
    };
    // The file dialog is found by its object name as a child of Options.
    d[options + "Alt+B"] = [] {
        Options o(frmConfig::Tab::Storage);
        QVERIFY(o.ready);
        keys(o.dialog, QStringLiteral("Alt+B"));
        QTRY_VERIFY(o.child<QFileDialog>("dlgStorageFolder"));
    };
    // Without a sound server, speech may end before the button text changes. The driver then
    // accepts listenFinished at once. Otherwise a second Alt+L stops the speech, and the label
    // must return to &Listen within 20 seconds.
    d[options + "Alt+L"] = [] {
        Options o(frmConfig::Tab::Speech);
        QVERIFY(o.ready);
        QSignalSpy heard(o.dialog.data(), &frmConfig::listenFinished);
        auto *listen = o.child<QPushButton>("cmdListen");
        keys(o.dialog, QStringLiteral("Alt+L"));
        // Speaking, or already ended where no sound server plays it.
        QTRY_VERIFY(heard.count() >= 1 || listen->text() == QStringLiteral("Stop &Listening"));
        if (heard.isEmpty()) {
            keys(o.dialog, QStringLiteral("Alt+L"));
            QTRY_VERIFY_WITH_TIMEOUT(heard.count() >= 1, 20000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(listen->text(), QStringLiteral("&Listen"), 20000);
    };
    d[options + "Alt+D, Alt+E"] = [] {
        Options o(frmConfig::Tab::Speech);
        QVERIFY(o.ready);
        keys(o.dialog, QStringLiteral("Alt+D"));
        QCOMPARE(QApplication::focusWidget(), o.child<QWidget>("spnRate"));
        keys(o.dialog, QStringLiteral("Alt+E"));
        QCOMPARE(QApplication::focusWidget(), o.child<QWidget>("spnVolume"));
    };
    // Each chooser is closed, and the store path field is given the keyboard again before the next
    // access key, so every key starts from the same place.
    d[options + "Alt+T, Alt+L, Alt+F, Alt+H"] = [] {
        Options o(frmConfig::Tab::MailStore);
        QVERIFY(o.ready);
        keys(o.dialog, QStringLiteral("Alt+T"));
        QCOMPARE(QApplication::focusWidget(), o.child<QLineEdit>("txtStorePath"));
        for (const auto &[key, chooser] :
             {std::pair{"Alt+L", "dlgStoreFolder"}, std::pair{"Alt+F", "dlgStoreFile"},
              std::pair{"Alt+H", "dlgStoreProfile"}}) {
            keys(o.dialog, QLatin1String(key));
            QTRY_VERIFY2(o.child<QDialog>(chooser), chooser);
            o.child<QDialog>(chooser)->close();
            QVERIFY(takesKeys(o.dialog, o.child<QLineEdit>("txtStorePath")));
        }
    };
    // Waits until the store search has replaced Looking… in the list. The same Alt+P then focuses
    // the found stores on this tab and checks the feed box on the Phone tab.
    d[options + "Alt+P"] = [] {
        Options o(frmConfig::Tab::MailStore);
        QVERIFY(o.ready);
        QTRY_VERIFY(o.child<QListWidget>("lstFoundStores")->item(0)->text() !=
                    QStringLiteral("Looking…"));
        keys(o.dialog, QStringLiteral("Alt+P"));
        QCOMPARE(QApplication::focusWidget(), o.child<QListWidget>("lstFoundStores"));
        o.child<QTabWidget>("SSTab1")->setCurrentIndex(int(frmConfig::Tab::Phone));
        keys(o.dialog, QStringLiteral("Alt+P"));
        QVERIFY(o.child<QCheckBox>("chkOfferFeed")->isChecked());
    };
    // Alt+K must check the KDE Connect box exactly when the box is enabled, so the check holds on
    // machines with or without it.
    d[options + "Alt+N, Alt+K"] = [] {
        Options o(frmConfig::Tab::Phone);
        QVERIFY(o.ready);
        keys(o.dialog, QStringLiteral("Alt+N"));
        QVERIFY(!o.child<QLabel>("lblNewAddress")->text().isEmpty());
        auto *kde = o.child<QCheckBox>("chkSendWithKDEConnect");
        keys(o.dialog, QStringLiteral("Alt+K"));
        // Greyed out without KDE Connect: the key then does nothing.
        QCOMPARE(kde->isChecked(), kde->isEnabled());
    };
    // The quote box is checked, then OK closes and deletes the dialog. A fresh SettingsStore over
    // the same file must read the saved flag.
    d[options + "Alt+O"] = [] {
        Options o;
        QVERIFY(o.ready);
        keys(o.dialog, QStringLiteral("Alt+Q, Alt+O"));
        QTRY_VERIFY(!o.dialog);
        QVERIFY(SettingsStore(o.w.settings.fileName())
                    .readFlag(Section::MailItems, Key::LeaveOutQuotes));
    };
    // Same as Alt+O, but Cancel must leave the flag unsaved in the file.
    d[options + "Alt+C"] = [] {
        Options o;
        QVERIFY(o.ready);
        keys(o.dialog, QStringLiteral("Alt+Q, Alt+C"));
        QTRY_VERIFY(!o.dialog);
        QVERIFY(!SettingsStore(o.w.settings.fileName())
                     .readFlag(Section::MailItems, Key::LeaveOutQuotes));
    };

    const QString question = QStringLiteral("Keys in the question “Choose Your Mail”: ");
    // The list starts on the KMail store. Down picks the store folder, and Up returns to KMail.
    d[question + "Up, Down"] = [] {
        Question q;
        QVERIFY(q.ready);
        keys(&q.dialog, QStringLiteral("Down"));
        QCOMPARE(q.dialog.chosen().store, QStringLiteral("/home/a/store"));
        keys(&q.dialog, QStringLiteral("Up"));
        QCOMPARE(q.dialog.chosen().store, KMailStore);
    };
    d[question + "Alt+W"] = [] {
        Question q;
        QVERIFY(q.ready);
        q.dialog.findChild<QPushButton *>(QStringLiteral("cmdOpenStore"))->setFocus();
        keys(&q.dialog, QStringLiteral("Alt+W"));
        QCOMPARE(QApplication::focusWidget(),
                 q.dialog.findChild<QListWidget *>(QStringLiteral("lstStores")));
    };
    // Each key gets a fresh question. Both must accept the dialog with the second store chosen.
    d[question + "Enter, Alt+O"] = [] {
        for (const char *key : {"Return", "Alt+O"}) {
            Question q;
            QVERIFY(q.ready);
            keys(&q.dialog, QStringLiteral("Down, ") + QLatin1String(key));
            QCOMPARE(q.dialog.result(), int(QDialog::Accepted));
            QCOMPARE(q.dialog.chosen().store, QStringLiteral("/home/a/store"));
        }
    };
    d[question + "Esc"] = [] {
        Question q;
        QVERIFY(q.ready);
        keys(&q.dialog, QStringLiteral("Esc"));
        QVERIFY(!q.dialog.isVisible());
        QCOMPARE(q.dialog.result(), int(QDialog::Rejected));
    };

    const QString listen = QStringLiteral("Keys in the Listen on Your Phone window: ");
    // The feed started switched on, so Alt+O turns it off. The setting must read False and the
    // feed part must hide.
    d[listen + "Alt+O"] = [] {
        Listen l;
        QVERIFY(l.ready);
        keys(l.dialog, QStringLiteral("Alt+O"));
        QCOMPARE(SettingsStore(l.settings.fileName()).read(Section::Phone, Key::OfferFeed),
                 QStringLiteral("False"));
        QVERIFY(!l.child<QWidget>("feedPart")->isVisible());
    };
    // Alt+A focuses the address list. Down moves to the second address, and the feed URL must then
    // use it.
    d[listen + "Alt+A"] = [] {
        Listen l;
        QVERIFY(l.ready);
        keys(l.dialog, QStringLiteral("Alt+A"));
        QCOMPARE(QApplication::focusWidget(), l.child<QListWidget>("lstAddresses"));
        keys(l.dialog, QStringLiteral("Down"));
        QVERIFY(l.dialog->feedUrl().contains(QLatin1String("10.0.0.7")));
    };
    // The clipboard is cleared first, so a value left from before cannot pass the comparison.
    d[listen + "Alt+P"] = [] {
        Listen l;
        QVERIFY(l.ready);
        QApplication::clipboard()->clear();
        keys(l.dialog, QStringLiteral("Alt+P"));
        QCOMPARE(QApplication::clipboard()->text(), l.dialog->feedUrl());
        QVERIFY(!l.dialog->feedUrl().isEmpty());
    };
    // A new address must emit addressChanged once, change the URL and store a token that
    // IsFeedToken accepts.
    d[listen + "Alt+N"] = [] {
        Listen l;
        QVERIFY(l.ready);
        const QString before = l.dialog->feedUrl();
        QSignalSpy changed(l.dialog.data(), &frmListenOnPhone::addressChanged);
        keys(l.dialog, QStringLiteral("Alt+N"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(l.dialog->feedUrl() != before);
        QVERIFY(IsFeedToken(
            SettingsStore(l.settings.fileName()).read(Section::Phone, Key::FeedToken, QString())));
    };
    // A null QPointer shows the window was deleted, not just hidden. Each key gets a fresh window.
    d[listen + "Alt+C, Esc"] = [] {
        for (const char *key : {"Alt+C", "Esc"}) {
            Listen l;
            QVERIFY(l.ready);
            keys(l.dialog, QLatin1String(key));
            QTRY_VERIFY2(!l.dialog, key);
        }
    };

    // Right expands root(2) and Down moves to its first child. The first argument of the one
    // speakRequested signal must carry that child's tag as recId.
    d[kSentences[0]] = [] {
        MainWindow m;
        QVERIFY(m.ready);
        QSignalSpy spoken(&m.w.window, &frmMain::speakRequested);
        m.select(m.root(2));
        keys(m.w.window.tree(), QStringLiteral("Right, Down"));
        keys(&m.w.window, QStringLiteral("Alt+F, S"));
        QCOMPARE(spoken.count(), 1);
        QCOMPARE(spoken.first().first().value<SpeakTarget>().recId,
                 m.root(2)->child(0)->data(0, NodeRole::Tag).toString());
    };
    // Space on root(4) checks the whole branch, so the export must make one file for each child.
    d[kSentences[1]] = [] {
        MainWindow m;
        QVERIFY(m.ready);
        m.select(m.root(4));
        keys(m.w.window.tree(), QStringLiteral("Space"));
        keys(&m.w.window, QStringLiteral("Alt+F, M"));
        QTRY_COMPARE_WITH_TIMEOUT(mp3Files(m.w.writer.StorageFolder()).size(),
                                  m.root(4)->childCount(), 60000);
    };
    // Neither Return on the focused Add button nor Esc may close Options.
    d[kSentences[2]] = [] {
        Options o;
        QVERIFY(o.ready);
        o.child<QPushButton>("cmdAdd")->setFocus();
        keys(o.dialog, QStringLiteral("Return"));
        keys(o.dialog, QStringLiteral("Esc"));
        QVERIFY(o.dialog && o.dialog->isVisible());
    };
    // The box may be hidden or deleted, so either state passes for each key.
    d[kSentences[3]] = [] {
        for (const char *key : {"Return", "Esc"}) {
            MainWindow m;
            QVERIFY(m.ready);
            m.w.window.showAbout();
            QVERIFY(takesKeys(m.w.window.aboutBox(),
                              m.w.window.aboutBox()->findChild<QPushButton *>("cmdOK")));
            keys(m.w.window.aboutBox(), QLatin1String(key));
            QTRY_VERIFY2(!m.w.window.aboutBox() || !m.w.window.aboutBox()->isVisible(), key);
        }
    };
    // Alt+S must end with the box showing its unavailable message.
    d[kSentences[4]] = [] {
        MainWindow m;
        QVERIFY(m.ready);
        m.w.window.showAbout();
        QVERIFY(takesKeys(m.w.window.aboutBox(),
                          m.w.window.aboutBox()->findChild<QPushButton *>("cmdOK")));
        keys(m.w.window.aboutBox(), QStringLiteral("Alt+S"));
        // No system-information program is set up here: the box says so.
        QTRY_VERIFY(m.w.window.aboutBox()->unavailableMessage());
    };
    return d;
}

} // namespace

class TestManualKeys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Test mode keeps standard paths away from the user's own files, and the US English locale
    // fixes the texts compared. QSignalSpy can store a SpeakTarget argument only once its metatype
    // is registered.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qRegisterMetaType<SpeakTarget>();
    }

    // The manual's rows and sentences are exactly those driven here.
    void everyManualSequenceIsDriven()
    {
        // The comparison runs both ways after sorting. A manual row without a driver fails, and so
        // does a driver whose row or sentence is gone.
        QStringList manual = manualRows();
        // Guards against the regexes matching nothing, since two empty lists would compare equal.
        QVERIFY(manual.size() > 20);
        const QString chapter = plain(keyboardChapter());
        for (const QString &sentence : kSentences) {
            // Each sentence must appear word for word in the chapter's plain text.
            QVERIFY2(chapter.contains(sentence), qPrintable(sentence));
            manual.append(sentence);
        }
        QStringList driven;
        for (const auto &[row, driver] : drivers())
            driven.append(row);
        manual.sort();
        driven.sort();
        QCOMPARE(manual, driven);
    }

    // One data row per driver, named by its key, so a failure names the manual row it belongs to.
    void sequence_data()
    {
        QTest::addColumn<QString>("row");
        for (const auto &[row, driver] : drivers())
            QTest::newRow(qPrintable(row)) << row;
    }

    void sequence()
    {
        QFETCH(QString, row);
        // A failing QVERIFY or QCOMPARE inside a driver returns only from the lambda. QTest still
        // records the failure, and this function ends right after.
        drivers().at(row)();
    }
};

QTEST_MAIN(TestManualKeys)
#include "tst_manualkeys.moc"
