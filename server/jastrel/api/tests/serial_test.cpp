// Serializable sessions that change the same rows at once, through the
// request entry over the real layers: every commit that returns is in the
// result, and a commit that would lose another's change is refused with
// 40001 (the client retries). Also two inserts into a keyed table at once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "server/jastrel/api/testing/realdb.h"

namespace {

using namespace api_test;

// The build runs this one after linking, so that the tests find the seed.
TEST(Seed, IsMadeOnce) { EXPECT_FALSE(seedFolder().empty()); }

// The server's four user slots: the DBA's session and three more.
constexpr int kSessions = 4;

class Serializable : public DbaDb {
 protected:
  void SetUp() override {
    DbaDb::SetUp();
    if (HasFatalFailure()) return;
    receipts_.push_back(dba_);
    for (int i = 1; i < kSessions; i++) {
      const int64_t r = server_->login("DBA", "");
      ASSERT_GE(r, 0) << server_->hard();
      ASSERT_GE(server_->open(r), 0) << server_->hard();
      receipts_.push_back(r);
    }
  }
  void setUp(const std::vector<std::string>& statements) {
    Session u(dba_);
    for (const std::string& sql : statements) ASSERT_GE(u.command(sql), 0) << sql << ": " << u.diag();
    ASSERT_GE(u.commit(), 0) << u.diag();
    // The other sessions' transactions begin after it.
    for (int64_t r : receipts_) Session(r).rollback();
  }

