/*
 * Hands the command line to corvmerge_main and exits with its status.
 */
#include "tools/dbutil/corvmerge/corvmerge.h"

int main(int argc, char** argv) { return corvmerge_main(argc, argv); }
