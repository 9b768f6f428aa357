// The aggregate-query split over the real parser and analysis: SQL text in,
// the inner query's text (read from the trace file) and the rewritten block
// out, with the dictionary double's statistics and row counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tests/trace_on.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/corvane/tests/dictionary_entries.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t LINEITEM = 70, QUOTED = 71, VIEW = 72;
constexpr int64_t kMask = 7001, kUser = 7;
constexpr int64_t kRows = 600000;
constexpr int64_t kNullable = 0x1, kNotNull = 0x2;

class Split : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    flags_ = 3;
    fakeReset();
    fakeSetDictionary(bridge_test::dictionaryDomain, bridge_test::dictionarySchema);
    user_.lIsoLevel = 1001;
    ddFakeAddSchema(&env_, "S", 3, 1);
    addLineitem("LINEITEM", LINEITEM);
    addLineitem("A\"B", QUOTED);
    savedSwitches_ = x_lJoinOptimizations.load();
    savedTrace_ = xTraceLevel;
    traceDumpsToStandardOutput();
    xTraceLevel = 0x8000;
  }
  void TearDown() override {
    x_lJoinOptimizations = savedSwitches_;
    xTraceLevel = savedTrace_;
    XTraceReset();
    fakeSetDictionary(nullptr, nullptr);
    semOptResetPasses();
    QueryCatalog::TearDown();
  }
  // FLAG three values, DISC eleven, QTY fifty, PRICE many, X nullable
  // with four values, Y nullable with many, NN not null with many, D a
  // date; 600,000 rows.
  void addLineitem(const char* name, int64_t id) {
    ddFakeAddTable(&env_, "S", name, 'B', id, 0);
    struct Col {
      const char* name;
      int64_t type, flags;
      double selOfVal;
    };
    const Col cols[] = {{"FLAG", characterT | 1, kNullable, 1.0 / 3},  {"QTY", integerT, kNullable, 1.0 / 50},
                        {"PRICE", integerT, kNullable, 1.0 / 90000}, {"DISC", integerT, kNullable, 1.0 / 11},
                        {"X", integerT, kNullable, 1.0 / 4},         {"Y", integerT, kNullable, 1.0 / 100000},
                        {"NN", integerT, kNotNull, 1.0 / 100000},    {"D", dateT, kNullable, 1.0 / 2500}};
    int64_t colNo = 0, aid = 9500 + id * 10;
    for (const Col& c : cols) {
      ddFakeAddTypedColumn(&env_, id, 0, c.name, c.type, 0, ++aid, c.flags);
      // X's statistics show no NULL: only its declaration counts.
      ddFakeAddStats(&env_, id, 0, ++colNo, c.selOfVal, 0.0);
    }
    ddFakeSetRowCount(&env_, id, 0, kRows);
    fakeSetRelInfo(static_cast<EID>(id), 276, kMask);
    fakeSetInfo(kMask, 39, kRows);
  }

  // The trace file's text since the last call.
  std::string traced() {
    FILE* f = x_TraceInfo.pTraceFile;
    if (!f) return "";
    std::fflush(f);
    const long end = std::ftell(f);
    std::string s(static_cast<size_t>(end - read_), '\0');
    std::fseek(f, read_, SEEK_SET);
    const size_t n = std::fread(s.data(), 1, s.size(), f);
    s.resize(n);
    std::fseek(f, end, SEEK_SET);
    read_ = end;
    return s;
  }
  // The inner query of the statement's split, "" when the block stays.
  std::string inner(const std::string& sql) {
    traced();
    Analysis a = analyse(sql);
    EXPECT_EQ(a.raised, 0) << sql << ": " << a.message;
    EXPECT_EQ(a.pinsLeft, 0) << sql;
    const std::string t = traced();
    const std::string head = "TPCH Q1 Optimization inner query: ";
    const size_t at = t.find(head);
    if (at == std::string::npos) return "";
    EXPECT_EQ(a.query[semQUERY_rpFrom], 0) << sql;
    EXPECT_NE(nestedQuery(a.query), nullptr) << sql;
    std::string text = t.substr(at + head.size());
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    return text.substr(0, text.size() - 2);
  }
  static XLONG* nestedQuery(const XLONG* q) {
    for (XLONG* m = semLinked(q, semQUERY_rpFirstMetaTable); m; m = semLinked(m, semMETATABLE_next))
      if (m[0] == semTAG_NESTEDTABLE) return semLinked(m, semNESTEDTABLE_rpQuery);
    return nullptr;
  }

  int64_t savedSwitches_ = 0, savedTrace_ = 0;
  long read_ = 0;
};

