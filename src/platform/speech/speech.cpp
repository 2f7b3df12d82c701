/*
 * Speaks narrations aloud and renders them to wav files, choosing a voice by its description among
 * the installed engines. For speaking aloud, speakAloud runs the engine on a second thread into a
 * SampleQueue while the calling thread drains that queue into the sound output. A watched
 * StopSignal cuts off both the making and the playing. Speaking holds the output mutex, so one
 * speech at a time reaches the output. File rendering holds a separate mutex and reuses one
 * SpeechVoice, so a file can render while something is being spoken.
 */
#include "speech.h"

#include "espeakengine.h"
#include "fliteengine.h"
#include "wavfile.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sonavell {

namespace {

// US English voices come first when a voice is chosen by name.
const QString PreferredLanguage = QStringLiteral("en-us");

// Carries the samples from the thread that makes them to the one that plays them. The engine
// runs ahead as fast as it can, so it is held (and its lock, which a file rendering may be
// waiting for) only as long as the making takes, not as long as the listening.
class SampleQueue : public AudioSink
{
public:
    // stop may be null when speaking without a stop signal; refusal() then only looks at a cancel.
    explicit SampleQueue(const StopSignal *stop) : m_stop(stop) {}

    // Called on the making thread.
    Status begin(const AudioFormat &format) override
    {
        std::lock_guard lock(m_mutex);
        // Once the player has cancelled or the stop is raised, the engine's begin fails, and so
        // does every later write.
        if (Status s = refusal(); !s)
            return s;
        m_format = format;
        m_changed.notify_all();
        return Status::success();
    }
    Status write(const qint16 *samples, qsizetype count) override
    {
        std::lock_guard lock(m_mutex);
        if (Status s = refusal(); !s)
            return s;
        // The range constructor copies the samples. The queue has no bound, so the engine never
        // waits for the listener.
        m_chunks.emplace_back(samples, samples + count);
        m_changed.notify_all();
        return Status::success();
    }
    Status finish() override
    {
        std::lock_guard lock(m_mutex);
        // No refusal check is needed here. The flag only records that the engine closed its
        // stream, and playInto demands it before it reports success.
        m_finished = true;
        m_changed.notify_all();
        return Status::success();
    }
    // The engine has returned with this.
    void end(const Status &status)
    {
        std::lock_guard lock(m_mutex);
        // This also wakes a playInto still waiting for a format, so an engine that fails before
        // begin() does not leave the player blocked.
        m_end = status;
        m_changed.notify_all();
    }

    // Called on the playing thread: the player gave up, so the making ends at its next write.
    void cancel(const Status &why)
    {
        std::lock_guard lock(m_mutex);
        // There is no notify here: the making thread is not waiting on the queue, and it sees the
        // cancel at its next begin or write.
        m_cancelled = why;
    }
    // Plays everything into output until the engine has ended; the engine's failure, the
    // output's, or success once the output has finished.
    Status playInto(AudioSink &output)
    {
        std::unique_lock lock(m_mutex);
        // When the engine ended without calling begin, its status is the result. The output is
        // never opened in that case.
        m_changed.wait(lock, [this] { return m_format || m_end; });
        if (!m_format)
            return *m_end;
        const AudioFormat format = *m_format;
        // The lock is released while the output opens and while samples are written, so the engine
        // can keep queueing in the meantime.
        lock.unlock();
        if (Status s = output.begin(format); !s)
            return s;
        std::deque<std::vector<qint16>> taken;
        for (;;) {
            lock.lock();
            m_changed.wait(lock, [this] { return !m_chunks.empty() || m_end; });
            taken.swap(m_chunks);
            // The end counts only on a round that took no chunks. If the engine writes A and then
            // ends, the first round plays A, and the next round, finding the queue empty, sees the
            // end.
            const std::optional<Status> end = taken.empty() ? m_end : std::nullopt;
            // finish() comes before end(), because the engine returns after closing its stream.
            // Read under the same lock, the flag is therefore settled once the end is seen.
            const bool finished = m_finished;
            lock.unlock();
            for (const std::vector<qint16> &chunk : taken) {
                if (Status s = output.write(chunk.data(), qsizetype(chunk.size())); !s)
                    return s;
            }
            taken.clear();
            if (end) {
                if (!*end)
                    return *end;
                // An engine that reported success without ever calling finish() still counts as a
                // failure.
                return finished ? output.finish()
                                : Status::failure(QStringLiteral("The speech was not finished"));
            }
        }
    }

private:
    Status refusal() const
    {
        if (m_cancelled)
            return *m_cancelled;
        if (m_stop && m_stop->raised())
            return Status::failure(SpeechStoppedMessage);
        return Status::success();
    }

