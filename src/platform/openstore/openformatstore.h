#pragma once

#include "platform/mailstore.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace sonavell {

namespace openstore {
class ListingCache;
class ParsedFiles;
class SkipLog;
} // namespace openstore

// Whether a folder can serve as an open-format store: it exists, is a readable folder and holds at
// least one of the five entries. The reason names the path and what was looked for.
[[nodiscard]] Status CheckStoreFolder(const QString &path);
// The default folders whose entries the store folder at path holds, in the order Inbox,
// Calendar, Contacts, Tasks, Notes; fails as CheckStoreFolder does.
[[nodiscard]] Result<QList<DefaultFolder>> StoreFoldersPresent(const QString &path);

// The user's own store in open formats, read-only: a folder whose entries are the default
// folders. "Inbox" is a Maildir or an mbox file; "Calendar", "Tasks" and "Notes" an .ics file or
// a folder of them (Tasks and Notes fall back to the calendar's file when they have no entry of
// their own); "Contacts" a .vcf file or a folder of them.
class OpenFormatClient : public MailClient
{
public:
    // The store's folder is asked for at every session, so a changed setting applies.
    // cache: where listings are kept between runs (null: none).
    explicit OpenFormatClient(std::function<QString()> storePath,
                              std::shared_ptr<openstore::ListingCache> cache = {});
    ~OpenFormatClient() override;

    Result<std::unique_ptr<MailSession>> getNamespace(const QString &name) override;

    QList<SkippedFile> skippedFiles() const override;

private:
    std::function<QString()> m_storePath;
    std::unique_ptr<openstore::ParsedFiles> m_parsed;
    std::shared_ptr<openstore::SkipLog> m_skipped;
    std::shared_ptr<openstore::ListingCache> m_cache;
};

} // namespace sonavell