// The lineitem statement: the inner query groups by FLAG and DISC (few
// values: 3 * 11 * 1000 rows at most of 600,000) and sums PRICE times
// (1 - DISC); the block sums the partial sums and the counts, reads one
// nested table and has no FROM or WHERE left. Checked by hand against the
// formats: "SELECT ", ", ", " FROM ", "\"S\".\"LINEITEM\" X000", " GROUP BY ".
TEST_F(Split, TheLineitemStatement) {
  const std::string sql =
      "select flag, sum(qty), sum(price * (1 - disc)), count(*) from s.lineitem where qty > 1 group by flag";
  EXPECT_EQ(inner(sql),
            "SELECT  SUM ( X000.\"QTY\" ) , ( SUM ( X000.\"PRICE\" )  * ( 1 - X000.\"DISC\" )),  COUNT(*) , "
            "X000.\"FLAG\" FROM \"S\".\"LINEITEM\" X000 WHERE ( X000.\"QTY\" > 1 ) GROUP BY X000.\"FLAG\", "
            "X000.\"DISC\"");
  checkGoldenFile("rewrite_split", goldens({{sql.c_str(), true}}));
  Analysis a = analyse(sql);
  ASSERT_NE(a.query, nullptr);
  XLONG* q = a.query;
  EXPECT_EQ(q[semQUERY_rpFrom], 0);
  EXPECT_EQ(q[semQUERY_rpWhere], 0);
  XLONG* n = nestedQuery(q);
  ASSERT_NE(n, nullptr);
  EXPECT_NE(n[semQUERY_rpWhere], 0);
  int sums = 0;
  for (XLONG* s = semLinked(q, semQUERY_rpASL); s; s = semLinked(s, semAGGRLIST_next)) {
    if (semLinked(s, semAGGRLIST_rpQuery) != q) continue;
    EXPECT_EQ(s[semAGGRLIST_op], semSUMFUN);
    EXPECT_EQ(s[semAGGRLIST_parameterType], 2107);
    ++sums;
  }
  EXPECT_EQ(sums, 3);
}

struct Rule {
  const char* sql;
  const char* inner;  // "" the block stays as it was
};

