#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

struct icalcomponent_impl;

namespace sonavell::ical {

enum class ComponentKind { Event, Todo, Journal };

// One VEVENT, VTODO or VJOURNAL of a calendar, owning its own copy of the parsed component.
class Component
{
public:
    ComponentKind kind() const { return m_kind; }
    QString uid() const;
    QString summary() const;
    QString description() const;
    // First value of a text property by its name ("LOCATION", "X-ALT-DESC"), unescaped.
    QString text(const char *propertyName) const;
    // DTSTART in local time; an all-day (DATE) start is local midnight. Invalid when absent or
    // unreadable.
    QDateTime start() const;
    // DTEND, else DTSTART + DURATION, else the start (a DATE start: the next day), local time.
    QDateTime end() const;
    // DUE of a to-do, local time.
    QDateTime due() const;
    // Any DATE or DATE-TIME property by name ("COMPLETED", "CREATED", "LAST-MODIFIED"), local.
    QDateTime dateTime(const char *propertyName) const;
    bool isAllDay() const;

    // The component itself, for readers that need more; owned by this object.
    icalcomponent_impl *raw() const { return m_component.get(); }

    Component(ComponentKind kind, std::shared_ptr<icalcomponent_impl> component);

private:
    ComponentKind m_kind;
    std::shared_ptr<icalcomponent_impl> m_component;
};

// Every VEVENT, VTODO and VJOURNAL of the data, in file order, with TZIDs resolved against the
// file's VTIMEZONEs, Windows zone names and the system zone database. A RECURRENCE-ID override
// is not listed (it belongs to its series). Never fails: a file that cannot be read gives fewer
// or no components.
QList<Component> parseCalendar(const QByteArray &data);

} // namespace sonavell::ical
