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

// One synthesiser behind the three operations the program needs.
class SpeechEngine
{
public:
    virtual ~SpeechEngine() = default;

    // The voices that can actually speak, in the engine's order.
    virtual QList<VoiceInfo> voices() const = 0;

    // Renders the narration markup (see ParseNarrationMarkup) with one of this engine's voices
    // into the sink, in the engine's own format. Returns when the whole text is in the sink and
    // the sink has been finished.
    virtual Status speak(const QString &voiceId, const QString &markup, AudioSink &sink) = 0;

    // The same rendering, kept in memory.
    Result<AudioBuffer> render(const QString &voiceId, const QString &markup);

    bool hasVoice(const QString &voiceId) const;
};

} // namespace sonavell
