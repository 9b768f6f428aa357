// The 22 TPC-H queries at scale factor 0.01 as a user meets them: the
// generated files loaded with corvload into corvaned, each query run over
// the client library, every answer checked whole against DuckDB's over the
// same files (skipped without the DuckDB anchor).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/duckdb_anchor.h"
#include "bench/tpch/tpchgen.h"
#include "bench/tpch/tpchload.h"
#include "bench/tpch/tpchqueries.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

tpch::Answer duckAnswer(duckanchor::DuckDb& d, const std::string& sql, std::string* err) {
  tpch::Answer out;
  tpch::tpchDuckRows(d, sql, &out, err);
  return out;
}

// The answers at scale factor sf against DuckDB's, of the queries numbered
// in queries (empty: all 22) over the tables named in tables (empty: all
// eight; the others are created empty in both); queries whose answer may
// be empty at that scale listed in mayBeEmpty.
void answersMatch(double sf, std::vector<int> mayBeEmpty, const std::vector<int>& queries = {},
                  const std::vector<std::string>& tables = {}) {
  auto duck = duckanchor::duckOpen(nullptr, 1);
  if (!duck) GTEST_SKIP() << "DuckDB absent, TPC-H answers not checked: " << duckanchor::duckWhy();
  e2e::ServerFolder folder;
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
  e2e::Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  const std::string dir = folder.path() + "/tpch";
  const tpch::Generated g = tpch::tpchGenerate(sf, dir, 4);
  ASSERT_EQ(g.why, "");
  EXPECT_EQ(g.rows[0], tpch::tpchTables()[0].rows(sf));  // part
  EXPECT_EQ(g.rows[2], 4 * g.rows[0]);                   // partsupp
  EXPECT_EQ(g.rows[4], tpch::tpchTables()[4].rows(sf));  // orders
  ASSERT_EQ(tpch::tpchLoadOurs(CORVLOAD_PATH, folder.corvaneVariable(), dir, {"-b", "-j", "4"}, nullptr, tables), "")
      << server.standardError();
  // DuckDB's tables left out are emptied alike.
  ASSERT_EQ(tpch::tpchLoadDuck(*duck, dir), "");
  for (const tpch::Table& t : tpch::tpchTables())
    if (!tables.empty() && std::find(tables.begin(), tables.end(), t.name) == tables.end()) {
      ASSERT_TRUE(duck->exec(std::string("DELETE FROM ") + t.name));
    }

  e2e::Session s;
  ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  const auto ours = tpch::tpchQueries(tpch::tpchParams(0, sf), tpch::Dialect::kOurs);
  const auto theirs = tpch::tpchQueries(tpch::tpchParams(0, sf), tpch::Dialect::kDuckDb);
  for (size_t i = 0; i < ours.size(); i++) {
    if (!queries.empty() && std::find(queries.begin(), queries.end(), ours[i].number) == queries.end()) continue;
    SCOPED_TRACE("Q" + std::to_string(ours[i].number) + ": " + ours[i].text);
    for (const std::string& sql : ours[i].before) ASSERT_GE(s.run(sql).rc, 0) << sql;
    for (const std::string& sql : theirs[i].before) ASSERT_TRUE(duck->exec(sql)) << sql;
    const e2e::Result r = s.run(ours[i].text);
    std::string err;
    const tpch::Answer want = duckAnswer(*duck, theirs[i].text, &err);
    ASSERT_EQ(err, "");
    if (r.rc < 0 || r.fetchRc < 0) {
      ADD_FAILURE() << r.state << " " << r.error << " " << r.fetchState << " " << r.fetchError;
    } else {
      EXPECT_EQ(tpch::tpchCompare(r.data, want, ours[i].ordered), "");
      if (std::find(mayBeEmpty.begin(), mayBeEmpty.end(), ours[i].number) == mayBeEmpty.end()) {
        EXPECT_FALSE(want.empty());
      }
    }
    for (const std::string& sql : ours[i].after) EXPECT_GE(s.run(sql).rc, 0) << sql;
    for (const std::string& sql : theirs[i].after) EXPECT_TRUE(duck->exec(sql)) << sql;
  }
  s.logout();
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.standardError();
}

// Q11's fraction, 0.0001 / SF, is 1% here: no part reaches it.
TEST(Tpch, AnswersAtScaleHundredthMatchDuckDbLong) { answersMatch(0.01, {11}); }
// The queries over line items, orders, customers and nations alone (their
// sums of expressions, groupings, semi- and anti-joins, top-n).
TEST(Tpch, AnswersOverFourTablesMatchDuckDb) {
  answersMatch(0.01, {}, {1, 3, 4, 6, 10, 12, 13, 18, 22}, {"customer", "orders", "lineitem", "nation"});
}

}  // namespace
