#include "speechengine.h"

#include <algorithm>

namespace sonavell {

Result<AudioBuffer> SpeechEngine::render(const QString &voiceId, const QString &markup)
{
    BufferSink sink;
    const Status status = speak(voiceId, markup, sink);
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
