// The relation layer's collector units.
//
// The Att unit (mode 436, its deletion as one parallel batch) on a relation
// of 10^6 tuples and 8 attributes with every tenth tuple deleted and marked
// garbage, against an erase-remove of the same tuples from 8
// std::vector<uint64_t>s of 10^6 values in the same run. Target: at most 5x.
// The Renumb unit on the same relation beside it (no target), and the Att
// unit on one attribute (what the 8 workers cost each other). Medians of
// three runs; the relation is rebuilt untimed before each run. Beside the
// unit's wall time its processor time (all its threads: at best 8 times
// the one-attribute unit's). Beside them
// (no target) the column layer's deletion of the same tuples from 8 such
// columns one at a time, outside any unit, and from one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/mm_benchdb.h"
#include "engine/rpu2/rgcint.h"

namespace {

constexpr uint64_t kRows = 1000000;
constexpr uint32_t kCols = 8;
constexpr int kRuns = 3;

void need(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "rgc_bench: %s\n", what);
    std::abort();
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Data {
  BenchDb b;
  CID values = 0;   // one column of 10^6 scattered entities
  CID all = 0;      // tuples 1..kRows
  CID deleted = 0;  // every tenth tuple
  std::vector<uint64_t> ents;
  std::vector<std::vector<uint64_t>> vcols;
  Data() {
    setenv("CORVANE", "CP:512", 1);
    need(rel_startup() == 0, "rel_startup");
    b = mm_bench_dbfile("corvane-rgc");
    need(rel_mount(b.path.c_str(), 417) == 0, "rel_mount");
    need(rel_attach(0) >= 0, "rel_attach");
    rel_env_update(RPU_FIRST_GEN, 1);
    all = rcol_create(1, 18);
    rcol_mask(all, 1, kRows);
    deleted = rcol_create(1, 18);
    values = rcol_create(1, 19);
    // The entities go to a column without lists first, appended in tuple
    // order; the one assignment then builds the lists in one pass (one
    // tuple at a time they were built by inserts, minutes).
    const CID flat = rcol_create(1, 20);
    ents.resize(kRows);
    uint64_t x = 88172645463325252ull;
    for (uint64_t t = 0; t < kRows; t++) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      ents[t] = 1 + x % (kRows * 4);
      rcol_ass1(flat, t + 1, ents[t]);
      if ((t + 1) % 10 == 0) rcol_ass1(deleted, t + 1, 1);
    }
    need(rcol_assign_tok(values, all, flat, 0) == 0, "values");
    col_remove(flat);
    need(rcol_info(values, 39) == kRows && rcol_ent1(values, kRows / 2) == ents[kRows / 2 - 1], "values column");
    vcols.assign(kCols, ents);
  }
};

// A fresh relation of cols attributes over all tuples, the tenth ones
// deleted and marked garbage as a commit leaves them.
RID make_relation(const Data& d, AID* first, uint32_t cols) {
  CID mask = 0;
  const RID rel = rel_create_rel_i(&mask, OT_USER | OT_PERMANENT);
  for (uint32_t k = 0; k < cols; k++) {
    CID col = 0;
    const AID att = rel_create_att_i(&col, rel, 0, OT_USER | OT_PERMANENT, 65);
    if (k == 0) *first = att;
    need(rcol_assign_tok(col, d.all, d.values, 0) == 0, "fill");
  }
  const CID sel = rcol_get_temp(18);
  need(rel_allocate_and_change(rel, sel, kRows, 465) == 0, "allocate");
  rcol_free_temp(sel);
  need(rel_delete_and_change(rel, d.deleted, 0, 0) == 0, "delete");
  rel_set_rels_garbage(0, rel, d.deleted, 0);
  return rel;
}

