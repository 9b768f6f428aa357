// The boolean-operator and column-comparison nodes over the real engine on a
// fresh database: one temporary relation of 10,000,000 tuples, g = i mod
// 1000, v = 7919 i mod 1000003, w = 104729 i mod 1000003; one column-layer
// thread (MC:1). g < 500 AND v < 500000 as two restrictions under a
// conjunction, counted, against the same two restrictions run as plans of
// their own and one al_col_setop made directly (target at most 1.05x); v < w
// as a column comparison, counted, against a hand-written loop over two
// std::vector<int32_t>. The DuckDB anchors (SELECT count(*) FROM t WHERE
// g < 500 AND v < 500000, and WHERE v < w, one thread) have no runner here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/qep_bench_engine.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"

namespace {

constexpr int64_t kRows = 10000000;
constexpr int64_t kBatch = 262144;
constexpr ARG kIntegers = 164, kTempRel = 49, kNormal = 65, kAttColumn = 306, kAttDomain = 308, kDomColumn = 258,
              kSelColumn = 353, kSelRows = 39;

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
  // The attribute's column filled with f(i) at tuple i + 1, batch by batch.
  void load(AID att, int64_t (*f)(int64_t)) {
    const CID col = al_rel_info(&env, att, kAttColumn);
    const CID dcol = al_rel_info(&env, al_rel_info(&env, att, kAttDomain), kDomColumn);
    const CID iter = al_rel_info(&env, al_rel_create_sel(&env), kSelColumn);
    std::vector<uint64_t> mem((sizeof(VALS) + kBatch * sizeof(VAL)) / 8 + 1);
    auto* vals = reinterpret_cast<VALS*>(mem.data());
    vals->arytype = 257;
    vals->coldom = 0;
    std::vector<char> texts(kBatch * 16);
    for (int64_t from = 0; from < kRows; from += kBatch) {
      const int64_t n = std::min(kBatch, kRows - from);
      for (int64_t k = 0; k < n; k++) {
        char* t = texts.data() + k * 16;
        const int len = snprintf(t, 16, "%ld", static_cast<long>(f(from + k)));
        vals->u.vals[k] = VAL{static_cast<uint64_t>(len), reinterpret_cast<const uint8_t*>(t)};
      }
      vals->argc = static_cast<uint32_t>(n);
      al_col_mask(&env, iter, static_cast<TID>(from + 1), static_cast<TID>(from + n));
      al_col_load(&env, col, iter, dcol, vals);
      // A value-coded domain learns its values only when they are entered.
      al_dom_load(&env, 0, dcol, vals);
    }
    utlColIndex(&env, col);
    al_dom_index(&env, dcol);
  }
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

// The plans are mapped and opened once; each iteration is one fetch and a
// count, the statement's end after it.
void BM_AndOfTwoRestrictions(benchmark::State& state) {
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
  {
    QepRun run(&d.env, kit, node);
    d.guarded([&] { run.open(); });
    for (auto _ : state) {
      int64_t rows = 0;
      d.guarded([&] {
        fetch(run);
        rows = rowsOf(word(run, s->lResSelOff));
      });
      if (rows != d.andRows) std::abort();
    }
    d.guarded([&] { run.close(); });
  }
  TempPoolReset(&d.env);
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

void BM_ColumnCompareVLessW(benchmark::State& state) {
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
  {
    QepRun run(&d.env, kit, node);
    d.guarded([&] { run.open(); });
    for (auto _ : state) {
      int64_t rows = 0;
      d.guarded([&] {
        fetch(run);
        rows = rowsOf(word(run, s->lResSel));
      });
      if (rows != d.lessRows) std::abort();
    }
    d.guarded([&] { run.close(); });
  }
  TempPoolReset(&d.env);
}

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

BENCHMARK(BM_AndOfTwoRestrictions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoRestrictionsAndOneSetopDirectly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnCompareVLessW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VLessWLoopAnchor)->Unit(benchmark::kMillisecond);
