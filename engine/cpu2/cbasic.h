// The column calls that create, remove, copy and assign columns and manage
// delta columns (cbasic, cassign): what their units share. Internal to
// engine/cpu2.
#pragma once

#include <cstdint>

#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cvalid.h"
#include "engine/mm/mm.h"

constexpr int COL_BADSCOPE = -301;    // a scope outside 1-3
constexpr int COL_BADTYPE = -302;     // a type code or column type the call does not take
constexpr int COL_BADOPTS = -304;     // group options that do not go together
constexpr int COL_NOTDELTA = -414;    // not a delta column (or a group column)
constexpr int COL_SRCDELTA = -416;    // a delta source refused
constexpr int COL_BADENTITY = -604;   // an entity above the highest
constexpr int COL_TUPLEZERO = -605;   // tuple 0
constexpr int COL_BADTUPLE = -606;    // a tuple above the highest
constexpr int COL_ENTREQUIRED = -603;  // entity 0 where one is required
constexpr int COL_NOTEMPTYPOS = -804; // leading positions that hold tuples
constexpr int COL_EMPTYSRC = -810;    // an EMPTY source or source selection
constexpr int COL_EMPTYDSEL = -811;   // an EMPTY destination selection
constexpr int COL_EMPTIEDGRP = 802;   // a group column emptied in place (success)

constexpr uint64_t COL_MAXID = (uint64_t{1} << 63) - 2;
constexpr TID COL_SEVERAL = (uint64_t{1} << 63) - 1;

// Read-write lock 1 (read) held while a permanent object (scope 1 or 2)
// changes: a synchronous checkpoint takes it for writing, so it sees the
// change wholly or not at all. The change takes the layer's own locks
// (ranked below lock 1) under it: an allowed pair of the engine's lock
// order (shared holds of lock 1 never wait behind a waiting writer, and
// its one exclusive holder, the checkpoint, takes no lock of this layer).
class ColChange {
 public:
  explicit ColChange(uint32_t scope) : held_(scope == 1 || scope == 2) {
    if (held_) corrwl_rdlock(MM_CACHERWL);
  }
  ~ColChange() {
    if (held_) corrwl_unlock(MM_CACHERWL);
  }
  ColChange(const ColChange&) = delete;
  ColChange& operator=(const ColChange&) = delete;

 private:
  bool held_;
};

// Tests: called with the call's name at its work step, after the checks
// and the locks (null: none).
void col_set_work_hook(void (*hook)(const char* call));
void col_work_step(const char* call);

// The checks of a call with one source: sel null means all its tuples, and
// the destination may be the source.
inline CIV col_civ1(CID dst, CID src, CID sel, uint32_t delerrf) {
  CIV v{};
  v.dst = dst;
  v.src1 = src;
  v.sel = sel;
  v.s1_dstf = 1;
  v.selnulf = 1;
  v.delerrf = delerrf;
  return v;
}

// A negative status in an id or tuple result.
inline uint64_t col_status_id(int64_t rc) { return static_cast<uint64_t>(rc); }
// Child c of an open column replaced by a copy of src (null: emptied).
void col_put_child(CVID crv, UINT c, CVID src);
