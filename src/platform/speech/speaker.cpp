#include "speaker.h"

#include "speech.h"

#include <QMetaObject>

namespace sonavell {

Speaker::Speaker(Speech &speech, QObject *parent)
    : QObject(parent), m_speech(speech), m_worker([this] { run(); })
{
}

Speaker::~Speaker()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_pending.reset();
    }
    m_stop.raise();
    m_changed.notify_all();
    m_worker.join();
    // A finished() still queued for this object goes with it.
}

void Speaker::start(const QString &text)
{
    start(text, m_speech.configuredVoiceName());
}

void Speaker::start(const QString &text, const QString &voiceName,
                    const std::optional<SpeechStyle> &style)
{
    stopAndWait();
    Job job{++m_lastJob, voiceName, text, style};
    m_runningJob = job.id;
    {
        std::lock_guard lock(m_mutex);
        m_pending = std::move(job);
    }
    m_changed.notify_all();
}

void Speaker::stop()
{
    stopAndWait();
}

void Speaker::stopAndWait()
{
    std::unique_lock lock(m_mutex);
    if (!m_busy && !m_pending)
        return;
    m_stop.raise();
    // A job not yet taken is still taken, and ends at once as stopped, so that every start()
    // gets its finished().
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_busy && !m_pending; });
    m_stop.reset();
}

bool Speaker::isSpeaking() const
{
    return m_runningJob != 0;
}

bool Speaker::wasStopped(const Status &status)
{
    return !status.ok() && status.error() == SpeechStoppedMessage;
}

void Speaker::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_quit || m_pending.has_value(); });
            if (m_quit)
                return;
            job = std::move(*m_pending);
            m_pending.reset();
            m_busy = true;
        }
        const Status status =
            m_speech.SpeakTextWithVoice(job.voiceName, job.text, m_stop, job.style);
        // Posted before the speaker can be destroyed: the destructor joins this thread first.
        QMetaObject::invokeMethod(
            this, [this, id = job.id, status] { report(id, status); }, Qt::QueuedConnection);
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_changed.notify_all();
    }
}

void Speaker::report(quint64 job, const Status &status)
{
    if (job == m_runningJob)
        m_runningJob = 0;
    Q_EMIT finished(status);
}

} // namespace sonavell
