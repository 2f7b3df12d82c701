#include "narration/mailbody.h"

#include "platform/openstore/mimemail.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace sonavell {

namespace {

constexpr auto kCase = QRegularExpression::CaseInsensitiveOption;
constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;

// An attribution line is short; a paragraph that happens to end in "wrote:" is not one.
constexpr qsizetype kLongestAttribution = 300;
// How far below a "From:" line the rest of a quoted header block may stand.
constexpr int kHeaderBlockLines = 6;
// A mobile footer is one short line.
constexpr qsizetype kLongestFooter = 60;

bool isQuoteLine(const QString &line)
{
    for (const QChar c : line) {
        if (c == u'>')
            return true;
        if (c != u' ' && c != u'\t')
            return false;
    }
    return false;
}

bool isBlank(const QString &line)
{
    return line.trimmed().isEmpty();
}

// The first words of an attribution that names the date first ("On Fri, 7 Feb 2003 …").
bool startsLikeAttribution(const QString &line)
{
    static const QRegularExpression start(
        QStringLiteral("^\\s*(?:On|Am|Le|El|Il|Op|Em|Den|Dnia|În|В|Στις)\\s"), kUnicode);
    return start.match(line).hasMatch();
}

// "Maria wrote:", "Le 12/01/2026, Maria a écrit :", and with the date first the verb may come
// before the name: "Am 12.01.2026 um 09:13 schrieb Maria:".
bool endsLikeAttribution(const QString &line)
{
    static const QString verbs =
        QStringLiteral("(?:\\bwrote|\\bwrites|\\bschrieb|\\ba [ée]crit|\\bescribi[óo]|"
                       "\\bha scritto|\\bschreef|\\bescreveu|\\bskrev|\\bkirjoitti|"
                       "\\bnapisa(?:ł|ła|ł\\(a\\))|\\ba scris|"
                       "написал(?:а|\\(а\\))?|έγραψε|\\bírta|\\byazdı)");
    static const QRegularExpression verbLast(verbs + QStringLiteral("\\s*:\\s*$"),
                                             kCase | kUnicode);
    static const QRegularExpression verbWithin(verbs + QStringLiteral("\\s.*:\\s*$"),
                                               kCase | kUnicode);
    if (line.size() > kLongestAttribution)
        return false;
    return verbLast.match(line).hasMatch() ||
           (startsLikeAttribution(line) && verbWithin.match(line).hasMatch());
}

bool isOriginalMessageLine(const QString &line)
{
    static const QRegularExpression separator(
        QStringLiteral("^\\s*-{2,}\\s*(?:Original Message|Ursprüngliche Nachricht|"
                       "Originalnachricht|Message d'origine|Mensaje original|"
                       "Messaggio originale|Oorspronkelijk bericht|Mensagem original|"
                       "Originalmeddelande|Исходное сообщение|Αρχικό μήνυμα|"
                       "Wiadomość oryginalna)\\s*-{2,}\\s*$"),
        kCase | kUnicode);
    return separator.match(line).hasMatch();
}

// Outlook's quoted header: "From: …", then within a few lines "Sent: …" (or a date, or "To:")
// and "Subject: …", in the mail program's language, names in bold or not.
bool startsHeaderBlock(const QStringList &lines, qsizetype at)
{
    static const QRegularExpression from(
        QStringLiteral("^\\s*\\*?(?:From|Von|De|Da|Van|Från|Fra|От|Από|Od|Kimden)\\s*\\*?\\s*:"),
        kCase | kUnicode);
    static const QRegularExpression subject(
        QStringLiteral("^\\s*\\*?(?:Subject|Betreff|Objet|Asunto|Oggetto|Onderwerp|Assunto|Ämne|"
                       "Emne|Тема|Θέμα|Temat|Konu)\\s*\\*?\\s*:"),
        kCase | kUnicode);
    static const QRegularExpression other(
        QStringLiteral("^\\s*\\*?(?:Sent|Date|Gesendet|Datum|Envoyé|Enviado|Fecha|Inviato|Data|"
                       "Verzonden|Skickat|Sendt|Отправлено|Дата|Στάλθηκε|Ημερομηνία|Wysłano|"
                       "Tarih|To|An|À|Para|A|Aan|Till|Til|Кому|Προς|Do|Kime)\\s*\\*?\\s*:"),
        kCase | kUnicode);
    if (!from.match(lines.at(at)).hasMatch())
        return false;
    bool sawSubject = false;
    bool sawOther = false;
    for (qsizetype i = at + 1; i < lines.size() && i <= at + kHeaderBlockLines; ++i) {
        sawSubject = sawSubject || subject.match(lines.at(i)).hasMatch();
        sawOther = sawOther || other.match(lines.at(i)).hasMatch();
    }
    return sawSubject && sawOther;
}

// A forwarded mail is what the sender wants read: its header block is no quote.
bool introducesForward(const QString &line)
{
    static const QRegularExpression forward(
        QStringLiteral("forward|weitergeleitet|transf[ée]r[ée]|reenviado|inoltrato|"
                       "doorgestuurd|encaminhad|vidarebefordra|пересланн|пересылаем|"
                       "προωθημένο"),
        kCase | kUnicode);
    return forward.match(line).hasMatch();
}

bool isSignatureSeparator(const QString &line)
{
    // Many programs drop the separator's trailing space.
    return line == QLatin1String("-- ") || line == QLatin1String("--");
}

bool isMobileFooter(const QString &line)
{
    static const QRegularExpression footer(
        QStringLiteral("^(?:Sent from (?:my |Mail for |Outlook|Yahoo|Samsung|Proton ?Mail|AOL).*|"
                       "Sent with \\S.*|Get Outlook for \\S.*|"
                       "Von meinem \\S.* gesendet|Gesendet (?:von|mit) (?:meinem )?\\S.*|"
                       "Envoy[ée] (?:de|depuis) mon \\S.*|Enviado desde mi \\S.*|"
                       "Enviado do meu \\S.*|Inviato da(?:l mio)? \\S.*|"
                       "Verzonden (?:vanaf|met) (?:mijn )?\\S.*|Skickat från min \\S.*|"
                       "Отправлено с \\S.*|Στάλθηκε από \\S.*)$"),
        kCase | kUnicode);
    const QString trimmed = line.trimmed();
    return trimmed.size() <= kLongestFooter && footer.match(trimmed).hasMatch();
}

// A line that only draws a rule ("_____", "-----"), as mail programs put above a quoted header.
bool isRule(const QString &line)
{
    static const QRegularExpression rule(QStringLiteral("^[\\s_\\-=*]+$"));
    return rule.match(line).hasMatch();
}

std::optional<qsizetype> nextNonBlank(const QStringList &lines, qsizetype after)
{
    for (qsizetype i = after + 1; i < lines.size(); ++i) {
        if (!isBlank(lines.at(i)))
            return i;
    }
    return std::nullopt;
}

// The text without its quoting, signature and footers; empty when nothing else is left.
QString cleanedText(const QString &text)
{
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = unified.split(QLatin1Char('\n'));

    QStringList kept;
    const auto dropTrailingRules = [&kept] {
        while (!kept.isEmpty() && (isBlank(kept.last()) || isRule(kept.last())))
            kept.removeLast();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (isSignatureSeparator(line) || isOriginalMessageLine(line))
            break;
        if (startsHeaderBlock(lines, i)) {
            bool forwarded = false;
            for (qsizetype back = i - 1; back >= 0 && back >= i - 3; --back)
                forwarded = forwarded || introducesForward(lines.at(back));
            if (!forwarded) {
                dropTrailingRules();
                break;
            }
        }
        if (isQuoteLine(line) || isMobileFooter(line))
            continue;
        if (endsLikeAttribution(line)) {
            // Some programs break the line after the date: "On Fri, 7 Feb 2003 18:35 +0200" /
            // "Ann <ann@example.com> wrote:".
            const bool splitAttribution = !startsLikeAttribution(line) && !kept.isEmpty() &&
                                          i > 0 && kept.last() == lines.at(i - 1) &&
                                          startsLikeAttribution(kept.last());
            // Only what introduces a quote goes: "On Monday the board wrote:" may be news.
            const std::optional<qsizetype> next = nextNonBlank(lines, i);
            if (!next || isQuoteLine(lines.at(*next)) || isSignatureSeparator(lines.at(*next))) {
                if (splitAttribution)
                    kept.removeLast();
                continue;
            }
        }
        kept.append(line);
    }

    // One blank line between paragraphs, none around them.
    QStringList out;
    for (const QString &line : std::as_const(kept)) {
        if (isBlank(line) && (out.isEmpty() || isBlank(out.last())))
            continue;
        out.append(isBlank(line) ? QString() : line);
    }
    while (!out.isEmpty() && isBlank(out.last()))
        out.removeLast();
    return SpokenLinks(out.join(QLatin1Char('\n')));
}

// Removes each element that start finds, up to its matching end tag of the same name.
QString withoutElements(const QString &html, const QRegularExpression &start, const QString &tag)
{
    const QRegularExpression tags(QStringLiteral("<(/?)%1\\b[^>]*>").arg(tag), kCase);
    QString out;
    qsizetype copied = 0;
    for (;;) {
        const QRegularExpressionMatch m = start.match(html, copied);
        if (!m.hasMatch())
            break;
        qsizetype end = html.size();
        int depth = 1;
        QRegularExpressionMatchIterator it = tags.globalMatch(html, m.capturedEnd());
        while (it.hasNext()) {
            const QRegularExpressionMatch t = it.next();
            depth += t.captured(1).isEmpty() ? 1 : -1;
            if (depth == 0) {
                end = t.capturedEnd();
                break;
            }
        }
        out += QStringView(html).mid(copied, m.capturedStart() - copied);
        copied = end;
    }
    out += QStringView(html).mid(copied);
    return out;
}

} // namespace

