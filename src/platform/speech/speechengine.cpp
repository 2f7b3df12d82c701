/*
 * Gives every engine the same loudness control on top of its own synthesis. speak hands the markup
 * to the engine's synthesize at full loudness, and when the style asks for less than 100 it puts a
 * scaling sink between the engine and the caller's sink. render runs the same path into a memory
 * buffer and returns its contents. hasVoice searches the engine's own voice list for an exact
 * identifier.
 */
#include "speechengine.h"

#include <algorithm>
#include <vector>

namespace sonavell {

namespace {

// Scales every sample by the loudness on its way: the same for every engine, and exact.
class VolumeSink : public AudioSink
{
public:
    // The volume is clamped to 0..100, so the gain never amplifies and a negative volume becomes
    // silence.
    VolumeSink(AudioSink &sink, int volume) : m_sink(sink), m_gain(std::clamp(volume, 0, 100)) {}

    Status begin(const AudioFormat &format) override { return m_sink.begin(format); }
    Status write(const qint16 *samples, qsizetype count) override
    {
        m_scaled.resize(size_t(count));
        for (qsizetype i = 0; i < count; ++i)
            m_scaled[size_t(i)] = qint16((int(samples[i]) * m_gain) / 100);
        return m_sink.write(m_scaled.data(), count);
    }
    Status finish() override { return m_sink.finish(); }
    void watch(const StopSignal *stop) override { m_sink.watch(stop); }

private:
    AudioSink &m_sink;
    int m_gain;
    std::vector<qint16> m_scaled;
};

} // namespace

Status SpeechEngine::speak(const QString &voiceId, const QString &markup, AudioSink &sink,
                           const SpeechStyle &style)
{
    // At 100 or above the samples pass through untouched, which spares the scaling copy.
    if (style.volume >= 100)
        return synthesize(voiceId, markup, style.rate, sink);
    VolumeSink quieter(sink, style.volume);
    return synthesize(voiceId, markup, style.rate, quieter);
}

Result<AudioBuffer> SpeechEngine::render(const QString &voiceId, const QString &markup,
                                         const SpeechStyle &style)
{
    BufferSink sink;
    const Status status = speak(voiceId, markup, sink, style);
    if (!status)
        return Result<AudioBuffer>::failure(status.error());
    return sink.take();
}

bool SpeechEngine::hasVoice(const QString &voiceId) const
{
    const QList<VoiceInfo> all = voices();
    return std::any_of(all.begin(), all.end(), [&](const VoiceInfo &v) { return v.id == voiceId; });
}

} // namespace sonavell
