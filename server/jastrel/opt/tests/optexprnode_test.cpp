// Expression nodes over statements analysed and compacted against the
// analysis tests' catalog, and over operator trees made by hand on their
// columns: the operator map, the node's words mapped back by the
// executors' mapper, result types and domains by operator, collations,
// refusals, deferral into the block's scope and shared sub-expressions.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/cost/pm/predmgr.h"

namespace {

using opt::linked;
using opt::word;
using V = std::vector<int64_t>;

constexpr int64_t kWord = 8;
// Both domain markers are cast once to the signed 64-bit type of the node words, so they compare
// directly with words read back from the Code segment.
constexpr auto kNative = static_cast<int64_t>(TEMP_DOM_NATIVE);
constexpr auto kNumstr = static_cast<int64_t>(TEMP_DOM_NUMSTR);
// Expression node words: count, state, operator, result type, domain,
// attribute, selection, then five per operand, rid word, scope record.
constexpr size_t kXCount = 2, kXState = 3, kXOper = 4, kXType = 5, kXDom = 6, kXAtt = 7, kXSel = 8, kXOps = 9;

// A copy of one emitted expression node. An operand's five words are its kind, its offset, its
// type, its attribute and the offset of its own node. The kind is 0 for a column or a nested
// result, 1 for a constant and 2 for a host variable. The last two words move with the operand
// count: with two operands, rid() reads word 19 and scope() word 20.
struct Expr {
  V w;
  int64_t n() const { return w[kXCount]; }
  V param(int64_t i) const { return V(w.begin() + kXOps + 5 * i, w.begin() + kXOps + 5 * i + 5); }
  int64_t rid() const { return w[kXOps + 5 * n()]; }
  int64_t scope() const { return w[kXOps + 5 * n() + 1]; }
};

// Operator trees made by hand in the statement's memory object: nodes one
// after another, links relative to the holding node.
class Tree {
 public:
  // The block is cleared so that a word no caller sets reads as 0. It belongs to the memory
  // object, so Tree frees nothing, and its nodes must not be used once that object is gone.
  Tree(envblock* env, MOB mob) : base_(static_cast<XLONG*>(mobAlloc(env, mob, kWords * kWord))) {
    memset(base_, 0, kWords * kWord);
  }
  // Reserves at least room words and moves on, so nodes never overlap as long as later writes stay
  // inside the reserved room. The limit is 1024 words for all nodes made since the last build().
  XLONG* node(std::initializer_list<XLONG> w, size_t room = 8) {
    XLONG* n = base_ + used_;
    size_t i = 0;
    for (XLONG v : w) n[i++] = v;
    used_ += std::max(room, w.size());
    EXPECT_LE(used_, kWords);
    return n;
  }
  // Stores the byte distance from the start of the holding node, not from the word that holds the
  // link. It may be negative, and is in op(), where the operands are made before their operator.
  // One node can hang under several holders, since each keeps its own distance.
  static void link(XLONG* from, int64_t w, const XLONG* to) {
    from[w] = reinterpret_cast<const char*>(to) - reinterpret_cast<const char*>(from);
  }
  XLONG* col(int64_t csn) { return node({semTAG_PCOL, csn}, 2); }
  XLONG* con(int64_t type, int64_t value) { return node({semTAG_PCON, type, 0, value}, 4); }
  // Operator op over the given operands (words 1, 2, 3), extra words after.
  XLONG* op(int64_t code, std::initializer_list<const XLONG*> args, std::initializer_list<XLONG> extra = {}) {
    // Eight words are reserved here, so the code, the operand links and the extra words together
    // must fit in eight. LPAD below, with three operands and three extras, uses seven.
    XLONG* n = node({code});
    int64_t w = 1;
    for (const XLONG* a : args) link(n, w++, a);
    // The extra words start right behind the operands, so their position depends on the operand
    // count. For a two-operand plus the result type lands in word 3, for a one-operand function in
    // word 2.
    w = 1 + static_cast<int64_t>(args.size());
    for (XLONG v : extra) n[w++] = v;
    return n;
  }

