// A prepared statement executed again and again while it stays open, as a
// client re-executes one in a loop, through the request entry: every run
// answers as a fresh statement does, and the session's temporary pool holds
// one run's objects, not every earlier run's; another open query keeps its
// own throughout.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {

using namespace api_test;

class Rerun : public DbaDb {
 protected:
  void SetUp() override {
    DbaDb::SetUp();
    if (HasFatalFailure()) return;
    Session u(dba_);
    ASSERT_GE(u.command("CREATE TABLE t (id INTEGER, g INTEGER, v INTEGER)"), 0) << u.diag();
    ASSERT_GE(u.command("CREATE TABLE d (g INTEGER, name VARCHAR(8))"), 0) << u.diag();
    for (int i = 1; i <= 40; i++)
      ASSERT_GE(u.command("INSERT INTO t VALUES (" + std::to_string(i) + ", " + std::to_string(i % 4) + ", " +
                          std::to_string(i * 7 % 23) + ")"),
                0)
          << u.diag();
    for (int g = 0; g < 4; g++)
      ASSERT_GE(u.command("INSERT INTO d VALUES (" + std::to_string(g) + ", 'n" + std::to_string(g % 3) + "')"), 0)
          << u.diag();
    ASSERT_GE(u.commit(), 0);
  }
  // The pool's objects in use now, of the DBA's session.
  int64_t inUse() {
    envblock env;
    xinitenv(&env);
    for (int64_t i = 0; i < x_startup.maxusers; i++)
      if (receiptOf(x_active[i]).load() == dba_) env.xactive = &x_active[i];
    EXPECT_NE(env.xactive, nullptr);
    const TempPoolCounts c = TempPoolCount(&env);
    return c.domsInUse + c.relsInUse + c.attsInUse + c.selsInUse;
  }
};

// The rows of an open query fetched from where it stands, as "v|v" lines.
std::vector<std::string> fetchRest(Session& u, int64_t qd, int64_t most = 1000) {
  Area cols(8);
  EXPECT_GE(u.onQuery(27, qd, cols.d()), 0);
  Area row(cols.d()->sqld);
  row.asRead(cols);
  std::vector<std::string> out;
  for (int64_t k = 0; k < most; k++) {
    const int64_t rc = u.onQuery(4, qd, row.d());
    if (rc != 0) {
      if (rc != 100) out.push_back("fetch rc " + std::to_string(rc) + " " + u.diag());
      break;
    }
    std::string line;
    for (int i = 0; i < cols.d()->sqld; i++) line += (i ? "|" : "") + row.text(i);
    out.push_back(line);
  }
  return out;
}

