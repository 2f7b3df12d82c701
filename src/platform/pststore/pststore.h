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
namespace pststore {
class PstFile;
}

// Whether a path names an Outlook data file: a regular file whose name ends in .pst or .ost,
// in any case.
bool IsOutlookDataFile(const QString &path);

// Which of the five default folders an Outlook data file holds; the reason when it cannot be
// opened.
[[nodiscard]] Result<QList<DefaultFolder>> OutlookFoldersPresent(const QString &path);

// An Outlook data file (.pst or .ost) read through libpff, read-only. A password-protected file
// opens too: the password is only a checksum. When the file is replaced or rewritten while the
// program runs it is opened again; entry IDs stay valid across copies of the same file.
class OutlookFileClient : public MailClient
{
public:
    // The file is asked for at every session, so a changed setting applies.
    // cache: where listings are kept between runs (null: none).
    explicit OutlookFileClient(std::function<QString()> path,
                               std::shared_ptr<openstore::ListingCache> cache = {});
    ~OutlookFileClient() override;

    Result<std::unique_ptr<MailSession>> getNamespace(const QString &name) override;

private:
    std::function<QString()> m_path;
    std::shared_ptr<pststore::PstFile> m_file;
    std::shared_ptr<openstore::ListingCache> m_cache;
};

} // namespace sonavell
