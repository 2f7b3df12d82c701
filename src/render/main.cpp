#include "render/render.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QFile input;
    QFile errors;
    if (!input.open(stdin, QIODevice::ReadOnly) || !errors.open(stderr, QIODevice::WriteOnly))
        return 1;
    return sonavell::RunRender(app.arguments().mid(1), input, errors);
}
