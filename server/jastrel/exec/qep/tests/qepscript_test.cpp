// The executor's fixed SQL cases, one script file a topic (sql/*.test, the
// format in sqlscript.h), and the differential fuzzer against SQLite: a
// fixed set of seeds here, the long run in its Long twin. Every statement
// goes through the request entry over the real layers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "server/jastrel/exec/qep/qeptokit.h"
#include "server/jastrel/exec/qep/tests/sqlfuzz.h"
#include "server/jastrel/exec/qep/tests/sqlscript.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/util/xtrace.h"

namespace {

namespace fs = std::filesystem;
using namespace api_test;

// The build runs this one after linking, so that the tests find the seed.
TEST(Seed, IsMadeOnce) {
  const std::string seed = seedFolder();
  EXPECT_TRUE(fs::exists(fs::path(seed) / ".." / "ready"));
}

// The scripts' folder: CORVANE_SQL_SCRIPTS names another (a case being
// written, run by itself).
std::string scriptFolder() {
  const char* other = std::getenv("CORVANE_SQL_SCRIPTS");
  return other && *other ? other : QEP_SQL_SCRIPTS;
}

std::vector<std::string> scriptFiles() {
  std::vector<std::string> out;
  for (const fs::directory_entry& e : fs::directory_iterator(scriptFolder()))
    if (e.path().extension() == ".test") out.push_back(e.path().stem().string());
  std::sort(out.begin(), out.end());
  return out;
}

class Scripts : public DbaDb, public testing::WithParamInterface<std::string> {};

// Each record of the file gives its answer in one session, in order; a
// known failure still fails.
TEST_P(Scripts, GiveTheirAnswers) {
  const std::string path = scriptFolder() + "/" + GetParam() + ".test";
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<qep_script::Record> records = qep_script::parse(path, text);
  ASSERT_FALSE(records.empty()) << path;
  Session u(dba_);
  for (const qep_script::Record& r : records) {
    SCOPED_TRACE(GetParam() + ".test:" + std::to_string(r.line) + ": " + r.sql);
    ASSERT_NE(r.kind, "bad") << "malformed record";
    // CORVANE_SQL_TRACE=<bits>: the SQL layer's trace (0x820: the analysed
    // tree and the plan) while each query runs.
    if (const char* bits = std::getenv("CORVANE_SQL_TRACE"); bits && r.kind == "query")
      xTraceLevel = std::strtoll(bits, nullptr, 0);
    const std::string differs = qep_script::check(r, qep_script::run(u, r.sql, r.params));
    xTraceLevel = 0;
    if (!r.known.empty())
      EXPECT_NE(differs, "") << "now gives its answer: drop its mark (" << r.known << ")";
    else
      EXPECT_EQ(differs, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Sql, Scripts, testing::ValuesIn(scriptFiles()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

// The AVG split must give the executor's own average to the last digit,
// which the scripts' comparison of 9 digits would not see: each query of
// averages.test runs with the split and without it, the rows compared as
// sent.
semWalkDir_t noSplit(char*, semNodeType_t, char*, semNodeType_t, XLONG*, semOrder_t, void*) { return semStopDescent; }

using AvgSplit = DbaDb;

TEST_F(AvgSplit, GivesTheExecutorsOwnAverageExactly) {
  const std::string path = scriptFolder() + "/averages.test";
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<qep_script::Record> records = qep_script::parse(path, text);
  ASSERT_FALSE(records.empty()) << path;
  Session u(dba_);
  int compared = 0;
  for (const qep_script::Record& r : records) {
    SCOPED_TRACE("averages.test:" + std::to_string(r.line) + ": " + r.sql);
    if (!r.known.empty()) continue;
    if (r.kind != "query" || r.expect != "rows") {
      qep_script::run(u, r.sql, r.params);
      continue;
    }
    x_semOptPasses.pfnAvgSplit = noSplit;
    const qep_script::Outcome own = qep_script::run(u, r.sql + " ", r.params);
    semOptResetPasses();
    const qep_script::Outcome split = qep_script::run(u, r.sql, r.params);
    ASSERT_EQ(own.error, "");
    EXPECT_EQ(split.error, "");
    std::vector<std::string> a = own.sent, b = split.sent;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    ++compared;
  }
  EXPECT_GT(compared, 10);
}

// The subordinates of a join run its two sides at once; with the first
// side started late, a side that read a map the other makes (a column-less
// COALESCE inside a key once drove on the other side's table) reads it
// unmade (-169 S0202), as it did now and then under load.
struct Late {
  WDBTHREADENTRY fn;
  void* arg;
};
void* lateEntry(void* p) {
  const Late late = *static_cast<Late*>(p);
  delete static_cast<Late*>(p);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  return late.fn(late.arg);
}
std::atomic<int> started{0};
XOSRET firstLate(THREADHANDLE* h, WDBTHREADENTRY fn, uint64_t stack, void* pv, void* arg, const char* name) {
  if (started.fetch_add(1) % 2 != 0) return WdbNamedThreadBegin(h, fn, stack, pv, arg, name);
  auto* late = new Late{fn, arg};
  const XOSRET rc = WdbNamedThreadBegin(h, lateEntry, stack, pv, late, name);
  if (rc != 1) delete late;
  return rc;
}

using Subordinates = DbaDb;

TEST_F(Subordinates, AJoinKeyReadsOnlyItsOwnSidesMaps) {
  Session u(dba_);
  for (const char* sql : {"CREATE TABLE t1 (a1 INTEGER NOT NULL PRIMARY KEY, b1 VARCHAR(8))",
                          "INSERT INTO t1 VALUES (3, 'ab')", "INSERT INTO t1 VALUES (0, 'b')",
                          "CREATE TABLE t2 (a2 INTEGER, b2 VARCHAR(8), c2 INTEGER)",
                          "CREATE TABLE t3 (b3 INTEGER, c3 INTEGER)", "COMMIT"})
    ASSERT_EQ(qep_script::run(u, sql).error, "") << sql;
  qepParaSetStart(firstLate);
  const qep_script::Outcome o = qep_script::run(
      u,
      "SELECT DISTINCT COALESCE(LENGTH(q1.b1), q4.a2), q3.b2 FROM t1 q1, t3 q2, t2 q3, t2 q4, t2 q5, t2 q6 "
      "WHERE q6.a2 = q2.c3 AND -(q2.b3) >= COALESCE(COALESCE(10, 6), (q1.a1 / -2))",
      {}, true);
  qepParaSetStart(nullptr);
  EXPECT_EQ(o.error, "");
  EXPECT_TRUE(o.rows.empty());
  EXPECT_GT(started.load(), 1);  // the sides ran on subordinates
}

using Fuzz = DbaDb;

uint64_t number(const char* name, uint64_t otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : otherwise;
}

std::string failures(const qep_fuzz::Result& r) {
  std::string s;
  for (const std::string& f : r.failures) s += "\n" + f;
  return s;
}

// A fixed set of seeds: the same statements in every run.
TEST_F(Fuzz, StatementsOfFixedSeedsAgreeWithSqlite) {
  Session u(dba_);
  int compared = 0;
  for (uint64_t seed : {1u, 2u, 3u}) {
    qep_fuzz::Options o;
    o.seed = seed;
    o.cases = 2;
    o.statements = 12;
    o.verbose = number("CORVANE_FUZZ_VERBOSE", 0) != 0;
    const qep_fuzz::Result r = qep_fuzz::fuzz(u, o);
    EXPECT_TRUE(r.failures.empty()) << "seed " << seed << ":" << failures(r);
    compared += r.compared;
  }
  EXPECT_GT(compared, 50);
}

// A case makes the same statements alone as after other cases, whatever
// those cases' statements answered.
TEST_F(Fuzz, ACaseMakesTheSameStatementsAloneAsWithinItsRun) {
  Session u(dba_);
  qep_fuzz::Options o;
  o.seed = 1642;
  o.cases = 2;
  o.statements = 3;
  const qep_fuzz::Result whole = qep_fuzz::fuzz(u, o);
  o.firstCase = 1;
  o.cases = 1;
  const qep_fuzz::Result alone = qep_fuzz::fuzz(u, o);
  std::vector<std::string> second;
  for (const std::string& t : whole.tried)
    if (t.rfind("case 1,", 0) == 0) second.push_back(t);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(alone.tried, second);
}

// Thousands of statements (label long; skipped unless CORVANE_LONG=1):
// CORVANE_SEED reproduces a run, CORVANE_FUZZ_CASES sets its schemas (300
// by default, 20 statements each), CORVANE_FUZZ_FIRST the number of the
// first (a failure names its case: that seed and first with one case run it
// alone), CORVANE_FUZZ_EVERY=1 makes the shapes
// that end the process too, CORVANE_FUZZ_VERBOSE=1 prints each statement.
TEST_F(Fuzz, RandomStatementsAgreeWithSqliteLong) {
  if (!number("CORVANE_LONG", 0)) GTEST_SKIP() << "set CORVANE_LONG=1";
  qep_fuzz::Options o;
  o.seed = number("CORVANE_SEED", static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  o.firstCase = static_cast<int>(number("CORVANE_FUZZ_FIRST", 0));
  o.cases = static_cast<int>(number("CORVANE_FUZZ_CASES", 300));
  o.statements = 20;
  o.skip = number("CORVANE_FUZZ_EVERY", 0) != 0 ? std::set<qep_fuzz::Shape>{} : qep_fuzz::kEndTheProcess;
  o.verbose = number("CORVANE_FUZZ_VERBOSE", 0) != 0;
  std::printf("CORVANE_SEED=%llu\n", static_cast<unsigned long long>(o.seed));
  Session u(dba_);
  const qep_fuzz::Result r = qep_fuzz::fuzz(u, o);
  std::printf("compared %d, refused %d, failed %zu\n", r.compared, r.refused, r.failures.size());
  for (const auto& [why, n] : r.refusals)
    std::printf("  refused %5d: %s\n    first %s\n", n, why.empty() ? "(by SQLite)" : why.c_str(),
                r.firstRefused.at(why).c_str());
  EXPECT_TRUE(r.failures.empty()) << "CORVANE_SEED=" << o.seed << failures(r);
}

}  // namespace
