// The CASE node through the plan kit over the fake engine, its conditions
// and value subtrees recording leaves: the set operations branch by branch,
// the driving selection, an empty condition, the value kinds and their
// entities, column values with and without translation, open and close.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_exprs.h"
#include "server/jastrel/exec/qep/tests/qep_fakecalls.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/exec/qep/tests/qep_slots.h"
#include "server/jastrel/util/capblob.h"

namespace qep_test {
namespace {

constexpr RID kRid = 300, kRid2 = 301;
// The driving attribute and its column; a driving selection and its column.
constexpr AID kDrvAtt = 700;
constexpr CID kDrvCol = 701;
constexpr SID kDrvSel = 620;
constexpr CID kDrvSelCol = 630;
// The conditions' selections: 600 + k, columns 610 + k.
constexpr SID kCondSel = 600;
constexpr CID kCondCol = 610;
// The result domain and its column; another domain.
constexpr DID kResDom = 950, kOtherDom = 951;
constexpr CID kResDomCol = 960;
// Column values: 720 over the result domain, 730 over another.
constexpr AID kSameAtt = 720, kOtherAtt = 730;
constexpr CID kSameCol = 721, kOtherCol = 731;

// A leaf (a count node) stands for a subtree: on fetch it writes its
// record's lDomId into the word at lResltAtt and records what the word at
// lSrcSel (the expression selection) holds.
struct LeafVisit {
  uint64_t id;
  int64_t sOp;
  uint64_t exprSel;
  size_t callsBefore;
};
std::vector<LeafVisit> leaves;
void leaf(envblock*, qepSo* so) {
  const qepNcdso* r = so->pstCurNode->op.pstNcdso;
  uint64_t exprSel = 0;
  if (r->lSrcSel) memcpy(&exprSel, so->pcThrmem + r->lSrcSel, 8);
  leaves.push_back({r->lDomId, so->sOp, exprSel, fakeCalls().size()});
  if (so->sOp == QEPFETCH && r->lResltAtt) memcpy(so->pcThrmem + r->lResltAtt, &r->lDomId, 8);
}

// The texts entered with al_dom_ent1 (domain column, text), read while the
// call is made.
struct Entered {
  uint64_t domCol;
  std::string text;
};
std::vector<Entered> entered;

struct Branch {
  // A constructor, not an aggregate: the optimiser's uninitialised-use
  // warning misfires on arrays of aggregates holding strings.
  Branch(int64_t flag, int64_t valueType, std::string valueSlot, uint64_t condSel = 0, AID attribute = 0)
      : sFlag(flag), type(valueType), slot(std::move(valueSlot)), cond(condSel), att(attribute) {}
  int64_t sFlag;      // 0 column, 1 constant, 2 host variable, 4 tree
  int64_t type;       // the value's type
  std::string slot;   // a constant's or host variable's slot
  uint64_t cond = 0;  // the condition's selection; 0: the ELSE branch
  AID att = 0;        // a column value's attribute
};

class Case : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    fresh();
  }
  void TearDown() override {
    qepResetExecutors();
    QepTest::TearDown();
  }
  // New objects are 5000, 5010, ... (columns one above): the result
  // attribute at open, then per fetch the driving attribute (no driving
  // selection), the branch selection, A and R, then translation targets.
  void fresh() {
    kit_ = QepKit();
    fakeReset();
    leaves.clear();
    entered.clear();
    qepSetExecutor(QEP_OP_CDSTAR, leaf);
    next_ = 5000;
    fakeNumberObjects(&next_, [](const std::string& name) {
      if (name != "dom_ent1") return;
      const FakeCall& c = fakeCalls().back();
      const auto* v = reinterpret_cast<const VAL*>(c.args[2]);
      entered.push_back({c.args[0], std::string(reinterpret_cast<const char*>(v->val), v->len)});
    });
    fakeQueue("rel_create_rel", kRid);
    fakeQueue("rel_create_rel", kRid2);
    fakeSetRelInfo(kResDom, 258, kResDomCol);
    fakeSetRelInfo(kDrvAtt, 306, kDrvCol);
    fakeSetRelInfo(kDrvSel, 353, kDrvSelCol);
    for (uint64_t k = 0; k < 4; k++) fakeSetRelInfo(kCondSel + k, 353, kCondCol + k);
    fakeSetRelInfo(kSameAtt, 306, kSameCol);
    fakeSetRelInfo(kSameAtt, 308, kResDom);
    fakeSetRelInfo(kOtherAtt, 306, kOtherCol);
    fakeSetRelInfo(kOtherAtt, 308, kOtherDom);
    for (uint64_t id = 5000; id < 5100; id += 10) fakeSetRelInfo(id, 308, kResDom);
  }
  qepNode* leafNode(int64_t writeOff, uint64_t id, int64_t exprSelOff) {
    qepNode* n = kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
    qepNcdso* r = n->op.pstNcdso;
    r->lResltAtt = writeOff;
    r->lDomId = id;
    r->lSrcSel = exprSelOff;
    return n;
  }
  // The CASE over the branches (the last one the ELSE), driven by the
  // driving attribute and, with drivingSel, the selection word holding it.
  qepNode* caseNode(const std::vector<Branch>& branches, uint64_t drivingSel = 0) {
    const auto n = static_cast<int64_t>(branches.size());
    qepNode* node = kit_.ncase(n, kResDom);
    qepNcaseso* s = node->op.pstNcaseso;
    s->lSelOff = drivingSel ? kit_.word(drivingSel) : 0;
    s->lAttOff = kit_.word(kDrvAtt);
    for (int64_t i = 0; i < n; i++) {
      const Branch& b = branches[static_cast<size_t>(i)];
      qepNcasewhenso& w = s->astWhens()[i];
      if (b.cond) {
        w.lWhenSelOff = kit_.word();
        w.pstWhen = leafNode(w.lWhenSelOff, b.cond, 0);
      }
      w.sFlag = b.sFlag;
      w.lType = b.type;
      if (b.sFlag == 1) w.lOffset = kit_.constant(b.type, b.slot);
      if (b.sFlag == 2) w.lOffset = kit_.hostVar(b.type, b.slot);
      if (b.sFlag == 4) w.lOffset = onePlusTwo(&env_, kit_);
      if (b.sFlag == 0) {
        w.lAttOff = kit_.word();
        w.pstNode = leafNode(w.lAttOff, b.att, s->lExprSelOff);
      }
    }
    return node;
  }
  static Branch when(uint64_t k, int64_t v) { return {1, integerT, intSlot(false, v), kCondSel + k}; }
  static Branch otherwise(int64_t v, bool null = false) { return {1, integerT, intSlot(null, v)}; }
  static uint64_t word(const QepRun& run, int64_t off) {
    uint64_t v;
    memcpy(&v, run.thr() + off, 8);
    return v;
  }
  QepKit kit_;
  uint64_t next_ = 5000;
};

