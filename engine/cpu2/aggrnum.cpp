// The numeric aggregate kernels: sums and averages (exact over integers),
// the median, power sums, central moments and the statistics built on
// them, per group over the group's distinct values.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/bit/broom.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cgroup.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cvalid.h"
#include "engine/cpu2/cvalues.h"
#include "engine/date/date.h"
#include "engine/str2/sblob.h"
#include "engine/tst/terror.h"

const uint32_t stat_flags[10] = {2, 4, 8, 19, 39, 79, 19, 19, 55, 95};

const NUMAFN numafns[16][3] = {
    {col_aggr_uqbd_sumavg, col_aggr_sqbd_sumavg, col_aggr_ctml_sumavg},
    {col_aggr_uqbd_sumavg, col_aggr_sqbd_sumavg, col_aggr_ctml_sumavg},
    {col_aggr_uqbd_sumavg, col_aggr_sqbd_sumavg, col_aggr_ctml_sumavg},
    {col_aggr_uqbd_sumavg, col_aggr_sqbd_sumavg, col_aggr_ctml_sumavg},
    {col_aggr_median, col_aggr_median, col_aggr_median},
    {col_aggr_statistic, col_aggr_statistic, col_aggr_statistic},
    {col_aggr_statistic, col_aggr_statistic, col_aggr_statistic},
    {col_aggr_statistic, col_aggr_statistic, col_aggr_statistic},
    {col_aggr_statistic, col_aggr_statistic, col_aggr_statistic},
    {col_aggr_statistic, col_aggr_statistic, col_aggr_statistic},
    {col_aggr_statistic, col_aggr_statistic, col_aggr_statistic},
    {col_aggr_statistic, col_aggr_statistic, col_aggr_statistic},
    {col_aggr_statistic, col_aggr_statistic, col_aggr_statistic},
    {col_aggr_statistic, col_aggr_statistic, col_aggr_statistic},
    {col_aggr_statistic, col_aggr_statistic, col_aggr_statistic},
    {col_aggr_statistic, col_aggr_statistic, col_aggr_statistic},
};

