// Start-up on a large store: time until "Starting Application" against the time to merely read
// the store's files, and peak memory. With --profile, the store is a Thunderbird profile of as
// many mails, against the time to merely read its mbox. With --evolution, 5,000 events and
// 5,000 contacts are made through evolution-data-server under a private session bus (the bench
// runs itself again through tests/evolution/with-private-bus.sh), and listing them through the
// data server is timed beside listing the same records from files. With --thunderbird DIR, DIR
// is a profile Thunderbird itself filled (scripts/make-thunderbird-fixtures --bench N); with
// --thunderbird-make N, the script makes one first. Each start then runs in a process of its own,
// best of three (--runs R after DIR or N).
#include "benchstore.h"
#include "edswriter.h"

#include "common/itemarray.h"
#include "common/settings.h"
#include "items/headerloaders.h"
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
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <sys/resource.h>

#include <cstdio>

using namespace sonavell;

namespace {
// This reads a single file, or every regular file below a directory, and returns the bytes read.
// Unreadable files add nothing. Calls serve both to warm the page cache and to time a plain read
// of the store.
qint64 readEveryFile(const QString &root)
{
    qint64 bytes = 0;
    if (QFileInfo(root).isFile()) {
        QFile f(root);
        return f.open(QIODevice::ReadOnly) ? f.readAll().size() : 0;
    }
    // Without QDir::Hidden, dot-files are not read here, unlike copyTree, which includes them.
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
    // Each component runs from a begin marker up to and including the next end marker. For
    // example, "BEGIN:VEVENT ... END:VEVENT\r\n" is one element. A begin marker with no end after
    // it stops the scan.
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
    // Only the calendar and contacts folders are listed. An item counts when its default text is
    // not empty. The count is reset to 0 on entry, and the seconds returned are wall time for both
    // folders.
    QElapsedTimer timer;
    timer.start();
    *listed = 0;
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    for (DefaultFolder which : {DefaultFolder::Calendar, DefaultFolder::Contacts}) {
        // With no namespace, the folder becomes a failure with an empty message, so the line
        // prints and the next folder is tried.
        auto folder = session ? (*session)->defaultFolder(which)
                              : Result<std::shared_ptr<MailFolder>>::failure(QString());
        if (!folder) {
            std::printf("  listing failed: %s\n", qPrintable(folder.error()));
            continue;
        }
        // Items are numbered from 1 up to count() inclusive.
        for (int i = 1; i <= (*folder)->count(); ++i) {
            if (auto item = (*folder)->item(i); item && !(*item)->defaultText().isEmpty())
                ++*listed;
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

// This sends records 500 at a time and stops at the first failing batch, returning its status. For
// example, 1,201 records make three calls, of 500, 500 and 201, since mid() returns whatever
// remains past the end.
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
    // Only a process that has SONAVELL_PRIVATE_BUS set goes on to make records. Any other process
    // hands its arguments to the script and returns the script's exit code.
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
        // The wait has no timeout, and the rerun's output reaches the terminal directly through
        // the forwarded channels.
        again.waitForFinished(-1);
        return again.exitCode();
    }
    // Mails, tasks and notes are set to zero, so the generated store supplies the events and
    // contacts the data server is given, while the rest of the size keeps its defaults.
    BenchStoreSize size;
    size.mails = 0;
    size.tasks = 0;
    size.notes = 0;
    QTemporaryDir dir;
    generateBenchStore(dir.path(), size);
    // The end marker includes its CRLF, so each record handed to the writer ends with a complete
    // line.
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
    // Contacts are sent only when every batch of events was made, and the first failure ends the
    // bench with exit code 1.
    if (made)
        made = sendInBatches(
            cards, [&](const QList<QByteArray> &batch) { return writer.addCards(batch); });
    if (!made) {
        std::printf("failed: %s\n", qPrintable(made.error()));
        return 1;
    }
    std::printf("made in:                    %.2f s\n", timer.nsecsElapsed() / 1e9);

    EvolutionDataServer server;
    // Both clients read the same records: the file client straight from the generated directory,
    // the other through the data server.
    OpenFormatClient files([root = dir.path()] { return root; });
    EvolutionClient evolution(CurrentUserFolders(), server);
    int listed = 0;
    const double first = listFolders(evolution, &listed);
    std::printf("data server, first listing: %.2f s (%d items; target < 2 s)\n", first, listed);
    // What the server alone takes to hand over each source, before any listing parses it.
    for (ServerSource source : {ServerSource::Calendar, ServerSource::Contacts}) {
        timer.restart();
        // The size is the length of the text the server returned, in units of 1e6. A failed fetch
        // prints 0.0.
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
        // This collects the entry IDs of at most the first 1,000 calendar items. With no folder,
        // the list stays empty and the timing covers nothing.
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
    // The file client runs after the data server's listings and is listed twice too, so the two
    // stores' first and repeated figures sit side by side.
    const double fromFiles = listFolders(files, &listed);
    std::printf("open-format files, first:   %.2f s (%d items)\n", fromFiles, listed);
    const double filesAgain = listFolders(files, &listed);
    std::printf("open-format files, again:   %.2f s (%d items)\n", filesAgain, listed);
    return 0;
}

// ru_maxrss is in kilobytes on Linux, so 307,200 becomes 300 MB. The figure is the peak over the
// process's whole life, not its present size.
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
    // Members are constructed in declaration order. home comes before folders, which is built from
    // a path inside it, and settings comes before speech, writer and speaker, which are built from
    // it.
    QTemporaryDir home;
    ProgramFolders folders{home.filePath(QStringLiteral("sonavell"))};
    // Speech gets a real PulseAudio output, as the program's own window would.
    Speech speech{settings, InstalledSpeechEngines(), std::make_unique<PulseAudioOutput>()};
    Mp3Writer writer{settings, speech, encoder, folders};
    Speaker speaker{speech};

    Services with(MailClient &client, OutlookSession &session, const QString &root)
    {
        // The services are handed on from this object's own members. The profile lister always
        // returns an empty list, so no profile search runs during these starts.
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
    // Each startupStep signal closes the previous step and prints how long it took, so the last
    // step is never printed. For example, "A" at 0.10 s followed by "B" at 0.35 s prints A as 0.25
    // s. If no step is "Starting Application", the result stays 0.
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
    // The handler captures locals of this function by reference, so it is disconnected before they
    // go out of scope.
    QObject::disconnect(steps);
    return seconds;
}

// The start with the listing cache: empty, then with the store unchanged, then after 100 mails
// arrived. The store is the one the first process made.
int cachedBench(const QString &root, double parentReadSeconds, int mails)
{
    // The machine is shared: each figure is the best of three, the reading of the files too.
    constexpr int kRuns = 3;
    // The parent's read time is the starting point, and three more reads in this process can only
    // lower it.
    double readSeconds = parentReadSeconds;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer read;
        read.start();
        readEveryFile(root);
        readSeconds = std::min(readSeconds, read.nsecsElapsed() / 1e9);
    }
    std::printf("read the files only, best of %d: %.2f s\n", kRuns, readSeconds);
    WindowServices services;
    // The cache lives under the services' temporary home, so it disappears with them at the end.
    auto cache = std::make_shared<openstore::ListingCache>(
        services.home.filePath(QStringLiteral("cache/sonavell")));
    const auto start = [&](bool cached, bool verbose) {
        // Every start builds a new client, session and window. Without a cache, a null cache
        // pointer is passed in.
        StoreClient client([root] { return root; }, CurrentUserFolders(), nullptr,
                           cached ? cache : nullptr);
        OutlookSession session(client);
        frmMain window(services.with(client, session, root));
        const double seconds = timedStartup(window, verbose, 4);
        (void)cache->wait();
        return seconds;
    };
    // Each row is the fastest of three starts, and only the first of them prints its steps. The
    // ratio is that time over the best plain read.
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
    // The cache folder is removed before every run, so all three "first start" runs begin without
    // a cache.
    best("first start (none yet):", [&] { QDir(cache->folder()).removeRecursively(); });
    best("second start (unchanged):", [] {});
    // New file numbers continue from the generated mail count. Each of the three runs adds 100
    // more, so the last run's store holds 300 mails more than the first cached start saw.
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

// What one start, in a process of its own, gave.
struct Measured
{
    double seconds = -1; // below 0: it failed
    int items = 0;
    double peakMegabytes = 0;
};

// The peak resident memory of this process image: ru_maxrss survives exec, so a child started
// by a parent that held more would report the parent's.
double peakMegabytesSinceExec()
{
    // The line reads like "VmHWM:   123456 kB". The number after the label, divided by 1024, gives
    // about 120.6 MB. Without /proc, the fallback is ru_maxrss.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return peakMegabytes();
}

// This counts the rows whose caption cell is not empty.
int countCaptions(const ItemArray &items)
{
    int listed = 0;
    for (int row = 0; row < items.rowCount(); ++row)
        listed += items.cell(row, HeaderColumn::Caption).toString().isEmpty() ? 0 : 1;
    return listed;
}

// One start on store, as the program starts: the user's listing cache, under the XDG_CACHE_HOME
// the parent set. "list" lists the Inbox as the window's header loader does; "window" brings the
// whole window up. Prints one line for the parent.
int measureStart(const QString &step, const QString &store)
{
    const UserFolders user = CurrentUserFolders();
    const auto cache = openstore::UserListingCache(user);
    // Without an absolute XDG_CACHE_HOME, no cache exists and the child exits 1 with no RESULT
    // line, which the parent reads as a failure.
    if (!cache) {
        std::fprintf(stderr, "no absolute XDG_CACHE_HOME\n");
        return 1;
    }
    Measured m;
    if (step == QLatin1String("list")) {
        StoreClient client([store] { return store; }, user, nullptr, cache);
        QElapsedTimer timer;
        timer.start();
        ItemArray items;
        const Status loaded = GetInboxHeaders(client, items);
        m.items = countCaptions(items);
        // A failed listing reports -1 seconds, the value the parent treats as a failure.
        m.seconds = loaded ? timer.nsecsElapsed() / 1e9 : -1;
        if (!loaded)
            std::fprintf(stderr, "listing failed: %s\n", qPrintable(loaded.error()));
        // The listing cache is saved before waiting on it below, so the wait covers this start's
        // write.
        client.saveListingCache();
    } else {
        WindowServices services;
        StoreClient client([store] { return store; }, user, nullptr, cache);
        OutlookSession session(client);
        frmMain window(services.with(client, session, store));
        m.seconds = timedStartup(window, false, 0);
        // In the window step, items are the children of the tree's top-level nodes.
        for (int i = 0; i < window.tree()->topLevelItemCount(); ++i)
            m.items += window.tree()->topLevelItem(i)->childCount();
    }
    // The next start finds what this one wrote.
    if (const Status written = cache->wait(); !written)
        std::fprintf(stderr, "listing cache not written: %s\n", qPrintable(written.error()));
    // The exact format is parsed by startChild: four space-separated fields, namely the RESULT
    // tag, seconds, items and peak MB.
    std::printf("RESULT %.6f %d %.1f\n", m.seconds, m.items, peakMegabytesSinceExec());
    return 0;
}

Measured startChild(const QString &step, const QString &store, const QString &cacheHome)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every child gets the same cache home, so the listing cache one child writes is there for the
    // next one unless the caller removes it.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    // Without one Qt warns in every child, between the lines of the table.
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR"))) {
        const QString runtime = cacheHome + QStringLiteral("-runtime");
        QDir().mkpath(runtime);
        // The runtime directory is made owner-only, mode 0700.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    }
    child.setProcessEnvironment(env);
    // Errors pass straight to the terminal, while standard output is kept for the RESULT line.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--thunderbird-start"), step, store});
    child.waitForFinished(-1);
    Measured m;
    // Any line that is not exactly four fields starting with RESULT is ignored. The last RESULT
    // line wins, and with none the default seconds of -1 reports a failure.
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 4 && f[0] == "RESULT")
            m = {f[1].toDouble(), f[2].toInt(), f[3].toDouble()};
    }
    return m;
}

