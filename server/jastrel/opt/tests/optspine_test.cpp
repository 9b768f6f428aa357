// The plan emission spine over statements analysed and compacted against
// the analysis tests' catalog: preparation, dispatch and postponement, the
// result node and the query block, and what is refused until it is built.
#include <gtest/gtest.h>

#include <memory>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {

using opt::linked;
using opt::word;
using V = std::vector<int64_t>;

constexpr int64_t kWord = 8;

class OptSpine : public QueryCatalog {
 protected:
  // The analysed, compacted statement and a builder over it, as the driver
  // leaves it before EmitQep.
  PlanBuild& build(const std::string& sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    return *b_;
  }
  char* item(int64_t i) {
    char* p = linked(q_, semQUERY_rpProj);
    for (; i > 0; i--) p = linked(p, semPROJNODE_next);
    return p;
  }
  // The optimizer's plan of the statement (a single-table block: its scan).
  QEP_t* optimized() {
    char* result = nullptr;
    return optOptimizeKind(&env_, &b_->st(), q_, &result);
  }
  // The code member at off (the result node is the first, at the header's end).
  V code(int64_t off) { return b_->member(b_->st().Code, off); }
  static void postGrouping(QEP_t* join) {
    join->bPreGroupOp = 0;
    static_cast<MergeInfo_t*>(join->Data)->bPreGroupJoin = 0;
  }
  void TearDown() override {
    b_.reset();
    QueryCatalog::TearDown();
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
};

// Result node and query block words.
constexpr size_t kN2qlChild = 4, kN2qlCols = 5;
constexpr size_t kQrySel = 5, kQryCols = 8;

TEST_F(OptSpine, ConstantColumnAndItsConversionWords) {
  PlanBuild& b = build("select 'abc', id from orders");
  optPlanInfo_t& st = b.st();
  EmitQep(&env_, &st, optimized(), q_);
  const int64_t root = st.lHdrSize;
  V n2ql = code(root);
  ASSERT_EQ(n2ql.size(), 7u + 7 * 2);
  V qry = code(n2ql[kN2qlChild]);
  ASSERT_EQ(qry.size(), 20u + 9 * 2);
  // Thread: handle, selection 8, attribute words from 16 (six columns).
  EXPECT_EQ(st.astTables[0].lSelOff, 8);
  const int64_t attId = st.astColSymTab[word(item(1), semPROJNODE_rpArg)].lBaseAttOff;
  const int64_t first = st.astColSymTab[word(q_, semQUERY_firstCSN)].lBaseAttOff;
  const V con(qry.begin() + kQryCols, qry.begin() + kQryCols + 9);
  const int64_t type = word(item(0), semPROJNODE_type);
  const int64_t dom = word(item(0), semPROJNODE_domain) ? word(item(0), semPROJNODE_domain)
                                                        : static_cast<int64_t>(0x8000000000000004);
  const int64_t conOff = qry[kQrySel] + kWord;
  EXPECT_EQ(con, (V{0x1, type, dom, first, 8, 0, 0, conOff, 0}));
  const V id(qry.begin() + kQryCols + 9, qry.begin() + kQryCols + 18);
  const int64_t idDom = st.astColSymTab[word(item(1), semPROJNODE_rpArg)].lDomId;
  EXPECT_EQ(id, (V{0x10, integerT, idDom, attId, 8, 0, 0, 0, 0}));
  // lConvOff: the constant's display width + 2; then lQryRidOff.
  const size_t trail = kQryCols + 18 + 6;
  EXPECT_EQ(qry[trail], conOff + kWord);
  EXPECT_EQ(b.threadMember(qry[trail]).second,
            (utlGetDispSize(static_cast<WdbDataType>(type)) + 2 + 7) / 8 * 8);
  EXPECT_NE(qry[trail + 1], 0);
  // The result node reads the constant through its conversion word.
  EXPECT_EQ(n2ql[kN2qlCols], 0x1);
  EXPECT_EQ(n2ql[kN2qlCols + 4], conOff);
  EXPECT_EQ(n2ql.back(), 0);  // the block gave its temporary word back
  // The constant's value image is the data segment's only member.
  EXPECT_EQ(st.Data.lNextOffset, qepWordSize(qepValueSlotSize(type)));
  EXPECT_EQ(word(item(0), semPROJNODE_compiler), n2ql[kN2qlCols + 6]);
}

TEST_F(OptSpine, HostVariableColumnReadsItsSlot) {
  // The analysis types no marker in a select list: item 1 becomes host
  // variable 0 (the WHERE's) in place.
  PlanBuild& b = build("select 'abc', id, id from orders where id = :h");
  optPlanInfo_t& st = b.st();
  XLONG* v = reinterpret_cast<XLONG*>(item(1));
  v[semPROJNODE_tag] = semTAG_PROJVAR;
  v[semPROJNODE_rpArg] = 0;
  v[semPROJNODE_type] = integerT;
  // By hand: the scan alone (the optimizer's filter of the WHERE is not what this reads).
  EmitQep(&env_, &st, b.scan(0), q_);
  V n2ql = code(st.lHdrSize);
  V qry = code(n2ql[kN2qlChild]);
  const auto* vars = reinterpret_cast<const int64_t*>(st.astVarSymTab);
  EXPECT_EQ(vars[2], 8);
  const size_t var = kQryCols + 9;
  EXPECT_EQ(qry[var], 0x5);
  EXPECT_EQ(qry[var + 5], 8);  // the value slot
  EXPECT_NE(qry[var + 7], 0);   // a conversion word like every constant
  EXPECT_EQ(n2ql[kN2qlCols + 7], 0x5);
  EXPECT_EQ(n2ql[kN2qlCols + 14], 0x10);
}

TEST_F(OptSpine, PreparationSlotsAndSharedWords) {
  PlanBuild& b = build("select o1.id from orders o1, orders o2, orders o3 where o1.id = :h and o2.note = :k");
  optPlanInfo_t& st = b.st();
  ASSERT_EQ(st.nVariables, 2);
  // Three copies of a derived table: the first two share a word, the third has none.
  MetaTabInfo_t meta[3]{};
  meta[0].DupId = meta[1].DupId = 7;
  for (int64_t t = 0; t < 3; t++) {
    st.astTables[t].sFlags = NESTEDTABLE;
    st.astTables[t].pvData = &meta[t];
  }
  // By hand: derived-table copies stood in by base tables, which the optimizer never plans so.
  EmitQep(&env_, &st, b.scan(0), q_);
  const auto* vars = reinterpret_cast<const int64_t*>(st.astVarSymTab);
  EXPECT_EQ(vars[2], 8);
  const int64_t second = 8 + qepWordSize(qepValueSlotSize(vars[0]));
  EXPECT_EQ(vars[5], second);
  const int64_t dupl = second + qepWordSize(qepValueSlotSize(vars[3]));
  EXPECT_EQ(meta[0].lDuplOff, dupl);
  EXPECT_EQ(meta[1].lDuplOff, dupl);
  EXPECT_EQ(meta[2].lDuplOff, 0);
  EXPECT_EQ(st.astTables[0].lSelOff, dupl + kWord);
  EXPECT_EQ(st.astTables[2].lSelOff, dupl + 3 * kWord);
  EXPECT_EQ(st.astColSymTab[0].lBaseAttOff, dupl + 4 * kWord);
  // Translation keeps the nested flag, nothing else.
  EXPECT_EQ(st.astTables[0].sFlags, NESTEDTABLE);
}

TEST_F(OptSpine, IdenticalRestrictionsShareOneWord) {
  const struct {
    const char* where;
    bool having;  // the second instance's set is a HAVING set
    bool overJoin;  // the second instance's filter is over a join
    int64_t shared;
  } cases[] = {{"o1.id = 5 and o2.id = 5", false, false, 8},
               {"o1.id = 5 and o2.id = 6", false, false, 0},
               {"o1.id = 5 and o2.id = 5", true, false, 0},
               {"o1.id = 5 and o2.id = 5", false, true, 0}};
  for (const auto& c : cases) {
    PlanBuild& b = build(std::string("select o1.id from orders o1, orders o2 where ") + c.where);
    optPlanInfo_t& st = b.st();
    PREDID on[2] = {-1, -1};
    for (PREDID id = 0; id < pmGetNumPreds(st.Predmgr); id++) {
      const semPredicate* p = pmGetPredicate(st.Predmgr, id);
      if (p->hiTin >= 0 && p->hiTin < 2) on[p->hiTin] = id;
    }
    ASSERT_NE(on[0], -1);
    ASSERT_NE(on[1], -1);
    // By hand: a HAVING set and a filter over a join for the same predicate, shapes of no such statement.
    QEP_t* f0 = b.filter(b.scan(0), {on[0]});
    QEP_t* f1 = b.filter(c.overJoin ? b.join(b.scan(1), b.scan(0), 0, 10) : b.scan(1), {on[1]});
    auto* s0 = static_cast<optPredInfo_t*>(f0->Data);
    auto* s1 = static_cast<optPredInfo_t*>(f1->Data);
    if (c.having) s1->sFlags = PRED_IS_HAVING;
    st.astTables[0].pstAccess = f0;
    st.astTables[1].pstAccess = f1;
    EmitQep(&env_, &st, b.scan(0), q_);
    EXPECT_EQ(s0->DuplSelOff, c.shared) << c.where;
    EXPECT_EQ(s1->DuplSelOff, c.shared) << c.where;
    // The selection words follow the shared word.
    EXPECT_EQ(st.astTables[0].lSelOff, c.shared ? 16 : 8) << c.where;
  }
}

TEST_F(OptSpine, DispatchAndPostponement) {
  PlanBuild& b = build("select id from orders");
  optPlanInfo_t& st = b.st();
  b.prepare(q_, 1);
  // By hand: broken and postponed nodes, which no statement's plan holds on demand.
  Analysis a = attempt([&] { EmitNode(&env_, &st, nullptr); });
  EXPECT_EQ(a.raised, -1);
  EXPECT_EQ(a.message, "EmitNode: Pointer to this node is NULL.");
  a = attempt([&] { EmitNode(&env_, &st, b.node(INTERSECT, nullptr, {})); });
  EXPECT_EQ(a.message, "EmitNode: Corrupted node or previous has bad ptr.");
  // A grouping node in state 2 makes nothing; in state 1 its child's plan.
  QEP_t* group = b.node(GROUP_NODE, nullptr, {b.node(INTERSECT, nullptr, {})});
  st.lCompileState = 2;
  EXPECT_EQ(EmitNode(&env_, &st, group), 0);
  st.lCompileState = 1;
  a = attempt([&] { EmitNode(&env_, &st, group); });
  EXPECT_EQ(a.message, "EmitNode: Corrupted node or previous has bad ptr.");
  EXPECT_EQ(EmitNode(&env_, &st, b.node(SUBQUERY, nullptr, {b.scan(0)})), 0);

  // A post-grouping join in state 1: the child towards the grouping instead.
  QEP_t* pre = b.filter(b.scan(0), {1});
  QEP_t* towards = b.node(GROUP_NODE, nullptr, {b.scan(0)});
  towards->bPreGroupOp = 0;
  QEP_t* join = b.join(pre, towards, 0, 10);
  postGrouping(join);
  int64_t index = 7;
  EXPECT_EQ(EmitPostponeNode(&env_, &st, join, &index), 1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(EmitNode(&env_, &st, join), 0);
  st.lCompileState = 3;
  EXPECT_EQ(EmitPostponeNode(&env_, &st, join, &index), 0);
  EXPECT_EQ(index, -1);
  // A post-grouping semijoin waits up to state 4.
  QEP_t* semi = b.join(b.scan(0), b.scan(0), qepSEMIJOIN, 10);
  postGrouping(semi);
  for (int64_t state : {1, 4}) {
    st.lCompileState = state;
    EXPECT_EQ(EmitPostponeNode(&env_, &st, semi, &index), 1) << state;
    EXPECT_EQ(index, 0);
  }
  st.lCompileState = 5;
  EXPECT_EQ(EmitPostponeNode(&env_, &st, semi, &index), 0);
  // A post-grouping filter in state 1 gives way to its input.
  QEP_t* late = b.filter(b.scan(0), {1});
  late->bPreGroupOp = 0;
  st.lCompileState = 1;
  EXPECT_EQ(EmitNode(&env_, &st, late), 0);
}

TEST_F(OptSpine, NodeAndStateSizes) {
  PlanBuild& b = build("select id, customer, note from orders");
  optPlanInfo_t& st = b.st();
  EmitQep(&env_, &st, optimized(), q_);
  V n2ql = code(st.lHdrSize);
  EXPECT_EQ(n2ql.size() * 8, 224u);
  EXPECT_EQ(b.threadMember(n2ql[3]), std::make_pair(int64_t{COR2QL}, int64_t{208}));
  V qry = code(n2ql[kN2qlChild]);
  EXPECT_EQ(qry.size() * 8, 72u * 3 + 160);
  EXPECT_EQ(b.threadMember(qry[3]).first, QEP_OP_QRY);
  // Entries in projection order; no constants, no temporary word.
  for (int64_t i = 0; i < 3; i++) EXPECT_EQ(qry[kQryCols + 9 * i], 0x10) << i;
  EXPECT_EQ(qry[kQryCols + 27 + 6], 0);
  EXPECT_EQ(qry[kQryCols + 27 + 7], 0);
  // CHAR(20): a 21-byte value slot + 2, reserved as 32.
  EXPECT_EQ(b.threadMember(n2ql[kN2qlCols + 7 + 6]).second, 32);
}

TEST_F(OptSpine, SubqueryBlocksDistinctAndSample) {
  user_.trncor = 1;  // the distinct columns' domain look-ups run in the user's transaction
  PlanBuild& b = build("select distinct id, customer, note from orders");
  optPlanInfo_t& st = b.st();
  b.prepare(q_, 3);
  // By hand: the block emitted under each sub-query kind, over its scan.
  // An EXISTS block writes one entry and ignores DISTINCT without FETCH FIRST.
  const int64_t off = EmitNqry(&env_, &st, b.scan(0), q_, 1195);
  EXPECT_EQ(code(off).size() * 8, 72u + 160);
  EXPECT_EQ(st.bDistinct, 0);
  EXPECT_EQ(code(off)[kQryCols + 9 + 1], 0);
  // Any other block has its distinct node.
  EXPECT_EQ(code(code(EmitNqry(&env_, &st, b.scan(0), q_, 0))[kQryCols + 27 + 1])[0], QEP_OP_SELDST);
  // A sample clause counts only outside a subquery.
  opt::words(q_)[semQUERY_bDistinct] = 0;
  opt::words(q_)[semQUERY_rpWithSample] = semQUERY_Size * kWord;
  EmitNqry(&env_, &st, b.scan(0), q_, 1054);
  EXPECT_EQ(st.pcSample, nullptr);
  const V top = code(EmitNqry(&env_, &st, b.scan(0), q_, 0));
  EXPECT_EQ(st.pcSample, q_ + semQUERY_Size * kWord);
  EXPECT_EQ(code(top[kQryCols + 27 + 2])[0], QEP_OP_SAMPLE);
}

TEST_F(OptSpine, SpecialColumnBeforeAPlainOneReservesTheTemporaryWord) {
  PlanBuild& b = build("select id, customer from orders");
  optPlanInfo_t& st = b.st();
  const int64_t csn = word(item(0), semPROJNODE_rpArg);
  st.astColSymTab[csn].lFlag |= 0x800;
  opt::words(q_)[29] = 4096;
  opt::words(q_)[25] = 4104;
  EmitQep(&env_, &st, optimized(), q_);
  V qry = code(code(st.lHdrSize)[kN2qlChild]);
  EXPECT_EQ(qry[kQryCols], 0x50);
  EXPECT_EQ(qry[kQryCols + 5], 4104);
  EXPECT_EQ(qry[kQryCols + 6], 4096);
  EXPECT_EQ(qry[kQryCols + 9], 0x10);
  EXPECT_NE(qry[kQryCols + 18 + 7], 0);
}

}  // namespace
