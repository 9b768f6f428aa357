// The column-comparison node over the fake engine: the comparison call, the
// short circuits and needed maps, the duplicate slot, the domain
// translations, the set form's calls by operator, negation, close.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fakecalls.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/util/xtrace.h"

namespace qep_test {
namespace qepncolcomp_test {
namespace {

// Column k (0, 1) is attribute 700 + k with column 800 + k over domain 900
// + k (column 1000 + k); input selector 600 (column 610).
constexpr uint64_t kAtt = 700, kAttCol = 800, kDom = 900, kDomCol = 1000, kInSel = 600, kInCol = 610;
// The fake's ids in creation order: the result selector, then each new
// attribute (5010/5011, 5020/5021, ...).
constexpr uint64_t kRes = 5000, kResCol = 5001;

// Fetches of the column sub-plans, by their statistics offsets (the mapped
// plan holds copies of the kit's nodes).
std::vector<int64_t> visited;
// fresh() installs this as the executor of the CDSTAR leaves, so no real scan runs. Start and
// close calls are ignored, which makes the vector exactly the order of the fetches.
void visit(envblock*, qepSo* so) {
  if (so->sOp == QEPFETCH) visited.push_back(so->pstCurNode->lStatsOffset);
}

class Colcmp : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    fresh();
  }
  // Puts every fixture back to its start, so that a test looping over a table can call it for each
  // case. The object ids restart at 5000, and the expected ids such as kRes, 5011 or 5021 hold
  // only after that. The fake gets the address of next_, so the counter is a member and not a
  // local.
  void fresh() {
    kit_ = QepKit();
    fakeReset();
    visited.clear();
    qepSetExecutor(QEP_OP_CDSTAR, visit);
    next_ = 5000;
    fakeNumberObjects(&next_);
    for (uint64_t k = 0; k < 2; k++) {
      fakeSetRelInfo(kAtt + k, 306, kAttCol + k);
      fakeSetRelInfo(kDom + k, 258, kDomCol + k);
      fakeSetDomInfo(kDomCol + k, 183, 0);  // indexed
      fakeSetDomInfo(kDomCol + k, 178, 5);
    }
    // Both attributes start in domain 900, so a comparison needs no translation unless a test
    // calls domains() again after fresh().
    domains(kDom, kDom);
    fakeSetRelInfo(kInSel, 353, kInCol);
  }
  static void domains(uint64_t d1, uint64_t d2) {
    fakeSetRelInfo(kAtt, 308, static_cast<int64_t>(d1));
    fakeSetRelInfo(kAtt + 1, 308, static_cast<int64_t>(d2));
  }
  qepNode* leaf() { return kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso)); }
  // Builds a comparison of attributes 700 and 701 over two leaves. flag1 carries the first
  // column's needed map or the negation, flag2 the second column's needed map or the set form.
  // Without input, lSelOff is not assigned. dupl is the offset of a slot that several nodes may
  // share, and 0 means none.
  qepNode* colcmp(uint32_t oper, int64_t flag1, int64_t flag2, bool input, int64_t dupl = 0) {
    qepNode* node = kit_.node(QEP_OP_COLCMP, sizeof(qepNColcmpso));
    qepNColcmpso* s = node->op.pstNColcmpso;
    s->lThread = kit_.state(30, 0);
    s->lCol1AttOff = kit_.word(kAtt);
    s->pstCol1 = leaf();
    s->lCol2AttOff = kit_.word(kAtt + 1);
    s->pstCol2 = leaf();
    s->lOper = oper;
    s->sFlag1 = flag1;
    s->sFlag2 = flag2;
    if (input) s->lSelOff = kit_.word(kInSel);
    s->lResSel = kit_.word();
    s->lDuplSel = dupl;
    return node;
  }
  // Copies the eight bytes out of the run's thread memory, because an offset gives no typed object
  // to read through.
  static uint64_t word(const QepRun& run, int64_t off) {
    uint64_t v;
    memcpy(&v, run.thr() + off, 8);
    return v;
  }
  static uint64_t result(const QepRun& run, qepNode* n) { return word(run, n->op.pstNColcmpso->lResSel); }
  using Calls = std::vector<std::vector<uint64_t>>;
  QepKit kit_;
  uint64_t next_ = 5000;
};

