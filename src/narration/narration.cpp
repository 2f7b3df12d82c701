/*
 * Builds an item's narration: the kind's field list is read from its settings section, each field
 * gets a spoken label and a value, and the pieces are joined into speech markup with MP3 tags
 * beside them. ComposeNarration loads the item's details first, then collects the text values and
 * picks a voice by their language. Only then are dates and minutes put into words, because that
 * needs the chosen voice's language. A mail body can be swapped for its cleaned text, and that
 * text serves both the language check and the narration.
 */
#include "narration/narration.h"

#include "common/spokentime.h"
#include "common/valuetext.h"
#include "items/itemdetails.h"
#include "items/itemkinds.h"
#include "narration/language.h"
#include "narration/mailbody.h"
#include "platform/speech/narrationmarkup.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace sonavell {

QString MakeSpokenLabel(QString &strName)
{
    if (strName.isEmpty())
        return QString();
    // A first character whose code is above 'Z' (a lower-case letter among others) is dropped. It
    // is also dropped from the caller's string, because strName is taken by reference.
    if (strName.at(0).unicode() > 'Z')
        strName.remove(0, 1);
    QString label;
    label.reserve(strName.size() * 2);
    for (const QChar c : std::as_const(strName)) {
        // Every capital gets a space before it, the first one included: "ReceivedTime" gives "
        // Received Time".
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            label += QLatin1Char(' ');
        label += c;
    }
    return label;
}

QString ReplaceColons(const QString &strTitle)
{
    QString title = strTitle;
    // Every colon becomes "-": "Re: plan" gives "Re- plan".
    return title.replace(QLatin1Char(':'), QLatin1Char('-'));
}

QString ReplaceSlashes(const QString &strTitle)
{
    QString title = strTitle;
    // Both kinds of slash become "-", so "a/b\c" gives "a-b-c".
    return title.replace(QLatin1Char('/'), QLatin1Char('-'))
        .replace(QLatin1Char('\\'), QLatin1Char('-'));
}

QString EscapeMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Only &, < and > are escaped. Quotes stay as they are, since values only stand between
        // tags and never inside an attribute.
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

Result<int> NarratedFieldCount(const SettingsStore &settings, const QString &section)
{
    const QString stored = TrimSpaces(settings.read(section, Key::ItemCount));
    bool ok = false;
    // A plain integer is taken as it is; only text that fails that is tried as a decimal.
    if (const int count = stored.toInt(&ok); ok)
        return Result<int>(count);
    // A count written as "3.0" is still a count, rounded to the nearest (ties to even).
    const double d = stored.toDouble(&ok);
    // The 1e6 bound keeps the rounded value inside int's range for the cast below.
    if (!ok || !std::isfinite(d) || std::abs(d) > 1e6)
        return Result<int>::failure(
            QStringLiteral("the field count \"%1\" of %2 is no number").arg(stored, section));
    return Result<int>(static_cast<int>(std::nearbyint(d)));
}

Result<QStringList> NarratedFields(const SettingsStore &settings, const QString &section)
{
    const auto count = NarratedFieldCount(settings, section);
    if (!count)
        return Result<QStringList>::failure(count.error());
    QStringList fields;
    // Fields are read from keys "1" up to the count, and empty names are skipped. A count of 3
    // with key "2" empty gives two fields; a count of 0 or less gives none.
    for (int i = 1; i <= *count; ++i) {
        const QString name = TrimSpaces(settings.read(section, QString::number(i)));
        if (!name.isEmpty())
            fields.append(name);
    }
    return Result<QStringList>(fields);
}

QString NarrationPiece(const QString &label, const QString &value)
{
    // Label and value are both escaped, so a "<" in a mail text is spoken and never parsed as a
    // tag. Each piece ends with a 300 ms pause and a carriage return.
    return QStringLiteral(" <emph> ") + EscapeMarkup(label) + QStringLiteral(": </emph> ") +
           EscapeMarkup(value) + QStringLiteral(" <silence msec='300'/> ") + QChar(13);
}

QString NarrationPlainText(const QString &markup)
{
    QString text;
    // Every non-text piece of markup becomes a line break. The lines are then simplified and blank
    // ones dropped, which leaves one line per spoken piece.
    for (const MarkupPiece &piece : ParseNarrationMarkup(markup))
        text += piece.kind == MarkupPiece::Kind::Text ? piece.text : QStringLiteral("\n");
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString simple = line.simplified();
        if (!simple.isEmpty())
            lines.append(simple);
    }
    return lines.join(QLatin1Char('\n'));
}

