/*
 * Tests the phone side of the program: the feed address (port and token) kept in settings, the
 * feed URL made from a host, the local addresses offered, the listen-on-phone dialog with its
 * address list, QR code, copy button and offer check box, and the KDE Connect transfer's parsing,
 * arguments, missing program and timeout. Each test writes its own settings file in a temporary
 * folder through PhoneSettings and checks what reached the file with fromFile. The dialog tests
 * read the QR code back from the label's pixmap with shownModules and compare that grid with the
 * one libqrencode makes with qrModules. After each test, cleanup waits until no top-level widget
 * is left, so every dialog test has to close its dialog.
 */
#include "../kdeconnectstandin.h"

#include "common/settings.h"
#include "options/frmlistenonphone.h"
#include "platform/feed/feed.h"
#include "platform/feedaddress.h"
#include "platform/kdeconnect.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <qrencode.h>

#include <memory>

using namespace sonavell;

// Lets QList<PhoneDevice> be a column type in the QTest data table of devicesParsed_data.
Q_DECLARE_METATYPE(QList<sonavell::PhoneDevice>)

namespace {

// Thirty-two lower-case hexadecimal characters; handWrittenAddress shows this form is kept, while
// its upper-case, 31- and 33-character variants are replaced.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef");

// Settings in a file of the test's own, with these "Section/key=value" lines.
struct PhoneSettings
{
    // Each value splits into a section before the first '/', a key up to the first '=' after it,
    // and a value after that '='. For example, "Phone/FeedToken=../a/b" gives Phone, FeedToken and
    // "../a/b": slashes in the value stay in it.
    explicit PhoneSettings(const QStringList &values = {})
        : file(dir.filePath(QStringLiteral("sonavell.ini"))), settings(file)
    {
        for (const QString &v : values)
            settings.write(v.section(QLatin1Char('/'), 0, 0),
                           v.section(QLatin1Char('/'), 1).section(QLatin1Char('='), 0, 0),
                           v.section(QLatin1Char('='), 1));
        // A constructor cannot fail a test, so a failed write only warns; the tests' later reads
        // through fromFile would then not match.
        if (!settings.sync())
            qWarning("settings not written");
    }
    // What a new reader of the file sees.
    QString fromFile(const QString &key) const
    {
        // A second store opened on the same file, so only what sync wrote to disk is read, not the
        // test's own store in memory.
        return SettingsStore(file).read(Section::Phone, key, QString());
    }
    // Declared before file and settings: members are initialised in this order, so the folder
    // exists before its path is used to build file and settings.
    QTemporaryDir dir;
    QString file;
    SettingsStore settings;
};

// Which modules of the QR code of text are dark, row by row, as libqrencode makes them.
QList<QList<bool>> qrModules(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The deleter frees the code on every return. The arguments are version 0 (the library picks
    // the smallest that fits), error correction level M, 8-bit mode and case-sensitive text.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    QList<QList<bool>> rows;
    // When encoding fails, code is null and the result is an empty grid.
    for (int y = 0; code && y < code->width; ++y) {
        QList<bool> row;
        for (int x = 0; x < code->width; ++x)
            row.append(code->data[y * code->width + x] & 1);
        rows.append(row);
    }
    return rows;
}

// The dialog's QR code read back: the module grid sampled at each module's centre; empty when
// the image is not an exact grid with a white quiet zone of four modules.
QList<QList<bool>> shownModules(const QImage &image, int scale)
{
    // The image must be square and a whole number of scale-pixel modules wide. For example, with
    // scale 4, a 25-module code plus two quiet zones of 4 is 33 modules, or 132 pixels.
    if (image.isNull() || image.width() != image.height() || image.width() % scale)
        return {};
    const int side = image.width() / scale;
    const auto dark = [&](int x, int y) {
        // Samples the module's centre pixel, where a gray level below 128 counts as dark. With
        // scale 4, module (5, 2) is read at pixel (22, 10).
        return qGray(image.pixel(x * scale + scale / 2, y * scale + scale / 2)) < 128;
    };
    // Any dark module in the outer four rows or columns means no quiet zone, and the image is
    // refused.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if ((x < 4 || y < 4 || x >= side - 4 || y >= side - 4) && dark(x, y))
                return {};
    QList<QList<bool>> rows;
    // The interior, side minus 8 modules square, is the part comparable with qrModules.
    for (int y = 4; y < side - 4; ++y) {
        QList<bool> row;
        for (int x = 4; x < side - 4; ++x)
            row.append(dark(x, y));
        rows.append(row);
    }
    return rows;
}

// A label without a pixmap gives a null image, as turnedOnHere expects while the offer is off.
QImage qrShown(const frmListenOnPhone *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("lblQrCode"))->pixmap().toImage();
}

} // namespace

