#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace sonavell::feed {

// The names the feed lists: MP3 files directly in the folder that are regular files, as the
// file system spells them (a name need not be valid UTF-8), in byte order. Cheap (no tags
// read), so the server can ask for every request.
QList<QByteArray> Mp3FileNames(const QString &folder);

} // namespace sonavell::feed
