// Parse time of large contact files in the shapes real exports take: a 2.1 Outlook-style file
// with quoted-printable and photos, a folded 3.0 file, and one card with a huge photo.
#include "platform/vcard/vcardreader.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>

using namespace sonavell::vcard;

namespace {

// The 3000-byte photo becomes 4000 base64 characters, which the loop below writes as 56 space-led
// continuation lines of up to 72 characters.
QByteArray outlookCards(int count)
{
    const QByteArray photo = QByteArray(3000, 'x').toBase64();
    QByteArray data;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The N and LABEL values break with a quoted-printable soft break (=\r\n); in N, the break
        // falls inside the UTF-8 pair =C3=BC.
        data += "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller " +
                n +
                ";J=C3=\r\n"
                "=BCrgen;;Dr.;\r\n"
                "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Dr. J=C3=BCrgen M=C3=BCller " +
                n +
                "\r\n"
                "ORG:Firma " +
                n +
                ";Einkauf\r\nTITLE:Leiter\r\n"
                "TEL;WORK;VOICE:+49 30 " +
                n + "\r\nTEL;CELL;VOICE:+49 170 " + n +
                "\r\n"
                "ADR;WORK;PREF:;;Hauptstr. 1;Berlin;;10115;Deutschland\r\n"
                "LABEL;WORK;PREF;ENCODING=QUOTED-PRINTABLE:Hauptstr. 1=0D=0A=\r\n10115 Berlin\r\n"
                "EMAIL;PREF;INTERNET:j" +
                n +
                "@example.org\r\n"
                "PHOTO;TYPE=JPEG;ENCODING=BASE64:\r\n";
        for (qsizetype p = 0; p < photo.size(); p += 72)
            data += " " + photo.mid(p, 72) + "\r\n";
        // A blank line ends the base64 block before END:VCARD.
        data += "\r\nEND:VCARD\r\n";
    }
    return data;
}

QByteArray foldedCards(int count)
{
    QByteArray data;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Lines end in bare LF, the e-mail is a grouped item1 pair, and ADR is folded over three
        // lines by leading spaces.
        data += "BEGIN:VCARD\nVERSION:3.0\nFN:Anna Example " + n + "\nN:Example;Anna;;;\n" +
                "item1.EMAIL;TYPE=INTERNET,pref:anna" + n +
                "@example.org\nitem1.X-ABLabel:other\n" +
                "NOTE:" + QByteArray("A long note that goes on and on, ").repeated(8) + "\n" +
                "ADR;TYPE=home:;;Long Road 5\n ;Town;;12345;\n TheLand\n" + "END:VCARD\n";
    }
    return data;
}

QByteArray hugePhoto(int megabytes)
{
    // For 20 MB, the 20,971,520 bytes give 27,962,028 base64 characters in 74-character lines,
    // each followed by CRLF and a space. The last fold leaves a one-space line before END:VCARD.
    const QByteArray photo = QByteArray(megabytes * 1024 * 1024, '\x5a').toBase64();
    QByteArray data = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Big Photo\r\nPHOTO;ENCODING=b:";
    for (qsizetype p = 0; p < photo.size(); p += 74)
        data += photo.mid(p, 74) + "\r\n ";
    return data + "\r\nEND:VCARD\r\n";
}

void measure(const char *label, const QByteArray &data)
{
    // Only parseCards is timed, since the input is built before measure is called. For example, 10
    // MB parsed in 50 ms prints 200 MB/s.
    QElapsedTimer timer;
    timer.start();
    const QList<Card> cards = parseCards(data);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%-34s %8.2f MB %7lld cards %9.1f ms %8.1f MB/s\n", label,
                double(data.size()) / 1e6, static_cast<long long>(cards.size()), ms,
                double(data.size()) / 1e6 / (ms / 1000.0));
}

} // namespace

int main()
{
    measure("2.1 Outlook, QP + photo, 5,000", outlookCards(5000));
    measure("2.1 Outlook, QP + photo, 20,000", outlookCards(20000));
    measure("3.0 folded, 5,000", foldedCards(5000));
    measure("3.0 folded, 50,000", foldedCards(50000));
    measure("one card, 20 MB photo", hugePhoto(20));
    return 0;
}
