// The delete and update nodes over the real engine (one column-layer
// thread, MC:1) on a fresh database: a table t of 10,000,000 tuples, a
// block of 1,000 (g = i, v = 7919 i mod 1000003) repeated.
// - UPDATE t SET v = 0 WHERE g < 10 (100,000 rows): the node over the
//   restriction, against the restriction and the same al_col_subset,
//   domain entry and al_rel_assign (466) made directly: the node's share
//   (target at most 1.05x).
// - DELETE FROM t WHERE g < 10: the node over the restriction, against the
//   restriction and al_rel_delete made directly.
// - UPDATE t SET v = v + 1 (every row, a per-row value from the
//   column-expression node): the node, and the expression alone.
// Each iteration runs inside a statement unit that is undone outside the
// timing, which gives the next one t as it was (in place of a fresh copy).
// The *VsDuckDB cases run the three node plans beside DuckDB's same
// statements on one thread over the same rows, each inside a transaction
// rolled back untimed (goal 1x).
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/qep_bench_engine.h"
#include "bench/qep_duck.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"

namespace {

// QEP_CHANGE_ROWS sets the table's rows (a multiple of 1,000; 10,000,000
// unless set).
const int64_t kRows = getenv("QEP_CHANGE_ROWS") ? strtoll(getenv("QEP_CHANGE_ROWS"), nullptr, 10) : 10000000;
const int64_t kChanged = kRows / 100;
constexpr ARG kIntegers = 164, kSqlStorage = 51, kColumnKind = 65, kTempRel = 49;
constexpr ARG kFindOrEnter = 194, kDomColumn = 258, kAttDomain = 308, kSelColumn = 353;
constexpr ARG kValueList = 273, kAssignValues = 466, kUndo = 498;

int64_t gOf(int64_t i) { return i % 1000; }  // over a block of 1,000: i
int64_t vOf(int64_t i) { return (7919 * i) % 1000003; }

struct Db : QepBenchEngine {
  RID t = 0;
  AID tg = 0, tv = 0;
  DID ints = 0;
  Db() {
    guarded([&] {
      ints = al_rel_create_dom(&env, kIntegers, kSqlStorage);
      t = al_rel_create_rel(&env, kSqlStorage);
      tg = al_rel_create_att(&env, t, ints, kColumnKind);
      tv = al_rel_create_att(&env, t, ints, kColumnKind);
      // A block of 1,000 rows (g = i, v = 7919 i mod 1000003), appended
      // until t holds its rows; committed.
      const RID block = al_rel_create_rel(&env, kSqlStorage);
      const AID bg = al_rel_create_att(&env, block, ints, kColumnKind), bv = al_rel_create_att(&env, block, ints, kColumnKind);
      std::vector<uint64_t> words((rpairs_size(2) + 7) / 8);
      auto* p = reinterpret_cast<RPAIRS*>(words.data());
      p->argc = 2;
      const CID dcol = al_rel_info(&env, ints, kDomColumn);
      auto entity = [&](int64_t v) {
        char text[24];
        const int n = snprintf(text, sizeof text, "%ld", static_cast<long>(v));
        VAL val{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
        return al_dom_ent1(&env, dcol, kFindOrEnter, &val);
      };
      for (int64_t i = 0; i < 1000; i++) {
        p->what = kValueList;
        p->pairs[0] = RPAIR{bg, entity(gOf(i)), 0, 0, 0, 0};
        p->pairs[1] = RPAIR{bv, entity(vOf(i)), 0, 0, 0, 0};
        al_rel_assign(&env, 0, 0, p, kAssignValues);
      }
      const SID all = qep_rel_create_sel(&env);
      al_col_exist(&env, qep_rel_info(&env, all, kSelColumn), al_rel_info(&env, bv, 306), 49);
      p->what = 272;
      p->pairs[0] = RPAIR{tg, bg, 0, 0, 0, 0};
      p->pairs[1] = RPAIR{tv, bv, 0, 0, 0, 0};
      for (int64_t n = 0; n < kRows; n += 1000) al_rel_assign(&env, 0, all, p, 465);
      TempPoolRemove(&env);
      al_rel_commit(&env, 209, 0);
      al_rel_create_tran(&env, 0, user.lIsoLevel);
    });
  }
};

Db& db() {
  static Db d;
  return d;
}

std::string intSlot(int64_t v) {
  std::string s(16, '\0');
  memcpy(s.data() + 8, &v, 8);
  return s;
}

// g < 10 into the slot at resSel.
qepNode* restriction(QepKit& kit, int64_t resSel) {
  qepNode* node = kit.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + sizeof(qepNrvals)));
  qepNrso* r = node->op.pstNrso;
  r->lOper = QEP_NR_LT;
  r->lThread = kit.state(14, 0);
  r->lAttOff = kit.word(db().tg);
  r->lResSel = resSel;
  r->sNumVals = 1;
  r->astVals()[0] = {QEP_NRV_CONSTANT, integerT, kit.constant(integerT, intSlot(10))};
  return node;
}

