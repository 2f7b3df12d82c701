// The commands that read items and narrate them: Speak Selected Item and Save to MP3.
#include "shell/frmmain.h"

#include "narration/narration.h"
#include "narration/playlist.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QThreadPool>
#include <QTreeWidget>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace sonavell {

namespace {

// Holds the window's guard for one command.
class BusyScope
{
public:
    explicit BusyScope(bool &busy) : m_busy(busy) { m_busy = true; }
    ~BusyScope() { m_busy = false; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    bool &m_busy;
};

// The narrations of one batch on their way: up to a limit render at once on workers while the
// window thread composes the next, each one's encoder starts as its rendering ends, and the
// items finish in the order they were added.
class BatchRenderings
{
public:
    // Told of each item as it finishes: the rendering's or the encoder start's failure, or
    // success once the encoder has it.
    using Finished = std::function<void(const QString &caption, const Status &status)>;

    BatchRenderings(Mp3Writer &writer, int limit, Finished finished)
        : m_writer(writer), m_finished(std::move(finished))
    {
        m_pool.setMaxThreadCount(limit);
    }
    // Only after every item has finished: a rendering never outlives its batch.
    ~BatchRenderings() { m_pool.waitForDone(); }
    BatchRenderings(const BatchRenderings &) = delete;
    BatchRenderings &operator=(const BatchRenderings &) = delete;

    // An item that could not be made ready finishes with its failure in its turn.
    void add(const QString &caption, const Result<BatchNarration> &narration)
    {
        Item &item = m_items.emplace_back();
        item.caption = caption;
        if (!narration) {
            item.status = Status::failure(narration.error());
            settle();
            return;
        }
        item.job = narration->job;
        item.watcher = std::make_unique<QFutureWatcher<Status>>();
        QObject::connect(item.watcher.get(), &QFutureWatcher<Status>::finished, &m_loop,
                         &QEventLoop::quit);
        item.watcher->setFuture(
            QtConcurrent::run(&m_pool, [&writer = m_writer, job = narration->job,
                                        body = narration->body, voice = narration->voiceName] {
                return writer.RenderWav(job, body, voice);
            }));
    }
    // The window's events are handled meanwhile.
    void waitForRoom()
    {
        waitUntil([this] { return rendering() < m_pool.maxThreadCount(); });
    }
    void waitForAll()
    {
        waitUntil([this] { return m_items.empty(); });
    }

private:
    struct Item
    {
        QString caption;
        Mp3Job job;
        std::unique_ptr<QFutureWatcher<Status>> watcher;
        std::optional<Status> status; // set once the encoder has it or it failed
    };

    int rendering() const
    {
        return int(std::count_if(m_items.begin(), m_items.end(), [](const Item &item) {
            return !item.status && !item.watcher->future().isFinished();
        }));
    }

    void settle()
    {
        for (Item &item : m_items) {
            if (item.status || !item.watcher->future().isFinished())
                continue;
            const Status rendered = item.watcher->future().result();
            item.status =
                rendered ? m_writer.ConvertWavToMp3(item.job.wavPath, item.job.mp3Path) : rendered;
        }
        while (!m_items.empty() && m_items.front().status) {
            const Item item = std::move(m_items.front());
            m_items.pop_front();
            m_finished(item.caption, *item.status);
        }
    }

