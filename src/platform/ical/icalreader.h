#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct icalcomponent_impl;

namespace sonavell::ical {

namespace detail {
struct Document;
}

enum class ComponentKind { Event, Todo, Journal };

// ROLE of an ATTENDEE; an ORGANIZER counts as Chair.
enum class AttendeeRole { Chair, Required, Optional, NonParticipant };

// An ORGANIZER or ATTENDEE line.
struct Attendee
{
    QString name;    // CN, may be empty
    QString address; // the value without "mailto:"
    AttendeeRole role = AttendeeRole::Required;
    bool isResource = false; // CUTYPE=RESOURCE or ROOM
    QString status;          // PARTSTAT as written ("ACCEPTED"), empty when absent
    bool rsvp = false;

    // The name, else the address.
    QString displayName() const { return name.isEmpty() ? address : name; }
};

// What tells one item of a calendar from another: UID and RECURRENCE-ID (with its TZID).
struct Identity
{
    QString uid;
    QString recurrenceId;
    QString recurrenceTzid;
};

// One VEVENT, VTODO or VJOURNAL of a calendar. Copies share the calendar's text, its zones and
// METHOD, which live as long as any of them; an item of a parsed file is parsed itself when it
// is first asked for, and that parse lives with this object alone. Not for use from several
// threads at once.
class Component
{
public:
    ComponentKind kind() const { return m_kind; }
    // Answered without parsing the item where the file's reading already knows it.
    Identity identity() const;
    QString uid() const;
    QString summary() const;
    QString description() const;
    // First value of a text property by its name ("LOCATION", "X-ALT-DESC"), unescaped.
    QString text(const char *propertyName) const;
    // Every value of a property by its name, in file order.
    QStringList texts(const char *propertyName) const;
    // A parameter of the first property of that name ("ATTENDEE", "CN"), empty when absent.
    QString parameter(const char *propertyName, const char *parameterName) const;
    bool has(const char *propertyName) const;
    // DTSTART in local time; an all-day (DATE) start is local midnight. Invalid when absent or
    // unreadable.
    QDateTime start() const;
    // DTEND, else DTSTART + DURATION, else the start (a DATE start: the next day), local time.
    QDateTime end() const;
    // DUE of a to-do, local time.
    QDateTime due() const;
    // Any DATE or DATE-TIME property by name ("COMPLETED", "CREATED", "LAST-MODIFIED"), local.
    QDateTime dateTime(const char *propertyName) const;
    // DTSTART is a DATE; for a to-do without DTSTART, DUE is.
    bool isAllDay() const;

    std::optional<Attendee> organizer() const;
    QList<Attendee> attendees() const;
    // CATEGORIES of every line, split on commas, trimmed.
    QStringList categories() const;
    // STATUS as written, upper case ("CONFIRMED", "NEEDS-ACTION"); empty when absent.
    QString status() const;
    // CLASS ("PUBLIC", "PRIVATE", "CONFIDENTIAL"); empty when absent.
    QString classification() const;
    // PRIORITY 0-9 (0 undefined, 1 highest).
    std::optional<int> priority() const;
    // PERCENT-COMPLETE 0-100.
    std::optional<int> percentComplete() const;
    // Has an RRULE or RDATE.
    bool isRecurring() const;
    // The first RRULE as written ("FREQ=WEEKLY;BYDAY=MO"), empty when none.
    QString recurrenceRule() const;
    // METHOD of the calendar it came from ("REQUEST" for an invitation), empty when none.
    QString method() const;

    // The component itself, for readers that need more; owned by this object (and its copies
    // made after this call).
    icalcomponent_impl *raw() const;

    Component(ComponentKind kind, std::shared_ptr<icalcomponent_impl> component);
    Component(ComponentKind kind, std::shared_ptr<detail::Document> document,
              icalcomponent_impl *component);
    // The document's item number, parsed from its text when first used.
    Component(ComponentKind kind, std::shared_ptr<detail::Document> document, int item);

private:
    // The VCALENDAR whose zones and METHOD apply.
    icalcomponent_impl *calendar() const;

    ComponentKind m_kind;
    mutable std::shared_ptr<icalcomponent_impl> m_component;
    std::shared_ptr<detail::Document> m_document; // zone cache, may be null
    int m_item = -1;                              // in m_document, -1 when given whole
};

// Every VEVENT, VTODO and VJOURNAL of the data, in file order, with TZIDs resolved against the
// file's VTIMEZONEs, the system zone database, Windows zone names and Outlook's display names.
// A RECURRENCE-ID override is not listed when its series is (it shares the series' UID). Never
// fails: a file that cannot be read gives fewer or no components.
QList<Component> parseCalendar(const QByteArray &data);

// How deep components may nest in what is handed to libical. Real calendars nest a handful
// deep; libical frees, copies and writes component trees by recursion, so a tree hundreds of
// thousands deep overflows the stack.
constexpr int MaxComponentDepth = 32;

// The one way a text other than a calendar file reaches libical's parser: as the calendar
// reader takes its lines, components nested deeper than MaxComponentDepth dropped with all they
// hold before the parser sees them. The first component the text makes, or null; the caller
// frees it.
[[nodiscard]] icalcomponent_impl *parseComponent(const QByteArray &text);

// For a tree that libical built elsewhere: the components nested deeper than
// MaxComponentDepth below component are taken out and freed without recursion. Returns how
// many subtrees were taken out.
int pruneNesting(icalcomponent_impl *component);

} // namespace sonavell::ical