TEST_F(Colcmp, TwoColumnsCompareInOneEngineCallWithinTheInput) {
  qepNode* n = colcmp(QEP_NR_LT, 0, 0, true);
  runKitPlan(kit_, n, [&](QepRun& run) {
    EXPECT_EQ(result(run, n), kRes);
    // With the fixture's numbers the call is (5001, 800, 801, 610, 1000, 1284): result column,
    // both compared columns, input column, domain column, and the code that goes with QEP_NR_LT.
    EXPECT_EQ(fakeArgs("col_compare"), (Calls{{kResCol, kAttCol, kAttCol + 1, kInCol, kDomCol, 1284}}));
    EXPECT_EQ(fakeCount("rel_xlate"), 0) << "one domain";
    EXPECT_EQ(visited, (std::vector<int64_t>{n->op.pstNColcmpso->pstCol1->lStatsOffset,
                                              n->op.pstNColcmpso->pstCol2->lStatsOffset}));
    // The node's row count is its result selector's.
    fakeSetInfo(kResCol, 39, 42);
    bExplainPlan = 1;
    env_.shUseNewEngine = 0x8;
    uint64_t rows = 0;
    ASSERT_FALSE(this->run([&] { rows = qepStatsCalcRows(&env_, run.so(), n); }).raised);
    EXPECT_EQ(rows, 42u);
    env_.shUseNewEngine = 0;
  });
}

