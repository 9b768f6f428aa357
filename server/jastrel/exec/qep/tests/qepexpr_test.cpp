// The column-expression node through the plan kit over the fake engine: the
// result parameters, the parameter kinds, the result domain and attribute,
// the operator-specific sources, queueing in a multi-operation scope, and
// the hand-over to the node's own functions.
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/expr/testing/cipher_double.h"
#include "server/jastrel/exec/qep/qeprow.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/testing/qepstandins.h"
#include "server/jastrel/exec/qep/tests/qep_exprs.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/exec/qep/tests/qep_slots.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/xtrace.h"

namespace qep_test {
namespace qepexpr_test {
namespace {

// Runs single expression nodes against an engine double that records its calls, then compares the
// recorded expressions, sources and order with what each operator needs. A test resets the
// doubles, builds a node with its parameters in the kit, and passes it to a runner that opens,
// fetches, checks and closes. The ids below are shared by the scripted answers and the
// expectations, so both sides must change together. Child visits, the call record and the kit are
// per-case state, which loops over cases renew. The last tests cover rounding and padding, and one
// calls the padding helper without a plan.
constexpr RID kRid = 300;
// A column parameter's attribute, its column, domain and domain column.
constexpr AID kAtt = 700;
constexpr CID kAttCol = 701, kAttDomCol = 711;
constexpr DID kAttDom = 710;
// The result: the first attribute created, over the first domain created.
constexpr AID kResAtt = 5000;
// One above the attribute, because the hook in fresh() answers each creation with the pair next_
// and next_ + 1.
constexpr CID kResCol = 5001;
constexpr DID kResDom = 950;
constexpr CID kResDomCol = 960;
constexpr DID kRealDom = 940;
constexpr CID kRealDomCol = 941;
constexpr SID kSel = 600;
constexpr CID kSelCol = 610;
constexpr int64_t kOtherOp = 590;


// What the child nodes saw: the action and the engine calls made before.
struct Visit {
  int64_t sOp;
  size_t callsBefore;
};
// Kept outside the fixture because the executor is a plain function and can't carry a test object;
// fresh() empties it.
std::vector<Visit> visits;
void visit(envblock*, qepSo* so) { visits.push_back({so->sOp, fakeCalls().size()}); }

// Holds the kit and the scripted engine answers for one node at a time. Tests that loop over cases
// call fresh() at the start of each, since queued answers, recorded calls and visits would
// otherwise leak into the next case.
class Expr : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    // The answer has to be queued before the relation is created, so that the block's relation
    // gets the id the tests expect.
    fakeQueue("rel_create_rel", kRid);
    ASSERT_FALSE(run([&] { qep_rel_create_rel(&env_, 49); }).raised);
    // Comes last so that creating the relation does not show up among the calls a test counts.
    fresh();
  }
  void TearDown() override {
    qepResetExecutors();
    QepTest::TearDown();
  }
  void fresh() {
    kit_ = QepKit();
    // The reset must precede the hook and the answers set below, which belong to the new case.
    fakeReset();
    visits.clear();
    qepSetExecutor(QEP_OP_CDSTAR, visit);
    next_ = 5000;
    // Result and intermediate attributes get predictable, distinct ids: the first creation answers
    // 5000 and 5001, the second 5010 and 5011. Tests can therefore tell the result column from a
    // temporary one.
    fakeOnCall([this](const std::string& name) {
      if (name == "rel_create_att_and_info") {
        fakeSetPair(next_, next_ + 1);
        next_ += 10;
      }
    });
    fakeQueue("rel_create_dom", kResDom);
    // The code selects the relation asked for: 258 leads from a domain to its column, 306 from an
    // attribute to its column, 308 from an attribute to its domain, and 353 from a selection to
    // its column.
    fakeSetRelInfo(kResDom, 258, kResDomCol);
    fakeSetRelInfo(kRealDom, 258, kRealDomCol);
    fakeSetRelInfo(kAtt, 306, kAttCol);
    fakeSetRelInfo(kAtt, 308, kAttDom);
    fakeSetRelInfo(kAttDom, 258, kAttDomCol);
    fakeSetRelInfo(kSel, 353, kSelCol);
    fakeSetDomInfo(kAttDomCol, 183, 0);  // no translation
  }
  qepNode* expr(int64_t oper, int64_t type, int64_t n, uint64_t dom = TEMP_DOM_INTEGER) {
    // The parameters lie directly behind the operator's record, so the allocation grows with n;
    // writing a parameter at index n or above would leave the node.
    qepNode* node = kit_.node(QEP_OP_EXPR, static_cast<int64_t>(sizeof(qepNexprso) + n * sizeof(qepNexprparamso)));
    qepNexprso* r = node->op.pstNexprso;
    r->sNParams = n;
    r->lThread = kit_.state(42, n);
    r->lOper = oper;
    r->lResltType = type;
    r->lResltDomId = dom;
    // The result attribute's word starts without a given value and is filled when the plan opens,
    // whereas the relation's word below must already hold its id.
    r->lResltAttOff = kit_.word();
    r->lRidOff = kit_.word(kRid);
    return node;
  }
  qepNexprparamso& param(qepNode* n, int64_t i) { return n->op.pstNexprso->astParams()[i]; }
  void column(qepNode* n, int64_t i) {
    // Zero flag means a column. It carries both the word with the attribute id and a child node,
    // whose visits show when the parent runs its input.
    param(n, i) = {0, 0, 0, kit_.word(kAtt), kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso))};
  }
  void constant(qepNode* n, int64_t i, int64_t type, const std::string& slot) {
    param(n, i) = {QEP_EXPR_CONSTANT, kit_.constant(type, slot), type, 0, nullptr};
  }
  static qepNexprto* thread(QepRun& run, qepNode* n) {
    // The node stores only an offset; the state itself lives in the run's thread area, so the
    // pointer is good only with that run.
    return reinterpret_cast<qepNexprto*>(run.thr() + n->op.pstNexprso->lThread);
  }
  // Gives the index of the first call with this name. Without one it gives the number of calls,
  // which is no valid index, so a test that indexes the record with it relies on the call having
  // happened.
  static size_t position(const std::string& name) {
    const auto names = fakeCallNames();
    for (size_t i = 0; i < names.size(); i++)
      if (names[i] == name) return i;
    return names.size();
  }
  static int64_t count(const std::string& name) {
    int64_t k = 0;
    for (const FakeCall& c : fakeCalls()) k += c.name == name;
    return k;
  }
  // Opens, runs opened(run), fetches, runs checks(run), closes; the raise
  // of open or fetch.
  template <class O, class F>
  bridge_test::Raised runPlan(qepNode* root, O&& opened, F&& checks) {
    QepRun run(&env_, kit_, root);
    // A raise while opening skips both the opened callback and the fetch, but the checks and the
    // close below still run. Failure cases can therefore inspect which engine calls were made.
    bridge_test::Raised r = this->run([&] {
      run.open();
      opened(run);
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&env_, run.so());
    });
    // The checks run before closing because the constants' conversion buffers are freed there, and
    // queued sources still point into them.
    checks(run);
    // Closing has to succeed after a failed open or fetch as well, so it is checked apart from the
    // returned raise.
    EXPECT_FALSE(this->run([&] { run.close(); }).raised);
    EXPECT_TRUE(run.brokenCanaries().empty());
    return r;
  }
  template <class F>
  bridge_test::Raised runPlan(qepNode* root, F&& checks) {
    return runPlan(root, [](QepRun&) {}, checks);
  }
  static void expectSource(const CEXV& v, EID col, EID dom, const std::string& val, const std::string& got) {
    EXPECT_EQ(v.col, col);
    EXPECT_EQ(v.dom, dom);
    // The length in the engine value and the recorded text are compared separately, so a wrong
    // length is caught even if the text looks right.
    EXPECT_EQ(v.val.len, val.size());
    EXPECT_EQ(got, val);
  }
  QepKit kit_;
  uint64_t next_ = 5000;
};

