// The restriction node over the fake engine: short circuits, the value list,
// the two-value path, integer domains, the search and its value restriction,
// NULLs and negation.
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fakecalls.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/opt/optcodes.h"
#include "server/jastrel/exec/qep/tests/qep_exprs.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/xtrace.h"

namespace qep_test {
namespace qepnrestr_test {
namespace {

// The engine is a fake that records its calls and answers from values the tests set, so each test
// can check which engine calls a restriction makes, with which ids and in which order. A test
// calls fresh, builds a node with restr, adds values with constant or host, queues the domain's
// answers and hands over to runPlan. New objects get their ids by order of creation, so an
// expected id such as kFirstTemp also says when the object was made. The texts of each value
// search are copied into searched_ at the moment of the call.
constexpr uint64_t kAtt = 700, kAttCol = 800, kAttDom = 900, kDomCol = 1000;
constexpr uint64_t kInSel = 600, kInCol = 610;
// Ids the fake hands out to each new selector or attribute with its
// column, in order: 5000/5001, 5010/5011, ...
constexpr uint64_t kResSel = 5000, kResCol = 5001, kFirstTemp = 5011, kSecondTemp = 5021;
constexpr int64_t kChar20 = characterT | 20;

// The indicator is in the first 8 bytes and the value in the next 8. Any indicator but 0 stands
// for NULL, as in intSlot(1, 0).
std::string intSlot(int64_t indicator, int64_t value) {
  std::string s(16, '\0');
  memcpy(s.data(), &indicator, 8);
  memcpy(s.data() + 8, &value, 8);
  return s;
}
// For the fixed-length type the rest is filled with blanks: "abc" in kChar20 gets 17 of them. A
// longer text than the type allows would run past the slot.
std::string textSlot(int64_t type, const std::string& text, bool null = false) {
  std::string s(static_cast<size_t>(qepValueSlotSize(type)), '\0');
  const int64_t ind = null ? 1 : 0;
  memcpy(s.data(), &ind, 8);
  memcpy(s.data() + 8, text.data(), text.size());
  // A fixed-length value comes blank-padded.
  if (TypeType(static_cast<WdbDataType>(type)) == characterT)
    memset(s.data() + 8 + text.size(), ' ', WdbTypeLength(static_cast<WdbDataType>(type)) - text.size());
  return s;
}

std::vector<int64_t> visits;
void visit(envblock*, qepSo* so) { visits.push_back(so->sOp); }

class Restr : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    fresh();
  }
  // A new plan and a fresh fake engine: ids handed out from 5000 on each
  // creation, the value lists' texts kept at each search.
  void fresh() {
    kit_ = QepKit();
    fakeReset();
    visits.clear();
    searched_.clear();
    qepSetExecutor(QEP_OP_CDSTAR, visit);
    next_ = 5000;
    // The hook sees each call as it happens. The value list is copied then and there, because the
    // node lets go of it at its close and the recorded pointer would lead nowhere.
    fakeNumberObjects(&next_, [this](const std::string& name) {
      if (name == "dom_find_cc") {
        const VALS* v = reinterpret_cast<const VALS*>(fakeCalls().back().args[4]);
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < v->argc; i++)
          texts.emplace_back(reinterpret_cast<const char*>(v->u.vals[i].val), v->u.vals[i].len);
        searched_.push_back(texts);
        EXPECT_EQ(v->arytype, 257u);
      }
    });
    // The chain the node follows from the attribute: to its column, to its domain, and from the
    // domain to the domain's column. The input selector leads to its mask column in the same way.
    fakeSetRelInfo(kAtt, 306, kAttCol);
    fakeSetRelInfo(kAtt, 308, kAttDom);
    fakeSetRelInfo(kAttDom, 258, kDomCol);
    fakeSetRelInfo(kInSel, 353, kInCol);
  }
  void TearDown() override {
    // Set back here as well, in case a test ended early with the mode still on.
    PCI_Enabled = 0;
    QepTest::TearDown();
  }
  // A restriction on the column at kAtt with n value entries.
  qepNode* restr(int64_t oper, int64_t flag, int64_t n, bool input = false) {
    qepNode* node = kit_.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + n * sizeof(qepNrvals)));
    qepNrso* r = node->op.pstNrso;
    r->lOper = oper;
    r->sFlag = flag;
    r->lThread = kit_.state(14, 0);
    r->lAttOff = kit_.word(kAtt);
    r->lResSel = kit_.word();
    if (input) r->lSelOff = kit_.word(kInSel);
    r->sNumVals = n;
    return node;
  }
  void constant(qepNode* node, int64_t i, int64_t type, const std::string& slot) {
    node->op.pstNrso->astVals()[i] = {QEP_NRV_CONSTANT, type, kit_.constant(type, slot)};
  }
  // b over a, both "= 7" with one duplicate slot.
  struct SharingPair {
    qepNode* a;
    qepNode* b;
    int64_t dupl;
  };
  // a is the subordinate of b and so has its result ready when b runs. Both point at one word of
  // the plan, in which the first can leave its selector for the second.
  SharingPair sharingTheDuplicateSlot() {
    qepNode* a = restr(QEP_NR_EQ, 0, 1);
    constant(a, 0, integerT, intSlot(0, 7));
    qepNode* b = restr(QEP_NR_EQ, 0, 1);
    constant(b, 0, integerT, intSlot(0, 7));
    const int64_t dupl = kit_.word();
    a->op.pstNrso->lDuplSel = dupl;
    b->op.pstNrso->lDuplSel = dupl;
    b->op.pstNrso->pstSub = a;
    return {a, b, dupl};
  }
  // Returns the offset of the slot, so that a test can look at it after the run and see whether
  // the node changed it.
  int64_t host(qepNode* node, int64_t i, int64_t type, const std::string& slot) {
    const int64_t off = kit_.hostVar(type, slot);
    node->op.pstNrso->astVals()[i] = {QEP_NRV_HOSTVAR, type, off};
    return off;
  }
  // What the domain answers: not translatable (the no-index check), then
  // its value type.
  static void domain(int64_t vtype) {
    fakeQueue("dom_info", 0);
    fakeQueue("dom_info", vtype);
  }
  static int64_t count(const std::string& name) { return fakeCount(name); }
  static std::vector<std::vector<uint64_t>> args(const std::string& name) { return fakeArgs(name); }
  // A name that was never called gets the position after the last call, so it compares as later
  // than any call that was made.
  static size_t position(const std::string& name) {
    const auto names = fakeCallNames();
    for (size_t i = 0; i < names.size(); i++)
      if (names[i] == name) return i;
    return names.size();
  }
  static uint64_t word(QepRun& run, int64_t off) {
    uint64_t v;
    memcpy(&v, run.thr() + off, 8);
    return v;
  }
  static uint64_t result(QepRun& run, qepNode* n) { return word(run, n->op.pstNrso->lResSel); }
  // Opens, fetches once, runs checks, closes; the fetch's raise.
  template <class F>
  bridge_test::Raised runPlan(qepNode* root, F&& checks) {
    QepRun run(&env_, kit_, root);
    bridge_test::Raised r = this->run([&] {
      run.open();
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&env_, run.so());
    });
    checks(run);
    EXPECT_FALSE(this->run([&] { run.close(); }).raised);
    EXPECT_TRUE(run.brokenCanaries().empty());
    return r;
  }
  int64_t onePlusTwo() { return qep_test::onePlusTwo(&env_, kit_); }
  QepKit kit_;
  // The fake counts on through a pointer to this field, so it has to live as long as the fixture.
  uint64_t next_ = 5000;
  std::vector<std::vector<std::string>> searched_;
};

