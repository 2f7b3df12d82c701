/*
 * A non-modal settings dialog with five tabs: the fields narrated for each item kind, the MP3
 * folder and playlist, the voice, the mail store, and the phone feed. The constructor builds the
 * tabs, then loads the stored settings into them. m_selected keeps one list of chosen field names
 * per kind, in ItemKinds() order. The message-type box swaps the Selected list in and out of it:
 * the list is stored when the box gains focus and reloaded when a kind is picked from its list. OK
 * gathers every tab's values into one batch for a single save. The store check and the store
 * search run on worker threads and report back through future watchers.
 */
#include "options/frmconfig.h"

#include "options/storechooser.h"

#include "items/itemkinds.h"
#include "options/frmlistenonphone.h"
#include "options/namedwidgets.h"
#include "options/narrationswitches.h"
#include "options/voicestyle.h"
#include "platform/feedaddress.h"
#include "platform/kdeconnect.h"
#include "platform/speech/speaker.h"
#include "platform/speech/speech.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace sonavell {

namespace {

// Used as the window title, the accessible name and the caption of the not-saved warning.
const QString kCaption = QStringLiteral("Sonavell Configuration");

// X11 and Wayland append " — <display name>" to a title that does not end in it, when the
// native window is made (X11: when first shown; Wayland: at every showing) and whenever it is
// retitled. Done while there is no display name, the window shows its title as given. A display
// name equal to the program's name cannot be told from none, so it is left alone.
template <typename F> void withoutDisplayName(const QString &title, F makeNativeWindow)
{
    const QString displayName = QGuiApplication::applicationDisplayName();
    // A title that already ends in the name gets nothing appended, so it needs no workaround.
    if (title.endsWith(displayName) || displayName == QCoreApplication::applicationName()) {
        makeNativeWindow();
        return;
    }
    // Restored right after the call, so only the native window made or retitled inside it misses
    // the suffix; the rest of the program keeps its display name.
    QGuiApplication::setApplicationDisplayName(QString());
    makeNativeWindow();
    QGuiApplication::setApplicationDisplayName(displayName);
}

// The entry's number, or -1 when none is selected.
int selectedIndex(const QListWidget *list)
{
    // The first selected item, not the current row: selectNone clears both, and a current item can
    // exist with nothing selected. With single selection there is at most one item.
    const QList<QListWidgetItem *> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
}

void selectNone(QListWidget *list)
{
    // Both are cleared so that selectedIndex reports -1 and the next Add or Remove does nothing
    // until an entry is picked again.
    list->clearSelection();
    list->setCurrentItem(nullptr);
}

// The Available list keeps itself in alphabetical order, letter case aside; an equal entry
// goes after those already there.
void addSorted(QListWidget *list, const QString &text)
{
    // Example: the list "apple", "Banana", "cherry" and the text "banana". Apple compares below it
    // and Banana compares equal, so row becomes 2. Cherry compares above, so the loop stops there
    // and the new entry goes after Banana.
    int row = 0;
    while (row < list->count() &&
           QString::compare(list->item(row)->text(), text, Qt::CaseInsensitive) <= 0)
        ++row;
    list->insertItem(row, text);
}

// "ItemCount" as the dialog takes it: the greatest whole number not above it; what is no number
// (or no sensible count) is none.
int storedCount(const QString &text)
{
    // Outer spaces are ignored, so " 2 " gives 2.
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    // "3.7" gives 3, "0.5", "abc", "inf" and "2e6" give 0. The upper bound keeps the cast to int
    // in range.
    if (!ok || !std::isfinite(d) || d < 1 || d > 1e6)
        return 0;
    return static_cast<int>(std::floor(d));
}

// A chooser for the mail store, opening where the store on show is.
QFileDialog *storeChooser(QWidget *parent, const QString &title, const char *name,
                          const QString &current, bool folder)
{
    // Deleted on close, so each Browse makes and frees its own chooser.
    auto *chooser = named(new QFileDialog(parent, title), name, title);
    const QFileInfo shown(current);
    // A folder opens at itself. A file, or a path that names nothing, opens at its parent folder.
    chooser->setDirectory(shown.isDir() ? shown.absoluteFilePath() : shown.absolutePath());
    // Folder mode. The Outlook-file caller sets its own file mode and filter afterwards.
    if (folder) {
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setOption(QFileDialog::ShowDirsOnly);
    }
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    return chooser;
}

// The found store the box names is the one marked in the list; none when the box names another.
void markFoundStore(QListWidget *list, const QString &store)
{
    // Matched on the path kept in the item's user data, not on the text shown, and only the first
    // match counts.
    QListWidgetItem *match = nullptr;
    for (int row = 0; row < list->count() && !match; ++row)
        if (list->item(row)->data(Qt::UserRole).toString() == store)
            match = list->item(row);
    // With no match the current item becomes none and the selection is cleared, so a path typed by
    // hand leaves nothing marked.
    list->setCurrentItem(match);
    if (!match)
        list->clearSelection();
}

} // namespace

