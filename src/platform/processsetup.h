#pragma once

namespace sonavell {

// What each of our programs sets for itself before it starts a thread: GLib's small blocks
// from malloc (mime::UseMallocForGLibSlices()), and the local time zone read once. Left as it
// is where the user set either.
void PrepareProcess();

} // namespace sonavell
