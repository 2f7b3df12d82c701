#include "speech.h"

#include "espeakengine.h"
#include "fliteengine.h"
#include "wavfile.h"

#include <algorithm>

namespace sonavell {

namespace {

// US English voices come first when a voice is chosen by name.
const QString PreferredLanguage = QStringLiteral("en-us");

} // namespace

SpeechEngines InstalledSpeechEngines()
{
    SpeechEngines engines;
    if (auto flite = FliteEngine::create())
        engines.push_back(std::move(*flite));
    if (auto espeak = EspeakEngine::create())
        engines.push_back(std::move(*espeak));
    return engines;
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
    if (candidates.empty() && name == FirstRunVoiceName) {
        for (const auto &engine : m_engines) {
            for (const VoiceInfo &voice : engine->voices())
                candidates.push_back({engine.get(), voice});
        }
    }
    if (candidates.empty())
        return Status::failure(QStringLiteral("No installed voice is named \"%1\"").arg(name));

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

Status SpeechVoice::speak(const QString &markup, AudioSink &sink)
{
    if (!m_engine)
        return Status::failure(QStringLiteral("No voice has been chosen"));
    return m_engine->speak(m_voiceId, markup, sink);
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

Status Speech::SpeakText(const QString &text)
{
    return speakAloud(configuredVoiceName(), text, nullptr);
}

Status Speech::SpeakTextWithVoice(const QString &voiceName, const QString &text,
                                  const StopSignal &stop)
{
    return speakAloud(voiceName, text, &stop);
}

Status Speech::speakAloud(const QString &voiceName, const QString &text, const StopSignal *stop)
{
    SpeechVoice voice(m_engines);
    if (Status s = voice.selectByName(voiceName); !s)
        return s;
    if (!m_audioOutput)
        return Status::failure(QStringLiteral("No sound output"));
    std::lock_guard lock(m_outputMutex);
    if (stop && stop->raised())
        return Status::failure(SpeechStoppedMessage);
    m_audioOutput->watch(stop);
    Status status = voice.speak(text, *m_audioOutput);
    m_audioOutput->watch(nullptr);
    if (!status && stop && stop->raised())
        return Status::failure(SpeechStoppedMessage);
    return status;
}

Status Speech::SpeakTextToFile(const QString &wavPath, const QString &text)
{
    std::lock_guard lock(m_fileVoiceMutex);
    if (!m_fileVoice)
        m_fileVoice = std::make_unique<SpeechVoice>(m_engines);
    if (Status s = m_fileVoice->selectByName(configuredVoiceName()); !s)
        return s;
    WavFileSink file(wavPath);
    return m_fileVoice->speak(text, file);
}

Result<QList<VoiceInfo>> Speech::GetInstalledVoices() const
{
    QList<VoiceInfo> table;
    for (const auto &engine : m_engines)
        table.append(engine->voices());
    if (table.isEmpty())
        return Result<QList<VoiceInfo>>::failure(QStringLiteral("No voice is installed"));
    return table;
}

} // namespace sonavell
