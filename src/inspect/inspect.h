#pragma once

#include "platform/storelocation.h"

#include <QStringList>
#include <QTextStream>

namespace sonavell {

// Exit codes of the inspector.
namespace InspectExit {
constexpr int Ok = 0;
constexpr int Usage = 1;
constexpr int NotFound = 2; // no store there, no item with that entry ID, no store found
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
