#pragma once

#include <QStringList>

class QIODevice;

namespace sonavell {

// sonavell-render: "sonavell-render <voice-id> <wav-path>" renders the narration markup read
// from input (UTF-8) with that voice into the WAV file, through the very engine code the
// program speaks with in process. The file is written as <wav-path>.part and renamed when
// complete. Returns the exit status: 0 when the file is complete, else 1 with the reason written
// to errors (2 for wrong arguments).
int RunRender(const QStringList &arguments, QIODevice &input, QIODevice &errors);

} // namespace sonavell
