// Every window and dialog at the size it opens with: each label, button and tab is shown whole
// inside its window, and every control a user can reach has an access key, or is reached by Tab
// and has a name a screen reader reads.

#include "windowfixture.h"

#include "options/frmlistenonphone.h"
#include "options/storechooser.h"
#include "platform/feedaddress.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <functional>

using namespace sonavell;

namespace {

// Written as FeedToken wherever a test turns the phone feed on, both in options() and in the "on"
// rows of listenOnPhone.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef");

// Names a widget in failure messages by class, object name and accessible name, so that a line
// such as QLabel "lblNoStore" () still points to one control when a name is empty.
QString describe(const QWidget *w)
{
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), w->accessibleName());
}

// Walks from w up to window and checks that each widget's rectangle, mapped into its parent, lies
// wholly inside that parent. A control clipped by any ancestor fails here even if it is inside the
// window. For example, a 100x20 child at x 90 in a parent 150 wide spans 90..189, which is not
// within 0..149, so the result is false.
bool insideEveryParent(const QWidget *w, const QWidget *window)
{
    // The walk stops at window itself, so the window's own place on the screen is never checked.
    for (const QWidget *a = w; a && a != window; a = a->parentWidget()) {
        const QWidget *parent = a->parentWidget();
        // Running out of parents before reaching window means w belongs to another top-level
        // widget.
        if (!parent)
            return false;
        // QRect::contains with a rectangle needs every edge inside; touching the parent's border
        // still counts as inside.
        if (!parent->rect().contains(QRect(a->mapTo(parent, QPoint(0, 0)), a->size())))
            return false;
    }
    return true;
}

// A part of another control (a combo box's text, a tab bar's arrows, a list's scroll bars).
bool partOfAnother(const QWidget *w)
{
    // Looks at every ancestor, not just the direct parent, so nested pieces such as an item view's
    // editors or a spin box's line edit are also skipped.
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox *>(p) || qobject_cast<const QAbstractItemView *>(p) ||
            qobject_cast<const QTabBar *>(p) || qobject_cast<const QAbstractSpinBox *>(p))
            return true;
    }
    return false;
}

// Only the first '&' is looked at. "Save to &MP3" gives amp 8 and 'M' follows, so the result is
// true. "A && B" has '&' after its first '&', and a trailing '&' has nothing after it, so both
// give false.
bool hasAccessKey(const QString &text)
{
    const qsizetype amp = text.indexOf(QLatin1Char('&'));
    return amp >= 0 && amp + 1 < text.size() && text[amp + 1] != QLatin1Char('&');
}

// The label whose access key leads to w, if any.
bool labelledWithKey(const QWidget *w, const QWidget *window)
{
    // findChildren is recursive and ignores visibility, so a hidden label whose buddy is w also
    // counts.
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    for (const QLabel *l : labels)
        if (l->buddy() == w && hasAccessKey(l->text()))
            return true;
    return false;
}

// Asks the accessibility interface for the name, so a name it derives from, say, a button's text
// counts. It falls back to accessibleName(), untrimmed, when there is no interface.
QString accessibleNameOf(QWidget *w)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name).trimmed() : w->accessibleName();
}

