/*
 * Serves Evolution's default folders to the mail-client interface. The Inbox comes from the
 * default IMAP account's offline cache, or else from the local Maildir. Calendar, Contacts, Tasks
 * and Notes come from the data server's sources. EvolutionClient owns one Shared, and every
 * session it hands out through getNamespace holds that same Shared, so listings, the IMAP summary
 * and the skip log carry over between sessions. Shared keeps the last IMAP summary keyed by the
 * database's file stamps and each server folder's index keyed by its source revision, both behind
 * one mutex. Sessions choose the Inbox source anew on every call, so a change of default account
 * is seen at once.
 */
#include "platform/evolution/evolutionstore.h"

#include "platform/evolution/imapinbox.h"
#include "platform/filestamp.h"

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

// Either cur or new being a directory is enough, so a Maildir holding only one of the two is still
// found.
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

// Where Evolution shows the Inbox from: the default mail account's offline copy when it is an
// IMAP account, else the local folder, as Evolution itself falls back to it.
struct InboxSource
{
    QString imapCache; // empty: the local folder
    QString account;   // as the user named it
};

InboxSource inboxSource(const UserFolders &user, DataServer &server)
{
    const auto account = server.defaultMailAccount();
    // Any lookup failure or non-IMAP backend falls back to the local folder. The UID becomes one
    // path component under the mail cache, so a UID that is empty, holds a slash or starts with a
    // dot (such as "..") is refused rather than let the path leave that folder.
    if (!account || account->backend != QLatin1String("imapx") || account->uid.isEmpty() ||
        account->uid.contains(QLatin1Char('/')) || account->uid.startsWith(QLatin1Char('.')))
        return {};
    return {EvolutionMailCache(user, account->uid), account->name};
}

QString noOfflineCopy(const InboxSource &source)
{
    return QStringLiteral("Evolution keeps no copy of the account “%1” for offline use at %2")
        .arg(source.account, QDir::toNativeSeparators(source.imapCache));
}

struct ServerFolder
{
    DefaultFolder folder;
    ServerSource source;
    Records records;
};

