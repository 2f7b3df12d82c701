/*
 * Tests the vCard reader by passing byte strings and files to parseCards and readCardFile, then
 * checking the cards, properties and texts that come back. Helpers in the anonymous namespace find
 * the fixture and corpus folders, read files, render cards as a quoted text dump for golden
 * comparison, and scan every returned string for faults. Each data-driven slot pairs with its
 * _data function, which QTest runs first to build the rows. The fixture tests rely on folders
 * fixed at build time by SONAVELL_SOURCE_DIR and SONAVELL_CORPORA_DIR, and the corpus tests skip
 * when that folder is absent.
 */
#include "platform/vcard/vcardreader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

using namespace sonavell::vcard;

namespace {

// Fixture folder, built from a compile-time macro; the .vcf inputs and their .golden dumps sit
// side by side here.
QString dataDir()
{
    return QStringLiteral(SONAVELL_SOURCE_DIR "/tests/vcard/data");
}

// Root of the optional external corpus; tests that use it skip rather than fail when it is
// missing.
QString corpusDir()
{
    return QStringLiteral(SONAVELL_CORPORA_DIR "/vcard");
}

// Returns an empty array both when the file cannot be opened and when it is empty, so callers
// cannot tell the two apart; fixtureMatchesGolden treats either as a failure.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Control characters and quotes made visible, so a golden file shows exactly what came back.
QString quoted(const QString &s)
{
    // Opening quote; the closing one is added on return, so an empty string shows as two quote
    // marks.
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        // Backquote is the escape sign: a quote or backquote gets a backquote in front, and a
        // control character becomes backquote, x and two hex digits, e.g. a tab (0x09) prints as
        // `x09.
        if (c == u'"' || c == u'`')
            out += u'`' + QString(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("`x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

// Renders cards as one line per card plus one indented line per property, in reader order; this is
// the exact text the golden files hold, so any change to the layout changes every golden file.
QString dump(const QList<Card> &cards)
{
    QString out;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const Card &card = cards.at(i);
        // Cards are numbered from 1, e.g. the third card in the list prints as card 3.
        out += QStringLiteral("card %1 version=%2 display=%3\n")
                   .arg(i + 1)
                   .arg(quoted(card.version), quoted(card.displayName()));
        for (const Property &p : card.properties) {
            out += QStringLiteral("  ");
            // Prints the group prefix as group.NAME, and nothing when the property has no group.
            if (!p.group.isEmpty())
                out += p.group + u'.';
            out += p.name;
            // Parameters print in the order the reader stored them, each as ;name="value".
            for (const auto &param : p.params)
                out += u';' + param.first + u'=' + quoted(param.second);
            out += QStringLiteral(" value=") + quoted(p.value);
            // Binary properties show only the decoded byte count, so raw bytes never reach the
            // golden text.
            if (p.isBinary()) {
                out += QStringLiteral(" bytes=%1").arg(p.binaryData().size());
            } else {
                const QStringList parts = p.components();
                // Components show only when there are at least two, joined with |; e.g. ORG:A\;B;C
                // prints "A;B"|"C". Otherwise the unescaped text shows only when it differs from
                // the raw value.
                if (parts.size() > 1) {
                    QStringList q;
                    for (const QString &part : parts)
                        q.append(quoted(part));
                    out += QStringLiteral(" components=") + q.join(u'|');
                } else if (p.text() != p.value) {
                    out += QStringLiteral(" text=") + quoted(p.text());
                }
            }
            out += u'\n';
        }
    }
    return out;
}

// Every text the reader hands out, for the checks that no text is broken.
QStringList allTexts(const QList<Card> &cards)
{
    // Gathers the version, the display name, each property's group, name, raw value, text,
    // components and list values, and every parameter name and value, so textProblem checks each
    // string a caller could read.
    QStringList texts;
    for (const Card &card : cards) {
        texts << card.version << card.displayName();
        for (const Property &p : card.properties) {
            texts << p.group << p.name << p.value << p.text();
            texts += p.components();
            texts += p.values();
            for (const auto &param : p.params)
                texts << param.first << param.second;
        }
    }
    return texts;
}

// Empty when every text is sound; else what is wrong with the first bad one.
QString textProblem(const QList<Card> &cards, bool replacementAllowed)
{
    // Text checks come first: a NUL always fails, U+FFFD fails only when replacementAllowed is
    // false, and invalid UTF-16 always fails.
    for (const QString &t : allTexts(cards)) {
        if (t.contains(QChar(0)))
            return QStringLiteral("NUL in ") + quoted(t);
        if (!replacementAllowed && t.contains(QChar(0xFFFD)))
            return QStringLiteral("U+FFFD in ") + quoted(t);
        if (!QStringView(t).isValidUtf16())
            return QStringLiteral("broken UTF-16 in ") + quoted(t);
    }
    // A second pass over binary properties: any space, control or non-ASCII character in the raw
    // value fails, and the first offending property name is reported.
    for (const Card &card : cards) {
        for (const Property &p : card.properties) {
            if (!p.isBinary())
                continue;
            for (QChar c : p.value) {
                if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
                    return QStringLiteral("binary value turned into text in ") + p.name;
            }
        }
    }
    return {};
}

// Searches the raw bytes for the UTF-8 form of U+FFFD; when the input already carries one, the
// output may too, and textProblem must not count it.
bool inputHasReplacementChar(const QByteArray &data)
{
    return data.contains("\xEF\xBF\xBD");
}

// Returns the first card with exactly that display name, or nullptr; the pointer points into cards
// and stays valid only while that list lives.
const Card *cardNamed(const QList<Card> &cards, const QString &displayName)
{
    for (const Card &c : cards) {
        if (c.displayName() == displayName)
            return &c;
    }
    return nullptr;
}

} // namespace

// QTest runs each slot that has an _data partner once per row that the partner adds; QFETCH reads
// that row's columns.
class TestVCardReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixtureMatchesGolden_data();
    void fixtureMatchesGolden();
    void displayName_data();
    void displayName();
    void valueEscapes_data();
    void valueEscapes();
    void typeParameters_data();
    void typeParameters();
    void decodedText_data();
    void decodedText();
    void binaryValueKeptIntact();
    void cardStructure_data();
    void cardStructure();
    void damagedInputStaysSound_data();
    void damagedInputStaysSound();
    void manyCardsAllRead();
    void readCardFileReportsMissingFile();
    void corpusStaysSound_data();
    void corpusStaysSound();
    void corpusKnownCards_data();
    void corpusKnownCards();
};

void TestVCardReader::fixtureMatchesGolden_data()
{
    QTest::addColumn<QString>("fixture");
    // Fixtures are the .vcf files in the data folder; a .golden file with the same complete base
    // name must sit beside each one.
    const QStringList files = QDir(dataDir()).entryList({QStringLiteral("*.vcf")}, QDir::Files);
    // The lower bound makes a wrong or empty data folder fail loudly instead of giving zero rows
    // and a pass that checks nothing.
    QVERIFY2(files.size() >= 10, "the fixtures are missing");
    for (const QString &f : files)
        QTest::newRow(qPrintable(f)) << f;
}

// Set SONAVELL_UPDATE_GOLDEN=1 to rewrite the golden files after a deliberate change.
void TestVCardReader::fixtureMatchesGolden()
{
    QFETCH(QString, fixture);
    const QByteArray data = readAll(dataDir() + u'/' + fixture);
    QVERIFY(!data.isEmpty());
    const QList<Card> cards = parseCards(data);
    // Fixtures are clean input, so no U+FFFD is allowed in any output text.
    QCOMPARE(textProblem(cards, false), QString());
    const QString actual = dump(cards);

    // completeBaseName drops only the last suffix, e.g. groups.vcf maps to groups.golden.
    const QString goldenPath = dataDir() + u'/' + QFileInfo(fixture).completeBaseName() + ".golden";
    // When the variable equals 1, the dump is written first and then read back, so the comparison
    // below passes by construction; this mode only refreshes the files.
    if (qEnvironmentVariableIntValue("SONAVELL_UPDATE_GOLDEN") == 1) {
        QFile out(goldenPath);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(actual.toUtf8());
    }
    const QString expected = QString::fromUtf8(readAll(goldenPath));
    // An empty golden file counts as missing, so no golden file may legitimately be empty.
    QVERIFY2(!expected.isEmpty(), qPrintable("no golden file " + goldenPath));
    QCOMPARE(actual, expected);
}

void TestVCardReader::displayName_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QString>("expected");

