// Expression evaluation over columns through col_expr_i:
// - addition (578) of two full NATURAL columns of 10^7 rows (values below
//   10^9) into a NATURAL result, against a loop over two
//   std::vector<uint64_t> doing the same decimal arithmetic per row
//   (ulb2ctml of both, cadd, ctml2ulb; target at most 2x), and beside it a
//   plain integer addition loop;
// - square root (530) of a NUMSTR column of 10^7 rows holding 100 distinct
//   values (the inverted-list path), against a loop calling celem(..., 23)
//   per row over the rows' decimals (target at most 0.05x).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/cpu_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/ccalc.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/cops.h"
#include "engine/math/cnum.h"

namespace {

constexpr uint64_t kRows = 10000000;

uint32_t db() { return cpu_bench_session("corvane-cexpr"); }

CID make_column(const std::vector<MVAL>& ents) {
  const CID id = col_create_i(db(), 1, CT_META_F, 3);
  CSTATS cs;
  col_stats_get(&cs, db(), id, type2mask[CT_META_F - CT_EMPTY]);
  bit_mask(cs.RSV, 1, ents.size());
  map_assign(cs.EUV, ents);
  col_stats_free(&cs);
  return id;
}

struct AddData {
  std::vector<uint64_t> a, b;
  CID ca, cb;
  AddData() {
    std::mt19937_64 rng(3);
    a.resize(kRows);
    b.resize(kRows);
    std::vector<MVAL> ea(kRows), eb(kRows);
    for (uint64_t i = 0; i < kRows; i++) {
      a[i] = rng() % 1000000000, b[i] = rng() % 1000000000;
      ea[i] = a[i] + 1, eb[i] = b[i] + 1;
    }
    ca = make_column(ea);
    cb = make_column(eb);
  }
};
AddData& add_data() {
  static AddData d;
  return d;
}

struct SqrtData {
  std::vector<std::vector<CNUM>> decs;  // the 100 values
  std::vector<uint8_t> idx;             // per row its value
  CID dom, col;
  SqrtData() {
    dom = col_create_i(db(), 2, DT_NUMSTR, 3);
    std::vector<EID> ent(100);
    {
      CSTATS d;
      col_stats_get(&d, db(), dom, 0x7D);
      for (int k = 0; k < 100; k++) {
        std::vector<CNUM> n(XCNUM_LEN, 0);
        ulb2ctml(n.data(), static_cast<uint64_t>(k) * 37 + 2);
        const VAL v{std::strlen(reinterpret_cast<const char*>(n.data())), n.data()};
        ent[k] = val_dom_add1(db(), &d, &v);
        decs.push_back(n);
      }
      col_stats_free(&d);
    }
    std::mt19937 rng(5);
    idx.resize(kRows);
    std::vector<MVAL> e(kRows);
    for (uint64_t i = 0; i < kRows; i++) {
      idx[i] = static_cast<uint8_t>(rng() % 100);
      e[i] = ent[idx[i]];
    }
    col = make_column(e);
  }
};
SqrtData& sqrt_data() {
  static SqrtData d;
  return d;
}

// One evaluation as the column interface hands it over (column mode).
int eval(uint32_t op, CID s1, uint32_t d1, CID dom1, CID s2, CID ddom, uint32_t ddtyp) {
  VID E = vec_gettemp(db()), V = vec_gettemp(db()), R = vec_gettemp(db()), N = vec_gettemp(db()),
      U = vec_gettemp(db());
  for (VID v : {E, V, R, N, U}) vec_atomic(v, 0);
  EIV e{};
  e.E_s = E, e.vals = V, e.selRSV = R, e.selNSV = N, e.genRUS = U;
  e.dtyp = CT_META_F;
  e.s1typ = CT_META_F;
  e.s2typ = s2 ? static_cast<uint32_t>(CT_META_F) : 0u;
  e.seltyp = CT_LOGICAL;
  e.ddtyp = ddtyp;
  e.d1typ = d1;
  e.s1base = s1, e.s2base = s2;
  e.dbcnum = db();
  e.exprop = op;
  e.src1 = s1, e.src2 = s2;
  e.ddom = ddom;
  e.dom1 = dom1;
  const int rc = col_expr_i(&e);
  for (VID v : {U, N, R, V, E}) vec_freetemp(v);
  return rc;
}

void BM_AddNatural(benchmark::State& st) {
  AddData& d = add_data();
  for (auto _ : st)
    if (eval(578, d.ca, 0, 0, d.cb, 0, DT_NATURAL) != 0) std::abort();
}

void BM_AddDecimalAnchor(benchmark::State& st) {
  AddData& d = add_data();
  std::vector<uint64_t> out(kRows);
  for (auto _ : st) {
    CNUM x[XCNUM_LEN], y[XCNUM_LEN], z[XCNUM_LEN];
    for (uint64_t i = 0; i < kRows; i++) {
      ulb2ctml(x, d.a[i]);
      ulb2ctml(y, d.b[i]);
      cadd(z, x, y);
      ctml2ulb(&out[i], z);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_AddIntegerAnchor(benchmark::State& st) {
  AddData& d = add_data();
  std::vector<uint64_t> out(kRows);
  for (auto _ : st) {
    for (uint64_t i = 0; i < kRows; i++) out[i] = d.a[i] + d.b[i];
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_SqrtNumstr(benchmark::State& st) {
  SqrtData& d = sqrt_data();
  const CID R = col_create_i(db(), 2, DT_NUMSTR, 3);
  for (auto _ : st) {
    expr_counters_reset();
    if (eval(530, d.col, DT_NUMSTR, d.dom, 0, R, DT_NUMSTR) != 0) std::abort();
    if (expr_counters().path != 2) std::abort();
  }
  col_remove_i(db(), R, 0);
}

void BM_SqrtAnchor(benchmark::State& st) {
  SqrtData& d = sqrt_data();
  std::vector<CNUM> out(kRows * 4);
  for (auto _ : st) {
    CNUM z[XCNUM_LEN];
    for (uint64_t i = 0; i < kRows; i++) {
      celem(z, d.decs[d.idx[i]].data(), 23);
      std::memcpy(&out[(i % 1024) * 4], z, 4);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK(BM_AddNatural)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddDecimalAnchor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddIntegerAnchor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SqrtNumstr)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqrtAnchor)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
