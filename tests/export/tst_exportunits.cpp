// The systemd user timer and service the manual shows: they are the files the package installs,
// systemd itself accepts them, and the command they run is one sonavell-export accepts.
#include "export/exportoptions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace sonavell;

namespace {

const QString kManual = QStringLiteral(SONAVELL_SOURCE_DIR "/docs/manual/index.html");
const QString kProgram = QStringLiteral(SONAVELL_EXPORT_PROGRAM);
const QString kInstalledProgram = QStringLiteral("/usr/bin/sonavell-export");
const QString kUnitSources = QStringLiteral(SONAVELL_SOURCE_DIR "/data/systemd/");

// The text of the manual's <pre> of that id, its entities resolved.
QString preformatted(const QString &html, const QString &id)
{
    const QRegularExpression pre(QStringLiteral("<pre id=\"%1\">(.*?)</pre>").arg(id),
                                 QRegularExpression::DotMatchesEverythingOption);
    QString text = pre.match(html).captured(1);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

} // namespace

class tst_ExportUnits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void manualUnitsVerify();
    void installedUnitsAreTheManuals_data();
    void installedUnitsAreTheManuals();
};

void tst_ExportUnits::manualUnitsVerify()
{
    QFile manual(kManual);
    QVERIFY(manual.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(manual.readAll());
    QString service = preformatted(html, QStringLiteral("unit-service"));
    const QString timer = preformatted(html, QStringLiteral("unit-timer"));
    QVERIFY(service.contains(QStringLiteral("ExecStart=") + kInstalledProgram));
    QVERIFY(timer.contains(QStringLiteral("OnCalendar=")));

    // The command line it runs is one the program takes.
    const QRegularExpression exec(QStringLiteral("^ExecStart=(.*)$"),
                                  QRegularExpression::MultilineOption);
    QStringList command =
        exec.match(service).captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(command.value(0), kInstalledProgram);
    command.replaceInStrings(QStringLiteral("%h"), QDir::homePath());
    const auto parsed = ParseExportArguments(command, QDate(2026, 3, 10));
    QVERIFY2(parsed, qPrintable(parsed.error()));
    QVERIFY(!parsed->briefing.isEmpty() && parsed->range && parsed->unreadOnly);

    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed (Debian package systemd): the units are not "
              "verified");
    // systemd checks that the program exists: the built one stands for the installed one.
    service.replace(QStringLiteral("ExecStart=") + kInstalledProgram,
                    QStringLiteral("ExecStart=") + kProgram);
    QTemporaryDir dir;
    QTemporaryDir runtime; // a user manager needs one; made with mode 0700
    const QString servicePath = dir.filePath(QStringLiteral("sonavell-export.service"));
    const QString timerPath = dir.filePath(QStringLiteral("sonavell-export.timer"));
    QVERIFY(writeFile(servicePath, service));
    QVERIFY(writeFile(timerPath, timer));
    QProcess verify;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    verify.setProcessEnvironment(env);
    verify.start(analyze,
                 {QStringLiteral("verify"), QStringLiteral("--user"), timerPath, servicePath});
    QVERIFY(verify.waitForFinished(60000));
    const QString said =
        QString::fromUtf8(verify.readAllStandardError() + verify.readAllStandardOutput());
    QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0,
             qPrintable(said));
    // Warnings leave the status 0: none is expected either.
    QVERIFY2(said.trimmed().isEmpty(), qPrintable(said));
}

void tst_ExportUnits::installedUnitsAreTheManuals_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("source");
    QTest::newRow("service") << QStringLiteral("unit-service")
                             << QStringLiteral("sonavell-export.service.in");
    QTest::newRow("timer") << QStringLiteral("unit-timer")
                           << QStringLiteral("sonavell-export.timer");
}

void tst_ExportUnits::installedUnitsAreTheManuals()
{
    QFETCH(QString, id);
    QFETCH(QString, source);
    QFile manual(kManual);
    QVERIFY(manual.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(manual.readAll());
    const QString shown = preformatted(html, id);
    QVERIFY(!shown.isEmpty());
    // The manual names each file as it is installed, just above its text.
    const QString name = QString(source).remove(QStringLiteral(".in"));
    QVERIFY2(html.contains(QStringLiteral("<p><code>%1</code></p>\n<pre id=\"%2\">").arg(name, id)),
             qPrintable(name));
    QFile unit(kUnitSources + source);
    QVERIFY2(unit.open(QIODevice::ReadOnly), qPrintable(unit.fileName()));
    // The build writes its own bin folder in; the package's is /usr/bin, as the manual has it.
    const QString installed =
        QString::fromUtf8(unit.readAll())
            .replace(QStringLiteral("@CMAKE_INSTALL_FULL_BINDIR@"), QStringLiteral("/usr/bin"));
    QCOMPARE(installed, shown);
}

QTEST_GUILESS_MAIN(tst_ExportUnits)
#include "tst_exportunits.moc"
