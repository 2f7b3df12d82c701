// 20 phones at once fetching a 10 MB MP3 file over loopback from the feed server, beside the same
// fetches from a plain file server (Python's http.server) in the same run; then the time to the
// first sound of eSpeak NG speaking a text, quiet and while such downloads run. Figures, no
// verdicts.
#include "firstsound.h"
#include "soundserver.h"

#include "platform/feed/feed.h"
#include "platform/mp3encoder.h"
#include "platform/speech/speaker.h"
#include "platform/speech/speech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace sonavell;

namespace {

// Each measured round and each load test starts this many curl processes at once, and the feed
// server is told to accept twice this many connections from one address.
constexpr int clients = 20;
// Each server is measured this many times in turn, and every round prints its own row, so the
// spread between rounds shows.
constexpr int rounds = 3;

// A WAV file of a tone, long enough that lame at 320 kbit/s makes about 10 MB of it.
QByteArray toneWav(int seconds)
{
    // The tone is mono 16-bit PCM, so each sample takes 2 bytes and one second takes 88,200 bytes.
    const quint32 rate = 44100;
    const quint32 samples = rate * quint32(seconds);
    // With 262 seconds this holds 11,554,200 samples, or 23,108,400 bytes, which still fits the
    // 32-bit sizes in the RIFF header.
    QByteArray data(qsizetype(samples) * 2, Qt::Uninitialized);
    for (quint32 i = 0; i < samples; ++i) {
        // The two sines peak at 8000 + 2000 = 10000, which stays inside qint16.
        const qint16 v = qint16(8000 * std::sin(2 * M_PI * 440.0 * i / rate) +
                                2000 * std::sin(2 * M_PI * 1234.5 * i / rate));
        // Little-endian order: the low byte comes first.
        data[qsizetype(i) * 2] = char(v & 0xff);
        data[qsizetype(i) * 2 + 1] = char((v >> 8) & 0xff);
    }
    const auto le32 = [](quint32 v) {
        const char bytes[] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(bytes, 4);
    };
    // The RIFF size counts everything after its own first 8 bytes, which is the rest of the
    // 44-byte header (36 bytes) plus the data.
    return "RIFF" + le32(36 + quint32(data.size())) + "WAVEfmt " + le32(16) +
           QByteArray("\x01\x00\x01\x00", 4) + le32(rate) + le32(rate * 2) +
           QByteArray("\x02\x00\x10\x00", 4) + "data" + le32(quint32(data.size())) + data;
}

quint16 freePort()
{
    // The address is zeroed, so its port is 0 and bind lets the kernel pick a free loopback port;
    // getsockname then reads that port back before the socket is closed.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Seconds for all clients to fetch the URL at once; negative when one failed.
double fetchAll(const QString &url, qint64 expected)
{
    std::vector<std::unique_ptr<QProcess>> fetches;
    // The timer starts before the first launch and is read after the last process ends, so the
    // figure covers start-up of all clients plus the slowest download.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < clients; ++i) {
        auto p = std::make_unique<QProcess>();
        // `-w %{size_download}` prints the number of bytes received, which is checked against the
        // file's size below.
        p->start(QStringLiteral("curl"),
                 {QStringLiteral("--noproxy"), QStringLiteral("*"), QStringLiteral("-s"),
                  QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                  QStringLiteral("%{size_download}"), url});
        fetches.push_back(std::move(p));
    }
    bool ok = true;
    for (auto &p : fetches) {
        // `ok` comes last in the expression so that waitForFinished, with a five-minute limit,
        // still runs for every process after one has failed.
        ok = p->waitForFinished(300000) && p->exitCode() == 0 &&
             p->readAllStandardOutput().toLongLong() == expected && ok;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return ok ? seconds : -1;
}

// Clients fetching the URL over and over until killed.
std::vector<std::unique_ptr<QProcess>> startDownloads(const QString &url)
{
    std::vector<std::unique_ptr<QProcess>> fetches;
    QStringList args{QStringLiteral("--noproxy"), QStringLiteral("*"), QStringLiteral("-s")};
    // Naming the URL 100 times makes each curl download the file 100 times in a row, so the load
    // lasts for the whole speech measurement.
    for (int i = 0; i < 100; ++i)
        args << QStringLiteral("-o") << QStringLiteral("/dev/null") << url;
    for (int i = 0; i < clients; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("curl"), args);
        // Waiting for each start means all clients exist before the caller measures under load.
        p->waitForStarted();
        fetches.push_back(std::move(p));
    }
    return fetches;
}

// Median ms from Speaker::start to the first sample, after one run that warms up.
double firstSoundMs(Speaker &speaker, bench::TimingOutput &timing, const QString &text)
{
    std::vector<double> first;
    // This makes 8 runs; run 0 only warms up, so the median is taken over 7.
    for (int run = 0; run <= 7; ++run) {
        timing.reset();
        const bench::Clock::time_point start = bench::Clock::now();
        speaker.start(text);
        const auto at = timing.waitForFirst(std::chrono::seconds(30));
        // Speech is stopped after each first sample so that every run starts from silence.
        speaker.stop();
        // One run with no sample within 30 s makes the whole figure -1, which is printed as is.
        if (!at)
            return -1;
        if (run > 0)
            first.push_back(bench::msBetween(start, *at));
    }
    return bench::median(first);
}

void measureFirstSound(const QString &url)
{
    test::PrivateSoundServer sound;
    bool skip = false;
    if (const QString why = sound.start(&skip); !why.isEmpty()) {
        std::printf("\nfirst sound not measured: no sound server (%s)\n", qPrintable(why));
        return;
    }
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("sonavell.ini")));
    auto output = std::make_unique<bench::TimingOutput>();
    // The raw pointer is taken before the move, because the moved-from unique_ptr is empty
    // afterwards.
    bench::TimingOutput *timing = output.get();
    Speech speech(settings, InstalledSpeechEngines(), std::move(output));
    Speaker speaker(speech);
    settings.write(Section::Voice, Key::Name, QStringLiteral("eSpeak NG English (America)"));
    const QString text = QStringLiteral(
        "Subject: the quarterly report. From Anna. Thanks for sending the draft on Friday.");
    std::printf("\neSpeak NG, time from start() to the first sample; median of 7 runs (goal "
                "< 100 ms)\n");
    std::printf("%-40s %10.1f ms\n", "quiet", firstSoundMs(speaker, *timing, text));
    auto downloads = startDownloads(url);
    // The half-second wait lets the downloads get under way before the busy measurement.
    QThread::msleep(500);
    const double busy = firstSoundMs(speaker, *timing, text);
    int running = 0;
    for (auto &p : downloads)
        running += p->waitForFinished(0) ? 0 : 1;
    std::printf("%-40s %10.1f ms  (%d of %d clients still fetching)\n",
                "during 20 downloads from the feed server", busy, running, clients);
    for (auto &p : downloads) {
        // The clients would otherwise keep fetching 100 times each, so they are killed and then
        // reaped.
        p->kill();
        p->waitForFinished();
    }
}

