// Doubles of the dictionary for the routine layer's tests: a routine cache
// of registered blobs (ddInstRtn) and the SQLSTATE records
// (ddGetSqlstateFromSqlcode), both real cache objects so pins are counted
// and caUnpin works. Linked in place of jastrel_dd, never beside it.
#pragma once

#include <cstdint>
#include <string>

#include "server/jastrel/util/envblock.h"

// Creates the doubles' cache (heaps must exist); psmFakeStop destroys it
// and forgets every blob and record.
void psmFakeStart(envblock* env);
void psmFakeStop(envblock* env);

// Registers a blob (at least the 16-byte header) under the routine id of
// its header (replacing one registered before); ddInstRtn hands it back
// pinned, and raises -280 "Illegal
// routineId or database corrupted" for an id never registered.
void psmFakePutBlob(envblock* env, const std::string& blob);
// Forgets a registered blob (it must not be pinned): ddInstRtn raises -280
// for its id from then on.
void psmFakeDropBlob(envblock* env, int64_t routineId);
// A routine whose catalog row has no usable image: ddInstRtn raises the
// dictionary's catalog error "routine image unusable" for it.
void psmFakeNoImage(int64_t routineId);
// Pins now held on a registered blob, or on the record of a code (0 when
// none was made).
int64_t psmFakeBlobPins(envblock* env, int64_t routineId);
int64_t psmFakeSqlstatePins(envblock* env, int64_t code);
// The record of a code the dictionary would read from the catalog; codes
// never set follow the dictionary's own rule: 0 "00000", 100 "02000",
// other positive codes "01000", negative ones "0H000".
void psmFakeSetSqlstate(int64_t code, const char* sqlstate, const char* text);
