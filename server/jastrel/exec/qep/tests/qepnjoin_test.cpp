// The join node over the fake engine: the how code and the engine's join
// type by table, the star answers' slots, the engine's failures, the pair
// list's memory, the translations, the traversal's actions, the hand-over,
// what open makes and close removes, the members' decisions and the row
// source.
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fakecalls.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/exec/qep/tests/qep_join.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"

namespace qep_test {
namespace qepnjoin_test {
namespace {

// Key k: outer attribute 1000 + 10 k, inner 2000 + 10 k, their columns one
// above, over domain 900 (column 901, indexed) unless a test says other.
// Selectors 600 (outer, column 601) and 610 (inner, column 611).
uint64_t outerAtt(int64_t k) { return 1000 + 10 * static_cast<uint64_t>(k); }
// Outer and inner ids stay apart for up to 100 keys: key 0 gives 1000 and 2000, key 32 gives 1320
// and 2320. The step of 10 leaves room for the column at one above each attribute.
uint64_t innerAtt(int64_t k) { return 2000 + 10 * static_cast<uint64_t>(k); }
constexpr uint64_t kDom = 900, kDomCol = 901, kOuterSel = 600, kInnerSel = 610;
// Direct engine objects: the relation of the meta attributes and its
// attributes (lMetaRel).
constexpr uint64_t kMetaRel = 302, kMetaAtt = 7000;

// Actions that reached the recording leaves, by statistics offset, with
// the engine joins made so far.
struct Visit {
  // The lStatsOffset of the visited leaf, which serves as the node's identity when the tests
  // compare orders.
  int64_t stats;
  int64_t sOp;
  // The count of rel_join calls at the moment of the visit, so 0 means before the engine join and
  // 1 after it; -1 marks a visit on a worker.
  int64_t joins;
};
// Global because the executor is a plain function without access to the fixture; fresh() empties
// it for every case.
std::vector<Visit> visits;
std::mutex visitsMutex;  // children may run on worker threads
// Stands in as the executor of the leaf nodes. It only records and leaves the descriptor as it
// was, so a leaf contributes no result of its own.
void visit(envblock*, qepSo* so) {
  std::lock_guard<std::mutex> g(visitsMutex);
  // A worker does not read the call list other threads append to.
  const int64_t joins = (so->sFlags & QEP_FLAG_SUBORDINATE) ? -1 : fakeCount("rel_join");
  // The statistics offset is read from pstCurNode, so the record also shows that the caller moved
  // the current node to the child before running it.
  visits.push_back({so->pstCurNode->lStatsOffset, so->sOp, joins});
}

using Calls = std::vector<std::vector<uint64_t>>;
using bridge_test::Raised;

// Runs a join node whose children are recording leaves, against scripted engine answers. fresh()
// sets the script, join() builds the plan, runJoin() takes it through open, fetch and close; what
// is gone after the close is kept in the members below for the test to compare.
class Join : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    fresh();
  }
  // TheMembersDecisions raises the global processor count up to 8; setting it back to 1 keeps
  // later tests from starting workers.
  void TearDown() override {
    x_CpuCount = 1;
    QepTest::TearDown();
  }
  // Called by SetUp and again for each table case, so no leftover answer, visit or object number
  // reaches the next case. Settings a case needs beyond the defaults must come after this call.
  // The default of 40 keys covers the largest plan here, which has 33.
  void fresh(int64_t keys = 40) {
    kit_ = QepKit();
    builder_ = JoinBuilder();
    fakeReset();
    visits.clear();
    qepSetExecutor(QEP_OP_CDSTAR, visit);
    // Numbering restarts with each case, which is why the star cases can expect 5000 for the outer
    // and 5010 for the inner meta attribute every time.
    next_ = 5000;
    // The hook runs at the engine calls by name. Sampling the heap inside rel_join is the one way
    // to see a pair list that is freed again before the fetch returns.
    fakeNumberObjects(&next_, [this](const std::string& name) {
      if (name == "rel_join") heapAtJoin_ = inUse();
    });
    for (int64_t k = 0; k < keys; k++)
      for (uint64_t att : {outerAtt(k), innerAtt(k)}) {
        // Information 306 leads from an attribute to its column and 308 to its domain. Both sides
        // of every key start in the same domain, so by default there is no domain difference to
        // translate.
        fakeSetRelInfo(att, 306, static_cast<int64_t>(att + 1));
        fakeSetRelInfo(att, 308, kDom);
      }
    fakeSetRelInfo(kDom, 258, kDomCol);
    // With 183 at 0 the domain is not translatable; KeysAreTranslatedUnlessTheJoinIsACrossProduct
    // sets it to 1 for its translatable cases.
    fakeSetDomInfo(kDomCol, 183, 0);
    fakeSetRelInfo(kOuterSel, 353, kOuterSel + 1);
    fakeSetRelInfo(kInnerSel, 353, kInnerSel + 1);
    // Answers are taken in call order: the first relation created gets 301 and lands in lRid, a
    // second gets 302 and lands in lMetaRel. A plan that needs no meta relation leaves the second
    // answer unused.
    fakeQueue("rel_create_rel", 301);
    fakeQueue("rel_create_rel", kMetaRel);
    // Attributes 7000, 7010, 7020 and 7030 with columns 7001 to 7031. With two keys the first is
    // the outer meta attribute and the second the inner one.
    for (uint64_t i = 0; i < 4; i++) {
      fakeQueue("rel_create_att", static_cast<int64_t>(kMetaAtt + 10 * i));
      fakeSetRelInfo(kMetaAtt + 10 * i, 306, static_cast<int64_t>(kMetaAtt + 10 * i + 1));
    }
  }
  // Bytes held on the call heap: its current size less what is free inside it. Only differences
  // between two readings matter to the tests.
  static int64_t inUse() { return x_CallHeap->ulCurrentSize - static_cast<int64_t>(x_CallHeap->stats.msTotalFree); }
  qepNode* leaf() { return kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso)); }
  // A join of n keys over two tables (one outer), its traversal a leaf.
  qepNode* join(int64_t n, int64_t tables = 2, int64_t outer = 1) {
    // The outer tables come first in astTables, so tables = 3 with outer = 2 gives entries 0 and 1
    // to the outer side and entry 2 to the inner side.
    std::vector<uint64_t> o, i;
    for (int64_t k = 0; k < n; k++) {
      o.push_back(outerAtt(k));
      i.push_back(innerAtt(k));
    }
    qepNode* node = builder_.join(kit_, o, i, tables, outer, kOuterSel, kInnerSel);
    // A leaf in place of a real traversal lets the tests count the actions the join sends to it.
    node->op.pstNjso->pstNtrav = leaf();
    return node;
  }
  static qepNjso* rec(qepNode* n) { return n->op.pstNjso; }
  static uint64_t word(const QepRun& run, int64_t off) { return JoinBuilder::word(run.thr(), off); }
  // Open, the slots' values set (meta slots: outer, inner), one fetch from
  // the root, checks, close; the fetch's raise.
  template <class F>
  Raised runJoin(qepNode* root, uint64_t metaOuter, uint64_t metaInner, F&& checks) {
    // The local run hides the fixture's run(), hence this->run below for the calls whose raise is
    // to be caught.
    QepRun run(&env_, kit_, root);
    Raised r = this->run([&] { run.open(); });
    EXPECT_FALSE(r.raised) << r.text;
    qepNjso* s = rec(root);
    // The meta slots are inputs of the fetch: their values on entry say which form each side must
    // have. They are set after the open and before the fetch, which overwrites them with its
    // results.
    JoinBuilder::put(run.thr(), s->lMetaOutrOff, metaOuter);
    JoinBuilder::put(run.thr(), s->lMetaInnrOff, metaInner);
    // Taken after the open, so that heapAfter_ - heapBefore_ shows just what the fetch leaves
    // behind.
    heapBefore_ = inUse();
    r = this->run([&] {
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&env_, run.so());
    });
    heapAfter_ = inUse();
    // Kept aside because r is used again for the close. The checks and the close run even when the
    // fetch raised, so failing cases also prove that the node can still be closed.
    const Raised failed = r;
    this->run([&] { checks(run); });
    r = this->run([&] { run.close(); });
    EXPECT_FALSE(r.raised) << r.text;
    EXPECT_TRUE(run.brokenCanaries().empty());
    // (Freeing the descriptor at the end closes once more.)
    closedVisits_ = visits.size();
    // Copied out of the thread space now, since run and its memory end with this function.
    closedRecord_ = *reinterpret_cast<const qepNjto*>(run.thr() + s->lThread);
    return failed;
  }
  QepKit kit_;
  JoinBuilder builder_;
  uint64_t next_ = 5000;
  // Readings before the fetch, after it and inside rel_join. heapAtJoin_ keeps the value of the
  // latest rel_join call.
  int64_t heapBefore_ = 0, heapAfter_ = 0, heapAtJoin_ = 0;
  qepNjto closedRecord_{};
  // The number of visits up to the end of the explicit close. Tests that compare whole sequences
  // stop here, or the extra close at the descriptor's end would show up as a second QEPCLOSE.
  size_t closedVisits_ = 0;
};