// m_selected starts with one empty list per item kind and is indexed like ItemKinds(). The Speaker
// is a child of the dialog, so it goes when the dialog does.
frmConfig::frmConfig(SettingsStore &settings, Speech &speech, StoreCheck storeCheck,
                     ProfileFinder findProfiles, StoreFinder findStores,
                     const QString &defaultStorePath, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_settings(settings), m_speech(speech), m_storeCheck(std::move(storeCheck)),
      m_findProfiles(std::move(findProfiles)), m_findStores(std::move(findStores)),
      m_defaultStorePath(defaultStorePath), m_listener(new Speaker(speech, this)),
      m_selected(ItemKinds().size())
{
    setObjectName(QStringLiteral("frmConfig"));
    setAccessibleName(kCaption);
    // Non-modal: the main window stays usable while the options are open.
    setModal(false);
    // The dialog deletes itself when closed, by OK or by Cancel. Unsaved edits go with it.
    setAttribute(Qt::WA_DeleteOnClose);

    // showTab turns a Tab value into an index, so the order of these addTab calls must match that
    // enum.
    m_tabs = named(new QTabWidget(this), "SSTab1", QStringLiteral("Options"));
    m_tabs->addTab(buildItemDetailsTab(), QStringLiteral("Outlook Item Details"));
    m_tabs->addTab(buildStorageTab(), QStringLiteral("MP3 Playlist and Storage Directory"));
    m_tabs->addTab(buildSpeechTab(), QStringLiteral("Speech Configuration"));
    m_tabs->addTab(buildMailStoreTab(), QStringLiteral("Mail Store"));
    m_tabs->addTab(buildPhoneTab(), QStringLiteral("Phone"));
    m_tabs->setCurrentIndex(0);
    // Every tab in sight at the opening size: the dialog is as wide as its tabs, never scrolled.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    // Ctrl+Tab turns the tabs wherever the focus is, OK and Cancel included.
    for (const auto &[keys, step] :
         {std::pair{QKeySequence::NextChild, 1}, std::pair{QKeySequence::PreviousChild, -1}}) {
        auto *turn = new QShortcut(keys, this);
        connect(turn, &QShortcut::activated, this, [this, step = step] {
            // The count is added before the remainder so the value stays non-negative. Example
            // with 5 tabs: from tab 0, going back gives (0 - 1 + 5) % 5 = 4; from tab 4, going
            // forward gives 0.
            m_tabs->setCurrentIndex((m_tabs->currentIndex() + step + m_tabs->count()) %
                                    m_tabs->count());
        });
    }

    auto *cancel = button(this, "cmdCancel", QStringLiteral("&Cancel"));
    auto *ok = button(this, "cmdOK", QStringLiteral("&OK"));
    // Cancel only closes. Nothing is written.
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(ok, &QPushButton::clicked, this, &frmConfig::okClicked);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);
    // The size hint, grown to at least 547 by 431, fixed for good.
    setFixedSize(sizeHint().expandedTo(QSize(547, 431)));

    connect(m_listener, &Speaker::finished, this, &frmConfig::onListenFinished);

    // The load sequence.
    LoadUpSelectionArrays();
    // The kinds go in after m_selected is filled. The edit text then names the first kind, and
    // shownKind finds the kind by that text.
    for (const ItemKindRow &kind : ItemKinds())
        m_cboMessageType->addItem(kind.optionsName);
    m_cboMessageType->setEditText(ItemKinds().front().optionsName);
    m_txtStorageDir->setText(m_settings.read(Section::Storage, Key::MP3Folder, QString()));
    m_txtPlaylistName->setText(m_settings.read(Section::Storage, Key::PlaylistName, QString()));
    const QString voice = m_settings.read(Section::Voice, Key::Name);
    // A stored empty folder or playlist name means the switch is off. SaveSettings writes an empty
    // value for an unchecked box, so this round-trips.
    m_chkUseDir->setChecked(!m_txtStorageDir->text().isEmpty());
    m_chkStoreInPlaylist->setChecked(!m_txtPlaylistName->text().isEmpty());
    m_chkSpeakDates->setChecked(m_settings.readFlag(Section::Storage, Key::SpeakDates));
    // Unchecked from the start leaves the boxes as unusable as unchecking them would.
    m_txtStorageDir->setEnabled(m_chkUseDir->isChecked());
    m_cmdBrowse->setEnabled(m_chkUseDir->isChecked());
    m_txtPlaylistName->setEnabled(m_chkStoreInPlaylist->isChecked());
    // Selected must be filled before Available, because Available leaves out whatever Selected
    // already shows.
    LoadUpSelectedListBox();
    LoadUpAvailibleListBox();
    // Each of these reads its own keys from the same store.
    m_switches->load(m_settings);
    m_voiceStyle->load(m_settings);
    // On failure the voice box stays empty, Listen is disabled, and the error is shown under it.
    if (const auto voices = m_speech.GetInstalledVoices(); voices) {
        for (const VoiceInfo &v : *voices)
            m_cboVoice->addItem(v.description);
    } else {
        m_cmdListen->setEnabled(false);
        showListenState(voices.error());
    }
    // Whether or not an installed voice bears it.
    m_cboVoice->setEditText(voice);
    // With no stored path, the default the dialog was given is shown.
    m_txtStorePath->setText(m_settings.read(Section::MailStore, Key::Path, m_defaultStorePath));
    m_chkOfferFeed->setChecked(m_settings.readFlag(Section::Phone, Key::OfferFeed));
    showPhoneAddress();
    // Shown unchecked whenever KDE Connect was not found (the box was disabled in buildPhoneTab),
    // whatever was stored.
    m_chkSendWithKDEConnect->setChecked(
        m_chkSendWithKDEConnect->isEnabled() &&
        m_settings.readFlag(Section::Phone, Key::SendWithKDEConnect));
    // Setting the path above fired textChanged, which started the pause timer. Stopping it and
    // checking at once avoids a second check after the pause.
    m_storeCheckDelay->stop();
    checkStore();
    // Looking may ask the desktop's data server: off the window's thread.
    if (m_findStores)
        m_storeFinder->setFuture(QtConcurrent::run(m_findStores));

    // Set last. Showing goes through setVisible, which keeps the display name off this title.
    setWindowTitle(kCaption);
}

void frmConfig::setVisible(bool visible)
{
    // Every show and hide goes through the workaround, since on Wayland each showing makes the
    // native window again.
    withoutDisplayName(windowTitle(), [this, visible] { QDialog::setVisible(visible); });
}

frmConfig::~frmConfig() = default;

// Re-reads the stored feed switch into its box and refreshes the address shown. Every other
// unsaved edit on the dialog stays as it is.
void frmConfig::reloadPhone()
{
    m_chkOfferFeed->setChecked(m_settings.readFlag(Section::Phone, Key::OfferFeed));
    showPhoneAddress();
}

void frmConfig::showPhoneAddress()
{
    // Shown as it is served: only while the feed is on, and never made here before OK.
    QString text = QStringLiteral("none while the feed is off");
    // An address is shown only when the box is checked and the stored switch is on too. Checked
    // but not yet saved gives the "made when you press OK" note.
    if (m_chkOfferFeed->isChecked() && m_settings.readFlag(Section::Phone, Key::OfferFeed)) {
        const QString url = ChosenFeedUrl(m_settings, LocalAddresses());
        // ChosenFeedUrl picks among this computer's addresses. An empty answer means no reachable
        // network.
        text = url.isEmpty() ? QStringLiteral("none: no network a phone could reach") : url;
    } else if (m_chkOfferFeed->isChecked()) {
        text = QStringLiteral("made when you press OK");
    }
    m_txtPhoneFeedAddress->setText(text);
    // Back to the start, so a long address shows its beginning.
    m_txtPhoneFeedAddress->setCursorPosition(0);
}

