// The column-wise load end to end: a load begun on one session, its columns
// sent at once from column-load connections of the client library on
// threads of their own, ended with commit and read back; the refusals of
// the column blocks and of the load's end, each rolling the load back; and
// loads of every path (row-wise, column-wise, three-phase) failed or
// abandoned by a logout or a kill, which leave no rows.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/library/engapi.h"
#include "client/library/session/clisession.h"
#include "client/library/support/cliinternal.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

using e2e::Result;
using e2e::Rows;
using e2e::Server;
using e2e::ServerFolder;
using e2e::Session;

// Runs under ThreadSanitizer too (the server built for it): the fixture's
// name is not one of the phase's skipped ones.
class E2eColumnLoad : public ::testing::Test {
 public:
  void SetUp() override {
    folder = std::make_unique<ServerFolder>(false);
    setenv("CORVANE", folder->corvaneVariable().c_str(), 1);
    CliConfigCacheReset();
    server = std::make_unique<Server>(*folder);
    std::string why;
    ASSERT_TRUE(server->start(&why)) << why;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  }
  void TearDown() override {
    s.logout();
    CliTerminate();
    if (server && server->running()) {
      EXPECT_EQ(server->stop(SIGTERM), 0) << server->standardError();
    }
  }
  static void ran(Session& on, const std::string& text, int64_t rows = -2) {
    Result r = on.run(text);
    EXPECT_GE(r.rc, 0) << text << ": " << r.state << " " << r.error;
    if (rows != -2) {
      EXPECT_EQ(r.rows, rows) << text;
    }
  }
  std::string answer(const std::string& text) {
    Result r = s.run(text);
    EXPECT_GE(r.rc, 0) << text << ": " << r.state << " " << r.error;
    EXPECT_EQ(r.fetchRc, 0) << text << ": " << r.fetchState << " " << r.fetchError;
    return Rows(r);
  }
  // Sends one column's values in blocks on connection `column`, then its end.
  static int32_t sendColumn(Session& loading, uint32_t column, int32_t position, int32_t width,
                            const std::vector<std::string>& values, size_t block, std::string* why) {
    for (size_t first = 0; first < values.size(); first += block) {
      const size_t n = std::min(block, values.size() - first);
      std::vector<std::string> part(values.begin() + static_cast<long>(first),
                                    values.begin() + static_cast<long>(first + n));
      if (const int32_t rc = loading.loadColumn(column, position, width, part, why); rc < 0) return rc;
    }
    return loading.loadColumn(column, position, width, {}, why);
  }
  std::unique_ptr<ServerFolder> folder;
  std::unique_ptr<Server> server;
  Session s;
};

std::string dateOf(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "+2026%02d%02d", i % 12 + 1, i % 28 + 1);
  return text;
}

