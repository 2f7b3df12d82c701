// Reads every item of a busy user's store with all of its details, beside the time it takes
// merely to read the same files from disk.
#include "benchstore.h"

#include "common/itemarray.h"
#include "common/valuetext.h"
#include "items/detaillayouts.h"
#include "items/headerloaders.h"
#include "items/itemdetails.h"
#include "items/itemkinds.h"
#include "platform/openstore/openformatstore.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace sonavell;

namespace {

// Peak resident size in KiB as Linux reports ru_maxrss; it only grows over the process's life.
long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Reads every file under root in full and adds the sizes to bytes; files that fail to open are
// skipped silently. Returns the elapsed nanoseconds.
qint64 readAllFiles(const QString &root, qint64 &bytes)
{
    QElapsedTimer t;
    t.start();
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll().size();
    }
    return t.nsecsElapsed();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    BenchStoreSize size;
    const QStringList args = app.arguments();
    // bench_details [scale percent]: 100 is the full store.
    if (args.size() > 1) {
        // The percent is at least 1, and each count is scaled by integer division: 10 percent of
        // 2,345 mails gives 234.
        const int percent = std::max(1, args.at(1).toInt());
        size.mails = size.mails * percent / 100;
        size.events = size.events * percent / 100;
        size.contacts = size.contacts * percent / 100;
        size.tasks = size.tasks * percent / 100;
        size.notes = size.notes * percent / 100;
    }
    QTemporaryDir dir;
    const QString root = dir.path();
    generateBenchStore(root, size);
    std::printf("store: %d mails, %d events, %d contacts, %d tasks, %d notes\n", size.mails,
                size.events, size.contacts, size.tasks, size.notes);
    std::printf("peak memory after writing the store: %ld MiB\n", peakKiB() / 1024);

    qint64 bytes = 0;
    readAllFiles(root, bytes); // warm the page cache, as a store in daily use is
    // Reset so the printed size comes from the timed pass alone, not from both passes.
    bytes = 0;
    const qint64 plainNs = readAllFiles(root, bytes);
    std::printf("read every file: %.3f s (%.1f MiB)\n", plainNs / 1e9, bytes / 1048576.0);

    OpenFormatClient client([root] { return root; });
    OutlookSession session(client);
    ItemArray items;
    qint64 totalNs = 0;
    int total = 0;
    int failed = 0;
    for (const ItemKindRow &kind : ItemKinds()) {
        // A failed listing counts as one failure and skips the whole kind.
        if (const Status listed = kind.headerLoader(client, items); !listed) {
            std::printf("%s: %s\n", qPrintable(kind.messageType), qPrintable(listed.error()));
            ++failed;
            continue;
        }
        // Ids are copied out first, because each detail read refills items with that one item's
        // details.
        QStringList ids;
        for (int r = 0; r < items.rowCount(); ++r) {
            const QString id = items.cell(r, HeaderColumn::EntryID).toString();
            if (!id.isEmpty())
                ids.append(id);
        }
        QElapsedTimer t;
        t.start();
        // The clock covers only the detail reads and the text conversion, not the listing.
        qint64 chars = 0;
        for (const QString &id : ids) {
            if (!kind.detailReader(session, id, items)) {
                ++failed;
                continue;
            }
            // Every value turned into the text the narration speaks.
            for (int r = 0; r < items.rowCount(); ++r)
                chars += VariantToText(items.cell(r, DetailColumn::Value)).size();
        }
        const qint64 ns = t.nsecsElapsed();
        totalNs += ns;
        total += static_cast<int>(ids.size());
        std::printf("%-13s %6lld items  %7.3f s  %9.0f items/s  (%lld characters)\n",
                    qPrintable(kind.messageType), static_cast<long long>(ids.size()), ns / 1e9,
                    ids.isEmpty() ? 0.0 : ids.size() / (ns / 1e9), static_cast<long long>(chars));
    }
    std::printf("all details:  %6d items  %7.3f s  %9.0f items/s  (%.1fx the plain file read)\n",
                total, totalNs / 1e9, total / (totalNs / 1e9),
                static_cast<double>(totalNs) / static_cast<double>(plainNs));
    std::printf("failed reads: %d\n", failed);

    // One detail read as the program makes it: the session kept from the first read, the store
    // left alone, then right after another program marked the mail read (new/ to cur/).
    if (const Status listed = GetInboxHeaders(client, items); !listed) {
        std::printf("inbox: %s\n", qPrintable(listed.error()));
        return 1;
    }
    QStringList mailIds;
    for (int r = 0; r < items.rowCount(); ++r) {
        if (items.cell(r, HeaderColumn::UnRead).toBool())
            mailIds.append(items.cell(r, HeaderColumn::EntryID).toString());
    }
    const auto medianMs = [](std::vector<qint64> ns) {
        std::sort(ns.begin(), ns.end());
        // Takes the upper middle for even counts; with 4 samples it is index 2.
        return ns.empty() ? 0.0 : ns[ns.size() / 2] / 1e6;
    };
    std::vector<qint64> unchanged;
    std::vector<qint64> afterRead;
    const QString inbox = root + QStringLiteral("/Inbox/");
    // Spreads about 101 reads over the unread mails: 5,000 of them give a step of 49 and 103
    // samples, and under 202 the step is 1, so every one is read.
    const qsizetype step = std::max<qsizetype>(1, mailIds.size() / 101);
    for (qsizetype i = 0; i < mailIds.size(); i += step) {
        QElapsedTimer t;
        t.start();
        failed += LoadDetails(MessageTypes::Mail, session, mailIds[i], items) ? 0 : 1;
        unchanged.push_back(t.nsecsElapsed());

        const QString name = LocateValueInItemArray(items, QStringLiteral("Subject"))
                                 .section(QLatin1Char(' '), -1); // the mail's number
        const QString file =
            QStringLiteral("%1.M%2P1.bench").arg(1700000000 + name.toInt()).arg(name);
        // If the file is not in new/, the rename fails and the second read is skipped, so
        // afterRead, whose size is printed, can hold fewer samples than unchanged.
        if (!QFile::rename(inbox + QStringLiteral("new/") + file,
                           inbox + QStringLiteral("cur/") + file + QStringLiteral(":2,S")))
            continue;
        t.restart();
        // The same id is read through the same session again, now timing a read made after the
        // file has moved.
        failed += LoadDetails(MessageTypes::Mail, session, mailIds[i], items) ? 0 : 1;
        afterRead.push_back(t.nsecsElapsed());
    }
    std::printf("one detail read, median of %zu: %.2f ms unchanged store, %.2f ms right after "
                "another program marked the mail read (target < 10 ms each)\n",
                afterRead.size(), medianMs(unchanged), medianMs(afterRead));
    std::printf("failed reads: %d\n", failed);
    std::printf("peak memory: %ld MiB\n", peakKiB() / 1024);
    // Any failed read, in either part, gives exit status 1.
    return failed == 0 ? 0 : 1;
}