// The sentence Listen speaks with the chosen voice and style.
QString frmConfig::listenSample()
{
    return QStringLiteral("This is how Sonavell reads your messages with this voice.");
}

QWidget *frmConfig::buildItemDetailsTab()
{
    auto *page = named(new QWidget, "tabItemDetails", QStringLiteral("Outlook Item Details"));
    auto *frame = named(
        new QGroupBox(
            QStringLiteral(
                "Use the following to configure what you would like to store in the MP3 Files"),
            page),
        "Frame1", QStringLiteral("Item details"));
    auto *lblType = label(frame, "Label1", QStringLiteral("Message Type:"));
    m_cboMessageType =
        named(new QComboBox(frame), "cboMessageType", QStringLiteral("Message Type"));
    // Editable, but nothing typed is ever added, and nothing completes it. Text that names no kind
    // makes shownKind return -1, and then the list loads and stores do nothing.
    m_cboMessageType->setEditable(true);
    m_cboMessageType->setInsertPolicy(QComboBox::NoInsert);
    m_cboMessageType->setCompleter(nullptr);
    lblType->setBuddy(m_cboMessageType);
    // eventFilter stores the Selected list when the box gains the focus, and takes over typed
    // names.
    m_cboMessageType->installEventFilter(this);
    // Chosen from its list, by mouse or keys: the lists follow the kind now shown.
    connect(m_cboMessageType, &QComboBox::activated, this, [this] {
        // Ignored while the dialog is hidden, and while eventFilter hands the box a typed name
        // under m_typing. Only a pick from the list reloads.
        if (!isVisible() || m_typing)
            return;
        // The edits shown so far were already stored for their kind when the box got the focus, or
        // by afterListEdit. Replacing the list here loses none of them.
        LoadUpSelectedListBox();
        LoadUpAvailibleListBox();
    });

    auto *lblAvailible = label(frame, "Label2", QStringLiteral("&Availible Details"));
    auto *lblSelected = label(frame, "Label3", QStringLiteral("&Selected Details"));
    m_lstAvailible =
        named(new QListWidget(frame), "lstAvailible", QStringLiteral("Availible Details"));
    m_lstSelected =
        named(new QListWidget(frame), "lstSelected", QStringLiteral("Selected Details"));
    // Single selection, so the first selected item in selectedIndex is the only one.
    for (QListWidget *list : {m_lstAvailible, m_lstSelected})
        list->setSelectionMode(QAbstractItemView::SingleSelection);
    lblAvailible->setBuddy(m_lstAvailible);
    lblSelected->setBuddy(m_lstSelected);

    auto *add = button(frame, "cmdAdd", QStringLiteral("&Add"));
    auto *remove = button(frame, "cmdRemove", QStringLiteral("&Remove"));
    auto *up = button(frame, "cmdMoveUp", QStringLiteral("Move &Up"));
    auto *down = button(frame, "cmdMoveDown", QStringLiteral("&Move Down"));
    connect(add, &QPushButton::clicked, this, &frmConfig::addClicked);
    connect(remove, &QPushButton::clicked, this, &frmConfig::removeClicked);
    connect(up, &QPushButton::clicked, this, &frmConfig::moveUpClicked);
    connect(down, &QPushButton::clicked, this, &frmConfig::moveDownClicked);

    auto *edits = new QVBoxLayout;
    edits->addStretch();
    for (QPushButton *b : {add, remove, up, down})
        edits->addWidget(b);
    edits->addStretch();

    // Column 1 holds the edit buttons. The two lists on either side share the spare width equally.
    auto *grid = new QGridLayout(frame);
    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(lblType);
    typeRow->addWidget(m_cboMessageType, 1);
    grid->addLayout(typeRow, 0, 0, 1, 3);
    grid->addWidget(lblAvailible, 1, 0);
    grid->addWidget(lblSelected, 1, 2);
    grid->addWidget(m_lstAvailible, 2, 0);
    grid->addLayout(edits, 2, 1);
    grid->addWidget(m_lstSelected, 2, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    // Loaded in the constructor and saved in SaveSettings, alongside the field lists.
    m_switches = new NarrationSwitches(page);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(frame);
    layout->addWidget(m_switches);
    return page;
}

QWidget *frmConfig::buildStorageTab()
{
    auto *page =
        named(new QWidget, "tabStorage", QStringLiteral("MP3 Playlist and Storage Directory"));
    auto *frame = named(new QGroupBox(QStringLiteral("Use the following to configure how the "
                                                     "system will store your message MP3 files"),
                                      page),
                        "Frame2", QStringLiteral("Storage directory"));
    m_chkUseDir =
        named(new QCheckBox(QStringLiteral("Use this directory to store the MP3 files in"), frame),
              "chkUseDir", QStringLiteral("Use this directory to store the MP3 files in"));
    m_txtStorageDir = named(new QLineEdit(frame), "txtStorageDir", QStringLiteral("MP3 folder"));
    m_cmdBrowse = button(frame, "cmdBrowse", QStringLiteral("&Browse…"));
    m_cmdBrowse->setAccessibleName(QStringLiteral("Browse for the MP3 folder"));
    // Unchecking keeps the text in the box, but SaveSettings then writes an empty folder.
    connect(m_chkUseDir, &QCheckBox::toggled, this, [this](bool checked) {
        m_txtStorageDir->setEnabled(checked);
        m_cmdBrowse->setEnabled(checked);
    });
    connect(m_cmdBrowse, &QPushButton::clicked, this, &frmConfig::browseStorageFolder);

    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(m_txtStorageDir, 1);
    folderRow->addWidget(m_cmdBrowse);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(m_chkUseDir);
    frameLayout->addLayout(folderRow);
    frameLayout->addStretch();

    // Each batch adds its files to <name>.m3u8 in the storage folder.
    m_chkStoreInPlaylist =
        named(new QCheckBox(QStringLiteral("Also add them to this playlist"), page),
              "chkStoreInPlaylist", QStringLiteral("Also add them to this playlist"));
    auto *lblPlaylist = label(page, "Label4", QStringLiteral("Playlist Name :"));
    m_txtPlaylistName =
        named(new QLineEdit(page), "txtPlaylistName", QStringLiteral("Playlist Name"));
    lblPlaylist->setBuddy(m_txtPlaylistName);
    // Follows the box. As with the folder, unchecking keeps the text, and saving then writes it
    // empty.
    connect(m_chkStoreInPlaylist, &QCheckBox::toggled, m_txtPlaylistName, &QWidget::setEnabled);
    auto *playlistRow = new QHBoxLayout;
    playlistRow->addWidget(lblPlaylist);
    playlistRow->addWidget(m_txtPlaylistName, 1);

    // Titles and file names keep their form; only what is spoken changes.
    m_chkSpeakDates = named(new QCheckBox(QStringLiteral("Speak dates and times as &words"), page),
                            "chkSpeakDates", QStringLiteral("Speak dates and times as words"));

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(frame);
    layout->addWidget(m_chkStoreInPlaylist);
    layout->addLayout(playlistRow);
    layout->addWidget(m_chkSpeakDates);
    layout->addStretch();
    return page;
}

QWidget *frmConfig::buildPhoneTab()
{
    auto *page = named(new QWidget, "tabPhone", QStringLiteral("Phone"));
    m_chkOfferFeed =
        named(new QCheckBox(QStringLiteral("Offer the MP3 files to my phone as a &podcast"), page),
              "chkOfferFeed", QStringLiteral("Offer the MP3 files to my phone as a podcast"));
    auto *lblFeed = label(page, "lblOfferFeed",
                          QStringLiteral("Only the MP3 files in the storage folder are offered, on "
                                         "this network, at a secret address. New Address makes "
                                         "another one; the old one stops working."));
    // The address itself, and where its QR code is: the phone needs one or the other.
    auto *lblAddress = label(page, "lblPhoneFeedAddress", QStringLiteral("Feed address:"));
    m_txtPhoneFeedAddress =
        named(new QLineEdit(page), "txtPhoneFeedAddress", QStringLiteral("Feed address"));
    m_txtPhoneFeedAddress->setReadOnly(true);
    lblAddress->setBuddy(m_txtPhoneFeedAddress);
    auto *lblWhere = label(page, "lblListenWindow",
                           QStringLiteral("View \u2192 Listen on Your Phone\u2026 in the main "
                                          "window shows the address as a QR code to scan."));
    // Toggling changes only the text shown here. Nothing is stored until OK.
    connect(m_chkOfferFeed, &QCheckBox::toggled, this, &frmConfig::showPhoneAddress);
    m_cmdNewAddress = button(page, "cmdNewAddress", QStringLiteral("&New Address"));
    m_lblNewAddress = label(page, "lblNewAddress", QString());
    m_lblNewAddress->setAccessibleName(QStringLiteral("New address"));
    // The token is only held here. SaveSettings writes it, then announces the change and clears
    // it, so a later save does not send it again.
    connect(m_cmdNewAddress, &QPushButton::clicked, this, [this] {
        m_newToken = MakeFeedToken();
        m_lblNewAddress->setText(QStringLiteral("A new address is made when you press OK; "
                                                "phones must then add the podcast again."));
    });
    auto *addressRow = new QHBoxLayout;
    addressRow->addWidget(m_cmdNewAddress);
    addressRow->addWidget(m_lblNewAddress, 1);

    m_chkSendWithKDEConnect = named(
        new QCheckBox(QStringLiteral("Send each batch's new files to my phone with &KDE Connect"),
                      page),
        "chkSendWithKDEConnect",
        QStringLiteral("Send each batch's new files to my phone with KDE Connect"));
    // Looked for once, when the tab is built. The constructor and SaveSettings both go by the
    // box's enabled state that follows from it.
    const bool kdeConnect = !FindKdeConnectCli().isEmpty();
    m_lblKdeConnect = label(
        page, "lblKdeConnect",
        kdeConnect ? QStringLiteral("The files go to the first paired phone KDE Connect can "
                                    "reach when the batch ends.")
                   : QStringLiteral("KDE Connect is not installed on this computer (no "
                                    "kdeconnect-cli program was found). Install KDE Connect and "
                                    "pair your phone with it to use this."));
    m_chkSendWithKDEConnect->setEnabled(kdeConnect);

    auto *feedAddressRow = new QHBoxLayout;
    feedAddressRow->addWidget(lblAddress);
    feedAddressRow->addWidget(m_txtPhoneFeedAddress, 1);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_chkOfferFeed);
    layout->addWidget(lblFeed);
    layout->addLayout(feedAddressRow);
    layout->addWidget(lblWhere);
    layout->addLayout(addressRow);
    layout->addSpacing(12);
    layout->addWidget(m_chkSendWithKDEConnect);
    layout->addWidget(m_lblKdeConnect);
    layout->addStretch();
    return page;
}

