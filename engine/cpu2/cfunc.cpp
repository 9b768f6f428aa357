// Function and inverse forms of a meta column on a selection, entity maps
// filled from a source column, and composite keys.
#include <algorithm>
#include <optional>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/sort/sort.h"
#include "engine/tst/terror.h"

namespace {

using Open = ColOpen;
using Tmp = ColTemp;

// A null source, the state of a vector that a column's form does not have, counts as the empty
// set, so callers may pass a stats member without testing it.
inline void set_copy(CVID dst, CVID src) {
  if (src == nullptr)
    vec_atomic(dst, 0);
  else
    vec_copy(dst, src);
}

// The entities of an inverted-only source written at dsel's ranks, for the
// tuples of selT_s in order, by chunks of the work array.
void col_assign_inv(CVID EUV, CVID dsel, const CSTATS& src, CVID selT_s) {
  const uint32_t db = EUV->dbcnum;
  const BITS n = set_ones(selT_s);
  if (n == 0) return;
  // The big buffer is a process of its own to ask for and give back: took records that this call
  // got it, and only then is it freed at the end.
  const bool took = n > col_limits.bigbuf_min && col_bigbuf_alloc(db, n / 16, 1) == 1;
  UINT sortsz = 0, bigsz = 0;
  auto* sortbuf = vec_sortbuf(db, &sortsz);
  auto* bigbuf = vec_bigbuf(db, &bigsz);
  auto* work = static_cast<SORTWORK8*>(bigsz > sortsz ? bigbuf : sortbuf);
  // The larger of the two buffers serves as the work array, and c, the tuples handled per round,
  // stays under half of it. With n = 10 and c = 4 the rounds cover ranks 1..4, 5..8 and 9..10.
  UINT c = std::max(bigsz, sortsz) / 2 - 1;
  if (col_limits.work_recs != 0) c = std::min<UINT>(c, static_cast<UINT>(col_limits.work_recs));
  std::vector<MVAL> E = map_values_of_bits(src.ESV);
  Tmp ords(db), chunk(db), part(db);
  CCTX dctx = EUV->ctxreg;
  for (BITS a = 1; a <= n; a += c) {
    const BITS b = std::min<BITS>(n, a + c - 1);
    bit_mask(ords, a, b + 1 - a);
    // Mode 1 turns ranks into members: chunk becomes the a-th to b-th tuples of selT_s.
    bit_cntndx(chunk, selT_s, ords, 1);
    const BITS want = b + 1 - a;
    UINT N = 0;
    // The walk over the lists ends as soon as the chunk has its want records. This counts on a
    // tuple standing in one list only; a tuple in two lists would use up the place of another.
    for (ELT k = 1; k <= src.rus_len && N < want; k++) {
      VID list = vec_get(src.RUS, k);
      bit_boolop(part, list, chunk, BOOL_AND);
      vec_free(list);
      const BITS m = set_ones(part);
      for (BITS j = 1; j <= m; j++) work[N++] = SORTWORK8{E[k - 1], bit_index2(part, j)};
    }
    // The records were gathered entity by entity, but they are written by position: record i
    // belongs to the tuple of rank a + i. They must therefore be in tuple order before the loop
    // below.
    corsort_s8(work, N, 1);
    mreg_open(dctx);
    for (UINT i = 0; i < N; i++) mreg_putnext(dctx, bit_index2(dsel, a + i), work[i].tid);
    mreg_close(dctx);
  }
  if (took) col_bigbuf_free(db);
}

}  // namespace

std::vector<MVAL> map_values_of_bits(CVID bits) {
  std::vector<MVAL> out;
  // One walk of the code, not a search from the start for each one.
  out.resize(set_ones(bits));
  // bit_positions answers how many it wrote, and the second resize cuts the vector to that, so
  // element k - 1 is the k-th member of the set. Callers pair it with list k of an inverse form.
  if (!out.empty()) out.resize(bit_positions(bits, out.data(), out.size()));
  return out;
}

namespace {

// Fills the slots of EUV that belong to selT_s. RSV must be complete already, because an entity's
// slot is the rank of its tuple there. Members of srcT_s and dstT_s correspond by rank, which lets
// the source's tuple numbers differ from the target's.
void assign_EUV(CVID EUV, CVID RSV, CVID dstT_s, const CSTATS& src, CVID srcT_s, CVID selT_s) {
  const uint32_t db = EUV->dbcnum;
  if (set_ones(selT_s) == 0) return;
  Tmp ssel(db), r(db), d(db), dsel(db);
  // Source tuples become ranks, then target tuples, then slots. With srcT_s {10,20,30}, selT_s
  // {20,30}, dstT_s {5,6,7} and RSV {1,5,6,7}: r is {2,3}, d is {6,7} and dsel is {3,4}.
  bit_cntndx(r, srcT_s, selT_s, 0);
  bit_cntndx(d, dstT_s, r, 1);
  bit_cntndx(dsel, RSV, d, 0);
  if (src.ctype == CT_META_I) {
    col_assign_inv(EUV, dsel, src, selT_s);
    return;
  }
  // A source with an entity map needs only the ranks of the selected tuples in its own RSV, which
  // are the element numbers to read from its map.
  bit_cntndx(ssel, src.RSV, selT_s, 0);
  col_assign_ents(EUV, dsel, src.EUV, ssel);
}

}  // namespace

