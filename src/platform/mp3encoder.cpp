#include "platform/mp3encoder.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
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
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

bool Mp3Encoder::waitWhile(const std::function<bool()> &busy, QDeadlineTimer deadline)
{
    while (busy()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        connect(this, &Mp3Encoder::ended, &loop, &QEventLoop::quit);
        QTimer timer;
        if (!deadline.isForever()) {
            timer.setSingleShot(true);
            connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            timer.start(std::max<qint64>(0, deadline.remainingTime()));
        }
        loop.exec();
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
    const QFileInfo own(programFolder + QStringLiteral("/lame"));
    if (own.isFile() && own.isExecutable())
        return own.absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("lame"));
}

LameEncoder::LameEncoder(std::function<QString()> locate, QObject *parent)
    : Mp3Encoder(parent), m_locate(std::move(locate))
{
}

LameEncoder::~LameEncoder()
{
    for (const Run &run : m_runs) {
        run.process->disconnect(this);
        run.process->kill();
        run.process->waitForFinished(5000);
    }
}

QString LameEncoder::PartialPath(const QString &mp3Path)
{
    return mp3Path + QStringLiteral(".part");
}

Status LameEncoder::start(const QString &wavPath, const QString &mp3Path)
{
    const QString wav = absolute(wavPath);
    const QString mp3 = absolute(mp3Path);
    if (isBusy(wav) || isBusy(mp3) || isBusy(PartialPath(mp3)))
        return Status::failure(QStringLiteral("An encoder is still at work on %1").arg(mp3));
    const QString program = m_locate();
    if (program.isEmpty())
        return Status::failure(QStringLiteral("The MP3 encoder lame is not installed"));

    auto *process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(
        {QStringLiteral("-h"), QStringLiteral("-m"), QStringLiteral("s"), wav, PartialPath(mp3)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted()) {
        const QString error = process->errorString();
        delete process;
        return Status::failure(
            QStringLiteral("The MP3 encoder %1 could not be started: %2").arg(program, error));
    }
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus exitStatus) {
                finish(process, exitCode, exitStatus);
            });
    m_runs.push_back({process, wav, mp3});
    return Status::success();
}

bool LameEncoder::isBusy(const QString &path) const
{
    const QString p = absolute(path);
    return std::any_of(m_runs.begin(), m_runs.end(), [&](const Run &run) {
        return run.wavPath == p || run.mp3Path == p || PartialPath(run.mp3Path) == p;
    });
}

int LameEncoder::runningCount() const
{
    return int(m_runs.size());
}

QList<EncoderEnd> LameEncoder::takeFailures()
{
    return std::exchange(m_failures, {});
}

void LameEncoder::finish(QProcess *process, int exitCode, QProcess::ExitStatus exitStatus)
{
    const auto it = std::find_if(m_runs.begin(), m_runs.end(),
                                 [&](const Run &run) { return run.process == process; });
    if (it == m_runs.end())
        return;
    EncoderEnd end{it->wavPath, it->mp3Path, false, {}};
    m_runs.erase(it);
    process->deleteLater();

    const QString partial = PartialPath(end.mp3Path);
    if (exitStatus == QProcess::CrashExit) {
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
    Q_EMIT ended(end);
}

} // namespace sonavell
