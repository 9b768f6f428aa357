// Entity data of meta columns: one tuple's entity and one entity's tuple,
// single-tuple edits that keep the inverse, set operations, ordered map
// copies, the entity list of a meta column, group results spread onto
// tuples, and tuples removed from inverted lists.
#include <algorithm>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"
#include "engine/sort/sort.h"
#include "engine/tst/terror.h"

namespace {

using Open = ColOpen;
using Tmp = ColTemp;

#define DATA_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'D', level, __VA_ARGS__)

inline bool has(CVID v, POSN p) { return v != nullptr && bit_pos2cnt(v, p) != 0; }

// Tuples held by a list, capped at 2 (more than one is all callers ask).
BITS list_cnt(CVID v) { return std::min<BITS>(set_ones(v), 2); }

constexpr TID SEVERAL = 0x7FFFFFFFFFFFFFFF;

}  // namespace

// ---- One tuple, one entity ----

EID col_ent1_meta(uint32_t dbcnum, CID delta, CID base, TID tuple) {
  if (delta != 0) {
    Open d(dbcnum, delta, 0x15);
    if (has(d.cs.NSV, tuple)) return 0;
    const BITS k = d.cs.RSV ? bit_pos2cnt(d.cs.RSV, tuple) : 0;
    if (k != 0) return map_get(d.cs.EUV, k);
  }
  Open b(dbcnum, base, 0x05);
  const BITS k = b.cs.RSV ? bit_pos2cnt(b.cs.RSV, tuple) : 0;
  return k != 0 && b.cs.EUV != nullptr ? map_get(b.cs.EUV, k) : 0;
}

TID col_sel1_meta(uint32_t dbcnum, CID delta, CID base, EID entity, uint32_t ctype) {
  const uint32_t mask = ctype >= CT_EMPTY && ctype <= CT_META_I ? type2mask[ctype - CT_EMPTY] : 0x1F;
  Open b(dbcnum, base, mask), d(dbcnum, delta, mask);
  Tmp D(dbcnum), L(dbcnum);
  if (delta != 0) {
    if (d.cs.RSV != nullptr) vec_copy(D, d.cs.RSV);
    if (d.cs.NSV != nullptr) bit_boolop(D, D, d.cs.NSV, BOOL_OR);
  }
  TID t = 0;
  if (delta != 0 && d.cs.ESV != nullptr) {
    const BITS k = bit_pos2cnt(d.cs.ESV, entity);
    if (k != 0) {
      VID list = vec_get(d.cs.RUS, k);
      const BITS n = list_cnt(list);
      t = n == 1 ? bit_index2(list, 1) : 0;
      vec_free(list);
      if (n > 1) return SEVERAL;
    }
  }
  const BITS kb = b.cs.ESV != nullptr ? bit_pos2cnt(b.cs.ESV, entity) : 0;
  if (kb != 0) {
    VID list = vec_get(b.cs.RUS, kb);
    bit_boolop(L, list, D, BOOL_ANDNOT);
    vec_free(list);
  }
  const BITS n = list_cnt(L);
  if (t != 0) return n == 0 ? t : SEVERAL;
  if (n == 0) return 0;
  return n == 1 ? bit_index2(L, 1) : SEVERAL;
}

void col_setclr_meta(uint32_t dbcnum, CID col, TID tuple, EID entity) {
  Open c(dbcnum, col);
  CSTATS& cs = c.cs;
  const bool full = cs.ctype == CT_META;
  BITS k = bit_pos2cnt(cs.RSV, tuple);
  if (k == 0 && has(cs.NSV, tuple)) {
    if (entity == 0) return;
    bit_setclr(cs.NSV, tuple, 0);
    bit_setclr(cs.RSV, tuple, 1);
    k = bit_pos2cnt(cs.RSV, tuple);
    insertelt(cs.EUV, k, 1);
  } else if (k != 0) {
    if (full) {
      const EID old = map_get(cs.EUV, k);
      const BITS r = bit_pos2cnt(cs.ESV, old);
      VID list = vec_get(cs.RUS, r);
      bit_setclr(list, tuple, 0);
      const bool emptied = set_ones(list) == 0;
      vec_free(list);
      if (emptied) {
        deletelt(cs.RUS, r, 1);
        bit_setclr(cs.ESV, old, 0);
      }
    }
    if (entity == 0) {
      deletelt(cs.EUV, k, 1);
      bit_setclr(cs.RSV, tuple, 0);
      bit_setclr(cs.NSV, tuple, 1);
      return;
    }
  } else {
    if (entity == 0) {
      bit_setclr(cs.NSV, tuple, 1);
      return;
    }
    bit_setclr(cs.RSV, tuple, 1);
    k = bit_pos2cnt(cs.RSV, tuple);
    insertelt(cs.EUV, k, 1);
  }
  map_put(cs.EUV, k, entity);
  if (full) {
    BITS r = bit_pos2cnt(cs.ESV, entity);
    if (r == 0) {
      bit_setclr(cs.ESV, entity, 1);
      r = bit_pos2cnt(cs.ESV, entity);
      insertelt(cs.RUS, r, 1);
    }
    VID list = vec_get(cs.RUS, r);
    bit_setclr(list, tuple, 1);
    vec_free(list);
  }
}

