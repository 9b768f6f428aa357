// The plan traces byte for byte: the readable dump of a hand-built plan run
// through the kit (its nodes' executors stand-ins that keep the executors'
// calling order and set the thread records up), its header, domain and meta
// lines, and the raw listing's drawing, statistics, depth limit and catalog
// plans. Addresses and the listing's time and usage figures are masked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xtrace.h"

namespace qep_test {
namespace {

// The dump writes this domain id as TEMP_DOM_NATIVE. The small plan's expression and the domain
// tests use it to show that a domain with a name is printed by that name, where an ordinary id
// such as 1234 stays a number.
constexpr uint64_t kNative = 0x8000000000000004;

// Only hex runs of nine or more digits are masked, so the values the tests compare survive: a type
// such as 0x2080000 has seven digits and a null pointer prints 0x0. A live pointer must therefore
// print with at least nine digits to match the expected texts.
std::string mask(const std::string& text) {
  std::string s = std::regex_replace(text, std::regex("0x[0-9a-f]{9,}"), "0x@");
  // All five figures between the colons go, with or without a sign, but what follows the bracket
  // stays. " acc time: (3:0:1:0:0)(rows 12)" becomes " acc time: (@)(rows 12)", so row counts are
  // still compared exactly.
  return std::regex_replace(s, std::regex(" acc time: \\(-?[0-9]+:-?[0-9]+:-?[0-9]+:-?[0-9]+:-?[0-9]+\\)"),
                            " acc time: (@)");
}

// ---- Stand-in executors -------------------------------------------------------------
// Each runs its node's children in the order the node kind names them, inside
// qepNodeAction as the executors do; the result node at close lists the plan
// before closing its subtree. At open the expression and CASE nodes point
// their thread records at their words and put known ids there.

std::vector<qepNode*> childrenOf(const qepNode* n) {
  // The order of each list is the order of the expected headers: for the restriction the CASE node
  // in pstSub runs before the expression node in pstNode. Pointers are not checked for null. The
  // expression and CASE nodes count as leaves, which holds for the small plan because it gives
  // them no sub nodes.
  switch (n->sOpcode) {
    case QEP_OP_N2QL: return {n->op.pstN2qlso->pstSub};
    case QEP_OP_QRY: return {n->op.pstNqryso->pstSub};
    case QEP_OP_RESTR: return {n->op.pstNrso->pstSub, n->op.pstNrso->pstNode};
    default: return {};
  }
}

// Offset 0 means that the plan has no such word, and it becomes a null pointer, which the dump
// prints as 0. A word that really lay at the start of thread memory could not be reached through
// this helper.
uint64_t* wordAt(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }

// Works only on the thread record, from offsets in the shared record, and does nothing for other
// kinds. That is why the expected fetch blocks of the restriction and query nodes show zeros. Both
// result attribute offsets must be non-zero, since the ids are stored through the pointers made
// from them.
void setUpThread(qepSo* so, const qepNode* n) {
  if (n->sOpcode == QEP_OP_EXPR) {
    qepNexprso* s = n->op.pstNexprso;
    auto* t = reinterpret_cast<qepNexprto*>(so->pcThrmem + s->lThread);
    // The words behind lRidOff and lSelOff got their values when the plan was built, 4102 and
    // 4101, so pointing at them is enough. The result attribute's word was made without a value
    // and is filled below with 4201.
    t->plResltRid = wordAt(so, s->lRidOff);
    t->plResltAtt = wordAt(so, s->lResltAttOff);
    t->plSel = wordAt(so, s->lSelOff);
    *t->plResltAtt = 4201;
    // Three members are given distinct values so that the fetch block shows which one each line
    // reads. The rest of the buffer is left as the kit made it, and the expected text has 0x0 for
    // srcs, sels and exprops.
    t->pstMultiExp = reinterpret_cast<qepMultiExp*>(so->pcThrmem + s->lMultiExpOff);
    t->pstMultiExp->Cnt = 2;
    t->pstMultiExp->dsts = 4301;
    t->pstMultiExp->ddoms = 4302;
    for (int64_t i = 0; i < s->sNParams; i++) {
      const qepNexprparamso& p = s->astParams()[i];
      qepNexprparamto& tp = t->astParams()[i];
      // The flag decides which members are set and so which lines follow. Parameter 0 is a
      // constant and gets an address in the data segment, shown as "Val Ptr" and "Conv Ptr";
      // parameter 1 is a column and shows the word it points to, "[1] Att: 4103".
      if (p.sFlag) {
        tp.pcVal = so->pstHdr->pcDataSegment + p.lOffset;
        tp.pcBuf = nullptr;
      } else {
        tp.plAtt = wordAt(so, p.lAttOff);
      }
    }
  } else if (n->sOpcode == QEP_OP_CASE) {
    qepNcaseso* s = n->op.pstNcaseso;
    auto* t = reinterpret_cast<qepNcaseto*>(so->pcThrmem + s->lThread);
    // These two members hold the ids themselves, unlike the pointers around them, so the numbers
    // go straight into the record. The dump prints them as "Result Rid: 4401" and "When Sel:
    // 4402".
    t->lResltRid = 4401;
    t->lWhenSid = 4402;
    t->plResltAtt = wordAt(so, s->lResltAttOff);
    *t->plResltAtt = 4403;
    t->plExprSel = wordAt(so, s->lExprSelOff);
    t->plSel = wordAt(so, s->lSelOff);
    t->plAtt = nullptr;  // a null pointer prints 0
    for (int64_t i = 0; i < s->sNum; i++) {
      const qepNcasewhenso& w = s->astWhens()[i];
      qepNcasewhento& tw = t->astWhens()[i];
      // The first branch points at the word holding 4105. The second has offset 0 and gets a null
      // pointer, and the expected block then has no "[1] Pred Sel" line at all, rather than a
      // zero.
      tw.plWhenSel = wordAt(so, w.lWhenSelOff);
      if (w.sFlag) {
        tw.pcVal = so->pstHdr->pcDataSegment + w.lOffset;
      } else {
        tw.plAtt = wordAt(so, w.lAttOff);
      }
    }
  }
}

// One function serves all five node kinds. What the first callback writes lands before the node's
// entry header, and what the second writes lands between its entry and exit headers. The node is
// kept in self from the start, because both callbacks need it after other nodes have been run.
void standIn(envblock* env, qepSo* so) {
  qepNode* self = so->pstCurNode;
  const bool n2ql = self->sOpcode == QEP_OP_N2QL;
  qepNodeAction(
      env, so,
      [&] {
        // Children run here, ahead of their parent's header, so NCASE and NEXPR are finished
        // before NCNSCMP starts in the trace. The result node must stay out of this branch: it
        // runs its sub node in the second callback, which puts the whole subtree between its own
        // two headers.
        if (!n2ql)
          for (qepNode* c : childrenOf(self)) qepRunChild(env, so, c);
      },
      [&] {
        // The start is the one time the pointers are set. They stay valid for both fetches, so the
        // thread blocks of the two fetches come out alike.
        if (so->sOp == QEPSTART) setUpThread(so, self);
        if (!n2ql) return;
        // Without trace bits and without explain the listing is not even asked for. The test that
        // expects an empty trace and no row source calls depends on this condition.
        if (so->sOp == QEPCLOSE && (qepPlanTraced() || bExplainPlan.load())) qepDumpTraverse(env, so, true);
        qepRunChild(env, so, self->op.pstN2qlso->pstSub);
        if (so->sOp == QEPFETCH) so->sState = QEP_STATE_ROW;
      });
}

// Shared by the tests in this process, hence the reset in SetUp. It shows whether the row source
// was consulted at all, which the text of the trace cannot tell.
int rowSourceCalls = 0;
// Stands in for the restriction's real row source, so that no storage is touched. With this answer
// the restriction's line in the expected listings carries no "(rows ...)" figure.
qepRowSource countingRows(envblock*, qepSo*, qepNode*) {
  rowSourceCalls++;
  return {0, 0, false};
}

class Dump : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    XTraceReset();
    // An open file of the test's own lets capture read back and empty what was written. The tests
    // use the stream directly, so SetUp must have succeeded before anything is captured.
    trace_ = tmpfile();
    ASSERT_NE(trace_, nullptr);
    x_TraceInfo.lTraceLevel = 4;
    x_TraceInfo.pTraceFile = trace_;
    xSuppressTrace = 0;
    // The expected texts of the small plan have this user as "07" in every header, so another user
    // number in the fixture would fail them all. Stopping here names the cause instead.
    ASSERT_EQ(env_.curusr, 7);  // allocations are the user's: set only where nothing is allocated
    // The list has to hold every node kind that smallPlan builds. A kind added to that plan but
    // not here would run with whatever executor is otherwise registered for it. The plans of the
    // listing tests are only drawn, not run, and need no entry.
    for (int64_t op : {QEP_OP_N2QL, QEP_OP_QRY, QEP_OP_RESTR, QEP_OP_EXPR, QEP_OP_CASE}) qepSetExecutor(op, standIn);
    rowSourceCalls = 0;
    qepSetRowSource(QEP_OP_RESTR, countingRows);
  }
  void TearDown() override {
    XTraceReset();
    xTraceLevel = 0;
    xSuppressTrace = 0;
    qepResetExecutors();
    qepResetRowSources();
    QepTest::TearDown();
  }
  // What f wrote, the same on the trace file and the standard output.
  std::string capture(const std::function<void()>& f) {
    // Only the text written while f runs is taken. Standard output is released before the file is
    // read and compared, so a failure message of this function does not end up in the captured
    // text.
    testing::internal::CaptureStdout();
    f();
    const std::string out = testing::internal::GetCapturedStdout();
    // The writes may still sit in the stream's buffer, and C stdio requires a flush or a
    // reposition between writing a stream and reading it. Without the rewind the read would start
    // at the end and find nothing.
    fflush(trace_);
    std::string file;
    rewind(trace_);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, trace_)) > 0) file.append(buf, n);
    // Both steps are needed to make the next capture start empty. Truncating alone would leave the
    // stream's position at the old end, and the next write would be preceded by a run of zero
    // bytes; rewinding alone would leave the tail of a longer earlier text.
    rewind(trace_);
    EXPECT_EQ(ftruncate(fileno(trace_), 0), 0);
    // Each caller thus tests both destinations by comparing one string. Text meant for one
    // destination alone cannot go through this helper, which is why the remote node's test reads
    // the two itself.
    EXPECT_EQ(out, file);
    return file;
  }

  // N2QL -> query -> restriction over a CASE node (its sub node) and an
  // expression node (the compared column).
  qepNode* smallPlan(QepKit& kit) {
    // The parameters lie directly behind the record, so the size asked for must cover as many
    // entries as sNParams says. The order of the kit's calls matters as well: the expected text
    // holds the offsets they return, for instance 120 for the first thread record, then 208, 224
    // and 240 for the next words.
    qepNode* expr = kit.node(QEP_OP_EXPR, sizeof(qepNexprso) + 2 * sizeof(qepNexprparamso));
    qepNexprso* e = expr->op.pstNexprso;
    e->sNParams = 2;
    e->lThread = kit.state(42, 2);
    e->lOper = QEP_EXPR_ADD;
    e->lResltType = integerT;
    e->lResltDomId = kNative;
    // This word, at offset 208, ties the plan together: the restriction compares it, and the
    // query's and the result node's columns read it. The same 208 therefore appears in four shared
    // blocks of the expected text.
    e->lResltAttOff = kit.word();
    e->lSelOff = kit.word(4101);
    e->lRidOff = kit.word(4102);
    e->lMultiExpOff = kit.buffer(sizeof(qepMultiExp));
    // Offset 0 is a real place here, the first constant in the data segment, so the flag and not
    // the offset tells a constant from a column. Each constant takes 16 bytes: the three of the
    // plan print as offsets 0, 16 and 32.
    e->astParams()[0] = {QEP_EXPR_CONSTANT, kit.constant(integerT, std::string(16, '\0')), integerT, 0, nullptr};
    e->astParams()[1] = {0, 0, integerT, kit.word(4103), nullptr};

    // The kit makes the node's thread record and its result and expression words itself, which
    // gives the expected offsets 440, 560 and 576. The selection word added next follows at 592.
    qepNode* cs = kit.ncase(2, TEMP_DOM_INTEGER);
    qepNcaseso* c = cs->op.pstNcaseso;
    c->lSelOff = kit.word(4104);
    // The two branches are opposites, to cover both forms of the block. The first has a selection
    // word and compares with a constant; the second has no selection word and takes a column,
    // 4106.
    c->astWhens()[0] = {nullptr, kit.word(4105), QEP_EXPR_CONSTANT, kit.constant(integerT, std::string(16, '\0')), integerT, 0,
                        nullptr};
    c->astWhens()[1] = {nullptr, 0, 0, 0, integerT, kit.word(4106), nullptr};

    qepNode* restr = kit.node(QEP_OP_RESTR, sizeof(qepNrso) + sizeof(qepNrvals));
    qepNrso* r = restr->op.pstNrso;
    r->lThread = kit.state(14, 0);
    // Printed in hex: 1309 is 5 * 256 + 29, which gives "Operation: 0x51d" in the shared block.
    r->lOper = 1309;
    r->pstSub = cs;
    r->pstNode = expr;
    r->lAttOff = e->lResltAttOff;
    r->lResSel = kit.word();
    r->sNumVals = 1;
    r->astVals()[0] = {0, integerT, kit.constant(integerT, std::string(16, '\0'))};

    qepNode* qry = kit.nqry(1);
    qepNqryso* q = qry->op.pstNqryso;
    q->pstSub = restr;
    q->astCols()[0].lDataType = integerT;
    q->astCols()[0].lDomId = TEMP_DOM_INTEGER;
    q->astCols()[0].lAttOff = e->lResltAttOff;

    qepNode* root = kit.n2ql(1, qry);
    qepN2QLColso& col = root->op.pstN2qlso->astCols()[0];
    col.lDataType = integerT;
    col.lDispSize = 11;
    col.lDomId = TEMP_DOM_INTEGER;
    col.lAttOff = e->lResltAttOff;
    // The last allocation in thread memory, at the expected offset 1352. An allocation added
    // earlier in this function would shift it and every later offset in the expected text.
    col.lResOff = kit.buffer(16);
    return root;
  }

  // Opens, fetches twice and closes the small plan under the trace bits.
  std::string runSmallPlan(int64_t bits) {
    // The kit is declared before the run that is built from it, so it is destroyed after it.
    // Building happens outside capture and with the bits still off, so the returned text begins
    // with the start of the execution.
    QepKit kit;
    qepNode* root = smallPlan(kit);
    QepRun run(&env_, kit, root);
    xTraceLevel = bits;
    env_.shUseNewEngine |= 0x8;  // a plan is executing: row counts are asked while statistics are wanted
    std::string text = capture([&] {
      // The local variable run hides the fixture's method of that name, hence this->run. The
      // method reports whether an error was raised, so a failing step shows up as a test failure
      // with its message and not as a shorter trace.
      EXPECT_FALSE(this->run([&] {
                     run.open();
                     run.fetch();
                     run.fetch();
                     run.close();
                   }).raised)
          << standinLastCond().text;
    });
    // The level goes back to zero so that the run's destruction is not traced, and only the 0x8
    // bit is cleared, which leaves the other engine bits as they were. A test may therefore call
    // this function more than once, with different bits.
    xTraceLevel = 0;
    env_.shUseNewEngine &= ~0x8;
    return mask(text);
  }

  FILE* trace_ = nullptr;
};

