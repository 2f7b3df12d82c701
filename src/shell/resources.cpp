/*
 * Registers the shell's Qt resources once per process; the static flag turns every later call into
 * nothing.
 */
#include "shell/resources.h"

#include <QtGlobal>

static void initResourcesOutsideNamespace()
{
    Q_INIT_RESOURCE(shell);
}

namespace sonavell {
void initShellResources()
{
    static const bool done = (initResourcesOutsideNamespace(), true);
    Q_UNUSED(done);
}
} // namespace sonavell