// The rules of the partial aggregates, what stays whole, and the blocks
// the split leaves alone.
TEST_F(Split, Rules) {
  const Rule rules[] = {
      // Y nullable, not grouped: 5 - Y stays whole, Y - 5 is SUM(Y) minus COUNT(Y) times 5.
      {"select flag, sum(y - 5), sum(5 - y) from s.lineitem group by flag",
       "SELECT ( SUM ( X000.\"Y\" )  -  ((  COUNT ( X000.\"Y\" )  ) * ( 5 ))),  SUM ( ( 5 - X000.\"Y\" ) ) , "
       "X000.\"FLAG\" FROM \"S\".\"LINEITEM\" X000 GROUP BY X000.\"FLAG\""},
      // A NOT NULL column's count is COUNT(*), a nullable one keeps its
      // argument though its statistics show no NULL; a sum of NOT NULL
      // operands splits, one over a nullable one stays whole.
      {"select flag, count(nn), count(y), sum(nn + 2), sum(nn + y) from s.lineitem group by flag",
       "SELECT  COUNT(*) ,  COUNT ( X000.\"Y\" ) , ( SUM ( X000.\"NN\" )  +  (  COUNT(*)  ) * ( 2 )),  SUM ( ( "
       "X000.\"NN\" + X000.\"Y\" ) ) , X000.\"FLAG\" FROM \"S\".\"LINEITEM\" X000 GROUP BY X000.\"FLAG\""},
      // A count of a sum is the count of its nullable operand; a division
      // is counted whole (a divisor of zero may give NULL or raise).
      {"select flag, count(nn + y), count(nn / 2), sum(price * disc) from s.lineitem group by flag",
       "SELECT  COUNT ( X000.\"Y\" ) ,  COUNT ( ( X000.\"NN\" / 2 ) ) , ( SUM ( X000.\"PRICE\" )  * X000.\"DISC\"), "
       "X000.\"FLAG\" FROM \"S\".\"LINEITEM\" X000 GROUP BY X000.\"FLAG\", X000.\"DISC\""},
      // MAX of a product keeps its argument: -2 * MAX(y) would be a minimum.
      {"select flag, max(-2 * y), sum(price * disc) from s.lineitem group by flag",
       "SELECT  MAX ( ( -2 * X000.\"Y\" ) ) , ( SUM ( X000.\"PRICE\" )  * X000.\"DISC\"), X000.\"FLAG\" FROM "
       "\"S\".\"LINEITEM\" X000 GROUP BY X000.\"FLAG\", X000.\"DISC\""},
      // Without GROUP BY the extra column alone groups the inner query.
      {"select sum(price * disc) from s.lineitem",
       "SELECT ( SUM ( X000.\"PRICE\" )  * X000.\"DISC\") FROM \"S\".\"LINEITEM\" X000 GROUP BY X000.\"DISC\""},
      // The quote of a table name is doubled.
      {"select flag, sum(price * disc) from s.\"A\"\"B\" group by flag",
       "SELECT ( SUM ( X000.\"PRICE\" )  * X000.\"DISC\"), X000.\"FLAG\" FROM \"S\".\"A\"\"B\" X000 GROUP BY "
       "X000.\"FLAG\", X000.\"DISC\""},
      // YEAR(d) counts as 20 groups: 20 * 11 * 1000 is below 600,000 rows,
      // D's 2,500 values times 11 would not be.
      {"select year(d), sum(price * disc) from s.lineitem group by year(d)",
       "SELECT ( SUM ( X000.\"PRICE\" )  * X000.\"DISC\"), EXTRACT( YEAR FROM X000.\"D\" ) FROM "
       "\"S\".\"LINEITEM\" X000 GROUP BY EXTRACT( YEAR FROM X000.\"D\" ), X000.\"DISC\""},
      // Not split: only a plain SUM, only counts, DISTINCT, HAVING, an AVG
      // beside the candidates, a repeated grouping item, counts without
      // grouping, a sample, a nested table.
      {"select flag, sum(qty) from s.lineitem group by flag", ""},
      {"select flag, count(*), count(x) from s.lineitem group by flag", ""},
      {"select distinct flag, sum(price * disc) from s.lineitem group by flag", ""},
      {"select flag, sum(price * disc) from s.lineitem group by flag having sum(qty) > 1", ""},
      {"select flag, sum(price * disc), avg(qty * 2) from s.lineitem group by flag", ""},
      {"select flag, sum(price * disc) from s.lineitem group by flag, flag", ""},
      {"select count(*), sum(price * disc) from s.lineitem", ""},
      {"select flag, sum(price * disc) from s.lineitem group by flag with sample of 10", ""},
      {"select v.flag, sum(v.price * v.disc) from (select distinct flag, price, disc from s.lineitem) v group by v.flag",
       ""},
  };
  // The statements and their inner queries, also the fuzz's corpus.
  std::string all;
  for (const Rule& r : rules) {
    const std::string text = inner(r.sql);
    EXPECT_EQ(text, r.inner) << r.sql;
    all += std::string("== ") + r.sql + "\n" + (text.empty() ? "-- unchanged" : "-- inner " + text) + "\n";
  }
  checkGoldenFile("rewrite_split_rules", all);
}

