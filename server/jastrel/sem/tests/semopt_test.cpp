// Semantic rewriting over the real parser and analysis: SQL text in, the
// rewritten tree out (goldens, and the words that matter checked one by one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tests/analysis_fuzz.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tests/small_stack.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/corvane/tests/dictionary_entries.h"

namespace {

constexpr int64_t STRINGS = 60;  // a table whose string column has a built-in domain
constexpr int64_t PLAIN = 61;    // a table whose string column has no domain
constexpr int64_t NUMS = 62;     // a column of each numeric type

class Rewrite : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    flags_ = 3;  // host variables allowed, rewritten
    ddFakeAddTable(&env_, "SALES", "STRINGS", 'B', STRINGS, 0);
    ddFakeAddTypedColumn(&env_, STRINGS, 0, "S", characterT | 8, static_cast<int64_t>(0x8000000000000004ull), 9001,
                         0x3);
    ddFakeAddTable(&env_, "SALES", "PLAIN", 'B', PLAIN, 0);
    ddFakeAddTypedColumn(&env_, PLAIN, 0, "P", characterT | 8, 0, 9002, 0x3);
    ddFakeAddTable(&env_, "SALES", "NUMS", 'B', NUMS, 0);
    const std::pair<const char*, WdbDataType> nums[] = {{"I", integerT},          {"U", unsignedT},
                                                        {"S", smallintT},         {"D", semMakeDecimal(12, 2)},
                                                        {"W", semMakeDecimal(45, 3)}, {"R", floatT},
                                                        {"F", double_floatT},     {"G", integerT}};
    int64_t aid = 9100;
    for (const auto& [name, type] : nums) ddFakeAddTypedColumn(&env_, NUMS, 0, name, type, 0, ++aid, 0x3);
    fakeReset();
    // The transaction the engine lookups open keeps the current schema only
    // when the bridge finds it in the dictionary.
    fakeSetDictionary(bridge_test::dictionaryDomain, bridge_test::dictionarySchema);
    user_.lIsoLevel = 1001;  // the default transaction kind, for the engine lookups
  }
  void TearDown() override {
    fakeSetDictionary(nullptr, nullptr);
    semOptResetPasses();
    QueryCatalog::TearDown();
  }

  XLONG* rewritten(const std::string& text) {
    Analysis a = analyse(text);
    EXPECT_EQ(a.raised, 0) << text << ": " << a.message;
    return a.query;
  }
  static XLONG* where(const XLONG* q) { return semLinked(q, semQUERY_rpWhere); }
  static XLONG* item(const XLONG* andNode, int64_t i) { return semLinked(andNode, semPANDN_rpFirst + i); }
  // The sub-query of the first EXISTS among the WHERE's items.
  static XLONG* firstSubquery(const XLONG* q) {
    const XLONG* w = where(q);
    for (int64_t i = 0; i < w[semPANDN_nItems]; ++i)
      if (item(w, i)[0] == semTAG_PREDEXISTS) return semLinked(item(w, i), semPREDEXISTS_rpSubquery);
    return nullptr;
  }

  // A constant as text: integers, smallints, decimals, character strings.
  static std::string value(const XLONG* c) {
    if (!c) return "-";
    if (c[semPCON_isnull]) return "NULL";
    const auto t = static_cast<WdbDataType>(c[semPCON_type]);
    const char* v = reinterpret_cast<const char*>(&c[semPCON_value]);
    char buf[128] = {};
    if (t == integerT) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(c[semPCON_value]));
    if (t == smallintT) std::snprintf(buf, sizeof buf, "%d", *reinterpret_cast<const int16_t*>(v));
    if (TypeType(t) == decimalT) ctml2asc(buf, reinterpret_cast<const CNUM*>(v), 40, semDecScale(t));
    if (TypeType(t) == characterT) return "'" + std::string(v) + "'";
    std::string s = buf;
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  }
  // A WHERE item: "range COL lo..hi flags 0x.. [one] [type 0x..]" or the
  // tag of a general predicate.
  static std::string describe(const XLONG* p) {
    if (p[0] != semTAG_PREDRANGE) return "general " + std::to_string(p[0]);
    const auto* col = reinterpret_cast<const semCSTNode_t*>(semLinked(p, semPREDRANGE_rpCol));
    char buf[200];
    std::snprintf(buf, sizeof buf, "range %s %s..%s flags 0x%02llx%s", col->ColName,
                  value(semLinked(p, semPREDRANGE_rpLoValue)).c_str(), value(semLinked(p, semPREDRANGE_rpHiValue)).c_str(),
                  static_cast<unsigned long long>(p[semPREDRANGE_flags]),
                  p[semPREDRANGE_rpLoValue] && p[semPREDRANGE_rpLoValue] == p[semPREDRANGE_rpHiValue] ? " one" : "");
    std::string s = buf;
    if (p[semPREDRANGE_dataType]) {
      std::snprintf(buf, sizeof buf, " column 0x%llx", static_cast<unsigned long long>(p[semPREDRANGE_dataType]));
      s += buf;
    }
    const XLONG* lo = semLinked(p, semPREDRANGE_rpLoValue);
    const XLONG* hi = semLinked(p, semPREDRANGE_rpHiValue);
    for (const XLONG* b : {lo, hi == lo ? nullptr : hi})
      if (b) {
        std::snprintf(buf, sizeof buf, " 0x%llx", static_cast<unsigned long long>(b[semPCON_type]));
        s += buf;
      }
    return s;
  }
  std::vector<std::string> whereItems(const std::string& text) {
    std::vector<std::string> out;
    XLONG* q = rewritten(text);
    if (!q) return out;
    const XLONG* w = where(q);
    EXPECT_NE(w, nullptr) << text;
    if (!w) return out;
    EXPECT_EQ(w[0], 1193) << text;
    for (int64_t i = 0; i < w[semPANDN_nItems]; ++i) out.push_back(describe(item(w, i)));
    return out;
  }

  // A predicate as text: ORs and ANDs in parentheses, "COL IN (v, ...)" with
  // the values in list order, "COL = v" for a point range, "range COL" for
  // any other range, "?" for a marker's value, "pred" for anything else.
  static std::string text(const XLONG* p) {
    auto colName = [](const XLONG* c) {
      return c && c[0] == semTAG_CSL ? std::string(reinterpret_cast<const semCSTNode_t*>(c)->ColName)
                                     : std::string("expr");
    };
    switch (p[0]) {
      case semTAG_OR:
        return "(" + text(semLinked(p, 1)) + " OR " + text(semLinked(p, 2)) + ")";
      case semTAG_AND: {
        std::string s = "(";
        for (int64_t i = 0; i < p[semPANDN_nItems]; ++i) s += (i ? " AND " : "") + text(item(p, i));
        return s + ")";
      }
      case semTAG_PREDINLIST: {
        std::string s = colName(semLinked(semLinked(p, semPREDEXPR_rpLeftExpr), semPSM_EXPR_rpExpr)) + " IN (";
        int n = 0;
        for (const XLONG* e = semLinked(p, semPREDINLIST_rpConstList); e; e = semLinked(e, semPROJNODE_next)) {
          s += n++ ? ", " : "";
          if (e[0] == semTAG_PROJCON)
            s += value(semLinked(e, semPROJCON_rpExpr));
          else if (e[0] == semTAG_PROJEXPR &&
                   semLinked(semLinked(e, semPROJEXPR_rpExpr), semPSM_EXPR_rpExpr)[0] == semTAG_PCON)
            s += value(semLinked(semLinked(e, semPROJEXPR_rpExpr), semPSM_EXPR_rpExpr));
          else
            s += e[0] == semTAG_PROJVAR ? "?" : "expr";
        }
        return s + ")";
      }
      case semTAG_PREDRANGE: {
        const std::string c = colName(semLinked(p, semPREDRANGE_rpCol));
        if (p[semPREDRANGE_rpLoValue] && p[semPREDRANGE_rpLoValue] == p[semPREDRANGE_rpHiValue] &&
            p[semPREDRANGE_flags] == 0x44 && p[semPREDRANGE_dataType] == 0)
          return c + " = " + value(semLinked(p, semPREDRANGE_rpHiValue));
        return "range " + c;
      }
      default:
        return "pred";
    }
  }
  std::vector<std::string> whereTexts(const std::string& text_) {
    std::vector<std::string> out;
    XLONG* q = rewritten(text_);
    if (!q || !where(q)) return out;
    const XLONG* w = where(q);
    for (int64_t i = 0; i < w[semPANDN_nItems]; ++i) out.push_back(text(item(w, i)));
    return out;
  }
};

// ---- The driver --------------------------------------------------------------

struct Visit {
  int pass;
  const XLONG* block;
};
std::vector<Visit> g_visits;
const XLONG* g_subWhereAtPass6 = nullptr;
semCSTNode_t* g_csl = nullptr;

template <int Pass>
semWalkDir_t recordWalk(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void*) {
  if (eType == semSUBQUERY) return semStopDescent;
  if (eType == semQUERY || eType == semSUBQUERYEXPR || eType == semQUERY_ARG)
    g_visits.push_back({Pass, reinterpret_cast<XLONG*>(pcNode)});
  return semContinue;
}
void recordJoinToNested(envblock*, XLONG* q, XLONG*, MOB) { g_visits.push_back({3, q}); }
bool recordNestedUnionAll(envblock*, XLONG* q, MOB, semCSTNode_t* csl) {
  g_visits.push_back({6, q});
  if (q[semQUERY_rpParentQuery]) g_subWhereAtPass6 = semLinked(q, semQUERY_rpWhere);
  g_csl = csl;
  return false;
}
void recordLinkedTables(envblock*, XLONG* q, XLONG*, MOB) { g_visits.push_back({7, q}); }