// The how code passed to the engine is 545 with neither side materialized, 546 for the inner, 547
// for the outer and 548 for both. A join that the node completes itself asks for 548 whatever the
// slots say, and asks the engine for an inner join, as the unmatched tuples are added afterwards.
TEST_F(Join, TheHowCodeAndTheEngineJoinTypeFollowTheSlotsAndTheCompletion) {
  constexpr uint64_t M = QEPNJ_MAP_REF, T = QEPNJ_TUP_REF;
  struct Case {
    const char* what;
    uint64_t outer, inner;
    bool on;
    int64_t joinType, compoundType;
    int64_t keys;
    uint64_t how, engineType;
  };
  // In the fifth case both slots ask for no materialization, yet the ON sub-plan of a left join
  // (514) makes the node complete it, so 548 and 513 are expected. The sixth has the same sub-plan
  // under an inner join, which has no unmatched tuples to add, and stays at 545.
  const Case cases[] = {
      {"neither side materialized", M, M, false, 513, 513, 1, 545, 513},
      {"the inner side materialized", M, T, false, 513, 513, 1, 546, 513},
      {"the outer side materialized", T, M, false, 514, 514, 1, 547, 514},
      {"both sides materialized", T, T, false, 513, 513, 1, 548, 513},
      {"an ON sub-plan of a left join: completed", M, M, true, 514, 514, 1, 548, 513},
      {"an ON sub-plan of an inner join: not completed", M, M, true, 513, 513, 1, 545, 513},
      {"two keys, one side materialized: completed", T, M, false, 513, 513, 2, 548, 513},
      {"a cross product completed stays a cross product", M, M, true, 518, 514, 1, 548, 518},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    qepNode* n = join(c.keys);
    rec(n)->JoinType = c.joinType;
    rec(n)->CompoundType = c.compoundType;
    if (c.on) rec(n)->pstOnSub = leaf();
    // 529 is the ordinary answer, with none of the star forms 530 to 533; a negative answer is a
    // failure.
    fakeQueue("rel_join", 529);
    EXPECT_FALSE(runJoin(n, c.outer, c.inner, [](QepRun&) {}).raised);
    const Calls joins = fakeArgs("rel_join");
    ASSERT_EQ(joins.size(), 1u);
    // Positions in the recorded rel_join call: 2 is the join selector, 4 and 5 the outer and inner
    // selectors, 6 the join type and 7 the how code.
    EXPECT_EQ(joins[0][6], c.engineType);
    EXPECT_EQ(joins[0][7], c.how);
    EXPECT_EQ(joins[0][4], kOuterSel);
    EXPECT_EQ(joins[0][5], kInnerSel);
  }
}

