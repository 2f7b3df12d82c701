/*
 * Maps each PST item kind to a static table of named fields, each reading a tagged or named
 * property from the item's property store and sometimes converting it into hex text, a joined
 * list, a flag bit or a composed name. property() and FieldsOf() both choose their table through
 * tableOf, so kinds with no table yield no value and no fields. The body text tries plain text
 * first, then HTML turned into text, then RTF turned into text by a small scanner.
 * KindOfMessageClass sorts message class strings into item kinds by prefix.
 */
#include "platform/pststore/pstitem.h"

#include "common/textdecode.h"
#include "common/valuetext.h"
#include "platform/openstore/mimemail.h"

#include <QStringList>

namespace sonavell::pststore {

using openstore::FieldTable;
using openstore::MT;

namespace {

using PstField = openstore::Field<PstItem>;

// Message flags (PR_MESSAGE_FLAGS).
constexpr int kFlagRead = 0x01;
// A set bit means submitted; Sent reads the unsent bit the other way round.
constexpr int kFlagSubmit = 0x04;
constexpr int kFlagUnsent = 0x08;

// A missing flags property converts to 0, which makes a message read as Sent, not Submitted and
// UnRead. For example, flags 0x09 has the read and unsent bits set, so UnRead and Sent are both
// false.
int flags(const PstItem &i)
{
    return i.props().tag(Tag::MessageFlags).toInt();
}

// Turns binary property values into upper-case hex text, for example the bytes 01 AB into "01AB".
// An absent property stays an invalid QVariant, so the field reads as empty rather than as "".
QVariant hex(const QVariant &v)
{
    if (!v.isValid())
        return {};
    return QString::fromLatin1(v.toByteArray().toHex().toUpper());
}

// Multi-valued string properties become one text, for example {"A", "B"} with "; " gives "A; B".
// Any other value, an invalid one included, passes through unchanged.
QVariant joined(const QVariant &v, const QString &separator)
{
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(separator);
    return v;
}

// A missing tag gives an empty string, which the name-composing fields below rely on.
QString text(const PstItem &i, quint16 id)
{
    return i.props().tag(id).toString();
}

// Contact name parts.
constexpr quint16 kGivenName = 0x3A06;
constexpr quint16 kMiddleName = 0x3A44;
constexpr quint16 kSurname = 0x3A11;
constexpr quint16 kGeneration = 0x3A05;
constexpr quint16 kCompanyName = 0x3A16;

// Surname, given name and middle name, in that order, handed to JoinNames with the separator. An
// empty separator gives the "NoSpace" forms and a space gives the "SpaceOnly" forms.
QString lastFirst(const PstItem &i, const QString &separator)
{
    return JoinNames({text(i, kSurname), text(i, kGivenName), text(i, kMiddleName)}, separator);
}

} // namespace

// A field read directly from the property tag id.
#define SONAVELL_TAG(field, type, id)                                                              \
    PstField                                                                                       \
    {                                                                                              \
        field, MT::type, [](const PstItem &i) { return i.props().tag(id); }                        \
    }
// A field read from a named property: the id is looked up within the given property set.
#define SONAVELL_NAMED(field, type, set, id)                                                       \
    PstField                                                                                       \
    {                                                                                              \
        field, MT::type, [](const PstItem &i) { return i.props().named(PropertySet::set, id); }    \
    }
// A binary tag shown as hex text through hex().
#define SONAVELL_HEX(field, id)                                                                    \
    PstField                                                                                       \
    {                                                                                              \
        field, MT::Text, [](const PstItem &i) { return hex(i.props().tag(id)); }                   \
    }
// A multi-valued named property joined into one text with the separator.
#define SONAVELL_LIST(field, set, id, separator)                                                   \
    PstField                                                                                       \
    {                                                                                              \
        field, MT::Text, [](const PstItem &i) {                                                    \
            return joined(i.props().named(PropertySet::set, id), QStringLiteral(separator));       \
        }                                                                                          \
    }

// The categories are a string-named property ("Keywords"); appointments do not offer them.
#define SONAVELL_PST_CATEGORIES                                                                    \
    PstField                                                                                       \
    {                                                                                              \
        "Categories", MT::Text, [](const PstItem &i) {                                             \
            return joined(i.props().named(PropertySet::PublicStrings, QStringLiteral("Keywords")), \
                          QStringLiteral(", "));                                                   \
        }                                                                                          \
    }

// What every kind of message carries.
#define SONAVELL_PST_COMMON                                                                        \
    PstField{"Body", MT::Text, [](const PstItem &i) -> QVariant { return i.body(); }},             \
        SONAVELL_TAG("CreationTime", Date, 0x3007),                                                \
        SONAVELL_TAG("LastModificationTime", Date, 0x3008),                                        \
        SONAVELL_TAG("Subject", Text, Tag::Subject)

// What mails, appointments and tasks carry beside that.
#define SONAVELL_PST_ITEM                                                                          \
    SONAVELL_PST_COMMON, SONAVELL_NAMED("BillingInformation", Text, Common, 0x8535),               \
        SONAVELL_LIST("Companies", Common, 0x8539, "; "),                                          \
        SONAVELL_HEX("ConversationIndex", 0x0071),                                                 \
        SONAVELL_TAG("ConversationTopic", Text, 0x0070),                                           \
        PstField{"EntryID", MT::Text, [](const PstItem &i) -> QVariant { return i.entryId(); }},   \
        SONAVELL_NAMED("Mileage", Text, Common, 0x8534),                                           \
        SONAVELL_NAMED("NoAging", Bool, Common, 0x850E)

namespace {

// Built once, on the first call, and shared after that. The order of entries is the order that
// fields() reports. Entries with nullptr are listed as fields but have no reader here.
const FieldTable<PstItem> &mailTable()
{
    static const FieldTable<PstItem> table{
        SONAVELL_PST_CATEGORIES,
        SONAVELL_TAG("Sensitivity", Int, 0x0036),
        SONAVELL_PST_ITEM,
        SONAVELL_TAG("AlternateRecipientAllowed", Bool, 0x0002),
        SONAVELL_TAG("AutoForwarded", Bool, 0x0005),
        SONAVELL_TAG("BCC", Text, 0x0E02),
        SONAVELL_TAG("CC", Text, 0x0E03),
        SONAVELL_TAG("DeferredDeliveryTime", Date, 0x000F),
        SONAVELL_TAG("DeleteAfterSubmit", Bool, 0x0E01),
        SONAVELL_TAG("ExpiryTime", Date, 0x0015),
        // The reply time is where a flag's due date is kept.
        SONAVELL_TAG("FlagDueBy", Date, 0x0030),
        SONAVELL_NAMED("FlagRequest", Text, Common, 0x8530),
        SONAVELL_TAG("FlagStatus", Int, 0x1090),
        {"HTMLBody", MT::Text, [](const PstItem &i) -> QVariant { return i.htmlBody(); }},
        SONAVELL_TAG("Importance", Int, 0x0017),
        SONAVELL_TAG("OriginatorDeliveryReportRequested", Bool, 0x0023),
        SONAVELL_TAG("ReadReceiptRequested", Bool, 0x0029),
        SONAVELL_HEX("ReceivedByEntryID", 0x003F),
        SONAVELL_TAG("ReceivedByName", Text, 0x0040),
        SONAVELL_HEX("ReceivedOnBehalfOfEntryID", 0x0043),
        SONAVELL_TAG("ReceivedOnBehalfOfName", Text, 0x0044),
        SONAVELL_TAG("ReceivedTime", Date, 0x0E06),
        SONAVELL_TAG("RecipientReassignmentProhibited", Bool, 0x002B),
        SONAVELL_TAG("ReplyRecipientNames", Text, 0x0050),
        {"SaveSentMessageFolder", MT::Text, nullptr},
        SONAVELL_TAG("SenderName", Text, 0x0C1A),
        {"Sent", MT::Bool, [](const PstItem &i) -> QVariant { return !(flags(i) & kFlagUnsent); }},
        SONAVELL_TAG("SentOn", Date, 0x0039),
        SONAVELL_TAG("SentOnBehalfOfName", Text, 0x0042),
        SONAVELL_TAG("Size", Int, 0x0E08),
        {"Submitted", MT::Bool,
         [](const PstItem &i) -> QVariant { return bool(flags(i) & kFlagSubmit); }},
        SONAVELL_TAG("To", Text, 0x0E04),
        {"UnRead", MT::Bool, [](const PstItem &i) -> QVariant { return !(flags(i) & kFlagRead); }},
        // The voting options are a binary verb stream that nothing here parses.
        {"VotingOptions", MT::Text, nullptr},
        SONAVELL_NAMED("VotingResponse", Text, Common, 0x8524),
    };
    return table;
}

// Lacks the categories and sensitivity entries, unlike the mail and task tables.
const FieldTable<PstItem> &appointmentTable()
{
    static const FieldTable<PstItem> table{
        SONAVELL_PST_ITEM,
        SONAVELL_NAMED("AllDayEvent", Bool, Appointment, 0x8215),
        SONAVELL_NAMED("ConferenceServerAllowExternal", Bool, Appointment, 0x8246),
        {"ConferenceServerAllowPassword", MT::Text, nullptr},
        SONAVELL_NAMED("Duration", Int, Appointment, 0x8213),
        SONAVELL_NAMED("End", Date, Appointment, 0x820E),
        SONAVELL_TAG("Importance", Int, 0x0017),
        SONAVELL_NAMED("IsOnlineMeeting", Bool, Appointment, 0x8240),
        SONAVELL_NAMED("IsRecurring", Bool, Appointment, 0x8223),
        SONAVELL_NAMED("Location", Text, Appointment, 0x8208),
        // From the appointment's state flags: 0 no meeting, 1 meeting, 3 received, 5 and 7
        // cancelled.
        {"MeetingStatus", MT::Int,
         [](const PstItem &i) -> QVariant {
             // A missing property reads as 0, which means no meeting. Traced: bit 1 clear gives 0.
             // State 5 (bits 1 and 4) gives 5 and state 7 gives 7. State 3 (bits 1 and 2) gives 3.
             // State 1 gives 1.
             const int state = i.props().named(PropertySet::Appointment, 0x8217).toInt();
             if (!(state & 0x1))
                 return 0;
             if (state & 0x4)
                 return (state & 0x2) ? 7 : 5;
             return (state & 0x2) ? 3 : 1;
         }},
        SONAVELL_NAMED("OptionalAttendees", Text, Appointment, 0x823C),
        {"Organizer", MT::Text,
         [](const PstItem &i) -> QVariant {
             // The tag the mail table calls SentOnBehalfOfName is used when present, else the
             // sender name tag.
             const QVariant representing = i.props().tag(0x0042);
             return representing.isValid() ? representing : i.props().tag(0x0C1A);
         }},
        SONAVELL_NAMED("ReplyTime", Date, Appointment, 0x8220),
        SONAVELL_NAMED("RequiredAttendees", Text, Appointment, 0x823B),
        // Resources are the meeting's blind-copy recipients.
        SONAVELL_TAG("Resources", Text, 0x0E02),
        SONAVELL_TAG("ResponseRequested", Bool, 0x0063),
        SONAVELL_NAMED("ResponseStatus", Int, Appointment, 0x8218),
        SONAVELL_TAG("Size", Int, 0x0E08),
        SONAVELL_NAMED("Start", Date, Appointment, 0x820D),
    };
    return table;
}

// Contacts and ContactNames read the same named property, so both show the same joined text.
const FieldTable<PstItem> &taskTable()
{
    static const FieldTable<PstItem> table{
        SONAVELL_PST_CATEGORIES,
        SONAVELL_TAG("Sensitivity", Int, 0x0036),
        SONAVELL_PST_ITEM,
        SONAVELL_NAMED("ActualWork", Int, Task, 0x8110),
        {"CardData", MT::Text, nullptr},
        SONAVELL_NAMED("Complete", Bool, Task, 0x811C),
        SONAVELL_LIST("ContactNames", Common, 0x853A, "; "),
        SONAVELL_LIST("Contacts", Common, 0x853A, "; "),
        SONAVELL_NAMED("DateCompleted", Date, Task, 0x810F),
        SONAVELL_NAMED("DelegationState", Int, Task, 0x812A),
        SONAVELL_NAMED("Delegator", Text, Task, 0x8121),
        SONAVELL_NAMED("DueDate", Date, Task, 0x8105),
        SONAVELL_NAMED("IsRecurring", Bool, Task, 0x8126),
        SONAVELL_NAMED("Ordinal", Int, Task, 0x8123),
        SONAVELL_NAMED("Owner", Text, Task, 0x811F),
        SONAVELL_NAMED("Ownership", Int, Task, 0x8129),
        // Kept as a fraction of one.
        {"PercentComplete", MT::Int,
         [](const PstItem &i) -> QVariant {
             // The stored fraction is scaled and rounded, so 0.25 becomes 25 and 0.333 becomes 33.
             // A missing value stays invalid instead of reading as 0.
             const QVariant v = i.props().named(PropertySet::Task, 0x8102);
             return v.isValid() ? QVariant(qRound(v.toDouble() * 100)) : QVariant();
         }},
        SONAVELL_NAMED("Role", Text, Task, 0x8127),
        {"SchedulePlusPriority", MT::Text, nullptr},
        SONAVELL_NAMED("StartDate", Date, Task, 0x8104),
        SONAVELL_NAMED("Status", Int, Task, 0x8101),
        {"StatusOnCompletionRecipients", MT::Text, nullptr},
        {"StatusUpdateRecipients", MT::Text, nullptr},
        SONAVELL_NAMED("TeamTask", Bool, Task, 0x8103),
        SONAVELL_NAMED("TotalWork", Int, Task, 0x8111),
    };
    return table;
}

// Notes carry only the common fields, the categories and a colour number.
const FieldTable<PstItem> &noteTable()
{
    static const FieldTable<PstItem> table{
        SONAVELL_PST_CATEGORIES,
        SONAVELL_PST_COMMON,
        SONAVELL_NAMED("Color", Int, Note, 0x8B00),
    };
    return table;
}

// Contact fields read tags in the contact range, named properties from the Address and Common
// sets, and several display forms composed from the name parts and the company name.
const FieldTable<PstItem> &contactTable()
{
    static const FieldTable<PstItem> table{
        SONAVELL_PST_CATEGORIES,
        SONAVELL_PST_COMMON,
        SONAVELL_TAG("Account", Text, 0x3A00),
        SONAVELL_TAG("Anniversary", Date, 0x3A41),
        SONAVELL_TAG("AssistantName", Text, 0x3A30),
        SONAVELL_TAG("AssistantTelephoneNumber", Text, 0x3A2E),
        SONAVELL_NAMED("BillingInformation", Text, Common, 0x8535),
        SONAVELL_TAG("Birthday", Date, 0x3A42),
        SONAVELL_TAG("Business2TelephoneNumber", Text, 0x3A1B),
        SONAVELL_NAMED("BusinessAddress", Text, Address, 0x801B),
        SONAVELL_NAMED("BusinessAddressCity", Text, Address, 0x8046),
        SONAVELL_NAMED("BusinessAddressCountry", Text, Address, 0x8049),
        SONAVELL_NAMED("BusinessAddressPostalCode", Text, Address, 0x8048),
        SONAVELL_NAMED("BusinessAddressPostOfficeBox", Text, Address, 0x804A),
        SONAVELL_NAMED("BusinessAddressState", Text, Address, 0x8047),
        SONAVELL_NAMED("BusinessAddressStreet", Text, Address, 0x8045),
        SONAVELL_TAG("BusinessFaxNumber", Text, 0x3A24),
        SONAVELL_TAG("BusinessHomePage", Text, 0x3A51),
        SONAVELL_TAG("BusinessTelephoneNumber", Text, 0x3A08),
        SONAVELL_TAG("CallbackTelephoneNumber", Text, 0x3A02),
        SONAVELL_TAG("CarTelephoneNumber", Text, 0x3A1E),
        {"Children", MT::Text,
         [](const PstItem &i) { return joined(i.props().tag(0x3A58), QStringLiteral(", ")); }},
        SONAVELL_LIST("Companies", Common, 0x8539, "; "),
        {"CompanyAndFullName", MT::Text,
         [](const PstItem &i) -> QVariant {
             // The company name comes first here and second in FullNameAndCompany; WithParenthesis
             // is given them in that order.
             return WithParenthesis(text(i, kCompanyName), text(i, Tag::DisplayName));
         }},
        {"CompanyLastFirstNoSpace", MT::Text,
         [](const PstItem &i) -> QVariant {
             return WithParenthesis(text(i, kCompanyName), lastFirst(i, QString()));
         }},
        {"CompanyLastFirstSpaceOnly", MT::Text,
         [](const PstItem &i) -> QVariant {
             return WithParenthesis(text(i, kCompanyName), lastFirst(i, QStringLiteral(" ")));
         }},
        SONAVELL_TAG("CompanyMainTelephoneNumber", Text, 0x3A57),
        SONAVELL_TAG("CompanyName", Text, kCompanyName),
        SONAVELL_TAG("ComputerNetworkName", Text, 0x3A49),
        SONAVELL_HEX("ConversationIndex", 0x0071),
        SONAVELL_TAG("ConversationTopic", Text, 0x0070),
        SONAVELL_TAG("CustomerID", Text, 0x3A4A),
        SONAVELL_TAG("Department", Text, 0x3A18),
        SONAVELL_NAMED("Email1Address", Text, Address, 0x8083),
        SONAVELL_NAMED("Email1AddressType", Text, Address, 0x8082),
        SONAVELL_NAMED("Email1DisplayName", Text, Address, 0x8080),
        {"Email1EntryID", MT::Text,
         [](const PstItem &i) { return hex(i.props().named(PropertySet::Address, 0x8085)); }},
        SONAVELL_NAMED("Email2Address", Text, Address, 0x8093),
        SONAVELL_NAMED("Email2AddressType", Text, Address, 0x8092),
        SONAVELL_NAMED("Email2DisplayName", Text, Address, 0x8090),
        {"Email2EntryID", MT::Text,
         [](const PstItem &i) { return hex(i.props().named(PropertySet::Address, 0x8095)); }},
        SONAVELL_NAMED("Email3Address", Text, Address, 0x80A3),
        SONAVELL_NAMED("Email3AddressType", Text, Address, 0x80A2),
        SONAVELL_NAMED("Email3DisplayName", Text, Address, 0x80A0),
        {"Email3EntryID", MT::Text,
         [](const PstItem &i) { return hex(i.props().named(PropertySet::Address, 0x80A5)); }},
        {"EntryID", MT::Text, [](const PstItem &i) -> QVariant { return i.entryId(); }},
        SONAVELL_NAMED("FileAs", Text, Address, 0x8005),
        SONAVELL_TAG("FirstName", Text, kGivenName),
        SONAVELL_TAG("FTPSite", Text, 0x3A4C),
        SONAVELL_TAG("FullName", Text, Tag::DisplayName),
        {"FullNameAndCompany", MT::Text,
         [](const PstItem &i) -> QVariant {
             return WithParenthesis(text(i, Tag::DisplayName), text(i, kCompanyName));
         }},
        SONAVELL_TAG("Gender", Int, 0x3A4D),
        SONAVELL_TAG("GovernmentIDNumber", Text, 0x3A07),
        SONAVELL_TAG("Hobby", Text, 0x3A43),
        SONAVELL_TAG("Home2TelephoneNumber", Text, 0x3A2F),
        SONAVELL_NAMED("HomeAddress", Text, Address, 0x801A),
        SONAVELL_TAG("HomeAddressCity", Text, 0x3A59),
        SONAVELL_TAG("HomeAddressCountry", Text, 0x3A5A),
        SONAVELL_TAG("HomeAddressPostalCode", Text, 0x3A5B),
        SONAVELL_TAG("HomeAddressPostOfficeBox", Text, 0x3A5E),
        SONAVELL_TAG("HomeAddressState", Text, 0x3A5C),
        SONAVELL_TAG("HomeAddressStreet", Text, 0x3A5D),
        SONAVELL_TAG("HomeFaxNumber", Text, 0x3A25),
        SONAVELL_TAG("HomeTelephoneNumber", Text, 0x3A09),
        SONAVELL_TAG("Importance", Int, 0x0017),
        SONAVELL_TAG("Initials", Text, 0x3A0A),
        SONAVELL_NAMED("InternetFreeBusyAddress", Text, Address, 0x80D8),
        SONAVELL_TAG("ISDNNumber", Text, 0x3A2D),
        SONAVELL_TAG("JobTitle", Text, 0x3A17),
        SONAVELL_NAMED("Journal", Bool, Address, 0x8025),
        SONAVELL_TAG("Language", Text, 0x3A0C),
        {"LastFirstAndSuffix", MT::Text,
         [](const PstItem &i) -> QVariant {
             // Two levels of JoinNames: given, middle and generation are joined by spaces, then
             // the surname and that result are joined by ", ".
             return JoinNames(
                 {text(i, kSurname),
                  JoinNames({text(i, kGivenName), text(i, kMiddleName), text(i, kGeneration)},
                            QStringLiteral(" "))},
                 QStringLiteral(", "));
         }},
        {"LastFirstNoSpace", MT::Text,
         [](const PstItem &i) -> QVariant { return lastFirst(i, QString()); }},
        {"LastFirstNoSpaceCompany", MT::Text,
         [](const PstItem &i) -> QVariant {
             return WithParenthesis(lastFirst(i, QString()), text(i, kCompanyName));
         }},
        {"LastFirstSpaceOnly", MT::Text,
         [](const PstItem &i) -> QVariant { return lastFirst(i, QStringLiteral(" ")); }},
        {"LastFirstSpaceOnlyCompany", MT::Text,
         [](const PstItem &i) -> QVariant {
             return WithParenthesis(lastFirst(i, QStringLiteral(" ")), text(i, kCompanyName));
         }},
        SONAVELL_TAG("LastName", Text, kSurname),
        {"LastNameAndFirstName", MT::Text,
         [](const PstItem &i) -> QVariant {
             // Only the surname and the given name; the middle name and suffix are left out.
             return JoinNames({text(i, kSurname), text(i, kGivenName)}, QStringLiteral(", "));
         }},
        SONAVELL_TAG("MailingAddress", Text, 0x3A15),
        SONAVELL_TAG("MailingAddressCity", Text, 0x3A27),
        SONAVELL_TAG("MailingAddressCountry", Text, 0x3A26),
        SONAVELL_TAG("MailingAddressPostalCode", Text, 0x3A2A),
        SONAVELL_TAG("MailingAddressPostOfficeBox", Text, 0x3A2B),
        SONAVELL_TAG("MailingAddressState", Text, 0x3A28),
        SONAVELL_TAG("MailingAddressStreet", Text, 0x3A29),
        SONAVELL_TAG("ManagerName", Text, 0x3A4E),
        SONAVELL_TAG("MiddleName", Text, kMiddleName),
        SONAVELL_NAMED("Mileage", Text, Common, 0x8534),
        SONAVELL_TAG("MobileTelephoneNumber", Text, 0x3A1C),
        SONAVELL_TAG("NickName", Text, 0x3A4F),
        SONAVELL_NAMED("NoAging", Bool, Common, 0x850E),
        SONAVELL_TAG("OfficeLocation", Text, 0x3A19),
        SONAVELL_TAG("OrganizationalIDNumber", Text, 0x3A10),
        SONAVELL_NAMED("OtherAddress", Text, Address, 0x801C),
        SONAVELL_TAG("OtherAddressCity", Text, 0x3A5F),
        SONAVELL_TAG("OtherAddressCountry", Text, 0x3A60),
        SONAVELL_TAG("OtherAddressPostalCode", Text, 0x3A61),
        SONAVELL_TAG("OtherAddressPostOfficeBox", Text, 0x3A64),
        SONAVELL_TAG("OtherAddressState", Text, 0x3A62),
        SONAVELL_TAG("OtherAddressStreet", Text, 0x3A63),
        // Outlook keeps the other fax number as the primary fax.
        SONAVELL_TAG("OtherFaxNumber", Text, 0x3A23),
        SONAVELL_TAG("OtherTelephoneNumber", Text, 0x3A1F),
        SONAVELL_NAMED("OutlookInternalVersion", Int, Common, 0x8554),
        SONAVELL_TAG("PagerNumber", Text, 0x3A21),
        SONAVELL_TAG("PersonalHomePage", Text, 0x3A50),
        SONAVELL_TAG("PrimaryTelephoneNumber", Text, 0x3A1A),
        SONAVELL_TAG("Profession", Text, 0x3A46),
        SONAVELL_TAG("RadioTelephoneNumber", Text, 0x3A1D),
        SONAVELL_TAG("ReferredBy", Text, 0x3A47),
        SONAVELL_TAG("Sensitivity", Int, 0x0036),
        SONAVELL_TAG("Spouse", Text, 0x3A48),
        SONAVELL_TAG("Suffix", Text, kGeneration),
        SONAVELL_TAG("TelexNumber", Text, 0x3A2C),
        SONAVELL_TAG("Title", Text, 0x3A45),
        SONAVELL_TAG("TTYTDDTelephoneNumber", Text, 0x3A4B),
        SONAVELL_NAMED("User1", Text, Address, 0x804F),
        SONAVELL_NAMED("User2", Text, Address, 0x8050),
        SONAVELL_NAMED("User3", Text, Address, 0x8051),
        SONAVELL_NAMED("User4", Text, Address, 0x8052),
        // A certificate is binary: nothing to speak.
        {"UserCertificate", MT::Text, nullptr},
        SONAVELL_NAMED("WebPage", Text, Address, 0x802B),
        SONAVELL_NAMED("YomiCompanyName", Text, Address, 0x802E),
        SONAVELL_NAMED("YomiFirstName", Text, Address, 0x802C),
        SONAVELL_NAMED("YomiLastName", Text, Address, 0x802D),
    };
    return table;
}

// Reports, read receipts and meeting requests have no table, so their fields and property values
// come out empty.
const FieldTable<PstItem> *tableOf(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Mail:
        return &mailTable();
    case ItemKind::Appointment:
        return &appointmentTable();
    case ItemKind::Contact:
        return &contactTable();
    case ItemKind::Task:
        return &taskTable();
    case ItemKind::Note:
        return &noteTable();
    case ItemKind::Report:
    case ItemKind::ReadReceipt:
    case ItemKind::MeetingRequest:
        break;
    }
    return nullptr;
}

} // namespace

