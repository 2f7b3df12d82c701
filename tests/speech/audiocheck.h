#pragma once

// Measurements on rendered or recorded 16-bit mono audio, shared by the speech tests.

#include "platform/speech/audiosink.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace sonavell::test {

// Louder than the hiss a voice leaves around its words.
constexpr int LoudLevel = 300;

struct Span
{
    qsizetype first = -1;
    qsizetype last = -1;
    bool empty() const { return first < 0; }
};

inline Span loudSpan(const std::vector<qint16> &s, int level = LoudLevel)
{
    Span span;
    for (qsizetype i = 0; i < qsizetype(s.size()); ++i) {
        if (std::abs(int(s[i])) >= level) {
            if (span.first < 0)
                span.first = i;
            span.last = i;
        }
    }
    return span;
}

// Seconds from the first to the last loud sample: the speech without the quiet around it.
inline double speechSeconds(const AudioBuffer &a)
{
    const Span span = loudSpan(a.samples);
    return span.empty() ? 0.0 : double(span.last - span.first + 1) / a.format.sampleRate;
}

// The longest quiet stretch between the first and the last loud sample, in milliseconds.
inline int longestGapMsec(const AudioBuffer &a)
{
    const Span span = loudSpan(a.samples);
    if (span.empty())
        return 0;
    qsizetype longest = 0;
    qsizetype run = 0;
    for (qsizetype i = span.first; i <= span.last; ++i) {
        if (std::abs(int(a.samples[i])) < LoudLevel) {
            ++run;
            longest = std::max(longest, run);
        } else {
            run = 0;
        }
    }
    return int(longest * 1000 / a.format.sampleRate);
}

inline double rms(const std::vector<qint16> &s, qsizetype from, qsizetype to)
{
    if (to <= from)
        return 0.0;
    double sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

inline int maxAbs(const std::vector<qint16> &s)
{
    int m = 0;
    for (qint16 v : s)
        m = std::max(m, std::abs(int(v)));
    return m;
}

inline double zeroCrossingRate(const std::vector<qint16> &s)
{
    if (s.size() < 2)
        return 0.0;
    qsizetype crossings = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if ((s[i - 1] < 0) != (s[i] < 0))
            ++crossings;
    }
    return double(crossings) / double(s.size());
}

// eSpeak NG carries its wave generator's phase from one call to the next, so two renderings of
// one text by one voice differ in their samples but not in length or pitch. Flite's are equal.
inline bool sameRendering(const std::vector<qint16> &a, const std::vector<qint16> &b, bool exact)
{
    if (exact || a.empty() || b.empty())
        return a == b;
    const double lengthRatio = double(a.size()) / double(b.size());
    const double pitchRatio = zeroCrossingRate(a) / zeroCrossingRate(b);
    return std::abs(lengthRatio - 1.0) < 0.01 && std::abs(pitchRatio - 1.0) < 0.02;
}

} // namespace sonavell::test
