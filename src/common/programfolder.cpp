/*
 * Works out where the program and the user's mail programs keep their data, from $HOME and the XDG
 * variables, and makes the program's own folders. CurrentUserFolders starts from the defaults
 * below the home folder, and each absolute XDG variable replaces its own default.
 */
#include "common/programfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace sonavell {

QString ProgramFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/sonavell");
}

QString HomeFolder()
{
    // An unset HOME reads as empty, and ofHome turns that into no cache folder at all.
    return qEnvironmentVariable("HOME");
}

QString DefaultStorePath()
{
    return ProgramFolders{ProgramFolder()}.store();
}

UserFolders UserFolders::ofHome(const QString &home)
{
    // Without a home there is no cache: never a folder at the root of the file system.
    return {home, home + QStringLiteral("/.local/share"), home + QStringLiteral("/.config"),
            home.isEmpty() ? QString() : home + QStringLiteral("/.cache")};
}

UserFolders CurrentUserFolders()
{
    UserFolders folders = UserFolders::ofHome(HomeFolder());
    const auto absolute = [](const char *name) {
        const QString value = qEnvironmentVariable(name);
        // A relative or unset value gives empty, so the caller keeps the default.
        return QDir::isAbsolutePath(value) ? value : QString();
    };
    if (const QString data = absolute("XDG_DATA_HOME"); !data.isEmpty())
        folders.dataHome = data;
    if (const QString config = absolute("XDG_CONFIG_HOME"); !config.isEmpty())
        folders.configHome = config;
    if (const QString cache = absolute("XDG_CACHE_HOME"); !cache.isEmpty())
        folders.cacheHome = cache;
    return folders;
}

Status MakeProgramFolders(const ProgramFolders &folders)
{
    for (const QString &path : {folders.program, folders.temp(), folders.mp3()}) {
        const QFileInfo info(path);
        // A folder already there is kept. A file in its place ends the walk with a failure before
        // the later folders are tried.
        if (info.isDir())
            continue;
        if (info.exists())
            return Status::failure(
                QStringLiteral("%1 is a file where a folder is needed.").arg(path));
        if (!QDir().mkpath(path))
            return Status::failure(QStringLiteral("The folder %1 could not be made.").arg(path));
    }
    return Status::success();
}

} // namespace sonavell