namespace {

using Dec = CNUM[XCNUM_LEN];

void dcopy(CNUM* z, const CNUM* x) {
  const size_t n = std::min<size_t>(std::strlen(reinterpret_cast<const char*>(x)), XCNUM_LEN - 1);
  std::memmove(z, x, n);
  z[n] = 0;
}
void dnum(CNUM* z, UBINT v) { ulb2ctml(z, v); }

// Extended-precision steps; results are rounded to the normal decimal once.
void xadd(CNUM* z, const CNUM* x, const CNUM* y) { xcadd(z, x, y, 1); }
void xsub(CNUM* z, const CNUM* x, const CNUM* y) { xcsub(z, x, y, 1); }
void xmul(CNUM* z, const CNUM* x, const CNUM* y) { xcmul(z, x, y, 1); }
void xdiv(CNUM* z, const CNUM* x, const CNUM* y) { xcdiv(z, x, y, 1); }

bool distinct_op(uint32_t op) { return op == 778 || op == 780; }
bool avg_op(uint32_t op) { return op == 779 || op == 780; }

// The group's distinct values and counts into Vary/Cary.
void numa_values(NUMACTX* c, bool distinct) {
  if (c->pervalue) return;
  c->nvals = 0;
  const ELT len = c->grplen;
  if (len == 0 || c->ctxEUV == nullptr) return;
  if (len < c->arysiz) {
    if (c->Vary.size() < len + 1) c->Vary.resize(len + 1);
    if (c->Cary.size() < len + 1) c->Cary.resize(len + 1);
    if (c->Cbuf.size() < len + 2) c->Cbuf.resize(len + 2);
    const UINT k = map_dups_ary(c->Vary.data(), c->Cbuf.data(), c->ctxEUV, c->grpbeg, len, distinct ? 1 : 0);
    for (UINT i = 0; i < k; i++) c->Cary[i] = c->Cbuf[i];
    c->nvals = k;
    return;
  }
  if (len == 1)
    vec_atomic(c->sel, c->grpbeg);
  else
    bit_mask(c->sel, c->grpbeg, len);
  UINT uniq = 0;
  map_dups_sel(c->V_s, c->C_s, c->ctxEUV, c->sel, &uniq);
  const std::vector<ELT> vals = grp_starts(c->V_s);
  c->nvals = vals.size();
  if (c->Vary.size() < vals.size() + 1) {
    c->Vary.resize(vals.size() + 1);
    c->Cary.resize(vals.size() + 1);
  }
  std::copy(vals.begin(), vals.end(), c->Vary.begin());
  if (uniq || distinct) {
    std::fill(c->Cary.begin(), c->Cary.begin() + vals.size(), 1);
  } else {
    const std::vector<MVAL> cnts = map_values(c->C_s);
    std::copy(cnts.begin(), cnts.begin() + std::min(cnts.size(), vals.size()), c->Cary.begin());
  }
}

UBINT total_count(const NUMACTX* c) {
  UBINT n = 0;
  for (ELT i = 0; i < c->nvals; i++) n += c->Cary[i];
  return n;
}

// The decimal of a source element: an entity less the bias, a signed
// entity, or the value store's decimal (by value id, or by LID through
// VUV when it is open).
void value_of(const NUMACTX* c, ELT id, CNUM* z) {
  if (c->typef == 0) {
    ulb2ctml(z, id - c->bias);
  } else if (c->typef == 1) {
    slb2ctml(z, static_cast<int64_t>(id) - static_cast<int64_t>(BIAS_INTEGER));
  } else {
    const VSVAL v = vs_next(c->ctxVUV, c->ctxLOV, c->ctxSDV, id);
    const uint32_t k = std::min<uint32_t>(v.len, 27);
    std::memcpy(z, v.ptr, k);
    z[k] = 0;
  }
}

// SUM over the values held, unsigned 64-bit running sums spilled into the
// decimal only when a term or the running sum would overflow.
void sum_unsigned(const NUMACTX* c, CNUM* res) {
  Dec t, u;
  dnum(res, 0);
  uint64_t run = 0;
  for (ELT i = 0; i < c->nvals; i++) {
    const uint64_t v = c->Vary[i] - c->bias, n = c->Cary[i];
    uint64_t term = v;
    if (n > 1 && v != 0) {
      if (col_log2(v) + col_log2(n) > 62) {
        dnum(t, v);
        dnum(u, n);
        cmul(t, t, u);
        cadd(res, res, t);
        continue;
      }
      term = v * n;
    }
    if (run > std::numeric_limits<uint64_t>::max() - term) {
      dnum(t, run);
      cadd(res, res, t);
      run = term;
    } else {
      run += term;
    }
  }
  dnum(t, run);
  cadd(res, res, t);
}

uint64_t abs64(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

void sum_signed(const NUMACTX* c, CNUM* res) {
  Dec t, u;
  dnum(res, 0);
  constexpr int64_t lim = std::numeric_limits<int64_t>::max();
  int64_t run = 0;
  for (ELT i = 0; i < c->nvals; i++) {
    const int64_t v = static_cast<int64_t>(c->Vary[i]) - static_cast<int64_t>(BIAS_INTEGER);
    const uint64_t n = c->Cary[i];
    int64_t term = v;
    if (n > 1 && v != 0) {
      if (col_log2(abs64(v)) + col_log2(n) > 61) {
        slb2ctml(t, v);
        dnum(u, n);
        cmul(t, t, u);
        cadd(res, res, t);
        continue;
      }
      term = v * static_cast<int64_t>(n);
    }
    int64_t s;
    if (__builtin_add_overflow(run, term, &s) || s < -lim) {
      slb2ctml(t, run);
      cadd(res, res, t);
      run = term;
    } else {
      run = s;
    }
  }
  slb2ctml(t, run);
  cadd(res, res, t);
}

void sum_decimal(const NUMACTX* c, CNUM* res) {
  Dec t, u;
  dnum(res, 0);
  for (ELT i = 0; i < c->nvals; i++) {
    value_of(c, c->Vary[i], t);
    if (c->Cary[i] > 1) {
      dnum(u, c->Cary[i]);
      cmul(t, t, u);
    }
    cadd(res, res, t);
  }
}

// The sum of the source form, divided by the count for the averages.
void sum_of(const NUMACTX* c, CNUM* res, bool avg) {
  if (c->typef == 0)
    sum_unsigned(c, res);
  else if (c->typef == 1)
    sum_signed(c, res);
  else
    sum_decimal(c, res);
  if (avg) {
    Dec n, q;
    dnum(n, total_count(c));
    xdiv(q, res, n);
    xctml2ctml(res, q);
  }
}

uint32_t sumavg(NUMACTX* c) {
  numa_values(c, distinct_op(c->aggrop));
  if (c->nvals == 0) return 0;
  sum_of(c, c->numbuf, avg_op(c->aggrop));
  return 1;
}

}  // namespace

uint32_t col_aggr_uqbd_sumavg(NUMACTX* c) { return sumavg(c); }
uint32_t col_aggr_sqbd_sumavg(NUMACTX* c) { return sumavg(c); }
uint32_t col_aggr_ctml_sumavg(NUMACTX* c) { return sumavg(c); }

uint32_t col_aggr_interval_sumavg(NUMACTX* c) {
  numa_values(c, distinct_op(c->aggrop));
  if (c->nvals == 0) return 0;
  Dec t, u;
  UBINT n = 0;
  for (ELT i = 0; i < c->nvals; i++) {
    value_of(c, c->Vary[i], t);
    if (c->Cary[i] > 1) {
      dnum(u, c->Cary[i]);
      dat_arith(t, t, u, 5, 4);
    }
    if (i == 0)
      dcopy(c->numbuf, t);
    else
      dat_arith(c->numbuf, c->numbuf, t, 3, 4);
    n += c->Cary[i];
  }
  if (avg_op(c->aggrop)) {
    dnum(u, n);
    dat_arith(c->numbuf, c->numbuf, u, 6, 4);
  }
  return 1;
}

uint32_t col_aggr_median(NUMACTX* c) {
  numa_values(c, false);
  if (c->nvals == 0) return 0;
  const UBINT n = total_count(c);
  // The id of the value of rank r (1 up).
  auto at_rank = [&](UBINT r) {
    UBINT seen = 0;
    for (ELT i = 0; i < c->nvals; i++) {
      seen += c->Cary[i];
      if (seen >= r) return c->Vary[i];
    }
    return c->Vary[c->nvals - 1];
  };
  if (n % 2 == 1) {
    value_of(c, at_rank((n + 1) / 2), c->numbuf);
    return 1;
  }
  Dec a, b, two, q;
  value_of(c, at_rank(n / 2), a);
  value_of(c, at_rank(n / 2 + 1), b);
  dnum(two, 2);
  xadd(a, a, b);
  xdiv(q, a, two);
  xctml2ctml(c->numbuf, q);
  return 1;
}

void col_aggr_stat_sums(STATBUFS* sb, ELT cnt, uint32_t flags) {
  Dec p, t, k;
  dnum(k, cnt);
  CNUM* acc[4] = {sb->o1buf, sb->o2buf, sb->o3buf, sb->o4buf};
  dcopy(p, sb->numbuf);
  for (uint32_t j = 0; j < 4; j++) {
    if (flags >> j == 0) break;
    if (j > 0) xmul(p, p, sb->numbuf);
    if (!(flags & (1u << j))) continue;
    if (cnt > 1)
      xmul(t, p, k);
    else
      dcopy(t, p);
    xadd(acc[j], acc[j], t);
  }
}

uint32_t col_aggr_statistic(NUMACTX* c) {
  numa_values(c, false);
  if (c->nvals == 0) return 0;
  const uint32_t op = c->aggrop;
  const UBINT n = total_count(c);
  Dec N, r;
  dnum(N, n);
  if (op == 792) {
    // The mean deviation: the sum of c |v - a| over the same values.
    Dec a, t, u, s;
    sum_of(c, a, true);
    dnum(s, 0);
    for (ELT i = 0; i < c->nvals; i++) {
      value_of(c, c->Vary[i], t);
      xsub(t, t, a);
      if (t[0] < 0x80) xcneg(t, t);
      if (c->Cary[i] > 1) {
        dnum(u, c->Cary[i]);
        xmul(t, t, u);
      }
      xadd(s, s, t);
    }
    xdiv(r, s, N);
    xctml2ctml(c->numbuf, r);
    return 1;
  }
  STATBUFS sb;
  for (CNUM* b : {sb.o1buf, sb.o2buf, sb.o3buf, sb.o4buf}) dnum(b, 0);
  const uint32_t flags = c->flags;
  for (ELT i = 0; i < c->nvals; i++) {
    value_of(c, c->Vary[i], sb.numbuf);
    col_aggr_stat_sums(&sb, c->Cary[i], flags & 0xF);
  }
  const CNUM *o1 = sb.o1buf, *o2 = sb.o2buf, *o3 = sb.o3buf, *o4 = sb.o4buf;
  Dec m2, m3, m4, t, u, v, w;
  for (CNUM* b : {m2, m3, m4}) dnum(b, 0);
  if ((flags & 0x10) && n > 1) {  // (n o2 - o1^2) / n^2
    xmul(t, N, o2);
    xmul(u, o1, o1);
    xsub(t, t, u);
    xmul(u, N, N);
    xdiv(m2, t, u);
  }
  if ((flags & 0x20) && n > 2) {  // (n^2 o3 - 3 n o1 o2 + 2 o1^3) / n^3
    Dec three, two;
    dnum(three, 3);
    dnum(two, 2);
    xmul(w, N, N);
    xmul(t, w, o3);
    xmul(u, N, o1);
    xmul(u, u, o2);
    xmul(u, u, three);
    xsub(t, t, u);
    xmul(u, o1, o1);
    xmul(u, u, o1);
    xmul(u, u, two);
    xadd(t, t, u);
    xmul(w, w, N);
    xdiv(m3, t, w);
  }
  if ((flags & 0x40) && n > 3) {  // (n^3 o4 - 4 n^2 o1 o3 + 6 n o1^2 o2 - 3 o1^4) / n^4
    Dec k3, k4, k6, n2;
    dnum(k3, 3);
    dnum(k4, 4);
    dnum(k6, 6);
    xmul(n2, N, N);
    xmul(w, n2, N);
    xmul(t, w, o4);
    xmul(u, n2, o1);
    xmul(u, u, o3);
    xmul(u, u, k4);
    xsub(t, t, u);
    xmul(v, o1, o1);  // o1^2
    xmul(u, N, v);
    xmul(u, u, o2);
    xmul(u, u, k6);
    xadd(t, t, u);
    xmul(u, v, v);
    xmul(u, u, k3);
    xsub(t, t, u);
    xmul(w, n2, n2);
    xdiv(m4, t, w);
  }
  auto variance = [&](CNUM* z) {  // n / (n - 1) m2
    Dec one, d;
    dnum(one, 1);
    xsub(d, N, one);
    xmul(z, N, m2);
    xdiv(z, z, d);
  };
  auto done = [&](const CNUM* x) {
    xctml2ctml(c->numbuf, x);
    return 1u;
  };
  switch (op) {
    case 782: return done(o2);
    case 783: return done(o3);
    case 784: return done(o4);
    default: break;
  }
  dnum(r, 0);
  if (c->nvals == 1) return done(r);
  switch (op) {
    case 785: return done(m2);
    case 786: return done(m3);
    case 787: return done(m4);
    case 788:
      if (n > 1) variance(r);
      return done(r);
    case 789:
      if (n > 1) {
        variance(t);
        xctml2ctml(u, t);
        celem(c->numbuf, u, 23);
        return 1;
      }
      return done(r);
    case 790:
      if (n >= 3) {  // n^2 m3 / ((n-1)(n-2)) / s^3
        Dec one, two, a, b, s, s3;
        dnum(one, 1);
        dnum(two, 2);
        xsub(a, N, one);
        xsub(b, N, two);
        xmul(a, a, b);
        xmul(t, N, N);
        xmul(t, t, m3);
        xdiv(t, t, a);
        variance(v);
        xctml2ctml(u, v);
        celem(s, u, 23);
        xmul(s3, v, s);
        xdiv(r, t, s3);
      }
      return done(r);
    case 791:
      if (n >= 4) {  // n^2 ((n+1) m4 - 3 (n-1) m2^2) / ((n-1)(n-2)(n-3)) / s^4
        Dec one, two, three, a, b, d, e;
        dnum(one, 1);
        dnum(two, 2);
        dnum(three, 3);
        xadd(a, N, one);
        xmul(a, a, m4);
        xsub(b, N, one);
        xmul(d, m2, m2);
        xmul(d, d, b);
        xmul(d, d, three);
        xsub(a, a, d);
        xmul(t, N, N);
        xmul(t, t, a);
        xsub(d, N, two);
        xmul(e, b, d);
        xsub(d, N, three);
        xmul(e, e, d);
        xdiv(t, t, e);
        variance(v);
        xmul(v, v, v);
        xdiv(r, t, v);
      }
      return done(r);
    default: cor::error("col_aggr_statistic(): bad op: %u\n", op);
  }
}

void numa_open(NUMACTX* c, uint32_t db, uint32_t op, uint32_t sdtype, uint64_t sdbias, CID sdom, CCTX ctxEUV) {
  c->aggrop = op;
  c->flags = op >= 782 && op <= 791 ? stat_flags[op - 782] : 0;
  c->bias = sdbias;
  c->typef = sdtype == 168 ? 3 : sdtype == 0 || sdtype == DT_NATURAL ? 0 : sdtype == DT_INTEGER ? 1 : 2;
  if (col_limits.aggr_ary != 0) {
    c->arysiz = col_limits.aggr_ary;
  } else {
    UINT S = 0;
    vec_sortbuf(db, &S);
    c->arysiz = 2 * static_cast<uint64_t>(S) / 3;
  }
  c->grpbeg = c->grplen = c->nvals = 0;
  c->pervalue = false;
  c->ctxEUV = ctxEUV;
  c->V_s = vec_gettemp(db);
  c->C_s = vec_gettemp(db);
  c->sel = vec_gettemp(db);
  vec_atomic(c->V_s, 0);
  vec_atomic(c->C_s, 0);
  vec_atomic(c->sel, 0);
  c->ctxVUV = c->ctxLOV = c->ctxSDV = nullptr;
  c->VUV = c->LOV = c->SDV = nullptr;
  c->dom = CSTATS{};
  if (c->typef >= 2 && sdom != 0) {
    col_stats_get(&c->dom, db, sdom, 0x20);
    if (op == 781) c->VUV = vec_get(c->dom.VSV, 1);
    c->SDV = vec_get(c->dom.VSV, 2);
    c->LOV = vec_get(c->dom.VSV, 3);
    c->ctxVUV = c->VUV ? c->VUV->ctxreg : nullptr;
    c->ctxLOV = c->LOV->ctxreg;
    c->ctxSDV = c->SDV->ctxreg;
    vs_open(c->ctxVUV, c->ctxLOV, c->ctxSDV);
  }
}

void numa_close(NUMACTX* c) {
  if (c->LOV != nullptr) {
    vs_close(c->ctxVUV, c->ctxLOV, c->ctxSDV);
    vec_release(c->LOV);
    vec_release(c->SDV);
    if (c->VUV) vec_release(c->VUV);
    col_stats_free(&c->dom);
    c->LOV = c->SDV = c->VUV = nullptr;
  }
  vec_freetemp(c->sel);
  vec_freetemp(c->C_s);
  vec_freetemp(c->V_s);
}

namespace {

// Tables kept between calls, shared by every session. An entity's value in
// a domain changes only where its number is freed and given again (a
// deletion, an emptying, a removal, a remount), never by an addition: a
// table of src's entities holds while sdom's meanings and src's changes
// stand, one of every entity of sdom while sdom's changes do. Stamps are
// read under the caller's locks, the table never changes once made, and a
// mount drops them all (its epoch besides, for a call that began before).
struct Kept {
  CID sdom = 0, src = 0;  // src 0: every entity of sdom
  uint64_t epoch = 0, dstamp = 0, sstamp = 0;
  BITS n = 0;
  POSN top = 0;
  uint64_t bytes = 0, used = 0;
  std::shared_ptr<const DecTable> table;
};

std::mutex kept_mu;
std::vector<Kept> kept_tabs;
uint64_t kept_bytes = 0, kept_tick = 0;
std::atomic<uint64_t> kept_epoch{0}, dec_converts{0};

// Bytes of memory the system still has for us (0: unknown).
uint64_t mem_available() {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) return 0;
  char line[128];
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) break;
  std::fclose(f);
  return static_cast<uint64_t>(kb) * 1024;
}

