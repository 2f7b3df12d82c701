// Start-up on a large store: time until "Starting Application" against the time to merely read
// the store's files, and peak memory.
#include "benchstore.h"

#include "common/itemarray.h"
#include "common/settings.h"
#include "platform/openstore/openformatstore.h"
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
    if (argc > 1)
        size.mails = QByteArray(argv[1]).toInt();
    std::printf("generating %d mails, %d events, %d contacts, %d tasks, %d notes ...\n", size.mails,
                size.events, size.contacts, size.tasks, size.notes);
    generateBenchStore(dir.path(), size);
    const double memoryBefore = peakMegabytes();

    readEveryFile(dir.path()); // same page cache state for both runs
    QElapsedTimer timer;
    timer.start();
    const qint64 bytes = readEveryFile(dir.path());
    const double readSeconds = timer.nsecsElapsed() / 1e9;

    SettingsStore settings;
    const QString root = dir.path();
    OpenFormatClient client([root] { return root; });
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
                            session, speech, writer, speaker});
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

    std::printf("store: %.1f MB in files, %d items listed\n", bytes / 1e6, nodes);
    std::printf("read the files only:       %.2f s\n", readSeconds);
    std::printf("start to Starting Application: %.2f s\n", startupSeconds);
    std::printf("ratio:                     %.2f (target <= 3.2)\n", startupSeconds / readSeconds);
    std::printf("peak memory:               %.0f MB (%.0f MB before start-up; target <= 300)\n",
                peakMegabytes(), memoryBefore);
    return 0;
}
