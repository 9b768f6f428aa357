// The three-phase load over the real dictionary (the catalog's double), the
// real load thread and the bridge's fake engine: the start and its answer,
// domain-value and token blocks in slot sets of 1 and 8, the hand-over and
// its failures, the index phase, the end and the close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/math/cnum.h"
#include "server/jastrel/load/load3.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/xsem.h"

namespace {

using namespace dd_test;

// Drives the load commands in process through a fixture whose wrappers pack their arguments into a
// QueryValues, make the call and turn a raised error into a number. The open load hangs off
// user_.p3Phaze and is read through g(), while results are judged from the calls and loads the
// fake engine records. A test begins a load, sends domain values before the tokens that refer to
// them, then indexes or ends. Blocks may wait in a slot set, so engine calls are counted after a
// step that hands the set over and waits for the thread.
constexpr int64_t kTable = 30;
// A and B share domain 70, so one block of values serves the tokens of both columns. C has domain
// 71 to itself.
constexpr int64_t kDomAB = 70, kDomC = 71;
// ids() registers the engine's answers under these ids, and the expected texts and the trace spell
// them out as 1001 to 1003. A change here has to be made there too.
constexpr AID kAttA = 1001, kAttB = 1002, kAttC = 1003;
constexpr int kCtx = 12;

// A descriptor of n variables with name buffers.
struct Area {
  // Each sqlname points into a string of names, so names gets its full size here and must not grow
  // afterwards.
  explicit Area(int n) : buf(SQLDASIZE(n)), names(static_cast<size_t>(n), std::string(32, '\0')) {
    d()->sqln = static_cast<int16_t>(n);
    d()->sqld = static_cast<int16_t>(n);
    for (int i = 0; i < n; i++) {
      var(i)->sqlname = names[static_cast<size_t>(i)].data();
      var(i)->sqlnamecap = 32;
    }
  }
  sqlda* d() { return reinterpret_cast<sqlda*>(buf.data()); }
  sqlvar* var(int i) { return sqlda_var(d(), i); }
  std::vector<char> buf;
  std::vector<std::string> names;
};

// A block: count fields of width bytes in variable 0.
struct Block {
  // Fields are cut or zero-filled to width and laid end to end: values({"x", "yy"}) gives 16 bytes
  // with sqlabc 2.
  Block(int32_t width, std::vector<std::string> fields) : area(1) {
    for (const std::string& f : fields) {
      std::string x = f.substr(0, static_cast<size_t>(width));
      x.resize(static_cast<size_t>(width), '\0');
      bytes += x;
    }
    area.d()->sqlabc = static_cast<int32_t>(fields.size());
    area.var(0)->sqllen = width;
    area.var(0)->sqltype = 6;
    // Taken after the last append, because growing the string may move its buffer.
    area.var(0)->sqldata = bytes.data();
  }
  std::string bytes;
  Area area;
};
// Copies the first size bytes of each integer, which on a little-endian machine are its low bytes.
// The size may be at most 8, and 3 is passed on purpose to provoke the token size refusal.
Block tokens(int32_t size, std::vector<uint64_t> t) {
  std::vector<std::string> f;
  for (uint64_t v : t) f.push_back(std::string(reinterpret_cast<const char*>(&v), static_cast<size_t>(size)));
  return Block(size, f);
}
Block values(std::vector<std::string> v) { return Block(8, v); }
// Both ends are included: upTo(6) is 1 to 6, one more than a domain of five values can resolve.
std::vector<uint64_t> upTo(uint64_t n, uint64_t from = 1) {
  std::vector<uint64_t> t;
  for (uint64_t i = from; i <= n; i++) t.push_back(i);
  return t;
}

// Fixture with one user in slot 0 and a table of three columns. Some tests call TearDown and SetUp
// by hand to start afresh, so the pair must work repeatedly within one test.
class Load3 : public Dd {
 public:
  void SetUp() override {
    Dd::SetUp();
    catalog();
    addTable("T", kTable, 10, "B", 24);
    addColumn(kTable, 1, "A", 9, 8, 0, kDomAB);
    addColumn(kTable, 2, "B", 9, 8, 0, kDomAB);
    addColumn(kTable, 3, "C", 2, 4, 0, kDomC);
    // The type "U" in place of T's "B" is what makes the start refuse V as a view with -138.
    addTable("V", 31, 10, "U");
    // Answers the number of enabled constraints of the given table, leaving out those of type NN.
    // The not-null constraint that TokenBlockRefusals adds therefore does not change this count.
    catFakeDefine(1485, {{integerT}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                           int64_t n = 0;
                           for (const CatFakeRow& c : catFakeTable("constraints"))
                             n += same(at("constraints", c, "TableId"), in[0]) &&
                                  rtrim(at("constraints", c, "Type").s) != "NN" && at("constraints", c, "Enabled").s == "Y";
                           return CatFakeResult{{{catFakeInt(n)}}};
                         }});
    catFakeDefine(2030, {{integerT, integerT}, {integerT, integerT}, false,
                         select("defaults", {"TableId", "ColNo"}, {"Expr", "ExprSize"})});
    env_.defaultDomains = defaultBootDomains;
    strcpy(user_.achCurrentSqlid, "SALES");
    user_.dbid = 0;
    // The connection's engine context moves to the load thread at a hand-over, and hCtx reads -1
    // while that thread runs. Tests compare it with kCtx afterwards to see that it came back.
    user_.hCtx = kCtx;
    x_active = &user_;
    savedUsers_ = x_startup.maxusers;
    // x_active points at a single userctrl, so the user table must be one entry long. The old
    // limit is process-wide state and is put back in TearDown.
    x_startup.maxusers = 1;
    env_.curusr = 0;
    env_.secuoff = 1;
    user_.pvTempPool = TempPoolInitialize(&env_);
    x_hLoadCtxGlobal = -1;
    XSemMutexOpen(&env_, &x_InServerMutex, mtxBusy);
    // The fake's counter is not assumed to start at zero, so rollbacks() answers the difference
    // from this value.
    rollbacksBefore_ = fakeRollbackCount();
    fakeSetDictionary(nullptr, [](envblock*, const char*) { return true; });
    ids();
    unsetenv("NSLOTS");
  }
  void TearDown() override {
    // An open load is ended first, while the temp pool, the mutex and the active user it may need
    // still exist.
    if (user_.p3Phaze) run([&] { XApi3PhazeEnd(&env_, 0); });
    unsetenv("NSLOTS");
    TempPoolDestroy(&env_);
    fakeSetDictionary(nullptr, nullptr);
    // A test may have pointed these at an array on its own stack, which is gone by now.
    thread_.plValueExtents[0] = thread_.plValueExtents[1] = nullptr;
    XSemMutexClose(&env_, &x_InServerMutex);
    x_active = nullptr;
    x_startup.maxusers = savedUsers_;
    x_hLoadCtxGlobal = -1;
    Dd::TearDown();
  }
  // Distinct engine ids: load columns 50x, domain columns 70x.
  static void ids() {
    // The ids are kept apart so that a recorded load shows its target: 501 to 503 are the load
    // columns of A, B and C, 770 and 771 the domains' own columns.
    const AID atts[] = {kAttA, kAttB, kAttC};
    for (int i = 0; i < 3; i++) fakeSetRelInfo(atts[i], WHAT_ATT_BASECOL, 501 + i);
    fakeSetRelInfo(kAttA, WHAT_ATT_REL_DOMS, kDomAB);
    fakeSetRelInfo(kAttB, WHAT_ATT_REL_DOMS, kDomAB);
    fakeSetRelInfo(kAttC, WHAT_ATT_REL_DOMS, kDomC);
    fakeSetRelInfo(kDomAB, WHAT_DOM_REL_COLS, 770);
    fakeSetRelInfo(kDomC, WHAT_DOM_REL_COLS, 771);
  }
  // Null when no load is open. Failing blocks roll back and clear the pointer, so tests read it
  // again after a call instead of keeping a copy.
  LoadGlobals3* g() { return static_cast<LoadGlobals3*>(user_.p3Phaze); }
  int64_t begin(std::vector<const char*> cols, const char* table = "T") {
    Area in(static_cast<int>(cols.size())), out(5);
    for (size_t i = 0; i < cols.size(); i++) strcpy(in.names[i].data(), cols[i]);
    // Each answer array has one entry more than there are named columns, prefilled with -7. If
    // that last entry changes, the start wrote past the names it was given.
    answers_.assign(5, std::vector<int32_t>(cols.size() + 1, -7));
    out.d()->sqlabc = static_cast<int32_t>(cols.size());
    for (int v = 0; v < 5; v++) {
      out.var(v)->sqllen = 4;
      // The answers go straight into answers_, which outlives the local descriptors and can be
      // checked after the return.
      out.var(v)->sqldata = reinterpret_cast<char*>(answers_[static_cast<size_t>(v)].data());
    }
    QueryValues q{};
    std::string text = table;
    q.pcString1 = text.data();
    q.pstSqlda = in.d();
    q.pstSqlda2 = out.d();
    return call([&] { return XApi3PhazeBegin(&env_, 41, -1, &q); });
  }
  int64_t domain(int64_t dom, Block b) {
    QueryValues q{};
    q.lLong1 = dom;
    q.pstSqlda = b.area.d();
    return call([&] { return XApi3PhazeDomain(&env_, 42, -1, &q); });
  }
  // The column is given by its number in the table, 1 to 3 for T, and not by its AID.
  int64_t tokensOf(int64_t column, Block b, bool qbd = false) {
    QueryValues q{};
    q.lLong1 = column;
    q.iInteger1 = qbd;
    q.pstSqlda = b.area.d();
    return call([&] { return XApi3PhazeTokens(&env_, 43, -1, &q); });
  }
  int64_t index() {
    QueryValues q{};
    return call([&] { return XApi3PhazeIndex(&env_, 44, -1, &q); });
  }
  int64_t end() {
    QueryValues q{};
    return call([&] { return XApi3PhazeEndCmd(&env_, 47, -1, &q); });
  }
  // Keeps a raised error apart from a returned code: a raise with code 5 answers 1005, while a
  // refusal comes back as its own negative number. The Raised record stays in raised_.
  template <class F>
  int64_t call(F&& f) {
    int64_t rc = 0;
    raised_ = run([&] { rc = f(); });
    return raised_.raised ? 1000 + raised_.code : rc;
  }
  int64_t rollbacks() const { return fakeRollbackCount() - rollbacksBefore_; }
  static int64_t calls(const std::string& name) {
    int64_t n = 0;
    for (const FakeCall& c : fakeCalls()) n += c.name == name;
    return n;
  }
  static std::vector<FakeCall> callsOf(const std::string& name) {
    std::vector<FakeCall> out;
    for (const FakeCall& c : fakeCalls())
      if (c.name == name) out.push_back(c);
    return out;
  }
  // The values each engine load received, without their column ids.
  static std::vector<std::vector<std::string>> loaded() {
    std::vector<std::vector<std::string>> out;
    for (const FakeLoad& l : fakeLoads()) {
      std::vector<std::string> v;
      // A value recorded without bytes is shown by its len, so loads of tokens can be compared as
      // well and a NULL reads "0".
      for (const FakeLoadVal& x : l.vals) v.push_back(x.bytes.empty() ? std::to_string(x.len) : x.bytes);
      out.push_back(v);
    }
    return out;
  }
  const StandinCond& cond() { return standinLastCond(); }
  // The whole load of the three columns, two passes.
  void wholeLoad() {
    // Tokens are positions in the domain's values counted from 1, and 0 is NULL: {1, 2, 3, 0} for
    // A means x, yy, zzz, NULL. A failed assertion here leaves this helper only, and the calling
    // test goes on.
    ASSERT_EQ(begin({"A", "B", "C"}), 0);
    ASSERT_EQ(domain(kDomAB, values({"x", "yy", "zzz"})), 0);
    ASSERT_EQ(tokensOf(1, tokens(1, {1, 2, 3, 0})), 0);
    ASSERT_EQ(tokensOf(2, tokens(2, {3, 3, 1, 2})), 0);
    ASSERT_EQ(domain(kDomC, values({"7", "8"})), 0);
    ASSERT_EQ(tokensOf(3, tokens(4, {2, 1, 0, 2})), 0);
    ASSERT_EQ(index(), 0);
    // The index phase opened a new pass, so C's tokens now refer to "9" alone. No index() follows,
    // because end() runs the index phase for this pass itself.
    ASSERT_EQ(domain(kDomC, values({"9"})), 0);
    ASSERT_EQ(tokensOf(3, tokens(1, {1, 1})), 0);
    ASSERT_EQ(end(), 0);
  }
  int64_t savedUsers_ = 0;
  // Indexed by answer variable, then by named column.
  std::vector<std::vector<int32_t>> answers_;
  Raised raised_;
  int64_t rollbacksBefore_ = 0;
};

