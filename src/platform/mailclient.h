#pragma once

#include "common/programfolder.h"
#include "platform/dataserver.h"
#include "platform/mailstore.h"
#include "platform/openstore/openformatstore.h"
#include "platform/pststore/pststore.h"
#include "platform/thunderbird/profilestore.h"

#include <functional>
#include <memory>

namespace sonavell {

class EvolutionClient;
class KMailClient;

// The user's mail store, whichever its format: "evolution:" is Evolution's data through the
// desktop's data server, "kmail:" KMail's local files, a path that names an Outlook data file
// (.pst, .ost) is read as one, a Thunderbird profile folder as one, anything else as an
// open-format store folder. The path is asked for at every session, so a changed setting
// applies, format and all.
class StoreClient : public MailClient
{
public:
    // user: where Evolution and KMail keep their data; server: the desktop's data server (null:
    // none is asked).
    // cache: where listings of the stores that are files are kept between runs (null: none).
    StoreClient(std::function<QString()> storePath, UserFolders user, DataServer *server,
                std::shared_ptr<openstore::ListingCache> cache = {});
    // The current user's folders, and no data server: for the stores that are files.
    explicit StoreClient(std::function<QString()> storePath);
    ~StoreClient() override;

    Result<std::unique_ptr<MailSession>> getNamespace(const QString &name) override;
    QList<SkippedFile> skippedFiles() const override;
    void saveListingCache() override;

private:
    MailClient &clientFor(const QString &path) const;

    std::function<QString()> m_storePath;
    std::shared_ptr<openstore::ListingCache> m_cache;
    std::unique_ptr<DataServer> m_noServer;
    std::unique_ptr<OpenFormatClient> m_openFormat;
    std::unique_ptr<OutlookFileClient> m_outlook;
    std::unique_ptr<ThunderbirdProfileClient> m_thunderbird;
    std::unique_ptr<EvolutionClient> m_evolution;
    std::unique_ptr<KMailClient> m_kmail;
};

// Which of the five default folders the store at a path holds, whichever its format; the reason
// when it cannot be used.
[[nodiscard]] Result<QList<DefaultFolder>>
StoreFoldersAt(const QString &path, const UserFolders &user, DataServer *server);
// The same, for the stores that are files, with the current user's folders and no data server.
[[nodiscard]] Result<QList<DefaultFolder>> StoreFoldersAt(const QString &path);

} // namespace sonavell