using Calls = std::vector<std::vector<uint64_t>>;

TEST_F(Case, EachBranchTakesOnlyTheRowsNoEarlierBranchTookAndTheElseTheRest) {
  // WHEN c0 THEN 1 WHEN c1 THEN 2 ELSE 0; D 5011 (every tuple of the
  // driving column), W 5021, A 5031, R 5041.
  fakeQueue("dom_ent1", 41);
  fakeQueue("dom_ent1", 42);
  fakeQueue("dom_ent1", 40);
  qepNode* n = caseNode({when(0, 1), when(1, 2), otherwise(0)});
  runKitPlan(kit_, n, [&](QepRun& run) {
    EXPECT_EQ(word(run, n->op.pstNcaseso->lResltAttOff), 5000u);
    EXPECT_EQ(word(run, n->op.pstNcaseso->lExprSelOff), 5020u) << "the branch selection";
  });
  EXPECT_EQ(fakeArgs("col_exist"), (Calls{{5011, kDrvCol, 49}}));
  const Calls setops = {
      {5021, kCondCol, 5011, 81}, {5041, 5021, 5031, 81}, {5021, 5021, 5041, 83}, {5031, 5031, 5021, 82},
      {5021, kCondCol + 1, 5011, 81}, {5041, 5021, 5031, 81}, {5021, 5021, 5041, 83}, {5031, 5031, 5021, 82},
      {5021, 5011, 5031, 83},
  };
  EXPECT_EQ(fakeArgs("col_setop"), setops) << "the second branch's W excludes A; the ELSE takes D - A";
  ASSERT_EQ(entered.size(), 3u);
  EXPECT_EQ(entered[0].text, "1");
  EXPECT_EQ(entered[1].text, "2");
  EXPECT_EQ(entered[2].text, "0");
  for (const Entered& e : entered) EXPECT_EQ(e.domCol, kResDomCol);
  for (const auto& a : fakeArgs("dom_ent1")) EXPECT_EQ(a[1], 194u);
  EXPECT_EQ(fakeArgs("col_assign1"), (Calls{{5001, 5021, 0, 41}, {5001, 5021, 0, 42}, {5001, 5021, 0, 40}}));
  // The conditions run inside the fetch, in branch order, each after the
  // previous branch's assignment.
  std::vector<size_t> condFetches;
  for (const LeafVisit& l : leaves)
    if (l.sOp == QEPFETCH) condFetches.push_back(l.callsBefore);
  ASSERT_EQ(condFetches.size(), 2u);
  size_t firstAssign = 0;
  for (size_t i = 0; i < fakeCalls().size(); i++)
    if (fakeCalls()[i].name == "col_assign1") {
      firstAssign = i;
      break;
    }
  EXPECT_LT(condFetches[0], firstAssign);
  EXPECT_GT(condFetches[1], firstAssign);
}

