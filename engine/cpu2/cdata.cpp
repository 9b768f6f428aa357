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

// bit_pos2cnt gives the rank of a position among the set's ones, or 0 when it is not in the set,
// so the same call serves as a membership test and as an index. A null vector counts as an empty
// set.
inline bool has(CVID v, POSN p) { return v != nullptr && bit_pos2cnt(v, p) != 0; }

// Tuples held by a list, capped at 2 (more than one is all callers ask).
BITS list_cnt(CVID v) { return std::min<BITS>(set_ones(v), 2); }

// The largest signed 64-bit value, returned in place of a tuple number when more than one tuple
// holds the entity.
constexpr TID SEVERAL = 0x7FFFFFFFFFFFFFFF;

}  // namespace

// ---- One tuple, one entity ----

EID col_ent1_meta(uint32_t dbcnum, CID delta, CID base, TID tuple) {
  // The delta overrides the base: a null there answers 0 and a value there is final. Only a tuple
  // the delta does not mention is looked up in the base.
  if (delta != 0) {
    Open d(dbcnum, delta, 0x15);
    if (has(d.cs.NSV, tuple)) return 0;
    // EUV holds one entity for each one of RSV, at that tuple's rank. With RSV {3, 7, 9}, tuple 7
    // has rank 2 and its entity is element 2; rank 0 means no value.
    const BITS k = d.cs.RSV ? bit_pos2cnt(d.cs.RSV, tuple) : 0;
    if (k != 0) return map_get(d.cs.EUV, k);
  }
  Open b(dbcnum, base, 0x05);
  const BITS k = b.cs.RSV ? bit_pos2cnt(b.cs.RSV, tuple) : 0;
  return k != 0 && b.cs.EUV != nullptr ? map_get(b.cs.EUV, k) : 0;
}

// Returns the tuple holding the entity, 0 when there is none, or SEVERAL. It combines the delta's
// list with the base's list, less the tuples the delta has overridden.
TID col_sel1_meta(uint32_t dbcnum, CID delta, CID base, EID entity, uint32_t ctype) {
  const uint32_t mask = ctype >= CT_EMPTY && ctype <= CT_META_I ? type2mask[ctype - CT_EMPTY] : 0x1F;
  Open b(dbcnum, base, mask), d(dbcnum, delta, mask);
  Tmp D(dbcnum), L(dbcnum);
  // D collects every tuple the delta gives a value or a null. The base's entry for such a tuple is
  // outdated and must not be counted; without a delta, D stays empty.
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
  // L no longer contains delta tuples, so anything left in it is a second holder beside t and
  // makes the answer SEVERAL.
  if (t != 0) return n == 0 ? t : SEVERAL;
  if (n == 0) return 0;
  return n == 1 ? bit_index2(L, 1) : SEVERAL;
}

