#pragma once

// A PulseAudio daemon of the test's own, with one null sink, and a recorder on that sink's
// monitor. Nothing of the desktop's sound server is touched: the daemon lives in a temporary
// folder and this process is pointed at it.

#include "platform/speech/pulseaudiooutput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <memory>
#include <vector>

namespace sonavell::test {

constexpr int SinkRate = 22050;

class PrivateSoundServer
{
public:
    ~PrivateSoundServer() { stop(); }

    // Empty when the daemon runs; else why not. skip tells a missing program from a failure.
    QString start(bool *skip)
    {
        *skip = false;
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) {
            *skip = true;
            return QStringLiteral("pulseaudio and parec are needed (packages pulseaudio, "
                                  "pulseaudio-utils)");
        }
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        QDir root(m_dir.path());
        for (const char *sub : {"run", "config", "state"})
            root.mkdir(QLatin1String(sub));
        QFile::setPermissions(root.filePath(QStringLiteral("run")), QFileDevice::ReadOwner |
                                                                        QFileDevice::WriteOwner |
                                                                        QFileDevice::ExeOwner);
        m_socket = root.filePath(QStringLiteral("native"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No session bus, no X11: the daemon must not meet the desktop's.
        for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY",
                                 "PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), root.filePath(QStringLiteral("state")));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.setStandardOutputFile(root.filePath(QStringLiteral("daemon.log")));
        m_daemon.start(
            program,
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit=yes"),
             QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
             // The daemon logged "Cannot send block reference with non-shared memory pool" when
             // a recorder stalled; copying to clients never takes that path.
             QStringLiteral("--disable-shm=yes"), QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + m_socket,
             QStringLiteral("-L"),
             QStringLiteral("module-null-sink sink_name=test rate=%1 channels=1 "
                            "format=s16le")
                 .arg(SinkRate)});
        if (!m_daemon.waitForStarted(5000))
            return QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();

        // This process, and the recorder it starts, talk to that daemon only.
        const QString clientConf = root.filePath(QStringLiteral("client.conf"));
        if (QFile conf(clientConf); conf.open(QIODevice::WriteOnly))
            conf.write("enable-shm = no\nenable-memfd = no\n");
        qputenv("PULSE_SERVER", serverAddress().toUtf8());
        qputenv("PULSE_COOKIE", root.filePath(QStringLiteral("cookie")).toUtf8());
        qputenv("PULSE_CLIENTCONFIG", clientConf.toUtf8());

        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (m_daemon.state() != QProcess::Running)
                return QStringLiteral("pulseaudio ended: ") + log();
            if (QFileInfo::exists(m_socket)) {
                PulseAudioOutput probe;
                if (probe.begin({SinkRate, 1}).ok())
                    return {};
            }
            QThread::msleep(50);
        }
        return QStringLiteral("pulseaudio did not answer: ") + log();
    }

    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(2000);
        }
    }

    QString serverAddress() const { return QStringLiteral("unix:") + m_socket; }
    QString folder() const { return m_dir.path(); }
    QString log() const
    {
        QFile f(QDir(m_dir.path()).filePath(QStringLiteral("daemon.log")));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        // Every connection repeats that there is no cookie file; the rest is what tells.
        QStringList lines;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.contains("authkey.c"))
                lines.append(QString::fromLocal8Bit(line));
        }
        return lines.join(QLatin1Char('\n')).right(2000);
    }

private:
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_daemon;
};

// Records the null sink's monitor into a file, so nothing is lost while a synchronous call
// holds this thread.
class MonitorRecorder
{
public:
    explicit MonitorRecorder(const QString &file) : m_file(file) {}
    ~MonitorRecorder() { stop(); }

    // Returns once the recording has begun to grow: a fresh null sink delivers late.
    bool start()
    {
        m_parec.setStandardOutputFile(m_file);
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("--device=test.monitor"), QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(SinkRate),
                       QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        if (!m_parec.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000 && m_parec.state() == QProcess::Running) {
            if (QFileInfo(m_file).size() > SinkRate / 5)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    // Bytes recorded so far.
    qint64 size() const { return QFileInfo(m_file).size(); }
    // What has been recorded so far, while the recording goes on.
    std::vector<qint16> samples() const
    {
        QFile f(m_file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray raw = f.readAll();
        std::vector<qint16> samples(size_t(raw.size()) / 2);
        qFromLittleEndian<qint16>(raw.constData(), qsizetype(samples.size()), samples.data());
        return samples;
    }

    std::vector<qint16> stop()
    {
        if (m_parec.state() != QProcess::NotRunning) {
            m_parec.terminate();
            if (!m_parec.waitForFinished(5000)) {
                m_parec.kill();
                m_parec.waitForFinished(2000);
            }
        }
        return samples();
    }

private:
    QString m_file;
    QProcess m_parec;
};

} // namespace sonavell::test
