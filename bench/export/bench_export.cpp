// Save to MP3 as a user runs it, headless: a store of mails of about 600 characters, every mail
// checked and narrated by its body, the whole batch until its last MP3 file is complete. Beside it,
// in the same run, the command-line pipelines it is measured against, and a second run of 1,000
// items in a process of its own for peak memory and the most encoders seen at once.
//
// The same batch through sonavell-export, and a second, unchanged run of it.
//
// bench_export [items]              the figures (default 200 items)
// bench_export --single N VOICE     one batch of N items with that voice, figures on one line

#include "pipelines.h"

#include "common/itemarray.h"
#include "common/programfolder.h"
#include "common/settings.h"
#include "items/itemdetails.h"
#include "items/itemkinds.h"
#include "narration/mp3writer.h"
#include "platform/desktop.h"
#include "platform/mp3encoder.h"
#include "platform/openstore/openformatstore.h"
#include "platform/processstarter.h"
#include "platform/registry.h"
#include "platform/speech/audiosink.h"
#include "platform/speech/renderhelper.h"
#include "platform/speech/speech.h"
#include "shell/frmmain.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

using namespace sonavell;
using namespace bench;

namespace {

// The hand-off has no file browser to open here.
struct NoDesktop : Desktop
{
    bool openUrl(const QUrl &) override { return true; }
};

void writeStore(const QString &root, const QStringList &texts)
{
    QDir().mkpath(root + QStringLiteral("/Inbox/new"));
    QDir().mkpath(root + QStringLiteral("/Inbox/cur"));
    for (int i = 0; i < texts.size(); ++i) {
        QFile f(
            QStringLiteral("%1/Inbox/cur/%2.M%3P1.bench:2,S").arg(root).arg(1700000000 + i).arg(i));
        if (f.open(QIODevice::WriteOnly))
            f.write("From: Sender <sender@example.com>\nSubject: Item " + QByteArray::number(i) +
                    "\nContent-Type: text/plain; charset=UTF-8\n\n" + texts[i].toUtf8() + "\n");
    }
}

struct BatchFigure
{
    Figure figure;
    int mostAtOnce = 0;
    int limit = 0;
    int files = 0;
    long peak = 0;
};

// One batch over every mail of a fresh store, as the window runs it.
BatchFigure runBatch(int items, const QString &voiceName)
{
    QTemporaryDir dir;
    const QStringList texts = makeTexts(items);
    const QString store = dir.filePath(QStringLiteral("store"));
    writeStore(store, texts);
    const ProgramFolders folders{dir.filePath(QStringLiteral("sonavell"))};
    (void)MakeProgramFolders(folders);

    SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
    OpenFormatClient client([store] { return store; });
    ItemArray itemArray;
    LinuxRegistry registry;
    LinuxProcessStarter processes;
    NoDesktop desktop;
    LameEncoder encoder([folders] { return FindLame(folders.program); });
    KdeConnectTransfer phone([] { return QString(); });
    OutlookSession session(client);
    Speech speech(settings, InstalledSpeechEngines(), std::make_unique<BufferSink>());
    // The narrations render in the helper as built, as many at once as there are cores.
    HelperWavRenderer renderer(speech, [] { return QStringLiteral(SONAVELL_RENDER_HELPER); });
    Mp3Writer writer(settings, renderer, encoder, folders);
    Speaker speaker(speech);
    frmMain window(Services{client, settings, itemArray, registry, processes, desktop, encoder,
                            phone, folders, session, speech, writer, speaker,
                            StoreChoice{store, store, {}},
                            [] { return QList<thunderbird::FoundProfile>{}; }});
    window.initialise();
    settings.write(Section::Voice, Key::Name, voiceName);
    // The body alone, so the batch speaks the texts the command-line pipelines speak (with one
    // label and one pause more).
    settings.write(Section::MailItems, Key::ItemCount, QStringLiteral("1"));
    settings.write(Section::MailItems, QStringLiteral("1"), QStringLiteral("Body"));
    // The engines set up and the voice found before the clock starts, as in a running program.
    (void)writer.WriteStringToDisk(QStringLiteral("warm-up"), QStringLiteral("Warm up."));
    encoder.waitForAll();
    renderer.endIdle();
    QFile::remove(writer.Mp3Path(QStringLiteral("warm-up")));
    window.rootNode(QStringLiteral("Mail"))->setCheckState(0, Qt::Checked);

    BatchFigure b;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout,
                     [&] { b.mostAtOnce = std::max(b.mostAtOnce, encoder.runningCount()); });
    look.start(5);
    b.figure = measure([&] {
        window.SaveSelectedNodesToDisk();
        // A child's CPU time counts once it has been waited for.
        renderer.endIdle();
        return window.lastBatchFailures().isEmpty();
    });
    b.limit = encoder.maxRunning();
    b.files = int(QDir(writer.StorageFolder()).entryList({QStringLiteral("*.mp3")}).size());
    b.figure.complete = b.figure.complete && b.files == items;
    b.peak = peakMiB();
    return b;
}

struct CommandFigure
{
    Figure first;
    Figure second;
    int files = 0;
};

