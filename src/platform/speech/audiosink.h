#pragma once

#include "common/result.h"

#include <QtGlobal>

#include <utility>
#include <vector>

namespace sonavell {

// Signed 16-bit little-endian PCM, interleaved; every engine here speaks mono.
struct AudioFormat
{
    int sampleRate = 0;
    int channels = 1;
};

// Where synthesised samples go. A speaker calls begin() once, write() for each piece, then
// finish() on success. A sink left without finish() undoes what it started when it goes away.
class AudioSink
{
public:
    virtual ~AudioSink() = default;
    virtual Status begin(const AudioFormat &format) = 0;
    virtual Status write(const qint16 *samples, qsizetype count) = 0;
    virtual Status finish() = 0;
};

struct AudioBuffer
{
    AudioFormat format;
    std::vector<qint16> samples;

    double seconds() const
    {
        return format.sampleRate > 0 ? double(samples.size()) / format.channels / format.sampleRate
                                     : 0.0;
    }
};

// Keeps everything in memory.
class BufferSink : public AudioSink
{
public:
    Status begin(const AudioFormat &format) override;
    Status write(const qint16 *samples, qsizetype count) override;
    Status finish() override;

    const AudioBuffer &buffer() const { return m_buffer; }
    AudioBuffer take() { return std::move(m_buffer); }

private:
    AudioBuffer m_buffer;
};

} // namespace sonavell
