#pragma once

#include "audiosink.h"
#include "common/result.h"

#include <QList>
#include <QString>

namespace sonavell {

struct VoiceInfo
{
    QString id; // unique over all engines: "flite/slt", "espeak-ng/gmw/en-US+f2"
    QString
        description;  // what a person reads and the settings store: "Flite slt, US English, female"
    QString language; // lower-case tag: "en-us", "de"
};

// How a voice speaks besides its own manner: its pace in percent of the voice's normal one (200
// is about twice as fast) and its loudness in percent of full.
struct SpeechStyle
{
    int rate = 100;
    int volume = 100;
    bool operator==(const SpeechStyle &) const = default;
};

// One synthesiser behind the three operations the program needs.
class SpeechEngine
{
public:
    virtual ~SpeechEngine() = default;

    // The voices that can actually speak, in the engine's order.
    virtual QList<VoiceInfo> voices() const = 0;

    // Renders the narration markup (see ParseNarrationMarkup) with one of this engine's voices
    // into the sink, in the engine's own format, at the style's pace and loudness. Returns when
    // the whole text is in the sink and the sink has been finished.
    Status speak(const QString &voiceId, const QString &markup, AudioSink &sink,
                 const SpeechStyle &style = {});

    // The same rendering, kept in memory.
    Result<AudioBuffer> render(const QString &voiceId, const QString &markup,
                               const SpeechStyle &style = {});

    bool hasVoice(const QString &voiceId) const;

protected:
    // speak() at full loudness, at rate percent of the voice's normal pace in the engine's own
    // terms: the silences of the markup shorten and lengthen with the speech.
    virtual Status synthesize(const QString &voiceId, const QString &markup, int rate,
                              AudioSink &sink) = 0;
};

} // namespace sonavell