QWidget *frmConfig::buildSpeechTab()
{
    auto *page = named(new QWidget, "tabSpeech", QStringLiteral("Speech Configuration"));
    auto *frame =
        named(new QGroupBox(
                  QStringLiteral("Use the following to configure the text to speech engine"), page),
              "Frame3", QStringLiteral("Speech"));
    auto *lblVoice = label(frame, "Label5", QStringLiteral("Text to Speech Voice:"));
    m_cboVoice = named(new QComboBox(frame), "cboVoice", QStringLiteral("Text to Speech Voice"));
    m_cboVoice->setEditable(true);
    m_cboVoice->setInsertPolicy(QComboBox::NoInsert);
    // What is typed is kept as typed: nothing completes it, and without a completer the box
    // only takes up an entry that matches it exactly, letter case included.
    m_cboVoice->setCompleter(nullptr);
    lblVoice->setBuddy(m_cboVoice);
    m_cmdListen = button(frame, "cmdListen", QStringLiteral("&Listen"));
    connect(m_cmdListen, &QPushButton::clicked, this, &frmConfig::listenClicked);
    // Hidden until showListenState is given a non-empty text.
    m_lblListenState = label(frame, "lblListenState", QString());
    m_lblListenState->hide();

    auto *voiceRow = new QHBoxLayout;
    voiceRow->addWidget(m_cboVoice, 1);
    voiceRow->addWidget(m_cmdListen);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(lblVoice);
    frameLayout->addLayout(voiceRow);
    frameLayout->addWidget(m_lblListenState);
    m_voiceStyle = new VoiceStyleControls(frame);
    frameLayout->addSpacing(12);
    frameLayout->addWidget(m_voiceStyle);
    frameLayout->addStretch();

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(frame);
    return page;
}

