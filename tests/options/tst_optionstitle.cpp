/*
 * Starts a private Xvfb server, runs a separate probe program on it, and checks the window
 * captions that server reports through xwininfo. initTestCase launches Xvfb with -displayfd 1,
 * which makes it print its display number on stdout, and turns that number into m_display.
 * captionAsGiven needs m_display set first: it starts the probe on that display, waits for the
 * probe's "shown" line, then polls the captions. cleanupTestCase stops both processes.
 */
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

// The names of the X server's windows, as xwininfo lists them.
QStringList windowNames(const QString &display)
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display,
                                                QStringLiteral("-root"), QStringLiteral("-tree")});
    // A timeout or a nonzero exit yields an empty list, which the callers treat as "not there
    // yet", so QTRY_VERIFY keeps polling.
    if (!xwininfo.waitForFinished(10000) || xwininfo.exitCode() != 0)
        return {};
    QStringList names;
    // Only lines with a quoted name after a hex window id match, e.g. `  0x400001 "Sonavell
    // Configuration": (` captures Sonavell Configuration; the greedy group runs to the last `": (`
    // on the line.
    static const QRegularExpression named(QStringLiteral("^\\s*0x[0-9a-f]+ \"(.*)\": \\("));
    for (const QString &line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split(u'\n')) {
        if (const auto match = named.match(line); match.hasMatch())
            names.append(match.captured(1));
    }
    return names;
}

} // namespace

// The caption as the window system sees it, under an X server of the test's own.
class TestOptionsTitle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        for (const char *program : {"Xvfb", "xwininfo"}) {
            if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
                QSKIP("Xvfb and xwininfo are needed (packages xvfb, x11-utils)");
        }
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        QVERIFY(m_server.waitForStarted(10000));
        // Xvfb prints the number only once it accepts connections, so waiting for a whole line
        // avoids reading part of it; "99\n" becomes ":99".
        QTRY_VERIFY_WITH_TIMEOUT(m_server.canReadLine(), 20000);
        m_display = QLatin1Char(':') + QString::fromLatin1(m_server.readLine()).trimmed();
    }

    void cleanupTestCase()
    {
        // The probe is stopped before the server it is connected to.
        for (QProcess *p : {&m_probe, &m_server}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            // terminate() is tried first and kill() only after five seconds; the final wait reaps
            // the process either way.
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(5000);
        }
    }

    void captionAsGiven()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Forcing xcb and removing WAYLAND_DISPLAY keeps the probe on the Xvfb display rather than
        // the desktop session.
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_probe.setProcessEnvironment(env);
        m_probe.start(QStringLiteral(SONAVELL_TITLE_PROBE), {});
        QVERIFY(m_probe.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_probe.canReadLine(), 30000);
        QCOMPARE(m_probe.readLine().trimmed(), QByteArray("shown"));

        // The display name is in force: a plain title gets it appended.
        QTRY_VERIFY_WITH_TIMEOUT(
            windowNames(m_display).contains(QStringLiteral("Sonavell Control — Sonavell")), 20000);
        // A fresh snapshot, taken once the probe's other window is known to be named.
        const QStringList names = windowNames(m_display);
        // The options caption must appear exactly as given, with no display-name suffix; on
        // failure every name is printed, joined by "|".
        QVERIFY2(names.contains(QStringLiteral("Sonavell Configuration")),
                 qPrintable(names.join(u'|')));
        QVERIFY(!names.contains(QStringLiteral("Sonavell Configuration — Sonavell")));
    }

private:
    // Holds Xvfb for the whole test case; m_display holds its name in ":N" form.
    QProcess m_server;
    QProcess m_probe;
    QString m_display;
};

// The GUI-less main works because the test itself opens no windows; only the probe does.
QTEST_GUILESS_MAIN(TestOptionsTitle)
#include "tst_optionstitle.moc"
