// Case and window nodes over statements analysed and compacted against the
// analysis tests' catalog: the nodes' words, their children, the state the
// emitters leave, and the nodes mapped back by the executors' mapper.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/heap.h"

namespace {

using opt::linked;
using opt::word;
using V = std::vector<int64_t>;

// Members come back as vectors of 64-bit words, while expected sizes are written in bytes. A CASE
// with two branches is 80 + 2 * 56 = 192 bytes, so 24 words: ten of head and two times seven.
constexpr int64_t kWord = 8;
// Case node words: head, then seven per branch from kCBranch.
constexpr size_t kCNum = 2, kCState = 3, kCDom = 4, kCAtt = 5, kCExprSel = 6, kCSel = 7, kCDrvAtt = 8, kCDrv = 9,
                 kCBranch = 10;
// Window node words.
constexpr size_t kWState = 2, kWOper = 3, kWNum = 4, kWPartn = 5, kWGroup = 6, kWOrder = 7, kWCont = 8, kWDom = 11,
                 kWAtt = 12, kWSrc = 13;
// Partition (group) and order children.
constexpr size_t kGCount = 2, kGState = 3, kGCid = 4, kGFlags = 5, kGLimit = 6, kGElems = 7;
constexpr size_t kOCount = 2, kOState = 3, kORefine = 4, kOCid = 5, kOLimit = 6, kOElems = 7;
// Restriction node: its delivered selection with one value.
constexpr size_t kRDelivers = 13;

// A copy of the seven words, so a Branch stays valid after the vector it was cut from is gone.
struct Branch {
  V w;  // when node, selection, flag, offset, type, attribute, value node
};

// Fixture holding the tree and the plan of the statement built last. The helpers read q_ and b_,
// so build() has to run first. A further build() replaces both, and the plan state returned by the
// earlier one must not be used after it.
class OptCase : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    user_.trncor = 1;  // the domain look-ups run in the user's transaction
  }
  // The plan was made with the address of env_, so it is destroyed before the base fixture takes
  // its own state down.
  void TearDown() override {
    b_.reset();
    QueryCatalog::TearDown();
  }
  // Analyses sql, compacts the tree, then prepares a plan over it and fills in the state fields
  // the emitters are tested with. The returned reference belongs to b_ and lives only until the
  // next build() or TearDown().
  optPlanInfo_t& build(const std::string& sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    const int64_t n = word(q_, semQUERY_nProjFields);
    b_->prepare(q_, n);
    optPlanInfo_t& st = b_->st();
    // One zeroed word per projection item and one more: two items take 24 bytes.
    st.palPressAttOff = static_cast<int64_t*>(hpAlloc(&env_, x_CallHeap, 8 * (n + 1)));
    memset(st.palPressAttOff, 0, static_cast<size_t>(8 * (n + 1)));
    // Nothing is emitted at this offset here. It only has to be recognisable when a grouped
    // statement hands it back as its selection, which the last test checks.
    st.lQrySelOff = 4000;
    st.pcGroup = linked(q_, semQUERY_rpGroupBy);
    return st;
  }
  // The expression of projection item i, below its wrappers.
  char* expr(int64_t i) {
    // Items form a linked list, so expr(1) follows the next link once before taking the argument.
    // i must be below the number of projected items.
    char* p = linked(q_, semQUERY_rpProj);
    for (; i > 0; i--) p = linked(p, semPROJNODE_next);
    char* e = linked(p, semPROJNODE_rpArg);
    // Wrappers can be nested, hence a loop. The two kinds keep their child in different words, so
    // the tag decides which link to follow.
    while (word(e, 0) == semTAG_PSM_EXPR || word(e, 0) == semTAG_PROJEXPR)
      e = linked(e, word(e, 0) == semTAG_PSM_EXPR ? semPSM_EXPR_rpExpr : 2);
    return e;
  }
  // Words of the code segment member at off. Its size is the length of the emitted node, which the
  // tests compare with the expected layout.
  V code(int64_t off) { return b_->member(b_->st().Code, off); }
  // Branch 1 starts at word 10 + 7 * 1 = 17 and ends before word 24, so c must hold the head and
  // at least i + 1 branches.
  Branch branch(const V& c, int64_t i) {
    const auto at = static_cast<ptrdiff_t>(kCBranch + 7 * i);
    return {V(c.begin() + at, c.begin() + at + 7)};
  }
  const semCST_t& csym(int64_t csn) { return b_->st().astColSymTab[csn]; }
  // Finds the first symbol whose column id fits the name. The table is not compared, so the result
  // is only unambiguous when the statement reads a single table. A miss fails the test and gives
  // -1, which is no valid index for csym().
  int64_t csnOf(const char* name) {
    for (int64_t c = 0; c < b_->st().nColumns; c++)
      if (csym(c).sColId == column(name)) return c;
    ADD_FAILURE() << name;
    return -1;
  }
  // Column ids of the columns the tests name.
  static int64_t column(const std::string& n) {
    // Names from different tables share an id: stamp and qty of events have the same ids as amount
    // and note of orders.
    if (n == "id" || n == "on_day") return 1;
    if (n == "customer" || n == "at_time") return 2;
    if (n == "amount" || n == "stamp") return 3;
    if (n == "note" || n == "qty") return 4;
    return -1;
  }
  int64_t dom(int64_t type) { return static_cast<int64_t>(utlGetDomainId(&env_, static_cast<WdbDataType>(type))); }
  int64_t firstCsn() { return word(q_, semQUERY_firstCSN); }
  qepNode* mapBack(int64_t off) { return b_->mapBack(off); }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
};

