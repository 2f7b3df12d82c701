#include "fuzzsupport.h"

// Every target starts as the program does: Qt up, and Qt's test-mode folders.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    sonavell::fuzz::startQt(argc, argv);
    return 0;
}
