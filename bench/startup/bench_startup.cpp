// Start-up on a large store: time until "Starting Application" against the time to merely read
// the store's files, and peak memory. With --profile, the store is a Thunderbird profile of as
// many mails, against the time to merely read its mbox.
#include "benchstore.h"

#include "common/itemarray.h"
#include "common/settings.h"
#include "platform/mailclient.h"
#include "platform/speech/pulseaudiooutput.h"
#include "shell/frmmain.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <sys/resource.h>

#include <cstdio>

using namespace sonavell;

namespace {
qint64 readEveryFile(const QString &root)
{
    qint64 bytes = 0;
    if (QFileInfo(root).isFile()) {
        QFile f(root);
        return f.open(QIODevice::ReadOnly) ? f.readAll().size() : 0;
    }
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll().size();
    }
    return bytes;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);

    QTemporaryDir dir;
    BenchStoreSize size;
    const QStringList args = app.arguments();
    const bool profile = args.contains(QStringLiteral("--profile"));
    for (const QString &arg : args.mid(1)) {
        if (arg.toInt() > 0)
            size.mails = arg.toInt();
    }
    QString measured = dir.path();
    double target = 3.2;
    if (profile) {
        std::printf("generating a Thunderbird profile of %d mails ...\n", size.mails);
        generateBenchProfile(dir.path(), size.mails,
                             QStringLiteral(SONAVELL_SOURCE_DIR "/tests/thunderbird/data/mbox"));
        measured = dir.filePath(QStringLiteral("Mail/Local Folders/Inbox"));
        target = 1.0;
    } else {
        std::printf("generating %d mails, %d events, %d contacts, %d tasks, %d notes ...\n",
                    size.mails, size.events, size.contacts, size.tasks, size.notes);
        generateBenchStore(dir.path(), size);
    }
    const double memoryBefore = peakMegabytes();

    readEveryFile(measured); // same page cache state for both runs
    QElapsedTimer timer;
    timer.start();
    const qint64 bytes = readEveryFile(measured);
    const double readSeconds = timer.nsecsElapsed() / 1e9;

    SettingsStore settings;
    const QString root = dir.path();
    StoreClient client([root] { return root; });
    ItemArray items;
    LinuxRegistry registry;
    LinuxProcessStarter processes;
    LinuxDesktop desktop;
    LameEncoder encoder([] { return QString(); });
    QTemporaryDir home;
    const ProgramFolders folders{home.filePath(QStringLiteral("sonavell"))};
    OutlookSession session(client);
    Speech speech(settings, InstalledSpeechEngines(), std::make_unique<PulseAudioOutput>());
    Mp3Writer writer(settings, speech, encoder, folders);
    Speaker speaker(speech);
    frmMain window(Services{client, settings, items, registry, processes, desktop, encoder, folders,
                            session, speech, writer, speaker, StoreChoice{root, root, {}},
                            [] { return QList<thunderbird::FoundProfile>{}; }});
    double startupSeconds = 0;
    double lastStep = 0;
    QString lastStatus;
    QObject::connect(&window, &frmMain::startupStep, [&](int, const QString &status) {
        const double now = timer.nsecsElapsed() / 1e9;
        if (!lastStatus.isEmpty())
            std::printf("  %-40s %.2f s\n", qPrintable(lastStatus), now - lastStep);
        lastStep = now;
        lastStatus = status;
        if (status == QLatin1String("Starting Application"))
            startupSeconds = now;
    });
    timer.restart();
    window.initialise();

    int nodes = 0;
    for (int i = 0; i < window.tree()->topLevelItemCount(); ++i)
        nodes += window.tree()->topLevelItem(i)->childCount();

    std::printf("store: %.1f MB %s, %d items listed\n", bytes / 1e6,
                profile ? "in the Inbox mbox" : "in files", nodes);
    std::printf("read the files only:       %.2f s\n", readSeconds);
    std::printf("start to Starting Application: %.2f s\n", startupSeconds);
    std::printf("ratio:                     %.2f (target <= %.1f)\n", startupSeconds / readSeconds,
                target);
    std::printf("peak memory:               %.0f MB (%.0f MB before start-up; target <= 300)\n",
                peakMegabytes(), memoryBefore);
    return 0;
}