// v + 1 into a new attribute of the expression relation.
qepNode* vPlusOne(QepKit& kit, int64_t resAtt) {
  Db& d = db();
  qepNode* node = kit.node(QEP_OP_EXPR, static_cast<int64_t>(sizeof(qepNexprso) + 2 * sizeof(qepNexprparamso)));
  qepNexprso* r = node->op.pstNexprso;
  r->sNParams = 2;
  r->lThread = kit.state(42, 2);
  r->lOper = QEP_EXPR_ADD;
  r->lResltType = integerT;
  r->lResltDomId = utlGetDomainId(&d.env, integerT);  // the type's temporary domain, as plans have it
  r->lResltAttOff = resAtt;
  r->lRidOff = kit.word();
  r->astParams()[0] = {0, 0, 0, kit.word(d.tv), nullptr};
  r->astParams()[1] = {QEP_EXPR_CONSTANT, kit.constant(integerT, intSlot(1)), integerT, 0, nullptr};
  return node;
}

// Seconds of f inside a statement unit undone untimed; the rows reported
// must be want.
template <class F>
double changeOnce(int64_t want, F&& f) {
  Db& d = db();
  d.guarded([&] { al_rel_begin_statement(&d.env); });
  d.env.bInStmtBlock = 1;
  d.env.rows = 0;
  int64_t rows = 0;
  const double secs = qepduck::seconds([&] { d.guarded([&] { rows = f(); }); });
  d.guarded([&] { al_rel_end_statement(&d.env, kUndo, QEP_OP_UPD); });
  d.env.bInStmtBlock = 0;
  if (rows != want) {
    fprintf(stderr, "%ld rows, not %ld\n", static_cast<long>(rows), static_cast<long>(want));
    std::abort();
  }
  return secs;
}

template <class F>
void changeUndone(benchmark::State& state, int64_t want, F&& f) {
  for (auto _ : state) state.SetIterationTime(changeOnce(want, f));
}

// DuckDB's t with the same rows, one thread; null without DuckDB.
duckanchor::DuckDb* duck() {
  static duckanchor::DuckDb* x = [] {
    duckanchor::DuckDb* d = duckanchor::duckOpen(nullptr, 1).release();  // lives to the process's end
    if (d != nullptr && !d->exec("CREATE TABLE t AS SELECT CAST(i % 1000 AS INTEGER) AS g, CAST(i % 1000 * 7919 % 1000003 AS INTEGER) AS v "
                                 "FROM range(" + std::to_string(kRows) + ") r(i)"))
      std::abort();
    return d;
  }();
  return x;
}

