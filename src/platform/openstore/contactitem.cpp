/*
 * Sorts a parsed vCard into the contact fields a mail client expects and answers them by name.
 * viewOf reads names, organisation, e-mails, phones and addresses into a ContactView, which
 * ContactItem builds once and caches. A single static FieldTable pairs each field name with its
 * type and a reader lambda that draws on that view or on raw card properties. property and
 * contactFields both go through this table, so listing and lookup share one source. Date fields
 * that have a reader pass through cardDate or cardTimestamp, so they come back as QDateTime or as
 * an invalid QVariant.
 */
#include "platform/openstore/contactitem.h"

#include "common/textdecode.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace sonavell::openstore {
namespace {

// ---- contacts ----

// What a card says, sorted into the mail client's contact fields once.

Address addressOf(const vcard::Property &adr)
{
    // ADR components follow the vCard order: post office box, extended address, street, locality,
    // region, postal code, country. QStringList::value gives an empty string past the end, so a
    // short ADR value still yields an Address with the missing parts empty.
    const QStringList c = adr.components();
    Address a;
    a.pobox = c.value(0).trimmed();
    // The street goes first and the extended part below it, so street "1 Main St" with extended
    // "Suite 4" becomes those two lines in that order.
    a.street = nonEmpty({c.value(2), c.value(1)}).join(QLatin1Char('\n'));
    a.city = c.value(3).trimmed();
    a.state = c.value(4).trimmed();
    a.postalCode = c.value(5).trimmed();
    a.country = c.value(6).trimmed();
    // A LABEL parameter on the ADR itself sets the formatted label; if several are present the
    // last one wins.
    for (const auto &p : adr.params) {
        if (p.first == QLatin1String("LABEL"))
            a.label = p.second.trimmed();
    }
    return a;
}

} // namespace

// Tests each requested type against the values of the TYPE parameter and stops at the first hit,
// so list order only affects speed; an empty list gives false.
bool hasAnyType(const vcard::Property &p, std::initializer_list<const char *> types)
{
    const QStringList have = p.paramValues(QStringLiteral("TYPE"));
    for (const char *t : types) {
        if (have.contains(QLatin1String(t)))
            return true;
    }
    return false;
}

