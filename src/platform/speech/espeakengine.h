#pragma once

#include "speechengine.h"

#include <QByteArray>

#include <memory>

namespace sonavell {

// eSpeak NG through libespeak-ng: every installed language, and a few variants of US English.
// The library keeps one synthesiser per process; instances share it, and a speak() waits while
// another thread's speak() runs.
class EspeakEngine : public SpeechEngine
{
public:
    // Fails when the library or its data cannot be set up.
    static Result<std::unique_ptr<EspeakEngine>> create();
    // An engine with that one voice, for a caller that has chosen it already: quick, as it loads
    // no other voice. The voice's description is its identifier.
    static Result<std::unique_ptr<EspeakEngine>> createFor(const QString &voiceId);
    // True for the identifiers of this engine's voices.
    static bool claims(const QString &voiceId);

    QList<VoiceInfo> voices() const override;
    Status speak(const QString &voiceId, const QString &markup, AudioSink &sink) override;

    // The narration as the SSML the library reads.
    static QByteArray toSsml(const QString &markup);

private:
    EspeakEngine(int sampleRate, QList<VoiceInfo> voices);

    int m_sampleRate;
    QList<VoiceInfo> m_voices;
};

} // namespace sonavell
