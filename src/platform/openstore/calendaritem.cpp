/*
 * Reads named properties of one calendar item, held as an iCalendar component. There are three
 * field tables, for events, to-dos and journal entries. Each pairs a property name and type with a
 * function that reads the value from the component, or with nullptr where none is given.
 * CalendarItem::property and calendarFields choose the table by the component's kind and leave
 * lookup and listing to FieldTable. Each table is built on first use and shared by every later
 * call. The four fields common to all kinds come from one macro, expanded at the head of each
 * table.
 */
#include "platform/openstore/calendaritem.h"

#include "common/textdecode.h"
#include "platform/openstore/fieldtable.h"

#include <libical/ical.h>

#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace sonavell::openstore {
namespace {

// ---- calendar ----

} // namespace

// Gives the first line that is not blank, trimmed; "\n  Lunch \nroom" gives "Lunch". Text with no
// such line gives an empty string.
QString firstLine(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            return t;
    }
    return {};
}

namespace {

using CalField = Field<CalendarItem>;

// With resources true, every resource attendee is taken whatever its role and roles is ignored.
// With false, only people whose role is in roles are taken. Names are joined with "; ".
QString joinAttendees(const ical::Component &c, bool resources,
                      std::initializer_list<ical::AttendeeRole> roles)
{
    const std::optional<ical::Attendee> organizer = c.organizer();
    QStringList names;
    for (const ical::Attendee &a : c.attendees()) {
        if (a.isResource != resources)
            continue;
        if (!resources && std::find(roles.begin(), roles.end(), a.role) == roles.end())
            continue;
        // The organizer often lists itself among the attendees.
        if (organizer && !a.address.isEmpty() &&
            a.address.compare(organizer->address, Qt::CaseInsensitive) == 0)
            continue;
        names.append(a.displayName());
    }
    return names.join(QStringLiteral("; "));
}

QDateTime lastModified(const ical::Component &c)
{
    // An invalid time when LAST-MODIFIED is missing and DTSTAMP does not apply.
    const QDateTime d = c.dateTime("LAST-MODIFIED");
    // Without a METHOD, DTSTAMP is the time of the last revision.
    if (!d.isValid() && c.method().isEmpty())
        return c.dateTime("DTSTAMP");
    return d;
}

QVariant calendarSize(const CalendarItem &i)
{
    // The size is the byte length of the component written out as iCalendar text. The _r call
    // hands the buffer to the caller, so it is freed once counted.
    char *text = icalcomponent_as_ical_string_r(i.component().raw());
    // No text gives an empty QVariant, not 0.
    if (!text)
        return {};
    const int size = static_cast<int>(qstrlen(text));
    icalmemory_free_buffer(text);
    return size;
}

QVariant categories(const CalendarItem &i)
{
    return nonEmpty(i.component().categories()).join(QStringLiteral(", "));
}

// Fields every calendar kind shares.
#define SONAVELL_CALENDAR_COMMON                                                                   \
    CalField{"Body", MT::Text,                                                                     \
             [](const CalendarItem &i) -> QVariant { return i.component().description(); }},       \
        CalField{                                                                                  \
            "CreationTime", MT::Date,                                                              \
            [](const CalendarItem &i) -> QVariant { return i.component().dateTime("CREATED"); }},  \
        CalField{"LastModificationTime", MT::Date,                                                 \
                 [](const CalendarItem &i) -> QVariant { return lastModified(i.component()); }},   \
        CalField                                                                                   \
    {                                                                                              \
        "Subject", MT::Text, [](const CalendarItem &i) -> QVariant { return i.subject(); }         \
    }

// The static table is built once, on the first call; entries with nullptr are listed but have no
// reader here.
const FieldTable<CalendarItem> &eventTable()
{
    static const FieldTable<CalendarItem> table{
        SONAVELL_CALENDAR_COMMON,
        {"AllDayEvent", MT::Bool,
         [](const CalendarItem &i) -> QVariant { return i.component().isAllDay(); }},
        {"BillingInformation", MT::Text, nullptr},
        {"Companies", MT::Text, nullptr},
        {"ConferenceServerAllowExternal", MT::Bool, nullptr},
        {"ConferenceServerAllowPassword", MT::Text, nullptr},
        {"ConversationIndex", MT::Text, nullptr},
        {"ConversationTopic", MT::Text,
         [](const CalendarItem &i) -> QVariant { return normalizedSubject(i.subject()); }},
        {"Duration", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             const QDateTime s = i.component().start();
             const QDateTime e = i.component().end();
             if (!isPlausible(s) || !isPlausible(e))
                 return {};
             // Whole minutes from start to end: 09:00 to 10:30 gives 90, and 90 seconds gives 1.
             // An end before the start gives 0, and the result is held within int.
             return static_cast<int>(std::clamp<qint64>(s.secsTo(e) / 60, 0, INT_MAX));
         }},
        {"End", MT::Date, [](const CalendarItem &i) -> QVariant { return i.component().end(); }},
        {"EntryID", MT::Text, [](const CalendarItem &i) -> QVariant { return i.entryId(); }},
        {"Importance", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             // A component without PRIORITY is passed on as priority 0.
             return importanceOfPriority(i.component().priority().value_or(0));
         }},
        {"IsOnlineMeeting", MT::Bool,
         [](const CalendarItem &i) -> QVariant {
             const ical::Component &c = i.component();
             // Any one of these conference properties makes the event an online meeting.
             return c.has("CONFERENCE") || c.has("X-MICROSOFT-SKYPETEAMSMEETINGURL") ||
                    c.has("X-GOOGLE-CONFERENCE") || c.has("X-MICROSOFT-ONLINEMEETINGCONFLINK");
         }},
        {"IsRecurring", MT::Bool,
         [](const CalendarItem &i) -> QVariant { return i.component().isRecurring(); }},
        {"Location", MT::Text,
         [](const CalendarItem &i) -> QVariant { return i.component().text("LOCATION"); }},
        // 0 no meeting, 1 meeting, 5 cancelled meeting.
        {"MeetingStatus", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             const ical::Component &c = i.component();
             // An event with neither attendees nor an organizer is no meeting. Otherwise only
             // STATUS exactly CANCELLED gives 5.
             if (c.attendees().isEmpty() && !c.organizer())
                 return 0;
             return c.status() == QLatin1String("CANCELLED") ? 5 : 1;
         }},
        {"Mileage", MT::Text, nullptr},
        {"NoAging", MT::Bool, nullptr},
        {"OptionalAttendees", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             // Non-participants are counted with the optional attendees.
             return joinAttendees(
                 i.component(), false,
                 {ical::AttendeeRole::Optional, ical::AttendeeRole::NonParticipant});
         }},
        {"Organizer", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             const auto o = i.component().organizer();
             return o ? o->displayName() : QString();
         }},
        {"ReplyTime", MT::Date, nullptr},
        {"RequiredAttendees", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             return joinAttendees(i.component(), false,
                                  {ical::AttendeeRole::Required, ical::AttendeeRole::Chair});
         }},
        {"Resources", MT::Text,
         [](const CalendarItem &i) -> QVariant { return joinAttendees(i.component(), true, {}); }},
        {"ResponseRequested", MT::Bool,
         [](const CalendarItem &i) -> QVariant {
             // True when any attendee asks for a reply, resources included.
             const QList<ical::Attendee> all = i.component().attendees();
             return std::any_of(all.begin(), all.end(),
                                [](const ical::Attendee &a) { return a.rsvp; });
         }},
        {"ResponseStatus", MT::Int, nullptr},
        {"Size", MT::Int, calendarSize},
        {"Start", MT::Date,
         [](const CalendarItem &i) -> QVariant { return i.component().start(); }},
    };
    return table;
}