    // The rows set the display-name order: a non-blank FN first; then N in spoken order (prefix,
    // given, additional, family, suffix) with empty parts dropped and spaces collapsed; then the
    // first ORG component; otherwise an empty string.
    QTest::newRow("FN wins over N") << QByteArray("FN:Anna Berg\nN:Berg;Anna;;;\n") << "Anna Berg";
    QTest::newRow("FN escapes undone") << QByteArray("FN:Berg\\, Anna\n") << "Berg, Anna";
    QTest::newRow("N in spoken order")
        << QByteArray("N:Doe;John;Richter;Mr.;Sr.\n") << "Mr. John Richter Doe Sr.";
    QTest::newRow("N empty parts left out") << QByteArray("N:Doe;;;Dr.;\n") << "Dr. Doe";
    QTest::newRow("N parts trimmed to single spaces")
        << QByteArray("N:  Doe  ; John ;;;\n") << "John Doe";
    QTest::newRow("N list items spaced")
        << QByteArray("N:Doe;John;Richter,James;;\n") << "John Richter James Doe";
    QTest::newRow("N escaped comma kept") << QByteArray("N:Doe\\, Jr;John;;;\n") << "John Doe, Jr";
    QTest::newRow("N shorter than five parts") << QByteArray("N:Lee;Kim\n") << "Kim Lee";
    QTest::newRow("blank FN falls back to N") << QByteArray("FN:  \nN:Lee;Kim;;;\n") << "Kim Lee";
    QTest::newRow("empty N falls back to ORG")
        << QByteArray("N:;;;;\nORG:Acme\\, Inc.;Sales\n") << "Acme, Inc.";
    QTest::newRow("ORG alone") << QByteArray("ORG:Widgets Ltd\n") << "Widgets Ltd";
    QTest::newRow("nothing to name") << QByteArray("EMAIL:x@example.org\n") << QString();
}