// In a star answer one side has no meta column: its slot becomes QEPNJ_ATT_REF, meaning that the
// row is itself that side's tuple. For 532 and 533 the foreign-key slots are filled too; for 530
// and 531 they hold 0.
TEST_F(Join, StarAnswersFillTheSlotsAndSkipTheCompletion) {
  constexpr uint64_t M = QEPNJ_MAP_REF, A = QEPNJ_ATT_REF;
  // The one-key join's meta attributes are the pool's 5000 (outer) and
  // 5010 (inner) after the join selector 5020... in creation order: outer,
  // inner, then the selector. Two keys: kMetaAtt, kMetaAtt + 10.
  struct Case {
    const char* what;
    int64_t answer;
    int64_t keys;
    uint64_t innerSlot;  // on entry
    uint64_t outer, inner, fk;
  };
  // Take 532 with one key: the outer slot becomes QEPNJ_ATT_REF, the inner one 5010, and the
  // foreign key is the key attribute 1000 itself. With two keys no single key attribute can serve,
  // so the foreign key is the outer meta attribute 7000.
  const Case cases[] = {
      {"530: the outer side is the selector", 530, 1, M, A, 5010, 0},
      {"531: the inner side is the selector", 531, 1, M, 5000, A, 0},
      {"532: the outer key is the foreign key", 532, 1, M, A, 5010, outerAtt(0)},
      {"533: the inner key is the foreign key", 533, 1, M, 5000, A, innerAtt(0)},
      {"533 without an inner meta attribute", 533, 1, 0, 5000, 0, innerAtt(0)},
      {"532 with two keys: the outer meta attribute", 532, 2, M, A, kMetaAtt + 10, kMetaAtt},
      {"533 with two keys: the inner meta attribute", 533, 2, M, kMetaAtt, A, kMetaAtt + 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    // Two outer tables and one inner show that the hand-over reaches every table of a side, not
    // just the first.
    qepNode* n = join(c.keys, 3, 2);
    qepNjso* s = rec(n);
    // These two slots are optional extras of the plan; once present, both receive the same value
    // as lFkJoinOff, whichever side the key belongs to.
    s->lFkOutrOff = kit_.word();
    s->lFkInnrOff = kit_.word();
    fakeQueue("rel_join", c.answer);
    EXPECT_FALSE(runJoin(n, M, c.innerSlot, [&](QepRun& run) {
                   EXPECT_EQ(word(run, s->lMetaOutrOff), c.outer);
                   EXPECT_EQ(word(run, s->lMetaInnrOff), c.inner);
                   EXPECT_EQ(word(run, s->lFkJoinOff), c.fk);
                   EXPECT_EQ(word(run, s->lFkOutrOff), c.fk);
                   EXPECT_EQ(word(run, s->lFkInnrOff), c.fk);
                   // The hand-over: two outer tables, one inner.
                   EXPECT_EQ(word(run, s->astTables[0].lMetaAtt), c.outer);
                   EXPECT_EQ(word(run, s->astTables[1].lMetaAtt), c.outer);
                   EXPECT_EQ(word(run, s->astTables[2].lMetaAtt), c.inner);
                   // The selector that was handed to the engine must come back in both selector
                   // slots of the first key and in each table's slot, replacing 600 and 610.
                   const uint64_t sel = fakeArgs("rel_join")[0][2];
                   for (int64_t off : {s->astKeys()[0].lOuterSelOff, s->astKeys()[0].lInnerSelOff, s->astTables[0].lSel,
                                       s->astTables[1].lSel, s->astTables[2].lSel})
                     EXPECT_EQ(word(run, off), sel);
                 }).raised);
  }
  // A star answer of a completed left join: nothing compacted, the
  // traversal fetched once.
  fresh();
  // The plan qualifies for completion by its left join and ON sub-plan, but the star answer takes
  // precedence.
  qepNode* n = join(1);
  rec(n)->JoinType = rec(n)->CompoundType = QEP_JOIN_LEFT;
  rec(n)->pstOnSub = leaf();
  fakeQueue("rel_join", 531);
  EXPECT_FALSE(runJoin(n, M, M, [](QepRun&) {}).raised);
  // These are the column calls that compacting would make; a sum of 0 shows that none of the three
  // happened.
  EXPECT_EQ(fakeCount("col_mask") + fakeCount("col_assign") + fakeCount("col_entities"), 0);
  // All visits may be counted here without the closedVisits_ limit, because the extra visit at the
  // end is a close and not a fetch.
  int64_t travFetches = 0;
  for (const Visit& v : visits)
    if (v.stats == n->op.pstNjso->pstNtrav->lStatsOffset && v.sOp == QEPFETCH) travFetches++;
  EXPECT_EQ(travFetches, 1);
}

TEST_F(Join, AStarOnTheSideThatMustBeMaterializedAndACompletedCrossProductFailTheStatement) {
  // Each pair demands a materialized column on the very side that the answer at the same index
  // turns into a star: 530 drops the outer column, 533 the inner one.
  const std::pair<uint64_t, uint64_t> slots[] = {{QEPNJ_TUP_REF, QEPNJ_MAP_REF}, {QEPNJ_MAP_REF, QEPNJ_TUP_REF}};
  const int64_t answers[] = {530, 533};
  for (int i = 0; i < 2; i++) {
    fresh();
    qepNode* n = join(1);
    fakeQueue("rel_join", answers[i]);
    expectPlanCheck(runJoin(n, slots[i].first, slots[i].second, [](QepRun&) {}), "Column should be meta but isn't");
  }
  // A cross product as the statement's join has nothing to complete.
  fresh();
  qepNode* n = join(1);
  // CompoundType decides here. With JoinType 518 but CompoundType 514 the same sub-plan is
  // completed without complaint, as the last how-code case shows.
  rec(n)->JoinType = rec(n)->CompoundType = REL_JOIN_CP;
  rec(n)->pstOnSub = leaf();
  fakeQueue("rel_join", 529);
  expectPlanCheck(runJoin(n, QEPNJ_MAP_REF, QEPNJ_MAP_REF, [](QepRun&) {}), "pstSnjso->CompoundType != REL_JOIN_CP");
}

TEST_F(Join, TheEnginesFailures) {
  // -806: the node's own condition; another code: the bridge's, passed on.
  qepNode* n = join(1);
  // -806 is turned into a condition of the node's own: code -169 with state P0300, and -1 for the
  // object type, object and operator since none is to blame.
  fakeQueue("rel_join", -806);
  Raised r = runJoin(n, QEPNJ_MAP_REF, QEPNJ_MAP_REF, [](QepRun&) {});
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(r.text, "join intermediate too large");
  EXPECT_EQ(standinLastCond().sqlstate, "P0300");
  EXPECT_EQ(standinLastCond().objtype, -1);
  EXPECT_EQ(standinLastCond().objid, -1);
  EXPECT_EQ(standinLastCond().optid, -1);

  fresh();
  n = join(1);
  fakeQueue("rel_join", -10201);
  r = runJoin(n, QEPNJ_MAP_REF, QEPNJ_MAP_REF, [](QepRun&) {});
  EXPECT_TRUE(r.raised);
  EXPECT_NE(r.text, "join intermediate too large");
  EXPECT_NE(standinLastCond().sqlstate, "P0300");

  // A plan without a key is damaged.
  fresh();
  // The damage is found by the open already, so this drives the descriptor directly; runJoin would
  // count a raising open as a failure.
  n = join(0);
  QepRun run(&env_, kit_, n);
  r = this->run([&] { run.open(); });
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(r.text, "QEP map failure. Try -recompile.");
}

// The three key counts sit on both sides of the limit, and each runs once with success and once
// with a raise, because the heap list must be released on the failing path too.
TEST_F(Join, UpTo32KeysThePairListIsOnTheStackBeyondOnTheCallHeapFreedOnEveryWay) {
  for (int64_t keys : {1, 32, 33}) {
    for (int64_t answer : {529, -806}) {
      SCOPED_TRACE(std::to_string(keys) + " keys, answer " + std::to_string(answer));
      fresh();
      qepNode* n = join(keys);
      fakeQueue("rel_join", answer);
      // Both sides are materialized, so the plans with 1, 32 and 33 keys all take the how code 548
      // and differ only in the size of the list.
      const Raised r = runJoin(n, QEPNJ_TUP_REF, QEPNJ_TUP_REF, [](QepRun&) {});
      EXPECT_EQ(r.raised, answer < 0);
      if (keys <= 32)
        EXPECT_EQ(heapAtJoin_, heapBefore_);
      else
        EXPECT_GE(heapAtJoin_ - heapBefore_, static_cast<int64_t>(rpairs_size(33)));
      // After a raise the heap may still hold the error's record, so equality cannot be asked for.
      // Staying below the size of one 33-pair list is enough to show that the list itself is gone.
      if (answer < 0)
        EXPECT_LT(heapAfter_ - heapBefore_, static_cast<int64_t>(rpairs_size(33))) << "only the raised error's record";
      else
        EXPECT_EQ(heapAfter_, heapBefore_) << "the list freed";
    }
  }
}

TEST_F(Join, KeysAreTranslatedUnlessTheJoinIsACrossProduct) {
  // Translatable domains (183 = 1, integers) and differing indexed domains
  // are translated for every join but the cross product.
  struct Case {
    const char* what;
    int64_t joinType;
    bool translatable;
    bool sameDomain;
    bool translated;
  };
  const Case cases[] = {
      {"inner join, translatable", 513, true, true, true},
      {"cross product, translatable", 518, true, true, false},
      {"inner join, two domains", 513, false, false, true},
      {"cross product, two domains", 518, false, false, false},
      {"inner join, one indexed domain", 513, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    if (c.translatable) {
      // 183 at 1 marks the domain as translatable and 178 gives its value kind. Both keys use this
      // domain, so the translation follows even though the domains are equal.
      fakeSetDomInfo(kDomCol, 183, 1);
      fakeSetDomInfo(kDomCol, 178, WDB_KIND_INTEGER);
    }
    if (!c.sameDomain) {
      // Moves only the inner key to domain 910 with column 911. Neither domain is translatable, so
      // the difference between them is the sole reason to translate.
      fakeSetRelInfo(innerAtt(0), 308, kDom + 10);
      fakeSetRelInfo(kDom + 10, 258, kDomCol + 10);
      fakeSetDomInfo(kDomCol + 10, 183, 0);
    }
    qepNode* n = join(1);
    rec(n)->JoinType = rec(n)->CompoundType = c.joinType;
    fakeQueue("rel_join", 529);
    EXPECT_FALSE(runJoin(n, QEPNJ_MAP_REF, QEPNJ_MAP_REF, [](QepRun&) {}).raised);
    EXPECT_EQ(fakeCount("rel_xlate") > 0, c.translated);
  }
}

TEST_F(Join, NegativeSelectorOffsetsClearTheirSlotsBeforeTheJoin) {
  qepNode* n = join(1);
  qepNjKeyso& k = rec(n)->astKeys()[0];
  // The sign is a flag on the offset: the slot's address is its absolute value, and the minus asks
  // for the slot to be zeroed first. The engine therefore sees 0 for the outer selector, while the
  // inner one, left positive, still arrives as 610.
  k.lOuterSelOff = -k.lOuterSelOff;
  fakeQueue("rel_join", 529);
  EXPECT_FALSE(runJoin(n, QEPNJ_MAP_REF, QEPNJ_MAP_REF, [](QepRun&) {}).raised);
  const Calls joins = fakeArgs("rel_join");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0][4], 0u);
  EXPECT_EQ(joins[0][5], kInnerSel);
}

