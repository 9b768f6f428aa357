// The insert node over the real engine (one column-layer thread, MC:1), on a
// fresh database in a private folder:
// - INSERT INTO t2 SELECT g, v FROM t of QEP_INSERT_ROWS rows (10,000,000
//   unless set) through the node, against the same al_col_exist and one
//   al_rel_assign (465) made directly: the node's share; and beside
//   DuckDB's same statement on one thread over the same values (target 1x).
// - a mapped INSERT INTO t3 VALUES (?, ?, ?) (INTEGER, DECIMAL(10,2),
//   VARCHAR(20)) executed 10,000 times with new host values inside one
//   transaction, against SQLite's prepared statement stepped 10,000 times in
//   one transaction on an in-memory database: the per-row ratio.
// - the same VALUES insert into a table of 1,000 and of 1,000,000 rows with
//   one enabled check constraint whose check plan counts the table's
//   violating rows through the restriction node (the whole-table count):
//   the per-insert time.
// Each iteration's rows are rolled back outside the timing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/qep_bench_engine.h"
#include "bench/qep_duck.h"
#include "engine/fm/fconfig.h"
#include "engine/math/cnum.h"
#include "engine/tst/harness/harness.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/testing/qepstandins.h"
#include "server/jastrel/exec/qep/tests/qep_checks.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"

