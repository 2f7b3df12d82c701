/*
 * Presents one parsed calendar component as a store item: its kind decides the item kind, its
 * subject doubles as the default text, and calendarFields reports the fields each component kind
 * offers.
 */
#pragma once

#include "platform/ical/icalreader.h"
#include "platform/mailstore.h"
#include "platform/openstore/fieldtable.h"

#include <QString>

namespace sonavell::openstore {

// The first line of a text that holds anything but spaces.
QString firstLine(const QString &text);

class CalendarItem : public StoreItem
{
public:
    CalendarItem(ical::Component component, QString id)
        : m_c(std::move(component)), m_id(std::move(id))
    {
    }
    ItemKind kind() const override
    {
        switch (m_c.kind()) {
        case ical::ComponentKind::Event:
            return ItemKind::Appointment;
        case ical::ComponentKind::Todo:
            return ItemKind::Task;
        case ical::ComponentKind::Journal:
            break;
        }
        return ItemKind::Note;
    }
    QString entryId() const override { return m_id; }
    QString defaultText() const override { return subject(); }
    QVariant property(const QString &name) const override;

    const ical::Component &component() const { return m_c; }
    QString subject() const
    {
        const QString s = m_c.summary();
        // Only a journal without a summary borrows the first non-blank line of its description;
        // other kinds return the summary even when it is empty.
        if (!s.isEmpty() || m_c.kind() != ical::ComponentKind::Journal)
            return s;
        return firstLine(m_c.description());
    }

private:
    ical::Component m_c;
    QString m_id;
};

// What the field table of each calendar kind answers.
std::vector<FieldInfo> calendarFields(ical::ComponentKind kind);

} // namespace sonavell::openstore
