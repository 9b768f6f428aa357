// The nodes that finish a block (select-distinct, sample, order with its
// order map, fetch first, the post-group-join map) and the union node, over
// statements analysed and compacted against the analysis tests' catalog.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/optfake.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"

namespace {

using opt::linked;
using opt::word;
using opt::words;
using V = std::vector<int64_t>;

// Words of the members: the result node, the query block, the union node.
constexpr size_t kN2qlChild = 4, kN2qlCols = 5;
constexpr size_t kQryCols = 8;
constexpr size_t kUnionState = 4, kUnionBranches = 5;
constexpr int64_t kTempInteger = static_cast<int64_t>(TEMP_DOM_INTEGER);

class OptFinish : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    user_.trncor = 1;  // the domain look-ups run in the user's transaction
  }
  // The compacted statement (q_), then the builder over it with the
  // switches at their initial value.
  void compile(const std::string& sql) {
    Analysis a = analyse(sql);
    ASSERT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
  }
  PlanBuild& builder() {
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    b_->st().stSwitches.lRuntimeOptimizations = 15;
    return *b_;
  }
  PlanBuild& build(const std::string& sql) {
    compile(sql);
    return builder();
  }
  static void link(void* from, int64_t w, void* to) {
    words(from)[w] = static_cast<char*>(to) - static_cast<char*>(from);
  }
  // The optimizer's plan of the statement.
  QEP_t* plan() {
    char* result = nullptr;
    return optOptimizeKind(&env_, &b_->st(), q_, &result);
  }
  // Emits the statement; the result node's words.
  V emit() {
    EmitQep(&env_, &b_->st(), plan(), q_);
    return code(b_->st().lHdrSize);
  }
  V code(int64_t off) { return b_->member(b_->st().Code, off); }
  char* item(char* list, int64_t i) {
    for (; i > 0; i--) list = linked(list, semPROJNODE_next);
    return list;
  }
  semCST_t& csn(int64_t i) { return b_->st().astColSymTab[i]; }
  // The trailing child words of a query node of n columns: post-group, distinct, sample, order, first.
  static V trailing(const V& qry, size_t n) {
    return V(qry.begin() + static_cast<std::ptrdiff_t>(kQryCols + 9 * n),
             qry.begin() + static_cast<std::ptrdiff_t>(kQryCols + 9 * n + 5));
  }
  void TearDown() override {
    // Every domain answer a test queued was asked for.
    EXPECT_EQ(fakeNext("dom_info", -1), -1);
    while (fakeNext("dom_info", -1) != -1) {
    }
    b_.reset();
    QueryCatalog::TearDown();
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
};