// Four columns from four column-load connections at once, in blocks; the
// two columns that received nothing take their default and NULL; every
// row's values stay together, and each column reads back through a list
// reader after the load's commit.
TEST_F(E2eColumnLoad, FourConnectionsLoadTheirColumnsAtOnce) {
  ran(s, "CREATE TABLE c (k INTEGER NOT NULL, t VARCHAR(20), d DATE, m DECIMAL(9,2), e INTEGER DEFAULT 7, f INTEGER)");
  ASSERT_EQ(s.commit(), 0);
  constexpr int kRows = 30000;
  std::vector<std::string> k, t, d, m;
  int64_t sum = 0, texts = 0;
  for (int i = 0; i < kRows; ++i) {
    k.push_back(std::to_string(i - 1000));
    sum += i - 1000;
    t.push_back(i % 9 == 0 ? "NULL" : "row" + std::to_string(i));
    texts += i % 9 != 0;
    d.push_back(dateOf(i));
    m.push_back(std::to_string(i / 100) + "." + std::to_string(i % 100 / 10) + std::to_string(i % 10));
  }
  int32_t allowed = 0;
  std::string why;
  ASSERT_EQ(s.loadBegin("C", {"K", "T", "D", "M"}, &allowed, &why), 0) << why;
  EXPECT_GE(allowed, 0);
  uint32_t conns[4] = {};
  for (uint32_t& c : conns) ASSERT_EQ(s.columnOpen(&c, &why), 0) << why;
  struct Column {
    int32_t width;
    const std::vector<std::string>* values;
    size_t block;
  } columns[4] = {{12, &k, 4096}, {21, &t, 1000}, {10, &d, 7001}, {12, &m, 3000}};
  int32_t rcs[4] = {};
  std::string whys[4];
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      rcs[i] = sendColumn(s, conns[i], i + 1, columns[i].width, *columns[i].values, columns[i].block, &whys[i]);
    });
  for (std::thread& th : threads) th.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rcs[i], 0) << whys[i];
  ASSERT_EQ(s.loadEnd(&why), 0) << why;
  for (uint32_t c : conns) EXPECT_EQ(Session::columnClose(c), 0);
  // The loading session stayed logged in and sees the committed rows.
  EXPECT_EQ(answer("SELECT COUNT(*), SUM(k), COUNT(t), COUNT(d), SUM(e), COUNT(f) FROM c"),
            std::to_string(kRows) + "|" + std::to_string(sum) + "|" + std::to_string(texts) + "|" +
                std::to_string(kRows) + "|" + std::to_string(7 * kRows) + "|0");
  EXPECT_EQ(answer("SELECT k, t, d, m, e, f FROM c WHERE k < -996 ORDER BY k"),
            "-1000|NULL|2026-01-01|0.00|7|NULL;-999|row1|2026-02-02|0.01|7|NULL;-998|row2|2026-03-03|0.02|7|NULL;"
            "-997|row3|2026-04-04|0.03|7|NULL");
  // Rows far apart: each row's values were loaded into the same tuple.
  for (int i : {4095, 4096, 17777, kRows - 1})
    EXPECT_EQ(answer("SELECT t, d FROM c WHERE k = " + std::to_string(i - 1000)),
              (i % 9 == 0 ? std::string("NULL") : "row" + std::to_string(i)) + "|" + dateOf(i).substr(1, 4) + "-" +
                  dateOf(i).substr(5, 2) + "-" + dateOf(i).substr(7, 2));
  EXPECT_EQ(answer("SELECT COUNT(*) FROM c WHERE d = '2026-05-05'"), std::to_string((kRows + 83) / 84));
  EXPECT_EQ(answer("SELECT m FROM c WHERE k = 28999"), "299.99");
}

// Columns past the flush threshold of a half (1048576 values): each column's
// thread loads one half while its connection fills the other, and the
// column that reaches a row range first allocates its tuples for both.
TEST_F(E2eColumnLoad, ColumnsPastAHalfAlternateTheirHalvesLong) {
  ran(s, "CREATE TABLE big (a INTEGER NOT NULL, b INTEGER NOT NULL)");
  ASSERT_EQ(s.commit(), 0);
  constexpr int kRows = 1100000;
  std::vector<std::string> a, b;
  int64_t sa = 0;
  for (int i = 0; i < kRows; ++i) {
    a.push_back(std::to_string(i));
    b.push_back(std::to_string(2 * i));
    sa += i;
  }
  int32_t allowed = 0;
  std::string why;
  ASSERT_EQ(s.loadBegin("BIG", {"A", "B"}, &allowed, &why), 0) << why;
  uint32_t ca = 0, cb = 0;
  ASSERT_EQ(s.columnOpen(&ca, &why), 0) << why;
  ASSERT_EQ(s.columnOpen(&cb, &why), 0) << why;
  int32_t rb = 0;
  std::string wb;
  std::thread other([&] { rb = sendColumn(s, cb, 2, 12, b, 65536, &wb); });
  EXPECT_EQ(sendColumn(s, ca, 1, 12, a, 50000, &why), 0) << why;
  other.join();
  EXPECT_EQ(rb, 0) << wb;
  ASSERT_EQ(s.loadEnd(&why), 0) << why;
  for (uint32_t c : {ca, cb}) Session::columnClose(c);
  EXPECT_EQ(answer("SELECT COUNT(*), SUM(a), SUM(b) FROM big"),
            std::to_string(kRows) + "|" + std::to_string(sa) + "|" + std::to_string(2 * sa));
  for (int i : {1048575, 1048576, kRows - 1})
    EXPECT_EQ(answer("SELECT b FROM big WHERE a = " + std::to_string(i)), std::to_string(2 * i));
}

