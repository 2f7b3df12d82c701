/*
 * Builds the window that offers the MP3 files to a phone as a podcast feed. It shows an on/off
 * switch, the computer's reachable addresses, the feed URL as text and as a QR code, and a note
 * when the storage folder holds no MP3 files. The free functions pick the host the settings name,
 * or else the first address, and join it with the feed address the settings keep. Each change of
 * switch, host or token is saved to the settings at once, then showAddress redraws the feed part
 * from the settings. offerChanged and addressChanged tell the owner when the feed goes on or off
 * or gets a new token.
 */
#include "options/frmlistenonphone.h"

#include "options/namedwidgets.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace sonavell {

// Encodes the text as UTF-8 in byte mode with medium error correction, letting the library pick
// the version (0), and returns a null image when encoding fails or scale is below 1.
QImage QrCodeImage(const QString &text, int scale)
{
    const QByteArray utf8 = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code || scale < 1)
        return {};
    // A white border of four modules on every side; a 25-module code at scale 4 gives (25 + 8) * 4
    // = 132 pixels square.
    constexpr int quiet = 4;
    const int side = (code->width + 2 * quiet) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Only the low bit of each module byte marks a dark module; the library keeps its own flags in
    // the other bits.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
    return image;
}

// The saved host if it is still among the addresses; otherwise the first address, or an empty
// string when there are none.
QString ChosenFeedHost(const SettingsStore &settings, const QStringList &addresses)
{
    const QString chosen = settings.read(Section::Phone, Key::FeedHost, QString());
    return addresses.contains(chosen) ? chosen : addresses.value(0);
}

// Empty when there is no host or no feed address can be had; EnsureFeedAddress is only called once
// a host exists.
QString ChosenFeedUrl(SettingsStore &settings, const QStringList &addresses)
{
    const QString host = ChosenFeedHost(settings, addresses);
    if (host.isEmpty())
        return {};
    const Result<FeedAddress> address = EnsureFeedAddress(settings);
    return address ? FeedUrl(host, *address) : QString();
}