// The headers every run writes, in order, with the listing at N2QL's close.
const char* const kHeadersOpen =
    "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+\n"
    "+       QEP Execution Start       +\n"
    "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+\n"
    "+-+-+-+ 07 -> N2QL: QEPSTART +-+-+-+\n";

// The small plan opened, fetched twice and closed under bits 0x110.
const char* const kSmallPlanWithStateObjects = R"golden(+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
+       QEP Execution Start       +
+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
+-+-+-+ 07 -> N2QL: QEPSTART +-+-+-+
------- N2QL Shared State Object -------
Node: 0x@
Thread Struct Off: 1200
Order By Flag: 0
Temp Rid Off: 0
Sub Node: 0x@
Number of Projections: 1
[0] Flags: 0x0
[0] Type: 0x2080000
[0] Display Size: 11
[0] Dom Id: TEMP_DOM_INTEGER
[0] Att Off: 208
[0] Sel Off: 0
[0] Result Off: 1352
+-+-+-+ 07 -> NCASE: QEPSTART +-+-+-+
------- NCASE Shared State Object -------
Node: 0x@
Thread Struct Off: 440
Sub Node: 0x0
Result Dom Id: TEMP_DOM_INTEGER
Result Att Off: 560
Expr Sel Off: 576
Sel Off: 592
Att Off: 0
Number Of Cases: 2
[0] Pred Sub Node: 0x0
[0] Pred Sel Off: 608
[0] Flags: 0x1
[0] Const Off: 16
[0] Type: 0x2080000
[0] Att Off: 0
[0] Sub Node: 0x0
[1] Pred Sub Node: 0x0
[1] Pred Sel Off: 0
[1] Flags: 0x0
[1] Const Off: 0
[1] Type: 0x2080000
[1] Att Off: 624
[1] Sub Node: 0x0
+-+-+-+ 07 <- NCASE: QEPSTART +-+-+-+
+-+-+-+ 07 -> NEXPR: QEPSTART +-+-+-+
------- NEXPR Shared State Object -------
Node: 0x@
Thread Struct Off: 120
Operator: 0x242
Result Type: 0x2080000
Result Dom Id: TEMP_DOM_NATIVE
Result Att Off: 208
Sel Off: 224
Result Rid Off: 240
Multi Exp Off: 256
Number Of Parameters: 2
[0] Flags: 0x1
[0] Constant Off: 0
[0] Type: 0x2080000
[0] Att Off: 0
[0] Sub Node: 0x0
[1] Flags: 0x0
[1] Constant Off: 0
[1] Type: 0x2080000
[1] Att Off: 312
[1] Sub Node: 0x0
+-+-+-+ 07 <- NEXPR: QEPSTART +-+-+-+
+-+-+-+ 07 -> NCNSCMP: QEPSTART +-+-+-+
------- NCNSCMP Shared State Object -------
Node: 0x@
Thread Struct Off: 752
Sub Node: 0x@
Operation: 0x51d
Flags: 0x0
Att Off: 208
Sel Off: 0
Att Sub Node: 0x@
Result Sel Off: 840
Number Of Vals: 1
[0] Flags: 0x0
[0] Type: 0x2080000
[0] Val Off: 32
+-+-+-+ 07 <- NCNSCMP: QEPSTART +-+-+-+
+-+-+-+ 07 -> NQRY: QEPSTART +-+-+-+
------- NQRY Shared State Object -------
Node: 0x@
Thread Struct Off: 968
Const Buff Off: 0
Query Sel Off: 0
Query Rid Off: 0
Where Sub Node: 0x@
Group Sub Node: 0x0
Having Sub Node: 0x0
Distinct Sub Node: 0x0
Sample Sub Node: 0x0
Order Sub Node: 0x0
Fetch First Sub Node: 0x0
Semi Join Sub Node: 0x0
Multi Compose Sub Node: 0x0
Multi Post Join Exp Sub Node: 0x0
Multi Aggregate Sub Node: 0x0
Multi Post Having Exp Sub Node: 0x0
Number Of Projections: 1
[0] Flags: 0x0
[0] Type: 0x2080000
[0] Dom Id: TEMP_DOM_INTEGER
[0] Att Off: 208
[0] Sel Off: 0
[0] Att Sub Node: 0x0
+-+-+-+ 07 <- NQRY: QEPSTART +-+-+-+
------- N2QL Thread State Object -------
Node: 0x@
State: 0x0
Flags: 0x0
Row Number: 0
Number Of Rows: 0
+-+-+-+ 07 <- N2QL: QEPSTART +-+-+-+
+-+-+-+ 07 -> NCASE: QEPFETCH +-+-+-+
------- NCASE Thread State Object -------
Node: 0x@
Result Rid: 4401
When Sel: 4402
Result Att: 4403
Expr Sel: 0
Sel: 4104
Att: 0
[0] Pred Sel: 4105
[0] Val Ptr: 0x@
[0] Conv Ptr: 0x0
[1] Att: 4106
+-+-+-+ 07 <- NCASE: QEPFETCH +-+-+-+
+-+-+-+ 07 -> NEXPR: QEPFETCH +-+-+-+
------- NEXPR Thread State Object -------
Node: 0x@
Result Rid: 4102
Result Att: 4201
Sel: 4101
[0] Val Ptr: 0x@
[0] Conv Ptr: 0x0
[1] Att: 4103
Multi Exp Count: 2
Multi Exp dsts: 4301
Multi Exp ddoms: 4302
Multi Exp srcs: 0x0
Multi Exp sels: 0x0
Multi Exp exprops: 0x0
+-+-+-+ 07 <- NEXPR: QEPFETCH +-+-+-+
+-+-+-+ 07 -> NCNSCMP: QEPFETCH +-+-+-+
------- NCNSCMP Thread State Object -------
Node: 0x@
State: 0x0
Temp Rid: 0
Dom Vals Col: 0
Result Sel Col: 0
Att: 0
Att Sel: 0
Result Sel: 0
+-+-+-+ 07 <- NCNSCMP: QEPFETCH +-+-+-+
+-+-+-+ 07 -> NQRY: QEPFETCH +-+-+-+
------- NQRY Thread State Object -------
Node: 0x@
Number Of Rows: 0
[0] Att: 0
[0] Sel: 0
+-+-+-+ 07 <- NQRY: QEPFETCH +-+-+-+
+-+-+-+ 07 -> NCASE: QEPFETCH +-+-+-+
------- NCASE Thread State Object -------
Node: 0x@
Result Rid: 4401
When Sel: 4402
Result Att: 4403
Expr Sel: 0
Sel: 4104
Att: 0
[0] Pred Sel: 4105
[0] Val Ptr: 0x@
[0] Conv Ptr: 0x0
[1] Att: 4106
+-+-+-+ 07 <- NCASE: QEPFETCH +-+-+-+
+-+-+-+ 07 -> NEXPR: QEPFETCH +-+-+-+
------- NEXPR Thread State Object -------
Node: 0x@
Result Rid: 4102
Result Att: 4201
Sel: 4101
[0] Val Ptr: 0x@
[0] Conv Ptr: 0x0
[1] Att: 4103
Multi Exp Count: 2
Multi Exp dsts: 4301
Multi Exp ddoms: 4302
Multi Exp srcs: 0x0
Multi Exp sels: 0x0
Multi Exp exprops: 0x0
+-+-+-+ 07 <- NEXPR: QEPFETCH +-+-+-+
+-+-+-+ 07 -> NCNSCMP: QEPFETCH +-+-+-+
------- NCNSCMP Thread State Object -------
Node: 0x@
State: 0x0
Temp Rid: 0
Dom Vals Col: 0
Result Sel Col: 0
Att: 0
Att Sel: 0
Result Sel: 0
+-+-+-+ 07 <- NCNSCMP: QEPFETCH +-+-+-+
+-+-+-+ 07 -> NQRY: QEPFETCH +-+-+-+
------- NQRY Thread State Object -------
Node: 0x@
Number Of Rows: 0
[0] Att: 0
[0] Sel: 0
+-+-+-+ 07 <- NQRY: QEPFETCH +-+-+-+
+-+-+-+ 07 -> N2QL: QEPCLOSE +-+-+-+

