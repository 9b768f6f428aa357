// The join node over the real engine on a fresh database, one column-layer
// thread (MC:1): a fact table t of 10,000,000 tuples (g = i mod 1000, v =
// 7919 i mod 1000003) and a dimension d of 1,000 (g, x = 37 g mod 1000).
// The inner join on g under its traversal, counted by the join selector,
// against the same al_rel_join made directly (target at most 1.1x), in the
// engine's star form and with both meta columns materialized; the
// left join with the ON condition d.x < 100 (the engine's inner join over
// the restricted d, completed by the node), counted by the dense result,
// against the restriction and the same inner al_rel_join made directly:
// the difference is the completion's share. The semijoin: t.g IN (SELECT
// g FROM d WHERE x < 100) and NOT IN (the same), d's restriction its left
// child, counted by the inner selection, against the restriction, the
// distinct values and the one selection over t.g made directly (target at
// most 1.05x). The *VsDuckDB cases run the node's plan beside DuckDB's same
// query on the same rows, one thread (SELECT count(*) FROM t JOIN d ON t.g
// = d.g, FROM t LEFT JOIN d ON t.g = d.g AND d.x < 100, and the IN and NOT
// IN counts; target 1x). The join-index node: a table t1 of the first
// 1,000,000 of t's g values and d1 of d's rows, filled by assignments, with
// a join index of t1 and d1 on g, up to date; the node's fetch with d1
// restricted by x < 100 (its sub-plan), counted by
// the result selection, against the join node answering the same query on
// the same tables (target: the index at least 3x faster), and against its
// engine calls made directly (the index's outdated question, the
// restriction and the one selection of the index rows by d1's selection;
// target at most 1.05x); MatJoinUpdate with nothing pending alone.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bench/qep_bench_engine.h"
#include "bench/qep_duck.h"
#include "server/jastrel/exec/qep/qeptojoin.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"

namespace {

constexpr int64_t kFacts = 10000000, kDims = 1000, kIndexFacts = 1000000;
constexpr ARG kIntegers = 164, kTempRel = 49, kSqlStorage = 51, kColumnKind = 65, kNormal = 65, kAttColumn = 306, kSelColumn = 353;
constexpr ARG kColRows = 36, kSelRows = 39;

int64_t gOf(int64_t i) { return i % 1000; }
int64_t vOf(int64_t i) { return (7919 * i) % 1000003; }
int64_t dimG(int64_t i) { return i; }
int64_t dimX(int64_t i) { return (37 * i) % 1000; }

struct Db : QepBenchEngine {
  AID tg = 0, tv = 0, dg = 0, dx = 0;
  int64_t matched = 0;  // t rows whose d row has x < 100
  // The join index of t1 and d1 on g and its attributes for t1 and d1;
  // the t1 rows whose d1 row has x < 100.
  AID ig = 0, jg = 0, jx = 0;  // t1.g, d1.g, d1.x
  RID ndx = 0;
  AID imeta = 0, dmeta = 0;
  int64_t imatched = 0;