// The same store and fields through sonavell-export in a process of its own, as a timer runs it;
// then once more with nothing changed.
CommandFigure runCommand(int items, const QString &voiceName)
{
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("store"));
    writeStore(store, makeTexts(items));
    {
        SettingsStore settings(dir.filePath(QStringLiteral("config/sonavell/sonavell.ini")));
        for (const SettingValue &v :
             firstRunSettings(dir.filePath(QStringLiteral("data/sonavell"))))
            settings.write(v.section, v.key, v.value);
        settings.write(Section::MailStore, Key::Path, store);
        settings.write(Section::Voice, Key::Name, voiceName);
        settings.write(Section::MailItems, Key::ItemCount, QStringLiteral("1"));
        settings.write(Section::MailItems, QStringLiteral("1"), QStringLiteral("Body"));
        if (const Status saved = settings.sync(); !saved) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error()));
            return {};
        }
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    const auto run = [&] {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        p.setProcessEnvironment(env);
        if (!runQuietly(
                p, QStringLiteral(SONAVELL_EXPORT_PROGRAM),
                {QStringLiteral("--kinds"), QStringLiteral("mail"), QStringLiteral("--out"), out}))
            return false;
        return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    CommandFigure c;
    c.first = measure(run);
    c.files = int(QDir(out).entryList({QStringLiteral("*.mp3")}).size());
    c.first.complete = c.first.complete && c.files == items;
    c.second = measure(run);
    return c;
}

void printCommand(const char *name, const CommandFigure &c, double sequentialWall)
{
    std::printf("%-34s wall %7.2f s  cpu %7.2f s  vs sequential %.2fx  unchanged run %.2f s%s\n",
                name, c.first.wall, c.first.ownCpu, sequentialWall / c.first.wall, c.second.wall,
                c.first.complete && c.second.complete ? "" : "  INCOMPLETE");
}

QString espeakVoiceName()
{
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("voices.ini")));
    Speech speech(settings, InstalledSpeechEngines(), std::make_unique<BufferSink>());
    const auto voices = speech.GetInstalledVoices();
    if (voices) {
        for (const VoiceInfo &v : *voices) {
            if (v.id == QStringLiteral("espeak-ng/gmw/en-US"))
                return v.description;
        }
    }
    return {};
}

void printBatch(const char *name, const BatchFigure &b, double sequentialWall)
{
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const double bound = b.figure.ownCpu / double(cores);
    std::printf("%-34s wall %7.2f s  cpu %7.2f s  %ld-core bound %6.2f s  wall/bound %.2f  "
                "vs sequential %.2fx  peak %ld MiB  encoders at once %d (limit %d)%s\n",
                name, b.figure.wall, b.figure.ownCpu, cores, bound, b.figure.wall / bound,
                sequentialWall / b.figure.wall, b.peak, b.mostAtOnce, b.limit,
                b.figure.complete ? "" : "  INCOMPLETE");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList args = app.arguments();

    if (args.size() >= 4 && args[1] == QLatin1String("--single")) {
        const BatchFigure b = runBatch(std::max(1, args[2].toInt()), args[3]);
        std::printf("%d items: wall %.2f s, peak memory %ld MiB, most encoders at once %d (limit "
                    "%d), %d files%s\n",
                    args[2].toInt(), b.figure.wall, b.peak, b.mostAtOnce, b.limit, b.files,
                    b.figure.complete ? "" : ", INCOMPLETE");
        return b.figure.complete ? 0 : 1;
    }

    const int items = args.size() > 1 ? std::max(1, args[1].toInt()) : 200;
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    const QString espeakVoice = espeakVoiceName();
    if (espeak.isEmpty() || lame.isEmpty() || espeakVoice.isEmpty()) {
        std::fprintf(stderr, "needs espeak-ng, lame and the eSpeak NG US English voice\n");
        return 1;
    }
    std::printf("%d mails of about 600 characters; %ld cores; load average %s\n", items,
                sysconf(_SC_NPROCESSORS_ONLN), qPrintable(loadAverage()));

    const QStringList texts = makeTexts(items);
    QTemporaryDir seqDir;
    QTemporaryDir bgDir;
    const Figure sequential = commandLine(texts, seqDir.path(), false, espeak, lame);
    const Figure background = commandLine(texts, bgDir.path(), true, espeak, lame);
    std::printf("%-34s wall %7.2f s  cpu %7.2f s\n", "espeak-ng -w; lame (in sequence)",
                sequential.wall, sequential.ownCpu);
    std::printf("%-34s wall %7.2f s  cpu %7.2f s  vs sequential %.2fx\n",
                "espeak-ng -w; lame & (one wait)", background.wall, background.ownCpu,
                sequential.wall / background.wall);

    printBatch("Save to MP3, eSpeak NG en-US", runBatch(items, espeakVoice), sequential.wall);
    printBatch("Save to MP3, first-run voice", runBatch(items, FirstRunVoiceName), sequential.wall);
    printCommand("sonavell-export, first-run voice", runCommand(items, FirstRunVoiceName),
                 sequential.wall);
    std::printf("targets: eSpeak NG at least 1.9x the sequential pipeline; first-run voice "
                "within 1.25x its 2-core bound; sonavell-export no slower than Save to MP3 with "
                "the first-run voice, its unchanged run under 2 s\n");

    // Peak memory is the process's high-water mark: the large run gets a process of its own.
    std::printf("second run, 1000 items with eSpeak NG (target: peak under 300 MiB): ");
    std::fflush(stdout);
    QProcess single;
    single.setProcessChannelMode(QProcess::ForwardedChannels);
    single.start(app.applicationFilePath(),
                 {QStringLiteral("--single"), QStringLiteral("1000"), espeakVoice});
    single.waitForFinished(-1);
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