Dump of Execution tree QEPCLOSE
  + Query acc time: (@)
  \--+ Query: Pregroup
     \--+ Restriction acc time: (@)
        |--+ Case acc time: (@)
        \--+ Arithmetic expr acc time: (@)
End of Dump of Execution tree

+-+-+-+ 07 -> NCASE: QEPCLOSE +-+-+-+
+-+-+-+ 07 <- NCASE: QEPCLOSE +-+-+-+
+-+-+-+ 07 -> NEXPR: QEPCLOSE +-+-+-+
+-+-+-+ 07 <- NEXPR: QEPCLOSE +-+-+-+
+-+-+-+ 07 -> NCNSCMP: QEPCLOSE +-+-+-+
+-+-+-+ 07 <- NCNSCMP: QEPCLOSE +-+-+-+
+-+-+-+ 07 -> NQRY: QEPCLOSE +-+-+-+
+-+-+-+ 07 <- NQRY: QEPCLOSE +-+-+-+
+-+-+-+ 07 <- N2QL: QEPCLOSE +-+-+-+

)golden";

TEST_F(Dump, PlanTracedAloneWritesOneHeaderPairPerNodeAndOperation) {
  // The text of one fetch, used twice in the expected trace because the plan is fetched twice. It
  // has no N2QL line, as the result node writes no header during fetch, and each child's pair is
  // complete before its parent's begins.
  const std::string fetch =
      "+-+-+-+ 07 -> NCASE: QEPFETCH +-+-+-+\n"
      "+-+-+-+ 07 <- NCASE: QEPFETCH +-+-+-+\n"
      "+-+-+-+ 07 -> NEXPR: QEPFETCH +-+-+-+\n"
      "+-+-+-+ 07 <- NEXPR: QEPFETCH +-+-+-+\n"
      "+-+-+-+ 07 -> NCNSCMP: QEPFETCH +-+-+-+\n"
      "+-+-+-+ 07 <- NCNSCMP: QEPFETCH +-+-+-+\n"
      "+-+-+-+ 07 -> NQRY: QEPFETCH +-+-+-+\n"
      "+-+-+-+ 07 <- NQRY: QEPFETCH +-+-+-+\n";
  const std::string expected = std::string(kHeadersOpen) +
                               "+-+-+-+ 07 -> NCASE: QEPSTART +-+-+-+\n"
                               "+-+-+-+ 07 <- NCASE: QEPSTART +-+-+-+\n"
                               "+-+-+-+ 07 -> NEXPR: QEPSTART +-+-+-+\n"
                               "+-+-+-+ 07 <- NEXPR: QEPSTART +-+-+-+\n"
                               "+-+-+-+ 07 -> NCNSCMP: QEPSTART +-+-+-+\n"
                               "+-+-+-+ 07 <- NCNSCMP: QEPSTART +-+-+-+\n"
                               "+-+-+-+ 07 -> NQRY: QEPSTART +-+-+-+\n"
                               "+-+-+-+ 07 <- NQRY: QEPSTART +-+-+-+\n"
                               "+-+-+-+ 07 <- N2QL: QEPSTART +-+-+-+\n" +
                               fetch + fetch +
                               "+-+-+-+ 07 -> N2QL: QEPCLOSE +-+-+-+\n"
                               "\n"
                               "Dump of Execution tree QEPCLOSE\n"
                               "  + Query acc time: (@)\n"
                               "  \\--+ Query: Pregroup\n"
                               "     \\--+ Restriction acc time: (@)\n"
                               "        |--+ Case acc time: (@)\n"
                               "        \\--+ Arithmetic expr acc time: (@)\n"
                               "End of Dump of Execution tree\n"
                               "\n"
                               "+-+-+-+ 07 -> NCASE: QEPCLOSE +-+-+-+\n"
                               "+-+-+-+ 07 <- NCASE: QEPCLOSE +-+-+-+\n"
                               "+-+-+-+ 07 -> NEXPR: QEPCLOSE +-+-+-+\n"
                               "+-+-+-+ 07 <- NEXPR: QEPCLOSE +-+-+-+\n"
                               "+-+-+-+ 07 -> NCNSCMP: QEPCLOSE +-+-+-+\n"
                               "+-+-+-+ 07 <- NCNSCMP: QEPCLOSE +-+-+-+\n"
                               "+-+-+-+ 07 -> NQRY: QEPCLOSE +-+-+-+\n"
                               "+-+-+-+ 07 <- NQRY: QEPCLOSE +-+-+-+\n"
                               "+-+-+-+ 07 <- N2QL: QEPCLOSE +-+-+-+\n"
                               "\n";
  EXPECT_EQ(runSmallPlan(QEP_TRACE_PLANS), expected);
}

// Each shared block right after the entry header of its start; the thread
// blocks of NEXPR and NCASE (the other kinds: title and node line) right
// before each fetch's exit header; N2QL's thread block before its start's
// exit header; no block at close.
TEST_F(Dump, StateObjectsFollowTheStartEntryAndPrecedeTheFetchExit) {
  // The numbers in the fetch blocks can be followed back: 4101 to 4106 are the values given to
  // kit.word in smallPlan, and the 42xx, 43xx and 44xx ids come from setUpThread. A changed number
  // thus points at the member that was read wrongly.
  EXPECT_EQ(runSmallPlan(QEP_TRACE_PLANS | 0x10), kSmallPlanWithStateObjects);
}

TEST_F(Dump, NothingIsWrittenOrCountedWithTheBitsAndExplainOff) {
  // The untraced run must come first, since the counter is not reset between the two. The second
  // run shows that the counter does rise for the same plan when it is traced, so the zero before
  // it means something.
  EXPECT_EQ(runSmallPlan(0), "");
  EXPECT_EQ(rowSourceCalls, 0);
  runSmallPlan(QEP_TRACE_PLANS);
  EXPECT_GT(rowSourceCalls, 0);
}

// ---- Header, domain and meta lines, on records alone --------------------------------

class Lines : public Dump {
 protected:
  // Dumps one record without any plan behind it: the node and the execution object live on the
  // stack and only the members set here are filled. The record's address is stored through one
  // member of op whatever its kind, so opcode and record type must agree wherever a block is
  // written.
  std::string dump(int64_t opcode, void* record, int64_t sOp, bool bEntry) {
    qepNode node{};
    node.sOpcode = opcode;
    node.op.pstN2qlso = static_cast<qepN2QLso*>(record);
    qepSo so{};
    so.pstCurNode = &node;
    so.pcThrmem = thrmem_;
    so.sOp = sOp;
    return mask(capture([&] { qepDumpQep(&env_, &so, bEntry); }));
  }
  void SetUp() override {
    Dump::SetUp();
    // The user becomes 3 only after the base class has finished its set-up under user 7, so the
    // headers of these tests read "03" and not "07".
    user_ = env_.curusr;
    env_.curusr = 3;
  }
  void TearDown() override {
    // The saved user has to be back before the base class tears down, because memory belongs to
    // the user it was allocated under.
    env_.curusr = user_;
    Dump::TearDown();
  }
  int64_t user_ = 0;
  // The thread record starts here and not at 0, which leaves room below it for single words that a
  // shared record names by offset, such as the one at 200. Words placed above it, like those at
  // 400 to 416, have to lie beyond the end of the record.
  static constexpr int64_t kThreadAt = 256;
  // The alignment is needed because the tests cast addresses inside this buffer to records made of
  // pointers and 64-bit numbers.
  alignas(8) char thrmem_[2048] = {};
};