// Any one sign is enough: STATUS COMPLETED, at least 100 percent done, or a COMPLETED time.
bool taskComplete(const ical::Component &c)
{
    return c.status() == QLatin1String("COMPLETED") || c.percentComplete().value_or(0) >= 100 ||
           c.has("COMPLETED");
}

// 0 not started, 1 in progress, 2 complete, 3 waiting on someone else, 4 deferred.
int taskStatus(const ical::Component &c)
{
    // Completion is checked before STATUS. STATUS IN-PROCESS at 100 percent gives 2, CANCELLED
    // gives 4, no STATUS at 30 percent gives 1, and NEEDS-ACTION gives 0.
    const QString s = c.status();
    if (taskComplete(c))
        return 2;
    if (s == QLatin1String("IN-PROCESS"))
        return 1;
    if (s == QLatin1String("CANCELLED"))
        return 4;
    if (s.isEmpty() && c.percentComplete().value_or(0) > 0)
        return 1;
    return 0;
}

// A task is assigned only when it has an organizer and at least one attendee.
bool isAssigned(const ical::Component &c)
{
    return c.organizer().has_value() && !c.attendees().isEmpty();
}

const FieldTable<CalendarItem> &todoTable()
{
    static const FieldTable<CalendarItem> table{
        SONAVELL_CALENDAR_COMMON,
        {"ActualWork", MT::Int, nullptr},
        {"BillingInformation", MT::Text, nullptr},
        {"CardData", MT::Text, nullptr},
        {"Categories", MT::Text, categories},
        {"Companies", MT::Text, nullptr},
        {"Complete", MT::Bool,
         [](const CalendarItem &i) -> QVariant { return taskComplete(i.component()); }},
        {"ContactNames", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             // ContactNames and Contacts give the same text, the CONTACT values joined with "; ".
             return nonEmpty(i.component().texts("CONTACT")).join(QStringLiteral("; "));
         }},
        {"Contacts", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             return nonEmpty(i.component().texts("CONTACT")).join(QStringLiteral("; "));
         }},
        {"ConversationIndex", MT::Text, nullptr},
        {"ConversationTopic", MT::Text,
         [](const CalendarItem &i) -> QVariant { return normalizedSubject(i.subject()); }},
        {"DateCompleted", MT::Date,
         [](const CalendarItem &i) -> QVariant { return i.component().dateTime("COMPLETED"); }},
        // 0 not delegated, 1 unknown, 2 accepted, 3 declined.
        {"DelegationState", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             const ical::Component &c = i.component();
             if (!isAssigned(c))
                 return 0;
             // Only the first attendee's status decides: ACCEPTED gives 2, DECLINED gives 3, and
             // anything else, an empty status included, gives 1.
             const QString s = c.attendees().constFirst().status;
             return s == QLatin1String("ACCEPTED") ? 2 : s == QLatin1String("DECLINED") ? 3 : 1;
         }},
        {"Delegator", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             const ical::Component &c = i.component();
             // isAssigned has already made sure an organizer exists before it is dereferenced.
             return isAssigned(c) ? c.organizer()->displayName() : QString();
         }},
        {"DueDate", MT::Date,
         [](const CalendarItem &i) -> QVariant { return i.component().due(); }},
        {"EntryID", MT::Text, [](const CalendarItem &i) -> QVariant { return i.entryId(); }},
        {"IsRecurring", MT::Bool,
         [](const CalendarItem &i) -> QVariant { return i.component().isRecurring(); }},
        {"Mileage", MT::Text, nullptr},
        {"NoAging", MT::Bool, nullptr},
        {"Ordinal", MT::Int, nullptr},
        {"Owner", MT::Text,
         [](const CalendarItem &i) -> QVariant {
             const QList<ical::Attendee> all = i.component().attendees();
             // The first attendee, whether or not the task is assigned; none gives an empty
             // string.
             return all.isEmpty() ? QString() : all.constFirst().displayName();
         }},
        // 1 delegated to someone, 2 the user's own.
        {"Ownership", MT::Int,
         [](const CalendarItem &i) -> QVariant { return isAssigned(i.component()) ? 1 : 2; }},
        {"PercentComplete", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             const ical::Component &c = i.component();
             // A given percentage is held to 0..100, so 150 gives 100. Without one, a complete
             // task gives 100 and any other gives 0.
             if (const auto p = c.percentComplete())
                 return std::clamp(*p, 0, 100);
             return taskComplete(c) ? 100 : 0;
         }},
        {"Role", MT::Text, nullptr},
        {"SchedulePlusPriority", MT::Text, nullptr},
        {"Sensitivity", MT::Int,
         [](const CalendarItem &i) -> QVariant {
             return classSensitivity(i.component().classification());
         }},
        {"StartDate", MT::Date,
         [](const CalendarItem &i) -> QVariant { return i.component().start(); }},
        {"Status", MT::Int,
         [](const CalendarItem &i) -> QVariant { return taskStatus(i.component()); }},
        {"StatusOnCompletionRecipients", MT::Text, nullptr},
        {"StatusUpdateRecipients", MT::Text, nullptr},
        {"TeamTask", MT::Bool, nullptr},
        {"TotalWork", MT::Int, nullptr},
    };
    return table;
}