    const StopSignal *m_stop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<AudioFormat> m_format;
    std::deque<std::vector<qint16>> m_chunks;
    bool m_finished = false;
    std::optional<Status> m_end;
    std::optional<Status> m_cancelled;
};

} // namespace

SpeechEngines InstalledSpeechEngines()
{
    SpeechEngines engines;
    // Flite's voices are listed before eSpeak's, and that order decides ties in voice selection.
    if (auto flite = FliteEngine::create())
        engines.push_back(std::move(*flite));
    if (auto espeak = EspeakEngine::create())
        engines.push_back(std::move(*espeak));
    return engines;
}

Result<SpeechEngines> EnginesForVoice(const QString &voiceId)
{
    SpeechEngines engines;
    // A failure to create the claimed engine gives its error and no empty list.
    const auto take = [&](auto created) -> Result<SpeechEngines> {
        if (!created)
            return Result<SpeechEngines>::failure(created.error());
        engines.push_back(std::move(*created));
        return std::move(engines);
    };
    // A voice id that both engines claim goes to Flite.
    if (FliteEngine::claims(voiceId))
        return take(FliteEngine::create());
    if (EspeakEngine::claims(voiceId))
        return take(EspeakEngine::createFor(voiceId));
    return Result<SpeechEngines>::failure(
        QStringLiteral("No installed voice has the identifier \"%1\"").arg(voiceId));
}

SpeechVoice::SpeechVoice(const SpeechEngines &engines) : m_engines(engines) {}

Status SpeechVoice::selectByName(const QString &name)
{
    struct Candidate
    {
        SpeechEngine *engine;
        VoiceInfo voice;
    };
    std::vector<Candidate> candidates;
    for (const auto &engine : m_engines) {
        for (const VoiceInfo &voice : engine->voices()) {
            if (voice.description.compare(name, Qt::CaseInsensitive) == 0)
                candidates.push_back({engine.get(), voice});
        }
    }
    // Under the first-run name, when no voice carries that description, every installed voice
    // becomes a candidate.
    if (candidates.empty() && name == FirstRunVoiceName) {
        for (const auto &engine : m_engines) {
            for (const VoiceInfo &voice : engine->voices())
                candidates.push_back({engine.get(), voice});
        }
    }
    if (candidates.empty())
        return Status::failure(QStringLiteral("No installed voice is named \"%1\"").arg(name));

    // The first US English candidate wins, otherwise the first candidate in engine order.
    auto chosen = std::find_if(candidates.begin(), candidates.end(), [](const Candidate &c) {
        return c.voice.language == PreferredLanguage;
    });
    if (chosen == candidates.end())
        chosen = candidates.begin();
    m_engine = chosen->engine;
    m_voiceId = chosen->voice.id;
    return Status::success();
}

QString SpeechVoice::voiceId() const
{
    return m_voiceId;
}

Status SpeechVoice::speak(const QString &markup, AudioSink &sink, const SpeechStyle &style)
{
    if (!m_engine)
        return Status::failure(QStringLiteral("No voice has been chosen"));
    return m_engine->speak(m_voiceId, markup, sink, style);
}

const NumberSetting &RateSetting()
{
    return *NumberSettingOf(Section::Voice, Key::Rate);
}

const NumberSetting &VolumeSetting()
{
    return *NumberSettingOf(Section::Voice, Key::Volume);
}

Speech::Speech(const SettingsStore &settings, SpeechEngines engines,
               std::unique_ptr<AudioSink> audioOutput)
    : m_settings(settings), m_engines(std::move(engines)), m_audioOutput(std::move(audioOutput))
{
}

Speech::~Speech() = default;

QString Speech::configuredVoiceName() const
{
    return m_settings.read(Section::Voice, Key::Name);
}

SpeechStyle Speech::configuredStyle() const
{
    const auto value = [&](const std::optional<int> &given, const NumberSetting &setting) {
        // Only an override is clamped to the setting's range. A stored value comes back from
        // readNumber as it is.
        return given ? std::clamp(*given, setting.minimum, setting.maximum)
                     : m_settings.readNumber(setting);
    };
    return {value(m_styleOverride.rate, RateSetting()),
            value(m_styleOverride.volume, VolumeSetting())};
}