// An item kind with no table gives an invalid QVariant for any name.
QVariant PstItem::property(const QString &name) const
{
    const FieldTable<PstItem> *table = tableOf(m_kind);
    return table ? table->read(*this, name) : QVariant();
}

QString PstItem::htmlBody() const
{
    const QVariant html = m_props.tag(Tag::HtmlBody);
    // Binary in the message's code page, or already text when stored as a string.
    if (html.typeId() == QMetaType::QByteArray)
        return DecodeUtf8OrWindows1252(html.toByteArray());
    return html.toString();
}

// The first source present wins. A plain-text property that exists but is empty is still returned
// as it is. An empty HTML body falls through to the RTF body.
QString PstItem::body() const
{
    if (const QVariant plain = m_props.tag(Tag::PlainBody); plain.isValid())
        return plain.toString();
    if (const QString html = htmlBody(); !html.isEmpty())
        return mime::HtmlToText(html);
    if (!m_props.rtfBody.isEmpty())
        return RtfToText(m_props.rtfBody);
    return {};
}

// Matches are case-insensitive and by whole dot-separated segments. For example "IPM.Note.SMIME"
// is Mail, while "IPM.Notes" matches no base and gives nullopt.
std::optional<ItemKind> KindOfMessageClass(const QString &messageClass)
{
    // True for the base itself, or the base followed by a dot and more text.
    const auto is = [&](const char *base) {
        const QLatin1String b(base);
        return messageClass.compare(b, Qt::CaseInsensitive) == 0 ||
               (messageClass.startsWith(b, Qt::CaseInsensitive) && messageClass.size() > b.size() &&
                messageClass.at(b.size()) == QLatin1Char('.'));
    };
    // Any REPORT class that ends in ".IPNRN" is a read receipt; other REPORT classes are plain
    // reports.
    if (is("REPORT"))
        return messageClass.endsWith(QLatin1String(".IPNRN"), Qt::CaseInsensitive)
                   ? ItemKind::ReadReceipt
                   : ItemKind::Report;
    if (is("IPM.Schedule.Meeting"))
        return ItemKind::MeetingRequest;
    if (is("IPM.Note"))
        return ItemKind::Mail;
    if (is("IPM.Appointment"))
        return ItemKind::Appointment;
    if (is("IPM.Contact"))
        return ItemKind::Contact;
    if (is("IPM.Task"))
        return ItemKind::Task;
    if (is("IPM.StickyNote"))
        return ItemKind::Note;
    return std::nullopt;
}

