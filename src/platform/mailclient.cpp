/*
 * Picks, for whatever store path the path function gives at each call, which of five format
 * clients serves a request, and answers the folder question with the same order of tests.
 * StoreClient builds all five clients once, at construction, and hands the one listing cache to
 * every client except m_evolution. The two special names are compared first, then the file-type
 * tests run, and the open-format client serves any path that no test claims. Because the path is
 * read again at every getNamespace and skippedFiles, a changed setting switches format without
 * rebuilding anything.
 */
#include "platform/mailclient.h"

#include "platform/evolution/evolutionstore.h"
#include "platform/kmail/kmailstore.h"
#include "platform/openstore/listingcache.h"
#include "platform/openstore/openformatstore.h"
#include "platform/pststore/pststore.h"
#include "platform/storelocation.h"
#include "platform/thunderbird/profiles.h"
#include "platform/thunderbird/profilestore.h"

namespace sonavell {

namespace {
// The reason the unreachable server reports when the caller passed no data server; the constructor
// and StoreFoldersAt both use it.
const QString kNoServer = QStringLiteral("no data server is asked here");
}

// m_noServer is initialised before m_evolution, which binds a reference to it when server is null;
// the member order in the class keeps this working. The user folders are captured by value in the
// KMail lambda, so that client sees the same folders for its whole life even though it asks at
// every session.
StoreClient::StoreClient(std::function<QString()> storePath, UserFolders user, DataServer *server,
                         std::shared_ptr<openstore::ListingCache> cache)
    : m_storePath(std::move(storePath)), m_cache(std::move(cache)),
      m_noServer(server ? nullptr : std::make_unique<UnreachableDataServer>(kNoServer)),
      m_openFormat(std::make_unique<OpenFormatClient>(m_storePath, m_cache)),
      m_outlook(std::make_unique<OutlookFileClient>(m_storePath, m_cache)),
      m_thunderbird(std::make_unique<ThunderbirdProfileClient>(m_storePath, m_cache)),
      m_evolution(std::make_unique<EvolutionClient>(user, server ? *server : *m_noServer, m_cache)),
      m_kmail(std::make_unique<KMailClient>([user] { return user; }, m_cache))
{
}

StoreClient::StoreClient(std::function<QString()> storePath)
    : StoreClient(std::move(storePath), CurrentUserFolders(), nullptr)
{
}

StoreClient::~StoreClient() = default;

// The two exact names are tested before the file tests, so neither is ever taken for a path.
MailClient &StoreClient::clientFor(const QString &path) const
{
    if (path == EvolutionStore)
        return *m_evolution;
    if (path == KMailStore)
        return *m_kmail;
    if (IsOutlookDataFile(path))
        return *m_outlook;
    if (thunderbird::IsThunderbirdProfile(path))
        return *m_thunderbird;
    return *m_openFormat;
}

Result<std::unique_ptr<MailSession>> StoreClient::getNamespace(const QString &name)
{
    return clientFor(m_storePath()).getNamespace(name);
}

QList<SkippedFile> StoreClient::skippedFiles() const
{
    return clientFor(m_storePath()).skippedFiles();
}

void StoreClient::saveListingCache()
{
    if (m_cache)
        m_cache->save();
}

// Same order of tests as clientFor, but no client is built. The Evolution case makes a local
// unreachable server only when none is given, and it lives just for this call.
Result<QList<DefaultFolder>> StoreFoldersAt(const QString &path, const UserFolders &user,
                                            DataServer *server)
{
    if (path == EvolutionStore) {
        UnreachableDataServer none(kNoServer);
        return EvolutionFoldersPresent(user, server ? *server : none);
    }
    if (path == KMailStore)
        return KMailFoldersPresent(user);
    if (IsOutlookDataFile(path))
        return OutlookFoldersPresent(path);
    if (thunderbird::IsThunderbirdProfile(path))
        return ProfileFoldersPresent(path);
    return StoreFoldersPresent(path);
}

Result<QList<DefaultFolder>> StoreFoldersAt(const QString &path)
{
    return StoreFoldersAt(path, CurrentUserFolders(), nullptr);
}

} // namespace sonavell
