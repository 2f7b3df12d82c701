#include "platform/mailclient.h"

#include "platform/thunderbird/profiles.h"

namespace sonavell {

StoreClient::StoreClient(std::function<QString()> storePath)
    : m_storePath(std::move(storePath)), m_openFormat(m_storePath), m_outlook(m_storePath),
      m_thunderbird(m_storePath)
{
}

Result<std::unique_ptr<MailSession>> StoreClient::getNamespace(const QString &name)
{
    const QString path = m_storePath();
    if (IsOutlookDataFile(path))
        return m_outlook.getNamespace(name);
    if (thunderbird::IsThunderbirdProfile(path))
        return m_thunderbird.getNamespace(name);
    return m_openFormat.getNamespace(name);
}

QList<SkippedFile> StoreClient::skippedFiles() const
{
    // An Outlook data file is one file: it is read or refused as a whole.
    if (thunderbird::IsThunderbirdProfile(m_storePath()))
        return m_thunderbird.skippedFiles();
    return m_openFormat.skippedFiles();
}

Result<QList<DefaultFolder>> StoreFoldersAt(const QString &path)
{
    if (IsOutlookDataFile(path))
        return OutlookFoldersPresent(path);
    if (thunderbird::IsThunderbirdProfile(path))
        return ProfileFoldersPresent(path);
    return StoreFoldersPresent(path);
}

} // namespace sonavell
