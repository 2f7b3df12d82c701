#pragma once

#include "audiosink.h"
#include "common/result.h"
#include "common/settings.h"
#include "speechengine.h"
#include "wavrenderer.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sonavell {

using SpeechEngines = std::vector<std::unique_ptr<SpeechEngine>>;

// Every engine that can be set up on this machine, Flite first (its natural US English voices
// lead the list), then eSpeak NG.
SpeechEngines InstalledSpeechEngines();

// Only the engine that owns the voice of that identifier, set up for that voice alone: quicker
// than InstalledSpeechEngines for a process that renders with one voice it was told.
Result<SpeechEngines> EnginesForVoice(const QString &voiceId);

// Renders markup with the voice of that identifier into a WAV file at wavPath, written as
// wavPath + ".part" and renamed when complete. A failure leaves no new, emptied or partial file.
Status RenderWavFile(const SpeechEngines &engines, const QString &voiceId, const QString &markup,
                     const QString &wavPath, const SpeechStyle &style = {});

// The settings' rows of the pace ("Rate") and the loudness ("Volume") of the voice.
const NumberSetting &RateSetting();
const NumberSetting &VolumeSetting();

// A pace and a loudness that stand in for the settings' (a command line's, for one run); each
// left empty is read from the settings.
struct StyleOverride
{
    std::optional<int> rate;
    std::optional<int> volume;
};

// The first-run voice name, which no voice here bears: it stands for the preferred US English
// voice.
inline const QString FirstRunVoiceName = QStringLiteral("Microsoft Mary");

// A voice chosen by name over all engines: "Name=" plus the name matches a voice's description
// (case aside), and among matches US English comes first.
class SpeechVoice
{
public:
    explicit SpeechVoice(const SpeechEngines &engines);

    Status selectByName(const QString &name);
    // The chosen voice's identifier; empty before a successful selection.
    QString voiceId() const;
    Status speak(const QString &markup, AudioSink &sink, const SpeechStyle &style = {});

private:
    const SpeechEngines &m_engines;
    SpeechEngine *m_engine = nullptr;
    QString m_voiceId;
};

// The program's three speech operations. The voice name, the pace and the loudness are read
// from the settings at every call, so a saved change applies to the very next one.
//
// Threads: any thread may call it, also two at once. Each engine makes speech for one caller at
// a time (a lock per engine library). A speech aloud is made on a thread of its own as fast as
// the engine goes and played as it comes, so a file rendering with the same engine waits only
// while the speech is being made, not while it is heard. The audio output plays one speech at
// a time.
class Speech : public WavRenderer
{
public:
    Speech(const SettingsStore &settings, SpeechEngines engines,
           std::unique_ptr<AudioSink> audioOutput);
    ~Speech() override;
    Speech(const Speech &) = delete;
    Speech &operator=(const Speech &) = delete;

    // Speaks through the audio output; returns when it has been heard.
    Status SpeakText(const QString &text);
    // The same with a voice named by the caller, ending early once stop is raised: the sound is
    // cut off and the result is a failure with SpeechStoppedMessage. A style given stands in for
    // the configured pace and loudness.
    Status SpeakTextWithVoice(const QString &voiceName, const QString &text, const StopSignal &stop,
                              const std::optional<SpeechStyle> &style = std::nullopt);
    // Renders into a WAV file at wavPath, replacing what is there. A failure leaves no new or
    // emptied file; an unknown voice fails before the file is touched.
    using WavRenderer::SpeakTextToFile;
    Status SpeakTextToFile(const QString &wavPath, const QString &text,
                           const QString &voiceName) override;
    // The identifier of the voice that SpeakTextToFile would render with now for that voice
    // name (empty: the configured one).
    Result<QString> fileVoiceId(const QString &voiceName = QString()) const;
    // The language of the voice SpeakTextToFile would render with for that voice name (empty:
    // the configured one), a lower-case tag; empty when no voice has that name.
    QString voiceLanguage(const QString &voiceName = QString()) const;
    // Every voice of every engine as (identifier, description); fails when there is none.
    Result<QList<VoiceInfo>> GetInstalledVoices() const;

    // The voice name as the settings hold it now.
    QString configuredVoiceName() const;
    // The pace and the loudness every speaking call uses now: the override's, else the
    // settings' (a hand-written value out of range as the nearest in range).
    SpeechStyle configuredStyle() const;
    // Set before anything is spoken; holds for the speech's life.
    void setStyleOverride(const StyleOverride &style) { m_styleOverride = style; }

private:
    Status speakAloud(const QString &voiceName, const QString &text, const StopSignal *stop,
                      const SpeechStyle &style);

    const SettingsStore &m_settings;
    StyleOverride m_styleOverride;
    SpeechEngines m_engines;
    std::mutex m_outputMutex; // one speech at a time on the output
    std::unique_ptr<AudioSink> m_audioOutput;
    std::mutex m_fileVoiceMutex;
    // Made by the first file rendering and kept for the later ones.
    std::unique_ptr<SpeechVoice> m_fileVoice;
};

} // namespace sonavell