 private:
  static constexpr size_t kWords = 1024;
  XLONG* base_;
  size_t used_ = 0;
};

class OptExprNode : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    user_.trncor = 1;  // the domain look-ups run in the user's transaction
  }
  // The engine's collation of the domain of column symbol csn.
  void collate(int64_t csn, EID domColumn, int64_t kind) {
    fakeSetRelInfo(static_cast<EID>(csym(csn).lDomId), 258, static_cast<int64_t>(domColumn));
    fakeSetDomInfo(domColumn, 178, kind);
  }
  // Replaces the block and the tree of an earlier call, so references to the old PlanBuild and
  // hand-made nodes must not be used after it. The tree is compacted before PlanBuild reads it,
  // and the hand-made tree takes its memory from the new block's own object.
  PlanBuild& build(const std::string& sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    b_->prepare(q_, word(q_, semQUERY_nProjFields));
    tree_ = std::make_unique<Tree>(&env_, b_->st().mobMemSrc);
    return *b_;
  }
  // The catalog's ORDERS columns as a block reads them, with a hand-made tree.
  PlanBuild& orders() { return build("select id, customer, note, amount from orders"); }
  // Follows the next link i times from the first result column. It reads the argument word as a
  // plain number, which is right only for a bare column, where that word is the symbol number. For
  // a computed item the same word is a link.
  int64_t projCsn(int64_t i) {
    char* p = linked(q_, semQUERY_rpProj);
    for (; i > 0; i--) p = linked(p, semPROJNODE_next);
    return word(p, semPROJNODE_rpArg);
  }
  char* leftOf(PREDID id) { return linked(pmGetPredicate(b_->st().Predmgr, id)->pcExpr, semPREDEXPR_rpLeftExpr); }
  PREDID firstPred() {
    int64_t* ids = nullptr;
    EXPECT_GT(GetRestrictionsOnTab(b_->st().Predmgr, 0, &ids, 0), 0);
    return ids[0];
  }
  V code(int64_t off) { return b_->member(b_->st().Code, off); }
  // Reads a node back and checks that its size agrees with its operand count: 11 fixed words make
  // 88 bytes and each operand adds 40, so a node with two operands has 168. An offset of 0, as a
  // deferred or already emitted expression returns, must not be passed here.
  Expr expr(int64_t off) {
    Expr e{code(off)};
    EXPECT_EQ(e.w[0], QEP_OP_EXPR);
    EXPECT_EQ(static_cast<int64_t>(e.w.size()) * kWord, 88 + 40 * e.n());
    return e;
  }
  const semCST_t& csym(int64_t csn) { return b_->st().astColSymTab[csn]; }
  // The column reference of a hand-made node.
  optNcol ncol(XLONG* n, int64_t dom = 0) {
    // The reference goes in cleared except for the domain, because GetNcol both reads lDomId as
    // the caller's preset and writes the result's domain back into it.
    optNcol c{};
    c.lDomId = dom;
    GetNcol(&env_, &b_->st(), reinterpret_cast<char*>(n), &c);
    return c;
  }
  qepNode* mapBack(int64_t off) { return b_->mapBack(off); }
  // The tree and the block were built on the fixture's environment, so they go before the base
  // class takes that down.
  void TearDown() override {
    tree_.reset();
    b_.reset();
    QueryCatalog::TearDown();
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
  std::unique_ptr<Tree> tree_;
};

// ---- The operator map ---------------------------------------------------------------

TEST(OptExprMap, SemanticOperatorsToExpressionCodes) {
  // The mapping is not one to one: 54 and 85 both become 581, so a node's operator word cannot
  // always be turned back into the semantic code. The tests below rely on these pairs, such as 51
  // to 578 and 1078 to 598.
  const struct {
    int64_t op, code;
  } rows[] = {{5723, 526}, {5724, 527}, {5725, 528}, {5726, 529}, {5722, 530}, {5734, 531}, {5731, 532},
              {5737, 533}, {5735, 534}, {5732, 535}, {5738, 536}, {5743, 537}, {5740, 538}, {5746, 539},
              {5744, 540}, {5741, 541}, {5747, 542}, {5736, 543}, {5733, 544}, {5739, 545}, {5745, 546},
              {5742, 547}, {5748, 548}, {5714, 549}, {5709, 550}, {5713, 552}, {5727, 553}, {5703, 555},
              {5702, 556}, {5701, 557}, {5704, 558}, {5705, 559}, {5706, 560}, {5707, 561}, {5712, 565},
              {1082, 576}, {1087, 577}, {51, 578},   {52, 579},   {53, 580},   {54, 581},   {85, 581},
              {5685, 582}, {5686, 583}, {1205, 584}, {1075, 585}, {5689, 586}, {5687, 587}, {5688, 588},
              {1166, 590}, {1175, 593}, {1162, 595}, {1203, 596}, {1126, 597}, {1078, 598}, {1200, 599},
              {1079, 600}, {1204, 601},
              // Every other code comes back unchanged.
              {1206, 1206}, {5708, 5708}, {1080, 1080}, {73, 73},   {1210, 1210}, {1202, 1202}, {1167, 1167}};
  for (const auto& r : rows) EXPECT_EQ(MapExpOperator(r.op), r.code) << r.op;
}

// ---- The node's words ---------------------------------------------------------------

