// The semijoin node over the real engine on a fresh database, one
// column-layer thread (MC:1): a fact table t of 10,000,000 tuples (g = i
// mod 1000) and a dimension d of 1,000 (g, x = 37 g mod 1000). t.g IN (SELECT g FROM d WHERE x < 100) and t.g NOT IN (the
// same) as the semijoin plan (d's restriction its left child), counted by
// the inner selection, against the restriction, the distinct values and
// the one selection over t.g made directly (target at most 1.05x). The
// DuckDB anchors (the same queries, one thread) have no runner here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bench/qep_bench_engine.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"

namespace {

constexpr int64_t kFacts = 10000000, kDims = 1000;
constexpr ARG kIntegers = 164, kTempRel = 49, kSqlStorage = 51, kColumnKind = 65, kNormal = 65, kAttColumn = 306,
              kSelColumn = 353, kSelRows = 39;

int64_t gOf(int64_t i) { return i % 1000; }
int64_t dimG(int64_t i) { return i; }
int64_t dimX(int64_t i) { return (37 * i) % 1000; }

struct Db : QepBenchEngine {
  AID tg = 0, dg = 0, dx = 0;
  int64_t matched = 0;  // t rows whose g is among d's with x < 100

  Db() {
    guarded([&] {
      const DID ints = al_rel_create_dom(&env, kIntegers, kSqlStorage);
      const RID t = al_rel_create_rel(&env, kSqlStorage), d = al_rel_create_rel(&env, kSqlStorage);
      tg = al_rel_create_att(&env, t, ints, kColumnKind);
      dg = al_rel_create_att(&env, d, ints, kColumnKind);
      dx = al_rel_create_att(&env, d, ints, kColumnKind);
      loadColumn(tg, kFacts, gOf);
      loadColumn(dg, kDims, dimG);
      loadColumn(dx, kDims, dimX);
    });
    for (int64_t i = 0; i < kFacts; i++) matched += dimX(gOf(i)) < 100;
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
void put(const QepRun& run, int64_t off, uint64_t v) { memcpy(run.thr() + off, &v, 8); }

int64_t selRows(SID sel) {
  Db& d = db();
  return al_col_info(&d.env, qep_rel_info(&d.env, sel, kSelColumn), kSelRows);
}

// The restriction d.x < 100 into the slot at resSel.
qepNode* dimRestriction(QepKit& kit, int64_t resSel) {
  Db& d = db();
  qepNode* node = kit.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + sizeof(qepNrvals)));
  qepNrso* r = node->op.pstNrso;
  r->lOper = QEP_NR_LT;
  r->lThread = kit.state(14, 0);
  r->lAttOff = kit.word(d.dx);
  r->lResSel = resSel;
  r->sNumVals = 1;
  std::string slot(16, '\0');
  const int64_t bound = 100;
  memcpy(slot.data() + 8, &bound, 8);
  r->astVals()[0] = {QEP_NRV_CONSTANT, integerT, kit.constant(integerT, slot)};
  return node;
}

// t.g against d.g where d.x < 100: d outer (its restriction the left
// child), t inner.
qepNode* semiPlan(QepKit& kit, int64_t op) {
  Db& d = db();
  qepNode* node = kit.node(QEP_OP_SEMI, sizeof(qepNsemiso));
  qepNsemiso* s = node->op.pstNsemiso;
  s->lThread = kit.state(QEP_OP_SEMI, 0);
  s->lOuterAttOff = kit.word(d.dg);
  s->lInnerAttOff = kit.word(d.tg);
  s->lOuterSelOff = kit.word();
  s->lInnerSelOff = kit.word();
  s->lOp = op;
  s->pstLSub = dimRestriction(kit, s->lOuterSelOff);
  return node;
}

void fetch(QepRun& run) {
  Db& d = db();
  run.so()->sOp = QEPFETCH;
  run.so()->pstCurNode = run.so()->pstRoot;
  qepTraverse(&d.env, run.so());
}

void semiNode(benchmark::State& state, int64_t op, int64_t want) {
  Db& d = db();
  QepKit kit;
  qepNode* root = semiPlan(kit, op);
  const int64_t inner = root->op.pstNsemiso->lInnerSelOff;
  {
    QepRun run(&d.env, kit, root);
    d.guarded([&] { run.open(); });
    for (auto _ : state) {
      int64_t rows = 0;
      d.guarded([&] {
        put(run, inner, 0);  // t unrestricted, as its parent hands it over
        fetch(run);
        rows = selRows(word(run, inner));
      });
      if (rows != want) {
        fprintf(stderr, "%ld rows, not %ld\n", static_cast<long>(rows), static_cast<long>(want));
        std::abort();
      }
    }
    d.guarded([&] { run.close(); });
  }
  TempPoolReset(&d.env);
}

// What the node asks of the engine for 65 and 66 made directly: the
// restriction, d's distinct values, (for 66 d's null values) and the one
// selection over t.g.
void semiDirect(benchmark::State& state, ARG op, int64_t want) {
  Db& d = db();
  QepKit kit;
  const int64_t resSel = kit.word();
  qepNode* restr = dimRestriction(kit, resSel);
  {
    QepRun run(&d.env, kit, restr);
    RID rel = 0;
    SID res = 0;
    d.guarded([&] {
      run.open();
      rel = qep_rel_create_rel(&d.env, kTempRel);
      res = qep_rel_create_sel(&d.env);
    });
    const CID dgCol = qep_rel_info(&d.env, d.dg, kAttColumn), tgCol = qep_rel_info(&d.env, d.tg, kAttColumn);
    for (auto _ : state) {
      int64_t rows = 0;
      d.guarded([&] {
        fetch(run);
        const CID so = qep_rel_info(&d.env, word(run, resSel), kSelColumn);
        const CID E = qep_rel_info(&d.env, qep_rel_create_att(&d.env, rel, 0, kNormal), kAttColumn);
        al_col_entities(&d.env, E, dgCol, so);
        if (op == 66) {
          const CID Z = qep_rel_info(&d.env, qep_rel_create_att(&d.env, rel, 0, kNormal), kAttColumn);
          al_col_exist(&d.env, Z, dgCol, 51);
          al_col_setop(&d.env, Z, Z, so, 81);
          al_col_info(&d.env, Z, 34);
        }
        const CID R = qep_rel_info(&d.env, res, kSelColumn);
        al_col_select(&d.env, R, tgCol, 0, E, op);
        rows = selRows(res);
      });
      if (rows != want) std::abort();
    }
    d.guarded([&] {
      run.close();
      qep_rel_remove(&d.env, res, 37);
      qep_rel_remove(&d.env, rel, 33);
    });
  }
  TempPoolReset(&d.env);
}

void BM_InSemiNode(benchmark::State& state) { semiNode(state, QEP_SEMI_IN, db().matched); }
void BM_InSemiDirect(benchmark::State& state) { semiDirect(state, 65, db().matched); }
void BM_NotInSemiNode(benchmark::State& state) { semiNode(state, QEP_SEMI_NOTIN, kFacts - db().matched); }
void BM_NotInSemiDirect(benchmark::State& state) { semiDirect(state, 66, kFacts - db().matched); }

}  // namespace

BENCHMARK(BM_InSemiNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InSemiDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotInSemiNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotInSemiDirect)->Unit(benchmark::kMillisecond);
