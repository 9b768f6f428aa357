// corvloadsim: no argument, or the path of a script to open.
#include "loadsim/pending.h"

int main(int argc, char** argv) { return RunLoadSimulatorWindow(argc, argv); }
