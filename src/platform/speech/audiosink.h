#pragma once

#include "common/result.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace sonavell {

// Signed 16-bit little-endian PCM, interleaved; every engine here speaks mono.
struct AudioFormat
{
    int sampleRate = 0;
    int channels = 1;
};

// What a speech ended early on request reports.
inline const QString SpeechStoppedMessage = QStringLiteral("Speech stopped");

// Raised by one thread to end another's speech early. Waiting on it wakes as soon as it is
// raised, so a sink that waits for its sound to play out can give up at once.
class StopSignal
{
public:
    void raise()
    {
        {
            std::lock_guard lock(m_mutex);
            m_raised = true;
            if (m_onRaise)
                m_onRaise();
        }
        m_changed.notify_all();
    }
    // Run by raise(), on the raising thread, before it returns: lets a sound output silence
    // itself at once instead of when its thread next looks. Cleared with nullptr; once that
    // returns, the old handler is not running and will not run.
    void setOnRaise(std::function<void()> handler) const
    {
        std::lock_guard lock(m_mutex);
        m_onRaise = std::move(handler);
    }
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_raised = false;
    }
    bool raised() const
    {
        std::lock_guard lock(m_mutex);
        return m_raised;
    }
    // True when raised before the time is up.
    bool waitFor(std::chrono::milliseconds time) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, time, [this] { return m_raised; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable std::function<void()> m_onRaise;
    bool m_raised = false;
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

    // A sink that works in real time (a sound output) watches stop, if given: once it is
    // raised, write() and finish() fail with SpeechStoppedMessage and what is still queued for
    // playing is dropped. The failing write is what makes an engine give up. Sinks that work
    // faster than real time ignore it. A wrapper passes it on to what it wraps.
    virtual void watch(const StopSignal *stop) { m_stop = stop; }

protected:
    bool stopRaised() const { return m_stop && m_stop->raised(); }
    const StopSignal *stopSignal() const { return m_stop; }

private:
    const StopSignal *m_stop = nullptr;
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
