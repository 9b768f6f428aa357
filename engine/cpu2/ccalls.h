// What the selection calls (cselcall) and the calls relating columns
// (crelcall) share: their statuses, trace, base locks and result store.
// Internal to engine/cpu2.
#pragma once

#include <cstdint>

#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/cmpart.h"

constexpr int COL_BADSETOP = -309;    // a set operation code outside 81-84
constexpr int COL_BADORDER = -310;    // an order code outside 113-116
constexpr int COL_INPLACEMETA = -420; // an in-place set operation with a META-typed source
constexpr int COL_SELWITHMETA = -421; // a selection combined with a META-typed column
constexpr int COL_SAMEDOMS = -424;    // source and target domain are the same
constexpr int COL_NOROOM = -802;      // not enough free tuple numbers
constexpr int COL_FINISHLOW = -804;   // a window ending before its start
constexpr int COL_NOINDEX = -823;     // a domain without value index

// Trace of these calls: category "C", sub-letter "X".
#define COL_TRACEX(level, ...) printd(cor_debugary['C'] - 1, 'X', level, __VA_ARGS__)

// The checks of a call with one source (sel null allowed when selnulf):
// the destination may neither be a delta nor have deltas, the source is
// another object (metaf: EMPTY or META-typed).
inline CIV col_civ_src(CID dst, CID src, CID sel, uint32_t metaf, uint32_t selnulf) {
  CIV v{};
  v.dst = dst;
  v.src1 = src;
  v.sel = sel;
  v.delerrf = 3;
  v.s1metaf = metaf;
  v.selnulf = selnulf;
  return v;
}

// A delta source's base read-locked for a scope (no delta: nothing).
class ColBaseLock {
 public:
  ColBaseLock(uint32_t db, CID delta, CID base) : db_(db) {
    if (delta != 0 && base != 0) {
      rc_ = col_lockcol_i(db, base, LK_READ);
      if (rc_ >= 0) id_ = base;
    }
  }
  ~ColBaseLock() {
    if (id_ != 0) col_lockcol_i(db_, id_, LK_RELEASE);
  }
  ColBaseLock(const ColBaseLock&) = delete;
  ColBaseLock& operator=(const ColBaseLock&) = delete;
  int rc() const { return rc_; }

 private:
  uint32_t db_;
  CID id_ = 0;
  int rc_ = 0;
};

// The result of a selection call into dst (the result generation, which
// write-locks dst itself): a LOGICAL column, or EMPTY for an empty set. A
// permanent destination changes inside the checkpoint bracket.
inline void col_store_sel(uint32_t db, CID dst, uint32_t scope, VID T) {
  ColChange ch(scope);
  col_gen_logical(db, dst, T);
}
// An open column emptied to type (the caller holds its write lock).
inline void col_store_empty(uint32_t db, CID dst, uint32_t scope, uint32_t type) {
  ColChange ch(scope);
  col_empty_i(db, dst, type);
}
