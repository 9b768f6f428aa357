// The engine's sorts: in place, ascending, unsigned comparisons.
//
// Plain 4- and 8-byte keys, (tid, eid) pair records, arrays cut into chunks
// that are sorted each by itself, and index arrays over variable-length values
// under a collation table. Large arrays are shared with up to four engine
// worker threads, which are joined before the call returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/tst/tmutex.h"

using UBINT = uint64_t;

// A pair record, ordered by eid, then tid. Laid out tid first so that on the
// little-endian target the pair order is the order of the record read as one
// 64-bit word.
struct SORTWORK4 {
  uint32_t tid;
  uint32_t eid;
};
static_assert(sizeof(SORTWORK4) == 8);
static_assert(offsetof(SORTWORK4, tid) == 0 && offsetof(SORTWORK4, eid) == 4);

union SW4VAL {
  SORTWORK4 sw;
  UBINT val;
};
static_assert(sizeof(SW4VAL) == 8);

struct SORTWORK8 {
  uint64_t tid;
  uint64_t eid;
};
static_assert(sizeof(SORTWORK8) == 16);

// A 128-bit unsigned key, ordered by hi, then lo.
struct UHINT {
  uint64_t lo;
  uint64_t hi;
};
static_assert(sizeof(UHINT) == 16);

// A variable-length value; the sorts use the low 32 bits of len.
struct VAL {
  uint64_t len;
  const uint8_t* val;
};

void corsort_4(uint32_t* list, UINT N);
void corsort_8(uint64_t* list, UINT N);
// what: key mode 1 (by eid), 2 (by eid, tid; plain partition) or 3 (by eid,
// tid; order-detecting partition).
void corsort_s4(SORTWORK4* list, UINT N, UINT what);
void corsort_s8(SORTWORK8* list, UINT N, UINT what);

// Sorts each run of K consecutive records by itself, and the records after the
// last full run by themselves. K >= 1.
void chunksort_s4(SORTWORK4* list, UINT N, UINT K, UINT what);
void chunksort_s8(SORTWORK8* list, UINT N, UINT K, UINT what);

// Permutes ndx (holding 0..N-1 on entry) so that valary[ndx[0]],
// valary[ndx[1]], ... ascend in collation order; ct is a 256-byte weight table
// or null for raw bytes. maxlen is the greatest len among the values; intary
// is scratch for N keys of 4, 8 or 16 bytes (16 bytes a value always suffices).
void corsort_vals(const VAL* valary, UINT* ndx, void* intary, UINT N, UINT maxlen, const uint8_t* ct);
