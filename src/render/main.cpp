#include "render/render.h"

#include <QFile>

#include <unistd.h>

// No QCoreApplication: a helper's start is paid once per process, and nothing here needs one.
int main()
{
    QFile input;
    QFile output;
    QFile errors;
    // By descriptor: a stdio stream would wait to fill its buffer before handing over a job.
    if (!input.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !output.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !errors.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    return sonavell::RunRender(input, output, errors);
}
