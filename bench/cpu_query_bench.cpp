// Three queries through cpu.h over 10^7 tuples (g = i mod 1000, v = 7919 i
// mod 1000003, i from 0, loaded as integers the way the executor loads
// them), each the best of five, at MC 1 and MC 4, beside DuckDB (the same
// table built with range(), one thread and four) and hand loops over two
// std::vector<int64_t>, in one run:
// - GROUP BY g with sum(v) and count(*): the group build (col_promote,
//   col_assign with the linear marks 0x94) and two col_aggr (777 into a
//   NUMSTR domain, 769), also timed one by one; hand loops: a flat array
//   of 1,000 and an std::unordered_map; the floor on the stored vectors
//   (both entity maps read, the group column's position map written).
// - count(*) WHERE v < 500000: dom_find_cc (1284), col_select (65) and
//   col_info (39); hand loop: one counting pass.
// - the 10 largest v: col_order_top (116, 10 groups), beside the ranking
//   and its refinement limited to 10 groups (col_order, col_mask 10..10,
//   col_map 101) it stands for; hand loop: a bounded heap of ten.
// At MC 4 the selection's pass and the top rows' read the entity map in
// ranges on four workers. "stream4 loop" counts the values held at the
// map's stored width (four bytes a tuple) in one pass: the one-thread
// floor of any pass over the map.
// Targets on one thread: grouping and selection at most 2x DuckDB, the top
// ten at most 3x; on four each within 2x DuckDB's four threads.
// CPUQ_GROUP_LOOP=n (with MC=m) runs only the grouping, n times, for a
// profiler.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "bench/duckdb_anchor.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cpuint.h"

namespace {

constexpr int64_t kRows = 10'000'000;
constexpr int kRuns = 5;
constexpr int64_t kCut = 500000;

int64_t gOf(int64_t i) { return i % 1000; }
int64_t vOf(int64_t i) { return (7919 * i) % 1000003; }

double best_ms(const std::function<void()>& f) {
  double best = 1e300;
  for (int r = 0; r < kRuns; r++) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, secs(t0, Clock::now()));
  }
  return best * 1e3;
}

void must(int rc, const char* what) {
  if (rc != 0) {
    std::fprintf(stderr, "%s: %d\n", what, rc);
    std::abort();
  }
}

// One value per tuple, as text, in batches of 2^18 tuples.
void load(CID col, CID dom, int64_t (*f)(int64_t)) {
  constexpr int64_t kBatch = 262144;
  const CID iter = col_create(1);
  std::vector<uint64_t> mem((sizeof(VALS) + kBatch * sizeof(VAL)) / 8 + 1);
  auto* vals = reinterpret_cast<VALS*>(mem.data());
  vals->arytype = 257;
  vals->coldom = 0;
  std::vector<char> texts(kBatch * 16);
  for (int64_t from = 0; from < kRows; from += kBatch) {
    const int64_t n = std::min(kBatch, kRows - from);
    for (int64_t k = 0; k < n; k++) {
      char* t = texts.data() + k * 16;
      const int len = std::snprintf(t, 16, "%ld", static_cast<long>(f(from + k)));
      vals->u.vals[k] = VAL{static_cast<uint64_t>(len), reinterpret_cast<const uint8_t*>(t)};
    }
    vals->argc = static_cast<uint32_t>(n);
    must(col_mask(iter, static_cast<TID>(from + 1), static_cast<TID>(from + n)), "col_mask");
    must(col_load(col, iter, dom, vals), "col_load");
    must(dom_load(0, dom, vals), "dom_load");
  }
  // The first step builds the lists, the second ends the load form.
  must(col_index(col), "col_index");
  must(col_index(col), "col_index");
  must(dom_index(dom), "dom_index");
  col_remove(iter);
}

struct Table {
  CID g = 0, v = 0, gdom = 0, vdom = 0, all = 0, sumdom = 0, cntdom = 0;
  std::vector<int64_t> hg, hv;
};

