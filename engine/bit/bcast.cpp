// Lists translated in place through a column's mapping, in list order:
// tuples to entities (or ordinals) and entity tokens to index values. Each
// batch is cut into chunks sorted by the number looked up, so that the
// lookups walk RSV, EUV and E2I forward; results go back by record index.
#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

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

bool t2e_old = false;

// Radix passes: digits of 11 bits, at most three (keys spanning 2^33);
// wider spans and runs under RADIX_MIN records go to the comparison sort.
constexpr UINT DIGIT = 11;
constexpr UINT RADIX_MAX_PASSES = 3;
constexpr UINT RADIX_MIN = 512;

// Records of one chunk ordered by eid, ties in any order (each result goes
// back by its record's index): LSD passes over eid less the chunk's least,
// through tmp, as many as the span needs.
void radix_chunk(SORTWORK8* l, UINT n, SORTWORK8* tmp, std::vector<UINT>& cnt) {
  UBINT lo = l[0].eid, hi = lo;
  for (UINT i = 1; i < n; i++) {
    lo = std::min<UBINT>(lo, l[i].eid);
    hi = std::max<UBINT>(hi, l[i].eid);
  }
  const UINT bits = static_cast<UINT>(std::bit_width(hi - lo));
  const UINT passes = (bits + DIGIT - 1) / DIGIT;
  if (n < RADIX_MIN || passes > RADIX_MAX_PASSES) {
    chunksort_s8(l, n, n, 1);
    return;
  }
  constexpr UINT B = 1u << DIGIT;
  cnt.assign(std::size_t{B} * passes, 0);
  for (UINT i = 0; i < n; i++) {
    const UBINT k = l[i].eid - lo;
    for (UINT p = 0; p < passes; p++) cnt[p * B + ((k >> (p * DIGIT)) & (B - 1))]++;
  }
  SORTWORK8 *src = l, *dst = tmp;
  for (UINT p = 0; p < passes; p++) {
    UINT* c = cnt.data() + std::size_t{p} * B;
    UINT sum = 0;
    for (UINT d = 0; d < B; d++) sum += std::exchange(c[d], sum);
    for (UINT i = 0; i < n; i++) dst[c[((src[i].eid - lo) >> (p * DIGIT)) & (B - 1)]++] = src[i];
    std::swap(src, dst);
  }
  if (src != l) std::copy(src, src + n, l);
}

void sort_chunks(SORTWORK8* list, UINT m, UINT e, std::vector<SORTWORK8>& tmp) {
  if (t2e_old) {
    chunksort_s8(list, m, e, 1);
    return;
  }
  if (tmp.size() < std::min(m, e)) tmp.resize(std::min(m, e));
  std::vector<UINT> cnt;
  for (UINT c = 0; c < m; c += e) radix_chunk(list + c, std::min(e, m - c), tmp.data(), cnt);
}

// RSV as the one run first .. first + len - 1, if it is one.
bool one_run(CVID RSV, POSN* first, BITS* len) {
  if (t2e_old || RSV->vtype == ATOMIC_TYPE) return false;
  const BITS ones = bit_onesXL(RSV);
  if (ones == 0) return false;
  const POSN f = bit_index2(RSV, 1);
  if (bit_final(RSV) - f + 1 != ones) return false;
  *first = f;
  *len = ones;
  return true;
}

// Over an RSV spanning few tuples beside a long list (a dimension's column
// read at every row of a join), a table by tuple of the result: the list
// streamed through it in element order, no sort, no reader walk.
constexpr BITS T2E_TABLE_SPAN = 1u << 18;  // 2 MB of table: within the caches
constexpr ELT T2E_TABLE_PER = 4;          // list elements at least per table entry
constexpr UINT T2E_TABLE_STEP = 8192;

// Whether a list of n elements over RSV calls for the table.
bool t2e_table_fits(CVID RSV, ELT n) {
  if (t2e_old || bit_is_empty(RSV) || bit_onesXL(RSV) == 0) return false;
  const BITS span = bit_final(RSV) - bit_index2(RSV, 1) + 1;
  return span <= T2E_TABLE_SPAN && n / T2E_TABLE_PER >= span;
}

// false: the span or the list's length does not call for the table. The
// elements are read from S_s (X_s itself when null) and written into X_s,
// made a map of n elements first when S_s is another.
bool t2e_by_table(CVID X_s, CVID RSV, CVID EUV, ELT n, ELT* nulls, CVID S_s = nullptr) {
  T2ETable t;
  if (!cast_T2E_table_make(&t, RSV, EUV, n)) return false;
  const bool apart = S_s != nullptr && S_s != X_s;
  if (apart) {
    vec_remove(X_s, 2);
    map_create(X_s, n, t.width);
  }
  std::vector<UBINT> buf(static_cast<size_t>(std::min<ELT>(n, T2E_TABLE_STEP)));
  CCTX xc = X_s->ctxreg, sc = apart ? S_s->ctxreg : xc;
  mreg_open(xc);
  if (apart) mreg_open(sc);
  ELT z = 0;
  for (ELT a = 1; a <= n;) {
    const UINT N = static_cast<UINT>(std::min<ELT>(buf.size(), n - a + 1));
    mreg_get_range_u8(sc, a, buf.data(), N);
    z += cast_T2E_table_apply(t, buf.data(), N);
    mreg_fill_u8(xc, a, buf.data(), N);
    a += N;
  }
  if (apart) mreg_close(sc);
  mreg_close(xc);
  *nulls = z;
  return true;
}

}  // namespace