void kept_erase(size_t i) {
  kept_bytes -= kept_tabs[i].bytes;
  kept_tabs[i] = std::move(kept_tabs.back());
  kept_tabs.pop_back();
}

// The kept table of this key and stamps; a stale one of the key is dropped.
std::shared_ptr<const DecTable> kept_find(const Kept& k) {
  std::lock_guard<std::mutex> g(kept_mu);
  for (size_t i = 0; i < kept_tabs.size(); i++) {
    Kept& e = kept_tabs[i];
    if (e.sdom != k.sdom || e.src != k.src) continue;
    if (e.epoch == k.epoch && e.dstamp == k.dstamp && e.sstamp == k.sstamp && e.n == k.n && e.top == k.top) {
      e.used = ++kept_tick;
      return e.table;
    }
    kept_erase(i);
    return nullptr;
  }
  return nullptr;
}

// Kept within the budget, the least recently used tables dropped for it;
// all of them when memory runs short.
void kept_store(Kept k) {
  const uint64_t avail = mem_available();
  uint64_t budget = col_limits.kept_ints;
  if (avail != 0) budget = std::min(budget, avail / 8);
  std::lock_guard<std::mutex> g(kept_mu);
  if (k.epoch != kept_epoch.load()) return;
  for (size_t i = 0; i < kept_tabs.size(); i++)
    if (kept_tabs[i].sdom == k.sdom && kept_tabs[i].src == k.src) {
      kept_erase(i);
      break;
    }
  while (!kept_tabs.empty() && kept_bytes + k.bytes > budget) {
    size_t old = 0;
    for (size_t i = 1; i < kept_tabs.size(); i++)
      if (kept_tabs[i].used < kept_tabs[old].used) old = i;
    kept_erase(old);
  }
  if (k.bytes > budget) return;
  k.used = ++kept_tick;
  kept_bytes += k.bytes;
  kept_tabs.push_back(std::move(k));
}

bool permanent(uint32_t db, CID id) {
  const uint32_t sc = attr_scope(col_get_attrval(db, id));
  return sc == 1 || sc == 2;
}

}  // namespace

uint64_t col_aggr_dec_converts() { return dec_converts.load(); }

void col_aggr_kept_drop() {
  std::vector<Kept> gone;
  {
    std::lock_guard<std::mutex> g(kept_mu);
    kept_epoch++;
    gone.swap(kept_tabs);
    kept_bytes = 0;
  }
}

bool col_aggr_dec_ints(uint32_t db, CID sdom, CID src, uint64_t most, DecInts* ints, bool fractions) {
  ints->clear();
  if (sdom == 0) return false;
  ColOpen d(db, sdom, 0x3D);
  const CSTATS& c = d.cs;
  // The entities to convert: src's own where its inverted lists stand (its
  // entity set then names every entity its tuples hold, as the selections
  // by list rely on), else every one of the domain. A domain shared by
  // many columns holds far more values than one column reads.
  std::optional<ColOpen> s;
  if (src != 0 && attr_ctype(col_get_attrval(db, src)) == CT_META) {
    s.emplace(db, src, 0x0A);
    const CSTATS& sc = s->cs;
    if (sc.ESV == nullptr || sc.RUS == nullptr || sc.rus_len == 0 || set_ones(sc.ESV) != sc.rus_len) s.reset();
  }
  CVID from = s ? s->cs.ESV : c.RSV;
  const BITS n = set_ones(from);
  if (n == 0 || n > most) return false;
  const POSN top = bit_final(from);
  if (top > 2 * most + 64 || top > bit_final(c.RSV)) return false;
  Kept key;
  const bool keep = col_limits.kept_ints != 0 && permanent(db, sdom) && (!s || permanent(db, src));
  if (keep) {
    key.sdom = sdom;
    key.src = s ? src : 0;
    key.epoch = kept_epoch.load();
    key.dstamp = s ? col_stamps(sdom).meanings : col_stamps(sdom).changes;
    key.sstamp = s ? col_stamps(src).changes : 0;
    key.n = n;
    key.top = top;
    if (std::shared_ptr<const DecTable> t = kept_find(key)) {
      if (t->scale != 0 && !fractions) return false;
      ints->use(std::move(t));
      return true;
    }
  }
  dec_converts++;
  // The entities in use, in order, and each one's value id in the store
  // (as the decimal route maps them: an entity's number is its value id
  // only until a deletion closes the store up; 0 for one not in sdom).
  std::vector<UBINT> ev(static_cast<size_t>(n)), vid(static_cast<size_t>(n));
  {
    ColTemp E(db);
    bit2map(E, from);
    const auto read = [&](std::vector<UBINT>& out) {
      CCTX ce = static_cast<VID>(E)->ctxreg;
      mreg_open(ce);
      constexpr BITS kRead = 65536;
      for (BITS a = 0; a < n; a += kRead)
        mreg_get_range_u8(ce, a + 1, out.data() + a, static_cast<UINT>(std::min<BITS>(kRead, n - a)));
      mreg_close(ce);
    };
    read(ev);
    if (c.cflag & 0x10) {
      cast_T2E(E, c.RSV, c.EUV);
    } else {
      VID VUV = vec_get(c.VSV, 1);
      val_dom_E2V(E, c.RSV, c.EUV, c.RUS, VUV);
      vec_release(VUV);
    }
    read(vid);
  }
  // Each entity's value in entity order first, then spread over the span.
  WorkRoom<int64_t> dense = work_room<int64_t>(static_cast<size_t>(n));
  int64_t* out = dense.get();
  // Parts of the entities over the workers, each reading the store through
  // its own session's vectors and writing its own entries.
  const uint32_t parts = col_mpart_thrcnt(MP_CONVERT, n, 0, cdata.mop_cnt);
  std::vector<uint8_t> exact(parts, 1), narrow(parts, 1);
  // With fractions each entity's base-100 digits after the point, and per
  // part the most of them.
  std::vector<uint8_t> frac(fractions ? static_cast<size_t>(n) : 0);
  std::vector<int> most_frac(parts, 0);
  const VID VSV = c.VSV;
  // Ranges taken in turn by the parts (a part its processor holds back
  // leaves the rest to the others); each entry is written once.
  const uint32_t ranges = parts == 1 ? 1 : 8 * parts;
  std::atomic<uint32_t> taken{0};
  col_run_parts(db, parts, [&](uint32_t wdb, uint32_t part) -> int {
    std::optional<ColOpen> w;
    VID vsv = VSV;
    if (wdb != db) {
      w.emplace(wdb, sdom, 0x20);
      vsv = w->cs.VSV;
    }
    VID SDV = vec_get(vsv, 2), LOV = vec_get(vsv, 3);
    vs_open(nullptr, LOV->ctxreg, SDV->ctxreg);
    Dec x;
    bool all = true, wide = false;
    int mf = 0;
    for (uint32_t r = 0; all && (r = taken.fetch_add(1, std::memory_order_relaxed)) < ranges;) {
      const BITS b = n * (r + 1) / ranges;
      for (BITS i = n * r / ranges; i < b && all; i++) {
        const VSVAL v = vid[i] != 0 ? vs_next(nullptr, LOV->ctxreg, SDV->ctxreg, vid[i]) : VSVAL{};
        const uint32_t k = std::min<uint32_t>(v.len, 27);
        if (v.ptr == nullptr) {
          all = false;
          break;
        }
        std::memcpy(x, v.ptr, k);
        x[k] = 0;
        // An integer within 64 bits is the value its binary converts back to.
        int64_t val = 0;
        if (fractions) {
          int f = 0;
          // Past 31 base-100 digits no scaled entry fits 64 bits.
          all = ctml2scaled(&val, &f, x) && f <= 31;
          frac[i] = static_cast<uint8_t>(f);
          mf = std::max(mf, f);
        } else {
          all = ctml2slb_exact(&val, x);
        }
        out[i] = val;
        wide |= val != static_cast<int32_t>(val);
      }
    }
    most_frac[part] = mf;
    vs_close(nullptr, LOV->ctxreg, SDV->ctxreg);
    vec_release(LOV);
    vec_release(SDV);
    exact[part] = all ? 1 : 0;
    narrow[part] = wide ? 0 : 1;
    return 0;
  });
  const auto every = [](const std::vector<uint8_t>& v) { return std::all_of(v.begin(), v.end(), [](uint8_t e) { return e != 0; }); };
  if (!every(exact)) return false;
  // Every entry in the unit of the most digits after the point.
  const int scale = fractions ? *std::max_element(most_frac.begin(), most_frac.end()) : 0;
  if (scale != 0) {
    std::fill(narrow.begin(), narrow.end(), 1);
    for (BITS i = 0; i < n; i++) {
      int64_t v = out[i];
      for (int f = frac[i]; f < scale; f++)
        if (__builtin_mul_overflow(v, int64_t{100}, &v)) return false;
      out[i] = v;
      if (v != static_cast<int32_t>(v)) narrow[0] = 0;
    }
  }
  auto t = std::make_shared<DecTable>();
  t->scale = scale;
  t->size = static_cast<size_t>(top) + 1;
  if (every(narrow)) {
    t->narrow = work_room<int32_t>(t->size);
    int32_t* w = t->narrow.get();
    for (BITS i = 0; i < n; i++) w[ev[i]] = static_cast<int32_t>(out[i]);
  } else {
    t->vals = work_room<int64_t>(t->size);
    int64_t* w = t->vals.get();
    for (BITS i = 0; i < n; i++) w[ev[i]] = out[i];
  }
  if (keep) {
    key.bytes = t->size * (t->narrow ? sizeof(int32_t) : sizeof(int64_t));
    key.table = t;
    kept_store(std::move(key));
  }
  ints->use(std::move(t));
  return true;
}