void col_assign_EUV(CVID EUV, CVID RSV, CVID dstT_s, CID src, CVID srcT_s, CVID selT_s) {
  if (set_ones(selT_s) == 0) return;
  // The source is opened only once there is something to copy, and it is closed when s leaves
  // scope.
  Open s(EUV->dbcnum, src);
  assign_EUV(EUV, RSV, dstT_s, s.cs, srcT_s, selT_s);
}

// Builds the function form of base overlaid with delta on selT_s: the split yields disjoint roles,
// non-null and null tuples of each part. The results are reset first, so earlier contents of the
// three vectors are lost. delta may be null; base may not, since it is read whenever delta selects
// nothing.
int col_build_func_s(CVID NSV, CVID RSV, CVID EUV, const CSTATS* delta, const CSTATS* base, CVID selT_s) {
  const uint32_t db = RSV->dbcnum;
  Tmp dT(db), dN(db), bT(db), bN(db);
  col_split_meta(dT, dN, bT, bN, delta, base, selT_s);
  vec_atomic(NSV, 0);
  vec_atomic(RSV, 0);
  vec_remove(EUV, 2);
  map_create(EUV, 0, 4);
  const bool dempty = set_ones(dT) == 0 && set_ones(dN) == 0;
  const bool bempty = set_ones(bT) == 0 && set_ones(bN) == 0;
  // When only one part contributes, its sets can be taken as they are and no merge by rank is
  // needed. With both parts empty this picks base, and the results come out empty.
  const CSTATS* one = dempty ? base : bempty ? delta : nullptr;
  bool done = false;
  if (one != nullptr) {
    const CSTATS& p = *one;
    if (p.ctype != CT_META_I) {
      VID T = dempty ? static_cast<VID>(bT) : static_cast<VID>(dT);
      VID N = dempty ? static_cast<VID>(bN) : static_cast<VID>(dN);
      const BITS cnt = set_ones(T);
      if (cnt != 0 && p.EUV != nullptr) {
        // As many selected tuples as map elements means the whole map is wanted, and it is copied
        // in one go. Otherwise the elements at the ranks of T in the part's RSV are picked out.
        if (cnt == map_length(p.EUV)) {
          vec_copy(EUV, p.EUV);
        } else {
          Tmp X(db);
          map_sel(EUV, p.EUV, ordinals_in(X, p.RSV, T));
        }
      }
      set_copy(RSV, T);
      set_copy(NSV, N);
      done = true;
    }
  }
  // Reached when both parts contribute, or when the single part has lists but no entity map. The
  // order matters: RSV is united first, then the map is made at its size, then each part writes
  // its own slots.
  if (!done && !(dempty && bempty)) {
    bit_boolop(RSV, dT, bT, BOOL_OR);
    bit_boolop(NSV, dN, bN, BOOL_OR);
    const BITS n = set_ones(RSV);
    vec_remove(EUV, 2);
    map_create(EUV, n, 4);
    // RSV is passed as both source and target set, as a part and the result number their tuples
    // alike; the rank step then maps each tuple to itself.
    assign_EUV(EUV, RSV, RSV, *base, RSV, bT);
    if (delta != nullptr) assign_EUV(EUV, RSV, RSV, *delta, RSV, dT);
  }
  // The deadline is looked at once, after the work, so on COL_DEADLINE the vectors may hold an
  // incomplete result and are not to be used.
  return col_abort(db) ? COL_DEADLINE : 0;
}

int col_build_func_i(CVID NSV, CVID RSV, CVID EUV, CID delta, CID base, CVID selT_s) {
  const uint32_t db = RSV->dbcnum;
  // Both columns stay open until the build returns, so the result vectors must not belong to
  // either. Id 0 for delta means no delta and is passed on as a null pointer.
  Open d(db, delta), b(db, base);
  return col_build_func_s(NSV, RSV, EUV, delta ? &d.cs : nullptr, &b.cs, selT_s);
}

