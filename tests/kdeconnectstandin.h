#pragma once

// A stand-in for kdeconnect-cli, first on PATH while it lives. Each run writes its arguments to
// a log, one a line and "--" after them; "--list-available" prints the devices given. When told
// to hang it becomes a long sleep before it answers.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>

class KdeConnectStandIn
{
public:
    explicit KdeConnectStandIn(const QByteArray &devices, bool hang = false)
        : m_oldPath(qgetenv("PATH"))
    {
        QFile list(m_dir.filePath(QStringLiteral("devices")));
        if (list.open(QIODevice::WriteOnly))
            list.write(devices);
        QFile script(m_dir.filePath(QStringLiteral("kdeconnect-cli")));
        if (script.open(QIODevice::WriteOnly)) {
            const QByteArray dir = QFile::encodeName(m_dir.path());
            script.write("#!/bin/sh\n"
                         "echo $$ >> '" +
                         dir +
                         "/pids'\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                         dir +
                         "/log'; done\n"
                         "printf -- '--\\n' >> '" +
                         dir + "/log'\n" + (hang ? QByteArray("exec sleep 120\n") : QByteArray()) +
                         "case \" $* \" in *\" --list-available \"*) cat '" + dir +
                         "/devices';; esac\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
    }
    ~KdeConnectStandIn() { qputenv("PATH", m_oldPath); }
    KdeConnectStandIn(const KdeConnectStandIn &) = delete;
    KdeConnectStandIn &operator=(const KdeConnectStandIn &) = delete;

    QString program() const { return m_dir.filePath(QStringLiteral("kdeconnect-cli")); }
    // The arguments of each run, in order.
    QList<QStringList> runs() const
    {
        QList<QStringList> runs{{}};
        for (const QString &line : lines(QStringLiteral("log"))) {
            if (line == QLatin1String("--"))
                runs.append(QStringList());
            else
                runs.last().append(line);
        }
        runs.removeLast();
        return runs;
    }
    // Whether a run's process is still there.
    bool anyAlive() const
    {
        for (const QString &pid : lines(QStringLiteral("pids")))
            if (::kill(pid.toInt(), 0) == 0)
                return true;
        return false;
    }

private:
    QStringList lines(const QString &name) const
    {
        QFile f(m_dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
