/*
 * Wraps the PulseAudio output so a benchmark can time how long speech takes to start. begin()
 * records when the output was opened, and write() records the first non-empty write and wakes any
 * waiter. Every call is still passed through to the real output. The timestamps and the first
 * count sit behind one mutex, so the speaking thread and a measuring thread can both use them.
 * reset() must run between measurements, because only the first write after it is recorded.
 */
#pragma once

// The time to the first sound: a sound output that notes when the first sample reaches it.

#include "platform/speech/pulseaudiooutput.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Plays through the real output and notes when the first sample is handed to it.
class TimingOutput : public sonavell::AudioSink
{
public:
    sonavell::Status begin(const sonavell::AudioFormat &format) override
    {
        const sonavell::Status s = m_output.begin(format);
        std::lock_guard lock(m_mutex);
        // Stamped after the real output's begin has returned, so opening the device is not counted
        // in the span from begun to the first sample.
        m_begun = Clock::now();
        return s;
    }
    sonavell::Status write(const qint16 *samples, qsizetype count) override
    {
        // An empty write is not a first sound, and only the first non-empty write after reset is
        // recorded; every write, including the first, still reaches the device.
        if (count > 0) {
            std::lock_guard lock(m_mutex);
            if (!m_first) {
                m_first = Clock::now();
                m_firstCount = count;
                m_changed.notify_all();
            }
        }
        return m_output.write(samples, count);
    }
    sonavell::Status finish() override { return m_output.finish(); }
    void watch(const sonavell::StopSignal *stop) override { m_output.watch(stop); }

    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_begun.reset();
        m_first.reset();
        m_firstCount = 0;
    }
    // When the first sample came, or nothing within the time.
    std::optional<Clock::time_point> waitForFirst(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers spurious wakeups and returns at once if a sample already came; on
        // timeout the optional stays empty.
        m_changed.wait_for(lock, limit, [this] { return m_first.has_value(); });
        return m_first;
    }
    std::optional<Clock::time_point> begun()
    {
        std::lock_guard lock(m_mutex);
        return m_begun;
    }
    qsizetype firstCount()
    {
        std::lock_guard lock(m_mutex);
        return m_firstCount;
    }

private:
    sonavell::PulseAudioOutput m_output;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Clock::time_point> m_begun;
    std::optional<Clock::time_point> m_first;
    qsizetype m_firstCount = 0;
};

inline double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // Even sizes average the two middle values: {7,1,5,3} sorts to {1,3,5,7}, giving (3+5)/2 = 4.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace bench