// Builds the inverse form of base overlaid with delta on selT_s: ESV the entities, RUS one tuple
// list per entity in ESV's order. Null tuples appear in neither ESV nor RSV, and when no non-null
// tuple is selected all three are left empty.
int col_build_inv_s(CVID RSV, CVID ESV, CVID RUS, const CSTATS* delta, const CSTATS* base, CVID selT_s) {
  const uint32_t db = RSV->dbcnum;
  Tmp dT(db), dN(db), bT(db), bN(db);
  col_split_meta(dT, dN, bT, bN, delta, base, selT_s);
  vec_atomic(RSV, 0);
  vec_atomic(ESV, 0);
  vec_remove(RUS, 2);
  c_create(RUS, 0);
  // The parts are added one after the other, so the buffer is sized for the larger one, not for
  // the sum. Very large counts ask for a fraction: 20,000,000 tuples ask for 10,000,000, and
  // 80,000,000 also ask for a quarter, 20,000,000.
  const BITS bcnt = set_ones(bT), dcnt = set_ones(dT), cnt = std::max(bcnt, dcnt);
  if (cnt == 0) return 0;
  uint64_t want = cnt;
  if (cnt > 67108864)
    want = cnt / 4;
  else if (cnt > 16777216)
    want = cnt / 2;
  const bool took = cnt > col_limits.bigbuf_min && col_bigbuf_alloc(db, want, 0) == 1;
  int rc = 0;
  // Adds the lists of one part's selected tuples.
  auto add = [&](const CSTATS* part, CVID T, bool alone) {
    const CSTATS& p = *part;
    const BITS partcnt = set_ones(T);
    if (p.ctype == CT_META_I) {
      // No entity map: the lists met by T, cut to T.
      Tmp part(db), newE(db);
      std::vector<BITS> ents;
      std::vector<MVAL> E = map_values_of_bits(p.ESV);
      for (ELT k = 1; k <= p.rus_len; k++) {
        VID list = vec_get(p.RUS, k);
        bit_boolop(part, list, T, BOOL_AND);
        vec_free(list);
        if (set_ones(part) == 0) continue;
        vec_atomic(newE, E[k - 1]);
        // The entity needs its place in ESV and RUS before its list can be fetched. The place is
        // looked up by rank after that, since an entity inserted lower down shifts the later
        // lists. OR keeps tuples that the other part has already put there.
        rus_expand(ESV, RUS, newE);
        VID dst = vec_get(RUS, bit_pos2cnt(ESV, E[k - 1]));
        bit_boolop(dst, dst, part, BOOL_OR);
        vec_free(dst);
      }
      return;
    }
    // The part's own inverse form is the answer when every mapped tuple is selected. Copying
    // replaces ESV and RUS outright, so this is open only to a part that stands alone.
    if (alone && p.ctype == CT_META && partcnt == map_length(p.EUV)) {
      vec_copy(ESV, p.ESV);
      vec_copy(RUS, p.RUS);
      return;
    }
    // This route is likewise kept for a lone part. Its failure is handed out through rc, which the
    // lambda shares with the function.
    if (alone && partcnt > col_limits.multi_min) {
      if (map2rus_sel(ESV, RUS, p.RSV, p.EUV, T) != 0) rc = COL_DEADLINE;
      return;
    }
    // With two parts this runs once for each, on the same ESV and RUS, so the second call has to
    // add to the lists of the first.
    cast_map2rus(ESV, RUS, p.RSV, p.EUV, T, 0);
  };
  if (dcnt == 0 || bcnt == 0) {
    add(dcnt == 0 ? base : delta, dcnt == 0 ? bT : dT, true);
    set_copy(RSV, dcnt == 0 ? bT : dT);
  } else {
    if (!col_abort(db)) add(base, bT, false);
    if (!col_abort(db)) add(delta, dT, false);
    bit_boolop(RSV, dT, bT, BOOL_OR);
  }
  if (took) col_bigbuf_free(db);
  // An error already noted is kept; otherwise an abort during either part turns the result into
  // COL_DEADLINE.
  if (rc == 0 && col_abort(db)) rc = COL_DEADLINE;
  return rc;
}

int col_build_inv_i(CVID RSV, CVID ESV, CVID RUS, CID delta, CID base, CVID selT_s) {
  const uint32_t db = RSV->dbcnum;
  Open d(db, delta), b(db, base);
  return col_build_inv_s(RSV, ESV, RUS, delta ? &d.cs : nullptr, &b.cs, selT_s);
}

// Adds each source value, shifted left, to the matching element of dst. With shift 8, 5 and 3 give
// 5 + 768 = 773. The parts stay separable only if the old dst value is below 2 to the power of the
// shift.
void col_concat_ary(UBINT* dst, const UBINT* src, UINT N, UINT shift) {
  // Shifting a 64-bit value by 64 or more is undefined in C++, hence the remainder; a shift of 64
  // acts as 0.
  const UINT s = shift % 64;
  UINT i = 0;
  // The odd elements go first, so that the rest is a multiple of four: for N = 10, two are done
  // singly and eight in two rounds.
  for (; i < N % 4; i++) dst[i] += src[i] << s;
  for (; i < N; i += 4) {
    dst[i] += src[i] << s;
    dst[i + 1] += src[i + 1] << s;
    dst[i + 2] += src[i + 2] << s;
    dst[i + 3] += src[i + 3] << s;
  }
}

// Combines two maps element by element into the first, as composite keys. The length comes from
// srcEUV alone, so dstEUV must have at least as many elements, in the same tuple order.
int col_concat_i(CVID dstEUV, CVID srcEUV, uint32_t shift) {
  const uint32_t db = dstEUV->dbcnum;
  const ELT len = map_length(srcEUV);
  if (len == 0) return 0;
  const bool took = len > col_limits.bigbuf_min && col_bigbuf_alloc(db, len / 16, 1) == 1;
  UINT sortsz = 0, bigsz = 0;
  auto* sortbuf = vec_sortbuf(db, &sortsz);
  auto* bigbuf = vec_bigbuf(db, &bigsz);
  auto* work = static_cast<UBINT*>(bigsz > sortsz ? bigbuf : sortbuf);
  // The work array is halved: sv takes the source values and dv the target's, a elements each.
  UINT a = std::max(bigsz, sortsz) / 2;
  if (col_limits.work_recs != 0) a = std::min<UINT>(a, static_cast<UINT>(col_limits.work_recs));
  UBINT* sv = work;
  UBINT* dv = work + a;
  CCTX sctx = srcEUV->ctxreg;
  CCTX dctx = dstEUV->ctxreg;
  for (ELT first = 1; first <= len; first += a) {
    const UINT N = static_cast<UINT>(std::min<ELT>(a, len + 1 - first));
    // Both halves start as element numbers, which the reads then replace in place by the values at
    // those numbers.
    for (UINT i = 0; i < N; i++) sv[i] = dv[i] = first + i;
    mreg_open(sctx);
    mreg_get_multi_u8(sctx, sv, N);
    mreg_close(sctx);
    mreg_open(dctx);
    mreg_get_multi_u8(dctx, dv, N);
    col_concat_ary(dv, sv, N, shift);
    mreg_fill_u8(dctx, first, dv, N);
    mreg_close(dctx);
  }
  if (took) col_bigbuf_free(db);
  return 0;
}

