/*
 * Hands the process's arguments to IsqlMain and returns its result.
 */
#include "client/isql/isql.h"

int main(int argc, char** argv) { return IsqlMain(argc, argv); }
