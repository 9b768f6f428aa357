// Heaps: shared boundary-tag memory pools of the SQL layer in which every
// allocation belongs to a user number, so that everything one user holds is
// given back in one call (hpFreeAll). The call heap x_CallHeap holds request
// memory, the session heap x_SessHeap what lives as long as a session.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/xsem.h"

// Kind tag at the start of every memory source (heap or keyed object cache).
enum WdbObjectType : int64_t {
  WdbCacheType = 0,
  WdbHeapType = 1,
};

// Owners of a block besides user numbers (-1 and up).
constexpr int64_t hpSENTINEL = -2;
constexpr int64_t hpFREE = -3;
constexpr int64_t hpSEMIFREE = -4;  // about to be freed, only inside hpFreeAll

// Header of every block, repeated unchanged as its last five words (trailer).
struct hpBlock {
  int64_t ulSize;   // whole block, header and trailer included
  hpBlock* pstNext; // next on the free list, or next older block of the user
  hpBlock* pstPrev; // previous on the free list, or next younger block of the user
  int64_t shUser;   // user number, or hpSENTINEL / hpFREE / hpSEMIFREE
  char cSig[8];
};
static_assert(sizeof(hpBlock) == 40);
constexpr int64_t hpOVERHEAD = 2 * sizeof(hpBlock);  // header and trailer of a block

struct hpUserList {
  hpBlock* pstFirstAlloc;  // the user's most recent block
};

struct hpStats {
  uint64_t ulNumAllocs;      // allocations made; lowered only by hpFreeAll
  uint64_t ulNumFreeBlocks;  // blocks on the free list
  uint64_t msTotalAllocd;    // block sizes of allocations made; lowered only by hpFreeAll
  uint64_t msTotalFree;      // sizes of the free blocks
};

struct hpHeap {
  WdbObjectType ObjType;    // always WdbHeapType
  int64_t ulCurrentSize;    // block space managed: initial area and growth areas
  int64_t ulMemStep;        // least growth area
  int64_t ulMaxMem;         // limit of ulCurrentSize; 0 = none
  hpUserList* astUserList;  // indexed by user number + 1 (user -1 first)
  hpBlock* pstFreeList;     // roving start of the circular free list; null when none is free
  int64_t shNumUsers;       // user numbers 0 and up
  hpStats stats;
  WdbEngMutex_t hMutex;
  hpBlock* pstInitial;      // start sentinel of the initial area (never returned to the system)
  // Blocks known too small, so that a search need not walk them again: every
  // free block from pstFreeList up to (not including) pstSkipEnd is at most
  // lSkipMax bytes; pstSkipEnd == pstFreeList means all of them; null, none.
  hpBlock* pstSkipEnd;
  int64_t lSkipMax;
};
using HEAP = hpHeap*;

extern HEAP x_CallHeap;
extern HEAP x_SessHeap;

// Null when the system allocation fails.
HEAP hpCreate(envblock* env, int64_t initsize, int64_t step, int64_t maxmem, int64_t users);
// Uninitialised, 8-aligned, owned by env->curusr; raises excMEMORY when the heap may not or cannot grow.
void* hpAlloc(envblock* env, HEAP heap, int64_t size);
void hpFree(envblock* env, HEAP heap, void* addr);
void hpFreeAll(envblock* env, HEAP heap);
// The same as user -1.
void* hpSysAlloc(envblock* env, HEAP heap, int64_t size);
void hpSysFree(envblock* env, HEAP heap, void* addr);
void hpSysFreeAll(envblock* env, HEAP heap);
// Checks lists and totals (fatal when broken); with print writes a summary to the trace.
void hpCheck(envblock* env, HEAP heap, int print);
void hpDump(envblock* env, HEAP heap);
void hpDestroy(envblock* env, HEAP heap);

// Answer to a client's memory-statistics request.
struct servermemstats {
  uint64_t ulNumAllocs;
  uint64_t ulTotalAlloc;
  uint64_t ulNumFreeBlocks;
  uint64_t ulTotalFree;
};
struct servermemout {
  servermemstats stCallStats;
  servermemstats stSessStats;
};
static_assert(sizeof(servermemout) == 64);
int64_t internal_xmemstats(envblock* env, servermemout* out);

// The SQL layer's global heaps, with maxusers + 1 user numbers (x_startup):
// call heap 1 MiB initial, 128 KiB steps, no maximum; session heap the same
// with a 32 MiB maximum unless unlimited. Heaps that exist are kept; false
// when one cannot be made (it stays null). Null heaps are left alone by destroy.
bool utlCreateGlobalHeaps(envblock* env, bool unlimitedSessHeap);
void utlDestroyGlobalHeaps(envblock* env);

// The system allocator behind heap records and growth areas (malloc/free);
// tests replace it to make growth fail. Null restores the C run-time heap.
struct hpSystemAllocator {
  void* (*alloc)(size_t size);
  void (*free)(void* p);
};
void hpSetSystemAllocator(const hpSystemAllocator* a);
// Through the installed allocator, for the server-wide tables: null when it fails.
void* hpSystemAlloc(size_t size);
void hpSystemFree(void* p);
