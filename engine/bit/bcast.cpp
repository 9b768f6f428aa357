// Lists translated in place through a column's mapping, in list order:
// tuples to entities (or ordinals) and entity tokens to index values. Each
// batch is cut into chunks sorted by the number looked up, so that the
// lookups walk RSV, EUV and E2I forward; results go back by record index.
#include <algorithm>

#include "engine/bit/bbatch.h"
#include "engine/bit/bcastint.h"
#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/sort/sort.h"

namespace {

constexpr UINT E2I_CHUNK = 8192;
constexpr ELT E2I_GROWTH = 16384;
constexpr UBINT READ_ALL_LEN = 67108864;  // longer lists read all of EUV ahead

}  // namespace

UINT t2e_chunk(ELT n, bool connect) {
  struct Band {
    ELT upto;
    UINT con, flat;
  };
  static constexpr Band BANDS[] = {
      {0x40000, 65536, 16384},       {0x100000, 262144, 65536},     {0x400000, 524288, 131072},
      {0x1000000, 1048576, 262144},  {0x4000000, 1572864, 393216},  {0x10000000, 2097152, 524288},
  };
  for (const Band& b : BANDS)
    if (n <= b.upto) return connect ? b.con : b.flat;
  return connect ? 2621440 : 655360;
}

UINT build_result(CCTX ctxE_s, CCTX ctxRSV, CCTX ctxEUV, SORTWORK8* list, UBINT* xbuf, ELT offs, UINT elt,
                  UINT N) {
  UINT nulls = 0, m = 0;
  POSN prev = 0;
  BITS prevk = 0;
  for (UINT i = elt; i < elt + N; i++) {
    const POSN t = list[i].eid;
    const UBINT idx = list[i].tid;
    // Repeated tuples reuse the ordinal without moving the reader.
    const BITS k = t == prev ? prevk : breg_nextcnt(ctxRSV, t);
    prev = t;
    prevk = k;
    if (k) {
      list[elt + m++] = SORTWORK8{idx, k};
    } else {
      xbuf[idx - elt] = 0;
      nulls++;
    }
  }
  if (ctxEUV && m) mreg_get_multi_s8(ctxEUV, list + elt, m);
  for (UINT i = elt; i < elt + m; i++) {
    xbuf[list[i].tid - elt] = list[i].eid;
    nulls += list[i].eid == 0;
  }
  mreg_fill_u8(ctxE_s, offs + elt, xbuf, N);
  return nulls;
}

ELT cast_T2E(CVID X_s, CVID RSV, CVID EUV) {
  bcast::trace_at(3, "cast_T2E(%u %u %u): enter\n", X_s->regnum, RSV->regnum, EUV ? EUV->regnum : 0u);
  const ELT n = map_length(X_s);
  if (n == 0) return 0;
  if (n == 1) {
    const POSN t = map_get(X_s, 1);
    const BITS k = t ? bit_pos2cnt(RSV, t) : 0;
    const UBINT v = k && EUV ? map_get(EUV, k) : k;
    map_put(X_s, 1, v);
    return v == 0;
  }
  if (EUV && n > READ_ALL_LEN) map_rah(EUV, nullptr, 0, 0);
  const UINT dbcnum = X_s->dbcnum;
  UINT C = 0;
  BITS* buf = batch_buffer(dbcnum, &C);
  const UINT Ce = C & ~1u;
  bcast::trace_at(5, "cast_T2E(): bbsiz: %u LEN(X_s): %lu LEN(EUV): %lu\n", Ce, static_cast<unsigned long>(n),
                  static_cast<unsigned long>(EUV ? map_length(EUV) : 0));
  UINT e = static_cast<UINT>(std::min<ELT>({n, C / 2, t2e_chunk(n, RSV->vtype == CONNECT_TYPE)}));
  UINT chunks;
  UBINT* xbuf;
  if (UBINT{e} * 8 > vec_datasize()) {
    e = std::min(e, Ce / 3);
    chunks = (Ce / e - 1) / 2;
    xbuf = buf + size_t{chunks} * e * 2;
  } else {
    xbuf = reinterpret_cast<UBINT*>(vec_datapage(dbcnum));
    chunks = (C / 2) / e;
  }
  const UINT sortsize = e * chunks;
  bcast::trace_at(2, "cast_T2E(): sortsize: %u chunksize: %u chunks: %u\n", sortsize, e, chunks);
  SORTWORK8* list = reinterpret_cast<SORTWORK8*>(buf);
  CCTX xc = X_s->ctxreg, rc = RSV->ctxreg;
  CCTX uc = EUV ? EUV->ctxreg : nullptr;
  mreg_open(xc);
  breg_open(rc);
  if (uc) mreg_open(uc);
  ELT nulls = 0;
  for (ELT offs = 1; offs <= n; offs += sortsize) {
    const UINT m = static_cast<UINT>(std::min<ELT>(sortsize, n - offs + 1));
    for (UINT i = 0; i < m; i++) list[i] = SORTWORK8{i, offs + i};
    mreg_get_multi_s8(xc, list, m);
    chunksort_s8(list, m, e, 1);
    for (UINT c = 0; c < m; c += e) nulls += build_result(xc, rc, uc, list, xbuf, offs, c, std::min(e, m - c));
  }
  if (uc) mreg_close(uc);
  breg_close(rc);
  mreg_close(xc);
  bcast::trace_at(4, "cast_T2E(): return %lu\n", static_cast<unsigned long>(nulls));
  return nulls;
}

UINT cast_E2I(CVID E_s, CVID E2I, const UINT* etoks, UINT rows) {
  if (rows == 0) return 0;
  if (bit_is_empty(E_s)) map_create(E_s, 0, 1);
  if (rows == 1) {
    const UINT t = etoks[0];
    const MVAL v = t ? map_get(E2I, t) : 0;
    map_put(E_s, map_length(E_s) + 1, v);
    return v == 0;
  }
  map_rah(E2I, nullptr, 0, 0);
  const UINT dbcnum = E_s->dbcnum;
  UBINT* xbuf = reinterpret_cast<UBINT*>(vec_datapage(dbcnum));
  UINT C = 0;
  SORTWORK8* list = reinterpret_cast<SORTWORK8*>(batch_buffer(dbcnum, &C));
  const UINT S = C / 2;
  CCTX ec = E_s->ctxreg, ic = E2I->ctxreg;
  const ELT L = mreg_open(ec);
  ec->end_count = E2I_GROWTH;
  ec->bit_index = L;
  mreg_open(ic);
  UINT nulls = 0;
  for (UINT j0 = 0; j0 < rows; j0 += S) {
    const UINT m = std::min(S, rows - j0);
    for (UINT i = 0; i < m; i++) list[i] = SORTWORK8{i, etoks[j0 + i]};
    chunksort_s8(list, m, E2I_CHUNK, 1);
    for (UINT cs = 0; cs < m; cs += E2I_CHUNK) {
      const UINT cl = std::min(E2I_CHUNK, m - cs);
      UINT z = 0;
      while (z < cl && list[cs + z].eid == 0) z++;
      if (z < cl) mreg_get_multi_s8(ic, list + cs + z, cl - z);
      // A row is null when the value appended is 0, whatever its token.
      for (UINT i = cs; i < cs + cl; i++) {
        xbuf[list[i].tid - cs] = list[i].eid;
        nulls += list[i].eid == 0;
      }
      mreg_fill_u8(ec, L + 1 + j0 + cs, xbuf, cl);
    }
  }
  mreg_close(ic);
  mreg_close(ec);
  return nulls;
}
