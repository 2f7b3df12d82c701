#pragma once

// A stand-in for the program folder's "lame" that runs the real encoder, but only when a test
// lets it: the only way to find runs reliably waiting, or the encoder in the middle of a file.
//
// Arguments as the real one gets them: -h -m s <wav> <output>. Each run first writes its WAV
// path to the log, in the order the runs were started. With "<wav>.feed" a FIFO, the encoder
// reads the audio from it as the test writes it; otherwise it waits until "<wav>.go" exists.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

namespace sonavell::test {

// The CPU time this process has used, user and system, in seconds.
inline double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline bool writeHeldLame(const QString &path, const QString &realLame, const QString &log)
{
    const QByteArray script = "#!/bin/sh\n"
                              "echo \"$4\" >> '" +
                              QFile::encodeName(log) +
                              "'\n"
                              "if [ -p \"$4.feed\" ]; then\n"
                              "  exec '" +
                              QFile::encodeName(realLame) +
                              "' \"$1\" \"$2\" \"$3\" - \"$5\" < \"$4.feed\"\n"
                              "fi\n"
                              "while [ ! -e \"$4.go\" ]; do sleep 0.02; done\n"
                              "exec '" +
                              QFile::encodeName(realLame) + "' \"$@\"\n";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(script) != script.size())
        return false;
    f.close();
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Lets the held run of that WAV file go on.
inline bool release(const QString &wavPath)
{
    QFile f(wavPath + QStringLiteral(".go"));
    return f.open(QIODevice::WriteOnly);
}

// The WAV paths of the runs started so far, in order.
inline QStringList startedRuns(const QString &log)
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A WAV file of a tone, 22,050 Hz mono 16-bit.
inline QByteArray toneWav(int seconds)
{
    const quint32 rate = 22050;
    const quint32 samples = rate * quint32(seconds);
    QByteArray data;
    data.reserve(int(samples * 2));
    for (quint32 i = 0; i < samples; ++i) {
        const qint16 v = qint16(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
        data.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    auto le32 = [](quint32 v) {
        const char bytes[] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(bytes, 4);
    };
    return "RIFF" + le32(36 + data.size()) + "WAVEfmt " + le32(16) +
           QByteArray("\x01\x00\x01\x00", 4) + le32(rate) + le32(rate * 2) +
           QByteArray("\x02\x00\x10\x00", 4) + "data" + le32(data.size()) + data;
}

// The FIFO that a held run of wavPath reads its audio from, open for writing without waiting
// for the reader; the encoder stays in the middle of the file until the feed is closed.
class Feed
{
public:
    explicit Feed(const QString &wavPath) : m_path(QFile::encodeName(wavPath + ".feed"))
    {
        if (mkfifo(m_path.constData(), 0600) == 0)
            m_fd = ::open(m_path.constData(), O_RDWR);
    }
    ~Feed()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        ::unlink(m_path.constData());
    }
    Feed(const Feed &) = delete;
    Feed &operator=(const Feed &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    bool write(const QByteArray &bytes)
    {
        return m_fd >= 0 && ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

} // namespace sonavell::test
