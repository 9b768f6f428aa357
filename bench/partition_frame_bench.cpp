// Partitioned tables: CREATE PARTITION TABLE over 8 remote members whose
// scripted other servers each take 50 ms per command (the member threads
// run them at once) against the same 8 commands issued one after another:
// the statement should take at most 0.2x of the sequential time. Over the
// real layers (a fresh server, the DBA's session) with the scripted
// servers of the dictionary's table.
#include <benchmark/benchmark.h>

#include <string>

#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/table/testing/rmtscript.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/sem/rewrite/semopt.h"

namespace {

using namespace api_test;

constexpr int64_t kMembers = 8, kCommandMillis = 50;

int64_t gView = 0;
int64_t setDefault(envblock* env, int64_t, int64_t, QueryValues*) {
  env->xactive->PartnView = gView;
  return 0;
}

// The DBA's session with connections c1 ... c8, a remote table on each and
// the partition view over them as the session's default; once per program.
Session& session() {
  static Session* s = [] {
    const int64_t dba = Server::dbaOnFreshServer();
    rmtScriptInstall();
    rmtScript().columns = {{1, 4, "K"}, {1, 4, "N"}};
    semSetRemoteConnect([](envblock* env, EngApiCA* ca, int64_t id) { return ddUp().rmtConnect(env, ca, id); });
    auto* session = new Session(dba);
    std::string list;
    auto must = [&](const std::string& sql) {
      if (session->command(sql) < 0) {
        fprintf(stderr, "%s: %s\n", sql.c_str(), session->diag().c_str());
        abort();
      }
    };
    must("CREATE SCHEMA s");
    for (int64_t i = 1; i <= kMembers; i++) {
      const std::string n = std::to_string(i);
      must("CREATE CONNECTION c" + n + " FOR peer" + n + " TO DATABASE db WITH AUTHORIZATION u");
      must("CREATE TABLE s.t" + n + " WITH CONNECTION c" + n + " FOR s.r");
      list += " PARTITION s.t" + n;
    }
    must("CREATE VIEW s.v PARTITION BY ROUND ROBIN (" + list + ")");
    gView = std::stoll(session->rows("SELECT TableId FROM system.tables WHERE Name = 'V'")[0]);
    ApiTestHandler h(20, setDefault);
    ApiRequest r(20, dba);
    if (r.run() != 0) abort();
    rmtScript().commandMillis = kCommandMillis;
    return session;
  }();
  return *s;
}

void BM_create_partition_table_8_remote(benchmark::State& state) {
  Session& s = session();
  static int64_t n = 0;  // a new table in each repetition too
  for (auto _ : state) {
    state.PauseTiming();
    const std::string sql = "CREATE PARTITION TABLE s.p" + std::to_string(n++) + " (k INTEGER, n INTEGER)";
    rmtScript().received.clear();
    state.ResumeTiming();
    if (s.command(sql) < 0) {
      state.SkipWithError(s.diag().c_str());
      break;
    }
  }
}
BENCHMARK(BM_create_partition_table_8_remote)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_8_remote_commands_in_turn(benchmark::State& state) {
  session();
  envblock env{};
  EngApiCA ca[kMembers] = {};
  for (int64_t i = 0; i < kMembers; i++) ddUp().rmtConnect(&env, &ca[i], i + 1);
  for (auto _ : state)
    for (int64_t i = 0; i < kMembers; i++)
      benchmark::DoNotOptimize(ddUp().EngApiCommand(&ca[i], "CREATE TABLE \"S\".\"P\" (k INTEGER, n INTEGER)"));
}
BENCHMARK(BM_8_remote_commands_in_turn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