TEST_F(Rerun, EachRunAnswersAndThePoolHoldsOneRun) {
  // A grouping, a join, a sort with FETCH FIRST, a window, a subquery; ? is
  // the run's bound on v.
  const char* const statements[] = {
      "SELECT g, COUNT(*), SUM(v) FROM t WHERE v >= ? GROUP BY g",
      "SELECT d.name, COUNT(*), SUM(t.v) FROM t JOIN d ON t.g = d.g WHERE t.v >= ? GROUP BY d.name",
      "SELECT id, v FROM t WHERE v >= ? ORDER BY v DESC, id FETCH FIRST 4 ONLY",
      "SELECT id, ROW_NUMBER() OVER (PARTITION BY g ORDER BY v, id) FROM t WHERE v >= ?",
      "SELECT id FROM t WHERE g IN (SELECT g FROM d WHERE name <> 'n1') AND v > (SELECT AVG(v) FROM t WHERE v >= ?)",
  };
  constexpr int kRuns = 6;
  Session u(dba_);
  // Another query open throughout, one row fetched before the runs.
  const int64_t other = u.command("SELECT id, v FROM t WHERE g = 1 ORDER BY id");
  ASSERT_GE(other, 0) << u.diag();
  const std::vector<std::string> otherFirst = fetchRest(u, other, 1);
  ASSERT_EQ(otherFirst, (std::vector<std::string>{"1|7"}));
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    const int64_t q = u.prepare(sql);
    ASSERT_GE(q, 0) << u.diag();
    std::vector<int64_t> held;
    for (int run = 0; run < kRuns; run++) {
      const int64_t bound = run % 3 * 5;
      ASSERT_EQ(u.execute(q, {{2, raw<int64_t>(bound)}}), q) << u.diag();
      const std::vector<std::string> got = fetchRest(u, q);
      std::string fresh = sql;
      fresh.replace(fresh.find('?'), 1, std::to_string(bound));
      const std::vector<std::string> want = u.rows(fresh);
      if (std::string(sql).find("ORDER BY v DESC") != std::string::npos) {
        EXPECT_EQ(got, want) << "run " << run;
      } else {
        EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()),
                  std::multiset<std::string>(want.begin(), want.end()))
            << "run " << run;
      }
      EXPECT_FALSE(got.empty()) << "run " << run;
      held.push_back(inUse());
    }
    // The same bound twice, so the same plan path: as many objects each time.
    for (int run = 3; run < kRuns; run++) EXPECT_EQ(held[static_cast<size_t>(run)], held[static_cast<size_t>(run - 3)]) << "run " << run;
    // Closed while the other query stays open: its objects go back.
    EXPECT_GE(u.onQuery(1, q), 0);
    EXPECT_LT(inUse(), held.back());
  }
  std::vector<std::string> want;
  for (int id = 5; id <= 40; id += 4) want.push_back(std::to_string(id) + "|" + std::to_string(id * 7 % 23));
  EXPECT_EQ(fetchRest(u, other), want);
  EXPECT_GE(u.onQuery(1, other), 0);
}

// Data changes, one prepared and executed again, others each a command of
// its own, while a query stays open: each gives back its temporaries.
TEST_F(Rerun, DataChangesBesideAnOpenQueryGiveTheirsBack) {
  Session u(dba_);
  ASSERT_GE(u.command("CREATE TABLE s (g INTEGER, total INTEGER)"), 0) << u.diag();
  const int64_t other = u.command("SELECT id FROM t WHERE g = 2 ORDER BY id");
  ASSERT_GE(other, 0) << u.diag();
  ASSERT_EQ(fetchRest(u, other, 1), (std::vector<std::string>{"2"}));
  const char* const change = "INSERT INTO s SELECT g, SUM(v) FROM t WHERE v >= ? GROUP BY g";
  const int64_t q = u.prepare(change);
  ASSERT_GE(q, 0) << u.diag();
  std::vector<int64_t> held;
  for (int run = 0; run < 4; run++) {
    ASSERT_GE(u.execute(q, {{2, raw<int64_t>(run)}}), 0) << u.diag();
    held.push_back(inUse());
    ASSERT_GE(u.command("UPDATE s SET total = total + 1 WHERE g IN (SELECT g FROM d WHERE name = 'n0')"), 0)
        << u.diag();
    ASSERT_GE(u.command("INSERT INTO s SELECT g, COUNT(*) FROM t WHERE v < 5 GROUP BY g"), 0) << u.diag();
    held.push_back(inUse());
  }
  // The first round's commands take a few objects once (14 here) that
  // stay; from then on every round holds as many as the one before.
  for (size_t k = 4; k < held.size(); k++) EXPECT_EQ(held[k], held[k - 2]) << "step " << k;
  // Four groups a run of each insert.
  EXPECT_EQ(u.rows("SELECT COUNT(*) FROM s"), (std::vector<std::string>{"32"}));
  // Every row of the open query, after the changes beside it.
  std::vector<std::string> want;
  for (int id = 6; id <= 40; id += 4) want.push_back(std::to_string(id));
  EXPECT_EQ(fetchRest(u, other), want);
  EXPECT_GE(u.onQuery(1, q), 0);
  EXPECT_GE(u.onQuery(1, other), 0);
}

}  // namespace
