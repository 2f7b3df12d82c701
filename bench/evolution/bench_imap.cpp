// Evolution's IMAP Inbox at scale: an account of N messages (20,000 unless given) made by the
// real programs (tests/evolution/imap-account.py: Dovecot on 127.0.0.1, an IMAP client, and
// Evolution's mail library keeping the Inbox for offline use), then listed as the window lists
// it: the first time, and again from the listing cache, each against a hot read of the
// account's summary and files. Runs itself under a private session bus and a throwaway home.
//
//   bench_imap [N]
#include "common/itemarray.h"
#include "common/programfolder.h"
#include "items/headerloaders.h"
#include "platform/evolution/evolutiondataserver.h"
#include "platform/evolution/evolutionstore.h"
#include "platform/evolution/imapinbox.h"
#include "platform/openstore/listingcache.h"
#include "platform/processsetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include <sys/resource.h>

using namespace sonavell;

namespace {

const QString kAccount = QStringLiteral("sonavell-bench-imap");
const QString kScript = QStringLiteral(SONAVELL_SOURCE_DIR "/tests/evolution/imap-account.py");

// Runs the helper script with args and waits without limit, passing its stderr through. Success
// means a normal exit with code 0.
bool fixture(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{kScript} + args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

qint64 readEveryFile(const QString &root)
{
    qint64 bytes = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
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
    ::getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in KiB on Linux, so dividing by 1024 gives mebibytes.
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    PrepareProcess();
    // The outer run only relaunches itself through the private-bus script with the same arguments
    // and returns that run's exit code. QProcess::execute gives -2 if sh cannot start and -1 if it
    // crashes.
    if (!qEnvironmentVariableIsSet("SONAVELL_PRIVATE_BUS")) {
        QStringList args{QStringLiteral(SONAVELL_SOURCE_DIR "/tests/evolution/with-private-bus.sh"),
                         QString::fromLocal8Bit(argv[0])};
        for (int i = 1; i < argc; ++i)
            args.append(QString::fromLocal8Bit(argv[i]));
        return QProcess::execute(QStringLiteral("sh"), args);
    }
    QCoreApplication app(argc, argv);
    // N is at least 1, so a non-numeric argument, which parses as 0, becomes 1.
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20000;
    // GSettings then reads the keyfile written under configHome below instead of the session's
    // settings.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    const UserFolders user = CurrentUserFolders();
    QTemporaryDir dir;
    // QTemporaryDir is created owner-only; this lets group and others read and traverse it as
    // well.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                          QFile::ExeGroup);
    quint16 port = 0;
    {
        // Binds an ephemeral local port only to learn a free number; the port is released when
        // probe goes out of scope, so dovecot can take it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
    }
    const QString server = dir.filePath(QStringLiteral("dovecot"));
    if (!fixture({QStringLiteral("dovecot-conf"), server, QString::number(port)}))
        return 1;
    QProcess dovecot;
    dovecot.start(QStringLiteral("/usr/sbin/dovecot"), {QStringLiteral("-F"), QStringLiteral("-c"),
                                                        server + QStringLiteral("/dovecot.conf")});
    // Polls up to 100 times, each a 100 ms connect plus a 100 ms sleep, so at most about 20 s; if
    // dovecot never answers, the loop simply ends.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            break;
        QThread::msleep(100);
    }
    QElapsedTimer made;
    made.start();
    std::printf("making an IMAP account of %d messages kept for offline use ...\n", count);
    std::fflush(stdout);
    const bool ready =
        fixture({QStringLiteral("fill"), QString::number(port), QString::number(count)}) &&
        fixture({QStringLiteral("sync"), QString::number(port), kAccount,
                 user.cacheHome + QStringLiteral("/evolution/mail"),
                 user.dataHome + QStringLiteral("/evolution/mail")});
    // Dovecot is stopped whether or not the fixture steps succeeded, before the early return.
    dovecot.terminate();
    dovecot.waitForFinished();
    if (!ready)
        return 1;
    std::printf("  made in %.0f s\n", made.nsecsElapsed() / 1e9);
    const QString sources = user.configHome + QStringLiteral("/evolution/sources");
    QDir().mkpath(sources);
    QFile source(sources + QLatin1Char('/') + kAccount + QStringLiteral(".source"));
    if (!source.open(QIODevice::WriteOnly))
        return 1;
    source.write("[Data Source]\nDisplayName=Bench\nEnabled=true\nParent=\n\n[Mail Account]\n"
                 "BackendName=imapx\n\n[Offline]\nStaySynchronized=true\n");
    source.close();
    QDir().mkpath(user.configHome + QStringLiteral("/glib-2.0/settings"));
    QFile keyfile(user.configHome + QStringLiteral("/glib-2.0/settings/keyfile"));
    if (!keyfile.open(QIODevice::WriteOnly))
        return 1;
    // Names the bench account as Evolution's default mail account in the keyfile settings.
    keyfile.write("[org/gnome/evolution]\ndefault-mail-account='" + kAccount.toUtf8() + "'\n");
    keyfile.close();

    const QString cache = EvolutionMailCache(user, kAccount);
    // An untimed pass first pulls the cache into the page cache, so the best of the three timed
    // passes is a hot read.
    readEveryFile(cache);
    double hot = 1e9;
    qint64 bytes = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        bytes = readEveryFile(cache);
        hot = std::min(hot, timer.nsecsElapsed() / 1e9);
    }
    EvolutionDataServer dataServer;
    auto listingCache = std::make_shared<openstore::ListingCache>(user.listingCache());
    const auto list = [&](const char *what) {
        ItemArray items;
        double seconds = 0;
        Status loaded = Status::success();
        {
            // Each listing gets a fresh client but shares listingCache, so later listings can
            // reuse what an earlier one stored.
            EvolutionClient client(user, dataServer, listingCache);
            QElapsedTimer timer;
            timer.start();
            loaded = GetInboxHeaders(client, items);
            seconds = timer.nsecsElapsed() / 1e9;
        }
        // Saving and waiting after each listing means the next one finds the stored entries; the
        // wait's result is discarded.
        listingCache->save();
        (void)listingCache->wait();
        // ratio is the listing time over the hot read: 4.2 s against a 0.6 s hot read prints 7.00,
        // within the 10x target.
        std::printf("%-34s %6.2f s  ratio %5.2f  %d rows%s\n", what, seconds, seconds / hot,
                    items.rowCount(),
                    loaded ? "" : qPrintable(QStringLiteral("  FAILED: ") + loaded.error()));
        std::fflush(stdout);
    };
    std::printf("account cache: %.1f MB (folders.db and %d message files)\n", bytes / 1e6, count);
    std::printf("hot read of the summary and files, best of 3: %.3f s\n", hot);
    list("Inbox, first listing (no cache):");
    list("Inbox, second listing (cached):");
    list("Inbox, third listing (cached):");
    std::printf("target: within 10 x the hot read; peak memory %.0f MB\n", peakMegabytes());
    return 0;
}