// The load's end refuses columns of different lengths ("Table not square"
// naming the short column). A column that ends while the load has no rows
// answers "No rows loaded", and every further block of the load "Detected - "
// with that text.
TEST_F(E2eColumnLoad, TheEndRefusesColumnsOfDifferentLengths) {
  ran(s, "CREATE TABLE q (a INTEGER NOT NULL, b INTEGER NOT NULL)");
  ran(s, "CREATE TABLE p (a INTEGER NOT NULL, b INTEGER NOT NULL)");
  ASSERT_EQ(s.commit(), 0);
  std::vector<std::string> values;
  for (int i = 0; i < 100; ++i) values.push_back(std::to_string(i));
  int32_t allowed = 0;
  std::string why;
  ASSERT_EQ(s.loadBegin("Q", {"A", "B"}, &allowed, &why), 0) << why;
  uint32_t a = 0, b = 0;
  ASSERT_EQ(s.columnOpen(&a, &why), 0) << why;
  ASSERT_EQ(s.columnOpen(&b, &why), 0) << why;
  ASSERT_EQ(sendColumn(s, a, 1, 12, values, 64, &why), 0) << why;
  values.pop_back();
  ASSERT_EQ(sendColumn(s, b, 2, 12, values, 64, &why), 0) << why;
  EXPECT_EQ(s.loadEnd(&why), -292);
  EXPECT_NE(why.find("Table not square (Column "), std::string::npos) << why;
  // Column connections are no loaders: they log in after the next start.
  for (uint32_t c : {a, b}) EXPECT_EQ(Session::columnClose(c), 0);

  ASSERT_EQ(s.loadBegin("P", {"A", "B"}, &allowed, &why), 0) << why;
  ASSERT_EQ(s.columnOpen(&a, &why), 0) << why;
  ASSERT_EQ(s.columnOpen(&b, &why), 0) << why;
  EXPECT_EQ(s.loadColumn(b, 2, 12, {}, &why), -16);
  EXPECT_NE(why.find("No rows loaded"), std::string::npos) << why;
  EXPECT_EQ(s.loadColumn(a, 1, 12, {"1"}, &why), -16);
  EXPECT_NE(why.find("Detected - No rows loaded"), std::string::npos) << why;
  EXPECT_LT(s.loadEnd(&why), 0);
  for (uint32_t c : {a, b}) EXPECT_EQ(Session::columnClose(c), 0);
  EXPECT_EQ(answer("SELECT COUNT(*) FROM p"), "0");
}

// A failed end rolls the load back: the rows the columns loaded are gone,
// for another session too, the rows committed before stay, and the next
// load of the table commits as usual.
TEST_F(E2eColumnLoad, AFailedEndLeavesNoRows) {
  ran(s, "CREATE TABLE q (a INTEGER NOT NULL, b INTEGER NOT NULL)");
  ran(s, "INSERT INTO q VALUES (7, 70)");
  ASSERT_EQ(s.commit(), 0);
  int32_t allowed = 0;
  std::string why;
  ASSERT_EQ(s.loadBegin("Q", {"A", "B"}, &allowed, &why), 0) << why;
  uint32_t a = 0, b = 0;
  ASSERT_EQ(s.columnOpen(&a, &why), 0) << why;
  ASSERT_EQ(s.columnOpen(&b, &why), 0) << why;
  ASSERT_EQ(sendColumn(s, a, 1, 12, {"1", "2"}, 64, &why), 0) << why;
  ASSERT_EQ(sendColumn(s, b, 2, 12, {"1"}, 64, &why), 0) << why;
  EXPECT_EQ(s.loadEnd(&why), -292);
  for (uint32_t c : {a, b}) Session::columnClose(c);
  EXPECT_EQ(answer("SELECT COUNT(*), SUM(a), SUM(b) FROM q"), "1|7|70");
  Session other;
  ASSERT_EQ(other.login("DBA", "", &why), 0) << why;
  Result r = other.run("SELECT COUNT(*) FROM q");
  EXPECT_EQ(Rows(r), "1") << r.error;
  other.logout();

  ASSERT_EQ(s.loadBegin("Q", {"A", "B"}, &allowed, &why), 0) << why;
  ASSERT_EQ(s.columnOpen(&a, &why), 0) << why;
  ASSERT_EQ(s.columnOpen(&b, &why), 0) << why;
  ASSERT_EQ(sendColumn(s, a, 1, 12, {"1", "2"}, 64, &why), 0) << why;
  ASSERT_EQ(sendColumn(s, b, 2, 12, {"10", "20"}, 64, &why), 0) << why;
  EXPECT_EQ(s.loadEnd(&why), 0) << why;
  for (uint32_t c : {a, b}) Session::columnClose(c);
  EXPECT_EQ(answer("SELECT COUNT(*), SUM(a), SUM(b) FROM q WHERE b >= 10"), "3|10|100");
}