TEST_F(OptFinish, UnionOfTwoBlocks) {
  const struct {
    const char* sql;
    bool distinct;
  } cases[] = {{"select id from orders union all select id from customers", false},
               {"select id from orders union select id from customers", true}};
  for (const auto& c : cases) {
    build(c.sql);
    if (c.distinct) fakeQueue("dom_info", 0);  // the domain keeps a value index
    const V n2ql = emit();
    const V un = code(n2ql[kN2qlChild]);
    ASSERT_EQ(un.size() * 8, 2u * (32 + 8) + 32 + 72) << c.sql;
    EXPECT_EQ(un[0], QEP_OP_UNION);
    EXPECT_EQ(un[2], 2);  // branches
    EXPECT_EQ(un[3], 1);  // columns
    EXPECT_EQ(b_->threadMember(un[kUnionState]), std::make_pair(QEP_OP_UNION, int64_t{88 * 2 + 16 * 1 * 3 + 24}));
    // Each branch: its query node, then where it leaves the column.
    for (size_t i = 0; i < 2; i++) {
      const V branch(un.begin() + static_cast<std::ptrdiff_t>(kUnionBranches + 5 * i),
                     un.begin() + static_cast<std::ptrdiff_t>(kUnionBranches + 5 * i + 5));
      const V qry = code(branch[0]);
      ASSERT_EQ(qry[0], QEP_OP_QRY) << i;
      // flags, domain, attribute, selection as the block leaves its column
      EXPECT_EQ(V(branch.begin() + 1, branch.end()),
                (V{0x10, qry[kQryCols + 2], qry[kQryCols + 3], qry[kQryCols + 4]})) << i;
      EXPECT_EQ(trailing(qry, 1), V(5, 0)) << i;
    }
    // The union's own column: a new attribute word on its own selection word.
    const V own(un.begin() + 15, un.begin() + 19);
    EXPECT_EQ(own[0], 0);
    EXPECT_NE(own[2], un[8]);
    EXPECT_NE(own[2], un[13]);
    EXPECT_EQ(b_->threadMember(own[2]).second, 8);
    EXPECT_EQ(b_->threadMember(own[3]).second, 8);
    // The result node reads the union's column.
    EXPECT_EQ(n2ql[kN2qlCols + 1], integerT);
    EXPECT_EQ(n2ql[kN2qlCols + 3], own[1]);
    EXPECT_EQ(n2ql[kN2qlCols + 4], own[2]);
    EXPECT_EQ(n2ql[kN2qlCols + 5], own[3]);
    // UNION: a distinct node over the union's column; nothing else.
    if (c.distinct) {
      const V dst = code(un[19]);
      EXPECT_EQ(dst, (V{QEP_OP_SELDST, dst[1], 1, dst[3], own[2], own[3], 0, 0})) << c.sql;
    } else {
      EXPECT_EQ(un[19], 0);
    }
    EXPECT_EQ(V(un.begin() + 20, un.end()), V(3, 0)) << c.sql;
  }
}

TEST_F(OptFinish, MasterClausesGoToTheUnion) {
  build("select id from orders union all select id from customers order by 1 desc fetch first 10 only");
  const V n2ql = emit();
  // The master block lost them; the tree too.
  EXPECT_EQ(word(q_, semQUERY_rpOrderBy), 0);
  EXPECT_EQ(word(q_, semQUERY_rpFetchFirst), 0);
  const V un = code(n2ql[kN2qlChild]);
  EXPECT_EQ(trailing(code(un[kUnionBranches]), 1), V(5, 0));
  // The order map over the union's column, its child the order node, then fetch first.
  const int64_t att = un[17], sel = un[18];
  EXPECT_EQ(un[19], 0);
  EXPECT_EQ(un[20], 0);
  const V map = code(un[21]);
  ASSERT_EQ(map[0], QEP_OP_MAP);
  EXPECT_EQ(map[2], 1);
  const V order = code(map[4]);
  ASSERT_EQ(order.size(), 7u + 4);
  EXPECT_EQ(order[0], QEP_OP_ORDER);
  EXPECT_EQ(order[4], 100);
  EXPECT_EQ(order[6], 10);  // RefineLimit
  EXPECT_EQ(V(order.begin() + 7, order.end() - 1), (V{0, att, sel}));
  EXPECT_EQ(V(map.begin() + 6, map.begin() + 12), (V{att, order[5], 0, sel, att, un[16]}));
  const V first = code(un[22]);
  EXPECT_EQ(V(first.begin() + 4, first.end()), (V{10, 0, att, sel, 6}));
  EXPECT_EQ(n2ql[n2ql.size() - 2], 1);  // sOrderBy
}

