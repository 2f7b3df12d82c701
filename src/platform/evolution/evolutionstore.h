#pragma once

#include "common/programfolder.h"
#include "platform/dataserver.h"
#include "platform/mailstore.h"

#include <QList>

#include <memory>

namespace sonavell {

namespace openstore {
class ListingCache;
}

// Evolution's local mail: Maildir++, whose root is the Inbox.
QString EvolutionLocalMail(const UserFolders &user);

// Where Evolution's Inbox is read from: the default mail account's offline copy when it is an
// IMAP account, else the local mail folder.
QString EvolutionInboxLocation(const UserFolders &user, DataServer &server);

// Which default folders Evolution gives: the Inbox when its local mail folder exists, the others
// when the data server gives their source; or why none can be read.
[[nodiscard]] Result<QList<DefaultFolder>> EvolutionFoldersPresent(const UserFolders &user,
                                                                   DataServer &server);

// Evolution's data as Evolution shows it: the Inbox of its default mail account (an IMAP
// account's offline copy, or the local mail folder, a Maildir), and the
// default calendar, task list, memo list and address book of the data server. Each listing and
// item asks the source's revision first and reads the source again only when it changed. The
// Inbox works without the data server, and the other folders without the Inbox.
class EvolutionClient : public MailClient
{
public:
    // The server must outlive the client and its sessions.
    // cache: where the local Maildir's listing is kept between runs (null: none).
    EvolutionClient(UserFolders user, DataServer &server,
                    std::shared_ptr<openstore::ListingCache> cache = {});
    ~EvolutionClient() override;

    Result<std::unique_ptr<MailSession>> getNamespace(const QString &name) override;
    QList<SkippedFile> skippedFiles() const override;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace sonavell