void TestVCardReader::displayName()
{
    QFETCH(QByteArray, card);
    QFETCH(QString, expected);
    // Each row is wrapped in one 3.0 card with LF line ends, so every row's bytes must end in a
    // newline.
    const QList<Card> cards = parseCards("BEGIN:VCARD\nVERSION:3.0\n" + card + "END:VCARD\n");
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cards.first().displayName(), expected);
}

void TestVCardReader::valueEscapes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<QStringList>("values");

    // text() undoes every escape, components() splits on unescaped semicolons, and values() splits
    // on unescaped commas; e.g. ORG:A\;B;C\,D;E gives components A;B, C,D and E, and a single
    // value because it has no unescaped comma.
    QTest::newRow("newlines") << QByteArray("NOTE:a\\nb\\Nc") << "a\nb\nc" << QStringList{"a\nb\nc"}
                              << QStringList{"a\nb\nc"};
    QTest::newRow("escaped separators")
        << QByteArray("ORG:A\\;B;C\\,D;E") << "A;B;C,D;E" << QStringList{"A;B", "C,D", "E"}
        << QStringList{"A;B;C,D;E"};
    // Two backslashes in the data form one literal backslash, so the semicolon after them still
    // separates: the components are x plus a backslash, and y.
    QTest::newRow("escaped backslash before separator")
        << QByteArray("N:x\\\\;y") << "x\\;y" << QStringList{"x\\", "y"} << QStringList{"x\\;y"};
    // An escape the reader does not know keeps its backslash, so C:\temp stays as written.
    QTest::newRow("unknown escape kept") << QByteArray("X-PATH:C:\\temp") << "C:\\temp"
                                         << QStringList{"C:\\temp"} << QStringList{"C:\\temp"};
    QTest::newRow("empty components kept")
        << QByteArray("ADR:;;1 Road;;") << ";;1 Road;;" << QStringList{"", "", "1 Road", "", ""}
        << QStringList{";;1 Road;;"};
    QTest::newRow("list values") << QByteArray("CATEGORIES:a,b\\,c,d") << "a,b,c,d"
                                 << QStringList{"a,b,c,d"} << QStringList{"a", "b,c", "d"};
}

void TestVCardReader::valueEscapes()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    QFETCH(QStringList, components);
    QFETCH(QStringList, values);
    // Uses CRLF line ends with none after END:VCARD; the VERSION line is property 0, so the tested
    // line is property 1.
    const QList<Card> cards = parseCards("BEGIN:VCARD\r\nVERSION:3.0\r\n" + line + "\r\nEND:VCARD");
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cards.first().properties.size(), 2);
    const Property &p = cards.first().properties.at(1);
    QCOMPARE(p.text(), text);
    QCOMPARE(p.components(), components);
    QCOMPARE(p.values(), values);
}