// Passes 2 to 10 in their order, each block once per pass although the walk
// reaches the sub-query twice; the WHERE wrapping before pass 6; pass 10 only
// under its bit of the switch word, which starts at 0x657b.
TEST_F(Rewrite, PassesRunInOrderOncePerBlock) {
  EXPECT_EQ(x_lJoinOptimizations.load(), 0x657b);
  x_semOptPasses.pfnArith = recordWalk<2>;
  x_semOptPasses.pfnJoinToNested = recordJoinToNested;
  x_semOptPasses.pfnNestedUnionAll = recordNestedUnionAll;
  x_semOptPasses.pfnLinkedTables = recordLinkedTables;
  x_semOptPasses.pfnPreds = recordWalk<8>;
  x_semOptPasses.pfnAvgSplit = recordWalk<9>;
  x_semOptPasses.pfnTpchQ1 = recordWalk<10>;
  const std::string text = "select id from orders o where exists (select * from customers c where c.id = o.id)";
  for (const bool split : {true, false}) {
    g_visits.clear();
    const int64_t saved = x_lJoinOptimizations.load();
    if (!split) x_lJoinOptimizations = saved & ~int64_t{0x2000};
    XLONG* q = rewritten(text);
    x_lJoinOptimizations = saved;
    ASSERT_NE(q, nullptr);
    XLONG* sub = semLinked(q, semQUERY_rpQSL);
    ASSERT_NE(sub, nullptr);
    std::vector<std::pair<int, const XLONG*>> want;
    for (int pass : {2, 3, 6, 7, 8, 9, 10})
      if (pass != 10 || split) {
        want.emplace_back(pass, q);
        want.emplace_back(pass, sub);
      }
    std::vector<std::pair<int, const XLONG*>> got;
    for (const Visit& v : g_visits) got.emplace_back(v.pass, v.block);
    EXPECT_EQ(got, want) << "split " << split;
    ASSERT_NE(g_subWhereAtPass6, nullptr);
    EXPECT_EQ(g_subWhereAtPass6[0], 1193);
    EXPECT_EQ(reinterpret_cast<XLONG*>(g_csl), semLinked(q, semQUERY_rpCSL));
  }
}

// ---- HAVING to WHERE --------------------------------------------------------------

TEST_F(Rewrite, HavingToWhereGoldens) {
  checkGoldenFile("rewrite_having", goldens({
      {"select customer, count(*) from orders where id > 1 group by customer having count(*) > 1 and customer = 'a'",
       false},
      {"select customer from orders group by customer having customer = 'a' and customer < 'b'", false},
      {"select customer, count(*) from orders group by customer having 1 = 1 and count(*) > 2", false},
      {"select count(*) from orders having count(*) > 1", false},
      {"select (select count(*) from customers c where c.id = o.id having o.id = 1) from orders o", false},
      {"select c.region, count(*) from orders o left join customers c on o.id = c.id group by c.region "
       "having c.region = 'x' and count(*) > 1",
       true},
  }));
}

// A block without WHERE and HAVING is left as it is and answers false; one
// whose HAVING is moved and whose WHERE conjuncts all go answers true.
TEST_F(Rewrite, BlockWithoutConditionsUnchanged) {
  flags_ = 2;
  XLONG* q = rewritten("select id from orders");
  ASSERT_NE(q, nullptr);
  const std::string before = dump(q);
  EXPECT_FALSE(semOptQueryBlock(&env_, q, q, sem_.Mob));
  EXPECT_EQ(dump(q), before);
  q = rewritten("select customer from orders group by customer having customer = 'a'");
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(semOptQueryBlock(&env_, q, q, sem_.Mob));
  EXPECT_EQ(q[semQUERY_rpHaving], 0);
  ASSERT_NE(where(q), nullptr);
  EXPECT_EQ(describe(item(where(q), 0)), "range CUSTOMER 'a'..'a' flags 0x44 one 0x40000001");
}

// ---- Range merge ---------------------------------------------------------------------

