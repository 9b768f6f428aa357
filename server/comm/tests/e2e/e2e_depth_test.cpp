// Statements nested or long up to what the parser takes, sent by a user to
// corvaned over the client library: each answers its row or is refused (as
// too complex, or by a limit of its own), within a generous bound, and the
// session goes on. Shared operands (COALESCE, NULLIF, NVL, IFNULL,
// GREATEST) nest to the parser's stack (500 entries); chains and lists run
// to 100,000 terms (the parser has no length limit). The Long twin runs
// every size; with CORVANE_E2E_TIMES set it prints each statement's time.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

using e2e::Result;
using e2e::Server;
using e2e::ServerFolder;
using e2e::Session;

std::string nest(int n, const std::string& open, const std::string& inner, const std::string& close) {
  std::string s;
  for (int k = 0; k < n; k++) s += open;
  s += inner;
  for (int k = 0; k < n; k++) s += close;
  return s;
}
std::string chain(int n, const std::string& first, const std::function<std::string(int)>& next) {
  std::string s = first;
  for (int k = 1; k < n; k++) s += next(k);
  return s;
}
std::string num(int k) { return std::to_string(k); }

// Under the sanitizers the longest lists take hundreds of times the
// optimised build's time (an IN list of 100,000: 95 s against 0.3 s).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSanitizerFactor = 10;
#else
constexpr double kSanitizerFactor = 1;
#endif

// A shape over table t of the one row (1, 'a'): its text at size n, the
// first value it gives when it runs, and the refusals it may meet.
struct Shape {
  const char* name;
  bool nested;  // sizes up to the parser's stack; else chains up to 100,000
  std::function<std::string(int)> sql;
  std::function<std::string(int)> value;  // null: a data change
  std::vector<std::string> refusals = {"54001"};
  // The largest size of a shape as wide as it is long: a result of n columns
  // costs the run time superlinear in n (the engine's attributes), which is
  // not what this table measures (0: none).
  int cap = 0;
};

const std::vector<Shape>& shapes() {
  const auto one = [](int) { return std::string("1"); };
  static const std::vector<Shape> kShapes = {
      {"COALESCE(COALESCE(...))", true, [](int n) { return "SELECT " + nest(n, "COALESCE(", "i", ", 0)") + " FROM t"; }, one},
      {"NULLIF(NULLIF(...))", true, [](int n) { return "SELECT " + nest(n, "NULLIF(", "i", ", 0)") + " FROM t"; }, one},
      {"NVL(NVL(...))", true, [](int n) { return "SELECT " + nest(n, "NVL(", "i", ", 0)") + " FROM t"; }, one},
      {"IFNULL(IFNULL(...))", true, [](int n) { return "SELECT " + nest(n, "IFNULL(", "i", ", 0)") + " FROM t"; }, one},
      {"GREATEST(GREATEST(...))", true, [](int n) { return "SELECT " + nest(n, "GREATEST(", "i", ", 0)") + " FROM t"; },
       one},
      {"DECODE(DECODE(...))", true, [](int n) { return "SELECT " + nest(n, "DECODE(", "i", ", 1, 1, 0)") + " FROM t"; },
       one},
      {"CASE in CASE", true,
       [](int n) { return "SELECT " + nest(n, "CASE WHEN i = 0 THEN 0 ELSE ", "i", " END") + " FROM t"; }, one},
      {"ABS(ABS(...))", true, [](int n) { return "SELECT " + nest(n, "ABS(", "i", ")") + " FROM t"; }, one},
      {"scalar sub-queries", true, [](int n) { return "SELECT " + nest(n, "(SELECT ", "i", " FROM t)") + " FROM t"; },
       one},
      {"i + i + ...", false, [](int n) { return "SELECT " + chain(n, "i", [](int) { return " + i"; }) + " FROM t"; }, num,
       {"54001", "Q0301"}},
      {"SUM(i + i + ...)", false,
       [](int n) { return "SELECT SUM(" + chain(n, "i", [](int) { return " + i"; }) + ") FROM t"; }, num,
       {"54001", "Q0301"}},
      {"UPDATE SET i = i + ...", false,
       [](int n) { return "UPDATE t SET i = " + chain(n, "i", [](int) { return " + 0 * i"; }) + " WHERE i = 1"; },
       nullptr, {"54001", "Q0301"}},
      {"i + k, ... listed", false,
       [](int n) { return "SELECT " + chain(n, "i + 0", [](int k) { return ", i + " + num(k); }) + " FROM t"; }, one,
       {"54001"}, 2000},
      {"COALESCE(i, k), ... listed", false,
       [](int n) { return "SELECT " + chain(n, "COALESCE(i, 0)", [](int k) { return ", COALESCE(i, " + num(k) + ")"; }) +
                          " FROM t"; },
       one, {"54001"}, 300},
      {"OR chain", false,
       [](int n) { return "SELECT i FROM t WHERE " + chain(n, "i = 0", [](int k) { return " OR i = " + num(k); }); },
       [](int n) { return std::string(n > 1 ? "1" : ""); }},
      {"IN list", false,
       [](int n) { return "SELECT i FROM t WHERE i IN (" + chain(n, "0", [](int k) { return ", " + num(k); }) + ")"; },
       [](int n) { return std::string(n > 1 ? "1" : ""); }},
      {"s || s || ...", false, [](int n) { return "SELECT " + chain(n, "s", [](int) { return " || s"; }) + " FROM t"; },
       [](int n) { return std::string(static_cast<size_t>(n), 'a'); }, {"54001", "22501"}},
  };
  return kShapes;
}

