#include "pulseaudiooutput.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace sonavell {

namespace {

using std::chrono::milliseconds;

// Pieces handed to the server at a time: a stop's flush lets the waiting write go on, and at
// most the rest of one piece reaches the server before the stop is seen.
constexpr int PieceMsec = 20;
// Played out when the server reports no more than this still to come.
constexpr pa_usec_t PlayedOutUsec = 10000;
// How long finish() may wait beyond what the server first reported before it leaves the rest
// to pa_simple_drain.
constexpr pa_usec_t PlayOutSlackUsec = 3000000;

Status stopped()
{
    return Status::failure(SpeechStoppedMessage);
}

Status pulseFailure(const char *what, int error)
{
    return Status::failure(
        QStringLiteral("Sound output: %1: %2").arg(QLatin1String(what), pa_strerror(error)));
}

} // namespace

PulseAudioOutput::PulseAudioOutput(QString applicationName)
    : m_applicationName(std::move(applicationName))
{
}

PulseAudioOutput::~PulseAudioOutput()
{
    watch(nullptr);
    close();
}

void PulseAudioOutput::watch(const StopSignal *stop)
{
    if (const StopSignal *old = stopSignal())
        old->setOnRaise(nullptr);
    AudioSink::watch(stop);
    if (stop)
        stop->setOnRaise([this] { interrupt(); });
}

void PulseAudioOutput::interrupt()
{
    // Runs on the stopping thread while the speaking thread may wait inside pa_simple_write for
    // the server to take more: pa_simple serialises its calls on its main loop's lock, and the
    // flush both silences the stream and lets that write return. Only the stream's lifetime
    // needs guarding here.
    std::lock_guard lock(m_streamMutex);
    if (m_stream) {
        int error = 0;
        pa_simple_flush(m_stream, &error);
    }
}

void PulseAudioOutput::discard()
{
    std::lock_guard lock(m_streamMutex);
    if (m_stream) {
        int error = 0;
        // Whatever the server still holds of this stream is not heard.
        pa_simple_flush(m_stream, &error);
        pa_simple_free(m_stream);
        m_stream = nullptr;
    }
}

void PulseAudioOutput::close()
{
    std::lock_guard lock(m_streamMutex);
    if (m_stream) {
        pa_simple_free(m_stream);
        m_stream = nullptr;
    }
}

Status PulseAudioOutput::begin(const AudioFormat &format)
{
    close();
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = uint32_t(format.sampleRate);
    sampleFormat.channels = uint8_t(format.channels);
    if (!pa_sample_spec_valid(&sampleFormat))
        return Status::failure(QStringLiteral("Sound output: unusable format"));
    int error = 0;
    const QByteArray app = m_applicationName.toUtf8();
    pa_simple *stream = pa_simple_new(nullptr, app.constData(), PA_STREAM_PLAYBACK, nullptr,
                                      "Narration", &sampleFormat, nullptr, nullptr, &error);
    if (!stream)
        return pulseFailure("cannot connect", error);
    {
        std::lock_guard lock(m_streamMutex);
        m_stream = stream;
    }
    m_pieceSamples =
        std::max<qsizetype>(1, qsizetype(format.sampleRate) * format.channels * PieceMsec / 1000);
    return Status::success();
}

Status PulseAudioOutput::write(const qint16 *samples, qsizetype count)
{
    if (!m_stream)
        return Status::failure(QStringLiteral("Sound output: not open"));
    while (count > 0) {
        if (stopRaised()) {
            discard();
            return stopped();
        }
        const qsizetype n = std::min(count, m_pieceSamples);
        int error = 0;
        if (pa_simple_write(m_stream, samples, size_t(n) * sizeof(qint16), &error) < 0) {
            close();
            return pulseFailure("cannot play", error);
        }
        samples += n;
        count -= n;
    }
    return Status::success();
}

bool PulseAudioOutput::waitUntilPlayedOut()
{
    const StopSignal *stop = stopSignal();
    if (!stop)
        return true;
    int error = 0;
    pa_usec_t left = pa_simple_get_latency(m_stream, &error);
    if (left == pa_usec_t(-1))
        return !stop->raised();
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::microseconds(left + PlayOutSlackUsec);
    while (left > PlayedOutUsec && std::chrono::steady_clock::now() - start < limit) {
        const auto slice = std::min(milliseconds(50), milliseconds(left / 1000));
        if (stop->waitFor(slice))
            return false;
        left = pa_simple_get_latency(m_stream, &error);
        if (left == pa_usec_t(-1))
            break;
    }
    return !stop->raised();
}

Status PulseAudioOutput::finish()
{
    if (!m_stream)
        return Status::failure(QStringLiteral("Sound output: not open"));
    // pa_simple_drain cannot be interrupted: when a stop may come, wait for the sound to play out
    // first, so the drain has next to nothing left to wait for.
    if (stopRaised() || !waitUntilPlayedOut()) {
        discard();
        return stopped();
    }
    int error = 0;
    const int drained = pa_simple_drain(m_stream, &error);
    close();
    if (drained < 0)
        return pulseFailure("cannot finish", error);
    return Status::success();
}

} // namespace sonavell