Table& table() {
  static Table t = [] {
    cpu_bench_session("corvane-cpuquery");
    Table r;
    r.gdom = dom_create(1, DT_INTEGER);
    r.vdom = dom_create(1, DT_INTEGER);
    r.sumdom = dom_create(1, DT_NUMSTR);
    r.cntdom = dom_create(1, DT_INTEGER);
    r.g = col_create(1);
    r.v = col_create(1);
    load(r.g, r.gdom, gOf);
    load(r.v, r.vdom, vOf);
    r.all = col_create(1);
    must(col_mask(r.all, 1, kRows), "col_mask");
    r.hg.resize(kRows);
    r.hv.resize(kRows);
    for (int64_t i = 0; i < kRows; i++) {
      r.hg[i] = gOf(i);
      r.hv[i] = vOf(i);
    }
    return r;
  }();
  return t;
}

// The group build and the two aggregates into temporaries (scope 3, as the
// executor's work relations hold them); the group count.
EID group(const Table& t) {
  const CID G = col_create(3), marks = col_create(3), S = col_create(3), C = col_create(3);
  must(col_promote(marks, CT_LOGICAL), "col_promote");
  must(col_assign1(marks, 0, 0x84, 1), "col_assign1");
  must(col_assign1(marks, 0, 0x90, 1), "col_assign1");
  must(col_promote(G, CT_META_G), "col_promote");
  must(col_assign(G, marks, t.g, 0), "col_assign");
  must(col_aggr(S, t.sumdom, t.v, G, t.vdom, 777), "col_aggr sum");
  must(col_aggr(C, t.cntdom, t.all, G, t.cntdom, 769), "col_aggr count");
  const EID groups = col_info(S, COL_INFO_ROWS);
  for (CID c : {C, S, marks, G}) col_remove(c);
  return groups;
}

// The same three calls timed apart (best of five each).
void group_steps(const Table& t, double* build, double* sum, double* count) {
  *build = *sum = *count = 1e300;
  for (int r = 0; r < kRuns; r++) {
    const CID G = col_create(3), marks = col_create(3), S = col_create(3), C = col_create(3);
    must(col_promote(marks, CT_LOGICAL), "col_promote");
    must(col_assign1(marks, 0, 0x84, 1), "col_assign1");
    must(col_assign1(marks, 0, 0x90, 1), "col_assign1");
    must(col_promote(G, CT_META_G), "col_promote");
    auto t0 = Clock::now();
    must(col_assign(G, marks, t.g, 0), "col_assign");
    auto t1 = Clock::now();
    must(col_aggr(S, t.sumdom, t.v, G, t.vdom, 777), "col_aggr sum");
    auto t2 = Clock::now();
    must(col_aggr(C, t.cntdom, t.all, G, t.cntdom, 769), "col_aggr count");
    auto t3 = Clock::now();
    *build = std::min(*build, secs(t0, t1) * 1e3);
    *sum = std::min(*sum, secs(t1, t2) * 1e3);
    *count = std::min(*count, secs(t2, t3) * 1e3);
    for (CID c : {C, S, marks, G}) col_remove(c);
  }
}