// ---- CASE ---------------------------------------------------------------------------

TEST_F(OptCase, ConstantsBranchByBranch) {
  optPlanInfo_t& st = build("select case when id > 0 then 1 else 0 end from orders");
  char* e = expr(0);
  ASSERT_EQ(word(e, 0), semTAG_CASE);
  const int64_t id = csnOf("id");
  // The reference count and the next free thread offset are read before emission, since the checks
  // below measure what GetNcol adds to them.
  const int64_t refs = csym(id).sRefs;
  const int64_t thread = st.Thread.lNextOffset;
  optNcol r{};
  GetNcol(&env_, &st, e, &r);
  ASSERT_NE(r.lSub, 0);
  const V c = code(r.lSub);
  ASSERT_EQ(static_cast<int64_t>(c.size()) * kWord, 80 + 2 * 56);
  EXPECT_EQ(c[0], QEP_OP_CASE);
  EXPECT_EQ(b_->threadMember(c[1]).second, QEP_STATS_SIZE);
  EXPECT_EQ(c[kCNum], 2);
  // For two branches the state takes 32 * 2 + 48 = 112 bytes of thread storage.
  EXPECT_EQ(b_->threadMember(c[kCState]), std::make_pair(int64_t{QEP_OP_CASE}, int64_t{32 * 2 + 48}));
  const int64_t type = word(e, case_expr_dataType);
  EXPECT_EQ(c[kCDom], dom(type));
  // An offset at or past the earlier next free one shows that the word was newly reserved by this
  // emission and not taken from a mapped column.
  for (size_t w : {kCAtt, kCExprSel}) {
    EXPECT_GE(c[w], thread) << w;
    EXPECT_EQ(b_->threadMember(c[w]).second, kWord) << w;
  }
  EXPECT_NE(c[kCAtt], c[kCExprSel]);
  // Driven by the first column, as it is mapped.
  EXPECT_EQ((V{c[kCSel], c[kCDrvAtt], c[kCDrv]}), (V{st.astTables[0].lCurSel, csym(id).lAttOff, 0}));
  // Using id as the driving column counts as exactly one more reference.
  EXPECT_EQ(csym(id).sRefs, refs + 1);

  // The WHEN: a restriction delivering into its own new word; both values
  // constants in the data segment.
  const Branch when = branch(c, 0), other = branch(c, 1);
  const V restr = code(when.w[0]);
  EXPECT_EQ(restr[0], QEP_OP_RESTR);
  EXPECT_EQ(restr[kRDelivers], when.w[1]);
  EXPECT_EQ(b_->threadMember(when.w[1]).second, kWord);
  // The selection a condition delivers must stay apart from the one that qualifies the values, or
  // one would overwrite the other.
  EXPECT_NE(when.w[1], c[kCExprSel]);
  // The ELSE is stored as a last branch with neither a when node nor a selection.
  EXPECT_EQ(V(other.w.begin(), other.w.begin() + 2), (V{0, 0}));
  const struct {
    const Branch& b;
    int64_t value;
  } values[] = {{when, 1}, {other, 0}};
  // Flag 1 goes with a constant: the offset leads to two data words, 0 and then the value, and the
  // attribute and value node stay 0.
  for (const auto& v : values) {
    EXPECT_EQ(v.b.w[2], 1) << v.value;
    EXPECT_EQ(b_->member(st.Data, v.b.w[3]), (V{0, v.value})) << v.value;
    EXPECT_EQ(v.b.w[4], smallintT) << v.value;
    EXPECT_EQ(V(v.b.w.begin() + 5, v.b.w.end()), (V{0, 0})) << v.value;
  }
  // The reference.
  EXPECT_EQ((V{r.lType, r.lDomId, r.lAtt, r.lSel, r.sCsn, r.sTin}),
            (V{type, dom(type), c[kCAtt], c[kCSel], id, 0}));

  // The executors' mapper reads the same words.
  qepNode* n = mapBack(r.lSub);
  ASSERT_EQ(n->sOpcode, QEP_OP_CASE);
  qepNcaseso* m = n->op.pstNcaseso;
  EXPECT_EQ((V{m->sNum, m->lThread, m->lResltAttOff, m->lExprSelOff, m->lSelOff, m->lAttOff}),
            (V{2, c[kCState], r.lAtt, c[kCExprSel], r.lSel, csym(id).lAttOff}));
  // A zero driving word maps to a null pointer, as does the zero when node of the ELSE below.
  EXPECT_EQ(m->pstNode, nullptr);
  ASSERT_NE(m->astWhens()[0].pstWhen, nullptr);
  EXPECT_EQ(m->astWhens()[0].pstWhen->sOpcode, QEP_OP_RESTR);
  EXPECT_EQ(m->astWhens()[0].lWhenSelOff, when.w[1]);
  EXPECT_EQ(m->astWhens()[1].pstWhen, nullptr);
  EXPECT_EQ((V{m->astWhens()[1].sFlag, m->astWhens()[1].lType}), (V{1, smallintT}));
}

