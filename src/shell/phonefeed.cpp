/*
 * Turns the phone feed on, off or over to new values each time apply is called. With the switch
 * off, or no address to be had, the server stops. Otherwise a config is built from the storage
 * folder, the address's port and token, and the cover, and a running server restarts only when
 * folder, port or token differ from the last config started.
 */
#include "shell/phonefeed.h"

#include "platform/feedaddress.h"

namespace sonavell {

PhoneFeed::PhoneFeed(SettingsStore &settings, std::function<QString()> storageFolder,
                     QByteArray coverPng)
    : m_settings(settings), m_storageFolder(std::move(storageFolder)), m_cover(std::move(coverPng))
{
}

Status PhoneFeed::apply()
{
    if (m_settings.read(Section::Phone, Key::OfferFeed) != SwitchText(true)) {
        m_server.stop();
        return Status::success();
    }
    const auto address = EnsureFeedAddress(m_settings);
    if (!address) {
        m_server.stop();
        return Status::failure(address.error());
    }
    feed::FeedServer::Config config;
    config.folder = m_storageFolder();
    config.port = address->port;
    config.token = address->token;
    config.coverPng = m_cover;
    // A new token or folder takes the old address off at once.
    if (m_server.running() && config.folder == m_serving.folder && config.port == m_serving.port &&
        config.token == m_serving.token)
        return Status::success();
    m_server.stop();
    // Kept even when start fails, so the next apply compares against it.
    m_serving = config;
    return m_server.start(config);
}

} // namespace sonavell