void TestVCardReader::typeParameters_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<bool>("pref");

    // Types come back upper-cased whatever the input case; bare 2.1 parameters count as types, and
    // comma lists and repeated TYPE parameters are flattened in order.
    QTest::newRow("bare 2.1 types")
        << QByteArray("TEL;WORK;VOICE:1") << QStringList{"WORK", "VOICE"} << false;
    QTest::newRow("bare PREF") << QByteArray("EMAIL;PREF;INTERNET:a@b")
                               << QStringList{"PREF", "INTERNET"} << true;
    QTest::newRow("comma list") << QByteArray("TEL;TYPE=work,voice:1")
                                << QStringList{"WORK", "VOICE"} << false;
    QTest::newRow("repeated TYPE")
        << QByteArray("TEL;type=HOME;type=pref:1") << QStringList{"HOME", "PREF"} << true;
    QTest::newRow("quoted list") << QByteArray("TEL;TYPE=\"voice,cell\";PREF=1:1")
                                 << QStringList{"VOICE", "CELL"} << true;
    // A bare QUOTED-PRINTABLE is treated as an encoding, not a type, so only HOME remains.
    QTest::newRow("encoding is no type")
        << QByteArray("NOTE;QUOTED-PRINTABLE;HOME:x") << QStringList{"HOME"} << false;
    // Empty list items and empty bare parameters add no type.
    QTest::newRow("empty entries dropped")
        << QByteArray("ADR;TYPE=WORK,;;:;;x;;;;") << QStringList{"WORK"} << false;
}

void TestVCardReader::typeParameters()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, types);
    QFETCH(bool, pref);
    // There is no VERSION line, so the tested line is the card's only property.
    const QList<Card> cards = parseCards("BEGIN:VCARD\n" + line + "\nEND:VCARD\n");
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cards.first().properties.size(), 1);
    const Property &p = cards.first().properties.first();
    // The lower-case name type must find TYPE= values and bare 2.1 types alike.
    QCOMPARE(p.paramValues(QStringLiteral("type")), types);
    // hasType is called with lower-cased names, so it must ignore case; PREF=1 also sets PREF, as
    // the quoted-list row shows.
    for (const QString &t : types)
        QVERIFY(p.hasType(t.toLower()));
    QCOMPARE(p.hasType(QStringLiteral("PREF")), pref);
    QVERIFY(!p.hasType(QStringLiteral("FAX")));
}

void TestVCardReader::decodedText_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("value");

    // The soft break =CRLF falls between the two bytes of one UTF-8 character, so the QP lines
    // must be joined before the charset is applied.
    QTest::newRow("QP soft break inside UTF-8")
        << QByteArray("FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Br=C3=\r\n=BCning")
        << QString::fromUtf8("Brüning");
    QTest::newRow("QP without charset, UTF-8 bytes")
        << QByteArray("FN;ENCODING=QUOTED-PRINTABLE:Caf=C3=A9") << QString::fromUtf8("Café");
    // With no CHARSET, valid UTF-8 reads as UTF-8 (row above), and these other bytes read as
    // windows-1252, as the row name says.
    QTest::newRow("QP without charset, windows-1252 bytes")
        << QByteArray("FN;ENCODING=QUOTED-PRINTABLE:=93Caf=E9=94 =80")
        << QString::fromUtf8("“Café” €");
    QTest::newRow("QP Shift_JIS")
        << QByteArray("FN;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:=88=C0=93=A1")
        << QString::fromUtf8("安藤");
    QTest::newRow("raw ISO-8859-1")
        << QByteArray("FN;CHARSET=ISO-8859-1:M\xfcller") << QString::fromUtf8("Müller");
    // In Shift_JIS, 0x5C can be a trail byte of a character, so the reader must not take it for a
    // backslash escape.
    QTest::newRow("raw Shift_JIS with 0x5C trail byte")
        << QByteArray("FN;CHARSET=Shift_JIS:\x83\x5c\x83\x6a\x81\x5b")
        << QString::fromUtf8("ソニー");
    // Bytes that are invalid under the declared UTF-8 fall back to another decoding instead of
    // U+FFFD, so 0xE9 still gives é.
    QTest::newRow("declared UTF-8 but invalid")
        << QByteArray("FN;CHARSET=UTF-8:Caf\xe9") << QString::fromUtf8("Café");
    // An unknown charset name does not stop decoding; the valid UTF-8 bytes still read as UTF-8.
    QTest::newRow("unknown charset")
        << QByteArray("FN;CHARSET=X-NONE:\xc3\xa9t\xc3\xa9") << QString::fromUtf8("été");
    // The fold (CRLF then a space) splits a UTF-8 sequence, so unfolding must join the bytes
    // before decoding for the character to survive.
    QTest::newRow("folded mid UTF-8")
        << QByteArray("FN:\xce\xb1\xce\r\n \xb2\xce\xb3") << QString::fromUtf8("αβγ");
    // A NUL produced by QP decoding is dropped from the value rather than kept.
    QTest::newRow("QP NUL dropped") << QByteArray("FN;QUOTED-PRINTABLE:a=00b") << "ab";
}

