/*
 * Starts sonavell-export on the real machine. It fills an ExportContext with the program and user
 * folders, the Evolution data server, whether stderr is a terminal and the executable's folder. It
 * then passes the command line and the standard streams to RunExport, whose status becomes the
 * exit code.
 */
#include "export/exportrun.h"
#include "platform/evolution/evolutiondataserver.h"
#include "platform/processsetup.h"

#include <QCoreApplication>

#include <unistd.h>

int main(int argc, char *argv[])
{
    sonavell::PrepareProcess();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sonavell-export"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    sonavell::ExportContext context;
    // The only place that asks where the program folder and the home folder are.
    context.folders = sonavell::ProgramFolders{sonavell::ProgramFolder()};
    context.user = sonavell::CurrentUserFolders();
    // Lives on main's stack, so the pointer stored in context stays valid for the whole RunExport
    // call.
    sonavell::EvolutionDataServer dataServer;
    context.server = &dataServer;
    // isatty gives 1 only for a terminal, so a redirected or failed stderr leaves terminal false
    // and no progress bar is drawn.
    context.terminal = ::isatty(STDERR_FILENO) == 1;
    context.programDir = QCoreApplication::applicationDirPath();
    return sonavell::RunExport(QCoreApplication::arguments(), context, out, err);
}
