// The aggregate, count-star and multi-operation nodes over the real engine
// on a fresh database: one temporary relation of QEP_AGGR_ROWS tuples
// (10,000,000 unless set), g = i mod 1000, v = 7919 i mod 1000003; the
// column layer's threads from QEP_AGGR_MC (1 unless set: run once with 1,
// once with 4).
// - GROUP BY g with SUM(v) (a decimal result: 10,000 values of up to 10^6
//   per group pass nine digits), COUNT(*) and the per-group value of g as the
//   generator plans it below the projection: the group node, then one
//   multi-aggregate node of the three members; against the same engine
//   calls made directly (the group build with 0x94, the argument columns
//   and one al_col_aggr_multi): the nodes' share (target at most 1.05x).
// - three aggregates (SUM, MIN, COUNT of v) per group in one multi node
//   against three single aggregate nodes over the same group node (target:
//   at least 1.5x faster with four threads, no slower than 1.05x with one).
// - BM_GroupSumCountVsDuckDB: the first plan beside DuckDB's same query on
//   the same rows, its 1,000 rows materialised, with as many DuckDB threads
//   as column-layer threads (target 1x).
// - Window functions: ROW_NUMBER() OVER (PARTITION BY g ORDER BY v) and the
//   running SUM(v) OVER (PARTITION BY g ORDER BY v) as the generator plans
//   them: the window node over a group node (g) and an order node refining
//   its partitions by v; beside DuckDB's SELECT sum(rn) FROM (SELECT ...)
//   on one thread (target 1x), and against the same plan whose window node
//   is replaced by its engine calls made directly (the result relation and
//   attribute, the linearization, the longest partition, al_col_olap; the
//   node's share, target at most 1.05x; the two run one after the other in
//   each iteration).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/qep_bench_engine.h"
#include "bench/qep_duck.h"
#include "server/jastrel/exec/qep/qepnolap.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

constexpr ARG kIntegers = 164, kTempRel = 49, kNormal = 65, kAttColumn = 306, kAttDomain = 308, kDomColumn = 258;
constexpr ARG kSelColumn = 353;

int64_t rows() {
  const char* s = getenv("QEP_AGGR_ROWS");
  return s ? strtoll(s, nullptr, 10) : 10000000;
}
std::string settings() {
  const char* mc = getenv("QEP_AGGR_MC");
  return std::string("CP:512 MC:") + (mc ? mc : "1");
}
int64_t gOf(int64_t i) { return i % 1000; }
int64_t vOf(int64_t i) { return (7919 * i) % 1000003; }

struct Db : QepBenchEngine {
  RID rel = 0;
  AID g = 0, v = 0;
  SID all = 0;

  Db() : QepBenchEngine(settingsText().c_str()) {
    guarded([&] {
      rel = al_rel_create_rel(&env, kTempRel);
      const DID ints = al_rel_create_dom(&env, kIntegers, kTempRel);
      g = al_rel_create_att(&env, rel, ints, kNormal);
      v = al_rel_create_att(&env, rel, ints, kNormal);
      all = al_rel_create_sel(&env);
      al_col_mask(&env, al_rel_info(&env, all, kSelColumn), 1, static_cast<TID>(rows()));
      loadColumn(g, rows(), gOf);
      loadColumn(v, rows(), vOf);
    });
  }
  static const std::string& settingsText() {
    static const std::string s = settings();
    return s;
  }
};

Db& db() {
  static Db* d = new Db();  // lives to the process's end
  return *d;
}

qepNode* group(QepKit& kit, int64_t* gOff) {
  Db& d = db();
  qepNode* node = kit.node(QEP_OP_GRP, static_cast<int64_t>(sizeof(qepNgrpso) + sizeof(qepNgroup)));
  qepNgrpso* r = node->op.pstNgrpso;
  r->sNgrps = 1;
  r->lThread = kit.state(33, 1);
  r->AggFlags = 0x4 | 0x8 | 0x1;  // group numbers with their first tuples (0x94)
  r->lResltCidOff = *gOff = kit.word();
  r->lSelOff = kit.word(d.all);
  r->astNgrp()[0] = {0, 0, kit.word(d.g), 0, nullptr};
  return node;
}