TEST_F(Colcmp, ShortCircuitsCompareNothingAndRunOnlyNeededMaps) {
  // Each case names the leaves that still have to run. An empty input makes both columns
  // superfluous, but without an input the first column must be fetched before it can be found
  // empty.
  struct Case {
    const char* what;
    bool input;  // empty when present; without it the first column is empty
    int64_t flag1, flag2;
    std::vector<int> ran;  // 1: pstCol1, 2: pstCol2
    const char* lines;
  };
  const char* sel = "Short Circuit Column Compare Selector Empty\n";
  const char* col = "Short Circuit Column Compare Column Empty\n";
  const char* map = "Short Circuit Subordinate Has Needed Map\n";
  const Case cases[] = {
      {"empty input", true, 0, 0, {}, sel},
      {"empty input, both needed maps", true, QEP_CC_NEEDED_MAP, QEP_CC_NEEDED_MAP, {1, 2}, nullptr},
      {"empty input, the second a needed map", true, 0, QEP_CC_NEEDED_MAP, {2}, nullptr},
      {"empty first column", false, 0, 0, {1}, col},
      {"empty first column, the second a needed map", false, QEP_CC_NEEDED_MAP, QEP_CC_NEEDED_MAP, {1, 2}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    level(0x8000);
    // Answering 17 for key 34 is how these tests script an empty column. The set form's empty set
    // below uses the same pair.
    fakeSetInfo(c.input ? kInCol : kAttCol, 34, 17);
    qepNode* n = colcmp(QEP_NR_LT, c.flag1, c.flag2, c.input);
    qepNColcmpso* s = n->op.pstNColcmpso;
    runKitPlan(kit_, n, [&](QepRun& run) {
      // An empty input selector is handed on as the result, so the slot holds 600. For an empty
      // first column the slot holds the node's own selector 5000, into which nothing was compared.
      EXPECT_EQ(result(run, n), c.input ? kInSel : kRes);
      EXPECT_EQ(fakeCount("col_compare") + fakeCount("rel_xlate") + fakeCount("col_setop"), 0);
      std::vector<int64_t> ran;
      for (int k : c.ran) ran.push_back((k == 1 ? s->pstCol1 : s->pstCol2)->lStatsOffset);
      EXPECT_EQ(visited, ran);
    });
    std::string lines = c.lines ? c.lines : "";
    // Cases without fixed text get one needed map line for each leaf run after the short circuit.
    // Empty input with both flags gives the selector line and two map lines. An empty first column
    // gives the column line and one map line, since that leaf had already run in the ordinary way.
    if (!c.lines) lines = std::string(c.input ? sel : col) + (c.input && c.flag1 ? map : "") + map;
    EXPECT_EQ(bridge_test::traced, lines);
  }
}

TEST_F(Colcmp, ASecondComparisonSharingTheDuplicateSlotReusesTheFirstResult) {
  level(0x8000);
  const int64_t dupl = kit_.word();
  qepNode* a = colcmp(QEP_NR_LT, 0, 0, false, dupl);
  qepNode* b = colcmp(QEP_NR_LT, 0, QEP_CC_NEEDED_MAP, false, dupl);
  // Hanging a below b makes a run first and fill the shared slot before b looks at it.
  b->op.pstNColcmpso->pstSub = a;
  runKitPlan(kit_, b, [&](QepRun& run) {
    EXPECT_EQ(result(run, a), kRes);
    EXPECT_EQ(result(run, b), kRes);
    EXPECT_EQ(word(run, dupl), kRes);
    EXPECT_EQ(fakeCount("col_compare"), 1);
    const qepNColcmpso* sa = a->op.pstNColcmpso;
    // The first column of b is missing from the list: b takes over the saved selector 5000 and
    // fetches its second leaf only because that one is a needed map.
    EXPECT_EQ(visited, (std::vector<int64_t>{sa->pstCol1->lStatsOffset, sa->pstCol2->lStatsOffset,
                                              b->op.pstNColcmpso->pstCol2->lStatsOffset}));
  });
  EXPECT_EQ(bridge_test::traced,
            "Column Compare Selector Saved\nShort Circuit Duplicate Column Compare\n"
            "Short Circuit Subordinate Has Needed Map\n");
}

TEST_F(Colcmp, DifferentDomainsAreTranslatedIntoOne) {
  struct Case {
    const char* what;
    int64_t v1, v2;  // value types; 0: one domain
    bool set;
    Calls xlates;  // rel_xlate (dst, src1, src2, sel1, sel2, what)
    uint64_t col1;  // the first column compared (the second stays 801)
    uint64_t domCol;
  };
  // The engine keeps the second domain (901): the first column is replaced,
  // by 5010, or after the decimal attribute 5010 (domain 950) by 5020.
  constexpr uint64_t both = 769, into = 771;
  const Case cases[] = {
      {"one domain", 0, 0, false, {}, kAttCol, kDomCol},
      {"two domains", 5, 5, false, {{5010, kAtt, kAtt + 1, kInSel, kInSel, both}}, 5011, kDomCol + 1},
      {"the set form: the set's values unrestricted", 5, 5, true, {{5010, kAtt, kAtt + 1, kInSel, 0, both}}, 5011,
       kDomCol + 1},
      {"natural numbers against integers: through the decimal domain", 163, 164, false,
       {{5010, kAtt, 5010, kInSel, kInSel, into}, {5020, 5010, kAtt + 1, kInSel, kInSel, both}}, 5021, kDomCol + 1},
      {"integers against natural numbers", 164, 163, false,
       {{5010, kAtt, 5010, kInSel, kInSel, into}, {5020, 5010, kAtt + 1, kInSel, kInSel, both}}, 5021, kDomCol + 1},
      {"integers against integers", 164, 164, false, {{5010, kAtt, kAtt + 1, kInSel, kInSel, both}}, 5011,
       kDomCol + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    if (c.v1) {
      domains(kDom, kDom + 1);
      fakeSetDomInfo(kDomCol, 178, c.v1);
      fakeSetDomInfo(kDomCol + 1, 178, c.v2);
    }
    // Creating a domain is scripted to return 950. With value types 163 and 164, attribute 700
    // first goes into decimal attribute 5010, then 5010 is translated against 701 into 5020, and
    // column 5021 is compared with 801 under domain column 1001.
    fakeQueue("rel_create_dom", 950);
    fakeSetRelInfo(950, 258, 1050);
    for (uint64_t id : {5010, 5020}) fakeSetRelInfo(id, 308, kDom + 1);
    // True just for the 163 and 164 pairs; the one-domain case has 0 on both sides and counts as
    // equal.
    const bool decimal = c.v1 != c.v2;
    // New attributes take ids in steps of ten. One translation uses 5010, so the set's values land
    // in column 5021; the decimal route also uses 5020, which moves them to 5031.
    const uint64_t values = decimal ? 5031 : 5021;  // the set's values column
    // An empty set ends the node once the set's values are collected, so this test sees the
    // translations without the selection that would follow.
    if (c.set) fakeSetInfo(values, 34, 17);
    qepNode* n = colcmp(QEP_NR_EQ, 0, c.set ? QEP_CC_SET : 0, true);
    runKitPlan(kit_, n, [&](QepRun& run) {
      EXPECT_EQ(result(run, n), kRes);
      auto x = fakeArgs("rel_xlate");
      // Keeps the six leading arguments, the ones the case table spells out.
      for (auto& call : x) call.resize(6);
      EXPECT_EQ(x, c.xlates);
      if (!c.set) {
        EXPECT_EQ(fakeArgs("col_compare"), (Calls{{kResCol, c.col1, kAttCol + 1, kInCol, c.domCol, 1281}}));
      } else {
        EXPECT_EQ(fakeArgs("col_entities"), (Calls{{values, kAttCol + 1, 0}}));
      }
      // The decimal attribute has a private domain of the built-in decimal kind.
      EXPECT_EQ(fakeCount("rel_create_dom"), decimal ? 1 : 0);
    });
  }
}

TEST_F(Colcmp, TheSetFormSelectsTheRowsWhoseValuesCompareToTheSet) {
  struct Case {
    uint32_t oper;
    Calls domSelect;  // dom_select_cc (dst, dom, vals, domop)
    uint64_t among;   // col_select's values column
    uint64_t kind;
  };
  // The set's values are 5011; found domain values 5021.
  const Case cases[] = {
      {QEP_NR_EQ, {}, 5011, 65},
      {QEP_NR_NE, {}, 5011, 66},
      {QEP_NR_LE, {{5021, kDomCol, 5011, 1309}}, 5021, 65},
      {QEP_NR_LT, {{5021, kDomCol, 5011, 1311}}, 5021, 65},
      {QEP_NR_GT, {{5021, kDomCol, 5011, 1314}}, 5021, 65},
      {QEP_NR_GE, {{5021, kDomCol, 5011, 1316}}, 5021, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oper);
    for (bool emptySet : {false, true}) {
      fresh();
      if (emptySet) fakeSetInfo(5011, 34, 17);
      qepNode* n = colcmp(c.oper, 0, QEP_CC_SET, true);
      runKitPlan(kit_, n, [&](QepRun& run) {
        EXPECT_EQ(result(run, n), kRes);
        EXPECT_EQ(fakeArgs("col_entities"), (Calls{{5011, kAttCol + 1, 0}}));
        EXPECT_EQ(fakeCount("col_compare"), 0);
        if (emptySet) {
          EXPECT_EQ(fakeCount("dom_select_cc") + fakeCount("col_select"), 0) << "an empty set leaves the result empty";
          // Leaves the lambda only; the selection checks below apply to a set that has values.
          return;
        }
        EXPECT_EQ(fakeArgs("dom_select_cc"), c.domSelect);
        EXPECT_EQ(fakeArgs("col_select"), (Calls{{kResCol, kAttCol, kInCol, c.among, c.kind}}));
      });
    }
  }
}

TEST_F(Colcmp, TheSetFormRefusesAnyOtherOperator) {
  // 1288 is none of the six operators in the table above, and the set form must raise a plan check
  // for it instead of selecting something.
  qepNode* n = colcmp(1288, 0, QEP_CC_SET, true);
  expectPlanCheck(raisedByKitPlan(kit_, n), "Invalid Scalar Op");
}

TEST_F(Colcmp, NegationTakesTheResultFromTheInputOrFromEveryExistingRow) {
  for (bool input : {true, false}) {
    SCOPED_TRACE(input);
    fresh();
    qepNode* n = colcmp(QEP_NR_EQ, QEP_CC_NEGATE, 0, input);
    runKitPlan(kit_, n, [&](QepRun& run) {
      EXPECT_EQ(result(run, n), kRes);
      if (input) {
        EXPECT_EQ(fakeCount("col_exist"), 0);
        // The matches in 5001 are combined with the input column 610, and the outcome is written
        // back over 5001, so the result slot keeps its selector 5000.
        EXPECT_EQ(fakeArgs("col_setop"), (Calls{{kResCol, kInCol, kResCol, 83}}));
      } else {
        // With no input there is nothing to take the matches from, so the rows existing in column
        // 800 are first gathered into 5011, which then stands where the input column stood.
        EXPECT_EQ(fakeArgs("col_exist"), (Calls{{5011, kAttCol, 49}}));
        EXPECT_EQ(fakeArgs("col_setop"), (Calls{{kResCol, 5011, kResCol, 83}}));
      }
    });
  }
}

TEST_F(Colcmp, OpenMarksTheDuplicateSlotAndCloseGivesBackTheRelationAndTheResult) {
  // The slot starts at 123, a value open has to overwrite for the check of the mark to pass.
  qepNode* n = colcmp(QEP_NR_LT, 0, 0, false, kit_.word(123));
  QepRun run(&env_, kit_, n);
  const qepNColcmpso* s = n->op.pstNColcmpso;
  // Declared outside the lambda because it is read again after close. It points into the thread
  // memory of run, so it is usable only while run exists.
  const qepNcolcmpto* t = nullptr;
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 t = reinterpret_cast<const qepNcolcmpto*>(run.thr() + s->lThread);
                 EXPECT_EQ(word(run, s->lDuplSel), 0x7fffffffffffffffull);
                 EXPECT_EQ(t->plSel, nullptr);
                 EXPECT_NE(t->lSelRid, 0u);
                 EXPECT_EQ(t->plResSel, reinterpret_cast<uint64_t*>(run.thr() + s->lResSel));
                 // The fetch is driven by hand, with operation and current node set before the
                 // traversal, so that the node's state can be inspected between open, fetch and
                 // close.
                 run.so()->sOp = QEPFETCH;
                 run.so()->pstCurNode = run.so()->pstRoot;
                 qepTraverse(&env_, run.so());
                 EXPECT_EQ(t->lSelTmpSid, kRes);
                 run.close();
               }).raised);
  EXPECT_EQ(t->lSelRid, 0u) << "given back";
  EXPECT_EQ(t->lSelTmpSid, 0u);
  EXPECT_TRUE(run.brokenCanaries().empty());
}

}  // namespace
}  // namespace qepncolcomp_test
}  // namespace qep_test