// The Inbox has no row here because it never comes from the data server; serverFolder returns
// nothing for it, and callers handle it first. Notes are read from the memo source as journal
// records.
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
    // One skip log for every session and folder; folders are handed it, so their failed files show
    // up in skippedFiles.
    std::shared_ptr<SkipLog> skipped = std::make_shared<SkipLog>();
    std::shared_ptr<ListingCache> cache;
    // Guards listings and imap, which several sessions may reach at once.
    std::mutex mutex;
    std::map<DefaultFolder, Listing> listings;

    struct Imap
    {
        QString cache;
        QList<FileStamp> stamps;
        ImapSummary summary;
    };
    // Empty until a summary read succeeds; it holds only the latest cache folder, so switching
    // accounts reads again.
    std::optional<Imap> imap;

    Shared(UserFolders u, DataServer &s) : user(std::move(u)), server(s) {}

    // The IMAP Inbox's summary, read again only when its database changed.
    Result<ImapSummary> imapSummary(const QString &cache)
    {
        // Stamps are taken before locking, so the file checks don't hold the mutex; the cache path
        // is compared too, so another account's summary is never returned.
        const QList<FileStamp> stamps = DatabaseStamps(cache + QStringLiteral("/folders.db"));
        const std::lock_guard lock(mutex);
        if (imap && imap->cache == cache && imap->stamps == stamps)
            return Result<ImapSummary>(imap->summary);
        // Reading under the lock makes concurrent callers wait. A failure returns without
        // replacing imap, but with different stamps the old entry is not served.
        auto read = ReadImapSummary(cache);
        if (!read)
            return read;
        imap = Imap{cache, stamps, *read};
        return read;
    }

    // The folder's records as the source has them now: read again only when its revision moved.
    Result<FileFolderIndex> index(const ServerFolder &f)
    {
        using R = Result<FileFolderIndex>;
        // The revision is asked on every call; an unchanged one returns the stored index without
        // reading the records.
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
        // All of the source's records are added under the source's UID as their key.
        const QByteArray key = records->sourceUid.toUtf8();
        if (f.records == Records::Cards)
            builder.add(key, vcard::parseCards(records->text));
        else
            builder.add(key, ical::parseCalendar(records->text));
        FileFolderIndex built = builder.finish();
        // The revision that came with the records is stored, not the one asked above, so the
        // stored index matches the text it was built from. Failures above store nothing and are
        // retried next call.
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
        // Clears this folder's earlier skips before it is listed again; for server folders the
        // index's parse skips are put back below.
        m_shared->skipped->restart(which);
        if (which == DefaultFolder::Inbox) {
            if (const InboxSource source = inboxSource(m_shared->user, m_shared->server);
                !source.imapCache.isEmpty()) {
                // A missing folders.db is reported as no offline copy, apart from a summary that
                // fails to read.
                if (!QFileInfo::exists(source.imapCache + QStringLiteral("/folders.db")))
                    return R::failure(noOfflineCopy(source));
                auto summary = m_shared->imapSummary(source.imapCache);
                if (!summary)
                    return R::failure(summary.error());
                return R(MakeImapInboxFolder(source.imapCache, std::move(*summary),
                                             m_shared->skipped, m_shared->cache));
            }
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
        // Upper-cased once: both the parse and the byId lookup use this form, so an ID matches in
        // whatever case it arrives.
        const QString upper = entryId.toUpper();
        const auto id = parseId(upper);
        if (!id)
            return R::failure(kNotOurId);
        if (id->folder == DefaultFolder::Inbox) {
            // An imap- name resolves only while the default account is IMAP; if the Inbox has
            // moved to the local folder since, the message is reported gone.
            if (id->scheme == IdScheme::Name && id->payload.startsWith("imap-")) {
                const InboxSource source = inboxSource(m_shared->user, m_shared->server);
                if (source.imapCache.isEmpty())
                    return R::failure(kGone);
                auto summary = m_shared->imapSummary(source.imapCache);
                if (!summary)
                    return R::failure(summary.error());
                return ImapInboxItem(source.imapCache, *summary, id->payload);
            }
            const QString root = EvolutionLocalMail(m_shared->user);
            if (!isMaildir(root))
                return R::failure(noInbox(root));
            // Local Maildir messages are addressed by name only.
            if (id->scheme != IdScheme::Name)
                return R::failure(kGone);
            // Made on first use and kept for this session's later lookups.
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
        // kGone when the record was removed from the source after the ID was handed out.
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

// Same choice sessions make; the path is returned whether or not it exists.
QString EvolutionInboxLocation(const UserFolders &user, DataServer &server)
{
    const InboxSource source = inboxSource(user, server);
    return source.imapCache.isEmpty() ? EvolutionLocalMail(user) : source.imapCache;
}

Result<QList<DefaultFolder>> EvolutionFoldersPresent(const UserFolders &user, DataServer &server)
{
    using R = Result<QList<DefaultFolder>>;
    QList<DefaultFolder> present;
    const QString root = EvolutionLocalMail(user);
    const InboxSource source = inboxSource(user, server);
    // The Inbox counts by its own source's test: folders.db for IMAP, a cur or new directory for
    // the local folder.
    if (source.imapCache.isEmpty()
            ? isMaildir(root)
            : QFileInfo::exists(source.imapCache + QStringLiteral("/folders.db")))
        present.append(DefaultFolder::Inbox);
    // Keeps only the first server error, but every source is still asked so each available one is
    // listed.
    QString serverError;
    for (const ServerFolder &f : kServerFolders) {
        auto revision = server.revision(f.source);
        if (revision)
            present.append(f.folder);
        else if (serverError.isEmpty())
            serverError = revision.error();
    }
    // Fails only when nothing is present, joining the Inbox's reason with the first server error,
    // as in "…no local mail folder at P, and E". When any folder is present, server errors are
    // dropped.
    if (present.isEmpty())
        return R::failure((source.imapCache.isEmpty() ? noInbox(root) : noOfflineCopy(source)) +
                          QStringLiteral(", and ") + serverError);
    return R(present);
}

EvolutionClient::EvolutionClient(UserFolders user, DataServer &server,
                                 std::shared_ptr<ListingCache> cache)
    : m_shared(std::make_shared<Shared>(std::move(user), server))
{
    // Set after Shared is built, since its constructor takes only the user and server; null means
    // folders keep no listing between runs.
    m_shared->cache = std::move(cache);
}

EvolutionClient::~EvolutionClient() = default;

// Only "MAPI" exists; each session returned shares this client's Shared, so a listing read through
// one session is reused by the next.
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