qepNode* agg(QepKit& kit, int64_t code, AID src, int64_t gOff, int64_t selOff, int64_t ridOff, uint64_t dom, qepNode* sub,
             int64_t multiOff) {
  return kit.aggr(code, dom, kit.word(src), gOff, selOff, ridOff, multiOff, sub);
}

// Each iteration opens, runs and closes the plan under root (the block's
// relation made and removed outside the nodes, as the projection does);
// "valued" counts the groups whose result at resultOff has a value.
void runPlan(benchmark::State& state, QepKit& kit, qepNode* root, int64_t ridOff, int64_t resultOff, const char* sql = nullptr) {
  Db& d = db();
  {
    QepRun run(&d.env, kit, root);
    double valued = 0;
    auto once = [&] {
      return qepduck::seconds([&] {
        d.guarded([&] {
          const RID rid = qep_rel_create_rel(&d.env, kTempRel);
          memcpy(run.thr() + ridOff, &rid, 8);
          run.open();
          run.so()->sOp = QEPFETCH;
          run.so()->pstCurNode = run.so()->pstRoot;
          qepTraverse(&d.env, run.so());
          if (valued == 0) {  // once, so no pause inside the timing
            AID res;
            memcpy(&res, run.thr() + resultOff, 8);
            const CID rc = qep_rel_info(&d.env, res, kAttColumn);
            for (TID t = 1; t <= 1000; t++) valued += al_col_ent1(&d.env, rc, t) != 0;
          }
          run.close();
          qep_rel_remove(&d.env, rid, 33);
        });
      });
    };
    if (sql == nullptr) {
      for (auto _ : state) state.SetIterationTime(once());
    } else {
      const char* mc = getenv("QEP_AGGR_MC");
      duckanchor::DuckDb* duck = qepduck::duck(mc ? atoi(mc) : 1, rows());
      qepduck::versus(state, duck, once, [&] { return qepduck::rowsQuery(duck, sql, 1000); });
    }
    state.counters["valued"] = valued;
  }
  TempPoolReset(&d.env);
  state.counters["rows"] = static_cast<double>(rows());
}

void groupSumCount(benchmark::State& state, const char* sql) {
  QepKit kit;
  int64_t G = 0;
  qepNode* grp = group(kit, &G);
  Db& d = db();
  const int64_t sel = kit.word(d.all), rid = kit.word(), rec = kit.buffer(sizeof(qepMultiAgg));
  qepNode* one = agg(kit, 776, d.g, G, sel, rid, 0, grp, rec);
  qepNode* sum = agg(kit, 777, d.v, G, sel, rid, TEMP_DOM_NUMSTR, nullptr, rec);
  qepNode* cnt = kit.cdstar(TEMP_DOM_INTEGER, G, sel, rid, rec);
  runPlan(state, kit, kit.multi(QEP_MULTI_AGG, rec, {cnt, one, sum}), rid, sum->op.pstNaggso->lResltAttOff, sql);
}

void BM_GroupSumCountPlan(benchmark::State& state) { groupSumCount(state, nullptr); }
void BM_GroupSumCountVsDuckDB(benchmark::State& state) {
  groupSumCount(state, "SELECT g, sum(v), count(*) FROM t GROUP BY g");
}