// A three-phase block that fails ends its load with rollback: the rows an
// index phase of the same load had completed go too.
TEST_F(E2eColumnLoad, AFailedThreePhaseBlockLeavesNoRows) {
  ran(s, "CREATE TABLE t3 (c VARCHAR(8))");
  ran(s, "INSERT INTO t3 VALUES ('z')");
  ASSERT_EQ(s.commit(), 0);
  std::vector<std::vector<int32_t>> answers;
  std::string why;
  ASSERT_EQ(s.load3Begin("T3", {"C"}, &answers, &why), 0) << why;
  const uint32_t dom = static_cast<uint32_t>(answers[0][0]);
  ASSERT_EQ(s.load3Block(true, dom, std::string("x\0\0\0yy\0\0", 8), 4, 2, &why), 0) << why;
  ASSERT_EQ(s.load3Block(false, 1, std::string("\1\2\1", 3), 1, 3, &why), 0) << why;
  ASSERT_EQ(s.load3Index(&why), 0) << why;
  ASSERT_EQ(s.load3Block(true, dom, std::string("w\0\0\0", 4), 4, 1, &why), 0) << why;
  EXPECT_EQ(s.load3Block(false, 1, std::string("\7", 1), 1, 1, &why), -20003);
  EXPECT_NE(why.find("Token out of range"), std::string::npos) << why;
  EXPECT_EQ(answer("SELECT COUNT(*), MIN(c) FROM t3"), "1|z");
  Session other;
  ASSERT_EQ(other.login("DBA", "", &why), 0) << why;
  EXPECT_EQ(Rows(other.run("SELECT COUNT(*) FROM t3")), "1");
  other.logout();
}

// A load left without its end rolls back, whichever path loaded it: a
// session that logs out without ending it (a client other than this
// library, which ends the load first) and a server killed mid-load leave
// the table as committed before the load, and a later load commits.
TEST_F(E2eColumnLoad, AnAbandonedLoadLeavesNoRows) {
  ran(s, "CREATE TABLE q (a INTEGER, c VARCHAR(8))");
  ran(s, "INSERT INTO q VALUES (7, 'z')");
  ASSERT_EQ(s.commit(), 0);
  std::string why;
  // Load mode wants the loader alone in the server.
  s.logout();
  enum Path { kColumns, kRows, kThreePhase };
  for (Path path : {kColumns, kRows, kThreePhase}) {
    for (bool kill : {false, true}) {
      const std::string what = std::to_string(path) + (kill ? " killed" : " logged out");
      Session loader;
      ASSERT_EQ(loader.login("DBA", "", &why), 0) << why;
      if (path == kColumns) {
        int32_t allowed = 0;
        ASSERT_EQ(loader.loadBegin("Q", {"A", "C"}, &allowed, &why), 0) << why;
        uint32_t a = 0, c = 0;
        ASSERT_EQ(loader.columnOpen(&a, &why), 0) << why;
        ASSERT_EQ(loader.columnOpen(&c, &why), 0) << why;
        ASSERT_EQ(sendColumn(loader, a, 1, 12, {"1", "2"}, 64, &why), 0) << why;
        ASSERT_EQ(sendColumn(loader, c, 2, 8, {"x", "yy"}, 64, &why), 0) << why;
        for (uint32_t k : {a, c}) Session::columnClose(k);
      } else if (path == kRows) {
        int32_t allowed = 0;
        ASSERT_EQ(loader.loadBegin("Q", {"A", "C"}, &allowed, &why), 0) << why;
        std::vector<int32_t> statuses;
        ASSERT_EQ(loader.loadBlocks({{"A", 12, {"1", "2", "3"}}, {"C", 8, {"x", "yy", "x"}}}, 2, &statuses, &why), 0)
            << why;
      } else {
        std::vector<std::vector<int32_t>> answers;
        ASSERT_EQ(loader.load3Begin("Q", {"C"}, &answers, &why), 0) << why;
        const uint32_t dom = static_cast<uint32_t>(answers[0][0]);
        ASSERT_EQ(loader.load3Block(true, dom, std::string("x\0\0\0yy\0\0", 8), 4, 2, &why), 0) << why;
        ASSERT_EQ(loader.load3Block(false, 1, std::string("\1\2\1", 3), 1, 3, &why), 0) << why;
      }
      if (kill) {
        ASSERT_EQ(server->stop(SIGKILL), 128 + SIGKILL) << what;
        loader.logout();
        server = std::make_unique<Server>(*folder);
        ASSERT_TRUE(server->start(&why)) << why;
      } else {
        CliSession* session = CliSessionAcquire(static_cast<int32_t>(loader.receipt()));
        ASSERT_NE(session, nullptr);
        session->bLoadActive = 0;
        session->bLoad3Active = 0;
        CliSessionRelease(session);
        loader.logout();
      }
      ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
      EXPECT_EQ(answer("SELECT COUNT(*), SUM(a), MIN(c) FROM q"), "1|7|z") << what;
      s.logout();
    }
  }
  ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  std::vector<int32_t> statuses;
  ASSERT_EQ(s.loadRows("Q", {{"A", 12, {"1", "2"}}, {"C", 8, {"x", "yy"}}}, 64, &statuses, &why), 0) << why;
  EXPECT_EQ(answer("SELECT COUNT(*), SUM(a), MAX(c) FROM q"), "3|10|z");
}

