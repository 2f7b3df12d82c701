#include "platform/mailclient.h"

namespace sonavell {

StoreClient::StoreClient(std::function<QString()> storePath)
    : m_storePath(std::move(storePath)), m_openFormat(m_storePath), m_outlook(m_storePath)
{
}

Result<std::unique_ptr<MailSession>> StoreClient::getNamespace(const QString &name)
{
    if (IsOutlookDataFile(m_storePath()))
        return m_outlook.getNamespace(name);
    return m_openFormat.getNamespace(name);
}

QList<SkippedFile> StoreClient::skippedFiles() const
{
    // An Outlook data file is one file: it is read or refused as a whole.
    return m_openFormat.skippedFiles();
}

Result<QList<DefaultFolder>> StoreFoldersAt(const QString &path)
{
    if (IsOutlookDataFile(path))
        return OutlookFoldersPresent(path);
    return StoreFoldersPresent(path);
}

} // namespace sonavell
