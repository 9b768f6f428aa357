// The group-by, order-by, select-distinct and sample nodes over the real
// engine on a fresh database: one temporary relation of 10,000,000 tuples,
// g = i mod 1000 and v = 7919 i mod 1000003, every tuple selected; one
// column-layer thread (MC:1). The group node numbering g (linearize 0x80) against the same
// engine calls made directly (target at most 1.05x) and against a
// hand-written loop numbering the values with std::unordered_map in order
// of first appearance and then densely by value; ORDER BY v DESC (the full
// order, then FETCH FIRST 10) and SELECT DISTINCT g counted, whose anchors
// are DuckDB's SELECT v FROM t ORDER BY v DESC LIMIT 10 and SELECT count(*)
// FROM (SELECT DISTINCT g FROM t) on one thread over the same rows, run
// beside them by the *VsDuckDB cases (goal 1x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/qep_bench_engine.h"
#include "bench/qep_duck.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"

namespace {

constexpr int64_t kRows = 10000000;
constexpr ARG kIntegers = 164, kTempRel = 49, kNormal = 65, kAttColumn = 306, kSelColumn = 353;

int64_t gOf(int64_t i) { return i % 1000; }
int64_t vOf(int64_t i) { return (7919 * i) % 1000003; }

struct Db : QepBenchEngine {
  RID rel = 0;
  AID g = 0, v = 0;
  SID all = 0;

  Db() {
    guarded([&] {
      // Engine objects of their own: the temporary pool empties its
      // objects at every statement's end.
      rel = al_rel_create_rel(&env, kTempRel);
      const DID ints = al_rel_create_dom(&env, kIntegers, kTempRel);
      g = al_rel_create_att(&env, rel, ints, kNormal);
      v = al_rel_create_att(&env, rel, ints, kNormal);
      all = al_rel_create_sel(&env);
      al_col_mask(&env, al_rel_info(&env, all, kSelColumn), 1, kRows);
      load(g, gOf);
      load(v, vOf);
    });
  }
  void load(AID att, int64_t (*f)(int64_t)) { loadColumn(att, kRows, f); }
  CID column(AID att) { return qep_rel_info(&env, att, kAttColumn); }
};

Db& db() {
  static Db d;
  return d;
}

uint64_t word(const QepRun& run, int64_t off) {
  uint64_t w;
  memcpy(&w, run.thr() + off, 8);
  return w;
}

// Runs the plan under root once (open, one fetch, close) and answers what
// result reads before the close.
template <class F>
int64_t runPlan(QepKit& kit, qepNode* root, F&& result) {
  Db& d = db();
  int64_t out = 0;
  {
    QepRun run(&d.env, kit, root);
    d.guarded([&] {
      run.open();
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&d.env, run.so());
      out = result(run);
      run.close();
    });
  }
  TempPoolReset(&d.env);
  return out;
}

int64_t selected(const QepRun& run, int64_t selOff) {
  Db& d = db();
  return al_col_info(&d.env, qep_rel_info(&d.env, word(run, selOff), kSelColumn), 39);
}

// The plan mapped and opened once; each iteration is one fetch of the node.
void BM_GroupNode(benchmark::State& state) {
  Db& d = db();
  QepKit kit;
  qepNode* node = kit.node(QEP_OP_GRP, static_cast<int64_t>(sizeof(qepNgrpso) + sizeof(qepNgroup)));
  qepNgrpso* r = node->op.pstNgrpso;
  r->sNgrps = 1;
  r->lThread = kit.state(33, 1);
  r->AggFlags = 0x4;
  r->lResltCidOff = kit.word();
  r->lSelOff = kit.word(d.all);
  r->astNgrp()[0] = {0, 0, kit.word(d.g), 0, nullptr};
  {
    QepRun run(&d.env, kit, node);
    d.guarded([&] { run.open(); });
    for (auto _ : state) {
      int64_t groups = 0;
      d.guarded([&] {
        run.so()->sOp = QEPFETCH;
        run.so()->pstCurNode = run.so()->pstRoot;
        qepTraverse(&d.env, run.so());
        groups = al_col_info(&d.env, word(run, r->lResltCidOff), 37);
      });
      if (groups != 1000) std::abort();
    }
    d.guarded([&] { run.close(); });
  }
  TempPoolReset(&d.env);
}

void BM_GroupEngineCallsDirectly(benchmark::State& state) {
  Db& d = db();
  for (auto _ : state) {
    int64_t groups = 0;
    d.guarded([&] {
      const RID rel = qep_rel_create_rel(&d.env, kTempRel);
      const CID dst = qep_rel_info(&d.env, qep_rel_create_att(&d.env, rel, 0, kNormal), kAttColumn);
      al_col_map(&d.env, dst, d.column(d.g), 0, qep_rel_info(&d.env, d.all, kSelColumn), 100);
      al_col_linearize(&d.env, dst, 0x80);
      groups = al_col_info(&d.env, dst, 37);
      qep_rel_remove(&d.env, rel, 33);
    });
    if (groups != 1000) std::abort();
  }
}