// ---- Compositions ----

namespace {

uint32_t cfunc_ctype_of(uint32_t db, CID id) { return id == 0 ? CT_EMPTY : attr_ctype(col_get_attrval(db, id)); }

// dst emptied as type and given the vectors (null: left empty), the
// callers' temporaries, moved: a temporary dst takes their blocks without
// a copy (of a composed map, one entry a tuple).
void put_result(uint32_t db, CID dst, uint32_t type, CVID RSV, CVID NSV, CVID EUV, CVID ESV, CVID RUS) {
  // The column is given its new form before its vectors are fetched, and the mask asks for those
  // of that form. A vector passed in for which the form has no place is left where it is.
  col_empty_i(db, dst, type);
  if (type == CT_EMPTY) return;
  CSTATS cs;
  col_stats_get(&cs, db, dst, type2mask[type - CT_EMPTY]);
  if (RSV && cs.RSV) vec_move_into(cs.RSV, RSV);
  if (NSV && cs.NSV) vec_move_into(cs.NSV, NSV);
  if (EUV && cs.EUV) vec_move_into(cs.EUV, EUV);
  if (ESV && cs.ESV) vec_move_into(cs.ESV, ESV);
  if (RUS && cs.RUS) vec_move_into(cs.RUS, RUS);
  col_stats_free(&cs);
}

// The values of a whole map as a set.
void map_all2bit(CVID dst, CVID map) {
  const ELT len = map_length(map);
  if (len == 0) {
    vec_atomic(dst, 0);
    return;
  }
  Tmp all(map->dbcnum);
  bit_mask(all, 1, len);
  col_map2bit(dst, map, all);
}

// dst a function column of the three sets, or emptied when both sets are.
void put_func_result(uint32_t db, CID dst, CVID RSV, CVID NSV, CVID EUV) {
  if (set_ones(RSV) == 0 && set_ones(NSV) == 0)
    put_result(db, dst, CT_EMPTY, nullptr, nullptr, nullptr, nullptr, nullptr);
  else
    put_result(db, dst, CT_META_F, RSV, NSV, EUV, nullptr, nullptr);
}

// One element of a held block of the given width.
void put_elt(BYTE* data, UINT width, ELT i, UBINT v) {
  switch (width) {
    case 1: data[i] = static_cast<uint8_t>(v); break;
    case 2: reinterpret_cast<uint16_t*>(data)[i] = static_cast<uint16_t>(v); break;
    case 4: reinterpret_cast<uint32_t*>(data)[i] = static_cast<uint32_t>(v); break;
    default: reinterpret_cast<uint64_t*>(data)[i] = v; break;
  }
}

// cast_T2E_from over the workers: X made at S's length, a window of its
// blocks at a time held here and filled in place by a pass over S's
// ranges, each range read through its thread's own session. false where
// the table does not fit or one thread would do (X untouched); the same
// map, element for element and width, as cast_T2E_from.
bool t2e_from_parts(uint32_t db, CVID X, CVID S, CVID RSV, CVID EUV, ELT* nulls) {
  const ELT n = map_length(S);
  if (n <= 1 || col_map_ranges(n, 1, 1).threads < 2) return false;
  T2ETable t;
  if (!cast_T2E_table_make(&t, RSV, EUV, n)) return false;
  vec_remove(X, 2);
  map_create(X, n, t.width);
  // The window limits how many blocks of X are held at once, and is at least one block so that the
  // loop moves on.
  const size_t room = static_cast<size_t>(std::max<uint64_t>(1, col_limits.fill_blocks));
  std::vector<MapBlock> held;
  held.reserve(room);
  ELT zeros = 0;
  int rc = 0;
  for (ELT a = 1; a <= n && rc == 0;) {
    held.clear();
    while (held.size() < room && a <= n) {
      held.push_back(map_block_get(X, a));
      if (held.back().width < t.width)
        cor::error("t2e_from_parts(): a block of %u bytes an element\n", held.back().width);
      // The next window begins just past the last element of this block, so blocks follow each
      // other without gap or overlap.
      a = held.back().before + held.back().count + 1;
    }
    const ELT w0 = held.front().before, len = a - 1 - w0;  // elements w0 + 1 .. a - 1
    MapRanges r = col_map_ranges(len, 1, 16);
    // The cuts are computed for elements 1..len of the window and shifted to numbers of the whole
    // map: with w0 = 1000, a cut at 1 becomes 1001.
    for (ELT& c : r.cuts) c += w0;
    printd(cor_debugary['C'] - 1, 'F', 5, "t2e_from_parts(): elements %lu..%lu: %lu ranges, %u threads\n",
           static_cast<unsigned long>(w0 + 1), static_cast<unsigned long>(w0 + len),
           static_cast<unsigned long>(r.cuts.size() - 1), r.threads);
    // Each range counts its zeros in its own slot, so the workers need no lock; the slots are
    // summed after the pass.
    std::vector<ELT> z(r.cuts.size() - 1, 0);
    rc = col_map_pass(db, S, r.cuts, r.threads - 1, [&](uint32_t, uint32_t, uint32_t k, CCTX c, ELT first, ELT cnt) {
      std::vector<UBINT> buf(static_cast<size_t>(std::min<ELT>(cnt, 8192)));
      // Each range searches the held blocks from the first. Since e only rises, h moves forward
      // only. Two ranges may meet in one block, but they write different elements of it.
      size_t h = 0;
      for (ELT e = first; e < first + cnt;) {
        const UINT N = static_cast<UINT>(std::min<ELT>(buf.size(), first + cnt - e));
        mreg_get_range_u8(c, e, buf.data(), N);
        z[k] += cast_T2E_table_apply(t, buf.data(), N);
        for (UINT i = 0; i < N;) {
          while (held[h].before + held[h].count < e + i) h++;
          const MapBlock& b = held[h];
          // A run ends at the buffer's or the block's end, whichever comes first. For a block with
          // before = 100 and count = 50, element 140 has index 39 and at most 11 elements follow
          // in one run, 140..150.
          const UINT m = static_cast<UINT>(std::min<ELT>(N - i, b.before + b.count - (e + i) + 1));
          const ELT at = e + i - b.before - 1;
          for (UINT j = 0; j < m; j++) put_elt(b.data, b.width, at + j, buf[i + j]);
          i += m;
        }
        e += N;
      }
      return 0;
    });
    // The blocks are let go only after the pass has returned, when no worker writes through their
    // data pointers any more.
    for (const MapBlock& b : held) map_block_free(X, b);
    for (ELT v : z) zeros += v;
  }
  if (rc != 0) cor::error("t2e_from_parts(): the pass answered %d\n", rc);
  *nulls = zeros;
  return true;
}

}  // namespace

