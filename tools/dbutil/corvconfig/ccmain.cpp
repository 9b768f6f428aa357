/*
 * Passes the command line to corvconfig_main and returns its exit status.
 */
#include "tools/dbutil/corvconfig/corvconfig.h"

int main(int argc, char** argv) { return corvconfig_main(argc, argv); }
