// The boolean-operator and column-comparison nodes over the real engine on a
// fresh database: one temporary relation of 10,000,000 tuples, g = i mod
// 1000, v = 7919 i mod 1000003, w = 104729 i mod 1000003; one column-layer
// thread (MC:1). g < 500 AND v < 500000 as two restrictions under a
// conjunction, counted, against the same two restrictions run as plans of
// their own and one al_col_setop made directly (target at most 1.05x); v < w
// as a column comparison, counted, against a hand-written loop over two
// std::vector<int32_t>. The *VsDuckDB cases run the same plans beside
// DuckDB's SELECT count(*) FROM t WHERE g < 500 AND v < 500000, and WHERE
// v < w, on one thread over the same rows (goal 1x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/qep_bench_engine.h"
#include "bench/qep_duck.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"

namespace {

constexpr int64_t kRows = 10000000;
constexpr ARG kIntegers = 164, kTempRel = 49, kNormal = 65, kSelColumn = 353, kSelRows = 39;

int64_t gOf(int64_t i) { return i % 1000; }
int64_t vOf(int64_t i) { return (7919 * i) % 1000003; }
int64_t wOf(int64_t i) { return (104729 * i) % 1000003; }

struct Db : QepBenchEngine {
  RID rel = 0;
  AID g = 0, v = 0, w = 0;
  SID all = 0;
  int64_t andRows = 0, lessRows = 0;

  Db() {
    guarded([&] {
      // Engine objects of their own: the temporary pool empties its
      // objects at every statement's end.
      rel = al_rel_create_rel(&env, kTempRel);
      const DID ints = al_rel_create_dom(&env, kIntegers, kTempRel);
      g = al_rel_create_att(&env, rel, ints, kNormal);
      v = al_rel_create_att(&env, rel, ints, kNormal);
      w = al_rel_create_att(&env, rel, ints, kNormal);
      all = al_rel_create_sel(&env);
      al_col_mask(&env, al_rel_info(&env, all, kSelColumn), 1, kRows);
      load(g, gOf);
      load(v, vOf);
      load(w, wOf);
    });
    for (int64_t i = 0; i < kRows; i++) {
      andRows += gOf(i) < 500 && vOf(i) < 500000;
      lessRows += vOf(i) < wOf(i);
    }
  }
  void load(AID att, int64_t (*f)(int64_t)) { loadColumn(att, kRows, f); }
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

int64_t rowsOf(SID sel) {
  Db& d = db();
  return al_col_info(&d.env, qep_rel_info(&d.env, sel, kSelColumn), kSelRows);
}

// The restriction att < bound within every tuple.
qepNode* less(QepKit& kit, AID att, int64_t bound) {
  Db& d = db();
  qepNode* node = kit.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + sizeof(qepNrvals)));
  qepNrso* r = node->op.pstNrso;
  r->lOper = QEP_NR_LT;
  r->lThread = kit.state(14, 0);
  r->lAttOff = kit.word(att);
  r->lResSel = kit.word();
  r->lSelOff = kit.word(d.all);
  r->sNumVals = 1;
  std::string slot(16, '\0');
  memcpy(slot.data() + 8, &bound, 8);
  r->astVals()[0] = {QEP_NRV_CONSTANT, integerT, kit.constant(integerT, slot)};
  return node;
}

// One fetch of the opened plan.
void fetch(QepRun& run) {
  Db& d = db();
  run.so()->sOp = QEPFETCH;
  run.so()->pstCurNode = run.so()->pstRoot;
  qepTraverse(&d.env, run.so());
}

// The plan under root mapped and opened once; each iteration is one fetch
// and the count of the selector at off, which must be want; with sql
// beside DuckDB's same query.
void fetchCounted(benchmark::State& state, QepKit& kit, qepNode* root, int64_t off, int64_t want, const char* sql = nullptr) {
  Db& d = db();
  {
    QepRun run(&d.env, kit, root);
    d.guarded([&] { run.open(); });
    auto once = [&] {
      int64_t rows = 0;
      const double secs = qepduck::seconds([&] {
        d.guarded([&] {
          fetch(run);
          rows = rowsOf(word(run, off));
        });
      });
      if (rows != want) std::abort();
      return secs;
    };
    if (sql == nullptr) {
      for (auto _ : state) state.SetIterationTime(once());
    } else {
      duckanchor::DuckDb* duck = qepduck::duck(1, kRows, ", CAST(i * 104729 % 1000003 AS INTEGER) AS w");
      qepduck::versus(state, duck, once, [&] { return qepduck::countQuery(duck, sql, want); });
    }
    d.guarded([&] { run.close(); });
  }
  TempPoolReset(&d.env);
}