TEST_F(Join, OneKeyWithBothSidesIndexesAMetaFKeyColumn) {
  // Column kind 20 on the outer key's column only; two keys build no index.
  for (int64_t keys : {1, 2}) {
    SCOPED_TRACE(keys);
    fresh();
    // Sets kind 20 on column 1001, the outer key's. The inner column 2001 keeps the default, so
    // exactly one col_index call is expected, and only when the join has a single key.
    fakeSetInfo(outerAtt(0) + 1, 34, 20);
    qepNode* n = join(keys);
    fakeQueue("rel_join", 529);
    EXPECT_FALSE(runJoin(n, QEPNJ_MAP_REF, QEPNJ_MAP_REF, [](QepRun&) {}).raised);
    const Calls indexed = keys == 1 ? Calls{{outerAtt(0) + 1}} : Calls{};
    EXPECT_EQ(fakeArgs("col_index"), indexed);
  }
  // One side without a meta attribute: no index.
  fresh();
  fakeSetInfo(outerAtt(0) + 1, 34, 20);
  fakeQueue("rel_join", 529);
  // The 0 in the inner meta slot means that no inner meta attribute is wanted, which is enough to
  // leave out the index.
  EXPECT_FALSE(runJoin(join(1), QEPNJ_MAP_REF, 0, [](QepRun&) {}).raised);
  EXPECT_EQ(fakeCount("col_index"), 0);
  // A failed index build is raised.
  fresh();
  fakeSetInfo(outerAtt(0) + 1, 34, 20);
  fakeQueue("col_index", -10201);
  EXPECT_TRUE(runJoin(join(1), QEPNJ_MAP_REF, QEPNJ_MAP_REF, [](QepRun&) {}).raised);
  // The index is built before the join, so its failure must keep rel_join from being called at
  // all.
  EXPECT_EQ(fakeCount("rel_join"), 0);
}

