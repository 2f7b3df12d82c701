/*
 * Turns one batch of narrations into MP3 files: each added item renders its WAV on a bounded
 * thread pool, settle() then starts its encoder on the calling thread, and items leave the queue
 * strictly in the order they were added. A private event loop is quit by every finished rendering
 * and every encoder end, so each wait rechecks its condition. The encoder's end writes the tags
 * and records the made file under its track.
 */
#include "narration/batch.h"

#include "common/filehelpers.h"
#include "platform/mp3encoder.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace sonavell {

BatchNarration PrepareBatchNarration(const ItemNarration &narration, const QString &batchTitle,
                                     Mp3Writer &writer)
{
    return BatchNarration{writer.PrepareFiles(batchTitle), narration.body, narration.tags,
                          narration.voiceName};
}

Status AddMadeToPlaylist(const QString &playlistPath, const std::map<int, PlaylistEntry> &made)
{
    if (playlistPath.isEmpty() || made.empty())
        return Status::success();
    QList<PlaylistEntry> files;
    // std::map iterates by ascending track, so the playlist follows batch order even when encoders
    // end out of order.
    for (const auto &[track, entry] : made)
        files.append(entry);
    return AddToPlaylist(playlistPath, files);
}

NarrationBatch::NarrationBatch(Mp3Writer &writer, Mp3Encoder &encoder, int limit, Finished finished)
    : m_writer(writer), m_encoder(encoder), m_finished(std::move(finished))
{
    // A limit of zero or less still allows one worker.
    m_pool.setMaxThreadCount(std::max(1, limit));
    // The handle is kept so that stopTagging, and with it the destructor, can cut encoder ends off
    // from this object.
    m_tagging = QObject::connect(&m_encoder, &Mp3Encoder::ended, &m_loop,
                                 [this](const EncoderEnd &end) { encoderEnded(end); });
}

NarrationBatch::~NarrationBatch()
{
    stopTagging();
    m_pool.waitForDone();
}

void NarrationBatch::add(const QString &caption, const Result<BatchNarration> &narration)
{
    // Tracks start at 1 and also advance for failed items, so a track is always the item's place
    // in the batch.
    const int track = ++m_track;
    Item &item = m_items.emplace_back();
    item.caption = caption;
    // The failure is set at once, but settle() hands it on only when every earlier item has
    // finished.
    if (!narration) {
        item.status = Status::failure(narration.error());
        settle();
        return;
    }
    Mp3Tags tags = narration->tags;
    tags.track = track;
    // This is the spelling encoderEnded and waitForEncoders look files up by.
    const QString mp3 = CleanAbsolutePath(narration->job.mp3Path);
    m_tagsOfFile.insert(mp3, tags);
    m_itemOfFile.insert(mp3, caption);
    item.job = narration->job;
    item.watcher = std::make_unique<QFutureWatcher<Status>>();
    QObject::connect(item.watcher.get(), &QFutureWatcher<Status>::finished, &m_loop,
                     &QEventLoop::quit);
    // Job, body and voice are captured by value because the lambda runs on a pool thread after add
    // returns.
    item.watcher->setFuture(QtConcurrent::run(
        &m_pool, [&writer = m_writer, job = narration->job, body = narration->body,
                  voice = narration->voiceName] { return writer.RenderWav(job, body, voice); }));
}

void NarrationBatch::waitForRoom()
{
    // Settle gives a finished rendering its status, which takes it out of the count: with a limit
    // of 2, this returns once one of two renderings has ended.
    waitUntil([this] { return rendering() < m_pool.maxThreadCount(); });
}

void NarrationBatch::waitForAll()
{
    waitUntil([this] { return m_items.empty(); });
}