TEST_F(OptExprNode, ColumnPlusConstantIsOneNodeMappedBack) {
  PlanBuild& b = build("select id from orders where id + 1 = 5");
  optPlanInfo_t& st = b.st();
  char* wrapper = leftOf(firstPred());
  char* body = linked(wrapper, semPSM_EXPR_rpExpr);
  ASSERT_EQ(word(body, 0), 51);
  const int64_t id = word(linked(body, 1), 1);
  // Taken before the call, so that a result attribute at or beyond this offset is shown to be
  // newly reserved in the thread segment and not the column's own.
  const int64_t thread = st.Thread.lNextOffset;
  optNcol c{};
  GetNcol(&env_, &st, wrapper, &c);
  ASSERT_NE(c.lSub, 0);
  Expr x = expr(c.lSub);
  ASSERT_EQ(x.n(), 2);
  EXPECT_EQ(b.threadMember(x.w[1]).second, QEP_STATS_SIZE);
  EXPECT_EQ(b.threadMember(x.w[kXState]).first, QEP_OP_EXPR);
  EXPECT_EQ(b.threadMember(x.w[kXState]).second, qepStateObjSize(QEP_OP_EXPR, 2));
  EXPECT_EQ(x.w[kXOper], 578);
  EXPECT_EQ(x.w[kXType], word(body, 3));
  EXPECT_EQ(x.w[kXDom], c.lDomId);
  EXPECT_GE(x.w[kXAtt], thread);
  EXPECT_EQ(b.threadMember(x.w[kXAtt]).second, kWord);
  EXPECT_EQ(x.w[kXSel], st.astTables[0].lCurSel);
  EXPECT_EQ(x.param(0), (V{0, 0, 0, csym(id).lAttOff, 0}));
  // The second word is a real offset, not an empty one: the constant is the first member of the
  // Data segment, so it sits at offset 0, and the check on Data there finds its value 1. The
  // column operand leaves this word 0 because it is found through its attribute.
  EXPECT_EQ(x.param(1), (V{1, 0, smallintT, 0, 0}));
  EXPECT_EQ(b.member(st.Data, 0), (V{0, 1}));
  EXPECT_EQ(x.rid(), st.lQryRidOff);
  EXPECT_NE(x.rid(), 0);
  EXPECT_EQ(x.scope(), 0);
  // The reference: the new attribute, the driving column's selection.
  EXPECT_EQ(c.lAtt, x.w[kXAtt]);
  EXPECT_EQ(c.lType, word(body, 3));
  EXPECT_EQ(c.lSel, x.w[kXSel]);
  EXPECT_EQ(c.sCsn, id);
  EXPECT_EQ(c.sTin, 0);
  EXPECT_EQ(c.sFlag, 0);

  qepNode* n = mapBack(c.lSub);
  ASSERT_EQ(n->sOpcode, QEP_OP_EXPR);
  qepNexprso* m = n->op.pstNexprso;
  EXPECT_EQ(m->sNParams, 2);
  EXPECT_EQ(m->lOper, 578);
  EXPECT_EQ(m->lResltAttOff, c.lAtt);
  EXPECT_EQ(m->lSelOff, c.lSel);
  EXPECT_EQ(m->lRidOff, st.lQryRidOff);
  EXPECT_EQ(m->lMultiExpOff, 0);
  EXPECT_EQ(m->astParams()[0].sFlag, 0);
  EXPECT_EQ(m->astParams()[0].lAttOff, csym(id).lAttOff);
  // A sub-node offset of 0 in the operand's words comes back from the mapper as a null pointer,
  // which marks an operand read straight from its attribute.
  EXPECT_EQ(m->astParams()[0].pstNode, nullptr);
  EXPECT_EQ(m->astParams()[1].sFlag, 1);
  EXPECT_EQ(m->astParams()[1].lOffset, 0);
  EXPECT_EQ(m->astParams()[1].lType, smallintT);

  // 1 + id keeps source order; the column, operand 2, drives the selection.
  XLONG* swapped = tree_->op(51, {tree_->con(integerT, 1), tree_->col(id)}, {integerT});
  const optNcol s = ncol(swapped);
  const Expr y = expr(s.lSub);
  EXPECT_EQ(y.param(0)[0], 1);
  EXPECT_EQ(y.param(1), (V{0, 0, 0, csym(id).lAttOff, 0}));
  EXPECT_EQ(y.w[kXSel], st.astTables[0].lCurSel);
  EXPECT_EQ(s.sCsn, id);
}

// ---- Result types and domains -----------------------------------------------------------