// What is wrong with the window as it is shown now; empty when nothing is.
QStringList problems(QWidget *window)
{
    QStringList found;
    // The recursive search also returns widgets of child dialogs and popups, which the next check
    // skips.
    const QList<QWidget *> all = window->findChildren<QWidget *>();
    for (QWidget *w : all) {
        // isVisibleTo(window) judges visibility as if window were shown, so a hidden page of a tab
        // widget is skipped.
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        // Only these kinds are checked. Plain frames, containers and bare scroll bars pass through
        // without any check.
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w) ||
                             qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                             qobject_cast<QAbstractItemView *>(w) || qobject_cast<QTabBar *>(w) ||
                             qobject_cast<QGroupBox *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
                             qobject_cast<QAbstractSlider *>(w);
        if (!control || partOfAnother(w))
            continue;
        if (!insideEveryParent(w, window))
            found << describe(w) + QStringLiteral(" lies outside its window");
        // Labels that show a pixmap are skipped.
        if (auto *label = qobject_cast<QLabel *>(w); label && label->pixmap().isNull()) {
            // A wrapping label needs the height its text takes at its current width; one that does
            // not wrap needs its size hint. For example, a wrapped label 200 wide whose text takes
            // three lines of 16 pixels needs 48, so a height of 32 is reported as cut.
            const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                                 : label->sizeHint().height();
            // Width is judged only for labels that do not wrap, because a wrapping label reflows
            // to its width. The message still reports the size hint's width in both cases.
            if (label->height() < needed ||
                (!label->wordWrap() && label->width() < label->sizeHint().width()))
                found
                    << describe(w) +
                           QStringLiteral(" is cut: %1 shown, %2 needed")
                               .arg(
                                   QStringLiteral("%1x%2").arg(label->width()).arg(label->height()),
                                   QStringLiteral("%1x%2")
                                       .arg(label->sizeHint().width())
                                       .arg(needed));
        }
        // Tool buttons are left out of the size check, and of the access key check further down.
        if (qobject_cast<QAbstractButton *>(w) && !qobject_cast<QToolButton *>(w)) {
            const QSize need = w->minimumSizeHint();
            if (w->width() < need.width() || w->height() < need.height())
                found << describe(w) + QStringLiteral(" is cut");
        }
        if (auto *group = qobject_cast<QGroupBox *>(w);
            group && group->width() < group->minimumSizeHint().width())
            found << describe(w) + QStringLiteral(" has its caption cut");
        // Only read-only edits are checked. With a width of 200 and no text margins, room is 192
        // pixels, so longer text is reported as shown only in part.
        if (auto *edit = qobject_cast<QLineEdit *>(w); edit && edit->isReadOnly()) {
            const int room =
                edit->width() - edit->textMargins().left() - edit->textMargins().right() - 8;
            if (edit->fontMetrics().horizontalAdvance(edit->text()) > room)
                found << describe(w) +
                             QStringLiteral(" shows only part of \"%1\"").arg(edit->text());
        }
        if (auto *bar = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < bar->count(); ++i) {
                const QRect tab = bar->tabRect(i);
                // Every '&' is removed before measuring, because the access key marker is not
                // drawn as a character.
                const QString text = QString(bar->tabText(i)).remove(QLatin1Char('&'));
                if (!bar->rect().contains(tab) ||
                    tab.width() < bar->fontMetrics().horizontalAdvance(text))
                    found << describe(w) + QStringLiteral(": tab \"%1\" is out of sight or cut")
                                               .arg(bar->tabText(i));
            }
            // Any visible tool button inside a tab bar counts as a scroll arrow. Its presence is a
            // problem in itself, even when each tab passes the check above.
            for (const QToolButton *arrow : bar->findChildren<QToolButton *>())
                if (arrow->isVisible())
                    found << describe(w) + QStringLiteral(" scrolls its tabs");
        }
        // Reachable: an access key of its own or of its label, or Tab and a name to read.
        const bool interactive = w->isEnabled() && !qobject_cast<QLabel *>(w) &&
                                 !qobject_cast<QGroupBox *>(w) && !qobject_cast<QToolButton *>(w);
        // Disabled controls, labels, group boxes and tool buttons still got the layout checks
        // above; only the reachability check is skipped for them.
        if (!interactive)
            continue;
        const auto *button = qobject_cast<QAbstractButton *>(w);
        // A button can carry its own key in its text; any control can get one through a label
        // whose buddy it is.
        const bool key = (button && hasAccessKey(button->text())) || labelledWithKey(w, window);
        // TabFocus is a bit of the focus policy, so StrongFocus and WheelFocus also pass this
        // test; ClickFocus and NoFocus do not.
        const bool byTab = (w->focusPolicy() & Qt::TabFocus) && !accessibleNameOf(w).isEmpty();
        if (!key && !byTab)
            found << describe(w) + QStringLiteral(" has no access key, or no name and no Tab");
    }
    return found;
}

