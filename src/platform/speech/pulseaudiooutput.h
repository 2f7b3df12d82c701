#pragma once

#include "audiosink.h"

#include <QString>

#include <mutex>

struct pa_simple;

namespace sonavell {

// Plays through the desktop's sound server (PulseAudio, or PipeWire's PulseAudio service).
// Each begin() opens a stream; finish() returns once the stream has been heard to its end.
// Without a reachable server begin() fails at once. A watched stop cuts the sound off as it is
// raised, dropping what the server still holds; the speaking thread's write or finish then
// fails.
class PulseAudioOutput : public AudioSink
{
public:
    explicit PulseAudioOutput(QString applicationName = QStringLiteral("Sonavell"));
    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput &) = delete;
    PulseAudioOutput &operator=(const PulseAudioOutput &) = delete;

    Status begin(const AudioFormat &format) override;
    Status write(const qint16 *samples, qsizetype count) override;
    Status finish() override;
    void watch(const StopSignal *stop) override;

private:
    // Called on the thread that raises the watched stop.
    void interrupt();
    void close();
    // Closes without letting anything still queued be heard.
    void discard();
    // False when the stop was raised first.
    bool waitUntilPlayedOut();

    QString m_applicationName;
    std::mutex m_streamMutex; // the stream's lifetime, against interrupt()
    pa_simple *m_stream = nullptr;
    qsizetype m_pieceSamples = 1;
};

} // namespace sonavell
