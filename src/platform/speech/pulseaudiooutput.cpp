#include "pulseaudiooutput.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <utility>

namespace sonavell {

namespace {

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
    close();
}

void PulseAudioOutput::close()
{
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
    m_stream = pa_simple_new(nullptr, app.constData(), PA_STREAM_PLAYBACK, nullptr, "Narration",
                             &sampleFormat, nullptr, nullptr, &error);
    if (!m_stream)
        return pulseFailure("cannot connect", error);
    return Status::success();
}

Status PulseAudioOutput::write(const qint16 *samples, qsizetype count)
{
    if (!m_stream)
        return Status::failure(QStringLiteral("Sound output: not open"));
    if (count <= 0)
        return Status::success();
    int error = 0;
    if (pa_simple_write(m_stream, samples, size_t(count) * sizeof(qint16), &error) < 0) {
        close();
        return pulseFailure("cannot play", error);
    }
    return Status::success();
}

Status PulseAudioOutput::finish()
{
    if (!m_stream)
        return Status::failure(QStringLiteral("Sound output: not open"));
    int error = 0;
    const int drained = pa_simple_drain(m_stream, &error);
    close();
    if (drained < 0)
        return pulseFailure("cannot finish", error);
    return Status::success();
}

} // namespace sonavell
