// The commands that read items and narrate them: Speak Selected Item and Save to MP3.
#include "shell/frmfinishing.h"
#include "shell/frmmain.h"
#include "shell/messagebox.h"

#include "common/filehelpers.h"
#include "common/valuetext.h"
#include "narration/narration.h"
#include "narration/playlist.h"
#include "platform/mp3encoder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <map>

namespace sonavell {

namespace {

// Holds the window's guard for one command.
class BusyScope
{
public:
    // The constructor sets the flag and the destructor clears it, so every return path of a
    // command releases the guard, early returns included. Copying is deleted so the flag is
    // cleared exactly once.
    explicit BusyScope(bool &busy) : m_busy(busy) { m_busy = true; }
    ~BusyScope() { m_busy = false; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    bool &m_busy;
};

} // namespace

// The context is a null QDateTime, a lookup from a voice name to its language through the speech
// service, and the cached voices per language. The service is captured by reference, so the
// context must not outlive this window.
NarrationContext frmMain::narrationContext() const
{
    return {QDateTime(),
            [&speech = m_services.speech](const QString &voiceName) {
                return speech.voiceLanguage(voiceName);
            },
            &m_languageVoices};
}

// A failed composition is returned without touching the speaker. An empty voice name uses the
// one-argument start; any other name is passed on to the speaker.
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

// The caller passes one title set for the whole batch to UniqueBatchTitle, which is what keeps two
// items of that batch apart.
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
    // While another command runs, the request is dropped rather than queued.
    if (m_busy)
        return;
    auto target = speakTarget();
    if (!target)
        return;
    // The signal goes out before the guard is taken.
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

// Counts the checked items, locks the storage folder, then walks the tree and hands each composed
// narration to a NarrationBatch, which renders up to m_renderLimit at once. It then waits for
// rendering and encoding to finish, records the failures, updates the playlist, releases the lock
// and hands the files over. Closing or stopping during the walk ends it after the current item.
// Closing also skips the hand-off and the message, and calls close again at the end.
void frmMain::SaveSelectedNodesToDisk()
{
    if (m_busy)
        return;
    const BusyScope busy(m_busy);
    // The previous batch's results are cleared first, because this batch may end early through the
    // lock failure below.
    m_batchFailures.clear();
    m_batchFileProblems.clear();
    m_stopBatch = false;
    // The status window is created and deleted here. m_status is a QPointer, so each step after
    // event processing checks whether the window still exists.
    m_status = new frmStatus(this);
    connect(m_status, &frmStatus::stopRequested, this, &frmMain::stopBatch);

    // A node whose check state cannot be read counts as checked, in both passes alike.
    const auto checked = [](const QTreeWidgetItem *node) {
        return node->checkState(0) != Qt::Unchecked;
    };
    // Only the children of top-level nodes are counted. For example, folders with 3 and 0 checked
    // children give the status bar a range of 0..3.
    int total = 0;
    for (int i = 0; i < m_tv->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *folder = m_tv->topLevelItem(i);
        for (int c = 0; c < folder->childCount(); ++c)
            total += checked(folder->child(c)) ? 1 : 0;
    }

    m_status->show();
    m_status->setRange(0, total);
    // When the folder cannot be locked, nothing renders, yet batchFinished is still emitted and a
    // pending close is resumed, just as at the normal end.
    if (!lockStorageFolder(m_services.writer.StorageFolder())) {
        delete m_status;
        Q_EMIT batchFinished();
        if (m_closeAfterBatch)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    QSet<QString> titles;
    int done = 0;
    // The callback runs once per finished item. It counts even when the status window is already
    // gone and then only skips the display.
    NarrationBatch renderings(m_services.writer, m_services.encoder, m_renderLimit,
                              [&](const QString &, const Status &) {
                                  ++done;
                                  if (!m_status)
                                      return;
                                  m_status->setProgress(done);
                                  m_status->repaintNow();
                                  Q_EMIT batchItemDone();
                              });
    // m_batch points at this stack object only for as long as it lives; it is reset before the
    // method returns.
    m_batch = &renderings;
    // Checked before each item and after each event pass, because processing events can close the
    // window or deliver Esc.
    const auto going = [this] { return m_status && !m_closeAfterBatch && !m_stopBatch; };
    for (int i = 0; i < m_tv->topLevelItemCount() && going(); ++i) {
        QTreeWidgetItem *folder = m_tv->topLevelItem(i);
        // Children are looked at as the walk reaches them: a check changed meanwhile counts.
        for (int c = 0; c < folder->childCount() && going(); ++c) {
            QTreeWidgetItem *child = folder->child(c);
            // The folder line is refreshed for every child, checked or not.
            m_status->setFolderLine(QStringLiteral("Processing ") + folder->text(0));
            m_status->repaintNow();
            if (!checked(child))
                continue;
            // Lets Esc and the close request arrive before the next item starts.
            QCoreApplication::processEvents();
            if (!going())
                break;
            // The next item is composed while earlier ones render, but no more render at once
            // than the limit.
            renderings.waitForRoom();
            if (!going())
                break;
            m_status->setItemLine(QStringLiteral("Now Converting ") + child->text(0));
            m_status->repaintNow();
            // The folder's Key gives the message type and the child's Tag gives the entry ID. A
            // composition failure goes to the batch as a failed Result.
            renderings.add(child->text(0),
                           SaveSingleNodeToDisk(folder->data(0, NodeRole::Key).toString(),
                                                child->data(0, NodeRole::Tag).toString(), titles));
            Q_EMIT batchItemStarted();
            QCoreApplication::processEvents();
        }
    }
    // What is in flight finishes, also when the window is closing: no item is left half made.
    renderings.waitForAll();

    // Skipped when the window is closing or when the status window is gone.
    if (!m_closeAfterBatch && m_status) {
        // The batch is at work until its encoders end: its window stays and counts them. The
        // device transfer and the file browser see finished files only.
        const auto showLeft = [this] {
            if (!m_status)
                return;
            m_status->setItemLine(frmFinishing::Text(m_services.encoder.leftCount()));
            m_status->repaintNow();
        };
        showLeft();
        // Each encoder end refreshes the remaining count. The status window is the connection's
        // context, and the connection is removed explicitly once the wait is over.
        const QMetaObject::Connection counting =
            connect(&m_services.encoder, &Mp3Encoder::ended, m_status, showLeft);
        // Ends at once when the window is closing.
        renderings.waitForEncoders();
        disconnect(counting);
    }
    if (m_status)
        m_status->hide();
    // Lets the hidden window leave the screen before the hand-off starts.
    QCoreApplication::processEvents();

    bool folderShown = true;
    if (!m_closeAfterBatch) {
        // Results are copied before the playlist adds its own problems and before the lock is
        // released.
        m_batchFailures = renderings.failures();
        m_batchFileProblems = renderings.fileProblems();
        AddToPlaylist(renderings.made());
        // The lock is released only after the encoders are done and the playlist is written; when
        // closing, this branch does not run and the lock stays held.
        m_folderLock.reset();
        // Stopped by the user: what was made stays, and nothing is handed over.
        if (!m_stopBatch) {
            // The phone is used only when the setting is on and the phone service reports it is
            // available; otherwise the device transfer starts. Only files present on disk are
            // sent, in the key order of made().
            if (m_services.settings.readFlag(Section::Phone, Key::SendWithKDEConnect) &&
                m_services.phone.available()) {
                QStringList files;
                for (const auto &[track, entry] : renderings.made())
                    if (QFileInfo::exists(entry.path))
                        files.append(entry.path);
                SendToPhone(files);
            } else {
                StartDeviceTransfer();
            }
            // Without a file browser the folder window never comes: the end is told instead.
            folderShown = OpenStorageFolder();
        }
        QCoreApplication::processEvents();
    }
    // A window closing during the batch does not wait for its last encoders: their files stay
    // without tags, and the storage folder stays locked until they end at exit.
    renderings.stopTagging();
    m_batch = nullptr;
    // When closing, the results are still recorded for lastBatchFailures, although nothing is told
    // to the user.
    if (m_closeAfterBatch) {
        m_batchFailures = renderings.failures();
        m_batchFileProblems = renderings.fileProblems();
    }
    // Deleting a QPointer that has already gone null does nothing.
    delete m_status;

    if (!m_closeAfterBatch)
        tellBatchFailures(total, folderShown);
    Q_EMIT batchFinished();
    if (m_closeAfterBatch)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void frmMain::stopBatch()
{
    // Only the first stop request changes anything; later Esc presses are ignored.
    if (m_stopBatch || !m_status)
        return;
    m_stopBatch = true;
    m_status->setFolderLine(QStringLiteral("Stopping after the current item"));
    m_status->repaintNow();
}

// Retries about every 100 ms until the lock is taken, tryLock reports an error, the wait in
// m_folderLockWait runs out, or the user stops or closes. With the 10000 ms default and another
// export holding the folder, that is roughly a hundred tries before the warning.
bool frmMain::lockStorageFolder(const QString &folder)
{
    MakeFolder(folder);
    auto lock = std::make_unique<StorageFolderLock>();
    const QDeadlineTimer deadline(m_folderLockWait);
    QString reason;
    for (bool told = false;;) {
        const Result<bool> locked = lock->tryLock(folder);
        // true means the lock is held; false means someone else holds it, so the loop tries again;
        // a failure is an error that waiting will not cure.
        if (locked && *locked) {
            m_folderLock = std::move(lock);
            return true;
        }
        if (!locked) {
            reason = locked.error();
            break;
        }
        if (deadline.hasExpired() || !m_status || m_closeAfterBatch || m_stopBatch)
            break;
        // The waiting message is shown once, on the first failed try, not on every retry.
        if (!told) {
            told = true;
            m_status->setFolderLine(QStringLiteral("Waiting for another export into this folder"));
            m_status->setItemLine(QDir::toNativeSeparators(folder));
            m_status->repaintNow();
        }
        // The window stays responsive meanwhile; the status window's Esc ends the wait.
        QEventLoop pause;
        // A local event loop runs for 100 ms instead of sleeping, so Esc and close requests are
        // still delivered.
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }
    // When the user stopped the batch or is closing the window, no warning follows.
    if (m_closeAfterBatch || m_stopBatch)
        return false;
    // An empty reason means the wait ran out while another holder kept the folder; otherwise
    // tryLock's error is shown.
    const QString text =
        reason.isEmpty()
            ? QStringLiteral("Another export is writing into the storage folder %1. Save to MP3 "
                             "again once it has finished.")
                  .arg(QDir::toNativeSeparators(folder))
            : QStringLiteral("The MP3 files cannot be saved: %1.").arg(reason);
    NamedMessage(this, QMessageBox::Warning, text, "msgFolderBusy",
                 QStringLiteral("Storage folder in use"))
        ->open();
    return false;
}

// When everything succeeded, a message appears only if no folder window showed the result. For
// example, a total of 4 gives "4 of 4 items were saved". Otherwise a warning is shown with the
// counts and, if needed, where the files are.
void frmMain::tellBatchFailures(int total, bool folderShown)
{
    const QString where = QStringLiteral("The MP3 files are in the storage folder %1.")
                              .arg(QDir::toNativeSeparators(m_services.writer.StorageFolder()));
    if (m_batchFailures.isEmpty() && m_batchFileProblems.isEmpty()) {
        if (!folderShown)
            NamedMessage(this, QMessageBox::Information,
                         total == 0
                             ? QStringLiteral("Save to MP3 has finished: no item is checked, so "
                                              "no file was made.")
                             : QStringLiteral("Save to MP3 has finished: %1 of %1 items were "
                                              "saved. %2")
                                   .arg(total)
                                   .arg(where),
                         "msgBatchDone", QStringLiteral("Save to MP3 finished"))
                ->open();
        return;
    }
    // An item's name is its subject, which may be megabytes long.
    const auto lines = [](const QList<BatchFailure> &failures) {
        QStringList lines;
        for (const BatchFailure &f : failures)
            lines.append(f.item.isEmpty()
                             ? f.reason
                             : QuotedInMessage(f.item) + QStringLiteral(": ") + f.reason);
        return lines;
    };
    const QStringList items = lines(m_batchFailures);
    const QStringList problems = lines(m_batchFileProblems);
    QStringList text;
    if (!items.isEmpty())
        text.append(QStringLiteral("%1 of %2 items could not be saved as MP3 files.")
                        .arg(items.size())
                        .arg(total));
    if (!problems.isEmpty())
        text.append(problems.size() == 1
                        ? QStringLiteral("1 problem with the files saved.")
                        : QStringLiteral("%1 problems with the files saved.").arg(problems.size()));
    if (!folderShown)
        text.append(where);
    QMessageBox *box = NamedMessage(this, QMessageBox::Warning, text.join(QLatin1Char(' ')),
                                    "msgBatchFailures", QStringLiteral("Items not saved"));
    box->setDetailedText((items + problems).join(QLatin1Char('\n')));
    // At most ten lines of each list are shown in view, while the details hold every line. For
    // example, 25 failed items and 2 problems show 12 lines, with all 27 in the details.
    box->setInformativeText((items.mid(0, 10) + problems.mid(0, 10)).join(QLatin1Char('\n')));
    box->open();
}

void frmMain::AddToPlaylist(const std::map<int, PlaylistEntry> &made)
{
    const QString playlist =
        PlaylistPath(m_services.writer.StorageFolder(),
                     m_services.settings.read(Section::Storage, Key::PlaylistName, QString()));
    // A playlist failure is recorded as a file problem with no item name, so it is told without a
    // quoted subject.
    if (const Status added = AddMadeToPlaylist(playlist, made); !added)
        m_batchFileProblems.append({QString(), added.error()});
}

void frmMain::StartDeviceTransfer()
{
    // An absent or empty value means there is nothing to start.
    auto folder = GetRegistryString(m_services.registry, RegistryKey::MediaPlayer,
                                    QStringLiteral("Installation DirectoryLFN"));
    // No media player folder: there is nothing to start, and the folder still opens.
    if (!folder || folder->isEmpty())
        return;
    // Started detached with a normal, focused window; the batch does not wait for it.
    m_services.processes.startDetached(*folder + QStringLiteral("/wmplayer"),
                                       {QStringLiteral("/Task:PortableDevice")},
                                       WindowMode::NormalWithFocus);
}

void frmMain::SendToPhone(const QStringList &files)
{
    // The files are queued first. While a send is running they wait, and phoneSendEnded starts the
    // next send by calling this with an empty list.
    m_phoneQueue.append(files);
    if (m_phoneQueue.isEmpty() || m_phoneSend->isRunning())
        return;
    m_phoneSend->setFuture(QtConcurrent::run(
        [&phone = m_services.phone, files = std::exchange(m_phoneQueue, {})]() -> QString {
            const Result<QList<PhoneDevice>> devices = phone.reachableDevices();
            if (!devices)
                return devices.error();
            if (devices->isEmpty())
                return QStringLiteral("No phone paired with KDE Connect can be reached now");
            // Only the first reachable device is used.
            const PhoneDevice &device = devices->first();
            const Status sent = phone.send(device.id, files);
            if (!sent)
                return QStringLiteral("%1: %2").arg(device.name.isEmpty() ? device.id : device.name,
                                                    sent.error());
            // An empty string means every file was sent.
            return {};
        }));
}

void frmMain::phoneSendEnded()
{
    // The task's result: empty on success, otherwise the reason.
    const QString problem = m_phoneSend->result();
    // What was kept is told here; the transfer need not keep it.
    const QList<PhoneSendFailure> failed = m_services.phone.takeFailures();
    if (!problem.isEmpty()) {
        const int count = static_cast<int>(failed.size());
        QString text =
            QStringLiteral("The new MP3 files were not sent to your phone. %1.").arg(problem);
        if (count > 0)
            text += QStringLiteral(" %1 files stay in the storage folder.").arg(count);
        NamedMessage(this, QMessageBox::Information, text, "msgPhoneTransfer",
                     QStringLiteral("Files not sent to the phone"))
            ->open();
    }
    Q_EMIT phoneTransferFinished(problem);
    // Files queued during the send go next.
    if (!m_phoneQueue.isEmpty())
        SendToPhone({});
}

bool frmMain::OpenStorageFolder()
{
    // Returns false when the desktop service cannot open the folder; the batch's end message then
    // tells where the files are.
    return m_services.desktop.openUrl(QUrl::fromLocalFile(m_services.writer.StorageFolder()));
}

} // namespace sonavell
