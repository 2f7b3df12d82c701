/*
 * Starts sonavell-inspect. It builds a StoreLookup from the current user's folders, the Evolution
 * data server and the default store path, and RunInspect's status becomes the exit code.
 */
#include "inspect/inspect.h"
#include "platform/evolution/evolutiondataserver.h"
#include "platform/processsetup.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    sonavell::PrepareProcess();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sonavell-inspect"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Outlives the RunInspect call that is given its address.
    sonavell::EvolutionDataServer dataServer;
    // The only place that asks where the user's folders are.
    return sonavell::RunInspect(
        QCoreApplication::arguments(),
        {sonavell::CurrentUserFolders(), &dataServer, sonavell::DefaultStorePath()}, out, err);
}
