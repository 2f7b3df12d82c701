#pragma once

#include <QStringList>

class QIODevice;

namespace sonavell {

// sonavell-render renders narrations into WAV files, one job after another, through the very
// engine code the program speaks with in process; a process of its own for each narration that
// renders at once. A job on input is five fields, each "<byte count>\n" and that many bytes:
// the voice identifier, the pace and the loudness in percent (decimal whole numbers), the WAV
// file's path and the narration markup (UTF-8). Each job is
// answered on output as "<0 or 1> <byte count>\n" and the reason (empty for 0) once the file is
// complete or has failed. The file is written as <path>.part and renamed when complete; a failed
// job leaves no new, emptied or partial file. Reasons also go to errors. Returns the exit status
// once input ends: 0 when every job succeeded, 1 when one failed, 2 for wrong input.
int RunRender(QIODevice &input, QIODevice &output, QIODevice &errors);

} // namespace sonavell
