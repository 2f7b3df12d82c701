// The commands that read items and narrate them: Speak Selected Item and Save to MP3.
#include "shell/frmmain.h"

#include "narration/narration.h"
#include "narration/playlist.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTreeWidget>
#include <QUrl>

#include <map>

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
    return PrepareBatchNarration(*narration, UniqueBatchTitle(narration->title, batchTitles),
                                 m_services.writer);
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
    int done = 0;
    NarrationBatch renderings(m_services.writer, m_services.encoder, m_renderLimit,
                              [&](const QString &, const Status &) {
                                  ++done;
                                  if (!m_status)
                                      return;
                                  m_status->setProgress(done);
                                  m_status->repaintNow();
                                  Q_EMIT batchItemDone();
                              });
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
            renderings.add(child->text(0),
                           SaveSingleNodeToDisk(folder->data(0, NodeRole::Key).toString(),
                                                child->data(0, NodeRole::Tag).toString(), titles));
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
        renderings.waitForEncoders();
        m_batchFailures = renderings.failures();
        AddToPlaylist(renderings.made());
        StartDeviceTransfer();
        OpenStorageFolder();
        QCoreApplication::processEvents();
    }
    // A window closing during the batch does not wait for its last encoders: their files stay
    // without tags.
    renderings.stopTagging();
    if (m_closeAfterBatch)
        m_batchFailures = renderings.failures();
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
    if (const Status added = AddMadeToPlaylist(playlist, made); !added)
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