// The key's and the ciphers' progress lines under bit 0x8000: Begin, a
// count after every load, Index before the indexes, End after the clean-up
// (a failed load too, whose indexes are still built); none in data-protection mode, and never the key.
TEST_F(Expr, KeysAndCiphersTraceTheirProgressOutsideDataProtection) {
  struct Case {
    const char* what;
    int64_t op;
    bool failLoad, pci;
    const char* want;
  };
  const Case cases[] = {
      // The keys' batch is larger than the lowered one: one load.
      {"keys", 1080, false, false, "Genkey Begin\nCount: 3\r\nGenkey Index\nGenkey End\n"},
      {"keys, the load failing", 1080, true, false, "Genkey Begin\n\nGenkey Index\nGenkey End\n"},
      {"keys in data-protection mode", 1080, false, true, ""},
      {"encryption", 1135, false, false, "Encrypt Begin\nCount: 2\rCount: 3\r\nEncrypt Index\nEncrypt End\n"},
      {"decryption, the second load failing", 1136, true, false, "Decrypt Begin\nCount: 2\r\nDecrypt Index\nDecrypt End\n"},
      {"decryption in data-protection mode", 1136, false, true, ""},
  };
  cipherDoubleInstall();
  qepSetCipherServices(qepStandinSessionCipher());
  // The last limit lowers the batch to two rows. Three values then need two loads, which is why
  // the ciphers count 2 and then 3.
  const qepRowLimits lowered{524288, 33554432, 10000, 2};
  qepRowSetLimits(&lowered);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    // The column reports as many values as are queued for the dump and the retrieval below.
    fakeSetInfo(kAttCol, 36, 3);
    fakeQueueDump({1, 2, 3});
    // Texts the double deciphers to empty ones for DATA_DEC.
    if (c.op == 1136)
      fakeQueueRetrieve({"0000", "0000", "0000"});
    else
      fakeQueueRetrieve({"ab", "cd", "ef"});
    if (c.failLoad && c.op == 1080) fakeQueue("col_load", -901);
    if (c.failLoad && c.op != 1080) {
      // The first load succeeds and the second fails, so the trace still shows "Count: 2" but
      // never reaches 3.
      fakeQueue("col_load", 0);
      fakeQueue("col_load", -901);
    }
    qepNode* n = expr(c.op, c.op == 1080 ? characterT | 19 : characterT | 68, 1, TEMP_DOM_NATIVE);
    column(n, 0);
    param(n, 0).lType = characterT | 8;
    // Tracing is switched on only after the node is built, and the collected text is cleared
    // before the run, so the comparison covers the plan alone.
    xTraceLevel = 0x8000;
    PCI_Enabled = c.pci ? 1 : 0;
    bridge_test::traced.clear();
    const bridge_test::Raised r = runPlan(n, [](QepRun&) {});
    const std::string trace = bridge_test::traced;
    // Both switches are process-wide and are put back before the expectations, so later cases and
    // tests start without them.
    xTraceLevel = 0;
    PCI_Enabled = 0;
    EXPECT_EQ(r.raised, c.failLoad) << r.text;
    EXPECT_EQ(trace, c.want);
  }
  // Limits, cipher services and the double are global too and would otherwise change how later
  // tests load their rows.
  qepRowSetLimits(nullptr);
  qepSetCipherServices(nullptr);
  cipherDoubleRemove();
}