TEST_F(Join, TheTraversalIsMarkedBeforeTheJoinAndFetchedAfterIt) {
  for (bool completed : {false, true}) {
    SCOPED_TRACE(completed);
    fresh();
    qepNode* n = join(1);
    if (completed) {
      rec(n)->JoinType = rec(n)->CompoundType = QEP_JOIN_LEFT;
      rec(n)->pstOnSub = leaf();
    }
    const int64_t trav = rec(n)->pstNtrav->lStatsOffset;
    fakeQueue("rel_join", 529);
    // The join switches sOp while it marks the traversal; the caller must find QEPFETCH again
    // afterwards, or the nodes above would go on with the wrong action.
    int64_t opAfter = 0;
    EXPECT_FALSE(runJoin(n, QEPNJ_MAP_REF, QEPNJ_MAP_REF, [&](QepRun& run) { opAfter = run.so()->sOp; }).raised);
    EXPECT_EQ(opAfter, QEPFETCH);
    std::vector<std::pair<int64_t, int64_t>> got;
    for (size_t i = 0; i < closedVisits_; i++)
      if (visits[i].stats == trav) got.emplace_back(visits[i].sOp, visits[i].joins);
    // Each pair is an action and the joins made by then. QEPTRAVR with 0 proves that the marking
    // came first, QEPFETCH with 1 that the fetch used the join's result.
    std::vector<std::pair<int64_t, int64_t>> want{{QEPSTART, 0}, {QEPTRAVR, 0}, {QEPFETCH, 1}};
    if (completed) want.emplace_back(QEPFETCH, 1);  // the compacted result
    want.emplace_back(QEPCLOSE, 1);
    EXPECT_EQ(got, want);
  }
}

