/*
 * Holds, for each of five item kinds, a fixed table of detail rows. Each row is a name and a
 * DetailValue type, and the tables are handed out as spans that printDetails in the inspector
 * walks in order. Compile-time checks tie each table's length both to a literal count and to the
 * size of the matching options-dialog array, so a row added in one place and not the other fails
 * to build. The Setup functions fill those dialog arrays from each kind's catalogue, position by
 * position, pairing each array type with its ItemKind.
 */
#include "items/detaillayouts.h"

#include "items/itemkinds.h"

#include <iterator>

namespace sonavell {

namespace {

// Mail rows. The trailing number is the row's position, and InboxPropArray has one slot per
// position, so rows cannot be reordered or dropped freely. printDetails looks each value up by
// this name in a hash built from the read item, so a name must match the read item's spelling.
// Position 41 has no name: it keeps its slot so that To stays at 42, and the inspector never
// prints it. SaveSentMessageFolder at 32 is named but typed None.
const DetailRow kMail[] = {
    {"AlternateRecipientAllowed", DetailValue::Bool},         // 0
    {"AutoForwarded", DetailValue::Bool},                     // 1
    {"BCC", DetailValue::Text},                               // 2
    {"BillingInformation", DetailValue::Text},                // 3
    {"Body", DetailValue::Text},                              // 4
    {"Categories", DetailValue::Text},                        // 5
    {"CC", DetailValue::Text},                                // 6
    {"Companies", DetailValue::Text},                         // 7
    {"ConversationIndex", DetailValue::Text},                 // 8
    {"ConversationTopic", DetailValue::Text},                 // 9
    {"CreationTime", DetailValue::Date},                      // 10
    {"DeferredDeliveryTime", DetailValue::Date},              // 11
    {"DeleteAfterSubmit", DetailValue::Bool},                 // 12
    {"EntryID", DetailValue::Text},                           // 13
    {"ExpiryTime", DetailValue::Date},                        // 14
    {"FlagDueBy", DetailValue::Date},                         // 15
    {"FlagRequest", DetailValue::Text},                       // 16
    {"FlagStatus", DetailValue::Int},                         // 17
    {"HTMLBody", DetailValue::Text},                          // 18
    {"Importance", DetailValue::Int},                         // 19
    {"LastModificationTime", DetailValue::Date},              // 20
    {"Mileage", DetailValue::Text},                           // 21
    {"NoAging", DetailValue::Bool},                           // 22
    {"OriginatorDeliveryReportRequested", DetailValue::Bool}, // 23
    {"ReadReceiptRequested", DetailValue::Bool},              // 24
    {"ReceivedByEntryID", DetailValue::Text},                 // 25
    {"ReceivedByName", DetailValue::Text},                    // 26
    {"ReceivedOnBehalfOfEntryID", DetailValue::Text},         // 27
    {"ReceivedOnBehalfOfName", DetailValue::Text},            // 28
    {"ReceivedTime", DetailValue::Date},                      // 29
    {"RecipientReassignmentProhibited", DetailValue::Bool},   // 30
    {"ReplyRecipientNames", DetailValue::Text},               // 31
    {"SaveSentMessageFolder", DetailValue::None},             // 32
    {"SenderName", DetailValue::Text},                        // 33
    {"Sensitivity", DetailValue::Int},                        // 34
    {"Sent", DetailValue::Bool},                              // 35
    {"SentOn", DetailValue::Date},                            // 36
    {"SentOnBehalfOfName", DetailValue::Text},                // 37
    {"Size", DetailValue::Int},                               // 38
    {"Subject", DetailValue::Text},                           // 39
    {"Submitted", DetailValue::Bool},                         // 40
    {nullptr, DetailValue::None},                             // 41
    {"To", DetailValue::Text},                                // 42
    {"VotingOptions", DetailValue::Text},                     // 43
    {"VotingResponse", DetailValue::Text},                    // 44
};
// 45 rows, positions 0 to 44. A row added or dropped fails here, before the dialog-array check
// below is even reached.
static_assert(std::size(kMail) == 45);

// Task rows, in the same positional scheme, with TaskPropArray holding one slot per row.
// ActualWork at 0 and TotalWork at 34 are typed Minutes, which the mail table does not use.
const DetailRow kTask[] = {
    {"ActualWork", DetailValue::Minutes},                // 0
    {"BillingInformation", DetailValue::Text},           // 1
    {"Body", DetailValue::Text},                         // 2
    {"CardData", DetailValue::Text},                     // 3
    {"Categories", DetailValue::Text},                   // 4
    {"Companies", DetailValue::Text},                    // 5
    {"Complete", DetailValue::Bool},                     // 6
    {"ContactNames", DetailValue::Text},                 // 7
    {"Contacts", DetailValue::Text},                     // 8
    {"ConversationIndex", DetailValue::Text},            // 9
    {"ConversationTopic", DetailValue::Text},            // 10
    {"CreationTime", DetailValue::Date},                 // 11
    {"DateCompleted", DetailValue::Date},                // 12
    {"DelegationState", DetailValue::Int},               // 13
    {"Delegator", DetailValue::Text},                    // 14
    {"DueDate", DetailValue::Date},                      // 15
    {"EntryID", DetailValue::Text},                      // 16
    {"IsRecurring", DetailValue::Bool},                  // 17
    {"LastModificationTime", DetailValue::Date},         // 18
    {"Mileage", DetailValue::Text},                      // 19
    {"NoAging", DetailValue::Bool},                      // 20
    {"Ordinal", DetailValue::Int},                       // 21
    {"Owner", DetailValue::Text},                        // 22
    {"Ownership", DetailValue::Int},                     // 23
    {"PercentComplete", DetailValue::Int},               // 24
    {"Role", DetailValue::Text},                         // 25
    {"SchedulePlusPriority", DetailValue::Text},         // 26
    {"Sensitivity", DetailValue::Int},                   // 27
    {"StartDate", DetailValue::Date},                    // 28
    {"Status", DetailValue::Int},                        // 29
    {"StatusOnCompletionRecipients", DetailValue::Text}, // 30
    {"StatusUpdateRecipients", DetailValue::Text},       // 31
    {"Subject", DetailValue::Text},                      // 32
    {"TeamTask", DetailValue::Bool},                     // 33
    {"TotalWork", DetailValue::Minutes},                 // 34
};
// 35 rows, positions 0 to 34.
static_assert(std::size(kTask) == 35);

// Note rows, the shortest table, with NotePropArray holding one slot per row.
const DetailRow kNote[] = {
    {"Body", DetailValue::Text},                 // 0
    {"Categories", DetailValue::Text},           // 1
    {"Color", DetailValue::Int},                 // 2
    {"CreationTime", DetailValue::Date},         // 3
    {"LastModificationTime", DetailValue::Date}, // 4
    {"Subject", DetailValue::Text},              // 5
};
// Six rows; a seventh would need NotePropArray to grow with it.
static_assert(std::size(kNote) == 6);

// Appointment rows. The order is not strictly alphabetical (Subject at 27 comes before Size at
// 28), so sorting the table would move rows out of the positions AppointmentPropArray's slots
// follow. ConferenceServerAllowPassword at 5 is named but typed None.
const DetailRow kAppointment[] = {
    {"AllDayEvent", DetailValue::Bool},                   // 0
    {"BillingInformation", DetailValue::Text},            // 1
    {"Body", DetailValue::Text},                          // 2
    {"Companies", DetailValue::Text},                     // 3
    {"ConferenceServerAllowExternal", DetailValue::Bool}, // 4
    {"ConferenceServerAllowPassword", DetailValue::None}, // 5
    {"ConversationIndex", DetailValue::Text},             // 6
    {"ConversationTopic", DetailValue::Text},             // 7
    {"CreationTime", DetailValue::Date},                  // 8
    {"Duration", DetailValue::Minutes},                   // 9
    {"End", DetailValue::Date},                           // 10
    {"EntryID", DetailValue::Text},                       // 11
    {"Importance", DetailValue::Int},                     // 12
    {"IsOnlineMeeting", DetailValue::Bool},               // 13
    {"IsRecurring", DetailValue::Bool},                   // 14
    {"LastModificationTime", DetailValue::Date},          // 15
    {"Location", DetailValue::Text},                      // 16
    {"MeetingStatus", DetailValue::Int},                  // 17
    {"Mileage", DetailValue::Text},                       // 18
    {"NoAging", DetailValue::Bool},                       // 19
    {"OptionalAttendees", DetailValue::Text},             // 20
    {"Organizer", DetailValue::Text},                     // 21
    {"ReplyTime", DetailValue::Date},                     // 22
    {"RequiredAttendees", DetailValue::Text},             // 23
    {"Resources", DetailValue::Text},                     // 24
    {"ResponseRequested", DetailValue::Bool},             // 25
    {"ResponseStatus", DetailValue::Int},                 // 26
    {"Subject", DetailValue::Text},                       // 27
    {"Size", DetailValue::Int},                           // 28
    {"Start", DetailValue::Date},                         // 29
};
// 30 rows, positions 0 to 29.
static_assert(std::size(kAppointment) == 30);

// Contact rows, the longest table, positions 0 to 126. ContactPropArray holds one slot per row,
// and every row here has a name.
const DetailRow kContact[] = {
    {"Account", DetailValue::Text},                      // 0
    {"Anniversary", DetailValue::Date},                  // 1
    {"AssistantName", DetailValue::Text},                // 2
    {"AssistantTelephoneNumber", DetailValue::Text},     // 3
    {"BillingInformation", DetailValue::Text},           // 4
    {"Birthday", DetailValue::Date},                     // 5
    {"Body", DetailValue::Text},                         // 6
    {"Business2TelephoneNumber", DetailValue::Text},     // 7
    {"BusinessAddress", DetailValue::Text},              // 8
    {"BusinessAddressCity", DetailValue::Text},          // 9
    {"BusinessAddressCountry", DetailValue::Text},       // 10
    {"BusinessAddressPostalCode", DetailValue::Text},    // 11
    {"BusinessAddressPostOfficeBox", DetailValue::Text}, // 12
    {"BusinessAddressState", DetailValue::Text},         // 13
    {"BusinessAddressStreet", DetailValue::Text},        // 14
    {"BusinessFaxNumber", DetailValue::Text},            // 15
    {"BusinessHomePage", DetailValue::Text},             // 16
    {"BusinessTelephoneNumber", DetailValue::Text},      // 17
    {"CallbackTelephoneNumber", DetailValue::Text},      // 18
    {"CarTelephoneNumber", DetailValue::Text},           // 19
    {"Categories", DetailValue::Text},                   // 20
    {"Children", DetailValue::Text},                     // 21
    {"Companies", DetailValue::Text},                    // 22
    {"CompanyAndFullName", DetailValue::Text},           // 23
    {"CompanyLastFirstNoSpace", DetailValue::Text},      // 24
    {"CompanyLastFirstSpaceOnly", DetailValue::Text},    // 25
    {"CompanyMainTelephoneNumber", DetailValue::Text},   // 26
    {"CompanyName", DetailValue::Text},                  // 27
    {"ComputerNetworkName", DetailValue::Text},          // 28
    {"ConversationIndex", DetailValue::Text},            // 29
    {"ConversationTopic", DetailValue::Text},            // 30
    {"CreationTime", DetailValue::Date},                 // 31
    {"CustomerID", DetailValue::Text},                   // 32
    {"Department", DetailValue::Text},                   // 33
    {"Email1Address", DetailValue::Text},                // 34
    {"Email1AddressType", DetailValue::Text},            // 35
    {"Email1DisplayName", DetailValue::Text},            // 36
    {"Email1EntryID", DetailValue::Text},                // 37
    {"Email2Address", DetailValue::Text},                // 38
    {"Email2AddressType", DetailValue::Text},            // 39
    {"Email2DisplayName", DetailValue::Text},            // 40
    {"Email2EntryID", DetailValue::Text},                // 41
    {"Email3Address", DetailValue::Text},                // 42
    {"Email3AddressType", DetailValue::Text},            // 43
    {"Email3DisplayName", DetailValue::Text},            // 44
    {"Email3EntryID", DetailValue::Text},                // 45
    {"EntryID", DetailValue::Text},                      // 46
    {"FileAs", DetailValue::Text},                       // 47
    {"FirstName", DetailValue::Text},                    // 48
    {"FTPSite", DetailValue::Text},                      // 49
    {"FullName", DetailValue::Text},                     // 50
    {"FullNameAndCompany", DetailValue::Text},           // 51
    {"Gender", DetailValue::Int},                        // 52
    {"GovernmentIDNumber", DetailValue::Text},           // 53
    {"Hobby", DetailValue::Text},                        // 54
    {"Home2TelephoneNumber", DetailValue::Text},         // 55
    {"HomeAddress", DetailValue::Text},                  // 56
    {"HomeAddressCity", DetailValue::Text},              // 57
    {"HomeAddressCountry", DetailValue::Text},           // 58
    {"HomeAddressPostalCode", DetailValue::Text},        // 59
    {"HomeAddressPostOfficeBox", DetailValue::Text},     // 60
    {"HomeAddressState", DetailValue::Text},             // 61
    {"HomeAddressStreet", DetailValue::Text},            // 62
    {"HomeFaxNumber", DetailValue::Text},                // 63
    {"HomeTelephoneNumber", DetailValue::Text},          // 64
    {"Importance", DetailValue::Int},                    // 65
    {"Initials", DetailValue::Text},                     // 66
    {"InternetFreeBusyAddress", DetailValue::Text},      // 67
    {"ISDNNumber", DetailValue::Text},                   // 68
    {"JobTitle", DetailValue::Text},                     // 69
    {"Journal", DetailValue::Bool},                      // 70
    {"Language", DetailValue::Text},                     // 71
    {"LastFirstAndSuffix", DetailValue::Text},           // 72
    {"LastFirstNoSpace", DetailValue::Text},             // 73
    {"LastFirstNoSpaceCompany", DetailValue::Text},      // 74
    {"LastFirstSpaceOnly", DetailValue::Text},           // 75
    {"LastFirstSpaceOnlyCompany", DetailValue::Text},    // 76
    {"LastModificationTime", DetailValue::Date},         // 77
    {"LastName", DetailValue::Text},                     // 78
    {"LastNameAndFirstName", DetailValue::Text},         // 79
    {"MailingAddress", DetailValue::Text},               // 80
    {"MailingAddressCity", DetailValue::Text},           // 81
    {"MailingAddressCountry", DetailValue::Text},        // 82
    {"MailingAddressPostalCode", DetailValue::Text},     // 83
    {"MailingAddressPostOfficeBox", DetailValue::Text},  // 84
    {"MailingAddressState", DetailValue::Text},          // 85
    {"MailingAddressStreet", DetailValue::Text},         // 86
    {"ManagerName", DetailValue::Text},                  // 87
    {"MiddleName", DetailValue::Text},                   // 88
    {"Mileage", DetailValue::Text},                      // 89
    {"MobileTelephoneNumber", DetailValue::Text},        // 90
    {"NickName", DetailValue::Text},                     // 91
    {"NoAging", DetailValue::Bool},                      // 92
    {"OfficeLocation", DetailValue::Text},               // 93
    {"OrganizationalIDNumber", DetailValue::Text},       // 94
    {"OtherAddress", DetailValue::Text},                 // 95
    {"OtherAddressCity", DetailValue::Text},             // 96
    {"OtherAddressCountry", DetailValue::Text},          // 97
    {"OtherAddressPostalCode", DetailValue::Text},       // 98
    {"OtherAddressPostOfficeBox", DetailValue::Text},    // 99
    {"OtherAddressState", DetailValue::Text},            // 100
    {"OtherAddressStreet", DetailValue::Text},           // 101
    {"OtherFaxNumber", DetailValue::Text},               // 102
    {"OtherTelephoneNumber", DetailValue::Text},         // 103
    {"OutlookInternalVersion", DetailValue::Int},        // 104
    {"PagerNumber", DetailValue::Text},                  // 105
    {"PersonalHomePage", DetailValue::Text},             // 106
    {"PrimaryTelephoneNumber", DetailValue::Text},       // 107
    {"Profession", DetailValue::Text},                   // 108
    {"RadioTelephoneNumber", DetailValue::Text},         // 109
    {"ReferredBy", DetailValue::Text},                   // 110
    {"Sensitivity", DetailValue::Int},                   // 111
    {"Spouse", DetailValue::Text},                       // 112
    {"Subject", DetailValue::Text},                      // 113
    {"Suffix", DetailValue::Text},                       // 114
    {"TelexNumber", DetailValue::Text},                  // 115
    {"Title", DetailValue::Text},                        // 116
    {"TTYTDDTelephoneNumber", DetailValue::Text},        // 117
    {"User1", DetailValue::Text},                        // 118
    {"User2", DetailValue::Text},                        // 119
    {"User3", DetailValue::Text},                        // 120
    {"User4", DetailValue::Text},                        // 121
    {"UserCertificate", DetailValue::Text},              // 122
    {"WebPage", DetailValue::Text},                      // 123
    {"YomiCompanyName", DetailValue::Text},              // 124
    {"YomiFirstName", DetailValue::Text},                // 125
    {"YomiLastName", DetailValue::Text},                 // 126
};
// 127 rows, positions 0 to 126.
static_assert(std::size(kContact) == 127);

// The options dialog's arrays have one position per row of their layout.
static_assert(std::tuple_size_v<InboxPropArray> == std::size(kMail));
// Task array against the 35 task rows.
static_assert(std::tuple_size_v<TaskPropArray> == std::size(kTask));
// Note array against the six note rows.
static_assert(std::tuple_size_v<NotePropArray> == std::size(kNote));
// Appointment array against the 30 appointment rows.
static_assert(std::tuple_size_v<AppointmentPropArray> == std::size(kAppointment));
// Contact array against the 127 contact rows.
static_assert(std::tuple_size_v<ContactPropArray> == std::size(kContact));

// The options dialog's arrays hold the kind's catalogue position by position.
template <size_t N> void fillCatalogue(std::array<QString, N> &catalogue, ItemKind kind)
{
    // ItemKindOf's result is dereferenced at once, so each kind passed here must have a row in
    // ItemKinds.
    const QStringList &names = ItemKindOf(kind)->catalogue;
    // Copies as many names as both the array and the catalogue have. For example, N 45 with 40
    // names fills positions 0 to 39 and leaves 40 to 44 as they were.
    for (size_t i = 0; i < N && i < static_cast<size_t>(names.size()); ++i)
        catalogue[i] = names[static_cast<qsizetype>(i)];
}

} // namespace

// The span views a namespace-scope table that lives for the whole program, so a caller may keep
// it.
std::span<const DetailRow> MailDetailLayout()
{
    return kMail;
}

// Views the 35 task rows.
std::span<const DetailRow> TaskDetailLayout()
{
    return kTask;
}

// Views the six note rows.
std::span<const DetailRow> NoteDetailLayout()
{
    return kNote;
}

// Views the 30 appointment rows.
std::span<const DetailRow> AppointmentDetailLayout()
{
    return kAppointment;
}

// Views the 127 contact rows.
std::span<const DetailRow> ContactDetailLayout()
{
    return kContact;
}

// InboxPropArray is the mail array, so it is filled from ItemKind::Mail's catalogue.
void SetupInboxPropArray(InboxPropArray &catalogue)
{
    fillCatalogue(catalogue, ItemKind::Mail);
}

// Filled from ItemKind::Task's catalogue.
void SetupTaskPropArray(TaskPropArray &catalogue)
{
    fillCatalogue(catalogue, ItemKind::Task);
}

// Filled from ItemKind::Note's catalogue.
void SetupNotePropArray(NotePropArray &catalogue)
{
    fillCatalogue(catalogue, ItemKind::Note);
}

// Filled from ItemKind::Appointment's catalogue.
void SetupAppointmentPropArray(AppointmentPropArray &catalogue)
{
    fillCatalogue(catalogue, ItemKind::Appointment);
}

// Filled from ItemKind::Contact's catalogue.
void SetupContactPropArray(ContactPropArray &catalogue)
{
    fillCatalogue(catalogue, ItemKind::Contact);
}

} // namespace sonavell
