// Outlook data files against the open-format store and against pffexport: the inbox headers of
// Outlook.pst beside an open-format store with as many mails, and sonavell-inspect --all on
// SampleOstFile.ost beside pffexport on the same file, in the same run.
#include "../startup/benchstore.h"

#include "common/itemarray.h"
#include "inspect/inspect.h"
#include "items/headerloaders.h"
#include "platform/mailclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace sonavell;

namespace {

// Every store figure is the mean over this many rounds.
constexpr int kRounds = 50;

// Milliseconds per round to open the store and list its inbox headers.
double inboxHeaders(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRounds; ++i) {
        // The client is made anew in each round, so every round pays for opening the store as well
        // as for listing.
        StoreClient client([path] { return path; });
        ItemArray items;
        if (!GetInboxHeaders(client, items)) {
            std::printf("  %s: the inbox cannot be read\n", qPrintable(path));
            // The first failure ends the measurement with -1.
            return -1;
        }
    }
    return double(timer.nsecsElapsed()) / 1e6 / kRounds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Qt's test mode points the standard locations at test directories, so the bench leaves the
    // user's own ones alone.
    QStandardPaths::setTestModeEnabled(true);
    const QString pst = QStringLiteral(SONAVELL_CORPORA_DIR "/pst/aspose-email-net/");
    // A missing corpus is not an error; the bench reports it and exits with 0.
    if (!QDir(pst).exists()) {
        std::printf("the Outlook data files of the corpus (../shared/corpora/pst) are absent\n");
        return 0;
    }

    // Outlook.pst's inbox holds 8 mails.
    QTemporaryDir dir;
    // Only mails are generated, eight of them, to match the .pst inbox; all other kinds are set to
    // none.
    BenchStoreSize size;
    size.mails = 8;
    size.events = size.contacts = size.tasks = size.notes = 0;
    generateBenchStore(dir.path(), size);
    const double open = inboxHeaders(dir.path());
    const double outlook = inboxHeaders(pst + QStringLiteral("Outlook.pst"));
    std::printf("inbox headers, open and list (ms per round, %d rounds):\n", kRounds);
    std::printf("  open-format store, 8 mails  %8.2f\n", open);
    // The 1.5 target is only printed beside the ratio, not enforced.
    std::printf("  Outlook.pst, 8 mails        %8.2f  (ratio %.2f, target <= 1.5)\n", outlook,
                outlook / open);

    const QString ost = pst + QStringLiteral("SampleOstFile.ost");
    QElapsedTimer timer;
    timer.start();
    QString out, err;
    // Output is captured into strings rather than printed, so writing to the console stays out of
    // the timing.
    QTextStream outStream(&out), errStream(&err);
    const int inspected = RunInspect({QStringLiteral("sonavell-inspect"), QStringLiteral("--store"),
                                      ost, QStringLiteral("--all")},
                                     outStream, errStream);
    const double inspectMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("SampleOstFile.ost, every detail of every listed item:\n");
    std::printf("  sonavell-inspect --all      %8.1f ms (exit %d)\n", inspectMs, inspected);
    const QString pffexport = QStandardPaths::findExecutable(QStringLiteral("pffexport"));
    if (pffexport.isEmpty()) {
        std::printf("  pffexport is not installed (package pff-tools)\n");
        // Without pffexport, only the inspect figure is given, and the exit is still 0.
        return 0;
    }
    QTemporaryDir target;
    QProcess process;
    // Restarted so that the export is timed on its own.
    timer.restart();
    process.start(pffexport,
                  {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("all"),
                   QStringLiteral("-t"), target.filePath(QStringLiteral("export")), ost});
    // Waits without limit. Its exit code is printed but not checked, and the ratio is computed
    // either way.
    process.waitForFinished(-1);
    const double exportMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("  pffexport -m all            %8.1f ms (exit %d; all 82 messages, to files)\n",
                exportMs, process.exitCode());
    // A ratio below 1 means the inspect run was faster than the export.
    std::printf("  ratio %.2f, target <= 1.0\n", inspectMs / exportMs);
    return 0;
}