namespace {

// SUM (777) or AVG of cnt values (null for none) into result k, their
// total in units of 100^-scale.
int put_total(AggrOut& out, ELT k, uint32_t op, __int128 total, UBINT cnt, CNUM* numbuf, int scale = 0) {
  if (cnt == 0) {
    out.put_null(k);
    return 0;
  }
  if (op == 777 && scale == 0) return out.put_integer(k, total);
  Dec n, q;
  int128_to_dec(numbuf, total);
  cshift100(numbuf, numbuf, scale);
  if (op == 777) return out.put_number(k, numbuf);
  dnum(n, cnt);
  xdiv(q, numbuf, n);
  xctml2ctml(numbuf, q);
  return out.put_number(k, numbuf);
}

// A stretch of tuples two sets both hold: their ordinals x + 1 .. x + len
// in the first and g0 .. g0 + len - 1 in the second.
struct Stretch {
  ELT x, g0, len;
};

// Whether a and b hold the same tuples.
bool same_set(uint32_t db, CVID a, CVID b) {
  const BITS n = set_ones(a);
  if (n != set_ones(b)) return false;
  ColTemp X(db);
  bit_boolop(X, a, b, BOOL_AND);
  return set_ones(X) == n;
}

// The stretches of the tuples of a (in a's order) that b holds too.
std::vector<Stretch> shared_stretches(uint32_t db, CVID a, CVID b) {
  ColTemp X(db), A(db), B(db);
  bit_boolop(X, a, b, BOOL_AND);
  bit_cntndx(A, a, X, 0);
  bit_cntndx(B, b, X, 0);
  std::vector<std::pair<POSN, ELT>> ra, rb;
  set_runs(A, [&ra](POSN s, ELT len) { ra.emplace_back(s, len); });
  set_runs(B, [&rb](POSN s, ELT len) { rb.emplace_back(s, len); });
  std::vector<Stretch> out;
  size_t i = 0, j = 0;
  ELT oa = 0, ob = 0;
  while (i < ra.size() && j < rb.size()) {
    const ELT len = std::min(ra[i].second - oa, rb[j].second - ob);
    out.push_back({ra[i].first + oa - 1, rb[j].first + ob, len});
    oa += len;
    ob += len;
    if (oa == ra[i].second) i++, oa = 0;
    if (ob == rb[j].second) j++, ob = 0;
  }
  return out;
}

// Each group's total and count of an integer source read in tuple order,
// each value added to the group of its tuple's position (the same exact
// totals the positions' order gives).
int sums_by_tuple(const AGGRINFO* ai, const CSTATS& src, uint32_t typef, uint64_t bias, std::vector<__int128>& total,
                  std::vector<UBINT>& cnt) {
  const int64_t* ints = ai->ints != nullptr ? ai->ints->vals : nullptr;
  const int32_t* narrow = ai->ints != nullptr ? ai->ints->narrow : nullptr;
  const size_t nints = ai->ints != nullptr ? ai->ints->size : 0;
  // An expression's values by ordinal of src.RSV, in place of its map.
  const int64_t* direct = ai->exvals != nullptr ? ai->exvals->vals.get() : nullptr;
  const uint32_t db = ai->dbcnum;
  const std::vector<ELT> starts = grp_starts(ai->grpP_s);
  const ELT groups = ai->grpcnt;
  if (starts.size() != groups + 1) cor::error("sums_by_tuple(): %lu starts for %lu groups\n",
                                              static_cast<unsigned long>(starts.size()), static_cast<unsigned long>(groups));
  total.assign(groups, 0);
  cnt.assign(groups, 0);
  const ELT n = direct != nullptr ? ai->exvals->n
                : src.EUV == nullptr || src.EUV->vtype == ATOMIC_TYPE ? 0 : map_length(src.EUV);
  if (n == 0) return 0;
  // The group of a position: from a table over blocks of 2^shift
  // positions, then the starts between the block's first and last group.
  // Some 32 blocks a group (within 2^18 blocks, at least 2 a group), so a
  // block rarely holds a group's end and the search is rarely taken: it
  // mispredicts, one tuple in two with 2 blocks a group.
  const ELT L = starts.back() - 1;
  const ELT want = std::min<ELT>(32 * groups, std::max<ELT>(2 * groups, ELT{1} << 18));
  uint32_t shift = 0;
  while ((L >> (shift + 1)) >= want) shift++;
  const size_t blocks = static_cast<size_t>((L >> shift) + 2);
  std::vector<uint32_t> tab_of_blocks(blocks);
  for (size_t b = 0, k = 0; b < blocks; b++) {
    const ELT p = (static_cast<ELT>(b) << shift) + 1;
    while (k + 1 < groups && starts[k + 1] <= p) k++;
    tab_of_blocks[b] = static_cast<uint32_t>(k);
  }
  const ELT* st = starts.data();
  auto group_of = [&](ELT p) -> size_t {
    const size_t b = static_cast<size_t>((p - 1) >> shift);
    size_t k = tab_of_blocks[b];
    const size_t hi = tab_of_blocks[b + 1];
    if (k == hi) return k;
    return static_cast<size_t>(std::upper_bound(st + k + 1, st + hi + 1, p) - st) - 1;
  };
  // The source's ordinals run along with the grouping's: all of them when
  // the tuples are the same (in parts over the workers when the grouping
  // is reached by its id), else the stretches of the tuples both hold.
  const bool same = same_set(db, src.RSV, ai->grpT_s);
  constexpr UINT kAggrnumBatch = 4096;
  // Per stretch the ordinals x + 1 .. of the source and g0 .. of the
  // positions, len of them.
  const auto run = [&](CVID euv, CVID pmap, uint32_t wdb, const Stretch* sts, size_t nst, std::vector<__int128>& tot,
                       std::vector<UBINT>& num) -> int {
    ELT most = 0;
    for (size_t j = 0; j < nst; j++) most = std::max(most, sts[j].len);
    std::vector<UBINT> ev(std::min<ELT>(kAggrnumBatch, most)), pv(ev.size());
    // Entries of up to four bytes, as maps of entities and positions below
    // 2^32 store them, are read without widening (the 8-byte copy was a
    // quarter of the sums' time).
    std::vector<UINT> ev4(ev.size()), pv4(ev.size());
    CCTX ce = direct != nullptr ? nullptr : euv->ctxreg, cp = pmap->ctxreg;
    if (ce) mreg_open(ce);
    mreg_open(cp);
    int r = 0;
    // The values' table spans the domain's entities, past the caches: each
    // tuple's read is a miss unless asked for ahead.
    // 32-bit values add into 64-bit totals first where fewer than 2^32 of
    // them come (no total can pass 2^63), merged into the exact ones after.
    ELT all = 0;
    for (size_t j = 0; j < nst; j++) all += sts[j].len;
    std::vector<int64_t> t64;
    if (narrow != nullptr && all < (ELT{1} << 32) && all >= groups) t64.assign(groups, 0);
    // The loop's sizes and tables in locals: its counts' stores would
    // otherwise make the compiler read them again every tuple.
    const auto sum = [&](const auto* tab, const auto* e8, const auto* p8, UINT N) {
      constexpr UINT kAhead = 48;
      const size_t lim = nints;
      const uint32_t* bt = tab_of_blocks.data();
      const uint32_t sh = shift;
      int64_t* t6 = t64.empty() ? nullptr : t64.data();
      __int128* t8 = tot.data();
      UBINT* nu = num.data();
      for (UINT i = 0; i < N; i++) {
        if (i + kAhead < N && e8[i + kAhead] < lim) __builtin_prefetch(tab + e8[i + kAhead]);
        const UBINT e = e8[i];
        if (e == 0 || e >= lim)
          cor::error("sums_by_tuple(): entity %lu outside the domain\n", static_cast<unsigned long>(e));
        const ELT p = p8[i];
        const size_t b = static_cast<size_t>((p - 1) >> sh);
        size_t k = bt[b];
        if (k != bt[b + 1]) k = group_of(p);
        if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<decltype(tab)>>, int32_t>) {
          if (t6 != nullptr)
            t6[k] += tab[e];
          else
            t8[k] += tab[e];
        } else {
          t8[k] += tab[e];
        }
        nu[k]++;
      }
    };
    for (size_t j = 0; j < nst && r == 0; j++) {
    const ELT x = sts[j].x, g0 = sts[j].g0, len = sts[j].len;
    for (ELT a = 0; a < len && r == 0;) {
      const UINT N = static_cast<UINT>(std::min<ELT>(kAggrnumBatch, len - a));
      if (direct != nullptr) {
        mreg_get_range_u8(cp, g0 + a, pv.data(), N);
        const int64_t* v = direct + x + a;
        for (UINT i = 0; i < N; i++) {
          const size_t k = group_of(pv[i]);
          tot[k] += v[i];
          num[k]++;
        }
        a += N;
        if (N == kAggrnumBatch && col_abort(wdb)) r = COL_DEADLINE;
        continue;
      }
      if (typef == 2 && narrow != nullptr && mreg_get_range_u4(ce, x + a + 1, ev4.data(), N)) {
        if (mreg_get_range_u4(cp, g0 + a, pv4.data(), N)) {
          sum(narrow, ev4.data(), pv4.data(), N);
        } else {
          mreg_get_range_u8(cp, g0 + a, pv.data(), N);
          sum(narrow, ev4.data(), pv.data(), N);
        }
        a += N;
        if (N == kAggrnumBatch && col_abort(wdb)) r = COL_DEADLINE;
        continue;
      }
      mreg_get_range_u8(ce, x + a + 1, ev.data(), N);
      mreg_get_range_u8(cp, g0 + a, pv.data(), N);
      if (typef == 2) {
        if (narrow != nullptr)
          sum(narrow, ev.data(), pv.data(), N);
        else
          sum(ints, ev.data(), pv.data(), N);
      } else if (typef == 0) {
        for (UINT i = 0; i < N; i++) {
          const size_t k = group_of(pv[i]);
          tot[k] += static_cast<__int128>(ev[i] - bias);
          num[k]++;
        }
      } else {
        for (UINT i = 0; i < N; i++) {
          const size_t k = group_of(pv[i]);
          tot[k] += static_cast<__int128>(static_cast<int64_t>(ev[i]) - static_cast<int64_t>(BIAS_INTEGER));
          num[k]++;
        }
      }
      a += N;
      if (N == kAggrnumBatch && col_abort(wdb)) r = COL_DEADLINE;
    }
    }
    mreg_close(cp);
    if (ce) mreg_close(ce);
    for (size_t k = 0; k < t64.size(); k++) tot[k] += t64[k];
    return r;
  };
  if (!same) {
    const std::vector<Stretch> sts = shared_stretches(db, src.RSV, ai->grpT_s);
    return run(src.EUV, ai->grpEUV, db, sts.data(), sts.size(), total, cnt);
  }
  const uint32_t parts = ai->bytuple == 2 ? col_grouped_parts(n, groups, cdata.mop_cnt) : 1;
  std::vector<std::vector<__int128>> tots(parts);
  std::vector<std::vector<UBINT>> nums(parts);
  const CID sid = src.self, gid = ai->grps;
  // Ranges taken in turn by the parts, each adding into its own totals
  // (merged after: integer totals are the same in any order), so a part
  // its processor holds back leaves the rest to the others.
  const uint32_t ranges = parts == 1 ? 1 : 8 * parts;
  std::atomic<uint32_t> taken{0};
  const int rc = col_run_parts(db, parts, [&](uint32_t wdb, uint32_t part) -> int {
    tots[part].assign(groups, 0);
    nums[part].assign(groups, 0);
    const bool own = wdb != db;
    CSTATS s{}, gs{};
    if (own) {
      if (direct == nullptr) col_stats_get(&s, wdb, sid, 0x04);
      col_stats_get(&gs, wdb, gid, 0x04);
    }
    int r = 0;
    for (uint32_t k = 0; r == 0 && (k = taken.fetch_add(1, std::memory_order_relaxed)) < ranges;) {
      const ELT a = n * k / ranges, b = n * (k + 1) / ranges;
      const Stretch one{a, a + 1, b - a};
      if (b > a) r = run(own ? s.EUV : src.EUV, own ? gs.EUV : ai->grpEUV, wdb, &one, 1, tots[part], nums[part]);
    }
    if (own) {
      col_stats_free(&gs);
      if (direct == nullptr) col_stats_free(&s);
    }
    return r;
  });
  for (uint32_t part = 0; part < parts; part++)
    for (ELT k = 0; k < groups; k++) {
      total[k] += tots[part][k];
      cnt[k] += nums[part][k];
    }
  return rc;
}

