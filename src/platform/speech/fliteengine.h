#pragma once

#include "speechengine.h"

#include <QStringList>

#include <memory>

namespace sonavell {

// A run of text cut where a sentence ends (after ".", "!", "?", ":" or ";" and a space; a full
// stop only before a capital and not after an abbreviation like "Mr."), each part with its
// spaces. Flite makes a whole utterance before its first sample and cannot be stopped inside
// one, so it speaks a sentence at a time: sound starts after the first sentence is made, and
// a refused write ends the speech after the sentence being made.
QStringList SplitIntoUtterances(const QString &text);

// Flite through libflite with its US English voices slt, awb, rms, kal and kal16. Emphasis is
// slower, higher speech than the pace asked for; a silence is that many milliseconds of zero
// samples, with the pauses the voice puts around its words cut down so the silence is what is
// heard. The voices are process-wide: a speak() waits while another thread's speak() runs.
class FliteEngine : public SpeechEngine
{
public:
    static Result<std::unique_ptr<FliteEngine>> create();
    // True for the identifiers of this engine's voices.
    static bool claims(const QString &voiceId);

    QList<VoiceInfo> voices() const override;

protected:
    // The pace is the voices' duration stretch, the silences scaled with it.
    Status synthesize(const QString &voiceId, const QString &markup, int rate,
                      AudioSink &sink) override;

private:
    FliteEngine();
};

} // namespace sonavell
