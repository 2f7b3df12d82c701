#pragma once

#include "common/result.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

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

// Turns WAV files into MP3 files in processes of their own. A run is started and not waited
// for; its end is announced by ended() and, when it failed, kept until taken. No two runs ever
// use one file at once.
class Mp3Encoder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts a run that reads wavPath and makes mp3Path; returns once the process is known to
    // run. Fails, starting nothing, when the encoder cannot be started or a run still uses
    // either file.
    virtual Status start(const QString &wavPath, const QString &mp3Path) = 0;
    // True while a run reads or writes that file.
    virtual bool isBusy(const QString &path) const = 0;
    virtual int runningCount() const = 0;
    // Failed runs since the last call, oldest first.
    virtual QList<EncoderEnd> takeFailures() = 0;

    // Handles events (the window stays responsive) until no run uses any of the paths, or the
    // deadline passes. False on timeout.
    bool waitUntilFree(const QStringList &paths,
                       QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // The same until no run is left.
    bool waitForAll(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

Q_SIGNALS:
    void ended(const sonavell::EncoderEnd &end);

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
    // answer means there is none.
    explicit LameEncoder(std::function<QString()> locate, QObject *parent = nullptr);
    // Runs still going are stopped; their partial files stay.
    ~LameEncoder() override;

    Status start(const QString &wavPath, const QString &mp3Path) override;
    bool isBusy(const QString &path) const override;
    int runningCount() const override;
    QList<EncoderEnd> takeFailures() override;

    static QString PartialPath(const QString &mp3Path);

private:
    struct Run
    {
        QProcess *process = nullptr; // a child of this object
        QString wavPath;
        QString mp3Path;
    };

    void finish(QProcess *process, int exitCode, QProcess::ExitStatus exitStatus);

    std::function<QString()> m_locate;
    std::vector<Run> m_runs;
    QList<EncoderEnd> m_failures;
};

} // namespace sonavell