TEST_F(Lines, HeaderVariants) {
  qepNaggso a{};
  xTraceLevel = QEP_TRACE_PLANS | 0x10;
  // Operation 7 has no name, so the header says UNKNOWN, and no state block is written even though
  // the bit for the blocks is set.
  EXPECT_EQ(dump(QEP_OP_AGGR, &a, 7, true), "+-+-+-+ 03 -> NAGGR: UNKNOWN +-+-+-+\n");
  EXPECT_EQ(dump(QEP_OP_AGGR, &a, 7, false), "+-+-+-+ 03 <- NAGGR: UNKNOWN +-+-+-+\n");
  env_.curusr = -1;
  // The number is padded to two digits without counting the sign: 3 prints as 03, -1 as -01 and 12
  // unchanged.
  EXPECT_EQ(dump(QEP_OP_AGGR, &a, QEPCLOSE, true), "+-+-+-+ -01 -> NAGGR: QEPCLOSE +-+-+-+\n");
  env_.curusr = 12;
  // The record is still an aggregate's while the opcode is the traverse node's. That works because
  // no block is written on entry to this operation, so the record's members do not show.
  EXPECT_EQ(dump(QEP_OP_TRAV, &a, QEPTRAVR, true), "+-+-+-+ 12 -> NTRAV: QEPTRAVR +-+-+-+\n");
  // The N2QL node is silent during fetch; data-change roots have the banner and the empty line.
  EXPECT_EQ(dump(QEP_OP_N2QL, &a, QEPFETCH, true), "");
  qepNdelso d{};
  d.lThread = 64;
  d.lRelId = 77;
  EXPECT_EQ(dump(QEP_OP_DEL, &d, QEPSTART, true),
            "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+\n"
            "+       QEP Execution Start       +\n"
            "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+\n"
            "+-+-+-+ 12 -> NDEL: QEPSTART +-+-+-+\n"
            "------- NDEL Shared State Object -------\n"
            "Node: 0x@\n"
            "Thread Struct Off: 64\n"
            "Flags: 0x0\n"
            "Table Id: 77\n"
            "Temp Rid Off: 0\n"
            "Delete Sel Off: 0\n"
            "Sub Node: 0x0\n");
  // The exit of a data-change root's close is followed by an empty line, the same ending that N2QL
  // has. The aggregate's headers above have no such line.
  EXPECT_EQ(dump(QEP_OP_DEL, &d, QEPCLOSE, false), "+-+-+-+ 12 <- NDEL: QEPCLOSE +-+-+-+\n\n");
  // Suppressed: the headers still (the executors do not call then), no block.
  xSuppressTrace = 1;
  EXPECT_EQ(dump(QEP_OP_DEL, &d, QEPSTART, false), "+-+-+-+ 12 <- NDEL: QEPSTART +-+-+-+\n");
}

TEST_F(Lines, DomainMetaAndEmptyArrays) {
  xTraceLevel = QEP_TRACE_PLANS | 0x10;
  qepNaggso a{};
  a.lThread = 40;
  a.lOper = 0x10;
  a.lDomId = kNative;
  const std::string aggr = dump(QEP_OP_AGGR, &a, QEPSTART, true);
  EXPECT_NE(aggr.find("\nResult Dom Id: TEMP_DOM_NATIVE\n"), std::string::npos) << aggr;

  // The columns lie behind the record, so the bytes for record and three columns are reserved
  // together, aligned for the cast. Starting from zeros matters: members the test does not set are
  // expected as 0 or 0x0.
  alignas(8) char qbytes[sizeof(qepNqryso) + 3 * sizeof(qepNqryColso)] = {};
  auto* q = reinterpret_cast<qepNqryso*>(qbytes);
  q->sNCols = 3;
  // The largest signed 64-bit value prints as TEMP_DOM_INTEGER. With 1234 and kNative in the next
  // two columns, the test covers two named domains and one printed as a plain number.
  q->astCols()[0].lDomId = 0x7FFFFFFFFFFFFFFF;
  q->astCols()[1].lDomId = 1234;
  q->astCols()[1].sFlags = 0x1;  // a constant: its two lines
  q->astCols()[1].lConOff = 88;
  q->astCols()[2].lDomId = kNative;
  q->astCols()[2].sFlags = 0x9;  // a constant expression: three
  const std::string qry = dump(QEP_OP_QRY, q, QEPSTART, true);
  EXPECT_NE(qry.find("\n[0] Dom Id: TEMP_DOM_INTEGER\n"), std::string::npos) << qry;
  EXPECT_NE(qry.find("\n[1] Dom Id: 1234\n"), std::string::npos);
  EXPECT_NE(qry.find("[1] Att Sub Node: 0x0\n[1] Const Att Off: 88\n[1] Const Val Off: 0\n[2] Flags: 0x9\n"),
            std::string::npos)
      << qry;
  EXPECT_NE(qry.find("\n[2] Dom Id: TEMP_DOM_NATIVE\n"), std::string::npos);
  EXPECT_NE(qry.find("[2] Const Val Off: 0\n[2] Const Expr Off: 0\n"), std::string::npos);
  // Column 0 has no flags and must have no constant lines at all. The columns beside it show the
  // other outcomes: 0x1 adds the attribute and value lines, 0x9 adds the expression line to them.
  EXPECT_EQ(qry.find("[0] Const"), std::string::npos);

  alignas(8) char jbytes[sizeof(qepNjndxso) + 2 * sizeof(qepNjndxTabso)] = {};
  auto* j = reinterpret_cast<qepNjndxso*>(jbytes);
  j->lThread = 24;
  j->JoinId = 9001;
  j->sNTabs = 2;
  // A reference that is not there prints by name and any other value as a number, such as 5150.
  // The two blanks after "Meta Att:" belong to the format in both cases.
  j->astMetas()[0].MetaAtt = QEPNJ_NOT_REF;
  j->astMetas()[0].lSelOff = 16;
  j->astMetas()[1].MetaAtt = 5150;
  EXPECT_EQ(dump(QEP_OP_JNDX, j, QEPSTART, true),
            "+-+-+-+ 03 -> NMATJOIN: QEPSTART +-+-+-+\n"
            "------- NMATJOIN Shared State Object -------\n"
            "Node: 0x@\n"
            "Thread Struct Off: 24\n"
            "Join Id: 9001\n"
            "Number Of Metas: 2\n"
            "[0] Meta Off: 0\n"
            "[0] Sel Off: 16\n"
            "[0] Meta Att:  QEPNJ_NOT_REF\n"
            "[0] FK Att Off: 0\n"
            "[0] Sub Node: 0x0\n"
            "[1] Meta Off: 0\n"
            "[1] Sel Off: 0\n"
            "[1] Meta Att:  5150\n"
            "[1] FK Att Off: 0\n"
            "[1] Sub Node: 0x0\n");

  // With no maps the block ends at "Number Of Maps: 0", so a count of zero leaves no line with an
  // index behind it.
  qepNmapso m{};
  m.lThread = 8;
  m.lMapWhat = 0xab;
  EXPECT_EQ(dump(QEP_OP_MAP, &m, QEPSTART, true),
            "+-+-+-+ 03 -> NMAP: QEPSTART +-+-+-+\n"
            "------- NMAP Shared State Object -------\n"
            "Node: 0x@\n"
            "Thread Struct Off: 8\n"
            "Sub Node: 0x0\n"
            "Operation: 0xab\n"
            "Result Rid Off: 0\n"
            "Multi Map Off: 0\n"
            "Number Of Maps: 0\n");

  // The column comparison's operation is the low half of its word; flags and shorts the low 16 bits.
  qepNColcmpso cc{};
  cc.lOper = 0xFFFFFFFF;
  // Five hex digits are stored and four come out: 0x12345 keeps its low 16 bits and prints as
  // 0x2345.
  cc.sFlag1 = 0x12345;
  const std::string colcmp = dump(QEP_OP_COLCMP, &cc, QEPSTART, true);
  EXPECT_NE(colcmp.find("\nOperation: 0xffffffff\nFlags1: 0x2345\n"), std::string::npos) << colcmp;
  qepNsubso sub{};
  // These flags print as a signed decimal number, so -2 stays -2, unlike the hex flags of the
  // column comparison above.
  sub.sFlag = -2;
  EXPECT_NE(dump(QEP_OP_SUB, &sub, QEPSTART, true).find("\nFlags: -2\n"), std::string::npos);
}