void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The target is the destination root plus the path relative to the source. For example,
        // from/Local Folders/Inbox becomes to/Local Folders/Inbox, hidden files included.
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QFile::copy(path, target);
    }
}

// What a Thunderbird POP download appends: the file grows, the summary is written later.
void appendAsThunderbird(const QString &mbox, int first, int count)
{
    // This writes count messages numbered from first, each behind a "From " separator line and
    // status headers with an 80-space keys header, and leaves the summary file untouched.
    QFile f(mbox);
    if (!f.open(QIODevice::Append))
        return;
    for (int i = first; i < first + count; ++i)
        f.write("From - Mon Jan  5 10:00:00 2026\nX-Mozilla-Status: 0000\n"
                "X-Mozilla-Status2: 00000000\nX-Mozilla-Keys: " +
                QByteArray(80, ' ') + '\n' + benchMail(i) + '\n');
}

int thunderbirdBench(const QString &given, int runs)
{
    const QString inboxOf = QStringLiteral("/Mail/Local Folders/Inbox");
    // Both prefs.js and the Inbox summary must exist in the given directory, or nothing is
    // measured and the function returns 1.
    if (!QFileInfo(given + QStringLiteral("/prefs.js")).isFile() ||
        !QFileInfo(given + inboxOf + QStringLiteral(".msf")).isFile()) {
        std::printf("%s is no profile made by scripts/make-thunderbird-fixtures --bench\n",
                    qPrintable(given));
        return 1;
    }
    QTemporaryDir dir;
    // Appending changes the profile: the bench works on a copy.
    const QString profile = dir.filePath(QStringLiteral("profile"));
    // Only the Mail tree and prefs.js are copied, and all later writes go to the copy.
    copyTree(given + QStringLiteral("/Mail"), profile + QStringLiteral("/Mail"));
    QFile::copy(given + QStringLiteral("/prefs.js"), profile + QStringLiteral("/prefs.js"));
    const QString mbox = profile + inboxOf;
    const QString summary = mbox + QStringLiteral(".msf");
    const QString cacheHome = dir.filePath(QStringLiteral("cache"));
    const QString listingCache = cacheHome + QStringLiteral("/sonavell");

    QFile madeBy(given + QStringLiteral("/bench-made-by.json"));
    // Without the JSON file, the header lines print an unknown maker and zero counts.
    const QJsonObject made = madeBy.open(QIODevice::ReadOnly)
                                 ? QJsonDocument::fromJson(madeBy.readAll()).object()
                                 : QJsonObject();
    std::printf("Thunderbird profile %s (measured on a copy)\n", qPrintable(given));
    std::printf("  made by %s: %d messages written, %d deleted without compaction\n",
                qPrintable(made.value(QStringLiteral("thunderbird"))
                               .toString(QStringLiteral("an unknown Thunderbird"))),
                made.value(QStringLiteral("messages")).toInt(),
                made.value(QStringLiteral("deleted")).toInt());
    std::printf("  mbox %.1f MB, Inbox.msf %.1f MB\n", QFileInfo(mbox).size() / 1e6,
                QFileInfo(summary).size() / 1e6);
    std::printf(
        "Each figure is the best of %d runs, each run a process of its own; peak: the highest\n"
        "peak resident memory (VmHWM) of those processes; ratio: the time over the hot read.\n"
        "  hot read              mbox and Inbox.msf read once, then again; the second read\n"
        "  Inbox, first start    the Inbox listed as the window lists it (StoreClient with the\n"
        "                        user's listing cache, every caption) with XDG_CACHE_HOME empty\n"
        "  Inbox, second start   the same, same cache folder, Inbox unchanged\n"
        "  Inbox, 100 appended   the same after 100 messages were appended to the mbox as\n"
        "                        Thunderbird appends them (the summary unchanged; each run\n"
        "                        appends 100 more, so its items grow by 100 a run)\n"
        "  window, ...           launch to the visible window (\"Starting Application\"), for\n"
        "                        the profile and for a Maildir of as many mails\n\n",
        runs);
    std::printf("%-34s %8s %7s %7s %8s\n", "", "seconds", "ratio", "items", "peak MB");
    std::fflush(stdout);

    // The loop makes runs + 1 passes over both files, and the best of all but the first becomes
    // the hot read that every ratio divides by.
    double hotRead = 1e9;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        readEveryFile(mbox);
        readEveryFile(summary);
        if (run > 0) // the first read only warms the page cache
            hotRead = std::min(hotRead, timer.nsecsElapsed() / 1e9);
    }
    std::printf("%-34s %8.3f %7.2f\n", "hot read", hotRead, 1.0);
    std::fflush(stdout);

    // This makes runs child processes, keeping the fastest and the highest peak memory of them
    // all. The first failed run prints "failed" and stops the row, returning the best so far, or
    // -1 seconds if none.
    const auto best = [&](const char *name, const QString &step, const QString &store,
                          const std::function<void()> &before) {
        Measured bestRun;
        double peak = 0;
        for (int run = 0; run < runs; ++run) {
            before();
            const Measured m = startChild(step, store, cacheHome);
            if (m.seconds < 0) {
                std::printf("%-34s failed\n", name);
                return bestRun;
            }
            peak = std::max(peak, m.peakMegabytes);
            if (bestRun.seconds < 0 || m.seconds < bestRun.seconds)
                bestRun = m;
        }
        std::printf("%-34s %8.3f %7.2f %7d %8.0f\n", name, bestRun.seconds,
                    bestRun.seconds / hotRead, bestRun.items, peak);
        std::fflush(stdout);
        return bestRun;
    };
    const auto emptyCache = [&] { QDir(listingCache).removeRecursively(); };
    const auto nothing = [] {};
    const QString list = QStringLiteral("list");
    const QString window = QStringLiteral("window");
    const Measured first = best("Inbox, first start", list, profile, emptyCache);
    // The listed count sits under "listed" inside "listed". When it is missing, -1 skips the
    // comparison.
    const int listedByThunderbird =
        made.value(QStringLiteral("listed")).toObject().value(QStringLiteral("listed")).toInt(-1);
    if (listedByThunderbird >= 0 && first.items != listedByThunderbird)
        std::printf("  (Thunderbird itself lists %d)\n", listedByThunderbird);
    best("Inbox, second start", list, profile, nothing);
    best("window, profile, first start", window, profile, emptyCache);
    best("window, profile, second start", window, profile, nothing);
    // Appended mails are numbered from here and the number rises by 100 each run, so every run's
    // new mails are distinct.
    int arrived = 1000000;
    best("Inbox, 100 appended", list, profile, [&] {
        appendAsThunderbird(mbox, arrived, 100);
        arrived += 100;
    });

    // The open-format store of as many mails, for the window's figures beside the profile's.
    if (first.items > 0) {
        const QString maildir = dir.filePath(QStringLiteral("maildir"));
        // The Maildir is sized by the number of items the profile's first Inbox listing counted.
        BenchStoreSize size{first.items, 0, 0, 0, 0};
        generateBenchStore(maildir, size);
        double maildirRead = 1e9;
        for (int run = 0; run <= runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            readEveryFile(maildir);
            if (run > 0)
                maildirRead = std::min(maildirRead, timer.nsecsElapsed() / 1e9);
        }
        std::printf("%-34s %8.3f %7.2f\n", "hot read, Maildir of as many", maildirRead,
                    maildirRead / hotRead);
        best("window, Maildir, first start", window, maildir, emptyCache);
        best("window, Maildir, second start", window, maildir, nothing);
    }
    return 0;
}

