#pragma once

#include "common/result.h"
#include "common/settings.h"
#include "platform/mailstore.h"
#include "platform/storelocation.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QList>
#include <QStringList>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTimer;

namespace sonavell {

class NarrationSwitches;
class VoiceStyleControls;
class Speech;
class Speaker;
struct ItemKindRow;

// Which of the five default folders a mail store holds now; a failure says why it cannot serve.
using StoreCheck = std::function<Result<QList<DefaultFolder>>(const QString &path)>;

// The options dialog: the narrated fields of each kind, the storage folder, the voice and the
// mail store. Loads from the settings when made, keeps the edits until OK writes them all.
// Made for one opening; it deletes itself when closed.
class frmConfig : public QDialog
{
    Q_OBJECT
public:
    enum class Tab { ItemDetails = 0, Storage = 1, Speech = 2, MailStore = 3, Phone = 4 };

    // defaultStorePath is the store the program opens when the settings name none; findProfiles
    // gives the Thunderbird profiles that "Thunderbird profile…" offers, findStores the mail
    // stores found on this computer that the tab lists.
    frmConfig(SettingsStore &settings, Speech &speech, StoreCheck storeCheck,
              ProfileFinder findProfiles, StoreFinder findStores, const QString &defaultStorePath,
              QWidget *parent = nullptr);
    ~frmConfig() override;

    void showTab(Tab tab);
    // Stores everything; fails, saying why, when the settings file cannot be written, and then
    // leaves the settings as they were.
    [[nodiscard]] Status SaveSettings();
    // Shown with its caption as given, whatever the application's display name.
    void setVisible(bool visible) override;

    // Shows the feed switch as the settings now say, after another window changed it, so that
    // OK does not turn it back.
    void reloadPhone();
    // The feed's address on the Phone tab, as the feed now serves it.
    void showPhoneAddress();

    // The sample Listen speaks.
    static QString listenSample();
    // How long the typing in the store's path pauses before the path is checked.
    static constexpr int storeCheckPause = 400; // ms
    // What the Mail Store tab says of a check's outcome.
    static QString storeStateText(const Result<QList<DefaultFolder>> &present);

Q_SIGNALS:
    // A Listen sample has ended, heard whole, stopped or failed.
    void listenFinished(const sonavell::Status &status);
    // Saved with the feed turned on or off, or with a new address: whoever serves the feed
    // stops it, and starts it anew when on.
    void feedChanged(bool offerFeed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildItemDetailsTab();
    QWidget *buildStorageTab();
    QWidget *buildSpeechTab();
    QWidget *buildMailStoreTab();
    QWidget *buildPhoneTab();

    void LoadUpSelectionArrays();
    void LoadUpSelectedListBox();
    void LoadUpAvailibleListBox();
    bool CheckForItemInSelected(const QString &strSource) const;
    void ReplaceSelectedArray();
    // The kind whose display name the message-type box shows exactly, or -1.
    int shownKind() const;
    void afterListEdit();
    // Saves, then closes; or says what failed and stays.
    void okClicked();

    void addClicked();
    void removeClicked();
    void moveUpClicked();
    void moveDownClicked();
    void browseStorageFolder();
    void browseStore(bool outlookFile);
    // Offers the Thunderbird profiles found, and any other profile folder.
    void chooseProfile();
    void browseProfileFolder(QDialog *chooser);
    void checkStore();
    void storeChecked();
    void storesFound();
    void showStoreState(const QString &text);
    void listenClicked();
    void onListenFinished(const Status &status);
    void showListenState(const QString &text);

    SettingsStore &m_settings;
    Speech &m_speech;
    StoreCheck m_storeCheck;
    ProfileFinder m_findProfiles;
    StoreFinder m_findStores;
    QString m_defaultStorePath;
    Speaker *m_listener = nullptr;
    bool m_typing = false; // Qt is taking typed text in the message-type box as a choice

    // One selection per kind, in the kind table's order.
    std::vector<QStringList> m_selected;

    QTabWidget *m_tabs;
    QComboBox *m_cboMessageType;
    QListWidget *m_lstAvailible;
    QListWidget *m_lstSelected;
    NarrationSwitches *m_switches;
    QCheckBox *m_chkUseDir;
    QLineEdit *m_txtStorageDir;
    QPushButton *m_cmdBrowse;
    QCheckBox *m_chkStoreInPlaylist;
    QCheckBox *m_chkSpeakDates;
    QLineEdit *m_txtPlaylistName;
    QComboBox *m_cboVoice;
    QPushButton *m_cmdListen;
    VoiceStyleControls *m_voiceStyle;
    QLabel *m_lblListenState;
    QLineEdit *m_txtStorePath;
    QLabel *m_lblStoreState;
    QTimer *m_storeCheckDelay;
    QFutureWatcher<QString> *m_storeChecker;
    QString m_checkedStorePath;
    QListWidget *m_lstFoundStores;
    QFutureWatcher<QList<FoundStore>> *m_storeFinder;
    QCheckBox *m_chkOfferFeed;
    QLineEdit *m_txtPhoneFeedAddress;
    QPushButton *m_cmdNewAddress;
    QLabel *m_lblNewAddress;
    QCheckBox *m_chkSendWithKDEConnect;
    QLabel *m_lblKdeConnect;
    // Made by New Address, written on OK; the old address serves until then.
    QByteArray m_newToken;
};

} // namespace sonavell
