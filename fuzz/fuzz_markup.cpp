// The narration markup the speech engines are given: any text, which must become well-formed SSML
// for eSpeak NG, and a narration piece built from any label and value, which must come out as
// exactly those words.
#include "fuzzsupport.h"

#include "narration/narration.h"
#include "platform/speech/espeakengine.h"
#include "platform/speech/narrationmarkup.h"

#include <QXmlStreamReader>

using namespace sonavell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    for (const MarkupPiece &p : ParseNarrationMarkup(text)) {
        if (p.kind == MarkupPiece::Kind::Silence && (p.msec < 0 || p.msec > MaxSilenceMsec))
            fuzz::fail("a silence outside its bounds");
        if (p.kind == MarkupPiece::Kind::Text && p.text.isEmpty())
            fuzz::fail("an empty piece of text");
    }
    QXmlStreamReader ssml(EspeakEngine::toSsml(text));
    while (!ssml.atEnd()) {
        if (ssml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = ssml.name();
        if (name != u"speak" && name != u"emphasis" && name != u"break")
            fuzz::fail("SSML with an element the narration never asks for");
    }
    if (ssml.hasError())
        fuzz::fail("SSML that is not well-formed");
    // A field's value can never end, drop or inject markup.
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString label = cut < 0 ? QString() : text.left(cut);
    const QString value = cut < 0 ? text : text.mid(cut + 1);
    const QList<MarkupPiece> piece = ParseNarrationMarkup(NarrationPiece(label, value));
    QString emphasised, plain;
    int silences = 0;
    for (const MarkupPiece &p : piece) {
        if (p.kind == MarkupPiece::Kind::Silence)
            ++silences;
        else
            (p.emphasis ? emphasised : plain) += p.text;
    }
    if (silences != 1 || emphasised != QStringLiteral(" ") + label + QStringLiteral(": ") ||
        plain != QStringLiteral("  ") + value + QStringLiteral("  ") + QChar(13))
        fuzz::fail("a label or value changed the narration's markup");
    return 0;
}
