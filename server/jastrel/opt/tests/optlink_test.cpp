// Link nodes over derived tables the optimizer plans from SQL, and remote
// nodes, over statements analysed and compacted against the analysis tests'
// catalog.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/tests/plan_check.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/sem/tree/semutl.h"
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
  // prepared: what translation sets before the first node, for an emitter
  // called alone.
  PlanBuild& build(const std::string& sql, bool prepared = true) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    b_->st().stSwitches.lRuntimeOptimizations = 15;
    if (prepared) b_->prepare(q_, word(q_, semQUERY_nProjFields));
    return *b_;
  }
  // The statement planned by the optimizer, then prepared as translation
  // prepares it: its one link node's record, the child plan in *child.
  NestTabLinkInfo_t* planned(const std::string& sql, QEP_t** child) {
    build(sql, false);
    OptimizerInfo_t* info = InitOptimizer(&env_, &b_->st(), q_);
    QEP_t* n = OptimizeQuery(&env_, info, q_, b_->st().mobMemSrc);
    while (n && n->eOpType != optNESTED_LINK) n = n->nChilds ? n->apstChildNodes[0] : nullptr;
    EXPECT_NE(n, nullptr) << sql;
    if (!n) return nullptr;
    b_->prepare(q_, word(q_, semQUERY_nProjFields));
    *child = n->apstChildNodes[0];
    return static_cast<NestTabLinkInfo_t*>(n->Data);
  }
  // The statement planned by the optimizer and emitted whole; the link
  // nodes of its plan as the optimizer made them, outermost first.
  std::vector<NestTabLinkInfo_t*> emit(const std::string& sql) {
    build(sql, false);
    OptimizerInfo_t* info = InitOptimizer(&env_, &b_->st(), q_);
    QEP_t* plan = OptimizeQuery(&env_, info, q_, b_->st().mobMemSrc);
    std::vector<NestTabLinkInfo_t*> links;
    std::vector<QEP_t*> work{plan};
    while (!work.empty()) {
      QEP_t* n = work.back();
      work.pop_back();
      if (!n) continue;
      if (n->eOpType == optNESTED_LINK) links.push_back(static_cast<NestTabLinkInfo_t*>(n->Data));
      for (int64_t i = n->nChilds - 1; i >= 0; i--) work.push_back(n->apstChildNodes[i]);
    }
    EmitQep(&env_, &b_->st(), plan, q_);
    return links;
  }
  // The code offsets of the emitted members of opcode op, in segment order.
  V members(int64_t op) {
    V offs;
    int64_t off = b_->st().lHdrSize;
    for (const optSegMem_t* m = b_->st().Code.pstHead; m; off += m->lDataLength, m = m->pstNextMember)
      if (m->lType == op) offs.push_back(off);
    return offs;
  }
  V code(int64_t off) { return b_->member(b_->st().Code, off); }
  semCST_t& col(int64_t csn) { return b_->st().astColSymTab[csn]; }
  // The instance whose columns hold csn, or -1.
  TIN tinOf(int64_t csn) {
    for (TIN t = 0; t < b_->st().nTables; t++) {
      const TableInfo_t& i = b_->st().astTables[t];
      if (csn >= i.csnStart && csn < i.csnStart + i.sNumCols) return t;
    }
    return -1;
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
};