// ---- Set operations ----

namespace {

void setop_prim(CVID T_s, CVID S1, CVID S2, uint32_t setop) {
  vec_atomic(T_s, 0);
  switch (setop) {
    case 81:
      if (S1 != nullptr && S2 != nullptr) bit_boolop(T_s, S1, S2, BOOL_AND);
      break;
    case 83:
      if (S1 == nullptr) break;
      if (S2 == nullptr)
        vec_copy(T_s, S1);
      else
        bit_boolop(T_s, S1, S2, BOOL_ANDNOT);
      break;
    default:
      if (S1 != nullptr && S2 != nullptr)
        bit_boolop(T_s, S1, S2, setop == 82 ? BOOL_OR : BOOL_XOR);
      else if (S1 != nullptr || S2 != nullptr)
        vec_copy(T_s, S1 != nullptr ? S1 : S2);
      break;
  }
}

}  // namespace

int col_setop_logical(CVID T_s, CID src1, CID src2, uint32_t setop) {
  const uint32_t db = T_s->dbcnum;
  Open a(db, src1, 0x01), b(db, src2, 0x01);
  setop_prim(T_s, src1 ? a.cs.RSV : nullptr, src2 ? b.cs.RSV : nullptr, setop);
  return 0;
}

int col_setop_meta(CVID T_s, CID s1delta, CID s1base, CID s2delta, CID s2base, uint32_t setop) {
  const uint32_t db = T_s->dbcnum;
  Tmp S1(db), S2(db);
  if (s1base != 0) col_filter_RSV(S1, s1delta, s1base, 0);
  if (s2base != 0) col_filter_RSV(S2, s2delta, s2base, 0);
  setop_prim(T_s, s1base ? static_cast<VID>(S1) : nullptr, s2base ? static_cast<VID>(S2) : nullptr, setop);
  return 0;
}

// ---- Ordered map copies ----

void col_assign_ents(CVID dst, CVID dsel, CVID src, CVID ssel) {
  const uint32_t db = dst->dbcnum;
  const BITS n = set_ones(ssel);
  if (n == 0) return;
  UINT sortsz = 0, bigsz = 0;
  const bool took = n > col_limits.bigbuf_min && col_bigbuf_alloc(db, n / 16, 1) == 1;
  auto* sortbuf = static_cast<UBINT*>(vec_sortbuf(db, &sortsz));
  auto* bigbuf = static_cast<UBINT*>(vec_bigbuf(db, &bigsz));
  UBINT* work = bigsz > sortsz ? bigbuf : sortbuf;
  UINT cap = std::max(bigsz, sortsz);
  if (col_limits.work_recs != 0) cap = std::min<UINT>(cap, static_cast<UINT>(col_limits.work_recs));
  POSN sp = 0, dp = 0;
  BITS done = 0;
  CCTX sctx = src->ctxreg;
  mreg_open(sctx);
  CCTX dctx = dst->ctxreg;
  mreg_open(dctx);
  while (done < n) {
    const UINT N = static_cast<UINT>(std::min<BITS>(cap, n - done));
    for (UINT i = 0; i < N; i++) {
      sp = bit_index2(ssel, done + i + 1);
      work[i] = sp;
    }
    mreg_get_multi_u8(sctx, work, N);
    for (UINT i = 0; i < N; i++) {
      dp = bit_index2(dsel, done + i + 1);
      mreg_putnext(dctx, dp, work[i]);
    }
    done += N;
  }
  mreg_close(dctx);
  mreg_close(sctx);
  if (took) col_bigbuf_free(db);
}

void col_get_meta(CVID E_s, CID delta, CID base, CID sel) {
  const uint32_t db = E_s->dbcnum;
  Tmp dT(db), dN(db), bT(db), bN(db), S(db), A(db), R(db);
  VID selT = nullptr;
  if (sel != 0) {
    Open s(db, sel, 0x01);
    if (s.cs.RSV != nullptr) vec_copy(S, s.cs.RSV);
    selT = S;
  }
  col_filter_vecs(dT, dN, bT, bN, delta, base, selT);
  bit_boolop(A, dT, bT, BOOL_OR);
  bit_boolop(A, A, dN, BOOL_OR);
  bit_boolop(A, A, bN, BOOL_OR);
  vec_remove(E_s, 2);
  map_create(E_s, set_ones(A), 4);
  for (int part = 0; part < 2; part++) {
    const CID id = part == 0 ? base : delta;
    VID T = part == 0 ? static_cast<VID>(bT) : static_cast<VID>(dT);
    if (id == 0 || set_ones(T) == 0) continue;
    Open c(db, id, 0x05);
    Tmp dsel(db), ssel(db);
    bit_cntndx(dsel, A, T, 0);
    bit_cntndx(ssel, c.cs.RSV, T, 0);
    col_assign_ents(E_s, dsel, c.cs.EUV, ssel);
  }
}

// ---- Group results onto tuples ----