QString WithoutQuotedHtml(const QString &html)
{
    static const QRegularExpression blockquote(QStringLiteral("<blockquote\\b[^>]*>"), kCase);
    // Quotes with their "On … wrote:" line (Gmail, Yahoo), Thunderbird's line above its quote,
    // signature blocks of Gmail and Thunderbird.
    static const QRegularExpression quoteOrSignature(
        QStringLiteral("<div\\b[^>]*\\bclass\\s*=\\s*[\"']?[^\"'>]*\\b(?:gmail_quote|"
                       "yahoo_quoted|moz-cite-prefix|gmail_signature|moz-signature)\\b[^>]*>"),
        kCase);
    return withoutElements(withoutElements(html, blockquote, QStringLiteral("blockquote")),
                           quoteOrSignature, QStringLiteral("div"));
}

QString SpokenLinks(const QString &text)
{
    static const QRegularExpression link(
        QStringLiteral("<?(?:\\b(?:https?|ftp)://|\\bwww\\.)(?:[^\\s/?#<>\"'@]*@)?"
                       "([\\w-]+(?:\\.[\\w-]+)*)(?::\\d+)?"
                       "(?:[/?#](?:[^\\s<>\"]*[^\\s<>\".,;:!?)\\]'])?)?>?"),
        kCase | kUnicode);
    QString out;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = link.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString whole = m.captured(0);
        QString site = m.captured(1);
        if (site.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
            site.remove(0, 4);
        site.replace(QLatin1Char('.'), QStringLiteral(" dot "));
        out += QStringView(text).mid(copied, m.capturedStart() - copied);
        // Angle brackets go only in pairs.
        const bool opened = whole.startsWith(QLatin1Char('<'));
        const bool closed = whole.endsWith(QLatin1Char('>'));
        if (opened && !closed)
            out += QLatin1Char('<');
        out += QStringLiteral("link to ") + site;
        if (closed && !opened)
            out += QLatin1Char('>');
        copied = m.capturedEnd();
    }
    out += QStringView(text).mid(copied);
    return out;
}

QString SpokenMailText(const QString &body)
{
    const QString cleaned = cleanedText(body);
    return cleaned.trimmed().isEmpty() ? body : cleaned;
}

QString SpokenMailBody(const QString &body, const QString &html)
{
    // A body that came from the HTML part: the HTML still knows what was quoted.
    if (!html.isEmpty() && mime::HtmlToText(html) == body) {
        const QString cleaned = cleanedText(mime::HtmlToText(WithoutQuotedHtml(html)));
        return cleaned.trimmed().isEmpty() ? body : cleaned;
    }
    return SpokenMailText(body);
}

} // namespace sonavell