void TestVCardReader::decodedText()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, value);
    // The TEL line after the tested line checks that QP, fold or charset handling did not swallow
    // the next property.
    const QList<Card> cards =
        parseCards("BEGIN:VCARD\r\nVERSION:2.1\r\n" + line + "\r\nTEL:1\r\nEND:VCARD\r\n");
    QCOMPARE(cards.size(), 1);
    const Card &card = cards.first();
    QVERIFY(card.first(QStringLiteral("FN")));
    QCOMPARE(card.first(QStringLiteral("FN"))->value, value);
    QVERIFY(card.first(QStringLiteral("TEL")));
    QCOMPARE(card.first(QStringLiteral("TEL"))->value, QStringLiteral("1"));
}

void TestVCardReader::binaryValueKeptIntact()
{
    // Because 31 is odd, every 256 consecutive values of i give each byte value once, so the 1000
    // bytes cover all 256.
    QByteArray photo;
    for (int i = 0; i < 1000; ++i)
        photo.append(char((i * 31 + 7) % 256));
    const QByteArray b64 = photo.toBase64();
    QByteArray file = "BEGIN:VCARD\r\nVERSION:2.1\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n";
    // Writes the base64 as unindented 76-character lines (1336 characters, so 18 lines); the
    // reader must still join them and stop at TEL, since no blank line ends the block.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        file += b64.mid(i, 76) + "\r\n"; // no blank line after the block
    file += "TEL;CELL:+1 555 0199\r\nEND:VCARD\r\n";

    const QList<Card> cards = parseCards(file);
    QCOMPARE(cards.size(), 1);
    const Card &card = cards.first();
    const Property *p = card.first(QStringLiteral("PHOTO"));
    QVERIFY(p);
    QVERIFY(p->isBinary());
    // The raw value is the base64 text with its line breaks removed, and binaryData decodes it
    // back to the exact bytes.
    QCOMPARE(p->value, QString::fromLatin1(b64));
    QCOMPARE(p->binaryData(), photo);
    const Property *tel = card.first(QStringLiteral("TEL"));
    QVERIFY(tel);
    QCOMPARE(tel->value, QStringLiteral("+1 555 0199"));
    QVERIFY(tel->hasType(QStringLiteral("CELL")));
}