// Makes a profile of mails messages with the real Thunderbird, then measures it; skips, saying
// why, where Thunderbird is not installed.
int thunderbirdMakeBench(int mails, int runs)
{
    for (const char *program : {"thunderbird", "python3"}) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty()) {
            std::printf("skipped: %s is not installed\n", program);
            return 0;
        }
    }
    QTemporaryDir dir;
    const QString made = dir.filePath(QStringLiteral("profile"));
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    std::printf("making a profile of %d messages with Thunderbird ...\n", mails);
    std::fflush(stdout);
    script.start(QStringLiteral("python3"),
                 {QStringLiteral(SONAVELL_SOURCE_DIR "/scripts/make-thunderbird-fixtures"),
                  QStringLiteral("--bench"), QString::number(mails), QStringLiteral("--out"),
                  made});
    script.waitForFinished(-1);
    // A crash or a non-zero exit of the script ends the bench with exit code 1, before anything is
    // measured.
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        std::printf("the script failed; nothing measured\n");
        return 1;
    }
    return thunderbirdBench(made, runs);
}
} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        // --evolution is looked for anywhere among the arguments, before any Qt application object
        // exists, because evolutionBench makes its own.
        if (QByteArray(argv[i]) == "--evolution")
            return evolutionBench(argc, argv);
    }
    // Set up as the program sets itself up.
    PrepareProcess();
    // The offscreen platform is set before QApplication is built, so the window needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Test mode makes QStandardPaths hand out test locations, not the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // This is the form the parent starts at the end of main: store root, read seconds and mail
    // count.
    if (argc == 5 && QByteArray(argv[1]) == "--cached")
        return cachedBench(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toDouble(),
                           QByteArray(argv[4]).toInt());
    // This is the form startChild passes: step, then store.
    if (argc == 4 && QByteArray(argv[1]) == "--thunderbird-start")
        return measureStart(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc >= 3 &&
        (QByteArray(argv[1]) == "--thunderbird" || QByteArray(argv[1]) == "--thunderbird-make")) {
        // --runs is read only right after DIR or N. For example, "--thunderbird DIR --runs 5"
        // gives 5, and a value below 1 becomes 1.
        const int runs =
            argc >= 5 && QByteArray(argv[3]) == "--runs" ? QByteArray(argv[4]).toInt() : 3;
        if (QByteArray(argv[1]) == "--thunderbird-make")
            return thunderbirdMakeBench(QByteArray(argv[2]).toInt(), std::max(1, runs));
        return thunderbirdBench(QDir(QString::fromLocal8Bit(argv[2])).absolutePath(),
                                std::max(1, runs));
    }

    QTemporaryDir dir;
    BenchStoreSize size;
    const QStringList args = app.arguments();
    const bool profile = args.contains(QStringLiteral("--profile"));
    // Every positive integer argument sets the mail count, so the last one wins. Without one, the
    // size's default stays.
    for (const QString &arg : args.mid(1)) {
        if (arg.toInt() > 0)
            size.mails = arg.toInt();
    }
    QString measured = dir.path();
    // The target is a ratio of start-up time over read time: 3.2 for the generated store and 1.0
    // for a profile.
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

    // One untimed read first, so the timed read finds the page cache in the same state as the
    // start-up that follows.
    readEveryFile(measured); // same page cache state for both runs
    QElapsedTimer timer;
    timer.start();
    const qint64 bytes = readEveryFile(measured);
    const double readSeconds = timer.nsecsElapsed() / 1e9;

    WindowServices services;
    const QString root = dir.path();
    // This start uses no listing cache, so its figure sets the uncached baseline.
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
    // With --profile, the cached starts are skipped.
    if (profile)
        return 0;

    // The cached starts run in a process of their own: their peak memory is theirs alone.
    QProcess cached;
    cached.setProcessChannelMode(QProcess::ForwardedChannels);
    std::fflush(stdout);
    // The child measures on this process's store, which lives in dir until main returns. That
    // happens only after waitForFinished.
    cached.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--cached"), root, QString::number(readSeconds),
                  QString::number(size.mails)});
    cached.waitForFinished(-1);
    return 0;
}
