// Link nodes over derived tables, over statements analysed and compacted
// against the analysis tests' catalog.
#include <gtest/gtest.h>

#include <memory>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/optfake.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/semutl.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"

namespace {

using opt::linked;
using opt::word;
using V = std::vector<int64_t>;

class OptLink : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    user_.trncor = 1;  // the domain look-ups run in the user's transaction
  }
  void TearDown() override {
    b_.reset();
    QueryCatalog::TearDown();
  }
  PlanBuild& build(const std::string& sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    b_->st().stSwitches.lRuntimeOptimizations = 15;
    b_->prepare(q_, word(q_, semQUERY_nProjFields));
    return *b_;
  }
  // The link of instance t as a derived table of n columns over the query
  // block pcQuery: the statement's own block stands for the derived query
  // (the analysis merges a plain derived table into its block), t's column
  // symbols for the view's columns.
  NestTabLinkInfo_t link(TIN t, char* pcQuery, int64_t n, int64_t lDuplOff) {
    meta_ = MetaTabInfo_t{};
    meta_.lDuplOff = lDuplOff;
    b_->st().astTables[t].pvData = &meta_;
    return NestTabLinkInfo_t{t, pcQuery, nullptr, n};
  }
  V code(int64_t off) { return b_->member(b_->st().Code, off); }
  semCST_t& col(int64_t csn) { return b_->st().astColSymTab[csn]; }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
  MetaTabInfo_t meta_{};
};

TEST_F(OptLink, DerivedTableOfThreeColumns) {
  PlanBuild& b = build("select o.id, o.customer, o.amount from orders o, customers c where c.id = 1 and c.name = c.region");
  optPlanInfo_t& st = b.st();
  const TIN d = 1;
  ASSERT_EQ(st.astTables[d].sNumCols, 3);
  NestTabLinkInfo_t l = link(d, q_, 3, 0);
  // The enclosing block's state, as it stands while its plan is emitted.
  st.sOuterGroupTin = 5;
  st.lQrySelOff = 777;
  st.lCompileState = 1;
  optNcol* cols = st.pastExprCols;
  const int64_t start = st.astTables[d].csnStart;
  V refs;
  for (int64_t i = 0; i < 3; i++) refs.push_back(col(start + i).sRefs);

  const V n = code(ProcessLink(&env_, &st, b.scan(0), &l));
  ASSERT_EQ(n.size() * 8, 48u * 3 + 48);
  EXPECT_EQ(n[0], QEP_OP_LINK);
  EXPECT_EQ(n[2], 3);
  EXPECT_EQ(b.threadMember(n[3]), std::make_pair(int64_t{QEP_OP_LINK}, int64_t{32 * 3 + 40}));
  EXPECT_EQ(code(n[4])[0], QEP_OP_QRY);
  EXPECT_EQ(n[5], 0);  // no copies
  // Per column: the projection item of its column number, read through the view's column.
  for (int64_t i = 0; i < 3; i++) {
    const int64_t view = start + i;
    char* item = reinterpret_cast<char*>(GetProjItem(reinterpret_cast<XLONG*>(linked(q_, semQUERY_rpProj)),
                                                     col(view).sColId));
    const int64_t from = word(item, semPROJNODE_rpArg);
    EXPECT_EQ(V(n.begin() + 6 + 6 * i, n.begin() + 12 + 6 * i),
              (V{0x10, col(from).lAttOff, st.astTables[0].lCurSel, col(view).lAttOff, st.astTables[d].lCurSel,
                 col(view).lDomId}))
        << i;
    EXPECT_EQ(col(view).sRefs, refs[static_cast<size_t>(i)] + 1) << i;
  }
  EXPECT_EQ(st.sOuterGroupTin, 5);
  EXPECT_EQ(st.lQrySelOff, 777);
  EXPECT_EQ(st.lCompileState, 1);
  EXPECT_EQ(st.pastExprCols, cols);
  EXPECT_EQ(st.pcSem, q_);
}

TEST_F(OptLink, UnionQueryAndSharedDuplicateWord) {
  PlanBuild& b = build("select id from orders union all select id from customers");
  optPlanInfo_t& st = b.st();
  char* u = linked(q_, semQUERY_rpUnionExpr);
  ASSERT_NE(u, nullptr);
  NestTabLinkInfo_t l = link(1, q_, 1, 4096);  // the word copies of one derived table share
  const V n = code(ProcessLink(&env_, &st, optFakeUnionNode(&env_, &st, u, q_), &l));
  ASSERT_EQ(n.size() * 8, 48u + 48);
  EXPECT_EQ(code(n[4])[0], QEP_OP_UNION);
  EXPECT_EQ(n[5], 4096);
  // The union's own result column is what the link carries.
  const V un = code(n[4]);
  EXPECT_EQ(V(n.begin() + 7, n.begin() + 9), V(un.end() - 6, un.end() - 4));
}

}  // namespace
