// Start-up on a large store: time until "Starting Application" against the time to merely read
// the store's files, and peak memory. With --profile, the store is a Thunderbird profile of as
// many mails, against the time to merely read its mbox. With --evolution, 5,000 events and
// 5,000 contacts are made through evolution-data-server under a private session bus (the bench
// runs itself again through tests/evolution/with-private-bus.sh), and listing them through the
// data server is timed beside listing the same records from files.
#include "benchstore.h"
#include "edswriter.h"

#include "common/itemarray.h"
#include "common/settings.h"
#include "platform/evolution/evolutiondataserver.h"
#include "platform/evolution/evolutionstore.h"
#include "platform/mailclient.h"
#include "platform/openstore/listingcache.h"
#include "platform/openstore/openformatstore.h"
#include "platform/processsetup.h"
#include "platform/speech/pulseaudiooutput.h"
#include "shell/frmmain.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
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

// The components of one kind in a file of the bench store, each from its BEGIN line on.
QList<QByteArray> componentsOf(const QString &file, const QByteArray &begin, const QByteArray &end)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    QList<QByteArray> parts;
    for (qsizetype at = all.indexOf(begin); at >= 0; at = all.indexOf(begin, at + 1)) {
        const qsizetype stop = all.indexOf(end, at);
        if (stop < 0)
            break;
        parts.append(all.mid(at, stop + end.size() - at));
    }
    return parts;
}

