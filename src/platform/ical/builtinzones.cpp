/*
 * Screens zone names before libical sees them: a strict check for bare zone locations, and a
 * looser one for any TID that may name a file below the zone folder.
 */
#include "platform/ical/builtinzones.h"

namespace sonavell::ical {

bool isZoneLocation(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > MaxZoneLocationBytes)
        return false;
    for (const QByteArray &part : name.split('/')) {
        // An empty part refuses a leading, trailing or doubled slash: "/Europe/Paris" splits into
        // "", "Europe", "Paris" and fails.
        if (part.isEmpty() ||
            !((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
            return false;
        for (char c : part) {
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '+'))
                return false;
        }
    }
    return true;
}

bool mayNameZoneFile(const QByteArray &tzid)
{
    if (tzid.isEmpty() || tzid.size() > MaxZoneNameBytes || tzid.contains('\\'))
        return false;
    for (char c : tzid) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    for (const QByteArray &part : tzid.split('/')) {
        // Trimmed, so a ".." with blanks around it is refused too.
        if (part.trimmed() == "..")
            return false;
    }
    return true;
}

} // namespace sonavell::ical