void andOfTwoRestrictions(benchmark::State& state, const char* sql) {
  Db& d = db();
  QepKit kit;
  qepNode* a = less(kit, d.g, 500);
  qepNode* b = less(kit, d.v, 500000);
  qepNode* node = kit.node(QEP_OP_LOGOP, static_cast<int64_t>(sizeof(qepNlogso) + 2 * sizeof(qepNlogsubso)));
  qepNlogso* s = node->op.pstNlogso;
  s->lThread = kit.state(15, 2);
  s->lOper = QEP_LOGOP_AND;
  s->sNsubs = 2;
  s->lResSelOff = kit.word();
  s->astExprSubs()[0] = {0, a, a->op.pstNrso->lResSel};
  s->astExprSubs()[1] = {0, b, b->op.pstNrso->lResSel};
  fetchCounted(state, kit, node, s->lResSelOff, d.andRows, sql);
}
void BM_AndOfTwoRestrictions(benchmark::State& state) { andOfTwoRestrictions(state, nullptr); }
void BM_AndOfTwoRestrictionsVsDuckDB(benchmark::State& state) {
  andOfTwoRestrictions(state, "SELECT count(*) FROM t WHERE g < 500 AND v < 500000");
}

void BM_TwoRestrictionsAndOneSetopDirectly(benchmark::State& state) {
  Db& d = db();
  QepKit ka, kb;
  qepNode* a = less(ka, d.g, 500);
  qepNode* b = less(kb, d.v, 500000);
  {
    QepRun ra(&d.env, ka, a), rb(&d.env, kb, b);
    SID res = 0;
    d.guarded([&] {
      ra.open();
      rb.open();
      res = qep_rel_create_sel(&d.env);
    });
    const CID resCol = qep_rel_info(&d.env, res, kSelColumn);
    for (auto _ : state) {
      int64_t rows = 0;
      d.guarded([&] {
        fetch(ra);
        fetch(rb);
        al_col_setop(&d.env, resCol, qep_rel_info(&d.env, word(ra, a->op.pstNrso->lResSel), kSelColumn),
                     qep_rel_info(&d.env, word(rb, b->op.pstNrso->lResSel), kSelColumn), QEP_LOGOP_AND);
        rows = rowsOf(res);
      });
      if (rows != d.andRows) std::abort();
    }
    d.guarded([&] {
      ra.close();
      rb.close();
      qep_rel_remove(&d.env, res, 37);
    });
  }
  TempPoolReset(&d.env);
}

void columnCompareVLessW(benchmark::State& state, const char* sql) {
  Db& d = db();
  QepKit kit;
  qepNode* node = kit.node(QEP_OP_COLCMP, sizeof(qepNColcmpso));
  qepNColcmpso* s = node->op.pstNColcmpso;
  s->lThread = kit.state(30, 0);
  s->lCol1AttOff = kit.word(d.v);
  s->lCol2AttOff = kit.word(d.w);
  s->lOper = QEP_NR_LT;
  s->lSelOff = kit.word(d.all);
  s->lResSel = kit.word();
  fetchCounted(state, kit, node, s->lResSel, d.lessRows, sql);
}
void BM_ColumnCompareVLessW(benchmark::State& state) { columnCompareVLessW(state, nullptr); }
void BM_ColumnCompareVsDuckDB(benchmark::State& state) { columnCompareVLessW(state, "SELECT count(*) FROM t WHERE v < w"); }

void BM_VLessWLoopAnchor(benchmark::State& state) {
  std::vector<int32_t> v(kRows), w(kRows);
  for (int64_t i = 0; i < kRows; i++) {
    v[static_cast<size_t>(i)] = static_cast<int32_t>(vOf(i));
    w[static_cast<size_t>(i)] = static_cast<int32_t>(wOf(i));
  }
  const int64_t want = db().lessRows;
  for (auto _ : state) {
    int64_t n = 0;
    for (size_t i = 0; i < v.size(); i++) n += v[i] < w[i];
    benchmark::DoNotOptimize(n);
    if (n != want) std::abort();
  }
}

}  // namespace

BENCHMARK(BM_AndOfTwoRestrictions)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TwoRestrictionsAndOneSetopDirectly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnCompareVLessW)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_VLessWLoopAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AndOfTwoRestrictionsVsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ColumnCompareVsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
