/*
 * Runs the KDE Connect command-line client to list reachable devices and share files with one of
 * them. Every public call asks the locator for the program again, so installing or removing it
 * takes effect without a restart. run starts the program from an argument list with standard input
 * on the null device, and one timeout bounds both starting and finishing. send records each file
 * of a failed run under the mutex, and takeFailures hands the records over and empties the list.
 */
#include "platform/kdeconnect.h"

#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>

namespace sonavell {

QString FindKdeConnectCli()
{
    return QStandardPaths::findExecutable(QStringLiteral("kdeconnect-cli"));
}

KdeConnectTransfer::KdeConnectTransfer(std::function<QString()> locate)
    : m_locate(std::move(locate))
{
}

bool KdeConnectTransfer::available() const
{
    return !m_locate().isEmpty();
}

QList<PhoneDevice> KdeConnectTransfer::ParseDevices(const QByteArray &output)
{
    QList<PhoneDevice> devices;
    for (const QByteArray &raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        // Only the first space splits: "abc123 My Phone" gives id "abc123" and name "My Phone",
        // and a line with no space is an id with an empty name.
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString id = space < 0 ? line : line.left(space);
        // A line that is no id (a message the program prints) is no device.
        if (id.startsWith(QLatin1Char('-')))
            continue;
        devices.append({id, space < 0 ? QString() : line.mid(space + 1).trimmed()});
    }
    return devices;
}

Result<QByteArray> KdeConnectTransfer::run(const QStringList &arguments)
{
    const QString program = m_locate();
    if (program.isEmpty())
        return Result<QByteArray>::failure(QStringLiteral("KDE Connect is not installed"));
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // With standard input on the null device, the program reads end-of-file at once instead of
    // waiting for input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // The same timeout bounds starting and then finishing, so one run may take up to twice
    // m_timeout in all.
    if (!process.waitForStarted(static_cast<int>(m_timeout.count())))
        return Result<QByteArray>::failure(
            QStringLiteral("KDE Connect could not be started: %1").arg(process.errorString()));
    if (!process.waitForFinished(static_cast<int>(m_timeout.count()))) {
        // After the kill the process gets up to five more seconds to end; the message rounds the
        // timeout down to seconds, so 20000 ms reads "20 seconds".
        process.kill();
        process.waitForFinished(5000);
        return Result<QByteArray>::failure(
            QStringLiteral("KDE Connect did not answer in %1 seconds")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(m_timeout).count()));
    }
    // A crash or a non-zero exit fails: the trimmed standard error, cut to 500 characters, is the
    // reason when there is any, else the exit code is.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString said = QString::fromUtf8(process.readAllStandardError()).trimmed();
        return Result<QByteArray>::failure(
            said.isEmpty()
                ? QStringLiteral("KDE Connect failed (exit code %1)").arg(process.exitCode())
                : QStringLiteral("KDE Connect failed: %1").arg(said.left(500)));
    }
    return process.readAllStandardOutput();
}

Result<QList<PhoneDevice>> KdeConnectTransfer::reachableDevices()
{
    const Result<QByteArray> out =
        run({QStringLiteral("--list-available"), QStringLiteral("--id-name-only")});
    if (!out)
        return Result<QList<PhoneDevice>>::failure(out.error());
    return ParseDevices(*out);
}

Status KdeConnectTransfer::send(const QString &deviceId, const QStringList &files)
{
    // An empty list succeeds without running the program and records no failures.
    if (files.isEmpty())
        return Status::success();
    // Joined to their options, so no id or path can read as an option of its own.
    QStringList arguments{QStringLiteral("--device=") + deviceId};
    for (const QString &file : files)
        arguments << QStringLiteral("--share=") + file;
    const Result<QByteArray> out = run(arguments);
    if (out)
        return Status::success();
    // Each file of the failed run is recorded with the same reason; the mutex lets takeFailures
    // run on another thread meanwhile.
    QMutexLocker lock(&m_mutex);
    for (const QString &file : files)
        m_failures.append({file, out.error()});
    return Status::failure(out.error());
}

QList<PhoneSendFailure> KdeConnectTransfer::takeFailures()
{
    QMutexLocker lock(&m_mutex);
    // The list is returned and left empty in one step under the lock, so no failure is handed out
    // twice or lost between the two.
    return std::exchange(m_failures, {});
}

} // namespace sonavell