void TestVCardReader::cardStructure_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("names");

    // BEGIN and END are matched regardless of case.
    QTest::newRow("lower-case markers")
        << QByteArray("begin:vcard\nfn:a\nend:vcard\nBegin:VCard\nFN:b\nEnd:VCard\n")
        << QStringList{"a", "b"};
    // A BEGIN inside an open card starts a second card; the result lists the outer card before the
    // inner one.
    QTest::newRow("nested cards")
        << QByteArray("BEGIN:VCARD\nN:outer\nBEGIN:VCARD\nN:inner\nEND:VCARD\nTEL:1\nEND:VCARD\n")
        << QStringList{"outer", "inner"};
    QTest::newRow("missing END before next card")
        << QByteArray("BEGIN:VCARD\nFN:a\nBEGIN:VCARD\nFN:b\nEND:VCARD\n") << QStringList{"a", "b"};
    // An unclosed last card is kept when it has content.
    QTest::newRow("missing END at end of data")
        << QByteArray("BEGIN:VCARD\nFN:a\nEND:VCARD\nBEGIN:VCARD\nFN:b") << QStringList{"a", "b"};
    // Properties before any BEGIN still form a card.
    QTest::newRow("missing BEGIN")
        << QByteArray("VERSION:3.0\nFN:a\nEND:VCARD\n") << QStringList{"a"};
    // A second VERSION inside one card splits it into two.
    QTest::newRow("second VERSION starts a card")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:a\nVERSION:3.0\nFN:b\nEND:VCARD\n")
        << QStringList{"a", "b"};
    // Cards with nothing besides VERSION are dropped.
    QTest::newRow("empty cards dropped")
        << QByteArray("BEGIN:VCARD\nEND:VCARD\nBEGIN:VCARD\nVERSION:4.0\nEND:VCARD\n")
        << QStringList{};
    QTest::newRow("unclosed empty card dropped")
        << QByteArray("BEGIN:VCARD\nFN:a\nEND:VCARD\nBEGIN:VCARD\nVERSION:2.1\n")
        << QStringList{"a"};
    // The QP soft break on the line before END must not pull END:VCARD into the value, or the
    // second card would be lost.
    QTest::newRow("QP soft break before END")
        << QByteArray(
               "BEGIN:VCARD\nFN;QUOTED-PRINTABLE:a=\nEND:VCARD\nBEGIN:VCARD\nFN:b\nEND:VCARD")
        << QStringList{"a", "b"};
    QTest::newRow("other objects ignored")
        << QByteArray("BEGIN:VCALENDAR\nSUMMARY:x\nEND:VCALENDAR\nBEGIN:VCARD\nFN:a\nEND:VCARD")
        << QStringList{"a"};
    // The length is passed explicitly because the literal contains NUL bytes, which would
    // otherwise end it at the first one.
    QTest::newRow("UTF-16 without BOM")
        << QByteArray(
               "B\0E\0G\0I\0N\0:\0V\0C\0A\0R\0D\0\n\0F\0N\0:\0a\0\n\0E\0N\0D\0:\0V\0C\0A\0R\0D\0",
               46)
        << QStringList{"a"};
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF"
                                             "BEGIN:VCARD\nFN:a\nEND:VCARD\n")
                               << QStringList{"a"};
    // Empty input yields no cards.
    QTest::newRow("empty") << QByteArray() << QStringList{};
}

void TestVCardReader::cardStructure()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, names);
    QStringList actual;
    for (const Card &c : parseCards(data))
        actual.append(c.displayName());
    QCOMPARE(actual, names);
}

void TestVCardReader::damagedInputStaysSound_data()
{
    QTest::addColumn<QByteArray>("data");
    // Each fixture adds every prefix in steps of 3 bytes and 20 copies with 8 random bytes
    // overwritten; shared rows of junk and extreme repeats follow.
    const QStringList files = QDir(dataDir()).entryList({QStringLiteral("*.vcf")}, QDir::Files);
    for (const QString &f : files) {
        const QByteArray data = readAll(dataDir() + u'/' + f);
        // Every cut of the fixture, so each parser state meets an abrupt end.
        for (qsizetype cut = 0; cut < data.size(); cut += 3)
            QTest::addRow("%s cut at %lld", qPrintable(f), qlonglong(cut)) << data.left(cut);
        // Seeded from the file name, so each fixture gets the same mutations on every run and a
        // failing row can be replayed.
        QRandomGenerator rng(qHash(f));
        for (int round = 0; round < 20; ++round) {
            QByteArray mutated = data;
            // The isEmpty guard keeps bounded from being asked for a range of zero on an empty
            // fixture.
            for (int n = 0; n < 8 && !mutated.isEmpty(); ++n)
                mutated[rng.bounded(int(mutated.size()))] = char(rng.bounded(256));
            QTest::addRow("%s mutated %d", qPrintable(f), round) << mutated;
        }
    }
    // A fixed seed, so the random junk is the same on every run.
    QRandomGenerator rng(20240601);
    for (int round = 0; round < 20; ++round) {
        // Lengths run from 1 to 3999, because the upper limit of bounded is exclusive.
        QByteArray junk(int(rng.bounded(1, 4000)), Qt::Uninitialized);
        for (char &c : junk)
            c = char(rng.bounded(256));
        QTest::addRow("random bytes %d", round) << ("BEGIN:VCARD\n" + junk);
    }
    // Each row stretches one construct far past normal size: 20000 open cards, 50000 folded lines
    // inside an open quoted parameter, 50000 QP soft breaks, 50000 lines ending in a backslash,
    // and a line of 2,000,000 bytes of 0xE9, which is not valid UTF-8 alone.
    QTest::newRow("deep nesting") << QByteArray("BEGIN:VCARD\n").repeated(20000);
    QTest::newRow("endless fold") << ("BEGIN:VCARD\nNOTE;X=\"" +
                                      QByteArray(" :\n").repeated(50000));
    QTest::newRow("endless QP soft breaks")
        << ("BEGIN:VCARD\nNOTE;QUOTED-PRINTABLE:" + QByteArray("=E2=\n").repeated(50000));
    QTest::newRow("endless backslashes")
        << ("BEGIN:VCARD\nADR:" + QByteArray("x\\\n").repeated(50000));
    QTest::newRow("huge line") << ("BEGIN:VCARD\nFN:" + QByteArray(2000000, '\xe9'));
    QTest::newRow("only separators") << QByteArray(";;;::::\"\"\"\r\r\r\n\n\n=\\").repeated(1000);
}