class TestPhone : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each dialog test closes its dialog; this waits until that close has left no window behind.
    void cleanup() { QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty()); }

    void addressMadeOnceAndKept()
    {
        PhoneSettings s;
        const Result<FeedAddress> made = EnsureFeedAddress(s.settings);
        QVERIFY2(made, qPrintable(made.error()));
        // The port is drawn from 49152 upwards, the dynamic range.
        QVERIFY(made->port >= 49152);
        QVERIFY(IsFeedToken(QString::fromLatin1(made->token)));
        QCOMPARE(s.fromFile(Key::FeedPort), QString::number(made->port));
        QCOMPARE(s.fromFile(Key::FeedToken), QString::fromLatin1(made->token));
        // The port is free when chosen.
        QTcpServer probe;
        // Binding the port here shows nothing held it once it was chosen.
        QVERIFY(probe.listen(QHostAddress::Any, made->port));
        probe.close();
        // A restart reads the same address.
        SettingsStore again(s.file);
        const Result<FeedAddress> kept = EnsureFeedAddress(again);
        QVERIFY(kept);
        QCOMPARE(kept->port, made->port);
        QCOMPARE(kept->token, made->token);
        // Two addresses made apart differ.
        PhoneSettings other;
        const Result<FeedAddress> second = EnsureFeedAddress(other.settings);
        QVERIFY(second);
        QVERIFY(second->token != made->token);

        // NewFeedToken replaces only the token: the port read afterwards is unchanged, and the new
        // token is written to the file.
        QVERIFY(NewFeedToken(again));
        const Result<FeedAddress> renewed = EnsureFeedAddress(again);
        QVERIFY(renewed);
        QCOMPARE(renewed->port, made->port);
        QVERIFY(renewed->token != made->token);
        QVERIFY(IsFeedToken(QString::fromLatin1(renewed->token)));
        QCOMPARE(s.fromFile(Key::FeedToken), QString::fromLatin1(renewed->token));
    }

    // What a hand may have written: kept when it is a port and a token, else replaced.
    void handWrittenAddress_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("portKept");
        QTest::addColumn<bool>("tokenKept");
        QTest::newRow("both good") << "50123" << kToken << true << true;
        QTest::newRow("lowest user port") << "1024" << kToken << true << true;
        // Ports below 1024 are replaced, while 1024 itself is kept.
        QTest::newRow("privileged port") << "80" << kToken << false << true;
        QTest::newRow("port 0") << "0" << kToken << false << true;
        QTest::newRow("port too big") << "65536" << kToken << false << true;
        // Text that only reads as a number once a sign or space is dropped is replaced.
        QTest::newRow("port with sign") << "+50123" << kToken << false << true;
        QTest::newRow("port with space") << " 50123" << kToken << false << true;
        QTest::newRow("port words") << "abc" << kToken << false << true;
        QTest::newRow("token upper case") << "50123" << kToken.toUpper() << true << false;
        QTest::newRow("token short") << "50123" << kToken.left(31) << true << false;
        QTest::newRow("token long") << "50123" << kToken + "0" << true << false;
        // A token with path separators fails IsFeedToken and is replaced.
        QTest::newRow("token a path") << "50123"
                                      << "../../../../etc/passwd/0123456789" << true << false;
        QTest::newRow("token empty") << "50123"
                                     << "" << true << false;
        QTest::newRow("both bad") << "x"
                                  << "y" << false << false;
    }
    void handWrittenAddress()
    {
        QFETCH(QString, port);
        QFETCH(QString, token);
        QFETCH(bool, portKept);
        QFETCH(bool, tokenKept);
        PhoneSettings s({"Phone/FeedPort=" + port, "Phone/FeedToken=" + token});
        const Result<FeedAddress> a = EnsureFeedAddress(s.settings);
        QVERIFY2(a, qPrintable(a.error()));
        // Kept means the written text equals the number's text. "50123" gives true, while "+50123"
        // could never compare equal, which agrees with its row.
        QCOMPARE(QString::number(a->port) == port, portKept);
        QCOMPARE(QString::fromLatin1(a->token) == token, tokenKept);
        // Whatever was replaced, the result is a valid user port and token, and both reach the
        // file.
        QVERIFY(a->port >= 1024);
        QVERIFY(IsFeedToken(QString::fromLatin1(a->token)));
        QCOMPARE(s.fromFile(Key::FeedPort), QString::number(a->port));
        QCOMPARE(s.fromFile(Key::FeedToken), QString::fromLatin1(a->token));
    }

    void feedUrl_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url");
        QTest::newRow("IPv4") << "192.168.1.20"
                              << "http://192.168.1.20:50123/" + kToken + "/feed.xml";
        QTest::newRow("IPv6") << "2001:db8::5"
                              << "http://[2001:db8::5]:50123/" + kToken + "/feed.xml";
        // A host already in brackets is not bracketed twice.
        QTest::newRow("IPv6 bracketed") << "[2001:db8::5]"
                                        << "http://[2001:db8::5]:50123/" + kToken + "/feed.xml";
        QTest::newRow("name") << "desk.local"
                              << "http://desk.local:50123/" + kToken + "/feed.xml";
    }
    void feedUrl()
    {
        QFETCH(QString, host);
        QFETCH(QString, url);
        // A FeedAddress built as {port, token}.
        QCOMPARE(FeedUrl(host, {50123, kToken.toLatin1()}), url);
    }

    // Every address offered reaches the feed server as the program starts it.
    void localAddressesAreReachable()
    {
        feed::FeedServer server;
        feed::FeedServer::Config config;
        config.folder = QDir::tempPath();
        config.token = MakeFeedToken();
        // The server starts on a port of its own choosing; each offered address must accept a
        // connection on that port within 5 seconds.
        QVERIFY(server.start(config));
        const QStringList addresses = LocalAddresses();
        for (const QString &text : addresses) {
            const QHostAddress a(text);
            QVERIFY2(!a.isNull(), qPrintable(text));
            QVERIFY2(!a.isLoopback(), qPrintable(text));
            QTcpSocket socket;
            socket.connectToHost(a, server.port());
            QVERIFY2(socket.waitForConnected(5000),
                     qPrintable(text + QStringLiteral(": ") + socket.errorString()));
        }
        QStringList once = addresses;
        // removeDuplicates returns how many it removed, so 0 means every address is offered once.
        QCOMPARE(once.removeDuplicates(), 0);
    }

    // The QR code on show is the address on show, for each address chosen in the list.
    void qrCodeIsTheAddress()
    {
        PhoneSettings s(
            {"Phone/OfferFeed=True", "Phone/FeedPort=50123", "Phone/FeedToken=" + kToken});
        auto *dialog = new frmListenOnPhone(s.settings, {"192.168.1.20", "2001:db8::5"});
        dialog->show();
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("lstAddresses"));
        auto *text = dialog->findChild<QLineEdit *>(QStringLiteral("txtFeedAddress"));
        QVERIFY(list && text);
        QVERIFY(list->isVisible());
        QVERIFY(text->isReadOnly());
        const QString first = "http://192.168.1.20:50123/" + kToken + "/feed.xml";
        const QString second = "http://[2001:db8::5]:50123/" + kToken + "/feed.xml";
        // The first address in the list is selected when the dialog opens.
        QCOMPARE(text->text(), first);
        QCOMPARE(shownModules(qrShown(dialog), frmListenOnPhone::qrScale), qrModules(first));
        // The rectangle is in viewport coordinates, so the click goes to the viewport, not to the
        // list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(1)).center());
        QCOMPARE(text->text(), second);
        const QList<QList<bool>> shown = shownModules(qrShown(dialog), frmListenOnPhone::qrScale);
        QCOMPARE(shown, qrModules(second));
        // Shows that the two grids differ, so the equality above depends on the selection.
        QVERIFY(shown != qrModules(first));

        // Cleared first, so the text compared below can only come from the copy button.
        QApplication::clipboard()->clear();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cmdCopyAddress")),
                          Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), second);
        dialog->close();
    }

    void oneAddressNoList()
    {
        // No port or token is set; the URL below shows the dialog made both and wrote them.
        PhoneSettings s({"Phone/OfferFeed=True"});
        auto *dialog = new frmListenOnPhone(s.settings, {"10.0.0.7"});
        dialog->show();
        QVERIFY(!dialog->findChild<QListWidget *>(QStringLiteral("lstAddresses"))->isVisible());
        // The address is made when first shown, and kept.
        const QString url =
            dialog->findChild<QLineEdit *>(QStringLiteral("txtFeedAddress"))->text();
        QCOMPARE(url, QStringLiteral("http://10.0.0.7:%1/%2/feed.xml")
                          .arg(s.fromFile(Key::FeedPort), s.fromFile(Key::FeedToken)));
        dialog->close();
    }

    void noNetwork()
    {
        PhoneSettings s({"Phone/OfferFeed=True"});
        // With no address at all, the feed part is hidden, and feedUrl is empty.
        auto *dialog = new frmListenOnPhone(s.settings, {});
        dialog->show();
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("feedPart"))->isVisible());
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("lblFeedState"))
                    ->text()
                    .contains(QStringLiteral("no network connection")));
        QVERIFY(dialog->feedUrl().isEmpty());
        dialog->close();
    }

    // Off at first; turned on and off here, written at once and announced.
    void turnedOnHere()
    {
        PhoneSettings s;
        auto *dialog = new frmListenOnPhone(s.settings, {"192.168.1.20"});
        dialog->show();
        // The spy starts after show, so only the two clicks below are counted.
        QSignalSpy changed(dialog, &frmListenOnPhone::offerChanged);
        auto *offer = dialog->findChild<QCheckBox *>(QStringLiteral("chkOfferFeed"));
        auto *part = dialog->findChild<QWidget *>(QStringLiteral("feedPart"));
        QVERIFY(!offer->isChecked());
        QVERIFY(!part->isVisible());
        QVERIFY(qrShown(dialog).isNull());
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("lblFeedState"))->isVisible());

        QTest::mouseClick(offer, Qt::LeftButton, {},
                          QPoint(offer->height() / 2, offer->height() / 2));
        // takeFirst empties the spy, so the second click again yields a count of 1.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.takeFirst().at(0).toBool(), true);
        QCOMPARE(s.fromFile(Key::OfferFeed), QStringLiteral("True"));
        QVERIFY(part->isVisible());
        // Turning the offer on makes a token when none was stored.
        QVERIFY(IsFeedToken(s.fromFile(Key::FeedToken)));
        QCOMPARE(shownModules(qrShown(dialog), frmListenOnPhone::qrScale),
                 qrModules(dialog->feedUrl()));

        QTest::mouseClick(offer, Qt::LeftButton, {},
                          QPoint(offer->height() / 2, offer->height() / 2));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.takeFirst().at(0).toBool(), false);
        QCOMPARE(s.fromFile(Key::OfferFeed), QStringLiteral("False"));
        QVERIFY(!part->isVisible());
        dialog->close();
    }

    void devicesParsed_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QList<PhoneDevice>>("devices");
        QTest::newRow("none") << QByteArray() << QList<PhoneDevice>{};
        QTest::newRow("one") << QByteArray("a1b2c3d4_e5f6 Pixel 7\n")
                             << QList<PhoneDevice>{{"a1b2c3d4_e5f6", "Pixel 7"}};
        // Each line is an id, then after the first space a name. A blank line is skipped, and
        // "bbb" alone is a device with an empty name.
        QTest::newRow("two, blank line, no name")
            << QByteArray("aaa Phone One\n\nbbb\n")
            << QList<PhoneDevice>{{"aaa", "Phone One"}, {"bbb", ""}};
        QTest::newRow("a message is no device")
            << QByteArray("- Phone: aaa (paired and reachable)\n") << QList<PhoneDevice>{};
    }
    void devicesParsed()
    {
        QFETCH(QByteArray, output);
        QFETCH(QList<PhoneDevice>, devices);
        QCOMPARE(KdeConnectTransfer::ParseDevices(output), devices);
    }

    // The program's arguments are a list: no id or file name reads as an option or reaches a
    // shell.
    void standInGetsTheArguments()
    {
        // cli answers the listing with these two lines and records the arguments of each run.
        KdeConnectStandIn cli("dev1 First phone\ndev2 Second\n");
        KdeConnectTransfer transfer;
        QVERIFY(transfer.available());
        const Result<QList<PhoneDevice>> devices = transfer.reachableDevices();
        QVERIFY2(devices, qPrintable(devices.error()));
        QCOMPARE(*devices, (QList<PhoneDevice>{{"dev1", "First phone"}, {"dev2", "Second"}}));
        // A space, a leading dash and shell characters; each name arrives whole after "--share=",
        // so none starts with a dash.
        const QStringList files{"/music/a b.mp3", "/music/-x.mp3", "/music/$(touch y);'.mp3"};
        QVERIFY(transfer.send(QStringLiteral("dev1"), files));
        QVERIFY(transfer.takeFailures().isEmpty());
        const QList<QStringList> runs = cli.runs();
        // One run for the listing, then one run that sends all three files.
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0], (QStringList{"--list-available", "--id-name-only"}));
        QCOMPARE(runs[1],
                 (QStringList{"--device=dev1", "--share=/music/a b.mp3", "--share=/music/-x.mp3",
                              "--share=/music/$(touch y);'.mp3"}));
    }

    void notInstalled()
    {
        // A lookup that finds no program: unavailable, listing fails, and a send fails.
        KdeConnectTransfer transfer([] { return QString(); });
        QVERIFY(!transfer.available());
        const Result<QList<PhoneDevice>> devices = transfer.reachableDevices();
        QVERIFY(!devices);
        QVERIFY(devices.error().contains(QStringLiteral("not installed")));
        QVERIFY(!transfer.send(QStringLiteral("dev1"), {QStringLiteral("/a.mp3")}));
        // The file that could not be sent is kept as one failure.
        QCOMPARE(transfer.takeFailures().size(), 1);
    }

    // A program that never answers is killed once its time is up; its files are kept as failed.
    void hangingProgramKilled()
    {
        // The second argument makes the program hang, as the comment above says.
        KdeConnectStandIn cli("dev1 Phone\n", true);
        KdeConnectTransfer transfer;
        transfer.setTimeout(std::chrono::milliseconds(400));
        QElapsedTimer clock;
        clock.start();
        const Status sent = transfer.send(QStringLiteral("dev1"), {"/a.mp3", "/b.mp3"});
        QVERIFY(!sent);
        QVERIFY2(sent.error().contains(QStringLiteral("did not answer")), qPrintable(sent.error()));
        // The 400 ms timeout plus killing must end well within 10 seconds.
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(!cli.anyAlive());
        const QList<PhoneSendFailure> failed = transfer.takeFailures();
        // Both files are kept as failures, in the order they were given.
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failed[1].file, QStringLiteral("/b.mp3"));
        // takeFailures hands the failures over once; a second call finds none.
        QVERIFY(transfer.takeFailures().isEmpty());
    }
};

// QTEST_MAIN creates the QApplication that the dialogs and the clipboard need.
QTEST_MAIN(TestPhone)
#include "tst_phone.moc"
