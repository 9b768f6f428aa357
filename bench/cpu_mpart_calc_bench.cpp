// The partitioned calculations:
// - the group starts of 2^27 sorted tuples in 10^3 and in 10^6 groups
//   (even and skewed sizes) cut into aggregation chunks by col_aggr_cuts,
//   against a hand-written loop over a std::vector<uint64_t> of the same
//   starts making the same cuts (target at most 2x);
// - SUM (777) and AVG (779) over 2^27 tuples in 10^3 groups: the kernel
//   step on the work record col_aggr_i prepares, col_aggr_mpart at MC 1,
//   2 and 4 against the serial kernel col_aggr_ii (4 workers at least 2.5x
//   faster than 1, MC 1 within 1.15x of the serial kernel); and the whole
//   call (its serial regrouping included), serial and at MC 4.
// - 578, a NUMSTR column of 2^27 rows (2^16 distinct values, in random
//   order) plus the literal 7 into a NUMSTR result, through col_expr_i:
//   partitioned (col_expr_mpart) at MC 1, 2 and 4 against the serial
//   kernel (partitioning off), with the same targets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/cpu_benchdb.h"
#include "bench/cpu_groups.h"
#include "engine/bit/bit.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/ccalc.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/math/cnum.h"

namespace {

constexpr uint64_t kTuples = uint64_t{1} << 27;

uint32_t db() { return cpu_bench_session("corvane-mpartcalc"); }

// The starts of groups of the sizes over 1..kTuples, then the end marker.
std::vector<uint64_t> starts_of(uint64_t groups, bool skewed) {
  std::mt19937_64 rng(7);
  std::vector<uint64_t> w(groups);
  for (uint64_t k = 0; k < groups; k++) w[k] = skewed ? 1 + (rng() % 64 == 0 ? rng() % 4096 : rng() % 8) : 1;
  uint64_t sum = 0;
  for (uint64_t x : w) sum += x;
  std::vector<uint64_t> s{1};
  uint64_t at = 1;
  for (uint64_t k = 0; k + 1 < groups; k++) {
    at += std::max<uint64_t>(1, kTuples * w[k] / sum);
    s.push_back(at);
  }
  s.push_back(kTuples + 1);
  return s;
}

// The same cuts as col_aggr_cuts, over the starts as a vector.
std::vector<uint64_t> cuts_of(const std::vector<uint64_t>& s, uint64_t limit, size_t maxchunks) {
  std::vector<uint64_t> cuts{s[0]};
  uint64_t d = s[0];
  for (size_t i = 1; i + 1 < s.size() && cuts.size() < maxchunks; i++)
    if (s[i] != d && s[i + 1] - d > limit) cuts.push_back(d = s[i]);
  if (cuts.back() != s.back()) cuts.push_back(s.back());
  return cuts;
}

void BM_Cuts(benchmark::State& st) {
  const std::vector<uint64_t> s = starts_of(static_cast<uint64_t>(st.range(0)), st.range(1) != 0);
  VID P = vec_gettemp(db());
  cast_int2bit(P, s.data(), static_cast<UINT>(s.size()), 0);
  const AggrChunking ch = col_aggr_chunking(kTuples, 1);
  if (col_aggr_cuts(P, ch.limit, 256) != cuts_of(s, ch.limit, 256)) std::abort();
  for (auto _ : st) benchmark::DoNotOptimize(col_aggr_cuts(P, ch.limit, 256));
  vec_freetemp(P);
}

void BM_CutsAnchor(benchmark::State& st) {
  const std::vector<uint64_t> s = starts_of(static_cast<uint64_t>(st.range(0)), st.range(1) != 0);
  const AggrChunking ch = col_aggr_chunking(kTuples, 1);
  for (auto _ : st) benchmark::DoNotOptimize(cuts_of(s, ch.limit, 256));
}

struct AggrData {
  CID grps, src, num, regrouped;
  GRPINFO g{};
  AggrData() {
    const std::vector<uint32_t> key = uniform(3, kTuples, 1000);
    grps = bench_groups(db(), key, 1000, {});
    src = bench_column(db(), plus1(uniform(5, kTuples, 1000000)), CT_META_F);
    num = col_create_i(db(), 2, DT_NUMSTR, 3);
    // The work record as col_aggr_i hands it to its kernel: the grouping's
    // vectors and the source regrouped into group order.
    g.grpT_s = vec_gettemp(db());
    g.grpP_s = vec_gettemp(db());
    g.grpEUV = vec_gettemp(db());
    g.grpESV = vec_gettemp(db());
    g.grpRUS = vec_gettemp(db());
    col_gen_grpvecs(&g, grps, 0, src);
    regrouped = col_create_i(db(), OBJ_COLUMN, CT_EMPTY, 3);
    col_empty_i(db(), regrouped, CT_META_F);
    CSTATS s, t;
    col_stats_get(&s, db(), src, 0x05);
    col_stats_get(&t, db(), regrouped, 0x15);
    vec_atomic(t.RSV, 1);
    col_aggr_genids(t.EUV, g.grpT_s, g.grpEUV, &s, 0, 777);
    col_stats_free(&t);
    col_stats_free(&s);
  }
  AGGRINFO info(uint32_t op, CVID E) const {
    AGGRINFO ai{};
    ai.dbcnum = db();
    ai.aggrop = op;
    ai.stype = CT_META_F;
    ai.gtype = g.gtype;
    ai.ddtype = op == 779 ? static_cast<uint32_t>(DT_NUMSTR) : 0u;
    ai.sdtype = DT_NATURAL;
    ai.ddbias = aggr_bias(ai.ddtype);
    ai.sdbias = aggr_bias(ai.sdtype);
    ai.grps = grps;
    ai.src = regrouped;
    ai.ddom = op == 779 ? num : 0;
    ai.E_s = E;
    ai.tupcnt = g.tupcnt;
    ai.grpcnt = g.grpcnt;
    ai.grpmax = g.grpmax;
    ai.saf = 1;
    ai.grpO_s = g.grpO_s;
    ai.grpT_s = g.grpT_s;
    ai.grpP_s = g.grpP_s;
    ai.grpEUV = g.grpEUV;
    ai.grpRUS = g.grpRUS;
    return ai;
  }
};
AggrData& aggr_data() {
  static AggrData d;
  return d;
}

// The kernel step: range(0) the operation, range(1) MC for col_aggr_mpart,
// 0 for the serial kernel col_aggr_ii; range(2) the divisor of the thread
// and chunk thresholds (1 as they stand: 2^27 tuples get 3 threads and 5
// chunks at any MC from 2; 4: up to 8 threads and 17 chunks).
void BM_AggrKernel(benchmark::State& st) {
  const auto op = static_cast<uint32_t>(st.range(0));
  const auto mc = static_cast<uint32_t>(st.range(1));
  AggrData& d = aggr_data();
  const uint32_t before = cdata.mop_cnt;
  cdata.mop_cnt = std::max<uint32_t>(1, mc);
  col_mpart_set_scale(static_cast<uint64_t>(st.range(2)));
  st.counters["threads"] = mc == 0 ? 1 : col_aggr_chunking(kTuples, cdata.mop_cnt).thrcnt;
  st.counters["chunks"] = mc == 0 ? 1 : col_aggr_chunking(kTuples, cdata.mop_cnt).chunks;
  VID E = vec_gettemp(db());
  for (auto _ : st) {
    vec_remove(E, 2);
    AGGRINFO ai = d.info(op, E);
    if ((mc == 0 ? col_aggr_ii(&ai) : col_aggr_mpart(&ai)) != 0) std::abort();
  }
  vec_freetemp(E);
  col_mpart_set_scale(1);
  cdata.mop_cnt = before;
}

// The whole call, regrouping included, serial (partitioning off) and at MC 4.
void BM_AggrCall(benchmark::State& st) {
  const auto mc = static_cast<uint32_t>(st.range(0));
  AggrData& d = aggr_data();
  const uint32_t before = cdata.mop_cnt;
  ColLimits lim;
  if (mc == 0) lim.aggr_mpart = ~uint64_t{0};
  col_set_limits(&lim);
  cdata.mop_cnt = std::max<uint32_t>(1, mc);
  for (auto _ : st)
    if (bench_aggr(db(), 777, d.src, d.grps, 0, 0, CT_META_F) != 0) std::abort();
  col_set_limits(nullptr);
  cdata.mop_cnt = before;
}

struct ExprData {
  CID dom, col, res;
  ExprData() {
    dom = col_create_i(db(), 2, DT_NUMSTR, 3);
    res = col_create_i(db(), 2, DT_NUMSTR, 3);
    constexpr uint32_t kValues = 1u << 16;
    std::vector<EID> ent(kValues);
    {
      CSTATS d;
      col_stats_get(&d, db(), dom, 0x7D);
      for (uint32_t k = 0; k < kValues; k++) {
        CNUM n[XCNUM_LEN] = {};
        ulb2ctml(n, uint64_t{k} * 7919 + 3);
        const VAL v{std::strlen(reinterpret_cast<const char*>(n)), n};
        ent[k] = val_dom_add1(db(), &d, &v);
      }
      col_stats_free(&d);
    }
    std::mt19937 rng(11);
    std::vector<MVAL> e(kTuples);
    for (MVAL& x : e) x = ent[rng() % kValues];
    col = col_create_i(db(), 1, CT_META_F, 3);
    CSTATS cs;
    col_stats_get(&cs, db(), col, type2mask[CT_META_F - CT_EMPTY]);
    bit_mask(cs.RSV, 1, kTuples);
    map_assign(cs.EUV, e);
    col_stats_free(&cs);
  }
};
ExprData& expr_data() {
  static ExprData d;
  return d;
}

// range(0): MC for col_expr_mpart, 0 for the serial kernel; range(1) the
// divisor of the thresholds (1 as they stand: 2^27 rows get at most 2
// threads; 4: up to 4).
void BM_ExprAdd(benchmark::State& st) {
  const auto mc = static_cast<uint32_t>(st.range(0));
  ExprData& d = expr_data();
  const uint32_t before = cdata.mop_cnt;
  cdata.mop_cnt = std::max<uint32_t>(1, mc);
  col_mpart_set_scale(static_cast<uint64_t>(st.range(1)));
  st.counters["threads"] = mc == 0 ? 1 : col_mpart_thrcnt(MP_EXPR, kTuples, 0, cdata.mop_cnt);
  ExprLimits lim{};
  if (mc == 0) lim.mpart_rows = ~uint64_t{0};
  expr_set_limits(&lim);
  static const char kSeven[] = "7";
  VID E = vec_gettemp(db()), V = vec_gettemp(db()), R = vec_gettemp(db()), N = vec_gettemp(db()),
      U = vec_gettemp(db());
  for (auto _ : st) {
    for (VID v : {E, V, R, N, U}) vec_remove(v, 2), vec_atomic(v, 0);
    EIV e{};
    e.E_s = E, e.vals = V, e.selRSV = R, e.selNSV = N, e.genRUS = U;
    e.dtyp = CT_META_F;
    e.s1typ = CT_META_F;
    e.seltyp = CT_LOGICAL;
    e.ddtyp = DT_NUMSTR;
    e.d1typ = DT_NUMSTR;
    e.d2typ = DT_NUMSTR;
    e.s1base = d.col;
    e.src2buf = VAL{1, reinterpret_cast<const uint8_t*>(kSeven)};
    e.dbcnum = db();
    e.exprop = 578;
    e.src1 = d.col;
    e.ddom = d.res;
    e.dom1 = d.dom;
    expr_counters_reset();
    if (col_expr_i(&e) != 0 || expr_counters().path != (mc == 0 ? 1u : 3u)) std::abort();
  }
  for (VID v : {U, N, R, V, E}) vec_freetemp(v);
  expr_set_limits(nullptr);
  col_mpart_set_scale(1);
  cdata.mop_cnt = before;
}

}  // namespace

BENCHMARK(BM_Cuts)->Args({1000, 0})->Args({1000, 1})->Args({1000000, 0})->Args({1000000, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CutsAnchor)->Args({1000, 0})->Args({1000, 1})->Args({1000000, 0})->Args({1000000, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AggrKernel)
    ->Args({777, 0, 1})->Args({777, 1, 1})->Args({777, 2, 1})->Args({777, 4, 1})
    ->Args({779, 0, 1})->Args({779, 1, 1})->Args({779, 2, 1})->Args({779, 4, 1})
    ->Args({777, 1, 4})->Args({777, 4, 4})->Args({779, 1, 4})->Args({779, 4, 4})
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExprAdd)
    ->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({4, 1})->Args({1, 4})->Args({4, 4})
    ->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AggrCall)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