// Lists the folders as the header loaders do: every item and its text. Returns seconds.
double listFolders(MailClient &client, int *listed)
{
    QElapsedTimer timer;
    timer.start();
    *listed = 0;
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    for (DefaultFolder which : {DefaultFolder::Calendar, DefaultFolder::Contacts}) {
        auto folder = session ? (*session)->defaultFolder(which)
                              : Result<std::shared_ptr<MailFolder>>::failure(QString());
        if (!folder) {
            std::printf("  listing failed: %s\n", qPrintable(folder.error()));
            continue;
        }
        for (int i = 1; i <= (*folder)->count(); ++i) {
            if (auto item = (*folder)->item(i); item && !(*item)->defaultText().isEmpty())
                ++*listed;
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

Status sendInBatches(const QList<QByteArray> &records,
                     const std::function<Status(const QList<QByteArray> &)> &send)
{
    constexpr int kBatch = 500;
    for (qsizetype at = 0; at < records.size(); at += kBatch) {
        const Status sent = send(records.mid(at, kBatch));
        if (!sent)
            return sent;
    }
    return Status::success();
}

int evolutionBench(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("SONAVELL_PRIVATE_BUS")) {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()) {
            std::printf("dbus-run-session is not installed (package dbus)\n");
            return 1;
        }
        // Never the user's own data server: a private bus and a throwaway home.
        QProcess again;
        again.setProcessChannelMode(QProcess::ForwardedChannels);
        again.start(
            QStringLiteral("sh"),
            QStringList{QStringLiteral(SONAVELL_SOURCE_DIR "/tests/evolution/with-private-bus.sh"),
                        QCoreApplication::applicationFilePath()} +
                app.arguments().mid(1));
        again.waitForFinished(-1);
        return again.exitCode();
    }
    BenchStoreSize size;
    size.mails = 0;
    size.tasks = 0;
    size.notes = 0;
    QTemporaryDir dir;
    generateBenchStore(dir.path(), size);
    const QList<QByteArray> events = componentsOf(dir.filePath(QStringLiteral("Calendar.ics")),
                                                  "BEGIN:VEVENT", "END:VEVENT\r\n");
    const QList<QByteArray> cards =
        componentsOf(dir.filePath(QStringLiteral("Contacts.vcf")), "BEGIN:VCARD", "END:VCARD\r\n");
    std::printf("making %lld events and %lld contacts through the data server ...\n",
                static_cast<long long>(events.size()), static_cast<long long>(cards.size()));
    QElapsedTimer timer;
    timer.start();
    EdsWriter writer;
    Status made = sendInBatches(events, [&](const QList<QByteArray> &batch) {
        return writer.create(ServerSource::Calendar, batch);
    });
    if (made)
        made = sendInBatches(
            cards, [&](const QList<QByteArray> &batch) { return writer.addCards(batch); });
    if (!made) {
        std::printf("failed: %s\n", qPrintable(made.error()));
        return 1;
    }
    std::printf("made in:                    %.2f s\n", timer.nsecsElapsed() / 1e9);

    EvolutionDataServer server;
    OpenFormatClient files([root = dir.path()] { return root; });
    EvolutionClient evolution(CurrentUserFolders(), server);
    int listed = 0;
    const double first = listFolders(evolution, &listed);
    std::printf("data server, first listing: %.2f s (%d items; target < 2 s)\n", first, listed);
    // What the server alone takes to hand over each source, before any listing parses it.
    for (ServerSource source : {ServerSource::Calendar, ServerSource::Contacts}) {
        timer.restart();
        const auto records = server.records(source);
        std::printf("data server hands over %-8s %.2f s (%.1f MB)\n",
                    source == ServerSource::Calendar ? "events" : "contacts",
                    timer.nsecsElapsed() / 1e9, records ? records->text.size() / 1e6 : 0.0);
    }
    const double again = listFolders(evolution, &listed);
    std::printf("data server, unchanged:     %.2f s (%d items)\n", again, listed);
    // The detail readers ask for items by ID, each asking the source's revision first.
    {
        auto session = evolution.getNamespace(QStringLiteral("MAPI"));
        auto folder = (*session)->defaultFolder(DefaultFolder::Calendar);
        QStringList ids;
        for (int i = 1; folder && i <= std::min(1000, (*folder)->count()); ++i) {
            if (auto item = (*folder)->item(i))
                ids.append((*item)->entryId());
        }
        timer.restart();
        int read = 0;
        for (const QString &id : ids)
            read += (*session)->itemFromId(id) ? 1 : 0;
        std::printf("data server, %d items by ID: %.2f s\n", read, timer.nsecsElapsed() / 1e9);
    }
    const double fromFiles = listFolders(files, &listed);
    std::printf("open-format files, first:   %.2f s (%d items)\n", fromFiles, listed);
    const double filesAgain = listFolders(files, &listed);
    std::printf("open-format files, again:   %.2f s (%d items)\n", filesAgain, listed);
    return 0;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}
// What the main window needs besides the store, made as the program makes it.
struct WindowServices
{
    SettingsStore settings;
    ItemArray items;
    LinuxRegistry registry;
    LinuxProcessStarter processes;
    LinuxDesktop desktop;
    LameEncoder encoder{[] { return QString(); }};
    KdeConnectTransfer phone{[] { return QString(); }};
    QTemporaryDir home;
    ProgramFolders folders{home.filePath(QStringLiteral("sonavell"))};
    Speech speech{settings, InstalledSpeechEngines(), std::make_unique<PulseAudioOutput>()};
    Mp3Writer writer{settings, speech, encoder, folders};
    Speaker speaker{speech};

    Services with(MailClient &client, OutlookSession &session, const QString &root)
    {
        return Services{client,
                        settings,
                        items,
                        registry,
                        processes,
                        desktop,
                        encoder,
                        phone,
                        folders,
                        session,
                        speech,
                        writer,
                        speaker,
                        StoreChoice{root, root, {}},
                        [] { return QList<thunderbird::FoundProfile>{}; }};
    }
};

// The window's start-up, each step's time printed when verbose, indented by indent; the
// seconds until "Starting Application".
double timedStartup(frmMain &window, bool verbose, int indent)
{
    QElapsedTimer timer;
    double seconds = 0;
    double lastStep = 0;
    QString lastStatus;
    const auto steps =
        QObject::connect(&window, &frmMain::startupStep, [&](int, const QString &status) {
            const double now = timer.nsecsElapsed() / 1e9;
            if (!lastStatus.isEmpty() && verbose)
                std::printf("%*s%-*s %.2f s\n", indent, "", 42 - indent, qPrintable(lastStatus),
                            now - lastStep);
            lastStep = now;
            lastStatus = status;
            if (status == QLatin1String("Starting Application"))
                seconds = now;
        });
    timer.start();
    window.initialise();
    QObject::disconnect(steps);
    return seconds;
}

// The start with the listing cache: empty, then with the store unchanged, then after 100 mails
// arrived. The store is the one the first process made.
int cachedBench(const QString &root, double parentReadSeconds, int mails)
{
    // The machine is shared: each figure is the best of three, the reading of the files too.
    constexpr int kRuns = 3;
    double readSeconds = parentReadSeconds;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer read;
        read.start();
        readEveryFile(root);
        readSeconds = std::min(readSeconds, read.nsecsElapsed() / 1e9);
    }
    std::printf("read the files only, best of %d: %.2f s\n", kRuns, readSeconds);
    WindowServices services;
    auto cache = std::make_shared<openstore::ListingCache>(
        services.home.filePath(QStringLiteral("cache/sonavell")));
    const auto start = [&](bool cached, bool verbose) {
        StoreClient client([root] { return root; }, CurrentUserFolders(), nullptr,
                           cached ? cache : nullptr);
        OutlookSession session(client);
        frmMain window(services.with(client, session, root));
        const double seconds = timedStartup(window, verbose, 4);
        (void)cache->wait();
        return seconds;
    };
    const auto best = [&](const char *name, const std::function<void()> &before,
                          bool cached = true) {
        double seconds = 1e9;
        for (int run = 0; run < kRuns; ++run) {
            before();
            seconds = std::min(seconds, start(cached, run == 0));
        }
        std::printf("cache, %-32s %.2f s (ratio %.2f)\n", name, seconds, seconds / readSeconds);
        std::fflush(stdout);
    };
    // The same start in this process without a cache, to set the first start beside.
    best(
        "none, as before:", [] {}, false);
    best("first start (none yet):", [&] { QDir(cache->folder()).removeRecursively(); });
    best("second start (unchanged):", [] {});
    int arrived = mails;
    best("after 100 mails arrived:", [&] {
        for (const int end = arrived + 100; arrived < end; ++arrived)
            writeFile(root + QStringLiteral("/Inbox/new/%1.M%2P1.bench")
                                 .arg(1800000000 + arrived)
                                 .arg(arrived),
                      benchMail(arrived));
    });
    std::printf("cache: target for the second start <= 0.5; peak memory %.0f MB (target <= "
                "300)\n",
                peakMegabytes());
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--evolution")
            return evolutionBench(argc, argv);
    }
    // Set up as the program sets itself up.
    PrepareProcess();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    if (argc == 5 && QByteArray(argv[1]) == "--cached")
        return cachedBench(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toDouble(),
                           QByteArray(argv[4]).toInt());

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

    WindowServices services;
    const QString root = dir.path();
    StoreClient client([root] { return root; });
    OutlookSession session(client);
    frmMain window(services.with(client, session, root));
    const double startupSeconds = timedStartup(window, true, 2);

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
    if (profile)
        return 0;

    // The cached starts run in a process of their own: their peak memory is theirs alone.
    QProcess cached;
    cached.setProcessChannelMode(QProcess::ForwardedChannels);
    std::fflush(stdout);
    cached.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--cached"), root, QString::number(readSeconds),
                  QString::number(size.mails)});
    cached.waitForFinished(-1);
    return 0;
}