QWidget *frmConfig::buildMailStoreTab()
{
    auto *page = named(new QWidget, "tabMailStore", QStringLiteral("Mail Store"));
    auto *lblPath = label(page, "lblStorePath",
                          QStringLiteral("Mail s&tore: a folder of mail, calendar and contact "
                                         "files, an Outlook data file, a Thunderbird "
                                         "profile folder, evolution: or kmail:"));
    m_txtStorePath = named(new QLineEdit(page), "txtStorePath", QStringLiteral("Mail store"));
    lblPath->setBuddy(m_txtStorePath);
    auto *folder = button(page, "cmdStoreFolder", QStringLiteral("Fo&lder…"));
    folder->setAccessibleName(QStringLiteral("Choose a store folder"));
    auto *file = button(page, "cmdStoreFile", QStringLiteral("Outlook &File…"));
    file->setAccessibleName(QStringLiteral("Choose an Outlook data file"));
    auto *profile = button(page, "cmdStoreProfile", QStringLiteral("T&hunderbird profile…"));
    profile->setAccessibleName(QStringLiteral("Choose a Thunderbird profile"));
    connect(folder, &QPushButton::clicked, this, [this] { browseStore(false); });
    connect(file, &QPushButton::clicked, this, [this] { browseStore(true); });
    connect(profile, &QPushButton::clicked, this, &frmConfig::chooseProfile);
    m_lblStoreState = label(page, "lblStoreState", QString());
    // Selectable, so an error message can be copied.
    m_lblStoreState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A check may open an Outlook file on a slow disk: it waits for a pause in the typing and
    // runs off the window's thread.
    m_storeCheckDelay = new QTimer(this);
    m_storeCheckDelay->setSingleShot(true);
    // Single-shot and restarted by every edit, so the check runs only once the typing has paused
    // for storeCheckPause.
    m_storeCheckDelay->setInterval(storeCheckPause);
    connect(m_storeCheckDelay, &QTimer::timeout, this, &frmConfig::checkStore);
    // When the worker ends, storeChecked decides whether its answer still applies.
    m_storeChecker = new QFutureWatcher<QString>(this);
    connect(m_storeChecker, &QFutureWatcher<QString>::finished, this, &frmConfig::storeChecked);
    // Each change marks the matching found store at once. The check itself waits for the timer.
    connect(m_txtStorePath, &QLineEdit::textChanged, this, [this](const QString &store) {
        showStoreState(QStringLiteral("Checking…"));
        m_storeCheckDelay->start();
        markFoundStore(m_lstFoundStores, store);
    });
    auto *note = label(page, "lblStoreNote",
                       QStringLiteral("Sonavell opens the mail store when it starts: a change "
                                      "here applies at the next start."));
    auto *lblFound = label(page, "lblFoundStores",
                           QStringLiteral("Mail &programs found on this computer (choose one to "
                                          "read it):"));
    m_lstFoundStores =
        named(new QListWidget(page), "lstFoundStores", QStringLiteral("Mail programs found"));
    lblFound->setBuddy(m_lstFoundStores);
    // A placeholder with no user data until storesFound replaces it. The list stays disabled
    // meanwhile.
    m_lstFoundStores->addItem(QStringLiteral("Looking…"));
    m_lstFoundStores->setEnabled(false);
    // Entries without a path in their user data, such as the placeholders, leave the box as it is.
    const auto useFound = [this](QListWidgetItem *item) {
        if (const QString store = item->data(Qt::UserRole).toString(); !store.isEmpty())
            m_txtStorePath->setText(store);
    };
    connect(m_lstFoundStores, &QListWidget::itemActivated, this, useFound);
    // Both a single click and activation (double click or Enter) take the store.
    connect(m_lstFoundStores, &QListWidget::itemClicked, this, useFound);
    m_storeFinder = new QFutureWatcher<QList<FoundStore>>(this);
    connect(m_storeFinder, &QFutureWatcher<QList<FoundStore>>::finished, this,
            &frmConfig::storesFound);

    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(m_txtStorePath, 1);
    pathRow->addWidget(folder);
    pathRow->addWidget(file);
    pathRow->addWidget(profile);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(lblPath);
    layout->addLayout(pathRow);
    layout->addWidget(m_lblStoreState);
    layout->addWidget(note);
    layout->addWidget(lblFound);
    layout->addWidget(m_lstFoundStores, 1);
    return page;
}

void frmConfig::showTab(Tab tab)
{
    // The index follows the order in which the constructor added the tabs.
    m_tabs->setCurrentIndex(static_cast<int>(tab));
}

bool frmConfig::eventFilter(QObject *watched, QEvent *event)
{
    // Every other watched object gets the dialog's default handling.
    if (watched != m_cboMessageType)
        return QDialog::eventFilter(watched, event);
    // The box's own list taking and giving back the focus is no arrival at the box.
    if (event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
        ReplaceSelectedArray();
    // Qt takes a typed name as chosen when the box loses the focus or Enter is pressed in it.
    // Typing chooses nothing here: only a name picked from the list reloads the lists.
    const bool typedTextTaken = event->type() == QEvent::FocusOut ||
                                (event->type() == QEvent::KeyPress &&
                                 (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return ||
                                  static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter));
    if (typedTextTaken) {
        // m_typing is set only while the box handles this one event, and it is restored on return.
        // An activated signal emitted meanwhile is then ignored by the handler in
        // buildItemDetailsTab.
        const QScopedValueRollback typing(m_typing, true);
        // The box handles the event itself, through the public QObject::event, which still
        // dispatches to the combo box. Returning true stops Qt from delivering it a second time.
        static_cast<QObject *>(m_cboMessageType)->event(event);
        return true;
    }
    // Focus-in and all other events reach the box as usual.
    return QDialog::eventFilter(watched, event);
}

int frmConfig::shownKind() const
{
    // An exact, case-sensitive match against each kind's options name.
    const QString text = m_cboMessageType->currentText();
    const auto kinds = ItemKinds();
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i].optionsName == text)
            return static_cast<int>(i);
    }
    return -1;
}

