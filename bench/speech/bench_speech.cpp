// Real-time factor of each engine (seconds of audio per CPU second) on a mail-sized text,
// through the library as the program uses it and through the engine's own command-line program.

#include "platform/speech/espeakengine.h"
#include "platform/speech/fliteengine.h"
#include "platform/speech/pulseaudiooutput.h"
#include "platform/speech/wavfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

using namespace sonavell;

namespace {

// This is plain text with a bare ampersand. The library path escapes it into markup first, while
// the command-line programs read it as it stands from a UTF-8 file.
const char MailText[] =
    "Hi Anna, thanks for sending the draft of the quarterly report on Friday. I read it on the "
    "train this morning and I think the structure works well: the summary on the first page "
    "gives the numbers people will look for, and the sections that follow explain them without "
    "repeating too much. A few points before we send it to the board. First, the sales figures "
    "for the northern region still show the old target of 1.2 million; the revised target agreed "
    "in March was 1.35 million, so the shortfall is larger than the text suggests. Could you "
    "check with Peter whether the March numbers are final? Second, the chart on page four uses "
    "two different colours for the same product line, which confused me for a minute. Third, "
    "the paragraph about hiring says we added twelve people, but the table lists fourteen, "
    "because it counts the two contractors who started in the last week of the quarter. I would "
    "keep the table and change the text. On the cost side, the move to the new warehouse is "
    "described clearly. It might help to add one sentence about why the one-off costs fall in "
    "this quarter and not the next, since someone will ask. The outlook section is good, though "
    "I would soften the sentence that promises growth in every region; Tom & Jerry from the "
    "finance team (tom@example.com) have warned that the southern market may stay flat until "
    "the autumn. Finally, please add the page numbers and the date to the footer. If you can "
    "send me the next version by Wednesday at noon, I will go through it once more and forward "
    "it to Susan, who wants to read it before the meeting on Thursday at half past two. Thanks "
    "again for pulling this together so quickly. Best regards, Michael. P.S. The coffee "
    "machine on the third floor is fixed, so the meeting can stay in room 3.14 after all. "
    "P.P.S. Lisa asked whether the travel budget for the trade fair in October has been "
    "approved; if you know, could you reply to her directly and copy me, so that she can book "
    "the hotel before the prices go up.";

// This is CPU time of the whole process across all its threads, so work an engine does on threads
// of its own is counted too.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// This is the user plus system CPU time of child processes that have ended and been waited for.
// The difference taken around one finished child is that child's time.
double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Seconds of 16-bit audio in a WAV file, read from its fmt and data chunks.
double wavSeconds(const QString &path)
{
    // An unreadable file gives 0 seconds, which print treats as "not available".
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0.0;
    const QByteArray d = f.readAll();
    quint32 bytesPerSecond = 0;
    quint32 dataBytes = 0;
    // Chunks begin at offset 12, after the 12-byte RIFF header. Each chunk is an 8-byte header, a
    // four-character id and a little-endian size, followed by its body.
    for (qsizetype at = 12; at + 8 <= d.size();) {
        const QByteArray id = d.mid(at, 4);
        quint32 size = qFromLittleEndian<quint32>(d.constData() + at + 4);
        // The byte rate field is not trusted: flite writes twice the true one for kal.
        if (id == "fmt ") {
            // The body starts 8 bytes past the header. Offset 4 holds the sample rate and offset
            // 12 the block alignment, and their product is the true byte rate. For example, 16000
            // Hz with a 2-byte block gives 32000 bytes per second.
            bytesPerSecond = qFromLittleEndian<quint32>(d.constData() + at + 12) *
                             qFromLittleEndian<quint16>(d.constData() + at + 20);
        }
        if (id == "data") {
            // Some writers leave the size open when they stream.
            dataBytes = std::min<quint32>(size, quint32(d.size() - at - 8));
            break;
        }
        // Chunk bodies are padded to an even length. A chunk of size 17 therefore advances the
        // walk by 8 + 17 + 1 = 26 bytes.
        at += 8 + qsizetype(size) + (size & 1);
    }
    // With no fmt chunk, or a zero rate, the result is 0 instead of a division by zero.
    return bytesPerSecond ? double(dataBytes) / bytesPerSecond : 0.0;
}

// A Figure holds seconds of audio produced, CPU seconds spent and wall seconds elapsed for one
// rendering. rtf() is audio over CPU. For example, 60 s of audio in 2 s of CPU is 30, and zero CPU
// gives 0.
struct Figure
{
    double audio = 0;
    double cpu = 0;
    double wall = 0;
    double rtf() const { return cpu > 0 ? audio / cpu : 0; }
};

// There are three compared runs, and each loop makes four passes because pass 0 only warms up.
constexpr int Runs = 3;

// The best of a few runs, after one that warms the caches.
Figure libraryFigure(SpeechEngine &engine, const QString &voiceId, const QString &markup)
{
    // The best run is the one with the least CPU time. A best.cpu of 0 marks that no run has been
    // kept yet.
    Figure best;
    for (int run = 0; run <= Runs; ++run) {
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = cpuSeconds();
        // Rendering happens in this process, so cpuSeconds around it covers the engine's own work.
        auto audio = engine.render(voiceId, markup);
        Figure f;
        f.cpu = cpuSeconds() - cpu0;
        f.wall = wall.nsecsElapsed() / 1e9;
        // Any failed rendering abandons the voice and returns a zero Figure, which prints as "not
        // available".
        if (!audio.ok()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(voiceId), qPrintable(audio.error()));
            return {};
        }
        f.audio = audio->seconds();
        if (run > 0 && (best.cpu == 0 || f.cpu < best.cpu))
            best = f;
    }
    return best;
}