// The connection's maps (one per domain), the thread's binding, its work
// relation and the two token slots: C allocates the rows, A reuses them.
const char kTraceOfOneSet[] =
    "-> 12 rel_create_rel(0x31)\n<- 12 (000:u:s) (i:o) 1\n"
    "-> 12 rel_create_att(1, 0, 0x41)\n<- 12 (000:u:s) (i:o) 1\n"
    "-> 12 rel_info(1, 0x132)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 rel_create_att(1, 0, 0x41)\n<- 12 (000:u:s) (i:o) 1\n"
    "-> 12 rel_info(1, 0x132)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 col_setdbcnum(12)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 rel_create_rel(0x31)\n<- 12 (000:u:s) (i:o) 1\n"
    "-> 12 rel_create_att(1, 0, 0x41)\n<- 12 (000:u:s) (i:o) 1\n"
    "-> 12 rel_info(1, 0x132)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 rel_create_att(1, 0, 0x41)\n<- 12 (000:u:s) (i:o) 1\n"
    "-> 12 rel_info(1, 0x132)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 rel_create_att(1, 0, 0x41)\n<- 12 (000:u:s) (i:o) 1\n"
    "-> 12 rel_info(1, 0x132)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 rel_create_sel()\n<- 12 (000:u:s) (i:o) 1\n"
    "-> 12 rel_allocate(30, 1, 2)\n<- 12 (000:u:s) (i:o) <tid>\n"
    "-> 12 rel_info(1, 0x161)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 rel_create_sel()\n<- 12 (000:u:s) (i:o) 1\n"
    "-> 12 rel_info(1, 0x161)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 col_count(0, 0, 1, 2)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 rel_info(1003, 0x133)\n<- 12 (000:u:s) (i:o) 503\n"
    "-> 12 rel_info(1003, 0x134)\n<- 12 (000:u:s) (i:o) 71\n"
    "-> 12 rel_info(71, 0x102)\n<- 12 (000:u:s) (i:o) 771\n"
    "-> 12 col_info(0, 0x22)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 col_assign1(0, 0, 1, 503)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 col_assign1(0, 0, 1, 0)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 col_assign1(0, 0, 1, 0)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 rel_create_sel()\n<- 12 (000:u:s) (i:o) 1\n"
    "-> 12 rel_info(1, 0x161)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 col_count(0, 0, 1, 1)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 rel_info(1001, 0x133)\n<- 12 (000:u:s) (i:o) 501\n"
    "-> 12 rel_info(1001, 0x134)\n<- 12 (000:u:s) (i:o) 70\n"
    "-> 12 rel_info(70, 0x102)\n<- 12 (000:u:s) (i:o) 770\n"
    "-> 12 col_info(0, 0x22)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 col_assign1(0, 0, 2, 501)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 col_assign1(0, 0, 2, 0)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 col_assign1(0, 0, 2, 0)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 col_load_multi(0, 0, 0, <p>, 2)\n"
    "cols: 0, sels: 0, doms: 0\n"
    "vals[0]\n      vals.argc: 2\n      vals.arytype: 0x108\n      toks[0]: 0\n      toks[1]: 0\n"
    "vals[1]\n      vals.argc: 1\n      vals.arytype: 0x108\n      toks[0]: 0\n"
    "<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 rel_remove(1, 0x25)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 rel_remove(1, 0x25)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 rel_remove(1, 0x21)\n<- 12 (000:u:s) (i:o) 0\n"
    "-> 12 col_setdbcnum(12)\n<- 12 (000:u:s) (i:o) 0\n";

