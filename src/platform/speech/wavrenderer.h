#pragma once

#include "common/result.h"

#include <QString>

namespace sonavell {

// Renders narrations into WAV files, with the configured voice unless one is named. Any thread
// may call it, also several at once.
class WavRenderer
{
public:
    virtual ~WavRenderer() = default;

    // Renders into a WAV file at wavPath, replacing what is there, with the voice of that name
    // (matched as the settings' voice name is), or the configured voice when the name is empty.
    // A failure leaves no new or emptied file; an unknown voice fails before the file is touched.
    virtual Status SpeakTextToFile(const QString &wavPath, const QString &text,
                                   const QString &voiceName) = 0;
    Status SpeakTextToFile(const QString &wavPath, const QString &text)
    {
        return SpeakTextToFile(wavPath, text, QString());
    }
};

} // namespace sonavell