TEST(ExprParams, TheResultParameterTable) {
  struct Case {
    int64_t type;
    qepExprParams add, mul, other;  // 578 and 579, 580 and 581, any other
  };
  // Decimal types carry the precision in the second byte and the scale in the lowest. With
  // precision 10 and scale 2 the row is 10, 2 for every operator; precision 49 is the last one
  // kept, and from 50 on the row becomes 0, 50. Without a precision byte the low byte counts
  // digits: 30 gives 31 for sums, 51 for products and 30 otherwise.
  const int64_t dec = decimalT;
  const Case cases[] = {
      {smallintT, {6, 0, 273}, {10, 0, 273}, {5, 0, 274}},
      {integerT, {11, 0, 273}, {20, 0, 273}, {10, 0, 275}},
      {unsignedT, {20, 0, 273}, {38, 0, 273}, {19, 0, 273}},
      {floatT, {0, 9, 273}, {0, 16, 273}, {0, 8, 273}},
      {double_floatT, {0, 17, 273}, {0, 32, 273}, {0, 16, 273}},
      {dec | 2, {0, 3, 273}, {0, 4, 273}, {0, 2, 273}},
      {dec | 30, {0, 31, 273}, {0, 51, 273}, {0, 30, 273}},
      {dec | (1 << 8), {1, 0, 273}, {1, 0, 273}, {1, 0, 273}},
      {dec | (10 << 8) | 2, {10, 2, 273}, {10, 2, 273}, {10, 2, 273}},
      {dec | (49 << 8) | 3, {49, 3, 273}, {49, 3, 273}, {49, 3, 273}},
      {dec | (50 << 8) | 3, {0, 50, 273}, {0, 50, 273}, {0, 50, 273}},
      {dec | (60 << 8) | 2, {0, 50, 273}, {0, 50, 273}, {0, 50, 273}},
      {timeT, {0, 20, 273}, {0, 20, 273}, {0, 0, 0}},
      {dateT, {0, 20, 273}, {0, 20, 273}, {0, 0, 0}},
      {timestampT, {0, 20, 273}, {0, 20, 273}, {0, 0, 0}},
      {intervalT | 0x0C02, {0, 20, 273}, {0, 20, 273}, {0, 0, 0}},
      {characterT | 10, {10, 0, 0}, {10, 0, 0}, {10, 0, 0}},
      {varcharT | 300, {300, 0, 0}, {300, 0, 0}, {300, 0, 0}},
  };
  // A missing row counts as a mismatch, so a type dropped from the table fails here and is not
  // compared as zeros.
  auto same = [](int64_t type, int64_t op, qepExprParams b) {
    qepExprParams a{};
    return qepExprResultParams(type, op, &a) && a.param1 == b.param1 && a.param2 == b.param2 && a.param3 == b.param3;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type));
    EXPECT_TRUE(same(c.type, 578, c.add));
    EXPECT_TRUE(same(c.type, 579, c.add));
    EXPECT_TRUE(same(c.type, 580, c.mul));
    EXPECT_TRUE(same(c.type, 581, c.mul));
    EXPECT_TRUE(same(c.type, kOtherOp, c.other));
    // A second operator outside the two arithmetic pairs shows that the third column applies to
    // more than one operator.
    EXPECT_TRUE(same(c.type, 600, c.other));
  }
}

TEST(ExprParams, AResultTypeOutsideTheTableHasNoRow) {
  qepExprParams p{};
  for (const int64_t type : {int64_t{binaryT | 8}, int64_t{varbinaryT | 8}, int64_t{booleanT}, int64_t{nullT}, int64_t{0x83d}})
    EXPECT_FALSE(qepExprResultParams(type, 578, &p)) << type;
}

TEST_F(Expr, AColumnPlusAConstantIsOneEngineExpressionAfterItsChildren) {
  qepNode* n = expr(578, integerT, 2);
  n->op.pstNexprso->lSelOff = kit_.word(kSel);
  column(n, 0);
  constant(n, 1, integerT, intSlot(false, 1));
  const bridge_test::Raised r = runPlan(
      n,
      [&](QepRun& run) {
        qepNexprto* t = thread(run, n);
        EXPECT_EQ(*t->plResltAtt, kResAtt);
        // The constant is already converted when the plan opens; fetching only refers to this
        // buffer.
        EXPECT_NE(t->astParams()[1].pcBuf, nullptr);
        EXPECT_EQ(t->pstMultiExp, nullptr);
        // The result attribute is a new one of the block's relation.
        const FakeCall& att = fakeCalls()[position("rel_create_att_and_info")];
        // The first argument is left out and the rest compared: relation, domain and attribute
        // kind.
        EXPECT_EQ(std::vector<uint64_t>(att.args.begin() + 1, att.args.end()), (std::vector<uint64_t>{kRid, kResDom, 65}));
        ASSERT_EQ(visits.size(), 1u);
        EXPECT_EQ(visits[0].sOp, QEPSTART);
        // The count taken at the visit is no larger than the creation's index, which proves that
        // the child opened first.
        EXPECT_LE(visits[0].callsBefore, position("rel_create_att_and_info"));
      },
      [&](QepRun& run) {
        ASSERT_EQ(visits.size(), 2u);
        EXPECT_EQ(visits[1].sOp, QEPFETCH);
        EXPECT_LE(visits[1].callsBefore, position("col_expr"));
        ASSERT_EQ(fakeExprs().size(), 1u);
        const FakeExpr& e = fakeExprs()[0];
        EXPECT_EQ(e.dst, kResCol);
        EXPECT_EQ(e.ddom, kResDomCol);
        EXPECT_EQ(e.exprop, 578);
        // An INTEGER sum needs one digit more than the ten of its operands, hence 11, 0, 273 from
        // the parameter table.
        EXPECT_EQ(e.cex.param1, 11u);
        EXPECT_EQ(e.cex.param2, 0u);
        EXPECT_EQ(e.cex.param3, 273u);
        expectSource(e.cex.src1, kAttCol, kAttDomCol, "", e.val[0]);
        // A column source has no value pointer; the column id alone tells the engine where to
        // read.
        EXPECT_EQ(e.cex.src1.val.val, nullptr);
        expectSource(e.cex.src2, 0, 164, "1", e.val[1]);
        EXPECT_EQ(static_cast<ARG>(e.cex.src2.dom), utlQlType2N(integerT));
        expectSource(e.cex.src3, 0, 0, "", e.val[2]);
        // The driving selection is passed as a value whose length field holds the selection's
        // column and whose pointer stays null.
        EXPECT_EQ(e.sel.len, kSelCol);
        EXPECT_EQ(e.sel.val, nullptr);
        // The domain answers 0 to the translation question in fresh(), so the column is read as it
        // is.
        EXPECT_EQ(count("rel_xlate"), 0);
        (void)run;
      });
  EXPECT_FALSE(r.raised) << r.text;
  std::vector<int64_t> ops;
  for (const Visit& v : visits) ops.push_back(v.sOp);
  // The descriptor's release closes the plan once more.
  EXPECT_EQ(ops, (std::vector<int64_t>{QEPSTART, QEPFETCH, QEPCLOSE, QEPCLOSE}));
}

TEST_F(Expr, CloseFreesTheConversionBuffers) {
  qepNode* n = expr(578, integerT, 2);
  constant(n, 0, integerT, intSlot(false, 2));
  constant(n, 1, integerT, intSlot(false, 1));
  // Memory in use is the heap's current size less its free bytes, so memory freed but still held
  // by the heap does not count.
  auto inUse = [] { return x_SessHeap->ulCurrentSize - static_cast<int64_t>(x_SessHeap->stats.msTotalFree); };
  const int64_t before = inUse();
  QepRun run(&env_, kit_, n);
  ASSERT_FALSE(this->run([&] { run.open(); }).raised);
  EXPECT_GT(inUse(), before);
  ASSERT_FALSE(this->run([&] { run.close(); }).raised);
  // The pointers must be cleared as well as freed, because releasing the descriptor closes the
  // plan a second time.
  EXPECT_EQ(thread(run, n)->astParams()[0].pcBuf, nullptr);
  EXPECT_EQ(thread(run, n)->astParams()[1].pcBuf, nullptr);
}

