#pragma once

#include "speechengine.h"

#include <memory>

namespace sonavell {

// Flite through libflite with its US English voices slt, awb, rms, kal and kal16. Emphasis is
// slower, higher speech; a silence is that many milliseconds of zero samples, with the pauses
// the voice puts around its words cut down so the silence is what is heard.
class FliteEngine : public SpeechEngine
{
public:
    static Result<std::unique_ptr<FliteEngine>> create();

    QList<VoiceInfo> voices() const override;
    Status speak(const QString &voiceId, const QString &markup, AudioSink &sink) override;

private:
    FliteEngine();
};

} // namespace sonavell
