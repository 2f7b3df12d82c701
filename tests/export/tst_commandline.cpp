// The two command-line tools as a script runs them: the same --store values, the same exit
// statuses for the same outcomes, and one table of them in both --help texts and the manual.

#include "../manualtext.h"
#include "common/commandline.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <sys/stat.h>

using namespace sonavell;

namespace {

// Checks both tools end-to-end by running their built programs, each in a throwaway home from Home
// whose XDG paths and HOME point inside a temporary directory and with no session bus. Each test
// first lays files into that home (a KMail maildir, a store with an unreadable pipe, a symlink to
// the sample store), then runs one tool or both and checks the exit status, standard output and
// standard error. StoreArgument is also called in-process to pin how a --store value is
// normalised. The manual's HTML, from manualText, is parsed with regular expressions and
// QTextDocument and compared against each tool's --help output and ToolExitHelp.
const QString kSampleStore = QStringLiteral(SONAVELL_SOURCE_DIR "/examples/sample-store");

// What one run of a tool left behind; code stays -1 when the run timed out or did not exit
// normally, so a hang or crash never equals a real status.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// A home of its own, with no desktop session: no data server can be reached.
struct Home
{
    QTemporaryDir dir;
    // Takes its value from dir, which is declared first and so is already constructed when this
    // initialiser runs; reordering the two members would read a directory that does not exist yet.
    QString path = dir.path();
    QString at(const QString &relative) const { return path + QLatin1Char('/') + relative; }

