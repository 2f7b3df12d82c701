#include "shell/frmmain.h"
#include "platform/feedaddress.h"
#include "shell/frmfinishing.h"
#include "shell/messagebox.h"
#include "shell/phonefeed.h"
#include "shell/resources.h"

#include "about/frmabout.h"
#include "common/filehelpers.h"
#include "common/programfolder.h"
#include "items/headerloaders.h"
#include "items/itemkinds.h"
#include "platform/mailclient.h"
#include "platform/openstore/openformatstore.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <utility>

namespace sonavell {

frmMain::frmMain(const Services &services, QWidget *parent)
    : QMainWindow(parent), m_services(services)
{
    initShellResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Sonavell"));
    setAccessibleName(QStringLiteral("Sonavell"));
    setWindowIcon(QIcon(QStringLiteral(":/shell/sonavell.png")));
    resize(283, 381);
    m_phoneSend = new QFutureWatcher<QString>(this);
    connect(m_phoneSend, &QFutureWatcherBase::finished, this, &frmMain::phoneSendEnded);

    m_tb = new QToolBar(QStringLiteral("Toolbar"), this);
    m_tb->setObjectName(QStringLiteral("tb"));
    m_tb->setAccessibleName(QStringLiteral("Toolbar"));
    m_tb->setMovable(false);
    m_tb->setFloatable(false);
    m_tb->setIconSize(QSize(24, 24));
    addToolBar(Qt::TopToolBarArea, m_tb);

    // The tree fills the client area under the toolbar at every size.
    m_tv = new QTreeWidget(this);
    m_tv->setObjectName(QStringLiteral("tv"));
    m_tv->setAccessibleName(QStringLiteral("Items"));
    m_tv->setHeaderHidden(true);
    m_tv->setColumnCount(1);
    m_tv->setSelectionMode(QAbstractItemView::SingleSelection);
    // Long captions scroll rather than being cut short.
    m_tv->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tv->header()->setStretchLastSection(false);
    setCentralWidget(m_tv);
    connect(m_tv, &QTreeWidget::itemChanged, this, &frmMain::onItemChanged);

    buildMenusAndToolbar();
    connect(this, &frmMain::optionsRequested, this, [this] { showOptions(); });

    // Esc anywhere in the window silences the item being spoken.
    auto *stop = new QAction(QStringLiteral("Stop Speaking"), this);
    stop->setObjectName(QStringLiteral("actStopSpeaking"));
    stop->setShortcut(Qt::Key_Escape);
    stop->setShortcutContext(Qt::WindowShortcut);
    connect(stop, &QAction::triggered, this, [this] { m_services.speaker.stop(); });
    addAction(stop);
}

frmMain::~frmMain()
{
    // The transfer outlives the window; a send going on ends within its time limit.
    m_phoneSend->waitForFinished();
}

void frmMain::buildMenusAndToolbar()
{
    auto action = [this](const char *name, const QString &text, auto slot) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    auto menu = [this](const char *name, const QString &title, const QList<QAction *> &actions) {
        QMenu *m = menuBar()->addMenu(title);
        m->setObjectName(QLatin1String(name));
        m->menuAction()->setObjectName(QLatin1String(name));
        m->addActions(actions);
    };
    menuBar()->setObjectName(QStringLiteral("mnuBar"));

    menu("mnuFile", QStringLiteral("&File"),
         // One letter each: a second entry on one letter would only be highlighted, not run.
         {action("mnuSave", QStringLiteral("Save to &MP3"), &frmMain::saveSelected),
          action("mnuSpeakSelected", QStringLiteral("&Speak Selected Item"),
                 &frmMain::speakSelected),
          action("mnuExit", QStringLiteral("&Exit"), &frmMain::close)});
    // Where no window manager takes Alt+F4 first, the window still closes on it.
    findChild<QAction *>(QStringLiteral("mnuExit"))
        ->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    menu("mnuView", QStringLiteral("&View"),
         {action("mnuExpandNode", QStringLiteral("&Expand Node"), &frmMain::expandSelectedNode),
          action("mnuCollapseNode", QStringLiteral("&Collapse Node"),
                 &frmMain::collapseSelectedNode),
          action("mnuOptions", QStringLiteral("&Options"), &frmMain::optionsRequested),
          action("mnuListenOnPhone", QStringLiteral("Listen on Your &Phone…"),
                 &frmMain::showListenOnPhone)});
    menu("mnuHelp", QStringLiteral("&Help"),
         {action("mnuHelpContents", QStringLiteral("&Contents"), &frmMain::showHelpContents),
          action("mnuHelpAbout", QStringLiteral("&About"), &frmMain::showAbout)});

    struct Button
    {
        const char *name;
        const char *image;
        QString tip;
        void (frmMain::*slot)();
    };
    const Button buttons[] = {
        {"tbCollapseNode", "collapse", QStringLiteral("Collapse Node"),
         &frmMain::collapseSelectedNode},
        {"tbExpandNode", "expand", QStringLiteral("Expand Node"), &frmMain::expandSelectedNode},
        {"tbSave", "save", QStringLiteral("Save Selected Items to MP3 files"),
         &frmMain::saveSelected},
        {"tbSpeakSelected", "speak", QStringLiteral("Speak Selected Item"),
         &frmMain::speakSelected},
        {"tbOptions", "options", QStringLiteral("Options"), &frmMain::optionsRequested},
    };
    for (const Button &b : buttons) {
        QAction *a = action(b.name, b.tip, b.slot);
        a->setIcon(QIcon(QStringLiteral(":/shell/%1.png").arg(QLatin1String(b.image))));
        a->setToolTip(b.tip);
        m_tb->addAction(a);
        QWidget *button = m_tb->widgetForAction(a);
        button->setObjectName(QLatin1String(b.name) + QStringLiteral("Button"));
        button->setAccessibleName(b.tip);
    }
}

void frmMain::showStep(int value, const QString &status)
{
    if (m_splash) {
        m_splash->setProgress(value);
        m_splash->setStatus(status);
        m_splash->flush();
    }
    Q_EMIT startupStep(value, status);
}

void frmMain::initialise()
{
    m_splash = new frmSplash(this);
    m_splash->show();
    m_splash->showAtOnce();

    m_tv->setRootIsDecorated(true);
    m_splash->setRange(0, 7);

    showStep(1, QStringLiteral("Starting Outlook"));
    {
        // Held only while starting: it proves the store answers before the folders are read.
        // Why it does not is told once the window is up, not over the splash.
        auto session = m_services.mail.getNamespace(QStringLiteral("MAPI"));
        m_storeProblem = session ? QString() : session.error();
    }

    showStep(2, QStringLiteral("Getting Settings"));
    CheckSettings();

    LoadUpTreeNodes();
    // The tree is up: what its listing read is kept for the next start, off this thread.
    m_services.mail.saveListingCache();
    noteSkippedFiles();
    noteOpenedProfile();
}

void frmMain::noteOpenedProfile()
{
    // Found rather than chosen: the user sees which one, and where to choose another.
    const QString &note = m_services.store.note;
    if (note.isEmpty())
        return;
    addStatusNote("lblOpenedStore", QStringLiteral("Mail store opened"), note);
}

void frmMain::addStatusNote(const char *name, const QString &accessibleName, const QString &text)
{
    auto *label = new QLabel(text, statusBar());
    label->setObjectName(QLatin1String(name));
    label->setAccessibleName(accessibleName);
    label->setAccessibleDescription(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Read whole at any width: the lines wrap and the bar grows to hold them.
    label->setWordWrap(true);
    label->installEventFilter(this);
    statusBar()->addWidget(label, 1);
    // Made after the window was shown, the bar would stay hidden.
    statusBar()->show();
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    auto *label = qobject_cast<QLabel *>(watched);
    if (label && event->type() == QEvent::Resize && label->parentWidget() == statusBar()) {
        const int height = label->heightForWidth(label->width());
        if (height > 0 && height != label->minimumHeight())
            label->setMinimumHeight(height);
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::noteSkippedFiles()
{
    if (!m_storeProblem.isEmpty())
        return;
    const QList<SkippedFile> skipped = m_services.mail.skippedFiles();
    // Enough to find the files; the inspector lists them all.
    constexpr qsizetype shown = 5;
    QStringList lines;
    for (qsizetype i = 0; i < std::min(shown, skipped.size()); ++i)
        lines.append(QDir::toNativeSeparators(skipped[i].file) + QStringLiteral(": ") +
                     skipped[i].reason);
    if (skipped.size() > shown)
        lines.append(QStringLiteral("and %1 more").arg(skipped.size() - shown));
    m_skippedFiles = skipped.size();
    m_storeProblem = lines.join(QLatin1Char('\n'));
}

void frmMain::CheckSettings()
{
    if (m_services.settings.read(Section::Install, Key::IsInitialized, QStringLiteral("False")) ==
        QLatin1String("False"))
        SetupDefaults();
}

void frmMain::SetupDefaults()
{
    for (const SettingValue &v : firstRunSettings(m_services.folders.program))
        m_services.settings.write(v.section, v.key, v.value);
    const Status saved = m_services.settings.sync();
    m_firstRunProblem = saved ? QString() : saved.error();
}

QTreeWidgetItem *frmMain::rootNode(const MessageType &type) const
{
    for (int i = 0; i < m_tv->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = m_tv->topLevelItem(i);
        if (node->data(0, NodeRole::Key).toString() == type)
            return node;
    }
    return nullptr;
}

namespace {
// A tree node that keeps its own roles beside it: the tree holds tens of thousands, and Qt
// copies an item's list of roles each time one is added to it.
class TreeNode : public QTreeWidgetItem
{
public:
    explicit TreeNode(const QString &text) { setText(0, text); }

    QVariant data(int column, int role) const override
    {
        if (const QVariant *own = column == 0 ? slot(role) : nullptr)
            return *own;
        return QTreeWidgetItem::data(column, role);
    }
    void setData(int column, int role, const QVariant &value) override
    {
        QVariant *own = column == 0 ? slot(role) : nullptr;
        if (!own) {
            QTreeWidgetItem::setData(column, role, value);
            return;
        }
        if (*own == value)
            return;
        *own = value;
        // The view shows these two; the others it never asks for.
        if (role == Qt::CheckStateRole || role == Qt::FontRole)
            emitDataChanged();
    }

private:
    const QVariant *slot(int role) const
    {
        switch (role) {
        case Qt::CheckStateRole:
            return &m_check;
        case Qt::FontRole:
            return &m_font;
        case NodeRole::Key:
            return &m_key;
        case NodeRole::Tag:
            return &m_tag;
        case NodeRole::LastCheck:
            return &m_lastCheck;
        default:
            return nullptr;
        }
    }
    QVariant *slot(int role) { return const_cast<QVariant *>(std::as_const(*this).slot(role)); }

    QVariant m_check;
    QVariant m_font;
    QVariant m_key;
    QVariant m_tag;
    QVariant m_lastCheck;
};

QTreeWidgetItem *makeNode(const QString &text, const QString &key)
{
    auto *node = new TreeNode(text);
    node->setData(0, NodeRole::Key, key);
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setCheckState(0, Qt::Unchecked);
    node->setData(0, NodeRole::LastCheck, int(Qt::Unchecked));
    return node;
}
} // namespace

void frmMain::LoadUpTreeNodes()
{
    m_cascading = true; // building is no user toggle
    for (const ItemKindRow &kind : ItemKinds())
        m_tv->addTopLevelItem(makeNode(kind.rootCaption, kind.messageType));

    ItemArray &items = m_services.items;
    // One font shared by every unread node, not one made for each.
    QFont bold;
    bold.setBold(true);
    for (const ItemKindRow &kind : ItemKinds()) {
        showStep(kind.splashValue, kind.splashStatus);
        const Status loaded = kind.headerLoader(m_services.mail, items);
        QTreeWidgetItem *root = rootNode(kind.messageType);
        // A folder that failed stays empty; its root says why to whoever points at it.
        if (!loaded) {
            root->setToolTip(0, loaded.error());
            root->setData(0, Qt::AccessibleDescriptionRole, loaded.error());
        }
        const bool marksUnread = !kind.unreadProperty.isEmpty();
        QList<QTreeWidgetItem *> children;
        for (int row = 0; row < items.rowCount(); ++row) {
            const QString caption = items.cell(row, HeaderColumn::Caption).toString();
            if (caption.isEmpty())
                continue;
            const QString id = items.cell(row, HeaderColumn::EntryID).toString();
            QTreeWidgetItem *node = makeNode(caption, id);
            node->setData(0, NodeRole::Tag, id);
            if (marksUnread && items.cell(row, HeaderColumn::UnRead).toBool())
                node->setFont(0, bold);
            children.append(node);
        }
        root->addChildren(children);
    }
    m_cascading = false;
    showStep(7, QStringLiteral("Starting Application"));
}

void frmMain::onItemChanged(QTreeWidgetItem *item, int column)
{
    if (m_cascading || column != 0)
        return;
    const int state = item->checkState(0);
    if (item->data(0, NodeRole::LastCheck).toInt() == state)
        return; // a change of text or font, not of the check box
    m_cascading = true;
    item->setData(0, NodeRole::LastCheck, state);
    // Only the node's own children follow; a folder never follows its items.
    const bool checked = state == Qt::Checked;
    if (checked)
        item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem *child = item->child(i);
        child->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        child->setData(0, NodeRole::LastCheck, child->checkState(0));
    }
    if (!checked)
        item->setExpanded(false);
    m_cascading = false;
}

Result<SpeakTarget> frmMain::speakTarget() const
{
    const QList<QTreeWidgetItem *> selected = m_tv->selectedItems();
    if (selected.isEmpty())
        return Result<SpeakTarget>::failure(QStringLiteral("no item is selected"));
    const QTreeWidgetItem *node = selected.first();
    if (!node->parent())
        return Result<SpeakTarget>::failure(QStringLiteral("a folder is selected"));
    return SpeakTarget{node->parent()->data(0, NodeRole::Key).toString(),
                       node->data(0, NodeRole::Tag).toString()};
}

void frmMain::expandSelectedNode()
{
    const QList<QTreeWidgetItem *> selected = m_tv->selectedItems();
    if (!selected.isEmpty())
        selected.first()->setExpanded(true);
}

void frmMain::collapseSelectedNode()
{
    const QList<QTreeWidgetItem *> selected = m_tv->selectedItems();
    if (!selected.isEmpty())
        selected.first()->setExpanded(false);
}

QUrl frmMain::manualUrl()
{
    const QString installed = QCoreApplication::applicationDirPath() +
                              QStringLiteral("/../share/doc/sonavell/manual/index.html");
    if (QFileInfo::exists(installed))
        return QUrl::fromLocalFile(QFileInfo(installed).canonicalFilePath());
    return QUrl::fromLocalFile(QStringLiteral(SONAVELL_MANUAL_DIR "/index.html"));
}

void frmMain::showHelpContents()
{
    // Help is F1 pressed in the program's own window, wherever the focus is in it.
    QWidget *target = QApplication::focusWidget();
    if (!target || target->window() != this)
        target = this;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
}

void frmMain::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        m_services.desktop.openUrl(manualUrl());
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void frmMain::showAbout()
{
    if (!m_about)
        m_about = new frmAbout(m_services.registry, m_services.processes, this);
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void frmMain::showListenOnPhone()
{
    if (!m_listenOnPhone) {
        m_listenOnPhone = new frmListenOnPhone(m_services.settings, LocalAddresses(), this, [this] {
            return m_services.writer.StorageFolder();
        });
        connect(m_listenOnPhone, &frmListenOnPhone::offerChanged, this, &frmMain::applyPhoneFeed);
        connect(m_listenOnPhone, &frmListenOnPhone::addressChanged, this, &frmMain::applyPhoneFeed);
    }
    m_listenOnPhone->show();
    m_listenOnPhone->raise();
    m_listenOnPhone->activateWindow();
}

void frmMain::applyPhoneFeed()
{
    // Both windows show the switch; the one not used must not turn it back.
    if (m_config)
        m_config->reloadPhone();
    if (m_listenOnPhone)
        m_listenOnPhone->reload();
    if (!m_services.phoneFeed)
        return;
    if (const Status applied = m_services.phoneFeed->apply(); !applied) {
        NamedMessage(this, QMessageBox::Warning,
                     QStringLiteral("Sonavell cannot offer the MP3 files to your phone: %1")
                         .arg(applied.error()),
                     "msgPhoneFeed", QStringLiteral("Phone feed"))
            ->open();
    }
}

Result<QList<DefaultFolder>> frmMain::FoldersHolding(const QString &path, const StoreLookup &stores)
{
    auto present = StoreFoldersAt(path, stores.user, stores.server);
    if (!present)
        return present;
    StoreClient client([path] { return path; }, stores.user, stores.server);
    auto session = client.getNamespace(QStringLiteral("MAPI"));
    if (!session)
        return Result<QList<DefaultFolder>>::failure(session.error());
    // A folder the store has in name only, such as tasks read from a calendar that holds none,
    // holds nothing to the user; one that cannot be counted is left as the store says.
    QList<DefaultFolder> holding;
    for (const DefaultFolder which : *present) {
        auto folder = (*session)->defaultFolder(which);
        if (!folder || (*folder)->count() != 0)
            holding.append(which);
    }
    return holding;
}

void frmMain::showOptions(frmConfig::Tab tab)
{
    if (!m_config) {
        const StoreLookup stores = m_services.stores;
        m_config = new frmConfig(
            m_services.settings, m_services.speech,
            [stores](const QString &path) { return FoldersHolding(path, stores); },
            m_services.findProfiles, [stores] { return FindStores(stores); },
            m_services.store.unsetPath, this);
        connect(m_config, &frmConfig::feedChanged, this, &frmMain::applyPhoneFeed);
        m_config->showTab(tab);
    } else if (tab != frmConfig::Tab::ItemDetails) {
        m_config->showTab(tab);
    }
    m_config->show();
    m_config->raise();
    m_config->activateWindow();
}

bool frmMain::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && m_splash) {
        // Deferred: activation is still being delivered to the windows, the splash among them.
        m_splash->close();
        m_splash->deleteLater();
        m_splash.clear();
    }
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) {
        // Queued, so start-up and the event being delivered finish first.
        if (!m_storeProblem.isEmpty())
            QTimer::singleShot(0, this, &frmMain::tellStoreProblem);
    }
    return QMainWindow::event(event);
}

void frmMain::tellStoreProblem()
{
    // Once, when the window is up and the splash has gone.
    if (m_storeProblem.isEmpty() || !isVisible() || m_splash)
        return;
    const QString reason = std::exchange(m_storeProblem, QString());
    // Named as it came to be the store: set by the user, found on this computer, or the
    // program's own folder when nothing was found; a settings key is named only when it is set.
    const bool set = m_services.settings.contains(Section::MailStore, Key::Path);
    QString where;
    if (set)
        where = QStringLiteral("The store is the one set in section \"%1\", key \"%2\" of the "
                               "settings file %3.")
                    .arg(Section::MailStore, Key::Path, m_services.settings.fileName());
    else if (!m_services.store.note.isEmpty())
        where = QStringLiteral("The store is %1, found on this computer as the settings name "
                               "none.")
                    .arg(DescribeStore(m_services.store.found));
    else
        where = QStringLiteral("Sonavell found no mail on this computer: it looked for "
                               "Thunderbird profiles, Evolution, KMail and its own store folder "
                               "%1.")
                    .arg(QDir::toNativeSeparators(m_services.store.path));
    const QString text =
        m_skippedFiles == 0
            ? QStringLiteral(
                  "Sonavell cannot read your mail store, so its folders are empty.\n\n%1\n\n"
                  "%2 Choose another one on the Mail Store tab of Options and start Sonavell "
                  "again.")
                  .arg(reason, where)
            : QStringLiteral("Sonavell left out %1 of your mail store, because it cannot read "
                             "them. Everything else is shown.\n\n%2\n\n"
                             "sonavell-inspect lists every file left out, with the reason.")
                  .arg(m_skippedFiles == 1 ? QStringLiteral("1 file")
                                           : QStringLiteral("%1 files").arg(m_skippedFiles),
                       reason);
    QMessageBox *box = NamedMessage(this, QMessageBox::Warning, text, "msgStoreProblem",
                                    QStringLiteral("Mail store problem"));
    box->setAccessibleDescription(reason);
    QPushButton *open =
        box->addButton(QStringLiteral("Open &Mail Store Options"), QMessageBox::ActionRole);
    open->setObjectName(QStringLiteral("cmdOpenStoreOptions"));
    open->setAccessibleName(QStringLiteral("Open Mail Store Options"));
    connect(open, &QPushButton::clicked, this, [this] { showOptions(frmConfig::Tab::MailStore); });
    box->setModal(false);
    box->show();
    // The empty tree says why once the message is gone.
    if (m_skippedFiles == 0)
        addStatusNote("lblNoStore", QStringLiteral("No mail store"),
                      QStringLiteral("No mail is shown: Sonavell cannot read a mail store. Choose "
                                     "one on the Mail Store tab of View \u2192 Options, then "
                                     "start Sonavell again."));
    Q_EMIT storeProblemShown(reason);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    if (m_status) {
        // A running batch ends after its current item and closes the window then; it does not
        // wait for its encoders, the finishing window below does, for a bounded time.
        m_closeAfterBatch = true;
        if (m_batch)
            m_batch->stopWaiting();
        event->ignore();
        return;
    }
    // Edits not stored with OK go with the dialog.
    if (m_config)
        m_config->close();
    // Encoders still reading their WAV files get a while to finish before the files go, and the
    // user sees that the program is still at work rather than a program that lingers unseen.
    if (m_services.encoder.leftCount() > 0) {
        frmFinishing finishing(m_services.encoder, this);
        finishing.show();
        hide();
        if (!finishing.finish(QDeadlineTimer(m_exitGrace)))
            qWarning("Sonavell: MP3 files not finished in time were stopped and removed");
    } else {
        hide();
    }
    // Every encoder of the last batch has ended or was stopped.
    m_folderLock.reset();
    DeleteFiles(m_services.folders.temp() + QStringLiteral("/*.wav"));
    event->accept();
}

} // namespace sonavell
