#include "platform/processsetup.h"

#include "platform/openstore/mimemail.h"

#include <QtGlobal>

namespace sonavell {

void PrepareProcess()
{
    mime::UseMallocForGLibSlices();
    // Without TZ, the C library looks at /etc/localtime again at every local-time conversion,
    // thousands of times while a calendar is listed. Naming the file lets it keep what it read;
    // the zone is the same, and Qt takes this value for the system's own.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

} // namespace sonavell