int col_assigngrp_i(CVID dstEUV, CVID srcEUV, CVID grpRUS, uint64_t tupcnt) {
  const uint32_t db = dstEUV->dbcnum;
  const ELT groups = c_length(grpRUS);
  vec_remove(dstEUV, 2);
  map_create(dstEUV, 0, 4);
  if (groups == 0 || tupcnt == 0) return 0;
  // Windows of consecutive tuple ranks: each window's records are sorted by
  // tuple and written at their own ranks, however the groups interleave.
  UINT cap;
  bool took = false;
  SORTWORK8* work;
  // One page of records; the bit routines below may use the session's own
  // data page, so the records get a page of their own.
  std::vector<SORTWORK8> page;
  if (groups <= col_limits.bigbuf_min) {
    cap = VM_DATASIZE / sizeof(SORTWORK8);
    page.resize(std::min<uint64_t>(cap, tupcnt + 1));
    cap = static_cast<UINT>(page.size());
    work = page.data();
  } else {
    took = col_bigbuf_alloc(db, std::min<uint64_t>(groups, 134217728), 0) == 1;
    UINT bigsz = 0;
    work = static_cast<SORTWORK8*>(vec_bigbuf(db, &bigsz));
    cap = bigsz / 2;
  }
  if (col_limits.work_recs != 0) cap = std::min<UINT>(cap, static_cast<UINT>(col_limits.work_recs));
  Tmp all(db), win(db), part(db);
  for (ELT k = 1; k <= groups; k++) {
    VID g = vec_get(grpRUS, k);
    bit_boolop(all, all, g, BOOL_OR);
    vec_free(g);
  }
  const BITS n = set_ones(all);
  std::vector<EID> ents(groups + 1);
  for (ELT k = 1; k <= groups; k++) ents[k] = map_get(srcEUV, k);
  CCTX dctx = dstEUV->ctxreg;
  mreg_open(dctx);
  dctx->end_count = std::min<uint64_t>(n, 1048575);
  for (BITS first = 1; first <= n; first += cap) {
    const BITS last = std::min<BITS>(n, first + cap - 1);
    const POSN lo = bit_index2(all, first), hi = bit_index2(all, last);
    bit_mask(win, lo, hi + 1 - lo);
    UINT N = 0;
    for (ELT k = 1; k <= groups && N < last + 1 - first; k++) {
      VID g = vec_get(grpRUS, k);
      bit_boolop(part, g, win, BOOL_AND);
      vec_free(g);
      const BITS m = set_ones(part);
      for (BITS j = 1; j <= m; j++) work[N++] = SORTWORK8{ents[k], bit_index2(part, j)};  // the sort orders eid first: the tuple
    }
    corsort_s8(work, N, 1);
    for (UINT i = 0; i < N; i++) mreg_putnext(dctx, first + i, work[i].tid);
  }
  mreg_close(dctx);
  if (took) col_bigbuf_free(db);
  return 0;
}

// ---- Tuples removed from inverted lists ----

void col_del_rus(CVID RUS, CVID X_s) {
  const ELT len = c_length(RUS);
  const BITS del = set_ones(X_s);
  if (del == 0) return;
  if (del == len) {
    vec_remove(RUS, 0);
    c_create(RUS, 0);
    return;
  }
  if (RUS->vtype == CONNECT_TYPE && 2 * del >= len) {
    DATA_TRACE(5, "col_del_rus(): defrag the RUS: %lu/%lu\n", static_cast<unsigned long>(del),
               static_cast<unsigned long>(len));
    Tmp keep(RUS->dbcnum), out(RUS->dbcnum);
    bit_mask(keep, 1, len);
    bit_boolop(keep, keep, X_s, BOOL_ANDNOT);
    cmp_sel(out, RUS, keep);
    vec_remove(RUS, 0);
    vec_move(RUS, out);
    return;
  }
  DATA_TRACE(5, "col_del_rus(): delete RUS elts: %lu/%lu\n", static_cast<unsigned long>(del),
             static_cast<unsigned long>(len));
  deletelt_sel(RUS, X_s);
}

uint32_t col_del_inv(CVID ESV, CVID RUS, CVID delESV, CVID delRUS) {
  const uint32_t db = ESV->dbcnum;
  Tmp X(db), E(db);
  bit_cntndx(X, ESV, delESV, 0);
  std::vector<BITS> emptied;
  const BITS n = set_ones(X);
  for (BITS k = 1; k <= n; k++) {
    const POSN r = bit_index2(X, k);
    VID list = vec_get(RUS, r);
    VID del = vec_get(delRUS, k);
    bit_boolop(list, list, del, BOOL_ANDNOT);
    if (set_ones(list) == 0) emptied.push_back(r);
    vec_free(del);
    vec_free(list);
  }
  if (emptied.empty()) return 0;
  vec_atomic(X, 0);
  cast_int2bit(X, emptied.data(), static_cast<UINT>(emptied.size()), 0);
  bit_cntndx(E, ESV, X, 1);
  bit_boolop(ESV, ESV, E, BOOL_ANDNOT);
  col_del_rus(RUS, X);
  return 802;
}
