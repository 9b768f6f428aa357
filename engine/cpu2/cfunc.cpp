// Function and inverse forms of a meta column on a selection, entity maps
// filled from a source column, and composite keys.
#include <algorithm>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"
#include "engine/sort/sort.h"

namespace {

class Tmp {
 public:
  explicit Tmp(uint32_t db) : v_(vec_gettemp(db)) { vec_atomic(v_, 0); }
  ~Tmp() { vec_freetemp(v_); }
  Tmp(const Tmp&) = delete;
  Tmp& operator=(const Tmp&) = delete;
  operator VID() const { return v_; }

 private:
  VID v_;
};

struct Open {
  CSTATS cs{};
  Open(uint32_t db, CID id) {
    const uint32_t t = attr_ctype(col_get_attrval(db, id));
    col_stats_get(&cs, db, id, t >= CT_EMPTY && t <= CT_META_I ? type2mask[t - CT_EMPTY] : 0);
  }
  ~Open() { col_stats_free(&cs); }
  Open(const Open&) = delete;
  Open& operator=(const Open&) = delete;
};

inline BITS ones(CVID v) { return v == nullptr ? 0 : bit_ones(v); }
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
  const BITS n = ones(selT_s);
  if (n == 0) return;
  const bool took = n > col_limits.bigbuf_min && col_bigbuf_alloc(db, n / 16, 1) == 1;
  UINT sortsz = 0, bigsz = 0;
  auto* sortbuf = vec_sortbuf(db, &sortsz);
  auto* bigbuf = vec_bigbuf(db, &bigsz);
  auto* work = static_cast<SORTWORK8*>(bigsz > sortsz ? bigbuf : sortbuf);
  UINT c = std::max(bigsz, sortsz) / 2 - 1;
  if (col_limits.work_recs != 0) c = std::min<UINT>(c, static_cast<UINT>(col_limits.work_recs));
  std::vector<MVAL> E = map_values_of_bits(src.ESV);
  Tmp ords(db), chunk(db), part(db);
  CCTX dctx = EUV->ctxreg;
  for (BITS a = 1; a <= n; a += c) {
    const BITS b = std::min<BITS>(n, a + c - 1);
    bit_mask(ords, a, b + 1 - a);
    bit_cntndx(chunk, selT_s, ords, 1);
    const BITS want = b + 1 - a;
    UINT N = 0;
    for (ELT k = 1; k <= src.rus_len && N < want; k++) {
      VID list = vec_get(src.RUS, k);
      bit_boolop(part, list, chunk, BOOL_AND);
      vec_free(list);
      const BITS m = ones(part);
      for (BITS j = 1; j <= m; j++) work[N++] = SORTWORK8{E[k - 1], bit_index2(part, j)};
    }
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
  const BITS n = ones(bits);
  out.reserve(n);
  for (BITS k = 1; k <= n; k++) out.push_back(bit_index2(bits, k));
  return out;
}

void col_assign_EUV(CVID EUV, CVID RSV, CVID dstT_s, CID src, CVID srcT_s, CVID selT_s) {
  const uint32_t db = EUV->dbcnum;
  if (ones(selT_s) == 0) return;
  Open s(db, src);
  Tmp ssel(db), r(db), d(db), dsel(db);
  bit_cntndx(r, srcT_s, selT_s, 0);
  bit_cntndx(d, dstT_s, r, 1);
  bit_cntndx(dsel, RSV, d, 0);
  if (s.cs.ctype == CT_META_I) {
    col_assign_inv(EUV, dsel, s.cs, selT_s);
    return;
  }
  bit_cntndx(ssel, s.cs.RSV, selT_s, 0);
  col_assign_ents(EUV, dsel, s.cs.EUV, ssel);
}

int col_build_func_i(CVID NSV, CVID RSV, CVID EUV, CID delta, CID base, CVID selT_s) {
  const uint32_t db = RSV->dbcnum;
  Tmp dT(db), dN(db), bT(db), bN(db);
  col_filter_vecs(dT, dN, bT, bN, delta, base, selT_s);
  vec_atomic(NSV, 0);
  vec_atomic(RSV, 0);
  vec_remove(EUV, 2);
  map_create(EUV, 0, 4);
  const bool dempty = ones(dT) == 0 && ones(dN) == 0;
  const bool bempty = ones(bT) == 0 && ones(bN) == 0;
  const CID one = dempty ? base : bempty ? delta : 0;
  bool done = false;
  if (one != 0) {
    Open p(db, one);
    if (p.cs.ctype != CT_META_I) {
      VID T = dempty ? static_cast<VID>(bT) : static_cast<VID>(dT);
      VID N = dempty ? static_cast<VID>(bN) : static_cast<VID>(dN);
      const BITS cnt = ones(T);
      if (cnt != 0 && p.cs.EUV != nullptr) {
        if (cnt == map_length(p.cs.EUV)) {
          vec_copy(EUV, p.cs.EUV);
        } else {
          Tmp X(db);
          bit_cntndx(X, p.cs.RSV, T, 0);
          map_sel(EUV, p.cs.EUV, X);
        }
      }
      set_copy(RSV, T);
      set_copy(NSV, N);
      done = true;
    }
  }
  if (!done && !(dempty && bempty)) {
    bit_boolop(RSV, dT, bT, BOOL_OR);
    bit_boolop(NSV, dN, bN, BOOL_OR);
    const BITS n = ones(RSV);
    vec_remove(EUV, 2);
    map_create(EUV, n, 4);
    if (base != 0) col_assign_EUV(EUV, RSV, RSV, base, RSV, bT);
    if (delta != 0) col_assign_EUV(EUV, RSV, RSV, delta, RSV, dT);
  }
  return col_abort(db) ? COL_DEADLINE : 0;
}

int col_build_inv_i(CVID RSV, CVID ESV, CVID RUS, CID delta, CID base, CVID selT_s) {
  const uint32_t db = RSV->dbcnum;
  Tmp dT(db), dN(db), bT(db), bN(db);
  col_filter_vecs(dT, dN, bT, bN, delta, base, selT_s);
  vec_atomic(RSV, 0);
  vec_atomic(ESV, 0);
  vec_remove(RUS, 2);
  c_create(RUS, 0);
  const BITS bcnt = ones(bT), dcnt = ones(dT), cnt = std::max(bcnt, dcnt);
  if (cnt == 0) return 0;
  uint64_t want = cnt;
  if (cnt > 67108864)
    want = cnt / 4;
  else if (cnt > 16777216)
    want = cnt / 2;
  const bool took = cnt > col_limits.bigbuf_min && col_bigbuf_alloc(db, want, 0) == 1;
  int rc = 0;
  // Adds the lists of one part's selected tuples.
  auto add = [&](CID id, CVID T, bool alone) {
    Open p(db, id);
    const BITS partcnt = ones(T);
    if (p.cs.ctype == CT_META_I) {
      // No entity map: the lists met by T, cut to T.
      Tmp part(db), newE(db);
      std::vector<BITS> ents;
      std::vector<MVAL> E = map_values_of_bits(p.cs.ESV);
      for (ELT k = 1; k <= p.cs.rus_len; k++) {
        VID list = vec_get(p.cs.RUS, k);
        bit_boolop(part, list, T, BOOL_AND);
        vec_free(list);
        if (ones(part) == 0) continue;
        vec_atomic(newE, E[k - 1]);
        rus_expand(ESV, RUS, newE);
        VID dst = vec_get(RUS, bit_pos2cnt(ESV, E[k - 1]));
        bit_boolop(dst, dst, part, BOOL_OR);
        vec_free(dst);
      }
      return;
    }
    if (alone && p.cs.ctype == CT_META && partcnt == map_length(p.cs.EUV)) {
      vec_copy(ESV, p.cs.ESV);
      vec_copy(RUS, p.cs.RUS);
      return;
    }
    if (alone && partcnt > col_limits.multi_min) {
      if (map2rus_sel(ESV, RUS, p.cs.RSV, p.cs.EUV, T) != 0) rc = COL_DEADLINE;
      return;
    }
    cast_map2rus(ESV, RUS, p.cs.RSV, p.cs.EUV, T, 0);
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
  if (rc == 0 && col_abort(db)) rc = COL_DEADLINE;
  return rc;
}

void col_concat_ary(UBINT* dst, const UBINT* src, UINT N, UINT shift) {
  const UINT s = shift % 64;
  UINT i = 0;
  for (; i < N % 4; i++) dst[i] += src[i] << s;
  for (; i < N; i += 4) {
    dst[i] += src[i] << s;
    dst[i + 1] += src[i + 1] << s;
    dst[i + 2] += src[i + 2] << s;
    dst[i + 3] += src[i + 3] << s;
  }
}

int col_concat_i(CVID dstEUV, CVID srcEUV, uint32_t shift) {
  const uint32_t db = dstEUV->dbcnum;
  const ELT len = map_length(srcEUV);
  if (len == 0) return 0;
  const bool took = len > col_limits.bigbuf_min && col_bigbuf_alloc(db, len / 16, 1) == 1;
  UINT sortsz = 0, bigsz = 0;
  auto* sortbuf = vec_sortbuf(db, &sortsz);
  auto* bigbuf = vec_bigbuf(db, &bigsz);
  auto* work = static_cast<UBINT*>(bigsz > sortsz ? bigbuf : sortbuf);
  UINT a = std::max(bigsz, sortsz) / 2;
  if (col_limits.work_recs != 0) a = std::min<UINT>(a, static_cast<UINT>(col_limits.work_recs));
  UBINT* sv = work;
  UBINT* dv = work + a;
  CCTX sctx = srcEUV->ctxreg;
  CCTX dctx = dstEUV->ctxreg;
  for (ELT first = 1; first <= len; first += a) {
    const UINT N = static_cast<UINT>(std::min<ELT>(a, len + 1 - first));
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