// Seconds of DuckDB's statement inside a transaction rolled back untimed.
double duckChange(const char* sql) {
  duckanchor::DuckDb* d = duck();
  if (!d->exec("BEGIN")) std::abort();
  const double secs = qepduck::seconds([&] {
    if (!d->exec(sql)) std::abort();
  });
  if (!d->exec("ROLLBACK")) std::abort();
  return secs;
}

// The node's plan under f beside DuckDB's sql.
template <class F>
void changeVsDuck(benchmark::State& state, int64_t want, F&& f, const char* sql) {
  db();
  qepduck::versus(state, duck(), [&] { return changeOnce(want, f); }, [&] { return duckChange(sql); });
}

// Open, one fetch, close; env.rows. The expression's result relation, when
// the plan has one (its slot at relOff), is taken from the pool just before
// the open.
int64_t runPlan(QepKit& kit, qepNode* root, int64_t relOff = 0) {
  Db& d = db();
  QepRun run(&d.env, kit, root);
  if (relOff) {
    const RID rel = qep_rel_create_rel(&d.env, kTempRel);
    memcpy(run.thr() + relOff, &rel, 8);
  }
  run.open();
  run.so()->sOp = QEPFETCH;
  run.so()->pstCurNode = run.so()->pstRoot;
  qepTraverse(&d.env, run.so());
  run.close();
  return static_cast<int64_t>(d.env.rows);
}

// The restriction plan opened and fetched: the selection it left at sel.
SID restricted(QepRun& run, int64_t sel) {
  run.open();
  run.so()->sOp = QEPFETCH;
  run.so()->pstCurNode = run.so()->pstRoot;
  qepTraverse(&db().env, run.so());
  uint64_t found;
  memcpy(&found, run.thr() + sel, 8);
  return found;
}

qepNode* updateNode(QepKit& kit, int64_t sel, bool perRow) {
  Db& d = db();
  qepNode* node = kit.node(QEP_OP_UPD, static_cast<int64_t>(sizeof(qepNupdso) + sizeof(qepNcolsso)));
  qepNupdso* r = node->op.pstNupdso;
  r->lThread = kit.buffer(qepStateObjSize(12, 0, 0, 0, 1));
  r->sNcols = 1;
  r->lSelOff = sel;
  r->lTableId = d.t;
  qepNcolsso& c = r->astCols()[0];
  c.lDomId = d.ints;
  c.lType = integerT;
  c.lAid = d.tv;
  if (perRow) {
    r->sNfexpr = 1;
    c.lValType = integerT;
    c.lValAttOff = kit.word();
    c.pstNode = vPlusOne(kit, c.lValAttOff);
  } else {
    r->sNconst = 1;
    c.sFlags = QEP_UPDCOL_CONST;
    c.lOffset = kit.constant(integerT, intSlot(0));
  }
  return node;
}

void updateConstant(benchmark::State& state, const char* sql) {
  QepKit kit;
  const int64_t sel = kit.word();
  qepNode* root = updateNode(kit, sel, false);
  root->op.pstNupdso->pstNode = restriction(kit, sel);
  if (sql == nullptr)
    changeUndone(state, kChanged, [&] { return runPlan(kit, root); });
  else
    changeVsDuck(state, kChanged, [&] { return runPlan(kit, root); }, sql);
  TempPoolReset(&db().env);
}
void BM_UpdateConstantNode(benchmark::State& state) { updateConstant(state, nullptr); }
void BM_UpdateConstantVsDuckDB(benchmark::State& state) { updateConstant(state, "UPDATE t SET v = 0 WHERE g < 10"); }