// Sets one tuple's entity in place, entity 0 meaning null. The tuple may be null, valued or in
// neither set before the call; a tuple is kept in at most one of RSV and NSV. ESV and RUS are
// updated only for CT_META.
void col_setclr_meta(uint32_t dbcnum, CID col, TID tuple, EID entity) {
  Open c(dbcnum, col);
  CSTATS& cs = c.cs;
  const bool full = cs.ctype == CT_META;
  BITS k = bit_pos2cnt(cs.RSV, tuple);
  if (k == 0 && has(cs.NSV, tuple)) {
    if (entity == 0) return;
    bit_setclr(cs.NSV, tuple, 0);
    bit_setclr(cs.RSV, tuple, 1);
    // The rank can be taken only after the bit is set. The insertion then shifts the later
    // elements of EUV so that they again match their tuples' ranks.
    k = bit_pos2cnt(cs.RSV, tuple);
    insertelt(cs.EUV, k, 1);
  } else if (k != 0) {
    if (full) {
      // The old entity must be read before EUV is changed, because it alone tells which list still
      // holds the tuple.
      const EID old = map_get(cs.EUV, k);
      const BITS r = bit_pos2cnt(cs.ESV, old);
      VID list = vec_get(cs.RUS, r);
      bit_setclr(list, tuple, 0);
      const bool emptied = set_ones(list) == 0;
      vec_free(list);
      // An entity without tuples leaves both ESV and RUS. Dropping it from only one would shift
      // the ranks and pair the later entities with the wrong lists.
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
  // Every path that reaches this point has left k as the tuple's rank in the updated RSV, with an
  // element of EUV at that rank.
  map_put(cs.EUV, k, entity);
  if (full) {
    BITS r = bit_pos2cnt(cs.ESV, entity);
    if (r == 0) {
      bit_setclr(cs.ESV, entity, 1);
      // The new entity's rank is where its list belongs. With ESV {4, 9}, adding 6 gives rank 2,
      // and the list of 9 moves from element 2 to 3.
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

// The codes are 81 for intersection, 82 for union, 83 for difference, and any other for symmetric
// difference. A null source is an empty set. T_s is emptied before the sources are read, so it
// must not be one of them.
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
  // The base id decides whether a source exists. With a base of 0 the source is passed on as null,
  // whatever its delta is.
  if (s1base != 0) col_filter_RSV(S1, s1delta, s1base, 0);
  if (s2base != 0) col_filter_RSV(S2, s2delta, s2base, 0);
  setop_prim(T_s, s1base ? static_cast<VID>(S1) : nullptr, s2base ? static_cast<VID>(S2) : nullptr, setop);
  return 0;
}

// ---- Ordered map copies ----

void col_assign_ents(CVID dst, CVID dsel, CVID src, CVID ssel) {
  // The i-th one of ssel names the element of src that goes to the element of dst named by the
  // i-th one of dsel. The caller must supply as many ones in dsel as in ssel, and dst must already
  // have those elements.
  const uint32_t db = dst->dbcnum;
  const BITS n = set_ones(ssel);
  if (n == 0) return;
  UINT sortsz = 0, bigsz = 0;
  const bool took = n > col_limits.bigbuf_min && col_bigbuf_alloc(db, n / 16, 1) == 1;
  auto* sortbuf = static_cast<UBINT*>(vec_sortbuf(db, &sortsz));
  auto* bigbuf = static_cast<UBINT*>(vec_bigbuf(db, &bigsz));
  // The larger of the two session buffers is used, and its capacity sets the batch size. A nonzero
  // work_recs can only lower it.
  UBINT* work = bigsz > sortsz ? bigbuf : sortbuf;
  UINT cap = std::max(bigsz, sortsz);
  if (col_limits.work_recs != 0) cap = std::min<UINT>(cap, static_cast<UINT>(col_limits.work_recs));
  BITS done = 0;
  CCTX sctx = src->ctxreg;
  mreg_open(sctx);
  CCTX dctx = dst->ctxreg;
  mreg_open(dctx);
  // Two single runs (an append): copied in batches without walking the sets.
  const POSN s0 = bit_index2(ssel, 1), d0 = bit_index2(dsel, 1);
  // A set is a single run when last minus first plus one equals its count: {5, 6, 7} gives 7 - 5 +
  // 1 = 3. Both sets must pass, since the batches below compute positions by addition alone.
  if (bit_final(ssel) - s0 + 1 == n && set_ones(dsel) == n && bit_final(dsel) - d0 + 1 == n) {
    while (done < n) {
      const UINT N = static_cast<UINT>(std::min<BITS>(cap, n - done));
      for (UINT i = 0; i < N; i++) work[i] = s0 + done + i;
      mreg_get_multi_u8(sctx, work, N);
      mreg_fill_u8(dctx, d0 + done, work, N);
      done += N;
    }
  }
  // The positions of both sets read once: one look-up by ordinal a tuple
  // reopens a set's reader.
  std::vector<POSN> sat, dat;
  if (done < n) {
    sat.resize(n);
    dat.resize(n);
    bit_positions(ssel, sat.data(), n);
    bit_positions(dsel, dat.data(), n);
  }
  while (done < n) {
    const UINT N = static_cast<UINT>(std::min<BITS>(cap, n - done));
    for (UINT i = 0; i < N; i++) work[i] = sat[done + i];
    // The buffer goes in holding source positions and comes back holding the values at them, so
    // one array serves both steps.
    mreg_get_multi_u8(sctx, work, N);
    for (UINT i = 0; i < N; i++) mreg_putnext(dctx, dat[done + i], work[i]);
    done += N;
  }
  mreg_close(dctx);
  mreg_close(sctx);
  if (took) col_bigbuf_free(db);
}

namespace {

// col_get_meta of a column without deltas, opened once for both its sets
// and its entity map (the general path opens it twice). False, nothing
// done, when its type has no entity map.
bool meta_of_column(CVID E_s, CID col, CID sel) {
  const uint32_t db = E_s->dbcnum;
  CSTATS c{};
  c.self = col_get_attrval(db, col);
  const uint32_t t = attr_ctype(c.self);
  // This test comes before the column's vectors are loaded, so returning here leaves nothing to
  // free and E_s untouched.
  if (attr_otype(c.self) != OBJ_COLUMN || t < CT_EMPTY || t > CT_META_I || !(type2mask[t - CT_EMPTY] & 0x04))
    return false;
  col_stats_get(&c, db, col, 0x80 | 0x15);
  struct Close {
    CSTATS& c;
    ~Close() { col_stats_free(&c); }
  } close{c};
  Tmp T(db), A(db);
  {
    Open s(db, sel, 0x01);
    // A selection that is given but has no RSV selects nothing: T and A stay empty and the result
    // is an empty map. Only sel 0 means all tuples.
    if (sel == 0 || s.cs.RSV != nullptr) {
      set_on(T, c.RSV, s.cs.RSV);
      set_on(A, c.NSV, s.cs.RSV);
      bit_boolop(A, A, T, BOOL_OR);
    }
  }
  vec_remove(E_s, 2);
  // The map has one element for each selected tuple, nulls included. Only valued tuples are
  // written below, so a null keeps its place in the order.
  map_create(E_s, set_ones(A), 4);
  const BITS n = set_ones(T);
  if (n == 0) return true;
  if (n == 1) {
    // A single row (a key's lookup): its entity is read directly.
    const POSN p = bit_index2(T, 1);
    // The two ranks differ: the target counts selected tuples, the source all valued ones. With
    // RSV {2, 3, 5}, NSV {4} and selection {4, 5}, tuple 5 is read from element 3 and written to
    // element 2.
    map_put(E_s, bit_pos2cnt(A, p), map_get(c.EUV, bit_pos2cnt(c.RSV, p)));
    return true;
  }
  Tmp dsel(db), ssel(db);
  bit_cntndx(dsel, A, T, 0);
  bit_cntndx(ssel, c.RSV, T, 0);
  col_assign_ents(E_s, dsel, c.EUV, ssel);
  return true;
}

}  // namespace

void col_get_meta(CVID E_s, CID delta, CID base, CID sel) {
  const uint32_t db = E_s->dbcnum;
  if (delta == 0 && base != 0 && base != sel && meta_of_column(E_s, base, sel)) return;
  Tmp dT(db), dN(db), bT(db), bN(db), S(db), A(db), R(db);
  VID selT = nullptr;
  if (sel != 0) {
    Open s(db, sel, 0x01);
    if (s.cs.RSV != nullptr) vec_copy(S, s.cs.RSV);
    // selT is set even when the selection has no vector. The empty S then restricts the result to
    // nothing, whereas a null selT stands for no selection.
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
    // Tuples become ranks twice: within A for the place in the result, and within the part's own
    // RSV for the place in its entity map.
    bit_cntndx(dsel, A, T, 0);
    bit_cntndx(ssel, c.cs.RSV, T, 0);
    col_assign_ents(E_s, dsel, c.cs.EUV, ssel);
  }
}

// ---- Group results onto tuples ----

int col_assigngrp_i(CVID dstEUV, CVID srcEUV, CVID grpRUS, uint64_t tupcnt) {
  // Each tuple found in a group's list receives the entity srcEUV holds for that group. The result
  // is ordered by tuple, and element i belongs to the i-th tuple of all the lists together.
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
  // Windows are cut by rank, not by tuple number, so each holds at most cap records. With 10
  // tuples and a cap of 4 they cover ranks 1 to 4, 5 to 8 and 9 to 10.
  for (BITS first = 1; first <= n; first += cap) {
    const BITS last = std::min<BITS>(n, first + cap - 1);
    const POSN lo = bit_index2(all, first), hi = bit_index2(all, last);
    bit_mask(win, lo, hi + 1 - lo);
    UINT N = 0;
    // The scan stops once the window is full. This relies on the groups being disjoint: a tuple in
    // two lists would yield two records for one rank.
    for (ELT k = 1; k <= groups && N < last + 1 - first; k++) {
      VID g = vec_get(grpRUS, k);
      bit_boolop(part, g, win, BOOL_AND);
      vec_free(g);
      const BITS m = set_ones(part);
      for (BITS j = 1; j <= m; j++) work[N++] = SORTWORK8{ents[k], bit_index2(part, j)};  // the sort orders eid first: the tuple
    }
    corsort_s8(work, N, 1);
    // In these records tid carries the entity, and the sorted order gives the rank, so record i
    // belongs at first + i.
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
  // When at least half the elements go, the kept ones are copied out instead: 5 of 10 takes this
  // path, while 4 of 10 are deleted in place.
  if (RUS->vtype == CONNECT_TYPE && 2 * del >= len) {
    DATA_TRACE(5, "col_del_rus(): defrag the RUS: %lu/%lu\n", static_cast<unsigned long>(del),
               static_cast<unsigned long>(len));
    Tmp keep(RUS->dbcnum), out(RUS->dbcnum);
    bit_mask(keep, 1, len);
    bit_boolop(keep, keep, X_s, BOOL_ANDNOT);
    cmp_sel(out, RUS, keep);
    vec_move_into(RUS, out);
    return;
  }
  DATA_TRACE(5, "col_del_rus(): delete RUS elts: %lu/%lu\n", static_cast<unsigned long>(del),
             static_cast<unsigned long>(len));
  deletelt_sel(RUS, X_s);
}

// Takes the tuples in delRUS out of the lists in RUS. List k of delRUS belongs to the k-th entity
// of delESV, so every entity of delESV must be in ESV or the pairing would slip. Returns 802 when
// entities were dropped, otherwise 0.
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
  // X now holds the ranks of the emptied lists, and this turns them back into entities. It must
  // happen before ESV is cut, which would change the ranks.
  bit_cntndx(E, ESV, X, 1);
  bit_boolop(ESV, ESV, E, BOOL_ANDNOT);
  col_del_rus(RUS, X);
  return 802;
}

// ---- Assignment and merge of meta columns ----

namespace {

constexpr int COL_NOSOURCE = -810;  // nothing to assign, or nowhere to assign it
constexpr int COL_SELPROTO = -405;  // an empty destination whose prototype is a selection

// v = its first n ones.
void first_ones(CVID v, BITS n) {
  if (n >= set_ones(v)) return;
  Tmp M(v->dbcnum);
  // There is no first one to look up for n = 0, so this case is handled apart. Otherwise a mask up
  // to the n-th one cuts the set: {3, 8, 12} with n = 2 is masked to 1 through 8.
  if (n == 0) {
    vec_atomic(v, 0);
    return;
  }
  bit_mask(M, 1, bit_index2(v, n));
  bit_boolop(v, v, M, BOOL_AND);
}

// Whether the inverse must be rebuilt after removing R entities' tuples
// from a column of tupcnt valued tuples over ruslen entities.
bool rebuild_by_counts(uint64_t tupcnt, uint64_t ruslen, uint64_t R) {
  // D is the average number of tuples per entity times 100, so 10240 stands for a little over 102
  // tuples. For 1000 tuples over 50 entities D is 2000. ruslen must not be zero.
  const uint64_t D = tupcnt * 100 / ruslen;
  const ColLimits& L = col_limits;
  DATA_TRACE(6, "col_delete_ents(): #RUVs referenced: %lu\n", static_cast<unsigned long>(R));
  DATA_TRACE(6, "col_delete_ents():  RUV  density: %lu (%lu/%lu)\n", static_cast<unsigned long>(D),
             static_cast<unsigned long>(tupcnt), static_cast<unsigned long>(ruslen));
  return (tupcnt <= L.del_rows1 && R > L.del_refs1) || (tupcnt <= L.del_rows2 && R > L.del_refs2) ||
         (ruslen < 10 * R && R > 10240 && D > 10240) || (R > 1048576 && D > 10240);
}

// The old content at the destination tuples removed: selT_s will get
// values, selN_s nulls. *rebuild set when the inverse is left for a full
// rebuild.
int delete_ents(const CSTATS* cs, CVID selT_s, CVID selN_s, bool* rebuild) {
  const uint32_t db = selT_s->dbcnum;
  Tmp O(db), vals(db), delRUS(db), X(db), V(db);
  if (cs->ctype == CT_META) {
    bit_boolop(O, selT_s, selN_s, BOOL_OR);
    // Only destination tuples that hold a value now appear in the lists, so O is narrowed to them
    // before their entities are collected.
    set_on(O, cs->RSV, O);
    const ELT tupcnt = map_length(cs->EUV);
    if (set_ones(O) != 0) map2bit_sel(vals, cs->RSV, cs->EUV, O);
    DATA_TRACE(6, "col_delete_ents(): tupcnt: %lu ruslen: %lu ruvcnt: %lu\n", static_cast<unsigned long>(tupcnt),
               static_cast<unsigned long>(cs->rus_len), static_cast<unsigned long>(set_ones(vals)));
    if (col_abort(db)) return COL_DEADLINE;
    // A column without lists has no inverse to update.
    const BITS R = set_ones(vals);
    if (R != 0 && cs->rus_len != 0) {
      // As many tuples as entities means each entity has exactly one tuple. Every list concerned
      // would be emptied, so whole elements are dropped without editing lists.
      if (tupcnt == cs->rus_len) {
        bit_cntndx(X, cs->ESV, vals, 0);
        col_del_rus(cs->RUS, X);
        bit_boolop(cs->ESV, cs->ESV, vals, BOOL_ANDNOT);
        if (col_abort(db)) return COL_DEADLINE;
      } else if (rebuild_by_counts(tupcnt, cs->rus_len, R)) {
        *rebuild = true;
      } else {
        DATA_TRACE(6, "col_delete_ents(): rebuild_rusf: %u\n", 0u);
        const BITS n = set_ones(O);
        const bool took = n > col_limits.bigbuf_min && col_bigbuf_alloc(db, n, 0) == 1;
        c_create(delRUS, 0);
        const UINT stop = map2rus_sel(vals, delRUS, cs->RSV, cs->EUV, O);
        if (took) col_bigbuf_free(db);
        if (stop == 0) col_del_inv(cs->ESV, cs->RUS, vals, delRUS);
        if (col_abort(db)) return COL_DEADLINE;
      }
    }
  }
  // Tuples about to get values leave NSV here but keep any element they have in EUV, which the
  // caller overwrites.
  if (set_ones(cs->NSV) != 0) bit_boolop(cs->NSV, cs->NSV, selT_s, BOOL_ANDNOT);
  set_on(V, cs->RSV, selN_s);
  if (set_ones(V) != 0) {
    // The ranks of tuples turning null are taken while RSV still contains them; EUV and RSV then
    // shrink by the same tuples.
    bit_cntndx(X, cs->RSV, V, 0);
    deletelt_sel(cs->EUV, X);
    bit_boolop(cs->RSV, cs->RSV, V, BOOL_ANDNOT);
  }
  const int rc = col_abort(db) ? COL_DEADLINE : 0;
  DATA_TRACE(6, "col_delete_ents(): return %d\n", rc);
  return rc;
}

// Writes val at EUV's elements at the ranks X_s, one fill per run.
void fill_ranks(CVID EUV, CVID X_s, MVAL val) {
  CTXREG* m = EUV->ctxreg;
  mreg_open(m);
  set_runs(X_s, [&](POSN s, ELT n) { mreg_fillval(m, s, val, n); });
  mreg_close(m);
}

}  // namespace

// Splits the selected tuples into valued and null ones for each part. A tuple in the delta, valued
// or null, is removed from both base sets. With base values {1, 2, 3}, delta value {2} and delta
// null {3}, bT keeps only {1}.
void col_split_meta(CVID dT, CVID dN, CVID bT, CVID bN, const CSTATS* delta, const CSTATS* base, CVID sel) {
  Tmp D(dT->dbcnum);
  if (delta != nullptr) {
    set_on(dT, delta->RSV, sel);
    set_on(dN, delta->NSV, sel);
    bit_boolop(D, dT, dN, BOOL_OR);
  }
  set_on(bT, base->RSV, sel);
  set_on(bN, base->NSV, sel);
  if (set_ones(D) != 0) {
    bit_boolop(bT, bT, D, BOOL_ANDNOT);
    bit_boolop(bN, bN, D, BOOL_ANDNOT);
  }
}

// Assigns the k-th source tuple to the k-th tuple of dsel. Surplus source tuples are ignored, and
// missing ones repeat the last value, or are null if the source ends with a null. Refusals about
// the source or its length come before the destination is changed.
int col_assign_meta(CSTATS* dst, CVID dsel, CSTATS* sdelta, CSTATS* sbase, CVID ssel) {
  const uint32_t db = dsel->dbcnum;
  Tmp P(db), dT(db), dN(db), bT(db), bN(db), S(db), N(db), A(db), R(db), dstN(db), dstT(db), New(db), X(db),
      Y(db), K(db);
  const bool selsrc = sbase->ctype == CT_LOGICAL;
  BITS srclen;
  // For a selection the values are its own tuple numbers, listed in P. S and A then hold ordinals
  // 1 to srclen instead of tuple numbers.
  if (selsrc) {
    bit2map(P, sbase->RSV);
    srclen = map_length(P);
    if (srclen != 0) bit_mask(S, 1, srclen);
    set_assign(A, S);
  } else {
    col_split_meta(dT, dN, bT, bN, sdelta, sbase, ssel);
    bit_boolop(S, dT, bT, BOOL_OR);
    bit_boolop(N, dN, bN, BOOL_OR);
    bit_boolop(A, S, N, BOOL_OR);
    srclen = set_ones(A);
  }
  const BITS L = set_ones(dsel);
  if (srclen == 0) return COL_NOSOURCE;
  MVAL pad = 0;
  if (L > srclen) {
    const bool invonly = sbase->ctype == CT_META_I || (sdelta != nullptr && sdelta->ctype == CT_META_I);
    if (invonly) return COL_UNSUPPORTED;
    if (selsrc) {
      pad = map_get(P, srclen);
    } else {
      const POSN last = set_ones(S) ? bit_final(S) : 0;
      if (last != 0 && (set_ones(N) == 0 || bit_final(N) < last)) {
        const CSTATS* part = set_ones(dT) && bit_pos2cnt(dT, last) != 0 ? sdelta : sbase;
        pad = map_get(part->EUV, bit_pos2cnt(part->RSV, last));
      } else {
        // The source ends with a null: the missing tuples are nulls.
        bit_mask(K, bit_final(A) + 1, L - srclen);
        bit_boolop(N, N, K, BOOL_OR);
        bit_boolop(A, A, K, BOOL_OR);
      }
    }
  } else if (L < srclen) {
    if (L == 0) return COL_NOSOURCE;
    first_ones(A, L);
    for (VID v : {static_cast<VID>(S), static_cast<VID>(N), static_cast<VID>(dT), static_cast<VID>(bT)})
      if (set_ones(v) != 0) bit_boolop(v, v, A, BOOL_AND);
  }
  if (set_ones(N) != 0) {
    // Nulls travel by rank. With A {2, 5, 9}, N {5} and dsel {10, 20, 30}, R is {2} and dstN is
    // {20}.
    bit_cntndx(R, A, N, 0);
    bit_cntndx(dstN, dsel, R, 1);
  }
  set_assign(dstT, dsel);
  if (set_ones(dstN) != 0) bit_boolop(dstT, dstT, dstN, BOOL_ANDNOT);
  uint32_t dtype = dst->ctype;
  if (dtype == CT_EMPTY) {
    const uint32_t ptype = proto2type[attr_proto(col_get_attrval(db, dst->self))];
    if (ptype == CT_LOGICAL) return COL_SELPROTO;
    col_reshape(db, dst, ptype);
    dtype = ptype;
  }
  bool rebuild = false;
  bool append = true;
  if (set_ones(dst->RSV) != 0 || set_ones(dst->NSV) != 0) {
    // It is an append when every tuple to be valued lies behind the last valued one. New EUV
    // elements can then go at the end without working out gaps.
    append = set_ones(dstT) == 0 || set_ones(dst->RSV) == 0 || bit_index2(dstT, 1) > bit_final(dst->RSV);
    DATA_TRACE(6, "col_assign_meta(): appendf: %u\n", append ? 1u : 0u);
    if ((set_ones(dst->RSV) && bit_exist(dsel, dst->RSV)) || (set_ones(dst->NSV) && bit_exist(dsel, dst->NSV))) {
      const int rc = delete_ents(dst, dstT, dstN, &rebuild);
      if (rc != 0) return rc;
    }
  }
  // New must be computed before dstT is merged into RSV; afterwards the tuples that still lack an
  // element in EUV could not be told apart.
  bit_boolop(New, dstT, dst->RSV, BOOL_ANDNOT);
  if (set_ones(dstN) != 0) bit_boolop(dst->NSV, dst->NSV, dstN, BOOL_OR);
  if (set_ones(dstT) != 0) bit_boolop(dst->RSV, dst->RSV, dstT, BOOL_OR);
  const ELT euvlen = map_length(dst->EUV);
  const BITS srcvals = set_ones(S), dstlen = set_ones(dstT);
  DATA_TRACE(6, "col_assign_meta(): euvlen: %lu dstlen: %lu srclen: %lu\n", static_cast<unsigned long>(euvlen),
             static_cast<unsigned long>(dstlen), static_cast<unsigned long>(srclen));
  const BITS have = set_ones(dst->RSV);
  if (dstlen > 0 && have > euvlen) {
    if (append) {
      insertelt(dst->EUV, euvlen + 1, have - euvlen);
    } else {
      // Values fall between existing ones, so EUV is opened up at the new tuples' ranks in the
      // merged RSV.
      bit_cntndx(X, dst->RSV, New, 0);
      col_expand_EUV(dst->EUV, X);
      if (col_abort(db)) return COL_DEADLINE;
    }
  }
  if (selsrc) {
    set_assign(K, dstT);
    first_ones(K, srclen);
    const BITS n = set_ones(K);
    if (n != 0) {
      bit_cntndx(X, dst->RSV, K, 0);
      bit_mask(Y, 1, n);
      col_assign_ents(dst->EUV, X, P, Y);
    }
    if (col_abort(db)) return COL_DEADLINE;
  } else {
    // The k-th valued source tuple goes to the k-th tuple of dstT; the
    // delta's entities are written last.
    for (const CSTATS* part : {sbase, sdelta}) {
      VID T = part == sbase ? static_cast<VID>(bT) : static_cast<VID>(dT);
      if (part == nullptr || set_ones(T) == 0) continue;
      // Four rank steps: R is the place among valued source tuples, K the matching destination
      // tuples, X their elements in the destination's EUV, and Y the elements in this part's EUV.
      bit_cntndx(R, S, T, 0);
      bit_cntndx(K, dstT, R, 1);
      bit_cntndx(X, dst->RSV, K, 0);
      bit_cntndx(Y, part->RSV, T, 0);
      col_assign_ents(dst->EUV, X, part->EUV, Y);
      if (col_abort(db)) return COL_DEADLINE;
    }
  }
  if (srcvals < dstlen) {
    // Each padded tuple's own rank, whatever lies between them.
    set_assign(K, dstT);
    if (srcvals != 0) {
      // The first srcvals tuples already have their values, and the rest take pad. With dstT {10,
      // 20, 30, 40} and two source values, the mask ends at 20 and K is {30, 40}.
      bit_mask(Y, 1, bit_index2(dstT, srcvals));
      bit_boolop(K, K, Y, BOOL_ANDNOT);
    }
    bit_cntndx(X, dst->RSV, K, 0);
    fill_ranks(dst->EUV, X, pad);
    if (col_abort(db)) return COL_DEADLINE;
  }
  if (dtype == CT_META) {
    if (rebuild) {
      // Old lists were left in place when the rebuild was chosen, so both sides are emptied and
      // remade from the whole column. Otherwise only the tuples of dstT are added.
      vec_atomic(dst->ESV, 0);
      vec_remove(dst->RUS, 0);
      c_create(dst->RUS, 0);
      col_map2rus(dst->ESV, dst->RUS, dst->RSV, dst->EUV, dst->RSV);
    } else if (dstlen != 0) {
      col_map2rus(dst->ESV, dst->RUS, dst->RSV, dst->EUV, dstT);
    }
    dst->rus_len = c_length(dst->RUS);
    if (col_abort(db)) return COL_DEADLINE;
  }
  return 0;
}

// Writes the delta's tuples, valued and null, into the base, limited to sel when one is given.
int col_merge_meta(uint32_t dbcnum, CSTATS* delta, CSTATS* base, CVID sel) {
  Tmp C(dbcnum);
  set_on(C, delta->RSV, nullptr);
  if (set_ones(delta->NSV) != 0) bit_boolop(C, C, delta->NSV, BOOL_OR);
  if (sel != nullptr && set_ones(C) != 0) bit_boolop(C, C, sel, BOOL_AND);
  int rc = 0;
  // C serves as destination and source selection alike, so both have the same length and order and
  // each tuple is assigned to itself. The delta stands in as the source's base, with no further
  // delta over it.
  if (set_ones(C) != 0) rc = col_assign_meta(base, C, nullptr, delta, C);
  if (delta->cflag & 0x04) {
    // The flag is cleared in the stored attributes and in the caller's record, so that the two
    // agree.
    col_clr_flagbit(dbcnum, delta->self, 0x04);
    delta->cflag &= ~0x04u;
  }
  return rc;
}
