// What the manual says of the menus, the toolbar, the Options tabs and the settings keys, read
// from the manual and checked against the program.

#include "windowfixture.h"

#include "../manualtext.h"

#include "items/itemkinds.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>

#include <set>

using namespace sonavell;

namespace {

// The table with that caption, from its caption to its end.
QString table(const QString &caption)
{
    const QString manual = manualText();
    const qsizetype from = manual.indexOf(QStringLiteral("<caption>") + caption);
    if (from < 0)
        return {};
    return manual.mid(from, manual.indexOf(QStringLiteral("</table>"), from) - from);
}

// A caption as the program writes it: the manual's underlined letter is the "&" one.
QString withAccessKey(const QString &html)
{
    static const QRegularExpression ak(QStringLiteral("<span class=\"ak\">(.)</span>"));
    return plain(QString(html).replace(ak, QStringLiteral("&amp;\\1")));
}

} // namespace

class TestManualClaims : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The menus table: each menu with its entries, in order, with their access keys.
    void menusTable()
    {
        const QString html = table(QStringLiteral("Menus of the main window"));
        QVERIFY(!html.isEmpty());
        static const QRegularExpression row(
            QStringLiteral("<tr>(?:<th scope=\"rowgroup\"[^>]*>(.*?)</th>)?<td>(.*?)</td>"));
        QStringList manual;
        for (const auto &m : row.globalMatch(html)) {
            if (!m.captured(1).isEmpty())
                manual << withAccessKey(m.captured(1));
            manual << QStringLiteral("  ") + withAccessKey(m.captured(2));
        }
        Window w(kSampleStore);
        QStringList program;
        for (const QAction *menu : w.window.menuBar()->actions()) {
            program << menu->text();
            for (const QAction *entry : menu->menu()->actions())
                program << QStringLiteral("  ") + entry->text();
        }
        QCOMPARE(manual.size(), 3 + 9);
        QCOMPARE(manual, program);
    }

    // The toolbar table, left to right, by the names the buttons carry.
    void toolbarTable()
    {
        const QString html = table(QStringLiteral("Toolbar buttons, from left to right"));
        static const QRegularExpression row(
            QStringLiteral("<th scope=\"row\">(.*?)</th><td>(.*?)</td>"));
        QStringList manual;
        QStringList sameAs;
        for (const auto &m : row.globalMatch(html)) {
            manual << plain(m.captured(1));
            sameAs << plain(m.captured(2));
        }
        Window w(kSampleStore);
        QStringList program;
        QStringList menuTwins;
        for (const QAction *a : w.window.toolBar()->actions()) {
            program << a->toolTip();
            const auto *twin = w.window.findChild<QAction *>(
                QString(a->objectName()).replace(0, 2, QStringLiteral("mnu")));
            QVERIFY2(twin, qPrintable(a->objectName()));
            const QString menu = qobject_cast<QMenu *>(twin->associatedObjects().first())
                                     ->title()
                                     .remove(QLatin1Char('&'));
            menuTwins << menu + QStringLiteral(" > ") +
                             QString(twin->text()).remove(QLatin1Char('&'));
        }
        QCOMPARE(manual.size(), 5);
        QCOMPARE(manual, program);
        QCOMPARE(sameAs, menuTwins);
    }

    // "The dialog has five tabs, all in sight: A, B, C, D and E."
    void optionsTabs()
    {
        const QString text = plain(manualText());
        static const QRegularExpression claim(
            QStringLiteral("The dialog has (\\w+) tabs, all in sight: ([^.]+)\\."));
        const auto m = claim.match(text);
        QVERIFY2(m.hasMatch(), "the manual does not name the tabs");
        QStringList manual = m.captured(2).split(QStringLiteral(", "));
        const QStringList last = manual.takeLast().split(QStringLiteral(" and "));
        manual += last;
        Window w(kSampleStore);
        w.window.show();
        w.window.showOptions();
        const auto *tabs =
            w.window.optionsDialog()->findChild<QTabWidget *>(QStringLiteral("SSTab1"));
        QStringList program;
        for (int i = 0; i < tabs->count(); ++i)
            program << tabs->tabText(i);
        QCOMPARE(manual, program);
        const QStringList numbers{"none", "one", "two", "three", "four", "five", "six", "seven"};
        QCOMPARE(numbers.indexOf(m.captured(1)), tabs->count());
        QVERIFY(
            text.contains(QStringLiteral("saves the choices of all %1 tabs").arg(m.captured(1))));
    }

    // Each key of the settings table is one the program writes: at the first run, or when
    // Options is saved with a store chosen and the feed on.
    void settingsTable()
    {
        const QString html = table(QStringLiteral("Settings you may want to edit by hand"));
        static const QRegularExpression row(QStringLiteral("<tr><td>(.*?)</td><td>(.*?)</td>"));
        static const QRegularExpression code(QStringLiteral("<code>\\[?([^<\\]]+)\\]?</code>"));
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("sonavell.ini"));
        Window w(kSampleStore, QString(), ini);
        w.window.initialise();
        w.window.show();
        w.window.showOptions();
        frmConfig *options = w.window.optionsDialog();
        options->findChild<QLineEdit *>(QStringLiteral("txtStorePath"))->setText(kSampleStore);
        options->findChild<QCheckBox *>(QStringLiteral("chkOfferFeed"))->setChecked(true);
        QVERIFY(options->SaveSettings());
        QSettings file(ini, QSettings::IniFormat);
        std::set<QString> written;
        for (const QString &key : file.allKeys())
            written.insert(key);
        int rows = 0;
        for (const auto &m : row.globalMatch(html)) {
            const QStringList sections = [&] {
                QStringList s{code.match(m.captured(1)).captured(1)};
                // "and the other item sections"
                if (m.captured(1).contains(QLatin1String("other item sections")))
                    for (const ItemKindRow &kind : ItemKinds())
                        s << kind.settingsSection;
                return s;
            }();
            for (const auto &k : code.globalMatch(m.captured(2))) {
                for (const QString &section : sections) {
                    const QString key = section + QLatin1Char('/') + k.captured(1);
                    // A number setting is read with its fallback where it is not written.
                    QVERIFY2(written.count(key) == 1 || NumberSettingOf(section, k.captured(1)),
                             qPrintable(key + QStringLiteral(" is never written or read")));
                }
            }
            ++rows;
        }
        QVERIFY(rows >= 8);
    }
};

QTEST_MAIN(TestManualClaims)
#include "tst_manualclaims.moc"