void BM_GroupSumCountDirect(benchmark::State& state) {
  Db& d = db();
  for (auto _ : state) {
    d.guarded([&] {
      envblock* env = &d.env;
      const RID rid = qep_rel_create_rel(env, kTempRel);
      auto col = [&](DID dom) { return qep_rel_info(env, qep_rel_create_att(env, rid, dom, kNormal), kAttColumn); };
      const CID selCol = qep_rel_info(env, d.all, kSelColumn);
      const CID G = col(0);
      qepColAssignGroup(env, G, qep_rel_info(env, d.g, kAttColumn), 0x94);
      const DID gdom = qep_rel_info(env, d.g, kAttDomain);
      const CID gdcol = qep_rel_info(env, gdom, kDomColumn);
      const AID sumAtt = qep_rel_create_att(env, rid, TEMP_DOM_NUMSTR, kNormal);
      const AID cntAtt = qep_rel_create_att(env, rid, TEMP_DOM_INTEGER, kNormal);
      const CID sumDom = qep_rel_info(env, qep_rel_info(env, sumAtt, kAttDomain), kDomColumn);
      const CID cntDom = qep_rel_info(env, qep_rel_info(env, cntAtt, kAttDomain), kDomColumn);
      const CID dsts = col(0), ddoms = col(0), srcs = col(0), grps = col(0), sdoms = col(0);
      const CID e[3][5] = {{qep_rel_info(env, cntAtt, kAttColumn), cntDom, selCol, G, cntDom},
                           {col(gdom), gdcol, qep_rel_info(env, d.g, kAttColumn), G, gdcol},
                           {qep_rel_info(env, sumAtt, kAttColumn), sumDom, qep_rel_info(env, d.v, kAttColumn), G, gdcol}};
      const CID args[5] = {dsts, ddoms, srcs, grps, sdoms};
      for (TID t = 1; t <= 3; t++)
        for (int k = 0; k < 5; k++) al_col_assign1(env, args[k], 0, t, e[t - 1][k]);
      ARG ops[3] = {769, 776, 777};
      const uint64_t hint = std::max<uint64_t>(static_cast<uint64_t>(al_col_info(env, G, 39)), 262144);
      al_col_aggr_multi(env, dsts, ddoms, srcs, grps, sdoms, ops, hint);
      qep_rel_remove(env, rid, 33);
    });
  }
  TempPoolReset(&d.env);
  state.counters["rows"] = static_cast<double>(rows());
}

void threeAggregates(benchmark::State& state, bool batched) {
  QepKit kit;
  int64_t G = 0;
  qepNode* grp = group(kit, &G);
  Db& d = db();
  const int64_t sel = kit.word(d.all), rid = kit.word(), rec = batched ? kit.buffer(sizeof(qepMultiAgg)) : 0;
  qepNode* a = agg(kit, 777, d.v, G, sel, rid, TEMP_DOM_NUMSTR, grp, rec);
  qepNode* b = agg(kit, 773, d.v, G, sel, rid, 0, batched ? nullptr : a, rec);
  qepNode* c = agg(kit, 772, d.v, G, sel, rid, TEMP_DOM_INTEGER, batched ? nullptr : b, rec);
  runPlan(state, kit, batched ? kit.multi(QEP_MULTI_AGG, rec, {a, b, c}) : c, rid, a->op.pstNaggso->lResltAttOff);
}
void BM_ThreeAggregatesOneMultiNode(benchmark::State& state) { threeAggregates(state, true); }
void BM_ThreeAggregatesThreeNodes(benchmark::State& state) { threeAggregates(state, false); }

// ---- Window functions ----

