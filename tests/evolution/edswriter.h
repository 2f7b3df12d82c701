#pragma once

#include "common/result.h"
#include "platform/dataserver.h"

#include <QByteArray>
#include <QList>

#include <memory>

// Writes items into the data server's default sources through the server's own client library,
// as Evolution would: the tests and the bench make their data with it.
class EdsWriter
{
public:
    EdsWriter();
    ~EdsWriter();
    EdsWriter(const EdsWriter &) = delete;
    EdsWriter &operator=(const EdsWriter &) = delete;

    // VEVENT, VTODO or VJOURNAL texts, each a component of its own.
    [[nodiscard]] sonavell::Status create(sonavell::ServerSource source,
                                          const QList<QByteArray> &components);
    [[nodiscard]] sonavell::Status modify(sonavell::ServerSource source,
                                          const QByteArray &component);
    [[nodiscard]] sonavell::Status remove(sonavell::ServerSource source, const QByteArray &uid);
    [[nodiscard]] sonavell::Status addCards(const QList<QByteArray> &vcards);
    [[nodiscard]] sonavell::Status modifyCard(const QByteArray &vcard);
    [[nodiscard]] sonavell::Status removeCard(const QByteArray &uid);

    // Drops the connections, for after the server's processes were ended.
    void reconnect();
    // The process that owns a name on the session bus.
    [[nodiscard]] static sonavell::Result<qint64> ownerPid(const QString &busName);

    struct State;

private:
    std::unique_ptr<State> m;
};