// A plain column needs only its attribute offset in the branch, with flag, offset, type and value
// node 0. A computed value also has a node, in the last word.
TEST_F(OptCase, ColumnValuesTakeTheExpressionSelection) {
  optPlanInfo_t& st = build(
      "select case when amount > 0 then customer else note end, "
      "case when id > 0 then id + 1 when id < -5 then 2 else amount end from orders");
  const int64_t amount = csnOf("amount"), customer = csnOf("customer"), note = csnOf("note"), id = csnOf("id");
  optNcol r{};
  GetNcol(&env_, &st, expr(0), &r);
  const V c = code(r.lSub);
  // The driving column is amount, from the condition, and not one of the value columns.
  EXPECT_EQ(r.sCsn, amount);
  EXPECT_EQ(c[kCDrvAtt], csym(amount).lAttOff);
  const struct {
    int64_t i, csn;
  } cols[] = {{0, customer}, {1, note}};
  for (const auto& k : cols) {
    const Branch b = branch(c, k.i);
    EXPECT_EQ(V(b.w.begin() + 2, b.w.end()), (V{0, 0, 0, csym(k.csn).lAttOff, 0})) << k.i;
  }
  // The expression selection is in force only while the values are emitted; afterwards the pointer
  // is null again, as it was on entry.
  EXPECT_EQ(st.plExprSel, nullptr);

  // A computed value is a node qualified by the expression selection; the
  // conditions are not.
  optNcol s{};
  GetNcol(&env_, &st, expr(1), &s);
  const V d = code(s.lSub);
  // Two WHENs and the ELSE make three branches.
  ASSERT_EQ(d[kCNum], 3);
  EXPECT_EQ(s.sCsn, id);
  const Branch plus = branch(d, 0), two = branch(d, 1), rest = branch(d, 2);
  const V x = code(plus.w[6]);
  ASSERT_EQ(x[0], QEP_OP_EXPR);
  EXPECT_EQ(x[8], d[kCExprSel]);
  // The branch repeats the result attribute of its value node, so a reader finds the value in the
  // same word whether it is computed or a plain column.
  EXPECT_EQ(plus.w[5], x[7]);
  // The second condition still reads the table's current selection, although the value before it
  // was emitted under the expression selection.
  EXPECT_EQ(code(two.w[0])[6], st.astTables[0].lCurSel);
  EXPECT_EQ(two.w[2], 1);
  EXPECT_EQ(rest.w[5], csym(amount).lAttOff);
}