// The window node of code over v, its partition child a group node on g
// and its order child refining the partitions by v.
qepNode* windowPlan(QepKit& kit, int64_t code) {
  Db& d = db();
  qepNode* node = kit.node(QEP_OP_WIND, sizeof(qepNwindso));
  qepNwindso* s = node->op.pstNwindso;
  s->lThread = kit.state(QEP_OP_WIND, 0);
  s->lOper = code;
  s->lDomId = code == 1025 ? TEMP_DOM_INTEGER : TEMP_DOM_NUMSTR;
  s->lResltAttOff = kit.word();
  s->lPartnCidOff = kit.word();
  s->lSourceAttOff = kit.word(d.v);
  s->lSourceSelOff = kit.word(d.all);
  qepNode* p = kit.node(QEP_OP_GRP, static_cast<int64_t>(sizeof(qepNgrpso) + sizeof(qepNgroup)));
  qepNgrpso* r = p->op.pstNgrpso;
  r->sNgrps = 1;
  r->lThread = kit.state(QEP_OP_GRP, 1);
  r->lResltCidOff = s->lPartnCidOff;
  r->lSelOff = kit.word(d.all);
  r->astNgrp()[0] = {0, 0, kit.word(d.g), 0, nullptr};
  s->pstPartn = p;
  qepNode* o = kit.node(QEP_OP_ORDER, static_cast<int64_t>(sizeof(qepNorderso) + sizeof(qepNorderColso)));
  qepNorderso* q = o->op.pstNorderso;
  q->lThread = kit.state(QEP_OP_ORDER, 1);
  q->sNCols = 1;
  q->lRefineOp = QEP_MAP_REFINE_ORDER;
  q->lGrpOrderOff = s->lPartnCidOff;
  q->astCol()[0] = {nullptr, kit.word(d.v), kit.word(d.all), 114};
  s->pstOrder = o;
  return node;
}

// In place of the window node: its children, then its engine calls made
// directly for the codes benchmarked.
RID directRel = 0;
void directWindow(envblock* env, qepSo* so) {
  qepNode* self = so->pstCurNode;
  qepNwindso* s = self->op.pstNwindso;
  auto slot = [&](int64_t off) { return reinterpret_cast<uint64_t*>(so->pcThrmem + off); };
  if (so->sOp == QEPSTART) *slot(s->lPartnCidOff) = 0;
  qepRunChild(env, so, s->pstPartn);
  qepRunChild(env, so, s->pstOrder);
  so->pstCurNode = self;
  if (so->sOp == QEPCLOSE && directRel) {
    qep_rel_remove(env, directRel, 33);
    directRel = 0;
  }
  if (so->sOp != QEPFETCH) return;
  const qepWindFn fn = qepWindFunction(s->lOper);
  directRel = qep_rel_create_rel(env, kTempRel);
  const AID res = qep_rel_create_att(env, directRel, s->lDomId, kNormal);
  *slot(s->lResltAttOff) = res;
  const CID part = *slot(s->lPartnCidOff);
  const AID v = *slot(s->lSourceAttOff);
  CAP cap{};
  cap.olapop = static_cast<uint32_t>(s->lOper);
  cap.wframe.mode = fn.mode;
  al_col_linearize(env, part, static_cast<ARG>(fn.linear));
  if (fn.mode == QEP_WIND_RUNNING) {
    cap.wframe.lower = -static_cast<int32_t>(al_col_info(env, part, 49));
    cap.wframe.upper = 0;
  }
  const CID ddom = qep_rel_info(env, qep_rel_info(env, res, kAttDomain), kDomColumn);
  const CID src = fn.source ? qep_rel_info(env, v, kAttColumn) : 0;
  const CID sdom = fn.source ? qep_rel_info(env, qep_rel_info(env, v, kAttDomain), kDomColumn) : 0;
  al_col_olap(env, qep_rel_info(env, res, kAttColumn), ddom, src, part, sdom, &cap);
}

// The sum of the window's results over every row, as DuckDB's query gives
// it: of the row numbers, or of the running sums of v in v order.
int64_t windowTotal(int64_t code) {
  const int64_t n = rows(), per = n / 1000;
  if (code == 1025) return 1000 * (per * (per + 1) / 2);
  std::vector<std::vector<int64_t>> parts(1000);
  for (int64_t i = 0; i < n; i++) parts[static_cast<size_t>(gOf(i))].push_back(vOf(i));
  int64_t total = 0;
  for (auto& p : parts) {
    std::sort(p.begin(), p.end());
    int64_t run = 0;
    for (int64_t x : p) total += run += x;
  }
  return total;
}