TEST_F(Restr, ValuesAreSearchedInTheDomainAndTheirRowsSelected) {
  qepNode* n = restr(QEP_NR_LT, 0, 1, true);
  constant(n, 0, integerT, intSlot(0, 7));
  domain(5);
  runPlan(n, [&](QepRun& run) {
    EXPECT_EQ(result(run, n), kResSel);
    EXPECT_EQ(searched_, (std::vector<std::vector<std::string>>{{"7"}}));
    // The found values go into the first temporary column, with 0 where a value restriction would
    // stand. The last argument is the address of the value list, which is compared with itself as
    // it cannot be foretold.
    EXPECT_EQ(args("dom_find_cc").at(0), (std::vector<uint64_t>{kFirstTemp, kDomCol, 0, 1284, args("dom_find_cc")[0][4]}));
    // The input's mask column goes straight into the selection, so no separate step has to cut the
    // rows down.
    EXPECT_EQ(args("col_select").at(0), (std::vector<uint64_t>{kResCol, kAttCol, kInCol, kFirstTemp, 65}));
    EXPECT_EQ(count("col_entities"), 0) << "the domain's order serves a comparison";
    const auto* t = reinterpret_cast<const qepNrto*>(run.thr() + n->op.pstNrso->lThread);
    // Tells a restriction that searched from one that was cut short, which stays in QEP_NR_OPEN.
    EXPECT_EQ(t->sState, QEP_NR_RAN);
    // The node's row count is its result selector's.
    fakeSetInfo(kResCol, 39, 42);
    bExplainPlan = 1;
    env_.shUseNewEngine = 0x8;
    uint64_t rows = 0;
    ASSERT_FALSE(this->run([&] { rows = qepStatsCalcRows(&env_, run.so(), n); }).raised);
    EXPECT_EQ(rows, 42u);
    // The flag is in the shared environment, so it is cleared before the plan closes.
    env_.shUseNewEngine = 0;
  });
}