// The grouping's floor on the stored vectors: g's and v's entity maps read
// through their contexts (nothing done with the values) and a map of one
// four-byte position per tuple made and filled, as the group column holds
// it: what any route to these results reads and writes.
void group_floor(const Table& t, uint32_t db) {
  std::vector<UBINT> buf(65536);
  for (CID c : {t.g, t.v}) {
    CSTATS cs{};
    col_stats_get(&cs, db, c, 0x04);
    const ELT n = map_length(cs.EUV);
    CCTX x = cs.EUV->ctxreg;
    mreg_open(x);
    UBINT acc = 0;
    for (ELT a = 0; a < n; a += buf.size()) {
      const UINT N = static_cast<UINT>(std::min<ELT>(buf.size(), n - a));
      mreg_get_range_u8(x, a + 1, buf.data(), N);
      acc += buf[N - 1];
    }
    mreg_close(x);
    benchmark::DoNotOptimize(acc);
    col_stats_free(&cs);
  }
  ColTemp m(db);
  vec_remove(m, 2);
  map_create(m, kRows, 4);
  CCTX c = static_cast<VID>(m)->ctxreg;
  mreg_open(c);
  for (ELT a = 0; a < static_cast<ELT>(kRows); a += buf.size()) {
    const UINT N = static_cast<UINT>(std::min<ELT>(buf.size(), kRows - a));
    for (UINT i = 0; i < N; i++) buf[i] = a + i + 1;
    mreg_fill_u8(c, a + 1, buf.data(), N);
  }
  mreg_close(c);
}

EID select_below(const Table& t) {
  const CID E = col_create(1), R = col_create(1);
  std::string cut = std::to_string(kCut);
  VALS vals{};
  vals.argc = 1;
  vals.arytype = 257;
  vals.u.vals[0] = VAL{cut.size(), reinterpret_cast<const uint8_t*>(cut.data())};
  must(dom_find_cc(E, t.vdom, 0, 1284, &vals), "dom_find_cc");
  must(col_select(R, t.v, 0, E, COL_SELECT_IN), "col_select");
  const EID n = col_info(R, COL_INFO_SET);
  col_remove(R);
  col_remove(E);
  return n;
}

// The tuples of the ten largest values (ties kept whole): the ranking and
// its limited refinement as FETCH FIRST ran them before col_order_top.
EID top_ten_ranked(const Table& t) {
  const CID O = col_create(1), L = col_create(1);
  must(col_order(O, t.v, 0, t.vdom, 116), "col_order");
  must(col_mask(L, 10, 10), "col_mask");
  must(col_map(L, O, 0, 0, 101), "col_map");
  const EID n = col_info(L, COL_INFO_SET);
  col_remove(L);
  col_remove(O);
  return n;
}

EID top_ten(const Table& t) {
  const CID L = col_create(1);
  must(col_order_top(L, t.v, 0, t.vdom, 116, 10), "col_order_top");
  const EID n = col_info(L, COL_INFO_SET);
  col_remove(L);
  return n;
}

