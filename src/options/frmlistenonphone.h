#pragma once

#include "common/settings.h"
#include "platform/feedaddress.h"

#include <QDialog>
#include <QImage>
#include <QStringList>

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

// "Listen on Your Phone…": the address of the storage folder's podcast feed, as a QR code and as
// text, for a podcast app on a phone; or, while the feed is off, the way to turn it on.
class frmListenOnPhone : public QDialog
{
    Q_OBJECT
public:
    // addresses are this computer's own a phone may reach (see LocalAddresses), the first shown
    // first.
    frmListenOnPhone(SettingsStore &settings, const QStringList &addresses,
                     QWidget *parent = nullptr);

    // The address on show; empty while the feed is off or there is none.
    QString feedUrl() const;
    // Pixels per module of the QR code.
    static constexpr int qrScale = 6;
    // Shows the setting and address as they are now, after Options changed them.
    void reload();

Q_SIGNALS:
    // The user turned the feed on or off here; the setting is already written.
    void offerChanged(bool on);

private:
    void offerToggled(bool on);
    void showAddress();
    void copyAddress();

    SettingsStore &m_settings;
    QStringList m_addresses;
    std::optional<FeedAddress> m_address;
    QCheckBox *m_chkOfferFeed;
    QLabel *m_lblState;
    QWidget *m_feedPart;
    QListWidget *m_lstAddresses;
    QLabel *m_lblQrCode;
    QLineEdit *m_txtFeedAddress;
    QPushButton *m_cmdCopyAddress;
};

} // namespace sonavell