TEST_F(Case, ADrivingSelectionBoundsEveryBranchTheElseIncluded) {
  // D is the driving selection's column; W 5011, A 5021, R 5031.
  qepNode* n = caseNode({when(0, 1), otherwise(0)}, kDrvSel);
  runKitPlan(kit_, n, [](QepRun&) {});
  EXPECT_EQ(fakeCount("col_exist"), 0);
  const Calls setops = {{5011, kCondCol, kDrvSelCol, 81}, {5031, 5011, 5021, 81}, {5011, 5011, 5031, 83},
                        {5021, 5021, 5011, 82}, {5011, kDrvSelCol, 5021, 83}};
  EXPECT_EQ(fakeArgs("col_setop"), setops);
}

TEST_F(Case, AConditionThatSelectsNothingAssignsNothingAndLeavesLaterBranchesAlone) {
  // The fake engine's W is never written after it is emptied, written
  // after a set operation.
  fakeSetInfo(kCondCol, 34, 17);
  fakeOnCall([this](const std::string& name) {
    if (name == "rel_create_sel_and_info" || name == "rel_create_att_and_info") {
      fakeSetPair(next_, next_ + 1);
      next_ += 10;
    }
    if (name == "col_subset") fakeSetInfo(5021, 34, 17);
    if (name == "col_setop") fakeSetInfo(5021, 34, 0);
  });
  fakeQueue("dom_ent1", 42);
  fakeQueue("dom_ent1", 40);
  qepNode* n = caseNode({when(0, 1), when(1, 2), otherwise(0)});
  runKitPlan(kit_, n, [](QepRun&) {});
  EXPECT_EQ(fakeArgs("col_subset"), (Calls{{5021, 5021, 0}}));
  const Calls setops = {{5021, kCondCol + 1, 5011, 81}, {5041, 5021, 5031, 81}, {5021, 5021, 5041, 83},
                        {5031, 5031, 5021, 82}, {5021, 5011, 5031, 83}};
  EXPECT_EQ(fakeArgs("col_setop"), setops) << "A untouched by the empty branch";
  EXPECT_EQ(fakeArgs("col_assign1"), (Calls{{5001, 5021, 0, 42}, {5001, 5021, 0, 40}}));
}

TEST_F(Case, NonColumnValuesBecomeEntitiesOfTheResultDomain) {
  const char lob[] = "hello";
  std::string lobSlot(24, '\0');
  const CapBlobData blob{5, const_cast<char*>(lob)};
  memcpy(lobSlot.data() + 8, &blob, sizeof blob);
  struct Row {
    const char* what;
    Branch value;
    std::vector<Entered> entered;  // what al_dom_ent1 was given
    EID entity;                    // what the ELSE rows get
  };
  const std::string lobText = std::string("\x0d\0\0\0\0\0\0\0", 8) + "hello";
  const Row rows[] = {
      {"a constant", {1, integerT, intSlot(false, -5)}, {{kResDomCol, "-5"}}, 11},
      {"a host variable", {2, integerT, intSlot(false, 7)}, {{kResDomCol, "7"}}, 11},
      {"a tree evaluated at open", {4, integerT, ""}, {{kResDomCol, "3"}}, 11},
      {"NULL: entity 0", {1, integerT, intSlot(true, 0)}, {}, 0},
      {"a large binary value: its block with its length", {1, binaryT, lobSlot}, {{kResDomCol, lobText}}, 11},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fresh();
    fakeQueue("dom_ent1", 77);
    qepNode* n = caseNode({when(0, 1), r.value});
    fakeQueue("dom_ent1", 11);
    runKitPlan(kit_, n, [](QepRun&) {});
    // The WHEN's constant 1 first.
    ASSERT_EQ(entered.size(), r.entered.size() + 1);
    for (size_t i = 0; i < r.entered.size(); i++) {
      EXPECT_EQ(entered[i + 1].domCol, r.entered[i].domCol);
      EXPECT_EQ(entered[i + 1].text, r.entered[i].text);
    }
    const Calls assigns = fakeArgs("col_assign1");
    ASSERT_EQ(assigns.size(), 2u);
    EXPECT_EQ(assigns[1], (std::vector<uint64_t>{5001, 5021, 0, r.entity}));
  }
}