void BM_Queries(benchmark::State& st) {
  Table& t = table();
  const uint32_t db = cpu_bench_session("corvane-cpuquery");
  // The hand loops' answers check the column layer's.
  int64_t want_sel = 0;
  for (int64_t x : t.hv) want_sel += x < kCut;
  std::vector<int64_t> sorted = t.hv;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  int64_t want_top = 0;
  for (int64_t x : t.hv) want_top += x >= sorted[9];
  if (const char* loop = std::getenv("CPUQ_GROUP_LOOP")) {
    cdata.mop_cnt = static_cast<uint32_t>(std::atoi(std::getenv("MC") ? std::getenv("MC") : "1"));
    for (int i = std::atoi(loop); i > 0; i--) (void)group(t);
    for (auto _ : st) {
    }
    return;
  }
  for (auto _ : st) {
    const uint32_t mc0 = cdata.mop_cnt;
    for (uint32_t mc : {1u, 4u}) {
      cdata.mop_cnt = mc;
      const std::string m = "MC" + std::to_string(mc);
      EID groups = 0, sel = 0, top = 0;
      st.counters["group " + m + " ms"] = best_ms([&] { groups = group(t); });
      double b, su, co;
      group_steps(t, &b, &su, &co);
      st.counters["group build " + m + " ms"] = b;
      st.counters["group sum " + m + " ms"] = su;
      st.counters["group count " + m + " ms"] = co;
      st.counters["select " + m + " ms"] = best_ms([&] { sel = select_below(t); });
      st.counters["top10 " + m + " ms"] = best_ms([&] { top = top_ten(t); });
      EID ranked = 0;
      st.counters["top10 ranked " + m + " ms"] = best_ms([&] { ranked = top_ten_ranked(t); });
      if (ranked != top) std::abort();
      if (groups != 1000 || static_cast<int64_t>(sel) != want_sel || static_cast<int64_t>(top) != want_top) {
        std::fprintf(stderr, "answers: %lu groups, %lu selected (%ld), %lu top tuples (%ld)\n",
                     static_cast<unsigned long>(groups), static_cast<unsigned long>(sel), static_cast<long>(want_sel),
                     static_cast<unsigned long>(top), static_cast<long>(want_top));
        std::abort();
      }
    }
    cdata.mop_cnt = mc0;
    st.counters["group floor ms"] = best_ms([&] { group_floor(t, db); });

    std::vector<int64_t> sum(1000), cnt(1000);
    st.counters["group flat ms"] = best_ms([&] {
      std::fill(sum.begin(), sum.end(), 0);
      std::fill(cnt.begin(), cnt.end(), 0);
      for (int64_t i = 0; i < kRows; i++) {
        sum[t.hg[i]] += t.hv[i];
        cnt[t.hg[i]]++;
      }
      benchmark::DoNotOptimize(sum.data());
    });
    st.counters["group hash ms"] = best_ms([&] {
      std::unordered_map<int64_t, std::pair<int64_t, int64_t>> m;
      for (int64_t i = 0; i < kRows; i++) {
        auto& e = m[t.hg[i]];
        e.first += t.hv[i];
        e.second++;
      }
      benchmark::DoNotOptimize(m.size());
    });
    st.counters["select loop ms"] = best_ms([&] {
      int64_t n = 0;
      for (int64_t x : t.hv) n += x < kCut;
      benchmark::DoNotOptimize(n);
    });
    // The values at the entity map's stored width (four bytes a tuple),
    // counted in one pass: the floor of a pass over the map on one thread.
    const std::vector<uint32_t> h4(t.hv.begin(), t.hv.end());
    st.counters["stream4 loop ms"] = best_ms([&] {
      int64_t n = 0;
      for (uint32_t x : h4) n += x < kCut;
      benchmark::DoNotOptimize(n);
    });
    st.counters["top10 heap ms"] = best_ms([&] {
      std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> h;
      for (int64_t x : t.hv) {
        if (h.size() < 10) {
          h.push(x);
        } else if (x > h.top()) {
          h.pop();
          h.push(x);
        }
      }
      benchmark::DoNotOptimize(h.top());
    });

    for (int threads : {1, 4}) {
      auto d = duckanchor::duckOpen(nullptr, threads);
      if (d == nullptr) {
        std::fprintf(stderr, "DuckDB skipped: %s\n", duckanchor::duckWhy().c_str());
        break;
      }
      std::string err;
      if (!d->exec("CREATE TABLE t AS SELECT i % 1000 AS g, (7919 * i) % 1000003 AS v FROM range(" +
                       std::to_string(kRows) + ") r(i)",
                   &err)) {
        std::fprintf(stderr, "DuckDB: %s\n", err.c_str());
        std::abort();
      }
      const std::string th = " duck" + std::to_string(threads) + " ms";
      duckanchor::Rows rows;
      st.counters["group" + th] = best_ms([&] { d->rows("SELECT g, sum(v), count(*) FROM t GROUP BY g", &rows); });
      if (rows.size() != 1000) std::abort();
      int64_t n = 0;
      st.counters["select" + th] = best_ms([&] { n = d->scalar("SELECT count(*) FROM t WHERE v < 500000"); });
      if (n != want_sel) std::abort();
      st.counters["top10" + th] = best_ms([&] { d->rows("SELECT v FROM t ORDER BY v DESC LIMIT 10", &rows); });
      if (rows.size() != 10) std::abort();
    }
  }
}
BENCHMARK(BM_Queries)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