TEST_F(OptFinish, UnionOfUnions) {
  // UNION ALL over (UNION of two blocks, the master): the master's branch
  // made a union of its own by hand, as analysis groups parenthesized
  // UNIONs under a UNION ALL (which the grammar does not take yet).
  compile("select id from orders union select id from customers union all select id from hr.orders order by 1");
  char* top = linked(q_, semQUERY_rpUnionExpr);
  ASSERT_EQ(word(top, semUNION_op), semTAG_UNION_ALL);
  auto* inner = static_cast<XLONG*>(mobAlloc(&env_, sem_.Mob, semUNION_Size * 8 + 8));
  memset(inner, 0, semUNION_Size * 8 + 8);
  inner[semUNION_op] = semTAG_UNION;
  inner[semUNION_nItems] = 1;
  link(inner, semUNION_rpQueryTable, inner + semUNION_Size);  // its one entry: 0, the master
  link(inner, semUNION_rpProj, linked(top, semUNION_rpProj));
  auto* slots = reinterpret_cast<XLONG*>(linked(top, semUNION_rpQueryTable));
  ASSERT_EQ(slots[1], 0);
  link(&slots[1], 0, inner);
  builder();
  QEP_t* p = plan();
  ASSERT_EQ(static_cast<UnionInfo_t*>(p->Data)->sProjItems, 0);
  EmitQep(&env_, &b_->st(), p, q_);
  const V n2ql = code(b_->st().lHdrSize);
  const V outer = code(n2ql[kN2qlChild]);
  ASSERT_EQ(outer.size() * 8, 184u);
  EXPECT_EQ(outer[3], 1);
  EXPECT_EQ(b_->threadMember(outer[kUnionState]).second, 88 * 2 + 16 * 1 * 3 + 24);
  for (size_t i = 0; i < 2; i++) {
    const V u = code(outer[kUnionBranches + 5 * i]);
    ASSERT_EQ(u[0], QEP_OP_UNION) << i;
    EXPECT_EQ(code(u[kUnionBranches])[0], QEP_OP_QRY);
    const size_t own = kUnionBranches + 5 * static_cast<size_t>(u[2]);
    EXPECT_NE(u[own + 4], 0) << i;  // each inner UNION its distinct node
    EXPECT_EQ(V(u.begin() + static_cast<std::ptrdiff_t>(own) + 5, u.end()), V(3, 0)) << i;
    // The outer branch entry is the inner union's result column.
    const V entry(outer.begin() + 5 + 5 * static_cast<std::ptrdiff_t>(i) + 1,
                  outer.begin() + 5 + 5 * static_cast<std::ptrdiff_t>(i) + 5);
    EXPECT_EQ(entry, (V{0x8, u[own + 1], u[own + 2], u[own + 3]})) << i;
  }
  // The statement's ORDER BY orders the whole: the outer union's.
  EXPECT_EQ(outer[19], 0);
  EXPECT_EQ(code(outer[21])[0], QEP_OP_MAP);
  EXPECT_EQ(word(q_, semQUERY_rpOrderBy), 0);
}

TEST_F(OptFinish, ConstantFirstColumnOfABranch) {
  const struct {
    const char* sql;
    int64_t flags;
  } cases[] = {// the master's 2 brought to the union's INTEGER: a constant expression
               {"select id, 1 from orders union all select 2, id from customers", 0x9},
               // folded by the analysis into a constant
               {"select id from orders union all select 2 + 3 from customers", 0x1}};
  // The master is the second branch.
  for (const auto& c : cases) {
    build(c.sql);
    const V un = code(emit()[kN2qlChild]);
    const size_t cols = static_cast<size_t>(un[3]);
    EXPECT_EQ(un[kUnionBranches + 4 * cols + 2], c.flags) << c.sql;
  }
}

