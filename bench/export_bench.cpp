// The column export of one result column through the request entry over a
// real database: a column of 1,000 distinct integers, its rows made by a
// product of a 1,000-row and a smaller table (CORVANE_EXPORT_ROWS, default
// 10,000,000 rows), described (48), run for export (49), its value stream
// (50) and its tokens (51) fetched in blocks to the end. The anchor ranks
// the same values by hand: std::sort and std::unique over a copy, then
// std::lower_bound of every row (the tokens a user would compute), in the
// same run. "x_anchor" is the export's time over the anchor's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/api/testing/realdb.h"

namespace {

using Clock = std::chrono::steady_clock;
const int64_t kRows = std::getenv("CORVANE_EXPORT_ROWS") ? std::atoll(std::getenv("CORVANE_EXPORT_ROWS")) : 10000000;
constexpr int64_t kDistinct = 1000;
int64_t gReceipt = -1;

[[noreturn]] void fail(const char* what, api_test::Session& u) {
  fprintf(stderr, "export bench set-up: %s: %s\n", what, u.diag().c_str());
  abort();
}

void setUp() {
  static bool done = [] {
    gReceipt = api_test::Server::dbaOnFreshServer();
    api_test::Session u(gReceipt);
    for (const char* sql : {"CREATE TABLE v (x INTEGER)", "CREATE TABLE m (y INTEGER)", "CREATE TABLE big (x INTEGER)"})
      if (u.command(sql) < 0) fail(sql, u);
    const int64_t ins = u.prepare("INSERT INTO v VALUES (?)");
    for (int64_t i = 0; i < kDistinct; i++)
      if (u.execute(ins, {{2, api_test::raw<int64_t>((i * 7919) % 100003), false, 0}}) < 0) fail("insert v", u);
    u.onQuery(EngApiQendCmd, ins);
    const int64_t insM = u.prepare("INSERT INTO m VALUES (?)");
    for (int64_t i = 0; i < kRows / kDistinct; i++)
      if (u.execute(insM, {{2, api_test::raw<int64_t>(i), false, 0}}) < 0) fail("insert m", u);
    u.onQuery(EngApiQendCmd, insM);
    if (u.command("INSERT INTO big SELECT v.x FROM v, m") < 0) fail("product", u);
    if (u.commit() < 0) fail("commit", u);
    return true;
  }();
  (void)done;
}

int64_t request(int32_t cmd, int64_t qd, sqlda* d, int64_t key = 0) {
  ApiRequest r(cmd, gReceipt);
  r.q.iQueryId = r.q.iRealQueryId = static_cast<int32_t>(qd);
  r.q.pstSqlda = d;
  r.q.iInteger1 = 8;
  r.q.lLong1 = key;
  return r.run();
}

// One export of the column to the end: the tokens delivered.
int64_t exportOnce() {
  api_test::Session u(gReceipt);
  const int64_t qd = u.prepare("SELECT x FROM big");
  api_test::Area s(2);
  request(48, qd, s.d());
  const int64_t domain = s.var(1)->sqllen;
  request(49, qd, nullptr);
  api_test::Area t(1);
  int64_t tokens = 0;
  while (request(50, qd, t.d(), domain) == 0) {
  }
  while (request(51, qd, t.d(), 0) == 0) tokens += t.d()->sqlabc;
  u.onQuery(1, qd);
  return tokens;
}

std::vector<int32_t> values() {
  std::vector<int32_t> out;
  out.reserve(static_cast<size_t>(kRows));
  for (int64_t j = 0; j < kRows / kDistinct; j++)
    for (int64_t i = 0; i < kDistinct; i++) out.push_back(static_cast<int32_t>((i * 7919) % 100003));
  return out;
}

std::vector<uint32_t> anchor(const std::vector<int32_t>& rows) {
  std::vector<int32_t> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<uint32_t> tokens(rows.size());
  for (size_t i = 0; i < rows.size(); i++)
    tokens[i] = static_cast<uint32_t>(std::lower_bound(sorted.begin(), sorted.end(), rows[i]) - sorted.begin() + 1);
  return tokens;
}

void BM_ExportTokensVsHandRanking(benchmark::State& state) {
  setUp();
  const std::vector<int32_t> rows = values();
  double ours = 1e300, theirs = 1e300;
  int64_t tokens = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    tokens = exportOnce();
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(anchor(rows).data());
    const auto t2 = Clock::now();
    ours = std::min(ours, std::chrono::duration<double>(t1 - t0).count());
    theirs = std::min(theirs, std::chrono::duration<double>(t2 - t1).count());
  }
  if (tokens != kRows) state.SkipWithError("the export delivered another row count");
  state.counters["export_ms"] = ours * 1e3;
  state.counters["anchor_ms"] = theirs * 1e3;
  state.counters["x_anchor"] = ours / theirs;
}
BENCHMARK(BM_ExportTokensVsHandRanking)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
