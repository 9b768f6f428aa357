// Statements deep or long enough to exhaust what a request may nest, end to
// end through the request entry: each either runs and gives its row or is
// refused as too complex ("54001"), and the next statement of the same
// session runs. The Long twins: every size up to 40,000 terms, and a fuzz
// run of generated deep and long statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "server/jastrel/api/testing/realdb.h"

namespace {

using namespace api_test;

// The build runs this one after linking, so that the tests find the seed.
TEST(Seed, IsMadeOnce) { EXPECT_FALSE(seedFolder().empty()); }

// A refusal's diagnostics: this, then the refusing phase's own text, if any.
constexpr char kTooComplex[] = "error -213 54001: The statement is too complex";

// One shape of statement over table t, which holds the one row (1, 'a'):
// its text at size n, its first value when it runs, and a refusal other
// than 54001 that a limit of its own may give (null: none).
struct Shape {
  const char* name;
  std::function<std::string(int)> sql;
  std::function<std::string(int)> value;
  const char* otherLimit = nullptr;
};

std::string chain(int n, const std::string& first, const std::function<std::string(int)>& next) {
  std::string s = first;
  for (int k = 1; k < n; k++) s += next(k);
  return s;
}
std::string nest(int n, const std::string& open, const std::string& inner, const std::string& close) {
  std::string s;
  s.reserve(static_cast<size_t>(n) * (open.size() + close.size()) + inner.size());
  for (int k = 0; k < n; k++) s += open;
  s += inner;
  for (int k = 0; k < n; k++) s += close;
  return s;
}
std::string num(int k) { return std::to_string(k); }
std::string always(const char* v, int) { return v; }

const std::vector<Shape>& shapes() {
  using std::placeholders::_1;
  static const std::vector<Shape> kShapes = {
      {"i + i + ...", [](int n) { return "SELECT " + chain(n, "i", [](int) { return " + i"; }) + " FROM t"; }, num},
      {"i * 1 * ...", [](int n) { return "SELECT " + chain(n, "i", [](int) { return " * 1"; }) + " FROM t"; },
       std::bind(always, "1", _1)},
      {"i - (i - (...))", [](int n) { return "SELECT " + nest(n - 1, "i - (", "i", ")") + " FROM t"; },
       [](int n) { return num(n % 2); }},
      {"((( i )))", [](int n) { return "SELECT " + nest(n, "(", "i", ")") + " FROM t"; }, std::bind(always, "1", _1)},
      {"ABS(ABS(...))", [](int n) { return "SELECT " + nest(n, "ABS(", "i", ")") + " FROM t"; },
       std::bind(always, "1", _1)},
      {"CASE in CASE", [](int n) { return "SELECT " + nest(n, "CASE WHEN i = 0 THEN 0 ELSE ", "i", " END") + " FROM t"; },
       std::bind(always, "1", _1)},
      {"s || s || ...", [](int n) { return "SELECT " + chain(n, "s", [](int) { return " || s"; }) + " FROM t"; },
       [](int n) { return std::string(static_cast<size_t>(std::min(n, 64)), 'a'); }, "error -60 22501"},  // 64 read
      {"OR chain",
       [](int n) { return "SELECT i FROM t WHERE " + chain(n, "i = 0", [](int k) { return " OR i = " + num(k); }); },
       [](int n) { return std::string(n > 1 ? "1" : ""); }},
      {"AND chain",
       [](int n) { return "SELECT i FROM t WHERE " + chain(n, "i <> 0", [](int k) { return " AND i <> " + num(k + 1); }); },
       std::bind(always, "1", _1)},
      {"OR nested right",
       [](int n) {
         std::string s;
         for (int k = 0; k + 1 < n; k++) s += "(i = " + num(k + 2) + " OR ";
         return "SELECT i FROM t WHERE " + s + "i = 1" + std::string(static_cast<size_t>(n - 1), ')');
       },
       std::bind(always, "1", _1)},
      {"NOT (NOT (...))", [](int n) { return "SELECT i FROM t WHERE " + nest(n, "NOT (", "i = 0", ")"); },
       [](int n) { return std::string(n % 2 ? "1" : ""); }},
      {"IN list",
       [](int n) { return "SELECT i FROM t WHERE i IN (" + chain(n, "0", [](int k) { return ", " + num(k); }) + ")"; },
       [](int n) { return std::string(n > 1 ? "1" : ""); }},
      {"scalar sub-queries", [](int n) { return "SELECT " + nest(n, "(SELECT ", "i", " FROM t)") + " FROM t"; },
       std::bind(always, "1", _1)},
      {"IN sub-queries", [](int n) { return "SELECT i FROM t WHERE " + nest(n, "i IN (SELECT i FROM t WHERE ", "i = 1", ")"); },
       std::bind(always, "1", _1)},
      {"EXISTS sub-queries",
       [](int n) { return "SELECT i FROM t WHERE " + nest(n, "EXISTS (SELECT * FROM t WHERE ", "i = 1", ")"); },
       std::bind(always, "1", _1)},
      {"derived tables",
       [](int n) { return nest(n, "SELECT i FROM (", "SELECT i FROM t", ") d") ; },
       std::bind(always, "1", _1)},
      {"UNION chain", [](int n) { return chain(n, "SELECT i FROM t", [](int) { return " UNION SELECT i FROM t"; }); },
       std::bind(always, "1", _1), "error -20 O0200"},
      {"UNION ALL counted",
       [](int n) {
         return "SELECT COUNT(*) FROM (" + chain(n, "SELECT i FROM t", [](int) { return " UNION ALL SELECT i FROM t"; }) +
                ") u";
       },
       num, "error -20 O0200"},
      {"select list", [](int n) { return "SELECT " + chain(n, "i", [](int) { return ", i"; }) + " FROM t"; },
       std::bind(always, "1", _1)},
      {"comma joins",
       [](int n) { return "SELECT a0.i FROM t a0" + chain(n, "", [](int k) { return ", t a" + num(k); }); },
       std::bind(always, "1", _1), "error -20 O0200"},
      {"UPDATE SET i = i + ...",
       [](int n) { return "UPDATE t SET i = " + chain(n, "i", [](int) { return " + 0 * i"; }) + " WHERE i = 1"; },
       nullptr},
      {"INSERT VALUES (...)",
       [](int n) { return "INSERT INTO t SELECT " + nest(n, "ABS(", "i", ")") + ", s FROM t WHERE i = 0"; }, nullptr},
  };
  return kShapes;
}

// The first column of the first row, or "" with no row.
std::string firstValue(const Rows& rows) {
  if (rows.empty()) return "";
  const std::string& r = rows[0];
  return r.substr(0, r.find('|'));
}

class DeepStatements : public DbaDb {
 protected:
  void SetUp() override {
    DbaDb::SetUp();
    if (HasFatalFailure()) return;
    Session s(dba_);
    ASSERT_GE(s.command("CREATE TABLE t (i INTEGER, s VARCHAR(20))"), 0) << s.diag();
    ASSERT_GE(s.command("INSERT INTO t VALUES (1, 'a')"), 0) << s.diag();
    ASSERT_GE(s.commit(), 0);
  }
  // Runs one statement of the shape: its value, or its refusal as too
  // complex (or by the shape's own limit); then the same session's next
  // statement runs. mustRun: it may not be refused.
  static void runOne(Session& s, const Shape& sh, int n, bool mustRun) {
    const std::string what = std::string(sh.name) + " n=" + std::to_string(n);
    SCOPED_TRACE(what);
    const std::string sql = sh.sql(n);
    if (!sh.value) {
      const int64_t rc = s.command(sql);
      const std::string d = rc < 0 ? "error " + std::to_string(rc) + " " + s.diag() : "";
      if (mustRun || rc >= 0)
        EXPECT_GE(rc, 0) << d;
      else
        EXPECT_TRUE(d.rfind(kTooComplex, 0) == 0 || (sh.otherLimit && d.rfind(sh.otherLimit, 0) == 0)) << d.substr(0, 200);
    } else {
      const Rows got = s.rows(sql);
      const bool refused = !got.empty() && got[0].rfind("error ", 0) == 0;
      if (refused && !mustRun)
        EXPECT_TRUE(got[0].rfind(kTooComplex, 0) == 0 || (sh.otherLimit && got[0].rfind(sh.otherLimit, 0) == 0))
            << got[0].substr(0, 200);
      else
        EXPECT_EQ(firstValue(got), sh.value(n)) << (refused ? got[0].substr(0, 200) : "");
    }
    EXPECT_EQ(s.rows("SELECT COUNT(*) FROM t"), (Rows{"1"}));
    EXPECT_GE(s.rollback(), 0);
  }
  void table(const std::vector<int>& sizes) {
    Session s(dba_);
    for (const Shape& sh : shapes()) {
      for (int n : sizes) runOne(s, sh, n, n <= 10);
    }
  }
};

// Every shape at sizes around the limits of the request's nesting and
// beyond them: the small ones run and give their value, the large ones may
// be refused; the twin runs sizes between and up to 40,000 terms.
TEST_F(DeepStatements, RunOrAreRefusedAsTooComplex) { table({2, 10, 126, 257, 2000}); }

TEST_F(DeepStatements, RunOrAreRefusedAsTooComplexLong) {
  SKIP_UNLESS_LONG();
  table({60, 100, 125, 127, 150, 200, 255, 256, 500, 1000, 5000, 10000, 20000, 40000});
}

// Generated statements: expressions of random operators, functions, CASE,
// sub-queries and predicates, nested to random depths (up to 40,000
// levels). Each runs or fails with an SQL error; the server keeps serving
// the session. A statement is built from the outside in: each level wraps
// the hole left by the one above it, so the generator needs no recursion.
class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}
  std::string statement() {
    const int levels = pick({3, 30, 120, 300, 1000, 5000, 40000});
    std::string head, tail;
    bool value;  // the hole is a value, else a condition
    switch (rng_() % 4) {
      case 0: head = "SELECT "; tail = " FROM t"; value = true; break;
      case 1: head = "SELECT i FROM t WHERE "; value = false; break;
      case 2: head = "SELECT COUNT(*) FROM t WHERE "; tail = " GROUP BY s"; value = false; break;
      default: head = "UPDATE t SET i = "; tail = " WHERE i = 1"; value = true; break;
    }
    std::string open;
    std::vector<const char*> closes;
    for (int k = 0; k < levels; k++) {
      const Wrap& w = value ? kValues[rng_() % std::size(kValues)] : kConditions[rng_() % std::size(kConditions)];
      open += w.open;
      closes.push_back(w.close);
      value = w.innerValue;
    }
    std::string s = head + open + (value ? "i" : "i = 1");
    for (auto c = closes.rbegin(); c != closes.rend(); ++c) s += *c;
    return s + tail;
  }

 private:
  struct Wrap {
    const char* open;
    const char* close;
    bool innerValue;
  };
  static constexpr Wrap kValues[] = {
      {"", " + i", true},
      {"i * (", ")", true},
      {"ABS(", ")", true},
      {"(", ")", true},
      {"CASE WHEN ", " THEN i ELSE 0 END", false},
      {"CASE WHEN i = 1 THEN ", " ELSE 0 END", true},
      {"(SELECT ", " FROM t)", true},
      {"COALESCE(", ", 0)", true},
      {"-(", ")", true},
      {"LENGTH(s || CAST(", " AS VARCHAR(20)))", true},
  };
  static constexpr Wrap kConditions[] = {
      {"", " OR i = 1", false},
      {"i <> 5 AND ", "", false},
      {"NOT (", ")", false},
      {"EXISTS (SELECT * FROM t WHERE ", ")", false},
      {"i IN (SELECT i FROM t WHERE ", ")", false},
      {"", " > 0", true},
      {"(", ")", false},
      {"i BETWEEN 0 AND ", "", true},
  };
  int pick(std::initializer_list<int> v) { return *(v.begin() + rng_() % v.size()); }
  std::mt19937_64 rng_;
};

TEST_F(DeepStatements, GeneratedDeepAndLongStatementsEndNoServerLong) {
  LONG_RUN_ROUNDS(rounds, 400);
  const uint64_t seed = long_seed(376);
  Generator g(seed);
  Session s(dba_);
  int refused = 0, ran = 0;
  for (int r = 0; r < rounds; r++) {
    const std::string sql = g.statement();
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(r) + ": " + sql.substr(0, 120));
    (s.command(sql) < 0 ? refused : ran)++;
    s.rollback();
    ASSERT_EQ(s.rows("SELECT COUNT(*) FROM t"), (Rows{"1"}));
  }
  // Both outcomes occur: the run reached past the limits and stayed within them.
  EXPECT_GT(refused, 0);
  EXPECT_GT(ran, 0);
}

}  // namespace
