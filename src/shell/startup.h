#pragma once

namespace sonavell {

// Runs the program: the settings store, the user's mail store, the main window.
int RunSonavell(int argc, char **argv);

} // namespace sonavell