TEST_F(OptExprNode, ResultTypesAndDomainsByOperator) {
  orders();
  Tree& t = *tree_;
  const int64_t id = projCsn(0), note = projCsn(2), amount = projCsn(3);
  const int64_t idAtt = csym(id).lAttOff, amountAtt = csym(amount).lAttOff;
  // With note set to the native kind, the string functions over it must give kNative, whatever
  // domain the column itself carries.
  collate(note, 78, WDB_KIND_NATIVE);
  const auto dom = [&](int64_t type) {
    return static_cast<int64_t>(utlGetDomainId(&env_, static_cast<WdbDataType>(type)));
  };
  // A smallint constant is read by its 16-bit image.
  const int64_t ten = 0x123400000000000A;
  // The preset 777 is a marker no operator produces. Where the expected domain is again 777, as
  // for integer plus or YEAR, the operator left the caller's domain alone; where it differs, as
  // for decimal plus or LASTDAY, the operator replaced it. A preset of 0 that stays 0, as for
  // integer division, also shows a domain left alone.
  const struct {
    const char* what;
    XLONG* node;
    int64_t preset, type, domain, oper, firstAtt;
  } cases[] = {
      {"integer plus keeps the caller's domain", t.op(51, {t.col(id), t.con(integerT, 1)}, {integerT}), 777, integerT,
       777, 578, idAtt},
      {"decimal plus", t.op(51, {t.col(amount), t.con(integerT, 1)}, {decimalT + 0xC02}), 777, decimalT + 0xC02,
       kNumstr, 578, amountAtt},
      {"interval times", t.op(53, {t.col(id), t.con(integerT, 2)}, {intervalYMT}), 777, intervalYMT, dom(intervalYMT),
       580, idAtt},
      {"integer division", t.op(85, {t.col(id), t.con(integerT, 2)}, {integerT}), 0, integerT, 0, 581, idAtt},
      {"relevance", t.op(1204, {t.col(id), t.con(integerT, 2)}, {integerT}), 777, integerT, kNumstr, 601, idAtt},
      {"DECIMAL2 of 10", t.op(1201, {t.col(id), t.con(smallintT, ten)}, {decimalT + 0x500}), 0, 0x10000A00,
       dom(0x10000A00), 1201, idAtt},
      {"FLOAT2 of 3", t.op(1206, {t.col(id), t.con(integerT, 3)}, {decimalT}), 0, 0x10000003, dom(0x10000003), 1206,
       idAtt},
      {"DECIMAL3 of 12, 2", t.op(1202, {t.col(id), t.con(smallintT, 12), t.con(integerT, 2)}, {decimalT}), 0,
       0x10000C02, dom(0x10000C02), 1202, idAtt},
      {"DECIMAL of an integer", t.op(71, {t.col(id)}, {integerT}), 0, 0x1000000A, dom(0x1000000A), 71, idAtt},
      {"DECIMAL of an unsigned", t.op(71, {t.col(id)}, {unsignedT}), 0, 0x10000013, dom(0x10000013), 71, idAtt},
      {"DECIMAL of a smallint", t.op(71, {t.col(id)}, {smallintT}), 0, 0x10000005, dom(0x10000005), 71, idAtt},
      {"DECIMAL of another type", t.op(71, {t.col(amount)}, {double_floatT}), 0, 0x10000F00, dom(0x10000F00), 71,
       amountAtt},
      {"FLOAT", t.op(72, {t.col(id)}, {integerT}), 0, double_floatT, dom(double_floatT), 72, idAtt},
      {"INTEGER", t.op(73, {t.col(amount)}, {smallintT}), 0, integerT, dom(integerT), 73, amountAtt},
      {"TIMESTAMP", t.op(87, {t.col(id)}, {timestampT}), 0, timestampT, dom(timestampT), 87, idAtt},
      {"CHAR", t.op(1142, {t.col(id)}, {integerT}), 0, integerT, kNative, 1142, idAtt},
      {"MID", t.op(1078, {t.col(note), t.con(integerT, 2)}, {0, 30}), 0, varcharT + 30, kNative, 598,
       csym(note).lAttOff},
      {"UPPER", t.op(1082, {t.col(note)}, {40}), 0, characterT + 40, kNative, 576, csym(note).lAttOff},
      {"DAYS interval", t.op(79, {t.col(id)}), 0, 0x20000C00, dom(intervalDaysT), 79, idAtt},
      {"MICROSECONDS interval", t.op(83, {t.col(id)}), 0, 0x20001406, dom(intervalMicroT), 83, idAtt},
      {"SIGN of an interval", t.op(5724, {t.col(id)}, {intervalHMST}), 777, intervalHMST, dom(intervalHMST), 527,
       idAtt},
      {"YEAR", t.op(5703, {t.col(id)}), 777, integerT, 777, 555, idAtt},
      {"LASTDAY", t.op(5711, {t.col(id)}), 777, dateT, dom(dateT), 5711, idAtt},
      {"NTHROOT takes word 2 first", t.op(5689, {t.col(id), t.col(amount)}), 0, double_floatT, 0, 586, amountAtt},
      {"CHARINDEX", t.op(1175, {t.col(note), t.col(note)}, {}), 777, integerT, 777, 593, csym(note).lAttOff},
      {"date with a picture", t.op(1141, {t.col(id), t.con(integerT, 1)}, {integerT}), 0, dateT, dom(dateT), 1141,
       idAtt},
      {"picture of a number", t.op(1188, {t.col(id), t.con(integerT, 1)}, {characterT + 9}), 0, characterT + 9,
       kNative, 1188, idAtt},
      {"DATE of three", t.op(1074, {t.col(id), t.col(id), t.col(id)}), 0, dateT, dom(dateT), 1074, idAtt},
      {"MID of three", t.op(1200, {t.col(note), t.con(integerT, 1), t.con(integerT, 2)}, {7}), 0, varcharT + 7,
       kNative, 599, csym(note).lAttOff},
  };
  for (const auto& c : cases) {
    // The type and domain are checked both in the returned reference and in the emitted node,
    // because a parent expression reads the former and the executor the latter.
    const optNcol r = ncol(c.node, c.preset);
    const Expr x = expr(r.lSub);
    EXPECT_EQ(r.lType, c.type) << c.what;
    EXPECT_EQ(x.w[kXType], c.type) << c.what;
    EXPECT_EQ(r.lDomId, c.domain) << c.what;
    EXPECT_EQ(x.w[kXDom], c.domain) << c.what;
    EXPECT_EQ(x.w[kXOper], c.oper) << c.what;
    EXPECT_EQ(x.param(0)[3], c.firstAtt) << c.what;
  }
}