// When the condition tests an aggregate, the aggregate node becomes the driving child and its
// result the driving attribute. There is one value per group, so node and reference carry
// selection 0, while the reference still names the column summed.
TEST_F(OptCase, AggregateDrivesPerGroup) {
  optPlanInfo_t& st = build("select note, case when sum(amount) > 10 then 1 else 0 end from orders group by note");
  const int64_t amount = csnOf("amount");
  ASSERT_NE(st.pcGroup, nullptr);
  st.bMapGroupCols = 0;
  st.stMultiInfo.QueryState = 0;
  char* e = expr(1);
  optNcol r{};
  const int64_t off = EmitNcase(&env_, &st, e, &r);
  const V c = code(off);
  EXPECT_EQ(c[kCSel], 0);
  ASSERT_NE(c[kCDrv], 0);
  const V agg = code(c[kCDrv]);
  EXPECT_EQ(agg[0], QEP_OP_AGGR);
  EXPECT_EQ(agg[3], MapAggOperator(optAGG_GROUPVALUE));
  EXPECT_EQ(agg[6], csym(amount).lAttOff);
  EXPECT_EQ(c[kCDrvAtt], agg[4]);
  EXPECT_EQ(r.sCsn, amount);
  EXPECT_EQ(r.lSel, 0);
}

TEST_F(OptCase, InsideAScopeInPlaceAndStateKept) {
  optPlanInfo_t& st = build("select case when id > 0 then id + 1 else 0 end from orders");
  // The state keeps a pointer to this local, not its value, so the variable has to outlive the
  // emission.
  int64_t entrySel = 4100;
  st.plExprSel = &entrySel;
  st.stMultiInfo.QueryState = 1;  // a post-join scope defers plain column expressions
  st.bMapGroupCols = 1;
  st.lCompileState = 2;
  optPlanInfo_t before{};
  // Both snapshots start zero-initialised, so members SavePlanInfo does not write compare equal
  // and a difference in memcmp means EmitNcase left a saved member changed.
  SavePlanInfo(&before, &st);
  optNcol r{};
  const int64_t off = EmitNcase(&env_, &st, expr(0), &r);
  const V c = code(off);
  EXPECT_NE(branch(c, 0).w[6], 0);  // emitted in place
  EXPECT_EQ(code(branch(c, 0).w[6])[8], c[kCExprSel]);
  // The condition reads the entry selection, the driving column too.
  EXPECT_EQ(code(branch(c, 0).w[0])[6], entrySel);
  EXPECT_EQ(c[kCSel], entrySel);
  EXPECT_EQ(st.stMultiInfo.QueryState, 1);
  // With QueryState 1 the value could have been queued for after the join; the empty list shows
  // that nothing was deferred.
  EXPECT_EQ(st.stMultiInfo.pstPostJoinExps, nullptr);
  optPlanInfo_t after{};
  SavePlanInfo(&after, &st);
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
  // The pointer itself is compared, so restoring an equal value at another address would not pass.
  EXPECT_EQ(st.plExprSel, &entrySel);
}

// ---- Windows --------------------------------------------------------------------------

TEST_F(OptCase, RowNumberOverScalarsFromTheFirstColumn) {
  optPlanInfo_t& st = build("select row_number() over (order by 1) from orders");
  char* e = expr(0);
  ASSERT_EQ(word(e, 0), semTAG_WINDOW);
  optNcol r{};
  GetNcol(&env_, &st, e, &r);
  ASSERT_NE(r.lSub, 0);
  const V w = code(r.lSub);
  ASSERT_EQ(static_cast<int64_t>(w.size()) * kWord, 128);
  EXPECT_EQ(w[0], QEP_OP_WIND);
  EXPECT_EQ(b_->threadMember(w[kWState]), std::make_pair(int64_t{QEP_OP_WIND}, int64_t{56}));
  EXPECT_EQ(w[kWOper], 1025);
  // The partition word is reserved even without a PARTITION BY. The constant in ORDER BY yields no
  // order child, so both child words are 0.
  EXPECT_EQ(b_->threadMember(w[kWPartn]).second, kWord);
  EXPECT_EQ((V{w[kWGroup], w[kWOrder], w[kWCont], w[kWCont + 1], w[kWCont + 2]}), (V{0, 0, 0, 0, 0}));
  // Neither the function nor its ordering names a column, so the statement's first column supplies
  // the rows and their selection.
  const int64_t first = firstCsn();
  EXPECT_EQ((V{w[kWSrc], w[kWSrc + 1], w[kWSrc + 2]}), (V{0, csym(first).lAttOff, st.astTables[0].lCurSel}));
  const int64_t type = word(e, window_resultType);
  // The domain stored in the window expression wins; only when it is 0 is one looked up from the
  // result type.
  const int64_t d = word(e, window_domainId) ? word(e, window_domainId) : dom(type);
  EXPECT_EQ(w[kWDom], d);
  EXPECT_EQ((V{r.lType, r.lDomId, r.lAtt, r.lSel, r.sCsn, r.sTin}),
            (V{type, d, w[kWAtt], st.astTables[0].lCurSel, first, 0}));
}

