// Statistics of the values a map holds over a range or a selection: the
// distinct values with their counts, and the smallest, the largest or the
// widest value. 0 is "no value" and is never reported.
#include <algorithm>
#include <vector>

#include "engine/bit/bcastint.h"
#include "engine/cmp/cmp.h"
#include "engine/sort/sort.h"
#include "engine/tst/terror.h"

using namespace bcast;

UINT map_dups_ary(ELT* E_s, UINT* C_s, CCTX ctx, ELT beg, ELT len, UINT distf) {
  if (len > 0xFFFFFFFF) cor::error("map_dups_ary(): len: %lu too large\n", static_cast<unsigned long>(len));
  const UINT n = static_cast<UINT>(len);
  if (n == 0) {
    C_s[0] = 0;
    return 0;
  }
  if (n == 1) {
    E_s[0] = mreg_next(ctx, beg);
    if (E_s[0] == 0) {
      C_s[0] = 0;
      return 0;
    }
    C_s[0] = 1;
    C_s[1] = 0;
    return 1;
  }
  if (n <= 16) {
    for (UINT i = 0; i < n; i++) E_s[i] = mreg_next(ctx, beg + i);
  } else {
    for (UINT i = 0; i < n; i++) E_s[i] = beg + i;
    mreg_get_multi_u8(ctx, E_s, n);
  }
  corsort_8(E_s, n);
  UINT i = 0;
  while (i < n && E_s[i] == 0) i++;
  UINT k = 0;
  while (i < n) {
    UINT j = i + 1;
    while (j < n && E_s[j] == E_s[i]) j++;
    E_s[k] = E_s[i];
    C_s[k] = distf ? 1 : j - i;
    k++;
    i = j;
  }
  C_s[k] = 0;
  return k;
}

namespace {

// Adds the counts of a sorted batch with an end mark's room after it;
// returns the number of zeros it held.
ELT build_res(CCTX ctxC_s, CCTX ctxE_s, UBINT* list, UINT N) {
  list[N] = 0;
  UINT i = 0;
  while (i < N && list[i] == 0) i++;
  const ELT zeros = i;
  while (i < N) {
    UINT j = i + 1;
    while (list[j] == list[i]) j++;  // the end mark stops the last run
    const BITS r = breg_nextcnt(ctxE_s, list[i]);
    mreg_putnext(ctxC_s, r, mreg_next(ctxC_s, r) + (j - i));
    i = j;
  }
  return zeros;
}

}  // namespace

ELT map_dups_sel(CVID E_s, CVID C_s, CCTX ctx, CVID sel, UINT* uniqf) {
  E_s->ctx_valid = 0;
  if (sel->vtype == ATOMIC_TYPE) {
    const POSN p = sel->vvalue;
    const MVAL v = p ? mreg_next(ctx, p) : 0;
    vec_atomic(E_s, v);
    *uniqf = 1;
    return v ? 1 : 0;
  }
  UINT b;
  UBINT* buf = cast_batchbuf(sel->dbcnum, &b);
  // Up to 16 buffers' worth, the values are read and sorted once, for the
  // distinct set and the counts alike; past it twice, the counts in batches.
  const BITS total = bit_onesXL(sel);
  std::vector<UBINT> all;
  if (total >= b && total <= BITS{16} * b) {
    all.resize(total + 1);
    UINT k = 0;
    Ones ones(sel);
    for (POSN p = ones.next(); p; p = ones.next()) all[k++] = p;
    ones.close();
    mreg_get_multi_u8(ctx, all.data(), k);
    build_sorted_lsd(E_s, all.data(), k);
  }
  const ELT n = all.empty() ? map2bit_grp(E_s, ctx, sel) : total;
  const BITS d = bit_onesXL(E_s);
  if (d == 0 || d == n) {
    *uniqf = 1;
    return d;
  }
  *uniqf = 0;
  if (C_s->vtype == ATOMIC_TYPE) {
    C_s->ctx_valid = 0;
    map_create(C_s, d, 1);
  } else {
    const ELT m = map_length(C_s);
    if (m < d) insertelt(C_s, m + 1, d - m);
    if (m > d) deletelt(C_s, d + 1, m - d);
    map_zero(C_s);
  }
  CTXREG* cc = C_s->ctxreg;
  CTXREG* ec = E_s->ctxreg;
  mreg_open(cc);
  breg_open(ec);
  ELT zeros = 0;
  if (!all.empty()) {
    zeros = build_res(cc, ec, all.data(), static_cast<UINT>(n));
  } else if (n < b) {
    zeros = build_res(cc, ec, buf, static_cast<UINT>(n));
  } else {
    UINT k = 0;
    Ones ones(sel);
    auto count = [&] {
      mreg_get_multi_u8(ctx, buf, k);
      corsort_8(buf, k);
      zeros += build_res(cc, ec, buf, k);
      k = 0;
    };
    for (POSN p = ones.next(); p; p = ones.next()) {
      buf[k++] = p;
      if (k == b - 1) count();
    }
    ones.close();
    if (k) count();
  }
  breg_close(ec);
  mreg_close(cc);
  return n - zeros;
}

