// What this library uses of layers that are not built yet; each is defined
// in pending.cpp and names the issue that deletes it.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

// Converts the value slot pcOld of SQL type lOldType (an integer slot, or a
// CHAR slot of its text's length) into the slot pcDest of type lNewType (a
// type rtnDiagTargetType accepts): a text cut to a CHAR or VARCHAR target's
// length, CHAR blank-padded, VARCHAR with its length word. An integer that
// does not fit raises -439 "numeric overflow", a text that is no number
// for a numeric target -435 "invalid number" (run-time errors).
void rtnConvertSlot(envblock* env, const char* pcOld, int64_t lOldType, char* pcDest, int64_t lNewType);