TEST_F(OptExprNode, OperandsPresetsTypesAndKinds) {
  // The predicate on :h is there only to put an entry in the host variable table, which the
  // hand-made host node further down refers to by index 0.
  PlanBuild& b = build("select id, customer, note, amount from orders where id = :h");
  optPlanInfo_t& st = b.st();
  Tree& t = *tree_;
  const int64_t id = projCsn(0), note = projCsn(2);
  collate(note, 78, WDB_KIND_NATIVE);
  // Nested operands get the operator's preset: MID's length operand a
  // number, UPPER's of LENGTH the native domain, DAYS' operand a number.
  const struct {
    XLONG* node;
    int64_t innerDomain;
  } presets[] = {
      {t.op(1078, {t.col(note), t.op(51, {t.col(id), t.con(integerT, 1)}, {integerT})}, {0, 5}), kNumstr},
      {t.op(5712, {t.op(1082, {t.col(note)}, {10})}), kNative},
      {t.op(79, {t.op(51, {t.col(id), t.con(integerT, 1)}, {integerT})}), kNumstr},
      {t.op(71, {t.op(51, {t.col(id), t.con(integerT, 1)}, {integerT})}, {integerT}),
       static_cast<int64_t>(utlGetDomainId(&env_, integerT))},
  };
  for (const auto& p : presets) {
    // The outer call gets 777, and the inner node must not show it: each operator sets its
    // operand's domain afresh. The last operand is the nested one in every case, the second for
    // MID and the only one for the rest.
    const Expr outer = expr(ncol(p.node, 777).lSub);
    const V inner = outer.param(outer.n() - 1);
    ASSERT_NE(inner[4], 0);
    EXPECT_EQ(expr(inner[4]).w[kXDom], p.innerDomain);
    // The parent reads its operand from the attribute the child writes, so the two offsets must be
    // equal.
    EXPECT_EQ(inner[3], expr(inner[4]).w[kXAtt]);
  }
  // Host variables take their slot and type; a column's type word is 0
  // except for INTEGER, CHAR, GENKEY and the pads.
  const auto* vars = reinterpret_cast<const int64_t*>(st.astVarSymTab);
  XLONG* host = t.node({semTAG_HOSTVAR, 0, 0}, 6);
  const Expr h = expr(ncol(t.op(52, {t.col(id), host}, {integerT})).lSub);
  EXPECT_EQ(h.param(1), (V{2, vars[2], vars[0], 0, 0}));
  EXPECT_EQ(h.param(0)[2], 0);
  EXPECT_EQ(expr(ncol(t.op(73, {t.col(note)}, {integerT})).lSub).param(0)[2], csym(note).stype);
  // LPAD: operands from the node, typed by words 4 and 5.
  XLONG* lpad = t.op(1210, {t.col(note), t.col(id), t.col(note)}, {varcharT + 100, varcharT + 3, 12});
  const Expr pad = expr(ncol(lpad).lSub);
  EXPECT_EQ(pad.w[kXType], varcharT + 12);
  EXPECT_EQ(pad.w[kXOper], 1210);
  EXPECT_EQ(pad.param(0)[2], varcharT + 100);
  EXPECT_EQ(pad.param(1)[2], integerT);
  EXPECT_EQ(pad.param(2)[2], varcharT + 3);
  EXPECT_EQ(pad.param(1)[3], csym(id).lAttOff);
}

TEST_F(OptExprNode, GeneratedKeyOverItsList) {
  PlanBuild& b = build("select genkey(id, customer, 'x') from orders");
  optPlanInfo_t& st = b.st();
  char* item = linked(q_, semQUERY_rpProj);
  optNcol c{};
  GetNcol(&env_, &st, linked(item, semPROJNODE_rpArg), &c);
  const Expr x = expr(c.lSub);
  ASSERT_EQ(x.n(), 3);
  EXPECT_EQ(x.w[kXOper], 1080);
  EXPECT_EQ(x.w[kXType], 0x40000013);
  EXPECT_EQ(c.lType, 0x40000013);
  // From the result column the links lead through the wrapper to the function node, from its word
  // 1 to the operand list and from there to the first operand. That is a column node, so its word
  // 1 is the symbol number.
  char* list = linked(linked(linked(linked(item, semPROJNODE_rpArg), semPSM_EXPR_rpExpr), 1), 0);
  const int64_t id = word(list, 1);
  EXPECT_EQ(x.param(0), (V{0, 0, integerT, csym(id).lAttOff, 0}));
  EXPECT_EQ(x.param(1)[2], characterT + 20);
  EXPECT_NE(x.param(1)[3], 0);
  EXPECT_EQ(x.param(2)[0], 1);
  EXPECT_EQ(x.param(2)[2], characterT + 1);
  const V key = x.param(2);
  // The constant has neither an attribute nor a node of its own. Its offset into the Data segment
  // is left out of the comparison.
  EXPECT_EQ(V(key.begin() + 3, key.end()), (V{0, 0}));
}

// ---- Collations and refusals ----------------------------------------------------------