TEST_F(Expr, EachParameterKindBecomesAConstantSource) {
  struct Case {
    const char* what;
    int64_t flag;
    bool null;
    const char* text;  // null: fails with NULL not allowed
  };
  const Case cases[] = {
      {"constant", QEP_EXPR_CONSTANT, false, "7"},
      {"host variable", QEP_EXPR_HOSTVAR, false, "7"},
      {"expression tree", QEP_EXPR_TREE, false, "3"},
      {"NULL constant", QEP_EXPR_CONSTANT, true, nullptr},
      {"NULL host variable", QEP_EXPR_HOSTVAR, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    qepNode* n = expr(kOtherOp, smallintT, 2);
    column(n, 0);
    const std::string slot = intSlot(c.null, 7);
    // The offset leads to a different thing for each kind: a constant, a host variable, or a tree
    // that evaluates 1 + 2 and so yields "3".
    int64_t off = 0;
    if (c.flag == QEP_EXPR_CONSTANT) off = kit_.constant(integerT, slot);
    if (c.flag == QEP_EXPR_HOSTVAR) off = kit_.hostVar(integerT, slot);
    if (c.flag == QEP_EXPR_TREE) off = onePlusTwo(&env_, kit_);
    param(n, 1) = {c.flag, off, integerT, 0, nullptr};
    const bridge_test::Raised r = runPlan(n, [&](QepRun&) {
      if (!c.text) {
        // The NULL is found while the sources are prepared, so nothing may have reached the engine
        // yet.
        EXPECT_EQ(count("col_expr"), 0) << "refused before any engine expression";
        return;
      }
      ASSERT_EQ(fakeExprs().size(), 1u);
      const FakeExpr& e = fakeExprs()[0];
      expectSource(e.cex.src2, 0, static_cast<EID>(utlQlType2N(integerT)), c.text, e.val[1]);
      // SMALLINT under an operator outside the arithmetic pairs takes 5, 0, 274.
      EXPECT_EQ(e.cex.param1, 5u);
      EXPECT_EQ(e.cex.param3, 274u);
      EXPECT_EQ(e.sel.len, 0u) << "no driving selection";
    });
    EXPECT_EQ(r.raised, c.text == nullptr);
    if (!c.text) {
      EXPECT_EQ(r.code, -86);
      EXPECT_EQ(r.text, "NULL not allowed");
      EXPECT_EQ(standinLastCond().sqlstate, "22002");
    }
  }
}

TEST_F(Expr, ValueTypes170To174GetAFreshTemporaryDomain) {
  struct Case {
    uint64_t dom;
    int64_t vtype;       // of a real domain
    bool fresh;          // a new temporary domain
    uint64_t attDom;     // the result attribute's domain
  };
  // The value types cover both ends of the range, 170 and 174, and 175 just above it, where the
  // real domain is used again.
  const Case cases[] = {
      {TEMP_DOM_INTEGER, 0, false, kResDom},  // the pool's private domain of the kind
      {kRealDom, 164, false, kRealDom},
      {kRealDom, 170, true, kResDom},
      {kRealDom, 174, true, kResDom},
      {kRealDom, 175, false, kRealDom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dom) + " " + std::to_string(c.vtype));
    fresh();
    // This answer decides the case: the node asks the real domain's column for its value type and
    // picks the domain from it.
    fakeSetDomInfo(kRealDomCol, 178, c.vtype);
    qepNode* n = expr(kOtherOp, integerT, 1, c.dom);
    column(n, 0);
    QepRun run(&env_, kit_, n);
    ASSERT_FALSE(this->run([&] { run.open(); }).raised);
    const FakeCall& att = fakeCalls()[position("rel_create_att_and_info")];
    EXPECT_EQ(att.args[2], c.attDom);
    EXPECT_EQ(*thread(run, n)->plResltAtt, kResAtt);
    int64_t asked = 0;
    for (const FakeCall& f : fakeCalls())
      if (f.name == "dom_info" && f.args[0] == kRealDomCol && f.args[1] == 178) asked++;
    // A temporary kind has no domain column to ask, so the question is put once for a real domain
    // and not at all otherwise.
    EXPECT_EQ(asked, c.dom == kRealDom ? 1 : 0);
    if (c.fresh) {
      const FakeCall& dom = fakeCalls()[position("rel_create_dom")];
      // The replacement domain keeps the value type of the real one, so only the domain changes
      // and not the kind of value.
      EXPECT_EQ(dom.args, (std::vector<uint64_t>{static_cast<uint64_t>(c.vtype), 49}));
    }
    ASSERT_FALSE(this->run([&] { run.close(); }).raised);
  }
}

TEST_F(Expr, TrimAndConcatenationTakeTheResultDomainsValueType) {
  for (const int64_t op : {595, 596, 597, 600}) {
    SCOPED_TRACE(op);
    fresh();
    fakeSetDomInfo(kResDomCol, 178, 171);
    const int64_t ch2 = characterT | 2;
    qepNode* n = expr(op, characterT | 10, 2);
    // The constant comes first and the column second, which shows that sources keep the order of
    // the parameters.
    constant(n, 0, ch2, charSlot(ch2, "ab"));
    column(n, 1);
    const bridge_test::Raised r = runPlan(n, [&](QepRun&) {
      ASSERT_EQ(fakeExprs().size(), 1u);
      const FakeExpr& e = fakeExprs()[0];
      EXPECT_EQ(e.cex.param1, 10u);
      EXPECT_EQ(e.cex.param3, 0u);
      // The text is labelled 171, the value type of the result domain, and not with the code of
      // its own character type.
      expectSource(e.cex.src1, 0, 171, "ab", e.val[0]);
      expectSource(e.cex.src2, kAttCol, kAttDomCol, "", e.val[1]);
      expectSource(e.cex.src3, 0, 171, "", e.val[2]);
      EXPECT_NE(e.cex.src3.val.val, nullptr) << "the empty text, not no value";
    });
    EXPECT_FALSE(r.raised) << r.text;
  }
}

