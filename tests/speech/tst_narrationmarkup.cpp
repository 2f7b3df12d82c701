/*
 * Tests the narration markup parser and the SSML that EspeakEngine::toSsml makes from it. Each row
 * of parse_data goes through ParseNarrationMarkup, and describe turns the result into one line to
 * compare. ssmlGolden checks toSsml on a sample narration against a stored file. The round-trip
 * test checks that plain text passes through toSsml as escaped character data and parses back as a
 * single piece.
 */
#include "platform/speech/espeakengine.h"
#include "platform/speech/narrationmarkup.h"

#include <QFile>
#include <QTest>

using namespace sonavell;

namespace {

// "T[...]" plain words, "E[...]" stressed words, "S500" a pause: one line shows a whole parse.
QString describe(const QList<MarkupPiece> &pieces)
{
    // For example, pieces for emphasised "Subject", a 200 ms silence and plain "Lunch" come out as
    // "E[Subject] S200 T[Lunch]".
    QStringList parts;
    for (const MarkupPiece &p : pieces) {
        if (p.kind == MarkupPiece::Kind::Silence)
            parts << QStringLiteral("S%1").arg(p.msec);
        else
            parts << QStringLiteral("%1[%2]").arg(QChar(p.emphasis ? u'E' : u'T')).arg(p.text);
    }
    return parts.join(u' ');
}

// Gives an empty array when the file cannot be opened, so ssmlGolden's emptiness checks catch a
// missing data file before any comparison.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestNarrationMarkup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void ssmlGolden();
    void ssmlKeepsPlainTextWhole_data();
    void ssmlKeepsPlainTextWhole();
};

void TestNarrationMarkup::parse_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "Hello there"
                           << "T[Hello there]";
    // Empty markup gives no pieces, and joining nothing gives an empty string.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("narration piece")
        << "<emph>Subject</emph><silence msec='200'/>Lunch<silence msec='500'/>"
        << "E[Subject] S200 T[Lunch] S500";
    QTest::newRow("double quotes, capitals, spaces")
        << "<EMPH >a</Emph ><Silence  MSEC = \"75\" />b"
        << "E[a] S75 T[b]";
    QTest::newRow("unquoted value") << "a<silence msec=40/>b"
                                    << "T[a] S40 T[b]";
    QTest::newRow("silence with end tag") << "a<silence msec='10'></silence>b"
                                          << "T[a] S10 T[b]";
    // A '<' that does not begin a known element stays as text, together with everything after it.
    QTest::newRow("address keeps what follows") << "Tom & Jerry <tom@example.com> says hi"
                                                << "T[Tom & Jerry <tom@example.com> says hi]";
    QTest::newRow("comparison signs") << "1 < 2 & 3 > 2 so on"
                                      << "T[1 < 2 & 3 > 2 so on]";
    QTest::newRow("lone lt at end") << "see <"
                                    << "T[see <]";
    QTest::newRow("unfinished tag") << "a <emph b"
                                    << "T[a <emph b]";
    // Only emph and silence are elements; any other tag is spoken as written.
    QTest::newRow("unknown element spoken") << "<b>bold</b> text"
                                            << "T[<b>bold</b> text]";
    QTest::newRow("silence without a number") << "a<silence msec='soon'/>b"
                                              << "T[a<silence msec='soon'/>b]";
    QTest::newRow("silence without msec") << "a<silence/>b"
                                          << "T[a<silence/>b]";
    QTest::newRow("unclosed quote") << "a<silence msec='5/> b"
                                    << "T[a<silence msec='5/> b]";
    QTest::newRow("entities") << "&amp; &lt;x&gt; &quot;&apos; &#65;&#x42;"
                              << "T[& <x> \"' AB]";
    QTest::newRow("escaped address") << "<emph>From</emph> Tom &amp; Jerry &lt;tom@example.com&gt;"
                                     << "E[From] T[ Tom & Jerry <tom@example.com>]";
    // Unknown entities, a bare '&', a bad hex reference and &#0; are all kept literally.
    QTest::newRow("not entities") << "AT&T &bogus; & &#xZZ; &#0;"
                                  << "T[AT&T &bogus; & &#xZZ; &#0;]";
    QTest::newRow("unclosed emphasis runs to the end") << "<emph>all of it"
                                                       << "E[all of it]";
    QTest::newRow("stray end tag") << "a</emph>b"
                                   << "T[ab]";
    // The inner end tag does not end the outer emphasis, so "b" is still stressed. Adjacent text
    // with the same emphasis merges into one piece.
    QTest::newRow("nested emphasis") << "<emph><emph>a</emph>b</emph>c"
                                     << "E[ab] T[c]";
    QTest::newRow("empty emphasis") << "a<emph/>b"
                                    << "T[ab]";
    // The cap holds even for a value too large for a 32-bit int.
    QTest::newRow("huge silence is capped") << "<silence msec='99999999999'/>"
                                            << "S60000";
}

void TestNarrationMarkup::parse()
{
    QFETCH(QString, markup);
    QFETCH(QString, expected);
    QCOMPARE(describe(ParseNarrationMarkup(markup)), expected);
}

void TestNarrationMarkup::ssmlGolden()
{
    const QString dir = QStringLiteral(SONAVELL_SOURCE_DIR "/tests/speech/data/");
    const QByteArray input = readFile(dir + QStringLiteral("narration.txt"));
    const QByteArray golden = readFile(dir + QStringLiteral("narration.ssml"));
    QVERIFY(!input.isEmpty());
    QVERIFY(!golden.isEmpty());
    // The input is trimmed, and a newline is added to the output because the golden file ends with
    // one.
    QCOMPARE(EspeakEngine::toSsml(QString::fromUtf8(input).trimmed()) + '\n', golden);
}

void TestNarrationMarkup::ssmlKeepsPlainTextWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("address") << "Tom & Jerry <tom@example.com> says hi";
    QTest::newRow("tag-like") << "<b>not bold</b> & <br/> more";
    // Control characters other than newline and tab are expected back as spaces.
    QTest::newRow("controls") << QStringLiteral("a\x01"
                                                "b\rc");
}

// Whatever text goes in comes back out of the SSML, as character data.
void TestNarrationMarkup::ssmlKeepsPlainTextWhole()
{
    QFETCH(QString, text);
    const QString ssml = QString::fromUtf8(EspeakEngine::toSsml(text));
    QVERIFY(ssml.startsWith(QStringLiteral("<speak>")));
    QVERIFY(ssml.endsWith(QStringLiteral("</speak>")));
    // Strips the 7 characters of "<speak>" and the 8 of "</speak>": 7 + 8 = 15.
    QString body = ssml.mid(7, ssml.size() - 15);
    // Any '<' or '>' in the text must therefore have been escaped as an entity.
    QVERIFY2(!body.contains(u'<') && !body.contains(u'>'), qPrintable(body));
    const QList<MarkupPiece> back = ParseNarrationMarkup(body);
    QCOMPARE(back.size(), 1);
    QString expected = text;
    for (QChar &c : expected) {
        // For example, "a\x01b\rc" is expected back as "a b c".
        if (c.unicode() < 0x20 && c != u'\n' && c != u'\t')
            c = u' ';
    }
    QCOMPARE(back.first().text, expected);
}

QTEST_GUILESS_MAIN(TestNarrationMarkup)
#include "tst_narrationmarkup.moc"