TEST_F(OptFinish, DistinctColumns) {
  // All constants: the block's first column symbol, flag 2.
  build("select distinct 1, 2 from orders");
  V qry = code(emit()[kN2qlChild]);
  V dst = code(trailing(qry, 2)[1]);
  const semCST_t& first = csn(word(q_, semQUERY_firstCSN));
  EXPECT_EQ(dst, (V{QEP_OP_SELDST, dst[1], 1, dst[3], first.lAttOff, b_->st().astTables[0].lSelOff, 0, 2}));
  EXPECT_EQ(b_->threadMember(dst[3]), std::make_pair(QEP_OP_SELDST, int64_t{16 + 24}));

  // A domain without a value index gives way to the temporary domain of the
  // type after the distinct node: the order map and the result read it.
  const struct {
    int64_t noIndex;
    bool replaced;
  } cases[] = {{1, true}, {0, false}};
  for (const auto& c : cases) {
    build("select distinct id from orders order by 1");
    const int64_t sym = word(item(linked(q_, semQUERY_rpProj), 0), semPROJNODE_rpArg);
    const int64_t dom = csn(sym).lDomId;
    ASSERT_NE(dom, 0);
    fakeSetRelInfo(static_cast<EID>(dom), 258, 77);
    fakeQueue("dom_info", c.noIndex);
    const V n2ql = emit();
    qry = code(n2ql[kN2qlChild]);
    const V t = trailing(qry, 1);
    dst = code(t[1]);
    EXPECT_EQ(V(dst.begin() + 2, dst.end()), (V{1, dst[3], csn(sym).lAttOff, b_->st().astTables[0].lSelOff, 0, 0}));
    const int64_t now = c.replaced ? kTempInteger : dom;
    EXPECT_EQ(csn(sym).lDomId, now);
    EXPECT_EQ(qry[kQryCols + 2], dom);  // the block's entry was written before
    const V map = code(t[3]);
    EXPECT_EQ(map[6 + 5], now);
    EXPECT_EQ(n2ql[kN2qlCols + 3], now);
  }
}

TEST_F(OptFinish, FetchFirstAndTheOrderLimit) {
  const struct {
    const char* sql;
    int64_t switches;
    int64_t num, den, flag, limit;
  } cases[] = {{"select id from orders order by id fetch first 10 only", 15, 10, 0, 6, 10},
               {"select id from orders order by id fetch first 10 only", 15 & ~0x8, 10, 0, 6, 0},
               {"select id from orders order by id fetch first 10 in 20 only", 15, 10, 20, 6, 0},
               {"select id from orders fetch first 10 only", 15, 10, 0, 2, -1},
               {"select id from orders with sample of 10 in 20", 15, 10, 20, 1, -1}};
  for (const auto& c : cases) {
    PlanBuild& b = build(c.sql);
    b.st().stSwitches.lRuntimeOptimizations = c.switches;
    const V qry = code(emit()[kN2qlChild]);
    const V t = trailing(qry, 1);
    const int64_t att = qry[kQryCols + 3], sel = qry[kQryCols + 4];
    const V sample = code(c.flag == 1 ? t[2] : t[4]);
    EXPECT_EQ(sample, (V{QEP_OP_SAMPLE, sample[1], 1, sample[3], c.num, c.den, att, sel, c.flag})) << c.sql;
    EXPECT_EQ(b.threadMember(sample[3]), std::make_pair(QEP_OP_SAMPLE, int64_t{24})) << c.sql;
    if (c.limit < 0) {
      EXPECT_EQ(t[3], 0) << c.sql;
      continue;
    }
    const V order = code(code(t[3])[4]);
    EXPECT_EQ(order[6], c.limit) << c.sql;
  }
}

