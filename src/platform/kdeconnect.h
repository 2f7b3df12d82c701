#pragma once

#include "common/result.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace sonavell {

// A phone or other device a transfer can reach now.
struct PhoneDevice
{
    QString id;
    QString name;
    bool operator==(const PhoneDevice &) const = default;
};

// A file that did not reach the device, and why.
struct PhoneSendFailure
{
    QString file;
    QString reason;
};

// Sends finished files to a paired device. Each call may wait on an outside program for a while:
// a window calls them from a worker thread, never its own. Safe to use from one thread at a
// time, failures from any.
class PhoneTransfer
{
public:
    virtual ~PhoneTransfer() = default;
    // Whether the transfer can work at all on this computer (its program is installed).
    virtual bool available() const = 0;
    // The paired devices reachable now, in the order the transfer lists them.
    [[nodiscard]] virtual Result<QList<PhoneDevice>> reachableDevices() = 0;
    // Hands the files to the device; a failure names the reason, and its files are kept.
    [[nodiscard]] virtual Status send(const QString &deviceId, const QStringList &files) = 0;
    // Files that failed since the last call, oldest first.
    virtual QList<PhoneSendFailure> takeFailures() = 0;
};

// "kdeconnect-cli" from PATH; empty when it is not installed.
QString FindKdeConnectCli();

// KDE Connect's command-line client, run with an argument list (never a shell): "-a
// --id-name-only" to list reachable paired devices, "--device=<id> --share=<file>…" to send. A run
// that does not end in time is killed.
class KdeConnectTransfer : public PhoneTransfer
{
public:
    // locate names the program and is asked at every call (see FindKdeConnectCli).
    explicit KdeConnectTransfer(std::function<QString()> locate = FindKdeConnectCli);

    bool available() const override;
    Result<QList<PhoneDevice>> reachableDevices() override;
    Status send(const QString &deviceId, const QStringList &files) override;
    QList<PhoneSendFailure> takeFailures() override;

    // How long one run of the program may take before it is killed.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // The lines "-a --id-name-only" prints, "<id> <name>" each, as devices.
    static QList<PhoneDevice> ParseDevices(const QByteArray &output);

private:
    // The program's standard output, or why the run failed.
    Result<QByteArray> run(const QStringList &arguments);

    std::function<QString()> m_locate;
    std::chrono::milliseconds m_timeout{20000};
    QMutex m_mutex;
    QList<PhoneSendFailure> m_failures;
};

} // namespace sonavell