// The process's processor time so far, seconds: a unit's workers' own
// time, which the machine's other load does not stretch as it does the
// wall time.
double process_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One unit at level on a fresh relation of cols attributes; seconds (and
// its processor time in *cpu).
double unit_run(const Data& d, ARG level, int want, uint32_t cols = kCols, double* cpu = nullptr) {
  AID first = 0;
  const RID rel = make_relation(d, &first, cols);
  GCB gc = nullptr;
  need(rel_gc_init(&gc, 21, 436) == 0, "rel_gc_init");
  gc->obj = rel;
  gc->current_level = level;
  const double c0 = process_cpu();
  const auto t0 = Clock::now();
  const int rc = level == RGC_ATT ? rel_gc_unit_att(gc) : rel_gc_unit_renumber(gc);
  const double t = secs(t0, Clock::now());
  if (cpu) *cpu = process_cpu() - c0;
  need(rc == want, "unit result");
  rel_access_vec(0, 0, 0, REL_ACC_RELEASE);
  need(rel_gc_fini(gc) == 0, "rel_gc_fini");
  rel_env_update(RPU_FIRST_GEN, 1);
  const CID col = rgc_val(rel_info_i(0, first, WHAT_ATT_REL_COLS));
  need(rcol_info(col, 39) == kRows - kRows / 10, "tuples left");
  return t;
}

// The column layer's deletion of the same tuples from the 8 columns, one
// column at a time, outside any unit; seconds.
double column_delete_run(const Data& d) {
  std::vector<CID> cols;
  for (uint32_t k = 0; k < kCols; k++) {
    cols.push_back(rcol_create(1, 19));
    need(rcol_assign_tok(cols.back(), d.all, d.values, 0) == 0, "fill");
  }
  const auto t0 = Clock::now();
  for (CID c : cols) rcol_delete(c, d.deleted);
  const double t = secs(t0, Clock::now());
  for (CID c : cols) col_remove(c);
  return t;
}

// The column layer's deletion of the same tuples from one such column
// (what a column of the unit costs alone); seconds.
double one_column_delete_run(const Data& d) {
  const CID c = rcol_create(1, 19);
  need(rcol_assign_tok(c, d.all, d.values, 0) == 0, "fill");
  const auto t0 = Clock::now();
  rcol_delete(c, d.deleted);
  const double t = secs(t0, Clock::now());
  need(rcol_info(c, 39) == kRows - kRows / 10, "tuples left");
  col_remove(c);
  return t;
}

double vector_run(Data& d) {
  std::vector<std::vector<uint64_t>> cols = d.vcols;
  const auto t0 = Clock::now();
  for (auto& c : cols) {
    uint64_t i = 0;
    c.erase(std::remove_if(c.begin(), c.end(), [&i](uint64_t) { return ++i % 10 == 0; }), c.end());
  }
  const double t = secs(t0, Clock::now());
  benchmark::DoNotOptimize(cols.back().data());
  need(cols.back().size() == kRows - kRows / 10, "vector size");
  return t;
}

void BM_AttUnitVsEraseRemove(benchmark::State& st) {
  const auto t_setup = Clock::now();
  Data d;
  st.counters["setup s"] = secs(t_setup, Clock::now());
  std::fprintf(stderr, "rgc_bench: setup %.1f s\n", st.counters["setup s"].value);
  for (auto _ : st) {
    std::vector<double> att, one, vec, ren, del, del1, cpu;
    for (int r = 0; r < kRuns; r++) {
      double c = 0;
      att.push_back(unit_run(d, RGC_ATT, 3, kCols, &c));
      cpu.push_back(c);
      one.push_back(unit_run(d, RGC_ATT, 3, 1));
      vec.push_back(vector_run(d));
      ren.push_back(unit_run(d, RGC_RENUMB, 4));
      del.push_back(column_delete_run(d));
      del1.push_back(one_column_delete_run(d));
    }
    const double a = median(att), v = median(vec), n = median(ren);
    st.counters["att unit ms"] = a * 1e3;
    st.counters["erase-remove ms"] = v * 1e3;
    st.counters["ratio"] = a / v;
    st.counters["att unit 1 col ms"] = median(one) * 1e3;
    st.counters["att unit cpu ms"] = median(cpu) * 1e3;
    st.counters["renumb unit ms"] = n * 1e3;
    st.counters["column deletes ms"] = median(del) * 1e3;
    st.counters["column delete 1 col ms"] = median(del1) * 1e3;
  }
  need(rel_detach() == 0, "rel_detach");
  col_crash();
  rpu_state_set_for_test(2);
  const std::string cmd = "rm -rf " + d.b.dir;
  if (std::system(cmd.c_str()) != 0) return;
}
BENCHMARK(BM_AttUnitVsEraseRemove)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