void BM_UpdateConstantDirect(benchmark::State& state) {
  Db& d = db();
  QepKit kit;
  const int64_t sel = kit.word();
  qepNode* root = restriction(kit, sel);
  changeUndone(state, kChanged, [&] {
    QepRun run(&d.env, kit, root);
    const SID found = restricted(run, sel);
    const SID T = qep_rel_create_sel(&d.env);
    const CID Tcol = qep_rel_info(&d.env, T, kSelColumn);
    al_col_subset(&d.env, Tcol, qep_rel_info(&d.env, found, kSelColumn), 0);
    const auto n = al_col_info(&d.env, Tcol, 39);
    char text[16] = "0";
    VAL v{1, reinterpret_cast<const uint8_t*>(text)};
    alignas(RPAIRS) std::array<std::byte, rpairs_size(1)> mem{};
    auto* pairs = reinterpret_cast<RPAIRS*>(mem.data());
    pairs->argc = 1;
    pairs->what = kValueList;
    pairs->pairs[0] = RPAIR{d.tv, al_dom_ent1(&d.env, qep_rel_info(&d.env, d.ints, kDomColumn), kFindOrEnter, &v), 0, 0, 0, 0};
    al_rel_assign(&d.env, T, 0, pairs, kAssignValues);
    qep_rel_remove(&d.env, T, 37);
    run.close();
    return static_cast<int64_t>(n);
  });
  TempPoolReset(&d.env);
}

void deleteNode(benchmark::State& state, const char* sql) {
  Db& d = db();
  QepKit kit;
  const int64_t sel = kit.word();
  qepNode* root = kit.node(QEP_OP_DEL, sizeof(qepNdelso));
  qepNdelso* r = root->op.pstNdelso;
  r->lThread = kit.state(11, 0);
  r->lRelId = d.t;
  r->lSelOff = sel;
  r->pstNode = restriction(kit, sel);
  if (sql == nullptr)
    changeUndone(state, kChanged, [&] { return runPlan(kit, root); });
  else
    changeVsDuck(state, kChanged, [&] { return runPlan(kit, root); }, sql);
  TempPoolReset(&d.env);
}
void BM_DeleteNode(benchmark::State& state) { deleteNode(state, nullptr); }
void BM_DeleteVsDuckDB(benchmark::State& state) { deleteNode(state, "DELETE FROM t WHERE g < 10"); }

void BM_DeleteDirect(benchmark::State& state) {
  Db& d = db();
  QepKit kit;
  const int64_t sel = kit.word();
  qepNode* root = restriction(kit, sel);
  changeUndone(state, kChanged, [&] {
    QepRun run(&d.env, kit, root);
    const SID found = restricted(run, sel);
    const auto n = al_col_info(&d.env, qep_rel_info(&d.env, found, kSelColumn), 39);
    al_rel_delete(&d.env, d.t, found);
    run.close();
    return static_cast<int64_t>(n);
  });
  TempPoolReset(&d.env);
}

void updatePerRow(benchmark::State& state, const char* sql) {
  QepKit kit;
  qepNode* root = updateNode(kit, kit.word(), true);
  const int64_t relOff = root->op.pstNupdso->astCols()[0].pstNode->op.pstNexprso->lRidOff;
  if (sql == nullptr)
    changeUndone(state, kRows, [&] { return runPlan(kit, root, relOff); });
  else
    changeVsDuck(state, kRows, [&] { return runPlan(kit, root, relOff); }, sql);
  TempPoolReset(&db().env);
}
void BM_UpdatePerRowNode(benchmark::State& state) { updatePerRow(state, nullptr); }
void BM_UpdatePerRowVsDuckDB(benchmark::State& state) { updatePerRow(state, "UPDATE t SET v = v + 1"); }

void BM_PerRowExpressionAlone(benchmark::State& state) {
  QepKit kit;
  qepNode* root = vPlusOne(kit, kit.word());
  changeUndone(state, 0, [&] {
    runPlan(kit, root, root->op.pstNexprso->lRidOff);
    return int64_t{0};
  });
  TempPoolReset(&db().env);
}

}  // namespace

BENCHMARK(BM_UpdateConstantNode)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_UpdateConstantDirect)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DeleteNode)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DeleteDirect)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_UpdatePerRowNode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PerRowExpressionAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_UpdateConstantVsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_DeleteVsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_UpdatePerRowVsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
