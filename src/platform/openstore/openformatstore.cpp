/*
 * Serves a folder on disk as a mail store: an Inbox that is either a Maildir directory or an mbox
 * file, plus Calendar, Contacts, Tasks and Notes files, each found by name in any case, with or
 * without its extension. OpenFormatClient checks the folder and hands out an OpenFormatSession
 * over it. The session shares the client's parsed-file table, skip log and listing cache. It opens
 * default folders and resolves entry IDs, and it looks the files up again on every call, so
 * changes on disk between calls are seen.
 */
#include "platform/openstore/openformatstore.h"

#include "platform/filestamp.h"
#include "platform/openstore/entryid.h"
#include "platform/openstore/filefolder.h"
#include "platform/openstore/maildirfolder.h"
#include "platform/openstore/mboxfolder.h"
#include "platform/openstore/storefiles.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace sonavell {

using namespace openstore;

namespace {

// Where a non-mail folder's records come from, and which kind of record that file is listed for.
struct FolderSource
{
    QString path;
    Records records = Records::Cards;
};

class OpenFormatSession : public MailSession
{
public:
    // The parsed-file table is held by reference, so the client that owns it must outlive the
    // session.
    OpenFormatSession(QString root, ParsedFiles &parsed, std::shared_ptr<SkipLog> skipped,
                      std::shared_ptr<ListingCache> cache)
        : m_root(std::move(root)), m_parsed(parsed), m_skipped(std::move(skipped)),
          m_cache(std::move(cache))
    {
    }

    Result<std::shared_ptr<MailFolder>> defaultFolder(DefaultFolder which) override
    {
        using R = Result<std::shared_ptr<MailFolder>>;
        // The restart comes before any check, so it happens for this folder even when the folder
        // then fails to open.
        m_skipped->restart(which);
        if (which == DefaultFolder::Inbox) {
            auto inbox = inboxPath();
            if (!inbox)
                return R::failure(inbox.error());
            // A directory named Inbox is read as a Maildir; an Inbox that is not a directory is
            // read as an mbox file.
            if (QFileInfo(*inbox).isDir()) {
                // A folder of loose message files is no Maildir: said, not listed as empty.
                if (!QFileInfo(*inbox + QStringLiteral("/cur")).isDir() &&
                    !QFileInfo(*inbox + QStringLiteral("/new")).isDir())
                    return R::failure(
                        QStringLiteral("the Inbox folder %1 is no Maildir: it has neither cur/ "
                                       "nor new/")
                            .arg(QDir::toNativeSeparators(*inbox)));
                return R(std::make_shared<MaildirFolder>(which, *inbox, m_skipped, m_cache));
            }
            return openMboxFolder(which, *inbox, m_cache);
        }
        auto source = fileSource(which);
        if (!source)
            return R::failure(source.error());
        // For Tasks or Notes without a file of their own, the path is the calendar's file, but the
        // records listed are still those of the folder asked for.
        auto listed = listFileFolder(which, {source->path}, source->records, m_parsed, m_cache);
        if (!listed)
            return R::failure(listed.error());
        // A second restart, now with the files this listing passed over.
        m_skipped->restart(which, listed->skipped);
        return R(std::move(listed->folder));
    }

