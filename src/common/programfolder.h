#pragma once

#include <QString>

namespace sonavell {

// The per-user folder that stands for the program's own folder: it holds temp/, the default MP3/
// and the default mail store store/ ($XDG_DATA_HOME/sonavell).
QString ProgramFolder();
QString TempFolder();
// Where the WAV files of a program folder wait for the encoder.
QString TempFolder(const QString &programFolder);
// Where the mail store is looked for when "MailStore"/"Path" is absent.
QString DefaultStorePath();

} // namespace sonavell
