#pragma once

#include <QString>

namespace sonavell {

// The version number as the about box shows it; the splash puts "Version " before it.
inline QString ProgramVersion()
{
    return QStringLiteral("1.2");
}

} // namespace sonavell
