// Database open and close. Only the dismount the global free calls so far;
// the rest of the unit joins this header as it is built.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

// Under mtxDbDesc: marks slot curdb unmounted, counts its opens down and,
// when none remains, dismounts the database keeping pcKeepChange (null:
// none) with the set-current flag. The dismount's result, or 0.
int64_t xclose00(envblock* envptr, int64_t curdb, const char* pcKeepChange, int64_t SetCurrent);
