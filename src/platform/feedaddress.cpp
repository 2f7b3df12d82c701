/*
 * Chooses, stores and formats the address that phones subscribe to: a port and a secret token,
 * kept in the Phone section of the settings. EnsureFeedAddress reuses stored values that pass
 * IsFeedPort and IsFeedToken, then generates and saves the rest. FeedUrl joins a host, such as one
 * from LocalAddresses, with them into the feed's URL.
 */
#include "platform/feedaddress.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTcpServer>

#include <array>

namespace sonavell {

namespace {

// The first port of the dynamic range. bounded's upper limit is exclusive, so ports are picked
// from 49152 to 65535.
constexpr quint16 kDynamicFirst = 49152;

bool portFree(quint16 port)
{
    // Listening succeeds only when nothing holds the port. The probe closes when it leaves scope,
    // so another program may still take the port before the feed binds it.
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, port);
}

// A free port in the dynamic range, tried at random so two programs seldom choose alike.
Result<quint16> freeDynamicPort()
{
    // After 64 taken ports the search gives up.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const auto port =
            static_cast<quint16>(QRandomGenerator::system()->bounded(int(kDynamicFirst), 65536));
        if (portFree(port))
            return port;
    }
    return Result<quint16>::failure(
        QStringLiteral("no free network port was found for the podcast feed"));
}

} // namespace

QByteArray MakeFeedToken()
{
    // Four 32-bit words from the system generator make 16 bytes, which toHex turns into the 32
    // lowercase hex digits IsFeedToken requires.
    std::array<quint32, 4> bits{};
    QRandomGenerator::system()->fillRange(bits.data(), bits.size());
    return QByteArray(reinterpret_cast<const char *>(bits.data()), sizeof(bits)).toHex();
}

bool IsFeedToken(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

bool IsFeedPort(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // Only digits: toUInt takes "+5" and outer spaces too.
    for (const QChar c : text)
        if (!c.isDigit())
            return false;
    // Ports below 1024 are refused.
    return ok && port >= 1024 && port <= 65535;
}

Result<FeedAddress> EnsureFeedAddress(SettingsStore &settings)
{
    const QString port = settings.read(Section::Phone, Key::FeedPort, QString());
    const QString token = settings.read(Section::Phone, Key::FeedToken, QString());
    // Only the values made here are saved, together in one call; a stored valid value is kept
    // without being rewritten.
    std::vector<SettingValue> made;
    FeedAddress address;
    // A stored port is used as it is, without a check that it is still free.
    if (IsFeedPort(port)) {
        address.port = static_cast<quint16>(port.toUInt());
    } else {
        const Result<quint16> free = freeDynamicPort();
        if (!free)
            return Result<FeedAddress>::failure(free.error());
        address.port = *free;
        made.push_back({Section::Phone, Key::FeedPort, QString::number(address.port)});
    }
    if (IsFeedToken(token)) {
        address.token = token.toLatin1();
    } else {
        address.token = MakeFeedToken();
        made.push_back({Section::Phone, Key::FeedToken, QString::fromLatin1(address.token)});
    }
    // If saving fails, the generated values are not returned, so the next call generates new ones.
    if (!made.empty())
        if (const Status saved = settings.save(made); !saved)
            return Result<FeedAddress>::failure(saved.error());
    return address;
}

Status NewFeedToken(SettingsStore &settings)
{
    return settings.save({{Section::Phone, Key::FeedToken, QString::fromLatin1(MakeFeedToken())}});
}

QString FeedUrl(const QString &host, const FeedAddress &address)
{
    // An IPv6 literal needs brackets before the port, so ::1 becomes [::1]; a host already in
    // brackets is left as it is.
    const QString shown = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))
                              ? QLatin1Char('[') + host + QLatin1Char(']')
                              : host;
    return QStringLiteral("http://%1:%2/%3/feed.xml")
        .arg(shown)
        .arg(address.port)
        .arg(QString::fromLatin1(address.token));
}

QStringList LocalAddresses()
{
    QStringList all;
    const auto wanted = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        // Only interfaces that are up and running and are not loopback.
        if ((nic.flags() & wanted) != wanted || nic.flags() & QNetworkInterface::IsLoopBack)
            continue;
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.isLoopback() || ip.isLinkLocal() || ip.isNull())
                continue;
            // The feed listens on IPv4 only: an IPv6 address would be a code no phone can use.
            if (ip.protocol() == QAbstractSocket::IPv4Protocol)
                all.append(ip.toString());
        }
    }
    // An address on two interfaces (a bridge and its member) is offered once.
    all.removeDuplicates();
    return all;
}

} // namespace sonavell
