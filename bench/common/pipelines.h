/*
 * Shared helpers for the MP3 benchmarks. makeTexts cuts distinct narrations from one fixed
 * passage, cpuNow and measure turn wall time and CPU counters into a Figure, and commandLine times
 * the espeak-ng then lame pipeline the program is compared with. measure reads the counters before
 * and after any callable, so whatever the callable starts must be waited for inside it for its CPU
 * time to count. The pipeline writes item<i>.wav and item<i>.mp3 into the caller's folder, and
 * allMp3 checks them afterwards.
 */
#pragma once

// What the MP3 benchmarks share: the narrations, the clocks, and the command-line pipelines that
// the program is measured against.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace bench {

inline const char Source[] =
    "Hi Anna, thanks for sending the draft of the quarterly report on Friday. I read it on the "
    "train this morning and I think the structure works well: the summary on the first page "
    "gives the numbers people will look for, and the sections that follow explain them without "
    "repeating too much. A few points before we send it to the board. First, the sales figures "
    "for the northern region still show the old target of 1.2 million; the revised target agreed "
    "in March was 1.35 million, so the shortfall is larger than the text suggests. Could you "
    "check with Peter whether the March numbers are final? Second, the chart on page four uses "
    "two different colours for the same product line, which confused me for a minute. Third, "
    "the paragraph about hiring says we added twelve people, but the table lists fourteen, "
    "because it counts the two contractors who started in the last week of the quarter. I would "
    "keep the table and change the text. On the cost side, the move to the new warehouse is "
    "described clearly. It might help to add one sentence about why the one-off costs fall in "
    "this quarter and not the next, since someone will ask. The outlook section is good, though "
    "I would soften the sentence that promises growth in every region; the finance team have "
    "warned that the southern market may stay flat until the autumn. Finally, please add the "
    "page numbers and the date to the footer. If you can send me the next version by Wednesday "
    "at noon, I will go through it once more and forward it to Susan, who wants to read it "
    "before the meeting on Thursday at half past two. Thanks again for pulling this together so "
    "quickly. Best regards, Michael.";

// About 600 characters starting at a different word for each item, so no two texts are equal.
inline QStringList makeTexts(int count)
{
    const QString source = QString::fromLatin1(Source);
    const QStringList words = source.split(QLatin1Char(' '));
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        QString text;
        // Text i starts 7·i words in, wrapping round the word list, and takes whole words until it
        // reaches at least 600 characters; item 2, for example, starts at word 14. Starts repeat
        // once (i*7) % words.size() comes back to an earlier value.
        for (qsizetype w = (i * 7) % words.size(); text.size() < 600; w = (w + 1) % words.size())
            text += words[w] + QLatin1Char(' ');
        // trimmed drops the space left after the last word.
        texts.append(text.trimmed());
    }
    return texts;
}

struct CpuTimes
{
    double self = 0;
    double children = 0;
    double machineBusy = 0; // every core, every process
};

inline double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

inline CpuTimes cpuNow()
{
    CpuTimes t;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User plus system time of this process; the RUSAGE_CHILDREN figure below covers only children
    // that have already been waited for.
    t.self = seconds(u.ru_utime) + seconds(u.ru_stime);
    getrusage(RUSAGE_CHILDREN, &u);
    t.children = seconds(u.ru_utime) + seconds(u.ru_stime);
    QFile stat(QStringLiteral("/proc/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> f = stat.readLine().simplified().split(' ');
        // cpu user nice system idle iowait irq softirq steal
        if (f.size() >= 9) {
            // From the aggregate cpu line: user, nice, system, irq, softirq and steal, leaving out
            // idle and iowait. The sum is in clock ticks, hence the division by the tick rate.
            const double busy = f[1].toDouble() + f[2].toDouble() + f[3].toDouble() +
                                f[6].toDouble() + f[7].toDouble() + f[8].toDouble();
            t.machineBusy = busy / double(sysconf(_SC_CLK_TCK));
        }
    }
    return t;
}

inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // Keeps the first three fields, the 1, 5 and 15 minute load averages.
    return QString::fromLatin1(f.readLine()).section(QLatin1Char(' '), 0, 2);
}

struct Figure
{
    double wall = 0;
    double ownCpu = 0;   // this process and its children
    double otherCpu = 0; // everything else on the machine meanwhile
    bool complete = false;
    int mostAtOnce = 0; // encoder processes, for the program's own runs
    int limit = 0;
};

inline Figure measure(const std::function<bool()> &run)
{
    const CpuTimes before = cpuNow();
    QElapsedTimer clock;
    clock.start();
    const bool complete = run();
    Figure f;
    f.wall = double(clock.nsecsElapsed()) / 1e9;
    const CpuTimes after = cpuNow();
    f.ownCpu = (after.self - before.self) + (after.children - before.children);
    // Machine-wide busy time minus this process's share, clamped at zero because tick-granular
    // /proc/stat and rusage seconds can make the difference dip below it.
    f.otherCpu = std::max(0.0, (after.machineBusy - before.machineBusy) - f.ownCpu);
    f.complete = complete;
    return f;
}

inline bool runQuietly(QProcess &p, const QString &program, const QStringList &args)
{
    // All three channels go to the null device, so no pipe can fill and block the child, and its
    // output stays out of the printed figures.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    // Only the start is checked here; callers wait for the finish themselves.
    return p.waitForStarted();
}

inline bool allMp3(const QString &folder, int count)
{
    for (int i = 0; i < count; ++i) {
        // A missing file (size 0) or one under 1000 bytes makes the batch incomplete.
        if (QFileInfo(QStringLiteral("%1/item%2.mp3").arg(folder).arg(i)).size() < 1000)
            return false;
    }
    return true;
}

inline Figure commandLine(const QStringList &texts, const QString &folder, bool background,
                          const QString &espeak, const QString &lame)
{
    return measure([&] {
        std::vector<std::unique_ptr<QProcess>> encoders;
        for (int i = 0; i < texts.size(); ++i) {
            const QString wav = QStringLiteral("%1/item%2.wav").arg(folder).arg(i);
            const QString mp3 = QStringLiteral("%1/item%2.mp3").arg(folder).arg(i);
            QProcess speak;
            // Speaking is always waited for, since lame reads the finished WAV; any failed step
            // ends the run as incomplete.
            if (!runQuietly(speak, espeak,
                            {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"),
                             wav, texts[i]}) ||
                !speak.waitForFinished(-1))
                return false;
            auto encode = std::make_unique<QProcess>();
            if (!runQuietly(
                    *encode, lame,
                    {QStringLiteral("-h"), QStringLiteral("-m"), QStringLiteral("s"), wav, mp3}))
                return false;
            // In background mode the encoder keeps running while the next item is spoken,
            // overlapping lame with espeak-ng; it is kept in encoders so it is waited for below.
            if (!background && !encode->waitForFinished(-1))
                return false;
            encoders.push_back(std::move(encode));
        }
        // This wait ensures every MP3 is written before it is checked, and it lets RUSAGE_CHILDREN
        // include the encoders' CPU time when measure reads it.
        for (auto &e : encoders)
            e->waitForFinished(-1);
        return allMp3(folder, int(texts.size()));
    });
}

// The largest the process has been, in MiB.
inline long peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in KiB on Linux, so this is MiB, rounded down.
    return usage.ru_maxrss / 1024;
}

} // namespace bench