TEST_F(Case, AColumnValueIsTranslatedIntoTheResultDomainOnlyWhenItsDomainDiffers) {
  struct Row {
    const char* what;
    AID att;
    Calls xlates;
    CID assigned;
  };
  // The translation target is the fifth new attribute, 5050.
  const Row rows[] = {
      {"same domain: assigned directly", kSameAtt, {}, kSameCol},
      {"another domain: translated first", kOtherAtt, {{5050, kOtherAtt, 5050, 5020, 5020, 0}}, 5051},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fresh();
    qepNode* n = caseNode({{0, integerT, "", kCondSel, r.att}, otherwise(0)});
    runKitPlan(kit_, n, [](QepRun&) {});
    Calls xlates = fakeArgs("rel_xlate");
    for (auto& x : xlates) x.back() = 0;  // the translation's mode is the bridge's
    EXPECT_EQ(xlates, r.xlates);
    if (!r.xlates.empty()) {
      const Calls created = fakeArgs("rel_create_att_and_info");
      ASSERT_EQ(created.size(), 5u);
      EXPECT_EQ(created[4][2], kResDom) << "the target is over the result domain";
    }
    EXPECT_EQ(fakeArgs("col_subset"), (Calls{{5041, 5021, 0}})) << "R := W";
    EXPECT_EQ(fakeArgs("col_assign"), (Calls{{5001, 5041, r.assigned, 5021}}));
    // The value subtree ran at fetch after its branch's W was made, and saw
    // the branch selection as the expression selection.
    bool sawFetch = false;
    for (const LeafVisit& l : leaves)
      if (l.id == r.att && l.sOp == QEPFETCH) {
        sawFetch = true;
        EXPECT_EQ(l.exprSel, 5020u);
      }
    EXPECT_TRUE(sawFetch);
    EXPECT_EQ(fakeCount("col_assign1"), 1) << "only the ELSE";
  }
}

TEST_F(Case, CloseRemovesTheRelationAndTheBranchSelectionAndASecondOpenStartsClean) {
  qepNode* n = caseNode({when(0, 1), otherwise(0)});
  QepRun run(&env_, kit_, n);
  const int64_t thread = n->op.pstNcaseso->lThread;
  auto state = [&] { return reinterpret_cast<qepNcaseto*>(run.thr() + thread); };
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 EXPECT_EQ(state()->lResltRid, kRid);
                 EXPECT_EQ(state()->lWhenSid, 0u);
                 run.so()->sOp = QEPFETCH;
                 run.so()->pstCurNode = run.so()->pstRoot;
                 qepTraverse(&env_, run.so());
                 EXPECT_EQ(state()->lWhenSid, 5020u);
                 run.close();
               }).raised);
  // Removal leaves the objects to the request's pool: no engine call.
  EXPECT_EQ(state()->lResltRid, 0u);
  EXPECT_EQ(state()->lWhenSid, 0u);
  EXPECT_EQ(state()->astWhens()[1].pcBuf, nullptr);
  // Conditions and values are opened and closed with the node.
  int64_t opened = 0, closed = 0;
  for (const LeafVisit& l : leaves) {
    opened += l.sOp == QEPSTART;
    closed += l.sOp == QEPCLOSE;
  }
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(closed, 1);

  fakeReset();
  fakeNumberObjects(&next_);
  fakeQueue("rel_create_rel", kRid2);
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 EXPECT_EQ(state()->lResltRid, kRid2);
                 EXPECT_EQ(state()->lWhenSid, 0u);
                 run.close();
               }).raised);
  EXPECT_EQ(state()->lResltRid, 0u);
  EXPECT_EQ(fakeCount("rel_create_sel_and_info"), 0) << "no branch selection without a fetch";
  EXPECT_TRUE(run.brokenCanaries().empty());
}

TEST_F(Case, AFailedFetchLeavesItsObjectsToTheClose) {
  fakeQueue("col_assign1", 0);
  fakeQueue("col_assign1", -5);  // the ELSE's assignment fails
  qepNode* n = caseNode({when(0, 1), otherwise(0)});
  QepRun run(&env_, kit_, n);
  auto* t = reinterpret_cast<qepNcaseto*>(run.thr() + n->op.pstNcaseso->lThread);
  ASSERT_FALSE(this->run([&] { run.open(); }).raised);
  EXPECT_TRUE(this->run([&] {
                run.so()->sOp = QEPFETCH;
                run.so()->pstCurNode = run.so()->pstRoot;
                qepTraverse(&env_, run.so());
              }).raised);
  EXPECT_EQ(t->lResltRid, kRid);
  EXPECT_EQ(t->lWhenSid, 5020u);
  ASSERT_FALSE(this->run([&] { run.close(); }).raised);
  EXPECT_EQ(t->lResltRid, 0u);
  EXPECT_EQ(t->lWhenSid, 0u);
  EXPECT_EQ(t->astWhens()[0].pcBuf, nullptr);
  EXPECT_EQ(t->astWhens()[1].pcBuf, nullptr);
  EXPECT_TRUE(run.brokenCanaries().empty());
}

}  // namespace
}  // namespace qep_test