void BM_GroupHashMapAnchor(benchmark::State& state) {
  std::vector<int32_t> g(kRows);
  for (int64_t i = 0; i < kRows; i++) g[static_cast<size_t>(i)] = static_cast<int32_t>(gOf(i));
  std::vector<uint32_t> out(kRows);
  for (auto _ : state) {
    std::unordered_map<int32_t, uint32_t> first;
    for (size_t i = 0; i < g.size(); i++) out[i] = first.emplace(g[i], static_cast<uint32_t>(first.size() + 1)).first->second;
    std::vector<std::pair<int32_t, uint32_t>> keys(first.begin(), first.end());
    std::sort(keys.begin(), keys.end());
    std::vector<uint32_t> dense(keys.size() + 1);
    for (size_t k = 0; k < keys.size(); k++) dense[keys[k].second] = static_cast<uint32_t>(k + 1);
    for (uint32_t& o : out) o = dense[o];
    benchmark::DoNotOptimize(out.data());
  }
}

// Seconds of one ORDER BY v DESC FETCH FIRST 10 plan (built untimed).
double orderOnce() {
  Db& d = db();
  {
    QepKit kit;
    qepNode* order = kit.node(QEP_OP_ORDER, static_cast<int64_t>(sizeof(qepNorderso) + sizeof(qepNorderColso)));
    qepNorderso* o = order->op.pstNorderso;
    o->lThread = kit.state(38, 1);
    o->sNCols = 1;
    o->lGrpOrderOff = kit.word();
    o->lRefineOp = 100;
    const int64_t sel = kit.word(d.all);
    o->astCol()[0] = {nullptr, kit.word(d.v), sel, 116};
    qepNode* first = kit.node(QEP_OP_SAMPLE, static_cast<int64_t>(sizeof(qepNsampleso) + sizeof(qepNsampleColso)));
    qepNsampleso* f = first->op.pstNsampleso;
    f->lThread = kit.state(48, 1);
    f->sNCols = 1;
    f->lNum = 10;
    f->astCols()[0] = {o->lGrpOrderOff, sel};
    qepNode* q = kit.nqry(0);
    q->op.pstNqryso->pstOrderby = order;
    q->op.pstNqryso->pstFirst = first;
    int64_t rows = 0;
    const double secs = qepduck::seconds([&] { rows = runPlan(kit, q, [&](QepRun& run) { return selected(run, sel); }); });
    if (rows != 10) std::abort();
    return secs;
  }
}
void BM_OrderByVDescFetchFirst10(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(orderOnce());
}

// Seconds of one SELECT DISTINCT g plan, counted.
double distinctOnce() {
  Db& d = db();
  {
    QepKit kit;
    qepNode* node = kit.node(QEP_OP_SELDST, static_cast<int64_t>(sizeof(qepNseldstso) + sizeof(qepNsdstColso)));
    qepNseldstso* r = node->op.pstNseldstso;
    r->lThread = kit.state(36, 1);
    r->sNCols = 1;
    const int64_t sel = kit.word(d.all);
    r->astCol()[0] = {kit.word(d.g), sel};
    int64_t rows = 0;
    const double secs = qepduck::seconds([&] { rows = runPlan(kit, node, [&](QepRun& run) { return selected(run, sel); }); });
    if (rows != 1000) std::abort();
    return secs;
  }
}
void BM_SelectDistinctGCount(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(distinctOnce());
}

void BM_OrderByFetchFirstVsDuckDB(benchmark::State& state) {
  db();
  duckanchor::DuckDb* duck = qepduck::duck(1, kRows);
  qepduck::versus(state, duck, orderOnce, [&] { return qepduck::rowsQuery(duck, "SELECT v FROM t ORDER BY v DESC LIMIT 10", 10); });
}
void BM_SelectDistinctVsDuckDB(benchmark::State& state) {
  db();
  duckanchor::DuckDb* duck = qepduck::duck(1, kRows);
  qepduck::versus(state, duck, distinctOnce,
                  [&] { return qepduck::countQuery(duck, "SELECT count(*) FROM (SELECT DISTINCT g FROM t)", 1000); });
}

}  // namespace

BENCHMARK(BM_GroupNode)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GroupEngineCallsDirectly)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GroupHashMapAnchor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OrderByVDescFetchFirst10)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_SelectDistinctGCount)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_OrderByFetchFirstVsDuckDB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_SelectDistinctVsDuckDB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_MAIN();
