#include "platform/thunderbird/calendardb.h"
namespace sonavell::thunderbird {
Result<QByteArray> CalendarAsICalendar(const DatabaseSnapshot &, const QSet<QString> &)
{
    return Result<QByteArray>::failure(QStringLiteral("not read yet"));
}
} // namespace sonavell::thunderbird