TEST_F(OptExprNode, CollationsOfStringOperands) {
  orders();
  Tree& t = *tree_;
  const int64_t customer = projCsn(1), note = projCsn(2);
  const int64_t cdom = csym(customer).lDomId, ndom = csym(note).lDomId;
  // The two domains must differ, or a result that kept the wrong operand's domain would pass
  // unnoticed.
  ASSERT_NE(cdom, ndom);
  collate(customer, 77, WDB_KIND_LATIN1);
  collate(note, 78, WDB_KIND_NATIVE);
  XLONG* x = t.con(characterT + 1, 'x');
  // The order of operands matters: a constant followed by the collated customer is refused, while
  // customer followed by the same constant keeps customer's domain. No expected domain in this
  // table is 0, so 0 can stand for a refusal.
  const struct {
    const char* what;
    XLONG* node;
    int64_t domain;  // 0: mismatch
  } cases[] = {
      {"UPPER keeps a collated domain", t.op(1082, {t.col(customer)}, {20}), cdom},
      {"UPPER of a plain one", t.op(1082, {t.col(note)}, {100}), kNative},
      {"CONCAT of collated and plain", t.op(1079, {t.col(customer), t.col(note)}, {varcharT + 120}), 0},
      {"CONCAT of plain ones", t.op(1079, {t.col(note), t.col(note)}, {varcharT + 200}), kNative},
      {"CONCAT of a constant follows the column", t.op(1079, {x, t.col(customer)}, {varcharT + 21}), 0},
      {"CONCAT with a constant", t.op(1079, {t.col(customer), x}, {varcharT + 21}), cdom},
      {"TRIM", t.op(1126, {t.col(customer), t.col(customer)}, {20}), cdom},
      {"CHARINDEX compares", t.op(1175, {t.col(note), t.col(customer)}), 0},
      {"MID compares not", t.op(1078, {t.col(customer), t.col(note)}, {0, 5}), cdom},
      {"LPAD compares the first and third", t.op(1210, {t.col(customer), t.col(note), t.col(note)}, {0, 0, 9}), 0},
      {"RPAD of the same collation", t.op(1211, {t.col(customer), t.con(integerT, 3), t.col(customer)}, {0, 0, 9}),
       cdom},
      {"MID3 follows the first", t.op(1200, {t.col(customer), t.col(note), t.col(note)}, {5}), cdom},
  };
  for (const auto& c : cases) {
    optNcol r{};
    Analysis a = attempt([&] { r = ncol(c.node); });
    if (c.domain == 0) {
      EXPECT_EQ(a.raised, -11) << c.what;
      EXPECT_EQ(a.sqlstate, "22500") << c.what;
      EXPECT_EQ(a.text, "Mismatched domain collation sequences") << c.what;
      continue;
    }
    EXPECT_EQ(a.raised, 0) << c.what << ": " << a.message;
    EXPECT_EQ(r.lDomId, c.domain) << c.what;
  }
}

TEST_F(OptExprNode, ConstantsAndOperatorsOutsideTheDispatch) {
  orders();
  Tree& t = *tree_;
  const struct {
    XLONG* node;
    std::string sqlstate, text;
  } cases[] = {
      {t.op(51, {t.con(integerT, 1), t.con(integerT, 2)}, {integerT}), "50000", "constant not folded"},
      {t.op(1078, {t.con(characterT + 1, 'x'), t.con(integerT, 1)}, {0, 1}), "50000", "constant not folded"},
      {t.con(integerT, 1), "0A000", "feature temporarily not available"},
  };
  for (const auto& c : cases) {
    // The next free offset of the Code segment is compared after the refusal, so the operands must
    // be rejected before any node is written.
    const int64_t members = b_->st().Code.lNextOffset;
    Analysis a = attempt([&] { ncol(c.node); });
    EXPECT_EQ(a.raised, -64) << c.text;
    EXPECT_EQ(a.sqlstate, c.sqlstate);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(b_->st().Code.lNextOffset, members) << "nothing emitted";
  }
  // DAYS(x) has no function of its own: the parser refuses it.
  EXPECT_EQ(analyse("select days(on_day) from events").query, nullptr);
  // The operator map passes 5708 through unchanged, so only the dispatch stops it, by ending the
  // process. The death test runs the call in a child process, and the block here stays as it was.
  XLONG* days = t.op(5708, {t.col(projCsn(0))}, {integerT});
  EXPECT_DEATH(ncol(days), "operator of the expression dispatch");
}

// ---- Deferral and sharing -------------------------------------------------------------