frmListenOnPhone::frmListenOnPhone(SettingsStore &settings, const QStringList &addresses,
                                   QWidget *parent, std::function<QString()> storageFolder)
    : QDialog(parent), m_settings(settings), m_addresses(addresses),
      m_storageFolder(std::move(storageFolder))
{
    setObjectName(QStringLiteral("frmListenOnPhone"));
    setWindowTitle(QStringLiteral("Listen on Your Phone"));
    setAccessibleName(windowTitle());
    setAttribute(Qt::WA_DeleteOnClose);
    // The chosen address first, the rest as the computer lists them.
    if (const QString chosen = ChosenFeedHost(m_settings, m_addresses); !chosen.isEmpty())
        m_addresses.move(m_addresses.indexOf(chosen), 0);

    m_chkOfferFeed =
        named(new QCheckBox(QStringLiteral("&Offer the MP3 files to my phone as a podcast"), this),
              "chkOfferFeed", QStringLiteral("Offer the MP3 files to my phone as a podcast"));
    m_lblState = label(this, "lblFeedState", QString());
    m_lblState->setAccessibleName(QStringLiteral("Feed state"));
    m_feedPart = named(new QWidget(this), "feedPart", QStringLiteral("Feed address"));
    auto *how = label(m_feedPart, "lblHowToAdd",
                      QStringLiteral("In your podcast app, choose Add podcast by URL (or RSS) and "
                                     "scan or type this address. Your phone must be on the same "
                                     "network."));
    m_lblAddresses = label(m_feedPart, "lblAddresses",
                           QStringLiteral("This computer's network &address your phone can "
                                          "reach:"));
    m_lstAddresses = named(new QListWidget(m_feedPart), "lstAddresses",
                           QStringLiteral("This computer's network addresses"));
    m_lblAddresses->setBuddy(m_lstAddresses);
    m_lstAddresses->addItems(m_addresses);
    // The list and its label show only with two or more addresses; with one there is nothing to
    // choose.
    const bool several = m_addresses.size() > 1;
    m_lstAddresses->setVisible(several);
    m_lblAddresses->setVisible(several);
    // Every address in sight without scrolling, up to a handful.
    const int rows = static_cast<int>(std::min<qsizetype>(m_addresses.size(), 5));
    m_lstAddresses->setFixedHeight(rows * m_lstAddresses->sizeHintForRow(0) +
                                   2 * m_lstAddresses->frameWidth() + 2);
    m_lblQrCode =
        named(new QLabel(m_feedPart), "lblQrCode", QStringLiteral("Feed address as a QR code"));
    m_lblQrCode->setAlignment(Qt::AlignCenter);
    m_txtFeedAddress =
        named(new QLineEdit(m_feedPart), "txtFeedAddress", QStringLiteral("Feed address"));
    m_txtFeedAddress->setReadOnly(true);
    m_cmdCopyAddress = button(m_feedPart, "cmdCopyAddress", QStringLiteral("Co&py Address"));
    m_cmdNewAddress = button(m_feedPart, "cmdNewAddress", QStringLiteral("&New Address"));
    m_cmdNewAddress->setAccessibleName(QStringLiteral("New Address: the old one stops working"));
    m_lblFolderNote = label(m_feedPart, "lblFolderNote", QString());
    m_lblFolderNote->setAccessibleName(QStringLiteral("Storage folder"));
    auto *close = button(this, "cmdClose", QStringLiteral("&Close"));

    auto *addressRow = new QHBoxLayout;
    addressRow->addWidget(m_txtFeedAddress, 1);
    addressRow->addWidget(m_cmdCopyAddress);
    addressRow->addWidget(m_cmdNewAddress);
    auto *feedLayout = new QVBoxLayout(m_feedPart);
    feedLayout->setContentsMargins(0, 0, 0, 0);
    feedLayout->addWidget(how);
    feedLayout->addWidget(m_lblAddresses);
    feedLayout->addWidget(m_lstAddresses);
    feedLayout->addWidget(m_lblQrCode);
    feedLayout->addLayout(addressRow);
    feedLayout->addWidget(m_lblFolderNote);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_chkOfferFeed);
    layout->addWidget(m_lblState);
    layout->addWidget(m_feedPart);
    layout->addLayout(buttons);
    // The window takes the size of what it shows now: nothing cut, nothing left standing apart.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_lstAddresses, &QListWidget::currentRowChanged, this,
            &frmListenOnPhone::addressChosen);
    connect(m_cmdCopyAddress, &QPushButton::clicked, this, &frmListenOnPhone::copyAddress);
    connect(m_cmdNewAddress, &QPushButton::clicked, this, &frmListenOnPhone::newAddress);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    // The box is checked before toggled is connected, so loading neither saves the flag back nor
    // emits offerChanged.
    const bool on = m_settings.readFlag(Section::Phone, Key::OfferFeed);
    m_chkOfferFeed->setChecked(on);
    connect(m_chkOfferFeed, &QCheckBox::toggled, this, &frmListenOnPhone::offerToggled);
    {
        // Row 0 is the chosen host, moved there above; blocking the signal keeps addressChosen
        // from saving it again on opening.
        const QSignalBlocker quiet(m_lstAddresses);
        m_lstAddresses->setCurrentRow(m_addresses.isEmpty() ? -1 : 0);
    }
    showAddress();
}

// Empty when showAddress found no feed address or no row is current; the row indexes m_addresses,
// whose order the list's items follow.
QString frmListenOnPhone::feedUrl() const
{
    const int row = m_lstAddresses->currentRow();
    if (!m_address || row < 0 || row >= m_addresses.size())
        return {};
    return FeedUrl(m_addresses[row], *m_address);
}

// Takes the switch from the settings with its signal blocked, so nothing is saved or emitted, then
// redraws the address from the settings.
void frmListenOnPhone::reload()
{
    {
        const QSignalBlocker quiet(m_chkOfferFeed);
        m_chkOfferFeed->setChecked(m_settings.readFlag(Section::Phone, Key::OfferFeed));
    }
    showAddress();
}

// On a failed save the box is turned back with its signal blocked, so this handler does not run
// again. The error replaces the state text, and the address part is left as it was.
void frmListenOnPhone::offerToggled(bool on)
{
    const Status saved = m_settings.save({{Section::Phone, Key::OfferFeed, SwitchText(on)}});
    if (!saved) {
        const QSignalBlocker quiet(m_chkOfferFeed);
        m_chkOfferFeed->setChecked(!on);
        m_lblState->setText(saved.error());
        return;
    }
    showAddress();
    Q_EMIT offerChanged(on);
}