// Note colours: 0 blue, 1 green, 2 pink, 3 yellow, 4 white.
QVariant noteColor(const CalendarItem &i)
{
    const ical::Component &c = i.component();
    bool ok = false;
    // A valid X-OUTLOOK-COLOR number from 0 to 4 wins over COLOR; any other number falls through
    // to the text.
    const int number = c.text("X-OUTLOOK-COLOR").trimmed().toInt(&ok);
    if (ok && number >= 0 && number <= 4)
        return number;
    const QString css = LowerCase(c.text("COLOR").trimmed());
    if (css.isEmpty())
        return {};
    static const struct
    {
        const char *word;
        int color;
    } words[] = {{"blue", 0}, {"green", 1}, {"pink", 2}, {"yellow", 3}, {"white", 4}};
    // The COLOR text is searched for each word in list order, and the first found wins: "light
    // blue" gives 0, and "bluegreen" also gives 0. Text with none of the words gives an empty
    // QVariant.
    for (const auto &w : words) {
        if (css.contains(QLatin1String(w.word)))
            return w.color;
    }
    return {};
}

const FieldTable<CalendarItem> &journalTable()
{
    static const FieldTable<CalendarItem> table{
        SONAVELL_CALENDAR_COMMON,
        {"Categories", MT::Text, categories},
        {"Color", MT::Int, noteColor},
    };
    return table;
}

#undef SONAVELL_CALENDAR_COMMON

} // namespace

QVariant CalendarItem::property(const QString &name) const
{
    // Journal breaks out of the switch, so the journal table serves both journals and any kind not
    // matched above.
    switch (m_c.kind()) {
    case ical::ComponentKind::Event:
        return eventTable().read(*this, name);
    case ical::ComponentKind::Todo:
        return todoTable().read(*this, name);
    case ical::ComponentKind::Journal:
        break;
    }
    return journalTable().read(*this, name);
}

std::vector<FieldInfo> calendarFields(ical::ComponentKind kind)
{
    // Lists fields by the same choice of table as property, so both always agree.
    switch (kind) {
    case ical::ComponentKind::Event:
        return eventTable().fields();
    case ical::ComponentKind::Todo:
        return todoTable().fields();
    case ical::ComponentKind::Journal:
        break;
    }
    return journalTable().fields();
}

} // namespace sonavell::openstore
