#include "inspect/inspect.h"
#include "platform/openstore/mimemail.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    sonavell::mime::UseMallocForGLibSlices();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sonavell-inspect"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return sonavell::RunInspect(QCoreApplication::arguments(), out, err);
}
