#pragma once

#include <QString>
#include <QUrl>

namespace sonavell {

// The desktop's own handlers: the file browser for a folder, the browser for a page.
class Desktop
{
public:
    virtual ~Desktop() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};

class LinuxDesktop : public Desktop
{
public:
    bool openUrl(const QUrl &url) override;
};

} // namespace sonavell