// One thread block per kind from records a test fills: members that hold
// values print them, pointer members the words they point to, and the
// "(if ...)" items show once present and once absent.
TEST_F(Lines, ThreadBlocksOfTheKinds) {
  xTraceLevel = QEP_TRACE_PLANS | 0x10;
  uint64_t w[64];
  // Each word holds 5000 plus its index, so an expected number names the pointer that was
  // followed: "Att Sel: 5001" can only come from the member set to &w[1]. Two members mixed up in
  // the dump would show at once.
  for (size_t k = 0; k < 64; k++) w[k] = 5000 + k;
  alignas(8) char shared[1024];
  struct Case {
    int64_t opcode;
    const char* label;
    // The place of lThread differs from kind to kind. Keeping its offset in the table lets the
    // loop store the thread offset as raw bytes without knowing the record's type.
    size_t threadOff;  // of the shared record's lThread
    // Called after both buffers have been cleared and lThread has been stored, and before the
    // dump. What it points the records at must outlive the call, which is why several cases use
    // static objects.
    std::function<void(char* shared, char* thread)> fill;
    const char* lines;
  };
  const Case cases[] = {
      {23, "NCNSCMP", offsetof(qepNrso, lThread),
       [&](char*, char* t) {
         auto* r = reinterpret_cast<qepNrto*>(t);
         r->sState = 2, r->lRelId = 11, r->lDomValsCid = 12, r->lSelCid = 13;
         r->plAtt = &w[0], r->plColSel = &w[1], r->plSel = &w[2];
       },
       "State: 0x2\nTemp Rid: 11\nDom Vals Col: 12\nResult Sel Col: 13\nAtt: 5000\nAtt Sel: 5001\nResult Sel: 5002\n"},
      {24, "NLOGOP", offsetof(qepNlogso, lThread),
       [&](char* s, char* t) {
         reinterpret_cast<qepNlogso*>(s)->sNsubs = 2;
         auto* r = reinterpret_cast<qepNlogto*>(t);
         r->lSelCid = 21;
         // The array has one entry more than there are operands. Entries 0 and 1 are the operands'
         // selections and the entry after them, here 5005, is printed as the node's own "Result
         // Sel".
         r->aplSel()[0] = &w[3], r->aplSel()[1] = &w[4], r->aplSel()[2] = &w[5];
       },
       "Result Sel Col: 21\n[0] Sel: 5003\n[1] Sel: 5004\nResult Sel: 5005\n"},
      {33, "NGRP", offsetof(qepNgrpso, lThread),
       [&](char* s, char* t) {
         auto* g = reinterpret_cast<qepNgrpso*>(s);
         // A non-zero offset in the shared record brings a line and a zero leaves it out. lSelOff
         // is 0, so plSel is not shown although it points at 5008: the expected numbers go from
         // 5007 to 5009.
         g->lResltAttOff = 8, g->lSelOff = 0, g->sNgrps = 2;
         auto* r = reinterpret_cast<qepNgrpto*>(t);
         r->lResltRid = 31, r->lTmpCid = 32;
         r->plResltAtt = &w[6], r->plResltCid = &w[7], r->plSel = &w[8], r->plGrpPressSel = &w[9];
         r->aplGrpAtt()[0] = &w[10], r->aplGrpAtt()[1] = &w[11];
       },
       "Result Rid: 31\nTemp Col: 32\nResult Att: 5006\nResult Col: 5007\nPress Sel: 5009\n[0] Att: 5010\n[1] Att: 5011\n"},
      {35, "NCDST", offsetof(qepNcdso, lThread),
       [&](char* s, char* t) {
         auto* c = reinterpret_cast<qepNcdso*>(s);
         // lSrcSel is an offset the dump follows itself, so 777 is put into thread memory at 200.
         // lFkAtt only switches its line on; the value 5014 comes from plFkAtt. The pointer to
         // 5015 in plMetaAtt has no line in the expected block.
         c->lSrcSel = 200, c->lFkAtt = 16;
         const uint64_t sel = 777;
         memcpy(thrmem_ + 200, &sel, sizeof sel);
         auto* r = reinterpret_cast<qepNcdto*>(t);
         r->plResltAtt = &w[12], r->plResltRid = &w[13], r->plMetaAtt = &w[15], r->plFkAtt = &w[14];
       },
       "Result Att: 5012\nResult Rid: 5013\nSel: 777\nFK Att: 5014\n"},
      {36, "NSELDST", offsetof(qepNseldstso, lThread),
       [&](char* s, char* t) {
         auto* d = reinterpret_cast<qepNseldstso*>(s);
         d->lDstGrpCidOff = 8, d->sNCols = 2;
         auto* r = reinterpret_cast<qepNseldstto*>(t);
         r->lRid = 41, r->lSelRid = 42, r->plDstGrpCid = &w[15];
         r->astCol()[0] = {&w[16], &w[17]}, r->astCol()[1] = {&w[18], &w[19]};
       },
       "Temp Rid: 41\nTemp Sel: 42\nDistinct Grouping Column: 5015\n[0] Att: 5016\n[0] Sel: 5017\n[1] Att: 5018\n"
       "[1] Sel: 5019\n"},
      {38, "NORDER", offsetof(qepNorderso, lThread),
       [&](char* s, char* t) {
         reinterpret_cast<qepNorderso*>(s)->sNCols = 2;
         auto* r = reinterpret_cast<qepNorderto*>(t);
         r->lRid = 51, r->plGrpOrderAtt = &w[20];
         r->astCol()[0] = {&w[21], &w[22]}, r->astCol()[1] = {&w[23], &w[24]};
       },
       "Temp Rid: 51\nGroup Order Att: 5020\n[0] Att: 5021\n[0] Sel: 5022\n[1] Att: 5023\n[1] Sel: 5024\n"},
      {39, "NUNION", offsetof(qepNunionso, lThread),
       [&](char* s, char* t) {
         // The union's columns are reached through a pointer and do not lie behind the record. The
         // array is static because the dump reads the record after this function has returned.
         static qepNunionColso cols[4] = {};
         auto* u = reinterpret_cast<qepNunionso*>(s);
         u->sNSubs = 1, u->sNCols = 2, u->pstCols = cols;
         auto* r = reinterpret_cast<qepNunionto*>(t);
         r->lNumRecs = 61, r->lResultRid = 62;
         r->astCols()[0] = {&w[25], &w[26]}, r->astCols()[1] = {&w[27], &w[28]};
       },
       "Number Of Rows: 61\nResult Rid: 62\n[0] Att: 5025\n[0] Sel: 5026\n[1] Att: 5027\n[1] Sel: 5028\n"},
      {40, "NSEMI", offsetof(qepNsemiso, lThread),
       [&](char*, char* t) {
         auto* r = reinterpret_cast<qepNsemito*>(t);
         r->lRid = 71, r->lSelRel = 72;
         // A missing outer selection still has its line, with 0. Here the null pointer itself is
         // the case being tested, in contrast to the lines that a zero offset removes.
         r->plOuterAtt = &w[29], r->plInnerAtt = &w[30], r->plOuterSel = nullptr, r->plInnerSel = &w[32];
       },
       "Temp Rid: 71\nTemp Sel: 72\nOuter Att: 5029\nInner Att: 5030\nOuter Sel: 0\nInner Sel: 5032\n"},
      {41, "NLINK", offsetof(qepNlinkso, lThread),
       [&](char* s, char* t) {
         reinterpret_cast<qepNlinkso*>(s)->sNCols = 1;
         auto* r = reinterpret_cast<qepNlinkto*>(t);
         r->lRid = 81, r->lSelRel = 82, r->lRows = 83;
         r->astCols()[0] = {&w[33], &w[34], &w[35], &w[36]};
       },
       "Temp Rid: 81\nTemp Sel: 82\nNumber Of Rows: 83\n[0] Proj Att: 5033\n[0] Proj Sel: 5034\n[0] View Att: 5035\n"
       "[0] View Sel: 5036\n"},
      {44, "NWIND", offsetof(qepNwindso, lThread),
       [&](char* s, char* t) {
         // Only the source attribute's offset is set, so "Att: 5039" appears while the source
         // selection, pointing at 5040, gets no line.
         reinterpret_cast<qepNwindso*>(s)->lSourceAttOff = 8;
         auto* r = reinterpret_cast<qepNwindto*>(t);
         r->lResltRid = 91, r->plResltAtt = &w[37], r->plPartnCid = &w[38], r->plSourceAtt = &w[39];
         r->plSourceSel = &w[40];
       },
       "Result Rid: 91\nResult Att: 5037\nPartition Col: 5038\nAtt: 5039\n"},
      {48, "NSAMPLE", offsetof(qepNsampleso, lThread),
       [&](char* s, char* t) {
         reinterpret_cast<qepNsampleso*>(s)->sNCols = 2;
         auto* r = reinterpret_cast<qepNsampleto*>(t);
         r->lResultRel = 95;
         r->astCols()[0] = {&w[40], &w[41]}, r->astCols()[1] = {&w[42], &w[43]};
       },
       "Result Sel: 95\n[0] Att: 5040\n[0] Sel: 5041\n[1] Att: 5042\n[1] Sel: 5043\n"},
      {30, "NCOLCMP", offsetof(qepNColcmpso, lThread),
       [&](char*, char* t) {
         auto* r = reinterpret_cast<qepNcolcmpto*>(t);
         r->lSelRid = 101, r->lSelTmpSid = 102, r->plCol1Att = &w[46], r->plCol2Att = &w[47];
         r->plSel = &w[48], r->plResSel = &w[49];
       },
       "Temp Rid: 101\nTemp Sel: 102\n[0] Att: 5046\n[1] Att: 5047\nResult Sel: 5049\n"},
      {32, "NAGGR", offsetof(qepNaggso, lThread),
       [&](char* s, char* t) {
         static qepMultiAgg agg{};
         agg.Cnt = 3, agg.dsts = 601, agg.ddoms = 602, agg.srcs = 603, agg.grps = 604, agg.sdoms = 605;
         auto* a = reinterpret_cast<qepNaggso*>(s);
         // Three optional parts are switched on at once. The source selection is read from thread
         // memory at offset 200, which holds 888, while the other two offsets merely have to be
         // non-zero, the values coming from plPressAtt and pstMultiAgg.
         a->lSourceSelOff = 200, a->lPressAttOff = 8, a->lMultiAggOff = 8;
         const uint64_t sel = 888;
         memcpy(thrmem_ + 200, &sel, sizeof sel);
         auto* r = reinterpret_cast<qepNaggto*>(t);
         r->plResltAtt = &w[50], r->plSourceAtt = &w[51], r->plGroupCid = &w[52], r->plResltRid = &w[53];
         r->plGrpPressSel = &w[0], r->plPressAtt = &w[54], r->pstMultiAgg = &agg;
       },
       "Result Att: 5050\nAtt: 5051\nGrouping Col: 5052\nResult Rid: 5053\nSel: 888\nPress Att: 5054\n"
       "Multi Agg Count: 3\nMulti Agg dsts: 601\nMulti Agg ddoms: 602\nMulti Agg srcs: 603\nMulti Agg grps: 604\n"
       "Multi Agg sdoms: 605\nMulti Agg aggrops: 0x0\nMulti Agg NoGrpCids: 0x0\n"},
      {34, "NMAP", offsetof(qepNmapso, lThread),
       [&](char* s, char* t) {
         auto* m = reinterpret_cast<qepNmapso*>(s);
         m->sNmaps = 2;
         // Only the first map has a foreign key offset. The second map's pointer to 5063 is
         // therefore left out of the lines, while its null selection still prints as "[1] Sel: 0".
         m->astCols()[0].lFkAtt = 8;
         auto* r = reinterpret_cast<qepNmapto*>(t);
         r->lMulti = 111, r->plResltRid = &w[55];
         r->astCols()[0] = {&w[56], &w[57], &w[58], &w[59], &w[60]};
         r->astCols()[1] = {&w[61], &w[62], &w[63], nullptr, &w[0]};
       },
       "Multi Rid: 111\nResult Rid: 5055\n[0] Att: 5056\n[0] Meta Att: 5057\n[0] FK Att: 5058\n[0] Sel: 5059\n"
       "[0] Values Att: 5060\n[1] Att: 5061\n[1] Meta Att: 5062\n[1] Sel: 0\n[1] Values Att: 5000\n"},
      {28, "NSUB", offsetof(qepNsubso, lThread),
       [&](char* s, char* t) {
         auto* q = reinterpret_cast<qepNsubso*>(s);
         q->lResSel = 8, q->lSubGroupCid = 16, q->sNOutr = 1;
         // The outer references keep offsets in the shared record, and the dump fetches their
         // words from thread memory. The fourth offset, for the outer selection, is left at 0 and
         // prints as 0 instead of dropping its line.
         q->astOuters()[0].lInnerAtt = 400, q->astOuters()[0].lInnerSel = 408, q->astOuters()[0].lOuterAtt = 416;
         for (uint64_t at : {400, 408, 416}) {
           const uint64_t v = at / 8 + 41;  // 91, 92, 93
           memcpy(thrmem_ + at, &v, sizeof v);
         }
         auto* r = reinterpret_cast<qepNsubto*>(t);
         r->lRid = 121, r->lSelRel = 122, r->lSelCid = 123;
         r->plResSel = &w[1], r->plLeftAtt = &w[2], r->plLeftSel = &w[3], r->plSubSel = &w[4], r->plSubAtt = &w[5];
         r->plSubMetaAtt = &w[6], r->plSubGroupCid = &w[7];
       },
       "Result Rid: 121\nResult Sel: 122\nResult Sel Col: 123\nResult: 5001\nLeft Att: 5002\nLeft Sel: 5003\n"
       "Sub Query Sel: 5004\nSub Query Att: 5005\nOuter Ref Grouping Col: 5007\n[0] Inner Att: 91\n"
       "[0] Inner Sel: 92\n[0] Outer Att: 93\n[0] Outer Sel: 0\n"},
      {37, "NQRY", offsetof(qepNqryso, lThread),
       [&](char* s, char* t) {
         auto* q = reinterpret_cast<qepNqryso*>(s);
         // A non-zero conversion offset adds "Const Buff Ptr" and "Const Sel". The small plan has
         // this offset at 0, and its NQRY blocks go straight from the number of rows to the
         // columns.
         q->lConvOff = 8, q->sNCols = 2;
         q->astCols()[1].sFlags = 0x9;
         auto* r = reinterpret_cast<qepNqryto*>(t);
         r->lNumRecs = 131, r->lSelRel = 132;
         r->astCols()[0] = {&w[8], &w[9], nullptr, nullptr, nullptr};
         r->astCols()[1] = {&w[10], nullptr, nullptr, nullptr, &w[11]};
       },
       "Number Of Rows: 131\nConst Buff Ptr: 0x0\nConst Sel: 132\n[0] Att: 5008\n[0] Sel: 5009\n[1] Att: 5010\n"
       "[1] Sel: 0\n[1] Const Att: 5011\n[1] Const Val Ptr: 0x0\n[1] Const Expr Ptr: 0x0\n"},
      {50, "NMULTI", offsetof(qepNmultiOpso, lThread),
       [&](char* s, char* t) {
         static qepMultiMap map{};
         map.Cnt = 2, map.dsts = 701, map.tcols = 702, map.ecols = 703, map.sels = 704;
         // The operation selects what follows the rid. Operation 1 prints the members of the map
         // block, while the next case, with operation 4, ends after "Temp Rid: 152".
         reinterpret_cast<qepNmultiOpso*>(s)->MultiOp = 1;
         auto* r = reinterpret_cast<qepNmultiOpto*>(t);
         r->lRid = 151, r->Op.pstMultiMap = &map;
       },
       "Temp Rid: 151\nMulti Map Count: 2\nMulti Map dsts: 701\nMulti Map tcols: 702\nMulti Map ecols: 703\n"
       "Multi Map sels: 704\n"},
      {50, "NMULTI", offsetof(qepNmultiOpso, lThread),
       [&](char* s, char* t) {
         reinterpret_cast<qepNmultiOpso*>(s)->MultiOp = 4;
         reinterpret_cast<qepNmultiOpto*>(t)->lRid = 152;
       },
       "Temp Rid: 152\n"},
      {51, "NMATJOIN", offsetof(qepNjndxso, lThread),
       [&](char* s, char* t) {
         reinterpret_cast<qepNjndxso*>(s)->sNTabs = 2;
         auto* r = reinterpret_cast<qepNjndxto*>(t);
         // Changes a word shared by all cases: it held 5014, which the NCDST case expects, so this
         // case has to come after that one. The reference value stored here prints by its name.
         w[14] = QEPNJ_TUP_REF;
         r->astMetas()[0] = {&w[12], &w[13], &w[14]};
         // Two null pointers print differently: a missing selection as 0, a missing foreign key
         // attribute as QEPNJ_NOT_REF.
         r->astMetas()[1] = {&w[15], nullptr, nullptr};
       },
       "[0] Meta Att:  5012\n[0] Meta Sel: 5013\n[0] FK Att:  QEPNJ_TUP_REF\n[1] Meta Att:  5015\n[1] Meta Sel: 0\n"
       "[1] FK Att:  QEPNJ_NOT_REF\n"},
      {277, "NINSRT", offsetof(qepNinsertso, lThread),
       [&](char* s, char* t) {
         static qepNode source{};
         auto* i = reinterpret_cast<qepNinsertso*>(s);
         // With a sub node the values come from its columns, so attribute and selection are
         // printed for each. The next case has none and prints "[0] Val: 0x0", the pointer to a
         // value. The dump shows nothing of the node itself, so an empty one will do.
         i->sNvals = 1, i->pstSub = &source;
         auto* r = reinterpret_cast<qepNinsto*>(t);
         r->lTmpSel = 161, r->lSelRel = 162, r->lXlatRid = 163, r->lInsertRows = 7;
         r->astCols()[0] = {nullptr, &w[16], &w[17]};
       },
       "Temp Sel: 161\nAssign Sel: 162\nTranslate Rid: 163\nRows Inserted 7\n[0] Val Att: 5016\n[0] Val Sel: 5017\n"},
      {277, "NINSRT", offsetof(qepNinsertso, lThread),
       [&](char* s, char* t) {
         auto* i = reinterpret_cast<qepNinsertso*>(s);
         i->sNvals = 1, i->lTempOff = 8;
         auto* r = reinterpret_cast<qepNinsto*>(t);
         r->plTemp = &w[18], r->lInsertRows = 1;
       },
       "Temp Sel: 0\nAssign Sel: 0\nTranslate Rid: 0\nTemp Rid: 5018\nRows Inserted 1\n[0] Val: 0x0\n"},
      {279, "NUPD", offsetof(qepNupdso, lThread),
       [&](char* s, char* t) {
         auto* u = reinterpret_cast<qepNupdso*>(s);
         u->lMetaAttOff = 8, u->sNcols = 2;
         // The flags choose the form of each column's lines: 0x1 gives the single value pointer,
         // 0x8 gives the attribute and selection, 5021 and 5022.
         u->astCols()[0].sFlags = 0x1;
         u->astCols()[1].sFlags = 0x8;
         auto* r = reinterpret_cast<qepNupdto*>(t);
         r->plSel = &w[19], r->plMetaAtt = &w[20], r->lSelRid = 171, r->lXlatRid = 172, r->lValSel = 173;
         r->astCols()[1] = {nullptr, &w[21], &w[22]};
       },
       "Update Sel: 5019\nUpdate From Meta Att: 5020\nTemp Sel: 171\nTranslate Rid: 172\nVal Sel: 173\n"
       "Conversion Ptr: 0x0\nExpression Ptr: 0x0\nBlob Ptr: 0x0\n[0] Val: 0x0\n[1] Val Att: 5021\n[1] Val Sel: 5022\n"},
      {26, "NJOIN", offsetof(qepNjso, lThread),
       [&](char* s, char* t) {
         static qepNjTabso stabs[1] = {};
         static qepNjTabto ttabs[1] = {};
         auto* j = reinterpret_cast<qepNjso*>(s);
         j->sNKeys = 1, j->lFkInnrOff = 8, j->sNtravs = 1, j->astTables = stabs;
         auto* r = reinterpret_cast<qepNjto*>(t);
         r->lRid = 181, r->lMetaRel = 182, r->lSelRel = 183, r->lJSid = 184;
         r->astKeys()[0] = {&w[23], &w[24], &w[25], &w[26]};
         // Overwrites the word that held 5027, which the NUNION case expects, so this case must
         // stay after it in the table.
         w[27] = QEPNJ_MAP_REF;
         r->plMetaOutrAtt = &w[27], r->plMetaInnrAtt = &w[28], r->plFkOutrAtt = &w[29], r->plFkInnrAtt = &w[30];
         r->plFkJoinAtt = nullptr;
         ttabs[0] = {&w[31], &w[32]};
         // Unlike the keys, which lie behind the record, the tables are reached through pointers
         // in both records. Both arrays are static so that they still exist when the dump reads
         // them.
         r->astTables = ttabs;
       },
       "Temp Rid: 181\nCompound Rid: 182\nCompound Sel: 183\nJoin Sel: 184\n[0] Outer Att: 5023\n[0] Inner Att: 5024\n"
       "[0] Outer Sel: 5025\n[0] Inner Sel: 5026\nOuter Att:  QEPNJ_MAP_REF\nInner Att:  5028\nFK Inner Att: 5030\n"
       "FK Join Att: QEPNJ_NOT_REF\n[0] Meta: 5031\n[0] Sel: 5032\n"},
      {27, "NTRAV", offsetof(qepNtrso, lThread),
       [&](char* s, char* t) {
         reinterpret_cast<qepNtrso*>(s)->sNtravs = 1;
         auto* r = reinterpret_cast<qepNtrto*>(t);
         r->lRid = 191, r->plNewFk = &w[33];
         // The last two entries are values and not pointers: 77 prints as the number, and 0 prints
         // as QEPNJ_NOT_REF.
         r->astTables()[0] = {&w[34], &w[35], &w[36], nullptr, 77, 0};
       },
       "Temp Rid: 191\nFk Att: 5033\n[0] Original Meta Att: 77\n[0] Original FK Att: QEPNJ_NOT_REF\n"
       "[0] Join Att: 5034\n[0] Meta Att: 5035\n[0] FK Att: 5036\n[0] Sel: 0\n"},
      {278, "NDEL", offsetof(qepNdelso, lThread),
       [&](char* s, char* t) {
         reinterpret_cast<qepNdelso*>(s)->lTempOff = 8;
         auto* r = reinterpret_cast<qepNdelto*>(t);
         r->plSel = nullptr, r->plTemp = &w[45];
       },
       "Delete Sel: 0\nTemp Rid: 5045\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Many expected blocks rely on a line being absent, which holds only if nothing is left over
    // from the case before. Both buffers are therefore cleared each time, and the thread offset is
    // stored again afterwards, as clearing wipes it too.
    memset(shared, 0, sizeof shared);
    memset(thrmem_, 0, sizeof thrmem_);
    memcpy(shared + c.threadOff, &kThreadAt, sizeof kThreadAt);
    c.fill(shared, thrmem_ + kThreadAt);
    EXPECT_EQ(dump(c.opcode, shared, QEPFETCH, false),
              std::string("------- ") + c.label + " Thread State Object -------\nNode: 0x@\n" + c.lines +
                  "+-+-+-+ 03 <- " + c.label + ": QEPFETCH +-+-+-+\n");
  }

  // The traverse node's traverse operation: "Node:" and each table's maps.
  memset(shared, 0, sizeof shared);
  memset(thrmem_, 0, sizeof thrmem_);
  auto* trav = reinterpret_cast<qepNtrso*>(shared);
  trav->lThread = kThreadAt, trav->sNtravs = 2;
  auto* travto = reinterpret_cast<qepNtrto*>(thrmem_ + kThreadAt);
  // The first pointer is the join attribute and the second the meta attribute, but this operation
  // prints the meta attribute first: 5002 before 5001.
  travto->astTables()[0] = {&w[1], &w[2], nullptr, nullptr, 0, 0};
  travto->astTables()[1] = {&w[3], &w[4], nullptr, nullptr, 0, 0};
  EXPECT_EQ(dump(27, shared, QEPTRAVR, false),
            "Node: 0x@\n[0] Meta Att: 5002\n[0] Join Att: 5001\n[1] Meta Att: 5004\n[1] Join Att: 5003\n"
            "+-+-+-+ 03 <- NTRAV: QEPTRAVR +-+-+-+\n");

  // N2QL's thread block ends its start: without rows it stops at the count.
  memset(shared, 0, sizeof shared);
  memset(thrmem_, 0, sizeof thrmem_);
  auto* n2ql = reinterpret_cast<qepN2QLso*>(shared);
  n2ql->lThread = kThreadAt, n2ql->sNCols = 1, n2ql->lTempOff = 8;
  auto* n2qlto = reinterpret_cast<qepN2QLto*>(thrmem_ + kThreadAt);
  n2qlto->sState = 1, n2qlto->sFlags = 0x4, n2qlto->lRecNum = 3;
  n2qlto->plTemp = &w[5];
  n2qlto->astCols()[0] = {&w[6], &w[7], nullptr, nullptr};
  const std::string head = "------- N2QL Thread State Object -------\nNode: 0x@\nState: 0x1\nFlags: 0x4\nRow Number: 3\n";
  const std::string exit = "+-+-+-+ 03 <- N2QL: QEPSTART +-+-+-+\n";
  EXPECT_EQ(dump(22, shared, QEPSTART, false), head + "Number Of Rows: 0\n" + exit);
  // Once there are rows, the buffer figures, the temporary rid and the columns follow the count.
  // The rid line needs lTempOff, set above; with a count of 0 even that was not printed.
  n2qlto->lNumRecs = 9, n2qlto->lBuffInd = 2, n2qlto->lBuffRecs = 4;
  EXPECT_EQ(dump(22, shared, QEPSTART, false),
            head + "Number Of Rows: 9\nBuffer Index: 2\nNumber Of Buffer Rows: 4\nBuffer: 0x0\nTemp Rid: 5005\n"
                   "[0] Att: 5006\n[0] Sel: 5007\n[0] Result Ptr: 0x0\n" + exit);
  EXPECT_EQ(dump(22, shared, QEPFETCH, false), "");
}

// The remote node's statement text reaches the trace file only, and not
// even that under data protection.
TEST_F(Lines, TheRemoteNodesStatementStaysOffStandardOutput) {
  xTraceLevel = QEP_TRACE_PLANS | 0x10;
  uint64_t w[2] = {5100, 5101};
  alignas(8) char shared[sizeof(qepNremoteso) + sizeof(qepNremoteColso)] = {};
  auto* so = reinterpret_cast<qepNremoteso*>(shared);
  so->lThread = kThreadAt, so->sNCols = 1;
  auto* to = reinterpret_cast<qepNremoteto*>(thrmem_ + kThreadAt);
  // Checks at compile time that the record and its one column fit into what is left of the thread
  // memory behind offset 256, which is 2048 - 256 = 1792 bytes.
  static_assert(sizeof(qepNremoteto) + sizeof(qepNremoteColto) <= sizeof(thrmem_) - kThreadAt);
  to->lRid = 141, to->lSelRel = 142, to->pcSqlQuery = "SELECT A FROM T WHERE B = 'secret'";
  to->astCols()[0].plAtt = &w[0], to->astCols()[0].plSel = &w[1];
  qepNode node{};
  node.sOpcode = QEP_OP_REMOTE;
  node.op.pstN2qlso = reinterpret_cast<qepN2QLso*>(so);
  qepSo plan{};
  plan.pstCurNode = &node;
  plan.pcThrmem = thrmem_;
  plan.sOp = QEPFETCH;
  // Reads the file and the standard output separately, since capture would fail on texts that
  // differ. The file is emptied at the end of each round so that the second round does not read
  // the first one's text.
  for (const bool pci : {false, true}) {
    SCOPED_TRACE(pci ? "data protection" : "plain");
    PCI_Enabled = pci;
    testing::internal::CaptureStdout();
    qepDumpQep(&env_, &plan, false);
    const std::string out = testing::internal::GetCapturedStdout();
    fflush(trace_);
    rewind(trace_);
    std::string file;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, trace_)) > 0;) file.append(buf, n);
    rewind(trace_);
    EXPECT_EQ(ftruncate(fileno(trace_), 0), 0);
    const std::string head = "------- NREMOTE Thread State Object -------\nNode: 0x@\nTemp Rid: 141\nTemp Sel: 142\n";
    const std::string tail = "Fetch Ptr: 0x0\nLoad Buff: 0x0\n[0] Att: 5100\n[0] Sel: 5101\n[0] Fetch Ptr: 0x0\n"
                             "+-+-+-+ 03 <- NREMOTE: QEPFETCH +-+-+-+\n";
    const std::string sql = pci ? "<protected>" : "SELECT A FROM T WHERE B = 'secret'";
    EXPECT_EQ(mask(file), head + "SQL: " + sql + "\n" + tail);
    // Standard output has no SQL line in either round, not even the "<protected>" that the file
    // gets in place of the statement.
    EXPECT_EQ(mask(out), head + tail);
  }
  // The setting would otherwise carry over into later tests. The checks in the loop are EXPECTs,
  // which do not leave the function when they fail, so this line is still reached after a failed
  // comparison.
  PCI_Enabled = 0;
}

