// Wall time from the first narration until every MP3 file is complete, for narrations of about
// 600 characters, beside two command-line pipelines on the same texts: espeak-ng -w then
// lame -h -m s per item in sequence, and the same with each lame in the background. For the
// program's own runs it also prints the most encoder processes seen at once, beside their limit.
//
// bench_mp3 [items] [rounds]

#include "narration/mp3writer.h"
#include "platform/mp3encoder.h"
#include "platform/speech/speech.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace sonavell;

namespace {

const char Source[] =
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
QStringList makeTexts(int count)
{
    const QString source = QString::fromLatin1(Source);
    const QStringList words = source.split(QLatin1Char(' '));
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        QString text;
        for (qsizetype w = (i * 7) % words.size(); text.size() < 600; w = (w + 1) % words.size())
            text += words[w] + QLatin1Char(' ');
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

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

CpuTimes cpuNow()
{
    CpuTimes t;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    t.self = seconds(u.ru_utime) + seconds(u.ru_stime);
    getrusage(RUSAGE_CHILDREN, &u);
    t.children = seconds(u.ru_utime) + seconds(u.ru_stime);
    QFile stat(QStringLiteral("/proc/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> f = stat.readLine().simplified().split(' ');
        // cpu user nice system idle iowait irq softirq steal
        if (f.size() >= 9) {
            const double busy = f[1].toDouble() + f[2].toDouble() + f[3].toDouble() +
                                f[6].toDouble() + f[7].toDouble() + f[8].toDouble();
            t.machineBusy = busy / double(sysconf(_SC_CLK_TCK));
        }
    }
    return t;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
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

Figure measure(const std::function<bool()> &run)
{
    const CpuTimes before = cpuNow();
    QElapsedTimer clock;
    clock.start();
    const bool complete = run();
    Figure f;
    f.wall = double(clock.nsecsElapsed()) / 1e9;
    const CpuTimes after = cpuNow();
    f.ownCpu = (after.self - before.self) + (after.children - before.children);
    f.otherCpu = std::max(0.0, (after.machineBusy - before.machineBusy) - f.ownCpu);
    f.complete = complete;
    return f;
}

bool runQuietly(QProcess &p, const QString &program, const QStringList &args)
{
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForStarted();
}

bool allMp3(const QString &folder, int count)
{
    for (int i = 0; i < count; ++i) {
        if (QFileInfo(QStringLiteral("%1/item%2.mp3").arg(folder).arg(i)).size() < 1000)
            return false;
    }
    return true;
}

Figure commandLine(const QStringList &texts, const QString &folder, bool background,
                   const QString &espeak, const QString &lame)
{
    return measure([&] {
        std::vector<std::unique_ptr<QProcess>> encoders;
        for (int i = 0; i < texts.size(); ++i) {
            const QString wav = QStringLiteral("%1/item%2.wav").arg(folder).arg(i);
            const QString mp3 = QStringLiteral("%1/item%2.mp3").arg(folder).arg(i);
            QProcess speak;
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
            if (!background && !encode->waitForFinished(-1))
                return false;
            encoders.push_back(std::move(encode));
        }
        for (auto &e : encoders)
            e->waitForFinished(-1);
        return allMp3(folder, int(texts.size()));
    });
}

Figure program(const QStringList &texts, const QString &folder, const QString &voiceName)
{
    SettingsStore settings(folder + QStringLiteral("/sonavell.ini"));
    settings.write(Section::Voice, Key::Name, voiceName);
    settings.write(Section::Storage, Key::MP3Folder, folder);
    Speech speech(settings, InstalledSpeechEngines(), std::make_unique<BufferSink>());
    LameEncoder encoder([folder] { return FindLame(folder); });
    Mp3Writer writer(settings, speech, encoder, ProgramFolders{folder});
    // Engines set up and the voice found before the clock starts, as in a running program.
    (void)writer.WriteStringToDisk(QStringLiteral("warm-up"), QStringLiteral("Warm up."));
    encoder.waitForAll();
    QFile::remove(folder + QStringLiteral("/warm-up.mp3"));

    int mostAtOnce = 0;
    const auto look = [&] { mostAtOnce = std::max(mostAtOnce, encoder.runningCount()); };
    QObject::connect(&encoder, &Mp3Encoder::ended, look);
    Figure f = measure([&] {
        for (int i = 0; i < texts.size(); ++i) {
            if (!writer.WriteStringToDisk(QStringLiteral("item%1").arg(i), texts[i]))
                return false;
            look();
        }
        encoder.waitForAll();
        return encoder.takeFailures().isEmpty() && allMp3(folder, int(texts.size()));
    });
    f.mostAtOnce = mostAtOnce;
    f.limit = encoder.maxRunning();
    return f;
}

void print(const char *name, const Figure &f, const Figure &sequential)
{
    std::printf("%-44s %8.2f %8.2f %9.2f %8.2fx %s\n", name, f.wall, f.ownCpu, f.otherCpu,
                sequential.wall / f.wall, f.complete ? "" : "INCOMPLETE");
    if (f.limit > 0)
        std::printf("  encoders at once: at most %d, limit %d\n", f.mostAtOnce, f.limit);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const int items = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    if (espeak.isEmpty() || lame.isEmpty()) {
        std::fprintf(stderr, "needs espeak-ng and lame on PATH\n");
        return 1;
    }

    // The program speaks with the eSpeak NG voice that the command line uses.
    QString espeakVoice;
    {
        SettingsStore settings(QDir::tempPath() + QStringLiteral("/bench_mp3_voices.ini"));
        Speech speech(settings, InstalledSpeechEngines(), std::make_unique<BufferSink>());
        const auto voices = speech.GetInstalledVoices();
        if (voices) {
            for (const VoiceInfo &v : *voices) {
                if (v.id == QStringLiteral("espeak-ng/gmw/en-US"))
                    espeakVoice = v.description;
            }
        }
        QFile::remove(settings.fileName());
    }
    if (espeakVoice.isEmpty()) {
        std::fprintf(stderr, "no eSpeak NG US English voice\n");
        return 1;
    }

    const QStringList texts = makeTexts(items);
    qsizetype chars = 0;
    for (const QString &t : texts)
        chars += t.size();
    std::printf("%d narrations of %lld characters on average; %ld cores; load average %s\n", items,
                static_cast<long long>(chars / items), sysconf(_SC_NPROCESSORS_ONLN),
                qPrintable(loadAverage()));
    std::printf("%-44s %8s %8s %9s %9s\n", "pipeline", "wall s", "own cpu", "others cpu", "vs seq");

    auto run = [&](const std::function<Figure(const QString &)> &f) {
        QTemporaryDir dir;
        return f(dir.path());
    };
    const std::vector<std::pair<const char *, std::function<Figure(const QString &)>>> pipelines = {
        {"espeak-ng -w; lame -h -m s (in sequence)",
         [&](const QString &d) { return commandLine(texts, d, false, espeak, lame); }},
        {"espeak-ng -w; lame -h -m s & (one wait)",
         [&](const QString &d) { return commandLine(texts, d, true, espeak, lame); }},
        {"WriteStringToDisk, eSpeak NG en-US",
         [&](const QString &d) { return program(texts, d, espeakVoice); }}};

    // Others share the machine: every round runs each pipeline once, and the best round of
    // each is the one least disturbed.
    std::vector<Figure> best(pipelines.size());
    for (int round = 0; round < rounds; ++round) {
        std::vector<Figure> figures(pipelines.size());
        for (size_t k = 0; k < pipelines.size(); ++k) {
            figures[k] = run(pipelines[k].second);
            if (round == 0 || figures[k].wall < best[k].wall)
                best[k] = figures[k];
        }
        std::printf("round %d\n", round + 1);
        for (size_t k = 0; k < pipelines.size(); ++k)
            print(pipelines[k].first, figures[k], figures[0]);
    }
    std::printf("best of %d rounds\n", rounds);
    for (size_t k = 0; k < pipelines.size(); ++k)
        print(pipelines[k].first, best[k], best[0]);
    std::printf("  program vs background: %.2fx\n", best[1].wall / best[2].wall);

    // The first-run voice (Flite), for comparison: its synthesis is the slow part.
    print("WriteStringToDisk, first-run voice",
          run([&](const QString &d) { return program(texts, d, FirstRunVoiceName); }), best[0]);
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
