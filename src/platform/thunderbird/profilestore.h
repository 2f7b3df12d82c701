#pragma once

#include "platform/mailstore.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace sonavell {

namespace openstore {
class ListingCache;
}

// Which default folders a Thunderbird profile gives (Inbox, Calendar, Contacts, Tasks; Thunderbird
// keeps no notes), or why the folder cannot be read as one.
[[nodiscard]] Result<QList<DefaultFolder>> ProfileFoldersPresent(const QString &profile);

// A Thunderbird profile read in place, as Thunderbird shows it: the default account's Inbox with
// the messages and read marks of its summary, the contacts of its address books and the events
// and tasks of its enabled calendars. Nothing in the profile is written, renamed or locked, and
// Thunderbird may be running.
class ThunderbirdProfileClient : public MailClient
{
public:
    // The profile folder is asked for at every session, so a changed setting applies. With a
    // cache, an unchanged Inbox is listed from its summary and the cache, without reading it.
    explicit ThunderbirdProfileClient(std::function<QString()> profilePath,
                                      std::shared_ptr<openstore::ListingCache> cache = {});
    ~ThunderbirdProfileClient() override;

    Result<std::unique_ptr<MailSession>> getNamespace(const QString &name) override;
    QList<SkippedFile> skippedFiles() const override;

    struct Shared;

private:
    std::function<QString()> m_profilePath;
    std::shared_ptr<Shared> m_shared;
};

} // namespace sonavell