// The total and count of every value of a source's entity map (one group
// holding all its tuples): ranges of it in turn over the workers, their
// totals merged after (exact integers: any order).
int sums_whole(const AGGRINFO* ai, const CSTATS& src, uint32_t typef, uint64_t bias, std::vector<__int128>& total,
               std::vector<UBINT>& cnt) {
  const int64_t* ints = ai->ints != nullptr ? ai->ints->vals : nullptr;
  const int32_t* narrow = ai->ints != nullptr ? ai->ints->narrow : nullptr;
  const size_t lim = ai->ints != nullptr ? ai->ints->size : 0;
  const int64_t* direct = ai->exvals != nullptr ? ai->exvals->vals.get() : nullptr;
  const uint32_t db = ai->dbcnum;
  total.assign(1, 0);
  cnt.assign(1, 0);
  const ELT n = direct != nullptr ? ai->exvals->n
                : src.EUV == nullptr || src.EUV->vtype == ATOMIC_TYPE ? 0 : map_length(src.EUV);
  if (n == 0) return 0;
  // The stretches of the map the group holds: all of it, or where the
  // group's tuples are the source's.
  std::vector<Stretch> sts;
  if (n == set_ones(src.RSV) && same_set(db, src.RSV, ai->grpT_s))
    sts.push_back({0, 1, n});
  else
    sts = shared_stretches(db, src.RSV, ai->grpT_s);
  ELT held = 0;
  for (const Stretch& t : sts) held += t.len;
  if (held == 0) return 0;
  const uint32_t parts = col_mpart_thrcnt(MP_GROUP, held, 1, cdata.mop_cnt);
  const uint32_t ranges = parts == 1 ? 1 : 8 * parts;
  // Range q: the stretches from the one holding its first ordinal on.
  std::vector<ELT> before(sts.size() + 1, 0);
  for (size_t j = 0; j < sts.size(); j++) before[j + 1] = before[j] + sts[j].len;
  std::vector<__int128> tots(parts, 0);
  std::vector<UBINT> nums(parts, 0);
  std::atomic<uint32_t> taken{0};
  const CID sid = src.self;
  constexpr UINT kAggrnumBatch = 4096;
  const int rc = col_run_parts(db, parts, [&](uint32_t wdb, uint32_t part) -> int {
    CSTATS own{};
    VID euv = src.EUV;
    if (wdb != db && direct == nullptr) {
      col_stats_get(&own, wdb, sid, 0x04);
      euv = own.EUV;
    }
    std::vector<UBINT> e8(kAggrnumBatch);
    std::vector<UINT> e4(kAggrnumBatch);
    CCTX ce = direct != nullptr ? nullptr : euv->ctxreg;
    if (ce) mreg_open(ce);
    __int128 tot = 0;
    UBINT num = 0;
    int r = 0;
    const auto from = [&](const auto* tab, const auto* ev, UINT N) {
      // 32-bit entries add into a 64-bit total first: fewer than 2^31 of
      // them in a batch.
      int64_t t64 = 0;
      __int128 t128 = 0;
      for (UINT i = 0; i < N; i++) {
        constexpr UINT kAhead = 48;
        if (i + kAhead < N && ev[i + kAhead] < lim) __builtin_prefetch(tab + ev[i + kAhead]);
        const UBINT e = ev[i];
        if (e == 0 || e >= lim) cor::error("sums_whole(): entity %lu outside the domain\n", static_cast<unsigned long>(e));
        if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<decltype(tab)>>, int32_t>)
          t64 += tab[e];
        else
          t128 += tab[e];
      }
      tot += t64 + t128;
      num += N;
    };
    for (uint32_t q = 0; r == 0 && (q = taken.fetch_add(1, std::memory_order_relaxed)) < ranges;) {
      // The q-th range of the held ordinals, stretch by stretch.
      const ELT qa = held * q / ranges, qb = held * (q + 1) / ranges;
      size_t j = static_cast<size_t>(std::upper_bound(before.begin(), before.end(), qa) - before.begin()) - 1;
      for (ELT h = qa; h < qb && r == 0 && j < sts.size(); j++) {
      const ELT a = sts[j].x + (h - before[j]), b = sts[j].x + std::min(qb, before[j + 1]) - before[j];
      h = std::min(qb, before[j + 1]);
      for (ELT p = a; p < b && r == 0;) {
        const UINT N = static_cast<UINT>(std::min<ELT>(kAggrnumBatch, b - p));
        if (direct != nullptr) {
          __int128 t128 = 0;
          for (UINT i = 0; i < N; i++) t128 += direct[p + i];
          tot += t128;
          num += N;
        } else if (typef == 2 && narrow != nullptr && mreg_get_range_u4(ce, p + 1, e4.data(), N)) {
          from(narrow, e4.data(), N);
        } else {
          mreg_get_range_u8(ce, p + 1, e8.data(), N);
          if (typef == 2 && narrow != nullptr) {
            from(narrow, e8.data(), N);
          } else if (typef == 2) {
            from(ints, e8.data(), N);
          } else {
            for (UINT i = 0; i < N; i++)
              tot += typef == 0 ? static_cast<__int128>(e8[i] - bias)
                                : static_cast<__int128>(static_cast<int64_t>(e8[i]) - static_cast<int64_t>(BIAS_INTEGER));
            num += N;
          }
        }
        p += N;
        if (N == kAggrnumBatch && col_abort(wdb)) r = COL_DEADLINE;
      }
      }
    }
    if (ce) mreg_close(ce);
    if (wdb != db && direct == nullptr) col_stats_free(&own);
    tots[part] = tot;
    nums[part] = num;
    return r;
  });
  for (uint32_t part = 0; part < parts; part++) {
    total[0] += tots[part];
    cnt[0] += nums[part];
  }
  return rc;
}

}  // namespace

