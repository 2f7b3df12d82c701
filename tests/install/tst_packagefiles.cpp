// What the package installs beside the programs says what the programs do: each manual page
// lists the options the program's --help lists, no more, no fewer; the pages render without a
// warning; the manual pages, the AppStream metadata and the Debian changelog name the version
// that is built.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

namespace {

const QString kSource = QStringLiteral(SONAVELL_SOURCE_DIR);
const QString kVersion = QStringLiteral(SONAVELL_VERSION);

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString manPage(const QString &program)
{
    return kSource + QStringLiteral("/docs/man/") + program + QStringLiteral(".1");
}

QStringList sorted(QSet<QString> names)
{
    QStringList list(names.begin(), names.end());
    list.sort();
    return list;
}

// The names in one option line of a --help text, in either form the programs print:
//   "  -?, -h, --help      Displays ..."   "  --store <store>  The ..."   "    --kinds LIST"
// Prose never starts with an option followed by nothing but a placeholder or a wide gap.
QSet<QString> helpOptions(const QString &help)
{
    static const QRegularExpression line(
        QStringLiteral(R"(^\s+(-{1,2}[A-Za-z?][\w-]*(?:,\s+-{1,2}[A-Za-z?][\w-]*)*))"
                       R"((?: (?:<[^>]+>|[A-Z][A-Za-z0-9._]*))?(?:\s{2,}\S.*)?$)"),
        QRegularExpression::MultilineOption);
    QSet<QString> names;
    for (auto it = line.globalMatch(help); it.hasNext();)
        for (const QString &name : it.next().captured(1).split(QLatin1Char(',')))
            names.insert(name.trimmed());
    return names;
}

// The names in the tags (the line after each .TP) of the page's OPTIONS section.
QSet<QString> manOptions(const QString &page)
{
    static const QRegularExpression section(QStringLiteral(R"(^\.SH OPTIONS\n(.*?)(?=^\.SH |\z))"),
                                            QRegularExpression::MultilineOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral(R"(^\.TP\n(.*)$)"),
                                        QRegularExpression::MultilineOption);
    static const QRegularExpression font(QStringLiteral(R"(\\f[BIRP]|^\.[A-Z]+ )"));
    static const QRegularExpression option(
        QStringLiteral("(?:^|[\\s,\"])(-{1,2}[A-Za-z?][\\w-]*)"));
    QSet<QString> names;
    const QString options = section.match(page).captured(1);
    for (auto it = tag.globalMatch(options); it.hasNext();) {
        QString text = it.next().captured(1);
        text.replace(QStringLiteral("\\-"), QStringLiteral("-")).remove(font);
        for (auto o = option.globalMatch(text); o.hasNext();)
            names.insert(o.next().captured(1));
    }
    return names;
}

} // namespace

class tst_PackageFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void manPageOptionsAreTheHelps_data();
    void manPageOptionsAreTheHelps();
    void manPagesRender_data();
    void manPagesRender();
    void versionsAreTheBuilt_data();
    void versionsAreTheBuilt();
};

void tst_PackageFiles::manPageOptionsAreTheHelps_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("built");
    QTest::newRow("sonavell-export")
        << QStringLiteral("sonavell-export") << QStringLiteral(SONAVELL_EXPORT_PROGRAM);
    QTest::newRow("sonavell-inspect")
        << QStringLiteral("sonavell-inspect") << QStringLiteral(SONAVELL_INSPECT_PROGRAM);
    // The window takes no option of its own (--help would open it): its page lists none.
    QTest::newRow("sonavell") << QStringLiteral("sonavell") << QString();
}

void tst_PackageFiles::manPageOptionsAreTheHelps()
{
    QFETCH(QString, program);
    QFETCH(QString, built);
    QSet<QString> help;
    if (!built.isEmpty()) {
        QProcess run;
        run.start(built, {QStringLiteral("--help")});
        QVERIFY2(run.waitForFinished(30000), qPrintable(built));
        QCOMPARE(run.exitCode(), 0);
        help = helpOptions(QString::fromUtf8(run.readAllStandardOutput()));
        QVERIFY2(help.contains(QStringLiteral("--help")), "the --help text was not understood");
    }
    const QString page = readText(manPage(program));
    QVERIFY(!page.isEmpty());
    const QSet<QString> man = manOptions(page);
    QVERIFY2((man - help).isEmpty(),
             qPrintable(QStringLiteral("%1(1) lists what --help does not: %2")
                            .arg(program, sorted(man - help).join(QLatin1Char(' ')))));
    QVERIFY2((help - man).isEmpty(),
             qPrintable(QStringLiteral("--help lists what %1(1) does not: %2")
                            .arg(program, sorted(help - man).join(QLatin1Char(' ')))));
}

void tst_PackageFiles::manPagesRender_data()
{
    QTest::addColumn<QString>("program");
    for (const char *program : {"sonavell", "sonavell-export", "sonavell-inspect"})
        QTest::newRow(program) << QString::fromLatin1(program);
}

void tst_PackageFiles::manPagesRender()
{
    QFETCH(QString, program);
    const QString page = readText(manPage(program));
    // The title is the program's name, as man files it.
    QVERIFY2(
        page.contains(QStringLiteral("\n.TH %1 1 ")
                          .arg(program.toUpper().replace(QLatin1Char('-'), QStringLiteral("\\-")))),
        qPrintable(program));
    const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
    if (groff.isEmpty())
        QSKIP("groff is not installed (Debian package groff-base)");
    QProcess render;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    render.setProcessEnvironment(env);
    render.start(groff, {QStringLiteral("-man"), QStringLiteral("-Tutf8"), QStringLiteral("-ww"),
                         QStringLiteral("-z"), manPage(program)});
    QVERIFY(render.waitForFinished(30000));
    const QString said = QString::fromUtf8(render.readAllStandardError());
    QVERIFY2(render.exitCode() == 0 && said.isEmpty(), qPrintable(said));
}

void tst_PackageFiles::versionsAreTheBuilt_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("pattern");
    for (const char *program : {"sonavell", "sonavell-export", "sonavell-inspect"})
        QTest::newRow(program) << QStringLiteral("docs/man/%1.1").arg(QLatin1String(program))
                               << QStringLiteral("^\\.TH \\S+ 1 \"[^\"]*\" \"Sonavell ([^\"]+)\"");
    QTest::newRow("metainfo") << QStringLiteral("data/org.sonavell.sonavell.metainfo.xml")
                              << QStringLiteral("<release version=\"([^\"]+)\"");
    QTest::newRow("changelog") << QStringLiteral("data/debian/changelog")
                               << QStringLiteral("^sonavell \\(([^)]+)\\)");
}

void tst_PackageFiles::versionsAreTheBuilt()
{
    QFETCH(QString, file);
    QFETCH(QString, pattern);
    const QString text = readText(kSource + QLatin1Char('/') + file);
    QVERIFY2(!text.isEmpty(), qPrintable(file));
    // The first match is the newest release.
    const QRegularExpression version(pattern, QRegularExpression::MultilineOption);
    QCOMPARE(version.match(text).captured(1), kVersion);
}

QTEST_GUILESS_MAIN(tst_PackageFiles)
#include "tst_packagefiles.moc"
