/*
 * Builds a throwaway copy of the program's settings in a temporary folder, opens the options
 * dialog over it, and drives the dialog with short text steps. The constructor writes the
 * first-run values, applies each requested change in order, and syncs the file before any dialog
 * exists. open() must come after construction and gives null if the window never becomes active.
 * perform() turns one "verb:argument" step into focus changes, key presses or mouse clicks, and
 * returns an error text instead of failing, so callers report it with QVERIFY2. The dialog is held
 * in a QPointer, so once it is deleted after closing, perform() answers that it is gone.
 */
#pragma once

// The options dialog over a settings file of its own, with the machine's real speech engines
// and store check, and the user's gestures as a test writes them down.

#include "common/settings.h"
#include "items/itemkinds.h"
#include "options/frmconfig.h"
#include "platform/mailclient.h"
#include "platform/speech/pulseaudiooutput.h"
#include "platform/speech/speech.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace sonavell::test {

// Searches every descendant of dialog by object name; a null dialog gives null instead of being
// dereferenced, so lookups after the dialog has gone fail at the caller's check.
template <typename W> W *child(const QWidget *dialog, const char *name)
{
    return dialog ? dialog->findChild<W *>(QLatin1String(name)) : nullptr;
}

inline QStringList entries(const QListWidget *list)
{
    // A null list gives an empty list, because the loop condition tests list before calling
    // count(); otherwise every row's text is returned in row order.
    QStringList texts;
    for (int i = 0; list && i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

inline QString fileText(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as an empty string, which compareGolden treats the same
    // as an absent golden file.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct OptionsFixture
{
    // The first run's settings, then the changes given as "Section/key=value" or "-Section/key".
    explicit OptionsFixture(
        const QStringList &changes = {}, SpeechEngines engines = InstalledSpeechEngines(),
        std::unique_ptr<AudioSink> output = std::make_unique<PulseAudioOutput>())
        : program(dir.filePath(QStringLiteral("sonavell"))),
          iniFile(dir.filePath(QStringLiteral("sonavell.ini"))), settings(iniFile),
          speech(settings, std::move(engines), std::move(output))
    {
        // First-run values come first so that each change either overrides one of them or removes
        // it; "ContactItems/ItemCount=0" overwrites the count, and "-ContactItems/ItemCount" drops
        // it.
        for (const SettingValue &v : firstRunSettings(program))
            settings.write(v.section, v.key, v.value);
        for (const QString &change : changes) {
            // "MailItems/2=Colour" gives path "MailItems/2", section "MailItems", key "2" and
            // value "Colour"; section(…, 1) takes everything after the first separator, so a value
            // or key may itself hold '=' or '/'.
            const QString path = change.section(QLatin1Char('='), 0, 0);
            const QString section = path.section(QLatin1Char('/'), 0, 0);
            const QString key = path.section(QLatin1Char('/'), 1);
            // A leading '-' on the section marks a removal, and any "=value" part is then ignored;
            // "-TaskItems/2" removes key "2" from TaskItems.
            if (section.startsWith(QLatin1Char('-')))
                settings.remove(section.mid(1), key);
            else
                settings.write(section, key, change.section(QLatin1Char('='), 1));
        }
        // On a failed sync, QVERIFY records the failure and returns from the constructor early;
        // the calling test goes on running but is already marked failed.
        QVERIFY(settings.sync());
    }

    frmConfig *open()
    {
        // The store path handed over is program + "/store", the folder that findStores also
        // searches and that the background check receives first when the dialog opens.
        dialog = new frmConfig(settings, speech, storeCheck, findProfiles, findStores,
                               program + "/store");
        dialog->show();
        dialog->activateWindow();
        // Waiting for activation makes the later key clicks and focus changes land in this window;
        // the null result is checked by callers with QVERIFY.
        if (!QTest::qWaitForWindowActive(dialog))
            return nullptr;
        return dialog;
    }

    // The settings file as text, with this fixture's folder written as @PROGRAM@.
    QString iniText() const
    {
        // The temporary folder differs on every run, so writing it as @PROGRAM@ lets golden files
        // compare equal; savedSettings makes the reverse replacement in the steps before running
        // them.
        return fileText(iniFile).replace(program, QStringLiteral("@PROGRAM@"));
    }

    // Carries out one gesture; returns what went wrong, or nothing.
    QString perform(const QString &step)
    {
        if (!dialog)
            return QStringLiteral("the dialog is gone");
        // "text:spnRate=150" gives verb "text" and argument "spnRate=150"; the argument keeps any
        // later colons whole.
        const QString verb = step.section(QLatin1Char(':'), 0, 0);
        const QString arg = step.section(QLatin1Char(':'), 1);
        // Looked up on every step because a reopened dialog is a new widget; the choose, type,
        // avail and sel verbs use these pointers without a null check.
        auto *type = child<QComboBox>(dialog, "cboMessageType");
        auto *available = child<QListWidget>(dialog, "lstAvailible");
        auto *selected = child<QListWidget>(dialog, "lstSelected");
        if (verb == QLatin1String("choose")) {
            // Focus first, then the arrow keys, as a user reaches the box and picks from it.
            type->setFocus(Qt::TabFocusReason);
            // Matching is exact and case-sensitive, so "Mail" does not find "Mail Items" and the
            // step fails with "no kind".
            const int target = type->findText(arg, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (target < 0)
                return QStringLiteral("no kind ") + arg;
            // Taken when the box already shows the target, or when its edit text is not the
            // current item's text. With target 0, away is Down and back is Up. With target 2
            // already current, Up goes to 1 and Down returns to 2, so the dialog sees the kind
            // chosen anew.
            if (type->currentIndex() == target ||
                type->currentText() != type->itemText(type->currentIndex())) {
                // Away and back, so the kind on show is chosen again.
                const Qt::Key away = target > 0 ? Qt::Key_Up : Qt::Key_Down;
                QTest::keyClick(type, away);
                QTest::keyClick(type, away == Qt::Key_Up ? Qt::Key_Down : Qt::Key_Up);
            }
            // One key press moves one item, so every index in between is passed, as a user's arrow
            // keys would pass them.
            while (type->currentIndex() != target)
                QTest::keyClick(type, type->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        } else if (verb == QLatin1String("type")) {
            // Typing over a full selection replaces the edit text without any item being chosen
            // with the arrow keys, which is the case the "typed kind name" rows test.
            type->setFocus(Qt::TabFocusReason);
            type->lineEdit()->selectAll();
            QTest::keyClicks(type, arg);
        } else if (verb == QLatin1String("avail") || verb == QLatin1String("sel")) {
            // "avail" looks an entry up by its exact text, and an empty argument finds the
            // catalogue's nameless line. "sel" takes a row number: text that is no number converts
            // to 0, and a row past the end gives a null item, which the next check reports.
            QListWidget *list = verb == QLatin1String("avail") ? available : selected;
            const QList<QListWidgetItem *> found =
                verb == QLatin1String("sel") ? QList<QListWidgetItem *>{list->item(arg.toInt())}
                                             : list->findItems(arg, Qt::MatchExactly);
            if (found.isEmpty() || !found.first())
                return QStringLiteral("no entry ") + step;
            // Scrolling first brings the row into view, so the point taken from visualItemRect
            // lies inside the viewport that receives the click.
            list->scrollToItem(found.first());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(found.first()).center());
        } else if (verb == QLatin1String("click")) {
            // Looking up QAbstractButton finds push buttons and check boxes alike, so one verb
            // serves both.
            auto *b = child<QAbstractButton>(dialog, qPrintable(arg));
            if (!b)
                return QStringLiteral("no button ") + arg;
            // A tab not on show hides its controls from the mouse; the keys reach them anyway.
            if (qobject_cast<QCheckBox *>(b) && b->isVisible())
                QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->height() / 2, b->height() / 2));
            else if (b->isVisible())
                QTest::mouseClick(b, Qt::LeftButton);
            else
                b->click();
        } else if (verb == QLatin1String("focus")) {
            // On its tab, as a user reaches a control.
            auto *widget = dialog->findChild<QWidget *>(arg);
            // Without the tab widget there is nowhere to show the control, so the step fails just
            // as it does for an unknown name.
            auto *tabs = child<QTabWidget>(dialog, "SSTab1");
            if (!widget || !tabs)
                return QStringLiteral("no control ") + arg;
            // Each tab whose page holds the widget is made current, so the control is on show
            // before it takes the focus.
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->widget(i)->isAncestorOf(widget))
                    tabs->setCurrentIndex(i);
            }
            widget->setFocus(Qt::TabFocusReason);
            // Focus can arrive only once events are processed, so qWaitFor processes them until
            // the focus widget is this one or the wait times out.
            if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == widget; }))
                return QStringLiteral("no focus on ") + arg;
        } else if (verb == QLatin1String("key")) {
            // Built from the text form, for example "Alt+U", "PgUp" or "Esc"; keys[0] is the first
            // key combination of the sequence.
            const QKeySequence keys(arg);
            // An access key clicks its button a moment later, as a button pressed by hand.
            int clicks = 0;
            QList<QMetaObject::Connection> watches;
            // Only an Alt combination is watched. For "Alt+U", every button gets a counter and the
            // step fails unless one reports clicked; "Esc" or "PgUp" adds no watch and passes at
            // once.
            if (keys[0].keyboardModifiers() & Qt::AltModifier) {
                for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
                    watches.append(
                        QObject::connect(b, &QAbstractButton::clicked, [&clicks] { ++clicks; }));
            }
            // Sent to whatever holds the focus at this moment, as a keyboard would send it.
            QTest::keySequence(QApplication::focusWidget(), keys);
            // With no watches there is nothing to wait for, so clicked is true straight away;
            // otherwise the wait ends at the first click or at the timeout.
            const bool clicked = watches.isEmpty() || QTest::qWaitFor([&] { return clicks > 0; });
            // The lambdas capture the local counter by reference, so they are disconnected before
            // it goes out of scope; a click after this function returns would otherwise write to a
            // dead variable.
            for (const auto &w : watches)
                QObject::disconnect(w);
            if (!clicked)
                return QStringLiteral("nothing answered ") + arg;
        } else if (verb == QLatin1String("text")) {
            // "txtStorageDir=/srv/talking mail" gives the name "txtStorageDir" and the text
            // "/srv/talking mail"; an empty text after '=' clears the box.
            const QString name = arg.section(QLatin1Char('='), 0, 0);
            const QString text = arg.section(QLatin1Char('='), 1);
            QWidget *box = dialog->findChild<QWidget *>(name);
            // The text goes to a line edit itself, to an editable combo box's line edit, or to a
            // spin box's inner line edit. A combo box that cannot be edited has no line edit, so
            // it ends as "no text box".
            QLineEdit *edit = qobject_cast<QLineEdit *>(box);
            if (auto *combo = qobject_cast<QComboBox *>(box))
                edit = combo->lineEdit();
            if (auto *spin = qobject_cast<QAbstractSpinBox *>(box))
                edit = spin->findChild<QLineEdit *>();
            if (!edit)
                return QStringLiteral("no text box ") + name;
            // Select-all and Delete empty the box by key presses, and keyClicks then types each
            // character, so the dialog gets the same edit signals as from a user.
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, text);
        } else {
            return QStringLiteral("no such step ") + step;
        }
        // An empty string means the step succeeded; every failure above returns a non-empty
        // description.
        return {};
    }

    // Declared first because the members after it derive their paths from it; the folder and
    // everything written into it are removed when the fixture is destroyed.
    QTemporaryDir dir;
    QString program;
    QString iniFile;
    SettingsStore settings;
    Speech speech;
    // Becomes null once the dialog object is deleted, which is what tests wait for after OK,
    // Cancel or close.
    QPointer<frmConfig> dialog;
    // A member so that a test can replace it before open(), which hands it to the dialog;
    // storeCheckedAfterAPauseOffTheWindowThread does this.
    StoreCheck storeCheck = [](const QString &path) { return StoreFoldersAt(path); };
    // The profiles under a home folder of this fixture's own (home/ in dir).
    QString home = dir.filePath(QStringLiteral("home"));
    // Reads home when it is called, so tests can write profiles under home after the fixture is
    // built and before the dialog opens.
    ProfileFinder findProfiles = [this] { return thunderbird::FindProfiles(home); };
    // The stores found under that home; no data server is asked.
    StoreFinder findStores = [this] {
        // Searches the same program + "/store" folder that open() gives the dialog as its store
        // path.
        return FindStores({UserFolders::ofHome(home), nullptr, program + QStringLiteral("/store")});
    };
};

} // namespace sonavell::test