// Replaces each value of t by the value e has for it, and makes tuples without one null. A
// non-null selT_s may be overwritten with a smaller set. Except when dst is rewritten in place,
// dst is not touched until the result is complete.
int col_map_vcompose_i(uint32_t dbcnum, CID dst, CID tdelta, CID tbase, CID edelta, CID ebase, CVID selT_s) {
  const uint32_t db = dbcnum;
  const uint32_t ttype = cfunc_ctype_of(db, tdelta != 0 ? tdelta : tbase);
  const uint32_t etype = cfunc_ctype_of(db, edelta != 0 ? edelta : ebase);
  // A column composed with itself is read through copies: never opened twice.
  const bool inplace = dst == tbase && ebase != tbase && edelta != tbase;
  CSTATS own{};
  Tmp N(db), R(db), M(db), Nul(db);
  VID rN = N, rR = R, rM = M;
  bool cast = false;  // M made and cast already
  ELT castzeros = 0;
  if (inplace) {
    // In place, the names rN, rR and rM stand for the column's own vectors, so the steps below
    // change it directly and selT_s plays no part.
    col_stats_get(&own, db, tbase, 0x15);
    rN = own.NSV;
    rR = own.RSV;
    rM = own.EUV;
  } else {
    if (ttype == CT_META && etype == CT_META_F && selT_s != nullptr) {
      Tmp V(db);
      col_filter_RSV(V, edelta, ebase, 0);
      // Sparse means under two thirds filled up to the last member: 600 members ending at 1000
      // qualify, as 1800 < 2000, while 700 do not.
      if (3 * set_ones(V) < 2 * bit_final(V)) {
        // A sparse entity column: drop first the tuples whose t-value has no e-value.
        Tmp E(db), T2(db);
        int rc = col_entities_i(E, tdelta, tbase, selT_s, CT_META);
        if (rc == 0) {
          bit_boolop(E, E, V, BOOL_AND);
          CSTATS tb, td;
          col_stats_get(&tb, db, tbase, 0x1F);
          if (tdelta != 0) col_stats_get(&td, db, tdelta, 0x1F);
          rc = col_select_i(T2, tdelta != 0 ? &td : nullptr, &tb, selT_s, E, 0);
          if (tdelta != 0) col_stats_free(&td);
          col_stats_free(&tb);
        }
        if (rc != 0) return rc;
        // The dropped tuples are remembered in Nul before selT_s shrinks, and join the nulls once
        // the function form is built; otherwise they would vanish from the result.
        bit_boolop(Nul, selT_s, T2, BOOL_ANDNOT);
        vec_copy(selT_s, T2);
        printd(cor_debugary['C'] - 1, 'F', 5, "col_map_vcompose_i(): 1: ONES(T_s): %lu ONES(N_s): %lu\n",
               static_cast<unsigned long>(set_ones(selT_s)), static_cast<unsigned long>(set_ones(Nul)));
      }
    }
    // Every tuple of a column without delta through a base without delta
    // over few tuples (a dimension's): the column's map is cast straight
    // into the result, where building it first copied the whole map.
    if (tdelta == 0 && edelta == 0 && tbase != ebase && ttype == CT_META &&
        (etype == CT_META || etype == CT_META_F)) {
      Open tb(db, tbase), eb(db, ebase);
      const ELT n = tb.cs.EUV != nullptr && tb.cs.EUV->vtype != ATOMIC_TYPE ? map_length(tb.cs.EUV) : 0;
      if (eb.cs.RSV != nullptr && eb.cs.EUV != nullptr && cast_T2E_table(eb.cs.RSV, n)) {
        Tmp dT(db), dN(db);
        col_split_meta(dT, dN, R, N, nullptr, &tb.cs, selT_s);
        // The direct cast is valid only if the non-null selection covers all n elements, since the
        // map is taken whole. If neither cast succeeds, the build below resets N, R and M and
        // starts over.
        cast = set_ones(R) == n && (t2e_from_parts(db, M, tb.cs.EUV, eb.cs.RSV, eb.cs.EUV, &castzeros) ||
                                    cast_T2E_from(M, tb.cs.EUV, eb.cs.RSV, eb.cs.EUV, &castzeros));
      }
    }
    if (!cast) {
      const int rc = col_build_func_i(N, R, M, tdelta, tbase, selT_s);
      if (rc != 0) return rc;
    }
    bit_boolop(N, N, Nul, BOOL_OR);
    if (ttype == CT_META_G) vec_atomic(N, 0);
  }
  const ELT len = map_length(rM);
  const bool took = !cast && len > col_limits.bigbuf_min && col_bigbuf_alloc(db, len / 16, 1) == 1;
  ELT zeros = cast ? castzeros : 0;
  int rc = 0;
  if (len != 0 && !cast) {
    if (etype == CT_EMPTY) {
      map_zero(rM);
      zeros = len;
    } else {
      Tmp Ref(db), D(db), B(db), eN(db), eR(db), eM(db);
      // Decides which part of e the values of t fall in, so that the merged function is built only
      // when needed. BASE and DELTA cast through one part, BUILT through a merge, and NONE means
      // no value is found.
      enum { NONE, BASE, DELTA, BUILT } use = BASE;
      {
        // e is opened here only: the build below opens it again.
        Open eb(db, ebase);
        CSTATS ed{};
        if (edelta != 0) col_stats_get(&ed, db, edelta, 0x15);
        if (edelta != 0 || eb.cs.EUV == nullptr) {
          map_all2bit(Ref, rM);
          if (edelta != 0) {
            set_copy(D, ed.RSV);
            if (ed.NSV) bit_boolop(D, D, ed.NSV, BOOL_OR);
          }
          // B is what delta leaves visible of base. With base on {1,2,3}, delta non-null on {2}
          // and null on {3}, D is {2,3} and B is {1}. Values {2} need delta alone, values {1,2}
          // need the merge.
          if (eb.cs.RSV) bit_boolop(B, eb.cs.RSV, D, BOOL_ANDNOT);
          auto meets = [&](CVID a) {
            if (a == nullptr) return false;
            Tmp x(db);
            bit_boolop(x, Ref, a, BOOL_AND);
            return set_ones(x) != 0;
          };
          const bool mB = meets(B), mDR = edelta != 0 && meets(ed.RSV), mDN = edelta != 0 && meets(ed.NSV);
          if (((mDR || mDN) && mB) || eb.cs.EUV == nullptr || (edelta != 0 && ed.EUV == nullptr))
            use = mB || mDR || mDN ? BUILT : NONE;
          else if (mB)
            use = BASE;
          else if (mDR || mDN)
            use = DELTA;
          else
            use = NONE;
        }
        if (use == BASE) zeros = cast_T2E(rM, eb.cs.RSV, eb.cs.EUV);
        if (use == DELTA) zeros = cast_T2E(rM, ed.RSV, ed.EUV);
        if (edelta != 0) col_stats_free(&ed);
      }
      if (use == BUILT) {
        // The merge is limited to Ref, the values that actually occur in t, which keeps it no
        // larger than the lookup needs.
        rc = col_build_func_i(eN, eR, eM, edelta, ebase, Ref);
        if (rc == 0) zeros = cast_T2E(rM, eR, eM);
      }
      if (use == NONE) {
        map_zero(rM);
        zeros = len;
      }
    }
  }
  printd(cor_debugary['C'] - 1, 'F', 5, "col_map_vcompose_i(): LEN(EUV): %lu nulcnt: %lu\n",
         static_cast<unsigned long>(len), static_cast<unsigned long>(zeros));
  // An element of 0 marks a value without a match. With rR {4,7,9} and rM 12, 0, 15: Z is {2}, TZ
  // is {7}, rR becomes {4,9}, rM becomes 12, 15, and 7 joins rN.
  if (rc == 0 && zeros != 0) {
    Tmp Zm(db), Z(db), TZ(db), keep(db);
    map_nulls(Zm, rM);
    map2bit(Z, Zm);
    // Z holds ranks in rR, so they must be turned into tuples before rR loses any member.
    bit_cntndx(TZ, rR, Z, 1);
    bit_boolop(rR, rR, TZ, BOOL_ANDNOT);
    bit_boolop(rN, rN, TZ, BOOL_OR);
    if (zeros == len) {
      vec_remove(rM, 2);
      map_create(rM, 0, 4);
    } else {
      bit_mask(keep, 1, len);
      bit_boolop(keep, keep, Z, BOOL_ANDNOT);
      if (map_compress(rM, keep) != 0) rc = COL_DEADLINE;
    }
  }
  if (took) col_bigbuf_free(db);
  if (inplace) {
    col_stats_free(&own);
    // A failure in place may leave sets and map out of step, so the column is emptied instead of
    // being kept half changed.
    if (rc != 0) col_empty_i(db, dst, CT_EMPTY);
    return rc;
  }
  if (rc != 0) return rc;
  put_func_result(db, dst, R, N, M);
  return 0;
}