bool cast_T2E_table_make(T2ETable* t, CVID RSV, CVID EUV, ELT n) {
  if (t2e_old || bit_is_empty(RSV)) return false;
  const BITS ones = bit_onesXL(RSV);
  if (ones == 0) return false;
  const POSN lo = bit_index2(RSV, 1);
  const BITS span = bit_final(RSV) - lo + 1;
  if (span > T2E_TABLE_SPAN || n / T2E_TABLE_PER < span) return false;
  if (EUV && map_length(EUV) < ones) return false;
  t->lo = lo;
  t->tbl.assign(span, 0);
  std::vector<UBINT> vals;
  if (EUV) {
    vals.resize(ones);
    CCTX uc = EUV->ctxreg;
    mreg_open(uc);
    mreg_get_range_u8(uc, 1, vals.data(), static_cast<UINT>(ones));
    mreg_close(uc);
  }
  bcast::Ones ts(RSV);
  BITS k = 0;
  for (POSN p; (p = ts.next()) != 0; k++) t->tbl[p - lo] = EUV ? vals[k] : k + 1;
  // As wide as the largest entry: a wider map costs its readers.
  const UBINT most = *std::max_element(t->tbl.begin(), t->tbl.end());
  t->width = most < 0x100 ? 1 : most < 0x10000 ? 2 : most < 0x100000000 ? 4 : 8;
  return true;
}

ELT cast_T2E_table_apply(const T2ETable& t, UBINT* buf, UINT N) {
  const UBINT span = t.tbl.size();
  const UBINT* tbl = t.tbl.data();
  ELT z = 0;
  for (UINT i = 0; i < N; i++) {
    const UBINT d = buf[i] - t.lo;
    const UBINT v = buf[i] != 0 && d < span ? tbl[d] : 0;
    buf[i] = v;
    z += v == 0;
  }
  return z;
}

bool cast_t2e_old_set(bool on) { return std::exchange(t2e_old, on); }

bool cast_T2E_table(CVID RSV, ELT n) { return n > 1 && t2e_table_fits(RSV, n); }

bool cast_T2E_from(CVID X_s, CVID S_s, CVID RSV, CVID EUV, ELT* nulls) {
  const ELT n = map_length(S_s);
  return n > 1 && t2e_by_table(X_s, RSV, EUV, n, nulls, S_s);
}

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

namespace {

// build_result with the ordinal of tuple t given by ord(t).
template <class Ord>
UINT build_with(CCTX ctxE_s, CCTX ctxEUV, SORTWORK8* list, UBINT* xbuf, ELT offs, UINT elt, UINT N, Ord ord) {
  UINT nulls = 0, m = 0;
  for (UINT i = elt; i < elt + N; i++) {
    const BITS k = ord(POSN{list[i].eid});
    const UBINT idx = list[i].tid;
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

}  // namespace

UINT build_result(CCTX ctxE_s, CCTX ctxRSV, CCTX ctxEUV, SORTWORK8* list, UBINT* xbuf, ELT offs, UINT elt,
                  UINT N) {
  POSN prev = 0;
  BITS prevk = 0;
  // Repeated tuples reuse the ordinal without moving the reader.
  return build_with(ctxE_s, ctxEUV, list, xbuf, offs, elt, N, [&](POSN t) {
    if (t != prev) {
      prevk = breg_nextcnt(ctxRSV, t);
      prev = t;
    }
    return prevk;
  });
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
  if (ELT z = 0; t2e_by_table(X_s, RSV, EUV, n, &z)) {
    bcast::trace_at(4, "cast_T2E(): return %lu\n", static_cast<unsigned long>(z));
    return z;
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
  // Over an RSV of one run the ordinal is the tuple's distance from its
  // start: without EUV nothing is looked up and the records stay in order.
  POSN first = 0;
  BITS len = 0;
  const bool run = one_run(RSV, &first, &len);
  CCTX xc = X_s->ctxreg, rc = RSV->ctxreg;
  CCTX uc = EUV ? EUV->ctxreg : nullptr;
  mreg_open(xc);
  breg_open(rc);
  if (uc) mreg_open(uc);
  ELT nulls = 0;
  auto in_run = [first, len](POSN t) -> BITS { return t - first < len ? t - first + 1 : 0; };
  std::vector<SORTWORK8> tmp;
  for (ELT offs = 1; offs <= n; offs += sortsize) {
    const UINT m = static_cast<UINT>(std::min<ELT>(sortsize, n - offs + 1));
    for (UINT i = 0; i < m; i++) list[i] = SORTWORK8{i, offs + i};
    mreg_get_multi_s8(xc, list, m);
    if (!(run && !uc)) sort_chunks(list, m, e, tmp);
    for (UINT c = 0; c < m; c += e) {
      const UINT k = std::min(e, m - c);
      nulls += run ? build_with(xc, uc, list, xbuf, offs, c, k, in_run) : build_result(xc, rc, uc, list, xbuf, offs, c, k);
    }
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
