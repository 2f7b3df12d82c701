#pragma once

#include "common/result.h"
#include "common/settings.h"
#include "platform/feed/feed.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace sonavell {

// The storage folder offered to phones as a podcast, while "Phone"/"OfferFeed" says so: off
// until the user turns it on, on the port and under the token the settings keep.
class PhoneFeed
{
public:
    PhoneFeed(SettingsStore &settings, std::function<QString()> storageFolder, QByteArray coverPng);

    // Starts, restarts or stops serving as the settings and the storage folder now say; the
    // reason when it cannot serve.
    [[nodiscard]] Status apply();
    bool serving() const { return m_server.running(); }
    quint16 port() const { return m_server.port(); }

private:
    SettingsStore &m_settings;
    std::function<QString()> m_storageFolder;
    QByteArray m_cover;
    feed::FeedServer m_server;
    feed::FeedServer::Config m_serving;
};

} // namespace sonavell
