/*
 * Reports the version line for the STR component through tst_verline.
 */
#include "engine/str2/str_ver.h"

#include "engine/tst/terror.h"

void str_ver() { tst_verline("STR"); }
