// Memory routines of the support layer: the engine's memory copy, chained
// heaps freed as a whole, a block heap with its own free lists, and mapped
// memory with an engine-wide total.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Bytes mapped by the engine now, and the mapping limit (0: none set).
extern std::atomic<uint64_t> cor_maptot;
extern uint64_t cor_vmemlim;

// Copies n bytes from s2 to s1, overlapping regions included; returns s1.
void* cor_memcopy(void* s1, const void* s2, size_t n);

// One block of a chained heap; `len` data bytes follow the header.
struct corblk {
  uint32_t len;  // data bytes of the block
  uint32_t nfb;  // free bytes at the end of the data
  corblk* nxt;
};

// 8-aligned memory of dsize bytes rounded up to 8, from the heap whose first
// block is *heap (null: empty). Nothing is freed on its own.
void* cor_gethmem(corblk** heap, uint32_t dsize);
// Frees every block and empties the heap.
void cor_freehmem(corblk** heap);

// Block heap: buffers with headers, free lists and pools from a chained heap.
struct bhead {
  uint32_t prevfree;  // size of the free buffer just before, 0 when in use
  int32_t bsize;      // >0 free, <0 allocated, 0 end of pool, INT32_MIN sentinel
};
static_assert(sizeof(bhead) == 8);

struct bfhead {
  bhead bh;
  bfhead* flink;
  bfhead* blink;
};
static_assert(sizeof(bfhead) == 24);

struct coralloc {
  uint32_t exp_incr;  // pool size; larger requests are served directly
  uint32_t get_mode;  // 0 first fit, 1 best fit
  uint32_t totalloc;
  uint32_t getcnt;
  uint32_t relcnt;
  uint32_t pgetcnt;
  uint32_t poolcnt;
  uint32_t prelcnt;
  uint32_t dgetcnt;
  uint32_t drelcnt;
  corblk* hbl;  // chained heap that supplies pools and direct buffers
  bfhead fbl;   // head of the circular free list
};

void cor_initbmem(coralloc** hmcp, uint32_t incr, uint32_t mode);
void* cor_getbmem(coralloc* hmcb, uint32_t dsize);
void cor_relbmem(coralloc* hmcb, void* bufp);
void cor_freebmem(coralloc** hmcp);

// Read-write memory of dsize bytes at addr (null: anywhere). With
// COR_MAP_TOLERANT a failure returns null; otherwise it ends the process with
// the system error as exit code.
inline void* const COR_MAP_TOLERANT = reinterpret_cast<void*>(~uintptr_t{0});
void* cor_mapmem_nt(void* addr, uint64_t dsize);
void cor_unmapmem_nt(void* datap, uint64_t dsize);
uint64_t cor_mapmem_total();
uint64_t cor_mapmem_setlimit_nt();
