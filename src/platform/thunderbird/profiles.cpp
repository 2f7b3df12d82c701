#include "platform/thunderbird/profiles.h"

#include <QFileInfo>

namespace sonavell::thunderbird {

bool IsThunderbirdProfile(const QString &path)
{
    return QFileInfo(path).isDir() && QFileInfo(path + QStringLiteral("/prefs.js")).isFile();
}

} // namespace sonavell::thunderbird
