#pragma once

#include "common/result.h"

#include <QList>
#include <QString>

namespace sonavell {

// One file of a playlist: its path, the title players show, its length (-1: not known).
struct PlaylistEntry
{
    QString path;
    QString title;
    int seconds = -1;
    bool operator==(const PlaylistEntry &) const = default;
};

// The playlist of a name in the storage folder: the name made a file name as a title is, with
// ".m3u8" added; empty when nothing is left of the name.
QString PlaylistPath(const QString &storageFolder, const QString &name);

// The entries of an M3U playlist, paths made absolute against its folder.
QList<PlaylistEntry> ReadPlaylist(const QString &playlistPath);

// Adds the files to the playlist (UTF-8 extended M3U, paths relative to it), in their order,
// after what it lists already. A file it listed before moves to its new place instead of being
// listed twice; files that are gone leave it. The playlist is replaced whole or not at all.
[[nodiscard]] Status AddToPlaylist(const QString &playlistPath, const QList<PlaylistEntry> &files);

} // namespace sonavell