// One run of the plan under root, open to close, in seconds; the first
// run counts the valued results of tuples 1..1000 into *valued.
double windowRun(QepRun& run, int64_t resultOff, double* valued) {
  Db& d = db();
  return qepduck::seconds([&] {
    d.guarded([&] {
      run.open();
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&d.env, run.so());
      if (*valued == 0) {
        AID res;
        memcpy(&res, run.thr() + resultOff, 8);
        const CID rc = qep_rel_info(&d.env, res, kAttColumn);
        for (TID t = 1; t <= 1000; t++) *valued += al_col_ent1(&d.env, rc, t) != 0;
      }
      run.close();
    });
  });
}

// The node's plan against the same plan with the window node's engine
// calls made directly, one after the other in each iteration (the ratio of
// the means); with sql, the node's plan beside DuckDB's query instead.
void window(benchmark::State& state, int64_t code, const char* sql) {
  Db& d = db();
  QepKit kit, kitDirect;
  qepNode* root = windowPlan(kit, code);
  qepNode* rootDirect = windowPlan(kitDirect, code);
  const int64_t resultOff = root->op.pstNwindso->lResltAttOff, resultDirect = rootDirect->op.pstNwindso->lResltAttOff;
  {
    QepRun run(&d.env, kit, root), runDirect(&d.env, kitDirect, rootDirect);
    double valued = 0, valuedDirect = 0;
    auto node = [&] {
      qepResetExecutors();
      return windowRun(run, resultOff, &valued);
    };
    auto direct = [&] {
      qepSetExecutor(QEP_OP_WIND, directWindow);
      const double x = windowRun(runDirect, resultDirect, &valuedDirect);
      qepResetExecutors();
      return x;
    };
    node();  // untimed: the temporary pool's first growth
    if (sql == nullptr) {
      double a = 0, b = 0;
      for (auto _ : state) {
        const double x = node();
        a += x;
        b += direct();
        state.SetIterationTime(x);
      }
      const auto n = static_cast<double>(state.iterations());
      state.counters["node_ms"] = a / n * 1e3;
      state.counters["direct_ms"] = b / n * 1e3;
      state.counters["ratio"] = b > 0 ? a / b : 0;
    } else {
      duckanchor::DuckDb* duck = qepduck::duck(1, rows());
      const int64_t want = windowTotal(code);
      qepduck::versus(state, duck, node, [&] { return qepduck::countQuery(duck, sql, want); });
    }
    state.counters["valued"] = valued;
  }
  qepResetExecutors();
  TempPoolReset(&d.env);
  state.counters["rows"] = static_cast<double>(rows());
}

void BM_WindowRowNumberNodeShare(benchmark::State& state) { window(state, 1025, nullptr); }
void BM_WindowRunningSumNodeShare(benchmark::State& state) { window(state, 1035, nullptr); }
void BM_WindowRowNumberVsDuckDB(benchmark::State& state) {
  window(state, 1025,
         "SELECT CAST(sum(rn) AS BIGINT) FROM (SELECT row_number() OVER (PARTITION BY g ORDER BY v) rn FROM t)");
}
void BM_WindowRunningSumVsDuckDB(benchmark::State& state) {
  window(state, 1035, "SELECT CAST(sum(s) AS BIGINT) FROM (SELECT sum(v) OVER (PARTITION BY g ORDER BY v) s FROM t)");
}

BENCHMARK(BM_WindowRowNumberNodeShare)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_WindowRunningSumNodeShare)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_WindowRowNumberVsDuckDB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_WindowRunningSumVsDuckDB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_GroupSumCountPlan)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_GroupSumCountDirect)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ThreeAggregatesOneMultiNode)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_ThreeAggregatesThreeNodes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_GroupSumCountVsDuckDB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

