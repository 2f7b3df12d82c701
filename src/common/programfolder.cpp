#include "common/programfolder.h"

#include <QStandardPaths>

namespace sonavell {

QString ProgramFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/sonavell");
}

QString TempFolder()
{
    return TempFolder(ProgramFolder());
}

QString TempFolder(const QString &programFolder)
{
    return programFolder + QStringLiteral("/temp");
}

QString DefaultStorePath()
{
    return ProgramFolder() + QStringLiteral("/store");
}

} // namespace sonavell
