/*
 * Runs the lame command-line encoder as child processes that turn WAV files into MP3s, with at
 * most a set number running at once and the rest queued in order. Each run writes to the MP3 path
 * plus ".part", and finish renames that over the MP3 only when lame exits normally with code 0.
 * Paths are made absolute, so busy checks match whatever spelling the caller used, and start
 * refuses any path a queued or running run already uses. Every end, good or bad, goes out through
 * the ended signal once queued runs have taken the freed places; failures are also kept until
 * takeFailures.
 */
#include "platform/mp3encoder.h"

#include "common/filehelpers.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace sonavell {

namespace {

// One spelling per file, so that runs are matched whatever form the caller used. Absolute paths
// also keep a name that begins with "-" from being read as an option.
QString absolute(const QString &path)
{
    return CleanAbsolutePath(path);
}

} // namespace

// Asks busy again after every wake-up and returns true once it is false, or false when the
// deadline passes first. When blockOnRuns has nothing to block on, the answer is whatever busy
// says then.
bool Mp3Encoder::waitWhile(const std::function<bool()> &busy, QDeadlineTimer deadline)
{
    // Once the application has been told to quit, QEventLoop::exec() returns at once (with -1)
    // until the application's own loop starts again: looping on it would spin.
    bool loopRuns = true;
    while (busy()) {
        if (deadline.hasExpired())
            return false;
        if (!loopRuns) {
            if (!blockOnRuns(deadline))
                return !busy();
            continue;
        }
        // A new loop each pass, woken by any run's end or by the timer; an end may concern other
        // paths, so the loop condition decides whether to go on.
        QEventLoop loop;
        connect(this, &Mp3Encoder::ended, &loop, &QEventLoop::quit);
        QTimer timer;
        if (!deadline.isForever()) {
            timer.setSingleShot(true);
            connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            // Clamped so that a deadline passing between the check above and here makes the timer
            // fire at once.
            timer.start(std::max<qint64>(0, deadline.remainingTime()));
        }
        loopRuns = loop.exec() >= 0;
    }
    return true;
}

bool Mp3Encoder::waitUntilFree(const QStringList &paths, QDeadlineTimer deadline)
{
    return waitWhile(
        [&] {
            return std::any_of(paths.begin(), paths.end(),
                               [&](const QString &p) { return isBusy(p); });
        },
        deadline);
}

bool Mp3Encoder::waitForAll(QDeadlineTimer deadline)
{
    return waitWhile([&] { return runningCount() > 0; }, deadline);
}

QString FindLame(const QString &programFolder)
{
    // A lame in the program's own folder wins over one on the search path. An empty result means
    // none was found, which start reports as not installed.
    const QFileInfo own(programFolder + QStringLiteral("/lame"));
    if (own.isFile() && own.isExecutable())
        return own.absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("lame"));
}

// std::max keeps at least one run allowed, whatever the thread count.
LameEncoder::LameEncoder(std::function<QString()> locate, QObject *parent)
    : Mp3Encoder(parent), m_locate(std::move(locate)),
      m_maxRunning(std::max(1, QThread::idealThreadCount()))
{
}

LameEncoder::~LameEncoder()
{
    // Whoever listens may be gone already.
    blockSignals(true);
    stopAll();
}

QString LameEncoder::PartialPath(const QString &mp3Path)
{
    return mp3Path + QStringLiteral(".part");
}

void LameEncoder::setMaxRunning(int count)
{
    // A higher limit launches waiting runs at once. A lower one stops nothing: with 4 running and
    // a limit of 2, runs stay queued until two of them end.
    m_maxRunning = std::max(1, count);
    QList<EncoderEnd> ends;
    launchQueued(ends);
    announce(ends);
}

Status LameEncoder::start(const QString &wavPath, const QString &mp3Path)
{
    const QString wav = absolute(wavPath);
    const QString mp3 = absolute(mp3Path);
    // The .part path is checked too, so no two runs write the same output. A WAV that another run
    // is still producing is refused as well.
    if (isBusy(wav) || isBusy(mp3) || isBusy(PartialPath(mp3)))
        return Status::failure(QStringLiteral("An encoder is still at work on %1").arg(mp3));
    // The program is looked up on each start, so a lame installed after an earlier failure is
    // found.
    Run run{m_locate(), wav, mp3};
    if (run.program.isEmpty())
        return Status::failure(QStringLiteral("The MP3 encoder lame is not installed"));
    // A queued run counts as started: if its launch fails later, that failure arrives through
    // ended and takeFailures.
    if (int(m_running.size()) >= m_maxRunning) {
        m_queue.push_back(std::move(run));
        return Status::success();
    }
    if (Status s = launch(run); !s)
        return s;
    m_running.push_back(std::move(run));
    return Status::success();
}

Status LameEncoder::launch(Run &run)
{
    auto *process = new QProcess(this);
    process->setProgram(run.program);
    process->setArguments({QStringLiteral("-h"), QStringLiteral("-m"), QStringLiteral("s"),
                           run.wavPath, PartialPath(run.mp3Path)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    // On failure the process is deleted before finished is connected, so finish never sees it.
    if (!process->waitForStarted()) {
        const QString error = process->errorString();
        delete process;
        return Status::failure(
            QStringLiteral("The MP3 encoder %1 could not be started: %2").arg(run.program, error));
    }
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus exitStatus) {
                finish(process, exitCode, exitStatus);
            });
    run.process = process;
    // The old narration of this title stays until the new one is complete and renamed over it.
    return Status::success();
}