namespace {

constexpr ARG kSqlStorage = 51, kColumnKind = 65;
constexpr ARG kIntegers = 164, kNumbers = 165, kCharacters = 169;
constexpr ARG kFindOrEnter = 194, kDomColumn = 258, kAttColumn = 306, kAttDomain = 308, kSelColumn = 353;
constexpr ARG kValueList = 273, kAttributeList = 272, kInsertValues = 466, kInsertSource = 465;
constexpr ARG kExistence = 49, kSelectedRows = 39;
constexpr ARG kCommit = 209;
constexpr WdbDataType kDec = decimalT | (10 << 8) | 2, kVar20 = varcharT | 20;

[[noreturn]] void die(const char* what) {
  fprintf(stderr, "qep_insert_bench: %s\n", what);
  std::abort();
}

// The request, the engine and a database, made once for the process.
struct Engine : QepBenchEngine {
  DID domain(ARG kind) {
    DID d = 0;
    guarded([&] { d = al_rel_create_dom(&env, kind, kSqlStorage); });
    return d;
  }
  RID relation() {
    RID r = 0;
    guarded([&] { r = al_rel_create_rel(&env, kSqlStorage); });
    return r;
  }
  AID column(RID rel, DID dom) {
    AID a = 0;
    guarded([&] { a = al_rel_create_att(&env, rel, dom, kColumnKind); });
    return a;
  }
  CID col(EID obj, ARG what) { return al_rel_info(&env, obj, what); }
  EID entity(AID att, WdbDataType type, const char* slot) {
    char text[128] = {};
    const int64_t n = utlQlVal2N(&env, type, text, slot);
    VAL v{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
    return al_dom_ent1(&env, col(col(att, kAttDomain), kDomColumn), kFindOrEnter, &v);
  }
  void commit() {
    guarded([&] {
      TempPoolRemove(&env);
      al_rel_commit(&env, kCommit, 0);
      al_rel_create_tran(&env, 0, user.lIsoLevel);
    });
  }
  void rollback() {
    guarded([&] {
      TempPoolRemove(&env);
      al_rel_rollback(&env, 0);
      al_rel_create_tran(&env, 0, user.lIsoLevel);
    });
  }
};

Engine& engine() {
  static Engine* e = new Engine();  // lives to the process's end
  return *e;
}

std::string intSlot(int64_t v) {
  std::string s(16, '\0');
  memcpy(s.data() + 8, &v, 8);
  return s;
}

// ---- INSERT INTO t2 SELECT g, v FROM t --------------------------------------------

struct Source {
  RID rel = 0;
  AID g = 0, v = 0;
  DID ints = 0;
  uint64_t rows = 0;
};

uint64_t sourceRows() {
  const char* s = getenv("QEP_INSERT_ROWS");
  return s ? strtoull(s, nullptr, 10) : 10000000;
}

// t(g, v): g = i % 1000, v = i over the first 1000 rows, then that block
// appended again until the rows are there; committed.
Source& source() {
  static Source* src = [] {
    Engine& e = engine();
    auto* s = new Source();
    s->ints = e.domain(kIntegers);
    s->rel = e.relation();
    s->g = e.column(s->rel, s->ints);
    s->v = e.column(s->rel, s->ints);
    const RID block = e.relation();
    const AID bg = e.column(block, s->ints), bv = e.column(block, s->ints);
    std::vector<uint64_t> words((rpairs_size(2) + 7) / 8);
    auto* p = reinterpret_cast<RPAIRS*>(words.data());
    p->argc = 2;
    e.guarded([&] {
      for (int64_t i = 0; i < 1000; i++) {
        p->what = kValueList;
        p->pairs[0] = RPAIR{bg, e.entity(bg, integerT, intSlot(i % 100).data()), 0, 0, 0, 0};
        p->pairs[1] = RPAIR{bv, e.entity(bv, integerT, intSlot(i).data()), 0, 0, 0, 0};
        al_rel_assign(&e.env, 0, 0, p, kInsertValues);
      }
      const SID all = qep_rel_create_sel(&e.env);
      al_col_exist(&e.env, qep_rel_info(&e.env, all, kSelColumn), e.col(bv, kAttColumn), kExistence);
      p->what = kAttributeList;
      p->pairs[0] = RPAIR{s->g, bg, 0, 0, 0, 0};
      p->pairs[1] = RPAIR{s->v, bv, 0, 0, 0, 0};
      for (uint64_t n = 0; n < sourceRows(); n += 1000) al_rel_assign(&e.env, 0, all, p, kInsertSource);
    });
    s->rows = (sourceRows() + 999) / 1000 * 1000;
    e.commit();
    return s;
  }();
  return *src;
}

// One INSERT INTO t2 SELECT g, v FROM t into a fresh t2, through the node
// or made directly; the seconds of the statement alone (t2's creation and
// the rollback untimed).
double insertSelectOnce(bool direct) {
  Engine& e = engine();
  Source& s = source();
  const RID t2 = e.relation();
  const AID tg = e.column(t2, s.ints), tv = e.column(t2, s.ints);
  QepKit kit;
  qepTrigso trig{};
  qepNode* node = kit.node(QEP_OP_INSERT, sizeof(qepNinsertso) + 2 * sizeof(qepNcolsso));
  qepNinsertso* r = node->op.pstNinsso;
  r->lThread = kit.buffer(qepStateObjSize(10, 0, 0, 0, 2));
  r->sNvals = 2;
  r->lTabId = static_cast<int64_t>(t2);
  r->pstTrigso = &trig;
  r->pstSub = kit.node(QEP_OP_SAMPLE, sizeof(qepNsampleso));
  static uint64_t rows;
  rows = s.rows;
  qepSetExecutor(QEP_OP_SAMPLE, [](envblock* env, qepSo* so) {
    if (so->sOp == QEPFETCH) env->rows = rows;
  });
  const AID dst[2] = {tg, tv}, src[2] = {s.g, s.v};
  for (int i = 0; i < 2; i++)
    r->astCols()[i] = qepNcolsso{0, s.ints, integerT, dst[i], 0, integerT, kit.word(src[i]), kit.word(0), nullptr};
  std::unique_ptr<QepRun> run;
  std::vector<uint64_t> words((rpairs_size(2) + 7) / 8);
  auto* p = reinterpret_cast<RPAIRS*>(words.data());
  p->argc = 2;
  p->what = kAttributeList;
  p->pairs[0] = RPAIR{tg, s.g, 0, 0, 0, 0};
  p->pairs[1] = RPAIR{tv, s.v, 0, 0, 0, 0};
  e.guarded([&] {
    if (!direct) run = std::make_unique<QepRun>(&e.env, kit, node);
  });
  const double secs = qepduck::seconds([&] {
    e.guarded([&] {
      if (direct) {
        const SID sel = qep_rel_create_sel(&e.env);
        al_col_exist(&e.env, qep_rel_info(&e.env, sel, kSelColumn), e.col(s.g, kAttColumn), kExistence);
        al_rel_assign(&e.env, 0, sel, p, kInsertSource);
        qep_rel_remove(&e.env, sel, 37);
      } else {
        run->open();
        run->fetch();
        run->close();
      }
    });
  });
  e.guarded([&] { run.reset(); });
  e.rollback();
  return secs;
}

void insertSelect(benchmark::State& state, bool direct) {
  static const double warm = insertSelectOnce(true);  // the engine's first touch of its memory, untimed
  (void)warm;
  for (auto _ : state) state.SetIterationTime(insertSelectOnce(direct));
  state.counters["rows"] = static_cast<double>(source().rows);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * source().rows));
}

