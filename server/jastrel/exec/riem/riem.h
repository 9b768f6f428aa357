// The unique read set of data change: after rows of a table were added or
// changed, the key columns of its unique constraints go into the
// transaction's read set, so that the commit detects another transaction's
// conflicting change of those columns.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

struct qepUniqDesc;

// Records, for each of the NumConstraints descriptors whose sFlags has bit 8,
// each key column (by its number sColId in table lTabId of the current
// database) with al_rel_readset(attribute, 0, 118): all tuples. A column the
// dictionary does not find is recorded as attribute 0. Without any
// descriptor, column 1 of the table is recorded. Nothing stays pinned.
void ucReadSet(envblock* env, int64_t lTabId, int64_t NumConstraints, const qepUniqDesc* astUniqDesc);
