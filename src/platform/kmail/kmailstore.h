#pragma once

#include "common/programfolder.h"
#include "platform/mailstore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace sonavell {

namespace openstore {
class ListingCache;
class ParsedFiles;
class SkipLog;
} // namespace openstore

// The files in which KMail's Akonadi resources keep the user's local data, as the resources'
// settings name them; only what exists. Mail of server accounts and whatever lives only in
// Akonadi's database are out of reach.
struct KMailFolders
{
    QString inbox;               // the Maildir "inbox" of the local mail folder
    QString contacts;            // a folder of .vcf files
    QStringList calendars;       // .ics files, one per calendar resource
    QStringList calendarFolders; // folders of .ics files
    bool empty() const;
};

KMailFolders FindKMailFolders(const UserFolders &user);

// The default folders KMail's files give, in the order Inbox, Calendar, Contacts, Tasks, Notes;
// fails when there is nothing of KMail's.
[[nodiscard]] Result<QList<DefaultFolder>> KMailFoldersPresent(const UserFolders &user);

// KMail's local files read in place, as the open-format store reads the same formats: the local
// Inbox, the contacts folder, and the events, tasks and journals of every calendar resource.
// Nothing is written, renamed or locked; KMail and Akonadi may be running.
class KMailClient : public MailClient
{
public:
    // The user's folders are asked for at every session, so a changed setting applies.
    // cache: where listings are kept between runs (null: none).
    explicit KMailClient(std::function<UserFolders()> user,
                         std::shared_ptr<openstore::ListingCache> cache = {});
    ~KMailClient() override;

    Result<std::unique_ptr<MailSession>> getNamespace(const QString &name) override;
    QList<SkippedFile> skippedFiles() const override;

private:
    std::function<UserFolders()> m_user;
    std::unique_ptr<openstore::ParsedFiles> m_parsed;
    std::shared_ptr<openstore::SkipLog> m_skipped;
    std::shared_ptr<openstore::ListingCache> m_cache;
};

} // namespace sonavell