    // Finds the item in the store as it is now: whatever changed since the last call is looked
    // at again, and an ID whose item is gone never answers with another item.
    Result<StoreItemPtr> itemFromId(const QString &entryId) override
    {
        // IDs are parsed in upper case, so an ID given in lower case finds the same item.
        const auto id = parseId(entryId.toUpper());
        if (!id)
            return Result<StoreItemPtr>::failure(kNotOurId);
        if (id->folder == DefaultFolder::Inbox) {
            auto inbox = inboxPath();
            if (!inbox)
                return Result<StoreItemPtr>::failure(inbox.error());
            if (QFileInfo(*inbox).isDir()) {
                // Maildir items are found only by name, so an ID of another scheme answers as
                // gone, for example one issued while the Inbox was an mbox file.
                if (id->scheme != IdScheme::Name)
                    return Result<StoreItemPtr>::failure(kGone);
                // The locator is kept across calls and rebuilt only when the Inbox path changes,
                // for example from "inbox" to "Inbox.mbox".
                if (!m_maildir || m_maildirPath != *inbox) {
                    m_maildir = std::make_unique<MaildirLocator>(id->folder, *inbox);
                    m_maildirPath = *inbox;
                }
                return m_maildir->item(id->payload);
            }
            if (!m_mbox || m_mboxPath != *inbox) {
                m_mbox = std::make_unique<MboxLocator>(id->folder, *inbox);
                m_mboxPath = *inbox;
            }
            return m_mbox->item(entryId.toUpper());
        }
        auto source = fileSource(id->folder);
        if (!source)
            return Result<StoreItemPtr>::failure(source.error());
        // The map's operator[] creates an empty index the first time a folder is asked for; that
        // index then lives as long as the session.
        return currentFileItem(m_fileIndexes[id->folder], id->folder, {source->path},
                               source->records, m_parsed, entryId.toUpper());
    }

private:
    // The entry of the store's folder named base, with or without one of the extensions.
    QString findEntry(const QString &base, const QStringList &extensions) const
    {
        // The root is listed again on every call, so an entry renamed or added since the last call
        // is found.
        const QDir dir(m_root);
        // FIFOs and devices too: one that stands where an entry should is told, not missed.
        const QStringList names =
            dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        // The bare name comes before any extension: with both "Inbox" and "Inbox.mbox" present,
        // "Inbox" is returned. Extensions are then tried in the order given.
        for (const QString &name : names) {
            if (name.compare(base, Qt::CaseInsensitive) == 0)
                return dir.filePath(name);
        }
        for (const QString &ext : extensions) {
            for (const QString &name : names) {
                if (name.compare(base + QLatin1Char('.') + ext, Qt::CaseInsensitive) == 0)
                    return dir.filePath(name);
            }
        }
        // An empty path means no entry; each caller turns it into its own failure.
        return {};
    }

    Status storeReadable() const
    {
        // Checked on every call, so a store folder removed after the session was opened fails here
        // instead of being listed as empty.
        if (!QFileInfo(m_root).isDir())
            return Status::failure(
                QStringLiteral("the mail store %1 is not a readable folder").arg(m_root));
        return Status::success();
    }

    Result<QString> inboxPath() const
    {
        if (auto readable = storeReadable(); !readable)
            return Result<QString>::failure(readable.error());
        const QString path = findEntry(QStringLiteral("Inbox"), {QStringLiteral("mbox")});
        if (path.isEmpty())
            return Result<QString>::failure(QStringLiteral("the store has no Inbox"));
        return Result<QString>(path);
    }

    Result<FolderSource> fileSource(DefaultFolder which) const
    {
        using R = Result<FolderSource>;
        if (auto readable = storeReadable(); !readable)
            return R::failure(readable.error());
        if (which == DefaultFolder::Contacts) {
            const QString path = findEntry(QStringLiteral("Contacts"), {QStringLiteral("vcf")});
            if (path.isEmpty())
                return R::failure(QStringLiteral("the store has no Contacts"));
            return R(FolderSource{path, Records::Cards});
        }
        const QString base = which == DefaultFolder::Calendar ? QStringLiteral("Calendar")
                             : which == DefaultFolder::Tasks  ? QStringLiteral("Tasks")
                                                              : QStringLiteral("Notes");
        // Example: a store holding only "calendar.ICS", asked for Tasks. The first search finds
        // nothing, the second returns calendar.ICS, and the records are recordsOf(Tasks).
        QString path = findEntry(base, {QStringLiteral("ics")});
        // Tasks and notes without an entry of their own live in the calendar's file.
        if (path.isEmpty() && which != DefaultFolder::Calendar)
            path = findEntry(QStringLiteral("Calendar"), {QStringLiteral("ics")});
        // The message names the folder asked for, even when the calendar's file was also looked
        // for.
        if (path.isEmpty())
            return R::failure(QStringLiteral("the store has no %1").arg(base));
        return R(FolderSource{path, recordsOf(which)});
    }

