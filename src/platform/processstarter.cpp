#include "platform/processstarter.h"

#include <QProcess>

namespace sonavell {

bool LinuxProcessStarter::startDetached(const QString &program, const QStringList &arguments,
                                        WindowMode mode)
{
    if (program.isEmpty())
        return false;
    // Standard input is always the null device, so the started program never reads ours.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // NormalWithFocus leaves the program's output where it would go without these calls.
    if (mode == WindowMode::Hidden) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    return process.startDetached();
}

} // namespace sonavell
