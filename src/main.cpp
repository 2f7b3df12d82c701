/*
 * Starts the program by handing the command line to RunSonavell.
 */
#include "shell/startup.h"

int main(int argc, char **argv)
{
    return sonavell::RunSonavell(argc, argv);
}
