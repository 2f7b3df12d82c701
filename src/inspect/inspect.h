#pragma once

#include "common/commandline.h"
#include "platform/storelocation.h"

#include <QStringList>
#include <QTextStream>

namespace sonavell {

// Exit codes of the inspector: the tools' one table.
namespace InspectExit {
constexpr int Ok = ToolExit::Ok;
constexpr int Failed = ToolExit::Failed; // a folder or item that could not be read, an unknown ID
constexpr int Usage = ToolExit::Usage;
constexpr int NotFound = ToolExit::NoStore; // no store there, none found, no folder readable
} // namespace InspectExit

// Prints what the program reads from a store: the listed items of each default folder, or the
// detail rows of one item (or of all). Reads only; never writes to the store. Needs a
// QCoreApplication.
// lookup says where stores are found when --store names none.
int RunInspect(const QStringList &arguments, const StoreLookup &lookup, QTextStream &out,
               QTextStream &err);
// The current user's folders, and no data server.
int RunInspect(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace sonavell