    bool write(const QString &relative, const QByteArray &bytes) const
    {
        // Creates the parent folders first, so a deep relative path such as
        // data/local-mail/inbox/new/... can be written in one call.
        QDir().mkpath(QFileInfo(at(relative)).path());
        QFile f(at(relative));
        // True only if the file opened and every byte was written; a short write counts as
        // failure.
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    // Runs a program to completion with the home's environment; cwd defaults to the home itself,
    // so relative --store values resolve inside it.
    Run run(const QString &program, const QStringList &args, const QString &cwd = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), at(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), at(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), at(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), at(QStringLiteral("run")));
        // With the session bus address removed, nothing the tool starts can reach a desktop data
        // server.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QDir().mkpath(at(QStringLiteral("run")));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd.isEmpty() ? path : cwd);
        p.start(program, args);
        Run r;
        // Waits at most 120000 ms (two minutes); on timeout r is returned with code -1 and empty
        // output.
        if (!p.waitForFinished(120000))
            return r;
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
};

const QString kExport = QStringLiteral(SONAVELL_EXPORT_PROGRAM);
const QString kInspect = QStringLiteral(SONAVELL_INSPECT_PROGRAM);

// KMail's local mail folder, found where KDE keeps it by default (under XDG_DATA_HOME).
bool layKMail(const Home &home)
{
    // A maildir needs new, cur and tmp beside each other; the one message sits in new, and its
    // Subject is the text storeValues expects in the listing.
    return home.write(QStringLiteral("data/local-mail/inbox/new/1700000000.1.host"),
                      "From: Ada <ada@example.org>\r\nSubject: Kept by KMail\r\n"
                      "Date: Mon, 1 Jun 2026 09:00:00 +0000\r\n\r\nHello.\r\n") &&
           QDir().mkpath(home.at(QStringLiteral("data/local-mail/inbox/cur"))) &&
           QDir().mkpath(home.at(QStringLiteral("data/local-mail/inbox/tmp")));
}

// A store whose contacts folder holds a file that cannot be read (a named pipe) beside one
// that can.
QString layStoreLeavingOut(const Home &home)
{
    const QString store = home.at(QStringLiteral("store"));
    // Writes the readable b.vcf first, which also creates store/Contacts, then makes a.vcf a FIFO
    // with mode 0600; an empty string is returned if either step fails.
    if (!home.write(QStringLiteral("store/Contacts/b.vcf"),
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jo Ames\r\nN:Ames;Jo;;;\r\nEND:VCARD\r\n") ||
        ::mkfifo(QFile::encodeName(store + QStringLiteral("/Contacts/a.vcf")).constData(), 0600) !=
            0)
        return {};
    return store;
}

} // namespace

// Each private slot is a test case, and each one with a _data partner runs once per row that
// partner adds.
class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // One outcome, one status, whichever tool: the table both --help texts print.
    void exitStatus_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("args"); // "@STORE@" is the store the setup laid
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said"); // a part of what standard error says
        QTest::newRow("unknown option")
            << "" << QStringList{"--frobnicate"} << ToolExit::Usage << "frobnicate";
        QTest::newRow("--store without a value")
            << "" << QStringList{"--store"} << ToolExit::Usage << "store";
        // An empty value is present but names nothing, unlike the row above where the value is
        // missing altogether.
        QTest::newRow("--store naming nothing")
            << "" << QStringList{"--store", ""} << ToolExit::Usage << "--store names no store";
        QTest::newRow("no store at the path") << "" << QStringList{"--store", "@HOME@/missing"}
                                              << ToolExit::NoStore << "There is no mail store at";
        QTest::newRow("a store holding none of the folders")
            << "empty" << QStringList{"--store", "@STORE@"} << ToolExit::NoStore << "holds none of";
        // Passes only because Home::run removes the session bus address, so the message has to
        // mention D-Bus.
        QTest::newRow("Evolution without its data server or local mail")
            << "" << QStringList{"--store", "evolution:"} << ToolExit::NoStore << "D-Bus";
        QTest::newRow("a file left out")
            << "leaving out" << QStringList{"--store", "@STORE@"} << ToolExit::Failed << "a.vcf";
        // The shipped sample store reads in full, so standard error must stay empty; an empty said
        // matches any text.
        QTest::newRow("all read") << "" << QStringList{"--store", kSampleStore} << ToolExit::Ok
                                  << "";
    }

    void exitStatus()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, said);
        Home home;
        // Used only to fill in @STORE@; rows with no setup never create it.
        QString store = home.at(QStringLiteral("store"));
        if (setup == QLatin1String("empty"))
            QVERIFY(QDir().mkpath(store));
        else if (setup == QLatin1String("leaving out"))
            QVERIFY(!(store = layStoreLeavingOut(home)).isEmpty());
        args.replaceInStrings(QStringLiteral("@STORE@"), store);
        // "@HOME@/missing" becomes a path inside the home that nothing creates.
        args.replaceInStrings(QStringLiteral("@HOME@"), home.path);
        for (const auto &[tool, extra] :
             {std::pair{kInspect, QStringList{}}, std::pair{kExport, QStringList{"--dry-run"}}}) {
            const Run r = home.run(tool, extra + args);
            const QString what = QFileInfo(tool).fileName() + QLatin1Char(' ') +
                                 (extra + args).join(QLatin1Char(' ')) + QStringLiteral(": ") +
                                 r.err;
            QVERIFY2(r.code == code,
                     qPrintable(QString::number(r.code) + QStringLiteral(" from ") + what));
            QVERIFY2(r.err.contains(said), qPrintable(what));
            // Standard error is empty exactly when the expected status is Ok, so any message on a
            // successful run fails the test.
            QCOMPARE(r.err.isEmpty(), code == ToolExit::Ok);
        }
    }

    // --store takes what --find prints, and paths as typed.
    void storeValues_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("cwd"); // relative to the home
        QTest::addColumn<QString>("listed");
        QTest::newRow("kmail:") << "kmail:"
                                << ""
                                << "Kept by KMail";
        // Run from home/work, this resolves through the symlink laid at home/sample-store.
        QTest::newRow("relative, with a trailing slash") << "../sample-store/"
                                                         << "work"
                                                         << "Quarterly budget review";
        QTest::newRow("absolute") << "@HOME@/sample-store"
                                  << ""
                                  << "Quarterly budget review";
    }

    void storeValues()
    {
        QFETCH(QString, store);
        QFETCH(QString, cwd);
        QFETCH(QString, listed);
        Home home;
        QVERIFY(layKMail(home));
        // A store folder of the program's own is found first: --store must choose.
        QVERIFY(home.write(QStringLiteral("data/sonavell/store/Contacts.vcf"),
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Own Store\r\nN:;Own;;;\r\n"
                           "END:VCARD\r\n"));
        QVERIFY(QDir().mkpath(home.at(QStringLiteral("work"))));
        // A symlink, so relative and absolute values can name the sample store from inside the
        // home.
        QVERIFY(QFile::link(kSampleStore, home.at(QStringLiteral("sample-store"))));
        store.replace(QStringLiteral("@HOME@"), home.path);
        const QString where = home.at(cwd);
        const Run inspected = home.run(kInspect, {QStringLiteral("--store"), store}, where);
        QVERIFY2(inspected.code == ToolExit::Ok, qPrintable(inspected.err));
        QVERIFY2(inspected.out.contains(listed), qPrintable(inspected.out));
        const Run exported = home.run(
            kExport, {QStringLiteral("--store"), store, QStringLiteral("--dry-run")}, where);
        QVERIFY2(exported.code == ToolExit::Ok, qPrintable(exported.err));
        QVERIFY2(exported.out.contains(listed), qPrintable(exported.out));
        // Own Store exists only in the program's own store folder, so its absence shows --store
        // chose the named store over that folder.
        QVERIFY(!exported.out.contains(QLatin1String("Own Store")));
    }

    // The value of --store each tool takes, as StoreArgument reads it.
    void storeArgument_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("taken");
        // Relative values are expected to resolve against the test process's working directory, so
        // the expectations are built from it.
        const QString here = QDir::currentPath();
        QTest::newRow("evolution:") << "evolution:"
                                    << "evolution:";
        QTest::newRow("kmail:") << "kmail:"
                                << "kmail:";
        QTest::newRow("relative") << "Mail/store" << here + "/Mail/store";
        QTest::newRow("trailing slash") << "/srv/mail/store/"
                                        << "/srv/mail/store";
        // A comma is an ordinary character in a path: "/srv/a, b/../c" loses the segment "a, b" to
        // the "..", giving "/srv/c".
        QTest::newRow("a comma and dots") << "/srv/a, b/../c"
                                          << "/srv/c";
        // The leading "./" keeps "x:" from being taken as a store name like "kmail:", so it
        // resolves to a path.
        QTest::newRow("a file named with a colon") << "./x:" << here + "/x:";
    }

    void storeArgument()
    {
        QFETCH(QString, given);
        QFETCH(QString, taken);
        QCOMPARE(StoreArgument(given), taken);
    }

    // Each option the manual gives is one its tool's --help describes: options after a tool's
    // name are that tool's; an option on its own, either tool's.
    void manualOptions()
    {
        Home home;
        const QString exportHelp = home.run(kExport, {QStringLiteral("--help")}).out;
        const QString inspectHelp = home.run(kInspect, {QStringLiteral("--help")}).out;
        QVERIFY(!exportHelp.isEmpty() && !inspectHelp.isEmpty());
        // The backreference closes each snippet on the same tag it opened with, and the lazy match
        // with DotMatchesEverything spans multi-line pre blocks but stops at the first closing
        // tag.
        static const QRegularExpression snippet(QStringLiteral("<(code|kbd|pre)[^>]*>(.*?)</\\1>"),
                                                QRegularExpression::DotMatchesEverythingOption);
        // The lookbehind rejects a double dash inside a word or a longer run of dashes; only
        // lowercase letters and hyphens may follow.
        static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
        int checked = 0;
        for (const auto &m : snippet.globalMatch(manualText())) {
            QTextDocument doc;
            doc.setHtml(m.captured(2));
            // Converting through QTextDocument removes inner markup and decodes entities, so
            // options are matched in the text a reader sees.
            const QString text = doc.toPlainText();
            // The command itself, not a file named after it.
            const auto commandAt = [&text](const char *tool) {
                const QRegularExpression command(
                    QStringLiteral("(^|[\\s/])%1(\\s|$)").arg(QLatin1String(tool)));
                return text.indexOf(command);
            };
            const qsizetype exportAt = commandAt("sonavell-export");
            const qsizetype inspectAt = commandAt("sonavell-inspect");
            const bool bare = text.startsWith(QLatin1String("--"));
            if (exportAt < 0 && inspectAt < 0 && !bare)
                continue;
            for (const auto &o : option.globalMatch(text)) {
                const QString name = o.captured(0);
                // An option counts as a tool's only when it comes after that tool's name; when
                // both names appear, an option after both may be described by either help.
                const bool ofExport = exportAt >= 0 && o.capturedStart() > exportAt;
                const bool ofInspect = inspectAt >= 0 && o.capturedStart() > inspectAt;
                // Another command's option before the tool's name ("journalctl --user -u").
                if (!ofExport && !ofInspect && !bare)
                    continue;
                // An option after neither name can only reach this point in a bare snippet, and
                // then either help may describe it.
                const bool found = (ofExport && exportHelp.contains(name)) ||
                                   (ofInspect && inspectHelp.contains(name)) ||
                                   (!ofExport && !ofInspect &&
                                    (exportHelp.contains(name) || inspectHelp.contains(name)));
                QVERIFY2(found, qPrintable(name + QStringLiteral(" in \"") + text +
                                           QStringLiteral("\", described by no --help")));
                ++checked;
            }
        }
        // More than 15 options must have been checked, so the test fails if the manual's markup or
        // these patterns stop matching anything.
        QVERIFY(checked > 15);
    }

    // One table, word for word, in both --help texts; the manual's table says the same.
    void oneTableEverywhere()
    {
        Home home;
        for (const QString &tool : {kInspect, kExport}) {
            const Run help = home.run(tool, {QStringLiteral("--help")});
            QCOMPARE(help.code, ToolExit::Ok);
            // The whole of ToolExitHelp must appear verbatim in each tool's --help output.
            QVERIFY2(help.out.contains(ToolExitHelp()), qPrintable(tool));
            QVERIFY2(help.out.contains(QLatin1String("--store")), qPrintable(tool));
        }
        const QString manual = manualText();
        const qsizetype from = manual.indexOf(QStringLiteral("<table id=\"exit-statuses\">"));
        QVERIFY(from >= 0);
        const QString table =
            manual.mid(from, manual.indexOf(QStringLiteral("</table>"), from) - from);
        // Captures a one-digit status and its description cell, stopping at the first closing td.
        static const QRegularExpression row(QStringLiteral("<tr><td>(\\d)</td><td>(.*?)</td>"));
        QStringList manualRows;
        for (const auto &m : row.globalMatch(table)) {
            QTextDocument doc;
            doc.setHtml(m.captured(2));
            manualRows << m.captured(1) + QLatin1Char(' ') + doc.toPlainText().simplified();
        }
        // Each status of the help with the words it opens with.
        QStringList helpRows;
        // Matches four spaces, a digit, three spaces, then the words up to the first colon: a line
        // "    2   some words: more" yields "2 some words".
        static const QRegularExpression line(QStringLiteral("^    (\\d)   ([^:]+):"),
                                             QRegularExpression::MultilineOption);
        for (const auto &m : line.globalMatch(ToolExitHelp()))
            helpRows << m.captured(1) + QLatin1Char(' ') + m.captured(2);
        QCOMPARE(helpRows.size(), 4);
        QCOMPARE(manualRows.size(), helpRows.size());
        for (qsizetype i = 0; i < helpRows.size(); ++i)
            QVERIFY2(manualRows[i].startsWith(helpRows[i], Qt::CaseInsensitive),
                     qPrintable(manualRows[i] + QStringLiteral(" / ") + helpRows[i]));
        // The manual's rows must also come in this order of statuses, compared by each row's
        // leading digit.
        const QList<int> codes{ToolExit::Ok, ToolExit::Failed, ToolExit::Usage, ToolExit::NoStore};
        for (qsizetype i = 0; i < codes.size(); ++i)
            QCOMPARE(manualRows[i].left(1).toInt(), codes[i]);
    }
};

// Generates main, which runs every test slot; the moc include that follows is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