TEST_F(Lines, AnOpcodeOutsideTheKindsIsAnInternalInconsistency) {
  // In this style the child process starts the test program afresh and runs just this test,
  // instead of going on from a fork of the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  qepNaggso a{};
  // The empty pattern matches any message, so the test asks only that the process ends. 25 lies
  // between the logical operator's 24 and the join's 26.
  EXPECT_DEATH(dump(25, &a, QEPSTART, true), "");
}

// ---- The raw listing ------------------------------------------------------------------

class Listing : public Dump {
 protected:
  qepNode* leaf(QepKit& kit) { return kit.cdstar(TEMP_DOM_INTEGER, 0, 0, 0); }
  // Marks the node's record in the run: a completed fetch with rows, a
  // fetch under way, or nothing.
  static void fetched(QepRun& run, qepNode* mapped, uint64_t rows, bool complete = true) {
    // The node must be one of the run's own, reached from its pstRoot, because the statistics are
    // found through that node's lStatsOffset in the run's thread memory.
    auto* st = reinterpret_cast<qepNstatsto*>(run.thr() + mapped->lStatsOffset);
    st->bExeStarted = 1;
    // The two marks together decide the line at close. Started and complete gives the time and, if
    // known, the rows; started alone adds ***CURRENT*** and leaves the rows out; neither gives the
    // bare name.
    st->bExeComplete = complete ? 1 : 0;
    st->Rows = rows;
  }
  std::string list(QepRun& run, int64_t sOp = QEPCLOSE) {
    qepSo* so = run.so();
    so->sOp = sOp;
    qepNode* before = so->pstCurNode;
    std::string text = capture([&] { qepDumpTraverse(&env_, so, true); });
    // The listing must not move the current node, since an execution goes on from there after the
    // listing is written.
    EXPECT_EQ(so->pstCurNode, before);
    return mask(text);
  }
};