// DuckDB's INSERT INTO t2 SELECT g, v FROM s on one thread, s holding our
// source's values (g = i mod 100, v = i over each block of 1,000 rows); t2
// made and dropped untimed.
void BM_InsertSelectVsDuckDB(benchmark::State& state) {
  duckanchor::DuckDb* duck = duckanchor::duckOpen(nullptr, 1).release();  // lives to the process's end
  const uint64_t n = source().rows;
  if (duck != nullptr &&
      !duck->exec("CREATE TABLE s AS SELECT CAST(i % 1000 % 100 AS INTEGER) AS g, CAST(i % 1000 AS INTEGER) AS v FROM range(" +
                  std::to_string(n) + ") r(i)"))
    die("duckdb source");
  qepduck::versus(state, duck, [] { return insertSelectOnce(false); },
                  [&] {
                    if (!duck->exec("CREATE TABLE t2(g INTEGER, v INTEGER)")) die("duckdb t2");
                    const double secs = qepduck::seconds([&] {
                      if (!duck->exec("INSERT INTO t2 SELECT g, v FROM s")) die("duckdb insert");
                    });
                    if (duck->scalar("SELECT count(*) FROM t2") != static_cast<int64_t>(n)) die("duckdb rows");
                    duck->exec("DROP TABLE t2");
                    return secs;
                  });
}

void BM_InsertSelectNode(benchmark::State& state) { insertSelect(state, false); }
void BM_InsertSelectDirectAssign(benchmark::State& state) { insertSelect(state, true); }
BENCHMARK(BM_InsertSelectNode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_InsertSelectDirectAssign)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_InsertSelectVsDuckDB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// ---- INSERT INTO t3 VALUES (?, ?, ?) ---------------------------------------------------

constexpr int64_t kValuesRows = 10000;

struct ValuesTable {
  RID rel = 0;
  AID a = 0, b = 0, c = 0;
  DID ints = 0, nums = 0, chars = 0;
};

