// WHERE conditions over statements analysed and compacted against the
// analysis tests' catalog: the comparison codes, restriction, range and
// column-comparison nodes, filters as pipelines and logical-operator nodes,
// and the column references of expressions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/optcodes.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/sem/tree/semtags.h"

namespace {

using opt::linked;
using opt::word;
using V = std::vector<int64_t>;

constexpr int64_t kWord = 8;
// Restriction node words: count, state, input, attribute, selection,
// producer, then three per value, then operator, flags, result, duplicate.
constexpr size_t kRCount = 2, kRState = 3, kRSub = 4, kRAtt = 5, kRSel = 6, kRNode = 7, kRVals = 8;
// Logical node words.
constexpr size_t kLCount = 2, kLOper = 4, kLSub = 5, kLOps = 6;

struct Restr {
  V w;
  int64_t n() const { return w[kRCount]; }
  V val(int64_t i) const { return V(w.begin() + kRVals + 3 * i, w.begin() + kRVals + 3 * i + 3); }
  int64_t oper() const { return w[kRVals + 3 * n()]; }
  int64_t flag() const { return w[kRVals + 3 * n() + 1]; }
  int64_t res() const { return w[kRVals + 3 * n() + 2]; }
  int64_t dupl() const { return w[kRVals + 3 * n() + 3]; }
};

class OptWhere : public QueryCatalog {
 protected:
  PlanBuild& build(const std::string& sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    b_->prepare(q_, word(q_, semQUERY_nProjFields));
    return *b_;
  }
  // The restrictions of instance t in the manager's order.
  std::vector<PREDID> preds(TIN t = 0) {
    int64_t* ids = nullptr;
    const int64_t n = GetRestrictionsOnTab(b_->st().Predmgr, t, &ids, 0);
    return std::vector<PREDID>(ids, ids + n);
  }
  char* expr(PREDID id) { return pmGetPredicate(b_->st().Predmgr, id)->pcExpr; }
  std::vector<PREDID> flatPreds() { return b_->leafPredicates(0); }
  // The column symbol of a predicate's left column.
  int64_t leftCsn(char* pred) { return word(linked(linked(pred, semPREDEXPR_rpLeftExpr), semPSM_EXPR_rpExpr), 1); }
  // The filter of sql's restrictions on instance 0 over its scan, emitted.
  // By hand: the filter alone in the manager's order, its words at known
  // offsets (whole statements from the optimizer: opt_e2e_test.cpp).
  int64_t where(const std::string& sql) {
    PlanBuild& b = build(sql);
    filter_ = b.filter(b.scan(0), preds());
    return EmitNode(&env_, &b.st(), filter_);
  }
  V code(int64_t off) { return b_->member(b_->st().Code, off); }
  Restr restr(int64_t off) {
    Restr r{code(off)};
    EXPECT_EQ(r.w[0], QEP_OP_RESTR);
    return r;
  }
  // The constant of a value entry in the data segment.
  V data(int64_t off) { return b_->member(b_->st().Data, off); }
  int64_t codeMembers() {
    int64_t n = 0;
    for (const optSegMem_t* m = b_->st().Code.pstHead; m; m = m->pstNextMember) n++;
    return n;
  }
  const int64_t* vars() { return reinterpret_cast<const int64_t*>(b_->st().astVarSymTab); }
  const semCST_t& col(int64_t csn) { return b_->st().astColSymTab[csn]; }
  void TearDown() override {
    b_.reset();
    QueryCatalog::TearDown();
  }
  char* q_ = nullptr;
  QEP_t* filter_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
};

// ---- Comparison codes ------------------------------------------------------------

TEST(OptCodes, SemanticOperatorsToPlanCodes) {
  const struct {
    int64_t op, code, bNot;
  } rows[] = {{1, 1281, 0},  {5, 1281, 0},  {2, 1282, 0},  {8, 1282, 0},  {9, 1283, 0},   {7, 1284, 0},
              {6, 1285, 0},  {10, 1286, 0}, {1056, 1287, 0}, {1057, 1288, 0}, {11, 1294, 0}, {12, 1295, 0},
              {13, 1296, 0}, {14, 1296, 1}, {15, 1297, 0}, {16, 1297, 1}, {17, 1298, 0},  {18, 1298, 1},
              {19, 19, 0},   {20, 19, 1},   {21, 1281, 1}, {22, 1285, 1}, {23, 1284, 1},  {24, 1282, 1},
              {25, 1283, 1}, {26, 1286, 1}, {3, 3, 0},     {4, 4, 0}};
  for (const auto& r : rows) {
    int64_t bNot = 7;
    EXPECT_EQ(MapNCompOp(r.op, &bNot), r.code) << r.op;
    EXPECT_EQ(bNot, r.bNot) << r.op;
  }
  int64_t bNot = 0;
  EXPECT_DEATH(MapNCompOp(27, &bNot), "optcodes");
}

TEST(OptCodes, SubqueryComparisonCodesAndQuantifiers) {
  const struct {
    int64_t quant, op, code, after;
  } cells[] = {{0, 5, 65, 0},         {1055, 5, 65, 1056},     {1054, 5, 65, 1054},     {0, 6, 1313, 0},
               {1055, 6, 1313, 1055}, {1054, 6, 1314, 1054},   {0, 7, 1312, 0},         {1054, 7, 1311, 1054},
               {0, 8, 66, 0},         {1055, 8, 66, 1055},     {1054, 8, 66, 1056},     {0, 9, 1310, 0},
               {1054, 9, 1309, 1054}, {1055, 10, 1315, 1055},  {1054, 10, 1316, 1054},  {1056, 5, 65, 1056},
               {1057, 5, 66, 1056}};
  for (const auto& c : cells) {
    int64_t q = c.quant;
    EXPECT_EQ(optMapNSubOp(&q, c.op), c.code) << c.quant << " " << c.op;
    EXPECT_EQ(q, c.after) << c.quant << " " << c.op;
  }
  int64_t q = 0;
  EXPECT_DEATH(optMapNSubOp(&q, 11), "optcodes");
  q = 1196;
  EXPECT_DEATH(optMapNSubOp(&q, 5), "optcodes");
}

// ---- Restrictions --------------------------------------------------------------

TEST_F(OptWhere, ColumnEqualsConstantIsOneRestrictionMappedBack) {
  const int64_t off = where("select id from orders where id = 70000");
  optPlanInfo_t& st = b_->st();
  Restr r = restr(off);
  ASSERT_EQ(r.w.size(), 15u);
  EXPECT_EQ(r.n(), 1);
  EXPECT_EQ(b_->threadMember(r.w[kRState]), std::make_pair(int64_t{CORRESTR}, int64_t{80}));
  EXPECT_EQ(r.w[kRSub], 0);
  EXPECT_EQ(r.w[kRAtt], 16);
  EXPECT_EQ(r.w[kRSel], 8);
  EXPECT_EQ(r.w[kRNode], 0);
  EXPECT_EQ(r.val(0), (V{1, 0, 0x2080000}));
  EXPECT_EQ(r.oper(), 1281);
  EXPECT_EQ(r.flag(), 0);
  EXPECT_EQ(r.res(), 8);
  EXPECT_EQ(r.dupl(), 0);
  // The constant: a 16-byte member, null indicator then the value.
  EXPECT_EQ(data(0), (V{0, 70000}));
  EXPECT_EQ(st.Data.lNextOffset, 16);

  // The executors' mapper reads the same record.
  std::string blob(static_cast<size_t>(st.lHdrSize), '\0');
  V c = b_->words(st.Code), d = b_->words(st.Data);
  blob.append(reinterpret_cast<const char*>(c.data()), c.size() * kWord);
  const auto dataOff = static_cast<int64_t>(blob.size());
  blob.append(reinterpret_cast<const char*>(d.data()), d.size() * kWord);
  MOB mob = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
  qepHdr hdr{};
  hdr.lDataSegment = dataOff;
  hdr.Mob = mob;
  qepNode* n = qepMapTree(&env_, blob.data() + off, blob.data(), &hdr);
  ASSERT_EQ(n->sOpcode, QEP_OP_RESTR);
  qepNrso* m = n->op.pstNrso;
  EXPECT_EQ(m->sNumVals, 1);
  EXPECT_EQ(m->lAttOff, 16);
  EXPECT_EQ(m->lSelOff, 8);
  EXPECT_EQ(m->pstSub, nullptr);
  EXPECT_EQ(m->astVals()[0].sFlag, 1);
  EXPECT_EQ(m->astVals()[0].lOffset, 0);
  EXPECT_EQ(m->astVals()[0].lDataType, 0x2080000);
  EXPECT_EQ(m->lOper, 1281);
  EXPECT_EQ(m->lResSel, 8);
  mobFree(&env_, mob, false);
}

TEST_F(OptWhere, ScalarSidesLateOperandsAndFolding) {
  const struct {
    const char* where;
    int64_t oper;
    int64_t flag;
    V kinds;      // value entry kinds in order
    int64_t op3;  // the predicate's operator word afterwards
    int64_t set = 0;  // the operator word set before emission
  } cases[] = {{"5 < id", 1285, 0, {1}, 6},
               {"id >= :h", 1286, 0, {2}, 10},
               {":h = 5", 1281, 0x40, {2, 1}, 5},
               {"5 < :h", 1285, 0x40, {2, 1}, 6},
               {"1 = 1", 3, 0, {1}, 3},
               {"1 = 2", 4, 0, {1}, 4},
               {"id = 5", 1281, 0x10, {1}, 21, 21},
               {"id = 5", 1285, 0x10, {1}, 22, 22}};
  for (const auto& c : cases) {
    PlanBuild& b = build(std::string("select id from orders where ") + c.where);
    if (c.set) opt::words(expr(preds()[0]))[semPREDEXPR_op] = c.set;
    const int64_t off = EmitNode(&env_, &b.st(), b.filter(b.scan(0), preds()));
    Restr r = restr(off);
    EXPECT_EQ(r.oper(), c.oper) << c.where;
    EXPECT_EQ(r.flag(), c.flag) << c.where;
    ASSERT_EQ(r.n(), static_cast<int64_t>(c.kinds.size())) << c.where;
    for (size_t i = 0; i < c.kinds.size(); i++) EXPECT_EQ(r.val(static_cast<int64_t>(i))[0], c.kinds[i]) << c.where;
    EXPECT_EQ(word(expr(preds()[0]), semPREDEXPR_op), c.op3) << c.where;
    // Every form compares the block's first column (id).
    EXPECT_EQ(r.w[kRAtt], col(word(q_, semQUERY_firstCSN)).lAttOff) << c.where;
    EXPECT_EQ(r.res(), b.st().astTables[0].lSelOff) << c.where;
    if (c.kinds[0] == 2) {
      EXPECT_EQ(r.val(0), (V{2, vars()[2], vars()[0]})) << c.where;
    }
  }
}

TEST_F(OptWhere, HostVariablesComparedWithEachOtherAreRefused) {
  // Analysis refuses the pair itself; a tree that holds one anyway.
  PlanBuild& b = build("select id from orders where :h1 = 5");
  char* right = linked(linked(expr(preds()[0]), semPREDEXPR_rpRightExpr), semPSM_EXPR_rpExpr);
  opt::words(right)[0] = semTAG_HOSTVAR;
  opt::words(right)[semHOSTVAR_sequence] = 0;
  QEP_t* f = b.filter(b.scan(0), preds());
  const int64_t before = codeMembers();
  Analysis a = attempt([&] { EmitNode(&env_, &b.st(), f); });
  EXPECT_EQ(a.raised, -64);
  EXPECT_EQ(a.sqlstate, "50000");
  EXPECT_EQ(a.text, "Comparing host variables not supported");
  EXPECT_EQ(codeMembers(), before);
}

TEST_F(OptWhere, InListsInListOrder) {
  for (const char* kw : {"in", "not in"}) {
    const int64_t off = where(std::string("select id from orders where id ") + kw + " (1, :h, 2)");
    Restr r = restr(off);
    ASSERT_EQ(r.n(), 3) << kw;
    EXPECT_EQ(r.val(0)[0], 1);
    EXPECT_EQ(r.val(1), (V{2, vars()[2], vars()[0]}));
    EXPECT_EQ(r.val(2)[0], 1);
    // The list as the tree links it (analysis hands it over last element first).
    char* first = linked(expr(preds()[0]), semPREDINLIST_rpConstList);
    char* last = linked(linked(first, 1), 1);
    EXPECT_EQ(data(r.val(0)[1])[1], word(linked(linked(first, 2), semPSM_EXPR_rpExpr), semPCON_value));
    EXPECT_EQ(data(r.val(2)[1])[1], word(linked(linked(last, 2), semPSM_EXPR_rpExpr), semPCON_value));
    EXPECT_NE(data(r.val(0)[1])[1], data(r.val(2)[1])[1]);
    EXPECT_EQ(r.oper(), std::string(kw) == "in" ? 1287 : 1288);
    EXPECT_EQ(b_->threadMember(r.w[kRState]).first, CORRESTR);
  }
}

TEST_F(OptWhere, LikePatternsAndMatchForms) {
  const int64_t off = where("select id from orders where note like 'a\\_b%' escape '\\'");
  Restr r = restr(off);
  EXPECT_EQ(r.oper(), 1294);
  EXPECT_EQ(r.flag(), 0x5C00);
  V slot = data(r.val(0)[1]);
  const char* text = reinterpret_cast<const char*>(slot.data() + 1);
  // The dropped escape's byte is padding, not a NUL inside the CHAR(5).
  EXPECT_EQ(std::string(text, 5), std::string("a_b\x05 "));
  // The tree keeps the pattern as written.
  char* cont = linked(linked(expr(preds()[0]), semPREDEXPR_rpRightExpr), semPSM_EXPR_rpExpr);
  EXPECT_EQ(std::string(cont + semPCON_value * kWord), "a\\_b%");

  const struct {
    const char* pattern;
    const char* text;
  } bad[] = {{"ab\\", ""}, {"a\\x", "x"}};
  for (const auto& c : bad) {
    PlanBuild& b = build(std::string("select id from orders where note like '") + c.pattern + "' escape '\\'");
    QEP_t* f = b.filter(b.scan(0), preds());
    Analysis a = attempt([&] { EmitNode(&env_, &b.st(), f); });
    EXPECT_EQ(a.raised, -20) << c.pattern;
    EXPECT_EQ(a.sqlstate, "22025") << c.pattern;
    EXPECT_EQ(a.text, c.text) << c.pattern;
  }

  const struct {
    const char* where;
    int64_t oper, flag;
  } forms[] = {{"note spelled like 'abc' within 3", 1300, 0},
               {"not (note sounds like 'abc')", 1296, 0x20},
               {"not (note regexp like 'a.c')", 1297, 0x10},
               {"note not like 'a%'", 1295, 0}};
  for (const auto& c : forms) {
    Restr m = restr(where(std::string("select id from orders where ") + c.where));
    EXPECT_EQ(m.oper(), c.oper) << c.where;
    EXPECT_EQ(m.flag(), c.flag) << c.where;
  }
}

TEST_F(OptWhere, RangesByTheirBounds) {
  // Analysis hands BETWEEN over as two comparisons; the range node over
  // their constants is made here.
  PlanBuild& b = build("select id from orders where id >= 1 and id <= 5");
  std::vector<PREDID> ids = flatPreds();
  ASSERT_EQ(ids.size(), 2u);
  if (word(expr(ids[0]), semPREDEXPR_op) != 10) std::swap(ids[0], ids[1]);
  auto bound = [&](PREDID id) { return linked(linked(expr(id), semPREDEXPR_rpRightExpr), semPSM_EXPR_rpExpr); };
  auto* w = static_cast<XLONG*>(mobAlloc(&env_, b.st().mobMemSrc, 7 * kWord));
  w[0] = semTAG_PREDRANGE;
  w[semPREDRANGE_csn] = leftCsn(expr(ids[0]));
  w[semPREDRANGE_dataType] = 0;
  w[semPREDRANGE_indicator] = 1;
  char* range = reinterpret_cast<char*>(w);
  const XLONG lo = bound(ids[0]) - range, hi = bound(ids[1]) - range;
  w[semPREDRANGE_rpLoValue] = lo;
  const struct {
    int64_t flags;
    bool same;
    int64_t oper;
    V bounds;  // values of the constants in order
  } cases[] = {{0x44, true, 1281, {1}},   {0x00, false, 1292, {1, 5}}, {0x44, false, 1289, {1, 5}},
               {0x04, false, 1290, {1, 5}}, {0x40, false, 1291, {1, 5}}, {0x48, false, 1283, {5}},
               {0x08, false, 1284, {5}},  {0x84, false, 1286, {1}},  {0x80, false, 1285, {1}},
               {0x45, false, 4, {1, 5}}};
  for (const auto& c : cases) {
    w[semPREDRANGE_flags] = c.flags;
    w[semPREDRANGE_rpHiValue] = c.same ? lo : hi;
    Restr r = restr(EmitNrange(&env_, &b.st(), range, nullptr, 0, nullptr));
    EXPECT_EQ(r.oper(), c.oper) << c.flags;
    ASSERT_EQ(r.n(), static_cast<int64_t>(c.bounds.size())) << c.flags;
    for (size_t i = 0; i < c.bounds.size(); i++) {
      const V v = r.val(static_cast<int64_t>(i));
      EXPECT_EQ(v[0], 1);
      EXPECT_EQ(v[2], word(bound(ids[0]), semPCON_type));
      EXPECT_EQ(data(v[1])[1], c.bounds[i]) << c.flags;
    }
    EXPECT_EQ(r.res(), 8);
  }
  // With a result word the rows go into a new one.
  int64_t sel = 0;
  Restr r = restr(EmitNrange(&env_, &b.st(), range, &sel, 0, nullptr));
  EXPECT_NE(sel, 0);
  EXPECT_EQ(r.res(), sel);
  EXPECT_EQ(b.threadMember(sel).second, kWord);
}

TEST_F(OptWhere, ColumnComparisons) {
  // Same table: the left column's selection.
  int64_t off = where("select id from orders where id = amount");
  V c = code(off);
  ASSERT_EQ(c.size(), 14u);
  EXPECT_EQ(c[0], QEP_OP_COLCMP);
  EXPECT_EQ(b_->threadMember(c[2]).first, QEP_OP_COLCMP);
  char* pred = expr(preds()[0]);
  EXPECT_EQ(c[4], col(leftCsn(pred)).lAttOff);
  EXPECT_EQ(c[6], col(word(linked(linked(pred, semPREDEXPR_rpRightExpr), semPSM_EXPR_rpExpr), 1)).lAttOff);
  EXPECT_NE(c[4], c[6]);
  EXPECT_EQ(c[8], 8);
  EXPECT_EQ(c[9], 1281);
  EXPECT_EQ(c[10], 0);
  EXPECT_EQ(c[12], 8);
  EXPECT_EQ(c[13], 0);

  // Two tables' columns as an ON condition of instance 0: its current
  // selection, for the comparison and its result.
  PlanBuild& b = build("select o.id from orders o, customers c where o.id < c.id");
  optPlanInfo_t& st = b.st();
  PREDID join = -1;
  for (PREDID id = 0; id < pmGetNumPreds(st.Predmgr); id++)
    if (word(expr(id), 0) == semTAG_PREDEXPR) join = id;
  ASSERT_NE(join, -1);
  st.astTables[0].lCurSel = 4096;
  optPredInfo_t on{};
  on.sTin = 0;
  on.DuplSelOff = 24;
  c = code(EmitNrestr(&env_, &st, expr(join), nullptr, 0, &on));
  EXPECT_EQ(c[0], QEP_OP_COLCMP);
  EXPECT_EQ(c[8], 4096);
  EXPECT_EQ(c[9], 1284);
  EXPECT_EQ(c[12], 4096);
  EXPECT_EQ(c[13], 24);
  // With a result word: the left column's selection, the new word.
  int64_t sel = 0;
  c = code(EmitNrestr(&env_, &st, expr(join), &sel, 0, &on));
  EXPECT_EQ(c[8], 4096);  // o.id's selection is the instance's current one
  EXPECT_EQ(c[12], sel);
}

// ---- Filters ---------------------------------------------------------------------

TEST_F(OptWhere, FiltersAsPipelines) {
  // No predicate and no expression: nothing.
  PlanBuild& b0 = build("select id from orders where id = 5");
  EXPECT_EQ(EmitNode(&env_, &b0.st(), b0.filter(b0.scan(0), {})), 0);
  EXPECT_EQ(codeMembers(), 0);

  // Three predicates with a shared duplicate word: only the first node carries it.
  PlanBuild& b = build("select id from orders where id = 1 and amount = 2 and note = 'x'");
  QEP_t* f = b.filter(b.scan(0), flatPreds());
  static_cast<optPredInfo_t*>(f->Data)->DuplSelOff = 4000;
  const int64_t off = EmitNode(&env_, &b.st(), f);
  Restr r3 = restr(off);
  Restr r2 = restr(r3.w[kRSub]);
  Restr r1 = restr(r2.w[kRSub]);
  EXPECT_EQ(r1.w[kRSub], 0);
  EXPECT_EQ(r1.dupl(), 4000);
  EXPECT_EQ(r2.dupl(), 0);
  EXPECT_EQ(r3.dupl(), 0);
  // In predicate order, each narrowing the instance's selection.
  EXPECT_EQ(r1.w[kRAtt], col(leftCsn(expr(0))).lAttOff);
  EXPECT_EQ(r2.w[kRAtt], col(leftCsn(expr(1))).lAttOff);
  EXPECT_EQ(r3.w[kRAtt], col(leftCsn(expr(2))).lAttOff);
  EXPECT_EQ(r1.w[kRAtt], col(word(q_, semQUERY_firstCSN)).lAttOff);
  EXPECT_NE(r1.w[kRAtt], r3.w[kRAtt]);
  for (const Restr* r : {&r1, &r2, &r3}) EXPECT_EQ(r->res(), 8);
  EXPECT_EQ(codeMembers(), 3);
}

TEST_F(OptWhere, OrAndNestedLogicalNodesAndTheirScope) {
  const int64_t off = where("select id from orders where id = 1 or amount = 2");
  V l = code(off);
  ASSERT_EQ(l.size() * kWord, 72u + 24 * 2);
  EXPECT_EQ(l[0], QEP_OP_LOGOP);
  EXPECT_EQ(l[kLCount], 2);
  EXPECT_EQ(b_->threadMember(l[3]).first, CORLOGOP);
  EXPECT_EQ(l[kLOper], 82);
  EXPECT_EQ(l[kLSub], 0);
  for (size_t i = 0; i < 2; i++) {
    const size_t t = kLOps + 3 * i;
    EXPECT_EQ(l[t], 0);
    Restr r = restr(l[t + 1]);
    EXPECT_EQ(r.res(), l[t + 2]);  // each operand into its own word
    EXPECT_EQ(b_->threadMember(l[t + 2]).second, kWord);
  }
  EXPECT_NE(l[kLOps + 2], l[kLOps + 5]);
  EXPECT_EQ(l[kLOps + 6], 8);  // the result: the instance's selection
  EXPECT_EQ(l[kLOps + 7], 0);
  EXPECT_EQ(l[kLOps + 8], 0);

  // Nested AND in OR with a column that needs a map: one scope, at the OR;
  // its map lands in the OR's multi-operation node.
  PlanBuild& b = build("select id from orders where id = 1 or (amount = 2 and note = 'x')");
  optPlanInfo_t& st = b.st();
  st.astTables[0].sJoin = 1;
  const int64_t amount = word(linked(linked(linked(linked(expr(preds()[0]), 2), semPANDN_rpFirst), 1), 4), 1);
  for (int64_t c = 0; c < st.nColumns; c++)
    if (c != amount) st.pasColMap[c] = 1;
  const int64_t orOff = EmitNode(&env_, &st, b.filter(b.scan(0), preds()));
  V o = code(orOff);
  EXPECT_EQ(o[kLOper], 82);
  V a = code(o[kLOps + 4]);
  EXPECT_EQ(a[kLOper], 81);
  EXPECT_EQ(a[kLCount], 2);
  EXPECT_NE(a[kLOps + 6], 8);  // the inner node delivers into the OR's operand word
  EXPECT_EQ(a[kLOps + 6], o[kLOps + 5]);
  EXPECT_EQ(a[kLOps + 7], 0);
  EXPECT_EQ(a[kLOps + 8], 0);
  ASSERT_NE(o[kLOps + 7], 0);
  EXPECT_EQ(code(o[kLOps + 7])[0], QEP_OP_MULTI);
  EXPECT_EQ(o[kLOps + 8], 0);
  // The amount restriction reads the mapped attribute; the scope is closed.
  Restr ra = restr(a[kLOps + 1]);
  EXPECT_EQ(ra.w[kRAtt], col(amount).lAttOff);
  EXPECT_NE(col(amount).lAttOff, col(amount).lBaseAttOff);
  EXPECT_EQ(st.stMultiInfo.QueryState, 0);
  EXPECT_EQ(st.stMultiInfo.pstMultiMaps, nullptr);
}

TEST_F(OptWhere, HavingSetsDeliverIntoTheBlocksSelection) {
  PlanBuild& b = build("select id from orders where id = 1 and amount = 2 and note = 'x'");
  optPlanInfo_t& st = b.st();
  st.lQrySelOff = 2048;
  QEP_t* f = b.filter(b.scan(0), flatPreds());
  static_cast<optPredInfo_t*>(f->Data)->sFlags = PRED_IS_HAVING;
  V l = code(EmitNode(&env_, &st, f));
  EXPECT_EQ(l[kLOper], 81);
  EXPECT_EQ(l[kLCount], 3);
  EXPECT_EQ(l[kLOps + 9], 2048);
  EXPECT_EQ(l[kLOps + 10], 0);
  EXPECT_EQ(l[kLOps + 11], 0);
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(restr(l[kLOps + 3 * i + 1]).w[kRSub], 0);
}

// ---- Refusals and expression columns ------------------------------------------------

TEST_F(OptWhere, RefusalsOfWhatIsNotBuilt) {
  const std::string exists = "select id from orders where exists (select id from customers)";
  const struct {
    std::string sql;
    bool grouped;
    int64_t code;
    std::string text;
  } cases[] = {{exists, true, -73, "The HAVING clause does not support subqueries"}};
  for (const auto& c : cases) {
    PlanBuild& b = build(c.sql);
    optPlanInfo_t& st = b.st();
    std::vector<PREDID> ids = preds();
    if (ids.empty())
      for (PREDID id = 0; id < pmGetNumPreds(st.Predmgr); id++) ids.push_back(id);
    QEP_t* f = b.filter(b.scan(0), {ids[0]});
    if (c.grouped) {
      st.bMapGroupCols = 1;
      st.pcGroup = q_;
    }
    Analysis a = attempt([&] { EmitNode(&env_, &st, f); });
    EXPECT_EQ(a.raised, c.code) << c.sql;
    EXPECT_EQ(a.sqlstate, "0A000") << c.sql;
    EXPECT_EQ(a.text, c.text) << c.sql;
  }
}

TEST_F(OptWhere, ExpressionColumnsThroughWrappersAndSharing) {
  PlanBuild& b = build("select id from orders where amount = 5");
  optPlanInfo_t& st = b.st();
  char* wrapper = linked(expr(preds()[0]), semPREDEXPR_rpLeftExpr);
  const int64_t amount = word(linked(wrapper, semPSM_EXPR_rpExpr), 1);
  optNcol c{};
  GetNcol(&env_, &st, wrapper, &c);
  EXPECT_EQ(c.lAtt, col(amount).lAttOff);
  EXPECT_EQ(c.lDomId, col(amount).lDomId);
  EXPECT_EQ(c.lSel, 8);
  EXPECT_EQ(c.lSub, 0);
  EXPECT_EQ(c.sCsn, amount);
  // An expression selection qualifies the column.
  int64_t exprSel = 1234;
  st.plExprSel = &exprSel;
  GetNcol(&env_, &st, wrapper, &c);
  EXPECT_EQ(c.lSel, 1234);
  st.plExprSel = nullptr;
  // A scalar where a column is needed.
  char* five = linked(linked(expr(preds()[0]), semPREDEXPR_rpRightExpr), semPSM_EXPR_rpExpr);
  Analysis a = attempt([&] { GetNcol(&env_, &st, five, &c); });
  EXPECT_EQ(a.raised, -64);
  EXPECT_EQ(a.sqlstate, "0A000");
  EXPECT_EQ(a.text, "feature temporarily not available");

  // A shared entry emitted in the current state is copied without a
  // producer; in another state the node is emitted again.
  // amount + 1: the operator, then its column and constant operands.
  XLONG node[10] = {51, 4 * kWord, 6 * kWord, integerT, semTAG_PCOL, amount, semTAG_PCON, integerT, 0, 1};
  auto* entry = static_cast<XLONG*>(mobAlloc(&env_, st.mobMemSrc, 3 * kWord));
  entry[optDUPEXPR_state] = 0;
  entry[optDUPEXPR_next] = 0;
  entry[optDUPEXPR_expr] = reinterpret_cast<char*>(node) - reinterpret_cast<char*>(entry);
  opt::words(q_)[semQUERY_rpExprList] = reinterpret_cast<char*>(entry) - q_;
  optNcol dup{600, 7, 8, 999, integerT, 0, 3, 4};
  st.pDupExprCols = &dup;
  optNcol got{};
  GetNcol(&env_, &st, reinterpret_cast<char*>(node), &got);
  EXPECT_EQ(got.lAtt, 600);
  EXPECT_EQ(got.lSub, 0);
  EXPECT_EQ(got.sFlag, 4);
  entry[optDUPEXPR_state] = 2;
  a = attempt([&] { GetNcol(&env_, &st, reinterpret_cast<char*>(node), &got); });
  EXPECT_EQ(a.raised, 0);
  EXPECT_NE(got.lAtt, 600);
  EXPECT_EQ(dup.lAtt, 600);
  st.pDupExprCols = nullptr;
  opt::words(q_)[semQUERY_rpExprList] = 0;
}

}  // namespace
