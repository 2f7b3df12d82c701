/*
 * Turns a snapshot of a Thunderbird address book database into one byte array of vCards.
 * AddressBookAsVCards reads the properties table in rowid order, groups the rows by card in the
 * order the cards first appear, and keeps the first value of each property name. A card whose
 * "_vCard" value holds a whole vCard is copied as it is, cut after its END line. Any other card is
 * rebuilt as vCard 4.0 by madeCard from its named properties, with each value passed through
 * escaped.
 */
#include "platform/thunderbird/addressbook.h"

#include "platform/thunderbird/sqlitestatement.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>

namespace sonavell::thunderbird {

namespace {

using detail::RowBudget;
using detail::Statement;

// A text value of vCard 4.0 with "\", ",", ";" and line breaks escaped: a value never makes a
// property, component or line of its own.
QByteArray escaped(const QByteArray &raw)
{
    QString text = QString::fromUtf8(raw);
    // Line breaks are normalised first, so CRLF and a lone CR both become LF, which the loop then
    // writes as the two characters "\n".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString out;
    out.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        // Other control characters and DEL are dropped, and only tab is kept, as a space:
        // "a;b<tab>c" becomes "a\;b c".
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';'))
            out += QLatin1Char('\\') + c;
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            out += c;
        else if (c == QLatin1Char('\t'))
            out += QLatin1Char(' ');
    }
    return out.toUtf8();
}

// The card Thunderbird keeps whole, up to its END line; nothing when it is not one vCard.
QByteArray storedCard(const QByteArray &raw)
{
    const QByteArray text = raw.trimmed();
    // Only the first 11 bytes are upper-cased for the opening test; a NUL byte anywhere rejects
    // the value.
    if (!text.left(11).toUpper().startsWith("BEGIN:VCARD") || text.contains('\0'))
        return {};
    qsizetype end = -1;
    for (qsizetype pos = 0; pos < text.size();) {
        qsizetype stop = text.indexOf('\n', pos);
        if (stop < 0)
            stop = text.size();
        // Lines are compared trimmed and without regard to case, so "end:vcard\r" matches. The
        // card ends at the first such line, and anything after that line is dropped.
        if (text.mid(pos, stop - pos).trimmed().toUpper() == "END:VCARD") {
            end = stop;
            break;
        }
        pos = stop + 1;
    }
    if (end < 0)
        return {};
    QByteArray card = text.left(end).trimmed();
    // The card is trimmed and then given one CRLF, so cards that follow each other in the output
    // stay on separate lines.
    card += "\r\n";
    return card;
}

struct CardRows
{
    QByteArray id;
    QHash<QByteArray, QByteArray> values; // first value of each name
};

// A vCard 4.0 of an address book that predates stored vCards, from its named properties.
QByteArray madeCard(const CardRows &card)
{
    auto value = [&](const char *name) { return card.values.value(name).trimmed(); };
    QByteArray out = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    auto line = [&](const QByteArray &name, const QByteArray &text) {
        if (!text.isEmpty())
            out += name + ':' + text + "\r\n";
    };
    const QByteArray first = value("FirstName"), last = value("LastName");
    QByteArray fn = value("DisplayName");
    // FN falls back from DisplayName to "First Last" and then to PrimaryEmail. trimmed removes the
    // spare space when only one of the two names is present.
    if (fn.isEmpty())
        fn = (first + ' ' + last).trimmed();
    if (fn.isEmpty())
        fn = value("PrimaryEmail");
    // FN is required; an empty one is allowed when nothing names the card.
    out += "FN:" + escaped(fn) + "\r\n";
    if (!first.isEmpty() || !last.isEmpty())
        line("N", escaped(last) + ';' + escaped(first) + ";;;");
    line("NICKNAME", escaped(value("NickName")));
    line("EMAIL;PREF=1", escaped(value("PrimaryEmail")));
    line("EMAIL", escaped(value("SecondEmail")));
    static constexpr std::array<std::pair<const char *, const char *>, 5> kPhones = {{
        {"WorkPhone", "TEL;TYPE=work,voice"},
        {"HomePhone", "TEL;TYPE=home,voice"},
        {"CellularNumber", "TEL;TYPE=cell"},
        {"FaxNumber", "TEL;TYPE=fax"},
        {"PagerNumber", "TEL;TYPE=pager"},
    }};
    // Each phone property becomes its own TEL line; line writes nothing for an empty value.
    for (const auto &[property, tel] : kPhones)
        line(tel, escaped(value(property)));
    line("ORG", escaped(value("Company")));
    line("TITLE", escaped(value("JobTitle")));
    line("NOTE", escaped(value("Notes")));
    // The card key shared by the card's rows becomes its UID.
    if (!card.id.isEmpty())
        line("UID", escaped(card.id));
    out += "END:VCARD\r\n";
    return out;
}

} // namespace

Result<QByteArray> AddressBookAsVCards(const DatabaseSnapshot &db)
{
    if (!db.handle())
        return Result<QByteArray>::failure(QStringLiteral("The address book is not open"));
    auto s =
        Statement::prepare(db.handle(), "SELECT card, name, value FROM properties ORDER BY rowid",
                           RowBudget::forDatabase(db.handle()));
    if (!s)
        return Result<QByteArray>::failure(
            QStringLiteral("Not a Thunderbird address book: %1").arg(s.error()));
    QList<CardRows> cards;
    QHash<QByteArray, qsizetype> indexOf;
    while (s->next()) {
        const QByteArray id = s->bytes(0);
        // The list keeps the cards in first-seen order, while the hash finds a card's slot without
        // a search.
        auto known = indexOf.constFind(id);
        qsizetype index = known == indexOf.cend() ? -1 : known.value();
        if (index < 0) {
            index = cards.size();
            indexOf.insert(id, index);
            cards.append(CardRows{id, {}});
        }
        const QByteArray name = s->bytes(1);
        // When a name repeats for one card, only its first value in rowid order is kept.
        if (!cards[index].values.contains(name))
            cards[index].values.insert(name, s->bytes(2));
    }
    // Stepping ends both at the last row and on an error, so the statement's error text tells the
    // two apart.
    if (!s->error().isEmpty())
        return Result<QByteArray>::failure(
            QStringLiteral("Cannot read the address book: %1").arg(s->error()));
    QByteArray out;
    for (const CardRows &card : std::as_const(cards)) {
        // A missing or malformed "_vCard" value comes back empty, so madeCard builds the card
        // instead.
        const QByteArray stored = storedCard(card.values.value("_vCard"));
        out += stored.isEmpty() ? madeCard(card) : stored;
    }
    return out;
}

} // namespace sonavell::thunderbird
