// Single-thread sort kernels and the parallel routines under the entry points
// of sort.h. Callers outside the sort layer use sort.h; the tests and the
// benchmarks reach the kernels through this header.
#pragma once

#include <cstdint>

#include "engine/sort/sort.h"

// Sort codes of the kernels.
enum : UINT {
  SORT_4 = 0,      // 32-bit keys
  SORT_8 = 1,      // 64-bit keys
  SORT_S4_1 = 2,   // SORTWORK4 by eid (order-detecting partition)
  SORT_S4_2 = 3,   // SORTWORK4 by eid, tid (plain partition)
  SORT_S4_3 = 4,   // SORTWORK4 by eid, tid (order-detecting partition)
  SORT_S8_1 = 5,   // SORTWORK8 by eid (plain partition)
  SORT_S8_2 = 6,   // SORTWORK8 by eid, tid (plain partition)
  SORT_S8_3 = 7,   // SORTWORK8 by eid, tid (order-detecting partition)
  SORT_4I = 8,     // index over 32-bit keys
  SORT_8I = 9,     // index over 64-bit keys
  SORT_16I = 10,   // index over UHINT keys
  SORT_NCODES = 11
};

// Key mode 1..3 to sort code.
extern const UINT s4what[3];
extern const UINT s8what[3];

using SFNP = void (*)(void* list, UINT N);
using PFNP = UINT (*)(void* list, UINT lo_ndx, UINT hi_ndx, UINT* lsortf, UINT* rsortf);
using SIFNP = void (*)(const void* keys, UINT* ndx, UINT N);
using PIFNP = UINT (*)(const void* keys, UINT* ndx, UINT lo_ndx, UINT hi_ndx, UINT* lsortf, UINT* rsortf);
using PRFNP = UINT (*)(void* list, UINT N, UINT* lsortf, UINT* rsortf);
using PRIFNP = UINT (*)(const void* keys, UINT* ndx, UINT N, UINT* lsortf, UINT* rsortf);

struct QSBIN_INFO {
  SFNP shellsort;
  SFNP insertion;
  PFNP partition;
  UINT eltsiz;
};
struct QSBINI_INFO {
  SIFNP shellsort;
  SIFNP insertion;
  PIFNP partition;
};
extern const QSBIN_INFO bin_fns[8];    // codes 0..7
extern const QSBINI_INFO bini_fns[3];  // codes 8..10
extern const PRFNP presort_fns[8];     // codes 0..7
extern const PRIFNP presorti_fns[3];   // codes 8..10

// Floor of log2(N) for N >= 1; all ones for 0.
UINT corsort_log2(UINT N);

// Iterative quicksorts; N >= 2.
void quicksort_bin(void* list, UINT N, UINT what);
void quicksort_bini(const void* list, UINT* ndx, UINT N, UINT what);
void quicksort_vals(const VAL* vals, UINT* ndx, UINT N, const uint8_t* ct);

// Element kernels.
UINT partition_4(void* listp, UINT lo_ndx, UINT hi_ndx, UINT* lsortf, UINT* rsortf);
UINT partition_8(void* listp, UINT lo_ndx, UINT hi_ndx, UINT* lsortf, UINT* rsortf);
UINT partition_s4_1(void* listp, UINT lo_ndx, UINT hi_ndx, UINT* lsortf, UINT* rsortf);
UINT partition_s4_2(void* listp, UINT lo_ndx, UINT hi_ndx, UINT* lsortf, UINT* rsortf);
UINT partition_s4_3(void* listp, UINT lo_ndx, UINT hi_ndx, UINT* lsortf, UINT* rsortf);
UINT partition_s8_1(void* listp, UINT lo_ndx, UINT hi_ndx, UINT* lsortf, UINT* rsortf);
UINT partition_s8_2(void* listp, UINT lo_ndx, UINT hi_ndx, UINT* lsortf, UINT* rsortf);
UINT partition_s8_3(void* listp, UINT lo_ndx, UINT hi_ndx, UINT* lsortf, UINT* rsortf);
void insertion_4(void* listp, UINT N);
void insertion_8(void* listp, UINT N);
void insertion_s4_1(void* listp, UINT N);
void insertion_s4_2(void* listp, UINT N);
void insertion_s8_1(void* listp, UINT N);
void insertion_s8_2(void* listp, UINT N);
void shellsort_4(void* listp, UINT N);
void shellsort_8(void* listp, UINT N);
void shellsort_s4(void* listp, UINT N);
void shellsort_s8(void* listp, UINT N);
void selecsort_4(void* list, UINT N);
void selecsort_8(void* list, UINT N);
void selecsort_s4(void* list, UINT N);
void selecsort_s8(void* list, UINT N);
UINT presort_4(void* list, UINT N, UINT* lsortf, UINT* rsortf);
UINT presort_8(void* list, UINT N, UINT* lsortf, UINT* rsortf);
UINT presort_s4(void* list, UINT N, UINT* lsortf, UINT* rsortf);
UINT presort_s8(void* list, UINT N, UINT* lsortf, UINT* rsortf);

