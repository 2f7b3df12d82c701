#include "inspect/inspect.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sonavell-inspect"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return sonavell::RunInspect(QCoreApplication::arguments(), out, err);
}
