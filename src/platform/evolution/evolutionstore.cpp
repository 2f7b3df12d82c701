#include "platform/evolution/evolutionstore.h"

#include "platform/ical/icalreader.h"
#include "platform/openstore/entryid.h"
#include "platform/openstore/filefolder.h"
#include "platform/openstore/maildirfolder.h"
#include "platform/openstore/storefiles.h"
#include "platform/vcard/vcardreader.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <mutex>
#include <optional>

namespace sonavell {

using namespace openstore;

QString EvolutionLocalMail(const UserFolders &user)
{
    return user.dataHome + QStringLiteral("/evolution/mail/local");
}

namespace {

bool isMaildir(const QString &root)
{
    return QFileInfo(root + QStringLiteral("/cur")).isDir() ||
           QFileInfo(root + QStringLiteral("/new")).isDir();
}

QString noInbox(const QString &root)
{
    return QStringLiteral("Evolution has no local mail folder at %1")
        .arg(QDir::toNativeSeparators(root));
}

struct ServerFolder
{
    DefaultFolder folder;
    ServerSource source;
    Records records;
};

constexpr ServerFolder kServerFolders[] = {
    {DefaultFolder::Calendar, ServerSource::Calendar, Records::Events},
    {DefaultFolder::Contacts, ServerSource::Contacts, Records::Cards},
    {DefaultFolder::Tasks, ServerSource::Tasks, Records::Todos},
    {DefaultFolder::Notes, ServerSource::Memos, Records::Journals},
};

std::optional<ServerFolder> serverFolder(DefaultFolder which)
{
    for (const ServerFolder &f : kServerFolders) {
        if (f.folder == which)
            return f;
    }
    return std::nullopt;
}

} // namespace

// What sessions share: each source's listing, kept while its revision stays.
struct EvolutionClient::Shared
{
    struct Listing
    {
        QByteArray revision;
        FileFolderIndex index;
    };

    UserFolders user;
    DataServer &server;
    std::shared_ptr<SkipLog> skipped = std::make_shared<SkipLog>();
    std::shared_ptr<ListingCache> cache;
    std::mutex mutex;
    std::map<DefaultFolder, Listing> listings;

    Shared(UserFolders u, DataServer &s) : user(std::move(u)), server(s) {}

    // The folder's records as the source has them now: read again only when its revision moved.
    Result<FileFolderIndex> index(const ServerFolder &f)
    {
        using R = Result<FileFolderIndex>;
        auto revision = server.revision(f.source);
        if (!revision)
            return R::failure(revision.error());
        const std::lock_guard lock(mutex);
        if (const auto it = listings.find(f.folder);
            it != listings.end() && it->second.revision == *revision)
            return R(it->second.index);
        auto records = server.records(f.source);
        if (!records)
            return R::failure(records.error());
        FileFolderBuilder builder(f.folder, f.records);
        builder.index().sources = {records->sourceName};
        const QByteArray key = records->sourceUid.toUtf8();
        if (f.records == Records::Cards)
            builder.add(key, vcard::parseCards(records->text));
        else
            builder.add(key, ical::parseCalendar(records->text));
        FileFolderIndex built = builder.finish();
        listings[f.folder] = {records->revision, built};
        return R(std::move(built));
    }
};

namespace {

class EvolutionSession : public MailSession
{
public:
    using Shared = EvolutionClient::Shared;

    explicit EvolutionSession(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    Result<std::shared_ptr<MailFolder>> defaultFolder(DefaultFolder which) override
    {
        using R = Result<std::shared_ptr<MailFolder>>;
        m_shared->skipped->restart(which);
        if (which == DefaultFolder::Inbox) {
            const QString root = EvolutionLocalMail(m_shared->user);
            if (!isMaildir(root))
                return R::failure(noInbox(root));
            return R(std::make_shared<MaildirFolder>(DefaultFolder::Inbox, root, m_shared->skipped,
                                                     m_shared->cache));
        }
        const auto f = serverFolder(which);
        if (!f)
            return R::failure(QStringLiteral("Evolution has no such folder"));
        auto index = m_shared->index(*f);
        if (!index)
            return R::failure(index.error());
        m_shared->skipped->restart(which, index->skipped);
        return R(std::make_shared<FileFolder>(f->records, std::move(*index)));
    }

    Result<StoreItemPtr> itemFromId(const QString &entryId) override
    {
        using R = Result<StoreItemPtr>;
        const QString upper = entryId.toUpper();
        const auto id = parseId(upper);
        if (!id)
            return R::failure(kNotOurId);
        if (id->folder == DefaultFolder::Inbox) {
            const QString root = EvolutionLocalMail(m_shared->user);
            if (!isMaildir(root))
                return R::failure(noInbox(root));
            if (id->scheme != IdScheme::Name)
                return R::failure(kGone);
            if (!m_maildir)
                m_maildir = std::make_unique<MaildirLocator>(DefaultFolder::Inbox, root);
            return m_maildir->item(id->payload);
        }
        const auto f = serverFolder(id->folder);
        if (!f)
            return R::failure(kNotOurId);
        auto index = m_shared->index(*f);
        if (!index)
            return R::failure(index.error());
        const auto found = index->byId.constFind(upper);
        if (found == index->byId.constEnd())
            return R::failure(kGone);
        return R(makeFileItem(f->records, *index, *found));
    }

private:
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<MaildirLocator> m_maildir;
};

} // namespace

Result<QList<DefaultFolder>> EvolutionFoldersPresent(const UserFolders &user, DataServer &server)
{
    using R = Result<QList<DefaultFolder>>;
    QList<DefaultFolder> present;
    const QString root = EvolutionLocalMail(user);
    if (isMaildir(root))
        present.append(DefaultFolder::Inbox);
    QString serverError;
    for (const ServerFolder &f : kServerFolders) {
        auto revision = server.revision(f.source);
        if (revision)
            present.append(f.folder);
        else if (serverError.isEmpty())
            serverError = revision.error();
    }
    if (present.isEmpty())
        return R::failure(noInbox(root) + QStringLiteral(", and ") + serverError);
    return R(present);
}

EvolutionClient::EvolutionClient(UserFolders user, DataServer &server,
                                 std::shared_ptr<ListingCache> cache)
    : m_shared(std::make_shared<Shared>(std::move(user), server))
{
    m_shared->cache = std::move(cache);
}

EvolutionClient::~EvolutionClient() = default;

Result<std::unique_ptr<MailSession>> EvolutionClient::getNamespace(const QString &name)
{
    using R = Result<std::unique_ptr<MailSession>>;
    if (name != QLatin1String("MAPI"))
        return R::failure(QStringLiteral("unknown namespace %1").arg(name));
    return R(std::make_unique<EvolutionSession>(m_shared));
}

QList<SkippedFile> EvolutionClient::skippedFiles() const
{
    return m_shared->skipped->all();
}

} // namespace sonavell