int col_map_vcompose(uint32_t dbcnum, CID dst, CID tdelta, CID tbase, CID edelta, CID ebase, CID sel) {
  const uint32_t db = dbcnum;
  printd(cor_debugary['C'] - 1, 'F', 3, "col_map_vcompose(%lu %lu %lu %lu %lu %lu): enter\n",
         static_cast<unsigned long>(dst), static_cast<unsigned long>(tdelta), static_cast<unsigned long>(tbase),
         static_cast<unsigned long>(edelta), static_cast<unsigned long>(ebase), static_cast<unsigned long>(sel));
  int rc;
  // When dst is tbase the whole column is composed, and sel is not consulted.
  if (dst == tbase) {
    rc = col_map_vcompose_i(db, dst, tdelta, tbase, edelta, ebase, nullptr);
  } else {
    Tmp T(db);
    col_meta_allset(T, tdelta, tbase);
    if (sel != 0) {
      Open s(db, sel);
      if (s.cs.RSV)
        bit_boolop(T, T, s.cs.RSV, BOOL_AND);
      else
        vec_atomic(T, 0);
    }
    // Any answer but 0 counts as not done, so the initial -1 and a failed attempt over the parts
    // both lead to the single pass.
    rc = -1;
    if (set_ones(T) >= col_limits.vcompose_min)
      rc = col_vcompose_mpart(db, dst, tdelta, tbase, edelta, ebase, T);
    if (rc != 0) rc = col_map_vcompose_i(db, dst, tdelta, tbase, edelta, ebase, T);
  }
  printd(cor_debugary['C'] - 1, 'F', 4, "col_map_vcompose(): return %d\n", rc);
  return rc;
}