bool NarrationBatch::waitForEncoders()
{
    // The file list is taken once, so files added during the wait are not waited on.
    const QStringList files = m_itemOfFile.keys();
    const auto busy = [&] {
        return std::any_of(files.begin(), files.end(),
                           [&](const QString &file) { return m_encoder.isBusy(file); });
    };
    // The batch's loop, woken by every encoder's end, so that stopWaiting() ends it too.
    while (!m_stopWaiting && busy()) {
        if (m_loop.exec() < 0) {
            // The application has quit: no event comes any more, so block on the processes.
            m_encoder.waitUntilFree(files);
            break;
        }
    }
    // The failures are reported under the item's caption, or under the path when no item of this
    // batch made that file.
    for (const EncoderEnd &end : m_encoder.takeFailures()) {
        const QString file = CleanAbsolutePath(end.mp3Path);
        m_failures.append({m_itemOfFile.value(file, file), end.error});
    }
    // This is false when stopWaiting() ended the loop while an encoder still runs.
    return !busy();
}

void NarrationBatch::stopWaiting()
{
    // The flag is never cleared, so later waits for encoders return at once.
    m_stopWaiting = true;
    m_loop.quit();
}

void NarrationBatch::stopTagging()
{
    QObject::disconnect(m_tagging);
}

void NarrationBatch::addToPlaylist(const QString &playlistPath)
{
    // A playlist failure names no item: it is a file problem, not a lost item.
    if (const Status added = AddMadeToPlaylist(playlistPath, m_made); !added)
        m_fileProblems.append({QString(), added.error()});
}

int NarrationBatch::rendering() const
{
    return int(std::count_if(m_items.begin(), m_items.end(), [](const Item &item) {
        // The status test comes first because an item that failed in add() has no watcher.
        return !item.status && !item.watcher->future().isFinished();
    }));
}

void NarrationBatch::settle()
{
    for (Item &item : m_items) {
        if (item.status || !item.watcher->future().isFinished())
            continue;
        // A successful rendering's status is replaced by that of the encoder start, and a failed
        // one keeps its own failure.
        const Status rendered = item.watcher->future().result();
        item.status =
            rendered ? m_writer.ConvertWavToMp3(item.job.wavPath, item.job.mp3Path) : rendered;
    }
    // Only settled items at the front leave: with items 1, 2 and 3 where 2 and 3 are settled and 1
    // still renders, none leave until 1 settles, and then all three do in order.
    while (!m_items.empty() && m_items.front().status) {
        const Item item = std::move(m_items.front());
        m_items.pop_front();
        if (!*item.status)
            m_failures.append({item.caption, item.status->error()});
        if (m_finished)
            m_finished(item.caption, *item.status);
    }
}

void NarrationBatch::waitUntil(const std::function<bool()> &done)
{
    settle();
    while (!done()) {
        // Once the application has quit, exec() returns at once: block on a rendering instead
        // of spinning.
        if (m_loop.exec() < 0) {
            // The wait blocks on the oldest unsettled item only, then settles and checks again.
            for (Item &item : m_items) {
                if (!item.status) {
                    item.watcher->future().waitForFinished();
                    break;
                }
            }
        }
        settle();
    }
}

void NarrationBatch::encoderEnded(const EncoderEnd &end)
{
    // Whatever ended, a wait for encoders looks again.
    m_loop.quit();
    // Ends of files that are not this batch's, or whose tags are already gone, stop after waking
    // the loop.
    const QString file = CleanAbsolutePath(end.mp3Path);
    const auto tags = m_tagsOfFile.constFind(file);
    if (tags == m_tagsOfFile.cend())
        return;
    if (end.ok) {
        // The file is a valid MP3 without them: the item is saved.
        if (const Status tagged = WriteMp3Tags(end.mp3Path, *tags); !tagged)
            m_fileProblems.append({m_itemOfFile.value(file), tagged.error()});
        // An encoder that ended with a failure adds no made file, but its tags are still dropped
        // below.
        m_made[tags->track] = {end.mp3Path, tags->title, Mp3Seconds(end.mp3Path)};
    }
    // Erasing the tags means a second end reported for the same file is ignored.
    m_tagsOfFile.erase(tags);
}

} // namespace sonavell