TEST_F(Rewrite, RangeMerge) {
  struct Case {
    const char* where;
    std::vector<std::string> items;
  };
  const std::string i = " 0x2080000";
  const Case cases[] = {
      {"id = 5 and id = 6", {"range ID 5..5 flags 0x45 one" + i}},
      {"id = 5 and id = 5", {"range ID 5..5 flags 0x44 one" + i}},
      {"id > 5 and id >= 5", {"range ID 5..- flags 0x80" + i}},
      {"id >= 5 and id > 5", {"range ID 5..- flags 0x80" + i}},
      {"id > 3 and id = 5", {"range ID 5..5 flags 0x44 one" + i}},
      {"id > 7 and id = 5", {"range ID 7..- flags 0x81" + i}},
      {"5 < id", {"range ID 5..- flags 0x80" + i}},
      {"id > 5", {"range ID 5..- flags 0x80" + i}},
      {"id < 9 and id >= 2 and id <= 9", {"range ID 2..9 flags 0x04" + i + i}},
      {"id <= 9 and id < 9", {"range ID -..9 flags 0x08" + i}},
      {"id < 9 and id <= 9", {"range ID -..9 flags 0x08" + i}},
      {"id < 3 and id > 4", {"range ID -..3 flags 0x09" + i}},
      {"id <= 3 and id >= 3", {"range ID 3..3 flags 0x44" + i + i}},
      {"id <> 5", {"general 1034"}},
      {"note like 'a%'", {"general 1034"}},
      {"id = 1 and note like 'a%' and id < 4", {"range ID 1..1 flags 0x44 one" + i, "general 1034"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(whereItems(std::string("select id from orders where ") + c.where), c.items) << c.where;
  // An ON-clause comparison stays whole.
  EXPECT_EQ(whereItems("select o.id from orders o join customers c on o.id = c.id and o.id > 5"),
            (std::vector<std::string>{"general 1034", "general 1034"}));
}

// Bounds converted to the comparison type of the column and the constants;
// the range names the column's type when it differs.
TEST_F(Rewrite, RangeBoundsTakeTheComparisonType) {
  const std::vector<std::string> small = whereItems("select id from hr.orders where id > 3 and id < 10.5");
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0], "range ID 3.0..10.5 flags 0x00 column 0x2020000 0x10000601 0x10000601");
  EXPECT_EQ(whereItems("select id from hr.orders where id = 3"),
            (std::vector<std::string>{"range ID 3..3 flags 0x44 one 0x2020000"}));
  EXPECT_EQ(whereItems("select id from hr.orders where id < 100000 and id > 1"),
            (std::vector<std::string>{"range ID 1..100000 flags 0x00 column 0x2020000 0x2080000 0x2080000"}));
  EXPECT_EQ(whereItems("select id from orders where amount >= 1 and amount < 2.5"),
            (std::vector<std::string>{"range AMOUNT 1.00..2.50 flags 0x04 0x10000a02 0x10000a02"}));
}

// The comparison parameter of a string column: its user domain's value type
// from the engine, 169 for a built-in domain, 0 for a number. Under the
// value type 170 small letters rank as capitals, so 'B' lies above 'a';
// the database's byte order puts 'a' above 'B'.
TEST_F(Rewrite, ComparisonParameterOfStringColumns) {
  const auto domainLookups = [] {
    const std::vector<std::string> names = fakeCallNames();
    return std::count(names.begin(), names.end(), "dom_info");
  };
  fakeQueue("dom_info", 170);
  EXPECT_EQ(whereItems("select id from orders where customer > 'a' and customer >= 'B'"),
            (std::vector<std::string>{"range CUSTOMER 'B'..- flags 0x84 0x40000001"}));
  EXPECT_EQ(domainLookups(), 1);
  fakeReset();
  EXPECT_EQ(whereItems("select id from orders where customer > 'a' and customer >= 'B'"),
            (std::vector<std::string>{"range CUSTOMER 'a'..- flags 0x80 0x40000001"}));
  fakeReset();
  EXPECT_EQ(whereItems("select s from strings where s > 'a' and s >= 'B' and s < 'm'"),
            (std::vector<std::string>{"range S 'a'..'m' flags 0x00 0x40000001 0x40000001"}));
  EXPECT_EQ(domainLookups(), 0);
  fakeReset();
  whereItems("select id from orders where id > 1 and id < 3");
  EXPECT_EQ(domainLookups(), 0);
}

// ---- OR factoring -----------------------------------------------------------------------

TEST_F(Rewrite, OrFactoringGoldens) {
  checkGoldenFile("rewrite_or", goldens({
      {"select id from orders where (id = 1 and amount = 2) or (id = 1 and customer = 'x')", false},
      {"select id from orders where id = 1 or (id = 1 and amount = 2)", false},
      {"select id from orders where id = 1 or amount = 2", false},
      {"select id from orders where (id = 1 and note like 'a%') or (note like 'a%' and id = 1) or id = 1", false},
      {"select id from orders where ((id = 1 and amount = 2) or (id = 1 and amount = 3)) or customer = 'q'", false},
  }));
}

// A comparison leaves both branches of an OR only where each holds it with
// the same operator and value: the same column and constant under another
// operator stay in their branches.
TEST_F(Rewrite, OrFactoringTakesOnlyTheSameComparison) {
  const std::string kept = "((range ID AND AMOUNT = 30.00) OR (range ID AND AMOUNT = 10.00))";
  const struct {
    const char* sql;
    std::vector<std::string> texts;
  } cases[] = {
      {"select id from orders where (id > 2 and amount = 30) or (id < 2 and amount = 10)",
       {kept, "AMOUNT IN (30.00, 10.00)"}},
      {"select id from orders where (id >= 2 and amount = 30) or (id > 2 and amount = 10)",
       {kept, "AMOUNT IN (30.00, 10.00)"}},
      {"select id from orders where (id = 2 and amount = 30) or (id <> 2 and amount = 10)",
       {"((ID = 2 AND AMOUNT = 30.00) OR (pred AND AMOUNT = 10.00))", "AMOUNT IN (30.00, 10.00)"}},
      {"select id from orders where (id > 2 and amount = 30) or (id > 2 and amount = 10)",
       {"range ID", "AMOUNT IN (30.00, 10.00)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(whereTexts(c.sql), c.texts) << c.sql;
  EXPECT_EQ(whereItems(cases[3].sql)[0], "range ID 2..- flags 0x80 0x2080000");
}

// Mode 1 leaves an OR without common conjuncts as it was; mode 2 turns its
// branches' comparisons into range predicates. Lists rebuild without an AND
// for one predicate and to nothing when empty.
TEST_F(Rewrite, OrModesAndRebuild) {
  flags_ = 2;
  XLONG* q = rewritten("select id from orders where id = 1 or amount > 2");
  ASSERT_NE(q, nullptr);
  XLONG* w = where(q);
  ASSERT_EQ(w[0], 1029);
  NodeInfo_t* list = buildNodeList(&env_, w, nullptr, sem_.Mob, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->TopLevelNext, nullptr);
  EXPECT_EQ(list->left, w);
  EXPECT_EQ(semRebuildNodeList(&env_, list, sem_.Mob), w);
  XLONG* o = w;
  EXPECT_EQ(semFactorOrNode(&env_, &o, nullptr, sem_.Mob, 2), nullptr);
  ASSERT_NE(o, w);
  ASSERT_EQ(o[0], 1029);
  EXPECT_EQ(describe(semLinked(o, 1)), "range ID 1..1 flags 0x44 one 0x2080000");
  EXPECT_EQ(describe(semLinked(o, 2)), "range AMOUNT 2.00..- flags 0x80 0x10000a02");
  EXPECT_EQ(semRebuildNodeList(&env_, nullptr, sem_.Mob), nullptr);

  // A group rebuilds to its comparisons, column on the left, head first then
  // the later ones newest first.
  q = rewritten("select id from orders where 3 > id and id > 1 and id <> 2 and id >= 0");
  ASSERT_NE(q, nullptr);
  list = buildNodeList(&env_, where(q), nullptr, sem_.Mob, 1);
  XLONG* all = semRebuildNodeList(&env_, list, sem_.Mob);
  ASSERT_EQ(all[0], 1193);
  ASSERT_EQ(all[semPANDN_nItems], 4);
  const XLONG ops[] = {7, 10, 6, 8};
  for (int k = 0; k < 4; ++k) {
    const XLONG* p = item(all, k);
    EXPECT_EQ(p[semPREDEXPR_op], ops[k]) << k;
    if (k < 3) {
      EXPECT_EQ(semLinked(semLinked(p, semPREDEXPR_rpLeftExpr), semPSM_EXPR_rpExpr)[0], 2167) << k;
    }
  }
}

// ---- Filter pull-out and IN lists ------------------------------------------------------

TEST_F(Rewrite, PullOutGoldens) {
  checkGoldenFile("rewrite_pullout", goldens({
      {"select id from orders where note like 'a%' and (id = 1 or id = 2 or id = 3) and amount > 1", true},
      {"select id from orders where (id = 1 and amount = 5) or (id = 2 and amount = 6)", false},
      {"select id from orders where id = 1 or id = 2 or amount > 7", false},
      {"select id from orders where id = 1 or id = 2 or id = 1 or id in (3, 2)", false},
      {"select id from orders where (id = 1 or id = 2) or (amount = 3 and (customer = 'd' or customer = 'e'))", false},
      {"select c1 from wide where c1 = 1 or c1 in (?, 3) or c1 = 2", false},
      {"select id from orders where customer = 'a' or customer in (user, 'b')", false},
      {"select id from orders where id = 2 or id = 3 or id = 1.4", false},
      {"select id from orders where (id = 5 and id = 6) or id = 7 or id = 8", false},
      {"select o.id from orders o join customers c on o.id = c.id and (o.id = 1 or o.id = 2)", false},
  }));
}

// The WHERE's items after the rewrite, case by case; the constants of a
// written IN list reach rewriting in reverse (the grammar pushes each value
// at the head) and keep that order, the other branches' values follow.
TEST_F(Rewrite, PullOutCases) {
  struct Case {
    const char* sql;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      // The OR replaced by one IN list, last; the other conjuncts in order.
      {"select id from orders where note like 'a%' and (id = 1 or id = 2 or id = 3) and amount > 1",
       {"pred", "range AMOUNT", "ID IN (1, 2, 3)"}},
      // The OR stays and implies a filter per column, in that order.
      {"select id from orders where (id = 1 and amount = 5) or (id = 2 and amount = 6)",
       {"((ID = 1 AND AMOUNT = 5.00) OR (ID = 2 AND AMOUNT = 6.00))", "ID IN (1, 2)", "AMOUNT IN (5.00, 6.00)"}},
      {"select id from orders where id = 1 or id = 2 or amount > 7", {"(ID IN (1, 2) OR range AMOUNT)"}},
      {"select id from orders where id = 1 or amount = 2", {"(ID = 1 OR AMOUNT = 2.00)"}},
      {"select id from orders where id = 1 or id > 5", {"(ID = 1 OR range ID)"}},
      {"select id from orders where id = 1 or id in (2, 3)", {"ID IN (1, 3, 2)"}},
      {"select id from orders where id in (2, 3) or id = 1", {"ID IN (3, 2, 1)"}},
      // A range with two bounds counts as no equality, even of one value.
      {"select id from orders where (id >= 5 and id <= 5) or id = 6", {"(range ID OR ID = 6)"}},
      {"select id from orders where (id >= 5 and id <= 9) or id = 6 or id = 7", {"(ID IN (6, 7) OR range ID)"}},
      // A contradiction keeps one bound but holds for no row: never a value.
      {"select id from orders where (id = 5 and id = 6) or id = 7 or id = 8", {"(ID IN (7, 8) OR range ID)"}},
      // Two OR items: their conjuncts in the order of the items.
      {"select id from orders where (id = 1 or id = 2) and (amount = 1 or amount = 2)",
       {"ID IN (1, 2)", "AMOUNT IN (1.00, 2.00)"}},
      {"select id from orders where (amount = 1 or amount = 2) and note like 'x%' and (id = 1 or id = 2)",
       {"pred", "AMOUNT IN (1.00, 2.00)", "ID IN (1, 2)"}},
      // Duplicates listed once.
      {"select id from orders where id = 1 or id = 2 or id = 1", {"ID IN (1, 2)"}},
      {"select id from orders where id = 2 or id in (2, 3, 2) or id = 3", {"ID IN (2, 3)"}},
      {"select id from orders where id = 1 or id = 2 or amount = 3 or amount = 4",
       {"(ID IN (1, 2) OR AMOUNT IN (3.00, 4.00))"}},
      {"select id from orders where id = 1 or id = 2 or (amount = 3 and customer = 'c')",
       {"(ID IN (1, 2) OR (AMOUNT = 3.00 AND CUSTOMER = 'c'))"}},
      {"select id from orders where (id = 1 or id = 2) or (amount = 3 and (customer = 'd' or customer = 'e'))",
       {"(ID IN (1, 2) OR (AMOUNT = 3.00 AND CUSTOMER IN ('d', 'e')))"}},
      // A marker or an expression among a list's values: the OR stays.
      {"select c1 from wide where c1 = 1 or c1 in (?, 3)", {"(C1 = 1 OR C1 IN (3, ?))"}},
      {"select id from orders where customer = 'a' or customer in (user, 'b')",
       {"(CUSTOMER = 'a' OR CUSTOMER IN ('b', expr))"}},
      {"select id from orders where customer = 'a' or customer in (user, 'b') or customer = 'c'",
       {"(CUSTOMER IN ('a', 'c') OR CUSTOMER IN ('b', expr))"}},
      // A constant the column's type would round or cut compares apart.
      {"select id from orders where id = 2 or id = 1.4", {"(ID = 2 OR range ID)"}},
      {"select id from orders where id = 2 or id = 3 or id = 1.4", {"(ID IN (2, 3) OR range ID)"}},
      {"select id from orders where id = 2 or id in (3, 1.4)", {"(ID = 2 OR ID IN (1.4, 3))"}},
      {"select region from customers where region = 'ab' or region = 'abc'",
       {"(REGION = 'ab' OR REGION = 'abc')"}},
      {"select region from customers where region = 'ab' or region = 'cd' or region = 'abc'",
       {"(REGION IN ('ab', 'cd') OR REGION = 'abc')"}},
      // ON-clause comparisons are never collected.
      {"select o.id from orders o join customers c on o.id = c.id and (o.id = 1 or o.id = 2)",
       {"pred", "(pred OR pred)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(whereTexts(c.sql), c.items) << c.sql;
}

// A new list's elements carry the column's type and domain, with each
// constant's own type kept; the column's wrapper leads it. A WHERE without
// OR items comes back as the same node.
TEST_F(Rewrite, PullOutListElementsAndUnchangedClauses) {
  XLONG* q = rewritten("select id from orders where id = 1 or id in (2, 3)");
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(where(q)[semPANDN_nItems], 1);
  const XLONG* in = item(where(q), 0);
  ASSERT_EQ(in[0], 1067) << text(in);
  EXPECT_EQ(in[semPREDEXPR_op], 1056);
  EXPECT_EQ(in[semPREDINLIST_quantifier], 1055);
  const XLONG* left = semLinked(in, semPREDEXPR_rpLeftExpr);
  EXPECT_EQ(left[semPSM_EXPR_dataType], integerT);
  const auto* col = reinterpret_cast<const semCSTNode_t*>(semLinked(left, semPSM_EXPR_rpExpr));
  ASSERT_EQ(col->tag, 2167);
  std::vector<int64_t> origTypes;
  for (const XLONG* e = semLinked(in, semPREDINLIST_rpConstList); e; e = semLinked(e, semPROJNODE_next)) {
    EXPECT_EQ(e[0], 2125);
    EXPECT_EQ(e[semPROJNODE_type], integerT);
    EXPECT_EQ(e[semPROJNODE_domain], col->DomainId);
    const XLONG* w = semLinked(e, semPROJNODE_rpArg);
    EXPECT_EQ(w[semPSM_EXPR_dataType], integerT);
    const XLONG* c = semLinked(w, semPSM_EXPR_rpExpr);
    EXPECT_EQ(e[semPROJNODE_origtype], c[semPCON_type]);
    origTypes.push_back(e[semPROJNODE_origtype]);
  }
  EXPECT_EQ(text(in), "ID IN (1, 3, 2)");
  // The range's value was converted to the column's type; the written
  // list's SMALLINT literals keep theirs.
  EXPECT_EQ(origTypes, (std::vector<int64_t>{integerT, smallintT, smallintT}));

  flags_ = 2;
  q = rewritten("select id from orders where id > 1 and note like 'a%'");
  ASSERT_NE(q, nullptr);
  XLONG* w = where(q);
  EXPECT_EQ(semPullOutFilters(&env_, w, sem_.Mob), w);
}

// Duplicate strings are found under the column's comparison parameter: its
// user domain's value type from the engine, 0 without a domain. Under the
// value type 170 small letters rank as capitals.
TEST_F(Rewrite, PullOutDuplicatesUnderTheDomainsParameter) {
  const auto domainLookups = [] {
    const std::vector<std::string> names = fakeCallNames();
    return std::count(names.begin(), names.end(), "dom_info");
  };
  fakeQueue("dom_info", 170);
  EXPECT_EQ(whereTexts("select id from orders where customer = 'a' or customer = 'A' or customer = 'b'"),
            (std::vector<std::string>{"CUSTOMER IN ('a', 'b')"}));
  EXPECT_EQ(domainLookups(), 1);
  fakeReset();
  EXPECT_EQ(whereTexts("select p from plain where p = 'a' or p = 'A' or p = 'a'"),
            (std::vector<std::string>{"P IN ('a', 'A')"}));
  EXPECT_EQ(domainLookups(), 0);
}

// The values of a long list, checked for repeats through an ordered index:
// 100,001 values in the order the list reaches rewriting, the OR's first.
TEST_F(Rewrite, PullOutLongList) {
  std::string t = "select id from orders where id = 0 or id in (";
  const int n = 100000;
  for (int k = 1; k <= n; ++k) t += (k > 1 ? ", " : "") + std::to_string(k);
  t += ")";
  XLONG* q = rewritten(t);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(where(q)[semPANDN_nItems], 1);
  const XLONG* in = item(where(q), 0);
  ASSERT_EQ(in[0], 1067);
  std::vector<int64_t> values;
  for (const XLONG* e = semLinked(in, semPREDINLIST_rpConstList); e; e = semLinked(e, semPROJNODE_next))
    values.push_back(semLinked(semLinked(e, semPROJNODE_rpArg), semPSM_EXPR_rpExpr)[semPCON_value]);
  ASSERT_EQ(values.size(), size_t{n + 1});
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[1], n);
  EXPECT_EQ(values[n], 1);
}

// ---- Sub-queries and depth ------------------------------------------------------------------

// Every sub-query block's WHERE is an AND after the driver; a lone
// comparison is a one-item AND of one range.
TEST_F(Rewrite, SubqueryWhereIsAnAnd) {
  XLONG* q = rewritten(
      "select id from orders o where exists (select * from customers c where c.id = o.id) and o.id > 5");
  ASSERT_NE(q, nullptr);
  for (XLONG* sub = semLinked(q, semQUERY_rpQSL); sub; sub = semLinked(sub, semQUERY_rpQSL)) {
    ASSERT_NE(where(sub), nullptr);
    EXPECT_EQ(where(sub)[0], 1193);
  }
  const XLONG* w = where(q);
  ASSERT_EQ(w[semPANDN_nItems], 2);
  EXPECT_EQ(describe(item(w, 1)), "range ID 5..- flags 0x80 0x2080000");
}

std::string chain(const char* op, int n) {
  std::string s = "id = 0";
  for (int k = 1; k <= n; ++k) s += std::string(" ") + op + " id = " + std::to_string(k);
  return s;
}

// The deepest accepted conditions rewrite and compact on a small stack, in
// the outer block and in a sub-query.
TEST_F(Rewrite, DeepConditionsOnASmallStack) {
  const std::string texts[] = {
      "select id from orders where " + chain("or", 999),
      "select id from orders where " + chain("and", 999),
      "select id from orders o where exists (select * from customers c where " + chain("or", 999) + ")",
      "select id from orders o where exists (select * from customers c where " + chain("and", 999) + ")",
  };
  int k = 0;
  for (const std::string& t : texts) {
    onSmallStack([&] {
      Analysis a = analyse(t);
      ASSERT_EQ(a.raised, 0) << t.substr(0, 80) << ": " << a.message;
      const XLONG* q = k < 2 ? a.query : firstSubquery(a.query);
      ASSERT_NE(q, nullptr);
      // The ORs stay a chain of ORs; the ANDed equalities of one column are
      // one contradictory range.
      const XLONG* w = where(q);
      ASSERT_EQ(w[semPANDN_nItems], 1);
      if (k % 2 == 0) {
        // The OR chain of one column's equalities is one IN list.
        const XLONG* in = item(w, 0);
        ASSERT_EQ(in[0], 1067);
        int n = 0;
        for (const XLONG* e = semLinked(in, semPREDINLIST_rpConstList); e; e = semLinked(e, semPROJNODE_next)) ++n;
        EXPECT_EQ(n, 1000);
      } else {
        EXPECT_EQ(item(w, 0)[semPREDRANGE_flags] & 1, 1);
      }
      semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
    });
    ++k;
  }
}

// 40,000 conjuncts in parenthesised groups of 500 become one AND of 40,000
// items.
TEST_F(Rewrite, LongConjunctionBecomesOneAnd) {
  std::string t = "select c1 from wide where ";
  for (int g = 0; g < 80; ++g) {
    t += g ? " and (" : "(";
    for (int k = 0; k < 500; ++k) t += (k ? " and c" : "c") + std::to_string(1 + (k % 32)) + " <> " + std::to_string(g * 500 + k);
    t += ")";
  }
  XLONG* q = rewritten(t);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(where(q)[0], 1193);
  EXPECT_EQ(where(q)[semPANDN_nItems], 40000);
}

// ---- The AVG split -------------------------------------------------------------

struct Split {
  bool split = false;
  XLONG sumOp = 0, countOp = 0;
  WdbDataType sumType = 0, countType = 0, divType = 0, itemType = 0;
  const XLONG* sum = nullptr;
};
// The first projection item's aggregate: split into its division, or not.
Split firstItemSplit(const XLONG* q) {
  Split s;
  const XLONG* p = semLinked(q, semQUERY_rpProj);
  if (p[0] != semTAG_PROJEXPR_AGG) return s;
  const XLONG* w = semLinked(p, semPROJNODE_rpArg);
  if (w[0] != semTAG_PSM_EXPR) return s;
  const XLONG* d = semLinked(w, semPSM_EXPR_rpExpr);
  if (d[0] != 54) return s;
  s.split = true;
  s.itemType = static_cast<WdbDataType>(w[semPSM_EXPR_dataType]);
  s.divType = static_cast<WdbDataType>(d[3]);
  s.sum = semLinked(d, 1);
  const XLONG* c = semLinked(d, 2);
  s.sumOp = s.sum[semAGGRLIST_op];
  s.sumType = static_cast<WdbDataType>(s.sum[semAGGRLIST_resultType]);
  s.countOp = c[semAGGRLIST_op];
  s.countType = static_cast<WdbDataType>(c[semAGGRLIST_resultType]);
  return s;
}

TEST_F(Rewrite, AvgSplitGoldens) {
  checkGoldenFile("rewrite_avg", goldens({
      {"select avg(i), avg(distinct d) from nums", true},
      {"select g, avg(i + s), sum(i + s), count(i) from nums group by g having avg(i) > 1", true},
      {"select avg(nullif(i, 1)), sum(nullif(i, 1)), case when g > 1 then avg(r) end from nums group by g", false},
      {"select g from nums n where i > (select avg(f) from nums m where m.g = n.g)", false},
  }));
}

// AVG of each numeric type: the SUM's type, the COUNT, the division kept
// at scale 50 for a decimal or floating average, the item of the average's
// type, and the block's COUNT bit.
TEST_F(Rewrite, AvgSplitTypes) {
  const struct {
    const char* sql;
    XLONG sumOp, countOp;
    WdbDataType sumType, itemType;
  } cases[] = {
      {"select avg(i) from nums", 5, 2, semMakeDecimal(20, 0), semMakeDecimal(20, 10)},
      {"select avg(u) from nums", 5, 2, semMakeDecimal(29, 0), semMakeDecimal(29, 10)},
      {"select avg(s) from nums", 5, 2, semMakeDecimal(20, 0), semMakeDecimal(15, 10)},
      {"select avg(d) from nums", 5, 2, semMakeDecimal(22, 2), semMakeDecimal(22, 12)},
      {"select avg(w) from nums", 5, 2, semMakeDecimal(50, 3), semMakeDecimal(50, 8)},
      {"select avg(r) from nums", 5, 2, double_floatT, double_floatT},
      {"select avg(distinct i) from nums", 23, 22, semMakeDecimal(20, 0), semMakeDecimal(20, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    XLONG* q = rewritten(c.sql);
    ASSERT_NE(q, nullptr);
    const Split s = firstItemSplit(q);
    ASSERT_TRUE(s.split);
    EXPECT_EQ(s.sumOp, c.sumOp);
    EXPECT_EQ(s.countOp, c.countOp);
    EXPECT_EQ(s.sumType, c.sumType);
    EXPECT_EQ(s.countType, unsignedT);
    EXPECT_EQ(s.divType, 0x10000032);
    EXPECT_EQ(s.itemType, c.itemType);
    EXPECT_EQ(q[semQUERY_AggFlags] & 0x2, 0x2);
  }
}

// An expression's AVG is split only beside an equal SUM of the block, which
// it then shares; a plain column's SUM is shared too; an AVG over a CASE or
// inside one stays; HAVING's AVG is split too.
TEST_F(Rewrite, AvgSplitShapes) {
  XLONG* q = rewritten("select avg(i + s) from nums");
  ASSERT_NE(q, nullptr);
  EXPECT_FALSE(firstItemSplit(q).split);
  EXPECT_EQ(semLinked(q, semQUERY_rpProj)[0], 2162);

  q = rewritten("select avg(i + s), sum(i + s) from nums");
  ASSERT_NE(q, nullptr);
  Split s = firstItemSplit(q);
  ASSERT_TRUE(s.split);
  const XLONG* second = semLinked(semLinked(q, semQUERY_rpProj), semPROJNODE_next);
  EXPECT_EQ(semLinked(second, semPROJNODE_rpArg), s.sum);

  q = rewritten("select avg(i), sum(i), count(i) from nums");
  ASSERT_NE(q, nullptr);
  s = firstItemSplit(q);
  ASSERT_TRUE(s.split);
  second = semLinked(semLinked(q, semQUERY_rpProj), semPROJNODE_next);
  EXPECT_EQ(semLinked(second, semPROJNODE_rpArg), s.sum);
  EXPECT_EQ(q[semQUERY_nAggs], 3);  // the AVG, the SUM and the COUNT: nothing new

  q = rewritten("select avg(nullif(i, 1)), sum(nullif(i, 1)) from nums");  // over a CASE as over any argument
  ASSERT_NE(q, nullptr);
  s = firstItemSplit(q);
  ASSERT_TRUE(s.split);
  second = semLinked(semLinked(q, semQUERY_rpProj), semPROJNODE_next);
  EXPECT_EQ(semLinked(second, semPROJNODE_rpArg), s.sum);

  q = rewritten("select case when g > 1 then avg(i) else 0 end from nums group by g");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[semQUERY_nAggs], 1);

  q = rewritten("select g from nums group by g having avg(i) > 1");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[semQUERY_nAggs], 3);
  EXPECT_EQ(q[semQUERY_AggFlags] & 0x2, 0x2);
}

// ---- Push-down into nested tables ---------------------------------------------

class PushDown : public Rewrite {
 protected:
  void SetUp() override {
    Rewrite::SetUp();
    storeCatalogViews();
    // Unions (three members, a member that is a union, a FETCH FIRST on the
    // holder), an expression, a present WHERE, a projected NULL, a sample.
    storeView("VPART", 50,
              "select id, customer from orders where id < 10 union all select id, name from customers "
              "union all select id, clerk from hr.orders");
    storeView("VNEST", 51,
              "select id from orders union all select id from (select id from customers union all "
              "select id from hr.orders) x");
    storeView("VUFETCH", 52, "select id from orders union all select id from customers fetch first 5 only");
    storeView("VSUM", 53, "select distinct id, id + amount as x, amount from orders");
    storeView("VPQ", 54, "select distinct id, customer from orders where id > 1 and note = 'q'");
    storeView("VNULL", 55, "select distinct id, null as z from orders");
    storeView("VSAMPLE", 56, "select distinct id from orders with sample of 5");
  }
  void TearDown() override {
    xTraceLevel = 0;
    Rewrite::TearDown();
  }
  // The statement analysed without rewriting, then only its outer block
  // rewritten (the nested blocks show what they received); the trace of
  // bit 0x1 in front of the tree.
  std::string pushed(const std::string& text) {
    flags_ = 2;
    Analysis a = analyse(text);
    std::string s = "== " + text + "\n";
    if (!a.query) return s + "-- refused " + std::to_string(a.raised) + " " + a.message + "\n";
    xTraceLevel = 0x1;
    testing::internal::CaptureStdout();
    Analysis r = attempt([&] { semOptQueryBlock(&env_, a.query, a.query, sem_.Mob); });
    s += testing::internal::GetCapturedStdout();
    xTraceLevel = 0;
    if (r.raised) return s + "-- raised " + std::to_string(r.raised) + " " + r.message + "\n";
    return s + dump(a.query);
  }
  std::string all(std::initializer_list<const char*> cases) {
    std::string out;
    for (const char* text : cases) out += pushed(text);
    return out;
  }
  // The number of items of the nested query's receiving clause after the
  // outer block's rewrite, -1 for none; and whether the outer WHERE is gone.
  struct Moved {
    int64_t inner = -1;
    bool outerGone = false;
  };
  Moved moved(const std::string& text) {
    flags_ = 2;
    Analysis a = analyse(text);
    EXPECT_NE(a.query, nullptr) << text << ": " << a.message;
    if (!a.query) return {};
    semOptQueryBlock(&env_, a.query, a.query, sem_.Mob);
    Moved m;
    m.outerGone = a.query[semQUERY_rpWhere] == 0;
    for (XLONG* t = semLinked(a.query, semQUERY_rpFirstMetaTable); t; t = semLinked(t, semMETATABLE_next)) {
      if (t[0] != semTAG_NESTEDTABLE) continue;
      const XLONG* q = semLinked(t, semNESTEDTABLE_rpQuery);
      const bool grouped = q[semQUERY_rpGroupBy] || q[semQUERY_bHasGroups];
      const XLONG* c = semLinked(q, grouped ? semQUERY_rpHaving : semQUERY_rpWhere);
      m.inner = c ? (c[0] == semTAG_AND ? c[semPANDN_nItems] : 1) : -1;
      break;
    }
    return m;
  }
};

// What moves into a nested query and what it becomes there: into the
// WHERE of a DISTINCT block (one-item AND, or behind the present items),
// written over the projected expression; into the HAVING of a grouping
// block in the reverse order of the outer list; into every member of a
// union, nested unions included; and what stays.
TEST_F(PushDown, Goldens) {
  checkGoldenFile("rewrite_nested", all({
      "select * from (select distinct id, customer from orders) d, customers u "
      "where d.id = 5 and d.customer = u.region",
      "select * from vsum d where d.x > 5",
      "select * from vpq where customer = 'a' and id < 9",
      "select * from vgrp d where d.n > 1 and d.customer = 'a'",
      "select * from vpart where id = 3",
      "select * from vnest where id = 3",
      "select * from vdist d left join customers u on d.customer = 'x' and d.customer = u.name",
      "select * from vdist d join customers u on d.customer = 'x' and d.customer = u.name",
  }));
}

// Conjuncts that stay in the outer block, and those that go, by the count
// of items the nested query's clause ends with.
TEST_F(PushDown, WhatStaysOutside) {
  const struct {
    const char* text;
    int64_t inner;  // items of the receiving clause, -1 none
    bool outerGone;
  } cases[] = {
      {"select * from vdist d where d.customer = ?", -1, false},                   // a marker
      {"select * from vsum d where d.x > 5", 1, true},
      {"select * from vsum d where d.x > 5 or exists (select 1 from customers c where c.id = d.id)", -1, false},
      {"select * from vdist a, vdist b where a.customer = 'x'", -1, false},       // the same view twice
      {"select * from customers u left join vdist d on d.customer = u.name where d.customer is null", -1, false},
      {"select * from vnull where id = 1", -1, false},                              // a projected NULL
      {"select * from vfetch where id = 3", -1, false},
      {"select * from (select id from orders order by id fetch first 10 only) d where d.id = 5", -1, false},
      {"select * from vufetch where id = 3", -1, false},
      {"select * from vsample where id = 3", -1, false},
      {"select * from vdist d left join customers u on d.customer = 'x' and d.customer = u.name", -1, false},
      {"select * from vdist d join customers u on d.customer = 'x' and d.customer = u.name", 1, false},
      {"select * from vdist d where d.customer in ('a', 'b') and case when d.customer > 'c' then 1 else 0 end = 1",
       2, true},
      {"select * from vpq where customer = 'a'", 3, true},
      {"select * from vagg where n > 0", 1, true},
  };
  for (const auto& c : cases) {
    const Moved m = moved(c.text);
    EXPECT_EQ(m.inner, c.inner) << c.text;
    EXPECT_EQ(m.outerGone, c.outerGone) << c.text;
  }
}

// The rewritten statements compile down to the plan's form (compaction)
// with every pass on.
TEST_F(PushDown, RewrittenTreesCompact) {
  for (const char* text : {"select * from vgrp d where d.n > 1 and d.customer = 'a'",
                           "select * from vpart where id = 3",
                           "select * from vnest where id = 3 and customer = 'x'", "select * from vsum where x > 2"}) {
    Analysis a = analyse(text);
    if (!a.query) {
      EXPECT_NE(std::string(text).find("customer = 'x'"), std::string::npos) << text << ": " << a.message;
      continue;
    }
    semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
  }
}

// A sum of 100,000 terms over the nested table's columns is copied into it
// on a thread stack of 256 KiB.
TEST_F(PushDown, LongSumOnASmallStack) {
  std::string sum = "d.x";
  for (int k = 1; k < 100000; ++k) sum += k % 2 ? " + d.id" : " + d.x";
  const std::string text = "select * from vsum d where " + sum + " > 5";
  onSmallStack([&] {
    const Moved m = moved(text);
    EXPECT_EQ(m.inner, 1);
    EXPECT_TRUE(m.outerGone);
  });
}

// A correlated EXISTS moves with its conjunct: a fresh sub-query of the
// nested block (quantifier 1195) takes the old one's place in the symbol
// list, and the old one's aggregates leave the master's list.
TEST_F(PushDown, SubqueriesAreAnalysedAgain) {
  checkGoldenFile("rewrite_nested_subq", all({
      "select * from (select distinct customer from orders) d "
      "where exists (select 1 from customers c where c.name = d.customer)",
      "select * from vdist d where exists (select 1 from customers c where c.name = d.customer)",
      "select * from (select distinct id, customer from orders) d "
      "where d.customer = 'a' or (select count(*) from customers c where c.name = d.customer) > 1",
  }));
  flags_ = 2;
  Analysis a = analyse(
      "select * from (select distinct customer from orders) d "
      "where exists (select count(*) from customers c where c.name = d.customer having "
      "count(*) > 0)");
  ASSERT_NE(a.query, nullptr) << a.message;
  XLONG* master = a.query;
  XLONG* old = semLinked(master, semQUERY_rpQSL);
  ASSERT_NE(old, nullptr);
  const int64_t subs = master[semQUERY_nSubqueries];
  auto aggsOf = [&](const XLONG* q) {
    int n = 0;
    for (XLONG* g = semLinked(master, semQUERY_rpASL); g; g = semLinked(g, semAGGRLIST_next))
      n += semLinked(g, semAGGRLIST_rpQuery) == q;
    return n;
  };
  EXPECT_GT(aggsOf(old), 0);
  Analysis r = attempt([&] { semOptQueryBlock(&env_, master, master, sem_.Mob); });
  ASSERT_EQ(r.raised, 0) << r.message;
  EXPECT_EQ(master[semQUERY_rpWhere], 0);
  EXPECT_EQ(master[semQUERY_nSubqueries], subs);
  EXPECT_EQ(aggsOf(old), 0);
  XLONG* fresh = semLinked(master, semQUERY_rpQSL);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(semLinked(fresh, semQUERY_rpQSL), nullptr);
  EXPECT_EQ(fresh[semQUERY_quantifier], 1195);
  EXPECT_GT(aggsOf(fresh), 0);
  XLONG* nested = nullptr;
  for (XLONG* t = semLinked(master, semQUERY_rpFirstMetaTable); t; t = semLinked(t, semMETATABLE_next))
    if (t[0] == semTAG_NESTEDTABLE) nested = semLinked(t, semNESTEDTABLE_rpQuery);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(semLinked(fresh, semQUERY_rpParentQuery), nested);
  EXPECT_EQ(semLinked(fresh, semQUERY_rpWhere)[0], 1193);
  semCompactTree(&env_, reinterpret_cast<char*>(master), sem_.Mob);
}

// Names and literals with quotes survive the text: the fresh sub-query
// reads the same table and its text holds the same literal.
TEST_F(PushDown, QuotedNamesInARecreatedSubquery) {
  ddFakeAddTable(&env_, "SALES", "Q\"T", 'B', 63, 0);
  ddFakeAddTypedColumn(&env_, 63, 0, "V", varcharT | 20, 0, 9301, 0x3);
  flags_ = 2;
  Analysis a = analyse(
      "select * from (select distinct customer from orders) d "
      "where exists (select 1 from \"Q\"\"T\" q where q.v = d.customer and q.v > 'it''s')");
  ASSERT_NE(a.query, nullptr) << a.message;
  XLONG* master = a.query;
  semFedInfo fed{1, -1, -1, -1};
  Analysis r = attempt([&] { semOptQueryBlock(&env_, master, master, sem_.Mob); });
  ASSERT_EQ(r.raised, 0) << r.message;
  XLONG* fresh = semLinked(master, semQUERY_rpQSL);
  ASSERT_NE(fresh, nullptr);
  char* text = semBuildSubQStr(&env_, fresh, &fed);
  ASSERT_NE(text, nullptr);
  const std::string first = text;
  hpFree(&env_, x_CallHeap, text);
  EXPECT_NE(first.find("\"Q\"\"T\""), std::string::npos) << first;
  EXPECT_NE(first.find("'it''s'"), std::string::npos) << first;
  // The fresh block reads the same table and compares with the same value.
  const XLONG* table = semLinked(semLinked(fresh, semQUERY_rpFrom), semTABLE_next);
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(static_cast<const char*>(semLinkTarget(table, semTABLE_rpszTableName, semRelativePtr, nullptr)), "Q\"T");
}

// ---- Texts parsed beside the statement, partition keys -------------------------------

// An empty text is no command; a text parsed and analysed beside the
// statement comes back analysed as the statement would be without the
// rewriting, in the memory object given.
TEST_F(Rewrite, ParseAndAnalyseBesideTheStatement) {
  semTreeInfo t{};
  Analysis a = attempt([&] { rmtParse(&env_, "", &t); });
  EXPECT_EQ(a.raised, -10);
  EXPECT_EQ(a.message, "no command!");
  const std::string text = "select id, customer as c from orders where id = 5 and customer > 'b'";
  flags_ = 4;
  // The headings as the client wrote them.
  static const char kNames[] = "id\0c\0";
  Analysis plain = analyse(text, nullptr, kNames);
  ASSERT_NE(plain.query, nullptr);
  const std::string want = dump(plain.query);
  MOB mob = mobInstantiate(&env_, 4000, 2000, x_CallHeap);
  XLONG* q = nullptr;
  a = attempt([&] { q = rmtParseAndSem(&env_, text.c_str(), mob); });
  ASSERT_EQ(a.raised, 0) << a.message;
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(mobVirtualAddr(&env_, mob, q), 0);
  EXPECT_EQ(dump(q), want);
  a = attempt([&] { q = rmtParseAndSem(&env_, "select id from orders where id = 5", mob); });
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(semLinked(q, semQUERY_rpWhere)[0], 1034);  // a comparison, not rewritten into a range
  mobFree(&env_, mob, false);
}

// A top-level equality between partition key columns of two views (query
// 5597 answers for both positions); a key on one side only, an equality
// under an OR, and a block without WHERE answer false.
TEST_F(PushDown, PartitionJoin) {
  flags_ = 2;
  auto nestedTables = [](XLONG* q) {
    std::vector<XLONG*> out;
    for (XLONG* t = semLinked(q, semQUERY_rpFirstMetaTable); t; t = semLinked(t, semMETATABLE_next))
      if (t[0] == semTAG_NESTEDTABLE) out.push_back(t);
    return out;
  };
  ddFakeCatRow(5597, {42, 1}, {7});
  ddFakeCatRow(5597, {41, 1}, {7});
  const struct {
    const char* text;
    bool want;
  } cases[] = {
      {"select * from vdist a, vgrp b where a.customer = b.customer", true},
      {"select * from vdist a, vgrp b where a.customer = 'x' and b.customer = a.customer", true},
      {"select * from vdist a, vgrp b where a.customer = 'x' or b.customer = a.customer", false},
      {"select * from vdist a, vpq b where a.customer = b.customer", false},
      {"select * from vdist a, vgrp b", false},
  };
  for (const auto& c : cases) {
    Analysis a = analyse(c.text);
    ASSERT_NE(a.query, nullptr) << c.text << ": " << a.message;
    const std::vector<XLONG*> nested = nestedTables(a.query);
    ASSERT_EQ(nested.size(), 2u) << c.text;
    const int64_t view = semLinked(nested[0], semNESTEDTABLE_rpQuery)[semQUERY_subjectTableId];
    EXPECT_EQ(CheckPartnJoin(&env_, view, nested[0][semMETATABLE_tin], nested[1], a.query), c.want) << c.text;
  }
}

// ---- Joins moved into partitioned views ---------------------------------------

class Partitions : public PushDown {
 protected:
  void SetUp() override {
    PushDown::SetUp();
    int64_t aid = 9300;
    for (const auto& [name, id, col] : {std::tuple{"P1", 80, "V"}, std::tuple{"P2", 81, "V"},
                                        std::tuple{"Q1", 82, "W"}, std::tuple{"Q2", 83, "W"}}) {
      ddFakeAddTable(&env_, "SALES", name, 'B', id, 0);
      ddFakeAddTypedColumn(&env_, id, 0, "K", integerT, 0, ++aid, 0x3);
      ddFakeAddTypedColumn(&env_, id, 0, col, integerT, 0, ++aid, 0x3);
    }
    storeView("PV1", 71, "select k, v from p1 union all select k, v from p2");
    storeView("PV2", 72, "select k, w from q1 union all select k, w from q2");
    storeView("PV3", 73, "select k, w from q1 union all select k, w from q2");
    storeView("PVF", 74, "select k, v from p1 union all select k, v from p2 fetch first 5 only");
    storeView("PVN", 75,
              "select k, v from p1 union all select k, v from (select k, v from p2 union all select k, v from p1) x");
    // Partitions: the first column of each view is its partition key; PV3
    // lies over other connections than PV1.
    const std::tuple<int64_t, int64_t, int64_t> views[] = {{71, 1, 2}, {72, 1, 2}, {73, 1, 3}, {74, 1, 2}, {75, 1, 2}};
    for (const auto& [view, c1, c2] : views) {
      ddFakeCatRow(5580, {view}, {view * 10});
      ddFakeCatRow(5595, {view * 10}, {view * 100, c1});
      ddFakeCatRow(5595, {view * 10}, {view * 100 + 1, c2});
      ddFakeCatRow(5597, {view, 1}, {7});
    }
  }
  // The join relocation alone on block q of the analysed statement.
  std::string relocated(const std::string& text, bool inner = false) {
    flags_ = 2;
    Analysis a = analyse(text);
    std::string s = "== " + text + "\n";
    if (!a.query) return s + "-- refused " + std::to_string(a.raised) + " " + a.message + "\n";
    XLONG* q = a.query;
    if (inner) {
      XLONG* w = where(a.query);
      q = w && w[0] == semTAG_PREDEXISTS ? semLinked(w, semPREDEXISTS_rpSubquery) : nullptr;
      if (!q) return s + "-- no sub-query\n";
    }
    xTraceLevel = 0x1;
    testing::internal::CaptureStdout();
    Analysis r = attempt([&] { semOptJoinToNested(&env_, q, a.query, sem_.Mob); });
    s += testing::internal::GetCapturedStdout();
    xTraceLevel = 0;
    if (r.raised) return s + "-- raised " + std::to_string(r.raised) + " " + r.message + "\n";
    return s + dump(a.query);
  }
  static std::vector<XLONG*> metas(const XLONG* q) {
    std::vector<XLONG*> out;
    for (XLONG* t = semLinked(q, semQUERY_rpFirstMetaTable); t; t = semLinked(t, semMETATABLE_next)) out.push_back(t);
    return out;
  }
  static int64_t fromCount(const XLONG* q) {
    int64_t n = 0;
    for (const XLONG* t = semLinked(q, semQUERY_rpFrom); t; t = semLinked(t, semTABLE_next)) ++n;
    return n;
  }
};

// A plain table moves into every partition (also into a member reading a
// derived union); a view partitioned alike and joined on the keys moves
// with member i reading partition i; another column, other connections, a
// limited union and an outer join's table stay; a sub-query block keeps
// its first table (its outer-reference table).
TEST_F(Partitions, RelocationGoldens) {
  checkGoldenFile("rewrite_joinnest", [&] {
    std::string out;
    for (const char* text : {
             "select p.v, d.name from pv1 p, customers d where p.k = d.id",
             "select a.v, b.w from pv1 a, pv2 b where a.k = b.k",
             "select a.v, b.w from pv1 a, pv2 b where a.v = b.w",
             "select a.v, b.w from pv1 a, pv3 b where a.k = b.k",
             "select u.v, d.name from pvf u, customers d where u.k = d.id",
             "select n.v, d.name from pvn n, customers d where n.k = d.id",
             "select p.v, d.name from pv1 p left join customers d on p.k = d.id",
             "select p.v, o.note from pv1 p, customers d left join orders o on d.id = o.id where p.k = d.id",
         })
      out += relocated(text);
    out += relocated(
        "select c.id from customers c where exists (select 1 from orders o, pv1 p, hr.orders h "
        "where o.id = p.k and h.id = p.k and p.k = c.id)",
        true);
    return out;
  }());
}

// The block keeps the driving view alone, its instance counted once; the
// moved table's symbols are the view's, renamed and renumbered past the
// view's own fields, and every member projects a field of that heading.
TEST_F(Partitions, MovedColumnsBecomeViewColumns) {
  flags_ = 2;
  Analysis a = analyse("select p.v, d.name from pv1 p, customers d where p.k = d.id");
  ASSERT_NE(a.query, nullptr) << a.message;
  const int64_t dTin = semLinked(a.query, semQUERY_rpFrom)[semTABLE_tin];
  semOptJoinToNested(&env_, a.query, a.query, sem_.Mob);
  EXPECT_EQ(fromCount(a.query), 0);
  EXPECT_EQ(a.query[semQUERY_nTinsBlock], 1);
  ASSERT_EQ(metas(a.query).size(), 1u);
  XLONG* pv = metas(a.query)[0];
  XLONG* nq = semLinked(pv, semNESTEDTABLE_rpQuery);
  EXPECT_EQ(nq[semQUERY_nProjFields], 4);  // k, v, and d's two referenced columns
  std::vector<std::string> moved;
  for (auto* c = reinterpret_cast<semCSTNode_t*>(semLinked(a.query, semQUERY_rpCSL)); c; c = semNextCol(c)) {
    EXPECT_NE(c->shInstanceNum, dTin);
    if (c->lFlag & 0x100) {
      EXPECT_EQ(c->shInstanceNum, pv[semMETATABLE_tin]);
      EXPECT_EQ(c->TableId, 0);
      moved.push_back(std::string(c->ColName) + "@" + std::to_string(c->sColId));
    }
  }
  char want1[16], want2[16];
  std::snprintf(want1, sizeof want1, "_%3.3lld_0001@3", static_cast<long long>(dTin));
  std::snprintf(want2, sizeof want2, "_%3.3lld_0002@4", static_cast<long long>(dTin));
  EXPECT_EQ(moved, (std::vector<std::string>{want1, want2}));
  // Every member's fourth field is d's second column, under the same name.
  XLONG* u = semLinked(nq, semQUERY_rpUnionExpr);
  XLONG* slots = semLinked(u, semUNION_rpQueryTable);
  for (int64_t i = 0; i < u[semUNION_nItems]; ++i) {
    XLONG* m = semLinked(&slots[i], 0);
    if (!m) m = nq;
    EXPECT_EQ(m[semQUERY_nProjFields], 4);
    const XLONG* f = semLinked(m, semQUERY_rpProj);
    for (int k = 1; k < 4; ++k) f = semLinked(f, semPROJNODE_next);
    EXPECT_STREQ(static_cast<const char*>(semLinkTarget(f, semPROJNODE_rpszHeading, semRelativePtr, nullptr)),
                 std::string(want2).substr(0, 9).c_str());
    // The partition's own table is the member's first, the copy its second.
    const XLONG* from = semLinked(m, semQUERY_rpFrom);
    EXPECT_EQ(from[semTABLE_obid], 80 + i);
    EXPECT_EQ(semLinked(from, semTABLE_next)[semTABLE_obid], cat::CUSTOMERS);
  }
}

// With every pass on, the relocated trees are narrowed, pushed into and
// compacted to the plan's form like any other.
TEST_F(Partitions, RelocatedTreesRewriteAndCompact) {
  for (const char* text : {"select p.v, d.name from pv1 p, customers d where p.k = d.id and d.region = 'x'",
                           "select a.v, b.w from pv1 a, pv2 b where a.k = b.k and b.w > 3",
                           "select count(*) from pv1 p, customers d, orders o where p.k = d.id and o.id = p.k",
                           "select c.id from customers c where exists (select 1 from orders o, pv1 p, hr.orders h "
                           "where o.id = p.k and h.id = p.k and p.k = c.id)"}) {
    flags_ = 3;
    Analysis a = analyse(text);
    ASSERT_NE(a.query, nullptr) << text << ": " << a.message;
    Analysis r = attempt([&] { semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob); });
    EXPECT_EQ(r.raised, 0) << text << ": " << r.message;
  }
}

// An UPDATE block with a projection list keeps its tables (no statement
// reaches one over a partitioned view yet: the block is marked by hand).
TEST_F(Partitions, AnUpdateWithAProjectionListIsLeftAlone) {
  flags_ = 2;
  Analysis a = analyse("select p.v, d.name from pv1 p, customers d where p.k = d.id");
  ASSERT_NE(a.query, nullptr) << a.message;
  ASSERT_NE(a.query[semQUERY_rpProj], 0);
  a.query[0] = semTAG_UPDATE;
  semOptJoinToNested(&env_, a.query, a.query, sem_.Mob);
  EXPECT_EQ(fromCount(a.query), 1);
  a.query[0] = semTAG_QUERY;
  semOptJoinToNested(&env_, a.query, a.query, sem_.Mob);
  EXPECT_EQ(fromCount(a.query), 0);
}

// The table of each member of a flat union; none past the members or for a
// member that is a union.
TEST_F(Partitions, PartitionTableOfAMember) {
  flags_ = 2;
  Analysis a = analyse("select p.v from pv1 p, pvn n");
  ASSERT_NE(a.query, nullptr) << a.message;
  const std::vector<XLONG*> m = metas(a.query);
  ASSERT_EQ(m.size(), 2u);
  const XLONG* p1 = semGetPartitionTable(m[0], 0);
  const XLONG* p2 = semGetPartitionTable(m[0], 1);
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p1[semTABLE_obid], 80);
  EXPECT_EQ(p2[semTABLE_obid], 81);
  EXPECT_EQ(semGetPartitionTable(m[0], 2), nullptr);
  EXPECT_EQ(semGetPartitionTable(m[1], 0)[semTABLE_obid], 80);
  EXPECT_EQ(semGetPartitionTable(m[1], 1), nullptr);  // a derived union, not a partition
}

// The remote text of one member of a partitioned view reads that member's
// partition table.
TEST_F(Partitions, TheRemoteTextOfAMemberReadsItsPartition) {
  flags_ = 2;
  Analysis a = analyse("select p.v from pv1 p where p.k = 1");
  ASSERT_NE(a.query, nullptr) << a.message;
  for (int64_t member : {0, 1}) {
    semFedInfo fed{WDB_SERVER_JASTREL, -1, 71, member};
    char* text = nullptr;
    Analysis r = attempt([&] { text = semBuildQueryStr(&env_, a.query, &fed); });
    ASSERT_EQ(r.raised, 0) << r.message;
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find(member == 0 ? "\"SALES\".\"p1\" X000" : "\"SALES\".\"p2\" X000"), std::string::npos)
        << text;
    hpFree(&env_, x_CallHeap, text);
  }
}

// ---- UNION ALL narrowing ------------------------------------------------------

class UnionAll : public PushDown {
 protected:
  void SetUp() override {
    PushDown::SetUp();
    storeView("VSIX", 57,
              "select c1, c2, c3, c4, c5, c6 from wide union all select c6 as C1, c5 as C2, c4 as C3, c3 as C4, "
              "c2 as C5, c1 as C6 from wide where c1 > 5");
    storeView("VWHERE", 58,
              "select c1, c2, c3 from wide where c3 > 1 union all select c4 as C1, c5 as C2, c6 as C3 from wide");
    storeView("VDMEMBER", 59, "select distinct c1, c2 from wide union all select c3 as C1, c4 as C2 from wide");
    storeView("VMIXED", 63,
              "select c1, c2 from wide union select c3 as C1, c4 as C2 from wide union all select c5 as C1, c6 as C2 "
              "from wide");
    storeView("VDEEP", 64,
              "select c1, c2, c3 from wide union all select c1, c2, c3 from (select c4 as C1, c5 as C2, c6 as C3 "
              "from wide union all select c7 as C1, c8 as C2, c9 as C3 from wide) y");
  }
  // The statement analysed without rewriting, then the pass run on its
  // outer block: the trace of bit 0x1, whether a member became narrower,
  // and the tree.
  std::string narrowed(const std::string& text) {
    flags_ = 2;
    Analysis a = analyse(text);
    std::string s = "== " + text + "\n";
    if (!a.query) return s + "-- refused " + std::to_string(a.raised) + " " + a.message + "\n";
    xTraceLevel = 0x1;
    testing::internal::CaptureStdout();
    bool did = false;
    Analysis r = attempt([&] {
      did = semOptNestedUnionAll(&env_, a.query, sem_.Mob,
                                 reinterpret_cast<semCSTNode_t*>(semLinked(a.query, semQUERY_rpCSL)));
    });
    s += testing::internal::GetCapturedStdout();
    xTraceLevel = 0;
    if (r.raised) return s + "-- raised " + std::to_string(r.raised) + " " + r.message + "\n";
    s += did ? "-- narrowed\n" : "-- not narrowed\n";
    return s + dump(a.query);
  }
  std::string allNarrowed(std::initializer_list<const char*> cases) {
    std::string out;
    for (const char* text : cases) out += narrowed(text);
    return out;
  }
};

TEST_F(UnionAll, NarrowingGoldens) {
  checkGoldenFile("rewrite_unionall", allNarrowed({
      "select count(*) from (select c1, c2 from wide union all select c3, c4 from wide) n",
      "select n.c2, n.c5 from vsix n where n.c2 > n.c5",
      "select n.c1 from vsix n where exists (select 1 from customers u where u.id = n.c4)",
      "select n.c2, sum(n.c3) from vsix n group by n.c2 having max(n.c6) > 1",
      "select x.id from vnest x",
      "select n.c1 from vwhere n",
      "select x.id from vunion x",
      "select n.c1 from vdmember n",
      "select n.c1 from vmixed n",
      "select n.c1, n.c2, n.c3 from vwhere n",
      "select n.c3 from vdeep n",
  }));
}

// ---- Group folding ---------------------------------------------------------------

class Fold : public UnionAll {
 protected:
  void SetUp() override {
    UnionAll::SetUp();
    storeView("VPV", 65,
              "select c1 as G, c2 as X, c3 as K from wide where c4 > 0 union all select c5 as G, c6 as X, c7 as K "
              "from wide");
    storeView("VPN", 66, "select i, u, d, w, f from nums union all select i, u, d, w, f from nums where g > 0");
    storeView("VNULLU", 67, "select c1 as G, c2 as X from wide union all select c3 as G, null as X from wide");
    storeView("VUV", 68,
              "select c1 as G, c2 as X from wide union all select c3 as G, c4 as X from wide fetch first 5 only");
  }
};

// Without partition-key grouping: two levels, the refusals with their
// traces, the clauses pushed, the mended SUM type of an UNSIGNED average,
// and a union whose FETCH FIRST picks its rows only narrowed.
TEST_F(Fold, Goldens) {
  checkGoldenFile("rewrite_fold", allNarrowed({
      "select g, sum(x), count(*) from vpv group by g",
      "select sum(x), count(*) from vpv group by g",
      "select avg(x) from vpv",
      "select avg(i), avg(u), avg(d), avg(w), avg(f) from vpn",
      "select count(distinct k) from vpv",
      "select median(x) from vpv",
      "select g, sum(x) from vpv group by g having sum(x) > 10",
      "select x from vpv with sample of 10 in 100",
      "select x from vpv with sample of 10",
      "select x from vpv order by 1 fetch first 5 only",
      "select x from vpv order by g",
      "select g from vnullu",
      "select g, count(*) from vuv group by g",
  }));
}

// The SUM every member computes for an AVG takes analysis's sum rule:
// INTEGER into DECIMAL(20,0), UNSIGNED into DECIMAL(29,0), a decimal ten
// digits wider (at most 50), a float into double; its COUNT is UNSIGNED.
TEST_F(Fold, AvgSumTypes) {
  flags_ = 2;
  Analysis a = analyse("select avg(i), avg(u), avg(d), avg(w), avg(f) from vpn");
  ASSERT_NE(a.query, nullptr) << a.message;
  semOptNestedUnionAll(&env_, a.query, sem_.Mob, reinterpret_cast<semCSTNode_t*>(semLinked(a.query, semQUERY_rpCSL)));
  const XLONG* nested = nullptr;
  for (XLONG* t = semLinked(a.query, semQUERY_rpFirstMetaTable); t; t = semLinked(t, semMETATABLE_next))
    if (t[0] == semTAG_NESTEDTABLE) nested = semLinked(t, semNESTEDTABLE_rpQuery);
  ASSERT_NE(nested, nullptr);
  const WdbDataType want[] = {semMakeDecimal(20, 0), semMakeDecimal(29, 0), semMakeDecimal(22, 2),
                              semMakeDecimal(50, 3), double_floatT, unsignedT, unsignedT, unsignedT, unsignedT,
                              unsignedT};
  int i = 0;
  for (const XLONG* f = semLinked(nested, semQUERY_rpProj); f; f = semLinked(f, semPROJNODE_next), ++i) {
    ASSERT_LT(i, 10);
    EXPECT_EQ(f[semPROJNODE_type], want[i]) << "field " << i + 1;
    EXPECT_EQ(f[0], 2162) << "field " << i + 1;
  }
  EXPECT_EQ(i, 10);
  EXPECT_EQ(nested[semQUERY_nProjFields], 10);
}

// Grouping on the partition key (the view's first column): the members
// compute the final rows, HAVING becomes the block's WHERE; a COUNT
// DISTINCT of the key folds without it; an ORDER BY on a column no field
// projects refuses.
TEST_F(Fold, PartitionKeyGoldens) {
  ddFakeCatRow(5597, {65, 1}, {7});
  checkGoldenFile("rewrite_fold_partn", allNarrowed({
      "select g, sum(x), count(*) from vpv group by g",
      "select count(distinct g) from vpv",
      "select g, median(x) from vpv group by g",
      "select g, sum(x) from vpv group by g having sum(x) > 10",
      "select g, count(*) from vpv group by g, k order by k fetch first 5 only",
  }));
}

// The parse-and-analyse fuzz with the rewriting on.
class RewriteFuzz : public AnalysisFuzz {};

TEST_F(RewriteFuzz, MutatedStatementsEndInATreeOrAnSqlError) {
  flags_ = 3;
  user_.lIsoLevel = 1001;
  fuzz(3);
}

}  // namespace