// Builds the function from t's values to e's values over the tuples both share. It fails with
// COL_NOTONETOONE if two of these tuples have the same t-value; equal e-values are allowed.
int col_map_equivalence(uint32_t dbcnum, CID dst, CID tdelta, CID tbase, CID edelta, CID ebase, CID sel) {
  const uint32_t db = dbcnum;
  Tmp S(db), En(db), Vn(db), n1(db), r1(db), m1(db), eR(db), Nt(db), Rt(db), Mt(db), Ne(db), Re(db), Me(db),
      Vt(db), R(db);
  col_filter_RSV(S, tdelta, tbase, sel);
  col_filter_NSV(En, edelta, ebase, 0);
  bit_boolop(En, En, S, BOOL_AND);
  if (set_ones(En) != 0) {
    const int rc = col_build_func_i(n1, r1, m1, tdelta, tbase, En);
    if (rc != 0) return rc;
    // The t-values of tuples where e is null become the null set of the result.
    map_all2bit(Vn, m1);
  }
  col_filter_RSV(eR, edelta, ebase, 0);
  bit_boolop(S, S, eR, BOOL_AND);
  // Both functions are built on the same S, so element k of Mt and of Me belong to the same tuple.
  int rc = col_build_func_i(Nt, Rt, Mt, tdelta, tbase, S);
  if (rc == 0) rc = col_build_func_i(Ne, Re, Me, edelta, ebase, S);
  if (rc != 0) return rc;
  map_all2bit(Vt, Mt);
  const ELT len = map_length(Mt);
  // Fewer distinct values than tuples means that some t-value repeats.
  if (set_ones(Vt) != set_ones(S) || len != map_length(Me)) return COL_NOTONETOONE;
  // Without an entity map the cast yields ranks in Vt. For t-values 30, 10, 20 and e-values 7, 8,
  // 9 the ranks are 3, 1, 2, and R becomes 8, 9, 7.
  cast_T2E(Mt, Vt, nullptr);
  map_create(R, len, 4);
  const std::vector<MVAL> ranks = map_values(Mt), ents = map_values(Me);
  for (ELT k = 0; k < len; k++) map_put(R, ranks[k], ents[k]);
  put_func_result(db, dst, Vt, Vn, R);
  return 0;
}

