// Plan-level parallelism over the real engine on a fresh database, one
// column-layer thread (MC:1) so only the plan's own threads count:
// - a projection of four computed columns, each a map node composing a
//   column of 2,500,000 tuples through a tuple mapping (a permutation), with
//   x_CpuCount 4 (the columns on four subordinates) against the same plan
//   with x_CpuCount 1 (serial; target at least 2.5x faster);
// - SELECT count(*) FROM (SELECT g FROM t WHERE v < 250000 UNION ALL ...
//   four branches over ranges of v) over a stored t of 10,000,000 rows (g =
//   i mod 1000, v = 7919 i mod 1000003) as a union plan (each branch a
//   projection over a restriction, on a thread of its own), against the
//   same plan inside a statement block (branches in order on the request's
//   thread) and beside DuckDB's same query on four threads (goal 1x).
// Wall time throughout.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/qep_bench_engine.h"
#include "bench/qep_duck.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"

namespace {

constexpr int64_t kMapRows = 2500000, kFacts = 10000000, kQuarter = 250000;
constexpr ARG kIntegers = 164, kNaturals = 163, kTempRel = 49, kSqlStorage = 51, kColumnKind = 65, kNormal = 65;
constexpr ARG kAttColumn = 306, kSelColumn = 353;

int64_t gOf(int64_t i) { return i % 1000; }
int64_t vOf(int64_t i) { return (7919 * i) % 1000003; }
int64_t pOf(int64_t i) { return (7919 * i) % kMapRows; }  // 7919 is prime to 2,500,000: a permutation

struct Db : QepBenchEngine {
  AID src[4] = {}, map = 0;  // the projection's relation
  SID all = 0;
  AID tg = 0, tv = 0;  // t