int col_aggr_numeric(AGGRINFO* ai, uint64_t* nulcnt, uint32_t* maxlen) {
  const uint32_t db = ai->dbcnum, op = ai->aggrop;
  *nulcnt = 0;
  *maxlen = 0;
  if (ai->bytuple) {
    ColOpen s(db, ai->src, 0x05);
    // An expression's values: the tuples they stand at in place of src's.
    if (ai->exvals != nullptr) s.cs.RSV = ai->exvals->R;
    const uint32_t typef = ai->ints != nullptr ? 2 : ai->sdtype == 0 || ai->sdtype == DT_NATURAL ? 0 : 1;
    std::vector<__int128> total;
    std::vector<UBINT> cnt;
    int rc = ai->bytuple == 3 ? sums_whole(ai, s.cs, typef, ai->sdbias, total, cnt)
                              : sums_by_tuple(ai, s.cs, typef, ai->sdbias, total, cnt);
    if (rc == 0 && col_abort(db)) rc = COL_DEADLINE;
    AggrOut out(db, ai->E_s, ai->vals, ai->ddtype, ai->ddbias, ai->grpcnt);
    CNUM numbuf[XCNUM_LEN];
    const int scale = ai->exvals != nullptr ? ai->exvals->scale : ai->ints != nullptr ? ai->ints->scale : 0;
    for (ELT k = 1; k <= ai->grpcnt && rc == 0; k++)
      rc = put_total(out, k, op, total[k - 1], cnt[k - 1], numbuf, scale);
    *maxlen = out.close();
    *nulcnt = ai->grpcnt - out.valued;
    return rc;
  }
  if (ai->sdtype == 168 && (op < 777 || op > 780)) cor::error("col_aggr_numeric(): bad INTERVAL op: %x\n", op);
  const bool sv = ai->sdom != 0 && ai->sdtype != DT_NATURAL && ai->sdtype != DT_INTEGER;
  ColOpen s(db, ai->src, 0x05);
  const ELT len = s.cs.EUV == nullptr || s.cs.EUV->vtype == ATOMIC_TYPE ? 0 : map_length(s.cs.EUV);
  CCTX ce = len ? s.cs.EUV->ctxreg : nullptr;
  if (ce) mreg_open(ce);
  NUMACTX c;
  numa_open(&c, db, op, ai->sdtype, ai->sdbias, sv ? ai->sdom : 0, ai->RUSf ? nullptr : ce);
  if (ai->RUSf) {
    // One group: each value's count from its inverted list.
    std::vector<std::pair<ELT, UBINT>> recs;
    ColTemp part(db);
    const ELT lists = c_length(ai->grpRUS);
    for (ELT j = 1; j <= lists && j <= len; j++) {
      VID list = vec_get(ai->grpRUS, j);
      // Without a grouping column every valued tuple is grouped.
      BITS n;
      if (ai->grps == 0) {
        n = set_ones(list);
      } else {
        bit_boolop(part, list, ai->grpT_s, BOOL_AND);
        n = set_ones(part);
      }
      vec_free(list);
      if (n) recs.push_back({mreg_next(ce, j), distinct_op(op) ? 1 : n});
    }
    std::sort(recs.begin(), recs.end());
    c.Vary.resize(recs.size() + 1);
    c.Cary.resize(recs.size() + 1);
    for (size_t i = 0; i < recs.size(); i++) c.Vary[i] = recs[i].first, c.Cary[i] = recs[i].second;
    c.nvals = recs.size();
    c.pervalue = true;
  }
  const NUMAFN fn = c.typef == 3 ? col_aggr_interval_sumavg : numafns[op - 777][std::min<uint32_t>(c.typef, 2)];
  // SUM and AVG of integers straight from the positions: the exact total
  // the distinct values would give, without sorting them.
  const bool direct = (op == 777 || op == 779) && c.typef <= 1 && !ai->RUSf && ce != nullptr;
  std::vector<UBINT> buf(direct ? 4096 : 0);
  int rc = 0;
  {
    AggrOut out(db, ai->E_s, ai->vals, ai->ddtype, ai->ddbias, ai->grpcnt);
    if (col_abort(db)) rc = COL_DEADLINE;
    const std::vector<ELT> starts = grp_starts(ai->grpP_s);
    for (ELT k = 1; k <= ai->grpcnt && rc == 0; k++) {
      if (k > 1 && aggr_poll(db, k, 1024)) {
        rc = COL_DEADLINE;
        break;
      }
      const ELT b = k <= starts.size() ? starts[k - 1] : 0, e = k < starts.size() ? starts[k] : b;
      c.grpbeg = b;
      c.grplen = len == 0 ? 0 : e - b;
      if (direct) {
        __int128 total = 0;
        UBINT cnt = 0;
        for (ELT p = b; p < b + c.grplen;) {
          const UINT N = static_cast<UINT>(std::min<ELT>(buf.size(), b + c.grplen - p));
          for (UINT i = 0; i < N; i++) buf[i] = p + i;
          mreg_get_multi_u8(ce, buf.data(), N);
          for (UINT i = 0; i < N; i++) {
            const UBINT v = buf[i];
            if (v == 0) continue;
            cnt++;
            total += c.typef == 0 ? static_cast<__int128>(v - c.bias)
                                  : static_cast<__int128>(static_cast<int64_t>(v) - static_cast<int64_t>(BIAS_INTEGER));
          }
          p += N;
        }
        rc = put_total(out, k, op, total, cnt, c.numbuf);
      } else if (fn(&c))
        rc = out.put_number(k, c.numbuf);
      else
        out.put_null(k);
    }
    *maxlen = out.close();
    *nulcnt = ai->grpcnt - out.valued;
  }
  numa_close(&c);
  if (ce) mreg_close(ce);
  return rc;
}

namespace {

// What col_aggr_keyed_i reads of one aggregate's source.
struct KeyedSrc {
  CSTATS cs{};
  bool open = false;
  BITS n = 0;
  bool dense = false;  // its valued tuples are 1 .. n
  uint32_t typef = 0;  // SUM: 0 unsigned, 1 signed, 2 a decimal's integers
  DecInts ints;
  // An expression's values by ordinal of cs.RSV (no map; ints.scale their
  // unit).
  const int64_t* direct = nullptr;
};

constexpr EID kFuncReach = EID{1} << 16;
constexpr UINT kAggrnumBatch = 4096;
// A null tuple's slot in the table of every tuple's slot.
constexpr uint32_t kNullSlot = COL_GROUP_NONE - 1;

// One col_aggr_keyed_i call: the key opened, its group table, the sources
// (each opened once: a column's registers are shared by its opens), and
// what the counting pass leaves for the write.
struct Keyed {
  Keyed(uint32_t d, CID k, KEYAGGR* a, uint32_t count) : db(d), key(k), ag(a), m(count), kopen(d, k, 0x1F) {}
  ~Keyed() {
    for (KeyedSrc& s : src)
      if (s.open) col_stats_free(&s.cs);
  }
  Keyed(const Keyed&) = delete;
  Keyed& operator=(const Keyed&) = delete;

  uint32_t db;
  CID key;
  KEYAGGR* ag;
  uint32_t m;
  ColOpen kopen;
  const CSTATS& kc = kopen.cs;
  BITS n = 0, nulls = 0;
  bool func = false;  // a function column: no lists
  std::vector<EID> ents;
  std::vector<uint32_t> lut;
  EID lo = 0;
  size_t span = 0;
  // The counting pass's slots: a META column's groups, a function column's
  // entities' places in the table (narrowed to its groups after).
  size_t slots = 0;
  // Valued tuples 1 .. n and no nulls: a tuple's group comes from the key's
  // map at its own ordinal; else from a table of every tuple's group (gt).
  bool fast = false;
  BITS T = 0;
  std::vector<KeyedSrc> src;
  std::vector<uint32_t> which;  // per aggregate its source in src
  uint32_t parts = 1, ranges = 1;
  // Per slot its tuples and its first tuple (0: none); every tuple's slot
  // where the fast route does not apply (nulls: kNullSlot).
  WorkRoom<uint32_t> gt;
  std::vector<UBINT> cnt;
  std::vector<BITS> first;
  uint32_t fold = 0;  // the aggregate whose pass counts the groups (m: none)
  ELT lists = 0, groups = 0;