// A row out of range, such as -1 when the list has no current item, saves nothing and counts as
// kept.
void frmListenOnPhone::addressChosen(int row)
{
    // Kept for the next opening; a phone that cannot reach the first address needs another.
    Status kept = Status::success();
    if (row >= 0 && row < m_addresses.size())
        kept = m_settings.save({{Section::Phone, Key::FeedHost, m_addresses[row]}});
    showAddress();
    // The failure note is set after showAddress, which would otherwise overwrite it with the feed
    // state.
    if (!kept) {
        m_lblState->setText(
            QStringLiteral("The address chosen is not kept for next time: %1.").arg(kept.error()));
        m_lblState->show();
    }
}

void frmListenOnPhone::newAddress()
{
    const Status made = NewFeedToken(m_settings);
    // Redraws whether or not a token was made, so the window shows whatever address the settings
    // now hold; addressChanged is emitted only on success.
    showAddress();
    if (!made) {
        m_lblState->setText(QStringLiteral("No new address was made: %1.").arg(made.error()));
        m_lblState->show();
        return;
    }
    m_lblState->setText(QStringLiteral("A new address was made; the old one no longer works. "
                                       "Add the podcast on your phone again."));
    m_lblState->show();
    Q_EMIT addressChanged();
}

// Checks in order: switch off, no addresses, no feed address. The first that holds sets the state
// text and leaves m_address empty, which hides the feed part and empties the URL, the copy and the
// QR code.
void frmListenOnPhone::showAddress()
{
    m_address.reset();
    QString state;
    if (!m_chkOfferFeed->isChecked()) {
        state = QStringLiteral("The MP3 files are not offered to your phone now. Turn the feed "
                               "on to listen to them in a podcast app.");
    } else if (m_addresses.isEmpty()) {
        state = QStringLiteral("This computer has no network connection a phone could reach.");
    } else if (Result<FeedAddress> address = EnsureFeedAddress(m_settings); !address) {
        state = QStringLiteral("The feed has no address: %1.").arg(address.error());
    } else {
        m_address = *address;
    }
    m_lblState->setText(state);
    m_lblState->setVisible(!state.isEmpty());
    m_feedPart->setVisible(m_address.has_value());
    const QString url = feedUrl();
    m_txtFeedAddress->setText(url);
    m_txtFeedAddress->setCursorPosition(0);
    // The whole address in sight, to be typed from there.
    const QMargins margins = m_txtFeedAddress->textMargins();
    // Room for the URL plus two spaces, the text margins and 16 more pixels, so the fixed-size
    // window grows to show the whole address.
    m_txtFeedAddress->setMinimumWidth(
        m_txtFeedAddress->fontMetrics().horizontalAdvance(url + QStringLiteral("  ")) +
        margins.left() + margins.right() + 16);
    m_lblQrCode->setPixmap(url.isEmpty() ? QPixmap()
                                         : QPixmap::fromImage(QrCodeImage(url, qrScale)));
    // A screen reader gets the URL the QR picture holds.
    m_lblQrCode->setAccessibleDescription(url);
    showFolderNote();
}

// The note shows only when a storage folder is named and holds no readable .mp3 file; with no
// folder function or an empty name, nothing is shown.
void frmListenOnPhone::showFolderNote()
{
    const QString folder = m_storageFolder ? m_storageFolder() : QString();
    const bool empty =
        !folder.isEmpty() &&
        QDir(folder)
            .entryList({QStringLiteral("*.mp3")}, QDir::Files | QDir::Readable, QDir::NoSort)
            .isEmpty();
    m_lblFolderNote->setText(
        empty ? QStringLiteral("The storage folder %1 holds no MP3 files yet, so the podcast is "
                               "empty until Save to MP3 makes some.")
                    .arg(QDir::toNativeSeparators(folder))
              : QString());
    m_lblFolderNote->setVisible(empty);
}

// With no URL the clipboard is left as it was.
void frmListenOnPhone::copyAddress()
{
    if (const QString url = feedUrl(); !url.isEmpty())
        QGuiApplication::clipboard()->setText(url);
}

} // namespace sonavell