bool answers(const QString &url)
{
    // `-f` makes curl exit non-zero on an HTTP error status. Only exit code 0 counts as an answer.
    return QProcess::execute(QStringLiteral("curl"),
                             {QStringLiteral("--noproxy"), QStringLiteral("*"),
                              QStringLiteral("-sf"), QStringLiteral("-o"),
                              QStringLiteral("/dev/null"), url}) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString lame = FindLame(QString());
    if (lame.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        std::printf("needs lame and curl\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("storage"));
    QDir().mkpath(folder);
    const QString wav = dir.filePath(QStringLiteral("long.wav"));
    QFile w(wav);
    // 262 s at 320 kbit/s gives 262 × 40,000 = 10.48 MB of MP3.
    if (!w.open(QIODevice::WriteOnly) || w.write(toneWav(262)) < 0)
        return 1;
    w.close();
    const QString mp3 = folder + QStringLiteral("/Long narration.mp3");
    if (QProcess::execute(lame, {QStringLiteral("--silent"), QStringLiteral("-b"),
                                 QStringLiteral("320"), wav, mp3}) != 0) {
        std::printf("lame failed\n");
        return 1;
    }
    // The MP3's size is the byte count every fetch must report, and it also sets the MB/s figures.
    const qint64 size = QFileInfo(mp3).size();

    feed::FeedServer server;
    feed::FeedServer::Config config;
    config.folder = folder;
    config.token = "bench-token";
    config.address = QStringLiteral("127.0.0.1");
    config.perAddress = 2 * clients;
    if (const Status s = server.start(config); !s) {
        std::printf("%s\n", qPrintable(s.error()));
        return 1;
    }
    const quint16 plainPort = freePort();
    QProcess plain;
    plain.setWorkingDirectory(folder);
    plain.start(QStringLiteral("python3"),
                {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                 QStringLiteral("127.0.0.1"), QString::number(plainPort)});
    const QString feedUrl =
        QStringLiteral("http://127.0.0.1:%1/bench-token/Long%20narration.mp3").arg(server.port());
    const QString plainUrl =
        QStringLiteral("http://127.0.0.1:%1/Long%20narration.mp3").arg(plainPort);
    // Poll the Python server up to 50 × 100 ms = 5 s until it answers. If it never does, its rows
    // print as failed.
    for (int i = 0; i < 50 && !answers(plainUrl); ++i)
        QThread::msleep(100);

    std::printf("%d clients (curl) at once fetching a %.1f MB MP3 over loopback; %d rounds\n\n",
                clients, double(size) / 1e6, rounds);
    std::printf("%-28s %10s %14s\n", "server", "seconds", "total MB/s");
    const auto measure = [&](const char *name, const QString &url) {
        for (int r = 0; r < rounds; ++r) {
            const double s = fetchAll(url, size);
            if (s < 0)
                std::printf("%-28s %10s %14s\n", name, "failed", "-");
            else
                std::printf("%-28s %10.2f %14.1f\n", name, s, double(size) * clients / s / 1e6);
        }
    };
    measure("feed server (microhttpd)", feedUrl);
    measure("python3 -m http.server", plainUrl);
    // The plain server is stopped first, so only the feed server's downloads run during the speech
    // test.
    plain.kill();
    plain.waitForFinished();
    measureFirstSound(feedUrl);
    return 0;
}
