#pragma once

#include <QString>
#include <QTimeZone>

namespace sonavell::ical::detail {

// The zone a TZID names without the help of the file's own VTIMEZONEs: an IANA id (also behind
// an old "/vendor/.../Region/City" prefix), a Windows zone name, an Outlook display name such as
// "(UTC-05:00) Eastern Time (US & Canada)", or a bare UTC offset ("GMT+05:30"). Invalid when
// nothing fits.
QTimeZone zoneFromTzid(const QString &tzid);

} // namespace sonavell::ical::detail
