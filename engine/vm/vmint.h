// The vector manager's own data: the global VDATA, a connection's VM_ENV,
// and the layout of its register area. Only engine/vm includes this.
#pragma once

#include <atomic>
#include <cstddef>

#include "engine/vm/vm.h"

// Counters of the block cache, per size class.
struct CSTATS {
  UINT gets[14];
  UINT puts[14];
  UINT get_hits[14];
  UINT put_hits[14];
  UINT recycles[18];
  UINT hiwater[14];
};

struct vm_env {
  UINT dbcnum;
  UINT sortsiz;
  UINT rembufsiz;
  UINT bigbufsiz;
  UINT bigbufmemf;  // 0 none, 1 lent cache pages, 2 mapped
  UINT vec_sel;
  PELT tempcount;
  REGNUM tempreg;
  REGNUM tv_cache[14];
  UINT tvc_elts[14];
  char* regs;
  VMREG* regset;
  CTXREG* ctxregs;
  REGNUM* hashtbl;
  BYTE* vecbytes;
  void* dfmary;
  void* auxbuf;
  void* sortbuf;
  SORTWORK4* rembuf;
  void* bigbuf;
  NCLK ruse;
  BGEN bgen;
  CSTATS tvc_stats;
};
using VM_ENV = vm_env*;

struct VDATA {
  UINT rootver;
  UINT hashtbl_offs;
  UINT attach_cnt;
  UINT cpu_cnt;
  std::atomic<UINT> dbg_dbcnum;  // sessions bind from their own threads at once
  UINT startedf;
  UINT mountedf;
  UBINT vmemlim;
  VMREG mntset[4];
  VM_ENV sesstbl[128];
};
extern VDATA vdata;

// Register area: 256 registers, 256 context registers, the hash table and
// the free-list head, from a 256-byte boundary.
constexpr UINT VM_HASHTBL_OFFS = 65536;
constexpr UINT VM_REGAREA = 82183;
static_assert(VM_NREGS * sizeof(VMREG) + VM_NREGS * sizeof(CTXREG) == VM_HASHTBL_OFFS);
static_assert(VM_HASHTBL_OFFS + VM_NBUCKETS * sizeof(REGNUM) + sizeof(REGNUM) + 255 <= VM_REGAREA);

// Mutex 29: the connection table.
constexpr UINT VM_CONNMUT = 29;

inline VMREG* reg_base(const VMREG* v) { return const_cast<VMREG*>(v) - v->regnum; }
inline REGNUM* hash_of(VMREG* base) {
  return reinterpret_cast<REGNUM*>(reinterpret_cast<char*>(base) + vdata.hashtbl_offs);
}
inline REGNUM* freehead_of(VMREG* base) { return hash_of(base) + VM_NBUCKETS; }
inline UINT bucket_of(REGNUM parent, PELT elt) { return (parent * 64 + elt) % VM_NBUCKETS; }
inline VMREG* parent_of(const VMREG* v) { return reg_base(v) + v->parent; }
inline VM_ENV env_of(const VMREG* v) { return vdata.sesstbl[v->dbcnum]; }

// Register hashed under (parent, elt), or null.
VMREG* reg_lookup(VMREG* base, REGNUM parent, PELT elt);
// Pushes the register on its bucket.
void reg_hash(VMREG* v);
// Writes vec's address (or value) into its parent's element.
void vec_setparent(CVID vec);
// Writes element elt of the compound vector (putcmpelt; the connection's
// own pinned temporary and cache vectors without the page lock).
void vec_putelt(CVID vec, PELT elt, UELT e);
// The register's block lies in a frame of the temporary pool.
bool vec_temp_block(CVID vec);
// dst names src's block (kind, element size and length, place).
void vec_takeblock(CVID dst, CVID src);
// Drops every address pin of the register.
void vec_unpin(CVID vec);