  // Every session runs its transaction `rounds` times (the statements of
  // txn(session), then a commit), each again after a refusal with 40001
  // until it commits. Any other failure, or a row count other than the
  // statement's want (-1: any), fails the test. The commits per session.
  using Txn = std::function<std::vector<std::pair<std::string, int64_t>>(int session)>;
  std::vector<int> hammer(int rounds, const Txn& txn) {
    std::vector<int> commits(kSessions, 0);
    std::vector<std::string> faults(kSessions);
    std::vector<std::thread> threads;
    for (int id = 0; id < kSessions; id++)
      threads.emplace_back([&, id] {
        Session s(receipts_[static_cast<size_t>(id)]);
        int retries = 0;
        for (int round = 0; round < rounds && faults[id].empty();) {
          bool refused = false;
          for (const auto& [sql, want] : txn(id)) {
            const int64_t rc = s.command(sql);
            const std::string why = rc < 0 ? s.diag() : "";
            if (rc < 0 && why.starts_with("40001")) {
              refused = true;
              break;
            }
            if (rc < 0 || (want >= 0 && s.last().stApiCA.lRowCount != want)) {
              faults[id] = sql + ": " + std::to_string(rc) + " rows " + std::to_string(s.last().stApiCA.lRowCount) +
                           " " + why;
              break;
            }
          }
          if (!faults[id].empty()) break;
          if (!refused) {
            const int64_t rc = s.commit();
            if (rc >= 0) {
              commits[static_cast<size_t>(id)]++;
              round++;
              continue;
            }
            const std::string why = s.diag();
            if (!why.starts_with("40001")) {
              faults[id] = "commit: " + std::to_string(rc) + " " + why;
              break;
            }
          }
          s.rollback();
          // Each refusal is another's commit; a bound keeps a livelock from
          // hanging the test.
          if (++retries > 50 * rounds * kSessions) faults[id] = "no progress";
        }
      });
    for (std::thread& t : threads) t.join();
    for (int id = 0; id < kSessions; id++) EXPECT_EQ(faults[static_cast<size_t>(id)], "") << "session " << id;
    return commits;
  }
  static int total(const std::vector<int>& commits) {
    int n = 0;
    for (int c : commits) n += c;
    return n;
  }
  Rows rows(const std::string& sql) {
    Session u(dba_);
    Rows r = u.rows(sql);
    u.rollback();
    return r;
  }
  std::vector<int64_t> receipts_;
};

constexpr int kRounds = 3, kLongRounds = 25;

// One counter row beside another, incremented by every session through
// one statement form: by a column, by its key, through a sub-query in the
// value or in the condition, every row.
struct Increment {
  const char* table;
  const char* increment;
};
const Increment kIncrements[] = {
    {"CREATE TABLE ctr (id INTEGER NOT NULL, n INTEGER)", "UPDATE ctr SET n = n + 1 WHERE id = 1"},
    {"CREATE TABLE ctr (id INTEGER NOT NULL PRIMARY KEY, n INTEGER)", "UPDATE ctr SET n = n + 1 WHERE id = 1"},
    {"CREATE TABLE ctr (id INTEGER NOT NULL, n INTEGER)",
     "UPDATE ctr SET n = (SELECT MAX(n) FROM ctr WHERE id = 1) + 1 WHERE id = 1"},
    {"CREATE TABLE ctr (id INTEGER NOT NULL, n INTEGER)",
     "UPDATE ctr SET n = n + 1 WHERE id IN (SELECT id FROM ctr WHERE n >= 0 AND id < 2)"},
    {"CREATE TABLE ctr (id INTEGER NOT NULL, n INTEGER)", "UPDATE ctr SET n = n + 1"},
};

// The parameter is the form's index (test names end in it).
class Counter : public Serializable, public ::testing::WithParamInterface<int> {
 protected:
  void incrementBy(int rounds) {
    const Increment& c = kIncrements[GetParam()];
    SCOPED_TRACE(c.increment);
    ASSERT_NO_FATAL_FAILURE(setUp({c.table, "INSERT INTO ctr VALUES (1, 0)", "INSERT INTO ctr VALUES (2, 0)"}));
    const bool all = !strstr(c.increment, "WHERE");
    const int commits = total(hammer(rounds, [&](int) -> std::vector<std::pair<std::string, int64_t>> {
      return {{c.increment, all ? 2 : 1}};
    }));
    EXPECT_EQ(commits, rounds * kSessions);
    const std::string n = std::to_string(commits);
    EXPECT_EQ(rows("SELECT n FROM ctr ORDER BY id"), (Rows{n, all ? n : "0"}));
  }
};

TEST_P(Counter, NoIncrementIsLost) { incrementBy(kRounds); }
TEST_P(Counter, NoIncrementIsLostLong) { incrementBy(kLongRounds); }

INSTANTIATE_TEST_SUITE_P(Forms, Counter, ::testing::Range(0, static_cast<int>(std::size(kIncrements))));

// Two rows changed by each transaction, half of the sessions in one order
// and half in the other: no increment is lost and none waits for another.
TEST_F(Serializable, TwoRowsInOppositeOrdersLoseNothing) {
  ASSERT_NO_FATAL_FAILURE(setUp({"CREATE TABLE acct (id INTEGER NOT NULL PRIMARY KEY, bal INTEGER)",
                                 "INSERT INTO acct VALUES (1, 100)", "INSERT INTO acct VALUES (2, 100)"}));
  const std::string one = "UPDATE acct SET bal = bal + 10 WHERE id = 1";
  const std::string two = "UPDATE acct SET bal = bal - 10 WHERE id = 2";
  const int commits = total(hammer(kRounds, [&](int session) -> std::vector<std::pair<std::string, int64_t>> {
    if (session % 2) return {{two, 1}, {one, 1}};
    return {{one, 1}, {two, 1}};
  }));
  EXPECT_EQ(commits, kRounds * kSessions);
  EXPECT_EQ(rows("SELECT id, bal FROM acct ORDER BY id"),
            (Rows{"1|" + std::to_string(100 + 10 * commits), "2|" + std::to_string(100 - 10 * commits)}));
}

// One row that every session deletes and puts back: a delete that another
// session's delete overtook is refused, so the table never holds two.
TEST_F(Serializable, ADeleteThatLostItsRowIsRefused) {
  ASSERT_NO_FATAL_FAILURE(setUp({"CREATE TABLE box (n INTEGER)", "INSERT INTO box VALUES (0)"}));
  const int commits = total(hammer(kRounds, [&](int session) -> std::vector<std::pair<std::string, int64_t>> {
    return {{"DELETE FROM box", 1}, {"INSERT INTO box VALUES (" + std::to_string(session) + ")", 1}};
  }));
  EXPECT_EQ(commits, kRounds * kSessions);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM box"), Rows{"1"});
}

// Two sessions, each reading what the other writes, in one order of
// statements and commits: the second commit is refused, as no serial order
// gives both results.
TEST_F(Serializable, EachReadingWhatTheOtherWritesCommitsOnce) {
  struct Case {
    const char* first;
    const char* second;
    Rows after;  // p's a and b, q's v after the first commit alone
  };
  const Case cases[] = {
      {"UPDATE p SET a = b + 1 WHERE k = 1", "UPDATE p SET b = a + 1 WHERE k = 1", {"1|0", "5"}},
      {"UPDATE p SET a = b + 1", "UPDATE p SET b = a + 1", {"1|0", "5"}},
      {"UPDATE p SET a = (SELECT MAX(v) FROM q) WHERE k = 1", "UPDATE q SET v = (SELECT MAX(a) FROM p) + 1",
       {"5|0", "5"}},
      {"UPDATE p SET a = (SELECT MAX(v) FROM q)", "UPDATE q SET v = (SELECT MAX(a) FROM p WHERE k = 1) + 1",
       {"5|0", "5"}},
      {"DELETE FROM q WHERE v > (SELECT MAX(b) FROM p)", "UPDATE p SET b = (SELECT MAX(v) FROM q) + 1", {"0|0", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    ASSERT_NO_FATAL_FAILURE(setUp({"CREATE TABLE p (k INTEGER NOT NULL, a INTEGER, b INTEGER)",
                                   "CREATE TABLE q (v INTEGER)", "INSERT INTO p VALUES (1, 0, 0)",
                                   "INSERT INTO q VALUES (5)"}));
    Session x(receipts_[1]), y(receipts_[2]);
    ASSERT_GE(x.command(c.first), 0) << x.diag();
    ASSERT_GE(y.command(c.second), 0) << y.diag();
    EXPECT_GE(x.commit(), 0) << x.diag();
    EXPECT_LT(y.commit(), 0);
    EXPECT_TRUE(y.diag().starts_with("40001")) << y.diag();
    y.rollback();
    Rows got = rows("SELECT a, b FROM p"), v = rows("SELECT v FROM q");
    got.insert(got.end(), v.begin(), v.end());
    if (v.empty()) got.push_back("");
    EXPECT_EQ(got, c.after);
    ASSERT_NO_FATAL_FAILURE(setUp({"DROP TABLE p", "DROP TABLE q"}));
  }
}

// Two sessions insert into a keyed table, each before the other commits:
// the second commit is refused, for the same key (a duplicate) and for
// another one (the insert read the whole key column), and the first
// session's row is the one left.
TEST_F(Serializable, TwoInsertsIntoAKeyCommitOnce) {
  struct Case {
    const char* table;
    const char* second;
  };
  const Case cases[] = {
      {"CREATE TABLE uk (k INTEGER NOT NULL PRIMARY KEY, v INTEGER)", "INSERT INTO uk VALUES (7, 2)"},
      {"CREATE TABLE uk (k INTEGER NOT NULL, v INTEGER, CONSTRAINT uk_k UNIQUE (k))", "INSERT INTO uk VALUES (7, 2)"},
      {"CREATE TABLE uk (k INTEGER NOT NULL PRIMARY KEY, v INTEGER)", "INSERT INTO uk VALUES (8, 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " / " + c.second);
    ASSERT_NO_FATAL_FAILURE(setUp({c.table}));
    Session a(receipts_[1]), b(receipts_[2]);
    ASSERT_GE(a.command("INSERT INTO uk VALUES (7, 1)"), 0) << a.diag();
    ASSERT_GE(b.command(c.second), 0) << b.diag();
    EXPECT_GE(a.commit(), 0) << a.diag();
    EXPECT_LT(b.commit(), 0);
    EXPECT_TRUE(b.diag().starts_with("40001")) << b.diag();
    b.rollback();
    EXPECT_EQ(rows("SELECT k, v FROM uk"), Rows{"7|1"});
    ASSERT_NO_FATAL_FAILURE(setUp({"DROP TABLE uk"}));
  }
}

}  // namespace
