// The plan emission kit over statements analysed and compacted against the
// analysis tests' catalog, with the state prepared by the plan builder.
#include <gtest/gtest.h>

#include <memory>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tests/routine_fake.h"
#include "server/jastrel/sem/tree/semtags.h"

namespace {

using opt::linked;
using V = std::vector<int64_t>;

// Drives the plan emission routines directly and checks the words they leave in the Code, Data and
// Thread areas of the builder's state. Each test calls build, which analyses and compacts one
// statement and prepares a PlanBuild over it, then sets table, column or list fields in st() by
// hand, emits, and reads the result back through member and threadMember. Both q_ and b_ belong to
// the latest build, so a reference returned by an earlier call must not be used after the next
// one, and projExpr walks the newest statement.
class OptKit : public QueryCatalog {
 protected:
  // The analysed, compacted block and a builder prepared over it.
  PlanBuild& build(const std::string& sql, int64_t nProj = 4) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    // Compaction has to come before the builder is made: projExpr and the emitters follow the tree
    // through its links as they are after this step.
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    b_->prepare(q_, nProj);
    return *b_;
  }
  // The PSM_EXPR of projection item i.
  char* projExpr(int64_t i) {
    // Starts at the head of the projection list and follows i next links, so item 0 is the first
    // one. The index is not checked against the list's length; the caller must pass an item the
    // statement has.
    char* p = linked(q_, semQUERY_rpProj);
    for (; i > 0; i--) p = linked(p, semPROJNODE_next);
    return linked(p, semPROJNODE_rpArg);
  }
  void TearDown() override {
    // The builder was made over env_ and the analysed block, so it goes while the base fixture
    // still holds them.
    b_.reset();
    QueryCatalog::TearDown();
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
};

// Counts left out of a row are zero. Kind 34 shows how a size grows: 104 bytes for n = 2 here and
// 64 for one column in the join map test, which fits 24 bytes plus 40 per entry.
TEST_F(OptKit, StateObjectsBySizeTable) {
  PlanBuild& b = build("select id from orders");
  const struct {
    int64_t kind;
    optStateCounts c;
    int64_t size;
  } cases[] = {{13, {.n = 3}, 208}, {37, {.n = 4}, 232}, {39, {.m = 3, .s = 2}, 344}, {26, {.n = 2, .m = 1}, 160},
               {10, {.v = 2}, 168}, {11, {}, 48},        {12, {.v = 3}, 200},          {14, {}, 80},
               {15, {.n = 3}, 48},  {27, {.n = 2}, 112}, {28, {}, 104},                {30, {}, 56},
               {32, {}, 56},        {33, {.n = 3}, 88},  {34, {.n = 2}, 104},          {35, {}, 48},
               {36, {.n = 2}, 56},  {38, {.n = 2}, 48},  {40, {}, 48},                 {41, {.n = 3}, 136},
               {42, {.n = 2}, 80},  {43, {.n = 3}, 144}, {44, {}, 56},                 {48, {.n = 2}, 40},
               {49, {.n = 2}, 600}, {50, {}, 16},        {51, {.n = 2}, 64}};
  for (const auto& c : cases) {
    // Each size is checked twice, in the object really reserved in the Thread area and in the size
    // function alone, so the two cannot drift apart unnoticed.
    const int64_t off = EmitStateObj(&env_, &b.st(), c.kind, c.c);
    EXPECT_EQ(b.threadMember(off), std::make_pair(c.kind, c.size)) << c.kind;
    EXPECT_EQ(qepStateObjSize(c.kind, c.c.n, c.c.m, c.c.s, c.c.v), c.size);
  }
  // A kind without an entry gives -1 instead of a size. Checking it at compile time also keeps the
  // function usable in constant expressions.
  static_assert(qepStateObjSize(1, 0, 0, 0, 0) == -1);
}

TEST_F(OptKit, ConstantsAndRootSizes) {
  PlanBuild& b = build("select id from orders");
  const char value[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const int64_t c = EmitConstant(&env_, &b.st(), value, 12);
  // The 12 bytes are stored in a member of 16, the next multiple of 8, which is why only the first
  // 12 are compared below.
  EXPECT_EQ(b.st().Data.pstHead->lType, 5);
  EXPECT_EQ(b.st().Data.pstHead->lDataLength, 16);
  EXPECT_EQ(0, memcmp(b.member(b.st().Data, c).data(), value, 12));
  // An OP_SCALAR whose size word is 40 over a constant; a special constant.
  std::vector<XLONG> scalar(9 + 4, 0);
  scalar[0] = semTAG_SCALAR;
  // A link counts bytes from the node that holds it: 32 is four words, so it leads to the constant
  // at word 4. The size word 40 covers words 4 to 8. Head and constant make 32 + 40 = 72 bytes, or
  // nine words, and the four spare words at the end of the vector must not be copied.
  scalar[1] = 32;
  scalar[2] = integerT;
  scalar[3] = 40;
  scalar[4] = 1043;
  scalar[5] = integerT;
  scalar[7] = 42;
  const int64_t s = EmitExprTree(&env_, &b.st(), reinterpret_cast<char*>(scalar.data()));
  EXPECT_EQ(b.member(b.st().Data, s), V(scalar.begin(), scalar.begin() + 9));
  // This constant has no size word or link; its three words are expected back unchanged.
  XLONG special[3] = {1117, 1118, dateT};
  const int64_t d = EmitExprTree(&env_, &b.st(), reinterpret_cast<char*>(special));
  EXPECT_EQ(b.member(b.st().Data, d), V(special, special + 3));
}

TEST_F(OptKit, ResolvesStringBuffersColumnsAndAggregates) {
  PlanBuild& b = build("select upper(customer), lpad(customer, 5, 'x') from orders");
  // The next free Thread offset, taken before emission, is where the function's string buffer must
  // land. The same pattern is used below for lpad and for the routine call.
  const int64_t before = b.st().Thread.lNextOffset;
  const int64_t up = EmitExprTree(&env_, &b.st(), projExpr(0));
  // The tree just emitted is the last member of the Data list. The checks read this copy, where
  // the offsets have been resolved.
  char* tree = b.st().Data.pstTail->aData;
  XLONG* fn = reinterpret_cast<XLONG*>(linked(tree, semPSM_EXPR_rpExpr));
  EXPECT_EQ(fn[0], 1082);
  EXPECT_EQ(fn[2], before);  // CUSTOMER is CHAR(20): a 21-byte buffer
  EXPECT_EQ(b.threadMember(before), std::make_pair(int64_t{0}, int64_t{24}));
  // If the argument link is null the expression yields 0, so a lost argument fails the comparison
  // with -1 instead of being dereferenced.
  EXPECT_EQ(linked(fn, 1) ? reinterpret_cast<XLONG*>(linked(fn, 1))[1] : 0, -1);
  EXPECT_GE(up, 0);
  const int64_t mark = b.st().Thread.lNextOffset;
  EmitExprTree(&env_, &b.st(), projExpr(1));
  XLONG* lpad = reinterpret_cast<XLONG*>(linked(b.st().Data.pstTail->aData, semPSM_EXPR_rpExpr));
  EXPECT_EQ(lpad[0], 1210);
  // The word that takes the buffer offset depends on the function node: word 2 for upper, word 6
  // for lpad with its three arguments.
  EXPECT_EQ(lpad[6], mark);
  PlanBuild& g = build("select count(*) + 1 from orders");
  // The aggregate's offset is set by hand to a recognisable number; it must turn up in word 1 of
  // the reference that is the left operand of the plus.
  g.st().astAggTab[0].lAttOff = 4242;
  EmitExprTree(&env_, &g.st(), projExpr(0));
  XLONG* plus = reinterpret_cast<XLONG*>(linked(g.st().Data.pstTail->aData, semPSM_EXPR_rpExpr));
  EXPECT_EQ(reinterpret_cast<XLONG*>(linked(plus, 1))[1], 4242);
}

TEST_F(OptKit, HostVariableTwiceAndTheTrace) {
  PlanBuild& b = build("select id from orders");
  // PSM_EXPR, OP_PLUS over host variable 0 twice (the analysis refuses to
  // combine two host variables, so the tree is built in place).
  std::vector<XLONG> t(6 + 5 + 6 + 6, 0);
  XLONG* h = t.data();
  XLONG* plus = h + 6;
  XLONG* v1 = plus + 5;
  XLONG* v2 = v1 + 6;
  h[0] = semTAG_PSM_EXPR;
  h[1] = integerT;
  // Links in bytes again: 48 skips the six-word head to the plus node, whose own 40 and 88 lead
  // five and eleven words on, to v1 and v2. The size in word 5 is the remaining 17 words, 136
  // bytes.
  h[4] = 48;
  h[5] = static_cast<XLONG>(t.size() - 6) * 8;
  plus[0] = 51;
  plus[1] = 40;
  plus[2] = 88;
  plus[3] = plus[4] = integerT;
  v1[0] = v2[0] = semTAG_HOSTVAR;
  // One symbol table entry is three words, the last being the variable's offset. Both nodes keep
  // index 0 in word 1, so both must receive 8.
  int64_t vars[3] = {integerT, 0, 8};
  b.st().astVarSymTab = reinterpret_cast<char*>(vars);
  xTraceLevel = OPT_TRACE_EXPR;
  testing::internal::CaptureStdout();
  const int64_t off = EmitExprTree(&env_, &b.st(), reinterpret_cast<char*>(h));
  const std::string trace = testing::internal::GetCapturedStdout();
  // The trace level is global and this fixture's TearDown does not restore it, so it is reset
  // before an assertion can leave the test.
  xTraceLevel = 0;
  const V w = b.member(b.st().Data, off);
  ASSERT_EQ(w.size(), t.size());
  // In the flat tree v1 begins at word 11 and v2 at word 17; word 2 of each holds the resolved
  // offset. The trace has a line per reference, not per variable.
  EXPECT_EQ(w[11 + 2], 8);
  EXPECT_EQ(w[17 + 2], 8);
  EXPECT_EQ(trace, "Variable Ref [0] becomes offset 8\nVariable Ref [0] becomes offset 8\n");
}

TEST_F(OptKit, SubqueryReferencesRoutineVariablesAndCalls) {
  // A subquery reference (it stands only under a subquery predicate, a
  // boolean root, so it is resolved here by the walk's callback): word 1
  // becomes 0, word 2 the subquery's result offset; EXISTS keeps word 2.
  PlanBuild& q = build("select id from orders where id = any (select id from customers)");
  ASSERT_NE(q.st().astSubQTab, nullptr);
  q.st().astSubQTab[0].rpResult = 4321;
  psmResolveInfo_t ri{};
  ri.astSubQueryTable = q.st().astSubQTab;
  ri.envptr = &env_;
  XLONG ref[4] = {2200, 0, 0, integerT}, exists[2] = {2201, 0};
  EXPECT_EQ(expResolveRefs(reinterpret_cast<char*>(ref), optSUBQUERYREF, nullptr, no_type, nullptr, semPreOrder, &ri),
            semStopDescent);
  expResolveRefs(reinterpret_cast<char*>(exists), optPREDEXISTS, nullptr, no_type, nullptr, semPreOrder, &ri);
  EXPECT_EQ((V{ref[1], ref[2], exists[1]}), (V{0, 4321, 0}));
  // A routine variable (only the routine compiler makes one): its node's
  // word 0 becomes the variable's offset.
  PlanBuild& b = build("select id from orders");
  int64_t vars[6] = {integerT, 0, 8, smallintT, 0, 24};
  b.st().astVarSymTab = reinterpret_cast<char*>(vars);
  // The last word is variable number 1. The second entry of vars has offset 24, so that word goes
  // from 1 to 24 while the eight before it stay as they are.
  XLONG pvar[9] = {2105, integerT, 0, 0, 48, 24, 2106, 16, 1};
  EXPECT_EQ(b.member(b.st().Data, EmitExprTree(&env_, &b.st(), reinterpret_cast<char*>(pvar))),
            (V{2105, integerT, 0, 0, 48, 24, 2106, 16, 24}));
  // Stored-function calls: the record from word 7 on is the routine id, the
  // entry count, the result entry, then one (size, offset, type) entry per
  // parameter; a variable parameter takes the variable's slot, an
  // expression one a new buffer, also written into its PSM_EXPR's word 3.
  fakeRoutinesReset();
  // The routines are registered before build, since analysing the statement has to find h and g.
  const int64_t h = fakeRoutine("sales", "h", integerT, {{integerT, 1}, {integerT, 1}});
  const int64_t g = fakeRoutine("sales", "g", smallintT, {});
  PlanBuild& c = build("select h(id, id + 1), g() from orders");
  c.st().astVarSymTab = reinterpret_cast<char*>(vars);
  XLONG* call = reinterpret_cast<XLONG*>(linked(projExpr(0), semPSM_EXPR_rpExpr));
  ASSERT_EQ(call[0], 2093);
  XLONG* first = reinterpret_cast<XLONG*>(linked(call, semPFUNCTION_rpParams));
  // The analysed argument is a column, so its node is changed in place to a variable parameter
  // numbered 1, before emission reads it. In vars that is the smallintT entry at offset 24.
  first[semPARAMLIST_kind] = 54;  // as the routine compiler passes a variable
  first[semPARAMVAR_vsn] = 1;
  const int64_t at = c.st().Thread.lNextOffset;
  EmitExprTree(&env_, &c.st(), projExpr(0));
  const XLONG* fn = reinterpret_cast<XLONG*>(linked(c.st().Data.pstTail->aData, semPSM_EXPR_rpExpr));
  const XLONG* second = reinterpret_cast<XLONG*>(
      linked(linked(linked(fn, semPFUNCTION_rpParams), semPARAMLIST_next), semPARAMEXPR_rpExpr));
  EXPECT_EQ(fn[semPFUNCTION_returnOffset], at);
  EXPECT_EQ(second[optPSM_EXPR_resOffset], at + 16);
  // Eleven words: id, count 3, then three entries of three. The result takes 16 bytes at the old
  // free offset and the expression parameter the next 16. The variable parameter uses its own slot
  // at 24 and reserves nothing, so g's result below starts at 32 past the mark.
  EXPECT_EQ(V(fn + 7, fn + 7 + 11), (V{h, 3, 16, at, integerT, 10, 24, smallintT, 16, at + 16, integerT}));
  EmitExprTree(&env_, &c.st(), projExpr(1));
  const XLONG* none = reinterpret_cast<XLONG*>(linked(c.st().Data.pstTail->aData, semPSM_EXPR_rpExpr));
  EXPECT_EQ(V(none + 7, none + 7 + 5), (V{g, 1, 10, at + 32, smallintT}));
  fakeRoutinesReset();
}

TEST_F(OptKit, ColumnReferenceMapsAfterAJoin) {
  PlanBuild& b = build("select o.id, o.customer from orders o, customers c where o.id = c.id");
  optPlanInfo_t& st = b.st();
  TableInfo_t& t0 = st.astTables[0];
  t0.sJoin = 1;
  t0.lMetaAttOff = 5000;
  t0.lFkAttOff = 5008;
  // Read before the call, because the map gives the column a new lAttOff; the node must name the
  // old offset as source and the new one as target.
  const int64_t base = st.astColSymTab[0].lBaseAttOff;
  optNcol c{};
  optGetMapColRef(&env_, &st, 0, &c);
  ASSERT_NE(c.lSub, 0);
  const V node = b.member(st.Code, c.lSub);
  // Six head words, six for the column and two closing ones make 14. The map of two columns in a
  // later test has 6 + 12 + 2 = 20 by the same count.
  ASSERT_EQ(node.size(), 14u);
  const int64_t value = st.astColSymTab[0].lAttOff;
  EXPECT_EQ(V(node.begin() + 2, node.end()),
            (V{1, node[3], 0, 98, base, 5000, 5008, t0.lCurSel, value, st.astColSymTab[0].lDomId, st.lQryRidOff, 0}));
  EXPECT_EQ(node[0], 34);
  EXPECT_EQ(b.threadMember(node[3]), std::make_pair(int64_t{34}, int64_t{64}));
  EXPECT_NE(value, base);
  EXPECT_EQ(c.lAtt, value);
  EXPECT_EQ(st.pasColMap[0], 1);
  ASSERT_NE(st.pstMapList, nullptr);
  EXPECT_EQ(st.pstMapList->sCsn, 0);
  // A second request for a mapped column must leave the Code area as it was and return no node, or
  // the plan would map the column twice.
  optNcol again{};
  const int64_t code = st.Code.lNextOffset;
  optGetMapColRef(&env_, &st, 0, &again);
  EXPECT_EQ(again.lSub, 0);
  EXPECT_EQ(st.Code.lNextOffset, code);
  // Collected: two maps return 0, share one area, listed newest first.
  st.stMultiInfo.QueryState = 1;
  optNcol x{}, y{};
  const int64_t first = st.Code.lNextOffset;
  optGetMapColRef(&env_, &st, 1, &x);
  const int64_t second = st.Code.lNextOffset;
  optGetMapColRef(&env_, &st, 1 + 0 * 0 + 0, &y);  // already mapped: nothing
  EXPECT_EQ(x.lSub, 0);
  // One map node is 14 words, 112 bytes. That the next node is later found exactly at second also
  // proves that the repeated call in between emitted nothing.
  EXPECT_EQ(second, first + 112);
  // Clearing the mark makes the column count as unmapped, which forces a second map of the same
  // column.
  st.pasColMap[1] = 0;
  optGetMapColRef(&env_, &st, 1, &y);
  EXPECT_EQ(y.lSub, 0);
  ASSERT_NE(st.stMultiInfo.pstMultiMaps, nullptr);
  EXPECT_EQ(st.stMultiInfo.pstMultiMaps->lSubOff, second);
  EXPECT_EQ(st.stMultiInfo.pstMultiMaps->pstNext->lSubOff, first);
  // The closing word, 0 in the map returned directly, holds the offset of the shared area in
  // collected maps, and both must name the same one.
  EXPECT_EQ(b.member(st.Code, first).back(), st.stMultiInfo.lMultiMapOff);
  EXPECT_EQ(b.member(st.Code, second).back(), st.stMultiInfo.lMultiMapOff);
  EXPECT_EQ(b.threadMember(st.stMultiInfo.lMultiMapOff), std::make_pair(int64_t{0}, int64_t{40}));
}

TEST_F(OptKit, CheckMapListKeepsWhatIsStillNeeded) {
  PlanBuild& b = build("select o.id, o.customer, o.amount from orders o");
  optPlanInfo_t& st = b.st();
  // Makes a single unlinked map cell for column csn from the call heap; the test chains the cells
  // itself.
  auto cell = [&](int64_t csn) {
    auto* m = static_cast<optColMap*>(hpAlloc(&env_, x_CallHeap, sizeof(optColMap)));
    *m = optColMap{csn, 0, 34, nullptr};
    return m;
  };
  // Column 1 has all its references, 2 one to come; 0 is the first column.
  for (int64_t c = 0; c < 3; c++) st.astColSymTab[c].sRefs = 1;
  // A column is finished once pasColRef reaches sRefs. Columns 0 and 1 stand at 1 of 1, column 2
  // at 0 of 1.
  st.pasColRef[0] = st.pasColRef[1] = 1;
  optColMap* a = cell(1);
  st.pstMapList = a;
  // The pending list holds column 1 and the new list column 2. The finished column 1 is dropped,
  // so column 2 alone remains.
  EXPECT_EQ(CheckMapList(&env_, &st, cell(2)), 0);
  ASSERT_NE(st.pstMapList, nullptr);
  EXPECT_EQ(st.pstMapList->sCsn, 2);
  EXPECT_EQ(st.pstMapList->pstNext, nullptr);
  optColMap* first = cell(0);
  first->pstNext = cell(1);
  // The new list is 0 then 1, both finished. Column 0 is kept and the call returns 1, while column
  // 1 goes; what was pending stays in front, giving 2, 0.
  EXPECT_EQ(CheckMapList(&env_, &st, first), 1);
  std::vector<int64_t> kept;
  for (optColMap* m = st.pstMapList; m; m = m->pstNext) kept.push_back(m->sCsn);
  EXPECT_EQ(kept, (V{2, 0}));
}

TEST_F(OptKit, MultiOperationNode) {
  PlanBuild& b = build("select id from orders");
  optPlanInfo_t& st = b.st();
  // With nothing collected there is no node to emit, and the result is 0.
  EXPECT_EQ(EmitNmultiOp(&env_, &st, 3, 2), 0);
  st.stMultiInfo.lMultiAggOff = 777;
  // Cells are pushed at the head, so adding 640, 520, 400 leaves a list that reads 400, 520, 640,
  // the order expected in the node.
  for (int64_t off : {640, 520, 400}) {
    auto* c = static_cast<optSubList*>(hpAlloc(&env_, x_CallHeap, sizeof(optSubList)));
    *c = optSubList{off, st.stMultiInfo.pstMultiAggs};
    st.stMultiInfo.pstMultiAggs = c;
  }
  const int64_t off = EmitNmultiOp(&env_, &st, 3, 2);
  const V n = b.member(st.Code, off);
  EXPECT_EQ(n, (V{50, n[1], 3, 0, n[4], 3, 777, 400, 520, 640}));
  EXPECT_EQ(b.threadMember(n[1]), std::make_pair(int64_t{0}, int64_t{104}));
  EXPECT_EQ(b.threadMember(n[4]), std::make_pair(int64_t{50}, int64_t{16}));
  // Emission uses up the list, so the same nodes cannot be attached to a second multi node.
  EXPECT_EQ(st.stMultiInfo.pstMultiAggs, nullptr);
}

TEST_F(OptKit, SharedSubExpressionsLeadTheirPhase) {
  PlanBuild& b = build("select id from orders");
  optPlanInfo_t& st = b.st();
  // A block whose shared sub-expressions were emitted in phases 1, 2, 1.
  std::vector<XLONG> blk(semQUERY_Size + 9, 0);
  XLONG* e = blk.data() + semQUERY_Size;
  blk[semQUERY_rpExprList] = semQUERY_Size * 8;  // links are offsets from the holding node
  // Each cell is three words, hence the link of 24 bytes; the third keeps next at 0 and ends the
  // list. A cell's position in the list is also its index in dup.
  e[optDUPEXPR_state] = 1, e[optDUPEXPR_next] = 24;
  e[3 + optDUPEXPR_state] = 2, e[3 + optDUPEXPR_next] = 24;
  e[6 + optDUPEXPR_state] = 1;
  optNcol dup[3] = {};
  dup[0].lSub = 1001, dup[1].lSub = 1002, dup[2].lSub = 1003;
  st.pcSem = reinterpret_cast<char*>(blk.data());
  st.pDupExprCols = dup;
  st.stMultiInfo.lPostJoinExpOff = 888;
  // Pushes from the last offset to the first, so that the finished list reads in the order given.
  auto collect = [&](optSubList** list, std::vector<int64_t> offs) {
    for (auto it = offs.rbegin(); it != offs.rend(); ++it) {
      auto* c = static_cast<optSubList*>(hpAlloc(&env_, x_CallHeap, sizeof(optSubList)));
      *c = optSubList{*it, *list};
      *list = c;
    }
  };
  collect(&st.stMultiInfo.pstPostJoinExps, {400, 520});
  V n = b.member(st.Code, EmitNmultiOp(&env_, &st, optMULTI_EXPRS, 1));
  // Word 2 counts the collected nodes and word 3 the shared ones. Phase 1 picks the first and
  // third cells, so 1001 and 1003 come ahead of 400 and 520.
  EXPECT_EQ(n, (V{50, n[1], 2, 2, n[4], 2, 888, 1001, 1003, 400, 520}));
  // Phase 2 alone: its one shared sub-expression, nothing collected.
  n = b.member(st.Code, EmitNmultiOp(&env_, &st, optMULTI_EXPRS, 2));
  EXPECT_EQ(n, (V{50, n[1], 0, 1, n[4], 2, st.stMultiInfo.lPostHaveExpOff, 1002}));
  // Maps never carry them.
  st.stMultiInfo.lMultiMapOff = 999;
  collect(&st.stMultiInfo.pstMultiMaps, {640});
  n = b.member(st.Code, EmitNmultiOp(&env_, &st, optMULTI_MAPS, 1));
  EXPECT_EQ(n, (V{50, n[1], 1, 0, n[4], 1, 999, 640}));
  // Both fields point at locals of this test, while the builder lives on until TearDown; they are
  // cleared before those locals go.
  st.pcSem = nullptr;
  st.pDupExprCols = nullptr;
}

TEST_F(OptKit, OrderAndPostGroupMaps) {
  PlanBuild& b = build("select o.id, o.customer from orders o, customers c where o.id = c.id");
  optPlanInfo_t& st = b.st();
  // The sixth value is the column's table. The two are crossed on purpose, first column on table 1
  // and second on table 0, so that a mix-up of column and table numbers shows.
  st.pastExprCols[0] = optNcol{11, 12, 13, 0, integerT, 1, 0, 0};
  st.pastExprCols[1] = optNcol{21, 22, 23, 0, integerT, 0, 0, 0};
  for (int64_t t = 0; t < 2; t++) {
    st.astTables[t].lMetaAttOff = 500 + 100 * t;
    st.astTables[t].lFkAttOff = 508 + 100 * t;
  }
  st.lGrpOrderOff = 700;
  const TableInfo_t &t0 = st.astTables[0], &t1 = st.astTables[1];
  // The cells are chained 0 then 1, and each number picks its entry in pastExprCols.
  optColMap second{1, 0, semTAG_PROJEXPR, nullptr}, first{0, 0, semTAG_PROJEXPR, &second};
  const struct {
    int64_t kind;
    V entries;  // per column: lAtt, lTupAtt, lFkAtt, lSel, lValAtt, lDomId
  } cases[] = {
      {optMAP_ORDER, {11, 700, 0, 13, 11, 12, 21, 700, 0, 23, 21, 22}},
      {optMAP_POSTGROUP, {11, 600, 608, t1.lCurSel, 11, 12, 21, 500, 508, t0.lCurSel, 21, 22}},
  };
  for (const auto& c : cases) {
    const V n = b.member(st.Code, EmitNMap(&env_, &st, 2, &first, 4242, c.kind));
    ASSERT_EQ(n.size(), 20u) << c.kind;
    EXPECT_EQ(V(n.begin(), n.begin() + 6), (V{34, n[1], 2, n[3], 4242, 98})) << c.kind;
    EXPECT_EQ(V(n.begin() + 6, n.begin() + 18), c.entries) << c.kind;
    EXPECT_EQ((V{n[18], n[19]}), (V{st.lQryRidOff, 0})) << c.kind;
    EXPECT_EQ(b.threadMember(n[3]), std::make_pair(int64_t{34}, int64_t{104})) << c.kind;
  }
  // Neither kind marks a column as mapped.
  EXPECT_EQ((V{st.pasColMap[0], st.pasColMap[1]}), (V{0, 0}));
}

TEST_F(OptKit, TraverseNode) {
  PlanBuild& b = build("select o.id from orders o, customers c where o.id = c.id");
  optPlanInfo_t& st = b.st();
  st.astTables[1].lJoinAttOff = 900;
  st.astTables[1].lMetaAttOff = 908;
  st.astTables[1].lFkAttOff = 916;
  st.astTables[1].sFlags = 4;
  // The list holds table numbers, so the one entry 1 selects astTables[1]. Its offsets are all
  // different, which makes a swapped word in the node visible.
  const int64_t tins[1] = {1};
  const V n = b.member(st.Code, EmitNtrav(&env_, &st, 1, tins, 1234));
  EXPECT_EQ(n, (V{27, n[1], 1, n[3], 0, 1234, 900, 908, 916, st.astTables[1].lCurSel, 4}));
  EXPECT_EQ(b.threadMember(n[3]), std::make_pair(int64_t{27}, int64_t{64}));
}

TEST_F(OptKit, ProjectionColumnsWithoutEmission) {
  PlanBuild& b = build("select id from orders");
  optPlanInfo_t& st = b.st();
  st.pastExprCols[1] = optNcol{11, 12, 13, 14, 15, 0, 0, 0};
  st.lQrySelOff = 99;
  optAST_t agg{};
  agg.lAttOff = 21;
  agg.lDomId = 22;
  agg.lResultType = integerT;
  // The table pointer refers to a local, so it is put back to null at the end of the test, before
  // that local goes.
  st.astAggTab = &agg;
  const semCST_t& col = st.astColSymTab[0];
  const struct {
    int64_t tag, index;
    V want;  // lSub, lAtt, lDomId, lType, lSel
  } cases[] = {
      {semTAG_PROJEXPR, 1, {0, 11, 12, 15, 13}},
      {semTAG_OPT_PROJAGG, 0, {0, 21, 22, integerT, 99}},
      {semTAG_PROJEXPR_AGG, 1, {0, 11, 12, 15, 13}},
      {semTAG_OPT_PROJCOL, 0, {0, col.lAttOff, col.lDomId, col.stype, st.astTables[0].lCurSel}},
      {semTAG_PROJCON, 1, {0, 11, 12, 15, 13}},
      {semTAG_PROJVAR, 1, {0, 11, 12, 15, 13}},
  };
  for (const auto& c : cases) {
    // Filling the result with -1 shows that each compared field is really written, including the
    // lSub of 0 that means no node was emitted.
    optNcol r{-1, -1, -1, -1, -1, -1, -1, -1};
    GetNProjCol(&env_, &st, c.tag, c.index, &r, 0);
    EXPECT_EQ((V{r.lSub, r.lAtt, r.lDomId, r.lType, r.lSel}), c.want) << c.tag;
  }
  // A constant with emission stands on the block's first column symbol.
  optNcol r{};
  GetNProjCol(&env_, &st, semTAG_PROJCON, 1, &r, 1);
  EXPECT_EQ((V{r.lSub, r.lAtt, r.lType, r.lSel}), (V{0, col.lAttOff, col.stype, st.astTables[0].lCurSel}));
  // With GROUP BY and emission a column is read per group: an aggregate
  // node of function 1 over it, marked in place.
  st.pcGroup = q_;
  user_.trncor = 1;  // the result domain's look-up runs in the user's transaction
  GetNProjCol(&env_, &st, semTAG_OPT_PROJCOL, 0, &r, 1);
  const V n = b.member(st.Code, r.lSub);
  ASSERT_EQ(n.size(), 15u);
  EXPECT_EQ((V{n[0], n[3], n[4], n[6], n[14]}), (V{QEP_OP_AGGR, 775, r.lAtt, col.lAttOff, 1}));
  EXPECT_EQ((V{r.lType, r.lSel}), (V{col.stype, 99}));
  // The column remembers its per-group offset. The reference col looks into the live symbol table,
  // so the change made by the call is seen here.
  EXPECT_EQ(col.lMapGrpAtt, r.lAtt);
  st.pcGroup = nullptr;
  st.astAggTab = nullptr;
}

}  // namespace