void frmConfig::LoadUpSelectionArrays()
{
    // A count that is no number, or below 1, gives that kind an empty list. Keys 1 to N that are
    // missing are read as empty text and kept in place.
    const auto kinds = ItemKinds();
    for (size_t k = 0; k < kinds.size(); ++k) {
        const QString &section = kinds[k].settingsSection;
        const int n = storedCount(m_settings.read(section, Key::ItemCount, QStringLiteral("0")));
        QStringList names;
        for (int i = 1; i <= n; ++i)
            names.append(m_settings.read(section, QString::number(i), QString()));
        m_selected[k] = names;
    }
}

void frmConfig::LoadUpSelectedListBox()
{
    // Does nothing when the box names no kind.
    const int kind = shownKind();
    if (kind < 0)
        return;
    m_lstSelected->clear();
    m_lstSelected->addItems(m_selected[static_cast<size_t>(kind)]);
}

void frmConfig::LoadUpAvailibleListBox()
{
    // Needs the Selected list already loaded for this kind, because its names are left out of the
    // catalogue here.
    const int kind = shownKind();
    if (kind < 0)
        return;
    m_lstAvailible->clear();
    // Every catalogue name not shown in Selected goes in at its sorted place.
    for (const QString &name : ItemKinds()[static_cast<size_t>(kind)].catalogue) {
        if (!CheckForItemInSelected(name))
            addSorted(m_lstAvailible, name);
    }
}

bool frmConfig::CheckForItemInSelected(const QString &strSource) const
{
    // Linear and case-sensitive, so a name that differs only in letter case counts as not
    // selected.
    for (int i = 0; i < m_lstSelected->count(); ++i) {
        if (m_lstSelected->item(i)->text() == strSource)
            return true;
    }
    return false;
}

void frmConfig::ReplaceSelectedArray()
{
    // Stores the list under whatever kind the box names at this moment; with a typed name of no
    // kind, nothing is stored.
    const int kind = shownKind();
    if (kind < 0)
        return;
    QStringList names;
    for (int i = 0; i < m_lstSelected->count(); ++i)
        names.append(m_lstSelected->item(i)->text());
    m_selected[static_cast<size_t>(kind)] = names;
}

void frmConfig::afterListEdit()
{
    // An access key edits the lists while the message-type box keeps the focus; its next
    // arrival, which would have stored the edit, then never comes.
    if (m_cboMessageType->hasFocus())
        ReplaceSelectedArray();
}

void frmConfig::addClicked()
{
    // Does nothing while nothing in Available is selected.
    const int i = selectedIndex(m_lstAvailible);
    if (i < 0)
        return;
    // The field goes to the end of the Selected order.
    m_lstSelected->addItem(m_lstAvailible->item(i)->text());
    // takeItem only detaches the item from the list, so the item has to be deleted here.
    delete m_lstAvailible->takeItem(i);
    selectNone(m_lstAvailible);
    afterListEdit();
}

void frmConfig::removeClicked()
{
    const int i = selectedIndex(m_lstSelected);
    if (i < 0)
        return;
    // Returned to its sorted place in Available, then freed from Selected.
    addSorted(m_lstAvailible, m_lstSelected->item(i)->text());
    delete m_lstSelected->takeItem(i);
    selectNone(m_lstSelected);
    afterListEdit();
}

void frmConfig::moveUpClicked()
{
    const int a = selectedIndex(m_lstSelected);
    // The top row, or no selection, cannot move up.
    if (a <= 0)
        return;
    // The copy goes above. Example: a = 2, so the copy lands at 1 and the original shifts to 3 (a
    // + 1), which is removed; row 1 is then selected.
    m_lstSelected->insertItem(a - 1, m_lstSelected->item(a)->text());
    delete m_lstSelected->takeItem(a + 1);
    m_lstSelected->setCurrentRow(a - 1);
    afterListEdit();
}

void frmConfig::moveDownClicked()
{
    const int a = selectedIndex(m_lstSelected);
    // Neither no selection nor the last row can move down.
    if (a < 0 || a >= m_lstSelected->count() - 1)
        return;
    // Example with 4 rows and a = 1: the copy goes in at 3. Removing the original at 1 shifts the
    // copy to 2 (a + 1), which is then selected.
    m_lstSelected->insertItem(a + 2, m_lstSelected->item(a)->text());
    delete m_lstSelected->takeItem(a);
    m_lstSelected->setCurrentRow(a + 1);
    afterListEdit();
}