void TestVCardReader::damagedInputStaysSound()
{
    QFETCH(QByteArray, data);
    const QList<Card> cards = parseCards(data);
    // U+FFFD in the output is allowed only when the input already had it; beyond that, parseCards
    // must return without NUL, invalid UTF-16 or damaged binary values.
    QCOMPARE(textProblem(cards, inputHasReplacementChar(data)), QString());
}

void TestVCardReader::manyCardsAllRead()
{
    QByteArray data;
    for (int i = 0; i < 5000; ++i) {
        // Each card has an N whose QP soft break splits a UTF-8 character, bare 2.1 types, and a
        // base64 PHOTO folded over two lines and ended by a blank line.
        data +=
            "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BC=\r\n"
            "ller;Anna " +
            QByteArray::number(i) +
            ";;;\r\nTEL;WORK;VOICE:+1 555 0100\r\nPHOTO;ENCODING=BASE64:QUJD\r\n REVG\r\n\r\n"
            "END:VCARD\r\n";
    }
    const QList<Card> cards = parseCards(data);
    QCOMPARE(cards.size(), 5000);
    // The display name comes from N in spoken order: given Anna plus the number, then family
    // Müller, e.g. card 0 gives Anna 0 Müller.
    QCOMPARE(cards.first().displayName(), QString::fromUtf8("Anna 0 Müller"));
    QCOMPARE(cards.last().displayName(), QString::fromUtf8("Anna 4999 Müller"));
    // The folded base64 QUJD and REVG join to QUJDREVG, which decodes to ABCDEF.
    QCOMPARE(cards.last().first(QStringLiteral("PHOTO"))->binaryData(), QByteArray("ABCDEF"));
}

void TestVCardReader::readCardFileReportsMissingFile()
{
    // readCardFile returns either cards or an error text; a missing file must give a non-empty
    // error, not an empty list.
    const auto missing = readCardFile(dataDir() + QStringLiteral("/no-such-file.vcf"));
    QVERIFY(!missing.ok());
    QVERIFY(!missing.error().isEmpty());

    // groups.vcf is also a golden fixture, so it must stay a single card with this display name.
    const auto present = readCardFile(dataDir() + QStringLiteral("/groups.vcf"));
    QVERIFY(present.ok());
    QCOMPARE(present->size(), 1);
    QCOMPARE(present->first().displayName(), QStringLiteral("Bob Smith"));
}

void TestVCardReader::corpusStaysSound_data()
{
    QTest::addColumn<QString>("path");
    // Without the corpus, one row with an empty path is added, so corpusStaysSound still runs once
    // and reports a skip.
    if (!QDir(corpusDir()).exists()) {
        QTest::newRow("corpus absent") << QString();
        return;
    }
    QDirIterator it(corpusDir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName().toLower();
        // Licence, copying and readme files are not vCard data, so they are left out; the match
        // uses the lower-cased file name.
        if (name.contains(u"licen") || name.startsWith(u"copying") || name.startsWith(u"readme"))
            continue;
        // Rows are named by their path relative to the corpus root, so files with the same name in
        // different subfolders stay distinct.
        QTest::newRow(qPrintable(QDir(corpusDir()).relativeFilePath(path))) << path;
    }
}

void TestVCardReader::corpusStaysSound()
{
    QFETCH(QString, path);
    if (path.isEmpty())
        QSKIP("the vCard corpus is not present");
    const QByteArray data = readAll(path);
    const QList<Card> cards = parseCards(data);
    // The same soundness rule as for damaged input: U+FFFD is allowed only when the raw file
    // already contains it.
    QCOMPARE(textProblem(cards, inputHasReplacementChar(data)), QString());
    // Files that are cards at all must yield at least one.
    if (data.contains("BEGIN:VCARD") && data.contains("END:VCARD"))
        QVERIFY(!cards.isEmpty());
}