ValuesTable valuesTable(int64_t preload) {
  Engine& e = engine();
  ValuesTable t;
  t.ints = e.domain(kIntegers);
  t.nums = e.domain(kNumbers);
  t.chars = e.domain(kCharacters);
  t.rel = e.relation();
  t.a = e.column(t.rel, t.ints);
  t.b = e.column(t.rel, t.nums);
  t.c = e.column(t.rel, t.chars);
  if (preload) {
    const RID block = e.relation();
    const AID ba = e.column(block, t.ints);
    std::vector<uint64_t> words((rpairs_size(1) + 7) / 8);
    auto* p = reinterpret_cast<RPAIRS*>(words.data());
    p->argc = 1;
    e.guarded([&] {
      for (int64_t i = 0; i < 1000; i++) {
        p->what = kValueList;
        p->pairs[0] = RPAIR{ba, e.entity(ba, integerT, intSlot(i).data()), 0, 0, 0, 0};
        al_rel_assign(&e.env, 0, 0, p, kInsertValues);
      }
      const SID all = qep_rel_create_sel(&e.env);
      al_col_exist(&e.env, qep_rel_info(&e.env, all, kSelColumn), e.col(ba, kAttColumn), kExistence);
      p->what = kAttributeList;
      p->pairs[0] = RPAIR{t.a, ba, 0, 0, 0, 0};
      for (int64_t n = 0; n < preload; n += 1000) al_rel_assign(&e.env, 0, all, p, kInsertSource);
    });
  }
  e.commit();
  return t;
}

// The check plan's count: the rows of the table's first column that are
// below 0, found by a restriction plan mapped once.
struct CheckCount {
  int64_t qd = -1;
  int64_t resSel = 0;
};
CheckCount* g_check = nullptr;

void countingLeaf(envblock* env, qepSo* so) {
  if (so->sOp != QEPFETCH) return;
  QepAction(env, g_check->qd, QEP_OPEN);
  QepAction(env, g_check->qd, QEP_EXECUTE);
  uint64_t sel;
  memcpy(&sel, qepQdGet(g_check->qd)->pcThrmem + g_check->resSel, 8);
  const int64_t n = static_cast<int64_t>(al_col_info(env, qep_rel_info(env, sel, kSelColumn), kSelectedRows));
  QepAction(env, g_check->qd, QEP_CLOSE);
  memcpy(so->pcThrmem + so->pstHdr->plstOuts[0].lOffset + 8, &n, 8);
  so->sState = QEP_STATE_ROW;
}