// The toolbar's buttons are the mouse's way to menu entries of the same names.
QStringList toolbarWithoutMenu(const frmMain &window)
{
    // Pairs each toolbar action with the menu action of the same name: the first two characters
    // become "mnu", so "tbSave" is looked up as "mnuSave". A missing twin, or a twin without an
    // access key, is reported.
    QStringList found;
    for (const QAction *a : window.toolBar()->actions()) {
        const QString menuName = QString(a->objectName()).replace(0, 2, QStringLiteral("mnu"));
        const QAction *twin = window.findChild<QAction *>(menuName);
        if (!twin || !hasAccessKey(twin->text()))
            found << a->objectName() + QStringLiteral(" has no menu entry with an access key");
    }
    return found;
}

// Writes Phone settings given as "Key=Value" strings into an ini file in a temporary folder, for a
// dialog that reads a SettingsStore.
struct FeedSettings
{
    explicit FeedSettings(const QStringList &values)
        : settings(dir.filePath(QStringLiteral("sonavell.ini")))
    {
        // Splits each entry at the first '=' only: section(…, 1) runs to the end, so
        // "FeedToken=ab=" keeps "ab=" as the value.
        for (const QString &v : values)
            settings.write(Section::Phone, v.section(QLatin1Char('='), 0, 0),
                           v.section(QLatin1Char('='), 1));
        // A failed sync only warns; the test goes on with whatever the store holds.
        if (!settings.sync())
            qWarning("settings not written");
    }
    // dir must stay declared before settings. Members are built in declaration order, so the
    // constructor's filePath call needs dir to exist already, and settings is destroyed before the
    // folder is removed.
    QTemporaryDir dir;
    SettingsStore settings;
};

} // namespace

