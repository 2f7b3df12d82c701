#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <libical/ical.h>

namespace sonavell::ical {

// The longest zone location that can be one, "America/Argentina/ComodRivadavia" and the like
// with room to spare.
constexpr qsizetype MaxZoneLocationBytes = 64;
// The longest zone name taken at all: a location behind the longest vendor prefix,
// "/freeassociation.sourceforge.net/Tzfile/", with room to spare. A longer one is no zone's.
constexpr qsizetype MaxZoneNameBytes = 256;

// A zone location as the zone database names them, "America/Argentina/Buenos_Aires": libical
// reads a name it does not list as a file below its zone folder, so "..", a leading "/" and
// anything but these characters never reach it.
bool isZoneLocation(const QByteArray &name);

// Whether a TZID may be handed to a library that looks zones up in libical: one that opens a
// file below its zone folder by the name, so a ".." part, a backslash or a control character
// never reaches it.
bool mayNameZoneFile(const QByteArray &tzid);

// The zones a calendar's items name, by the name written in their TZID parameters, as libical's
// built-in zones.
class BuiltinZones
{
public:
    // The zone of a zone name; null for floating, UTC for "UTC", for no name and
    // for a name libical does not know (the stored instant stays right, only its zone is lost).
    icaltimezone *find(const QString &name, QByteArray *tzid)
    {
        if (name.compare(QLatin1String("floating"), Qt::CaseInsensitive) == 0)
            return nullptr;
        icaltimezone *utc = icaltimezone_get_utc_timezone();
        if (name.isEmpty() || name.compare(QLatin1String("UTC"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("GMT"), Qt::CaseInsensitive) == 0)
            return utc;
        // Refused before anything is made of it: a name of megabytes costs nothing.
        if (name.size() > MaxZoneNameBytes)
            return utc;
        const QByteArray whole = name.toUtf8();
        if (whole.size() > MaxZoneNameBytes)
            return utc;
        // Old calendars name zones behind a vendor prefix, "/mozilla.org/20050126_1/Europe/Paris":
        // each part starts a candidate, the longest first. One pass over the name, and only
        // the candidates short enough to be a location are looked up and kept.
        for (qsizetype from = 0; from >= 0;) {
            if (whole.size() - from <= MaxZoneLocationBytes) {
                const QByteArray key = whole.sliced(from);
                if (icaltimezone *zone = builtin(key)) {
                    *tzid = key;
                    return zone;
                }
            }
            const qsizetype slash = whole.indexOf('/', from);
            from = slash < 0 ? -1 : slash + 1;
        }
        return utc;
    }

    // The zone is named by a TZID of the calendar, so it gets a VTIMEZONE.
    void use(const QByteArray &tzid, icaltimezone *zone) { m_used.insert(tzid, zone); }

    // A VTIMEZONE of each zone used, its TZID the name the items use.
    void addTo(icalcomponent *calendar) const
    {
        for (auto it = m_used.cbegin(); it != m_used.cend(); ++it) {
            icalcomponent *source = icaltimezone_get_component(it.value());
            if (!source)
                continue;
            icalcomponent *zone = icalcomponent_new_clone(source);
            // libical's own TZIDs carry its prefix ("/freeassociation.sourceforge.net/…").
            icalproperty *tzid = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
            if (tzid)
                icalproperty_set_tzid(tzid, it.key().constData());
            else
                icalcomponent_add_property(zone, icalproperty_new_tzid(it.key().constData()));
            icalcomponent_add_component(calendar, zone);
        }
    }

private:
    icaltimezone *builtin(const QByteArray &key)
    {
        auto known = m_builtin.constFind(key);
        if (known != m_builtin.cend())
            return known.value();
        icaltimezone *zone =
            isZoneLocation(key) ? icaltimezone_get_builtin_timezone(key.constData()) : nullptr;
        m_builtin.insert(key, zone);
        return zone;
    }

    QMap<QByteArray, icaltimezone *> m_used;
    QMap<QByteArray, icaltimezone *> m_builtin;
};

} // namespace sonavell::ical
