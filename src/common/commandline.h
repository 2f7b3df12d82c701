#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace sonavell {

// The exit statuses of every command-line tool (sonavell-export, sonavell-inspect): one table,
// so a script tells the outcomes apart the same way whichever tool it runs.
namespace ToolExit {
constexpr int Ok = 0;      // everything asked for was done
constexpr int Failed = 1;  // some or all of it could not be done; each reason on standard error
constexpr int Usage = 2;   // wrong arguments
constexpr int NoStore = 3; // no mail store to read, or none of its folders could be read
} // namespace ToolExit

// The table as both tools' --help print it, indented for their EXIT STATUS section.
inline QString ToolExitHelp()
{
    return QStringLiteral(
        "    0   done: everything asked for was done\n"
        "    1   not all done: items, folders or files that could not be read or made, or an\n"
        "        output folder that cannot be written or that another run holds; each is named\n"
        "        on standard error\n"
        "    2   wrong arguments: an unknown option, a missing or bad value\n"
        "    3   no mail store: none at the path given or set, none found, or one that can\n"
        "        read none of its folders; the reasons are on standard error\n");
}

// What both tools' --help say of --store.
inline QString StoreOptionHelp()
{
    return QStringLiteral(
        "The mail store to read: a store folder, an Outlook data file (.pst, .ost), a "
        "Thunderbird profile folder, evolution: or kmail:, as sonavell-inspect --find lists "
        "them. Default: the store set in Options; where none is set, the first store "
        "sonavell-inspect --find lists.");
}

// The value of --store as the tools take it: a mail program's name ("evolution:", "kmail:")
// as it stands, a path as typed, relative to the working folder, with a trailing "/" or not.
inline QString StoreArgument(const QString &value)
{
    if (value.endsWith(QLatin1Char(':')) && !value.contains(QLatin1Char('/')))
        return value;
    return QDir::cleanPath(QFileInfo(value).absoluteFilePath());
}

} // namespace sonavell