TEST_F(OptExprNode, DeferredIntoTheScopeOfItsState) {
  PlanBuild& b = orders();
  optPlanInfo_t& st = b.st();
  Tree& t = *tree_;
  const int64_t id = projCsn(0);
  // Each call makes a new tree, so r and r2 below are two separate expressions and not one node
  // seen twice.
  const auto plus = [&] { return t.op(51, {t.col(id), t.con(integerT, 1)}, {integerT}); };
  const struct {
    int64_t state;
    bool deferred;
  } cases[] = {{1, true}, {3, true}, {2, false}, {0, false}};
  for (const auto& c : cases) {
    // The lists and the record offsets build up over calls, so each state starts from an empty
    // set. Otherwise the checks for states 2 and 0 would find the entries left by state 3.
    st.stMultiInfo = optMultiInfo_t{};
    st.stMultiInfo.QueryState = c.state;
    const int64_t before = st.Code.lNextOffset;
    const optNcol r = ncol(plus());
    const optNcol r2 = ncol(plus());
    optSubList* list = c.state == 1 ? st.stMultiInfo.pstPostJoinExps : st.stMultiInfo.pstPostHaveExps;
    const int64_t area = c.state == 1 ? st.stMultiInfo.lPostJoinExpOff : st.stMultiInfo.lPostHaveExpOff;
    if (!c.deferred) {
      EXPECT_NE(r.lSub, 0) << c.state;
      EXPECT_EQ(r.sFlag, 0);
      EXPECT_EQ(expr(r.lSub).scope(), 0);
      EXPECT_EQ(list, nullptr);
      EXPECT_EQ(area, 0);
      continue;
    }
    EXPECT_EQ(r.lSub, 0) << c.state;
    EXPECT_EQ(r.sFlag, 2);
    EXPECT_EQ(r2.sFlag, 2);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->pstNext, nullptr);
    // New entries go to the head of the list: the first expression, emitted at the offset saved in
    // before, is now second. Both nodes name the same 48-byte scope record, which is reserved
    // once.
    EXPECT_EQ(list->pstNext->lSubOff, before);
    EXPECT_EQ(b.threadMember(area).second, 48);
    EXPECT_EQ(expr(list->lSubOff).scope(), area);
    EXPECT_EQ(expr(list->pstNext->lSubOff).scope(), area);
    EXPECT_EQ(expr(list->pstNext->lSubOff).w[kXAtt], r.lAtt);
    // The scope's multi-operation node runs both.
    const int64_t last = list->lSubOff, firstOff = list->pstNext->lSubOff;
    const V multi = code(EmitNmultiOp(&env_, &st, optMULTI_EXPRS, c.state));
    // The multi-operation node lists its sub-nodes in list order, so the expression emitted last
    // comes first. Its word 4 is compared with itself and so is not tested here.
    EXPECT_EQ(V(multi.begin() + 2, multi.end()), (V{2, 0, multi[4], optMULTI_EXPRS, area, last, firstOff}));
  }
  // Over a deferred operand the node runs where it is used: flag 5.
  st.stMultiInfo = optMultiInfo_t{};
  st.stMultiInfo.QueryState = 1;
  // The operand's own node has moved to the scope's list, so the outer node holds only its
  // attribute and a sub-node offset of 0. The outer one must then be evaluated after the scope has
  // run.
  const optNcol outer = ncol(t.op(53, {plus(), t.con(integerT, 2)}, {integerT}));
  EXPECT_NE(outer.lSub, 0);
  EXPECT_EQ(outer.sFlag, 5);
  const Expr o = expr(outer.lSub);
  EXPECT_EQ(o.scope(), 0);
  EXPECT_EQ(o.param(0)[4], 0);
  EXPECT_EQ(o.param(0)[3], expr(st.stMultiInfo.pstPostJoinExps->lSubOff).w[kXAtt]);
  // Over a produced operand it is not deferred either, and keeps flag 0.
  XLONG* twice = t.op(53, {plus(), t.con(integerT, 2)}, {integerT});
  // Here twice was not deferred, since it stands over a deferred plus, so it has a node that can
  // hang under the minus as a child. That is what separates flag 0 here from flag 5 above.
  const optNcol produced = ncol(t.op(52, {twice, t.con(integerT, 3)}, {integerT}));
  EXPECT_NE(produced.lSub, 0);
  EXPECT_EQ(produced.sFlag, 0);
  EXPECT_NE(expr(produced.lSub).param(0)[4], 0);
  // Inside a SUM's or AVG's arithmetic argument nothing is deferred: the
  // inner node is the outer's child, for the sum to evaluate the two.
  st.stMultiInfo = optMultiInfo_t{};
  st.stMultiInfo.QueryState = 1;
  st.bSumArgument = 1;
  const optNcol kept = ncol(t.op(53, {plus(), t.con(integerT, 2)}, {integerT}));
  st.bSumArgument = 0;
  EXPECT_NE(kept.lSub, 0);
  EXPECT_EQ(kept.sFlag, 0);
  EXPECT_NE(expr(kept.lSub).param(0)[4], 0);
  EXPECT_EQ(st.stMultiInfo.pstPostJoinExps, nullptr);
}

TEST_F(OptExprNode, SharedSubExpressionEmittedOnce) {
  PlanBuild& b = orders();
  optPlanInfo_t& st = b.st();
  Tree& t = *tree_;
  XLONG* plus = t.op(51, {t.col(projCsn(0)), t.con(integerT, 1)}, {integerT});
  XLONG* entry = t.node({0, 0, 0}, 3);
  Tree::link(entry, optDUPEXPR_expr, plus);
  // The list link is a byte distance from the start of the query node, so the query finds the
  // hand-made entry though it lies in another allocation.
  opt::words(q_)[semQUERY_rpExprList] = reinterpret_cast<char*>(entry) - q_;
  // One slot per entry of the list; GetNcol keeps the finished reference of a shared expression
  // here for later uses.
  optNcol dup[1]{};
  st.pDupExprCols = dup;
  st.stMultiInfo.QueryState = 2;
  const optNcol first = ncol(plus);
  EXPECT_NE(first.lSub, 0);
  EXPECT_EQ(first.sFlag, 4);
  EXPECT_EQ(dup[0].lAtt, first.lAtt);
  // The entry remembers the query state it was emitted in. The second call, in the same state 2,
  // takes the saved attribute and emits nothing; the call in state 3 finds another state and must
  // not reuse it.
  EXPECT_EQ(entry[optDUPEXPR_state], 2);
  const int64_t code = st.Code.lNextOffset;
  const optNcol second = ncol(plus);
  EXPECT_EQ(st.Code.lNextOffset, code);
  EXPECT_EQ(second.lAtt, first.lAtt);
  EXPECT_EQ(second.lSub, 0);
  EXPECT_EQ(second.sFlag, 4);
  // Over a shared operand: flag 5.
  const optNcol over = ncol(t.op(53, {plus, t.con(integerT, 2)}, {integerT}));
  EXPECT_EQ(over.sFlag, 5);
  EXPECT_EQ(expr(over.lSub).param(0)[3], first.lAtt);
  // In another state it is emitted again and not recorded.
  st.stMultiInfo.QueryState = 3;
  const optNcol again = ncol(plus);
  EXPECT_NE(again.lAtt, first.lAtt);
  EXPECT_EQ(again.sFlag, 2);
  EXPECT_EQ(dup[0].lAtt, first.lAtt);
  EXPECT_EQ(entry[optDUPEXPR_state], 2);
  // The array is a local and the entry hangs on the query tree, so both links are cut before the
  // test returns and the block is torn down.
  st.pDupExprCols = nullptr;
  opt::words(q_)[semQUERY_rpExprList] = 0;
}

