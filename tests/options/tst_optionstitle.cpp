#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// What xprop says of the window with that exact name; empty when there is none.
QString windowName(const QString &display, const QString &name)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-display"), display, QStringLiteral("-name"), name,
                 QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
        return {};
    return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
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
        for (const char *program : {"Xvfb", "xprop"}) {
            if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
                QSKIP("Xvfb and xprop are needed (packages xvfb, x11-utils)");
        }
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        QVERIFY(m_server.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.canReadLine(), 20000);
        m_display = QLatin1Char(':') + QString::fromLatin1(m_server.readLine()).trimmed();
    }

    void cleanupTestCase()
    {
        for (QProcess *p : {&m_probe, &m_server}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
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
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_probe.setProcessEnvironment(env);
        m_probe.start(QStringLiteral(SONAVELL_TITLE_PROBE), {});
        QVERIFY(m_probe.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_probe.canReadLine(), 30000);
        QCOMPARE(m_probe.readLine().trimmed(), QByteArray("shown"));

        // The display name is in force: a plain title gets it appended.
        QTRY_COMPARE_WITH_TIMEOUT(
            windowName(m_display, QStringLiteral("Sonavell Control — Sonavell")),
            QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Sonavell Control — Sonavell\""), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            windowName(m_display, QStringLiteral("Sonavell Configuration")),
            QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Sonavell Configuration\""), 20000);
        QVERIFY(
            windowName(m_display, QStringLiteral("Sonavell Configuration — Sonavell")).isEmpty());
    }

private:
    QProcess m_server;
    QProcess m_probe;
    QString m_display;
};

QTEST_GUILESS_MAIN(TestOptionsTitle)
#include "tst_optionstitle.moc"