    void waitUntil(const std::function<bool()> &done)
    {
        settle();
        while (!done()) {
            // Once the application has quit, exec() returns at once: block on a rendering
            // instead of spinning.
            if (m_loop.exec() < 0) {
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

    Mp3Writer &m_writer;
    Finished m_finished;
    QThreadPool m_pool;
    QEventLoop m_loop;
    std::deque<Item> m_items;
};

} // namespace

NarrationContext frmMain::narrationContext() const
{
    return {QDateTime(),
            [&speech = m_services.speech](const QString &voiceName) {
                return speech.voiceLanguage(voiceName);
            },
            &m_languageVoices};
}

Status frmMain::SpeakSingleNode(const MessageType &strMessageType, const RecID &RecID)
{
    auto narration = ComposeNarration(strMessageType, RecID, m_services.session, m_services.items,
                                      m_services.settings, narrationContext());
    if (!narration)
        return Status::failure(narration.error());
    if (narration->voiceName.isEmpty())
        m_services.speaker.start(narration->body);
    else
        m_services.speaker.start(narration->body, narration->voiceName);
    return Status::success();
}

Result<BatchNarration> frmMain::SaveSingleNodeToDisk(const MessageType &strMessageType,
                                                     const RecID &RecID, QSet<QString> &batchTitles)
{
    auto narration = ComposeNarration(strMessageType, RecID, m_services.session, m_services.items,
                                      m_services.settings, narrationContext());
    if (!narration)
        return Result<BatchNarration>::failure(narration.error());
    const QString title = UniqueBatchTitle(narration->title, batchTitles);
    return BatchNarration{m_services.writer.PrepareFiles(title), narration->body, narration->tags,
                          narration->voiceName};
}

void frmMain::speakSelected()
{
    if (m_busy)
        return;
    auto target = speakTarget();
    if (!target)
        return;
    Q_EMIT speakRequested(*target);
    const BusyScope busy(m_busy);
    // Silent at its first failure: a new item stops the one being spoken, even when it cannot
    // be read itself.
    if (!SpeakSingleNode(target->messageType, target->recId))
        m_services.speaker.stop();
}

void frmMain::saveSelected()
{
    Q_EMIT saveRequested();
    SaveSelectedNodesToDisk();
}

void frmMain::SaveSelectedNodesToDisk()
{
    if (m_busy)
        return;
    const BusyScope busy(m_busy);
    m_batchFailures.clear();
    m_status = new frmStatus(this);

    // A node whose check state cannot be read counts as checked, in both passes alike.
    const auto checked = [](const QTreeWidgetItem *node) {
        return node->checkState(0) != Qt::Unchecked;
    };
    int total = 0;
    for (int i = 0; i < m_tv->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *folder = m_tv->topLevelItem(i);
        for (int c = 0; c < folder->childCount(); ++c)
            total += checked(folder->child(c)) ? 1 : 0;
    }

    m_status->show();
    m_status->setRange(0, total);
    QSet<QString> titles;
    QHash<QString, QString> itemOfFile; // MP3 file -> the item's caption
    QHash<QString, Mp3Tags> tagsOfFile; // until its encoder has ended
    std::map<int, PlaylistEntry> made;  // the files made, by their place in the batch
    // Tags go into a file once its encoder made it; a file that could not be tagged stays a
    // valid MP3 and is told with the failures.
    const QMetaObject::Connection tagging =
        connect(&m_services.encoder, &Mp3Encoder::ended, this, [&](const EncoderEnd &end) {
            const auto tags = tagsOfFile.constFind(end.mp3Path);
            if (tags == tagsOfFile.cend())
                return;
            if (end.ok) {
                if (const Status tagged = WriteMp3Tags(end.mp3Path, *tags); !tagged)
                    m_batchFailures.append({itemOfFile.value(end.mp3Path), tagged.error()});
                made[tags->track] = {end.mp3Path, tags->title, Mp3Seconds(end.mp3Path)};
            }
            tagsOfFile.erase(tags);
        });
    int done = 0;
    BatchRenderings renderings(m_services.writer, m_renderLimit,
                               [&](const QString &caption, const Status &status) {
                                   if (!status)
                                       m_batchFailures.append({caption, status.error()});
                                   ++done;
                                   if (!m_status)
                                       return;
                                   m_status->setProgress(done);
                                   m_status->repaintNow();
                                   Q_EMIT batchItemDone();
                               });
    int track = 0; // the item's place in the batch
    for (int i = 0; i < m_tv->topLevelItemCount() && !m_closeAfterBatch; ++i) {
        QTreeWidgetItem *folder = m_tv->topLevelItem(i);
        // Children are looked at as the walk reaches them: a check changed meanwhile counts.
        for (int c = 0; c < folder->childCount() && !m_closeAfterBatch; ++c) {
            QTreeWidgetItem *child = folder->child(c);
            m_status->setFolderLine(QStringLiteral("Processing ") + folder->text(0));
            m_status->repaintNow();
            if (!checked(child))
                continue;
            QCoreApplication::processEvents();
            if (!m_status || m_closeAfterBatch)
                break;
            // The next item is composed while earlier ones render, but no more render at once
            // than the limit.
            renderings.waitForRoom();
            if (!m_status || m_closeAfterBatch)
                break;
            m_status->setItemLine(QStringLiteral("Now Converting ") + child->text(0));
            m_status->repaintNow();
            const QString caption = child->text(0);
            const QSet<QString> before = titles;
            const Result<BatchNarration> narration =
                SaveSingleNodeToDisk(folder->data(0, NodeRole::Key).toString(),
                                     child->data(0, NodeRole::Tag).toString(), titles);
            ++track;
            if (narration) {
                Mp3Tags tags = narration->tags;
                tags.track = track;
                tagsOfFile.insert(narration->job.mp3Path, tags);
            }
            renderings.add(caption, narration);
            for (const QString &t : titles - before)
                itemOfFile.insert(m_services.writer.Mp3Path(t), caption);
            Q_EMIT batchItemStarted();
            QCoreApplication::processEvents();
            if (!m_status)
                break;
        }
    }
    // What is in flight finishes, also when the window is closing: no item is left half made.
    renderings.waitForAll();
    if (m_status)
        m_status->hide();
    QCoreApplication::processEvents();

    if (!m_closeAfterBatch) {
        // The device transfer and the file browser see finished files only.
        if (!m_services.encoder.waitUntilFree(itemOfFile.keys()))
            m_batchFailures.append({QString(), QStringLiteral("the encoder did not finish")});
        for (const EncoderEnd &end : m_services.encoder.takeFailures())
            m_batchFailures.append({itemOfFile.value(end.mp3Path, end.mp3Path), end.error});
        AddToPlaylist(made);
        StartDeviceTransfer();
        OpenStorageFolder();
        QCoreApplication::processEvents();
    }
    // A window closing during the batch does not wait for its last encoders: their files stay
    // without tags.
    disconnect(tagging);
    delete m_status;

    if (!m_batchFailures.isEmpty() && !m_closeAfterBatch) {
        QStringList lines;
        for (const BatchFailure &f : std::as_const(m_batchFailures))
            lines.append(f.item.isEmpty() ? f.reason : f.item + QStringLiteral(": ") + f.reason);
        auto *box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("Sonavell"),
                            QStringLiteral("%1 of %2 items could not be saved as MP3 files.")
                                .arg(m_batchFailures.size())
                                .arg(total),
                            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("msgBatchFailures"));
        box->setAccessibleName(QStringLiteral("Items not saved"));
        box->setDetailedText(lines.join(QLatin1Char('\n')));
        box->setInformativeText(lines.mid(0, 10).join(QLatin1Char('\n')));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    Q_EMIT batchFinished();
    if (m_closeAfterBatch)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void frmMain::AddToPlaylist(const std::map<int, PlaylistEntry> &made)
{
    const QString playlist =
        PlaylistPath(m_services.writer.StorageFolder(),
                     m_services.settings.read(Section::Storage, Key::PlaylistName, QString()));
    if (playlist.isEmpty() || made.empty())
        return;
    QList<PlaylistEntry> files;
    for (const auto &[track, entry] : made)
        files.append(entry);
    if (const Status added = sonavell::AddToPlaylist(playlist, files); !added)
        m_batchFailures.append({QString(), added.error()});
}

void frmMain::StartDeviceTransfer()
{
    auto folder = GetRegistryString(m_services.registry, RegistryKey::MediaPlayer,
                                    QStringLiteral("Installation DirectoryLFN"));
    // No media player folder: there is nothing to start, and the folder still opens.
    if (!folder || folder->isEmpty())
        return;
    m_services.processes.startDetached(*folder + QStringLiteral("/wmplayer"),
                                       {QStringLiteral("/Task:PortableDevice")},
                                       WindowMode::NormalWithFocus);
}

void frmMain::OpenStorageFolder()
{
    m_services.desktop.openUrl(QUrl::fromLocalFile(m_services.writer.StorageFolder()));
}

} // namespace sonavell
