// Wall time from the first narration until every MP3 file is complete, for narrations of about
// 600 characters, beside two command-line pipelines on the same texts: espeak-ng -w then
// lame -h -m s per item in sequence, and the same with each lame in the background. For the
// program's own runs it also prints the most encoder processes seen at once, beside their limit.
//
// bench_mp3 [items] [rounds]

#include "pipelines.h"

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
using namespace bench;

namespace {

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