TEST_F(Restr, ShortCircuitsDoNoSearchAndWriteTheirLineUnderTheInfoBit) {
  struct Case {
    const char* what;
    bool input;       // an input selector, empty
    int64_t flag;
    int64_t trace;
    int64_t pci;
    const char* line;
    bool mapRuns;
  };
  // An empty input skips the subordinate map unless the node is flagged as needing it. An empty
  // column fetches the map without that flag. PCI mode silences the lines but changes nothing in
  // what runs.
  const Case cases[] = {
      {"empty input", true, 0, 0x8000, 0, "Short Circuit Restriction Selector Empty\n", false},
      {"empty input, needed map", true, QEP_NR_NEEDED_MAP, 0x8000, 0,
       "Short Circuit Restriction Selector Empty\nShort Circuit Subordinate Has Needed Map\n", true},
      {"empty column", false, 0, 0x8000, 0, "Short Circuit Restriction Column Empty\n", true},
      {"empty input, no info bit", true, 0, 0, 0, "", false},
      {"empty input, PCI mode", true, QEP_NR_NEEDED_MAP, 0x8000, 1, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    level(c.trace);
    PCI_Enabled = c.pci;
    qepNode* n = restr(QEP_NR_EQ, c.flag, 1, c.input);
    n->op.pstNrso->pstNode = kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
    constant(n, 0, integerT, intSlot(0, 7));
    // The answer 17 for this item is what the node takes for an empty column. It is given for the
    // input's column or for the attribute's own, whichever the case is about.
    fakeSetInfo(c.input ? kInCol : kAttCol, 34, 17);
    domain(5);
    runPlan(n, [&](QepRun& run) {
      // An empty input is handed on as the result itself, while an empty column yields the node's
      // new selector with nothing selected.
      EXPECT_EQ(result(run, n), c.input ? kInSel : kResSel);
      EXPECT_EQ(count("dom_find_cc") + count("col_select") + count("col_exist"), 0);
      const bool fetched = std::find(visits.begin(), visits.end(), QEPFETCH) != visits.end();
      EXPECT_EQ(fetched, c.mapRuns);
      const auto* t = reinterpret_cast<const qepNrto*>(run.thr() + n->op.pstNrso->lThread);
      // The state never reaches QEP_NR_RAN, since no search took place.
      EXPECT_EQ(t->sState, QEP_NR_OPEN);
    });
    EXPECT_EQ(bridge_test::traced, c.line);
    PCI_Enabled = 0;
  }
}

TEST_F(Restr, ASecondRestrictionSharingTheDuplicateSlotReusesTheFirstResult) {
  level(0x8000);
  const auto [a, b, dupl] = sharingTheDuplicateSlot();
  // Queued once only: the second restriction finds the saved selector before it would ask the
  // domain anything.
  domain(5);
  runPlan(b, [&](QepRun& run) {
    EXPECT_EQ(result(run, a), kResSel);
    EXPECT_EQ(result(run, b), kResSel);
    EXPECT_EQ(word(run, dupl), kResSel);
    EXPECT_EQ(count("dom_find_cc"), 1);
    // With the selector reused, no second set of objects is created either.
    EXPECT_EQ(count("rel_create_rel"), 1);
  });
  EXPECT_EQ(bridge_test::traced, "Duplicate Restriction Selector Saved\nShort Circuit Duplicate Restriction\n");
}

// Inside a parallel section the slot is left alone: identical restrictions
// on other workers run each, and none reads what another writes.
TEST_F(Restr, InAParallelSectionTheDuplicateSlotStaysEmpty) {
  level(0x8000);
  const auto [a, b, dupl] = sharingTheDuplicateSlot();
  domain(5);
  domain(5);  // b asks too
  // The section encloses the whole run, from open to close, so neither restriction sees the plan
  // outside it.
  utlBeginParallel(&env_);
  runPlan(b, [&](QepRun& run) {
    EXPECT_EQ(result(run, a), kResSel);
    // Holds because of the different ids: a got the first selector, and b had to create one of its
    // own.
    EXPECT_NE(result(run, b), kResSel);  // its own search's selector
    EXPECT_EQ(word(run, dupl), QEP_NR_NOTHING_SAVED);
    EXPECT_EQ(count("dom_find_cc"), 2);
  });
  utlEndParallel(&env_);
  EXPECT_EQ(bridge_test::traced, "");
}

TEST_F(Restr, OpenMarksTheDuplicateSlotEmpty) {
  qepNode* n = restr(QEP_NR_EQ, 0, 0);
  // Starts at 123 so that the marker found after the open must have been written by it. A plan can
  // be run again, and a selector saved by an earlier run must not be taken for a result.
  n->op.pstNrso->lDuplSel = kit_.word(123);
  QepRun run(&env_, kit_, n);
  ASSERT_FALSE(this->run([&] { run.open(); }).raised);
  EXPECT_EQ(word(run, n->op.pstNrso->lDuplSel), 0x7fffffffffffffffull);
  ASSERT_FALSE(this->run([&] { run.close(); }).raised);
}

// The NULL is the first value in each list, so the case with a 1 also shows that a leading NULL
// does not end the work on the list. In the table, 51 asks for the rows that are NULL and 50 for
// those that are not. Where neither an existence check nor a selection is made, the result stays
// empty.
TEST_F(Restr, NullValuesFollowTheOperatorTable) {
  struct Case {
    const char* what;
    int64_t oper;
    bool withOne;  // the list also holds 1
    int64_t exist;  // the existence kind asked, 0 none
    bool selects;
    bool fails;
  };
  const Case cases[] = {
      {"= NULL is IS NULL", QEP_NR_EQ, false, 51, false, false},
      {"<> NULL is IS NOT NULL", QEP_NR_NE, false, 50, false, false},
      {"< NULL fails", QEP_NR_LT, false, 0, false, true},
      {"LIKE NULL fails", QEP_NR_LIKE, false, 0, false, true},
      {"<= NULL: the NULL rows", QEP_NR_LE, false, 51, false, false},
      {">= NULL: the NULL rows", QEP_NR_GE, false, 51, false, false},
      {"IN (1, NULL): the rows of 1", QEP_NR_IN, true, 0, true, false},
      {"NOT IN (1, NULL): no row", QEP_NR_NOTIN, true, 0, false, false},
      {"NOT IN (NULL): no row", QEP_NR_NOTIN, false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    qepNode* n = restr(c.oper, 0, c.withOne ? 2 : 1);
    // Entry 1 is filled before entry 0; the order of the calls does not matter, only the index.
    if (c.withOne) constant(n, 1, integerT, intSlot(0, 1));
    host(n, 0, integerT, intSlot(1, 0));
    domain(5);
    const bridge_test::Raised r = runPlan(n, [&](QepRun& run) {
      // After a raise there is no result to look at, and the code and text are compared after the
      // run.
      if (c.fails) return;
      EXPECT_EQ(result(run, n), kResSel);
      const auto exist = args("col_exist");
      if (c.exist) {
        ASSERT_EQ(exist.size(), 1u);
        EXPECT_EQ(exist[0], (std::vector<uint64_t>{kResCol, kAttCol, static_cast<uint64_t>(c.exist)}));
      } else {
        EXPECT_TRUE(exist.empty());
      }
      EXPECT_EQ(count("col_select"), c.selects ? 1 : 0);
      if (c.selects) {
        // Only the 1 reaches the search; the NULL has been taken out of the list.
        EXPECT_EQ(searched_, (std::vector<std::vector<std::string>>{{"1"}}));
      }
      EXPECT_EQ(count("col_setop"), 0);
    });
    EXPECT_EQ(r.raised, c.fails);
    if (c.fails) {
      EXPECT_EQ(r.code, -86);
      EXPECT_EQ(r.text, "bad NULL Pred op");
      EXPECT_EQ(standinLastCond().sqlstate, "22002");
    }
  }
}

// The decision rests on the declared type and on the digits, not on the number itself. A scale of
// 1 translates, as 2.5 does, while a scale of 0 does not, even when the text reads 2.0. Domain 164
// takes 9 digits and a sign but not 10 digits; domain 163 takes 18 digits but not 19, and no
// negative value. Floating and interval types translate even for a whole number. Other domains,
// such as 5, never do here.
TEST_F(Restr, IntegerDomainsAreTranslatedOnlyForValuesTheyCannotHold) {
  struct Case {
    int64_t vtype;
    int64_t type;
    const char* text;
    bool translate;
  };
  // A decimal type carries its precision in the second byte and its scale in the lowest: 2 digits
  // with 1 after the point, and 10 digits with none.
  const int64_t dec21 = decimalT | (2 << 8) | 1, dec100 = decimalT | (10 << 8);
  const Case cases[] = {
      {164, dec21, "2.5", true},           {164, integerT, "2", false},     {164, dec100, "2", false},
      {164, dec100, "2.0", false},         {163, integerT, "-5", true},     {164, integerT, "-5", false},
      {164, integerT, "1234567890", true}, {164, integerT, "-123456789", false},
      {163, integerT, "123456789012345678", false}, {163, integerT, "1234567890123456789", true},
      {164, floatT, "2", true},            {164, double_floatT, "2", true}, {164, intervalT | 0x0C02, "1", true},
      {164, integerT, "  12.", false},     {5, dec21, "2.5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.vtype) + " " + c.text);
    const char* texts[] = {c.text};
    const uint64_t lens[] = {strlen(c.text)};
    EXPECT_EQ(qepNrMustTranslate(c.vtype, 1, &c.type, texts, lens), c.translate);
  }
  // Any one value that cannot be held translates the column.
  const int64_t types[] = {integerT, integerT};
  // The second text has 11 digits. With a count of 2 it forces the translation; with a count of 1
  // the same arrays do not, because it is not looked at.
  const char* texts[] = {"1", "12345678901"};
  const uint64_t lens[] = {1, 11};
  EXPECT_TRUE(qepNrMustTranslate(164, 2, types, texts, lens));
  EXPECT_FALSE(qepNrMustTranslate(164, 1, types, texts, lens));
}

TEST_F(Restr, ATranslatedColumnIsSearchedInItsDecimalDomain) {
  for (const bool translate : {true, false}) {
    SCOPED_TRACE(translate);
    fresh();
    qepNode* n = restr(QEP_NR_EQ, 0, 1, true);
    // Ten digits are one more than domain 164 takes, so this value forces the translation and the
    // 2 does not.
    constant(n, 0, integerT, intSlot(0, translate ? 1234567890 : 2));
    domain(164);
    runPlan(n, [&](QepRun&) {
      // The translation goes through the input selector into a new
      // attribute of the execution's relation.
      const auto xlate = args("rel_xlate");
      ASSERT_EQ(xlate.size(), translate ? 1u : 0u);
      if (translate) {
        // An attribute's column has the id after it, so the attribute belonging to kFirstTemp is
        // one lower, 5010.
        EXPECT_EQ(xlate[0][0], kFirstTemp - 1) << "the decimal attribute";
        EXPECT_EQ(xlate[0][1], kAtt);
        EXPECT_EQ(xlate[0][3], kInSel);
      }
      EXPECT_EQ(count("dom_find_cc"), 1);
    });
  }
}

TEST_F(Restr, HostLikePatternsAreRewrittenWithTheirEscape) {
  struct Case {
    const char* pattern;
    const char* stored;  // null: fails
    const char* rest;
  };
  // After rewriting, byte 4 stands for the underscore wildcard and byte 5 for the percent sign, so
  // an escaped wildcard can remain as an ordinary character. The blanks that pad the slot do not
  // reach the search. A wrong escape fails with the text behind it: "xb", or nothing when the
  // escape was the last character.
  const Case cases[] = {
      {"a\\_b", "a_b", ""},
      {"a_b%", "a\x04" "b\x05", ""},
      {"a\\\\", "a\\", ""},
      {"a\\xb", nullptr, "xb"},
      {"ab\\", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    fresh();
    qepNode* n = restr(QEP_NR_LIKE, '\\' << 8, 1);
    const int64_t off = host(n, 0, kChar20, textSlot(kChar20, c.pattern));
    domain(5);
    const bridge_test::Raised r = runPlan(n, [&](QepRun& run) {
      // 28 bytes are the indicator and the 20 characters. The rewriting has to work on a copy,
      // since the program's own variable must still hold the pattern for the next run.
      EXPECT_EQ(std::string(run.thr() + off, 28), textSlot(kChar20, c.pattern).substr(0, 28))
          << "the host value is left as written";
    });
    if (c.stored) {
      EXPECT_FALSE(r.raised) << r.text;
      EXPECT_EQ(searched_, (std::vector<std::vector<std::string>>{{c.stored}}));
    } else {
      EXPECT_EQ(r.code, -20);
      EXPECT_EQ(r.text, c.rest);
      EXPECT_EQ(standinLastCond().sqlstate, "22025");
      EXPECT_TRUE(searched_.empty());
    }
  }
}

TEST_F(Restr, MapSearchStrRewritesInPlace) {
  struct Case {
    const char* in;
    char escape;
    const char* out;
  };
  // An escape of 0 means there is none, so the backslash stays and the underscore behind it still
  // turns into a wildcard. With the underscore itself as escape, "__%" becomes a literal
  // underscore and a wildcard: the first one escapes the second.
  const Case cases[] = {
      {"%a_", 0, "\x05" "a\x04"}, {"a\\_", 0, "a\\\x04"}, {"__%", '_', "_\x05"}, {"x!%!!y", '!', "x%!y"}, {"", '!', ""},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    ASSERT_FALSE(run([&] { MapSearchStr(&env_, s.data(), c.escape); }).raised) << c.in;
    // An escape that is dropped makes the text shorter within the same buffer, so the comparison
    // goes up to the zero byte and not to the old length.
    EXPECT_EQ(std::string(s.c_str()), c.out) << c.in;
  }
}

// A pattern that begins with a wildcard gives the ordered domain no starting point, and neither do
// the sound search and operator 1300. For these the values used by the input's rows are collected
// first and the search is held to them. "ab%" and a plain comparison can use the order and skip
// that step.
TEST_F(Restr, TheValuesInUseRestrictTheSearchWhereTheOrderCannotHelp) {
  struct Case {
    int64_t oper;
    const char* pattern;
    bool restricted;
  };
  const Case cases[] = {
      {QEP_NR_LIKE, "%ab", true}, {QEP_NR_NOTLIKE, "_b", true}, {QEP_NR_LIKE, "ab%", false},
      {QEP_NR_SOUND, "ab", true}, {1300, "ab", true},          {QEP_NR_EQ, "ab", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + std::to_string(c.oper));
    fresh();
    qepNode* n = restr(c.oper, 0, 1, true);
    host(n, 0, kChar20, textSlot(kChar20, c.pattern));
    domain(5);
    runPlan(n, [&](QepRun&) {
      const auto ent = args("col_entities");
      ASSERT_EQ(ent.size(), c.restricted ? 1u : 0u);
      // Ids follow creation: when the values in use are collected first they take kFirstTemp, and
      // the search result moves on to kSecondTemp.
      const uint64_t vals = c.restricted ? kSecondTemp : kFirstTemp;
      if (c.restricted) {
        EXPECT_EQ(ent[0], (std::vector<uint64_t>{kFirstTemp, kAttCol, kInCol}));
        EXPECT_LT(position("col_entities"), position("dom_find_cc"));
      }
      // The third argument is the column that the search is held to, 0 when there is none.
      EXPECT_EQ(args("dom_find_cc").at(0)[2], c.restricted ? kFirstTemp : 0);
      EXPECT_EQ(args("col_select").at(0)[3], vals);
    });
  }
}

TEST_F(Restr, ManyFoundValuesAreCutToTheInputsOwnWhenItUsesFewerThanATenth) {
  struct Case {
    int64_t found;
    int64_t oper;
    bool cut;
  };
  // The number of found values must exceed 10000000, so exactly that many is not enough. An
  // equality is left alone even with more.
  const Case cases[] = {{10000001, QEP_NR_LT, true}, {10000000, QEP_NR_LT, false}, {10000001, QEP_NR_EQ, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found);
    fresh();
    qepNode* n = restr(c.oper, 0, 1, true);
    constant(n, 0, integerT, intSlot(0, 7));
    domain(5);
    // Set on the first temporary column, which does not exist yet; the fake hands out this id when
    // the search result is created.
    fakeSetInfo(kFirstTemp, 39, c.found);
    fakeSetInfo(kAttCol, 37, 1000000);  // distinct values of the column
    fakeSetInfo(kAttCol, 36, 1000000);  // its rows
    // With as many distinct values as rows, each input row counts as one value: 99999 is far below
    // a tenth of 10000001.
    fakeSetInfo(kInCol, 39, 99999);     // the input's: an estimate of 99999
    runPlan(n, [&](QepRun&) {
      ASSERT_EQ(count("col_entities"), c.cut ? 1 : 0);
      if (c.cut) {
        EXPECT_EQ(args("col_entities")[0], (std::vector<uint64_t>{kSecondTemp, kAttCol, kInCol}));
        // The found values are replaced by what they share with the input's own, so the selection
        // that follows works with the smaller set under the same id.
        EXPECT_EQ(args("col_setop").at(0), (std::vector<uint64_t>{kFirstTemp, kFirstTemp, kSecondTemp, 81}));
        EXPECT_LT(position("col_setop"), position("col_select"));
      }
    });
  }
  // The estimate must stay below a tenth: 1000000 of 10000001 does not.
  fresh();
  qepNode* n = restr(QEP_NR_LT, 0, 1, true);
  constant(n, 0, integerT, intSlot(0, 7));
  domain(5);
  fakeSetInfo(kFirstTemp, 39, 10000001);
  fakeSetInfo(kAttCol, 37, 1000000);
  fakeSetInfo(kAttCol, 36, 1000000);
  // Everything else equals the case that was cut. Only the input has grown, so this number alone
  // keeps the values in use from being collected.
  fakeSetInfo(kInCol, 39, 1000001);
  runPlan(n, [&](QepRun&) { EXPECT_EQ(count("col_entities"), 0); });
}

// Neither side is a column, so one comparison settles all rows and the domain is never searched.
// If it holds, all rows of the column are taken and then cut to the input; if not, the new
// selector just stays empty. Entry 0 is the left side and entry 1 the right.
TEST_F(Restr, TwoValuesAreDecidedOnce) {
  struct Case {
    const char* what;
    int64_t oper;
    std::string left;
    int64_t ltype;
    std::string right;
    int64_t rtype;
    bool truth;
  };
  const Case cases[] = {
      {"1 = 1", QEP_NR_EQ, intSlot(0, 1), integerT, intSlot(0, 1), integerT, true},
      {"1 = 2", QEP_NR_EQ, intSlot(0, 1), integerT, intSlot(0, 2), integerT, false},
      {"1 < 2", QEP_NR_LT, intSlot(0, 1), integerT, intSlot(0, 2), integerT, true},
      {"blanks = NULL: a blank host value is NULL", QEP_NR_EQ, textSlot(kChar20, "     "), kChar20,
       textSlot(kChar20, "", true), kChar20, true},
      {"'a ' = NULL", QEP_NR_EQ, textSlot(kChar20, "a   "), kChar20, textSlot(kChar20, "", true), kChar20, false},
      {"'abc' LIKE 'a%'", QEP_NR_LIKE, textSlot(kChar20, "abc"), kChar20, textSlot(kChar20, "a%"), kChar20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    qepNode* n = restr(c.oper, QEP_NR_TWO_VALUES, 2, true);
    const int64_t off = host(n, 0, c.ltype, c.left);
    constant(n, 1, c.rtype, c.right);
    const int64_t dupl = kit_.word();
    n->op.pstNrso->lDuplSel = dupl;
    domain(5);
    runPlan(n, [&](QepRun& run) {
      EXPECT_EQ(result(run, n), kResSel);
      EXPECT_EQ(count("dom_find_cc"), 0);
      if (c.truth) {
        EXPECT_EQ(args("col_exist").at(0), (std::vector<uint64_t>{kResCol, kAttCol, 49}));
        EXPECT_EQ(args("col_setop").at(0), (std::vector<uint64_t>{kResCol, kResCol, kInCol, 81}));
        // A true comparison leaves the slot at its empty marker. Only the empty result is saved
        // for a restriction that shares the slot.
        EXPECT_EQ(word(run, dupl), 0x7fffffffffffffffull);
      } else {
        EXPECT_EQ(count("col_exist"), 0);
        EXPECT_EQ(word(run, dupl), kResSel) << "an empty result is saved";
      }
      // Treating a blank value as NULL or rewriting a pattern must not reach the host variable
      // itself.
      EXPECT_EQ(std::string(run.thr() + off, c.left.size()), c.left) << "the host value is left as written";
    });
  }
}

TEST_F(Restr, ExpressionOperandsAreEvaluatedAtTheFetch) {
  // Two values: 1 + 2 = 3 holds, 1 + 2 = 4 does not.
  for (const int64_t right : {3, 4}) {
    SCOPED_TRACE(right);
    fresh();
    qepNode* n = restr(QEP_NR_EQ, QEP_NR_TWO_VALUES, 2);
    // For an expression the entry's last field is the offset of the expression, not of a finished
    // value.
    n->op.pstNrso->astVals()[0] = {QEP_NRV_EXPR, integerT, onePlusTwo()};
    constant(n, 1, integerT, intSlot(0, right));
    domain(5);
    runPlan(n, [&](QepRun&) {
      // 1 + 2 is 3, so the comparison holds in the first round and all rows are taken; against 4
      // no row is asked for.
      EXPECT_EQ(count("col_exist"), right == 3 ? 1 : 0);
      EXPECT_EQ(count("dom_find_cc"), 0);
    });
  }
  // In the value list: its engine text.
  fresh();
  qepNode* n = restr(QEP_NR_IN, 0, 2);
  n->op.pstNrso->astVals()[0] = {QEP_NRV_EXPR, integerT, onePlusTwo()};
  constant(n, 1, integerT, intSlot(0, 9));
  domain(5);
  // The computed 3 takes its place in the list as text, in the order in which the entries were
  // written.
  runPlan(n, [&](QepRun&) { EXPECT_EQ(searched_, (std::vector<std::vector<std::string>>{{"3", "9"}})); });
}

// The matches are found first, into the node's own result, and then taken away from the starting
// rows. With an input these are its mask column. Without one all rows of the column are fetched
// into a second temporary, after the search result. The order of the operands matters: starting
// rows first, matches second.
TEST_F(Restr, NegationIsTheInputMinusTheMatches) {
  for (const bool input : {false, true}) {
    SCOPED_TRACE(input);
    fresh();
    qepNode* n = restr(QEP_NR_EQ, QEP_NR_NEGATE, 1, input);
    constant(n, 0, integerT, intSlot(0, 7));
    domain(5);
    runPlan(n, [&](QepRun& run) {
      EXPECT_EQ(result(run, n), kResSel);
      const auto setop = args("col_setop");
      ASSERT_EQ(setop.size(), 1u);
      if (input) {
        EXPECT_TRUE(args("col_exist").empty());
        EXPECT_EQ(setop[0], (std::vector<uint64_t>{kResCol, kInCol, kResCol, 83}));
      } else {
        EXPECT_EQ(args("col_exist").at(0), (std::vector<uint64_t>{kSecondTemp, kAttCol, 49}));
        EXPECT_EQ(setop[0], (std::vector<uint64_t>{kResCol, kSecondTemp, kResCol, 83}));
      }
    });
  }
}

TEST_F(Restr, TextSearchNeedsATextDomainAndTheNamesDomain) {
  ddFakeInit(&env_);
  struct Case {
    int64_t vtype;
    bool names;
    const char* fails;
  };
  // Two things are checked before any text query: the domain has to be of the text kind, 162 here,
  // and the SYSTEM domain _NAMES has to exist. The first case has the names domain and still
  // fails, so the kind alone is enough to refuse.
  const Case cases[] = {
      {5, true, "Domain not altered for text search"},
      {162, false, "Names domain not found"},
      {162, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vtype);
    fresh();
    // Done anew in each round, since the dictionary is reset at the end of the round before.
    ddFakeInit(&env_);
    if (c.names) ddFakeAddDomain(&env_, "SYSTEM", "_NAMES", 4444);
    fakeSetRelInfo(4444, 258, 4445);
    qepNode* n = restr(QEP_NR_TEXT, 0, 1);
    host(n, 0, kChar20, textSlot(kChar20, "word"));
    domain(c.vtype);
    const bridge_test::Raised r = runPlan(n, [&](QepRun&) {});
    if (c.fails) {
      EXPECT_EQ(r.code, -280);
      EXPECT_EQ(r.text, c.fails);
      EXPECT_EQ(standinLastCond().sqlstate, "80700");
      EXPECT_EQ(count("dom_query_txt"), 0);
    } else {
      EXPECT_FALSE(r.raised) << r.text;
      const auto q = args("dom_query_txt");
      ASSERT_EQ(q.size(), 1u);
      EXPECT_EQ(q[0][0], kSecondTemp);
      EXPECT_EQ(q[0][2], kDomCol);
      EXPECT_EQ(q[0][3], 4445u);
      // The values in use were collected into the first temporary column, so the query's own
      // result is the second one.
      EXPECT_EQ(q[0][4], kFirstTemp) << "restricted to the values in use";
    }
    if (c.names) {
      // The dictionary entry is unpinned: the cache may drop it.
      ddDomain* d = ddLookupDomainByName(&env_, nullptr, "SYSTEM", "_NAMES");
      ASSERT_NE(d, nullptr);
      // The lookup in this test holds one pin itself. A count of 2 would mean that the node had
      // kept its own.
      EXPECT_EQ(caHeaderOf(d)->shNumPinners, 1);
      // Gives back the pin taken by the lookup above, before the dictionary is reset.
      caUnpin(&env_, d, false);
    }
    ddFakeReset(&env_);
  }
}

// Open, fetch and close are run singly here instead of through runPlan, because the heap has to be
// measured between them.
TEST_F(Restr, CloseGivesBackEveryTemporaryObjectAndValueText) {
  qepNode* n = restr(QEP_NR_IN, 0, 3);
  constant(n, 0, integerT, intSlot(0, 1));
  host(n, 1, kChar20, textSlot(kChar20, "abc"));
  constant(n, 2, integerT, intSlot(0, 3));
  domain(5);
  // Bytes in use are the heap's size without its free part, so memory that was freed but kept by
  // the heap does not count.
  auto inUse = [] { return x_SessHeap->ulCurrentSize - static_cast<int64_t>(x_SessHeap->stats.msTotalFree); };
  QepRun run(&env_, kit_, n);
  ASSERT_FALSE(this->run([&] { run.open(); }).raised);
  // Measured after the open, so that what the open itself allocates stays out of the comparison.
  const int64_t before = inUse();
  ASSERT_FALSE(this->run([&] {
                 run.so()->sOp = QEPFETCH;
                 run.so()->pstCurNode = run.so()->pstRoot;
                 qepTraverse(&env_, run.so());
               }).raised);
  EXPECT_EQ(searched_, (std::vector<std::vector<std::string>>{{"1", "abc", "3"}}));
  EXPECT_GT(inUse(), before);
  // Points into the plan's thread area, which lives as long as run does, so the fields can still
  // be read after the close.
  const auto* t = reinterpret_cast<const qepNrto*>(run.thr() + n->op.pstNrso->lThread);
  EXPECT_NE(t->lRelId, 0u);
  EXPECT_EQ(t->lSelRel, kResSel);
  ASSERT_FALSE(this->run([&] { run.close(); }).raised);
  EXPECT_EQ(inUse(), before);
  // The ids are cleared along with the objects, so a second close or a new fetch would not meet an
  // id that is no longer valid.
  EXPECT_EQ(t->lRelId, 0u);
  EXPECT_EQ(t->lSelRel, 0u);
  EXPECT_EQ(t->pstVals, nullptr);
  EXPECT_TRUE(run.brokenCanaries().empty());
}

}  // namespace
}  // namespace qepnrestr_test
}  // namespace qep_test