QString NarratedValue(const ItemArray &items, std::span<const DetailRow> layout,
                      const QString &name, bool datesAsWords, const QDateTime &now,
                      const QString &language)
{
    if (datesAsWords) {
        // The field's layout row decides how it is spoken. A valid Date is put into words against
        // now, and valid Minutes are spoken as a duration; anything else falls back to the stored
        // text.
        const auto row = std::find_if(layout.begin(), layout.end(), [&](const DetailRow &r) {
            return r.name && name == QLatin1String(r.name);
        });
        const QVariant value = ValueInItemArray(items, name);
        if (row != layout.end() && row->value == DetailValue::Date && value.toDateTime().isValid())
            return SpokenDateTime(value.toDateTime(), now, language);
        if (row != layout.end() && row->value == DetailValue::Minutes && value.isValid())
            return SpokenMinutes(value.toLongLong(), language);
    }
    return LocateValueInItemArray(items, name);
}

Result<ItemNarration> ComposeNarration(const MessageType &strMessageType, const RecID &recId,
                                       OutlookSession &session, ItemArray &items,
                                       const SettingsStore &settings,
                                       const NarrationContext &context)
{
    using R = Result<ItemNarration>;
    const ItemKindRow *kind = ItemKindOf(strMessageType);
    if (!kind)
        return R::failure(QStringLiteral("\"%1\" is no kind of item").arg(strMessageType));
    if (Status read = LoadDetails(*kind, session, recId, items); !read)
        return R::failure(read.error());
    const auto count = NarratedFieldCount(settings, kind->settingsSection);
    auto fields = NarratedFields(settings, kind->settingsSection);
    // Either failure ends the composition, and the count's own error comes first.
    if (!count || !fields)
        return R::failure(count ? fields.error() : count.error());

    ItemNarration narration;
    // A mail narrated with no field has no title; the other kinds always take their subject.
    if (kind->storeKind != ItemKind::Mail || *count > 0)
        narration.title =
            ReplaceSlashes(ReplaceColons(LocateValueInItemArray(items, QStringLiteral("Subject"))));
    // The flag is read under MailItems, so other kinds never get a cleaned body.
    const bool leaveOutQuotes = kind->storeKind == ItemKind::Mail &&
                                settings.readFlag(Section::MailItems, Key::LeaveOutQuotes);
    struct Piece
    {
        QString label;
        QString name; // as label-making left it
        std::optional<QString> cleanedBody;
    };
    std::vector<Piece> pieces;
    QStringList texts; // what the language is told by: text values, no dates or numbers
    for (QString name : std::as_const(*fields)) {
        Piece piece;
        piece.label = MakeSpokenLabel(name);
        piece.name = name;
        if (leaveOutQuotes && name == u"Body")
            piece.cleanedBody =
                SpokenMailBody(LocateValueInItemArray(items, name),
                               ValueInItemArray(items, QStringLiteral("HTMLBody")).toString());
        // Only non-empty string values tell the language, and a cleaned body stands in for the raw
        // one.
        if (const QVariant raw = ValueInItemArray(items, name);
            raw.typeId() == QMetaType::QString && !raw.toString().isEmpty())
            texts.append(piece.cleanedBody.value_or(raw.toString()));
        pieces.push_back(std::move(piece));
    }
    // The voice first: dates are read in its language.
    if (context.voices && settings.readFlag(Section::MailItems, Key::VoiceByLanguage))
        narration.voiceName = context.voices->voiceFor(texts.join(QLatin1Char('\n')),
                                                       settings.read(Section::Voice, Key::Name));
    const bool datesAsWords = settings.readFlag(Section::Storage, Key::SpeakDates);
    const QDateTime now = context.now.isValid() ? context.now : QDateTime::currentDateTime();
    // The language stays empty when dates are not read as words or no voiceLanguage callback is
    // given. An empty voiceName, meaning the configured voice, is still passed to the callback.
    const QString language = datesAsWords && context.voiceLanguage
                                 ? context.voiceLanguage(narration.voiceName)
                                 : QString();
    // Each cleaned body is spoken as it is; every other field goes through NarratedValue.
    for (const Piece &piece : pieces)
        narration.body += NarrationPiece(
            piece.label, piece.cleanedBody ? *piece.cleanedBody
                                           : NarratedValue(items, kind->layout, piece.name,
                                                           datesAsWords, now, language));
    // The tag's title is the raw Subject, trimmed, without the colon and slash replacements the
    // title above gets.
    narration.tags.title = ValueInItemArray(items, QStringLiteral("Subject")).toString().trimmed();
    if (!kind->tagArtist.isEmpty())
        narration.tags.artist = ValueInItemArray(items, kind->tagArtist).toString().trimmed();
    narration.tags.album = QStringLiteral("Sonavell ") + kind->rootCaption;
    narration.tags.date = ValueInItemArray(items, kind->tagDate).toDateTime();
    // The lyrics tag is the spoken body with its markup taken out.
    narration.tags.lyrics = NarrationPlainText(narration.body);
    return R(std::move(narration));
}

} // namespace sonavell
