#pragma once

#include "about/frmabout.h"
#include "common/messagetype.h"
#include "common/result.h"
#include "narration/batch.h"
#include "narration/folderlock.h"
#include "narration/language.h"
#include "narration/narration.h"
#include "narration/playlist.h"
#include "options/frmconfig.h"
#include "options/frmlistenonphone.h"
#include "platform/mp3tags/mp3tags.h"
#include "shell/frmsplash.h"
#include "shell/frmstatus.h"
#include "shell/services.h"

#include <QFutureWatcher>
#include <QMainWindow>
#include <QPointer>
#include <QSet>

#include <QThread>
#include <map>

#include <algorithm>
#include <chrono>
#include <memory>

class QAction;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace sonavell {

// Roles of a tree node's key and tag.
namespace NodeRole {
constexpr int Key = Qt::UserRole;
constexpr int Tag = Qt::UserRole + 1;
constexpr int LastCheck = Qt::UserRole + 2;
} // namespace NodeRole

// What Speak Selected Item speaks: the kind and entry ID of the selected item node.
struct SpeakTarget
{
    MessageType messageType;
    RecID recId;
};

class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit frmMain(const Services &services, QWidget *parent = nullptr);
    ~frmMain() override;

    // The whole start-up: splash, store, first-run settings, tree.
    void initialise();
    // The store chosen at the first start, before initialise().
    void useStore(const StoreChoice &store) { m_services.store = store; }

    void CheckSettings();
    void SetupDefaults();
    // Why the first run's settings could not be saved (they are in effect until the program
    // ends); empty when they were or there was no first run.
    const QString &firstRunProblem() const { return m_firstRunProblem; }
    void LoadUpTreeNodes();

    // Fails for a folder node or when nothing is selected.
    Result<SpeakTarget> speakTarget() const;
    void expandSelectedNode();
    void collapseSelectedNode();
    // Composes the item's narration and speaks it aloud.
    Status SpeakSingleNode(const MessageType &strMessageType, const RecID &RecID);
    // Composes the item's narration and readies the files it becomes, named after its subject;
    // the batch's used titles keep two items of one batch apart. The batch renders it.
    // Dates are read in the language of the voice that speaks the item.
    NarrationContext narrationContext() const;
    Result<BatchNarration> SaveSingleNodeToDisk(const MessageType &strMessageType,
                                                const RecID &RecID, QSet<QString> &batchTitles);
    // Saves every checked item, then hands the files to the device transfer and the file browser.
    void SaveSelectedNodesToDisk();
    // Adds the files a batch made, in batch order, to the playlist named in the settings; no
    // name, no playlist.
    void AddToPlaylist(const std::map<int, PlaylistEntry> &made);
    void StartDeviceTransfer();
    // Sends the files to the first paired phone KDE Connect reaches, off the window's thread;
    // files of a batch that ends meanwhile go after them. Says so once when none is reachable or
    // the sending fails.
    void SendToPhone(const QStringList &files);
    // True while files are being sent to a phone.
    bool isSendingToPhone() const { return m_phoneSend->isRunning(); }
    // False when the desktop has nothing to show the folder with.
    bool OpenStorageFolder();
    // True while a command that reads items runs; no other one starts meanwhile.
    bool isBusy() const { return m_busy; }
    frmStatus *statusWindow() const { return m_status; }
    // The items of the last batch that could not be saved, as told to the user at its end.
    const QList<BatchFailure> &lastBatchFailures() const { return m_batchFailures; }
    // Problems with the files the last batch made (tags, the playlist), told on their own lines.
    const QList<BatchFailure> &lastBatchFileProblems() const { return m_batchFileProblems; }

    void showHelpContents();
    void showAbout();
    // Opens the options dialog on the tab given, or brings the open one forward.
    void showOptions(frmConfig::Tab tab = frmConfig::Tab::ItemDetails);
    // "Listen on Your Phone…": the feed's address as a QR code and as text.
    void showListenOnPhone();
    // Serves the storage folder to phones, or stops, as the settings now say; tells the user
    // when it cannot.
    void applyPhoneFeed();
    // The default folders of a store that hold anything now, as the Mail Store tab reports them.
    static Result<QList<DefaultFolder>> FoldersHolding(const QString &path,
                                                       const StoreLookup &stores);
    // The user manual's address: installed beside the program, else in the source tree.
    static QUrl manualUrl();