TEST_F(Expr, RelevanceNeedsATextDomainAndTheNamesDomain) {
  struct Case {
    int64_t vtype;
    bool names;
    const char* fails;
  };
  const Case cases[] = {
      {169, true, "Domain not altered for text search"},
      {162, false, "Names domain not found"},
      {162, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vtype);
    fresh();
    ddFakeInit(&env_);
    if (c.names) ddFakeAddDomain(&env_, "SYSTEM", "_NAMES", 4444);
    // Gives the names domain a column of its own, 4445, which must appear as the second source.
    fakeSetRelInfo(4444, 258, 4445);
    fakeSetDomInfo(kAttDomCol, 178, c.vtype);
    const int64_t ch5 = characterT | 5;
    qepNode* n = expr(601, double_floatT, 2);
    column(n, 0);
    constant(n, 1, ch5, charSlot(ch5, "word"));
    const bridge_test::Raised r = runPlan(n, [&](QepRun&) {
      if (c.fails) {
        EXPECT_EQ(count("col_expr"), 0);
        return;
      }
      ASSERT_EQ(fakeExprs().size(), 1u);
      const FakeExpr& e = fakeExprs()[0];
      expectSource(e.cex.src1, kAttCol, kAttDomCol, "", e.val[0]);
      expectSource(e.cex.src2, 0, 4445, "", e.val[1]);
      // The search text moves to the third source, and as CHAR(5) it keeps its padding: "word"
      // arrives as "word ".
      expectSource(e.cex.src3, 0, static_cast<EID>(utlQlType2N(static_cast<WdbDataType>(ch5))), "word ", e.val[2]);
    });
    if (c.fails) {
      EXPECT_EQ(r.code, -280);
      EXPECT_EQ(r.text, c.fails);
      EXPECT_EQ(standinLastCond().sqlstate, "80700");
    } else {
      EXPECT_FALSE(r.raised) << r.text;
    }
    if (c.names) {
      // The lookup takes a pin itself. A count of 1 therefore means that only this test holds the
      // domain, and the unpin below gives it back.
      ddDomain* d = ddLookupDomainByName(&env_, nullptr, "SYSTEM", "_NAMES");
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(caHeaderOf(d)->shNumPinners, 1) << "the node's pin was released";
      caUnpin(&env_, d, false);
    }
    ddFakeReset(&env_);
  }
}

TEST_F(Expr, InsideAMultiOperationScopeTheExpressionIsQueued) {
  qepNode* n = expr(580, decimalT | 2, 2);
  n->op.pstNexprso->lSelOff = kit_.word(kSel);
  n->op.pstNexprso->lMultiExpOff = kit_.buffer(sizeof(qepMultiExp));
  column(n, 0);
  constant(n, 1, integerT, intSlot(false, 3));
  CEX cexs[2] = {};
  VAL sels[2] = {};
  CEX* srcs[2] = {&cexs[0], &cexs[1]};
  VAL* selp[2] = {&sels[0], &sels[1]};
  // The first slot is taken by an earlier operator, so overwriting it or miscounting would show.
  ARG ops[2] = {591, 0};
  qepMultiExp* m = nullptr;
  const bridge_test::Raised r = runPlan(
      n,
      [&](QepRun& run) {
        // The scope prepared its record and queued one expression already.
        m = reinterpret_cast<qepMultiExp*>(run.thr() + n->op.pstNexprso->lMultiExpOff);
        *m = qepMultiExp{1, 7000, 7010, srcs, selp, ops};
        EXPECT_EQ(thread(run, n)->pstMultiExp, m);
      },
      [&](QepRun&) {
        EXPECT_EQ(m->Cnt, 2);
        EXPECT_EQ(count("col_expr"), 0);
        std::vector<std::vector<uint64_t>> assigned;
        for (const FakeCall& c : fakeCalls())
          if (c.name == "col_assign1") assigned.push_back(c.args);
        // Two columns of the scope receive the new entry at tuple 2: 7000 gets the result column
        // and 7010 its domain column. Tuples count from 1, while the arrays use index 1 for the
        // same entry.
        EXPECT_EQ(assigned, (std::vector<std::vector<uint64_t>>{{7000, 0, 2, kResCol}, {7010, 0, 2, kResDomCol}}));
        EXPECT_EQ(ops[0], 591);
        EXPECT_EQ(ops[1], 580);
        const CEX& q = cexs[1];
        EXPECT_EQ(q.param1, 0u);
        // Multiplying doubles the digits of a decimal without precision: 2 becomes 4.
        EXPECT_EQ(q.param2, 4u);
        EXPECT_EQ(q.param3, 273u);
        EXPECT_EQ(q.src1.col, kAttCol);
        EXPECT_EQ(q.src1.dom, kAttDomCol);
        EXPECT_EQ(q.src2.col, 0u);
        EXPECT_EQ(q.src2.dom, static_cast<EID>(utlQlType2N(integerT)));
        // The queued source points at the node's conversion buffer, which is still allocated
        // because this runs before the close.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.src2.val.val), q.src2.val.len), "3");
        EXPECT_EQ(q.src3.col, 0u);
        EXPECT_EQ(sels[1].len, kSelCol);
        EXPECT_EQ(sels[1].val, nullptr);
        EXPECT_EQ(cexs[0].param1, 0u) << "the earlier entry is untouched";
      });
  EXPECT_FALSE(r.raised) << r.text;
}