// Index kernels: they permute ndx and only read the key array.
UINT partition_4i(const void* listp, UINT* ndx, UINT lo_ndx, UINT hi_ndx, UINT* lsortf, UINT* rsortf);
UINT partition_8i(const void* listp, UINT* ndx, UINT lo_ndx, UINT hi_ndx, UINT* lsortf, UINT* rsortf);
UINT partition_16i(const void* listp, UINT* ndx, UINT lo_ndx, UINT hi_ndx, UINT* lsortf, UINT* rsortf);
void insertion_4i(const void* listp, UINT* ndx, UINT N);
void insertion_8i(const void* listp, UINT* ndx, UINT N);
void insertion_16i(const void* listp, UINT* ndx, UINT N);
void shellsort_4i(const void* listp, UINT* ndx, UINT N);
void shellsort_8i(const void* listp, UINT* ndx, UINT N);
void shellsort_16i(const void* listp, UINT* ndx, UINT N);
void shellsort_s4i(const void* listp, UINT* ndx, UINT N);
void shellsort_s8i(const void* listp, UINT* ndx, UINT N);
UINT presort_4i(const void* list, UINT* ndxs, UINT N, UINT* lsortf, UINT* rsortf);
UINT presort_8i(const void* list, UINT* ndxs, UINT N, UINT* lsortf, UINT* rsortf);
UINT presort_16i(const void* list, UINT* ndxs, UINT N, UINT* lsortf, UINT* rsortf);

// Value kernels.
int compare_vals(const VAL& a, const VAL& b, const uint8_t* ct);
UINT partition_vals(const VAL* vals, UINT* ndx, UINT lo_ndx, UINT hi_ndx, const uint8_t* ct, UINT* lsortf, UINT* rsortf);
void shellsort_vals(const VAL* vals, UINT* ndx, UINT N, const uint8_t* ct);
UINT presort_vals(const VAL* valary, UINT* ndx, UINT N, const uint8_t* ct, UINT* lsortf, UINT* rsortf);

// ---- parallel sorting ----

// Workers one sort may run at once, and sort workers the engine runs at once
// (half the thread table, so connections, the page manager and the callers
// keep slots of their own).
constexpr UINT CORSORT_CALL_WORKERS = 4;
constexpr UINT CORSORT_ENGINE_WORKERS = COR_MAXTHR / 2;
// A worker is started only while at least this many thread slots are free.
constexpr UINT CORSORT_SLOT_RESERVE = 16;

// A split of a range larger than T may leave no part smaller than P (the
// range is then sorted by one thread).
constexpr UINT QSBIN_T = 100663296, QSBIN_P = 6291456;
constexpr UINT QSBINI_T = 1048576, QSBINI_P = 65536;
// A part larger than a sixteenth of the array, and than the grain, is split
// again so that another worker can take half of it.
constexpr UINT QSBIN_GRAIN = 65536, QSBINI_GRAIN = 16384;
// From these sizes on an element sort (an index or value sort) starts its
// workers at once and they share its first partition and its parts (the pool).
constexpr UINT QSBIN_POOL = 1u << 20, QSBINI_POOL = 1u << 16;

// The workers of one call share this budget, nested workers included.
struct SORT_BUDGET;

struct BIN_SORT_DATA {
  UINT what;
  UINT N;
  UINT* ndx;   // null for codes 0..7
  void* list;  // the elements, or the key array for codes 8..10
  SORT_BUDGET* budget;
};
struct VAL_SORT_DATA {
  UINT N;
  UINT* ndx;
  const VAL* valary;
  const uint8_t* ct;
  SORT_BUDGET* budget;
};
struct CHUNK_S4_SORT_DATA {
  UINT sortf;
  UINT num;
  UINT size;
  SORTWORK4* bufp;
};
struct CHUNK_S8_SORT_DATA {
  UINT sortf;
  UINT num;
  UINT size;
  SORTWORK8* bufp;
};

// maxworkers: workers this call may run at once (0 = the calling thread only).
void quicksort_bin_multi(void* list, UINT N, UINT what, UINT maxworkers = CORSORT_CALL_WORKERS);
void quicksort_bini_multi(const void* list, UINT* ndx, UINT N, UINT what, UINT maxworkers = CORSORT_CALL_WORKERS);
void quicksort_vals_multi(const VAL* valary, UINT* ndx, UINT N, const uint8_t* ct, UINT maxworkers = CORSORT_CALL_WORKERS);
void chunksort_s4_multi(SORTWORK4* list, UINT N, UINT K, UINT what);
void chunksort_s8_multi(SORTWORK8* list, UINT N, UINT K, UINT what);

void* quicksort_bin_wt(void* arg);
void* quicksort_bini_wt(void* arg);
void* quicksort_vals_wt(void* arg);
void* quicksort_bin_multi_dt(void* arg);
void* quicksort_bini_multi_dt(void* arg);
void* quicksort_vals_multi_dt(void* arg);
void* chunksort_s4_wt(void* arg);
void* chunksort_s8_wt(void* arg);

// How a chunk sort of N > K records is shared: returns the worker count and
// the chunks of each worker in nums[0..count-1]; the caller sorts the rest.
UINT chunksort_plan(UINT N, UINT K, UINT nums[CORSORT_CALL_WORKERS]);

// Counters of the sort workers, for tests and statistics.
struct corsort_stats {
  UINT active;   // running now
  UINT peak;     // most running at once since the last reset
  UINT started;  // started since the last reset
  UINT refused;  // wanted but not started (budget, engine limit or slots)
};
corsort_stats corsort_getstats();
void corsort_resetstats();
// Lowers (or restores) the engine-wide worker limit; returns the previous one.
UINT corsort_set_worker_limit(UINT limit);