TEST_F(Load3, StartAnswersEachNamedColumnAndPreparesTheSlotSets) {
  // Has to be set before begin(), since the start reads the domain's type into lVtype.
  fakeSetDomInfo(771, DOM_INFO_TYPE, 164);
  ASSERT_EQ(begin({"C", "A"}), 0);
  ASSERT_NE(g(), nullptr);
  EXPECT_EQ(answers_[0], (std::vector<int32_t>{kDomC, kDomAB, -7}));
  EXPECT_EQ(answers_[1], (std::vector<int32_t>{2, 9, -7}));   // user types
  EXPECT_EQ(answers_[2], (std::vector<int32_t>{11, 8, -7}));  // text widths
  EXPECT_EQ(answers_[4], (std::vector<int32_t>{1, 1, -7}));
  ASSERT_EQ(g()->lNumCols, 3);
  EXPECT_EQ(g()->nMulti, 8);
  EXPECT_TRUE(g()->bMustIndex);
  EXPECT_EQ(g()->hCtx, -1);
  // The named columns come first in the order given, then the rest of the table: C, A and last the
  // unnamed B.
  const int64_t colNo[] = {3, 1, 2};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(g()->pstLoadInfo[i].lColNo, colNo[i]);
    EXPECT_EQ(g()->pstLoadInfo[i].bDomainSkipped, 1);
  }
  EXPECT_EQ(g()->pstLoadInfo[0].lVtype, 164);
  EXPECT_EQ(g()->pstLoadInfo[0].lDomCid, 771u);
  // A second start keeps the open load.
  LoadGlobals3* open = g();
  EXPECT_EQ(begin({"A"}), -16);
  EXPECT_EQ(g(), open);
}

