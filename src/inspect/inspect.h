#pragma once

#include <QStringList>
#include <QTextStream>

namespace sonavell {

// Exit codes of the inspector.
namespace InspectExit {
constexpr int Ok = 0;
constexpr int Usage = 1;
constexpr int NotFound = 2; // no store there, no item with that entry ID, no profile found
} // namespace InspectExit

// Prints what the program reads from a store: the listed items of each default folder, or the
// detail rows of one item (or of all). Reads only; never writes to the store. Needs a
// QCoreApplication.
int RunInspect(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace sonavell