class TestClipping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Test mode moves the standard locations away from the user's own. A fixed locale keeps the
    // texts, and so the widths measured below, the same on every machine.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void mainWindow_data()
    {
        QTest::addColumn<QString>("note");
        // No note, so nothing is added to the status bar.
        QTest::newRow("store given") << QString();
        // A long note, for checking that the status bar text pushes no control out of the window.
        QTest::newRow("store found, named in the status bar")
            << QStringLiteral("Sonavell opened Thunderbird profile \"default-release\": "
                              "/home/alexandra/.thunderbird/x8k2j3l4.default-release/"
                              "ImapMail/imap.example.org. Choose another mail store on the Mail "
                              "Store tab of Options.");
    }

    // At its opening size, and at the sizes a user makes it.
    void mainWindow()
    {
        QFETCH(QString, note);
        Window w(kSampleStore);
        // The note is what the status bar's lblOpenedStore shows, as the last check of this test
        // requires.
        StoreChoice store{kSampleStore, kSampleStore, note};
        w.window.useStore(store);
        w.window.initialise();
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // The first size is the one the window opens at, as treeFillsTheWindowBelowTheToolbar
        // checks.
        for (const QSize size : {QSize(283, 381), QSize(1000, 700)}) {
            w.window.resize(size);
            // Lets the layout apply the resize before any geometry is measured.
            QApplication::processEvents();
            const QStringList found = problems(&w.window) + toolbarWithoutMenu(w.window);
            QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        }
        if (!note.isEmpty())
            QVERIFY(w.window.findChild<QLabel *>(QStringLiteral("lblOpenedStore"))->isVisible());
    }

    // Nothing found: the message, and the status bar once it is closed.
    void nothingFound()
    {
        // QTemporaryDir creates the folder, but the "store" path inside it never exists.
        QTemporaryDir gone;
        const QString missing = gone.filePath(QStringLiteral("store"));
        Window w(missing);
        QVERIFY(!w.settings.contains(Section::MailStore, Key::Path));
        // The spy is made before initialise() so that a signal sent during it, or before the wait
        // starts, is still counted.
        QSignalSpy told(&w.window, &frmMain::storeProblemShown);
        w.window.initialise();
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // wait() only returns true for a new emission. If the signal came earlier, it times out
        // after 5 seconds and the count of 1 decides.
        QVERIFY(told.wait(5000) || told.count() == 1);
        auto *box = w.window.findChild<QMessageBox *>(QStringLiteral("msgStoreProblem"));
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // Laid out once the events of its showing are through.
        QTRY_VERIFY2(problems(box).isEmpty(), qPrintable(problems(box).join(QLatin1Char('\n'))));
        // Closing the message must leave the main window showing lblNoStore, and that state is
        // checked for problems too.
        box->close();
        QVERIFY(w.window.findChild<QLabel *>(QStringLiteral("lblNoStore"))->isVisible());
        QTRY_VERIFY2(problems(&w.window).isEmpty(),
                     qPrintable(problems(&w.window).join(QLatin1Char('\n'))));
    }

    // The Phone tab appears twice because turning the feed on changes what that tab shows.
    void options_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("feedOn");
        QTest::newRow("Outlook Item Details") << int(frmConfig::Tab::ItemDetails) << false;
        QTest::newRow("MP3 Playlist and Storage Directory")
            << int(frmConfig::Tab::Storage) << false;
        QTest::newRow("Speech Configuration") << int(frmConfig::Tab::Speech) << false;
        QTest::newRow("Mail Store") << int(frmConfig::Tab::MailStore) << false;
        QTest::newRow("Phone, feed off") << int(frmConfig::Tab::Phone) << false;
        QTest::newRow("Phone, feed on") << int(frmConfig::Tab::Phone) << true;
    }

    // Every tab in sight and whole without scrolling, and each tab's controls.
    void options()
    {
        QFETCH(int, tab);
        QFETCH(bool, feedOn);
        Window w(kSampleStore);
        if (feedOn) {
            // Written and synced before the window exists, so the dialog reads the feed as on when
            // it opens.
            w.settings.write(Section::Phone, Key::OfferFeed, QStringLiteral("True"));
            w.settings.write(Section::Phone, Key::FeedPort, QStringLiteral("50123"));
            w.settings.write(Section::Phone, Key::FeedToken, kToken);
            QVERIFY(w.settings.sync());
        }
        w.window.show();
        // The int column is cast back to the tab enum; the index check below compares the same
        // number.
        w.window.showOptions(static_cast<frmConfig::Tab>(tab));
        frmConfig *dialog = w.window.optionsDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The found stores are listed once looked for.
        QTRY_VERIFY(
            dialog->findChild<QListWidget *>(QStringLiteral("lstFoundStores"))->isEnabled() ||
            dialog->findChild<QListWidget *>(QStringLiteral("lstFoundStores"))->item(0)->text() !=
                QStringLiteral("Looking…"));
        const auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("SSTab1"));
        QCOMPARE(tabs->currentIndex(), tab);
        // Five tabs, matching the five tab values the rows cover.
        QCOMPARE(tabs->count(), 5);
        const QStringList found = problems(dialog);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        dialog->close();
    }

    void listenOnPhone_data()
    {
        // settings holds "Key=Value" strings for FeedSettings, addresses is the list handed to the
        // dialog, and mp3 says whether a file waits in the folder.
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("mp3");
        QTest::addColumn<QString>("shown"); // the object name of what this state shows
        // The feed turned on, with the same port and token that options() writes.
        const QStringList on{"OfferFeed=True", "FeedPort=50123", "FeedToken=" + kToken};
        QTest::newRow("feed off") << QStringList{} << QStringList{"192.168.1.20"} << true
                                  << "lblFeedState";
        QTest::newRow("on, one address")
            << on << QStringList{"192.168.1.20"} << true << "txtFeedAddress";
        QTest::newRow("on, several addresses")
            << on << QStringList{"192.168.100.200", "10.0.0.7", "172.16.254.1"} << true
            << "lstAddresses";
        QTest::newRow("on, no network a phone could reach")
            << on << QStringList{} << true << "lblFeedState";
        QTest::newRow("on, no MP3 file yet")
            << on << QStringList{"192.168.1.20"} << false << "lblFolderNote";
    }

    void listenOnPhone()
    {
        QFETCH(QStringList, settings);
        QFETCH(QStringList, addresses);
        QFETCH(bool, mp3);
        QFETCH(QString, shown);
        // The ini file and the MP3 folder share one temporary folder and go away together.
        FeedSettings s(settings);
        const QString folder = s.dir.filePath(QStringLiteral("MP3"));
        QVERIFY(QDir().mkpath(folder));
        if (mp3) {
            // Opening for writing creates an empty file with a name containing spaces; it is
            // closed when file goes out of scope.
            QFile file(folder + QStringLiteral("/Quarterly budget review.mp3"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The lambda holds its own copy of folder and gives the dialog that path each time it
        // asks.
        auto *dialog =
            new frmListenOnPhone(s.settings, addresses, nullptr, [folder] { return folder; });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Each row names the one widget its state must show.
        QVERIFY(dialog->findChild<QWidget *>(shown)->isVisible());
        const QStringList found = problems(dialog);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        // Turned off and on again here: the window takes the size of what it shows.
        auto *offer = dialog->findChild<QCheckBox *>(QStringLiteral("chkOfferFeed"));
        // The first click turns the feed off in rows that start on, and on in the row that starts
        // off.
        offer->click();
        QTRY_VERIFY2(problems(dialog).isEmpty(),
                     qPrintable(problems(dialog).join(QLatin1Char('\n'))));
        // If the window did not shrink to its new contents, the check box would sit low in a
        // mostly empty window.
        QVERIFY2(offer->geometry().top() < dialog->height() / 2,
                 "the check box stands at the bottom of an empty window");
        offer->click();
        QTRY_VERIFY2(problems(dialog).isEmpty(),
                     qPrintable(problems(dialog).join(QLatin1Char('\n'))));
        dialog->close();
    }

    // The first start's question, with long names and paths.
    void storeQuestion()
    {
        // Three stores of different kinds, with long names and paths, for checking the question's
        // layout.
        const QList<FoundStore> stores{
            {FoundStore::Program::Thunderbird, QStringLiteral("Thunderbird profile \"default\""),
             QStringLiteral("/home/alexandra/.thunderbird/x8k2j3l4.default"),
             QStringLiteral("/home/alexandra/.thunderbird/x8k2j3l4.default")},
            {FoundStore::Program::KMail, QStringLiteral("KMail"), KMailStore,
             QStringLiteral("/home/alexandra/.local/share/local-mail")},
            {FoundStore::Program::Folder, QStringLiteral("Sonavell's store folder"),
             QStringLiteral("/home/alexandra/.local/share/sonavell/store"),
             QStringLiteral("/home/alexandra/.local/share/sonavell/store")}};
        // One entry of counts per store, in the same order; the last store has all zeros.
        const QList<StoreCounts> counts{{1200, 35, 240}, {3, 0, 2}, {0, 0, 0}};
        frmChooseStore question(stores, counts);
        question.show();
        QVERIFY(QTest::qWaitForWindowExposed(&question));
        const QStringList found = problems(&question);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    void aboutBox()
    {
        Window w(kSampleStore);
        w.window.show();
        // showAbout() makes the box that aboutBox() then returns.
        w.window.showAbout();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.aboutBox()));
        const QStringList found = problems(w.window.aboutBox());
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestClipping)
#include "tst_clipping.moc"