namespace {

// The contact field a telephone number belongs in.
QString phoneField(const vcard::Property &tel)
{
    // The checks run in a fixed order and the first match decides, so the special kinds win over
    // WORK and HOME: TYPE=WORK,FAX gives BusinessFaxNumber and TYPE=CELL,WORK gives
    // MobileTelephoneNumber. WORK and HOME are read up front because fax numbers need them and
    // plain numbers fall back on them; PREF only counts when neither is present.
    const bool work = hasAnyType(tel, {"WORK"});
    const bool home = hasAnyType(tel, {"HOME"});
    if (hasAnyType(tel, {"FAX"}))
        return work   ? QStringLiteral("BusinessFaxNumber")
               : home ? QStringLiteral("HomeFaxNumber")
                      : QStringLiteral("OtherFaxNumber");
    if (hasAnyType(tel, {"PAGER"}))
        return QStringLiteral("PagerNumber");
    if (hasAnyType(tel, {"CELL", "MOBILE", "X-MOBILE"}))
        return QStringLiteral("MobileTelephoneNumber");
    if (hasAnyType(tel, {"CAR"}))
        return QStringLiteral("CarTelephoneNumber");
    if (hasAnyType(tel, {"ISDN"}))
        return QStringLiteral("ISDNNumber");
    if (hasAnyType(tel, {"ASSISTANT", "X-ASSISTANT", "X-EVOLUTION-ASSISTANT"}))
        return QStringLiteral("AssistantTelephoneNumber");
    if (hasAnyType(tel, {"CALLBACK", "X-CALLBACK", "X-EVOLUTION-CALLBACK"}))
        return QStringLiteral("CallbackTelephoneNumber");
    if (hasAnyType(
            tel, {"COMPANY", "X-COMPANY", "X-EVOLUTION-COMPANY", "MAIN-NUMBER", "X-COMPANY-MAIN"}))
        return QStringLiteral("CompanyMainTelephoneNumber");
    if (hasAnyType(tel, {"RADIO", "X-RADIO", "X-EVOLUTION-RADIO"}))
        return QStringLiteral("RadioTelephoneNumber");
    if (hasAnyType(tel, {"TLX", "TELEX", "X-TELEX", "X-EVOLUTION-TELEX"}))
        return QStringLiteral("TelexNumber");
    if (hasAnyType(tel, {"TEXTPHONE", "TTYTDD", "X-TTYTDD", "X-EVOLUTION-TTYTDD"}))
        return QStringLiteral("TTYTDDTelephoneNumber");
    if (work)
        return QStringLiteral("BusinessTelephoneNumber");
    if (home)
        return QStringLiteral("HomeTelephoneNumber");
    if (tel.hasType(QStringLiteral("PREF")))
        return QStringLiteral("PrimaryTelephoneNumber");
    return QStringLiteral("OtherTelephoneNumber");
}

QString phoneNumber(const vcard::Property &tel)
{
    // Strips a tel: URI scheme in any case, so "tel:+1-555-0100" becomes "+1-555-0100"; other text
    // comes back trimmed but otherwise as written.
    QString n = tel.text().trimmed();
    if (n.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        n = n.mid(4);
    return n;
}

} // namespace

ContactView viewOf(const vcard::Card &card)
{
    ContactView v;
    // N holds family, given, additional names, prefixes and suffixes in that order.
    if (const vcard::Property *n = card.first(QStringLiteral("N"))) {
        const QStringList c = n->components();
        // Each N component may list several values separated by commas; they are joined with
        // spaces and whitespace collapsed, so "Mary,Ann" becomes "Mary Ann".
        const auto part = [&](int i) {
            return c.value(i).split(QLatin1Char(',')).join(QLatin1Char(' ')).simplified();
        };
        v.family = part(0);
        v.given = part(1);
        v.middle = part(2);
        v.prefix = part(3);
        v.suffix = part(4);
    }
    const vcard::Property *fn = card.first(QStringLiteral("FN"));
    v.fullName = fn ? fn->text().simplified() : QString();
    // Without a usable FN the card's display name is used, but only when N supplied some part; a
    // card with neither leaves fullName empty.
    if (v.fullName.isEmpty() && !(v.family + v.given + v.middle + v.prefix + v.suffix).isEmpty())
        v.fullName = card.displayName();
    if (const vcard::Property *org = card.first(QStringLiteral("ORG"))) {
        // The first ORG unit is the company and the rest are joined as the department, so
        // "Acme;Sales;East" gives company "Acme" and department "Sales, East".
        const QStringList c = nonEmpty(org->components());
        v.company = c.value(0);
        v.department = c.mid(1).join(QStringLiteral(", "));
    }
    for (const vcard::Property *e : card.all(QStringLiteral("EMAIL"))) {
        const QString address = e->text().trimmed();
        if (!address.isEmpty())
            v.emails.append(address);
    }
    // The extension telephone properties are appended after every TEL, so TEL numbers claim a
    // field first when both map to the same one.
    QList<const vcard::Property *> tels = card.all(QStringLiteral("TEL"));
    tels += card.all(QStringLiteral("X-MS-TEL"));
    for (const vcard::Property *tel : tels) {
        const QString number = phoneNumber(*tel);
        if (number.isEmpty())
            continue;
        QString field = phoneField(*tel);
        // A second business or home number moves to the matching "2" field; after that, and for
        // every other field, the first number kept wins and later ones are dropped. Three WORK
        // numbers therefore fill BusinessTelephoneNumber and Business2TelephoneNumber, and the
        // third is lost.
        if (v.phones.contains(field)) {
            if (field == QLatin1String("BusinessTelephoneNumber"))
                field = QStringLiteral("Business2TelephoneNumber");
            else if (field == QLatin1String("HomeTelephoneNumber"))
                field = QStringLiteral("Home2TelephoneNumber");
        }
        if (!v.phones.contains(field))
            v.phones.insert(field, number);
    }

    // Labels (3.0) belong to the address of the same type.
    const QList<const vcard::Property *> labels = card.all(QStringLiteral("LABEL"));
    // Returns the text of the first LABEL whose TYPE includes the given type, or an empty string.
    const auto labelFor = [&](const char *type) {
        for (const vcard::Property *l : labels) {
            if (hasAnyType(*l, {type}))
                return l->text().trimmed();
        }
        return QString();
    };
    const vcard::Property *mailing = nullptr;
    const vcard::Property *postal = nullptr;
    const vcard::Property *firstAdr = nullptr;
    const vcard::Property *business = nullptr;
    const vcard::Property *home = nullptr;
    const vcard::Property *other = nullptr;
    // Blank ADRs are skipped outright, so they can be neither the first, preferred nor postal
    // address. WORK takes precedence over HOME when an ADR carries both, and only an ADR with
    // neither can become other; each slot keeps the first ADR that fits it.
    for (const vcard::Property *adr : card.all(QStringLiteral("ADR"))) {
        if (addressOf(*adr).isEmpty())
            continue;
        if (!firstAdr)
            firstAdr = adr;
        if (!mailing && adr->hasType(QStringLiteral("PREF")))
            mailing = adr;
        if (!postal && hasAnyType(*adr, {"POSTAL"}))
            postal = adr;
        if (hasAnyType(*adr, {"WORK"})) {
            if (!business)
                business = adr;
        } else if (hasAnyType(*adr, {"HOME"})) {
            if (!home)
                home = adr;
        } else if (!other) {
            other = adr;
        }
    }
    // Only the business and home addresses fall back to LABEL properties, and only when the ADR
    // had no LABEL parameter of its own.
    if (business) {
        v.business = addressOf(*business);
        if (v.business.label.isEmpty())
            v.business.label = labelFor("WORK");
    }
    if (home) {
        v.home = addressOf(*home);
        if (v.home.label.isEmpty())
            v.home.label = labelFor("HOME");
    }
    if (other)
        v.other = addressOf(*other);
    // The mail client's own choice (1 home, 2 business, 3 other), else the preferred address.
    if (const vcard::Property *def = card.first(QStringLiteral("X-MS-OL-DEFAULT-POSTAL-ADDRESS"))) {
        // toInt gives 0 for text that is no number, so unknown or unreadable values, like a choice
        // whose slot was never filled, leave the PREF choice in place.
        const int which = def->text().trimmed().toInt();
        if (which == 1 && home)
            mailing = home;
        else if (which == 2 && business)
            mailing = business;
        else if (which == 3 && other)
            mailing = other;
    }
    // When neither the client's choice nor PREF picked one, the first POSTAL ADR is used, else the
    // first non-blank ADR; with none, the mailing address stays empty.
    if (!mailing)
        mailing = postal ? postal : firstAdr;
    // Reusing the already built business or home Address keeps the label filled in from LABEL
    // properties; any other choice is read afresh from its ADR and gets only its own LABEL
    // parameter.
    if (mailing)
        v.mailing = mailing == business ? v.business
                    : mailing == home   ? v.home
                                        : addressOf(*mailing);
    return v;
}

namespace {

// vCard dates: 19700102, 1981-04-23, 1985-03-14T00:00:00Z. A date without a year is no date.
QVariant cardDate(const QString &text)
{
    // Only the part before any T counts and hyphens are removed, so "1985-03-14T00:00:00Z" becomes
    // "19850314"; anything not then exactly eight characters, or no real calendar date such as
    // "19850230", gives an invalid QVariant.
    QString d = text.trimmed().section(QLatin1Char('T'), 0, 0);
    d.remove(QLatin1Char('-'));
    if (d.size() != 8)
        return {};
    const QDate date = QDate::fromString(d, QStringLiteral("yyyyMMdd"));
    // A valid date comes back as local midnight of that day, with no time zone applied.
    return date.isValid() ? QVariant(QDateTime(date, QTime(0, 0))) : QVariant();
}

// REV: a date or a timestamp, UTC when it ends in Z.
QVariant cardTimestamp(const QString &text)
{
    // Hyphens and colons are dropped before parsing, so "1995-10-31T22:27:10Z" becomes
    // "19951031T222710Z"; text without a T is handed to cardDate as a plain date.
    QString t = text.trimmed();
    t.remove(QLatin1Char('-'));
    t.remove(QLatin1Char(':'));
    if (!t.contains(QLatin1Char('T')))
        return cardDate(t);
    const bool utc = t.endsWith(QLatin1Char('Z'), Qt::CaseInsensitive);
    // Only the first fifteen characters, date, T and seconds, are parsed, so a trailing Z or
    // anything after the seconds never reaches the parser.
    const QDateTime d = QDateTime::fromString(t.left(15), QStringLiteral("yyyyMMdd'T'HHmmss"));
    if (!d.isValid())
        return {};
    // A Z suffix marks UTC, which is converted to local time; otherwise the parsed time is taken
    // as local.
    return utc ? QDateTime(d.date(), d.time(), Qt::UTC).toLocalTime() : d;
}

} // namespace

namespace {

using CF = Field<ContactItem>;

QVariant phone(const ContactItem &i, const char *field)
{
    // QHash::value yields an empty QString for a field with no number, so the result is a valid
    // QVariant holding empty text rather than an invalid one.
    return i.view().phones.value(QLatin1String(field));
}

QVariant email(const ContactItem &i, int n)
{
    // Index n is zero-based, so Email1 reads 0; past the end QStringList::value gives an empty
    // string.
    return i.view().emails.value(n);
}

QVariant emailType(const ContactItem &i, int n)
{
    // Reports SMTP only for an address slot that exists and an invalid QVariant otherwise, so the
    // type never appears without an address.
    return n < i.view().emails.size() ? QVariant(QStringLiteral("SMTP")) : QVariant();
}

// As the mail client shows an address: "Full Name (address)".
QVariant emailDisplay(const ContactItem &i, int n)
{
    const QString address = i.view().emails.value(n);
    // An absent address gives an invalid QVariant instead of a name on its own.
    if (address.isEmpty())
        return {};
    return WithParenthesis(i.view().fullName, address);
}

QString fileAs(const ContactItem &i)
{
    // A file-as value the card sets itself comes first, then family and given name joined with ",
    // ", then the company, and finally the full name.
    if (const QVariant own = i.first({"X-EVOLUTION-FILE-AS"}); own.isValid())
        return own.toString();
    const ContactView &v = i.view();
    const QString lastFirst = JoinNames({v.family, v.given}, QStringLiteral(", "));
    if (!lastFirst.isEmpty())
        return lastFirst;
    if (!v.company.isEmpty())
        return v.company;
    return v.fullName;
}

// Builds one entry that reads the phones hash under the entry's own name, so each name must match
// a key that phoneField or the duplicate handling in viewOf produces.
#define SONAVELL_PHONE(field)                                                                      \
    CF                                                                                             \
    {                                                                                              \
        field, MT::Text, [](const ContactItem &i) { return phone(i, field); }                      \
    }
// Expands to seven entries for one Address of the view, named by string-literal concatenation:
// "HomeAddress" "City" becomes "HomeAddressCity". The bare prefix answers the whole formatted
// address from full().
#define SONAVELL_ADDRESS(prefix, member)                                                           \
    CF{prefix, MT::Text, [](const ContactItem &i) -> QVariant { return i.view().member.full(); }}, \
        CF{prefix "City", MT::Text,                                                                \
           [](const ContactItem &i) -> QVariant { return i.view().member.city; }},                 \
        CF{prefix "Country", MT::Text,                                                             \
           [](const ContactItem &i) -> QVariant { return i.view().member.country; }},              \
        CF{prefix "PostalCode", MT::Text,                                                          \
           [](const ContactItem &i) -> QVariant { return i.view().member.postalCode; }},           \
        CF{prefix "PostOfficeBox", MT::Text,                                                       \
           [](const ContactItem &i) -> QVariant { return i.view().member.pobox; }},                \
        CF{prefix "State", MT::Text,                                                               \
           [](const ContactItem &i) -> QVariant { return i.view().member.state; }},                \
        CF                                                                                         \
    {                                                                                              \
        prefix "Street", MT::Text,                                                                 \
            [](const ContactItem &i) -> QVariant { return i.view().member.street; }                \
    }

const FieldTable<ContactItem> &contactTable()
{
    // A function-local static, so the table is built once, on the first lookup or listing. Entries
    // run in case-insensitive alphabetical order of their names.
    static const FieldTable<ContactItem> table{
        {"Account", MT::Text, nullptr},
        {"Anniversary", MT::Date,
         [](const ContactItem &i) -> QVariant {
             // Candidate properties are tried in order and the first with non-blank text wins,
             // then cardDate turns it into a date; text that is not a full date with a year yields
             // an invalid QVariant.
             return cardDate(i.first({"ANNIVERSARY", "X-MS-ANNIVERSARY", "X-ANNIVERSARY",
                                      "X-EVOLUTION-ANNIVERSARY", "X-KADDRESSBOOK-X-ANNIVERSARY"})
                                 .toString());
         }},
        {"AssistantName", MT::Text,
         [](const ContactItem &i) {
             return i.first({"X-MS-ASSISTANT", "X-ASSISTANT", "X-EVOLUTION-ASSISTANT",
                             "X-KADDRESSBOOK-X-ASSISTANTSNAME"});
         }},
        SONAVELL_PHONE("AssistantTelephoneNumber"),
        {"BillingInformation", MT::Text, nullptr},
        {"Birthday", MT::Date,
         [](const ContactItem &i) -> QVariant { return cardDate(i.first({"BDAY"}).toString()); }},
        {"Body", MT::Text, [](const ContactItem &i) { return i.first({"NOTE"}); }},
        SONAVELL_PHONE("Business2TelephoneNumber"),
        SONAVELL_ADDRESS("BusinessAddress", business),
        SONAVELL_PHONE("BusinessFaxNumber"),
        {"BusinessHomePage", MT::Text, [](const ContactItem &i) { return i.url("WORK"); }},
        SONAVELL_PHONE("BusinessTelephoneNumber"),
        SONAVELL_PHONE("CallbackTelephoneNumber"),
        SONAVELL_PHONE("CarTelephoneNumber"),
        {"Categories", MT::Text,
         [](const ContactItem &i) -> QVariant {
             // Gathers every CATEGORIES property, each possibly holding several values, into one
             // comma-separated list; a card with none gives an empty string.
             QStringList all;
             for (const vcard::Property *p : i.card().all(QStringLiteral("CATEGORIES")))
                 all += nonEmpty(p->values());
             return all.join(QStringLiteral(", "));
         }},
        {"Children", MT::Text,
         [](const ContactItem &i) -> QVariant {
             QStringList all;
             // Text child properties come first, then RELATED entries typed CHILD, all joined with
             // ", ".
             for (const char *name : {"X-MS-CHILD", "X-CHILDREN"}) {
                 for (const vcard::Property *p : i.card().all(QLatin1String(name)))
                     all.append(p->text());
             }
             all += i.related("CHILD");
             return nonEmpty(all).join(QStringLiteral(", "));
         }},
        {"Companies", MT::Text, nullptr},
        {"CompanyAndFullName", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return WithParenthesis(i.view().company, i.view().fullName);
         }},
        {"CompanyLastFirstNoSpace", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return WithParenthesis(i.view().company, i.lastFirst(QString()));
         }},
        {"CompanyLastFirstSpaceOnly", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return WithParenthesis(i.view().company, i.lastFirst(QStringLiteral(" ")));
         }},
        SONAVELL_PHONE("CompanyMainTelephoneNumber"),
        {"CompanyName", MT::Text,
         [](const ContactItem &i) -> QVariant { return i.view().company; }},
        {"ComputerNetworkName", MT::Text, nullptr},
        {"ConversationIndex", MT::Text, nullptr},
        {"ConversationTopic", MT::Text,
         [](const ContactItem &i) -> QVariant { return i.card().displayName(); }},
        {"CreationTime", MT::Date, nullptr},
        {"CustomerID", MT::Text, nullptr},
        {"Department", MT::Text,
         [](const ContactItem &i) -> QVariant { return i.view().department; }},
        {"Email1Address", MT::Text, [](const ContactItem &i) { return email(i, 0); }},
        {"Email1AddressType", MT::Text, [](const ContactItem &i) { return emailType(i, 0); }},
        {"Email1DisplayName", MT::Text, [](const ContactItem &i) { return emailDisplay(i, 0); }},
        {"Email1EntryID", MT::Text, nullptr},
        {"Email2Address", MT::Text, [](const ContactItem &i) { return email(i, 1); }},
        {"Email2AddressType", MT::Text, [](const ContactItem &i) { return emailType(i, 1); }},
        {"Email2DisplayName", MT::Text, [](const ContactItem &i) { return emailDisplay(i, 1); }},
        {"Email2EntryID", MT::Text, nullptr},
        {"Email3Address", MT::Text, [](const ContactItem &i) { return email(i, 2); }},
        {"Email3AddressType", MT::Text, [](const ContactItem &i) { return emailType(i, 2); }},
        {"Email3DisplayName", MT::Text, [](const ContactItem &i) { return emailDisplay(i, 2); }},
        {"Email3EntryID", MT::Text, nullptr},
        {"EntryID", MT::Text, [](const ContactItem &i) -> QVariant { return i.entryId(); }},
        {"FileAs", MT::Text, [](const ContactItem &i) -> QVariant { return fileAs(i); }},
        {"FirstName", MT::Text, [](const ContactItem &i) -> QVariant { return i.view().given; }},
        {"FTPSite", MT::Text,
         [](const ContactItem &i) -> QVariant {
             // Returns the first URL whose text starts with ftp:, in any case; other URLs are
             // passed over.
             for (const vcard::Property *p : i.card().all(QStringLiteral("URL"))) {
                 const QString u = p->text().trimmed();
                 if (u.startsWith(QLatin1String("ftp:"), Qt::CaseInsensitive))
                     return u;
             }
             return {};
         }},
        {"FullName", MT::Text, [](const ContactItem &i) -> QVariant { return i.view().fullName; }},
        {"FullNameAndCompany", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return WithParenthesis(i.view().fullName, i.view().company);
         }},
        // 0 unspecified, 1 female, 2 male.
        {"Gender", MT::Int,
         [](const ContactItem &i) -> QVariant {
             // Only the part before the first semicolon counts, compared in upper case, so "f;she"
             // gives "F" and thus 1; O, N, U, an empty value or a missing property all fall to 0.
             const QString g = UpperCase(i.first({"GENDER", "X-GENDER", "X-KADDRESSBOOK-X-GENDER"})
                                             .toString()
                                             .section(QLatin1Char(';'), 0, 0)
                                             .trimmed());
             if (g == QLatin1String("F") || g == QLatin1String("FEMALE"))
                 return 1;
             if (g == QLatin1String("M") || g == QLatin1String("MALE"))
                 return 2;
             return 0;
         }},
        {"GovernmentIDNumber", MT::Text, nullptr},
        {"Hobby", MT::Text,
         [](const ContactItem &i) {
             return i.first({"HOBBY", "X-HOBBY"});
         }},
        SONAVELL_PHONE("Home2TelephoneNumber"),
        SONAVELL_ADDRESS("HomeAddress", home),
        SONAVELL_PHONE("HomeFaxNumber"),
        SONAVELL_PHONE("HomeTelephoneNumber"),
        // Cards carry no importance: normal, as a contact has that never set one.
        {"Importance", MT::Int, [](const ContactItem &) -> QVariant { return 1; }},
        {"Initials", MT::Text,
         [](const ContactItem &i) -> QVariant {
             const ContactView &v = i.view();
             QString out;
             // Takes one initial from each non-empty part in given, middle, family order and adds
             // a dot, so "Jane", "", "Doe" gives "J.D.". A leading high surrogate takes two code
             // units so a character outside the Basic Multilingual Plane stays whole.
             for (const QString &part : {v.given, v.middle, v.family}) {
                 if (!part.isEmpty())
                     out += part.left(part.at(0).isHighSurrogate() ? 2 : 1) + QLatin1Char('.');
             }
             return out;
         }},
        {"InternetFreeBusyAddress", MT::Text,
         [](const ContactItem &i) { return i.first({"FBURL"}); }},
        SONAVELL_PHONE("ISDNNumber"),
        {"JobTitle", MT::Text, [](const ContactItem &i) { return i.first({"TITLE"}); }},
        {"Journal", MT::Bool, nullptr},
        {"Language", MT::Text, [](const ContactItem &i) { return i.first({"LANG"}); }},
        {"LastFirstAndSuffix", MT::Text,
         [](const ContactItem &i) -> QVariant {
             const ContactView &v = i.view();
             // Family name first, then a comma and the given, middle and suffix parts joined by
             // spaces.
             return JoinNames(
                 {v.family, JoinNames({v.given, v.middle, v.suffix}, QStringLiteral(" "))},
                 QStringLiteral(", "));
         }},
        {"LastFirstNoSpace", MT::Text,
         [](const ContactItem &i) -> QVariant { return i.lastFirst(QString()); }},
        {"LastFirstNoSpaceCompany", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return WithParenthesis(i.lastFirst(QString()), i.view().company);
         }},
        {"LastFirstSpaceOnly", MT::Text,
         [](const ContactItem &i) -> QVariant { return i.lastFirst(QStringLiteral(" ")); }},
        {"LastFirstSpaceOnlyCompany", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return WithParenthesis(i.lastFirst(QStringLiteral(" ")), i.view().company);
         }},
        {"LastModificationTime", MT::Date,
         [](const ContactItem &i) -> QVariant {
             return cardTimestamp(i.first({"REV"}).toString());
         }},
        {"LastName", MT::Text, [](const ContactItem &i) -> QVariant { return i.view().family; }},
        {"LastNameAndFirstName", MT::Text,
         [](const ContactItem &i) -> QVariant {
             return JoinNames({i.view().family, i.view().given}, QStringLiteral(", "));
         }},
        SONAVELL_ADDRESS("MailingAddress", mailing),
        {"ManagerName", MT::Text,
         [](const ContactItem &i) {
             return i.first({"X-MS-MANAGER", "X-MANAGER", "X-EVOLUTION-MANAGER",
                             "X-KADDRESSBOOK-X-MANAGERSNAME"});
         }},
        {"MiddleName", MT::Text, [](const ContactItem &i) -> QVariant { return i.view().middle; }},
        {"Mileage", MT::Text, nullptr},
        SONAVELL_PHONE("MobileTelephoneNumber"),
        {"NickName", MT::Text,
         [](const ContactItem &i) -> QVariant {
             QStringList all;
             // Like Categories: the values of every NICKNAME, flattened and joined with ", ".
             for (const vcard::Property *p : i.card().all(QStringLiteral("NICKNAME")))
                 all += nonEmpty(p->values());
             return all.join(QStringLiteral(", "));
         }},
        {"NoAging", MT::Bool, nullptr},
        {"OfficeLocation", MT::Text,
         [](const ContactItem &i) { return i.first({"X-KADDRESSBOOK-X-OFFICE"}); }},
        {"OrganizationalIDNumber", MT::Text, nullptr},
        SONAVELL_ADDRESS("OtherAddress", other),
        SONAVELL_PHONE("OtherFaxNumber"),
        SONAVELL_PHONE("OtherTelephoneNumber"),
        {"OutlookInternalVersion", MT::Int, nullptr},
        SONAVELL_PHONE("PagerNumber"),
        {"PersonalHomePage", MT::Text, [](const ContactItem &i) { return i.url("HOME"); }},
        SONAVELL_PHONE("PrimaryTelephoneNumber"),
        {"Profession", MT::Text,
         [](const ContactItem &i) {
             return i.first({"ROLE", "X-KADDRESSBOOK-X-PROFESSION"});
         }},
        SONAVELL_PHONE("RadioTelephoneNumber"),
        {"ReferredBy", MT::Text, nullptr},
        {"Sensitivity", MT::Int,
         [](const ContactItem &i) -> QVariant {
             const QVariant cls = i.first({"CLASS"});
             // A card without CLASS gets an invalid QVariant rather than a sensitivity value; with
             // one, the upper-cased text is handed to classSensitivity.
             return cls.isValid() ? classSensitivity(UpperCase(cls.toString())) : QVariant();
         }},
        {"Spouse", MT::Text,
         [](const ContactItem &i) -> QVariant {
             const QVariant s = i.first(
                 {"X-MS-SPOUSE", "X-SPOUSE", "X-EVOLUTION-SPOUSE", "X-KADDRESSBOOK-X-SPOUSESNAME"});
             // The dedicated spouse properties win; otherwise the first text RELATED typed SPOUSE
             // is used, and with neither the result is an empty string, not an invalid QVariant.
             return s.isValid() ? s : QVariant(i.related("SPOUSE").value(0));
         }},
        {"Subject", MT::Text,
         [](const ContactItem &i) -> QVariant { return i.card().displayName(); }},
        {"Suffix", MT::Text, [](const ContactItem &i) -> QVariant { return i.view().suffix; }},
        SONAVELL_PHONE("TelexNumber"),
        {"Title", MT::Text, [](const ContactItem &i) -> QVariant { return i.view().prefix; }},
        SONAVELL_PHONE("TTYTDDTelephoneNumber"),
        {"User1", MT::Text, nullptr},
        {"User2", MT::Text, nullptr},
        {"User3", MT::Text, nullptr},
        {"User4", MT::Text, nullptr},
        {"UserCertificate", MT::Text, nullptr},
        {"WebPage", MT::Text, [](const ContactItem &i) { return i.url(nullptr); }},
        {"YomiCompanyName", MT::Text,
         [](const ContactItem &i) { return i.first({"X-PHONETIC-ORG"}); }},
        {"YomiFirstName", MT::Text,
         [](const ContactItem &i) { return i.first({"X-PHONETIC-FIRST-NAME"}); }},
        {"YomiLastName", MT::Text,
         [](const ContactItem &i) { return i.first({"X-PHONETIC-LAST-NAME"}); }},
    };
    return table;
}

#undef SONAVELL_PHONE
#undef SONAVELL_ADDRESS

} // namespace

QVariant ContactItem::property(const QString &name) const
{
    // Every named lookup is answered from the shared table, which reads fields through this item's
    // cached view or its card.
    return contactTable().read(*this, name);
}

std::vector<FieldInfo> contactFields()
{
    // The listing comes from the same table that property reads.
    return contactTable().fields();
}

} // namespace sonavell::openstore
