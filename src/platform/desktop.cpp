/*
 * Opens a URL with the desktop's default handler through Qt.
 */
#include "platform/desktop.h"

#include <QDesktopServices>

namespace sonavell {

bool LinuxDesktop::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace sonavell
