#pragma once

#include "platform/dataserver.h"

#include <chrono>
#include <memory>

namespace sonavell {

// evolution-data-server reached over the session bus. Clients stay connected across calls and
// are connected again when their source or the server went away. No call waits for a source's
// network account to come online: what the server has at hand is read.
class EvolutionDataServer : public DataServer
{
public:
    // connectDeadline bounds reaching the bus, the server and a source; readDeadline bounds
    // reading a source's records. A bus or server that does not answer fails by then.
    explicit EvolutionDataServer(
        std::chrono::milliseconds connectDeadline = std::chrono::seconds(3),
        std::chrono::milliseconds readDeadline = std::chrono::seconds(60));
    ~EvolutionDataServer() override;
    EvolutionDataServer(const EvolutionDataServer &) = delete;
    EvolutionDataServer &operator=(const EvolutionDataServer &) = delete;

    [[nodiscard]] Result<QByteArray> revision(ServerSource source) override;
    [[nodiscard]] Result<ServerRecords> records(ServerSource source) override;
    [[nodiscard]] Result<MailAccount> defaultMailAccount() override;

    struct State;

private:
    std::unique_ptr<State> m;
};

} // namespace sonavell