  Db() {
    guarded([&] {
      const RID rel = al_rel_create_rel(&env, kTempRel);
      const DID ints = al_rel_create_dom(&env, kIntegers, kTempRel);
      static int64_t (*const fs[4])(int64_t) = {
          [](int64_t i) { return i % 1000; }, [](int64_t i) { return (7919 * i) % 1000003; },
          [](int64_t i) { return (31 * i) % 65536; }, [](int64_t i) { return (104729 * i) % 1000003; }};
      for (int k = 0; k < 4; k++) {
        src[k] = al_rel_create_att(&env, rel, ints, kNormal);
        loadColumn(src[k], kMapRows, fs[k]);
      }
      map = al_rel_create_att(&env, rel, al_rel_create_dom(&env, kNaturals, kTempRel), kNormal);
      loadColumn(map, kMapRows, pOf);
      all = al_rel_create_sel(&env);
      al_col_mask(&env, al_rel_info(&env, all, kSelColumn), 1, kMapRows);

      const DID tints = al_rel_create_dom(&env, kIntegers, kSqlStorage);
      const RID t = al_rel_create_rel(&env, kSqlStorage);
      tg = al_rel_create_att(&env, t, tints, kColumnKind);
      tv = al_rel_create_att(&env, t, tints, kColumnKind);
      loadColumn(tg, kFacts, gOf);
      loadColumn(tv, kFacts, vOf);
    });
  }
};

Db& db() {
  static Db* d = new Db();  // lives to the process's end
  return *d;
}

uint64_t word(const QepRun& run, int64_t off) {
  uint64_t w;
  memcpy(&w, run.thr() + off, 8);
  return w;
}

// Runs f with x_CpuCount at cpus, restoring it.
template <class F>
void withCpus(int64_t cpus, F&& f) {
  const int64_t was = std::atomic_ref<int64_t>(x_CpuCount).load();
  std::atomic_ref<int64_t>(x_CpuCount).store(cpus);
  f();
  std::atomic_ref<int64_t>(x_CpuCount).store(was);
}

// ---- projection of four computed columns ------------------------------------------

// One map node composing src through the mapping into a relation of its own.
qepNode* mapNode(QepKit& kit, AID src, int64_t ridOff) {
  Db& d = db();
  qepNode* node = kit.node(QEP_OP_MAP, static_cast<int64_t>(sizeof(qepNmapso) + sizeof(qepNmapColso)));
  qepNmapso* r = node->op.pstNmapso;
  r->sNmaps = 1;
  r->lThread = kit.state(34, 1);
  r->lMapWhat = COL_MAP_VCOMPOSE;
  r->lRidOff = ridOff;
  r->astCols()[0] = {kit.word(src), kit.word(), 0, kit.word(d.all), kit.word(), 0};
  return node;
}

// Seconds of one open, fetch and close of the projection with cpus
// processors (the result relations made and removed outside the timing).
double projectionOnce(int64_t cpus) {
  Db& d = db();
  QepKit kit;
  qepNode* q = kit.nqry(4);
  qepNode* maps[4];
  int64_t rids[4];
  for (int k = 0; k < 4; k++) {
    rids[k] = kit.word();
    maps[k] = mapNode(kit, d.src[k], rids[k]);
    qepNqryColso& c = q->op.pstNqryso->astCols()[k];
    c.sFlags = QEP_QRYCOL_EXPR;  // computed
    c.lDataType = integerT;
    c.lAttOff = maps[k]->op.pstNmapso->astCols()[0].lValAtt;
    c.pstNode = maps[k];
  }
  double secs = 0;
  {
    QepRun run(&d.env, kit, q);
    d.guarded([&] {
      for (int k = 0; k < 4; k++) {
        const RID rel = qep_rel_create_rel(&d.env, kTempRel);
        memcpy(run.thr() + rids[k], &rel, 8);
      }
    });
    withCpus(cpus, [&] {
      secs = qepduck::seconds([&] {
        d.guarded([&] {
          run.open();
          for (qepNode* m : maps) memcpy(run.thr() + m->op.pstNmapso->astCols()[0].lTupAtt, &d.map, 8);
          run.so()->sOp = QEPFETCH;
          run.so()->pstCurNode = run.so()->pstRoot;
          qepTraverse(&d.env, run.so());
        });
      });
    });
    d.guarded([&] {
      if (d.env.rows != static_cast<uint64_t>(kMapRows)) std::abort();
      for (qepNode* m : maps)
        if (al_col_info(&d.env, qep_rel_info(&d.env, word(run, m->op.pstNmapso->astCols()[0].lValAtt), kAttColumn), 36) != kMapRows)
          std::abort();
      run.close();
      for (int k = 0; k < 4; k++) qep_rel_remove(&d.env, word(run, rids[k]), 33);
    });
  }
  TempPoolReset(&d.env);
  return secs;
}

// Each iteration runs the parallel case, then the serial one; the parallel
// is the iteration time, both means and the speed-up counters.
template <class Parallel, class Serial>
void parallelThenSerial(benchmark::State& state, Parallel&& parallel, Serial&& serial) {
  double p = 0, q = 0;
  for (auto _ : state) {
    const double x = parallel();
    q += serial();
    p += x;
    state.SetIterationTime(x);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["parallel_ms"] = p / n * 1e3;
  state.counters["serial_ms"] = q / n * 1e3;
  state.counters["speedup"] = q / p;
}

void BM_ProjectionFourMapsParallel(benchmark::State& state) {
  parallelThenSerial(state, [] { return projectionOnce(4); }, [] { return projectionOnce(1); });
}

// ---- UNION ALL of four branches ----------------------------------------------------

// The restriction of t.v to [lo, hi) (hi 0: no upper bound) into resSel.
qepNode* range(QepKit& kit, int64_t lo, int64_t hi, int64_t resSel) {
  Db& d = db();
  const int64_t n = lo > 0 && hi > 0 ? 2 : 1;
  qepNode* node = kit.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + n * sizeof(qepNrvals)));
  qepNrso* r = node->op.pstNrso;
  r->lOper = n == 2 ? 1290 : lo > 0 ? QEP_NR_GE : QEP_NR_LT;  // 1290: lo <= v < hi
  r->lThread = kit.state(14, 0);
  r->lAttOff = kit.word(d.tv);
  r->lResSel = resSel;
  r->sNumVals = n;
  auto slot = [](int64_t v) {
    std::string s(16, '\0');
    memcpy(s.data() + 8, &v, 8);
    return s;
  };
  int64_t i = 0;
  if (lo > 0) r->astVals()[i++] = {QEP_NRV_CONSTANT, integerT, kit.constant(integerT, slot(lo))};
  if (hi > 0) r->astVals()[i++] = {QEP_NRV_CONSTANT, integerT, kit.constant(integerT, slot(hi))};
  return node;
}