Figure commandFigure(const QString &program, const QStringList &arguments, const QString &wav)
{
    // A program not found on PATH gives a zero Figure, and the row reads "not available".
    if (QStandardPaths::findExecutable(program).isEmpty())
        return {};
    Figure best;
    for (int run = 0; run <= Runs; ++run) {
        // Removing the WAV first means a run that writes nothing cannot be measured on the
        // previous run's file.
        QFile::remove(wav);
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = childCpuSeconds();
        QProcess p;
        // The child's error output goes to this terminal. Its standard output is kept by QProcess
        // and never read.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, arguments);
        // A run that takes over 120 s or exits non-zero discards the whole figure, including
        // earlier runs.
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return {};
        Figure f;
        f.cpu = childCpuSeconds() - cpu0;
        f.wall = wall.nsecsElapsed() / 1e9;
        f.audio = wavSeconds(wav);
        if (run > 0 && (best.cpu == 0 || f.cpu < best.cpu))
            best = f;
    }
    return best;
}

// Characters per CPU second beside the real-time factor: the engines' programs read a file and
// pause differently at its line ends, so the same text can give a few per cent more audio there.
void print(const char *engine, const char *path, const Figure &f, qsizetype characters)
{
    // Zero audio marks a failed or missing engine, so no division by its CPU time follows.
    if (f.audio <= 0) {
        std::printf("%-10s %-24s %s\n", engine, path, "not available");
        return;
    }
    std::printf("%-10s %-24s %8.2f %8.3f %8.3f %8.1fx %10.0f\n", engine, path, f.audio, f.cpu,
                f.wall, f.rtf(), f.cpu > 0 ? double(characters) / f.cpu : 0.0);
}

QString escaped(const QString &text)
{
    // The ampersand is replaced first. Otherwise the ampersands of &lt; and &gt; would be escaped
    // again. For example, "a<b & c" becomes "a&lt;b &amp; c".
    QString s = text;
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString text = QString::fromUtf8(MailText);
    const QString textFile = dir.filePath(QStringLiteral("mail.txt"));
    {
        QFile f(textFile);
        // Writing the text file is a precondition for both command-line paths, so failing to write
        // it ends the bench with exit code 1.
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
            return 1;
    }
    // The narration as the program hands it over: a label, pauses, the escaped body.
    const QString markup = QStringLiteral("<emph>Body</emph><silence msec='200'/>") +
                           escaped(text) + QStringLiteral("<silence msec='500'/>");
    // Both command-line paths write this one WAV path. commandFigure deletes it before each run.
    const QString wav = dir.filePath(QStringLiteral("out.wav"));

    // Each create returns a result that is checked before the library rows. The command-line rows
    // run regardless and report a missing program themselves.
    auto espeak = EspeakEngine::create();
    auto flite = FliteEngine::create();

    std::printf("Text: %lld characters; best of %d runs after a warm-up.\n",
                static_cast<long long>(text.size()), Runs);
    std::printf("%-10s %-24s %8s %8s %8s %9s %10s\n", "engine", "path", "audio s", "cpu s",
                "wall s", "rtf", "chars/cpu");
    const qsizetype n = text.size();
    if (espeak.ok()) {
        print("eSpeak NG", "library en-us",
              libraryFigure(**espeak, QStringLiteral("espeak-ng/gmw/en-US"), markup), n);
    }
    // espeak-ng takes -v for the voice, -w for the WAV to write and -f for the text file to read.
    print("eSpeak NG", "espeak-ng -v en-us -w",
          commandFigure(QStringLiteral("espeak-ng"),
                        {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), wav,
                         QStringLiteral("-f"), textFile},
                        wav),
          n);
    for (const char *voice : {"slt", "kal"}) {
        if (flite.ok()) {
            // The pointer qPrintable gives lives until the end of this full statement, which
            // includes the call to print.
            print("Flite", qPrintable(QStringLiteral("library %1").arg(QLatin1String(voice))),
                  libraryFigure(**flite, QStringLiteral("flite/") + QLatin1String(voice), markup),
                  n);
        }
        print("Flite", qPrintable(QStringLiteral("flite -voice %1 -o").arg(QLatin1String(voice))),
              commandFigure(QStringLiteral("flite"),
                            {QStringLiteral("-voice"), QLatin1String(voice), QStringLiteral("-f"),
                             textFile, QStringLiteral("-o"), wav},
                            wav),
              n);
    }

    // Speaking with no sound server must fail at once, not after the client library's retries.
    {
        // The old value is kept so the variable can be restored once the output has tried to
        // connect.
        const QByteArray server = qgetenv("PULSE_SERVER");
        // The server address becomes a Unix socket path inside the temporary directory, where
        // nothing listens.
        qputenv("PULSE_SERVER",
                (QStringLiteral("unix:") + dir.filePath(QStringLiteral("none"))).toUtf8());
        PulseAudioOutput output;
        QElapsedTimer clock;
        clock.start();
        const Status status = output.begin({22050, 1});
        // The time covers only begin(), from the call until it returns with success or failure.
        const double ms = clock.nsecsElapsed() / 1e6;
        qputenv("PULSE_SERVER", server);
        std::printf("\nSound output with no server: %s after %.1f ms (goal: under 2000 ms)\n",
                    status.ok() ? "opened (unexpected)" : "failed", ms);
    }
    return 0;
}
