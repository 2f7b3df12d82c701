#pragma once

#include "platform/mailstore.h"
#include "platform/openstore/openformatstore.h"
#include "platform/pststore/pststore.h"
#include "platform/thunderbird/profilestore.h"

#include <functional>

namespace sonavell {

// The user's mail store, whichever its format: a path that names an Outlook data file (.pst,
// .ost) is read as one, a Thunderbird profile folder as one, anything else as an open-format
// store folder. The path is asked for at
// every session, so a changed setting applies, format and all.
class StoreClient : public MailClient
{
public:
    explicit StoreClient(std::function<QString()> storePath);

    Result<std::unique_ptr<MailSession>> getNamespace(const QString &name) override;
    QList<SkippedFile> skippedFiles() const override;

private:
    std::function<QString()> m_storePath;
    OpenFormatClient m_openFormat;
    OutlookFileClient m_outlook;
    ThunderbirdProfileClient m_thunderbird;
};

// Which of the five default folders the store at a path holds, whichever its format; the reason
// when it cannot be used.
[[nodiscard]] Result<QList<DefaultFolder>> StoreFoldersAt(const QString &path);

} // namespace sonavell