TEST_F(Load3, SlotCountComesFromTheEnvironment) {
  const struct {
    const char* value;
    int64_t slots;
  } cases[] = {{"0", 8}, {"x", 8}, {"-3", 8}, {"3x", 8}, {"1", 1}, {"12", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("NSLOTS", c.value, 1);
    ASSERT_EQ(begin({}), 0);
    EXPECT_EQ(g()->nMulti, c.slots);
    EXPECT_EQ(g()->pstFillThreadInfo->nSlots, c.slots);
    // The load must be closed before the next round, or the next start would be refused with -16.
    EXPECT_EQ(XApi3PhazeEnd(&env_, 0), 0);
  }
}

TEST_F(Load3, StartRefusalsLeaveNoLoad) {
  const struct {
    const char* name;
    const char* table;
    std::vector<const char*> cols;
    int64_t rc;
    const char* sqlstate;
  } cases[] = {
      {"unknown table", "NOPE", {}, -28, "90400"},
      {"view", "V", {}, -138, "50000"},
      {"unknown column", "T", {"Q"}, -9, "K0400"},
      {"more names than columns", "T", {"A", "B", "C", "A"}, -54, "M0100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(begin(c.cols, c.table), c.rc);
    EXPECT_EQ(g(), nullptr);
    EXPECT_EQ(cond().sqlstate, c.sqlstate);
  }
  // Domain 71 belongs to C, yet a start naming A alone fails on it: the unnamed columns are
  // prepared too.
  fakeSetRelInfo(kDomC, WHAT_DOM_REL_COLS, -1);
  EXPECT_EQ(begin({"A"}), -292);
  EXPECT_EQ(cond().text, "rel_info (Domain 71 COLID)");
  EXPECT_EQ(g(), nullptr);
}

// The same blocks give the same engine loads slot by slot and in multi
// calls; NSLOTS 8 loads each set in one call with its ids at tuples 1 up.
TEST_F(Load3, OneAndEightSlotsLoadTheSameAndCommit) {
  setenv("NSLOTS", "1", 1);
  wholeLoad();
  const auto single = loaded();
  EXPECT_EQ(calls("col_load_multi"), 0);
  // Three value blocks (AB, C, and C again) and four token blocks (A, B, C, and C again) make the
  // seven loads checked below.
  EXPECT_EQ(calls("dom_load"), 3);
  EXPECT_EQ(calls("col_load"), 4);
  EXPECT_EQ(calls("internal_xcommit"), 1);
  EXPECT_EQ(rollbacks(), 0);
  EXPECT_EQ(user_.hCtx, kCtx);
  // Every engine call of the load thread ran on the connection's context.
  for (const FakeCall& c : callsOf("dom_load")) EXPECT_EQ(c.dbcnum, kCtx);
  ASSERT_EQ(fakeLoads().size(), 7u);
  EXPECT_EQ(fakeLoads()[1].dst, 501u);  // column A through the domain's map
  EXPECT_EQ(fakeLoads()[2].dst, 502u);

  TearDown();
  SetUp();
  // Must follow SetUp, which clears NSLOTS. The restart also empties the fake's records, so the
  // counts below belong to this run alone.
  setenv("NSLOTS", "8", 1);
  wholeLoad();
  EXPECT_EQ(loaded(), single);
  // Sets: [values AB], [tokens A, tokens B, values C], [tokens C]; then
  // [values C], [tokens C] in the second pass.
  EXPECT_EQ(calls("col_load_multi"), 5);
  EXPECT_EQ(calls("dom_load") + calls("col_load"), 0);
  EXPECT_EQ(calls("internal_xcommit"), 1);
  std::vector<std::vector<uint64_t>> work;
  for (const FakeCall& c : callsOf("col_assign1"))
    if (c.args[2] <= 8) work.push_back({c.args[2], c.args[3]});
  // The second set: tuples 1 to 3 of the three id columns.
  const std::vector<std::vector<uint64_t>> second = {{1, 501}, {1, 0}, {1, 0}, {2, 502}, {2, 0},
                                                     {2, 0},   {3, 0}, {3, 0}, {3, 771}};
  ASSERT_GE(work.size(), 12u);
  // A load in a set takes three assignments, one for each id column. The first set holds one load
  // and fills entries 0 to 2, so the second set's three loads are entries 3 to 11. Token loads put
  // their column id in the first place, the value load of C puts 771 in the last.
  EXPECT_EQ(std::vector<std::vector<uint64_t>>(work.begin() + 3, work.begin() + 12), second);
}

TEST_F(Load3, TokenSlotsAllocateRowsOncePerPass) {
  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  ASSERT_EQ(domain(kDomAB, values({"v"})), 0);
  ASSERT_EQ(tokensOf(1, tokens(1, std::vector<uint64_t>(100, 1))), 0);
  ASSERT_EQ(tokensOf(2, tokens(1, std::vector<uint64_t>(100, 1))), 0);
  ASSERT_EQ(tokensOf(1, tokens(1, std::vector<uint64_t>(50, 1))), 0);  // a second block of A: a new set
  // Hands over the set still waiting and ends the thread, so the records read below are complete.
  ASSERT_EQ(index(), 0);
  std::vector<FakeCall> alloc;
  // Allocations in other relations, such as those for domain values, are left out.
  for (const FakeCall& c : callsOf("rel_allocate"))
    if (c.args[0] == kTable) alloc.push_back(c);
  ASSERT_EQ(alloc.size(), 2u);  // B's 100 rows are A's
  EXPECT_EQ(alloc[0].args[2], 100u);
  EXPECT_EQ(alloc[1].args[2], 50u);
  const auto counts = callsOf("col_count");
  // The four counts are A's 100 rows, B's 100, A's further 50 and the fill of C. B begins again at
  // position 1 because it reuses A's rows, while A's second block goes on at 101.
  ASSERT_EQ(counts.size(), 4u);  // and C's fill of all 150 rows at the index phase
  EXPECT_EQ(counts[1].args[2], 1u);  // B: master positions 1 to 100
  EXPECT_EQ(counts[2].args[2], 101u);
  EXPECT_EQ(counts[2].args[3], 50u);
  EXPECT_EQ(counts[3].args[3], 150u);
}

TEST_F(Load3, IndexPhaseFillsEmptyColumnsAndWarnsOfUnevenOnes) {
  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  ASSERT_EQ(tokensOf(1, tokens(1, {0, 0, 0, 0})), 0);
  // Two rows against A's four make column 1002 the uneven one, and C gets no tokens at all. The
  // first calls for a warning, the second for a fill with NULL.
  ASSERT_EQ(tokensOf(2, tokens(1, {0, 0})), 0);
  fakeSetInfo(0, COL_INFO_SET, 4);  // the shared selection of the pass's rows
  // The trace bits change only while no load thread runs: the first
  // hand-over is the index phase's.
  level(0x400);
  ASSERT_EQ(index(), 0);
  EXPECT_NE(bridge_test::traced.find("Table not square (Column 1002)\n"), std::string::npos) << bridge_test::traced;
  EXPECT_EQ(calls("col_assign"), 1);  // column C: NULL for the pass's rows
  EXPECT_EQ(g()->iLoadState, LOAD3_INDEXED);
  EXPECT_FALSE(g()->bMustIndex);
  // Row counts and the domain relation are back at zero, so the next pass starts from the
  // beginning.
  EXPECT_EQ(g()->RowCount, 0u);
  EXPECT_EQ(g()->ulDomRel, 0u);
  EXPECT_EQ(g()->pstLoadInfo[0].CurrentRow, 0u);
  EXPECT_EQ(g()->hLoadThread, 0u);
}

TEST_F(Load3, IndexRightAfterTheStartStartsNoThread) {
  ASSERT_EQ(begin({"A"}), 0);
  // A load thread binds its context through col_setdbcnum when it starts, so an unchanged count
  // shows that none was started.
  const int64_t binds = calls("col_setdbcnum");
  ASSERT_EQ(index(), 0);
  EXPECT_EQ(calls("col_setdbcnum"), binds);
  EXPECT_EQ(calls("rel_create_rel"), 0);
  EXPECT_EQ(user_.hCtx, kCtx);
  EXPECT_EQ(end(), 0);
  EXPECT_EQ(calls("internal_xcommit"), 1);
}

TEST_F(Load3, DomainValuesAfterTokensEmptyTheMapAndTokensCountAgain) {
  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  ASSERT_EQ(domain(kDomC, values({"1", "2", "3", "4", "5"})), 0);
  ASSERT_EQ(tokensOf(3, tokens(1, upTo(5))), 0);
  // Values arriving after tokens replace the domain's values instead of adding to them. With 6 and
  // 7 loaded, positions 1 and 2 are valid and token 3 is out of range.
  ASSERT_EQ(domain(kDomC, values({"6", "7"})), 0);
  EXPECT_EQ(tokensOf(3, tokens(1, {1, 2, 3})), -20003);
  EXPECT_EQ(cond().text, "  Token out of range");
  EXPECT_EQ(g(), nullptr);  // rolled back
  EXPECT_EQ(rollbacks(), 1);
  EXPECT_EQ(calls("col_subset"), 1);  // the map emptied by the thread

  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  ASSERT_EQ(domain(kDomC, values({"1", "2", "3", "4", "5"})), 0);
  // Six tokens meet five values, so the last one is refused, this time with tokens of two bytes.
  EXPECT_EQ(tokensOf(3, tokens(2, upTo(6))), -20003);
  EXPECT_EQ(rollbacks(), 2);
}

TEST_F(Load3, TokenBlockRefusals) {
  const struct {
    const char* name;
    bool notNull;
    int64_t column;
    Block block;
    bool qbd;
    int64_t rc;
    const char* text;
  } cases[] = {
      {"not-null token, no values", false, 1, tokens(1, {0, 1}), false, -292,
       "Column (1001) contains a not-null token and the domain (70) wasn't loaded"},
      {"not null column, no values", true, 1, tokens(1, {0}), false, -292,
       "No domain values for not-nullable column (1001)"},
      {"token size", false, 1, tokens(3, {0}), false, -20002, "  Invalid token size"},
      {"QBD on a text domain", false, 1, tokens(1, {0}), true, -292, "QBD mode unavailable for column data type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts afresh, so the not-null constraint of one does not reach the next and the
    // rollback count is 1 every time.
    TearDown();
    SetUp();
    if (c.notNull) addCons(80, kTable, "NN", {1});
    ASSERT_EQ(begin({"A", "B", "C"}), 0);
    // The copy's descriptor still points at the bytes held in cases, so that array has to outlive
    // the call.
    Block b = c.block;
    EXPECT_EQ(tokensOf(c.column, b, c.qbd), c.rc);
    EXPECT_EQ(cond().text, c.text);
    EXPECT_EQ(g(), nullptr);
    EXPECT_EQ(rollbacks(), 1);
  }
}

TEST_F(Load3, QbdTokensBecomeDecimalTexts) {
  fakeSetDomInfo(771, DOM_INFO_TYPE, 164);
  setenv("NSLOTS", "1", 1);
  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  // A one-byte QBD token stands for its value less 128: 0x80 gives 0, 0x01 gives -127 and 0xFF
  // gives 127. A zero byte is NULL and not -128.
  ASSERT_EQ(tokensOf(3, tokens(1, {0x80, 0x01, 0, 0xFF}), true), 0);
  ASSERT_EQ(index(), 0);
  ASSERT_EQ(fakeLoads().size(), 1u);
  const FakeLoad& l = fakeLoads()[0];
  EXPECT_EQ(l.ddom, 771u);  // QBD values keep the domain's own column
  ASSERT_EQ(l.vals.size(), 4u);
  EXPECT_EQ(l.vals[0].bytes, "0");
  EXPECT_EQ(l.vals[1].bytes, "-127");
  EXPECT_EQ(l.vals[2].len, 0u);  // NULL
  EXPECT_EQ(l.vals[3].bytes, "127");
  // An 8-byte value whose text does not fit the 16-byte slot.
  EXPECT_EQ(tokensOf(3, tokens(8, {1}), true), -292);
  // By the one-byte pattern, 1 less 2^63 is -9223372036854775807, a text of 20 characters. Count 0
  // is the position of the failing value, counted from zero.
  EXPECT_EQ(cond().text, "Value too long for its slot (Count 0)");
}

TEST_F(Load3, DecimalDomainValuesAreTextsThatFitTheirSlot) {
  fakeSetDomInfo(771, DOM_INFO_TYPE, 164);
  setenv("NSLOTS", "1", 1);
  // Builds the binary decimal as a field of CNUM_LEN bytes, the width the blocks below are
  // declared with.
  auto cnum = [](const char* text) {
    CNUM n[CNUM_LEN] = {};
    asc2ctml(n, text);
    return std::string(reinterpret_cast<const char*>(n), CNUM_LEN);
  };
  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  ASSERT_EQ(domain(kDomC, Block(CNUM_LEN, {cnum("42"), cnum("-7")})), 0);
  ASSERT_EQ(index(), 0);
  ASSERT_EQ(fakeLoads().size(), 1u);
  // A positive number keeps a blank where the sign would stand.
  EXPECT_EQ(fakeLoads()[0].vals[0].bytes, " 42");
  EXPECT_EQ(fakeLoads()[0].vals[1].bytes, "-7");
  // With its sign place the second number takes 16 characters and is refused. The first fits, so
  // the text names Count 1.
  EXPECT_EQ(domain(kDomC, Block(CNUM_LEN, {cnum("1"), cnum("123456789012345")})), -292);
  EXPECT_EQ(cond().text, "Value too long for its slot (Count 1)");
}

TEST_F(Load3, ALoadThreadFailureFailsTheNextHandOver) {
  setenv("NSLOTS", "2", 1);
  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  // The failure waits for the next col_load_multi, which the load thread makes after the second
  // value block has filled the set. Neither value block reports it.
  fakeQueue("col_load_multi", -10);
  ASSERT_EQ(domain(kDomAB, values({"a"})), 0);
  ASSERT_EQ(domain(kDomC, values({"b"})), 0);  // full: handed over, fails in the thread
  ASSERT_EQ(tokensOf(1, tokens(1, {1})), 0);
  LoadThreadInfo3* fill = g()->pstFillThreadInfo;
  // The tokens of A took the first slot of the other set without a hand-over, so this direct call
  // is the first to wait for the thread and meet its error.
  EXPECT_EQ(call([&] { return MultiLoad(&env_); }), -10);
  EXPECT_STREQ(env_.errvl1, "col_load_multi = -10");
  EXPECT_EQ(g()->pstFillThreadInfo, fill);  // the sets stay
  EXPECT_EQ(fill->nCurrentSlot, 1);
  // The block that meets it ends the load; being in the set already, it is
  // not tried again in halves.
  const int64_t multis = calls("col_load_multi");
  // This block fills the second slot and so forces the hand-over that fails.
  EXPECT_EQ(tokensOf(3, tokens(1, {1, 1, 1, 1})), -10);
  EXPECT_EQ(calls("col_load_multi"), multis);
  EXPECT_EQ(g(), nullptr);
  EXPECT_EQ(rollbacks(), 1);
  EXPECT_EQ(user_.hCtx, kCtx);
}

TEST_F(Load3, SecondPassNeedsEveryColumnReset) {
  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  ASSERT_EQ(domain(kDomC, values({"1"})), 0);
  ASSERT_EQ(tokensOf(3, tokens(1, {1})), 0);
  ASSERT_EQ(index(), 0);
  const int64_t threads = calls("col_setdbcnum");
  ASSERT_EQ(domain(kDomC, values({"1"})), 0);
  ASSERT_EQ(index(), 0);
  EXPECT_GT(calls("col_setdbcnum"), threads);  // a new load thread
  // Set by hand to look like a column the index phase did not reset, which normally leaves 0 here.
  g()->pstLoadInfo[0].CurrentRow = 3;
  setenv("NSLOTS", "1", 1);
  // The slot count was read at the start, so changing the environment does not alter this open
  // load. With one slot the next block is handed over at once and its new thread meets the check.
  g()->pstFillThreadInfo->nSlots = 1;
  EXPECT_EQ(domain(kDomC, values({"1"})), -16);
  EXPECT_STREQ(env_.errvl1, "Cannot load if columns are not indexed");
  EXPECT_EQ(g(), nullptr);
}

// Another command between blocks takes the engine context back; the next
// hand-over starts a new thread within the pass.
TEST_F(Load3, TheContextTakenBackWithinAPassLetsTheLoadGoOn) {
  setenv("NSLOTS", "1", 1);
  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  ASSERT_EQ(domain(kDomC, values({"1", "2"})), 0);  // handed over: a thread runs
  ASSERT_NE(g()->hLoadThread, 0u);
  EXPECT_EQ(user_.hCtx, -1);
  // Ends the running thread and gives the context back to the connection, while the pass and its
  // loaded values stay valid.
  XApi3PhazeReclaim(&env_);
  EXPECT_EQ(g()->hLoadThread, 0u);
  EXPECT_EQ(user_.hCtx, kCtx);
  ASSERT_EQ(tokensOf(3, tokens(1, {1, 2, 2})), 0);
  ASSERT_EQ(index(), 0);
  // One load of each kind shows that the values were neither lost nor sent again after the thread
  // changed.
  EXPECT_EQ(calls("dom_load"), 1);
  EXPECT_EQ(calls("col_load"), 1);
  EXPECT_EQ(end(), 0);
  EXPECT_EQ(calls("internal_xcommit"), 1);
}

TEST_F(Load3, EndAndCloseRollBackAfterFailures) {
  // A failed index phase: blocks refused, the end rolls back with its code.
  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  ASSERT_EQ(domain(kDomC, values({"1"})), 0);
  ASSERT_EQ(tokensOf(3, tokens(1, {1})), 0);
  fakeQueue("rel_index_rel", -5);
  EXPECT_EQ(index(), -292);
  EXPECT_EQ(cond().text, "rel_index_rel = -5");
  // Unlike a failing block, a failed index phase leaves the load open in this state. Later blocks
  // are refused and the rollback waits for end().
  EXPECT_EQ(g()->iLoadState, LOAD3_FAILED);
  EXPECT_EQ(domain(kDomC, values({"1"})), -292);
  EXPECT_EQ(cond().text, "load cannot continue");
  EXPECT_EQ(end(), -292);
  EXPECT_EQ(g(), nullptr);
  EXPECT_EQ(rollbacks(), 1);
  EXPECT_EQ(calls("internal_xcommit"), 0);

  // The end's own index phase fails: rolled back, its code answered.
  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  ASSERT_EQ(domain(kDomC, values({"1"})), 0);
  ASSERT_EQ(tokensOf(3, tokens(1, {1})), 0);
  fakeQueue("rel_index_rel", -5);
  // index() was not called for this pass, so the queued failure is met by the index phase that
  // end() runs.
  EXPECT_EQ(end(), -292);
  EXPECT_EQ(rollbacks(), 2);
  EXPECT_EQ(calls("internal_xcommit"), 0);

  // The close rolls an open load back.
  XApi3PhazeChkClose(&env_);  // nothing open
  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  ASSERT_EQ(domain(kDomC, values({"1"})), 0);
  ASSERT_EQ(tokensOf(3, tokens(1, {1})), 0);
  XApi3PhazeChkClose(&env_);
  EXPECT_EQ(g(), nullptr);
  // The two rollbacks from before plus this one: the earlier close with nothing open added none.
  EXPECT_EQ(rollbacks(), 3);
  EXPECT_EQ(calls("internal_xcommit"), 0);
  EXPECT_EQ(user_.hCtx, kCtx);
}

TEST_F(Load3, BlocksBeyondTheirExtentAreRefused) {
  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  Block b = values({"1", "2"});
  // Offsets where the data of variable 0 begins and ends. Two values of 8 bytes need 16, and the
  // extent grants 15.
  const int64_t ext[2] = {0, 15};  // one byte short
  thread_.plValueExtents[0] = ext;
  EXPECT_EQ(domain(kDomC, b), -54);
  thread_.plValueExtents[0] = nullptr;
  EXPECT_EQ(cond().sqlstate, "M0100");
  // The refusal comes before anything of the block is taken over, so the load stays open and needs
  // no rollback.
  EXPECT_NE(g(), nullptr);
  // T has no column 7.
  EXPECT_EQ(tokensOf(7, tokens(1, {0})), -292);
}

// The first hand-over of a set of two token slots under bits 2, 0x80 and
// 8: the maps made by the connection, then the load thread's set.
TEST_F(Load3, TheLoadThreadTracesItsSet) {
  setenv("NSLOTS", "2", 1);
  ASSERT_EQ(begin({"A", "B", "C"}), 0);
  ASSERT_EQ(tokensOf(3, tokens(1, {0, 0})), 0);
  // The first block waits in its slot and no thread is running yet, so the trace level may still
  // change here.
  level(0x2 | 0x80 | 0x8);
  ASSERT_EQ(tokensOf(1, tokens(1, {0})), 0);  // full: handed over
  // The thread writes the trace, so it must have finished before the text is read.
  ASSERT_EQ(call([&] { return WaitLoadThread(&env_); }), 0);
  std::string got = masked(bridge_test::traced);
  for (size_t at = got.find("0x"); at != std::string::npos; at = got.find("0x", at + 1))
    if (got.compare(at, 4, "0x50") == 0 || got.size() - at > 6) {
      size_t e = at + 2;
      while (e < got.size() && isxdigit(static_cast<unsigned char>(got[e]))) e++;
      // Addresses differ from run to run. A hex number with more than four digits becomes <p>,
      // while short codes such as 0x161 or 0x108 stay and are compared.
      if (e - at > 6) got.replace(at, e - at, "<p>");
    }
  // The dictionary's stand-ins answer the allocation with their own tuple.
  const std::string alloc = "rel_allocate(30, 1, 2)\n<- 12 (000:u:s) (i:o) ";
  // The tuple id runs from the end of the matched text to the line break, and that stretch alone
  // is replaced.
  if (size_t at = got.find(alloc); at != std::string::npos)
    got.replace(at + alloc.size(), got.find('\n', at + alloc.size()) - at - alloc.size(), "<tid>");
  EXPECT_EQ(got, kTraceOfOneSet) << got;
}

}  // namespace