  // The slots (raw: a function column's places in the table, before its
  // groups are known) of the key's ordinals a + 1 .. a + N through the
  // table; false for an entity the build's arrays would not take.
  bool key_groups(CCTX c, ELT a, uint32_t* out, UINT N, std::vector<UBINT>& wide, bool raw) const {
    const uint32_t* tab = lut.data();
    const auto place = [&](UBINT v, uint32_t* o) {
      const UBINT e = v - lo;
      if (e >= span) return false;
      *o = raw ? static_cast<uint32_t>(e) : tab[e];
      return *o != COL_GROUP_NONE;
    };
    if (mreg_get_range_u4(c, a + 1, out, N)) {
      for (UINT i = 0; i < N; i++)
        if (!place(out[i], out + i)) return false;
      return true;
    }
    wide.resize(N);
    mreg_get_range_u8(c, a + 1, wide.data(), N);
    for (UINT i = 0; i < N; i++)
      if (!place(wide[i], out + i)) return false;
    return true;
  }
};

// The key's refusals and its group table: a META column's lists, or a
// function column's entities present, in order, where they lie within 2^16
// of each other (the group build's rule). false: the route is not taken.
bool keyed_table(Keyed& x) {
  const CSTATS& kc = x.kc;
  x.n = set_ones(kc.RSV);
  x.nulls = set_ones(kc.NSV);
  x.func = kc.ctype == CT_META_F;
  if ((kc.ctype != CT_META && !x.func) || x.n == 0 || kc.EUV == nullptr || kc.EUV->vtype == ATOMIC_TYPE ||
      map_length(kc.EUV) != x.n || x.n + x.nulls > 0xFFFFFFFFu || bit_final(kc.RSV) > 0xFFFFFFFFu)
    return false;
  if (!x.func) {
    if (!col_group_table(&kc, x.ents, x.lo, x.lut)) return false;
  } else {
    UBINT e1 = 0;
    CCTX c = kc.EUV->ctxreg;
    mreg_open(c);
    mreg_get_range_u8(c, 1, &e1, 1);
    mreg_close(c);
    x.lo = e1 - kFuncReach;
    x.lut.assign(2 * kFuncReach, COL_GROUP_NONE);
  }
  x.span = x.lut.size();
  x.slots = x.func ? x.span : x.ents.size();
  x.fast = x.nulls == 0 && bit_final(kc.RSV) == x.n;
  x.T = x.fast ? x.n : std::max<BITS>(bit_final(kc.RSV), x.nulls != 0 ? bit_final(x.kc.NSV) : 0);
  return true;
}

// The sources opened and refused, every refusal found before anything is
// written; a decimal's integers made once per source. false: the route is
// not taken.
bool keyed_sources(Keyed& x) {
  const KEYAGGR* ag = x.ag;
  x.src.reserve(x.m);
  x.which.assign(x.m, 0);
  std::vector<CID> sumdom(x.m, 0);
  for (uint32_t i = 0; i < x.m; i++) {
    const uint32_t op = ag[i].aggrop;
    if (op == 769 || (op == 775 && ag[i].src == x.key)) continue;
    if (ag[i].ex != nullptr) {
      // An expression's values: a source of its own, summed as it stands.
      if (op != 777) return false;
      x.which[i] = static_cast<uint32_t>(x.src.size());
      KeyedSrc& s = x.src.emplace_back();
      s.cs.RSV = ag[i].ex->R;
      s.n = ag[i].ex->n;
      s.dense = s.n == 0 || bit_final(s.cs.RSV) == s.n;
      s.typef = 2;
      s.ints.scale = ag[i].ex->scale;
      s.direct = ag[i].ex->vals.get();
      continue;
    }
    if (op != 772 && op != 775 && op != 777) return false;
    // FIRST keeps its source's domain, its entities read as they stand.
    if (op == 775 && ag[i].ddom != ag[i].sdom) return false;
    const uint32_t st = attr_ctype(col_get_attrval(x.db, ag[i].src));
    if (st != CT_META && st != CT_META_F) return false;
    uint32_t w = 0;
    while (w < x.src.size() && x.src[w].cs.self != ag[i].src) w++;
    if (w == x.src.size()) {
      KeyedSrc& s = x.src.emplace_back();
      col_stats_get(&s.cs, x.db, ag[i].src, 0x05);
      s.open = true;
      s.n = set_ones(s.cs.RSV);
      if (s.n != 0 && (s.cs.EUV == nullptr || s.cs.EUV->vtype == ATOMIC_TYPE || map_length(s.cs.EUV) != s.n))
        return false;
      s.dense = s.n == 0 || bit_final(s.cs.RSV) == s.n;
    }
    x.which[i] = w;
    KeyedSrc& s = x.src[w];
    // FIRST of another column reads it at each group's first tuple.
    if (op == 775 && !s.dense) return false;
    if (op == 777) {
      const uint32_t sd = ag[i].sdtype;
      const uint32_t typef = sd == DT_NUMSTR ? 2 : sd == 0 || sd == DT_NATURAL ? 0 : sd == DT_INTEGER ? 1 : 3;
      if (typef == 3) return false;
      // One source summed through one domain.
      for (uint32_t j = 0; j < i; j++)
        if (ag[j].aggrop == 777 && x.which[j] == w && (sumdom[j] != ag[i].sdom || ag[j].sdtype != sd)) return false;
      s.typef = typef;
      sumdom[i] = ag[i].sdom;
    }
  }
  // The conversion opens the source itself: its registers are closed here
  // meanwhile.
  for (uint32_t i = 0; i < x.m; i++) {
    if (ag[i].aggrop != 777 || ag[i].ex != nullptr) continue;
    KeyedSrc& s = x.src[x.which[i]];
    if (s.typef != 2 || s.ints.table != nullptr) continue;
    col_stats_free(&s.cs);
    s.open = false;
    const bool took = col_aggr_dec_ints(x.db, ag[i].sdom, ag[i].src, x.n + x.nulls, &s.ints, true);
    col_stats_get(&s.cs, x.db, ag[i].src, 0x05);
    s.open = true;
    if (!took) return false;
  }
  return true;
}

// The counting pass: per group its tuples and first tuple, a function
// column's groups found, the null tuples' group last. 1: the route is not
// taken; else 0 or the failure.
int keyed_count(Keyed& x) {
  const CSTATS& kc = x.kc;
  const KEYAGGR* ag = x.ag;
  const BITS n = x.n, T = x.T;
  x.parts = x.fast ? col_grouped_parts(n, x.slots, cdata.mop_cnt) : 1;
  // The parts take ranges of tuples in turn, each into its own counts and
  // totals, merged in part order after (exact integers: any order).
  x.ranges = x.parts == 1 ? 1 : 8 * x.parts;
  const uint32_t parts = x.parts, ranges = x.ranges;
  x.cnt.assign(x.slots, 0);
  x.first.assign(x.slots, 0);
  // A META key's groups are known before any pass: where a source is
  // valued at exactly the key's tuples 1 .. n, its pass counts the groups
  // too, and the counting pass is left out (no first tuple is asked for).
  x.fold = x.m;
  if (x.fast && !x.func) {
    for (uint32_t i = 0; i < x.m && x.fold == x.m; i++)
      if ((ag[i].aggrop == 772 || ag[i].aggrop == 777) && x.src[x.which[i]].dense && x.src[x.which[i]].n == n)
        x.fold = i;
    for (uint32_t i = 0; i < x.m; i++)
      if (ag[i].aggrop == 775 && ag[i].src != x.key) x.fold = x.m;
  }
  int rc = 0;
  if (x.fold != x.m) {
    // Counted with the folded source's pass.
  } else if (!x.fast) {
    x.gt = work_room<uint32_t>(T);
    std::fill_n(x.gt.get(), T, COL_GROUP_NONE);
    std::vector<uint32_t> g(kAggrnumBatch);
    std::vector<UBINT> wide;
    CCTX c = kc.EUV->ctxreg;
    mreg_open(c);
    ELT o = 0;
    bool ok = true;
    set_runs(kc.RSV, [&](POSN s, ELT len) {
      for (ELT j = 0; j < len && ok; j += kAggrnumBatch) {
        const UINT N = static_cast<UINT>(std::min<ELT>(kAggrnumBatch, len - j));
        ok = x.key_groups(c, o, g.data(), N, wide, x.func);
        std::copy_n(g.data(), N, x.gt.get() + (s + j - 1));
        o += N;
      }
    });
    mreg_close(c);
    if (!ok) return 1;
    set_runs(kc.NSV, [&](POSN s, ELT len) { std::fill_n(x.gt.get() + (s - 1), len, kNullSlot); });
    for (BITS t = 0; t < T; t++) {
      const uint32_t q = x.gt[t];
      if (q >= kNullSlot) continue;
      if (x.cnt[q]++ == 0) x.first[q] = t + 1;
    }
  } else {
    std::vector<std::vector<UBINT>> pc(parts);
    std::vector<std::vector<BITS>> pf(parts);
    std::atomic<uint32_t> taken{0};
    std::atomic<bool> refused{false};
    const size_t slots = x.slots;
    rc = col_run_parts(x.db, parts, [&](uint32_t wdb, uint32_t part) -> int {
      pc[part].assign(slots, 0);
      pf[part].assign(slots, 0);
      CSTATS own{};
      VID euv = kc.EUV;
      if (wdb != x.db) {
        col_stats_get(&own, wdb, x.key, 0x04);
        euv = own.EUV;
      }
      std::vector<uint32_t> g(kAggrnumBatch);
      std::vector<UBINT> wide;
      UBINT* cn = pc[part].data();
      BITS* fi = pf[part].data();
      CCTX c = euv->ctxreg;
      mreg_open(c);
      int r = 0;
      for (uint32_t q = 0; r == 0 && (q = taken.fetch_add(1, std::memory_order_relaxed)) < ranges;) {
        const ELT a = n * q / ranges, b = n * (q + 1) / ranges;
        for (ELT p = a; p < b && r == 0;) {
          const UINT N = static_cast<UINT>(std::min<ELT>(kAggrnumBatch, b - p));
          if (!x.key_groups(c, p, g.data(), N, wide, x.func)) {
            refused = true;
            r = 1;
            break;
          }
          for (UINT i = 0; i < N; i++)
            if (cn[g[i]]++ == 0) fi[g[i]] = p + i + 1;
          p += N;
          if (N == kAggrnumBatch && col_abort(wdb)) r = COL_DEADLINE;
        }
      }
      mreg_close(c);
      if (wdb != x.db) col_stats_free(&own);
      return r;
    });
    if (refused) return 1;
    // Ranges came to the parts in any order: a slot's first tuple is the
    // least of theirs.
    for (uint32_t part = 0; part < parts; part++)
      for (size_t q = 0; q < slots; q++) {
        x.cnt[q] += pc[part][q];
        if (pf[part][q] != 0 && (x.first[q] == 0 || pf[part][q] < x.first[q])) x.first[q] = pf[part][q];
      }
  }
  if (rc != 0) return rc;
  if (x.func) {
    // The entities present, in order, are the groups; the table maps each
    // one's place to its group.
    for (size_t q = 0; q < x.span; q++)
      if (x.cnt[q] != 0) {
        x.lut[q] = static_cast<uint32_t>(x.ents.size());
        x.ents.push_back(x.lo + q);
      }
    if (x.ents.empty() || x.ents.front() == 0 || x.ents.back() - x.ents.front() >= kFuncReach) return 1;
    for (size_t g = 0; g < x.ents.size(); g++) {
      x.cnt[g] = x.cnt[x.ents[g] - x.lo];
      x.first[g] = x.first[x.ents[g] - x.lo];
    }
    x.cnt.resize(x.ents.size());
    x.first.resize(x.ents.size());
    if (!x.fast)
      for (BITS t = 0; t < T; t++)
        if (x.gt[t] < kNullSlot) x.gt[t] = x.lut[x.gt[t]];
  }
  // A group without tuples is not one the build makes alike.
  if (x.fold == x.m && std::find(x.cnt.begin(), x.cnt.end(), UBINT{0}) != x.cnt.end()) return 1;
  x.lists = x.ents.size();
  x.groups = x.lists + (x.nulls != 0 ? 1 : 0);
  const auto nullg = static_cast<uint32_t>(x.lists);
  if (x.nulls != 0) {
    x.cnt.push_back(x.nulls);
    x.first.push_back(bit_index2(kc.NSV, 1));
    if (!x.fast)
      for (BITS t = 0; t < T; t++)
        if (x.gt[t] == kNullSlot) x.gt[t] = nullg;
  }
  return 0;
}

// Per group the count of a source's valued tuples and their total; 1: an
// entity the build's arrays refuse.
int keyed_sums(const Keyed& x, const KEYAGGR& a, const KeyedSrc& s, std::vector<__int128>& total,
               std::vector<UBINT>& num) {
  const ELT groups = x.groups;
  total.assign(groups, 0);
  num.assign(groups, 0);
  if (s.n == 0) return 0;
  const CSTATS& kc = x.kc;
  const bool fast = x.fast;
  const BITS T = x.T;
  const bool sum = a.aggrop == 777;
  const int32_t* narrow = s.ints.narrow;
  const int64_t* wide64 = s.ints.vals;
  const size_t lim = s.ints.size;
  const uint64_t bias = aggr_bias(a.sdtype);
  const CID sid = a.src;
  // Ordinals o + 1 .. of the source, its tuples t0 .. (one run), len.
  const auto run = [&](CVID seuv, CCTX kctx, uint32_t wdb, ELT o, BITS t0, ELT len, __int128* tot, int64_t* t64,
                       UBINT* nu) -> int {
    std::vector<uint32_t> g(kAggrnumBatch), e4(kAggrnumBatch);
    std::vector<UBINT> e8(kAggrnumBatch), wide;
    CCTX ce = s.direct != nullptr ? nullptr : seuv->ctxreg;
    if (ce) mreg_open(ce);
    int r = 0;
    for (ELT j = 0; j < len && r == 0;) {
      UINT N = static_cast<UINT>(std::min<ELT>(kAggrnumBatch, len - j));
      const BITS t = t0 + j;
      // Tuples past the key's are grouped by none.
      if (t > T) break;
      N = static_cast<UINT>(std::min<BITS>(N, T - t + 1));
      if (fast) {
        // An entity outside the table (the build's arrays refuse it):
        // the route is not taken.
        if (!x.key_groups(kctx, t - 1, g.data(), N, wide, false)) {
          r = 1;
          break;
        }
      } else {
        std::copy_n(x.gt.get() + (t - 1), N, g.data());
      }
      if (!sum) {
        for (UINT i = 0; i < N; i++)
          if (g[i] != COL_GROUP_NONE) nu[g[i]]++;
      } else if (s.direct != nullptr) {
        const int64_t* v = s.direct + o + j;
        for (UINT i = 0; i < N; i++) {
          const uint32_t gg = g[i];
          if (gg == COL_GROUP_NONE) continue;
          tot[gg] += v[i];
          nu[gg]++;
        }
      } else if (s.typef == 2 && narrow != nullptr && mreg_get_range_u4(ce, o + j + 1, e4.data(), N)) {
        for (UINT i = 0; i < N; i++) {
          constexpr UINT kAhead = 48;
          if (i + kAhead < N && e4[i + kAhead] < lim) __builtin_prefetch(narrow + e4[i + kAhead]);
          const uint32_t e = e4[i];
          if (e == 0 || e >= lim)
            cor::error("col_aggr_keyed_i(): entity %lu outside the domain\n", static_cast<unsigned long>(e));
          const uint32_t gg = g[i];
          if (gg == COL_GROUP_NONE) continue;
          t64[gg] += narrow[e];
          nu[gg]++;
        }
      } else {
        mreg_get_range_u8(ce, o + j + 1, e8.data(), N);
        for (UINT i = 0; i < N; i++) {
          const uint32_t gg = g[i];
          if (gg == COL_GROUP_NONE) continue;
          const UBINT e = e8[i];
          __int128 v;
          if (s.typef == 2) {
            if (e == 0 || e >= lim)
              cor::error("col_aggr_keyed_i(): entity %lu outside the domain\n", static_cast<unsigned long>(e));
            v = narrow != nullptr ? narrow[e] : wide64[e];
          } else if (s.typef == 0) {
            v = static_cast<__int128>(e - bias);
          } else {
            v = static_cast<__int128>(static_cast<int64_t>(e) - static_cast<int64_t>(BIAS_INTEGER));
          }
          tot[gg] += v;
          nu[gg]++;
        }
      }
      j += N;
      if (N == kAggrnumBatch && col_abort(wdb)) r = COL_DEADLINE;
    }
    if (ce) mreg_close(ce);
    return r;
  };
  if (!fast || !s.dense) {
    // One walk over the source's runs of tuples.
    std::vector<int64_t> t64(groups, 0);
    CCTX kctx = kc.EUV->ctxreg;
    if (fast) mreg_open(kctx);
    ELT o = 0;
    int r = 0;
    set_runs(s.cs.RSV, [&](POSN t0, ELT len) {
      if (r == 0) r = run(s.cs.EUV, kctx, x.db, o, t0, len, total.data(), t64.data(), num.data());
      o += len;
    });
    if (fast) mreg_close(kctx);
    for (ELT g = 0; g < groups; g++) total[g] += t64[g];
    return r;
  }
  // Both dense: ordinal ranges in turn over the parts.
  const BITS len = std::min<BITS>(s.n, x.n);
  const uint32_t parts = x.parts, ranges = x.ranges;
  std::vector<std::vector<__int128>> tots(parts);
  std::vector<std::vector<int64_t>> t64s(parts);
  std::vector<std::vector<UBINT>> nums(parts);
  std::atomic<uint32_t> taken{0};
  const int r = col_run_parts(x.db, parts, [&](uint32_t wdb, uint32_t part) -> int {
    tots[part].assign(groups, 0);
    t64s[part].assign(groups, 0);
    nums[part].assign(groups, 0);
    CSTATS ks{}, ss{};
    VID keuv = kc.EUV, seuv = s.cs.EUV;
    if (wdb != x.db) {
      col_stats_get(&ks, wdb, x.key, 0x04);
      if (s.direct == nullptr) col_stats_get(&ss, wdb, sid, 0x04);
      keuv = ks.EUV;
      seuv = ss.EUV;
    }
    CCTX kctx = keuv->ctxreg;
    mreg_open(kctx);
    int rr = 0;
    for (uint32_t q = 0; rr == 0 && (q = taken.fetch_add(1, std::memory_order_relaxed)) < ranges;) {
      const ELT a0 = len * q / ranges, b0 = len * (q + 1) / ranges;
      if (b0 > a0)
        rr = run(seuv, kctx, wdb, a0, a0 + 1, b0 - a0, tots[part].data(), t64s[part].data(), nums[part].data());
    }
    mreg_close(kctx);
    if (wdb != x.db) {
      if (s.direct == nullptr) col_stats_free(&ss);
      col_stats_free(&ks);
    }
    return rr;
  });
  for (uint32_t part = 0; part < parts; part++)
    for (ELT g = 0; g < groups; g++) {
      total[g] += tots[part][g] + t64s[part][g];
      num[g] += nums[part][g];
    }
  return r;
}

// Each aggregate's results into its E_s and its domain (the folded one's
// totals already made).
int keyed_write(Keyed& x, std::vector<__int128>& foldTotal, std::vector<UBINT>& foldNum) {
  const ELT groups = x.groups;
  int rc = 0;
  for (uint32_t i = 0; i < x.m && rc == 0; i++) {
    KEYAGGR& a = x.ag[i];
    const uint32_t op = a.aggrop;
    ColTemp vals(x.db);
    uint64_t nulcnt = 0;
    uint32_t maxlen = 0;
    if (op == 775) {
      // Each group's first tuple's entity: the key's own is the group's.
      AggrOut out(x.db, a.E_s, nullptr, 0, 0, groups);
      if (a.src == x.key) {
        for (ELT g = 0; g < x.lists; g++) out.put_entity(g + 1, x.ents[g]);
        if (x.nulls != 0) out.put_null(groups);
      } else {
        const KeyedSrc& s = x.src[x.which[i]];
        CCTX c = s.n != 0 ? s.cs.EUV->ctxreg : nullptr;
        if (c) mreg_open(c);
        for (ELT g = 0; g < groups; g++) {
          UBINT e = 0;
          if (x.first[g] <= s.n) mreg_get_range_u8(c, x.first[g], &e, 1);
          out.put_entity(g + 1, e);
        }
        if (c) mreg_close(c);
      }
      out.close();
      a.nullf = out.valued != groups ? 1 : 0;
      continue;
    }
    {
      AggrOut out(x.db, a.E_s, vals, a.ddtype, aggr_bias(a.ddtype), groups);
      if (op == 769) {
        for (ELT g = 0; g < groups && rc == 0; g++) rc = out.put_count(g + 1, x.cnt[g]);
      } else {
        std::vector<__int128> total;
        std::vector<UBINT> num;
        if (i == x.fold)
          total.swap(foldTotal), num.swap(foldNum);
        else
          rc = keyed_sums(x, a, x.src[x.which[i]], total, num);
        if (rc == 0 && col_abort(x.db)) rc = COL_DEADLINE;
        CNUM numbuf[XCNUM_LEN];
        for (ELT g = 0; g < groups && rc == 0; g++)
          rc = op == 772 ? out.put_count(g + 1, num[g])
                         : put_total(out, g + 1, op, total[g], num[g], numbuf, x.src[x.which[i]].ints.scale);
      }
      maxlen = out.close();
      nulcnt = groups - out.valued;
    }
    if (rc == 0) {
      if (nulcnt == groups) {
        vec_remove(a.E_s, 2);
        map_createf(a.E_s, groups, 0, 1);
      } else {
        rc = col_gen_loaddom(a.ddom, a.E_s, vals, a.ddtype, maxlen, 0);
      }
    }
    a.nullf = nulcnt != 0 ? 1 : 0;
  }
  return rc;
}

}  // namespace

int col_aggr_keyed_i(uint32_t db, CID key, KEYAGGR* ag, uint32_t m, uint64_t* grpcnt) {
  *grpcnt = 0;
  if (!col_limits.group_direct || m == 0 || col_lists_ready(db, key, 0) < 0) return 1;
  Keyed x(db, key, ag, m);
  if (!keyed_table(x) || !keyed_sources(x)) return 1;
  int rc = keyed_count(x);
  if (rc != 0) return rc;
  std::vector<__int128> foldTotal;
  std::vector<UBINT> foldNum;
  if (x.fold != m) {
    rc = keyed_sums(x, ag[x.fold], x.src[x.which[x.fold]], foldTotal, foldNum);
    if (rc == 0 && col_abort(db)) rc = COL_DEADLINE;
    if (rc != 0) return rc;  // 1: an entity the build's arrays refuse
    x.cnt = foldNum;
    if (std::find(x.cnt.begin(), x.cnt.end(), UBINT{0}) != x.cnt.end()) return 1;
  }
  rc = keyed_write(x, foldTotal, foldNum);
  *grpcnt = x.groups;
  return rc;
}