// One branch: g over the rows of its range of v.
qepNode* branch(QepKit& kit, int64_t k) {
  Db& d = db();
  qepNode* q = kit.nqry(1);
  qepNqryColso& c = q->op.pstNqryso->astCols()[0];
  c.sFlags = 0x10;  // stored
  c.lAttOff = kit.word(d.tg);
  c.lSelOff = kit.word();
  q->op.pstNqryso->pstSub = range(kit, k * kQuarter, k == 3 ? 0 : (k + 1) * kQuarter, c.lSelOff);
  return q;
}

// Seconds of one open, fetch and close of the union, serially inside a
// statement block or on the branches' threads.
double unionOnce(bool block) {
  Db& d = db();
  QepKit kit;
  std::vector<qepNode*> subs;
  for (int64_t k = 0; k < 4; k++) subs.push_back(branch(kit, k));
  qepNode* node = kit.node(QEP_OP_UNION, static_cast<int64_t>(sizeof(qepNunionso) + 4 * sizeof(qepNode*)));
  qepNunionso* r = node->op.pstNunionso;
  r->lThread = kit.buffer(qepStateObjSize(QEP_OP_UNION, 0, 1, 4));
  r->sNSubs = 4;
  r->sNCols = 1;
  std::vector<qepNunionColso> cols;
  for (int64_t k = 0; k < 4; k++) {
    const qepNqryColso& c = subs[static_cast<size_t>(k)]->op.pstNqryso->astCols()[0];
    r->astSubs()[k] = subs[static_cast<size_t>(k)];
    cols.push_back({0, 0, c.lAttOff, c.lSelOff});
  }
  cols.push_back({0, TEMP_DOM_INTEGER, kit.word(), kit.word()});
  r->pstCols = cols.data();
  double secs = 0;
  uint64_t rows = 0;
  {
    QepRun run(&d.env, kit, node);
    d.env.bInStmtBlock = block;
    withCpus(4, [&] {
      secs = qepduck::seconds([&] {
        d.guarded([&] {
          run.open();
          run.so()->sOp = QEPFETCH;
          run.so()->pstCurNode = run.so()->pstRoot;
          qepTraverse(&d.env, run.so());
          rows = d.env.rows;
          run.close();
        });
      });
    });
    d.env.bInStmtBlock = 0;
  }
  TempPoolReset(&d.env);
  if (rows != static_cast<uint64_t>(kFacts)) {
    fprintf(stderr, "union: %lu rows\n", static_cast<unsigned long>(rows));
    std::abort();
  }
  return secs;
}

const char kUnionSql[] =
    "SELECT count(*) FROM (SELECT g FROM t WHERE v < 250000 UNION ALL SELECT g FROM t WHERE v >= 250000 AND v < 500000 "
    "UNION ALL SELECT g FROM t WHERE v >= 500000 AND v < 750000 UNION ALL SELECT g FROM t WHERE v >= 750000)";

void BM_UnionAllFourBranchesVsStatementBlock(benchmark::State& state) {
  parallelThenSerial(state, [] { return unionOnce(false); }, [] { return unionOnce(true); });
}

void BM_UnionAllFourBranchesVsDuckDB(benchmark::State& state) {
  db();
  duckanchor::DuckDb* duck = qepduck::duck(4, kFacts);
  qepduck::versus(state, duck, [] { return unionOnce(false); },
                  [&] { return qepduck::countQuery(duck, kUnionSql, kFacts); });
}

}  // namespace

BENCHMARK(BM_ProjectionFourMapsParallel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_UnionAllFourBranchesVsStatementBlock)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_UnionAllFourBranchesVsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