TEST_F(OptLink, DerivedTableOfThreeColumns) {
  QEP_t* child = nullptr;
  NestTabLinkInfo_t* l = planned("select d.id, d.customer, d.amount from (select distinct id, customer, amount from orders) d",
                                 &child);
  ASSERT_NE(l, nullptr);
  optPlanInfo_t& st = b_->st();
  const TIN d = l->sTin;
  ASSERT_EQ(st.astTables[d].sNumCols, 3);
  ASSERT_EQ(l->sNumCols, 3);
  char* query = l->pcQuery;
  ASSERT_NE(query, q_);
  // The enclosing block's state, as it stands while its plan is emitted.
  st.sOuterGroupTin = 5;
  st.lQrySelOff = 777;
  st.lCompileState = 1;
  optNcol* cols = st.pastExprCols;
  const int64_t start = st.astTables[d].csnStart;
  V refs;
  for (int64_t i = 0; i < 3; i++) refs.push_back(col(start + i).sRefs);

  const V n = code(ProcessLink(&env_, &st, child, l));
  ASSERT_EQ(n.size() * 8, 48u * 3 + 48);
  EXPECT_EQ(n[0], QEP_OP_LINK);
  EXPECT_EQ(n[2], 3);
  EXPECT_EQ(b_->threadMember(n[3]), std::make_pair(int64_t{QEP_OP_LINK}, int64_t{32 * 3 + 40}));
  EXPECT_EQ(code(n[4])[0], QEP_OP_QRY);
  EXPECT_EQ(n[5], 0);  // no copies
  // Per column: the derived query's projection item of its column number,
  // read through the view's column.
  for (int64_t i = 0; i < 3; i++) {
    const int64_t view = start + i;
    char* item = reinterpret_cast<char*>(GetProjItem(reinterpret_cast<XLONG*>(linked(query, semQUERY_rpProj)),
                                                     col(view).sColId));
    const int64_t from = word(item, semPROJNODE_rpArg);
    const TIN source = tinOf(from);
    ASSERT_GE(source, 0);
    ASSERT_NE(source, d);
    EXPECT_EQ(V(n.begin() + 6 + 6 * i, n.begin() + 12 + 6 * i),
              (V{0x10, col(from).lAttOff, st.astTables[source].lCurSel, col(view).lAttOff,
                 st.astTables[d].lCurSel, col(view).lDomId}))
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
  QEP_t* child = nullptr;
  NestTabLinkInfo_t* l = planned("select d.id from (select distinct id from orders) d", &child);
  ASSERT_NE(l, nullptr);
  opt::words(linked(l->pcQuery, semQUERY_rpProj))[semPROJNODE_tag] = 9999;
  const std::string r = planCheckRaised(&env_, [&] { ProcessLink(&env_, &b_->st(), child, l); });
  EXPECT_TRUE(isPlanCheck(r, "\"0\")")) << r;
}

TEST_F(OptLink, UnionQuery) {
  QEP_t* child = nullptr;
  NestTabLinkInfo_t* l = planned("select d.id from (select id from orders union all select id from customers) d", &child);
  ASSERT_NE(l, nullptr);
  ASSERT_NE(linked(l->pcQuery, semQUERY_rpUnionExpr), nullptr);
  const V n = code(ProcessLink(&env_, &b_->st(), child, l));
  ASSERT_EQ(n.size() * 8, 48u + 48);
  EXPECT_EQ(code(n[4])[0], QEP_OP_UNION);
  EXPECT_EQ(n[5], 0);
  // The union's own result column is what the link carries.
  const V un = code(n[4]);
  EXPECT_EQ(V(n.begin() + 7, n.begin() + 9), V(un.end() - 6, un.end() - 4));
}

// Derived tables from SQL through the optimizer and the whole emission, each
// link node mapped back by the executors' mapper (golden): a derived table
// that is not merged, one over a UNION, two copies of one view.
TEST_F(OptLink, DerivedTablesFromSql) {
  storeView("VDIST", 42, "select distinct customer from orders");
  const struct {
    const char* sql;
    size_t links;
    int64_t child;  // the first link's child opcode
    bool shared;    // the links share one nonzero duplicate word
  } cases[] = {
      {"select d.id, d.customer, d.amount from (select distinct id, customer, amount from orders) d", 1, QEP_OP_QRY,
       false},
      {"select d.id from (select id from orders union select id from customers) d", 1, QEP_OP_UNION, false},
      {"select a.customer from vdist a, vdist b where a.customer = b.customer", 2, QEP_OP_QRY, true},
  };
  std::string all;
  for (const auto& c : cases) {
    std::vector<NestTabLinkInfo_t*> infos;
    Analysis r = attempt([&] { infos = emit(c.sql); });
    ASSERT_EQ(r.raised, 0) << c.sql << ": " << r.message;
    optPlanInfo_t& st = b_->st();
    const V offs = members(QEP_OP_LINK);
    ASSERT_EQ(offs.size(), c.links) << c.sql;
    ASSERT_EQ(infos.size(), c.links) << c.sql;
    all += std::string("-- ") + c.sql + "\n";
    std::vector<int64_t> dupl;
    for (size_t k = 0; k < offs.size(); k++) {
      const V words = code(offs[k]);
      qepNode* n = b_->mapBack(offs[k]);
      ASSERT_EQ(n->sOpcode, QEP_OP_LINK);
      qepNlinkso* l = n->op.pstNlinkso;
      // The instance whose columns the link writes: the words translation
      // gave them (a join after the link moves its current ones).
      const NestTabLinkInfo_t* info = nullptr;
      for (NestTabLinkInfo_t* i : infos)
        if (col(st.astTables[i->sTin].csnStart).lBaseAttOff == l->astCols()[0].lViewAtt) info = i;
      ASSERT_NE(info, nullptr) << c.sql;
      const TableInfo_t& t = st.astTables[info->sTin];
      EXPECT_TRUE(t.sFlags & NESTEDTABLE) << c.sql;
      ASSERT_EQ(l->sNCols, t.sNumCols) << c.sql;
      EXPECT_EQ(static_cast<int64_t>(words.size()) * 8, 48 * t.sNumCols + 48) << c.sql;
      EXPECT_EQ(b_->threadMember(words[3]), std::make_pair(int64_t{QEP_OP_LINK}, 32 * t.sNumCols + 40)) << c.sql;
      if (k == 0) {
        EXPECT_EQ(l->pstSub->sOpcode, c.child) << c.sql;
      }
      for (int64_t i = 0; i < l->sNCols; i++) {
        const qepNlinkColso& lc = l->astCols()[i];
        const semCST_t& view = col(t.csnStart + i);
        EXPECT_EQ(lc.lViewAtt, view.lBaseAttOff) << c.sql << " " << i;
        EXPECT_EQ(lc.lViewSel, t.lSelOff) << c.sql << " " << i;
        EXPECT_EQ(lc.lViewDid, view.lDomId) << c.sql << " " << i;
        EXPECT_NE(lc.lProjSel, t.lSelOff) << c.sql << " " << i;  // the derived query's own instance
      }
      dupl.push_back(l->lDuplOff);
      char line[160];
      std::snprintf(line, sizeof line, "link @%lld cols %lld sub %lld dupl %s\n", static_cast<long long>(offs[k]),
                    static_cast<long long>(l->sNCols), static_cast<long long>(l->pstSub->sOpcode),
                    l->lDuplOff ? "shared" : "0");
      all += line;
      auto pair = [](int64_t a, int64_t b) { return std::to_string(a) + "/" + std::to_string(b); };
      for (int64_t i = 0; i < l->sNCols; i++) {
        const qepNlinkColso& lc = l->astCols()[i];
        all += "  col " + std::to_string(i) + " flags " + std::to_string(lc.sFlags) + " proj " +
               pair(lc.lProjAtt, lc.lProjSel) + " view " + pair(lc.lViewAtt, lc.lViewSel) + " domain " +
               std::to_string(lc.lViewDid) + "\n";
      }
    }
    if (c.shared) {
      EXPECT_NE(dupl[0], 0) << c.sql;
      EXPECT_EQ(dupl[1], dupl[0]) << c.sql;
    } else {
      EXPECT_EQ(dupl, V(dupl.size(), 0)) << c.sql;
    }
  }
  checkGoldenFile("optlink_derived", all);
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