void LameEncoder::launchQueued(QList<EncoderEnd> &ends)
{
    // A failed launch does not stop the loop: it becomes an end, and the next queued run is tried
    // in the free place.
    while (!m_queue.empty() && int(m_running.size()) < m_maxRunning) {
        Run run = std::move(m_queue.front());
        m_queue.pop_front();
        if (Status s = launch(run); !s) {
            EncoderEnd end{run.wavPath, run.mp3Path, false, s.error()};
            m_failures.append(end);
            ends.append(end);
            continue;
        }
        m_running.push_back(std::move(run));
    }
}

void LameEncoder::announce(const QList<EncoderEnd> &ends)
{
    // Only once the runs are in order again: a listener may start or wait for runs.
    for (const EncoderEnd &end : ends)
        Q_EMIT ended(end);
}

bool LameEncoder::isBusy(const QString &path) const
{
    const QString p = absolute(path);
    const auto uses = [&](const Run &run) {
        return run.wavPath == p || run.mp3Path == p || PartialPath(run.mp3Path) == p;
    };
    return std::any_of(m_running.begin(), m_running.end(), uses) ||
           std::any_of(m_queue.begin(), m_queue.end(), uses);
}

int LameEncoder::runningCount() const
{
    return int(m_running.size());
}

int LameEncoder::queuedCount() const
{
    return int(m_queue.size());
}

QList<EncoderEnd> LameEncoder::takeFailures()
{
    return std::exchange(m_failures, {});
}

void LameEncoder::stopAll()
{
    QList<EncoderEnd> ends;
    // The queue is emptied before announcing, so a listener sees no queued runs left. All running
    // ones are then killed together and reaped one by one.
    for (const Run &run : std::exchange(m_queue, {})) {
        ends.append({run.wavPath, run.mp3Path, false,
                     QStringLiteral("The MP3 encoder was stopped before it started")});
        m_failures.append(ends.last());
    }
    announce(ends);
    for (Run &run : m_running) {
        run.stopping = true;
        run.process->kill();
    }
    // Each one reaped ends through finish(); a listener may have started another meanwhile.
    while (!m_running.empty()) {
        Run &run = m_running.front();
        QProcess *process = run.process;
        if (!run.stopping) {
            run.stopping = true;
            process->kill();
        }
        // Reaping delivers finished, and finish removes the run. A run that is not reaped within 5
        // seconds is removed here instead.
        if (!process->waitForFinished(5000)) {
            // Not reaped: forget it rather than hang.
            process->disconnect(this);
            QFile::remove(PartialPath(run.mp3Path));
            const EncoderEnd end{run.wavPath, run.mp3Path, false,
                                 QStringLiteral("The MP3 encoder could not be stopped")};
            m_running.erase(m_running.begin());
            process->deleteLater();
            m_failures.append(end);
            announce({end});
        }
    }
}

bool LameEncoder::blockOnRuns(QDeadlineTimer deadline)
{
    // False tells waitWhile there is nothing left to block on.
    if (m_running.empty())
        return false;
    // The oldest for a short while, the others only looked at, so that whichever ends first is
    // seen soon and its place goes to the next waiting run.
    std::vector<QPointer<QProcess>> processes;
    for (const Run &run : m_running)
        processes.emplace_back(run.process);
    // Returns at the first run found finished, because its finish has already changed m_running
    // and the waiting run has been launched.
    for (size_t i = 1; i < processes.size(); ++i) {
        if (processes[i] && processes[i]->waitForFinished(0))
            return true;
    }
    // At most 50 ms, less when the deadline is nearer; for example, 30 ms remaining gives a 30 ms
    // slice.
    const qint64 slice = deadline.isForever()
                             ? 50
                             : std::min<qint64>(50, std::max<qint64>(0, deadline.remainingTime()));
    if (processes.front())
        processes.front()->waitForFinished(int(slice));
    return true;
}

void LameEncoder::finish(QProcess *process, int exitCode, QProcess::ExitStatus exitStatus)
{
    const auto it = std::find_if(m_running.begin(), m_running.end(),
                                 [&](const Run &run) { return run.process == process; });
    if (it == m_running.end())
        return;
    EncoderEnd end{it->wavPath, it->mp3Path, false, {}};
    // Read before the erase, which invalidates the iterator.
    const bool stopped = it->stopping;
    m_running.erase(it);
    process->deleteLater();

    const QString partial = PartialPath(end.mp3Path);
    const bool endedWell = exitStatus == QProcess::NormalExit && exitCode == 0;
    // A run that was stopped but had already exited with code 0 falls through to the rename, so a
    // finished MP3 is kept.
    if (stopped && !endedWell) {
        QFile::remove(partial);
        end.error = QStringLiteral("The MP3 encoder was stopped before it finished");
    } else if (exitStatus == QProcess::CrashExit) {
        end.error = QStringLiteral("The MP3 encoder crashed; what it wrote is in %1").arg(partial);
    } else if (exitCode != 0) {
        end.error = QStringLiteral("The MP3 encoder failed (exit code %1)").arg(exitCode);
        if (QFileInfo::exists(partial))
            end.error += QStringLiteral("; what it wrote is in %1").arg(partial);
    } else if (std::rename(QFile::encodeName(partial).constData(),
                           QFile::encodeName(end.mp3Path).constData()) != 0) {
        // rename() replaces a file of that name in one step.
        end.error = QStringLiteral("%1 could not be renamed to %2: %3")
                        .arg(partial, end.mp3Path, qt_error_string(errno));
    } else {
        end.ok = true;
    }
    if (!end.ok)
        m_failures.append(end);
    QList<EncoderEnd> ends{end};
    // The freed place is filled before anyone hears of the end.
    launchQueued(ends);
    announce(ends);
}

} // namespace sonavell