void TestVCardReader::corpusKnownCards_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("cardCount");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("value");

    // Each row names a corpus file, its card count, one card's display name, and the expected
    // value of one of that card's properties; value is compared after QP and charset decoding, so
    // this row expects a CRLF inside the value.
    QTest::newRow("Outlook 2.1 QP label")
        << "ez-vcard/John_Doe_MS_OUTLOOK.vcf" << 1 << "Mr. John Richter James Doe Sr."
        << "LABEL"
        << "Cresent moon drive\r\nAlbaney, New York  12345";
    QTest::newRow("folded Greek FN")
        << "kcontacts/vcard9.vcf" << 1 << QString::fromUtf8("βγδεαβγδ1").repeated(11) << "VERSION"
        << "3.0";
    QTest::newRow("lower-case begin") << "kcontacts/vcard3.vcf" << 1 << "ian geiser"
                                      << "TITLE"
                                      << "VP of Engineering";
    QTest::newRow("QP UTF-8 broken mid character")
        << "evolution-data-server/5.vcf" << 1 << QString::fromUtf8("十城目管理大型知座")
        << "VERSION"
        << "2.1";
    QTest::newRow("QP blank line ends value")
        << "evolution-data-server/12.vcf" << 1 << QString::fromUtf8("Michael Brüning") << "BDAY"
        << "19781229";
    QTest::newRow("Shift_JIS QP address")
        << "android-vcard/v21_japanese_2.vcf" << 1 << QString::fromUtf8("安藤 ロイド 1") << "NOTE"
        << QString::fromUtf8("メモ");
    QTest::newRow("base64 without blank line")
        << "android-vcard/v21_base64_no_2_crlf.vcf" << 1 << "fullname"
        << "FN"
        << "fullname";
    QTest::newRow("BlackBerry photo then TEL")
        << "android-vcard/v21_blackberry_photo.vcf" << 1 << "boogie"
        << "EMAIL"
        << "forrestgump@walladalla.com";
    // The nested file yields 3 cards, and the card named parent must still own a TEL of 1.
    QTest::newRow("nested cards") << "android-vcard/v21_nest.vcf" << 3 << "parent"
                                  << "TEL"
                                  << "1";
    QTest::newRow("missing BEGIN") << "evolution-data-server/7.vcf" << 1 << "Frank Dawson"
                                   << "URL"
                                   << "http://home.earthlink.net/~fdawson";
    QTest::newRow("missing END") << "evolution-data-server/8.vcf" << 1 << "Frank Dawson"
                                 << "URL"
                                 << "http://home.earthlink.net/~fdawson";
    QTest::newRow("ORG fallback") << "kcontacts/vcard4.vcf" << 1 << "Ximian, Inc."
                                  << "UID"
                                  << "pas-id-3E136F9B00000000";
    QTest::newRow("iOS CR CR LF") << "android-vcard/v30_ios_613_multiline.vcf" << 1 << "Bob Smith"
                                  << "TEL"
                                  << "(650) 555-1212";
    QTest::newRow("comment line inside QP")
        << "android-vcard/v21_invalid_comment_line.vcf" << 1 << "Conference Call"
        << "NOTE"
        << "This is an (sharp ->#<- sharp) example. This message must NOT be ignored.";
}

void TestVCardReader::corpusKnownCards()
{
    QFETCH(QString, file);
    QFETCH(int, cardCount);
    QFETCH(QString, displayName);
    QFETCH(QString, property);
    QFETCH(QString, value);
    // Each row checks its own file, so a partial corpus skips only the rows whose file is missing.
    const QString path = corpusDir() + u'/' + file;
    if (!QFileInfo::exists(path))
        QSKIP("the vCard corpus is not present");
    const QList<Card> cards = parseCards(readAll(path));
    QCOMPARE(cards.size(), cardCount);
    const Card *card = cardNamed(cards, displayName);
    // On failure the whole dump is printed, so the display names actually read can be compared
    // with the expected one.
    QVERIFY2(card, qPrintable("no card named " + displayName + " in " + dump(cards)));
    const Property *p = card->first(property);
    QVERIFY(p);
    QCOMPARE(p->value, value);
}

QTEST_GUILESS_MAIN(TestVCardReader)
#include "tst_vcardreader.moc"