  Db() {
    guarded([&] {
      // Stored tables, as a join meets them; one domain, so the keys
      // compare by entity.
      const DID ints = al_rel_create_dom(&env, kIntegers, kSqlStorage);
      const RID t = al_rel_create_rel(&env, kSqlStorage), d = al_rel_create_rel(&env, kSqlStorage);
      tg = al_rel_create_att(&env, t, ints, kColumnKind);
      tv = al_rel_create_att(&env, t, ints, kColumnKind);
      dg = al_rel_create_att(&env, d, ints, kColumnKind);
      dx = al_rel_create_att(&env, d, ints, kColumnKind);
      loadColumn(tg, kFacts, gOf);
      loadColumn(tv, kFacts, vOf);
      loadColumn(dg, kDims, dimG);
      loadColumn(dx, kDims, dimX);
      // A join index joins the tables' tuples: t1 and d1 (d's rows again)
      // are filled by assignments, a row at a time into d1 and into a block
      // of 1,000 rows appended to t1, and committed.
      const RID t1 = al_rel_create_rel(&env, kSqlStorage), d1 = al_rel_create_rel(&env, kSqlStorage);
      const RID block = al_rel_create_rel(&env, kSqlStorage);
      ig = al_rel_create_att(&env, t1, ints, kColumnKind);
      jg = al_rel_create_att(&env, d1, ints, kColumnKind);
      jx = al_rel_create_att(&env, d1, ints, kColumnKind);
      const AID bg = al_rel_create_att(&env, block, ints, kColumnKind);
      const CID dcol = al_rel_info(&env, ints, 258);
      auto entity = [&](int64_t v) {
        char text[24];
        const int n = snprintf(text, sizeof text, "%ld", static_cast<long>(v));
        VAL val{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
        return al_dom_ent1(&env, dcol, 194, &val);
      };
      std::vector<uint64_t> words((rpairs_size(2) + 7) / 8);
      auto* a = reinterpret_cast<RPAIRS*>(words.data());
      for (int64_t i = 0; i < kDims; i++) {
        a->argc = 2;
        a->what = 273;
        a->pairs[0] = RPAIR{jg, entity(dimG(i)), 0, 0, 0, 0};
        a->pairs[1] = RPAIR{jx, entity(dimX(i)), 0, 0, 0, 0};
        al_rel_assign(&env, 0, 0, a, 466);
        a->argc = 1;
        a->pairs[0] = RPAIR{bg, entity(gOf(i)), 0, 0, 0, 0};
        al_rel_assign(&env, 0, 0, a, 466);
      }
      const SID all = qep_rel_create_sel(&env);
      al_col_exist(&env, qep_rel_info(&env, all, kSelColumn), al_rel_info(&env, bg, kAttColumn), 49);
      a->argc = 1;
      a->what = 272;
      a->pairs[0] = RPAIR{ig, bg, 0, 0, 0, 0};
      for (int64_t n = 0; n < kIndexFacts; n += kDims) al_rel_assign(&env, 0, all, a, 465);
      al_rel_commit(&env, 209, 0);
      al_rel_create_tran(&env, 0, user.lIsoLevel);
      alignas(RPAIRS) std::array<std::byte, rpairs_size(1)> step{};
      auto* p = reinterpret_cast<RPAIRS*>(step.data());
      p->argc = 1;
      p->what = 513;
      p->pairs[0] = RPAIR{ig, jg, 1, 2, QEP_NR_EQ, 0};
      alignas(MTJCOND) std::array<std::byte, mtjcond_size(1)> head{};
      auto* cond = reinterpret_cast<MTJCOND*>(head.data());
      cond->argc = 1;
      cond->rpairs[0] = p;
      ndx = al_rel_create_index(&env, cond);
      if (al_rel_find_index(&env, cond) != ndx) {
        fprintf(stderr, "the join index is not found\n");
        std::abort();
      }
      imeta = p->lndxatt;
      dmeta = p->rndxatt;
    });
    for (int64_t i = 0; i < kFacts; i++) matched += dimX(gOf(i)) < 100;
    for (int64_t i = 0; i < kIndexFacts; i++) imatched += dimX(gOf(i)) < 100;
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

// The restriction d.x < 100 (x: d.x unless given) into the slot at resSel.
qepNode* dimRestriction(QepKit& kit, int64_t resSel, AID x = 0) {
  Db& d = db();
  if (x == 0) x = d.dx;
  qepNode* node = kit.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + sizeof(qepNrvals)));
  qepNrso* r = node->op.pstNrso;
  r->lOper = QEP_NR_LT;
  r->lThread = kit.state(14, 0);
  r->lAttOff = kit.word(x);
  r->lResSel = resSel;
  r->sNumVals = 1;
  std::string slot(16, '\0');
  const int64_t bound = 100;
  memcpy(slot.data() + 8, &bound, 8);
  r->astVals()[0] = {QEP_NRV_CONSTANT, integerT, kit.constant(integerT, slot)};
  return node;
}

// outer = inner (t.g = d.g unless given), outer first, under a traversal
// of both tables (identity maps).
qepNode* joinPlan(QepKit& kit, std::array<qepNjTabso, 2>& tabs, int64_t type, AID outer = 0, AID inner = 0) {
  Db& d = db();
  if (outer == 0) outer = d.tg;
  if (inner == 0) inner = d.dg;
  qepNode* node = kit.node(QEP_OP_JOIN, static_cast<int64_t>(sizeof(qepNjso) + sizeof(qepNjKeyso)));
  qepNjso* j = node->op.pstNjso;
  j->lThread = kit.buffer(qepStateObjSize(QEP_OP_JOIN, 1, 2));
  j->sNKeys = 1;
  j->sNtravs = 2;
  j->sNOutr = 1;
  j->lMetaOutrOff = kit.word();
  j->lMetaInnrOff = kit.word();
  j->lFkJoinOff = kit.word();
  j->lFkOutrOff = kit.word();
  j->lFkInnrOff = kit.word();
  j->JoinType = j->CompoundType = type;
  j->astKeys()[0] = {nullptr, nullptr, kit.word(outer), kit.word(inner), kit.word(), kit.word(), QEP_NR_EQ};
  tabs = {qepNjTabso{kit.word(), kit.word()}, qepNjTabso{kit.word(), kit.word()}};
  j->astTables = tabs.data();
  qepNode* trav = kit.node(QEP_OP_TRAV, static_cast<int64_t>(sizeof(qepNtrso) + 2 * sizeof(qepNtrTabso)));
  qepNtrso* t = trav->op.pstNtrso;
  t->sNtravs = 2;
  t->lThread = kit.state(27, 2);
  for (int64_t i = 0; i < 2; i++)
    t->astTables()[i] = {tabs[static_cast<size_t>(i)].lMetaAtt, kit.word(QEPNJ_ATT_REF), i == 0 ? j->lFkOutrOff : j->lFkInnrOff,
                         tabs[static_cast<size_t>(i)].lSel, 0};
  j->pstNtrav = trav;
  return node;
}

void fetch(QepRun& run) {
  Db& d = db();
  run.so()->sOp = QEPFETCH;
  run.so()->pstCurNode = run.so()->pstRoot;
  qepTraverse(&d.env, run.so());
}

// Each iteration runs once(), which counts its rows; they must be want. With
// sql, DuckDB's same query runs beside it (qepduck::versus).
template <class Once>
void iterate(benchmark::State& state, Once&& once, int64_t want, const char* sql) {
  auto ours = [&] {
    int64_t rows = 0;
    const double s = qepduck::seconds([&] { rows = once(); });
    if (rows != want) {
      fprintf(stderr, "%ld rows, not %ld\n", static_cast<long>(rows), static_cast<long>(want));
      std::abort();
    }
    return s;
  };
  if (sql == nullptr) {
    for (auto _ : state) ours();
    return;
  }
  duckanchor::DuckDb* duck = qepduck::duck(1, kFacts);
  qepduck::versus(state, duck, ours, [&] { return qepduck::countQuery(duck, sql, want); });
}

// Each iteration: the meta slots marked as a parent marks them, one fetch,
// the count; it must be want.
template <class Count>
void fetchCounted(benchmark::State& state, QepKit& kit, qepNode* root, Count&& count, int64_t want,
                  uint64_t marker = QEPNJ_MAP_REF, const char* sql = nullptr) {
  Db& d = db();
  const qepNjso* j = root->op.pstNjso;
  {
    QepRun run(&d.env, kit, root);
    d.guarded([&] { run.open(); });
    iterate(
        state,
        [&] {
          int64_t rows = 0;
          d.guarded([&] {
            put(run, j->lMetaOutrOff, marker);
            put(run, j->lMetaInnrOff, marker);
            fetch(run);
            rows = count(run);
          });
          return rows;
        },
        want, sql);
    d.guarded([&] { run.close(); });
  }
  TempPoolReset(&d.env);
}

// The engine join of t.g = d.g made directly, as the node makes it: fresh
// meta attributes and selector, d's selection from rsel's slot.
int64_t directJoin(RID rel, SID rsel, ARG type, ARG how, bool denseCount) {
  Db& d = db();
  const AID mo = qep_rel_create_att(&d.env, rel, 0, kNormal), mi = qep_rel_create_att(&d.env, rel, 0, kNormal);
  const SID js = qep_rel_create_sel(&d.env);
  alignas(RPAIRS) std::array<std::byte, rpairs_size(1)> mem{};
  auto* pairs = reinterpret_cast<RPAIRS*>(mem.data());
  pairs->argc = 1;
  pairs->what = 272;
  pairs->pairs[0] = RPAIR{d.tg, d.dg, 0, 0, QEP_NR_EQ, 0};
  al_rel_join(&d.env, mo, mi, js, pairs, 0, rsel, type, how);
  const int64_t rows = denseCount ? al_col_info(&d.env, qep_rel_info(&d.env, mo, kAttColumn), kColRows) : selRows(js);
  qep_rel_remove(&d.env, js, 37);
  return rows;
}

void innerJoinNode(benchmark::State& state, const char* sql) {
  QepKit kit;
  std::array<qepNjTabso, 2> tabs{};
  qepNode* root = joinPlan(kit, tabs, QEP_JOIN_INNER);
  const int64_t selOff = root->op.pstNjso->astKeys()[0].lOuterSelOff;
  fetchCounted(state, kit, root, [&](QepRun& run) { return selRows(word(run, selOff)); }, kFacts, QEPNJ_MAP_REF, sql);
}
void BM_InnerJoinNode(benchmark::State& state) { innerJoinNode(state, nullptr); }
void BM_InnerJoinVsDuckDB(benchmark::State& state) {
  innerJoinNode(state, "SELECT count(*) FROM t JOIN d ON t.g = d.g");
}

void innerDirect(benchmark::State& state, ARG how) {
  Db& d = db();
  RID rel = 0;
  d.guarded([&] { rel = qep_rel_create_rel(&d.env, kTempRel); });
  for (auto _ : state) {
    int64_t rows = 0;
    d.guarded([&] { rows = directJoin(rel, 0, QEP_JOIN_INNER, how, false); });
    if (rows != kFacts) std::abort();
  }
  d.guarded([&] { qep_rel_remove(&d.env, rel, 33); });
  TempPoolReset(&d.env);
}

void BM_InnerJoinDirect(benchmark::State& state) { innerDirect(state, QEP_JOIN_HOW_ANY); }

// Both sides' meta columns materialized (548): every result row written.
void BM_InnerJoinMaterializedNode(benchmark::State& state) {
  QepKit kit;
  std::array<qepNjTabso, 2> tabs{};
  qepNode* root = joinPlan(kit, tabs, QEP_JOIN_INNER);
  const int64_t selOff = root->op.pstNjso->astKeys()[0].lOuterSelOff;
  fetchCounted(state, kit, root, [&](QepRun& run) { return selRows(word(run, selOff)); }, kFacts, QEPNJ_TUP_REF);
}

void BM_InnerJoinMaterializedDirect(benchmark::State& state) { innerDirect(state, QEP_JOIN_HOW_COMPLETE); }

void leftJoinOnNode(benchmark::State& state, const char* sql) {
  QepKit kit;
  std::array<qepNjTabso, 2> tabs{};
  qepNode* root = joinPlan(kit, tabs, QEP_JOIN_LEFT);
  qepNjso* j = root->op.pstNjso;
  j->pstOnSub = dimRestriction(kit, j->astKeys()[0].lInnerSelOff);
  const int64_t metaOff = j->lMetaOutrOff;
  fetchCounted(
      state, kit, root,
      [&](QepRun& run) {
        Db& d = db();
        return al_col_info(&d.env, qep_rel_info(&d.env, word(run, metaOff), kAttColumn), kColRows);
      },
      kFacts, QEPNJ_MAP_REF, sql);
}
void BM_LeftJoinOnNode(benchmark::State& state) { leftJoinOnNode(state, nullptr); }
void BM_LeftJoinOnVsDuckDB(benchmark::State& state) {
  leftJoinOnNode(state, "SELECT count(*) FROM t LEFT JOIN d ON t.g = d.g AND d.x < 100");
}

// The restriction and the engine's inner join the node asks for (548),
// without the completion; the matched rows.
void BM_LeftJoinOnInnerPartDirect(benchmark::State& state) {
  Db& d = db();
  QepKit kit;
  const int64_t resSel = kit.word();
  qepNode* restr = dimRestriction(kit, resSel);
  {
    QepRun run(&d.env, kit, restr);
    RID rel = 0;
    d.guarded([&] {
      run.open();
      rel = qep_rel_create_rel(&d.env, kTempRel);
    });
    for (auto _ : state) {
      int64_t rows = 0;
      d.guarded([&] {
        fetch(run);
        rows = directJoin(rel, word(run, resSel), QEP_JOIN_INNER, QEP_JOIN_HOW_COMPLETE, false);
      });
      if (rows != d.matched) std::abort();
    }
    d.guarded([&] {
      run.close();
      qep_rel_remove(&d.env, rel, 33);
    });
  }
  TempPoolReset(&d.env);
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

void semiNode(benchmark::State& state, int64_t op, int64_t want, const char* sql = nullptr) {
  Db& d = db();
  QepKit kit;
  qepNode* root = semiPlan(kit, op);
  const int64_t inner = root->op.pstNsemiso->lInnerSelOff;
  {
    QepRun run(&d.env, kit, root);
    d.guarded([&] { run.open(); });
    iterate(
        state,
        [&] {
          int64_t rows = 0;
          d.guarded([&] {
            put(run, inner, 0);  // t unrestricted, as its parent hands it over
            fetch(run);
            rows = selRows(word(run, inner));
          });
          return rows;
        },
        want, sql);
    d.guarded([&] { run.close(); });
  }
  TempPoolReset(&d.env);
}

// What the semijoin asks of the engine for 65 and 66 made directly: the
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
void BM_InSemiVsDuckDB(benchmark::State& state) {
  semiNode(state, QEP_SEMI_IN, db().matched, "SELECT count(*) FROM t WHERE g IN (SELECT g FROM d WHERE x < 100)");
}
void BM_NotInSemiVsDuckDB(benchmark::State& state) {
  semiNode(state, QEP_SEMI_NOTIN, kFacts - db().matched, "SELECT count(*) FROM t WHERE g NOT IN (SELECT g FROM d WHERE x < 100)");
}

// ---- The join-index node ----

// The index of t1 and d1: t1 unrestricted, d1 by x < 100 into its selection
// slot, which the fetch leaves holding the result rows.
qepNode* indexPlan(QepKit& kit, int64_t* resultSel) {
  Db& d = db();
  qepNode* node = kit.node(QEP_OP_JNDX, static_cast<int64_t>(sizeof(qepNjndxso) + 2 * sizeof(qepNjndxTabso)));
  qepNjndxso* s = node->op.pstNjndxso;
  s->sNTabs = 2;
  s->lThread = kit.state(QEP_OP_JNDX, 2);
  s->JoinId = d.ndx;
  *resultSel = kit.word();
  s->astMetas()[0] = {kit.word(), kit.word(), d.imeta, kit.word(), nullptr};
  s->astMetas()[1] = {kit.word(), *resultSel, d.dmeta, kit.word(), dimRestriction(kit, *resultSel, d.jx)};
  return node;
}

void BM_JoinIndexNode(benchmark::State& state) {
  Db& d = db();
  QepKit kit;
  int64_t resultSel = 0;
  qepNode* root = indexPlan(kit, &resultSel);
  {
    QepRun run(&d.env, kit, root);
    d.guarded([&] { run.open(); });
    iterate(
        state,
        [&] {
          int64_t rows = 0;
          d.guarded([&] {
            fetch(run);
            rows = selRows(word(run, resultSel));
          });
          return rows;
        },
        d.imatched, nullptr);
    d.guarded([&] { run.close(); });
  }
  TempPoolReset(&d.env);
}

// The same query by the join node: t1 outer, d1's restriction its inner
// sub-plan.
void BM_JoinForIndexNode(benchmark::State& state) {
  QepKit kit;
  std::array<qepNjTabso, 2> tabs{};
  qepNode* root = joinPlan(kit, tabs, QEP_JOIN_INNER, db().ig, db().jg);
  qepNjso* j = root->op.pstNjso;
  j->astKeys()[0].pstISub = dimRestriction(kit, j->astKeys()[0].lInnerSelOff, db().jx);
  const int64_t selOff = j->astKeys()[0].lOuterSelOff;
  fetchCounted(state, kit, root, [&](QepRun& run) { return selRows(word(run, selOff)); }, db().imatched);
}

// The node's engine calls made directly: the outdated question, the
// restriction, the index rows whose d1 tuple is selected.
void BM_JoinIndexDirect(benchmark::State& state) {
  Db& d = db();
  QepKit kit;
  const int64_t resSel = kit.word();
  qepNode* restr = dimRestriction(kit, resSel, d.jx);
  {
    QepRun run(&d.env, kit, restr);
    SID out = 0;
    d.guarded([&] {
      run.open();
      out = qep_rel_create_sel(&d.env);
    });
    const CID metaCol = qep_rel_info(&d.env, d.dmeta, kAttColumn), rows = qep_rel_info(&d.env, d.ndx, kSelColumn);
    const CID outCol = qep_rel_info(&d.env, out, kSelColumn);
    for (auto _ : state) {
      int64_t n = 0;
      d.guarded([&] {
        if (al_rel_ndx_info(&d.env, d.ndx, WHAT_REL_OUTDATED) != 0) std::abort();
        fetch(run);
        al_col_select(&d.env, outCol, metaCol, rows, qep_rel_info(&d.env, word(run, resSel), kSelColumn), COL_SELECT_IN);
        n = selRows(out);
      });
      if (n != d.imatched) std::abort();
    }
    d.guarded([&] {
      run.close();
      qep_rel_remove(&d.env, out, 37);
    });
  }
  TempPoolReset(&d.env);
}

// Nothing pending: one info call under the request's mutex.
void BM_MatJoinUpdateUpToDate(benchmark::State& state) {
  Db& d = db();
  for (auto _ : state) d.guarded([&] { MatJoinUpdate(&d.env, d.ndx); });
}

}  // namespace

BENCHMARK(BM_JoinIndexNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinIndexDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinForIndexNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatJoinUpdateUpToDate)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_InnerJoinNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InnerJoinDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InnerJoinMaterializedNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InnerJoinMaterializedDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeftJoinOnNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeftJoinOnInnerPartDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InSemiNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InSemiDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotInSemiNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotInSemiDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InnerJoinVsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LeftJoinOnVsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_InSemiVsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_NotInSemiVsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