Status Speech::SpeakText(const QString &text)
{
    return speakAloud(configuredVoiceName(), text, nullptr, configuredStyle());
}

Status Speech::SpeakTextWithVoice(const QString &voiceName, const QString &text,
                                  const StopSignal &stop, const std::optional<SpeechStyle> &style)
{
    // A style given by the caller is used as it is, without clamping.
    return speakAloud(voiceName, text, &stop, style ? *style : configuredStyle());
}

Status Speech::speakAloud(const QString &voiceName, const QString &text, const StopSignal *stop,
                          const SpeechStyle &style)
{
    SpeechVoice voice(m_engines);
    // The voice is chosen before the output lock is taken, so a bad name fails without waiting for
    // another speech to end.
    if (Status s = voice.selectByName(voiceName); !s)
        return s;
    if (!m_audioOutput)
        return Status::failure(QStringLiteral("No sound output"));
    std::lock_guard lock(m_outputMutex);
    // A stop raised while this call waited for the lock ends it before the output is touched.
    if (stop && stop->raised())
        return Status::failure(SpeechStoppedMessage);
    m_audioOutput->watch(stop);
    SampleQueue queue(stop);
    // The lambda captures queue and voice by reference. That is sound because the thread is joined
    // before either goes out of scope.
    std::thread making([&] { queue.end(voice.speak(text, queue, style)); });
    Status status = queue.playInto(*m_audioOutput);
    // The cancel makes the engine give up at its next write instead of making the rest of a
    // narration nobody will hear.
    if (!status)
        queue.cancel(status);
    making.join();
    // The output stops watching before the lock is released, so a later speaker's stop cannot
    // reach this call's stream.
    m_audioOutput->watch(nullptr);
    // After a stop, any failure is reported as a stop, such as a write failing because the flush
    // cut it off.
    if (!status && stop && stop->raised())
        return Status::failure(SpeechStoppedMessage);
    return status;
}

Status RenderWavFile(const SpeechEngines &engines, const QString &voiceId, const QString &markup,
                     const QString &wavPath, const SpeechStyle &style)
{
    // The first engine offering the id renders it.
    const auto engine = std::find_if(engines.begin(), engines.end(),
                                     [&](const auto &e) { return e->hasVoice(voiceId); });
    if (engine == engines.end())
        return Status::failure(
            QStringLiteral("No installed voice has the identifier \"%1\"").arg(voiceId));
    WavFileSink file(wavPath, WavFileSink::Interim::PartFile);
    return (*engine)->speak(voiceId, markup, file, style);
}

Status Speech::SpeakTextToFile(const QString &wavPath, const QString &text,
                               const QString &voiceName)
{
    // A lock of its own, apart from the output lock, so file renderings queue only behind one
    // another.
    std::lock_guard lock(m_fileVoiceMutex);
    if (!m_fileVoice)
        m_fileVoice = std::make_unique<SpeechVoice>(m_engines);
    if (Status s =
            m_fileVoice->selectByName(voiceName.isEmpty() ? configuredVoiceName() : voiceName);
        !s)
        return s;
    return RenderWavFile(m_engines, m_fileVoice->voiceId(), text, wavPath, configuredStyle());
}

Result<QString> Speech::fileVoiceId(const QString &voiceName) const
{
    SpeechVoice voice(m_engines);
    // The same selection SpeakTextToFile makes, done on a fresh SpeechVoice so the shared file
    // voice is left untouched.
    if (Status s = voice.selectByName(voiceName.isEmpty() ? configuredVoiceName() : voiceName); !s)
        return Result<QString>::failure(s.error());
    return voice.voiceId();
}

QString Speech::voiceLanguage(const QString &voiceName) const
{
    const Result<QString> id = fileVoiceId(voiceName);
    if (!id)
        return QString();
    for (const auto &engine : m_engines) {
        for (const VoiceInfo &voice : engine->voices()) {
            if (voice.id == *id)
                return voice.language;
        }
    }
    return QString();
}

Result<QList<VoiceInfo>> Speech::GetInstalledVoices() const
{
    QList<VoiceInfo> table;
    for (const auto &engine : m_engines)
        table.append(engine->voices());
    // Having no voice at all is reported as a failure, not as an empty list.
    if (table.isEmpty())
        return Result<QList<VoiceInfo>>::failure(QStringLiteral("No voice is installed"));
    return table;
}

} // namespace sonavell