TEST_F(Expr, TheNodesOwnFunctionsTakeTheirOperators) {
  struct Case {
    int64_t op;
    bool translates;  // the column goes through the no-index translation check
    bool prepared;    // sources are prepared first
    const char* text;  // the raise; "": none (a cast over no rows)
  };
  // The casts refuse the column's value type (0 here) or, for CHAR of an
  // integer, issue the engine's number-to-text and the trim of its blanks;
  // the key and the ciphers read their column's attribute themselves, over
  // no rows here.
  const char* refused = "feature temporarily not available";
  const Case cases[] = {
      {1080, false, true, ""},      {1135, false, true, ""},       {1136, false, true, ""},       {71, true, true, refused},
      {1206, true, true, refused},  {74, false, true, refused},    {87, false, true, refused},    {1074, false, true, ""},
      {1141, false, true, refused}, {1143, false, true, refused},  {1142, true, true, ""},        {1188, false, true, ""},
      {1122, false, true, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    fresh();
    // The parameter count has to fit the operator: 1074 takes the column and two integers, 1188
    // the column and a format text, the others the column alone.
    const int64_t nParams = c.op == 1074 ? 3 : c.op == 1188 ? 2 : 1;
    qepNode* n = expr(c.op, c.op == 1188 ? dateT : integerT, nParams);
    column(n, 0);
    if (c.op == 1188) constant(n, 1, characterT | 10, charSlot(characterT | 10, "dd.mm.yyyy"));
    for (int64_t i = 1; c.op == 1074 && i < 3; i++) constant(n, i, integerT, intSlot(false, 2));
    const bridge_test::Raised r = runPlan(n, [&](QepRun&) {
      int64_t asked = 0;
      for (const FakeCall& f : fakeCalls())
        if (f.name == "dom_info" && f.args[0] == kAttDomCol && f.args[1] == 183) asked++;
      EXPECT_EQ(asked, c.translates ? 1 : 0);
      int64_t sourced = 0;
      // Looking up the column's attribute is the visible sign that its source was prepared.
      for (const FakeCall& f : fakeCalls())
        if (f.name == "rel_info" && f.args[0] == kAtt) sourced++;
      EXPECT_EQ(sourced > 0, c.prepared);
      // Only CHAR of an integer reaches the expression call here, once to make the text and once
      // to trim it.
      EXPECT_EQ(count("col_expr"), c.op == 1142 ? 2 : 0);
    });
    const std::string want = c.text;
    EXPECT_EQ(r.raised, !want.empty());
    if (want.empty()) continue;
    EXPECT_EQ(r.code, -64);
    EXPECT_EQ(r.text, want);
    EXPECT_EQ(standinLastCond().sqlstate, "0A000");
  }
}

// The numeric casts by the column's value type: one engine expression into
// the result column with the node's width, fraction digits and range code;
// CHAR's number text goes to a column of its own first and reaches the
// result trimmed of blanks.
TEST_F(Expr, NumericCastsAreOneEngineExpression) {
  struct Case {
    int64_t op, type, vtype;
    ARG exprop;
    uint32_t p1, p2, p3;
  };
  const Case cases[] = {
      {73, integerT, 169, 568, 10, 0, 275},                        // INTEGER of a text
      {1202, decimalT | (8 << 8) | 2, 164, 554, 8, 2, 273},        // DECIMAL(8,2) of an integer
      {72, double_floatT, 165, 554, 0, 16, 273},                   // FLOAT of a numeric
      {1142, decimalT | (9 << 8) | 3, 165, 571, 9, 3, 0},          // CHAR of a decimal
      {1142, floatT, 165, 571, 0, 6, 0},                           // CHAR of a float
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    fresh();
    // The cast chooses its engine operator by this value type: 169 leads to 568 for INTEGER, while
    // 164 and 165 lead to 554 for the numeric results.
    fakeSetDomInfo(kAttDomCol, 178, c.vtype);
    qepNode* n = expr(c.op, c.type, 1);
    column(n, 0);
    const bridge_test::Raised r = runPlan(n, [&](QepRun&) {
      const bool text = c.op == 1142;
      ASSERT_EQ(fakeExprs().size(), text ? 2u : 1u);
      const FakeExpr& e = fakeExprs()[0];
      EXPECT_EQ(e.exprop, c.exprop);
      // Text casts must not write the result in their first step, because the untrimmed digits are
      // only input for the trim.
      EXPECT_EQ(e.dst == kResCol, !text);
      EXPECT_EQ(std::vector<uint32_t>({e.cex.param1, e.cex.param2, e.cex.param3}), std::vector<uint32_t>({c.p1, c.p2, c.p3}));
      EXPECT_EQ(e.cex.src1.col, kAttCol);
      if (!text) return;
      const FakeExpr& trim = fakeExprs()[1];
      EXPECT_EQ(trim.exprop, 597);
      EXPECT_EQ(trim.dst, kResCol);
      // The trim has to read the column the first step wrote, otherwise it would work on the
      // original number.
      EXPECT_EQ(trim.cex.src1.col, e.dst);
      EXPECT_EQ(trim.val[1], " ");
    });
    EXPECT_FALSE(r.raised) << r.text;
  }
}

// One recorded engine step: operator, width, fraction digits, range code,
// and each source as the step whose result it reads ("c": the node's
// column) or "k" and a constant's text.
struct ChainStep {
  ARG op;
  uint32_t p1, p2, p3;
  std::string a, b;
};
// Turns the recorded expressions into steps that name each other by index, so a chain can be
// compared without depending on the ids of temporary columns.
std::vector<ChainStep> recordedChain(CID column, CID result) {
  std::vector<CID> dsts;
  std::vector<ChainStep> out;
  auto name = [&](const CEXV& v, const std::string& text) -> std::string {
    // The order of the tests matters: the node's column first, then results of earlier steps. An
    // unknown column gives "?", and a source without a column gives its constant, or nothing when
    // there is no text.
    if (v.col == column) return "c";
    for (size_t i = 0; i < dsts.size(); i++)
      if (dsts[i] == v.col) return std::to_string(i);
    return v.col ? "?" : text.empty() ? "" : "k" + text;
  };
  for (const FakeExpr& e : fakeExprs()) {
    out.push_back({e.exprop, e.cex.param1, e.cex.param2, e.cex.param3, name(e.cex.src1, e.val[0]), name(e.cex.src2, e.val[1])});
    // The result column is kept as 0, which is also the column of a constant. The step that writes
    // the result must therefore be the last one, or constants after it would be taken for its
    // output.
    dsts.push_back(e.dst == result ? 0 : e.dst);
  }
  return out;
}
bool operator==(const ChainStep& x, const ChainStep& y) {
  return x.op == y.op && x.p1 == y.p1 && x.p2 == y.p2 && x.p3 == y.p3 && x.a == y.a && x.b == y.b;
}
// GoogleTest finds this overload by the argument's namespace and uses it in failure messages, for
// example 590(0,k100) 19/0/273.
void PrintTo(const ChainStep& s, std::ostream* os) { *os << s.op << "(" << s.a << "," << s.b << ") " << s.p1 << "/" << s.p2 << "/" << s.p3; }

// The steps' arithmetic on the engine's interval number R (remainders
// take the dividend's sign, as the engine's do).
int64_t replay(const std::vector<ChainStep>& chain, int64_t R) {
  std::vector<int64_t> v;
  auto get = [&](const std::string& s) { return s == "c" ? R : s[0] == 'k' ? std::stoll(s.substr(1)) : v[std::stoul(s)]; };
  for (const ChainStep& s : chain) {
    const int64_t a = get(s.a), b = s.b.empty() ? 0 : get(s.b);
    switch (s.op) {
      case 575: v.push_back(a); break;
      // C++ gives the remainder the sign of the dividend too: -10203 % 100 is -3, so negative
      // intervals come out as exact mirrors.
      case 590: v.push_back(a % b); break;
      case 578: v.push_back(a + b); break;
      case 579: v.push_back(a - b); break;
      case 580: v.push_back(a * b); break;
      case 581: v.push_back(a / b); break;
      default: ADD_FAILURE() << s.op;
    }
  }
  return v.back();
}

TEST_F(Expr, AnIntervalOfHoursCountsItsSeconds) {
  fakeSetDomInfo(kAttDomCol, 178, 168);
  qepNode* n = expr(73, integerT, 1);
  column(n, 0);
  param(n, 0).lType = 0x20000E00;
  std::vector<ChainStep> chain;
  const bridge_test::Raised r = runPlan(n, [&](QepRun&) { chain = recordedChain(kAttCol, kResCol); });
  ASSERT_FALSE(r.raised) << r.text;
  // Each pair of digits is taken off as a remainder and subtracted before dividing, so the
  // quotients are exact: 10203 leaves 3, then 10200 / 100 = 102 leaves 2, and 100 / 100 = 1 is the
  // hour. The last step alone has INTEGER's width and range code.
  const std::vector<ChainStep> want = {
      {575, 19, 0, 273, "c", ""},     {590, 19, 0, 273, "0", "k100"},  {579, 19, 0, 273, "0", "1"},
      {581, 19, 0, 273, "2", "k100"},  {590, 19, 0, 273, "3", "k100"},  {579, 19, 0, 273, "3", "4"},
      {581, 19, 0, 273, "5", "k100"},  {590, 19, 0, 273, "6", "k100"},  {579, 19, 0, 273, "6", "7"},
      {581, 19, 0, 273, "8", "k100"},  {580, 19, 0, 273, "4", "k60"},   {580, 19, 0, 273, "7", "k3600"},
      {580, 19, 0, 273, "9", "k86400"}, {578, 19, 0, 273, "10", "11"}, {578, 19, 0, 273, "13", "12"},
      {578, 10, 0, 275, "1", "14"},
  };
  EXPECT_EQ(chain, want);
  struct Value {
    int64_t R, seconds;
  };
  // 10203 is 1 h 2 min 3 s, or 3600 + 120 + 3 = 3723. 1060000 is one day and six hours, 86400 +
  // 21600 = 108000. The largest value needs far more than 32 bits, which fits the width of 19 in
  // the steps before the last.
  for (const Value& v : {Value{10203, 3723}, Value{1060000, 108000}, Value{-10203, -3723}, Value{99999999235959, 8639999999999}})
    EXPECT_EQ(replay(chain, v.R), v.seconds) << v.R;
}

TEST_F(Expr, CharOfAnIntervalRunsItsNumberStepsBeforeQueueingTheText) {
  fakeSetDomInfo(kAttDomCol, 178, 168);
  qepNode* n = expr(1142, 0x20000C00, 1);
  n->op.pstNexprso->lMultiExpOff = kit_.buffer(sizeof(qepMultiExp));
  column(n, 0);
  CEX cexs[1] = {};
  VAL sels[1] = {};
  CEX* srcs[1] = {&cexs[0]};
  VAL* selp[1] = {&sels[0]};
  // The scope starts empty with a single slot, so exactly one operation may be queued.
  ARG ops[1] = {0};
  qepMultiExp* m = nullptr;
  std::vector<ChainStep> chain;
  const bridge_test::Raised r = runPlan(
      n,
      [&](QepRun& run) {
        m = reinterpret_cast<qepMultiExp*>(run.thr() + n->op.pstNexprso->lMultiExpOff);
        *m = qepMultiExp{0, 7000, 7010, srcs, selp, ops};
      },
      [&](QepRun&) {
        chain = recordedChain(kAttCol, kResCol);
        ASSERT_EQ(m->Cnt, 1);
        EXPECT_EQ(ops[0], 597) << "the trim of the text is queued";
        ASSERT_EQ(fakeExprs().size(), 3u);
        // The queued trim runs only when the scope is executed, so the text it reads must already
        // have been computed directly.
        EXPECT_EQ(cexs[0].src1.col, fakeExprs()[2].dst) << "the trim reads the text";
        EXPECT_NE(fakeExprs()[1].dst, kResCol);
      });
  ASSERT_FALSE(r.raised) << r.text;
  // Days: R / 10^6, run directly, then the text of the number.
  const std::vector<ChainStep> want = {
      {575, 19, 0, 273, "c", ""}, {581, 0, 0, 273, "0", "k1000000"}, {571, 12, 0, 0, "1", ""}};
  EXPECT_EQ(chain, want);
}

}  // namespace
}  // namespace qepexpr_test
}  // namespace qep_test