TEST_F(Split, SwitchesAndDepth) {
  const char* sql = "select flag, sum(price * disc) from s.lineitem group by flag";
  x_lJoinOptimizations = savedSwitches_ & ~int64_t{0x2000};
  EXPECT_EQ(inner(sql), "");
  // NEXT_DEV: a plain column's SUM offers it; X's four values are few.
  x_lJoinOptimizations = savedSwitches_ | 0x8000;
  EXPECT_EQ(inner("select flag, sum(x) from s.lineitem group by flag"),
            "SELECT  (  COUNT ( X000.\"X\" )  ) * ( X000.\"X\" ), X000.\"FLAG\" FROM \"S\".\"LINEITEM\" X000 GROUP BY "
            "X000.\"FLAG\", X000.\"X\"");
  x_lJoinOptimizations = savedSwitches_;
  // Sixteen rewriting levels at most: DISC is grouped, so each product
  // recurses into its other operand.
  auto nested = [](int n) {
    std::string e = "price";
    for (int i = 0; i < n; ++i) e = "disc * (" + e + ")";
    return "select disc, sum(" + e + ") from s.lineitem group by disc";
  };
  EXPECT_NE(inner(nested(15)), "");
  EXPECT_EQ(inner(nested(16)), "");
}

// 129 tables in the block: left as it was.
TEST_F(Split, ManyTables) {
  auto from = [](int n) {
    std::string s = "select t0.flag, sum(t0.price * t0.disc) from s.lineitem t0";
    for (int i = 1; i < n; ++i) s += ", s.lineitem t" + std::to_string(i);
    return s + " group by t0.flag";
  };
  ddFakeSetRowCount(&env_, LINEITEM, 0, kRows);
  Analysis a = analyse(from(129));
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(nestedQuery(a.query), nullptr);
  EXPECT_NE(a.query[semQUERY_rpFrom], 0);
}

// The trace is statement text: the trace file only, and never under the
// data-protection switch or with traces suppressed.
TEST_F(Split, TraceOnlyWhereAllowed) {
  const char* sql = "select flag, sum(price * disc) from s.lineitem group by flag";
  testing::internal::CaptureStdout();
  EXPECT_NE(inner(sql), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("TPCH"), std::string::npos);
  for (int64_t* word : {&PCI_Enabled, &xSuppressTrace}) {
    *word = 1;
    traced();
    Analysis a = analyse(sql);
    EXPECT_NE(nestedQuery(a.query), nullptr);
    EXPECT_EQ(traced().find("TPCH"), std::string::npos);
    *word = 0;
  }
}

// A user who reads the table only through a view gets the split plan: the
// inner query is analysed with the statement's rights already checked, and
// the session's system-manager word is as it was.
TEST_F(Split, ThroughAViewWithoutTheTablesRight) {
  storeView("V", VIEW, "select flag, price, disc from s.lineitem");
  env_.secuoff = 0;
  env_.sysman = 0;
  user_.userID = kUser;
  ddFakeAddPriv(&env_, semTableObj, kUser, VIEW, 0, ddPRIV_SELECT);
  traced();
  Analysis a = analyse("select flag, sum(price * disc) from v group by flag");
  EXPECT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(env_.sysman, 0);
  ASSERT_NE(a.query, nullptr);
  EXPECT_NE(nestedQuery(a.query), nullptr);
  EXPECT_NE(traced().find("FROM \"S\".\"LINEITEM\""), std::string::npos);
  // The base table itself stays refused.
  a = analyse("select flag, sum(price * disc) from s.lineitem group by flag");
  EXPECT_EQ(a.raised, -91);
  EXPECT_EQ(env_.sysman, 0);
}

}  // namespace