class E2eDepth : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<ServerFolder>();
    setenv("CORVANE", folder_->corvaneVariable().c_str(), 1);
    CliConfigCacheReset();
    server_ = std::make_unique<Server>(*folder_);
    std::string why;
    ASSERT_TRUE(server_->start(&why)) << why;
    ASSERT_EQ(s_.login("DBA", "", &why), 0) << why;
    for (const char* sql : {"CREATE TABLE t (i INTEGER, s VARCHAR(20))", "INSERT INTO t VALUES (1, 'a')"})
      ASSERT_GE(s_.run(sql).rc, 0) << sql;
    ASSERT_EQ(s_.commit(&why), 0) << why;
  }
  void TearDown() override {
    s_.logout();
    CliTerminate();
    if (server_ && server_->running()) {
      EXPECT_EQ(server_->stop(SIGTERM), 0) << server_->standardError();
    }
  }
  // Every shape at the sizes of its kind: each statement answers its value
  // or one of the shape's refusals within `bound` seconds (the size 2 always
  // answers), and the session's next statement runs.
  void table(const std::vector<int>& nested, const std::vector<int>& chains, double bound) {
    const bool show = std::getenv("CORVANE_E2E_TIMES") != nullptr;
    for (const Shape& sh : shapes()) {
      int last = 0;
      for (int n : sh.nested ? nested : chains) {
        if (sh.cap > 0 && n > sh.cap) n = sh.cap;
        if (n == last) continue;
        last = n;
        SCOPED_TRACE(std::string(sh.name) + " n=" + std::to_string(n));
        const std::string sql = sh.sql(n);
        const auto begun = std::chrono::steady_clock::now();
        const Result r = s_.run(sql);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        const bool refused = r.rc < 0 || r.fetchRc < 0;
        const std::string state = r.rc < 0 ? r.state : r.fetchState;
        if (show)
          std::printf("| %s | %d | %zu | %.3f | %s |\n", sh.name, n, sql.size(), seconds,
                      refused ? state.c_str() : "answered");
        EXPECT_LT(seconds, bound);
        if (refused) {
          EXPECT_NE(n, 2) << state << " " << r.error << r.fetchError;
          bool known = false;
          for (const std::string& k : sh.refusals) known = known || state == k;
          EXPECT_TRUE(known) << state << " " << r.error << r.fetchError;
        } else if (sh.value) {
          const std::string first = r.data.empty() || r.data[0].empty() ? "" : r.data[0][0];
          EXPECT_EQ(first, sh.value(n));
        }
        s_.rollback();
        EXPECT_EQ(e2e::Rows(s_.run("SELECT COUNT(*) FROM t")), "1");
      }
    }
  }
  std::unique_ptr<ServerFolder> folder_;
  std::unique_ptr<Server> server_;
  Session s_;
};

// The sizes where the work before the answer grew exponentially (shared
// operands 14 and 20 deep: seconds, then minutes) or cubically (chains of
// 10,000 terms: about ten seconds), and the parser's stack.
TEST_F(E2eDepth, NestedAndLongStatementsAnswerOrAreRefusedAtOnce) {
  table({2, 14, 20, 499}, {2, 10000}, 10 * kSanitizerFactor);
}

TEST_F(E2eDepth, NestedAndLongStatementsAnswerOrAreRefusedAtOnceLong) {
  table({2, 8, 9, 10, 11, 12, 16, 20, 40, 100, 200, 400, 499, 600}, {2, 100, 1000, 5000, 10000, 20000, 40000, 100000},
        30 * kSanitizerFactor);
}

}  // namespace