namespace qep_test {
namespace qepexpr_test {
namespace {

// ROUND(x, n) as engine expressions: ten to the power n, x times it, rounded,
// divided by it again into the result column.
TEST_F(Expr, RoundIsMultiplyRoundDivideByTheScale) {
  struct Step {
    ARG op;
    uint32_t width, digits;
  };
  auto expectSteps = [](const std::vector<Step>& want) {
    // An ASSERT inside a lambda leaves only the lambda. Callers therefore check the size again
    // before they index the expressions.
    ASSERT_EQ(fakeExprs().size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      SCOPED_TRACE(i);
      const FakeExpr& e = fakeExprs()[i];
      EXPECT_EQ(e.exprop, want[i].op);
      EXPECT_EQ(e.cex.param1, want[i].width);
      EXPECT_EQ(e.cex.param2, want[i].digits);
      EXPECT_EQ(e.cex.param3, 273u);
    }
  };
  // A constant n: the scale is the constant 100.
  qepNode* n = expr(1167, decimalT | (10 << 8) | 2, 2, TEMP_DOM_NUMSTR);
  column(n, 0);
  constant(n, 1, integerT, intSlot(false, 2));
  bridge_test::Raised r = runPlan(n, [&](QepRun&) {
    // With n = 2 the value is multiplied by 100, rounded to no fraction digits and divided by 100:
    // 1.237 goes through 123.7 and 124 to 1.24. Only the rounding step has a fixed width of 52.
    expectSteps({{580, 0, 52}, {554, 52, 0}, {581, 0, 52}});
    if (fakeExprs().size() != 3) return;
    const FakeExpr &a = fakeExprs()[0], &b = fakeExprs()[1], &q = fakeExprs()[2];
    EXPECT_EQ(a.cex.src1.col, kAttCol);
    EXPECT_EQ(a.val[1], " 1.000000000000000E+002");  // 100 as an approximate decimal
    EXPECT_EQ(a.cex.src2.dom, 165u);
    EXPECT_EQ(b.cex.src1.col, a.dst);
    EXPECT_EQ(q.cex.src1.col, b.dst);
    // Both steps must use the same scale, or the division would not undo the multiplication.
    EXPECT_EQ(q.val[1], a.val[1]);
    EXPECT_EQ(q.dst, kResCol);
    // Intermediate results go to columns of their own, so the result column is written once, by
    // the division.
    EXPECT_NE(a.dst, kResCol);
    EXPECT_NE(b.dst, a.dst);
  });
  EXPECT_FALSE(r.raised) << r.text;

  // A column n: its power of ten comes first and becomes the scale column.
  fresh();
  n = expr(1167, decimalT | (10 << 8) | 2, 2, TEMP_DOM_NUMSTR);
  column(n, 0);
  column(n, 1);
  r = runPlan(n, [&](QepRun&) {
    // The power of ten is computed per row in front of the same three steps, with 10 as the base
    // and the column as the exponent.
    expectSteps({{585, 0, 8}, {580, 0, 52}, {554, 52, 0}, {581, 0, 52}});
    if (fakeExprs().size() != 4) return;
    const FakeExpr& p = fakeExprs()[0];
    EXPECT_EQ(p.val[0], "10");
    EXPECT_EQ(p.cex.src1.dom, 165u);
    EXPECT_EQ(p.cex.src2.col, kAttCol);
    EXPECT_EQ(fakeExprs()[1].cex.src2.col, p.dst);
    // The column of powers is used for the multiplication and again for the division, so it is
    // computed only once.
    EXPECT_EQ(fakeExprs()[3].cex.src2.col, p.dst);
  });
  EXPECT_FALSE(r.raised) << r.text;
}

TEST_F(Expr, InsideAMultiOperationScopeOnlyTheRoundsDivisionIsQueued) {
  qepNode* n = expr(1167, decimalT | (10 << 8) | 2, 2, TEMP_DOM_NUMSTR);
  n->op.pstNexprso->lMultiExpOff = kit_.buffer(sizeof(qepMultiExp));
  column(n, 0);
  constant(n, 1, integerT, intSlot(false, 2));
  CEX cexs[1] = {};
  VAL sels[1] = {};
  CEX* srcs[1] = {&cexs[0]};
  VAL* selp[1] = {&sels[0]};
  ARG ops[1] = {0};
  qepMultiExp* m = nullptr;
  const bridge_test::Raised r = runPlan(
      n,
      [&](QepRun& run) {
        m = reinterpret_cast<qepMultiExp*>(run.thr() + n->op.pstNexprso->lMultiExpOff);
        *m = qepMultiExp{0, 7000, 7010, srcs, selp, ops};
      },
      [&](QepRun&) {
        // The product and the rounding run at once because the division depends on them; only the
        // step that writes the result can wait for the scope.
        ASSERT_EQ(fakeExprs().size(), 2u);
        EXPECT_EQ(fakeExprs()[0].exprop, 580);
        EXPECT_EQ(fakeExprs()[1].exprop, 554);
        EXPECT_EQ(m->Cnt, 1);
        EXPECT_EQ(ops[0], 581);
        EXPECT_EQ(cexs[0].src1.col, fakeExprs()[1].dst);
      });
  EXPECT_FALSE(r.raised) << r.text;
}

TEST_F(Expr, RoundAndPadFailuresCarryTheirConditions) {
  // Ten to a huge power overflows.
  qepNode* n = expr(1167, decimalT | (10 << 8) | 2, 2, TEMP_DOM_NUMSTR);
  column(n, 0);
  constant(n, 1, integerT, intSlot(false, 100000));
  // The scale is worked out before the first multiplication, so an overflow leaves no expression
  // behind.
  bridge_test::Raised r = runPlan(n, [](QepRun&) { EXPECT_EQ(fakeExprs().size(), 0u); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -4);
  EXPECT_EQ(r.text, "round overflow");
  EXPECT_EQ(standinLastCond().sqlstate, "N0001");

  // An empty constant pad text, before any row is read.
  fresh();
  n = expr(1210, varcharT | 8, 3, TEMP_DOM_NATIVE);
  column(n, 0);
  constant(n, 1, integerT, intSlot(false, 5));
  constant(n, 2, varcharT | 4, std::string(16, '\0'));
  // The pad text is checked before the column's texts are retrieved, so the raise comes without
  // reading a value.
  r = runPlan(n, [](QepRun&) { EXPECT_EQ(count("dom_retrieve"), 0); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -86);
  EXPECT_EQ(r.text, "zero length string");
  EXPECT_EQ(standinLastCond().sqlstate, "22002");
}

TEST(CheckPadString, FixedTypesArePaddedToTheirLength) {
  struct Case {
    WdbDataType type;
    const char* in;
    const char* want;
  };
  // One digit and 27 blanks make up the 28 characters.
  const std::string dec28 = "1" + std::string(27, ' ');  // decimals and intervals: the engine decimal's 28
  const Case cases[] = {
      {characterT | 4, "ab", "ab  "},  {characterT | 4, "abcd", "abcd"}, {binaryT | 3, "", "   "},
      {varcharT | 8, "ab", "ab"},      {varbinaryT | 8, "a", "a"},       {dateT, "1", "1     "},
      {timeT, "", "   "},              {timestampT, "x", "x           "}, {decimalT | 0x0502, "1", dec28.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The helper pads in place, so the buffer must have room for the padded length and its
    // terminator; 64 bytes cover the longest case here.
    char buf[64] = {};
    strcpy(buf, c.in);
    CheckPadString(buf, c.type);
    // The comparison includes the terminator's position. CHAR(4) turns "ab" into four characters
    // and leaves "abcd" alone, while the varying types keep the length they came with.
    EXPECT_STREQ(buf, c.want);
  }
}

}  // namespace
}  // namespace qepexpr_test
}  // namespace qep_test
