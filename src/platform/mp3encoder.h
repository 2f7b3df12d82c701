#pragma once

#include "common/result.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace sonavell {

// How one encoder run ended. The paths are absolute.
struct EncoderEnd
{
    QString wavPath;
    QString mp3Path;
    bool ok = false;
    // Why it failed, in words a summary can show.
    QString error;
};

// Turns WAV files into MP3 files in processes of their own, no more at once than a limit; the
// other runs wait and start in the order they were asked for. A run is not waited for; its end is
// announced by ended(), once for every run that start() accepted, and when it failed it is kept
// until taken. No two runs ever use one file at once, a waiting run included.
class Mp3Encoder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Accepts a run that reads wavPath and makes mp3Path: it starts now when fewer runs than the
    // limit are going, else it waits its turn. Fails, accepting nothing, when no encoder is
    // there, when a run still uses either file, or when a run to start now cannot be started. A
    // waiting run that cannot be started in its turn is a failure announced by ended().
    // The new file takes mp3Path's name only when the run ended well, in one step; until then
    // (and for good when the run fails, never runs or is stopped) the old file stays as it was.
    virtual Status start(const QString &wavPath, const QString &mp3Path) = 0;
    // True while a run, running or waiting, reads or writes that file.
    virtual bool isBusy(const QString &path) const = 0;
    // Runs whose process is going.
    virtual int runningCount() const = 0;
    // Runs waiting for their turn.
    virtual int queuedCount() const = 0;
    // Runs not ended yet, running or waiting.
    int leftCount() const { return runningCount() + queuedCount(); }
    // Failed runs since the last call, oldest first.
    virtual QList<EncoderEnd> takeFailures() = 0;
    // Ends every run now: waiting ones never start, running ones are stopped and what they
    // wrote is removed; the old MP3 files of both stay. Each ends as a failure, except a run that
    // had finished on its own, which keeps its MP3 file.
    virtual void stopAll() = 0;

    // Until no run uses any of the paths, or the deadline passes; false on timeout. While the
    // application's event loop can run, its events are handled meanwhile (the window stays
    // responsive); once the application has quit, this blocks on the processes themselves.
    bool waitUntilFree(const QStringList &paths,
                       QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // The same until no run is left.
    bool waitForAll(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

Q_SIGNALS:
    void ended(const sonavell::EncoderEnd &end);

protected:
    // Blocks, handling no events, until a run ends or the deadline passes or a short while has
    // gone by. False when no process runs, so there is nothing to wait on.
    virtual bool blockOnRuns(QDeadlineTimer deadline) = 0;

private:
    bool waitWhile(const std::function<bool()> &busy, QDeadlineTimer deadline);
};

// The program folder's own "lame" when that file is executable, else "lame" from PATH; empty
// when there is neither.
QString FindLame(const QString &programFolder);

// The LAME encoder, run as "lame -h -m s <wav> <partial>" with its output discarded. It writes
// next to the MP3 file (PartialPath) and the result takes the MP3 file's name only when the
// encoder ended well, so a crashed or failed run leaves a file that says what it is.
class LameEncoder : public Mp3Encoder
{
    Q_OBJECT
public:
    // locate names the program to run and is asked at every start (see FindLame); an empty
    // answer means there is none. At most as many runs go at once as the machine has cores.
    explicit LameEncoder(std::function<QString()> locate, QObject *parent = nullptr);
    // Runs still going are stopped, as by stopAll(), without announcing them.
    ~LameEncoder() override;

    Status start(const QString &wavPath, const QString &mp3Path) override;
    bool isBusy(const QString &path) const override;
    int runningCount() const override;
    int queuedCount() const override;
    QList<EncoderEnd> takeFailures() override;
    void stopAll() override;

    // How many runs may go at once, at least 1. Raising it starts waiting runs.
    void setMaxRunning(int count);
    int maxRunning() const { return m_maxRunning; }

    static QString PartialPath(const QString &mp3Path);

protected:
    bool blockOnRuns(QDeadlineTimer deadline) override;

private:
    struct Run
    {
        QString program;
        QString wavPath;
        QString mp3Path;
        QProcess *process = nullptr; // a child of this object while it runs
        bool stopping = false;
    };

    // Starts the run's process; the reason when it could not be started.
    Status launch(Run &run);
    // Starts waiting runs while there is room; those that cannot start end as failures.
    void launchQueued(QList<EncoderEnd> &ends);
    void finish(QProcess *process, int exitCode, QProcess::ExitStatus exitStatus);
    void announce(const QList<EncoderEnd> &ends);

    std::function<QString()> m_locate;
    int m_maxRunning;
    std::vector<Run> m_running;
    std::deque<Run> m_queue;
    QList<EncoderEnd> m_failures;
};

} // namespace sonavell