TEST_F(OptCase, PartitionFlagsOperatorsAndDomains) {
  optPlanInfo_t& st = build(
      "select count(*) over (partition by customer), sum(amount) over (partition by customer), "
      "max(amount) over (partition by customer), ntile(4) over (order by id) from orders");
  const int64_t customer = csnOf("customer"), amount = csnOf("amount");
  // Flags of -1 stand for a window without PARTITION BY, where no group child may exist. argDomain
  // marks the function whose result keeps the domain of its argument column instead of the
  // window's own.
  const struct {
    int64_t item, oper, flags;
    bool argDomain;
  } cases[] = {{0, MapAggOperator(optAGG_COUNTALL), 2, false},
               {1, MapAggOperator(5), 0, false},
               {2, MapAggOperator(3), 0, true},
               {3, 1030, -1, false}};
  for (const auto& k : cases) {
    char* e = expr(k.item);
    optNcol r{};
    GetNcol(&env_, &st, e, &r);
    const V w = code(r.lSub);
    EXPECT_EQ(w[kWOper], k.oper) << k.item;
    EXPECT_EQ(w[kWNum], word(e, window_fun_num)) << k.item;
    const int64_t type = word(e, window_resultType);
    const int64_t d = k.argDomain                   ? csym(amount).lDomId
                      : word(e, window_domainId) ? word(e, window_domainId)
                                                 : dom(type);
    EXPECT_EQ(w[kWDom], d) << k.item;
    if (k.flags < 0) {
      EXPECT_EQ(w[kWGroup], 0) << k.item;
      continue;
    }
    ASSERT_NE(w[kWGroup], 0) << k.item;
    const V g = code(w[kWGroup]);
    // With one partition column the node is 88 + 40 = 128 bytes, or 16 words, so nine words remain
    // from kGElems on.
    ASSERT_EQ(static_cast<int64_t>(g.size()) * kWord, 88 + 40) << k.item;
    EXPECT_EQ(g[0], QEP_OP_GRP);
    EXPECT_EQ(g[kGCount], 1);
    EXPECT_EQ(b_->threadMember(g[kGState]), std::make_pair(int64_t{QEP_OP_GRP}, int64_t{8 + 64}));
    // The group child writes its ids into the very word the window reads them from.
    EXPECT_EQ((V{g[kGCid], g[kGFlags], g[kGLimit]}), (V{w[kWPartn], k.flags, 0})) << k.item;
    EXPECT_EQ(V(g.begin() + kGElems, g.end()),
              (V{0, csym(customer).lAttOff, 0, 0, 0, st.astTables[0].lCurSel, 0, 0, 0}))
        << k.item;
    // COUNT(*) has no argument: its rows come from the partition's column.
    const int64_t src = k.item == 0 ? customer : amount;
    EXPECT_EQ(r.sCsn, src) << k.item;
    EXPECT_EQ(w[kWSrc + 1], csym(src).lAttOff) << k.item;
  }
}

