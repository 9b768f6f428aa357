// Link nodes over derived tables, over statements analysed and compacted
// against the analysis tests' catalog.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/optfake.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/semremote.h"
#include "server/jastrel/sem/semutl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/xtrace.h"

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

TEST_F(OptLink, LinkColumnOfAnUnknownTagIsAnInternalCheck) {
  PlanBuild& b = build("select o.id from orders o, customers c where c.id = 1");
  NestTabLinkInfo_t l = link(1, q_, 1, 0);
  opt::words(linked(q_, semQUERY_rpProj))[semPROJNODE_tag] = 9999;
  EXPECT_DEATH(ProcessLink(&env_, &b.st(), b.scan(0), &l), "0");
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

// ---- Remote tables -------------------------------------------------------------

// A remote statement kept as its text (tag 679, the text behind it).
struct TextStatement {
  XLONG w[semQUERY_pszText + 1] = {679};
  char text[64] = {};
  explicit TextStatement(const char* t) {
    std::strncpy(text, t, sizeof text - 1);
    w[semQUERY_pszText] = text - reinterpret_cast<char*>(w);
  }
};

TEST_F(OptLink, RemoteCountStarReadsTheFirstColumn) {
  PlanBuild& b = build("select count(*) from orders where id > 0");
  optPlanInfo_t& st = b.st();
  TextStatement def("select count(*) from \"T\" where a = 'x'");
  RemoteLinkInfo_t r{};
  r.sTin = 0;
  r.ConnId = 42;
  r.pcRemoteDef = reinterpret_cast<char*>(def.w);
  r.TableId[0] = 320;
  r.lSrvType = WDB_SERVER_JASTREL;
  const int64_t first = st.astTables[0].csnStart;
  const int64_t refs = col(first).sRefs;
  col(first).sColId = 3;
  const V n = code(ProcessRemote(&env_, &st, &r));
  ASSERT_EQ(n.size() * 8, 56u + 56);
  EXPECT_EQ(n[0], QEP_OP_REMOTE);
  EXPECT_EQ(n[2], 1);
  EXPECT_EQ(b.threadMember(n[3]), std::make_pair(int64_t{QEP_OP_REMOTE}, int64_t{48 + 504}));
  // Thread buffers come in whole words.
  auto words = [](int64_t bytes) { return (bytes + 7) / 8 * 8; };
  EXPECT_EQ(b.threadMember(n[5]).second, words(4071));
  EXPECT_EQ(n[6], 42);
  // The text unchanged, with its zero byte.
  const V text = b.member(st.Data, n[4]);
  const std::string want = def.text;
  ASSERT_GE(text.size() * 8, want.size() + 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), want);
  const semCST_t& c = col(first);
  EXPECT_EQ(V(n.begin() + 7, n.end()),
            (V{c.lAttOff, st.astTables[0].lCurSel, c.lDomId, c.stype, n[11], utlGetDispSize(WdbDataType(c.stype)), 1}));
  EXPECT_EQ(b.threadMember(n[11]).second, words(qepValueSlotSize(c.stype) + 2));
  EXPECT_EQ(c.sRefs, refs + 1);
}

TEST_F(OptLink, RemoteTextGeneratedAndTraced) {
  // The remote part as analysis leaves it (not compacted), read over no
  // connection: the table goes by its own name.
  Analysis remote = analyse("select id, note from orders where note = 'it''s'");
  ASSERT_NE(remote.query, nullptr) << remote.message;
  PlanBuild& b = build("select id, note from orders where note = 'x'");
  optPlanInfo_t& st = b.st();
  const int64_t start = st.astTables[0].csnStart;
  CSN csns[2] = {start, start + 1};
  RemoteLinkInfo_t r{};
  r.sTin = 0;
  r.ConnId = -1;
  r.pcRemoteDef = reinterpret_cast<char*>(remote.query);
  r.TableId[0] = 320;
  r.lSrvType = WDB_SERVER_JASTREL;
  r.sCsnNum = 2;
  r.aCSNs = csns;
  FILE* trace = std::tmpfile();
  ASSERT_NE(trace, nullptr);
  const XTraceInfo keptInfo = x_TraceInfo;
  const int64_t keptLevel = xTraceLevel;
  x_TraceInfo.pTraceFile = trace;
  xTraceLevel = 0x1;
  testing::internal::CaptureStdout();
  const V n = code(ProcessRemote(&env_, &st, &r));
  const std::string out = testing::internal::GetCapturedStdout();
  xTraceLevel = keptLevel;
  x_TraceInfo = keptInfo;
  ASSERT_EQ(n.size() * 8, 56u * 2 + 56);
  const std::string text = reinterpret_cast<const char*>(b.member(st.Data, n[4]).data());
  EXPECT_NE(text.find("'it''s'"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("SELECT ", 0), 0u) << text;
  std::fflush(trace);
  std::rewind(trace);
  std::string traced;
  for (int ch = std::fgetc(trace); ch != EOF; ch = std::fgetc(trace)) traced += static_cast<char>(ch);
  std::fclose(trace);
  EXPECT_EQ(traced, "Compiling Remote Table: 320\n    " + text + "\n");
  EXPECT_EQ(out, "");
  // Per column: its projection number in the remote result.
  EXPECT_EQ(n[7 + 6], col(start).sColId);
  EXPECT_EQ(n[14 + 6], col(start + 1).sColId);
}

TEST_F(OptLink, RemoteTextThatFailsLeavesNoNode) {
  // A connection the dictionary knows no remote table of: the generator's
  // own error; a part it cannot express (ORDER BY without FETCH FIRST): no
  // text, refused rather than trusted.
  const struct {
    const char* sql;
    int64_t conn;
    const char* text;
  } cases[] = {{"select id from orders", 7, nullptr},
               {"select id from orders order by id", -1, "the remote part of the query cannot be expressed as SQL text"}};
  for (const auto& c : cases) {
    Analysis remote = analyse(c.sql);
    ASSERT_NE(remote.query, nullptr) << remote.message;
    PlanBuild& b = build("select id from orders");
    optPlanInfo_t& st = b.st();
    RemoteLinkInfo_t r{};
    r.ConnId = c.conn;
    r.pcRemoteDef = reinterpret_cast<char*>(remote.query);
    r.lSrvType = WDB_SERVER_JASTREL;
    const V before = b.words(st.Code);
    const V data = b.words(st.Data);
    Analysis a = attempt([&] { ProcessRemote(&env_, &st, &r); });
    EXPECT_EQ(a.raised, -64) << c.sql;
    if (c.text) {
      EXPECT_EQ(a.text, c.text);
    }
    EXPECT_EQ(b.words(st.Code), before) << c.sql;
    EXPECT_EQ(b.words(st.Data), data) << c.sql;
  }
}

}  // namespace
