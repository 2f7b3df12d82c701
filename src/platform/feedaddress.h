#pragma once

#include "common/result.h"
#include "common/settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sonavell {

// Where the podcast feed of the storage folder is served: a port on this computer and a secret
// token in the path, both kept in the settings so an address a phone subscribed to stays valid.
struct FeedAddress
{
    quint16 port = 0;
    QByteArray token;
};

// A new token: 128 bits from the system's random source as 32 lowercase hex digits.
QByteArray MakeFeedToken();
// Whether text is a token as MakeFeedToken makes them; anything else is never served.
bool IsFeedToken(const QString &text);
// Whether text is a port number a feed may use (1024..65535).
bool IsFeedPort(const QString &text);

// The port and token in the settings; either absent or not valid is made once and written, the
// port a free one in the dynamic range. Fails when the settings cannot be saved or no port is
// free.
[[nodiscard]] Result<FeedAddress> EnsureFeedAddress(SettingsStore &settings);
// Replaces the token: the old address stops working once the feed is served anew.
[[nodiscard]] Status NewFeedToken(SettingsStore &settings);

// http://host:port/token/feed.xml, an IPv6 host in brackets.
QString FeedUrl(const QString &host, const FeedAddress &address);

// This computer's addresses a phone on the local network may reach: those of interfaces that
// are up and running, loopback left out; IPv4 only, as the feed is served.
QStringList LocalAddresses();

} // namespace sonavell
