// Statements through skarvel (the program, one engine) against the same
// statements straight to that engine with the client library: a one-row
// SELECT by key and a 100,000-row fetch.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/skarvel_bench_manager.h"
#include "server/comm/tests/e2e/e2e_client.h"

namespace {

// The manager in PublicUpdate (its only engine is the update engine) and
// the data, through it.
struct Route : skbench::Manager {
  Route() : Manager("skarvel_route_bench", "\nSKARRUNMODE=PublicUpdate") {
    point(0);
    e2e::Session s;
    std::string why;
    if (s.login("DBA", "", &why) != 0) fail("login: " + why);
    run(s, "CREATE TABLE one (k INTEGER NOT NULL PRIMARY KEY, v INTEGER)");
    run(s, "CREATE TABLE ten (d INTEGER NOT NULL)");
    for (int i = 0; i < 10; ++i) run(s, "INSERT INTO ten VALUES (" + std::to_string(i) + ")");
    run(s, "INSERT INTO one SELECT a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d, 1 "
           "FROM ten a, ten b, ten c, ten e, ten f");
    if (s.commit(&why) != 0) fail("commit: " + why);
  }
  void run(e2e::Session& s, const std::string& sql) const {
    e2e::Result r = s.run(sql);
    if (r.rc < 0) fail(sql + ": " + r.error);
  }
};

Route& manager() {
  static Route m;
  return m;
}

void statements(benchmark::State& state, int engine, const char* sql, int64_t rows) {
  manager().point(engine);
  e2e::Session s;
  std::string why;
  if (s.login("DBA", "", &why) != 0) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    e2e::Result r = s.run(sql);
    if (r.rc < 0 || static_cast<int64_t>(r.data.size()) != rows) {
      state.SkipWithError(r.error.c_str());
      break;
    }
  }
}

constexpr const char* kOne = "SELECT v FROM one WHERE k = 4242";
constexpr const char* kAll = "SELECT k FROM one";
void BM_OneRowThroughSkarvel(benchmark::State& state) { statements(state, 0, kOne, 1); }
void BM_OneRowStraight(benchmark::State& state) { statements(state, 1, kOne, 1); }
void BM_FetchThroughSkarvel(benchmark::State& state) { statements(state, 0, kAll, 100000); }
void BM_FetchStraight(benchmark::State& state) { statements(state, 1, kAll, 100000); }
BENCHMARK(BM_OneRowThroughSkarvel)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OneRowStraight)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FetchThroughSkarvel)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FetchStraight)->UseRealTime()->MinTime(3.0);

}  // namespace
