#pragma once

#include "common/result.h"

#include <QString>

namespace sonavell {

// Renders narrations into WAV files with the configured voice. Any thread may call it, also
// several at once.
class WavRenderer
{
public:
    virtual ~WavRenderer() = default;

    // Renders into a WAV file at wavPath, replacing what is there. A failure leaves no new or
    // emptied file; an unknown voice fails before the file is touched.
    virtual Status SpeakTextToFile(const QString &wavPath, const QString &text) = 0;
};

} // namespace sonavell