    QString m_root;
    ParsedFiles &m_parsed;
    std::shared_ptr<SkipLog> m_skipped;
    std::shared_ptr<ListingCache> m_cache;
    // Locators, each with the Inbox path it was built for, reused by itemFromId.
    std::unique_ptr<MaildirLocator> m_maildir;
    QString m_maildirPath;
    std::unique_ptr<MboxLocator> m_mbox;
    QString m_mboxPath;
    // One index per non-mail folder, kept between itemFromId calls.
    std::map<DefaultFolder, FileFolderIndex> m_fileIndexes;
};

} // namespace

Result<QList<DefaultFolder>> StoreFoldersPresent(const QString &path)
{
    using R = Result<QList<DefaultFolder>>;
    if (path.isEmpty())
        return R::failure(QStringLiteral("No mail store is set."));
    const QFileInfo info(path);
    if (!info.exists())
        return R::failure(
            QStringLiteral("There is no mail store at %1: nothing is there.").arg(path));
    if (!info.isDir())
        return R::failure(
            QStringLiteral("The mail store %1 is not a folder of mail, calendar and contact files.")
                .arg(path));
    // Listing a directory's entries needs both read and execute permission on POSIX, so either one
    // missing fails here.
    if (!info.isReadable() || !info.isExecutable())
        return R::failure(QStringLiteral("The mail store %1 cannot be read.").arg(path));
    // FIFOs and devices too, as the folders are looked up: a store that has a folder it cannot
    // read says so, and counts it as not read.
    const QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    struct Entry
    {
        DefaultFolder folder;
        QString name;
        QString file;
    };
    static const Entry kEntries[] = {
        {DefaultFolder::Inbox, QStringLiteral("Inbox"), QStringLiteral("Inbox.mbox")},
        {DefaultFolder::Calendar, QStringLiteral("Calendar"), QStringLiteral("Calendar.ics")},
        {DefaultFolder::Contacts, QStringLiteral("Contacts"), QStringLiteral("Contacts.vcf")},
        {DefaultFolder::Tasks, QStringLiteral("Tasks"), QStringLiteral("Tasks.ics")},
        {DefaultFolder::Notes, QStringLiteral("Notes"), QStringLiteral("Notes.ics")},
    };
    QList<DefaultFolder> present;
    // A folder counts as present when its bare name or the name with its one extension is an
    // entry, in any case. A name such as "Inbox.txt" does not count. The result follows the
    // table's order.
    for (const Entry &entry : kEntries) {
        if (names.contains(entry.name, Qt::CaseInsensitive) ||
            names.contains(entry.file, Qt::CaseInsensitive))
            present.append(entry.folder);
    }
    // A readable folder that holds only other entries is not taken for a store.
    if (present.isEmpty())
        return R::failure(
            QStringLiteral(
                "The mail store %1 holds none of Inbox, Calendar, Contacts, Tasks or Notes.")
                .arg(path));
    return present;
}

Status CheckStoreFolder(const QString &path)
{
    const Result<QList<DefaultFolder>> present = StoreFoldersPresent(path);
    // Only the outcome is kept: which folders are present is dropped.
    return present ? Status::success() : Status::failure(present.error());
}

// The store path is a function, called on each getNamespace, so a changed setting applies to the
// next session.
OpenFormatClient::OpenFormatClient(std::function<QString()> storePath,
                                   std::shared_ptr<ListingCache> cache)
    : m_storePath(std::move(storePath)), m_parsed(std::make_unique<ParsedFiles>()),
      m_skipped(std::make_shared<SkipLog>()), m_cache(std::move(cache))
{
}

QList<SkippedFile> OpenFormatClient::skippedFiles() const
{
    return m_skipped->all();
}

OpenFormatClient::~OpenFormatClient() = default;

Result<std::unique_ptr<MailSession>> OpenFormatClient::getNamespace(const QString &name)
{
    using R = Result<std::unique_ptr<MailSession>>;
    // Only the exact name "MAPI" is accepted, compared with case.
    if (name != QLatin1String("MAPI"))
        return R::failure(QStringLiteral("unknown namespace %1").arg(name));
    const QString root = m_storePath();
    if (auto usable = CheckStoreFolder(root); !usable)
        return R::failure(usable.error());
    // The session gets a reference to the client's ParsedFiles, so every session must be gone
    // before the client is destroyed.
    return R(std::make_unique<OpenFormatSession>(root, *m_parsed, m_skipped, m_cache));
}

} // namespace sonavell