namespace {

using Kernel = MVAL (*)(const UBINT* list, UINT N);

MVAL mreg_minval(const UBINT* list, UINT N) {
  MVAL m = 0;
  for (UINT i = 0; i < N; i++)
    if (list[i] && (m == 0 || list[i] < m)) m = list[i];
  return m;
}

MVAL mreg_maxval(const UBINT* list, UINT N) {
  MVAL m = 0;
  for (UINT i = 0; i < N; i++) m = std::max(m, list[i]);
  return m;
}

MVAL mreg_bigval(const UBINT* list, UINT N) {
  MVAL m = 0;
  for (UINT i = 0; i < N && m <= 0xFFFFFFFF; i++) m |= list[i];
  return m;
}

constexpr Kernel minmaxary[4] = {nullptr, mreg_minval, mreg_maxval, mreg_bigval};

}  // namespace

MVAL mreg_minmax(CCTX ctx, CVID sel, UINT what) {
  // Entry 0 of the kernel table is empty: a what outside 1 to 3 would call
  // through it.
  if (what == 0 || what > 3) cor::error("mreg_minmax(): bad what: %u\n", what);
  const Kernel kernel = minmaxary[what];
  if (sel->vtype == ATOMIC_TYPE) return sel->vvalue ? mreg_next(ctx, sel->vvalue) : 0;
  UINT b;
  UBINT* buf = cast_batchbuf(sel->dbcnum, &b);
  VID res = nullptr;
  CTXREG* rc = nullptr;
  ELT nres = 0;
  UINT k = 0;
  Ones ones(sel);
  for (POSN p = ones.next(); p; p = ones.next()) {
    buf[k++] = p;
    if (k < b) continue;
    mreg_get_multi_u8(ctx, buf, k);
    const MVAL r = kernel(buf, k);
    k = 0;
    if (!res) {
      res = vec_gettemp(sel->dbcnum);
      map_create(res, 127, 4);
      rc = res->ctxreg;
      mreg_open(rc);
      rc->end_count = 128;
    }
    mreg_putnext(rc, ++nres, r);
    if (what == 3 && r > 0xFFFFFFFF) {
      ones.close();
      mreg_close(rc);
      vec_freetemp(res);
      return r;
    }
  }
  ones.close();
  if (k) mreg_get_multi_u8(ctx, buf, k);
  const MVAL last = kernel(buf, k);
  if (!res) return last;
  if (k) mreg_putnext(rc, ++nres, last);
  mreg_close(rc);
  VID set = vec_gettemp(sel->dbcnum);
  map2bit(set, res);
  const MVAL r = what == 1 ? bit_index2(set, 1) : bit_final(set);
  vec_freetemp(set);
  vec_freetemp(res);
  return r;
}