// ---- A computed result column -----------------------------------------------------------

TEST_F(OptExprNode, ComputedResultColumnDeferredOrItsEntrysNode) {
  constexpr int64_t kInt = integerT, kSmall = smallintT;
  constexpr auto kDom = static_cast<int64_t>(TEMP_DOM_INTEGER);
  // The code segment: result node, query node, expression node, and with
  // collection on the post-join multi-operation node.
  const V collected = {
      22, 48,  1,    152,  256, 8,    kInt, 12, kDom, 704, 32, 888, 0,   0,
      37, 296, 1,    400,  0,   512,  0,    0,    8,   kInt, kDom, 704, 32, 0, 0, 0, 0,
      0,  0,   0,    0,    0,   0,    0,    712,  0,   656, 0,    0,
      42, 520, 2,    624,  578, kInt, kDom, 704,  32,  0,   0,    0,   40, 0, 1, 0, kSmall, 0, 0, 712, 720,
      50, 768, 1,    0,    872, 2,    720,  488};
  // Without collection the result column's entry itself holds 488, the query node's 656 is 0 and
  // the expression names no scope record. The thread figure in the result node falls from 888 to
  // 720, as the record, statistics and state of the multi-operation node drop out.
  const V direct = {
      22, 48,  1,    152,  256, 8,    kInt, 12, kDom, 704, 32, 720, 0,   0,
      37, 296, 1,    400,  0,   512,  0,    0,    8,   kInt, kDom, 704, 32, 0, 0, 0, 488,
      0,  0,   0,    0,    0,   0,    0,    712,  0,   0,   0,    0,
      42, 520, 2,    624,  578, kInt, kDom, 704,  32,  0,   0,    0,   40, 0, 1, 0, kSmall, 0, 0, 712, 0};
  for (const int32_t collect : {1, 0}) {
    PlanBuild& b = build("select id + 1 from orders");
    optPlanInfo_t& st = b.st();
    // Must be set before optOptimizeKind runs, since it decides whether the computed column is
    // deferred.
    st.bCollectMultiOps = collect;
    char* result = nullptr;
    EmitQep(&env_, &st, optOptimizeKind(&env_, &st, q_, &result), q_);
    EXPECT_EQ(b.words(st.Code), collect ? collected : direct) << collect;
    const int64_t exprOff = 488;
    if (collect) {
      EXPECT_EQ(b.threadMember(720).second, 48);
    }

    // The result node is the first in the Code segment, directly behind the header, so mapping
    // from there brings in the query node and the expression under it.
    qepNode* root = mapBack(st.lHdrSize);
    ASSERT_EQ(root->sOpcode, QEP_OP_N2QL);
    qepNode* qn = root->op.pstN2qlso->pstSub;
    ASSERT_EQ(qn->sOpcode, QEP_OP_QRY);
    qepNqryso* q = qn->op.pstNqryso;
    const qepNqryColso& e = q->astCols()[0];
    EXPECT_EQ(e.sFlags, 0x8);
    EXPECT_EQ(e.lSelOff, st.astTables[0].lSelOff);
    qepNode* x = nullptr;
    if (collect) {
      EXPECT_EQ(e.pstNode, nullptr);
      ASSERT_NE(q->pstPJoinExp, nullptr);
      ASSERT_EQ(q->pstPJoinExp->sOpcode, QEP_OP_MULTI);
      qepNmultiOpso* mo = q->pstPJoinExp->op.pstNmultiso;
      EXPECT_EQ(mo->MultiOp, 2);
      ASSERT_EQ(mo->NSubs, 1);
      EXPECT_EQ(mo->NDupExp, 0);
      x = mo->pstSub()[0];
    } else {
      EXPECT_EQ(q->pstPJoinExp, nullptr);
      x = e.pstNode;
    }
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->sOpcode, QEP_OP_EXPR);
    qepNexprso* xs = x->op.pstNexprso;
    // Whichever node runs the expression, its result must land in the attribute that the result
    // column's entry reads.
    EXPECT_EQ(xs->lResltAttOff, e.lAttOff);
    // Deferred: the node names the block's 48-byte post-join record.
    EXPECT_EQ(xs->lMultiExpOff, collect ? 720 : 0);
    EXPECT_EQ(x, collect ? q->pstPJoinExp->op.pstNmultiso->pstSub()[0] : e.pstNode);
    EXPECT_EQ(code(exprOff)[0], QEP_OP_EXPR);
  }
}

}  // namespace