    // How many narrations of a batch render at once, at least 1; as many as the machine has
    // cores unless set.
    void setRenderLimit(int count) { m_renderLimit = std::max(1, count); }
    int renderLimit() const { return m_renderLimit; }

    // How long closing waits for encoders still at work before it stops them.
    void setExitGrace(std::chrono::milliseconds grace) { m_exitGrace = grace; }
    // How long Save to MP3 waits for another export into the storage folder (sonavell-export)
    // before it tells the user.
    void setFolderLockWait(std::chrono::milliseconds wait) { m_folderLockWait = wait; }

    QTreeWidget *tree() const { return m_tv; }
    QToolBar *toolBar() const { return m_tb; }
    frmSplash *splash() const { return m_splash; }
    frmAbout *aboutBox() const { return m_about; }
    frmConfig *optionsDialog() const { return m_config; }
    // The root node of a kind, or nullptr.
    QTreeWidgetItem *rootNode(const MessageType &type) const;

Q_SIGNALS:
    // Each status the splash shows, with the progress value it shows beside it.
    void startupStep(int value, const QString &status);
    // The commands whose work lives in other rooms.
    void saveRequested();
    // A batch has handed its files over (or had nothing to hand over).
    void batchFinished();
    // An item of a batch is under way: the status window names it and its narration renders.
    void batchItemStarted();
    // An item of a batch has been tried, in tree order; the status window counts it.
    void batchItemDone();
    void speakRequested(const sonavell::SpeakTarget &target);
    void optionsRequested();
    // The start-up session failed, or its listings left files out: the message telling why is on
    // screen.
    void storeProblemShown(const QString &reason);
    // Files were sent to a phone, or could not be; the reason (empty on success) is on screen.
    void phoneTransferFinished(const QString &problem);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showStep(int value, const QString &status);
    void buildMenusAndToolbar();
    void onItemChanged(QTreeWidgetItem *item, int column);
    void speakSelected();
    void saveSelected();
    void noteSkippedFiles();
    void noteOpenedProfile();
    // A note in the status bar, wrapped to the window's width.
    void addStatusNote(const char *name, const QString &accessibleName, const QString &text);
    void tellStoreProblem();
    // Esc or the close box of the status window: the batch ends after its current item.
    void stopBatch();
    // Takes the storage folder's lock for a batch, waiting a while with the window responsive;
    // false, the user told why, when it cannot be had.
    bool lockStorageFolder(const QString &folder);
    // What went wrong, and where the files are when no folder window showed them.
    void tellBatchFailures(int total, bool folderShown);
    void phoneSendEnded();

    Services m_services;
    QToolBar *m_tb;
    QTreeWidget *m_tv;
    QPointer<frmSplash> m_splash;
    QPointer<frmAbout> m_about;
    QPointer<frmConfig> m_config;
    QPointer<frmListenOnPhone> m_listenOnPhone;
    bool m_cascading = false;
    // The one guard against a command that reads items starting inside another.
    bool m_busy = false;
    // Closing during a batch ends it after the current item.
    bool m_closeAfterBatch = false;
    // The user stopped the batch: it ends after the current item, without the hand-off.
    bool m_stopBatch = false;
    QPointer<frmStatus> m_status;
    // The batch running now, if any.
    NarrationBatch *m_batch = nullptr;
    // Held from a batch's start until its encoders are done, at exit too.
    std::unique_ptr<StorageFolderLock> m_folderLock;
    std::chrono::milliseconds m_folderLockWait{10000};
    QList<BatchFailure> m_batchFailures;
    QList<BatchFailure> m_batchFileProblems;
    // What the phone send going now ends in: empty, or why nothing or not all was sent.
    QFutureWatcher<QString> *m_phoneSend;
    QStringList m_phoneQueue;
    // Why the start-up session failed or which files it left out, until the user is told.
    QString m_storeProblem;
    QString m_firstRunProblem;
    qsizetype m_skippedFiles = 0;
    std::chrono::milliseconds m_exitGrace{30000};
    int m_renderLimit = std::max(1, QThread::idealThreadCount());
    // Read at the first narration that chooses its voice by language, then kept.
    mutable LanguageVoices m_languageVoices{
        [this] { return m_services.speech.GetInstalledVoices(); }};
};

} // namespace sonavell