TEST_F(Join, ChildrenRunInOrderOnEveryActionAndTheOnSubPlanInsideTheFetch) {
  qepNode* n = join(2);
  qepNjso* s = rec(n);
  s->pstLSub = leaf();
  s->pstRSub = leaf();
  s->pstMultiMap = leaf();
  s->pstMultiAgg = leaf();
  // One outer and one inner key sub-plan on different keys; the two left null must simply be
  // skipped.
  s->astKeys()[0].pstOSub = leaf();
  s->astKeys()[1].pstISub = leaf();
  s->pstOnSub = leaf();
  fakeQueue("rel_join", 529);
  EXPECT_FALSE(runJoin(n, QEPNJ_MAP_REF, QEPNJ_MAP_REF, [](QepRun&) {}).raised);
  const std::vector<int64_t> order{s->pstLSub->lStatsOffset,           s->pstRSub->lStatsOffset,
                                   s->pstMultiMap->lStatsOffset,       s->pstMultiAgg->lStatsOffset,
                                   s->astKeys()[0].pstOSub->lStatsOffset, s->astKeys()[1].pstISub->lStatsOffset};
  const int64_t on = s->pstOnSub->lStatsOffset, trav = s->pstNtrav->lStatsOffset;
  auto stats = [&](int64_t op) {
    std::vector<int64_t> out;
    for (size_t i = 0; i < closedVisits_; i++)
      if (visits[i].sOp == op) out.push_back(visits[i].stats);
    return out;
  };
  // The same six children lead every action. The ON sub-plan and the traversal follow them in that
  // order in all three lists.
  std::vector<int64_t> open = order, fetch = order, close = order;
  open.insert(open.end(), {on, trav});
  fetch.insert(fetch.end(), {on, trav});  // the ON sub-plan inside the fetch, before the join
  close.insert(close.end(), {on, trav});
  EXPECT_EQ(stats(QEPSTART), open);
  EXPECT_EQ(stats(QEPFETCH), fetch);
  EXPECT_EQ(stats(QEPCLOSE), close);
  for (const Visit& v : visits)
    if (v.stats == on && v.sOp == QEPFETCH) {
      // 0 says that the ON sub-plan ran ahead of the engine join, whose selectors it may narrow;
      // it also rules out a worker, which would have recorded -1.
      EXPECT_EQ(v.joins, 0);
    }
}