TEST_F(Listing, DrawsEveryPatternWithItsStatistics) {
  QepKit kit;
  // Query: Pregroup a logical operator over three operands; Grouping a group
  // with one group and no grouping sub node; Project a CASE node (operand
  // and one branch) and a multi node of an unknown operation.
  qepNode* logop = kit.node(QEP_OP_LOGOP, sizeof(qepNlogso) + 3 * sizeof(qepNlogsubso));
  qepNlogso* l = logop->op.pstNlogso;
  l->lThread = kit.state(15, 3);
  l->sNsubs = 3;
  l->lOper = 81;
  l->lResSelOff = kit.word();
  // The first two operands are plain leaves and the third is a node with a child of its own. This
  // way both the inner branch mark "|--+" and the last one "\\--+" are drawn, the latter with a
  // further level below it.
  for (int i = 0; i < 2; i++) l->astExprSubs()[i] = {0, leaf(kit), kit.word()};
  qepNode* map = kit.node(QEP_OP_MAP, sizeof(qepNmapso));
  map->op.pstNmapso->lThread = kit.state(34, 0);
  map->op.pstNmapso->pstSub = leaf(kit);
  l->astExprSubs()[2] = {0, map, kit.word()};
  qepNode* grp = kit.node(QEP_OP_GRP, sizeof(qepNgrpso) + sizeof(qepNgroup));
  qepNgrpso* g = grp->op.pstNgrpso;
  g->sNgrps = 1;
  g->lThread = kit.state(33, 1);
  g->lResltAttOff = kit.word();
  g->lResltCidOff = kit.word();
  g->astNgrp()[0].lGrpAttOff = kit.word();
  qepNode* cs = kit.ncase(1, TEMP_DOM_INTEGER);
  cs->op.pstNcaseso->pstNode = leaf(kit);
  cs->op.pstNcaseso->astWhens()[0].pstWhen = leaf(kit);
  cs->op.pstNcaseso->astWhens()[0].pstNode = leaf(kit);
  // Operation 4 is not one the listing names, so the drawing ends with the operands, both marked
  // "|--+". A multi node of a known operation gets one more line at the end, as the next test
  // shows with "multiEXP".
  qepNode* multi = kit.multi(4, kit.buffer(48), {leaf(kit), leaf(kit)});
  qepNode* qry = kit.nqry(2);
  qepNqryso* q = qry->op.pstNqryso;
  q->pstSub = logop;
  q->pstGroup = grp;
  q->astCols()[0].pstNode = cs;
  q->astCols()[1].pstNode = multi;
  qepNode* root = kit.n2ql(0, qry);
  QepRun run(&env_, kit, root);

  qepSo* so = run.so();
  // The nodes built with the kit are not used from here on. The marks have to go on the run's
  // nodes, so these are looked up again by walking down from its root.
  qepNode* mq = so->pstRoot->op.pstN2qlso->pstSub;
  qepNode* ml = mq->op.pstNqryso->pstSub;
  fetched(run, mq, 12);
  // An unknown count leaves the figure out, whereas the real count of 0 on the first operand
  // prints as "(rows 0)". The second operand is never marked and shows no time either.
  fetched(run, ml, QEP_ROWS_UNKNOWN);
  fetched(run, ml->op.pstNlogso->astExprSubs()[0].pstNode, 0);
  fetched(run, ml->op.pstNlogso->astExprSubs()[2].pstNode, 5, false);  // under way: no rows
  EXPECT_EQ(list(run),
            "\n"
            "Dump of Execution tree QEPCLOSE\n"
            "  + Query acc time: (@)(rows 12)\n"
            "  |--+ Query: Pregroup\n"
            "  |  \\--+ Logical Op acc time: (@)\n"
            "  |     |--+ Count distinct * acc time: (@)(rows 0)\n"
            "  |     |--+ Count distinct *\n"
            "  |     \\--+ Col map ***CURRENT*** acc time: (@)\n"
            "  |        \\--+ Count distinct *\n"
            "  |--+ Query: Grouping\n"
            "  |  \\--+ Group\n"
            "  |       Number Of Grouping columns: 1\n"
            "  |--+ Query: Project\n"
            "  |  \\--+ Case\n"
            "  |     |--+ Case: case expression\n"
            "  |     |  \\--+ Count distinct *\n"
            "  |     |--+ Case: when\n"
            "  |     |  \\--+ Count distinct *\n"
            "  |     \\--+ Case: then\n"
            "  |        \\--+ Count distinct *\n"
            "  \\--+ Query: Project\n"
            "     \\--+ Multi\n"
            "        |--+ Count distinct *\n"
            "        |--+ Count distinct *\n"
            "End of Dump of Execution tree\n"
            "\n");
  // Other operations: the start's marker, and the plan from the current node.
  so->pstCurNode = ml;
  // At a start the statistics do not count: every line ends in TBE, even for the nodes marked as
  // fetched above. The false argument makes the drawing begin at the logical operator instead of
  // the query.
  so->sOp = QEPSTART;
  EXPECT_EQ(mask(capture([&] { qepDumpTraverse(&env_, so, false); })),
            "\n"
            "Dump of Execution tree QEPSTART\n"
            "  + Logical Op TBE \n"
            "  |--+ Count distinct * TBE \n"
            "  |--+ Count distinct * TBE \n"
            "  \\--+ Col map TBE \n"
            "     \\--+ Count distinct * TBE \n"
            "End of Dump of Execution tree\n"
            "\n");
}

