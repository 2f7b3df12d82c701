#pragma once

#include "common/result.h"
#include "narration/mp3writer.h"
#include "narration/narration.h"
#include "narration/playlist.h"
#include "platform/mp3tags/mp3tags.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace sonavell {

class Mp3Encoder;
struct EncoderEnd;

// An item of a batch that could not be saved, or a file of it with a problem, and why.
struct BatchFailure
{
    QString item; // the item's name as the batch was told it (the tree's caption); may be empty
    QString reason;
};

// An item of a batch made ready: its narration and the files it becomes.
struct BatchNarration
{
    Mp3Job job;
    QString body;
    Mp3Tags tags;
    QString voiceName; // empty: the configured voice
};

// The narration readied for a batch under its title, already made unique among the batch's
// titles (UniqueBatchTitle): its files prepared by the writer.
BatchNarration PrepareBatchNarration(const ItemNarration &narration, const QString &batchTitle,
                                     Mp3Writer &writer);

// Adds the files a batch made, in batch order, to the playlist; nothing when there is no
// playlist path or no file.
[[nodiscard]] Status AddMadeToPlaylist(const QString &playlistPath,
                                       const std::map<int, PlaylistEntry> &made);

// The narrations of one batch on their way: up to a limit render at once on workers while the
// caller composes the next, each one's encoder starts as its rendering ends, and the items finish
// in the order they were added. The encoder's end puts the tags into each file; a file that could
// not be tagged stays a valid MP3 and is told as a file problem, apart from the items that
// failed. Waiting runs a local event loop, so the caller's events (a window's included) are
// handled meanwhile.
class NarrationBatch
{
public:
    // Told of each item as it finishes: the rendering's or the encoder start's failure, or
    // success once the encoder has it.
    using Finished = std::function<void(const QString &caption, const Status &status)>;

    NarrationBatch(Mp3Writer &writer, Mp3Encoder &encoder, int limit, Finished finished = {});
    // Only after every rendering has finished: a rendering never outlives its batch.
    ~NarrationBatch();
    NarrationBatch(const NarrationBatch &) = delete;
    NarrationBatch &operator=(const NarrationBatch &) = delete;

    // The next item, in batch order (its track number); one that could not be made ready
    // finishes with its failure in its turn.
    void add(const QString &caption, const Result<BatchNarration> &narration);
    // Until fewer than the limit render.
    void waitForRoom();
    // Until every item has finished rendering and has its encoder.
    void waitForAll();
    // Until the encoders of the batch's files have ended, or stopWaiting(); their failures join
    // the batch's. False when it was stopped with runs still going.
    bool waitForEncoders();
    // Ends the wait for encoders at once, the one going on now and any later one: whoever
    // waits is going away.
    void stopWaiting();
    // No more tags are written: files whose encoder ends later stay without them.
    void stopTagging();

    // The items that could not be saved, each once.
    const QList<BatchFailure> &failures() const { return m_failures; }
    // Problems with files that were made (tags, the playlist): no item is lost by them.
    const QList<BatchFailure> &fileProblems() const { return m_fileProblems; }
    // The files made, tagged or not, by their place in the batch.
    const std::map<int, PlaylistEntry> &made() const { return m_made; }
    // Adds the files made, in batch order, to the playlist; nothing when no path or no file.
    void addToPlaylist(const QString &playlistPath);

private:
    struct Item
    {
        QString caption;
        Mp3Job job;
        std::unique_ptr<QFutureWatcher<Status>> watcher;
        std::optional<Status> status; // set once the encoder has it or it failed
    };

    int rendering() const;
    void settle();
    void waitUntil(const std::function<bool()> &done);
    void encoderEnded(const EncoderEnd &end);

    Mp3Writer &m_writer;
    Mp3Encoder &m_encoder;
    Finished m_finished;
    QThreadPool m_pool;
    QEventLoop m_loop;
    std::deque<Item> m_items;
    int m_track = 0;
    // Keyed by the MP3 file's CleanAbsolutePath, the spelling the encoder reports.
    QHash<QString, QString> m_itemOfFile; // MP3 file -> the item's caption
    QHash<QString, Mp3Tags> m_tagsOfFile; // until its encoder has ended
    std::map<int, PlaylistEntry> m_made;
    QList<BatchFailure> m_failures;
    QList<BatchFailure> m_fileProblems;
    QMetaObject::Connection m_tagging;
    bool m_stopWaiting = false;
};

} // namespace sonavell