Status frmConfig::SaveSettings()
{
    // Picks up edits made since the message-type box last gained the focus.
    ReplaceSelectedArray();
    std::vector<SettingValue> values;
    // All five kinds, each written as its section's ItemCount followed by keys 1 to N, the same
    // layout that LoadUpSelectionArrays reads.
    for (ItemKind storeKind : {ItemKind::Contact, ItemKind::Mail, ItemKind::Appointment,
                               ItemKind::Task, ItemKind::Note}) {
        const ItemKindRow *kind = ItemKindOf(storeKind);
        // The kind's place in m_selected comes from its row's position within ItemKinds(), so
        // ItemKindOf must return an element of that array.
        const QStringList &names = m_selected[static_cast<size_t>(kind - ItemKinds().data())];
        values.push_back({kind->settingsSection, Key::ItemCount, QString::number(names.size())});
        for (qsizetype i = 0; i < names.size(); ++i)
            values.push_back({kind->settingsSection, QString::number(i + 1), names[i]});
    }
    m_switches->save(values);
    // An unchecked switch writes an empty folder or playlist name, which the constructor reads
    // back as unchecked.
    values.push_back({Section::Storage, Key::MP3Folder,
                      m_chkUseDir->isChecked() ? m_txtStorageDir->text() : QString()});
    values.push_back({Section::Storage, Key::PlaylistName,
                      m_chkStoreInPlaylist->isChecked() ? m_txtPlaylistName->text() : QString()});
    values.push_back({Section::Storage, Key::SpeakDates, SwitchText(m_chkSpeakDates->isChecked())});
    // The text as shown, so a voice name typed by hand is saved even if no installed voice has it.
    values.push_back({Section::Voice, Key::Name, m_cboVoice->currentText()});
    // Writes the voice style's values into the same batch.
    m_voiceStyle->save(m_settings, values);
    // The default stays unwritten, so it follows the program folder.
    if (m_settings.contains(Section::MailStore, Key::Path) ||
        m_txtStorePath->text() != m_defaultStorePath)
        values.push_back({Section::MailStore, Key::Path, m_txtStorePath->text()});
    // Off stays unwritten until the user first turns a switch on.
    const auto phoneSwitch = [&](const QString &key, bool on) {
        // Example: a switch never stored and left off writes nothing. Once it has been stored, off
        // is written as off.
        if (m_settings.contains(Section::Phone, key) || on)
            values.push_back({Section::Phone, key, SwitchText(on)});
    };
    // Read before the save, so the change can be detected afterwards.
    const bool offerWas = m_settings.readFlag(Section::Phone, Key::OfferFeed);
    phoneSwitch(Key::OfferFeed, m_chkOfferFeed->isChecked());
    // Written only after New Address was pressed.
    if (!m_newToken.isEmpty())
        values.push_back({Section::Phone, Key::FeedToken, QString::fromLatin1(m_newToken)});
    // Without KDE Connect the box says nothing of what the user chose before.
    if (m_chkSendWithKDEConnect->isEnabled())
        phoneSwitch(Key::SendWithKDEConnect, m_chkSendWithKDEConnect->isChecked());
    // Every value collected above goes to the store in this one call.
    Status saved = m_settings.save(values);
    // The phone side hears of a change only after a successful save, and only when the switch
    // flipped or a new token was written.
    if (saved && (offerWas != m_chkOfferFeed->isChecked() || !m_newToken.isEmpty())) {
        // Cleared so a second save does not announce the same token again.
        m_newToken.clear();
        m_lblNewAddress->clear();
        Q_EMIT feedChanged(m_chkOfferFeed->isChecked());
    }
    // Shows the address as it is now stored.
    if (saved)
        showPhoneAddress();
    return saved;
}

void frmConfig::okClicked()
{
    // On success the dialog closes and, being delete-on-close, goes away.
    const Status saved = SaveSettings();
    if (saved) {
        close();
        return;
    }
    // The edits stay on show, to be saved again once the file can be written.
    auto *message =
        new QMessageBox(QMessageBox::Warning, kCaption, saved.error(), QMessageBox::Ok, this);
    message->setObjectName(QStringLiteral("msgSettingsNotSaved"));
    message->setAccessibleName(QStringLiteral("Settings not saved"));
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->open();
}