TEST_F(OptFinish, OrderNodeOrNone) {
  // A constant only: no order node, the clause cleared, the result node unordered.
  build("select 1, id from orders order by 1");
  V n2ql = emit();
  EXPECT_EQ(trailing(code(n2ql[kN2qlChild]), 2)[3], 0);
  EXPECT_EQ(b_->st().pcOrderBy, nullptr);
  EXPECT_EQ(n2ql[n2ql.size() - 2], 0);

  // A column and a position, the column not selected: reached from its
  // table; the map over the selected columns, each once.
  build("select id, customer, id from orders order by note asc, 2 desc");
  n2ql = emit();
  const V qry = code(n2ql[kN2qlChild]);
  const V map = code(trailing(qry, 3)[3]);
  ASSERT_EQ(map[2], 2);
  const V order = code(map[4]);
  ASSERT_EQ(order[2], 2);
  const char* by = linked(q_, semQUERY_rpOrderBy);
  const int64_t note = word(by, semORDERBY_csn);
  EXPECT_EQ(V(order.begin() + 8, order.begin() + 11),
            (V{csn(note).lAttOff, b_->st().astTables[0].lSelOff, word(by, semORDERBY_ascDesc)}));
  EXPECT_EQ(V(order.begin() + 11, order.begin() + 15),
            (V{0, qry[kQryCols + 9 + 3], qry[kQryCols + 9 + 4],
               word(linked(by, semORDERBY_next), semORDERBY_ascDesc)}));
  EXPECT_EQ(map[6], qry[kQryCols + 3]);
  EXPECT_EQ(map[12], qry[kQryCols + 9 + 3]);
  EXPECT_EQ(n2ql[n2ql.size() - 2], 1);

  // Grouping made the order already: nothing.
  PlanBuild& b = build("select id from orders order by id");
  b.prepare(q_, 1);
  b.st().pcOrderBy = linked(q_, semQUERY_rpOrderBy);
  b.st().lGrpOrderOff = 8;
  const int64_t code = b.st().Code.lNextOffset;
  EXPECT_EQ(EmitNorderby(&env_, &b.st(), linked(q_, semQUERY_rpProj)), 0);
  EXPECT_EQ(b.st().Code.lNextOffset, code);
  EXPECT_EQ(b.st().pcOrderBy, nullptr);
}

TEST_F(OptFinish, EqualExpressionsMapOnceAfterTheOrderAndTheGroupJoin) {
  PlanBuild& b = build("select id, customer, note from orders order by 1, 2");
  optPlanInfo_t& st = b.st();
  b.prepare(q_, 3);
  // Three expression items, the first two one attribute.
  char* proj = linked(q_, semQUERY_rpProj);
  for (int64_t i = 0; i < 3; i++) {
    words(item(proj, i))[semPROJNODE_tag] = semTAG_PROJEXPR;
    words(item(proj, i))[semPROJNODE_rpArg] = 0;
    st.pastExprCols[i] = optNcol{};
    st.pastExprCols[i].lAtt = i == 2 ? 48 : 40;
    st.pastExprCols[i].lDomId = 5;
    st.pastExprCols[i].lSel = 8;
    st.pastExprCols[i].lType = integerT;
  }
  st.pcOrderBy = linked(q_, semQUERY_rpOrderBy);
  const V m = code(EmitNorderby(&env_, &st, proj));
  EXPECT_EQ(code(m[4])[2], 2);  // two order columns
  EXPECT_EQ(m[2], 2);           // over two distinct attributes
  EXPECT_EQ(V({m[6], m[12]}), (V{40, 48}));

  // The post-group-join map: the marked items, each attribute once.
  EXPECT_EQ(EmitPostGroupJoinMap(&env_, &st, proj, 3, 4096), 4096);
  for (int64_t i = 0; i < 3; i++) words(item(proj, i))[semPROJNODE_postGrpJoin] = 1;
  const V post = code(EmitPostGroupJoinMap(&env_, &st, proj, 3, 4096));
  EXPECT_EQ(V(post.begin() + 2, post.begin() + 6), (V{2, post[3], 4096, 98}));
  EXPECT_EQ(V({post[6], post[12]}), (V{40, 48}));
  EXPECT_EQ(b.threadMember(post[3]), std::make_pair(int64_t{QEP_OP_MAP}, int64_t{40 * 2 + 24}));
}

TEST_F(OptFinish, ExistsBlockWithDistinctAndFetchFirst) {
  PlanBuild& b = build("select distinct id from orders fetch first 1 only");
  b.prepare(q_, 1);
  // By hand: the block emitted as an EXISTS sub-query's over its scan.
  const V qry = code(EmitNqry(&env_, &b.st(), b.scan(0), q_, 1195));
  const V dst = code(trailing(qry, 1)[1]);
  EXPECT_EQ(dst.back(), 4);
  EXPECT_NE(dst[dst.size() - 2], 0);
  EXPECT_EQ(dst[dst.size() - 2], b.st().lDstGrpCidOff);
  EXPECT_EQ(b.threadMember(b.st().lDstGrpCidOff).second, 8);
}

}  // namespace