TEST_F(Join, CloseRemovesWhatOpenMade) {
  struct Case {
    const char* what;
    int64_t keys;
    bool on;
    int64_t compoundType;
    bool metaRel;
  };
  // The meta relation and the selector relation are made together, for more than one key or for an
  // outer join with an ON sub-plan. One key with an inner join needs neither, with or without the
  // sub-plan.
  const Case cases[] = {
      {"one key", 1, false, 513, false},
      {"an inner join with an ON sub-plan", 1, true, 513, false},
      {"two keys", 2, false, 513, true},
      {"a left join with an ON sub-plan", 1, true, 514, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    qepNode* n = join(c.keys);
    rec(n)->JoinType = rec(n)->CompoundType = c.compoundType;
    if (c.on) rec(n)->pstOnSub = leaf();
    fakeQueue("rel_join", 529);
    qepNjto opened{};
    // The record is copied while the join is still open, because the close clears it in place.
    EXPECT_FALSE(runJoin(n, QEPNJ_MAP_REF, QEPNJ_MAP_REF, [&](QepRun& run) {
                   opened = *reinterpret_cast<const qepNjto*>(run.thr() + rec(n)->lThread);
                 }).raised);
    EXPECT_EQ(opened.lRid, 301u);
    EXPECT_NE(opened.lJSid, 0u);
    EXPECT_EQ(opened.lMetaRel, c.metaRel ? kMetaRel : 0u);
    EXPECT_EQ(opened.lSelRel != 0, c.metaRel);
    const Calls removed = c.metaRel ? Calls{{kMetaRel, 33}} : Calls{};
    EXPECT_EQ(fakeArgs("rel_remove"), removed) << "the pool keeps the others";
    // One sum checks four fields: it is 0 when the close has cleared them all.
    EXPECT_EQ(closedRecord_.lRid + closedRecord_.lJSid + closedRecord_.lMetaRel + closedRecord_.lSelRel, 0u);
  }
}

// Both functions run the children in any case and return whether workers did it. Workers need more
// than one processor, a fetch and a plan without QEP_FLAG_NO_WORKERS; beyond that, the sides need
// both sub-plans and the keys at least two.
TEST_F(Join, TheMembersDecisions) {
  struct Case {
    const char* what;
    int64_t cpus;
    bool left, right;
    int64_t keySubs;  // present key sub-plans (of two keys)
    int64_t op;
    int64_t flags;
    bool sides, keys;
  };
  const Case cases[] = {
      {"both sides, four key sub-plans, two processors", 2, true, true, 4, QEPFETCH, 0, true, true},
      {"one processor", 1, true, true, 4, QEPFETCH, 0, false, false},
      {"one side, one key sub-plan", 8, true, false, 1, QEPFETCH, 0, false, false},
      {"two key sub-plans", 8, false, true, 2, QEPFETCH, 0, false, true},
      {"not a fetch", 8, true, true, 4, QEPSTART, 0, false, false},
      {"a catalog plan", 8, true, true, 4, QEPFETCH, QEP_FLAG_NO_WORKERS, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    qepNode* n = join(2);
    qepNjso* s = rec(n);
    if (c.left) s->pstLSub = leaf();
    if (c.right) s->pstRSub = leaf();
    // Filled in this order, one sub-plan is the first key's outer one, and two are both sides of
    // the first key. The fourth case thus shows that two sub-plans of a single key are enough for
    // workers.
    qepNode** subs[] = {&s->astKeys()[0].pstOSub, &s->astKeys()[0].pstISub, &s->astKeys()[1].pstOSub,
                        &s->astKeys()[1].pstISub};
    for (int64_t i = 0; i < c.keySubs; i++) *subs[i] = leaf();
    QepRun run(&env_, kit_, n);
    x_CpuCount = c.cpus;
    qepSo* so = run.so();
    so->sOp = c.op;
    so->sFlags |= c.flags;
    so->pstCurNode = so->pstRoot;
    bool sides = false, keys = false;
    EXPECT_FALSE(this->run([&] {
                       // Called directly on a descriptor that was never opened, as only the
                       // decision and the leaf visits are of interest, not the join.
                       sides = qepMthreadJoinSub(&env_, so, so->pstRoot->op.pstNjso);
                       keys = qepMthreadKeySub(&env_, so, so->pstRoot->op.pstNjso);
                     }).raised);
    EXPECT_EQ(sides, c.sides);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(static_cast<int64_t>(visits.size()), (c.left ? 1 : 0) + (c.right ? 1 : 0) + c.keySubs) << "every child ran once, on workers or serially";
    // Takes the case's flag back before the descriptor is freed, since that runs a close of its
    // own.
    so->sFlags &= ~c.flags;
  }
}

TEST_F(Join, TheRowSourceIsTheFirstKeysSelectionElseAMetaAttribute) {
  struct Case {
    const char* what;
    uint64_t sel, outer, inner;
    uint64_t col;
    ARG info;
  };
  // The order of choice is the first key's selector, then the outer meta attribute, then the inner
  // one. In the third case the selector is 0 and the outer slot holds QEPNJ_ATT_REF, which has no
  // column, so the count comes from column 2001.
  const Case cases[] = {
      {"the join selector", kOuterSel, outerAtt(0), innerAtt(0), kOuterSel + 1, 39},
      {"dense: the outer meta attribute", 0, outerAtt(0), innerAtt(0), outerAtt(0) + 1, 36},
      {"a star outer side: the inner one", 0, QEPNJ_ATT_REF, innerAtt(0), innerAtt(0) + 1, 36},
      {"no outer side", 0, 0, innerAtt(0), innerAtt(0) + 1, 36},
  };
  bExplainPlan = 1;
  env_.shUseNewEngine = 0x8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    // Only this column and information number answer 77, so the expected count also proves which
    // source was read: 39 on the selector's column, 36 on a meta attribute's.
    fakeSetInfo(c.col, c.info, 77);
    qepNode* n = join(1);
    QepRun run(&env_, kit_, n);
    ASSERT_FALSE(this->run([&] { run.open(); }).raised);
    qepNjso* s = run.so()->pstRoot->op.pstNjso;
    // No fetch runs here; the slots are written by hand after the open to look like the result of
    // one.
    JoinBuilder::put(run.thr(), s->astKeys()[0].lOuterSelOff, c.sel);
    JoinBuilder::put(run.thr(), s->lMetaOutrOff, c.outer);
    JoinBuilder::put(run.thr(), s->lMetaInnrOff, c.inner);
    uint64_t rows = 0;
    ASSERT_FALSE(this->run([&] { rows = qepStatsCalcRows(&env_, run.so(), run.so()->pstRoot); }).raised);
    EXPECT_EQ(rows, 77u);
    ASSERT_FALSE(this->run([&] { run.close(); }).raised);
  }
  env_.shUseNewEngine = 0;
}

}  // namespace
}  // namespace qepnjoin_test
}  // namespace qep_test
