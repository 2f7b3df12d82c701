#pragma once

#include "common/settings.h"
#include "platform/feedaddress.h"

#include <QDialog>
#include <QImage>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace sonavell {

// The feed address as a QR code: black modules on white, each scale pixels square, with the
// four-module quiet zone a reader needs. Null when the text does not fit a QR code.
QImage QrCodeImage(const QString &text, int scale);

// The one of addresses the user chose for the phone ("Phone"/"FeedHost"), else the first; empty
// when there is none.
QString ChosenFeedHost(const SettingsStore &settings, const QStringList &addresses);
// The feed's address at the chosen host; empty while there is no host or no address can be
// kept.
QString ChosenFeedUrl(SettingsStore &settings, const QStringList &addresses);

// "Listen on Your Phone…": the address of the storage folder's podcast feed, as a QR code and as
// text, for a podcast app on a phone; or, while the feed is off, the way to turn it on.
class frmListenOnPhone : public QDialog
{
    Q_OBJECT
public:
    // addresses are this computer's own a phone may reach (see LocalAddresses); the one chosen
    // last time is shown first. storageFolder gives the folder offered, to tell when it holds no
    // MP3 file yet.
    frmListenOnPhone(SettingsStore &settings, const QStringList &addresses,
                     QWidget *parent = nullptr, std::function<QString()> storageFolder = {});

    // The address on show; empty while the feed is off or there is none.
    QString feedUrl() const;
    // Pixels per module of the QR code.
    static constexpr int qrScale = 6;
    // Shows the setting and address as they are now, after Options changed them.
    void reload();

Q_SIGNALS:
    // The user turned the feed on or off here; the setting is already written.
    void offerChanged(bool on);
    // The user made a new address here; it is written, and the old one is to stop working.
    void addressChanged();

private:
    void offerToggled(bool on);
    void addressChosen(int row);
    void newAddress();
    void showAddress();
    void copyAddress();
    // Says so when the storage folder holds no MP3 file for the podcast yet.
    void showFolderNote();

    SettingsStore &m_settings;
    QStringList m_addresses;
    std::function<QString()> m_storageFolder;
    std::optional<FeedAddress> m_address;
    QCheckBox *m_chkOfferFeed;
    QLabel *m_lblState;
    QWidget *m_feedPart;
    QLabel *m_lblAddresses;
    QListWidget *m_lstAddresses;
    QLabel *m_lblQrCode;
    QLineEdit *m_txtFeedAddress;
    QPushButton *m_cmdCopyAddress;
    QPushButton *m_cmdNewAddress;
    QLabel *m_lblFolderNote;
};

} // namespace sonavell
