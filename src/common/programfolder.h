#pragma once

#include "common/result.h"

#include <QString>

namespace sonavell {

// The per-user folder that stands for the program's own folder ($XDG_DATA_HOME/sonavell).
// Start-up asks once and hands the answer down as ProgramFolders; a tool that runs without the
// program's services may ask for itself.
QString ProgramFolder();
// The user's home folder ($HOME), where Thunderbird keeps its profiles; empty when unset.
// Start-up asks once, as for the program folder.
QString HomeFolder();
// Where such a tool looks for the mail store when "MailStore"/"Path" is absent.
QString DefaultStorePath();

// Where the user's mail programs keep their data: the home folder and the XDG data and
// configuration folders under which Evolution and KMail keep theirs.
struct UserFolders
{
    QString home;
    QString dataHome;   // $XDG_DATA_HOME, else home/.local/share
    QString configHome; // $XDG_CONFIG_HOME, else home/.config
    QString cacheHome;  // $XDG_CACHE_HOME, else home/.cache; empty: none

    // Where the program keeps what it can make again: the listings of the stores.
    QString listingCache() const { return cacheHome + QStringLiteral("/sonavell"); }

    // The folders of a home whose XDG folders are the defaults.
    static UserFolders ofHome(const QString &home);
};

// The current user's folders. Start-up asks once, as for the home folder; an XDG variable that
// is not an absolute path is ignored, as the XDG rules say.
UserFolders CurrentUserFolders();

// The folders that hang off one program folder. Paths are plain concatenation, as everywhere.
struct ProgramFolders
{
    QString program;

    // Where the WAV files wait for the encoder.
    QString temp() const { return program + QStringLiteral("/temp"); }
    // The storage folder when "Storage"/"MP3Folder" is empty.
    QString mp3() const { return program + QStringLiteral("/MP3"); }
    // The mail store when "MailStore"/"Path" is absent.
    QString store() const { return program + QStringLiteral("/store"); }
};

// Makes the program folder, with its parents, and temp/ and MP3/ in it where they are missing.
// A fresh account has none of them, and the store may live elsewhere.
[[nodiscard]] Status MakeProgramFolders(const ProgramFolders &folders);

} // namespace sonavell