// The constant between the two ordering columns is dropped, so three listed items leave two order
// elements. Partition and order children both name the window's partition word.
TEST_F(OptCase, PartitionAndOrderShareOneWord) {
  optPlanInfo_t& st = build("select rank() over (partition by customer order by id desc, 1, note) from orders");
  const int64_t customer = csnOf("customer"), id = csnOf("id"), note = csnOf("note");
  char* e = expr(0);
  char* order = linked(e, window_order_rpList);
  // List items link through word 1 and hold their direction in word 3. Two hops from id pass the
  // constant and reach note.
  const int64_t desc = word(order, 3), asc = word(linked(linked(order, 1), 1), 3);
  optNcol r{};
  GetNcol(&env_, &st, e, &r);
  const V w = code(r.lSub);
  EXPECT_EQ(w[kWOper], 1027);
  ASSERT_NE(w[kWGroup], 0);
  ASSERT_NE(w[kWOrder], 0);
  const V g = code(w[kWGroup]), o = code(w[kWOrder]);
  EXPECT_EQ(g[kGCid], w[kWPartn]);
  // Seven head words and four per column: 56 + 32 * 2 = 120 bytes, or 15 words.
  ASSERT_EQ(static_cast<int64_t>(o.size()) * kWord, 56 + 32 * 2);
  EXPECT_EQ(o[0], QEP_OP_ORDER);
  EXPECT_EQ(b_->threadMember(o[kOState]), std::make_pair(int64_t{QEP_OP_ORDER}, int64_t{16 * 3}));
  EXPECT_EQ((V{o[kOCount], o[kORefine], o[kOCid], o[kOLimit]}), (V{2, 102, w[kWPartn], 0}));
  const int64_t sel = st.astTables[0].lCurSel;
  EXPECT_EQ(V(o.begin() + kOElems, o.end()),
            (V{0, csym(id).lAttOff, sel, desc, 0, csym(note).lAttOff, sel, asc}));
  // rank() has no argument, so the partition column is the source, ahead of the ordering columns.
  EXPECT_EQ(r.sCsn, customer);

  qepNode* n = mapBack(r.lSub);
  ASSERT_EQ(n->sOpcode, QEP_OP_WIND);
  qepNwindso* m = n->op.pstNwindso;
  EXPECT_EQ((V{m->lOper, m->lPartnCidOff, m->lResltAttOff, m->lSourceAttOff, m->lSourceSelOff}),
            (V{1027, w[kWPartn], r.lAtt, csym(customer).lAttOff, sel}));
  ASSERT_NE(m->pstPartn, nullptr);
  ASSERT_NE(m->pstOrder, nullptr);
  EXPECT_EQ(m->pstPartn->op.pstNgrpso->lResltCidOff, w[kWPartn]);
  EXPECT_EQ(m->pstOrder->op.pstNorderso->lGrpOrderOff, w[kWPartn]);
  EXPECT_EQ(m->pstOrder->op.pstNorderso->sNCols, 2);
  EXPECT_EQ(m->pstOrder->op.pstNorderso->astCol()[1].lColAttOff, csym(note).lAttOff);
}

// The third argument of lead() is a constant, stored like a CASE constant as two data words, 0 and
// 7, and reached through the last of the three continuation words. The result takes its domain
// from qty.
TEST_F(OptCase, ScalarSecondOperand) {
  optPlanInfo_t& st = build("select lead(qty, 2, 7) over (order by stamp) from events");
  const int64_t qty = csnOf("qty");
  char* e = expr(0);
  optNcol r{};
  GetNcol(&env_, &st, e, &r);
  const V w = code(r.lSub);
  EXPECT_EQ(w[kWOper], 1040);
  EXPECT_EQ(w[kWCont], 1);
  EXPECT_NE(w[kWCont + 1], 0);
  EXPECT_EQ(b_->member(st.Data, w[kWCont + 2]), (V{0, 7}));
  EXPECT_EQ(w[kWDom], csym(qty).lDomId);
  EXPECT_EQ((V{w[kWSrc], w[kWSrc + 1], w[kWSrc + 2]}), (V{0, csym(qty).lAttOff, st.astTables[0].lCurSel}));
  EXPECT_EQ(r.sCsn, qty);
}

TEST_F(OptCase, HostVariableValueAndGroupedWindow) {
  optPlanInfo_t& st = build("select case when id > 0 then cast(? as integer) else id end from orders");
  optNcol r{};
  GetNcol(&env_, &st, expr(0), &r);
  const Branch v = branch(code(r.lSub), 0);
  // The variable table is read as raw words, so this check depends on the field layout of its
  // entries: the first word is the type and the third the offset, here for the first variable.
  const auto* vars = reinterpret_cast<const int64_t*>(st.astVarSymTab);
  EXPECT_EQ((V{v.w[2], v.w[3], v.w[4]}), (V{2, vars[2], vars[0]}));

  // In a grouping block the partition elements and the result read the
  // block's selection.
  optPlanInfo_t& g = build("select customer, count(*) over (partition by customer) from orders group by customer");
  // From here on expr() and code() refer to the second statement, and only g may be used as its
  // state.
  optNcol w{};
  GetNcol(&env_, &g, expr(1), &w);
  const V n = code(w.lSub);
  const V part = code(n[kWGroup]);
  // Word 12 of the group node is the element's selection. Without grouping it held the table's
  // current selection; here it is the 4000 set in build().
  EXPECT_EQ(part[kGElems + 5], g.lQrySelOff);
  EXPECT_EQ(w.lSel, g.lQrySelOff);
}

}  // namespace
