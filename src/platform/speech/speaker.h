#pragma once

#include "audiosink.h"
#include "common/result.h"
#include "speechengine.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace sonavell {

class Speech;

// Speaks narrations aloud without holding the caller's thread: the synthesis streams into the
// sound output on a worker thread of the speaker's own, which lives as long as the speaker.
// Made and used on one thread (the GUI thread); finished() arrives there. The Speech must outlive
// the speaker.
class Speaker : public QObject
{
    Q_OBJECT

public:
    explicit Speaker(Speech &speech, QObject *parent = nullptr);
    // Stops what is being spoken, silences it and lets the worker go.
    ~Speaker() override;
    Speaker(const Speaker &) = delete;
    Speaker &operator=(const Speaker &) = delete;

    // Returns at once. The voice is the one the settings name now. A speech still going is
    // stopped first, so nothing of it is heard once this returns.
    void start(const QString &text);
    // The same with a voice named by the caller rather than the settings, and with a pace and
    // loudness of the caller's when given.
    void start(const QString &text, const QString &voiceName,
               const std::optional<SpeechStyle> &style = std::nullopt);
    // Ends the current speech: its sound is cut off and the worker has let go of the output
    // when this returns. Does nothing when nothing is being spoken.
    void stop();
    // From start() until the speech's finished() is emitted.
    bool isSpeaking() const;

    // Whether a finished() status is that of a stopped speech.
    static bool wasStopped(const Status &status);

Q_SIGNALS:
    // Once per start(): success when the whole text was heard, else SpeechStoppedMessage or
    // why it failed.
    void finished(sonavell::Status status);

private:
    struct Job
    {
        quint64 id = 0;
        QString voiceName;
        QString text;
        std::optional<SpeechStyle> style;
    };

    void run();
    // The worker is idle and holds nothing once this returns.
    void stopAndWait();
    void report(quint64 job, const Status &status);

    Speech &m_speech;
    StopSignal m_stop;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Job> m_pending; // handed over, not yet taken by the worker
    bool m_busy = false;          // the worker is speaking
    bool m_quit = false;

    // Only the owning thread reads and writes these.
    quint64 m_lastJob = 0;
    quint64 m_runningJob = 0; // the job whose finished() is still to come, or 0

    std::thread m_worker; // last: it starts once everything above is set up
};

} // namespace sonavell