void valuesInsert(benchmark::State& state, int64_t preload, bool check) {
  Engine& e = engine();
  ValuesTable t = valuesTable(preload);
  QepKit kit;
  qepTrigso trig{};
  qepCheckDesc checkDesc{{31, 0}, 77};
  qepNode* node = kit.node(QEP_OP_INSERT, sizeof(qepNinsertso) + 3 * sizeof(qepNcolsso));
  qepNinsertso* r = node->op.pstNinsso;
  r->lThread = kit.buffer(qepStateObjSize(10, 0, 0, 0, 3));
  r->sNvals = 3;
  r->lTabId = static_cast<int64_t>(t.rel);
  r->pstTrigso = &trig;
  const int64_t ha = kit.hostVar(integerT, intSlot(0)), hb = kit.hostVar(kDec, ""), hc = kit.hostVar(kVar20, "");
  r->astCols()[0] = qepNcolsso{QEP_INSCOL_HOSTVAR, t.ints, integerT, t.a, ha, 0, 0, 0, nullptr};
  r->astCols()[1] = qepNcolsso{QEP_INSCOL_HOSTVAR, t.nums, kDec, t.b, hb, 0, 0, 0, nullptr};
  r->astCols()[2] = qepNcolsso{QEP_INSCOL_HOSTVAR, t.chars, kVar20, t.c, hc, 0, 0, 0, nullptr};
  QepKit checkKit;
  std::unique_ptr<QepRun> restriction;
  if (check) {
    r->sNcheck = 1;
    r->pastCheckDesc = &checkDesc;
    qepStandinSetEnabled(31, 'Y');
    // The check plan: a leaf whose fetch runs the restriction a < 0.
    qep_test::registerCheckPlan(77);
    qepSetExecutor(QEP_OP_CDSTAR, countingLeaf);
    qepNode* rn = checkKit.node(QEP_OP_RESTR, sizeof(qepNrso) + sizeof(qepNrvals));
    qepNrso* rs = rn->op.pstNrso;
    rs->lOper = QEP_NR_LT;
    rs->lThread = checkKit.state(14, 0);
    rs->lAttOff = checkKit.word(t.a);
    rs->lResSel = checkKit.word();
    rs->sNumVals = 1;
    rs->astVals()[0] = {QEP_NRV_CONSTANT, integerT, checkKit.constant(integerT, intSlot(0))};
    e.guarded([&] { restriction = std::make_unique<QepRun>(&e.env, checkKit, rn); });
    static CheckCount cc;
    cc = CheckCount{-1, rs->lResSel};
    for (int64_t i = 0; i < kQepFakeSlots; i++)
      if (qepQdGet(i) == restriction->so()) cc.qd = i;
    g_check = &cc;
  }
  std::unique_ptr<QepRun> run;
  e.guarded([&] { run = std::make_unique<QepRun>(&e.env, kit, node); });
  char* thr = run->thr();
  const int64_t per = check ? 100 : kValuesRows;
  int64_t k = 0;
  for (auto _ : state) {
    e.guarded([&] {
      for (int64_t i = 0; i < per; i++, k++) {
        memset(thr + ha, 0, 16);
        memcpy(thr + ha + 8, &k, 8);
        memset(thr + hb, 0, 8);
        char text[32];
        snprintf(text, sizeof text, "%ld.%02ld", static_cast<long>(k % 100000), static_cast<long>(k % 100));
        asc2ctml(reinterpret_cast<CNUM*>(thr + hb + 8), text);
        memset(thr + hc, 0, 8);
        const auto n = static_cast<int32_t>(snprintf(text, sizeof text, "name %ld", static_cast<long>(k)));
        memcpy(thr + hc + 8, &n, 4);
        memcpy(thr + hc + 12, text, static_cast<size_t>(n));
        run->open();
        run->fetch();
        run->close();
        e.env.bInStmtBlock = 0;  // the driver's statement end: kept
        if (check) al_rel_end_statement(&e.env, 497, QEP_OP_INSERT);
      }
    });
    state.PauseTiming();
    e.rollback();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * per);
  state.counters["per_insert_us"] =
      benchmark::Counter(static_cast<double>(state.iterations() * per), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  e.guarded([&] {
    run.reset();
    restriction.reset();
  });
  qepResetExecutors();
}

void BM_InsertValuesHost(benchmark::State& state) { valuesInsert(state, 0, false); }
BENCHMARK(BM_InsertValuesHost)->Unit(benchmark::kMillisecond);

void BM_SqlitePreparedInsert(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
      sqlite3_exec(db, "CREATE TABLE t3(a INTEGER, b DECIMAL(10,2), c VARCHAR(20))", nullptr, nullptr, nullptr) != SQLITE_OK)
    die("sqlite");
  sqlite3_stmt* ins = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO t3 VALUES (?, ?, ?)", -1, &ins, nullptr) != SQLITE_OK) die("prepare");
  int64_t k = 0;
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int64_t i = 0; i < kValuesRows; i++, k++) {
      char text[32];
      sqlite3_bind_int64(ins, 1, k);
      sqlite3_bind_double(ins, 2, static_cast<double>(k % 100000) + static_cast<double>(k % 100) / 100);
      const int n = snprintf(text, sizeof text, "name %ld", static_cast<long>(k));
      sqlite3_bind_text(ins, 3, text, n, SQLITE_TRANSIENT);
      if (sqlite3_step(ins) != SQLITE_DONE) die("step");
      sqlite3_reset(ins);
    }
    state.PauseTiming();
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kValuesRows);
  sqlite3_finalize(ins);
  sqlite3_close(db);
}
BENCHMARK(BM_SqlitePreparedInsert)->Unit(benchmark::kMillisecond);

void BM_InsertValuesWithCheck(benchmark::State& state) { valuesInsert(state, state.range(0), true); }
BENCHMARK(BM_InsertValuesWithCheck)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
