#pragma once

#include "common/result.h"

#include <QDateTime>
#include <QString>

namespace sonavell {

// What a player shows of one spoken item. Empty texts and an invalid date are left out.
struct Mp3Tags
{
    QString title;
    QString artist;
    QString album;
    int track = 0; // its place in its batch, from 1; 0 leaves it out
    QDateTime date;
    QString genre = QStringLiteral("Speech");
    QString lyrics; // the narration as plain text
};

// Writes the tags into the MP3 file as ID3v2.4, in UTF-8, replacing any tags it has. The tags
// go into a copy beside the file that then takes its place, so a failure leaves the file as it
// was, a valid MP3 without them.
[[nodiscard]] Status WriteMp3Tags(const QString &mp3Path, const Mp3Tags &tags);

// The tags WriteMp3Tags writes, read back; a file without an ID3v2 tag gives empty tags.
[[nodiscard]] Result<Mp3Tags> ReadMp3Tags(const QString &mp3Path);

// How long the MP3 file plays, in whole seconds; -1 when that cannot be read.
int Mp3Seconds(const QString &mp3Path);

} // namespace sonavell
