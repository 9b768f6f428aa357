// Materialized joins over the catalog's double and the fake engine: DROP,
// REFRESH and the joins a table takes with it from their rows; the walk
// over optimizer plans built by hand.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optcodes.h"
#include "server/jastrel/ddl/cons/ddlcons.h"
#include "server/jastrel/ddl/cons/ddlmatjoin.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/testing/standin.h"

namespace {

using namespace dd_test;

constexpr int64_t kOwnSchema = 10, kOtherSchema = 11, kJoin = 700;
using Calls = std::vector<std::vector<uint64_t>>;

class MatJoin : public Dd {
 protected:
  void SetUp() override {
    Dd::SetUp();
    const std::vector<WdbDataType> i1{integerT};
    catFakeDefine(460, {{kName, integerT}, i1, false, select("joinindexes", {"Name", "SchemaId"}, {"JoinId"})});
    catFakeDefine(465, {i1, i1, false, select("joindeps", {"TableId"}, {"JoinId"})});
    catFakeDefine(470, {i1, {}, true, deleteRows("joinindexes", {"JoinId"})});
    catFakeDefine(475, {i1, {}, true, deleteRows("joindeps", {"JoinId"})});
    catalog();
    addSchema("S", kOwnSchema, user_.userID);
    addSchema("P", kOtherSchema, user_.userID + 1);
    join("J", kJoin, kOwnSchema, {300, 301});
    join("K", 701, kOtherSchema, {301});
    user_.lDuration = 30;
    fakeReset();
  }
  static void join(const char* name, int64_t id, int64_t schema, std::vector<int64_t> tables) {
    catFakeTable("joinindexes").push_back(row("joinindexes", {{"Name", catFakeBytes(name)},
                                                              {"JoinId", catFakeInt(id)},
                                                              {"SchemaId", catFakeInt(schema)}}));
    for (int64_t t : tables)
      catFakeTable("joindeps").push_back(row("joindeps", {{"JoinId", catFakeInt(id)}, {"TableId", catFakeInt(t)}}));
  }
  static Calls calls(const std::string& name) {
    Calls out;
    for (const FakeCall& c : fakeCalls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  static size_t rowsOf(const char* table, int64_t join) {
    size_t n = 0;
    for (const CatFakeRow& r : catFakeTable(table)) n += at(table, r, "JoinId").i == join;
    return n;
  }
  // The statement parsed and run by its handler; what it raised.
  Raised statement(const char* sql, int64_t (*handler)(envblock*, CHUNK)) {
    CHUNK chunks = nullptr;
    parsecb pcb{};
    Raised r = run([&] {
      ASSERT_GT(ParseSQL(&env_, sql, &chunks, &pcb), 0) << sql;
      handler(&env_, chunks);
    });
    if (chunks) memDestroyChunkSource(&env_, chunks);
    if (pcb.Mob) mobFree(&env_, pcb.Mob, false);
    return r;
  }
};

TEST_F(MatJoin, DropDeletesTheRowsThenTheIndex) {
  std::vector<std::string> order;
  fakeOnCall([&](const std::string& name) {
    if (name == "rel_remove") order.push_back(rowsOf("joinindexes", kJoin) + rowsOf("joindeps", kJoin) ? "rows" : "none");
  });
  EXPECT_FALSE(statement("DROP MATERIALIZED JOIN s.j", ddlDropMatjoin).raised);
  EXPECT_EQ(calls("rel_remove"), (Calls{{kJoin, 33}}));
  EXPECT_EQ(order, (std::vector<std::string>{"none"}));
  EXPECT_EQ(rowsOf("joinindexes", 701), 1u);
  fakeOnCall(nullptr);
}

TEST_F(MatJoin, DropAndRefreshRefuseAnUnknownNameAndAForeignSchema) {
  struct Case {
    const char* sql;
    int64_t (*handler)(envblock*, CHUNK);
    int64_t code;
    const char* state;
    const char* text;
  } cases[] = {
      {"DROP MATERIALIZED JOIN s.nope", ddlDropMatjoin, -280, "63400", "Materialized join does not exist"},
      {"REFRESH MATERIALIZED JOIN s.nope", ddlRefreshMatjoin, -280, "63400", "Materialized join does not exist"},
      {"DROP MATERIALIZED JOIN p.k", ddlDropMatjoin, -91, "42502", "No privilege on schema"},
      {"REFRESH MATERIALIZED JOIN p.k", ddlRefreshMatjoin, -91, "42502", "No privilege on schema"},
  };
  for (const Case& c : cases) {
    fakeReset();
    Raised r = statement(c.sql, c.handler);
    EXPECT_EQ(r.code, c.code) << c.sql;
    EXPECT_EQ(r.text, c.text) << c.sql;
    EXPECT_EQ(standinLastCond().sqlstate, c.state) << c.sql;
    EXPECT_TRUE(calls("rel_remove").empty() && calls("rel_update_index").empty()) << c.sql;
  }
  EXPECT_EQ(rowsOf("joinindexes", 701), 1u);
}

// The index is refreshed under the user's time limit, 0 again afterwards,
// also when the engine refuses.
TEST_F(MatJoin, RefreshRunsUnderTheUsersTimeLimit) {
  std::vector<int64_t> seen;
  fakeOnCall([&](const std::string& name) {
    if (name == "rel_update_index") seen.push_back(env_.lTimeout);
  });
  EXPECT_FALSE(statement("REFRESH MATERIALIZED JOIN s.j", ddlRefreshMatjoin).raised);
  EXPECT_EQ(calls("rel_update_index"), (Calls{{kJoin, 0}}));
  EXPECT_EQ(env_.lTimeout, 0);
  fakeQueue("rel_update_index", -5);
  EXPECT_TRUE(statement("REFRESH MATERIALIZED JOIN s.j", ddlRefreshMatjoin).raised);
  EXPECT_EQ(seen, (std::vector<int64_t>{30, 30}));
  EXPECT_EQ(env_.lTimeout, 0);
  EXPECT_EQ(rowsOf("joinindexes", kJoin), 1u) << "REFRESH leaves the rows";
  fakeOnCall(nullptr);
}

TEST_F(MatJoin, ATableTakesEveryJoinListingItWithIt) {
  join("L", 702, kOwnSchema, {300});
  EXPECT_FALSE(run([&] { ddlDelDepJoins(&env_, 300); }).raised);
  EXPECT_EQ(calls("rel_remove"), (Calls{{kJoin, 33}, {702, 33}}));
  EXPECT_EQ(rowsOf("joinindexes", kJoin) + rowsOf("joindeps", kJoin) + rowsOf("joinindexes", 702), 0u);
  EXPECT_EQ(rowsOf("joindeps", 701), 1u);
  fakeReset();
  EXPECT_FALSE(run([&] { ddlDelDepJoins(&env_, 999); }).raised);
  EXPECT_TRUE(calls("rel_remove").empty());
}

// ---- The plan walk ------------------------------------------------------------

// A statement's optimizer state built by hand: columns, comparisons as the
// predicate manager holds them, scans and merges.
class PlanWalk : public Dd {
 protected:
  static std::vector<std::vector<uint64_t>> calls(const std::string& name) {
    std::vector<std::vector<uint64_t>> out;
    for (const FakeCall& c : fakeCalls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  static constexpr XLONG kEq = 5, kGt = 6, kLt = 7;
  void SetUp() override {
    Dd::SetUp();
    pm_.aPredInfoTable = preds_;
    pm_.aAllPreds = all_;
    st_.Predmgr = &pm_;
    st_.astColSymTab = cols_;
    mob_ = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
  }
  void TearDown() override {
    mobFree(&env_, mob_, false);
    Dd::TearDown();
  }
  // Column csn: attribute aid of table `table`, instance `tin`; its domain indexed unless told.
  void column(CSN csn, int64_t aid, int64_t table, TIN tin, bool indexed = true) {
    cols_[csn].lAid = aid;
    cols_[csn].TableId = table;
    cols_[csn].shInstanceNum = tin;
    st_.nColumns = std::max<int64_t>(st_.nColumns, csn + 1);
    fakeSetRelInfo(static_cast<EID>(aid), 308, aid + 1000);
    fakeSetRelInfo(static_cast<EID>(aid + 1000), 258, aid + 2000);
    fakeSetDomInfo(static_cast<CID>(aid + 2000), 183, indexed ? 0 : 1);
  }
  // Predicate id: a op b over two columns, in a compacted form.
  PREDID compare(CSN a, XLONG op, CSN b) {
    auto* e = static_cast<XLONG*>(mobAlloc(&env_, mob_, 12 * 8));
    memset(e, 0, 12 * 8);
    e[0] = semTAG_PREDEXPR;
    e[1] = 6 * 8;
    e[2] = 9 * 8;
    e[3] = op;
    e[6] = 2107, e[7] = a;
    e[9] = 2107, e[10] = b;
    const PREDID id = pm_.NumPreds++;
    preds_[id].pcExpr = reinterpret_cast<char*>(e);
    preds_[id].qsn = -1;
    all_[id] = id;
    pm_.lastJoinPred = pm_.NumPreds;
    return id;
  }
  QEP_t* node(optNodeType kind, void* data, std::vector<QEP_t*> children) {
    const size_t size = sizeof(QEP_t) + 8 * (children.size() > 1 ? children.size() - 1 : 0);
    auto* n = static_cast<QEP_t*>(mobAlloc(&env_, mob_, static_cast<int64_t>(size)));
    memset(static_cast<void*>(n), 0, size);
    n->eOpType = kind;
    n->Data = data;
    n->nChilds = static_cast<int64_t>(children.size());
    for (size_t i = 0; i < children.size(); i++) n->apstChildNodes[i] = children[i];
    return n;
  }
  QEP_t* scan() { return node(TABLE_SCAN, nullptr, {}); }
  // A merge of outer and inner by the predicates, keys (outer, inner, op) as given.
  QEP_t* merge(QEP_t* outer, QEP_t* inner, std::vector<PREDID> ids, std::vector<std::array<int64_t, 3>> keys,
               int64_t flags = qepMATCH) {
    auto* m = static_cast<MergeInfo_t*>(mobAlloc(&env_, mob_, sizeof(MergeInfo_t)));
    memset(static_cast<void*>(m), 0, sizeof(MergeInfo_t));
    const int64_t n = static_cast<int64_t>(keys.size());
    m->sNumKeys = n;
    m->sFlags = flags;
    m->aOuterKeys = static_cast<CSN*>(mobAlloc(&env_, mob_, 8 * n));
    m->aInnerKeys = static_cast<CSN*>(mobAlloc(&env_, mob_, 8 * n));
    m->pasOp = static_cast<int64_t*>(mobAlloc(&env_, mob_, 8 * n));
    m->aPredIds = static_cast<PREDID*>(mobAlloc(&env_, mob_, 8 * n));
    for (int64_t i = 0; i < n; i++) {
      m->aOuterKeys[i] = keys[static_cast<size_t>(i)][0];
      m->aInnerKeys[i] = keys[static_cast<size_t>(i)][1];
      m->pasOp[i] = keys[static_cast<size_t>(i)][2];
      m->aPredIds[i] = ids[static_cast<size_t>(i)];
    }
    return node(MERGE_JOIN, m, {outer, inner});
  }
  struct Walked {
    Raised raised;
    std::vector<std::vector<std::vector<uint64_t>>> lists;  // per list: header, then (fst, snd, linst, rinst, what, flag)
    std::vector<int64_t> deps;
  };
  Walked walk(QEP_t* plan, uint32_t room) {
    Walked w;
    auto* cond = static_cast<MTJCOND*>(mobAlloc(&env_, mob_, static_cast<int64_t>(mtjcond_size(room))));
    memset(static_cast<void*>(cond), 0, mtjcond_size(room));
    int64_t deps[8] = {};
    int64_t n = 0;
    w.raised = run([&] { ddlTravMatJoinPlan(&env_, plan, &st_, &n, deps, cond, room, mob_); });
    for (uint32_t i = 0; i < cond->argc; i++) {
      const RPAIRS* l = cond->rpairs[i];
      std::vector<std::vector<uint64_t>> list{{l->argc, l->what, l->lndxatt, l->rndxatt}};
      for (ARG k = 0; k < l->argc; k++) {
        const RPAIR& p = l->pairs[k];
        list.push_back({p.fst, p.snd, p.linst, p.rinst, p.what, p.flag});
      }
      w.lists.push_back(list);
    }
    w.deps.assign(deps, deps + n);
    return w;
  }
  semPredicate preds_[8]{};
  PREDID all_[8]{};
  semCST_t cols_[8]{};
  PREDMGR pm_{};
  optPlanInfo_t st_{};
  MOB mob_ = nullptr;
};

// (A join B) join C over A twice: two lists, the inner merge's first; the
// tables in order of first appearance (a merge's own pairs before its
// children's), A once.
TEST_F(PlanWalk, AThreeTablePlanGivesTwoListsAfterTheChildren) {
  column(0, 11, 300, 0);
  column(1, 21, 301, 1);
  column(2, 31, 302, 2);
  column(3, 12, 300, 0);
  const PREDID ab = compare(0, kEq, 1), ca = compare(2, kLt, 3);
  QEP_t* inner = merge(scan(), scan(), {ab}, {{0, 1, kEq}});
  // The predicate names C first although A is the outer side: the pair is A's, mirrored.
  QEP_t* plan = merge(inner, scan(), {ca}, {{3, 2, kGt}});
  Walked w = walk(plan, 2);
  ASSERT_FALSE(w.raised.raised) << w.raised.text;
  int64_t eq = 0, gt = 0, type = 0, compound = 0;
  const uint64_t eqCode = static_cast<uint64_t>(MapNCompOp(kEq, &eq));
  const uint64_t gtCode = static_cast<uint64_t>(MapNCompOp(kGt, &gt));
  MapJoinType(qepMATCH, &type, &compound);
  using L = std::vector<std::vector<uint64_t>>;
  ASSERT_EQ(w.lists.size(), 2u);
  EXPECT_EQ(w.lists[0], (L{{1, static_cast<uint64_t>(type), 0, 0}, {11, 21, 1, 2, eqCode, 0}}));
  EXPECT_EQ(w.lists[1], (L{{1, static_cast<uint64_t>(type), 0, 0}, {12, 31, 1, 3, gtCode, 0}}));
  EXPECT_EQ(w.deps, (std::vector<int64_t>{300, 302, 301}));
}

// The same join written either way round gives the same pair.
TEST_F(PlanWalk, APredicateWrittenInnerFirstIsMirrored) {
  column(0, 11, 300, 0);
  column(1, 21, 301, 1);
  Walked a = walk(merge(scan(), scan(), {compare(0, kLt, 1)}, {{0, 1, kLt}}), 1);
  Walked b = walk(merge(scan(), scan(), {compare(1, kGt, 0)}, {{0, 1, kLt}}), 1);
  ASSERT_FALSE(a.raised.raised || b.raised.raised) << a.raised.text << b.raised.text;
  EXPECT_EQ(a.lists, b.lists);
  int64_t neg = 0;
  EXPECT_EQ(a.lists.at(0).at(1).at(4), static_cast<uint64_t>(MapNCompOp(kLt, &neg)));
}

TEST_F(PlanWalk, TheRefusedPlans) {
  column(0, 11, 300, 0);
  column(1, 21, 301, 1);
  column(2, 31, 302, 2, false);
  constexpr const char* kNotSupported = "a materialized join expression contains a predicate that is not supported";
  struct Case {
    const char* what;
    std::function<QEP_t*()> plan;
    uint32_t room;
    int64_t code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"a filter", [&] { return merge(node(FILTER, nullptr, {scan()}), scan(), {compare(0, kEq, 1)}, {{0, 1, kEq}}); },
       1, -20, kNotSupported},
      {"a cartesian merge", [&] { return merge(scan(), scan(), {compare(0, kEq, 1)}, {{0, 1, kEq}}, qepCARTESIAN); },
       1, -20, kNotSupported},
      {"a semi-join copy", [&] { return merge(scan(), scan(), {compare(0, kEq, 1)}, {{0, 1, kEq}}, qepSEMIJOIN); },
       1, -20, kNotSupported},
      {"ON predicates",
       [&] {
         QEP_t* m = merge(scan(), scan(), {compare(0, kEq, 1)}, {{0, 1, kEq}});
         static_cast<MergeInfo_t*>(m->Data)->nOnIds = 1;
         return m;
       },
       1, -20, kNotSupported},
      {"more merges than room",
       [&] {
         return merge(merge(scan(), scan(), {compare(0, kEq, 1)}, {{0, 1, kEq}}), scan(), {compare(1, kEq, 0)},
                      {{1, 0, kEq}});
       },
       1, -20, kNotSupported},
      {"an unindexed domain", [&] { return merge(scan(), scan(), {compare(0, kEq, 2)}, {{0, 2, kEq}}); }, 1, -64,
       "A joined column has a domain that is not indexed."},
      {"another node kind", [&] { return node(GROUP_NODE, nullptr, {scan()}); }, 1, -213, nullptr},
      {"an operator the merge does not hold", [&] { return merge(scan(), scan(), {compare(0, kEq, 1)}, {{0, 1, kLt}}); },
       1, -213, nullptr},
  };
  for (const Case& c : cases) {
    Walked w = walk(c.plan(), c.room);
    EXPECT_EQ(w.raised.code, c.code) << c.what << ": " << w.raised.text;
    if (c.text) {
      EXPECT_EQ(w.raised.text, c.text) << c.what;
    }
    if (c.code == -20) {
      EXPECT_EQ(standinLastCond().sqlstate, "K0500") << c.what;
    }
  }
  // Counting merges lets the caller refuse before any list is written.
  EXPECT_EQ(ddlMatJoinCountMerges(merge(merge(scan(), scan(), {}, {}), scan(), {}, {})), 2);
}

// The index build: one engine call with the condition of the plan (its
// dump under the bridge's bit 0x8), under the user's time limit, 0 again
// afterwards also when the engine refuses; a plan with more merges than
// join predicates is refused before the engine is called.
TEST_F(PlanWalk, TheIndexIsBuiltFromTheWholeCondition) {
  column(0, 11, 300, 0);
  column(1, 21, 301, 1);
  column(2, 12, 300, 0);
  column(3, 22, 301, 1);
  QEP_t* plan = merge(scan(), scan(), {compare(0, kEq, 1), compare(3, kGt, 2)}, {{0, 1, kEq}, {2, 3, kLt}});
  user_.lDuration = 45;
  std::vector<int64_t> seen;
  fakeOnCall([&](const std::string& name) {
    if (name == "rel_create_index") seen.push_back(env_.lTimeout);
  });
  fakeQueue("rel_create_index", 4711);
  level(0x8);
  int64_t deps[4] = {}, n = 0, id = 0;
  ASSERT_FALSE(run([&] { id = ddlGenMatJoinId(&env_, plan, &st_, &n, deps); }).raised);
  EXPECT_EQ(id, 4711);
  EXPECT_EQ(n, 2);
  const size_t at = bridge_test::traced.find("      cond.argc");
  ASSERT_NE(at, std::string::npos) << bridge_test::traced;
  EXPECT_EQ(bridge_test::traced.substr(at, bridge_test::traced.find("<-", at) - at),
            "      cond.argc: 1\n"
            "      cond.rpairs[0]\n"
            "      pairs.argc: 2\n"
            "      pairs.what: 0x205\n"  // 517: the matching join
            "      pairs.lndxatt: 0\n"
            "      pairs.rndxatt: 0\n"
            "      pairs[0].fst: 11\n"
            "      pairs[0].snd: 21\n"
            "      pairs[0].linst: 1\n"
            "      pairs[0].rinst: 2\n"
            "      pairs[0].what: 0x501\n"  // 1281 =
            "      pairs[0].flag: 0x0000\n"
            "      pairs[1].fst: 12\n"
            "      pairs[1].snd: 22\n"
            "      pairs[1].linst: 1\n"
            "      pairs[1].rinst: 2\n"
            "      pairs[1].what: 0x504\n"  // 1284 <: "22 > 12" mirrored
            "      pairs[1].flag: 0x0000\n")
      << bridge_test::traced;
  level(0);
  fakeQueue("rel_create_index", -7);
  EXPECT_TRUE(run([&] { ddlGenMatJoinId(&env_, plan, &st_, &n, deps); }).raised);
  EXPECT_EQ(seen, (std::vector<int64_t>{45, 45}));
  EXPECT_EQ(env_.lTimeout, 0);

  // Two merges over one join predicate.
  fakeReset();
  pm_.NumPreds = 1;
  pm_.lastJoinPred = 1;
  QEP_t* two = merge(merge(scan(), scan(), {0}, {{0, 1, kEq}}), scan(), {0}, {{0, 1, kEq}});
  Raised r = run([&] { ddlGenMatJoinId(&env_, two, &st_, &n, deps); });
  EXPECT_EQ(r.code, -20);
  EXPECT_TRUE(calls("rel_create_index").empty());
  fakeOnCall(nullptr);
}

}  // namespace