// Composes inverse forms: for each value v of e it unites t's lists for all entities that e maps
// to v. It needs lists on every column involved and takes no delta for t.
int col_map_tcompose(uint32_t dbcnum, CID dst, CID tdelta, CID tbase, CID edelta, CID ebase, CID sel) {
  const uint32_t db = dbcnum;
  if (tdelta != 0) return COL_UNSUPPORTED;
  // Each object opened once, whatever role it plays.
  Open t(db, tbase);
  std::optional<Open> ebo;
  if (ebase != tbase) ebo.emplace(db, ebase);
  const CSTATS& ebs = ebo ? ebo->cs : t.cs;
  if (t.cs.RUS == nullptr || ebs.RUS == nullptr || edelta == tbase || edelta == ebase) return COL_UNSUPPORTED;
  struct {
    CSTATS cs;
  } eb{ebs};
  CSTATS ed{};
  if (edelta != 0) {
    col_stats_get(&ed, db, edelta, type2mask[cfunc_ctype_of(db, edelta) - CT_EMPTY]);
    if (ed.RUS == nullptr) {
      col_stats_free(&ed);
      return COL_UNSUPPORTED;
    }
  }
  int rc = 0;
  {
    Tmp C(db), B(db), D(db), Bt(db), X(db), Q(db), R(db), Mb(db), T(db), x(db);
    set_copy(C, eb.cs.ESV);
    if (edelta != 0) {
      bit_boolop(C, C, ed.ESV, BOOL_OR);
      set_copy(D, ed.RSV);
      if (ed.NSV) bit_boolop(D, D, ed.NSV, BOOL_OR);
      // Tuples that delta redefines, to a value or to null, must not count through base's old
      // lists; B is the mask that removes them.
      bit_boolop(B, eb.cs.RSV, D, BOOL_ANDNOT);
    }
    if (sel != 0) {
      Open s(db, sel);
      if (s.cs.RSV)
        bit_boolop(C, C, s.cs.RSV, BOOL_AND);
      else
        vec_atomic(C, 0);
    }
    const BITS n = set_ones(C);
    c_create(R, n);
    std::vector<BITS> gone;
    ELT kept = 0;
    for (BITS j = 1; j <= n && rc == 0; j++) {
      const POSN v = bit_index2(C, j);
      vec_atomic(Bt, 0);
      const BITS kb = bit_pos2cnt(eb.cs.ESV, v);
      if (kb != 0) {
        VID l = vec_get(eb.cs.RUS, kb);
        if (edelta != 0)
          bit_boolop(Bt, l, B, BOOL_AND);
        else
          vec_copy(Bt, l);
        vec_free(l);
      }
      if (edelta != 0) {
        const BITS kd = bit_pos2cnt(ed.ESV, v);
        if (kd != 0) {
          VID l = vec_get(ed.RUS, kd);
          bit_boolop(Bt, Bt, l, BOOL_OR);
          vec_free(l);
        }
      }
      // X holds the places in t's ESV of the tuples that carry v; the lists at these places,
      // united, are the t tuples that lead to v.
      bit_cntndx(X, t.cs.ESV, Bt, 0);
      col_or_ruvs(Q, t.cs.RUS, X);
      if (set_ones(Q) != 0) {
        VID el = vec_get(R, ++kept);
        vec_copy(el, Q);
        vec_free(el);
      } else {
        // Lists are stored without gaps, so a value that no tuple reaches must leave C too.
        // Otherwise the k-th member of C would no longer name list k.
        gone.push_back(v);
      }
      if (j % 1024 == 0 && col_abort(db)) rc = COL_DEADLINE;
    }
    if (rc == 0) {
      if (!gone.empty()) {
        cast_int2bit(Mb, gone.data(), static_cast<UINT>(gone.size()), 0);
        bit_boolop(C, C, Mb, BOOL_ANDNOT);
      }
      // R was made with one element per candidate, and the unused tail is cut off so that its
      // length equals the size of C.
      if (kept < n) deletelt(R, kept + 1, n - kept);
      for (ELT k = 1; k <= kept; k++) {
        VID l = vec_get(R, k);
        bit_boolop(T, T, l, BOOL_OR);
        vec_free(l);
      }
      if (col_abort(db)) rc = COL_DEADLINE;
    }
    if (rc == 0) {
      if (set_ones(T) != 0)
        put_result(db, dst, CT_META_I, T, nullptr, nullptr, C, R);
      else
        put_result(db, dst, CT_EMPTY, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }
  if (edelta != 0) col_stats_free(&ed);
  return rc;
}

int col_build_func(CVID NSV, CVID RSV, CVID EUV, CID delta, CID base, CID sel) {
  // No selection column means everything, passed on as null. A selection column without non-null
  // tuples gives an empty set instead, and so an empty result.
  if (sel == 0) return col_build_func_i(NSV, RSV, EUV, delta, base, nullptr);
  Tmp S(RSV->dbcnum);
  {
    // The set is copied and the selection column closed before the build opens its columns, so sel
    // may be the same column as delta or base.
    Open s(RSV->dbcnum, sel);
    set_copy(S, s.cs.RSV);
  }
  return col_build_func_i(NSV, RSV, EUV, delta, base, S);
}

int col_build_inv(CVID RSV, CVID ESV, CVID RUS, CID delta, CID base, CID sel) {
  if (sel == 0) return col_build_inv_i(RSV, ESV, RUS, delta, base, nullptr);
  Tmp S(RSV->dbcnum);
  {
    // As in col_build_func, the selection is closed before delta and base are opened.
    Open s(RSV->dbcnum, sel);
    set_copy(S, s.cs.RSV);
  }
  return col_build_inv_i(RSV, ESV, RUS, delta, base, S);
}