void frmConfig::browseStorageFolder()
{
    // Opens where the folder box points. A chosen folder replaces its text.
    auto *chooser = new QFileDialog(this, QStringLiteral("MP3 Folder"), m_txtStorageDir->text());
    chooser->setObjectName(QStringLiteral("dlgStorageFolder"));
    chooser->setAccessibleName(QStringLiteral("Choose the MP3 folder"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::fileSelected, m_txtStorageDir, &QLineEdit::setText);
    chooser->open();
}

void frmConfig::browseStore(bool outlookFile)
{
    // Folder mode unless an Outlook file is wanted; in that case the file mode and name filter
    // below apply instead.
    QFileDialog *chooser = storeChooser(
        this,
        outlookFile ? QStringLiteral("Outlook Data File") : QStringLiteral("Mail Store Folder"),
        outlookFile ? "dlgStoreFile" : "dlgStoreFolder", m_txtStorePath->text(), !outlookFile);
    if (outlookFile) {
        chooser->setFileMode(QFileDialog::ExistingFile);
        chooser->setNameFilter(QStringLiteral("Outlook data files (*.pst *.ost)"));
    }
    // Only a confirmed choice changes the path. Cancelling leaves it as it was.
    connect(chooser, &QFileDialog::fileSelected, m_txtStorePath, &QLineEdit::setText);
    chooser->open();
}

void frmConfig::chooseProfile()
{
    // The profile search runs on the window's thread, before the chooser is shown. Without a
    // finder the list is empty.
    const QList<thunderbird::FoundProfile> profiles =
        m_findProfiles ? m_findProfiles() : QList<thunderbird::FoundProfile>{};
    auto *chooser =
        named(new QDialog(this), "dlgStoreProfile", QStringLiteral("Thunderbird Profile"));
    chooser->setWindowTitle(chooser->accessibleName());
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    auto *heading =
        label(chooser, "lblProfiles",
              profiles.isEmpty() ? QStringLiteral("No Thunderbird profile was found in your home "
                                                  "folder. Choose the profile folder (the one that "
                                                  "holds prefs.js) yourself.")
                                 : QStringLiteral("&Profiles that Thunderbird lists:"));
    auto *list = named(new QListWidget(chooser), "lstProfiles", QStringLiteral("Profiles"));
    heading->setBuddy(list);
    const QString current = m_txtStorePath->text();
    for (const thunderbird::FoundProfile &profile : profiles) {
        const QString text =
            QStringLiteral("%1%2 — %3 — %4")
                .arg(profile.name, profile.isDefault ? QStringLiteral(" (default)") : QString(),
                     profile.install, profile.path);
        auto *item = new QListWidgetItem(text, list);
        item->setData(Qt::UserRole, profile.path);
        item->setData(Qt::AccessibleTextRole, text);
        // A profile at the path shown wins, even over a default listed earlier. Otherwise the
        // first default profile becomes current.
        if (profile.path == current || (!list->currentItem() && profile.isDefault))
            list->setCurrentItem(item);
    }
    list->setEnabled(!profiles.isEmpty());
    auto *use = button(chooser, "cmdUseProfile", QStringLiteral("&Use Profile"));
    auto *other = button(chooser, "cmdOtherProfile", QStringLiteral("&Other Profile Folder…"));
    other->setAccessibleName(QStringLiteral("Choose another profile folder"));
    auto *cancel = button(chooser, "cmdCancelProfile", QStringLiteral("&Cancel"));
    // Use works only while a profile is current, and it follows the list's current item from then
    // on.
    use->setEnabled(list->currentItem() != nullptr);
    connect(list, &QListWidget::currentItemChanged, use,
            [use](QListWidgetItem *item) { use->setEnabled(item != nullptr); });
    // Puts the profile's folder in the store box and closes the chooser, which then deletes
    // itself.
    const auto useChosen = [this, list, chooser] {
        if (const QListWidgetItem *item = list->currentItem()) {
            m_txtStorePath->setText(item->data(Qt::UserRole).toString());
            chooser->accept();
        }
    };
    connect(use, &QPushButton::clicked, chooser, useChosen);
    connect(list, &QListWidget::itemActivated, chooser, useChosen);
    connect(other, &QPushButton::clicked, chooser,
            [this, chooser] { browseProfileFolder(chooser); });
    connect(cancel, &QPushButton::clicked, chooser, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(use);
    buttons->addWidget(other);
    buttons->addStretch();
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(chooser);
    layout->addWidget(heading);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);
    chooser->resize(640, 300);
    // Opened window-modal. The focus goes to the list, or to Other Profile Folder when no profile
    // was found.
    chooser->open();
    (list->isEnabled() ? static_cast<QWidget *>(list) : other)->setFocus();
}

void frmConfig::browseProfileFolder(QDialog *chooser)
{
    // Parented to the profile chooser, so closing the chooser takes the folder dialog with it.
    QFileDialog *folder = storeChooser(chooser, QStringLiteral("Thunderbird Profile Folder"),
                                       "dlgProfileFolder", m_txtStorePath->text(), true);
    connect(folder, &QFileDialog::fileSelected, chooser, [this, chooser](const QString &path) {
        // A folder chosen here also closes the profile chooser, as Use would.
        m_txtStorePath->setText(path);
        chooser->accept();
    });
    folder->open();
}

void frmConfig::storesFound()
{
    // The finder's answer. The entries are filled in by FillStoreList, marking the one the store
    // box names.
    const QList<FoundStore> stores = m_storeFinder->result();
    FillStoreList(m_lstFoundStores, stores, {}, m_txtStorePath->text());
    // An empty search leaves a placeholder, without a path, in a disabled list.
    if (stores.isEmpty())
        m_lstFoundStores->addItem(QStringLiteral("None: choose a folder or file above."));
    m_lstFoundStores->setEnabled(!stores.isEmpty());
}

void frmConfig::checkStore()
{
    // One check at a time; the one running is followed by another when it ends.
    if (m_storeChecker->isRunning())
        return;
    // Remembered so that storeChecked can tell whether its answer is still for the path shown.
    m_checkedStorePath = m_txtStorePath->text();
    // The worker gets copies of the check and the path, and only its text answer comes back to the
    // window.
    m_storeChecker->setFuture(QtConcurrent::run(
        [check = m_storeCheck, path = m_checkedStorePath] { return storeStateText(check(path)); }));
}

void frmConfig::storeChecked()
{
    // An answer for a path no longer shown is dropped. A new check starts, unless the pause timer
    // is running, in which case the timer starts it.
    if (m_checkedStorePath != m_txtStorePath->text()) {
        if (!m_storeCheckDelay->isActive())
            checkStore();
        return;
    }
    showStoreState(m_storeChecker->result());
}

QString frmConfig::storeStateText(const Result<QList<DefaultFolder>> &present)
{
    // A store that cannot be read gives "Not usable now:" followed by the error.
    if (!present)
        return QStringLiteral("Not usable now: %1").arg(present.error());
    QStringList found;
    QStringList missing;
    // Each kind is counted as found when the store reports its folder. Example: kinds A, B, C with
    // only A and B present give "Usable now. It holds: A, B. Empty: C."
    for (const ItemKindRow &kind : ItemKinds())
        (present->contains(kind.folder) ? found : missing).append(kind.rootCaption);
    if (found.isEmpty())
        return QStringLiteral("Usable now, but it holds nothing yet.");
    QString text =
        QStringLiteral("Usable now. It holds: %1.").arg(found.join(QStringLiteral(", ")));
    if (!missing.isEmpty())
        text += QStringLiteral(" Empty: %1.").arg(missing.join(QStringLiteral(", ")));
    return text;
}

void frmConfig::showStoreState(const QString &text)
{
    // Unchanged text is not set again, so the label and its accessible name change only when the
    // state does.
    if (m_lblStoreState->text() == text)
        return;
    m_lblStoreState->setText(text);
    m_lblStoreState->setAccessibleName(text);
}

void frmConfig::listenClicked()
{
    // The same button both starts and stops speaking.
    if (m_listener->isSpeaking()) {
        m_listener->stop();
        return;
    }
    m_listener->start(listenSample(), m_cboVoice->currentText(), m_voiceStyle->style());
    // The label reads "Stop Listening" until onListenFinished finds nothing being spoken.
    m_cmdListen->setText(QStringLiteral("Stop &Listening"));
    m_cmdListen->setAccessibleName(QStringLiteral("Stop Listening"));
}

void frmConfig::onListenFinished(const Status &status)
{
    // A new sample may already be speaking when an old one reports its end; the button then keeps
    // its stop label.
    if (!m_listener->isSpeaking()) {
        m_cmdListen->setText(QStringLiteral("&Listen"));
        m_cmdListen->setAccessibleName(QStringLiteral("Listen"));
    }
    // A normal end and a stop by the user both clear the message. Any other failure shows its
    // error.
    showListenState(status.ok() || Speaker::wasStopped(status) ? QString() : status.error());
    // Passed on to whoever listens to the dialog.
    Q_EMIT listenFinished(status);
}

void frmConfig::showListenState(const QString &text)
{
    m_lblListenState->setText(text);
    m_lblListenState->setAccessibleName(text);
    // Empty, it is nothing to read out.
    m_lblListenState->setVisible(!text.isEmpty());
}

void frmConfig::keyPressEvent(QKeyEvent *event)
{
    // Esc closes nothing here: only Cancel and the close box leave without saving.
    if (event->key() == Qt::Key_Escape) {
        // Ignored, so the key can go on to the parent.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace sonavell