TEST_F(Listing, NotesOperationsAndTheMultiNodesLine) {
  QepKit kit;
  qepNode* aggr = kit.aggr(0x305, TEMP_DOM_INTEGER, kit.word(), 0, 0, 0, 0, leaf(kit));
  qepNode* del = kit.node(QEP_OP_DEL, sizeof(qepNdelso));
  del->op.pstNdelso->lThread = kit.state(11, 0);
  qepNode* sample = kit.node(QEP_OP_SAMPLE, sizeof(qepNsampleso));
  sample->op.pstNsampleso->lThread = kit.state(48, 0);
  qepNode* multi = kit.multi(2, kit.buffer(48), {aggr, sample});
  qepNode* root = kit.n2ql(0, multi);
  QepRun run(&env_, kit, root);
  // At the start the aggregate adds its operation in hex. The listings below for other operations
  // do not have that line.
  EXPECT_EQ(list(run, QEPSTART),
            "\n"
            "Dump of Execution tree QEPSTART\n"
            "  + Multi TBE \n"
            "  |--+ Aggr TBE \n"
            "  |  | Operation: 0x305\n"
            "  |  \\--+ Count distinct * TBE \n"
            "  |--+ Sample TBE \n"
            "  |    Sample: no obvious children\n"
            "  \\--+ multiEXP\n"
            "End of Dump of Execution tree\n"
            "\n");
  // For this operation the title has neither a name nor a line end, so the first node follows on
  // the title's own line.
  EXPECT_EQ(list(run, QEPTRAVR),
            "\n"
            "Dump of Execution tree   + Multi QEPTRAVR \n"
            "  |--+ Aggr QEPTRAVR \n"
            "  |  \\--+ Count distinct * QEPTRAVR \n"
            "  |--+ Sample QEPTRAVR \n"
            "  |    Sample: no obvious children\n"
            "  \\--+ multiEXP\n"
            "End of Dump of Execution tree\n"
            "\n");
  // 24 is the length of the title up to that point, one line break and the 23 characters of "Dump
  // of Execution tree ". The first node must start right there, with no operation name in between.
  EXPECT_EQ(list(run, 9).find("  + Multi UNKNOWN \n"), 24u);
  // At a fetch the aggregate shows its ids, and its multi block's count.
  qepNode* mapped = run.so()->pstRoot->op.pstN2qlso->pstSub->op.pstNmultiso->pstSub()[0];
  qepNaggso* a = mapped->op.pstNaggso;
  auto* t = reinterpret_cast<qepNaggto*>(run.thr() + a->lThread);
  uint64_t ids[4] = {11, 12, 13, 14};
  qepMultiAgg block{};
  block.Cnt = 3;
  // No executor has run, so the aggregate's pointers are still unset and have to be aimed at known
  // ids before a fetch is listed. Distinct numbers show which member each part of the line reads.
  t->plResltAtt = &ids[0], t->plSourceAtt = &ids[1], t->plGroupCid = &ids[2], t->plResltRid = &ids[3];
  const std::string plain = list(run, QEPFETCH);
  EXPECT_NE(plain.find("  |  | Dst Att: 11, Att: 12, Group Col: 13, Dst Rid: 14, \n"), std::string::npos) << plain;
  // The run's own record is changed, so the second listing sees it. The non-zero offset and the
  // pointer in the thread record go together: the count 3 is then appended to the same line.
  a->lMultiAggOff = 8;
  t->pstMultiAgg = &block;
  const std::string withBlock = list(run, QEPFETCH);
  EXPECT_NE(withBlock.find("Dst Rid: 14, Multi Agg Count: 3\n"), std::string::npos) << withBlock;
  (void)del;
}

TEST_F(Listing, TheDepthLimitStopsOneBranchAndCatalogPlansAreNotListed) {
  QepKit kit;
  // A join over a chain of 101 single-child map nodes (right) and a leaf (left).
  qepNode* chain = leaf(kit);
  // Each round puts a new map on top of the chain, so the map made last hangs directly under the
  // join at depth 1 and the one made first sits at depth 101, with the leaf below it.
  for (int i = 0; i < 101; i++) {
    qepNode* m = kit.node(QEP_OP_MAP, sizeof(qepNmapso));
    m->op.pstNmapso->lThread = kit.state(34, 0);
    m->op.pstNmapso->pstSub = chain;
    chain = m;
  }
  qepNode* join = kit.node(QEP_OP_JOIN, sizeof(qepNjso));
  join->op.pstNjso->lThread = kit.state(26, 0);
  // The join draws its right side first. With the long chain on that side, the left leaf can show
  // that the listing continues after the limit was hit.
  join->op.pstNjso->pstRSub = chain;
  join->op.pstNjso->pstLSub = leaf(kit);
  qepNode* root = kit.n2ql(0, join);
  QepRun run(&env_, kit, root);
  const std::string text = list(run, QEPSTART);
  const std::string stars = "************************************************************\n";
  const std::string message = stars + "****TRACE ERROR: can not print tree, depth of tree > 100 ****\n" + stars;
  const size_t at = text.find(message);
  ASSERT_NE(at, std::string::npos) << text;
  // Exactly one message: the branch ends at the node beyond the limit, and the leaf below that
  // node does not cause a second one.
  EXPECT_EQ(text.find(message, at + 1), std::string::npos);
  size_t maps = 0;
  for (size_t p = text.find("Col map TBE"); p != std::string::npos; p = text.find("Col map TBE", p + 1)) maps++;
  EXPECT_EQ(maps, 100u);  // the last map sits at depth 101: its line is the one not written
  // The rest goes on: the join's left leaf after the message, then the end.
  EXPECT_NE(text.find(message + "  \\--+ Count distinct * TBE \nEnd of Dump of Execution tree\n\n"), std::string::npos)
      << text.substr(at);

  // Set only now, on the same run, so the earlier listing shows that the plan itself can be drawn.
  // With the flag nothing is written, not even the title or the end line.
  run.so()->sFlags |= QEP_FLAG_NO_WORKERS;
  EXPECT_EQ(list(run), "");
}

}  // namespace
}  // namespace qep_test
