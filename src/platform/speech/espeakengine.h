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

    // The narration as the SSML the library reads, at that pace (see wordsPerMinute).
    static QByteArray toSsml(const QString &markup, int rate = 100);
    // The library's pace for rate percent of its normal 175 words a minute. From 450 on it
    // speeds up its whole sound afterwards, its breaks included; below, its breaks keep their
    // length, so toSsml shortens and lengthens them with the pace.
    static int wordsPerMinute(int rate);

protected:
    Status synthesize(const QString &voiceId, const QString &markup, int rate,
                      AudioSink &sink) override;

private:
    EspeakEngine(int sampleRate, QList<VoiceInfo> voices);

    int m_sampleRate;
    QList<VoiceInfo> m_voices;
};

} // namespace sonavell
