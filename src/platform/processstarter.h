#pragma once

#include <QString>
#include <QStringList>

namespace sonavell {

enum class WindowMode {
    Hidden,          // no window, output discarded
    NormalWithFocus, // shown normally
};

// Starts programs without waiting for them, always from an argument list, never through a shell.
class ProcessStarter
{
public:
    virtual ~ProcessStarter() = default;
    // False when the program could not be started.
    virtual bool startDetached(const QString &program, const QStringList &arguments,
                               WindowMode mode) = 0;
};

class LinuxProcessStarter : public ProcessStarter
{
public:
    bool startDetached(const QString &program, const QStringList &arguments,
                       WindowMode mode) override;
};

} // namespace sonavell