// A single pass over the bytes that keeps the group depth. Text outside skipped groups is
// appended, a few control words become characters, and every other control word is dropped. For
// example "{\rtf1 Hello\par World}" gives "Hello\nWorld".
QString RtfToText(QByteArrayView rtf)
{
    // Groups whose text is not part of the body: font and colour tables, pictures, and the
    // destinations marked \* (which hold the HTML tags of an HTML body wrapped in RTF; its
    // \htmlrtf parts are RTF's own rendering of them, kept as any RTF reader keeps them).
    static const QByteArray kSkipped[] = {"fonttbl", "colortbl", "stylesheet", "info",
                                          "pict",    "header",   "footer",     "object"};
    QString out;
    // Consecutive \'hh bytes are gathered so they decode together. Each step that appends anything
    // else flushes them first, so the order of characters is kept.
    QByteArray pending; // \'hh bytes, decoded together as windows-1252
    const auto flush = [&] {
        if (!pending.isEmpty()) {
            out += DecodeWindows1252(pending);
            pending.clear();
        }
    };
    int depth = 0;
    // When skipping begins inside a group, the group's closing brace at that same depth ends the
    // skipping; deeper groups are skipped with it.
    int skipFrom = -1;   // the depth whose group is being skipped
    int unicodeSkip = 1; // \ucN: characters that stand in for a \u character
    int toSkip = 0;
    const qsizetype n = rtf.size();
    for (qsizetype i = 0; i < n;) {
        const char c = rtf[i];
        const bool skipping = skipFrom >= 0;
        // Braces only change the depth; they never reach the output.
        if (c == '{') {
            ++depth;
            ++i;
            continue;
        }
        if (c == '}') {
            if (skipFrom == depth)
                skipFrom = -1;
            --depth;
            ++i;
            continue;
        }
        // Raw line breaks in RTF source are not text; only \par and \line make new lines.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            if (toSkip > 0)
                --toSkip;
            else if (!skipping) {
                flush();
                out += QLatin1Char(c);
            }
            ++i;
            continue;
        }
        // A control symbol or word.
        ++i;
        // A lone backslash at the very end ends the scan.
        if (i >= n)
            break;
        const char s = rtf[i];
        // Escaped backslashes and braces are literal text.
        if (s == '\\' || s == '{' || s == '}') {
            if (!skipping) {
                flush();
                out += QLatin1Char(s);
            }
            ++i;
            continue;
        }
        // Up to two hex digits are taken, fewer at the end of the input. Anything other than
        // exactly two valid digits adds no byte; for example \'e9 adds byte 0xE9, which decodes as
        // é.
        if (s == '\'') {
            const QByteArray hexDigits =
                rtf.sliced(i + 1, std::min<qsizetype>(2, n - i - 1)).toByteArray();
            i += 1 + hexDigits.size();
            bool ok = false;
            const int byte = hexDigits.size() == 2 ? hexDigits.toInt(&ok, 16) : 0;
            if (toSkip > 0)
                --toSkip;
            else if (ok && !skipping)
                pending += static_cast<char>(byte);
            continue;
        }
        // \* marks the enclosing group as skipped, unless a group is already being skipped.
        if (s == '*') {
            if (skipFrom < 0)
                skipFrom = depth;
            ++i;
            continue;
        }
        // \~ is a non-breaking space.
        if (s == '~') {
            if (!skipping)
                out += QChar(0xA0);
            ++i;
            continue;
        }
        // Any other control symbol is dropped, one character long.
        if (!std::isalpha(static_cast<unsigned char>(s))) {
            ++i;
            continue;
        }
        // A control word is letters, then an optional signed number as its parameter, then one
        // space that belongs to the word and is consumed.
        qsizetype start = i;
        while (i < n && std::isalpha(static_cast<unsigned char>(rtf[i])))
            ++i;
        const QByteArray word = rtf.sliced(start, i - start).toByteArray();
        start = i;
        if (i < n && (rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(rtf[i])))) {
            ++i;
            while (i < n && std::isdigit(static_cast<unsigned char>(rtf[i])))
                ++i;
        }
        const QByteArray param = rtf.sliced(start, i - start).toByteArray();
        if (i < n && rtf[i] == ' ')
            ++i;
        // A word from kSkipped starts skipping at the current depth, so the rest of its group is
        // dropped.
        if (std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped)) {
            if (skipFrom < 0)
                skipFrom = depth;
            continue;
        }
        if (skipping)
            continue;
        // Even control words that add nothing flush pending bytes.
        flush();
        if (word == "par" || word == "line")
            out += QLatin1Char('\n');
        else if (word == "tab")
            out += QLatin1Char('\t');
        else if (word == "uc")
            unicodeSkip = param.toInt();
        else if (word == "u") {
            int code = param.toInt();
            if (code < 0)
                code += 65536;
            out += QChar(static_cast<char16_t>(code));
            toSkip = unicodeSkip;
        }
    }
    flush();
    // The leading and trailing whitespace left by \par at the edges is removed.
    return out.trimmed();
}

// The field names and types of a kind's table, in table order; empty for kinds without a table.
std::vector<openstore::FieldInfo> FieldsOf(ItemKind kind)
{
    const FieldTable<PstItem> *table = tableOf(kind);
    return table ? table->fields() : std::vector<openstore::FieldInfo>{};
}

} // namespace sonavell::pststore
