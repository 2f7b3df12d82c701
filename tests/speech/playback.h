#pragma once

// What the playback tests hold a recording against: a copy of what was sent to the real output.

#include "audiocheck.h"
#include "soundserver.h"

#include "platform/speech/pulseaudiooutput.h"

#include <QByteArray>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <mutex>
#include <vector>

namespace sonavell::test {

// A Status argument of a signal spy. (QVariant::value() would need a Status to be
// default-constructible.)
inline Status statusOf(const QSignalSpy &spy, int call)
{
    const QVariant &v = spy.at(call).at(0);
    if (v.metaType() != QMetaType::fromType<Status>())
        return Status::failure(QStringLiteral("not a Status"));
    return *static_cast<const Status *>(v.constData());
}

// The samples of a WAV file as the speech's file sink writes it: one 44-byte header.
inline std::vector<qint16> wavSamples(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray d = f.readAll();
    if (d.size() < 44 || !d.startsWith("RIFF") || d.mid(8, 4) != "WAVE" || d.mid(36, 4) != "data")
        return {};
    std::vector<qint16> samples(size_t(d.size() - 44) / 2);
    qFromLittleEndian<qint16>(d.constData() + 44, qsizetype(samples.size()), samples.data());
    return samples;
}

// Plays through the real output and keeps a copy of every call's samples, so the recording can
// be held against exactly what was sent. Read calls only once the speech has ended.
class CopyingOutput : public AudioSink
{
public:
    Status begin(const AudioFormat &format) override
    {
        calls.push_back({format, {}});
        return m_output.begin(format);
    }
    Status write(const qint16 *samples, qsizetype count) override
    {
        calls.back().samples.insert(calls.back().samples.end(), samples, samples + count);
        return m_output.write(samples, count);
    }
    Status finish() override { return m_output.finish(); }
    void watch(const StopSignal *stop) override { m_output.watch(stop); }

    std::vector<AudioBuffer> calls;

private:
    PulseAudioOutput m_output;
};

// Where the loud part of sent is in recorded, bit for bit; -1 when nowhere. The first tenth of
// a second of a stream is left out: the server may render it again when the stream joins the
// running sink, and the monitor then carries a mix.
inline qsizetype findExact(const std::vector<qint16> &recorded, const std::vector<qint16> &sent)
{
    const Span span = loudSpan(sent);
    if (span.empty() || span.last - span.first < SinkRate)
        return -1;
    const auto first = sent.begin() + span.first + SinkRate / 10;
    const auto last = sent.begin() + span.last + 1;
    const auto at = std::search(recorded.begin(), recorded.end(), first, last);
    return at == recorded.end() ? -1 : qsizetype(at - recorded.begin());
}

// Samples that findExact matches.
inline qsizetype exactLength(const std::vector<qint16> &sent)
{
    const Span span = loudSpan(sent);
    return span.empty() ? 0 : span.last + 1 - (span.first + SinkRate / 10);
}

} // namespace sonavell::test
