/*
 * Exits with the status of `corvcheck_main`, which tests also call directly.
 */
#include "tools/dbutil/corvcheck/corvcheck.h"

int main(int argc, char** argv) { return corvcheck_main(argc, argv); }
