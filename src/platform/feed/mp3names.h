#pragma once

#include <QStringList>

namespace sonavell::feed {

// The names the feed lists: MP3 files directly in the folder that are regular files. Cheap (no
// tags read), so the server can ask for every request.
QStringList Mp3FileNames(const QString &folder);

} // namespace sonavell::feed