// Blocks that would load what the table must not hold fail, and the load's
// end fails with them: an unreadable date (never a NULL), a NULL in a NOT
// NULL column. A column on the beginning connection answers -16 and leaves
// the load as it was; another user naming the load's receipt is refused.
TEST_F(E2eColumnLoad, RefusedBlocksFailTheLoad) {
  ran(s, "CREATE TABLE r (k INTEGER NOT NULL, d DATE)");
  ran(s, "CREATE TABLE r1 (k INTEGER NOT NULL, d DATE)");
  ran(s, "CREATE TABLE r2 (k INTEGER NOT NULL, d DATE)");
  ran(s, "CREATE AUTHORIZATION bob /\"Bob-Pw9\"");
  ASSERT_EQ(s.commit(), 0);
  struct Case {
    const char* table;
    int32_t position, width;
    std::vector<std::string> values;
    int32_t rc;
    const char* text;
  } cases[] = {
      {"R1", 2, 11, {"+20240115", "2024-13-45"}, -435, "(Column "},
      {"R2", 1, 12, {"1", "NULL", "3"}, -292, "not-nullable column must not be NULL (Column "},
  };
  for (const Case& c : cases) {
    int32_t allowed = 0;
    std::string why;
    ASSERT_EQ(s.loadBegin(c.table, {"K", "D"}, &allowed, &why), 0) << why;
    uint32_t ok = 0, bad = 0;
    ASSERT_EQ(s.columnOpen(&ok, &why), 0) << why;
    ASSERT_EQ(s.columnOpen(&bad, &why), 0) << why;
    const int32_t other = 3 - c.position;
    const std::vector<std::string> two =
        other == 1 ? std::vector<std::string>{"5", "6"} : std::vector<std::string>{"+20240101", "+20240102"};
    ASSERT_EQ(sendColumn(s, ok, other, other == 1 ? 12 : 11, two, 8, &why), 0) << why;
    EXPECT_EQ(s.loadColumn(bad, c.position, c.width, c.values, &why), c.rc);
    EXPECT_NE(why.find(c.text), std::string::npos) << why;
    EXPECT_EQ(s.loadEnd(&why), c.rc) << why;
    EXPECT_NE(why.find(c.text), std::string::npos) << why;
    Session::columnClose(ok);
    Session::columnClose(bad);
  }
  int32_t allowed = 0;
  std::string why;
  Session bob;
  ASSERT_EQ(bob.login("BOB", "Bob-Pw9", &why), 0) << why;
  bob.logout();
  ASSERT_EQ(s.loadBegin("R", {"K"}, &allowed, &why), 0) << why;
  ASSERT_EQ(bob.login("BOB", "Bob-Pw9", &why), 0) << why;
  // Bob's own connection names the DBA's load: refused, nothing taken over.
  EXPECT_EQ(s.loadColumn(bob.receipt(), 1, 12, {"1"}, &why), -91);
  EXPECT_NE(why.find("54500"), std::string::npos) << why;
  bob.logout();
  uint32_t mine = 0;
  ASSERT_EQ(s.columnOpen(&mine, &why), 0) << why;
  // The beginning connection's own column: -16, the load as it was.
  EXPECT_EQ(s.loadColumn(s.receipt(), 1, 12, {"1"}, &why), -16);
  ASSERT_EQ(sendColumn(s, mine, 1, 12, {"41", "42"}, 8, &why), 0) << why;
  ASSERT_EQ(s.loadEnd(&why), 0) << why;
  Session::columnClose(mine);
  EXPECT_EQ(answer("SELECT k, d FROM r ORDER BY k"), "41|NULL;42|NULL");
}

}  // namespace
